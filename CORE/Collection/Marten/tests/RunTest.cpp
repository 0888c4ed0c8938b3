// Whole runs on the simulated instrument, from the start request to the
// run's end, into a real document read back from disk.
#include "RunBench.h"

#include "AcqData.h"
#include "MartenManager.h"
#include "PlateRecord.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "TCWrapper.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using namespace martentest;

class RunTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        WriteRegistryDWORD(false, "Simulation Mode", 1);
        CRegistryKey key;
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
        key.SetString("Simulation Path", MARTEN2_SIMULATION_DIR);
        previous = SetInstrumentPanelFactory([this](CWnd*, CXDispatch* h, CInstrumentKTC* i, int runType) {
            panel = new HeadlessPanel(h, i, runType);
            panel->profile = profile;
            return panel;
        });
    }
    void TearDown() override
    {
        instrument.reset();
        orvex::fw::ProcessPosted();
        SetInstrumentPanelFactory(previous);
        delete panel;
    }

    // The instrument brought up as the program does it: the panel, the
    // camera, the connected cycler; then the start request.
    CXErr Start(int runType, int subMode)
    {
        host = std::make_unique<DocumentHost>((Base() / "run.kvr").string(), runType);
        instrument = std::make_unique<CInstrumentKTC>(host.get(), std::make_unique<TCWrapper>(nullptr, false));
        instrument->SetOnline(true);
        instrument->CreatePanel(nullptr, host.get());
        EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
        EXPECT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
        return instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, subMode);
    }

    int FramesOnDisk(KVR2FileManager& back)
    {
        EXPECT_EQ(back.ReadFromFile(host->Path().c_str(), false), 0);
        return back.GetDataFrameCount(kRawDataType);
    }

    orvex::testing::StrictPresenter presenter;
    RunClock clock;
    orvex::ScopedClock scopedClock{clock};
    TAGTPROTOCOL profile = ShortProfile(5, true);
    std::unique_ptr<DocumentHost> host;
    std::unique_ptr<CInstrumentKTC> instrument;
    HeadlessPanel* panel = nullptr;
    InstrumentPanelFactory previous;
};

TEST_F(RunTest, SimulationReplayRunsToDone)
{
    ASSERT_EQ(Start(kRunKindPCR, kStartRealTime).GetID(), 0);
    EXPECT_EQ(host->CountOf(SH_CMD_RUNSTARTED), 1);
    EXPECT_EQ(instrument->RunPhase(), kPhaseRunning);
    // The simulated cycler announces 40 cycles.
    ASSERT_EQ(host->CountOf(SH_CMD_SETCYCLECOUNT), 1);
    EXPECT_EQ(host->CallsOf(SH_CMD_SETCYCLECOUNT)[0].data, 40);
    EXPECT_EQ(host->CountOf(SH_CMD_SETSTATUSRUNNING), 1);
    EXPECT_TRUE(panel->HasLine("Polling Method..."));

    ASSERT_TRUE(DriveRun(clock, *instrument, *panel, 4000));
    WaitForWorker(*instrument);
    EXPECT_FALSE(instrument->IsWorkerAlive());
    EXPECT_EQ(instrument->WorkerExitCode(), kRunWorkerExitCode);
    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
    EXPECT_EQ(instrument->m_workerRunning.load(), 0);
    EXPECT_FALSE(instrument->IsUserStop());
    EXPECT_EQ(panel->optimizingPosts, 1);
    EXPECT_GE(panel->idlePosts, 1);
    EXPECT_EQ(host->CountOf(SH_CMD_RUNFINISHED), 1);
    EXPECT_EQ(host->CountOf(SH_CMD_SAVEDOCUMENT), 1);

    KVR2FileManager back;
    const int frames = FramesOnDisk(back);
    EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
    // Five cycling readings, then the melt's.
    ASSERT_GT(frames, 5 + 10);
    int previousTemperature = 0;
    for (int f = 0; f < frames; ++f) {
        KVR2WellRecord r{};
        ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, 1, kRawDataType)) << f;
        EXPECT_EQ(r.header[0], 1) << f;
        EXPECT_EQ(r.header[7], 1) << f;
        if (f < 5) {
            // The hold of the 60.0 degC step, cycle f + 1.
            EXPECT_EQ(r.header[4], f + 1) << f;
            EXPECT_EQ(r.header[5], 1) << f;
            EXPECT_EQ(r.header[6], 2) << f;
            EXPECT_EQ(r.header[3], 600) << f;
        } else {
            // Melt readings carry cycle 0 and a rising sample temperature.
            EXPECT_EQ(r.header[4], 0) << f;
            if (f > 5) {
                EXPECT_GE(r.header[3], previousTemperature) << f;
            }
            previousTemperature = r.header[3];
        }
        // The replay gives every well a value in each filter.
        for (int v = 24; v < 28; ++v)
            EXPECT_GT(r.data[v], 0) << f << " " << v;
    }
    EXPECT_GT(previousTemperature, 600 + 300);

    // The temperature log: its header, poll lines and reading lines.
    const std::string log = orvex::testing::ReadAll(instrument->TemperatureLogPath());
    EXPECT_NE(instrument->TemperatureLogPath().find("Acq_History MMDDYY 1 1 2026 HHMMSS 0 0 0.csv"),
              std::string::npos);
    EXPECT_NE(log.find("Seconds Into Run, Sample, Cover, Ambient, Block, <Reading Number>"), std::string::npos);
    EXPECT_NE(log.find(",600,1030,230,600,1\r\n"), std::string::npos);

    const orvex::testing::CommandResult walk =
        orvex::testing::RunCommand("/usr/bin/python3 '" KVR_WALKER "' '" + host->Path() + "'");
    EXPECT_EQ(walk.status, 0) << walk.output;
}

} // namespace
