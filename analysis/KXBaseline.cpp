/*
 * Subtracts baselines from curves, smooths them and judges their noise, with fits, kernels and
 * working buffers kept per thread so that repeated calls need few allocations. Cycles count from 1
 * and array values from 0, so cycle c is found at c - 1. Smoothing and the noise test take the
 * same path: CachedSavgol supplies the coefficients, SavgolConvolve unwraps them into a plain
 * kernel and convolves into a separate buffer, and only the interior values of that buffer are
 * then used.
 */
#include "KXBaseline.h"

#include "AnalysisSettings.h"
#include "Baselib.h"
#include "CMNCurveFit.h"
#include "WellRecord.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace kxbaseline {

bool SubtractFallbackBaseline(CAnalysisSettings* settings, int well, float* curve, int frames)
{
    return SubtractFallbackBaseline(settings, well, curve, curve, frames, 0);
}

bool SubtractFallbackBaseline(CAnalysisSettings* settings, int well, const float* curve, float* corrected,
                              int frames, int from)
{
    const int n = std::min(kFallbackValues, frames);
    if (n > 0 && curve && corrected) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += curve[i];
        // The mean is complete before the first write, which is what lets curve and corrected be
        // the same row. Values 2, 4, 6, 10 have the mean 4 and become -2, 0, 2, 6.
        const float mean = static_cast<float>(sum / n);
        for (int i = std::max(from, 0); i < frames; ++i)
            corrected[i] = curve[i] - mean;
    }
    // Wells count from 1 here and from 0 in the settings. The window is recorded even when there
    // was no curve to correct; with two frames it is (1, 2).
    if (settings)
        settings->SetWellBaseline(well - 1, 1, static_cast<uint16_t>(std::max(n, 0)));
    return true;
}

bool SubtractCycleMean(float* curve, int frames, int start, int end)
{
    // The last cycle itself is refused as an end: with 40 frames the window may reach cycle 39 at
    // most.
    if (!curve || start < 1 || end < start || end > frames - 1)
        return false;
    double sum = 0.0;
    for (int c = start; c <= end; ++c)
        sum += curve[c - 1];
    const float mean = static_cast<float>(sum / (end - start + 1));
    for (int i = 0; i < frames; ++i)
        curve[i] -= mean;
    return true;
}

CMNCurveFit& EmptyFit(int order)
{
    constexpr int kOrders = 8;
    thread_local std::unique_ptr<CMNCurveFit> fits[kOrders];
    std::unique_ptr<CMNCurveFit>& fit = fits[std::clamp(order, 0, kOrders - 1)];
    if (!fit)
        fit = std::make_unique<CMNCurveFit>(order);
    // The points of the previous user must go, or they would enter this fit. For the same reason a
    // reference from an earlier call with the same order must no longer be in use.
    fit->ClearPoints();
    return *fit;
}

bool SubtractFit(CMNCurveFit& fit, float* curve, int frames)
{
    if (!fit.IsFitted() && !fit.Fit())
        return false;
    // The fit is evaluated in blocks held on the stack: 100 frames take one run of 64 and one of
    // 36.
    constexpr int kRun = 64;
    double baseline[kRun];
    for (int first = 0; first < frames; first += kRun) {
        const int n = std::min(kRun, frames - first);
        if (!fit.EvaluateRun(first, n, baseline))
            return false;
        for (int i = 0; i < n; ++i)
            curve[first + i] -= static_cast<float>(baseline[i]);
    }
    return true;
}

bool CachedSavgol(float* c, int np, int nl, int nr, int ld, int m)
{
    struct Entry {
        std::array<int, 5> arguments;
        bool answer;
        std::array<float, kSavgolClassicBuffer> coefficients;
    };
    thread_local std::vector<Entry> known;
    const std::array<int, 5> arguments{np, nl, nr, ld, m};
    // A refusal is remembered like a success, so a bad combination is not worked out again. The
    // whole buffer is copied out, so c must have room for all of it whatever np is.
    for (const Entry& e : known)
        if (e.arguments == arguments) {
            std::copy(e.coefficients.begin(), e.coefficients.end(), c);
            return e.answer;
        }
    Entry e{arguments, false, {}};
    e.answer = savgol(e.coefficients.data(), np, nl, nr, ld, m);
    // Only a handful of kernels are in use; an odd setting is not kept.
    if (known.size() < 16)
        known.push_back(e);
    std::copy(e.coefficients.begin(), e.coefficients.end(), c);
    return e.answer;
}

namespace {

// Output m is the sum from the kernel's first weight to its last, as the
// plain convolution adds it; with the window's width a constant the outputs
// go side by side in registers. out and in never overlap: callers convolve
// into a buffer of their own.
template <int Width>
void ConvolveWith(const float* kernel, const float* __restrict in, float* __restrict out, int n)
{
    // For width 5 and 10 values, m runs from 2 to 7 and reads exactly in[0] to in[9]; a curve
    // shorter than the width gives no output.
    constexpr int h = Width / 2;
    for (int m = h; m < n - h; ++m) {
        float sum = 0.0f;
        for (int j = 0; j < Width; ++j)
            sum += in[m + j - h] * kernel[j];
        out[m] = sum;
    }
}

void Convolve(const float* kernel, int np, const float* __restrict in, float* __restrict out, int n)
{
    // These widths get a loop of constant length; the general loop below adds in the same order
    // for the others.
    switch (np) {
    case 3:
        return ConvolveWith<3>(kernel, in, out, n);
    case 5:
        return ConvolveWith<5>(kernel, in, out, n);
    case 7:
        return ConvolveWith<7>(kernel, in, out, n);
    case 9:
        return ConvolveWith<9>(kernel, in, out, n);
    default:
        break;
    }
    const int h = np / 2;
    for (int m = h; m < n - h; ++m) {
        float sum = 0.0f;
        for (int j = 0; j < np; ++j)
            sum += in[m + j - h] * kernel[j];
        out[m] = sum;
    }
}

} // namespace

void SavgolConvolve(const float* c, int np, const float* in, float* out, int n)
{
    const int h = np / 2;
    std::array<float, kSavgolClassicBuffer> small{};
    std::vector<float> large;
    float* kernel = small.data();
    if (np > kSavgolClassicBuffer) {
        large.assign(static_cast<size_t>(np), 0.0f);
        kernel = large.data();
    }
    // savgol stores its weights wrapped around: the centre first, then the points to the left
    // going outwards, with those to the right counted back from the end. For np = 5 the kernel
    // becomes c[3], c[2], c[1], c[5], c[4].
    kernel[size_t(h)] = c[1];
    for (int i = 0; i < h; ++i) {
        kernel[size_t(h - 1 - i)] = c[2 + i];
        kernel[size_t(h + 1 + i)] = c[np - i];
    }
    // The first and last h outputs stay 0.
    for (int m = 0; m < n; ++m)
        out[m] = 0.0f;
    Convolve(kernel, np, in, out, n);
}

void SmoothSavgolPasses(float* curve, int n, const uint32_t (&widths)[4], uint32_t order)
{
    if (!curve || n <= 0)
        return;
    struct Smoothed;
    float* smoothed = Scratch<Smoothed>(static_cast<size_t>(n));
    for (uint32_t width : widths) {
        // The buffer savgol fills holds 16 coefficients; wider, even or
        // unset widths do nothing.
        if (width <= 1 || width >= uint32_t(kSavgolClassicBuffer) || int(width) > n)
            continue;
        const int w = static_cast<int>(width);
        const int h = w / 2;
        float c[kSavgolClassicBuffer] = {};
        // The cap keeps a huge unsigned order from turning negative in the cast. A refused order
        // only skips this pass; the next width is still tried.
        if (!CachedSavgol(c, w, h, h, 0, static_cast<int>(std::min<uint32_t>(order, 1000))))
            continue;
        SavgolConvolve(c, w, curve, smoothed, n);
        // The h values at each end of smoothed are 0, so they are left out and the curve keeps its
        // own there. Each pass works on the result of the one before.
        for (int i = h; i < n - h; ++i)
            curve[i] = smoothed[i];
    }
}

void SmoothThreePoint(float* curve, int n)
{
    if (!curve || n < 3)
        return;
    struct Before;
    float* before = Scratch<Before>(static_cast<size_t>(n));
    // The copy is needed because curve[i - 1] has already been overwritten when value i is
    // computed.
    std::copy_n(curve, n, before);
    for (int i = 1; i < n - 1; ++i)
        curve[i] = 0.3f * (before[i - 1] + before[i + 1]) + 0.4f * before[i];
}

void MeanDeviation::Get(double& mean, double& deviation) const
{
    const double sum = m_Sum, squares = m_Squares;
    const int n = m_nCount;
    mean = n > 0 ? sum / n : 0.0;
    deviation = 0.0;
    // The comparison also keeps a difference that rounding has made negative out of the square
    // root. For 1, 2, 3 the sums are 6 and 14, so the deviation is sqrt((14 - 12) / 2) = 1.
    if (n > 1 && squares > sum * sum / n)
        deviation = std::sqrt((squares - sum * sum / n) / (n - 1));
}

void MeanAndDeviation(const double* values, int n, double& mean, double& deviation)
{
    MeanDeviation sums;
    for (int i = 0; i < n; ++i)
        sums.Add(values[i]);
    sums.Get(mean, deviation);
}

int NoiseStatus(const float* curve, int frames, TAGWELL* record, const char* detector)
{
    int status = kNoisy;
    if (curve && frames > 0) {
        float c[kSavgolClassicBuffer] = {};
        struct Smoothed;
        float* smoothed = Scratch<Smoothed>(static_cast<size_t>(frames));
        if (CachedSavgol(c, 7, 3, 3, 0, 2))
            SavgolConvolve(c, 7, curve, smoothed, frames);
        else
            std::fill_n(smoothed, frames, 0.0f);
        MeanDeviation values, residuals;
        // Only values with a full 7-point window count. Below 7 frames there are none, the mean
        // stays 0 and the curve is reported as noisy.
        for (int i = 3; i <= frames - 4; ++i) {
            values.Add(curve[i]);
            residuals.Add(double(curve[i]) - smoothed[i]);
        }
        double mean, deviation, unusedMean, unusedDeviation;
        values.Get(mean, unusedDeviation);
        residuals.Get(unusedMean, deviation);
        if (mean != 0.0) {
            // The scatter around the smoothed curve as a percentage of the mean level: a deviation
            // of 10 on a mean of 200 gives 5 and passes, 30 gives 15 and is noisy. Exactly 0 means
            // a curve without any scatter, which counts as unusable too.
            const double cv = 100.0 * deviation / mean;
            status = (cv <= 10.0 && cv != 0.0) ? 0 : kNoisy;
        }
    }
    if (record && detector)
        record->SetCtStatus(detector, status);
    return status;
}

} // namespace kxbaseline
