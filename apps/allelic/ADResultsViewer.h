// The Report tab of the allelic discrimination application: a results
// table of the selected wells (one line per well and marker slot: well,
// sample, marker, the two allele values and the call), its report settings,
// the printed report and the results export of every well.
#pragma once

#include "Collections.h"
#include "OnSelectWell.h"
#include "Panel.h"
#include "QUResultsGrid.h"
#include "ReportLines.h"
#include "RptSettings.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CADInternal;
class CXDispatch;
class KVR2FileManager;

// The report settings of template 139: eight columns, Portrait.
class CADRptSettingsDlg : public RptSettings {
public:
    enum { IDD = 139 };
    static constexpr int kColumns = 8;
    explicit CADRptSettingsDlg(CWnd* parent = nullptr);
};

class CADResultsGrid : public CQUResultsGrid {};

class CADResultsViewer : public IPanel, public IResultsGridOwner {
public:
    static constexpr int kColumns = 6;
    static constexpr UINT kGridId = 128;
    // A line's six fields.
    using Line = std::array<std::string, kColumns>;

    CADResultsViewer(CADInternal* application, CXDispatch* host);
    ~CADResultsViewer() override;

    // The library's templates (the report settings).
    static void RegisterResources(const std::string& module);

    void SetupColumns();
    void ApplyColumnSettings() override;
    bool Populate(POPULATE_REASON reason) override;
    void ManageGeometry() override;
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    bool Activate() override;
    void Deactivate() override;

    void ShowReportSettings();
    void ExportResults();
    // The results file's text: empty before an analysis or without wells.
    std::string WriteResults();

    // Printing: the text pages, then the selected graph pages.
    void OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPreparePrintDC(CDC* dc, CPrintInfo* info) override;
    // The text part of the report for the page width measured last.
    void BuildReportLines(ReportLineList& lines, CDC* dc);
    int32_t TextPages() const { return m_nTextPages; }
    int32_t GraphPages() const { return m_nGraphPages; }
    const CReportPrinter& Printer() const { return m_Printer; }

    // The value titles by the document's pre-read state.
    void ValueTitles(CString& x, CString& y);

    CADResultsGrid& Grid() { return m_Grid; }
    CADRptSettingsDlg& Settings() { return *m_pSettings; }
    const ONSELECTWELL& Selection() const { return m_Selection; }

private:
    int OnCreateViewer();
    bool HasPreReadData();
    // Wells to walk: the file's plate size, at most the host's count.
    int WellCount() const;
    CString WellName(int well) const;
    void SetColumnWidths(int w, bool creation);
    // The report's k-th graph page (from 1): its graph index, -1 for none.
    int GraphOfPage(int k) const;
    void AppendDetectorSetup(ReportLineList& lines, CDC* dc);
    void AppendResultsTable(ReportLineList& lines, CDC* dc);

    std::unique_ptr<CADRptSettingsDlg> m_pSettings;
    ONSELECTWELL m_Selection{};
    CXDispatch* m_pShell;
    CADResultsGrid m_Grid;
    CADInternal* m_pApp;
    KVR2FileManager* m_pFileManager = nullptr;
    int32_t m_nPlateSize = 0;
    // Printing state.
    CReportPrinter m_Printer;
    CDC* m_pPrintDC = nullptr;
    int32_t m_nTotalGridWidth = 0;
    int32_t m_nTextPages = 0;
    int32_t m_nGraphPages = 0;
};
