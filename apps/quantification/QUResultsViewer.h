// The Report tab of the quantification application: the results of the
// wells selected on the plate grid in a results grid (one line per well and
// detector), the report settings, the printed report (text pages from the
// report line stream, then graph pages of the other panels) and the results
// export file of every well.
#pragma once

#include "Collections.h"
#include "OnSelectWell.h"
#include "Panel.h"
#include "QUResultsGrid.h"
#include "ReportLines.h"
#include "TProtocol.h"

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class CQUAnalysis;
class CQUInternal;
class KVR2FileManager;
class RptSettings;
class TAGPLATE;
struct TAGWELL;

// Logical columns of the table.
enum QU_RESULTS_COLUMN : int {
    QU_COL_WELL = 0,
    QU_COL_SAMPLE,
    QU_COL_DETECTOR,
    QU_COL_TASK,
    QU_COL_CT,
    QU_COL_CT_SD,
    QU_COL_QTY,
    QU_COL_QTY_MEAN,
    QU_COL_QTY_SD,
    QU_COL_FILTERED,
    QU_COLUMNS
};

class CQUResultsViewer : public IPanel, public IResultsGridOwner {
public:
    static constexpr UINT kGridId = 128;
    // Longest text of a table field, in bytes.
    static constexpr size_t kFieldBytes = 49;
    using Line = std::array<std::string, QU_COLUMNS>;

    CQUResultsViewer(CQUInternal* application, CXDispatch* host);
    ~CQUResultsViewer() override;

    void ManageGeometry() override;
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    bool Activate() override;
    void Deactivate() override;
    bool Populate(POPULATE_REASON reason) override;
    void ApplyColumnSettings() override;

    void OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPreparePrintDC(CDC* dc, CPrintInfo* info) override;

    // The report settings dialog; the columns follow it whatever the answer.
    void ShowReportSettings();
    // Asks for a file and writes the export into it.
    void ExportResults();
    // The export's text: empty before an analysis.
    void WriteResults(std::ostream& out);
    // The table's lines in the order the table shows them.
    std::vector<Line> BuildLines();

    CQUResultsGrid& Grid() { return m_Grid; }
    RptSettings& Settings() { return *m_pSettings; }
    const ONSELECTWELL& Selection() const { return m_Selection; }

    // The texts of the report's text part (as one line list) for the page
    // being printed; public so that what a page holds can be checked.
    ReportLineList BuildReportLines(CDC* dc);
    CReportPrinter& Printer() { return m_Printer; }
    int32_t TextPages() const { return m_nTextPages; }
    int32_t GraphPages() const { return m_nGraphPages; }

private:
    int OnCreateWindow();
    void SetColumnWidths(int width);
    CQUAnalysis* Analysis() const;
    TAGPLATE FetchPlate();
    float LookupCt(const TAGWELL& well, int slot, int index);
    // The identifier of the k-th printed graph page's panel and its
    // orientation setting; 0 when there is no such page.
    int GraphPanel(int k, int* orientation);
    void FetchReportTexts(CDC* dc);

    std::unique_ptr<RptSettings> m_pSettings;
    ONSELECTWELL m_Selection{};
    CXDispatch* m_pHost;
    CQUResultsGrid m_Grid;
    CQUInternal* m_pApplication;
    KVR2FileManager* m_pFileManager = nullptr;
    int32_t m_nPlateSize = 96;

    // The report printing state.
    CReportPrinter m_Printer;
    CDC* m_pPrintDC = nullptr;
    int32_t m_nTotalGridWidth = 0;
    int64_t m_nLineCount = 0;
    int32_t m_nTextPages = 0;
    int32_t m_nGraphPages = 0;
    int32_t m_nCurrentPage = 0;
    std::string m_strTitle;
    CStringArray m_Comments;
    TAGTPROTOCOL m_Protocol;
};
