/*
 * Drives the cycler's diagnostics from two timers. One second after opening, a one-shot timer
 * connects and initializes the cycler, then takes the first status reading. From then on each
 * reading decides whether another follows half a second later. A reading also moves a test along:
 * state 2 counts as the end of the current method, and m_currentTest then selects the cycle
 * summary or the next hold temperature. m_setPoint remembers how far the hold test has come, and
 * m_timer tells whether a poll is pending. Closing by either button goes through EndTests first.
 */
#include "TCZ500ServiceDLG.h"

#include "InstrumentKTC.h"
#include "Presenter.h"
#include "ServiceDialogs.h"
#include "TCSettings.h"
#include "TCWrapper.h"

#include <QListWidget>

#include <cmath>

using orvex::tc::Format;

namespace marten2 {

namespace {

// Some of these ids are used as ranges, so their values matter. OnInitDialog clears 2047 to 2051
// and 2055 to 2067 in loops, and the six parameter texts (2056 to 2061) must end just before
// IDC_RESULT1 (2062).
enum : int {
    IDC_RATE_TEST = 2019,
    IDC_CYCLE_TEST = 2020,
    IDC_HOLD_TEST = 2021,
    IDC_VERIFY_TEST = 2023,
    IDC_FW_UPGRADE = 2024,
    IDC_LIST = 2042,
    IDC_PROGRESS = 2043,
    IDC_STATE = 2045,
    IDC_STATUS = 2046,
    IDC_REP = 2047,
    IDC_HOLD_TIME = 2048,
    IDC_STAGE = 2049,
    IDC_STEP = 2050,
    IDC_VERSION = 2051,
    IDC_STOP = 2001,
    IDC_TEST_COMBO = 2053,
    IDC_RUN = 2054,
    IDC_CURRENT_TEST = 2055,
    IDC_PARAM1 = 2056,
    IDC_RESULT1 = 2062,
};

// The position in this list is the combo box selection that RunDiagnostic switches on, so a
// reordering here must be repeated there.
constexpr const char* kTests[] = {"Rate Test", "Cycle Test", "Hold Temperature Stability",
                                  "Temperature Verification Test"};
// Tenths of a degree: 940 is 94.0. The order must match the sequence in NextHoldSetPoint and the
// result slots filled by ShowStatus, because HoldReport pairs them by index.
constexpr int kSetPoints[] = {940, 370, 100};

// Reads up to index 6, so the record needs at least seven bytes; byte 3 is passed over. Numbers
// are not padded: 24, 5, 6, x, 9, 7, 3 gives "24:5:6:9:7:3".
std::string Stamp(const uint8_t* s)
{
    return Format("%d:%d:%d:%d:%d:%d", s[0], s[1], s[2], s[4], s[5], s[6]);
}

} // namespace

DialogTemplate TCZ500ServiceTemplate()
{
    DialogTemplate t;
    t.id = IDD_TCZ500_SERVICE;
    t.caption = "Z500 Diagnostics";
    t.size = CSize(330, 292);
    using K = ControlKind;
    t.controls = {
        {K::ListBox, IDC_LIST, "", CRect(7, 7, 170, 150), 0},
        {K::Static, IDC_PROGRESS, "", CRect(7, 154, 170, 164), 0},
        {K::GroupBox, -1, "Z500 Diagnostic Tests", CRect(178, 4, 323, 94), 0},
        {K::Button, IDC_RATE_TEST, "Rate Test", CRect(185, 16, 250, 30), 0},
        {K::Button, IDC_CYCLE_TEST, "Cycle Test", CRect(255, 16, 318, 30), 0},
        {K::Button, IDC_HOLD_TEST, "Hold Temperature Stability", CRect(185, 34, 318, 48), 0},
        {K::Button, IDC_VERIFY_TEST, "Temperature Verification Test", CRect(185, 52, 318, 66), 0},
        {K::Button, IDC_FW_UPGRADE, "F/W Upgrade", CRect(185, 72, 250, 86), 0},
        {K::Static, -1, "Running Method Status and Statistics", CRect(178, 100, 323, 108), 0},
        {K::Static, -1, "State", CRect(178, 112, 212, 120), 0},
        {K::Static, IDC_STATE, "state ...", CRect(214, 112, 323, 120), 0},
        {K::Static, -1, "Status", CRect(178, 122, 212, 130), 0},
        {K::Static, IDC_STATUS, "status ...", CRect(214, 122, 323, 130), 0},
        {K::Static, -1, "Rep", CRect(178, 132, 212, 140), 0},
        {K::Static, IDC_REP, "rep", CRect(214, 132, 323, 140), 0},
        {K::Static, -1, "Hold Time", CRect(178, 142, 212, 150), 0},
        {K::Static, IDC_HOLD_TIME, "time", CRect(214, 142, 323, 150), 0},
        {K::Static, -1, "Stage", CRect(178, 152, 212, 160), 0},
        {K::Static, IDC_STAGE, "stage", CRect(214, 152, 323, 160), 0},
        {K::Static, -1, "Step", CRect(178, 162, 212, 170), 0},
        {K::Static, IDC_STEP, "step", CRect(214, 162, 323, 170), 0},
        {K::Static, -1, "Version", CRect(178, 172, 212, 180), 0},
        {K::Static, IDC_VERSION, "version info", CRect(214, 172, 323, 180), 0},
        {K::Button, IDC_STOP, "Stop", CRect(178, 184, 230, 198), 0},
        {K::Static, -1, "Current Test =", CRect(7, 170, 60, 178), 0},
        {K::Static, IDC_CURRENT_TEST, "current test", CRect(62, 170, 170, 178), 0},
        {K::ComboBox, IDC_TEST_COMBO, "", CRect(7, 184, 110, 196), 0},
        {K::Button, IDC_RUN, "Run Diagnsotic", CRect(115, 183, 170, 197), 0},
        {K::Static, -1, "Test Parameter:", CRect(7, 204, 110, 212), 0},
        {K::Static, -1, "Pass/Fail Result: ", CRect(115, 204, 200, 212), 0},
    };
    // Six rows, ten units apart and eight high. The last runs from 264 to 272, exactly where the
    // OK and Cancel buttons begin, so a seventh row would overlap them.
    for (int i = 0; i < 6; ++i) {
        const int top = 214 + 10 * i;
        t.controls.push_back({K::Static, IDC_PARAM1 + i, Format("param%d", i + 1), CRect(7, top, 110, top + 8), 0});
        t.controls.push_back(
            {K::Static, IDC_RESULT1 + i, Format("p/f param%d", i + 1), CRect(115, top, 200, top + 8), 0});
    }
    t.controls.push_back({K::Button, IDOK, "OK", CRect(270, 272, 323, 286), ctl::DEFAULT});
    t.controls.push_back({K::Button, IDCANCEL, "Cancel", CRect(212, 272, 265, 286), 0});
    return t;
}

// The cycler may be null: the dialog still opens, and the handlers check the pointer before they
// use it.
TCZ500ServiceDLG::TCZ500ServiceDLG(TCWrapper* cycler, CWnd* parent)
    : CDialog(IDD_TCZ500_SERVICE, parent), m_tc(cycler)
{
    MapMessage(WM_CONNECT_Z500, [this](WPARAM, LPARAM) {
        Connect();
        return LRESULT(0);
    });
    MapNotify(BN_CLICKED, IDC_RUN, [this] { RunDiagnostic(); });
    MapNotify(BN_CLICKED, IDC_STOP, [this] { StopTest(); });
}

BOOL TCZ500ServiceDLG::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The static control of the template only marks the place; the progress bar is created over
    // its position once the base class has built the controls.
    m_progress.CreateInPlaceOf(0, this, IDC_PROGRESS);
    m_progress.SetRange32(0, 40);
    m_progress.SetStep(1);
    m_progress.SetPos(0);
    if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(IDC_TEST_COMBO)))
        for (const char* name : kTests)
            combo->AddString(name);
    // Clears the current test name, the six parameter texts and the six results in one sweep,
    // relying on their consecutive ids.
    for (int id = IDC_CURRENT_TEST; id <= IDC_RESULT1 + 5; ++id)
        SetDlgItemText(id, "");
    SetDlgItemText(IDC_STATE, "Connecting to Z500, please wait ...");
    SetDlgItemText(IDC_STATUS, "Initializing");
    for (int id = IDC_REP; id <= IDC_VERSION; ++id)
        SetDlgItemText(id, "");
    // Connecting may block, so it waits for a timer message: OnInitDialog can return first and the
    // "please wait" text gets its chance to appear.
    SetTimer(kConnectTimer, 1000);
    return TRUE;
}

void TCZ500ServiceDLG::OnTimer(uintptr_t id)
{
    if (id == kConnectTimer)
        Connect();
    else if (id == kStatusTimer)
        ShowStatus();
}

std::vector<std::string> TCZ500ServiceDLG::ListLines() const
{
    std::vector<std::string> lines;
    if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(IDC_LIST)))
        for (int i = 0; i < list->GetCount(); ++i)
            lines.push_back(list->GetText(i));
    return lines;
}

void TCZ500ServiceDLG::AddLine(const std::string& text)
{
    if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(IDC_LIST)))
        list->AddString(text);
}

void TCZ500ServiceDLG::StartStatusTimer()
{
    m_timer = SetTimer(kStatusTimer, 500);
}

void TCZ500ServiceDLG::KillStatusTimer()
{
    KillTimer(kStatusTimer);
    m_timer = 0;
}

// Reached from the connect timer or from WM_CONNECT_Z500. Killing the timer first makes the
// attempt a single one; otherwise it would repeat every second, even behind the retry box.
void TCZ500ServiceDLG::Connect()
{
    KillTimer(kConnectTimer);
    // With a step of 5, the path through a fresh connection makes eight steps, one of them inside
    // ShowStatus, which is the whole range of 40. The step goes back to 1 afterwards for the
    // polls.
    m_progress.SetStep(5);
    m_progress.StepIt();
    if (!m_tc)
        return;
    if (!m_tc->IsConnected()) {
        m_progress.StepIt();
        m_tc->Connect(true);
        m_progress.StepIt();
        // Success is judged by asking again for the connection state, not by what Connect returns.
        // A failure here ends the attempt without a message box.
        if (!m_tc->IsConnected()) {
            m_progress.SetPos(0);
            m_progress.SetStep(1);
            return;
        }
    }
    // Repeats until Initialize answers 0 or the user declines to retry. Only the initialization is
    // repeated, not the connection, and the bar restarts from 0 on each retry.
    for (;;) {
        m_progress.StepIt();
        const int result = m_tc->Initialize(false);
        m_progress.StepIt();
        if (result == 0) {
            const std::string version = m_tc->GetVersionText();
            if (!version.empty())
                SetDlgItemText(IDC_VERSION, version);
            break;
        }
        const int answer =
            MessageBox("Cannot Initialize Z500 Thermocycler.\n(1) Make sure cable(s) are connected.\n(2) Turn power "
                       "on.\n\nIntialize the Z500 (retry/cancel)",
                       CInstrumentKTC::kCaption, orvex::mb::RETRYCANCEL | orvex::mb::ICONEXCLAMATION);
        m_progress.SetPos(0);
        if (answer != orvex::IDRETRY) {
            m_progress.SetStep(1);
            return;
        }
    }
    m_progress.StepIt();
    // This first reading also starts the polling, unless the cycler reports state 1 or 2.
    ShowStatus();
    m_progress.StepIt();
    m_progress.SetPos(0);
    m_progress.SetStep(1);
}

// Polling is a chain of single shots: the timer is killed on entry and armed again only on the
// paths that want another reading. A slow exchange therefore cannot pile up polls, and a path that
// arms nothing ends the polling.
void TCZ500ServiceDLG::ShowStatus()
{
    KillStatusTimer();
    m_progress.StepIt();
    if (!m_tc)
        return;
    TCZ500Status s;
    if (const int result = m_tc->ReadStatus(s)) {
        // Nothing is known of the cycler's state: a running test keeps
        // asking, the fields say why they stand still.
        SetDlgItemText(IDC_STATE, "");
        SetDlgItemText(IDC_STATUS, Format("Z500 status not available (error %d)", result));
        if (m_currentTest == 1 || m_currentTest == 2)
            StartStatusTimer();
        return;
    }
    std::string state;
    switch (s.sequencer) {
    case 0:
        state = "No method running";
        // The status is read again after the abort so that the state tested below, and the figures
        // shown, are those that follow it. The text chosen above stays.
        m_tc->AbortIfRunning();
        m_tc->ReadStatus(s);
        break;
    case 1:
        state = "Ramping to setpoint ...";
        break;
    case 2:
        state = "Holding at setpoint ...";
        break;
    case 4:
        state = "Paused";
        break;
    case 8:
        state = "Modified method";
        break;
    default:
        break;
    }
    SetDlgItemText(IDC_STATE, state);

    bool finished = false;
    static const char* const kStates[] = {nullptr,
                                          "Idle, ready to receive method",
                                          "Ready to run method",
                                          "Waiting for heated cover ...",
                                          "Running ...",
                                          "Forever hold",
                                          "End of run or infinite hold",
                                          "Running diagnostics",
                                          "Under local control"};
    // State 2 is taken as the end of a test's method. Without a test running it merely stops the
    // polling.
    if (s.state == 2) {
        m_progress.SetPos(0);
        finished = true;
    }
    // Index 0 holds a null pointer and the table ends at 8, so other values fall back on the
    // sequencer's text, which may be empty.
    SetDlgItemText(IDC_STATUS, s.state >= 1 && s.state <= 8 ? kStates[s.state] : state);

    if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(IDC_LIST)))
        list->ResetContent();
    AddLine("Temperatures :");
    AddLine(Format("  Block = %.1f ", s.blockTemp * 0.1));
    AddLine(Format("  Cover = %.1f ", s.coverTemp * 0.1));
    AddLine(Format("  Heat Sink = %.1f", s.sinkTemp * 0.1));
    AddLine(Format("  Sample = %.1f", s.sampleTemp * 0.1));
    AddLine(Format("Method Time (seconds) = %d", static_cast<int>(s.methodSeconds)));
    // A negative remaining time is shown as an empty field.
    SetDlgItemText(IDC_HOLD_TIME, s.holdLeft >= 0 ? Format("%d", s.holdLeft) : std::string());
    SetDlgItemText(IDC_STEP, Format("%d", s.stage));
    SetDlgItemText(IDC_STAGE, Format("%d", s.step));
    SetDlgItemText(IDC_REP, Format("%d", s.cycle));
    AddLine("Start Time [Y:M:D:H:M:S] = " + Stamp(s.startStamp));
    AddLine("Finish Time [Y:M:D:H:M:S] = " + Stamp(s.finishStamp));

    if (finished) {
        if (m_currentTest == 1) {
            CycleSummary();
        } else if (m_currentTest == 2) {
            // Each set point owns two neighbouring slots, one per time window: 940 has 0 and 1,
            // 370 has 2 and 3, 100 has 4 and 5. The statistics must be fetched before
            // NextHoldSetPoint changes m_setPoint and starts the next hold.
            const int first = m_setPoint == 940 ? 0 : m_setPoint == 370 ? 2 : m_setPoint == 100 ? 4 : -1;
            if (first >= 0)
                for (int group = 0; group < 2; ++group) {
                    HoldResult& r = m_results[first + group];
                    m_tc->GetHoldStatistics(group, r.mean, r.stdDev, r.count, r.maximum, r.minimum);
                }
            NextHoldSetPoint();
        }
    } else if (s.state != 1 && s.state != 2) {
        StartStatusTimer();
    }
}

// Replaces the status lines just written with the mean and sample standard deviation of six
// cycles. The times are in milliseconds. Three cycles of 60000 and three of 62000 give a mean of
// 61.0 s; the spread is 6000000, times 0.2 (one over n - 1) is 1200000, and its root is shown as
// 1.095.
void TCZ500ServiceDLG::CycleSummary()
{
    unsigned long times[7] = {};
    m_tc->GetCycleTimes(times, 7);
    // The first cycle starts from the block's own temperature: left out.
    double sum = 0, squares = 0;
    for (int i = 1; i < 7; ++i) {
        sum += static_cast<double>(times[i]);
        squares += static_cast<double>(times[i]) * static_cast<double>(times[i]);
    }
    const double mean = sum / 6;
    const double spread = squares - sum * sum / 6;
    // Rounding can push the spread of nearly equal times slightly below zero, and the root would
    // then be NaN.
    const double stdDev = spread > 0 ? std::sqrt(spread * 0.2) : 0;
    if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(IDC_LIST)))
        list->ResetContent();
    AddLine("Cycle Test Summary");
    AddLine(Format("Average Cycle Time (sec) = %.1f", mean * 0.001));
    AddLine(Format("Cycle-to-cycle variation = %.3f", stdDev * 0.001));
}

// Steps through 0, 940, 370, 100 and back to 0. RunDiagnostic makes the first step and ShowStatus
// the later ones, each after a hold has finished. The return to 0 prints the report and leaves the
// test ready to begin anew. The cycler must not be null here; both callers have checked it.
void TCZ500ServiceDLG::NextHoldSetPoint()
{
    TCZ500Status s;
    m_tc->ReadStatus(s);
    m_tc->AbortIfRunning();
    m_setPoint = m_setPoint == 0 ? 940 : m_setPoint == 940 ? 370 : m_setPoint == 370 ? 100 : 0;
    if (m_setPoint > 0) {
        m_tc->StartHoldTest(m_setPoint);
        // Coming from ShowStatus the timer has been killed, so it is armed here; without this the
        // next hold would never be seen to finish. Coming from the Run button, a poll already
        // pending is kept.
        if (!m_timer)
            StartStatusTimer();
        return;
    }
    HoldReport();
}

void TCZ500ServiceDLG::HoldReport()
{
    if (m_currentTest != 2)
        return;
    if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(IDC_LIST)))
        list->ResetContent();
    for (int t = 0; t < 3; ++t) {
        AddLine(Format("Stats for %.1f degree :", kSetPoints[t] * 0.1));
        for (int group = 0; group < 2; ++group) {
            // The same slot layout as in ShowStatus: the second window of 37.0 degrees is 2 * 1 +
            // 1 = 3.
            const HoldResult& r = m_results[2 * t + group];
            AddLine(group == 0 ? "30-120 hold" : "120-180 hold");
            AddLine(Format("Mean Temp = %.3f +/- %.3f (1 std. dev.)", r.mean, r.stdDev));
            AddLine(Format("Number of readings = %d", r.count));
            AddLine(Format("Range [ %.1f, %.1f ]", r.maximum, r.minimum));
        }
    }
}

// Without a selection nothing changes. Otherwise Run and the combo box are disabled, and they stay
// so after the test has finished, until StopTest enables them.
void TCZ500ServiceDLG::RunDiagnostic()
{
    auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(IDC_TEST_COMBO));
    const int selection = combo ? combo->GetCurSel() : -1;
    if (selection < 0 || selection > 3)
        return;
    SetDlgItemText(IDC_CURRENT_TEST, kTests[selection]);
    GetDlgItem(IDC_RUN)->EnableWindow(FALSE);
    combo->EnableWindow(FALSE);
    // Fills up to six texts with empty ones, so that captions of a previous, longer test do not
    // remain.
    auto captions = [this](std::vector<const char*> texts) {
        texts.resize(6, "");
        for (int i = 0; i < 6; ++i)
            SetDlgItemText(IDC_PARAM1 + i, texts[static_cast<size_t>(i)]);
    };
    switch (selection) {
    case 0:
        m_currentTest = 0;
        captions({"Time to go from 4C to 95C", "The Heating Rate", "The Cooling Rate",
                  "Holding Current (amps) for 95C", "Holding Current (amps) for 4C"});
        break;
    case 1: {
        m_currentTest = 1;
        captions({"Average Cycle Time (sec)", "Cycle Time STD (sec)"});
        if (!m_tc)
            break;
        TCZ500Status s;
        m_tc->ReadStatus(s);
        m_tc->AbortIfRunning();
        m_tc->StartCycleTest();
        if (!m_timer)
            StartStatusTimer();
        break;
    }
    case 2:
        m_currentTest = 2;
        captions({"95C @ 30-120 sec", "95C @ 120-180 sec", "37C @ 30-120 sec", "37C @ 120-180 sec"});
        if (m_tc)
            NextHoldSetPoint();
        break;
    default:
        captions({});
        m_currentTest = 4;
        break;
    }
}

// Polling ends before the method is stopped, so the stop is not followed by a reading that takes
// it for a finished test and starts the next hold.
void TCZ500ServiceDLG::StopTest()
{
    orvex::BusyScope busy;
    m_progress.SetPos(0);
    KillStatusTimer();
    if (m_tc)
        m_tc->StopMethod();
    // A hold test started again begins at 94.0 degC.
    m_setPoint = 0;
    GetDlgItem(IDC_RUN)->EnableWindow(TRUE);
    GetDlgItem(IDC_TEST_COMBO)->EnableWindow(TRUE);
}

// Both timers must go before the dialog closes; the connect timer may still be pending if it is
// closed within the first second. The cycler's method is stopped whether or not a test was started
// here.
void TCZ500ServiceDLG::EndTests()
{
    orvex::BusyScope busy;
    m_currentTest = -1;
    KillStatusTimer();
    KillTimer(kConnectTimer);
    if (m_tc)
        m_tc->StopMethod();
}

void TCZ500ServiceDLG::OnOK()
{
    EndTests();
    CDialog::OnOK();
}

void TCZ500ServiceDLG::OnCancel()
{
    EndTests();
    CDialog::OnCancel();
}

} // namespace marten2
