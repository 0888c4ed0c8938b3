// The melt of a simulated run, at the time scales a user sets: its readings
// climb over the ramp from the melting start to its top, on the run's own
// clock (no test waits in real time).
#include "RunBench.h"

#include "AcqData.h"
#include "KVR2FileManager.h"
#include "MartenUtility.h"
#include "RequestIds.h"
#include "TCWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace martentest;

class SimulatedMeltTest : public orvex::testing::TempRootTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseSimulationMode(MARTEN2_SIMULATION_DIR));
        WriteRegistryDWORD(false, "SimulationMode Scalar", DWORD(GetParam()));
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

    RunClock clock;
    orvex::ScopedClock scopedClock{clock};
    orvex::testing::StrictPresenter presenter;
    TAGTPROTOCOL profile{};
    std::unique_ptr<DocumentHost> host;
    std::unique_ptr<CInstrumentKTC> instrument;
    HeadlessPanel* panel = nullptr;
    std::optional<HeadlessPanels> panels;
};

TEST_P(SimulatedMeltTest, ReadsOverTheRampFromItsStartToItsTop)
{
    constexpr int kCycles = 2, kMeltStart = 600, kMeltTop = kMeltStart + 350;
    profile = ShortProfile(kCycles, true, kMeltStart);
    profile.stages[0].steps[1].holdTime = 5;
    host = std::make_unique<DocumentHost>((Base() / "melt.kvr").string(), kRunKindPCR);
    instrument = std::make_unique<CInstrumentKTC>(host.get(), std::make_unique<TCWrapper>(nullptr, false));
    instrument->SetOnline(true);
    instrument->CreatePanel(nullptr, host.get());
    ASSERT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
    ASSERT_EQ(instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime).GetID(), 0);
    // The worker's own pace at the scale: a poll as often per simulated
    // second as on the real instrument.
    const int paceMs = (500 + GetParam() - 1) / GetParam();
    ASSERT_TRUE(DriveRun(clock, *instrument, *panel, 200000, paceMs));
    WaitForWorker(*instrument);
    EXPECT_TRUE(presenter.MessageBoxes().empty());

    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(host->Path().c_str(), false), 0);
    std::vector<int> melt;
    for (int f = 0; f < back.GetDataFrameCount(kRawDataType); ++f) {
        KVR2WellRecord r{};
        ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, 1, kRawDataType));
        if (r.header[4] == 0)
            melt.push_back(r.header[3]);
    }
    ASSERT_GE(melt.size(), 20u);
    std::string trace;
    for (int t : melt)
        trace += " " + std::to_string(t);
    SCOPED_TRACE("melt readings (0.1 degC):" + trace);
    EXPECT_NEAR(melt.front(), kMeltStart, 10);
    EXPECT_NEAR(melt.back(), kMeltTop, 10);
    EXPECT_TRUE(std::is_sorted(melt.begin(), melt.end()));
    // The ramp is read, not its start: a few readings at most before it
    // leaves the melting start.
    EXPECT_LE(std::count(melt.begin(), melt.end(), kMeltStart), 3);
}

INSTANTIATE_TEST_SUITE_P(Scales, SimulatedMeltTest, ::testing::Values(1, 30, 100),
                         [](const ::testing::TestParamInfo<int>& info) { return "Scale" + std::to_string(info.param); });

} // namespace
