// The Report tab of a background calibration document: for every selected
// well its averaged raw values 27 down to 24.
#pragma once

#include "CalibrationResultsViewer.h"

class BKGResultsViewer : public CCalibrationResultsViewer {
public:
    using CCalibrationResultsViewer::CCalibrationResultsViewer;

protected:
    std::vector<std::vector<std::string>> WellRows() const override;
    void SetColumnWidths(int width) override;
    const char* PlateType() const override { return "Background"; }
};
