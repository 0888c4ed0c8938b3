/*
 * Runs the main window: builds its bars and status panes, sends commands to the active document,
 * its instrument or the application, and keeps menu items enabled and checked to match. The
 * constructor maps the command and update handlers, and LoadFrame then creates the window and maps
 * the pure dye messages. Handlers look the active document up when they run, since it changes with
 * the active child window. The pure dye manager is a separate window kept by handle, with a count
 * of its users, and asks for work through a registered message. Closing goes through warnings, the
 * saved placement and the documents' own save questions.
 */
#include "MainFrm.h"

#include "CSHApp.h"
#include "CSHDoc.h"
#include "CSHWellInspector.h"
#include "DC.h"
#include "CSHDyeManagerDlg.h"
#include "IDC.h"
#include "KVR2FileManager.h"
#include "PureDyeWizardDLG.h"
#include "RequestIds.h"
#include "SHProgramApp.h"
#include "ShellDialogs.h"
#include "ShellResources.h"
#include "Util.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

using namespace orvex::shell;

namespace {

constexpr const char* kPlacementSection = "Main Frame Options";
// The text the connection pane is at least as wide as.
constexpr const char* kStatusReference = "Disconnected 12345678";

CSHProgramApp* ProgramApp() { return dynamic_cast<CSHProgramApp*>(AfxGetApp()); }

// A value typed into a box of a page (the amplification plot's threshold, a
// baseline cycle) goes into the analysis settings when the box loses the
// focus. The page's own Analyze button takes the focus, and so the value,
// before it analyses; a menu or tool bar command takes none, and would
// analyse at the settings held before while the page names the typed value.
void TakeTheValueBeingTyped()
{
    // A weak pointer, because the handlers that clearFocus sets off may delete the box; the test
    // after it then finds null instead of a dangling pointer.
    const QPointer<QWidget> typing = QApplication::focusWidget();
    if (!typing)
        return;
    typing->clearFocus();
    // Back where the user was; a box its own leaving hid stays without it.
    if (typing && typing->isVisible() && typing->isEnabled())
        typing->setFocus(Qt::OtherFocusReason);
}

} // namespace

CMainFrame::CMainFrame()
{
    // The handlers capture this and reach for bars and documents when they run, so they can be
    // mapped before LoadFrame has created any window.
    MapHandlers();
    MapUpdateHandlers();
}

// The manager window is destroyed at once here, not put off as in ClosePureDyeManager, so that it
// goes before the frame it was created with.
CMainFrame::~CMainFrame()
{
    // The manager's object goes with its window.
    if (PureDyeWizardDLG* manager = GetPureDyeManager())
        manager->DestroyWindow();
    // Cleared only while it still names this frame, so that another main window set since then
    // keeps its place.
    if (orvex::fw::GetMainWnd() == this)
        orvex::fw::SetMainWnd(nullptr);
    SetMainWindowHandle(nullptr);
}

// Stops with FALSE at the first part that cannot be created. The frame is made known as the main
// window near the end, when its bars, panes and message handlers are in place.
BOOL CMainFrame::LoadFrame(bool visible)
{
    if (!CreateFrame("Orvex K4Q", visible))
        return FALSE;
    // Every window of the program shows its icon; the desktop finds it by
    // the installed desktop entry's name.
    QGuiApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("OrvexK4Q"));
    m_defaultMenu.Attach(LoadShellMenu(IDR_MAINFRAME));
    SetDefaultMenu(m_defaultMenu);

    // Both bars exist; the standard one is the rebar's band.
    if (!m_wndToolBar.CreateEx(this) || !m_wndRQSToolBar.CreateEx(this) || !m_wndReBar.Create(this))
        return FALSE;
    m_wndToolBar.SetButtons(ToolBarButtons(IDR_MAINFRAME), CommandIcon, CommandTip);
    m_wndRQSToolBar.SetButtons(ToolBarButtons(IDR_KVRTYPE), CommandIcon, CommandTip);
    m_wndToolBar.GetToolBar()->setObjectName("standardToolBar");
    m_wndRQSToolBar.GetToolBar()->setObjectName("studyToolBar");
    if (m_wndRQSToolBar.CreateControls() != 0)
        return FALSE;
    // A callable and not a pointer, because the active document changes as the user moves between
    // windows.
    m_wndRQSToolBar.SetActiveDocumentSource([this] { return GetActiveSHDocument(); });
    // Band 0 starts as the standard bar. ShowToolBar counts on there being a band 0 when it swaps
    // the two bars.
    m_wndReBar.AddBar(&m_wndToolBar);

    if (!m_wndStatusBar.Create(this))
        return FALSE;
    // This order fixes the pane numbers used below and in SetStatusText: 0 is the separator, 1 the
    // connection, 2 to 4 the lock keys. A pane put in between would shift them.
    m_wndStatusBar.SetIndicators({ID_SEPARATOR, ID_INDICATOR_CONNECTION, ID_INDICATOR_CAPS, ID_INDICATOR_NUM,
                                  ID_INDICATOR_SCRL},
                                 LoadShellString);
    // Qt cannot read the lock keys' states everywhere: the panes show greyed.
    for (int i = 2; i <= 4; ++i) {
        // The pane's own id, style and width are read first and written back, so that just the
        // disabled bit is added.
        UINT id = 0, style = 0;
        int width = 0;
        m_wndStatusBar.GetPaneInfo(i, id, style, width);
        m_wndStatusBar.SetPaneInfo(i, id, style | SBPS_DISABLED, width);
    }
    // Wide enough for ten digits and for the state it shows from the start.
    const std::string connection = LoadShellString(61449);
    m_wndStatusBar.SetPaneInfo(1, ID_INDICATOR_CONNECTION, SBPS_NORMAL,
                               std::max(m_wndStatusBar.TextWidth("0123456789"), m_wndStatusBar.TextWidth(connection)));
    m_wndStatusBar.SetPaneText(1, connection);

    // The message's number is known only once it is registered at run time, so its handler is
    // mapped here and not in MapHandlers.
    m_nRemotePureDyeMessage = RegisterWindowMessage("RemotePureDyeWizard");
    MapMessage(m_nRemotePureDyeMessage, [this](WPARAM w, LPARAM l) { return OnRemotePureDyeWizard(w, l); });
    // A user counts only while some document is connected, and the first one opens the manager.
    // Later ones raise the count and find the window already there.
    MapMessage(WM_PUREDYE_ADDUSER, [this](WPARAM, LPARAM) -> LRESULT {
        if (CSHProgramApp* app = ProgramApp(); app && app->IsSomeDocumentConnected()) {
            ++m_nPureDyeUsers;
            if (!HasPureDyeManager())
                CreatePureDyeManager();
        }
        return 0;
    });
    // The last user closes the manager: with two users the first removal takes the count from 2 to
    // 1 and leaves the window open, the second closes it and gives 0.
    MapMessage(WM_PUREDYE_REMOVEUSER, [this](WPARAM, LPARAM) -> LRESULT {
        if (m_nPureDyeUsers <= 1)
            ClosePureDyeManager();
        // Held at 0, since a removal can come from a user whose adding was not counted for want of
        // a connected document.
        m_nPureDyeUsers = std::max(0, m_nPureDyeUsers - 1);
        return 0;
    });

    RestorePlacement();
    orvex::fw::SetMainWnd(this);
    SetMainWindowHandle(GetSafeHwnd());
    DragAcceptFiles(true);
    Actions().StartIdleUpdates(200, GetWidget());
    return TRUE;
}

void CMainFrame::OnTimer(uintptr_t id)
{
    if (id != kSplashTimer)
        return;
    // The timer would fire again, so it is stopped before the splash window is closed.
    KillTimer(kSplashTimer);
    if (CSHProgramApp* app = ProgramApp())
        app->CloseSplash();
}

// Looked up by handle on every call, because the manager's object goes with its window and a kept
// pointer could outlive it. Callers must expect null.
PureDyeWizardDLG* CMainFrame::GetPureDyeManager() const
{
    return dynamic_cast<PureDyeWizardDLG*>(CWnd::FromHandle(m_hPureDyeManager));
}

// Keeps to one manager at a time: a call while there is one returns without touching it.
void CMainFrame::CreatePureDyeManager()
{
    if (HasPureDyeManager())
        return;
    auto* manager = new PureDyeWizardDLG(this);
    if (!manager->Create(IDD_PUREDYE_WIZARD, this)) {
        // Without a window nothing else would free the object, so it is deleted here. After a
        // successful Create it belongs to its window, and the frame keeps the handle alone.
        delete manager;
        MessageBox("Failed to start Pure Spectra Manager\ncould not create dialog", "K4Q KVR",
                   orvex::mb::ICONEXCLAMATION);
        return;
    }
    m_hPureDyeManager = manager->GetSafeHwnd();
}

void CMainFrame::RestorePureDyeManager()
{
    // showNormal brings the window back from the minimised state and also undoes a maximised one.
    if (PureDyeWizardDLG* manager = GetPureDyeManager())
        if (QWidget* w = manager->GetWidget())
            w->showNormal();
}

void CMainFrame::RefreshPureDyeManager()
{
    if (PureDyeWizardDLG* manager = GetPureDyeManager())
        manager->RestoreControls();
}

void CMainFrame::ClosePureDyeManager()
{
    // Later, back in the main loop: the manager may be inside one of its
    // own handlers (Finish), or a box it shows, which must not see its
    // window go under it.
    const HWND manager = m_hPureDyeManager;
    // The handle is captured by value, so the delayed call needs neither this frame nor a pointer
    // to the manager to be still alive.
    orvex::fw::RunWhenUnwound(
        [manager] {
            // Looked up again at the time of the call, since the window may have gone after the
            // request was made.
            if (CWnd* w = CWnd::FromHandle(manager))
                w->DestroyWindow();
        },
        orvex::fw::OpenDialogs::Wait);
}

CSHDoc* CMainFrame::GetActiveSHDocument() const { return dynamic_cast<CSHDoc*>(GetActiveDocument()); }

void CMainFrame::OpenDetectorManager()
{
    if (CSHDoc* doc = GetActiveSHDocument())
        doc->OpenDetectorManager();
}

void CMainFrame::OpenMarkerManager()
{
    if (CSHDoc* doc = GetActiveSHDocument())
        doc->OpenMarkerManager();
}

// Shows at most the first 60 bytes, and GetStatusText gives back that cut text. The pane is as
// wide as the wider of the text and kStatusReference, so a short text such as "Ready" does not
// shrink it, while a longer one widens it.
void CMainFrame::SetStatusText(const std::string& text)
{
    const std::string cut = text.substr(0, 60);
    const int width = std::max(m_wndStatusBar.TextWidth(cut), m_wndStatusBar.TextWidth(kStatusReference));
    m_wndStatusBar.SetPaneInfo(1, ID_INDICATOR_CONNECTION, SBPS_NORMAL, width);
    m_wndStatusBar.SetPaneText(1, cut);
}

std::string CMainFrame::GetStatusText() const { return m_wndStatusBar.GetPaneText(1); }

// Safe to repeat for the bar already shown: the band is swapped only when it holds the other one.
// The wanted bar is then made visible in either case, also when the user had hidden it through
// ID_VIEW_TOOLBAR.
void CMainFrame::ShowToolBar(bool study)
{
    CToolBar& wanted = study ? m_wndRQSToolBar : m_wndToolBar;
    CToolBar& other = study ? m_wndToolBar : m_wndRQSToolBar;
    if (m_wndReBar.GetBand(0) != &wanted) {
        m_wndReBar.DeleteBand(0);
        m_wndReBar.AddBar(&wanted);
    }
    other.GetToolBar()->hide();
    wanted.GetToolBar()->show();
    // ID_VIEW_TOOLBAR and its update handler read this to know which of the two bars they act on.
    m_studyShown = study;
}

void CMainFrame::OnChildActivated(CMDIChildWnd* child)
{
    // With a child given, the bar is left to CChildFrame::OnMDIActivate, which knows the
    // document's kind.
    CMDIFrameWnd::OnChildActivated(child);
    // Closing the last document shows the standard bar.
    if (!child)
        ShowToolBar(false);
}

void CMainFrame::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu)
{
    CMDIFrameWnd::OnInitMenuPopup(popup, index, sysMenu);
    // The application gets the pop-up's index and its CMenu pointer as two integers, and may
    // change the items through that pointer. System menus are not passed on.
    if (CSHDoc* doc = GetActiveSHDocument(); doc && popup && !sysMenu)
        doc->SendEventToApplication(AP_EVENT_ONINITMENUPOPUP, static_cast<intptr_t>(index),
                                    reinterpret_cast<intptr_t>(popup));
}

std::string CMainFrame::GetMessageString(UINT id) const { return CommandPrompt(id); }

CSize CMainFrame::GetMinTrackSize() const
{
    // The minimum holds from the first document window on; an empty frame asks for no particular
    // size.
    return GetChildFrames().empty() ? CSize() : CSize(800, 546);
}

// ---- placement ----------------------------------------------------------------------

CRect CMainFrame::FirstPlacement(const QRect& available)
{
    // 800 x 600 cuts the run panel's right side off (Disconnect, the step's
    // time) at the dialogs' font.
    constexpr int kWidth = 1024, kHeight = 768;
    // The free area caps the wish, then the floor is applied, and the floor wins. 1920 x 1080
    // gives 1024 x 768, 1000 x 700 gives 1000 x 700, and 640 x 480 gives 800 x 600, which reaches
    // past the area.
    const int w = std::max(800, std::min(kWidth, available.width()));
    const int h = std::max(600, std::min(kHeight, available.height()));
    return CRect(available.left(), available.top(), available.left() + w, available.top() + h);
}

// Uses the remembered rectangle when the whole set of values is there and plausible, and
// FirstPlacement otherwise. One missing value is enough to drop the others, so a half-written set
// is not mixed with defaults.
void CMainFrame::RestorePlacement()
{
    CWinApp* app = AfxGetApp();
    const QScreen* primary = QGuiApplication::primaryScreen();
    CRect r = FirstPlacement(primary ? primary->availableGeometry() : QRect(0, 0, 800, 600));
    // Starts false without an application, and the && in the loop then keeps app from being used.
    bool all = app != nullptr;
    for (const char* v : {"flags", "showCmd", "x1", "y1", "x2", "y2"})
        all = all && app->HasProfileInt(kPlacementSection, v);
    if (all) {
        // Passing through int32_t keeps a negative coordinate negative, as on a screen left of the
        // primary one. The 64 bits let the differences below be taken without overflow: 2147483647
        // less -2147483648 is 4294967295, which the size limit then rejects.
        auto get = [&](const char* v) { return static_cast<int64_t>(static_cast<int32_t>(app->GetProfileInt(kPlacementSection, v, 0))); };
        const int64_t x1 = get("x1"), y1 = get("y1"), x2 = get("x2"), y2 = get("y2");
        const int64_t w = x2 - x1, h = y2 - y1;
        // An empty or absurd rectangle is no placement.
        if (w > 0 && h > 0 && w <= 32767 && h <= 32767 && x1 > -32768 && y1 > -32768 && x1 < 32768 && y1 < 32768) {
            // A place remembered on another screen comes whole onto this
            // one's free area, made smaller where it is larger than that.
            const QRect area = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
            // The size is cut to the area first, which keeps the upper bound of the clamps below
            // from falling under the lower one, as std::clamp requires.
            const int width = std::min(static_cast<int>(w), area.width());
            const int height = std::min(static_cast<int>(h), area.height());
            // On an area from 0 to 1280, a window 1024 wide remembered at 1900 comes to 256, its
            // right edge at 1280; one remembered at -200 comes to 0.
            const int left = std::clamp(static_cast<int>(x1), area.left(), area.left() + area.width() - width);
            const int top = std::clamp(static_cast<int>(y1), area.top(), area.top() + area.height() - height);
            r = CRect(left, top, left + width, top + height);
        }
    }
    WINDOWPLACEMENT wp;
    // The window opens in its normal state whatever was stored: flags and showCmd have to be
    // present, but their values are not used.
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = r;
    SetWindowPlacement(wp);
}

// Writes the six values that RestorePlacement asks for, with the right and bottom edges in place
// of a size. Without an application or a placement the values stored earlier stay as they are.
void CMainFrame::SavePlacement()
{
    CWinApp* app = AfxGetApp();
    WINDOWPLACEMENT wp;
    if (!app || !GetWindowPlacement(&wp))
        return;
    app->WriteProfileInt(kPlacementSection, "flags", static_cast<int>(wp.flags));
    app->WriteProfileInt(kPlacementSection, "showCmd", static_cast<int>(wp.showCmd));
    app->WriteProfileInt(kPlacementSection, "x1", wp.rcNormalPosition.left);
    app->WriteProfileInt(kPlacementSection, "y1", wp.rcNormalPosition.top);
    app->WriteProfileInt(kPlacementSection, "x2", wp.rcNormalPosition.right);
    app->WriteProfileInt(kPlacementSection, "y2", wp.rcNormalPosition.bottom);
}

// ---- close and drop ---------------------------------------------------------------------

bool CMainFrame::OnClose()
{
    // A false answer keeps the window open. The questions that can stop the close come before any
    // document is closed.
    CSHApp* hub = CSHApp::Get();
    // connected is null whenever hub is, so the test after the && does not reach a null hub.
    if (CSHDoc* connected = hub ? hub->GetConnectedDocument() : nullptr; connected && hub->IsRunning(connected)) {
        if (MessageBox("The instrument is currently running\nare you sure you want close the application and "
                       "terminate the run ?",
                       "K4Q KVR", orvex::mb::ICONWARNING | orvex::mb::YESNO) == IDNO)
            return false;
    }
    // Only a warning, and only for the active document: its box has a single OK button and the
    // close goes on after it. A document without a file manager gets the first of the two texts.
    if (CSHDoc* doc = GetActiveSHDocument(); doc && doc->m_bPureDyeNotExtracted) {
        std::string text = "This pure spectra document has been run without extraction.\nThe application is being "
                           "closed and the document must be closed.\n\n";
        // A run broken off holds readings, but not all of them: extracting
        // those would calibrate the dye from part of the plate's data.
        if (!doc->GetFileManager() || doc->GetFileManager()->IsAcquisitionDone())
            text += "Re-open the document and extract to include the pure dye in the calibration file.";
        else
            text += "The data collection for this pure dye is incomplete and needs to be re-run.\n"
                    "Re-run this pure dye, then extract to include in the calibration file.";
        MessageBox(text, "K4Q KVR", orvex::mb::ICONWARNING | orvex::mb::OK);
    }
    // Saved while the window still exists, and before the documents are asked, so the placement is
    // stored even when the user then cancels.
    SavePlacement();
    // The framework's close of the main window: every document asked, then
    // closed, then the window goes.
    CWinApp* app = AfxGetApp();
    // A refusal here, such as a cancelled save, leaves the documents and the window open.
    if (app && !app->SaveAllModified())
        return false;
    if (app)
        app->CloseAllDocuments(FALSE);
    return true;
}

void CMainFrame::OnDropFiles(const std::vector<std::string>& paths)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    // A print preview open is closed first; the files open once its window
    // has gone, not under it.
    if (orvex::fw::ClosePrintPreview()) {
        // Starts over from the main loop with its own copy of the paths. The main window is the
        // timer's context object, so Qt drops the call if that window has been destroyed by then.
        QTimer::singleShot(0, GetMainWindow(), [this, paths] { OnDropFiles(paths); });
        return;
    }
    // The files are opened one by one and the results are not looked at, so one that fails does
    // not hold up the rest.
    for (const std::string& p : paths)
        app->OpenDocumentFile(p);
}

// ---- commands --------------------------------------------------------------------------

bool CMainFrame::NoRun() const
{
    // No active document counts as no run, so a handler that needs a document has to test for it
    // as well.
    CSHDoc* doc = GetActiveSHDocument();
    return !doc || !doc->IsRunning();
}

// The active document if it is the one connected to the instrument, else null. The update handlers
// of Start, Stop and Disconnect build on it.
CSHDoc* CMainFrame::ConnectedActive() const
{
    CSHDoc* doc = GetActiveSHDocument();
    CSHApp* hub = CSHApp::Get();
    return doc && hub && hub->IsConnected(doc) ? doc : nullptr;
}

// Serves both ID_INSTRUMENT_CALIBRATE and ID_INSTRUMENT_CONTROL. In service mode a dialog chooses
// the device, 0 for the camera service and 1 for the diagnostics; the customer calibration is then
// not started, whatever was chosen.
void CMainFrame::OnCalibrate()
{
    CSHDoc* doc = GetActiveSHDocument();
    IDC* inst = doc ? doc->GetInstrument() : nullptr;
    if (!inst)
        return;
    CSHProgramApp* app = ProgramApp();
    if (app && app->m_bService) {
        InstrumentSelectionDLG dlg(this);
        if (dlg.DoModal() != IDOK)
            return;
        if (dlg.m_nDevice == 0)
            inst->DoCommand(doc, DC_CMD_CAMERASERVICE, 0, 0);
        else if (dlg.m_nDevice == 1)
            inst->DoCommand(doc, DC_CMD_TCDIAGNOSTICS, 0, 0);
        return;
    }
    inst->DoCommand(doc, DC_CMD_CUSTOMERCALIBRATION, 0, 0);
}

// Carries out the pure dye manager's requests, and ignores them when there is no manager. What
// data points to depends on the command: a CStringList to fill, a path, or an int for the answer.
// The pointer has to stay valid until the call returns. The result is 1 for a new or saved
// document that succeeded and 0 otherwise, so a query's answer must be read from data.
LRESULT CMainFrame::OnRemotePureDyeWizard(WPARAM command, LPARAM data)
{
    if (!HasPureDyeManager())
        return 0;
    CSHProgramApp* app = ProgramApp();
    CSHDoc* doc = GetActiveSHDocument();
    CSHDyeManagerDlg* dyes = doc ? doc->m_pDyeManager : nullptr;
    switch (command) {
    case PD_CMD_CLOSE:
        ClosePureDyeManager();
        break;
    case PD_CMD_ADDDYE:
        if (doc)
            doc->OpenDyeManager();
        break;
    case PD_CMD_LISTDYES:
    case PD_CMD_LISTUNCALIBRATED:
        // Without a dye manager or a list nothing is written, so the caller's list stays as it
        // was.
        if (dyes && data) {
            auto& list = *reinterpret_cast<CStringList*>(data);
            if (command == PD_CMD_LISTDYES)
                dyes->GetDyeList(list);
            else
                dyes->GetUncalibratedDyes(list);
        }
        break;
    // The manager goes on only after these two succeeded.
    case PD_CMD_NEWDOCUMENT:
        return app && data && app->NewFromTemplatePath(reinterpret_cast<const char*>(data)) ? 1 : 0;
    case PD_CMD_SAVEDOCUMENT:
        return doc && data && doc->DoSave(reinterpret_cast<const char*>(data), true, false) == 1 ? 1 : 0;
    case PD_CMD_STARTRUN:
        // Sent as the frame's own command, so it runs the same handler as the menu's Start.
        RouteFrameCommand(ID_INSTRUMENT_START);
        break;
    case PD_CMD_CLOSEDOCUMENT:
        if (doc)
            doc->OnCloseDocument();
        break;
    case PD_CMD_ISCONNECTED:
        // Writes 1 or 0 through the pointer; a missing application counts as not connected.
        if (data)
            *reinterpret_cast<int*>(data) = app && app->IsSomeDocumentConnected() ? 1 : 0;
        break;
    case PD_CMD_DISCONNECT:
        if (app)
            app->ResetConnectedInstruments();
        break;
    case PD_CMD_ISNOTEXTRACTED:
        if (data)
            *reinterpret_cast<int*>(data) = app && app->IsSomePureDyeNotExtracted() ? 1 : 0;
        break;
    default:
        break;
    }
    return 0;
}

void CMainFrame::MapHandlers()
{
    // The application behind the document handles this whole range itself; the frame just passes
    // the id on.
    OnCommandRange(4000, 5999, [this](UINT id) {
        CSHDoc* doc = GetActiveSHDocument();
        if (!doc)
            return;
        // Before the event and not after it, since the analysis reads the settings that the typed
        // value has to reach.
        if (id == ID_ANALYSIS_ANALYZE)
            TakeTheValueBeingTyped();
        doc->SendEventToApplication(AP_EVENT_ONCOMMAND, static_cast<intptr_t>(id), 0);
    });
    OnCommandId(ID_TOOLS_REPORTSETTINGS, [this] {
        if (CSHDoc* doc = GetActiveSHDocument())
            doc->SendEventToApplication(AP_EVENT_REPORTSETTINGS, 0, 0);
    });
    OnCommandId(ID_VIEW_WELLINSPECTOR, [this] {
        if (CSHDoc* doc = GetActiveSHDocument())
            doc->ToggleWellInspector();
    });
    OnCommandId(ID_TOOLS_DETECTORMANAGER, [this] { OpenDetectorManager(); });
    OnCommandId(ID_TOOLS_MARKERMANAGER, [this] { OpenMarkerManager(); });
    OnCommandId(ID_TOOLS_DYEMANAGER, [this] {
        if (CSHDoc* doc = GetActiveSHDocument())
            doc->OpenDyeManager();
    });
    OnCommandId(ID_TOOLS_COMMENTS, [this] {
        if (CSHDoc* doc = GetActiveSHDocument())
            doc->OpenComments();
    });
    OnCommandId(ID_INSTRUMENT_CALIBRATE, [this] { OnCalibrate(); });
    OnCommandId(ID_INSTRUMENT_CONTROL, [this] { OnCalibrate(); });
    // Start, Stop and Disconnect go to the hub's instrument and do not look at the active
    // document. It is their update handlers, through ConnectedActive, that tie them to the
    // connected document.
    OnCommandId(ID_INSTRUMENT_START, [] {
        if (CSHApp* hub = CSHApp::Get(); hub && hub->GetInstrument())
            hub->GetInstrument()->MenuStart();
    });
    OnCommandId(ID_INSTRUMENT_STOP, [] {
        if (CSHApp* hub = CSHApp::Get(); hub && hub->GetInstrument())
            hub->GetInstrument()->MenuStop();
    });
    OnCommandId(ID_INSTRUMENT_DISCONNECT, [] {
        if (CSHApp* hub = CSHApp::Get(); hub && hub->GetInstrument())
            hub->GetInstrument()->Reset(true);
    });
    OnCommandId(ID_INSTRUMENT_FUNCTIONTEST, [this] {
        CSHDoc* doc = GetActiveSHDocument();
        if (IDC* inst = doc ? doc->GetInstrument() : nullptr)
            inst->DoCommand(doc, DC_CMD_FUNCTIONTEST, 0, 0);
    });
    OnCommandId(ID_STUDY_PLATES, [this] {
        if (CSHDoc* doc = GetActiveSHDocument(); doc && doc->IsRQS())
            doc->ShowStudyPlatesDialog();
    });
    // The document's own save and close: a new document asks for its name,
    // a named one is written where it came from; closing asks to save first.
    OnCommandId(ID_FILE_SAVE, [this] {
        // The path pointer holds for the length of the call, even if GetPathName returns a
        // temporary, which lives until the full expression ends.
        if (CSHDoc* doc = GetActiveSHDocument())
            doc->SaveRequest(doc->GetPathName().empty() ? nullptr : doc->GetPathName().c_str());
    });
    OnCommandId(ID_FILE_SAVE_AS, [this] {
        if (CSHDoc* doc = GetActiveSHDocument())
            doc->DoSave(nullptr, true, true);
    });
    OnCommandId(ID_FILE_CLOSE, [this] {
        // A false answer from SaveModified leaves the document open.
        if (CSHDoc* doc = GetActiveSHDocument(); doc && doc->SaveModified())
            doc->OnCloseDocument();
    });
    OnCommandId(ID_FILE_IMPORTSETUP, [this] {
        if (CSHDoc* doc = GetActiveSHDocument())
            doc->ImportSampleSetup();
    });
    // Topic 0 from the frame; CChildFrame maps the same id to its own document's topic.
    OnCommandId(ID_HELP_CONTENTS, [] {
        if (CWinApp* app = AfxGetApp())
            app->WinHelp(0, 1);
    });
    // The view prints when there is one; a study without a view asks its
    // application.
    for (const bool preview : {false, true})
        OnCommandId(preview ? ID_FILE_PRINT_PREVIEW : ID_FILE_PRINT, [this, preview] {
            CSHDoc* doc = GetActiveSHDocument();
            if (!doc)
                return;
            if (CView* view = doc->GetFirstView())
                view->DoFilePrint(preview);
            else if (doc->IsRQS())
                doc->SendEventToApplication(preview ? AP_EVENT_RQPRINTPREVIEW : AP_EVENT_RQPRINT, 0, 0);
        });
    OnCommandId(ID_VIEW_TOOLBAR, [this] {
        QToolBar* bar = (m_studyShown ? m_wndRQSToolBar : m_wndToolBar).GetToolBar();
        bar->setVisible(!bar->isVisible());
    });
    OnCommandId(ID_VIEW_STATUS_BAR, [this] {
        QStatusBar* bar = m_wndStatusBar.GetStatusBar();
        bar->setVisible(!bar->isVisible());
    });
    OnCommandId(ID_WINDOW_CASCADE, [this] { MDICascade(); });
    // Qt's MDI area has a single tiling, so this command and ID_WINDOW_ARRANGE give the same
    // layout.
    OnCommandId(ID_WINDOW_TILE_HORZ, [this] { GetMdiArea()->tileSubWindows(); });
    OnCommandId(ID_WINDOW_ARRANGE, [this] { GetMdiArea()->tileSubWindows(); });
}

void CMainFrame::MapUpdateHandlers()
{
    // The application's own items show what the application made of them
    // (request 4120 or its pop-up event); a tool button of one is enabled.
    // The handlers of single ids below come first.
    OnUpdateCommandRange(4000, 5999, [](CCmdUI* ui, UINT) {
        // No menu means that a tool button is being updated, and there is no item whose state
        // could be read.
        if (!ui->m_pMenu) {
            ui->Enable(TRUE);
            return;
        }
        // The item's present state is read back and set again, so that the update keeps what the
        // application chose. Either the grey or the disabled bit is enough to disable it.
        const UINT state = ui->m_pMenu->GetMenuState(ui->m_nIndex, MF_BYPOSITION);
        ui->Enable(!(state & (MF_GRAYED | MF_DISABLED)));
        if (state & MF_CHECKED)
            ui->SetCheck(1);
    });
    auto always = [](CCmdUI* ui) { ui->Enable(TRUE); };
    for (UINT id : {57664u, 57600u, 57601u})
        OnUpdateCommand(id, [](CCmdUI* ui) {
            ui->Enable(TRUE);
            ui->SetCheck(0);
        });
    for (UINT id : {57665u, 6011u, 6052u})
        OnUpdateCommand(id, always);
    OnUpdateCommand(ID_VIEW_TOOLBAR, [this](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck((m_studyShown ? m_wndRQSToolBar : m_wndToolBar).GetToolBar()->isVisible() ? 1 : 0);
    });
    OnUpdateCommand(ID_VIEW_STATUS_BAR, [this](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(m_wndStatusBar.GetStatusBar()->isVisible() ? 1 : 0);
    });
    // Both tests are needed, because NoRun is also true when there is no document.
    auto docNoRun = [this](CCmdUI* ui) { ui->Enable(GetActiveSHDocument() && NoRun()); };
    for (UINT id : {57602u, 6022u, 57609u, 57606u})
        OnUpdateCommand(id, docNoRun);
    for (UINT id : {57607u, 57604u})
        OnUpdateCommand(id, [this](CCmdUI* ui) {
            ui->Enable(GetActiveSHDocument() && NoRun());
            ui->SetCheck(0);
        });
    OnUpdateCommand(57603, [this](CCmdUI* ui) {
        CSHDoc* doc = GetActiveSHDocument();
        // The document writes its answer through the pointer. Starting at 0 makes an unanswered
        // request count as not modified, which leaves the item disabled.
        intptr_t modified = 0;
        if (doc)
            doc->DoCommand(doc, SH_CMD_ISMODIFIED, 0, reinterpret_cast<intptr_t>(&modified));
        ui->Enable(doc && modified && NoRun());
    });
    OnUpdateCommand(ID_FILE_IMPORTSETUP, [this](CCmdUI* ui) {
        CSHDoc* d = GetActiveSHDocument();
        ui->Enable(d && NoRun() && (d->IsAQ() || d->IsAD() || d->IsPM() || d->IsRQP()));
    });
    OnUpdateCommand(ID_VIEW_WELLINSPECTOR, [this](CCmdUI* ui) {
        CSHDoc* d = GetActiveSHDocument();
        ui->Enable(d && !d->IsRQS() && NoRun());
        CSHApp* hub = CSHApp::Get();
        // The check follows the hub's flag and not the document, so it can show on an item that is
        // disabled.
        ui->SetCheck(hub && hub->m_bShowWellInspector ? 1 : 0);
    });
    for (UINT id : {6017u, 6032u, 6018u})
        OnUpdateCommand(id, [this](CCmdUI* ui) {
            CSHDoc* d = GetActiveSHDocument();
            ui->Enable(d && !d->IsRQS() && NoRun());
        });
    OnUpdateCommand(ID_TOOLS_REPORTSETTINGS, [this](CCmdUI* ui) {
        CSHDoc* d = GetActiveSHDocument();
        ui->Enable(d && !d->IsRQP() && NoRun());
    });
    OnUpdateCommand(ID_ANALYSIS_5903, [this](CCmdUI* ui) {
        CSHDoc* d = GetActiveSHDocument();
        // A document of the IsDyecal kind has this item only until it holds data; the other kinds
        // allowed here have it with or without data.
        ui->Enable(d && !d->IsBackground() && !(d->IsDyecal() && d->HasData()) && d->GetFileManager() &&
                   !d->IsRQP() && NoRun());
    });
    OnUpdateCommand(ID_ANALYSIS_ANALYZE, [this](CCmdUI* ui) {
        CSHDoc* d = GetActiveSHDocument();
        // Needs data, changed results and no run together. The document is told of a false value
        // too, so the panel goes back once the analysis is up to date.
        const bool pending = d && d->HasData() && d->IsResultsChanged() && NoRun();
        ui->Enable(pending);
        // The main panel shows it too: the amplification viewer's bar turns
        // red and its Analyze button follows.
        if (d)
            d->EnableViewAnalysis(pending);
    });
    // The text follows the active document, the enabling the connected one: an IsAD document that
    // is not connected shows "Pre-read", greyed.
    OnUpdateCommand(ID_INSTRUMENT_START, [this](CCmdUI* ui) {
        CSHDoc* d = GetActiveSHDocument();
        ui->SetText(d && (d->IsAD() || d->IsPM()) ? "Pre-read" : "Start");
        CSHDoc* c = ConnectedActive();
        ui->Enable(c && c->GetInstrument() && c->GetInstrument()->CanMenuStart());
    });
    OnUpdateCommand(ID_INSTRUMENT_STOP, [this](CCmdUI* ui) {
        CSHDoc* d = GetActiveSHDocument();
        ui->SetText(d && (d->IsAD() || d->IsPM()) ? "Post-read" : "Stop");
        CSHDoc* c = ConnectedActive();
        ui->Enable(c && c->GetInstrument() && c->GetInstrument()->CanMenuStop());
    });
    OnUpdateCommand(ID_INSTRUMENT_DISCONNECT, [this](CCmdUI* ui) {
        CSHDoc* c = ConnectedActive();
        ui->Enable(c && c->GetInstrument() && c->GetInstrument()->CanDisconnect());
    });
    for (UINT id : {6007u, 6034u, 6000u})
        OnUpdateCommand(id, [this](CCmdUI* ui) {
            CSHDoc* d = GetActiveSHDocument();
            // The document's own instrument is asked, with no test that the document is the
            // connected one, unlike ID_INSTRUMENT_CONTROL below.
            IDC* inst = d ? d->GetInstrument() : nullptr;
            ui->Enable(inst && inst->IsCameraInitialized());
        });
    OnUpdateCommand(ID_INSTRUMENT_CONTROL, [this](CCmdUI* ui) {
        CSHDoc* c = ConnectedActive();
        const bool on = c && c->GetInstrument() && c->GetInstrument()->IsCameraInitialized();
        // The text is set on every update, so the item changes its name both when the camera
        // becomes ready and when it is lost.
        ui->SetText(on ? "Instrument Control..." : "Instrument is offline");
        ui->Enable(on);
    });
    OnUpdateCommand(ID_OMIT_WELL, [this](CCmdUI* ui) {
        CSHDoc* d = GetActiveSHDocument();
        ui->Enable(d != nullptr);
        // The check comes from the document's well inspector; without one the item is unchecked
        // but stays enabled.
        ui->SetCheck(d && d->m_pWellInspector ? d->m_pWellInspector->GetOmitCheck() : 0);
    });
}
