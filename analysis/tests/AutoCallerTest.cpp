/*
 * Tests the automatic baseline and threshold, from single routines up to a whole analysis. Made-up
 * curves go through the acceptance step and the search for the exponential start, then through
 * FitBaseline and ApplyBaseline, and at last through ComputeThreshold and the engine. Index i of a
 * curve holds cycle i + 1; a fit corrects the curve in place and records its window in the
 * settings. Fixtures that fit baselines first open the registry key that the window search depends
 * on. Wells count from 1 on the plate, but from 0 in the lists of windows and Cts.
 */
#include "AnalysisSettings.h"
#include "Baselib.h"
#include "CMNMatrix.h"
#include "EngineFixtures.h"
#include "KXAutoBaseline.h"
#include "KXBaseline.h"
#include "KXCallers.h"
#include "KVRAnalysisManager.h"
#include "KXResultObjects.h"
#include "KXThresholdAcceptance.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

namespace kt = kxthreshold;
namespace ka = kxauto;
using kxtest::EngineTestHost;
using kxtest::TestDocument;

namespace auto_caller_test {

// Marks an entry that holds no value. Arrays containing it are compared with == below, so the
// marker has to equal itself; a NaN in its place would fail even matching arrays.
constexpr float X = kt::kNoValue;

// ---------------------------------------------------------------- acceptance step

TEST(ThresholdAcceptance, TheClauseAtItsEdges)
{
    // Three conditions hold together on acceptance: the largest B is at most 0.1, the smallest A
    // is at least 0.05, and the largest B is not above the smallest A. The threshold is then the
    // smallest A, so {0.2, 0.3} against {0.1, 0.0} gives 0.2. std::nextafter moves a bound by one
    // float step, which tells an inclusive limit from a strict one. The 0 in the refused rows is a
    // filler and is not compared.
    const struct {
        const char* what;
        std::vector<float> a, b;
        bool accepted;
        float threshold;
    } cases[] = {
        {"largest B at 0.1", {0.2f, 0.3f}, {0.1f, 0.0f}, true, 0.2f},
        {"largest B just above 0.1", {0.2f, 0.3f}, {std::nextafter(0.1f, 1.0f), 0.0f}, false, 0},
        {"smallest A at 0.05", {0.05f, 0.3f}, {0.01f, 0.02f}, true, 0.05f},
        {"smallest A just below 0.05", {std::nextafter(0.05f, 0.0f), 0.3f}, {0.01f, 0.02f}, false, 0},
        {"largest B equal to the smallest A", {0.08f, 0.3f}, {0.08f, 0.02f}, true, 0.08f},
        {"largest B just above the smallest A", {0.08f, 0.3f}, {std::nextafter(0.08f, 1.0f), 0.02f}, false, 0},
        {"entries without value are passed over", {X, 0.4f, X}, {0.09f, X, X}, true, 0.4f},
        {"no B at all", {0.3f}, {X}, true, 0.3f},
        {"negative B", {0.3f, 0.2f}, {-0.2f, -0.1f}, true, 0.2f},
        {"no A at all", {X, X}, {0.01f, X}, false, 0},
        {"empty arrays", {}, {}, false, 0},
        {"NaN holds no value", {NAN, 0.3f}, {NAN, 0.02f}, true, 0.3f},
        {"infinities hold no value", {-INFINITY, 0.3f}, {INFINITY, 0.02f}, true, 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> a = c.a, b = c.b;
        // No row expects -1, so finding it again after a refusal shows that the output was left
        // alone.
        float threshold = -1.0f;
        EXPECT_EQ(kt::AcceptanceStep(a, b, threshold), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(threshold, c.threshold);
            // Nothing is removed when a threshold is accepted.
            EXPECT_EQ(a.size(), c.a.size());
            EXPECT_EQ(b.size(), c.b.size());
        } else {
            EXPECT_EQ(threshold, -1.0f);
        }
    }
}

TEST(ThresholdAcceptance, ARefusedStepRemovesTheSmallestAAndTheLargestB)
{
    // A refusal shortens both sides by one entry, even a side that holds no values, so repeated
    // steps come to an end. Of {0.5, 0.01, 0.01} the first 0.01 goes; a side that is already empty
    // stays empty.
    const struct {
        const char* what;
        std::vector<float> a, b, aAfter, bAfter;
    } cases[] = {
        {"the first of equal ones", {0.5f, 0.01f, 0.01f}, {0.3f, 0.0f, 0.3f}, {0.5f, 0.01f}, {0.0f, 0.3f}},
        {"without values index 0 goes", {X, X, 0.01f}, {X, X, X}, {X, X}, {X, X}},
        {"without any A index 0 of A goes", {X, X}, {0.0f, 0.5f}, {X}, {0.0f}},
        {"one side empty", {}, {0.5f}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> a = c.a, b = c.b;
        float threshold = -1.0f;
        EXPECT_FALSE(kt::AcceptanceStep(a, b, threshold));
        EXPECT_EQ(a, c.aAfter);
        EXPECT_EQ(b, c.bAfter);
    }
}

TEST(ThresholdAcceptance, StepsWalkDownToAnAcceptableThreshold)
{
    // An early riser (A 0.02) and a high baseline (B 0.4) are dropped first.
    std::vector<float> a = {0.3f, 0.02f, 0.25f, 0.6f};
    // The first step sees a B of 0.4 above 0.1 and an A of 0.02 below 0.05, refuses and takes out
    // both. The second finds 0.25 as the smallest A and 0.03 as the largest B, which meets the
    // three conditions.
    std::vector<float> b = {0.01f, 0.4f, 0.03f, 0.02f};
    float threshold = 0;
    EXPECT_FALSE(kt::AcceptanceStep(a, b, threshold));
    ASSERT_TRUE(kt::AcceptanceStep(a, b, threshold));
    EXPECT_EQ(threshold, 0.25f);
    // Usability is asked apart from acceptance, and its limit is exclusive: the float just below
    // 10000 passes, 10000 itself does not.
    EXPECT_TRUE(kt::IsUsableThreshold(threshold));
    EXPECT_TRUE(kt::IsUsableThreshold(std::nextafter(10000.0f, 0.0f)));
    EXPECT_FALSE(kt::IsUsableThreshold(10000.0f));
    EXPECT_FALSE(kt::IsUsableThreshold(INFINITY));
}

// ---------------------------------------------------------------- curves

using Curve = std::vector<float>;

// base + amplitude / (1 + exp(-(cycle - mid) / width)) for cycles 1 to n.
Curve Sigmoid(int n, double mid, double width, double amplitude, double base = 0.0)
{
    // Cycle x lands at index x - 1. With mid 25, width 1.5 and amplitude 2, cycle 22 gets 2 / (1 +
    // e^2) = 0.2384, a value the threshold tests rely on.
    Curve y(static_cast<size_t>(n));
    for (int x = 1; x <= n; ++x)
        y[size_t(x - 1)] = float(base + amplitude / (1.0 + std::exp(-(x - mid) / width)));
    return y;
}

Curve Sum(const Curve& a, const Curve& b)
{
    // The result has the length of a, and b is read up to that length, so b must not be shorter.
    Curve y(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        y[i] = a[i] + b[i];
    return y;
}

// A slowly rising baseline under a rise at cycle 30.
Curve LinearBaseline()
{
    // The step from cycle 21 to 22 is 0.005 + 0.0047 = 0.0097, the one from 22 to 23 is 0.005 +
    // 0.0090 = 0.0140. The step limit of 0.01 lies between them, which puts the exponential start
    // at cycle 21.
    Curve y(40);
    for (int x = 1; x <= 40; ++x)
        y[size_t(x - 1)] = float(1.0 + 0.005 * x + 2.0 / (1.0 + std::exp(-(x - 30) / 1.5)));
    return y;
}

// A decaying baseline (bleaching) under the same rise: only a late window of
// it is straight.
Curve DecayingBaseline(int n = 40)
{
    // The decaying term adds 1.56 at cycle 1, 0.35 at cycle 7 and 0.008 at cycle 22, so the early
    // cycles bend strongly and the late ones hardly at all.
    Curve y(static_cast<size_t>(n));
    for (int x = 1; x <= n; ++x)
        y[size_t(x - 1)] = float(1.0 + 2.0 * std::exp(-x / 4.0) + 2.0 / (1.0 + std::exp(-(x - 30) / 1.5)));
    return y;
}

// Flat with a little noise: no rise anywhere.
Curve FlatNoisy()
{
    // With a ripple of 0.002 no step can exceed 0.004, which stays under the step limit of 0.01.
    Curve y(40);
    for (int i = 0; i < 40; ++i)
        y[size_t(i)] = float(1.0 + 0.002 * std::sin(i * 2.7));
    return y;
}

// ---------------------------------------------------------------- exponential start

TEST(ExponentialStart, Cases)
{
    // Both results are cycles counted from 1. The start is found by going back from the peak to a
    // step of at most 0.01: in the clean sigmoid the step from 18 to 19 is 0.0173 and the one from
    // 17 to 18 is 0.0090, so the start is 17. The flat curve and the one that is not ready give
    // 39, one less than their 40 values, with found false.
    const struct {
        const char* what;
        Curve y;
        bool ready;
        int start, peakEnd;
        bool found;
    } cases[] = {
        {"clean sigmoid", Sigmoid(40, 25, 1.5, 2.0), true, 17, 22, true},
        {"not ready: nothing is searched", Sigmoid(40, 25, 1.5, 2.0), false, 39, 39, false},
        {"noisy flat curve", FlatNoisy(), true, 39, 39, false},
        {"a later rise above 0.8 of the first wins", Sum(Sigmoid(40, 12, 1.5, 1.0), Sigmoid(40, 28, 1.5, 0.9)), true,
         21, 25, true},
        {"a later rise below 0.8 of the first loses", Sum(Sigmoid(40, 12, 1.5, 1.0), Sigmoid(40, 28, 1.5, 0.5)),
         true, 5, 9, true},
        {"no step at most 0.01 before the peak", Sum(Sigmoid(40, 20, 2.0, 5.0), [] {
             // Each step of this slope is 0.1 before the sigmoid adds to it, so going back meets
             // no step of 0.01 or less and the start comes out as cycle 2.
             Curve slope(40);
             for (int x = 1; x <= 40; ++x)
                 slope[size_t(x - 1)] = float(0.1 * x);
             return slope;
         }()),
         true, 2, 17, true},
        {"p of 1 with a steep step", {0.0f, 0.5f}, true, 1, 1, false},
        {"p of 1 with a flat step", {0.0f, 0.005f}, true, 1, 1, false},
        {"p of 2 with a steep step", {0.0f, 0.5f, 1.0f}, true, 2, 2, false},
        {"one value", {1.0f}, true, 0, 0, false},
        {"no values", {}, true, 0, 0, false},
        {"NaN and infinite values", {NAN, 1, 2, INFINITY, 3, 4, 5, 6, 7, NAN, 8, 9, -INFINITY, 10}, true, 12, 13, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The data pointer of an empty vector may be null, so the length has to be looked at
        // before any value is read.
        const ka::ExponentialStart e = ka::FindExponentialStart(c.y.data(), int(c.y.size()), c.ready);
        EXPECT_EQ(e.start, c.start);
        EXPECT_EQ(e.peakEnd, c.peakEnd);
        EXPECT_EQ(e.found, c.found);
    }
}

// ---------------------------------------------------------------- FitBaseline

class FitBaselineTest : public orvex::testing::TempRootTest {
protected:
    // Without the company key the window search reads as off.
    FitBaselineTest()
    {
        // GoogleTest's ASSERT macros return from the function and cannot stand in a constructor,
        // hence EXPECT. Tests that set no values run with the key alone.
        CRegistryKey key;
        EXPECT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
    }

    // A failing ASSERT in here leaves this helper but not the test that called it; the test goes
    // on with the failure recorded.
    static void Set(const char* name, DWORD value)
    {
        CRegistryKey key;
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
        ASSERT_TRUE(key.SetDWORD(name, value));
    }
};

// The five values that steer the window. A row written as {} takes these defaults, and as all five
// are set before each fit, nothing carries over from the row before.
struct Registry {
    DWORD variable = 1, fixed = 5, stop = 5, minFull = 10, backup = 0;
};

// What the window was filled with.
enum class Kind { Fit, Mean, Fallback };

TEST_F(FitBaselineTest, WindowsOverTheRegistryValues)
{
    // The largest DWORD, which is -1 when read as signed. Rows with it expect a window held within
    // the curve or the fallback, so arithmetic that wraps around would show.
    constexpr DWORD kHuge = 0xFFFFFFFF;
    const Curve linear = LinearBaseline(), decaying = DecayingBaseline(), flat = FlatNoisy();
    // Exponential starts: linear 21, decaying 22; the flat curve has none (39).
    const struct {
        // The window ends at the exponential start less the backup, 22 - 3 = 19, and the fixed one
        // begins its width earlier, 19 - 5 = 14, but not before cycle 1. With the variable width
        // on, an earlier straight window such as 7 to 22 is taken instead. An end below the full
        // width leads to the mean, 22 - 16 = 6 being the shortest such window here; with five
        // cycles or fewer the fallback 1 to 3 is recorded.
        const char* what;
        const Curve& y;
        Registry r;
        uint16_t start, end;
        Kind kind;
    } cases[] = {
        {"straight baseline: the whole window", linear, {}, 1, 21, Kind::Fit},
        {"bent baseline: the first straight window", decaying, {}, 7, 22, Kind::Fit},
        {"variable width off: the fixed window", decaying, {0, 5, 5, 10, 0}, 17, 22, Kind::Fit},
        {"no straight window before the scan stop", decaying, {1, 5, 16, 10, 0}, 17, 22, Kind::Fit},
        {"scan stop at the baseline end", decaying, {1, 5, 22, 10, 0}, 1, 3, Kind::Fallback},
        {"scan stop 0xFFFFFFFF", decaying, {1, 5, kHuge, 10, 0}, 1, 3, Kind::Fallback},
        {"scan stop 0: a one-point window is straight", decaying, {1, 5, 0, 10, 17}, 1, 3, Kind::Fallback},
        {"backed up from the start", decaying, {0, 5, 5, 10, 3}, 14, 19, Kind::Fit},
        {"fixed window before cycle 1", decaying, {0, 1000, 5, 10, 0}, 1, 22, Kind::Fit},
        {"fixed width 0xFFFFFFFF", decaying, {0, kHuge, 5, 10, 0}, 1, 22, Kind::Fit},
        {"fixed width 0: a one-point line", decaying, {0, 0, 5, 10, 0}, 1, 3, Kind::Fallback},
        {"shorter than the full width: the mean", decaying, {1, 5, 5, 100, 0}, 1, 22, Kind::Mean},
        {"full width 0xFFFFFFFF", decaying, {1, 5, 5, kHuge, 0}, 1, 22, Kind::Mean},
        {"mean over six cycles", decaying, {1, 5, 5, 10, 16}, 1, 6, Kind::Mean},
        {"five cycles: the fallback", decaying, {1, 5, 5, 10, 17}, 1, 3, Kind::Fallback},
        {"full width 0 with two cycles: the cubic fails", decaying, {1, 5, 5, 0, 20}, 1, 3, Kind::Fallback},
        {"backup 0xFFFFFFFF", decaying, {1, 5, 5, 10, kHuge}, 1, 3, Kind::Fallback},
        {"no rise: a line to the end", flat, {}, 1, 39, Kind::Fit},
        {"no rise, backed up", flat, {1, 5, 5, 10, 5}, 1, 34, Kind::Fit},
        {"no rise, one cycle left: the line fails", flat, {1, 5, 5, 10, 38}, 1, 3, Kind::Fallback},
        {"no rise, none left", flat, {1, 5, 5, 10, 39}, 1, 3, Kind::Fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Set("VariableWidthBaseline", c.r.variable);
        Set("FixedBaselineWidth", c.r.fixed);
        Set("BaselineScanStopDelta", c.r.stop);
        Set("MinFullBaselineWidth", c.r.minFull);
        Set("BackupFromExponential", c.r.backup);
        TAGWELL record;
        std::snprintf(record.detectorName[0], 256, "FAM");
        CAnalysisSettings settings;
        CString detector = "FAM";
        // FitBaseline changes the curve in place, so it gets a copy. Taking off a straight line
        // leaves each second difference y[i + 1] - 2 y[i] + y[i - 1] as it was, and the last check
        // needs the untouched values for that.
        Curve y = c.y;
        AutoCallerM900 caller;
        // Well 3 counts from 1 here, while its window is read back under 2. The last argument of 0
        // names no melting start, so the whole curve is searched.
        EXPECT_TRUE(caller.FitBaseline(nullptr, &detector, &settings, 3, &record, y.data(), short(y.size()), 0));
        uint16_t start = 0, end = 0;
        ASSERT_TRUE(settings.GetWellBaseline(2, start, end));
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        switch (c.kind) {
        case Kind::Fit: {
            // The line runs through the window's values.
            double mean = 0;
            for (int x = start; x <= end; ++x)
                mean += y[size_t(x - 1)];
            // Over the bent window 1 to 22 single values stay well away from 0 after the fit, but
            // those above and below the line cancel, so their mean is what can be tested.
            EXPECT_NEAR(mean / (end - start + 1), 0.0, 0.02);
            break;
        }
        case Kind::Mean: {
            // Cycles 2 to end + 1 average to 0.
            double mean = 0;
            for (int i = 1; i <= end; ++i)
                mean += y[size_t(i)];
            EXPECT_NEAR(mean / end, 0.0, 1e-5);
            break;
        }
        case Kind::Fallback:
            EXPECT_NEAR((y[0] + y[1] + y[2]) / 3.0, 0.0, 1e-5);
            break;
        }
        // A straight line or a constant was taken away: the bends stay.
        for (size_t i = 1; i + 1 < y.size(); ++i)
            EXPECT_NEAR(y[i + 1] - 2 * y[i] + y[i - 1], c.y[i + 1] - 2 * c.y[i] + c.y[i - 1], 1e-4) << i;
    }
}

TEST_F(FitBaselineTest, AStraightBaselineIsRemovedUpToTheRise)
{
    // The tolerance widens after cycle 18 because the rise begins to show: it adds 0.0007 at cycle
    // 18 and 0.0049 at cycle 21. The line is taken off beyond its window too, which leaves about
    // 2.0, the height of the rise, at cycle 40.
    Curve y = LinearBaseline();
    TAGWELL record;
    std::snprintf(record.detectorName[0], 256, "FAM");
    CAnalysisSettings settings;
    CString detector = "FAM";
    AutoCallerM900 caller;
    ASSERT_TRUE(caller.FitBaseline(nullptr, &detector, &settings, 1, &record, y.data(), 40, 0));
    // The window reaches the foot of the rise at cycle 21.
    for (int x = 1; x <= 21; ++x)
        EXPECT_NEAR(y[size_t(x - 1)], 0.0, x <= 18 ? 1e-3 : 5e-3) << x;
    EXPECT_NEAR(y[39], 2.0, 1e-2);
}

TEST_F(FitBaselineTest, TheSearchStopsAtTheMeltingStart)
{
    // Readings past cycle 40 belong to the melt: a drop there must not move
    // the start.
    Curve y = DecayingBaseline(60);
    // After about 3 at cycle 40 the readings jump to 8 and 9 and then drop to 3 again and again,
    // in steps far larger than those of the rise at cycle 30.
    for (size_t i = 40; i < 60; ++i)
        y[i] = 3.0f + float(i % 7);
    // A start of 0 is no window; it marks the rows that are compared with the search over all 60
    // values. The row with 0 search cycles supplies that window, so it has to come before 1000 and
    // -7.
    const struct {
        short searchCycles;
        uint16_t start, end;
    } cases[] = {{40, 7, 22}, {0, 0, 0}, {1000, 0, 0}, {-7, 0, 0}, {1, 1, 3}, {2, 1, 3}};
    uint16_t allStart = 0, allEnd = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.searchCycles);
        TAGWELL record;
        std::snprintf(record.detectorName[0], 256, "FAM");
        CAnalysisSettings settings;
        CString detector = "FAM";
        Curve v = y;
        AutoCallerM900 caller;
        ASSERT_TRUE(caller.FitBaseline(nullptr, &detector, &settings, 1, &record, v.data(), 60, c.searchCycles));
        uint16_t start = 0, end = 0;
        ASSERT_TRUE(settings.GetWellBaseline(0, start, end));
        if (c.start) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
        } else if (allEnd == 0) {
            allStart = start;
            allEnd = end;
            // Shows that the melt does move the end once it is searched; otherwise the row with 40
            // would prove nothing.
            EXPECT_NE(end, 22);
        } else {
            // Beyond the curve, or no melting start, reads as the whole
            // curve; one that leaves fewer than three cycles gives the
            // fallback.
            EXPECT_EQ(start, allStart);
            EXPECT_EQ(end, allEnd);
        }
    }
}

// ---------------------------------------------------------------- ApplyBaseline

class ThrowingAutoCaller : public AutoCallerM900 {
public:
    // ApplyBaseline reaches the fit through this virtual method, so the override raises the
    // exception inside the correction without needing a curve that breaks the fit.
    bool FitBaseline(const char*, CString*, CAnalysisSettings*, int, TAGWELL*, float*, short, short) override
    {
        throw CMemoryException();
    }
};

TEST_F(FitBaselineTest, ApplyBaselineFitsOnlyReadyUsableCurves)
{
    Curve noisy = LinearBaseline();
    for (size_t i = 0; i < noisy.size(); ++i)
        noisy[i] *= (i % 2 ? 1.4f : 0.6f);
    // Forty clean cycles, then melting readings far apart from each other.
    Curve melted = LinearBaseline();
    for (int i = 0; i < 20; ++i)
        melted.push_back(i % 2 ? 0.5f : 3.5f);
    // A window of 1 to 21 shows that the fit ran, 1 to 3 that the fallback took its place. Noise
    // is written as a status by the call itself, while a status of kNoCrossing set before is kept.
    // A run in progress and an unused slot get the fallback with their status left at 0.
    const struct {
        const char* what;
        Curve y;
        short meltingStart;
        bool skip;
        int statusBefore, use;
        int status;
        uint16_t start, end;
    } cases[] = {
        {"usable curve", LinearBaseline(), 0, false, 0, 1, 0, 1, 21},
        {"run in progress", LinearBaseline(), 0, true, 0, 1, 0, 1, 3},
        {"constant curve", Curve(40, 2.0f), 0, false, 0, 1, kxbaseline::kNoisy, 1, 3},
        {"noisy curve", noisy, 0, false, 0, 1, kxbaseline::kNoisy, 1, 3},
        {"not ready: no threshold crossing before", LinearBaseline(), 0, false, kxbaseline::kNoCrossing, 1,
         kxbaseline::kNoCrossing, 1, 3},
        {"slot not used", LinearBaseline(), 0, false, 0, 0, 0, 1, 3},
        {"the melting readings are no cycle noise", melted, 40, false, 0, 1, 0, 1, 21},
        {"without a melting start they are", melted, 0, false, 0, 1, kxbaseline::kNoisy, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TAGWELL record;
        std::snprintf(record.detectorName[0], 256, "FAM");
        record.ctStatus[0] = c.statusBefore;
        record.detectorUse[0] = c.use;
        CAnalysisSettings settings;
        CString detector = "FAM";
        Curve y = c.y;
        AutoCallerM900 caller;
        // The range 1 to 3 passed here does not decide the result: usable curves still get the
        // window 1 to 21.
        EXPECT_TRUE(caller.ApplyBaseline(nullptr, &detector, &settings, 1, &record, y.data(), short(y.size()),
                                         c.meltingStart, 1, 3, c.skip));
        EXPECT_EQ(record.ctStatus[0], c.status);
        uint16_t start = 0, end = 0;
        ASSERT_TRUE(settings.GetWellBaseline(0, start, end));
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST(AutoCallerM900, AFailureInTheBaselineShowsItsMessage)
{
    orvex::testing::StrictPresenter presenter;
    presenter.ScriptAnswer(orvex::IDOK);
    TAGWELL record;
    std::snprintf(record.detectorName[0], 256, "FAM");
    CAnalysisSettings settings;
    CString detector = "FAM";
    Curve y = LinearBaseline();
    ThrowingAutoCaller caller;
    EXPECT_FALSE(caller.ApplyBaseline(nullptr, &detector, &settings, 1, &record, y.data(), 40, 0, 1, 3, false));
    // The exception comes before a value has been changed, so the curve must equal a newly
    // computed one exactly.
    EXPECT_EQ(y, LinearBaseline());
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unexpected failure while Applying Baseline Correction");
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");
    EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONEXCLAMATION);
}

// ---------------------------------------------------------------- ComputeThreshold

class ComputeThresholdTest : public orvex::testing::TempRootTest {
protected:
    // The host is given the document's manager, so doc has to be declared before host: members are
    // built in that order and destroyed in reverse. The settings pointer comes out of the
    // manager's map and is not deleted here. It stays null if the lookup finds nothing, which the
    // tests check first.
    ComputeThresholdTest() : host(&doc.Manager())
    {
        host.AddDetector("FAM", "FAM");
        for (int w = 1; w <= 12; ++w)
            host.Assign(w, 0, "FAM");
        CAnalysisSettings* s = nullptr;
        doc.Manager().GetAnalysisSettingsDetectorMap(nullptr)->LookupSettings("FAM", s);
        settings = s;
    }

    // A delta Rn curve of the clean rise, scaled: its A is 0.2384 and its
    // B 0.0096 times the scale.
    void Store(int well, const Curve& y, const char* detector = "FAM")
    {
        // The curve sits in row 1 with cycle i + 1 in column i + 1; column 0 is not filled, hence
        // the extra column.
        auto* m = new CDetectorMatrix(1, long(y.size()) + 1, {detector});
        for (size_t i = 0; i < y.size(); ++i)
            m->m_pRows[1][i + 1] = y[i];
        doc.Manager().SetReporterAt(nullptr, new CKXClippedMatrix(m), well, true);
    }
    static Curve Rise(double scale) { return Sigmoid(40, 25, 1.5, 2.0 * scale); }

    bool Compute()
    {
        CString detector = "FAM";
        AutoCallerM900 caller;
        // The plate size sets the length of the caller's arrays, so it comes before the
        // computation.
        caller.SetPlateSize(96);
        return caller.ComputeThreshold(nullptr, &detector, &host, settings, &doc.Manager());
    }

    TestDocument doc;
    EngineTestHost host;
    CAnalysisSettings* settings = nullptr;
};

TEST_F(ComputeThresholdTest, TheSmallestAcceptableRiseAmongQualifyingWells)
{
    ASSERT_NE(settings, nullptr);
    orvex::testing::StrictPresenter presenter;
    // The A values of wells 1 to 3 are 0.2384, 0.1907 and 0.3576, that of well 4 is 0.0238. The
    // last is below 0.05, so the first step is refused and drops it; the next accepts the smallest
    // one left, 0.1907.
    Store(1, Rise(1.0));
    Store(2, Rise(0.8));
    Store(3, Rise(1.5));
    // Too early a rise: dropped by the first step.
    Store(4, Rise(0.1));
    // Left out, though each would be the smallest acceptable A.
    Store(5, Rise(0.5));
    // A rise scaled by 0.5 has an A of 0.1192, less than the expected 0.1907, so letting in such a
    // well would change the threshold. Each well from 5 to 11 is kept out for a reason of its own:
    // task, single reading, omission, noise, unused slot, other detector, record not valid.
    host.plate.wells[5].task[0] = "NTC";
    Store(6, {0.06f});
    Store(7, Rise(0.5));
    host.plate.wells[7].omitted = 1;
    Store(8, Rise(0.5));
    host.plate.wells[8].ctStatus[0] = kxbaseline::kNoisy;
    Store(9, Rise(0.5));
    host.plate.wells[9].detectorUse[0] = 0;
    Store(10, Rise(0.5), "VIC");
    Store(11, Rise(0.5));
    host.plate.wells[11].valid = 0;

    EXPECT_TRUE(Compute());
    // Index 21 is cycle 22, where the peak ends. The threshold is taken from the curve as it
    // stands, so exact equality holds.
    EXPECT_EQ(settings->m_Threshold, Rise(0.8)[21]);
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

TEST_F(ComputeThresholdTest, WithoutAnAcceptableRiseTheManualThresholdStands)
{
    ASSERT_NE(settings, nullptr);
    settings->m_Threshold = 0.35f;
    // Scales of 0.1, 0.15 and 0.05 give A values of 0.024, 0.036 and 0.012, all below 0.05, and
    // the refusals take them away until none is left.
    const struct {
        const char* what;
        std::vector<double> scales;
    } cases[] = {
        {"every candidate removed", {0.1, 0.15, 0.05}},
        {"at or above 10000", {}},
        {"no qualifying well", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one document, so the curves of the row before go first; the last row
        // would otherwise find wells after all.
        for (int w = 1; w <= 3; ++w)
            doc.Manager().RemoveReporterAt(nullptr, w, true);
        for (size_t i = 0; i < c.scales.size(); ++i)
            Store(int(i + 1), Rise(c.scales[i]));
        // This row needs a narrower rise than Rise gives, so it is recognised by its name. If only
        // the name in the table changed, no curve would be stored and the row would still pass.
        if (std::string(c.what) == "at or above 10000") {
            // A = 17986, B = 0.0003: accepted, then refused.
            Store(1, Sigmoid(40, 25, 0.5, 1e6));
        }
        orvex::testing::StrictPresenter presenter;
        presenter.ScriptAnswer(orvex::IDOK);
        // Finding no threshold is no failure to the caller: it returns true, keeps the manual
        // value and tells the user.
        EXPECT_TRUE(Compute());
        EXPECT_EQ(settings->m_Threshold, 0.35f);
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Unable to automatically compute valid threshold for FAM \n\nUsing the manual "
                                 "threshold = 0.350000");
        EXPECT_EQ(boxes[0].caption, "K4Q KVR");
        EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONINFORMATION);
    }
    // A tenth of that rise is accepted.
    doc.Manager().RemoveReporterAt(nullptr, 1, true);
    // The peak ends at cycle 23 with 1e5 / (1 + e^4) = 1798.6, below the limit of 10000.
    Store(1, Sigmoid(40, 25, 0.5, 1e5));
    orvex::testing::StrictPresenter presenter;
    EXPECT_TRUE(Compute());
    EXPECT_NEAR(settings->m_Threshold, 1798.62f, 0.01f);
}

TEST_F(ComputeThresholdTest, DamagedCurvesAndAMissingHostEndQuietly)
{
    ASSERT_NE(settings, nullptr);
    // Damage far from the rise leaves it found; a curve of NaN offers none.
    Curve damaged = Rise(1.0);
    damaged[4] = INFINITY;
    damaged[6] = NAN;
    Store(1, damaged);
    Store(2, Curve(40, NAN));
    Store(3, Rise(0.8));
    {
        // The block ends this presenter before the next one is built, so the single box counted
        // below belongs to the call without a host.
        orvex::testing::StrictPresenter presenter;
        EXPECT_TRUE(Compute());
        EXPECT_EQ(settings->m_Threshold, Rise(0.8)[21]);
    }
    // Without a host there is no plate to look at.
    orvex::testing::StrictPresenter presenter;
    presenter.ScriptAnswer(orvex::IDOK);
    CString detector = "FAM";
    AutoCallerM900 caller;
    settings->m_Threshold = 0.3f;
    EXPECT_TRUE(caller.ComputeThreshold(nullptr, &detector, nullptr, settings, &doc.Manager()));
    EXPECT_EQ(settings->m_Threshold, 0.3f);
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].text,
              "Unable to automatically compute valid threshold for FAM \n\nUsing the manual threshold = 0.300000");
}

TEST_F(ComputeThresholdTest, TheRiseIsSearchedOverTheAmplificationCyclesOnly)
{
    ASSERT_NE(settings, nullptr);
    // Forty cycles, then thirty melting readings that step up again: over
    // all seventy values every curve "rises" in its melt, far above 0.1.
    const double scales[] = {1.0, 0.8, 1.5};
    std::vector<Curve> cycles;
    for (int w = 1; w <= 3; ++w) {
        const double scale = scales[w - 1];
        // The second rise has 0.9 of the height of the first, more than the 0.8 that lets a later
        // rise win. It stands on top of the first one, about 2.0 for a scale of 1, so its B is far
        // above 0.1.
        const Curve y = Sum(Sigmoid(70, 25, 1.5, 2.0 * scale), Sigmoid(70, 48, 1.5, 1.8 * scale));
        Store(w, y);
        cycles.emplace_back(y.begin(), y.begin() + 40);
    }
    // The expected threshold is the smallest A that the same search finds in the first 40 cycles;
    // FLT_MAX gives way to the first one.
    float cut = FLT_MAX;
    for (const Curve& y : cycles)
        cut = std::min(cut, y[size_t(ka::FindExponentialStart(y.data(), 40, true).peakEnd - 1)]);
    const struct {
        int meltingStart;
        bool found;
    } cases[] = {
        {40, true},
        // The run has no melting readings: the whole curve.
        {-1, false}, {0, false}, {-7, false},
        // Past the curve: the whole curve, and nothing read beyond it.
        {1000, false},
        // Fewer than three cycles: no threshold.
        {1, false}, {2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meltingStart);
        // ComputeThreshold has no argument for the melting start, so the host must hold it before
        // the call. The threshold is put back as well, or one accepted in the row before would
        // pass for the manual value.
        host.meltingStart = c.meltingStart;
        settings->m_Threshold = 0.35f;
        orvex::testing::StrictPresenter presenter;
        if (!c.found)
            presenter.ScriptAnswer(orvex::IDOK);
        EXPECT_TRUE(Compute());
        EXPECT_EQ(settings->m_Threshold, c.found ? cut : 0.35f);
        EXPECT_EQ(presenter.MessageBoxes().size(), c.found ? 0u : 1u);
    }
}

// ---------------------------------------------------------------- through the engine

class AutomaticAnalysisTest : public orvex::testing::TempRootTest {
protected:
    static constexpr int kFrames = 40;
    static constexpr double kAmplitude = 2.0, kWidth = 1.5;

    // The readings of 100 make a run of 40 frames over four wells; the curves come from the dye
    // matrices stored at the end. Wells 1 to 3 rise at cycles 20, 24 and 28. Well 4 rises at 24,
    // with factors of 0.6 and 1.4 in turn that make it noisy.
    AutomaticAnalysisTest() : host(&doc.Manager())
    {
        CRegistryKey key;
        EXPECT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
        doc.SetWells({1, 2, 3, 4});
        for (int f = 0; f < kFrames; ++f)
            for (int w = 1; w <= 4; ++w)
                doc.SetReading(f, w, {100, 100, 100, 100});
        host.AddDetector("FAM", "FAM");
        for (int w = 1; w <= 4; ++w)
            host.Assign(w, 0, "FAM");
        doc.Manager().SetPassiveReference("ROX");
        CAnalysisSettings* s = nullptr;
        doc.Manager().GetAnalysisSettingsDetectorMap(nullptr)->LookupSettings("FAM", s);
        settings = s;
        for (int w = 1; w <= 3; ++w)
            StoreDyes(w, Rn(kMid[w - 1]));
        Curve noisy = Rn(24);
        for (size_t i = 0; i < noisy.size(); ++i)
            noisy[i] *= (i % 2 ? 1.4f : 0.6f);
        StoreDyes(4, noisy);
    }

    // Rn: a slowly rising baseline under a rise at mid.
    static Curve Rn(double mid)
    {
        Curve y(kFrames);
        for (int x = 1; x <= kFrames; ++x)
            y[size_t(x - 1)] = float(1.0 + 0.004 * x + kAmplitude / (1.0 + std::exp(-(x - mid) / kWidth)));
        return y;
    }

    // The reporter over a constant passive dye of 2.
    void StoreDyes(int well, const Curve& rn)
    {
        // Rows are frames counted from 1. FAM holds twice the wanted value and ROX holds 2, so
        // dividing by the passive reference gives the curve back.
        auto* m = new CMatrix(kFrames, 2);
        for (int f = 0; f < kFrames; ++f) {
            m->SetAt(f + 1, 1, 2.0f * rn[size_t(f)]);
            m->SetAt(f + 1, 2, 2.0f);
        }
        doc.Manager().SetMCDataAt(nullptr, new CKXMCMatrix(m, {"FAM", "ROX"}), well);
    }

    void Analyse()
    {
        // The order matters: the Cts are read from the reporter matrices, which in turn need the
        // prepared analysis.
        engine.PrepareAnalysis(nullptr);
        engine.BuildReporterMatrices(nullptr, true);
        engine.CallCts(nullptr);
    }

    static constexpr double kMid[3] = {20, 24, 28};
    TestDocument doc;
    EngineTestHost host;
    KVRAnalysisManager engine{&host};
    CAnalysisSettings* settings = nullptr;
};

TEST_F(AutomaticAnalysisTest, WindowsThresholdAndCtsOfAFinishedRun)
{
    ASSERT_NE(settings, nullptr);
    settings->m_AutoCt = 1;
    settings->m_AutoBaseline = 1;
    orvex::testing::StrictPresenter presenter;
    Analyse();

    const float threshold = settings->m_Threshold;
    // The settings hold 0.2 when no threshold is computed, as the run in progress below shows. The
    // bounds are the least A that a step accepts and half the height of the rise.
    EXPECT_NE(threshold, 0.2f);
    EXPECT_GT(threshold, 0.05f);
    EXPECT_LT(threshold, float(kAmplitude) / 2);
    for (int w = 1; w <= 3; ++w) {
        SCOPED_TRACE(w);
        const double mid = kMid[w - 1];
        uint16_t start = 0, end = 0;
        ASSERT_TRUE(settings->GetWellBaseline(w - 1, start, end));
        EXPECT_EQ(start, 1);
        EXPECT_LT(end, mid - 3);
        EXPECT_GT(end, mid - 12);
        // Where the noiseless rise crosses the threshold.
        const double expected = mid + kWidth * std::log(threshold / (kAmplitude - threshold));
        // This is the sigmoid solved for the cycle. At a threshold of 0.2384 the logarithm of
        // 0.2384 / 1.7616 is -2, so a rise at 24 crosses at 24 - 3 = 21. The tolerance leaves room
        // for the removed baseline and for interpolating between two cycles.
        EXPECT_NEAR(doc.Manager().GetCtAt(nullptr, "FAM", w - 1), expected, 0.5);
        EXPECT_EQ(host.plate.wells[w].ctStatus[0], 0);
    }
    EXPECT_EQ(host.plate.wells[4].ctStatus[0], kxbaseline::kNoisy);
    EXPECT_EQ(doc.Manager().GetCtAt(nullptr, "FAM", 3), kNoCt);
    uint16_t start = 0, end = 0;
    ASSERT_TRUE(settings->GetWellBaseline(3, start, end));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
}

TEST_F(AutomaticAnalysisTest, ARunInProgressGetsTheFallbackBaselineEverywhere)
{
    ASSERT_NE(settings, nullptr);
    settings->m_AutoCt = 1;
    settings->m_AutoBaseline = 1;
    // Well 4 is as noisy as before, yet its status stays 0: while the run goes on the curves are
    // not judged, and no threshold is computed.
    host.runFinished = 0;
    orvex::testing::StrictPresenter presenter;
    Analyse();
    for (int w = 1; w <= 4; ++w) {
        SCOPED_TRACE(w);
        uint16_t start = 0, end = 0;
        ASSERT_TRUE(settings->GetWellBaseline(w - 1, start, end));
        EXPECT_EQ(start, 1);
        EXPECT_EQ(end, 3);
        EXPECT_EQ(host.plate.wells[w].ctStatus[0], 0);
    }
    EXPECT_EQ(settings->m_Threshold, 0.2f);
}

} // namespace auto_caller_test
