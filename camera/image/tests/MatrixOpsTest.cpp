/*
 * Checks the pixel arithmetic of the image and matrix classes against small frames whose results
 * can be worked out by hand: region statistics, filling of dark pixels, spike removal, resizing
 * and copying. Most tests load a vector through Matrix16, run one operation and compare either its
 * result or the elements read back through Contents. The region statistics run one table through
 * both the image and the matrix, and CheckStats corrects the expected sums for the image's cap.
 * Rectangles are left, top, right, bottom with both ends included, while matrix sizes are given as
 * rows, then columns.
 */
#include "CMNTiffImage.h"
#include "SpikeFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Uses EXPECT rather than ASSERT because a function that returns a value cannot use the fatal
// form. A failed copy is therefore reported, but the matrix is still returned and the test goes on
// with it.
std::unique_ptr<CMNImageMatrix> Matrix16(uint32_t rows, uint32_t cols, const std::vector<uint16_t>& v)
{
    auto m = std::make_unique<CMNImageMatrix>();
    EXPECT_TRUE(m->CopyFrom16(v, rows, cols));
    return m;
}

std::vector<uint16_t> Contents(const CMNImageMatrix& m)
{
    // The row count is widened first, so the product is formed in size_t.
    std::vector<uint16_t> out(size_t{m.GetRows()} * m.GetColumns());
    EXPECT_TRUE(m.CopyTo16(out, m.GetRows(), m.GetColumns()));
    return out;
}

// 4 x 4, 16-bit: a zero frame around a bright interior with one value
// above the cap.
const std::vector<uint16_t> kFrame = {
    0, 0,   0,     0, //
    0, 100, 300,   0, //
    0, 200, 60000, 0, //
    0, 0,   0,     5,
};

// One rectangle with the results expected without a cap. When ok is false, the fields after it are
// not compared.
struct StatsCase {
    const char* name;
    CMNRect rect;
    bool nonzeroOnly;
    bool ok;
    bool inside;
    double sum;
    uint32_t used, minimum, maximum, below, above, zeros;
};

// The image caps 16-bit values at 50000 for the sums; the matrix does not.
void CheckStats(const StatsCase& c, bool ok, const RegionStatsResult& r, bool capped)
{
    EXPECT_EQ(ok, c.ok);
    // After a refused call, or one that disagrees with the table, the statistics are not worth
    // comparing.
    if (!c.ok || !ok)
        return;
    EXPECT_EQ(r.inside, c.inside);
    // The cap takes 60000 out of the sum and the used count only. For the interior case, 60600
    // from 4 pixels becomes 600 from 3, while maximum stays 60000 and aboveCount stays 2.
    const bool big = capped && c.maximum == 60000;
    EXPECT_DOUBLE_EQ(r.sum, big ? c.sum - 60000 : c.sum);
    EXPECT_EQ(r.usedCount, big ? c.used - 1 : c.used);
    EXPECT_EQ(r.minimum, c.minimum);
    EXPECT_EQ(r.maximum, c.maximum);
    EXPECT_EQ(r.belowCount, c.below);
    EXPECT_EQ(r.aboveCount, c.above);
    EXPECT_EQ(r.zeroCount, c.zeros);
}

// For the whole frame the five nonzero values add up to 60605. Below 50 lie the 11 zeros and the
// 5, making 12; above 250 lie 300 and 60000. Zeros never lower the minimum, even when they are
// counted: an all-zero rectangle leaves it at 65535 and the maximum at 0.
const StatsCase kStatsCases[] = {
    // low 50, high 250
    {"all-zero rectangle", {0, 0, 3, 0}, true, true, true, 0, 0, 65535, 0, 4, 0, 4},
    {"all-zero counted", {0, 0, 3, 0}, false, true, true, 0, 4, 65535, 0, 4, 0, 4},
    {"interior", {1, 1, 2, 2}, true, true, false, 60600, 4, 100, 60000, 0, 2, 0},
    {"whole frame", {0, 0, 3, 3}, true, true, false, 60605, 5, 5, 60000, 12, 2, 11},
    {"touching the bottom edge", {0, 0, 3, 2}, true, true, false, 60600, 4, 100, 60000, 8, 2, 8},
    {"corner pixel", {3, 3, 3, 3}, true, true, false, 5, 1, 5, 5, 1, 0, 0},
    {"outside on the left", {-1, 0, 2, 2}, true, false, false, 0, 0, 0, 0, 0, 0, 0},
    {"outside on the top", {0, -1, 2, 2}, true, false, false, 0, 0, 0, 0, 0, 0, 0},
    {"outside on the right", {0, 0, 4, 2}, true, false, false, 0, 0, 0, 0, 0, 0, 0},
    {"outside at the bottom", {0, 0, 2, 4}, true, false, false, 0, 0, 0, 0, 0, 0, 0},
    {"left past right", {2, 0, 1, 2}, true, false, false, 0, 0, 0, 0, 0, 0, 0},
};

TEST(RegionStats, ImageTable)
{
    CKTC_Image image;
    ASSERT_TRUE(image.SetPixels16(kFrame, 4, 4, false));
    for (const auto& c : kStatsCases) {
        SCOPED_TRACE(c.name);
        RegionStatsResult r;
        // These pixel sums cannot be negative, so -1 shows whether a refused call wrote to the
        // result.
        r.sum = -1;
        const bool ok = image.GetRegionStats(c.rect, 50, 250, 50000, c.nonzeroOnly, r);
        CheckStats(c, ok, r, true);
        if (!ok) {
            EXPECT_EQ(r.sum, -1); // outputs untouched
        }
    }
}

TEST(RegionStats, MatrixTable)
{
    auto m = Matrix16(4, 4, kFrame);
    for (const auto& c : kStatsCases) {
        SCOPED_TRACE(c.name);
        RegionStatsResult r;
        CheckStats(c, m->RegionStats(c.rect, 50, 250, c.nonzeroOnly, r), r, false);
    }
}

TEST(RegionStats, MeanDeviationAndTheSecondMatrix)
{
    auto m = Matrix16(1, 4, {2, 4, 4, 6});
    auto second = Matrix16(1, 4, {0, 10, 20, 0});
    RegionStatsResult r;
    // The squared distances from the mean 4 are 4, 0, 0 and 4. Their sum 8 is divided by n - 1 =
    // 3, the sample deviation. From the second matrix only the nonzero 10 and 20 count, hence 15.
    ASSERT_TRUE(m->RegionStats({0, 0, 3, 0}, 0, 100, true, r, second.get()));
    EXPECT_DOUBLE_EQ(r.mean, 4.0);
    EXPECT_NEAR(r.standardDeviation, std::sqrt(8.0 / 3.0), 1e-12);
    EXPECT_EQ(r.secondCount, 2u);
    EXPECT_DOUBLE_EQ(r.secondMean, 15.0);

    // inside holds when the rectangle's own edge pixels are zero. The full rectangle has the 7 in
    // its centre; starting at column 1 puts the 7 on the left edge.
    auto spot = Matrix16(3, 3, {0, 0, 0, 0, 7, 0, 0, 0, 0});
    ASSERT_TRUE(spot->RegionStats({0, 0, 2, 2}, 0, 100, true, r));
    EXPECT_TRUE(r.inside);
    ASSERT_TRUE(spot->RegionStats({1, 0, 2, 2}, 0, 100, true, r));
    EXPECT_FALSE(r.inside);

    // An image without pixels refuses the request, even for a single pixel.
    CMNTiffImage none;
    EXPECT_FALSE(none.GetRegionStats({0, 0, 0, 0}, 0, 0, 0, false, r));
}

TEST(RegionStats, EightBitImagesIgnoreTheCap)
{
    CMNTiffImage image;
    // The 2 is the width: the rectangle below spans columns 0 to 1 of row 0.
    ASSERT_TRUE(image.Allocate(2, 1, 1));
    image.Pixels8()[0] = 200;
    image.Pixels8()[1] = 250;
    RegionStatsResult r;
    // Both pixels exceed the cap of 100 and still enter the sum, 200 + 250 = 450.
    ASSERT_TRUE(image.GetRegionStats({0, 0, 1, 0}, 0, 255, 100, true, r));
    EXPECT_EQ(r.usedCount, 2u);
    EXPECT_DOUBLE_EQ(r.sum, 450.0);
}

struct FillCase {
    const char* name;
    uint32_t rows, cols;
    std::vector<uint16_t> before, after;
};

TEST(FillDarkPixels, Table)
{
    // The limit is 10, and a neighbour of exactly 10 is not bright enough to fill from. In the
    // first case the centre becomes (100 + 200) / 2 = 150. The border's 133 equals (100 + 200 +
    // 100) / 3 rounded down, with the corner (0, 0) entering once for its row and once for its
    // column.
    const FillCase cases[] = {
        {"dark centre among 100 and 200, border bright enough",
         3, 3,
         {100, 200, 0, 0, 0, 0, 0, 0, 0},
         {100, 200, 133, 133, 150, 133, 133, 133, 133}},
        {"dark centre with only dark neighbours stays, dark border stays",
         3, 3,
         {10, 5, 0, 0, 0, 0, 0, 0, 10},
         {10, 5, 0, 0, 0, 0, 0, 0, 10}},
        // In place: (1,1) is filled from (0,0) first, then (1,2) sees it.
        {"interior runs in place, row by row",
         3, 4,
         {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90}},
        {"single row: the whole row is border",
         1, 3,
         {40, 0, 20},
         {40, 30, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = Matrix16(c.rows, c.cols, c.before);
        m->FillDarkPixels(10);
        EXPECT_EQ(Contents(*m), c.after);
    }
}

TEST(FillDarkPixels, EightBitMatricesAreLeftAlone)
{
    CMNImageMatrix m;
    // In 16 bits these values would change, since the 100 would fill the dark centre.
    const std::vector<uint8_t> v = {100, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(m.CopyFrom8(v, 3, 3));
    m.FillDarkPixels(10);
    std::vector<uint8_t> out(9);
    ASSERT_TRUE(m.CopyTo8(out, 3, 3));
    EXPECT_EQ(out, v);
}

// The element being judged is middle[1]; the other eight values are its neighbours.
struct SpikeCase {
    const char* name;
    uint16_t upper[3], middle[3], lower[3];
    uint32_t limit;
    uint16_t expected;
};

TEST(SpikeFilter, KernelTable)
{
    // Zero neighbours do not count, and the largest of the rest is left out, so a single neighbour
    // leaves nothing to compare with. The centre must exceed the remaining level plus the limit:
    // 1000 is above 10 + 100 and falls to 10, but 10 + 990 only equals it and the spike stays.
    const SpikeCase cases[] = {
        {"spike among tens", {10, 10, 10}, {10, 1000, 10}, {10, 10, 10}, 100, 10},
        {"limit 990 keeps it", {10, 10, 10}, {10, 1000, 10}, {10, 10, 10}, 990, 1000},
        {"one neighbour keeps it", {0, 0, 0}, {0, 1000, 0}, {0, 0, 500}, 0, 1000},
        {"largest neighbour left out", {10, 10, 10}, {10, 1000, 10}, {10, 10, 5000}, 100, 10},
        {"no neighbours", {0, 0, 0}, {0, 1000, 0}, {0, 0, 0}, 0, 1000},
        // In 16 bits 65000 + 600 wraps to 64 and the centre would fall.
        {"per-well limit 65000", {600, 600, 600}, {600, 1000, 600}, {600, 600, 600}, 65000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpikeFilter16(c.upper, c.middle, c.lower, c.limit), c.expected);
        if (c.expected < 256 && c.middle[1] < 256) {
            const uint8_t u[3] = {uint8_t(c.upper[0]), uint8_t(c.upper[1]), uint8_t(c.upper[2])};
            const uint8_t m[3] = {uint8_t(c.middle[0]), uint8_t(c.middle[1]), uint8_t(c.middle[2])};
            const uint8_t l[3] = {uint8_t(c.lower[0]), uint8_t(c.lower[1]), uint8_t(c.lower[2])};
            EXPECT_EQ(SpikeFilter8(u, m, l, c.limit), c.expected);
        }
    }
    // The same strict comparison in 8 bits: 200 exceeds 10 + 100, but not 10 + 190.
    const uint8_t u[3] = {10, 10, 10}, m[3] = {10, 200, 10}, l[3] = {10, 10, 10};
    EXPECT_EQ(SpikeFilter8(u, m, l, 100), 10);
    EXPECT_EQ(SpikeFilter8(u, m, l, 190), 200);
}

TEST(SpikeFilter, MatrixJudgesEveryElementOnTheOriginalValues)
{
    // Two neighbouring spikes: each sees the other as its largest neighbour,
    // left out, so both fall to 10; zeros stay zero.
    auto m = Matrix16(3, 4, {10, 10, 10, 10, //
                             10, 900, 900, 10, //
                             10, 10, 10, 0});
    // The return value is the number of elements changed.
    EXPECT_EQ(m->ApplySpikeFilter(100, {0, 0, 3, 2}), 2);
    EXPECT_EQ(Contents(*m), (std::vector<uint16_t>{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 0}));
}

TEST(SpikeFilter, RectangleAwayFromTheOriginIsFilteredWhereItLies)
{
    // Outside the rectangle counts as 0: inside a 1 x 2 rectangle the spike
    // has a single neighbour and stays; over the whole matrix it falls.
    auto m = Matrix16(3, 3, {10, 10, 10, 10, 900, 10, 10, 10, 10});
    EXPECT_EQ(m->ApplySpikeFilter(100, {1, 1, 2, 1}), 0);
    EXPECT_EQ(m->GetAt(1, 1), 900u);
    // Clipped to (1,1)-(2,2): three neighbours of 10 bring the spike down.
    EXPECT_EQ(m->ApplySpikeFilter(100, {1, 1, 5, 5}), 1);
    EXPECT_EQ(m->GetAt(1, 1), 10u);
    EXPECT_EQ(m->GetAt(0, 0), 10u);
    // Clipping leaves nothing of this rectangle, so no element changes.
    EXPECT_EQ(m->ApplySpikeFilter(100, {5, 5, 9, 9}), 0);
}

TEST(CMNImageMatrix, ResizeKeepsCapacityAndSwitchesKind)
{
    CMNImageMatrix m;
    // The third argument is the element size in bytes; 3 is refused.
    EXPECT_FALSE(m.Resize(2, 2, 3));
    ASSERT_TRUE(m.Resize(4, 5, 2));
    EXPECT_EQ(m.GetRowCapacity(), 4u);
    // Fewer rows keep the capacity of 4, while 8 columns exceed the earlier 5 and make the column
    // capacity grow.
    ASSERT_TRUE(m.Resize(2, 8, 2));
    EXPECT_EQ(m.GetRowCapacity(), 4u);
    EXPECT_EQ(m.GetColumnCapacity(), 8u);
    EXPECT_EQ(m.GetRows(), 2u);
    // Changing the element size gives up the old storage, so the row capacity drops to 2 instead
    // of staying at 4.
    ASSERT_TRUE(m.Resize(2, 2, 1));
    EXPECT_TRUE(m.Has8BitRows());
    EXPECT_FALSE(m.Has16BitRows());
    EXPECT_EQ(m.GetRowCapacity(), 2u);
    // After the release the kind is 0 and writing an element fails.
    m.Release();
    EXPECT_EQ(m.GetKind(), 0);
    EXPECT_FALSE(m.SetAt(0, 0, 1));
}

TEST(CMNImageMatrix, CopiesRefuseShortBuffersAndWrongKinds)
{
    CMNImageMatrix m;
    const std::vector<uint16_t> v(5);
    // Five values cannot fill 2 x 3.
    EXPECT_FALSE(m.CopyFrom16(v, 2, 3));
    ASSERT_TRUE(m.CopyFrom16(std::vector<uint16_t>(6, 3), 2, 3));
    std::vector<uint16_t> out(6);
    std::vector<uint8_t> out8(6);
    EXPECT_FALSE(m.CopyTo8(out8, 2, 3));
    // Three rows are more than the matrix has, and nine elements more than out can hold.
    EXPECT_FALSE(m.CopyTo16(out, 3, 3));
    EXPECT_FALSE(m.CopyTo16(std::span(out).first(5), 2, 3));
    // Asking for less than the matrix holds is allowed.
    EXPECT_TRUE(m.CopyTo16(out, 2, 2));
}

TEST(CMNImageMatrix, CopyRegionBorderAndMinMax)
{
    auto m = Matrix16(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    CMNImageMatrix t;
    // The target must be sized beforehand, because CopyRegion does not enlarge it.
    ASSERT_TRUE(t.Resize(2, 2, 2));
    ASSERT_TRUE(m->CopyRegion({1, 1, 2, 2}, &t));
    EXPECT_EQ(Contents(t), (std::vector<uint16_t>{5, 6, 8, 9}));
    EXPECT_FALSE(m->CopyRegion({1, 1, 2, 2}, nullptr));
    // Column 3 lies outside the 3 x 3 source.
    EXPECT_FALSE(m->CopyRegion({1, 1, 3, 2}, &t));
    EXPECT_FALSE(m->CopyRegion({0, 0, 2, 2}, &t)); // target too small
    uint32_t lo = 65535, hi = 0;
    m->GetMinMax(lo, hi);
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, 9u);
    // Comes last because it overwrites the matrix: the outer ring becomes zero and only the 5
    // survives.
    m->ClearBorder();
    EXPECT_EQ(Contents(*m), (std::vector<uint16_t>{0, 0, 0, 0, 5, 0, 0, 0, 0}));
    EXPECT_TRUE(m->m_bBorderCleared);
}

} // namespace
