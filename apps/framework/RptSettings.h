// The report settings dialog every application opens from its results
// viewer (template 132 of each plug-in): page orientation, the printed data
// columns, row shading, graphs with their orientation and the additional
// data sections. The caller names what is offered with the three setup
// calls, all three before DoModal, and reads the members after IDOK.
#pragma once

#include "Collections.h"
#include "Dialog.h"

#include <string>

class RptSettings : public CDialog {
public:
    enum { IDD = 132 };
    static constexpr int kColumns = 9;
    static constexpr int kGraphs = 4;
    static constexpr int kAdditional = 4;

    explicit RptSettings(CWnd* parent = nullptr);
    // Another template of the same dialog offering the first columns
    // check boxes only (the rest are not in that template).
    // dialogName: what its programming error message calls it.
    RptSettings(CWnd* parent, int templateId, int columns, const char* dialogName = "RptSettings");

    // Null or empty names offer nothing in that place.
    void SetupUIColumns(BOOL detectorColorOption, unsigned whiteRows, unsigned grayRows, const char* c1,
                        const char* c2, const char* c3, const char* c4, const char* c5, const char* c6,
                        const char* c7, const char* c8, const char* c9);
    // A named graph is offered and selected; an unnamed one is deselected.
    void SetupUIGraphs(const char* g1, const char* g2, const char* g3, const char* g4);
    void SetupUIAdditional(const char* a1, const char* a2, const char* a3, const char* a4);

    int m_nReportOrientation = 1; // 0 Portrait, 1 Landscape
    int m_nRowStyle = 2;          // 0 no column data, 1 detector colours, 2 gray/white rows
    unsigned m_nWhiteRows = 4;
    unsigned m_nGrayRows = 4;
    CString m_strColumnNames[kColumns];
    BOOL m_bColumnSelected[kColumns];
    BOOL m_bDetectorColorOption = FALSE;
    CString m_strAdditionalNames[kAdditional];
    BOOL m_bAdditionalSelected[kAdditional];
    CString m_strGraphNames[kGraphs];
    BOOL m_bGraphSelected[kGraphs];
    int m_nGraphOrientation[kGraphs];
    int m_nSetupFlags = 0;
    int m_nColumnCount = kColumns;
    CString m_strDialogName;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    void ApplyRowStyleRule();
    void ApplyGraphRule();
};

namespace orvex::ap {
// Registers the dialog's template under a plug-in's module, with its caption
// ("Report Settings" unless the plug-in has its own).
// templateId and columns: a template of its own with that many column
// check boxes.
void RegisterReportSettingsTemplate(const std::string& module, const std::string& caption = "Report Settings",
                                    int templateId = RptSettings::IDD, int columns = RptSettings::kColumns,
                                    bool landscapeHint = true);
} // namespace orvex::ap
