// The plus/minus analysis on small plates whose thresholds are worked out
// by hand: populations, Student's t, the plate check, well values and the
// calls of every plate mode.
#include "PMAnalysis.h"
#include "PMTestHost.h"

#include "KVR2FileManager.h"
#include "Presenter.h"
#include "RequestIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <set>

using pmtest::PMHost;

namespace {

// ---- populations and Student's t ---------------------------------------------

TEST(PopulationTest, MeanAndSampleDeviation)
{
    // The deviation divides by n - 1: the eight values have mean 5 and squared distances that add
    // up to 32, hence the root of 32 / 7. A population of none or one has deviation 0, with no
    // division by zero.
    struct Case {
        std::vector<double> values;
        double mean;
        double sd;
    } cases[] = {
        {{}, 0, 0},
        {{4.5}, 4.5, 0},
        {{1, 2, 3}, 2, 1},
        {{2, 4, 4, 4, 5, 5, 7, 9}, 5, std::sqrt(32.0 / 7)},
        {{0.1, 0.1, 0.1}, 0.1, 0}, // rounding must not give a spread
        {{-3, 3}, 0, std::sqrt(18.0)},
    };
    for (const Case& c : cases) {
        CPopulation p;
        for (double v : c.values)
            p.Add(v);
        EXPECT_EQ(static_cast<int>(c.values.size()), p.GetCount());
        EXPECT_NEAR(c.mean, p.GetMean(), 1e-12);
        EXPECT_NEAR(c.sd, p.GetStdDev(), 1e-12);
    }
}

TEST(PopulationTest, ThresholdIsMeanPlusTTimesDeviation)
{
    // One member has no spread, so its value is the threshold even at 99.9 %.
    CThresholdPopulation one;
    one.Add(0.75);
    EXPECT_DOUBLE_EQ(0.75, one.GetThreshold(99.9f));
    CThresholdPopulation three;
    for (double v : {1.0, 2.0, 3.0})
        three.Add(v);
    // The deviation is 1 and df is 2, so t is added as it stands. It is not divided by the root of
    // n, as it would be for a confidence interval of the mean.
    EXPECT_DOUBLE_EQ(2 + 4.302653, three.GetThreshold(95.0f));
    EXPECT_DOUBLE_EQ(2 + 18.216314, three.GetThreshold(99.7f));
    // An unlisted confidence has no t: the mean.
    EXPECT_DOUBLE_EQ(2, three.GetThreshold(98.0f));
}

TEST(StudentTTest, TellingRowsExactly)
{
    // The columns of the rows below follow this order. The comparison is exact, so one wrong digit
    // in a sampled table entry fails.
    const float confidences[] = {95.0f, 97.0f, 99.0f, 99.5f, 99.7f, 99.9f};
    const struct {
        int df;
        double t[6];
    } rows[] = {
        {1, {12.706205, 21.204949, 63.656741, 127.32134, 212.20502, 636.61925}},
        {2, {4.302653, 5.642778, 9.924843, 14.089047, 18.216314, 31.599055}},
        {10, {2.228139, 2.527484, 3.169273, 3.581406, 3.891955, 4.586894}},
        {30, {2.042273, 2.278262, 2.749996, 3.029798, 3.229646, 3.645959}},
        {100, {1.983972, 2.201497, 2.625891, 2.870652, 3.042176, 3.390491}},
    };
    for (const auto& row : rows)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(row.t[c], GetStudentTValue(row.df, confidences[c])) << row.df << " " << confidences[c];
}

TEST(StudentTTest, DegreesOfFreedomAndConfidenceOutsideTheTables)
{
    // A df of 0 or less gives 0, and a df above 100 uses the row for 100. The confidence has to
    // match as a float: 99.70001f differs from 99.7f and gets 0, just like the unlisted 98.
    const struct {
        int df;
        float confidence;
        double t;
    } cases[] = {
        {0, 95.0f, 0},           {-4, 99.0f, 0},          {99, 95.0f, GetStudentTValue(99, 95.0f)},
        {100, 95.0f, 1.983972}, {150, 95.0f, 1.983972},   {100000, 99.9f, 3.390491},
        {10, 98.0f, 0},          {10, 99.70001f, 0},      {10, 0.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.t, GetStudentTValue(c.df, c.confidence)) << c.df << " " << c.confidence;
    // The table falls with df.
    for (int df = 2; df <= 100; ++df)
        EXPECT_LT(GetStudentTValue(df, 99.5f), GetStudentTValue(df - 1, 99.5f)) << df;
}

// Every value the tables give, for the independent check of
// reference/check_t_tables.py (run by the posneg_reference test).
TEST(StudentTTest, DumpForTheReference)
{
    // Without a folder the test is skipped, so an ordinary run writes no file.
    const char* folder = std::getenv("ORVEX_POSNEG_OUT");
    if (!folder || !*folder)
        GTEST_SKIP() << "ORVEX_POSNEG_OUT not set";
    std::FILE* out = std::fopen((std::string(folder) + "/t_tables.csv").c_str(), "w");
    ASSERT_NE(nullptr, out);
    std::fprintf(out, "df,confidence,t\n");
    // 98 is unlisted and df runs from 0 to past 100, so the file covers the zeros and the capped
    // rows too: 7 times 151 lines after the heading.
    for (float confidence : {95.0f, 97.0f, 99.0f, 99.5f, 99.7f, 99.9f, 98.0f})
        for (int df = 0; df <= 150; ++df)
            std::fprintf(out, "%d,%.1f,%.9g\n", df, confidence, GetStudentTValue(df, confidence));
    std::fclose(out);
}

// ---- the well result ---------------------------------------------------------

TEST(WellResultTest, AccessorsFindTheSlotByExactName)
{
    CPMWellResult r;
    r.detector[0] = "FAM";
    r.detector[1] = "VIC";
    // The detector names have to be in place first, because the setters find their slot by name.
    r.SetValue("VIC", 2.5);
    r.SetThreshold("FAM", 1.25);
    r.SetControlThreshold("VIC", 0.5);
    r.SetValue("fam", 9); // names are case-sensitive
    double v = -1;
    EXPECT_TRUE(r.GetValue("VIC", v));
    EXPECT_EQ(2.5, v);
    // True means that the name was found, not that a value was set: FAM still has its initial 0.
    EXPECT_TRUE(r.GetValue("FAM", v));
    EXPECT_EQ(0, v);
    v = -1;
    // A name that is not found leaves the caller's variable as it was, here -1.
    EXPECT_FALSE(r.GetValue("NED", v));
    EXPECT_EQ(-1, v);
    EXPECT_TRUE(r.GetThreshold("FAM", v));
    EXPECT_EQ(1.25, v);
    // Resets the thresholds and the control thresholds, but keeps the names and the values.
    r.ClearThresholds();
    EXPECT_TRUE(r.GetThreshold("FAM", v));
    EXPECT_EQ(0, v);
    EXPECT_TRUE(r.GetControlThreshold("VIC", v));
    EXPECT_EQ(0, v);
    EXPECT_TRUE(r.GetValue("VIC", v));
    EXPECT_EQ(2.5, v);
}

// ---- analyses of small plates ------------------------------------------------

class PlusMinusTest : public ::testing::Test {
protected:
    // With both reads present the values are Delta Rn. m_Scope is declared after m_Presenter, so
    // it ends before the presenter it refers to.
    PlusMinusTest() : m_Scope(m_Presenter) { host.Reading(true, true); }

    // Built on first use and then kept, so a second Analyse in a test runs on the state the first
    // one left.
    CPMAnalysis& Analysis()
    {
        if (!m_Analysis)
            m_Analysis = std::make_unique<CPMAnalysis>(&m_Sender, &host);
        return *m_Analysis;
    }
    // A failing ASSERT only leaves this helper; the test that called it goes on.
    void Analyse(int postReadOnly = 0) { ASSERT_EQ(0, Analysis().Analyze(postReadOnly).GetID()); }
    // Takes the call from the host's well record, where the analysis stores it, while Result reads
    // the analysis's own table.
    int Call(int well, int slot) { return host.Well(well).markerCall[slot]; }
    CPMWellResult Result(int well)
    {
        CPMWellResult r;
        EXPECT_TRUE(Analysis().GetWellResult(well, r));
        return r;
    }
    // An NTC or unknown well of one detector with Delta Rn v (pre 1, post 1 + v).
    void Single(int well, const char* detector, const char* task, float v)
    {
        host.Slot(well, 0, detector, task);
        host.Reads(well, {{1.0f, 1.0f + v}});
    }
    size_t Boxes() const { return m_Presenter.MessageBoxes().size(); }

    PMHost host;
    orvex::RecordingPresenter m_Presenter;
    orvex::testing::RecordingHost m_Sender;

private:
    orvex::ScopedPresenter m_Scope;
    std::unique_ptr<CPMAnalysis> m_Analysis;
};

TEST_F(PlusMinusTest, SingleTargetCallsAgainstTheNTCThreshold)
{
    // NTCs 1, 2, 3: mean 2, sd 1, df 2: threshold 2 + 4.302653 at 95 %.
    Single(1, "T", "NTC", 1);
    Single(2, "T", "NTC", 2);
    Single(3, "T", "NTC", 3);
    Single(4, "T", "Unknown", 6.30);
    Single(5, "T", "Unknown", 6.31);
    Single(6, "T", "Unknown", 6.302653); // float: just below
    // With well 8 omitted, detector U has no NTC member left, so this well is undetermined despite
    // its high value.
    Single(7, "U", "Unknown", 50);       // no NTC of its own
    Single(8, "U", "NTC", 0);
    host.Well(8).omitted = 1;           // an omitted NTC is no member
    Analyse();
    EXPECT_EQ(CPMAnalysis::kModeSingle, Analysis().GetPlateMode());
    EXPECT_EQ(kPMNegative, Call(4, 0));
    EXPECT_EQ(kPMPositive, Call(5, 0));
    EXPECT_EQ(kPMNegative, Call(6, 0));
    EXPECT_EQ(kPMUndetermined, Call(7, 0));
    // NTC wells only feed the population and get no call themselves; the omitted well gets none
    // either.
    for (int w : {1, 2, 3, 8})
        EXPECT_EQ(kPMNoCall, Call(w, 0)) << w;
    EXPECT_EQ(kPMNoCall, Call(4, 1));
    EXPECT_NEAR(6.302653, Result(4).threshold[0], 1e-6);
    // The NTC wells of a single-detector plate show their own threshold.
    EXPECT_NEAR(6.302653, Result(2).threshold[0], 1e-6);
    // The threshold stays 0 when the detector has no population.
    EXPECT_EQ(0, Result(7).threshold[0]);
    EXPECT_NEAR(6.31, Result(5).value[0], 1e-6);
    EXPECT_EQ(0, Result(8).value[0]);
    EXPECT_TRUE(Analysis().IsAnalyzed());
}

TEST_F(PlusMinusTest, OneMemberPopulationThresholdIsItsValue)
{
    // The threshold is 0.5 itself and a value has to exceed it: 0.5 is negative, 0.51 positive.
    Single(1, "T", "NTC", 0.5f);
    Single(2, "T", "Unknown", 0.5f);
    Single(3, "T", "Unknown", 0.51f);
    Analyse();
    EXPECT_EQ(kPMNegative, Call(2, 0));
    EXPECT_EQ(kPMPositive, Call(3, 0));
    EXPECT_DOUBLE_EQ(Result(1).value[0], Result(2).threshold[0]);
}

TEST_F(PlusMinusTest, ConfidenceTextChoosesTheTableAndIsStored)
{
    // The NTCs are 1, 2 and 3 and the unknown is 8 - 1 = 7, above 6.302653 (95 %) but below 2 +
    // 18.216314 = 20.216314 (99.7 %). The host's text has to match as written: "99.70" is known,
    // while "99.7" falls back to 95, as do an empty, an overlong and a missing answer.
    const struct {
        std::optional<CString> text;
        float stored;
        int call; // unknown 2 + 5 between the 95 % and the 99.7 % threshold
    } cases[] = {
        {CString("99.70"), 99.7f, kPMNegative},
        {CString("95.00"), 95.0f, kPMPositive},
        {CString("99.7"), 95.0f, kPMPositive},
        {CString(""), 95.0f, kPMPositive},
        {CString(300, '9'), 95.0f, kPMPositive},
        {std::nullopt, 95.0f, kPMPositive},
    };
    for (const auto& c : cases) {
        PMHost h;
        h.Reading(true, true);
        h.confidence = c.text;
        for (int w = 1; w <= 3; ++w) {
            h.Slot(w, 0, "T", "NTC");
            h.Reads(w, {{1.0f, 1.0f + w}});
        }
        h.Slot(4, 0, "T", "Unknown");
        h.Reads(4, {{1.0f, 8.0f}});
        CPMAnalysis a(&m_Sender, &h);
        a.Analyze(0);
        float stored = 0;
        // The chosen confidence is stored in the file manager as well as kept in the analysis.
        EXPECT_EQ(0, h.Manager().GetConfidencePercent(stored));
        EXPECT_EQ(c.stored, stored) << (c.text ? *c.text : "none");
        EXPECT_EQ(c.stored, a.GetConfidence());
        EXPECT_EQ(c.call, h.Well(4).markerCall[0]) << (c.text ? *c.text : "none");
    }
}

TEST_F(PlusMinusTest, ReadingsChooseDeltaRnOrRn)
{
    // reporter pre 2, post 6; passive pre 2, post 4: Rn(post) 1.5, Rn(pre) 1.
    const struct {
        bool pre, post;
        int argument;
        std::optional<int> hostPostOnly;
        // Either the argument or the host's answer is enough to choose Rn. Delta Rn is 6/4 - 2/2 =
        // 0.5, Rn at reading 1 is 6/4 = 1.5. Without a pre-read the post-read is looked for at
        // reading 0, where these data give 2/2 = 1.
        double value;
        bool analysed;
    } cases[] = {
        {true, true, 0, std::nullopt, 0.5, true},  // Delta Rn
        {true, true, 1, std::nullopt, 1.5, true},  // Rn at reading 1
        {true, true, 0, 1, 1.5, true},             // the host says post-read only
        {true, true, 0, 0, 0.5, true},
        {false, true, 0, std::nullopt, 1.0, true}, // post-read only: Rn at reading 0
        {true, false, 0, std::nullopt, 0, false},  // no post-read: nothing
        {false, false, 0, std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        PMHost h;
        h.Reading(c.pre, c.post);
        h.postReadOnly = c.hostPostOnly;
        h.Slot(1, 0, "T", "NTC");
        h.Slot(2, 0, "T", "Unknown");
        for (int w = 1; w <= 2; ++w)
            h.Reads(w, {{2.0f, 6.0f}}, 2.0f, 4.0f);
        CPMAnalysis a(&m_Sender, &h);
        a.Analyze(c.argument);
        CPMWellResult r;
        // The well has a result even when nothing could be analysed; its value is then 0.
        ASSERT_TRUE(a.GetWellResult(2, r));
        EXPECT_DOUBLE_EQ(c.value, r.value[0]) << c.pre << c.post << c.argument;
        EXPECT_EQ(c.analysed, a.IsAnalyzed());
        // Both wells read the same, so the unknown equals the threshold and is negative.
        EXPECT_EQ(c.analysed ? kPMNegative : kPMNoCall, h.Well(2).markerCall[0]);
    }
}

TEST_F(PlusMinusTest, WellValuesFromTheMatrix)
{
    // Rows are found by name, the reporter's being the detector with "-R". The value is
    // post/passive - pre/passive, in the first case 6/4 - 2/2 = 0.5. A passive that is missing or
    // 0 counts as 1, which gives 6 - 2 = 4.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::vector<float>>> rows; // empty: no matrix
        double value;
        bool measured;
    } cases[] = {
        {"delta", {{"ROX", {2, 4}}, {"T-R", {2, 6}}}, 0.5, true},
        {"no passive row: passive 1", {{"T-R", {2, 6}}}, 4, true},
        {"passive 0 is 1", {{"ROX", {0, 0}}, {"T-R", {2, 6}}}, 4, true},
        {"no reporter row", {{"ROX", {2, 4}}, {"X-R", {2, 6}}}, 0, false},
        {"one reading only", {{"ROX", {2}}, {"T-R", {2}}}, 0, false},
        {"no matrix", {}, 0, false},
        {"negative delta", {{"ROX", {1, 1}}, {"T-R", {5, 2}}}, -3, true},
    };
    for (const auto& c : cases) {
        PMHost h;
        h.Reading(true, true);
        h.Slot(1, 0, "T", "Unknown");
        if (!c.rows.empty())
            h.Matrix(1, c.rows);
        CPMAnalysis a(&m_Sender, &h);
        a.Analyze(0);
        // Starts at -9 to show that a failed measurement sets 0; only the return value tells that
        // from a real 0.
        double v = -9;
        EXPECT_EQ(c.measured, a.MeasureWellValue(1, "T-R", "ROX", v)) << c.what;
        EXPECT_DOUBLE_EQ(c.value, v) << c.what;
        // This form has no measured flag, so an unread well and a true 0 look the same.
        EXPECT_DOUBLE_EQ(c.value, a.GetWellValue(1, "T-R", "ROX")) << c.what;
        // An unmeasured unknown with no population cannot be told: (?).
        EXPECT_EQ(kPMUndetermined, h.Well(1).markerCall[0]) << c.what;
    }
}

TEST_F(PlusMinusTest, UnreadWellsJoinNoPopulationAndAreUndetermined)
{
    Single(1, "T", "NTC", 1);
    Single(2, "T", "NTC", 1);
    host.Slot(3, 0, "T", "NTC"); // no matrix: would pull the threshold down to 0
    host.Slot(4, 0, "T", "Unknown");
    Single(5, "T", "Unknown", 0.5f);
    host.Sample(3, "S");
    host.Sample(4, "S");
    Analyse();
    EXPECT_DOUBLE_EQ(1, Result(5).threshold[0]);
    // T has a population here, yet a well without a reading is undetermined and not a negative
    // with value 0.
    EXPECT_EQ(kPMUndetermined, Call(4, 0));
    EXPECT_EQ(kPMNegative, Call(5, 0));
    double mean = -1, sd = -1;
    // The key joins sample "S", detector "T" and task "NTC". Well 3 is the one candidate and was
    // not read, so the group does not exist.
    EXPECT_FALSE(Analysis().GetReplicateStats("ST" "NTC", mean, sd));
    EXPECT_FALSE(Result(4).measured[0]);
}

TEST_F(PlusMinusTest, TwoTargetsUseTheirPairedPopulations)
{
    // D0/D1 NTC pairs: D0 values 1, 3; D1 values 10, 10.
    for (int w = 1; w <= 2; ++w) {
        host.Slot(w, 0, "D0", "NTC");
        host.Slot(w, 1, "D1", "NTC");
        host.Reads(w, {{0, w == 1 ? 1.0f : 3.0f}, {0, 10}});
    }
    // A lone D0 NTC population: 100.
    Single(3, "D0", "NTC", 100);
    // D0's pair threshold is 2 + 1.41421 * 12.706205, about 19.97, and D1's is 10 because its
    // values have no spread. So 200 and 11 are positive, and 3.1, 1 and 9 are negative.
    const struct {
        const char* t0;
        const char* t1;
        float v0, v1;
        int c0, c1;
    } wells[] = {
        {"Unknown", "Unknown", 200, 11, kPMPositive, kPMPositive},
        {"Unknown", "NTC", 3.1f, 0, kPMNegative, kPMNoCall},
        {"NTC", "Unknown", 0, 9, kPMNoCall, kPMNegative},
        {"Unknown", "Unknown", 1, 9, kPMNegative, kPMNegative},
    };
    int w = 10;
    for (const auto& c : wells) {
        host.Slot(w, 0, "D0", c.t0);
        host.Slot(w, 1, "D1", c.t1);
        host.Reads(w, {{0, c.v0}, {0, c.v1}});
        ++w;
    }
    Single(20, "D0", "Unknown", 100.5f); // against the lone population: one member
    Analyse();
    EXPECT_EQ(CPMAnalysis::kModeDual, Analysis().GetPlateMode());
    // D0 pair threshold: mean 2, sd sqrt 2, t(1) 12.706205.
    const double d0 = 2 + std::sqrt(2.0) * 12.706205;
    w = 10;
    for (const auto& c : wells) {
        EXPECT_EQ(c.c0, Call(w, 0)) << w;
        EXPECT_EQ(c.c1, Call(w, 1)) << w;
        ++w;
    }
    // Wells 11 and 12 each have an NTC slot reading 0 beside an unknown. Had these zeros joined,
    // both thresholds would differ, so the pair population takes only wells with NTC in both
    // slots.
    EXPECT_NEAR(d0, Result(10).threshold[0], 1e-9);
    EXPECT_DOUBLE_EQ(10, Result(10).threshold[1]);
    EXPECT_EQ(kPMPositive, Call(20, 0));
    // 100.5 is above both D0 thresholds, so it is this check and not the call that shows which
    // population was used.
    EXPECT_DOUBLE_EQ(100, Result(20).threshold[0]);
    // NTC wells of a two-detector plate keep no threshold.
    EXPECT_EQ(0, Result(3).threshold[0]);
}

TEST_F(PlusMinusTest, IPCRuleDecidesTheNegatives)
{
    // Target T's NTC wells with I as "IPC+": T 1, 1, 1 (threshold 1).
    for (int w = 1; w <= 3; ++w) {
        host.Slot(w, 0, "T", "NTC");
        host.Slot(w, 1, "I", "IPC+");
        host.Reads(w, {{0, 1}, {0, 50}});
    }
    // I's own population, from NTC/NTC wells: I values 2, 4 (T is in them too).
    for (int w = 4; w <= 5; ++w) {
        host.Slot(w, 0, "I", "NTC");
        host.Slot(w, 1, "T", "NTC");
        // The zeros of T must stay out of the population formed by the T wells with an IPC+, whose
        // threshold is checked to be 1.
        host.Reads(w, {{0, w == 4 ? 2.0f : 4.0f}, {0, 0}});
    }
    // Mean 3, deviation root 2 and df 1 give about 20.97.
    const double ipcThreshold = 3 + std::sqrt(2.0) * 12.706205;
    // The IPC matters only when the target does not exceed its own threshold of 1. An IPC above
    // the control threshold confirms the negative; one that reads 1 leaves the well undetermined.
    const struct {
        float t, i;
        int call;
        bool control;
    } unknowns[] = {
        {5, 0, kPMPositive, false},                          // positive whatever I does
        {0.5f, static_cast<float>(ipcThreshold + 1), kPMNegative, true}, // IPC came up
        {0.5f, 1, kPMUndetermined, true},                    // IPC down
    };
    int w = 10;
    for (const auto& u : unknowns) {
        host.Slot(w, 0, "T", "Unknown");
        host.Slot(w, 1, "I", "IPC");
        host.Reads(w, {{0, u.t}, {0, u.i}});
        ++w;
    }
    // Swapped slots follow the same rule.
    host.Slot(13, 0, "I", "IPC");
    host.Slot(13, 1, "T", "Unknown");
    host.Reads(13, {{0, static_cast<float>(ipcThreshold + 1)}, {0, 0.5f}});
    // A well of the IPC detector alone, against I + "NTC": none here.
    Single(14, "I", "IPC", 3);
    Analyse();
    ASSERT_EQ(CPMAnalysis::kModeIPC, Analysis().GetPlateMode());
    w = 10;
    for (const auto& u : unknowns) {
        EXPECT_EQ(u.call, Call(w, 0)) << w;
        EXPECT_EQ(kPMNoCall, Call(w, 1)) << w;
        EXPECT_DOUBLE_EQ(1, Result(w).threshold[0]);
        // The control threshold is stored at the IPC's slot, here 1, and stays 0 for the positive
        // well, where it decides nothing.
        EXPECT_NEAR(u.control ? ipcThreshold : 0, Result(w).controlThreshold[1], 1e-9) << w;
        ++w;
    }
    EXPECT_EQ(kPMNegative, Call(13, 1));
    EXPECT_NEAR(ipcThreshold, Result(13).controlThreshold[0], 1e-9);
    // The lone IPC finds no population to be compared with and becomes undetermined, unlike the
    // IPC slots beside a target, which get no call.
    EXPECT_EQ(kPMUndetermined, Call(14, 0));
    EXPECT_EQ(0, Analysis().GetPlateSetupError());
}

TEST_F(PlusMinusTest, PlateChecksAndTheirMessages)
{
    const CString kNoCalls = "\nCalls will not be made until the plate setup is corrected.";
    struct Slot {
        int well, slot;
        const char* detector;
        const char* task;
    };
    // A code below 0 goes with mode 0. The IPC name is given for -3 and, as the first of the two
    // detectors, for -2, but is empty for -1. Tasks are compared with their case, so "ntc" and
    // "ipc" make an ordinary two-detector plate. An IPC alone in its well leaves the plate single.
    const struct {
        const char* what;
        std::vector<Slot> wellSlots;
        int mode;
        int code;
        CString ipc;
        CString message;
    } cases[] = {
        {"single", {{1, 0, "T", "NTC"}, {2, 0, "T", "IPC"}}, 1, 0, "", ""},
        {"dual", {{1, 0, "A", "NTC"}, {1, 1, "B", "NTC"}}, 2, 0, "", ""},
        {"ipc in slot 1", {{1, 0, "A", "NTC"}, {1, 1, "B", "NTC"}, {5, 0, "T", "Unknown"}, {5, 1, "I", "IPC"}},
         3, 0, "I", ""},
        {"IPC with task Unknown",
         {{1, 0, "T", "Unknown"}, {1, 1, "I", "IPC+"}, {9, 0, "I", "Unknown"}},
         0, -3, "I",
         "IPC Detector 'I'\nCannot have Task = Unknown" + kNoCalls + "\n\nPlease change IPC task and try again"},
        {"two IPC slots in a well",
         {{1, 0, "T", "NTC"}, {1, 1, "I", "NTC"}, {3, 0, "I", "IPC"}, {3, 1, "J", "IPC+"}},
         0, -1, "",
         "Multiple detectors with IPC or IPC+ task in well(s)\n" + kNoCalls +
             "Please limit one IPC detector per well and try again"},
        {"two IPC detectors",
         {{1, 0, "T", "Unknown"}, {1, 1, "I", "IPC"}, {40, 0, "T", "Unknown"}, {40, 1, "J", "IPC"}},
         0, -2, "I",
         "Multiple IPC detectors in plate" + kNoCalls +
             "\nPlease correct plate setup (max of one IPC detector per plate) and try again"},
        {"task case matters", {{1, 0, "T", "ntc"}, {1, 1, "I", "ipc"}}, 2, 0, "", ""},
    };
    for (const auto& c : cases) {
        PMHost h;
        h.Reading(true, true);
        // A set, because a well with two slots is listed twice but needs its readings once.
        std::set<int> wells;
        for (const Slot& s : c.wellSlots) {
            h.Slot(s.well, s.slot, s.detector, s.task);
            wells.insert(s.well);
        }
        for (int w : wells)
            h.Reads(w, {{0, 1}, {0, 1}});
        CPMAnalysis a(&m_Sender, &h);
        // A made-up handle that is only compared: the message box has to carry it as its owner.
        a.m_hOwner = reinterpret_cast<orvex::WindowHandle>(0x1234);
        // A leftover name has to be overwritten, also when there is no IPC to report.
        CString ipc = "stale";
        EXPECT_EQ(c.mode, a.ComputePlateMode(h.PlateSize(), ipc)) << c.what;
        EXPECT_EQ(c.code, a.GetPlateSetupError()) << c.what;
        EXPECT_EQ(c.ipc, ipc) << c.what;
        EXPECT_EQ(c.mode != 0, a.CheckPlateSetup(TRUE) != 0) << c.what;
        // Computing the mode and checking with TRUE may show one box between them, and none for a
        // good plate.
        const auto boxes = m_Presenter.MessageBoxes();
        ASSERT_EQ(c.message.empty() ? 0u : 1u, boxes.size()) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, boxes[0].text);
            EXPECT_EQ("K4Q KVR", boxes[0].caption);
            EXPECT_EQ(orvex::mb::OK | orvex::mb::ICONEXCLAMATION, boxes[0].flags);
            EXPECT_EQ(a.m_hOwner, boxes[0].owner);
        }
        // The cached check shows nothing; the analysis makes no calls.
        EXPECT_EQ(c.mode != 0, a.CheckPlateSetup(FALSE) != 0);
        a.Analyze(0);
        EXPECT_EQ(c.mode, a.GetPlateMode());
        EXPECT_EQ(boxes.size(), m_Presenter.MessageBoxes().size()) << c.what;
        if (c.mode == 0) {
            for (const Slot& s : c.wellSlots)
                EXPECT_EQ(kPMNoCall, h.Well(s.well).markerCall[s.slot]) << c.what;
        }
        // The presenter is shared by the cases, and each counts its boxes from zero.
        m_Presenter.Clear();
    }
}

TEST_F(PlusMinusTest, NoHostOrSenderSendsNothing)
{
    // With no sender the host is not asked at all, and the defaults hold: mode 1 and 95 %.
    CPMAnalysis noSender(nullptr, &host);
    host.ClearCalls();
    CString ipc;
    EXPECT_EQ(1, noSender.ComputePlateMode(96, ipc));
    noSender.Analyze(0);
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_EQ(95.0f, noSender.GetConfidence());
    // With no host Analyze still returns 0, but the object stays unanalysed and has no results.
    CPMAnalysis none(&m_Sender, nullptr);
    EXPECT_EQ(0, none.Analyze(0).GetID());
    EXPECT_FALSE(none.IsAnalyzed());
    CPMWellResult r;
    EXPECT_FALSE(none.GetWellResult(1, r));
    EXPECT_TRUE(none.CheckPlateSetup(TRUE));
}

TEST_F(PlusMinusTest, ManyNTCsUseTheDf100Row)
{
    for (int n : {101, 150}) {
        // Both counts exceed 96 wells, hence the larger plate.
        PMHost h(384);
        h.Reading(true, true);
        for (int w = 1; w <= n; ++w) {
            h.Slot(w, 0, "T", "NTC");
            // Alternating 1 and 3 gives a spread, without which the t factor would not show in the
            // threshold.
            h.Reads(w, {{0, w % 2 ? 1.0f : 3.0f}});
        }
        CPMAnalysis a(&m_Sender, &h);
        CPopulation p;
        for (int w = 1; w <= n; ++w)
            p.Add(w % 2 ? 1.0 : 3.0);
        a.Analyze(0);
        // 101 members have df 100, the last row of the table; 150 have df 149 and must use the
        // same row. The key is the detector followed by the task.
        EXPECT_NEAR(p.GetMean() + p.GetStdDev() * 1.983972, a.GetPopulationThreshold("TNTC", 95.0f), 1e-12) << n;
    }
}

TEST_F(PlusMinusTest, CallsAreClearedEveryAnalysisAndOmittedWellsLeftAlone)
{
    Single(1, "T", "NTC", 1);
    Single(2, "T", "Unknown", 5);
    Single(3, "T", "Unknown", 5);
    host.Well(3).omitted = 1;
    // An old call planted in an omitted well, which the analysis has to clear although it skips
    // the well otherwise.
    host.Well(3).markerCall[0] = kPMPositive;
    host.Well(50).markerCall[1] = kPMNegative; // an empty well is cleared too
    Analyse();
    EXPECT_EQ(kPMPositive, Call(2, 0));
    EXPECT_EQ(kPMNoCall, Call(3, 0));
    EXPECT_EQ(kPMNoCall, Call(50, 1));
    EXPECT_EQ(0, Result(3).value[0]);
    EXPECT_TRUE(Result(3).detector[0].empty());
    // Only the clearing pass writes the omitted well.
    int writes = 0;
    // Each matching write adds 1. A second one would mean that the omitted well had been analysed
    // and stored too.
    for (const auto& call : host.Calls())
        writes += call.request == SH_CMD_SETWELL && call.param == 3;
    EXPECT_EQ(1, writes);
    // The NTC becomes unknown: next analysis has no population.
    host.Well(1).SetTask(0, "Unknown");
    // Populations are built afresh, so the NTC value of the first run must not survive into this
    // one.
    Analyse();
    EXPECT_EQ(kPMUndetermined, Call(2, 0));
    EXPECT_EQ(kPMUndetermined, Call(1, 0));
}

TEST_F(PlusMinusTest, ReplicateGroupsBySampleDetectorAndTask)
{
    // Sample S1 with T and Unknown has the values 1 and 3: mean 2, deviation root 2. The NTC of
    // the same sample forms a group of its own.
    Single(1, "T", "Unknown", 1);
    Single(2, "T", "Unknown", 3);
    Single(3, "T", "NTC", 10);
    Single(4, "T", "Unknown", 7);
    host.Sample(1, "S1");
    host.Sample(2, "S1");
    host.Sample(3, "S1");
    Analyse();
    double mean = -1, sd = -1;
    EXPECT_TRUE(Analysis().GetReplicateStats(CPMAnalysis::ReplicateKey("S1", "T", "Unknown"), mean, sd));
    EXPECT_DOUBLE_EQ(2, mean);
    EXPECT_DOUBLE_EQ(std::sqrt(2.0), sd);
    EXPECT_TRUE(Analysis().GetReplicateStats("S1TNTC", mean, sd));
    EXPECT_DOUBLE_EQ(10, mean);
    EXPECT_EQ(0, sd);
    // Empty sample names form no group.
    EXPECT_FALSE(Analysis().GetReplicateStats("TUnknown", mean, sd));
    // A failed lookup sets the mean to 0 and does not leave the 10 of the last one.
    EXPECT_EQ(0, mean);
    EXPECT_FALSE(Analysis().GetReplicateStats("", mean, sd));
}

TEST_F(PlusMinusTest, ResultTableBounds)
{
    Single(1, "T", "NTC", 1);
    CPMWellResult r;
    EXPECT_FALSE(Analysis().GetWellResult(1, r)); // before the first analysis
    Analyse();
    // Wells count from 1 to the plate size, and well 96 has a result although it is empty.
    EXPECT_TRUE(Analysis().GetWellResult(96, r));
    EXPECT_FALSE(Analysis().GetWellResult(0, r));
    EXPECT_FALSE(Analysis().GetWellResult(97, r));
}

} // namespace
