// Runs started, stopped and disposed of in every order, a worker stuck in
// the cycler's link on a clock that stands still, and a plate read whose
// program is killed between its pre-read and its post-read: nothing hangs,
// every run that was stopped ends, no frame lands in another's place.
#include "RunBench.h"

#include "HangWatchdog.h"
#include "App.h"
#include "MartenManager.h"
#include "ReadingProcessing.h"
#include "PlateRecord.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "SimulatedInstrument.h"
#include "TCSettings.h"
#include "TCWrapper.h"
#include "TestEnvironment.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace martentest;
using namespace std::chrono_literals;

// Delivers what is posted until done() holds or real time runs out (only a
// run that never ends gets there); answers done().
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds bound = 60s)
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
        orvex::fw::ProcessPosted();
        std::this_thread::sleep_for(100us);
    }
    orvex::fw::ProcessPosted();
    return done();
}

class StopOrderTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseSimulationMode(MARTEN2_SIMULATION_DIR));
        panels.emplace(panel, [](HeadlessPanel& p, CInstrumentKTC&) { p.profile = ShortProfile(5, false); });
    }
    void TearDown() override
    {
        Dispose();
        panels.reset();
    }

    // The instrument as the program brings it up, the cycler connected.
    void BringUp(int runType = kRunKindPCR, std::unique_ptr<TCWrapper> cycler = nullptr)
    {
        host = std::make_unique<DocumentHost>((Base() / "order.kvr").string(), runType);
        instrument = std::make_unique<CInstrumentKTC>(
            host.get(), cycler ? std::move(cycler) : std::make_unique<TCWrapper>(nullptr, false));
        instrument->SetOnline(true);
        instrument->CreatePanel(nullptr, host.get());
        ASSERT_EQ(instrument->RunPhase(), kPhaseReady);
        ASSERT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
    }

    // The instrument goes before its status window; what the worker and the
    // camera posted on their way out then finds no window.
    void Dispose()
    {
        instrument.reset();
        delete panel;
        panel = nullptr;
        orvex::fw::ProcessPosted();
    }

    orvex::testing::StrictPresenter presenter;
    RunClock clock;
    orvex::ScopedClock scopedClock{clock};
    std::unique_ptr<DocumentHost> host;
    std::unique_ptr<CInstrumentKTC> instrument;
    HeadlessPanel* panel = nullptr;
    std::optional<HeadlessPanels> panels;
};

enum class Act { Start, Stop, Ended, Polls, Reading, Dispose };

struct StopOrder {
    const char* name;
    std::vector<Act> acts;
};

const StopOrder kStopOrders[] = {
    {"start, dispose", {Act::Start, Act::Dispose}},
    {"start, stop, dispose", {Act::Start, Act::Stop, Act::Dispose}},
    {"start, polls, dispose", {Act::Start, Act::Polls, Act::Dispose}},
    {"start, reading asked, dispose", {Act::Start, Act::Reading, Act::Dispose}},
    {"start, stop, ended, start, stop, ended, dispose",
     {Act::Start, Act::Stop, Act::Ended, Act::Start, Act::Stop, Act::Ended, Act::Dispose}},
};

// A stop or a disposal right after a start, before the worker has had its
// first pass, belongs to the run just started: up to a hundred times each
// order (as many as half a minute of real time holds, never fewer than a couple
// of dozen), on the simulated instrument, without the clock moving except
// where the row drives polls. Every stopped run ends; no order hangs.
TEST_F(StopOrderTest, EveryOrderOfStartStopAndDisposalEnds)
{
    orvex::testing::TrialBudget trials(int(std::size(kStopOrders)), 20, 100, 30s);
    orvex::testing::HangWatchdog watchdog;
    for (const StopOrder& order : kStopOrders) {
        SCOPED_TRACE(order.name);
        int notEnded = 0, notStarted = 0;
        trials.Row(order.name);
        while (trials.Another()) {
            watchdog.Guard(std::string("\"") + order.name + "\", trial " + std::to_string(trials.Trials() - 1));
            ASSERT_NO_FATAL_FAILURE(BringUp());
            for (const Act act : order.acts) {
                switch (act) {
                case Act::Start:
                    panel->ended = false;
                    notStarted += instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime).GetID() != 0;
                    break;
                case Act::Stop:
                    EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_STOPRUN, 0, 1).GetID(), 0);
                    break;
                case Act::Ended:
                    // A stop ends the run without the clock moving.
                    if (!PumpUntil([this] { return panel->ended; }, 10s))
                        ++notEnded;
                    WaitForWorker(*instrument);
                    EXPECT_FALSE(instrument->IsWorkerAlive());
                    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
                    break;
                case Act::Polls:
                    DriveRun(clock, *instrument, [] { return false; }, 3);
                    break;
                case Act::Reading:
                    DriveRun(clock, *instrument, [this] { return instrument->m_readingProcessed.load() == 0; },
                             400);
                    break;
                case Act::Dispose:
                    Dispose();
                    break;
                }
            }
            Dispose();
            if (notEnded > 0)
                break; // a run that did not end: the row has shown it
        }
        EXPECT_EQ(notStarted, 0);
        EXPECT_EQ(notEnded, 0);
    }
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

// Sleeps pass at once and move the time on (the camera board's pauses);
// a timed wait still stands until the test moves the clock, and a busy
// poll of the time off the user-interface thread sees it stand still.
class PausesPassClock : public RunClock {
public:
    void SleepFor(Duration d) override { Advance(d); }
};

// The hardware-free instrument: its cycler behind the simulated camera
// controller's RS-232 pass-through, on a clock that only the test moves.
class LinkWaitTest : public StopOrderTest {
protected:
    // The cycler's serial link polls on this clock from the user-interface
    // thread when the cycler is brought up; each look there moves it on.
    LinkWaitTest() { linkClock.readingStepMs = 20; }

    void SetUp() override
    {
        StopOrderTest::SetUp();
        WriteRegistryDWORD(false, "Simulation Mode", 0);
        ASSERT_TRUE(WriteHardwareFreeSettings());
    }
    void TearDown() override
    {
        StopOrderTest::TearDown();
        LeaveHardwareFreeInstrument(simulated);
    }

    // A fresh simulated instrument, the instrument up, a run started and
    // polled once; then the cycler behind the controller falls silent and
    // the worker's next poll waits in the link, the clock standing still.
    void ToAPollThatWaits()
    {
        if (simulated)
            LeaveHardwareFreeInstrument(simulated);
        simulated = AttachSimulatedInstrument();
        host = std::make_unique<DocumentHost>((Base() / "link.kvr").string(), kRunKindPCR);
        instrument = std::make_unique<CInstrumentKTC>(host.get());
        instrument->SetOnline(true);
        instrument->CreatePanel(nullptr, host.get());
        ASSERT_TRUE(instrument->IsCameraInitialized());
        ASSERT_FALSE(instrument->Camera()->IsSimulationMode());
        panel->profile.stages[0].steps[1].holdTime = kHardwareFreeReadingHoldSeconds;
        ASSERT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
        ASSERT_EQ(instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime).GetID(), 0);
        ASSERT_TRUE(PumpUntil([this] { return linkClock.Asleep() > 0; }));
        // The worker first gives the cycler its moment to start the method;
        // the run's first poll follows, then its first sleep.
        const long starting = linkClock.Entries();
        linkClock.Advance(std::chrono::milliseconds(2000));
        ASSERT_TRUE(PumpUntil([this, starting] { return linkClock.Entries() > starting && linkClock.Asleep() > 0; }));
        simulated->Controller()->SetRs232Peer([](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; });
        const long before = linkClock.Entries();
        linkClock.Advance(std::chrono::milliseconds(instrument->Camera()->GetZ500PollInterval()));
        // The worker wakes, asks for the status and waits for the answer:
        // it does not get to its next sleep while the clock stands still.
        ASSERT_TRUE(PumpUntil([this] { return linkClock.Asleep() == 0; }));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(linkClock.Entries(), before);
        ASSERT_TRUE(instrument->IsWorkerAlive());
    }

    std::shared_ptr<orvex::sim::SimulatedInstrument> simulated;
    PausesPassClock linkClock;
    orvex::ScopedClock onLinkClock{linkClock};
};

std::string CyclerLog()
{
    return orvex::testing::ReadAll(std::filesystem::path(GetSystemLogsFolder()) /
                                   ("Z500log_" + std::to_string(RegistryGetTCLogCounter()) + ".txt"));
}

// A stop ends the exchange the worker waits in, without the clock moving;
// the stop's own exchanges with the silent cycler keep their time-out, and
// disposal ends them. Disposal ends a worker waiting in a poll as well.
TEST_F(LinkWaitTest, AStopOrADisposalEndsAWaitInTheLink)
{
    struct Row {
        const char* name;
        bool stop;
    };
    const Row rows[] = {
        {"stop, then dispose", true},
        {"dispose", false},
    };
    orvex::testing::HangWatchdog watchdog;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        watchdog.Guard(row.name);
        ASSERT_NO_FATAL_FAILURE(ToAPollThatWaits());
        if (row.stop) {
            ASSERT_EQ(instrument->DoCommand(nullptr, DC_CMD_STOPRUN, 0, 1).GetID(), 0);
            // The worker has left the poll's wait and begun to end the run.
            EXPECT_TRUE(PumpUntil([] {
                return CyclerLog().find("CInstrumentKTC::StopMethod() called") != std::string::npos;
            }));
        }
        Dispose();
    }
}

// A reopened document's host: the file manager read back from disk.
class ReopenedHost : public orvex::testing::RecordingHost {
public:
    explicit ReopenedHost(const std::string& path) : m_path(path)
    {
        EXPECT_EQ(m_doc.ReadFromFile(path.c_str(), false), 0);
        AnswerData<KVR2FileManager*>(SH_CMD_GETFILEMANAGER, &m_doc);
        AnswerData<int>(SH_CMD_GETRUNTYPE, kRunKindPlateRead);
        AnswerData<int>(SH_CMD_GETWELLCOUNT, 96);
        On(SH_CMD_SETRUNSTATUS, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            m_doc.SetAcquisitionStatus(m_path.c_str(), data == 1 ? "DONE" : "PROG");
            return CXErr(0);
        });
    }

private:
    std::string m_path;
    KVR2FileManager m_doc;
};

std::vector<KVR2WellRecord> FrameOnDisk(const std::string& path, int frame)
{
    KVR2FileManager back;
    EXPECT_EQ(back.ReadFromFile(path.c_str(), false), 0);
    std::vector<KVR2WellRecord> records(96);
    for (int w = 1; w <= 96; ++w)
        EXPECT_TRUE(back.GetAcqDataWellRecord(&records[size_t(w - 1)], frame, w, kRawDataType)) << frame << " " << w;
    return records;
}

// The plate read's program killed once its pre-read's frame is committed,
// before the document is saved: the reopened document knows it holds a
// pre-read, and the post-read run on it goes into the next frame, the
// pre-read's frame kept as it was.
TEST_F(StopOrderTest, APostReadAfterAPreReadKilledAfterItsCommitTakesTheNextFrame)
{
    const std::string path = (Base() / "plate.kvr").string();
    ASSERT_EQ(orvex::testing::KillAfterReports(MARTEN2_PLATEREAD_CHILD, {path}, 1), 1);
    {
        KVR2FileManager back;
        ASSERT_EQ(back.ReadFromFile(path.c_str(), false), 0);
        EXPECT_EQ(back.GetAcquisitionStatus(), "PROG");
        ASSERT_EQ(back.GetDataFrameCount(kRawDataType), 1);
        int pre = 0, post = 0;
        back.GetPrePostFlags(pre, post);
        EXPECT_EQ(pre, 1);
        EXPECT_EQ(post, 0);
    }
    const std::vector<KVR2WellRecord> preRead = FrameOnDisk(path, 0);

    ReopenedHost reopened(path);
    instrument = std::make_unique<CInstrumentKTC>(&reopened, std::make_unique<TCWrapper>(nullptr, false));
    instrument->SetOnline(true);
    instrument->CreatePanel(nullptr, &reopened);
    ASSERT_EQ(instrument->RunPhase(), kPhaseReady);
    panel->profile = ShortProfile(1, false);
    ASSERT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
    ASSERT_EQ(instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartPostRead).GetID(), 0);
    ASSERT_TRUE(DriveRun(clock, *instrument, *panel, 4000));
    WaitForWorker(*instrument);
    Dispose();

    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(path.c_str(), false), 0);
    ASSERT_EQ(back.GetDataFrameCount(kRawDataType), 2);
    int pre = 0, post = 0;
    back.GetPrePostFlags(pre, post);
    EXPECT_EQ(pre, 1);
    EXPECT_EQ(post, 1);
    const std::vector<KVR2WellRecord> kept = FrameOnDisk(path, 0), postRead = FrameOnDisk(path, 1);
    for (int w = 0; w < 96; ++w) {
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(kept[size_t(w)].header[i], preRead[size_t(w)].header[i]) << "well " << w + 1;
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(kept[size_t(w)].data[i], preRead[size_t(w)].data[i]) << "well " << w + 1;
        ASSERT_EQ(postRead[size_t(w)].header[0], w + 1);
        for (int v = 24; v < 28; ++v)
            ASSERT_GT(postRead[size_t(w)].data[v], 0) << "well " << w + 1 << " value " << v;
    }
    const auto walk = orvex::testing::RunCommand("/usr/bin/python3 '" KVR_WALKER "' '" + path + "'");
    EXPECT_EQ(walk.status, 0) << walk.output;
}

// The start-up's thermal cycler check over a cycler that does not answer:
// the communication failure box carries the plug-in's caption, whatever
// the program's title.
TEST_F(LinkWaitTest, AStartUpThatCannotReachTheCyclerSaysSoUnderThePlugInsCaption)
{
    CWinApp app("Orvex K4Q");
    simulated = AttachSimulatedInstrument();
    ASSERT_TRUE(AttachHardwareFreeCycler());
    simulated->Controller()->SetRs232Peer([](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; });
    presenter.ScriptAnswer(orvex::IDOK);
    host = std::make_unique<DocumentHost>((Base() / "silent.kvr").string(), kRunKindPCR);
    instrument = std::make_unique<CInstrumentKTC>(host.get());
    instrument->SetOnline(true);
    instrument->CreatePanel(nullptr, host.get());
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(GetCommunicationFailureMessage()));
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");
}

// The instrument's initialisation starts the thermal cycler log of the
// current number afresh with the firmware check's line.
TEST_F(LinkWaitTest, TheStartUpsFirmwareCheckStartsTheCyclerLogAfresh)
{
    simulated = AttachSimulatedInstrument();
    host = std::make_unique<DocumentHost>((Base() / "log.kvr").string(), kRunKindPCR);
    instrument = std::make_unique<CInstrumentKTC>(host.get());
    instrument->SetOnline(true);
    instrument->CreatePanel(nullptr, host.get());
    ASSERT_TRUE(instrument->IsCameraInitialized());
    const std::string log = CyclerLog();
    const std::string header = "Z500 Log started on ";
    ASSERT_EQ(log.compare(0, header.size(), header), 0) << log;
    const size_t firstLine = log.find("\r\n");
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_EQ(log.substr(firstLine + 2, 30), "AutoFirmwareDownload started\r\n") << log;
    EXPECT_EQ(log.find("Create TCZ500Control object"), std::string::npos) << log;
}

class ExposureLogTest : public orvex::testing::TempRootTest {
protected:
    std::filesystem::path Path() const
    {
        return std::filesystem::path(GetSystemLogsFolder()) / "LogAutoExposureParams.csv";
    }
};

// The record of reading 0 and well 1 starts the file afresh with its three
// header lines; every other record is appended (a missing file first gets
// the header).
TEST_F(ExposureLogTest, TheRunsFirstRecordStartsTheFileAfresh)
{
    const std::string head = "Version 2 : CTS Filter Order\r\n"
                             "Automatic Exposure Index Selection Parameters for Each Filter\r\n"
                             "Cycle/Reading (ones based), Well Number (ones based), Filter A, Filter B, Filter C, "
                             "Filter D\r\n";
    orvex::testing::WriteAll(Path(), head + "1,1,0,0,0,0\r\n1,2,0,0,0,0\r\n");
    LogAutoExposureParams(0, 1, 2, 1, 0, 0);
    LogAutoExposureParams(0, 2, 0, 1, 2, 0);
    LogAutoExposureParams(4, 17, 0, 1, 2, 0);
    EXPECT_EQ(orvex::testing::ReadAll(Path()), head + "1,1,0,0,1,2\r\n1,2,0,2,1,0\r\n5,17,0,2,1,0\r\n");

    std::filesystem::remove(Path());
    LogAutoExposureParams(3, 5, 1, 1, 1, 1);
    EXPECT_EQ(orvex::testing::ReadAll(Path()), head + "4,5,1,1,1,1\r\n");

}

} // namespace
