/*
 * Measures the wells of a plate image and derives thresholds from its histogram. For each well,
 * the pixels under its mask are copied from the work matrix into one reused AOI matrix, and the
 * statistics taken there are stored in the AOI. PlateMask::Walk drives this over the wells,
 * gathering row range, saturation and largest mean, while the public methods differ mainly in the
 * callback that fills their tables. Code reading the work matrix first rebuilds it if m_bCurrent
 * says the pixels have changed.
 */
#include "AOIList.h"
#include "CMNTiffImage.h"
#include "Histogram.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace {

constexpr uint16_t kLowLimit = 25;
constexpr uint16_t kHighLimit = 4000;
constexpr uint16_t kWellSpikeLimit = 65000;
// The test is strictly greater: 6 pixels above the limit still pass, 7 make the well saturated.
constexpr int32_t kSaturatedAbove = 6;
constexpr long kLowSaturatedMean = 45000;

std::mutex g_hookMutex;
AlignmentWarningHook g_hook;

// Copies the hook under the lock and calls it after releasing it, so a hook may itself call
// SetAlignmentWarningHook without deadlock. Without a hook the warning is dropped.
void Warn(intptr_t window, const std::string& text, const std::string& caption)
{
    AlignmentWarningHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(window, text, caption);
}

// trunc of a double into a 64-bit integer; far-off or non-finite values
// land outside every image.
int64_t Trunc(double v)
{
    if (!std::isfinite(v) || v > 1e15 || v < -1e15)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int64_t>(std::trunc(v));
}

} // namespace

// Hands back the previous hook, so a caller can restore it later.
AlignmentWarningHook SetAlignmentWarningHook(AlignmentWarningHook hook)
{
    std::lock_guard lock(g_hookMutex);
    std::swap(g_hook, hook);
    return hook;
}

// Takes a zero-based index counted row by row. Well 13 of 96 is row 1, column 1, and gives " B2"
// with a leading blank; well 1248 of 1536 is row 26 and gives "AA1". For other plate sizes each
// well is labelled " A1".
std::string FormatWellLabel(size_t well, size_t wellCount)
{
    const size_t columns = wellCount == 96 ? 12 : wellCount == 384 ? 24 : wellCount == 1536 ? 48 : 0;
    const size_t row = columns ? well / columns : 0, column = columns ? well % columns : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%c%c%d", row / 26 == 0 ? ' ' : char(64 + row / 26), char(65 + row % 26),
                  int(column + 1));
    return text;
}

bool CMNTiffImage::MaskedAOIMatrix(AOIbase& aoi)
{
    if (!m_bCurrent && !PrepareWorkMatrix())
        return false;
    if (!m_pWorkMatrix || (!m_pPixels8 && !m_pPixels16))
        return false;
    const CMNImageMatrix& work = *m_pWorkMatrix;
    const auto [left, top, right, bottom] = AOIBounds(aoi);
    // Checked before the AOI matrix is sized: an AOI without pixels has a
    // negative height.
    if (top < 0 || left < 0 || bottom < top || right < left || bottom >= work.GetRows() ||
        right >= work.GetColumns() || bottom == 0 || right == 0)
        return false;
    const CMNRect rect{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    // One matrix serves all AOIs of this image, so its contents last only until the next call.
    if (!m_pAOIMatrix)
        m_pAOIMatrix = std::make_unique<CMNImageMatrix>();
    if (!m_pAOIMatrix->Resize(uint32_t(rect.Height()), uint32_t(rect.Width()), work.GetKind()) ||
        !work.CopyRegion(rect, m_pAOIMatrix.get()))
        return false;
    // Later steps read 0 as outside the mask, so nothing of the previous contents may remain. A
    // masked pixel whose own value is 0 cannot be told apart from the surroundings.
    m_pAOIMatrix->Clear();
    // Only an image AOI holds pixels; the base class's walk reports success
    // without producing any.
    auto* pixels = dynamic_cast<CMNImageAOI*>(&aoi);
    int32_t r, c;
    for (bool ok = pixels && pixels->GetFirstPixel(r, c); ok; ok = pixels->GetNextPixel(r, c))
        if (r >= 0 && c >= 0)
            m_pAOIMatrix->SetAt(uint32_t(r - rect.top), uint32_t(c - rect.left), work.GetAt(uint32_t(r), uint32_t(c)));
    return true;
}

// The results are reset before anything can fail, while the limits set by the caller are kept and
// steer the steps below.
bool CMNTiffImage::ComputeAOIStats(AOIbase& aoi)
{
    AOIStats& s = aoi.m_Stats;
    s.m_nMinimum = 65535;
    s.m_nMaximum = 0;
    s.m_bInside = true;
    s.m_nBelowCount = s.m_nAboveCount = s.m_nZeroCount = s.m_nUsedCount = 0;
    s.m_dSum = s.m_dSumOfSquares = s.m_dMean = s.m_dStdDev = 0.0;
    s.m_nSpikeCount = 0;
    s.m_nOutlierCount = 0;
    s.m_dSecondMean = 0.0;
    s.m_nSecondCount = 0;
    // Outside the image the well reads 0 rather than an earlier frame's value.
    if (!MaskedAOIMatrix(aoi))
        return false;
    CMNImageMatrix& m = *m_pAOIMatrix;
    const CMNRect whole{0, 0, int32_t(m.GetColumns()) - 1, int32_t(m.GetRows()) - 1};
    // The spike filter and the outlier statistics exclude each other: a spike limit switches the
    // outlier window off in the AOI itself. The filter works on the AOI matrix, so the work matrix
    // keeps its values for neighbouring wells.
    if (s.m_nSpikeLimit != 0) {
        s.m_nOutlierWindow = 0;
        s.m_nSpikeCount = m.ApplySpikeFilter(s.m_nSpikeLimit, whole);
    }
    if (s.m_nOutlierWindow != 0) {
        double sum = 0, sq = 0;
        uint32_t n = 0;
        for (uint32_t r = 0; r < m.GetRows(); ++r)
            for (uint32_t c = 0; c < m.GetColumns(); ++c)
                if (const double v = m.GetAt(r, c); v != 0) {
                    sum += v;
                    sq += v * v;
                    ++n;
                }
        s.m_nOutlierCount = static_cast<uint16_t>(n);
        s.m_dOutlierMean = n ? sum / n : 0.0;
        // Sample deviation over the nonzero pixels: 2, 4 and 6 have sum 12 and squares 56, so (56
        // - 48) / 2 is 4 and the result is 2. The comparison keeps rounding on near-equal values
        // from putting a negative number under the root.
        s.m_dOutlierStdDev = (n > 1 && sq > sum * sum / n) ? std::sqrt((sq - sum * sum / n) / (n - 1)) : 0.0;
    }
    RegionStatsResult r;
    // Runs after the filter, so limits, sums and counts refer to the filtered pixels. If it fails,
    // the sums and mean stay at the zeros set above.
    if (!m.RegionStats(whole, s.m_nLowLimit, s.m_nHighLimit, s.m_bNonzeroOnly, r))
        return false;
    s.m_bInside = r.inside;
    s.m_dSum = r.sum;
    s.m_dSumOfSquares = r.sumOfSquares;
    s.m_dMean = r.mean;
    s.m_dStdDev = r.standardDeviation;
    s.m_nMinimum = static_cast<uint16_t>(r.minimum);
    s.m_nMaximum = static_cast<uint16_t>(r.maximum);
    s.m_nUsedCount = static_cast<int32_t>(r.usedCount);
    s.m_nBelowCount = static_cast<int32_t>(r.belowCount);
    s.m_nAboveCount = static_cast<int32_t>(r.aboveCount);
    s.m_nZeroCount = static_cast<int32_t>(r.zeroCount);
    return true;
}

bool CMNTiffImage::GetAOIStats(AOIbase* aoi, std::span<uint32_t> histogram)
{
    if (!aoi || !MaskedAOIMatrix(*aoi))
        return false;
    const CMNImageMatrix& m = *m_pAOIMatrix;
    for (uint32_t r = 0; r < m.GetRows(); ++r)
        for (uint32_t c = 0; c < m.GetColumns(); ++c)
            if (const uint32_t v = m.GetAt(r, c); v > 0 && v < histogram.size())
                ++histogram[v];
    return true;
}

template <typename PerWell>
void PlateMask::Walk(CMNTiffImage* image, intptr_t window, bool warn, const WellWalkOutputs& out, PerWell perWell)
{
    // A last row of 0 means the row range is not known yet. Once found it is kept in the mask, and
    // later walks skip the search.
    const bool findRows = m_nLastRow == 0;
    int64_t firstRow = 120000, lastRow = 0;
    int32_t saturated = 0;
    double largest = 0.0;
    bool warned = false;
    for (size_t i = 0; i < GetCount(); ++i) {
        CMNImageAOI& aoi = *GetAt(i);
        if (findRows) {
            // A well centred on row 100 with height 21 starts at 89.5, truncated to 89, and ends
            // at row 109.
            const uint16_t top = static_cast<uint16_t>(Trunc(aoi.m_dCentreRow - aoi.m_dHeight * 0.5));
            const uint16_t last = static_cast<uint16_t>(Trunc(aoi.m_dHeight - 1 + top));
            firstRow = std::min<int64_t>(firstRow, top);
            lastRow = std::max<int64_t>(lastRow, last);
        }
        // Must come before ComputeAOIStats, which reads its limits from the AOI.
        aoi.SetStatsParameters(kLowLimit, kHighLimit, true, 0, kWellSpikeLimit, true);
        if (image)
            image->ComputeAOIStats(aoi);
        const AOIStats& s = aoi.m_Stats;
        if (s.m_dMean > largest)
            largest = s.m_dMean;
        const bool isSaturated = s.m_nAboveCount > kSaturatedAbove;
        if (isSaturated) {
            ++saturated;
            // Warns at most once per walk, for the first saturated well whose mean is not above
            // 45000: a mean of 38000 warns, 52000 does not. The saturated count still covers the
            // wells after it.
            if (warn && !warned && !(s.m_dMean > kLowSaturatedMean)) {
                char text[256];
                std::snprintf(text, sizeof text,
                              "Saturated Well %s had an Average Intensity < %ld! (%.1f)\nCheck Collimator/Transport "
                              "Alignment.",
                              FormatWellLabel(i, GetCount()).c_str(), kLowSaturatedMean, s.m_dMean);
                Warn(window, text, "Collimator or Mask Alignment Problem");
                warned = true;
            }
        }
        perWell(i, aoi, isSaturated);
    }
    // A mask without wells leaves the last row at 0, so the next walk searches again.
    if (findRows) {
        m_nFirstRow = static_cast<int32_t>(firstRow);
        m_nLastRow = static_cast<int32_t>(lastRow);
    }
    if (out.firstRow)
        *out.firstRow = static_cast<uint32_t>(m_nFirstRow);
    if (out.lastRow)
        *out.lastRow = static_cast<uint32_t>(m_nLastRow);
    if (out.saturatedCount)
        *out.saturatedCount = saturated;
    if (out.largestMean)
        *out.largestMean = largest;
}

bool PlateMask::ForEachWell(int mode, CMNTiffImage* image, std::span<double> table, bool markSaturated,
                            intptr_t window, const WellWalkOutputs& out)
{
    // The table must have exactly one entry per well, and a mismatch is refused before any AOI is
    // touched.
    if (table.size() != GetCount())
        return false;
    Walk(image, window, true, out, [&](size_t i, const CMNImageAOI& aoi, bool saturated) {
        const AOIStats& s = aoi.m_Stats;
        // Modes other than 0, 1 and 2 give 0. A saturated well is then overwritten with 65535 if
        // markSaturated is set, whatever the mode.
        table[i] = mode == 0 ? s.m_dSum : mode == 1 ? s.m_dMean : mode == 2 ? double(s.m_nMaximum) : 0.0;
        if (saturated && markSaturated)
            table[i] = 65535.0;
    });
    return true;
}

bool PlateMask::ComputeSaturationStats(CMNTiffImage* image, std::span<double> table, bool markSaturated,
                                       intptr_t window, const WellWalkOutputs& out)
{
    // Mode 2 puts each well's largest pixel value in the table.
    return ForEachWell(2, image, table, markSaturated, window, out);
}

bool PlateMask::ComputeMedianMode(CMNTiffImage* image, size_t wellCount, std::span<uint32_t> histogram,
                                  intptr_t window, const WellWalkOutputs& out)
{
    if (wellCount != GetCount())
        return false;
    Walk(image, window, true, out, [&](size_t, CMNImageAOI& aoi, bool) {
        // Pools the pixels of the wells into the caller's one histogram; no median is taken here.
        // GetAOIStats rebuilds the AOI matrix, so the counts come from pixels that the spike
        // filter in ComputeAOIStats has not touched.
        if (image)
            image->GetAOIStats(&aoi, histogram);
    });
    return true;
}

bool PlateMask::ExtractWellValues(double scale, int mode, CMNTiffImage* image, std::span<double> values,
                                  size_t wellCount, bool sumForSaturated, const WellWalkOutputs& out)
{
    // values may be longer than the plate; entries past the last well are left alone.
    if (wellCount != GetCount() || values.size() < wellCount)
        return false;
    Walk(image, 0, false, out, [&](size_t i, const CMNImageAOI& aoi, bool saturated) {
        const AOIStats& s = aoi.m_Stats;
        double v = 0.0;
        switch (mode) {
        case 0: v = s.m_dSum; break;
        // Only the mean is scaled: scale 2 and mean 150.5 give 301.
        case 1: v = scale * s.m_dMean; break;
        case 2: v = s.m_nMaximum; break;
        case 3: v = s.m_nUsedCount; break;
        case 4: v = s.m_nAboveCount; break;
        default: break;
        }
        // For a saturated well the unscaled sum replaces the result of any mode when
        // sumForSaturated is set.
        values[i] = saturated && sumForSaturated ? s.m_dSum : v;
    });
    return true;
}

bool PlateMask::ExtractWellIntensities(double scale, int mode, CMNTiffImage* image, std::span<double> values,
                                       std::span<double> aboveCounts, size_t wellCount, const WellWalkOutputs& out)
{
    if (wellCount != GetCount() || values.size() < wellCount || aboveCounts.size() < wellCount)
        return false;
    Walk(image, 0, false, out, [&](size_t i, const CMNImageAOI& aoi, bool) {
        const AOIStats& s = aoi.m_Stats;
        switch (mode) {
        case 0: values[i] = s.m_dSum; break;
        case 1: values[i] = scale * s.m_dMean; break;
        case 2: values[i] = s.m_nMaximum; break;
        case 3: values[i] = s.m_nUsedCount; break;
        // Here an unlisted mode leaves the caller's value in place, unlike ExtractWellValues,
        // which writes 0. The count of pixels above the limit is written in either case.
        default: break;
        }
        aboveCounts[i] = s.m_nAboveCount;
    });
    return true;
}

double PlateMask::GetMaxPixelCount() const
{
    // Starting at 1 keeps the answer usable as a divisor when no well has a mask or the masks are
    // empty.
    double most = 1.0;
    for (size_t i = 0; i < GetCount(); ++i) {
        const CMNImageMatrix* m = GetAt(i)->GetMask();
        if (!m)
            continue;
        double n = 0;
        for (uint32_t r = 0; r < m->GetRows(); ++r)
            for (uint32_t c = 0; c < m->GetColumns(); ++c)
                n += m->GetAt(r, c) != 0;
        most = std::max(most, n);
    }
    return most;
}

bool CMNTiffImage::AutoThreshold(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper, const CMNRect* rect,
                                 uint32_t& binReduction, uint32_t& window)
{
    if (!m_pPixels8 && !m_pPixels16)
        return false;
    if (!m_bCurrent && !PrepareWorkMatrix())
        return false;
    if (!m_pHistogram)
        m_pHistogram = std::make_unique<Histogram>();
    m_pHistogram->m_nMethod = m_nThresholdMethod;
    const uint32_t bits = m_pPixels8 ? 8 : 16;
    // Depth equals the data bits, so the shift is 0 and a bin index is the pixel value itself.
    // Setup also clears the counts of the previous call.
    m_pHistogram->Setup(bits, bits);
    binReduction = 0;
    const bool scale = m_nThresholdMethod != 1 && m_nThresholdMethod != 2;
    if (!m_pWorkMatrix->FillHistogram(m_pHistogram.get(), rect, 0, scale, false, false))
        return false;
    uint32_t t = 0, w = 0;
    const bool ok = m_pWorkMatrix->ComputeThreshold(m_pHistogram.get(), t, lower, upper, w);
    // Written even if the split is judged implausible, so the return value has to be checked. The
    // earlier failures leave threshold and window unchanged.
    threshold = t;
    window = w;
    return ok;
}

bool CMNTiffImage::AutoThresholdPeaks(uint32_t& threshold, uint32_t& lowerPeak, uint32_t& upperPeak,
                                      const CMNRect* rect, uint32_t& binReduction, uint32_t& window)
{
    HistogramPeak lower, upper;
    const bool ok = AutoThreshold(threshold, lower, upper, rect, binReduction, window);
    // If AutoThreshold stops before the peaks are set, both read 0 from their defaults.
    lowerPeak = lower.pairs[0].bin;
    upperPeak = upper.pairs[0].bin;
    return ok;
}

bool CKTC_Image::ThresholdWithHistogram(CObject* object, uint32_t depth, const CMNRect* rect, uint32_t smoothWidth,
                                        bool scale, bool autoRange, bool equalise)
{
    // A null pointer or an object of another class becomes null here and is refused.
    auto* histogram = dynamic_cast<Histogram*>(object);
    if (!histogram || (!m_pPixels8 && !m_pPixels16))
        return false;
    // Setup refuses a depth above the image's bits, so depth 12 fails on an 8-bit image, while
    // depth 8 on 16 bits puts 256 values in each bin. It precedes the fill because it clears the
    // bins and fixes the mapping.
    if (!histogram->Setup(depth, m_pPixels8 ? 8 : 16))
        return false;
    if (!m_bCurrent && !PrepareWorkMatrix())
        return false;
    return m_pWorkMatrix->FillHistogram(histogram, rect, smoothWidth, scale, autoRange, equalise);
}
