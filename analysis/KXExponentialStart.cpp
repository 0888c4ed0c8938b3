/*
 * Smooths the curve's second derivative, marks its local maxima where the curve climbs, and
 * settles on one of them. From there it walks back to the nearest step that is almost flat, which
 * becomes the start of the rise.
 */
#include "KXExponentialStart.h"

#include "Baselib.h"
#include "KXBaseline.h"
#include "SetupRecords.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace kxbaseline {

namespace {

constexpr float kPeakTolerance = 0.001f;
constexpr float kFlatStep = 0.01f;

// The second derivative of y, then smoothed.
std::vector<float> SmoothedSecondDerivative(const float* y, int n)
{
    float derivative[kSavgolClassicBuffer] = {};
    float smoothing[kSavgolClassicBuffer] = {};
    std::vector<float> d2(size_t(n), 0.0f), s2(size_t(n), 0.0f);
    // If either kernel cannot be made, the zeros are returned and no value passes the peak
    // tolerance.
    if (savgol(derivative, 7, 3, 3, 2, 2) && savgol(smoothing, 7, 3, 3, 0, 2)) {
        SavgolConvolve(derivative, 7, y, d2.data(), n);
        SavgolConvolve(smoothing, 7, d2.data(), s2.data(), n);
    }
    return s2;
}

} // namespace

ExponentialStart FindExponentialStart(const CAnalysisSettings* settings, const TAGWELL* record,
                                      const char* detector, const float* y, int n)
{
    ExponentialStart result;
    const auto clamp = [n](int i) { return std::clamp(i, 0, std::max(n - 1, 0)); };
    if (n <= 0 || !y) {
        return result;
    }
    if (!settings || !record || !detector || !record->IsCTReady(detector)) {
        result.start = result.peakEnd = n - 1;
        return result;
    }

    const std::vector<float> s2 = SmoothedSecondDerivative(y, n);
    std::vector<float> peak(size_t(n), 0.0f);
    bool any = false;
    // Both end values are left out because the test reads a neighbour on each side.
    for (int i = 1; i <= n - 2; ++i) {
        const size_t k = size_t(i);
        if (s2[k] >= s2[k - 1] && y[i] > y[i - 1] && s2[k] >= s2[k + 1] && y[i + 1] > y[i] &&
            std::fabs(s2[k]) > kPeakTolerance) {
            peak[k] = s2[k];
            any = true;
        }
    }

    // Without a peak the walk back below still runs, from the last value.
    int p = n - 1;
    if (any) {
        result.found = true;
        // With peaks of 1.0 at 12 and 0.85 at 20, p ends at 20, since 0.85 exceeds 0.8 * 1.0.
        float largest = FLT_MIN;
        p = 0;
        for (int i = 0; i < n; ++i)
            if (peak[size_t(i)] > largest) {
                largest = peak[size_t(i)];
                p = i;
            }
        // A later rise nearly as steep is the one that counts.
        for (int i = p + 1; i < n; ++i)
            if (peak[size_t(i)] > 0.8f * largest)
                p = i;
        if (peak[size_t(p)] < 0.0f) {
            result.found = false;
            p = n - 1;
        }
    }

    int e = n - 1;
    if (p > 0) {
        if (y[p] - y[p - 1] <= kFlatStep) {
            e = p;
        } else {
            // Index 2 stands when no flat step is found. With p = 10 and steps of 0.05, 0.02 and
            // 0.004 into 9, 8 and 7, e becomes 7.
            e = p <= 2 ? p : 2;
            for (int j = p - 1; j >= 2; --j)
                if (y[j] - y[j - 1] <= kFlatStep) {
                    e = j;
                    break;
                }
        }
    }
    result.start = clamp(e);
    result.peakEnd = clamp(p + 1);
    return result;
}

} // namespace kxbaseline
