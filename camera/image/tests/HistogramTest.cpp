/*
 * Checks the histogram from filling to threshold selection, on small hand-made counts whose
 * results can be worked out on paper. Setup fixes the bin count and the shift from sample to bin,
 * and Add or FillHistogram fills the bins. Smoothing, the two threshold methods, the split checks
 * and the statistics then work on those bins. The last test runs the same path from image pixels,
 * where scale and offset come into play.
 */
#include "CMNTiffImage.h"
#include "Histogram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Builds a histogram holding n samples in each listed bin. Shifting the bin number left gives the
// lowest sample value that falls into that bin. Setup is checked with EXPECT because ASSERT needs
// a function that returns void.
Histogram With(uint32_t depth, uint32_t bits, const std::vector<std::pair<uint32_t, uint32_t>>& counts)
{
    Histogram h;
    EXPECT_TRUE(h.Setup(depth, bits));
    for (auto [bin, n] : counts)
        for (uint32_t i = 0; i < n; ++i)
            h.Add(static_cast<uint16_t>(bin << h.GetShift()));
    return h;
}

TEST(Histogram, SetupAddAndTotals)
{
    Histogram h;
    // 14 of 16 bits give 16384 bins and a shift of 2, so 65535 lands in bin 16383 and 3 in bin 0.
    ASSERT_TRUE(h.Setup(14, 16));
    EXPECT_EQ(h.GetBinCount(), 16384u);
    EXPECT_EQ(h.GetShift(), 2);
    EXPECT_TRUE(h.Add(uint16_t{65535}));
    EXPECT_TRUE(h.Add(uint16_t{3}));
    EXPECT_EQ(h.Bins()[16383], 1u);
    EXPECT_EQ(h.Bins()[0], 1u);
    h.m_dScale = 3;
    // A depth above the sample width is refused, yet the call still resets the state: the scale
    // returns to 1.0 and the total to 0.
    EXPECT_FALSE(h.Setup(14, 8));
    EXPECT_EQ(h.m_dScale, 1.0);
    EXPECT_EQ(h.GetTotal(), 0u);
    EXPECT_FALSE(h.Setup(0, 8));
    EXPECT_FALSE(h.Setup(17, 17));

    ASSERT_TRUE(h.Setup(8, 8));
    // 300 is past the last of the 256 bins. Add reports that with false, but the sample still
    // counts in the total.
    EXPECT_FALSE(h.Add(uint16_t{300}));
    EXPECT_EQ(h.GetTotal(), 1u);
    Histogram none;
    EXPECT_FALSE(none.Add(uint8_t{1}));
}

TEST(Histogram, ScaleEqualiseAndSmooth)
{
    Histogram h = With(4, 4, {{2, 1000}});
    EXPECT_TRUE(h.Scale());
    EXPECT_EQ(h.Bins()[2], 1310000u);

    Histogram big;
    ASSERT_TRUE(big.Setup(1, 16));
    for (uint32_t i = 0; i < 1310721; ++i)
        big.Add(uint16_t{0});
    // A refused Scale must leave the bins as they were.
    EXPECT_FALSE(big.Scale());
    EXPECT_EQ(big.Bins()[0], 1310721u);

    Histogram e = With(1, 1, {{0, 2}, {1, 2}});
    e.Equalise();
    // The running sums 2 and 4 out of a total of 4 come out as 1 and 2 over the two bins.
    EXPECT_EQ(e.Bins()[0], 1u);
    EXPECT_EQ(e.Bins()[1], 2u);
    Histogram zero;
    ASSERT_TRUE(zero.Setup(2, 2));
    zero.Equalise(); // total 0: nothing changes, no division
    EXPECT_EQ(zero.Bins()[0], 0u);

    Histogram s = With(4, 4, {{5, 9}, {6, 3}});
    // Even and zero widths are refused, and width 1 changes nothing.
    EXPECT_FALSE(s.Smooth(4));
    EXPECT_FALSE(s.Smooth(0));
    EXPECT_TRUE(s.Smooth(1));
    EXPECT_EQ(s.Bins()[5], 9u);
    // With 9 in bin 5 and 3 in bin 6, bin 4 becomes (0 + 0 + 9) / 3 = 3, bin 5 (0 + 9 + 3) / 3 = 4
    // and bin 6 (9 + 3 + 0) / 3 = 4. Bin 7 is past the smoothed range and keeps 0, where a mean
    // would give 1.
    EXPECT_TRUE(s.Smooth(3));
    // Indices 4 .. 6 (excluding min(6 + 1, 15) = 7): means of the three around.
    EXPECT_EQ(std::vector<uint32_t>(s.Bins().begin() + 3, s.Bins().begin() + 8),
              (std::vector<uint32_t>{0, 3, 4, 4, 0}));
}

TEST(Histogram, OtsuOnTwoEqualSpikes)
{
    Histogram h = With(8, 8, {{10, 100}, {50, 100}});
    uint32_t t = 0, w = 9;
    HistogramPeak lo, hi;
    h.OtsuThreshold(t, lo, hi, w);
    // Any cut from 10 to 49 separates the spikes equally well, and the last one is expected. The
    // peak positions are reported one above their bins, 11 for 10 and 51 for 50, while the counts
    // are those of the spikes.
    EXPECT_EQ(t, 49u);
    EXPECT_EQ(lo.pairs[0].bin, 11u);
    EXPECT_EQ(hi.pairs[2].bin, 51u);
    EXPECT_EQ(lo.pairs[1].count, 100u);
    EXPECT_EQ(hi.pairs[0].count, 100u);
    EXPECT_EQ(w, 0u);
}

TEST(Histogram, ConversionToIntensities)
{
    Histogram h;
    ASSERT_TRUE(h.Setup(14, 16));
    // Bin 10 covers the samples 40 to 43 at a shift of 2, and 42 is its middle. Without a shift
    // the bin number is the intensity.
    EXPECT_EQ(h.ToIntensity(10), 42u);
    ASSERT_TRUE(h.Setup(8, 8));
    EXPECT_EQ(h.ToIntensity(10), 10u);
    h.m_bScaled = true;
    h.m_dScale = 0.5;
    h.m_nOffset = -20;
    // The offset comes off before the scale is undone: (10 + 20) / 0.5 = 60. The other order would
    // give 40.
    EXPECT_EQ(h.ToIntensity(10), 60u);
}

TEST(Histogram, SplitTests)
{
    // Peaks at 2 and 8 of 100, a valley of 1 at 5.
    Histogram h = With(4, 4, {{2, 100}, {5, 1}, {8, 100}});
    struct Case {
        uint64_t lower, upper;
        // The two counts may differ by a factor of up to 20 in either direction: 20 to 1 passes,
        // 21 to 1 fails, and so does a zero count.
        bool plain, strict;
    } cases[] = {{25, 1, false, false}, {20, 1, true, true}, {1, 20, true, true}, {1, 21, false, false}, {5, 0, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(h.CheckSplit(2, 5, 8, c.lower, c.upper), c.plain) << c.lower << "/" << c.upper;
        EXPECT_EQ(h.CheckSplitStrict(2, 5, 8, c.lower, c.upper), c.strict) << c.lower << "/" << c.upper;
    }
    // No valley: always plausible.
    EXPECT_TRUE(h.CheckSplit(2, 8, 8, 25, 1));
    // A shallow valley passes the strict test whatever the counts.
    Histogram shallow = With(4, 4, {{2, 100}, {5, 90}, {8, 100}});
    EXPECT_FALSE(shallow.CheckSplit(2, 5, 8, 25, 1));
    EXPECT_TRUE(shallow.CheckSplitStrict(2, 5, 8, 25, 1));
    Histogram none;
    EXPECT_FALSE(none.CheckSplit(0, 0, 0, 1, 1));
}

TEST(Histogram, VarianceBitForBitLikeTheQuadraticOtsu)
{
    Histogram h;
    ASSERT_TRUE(h.Setup(10, 10));
    // The samples form two humps, 100 to 160 and 700 to 910, so the threshold must fall in the
    // empty stretch between them.
    for (uint32_t i = 0; i < 20000; ++i)
        h.Add(static_cast<uint16_t>((i * 7919u) % 997u < 500 ? 100 + (i % 61) : 700 + (i * 13) % 211));
    uint32_t t, w;
    HistogramPeak lo, hi;
    h.OtsuThreshold(t, lo, hi, w);

    // The method as written: sums from f to i afresh for every i.
    const auto bins = h.Bins();
    const uint32_t n = uint32_t(bins.size());
    std::vector<double> hp(n + 1, 0.0);
    for (uint32_t k = 0; k < n; ++k)
        hp[k + 1] = bins[k];
    // Here hp[k + 1] holds bin k and hp[0] stays 0, so f can use 0 to mean that no filled bin has
    // been found yet. The variance indices are shifted by one in the same way.
    uint32_t f = 0, l = 0;
    for (uint32_t k = 0; k <= n; ++k)
        if (hp[k] != 0) {
            if (f == 0)
                f = k;
            l = k;
        }
    double T = 0;
    for (uint32_t k = f; k <= l; ++k)
        T += hp[k];
    std::vector<double> p(n + 1, 0.0);
    for (uint32_t k = 0; k < n; ++k)
        p[k] = hp[k] / T;
    double muT = 0;
    for (uint32_t k = f; k <= l; ++k)
        muT += k * p[k];
    int mismatches = 0;
    for (uint32_t i = f; i <= l; ++i) {
        double omega = 0, mu = 0;
        for (uint32_t k = f; k <= i; ++k) {
            omega += p[k];
            mu += k * p[k];
        }
        const double d = omega * (1 - omega);
        const double s = d > 0 ? (muT * omega - mu) * (muT * omega - mu) / d : 0.0;
        // Comparing the bytes makes even a difference in the last rounding count, so a faster
        // Variance has to add its terms in the same order as these loops.
        mismatches += std::memcmp(&s, &h.Variance()[i], sizeof s) != 0;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(t, 160u);
    EXPECT_LT(t, 700u);
}

TEST(Histogram, EmptyHistogramsGiveNoThreshold)
{
    for (int method : {1, 2}) {
        Histogram h;
        ASSERT_TRUE(h.Setup(8, 8));
        h.m_nMethod = method;
        // The value 7 is a marker: a failed search must not write the threshold.
        uint32_t t = 7, w = 7;
        HistogramPeak lo, hi;
        EXPECT_FALSE(h.Threshold(t, lo, hi, w));
        EXPECT_FALSE(h.FindThreshold(t, lo, hi));
        EXPECT_EQ(t, 7u);
    }
}

TEST(Histogram, IterativeMethodSplitsTwoHumps)
{
    Histogram h = With(8, 8, {{40, 50}, {41, 80}, {42, 50}, {200, 50}, {201, 80}, {202, 50}});
    h.m_nMethod = 1;
    uint32_t t = 0, w = 0;
    HistogramPeak lo, hi;
    EXPECT_TRUE(h.Threshold(t, lo, hi, w));
    EXPECT_EQ(w, 9u);
    // Smoothing and integer means leave the peaks within a bin of the humps.
    EXPECT_NEAR(lo.pairs[0].bin, 41, 1);
    EXPECT_NEAR(hi.pairs[0].bin, 201, 1);
    // 121 is the midpoint of the hump centres 41 and 201.
    EXPECT_NEAR(t, 121, 1);
    EXPECT_EQ(lo.pairs[0].count, h.Bins()[lo.pairs[0].bin]);
}

TEST(Histogram, CalibrationStats)
{
    Histogram h = With(10, 10, {{100, 5}, {200, 9}, {260, 2}, {300, 9}, {900, 1}});
    uint32_t largest, smallest, occupied, binL, binS;
    uint64_t total, below, from;
    // The cut at 250 splits the total of 25 into 5 + 9 = 14 below and 2 + 9 = 11 from there up.
    // Bins 200 and 300 tie at 9 and the lower one is reported. Bin 900, being the last filled one,
    // is not a candidate for the smallest count, so that is 2 and not 1.
    ASSERT_TRUE(h.GetCalibrationStats(&largest, &smallest, &occupied, &total, &binL, &binS, 250, &below, &from));
    EXPECT_EQ(largest, 9u);
    EXPECT_EQ(binL, 200u);
    EXPECT_EQ(smallest, 2u);
    EXPECT_EQ(binS, 260u);
    EXPECT_EQ(occupied, 4u); // the last non-empty bin is left out
    EXPECT_EQ(below, 14u);
    EXPECT_EQ(from, 11u);
    EXPECT_EQ(total, 25u);
}

TEST(Histogram, FillFromMatricesAndImages)
{
    CMNImageMatrix m;
    ASSERT_TRUE(m.CopyFrom16(std::vector<uint16_t>(12, 100), 3, 4));
    Histogram h;
    ASSERT_TRUE(h.Setup(8, 16));
    ASSERT_TRUE(m.FillHistogram(&h, nullptr, 0, false, true, false));
    EXPECT_EQ(h.m_dScale, 1.0); // all equal: no range to stretch
    EXPECT_EQ(h.m_nOffset, -100);
    EXPECT_EQ(h.Bins()[0], 12u);
    // The 4 is past both the last row, 2, and the last column, 3, of this matrix.
    CMNRect outside{0, 0, 4, 2};
    EXPECT_FALSE(m.FillHistogram(&h, &outside, 0, false, false, false));
    EXPECT_FALSE(m.FillHistogram(nullptr, nullptr, 0, false, false, false));

    // A dark plate with bright spots: the threshold falls between them.
    std::vector<uint16_t> pixels(64 * 48, 2000);
    for (int r = 10; r < 20; ++r)
        for (int c = 10; c < 30; ++c)
            pixels[size_t(r * 64 + c)] = 30000;
    CKTC_Image image;
    ASSERT_TRUE(image.SetPixels16(pixels, 48, 64, false));
    // The two nines show that the call really writes its outputs: reduction must come back as 0.
    uint32_t t = 0, lower = 0, upper = 0, reduction = 9, window = 9;
    EXPECT_TRUE(image.AutoThresholdPeaks(t, lower, upper, nullptr, reduction, window));
    EXPECT_GT(t, 2000u);
    EXPECT_LT(t, 30000u);
    EXPECT_EQ(lower, 2001u);
    EXPECT_EQ(upper, 30001u);
    EXPECT_EQ(reduction, 0u);

    Histogram own;
    EXPECT_TRUE(image.ThresholdWithHistogram(&own, 14, nullptr, 0, false, false, false));
    // The bright block has 10 x 20 = 200 pixels; the others share bin 2000 >> 2 = 500.
    EXPECT_EQ(own.Bins()[2000 >> 2], 64u * 48 - 200);
    CMNImageMatrix notAHistogram;
    // The parameter accepts other classes at compile time, so a matrix has to be refused at run
    // time.
    EXPECT_FALSE(image.ThresholdWithHistogram(&notAHistogram, 14, nullptr, 0, false, false, false));
}

} // namespace
