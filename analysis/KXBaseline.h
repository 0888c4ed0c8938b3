// Routines the callers and the reporter matrices share: baselines subtracted
// from a curve in place, the Savitzky-Golay convolution and smoothing, and
// the noise test. Curves hold one value per cycle, value i for cycle i + 1.
#pragma once

#include <cstdint>

class CAnalysisSettings;
class CMNCurveFit;
struct TAGWELL;

namespace kxbaseline {

inline constexpr int kNoisy = -103;
inline constexpr int kNoCrossing = -105;

// Subtracts the mean of the first min(3, frames) values and records the
// window (1, min(3, frames)) as the well's (settings may be null).
bool SubtractFallbackBaseline(CAnalysisSettings* settings, int well, float* curve, int frames);
// Subtracts the mean of cycles start to end; false, the curve unchanged, for
// a start below 1, an end before the start or past frames - 1.
bool SubtractCycleMean(float* curve, int frames, int start, int end);
// Value i loses the fit at x = i + 1; the fit's own answer (the curve stays
// when it fails). Throws what the fit throws.
bool SubtractFit(CMNCurveFit& fit, float* curve, int frames);

// savgol into a buffer of kSavgolClassicBuffer floats, remembered per
// thread: the same few kernels are asked for at every well and detector, and
// working one out costs more than applying it.
bool CachedSavgol(float* c, int np, int nl, int nr, int ld, int m);

// c[1..np] from savgol (np odd): out[h .. n-h-1] the convolution, the first
// and last h outputs 0.
void SavgolConvolve(const float* c, int np, const float* in, float* out, int n);
// One pass per width above 1 in widths[0..3]: a refused width or order, or a
// curve shorter than the width, leaves the curve as it is; otherwise values
// h to n - h - 1 become the convolution.
void SmoothSavgolPasses(float* curve, int n, const uint32_t (&widths)[4], uint32_t order);
// 0.3 (y[i-1] + y[i+1]) + 0.4 y[i] for i from 1 to n - 2, from the values
// before the pass.
void SmoothThreePoint(float* curve, int n);

void MeanAndDeviation(const double* values, int n, double& mean, double& deviation);
// 0 for a usable curve, kNoisy for a noisy or flat one; written into the
// record for the detector when both are given.
int NoiseStatus(const float* curve, int frames, TAGWELL* record = nullptr, const char* detector = nullptr);

} // namespace kxbaseline
