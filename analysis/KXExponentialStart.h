// Where the exponential rise of a curve starts: found from the peaks of its
// smoothed second derivative. The automatic baseline ends before it, and the
// automatic thresholds read the curve there and at the peak.
#pragma once

class CAnalysisSettings;
struct TAGWELL;

namespace kxbaseline {

struct ExponentialStart {
    int start = 0; // E: the index where the rise starts
    int peakEnd = 0; // P1: one past the second-derivative peak
    bool found = false; // a qualifying peak was found
};

// Over the n values of y. Without settings, a record or a detector ready
// for Ct in it there is no rise: start and peakEnd n - 1, not found. Both
// indexes lie within 0..n - 1 (0 for an empty curve).
ExponentialStart FindExponentialStart(const CAnalysisSettings* settings, const TAGWELL* record,
                                      const char* detector, const float* y, int n);

} // namespace kxbaseline
