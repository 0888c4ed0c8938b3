/*
 * Builds the run status window from a dialog template and keeps its fields, buttons and menu item
 * in step with the run. Posted messages reach the handlers set up in MapMessages, which update the
 * display or pass requests on to the host through DoCommand. Polls come in through ProcessStatus
 * instead, which picks the status line, fills the fields through ShowStatus and may arm the timer
 * that leads to StopRun. The run mode decides what the two main buttons mean, and m_nEnabled
 * whether polls are shown. OnInitDialog applies the stored readiness, so polls are ignored until
 * SetReady(true) has been called.
 */
#include "KTCStatusDialog.h"

#include "Clock.h"
#include "Framework.h"
#include "KVR2FileManager.h"
#include "MartenMessages.h"
#include "MartenUtility.h"
#include "ModuleScope.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "TCSettings.h"
#include "Util.h"

#include <QLabel>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

// Lays out the dialog in template units. Captions carry the id -1 because nothing looks them up,
// while fields that change have an id for SetField. The buttons start disabled, and SetReady or
// the other button methods open them.
DialogTemplate StatusTemplate()
{
    DialogTemplate t;
    t.id = IDD_KTC_STATUS;
    t.size = CSize(179, 230);
    t.child = true;
    using K = ControlKind;
    t.controls = {
        {K::Button, IDC_KTC_START, "Start", CRect(7, 7, 57, 21), ctl::DISABLED},
        {K::Button, IDC_KTC_STOP, "Stop", CRect(64, 7, 114, 21), ctl::DISABLED},
        {K::Button, IDC_KTC_DISCONNECT, "Disconnect", CRect(121, 7, 172, 21), ctl::DISABLED},
        {K::Button, IDC_KTC_AUTOSAVE, "AutoSave", CRect(121, 212, 172, 226), ctl::HIDDEN | ctl::DISABLED},
        {K::Static, -1, "Status:", CRect(7, 27, 60, 35), 0},
        {K::Static, IDC_KTC_STATUS, "", CRect(7, 36, 172, 56), 0},
        {K::Static, -1, "Est. Time Remaining (hh:mm):", CRect(7, 59, 172, 67), 0},
        {K::Static, IDC_KTC_REMAINING, "", CRect(7, 68, 172, 84), 0},
        {K::GroupBox, -1, "Temperature", CRect(7, 87, 172, 129), 0},
        {K::Static, -1, "Sample:", CRect(13, 98, 50, 106), 0},
        {K::Static, IDC_KTC_SAMPLE, "", CRect(50, 98, 84, 106), 0},
        {K::Static, -1, "Block:", CRect(92, 98, 130, 106), 0},
        {K::Static, IDC_KTC_BLOCK, "", CRect(130, 98, 166, 106), 0},
        {K::Static, -1, "Heat Sink:", CRect(13, 112, 50, 120), 0},
        {K::Static, IDC_KTC_HEATSINK, "", CRect(50, 112, 84, 120), 0},
        {K::Static, -1, "Cover:", CRect(92, 112, 130, 120), 0},
        {K::Static, IDC_KTC_COVER, "", CRect(130, 112, 166, 120), 0},
        {K::GroupBox, -1, "Cycle", CRect(7, 132, 172, 174), 0},
        {K::Static, -1, "Stage:", CRect(13, 143, 50, 151), 0},
        {K::Static, IDC_KTC_STAGE, "", CRect(50, 143, 84, 151), 0},
        {K::Static, -1, "Rep:", CRect(92, 143, 130, 151), 0},
        {K::Static, IDC_KTC_REP, "", CRect(130, 143, 166, 151), 0},
        {K::Static, -1, "Step:", CRect(13, 157, 50, 165), 0},
        {K::Static, IDC_KTC_STEP, "", CRect(50, 157, 84, 165), 0},
        {K::Static, -1, "Time (mm:ss):", CRect(92, 157, 140, 165), 0},
        {K::Static, IDC_KTC_TIME, "", CRect(140, 157, 170, 165), 0},
        {K::Static, -1, "State:", CRect(7, 180, 35, 188), 0},
        {K::Static, IDC_KTC_STATE, "", CRect(35, 180, 172, 208), 0},
    };
    return t;
}

// The value fields: blanked together, centred but for the status line and
// the state.
const int kValueFields[] = {IDC_KTC_REMAINING, IDC_KTC_SAMPLE, IDC_KTC_HEATSINK, IDC_KTC_COVER, IDC_KTC_BLOCK,
                            IDC_KTC_STAGE,     IDC_KTC_REP,    IDC_KTC_STEP,     IDC_KTC_TIME,  IDC_KTC_STATE};
const int kCentredFields[] = {IDC_KTC_REMAINING, IDC_KTC_SAMPLE, IDC_KTC_HEATSINK, IDC_KTC_COVER,
                              IDC_KTC_BLOCK,     IDC_KTC_STAGE,  IDC_KTC_REP,      IDC_KTC_STEP, IDC_KTC_TIME};

// The format must consume exactly one int. Text longer than 31 characters would be cut off, not
// written past the buffer.
std::string Format(const char* format, int a)
{
    char text[32];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// Pads both numbers to two digits, so 5 and 7 give "05:07". A number above 99 keeps all its
// digits.
std::string Format2(int a, int b)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", a, b);
    return text;
}

// The menu a window choice means: 0 the main window's, any other the
// top-level frame above the window (the main window when there is none).
HMENU MenuOf(int window, const CWnd* from)
{
    CWnd* target = AfxGetMainWnd();
    if (window != 0 && from) {
        CWnd* top = const_cast<CWnd*>(from);
        while (CWnd* parent = top->GetParent())
            top = parent;
        // A topmost window that is not a frame has no menu to offer here, so the main window stays
        // the target.
        if (dynamic_cast<CFrameWnd*>(top))
            target = top;
    }
    auto* frame = dynamic_cast<CFrameWnd*>(target);
    return frame ? frame->GetMenu() : nullptr;
}

// The position of an item with this exact caption, from position 1 on; -1
// when there is none.
int FindItem(CMenu& menu, const std::string& caption)
{
    const int count = menu.GetMenuItemCount();
    for (int i = 1; i < count; ++i)
        if (menu.GetMenuString(static_cast<UINT>(i), MF_BYPOSITION) == caption)
            return i;
    return -1;
}

} // namespace

void RegisterMarten2Templates()
{
    // Registration is asked for at load time and again by every dialog constructed; the flag lets
    // only the first call through.
    static std::once_flag once;
    std::call_once(once, [] { orvex::fw::RegisterDialogTemplate(kMarten2Module, StatusTemplate()); });
}

// Registered when the module loads, like every resource of it.
[[maybe_unused]] static const bool g_templates = [] {
    RegisterMarten2Templates();
    return true;
}();

// Shows minutes and seconds only, with whole hours dropped: 3725 loses 3600 and leaves 125, shown
// as "02:05". The comparisons are strict, so 60 shows as "00:60" and 3600 as "60:00".
std::string FormatHoldTime(int t)
{
    // A negative hold (a garbled record) shows as nothing left.
    if (t < 0)
        t = 0;
    if (t > 60) {
        while (t > 3600)
            t -= 3600;
        // Tested again because taking off the hours can leave a minute or less: 3630 becomes 30
        // and falls through to "00:30".
        if (t > 60)
            return Format2(t / 60, t % 60);
    }
    return Format2(0, t);
}

// A code without a text, -8 among them, returns before the message box, so a caller may pass any
// result of the check.
void ShowPlateSetupError(int code)
{
    const char* text = nullptr;
    switch (code) {
    case -10: text = "Plate setup is invalid, conflicting passive reference dye.\nPlease correct the plate setup and try again"; break;
    case -9: text = "Plate setup is invalid, excess dyes in some wells(s).\nPlease correct plate setup and try again"; break;
    case -7: text = "AD plate setup is invalid, conflicting tasks.\nPlease correct the plate setup and try again"; break;
    case -6: text = "Plate setup is invalid, missing required AD detectors/tasks.\nPlease correct the plate setup and try again"; break;
    case -5: text = "Plate setup is invalid, No detectors were found in any of the wells.\nPlease correct plate setup and try again"; break;
    case -4: text = "Plate setup is invalid, conflicting reporters in some wells.\nPlease correct plate setup and try again"; break;
    default: return;
    }
    orvex::Presenter().MessageBox(GetMainWindowHandle(), text, CInstrumentKTC::kCaption,
                                  orvex::mb::OK | orvex::mb::ICONEXCLAMATION);
}

// The simulation flag and its scale are read once here, so a later change of either setting does
// not reach an existing dialog. The template and the message map are both in place before a window
// can be created from them.
CKTCStatusDialog::CKTCStatusDialog(CXDispatch* host, CInstrumentKTC* instrument, int mode)
    : CDialog(IDD_KTC_STATUS), m_nMode(mode), m_pInstrument(instrument), m_pHost(host),
      m_bSimulation(IsSimulationModeOn()), m_nSimulationScale(static_cast<int32_t>(RegistryGetSimulationModeScalar()))
{
    RegisterMarten2Templates();
    m_DisplayFont.CreateFont(22, 700, "MS Sans Serif");
    MapMessages();
}

// Takes the window down while the members still exist, since the mapped handlers capture this and
// use them.
CKTCStatusDialog::~CKTCStatusDialog() { DestroyWindow(); }

void CKTCStatusDialog::DoDataExchange(CDataExchange*) {}

// Ties each button and posted message to its handler. The handlers hold a plain this pointer, so
// they must not outlive the dialog. Those that have no result to report answer 0.
void CKTCStatusDialog::MapMessages()
{
    MapNotify(BN_CLICKED, IDC_KTC_START, [this] { MenuStart(); });
    MapNotify(BN_CLICKED, IDC_KTC_STOP, [this] { MenuStop(); });
    MapNotify(BN_CLICKED, IDC_KTC_DISCONNECT, [this] { DisconnectClicked(); });
    MapNotify(BN_CLICKED, IDC_KTC_AUTOSAVE, [this] { AutoSaveClicked(); });
    // Both message parameters go on to the instrument unchanged; without an instrument the message
    // is dropped.
    MapMessage(WM_CAMERA_READING_DONE, [this](WPARAM w, LPARAM l) {
        if (m_pInstrument)
            m_pInstrument->DoCommand(nullptr, DC_CMD_READINGDONE, static_cast<intptr_t>(w), l);
        return LRESULT(0);
    });
    MapMessage(WM_STATUS_RESET, [this](WPARAM, LPARAM l) {
        OnStatusReset(l);
        return LRESULT(0);
    });
    MapMessage(WM_STATUS_IDLE, [this](WPARAM, LPARAM) {
        SetGeneralStatus("Idle");
        return LRESULT(0);
    });
    MapMessage(WM_FRAME_STORED, [this](WPARAM, LPARAM l) {
        OnFrameStored(l);
        return LRESULT(0);
    });
    MapMessage(WM_SET_RUN_STATUS, [this](WPARAM w, LPARAM l) {
        HostRequest(SH_CMD_SETRUNSTATUS, static_cast<intptr_t>(w), l);
        return LRESULT(0);
    });
    MapMessage(WM_OPTIMIZING_CCD, [this](WPARAM, LPARAM) {
        SetStateText("Instrument Configuration");
        SetGeneralStatus("Optimizing CCD Parameters...");
        return LRESULT(0);
    });
    MapMessage(WM_RUN_ENDED, [this](WPARAM, LPARAM) {
        OnRunEnded();
        return LRESULT(0);
    });
    MapMessage(WM_STATUS_CONNECTED, [this](WPARAM, LPARAM) {
        OnStatusConnected();
        return LRESULT(0);
    });
    // Mapped to do nothing, so these two numbers are taken but have no effect.
    for (UINT reserved : {WM_STATUS_RESERVED1, WM_STATUS_RESERVED2})
        MapMessage(reserved, [](WPARAM, LPARAM) { return LRESULT(0); });
}

BOOL CKTCStatusDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // SetReady only stores its flags while there is no window, so the stored state is applied to
    // the buttons now. It also sets m_nEnabled, which starts at 1, to the same value: a dialog
    // that is not ready ignores polls.
    SetReady(m_nReady != 0);
    // A plate read uses the same two buttons for its two readings, so IDC_KTC_STOP does not stop
    // anything by its caption in that mode.
    const bool plateRead = m_nMode == kRunKindPlateRead;
    SetDlgItemText(IDC_KTC_START, plateRead ? "Pre-Read" : "Start");
    SetDlgItemText(IDC_KTC_STOP, plateRead ? "Post-Read" : "Stop");
    SetDlgItemText(IDC_KTC_DISCONNECT, "Disconnect");
    for (int id : kCentredFields)
        if (CWnd* field = GetDlgItem(id))
            if (auto* label = qobject_cast<QLabel*>(field->GetWidget()))
                label->setAlignment(Qt::AlignCenter);
    if (CWnd* remaining = GetDlgItem(IDC_KTC_REMAINING))
        if (QWidget* w = remaining->GetWidget())
            w->setFont(m_DisplayFont.Font());
    return TRUE;
}

// ---- display -------------------------------------------------------------------

void CKTCStatusDialog::SetField(int id, const std::string& text)
{
    // A field that already shows the text is not drawn again: most of a
    // poll's fields are as the poll before left them.
    if (CWnd* field = GetDlgItem(id); field && field->GetWindowText() != text) {
        field->SetWindowText(text);
        field->RedrawWindow();
    }
}

// Logs the text when it arrives, even if it has to wait for its turn on the screen, so log order
// is call order and not display time.
void CKTCStatusDialog::SetGeneralStatus(const std::string& text, int delayMs)
{
    WriteInfoLog("CKTCStatusDialog::SetGeneralStatus() : %s", text.c_str());
    // A line kept up is not waited for on this thread (the window would not
    // answer meanwhile): what comes after it waits its turn on a timer.
    if (m_bStatusHeld) {
        // The delay is queued with its text, so a waiting line gets its full time once it is
        // shown.
        m_HeldStatus.emplace_back(text, delayMs);
        return;
    }
    ShowGeneralStatus(text, delayMs);
}

void CKTCStatusDialog::ShowGeneralStatus(const std::string& text, int delayMs)
{
    SetField(IDC_KTC_STATUS, text);
    // A hold begins only with a window, because without one no timer would come to end it and
    // every later line would stay queued.
    if (delayMs > 0 && GetSafeHwnd()) {
        m_bStatusHeld = true;
        SetTimer(kStatusHoldTimer, static_cast<UINT>(delayMs));
    }
}

// Shows waiting lines until one of them starts a hold of its own. With B (0 ms), C (500 ms) and D
// (0 ms) queued, B is replaced by C at once, C starts the timer and D waits for the next call.
void CKTCStatusDialog::EndStatusHold()
{
    KillTimer(kStatusHoldTimer);
    m_bStatusHeld = false;
    while (!m_bStatusHeld && !m_HeldStatus.empty()) {
        // Taken into a local pair before pop_front destroys the queue's entry; a reference to the
        // front would dangle.
        const auto [text, delayMs] = std::move(m_HeldStatus.front());
        m_HeldStatus.pop_front();
        ShowGeneralStatus(text, delayMs);
    }
}

// Unlike the status line, a delay here sleeps on the calling thread, so nothing else that thread
// does goes on meanwhile. The message handler for the CCD passes none.
void CKTCStatusDialog::SetStateText(const std::string& text, int delayMs)
{
    SetField(IDC_KTC_STATE, text);
    if (delayMs > 0)
        orvex::Clock().SleepFor(std::chrono::milliseconds(delayMs));
}

void CKTCStatusDialog::ShowStatusLine(const std::string& text)
{
    // The cycler's own state is newer than any line still waiting its turn.
    if (m_bStatusHeld) {
        // The timer, the flag and the queue go together: a timer left running would end a later
        // hold too early, and lines left queued would overwrite the newer state. The dropped lines
        // are already in the log.
        KillTimer(kStatusHoldTimer);
        m_bStatusHeld = false;
        m_HeldStatus.clear();
    }
    // Every poll says its state again; the line and its log entry change
    // only when the state does.
    if (CWnd* field = GetDlgItem(IDC_KTC_STATUS); field && field->GetWindowText() == text)
        return;
    SetGeneralStatus(text);
}

// Turns one poll into a status line, tested from the most serious case down. Communication
// failures come first, since the other fields of such a record may be old.
void CKTCStatusDialog::ProcessStatus(const TCStatusRecord& status, int pollCount, bool busy)
{
    // This leaves out the whole poll, including the stops further down, not just the drawing.
    if (!m_nEnabled || !GetSafeHwnd())
        return;
    // Must come before the test for 3, which 10 failures would pass as well. The run is stopped
    // only if the cycler was busy, but the message is shown either way. It follows the stop so
    // that it replaces any line held up until then.
    if (status.failedExchanges >= 10) {
        if (busy)
            StopRun(false);
        ShowStatusLine("Method Stopped\nError Communicating with Thermal Cycler");
        return;
    }
    // From 3 to 9 failures the run goes on: the warning is shown along with the values in the
    // record.
    if (status.failedExchanges >= 3) {
        ShowStatusLine("Warning: Thermal Cycler Not Responding");
        ShowStatus(status, busy);
        return;
    }
    // Run state 4 wins over coverWait, so the cover message appears only while the method itself
    // is not reported as running.
    if (status.runState == 4) {
        ShowStatusLine("Running...");
        ShowStatus(status, busy);
    } else if (status.coverWait) {
        ShowStatusLine("Waiting for the heated cover\nto reach temperature...");
        ShowStatus(status, busy);
    } else if (status.runState != 49 && status.runState != 50) {
        ShowStatusLine("Warning: Unknown State");
    } else {
        // Only 49 and 50 get here. Both are treated alike, and the difference shows only in the
        // log text.
        const char* what = status.runState == 50 ? "idle" : "in unknown state";
        // A pollCount of 6 only writes a log entry, while 7 leads to the stop. This keeps a run
        // from being ended by a few early polls that do not yet find the method running.
        if (pollCount > 6) {
            WriteZ500Log(false, RegistryGetTCLogCounter(),
                         "ProcessStatus(...) : <shutdown sequence next> expecting a running method but %s, pollcnt=%d",
                         what, pollCount);
            // The busy flag tells a method that has just ended from a cycler that was already idle
            // at the poll before.
            ShowStatusLine(busy ? "Method Finished" : "Polling Idle");
            // The stop follows a second later on a timer, never by a sleep of
            // this thread; one stop at most is pending.
            if (!m_bStopPending) {
                m_bStopPending = true;
                SetTimer(kStopTimer, kStopDelayMs);
            }
        } else {
            WriteZ500Log(false, RegistryGetTCLogCounter(),
                         "ProcessStatus(...) : expecting a running method but %s, pollcnt=%d", what, pollCount);
        }
    }
}

void CKTCStatusDialog::OnTimer(uintptr_t id)
{
    if (id == kStatusHoldTimer) {
        EndStatusHold();
        return;
    }
    if (id != kStopTimer) {
        CDialog::OnTimer(id);
        return;
    }
    // The timer is killed and the flag cleared before the stop, so the timer cannot fire again for
    // this request and a later idle poll can arm a new one.
    KillTimer(kStopTimer);
    m_bStopPending = false;
    StopRun(false);
}

// valid says whether the cycle fields mean anything; ProcessStatus passes the busy flag for it.
// The temperatures are shown in both cases.
void CKTCStatusDialog::ShowStatus(const TCStatusRecord& status, bool valid)
{
    // The temperatures are in tenths and integer division drops the last digit: 608 shows as "60",
    // not "61".
    SetField(IDC_KTC_SAMPLE, Format("%d", status.sampleTemp / 10));
    SetField(IDC_KTC_BLOCK, Format("%d", status.blockTemp / 10));
    SetField(IDC_KTC_HEATSINK, Format("%d", status.sinkTemp / 10));
    SetField(IDC_KTC_COVER, Format("%d", status.coverTemp / 10));
    if (valid) {
        SetField(IDC_KTC_STAGE, Format("%d", status.stage));
        SetField(IDC_KTC_REP, Format("%d", status.cycle));
        SetField(IDC_KTC_STEP, Format("%d", status.step));
        SetField(IDC_KTC_STATE, status.ramping ? "Ramping..." : "Holding...");
        SetField(IDC_KTC_TIME, FormatHoldTime(status.holdLeft));
        // Zero hours and zero minutes would read as finished while the run still goes on, so that
        // case has its own text. One hour and five minutes show as "01:05".
        SetField(IDC_KTC_REMAINING, status.hoursLeft == 0 && status.minutesLeft == 0
                                        ? std::string("1 minute...")
                                        : Format2(status.hoursLeft, status.minutesLeft));
    } else {
        // The State field is left alone here, so its last text stays until a reset or another
        // state replaces it.
        for (int id : {IDC_KTC_STAGE, IDC_KTC_REP, IDC_KTC_STEP, IDC_KTC_TIME, IDC_KTC_REMAINING})
            SetField(id, "");
    }
    // Greys the item while a method runs; a poll with valid false, or OnStatusConnected, enables
    // it again.
    EnableAnalysisMenuItem(0, "&Analysis", "&Omit Well", valid);
}

// Walks from the menu bar to the popup to the item and gives up quietly if any of them is not
// found. The captions must match exactly, ampersand included, so a renamed menu simply stops being
// updated.
void CKTCStatusDialog::EnableAnalysisMenuItem(int window, const std::string& top, const std::string& item, bool grey)
{
    CMenu* bar = CMenu::FromHandle(MenuOf(window, this));
    if (!bar)
        return;
    const int topAt = FindItem(*bar, top);
    CMenu* popup = topAt < 0 ? nullptr : bar->GetSubMenu(topAt);
    if (!popup)
        return;
    const int itemAt = FindItem(*popup, item);
    if (itemAt >= 0)
        popup->EnableMenuItem(static_cast<UINT>(itemAt), MF_BYPOSITION | (grey ? MF_GRAYED : MF_ENABLED));
}

// ---- buttons -------------------------------------------------------------------

void CKTCStatusDialog::EnableItem(int id, bool enable)
{
    if (CWnd* item = GetDlgItem(id))
        item->EnableWindow(enable ? TRUE : FALSE);
}

// Sets both flags even without a window; OnInitDialog then brings the buttons into line.
void CKTCStatusDialog::SetReady(bool ready)
{
    m_nReady = ready ? 1 : 0;
    m_nEnabled = ready ? 1 : 0;
    if (!GetSafeHwnd())
        return;
    // For a plate read, a post flag other than 0 closes the Pre-Read button while Post-Read stays
    // open. In the other modes Stop stays off until SetRunningButtons.
    if (m_nMode == kRunKindPlateRead) {
        int pre = 0, post = 0;
        PrePostFlags(pre, post);
        EnableItem(IDC_KTC_START, ready && post == 0);
        EnableItem(IDC_KTC_STOP, ready);
    } else {
        EnableItem(IDC_KTC_START, ready);
        EnableItem(IDC_KTC_STOP, false);
    }
    EnableItem(IDC_KTC_DISCONNECT, ready);
}

// The state after a reset with 1. Outside plate reads, Start depends on there being no acquired
// data rather than on m_nReady, so existing data is not run over from this button. Disconnect is
// open in every mode.
void CKTCStatusDialog::SetIdleButtons()
{
    if (m_nMode == kRunKindPlateRead) {
        int pre = 0, post = 0;
        PrePostFlags(pre, post);
        EnableItem(IDC_KTC_START, m_nReady && post == 0);
        EnableItem(IDC_KTC_STOP, m_nReady != 0);
    } else {
        EnableItem(IDC_KTC_START, !HasAcquisitionData());
        EnableItem(IDC_KTC_STOP, false);
    }
    EnableItem(IDC_KTC_DISCONNECT, true);
}

void CKTCStatusDialog::SetRunningButtons()
{
    EnableItem(IDC_KTC_START, false);
    // In a plate read this button is Post-Read, which must not be pressed while a reading is going
    // on.
    EnableItem(IDC_KTC_STOP, m_nMode != kRunKindPlateRead);
    EnableItem(IDC_KTC_DISCONNECT, false);
}

void CKTCStatusDialog::DisableButtons()
{
    for (int id : {IDC_KTC_START, IDC_KTC_STOP, IDC_KTC_DISCONNECT})
        EnableItem(id, false);
}

// The fields and buttons change only when the posted message is handled, but m_nEnabled drops at
// once, so a poll arriving in between cannot fill the fields again. m_nReady is left as it was.
void CKTCStatusDialog::DisableDialog()
{
    if (GetSafeHwnd())
        PostMessage(WM_STATUS_RESET, 0, 2);
    m_nEnabled = 0;
}

void CKTCStatusDialog::DisconnectClicked()
{
    if (m_pInstrument)
        m_pInstrument->Reset(true);
}

void CKTCStatusDialog::AutoSaveClicked() { HostRequest(SH_CMD_SAVEDOCUMENT); }

// ---- messages ------------------------------------------------------------------

void CKTCStatusDialog::OnStatusReset(LPARAM how)
{
    // The status line is not among these fields, so the last message survives a reset.
    for (int id : kValueFields)
        SetField(id, "");
    // 1 sets the idle buttons and 2 disables them; any other value blanks the fields and leaves
    // the buttons as they are.
    if (how == 1)
        SetIdleButtons();
    else if (how == 2)
        DisableButtons();
    RedrawWindow();
}

void CKTCStatusDialog::OnFrameStored(LPARAM last)
{
    // A PCR run is flagged and analysed at every stored frame, and the last one also reports the
    // run finished. The analysis request goes first, so it comes before the finish.
    if (m_nMode == kRunKindPCR) {
        HostRequest(SH_CMD_SETDATAFLAG2, 0, 1);
        // Simulated runs with a scale above 100 skip the analysis, the last frame's included; at
        // exactly 100 it is still requested.
        if (!(m_bSimulation && m_nSimulationScale > 100))
            HostRequest(SH_CMD_ANALYZE);
        if (last == 1) {
            HostRequest(SH_CMD_SETDATAFLAG, 0, 1);
            HostRequest(SH_CMD_RUNFINISHED);
        }
        return;
    }
    // The other modes do nothing until the last frame. A plate read is then analysed once, before
    // the finish is reported.
    if (last != 1)
        return;
    if (m_nMode == kRunKindPlateRead)
        HostRequest(SH_CMD_ANALYZE);
    HostRequest(SH_CMD_SETDATAFLAG, 0, 1);
    HostRequest(SH_CMD_RUNFINISHED);
}

// The reset and connected messages are posted, so they are handled after this method returns, in
// that order.
void CKTCStatusDialog::OnRunEnded()
{
    PostMessage(WM_STATUS_RESET, 0, 1);
    const bool noData = !HasAcquisitionData();
    // The editor opens only when there is no acquired data that an edited profile would no longer
    // match; a plate read needs simulation mode as well.
    const bool enable = m_nMode != kRunKindPlateRead ? noData : (m_bSimulation && noData);
    if (m_pInstrument && m_pInstrument->Panel())
        m_pInstrument->Panel()->EnableEditor(enable);
    PostMessage(WM_STATUS_CONNECTED, 0, 0);
    // The hidden AutoSave button's command, after the messages above.
    const HWND self = GetSafeHwnd();
    // Captures the window handle instead of this and looks the dialog up again when the call runs,
    // so a dialog destroyed in the meantime is skipped and not touched.
    orvex::fw::PostToMain([self] {
        if (CWnd* dialog = CWnd::FromHandle(self))
            dialog->OnNotify(BN_CLICKED, IDC_KTC_AUTOSAVE);
    });
}

void CKTCStatusDialog::OnStatusConnected()
{
    HostRequest(SH_CMD_SETSTATUSCONNECTED);
    // Undoes the greying that ShowStatus applied during the run.
    EnableAnalysisMenuItem(0, "&Analysis", "&Omit Well", false);
}

// ---- the host ------------------------------------------------------------------

int CKTCStatusDialog::Box(const std::string& text, unsigned flags)
{
    return orvex::Presenter().MessageBox(GetMainWindowHandle(), text, CInstrumentKTC::kCaption, flags);
}

// The host writes its answer through the address in the last argument. The fallback remains if
// there is no host or it writes nothing. The address is that of a local, so it is good only during
// the call.
int CKTCStatusDialog::HostInt(int32_t request, int fallback)
{
    int value = fallback;
    if (m_pHost)
        m_pHost->DoCommand(m_pInstrument, request, 0, reinterpret_cast<intptr_t>(&value));
    return value;
}

void CKTCStatusDialog::HostRequest(int32_t request, intptr_t param, intptr_t data)
{
    if (m_pHost)
        m_pHost->DoCommand(m_pInstrument, request, param, data);
}

// Without an instrument the answer is false, which SetIdleButtons and OnRunEnded take as no data.
bool CKTCStatusDialog::HasAcquisitionData()
{
    return m_pInstrument && m_pInstrument->HasAcquisitionData(m_pHost);
}

// Both flags are cleared first, so with no host or no file manager they read 0 and Pre-Read is not
// held back by them. The file manager is only borrowed and is not released here.
void CKTCStatusDialog::PrePostFlags(int& pre, int& post)
{
    pre = post = 0;
    KVR2FileManager* fm = nullptr;
    if (m_pHost)
        m_pHost->DoCommand(m_pInstrument, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&fm));
    if (fm)
        fm->GetPrePostFlags(pre, post);
}
