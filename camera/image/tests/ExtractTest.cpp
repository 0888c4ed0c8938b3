/*
 * Checks how a plate mask reads well values from an image. Plate builds 96 small wells with known
 * pixels, each test alters some of them, loads the image and compares the results with values
 * worked out by hand or by a plain loop. The fixture catches alignment warnings through a hook, so
 * tests can count them and read their text. Two further tests cover well labels and the largest
 * pixel count.
 */
#include "AOIList.h"
#include "CMNTiffImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace extract_test {

constexpr int kCols = 320, kRows = 200;

// A block AOI of h x w pixels whose own mask covers the whole block.
std::unique_ptr<CMNImageAOI> Block(int top, int left, int h, int w)
{
    auto aoi = std::make_unique<CMNImageAOI>(256);
    for (int r = top; r < top + h; ++r)
        for (int c = left; c < left + w; ++c)
            if (r == top || r == top + h - 1 || c == left || c == left + w - 1)
                aoi->AddPixel(r, c);
    aoi->UpdateBounds();
    CMNImageMatrix ones;
    // ASSERT_TRUE needs a function returning void, so a helper that returns the AOI has to use
    // EXPECT_TRUE.
    EXPECT_TRUE(ones.CopyFrom16(std::vector<uint16_t>(size_t(kRows) * kCols, 1), kRows, kCols));
    EXPECT_TRUE(aoi->CaptureMask(ones));
    return aoi;
}

// 96 wells of 2 x 5 pixels on a 20-pixel pitch.
struct Plate {
    PlateMask mask;
    CKTC_Image image;
    std::vector<uint16_t> pixels = std::vector<uint16_t>(size_t(kRows) * kCols, 7);

    Plate()
    {
        for (int w = 0; w < 96; ++w)
            mask.AddTail(Block(10 + (w / 12) * 20, 10 + (w % 12) * 20, 2, 5));
        // Every well pixel gets its own value, from 100 to 1059, and the background is 7, so a
        // read from the wrong place changes the result.
        for (int w = 0; w < 96; ++w)
            Fill(w, [w](int k) { return uint16_t(100 + w * 10 + k); });
    }
    // The index k runs along the rows of the well: 0 to 4 on top, 5 to 9 below. The tests change
    // pixels before calling Load.
    template <typename F>
    void Fill(int well, F value)
    {
        const int top = 10 + (well / 12) * 20, left = 10 + (well % 12) * 20;
        for (int k = 0; k < 10; ++k)
            pixels[size_t((top + k / 5) * kCols + left + k % 5)] = value(k);
    }
    void Load() { ASSERT_TRUE(image.SetPixels16(pixels, kRows, kCols, false)); }
};

struct Warning {
    intptr_t window;
    std::string text, caption;
};

class ExtractTest : public ::testing::Test {
protected:
    ExtractTest()
    {
        m_previous = SetAlignmentWarningHook([this](intptr_t w, const std::string& t, const std::string& c) {
            warnings.push_back({w, t, c});
        });
    }
    // The hook captures this, so it must be taken out before the fixture is gone.
    ~ExtractTest() override { SetAlignmentWarningHook(m_previous); }
    std::vector<Warning> warnings;
    AlignmentWarningHook m_previous;
};

TEST_F(ExtractTest, TableOfTheWrongSizeComputesNothing)
{
    Plate p;
    p.Load();
    std::vector<double> table(95, -1);
    EXPECT_FALSE(p.mask.ForEachWell(0, &p.image, table, false, 0));
    EXPECT_FALSE(p.mask.ExtractWellValues(1, 0, &p.image, table, 95, false));
    EXPECT_FALSE(p.mask.ComputeMedianMode(&p.image, 95, {}, 0));
    // This second table has the right size, so the refusal must come from the short one.
    std::vector<double> above(96);
    EXPECT_FALSE(p.mask.ExtractWellIntensities(1, 0, &p.image, table, above, 96));
    EXPECT_EQ(p.mask.GetAt(0)->m_Stats.m_dSum, 0.0);
    EXPECT_EQ(p.mask.m_nLastRow, 0);
    EXPECT_EQ(table[0], -1);
}

TEST_F(ExtractTest, EveryModeAgreesWithAPlainLoopOverTheMaskedPixels)
{
    Plate p;
    p.Fill(5, [](int k) { return uint16_t(k < 3 ? 5000 : 20); }); // 3 above 4000, 2 at or below 25... used = nonzero
    p.Load();
    for (int mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        std::vector<double> values(96);
        ASSERT_TRUE(p.mask.ExtractWellValues(2.0, mode, &p.image, values, 96, false));
        for (int w = 0; w < 96; ++w) {
            const int top = 10 + (w / 12) * 20, left = 10 + (w % 12) * 20;
            double sum = 0, max = 0, used = 0, above = 0;
            for (int k = 0; k < 10; ++k) {
                const double v = p.pixels[size_t((top + k / 5) * kCols + left + k % 5)];
                sum += v;
                max = std::max(max, v);
                used += v != 0;
                above += v > 4000;
            }
            // The index is the mode, and the factor 2.0 enters mode 1 alone. Well 5 holds three
            // 5000s and seven 20s: sum 15140, scaled mean 3028, maximum 5000, ten non-zero pixels
            // and three above 4000.
            const double expected[] = {sum, 2.0 * sum / used, max, used, above};
            ASSERT_DOUBLE_EQ(values[size_t(w)], expected[mode]) << w;
        }
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(ExtractTest, SaturationNeedsSevenPixelsAndWarnsOnceForLowMeans)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint16_t>> saturated; // well, pixel value of its first n pixels
        int n;
        int expectedSaturated;
        // Six pixels at 50000 do not make a well saturated, ten do. A mean of exactly 45000 still
        // warns. Well 13 is row 1, column 1 counted from zero, hence B2.
        std::vector<std::string> texts;
    } cases[] = {
        {"six above", {{3, 50000}}, 6, 0, {}},
        {"seven above, high mean", {{3, 50000}}, 10, 1, {}},
        {"mean exactly 45000", {{13, 45000}}, 10, 1,
         {"Saturated Well  B2 had an Average Intensity < 45000! (45000.0)\nCheck Collimator/Transport Alignment."}},
        {"two low means: one box naming the first", {{20, 45000}, {40, 44000}}, 10, 2,
         {"Saturated Well  B9 had an Average Intensity < 45000! (45000.0)\nCheck Collimator/Transport Alignment."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        Plate p;
        for (auto [well, v] : c.saturated)
            p.Fill(well, [&, v = v](int k) { return k < c.n ? v : uint16_t(100); });
        p.Load();
        std::vector<double> table(96);
        int32_t saturated = -1;
        double largest = 0;
        uint32_t first = 0, last = 0;
        ASSERT_TRUE(p.mask.ForEachWell(1, &p.image, table, true, 77, {&first, &last, &saturated, &largest}));
        EXPECT_EQ(saturated, c.expectedSaturated);
        ASSERT_EQ(warnings.size(), c.texts.size());
        for (size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(warnings[i].text, c.texts[i]);
            EXPECT_EQ(warnings[i].caption, "Collimator or Mask Alignment Problem");
            EXPECT_EQ(warnings[i].window, 77);
        }
        // The first well row starts at image row 10; the eighth starts at 150 and is two pixels
        // high, so the last row is 151.
        EXPECT_EQ(first, 10u);
        EXPECT_EQ(last, 10u + 7 * 20 + 1);
        if (c.expectedSaturated > 0) {
            // The table holds 65535 for a saturated well although its pixels reach only 50000 at
            // most.
            EXPECT_EQ(table[size_t(c.saturated[0].first)], 65535.0);
        }
    }

    // Mean 45000.1 is above the line: counted, no box.
    warnings.clear();
    Plate p;
    // One 45001 and nine 45000s average 45000.1, the smallest step above the limit that ten
    // whole-number pixels can make.
    p.Fill(0, [](int k) { return uint16_t(k == 0 ? 45001 : 45000); });
    p.Load();
    std::vector<double> table(96);
    int32_t saturated = 0;
    ASSERT_TRUE(p.mask.ComputeSaturationStats(&p.image, table, false, 0, {nullptr, nullptr, &saturated, nullptr}));
    EXPECT_EQ(saturated, 1);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(table[0], 45001.0); // mode 2: the largest pixel
}

TEST_F(ExtractTest, IntensitiesMedianHistogramAndOutsideWells)
{
    Plate p;
    p.Load();
    std::vector<double> values(96, -5), above(96, -5);
    ASSERT_TRUE(p.mask.ExtractWellIntensities(1.0, 4, &p.image, values, above, 96));
    EXPECT_EQ(values[0], -5); // mode 4 leaves the values
    // The brightest pixel on this plate is 1059, so none lies above 4000.
    EXPECT_EQ(above[0], 0);

    std::vector<uint32_t> histogram(65536);
    ASSERT_TRUE(p.mask.ComputeMedianMode(&p.image, 96, histogram, 0));
    EXPECT_EQ(histogram[100], 1u);
    // This is 1059, the last pixel of well 95; as well pixels are unique, its bin holds exactly
    // one.
    EXPECT_EQ(histogram[100 + 950 + 9], 1u);
    EXPECT_EQ(histogram[7], 0u); // background is not under any mask

    // A well moved off the image reads 0, not what it held before.
    PlateMask off;
    off.AddTail(Block(10, 10, 2, 5));
    std::vector<double> one(1);
    ASSERT_TRUE(off.ExtractWellValues(1, 0, &p.image, one, 1, false));
    EXPECT_GT(one[0], 0);
    // Column 370 lies beyond the 320 columns, so the whole well is off the image.
    off.GetAt(0)->m_dCentreColumn = kCols + 50;
    ASSERT_TRUE(off.ExtractWellValues(1, 0, &p.image, one, 1, false));
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(off.GetAt(0)->m_Stats.m_nMinimum, 65535);
}

TEST(WellLabels, Table)
{
    // A row holds 12, 24 or 48 wells for 96, 384 and 1536. Well 624 of 1536 is 13 * 48, so row N,
    // column 1. A blank precedes single-letter rows only, and a count of 7, which is no plate size
    // here, gives A1 for well 5.
    struct Case {
        size_t well, count;
        const char* label;
    } cases[] = {{0, 96, " A1"}, {95, 96, " H12"}, {13, 96, " B2"}, {624, 1536, " N1"}, {1535, 1536, "AF48"},
                 {23, 384, " A24"}, {5, 7, " A1"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatWellLabel(c.well, c.count), c.label) << c.well;
}

TEST(PlateMask, MaxPixelCount)
{
    PlateMask empty;
    empty.AddTail(std::make_unique<CMNImageAOI>());
    // An AOI without pixels still yields 1, not 0.
    EXPECT_EQ(empty.GetMaxPixelCount(), 1.0);
    PlateMask m;
    m.AddTail(Block(0, 0, 2, 5));
    m.AddTail(Block(10, 10, 3, 4));
    // The 3 x 4 block has only 10 outline pixels, so 12 shows that the filled mask is counted.
    EXPECT_EQ(m.GetMaxPixelCount(), 12.0);
}

} // namespace extract_test
