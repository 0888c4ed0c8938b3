// The Report tab of a background calibration document: the averaged raw
// values of the selected wells in a grid (Well, Sample Name, Intensity),
// and the printed report of them.
#pragma once

#include "CalibrationReport.h"
#include "Panel.h"
#include "QUResultsGrid.h"
#include "RptSettings.h"

#include <string>
#include <vector>

class BKGInternal;
class KVR2FileManager;

class BKGResultsGrid : public CQUResultsGrid {};

class BKGResultsViewer : public IPanel, public IResultsGridOwner {
public:
    static constexpr int kColumns = 3;
    static constexpr int kTextLength = 50;

    BKGResultsViewer(BKGInternal* application, CXDispatch* host);
    ~BKGResultsViewer() override;

    void OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPreparePrintDC(CDC* dc, CPrintInfo* info) override;
    bool Activate() override;
    void Deactivate() override;
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    bool Populate(POPULATE_REASON reason) override;
    void ManageGeometry() override;

    // The report settings dialog, then the column settings whatever it
    // ended with.
    void ShowReportSettings();
    void ApplyColumnSettings() override;

    // The rows the grid shows, three texts each in logical order.
    std::vector<std::vector<std::string>> BuildRows() const;

    BKGResultsGrid m_Grid;
    RptSettings m_Settings;
    ONSELECTWELL m_Selection;
    int m_nPlateSize = 0;
    int m_nPageCount = 0;

private:
    int OnCreateViewer();
    void SetColumnWidths(int width);
    // The report's lines; drawn on page (from 1), or only counted (0).
    void WalkReport(CDC* dc, int page);
    bool GraphPage(const CPrintInfo* info) const;

    BKGInternal* m_pApp;
    CXDispatch* m_pHost;
    KVR2FileManager* m_pFileManager = nullptr;
    orvex::cal::CCalibrationReport m_Report;
    int m_nTextPages = 0;
};
