// The Report tab of a pure dye calibration document: for every selected
// well that is not omitted its raw intensity through filters D down to A,
// or "no data" for a well without raw frames.
#pragma once

#include "CalibrationResultsViewer.h"

class DyecalResultsViewer : public CCalibrationResultsViewer {
public:
    using CCalibrationResultsViewer::CCalibrationResultsViewer;

protected:
    std::vector<std::vector<std::string>> WellRows() const override;
    void SetColumnWidths(int width) override;
    const char* PlateType() const override { return "Pure Spectra"; }
};
