/*
 * Sorts pixel intensities into bins, reshapes the counts on request and splits them into a dark
 * and a bright group. Setup comes first, because it fixes the bin count and shift and resets the
 * scale and offset, so an auto-range has to be set after it. Add and AddScaled then fill the bins,
 * and Scale, Equalise and Smooth rewrite those bins in place. The threshold methods answer in bin
 * indices, which ConvertResults turns back into intensities by undoing the mapping used for
 * filling.
 */
#include "Histogram.h"

#include <algorithm>
#include <cmath>

// With depth 8 and 12 data bits the shift is 4 and there are 256 bins, so value 4095 lands in bin
// 255. A refused call has already reset the scale, offset and total, but depth, shift and bins
// stay as they were.
bool Histogram::Setup(uint32_t depth, uint32_t dataBits)
{
    m_dScale = 1.0;
    m_nOffset = 0;
    m_bScaled = false;
    m_nTotal = 0;
    if (depth == 0 || depth > 16 || dataBits < depth || dataBits > 16)
        return false;
    m_nDepth = static_cast<uint8_t>(depth);
    m_nShift = static_cast<uint8_t>(dataBits - depth);
    m_nBinCount = 1u << depth;
    // The vector only grows, so it can be longer than the current histogram. m_nBinCount is the
    // valid length, and loops must stop there.
    if (m_Bins.size() < m_nBinCount)
        m_Bins.resize(m_nBinCount);
    std::fill_n(m_Bins.begin(), m_nBinCount, 0u);
    return true;
}

bool Histogram::Add(uint16_t value)
{
    // Counted before the range check, so m_nTotal includes values that found no bin.
    ++m_nTotal;
    const uint32_t index = uint32_t{value} >> m_nShift;
    if (m_nBinCount == 0 || index >= m_nBinCount)
        return false;
    ++m_Bins[index];
    return true;
}

bool Histogram::AddScaled(double value)
{
    ++m_nTotal;
    const double scaled = std::trunc(value * m_dScale);
    // Converting a non-finite or huge double to an integer is undefined, so such values count as 0
    // and land in the bin given by the offset. With scale 0.5 and offset 10, value 101 gives 50.5,
    // truncated to 50, and so bin 60.
    const int64_t raw = std::isfinite(scaled) && std::abs(scaled) < 1e15 ? int64_t(scaled) : 0;
    const uint16_t index = static_cast<uint16_t>(raw + m_nOffset);
    if (m_nBinCount == 0 || index >= m_nBinCount)
        return false;
    ++m_Bins[index];
    return true;
}

bool Histogram::Scale()
{
    constexpr uint32_t kTarget = 1310720;
    if (m_nTotal > kTarget || m_nTotal == 0)
        return false;
    // Whole-number division keeps the proportions between bins exact: a total of 500000 gives
    // factor 2. m_nTotal keeps the unscaled count, so a second call would multiply again.
    const uint32_t factor = kTarget / m_nTotal;
    if (factor != 1)
        for (uint32_t i = 0; i < m_nBinCount; ++i)
            m_Bins[i] *= factor;
    return true;
}

void Histogram::Equalise()
{
    if (m_nTotal == 0)
        return;
    uint64_t running = 0;
    for (uint32_t i = 0; i < m_nBinCount; ++i) {
        running += m_Bins[i];
        // Weights each bin by the share of counts up to and including it. Bins 2, 2, 4 with total
        // 8 become 0, 1, 4. The product is formed in 64 bits because two large counts can exceed
        // 32.
        m_Bins[i] = static_cast<uint32_t>(uint64_t{m_Bins[i]} * running / m_nTotal);
    }
}

bool Histogram::GetRange(uint32_t& first, uint32_t& last) const
{
    if (m_nBinCount == 0)
        return false;
    // An empty histogram succeeds with 0 and 0, the same answer as one with only bin 0 filled. Use
    // IsEmpty to tell them apart.
    first = last = 0;
    bool any = false;
    for (uint32_t i = 0; i < m_nBinCount; ++i)
        if (m_Bins[i]) {
            if (!any)
                first = i;
            last = i;
            any = true;
        }
    return true;
}

bool Histogram::Smooth(uint32_t width)
{
    if (width == 1)
        return true;
    // An even width has no centre bin, so it is refused.
    if (width == 0 || width % 2 == 0)
        return false;
    uint32_t first, last;
    if (!GetRange(first, last))
        return false;
    const int64_t h = width / 2;
    const int64_t from = std::max<int64_t>(0, int64_t{first} - h);
    // Stops one short of the last bin, as the instrument always has.
    const int64_t to = std::min<int64_t>(int64_t{last} + h, int64_t{m_nBinCount} - 1);
    if (from >= to)
        return true;
    // The means go to a separate buffer first, since writing them straight back would feed
    // smoothed bins into the next window. At the edges the sum is divided by the bins really
    // present, not by the full width.
    std::vector<uint32_t> smoothed(size_t(to - from));
    for (int64_t j = from; j < to; ++j) {
        uint64_t sum = 0, n = 0;
        for (int64_t k = std::max<int64_t>(0, j - h); k <= std::min<int64_t>(j + h, m_nBinCount - 1); ++k) {
            sum += m_Bins[size_t(k)];
            ++n;
        }
        smoothed[size_t(j - from)] = static_cast<uint32_t>(sum / n);
    }
    std::copy(smoothed.begin(), smoothed.end(), m_Bins.begin() + from);
    return true;
}

// Any output pointer may be null. On equal counts the lowest bin is reported, and splitBin itself
// belongs to the upper sum. The total is that of the bins visited here, not m_nTotal.
bool Histogram::GetCalibrationStats(uint32_t* largest, uint32_t* smallest, uint32_t* occupied, uint64_t* total,
                                    uint32_t* binOfLargest, uint32_t* binOfSmallest, uint32_t splitBin,
                                    uint64_t* sumBelowSplit, uint64_t* sumFromSplit) const
{
    uint32_t first = 0, last = 0;
    GetRange(first, last);
    uint32_t big = 0, small = 65535, bigAt = 0, smallAt = 0, filled = 0;
    uint64_t below = 0, from = 0;
    for (uint32_t i = first; i < last; ++i) {
        const uint32_t v = m_Bins[i];
        if (v == 0)
            continue;
        ++filled;
        if (v > big) {
            big = v;
            bigAt = i;
        }
        if (v < small) {
            small = v;
            smallAt = i;
        }
        (i < splitBin ? below : from) += v;
    }
    if (largest)
        *largest = big;
    if (smallest)
        *smallest = small;
    if (occupied)
        *occupied = filled;
    if (total)
        *total = below + from;
    if (binOfLargest)
        *binOfLargest = bigAt;
    if (binOfSmallest)
        *binOfSmallest = smallAt;
    if (sumBelowSplit)
        *sumBelowSplit = below;
    if (sumFromSplit)
        *sumFromSplit = from;
    return true;
}

namespace {

bool InBand(uint64_t lower, uint64_t upper)
{
    // A zero upper count is no plausible split.
    if (upper == 0)
        return false;
    // Accepts groups whose sizes differ by at most a factor of 20 either way: 100 against 5
    // passes, 100 against 4 does not. An empty lower group gives 0 and fails.
    const double ratio = double(lower) / double(upper);
    return ratio >= 0.05 && ratio <= 20.0;
}

} // namespace

bool Histogram::CheckSplit(uint32_t a, uint32_t t, uint32_t b, uint64_t lowerCount, uint64_t upperCount) const
{
    if (m_nBinCount == 0)
        return false;
    // The group sizes are judged only if the count at t is below both peaks; otherwise the split
    // is accepted without that test.
    if (BinAt(t) < BinAt(a) && BinAt(t) < BinAt(b))
        return InBand(lowerCount, upperCount);
    return true;
}

bool Histogram::CheckSplitStrict(uint32_t a, uint32_t t, uint32_t b, uint64_t lowerCount, uint64_t upperCount) const
{
    if (m_nBinCount == 0)
        return false;
    // The factor 1.3 applies to the lower peak only: with 80 at t and 100 at a, 104 is not below
    // 100, so the group sizes are not tested.
    if (1.3 * BinAt(t) < BinAt(a) && BinAt(t) < BinAt(b))
        return InBand(lowerCount, upperCount);
    return true;
}

bool Histogram::OtsuThreshold(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper, uint32_t& window)
{
    const uint32_t n = m_nBinCount;
    if (n == 0)
        return false;
    // The padded histogram: h'[0] = 0, h'[k + 1] = bin k.
    auto padded = [&](uint32_t k) -> uint64_t { return k == 0 ? 0 : m_Bins[k - 1]; };
    uint32_t f = 0, l = 0;
    bool any = false;
    for (uint32_t k = 0; k <= n; ++k)
        if (padded(k)) {
            if (!any)
                f = k;
            l = k;
            any = true;
        }
    if (!any)
        return false;
    // Summed from the bins rather than taken from m_nTotal, which includes values without a bin
    // and ignores the factor from Scale.
    uint64_t T = 0;
    for (uint32_t k = f; k <= l; ++k)
        T += padded(k);
    auto p = [&](uint32_t k) { return k == n ? 0.0 : double(padded(k)) / double(T); };
    double muT = 0.0;
    for (uint32_t k = f; k <= l; ++k)
        muT += k * p(k);
    if (m_Variance.size() < size_t{n} + 1)
        m_Variance.resize(size_t{n} + 1);
    std::fill(m_Variance.begin(), m_Variance.end(), 0.0);
    // Running sums over f..i: the same terms in the same order as summing
    // afresh for every i.
    double omega = 0.0, mu = 0.0, best = -1.0;
    int64_t m = -1;
    for (uint32_t i = f; i <= l; ++i) {
        omega += p(i);
        mu += i * p(i);
        const double d = omega * (1.0 - omega);
        const double s = d > 0 ? (muT * omega - mu) * (muT * omega - mu) / d : 0.0;
        m_Variance[i] = s;
        // Taking equal scores too keeps the last of a flat maximum. Two equal spikes at padded
        // indices 2 and 5 score 2.25 for i = 2, 3 and 4, so m ends at 4 and t at 3.
        if (s >= best) {
            best = s;
            m = i;
        }
    }
    const uint32_t t = m > 0 ? uint32_t(m - 1) : 0;
    auto peak = [&](uint32_t from, uint32_t to, uint32_t& at, uint64_t& count) {
        at = 0;
        count = 0;
        uint64_t top = 0;
        bool first = true;
        for (uint32_t k = from; k <= to && k <= n; ++k) {
            count += padded(k);
            // The first index is taken even with a zero count, so the peak lies inside its range.
            // Later ties keep the lower index.
            if (first || padded(k) > top) {
                top = padded(k);
                at = k;
                first = false;
            }
        }
    };
    uint32_t a, b;
    uint64_t lowerCount, upperCount;
    if (t >= f)
        peak(f, t, a, lowerCount);
    else
        a = 0, lowerCount = 0;
    peak(t + 1, l, b, upperCount);
    lower.Set(a, static_cast<uint32_t>(padded(a)));
    upper.Set(b, static_cast<uint32_t>(padded(b)));
    threshold = t;
    window = 0;
    return m_bStrict ? CheckSplitStrict(a, t, b, lowerCount, upperCount)
                     : CheckSplit(a, t, b, lowerCount, upperCount);
}

uint64_t Histogram::MeanIndex(uint32_t from, uint32_t to) const
{
    uint64_t weighted = 0, sum = 0;
    for (uint64_t k = from; k <= to && k < m_nBinCount; ++k) {
        weighted += k * m_Bins[k];
        sum += m_Bins[k];
    }
    // Rounds down, and answers 0 for a range without counts.
    return sum ? weighted / sum : 0;
}

bool Histogram::IterativeThreshold(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper,
                                   uint32_t& window)
{
    if (m_nBinCount == 0 || m_nTotal == 0)
        return false;
    const uint32_t w = m_nDepth % 2 ? m_nDepth : m_nDepth + 1u;
    // Smooths the stored bins themselves, so calling this twice smooths twice. The width is the
    // depth made odd: depth 8 gives 9, depth 7 gives 7.
    Smooth(w);
    uint32_t f, l;
    GetRange(f, l);
    if (l <= f + 1)
        return false;
    const uint64_t c = MeanIndex(f, l);
    if (c == 0)
        return false;
    uint64_t a = MeanIndex(f, uint32_t(c)), b = MeanIndex(uint32_t(c) + 1, l);
    // The mean of the two group means becomes the next split until it stops moving. With smoothed
    // counts of 30 at bin 2 and 10 at bin 10, c is 4, the group means are 2 and 10, and t settles
    // at 6. The 99 rounds bound the loop if it does not settle.
    uint64_t t = (a + b) / 2;
    if (t != c)
        for (int i = 0; i < 99; ++i) {
            a = MeanIndex(f, uint32_t(t));
            b = MeanIndex(uint32_t(t) + 1, l);
            const uint64_t next = (a + b) / 2;
            if (next == t)
                break;
            t = next;
        }
    uint64_t lowerCount = 0, upperCount = 0;
    for (uint64_t k = f; k <= l; ++k)
        (k <= t ? lowerCount : upperCount) += m_Bins[k];
    lower.Set(uint32_t(a), BinAt(a));
    upper.Set(uint32_t(b), BinAt(b));
    threshold = uint32_t(t);
    window = w;
    return CheckSplit(uint32_t(a), uint32_t(t), uint32_t(b), lowerCount, upperCount);
}

bool Histogram::Threshold(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper, uint32_t& window)
{
    return m_nMethod == 1 ? IterativeThreshold(threshold, lower, upper, window)
                          : OtsuThreshold(threshold, lower, upper, window);
}

uint32_t Histogram::ToIntensity(uint32_t v) const
{
    // Reverses AddScaled up to its truncation: with scale 0.5 and offset 10, bin 60 returns 100.
    if (m_bScaled)
        return static_cast<uint16_t>(static_cast<int64_t>(std::trunc((double(v) - m_nOffset) / m_dScale)));
    // With shift 4, bin 10 covers 160 to 175 and returns 168.
    if (m_nShift > 0)
        return (v << m_nShift) + (1u << (m_nShift - 1));
    return v;
}

void Histogram::ConvertResults(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper) const
{
    threshold = ToIntensity(threshold);
    for (auto* peak : {&lower, &upper})
        for (auto& pair : peak->pairs)
            pair.bin = ToIntensity(pair.bin);
}

bool Histogram::IsEmpty() const
{
    return std::all_of(m_Bins.begin(), m_Bins.begin() + m_nBinCount, [](uint32_t v) { return v == 0; });
}

bool Histogram::FindThreshold(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper)
{
    if (IsEmpty())
        return false;
    // The strict flag is set for this one call and cleared again, so a later Threshold uses the
    // ordinary split test. Results are converted even if the split is judged implausible; an empty
    // histogram leaves the outputs untouched.
    m_bStrict = true;
    uint32_t window = 0;
    const bool ok = OtsuThreshold(threshold, lower, upper, window);
    m_bStrict = false;
    ConvertResults(threshold, lower, upper);
    return ok;
}
