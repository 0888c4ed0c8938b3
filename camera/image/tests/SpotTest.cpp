#include "AOIList.h"
#include "CMNTiffImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::unique_ptr<CMNImageMatrix> Block(uint32_t size, uint32_t top, uint32_t side)
{
    auto m = std::make_unique<CMNImageMatrix>();
    std::vector<uint16_t> v(size * size, 0);
    for (uint32_t r = top; r < top + side; ++r)
        for (uint32_t c = top; c < top + side; ++c)
            v[r * size + c] = 32767;
    EXPECT_TRUE(m->CopyFrom16(v, size, size));
    m->m_nObjectValue = 32767;
    m->m_nBackgroundValue = 0;
    m->m_bBinarised = true;
    return m;
}

TEST(SpotSearch, WithoutTheGridOneThresholdBinarises)
{
    CKTC_Image image;
    ASSERT_TRUE(image.SetPixels16(std::vector<uint16_t>{50, 150, 100, 101, 7, 9000}, 2, 3, false));
    ASSERT_TRUE(image.PrepareWorkMatrix());
    ASSERT_TRUE(image.ApplyThresholdGrid(100, false, true, true, true, 1, 32767, 0, true));
    std::vector<uint16_t> out(6);
    ASSERT_TRUE(image.GetWorkMatrix()->CopyTo16(out, 2, 3));
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 32767, 0, 32767, 0, 32767}));
    EXPECT_TRUE(image.GetWorkMatrix()->m_bBinarised);
    EXPECT_EQ(image.GetWorkMatrix()->m_nLastThreshold, 100);
    EXPECT_FALSE(image.GetWorkMatrix()->Threshold(5, nullptr, 1, 32767, 10)); // below the background
}

TEST(SpotSearch, TenByTenBlockGivesTheFiftyTwoPixelRing)
{
    struct Case {
        int minimum, maximum;
        size_t kept;
        uint32_t outline;
    } cases[] = {{50, 150, 1, 45000}, {60, 150, 0, 15000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimum);
        auto m = Block(20, 5, 10);
        ASSERT_TRUE(m->ShapeObjects(false));
        EXPECT_EQ(m->GetAt(3, 3), 65535u); // the ring two pixels out
        EXPECT_EQ(m->GetAt(4, 4), 32767u); // grown by one
        AOIList list;
        EXPECT_EQ(m->ExtractObjects(&list, c.minimum, c.maximum), int(c.kept));
        ASSERT_EQ(list.GetCount(), c.kept);
        EXPECT_EQ(m->GetAt(3, 16), c.outline);
        EXPECT_EQ(m->GetAt(16, 3), c.outline);
        if (c.kept) {
            const CMNImageAOI& aoi = *list.GetAt(0);
            EXPECT_EQ(aoi.GetCount(), 52);
            EXPECT_EQ(aoi.Rows()[0], 3);
            EXPECT_EQ(aoi.Columns()[0], 16); // traced from its top right corner
            EXPECT_EQ(aoi.GetBounds()->left, 3);
            EXPECT_EQ(aoi.GetBounds()->bottom, 16);
            ASSERT_NE(aoi.GetMask(), nullptr);
            EXPECT_EQ(aoi.GetMask()->GetRows(), 14u);
        }
    }
}

TEST(SpotSearch, TrueOtsuRingsTheSpotsOwnOuterPixels)
{
    auto m = Block(20, 5, 10);
    ASSERT_TRUE(m->ShapeObjects(true));
    EXPECT_EQ(m->GetAt(5, 5), 65535u);
    EXPECT_EQ(m->GetAt(6, 6), 32767u);
    EXPECT_EQ(m->GetAt(4, 4), 0u);
    AOIList list;
    EXPECT_EQ(m->ExtractObjects(&list, 30, 150), 1);
    EXPECT_EQ(list.GetAt(0)->GetCount(), 36);
}

TEST(SpotSearch, InsetsRemoveSpotsThatReachPastThem)
{
    CKTC_Image image;
    AOIList list;
    for (int top : {3, 4}) {
        auto aoi = std::make_unique<CMNImageAOI>(256);
        aoi->AddPixel(top, 10);
        aoi->AddPixel(top + 2, 12);
        aoi->UpdateBounds();
        list.AddTail(std::move(aoi));
    }
    const CMNRect inside{0, 4, 100, 100};
    EXPECT_EQ(image.RemoveObjectsOutside(&inside, &list), 1);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetAt(0)->Rows()[0], 4);
    EXPECT_EQ(image.RemoveObjectsOutside(nullptr, &list), 0);
}

TEST(SpotSearch, ExtrapolationThatWouldWrapIsClampedToZero)
{
    // All 70; thresholds 1000 but 100 in the last level-3 row: 2 x 100 - 1000
    // would wrap to 64736 and leave the bottom rows as background; clamped to
    // 0 the last row's threshold is 62.
    const uint32_t rows = 64, cols = 64;
    CKTC_Image image;
    ASSERT_TRUE(image.SetPixels16(std::vector<uint16_t>(rows * cols, 70), rows, cols, false));
    ASSERT_TRUE(image.PrepareWorkMatrix());
    ASSERT_TRUE(image.ApplyThresholdGrid(0, true, false, false, false, 1, 32767, 0, false));
    std::vector<uint16_t> t(85, 1000);
    for (int c = 0; c < 8; ++c)
        t[size_t(21 + 42 + (int[]){0, 1, 4, 5, 16, 17, 20, 21}[c])] = 100;
    CMNImageMatrix& m = *image.GetWorkMatrix();
    ASSERT_TRUE(image.PrepareWorkMatrix());
    ASSERT_TRUE(m.ThresholdInterpolated(t, image.m_GridRects, 21, 84, 1, 32767, 0, true));
    EXPECT_EQ(m.GetAt(rows - 1, cols / 2), 32767u);
    EXPECT_EQ(m.GetAt(0, cols / 2), 0u);

    ASSERT_TRUE(image.PrepareWorkMatrix());
    ASSERT_TRUE(m.ThresholdInterpolated(t, image.m_GridRects, 21, 84, 1, 32767, 0, false));
    EXPECT_EQ(m.GetAt(rows - 1, cols / 2), 0u); // 100 held to the edge without extrapolation

    // The (9, 9) corner without extrapolation is the mean of (8, 9) and
    // (9, 8), both copies of the last level-3 cell: the bottom right pixels
    // use its threshold 300, the cells around keep 1000.
    std::vector<uint16_t> corner(85, 1000);
    corner[21 + 42 + 21] = 300;
    ASSERT_TRUE(image.SetPixels16(std::vector<uint16_t>(rows * cols, 500), rows, cols, false));
    ASSERT_TRUE(image.PrepareWorkMatrix());
    CMNImageMatrix& w = *image.GetWorkMatrix();
    ASSERT_TRUE(w.ThresholdInterpolated(corner, image.m_GridRects, 21, 84, 1, 32767, 0, false));
    EXPECT_EQ(w.GetAt(rows - 1, cols - 1), 32767u);
    EXPECT_EQ(w.GetAt(rows - 1, 0), 0u);
    EXPECT_EQ(w.GetAt(0, cols - 1), 0u);

    CMNImageMatrix tiny;
    ASSERT_TRUE(tiny.Resize(4, 4, 2));
    std::vector<CMNRect> rects(85, CMNRect{0, 0, -1, -1});
    EXPECT_FALSE(tiny.ThresholdInterpolated(t, rects, 21, 84, 1, 32767, 0, true));
}

// A 640 x 240 frame with an 8 x 12 plate of bright discs, turned about its
// centre, on a gently sloping dark background.
std::vector<uint16_t> PlateFrame(double degrees, std::vector<std::pair<double, double>>& centres)
{
    const int cols = 640, rows = 240;
    const double a = degrees * std::numbers::pi / 180.0;
    std::vector<uint16_t> v(size_t(cols) * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            v[size_t(r * cols + c)] = uint16_t(1500 + c + r);
    centres.clear();
    for (int wr = 0; wr < 8; ++wr)
        for (int wc = 0; wc < 12; ++wc) {
            const double x = 70 + wc * 46 - 320, y = 30 + wr * 26 - 120;
            const double cx = 320 + x * std::cos(a) - y * std::sin(a), cy = 120 + x * std::sin(a) + y * std::cos(a);
            centres.push_back({cx, cy});
            for (int r = int(cy) - 9; r <= int(cy) + 9; ++r)
                for (int c = int(cx) - 9; c <= int(cx) + 9; ++c)
                    if ((r - cy) * (r - cy) + (c - cx) * (c - cx) <= 7.5 * 7.5)
                        v[size_t(r * cols + c)] = 30000;
        }
    return v;
}

TEST(SpotSearch, SyntheticPlateStraightAndTurnedYieldsNinetySixWellsInOrder)
{
    for (double degrees : {0.0, 3.0, -3.0}) {
        SCOPED_TRACE(degrees);
        std::vector<std::pair<double, double>> centres;
        CKTC_Image image;
        ASSERT_TRUE(image.SetPixels16(PlateFrame(degrees, centres), 240, 640, false));
        ASSERT_TRUE(image.ApplyNeighbourhoodFilter(10));
        uint32_t t = 0, lo = 0, hi = 0, red = 0, win = 0;
        image.AutoThresholdPeaks(t, lo, hi, nullptr, red, win);
        PlateMask mask;
        const int found = image.FindWellObjects(t, 50, 150, true, &mask, 0, 4, 0, 4, true, -1, true, false, true, 1, true);
        EXPECT_EQ(found, 96);
        ASSERT_EQ(mask.GetCount(), 96u);
        EXPECT_FALSE(image.IsCurrent());
        mask.SortIntoWellOrder();
        int wrong = 0;
        for (size_t k = 0; k < 96; ++k) {
            const CMNImageAOI& a = *mask.GetAt(k);
            wrong += std::abs(a.m_dCentreColumn - centres[k].first) > 2.5 || std::abs(a.m_dCentreRow - centres[k].second) > 2.5;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(SpotSearch, EmptyOrTinyImagesFindNothing)
{
    CKTC_Image none;
    PlateMask mask;
    EXPECT_EQ(none.FindWellObjects(100, 50, 150, true, &mask, 0, 4, 0, 4, true, -1, true, false, true, 1, true), 0);
    CKTC_Image tiny;
    ASSERT_TRUE(tiny.SetPixels16(std::vector<uint16_t>(9, 0), 3, 3, false));
    EXPECT_EQ(tiny.FindWellObjects(100, 50, 150, true, &mask, 0, 0, 0, 0, true, -1, true, true, true, 1, true), 0);
    CKTC_Image flat;
    ASSERT_TRUE(flat.SetPixels16(std::vector<uint16_t>(64 * 64, 500), 64, 64, false));
    EXPECT_EQ(flat.FindWellObjects(500, 50, 150, true, &mask, 0, 0, 0, 0, true, -1, false, true, false, 1, false), 0);
}

} // namespace
