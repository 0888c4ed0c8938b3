// The quantification analysis on small plates laid out case by case.
#include "QUAnalysis.h"
#include "QuantTestHost.h"
#include "RequestIds.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using qutest::QuantHost;

namespace {

constexpr float kNaN = NAN;
constexpr float kInf = INFINITY;

// The fields start at -7, which no expectation here uses. The analysis itself answers with 0 and
// -1, so an output it failed to write stands out.
struct Result {
    int ctCount = -7;
    double meanCt = -7, sdCt = -7;
    int quantityCount = -7;
    double meanQuantity = -7, sdQuantity = -7;
    bool found = false;
};

Result Stats(const CQUAnalysis& analysis, const CString& key)
{
    Result r;
    r.found = analysis.GetReplicateStats(key, r.ctCount, r.meanCt, r.sdCt, r.quantityCount, r.meanQuantity,
                                         r.sdQuantity);
    return r;
}

// The key is built by the analysis's own function, so the tests look a group up by sample,
// detector and task without knowing how the three are joined.
CString Key(const char* sample, const char* detector, const char* task)
{
    return CQUAnalysis::ReplicateKey(sample, detector, task);
}

// ---------------------------------------------------------------- curves

struct CurveCase {
    const char* name;
    std::function<void(QuantHost&)> layout;
    // Whether D1 is expected to have a curve. When false, the fields after it are not looked at.
    bool curve;
    float slope, intercept, r;
    // Well numbers and quantities of the points, in the order the curve must hold them; both lists
    // are compared exactly, not just by length.
    std::vector<int32_t> wells;
    std::vector<float> quantities;
};

class CurveTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveTest, PointsAndFit)
{
    const CurveCase& c = GetParam();
    QuantHost host;
    c.layout(host);
    // The layout runs before the analysis object is made, because the constructor already asks the
    // host for its file manager. Analyze must answer 0 even in the cases that end without a curve.
    CQUAnalysis analysis(nullptr, &host);
    ASSERT_EQ(0, analysis.Analyze(0).GetID());
    TAGSTANDARDCURVE curve;
    ASSERT_EQ(c.curve, analysis.GetStandardCurve("D1", curve));
    // Without a curve the output record is left unchecked; only the false answer counts.
    if (!c.curve)
        return;
    EXPECT_STREQ("D1", curve.name);
    EXPECT_NEAR(c.slope, curve.slope, 1e-5);
    EXPECT_NEAR(c.intercept, curve.intercept, 1e-4);
    EXPECT_NEAR(c.r, curve.r, 1e-6);
    EXPECT_EQ(int(c.wells.size()), curve.count);
    EXPECT_EQ(c.wells, curve.wells);
    EXPECT_EQ(c.quantities, curve.quantities);
}

// The base line of most cases: log10 of the quantities is 1 and 2 and the Ct falls from 30 to
// 26.7, so the slope is -3.3 and the intercept 30 + 3.3 = 33.3.
void TwoStandards(QuantHost& h)
{
    h.Slot(1, 0, "D1", kTaskStandard, 10, 30.0f);
    h.Slot(2, 0, "D1", kTaskStandard, 100, 26.7f);
}

INSTANTIATE_TEST_SUITE_P(
    Analysis, CurveTest,
    ::testing::Values(
        CurveCase{"TwoStandardsGiveRExactlyOne", TwoStandards, true, -3.3f, 33.3f, 1.0f, {1, 2}, {10, 100}},
        CurveCase{"ThreeStandardsOnALine",
                  [](QuantHost& h) {
                      TwoStandards(h);
                      // On the line as well: 33.3 - 3.3 * 3 = 23.4. With a third point r is
                      // computed and takes the sign of the falling slope, -1, where two points
                      // give 1.
                      h.Slot(5, 0, "D1", kTaskStandard, 1000, 23.4f);
                  },
                  true, -3.3f, 33.3f, -1.0f, {1, 2, 5}, {10, 100, 1000}},
        CurveCase{"EqualQuantitiesGiveSlopeOne",
                  [](QuantHost& h) {
                      // Both points have x = 2, so there is no spread to divide by. The expected
                      // slope is then 1, and the intercept is the mean Ct less the mean x: 26 - 2
                      // = 24.
                      h.Slot(1, 0, "D1", kTaskStandard, 100, 25.0f);
                      h.Slot(2, 0, "D1", kTaskStandard, 100, 27.0f);
                  },
                  true, 1.0f, 24.0f, 1.0f, {1, 2}, {100, 100}},
        CurveCase{"WhatIsNoPoint",
                  [](QuantHost& h) {
                      // Each slot added below breaks one condition for being a point. If one of
                      // them got in, the well list would grow past 1 and 2 and r would no longer
                      // be the 1 of two points.
                      TwoStandards(h);
                      h.Slot(3, 0, "D1", kTaskStandard, 0, 20.0f);       // no quantity
                      h.Slot(4, 0, "D1", kTaskStandard, -5, 20.0f);      // negative quantity
                      h.Slot(6, 0, "D1", kTaskStandard, 1e4, kNoCt);     // no Ct
                      h.Slot(7, 0, "D1", kTaskStandard, 1e4, 0.0f);      // Ct 0
                      h.Slot(8, 0, "D1", kTaskStandard, 1e4, kNaN);      // Ct not a number
                      h.Slot(9, 0, "D1", kTaskStandard, 1e4, kInf);      // Ct infinite
                      h.Slot(10, 0, "D1", kTaskStandard, kInf, 20.0f);   // quantity infinite
                      h.Slot(11, 0, "D1", kTaskStandard, kNaN, 20.0f);   // quantity not a number
                      h.Slot(12, 0, "D1", kTaskStandard, kQuantityNotSet, 20.0f);
                      // Quantity and Ct are good here; the record's cleared valid flag alone keeps
                      // the well out.
                      h.Slot(13, 0, "D1", kTaskStandard, 1e4, 20.0f).valid = 0;
                      h.Slot(14, 0, "D1", kTaskUnknown, 1e4, 20.0f);     // not a standard
                  },
                  true, -3.3f, 33.3f, 1.0f, {1, 2}, {10, 100}},
        CurveCase{"OnlyTheFirstStandardSlotOfTheDetectorCounts",
                  [](QuantHost& h) {
                      TwoStandards(h);
                      // Well 3 has another detector first, then D1 twice. The search passes over
                      // D0, takes 1000 from slot 1 and must not go on to the 1e6 in slot 3.
                      h.Slot(3, 0, "D0", kTaskStandard, 1, 40.0f);
                      h.Slot(3, 1, "D1", kTaskStandard, 1000, 23.4f);
                      h.Slot(3, 3, "D1", kTaskStandard, 1e6, 23.4f);
                  },
                  true, -3.3f, 33.3f, -1.0f, {1, 2, 3}, {10, 100, 1000}},
        CurveCase{"NamesCompareExactly",
                  [](QuantHost& h) {
                      TwoStandards(h);
                      h.Slot(3, 0, "d1", kTaskStandard, 1000, 20.0f);
                  },
                  true, -3.3f, 33.3f, 1.0f, {1, 2}, {10, 100}},
        CurveCase{"OneUsableStandardGivesNoCurve",
                  [](QuantHost& h) {
                      h.Slot(1, 0, "D1", kTaskStandard, 10, 30.0f);
                      // This slot has no Ct, which leaves a single point, and one point makes no
                      // line.
                      h.Slot(2, 0, "D1", kTaskStandard, 100, kNoCt);
                  },
                  false, 0, 0, 0, {}, {}},
        CurveCase{"NoResultsGiveNoCurve",
                  [](QuantHost& h) {
                      TwoStandards(h);
                      // The lookup of results then finds nothing, so no well has a Ct although the
                      // standards are laid out.
                      h.answerResults = false;
                  },
                  false, 0, 0, 0, {}, {}},
        CurveCase{"NoFileManagerGivesNoPlate",
                  [](QuantHost& h) {
                      TwoStandards(h);
                      h.fileManager = nullptr;
                  },
                  false, 0, 0, 0, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The r of three points off the line is Pearson's, from the correlation
// routine; two points are exactly 1 whatever they are.
TEST(Analysis, RIsPearsonsForMoreThanTwoPoints)
{
    QuantHost host;
    host.Slot(1, 0, "D1", kTaskStandard, 10, 30.0f);
    host.Slot(2, 0, "D1", kTaskStandard, 100, 27.0f);
    host.Slot(3, 0, "D1", kTaskStandard, 1000, 23.0f);
    CQUAnalysis analysis(nullptr, &host);
    analysis.Analyze(0);
    TAGSTANDARDCURVE curve;
    ASSERT_TRUE(analysis.GetStandardCurve("D1", curve));
    // x = 1, 2, 3; y = 30, 27, 23: r = -7 / sqrt(2 * 24.6667)
    EXPECT_NEAR(-7.0 / std::sqrt(2.0 * (74.0 / 3.0)), curve.r, 1e-6);
    // The slope is the sum of products over the sum of squares in x: -7 / 2 = -3.5.
    EXPECT_NEAR(-3.5, curve.slope, 1e-5);
}

// ---------------------------------------------------------------- quantities

struct QuantityCase {
    const char* name;
    // Runs after TwoStandards, so it can add wells to the base curve or overwrite wells 1 and 2 to
    // bend it.
    std::function<void(QuantHost&)> layout;
    // Wider than the sixteen bits the analysis uses, so that a case can pass 10 + 65536 and expect
    // the answer of well 10.
    int well;
    const char* detector;
    float expected; // kNoQuantity or a value checked to 1e-4 relative
};

class QuantityTest : public ::testing::TestWithParam<QuantityCase> {};

TEST_P(QuantityTest, Quantity)
{
    const QuantityCase& c = GetParam();
    QuantHost host;
    TwoStandards(host);
    c.layout(host);
    CQUAnalysis analysis(nullptr, &host);
    analysis.Analyze(0);
    // The record is fetched with the number cut to sixteen bits, but GetQuantity gets the full one
    // and has to cut it itself.
    const float q = analysis.GetQuantity(c.well, host.Well(static_cast<uint16_t>(c.well)), c.detector);
    // The no-quantity mark is compared exactly, since a tolerance could let a computed value pass
    // for it.
    if (c.expected == kNoQuantity)
        EXPECT_EQ(kNoQuantity, q);
    else
        EXPECT_NEAR(c.expected, q, std::fabs(c.expected) * 1e-4);
}

// Negative cycles leave the well without a reporter matrix, while 0 gives it a matrix of no
// cycles. The two are separate cases, and in both the well has no quantity.
void Unknown(QuantHost& h, int well, float ct, short cycles)
{
    h.Slot(well, 0, "D1", kTaskUnknown, kQuantityNotSet, ct);
    if (cycles >= 0)
        h.Cycles(well, cycles);
}

// The Ct 28.35 used throughout gives (28.35 - 33.3) / -3.3 = 1.5 and so 10^1.5, about 31.62. A Ct
// has to be below the well's cycle count: 28.35 passes with 29 cycles, 40 fails with 40.
INSTANTIATE_TEST_SUITE_P(
    Analysis, QuantityTest,
    ::testing::Values(
        QuantityCase{"UnknownOffTheCurve", [](QuantHost& h) { Unknown(h, 10, 28.35f, 40); }, 10, "D1",
                     std::pow(10.0f, 1.5f)},
        QuantityCase{"UnknownJustInsideTheCycles", [](QuantHost& h) { Unknown(h, 10, 28.35f, 29); }, 10, "D1",
                     std::pow(10.0f, 1.5f)},
        QuantityCase{"CtAtTheCycleCount", [](QuantHost& h) { Unknown(h, 10, 40.0f, 40); }, 10, "D1", kNoQuantity},
        QuantityCase{"CtPastTheCycleCount", [](QuantHost& h) { Unknown(h, 10, 41.0f, 40); }, 10, "D1", kNoQuantity},
        QuantityCase{"NoReporterMatrix", [](QuantHost& h) { Unknown(h, 10, 28.35f, -1); }, 10, "D1", kNoQuantity},
        QuantityCase{"MatrixOfNoCycles", [](QuantHost& h) { Unknown(h, 10, 28.35f, 0); }, 10, "D1", kNoQuantity},
        QuantityCase{"NoCt", [](QuantHost& h) { Unknown(h, 10, kNoCt, 40); }, 10, "D1", kNoQuantity},
        QuantityCase{"CtNotANumber", [](QuantHost& h) { Unknown(h, 10, kNaN, 40); }, 10, "D1", kNoQuantity},
        QuantityCase{"LargeQuantity", [](QuantHost& h) { Unknown(h, 10, 0.001f, 40); }, 10, "D1",
                     std::pow(10.0f, (0.001f - 33.3f) / -3.3f)},
        QuantityCase{"QuantityPastTheFloat",
                     [](QuantHost& h) {
                         // A shallow curve: slope -0.1 per decade.
                         h.Slot(1, 0, "D1", kTaskStandard, 10, 30.0f);
                         // The intercept becomes 30.1, so a Ct of 1 gives the exponent (1 - 30.1)
                         // / -0.1 = 291, far past the 38 or so that a float can hold.
                         h.Slot(2, 0, "D1", kTaskStandard, 100, 29.9f);
                         Unknown(h, 10, 1.0f, 40);
                     },
                     10, "D1", kNoQuantity},
        QuantityCase{"FlatCurveIsNoCurve",
                     [](QuantHost& h) {
                         h.Slot(1, 0, "D1", kTaskStandard, 10, 30.0f);
                         // Equal Cts make the slope 0, and turning a Ct into a quantity divides by
                         // the slope.
                         h.Slot(2, 0, "D1", kTaskStandard, 100, 30.0f);
                         Unknown(h, 10, 28.0f, 40);
                     },
                     10, "D1", kNoQuantity},
        QuantityCase{"NTCHasNoQuantity",
                     [](QuantHost& h) {
                         // The slot has an entered quantity, a Ct and enough cycles; its task
                         // alone denies it a quantity.
                         h.Slot(10, 0, "D1", kTaskNTC, 5, 28.35f);
                         h.Cycles(10, 40);
                     },
                     10, "D1", kNoQuantity},
        QuantityCase{"StandardPointGivesItsEnteredQuantity", [](QuantHost&) {}, 2, "D1", 100.0f},
        QuantityCase{"StandardWithoutCtIsNoPoint",
                     [](QuantHost& h) { h.Slot(3, 0, "D1", kTaskStandard, 1000, -1.0f); }, 3, "D1", kNoQuantity},
        QuantityCase{"DetectorNotInTheWell", [](QuantHost& h) { Unknown(h, 10, 28.35f, 40); }, 10, "D2",
                     kNoQuantity},
        QuantityCase{"DetectorWithoutCurve",
                     [](QuantHost& h) {
                         // The well has D2 with a Ct and cycles, but the standards are all D1's.
                         // One detector's curve must not serve another.
                         h.Slot(10, 0, "D2", kTaskUnknown, 0, 28.35f);
                         h.Cycles(10, 40);
                     },
                     10, "D2", kNoQuantity},
        QuantityCase{"TheWellNumberIsSixteenBits",
                     [](QuantHost& h) { Unknown(h, 10, 28.35f, 40); }, 10 + 65536, "D1", std::pow(10.0f, 1.5f)}),
    [](const auto& info) { return std::string(info.param.name); });

// Two standards whose Cts all but agree: the curve is nearly vertical, and
// what it gives is no quantity rather than infinity.
TEST(Analysis, NearlyEqualStandardsGiveNoInfiniteQuantity)
{
    QuantHost host;
    host.Slot(1, 0, "D1", kTaskStandard, 10, 30.0f);
    // Over 11 decades the Ct changes by about 1e-5, a slope near -9e-7. The Ct of 1 would then
    // need an exponent of some 3e7.
    host.Slot(2, 0, "D1", kTaskStandard, 1e12f, 30.0f - 1e-5f);
    Unknown(host, 10, 1.0f, 40);
    CQUAnalysis analysis(nullptr, &host);
    analysis.Analyze(0);
    const float q = analysis.GetQuantity(10, host.Well(10), "D1");
    EXPECT_EQ(kNoQuantity, q);
}

// ---------------------------------------------------------------- replicate groups

TEST(Analysis, ReplicateGroups)
{
    QuantHost host;
    TwoStandards(host);
    // A shared sample name puts the two standards into one replicate group.
    host.Sample(1, "Std");
    host.Sample(2, "Std");
    // Unknowns U1 in triplicate (one without Ct), U2 once, two equal Cts.
    const float cts[] = {28.35f, 28.35f, kNoCt};
    for (int i = 0; i < 3; ++i) {
        Unknown(host, 10 + i, cts[i], 40);
        host.Sample(10 + i, "U1");
    }
    Unknown(host, 20, 27.0f, 40);
    host.Sample(20, "U2");
    // Same task, the texts joined differently: two groups.
    host.Slot(30, 0, "AB", kTaskNTC, 0, 35.0f);
    host.Sample(30, "S1");
    // Joined without a separator, S1 with AB and S1A with B both read S1AB. Their different Cts
    // are there so that a merged group would show a count of 2.
    host.Slot(31, 0, "B", kTaskNTC, 0, 36.0f);
    host.Sample(31, "S1A");
    // No sample name: no group.
    Unknown(host, 40, 25.0f, 40);

    CQUAnalysis analysis(nullptr, &host);
    analysis.Analyze(0);

    const Result u1 = Stats(analysis, Key("U1", "D1", kTaskUnknown));
    ASSERT_TRUE(u1.found);
    // Three wells are in the group, but the one without a Ct is not counted.
    EXPECT_EQ(2, u1.ctCount);
    EXPECT_NEAR(28.35, u1.meanCt, 1e-5);
    EXPECT_EQ(0.0, u1.sdCt);
    EXPECT_EQ(2, u1.quantityCount);
    EXPECT_NEAR(31.6228, u1.meanQuantity, 1e-3);
    EXPECT_EQ(0.0, u1.sdQuantity);

    const Result u2 = Stats(analysis, Key("U2", "D1", kTaskUnknown));
    ASSERT_TRUE(u2.found);
    EXPECT_EQ(1, u2.ctCount);
    // A single value gives neither mean nor deviation: both read -1 although the count is 1.
    // Callers have to look at the count or the -1 before they show a mean.
    EXPECT_EQ(-1.0, u2.meanCt);
    EXPECT_EQ(-1.0, u2.sdCt);
    EXPECT_EQ(1, u2.quantityCount);
    EXPECT_EQ(-1.0, u2.meanQuantity);

    // The standards' group: two Cts and their entered quantities.
    const Result std = Stats(analysis, Key("Std", "D1", kTaskStandard));
    ASSERT_TRUE(std.found);
    EXPECT_NEAR(28.35, std.meanCt, 1e-5);
    // The deviation divides by n - 1: each Ct lies 1.65 from the mean of 28.35, and with two
    // values the divisor is 1, which gives about 2.33.
    EXPECT_NEAR(std::sqrt(2 * 1.65 * 1.65), std.sdCt, 1e-4);
    // Standards enter the group with the quantities typed in for them: (10 + 100) / 2 = 55.
    EXPECT_NEAR(55.0, std.meanQuantity, 1e-4);

    EXPECT_TRUE(Stats(analysis, Key("S1", "AB", kTaskNTC)).found);
    EXPECT_TRUE(Stats(analysis, Key("S1A", "B", kTaskNTC)).found);
    EXPECT_EQ(1, Stats(analysis, Key("S1", "AB", kTaskNTC)).ctCount);
    // The bare joined text must find nothing, which shows that the key keeps its three parts
    // apart.
    EXPECT_FALSE(Stats(analysis, CString("S1ABNTC")).found);

    // Well 40 has D1 as an unknown but no sample name; it must not have opened a group under an
    // empty one.
    const Result none = Stats(analysis, Key("", "D1", kTaskUnknown));
    EXPECT_FALSE(none.found);
    const Result empty = Stats(analysis, CString());
    EXPECT_FALSE(empty.found);
    // A failed lookup still writes its outputs: they read 0, not the -7 they held before.
    EXPECT_EQ(0, empty.ctCount);
    EXPECT_EQ(0.0, empty.meanCt);
    EXPECT_EQ(0.0, empty.sdCt);
    EXPECT_EQ(0, empty.quantityCount);
    EXPECT_EQ(0.0, empty.meanQuantity);
    EXPECT_EQ(0.0, empty.sdQuantity);
}

// Two passes of the sums of squares: a spread below the rounding of the
// sums reads 0, never the root of a negative number.
TEST(Analysis, NearlyEqualValuesNeverGiveANaNDeviation)
{
    QuantHost host;
    // The two values are neighbouring floats about 3.8e-6 apart, so the true deviation is near
    // 2.2e-6. The bound of 1e-5 below leaves room for rounding but not for a wrong formula.
    const float cts[] = {33.333333f, 33.333336f, 33.333333f};
    for (int i = 0; i < 3; ++i) {
        host.Slot(10 + i, 0, "D1", kTaskNTC, 0, cts[i]);
        host.Sample(10 + i, "N");
    }
    CQUAnalysis analysis(nullptr, &host);
    analysis.Analyze(0);
    const Result n = Stats(analysis, Key("N", "D1", kTaskNTC));
    ASSERT_TRUE(n.found);
    EXPECT_FALSE(std::isnan(n.sdCt));
    EXPECT_GE(n.sdCt, 0.0);
    EXPECT_LT(n.sdCt, 1e-5);
}

// ---------------------------------------------------------------- queries and lifecycle

TEST(Analysis, QueriesSeeNothingBeforeTheFirstAnalysis)
{
    QuantHost host;
    TwoStandards(host);
    host.Sample(1, "Std");
    CQUAnalysis analysis(nullptr, &host);
    TAGSTANDARDCURVE curve;
    EXPECT_FALSE(analysis.GetStandardCurve("D1", curve));
    // The list goes in with an entry to show that the call replaces its content; an append would
    // leave "stale" behind.
    CStringList names{"stale"};
    analysis.GetStandardCurveNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(analysis.HasStandards());
    EXPECT_FALSE(Stats(analysis, Key("Std", "D1", kTaskStandard)).found);
    EXPECT_FALSE(analysis.IsAnalyzed());

    analysis.Analyze(0);
    EXPECT_TRUE(analysis.IsAnalyzed());
    EXPECT_TRUE(analysis.HasStandards());
    analysis.GetStandardCurveNames(names);
    EXPECT_EQ(CStringList{"D1"}, names);
}

TEST(Analysis, EveryAnalysisReplacesTheLastOnesResults)
{
    // The first pass finds curves for D1 and D2. Before the second, well 1 is emptied and D2 is
    // taken out of well 2, which leaves D1 one point and D2 none.
    QuantHost host;
    TwoStandards(host);
    host.Slot(1, 1, "D2", kTaskStandard, 10, 30.0f);
    host.Slot(2, 1, "D2", kTaskStandard, 100, 27.0f);
    host.Sample(1, "Std");
    CQUAnalysis analysis(nullptr, &host);
    analysis.Analyze(0);
    CStringList names;
    analysis.GetStandardCurveNames(names);
    EXPECT_EQ((CStringList{"D1", "D2"}), names);

    host.Well(1) = TAGWELL();
    // A zero first character is what marks a slot as having no detector.
    host.Well(2).detectorName[1][0] = 0;
    analysis.Analyze(0);
    analysis.GetStandardCurveNames(names);
    EXPECT_TRUE(names.empty());
    // A D1 standard is still on the plate in well 2, so this answer follows the curves that were
    // fitted, not the tasks that were assigned.
    EXPECT_FALSE(analysis.HasStandards());
    EXPECT_FALSE(Stats(analysis, Key("Std", "D1", kTaskStandard)).found);
    // The flag says that an analysis has run, not that it found anything.
    EXPECT_TRUE(analysis.IsAnalyzed());
}

TEST(Analysis, MeltingDataAnywhereOnThePlate)
{
    QuantHost host;
    CQUAnalysis analysis(nullptr, &host);
    // Asked without a call to Analyze in between, and the answer changes as soon as the host has
    // melting data: it is read from the plate at each call, not kept from an analysis.
    EXPECT_FALSE(analysis.HasMeltingData());
    host.Melting(96);
    EXPECT_TRUE(analysis.HasMeltingData());
    CQUAnalysis orphan(nullptr, nullptr);
    EXPECT_FALSE(orphan.HasMeltingData());
    // With no host to ask, the analysis still succeeds and counts as done, with nothing in it.
    EXPECT_EQ(0, orphan.Analyze(0).GetID());
    EXPECT_TRUE(orphan.IsAnalyzed());
}

// What the analysis asks of the host, and as whom.
TEST(Analysis, RequestsComeFromTheOwner)
{
    QuantHost host;
    TwoStandards(host);
    Unknown(host, 10, 28.35f, 40);
    host.Sample(10, "U");
    orvex::testing::RecordingHost owner;
    CQUAnalysis analysis(&owner, &host);
    // The constructor makes this one request, before any analysis; Analyze then works with the
    // file manager found here.
    ASSERT_EQ(1, host.CountOf(SH_CMD_GETFILEMANAGER));
    EXPECT_EQ(&owner, host.Calls()[0].sender);
    EXPECT_EQ(0, host.Calls()[0].param);
    host.ClearCalls();
    analysis.Analyze(0);
    ASSERT_EQ(1, host.CountOf(SH_CMD_GETPLATE));
    EXPECT_EQ(0, host.CallsOf(SH_CMD_GETPLATE)[0].param);
    for (const auto& call : host.Calls())
        EXPECT_EQ(&owner, call.sender) << call.request;
    // D1's results for its curve, then once for its replicate groups.
    EXPECT_EQ(2, host.CountOf(SH_CMD_LOOKUPRESULTS));
    // The owner only lends its identity as the sender. It is never asked for anything itself.
    EXPECT_TRUE(owner.Calls().empty());
}

// Records filled to the brim by another module: names without their
// terminator are read to the field's width, nothing further.
TEST(Analysis, FullWidthNamesStayInTheirFields)
{
    QuantHost host;
    std::string longName(255, 'D');
    TAGWELL& w1 = host.Slot(1, 0, longName.c_str(), kTaskStandard, 10, 30.0f);
    TAGWELL& w2 = host.Slot(2, 0, longName.c_str(), kTaskStandard, 100, 26.7f);
    std::string fullName(256, 'D');
    for (TAGWELL* w : {&w1, &w2}) {
        // The helper wrote a terminated name of 255 characters; filling the whole field overwrites
        // the terminator too. A reader that looks for one would run on into the next field.
        std::memset(w->detectorName[0], 'D', sizeof w->detectorName[0]);
        std::memset(w->sampleName, 'S', sizeof w->sampleName);
    }
    // The results were filed under the 255-character name, so they are copied to the 256-character
    // one that the analysis will ask for.
    host.results[fullName] = host.results[longName];
    CQUAnalysis analysis(nullptr, &host);
    analysis.Analyze(0);
    TAGSTANDARDCURVE curve;
    ASSERT_TRUE(analysis.GetStandardCurve(fullName.c_str(), curve));
    EXPECT_EQ(2, curve.count);
    EXPECT_TRUE(Stats(analysis, Key(std::string(256, 'S').c_str(), fullName.c_str(), kTaskStandard)).found);
}

// ---------------------------------------------------------------- the record

TEST(StandardCurve, PointsCopyAndClear)
{
    TAGSTANDARDCURVE curve;
    EXPECT_EQ(0, curve.count);
    EXPECT_EQ(0, curve.name[0]);
    // SetPoints reads its arrays from index 1, so entry 0 is a filler. With a count of 3 it takes
    // entries 1 to 3, and well 9 gets 100.
    const float q[] = {0, 10, 100, 1000};
    const float ct[] = {0, 30, 27, 24};
    const int wells[] = {0, 4, 9, 12};
    curve.SetName("FAM1");
    curve.SetPoints(3, q, ct, wells);
    EXPECT_EQ(3, curve.count);
    EXPECT_EQ(100.0f, curve.GetPointQuantity(9));
    EXPECT_EQ(kNoQuantity, curve.GetPointQuantity(5));

    TAGSTANDARDCURVE copy;
    // The copy must own its points: the original is emptied next, and the copy still answers for
    // well 12.
    copy = curve;
    // A negative count is taken as 0 and empties the curve.
    curve.SetPoints(-2, q, ct, wells);
    EXPECT_EQ(0, curve.count);
    EXPECT_TRUE(curve.wells.empty());
    EXPECT_EQ(kNoQuantity, curve.GetPointQuantity(9));
    EXPECT_EQ(3, copy.count);
    EXPECT_EQ(1000.0f, copy.GetPointQuantity(12));
    EXPECT_STREQ("FAM1", copy.name);

    copy.SetName(std::string(2000, 'x'));
    // The name is cut to 1023 characters, followed by its terminator.
    EXPECT_EQ(1023u, std::strlen(copy.name));
    copy.Clear();
    EXPECT_EQ(0, copy.count);
    EXPECT_EQ(0, copy.name[0]);
    EXPECT_TRUE(copy.cts.empty());
}

} // namespace
