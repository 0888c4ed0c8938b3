// The Report tab of a calibration document: four rows of raw values for
// every listed well in a grid (Well, Sample Name, Intensity), sortable by
// intensity, and the printed report of them. The two applications differ
// in the rows, the column widths and the plate type printed.
#pragma once

#include "CalibrationReport.h"
#include "Panel.h"
#include "QUResultsGrid.h"
#include "RptSettings.h"

#include <string>
#include <vector>

class CCalibrationInternal;
class KVR2FileManager;

class CCalibrationResultsViewer : public IPanel, public IResultsGridOwner {
public:
    static constexpr int kColumns = 3;
    static constexpr int kTextLength = 50;

    CCalibrationResultsViewer(CCalibrationInternal* application, CXDispatch* host);
    ~CCalibrationResultsViewer() override;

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
    // The application went first: nothing more is read through it.
    void ApplicationGone() { m_pApp = nullptr; }

    // The rows the grid shows, three texts each in logical order.
    std::vector<std::vector<std::string>> BuildRows() const;

    CQUResultsGrid m_Grid;
    RptSettings m_Settings;
    ONSELECTWELL m_Selection;
    int m_nPlateSize = 0;
    int m_nPageCount = 0;

protected:
    // The rows of the listed wells in well order, texts in logical order.
    virtual std::vector<std::vector<std::string>> WellRows() const = 0;
    // Column widths for a client width.
    virtual void SetColumnWidths(int width) = 0;
    virtual const char* PlateType() const = 0;

    CCalibrationInternal* m_pApp;
    CXDispatch* m_pHost;
    KVR2FileManager* m_pFileManager = nullptr;

private:
    int OnCreateViewer();
    // The report's lines; drawn on page (from 1), or only counted (0).
    void WalkReport(CDC* dc, int page);
    bool GraphPage(const CPrintInfo* info) const;

    orvex::cal::CCalibrationReport m_Report;
    int m_nTextPages = 0;
};
