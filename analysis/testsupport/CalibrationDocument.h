// Calibration documents for the calibration applications' tests: a
// background (950) or pure dye (951) plate of 96 or 384 wells whose raw
// frames hold chosen values 0 to 31, with wells left without frames.
#pragma once

#include "EngineFixtures.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kxtest {

// Exposure times (ms) and counts of one filter's three exposures.
struct FilterExposures {
    std::array<uint16_t, 3> exposureMs{};
    std::array<double, 3> counts{}; // bias-corrected camera counts
};

class CalibrationDocument : public TestDocument {
public:
    // assayType 950 or 951; the acquisition is done unless told otherwise.
    // A plate size other than 96 or 384 makes a document of plate size 0.
    explicit CalibrationDocument(int assayType, int plateSize = 96);

    void SetDone(bool done);
    // Only these wells get frames (all wells by default).
    void SetWellsWithFrames(const std::vector<uint16_t>& wells) { SetWells(wells); }

    // A whole raw spectrum of one well in one frame.
    void SetValues(int frame, int well, const std::array<uint16_t, 32>& values) { SetSpectrum(frame, well, values); }
    // One value of a well in a frame (the others as they were, else 0).
    void SetValue(int frame, int well, int index, uint16_t value);

    // A background reading as the instrument stores it: values 0-11 the
    // exposure times, 12-23 the counts normalised to the virtual exposure
    // (count x VE / exposure, rounded), filters A to D.
    void SetBackgroundReading(int frame, int well, const std::array<FilterExposures, 4>& filters,
                              double virtualExposure);
    // A pure dye reading: the chosen per-filter values A to D in 24 to 27.
    void SetDyeReading(int frame, int well, const std::array<uint16_t, 4>& filtersAtoD);

private:
    std::vector<std::array<uint16_t, 32>> m_Values; // frame x plate + well - 1
};

} // namespace kxtest
