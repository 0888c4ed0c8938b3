// Profiles as the thermal profile editor lets a user make them, each run
// from the start request to its end on the simulated instrument: the
// stages, repetitions and steps the cycler walks, the readings stored for
// each cycle and through the melt, and how the run ends; and the profiles
// the cycler cannot run, refused at the start with what to change.
#include "RunBench.h"

#include "KVR2FileManager.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "SimTCZ500Control.h"
#include "TCWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace profile_run_test {

using namespace martentest;

struct StepSpec {
    int temperature, hold;
    int extTemp = 0, extTime = 0;
};
struct StageSpec {
    int repetitions;
    std::vector<StepSpec> steps;
};

TAGTPROTOCOL MakeProfile(const std::vector<StageSpec>& stages, int meltStart = 0)
{
    TAGTPROTOCOL p;
    p.sampleVolume = 25;
    p.stageCount = static_cast<uint16_t>(stages.size());
    for (size_t s = 0; s < stages.size(); ++s) {
        TAGTCYCLE& c = p.stages[s];
        c.repetitions = static_cast<uint16_t>(stages[s].repetitions);
        c.stepCount = static_cast<uint16_t>(stages[s].steps.size());
        for (size_t k = 0; k < stages[s].steps.size(); ++k) {
            const StepSpec& t = stages[s].steps[k];
            c.steps[k].temperature = static_cast<uint16_t>(t.temperature);
            c.steps[k].holdTime = static_cast<uint16_t>(t.hold);
            c.steps[k].extensionTemp = static_cast<int16_t>(t.extTemp);
            c.steps[k].extensionTime = static_cast<int16_t>(t.extTime);
        }
    }
    p.appendMelting = meltStart > 0 ? 1 : 0;
    p.meltingStartTemp = meltStart > 0 ? meltStart : 600;
    return p;
}

// What the cycler was at on one status call.
struct Seen {
    int stage, rep, step, block, sample;
    bool ramping;
    int runState;
};

// The simulated cycler, every status it gives kept.
class RecordingCycler : public SimTCZ500Control {
public:
    RecordingCycler() : SimTCZ500Control(nullptr, false) {}
    int GetStatus(TCStatusRecord& r) override
    {
        SimTCZ500Control::GetStatus(r);
        std::lock_guard<std::mutex> lock(m_lock);
        m_seen.push_back({r.stage, r.cycle, r.step, r.blockTemp, r.sampleTemp, r.ramping != 0, r.runState});
        return 0;
    }
    int DownloadProtocol(const TAGTPROTOCOL* protocol) override
    {
        ++downloads;
        return SimTCZ500Control::DownloadProtocol(protocol);
    }
    std::vector<Seen> Statuses() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_seen;
    }
    int downloads = 0;

private:
    mutable std::mutex m_lock;
    std::vector<Seen> m_seen;
};

struct ProfileRow {
    const char* name;
    std::vector<StageSpec> stages;
    int meltStart; // 0: no Dissociation Protocol
    // When the start is refused: words the message must hold.
    std::vector<std::string> refusal;
};

void PrintTo(const ProfileRow& row, std::ostream* out) { *out << row.name; }

const std::vector<StepSpec> kCycle = {{950, 3}, {600, 5}};

const ProfileRow kRows[] = {
    // The applications' default shape, short: a hold, the activation, 4 cycles.
    {"DefaultShape", {{1, {{500, 4}}}, {1, {{950, 6}}}, {4, kCycle}}, 0, {}},
    {"DefaultShapeWithMelt", {{1, {{500, 4}}}, {1, {{950, 6}}}, {4, kCycle}}, 600, {}},
    // Add Step after the cycling stage's 60.0 degC step, typed 72.0 / 0:30.
    {"StepAddedAfterTheReadingStep",
     {{1, {{500, 4}}}, {1, {{950, 6}}}, {4, {{950, 3}, {600, 5}, {720, 5}}}},
     600,
     {}},
    // The same step left at the new step's 50.0 degC.
    {"AddedStepLeftAtItsDefault", {{1, {{500, 4}}}, {1, {{950, 6}}}, {4, {{950, 3}, {600, 5}, {500, 5}}}}, 0, {}},
    // Added before the first step of the cycle, and into the first hold.
    {"StepAddedBeforeTheFirst", {{4, {{500, 4}, {950, 3}, {600, 5}}}}, 0, {}},
    {"StepAddedToAHold", {{1, {{500, 4}, {720, 4}}}, {4, kCycle}}, 0, {}},
    // Holds before and after the cycles, the last one cold.
    {"HoldsBeforeAndAfter", {{1, {{950, 6}}}, {3, kCycle}, {1, {{720, 6}}}, {1, {{40, 4}}}}, 600, {}},
    {"TwoCyclingStages", {{3, {{950, 3}, {550, 4}}}, {3, kCycle}}, 0, {}},
    // The Auto Increment page: +0.5 degC and +0:02 at each further cycle.
    {"AutoIncrement", {{1, {{950, 6}}}, {4, {{950, 3}, {600, 5, 5, 2}}}}, 0, {}},
    {"MeltOnly", {}, 450, {}},

    // Profiles the editor lets a user make that the cycler cannot run.
    {"EightStepsInAStage",
     {{2, {{950, 3}, {600, 5}, {720, 5}, {800, 5}, {650, 5}, {900, 5}, {700, 5}, {850, 5}}}},
     0,
     {"Stage 1 has 8 steps", "at most 7 steps", "delete 1 of the steps of stage 1"}},
    {"OneStepStageRepeated", {{3, {{950, 6}}}, {4, kCycle}}, 0, {"Stage 1 has one step and 3 repetitions",
                                                                   "set the repetitions of stage 1 to 1"}},
    {"TwoStepsAtOneTemperature", {{4, {{950, 3}, {600, 5}, {600, 5}}}}, 0,
     {"Steps 2 and 3 of stage 1 are at 60.0 \xC2\xB0" "C and 60.0 \xC2\xB0" "C", "at least 1.0"}},
    {"AutoIncrementPastTheBlock", {{40, {{950, 3, 2}, {600, 5}}}}, 0,
     {"Step 1 of stage 1 reaches 102.8 \xC2\xB0" "C at repetition 40", "4.0 to 99.9"}},
    {"AutoIncrementBelowNoHold", {{10, {{950, 3, 0, -1}, {600, 5}}}}, 0,
     {"Step 1 of stage 1 would hold less than 0:00 from repetition 5 on", "-0:01"}},
    {"HoldOfNinetyNineMinutes", {{1, {{950, 5940}}}, {4, kCycle}}, 0,
     {"Step 1 of stage 1 holds 99:00", "at most 98:59"}},
    {"NothingToRun", {}, 0, {"no stage to run", "Dissociation Protocol"}},
};

std::string RowName(const ::testing::TestParamInfo<ProfileRow>& info) { return info.param.name; }

// The sequence a cycler must walk for a profile: each step of each
// repetition of each stage at its temperature (the Auto Increment added at
// every further repetition), then the melt's three steps.
std::vector<std::array<int, 4>> Walk(const ProfileRow& row)
{
    std::vector<std::array<int, 4>> walk;
    for (size_t s = 0; s < row.stages.size(); ++s)
        for (int r = 1; r <= row.stages[s].repetitions; ++r)
            for (size_t k = 0; k < row.stages[s].steps.size(); ++k) {
                const StepSpec& t = row.stages[s].steps[k];
                walk.push_back({int(s) + 1, r, int(k) + 1, t.temperature + (r - 1) * t.extTemp});
            }
    if (row.meltStart > 0) {
        const int melt = int(row.stages.size()) + 1;
        walk.push_back({melt, 1, 1, 950});
        walk.push_back({melt, 1, 2, row.meltStart});
        walk.push_back({melt, 1, 3, row.meltStart + 350});
    }
    return walk;
}

class ProfileRunTest : public orvex::testing::TempRootTest, public ::testing::WithParamInterface<ProfileRow> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseSimulationMode(MARTEN2_SIMULATION_DIR));
        panels.emplace(panel, [this](HeadlessPanel& p, CInstrumentKTC&) { p.profile = profile; });
    }
    void TearDown() override
    {
        clock.Release();
        instrument.reset();
        orvex::fw::ProcessPosted();
        panels.reset();
        delete panel;
    }

    CXErr Start()
    {
        host = std::make_unique<DocumentHost>((Base() / "profile.kvr").string(), kRunKindPCR);
        auto owned = std::make_unique<RecordingCycler>();
        cycler = owned.get();
        instrument =
            std::make_unique<CInstrumentKTC>(host.get(), std::make_unique<TCWrapper>(true, std::move(owned)));
        instrument->SetOnline(true);
        instrument->CreatePanel(nullptr, host.get());
        EXPECT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
        statusesBeforeStart = cycler->Statuses().size();
        return instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime);
    }

    orvex::testing::StrictPresenter presenter;
    RunClock clock;
    orvex::ScopedClock scopedClock{clock};
    TAGTPROTOCOL profile;
    std::unique_ptr<DocumentHost> host;
    std::unique_ptr<CInstrumentKTC> instrument;
    RecordingCycler* cycler = nullptr;
    size_t statusesBeforeStart = 0;
    HeadlessPanel* panel = nullptr;
    std::optional<HeadlessPanels> panels;
};

TEST_P(ProfileRunTest, RunsAsTheEditorShowsIt)
{
    const ProfileRow& row = GetParam();
    profile = MakeProfile(row.stages, row.meltStart);

    if (!row.refusal.empty()) {
        presenter.ScriptAnswer(1);
        EXPECT_NE(Start().GetID(), 0);
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        for (const std::string& words : row.refusal)
            EXPECT_NE(boxes[0].text.find(words), std::string::npos) << words << "\n" << boxes[0].text;
        // Nothing began: no method sent, no status asked, no run.
        EXPECT_EQ(cycler->downloads, 0);
        EXPECT_EQ(cycler->Statuses().size(), statusesBeforeStart);
        EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
        EXPECT_EQ(host->CountOf(SH_CMD_SETSTATUSRUNNING), 0);
        return;
    }

    ASSERT_EQ(Start().GetID(), 0);
    ASSERT_TRUE(DriveRun(clock, *instrument, *panel, 6000));
    WaitForWorker(*instrument);
    EXPECT_TRUE(presenter.MessageBoxes().empty());

    // The walk: every (stage, repetition, step) in order, the block at the
    // step's temperature once it holds there.
    const std::vector<Seen> seen = cycler->Statuses();
    std::vector<std::array<int, 4>> walked;
    // Where the samples stand before the run: the room's 25.0 degC.
    int lowest = 250, highest = 250;
    for (const auto& step : Walk(row)) {
        lowest = std::min(lowest, step[3]);
        highest = std::max(highest, step[3]);
    }
    for (const Seen& s : seen) {
        if (s.runState != 4)
            continue;
        const std::array<int, 4> at = {s.stage, s.rep, s.step, s.block};
        if (!s.ramping && (walked.empty() || walked.back() != at))
            walked.push_back(at);
        // The sample follows the block: never colder than where it started
        // or the coldest step, never hotter than the hottest.
        EXPECT_GE(s.sample, lowest) << s.stage << "/" << s.rep << "/" << s.step;
        EXPECT_LE(s.sample, highest) << s.stage << "/" << s.rep << "/" << s.step;
    }
    EXPECT_EQ(walked, Walk(row));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().runState, 49);

    // The readings: one a cycle of the stage with the most repetitions (a
    // later one winning ties), at the hold of its last step; then the
    // melt's, from its start temperature climbing to 35.0 degC above it.
    int reading = 0, repetitions = 0;
    for (size_t s = 0; s < row.stages.size(); ++s)
        if (row.stages[s].repetitions >= repetitions) {
            repetitions = row.stages[s].repetitions;
            reading = int(s) + 1;
        }
    ASSERT_EQ(host->CountOf(SH_CMD_SETCYCLECOUNT), 1);
    EXPECT_EQ(host->CallsOf(SH_CMD_SETCYCLECOUNT)[0].data, repetitions);

    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(host->Path().c_str(), false), 0);
    EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
    EXPECT_EQ(host->CountOf(SH_CMD_RUNFINISHED), 1);
    const int frames = back.GetDataFrameCount(kRawDataType);
    const int cycling = reading ? repetitions : 0;
    ASSERT_GE(frames, cycling);
    for (int f = 0; f < cycling; ++f) {
        KVR2WellRecord r{};
        ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, 1, kRawDataType)) << f;
        const StageSpec& stage = row.stages[size_t(reading - 1)];
        const StepSpec& last = stage.steps.back();
        EXPECT_EQ(r.header[4], f + 1) << f;
        EXPECT_EQ(r.header[5], reading) << f;
        EXPECT_EQ(r.header[6], int(stage.steps.size())) << f;
        EXPECT_EQ(r.header[3], last.temperature + f * last.extTemp) << f;
    }
    if (row.meltStart == 0) {
        EXPECT_EQ(frames, cycling);
        return;
    }
    EXPECT_GE(frames - cycling, 20) << "melt readings";
    int previous = 0;
    for (int f = cycling; f < frames; ++f) {
        KVR2WellRecord r{};
        ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, 1, kRawDataType)) << f;
        EXPECT_EQ(r.header[4], 0) << f;
        EXPECT_EQ(r.header[5], int(row.stages.size()) + 1) << f;
        EXPECT_GE(r.header[3], std::max(previous, row.meltStart)) << f;
        previous = r.header[3];
    }
    EXPECT_GE(previous, row.meltStart + 300);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ProfileRunTest, ::testing::ValuesIn(kRows), RowName);

} // namespace profile_run_test
