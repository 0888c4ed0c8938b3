/*
 * Tests the callers that turn curves into Cts, and the baseline routines they share. The routines
 * are checked on plain numbers first, then the Ct and the baseline of a single well, and last
 * ComputeCts over four wells held by a test document and a test host. Manual and automatic callers
 * run over the same curves, which shows where they differ: the manual one also searches backward
 * from the baseline end. Statuses live in the plate records, while Cts and windows are kept under
 * the well number less one.
 */
#include "AnalysisSettings.h"
#include "Baselib.h"
#include "EngineFixtures.h"
#include "KXBaseline.h"
#include "KXCallers.h"
#include "CMNMatrix.h"
#include "KXResultObjects.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kxtest::EngineTestHost;
using kxtest::TestDocument;
namespace kb = kxbaseline;

namespace callers_test {

// ---------------------------------------------------------------- shared routines

TEST(KXBaseline, ConvolutionMatchesTheDirectSumOfTheSevenPointQuadratic)
{
    // The weights add up to 21, hence the division below; a constant curve would come out
    // unchanged.
    float c[kSavgolClassicBuffer] = {};
    ASSERT_TRUE(savgol(c, 7, 3, 3, 0, 2));
    const float weights[7] = {-2, 3, 6, 7, 6, 3, -2};
    // The output starts at -1, so the zeros expected in the first and last three places must have
    // been written. A window of seven does not fit around those values.
    std::vector<float> in(20), out(20, -1.0f);
    for (int i = 0; i < 20; ++i)
        in[size_t(i)] = float(std::sin(i * 0.7) * 5 + i * i * 0.1);
    kb::SavgolConvolve(c, 7, in.data(), out.data(), 20);
    for (int m = 0; m < 20; ++m) {
        if (m < 3 || m >= 17) {
            EXPECT_EQ(out[size_t(m)], 0.0f) << m;
            continue;
        }
        double direct = 0;
        for (int j = 0; j < 7; ++j)
            direct += in[size_t(m + j - 3)] * weights[j] / 21.0;
        EXPECT_NEAR(out[size_t(m)], direct, 1e-4) << m;
    }
}

// Kernels asked for in any order, again and again, and more of them than
// are kept, each answer and every coefficient as savgol gives them.
TEST(KXBaseline, CachedKernelsAreSavgolsOwn)
{
    struct Args {
        int np, nl, nr, ld, m;
    };
    // The first two entries differ in ld alone, so a cache that left it out of its key would mix
    // them up. The last asks for order 5 from three points, and whatever savgol answers has to be
    // repeated. The loops add 21 entries, two of them already present, which makes 24 different
    // kernels.
    std::vector<Args> cases = {{7, 3, 3, 2, 2}, {7, 3, 3, 0, 2}, {5, 2, 2, 0, 2}, {17, 8, 8, 0, 2}, {3, 1, 1, 0, 5}};
    for (int w = 3; w < 16; w += 2)
        for (int m = 1; m <= 3; ++m)
            cases.push_back({w, w / 2, w / 2, 0, m});
    // Later rounds meet kernels that are still kept and others that had to make room; both must
    // give the same coefficients.
    for (int round = 0; round < 3; ++round)
        for (const Args& a : cases) {
            SCOPED_TRACE(testing::Message() << "np " << a.np << " ld " << a.ld << " m " << a.m << " round " << round);
            // Both buffers start at zero, so places that savgol does not write compare equal as
            // well.
            float expected[kSavgolClassicBuffer] = {}, cached[kSavgolClassicBuffer] = {};
            const bool answer = savgol(expected, a.np, a.nl, a.nr, a.ld, a.m);
            EXPECT_EQ(kb::CachedSavgol(cached, a.np, a.nl, a.nr, a.ld, a.m), answer);
            for (int i = 0; i < kSavgolClassicBuffer; ++i)
                EXPECT_EQ(cached[i], expected[i]) << i;
        }
}

TEST(KXBaseline, FallbackSubtractsTheFirstValuesAndRecordsTheWindow)
{
    // The mean covers the first three values, or as many as there are: 2 and 4 give 3, while six
    // values still use 2, 4 and 6 and give 4. The recorded end is the number of values used.
    const struct {
        int frames;
        float mean;
        uint16_t end;
    } cases[] = {{1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {6, 4, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        std::vector<float> curve = {2, 4, 6, 8, 10, 12};
        curve.resize(size_t(c.frames));
        CAnalysisSettings settings;
        EXPECT_TRUE(kb::SubtractFallbackBaseline(&settings, 5, curve.data(), c.frames));
        EXPECT_FLOAT_EQ(curve[0], 2 - c.mean);
        EXPECT_FLOAT_EQ(curve.back(), 2.0f * float(c.frames) - c.mean);
        uint16_t start = 0, end = 0;
        ASSERT_TRUE(settings.GetWellBaseline(4, start, end));
        EXPECT_EQ(start, 1);
        EXPECT_EQ(end, c.end);
    }
}

TEST(KXBaseline, CycleMeanRefusesWindowsOutsideTheCurve)
{
    // Refused are a start below 1, an end before the start, and the window 4 to 5, whose end is
    // the last of the five cycles.
    const struct {
        int start, end;
        bool ok;
    } cases[] = {{1, 2, true}, {2, 4, true}, {0, 2, false}, {-3, 2, false}, {4, 3, false}, {4, 5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        std::vector<float> curve = {1, 3, 5, 7, 9};
        const std::vector<float> before = curve;
        EXPECT_EQ(kb::SubtractCycleMean(curve.data(), 5, c.start, c.end), c.ok);
        if (!c.ok) {
            EXPECT_EQ(curve, before);
            continue;
        }
        // Cycles 2 to 4 hold 3, 5 and 7, whose mean is 5 = 2 + 4 - 1.
        const float mean = float(c.start + c.end) - 1.0f; // values 2 c - 1
        EXPECT_FLOAT_EQ(curve[4], 9 - mean);
    }
}

TEST(KXBaseline, MeanAndDeviation)
{
    // Neither result can be -1, so empty input is seen to set both to 0. The deviation divides by
    // one less than the count: for 2, 4, 4 and 6 the squares add up to 8, and 8 / 3 is under the
    // root. A single value gives 0 instead of a division by zero.
    double mean = -1, dev = -1;
    kb::MeanAndDeviation(nullptr, 0, mean, dev);
    EXPECT_EQ(mean, 0);
    EXPECT_EQ(dev, 0);
    const double one[] = {4};
    kb::MeanAndDeviation(one, 1, mean, dev);
    EXPECT_EQ(mean, 4);
    EXPECT_EQ(dev, 0);
    const double four[] = {2, 4, 4, 6};
    kb::MeanAndDeviation(four, 4, mean, dev);
    EXPECT_EQ(mean, 4);
    EXPECT_NEAR(dev, std::sqrt(8.0 / 3.0), 1e-12);
}

std::vector<float> Sigmoid(int n)
{
    std::vector<float> y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        y[size_t(i)] = float(1.0 + 2.0 / (1.0 + std::exp(-(i - 22) / 2.5)));
    return y;
}

TEST(KXBaseline, NoiseTest)
{
    TAGWELL record;
    std::snprintf(record.detectorName[0], 256, "FAM");
    // Given a record and a detector name, the call also writes its result into that detector's
    // slot; with two arguments it just returns it. A flat curve counts as noisy too, as it offers
    // no signal to hold against the noise.
    EXPECT_EQ(kb::NoiseStatus(Sigmoid(40).data(), 40, &record, "FAM"), 0);
    EXPECT_EQ(record.ctStatus[0], 0);

    const std::vector<float> flat(40, 0.0f);
    EXPECT_EQ(kb::NoiseStatus(flat.data(), 40, &record, "FAM"), kb::kNoisy);
    EXPECT_EQ(record.ctStatus[0], kb::kNoisy);

    std::vector<float> noisy = Sigmoid(40);
    for (size_t i = 0; i < noisy.size(); ++i)
        noisy[i] *= (i % 2 ? 1.4f : 0.6f);
    EXPECT_EQ(kb::NoiseStatus(noisy.data(), 40), kb::kNoisy);
    // Too short for any value between the ends.
    EXPECT_EQ(kb::NoiseStatus(Sigmoid(6).data(), 6), kb::kNoisy);
}

// ---------------------------------------------------------------- Ct of one well

// 0 up to cycle 19, 0.1 at cycle 20, 0.3 at 21, then rising.
std::vector<float> Crossing(int n = 40, int at = 20)
{
    std::vector<float> y(static_cast<size_t>(n), 0.0f);
    // The value goes from 0.1 to 0.3 in one cycle, so a threshold of 0.2 is crossed halfway, at
    // 20.5. The last value is 0.1 + 0.2 * 20 = 4.1, far below the 50 of the row without a
    // crossing.
    for (int c = at; c <= n; ++c)
        y[size_t(c - 1)] = 0.1f + 0.2f * float(c - at);
    return y;
}

TEST(ComputeWellCt, Cases)
{
    struct Case {
        const char* name;
        std::vector<float> curve;
        int start, end;
        float threshold;
        int presetStatus;
        float manualCt;
        int manualStatus;
        float autoCt;
        int autoStatus;
    };
    std::vector<float> equal = Crossing();
    // A crossing needs a value above the threshold, so it lies between cycle 21 at 0.2 and cycle
    // 22 at 0.4, and interpolation gives exactly 21.0.
    equal[20] = 0.2f; // cycle 21 equals the threshold
    equal[21] = 0.4f;
    // The start is the baseline end. The automatic caller searches forward from it, the manual one
    // backward as well, so a start of 25 gives 20.5 by hand and no crossing automatically. An end
    // of 99 is held to the 40 values, whereas an end of 39 stops short of the crossing between 39
    // and 40. A preset kNoisy is returned even though the curve does cross.
    const Case cases[] = {
        {"between cycles 20 and 21", Crossing(), 15, 40, 0.2f, 0, 20.5f, 0, 20.5f, 0},
        {"a value equal to the threshold is not crossed", equal, 15, 40, 0.2f, 0, 21.0f, 0, 21.0f, 0},
        {"a noisy curve", Crossing(), 15, 40, 0.2f, kb::kNoisy, kNoCt, kb::kNoisy, kNoCt, kb::kNoisy},
        {"a crossing before the baseline end", Crossing(), 25, 40, 0.2f, 0, 20.5f, 0, kNoCt, kb::kNoCrossing},
        {"no crossing", Crossing(), 15, 40, 50.0f, 0, kNoCt, kb::kNoCrossing, kNoCt, kb::kNoCrossing},
        {"a NaN threshold", Crossing(), 15, 40, std::nanf(""), 0, kNoCt, kb::kNoCrossing, kNoCt, kb::kNoCrossing},
        {"a window at 0", Crossing(), 0, 0, 0.2f, 0, kNoCt, kb::kNoCrossing, kNoCt, kb::kNoCrossing},
        {"an end beyond the curve", Crossing(40, 39), 15, 99, 0.2f, 0, 39.5f, 0, 39.5f, 0},
        {"a start beyond the curve", Crossing(), 99, 120, 0.2f, 0, 20.5f, 0, kNoCt, kb::kNoCrossing},
        {"a crossing at the end is not searched", Crossing(40, 39), 15, 39, 0.2f, 0, kNoCt, kb::kNoCrossing, kNoCt,
         kb::kNoCrossing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualCaller manual;
        AutoCallerM900 automatic;
        BaseCaller* callers[] = {&manual, &automatic};
        for (BaseCaller* caller : callers) {
            const bool isManual = caller == &manual;
            TAGWELL record;
            // The name goes into slot 1, so the status has to be found by the detector's name;
            // slot 0 would not show the preset one.
            std::snprintf(record.detectorName[1], 256, "FAM");
            record.ctStatus[1] = c.presetStatus;
            caller->SetDetectorName("FAM");
            caller->SetCurveLength(int(c.curve.size()));
            std::vector<float> y = c.curve;
            // No row expects 1234, so the output must be written even when there is no Ct.
            float ct = 1234;
            const int status = caller->ComputeWellCt(nullptr, nullptr, 1, &record, y.data(), c.start, c.end,
                                                     c.threshold, &ct);
            EXPECT_EQ(status, isManual ? c.manualStatus : c.autoStatus) << (isManual ? "manual" : "automatic");
            EXPECT_FLOAT_EQ(ct, isManual ? c.manualCt : c.autoCt) << (isManual ? "manual" : "automatic");
            // The status is returned and the record left alone; it is ComputeCts that brings
            // statuses into the records.
            EXPECT_EQ(record.ctStatus[1], c.presetStatus);
        }
    }
}

// ---------------------------------------------------------------- baselines

TEST(ManualCaller, BaselineRangeAndCorrection)
{
    ManualCaller caller;
    short start = 0, end = 0;
    EXPECT_TRUE(caller.GetBaselineRange(nullptr, nullptr, nullptr, 1, nullptr, nullptr, 40, 0, &start, &end));
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 6);
    CAnalysisSettings settings;
    settings.m_BaselineStart = 3;
    settings.m_BaselineEnd = 12;
    EXPECT_TRUE(caller.GetBaselineRange(nullptr, nullptr, &settings, 1, nullptr, nullptr, 40, 0, &start, &end));
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 12);

    // A line plus a jump after the window: the fitted line goes, the jump stays.
    std::vector<float> y(40);
    // The jump begins at cycle 21, after the window 3 to 12, so it cannot tilt the fitted line,
    // and cycle 31 keeps its 3.
    for (int i = 0; i < 40; ++i)
        y[size_t(i)] = 2.0f + 0.5f * float(i + 1) + (i >= 20 ? 3.0f : 0.0f);
    EXPECT_TRUE(caller.ApplyBaseline(nullptr, nullptr, &settings, 1, nullptr, y.data(), 40, 0, 3, 12, false));
    EXPECT_NEAR(y[0], 0, 1e-4);
    EXPECT_NEAR(y[10], 0, 1e-4);
    EXPECT_NEAR(y[30], 3, 1e-4);

    // Two cycles: their mean.
    std::vector<float> m = {1, 3, 5, 7};
    // The window comes from the arguments here, as the settings still name 3 to 12. Cycles 2 and 3
    // hold 3 and 5, whose mean of 4 turns the first value from 1 into -3.
    EXPECT_TRUE(caller.ApplyBaseline(nullptr, nullptr, &settings, 1, nullptr, m.data(), 4, 0, 2, 3, false));
    EXPECT_FLOAT_EQ(m[0], -3);

    // A window past the curve changes nothing; skip gives the fallback.
    std::vector<float> z = {1, 2, 3, 4};
    // FitBaseline has no window arguments and goes by the settings, so they must name the same end
    // as the call. With skip set the window no longer matters: the mean of 1, 2 and 3 is taken
    // off, and 4 becomes 2.
    settings.m_BaselineEnd = 50;
    EXPECT_FALSE(caller.ApplyBaseline(nullptr, nullptr, &settings, 1, nullptr, z.data(), 4, 0, 3, 50, false));
    EXPECT_EQ(z[3], 4);
    EXPECT_TRUE(caller.ApplyBaseline(nullptr, nullptr, &settings, 2, nullptr, z.data(), 4, 0, 3, 50, true));
    EXPECT_FLOAT_EQ(z[3], 2);
}

// A fit that throws (the memory exception of a singular fit).
class ThrowingFitCaller : public ManualCaller {
public:
    bool FitBaseline(const char*, CString*, CAnalysisSettings*, int, TAGWELL*, float*, short, short) override
    {
        throw CMemoryException();
    }
};

TEST(ManualCaller, AFailingFitShowsTheBaselineMessage)
{
    orvex::testing::StrictPresenter presenter;
    presenter.ScriptAnswer(orvex::IDOK);
    std::vector<float> y(10, 1.0f);
    ThrowingFitCaller caller;
    // The window 3 to 6 is wide enough for a line. One of two cycles would take the mean, as shown
    // above, and not reach the fit that throws.
    EXPECT_FALSE(caller.ApplyBaseline(nullptr, nullptr, nullptr, 1, nullptr, y.data(), 10, 0, 3, 6, false));
    EXPECT_EQ(y[0], 1.0f);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to Apply Baseline Correction");
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");
    EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONEXCLAMATION);

    // One cycle named by the settings: too few points, refused quietly.
    CAnalysisSettings settings;
    settings.m_BaselineStart = 5;
    settings.m_BaselineEnd = 5;
    ManualCaller plain;
    EXPECT_FALSE(plain.FitBaseline(nullptr, nullptr, &settings, 1, nullptr, y.data(), 10, 0));
    EXPECT_EQ(presenter.MessageBoxes().size(), 1u);
}

TEST(AutoCallerBrannock, RecordsTheWindowAndCorrectsNothing)
{
    AutoCallerBrannock caller;
    CAnalysisSettings settings;
    short start = 4, end = 9;
    // This caller reads the range it is handed, 4 to 9, and stores it for the well; the manual
    // caller fills the range in instead.
    EXPECT_FALSE(caller.GetBaselineRange(nullptr, nullptr, &settings, 3, nullptr, nullptr, 40, 0, &start, &end));
    uint16_t s = 0, e = 0;
    ASSERT_TRUE(settings.GetWellBaseline(2, s, e));
    EXPECT_EQ(s, 4);
    EXPECT_EQ(e, 9);
    std::vector<float> y = {1, 2, 3};
    EXPECT_FALSE(caller.ApplyBaseline(nullptr, nullptr, &settings, 3, nullptr, y.data(), 3, 0, 1, 3, true));
    EXPECT_FALSE(caller.FitBaseline(nullptr, nullptr, &settings, 3, nullptr, y.data(), 3, 3));
    EXPECT_EQ(y[0], 1);
}

TEST(AutoCallerM900, ArraysFollowThePlateSize)
{
    AutoCallerM900 caller;
    caller.SetPlateSize(96);
    EXPECT_EQ(caller.GetCount(), 96);
    // A negative size counts as 0 and leaves the arrays empty.
    caller.SetPlateSize(-4);
    EXPECT_EQ(caller.GetCount(), 0);
}

// ---------------------------------------------------------------- Cts of a plate

class ComputeCtsTest : public orvex::testing::TempRootTest {
protected:
    // The readings give the run its 40 cycles, while the curves to be searched are stored as
    // finished matrices, so no analysis has to run first. As doc is declared before host, it also
    // outlives the host that points to its manager.
    ComputeCtsTest() : host(&doc.Manager())
    {
        doc.SetWells({1, 2, 3, 4});
        for (int f = 0; f < 40; ++f)
            for (int w = 1; w <= 4; ++w)
                doc.SetReading(f, w, {100, 100, 100, 100});
        host.AddDetector("FAM", "FAM");
        for (int w = 1; w <= 4; ++w)
            host.Assign(w, 0, "FAM");
        CAnalysisSettings* s = nullptr;
        doc.Manager().GetAnalysisSettingsDetectorMap(nullptr)->LookupSettings("FAM", s);
        settings = s;
        // Wells 1 to 3 cross at 20.5; well 4 holds another detector only.
        for (int w = 1; w <= 4; ++w)
            Store(w, w == 4 ? "VIC" : "FAM", Crossing());
    }

    void Store(int well, const char* detector, const std::vector<float>& y)
    {
        auto* m = new CDetectorMatrix(1, long(y.size()) + 1, {detector});
        for (size_t i = 0; i < y.size(); ++i)
            m->m_pRows[1][i + 1] = y[i];
        doc.Manager().SetReporterAt(nullptr, new CKXClippedMatrix(m), well, true);
    }

    float Ct(int key) { return doc.Manager().GetCtAt(nullptr, "FAM", key); }

    TestDocument doc;
    EngineTestHost host;
    CAnalysisSettings* settings = nullptr;
};

TEST_F(ComputeCtsTest, ManualCallerKeysCtsFromZero)
{
    ASSERT_NE(settings, nullptr);
    // Well 2 is omitted and well 4 has no FAM row, so two entries are left in the list. A key
    // without an entry also reads as kNoCt, which is why the size is checked besides the values.
    host.plate.wells[2].omitted = 1;
    CString detector = "FAM";
    ManualCaller caller;
    EXPECT_TRUE(caller.ComputeCts(nullptr, &detector, &host, settings, &doc.Manager()));
    EXPECT_FLOAT_EQ(Ct(0), 20.5f);
    EXPECT_FLOAT_EQ(Ct(1), kNoCt); // omitted
    EXPECT_FLOAT_EQ(Ct(2), 20.5f);
    EXPECT_FLOAT_EQ(Ct(3), kNoCt);
    EXPECT_EQ(settings->m_CtList.size(), 2u); // the manual caller stores nothing without a row
    EXPECT_EQ(host.CountOf(SH_CMD_SETPLATE), 0);
    EXPECT_EQ(host.CountOf(SH_CMD_GETCYCLECOUNT), 1);
}

TEST_F(ComputeCtsTest, AutomaticWindowsPerWellAndStatusesIntoTheRecords)
{
    settings->m_AutoCt = 1;
    // The crossing at 20.5 lies before 30, so a well that uses this end gets no Ct. That tells
    // where well 3 has its window from: the end of 10 left by well 2 finds 20.5, and 30 would not.
    settings->m_BaselineEnd = 30; // used until a well has a window
    settings->SetWellBaseline(1, 3, 10);  // well 2
    settings->SetWellBaseline(3, 3, 25);  // well 4 (no FAM row)
    host.plate.wells[1].ctStatus[0] = 0;
    CString detector = "FAM";
    AutoCallerM900 caller;
    caller.SetPlateSize(96);
    EXPECT_FALSE(caller.ComputeCts(nullptr, &detector, &host, settings, &doc.Manager()));
    // Well 1 searches from 30: no crossing forward.
    EXPECT_FLOAT_EQ(Ct(0), kNoCt);
    EXPECT_EQ(host.plate.wells[1].ctStatus[0], kb::kNoCrossing);
    // Well 2 has its own window, well 3 keeps well 2's.
    EXPECT_FLOAT_EQ(Ct(1), 20.5f);
    EXPECT_FLOAT_EQ(Ct(2), 20.5f);
    EXPECT_EQ(host.plate.wells[2].ctStatus[0], 0);
    // Well 4 has no row for the detector: -999.1 stored.
    EXPECT_EQ(settings->GetCt(3), kNoCt);
    // Reading kNoCt could also mean a missing entry, so the list itself is searched for key 3.
    bool found = false;
    for (const CWellCt& e : settings->m_CtList)
        found |= e.m_Well == 3;
    EXPECT_TRUE(found);
    // The plate goes back to the host once for the whole call, with the new statuses in it.
    ASSERT_EQ(host.CountOf(SH_CMD_SETPLATE), 1);
    ASSERT_TRUE(host.storedPlate.has_value());
    EXPECT_EQ(host.storedPlate->wells[1].ctStatus[0], kb::kNoCrossing);
}

TEST_F(ComputeCtsTest, TheAutomaticEndIsThePcrReadingCount)
{
    int pcr = 0, melt = 0;
    doc.Manager().FindPCRMeltingParams(nullptr, pcr, melt);
    EXPECT_EQ(pcr, 40);
    EXPECT_EQ(melt, -1);
    // The host's cycle count does not bound the automatic caller, and a count
    // far beyond the curve reads nothing past it.
    host.cycleCount = 1000;
    settings->m_AutoCt = 1;
    CString detector = "FAM";
    AutoCallerM900 automatic;
    automatic.ComputeCts(nullptr, &detector, &host, settings, &doc.Manager());
    EXPECT_FLOAT_EQ(Ct(0), 20.5f);
    ManualCaller manual;
    manual.ComputeCts(nullptr, &detector, &host, settings, &doc.Manager());
    EXPECT_FLOAT_EQ(Ct(0), 20.5f);
    // A negative count searches only backward from the baseline end.
    host.cycleCount = -5;
    // The crossing lies after the baseline end, so a search that goes only backward cannot meet
    // it.
    manual.ComputeCts(nullptr, &detector, &host, settings, &doc.Manager());
    EXPECT_FLOAT_EQ(Ct(0), kNoCt);
    EXPECT_EQ(host.plate.wells[1].ctStatus[0], kb::kNoCrossing);
}

TEST_F(ComputeCtsTest, WithoutSettingsTheAutomaticCallerStoresNoCt)
{
    // A Ct from an earlier call, and a matrix without cycles in well 3.
    doc.Manager().SetCtAt(nullptr, "FAM", 7.0f, 0);
    doc.Manager().SetCtAt(nullptr, "FAM", 8.0f, 2);
    IKXClippedMatrix* old = nullptr;
    doc.Manager().GetReporterAt(nullptr, old, 3, true);
    // The old matrix is freed by hand, so the new one has to be stored before anything reads well
    // 3 again.
    delete old;
    doc.Manager().SetReporterAt(nullptr, new CKXClippedMatrix(new CDetectorMatrix(1, 1, {"FAM"})), 3, true);
    CString detector = "FAM";
    AutoCallerM900 caller;
    // Well 1 is visited, so its old 7.0 must give way to kNoCt even without settings to search by.
    caller.ComputeCts(nullptr, &detector, &host, nullptr, &doc.Manager());
    EXPECT_FLOAT_EQ(Ct(0), kNoCt);
    EXPECT_FLOAT_EQ(Ct(2), 8.0f); // skipped: no cycles
    EXPECT_EQ(host.CountOf(SH_CMD_SETPLATE), 1);
}

TEST_F(ComputeCtsTest, AnExceptionShowsTheCtMessage)
{
    orvex::testing::StrictPresenter presenter;
    presenter.ScriptAnswer(orvex::IDOK);
    // ComputeCts asks the host for the cycle count, so a handler that throws puts the failure
    // inside the call that has to catch it.
    host.On(SH_CMD_GETCYCLECOUNT, [](CXDispatch*, int32_t, intptr_t, intptr_t) -> CXErr { throw CMemoryException(); });
    CString detector = "FAM";
    ManualCaller caller;
    EXPECT_FALSE(caller.ComputeCts(nullptr, &detector, &host, settings, &doc.Manager()));
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Exception Caught Computing CTs");
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");
    EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONSTOP);
}

TEST(FindPCRMeltingParams, TheFirstMeltingReadingEndsTheAmplification)
{
    TestDocument doc;
    doc.SetWells({1});
    // The last argument is true for frames 0 to 39 and false for the five after them. The melting
    // start counts from 0, so it equals the number of cycles before it, 40.
    for (int f = 0; f < 45; ++f)
        doc.SetReading(f, 1, {1, 1, 1, 1}, 600, f < 40);
    int pcr = 0, melt = 0;
    doc.Manager().FindPCRMeltingParams(nullptr, pcr, melt);
    EXPECT_EQ(pcr, 40);
    EXPECT_EQ(melt, 40);
    TestDocument empty;
    // Both variables still hold 40 from the call before, so the 0 and -1 of an empty document must
    // have been written.
    empty.Manager().FindPCRMeltingParams(nullptr, pcr, melt);
    EXPECT_EQ(pcr, 0);
    EXPECT_EQ(melt, -1);
}

} // namespace callers_test
