// The automatic caller's routines: where a curve's exponential rise starts,
// the baseline fitted over a window ending before that start, and the values
// a well offers to the automatic threshold. The study's caller collects its
// candidates with the same routines.
#pragma once

#include "Collections.h"

#include <cstdint>

class CAnalysisSettings;
class KVR2FileManager;
struct TAGWELL;

namespace kxauto {

struct ExponentialStart {
    // The index where the rise starts and the one past the second-derivative
    // peak, both within 0..n - 1 (0 for an empty curve).
    int start = 0;
    int peakEnd = 0;
    // A second-derivative peak was found.
    bool found = false;
};

// Over the n values of y. ready: the detector has settings and IsCTReady in
// its well; otherwise both indexes are n - 1 and nothing is searched.
ExponentialStart FindExponentialStart(const float* y, int n, bool ready);

// Settings and the detector IsCTReady in the record.
bool IsDetectorReady(const CAnalysisSettings* settings, const TAGWELL* record, const CString& detector);

// The registry values steering the baseline window, read afresh per baseline.
struct AutoBaselineValues {
    bool variableWidth = true;
    uint32_t fixedWidth = 5;
    uint32_t scanStopDelta = 5;
    uint32_t minFullWidth = 10;
    uint32_t backupFromExponential = 0;

    static AutoBaselineValues Read();
};

// Fits and subtracts the baseline of the curve's frames over a window ending
// backupFromExponential before the exponential start among the amplification
// cycles before searchCycles, the melting start (all frames when 0 or beyond
// them), and records the window as the well's; the fallback baseline of the
// first three values where no window will do or the melting start leaves too
// few cycles. Answers true but for a fit that throws.
bool FitAutoBaseline(const AutoBaselineValues& values, CAnalysisSettings* settings, int well, float* curve,
                     int frames, int searchCycles, bool ready);

// Whether the well offers values to the detector's automatic threshold: its
// delta Rn matrix has at least two cycles and a row for the detector, the
// well is neither omitted nor invalid, the detector is no "NTC" in it and is
// ready. Then, with the rise searched over the amplification cycles before
// the melting start, a = the curve past its second-derivative peak and b =
// the curve before its exponential start.
bool WellThresholdCandidates(KVR2FileManager& fileManager, const char* plate, int well, const TAGWELL& record,
                             const CString& detector, const CAnalysisSettings* settings, int meltingStart, float& a,
                             float& b);

// lead + detector + " \n\nUsing the manual threshold = " + threshold as %f:
// the text of a threshold that could not be computed.
CString ThresholdFallbackText(const char* lead, const CString& detector, float threshold);

} // namespace kxauto
