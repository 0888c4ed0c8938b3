// Whole runs on the simulated instrument, from the start request to the
// run's end, into a real document read back from disk.
#include "RunBench.h"

#include "AOIList.h"
#include "AnalysisSettings.h"
#include "BKGInternal.h"
#include "CalibrationFile.h"
#include "EngineFixtures.h"
#include "IKX.h"
#include "AcqData.h"
#include "CameraLink.h"
#include "CcdLink.h"
#include "CcdLinkTesting.h"
#include "SimulatedInstrument.h"
#include "MartenManager.h"
#include "MartenUtility.h"
#include "PlateRecord.h"
#include "SimTCZ500Control.h"
#include "TCSettings.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "TCWrapper.h"
#include "Util.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace martentest;

// The next run of an instrument that has ended its last one, on the same
// document, as the status dialog's next start asks for it.
void StartNextRun(CInstrumentKTC& instrument, HeadlessPanel& panel, int32_t subMode, const TAGTPROTOCOL& profile)
{
    ASSERT_EQ(instrument.RunPhase(), kPhaseReady);
    panel.profile = profile;
    panel.ended = false;
    ASSERT_EQ(instrument.DoCommand(nullptr, DC_CMD_STARTRUN, 0, subMode).GetID(), 0);
}

// The panel tells the test's hook (when it has one by then) of each reading
// that came in.
void TellReadings(HeadlessPanel& panel, CInstrumentKTC& instrument, std::function<void(CInstrumentKTC&)>& hook)
{
    panel.readingArrived = [&hook, &instrument] {
        if (hook)
            hook(instrument);
    };
}

class RunTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseSimulationMode(MARTEN2_SIMULATION_DIR));
        panels.emplace(panel, [this](HeadlessPanel& p, CInstrumentKTC& i) {
            p.profile = profile;
            TellReadings(p, i, onReading);
        });
    }
    void TearDown() override
    {
        instrument.reset();
        orvex::fw::ProcessPosted();
        panels.reset();
        delete panel;
    }

    // The instrument brought up as the program does it: the panel, the
    // camera, the connected cycler; then the start request.
    CXErr Start(int runType, int subMode, std::unique_ptr<TCWrapper> cycler = nullptr,
                const std::string& name = "run.kvr")
    {
        host = std::make_unique<DocumentHost>((Base() / name).string(), runType);
        if (!cycler)
            cycler = std::make_unique<TCWrapper>(nullptr, false);
        instrument = std::make_unique<CInstrumentKTC>(host.get(), std::move(cycler));
        instrument->SetOnline(true);
        instrument->CreatePanel(nullptr, host.get());
        EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
        EXPECT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
        return instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, subMode);
    }

    // One run to its end on the document of that name: on a new document a
    // new instrument, on the open one the next run of its instrument (a
    // post-read after its pre-read).
    void RunPlate(const std::string& name, int runKind, int32_t subMode, const TAGTPROTOCOL& p)
    {
        profile = p;
        if (host && host->Path() == (Base() / name).string()) {
            ASSERT_NO_FATAL_FAILURE(StartNextRun(*instrument, *panel, subMode, p));
        } else {
            if (instrument) {
                instrument.reset();
                orvex::fw::ProcessPosted();
                delete panel;
                panel = nullptr;
            }
            ASSERT_EQ(Start(runKind, subMode, nullptr, name).GetID(), 0) << name;
        }
        ASSERT_TRUE(DriveRun(clock, *instrument, *panel, 4000)) << name;
        WaitForWorker(*instrument);
        EXPECT_TRUE(presenter.MessageBoxes().empty()) << name;
    }

    // Poll by poll up to the first reading request, the reading left open.
    void ToFirstReading()
    {
        for (int i = 0; i < 400 && instrument->m_readingProcessed.load() == 1; ++i) {
            orvex::fw::ProcessPosted();
            const long before = clock.Entries();
            WaitUntilAsleep();
            clock.Advance(std::chrono::milliseconds(500));
            while (clock.Entries() == before)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    // Real time bounds only a worker that never gets to its wait.
    void WaitUntilAsleep()
    {
        orvex::testing::WaitUntil([this] { return clock.Asleep() > 0; });
        ASSERT_GT(clock.Asleep(), 0);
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
    std::optional<HeadlessPanels> panels;
    // Told of each reading the camera delivered, before the instrument
    // takes it.
    std::function<void(CInstrumentKTC&)> onReading;
    // The reading step's hold in the rows: the replay takes the short
    // profile's own.
    static constexpr uint16_t kRowHoldSeconds = 5;
};

TEST_F(RunTest, SimulationReplayRunsToDone)
{
    ASSERT_EQ(Start(kRunKindPCR, kStartRealTime).GetID(), 0);
    EXPECT_EQ(host->CountOf(SH_CMD_RUNSTARTED), 1);
    EXPECT_EQ(instrument->RunPhase(), kPhaseRunning);
    // The simulated cycler announces the profile's cycles, the ones it walks.
    ASSERT_EQ(host->CountOf(SH_CMD_SETCYCLECOUNT), 1);
    EXPECT_EQ(host->CallsOf(SH_CMD_SETCYCLECOUNT)[0].data, 5);
    EXPECT_EQ(host->CountOf(SH_CMD_SETSTATUSRUNNING), 1);

    ASSERT_TRUE(DriveRun(clock, *instrument, *panel, 4000));
    EXPECT_TRUE(panel->HasLine("Polling Method..."));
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

// The simulated cycler falls silent after some status calls: every later
// exchange counts as failed.
class SilencedCycler : public SimTCZ500Control {
public:
    explicit SilencedCycler(int answered) : SimTCZ500Control(nullptr, false), m_answered(answered) {}
    int GetStatus(TCStatusRecord& record) override
    {
        SimTCZ500Control::GetStatus(record);
        if (++m_calls > m_answered)
            ++m_nUnexpectedReplyMsgCount;
        return 0;
    }

private:
    int m_answered, m_calls = 0;
};

TEST_F(RunTest, SilencedCyclerWarnsThenStops)
{
    // Silent from the third cycle's ramp on: two readings are stored.
    ASSERT_EQ(Start(kRunKindPCR, kStartRealTime,
                    std::make_unique<TCWrapper>(true, std::make_unique<SilencedCycler>(45))).GetID(),
              0);
    ASSERT_TRUE(DriveRun(clock, *instrument, *panel, 400));
    WaitForWorker(*instrument);
    EXPECT_TRUE(panel->HasLine("Warning: Thermal Cycler Not Responding"));
    EXPECT_EQ(panel->lastFailures, 10);
    EXPECT_EQ(panel->stopsSent, 1);
    EXPECT_TRUE(panel->HasLine("Method Stopped\nError Communicating with Thermal Cycler"));
    // In simulation the dialog goes idle at the end whatever the reason.
    EXPECT_EQ(panel->statusLines.back(), "Idle");
    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
    KVR2FileManager back;
    const int frames = FramesOnDisk(back);
    EXPECT_GE(frames, 1);
    EXPECT_LT(frames, 5);
}

// What the service dialogs ask a simulated cycler before a run (the
// function test's firmware questions, the diagnostics' status reads, which
// go over a link nothing answers) does not follow it into the run: a
// background plate after them shows the cycler answering, runs to its end
// on its own and is stored as done.
TEST_F(RunTest, ServiceQuestionsBeforeARunDoNotSilenceTheSimulatedCycler)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
    ASSERT_TRUE(key.SetString("COM1 Device", (Base() / "no-such-tty").c_str()));
    auto owned = std::make_unique<TCWrapper>(nullptr, false);
    TCWrapper& cycler = *owned;
    ASSERT_TRUE(cycler.IsSimulation());
    ASSERT_EQ(cycler.Connect(true), 0);
    EXPECT_TRUE(cycler.IsApplicationMode());
    EXPECT_FALSE(cycler.IsBootMode());
    EXPECT_TRUE(cycler.IsInitialized());
    EXPECT_EQ(cycler.GetVersionText(), "2.27.00B1");
    EXPECT_FALSE(cycler.IsNewerFirmwareAvailable());
    EXPECT_EQ(cycler.GetUnexpectedReplyCount(), 0) << "the firmware questions answered without the link";
    TCZ500Status s;
    for (int i = 0; i < 4; ++i)
        cycler.ReadStatus(s);
    ASSERT_GE(cycler.GetUnexpectedReplyCount(), 3);

    profile = ShortProfile(1, false);
    ASSERT_EQ(Start(kRunKindBackground, kStartCalibration, std::move(owned)).GetID(), 0);
    ASSERT_TRUE(DriveRun(clock, *instrument, *panel, 4000));
    WaitForWorker(*instrument);
    EXPECT_FALSE(panel->HasLine("Warning: Thermal Cycler Not Responding"));
    EXPECT_EQ(panel->lastFailures, 0);
    EXPECT_TRUE(panel->HasLine("Method Finished"));
    EXPECT_EQ(panel->stopsSent, 1);
    KVR2FileManager back;
    EXPECT_GE(FramesOnDisk(back), 1);
    EXPECT_TRUE(back.IsAcquisitionDone());
}

TEST_F(RunTest, FailedReadingStopsTheRun)
{
    // No recorded files to replay: the first reading fails.
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
    std::filesystem::create_directories(Base() / "empty");
    key.SetString("Simulation Path", (Base() / "empty").c_str());
    presenter.ScriptAnswer(1);
    ASSERT_EQ(Start(kRunKindPCR, kStartRealTime).GetID(), 0);
    ASSERT_TRUE(DriveRun(clock, *instrument, *panel, 400));
    WaitForWorker(*instrument);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to process simulation CSV files");
    EXPECT_EQ(panel->stopsSent, 0);
    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
    KVR2FileManager back;
    EXPECT_EQ(FramesOnDisk(back), 0);
}

TEST_F(RunTest, StopWhileReadingWaitsForTheFrame)
{
    profile = ShortProfile(5, false);
    ASSERT_EQ(Start(kRunKindPCR, kStartRealTime).GetID(), 0);
    ToFirstReading();
    ASSERT_EQ(instrument->m_readingProcessed.load(), 0);
    presenter.Clear();
    EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_STOPRUN, 0, 1).GetID(), 0);
    // Time passes while the frame is not yet stored: the worker waits and
    // beeps, the run goes on.
    for (int i = 0; i < 6; ++i) {
        const long before = clock.Entries();
        clock.Advance(std::chrono::milliseconds(500));
        while (clock.Entries() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_EQ(instrument->m_workerRunning.load(), 1);
    EXPECT_EQ(instrument->RunPhase(), kPhaseRunning);
    // The worker's beeps are posted to this thread.
    orvex::fw::ProcessPosted();
    int beeps = 0;
    for (const auto& call : presenter.Calls())
        beeps += call.kind == "Beep" && call.a == 100 && call.b == 25;
    EXPECT_GE(beeps, 5);

    ASSERT_TRUE(DriveRun(clock, *instrument, *panel, 100));
    WaitForWorker(*instrument);
    EXPECT_TRUE(instrument->IsUserStop());
    KVR2FileManager back;
    ASSERT_EQ(FramesOnDisk(back), 1);
    KVR2WellRecord r{};
    ASSERT_TRUE(back.GetAcqDataWellRecord(&r, 0, 1, kRawDataType));
    EXPECT_EQ(r.header[4], 1);
    EXPECT_GT(r.data[24], 0);
    // A user stop leaves the document in progress.
    EXPECT_EQ(back.GetAcquisitionStatus(), "PROG");
}

// Releases a wait that never ends: past a real-time bound it moves the
// clock on far enough to end any wait, so the test fails instead of hanging.
class HangGuard {
public:
    explicit HangGuard(orvex::ManualClock& clock)
        : m_thread([this, &clock] {
              std::unique_lock<std::mutex> lock(m_lock);
              if (m_changed.wait_for(lock, orvex::testing::RealTime(std::chrono::seconds(60)),
                                     [this] { return m_finished; }))
                  return;
              m_fired = true;
              while (!m_finished) {
                  clock.Advance(std::chrono::hours(1));
                  m_changed.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_finished; });
              }
          })
    {
    }
    ~HangGuard() { Finish(); }
    // Answers whether the guarded work returned on its own.
    bool Finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_finished = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return !m_fired;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_finished = false, m_fired = false;
    std::thread m_thread;
};

// The clock never moves on here: the worker's waits must end because the
// run stops or the instrument goes, not because their time is up.
TEST_F(RunTest, DestroyedWhileTheWorkerWaitsReturns)
{
    profile = ShortProfile(5, false);
    for (const bool waitingForFrame : {false, true}) {
        SCOPED_TRACE(waitingForFrame ? "waiting for the frame" : "between polls");
        ASSERT_EQ(Start(kRunKindPCR, kStartRealTime).GetID(), 0);
        if (waitingForFrame) {
            ToFirstReading();
            ASSERT_EQ(instrument->m_readingProcessed.load(), 0);
            const long before = clock.Entries();
            // The stop wakes the poll wait; the worker then waits for the
            // frame nobody delivers.
            ASSERT_EQ(instrument->DoCommand(nullptr, DC_CMD_STOPRUN, 0, 1).GetID(), 0);
            while (clock.Entries() == before)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        WaitUntilAsleep();
        ASSERT_TRUE(instrument->IsWorkerAlive());
        HangGuard guard(clock);
        instrument.reset();
        EXPECT_TRUE(guard.Finish());
        // The status window goes with its instrument: what the worker
        // posted on its way out finds no window.
        delete panel;
        panel = nullptr;
        orvex::fw::ProcessPosted();
    }
}

// A reading the camera posted while its instrument was being torn down
// comes in when the instrument is gone: the status side drops it.
TEST_F(RunTest, AReadingPostedToAnInstrumentGoneIsDropped)
{
    host = std::make_unique<DocumentHost>((Base() / "run.kvr").string(), kRunKindPCR);
    instrument = std::make_unique<CInstrumentKTC>(host.get(), std::make_unique<TCWrapper>(nullptr, false));
    instrument->SetOnline(true);
    instrument->CreatePanel(nullptr, host.get());
    ASSERT_NE(panel, nullptr);
    int arrived = 0;
    onReading = [&arrived](CInstrumentKTC&) { ++arrived; };
    panel->PostMessage(WM_CAMERA_READING_DONE, 0, 0);
    instrument.reset();
    orvex::fw::ProcessPosted();
    EXPECT_EQ(arrived, 0);
}

TEST_F(RunTest, StopEndsTheRunWithoutTimePassing)
{
    profile = ShortProfile(5, false);
    ASSERT_EQ(Start(kRunKindPCR, kStartRealTime).GetID(), 0);
    WaitUntilAsleep();
    const auto now = clock.SteadyNow();
    HangGuard guard(clock);
    ASSERT_EQ(instrument->DoCommand(nullptr, DC_CMD_STOPRUN, 0, 1).GetID(), 0);
    EXPECT_TRUE(orvex::testing::WaitUntil([this] { return panel->ended; }, orvex::fw::ProcessPosted));
    WaitForWorker(*instrument);
    EXPECT_TRUE(guard.Finish());
    EXPECT_FALSE(instrument->IsWorkerAlive());
    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
    EXPECT_EQ(clock.SteadyNow(), now);
}

// The run's program killed after it reported frame k committed (or reading
// k started): the document opens with every frame committed before, each
// record whole, and still says the run did not finish.
TEST_F(RunTest, KilledMidRunKeepsCommittedFrames)
{
    struct Row {
        const char* instrument;
        const char* reports;
        int k;
        int committed; // frames the document holds at least
        int cycles;    // the child's cycling frames; melt frames follow
    };
    const Row rows[] = {
        {"replay", "frames", 1, 1, 40},
        {"replay", "frames", 3, 3, 40},
        {"hardware-free", "frames", 1, 1, 3},   // the first frame
        {"hardware-free", "frames", 2, 2, 3},   // between two cycles
        {"hardware-free", "readings", 4, 3, 3}, // during the first melt reading
        {"hardware-free", "frames", 5, 5, 3},   // in the melt, where readings follow at once
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.instrument) + " " + row.reports + " " + std::to_string(row.k));
        const bool hardwareFree = std::string(row.instrument) == "hardware-free";
        // The child reads the settings and writes the masks in these roots.
        if (hardwareFree)
            ASSERT_TRUE(WriteHardwareFreeSettings());
        else
            WriteRegistryDWORD(false, "Simulation Mode", 1);
        const std::string path =
            (Base() / (std::string(row.instrument) + row.reports + std::to_string(row.k) + ".kvr")).string();
        ASSERT_EQ(orvex::testing::KillAfterReports(MARTEN2_RUN_CHILD, {row.instrument, row.reports, path}, row.k),
                  row.k);

        KVR2FileManager back;
        ASSERT_EQ(back.ReadFromFile(path.c_str(), false), 0);
        EXPECT_EQ(back.GetAcquisitionStatus(), "PROG");
        const int frames = back.GetDataFrameCount(kRawDataType);
        EXPECT_GE(frames, row.committed);
        for (int f = 0; f < frames; ++f)
            for (int w = 1; w <= 96; ++w) {
                KVR2WellRecord r{};
                ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, w, kRawDataType)) << f << " " << w;
                ASSERT_EQ(r.header[0], w) << "frame " << f;
                ASSERT_EQ(r.header[4], f < row.cycles ? f + 1 : 0) << "frame " << f << " well " << w;
                ASSERT_EQ(r.header[7], 1) << "frame " << f << " well " << w;
                for (int v = 24; v < 28; ++v)
                    ASSERT_GT(r.data[v], 0) << "frame " << f << " well " << w << " value " << v;
            }
        const orvex::testing::CommandResult walk =
            orvex::testing::RunCommand("/usr/bin/python3 '" KVR_WALKER "' '" + path + "'");
        EXPECT_EQ(walk.status, 0) << walk.output;
        if (hardwareFree)
            for (int f = 0; f < 4; ++f) {
                std::unique_ptr<PlateMask> mask;
                const auto file = std::filesystem::path(std::string(GetMaskFolder())) /
                                  ("MK_96R" + std::to_string(f) + ".aoi");
                ASSERT_TRUE(ReadMaskFile(file, mask)) << file;
                EXPECT_EQ(mask->GetCount(), 96u) << "the child's masks are not in the parent's roots: " << file;
            }
    }
}

} // namespace

namespace {

// The steps the hardware-free run makes during a reading end its short
// waits (the board's pauses) but never run out a wait that guards a
// device's answer: the simulated controller takes real time to read out a
// frame, and a readout wait run out by the clock fails an exposure no
// device failed.
TEST(RunClockTest, StepsEndShortWaitsButNoGuardingWait)
{
    using namespace std::chrono_literals;
    RunClock clock;
    clock.readingStepMs = 20;
    std::mutex mutex;
    std::condition_variable answer;
    bool answered = false, guardHeld = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        guardHeld = clock.WaitFor(lock, answer, 30s, [&] { return answered; });
    });
    std::thread pause([&] { clock.SleepFor(100ms); });
    while (clock.Sleepers() < 2)
        std::this_thread::yield();
    const auto start = clock.SteadyNow();
    for (int i = 0; i < 3000; ++i) // a minute of steps
        clock.Step(20ms);
    pause.join();
    EXPECT_LT(clock.SteadyNow() - start, 30s);
    EXPECT_GT(clock.SteadyNow() - start, 29s);
    {
        std::lock_guard<std::mutex> lock(mutex);
        answered = true;
    }
    answer.notify_all();
    guard.join();
    EXPECT_TRUE(guardHeld) << "the guarding wait ran out";
    // Once it ended nothing holds the clock back.
    EXPECT_EQ(clock.Step(20ms), std::chrono::duration_cast<RunClock::Duration>(20ms));
}

} // namespace

namespace {

// Real time with every sleep skipped: the camera board's pauses and the
// cycler's waits cost nothing, while the controller's polls still see the
// time pass.
class InstantClock : public orvex::IClock {
public:
    TimePoint SteadyNow() override { return std::chrono::steady_clock::now() + Duration(m_offset.load()); }
    orvex::LocalTime Now() override { return {}; }
    void SleepFor(Duration d) override { m_offset += d.count(); }
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                 const std::function<bool()>& pred) override
    {
        return cv.wait_for(lock, timeout, pred);
    }

private:
    std::atomic<Duration::rep> m_offset{0};
};

class HardwareFreeTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        simulated = martentest::UseHardwareFreeInstrument();
        ASSERT_TRUE(simulated);
        panels.emplace(panel, [this](HeadlessPanel& p, CInstrumentKTC& i) { TellReadings(p, i, onReading); });
    }
    void TearDown() override
    {
        instrument.reset();
        orvex::fw::ProcessPosted();
        panels.reset();
        delete panel;
        martentest::LeaveHardwareFreeInstrument(simulated);
    }

    InstantClock clock;
    orvex::ScopedClock scopedClock{clock};
    orvex::testing::StrictPresenter presenter;
    std::shared_ptr<orvex::sim::SimulatedInstrument> simulated;
    std::unique_ptr<DocumentHost> host;
    std::unique_ptr<CInstrumentKTC> instrument;
    HeadlessPanel* panel = nullptr;
    std::optional<HeadlessPanels> panels;
    std::function<void(CInstrumentKTC&)> onReading;
};

TEST_F(HardwareFreeTest, CyclerBehindTheSimulatedControllerAnswers)
{
    host = std::make_unique<DocumentHost>((Base() / "run.kvr").string(), kRunKindPCR);
    instrument = std::make_unique<CInstrumentKTC>(host.get());
    instrument->SetOnline(true);
    instrument->CreatePanel(nullptr, host.get());
    ASSERT_TRUE(instrument->IsCameraInitialized());
    ASSERT_FALSE(instrument->Camera()->IsSimulationMode());
    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
    // The start-up check reached the cycler and left it disconnected.
    const std::string log = orvex::testing::ReadAll(std::filesystem::path(GetSystemLogsFolder()) /
                                                    ("Z500log_" + std::to_string(RegistryGetTCLogCounter()) + ".txt"));
    EXPECT_NE(log.find("AutoFirmwareDownload started"), std::string::npos);
    EXPECT_FALSE(instrument->IsThermalCyclerConnected());
    EXPECT_TRUE(presenter.MessageBoxes().empty());

    ASSERT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
    TCStatusRecord status;
    instrument->ThermalCycler()->GetStatus(status);
    EXPECT_EQ(status.runState, 50);
    EXPECT_EQ(status.coverTemp, 1030);
    // The frames follow the simulated block, not the renderer's default:
    // before any method it stands at the room's temperature.
    EXPECT_DOUBLE_EQ(simulated->Renderer().CurrentState().temperature, 25.0);
}

// The whole run on the hardware-free instrument, on the run's clock from
// the start: the cycler behind the simulated controller, masks calibrated
// on the rendered calibration plate, every reading taken through the
// camera path (exposures and frames of the simulated controller).
class HardwareFreeRunTest : public HardwareFreeTest {
protected:
    static constexpr uint16_t kReadingHoldSeconds = 20;
    // A real-time run starts only when the reading step's hold covers the
    // read-time estimate (a timed reading at the start: under a second of
    // this clock) and 5 s more; 5 s is refused with code 1000 ("Lost
    // communication..."). 8 s leaves the estimate some 3 s on a loaded
    // machine.
    static constexpr uint16_t kRowHoldSeconds = 8;

    HardwareFreeRunTest() { runClock.readingStepMs = 20; }

    // The camera's own calibration of each filter's mask on the calibration
    // plate, as the service dialog does it.
    void CalibrateMasks(MartenManager& camera) { ASSERT_TRUE(martentest::CalibrateMasks(*simulated, camera)); }

    void TearDown() override
    {
        runClock.Release();
        HardwareFreeTest::TearDown();
    }

    // One run of the kind on the plate the renderer shows, to its end. On a
    // new document with an instrument of its own (the masks are calibrated
    // on the first instrument of the test), on the open one the next run of
    // its instrument (a post-read after its pre-read).
    void RunPlate(const std::string& name, int runKind, int32_t subMode, const TAGTPROTOCOL& profile)
    {
        if (host && host->Path() == (Base() / name).string()) {
            ASSERT_NO_FATAL_FAILURE(StartNextRun(*instrument, *panel, subMode, profile));
            ASSERT_NO_FATAL_FAILURE(DriveToEnd(name));
            return;
        }
        if (instrument) {
            instrument.reset();
            orvex::fw::ProcessPosted();
            delete panel;
            panel = nullptr;
        }
        host = std::make_unique<DocumentHost>((Base() / name).string(), runKind);
        instrument = std::make_unique<CInstrumentKTC>(host.get());
        instrument->SetOnline(true);
        instrument->CreatePanel(nullptr, host.get());
        ASSERT_TRUE(instrument->IsCameraInitialized());
        ASSERT_FALSE(instrument->Camera()->IsSimulationMode());
        if (!masksCalibrated) {
            ASSERT_NO_FATAL_FAILURE(CalibrateMasks(*instrument->Camera()));
            masksCalibrated = true;
        }
        panel->profile = profile;
        ASSERT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
        ASSERT_EQ(instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, subMode).GetID(), 0) << name;
        ASSERT_NO_FATAL_FAILURE(DriveToEnd(name));
    }

    void DriveToEnd(const std::string& name)
    {
        const int pollMs = static_cast<int>(instrument->Camera()->GetZ500PollInterval());
        ASSERT_TRUE(DriveRun(runClock, *instrument, *panel, 100000, pollMs)) << name;
        WaitForWorker(*instrument);
        EXPECT_TRUE(presenter.MessageBoxes().empty()) << name;
    }

    bool masksCalibrated = false;
    RunClock runClock;
    orvex::ScopedClock onRunClock{runClock};
};

// The camera controller pulled out between two readings: the cycler behind
// it falls silent (its serial link polls the gone controller until the read
// time-out), the status display stops the run at the tenth failed exchange,
// and the document keeps the frames read before, whole, and says the run
// did not finish.
TEST_F(HardwareFreeRunTest, AControllerUnpluggedMidRunEndsItWithItsFramesKept)
{
    constexpr int kCycles = 6, kFramesBeforeUnplug = 2;
    host = std::make_unique<DocumentHost>((Base() / "unplugged.kvr").string(), kRunKindPCR);
    instrument = std::make_unique<CInstrumentKTC>(host.get());
    instrument->SetOnline(true);
    instrument->CreatePanel(nullptr, host.get());
    ASSERT_TRUE(instrument->IsCameraInitialized());
    ASSERT_NO_FATAL_FAILURE(CalibrateMasks(*instrument->Camera()));
    panel->profile = ShortProfile(kCycles, false);
    panel->profile.stages[0].steps[1].holdTime = kReadingHoldSeconds;
    int stored = 0;
    panel->frameStored = [&stored] { ++stored; };
    ASSERT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
    ASSERT_EQ(instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime).GetID(), 0);
    const int pollMs = static_cast<int>(instrument->Camera()->GetZ500PollInterval());
    ASSERT_TRUE(DriveRun(runClock, *instrument, [&] { return stored >= kFramesBeforeUnplug; }, 100000, pollMs));
    ASSERT_EQ(stored, kFramesBeforeUnplug);

    simulated->Controller()->Unplug();
    runClock.offThreadLookStepMs = 1;
    ASSERT_TRUE(DriveRun(runClock, *instrument, *panel, 100000, pollMs));
    WaitForWorker(*instrument);
    EXPECT_FALSE(instrument->IsWorkerAlive());
    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
    EXPECT_EQ(panel->lastFailures, 10);
    EXPECT_EQ(panel->stopsSent, 1);
    EXPECT_TRUE(panel->HasLine("Warning: Thermal Cycler Not Responding"));
    EXPECT_EQ(panel->statusLines.back(), "Method Stopped\nError Communicating with Thermal Cycler");
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    EXPECT_EQ(stored, kFramesBeforeUnplug);

    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(host->Path().c_str(), false), 0);
    EXPECT_EQ(back.GetAcquisitionStatus(), "PROG");
    ASSERT_EQ(back.GetDataFrameCount(kRawDataType), kFramesBeforeUnplug);
    for (int f = 0; f < kFramesBeforeUnplug; ++f)
        for (int w = 1; w <= 96; ++w) {
            KVR2WellRecord r{};
            ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, w, kRawDataType)) << f << " " << w;
            ASSERT_EQ(r.header[0], w);
            ASSERT_EQ(r.header[4], f + 1) << "frame " << f << " well " << w;
        }
    const auto walk = orvex::testing::RunCommand("/usr/bin/python3 '" KVR_WALKER "' '" + host->Path() + "'");
    EXPECT_EQ(walk.status, 0) << walk.output;
}

// The least-squares line of y over x and its coefficient of determination.
struct LineFit {
    double offset = 0, gain = 0, r2 = 0;
};

LineFit FitLine(const std::vector<double>& x, const std::vector<double>& y)
{
    const double n = double(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i)
        sx += x[i], sy += y[i], sxx += x[i] * x[i], sxy += x[i] * y[i];
    LineFit fit;
    fit.gain = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    fit.offset = (sy - fit.gain * sx) / n;
    double residual = 0, total = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double r = y[i] - fit.offset - fit.gain * x[i];
        residual += r * r;
        total += (y[i] - sy / n) * (y[i] - sy / n);
    }
    fit.r2 = total > 0 ? 1.0 - residual / total : 0.0;
    return fit;
}

// 40 cycles on the hardware-free instrument: the camera's own masks on the
// rendered calibration plate, every reading through exposures and frames of
// the simulated controller, each frame stored with its cycle. The stored
// values are checked against the plate model the renderer draws: across
// the wells, each filter's values are a straight line of the light the
// model puts in the well, and each amplifying well's reporter crosses the
// model's threshold at the model's Ct.
TEST_F(HardwareFreeRunTest, FortyCyclesThroughTheCameraGiveThePlateModelsCts)
{
    using orvex::sim::PlateModel;
    constexpr int kCycles = 40, kWells = 96;
    host = std::make_unique<DocumentHost>((Base() / "run.kvr").string(), kRunKindPCR);
    instrument = std::make_unique<CInstrumentKTC>(host.get());
    instrument->SetOnline(true);
    instrument->CreatePanel(nullptr, host.get());
    ASSERT_TRUE(instrument->IsCameraInitialized());
    ASSERT_FALSE(instrument->Camera()->IsSimulationMode());
    ASSERT_NO_FATAL_FAILURE(CalibrateMasks(*instrument->Camera()));
    // The masks are the renderer's spots, in well order.
    for (int f = 0; f < 4; ++f) {
        PlateMask* mask = instrument->Camera()->GetMask(f);
        ASSERT_NE(mask, nullptr);
        ASSERT_EQ(mask->GetCount(), size_t(kWells));
        for (int w = 0; w < kWells; ++w) {
            const auto spot = orvex::sim::FrameRenderer::SpotOf(kWells, w);
            EXPECT_NEAR(mask->GetAt(size_t(w))->m_dCentreColumn, spot.centreColumn, 1.5) << f << " " << w;
            EXPECT_NEAR(mask->GetAt(size_t(w))->m_dCentreRow, spot.centreRow, 1.5) << f << " " << w;
        }
    }
    // The reading step's hold must fit a reading with its margin.
    panel->profile = ShortProfile(kCycles, false);
    panel->profile.stages[0].steps[1].holdTime = kReadingHoldSeconds;
    ASSERT_EQ(instrument->ConnectThermalCycler().GetID(), 0);

    ASSERT_EQ(instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime).GetID(), 0);
    const int pollMs = static_cast<int>(instrument->Camera()->GetZ500PollInterval());
    ASSERT_TRUE(DriveRun(runClock, *instrument, *panel, 100000, pollMs));
    WaitForWorker(*instrument);
    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
    EXPECT_TRUE(presenter.MessageBoxes().empty());

    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(host->Path().c_str(), false), 0);
    EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
    ASSERT_EQ(back.GetDataFrameCount(kRawDataType), kCycles);
    // stored[frame][well][filter]
    std::vector<std::vector<std::array<double, 4>>> stored(kCycles, std::vector<std::array<double, 4>>(kWells));
    for (int f = 0; f < kCycles; ++f)
        for (int w = 0; w < kWells; ++w) {
            KVR2WellRecord r{};
            ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, w + 1, kRawDataType)) << f << " " << w;
            ASSERT_EQ(r.header[0], w + 1);
            ASSERT_EQ(r.header[4], f + 1) << f;
            ASSERT_EQ(r.header[3], 600) << f;
            for (int k = 0; k < 4; ++k)
                stored[size_t(f)][size_t(w)][size_t(k)] = r.data[24 + k];
        }
    const auto walk = orvex::testing::RunCommand("/usr/bin/python3 '" KVR_WALKER "' '" + host->Path() + "'");
    EXPECT_EQ(walk.status, 0) << walk.output;

    // Across the wells of the first frame (nothing has risen yet), per
    // filter: the background and bias as offset, the exposure and gain as
    // slope. A well read from another well's place or a mask off its spot
    // would leave the line.
    const PlateModel& plate = *simulated->Renderer().Plate();
    std::array<LineFit, 4> fits;
    for (int k = 0; k < 4; ++k) {
        std::vector<double> light, values;
        for (int w = 0; w < kWells; ++w) {
            light.push_back(plate.Signal(w, k, 1.0, 60.0));
            values.push_back(stored[0][size_t(w)][size_t(k)]);
        }
        fits[size_t(k)] = FitLine(light, values);
        EXPECT_GT(fits[size_t(k)].gain, 0.0) << k;
        EXPECT_GT(fits[size_t(k)].r2, 0.999) << k;
    }

    // Each well's reporter amount by cycle, read in the filter its reporter
    // shines most through, the reference's share taken off; Ct where it
    // crosses the model's threshold, interpolated between cycles. The
    // stored amounts follow the model within a few thousandths of a unit
    // (1 % light noise per pixel over a spot of some hundred pixels, a
    // little read noise, 0.2 % dye noise); straight-line interpolation of
    // the sigmoid between whole cycles puts the crossing up to about 0.1
    // cycle early. Hence 0.25 cycles.
    const double threshold = plate.Threshold();
    int amplifying = 0;
    for (int w = 0; w < kWells; ++w) {
        SCOPED_TRACE("well " + std::to_string(w + 1));
        const auto& plan = plate.Well(w);
        if (plan.role == orvex::sim::WellRole::Empty)
            continue;
        const int k = plan.reporter == orvex::sim::kFAM ? 0 : 1;
        const auto amount = [&](int f) {
            return (stored[size_t(f)][size_t(w)][size_t(k)] - fits[size_t(k)].offset) / fits[size_t(k)].gain -
                   PlateModel::Response(orvex::sim::kROX, k);
        };
        double ct = 0.0;
        for (int f = 1; f < kCycles && ct == 0.0; ++f)
            if (amount(f - 1) < threshold && amount(f) >= threshold)
                ct = f + (threshold - amount(f - 1)) / (amount(f) - amount(f - 1));
        if (plate.Amplifies(w)) {
            ++amplifying;
            std::string series, reference;
            for (int f = 0; f < kCycles; ++f) {
                series += " " + std::to_string(amount(f));
                reference += " " + std::to_string(int(stored[size_t(f)][size_t(w)][3]));
            }
            EXPECT_NEAR(ct, plan.ct, 0.25) << "amounts by cycle:" << series << "\nfilter D by cycle:" << reference;
        } else {
            EXPECT_EQ(ct, 0.0) << "an NTC rose";
        }
    }
    EXPECT_GT(amplifying, 80);
}


// The engine's analysis of a finished run of the plate model's layout:
// the detectors FAM1 and VIC1 on the model's reporters, their threshold
// the model's over its baseline (both reporters' spectra peak at 1 once
// normalised, so the engine's normalised reporter is the model's amount),
// the pure dye spectra of the calibration file. Each well's Ct in its
// detector (kNoCt for a well without one).
std::vector<double> AnalyseRun(const std::string& path, const std::string& calibration,
                               const orvex::sim::PlateModel& plate, int cycles)
{
    using orvex::sim::PlateModel;
    std::vector<double> cts(size_t(plate.Wells()), kNoCt);
    KVR2FileManager back;
    EXPECT_EQ(back.ReadFromFile(path.c_str(), false), 0);
    EXPECT_EQ(back.GetDataFrameCount(kRawDataType), cycles);
    back.CreateAnalysisStorage(1);
    back.SetPassiveReference("ROX");
    kxtest::EngineTestHost analysis(&back, plate.Wells());
    analysis.cycleCount = cycles;
    CDyeList fromFile;
    EXPECT_TRUE(LoadCalibrationDyeList(CString(calibration), fromFile));
    for (const auto& entry : fromFile)
        analysis.dyeList.push_back(*entry);
    const float threshold = float(plate.Threshold() - PlateModel::kF0);
    const auto detectorOf = [&](int w) { return plate.Well(w).reporter == orvex::sim::kFAM ? "FAM1" : "VIC1"; };
    for (const char* detector : {"FAM1", "VIC1"}) {
        analysis.AddDetector(detector, detector[0] == 'F' ? "FAM" : "VIC");
        CAnalysisSettings* s = nullptr;
        if (!back.GetAnalysisSettingsDetectorMap(nullptr) ||
            !back.GetAnalysisSettingsDetectorMap(nullptr)->LookupSettings(detector, s) || !s) {
            ADD_FAILURE() << "no settings for " << detector;
            return cts;
        }
        s->m_BaselineStart = 3;
        s->m_BaselineEnd = 15;
        s->m_Threshold = threshold;
        s->m_AutoBaseline = 0;
        s->m_AutoCt = 0;
    }
    for (int w = 0; w < plate.Wells(); ++w) {
        const auto& plan = plate.Well(w);
        if (plan.role == orvex::sim::WellRole::Empty)
            continue;
        TAGWELL& record = analysis.plate.wells[w + 1];
        record.SetDetector(0, detectorOf(w));
        record.SetTask(0, plan.role == orvex::sim::WellRole::NTC        ? kTaskNTC
                          : plan.role == orvex::sim::WellRole::Standard ? kTaskStandard
                                                                        : kTaskUnknown);
        if (plan.quantity > 0)
            record.SetQuantity(0, float(plan.quantity));
    }
    std::unique_ptr<IKX> engine(CreateGenericAnalysis(&analysis));
    if (!engine) {
        ADD_FAILURE() << "no engine";
        return cts;
    }
    EXPECT_EQ(engine->PrepareAnalysis(nullptr).GetID(), 0);
    EXPECT_EQ(engine->Multicomponent(nullptr).GetID(), 0);
    EXPECT_EQ(engine->BuildReporterMatrices(nullptr, true).GetID(), 0);
    EXPECT_EQ(engine->CallCts(nullptr).GetID(), 0);
    for (int w = 0; w < plate.Wells(); ++w) {
        if (plate.Well(w).role == orvex::sim::WellRole::Empty)
            continue;
        CAnalysisSettings* s = nullptr;
        if (back.GetAnalysisSettingsDetectorMap(nullptr)->LookupSettings(detectorOf(w), s) && s)
            cts[size_t(w)] = s->GetCt(w);
    }
    return cts;
}

// The hardware-free instrument calibrated the way a lab calibrates one: a
// background (water) plate and a plate of each pure dye run through the
// same camera path, the background fitted per well and filter and the
// spectra taken from the background-corrected pure dye readings, both into
// the system calibration file. The 40 cycles after it, corrected by that
// background, are analysed by the engine with the file's spectra: each
// amplifying well's Ct lies near the plate model's, no NTC has one.
TEST_F(HardwareFreeRunTest, CalibratedFortyCyclesAnalysedGiveThePlateModelsCts)
{
    using orvex::sim::PlateModel;
    constexpr int kCycles = 40, kWells = 96;
    const auto readOne = [](int cycles) {
        TAGTPROTOCOL p = ShortProfile(cycles, false);
        p.stages[0].steps[1].holdTime = kReadingHoldSeconds;
        return p;
    };
    const std::shared_ptr<const PlateModel> assay = simulated->Renderer().Plate();
    CString calibrationFolder;
    ASSERT_TRUE(GetSystemFolder(11, calibrationFolder, true));
    const double ve = MartenUtility::GetVirtualExposure();

    // Water: every well's offset and slope per filter from the three
    // exposures of the background reading.
    auto water = std::make_shared<PlateModel>(PlateModel::PureDyePlate(orvex::sim::kFAM, kWells));
    for (int w = 0; w < kWells; ++w)
        water->SetWellDye(w, orvex::sim::kDyes);
    simulated->Renderer().SetPlate(water);
    ASSERT_NO_FATAL_FAILURE(RunPlate("background.kvr", kRunKindBackground, kStartCalibration, readOne(1)));
    {
        KVR2FileManager back;
        ASSERT_EQ(back.ReadFromFile(host->Path().c_str(), false), 0);
        ASSERT_GE(back.GetDataFrameCount(kRawDataType), 1);
        std::array<std::vector<float>, 4> offsets, slopes;
        for (int f = 0; f < 4; ++f)
            offsets[size_t(f)].assign(kWells, 0.f), slopes[size_t(f)].assign(kWells, 0.f);
        for (int w = 0; w < kWells; ++w) {
            KVR2WellRecord r{};
            ASSERT_TRUE(back.GetAcqDataWellRecord(&r, 0, w + 1, kRawDataType)) << w;
            for (int f = 0; f < 4; ++f) {
                double exposures[3], intensities[3];
                for (int e = 0; e < 3; ++e)
                    exposures[e] = r.data[3 * f + e], intensities[e] = r.data[12 + 3 * f + e];
                orvex::bkg::BackgroundLine line;
                ASSERT_TRUE(orvex::bkg::FitBackground(exposures, intensities, ve, line)) << w << " " << f;
                offsets[size_t(f)][size_t(w)] = float(line.offset);
                slopes[size_t(f)][size_t(w)] = float(line.slope);
            }
        }
        ASSERT_TRUE(SaveBackgroundCalibration(calibrationFolder, kWells, offsets[0].data(), offsets[1].data(),
                                              offsets[2].data(), offsets[3].data(), slopes[0].data(),
                                              slopes[1].data(), slopes[2].data(), slopes[3].data()));
    }

    // Each dye alone: its four background-corrected values per well.
    CDyeList spectra;
    for (const auto& [dye, name] : {std::pair{orvex::sim::kFAM, "FAM"}, std::pair{orvex::sim::kVIC, "VIC"},
                                    std::pair{orvex::sim::kROX, "ROX"}}) {
        SCOPED_TRACE(name);
        simulated->Renderer().SetPlate(std::make_shared<PlateModel>(PlateModel::PureDyePlate(dye, kWells)));
        ASSERT_NO_FATAL_FAILURE(
            RunPlate(std::string(name) + ".kvr", kRunKindPureDye, kStartCalibration, readOne(1)));
        KVR2FileManager back;
        ASSERT_EQ(back.ReadFromFile(host->Path().c_str(), false), 0);
        ASSERT_GE(back.GetDataFrameCount(kRawDataType), 1);
        for (int w = 0; w < kWells; ++w) {
            KVR2WellRecord r{};
            ASSERT_TRUE(back.GetAcqDataWellRecord(&r, 0, w + 1, kRawDataType)) << w;
            auto entry = std::make_unique<CDyeListEntry>();
            entry->m_Name = name;
            entry->m_Index = w;
            for (int f = 0; f < 4; ++f)
                entry->m_Values[f] = float(r.data[24 + f]);
            // With the background off, the spectrum is the dye's share of
            // light through each filter.
            const float peak = *std::max_element(entry->m_Values, entry->m_Values + 4);
            ASSERT_GT(peak, 0.f) << w;
            for (int f = 0; f < 4; ++f)
                EXPECT_NEAR(entry->m_Values[f] / peak, PlateModel::Response(dye, f), 0.02) << w << " " << f;
            spectra.push_back(std::move(entry));
        }
    }
    ASSERT_TRUE(SavePureDyeCalibration(calibrationFolder, spectra));

    // The assay plate, each reading corrected by the background.
    simulated->Renderer().SetPlate(assay);
    WriteRegistryDWORD(true, "BKGD Correct Run Data", 1);
    ASSERT_NO_FATAL_FAILURE(RunPlate("run.kvr", kRunKindPCR, kStartRealTime, readOne(kCycles)));
    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);

    const std::string calibrationFile =
        (std::filesystem::path(calibrationFolder.c_str()) / GetCalibrationFileName().c_str()).string();
    const PlateModel& plate = *assay;
    const std::vector<double> cts = AnalyseRun(host->Path(), calibrationFile, plate, kCycles);
    // The engine interpolates the crossing between whole cycles as the
    // direct check above does (up to about 0.1 cycle early on this sigmoid)
    // and sees the same few thousandths of noise; its baseline over cycles
    // 3 to 15 lies where nothing has risen yet. Measured: at most 0.1
    // cycle. Hence 0.25 cycles, as for the direct check.
    int amplifying = 0;
    for (int w = 0; w < kWells; ++w) {
        const auto& plan = plate.Well(w);
        if (plan.role == orvex::sim::WellRole::Empty)
            continue;
        SCOPED_TRACE("well " + std::to_string(w + 1));
        const double ct = cts[size_t(w)];
        if (plate.Amplifies(w)) {
            ++amplifying;
            EXPECT_NEAR(ct, plan.ct, 0.25);
        } else {
            EXPECT_FALSE(ct > 0.0 && ct < kCycles) << "an NTC has a Ct: " << ct;
        }
    }
    EXPECT_GT(amplifying, 80);
}

} // namespace

namespace {

// A well's background line per filter, as the calibration file holds it.
struct WellBackground {
    float offset[4] = {};
    float slope[4] = {};
};

// Values 24 to 27 of a stored well record, worked out from the camera's 32
// words for that well on their own: per filter, each exposure's intensity
// less the bias, scaled from its exposure time to the virtual one, less
// the background slope (times the virtual exposure) where the run takes it
// off, then held to 0..65535 and cut to a whole count; of the three, the
// value of the exposure the automatic choice keeps. That choice: the one
// longest exposure that is not saturated; failing that the one shortest;
// failing that the first. A real camera marks saturation in word 31 (bit
// per slot); on the replay a raw intensity above the limit is saturated,
// and only an exposure with light (raw above 0) may be the longest.
std::array<uint16_t, 4> ReferenceFinalValues(const unsigned long words[32], const WellBackground& background,
                                             bool subtractSlope, double virtualExposure, bool simulated,
                                             uint32_t simLimit)
{
    const auto onlyExtreme = [](const std::array<uint32_t, 3>& t, bool greatest) {
        const auto at = greatest ? std::max_element(t.begin(), t.end()) : std::min_element(t.begin(), t.end());
        return std::count(t.begin(), t.end(), *at) == 1 ? int(at - t.begin()) : -1;
    };
    std::array<uint16_t, 4> out{};
    for (int f = 0; f < 4; ++f) {
        std::array<uint32_t, 3> exposure{}, raw{}, unsaturated{};
        std::array<double, 3> value{};
        for (int e = 0; e < 3; ++e) {
            const int slot = 3 * f + e;
            exposure[size_t(e)] = uint32_t(words[slot]);
            raw[size_t(e)] = uint32_t(words[12 + slot]);
            const bool saturated = simulated ? raw[size_t(e)] > simLimit : ((words[31] >> slot) & 1u) != 0;
            unsaturated[size_t(e)] = saturated ? 0 : exposure[size_t(e)];
            if (exposure[size_t(e)] == 0)
                continue;
            const double light = (double(raw[size_t(e)]) - background.offset[f]) * virtualExposure /
                                     double(exposure[size_t(e)]) -
                                 (subtractSlope ? virtualExposure * background.slope[f] : 0.0);
            value[size_t(e)] = std::floor(std::clamp(light, 0.0, 65535.0));
        }
        int chosen = onlyExtreme(unsaturated, true);
        if (simulated && chosen >= 0 && (raw[size_t(chosen)] == 0 || exposure[size_t(chosen)] == 0))
            chosen = -1;
        if (chosen < 0) {
            chosen = onlyExtreme(exposure, false);
            if (simulated && chosen >= 0 && exposure[size_t(chosen)] == 0)
                chosen = -1;
        }
        out[size_t(f)] = uint16_t(value[size_t(std::max(chosen, 0))]);
    }
    return out;
}

// "SimSatLimit" as the replay reads it when the setting is absent.
constexpr uint32_t kSimSatLimitUnset = 730000;

// What the camera returned for each well of one reading.
std::vector<unsigned long> CameraWords(CInstrumentKTC& instrument)
{
    MartenManager& camera = *instrument.Camera();
    const int wells = camera.GetWellCount();
    std::vector<unsigned long> words(size_t(wells) * 32, 0);
    for (int w = 0; w < wells; ++w)
        if (camera.GetResults(w, words.data() + size_t(w) * 32, 32) != 32)
            std::fill_n(words.data() + size_t(w) * 32, 32, 0ul);
    return words;
}

// The runs one row makes on one document, and what each stores.
struct RunProtocol {
    const char* name;
    int runKind;
    std::vector<int32_t> subModes; // one run each, in this order
    int cycles;                    // of the 95.0/60.0 degC stage, read at 60.0 degC
    int meltStart;                 // 0: no melt; it climbs 35.0 degC from there
};

void PrintTo(const RunProtocol& protocol, std::ostream* out) { *out << protocol.name; }

const RunProtocol kRunProtocols[] = {
    {"FiveCyclesAndAMelt", kRunKindPCR, {kStartRealTime}, 5, 600},
    {"PreRead", kRunKindPlateRead, {kStartPreRead}, 1, 0},
    {"PostReadAfterItsPreRead", kRunKindPlateRead, {kStartPreRead, kStartPostRead}, 1, 0},
};

std::string ProtocolName(const ::testing::TestParamInfo<RunProtocol>& info) { return info.param.name; }

// The rows run on both instruments: the replay of recorded readings and
// the hardware-free one (frames rendered and read through the camera).
template <class Instrument>
class RunRows : public Instrument, public ::testing::WithParamInterface<RunProtocol> {
protected:
    // Every reading of the run is stored as one frame in turn: the cycling
    // readings with their cycle at the 60.0 degC step, the melt's with cycle
    // 0 and the sample temperature rising, a pre-read at frame 0 and its
    // post-read at frame 1. Each well's values 24 to 27 are the reference's
    // from what the camera returned for that reading, with a background in
    // the calibration file (its slope taken off the real-time run's
    // readings only).
    void CheckEveryReadingStored();
};

template <class Instrument>
void RunRows<Instrument>::CheckEveryReadingStored()
{
    const RunProtocol& protocol = this->GetParam();
    constexpr int kWells = 96;
    std::vector<WellBackground> background(kWells);
    std::array<std::vector<float>, 4> offsets, slopes;
    for (int f = 0; f < 4; ++f)
        for (int w = 0; w < kWells; ++w) {
            background[size_t(w)].offset[f] = float(40 + 7 * ((w + 3 * f) % 11)) + 0.25f;
            background[size_t(w)].slope[f] = float(1 + (w + f) % 5) * 0.5f;
            offsets[size_t(f)].push_back(background[size_t(w)].offset[f]);
            slopes[size_t(f)].push_back(background[size_t(w)].slope[f]);
        }
    CString calibrationFolder;
    ASSERT_TRUE(GetSystemFolder(11, calibrationFolder, true));
    ASSERT_TRUE(SaveBackgroundCalibration(calibrationFolder, kWells, offsets[0].data(), offsets[1].data(),
                                          offsets[2].data(), offsets[3].data(), slopes[0].data(), slopes[1].data(),
                                          slopes[2].data(), slopes[3].data()));
    WriteRegistryDWORD(true, "BKGD Correct Run Data", 1);
    const double ve = MartenUtility::GetVirtualExposure();

    struct Reading {
        size_t run;
        bool simulated;
        std::vector<unsigned long> words;
    };
    std::vector<Reading> readings;
    size_t run = 0;
    this->onReading = [&](CInstrumentKTC& instrument) {
        readings.push_back({run, instrument.Camera()->IsSimulationMode(), CameraWords(instrument)});
    };
    TAGTPROTOCOL profile = ShortProfile(protocol.cycles, protocol.meltStart > 0, protocol.meltStart);
    profile.stages[0].steps[1].holdTime = Instrument::kRowHoldSeconds;
    for (run = 0; run < protocol.subModes.size(); ++run)
        ASSERT_NO_FATAL_FAILURE(this->RunPlate("run.kvr", protocol.runKind, protocol.subModes[run], profile));
    this->onReading = nullptr;

    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(this->host->Path().c_str(), false), 0);
    EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
    const int frames = back.GetDataFrameCount(kRawDataType);
    ASSERT_EQ(frames, int(readings.size()));
    if (protocol.runKind == kRunKindPlateRead) {
        ASSERT_EQ(frames, int(protocol.subModes.size()));
        // The flags go into the file with the document's save, which
        // the host leaves to the program.
        int pre = 0, post = 0;
        this->host->Document().GetPrePostFlags(pre, post);
        EXPECT_EQ(pre, 1);
        EXPECT_EQ(post, protocol.subModes.back() == kStartPostRead ? 1 : 0);
    } else {
        // The camera took no reading that is not in the document.
        EXPECT_GT(frames, protocol.cycles);
        EXPECT_EQ(this->instrument->Camera()->GetReadingNumber(), frames);
    }

    int lit = 0, previousTemperature = 0;
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const Reading& reading = readings[size_t(f)];
        // The cycling readings of each run come first, one a cycle.
        size_t inRun = 0;
        for (int g = 0; g < f; ++g)
            inRun += readings[size_t(g)].run == reading.run;
        const bool melting = int(inRun) >= protocol.cycles;
        ASSERT_EQ(reading.words.size(), size_t(kWells) * 32);
        for (int w = 0; w < kWells; ++w) {
            KVR2WellRecord r{};
            ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, w + 1, kRawDataType)) << w;
            ASSERT_EQ(r.header[0], w + 1);
            ASSERT_EQ(r.header[7], 1);
            if (melting) {
                ASSERT_EQ(r.header[4], 0) << w;
            } else {
                ASSERT_EQ(r.header[4], int(inRun) + 1) << w;
                ASSERT_EQ(r.header[5], 1) << w;
                ASSERT_EQ(r.header[6], 2) << w;
                ASSERT_EQ(r.header[3], 600) << w;
            }
            const std::array<uint16_t, 4> expected = ReferenceFinalValues(
                reading.words.data() + size_t(w) * 32, background[size_t(w)],
                protocol.runKind == kRunKindPCR, ve, reading.simulated, kSimSatLimitUnset);
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(r.data[24 + k], expected[size_t(k)]) << "well " << w + 1 << " filter " << k;
                lit += expected[size_t(k)] > 0;
            }
            for (int i = 0; i < 32; ++i) {
                if (i < 24 || i > 27) {
                    ASSERT_EQ(r.data[i], 0) << "well " << w + 1 << " value " << i;
                }
            }
        }
        KVR2WellRecord first{};
        ASSERT_TRUE(back.GetAcqDataWellRecord(&first, f, 1, kRawDataType));
        // The melt is read all the way up: no stretch of it goes unread
        // (the simulated cyclers climb 0.3 degC between two readings).
        if (melting && int(inRun) == protocol.cycles) {
            EXPECT_NEAR(first.header[3], protocol.meltStart, 10);
        } else if (melting) {
            EXPECT_GE(first.header[3], previousTemperature);
            EXPECT_LE(first.header[3], previousTemperature + 10);
        }
        previousTemperature = first.header[3];
    }
    if (protocol.meltStart > 0) {
        EXPECT_GE(previousTemperature, protocol.meltStart + 340);
    }
    // Most wells see light in most filters.
    EXPECT_GT(lit, frames * kWells * 2);

    const auto walk =
        orvex::testing::RunCommand("/usr/bin/python3 '" KVR_WALKER "' '" + this->host->Path() + "'");
    EXPECT_EQ(walk.status, 0) << walk.output;
}

using ReplayRows = RunRows<RunTest>;
using HardwareFreeRows = RunRows<HardwareFreeRunTest>;

TEST_P(ReplayRows, EveryReadingIsStoredAsTheReferenceGivesIt)
{
    CheckEveryReadingStored();
}

TEST_P(HardwareFreeRows, EveryReadingIsStoredAsTheReferenceGivesIt)
{
    CheckEveryReadingStored();
}

INSTANTIATE_TEST_SUITE_P(Protocols, ReplayRows, ::testing::ValuesIn(kRunProtocols), ProtocolName);
INSTANTIATE_TEST_SUITE_P(Protocols, HardwareFreeRows, ::testing::ValuesIn(kRunProtocols), ProtocolName);

} // namespace
