// The run worker's decisions on status records, and the run's well mask.
#include "InstrumentKTC.h"
#include "MartenManager.h"
#include "PlateRecord.h"
#include "TCWrapper.h"
#include "TProtocol.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace decision_test {

// Hand-built profiles and status records go into CInstrumentKTC's decision functions, and the
// answers are compared with tables of cases. StageSpec, Profile and Status make inputs that hold
// just what those functions look at. The functions without state are called on the class itself.
// Those that remember something between calls, such as a finished exposure or a count of holding
// polls, go through the fixture's instrument, so the order of calls within such a test is part of
// what it checks.
struct StageSpec {
    int repetitions;
    int steps;
};

// Stages are stored from index 0 while a status record counts them from 1: with {{1, 1}, {40, 2}}
// the 40 cycles lie in stages[1] and are reported as stage 2. Step temperatures and hold times are
// not set here. The start of the melt is in tenths of a degree, 600 being 60.0 degC.
TAGTPROTOCOL Profile(std::vector<StageSpec> stages, bool melt = false, int meltStart = 600)
{
    TAGTPROTOCOL p;
    p.stageCount = static_cast<uint16_t>(stages.size());
    for (size_t i = 0; i < stages.size(); ++i) {
        p.stages[i].repetitions = static_cast<uint16_t>(stages[i].repetitions);
        p.stages[i].stepCount = static_cast<uint16_t>(stages[i].steps);
    }
    p.appendMelting = melt ? 1 : 0;
    p.meltingStartTemp = meltStart;
    return p;
}

// The defaults describe a cycler in its running state, 4, holding its temperature, so a case names
// only what differs. The sample temperature is in tenths of a degree.
TCStatusRecord Status(int stage, int cycle, int step, bool ramping = false, int state = 4, int sample = 0)
{
    TCStatusRecord s;
    s.stage = static_cast<uint16_t>(stage);
    s.cycle = static_cast<uint16_t>(cycle);
    s.step = static_cast<uint16_t>(step);
    s.ramping = ramping ? 1 : 0;
    s.runState = static_cast<uint16_t>(state);
    s.sampleTemp = static_cast<int16_t>(sample);
    return s;
}

TEST(CyclingStageTest, MostRepetitionsLaterWinsTies)
{
    struct Case {
        const char* name;
        std::vector<StageSpec> stages;
        int stage, steps;
    } cases[] = {
        {"no stages", {}, 0, 0},
        {"one hold", {{1, 1}}, 1, 1},
        {"hold then cycles", {{1, 2}, {40, 2}}, 2, 2},
        {"tie goes to the later stage", {{40, 3}, {40, 2}}, 2, 2},
        {"earlier stage with more repetitions", {{45, 3}, {40, 2}, {1, 1}}, 1, 3},
        {"all without repetitions", {{0, 1}, {0, 4}}, 2, 4},
        {"seventeen stages", std::vector<StageSpec>(17, {5, 2}), 17, 2},
    };
    for (const auto& c : cases) {
        // Both outputs start at -1, so the profile without stages passes only if the function
        // itself writes 0 and 0.
        int stage = -1, steps = -1;
        CInstrumentKTC::FindCyclingStage(Profile(c.stages), stage, steps);
        EXPECT_EQ(stage, c.stage) << c.name;
        EXPECT_EQ(steps, c.steps) << c.name;
    }
}

TEST(ReadingPointTest, OnlyTheHoldOfTheCyclingStagesLastStep)
{
    const TAGTPROTOCOL pcr = Profile({{1, 1}, {40, 2}});
    const TAGTPROTOCOL tied = Profile({{40, 2}, {40, 3}});
    // FindCyclingStage answers a stage even when no stage repeats, so stage 1, step 2 would match
    // here; the 0 repetitions alone must refuse the reading.
    const TAGTPROTOCOL none = Profile({{0, 2}});
    struct Case {
        const char* name;
        const TAGTPROTOCOL& profile;
        TCStatusRecord status;
        bool expected;
    } cases[] = {
        {"last step of the cycling stage", pcr, Status(2, 5, 2), true},
        {"first step of the cycling stage", pcr, Status(2, 5, 1), false},
        {"ramping into the read step", pcr, Status(2, 5, 2, true), false},
        {"the hold stage", pcr, Status(1, 1, 1), false},
        {"stage 0", pcr, Status(0, 0, 2), false},
        {"step past the stage's steps", pcr, Status(2, 5, 3), false},
        {"earlier stage of the same repetitions", tied, Status(1, 3, 2), false},
        {"later stage of the same repetitions", tied, Status(2, 3, 3), true},
        {"cycling stage without repetitions", none, Status(1, 1, 2), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CInstrumentKTC::IsReadingPoint(c.profile, c.status), c.expected) << c.name;
}

// Two things are needed together: a melt appended to the profile, and a first stage with 0
// repetitions.
TEST(ReadingPointTest, MeltingOnly)
{
    EXPECT_TRUE(CInstrumentKTC::IsMeltingOnlyProtocol(Profile({{0, 1}}, true)));
    EXPECT_FALSE(CInstrumentKTC::IsMeltingOnlyProtocol(Profile({{0, 1}}, false)));
    EXPECT_FALSE(CInstrumentKTC::IsMeltingOnlyProtocol(Profile({{1, 1}, {40, 2}}, true)));
    // No stages at all: the first (empty) stage has no repetitions.
    EXPECT_TRUE(CInstrumentKTC::IsMeltingOnlyProtocol(Profile({}, true)));
}

class InstrumentDecisionTest : public orvex::testing::TempRootTest {
protected:
    InstrumentDecisionTest() : instrument(nullptr, std::make_unique<TCWrapper>(true, nullptr)) {}

    // Reads the file anew at each call, so a test sees what was logged up to that moment.
    std::string InfoLog() const
    {
        return orvex::testing::ReadAll(std::filesystem::path(GetSystemLogsFolder()) / "infolog.txt");
    }

    // Declared ahead of the instrument, so it is there before the instrument is built and goes
    // after it.
    orvex::testing::StrictPresenter presenter;
    CInstrumentKTC instrument;
};

TEST_F(InstrumentDecisionTest, MeltingAutoExposureHappensOnceAtTheMeltingHold)
{
    // The melt is reported as the stage after the profile's own: two stages make it stage 3, and
    // its step 2 is the hold at the start temperature.
    const TAGTPROTOCOL melt = Profile({{1, 1}, {40, 2}}, true, 600);
    // Without a camera manager it never happens.
    EXPECT_FALSE(instrument.CheckMeltingAutoExposure(melt, Status(3, 1, 2, false, 4, 600)));
    // Set only now, so the call above also shows that a refusal for want of a camera manager is
    // not remembered as done.
    instrument.SetCameraManager(std::make_unique<MartenManager>(96));

    // Each row differs in one respect from the status accepted below. They have to run first,
    // since after the one success every status is answered with true.
    struct Case {
        const char* name;
        TAGTPROTOCOL profile;
        TCStatusRecord status;
    } refused[] = {
        {"profile without melting", Profile({{1, 1}, {40, 2}}, false), Status(3, 1, 2, false, 4, 600)},
        {"below the start temperature", melt, Status(3, 1, 2, false, 4, 599)},
        {"first step of the melting stage", melt, Status(3, 1, 1, false, 4, 600)},
        {"inside the profile's stages", melt, Status(2, 40, 2, false, 4, 600)},
        {"ramping", melt, Status(3, 1, 2, true, 4, 600)},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(instrument.CheckMeltingAutoExposure(c.profile, c.status)) << c.name;

    // A sample exactly at the start temperature is enough, 600 against 600.
    EXPECT_TRUE(instrument.CheckMeltingAutoExposure(melt, Status(3, 1, 2, false, 4, 600)));
    // Once done it stays done whatever the status.
    EXPECT_TRUE(instrument.CheckMeltingAutoExposure(melt, Status(1, 1, 1, true, 4, 0)));
}

TEST_F(InstrumentDecisionTest, MeltingAutoExposureWithoutStages)
{
    instrument.SetCameraManager(std::make_unique<MartenManager>(96));
    // With a stage count of 0, stage 0 is not taken for one of the profile's own; step 2 at 650,
    // above the start of 500, decides.
    EXPECT_TRUE(instrument.CheckMeltingAutoExposure(Profile({}, true, 500), Status(0, 0, 2, false, 4, 650)));
}

TEST_F(InstrumentDecisionTest, MeltingDoneAfterTwoHoldingPollsPastTheRamp)
{
    // One stage in the profile makes the melt stage 2.
    const TAGTPROTOCOL melt = Profile({{40, 2}}, true);
    struct Poll {
        TCStatusRecord status;
        bool done;
    } polls[] = {
        {Status(2, 1, 2, false), false}, // the melting hold: step 2 is not past it
        {Status(2, 1, 3, true), false},  // ramping resets the hold count
        {Status(2, 1, 3, false), false}, // one holding poll
        {Status(2, 1, 3, false), true},  // the second
    };
    // All polls go to the same instrument in this order, because the count of holding polls is
    // kept from one call to the next.
    for (size_t i = 0; i < std::size(polls); ++i)
        EXPECT_EQ(instrument.IsMeltingDone(melt, polls[i].status), polls[i].done) << "poll " << i;
    EXPECT_NE(InfoLog().find("CInstrumentKTC::IsMeltingDone() : Melting Protocol Is Done"), std::string::npos);
}

TEST_F(InstrumentDecisionTest, MeltingDoneOnAnAbnormalState)
{
    const TAGTPROTOCOL melt = Profile({{40, 2}}, true);
    for (int state : {50, 49, 0, 7}) {
        // Stage 2, step 1 on a ramp would not be the end of a melt in state 4; here the state
        // alone ends it, at the first poll.
        EXPECT_TRUE(instrument.IsMeltingDone(melt, Status(2, 1, 1, true, state))) << state;
    }
    EXPECT_NE(InfoLog().find("abnormal condition, stat.fStatus != kZ400Running"), std::string::npos);
}

TEST_F(InstrumentDecisionTest, WellMaskPerRunKind)
{
    TAGPLATE plate(96, "plate");
    // The plate's wells count from 1 and the mask's entries from 0: wells[2] is the second entry
    // of the string and WellEnabled()[1].
    plate.wells[2].omitted = 1;
    std::strcpy(plate.wells[5].sampleName, "water");

    instrument.SetRunKind(kRunKindPCR);
    std::string mask = instrument.WellMaskString(&plate, 96);
    // Each well takes two characters, its digit and a comma, the last one too: 96 wells make 192.
    ASSERT_EQ(mask.size(), 192u);
    EXPECT_EQ(mask.substr(0, 8), "1,0,1,1,");
    EXPECT_EQ(mask.back(), ',');
    EXPECT_EQ(instrument.WellEnabled()[1], 0);
    EXPECT_EQ(instrument.WellEnabled()[0], 1);

    // A background run reads every well, the omitted one included.
    instrument.SetRunKind(kRunKindBackground);
    mask = instrument.WellMaskString(&plate, 96);
    EXPECT_EQ(mask.find('0'), std::string::npos);

    // In a pure dye run only the well with a sample name is read: wells[5], the fifth entry.
    instrument.SetRunKind(kRunKindPureDye);
    mask = instrument.WellMaskString(&plate, 96);
    EXPECT_EQ(mask.substr(0, 12), "0,0,0,0,1,0,");
    EXPECT_EQ(std::count(mask.begin(), mask.end(), '1'), 1);
}

TEST_F(InstrumentDecisionTest, WellMaskOfAShortPlate)
{
    // A plate shorter than the file's plate: the wells past it have no
    // setup and are read in a real-time run, never past 1536.
    TAGPLATE plate(48, "short");
    plate.wells[1].omitted = 1;
    instrument.SetRunKind(kRunKindPlateRead);
    const std::string mask = instrument.WellMaskString(&plate, 96);
    ASSERT_EQ(mask.size(), 192u);
    // Well 1 is omitted; the other 47 of the plate and the 48 beyond it are read, 95 in all.
    EXPECT_EQ(std::count(mask.begin(), mask.end(), '1'), 95);
    // Without a plate the count is still capped: 2000 wells give 1536 entries of two characters.
    EXPECT_EQ(instrument.WellMaskString(nullptr, 2000).size(), 2u * 1536);
    EXPECT_EQ(instrument.WellMaskString(nullptr, 0), "");
}

} // namespace decision_test
