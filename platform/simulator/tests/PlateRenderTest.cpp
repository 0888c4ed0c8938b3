// The plate model and the frames drawn from it.
#include "FrameRenderer.h"
#include "PlateModel.h"
#include "SimulatedDigitalIOBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

using namespace orvex::sim;

// Builds the default 96 well plate and checks it from three sides: the count of wells in each
// role, the curve of the reporter over cycle and temperature, and noise that repeats from one
// model to the next.
TEST(PlateModelTest, DefaultLayoutAndCurves)
{
    PlateModel plate;
    ASSERT_EQ(plate.Wells(), 96);
    std::map<WellRole, int> roles;
    for (int w = 0; w < 96; ++w)
        ++roles[plate.Well(w).role];
    EXPECT_EQ(roles[WellRole::Standard], 15);
    EXPECT_EQ(roles[WellRole::NTC], 3);
    EXPECT_EQ(roles[WellRole::Empty], 3);
    EXPECT_EQ(roles[WellRole::Unknown], 75);
    // Tenfold more template, 3.32 cycles earlier.
    EXPECT_NEAR(plate.Well(0).ct, 38.0 - 5 * 3.32, 1e-9);
    // Well 0 crosses at 38 - 16.6 = 21.4 cycles and well 1 at 24.72, so well 1 holds a tenth of
    // well 0's template.
    EXPECT_NEAR(plate.Well(1).ct - plate.Well(0).ct, 3.32, 1e-9);
    // Looks at well 0 again when it carries FAM and at well 2 otherwise, so the check holds when
    // either of the two carries FAM.
    EXPECT_EQ(plate.Well(plate.Well(0).reporter == kFAM ? 0 : 2).reporter, kFAM);

    for (int w : {0, 4, 60}) {
        SCOPED_TRACE(w);
        const WellPlan& plan = plate.Well(w);
        // The planned ct must be where the curve meets the threshold, to within 0.3 cycles: for
        // well 0, below it at 21.1 and above it at 21.7.
        EXPECT_LT(plate.ReporterCurve(w, plan.ct - 0.3, 60.0), plate.Threshold());
        EXPECT_GT(plate.ReporterCurve(w, plan.ct + 0.3, 60.0), plate.Threshold());
        // The product melts off around Tm.
        EXPECT_GT(plate.ReporterCurve(w, 60, plan.tm - 5), 1.5);
        // Even after 60 cycles the signal falls back to the floor kF0 once the plate is 5 degrees
        // above Tm.
        EXPECT_NEAR(plate.ReporterCurve(w, 60, plan.tm + 5), PlateModel::kF0, 0.01);
    }
    // With 12 wells to a row, 36 is the first well of the fourth row and 39 the fourth well in it.
    const int ntc = 36, empty = 39;
    EXPECT_EQ(plate.Well(ntc).role, WellRole::NTC);
    EXPECT_NEAR(plate.Amount(ntc, plate.Well(ntc).reporter, 40, 60), PlateModel::kF0, 0.01);
    EXPECT_EQ(plate.Well(empty).role, WellRole::Empty);
    // An empty well gives exactly nothing, while the NTC above still shows the floor kF0 of its
    // unamplified reporter.
    EXPECT_EQ(plate.Signal(empty, 3, 40, 60), 0.0);
    // A second model built separately must give the very same value, hence the exact comparison;
    // the next line shows that the value still varies from cycle to cycle.
    EXPECT_EQ(plate.Amount(5, kROX, 12, 60), PlateModel(96).Amount(5, kROX, 12, 60)) << "the seed fixes the noise";
    EXPECT_NE(plate.Amount(5, kROX, 12, 60), plate.Amount(5, kROX, 13, 60));

    for (int wells : {384, 1536}) {
        PlateModel big(wells);
        EXPECT_EQ(big.Wells(), wells);
        EXPECT_EQ(big.Well(0).role, WellRole::Standard);
        // Wells are numbered along the rows, so Columns() * 3 is the start of the fourth row in
        // each format, as 36 is on 96 wells.
        EXPECT_EQ(big.Well(big.Columns() * 3).role, WellRole::NTC);
    }
}

TEST(FrameRendererTest, SpotsFollowFilterExposureLampAndShutter)
{
    auto plate = std::make_shared<PlateModel>();
    FrameRenderer renderer(plate);
    // With no board and no thermal provider set, the state falls back to cycle 0 at 60 degrees,
    // the values the expected signal below is computed for.
    FrameRenderer::State state = renderer.CurrentState();
    EXPECT_EQ(state.cycle, 0.0);
    EXPECT_EQ(state.temperature, 60.0);

    // The image is stored row by row, so the pixel nearest a spot's centre is its rounded row
    // times the width plus its rounded column.
    const auto pixel = [](const std::vector<uint16_t>& image, const FrameRenderer::Spot& s) {
        return image[size_t(std::lround(s.centreRow)) * FrameRenderer::kColumns + size_t(std::lround(s.centreColumn))];
    };
    const FrameRenderer::Spot a1 = FrameRenderer::SpotOf(96, 0);
    for (int filter = 0; filter < 4; ++filter) {
        state.filter = filter;
        const auto image = renderer.Render(1000, state);
        // A pixel adds up the fixed bias, a background that grows with exposure and the well's
        // signal, which grows with exposure too; 5 percent either way is allowed.
        const double expected = FrameRenderer::kBias + 1000 * FrameRenderer::kBackgroundPerMs +
                                plate->Signal(0, filter, 0, 60) * FrameRenderer::kCountsPerMs * 1000;
        EXPECT_NEAR(pixel(image, a1), expected, 0.05 * expected) << filter;
        // The corner pixel lies outside the spots, so it shows the bias and about 20 counts of
        // background for 1000 ms, whichever filter is in.
        EXPECT_NEAR(image[0], FrameRenderer::kBias + 20, 15);
    }
    state.filter = 3;
    // 4095 is the largest 12 bit value: an exposure of 60 s must stop there and not wrap round.
    EXPECT_EQ(pixel(renderer.Render(60000, state), a1), 4095) << "clipped";
    state.shutterOpen = false;
    const auto dark = renderer.Render(60000, state);
    // The exposure is the one that clipped just above, and the brightest pixel of the whole frame
    // is tested, so neither a spot nor the background may get through.
    EXPECT_LT(*std::max_element(dark.begin(), dark.end()), 120) << "a closed shutter gives the dark frame";

    // The board's lamp and shutter reach the frame.
    auto board = std::make_shared<SimulatedDigitalIOBoard>();
    renderer.SetBoard(board);
    const FrameRenderer::State fromBoard = renderer.CurrentState();
    // A new board reports wheel position -1, but the state must still name a usable filter, here
    // 0.
    EXPECT_EQ(fromBoard.filter, 0);
    // The provider writes cycle and temperature through its references; once it is set, its values
    // replace the defaults of 0 and 60.
    renderer.SetThermalStateProvider([](double& c, double& t) {
        c = 30;
        t = 72.5;
    });
    EXPECT_EQ(renderer.CurrentState().cycle, 30.0);
    EXPECT_EQ(renderer.CurrentState().temperature, 72.5);

    // The sensor's frame holds the image mirrored, two lines down.
    std::vector<uint16_t> frame;
    renderer.SetBoard(nullptr);
    // Neither Paint nor this Render is handed a state, so both draw the renderer's current one,
    // and nothing may change it between the two calls.
    renderer.Paint(1000, frame);
    const auto image = renderer.Render(1000);
    // Row 100, column 300 of the 640 wide image lands on row 102, column 696 - 300 = 396 of the
    // 776 wide frame. Exact equality also needs two drawings of the same state to agree pixel by
    // pixel.
    EXPECT_EQ(frame[size_t(2 + 100) * 776 + size_t(696 - 300)], image[100 * 640 + 300]);
}

TEST(FrameRendererTest, PlateGeometriesStayOnTheImage)
{
    for (int wells : {96, 384, 1536}) {
        SCOPED_TRACE(wells);
        // The first and last wells are opposite corners of the grid, so when both fit on the image
        // the wells between them do too.
        const auto first = FrameRenderer::SpotOf(wells, 0), last = FrameRenderer::SpotOf(wells, wells - 1);
        // kEdge times the radius is how far a spot reaches from its centre; that reach, not just
        // the centre, has to stay inside.
        EXPECT_GT(first.centreColumn - FrameRenderer::kEdge * first.radiusColumns, 0);
        EXPECT_GT(first.centreRow - FrameRenderer::kEdge * first.radiusRows, 4);
        EXPECT_LT(last.centreColumn + FrameRenderer::kEdge * last.radiusColumns, 639);
        EXPECT_LT(last.centreRow + FrameRenderer::kEdge * last.radiusRows, 235);
        // Neighbours do not touch.
        const auto next = FrameRenderer::SpotOf(wells, 1);
        // Both spots reach equally far, so the centres must be more than two reaches apart. Only
        // neighbours along a row are compared.
        EXPECT_GT(next.centreColumn - first.centreColumn, 2 * FrameRenderer::kEdge * first.radiusColumns);
    }
    // No plate model is handed over here: the calibration plate is drawn with one well blanked,
    // and its neighbour serves for comparison.
    FrameRenderer calibration;
    calibration.SetCalibrationPlate(true);
    calibration.SetBlankedWell(5);
    FrameRenderer::State state;
    const auto image = calibration.Render(2000, state);
    const auto at = [&](int well) {
        const auto s = FrameRenderer::SpotOf(96, well);
        return image[size_t(std::lround(s.centreRow)) * 640 + size_t(std::lround(s.centreColumn))];
    };
    // The lit well should read 140 + 2250 = 2390 counts at 2000 ms, while the blanked one beside
    // it stays within 20 counts of the 140 base.
    EXPECT_NEAR(at(4), 140 + 1.25 * 0.9 * 2000, 100);
    EXPECT_LT(at(5), 160) << "blanked";
}

// The genotype and plus/minus plates: each group's dyes amplify or stay at
// the probe's floor by the end point, and nothing has amplified at the
// pre-read.
TEST(PlateModelTest, GenotypeAndPlusMinusLayouts)
{
    // What one group of wells should show: how many there are, which of the two dyes rise by cycle
    // 40, and their role.
    struct Group {
        const char* name;
        int count; // in a 96 block
        bool fam, vic;
        WellRole role;
    };
    // Group counts and empty wells add up to a full block of 96 in each layout: 24 + 24 + 36 + 12
    // for the genotypes, 90 + 6 for plus/minus.
    const struct {
        PlateLayout layout;
        std::vector<Group> groups;
        int empty;
    } plates[] = {
        {PlateLayout::Genotypes,
         {{"X", 24, false, true, WellRole::Unknown},
          {"Y", 24, true, false, WellRole::Unknown},
          {"XY", 36, true, true, WellRole::Unknown},
          {"NTC", 12, false, false, WellRole::NTC}},
         0},
        {PlateLayout::PlusMinus,
         {{"NTC IPC+", 12, false, true, WellRole::NTC},
          {"NTC", 6, false, false, WellRole::NTC},
          {"+", 36, true, true, WellRole::Unknown},
          {"+ control failed", 6, true, false, WellRole::Unknown},
          {"-", 24, false, true, WellRole::Unknown},
          {"?", 6, false, false, WellRole::Unknown}},
         6},
    };
    for (const auto& p : plates)
        for (int wells : {96, 384}) {
            PlateModel plate(wells, 20260101u, p.layout);
            EXPECT_EQ(p.layout, plate.Layout());
            std::map<std::string, int> counts;
            int empty = 0;
            for (int w = 0; w < plate.Wells(); ++w) {
                const WellPlan& plan = plate.Well(w);
                if (plan.role == WellRole::Empty) {
                    ++empty;
                    EXPECT_EQ(0.0, plate.Signal(w, 0, 40, 60));
                    // Empty wells belong to no group in the table, so they are counted apart and
                    // skip the lookup below.
                    continue;
                }
                ++counts[plan.group];
                SCOPED_TRACE(std::string(plan.group) + " well " + std::to_string(w));
                const Group* g = nullptr;
                for (const Group& candidate : p.groups)
                    if (std::string(candidate.name) == plan.group)
                        g = &candidate;
                // A group name the table does not know ends the test here, before g is
                // dereferenced.
                ASSERT_NE(nullptr, g);
                EXPECT_EQ(g->role, plan.role);
                EXPECT_EQ(kFAM, plan.reporter);
                // Wells of group "?" have no second reporter: their VIC is exactly 0, not the
                // floor kF0 that a present but unamplified dye shows.
                const bool control = plan.group != std::string("?");
                EXPECT_EQ(control ? kVIC : -1, plan.reporter2);
                if (!control) {
                    EXPECT_EQ(0.0, plate.Amount(w, kVIC, 40, 60));
                }
                for (int dye : {kFAM, kVIC}) {
                    if (dye == kVIC && !control)
                        continue;
                    const bool up = dye == kFAM ? g->fam : g->vic;
                    // At cycle 0 both dyes sit at the floor whether or not they rise later, so
                    // only the reading at cycle 40 tells the groups apart.
                    EXPECT_NEAR(PlateModel::kF0, plate.Amount(w, dye, 0, 60), 0.01) << dye;
                    if (up)
                        EXPECT_GT(plate.Amount(w, dye, 40, 60), 1.5) << dye;
                    else
                        EXPECT_NEAR(PlateModel::kF0, plate.Amount(w, dye, 40, 60), 0.01) << dye;
                }
                EXPECT_NEAR(1.0, plate.Amount(w, kROX, 40, 60), 0.01);
            }
            // A 384 well plate repeats the layout four times, so the 36 "XY" wells become 144. A
            // group that never appeared counts as 0 and fails.
            const int blocks = wells / 96;
            EXPECT_EQ(p.empty * blocks, empty);
            for (const Group& g : p.groups)
                EXPECT_EQ(g.count * blocks, counts[g.name]) << g.name;
        }
}

TEST(PlateModelTest, QuantificationLayoutIsTheDefaultPlate)
{
    // The second plate spells out the seed and layout that the first leaves to its defaults; the
    // exact comparisons below allow no difference between them.
    const PlateModel plain(96), named(96, 20260101u, PlateLayout::Quantification);
    for (int w = 0; w < 96; ++w) {
        EXPECT_EQ(plain.Well(w).role, named.Well(w).role);
        EXPECT_EQ(plain.Well(w).ct, named.Well(w).ct);
        EXPECT_EQ(-1, plain.Well(w).reporter2);
        EXPECT_EQ(plain.Signal(w, 1, 25, 60), named.Signal(w, 1, 25, 60));
        EXPECT_EQ(0.0, plain.SecondReporterCurve(w, 40, 60));
    }
}

// A pure dye plate drawn: each well's light through the four filters in
// the proportions of its dye's response, water wells only the background.
TEST(PlateModelTest, PureDyePlateShinesWithItsDyeAlone)
{
    // One plate filled with a single dye, at most one well changed, and the well to look at. A
    // faultWell of -1 changes none, and kDyes in place of a dye stands for water.
    struct Case {
        const char* name;
        int plateDye, faultWell, faultDye, well, expectedDye;
    };
    const Case cases[] = {
        {"FAM everywhere", kFAM, -1, 0, 17, kFAM},
        {"VIC everywhere", kVIC, -1, 0, 95, kVIC},
        {"a VIC well on a FAM plate", kFAM, 40, kVIC, 40, kVIC},
        {"the FAM plate's other wells stay FAM", kFAM, 40, kVIC, 41, kFAM},
        {"a water well", kVIC, 7, kDyes, 7, kDyes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plate = std::make_shared<PlateModel>(PlateModel::PureDyePlate(c.plateDye));
        // Called for every case, so with well -1 it must leave the plate as it was.
        plate->SetWellDye(c.faultWell, c.faultDye);
        ASSERT_EQ(plate->PureDye(c.well), c.expectedDye);
        FrameRenderer renderer(plate);
        FrameRenderer::State state;
        const uint32_t exposure = 2000;
        // WellValue covers all the pixels of a well, so the background of one pixel is multiplied
        // by their number before it is taken off.
        const double background =
            renderer.BackgroundLevel(exposure, state) * FrameRenderer::WellPixels(plate->Wells(), c.well);
        std::array<double, 4> light{};
        for (int f = 0; f < 4; ++f) {
            state.filter = f;
            light[size_t(f)] = renderer.WellValue(c.well, exposure, state) - background;
            // No reference dye and no noise: the same at any cycle.
            EXPECT_EQ(plate->Signal(c.well, f, 12, 60), plate->Signal(c.well, f, 30, 90));
        }
        if (c.expectedDye == kDyes) {
            for (double l : light)
                EXPECT_NEAR(l, 0.0, 1e-9);
            EXPECT_EQ(plate->Well(c.well).role, WellRole::Empty);
            // A water well has no light left after the subtraction, so the ratios below would
            // divide by about zero.
            continue;
        }
        // Dividing both sides by their brightest filter removes exposure and overall brightness,
        // which leaves the dye's proportions alone to compare; the brightest filter gives 1 on
        // both sides.
        const double largest = *std::max_element(light.begin(), light.end());
        double responseLargest = 0;
        for (int f = 0; f < 4; ++f)
            responseLargest = std::max(responseLargest, PlateModel::Response(c.expectedDye, f));
        for (int f = 0; f < 4; ++f)
            EXPECT_NEAR(light[size_t(f)] / largest, PlateModel::Response(c.expectedDye, f) / responseLargest, 1e-9)
                << f;
    }

    // An assay plate has no pure dye wells and keeps its layout.
    PlateModel assay;
    assay.SetWellDye(0, kVIC);
    EXPECT_EQ(assay.PureDye(0), -1);
    EXPECT_EQ(assay.Well(0).role, WellRole::Standard);
}
