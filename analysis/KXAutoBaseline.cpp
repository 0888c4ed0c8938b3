#include "KXAutoBaseline.h"

#include "AnalysisSettings.h"
#include "Baselib.h"
#include "CMNCurveFit.h"
#include "KVR2FileManager.h"
#include "KXAmplification.h"
#include "KXBaseline.h"
#include "KXRegistry.h"
#include "KXResultObjects.h"
#include "KXResults.h"
#include "WellRecord.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kxauto {

namespace {

// A second-derivative peak smaller than this is noise.
constexpr float kPeakTolerance = 0.001f;
// A step between neighbouring cycles at most this is still flat.
constexpr float kFlatStep = 0.01f;
// A later peak above this share of the largest one wins.
constexpr float kLaterPeakShare = 0.8f;
// Mean squared deviation of a straight window from the cubic baseline that is
// still straight enough.
constexpr double kStraightEnough = 0.005;
// Fewer baseline cycles than this after the first get the fallback baseline.
constexpr long long kShortestMeanBaseline = 4;

int Clamp(long long v, int lo, int hi) { return static_cast<int>(std::clamp<long long>(v, lo, hi)); }

// The straight line through the cubic's values at x = w .. b (cubic[x - 1]).
void FitLineToCubic(const double* cubic, long long w, long long b, CMNCurveFit& line)
{
    if (b >= w)
        line.AddPoints(int(w), cubic + (w - 1), int(b - w + 1));
}

} // namespace

ExponentialStart FindExponentialStart(const float* y, int n, bool ready)
{
    ExponentialStart result;
    if (n <= 0)
        return result;
    int p = n - 1;
    int e = n - 1;
    if (ready && y) {
        // The two kernels never change: made once, not looked up at every
        // curve.
        static const struct Kernels {
            float second[kSavgolClassicBuffer] = {}, smooth[kSavgolClassicBuffer] = {};
            Kernels()
            {
                kxbaseline::CachedSavgol(second, 7, 3, 3, 2, 2);
                kxbaseline::CachedSavgol(smooth, 7, 3, 3, 0, 2);
            }
        } kernels;
        const float* second = kernels.second;
        const float* smooth = kernels.smooth;
        const size_t count = static_cast<size_t>(n);
        struct Second;
        struct Smoothed;
        struct Peaks;
        float* d2 = kxbaseline::Scratch<Second>(count);
        float* s2 = kxbaseline::Scratch<Smoothed>(count);
        float* peaks = kxbaseline::Scratch<Peaks>(count);
        std::fill_n(peaks, count, 0.0f);
        kxbaseline::SavgolConvolve(second, 7, y, d2, n);
        kxbaseline::SavgolConvolve(smooth, 7, d2, s2, n);

        // Every test is made at every point, without a branch for each: the
        // curves' ups and downs are noise that no branch guesses well.
        bool any = false;
        for (int i = 1; i <= n - 2; ++i) {
            const size_t k = size_t(i);
            const bool peak = (s2[k] >= s2[k - 1]) & (y[i] > y[i - 1]) & (s2[k] >= s2[k + 1]) & (y[i + 1] > y[i]) &
                              (std::fabs(s2[k]) > kPeakTolerance);
            peaks[k] = peak ? s2[k] : 0.0f;
            any |= peak;
        }
        if (any) {
            result.found = true;
            float largest = FLT_MIN;
            p = 0;
            for (int i = 0; i < n; ++i)
                if (peaks[size_t(i)] > largest) {
                    largest = peaks[size_t(i)];
                    p = i;
                }
            // A later rise nearly as steep is the one the curve amplifies in.
            for (int i = p + 1; i < n; ++i)
                if (peaks[size_t(i)] > kLaterPeakShare * largest)
                    p = i;
            if (peaks[size_t(p)] < 0.0f) {
                result.found = false;
                p = n - 1;
            }
        }
        if (p > 0) {
            if (y[p] - y[p - 1] <= kFlatStep) {
                e = p;
            } else {
                e = p <= 2 ? p : 2;
                for (int j = p - 1; j >= 2; --j)
                    if (y[j] - y[j - 1] <= kFlatStep) {
                        e = j;
                        break;
                    }
            }
        }
    }
    result.start = Clamp(e, 0, n - 1);
    result.peakEnd = Clamp(static_cast<long long>(p) + 1, 0, n - 1);
    return result;
}

bool IsDetectorReady(const CAnalysisSettings* settings, const TAGWELL* record, const CString& detector)
{
    return settings && record && record->IsCTReady(detector);
}

AutoBaselineValues AutoBaselineValues::Read()
{
    AutoBaselineValues v;
    v.variableWidth = KXReadSetting(KXSetting::VariableWidthBaseline) != 0;
    v.fixedWidth = KXReadSetting(KXSetting::FixedBaselineWidth);
    v.scanStopDelta = KXReadSetting(KXSetting::BaselineScanStopDelta);
    v.minFullWidth = KXReadSetting(KXSetting::MinFullBaselineWidth);
    v.backupFromExponential = KXReadSetting(KXSetting::BackupFromExponential);
    return v;
}

bool FitAutoBaseline(const AutoBaselineValues& values, CAnalysisSettings* settings, int well, float* curve,
                     int frames, int searchCycles, bool ready)
{
    if (!curve || frames < 1)
        return kxbaseline::SubtractFallbackBaseline(settings, well, curve, frames);
    const int n = kxcycles::AmplificationCycles(frames, searchCycles);
    if (!kxcycles::EnoughCycles(frames, n))
        return kxbaseline::SubtractFallbackBaseline(settings, well, curve, frames);
    const ExponentialStart rise = FindExponentialStart(curve, n, ready);
    // The baseline's last cycle; the curve has at least one value past it.
    const long long b = std::clamp<long long>(rise.start - static_cast<long long>(values.backupFromExponential), 0, n);

    const auto fallback = [&] { return kxbaseline::SubtractFallbackBaseline(settings, well, curve, frames); };
    const auto keep = [&](long long start) {
        if (settings)
            settings->SetWellBaseline(well - 1, static_cast<uint16_t>(start), static_cast<uint16_t>(b));
        return true;
    };
    const auto subtract = [&](CMNCurveFit& fit, long long start) {
        return kxbaseline::SubtractFit(fit, curve, frames) ? keep(start) : fallback();
    };

    if (!rise.found) {
        CMNCurveFit& line = kxbaseline::EmptyFit(2);
        line.AddPoints(1, curve, int(b));
        return subtract(line, 1);
    }

    if (b - 1 >= static_cast<long long>(values.minFullWidth)) {
        CMNCurveFit& cubic = kxbaseline::EmptyFit(4);
        cubic.AddPoints(1, curve, int(b));
        if (!cubic.Fit())
            return fallback();
        struct Smooth;
        double* smooth = kxbaseline::Scratch<Smooth, double>(static_cast<size_t>(b));
        cubic.EvaluateRun(0, int(b), smooth); // fitted above
        const long long lastStart = b - static_cast<long long>(values.scanStopDelta);
        if (values.variableWidth) {
            // The longest window over which the baseline is still straight.
            struct Straight;
            double* straight = kxbaseline::Scratch<Straight, double>(static_cast<size_t>(b));
            for (long long w = 1; w <= lastStart; ++w) {
                CMNCurveFit& line = kxbaseline::EmptyFit(2);
                FitLineToCubic(smooth, w, b, line);
                double deviation = 0.0;
                if (b > w) {
                    // The line at x = w .. b (0 where it has no fit, as
                    // Evaluate answers).
                    const int n = int(b - w + 1);
                    if (!line.EvaluateRun(int(w - 1), n, straight))
                        std::fill_n(straight, n, 0.0);
                    for (long long x = w; x <= b; ++x) {
                        const double d = straight[size_t(x - w)] - smooth[size_t(x - 1)];
                        deviation += d * d;
                    }
                    deviation /= double(b - w);
                }
                if (deviation <= kStraightEnough)
                    return subtract(line, w);
            }
            if (lastStart <= 0)
                return fallback();
        }
        const long long w = std::max<long long>(1, b - static_cast<long long>(values.fixedWidth));
        CMNCurveFit& line = kxbaseline::EmptyFit(2);
        FitLineToCubic(smooth, w, b, line);
        return subtract(line, w);
    }

    if (b - 1 > kShortestMeanBaseline) {
        // Cycles 2 to b + 1: the first reading is left out of the mean.
        double sum = 0.0;
        for (long long i = 1; i <= b; ++i)
            sum += curve[i];
        const float mean = static_cast<float>(sum / double(b));
        for (int i = 0; i < frames; ++i)
            curve[i] -= mean;
        return keep(1);
    }
    return fallback();
}

bool WellThresholdCandidates(KVR2FileManager& fileManager, const char* plate, int well, const TAGWELL& record,
                             const CString& detector, const CAnalysisSettings* settings, int meltingStart, float& a,
                             float& b)
{
    IKXClippedMatrix* matrix = nullptr;
    fileManager.GetReporterAt(plate, matrix, well, true);
    const int n = matrix ? matrix->GetCycleCount() : 0;
    const int cycles = kxcycles::AmplificationCycles(n, meltingStart);
    // A one-cycle curve has no value before its start.
    if (n < 2 || !kxcycles::EnoughCycles(n, cycles) || record.omitted != 0 || !record.IsValid() ||
        record.IsNTC(detector) || !record.IsCTReady(detector))
        return false;
    // Only read: the matrix still holds what the engine wrote, for its next
    // analysis to keep.
    const float* y = ReadClippedValues(*matrix, detector.c_str());
    if (!y)
        return false;
    const ExponentialStart rise = FindExponentialStart(y, cycles, settings != nullptr);
    a = y[rise.peakEnd - 1 < 0 ? 0 : rise.peakEnd - 1];
    b = y[rise.start - 1 < 0 ? 0 : rise.start - 1];
    return true;
}

CString ThresholdFallbackText(const char* lead, const CString& detector, float threshold)
{
    char number[64];
    std::snprintf(number, sizeof number, "%f", double(threshold));
    CString text = lead ? lead : "";
    text += detector;
    text += " \n\nUsing the manual threshold = ";
    text += number;
    return text;
}

} // namespace kxauto
