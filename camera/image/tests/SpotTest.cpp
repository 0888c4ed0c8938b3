#include "AOIList.h"
#include "CMNTiffImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace spot_test {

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

// ---------------------------------------------------------------- calibration plates

// A 640 x 480 calibration frame of a plate lit in every well: soft-edged
// spots on a background, all lit unevenly (the light falls off from the
// frame's centre to half at its corners, to about three quarters at the
// outer wells), with two dead wells, one saturated well and a speck of
// dust between wells. The centres of the live wells, in well
// order, as an AOI reports them (pixel edges: a disc around pixel c spans
// c - r to c + r and is centred on c + 0.5).
struct CalibrationPlate {
    int rows, cols;
    double pitch, radius;
    std::vector<uint16_t> pixels;
    std::vector<std::pair<double, double>> live;
    int saturatedRow = 0, saturatedColumn = 0; // pixel of the saturated well's centre
    int dustRow = 0, dustColumn = 0;
};

constexpr int kFrameRows = 480, kFrameCols = 640;

CalibrationPlate MakeCalibrationPlate(int wells)
{
    CalibrationPlate p;
    p.rows = wells == 384 ? 16 : 8;
    p.cols = wells == 384 ? 24 : 12;
    p.pitch = wells == 384 ? 23.0 : 46.0;
    p.radius = wells == 384 ? 6.0 : 9.0;
    const double left = 320 - p.pitch * (p.cols - 1) / 2, top = 240 - p.pitch * (p.rows - 1) / 2;
    const auto light = [](double x, double y) {
        const double dx = (x - 320) / 320, dy = (y - 240) / 240;
        return 1.0 - 0.25 * (dx * dx + dy * dy);
    };
    p.pixels.resize(size_t(kFrameRows) * kFrameCols);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 25.0);
    for (int r = 0; r < kFrameRows; ++r)
        for (int c = 0; c < kFrameCols; ++c)
            p.pixels[size_t(r) * kFrameCols + c] = uint16_t(std::lround(1800 * light(c, r) + noise(random)));
    // A lit well: flat in the middle, falling off over its last pixels, as
    // the lens blurs its edge; a saturated one clips at 65535.
    const auto disc = [&](double cx, double cy, double radius, double level) {
        for (int r = int(cy - radius) - 3; r <= int(cy + radius) + 3; ++r)
            for (int c = int(cx - radius) - 3; c <= int(cx + radius) + 3; ++c) {
                const double d = std::hypot(r - cy, c - cx);
                const double edge = std::clamp((radius + 2 - d) / 4, 0.0, 1.0);
                if (edge <= 0)
                    continue;
                uint16_t& v = p.pixels[size_t(r) * kFrameCols + c];
                v = uint16_t(std::clamp(v + level * light(c, r) * (0.5 - 0.5 * std::cos(std::numbers::pi * edge)) +
                                            noise(random),
                                        0.0, 65535.0));
            }
    };
    const int dead[2] = {p.cols + 3, (p.rows - 2) * p.cols + p.cols - 2};
    const int saturated = 2 * p.cols + 7;
    for (int k = 0; k < p.rows * p.cols; ++k) {
        const double cx = std::round(left + (k % p.cols) * p.pitch), cy = std::round(top + (k / p.cols) * p.pitch);
        if (k == dead[0] || k == dead[1])
            continue;
        disc(cx, cy, p.radius, k == saturated ? 200000 : 16000);
        if (k == saturated)
            p.saturatedRow = int(cy), p.saturatedColumn = int(cx);
        p.live.emplace_back(cx + 0.5, cy + 0.5);
    }
    // Dust in the middle between four wells.
    p.dustColumn = int(std::round(left + 4.5 * p.pitch));
    p.dustRow = int(std::round(top + 3.5 * p.pitch));
    disc(p.dustColumn, p.dustRow, 1.5, 16000);
    return p;
}

struct SearchMode {
    const char* what;
    bool rejectOutliers, fitSurface, interpolate;
};

constexpr SearchMode kCalibrationMode{"rejected outliers, gaps filled, interpolated", true, false, true};

// The well search as the ROI calibration runs it, in the given mode; the
// mask then sorted into well order.
int FindSpots(const CalibrationPlate& p, const SearchMode& m, PlateMask& mask, CKTC_Image& image)
{
    EXPECT_TRUE(image.SetPixels16(p.pixels, kFrameRows, kFrameCols, false));
    EXPECT_TRUE(image.ApplyNeighbourhoodFilter(10));
    uint32_t t = 0, lo = 0, hi = 0, red = 0, win = 0;
    image.AutoThresholdPeaks(t, lo, hi, nullptr, red, win);
    const int found = image.FindWellObjects(t, 50, 150, true, &mask, 0, 4, 0, 4, true, -1, m.rejectOutliers,
                                            m.fitSurface, m.interpolate, 1, true);
    mask.SortIntoWellOrder();
    return found;
}

TEST(SpotSearch, CalibrationPlatesGiveEveryLiveWellInOrder)
{
    const SearchMode modes[] = {
        kCalibrationMode,
        {"zeros smoothed", false, false, true},
        {"thresholds on a fitted surface", true, true, true},
        {"each region at its own threshold", true, false, false},
    };
    for (int wells : {96, 384}) {
        const CalibrationPlate plate = MakeCalibrationPlate(wells);
        for (const SearchMode& m : modes) {
            SCOPED_TRACE(std::to_string(wells) + " wells, " + m.what);
            CKTC_Image image;
            PlateMask mask;
            const int found = FindSpots(plate, m, mask, image);
            EXPECT_EQ(found, int(plate.live.size()));
            ASSERT_EQ(mask.GetCount(), plate.live.size());
            int wrong = 0;
            for (size_t k = 0; k < plate.live.size(); ++k) {
                const CMNImageAOI& a = *mask.GetAt(k);
                const bool off = std::abs(a.m_dCentreColumn - plate.live[k].first) > 1.0 ||
                                 std::abs(a.m_dCentreRow - plate.live[k].second) > 1.0;
                if (off && wrong++ < 3)
                    ADD_FAILURE() << "well " << k << " at " << a.m_dCentreColumn << ", " << a.m_dCentreRow
                                  << " expected " << plate.live[k].first << ", " << plate.live[k].second;
            }
            EXPECT_EQ(wrong, 0);
            // The dust was a spot too, whose outline was too short to keep.
            bool rejected = false;
            for (int dr = -4; dr <= 4; ++dr)
                for (int dc = -4; dc <= 4; ++dc)
                    rejected |= image.GetWorkMatrix()->GetAt(uint32_t(plate.dustRow + dr),
                                                             uint32_t(plate.dustColumn + dc)) == 15000;
            EXPECT_TRUE(rejected);
        }
    }
}

// The region of a level-3 cell (row, column of its 8 x 8 grid).
size_t Cell(int r, int c)
{
    static constexpr int R[8] = {0, 2, 8, 10, 32, 34, 40, 42}, C[8] = {0, 1, 4, 5, 16, 17, 20, 21};
    return size_t(21 + R[r] + C[c]);
}

// The level-3 cell holding a pixel, and a cell's threshold after the last
// grid.
std::pair<int, int> CellOf(const CKTC_Image& image, int row, int column)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const CMNRect& rect = image.m_GridRects[Cell(r, c)];
            if (row >= rect.top && row <= rect.bottom && column >= rect.left && column <= rect.right)
                return {r, c};
        }
    return {-1, -1};
}

double CellThreshold(const CKTC_Image& image, int r, int c) { return image.m_GridThresholds[Cell(r, c)]; }

// Binarises the plate on its grid: the work matrix then holds the objects.
CMNImageMatrix& Binarise(CKTC_Image& image, const CalibrationPlate& p, const SearchMode& m)
{
    EXPECT_TRUE(image.SetPixels16(p.pixels, kFrameRows, kFrameCols, false));
    EXPECT_TRUE(image.ApplyNeighbourhoodFilter(10));
    uint32_t t = 0, lo = 0, hi = 0, red = 0, win = 0;
    image.AutoThresholdPeaks(t, lo, hi, nullptr, red, win);
    EXPECT_TRUE(image.PrepareWorkMatrix());
    EXPECT_TRUE(image.ApplyThresholdGrid(t, true, m.rejectOutliers, m.fitSurface, m.interpolate, 1, 32767, 0, true));
    return *image.GetWorkMatrix();
}

TEST(SpotSearch, PlainBackgroundRegionsTakeTheirNeighboursThresholdWhenOutliersAreRejected)
{
    // Above the first row of wells the regions hold background only: their
    // own threshold splits the noise, and a third of the strip turns into
    // spots. Rejected as outliers, they take a threshold from the regions
    // around, and the strip stays background.
    for (int wells : {96, 384}) {
        const CalibrationPlate plate = MakeCalibrationPlate(wells);
        for (const SearchMode& m : {SearchMode{"zeros smoothed", false, false, true}, kCalibrationMode}) {
            SCOPED_TRACE(std::to_string(wells) + " wells, " + m.what);
            CKTC_Image image;
            const CMNImageMatrix& binary = Binarise(image, plate, m);
            int objects = 0;
            for (uint32_t r = 0; r < 40; ++r)
                for (uint32_t c = 0; c < kFrameCols; ++c)
                    objects += binary.GetAt(r, c) == 32767;
            const double corner = CellThreshold(image, 0, 0);
            if (m.rejectOutliers) {
                EXPECT_EQ(objects, 0);
                EXPECT_GT(corner, 4000);
            } else {
                EXPECT_GT(objects, 40 * kFrameCols / 10);
                EXPECT_LT(corner, 2000);
            }
        }
    }
}

TEST(SpotSearch, TheFittedSurfaceIronsOutTheSaturatedWellsRegion)
{
    // The clipped well pulls its region's threshold well below those
    // around; the surface fitted through all regions follows the light.
    const CalibrationPlate plate = MakeCalibrationPlate(96);
    for (const SearchMode& m : {kCalibrationMode, SearchMode{"thresholds on a fitted surface", true, true, true}}) {
        SCOPED_TRACE(m.what);
        CKTC_Image image;
        Binarise(image, plate, m);
        const auto [r, c] = CellOf(image, plate.saturatedRow, plate.saturatedColumn);
        ASSERT_GT(r, 0);
        ASSERT_LT(r, 7);
        ASSERT_GT(c, 0);
        ASSERT_LT(c, 7);
        const double around = (CellThreshold(image, r - 1, c) + CellThreshold(image, r + 1, c) +
                               CellThreshold(image, r, c - 1) + CellThreshold(image, r, c + 1)) / 4;
        const double own = CellThreshold(image, r, c);
        if (m.fitSurface)
            EXPECT_NEAR(own / around, 1.0, 0.05);
        else
            EXPECT_LT(own / around, 0.9);
    }
}

} // namespace spot_test
