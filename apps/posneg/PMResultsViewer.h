// The Report tab of the plus/minus application: a results table of the
// selected wells, one row per detector slot (call, value, replicate mean
// and deviation), the printed report, the report settings and the results
// export.
#pragma once

#include "OnSelectWell.h"
#include "Panel.h"
#include "QUResultsGrid.h"
#include "ReportLines.h"
#include "RptSettings.h"

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class CPMInternal;
class CPMAnalysis;
class KVR2FileManager;

// The report settings of this library: eight data columns.
class CPMRptSettingsDlg : public RptSettings {
public:
    enum { IDD = 139 };
    explicit CPMRptSettingsDlg(CWnd* parent = nullptr);
};

class CPMResultsViewer : public IPanel, public IResultsGridOwner {
public:
    static constexpr int kColumns = 8;
    using Row = std::array<std::string, kColumns>;

    CPMResultsViewer(CPMInternal* application, CXDispatch* host);
    ~CPMResultsViewer() override;

    void OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPreparePrintDC(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    bool Activate() override;
    void Deactivate() override;
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    bool Populate(POPULATE_REASON reason) override;
    void ManageGeometry() override;
    void ApplyColumnSettings() override;

    // The table rows of the current selection, sorted as the grid asks.
    std::vector<Row> BuildRows();
    // The results export: the prompt, then the file.
    void ExportResults();
    // The export's text (every well, whatever the selection).
    void WriteResults(std::ostream& out);
    // The report settings dialog, then the columns shown as it says.
    void OpenReportSettings();

    // The text pages' lines, measured on dc (the report's width and fonts).
    ReportLineList BuildReport(CDC* dc);
    int GetTextPageCount() const { return m_nTextPages; }
    int GetGraphPageCount() const { return m_nGraphPages; }

    CPMRptSettingsDlg* GetReportSettings() const { return m_pRptSettings.get(); }
    CQUResultsGrid& Grid() { return m_Grid; }
    const ONSELECTWELL& GetSelection() const { return m_Selection; }

private:
    int OnCreateViewer();
    void ApplyColumnTitles();
    bool HasPreRead();
    CPMAnalysis* Analysis() const;
    bool HasRawData(int well) const;
    CXErr Send(int32_t request, intptr_t param, intptr_t data);

    std::unique_ptr<CPMRptSettingsDlg> m_pRptSettings;
    ONSELECTWELL m_Selection{};
    CXDispatch* m_pHost;
    CQUResultsGrid m_Grid;
    CPMInternal* m_pApplication;
    KVR2FileManager* m_pFileManager = nullptr;
    int m_nPlateSize = 0;
    // Report state, between OnBeginPrinting and OnEndPrinting.
    CReportPrinter m_Printer;
    int m_nTextPages = 0;
    int m_nGraphPages = 0;
    std::string m_strTitle;
};
