// Routines the callers and the reporter matrices share: baselines subtracted
// from a curve in place, the Savitzky-Golay convolution and smoothing, and
// the noise test. Curves hold one value per cycle, value i for cycle i + 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CAnalysisSettings;
class CMNCurveFit;
struct TAGWELL;

namespace kxbaseline {

// Working room of at least n values, kept for the thread and grown as
// needed: the engine's routines run for every well and detector and would
// otherwise allocate it each time. Each user names its own tag, so that no
// two use the same room at once. What it holds on the way in is left over
// from the last use.
template <class Tag, class T = float>
T* Scratch(size_t n)
{
    thread_local std::vector<T> room;
    if (room.size() < n)
        room.resize(n);
    return room.data();
}

// A fit of that order (2 to 7) without points, kept for the thread: a fit
// made anew for every well and window would allocate its points each time.
// There is one per order, so a line and a cubic can be in use together.
CMNCurveFit& EmptyFit(int order);

inline constexpr int kNoisy = -103;
inline constexpr int kNoCrossing = -105;

// How many first values the fallback baseline averages, at most.
inline constexpr int kFallbackValues = 3;
// Subtracts the mean of the first min(3, frames) values and records the
// window (1, min(3, frames)) as the well's (settings may be null).
bool SubtractFallbackBaseline(CAnalysisSettings* settings, int well, float* curve, int frames);
// The same with the curve read from one row and corrected into another (the
// two may be one), from value from on: the corrections before it are left as
// they are.
bool SubtractFallbackBaseline(CAnalysisSettings* settings, int well, const float* curve, float* corrected,
                              int frames, int from);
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

// Sums for MeanAndDeviation taken one value at a time.
class MeanDeviation {
public:
    void Add(double v)
    {
        m_Sum += v;
        m_Squares += v * v;
        ++m_nCount;
    }
    void Get(double& mean, double& deviation) const;

private:
    double m_Sum = 0.0;
    double m_Squares = 0.0;
    int m_nCount = 0;
};

void MeanAndDeviation(const double* values, int n, double& mean, double& deviation);
// 0 for a usable curve, kNoisy for a noisy or flat one; written into the
// record for the detector when both are given.
int NoiseStatus(const float* curve, int frames, TAGWELL* record = nullptr, const char* detector = nullptr);

} // namespace kxbaseline
