// The instrument panel and its run status dialog on a real document: the
// status display, the buttons, the messages, the checks before a run, and a
// whole run started by a click on Start.
#include "RunBench.h"

#include "App.h"

#include "Framework.h"
#include "KTCStatusDialog.h"
#include "MartenManager.h"
#include "MartenMessages.h"
#include "PanelInstrument.h"
#include "Presenter.h"
#include "QZThermalEdit.h"
#include "RequestIds.h"
#include "TCSettings.h"
#include "TCWrapper.h"
#include "Util.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>

namespace panel_test {

using namespace martentest;
namespace fs = std::filesystem;

// A main window whose "&Analysis" menu holds "&Omit Well", as the
// quantification documents have it.
class MainWindow : public CFrameWnd {
public:
    // The two helpers below find the item by position, so the order of these calls matters:
    // "&Analysis" is popup 1 of the bar, and inside it the separator takes position 1, which puts
    // "&Omit Well" at position 2. Inserting an item ahead of it means changing both helpers.
    MainWindow()
    {
        CreateFrame("K4Q KVR", false);
        m_bar.CreateMenu();
        CMenu file, analysis;
        file.CreatePopupMenu();
        file.AppendMenu(MF_STRING, 57600, "&New");
        analysis.CreatePopupMenu();
        analysis.AppendMenu(MF_STRING, 5900, "&Analyze");
        analysis.AppendMenu(MF_SEPARATOR);
        analysis.AppendMenu(MF_STRING, 4010, "&Omit Well");
        // Detach gives the popup's handle up to the bar. Without it the local CMenu would destroy
        // the popup when the constructor returns, and the bar would hold a dead handle.
        m_bar.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(file.Detach()), "&File");
        m_bar.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(analysis.Detach()), "&Analysis");
        SetMenu(m_bar);
    }
    bool OmitWellGreyed()
    {
        CMenu* analysis = m_bar.GetSubMenu(1);
        return (analysis->GetMenuState(2, MF_BYPOSITION) & MF_GRAYED) != 0;
    }
    // With grey false only MF_BYPOSITION is passed. The enabled state is the absence of MF_GRAYED,
    // so this offers the item again.
    void SetOmitWell(bool grey) { m_bar.GetSubMenu(1)->EnableMenuItem(2, MF_BYPOSITION | (grey ? MF_GRAYED : 0)); }

private:
    // A member and not a local, because the window keeps using the menu after the constructor, and
    // the helpers look items up in it.
    CMenu m_bar;
};

// A plausible mid-run reading in the given run state. Temperatures are in tenths of a degree, so
// 955 is 95.5. The failure count, the cover wait and the ramping flag keep the record's defaults,
// and a test that needs them sets them on the returned copy.
TCStatusRecord Status(uint16_t state)
{
    TCStatusRecord s;
    s.runState = state;
    s.sampleTemp = 955;
    s.blockTemp = 949;
    s.sinkTemp = 312;
    s.coverTemp = 1039;
    s.stage = 2;
    s.cycle = 17;
    s.step = 1;
    s.holdLeft = 45;
    s.hoursLeft = 1;
    s.minutesLeft = 5;
    return s;
}

class StatusPanelTest : public orvex::testing::TempRootTest {
public:
    void SetUp() override
    {
        // Simulation mode comes first, so that the registry settings are in place before any
        // cycler or instrument is built.
        ASSERT_TRUE(martentest::UseSimulationMode(MARTEN2_SIMULATION_DIR));
        // Setting an empty factory is the way to get hold of the one in force, which TearDown puts
        // back. The plug-in's own factory is then installed, and CreatePanel in Open relies on it.
        previous = SetInstrumentPanelFactory({});
        InstallInstrumentPanel();
        orvex::fw::SetMainWnd(&mainWindow);
        parent.Create(&mainWindow, CRect(0, 0, 1000, 520), 0, true);
    }
    void TearDown() override
    {
        // The instrument lets go of its host and panel before the panel window is destroyed, and
        // it is freed only after that. Tests that open several panels close them by the same steps
        // and leave both pointers null, so nothing is closed twice here.
        if (instrument)
            instrument->Detach();
        if (panel)
            panel->DestroyWindow();
        instrument.reset();
        // Messages still in the queue are run while the main window and the parent exist, so none
        // is left over for the next test.
        orvex::fw::ProcessPosted();
        SetInstrumentPanelFactory(previous);
        orvex::fw::SetMainWnd(nullptr);
    }

    // The instrument with its panel on a document of the run type, as the
    // program brings it up.
    void Open(int runType, std::unique_ptr<TCWrapper> cycler = nullptr)
    {
        // Assigning host destroys the previous DocumentHost, to which the instrument holds a plain
        // pointer. A test that calls Open again must therefore detach and free its instrument and
        // destroy its panel first.
        host = std::make_unique<DocumentHost>((Base() / "run.kvr").string(), runType);
        // The request's data is the address of a protocol to fill in. The handler reads the
        // profile member at the time of the request, so the editor shows whatever the fixture
        // holds then.
        host->On(SH_CMD_GETTHERMALPROTOCOL, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<TAGTPROTOCOL*>(data) = profile;
            return CXErr(0);
        });
        // Clearing also writes the document to disk, so a clear that comes too early shows up both
        // in the request counts and in a comparison of FileBytes.
        host->On(SH_CMD_CLEARACQUISITION, [this](CXDispatch*, int32_t, intptr_t, intptr_t) {
            host->Document().SetPrePostFlags(0, 0);
            host->Document().SaveToFile(host->Path().c_str(), false);
            return CXErr(0);
        });
        // A test may hand in its own cycler when the wrapper has to be constructed under other
        // registry settings than the rest of Open.
        if (!cycler)
            cycler = std::make_unique<TCWrapper>(nullptr, false);
        instrument = std::make_unique<CInstrumentKTC>(host.get(), std::move(cycler));
        instrument->SetOnline(true);
        IPanel* made = instrument->CreatePanel(&parent, host.get());
        // The factory returns the general IPanel. The cast also proves that the installed factory
        // made this plug-in's panel and not some other one.
        panel = dynamic_cast<CPanelInstrument*>(made);
        ASSERT_NE(panel, nullptr);
        dialog = panel->StatusDialog();
        // Building the panel makes requests of its own. They are dropped here so that a test
        // counts only what it causes itself.
        host->ClearCalls();
    }
    std::string Field(int id) { return dialog->GetDlgItemText(id); }
    bool Enabled(int id) { return dialog->GetDlgItem(id)->IsWindowEnabled() != 0; }
    // One digit each for Start, Stop and Disconnect, in that order: "101" means Start and
    // Disconnect can be pressed and Stop cannot. In a plate read the first two buttons are
    // Pre-Read and Post-Read.
    std::string ButtonStates()
    {
        std::string s;
        for (int id : {IDC_KTC_START, IDC_KTC_STOP, IDC_KTC_DISCONNECT})
            s += Enabled(id) ? '1' : '0';
        return s;
    }
    // The file name carries the log counter from the registry, which is read afresh at each call.
    // The log grows, so a test that wants only new lines notes the text before and cuts it off
    // afterwards.
    std::string Z500Log()
    {
        return orvex::testing::ReadAll(fs::path(GetSystemLogsFolder()) /
                                       ("Z500log_" + std::to_string(RegistryGetTCLogCounter()) + ".txt"));
    }
    // The document's file now, byte for byte.
    std::string FileBytes() { return orvex::testing::ReadAll(host->Path()); }
    // Puts the document into a given state of collected data and saves it. Take FileBytes after
    // this call, not before, when it is to be compared with the file later on.
    void MarkData(int pre, int post, const char* status)
    {
        host->Document().SetPrePostFlags(pre, post);
        host->Document().SetAcquisitionStatus(status);
        host->Document().SaveToFile(host->Path().c_str(), false);
    }

    // Boxes are answered from a queue filled by ScriptAnswer before the step that raises them.
    // MessageBoxes keeps every box of the test, so tests with several rounds compare counts.
    orvex::testing::StrictPresenter presenter;
    // Declared ahead of scopedClock, which holds a reference to it and must be destroyed first.
    // Tests move the time with Advance and then call FireDueTimers, so delays can be checked to
    // the millisecond without waiting.
    RunClock clock;
    orvex::ScopedClock scopedClock{clock};
    MainWindow mainWindow;
    CWnd parent;
    // One stage of five repetitions. The whole-run test at the end expects five data frames from
    // it, one for each repetition.
    TAGTPROTOCOL profile = ShortProfile(5, false);
    // Declared before the instrument, so that it is destroyed after it: members go in reverse
    // order, and the instrument points at the host.
    std::unique_ptr<DocumentHost> host;
    std::unique_ptr<CInstrumentKTC> instrument;
    // Plain pointers, not owners. The panel goes with DestroyWindow, and the dialog is obtained
    // from the panel, so neither may be used after that call.
    CPanelInstrument* panel = nullptr;
    CKTCStatusDialog* dialog = nullptr;
    InstrumentPanelFactory previous;
};

TEST_F(StatusPanelTest, EditorAndStatusSitSideBySideWithTheDocumentsProfile)
{
    Open(kRunKindPCR);
    ASSERT_NE(panel->Editor(), nullptr);
    CRect editor, status;
    panel->Editor()->GetWindowRect(&editor);
    dialog->GetWindowRect(&status);
    EXPECT_EQ(editor.left, 0);
    EXPECT_EQ(status.left, editor.right);
    EXPECT_EQ(status.top, 0);
    // The expected size is worked out from the dialog's template in dialog units, 179 by 230,
    // because the pixel size depends on the font and differs between systems.
    const CRect du = orvex::fw::DialogUnitsToPixels(*orvex::fw::FindDialogTemplate(IDD_KTC_STATUS),
                                                    CRect(0, 0, 179, 230));
    EXPECT_EQ(status.Width(), du.Width());
    EXPECT_EQ(status.Height(), du.Height());
    // The editor shows the document's profile.
    TAGTPROTOCOL shown;
    ASSERT_TRUE(panel->GetThermalProtocol(shown));
    EXPECT_EQ(shown.stageCount, 1);
    EXPECT_EQ(shown.stages[0].repetitions, 5);
    // Tenths of a degree: 600 is 60.0.
    EXPECT_EQ(shown.stages[0].steps[1].temperature, 600);
    // Storing hands the editor's profile to the document.
    EXPECT_TRUE(panel->Serialize(host.get(), 0));
    // With 0 as its second argument Serialize reports success but sends no store request. Only the
    // call with 1 does.
    EXPECT_EQ(host->CountOf(SH_CMD_SETTHERMALPROTOCO), 0);
    EXPECT_TRUE(panel->Serialize(host.get(), 1));
    ASSERT_EQ(host->CountOf(SH_CMD_SETTHERMALPROTOCO), 1);
    EXPECT_EQ(host->CallsOf(SH_CMD_SETTHERMALPROTOCO)[0].param, 0);
    // The display font of the time remaining.
    auto* remaining = qobject_cast<QLabel*>(dialog->GetDlgItem(IDC_KTC_REMAINING)->GetWidget());
    ASSERT_NE(remaining, nullptr);
    EXPECT_TRUE(remaining->font().bold());
    // A range instead of one height, since the same font size comes out a pixel or two different
    // with other fonts and screen settings.
    EXPECT_LE(QFontMetrics(remaining->font()).height(), 22);
    EXPECT_GE(QFontMetrics(remaining->font()).height(), 18);
    EXPECT_TRUE(remaining->alignment() & Qt::AlignHCenter);
    // A quantification document may add the dissociation segment; the
    // instrument clears it for the others.
    EXPECT_EQ(panel->DissociationAllowed(), host->Document().IsAQ());
}

TEST_F(StatusPanelTest, ShowStatusFieldsAsATable)
{
    Open(kRunKindPCR);
    // The time rows sit on the edges of the format. Exactly 60 seconds stays "00:60" and exactly
    // 3600 stays "60:00"; only above 3600 do whole hours drop out. So 3661 leaves 61 and shows
    // "01:01", and 32767 leaves 367 and shows "06:07". A negative hold shows as zero. Zero hours
    // and zero minutes remaining give "1 minute..." instead of "00:00".
    struct Row {
        int hold, hours, minutes;
        const char* time;
        const char* remaining;
    } rows[] = {
        {45, 1, 5, "00:45", "01:05"},   {60, 0, 1, "00:60", "00:01"},    {3600, 2, 0, "60:00", "02:00"},
        {3660, 0, 0, "00:60", "1 minute..."}, {3661, 25, 59, "01:01", "25:59"}, {0, 0, 0, "00:00", "1 minute..."},
        {-5, 0, 0, "00:00", "1 minute..."},    {32767, 0, 0, "06:07", "1 minute..."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hold);
        TCStatusRecord s = Status(4);
        // The hold time is signed and 16 bits wide, which is why the rows include -5 and the
        // largest value, 32767. Hours and minutes are unsigned.
        s.holdLeft = static_cast<int16_t>(r.hold);
        s.hoursLeft = static_cast<uint16_t>(r.hours);
        s.minutesLeft = static_cast<uint16_t>(r.minutes);
        dialog->ShowStatus(s, true);
        EXPECT_EQ(Field(IDC_KTC_TIME), r.time);
        EXPECT_EQ(Field(IDC_KTC_REMAINING), r.remaining);
    }
    TCStatusRecord s = Status(4);
    // 255 must appear as it is; a field treated as a signed byte would show -1.
    s.stage = 255;
    s.ramping = 1;
    dialog->ShowStatus(s, true);
    // The tenths are cut off, not rounded: 955 gives 95, 949 gives 94 and 1039 gives 103.
    EXPECT_EQ(Field(IDC_KTC_SAMPLE), "95");
    EXPECT_EQ(Field(IDC_KTC_BLOCK), "94");
    EXPECT_EQ(Field(IDC_KTC_HEATSINK), "31");
    EXPECT_EQ(Field(IDC_KTC_COVER), "103");
    EXPECT_EQ(Field(IDC_KTC_STAGE), "255");
    EXPECT_EQ(Field(IDC_KTC_REP), "17");
    EXPECT_EQ(Field(IDC_KTC_STEP), "1");
    EXPECT_EQ(Field(IDC_KTC_STATE), "Ramping...");
    // A valid status greys Omit Well. The status marked as not valid further down offers it again.
    EXPECT_TRUE(mainWindow.OmitWellGreyed());

    s.ramping = 0;
    dialog->ShowStatus(s, true);
    EXPECT_EQ(Field(IDC_KTC_STATE), "Holding...");
    // Not valid: the temperatures stay, the cycle fields go, Omit Well is
    // offered again.
    s.sampleTemp = -15;
    dialog->ShowStatus(s, false);
    // The cut is toward zero for negative values too: -15 tenths become -1, not -2.
    EXPECT_EQ(Field(IDC_KTC_SAMPLE), "-1");
    for (int id : {IDC_KTC_STAGE, IDC_KTC_REP, IDC_KTC_STEP, IDC_KTC_TIME, IDC_KTC_REMAINING})
        EXPECT_EQ(Field(id), "") << id;
    EXPECT_FALSE(mainWindow.OmitWellGreyed());
}

TEST_F(StatusPanelTest, ProcessStatusAsATable)
{
    Open(kRunKindPCR);
    // The rows pin down which finding wins. Three to nine failed exchanges only warn, and two do
    // not even warn; from ten on the cycler counts as lost, whatever its state. A cover wait
    // outranks the idle state 50, even at poll 9. Without either, a run that looks over is merely
    // logged up to poll 6, while from poll 7 it leads to a stop one second later.
    struct Row {
        const char* what;
        uint32_t failures;
        uint16_t state;
        uint8_t cover;
        int poll;
        bool busy;
        const char* line; // the status line afterwards
        bool shown;       // the cycle fields filled
        // Stop requests seen directly after ProcessStatus, and the further ones that the timer
        // adds once a full second has passed. Of the lost rows only the busy one stops, and it
        // does so at once.
        int stopsAtOnce, stopsAfterASecond;
        const char* log;  // in the thermal cycler log
    } rows[] = {
        {"not responding", 3, 4, 0, 9, true, "Warning: Thermal Cycler Not Responding", true, 0, 0, nullptr},
        {"not responding, idle", 9, 50, 0, 9, false, "Warning: Thermal Cycler Not Responding", false, 0, 0, nullptr},
        {"lost, busy", 10, 4, 0, 9, true, "Method Stopped\nError Communicating with Thermal Cycler", false, 1, 0,
         nullptr},
        {"lost, idle", 12, 4, 0, 9, false, "Method Stopped\nError Communicating with Thermal Cycler", false, 0, 0,
         nullptr},
        {"running", 0, 4, 0, 9, true, "Running...", true, 0, 0, nullptr},
        {"cover", 2, 50, 1, 9, true, "Waiting for the heated cover\nto reach temperature...", true, 0, 0, nullptr},
        {"unknown", 0, 7, 0, 9, true, "Warning: Unknown State", false, 0, 0, nullptr},
        {"idle at poll 6", 0, 50, 0, 6, true, "", false, 0, 0,
         "ProcessStatus(...) : expecting a running method but idle, pollcnt=6"},
        {"finished at poll 6", 0, 49, 0, 6, false, "", false, 0, 0,
         "ProcessStatus(...) : expecting a running method but in unknown state, pollcnt=6"},
        {"idle at poll 7, busy", 0, 50, 0, 7, true, "Method Finished", false, 0, 1,
         "ProcessStatus(...) : <shutdown sequence next> expecting a running method but idle, pollcnt=7"},
        {"finished at poll 7", 0, 49, 0, 7, false, "Polling Idle", false, 0, 1,
         "ProcessStatus(...) : <shutdown sequence next> expecting a running method but in unknown state, "
         "pollcnt=7"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // One panel serves all the rows, so the status line, the cycle fields and the stop count
        // are put back first. Otherwise a row could pass on what the one before it left behind.
        dialog->SetGeneralStatus("");
        dialog->ShowStatus(TCStatusRecord{}, false);
        instrument->m_stopRequested.store(0);
        const std::string logBefore = Z500Log();
        TCStatusRecord s = Status(r.state);
        s.failedExchanges = r.failures;
        s.coverWait = r.cover;
        dialog->ProcessStatus(s, r.poll, r.busy);
        EXPECT_EQ(Field(IDC_KTC_STATUS), r.line);
        EXPECT_EQ(Field(IDC_KTC_STAGE), r.shown ? "2" : "");
        EXPECT_EQ(instrument->m_stopRequested.load(), r.stopsAtOnce);
        // Time moves in two steps, 999 ms and then 1 ms, to show that the delayed stop comes at
        // the full second and no earlier. It also uses up the timer, so that no stop is pending
        // when the next row begins.
        clock.Advance(std::chrono::milliseconds(999));
        orvex::fw::FireDueTimers();
        EXPECT_EQ(instrument->m_stopRequested.load(), r.stopsAtOnce);
        clock.Advance(std::chrono::milliseconds(1));
        orvex::fw::FireDueTimers();
        EXPECT_EQ(instrument->m_stopRequested.load(), r.stopsAtOnce + r.stopsAfterASecond);
        // Stops made by the dialog itself must not count as the user's. Only a confirmed click on
        // Stop sets that mark.
        EXPECT_FALSE(instrument->IsUserStop());
        const std::string added = Z500Log().substr(logBefore.size());
        if (r.log) {
            // Looking for the text together with its line end makes sure that nothing follows the
            // poll count: "pollcnt=7" would otherwise also match "pollcnt=70".
            EXPECT_NE(added.find(std::string(r.log) + "\r\n"), std::string::npos) << added;
        } else {
            EXPECT_EQ(added.find("ProcessStatus"), std::string::npos) << added;
        }
    }
}

TEST_F(StatusPanelTest, OneStopAtMostIsPendingAndADisabledDialogIgnoresPolls)
{
    Open(kRunKindPCR);
    dialog->ProcessStatus(Status(50), 7, true);
    // The second finished poll arrives while the stop of the first is still waiting for its second
    // to pass, and must not start another timer.
    dialog->ProcessStatus(Status(50), 8, false);
    EXPECT_TRUE(dialog->IsStopPending());
    clock.Advance(std::chrono::milliseconds(1000));
    orvex::fw::FireDueTimers();
    // Three more seconds, far beyond the delay, would bring out a second stop if one had been
    // queued.
    clock.Advance(std::chrono::milliseconds(3000));
    orvex::fw::FireDueTimers();
    EXPECT_FALSE(dialog->IsStopPending());
    // One stop request only: the status line says the stop happened once.
    EXPECT_EQ(instrument->m_stopRequested.load(), 1);

    instrument->m_stopRequested.store(0);
    dialog->DisableDialog();
    // The queue is run before the buttons are read, so that whatever DisableDialog has posted has
    // taken effect.
    orvex::fw::ProcessPosted();
    EXPECT_EQ(ButtonStates(), "000");
    dialog->SetGeneralStatus("");
    TCStatusRecord lost = Status(4);
    lost.failedExchanges = 10;
    // On an enabled dialog this status would stop the run at once, and the next one would start
    // the one-second timer. Here neither may touch the status line or the stop count, even after
    // two seconds.
    dialog->ProcessStatus(lost, 9, true);
    dialog->ProcessStatus(Status(50), 9, true);
    clock.Advance(std::chrono::milliseconds(2000));
    orvex::fw::FireDueTimers();
    EXPECT_EQ(Field(IDC_KTC_STATUS), "");
    EXPECT_EQ(instrument->m_stopRequested.load(), 0);
}

TEST_F(StatusPanelTest, ButtonsByModeAndData)
{
    // The last three columns are button states in the form of ButtonStates. A PCR document that is
    // "DONE" loses Start through SetIdleButtons, "001", but not through SetReady, "101". In a
    // plate read only existing post-read data takes Pre-Read away; Post-Read stays on, as it may
    // replace its data after a question.
    struct Row {
        int mode;
        int pre, post;
        const char* status;
        const char* start, *stop;
        const char* ready, *idle, *running;
    } rows[] = {
        {kRunKindPCR, 0, 0, "ZERO", "Start", "Stop", "101", "101", "010"},
        {kRunKindPCR, 0, 0, "DONE", "Start", "Stop", "101", "001", "010"},
        {kRunKindBackground, 0, 0, "ZERO", "Start", "Stop", "101", "101", "010"},
        {kRunKindPlateRead, 0, 0, "ZERO", "Pre-Read", "Post-Read", "111", "111", "000"},
        {kRunKindPlateRead, 1, 0, "PROG", "Pre-Read", "Post-Read", "111", "111", "000"},
        {kRunKindPlateRead, 1, 1, "DONE", "Pre-Read", "Post-Read", "011", "011", "000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.mode) + " " + r.status + " " + std::to_string(r.post));
        Open(r.mode);
        // The document is marked after the panel is built, so the buttons have to follow the
        // document's state at the time of each call and not the one at creation.
        MarkData(r.pre, r.post, r.status);
        EXPECT_EQ(Field(IDC_KTC_START), r.start);
        EXPECT_EQ(Field(IDC_KTC_STOP), r.stop);
        EXPECT_EQ(Field(IDC_KTC_DISCONNECT), "Disconnect");
        EXPECT_FALSE(dialog->GetDlgItem(IDC_KTC_AUTOSAVE)->IsWindowVisible());
        dialog->SetReady(true);
        EXPECT_EQ(ButtonStates(), r.ready);
        dialog->SetIdleButtons();
        EXPECT_EQ(ButtonStates(), r.idle);
        // A plate read has no Stop button to leave on, since that place holds Post-Read. Its state
        // while reading is therefore all buttons off, "000".
        if (r.mode == kRunKindPlateRead)
            dialog->DisableButtons();
        else
            dialog->SetRunningButtons();
        EXPECT_EQ(ButtonStates(), r.running);
        dialog->SetReady(false);
        EXPECT_EQ(ButtonStates(), "000");
        EXPECT_FALSE(panel->IsReady());
        // Closed in the same order as in TearDown. The null pointers tell TearDown that nothing is
        // left to close after the last row.
        instrument->Detach();
        panel->DestroyWindow();
        panel = nullptr;
        instrument.reset();
    }
}

TEST_F(StatusPanelTest, EachMessageMakesItsRequests)
{
    using Requests = std::vector<int32_t>;
    // For WM_FRAME_STORED a nonzero lParam marks the last frame, which adds the data flag and the
    // finish request. A PCR run analyses at each frame, a plate read only at the last one, and a
    // background run not at all.
    struct Row {
        int mode;
        unsigned message;
        LPARAM lParam;
        DWORD scale;
        Requests requests;
    } rows[] = {
        {kRunKindPCR, WM_FRAME_STORED, 0, 1, {SH_CMD_SETDATAFLAG2, SH_CMD_ANALYZE}},
        {kRunKindPCR, WM_FRAME_STORED, 1, 1,
         {SH_CMD_SETDATAFLAG2, SH_CMD_ANALYZE, SH_CMD_SETDATAFLAG, SH_CMD_RUNFINISHED}},
        // A fast simulation analyses once at the end only.
        {kRunKindPCR, WM_FRAME_STORED, 0, 101, {SH_CMD_SETDATAFLAG2}},
        {kRunKindPlateRead, WM_FRAME_STORED, 0, 1, {}},
        {kRunKindPlateRead, WM_FRAME_STORED, 1, 1, {SH_CMD_ANALYZE, SH_CMD_SETDATAFLAG, SH_CMD_RUNFINISHED}},
        {kRunKindBackground, WM_FRAME_STORED, 1, 1, {SH_CMD_SETDATAFLAG, SH_CMD_RUNFINISHED}},
        {kRunKindPCR, WM_SET_RUN_STATUS, 1, 1, {SH_CMD_SETRUNSTATUS}},
        {kRunKindPCR, WM_STATUS_CONNECTED, 0, 1, {SH_CMD_SETSTATUSCONNECTED}},
        {kRunKindPCR, WM_RUN_ENDED, 0, 1, {SH_CMD_SETSTATUSCONNECTED, SH_CMD_SAVEDOCUMENT}},
        {kRunKindPCR, WM_STATUS_RESERVED1, 0, 1, {}},
        {kRunKindPCR, WM_STATUS_RESERVED2, 0, 1, {}},
        {kRunKindPCR, WM_STATUS_IDLE, 0, 1, {}},
        {kRunKindPCR, WM_OPTIMIZING_CCD, 0, 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.mode) + " " + std::to_string(r.message) + " " + std::to_string(r.lParam));
        // Written in each row, and before Open, so the scale of 101 holds for its own row and does
        // not carry over to the next.
        WriteRegistryDWORD(false, "SimulationMode Scalar", r.scale);
        Open(r.mode);
        host->ClearCalls();
        dialog->SendMessage(r.message, 0, r.lParam);
        // SendMessage runs the handler directly, but a handler may post further messages. They
        // have to run before the requests are compared.
        orvex::fw::ProcessPosted();
        Requests made;
        // The file manager request is only a lookup and is left out. The rest is compared as a
        // list, so the order of the requests counts as well as their number.
        for (const auto& c : host->Calls())
            if (c.request != SH_CMD_GETFILEMANAGER)
                made.push_back(c.request);
        EXPECT_EQ(made, r.requests);
        if (r.message == WM_SET_RUN_STATUS) {
            EXPECT_EQ(host->CallsOf(SH_CMD_SETRUNSTATUS)[0].data, 1);
        }
        if (r.message == WM_STATUS_IDLE) {
            EXPECT_EQ(Field(IDC_KTC_STATUS), "Idle");
        }
        if (r.message == WM_OPTIMIZING_CCD) {
            EXPECT_EQ(Field(IDC_KTC_STATE), "Instrument Configuration");
            EXPECT_EQ(Field(IDC_KTC_STATUS), "Optimizing CCD Parameters...");
        }
        instrument->Detach();
        panel->DestroyWindow();
        panel = nullptr;
        instrument.reset();
    }
}

TEST_F(StatusPanelTest, ResetAndRunEndedButtonsAndTheConnectedMenu)
{
    Open(kRunKindPCR);
    dialog->ShowStatus(Status(4), true);
    ASSERT_TRUE(mainWindow.OmitWellGreyed());
    dialog->SetRunningButtons();
    // Puts the panel into the state it has during a run, so that the end message has something to
    // undo.
    panel->EnableEditor(false);
    dialog->SendMessage(WM_RUN_ENDED, 0, 0);
    orvex::fw::ProcessPosted();
    // Idle buttons, blank fields, the editor back for a document without
    // data, the menu item offered, the document saved.
    EXPECT_EQ(ButtonStates(), "101");
    EXPECT_EQ(Field(IDC_KTC_STAGE), "");
    EXPECT_EQ(Field(IDC_KTC_SAMPLE), "");
    EXPECT_TRUE(panel->Editor()->IsWindowEnabled());
    EXPECT_FALSE(mainWindow.OmitWellGreyed());
    EXPECT_EQ(host->CountOf(SH_CMD_SAVEDOCUMENT), 1);

    // A reading that failed stops the run; a good one reaches the instrument.
    dialog->SendMessage(WM_CAMERA_READING_DONE, 1, 0);
    EXPECT_EQ(instrument->m_stopRequested.load(), 1);
    EXPECT_EQ(instrument->m_readingProcessed.load(), 1);
}

TEST_F(StatusPanelTest, StopAsksAndDisconnectDetaches)
{
    Open(kRunKindPCR);
    dialog->SetRunningButtons();
    // Greyed by hand because this test shows no valid status, which would otherwise do it. The
    // answers No and Yes can then be told apart by the item.
    mainWindow.SetOmitWell(true);
    // No: nothing happens, and the menu item stays grey.
    presenter.ScriptAnswer(orvex::IDNO);
    // The click goes to the Qt widget itself, so the whole path from button to dialog is tested
    // and not just the handler. The answer must be queued before the click, because the box opens
    // inside it.
    QTest::mouseClick(qobject_cast<QAbstractButton*>(dialog->GetDlgItem(IDC_KTC_STOP)->GetWidget()), Qt::LeftButton);
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].text, "Stop the run? Data collection may be incomplete.");
    EXPECT_EQ(instrument->m_stopRequested.load(), 0);
    EXPECT_EQ(ButtonStates(), "010");
    EXPECT_TRUE(mainWindow.OmitWellGreyed());
    // Yes: a user stop, the buttons off, the item offered again.
    presenter.ScriptAnswer(orvex::IDYES);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(dialog->GetDlgItem(IDC_KTC_STOP)->GetWidget()), Qt::LeftButton);
    EXPECT_EQ(instrument->m_stopRequested.load(), 1);
    EXPECT_TRUE(instrument->IsUserStop());
    EXPECT_EQ(Field(IDC_KTC_STATUS), "Stopping Thermal Cycler Method ...");
    EXPECT_EQ(ButtonStates(), "000");
    EXPECT_FALSE(mainWindow.OmitWellGreyed());

    // The confirmed stop switched off all three buttons, and a disabled button ignores a mouse
    // click. SetReady brings Disconnect back.
    dialog->SetReady(true);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(dialog->GetDlgItem(IDC_KTC_DISCONNECT)->GetWidget()),
                      Qt::LeftButton);
    orvex::fw::ProcessPosted();
    EXPECT_EQ(host->CountOf(SH_CMD_DETACHINSTRUMENT), 1);
    EXPECT_EQ(instrument->RunPhase(), kPhaseDetached);
    EXPECT_FALSE(dialog->IsEnabled());
    EXPECT_EQ(ButtonStates(), "000");
}



// Every refusal before a run leaves the document as it was on disk and the
// cycler unconnected.
TEST_F(StatusPanelTest, PrepareRunRefusalsLeaveTheDocumentUnchanged)
{
    using Arrange = std::function<void(StatusPanelTest&)>;
    // For checks that return their result through the data argument. The change is wrapped in a
    // function because the host it applies to exists only once the row has called Open.
    const auto answer = [](int32_t request, int value) {
        return Arrange([request, value](StatusPanelTest& t) { t.host->AnswerData<int>(request, value); });
    };
    // The plate check returns its code through param, while data carries an input that must be 1.
    // That is why it needs a handler of its own.
    const auto plateCode = [](int code) {
        return Arrange([code](StatusPanelTest& t) {
            t.host->On(SH_CMD_CHECKPLATESETUP, [code](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
                EXPECT_EQ(data, 1);
                *reinterpret_cast<int*>(param) = code;
                return CXErr(0);
            });
        });
    };
    struct Row {
        const char* what;
        int mode;
        Arrange arrange;
        const char* box; // null: refused without a box of the dialog
        // False unless a row says otherwise, so most rows are refusals. A null box together with
        // true means that the run may go ahead without a question. Plate codes -8 and -3 are
        // refused without a box here, while -8 from the pure dye check has a text of its own.
        bool ok = false;
    } rows[] = {
        {"no file manager", kRunKindPCR, [](StatusPanelTest& t) { t.instrument->SetFileManager(nullptr); }, nullptr},
        {"no host", kRunKindPCR, [](StatusPanelTest& t) { t.instrument->Detach(); }, nullptr},
        {"data already", kRunKindPCR, [](StatusPanelTest& t) { t.MarkData(0, 0, "DONE"); },
         "This document already contains data."},
        {"template", kRunKindPCR, answer(SH_CMD_ISTEMPLATE, 1),
         "The document is a template and cannot be run.\nPlease save as an KVR document and try again."},
        {"modified", kRunKindPCR, answer(SH_CMD_ISMODIFIED, 1),
         "The document must be saved as an KVR document before running the instrument."},
        {"no background", kRunKindPCR, answer(SH_CMD_CHECKBACKGROUNDFILE, -2), nullptr},
        {"no background, background run", kRunKindBackground, answer(SH_CMD_CHECKBACKGROUNDFILE, -2), nullptr, true},
        {"non-dye names", kRunKindPureDye, answer(SH_CMD_CHECKPUREDYEPLATE, -8),
         "Plate setup is invalid; some wells have non-dye sample name.\n\nPlease use only valid dye names in sample "
         "name field and try again\t\t\t\t"},
        {"plate -4", kRunKindPCR, plateCode(-4),
         "Plate setup is invalid, conflicting reporters in some wells.\nPlease correct plate setup and try again"},
        {"plate -5", kRunKindPCR, plateCode(-5),
         "Plate setup is invalid, No detectors were found in any of the wells.\nPlease correct plate setup and try "
         "again"},
        {"plate -6", kRunKindPlateRead, plateCode(-6),
         "Plate setup is invalid, missing required AD detectors/tasks.\nPlease correct the plate setup and try again"},
        {"plate -7", kRunKindPlateRead, plateCode(-7),
         "AD plate setup is invalid, conflicting tasks.\nPlease correct the plate setup and try again"},
        {"plate -9", kRunKindPCR, plateCode(-9),
         "Plate setup is invalid, excess dyes in some wells(s).\nPlease correct plate setup and try again"},
        {"plate -10", kRunKindPCR, plateCode(-10),
         "Plate setup is invalid, conflicting passive reference dye.\nPlease correct the plate setup and try again"},
        {"plate -8", kRunKindPCR, plateCode(-8), nullptr},
        {"plate -3", kRunKindPCR, plateCode(-3), nullptr},
        {"plate check skipped for a background run", kRunKindBackground, plateCode(-4), nullptr, true},
        {"all well", kRunKindPCR, [](StatusPanelTest&) {}, nullptr, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Open(r.mode);
        // The arrangement runs before the file is read for comparison, because the "data already"
        // row itself saves the document.
        r.arrange(*this);
        const std::string before = FileBytes();
        const size_t boxesBefore = presenter.MessageBoxes().size();
        // An answer is queued only where a box is expected, so that none is left over to answer a
        // box in a later row.
        if (r.box)
            presenter.ScriptAnswer(orvex::IDOK);
        EXPECT_EQ(dialog->PrepareRun(), r.ok);
        const auto boxes = presenter.MessageBoxes();
        // The presenter collects boxes over all rows, hence the count relative to the start of the
        // row. This must hold before back() is used below, which needs at least one box.
        ASSERT_EQ(boxes.size(), boxesBefore + (r.box ? 1 : 0));
        if (r.box) {
            EXPECT_EQ(boxes.back().text, r.box);
        }
        // Calibration, connection and the success line all hang on the same result: a refused run
        // must get as far as none of them.
        EXPECT_EQ(host->CountOf(SH_CMD_STORECALIBRATION), r.ok ? 1 : 0);
        EXPECT_EQ(instrument->IsThermalCyclerConnected(), r.ok);
        EXPECT_EQ(Field(IDC_KTC_STATUS), r.ok ? "Successful Connection..." : "");
        EXPECT_EQ(FileBytes(), before);
        // The "no host" row has already detached the instrument, so its Host() is null and Detach
        // is not called a second time.
        if (instrument->Host())
            instrument->Detach();
        panel->DestroyWindow();
        panel = nullptr;
        instrument.reset();
    }
}

// A plate read whose pre-read the user agreed to replace keeps it when the
// cycler cannot be reached; the communication failure is shown and the
// status line cleared after two seconds.
TEST_F(StatusPanelTest, AFailedConnectionKeepsThePreRead)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
    // The port is pointed at a device that does not exist in the test's own folder, so that
    // connecting is certain to fail.
    key.SetString("COM1 Device", (Base() / "no-such-tty").c_str());
    WriteRegistryDWORD(false, "Simulation Mode", 0);
    // The wrapper is built while simulation is off, the document and panel are opened with it on,
    // and it is off again for the click on Start. The cycler that Open would make by default would
    // be built with simulation on.
    auto cycler = std::make_unique<TCWrapper>(nullptr, false);
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    Open(kRunKindPlateRead, std::move(cycler));
    MarkData(1, 0, "PROG");
    WriteRegistryDWORD(false, "Simulation Mode", 0);
    const std::string before = FileBytes();
    // Answers are used in the order they are queued: Yes to replacing the pre-read, then OK to the
    // failure message.
    presenter.ScriptAnswer(orvex::IDYES);
    presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_FALSE(dialog->StartClicked());
    const auto boxes = presenter.MessageBoxes();
    // At least two, because only the first and the last box matter here; further ones may come in
    // between.
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Pre-read data exists, do you want to replace ?");
    EXPECT_EQ(boxes.back().text, GetCommunicationFailureMessage());
    // The Yes gives leave to replace the data but does not yet clear it. The connection fails
    // first, so the clear request is never sent and the file stays as it was.
    EXPECT_EQ(host->CountOf(SH_CMD_CLEARACQUISITION), 0);
    EXPECT_EQ(host->CountOf(SH_CMD_STORECALIBRATION), 0);
    EXPECT_EQ(host->CountOf(SH_CMD_RUNSTARTED), 0);
    EXPECT_EQ(FileBytes(), before);
    // The failure stays up two seconds on a timer, then the line is cleared.
    EXPECT_EQ(Field(IDC_KTC_STATUS), "Failed to connect to instrument...");
    clock.Advance(std::chrono::milliseconds(2000));
    orvex::fw::FireDueTimers();
    EXPECT_EQ(Field(IDC_KTC_STATUS), "");
    const std::string info = orvex::testing::ReadAll(fs::path(GetSystemLogsFolder()) / "infolog.txt");
    EXPECT_NE(info.find("CKTCStatusDialog::SetGeneralStatus() : Failed to connect to instrument...\r\n"),
              std::string::npos);
}

// Replacing the pre-read happens once the run can start, just before the
// calibration is stored; No keeps everything.
TEST_F(StatusPanelTest, PreReadReplacementComesAfterTheChecks)
{
    Open(kRunKindPlateRead);
    MarkData(1, 0, "PROG");
    presenter.ScriptAnswer(orvex::IDNO);
    EXPECT_FALSE(dialog->StartClicked());
    EXPECT_EQ(host->CountOf(SH_CMD_CLEARACQUISITION), 0);
    EXPECT_FALSE(instrument->IsThermalCyclerConnected());

    host->ClearCalls();
    // Called directly, PrepareRun asks no question. Its argument is the request to send once the
    // checks have passed, which is what StartClicked would pass on after a Yes.
    EXPECT_TRUE(dialog->PrepareRun(SH_CMD_CLEARACQUISITION));
    std::vector<int32_t> order;
    // Only the three requests whose order matters are kept. The clear must come after the plate
    // check, because a refusal at that point would otherwise already have cost the user the
    // pre-read.
    for (const auto& c : host->Calls())
        if (c.request == SH_CMD_CLEARACQUISITION || c.request == SH_CMD_STORECALIBRATION ||
            c.request == SH_CMD_CHECKPLATESETUP)
            order.push_back(c.request);
    EXPECT_EQ(order, (std::vector<int32_t>{SH_CMD_CHECKPLATESETUP, SH_CMD_CLEARACQUISITION, SH_CMD_STORECALIBRATION}));
}
// Post-Read: inconsistent use flags refuse it; existing post-read data are
// replaced only after a Yes.
TEST_F(StatusPanelTest, PostReadChecksAndAsksFirst)
{
    Open(kRunKindPlateRead);
    MarkData(1, 1, "DONE");
    // 0 means that the use flags of the two plates do not match, and 1, further down, that they
    // do. The check comes before the question about replacing, so the first round shows only the
    // one box.
    host->AnswerData<int>(SH_CMD_CHECKPREREADWELLS, 0);
    const std::string before = FileBytes();
    presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_FALSE(panel->PostRead());
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].text,
              "Plate setup is invalid: pre-read data exists\nand the post-read plate has inconsistent collection "
              "parameters.\n\nPlease make sure the plate setup has\nequivalent pre-read and post-read 'use' flags.");
    EXPECT_TRUE(mainWindow.OmitWellGreyed());

    host->AnswerData<int>(SH_CMD_CHECKPREREADWELLS, 1);
    presenter.ScriptAnswer(orvex::IDNO);
    EXPECT_FALSE(panel->PostRead());
    ASSERT_EQ(presenter.MessageBoxes().size(), 2u);
    EXPECT_EQ(presenter.MessageBoxes()[1].text, "Post-read data exists, do you want to replace ?");
    // After No nothing has been started, stored or connected, and the file is still the one
    // written by MarkData.
    EXPECT_EQ(host->CountOf(SH_CMD_STARTACQUISITION), 0);
    EXPECT_EQ(host->CountOf(SH_CMD_STORECALIBRATION), 0);
    EXPECT_FALSE(instrument->IsThermalCyclerConnected());
    EXPECT_EQ(FileBytes(), before);
}

// The whole run from a click on Start: the checks, the start request, the
// status display while it runs, the end, the saved document read back.
TEST_F(StatusPanelTest, StartClickRunsToTheEndAndSavesTheDocument)
{
    Open(kRunKindPCR);
    panel->ShowWindow(SW_SHOW);
    ASSERT_EQ(ButtonStates(), "101");
    auto* start = qobject_cast<QAbstractButton*>(dialog->GetDlgItem(IDC_KTC_START)->GetWidget());
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    ASSERT_EQ(instrument->RunPhase(), kPhaseRunning);
    EXPECT_EQ(host->CountOf(SH_CMD_STORECALIBRATION), 1);
    EXPECT_EQ(host->CountOf(SH_CMD_RUNSTARTED), 1);
    EXPECT_EQ(ButtonStates(), "010");
    EXPECT_FALSE(panel->Editor()->IsWindowEnabled());
    EXPECT_TRUE(mainWindow.OmitWellGreyed());

    // Mid-run: two frames stored, then the panel as drawn.
    int frames = 0;
    // Waits for two stored frames and for a filled stage field, because the fields can be blank
    // between valid readings. The last argument is the limit after which DriveRun gives up and the
    // assertion fails.
    ASSERT_TRUE(DriveRun(clock, *instrument, [&] {
        frames = host->CountOf(SH_CMD_SETDATAFLAG2);
        return frames >= 2 && !Field(IDC_KTC_STAGE).empty();
    }, 2000));
    for (int id : {IDC_KTC_STATUS, IDC_KTC_REMAINING, IDC_KTC_SAMPLE, IDC_KTC_HEATSINK, IDC_KTC_COVER, IDC_KTC_BLOCK,
                   IDC_KTC_STAGE, IDC_KTC_REP, IDC_KTC_STEP, IDC_KTC_TIME, IDC_KTC_STATE})
        EXPECT_FALSE(Field(id).empty()) << id;
    const QImage shot = panel->GetWidget()->grab().toImage();
    // Kept in the test output folder so that the panel can also be looked at by eye. The checks
    // below use the image in memory.
    ASSERT_TRUE(shot.save(MARTEN2_TEST_OUT "/panel-mid-run.png"));
    CRect editor, status;
    panel->Editor()->GetWindowRect(&editor);
    dialog->GetWindowRect(&status);
    EXPECT_LE(editor.right, status.left);
    // The picture must reach at least to the dialog's right and bottom edges, or the pixel reads
    // below would fall outside it.
    EXPECT_GE(shot.width(), status.right);
    EXPECT_GE(shot.height(), status.bottom);
    // Every field has ink inside its own box of the picture.
    const QRgb background = shot.pixel(status.left + 2, status.bottom - 2);
    // The background colour is taken two pixels in from the dialog's lower left corner. Each pixel
    // of another colour counts as ink, and more than five of them show that the text is really
    // drawn and not just stored in the field.
    for (int id : {IDC_KTC_STATUS, IDC_KTC_REMAINING, IDC_KTC_SAMPLE, IDC_KTC_HEATSINK, IDC_KTC_COVER, IDC_KTC_BLOCK,
                   IDC_KTC_STAGE, IDC_KTC_REP, IDC_KTC_STEP, IDC_KTC_TIME, IDC_KTC_STATE}) {
        CRect r;
        dialog->GetDlgItem(id)->GetWindowRect(&r);
        // The field's rectangle is relative to the dialog, while the picture covers the whole
        // panel. The dialog's own position is added to get from one to the other.
        r.OffsetRect(status.left, status.top);
        int ink = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                ink += shot.pixel(x, y) != background;
        EXPECT_GT(ink, 5) << id;
    }

    // To the end: the worker's stop, the end message, the automatic save.
    ASSERT_TRUE(DriveRun(clock, *instrument, [&] { return host->CountOf(SH_CMD_SAVEDOCUMENT) > 0; }, 4000));
    // The worker may still be finishing when the save is seen. The phase is read only after it is
    // done.
    WaitForWorker(*instrument);
    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
    EXPECT_EQ(host->CountOf(SH_CMD_RUNFINISHED), 1);
    EXPECT_EQ(host->CountOf(SH_CMD_SETSTATUSCONNECTED), 1);
    ASSERT_EQ(host->CountOf(SH_CMD_SETRUNSTATUS), 1);
    EXPECT_EQ(host->CallsOf(SH_CMD_SETRUNSTATUS)[0].data, 1);
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    // The document has data now: no second run, the editor stays locked.
    EXPECT_EQ(ButtonStates(), "001");
    EXPECT_FALSE(panel->Editor()->IsWindowEnabled());
    EXPECT_FALSE(mainWindow.OmitWellGreyed());

    // A second file manager reads the document from disk, so these checks cover what was saved and
    // not what the host still has in memory.
    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(host->Path().c_str(), false), 0);
    EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
    // One frame for each of the profile's five repetitions.
    EXPECT_EQ(back.GetDataFrameCount(kRawDataType), 5);
    // A separate script goes through the file as well, so that the format is not judged only by
    // the code that wrote it. Its output becomes the failure message.
    const auto walk = orvex::testing::RunCommand("/usr/bin/python3 '" KVR_WALKER "' '" + host->Path() + "'");
    EXPECT_EQ(walk.status, 0) << walk.output;

    // Printed: one portrait page listing the profile, whatever the printer
    // was set to.
    const std::string pdf = (Base() / "panel.pdf").string();
    ASSERT_TRUE(orvex::fw::PrintToPdf(
        pdf, [&](CDC& dc, CPrintInfo& info) { panel->OnPrint(&dc, &info); }, QPageSize::A4, 600,
        [&](CDC& dc, CPrintInfo& info) {
            // Landscape is set before OnPreparePrinting, as a printer's own settings would be, so
            // the panel has to change it back to portrait itself.
            info.m_DevMode.dmOrientation = DMORIENT_LANDSCAPE;
            panel->OnPreparePrinting(&info);
            panel->OnBeginPrinting(&dc, &info);
            EXPECT_EQ(info.GetMaxPage(), 1u);
        }));
    const auto pdfInfo = orvex::testing::RunCommand("pdfinfo '" + pdf + "'");
    EXPECT_TRUE(std::regex_search(pdfInfo.output, std::regex("Pages:\\s+1\n"))) << pdfInfo.output;
    // 595 by 842 points is A4 upright; a page left in landscape would have the two numbers the
    // other way round.
    EXPECT_TRUE(std::regex_search(pdfInfo.output, std::regex("Page size:\\s+595 x 842 pts"))) << pdfInfo.output;
    const auto boxes = orvex::testing::RunCommand("pdftotext -bbox '" + pdf + "' -");
    ASSERT_EQ(boxes.status, 0);
    size_t at = 0;
    // Each search starts where the last word was found, so the words must appear in this order.
    // Matching up to the closing tag takes whole words only: "5" does not match inside "95.0".
    // After a failed search the loop stops, since there is no position left to search from.
    for (const char* word : {"Stage", "1,", "Reps", "5", "95.0", "00:03", "60.0", "00:05"}) {
        at = boxes.output.find(std::string(">") + word + "</word>", at);
        EXPECT_NE(at, std::string::npos) << word;
        if (at == std::string::npos)
            break;
    }
}

// The status dialog's boxes carry the plug-in's caption, whatever the
// program's title.
TEST_F(StatusPanelTest, TheDialogsBoxesCarryThePlugInsCaption)
{
    // The application's name differs from the expected caption on purpose, so a box that took its
    // caption from the program would fail the last check. It has to exist before the panel is
    // opened.
    CWinApp app("Orvex K4Q");
    Open(kRunKindPCR);
    dialog->SetRunningButtons();
    presenter.ScriptAnswer(orvex::IDNO);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(dialog->GetDlgItem(IDC_KTC_STOP)->GetWidget()), Qt::LeftButton);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Stop the run? Data collection may be incomplete.");
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");
}

} // namespace panel_test
