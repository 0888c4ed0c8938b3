// Pre-Read and Post-Read from the Instrument menu on a plate-read document:
// the user-interface thread never sleeps through the start (the window goes
// on answering), and the status lines come as before, each kept up its time
// on the clock, while the reading is taken and stored.
#include "RunBench.h"

#include "Framework.h"
#include "KTCStatusDialog.h"
#include "PanelInstrument.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "TCWrapper.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace preread_test {

using namespace martentest;
using std::chrono::milliseconds;

// The run clock, noting every sleep and timed wait of the user-interface
// thread (the run clock lets them pass at once, so a test would not see them).
class WatchedClock : public RunClock {
public:
    void SleepFor(Duration d) override
    {
        if (orvex::fw::IsMainThread())
            mainThreadWaits.push_back(std::chrono::duration_cast<milliseconds>(d));
        RunClock::SleepFor(d);
    }
    std::vector<milliseconds> mainThreadWaits;
};

class PreReadTest : public orvex::testing::TempRootTest {
public:
    void SetUp() override
    {
        ASSERT_TRUE(UseSimulationMode(MARTEN2_SIMULATION_DIR));
        previous = SetInstrumentPanelFactory({});
        InstallInstrumentPanel();
        parent.Create(nullptr, CRect(0, 0, 1000, 520), 0, true);
        host = std::make_unique<DocumentHost>((Base() / "read.kvr").string(), kRunKindPlateRead);
        host->On(SH_CMD_GETTHERMALPROTOCOL, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<TAGTPROTOCOL*>(data) = profile;
            return CXErr(0);
        });
        instrument = std::make_unique<CInstrumentKTC>(host.get(), std::make_unique<TCWrapper>(nullptr, false));
        instrument->SetOnline(true);
        panel = dynamic_cast<CPanelInstrument*>(instrument->CreatePanel(&parent, host.get()));
        ASSERT_NE(panel, nullptr);
        panel->ShowWindow(SW_SHOW);
        dialog = panel->StatusDialog();
        host->ClearCalls();
    }
    void TearDown() override
    {
        if (instrument) {
            clock.Release();
            WaitForWorker(*instrument);
            instrument->Detach();
        }
        if (panel)
            panel->DestroyWindow();
        instrument.reset();
        orvex::fw::ProcessPosted();
        SetInstrumentPanelFactory(previous);
    }
    std::string Status() { return dialog->GetDlgItemText(IDC_KTC_STATUS); }

    // One read from the menu (Pre-Read when post is false) to its stored
    // frame: the status lines as the window showed them, each with the
    // clock's time since the menu command when it first showed.
    struct Shown {
        std::string text;
        milliseconds at;
    };
    std::vector<Shown> ReadFromTheMenu(bool post)
    {
        const auto start = clock.SteadyNow();
        std::vector<Shown> shown;
        const auto note = [&] {
            const std::string text = Status();
            if (shown.empty() || shown.back().text != text)
                shown.push_back({text, std::chrono::duration_cast<milliseconds>(clock.SteadyNow() - start)});
        };
        EXPECT_TRUE(post ? instrument->CanMenuStop() : instrument->CanMenuStart());
        if (post)
            EXPECT_TRUE(instrument->MenuStop());
        else
            instrument->MenuStart();
        note();
        EXPECT_TRUE(clock.mainThreadWaits.empty()) << "the window waited " << clock.mainThreadWaits.front().count()
                                                   << " ms";
        EXPECT_EQ(instrument->RunPhase(), kPhaseRunning) << "the read is under way at once";
        EXPECT_TRUE(DriveRun(clock, *instrument, [&] {
            note();
            return instrument->RunPhase() == kPhaseReady && !instrument->IsWorkerAlive();
        }, 400));
        WaitForWorker(*instrument);
        orvex::fw::ProcessPosted();
        note();
        EXPECT_TRUE(clock.mainThreadWaits.empty());
        return shown;
    }
    // Where text first showed; -1 ms when it never did.
    static milliseconds When(const std::vector<Shown>& shown, const std::string& text)
    {
        for (const Shown& s : shown)
            if (s.text == text)
                return s.at;
        return milliseconds(-1);
    }

    orvex::testing::StrictPresenter presenter;
    WatchedClock clock;
    orvex::ScopedClock scopedClock{clock};
    CWnd parent;
    TAGTPROTOCOL profile = ShortProfile(1, false);
    std::unique_ptr<DocumentHost> host;
    std::unique_ptr<CInstrumentKTC> instrument;
    CPanelInstrument* panel = nullptr;
    CKTCStatusDialog* dialog = nullptr;
    InstrumentPanelFactory previous;
};

TEST_F(PreReadTest, MenuReadsNeverWaitOnTheWindowAndKeepTheirStatusLines)
{
    size_t logFrom = 0;
    for (bool post : {false, true}) {
        SCOPED_TRACE(post ? "Post-Read" : "Pre-Read");
        const std::vector<Shown> shown = ReadFromTheMenu(post);
        std::string seen;
        for (const Shown& s : shown)
            seen += "[" + s.text + " @" + std::to_string(s.at.count()) + "]";
        SCOPED_TRACE(seen);
        // The connection's line first, kept up a second; the method's start
        // given two seconds before the cycler is first polled (its state
        // then replaces "Polling Method..." in the same delivery).
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().text, "Successful Connection...");
        const milliseconds starting = When(shown, "Starting Method..."), running = When(shown, "Running...");
        EXPECT_GE(starting.count(), 1000);
        EXPECT_GE(running.count(), 2000);
        EXPECT_GT(running, starting);
        EXPECT_EQ(shown.back().text, "Idle");
        EXPECT_TRUE(presenter.MessageBoxes().empty());
        // Every line went to the log in the order of old.
        const std::string log = orvex::testing::ReadAll(std::filesystem::path(GetSystemLogsFolder()) / "infolog.txt");
        size_t at = logFrom;
        for (const char* line : {"Connecting to instrument...", "Successful Connection...", "Validating method...",
                                 "Downloading thermal cycler method...", "Starting Method...", "Polling Method..."}) {
            at = log.find(std::string("CKTCStatusDialog::SetGeneralStatus() : ") + line + "\r\n", at);
            EXPECT_NE(at, std::string::npos) << line;
        }
        logFrom = log.size();
        int pre = 0, postFlag = 0;
        host->Document().GetPrePostFlags(pre, postFlag);
        EXPECT_EQ(pre, 1);
        EXPECT_EQ(postFlag, post ? 1 : 0);
    }
    EXPECT_EQ(host->CountOf(SH_CMD_RUNFINISHED), 1) << "the post-read ends the plate read";
}

// A stop while the cycler is still given its moment to start the method
// ends the read at once, without a poll, and with no "Polling Method...".
TEST_F(PreReadTest, AStopDuringTheStartWaitEndsTheRead)
{
    instrument->MenuStart();
    ASSERT_EQ(instrument->RunPhase(), kPhaseRunning);
    EXPECT_TRUE(clock.mainThreadWaits.empty());
    EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_STOPRUN, 0, 1).GetID(), 0);
    WaitForWorker(*instrument);
    orvex::fw::ProcessPosted();
    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
    clock.Advance(milliseconds(3000));
    orvex::fw::FireDueTimers();
    orvex::fw::ProcessPosted();
    EXPECT_NE(Status(), "Polling Method...");
}

} // namespace preread_test
