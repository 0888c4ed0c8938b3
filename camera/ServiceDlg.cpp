/*
 * Runs single exposures and a repeating image loop against the camera manager, and starts the
 * service dialogs. Image requests are asynchronous: OnSnapshot or TakeLoopImage hands the exposure
 * to the manager, and the outcome returns as a window message to OnAcquisition, which transfers,
 * extracts and shows the image and, in a loop, schedules the next request. The loop is thus a
 * chain of messages and timer ticks that goes on while m_looping is set. Typed values reach the
 * members through UpdateData(TRUE), so handlers that depend on them call it first; Refresh goes
 * the other way and shows the manager's state.
 */
#include "ServiceDlg.h"

#include "CCDDlgs.h"
#include "CameraDialogs.h"
#include "DigitalIODlgs.h"
#include "EngineeringDlg.h"
#include "RoiInspectorDlg.h"

#include "CMNTiffImage.h"
#include "Clock.h"
#include "MartenManager.h"
#include "MartenMessages.h"
#include "MartenResources.h"
#include "Menu.h"
#include "MenuResources.h"
#include "ModuleScope.h"
#include "Presenter.h"
#include "TiffscopeCtrl.h"

#include <QWidget>

#include <chrono>

namespace orvex::camera {

namespace {

// The index in this table is the case number in OnRunServiceFunction: the combo box is filled in
// this order and its selection is switched on. Inserting or moving an entry means renumbering the
// cases.
constexpr const char* kFunctions[] = {"CCD Diagnostics",         "Uniformity Test",
                                      "ROI Calibration",         "Digital I/O Diagnostics",
                                      "Digital I/O Firmware Download", "Engineering Configuration"};
// The index is the filter wheel position, from 0 for Filter D to 4 for Filter E. The control ids
// run in another order (Filter C is 3048, Filter A is 3046), so a position must be turned into an
// id through this table, not by adding to the first id.
constexpr int kFilterRadios[] = {IDC_SVC_FILTER_D, IDC_SVC_FILTER_C, IDC_SVC_FILTER_B, IDC_SVC_FILTER_A,
                                 IDC_SVC_FILTER_E};

constexpr const char* kFailedImageText =
    "Failed to completely acquire CCD image, possible causes are :\n\n"
    "(1) Power is off CCD camera system\n"
    "(2) USB cable is broken, disconnected, or partially connected\n"
    "(3) USB drivers or firmware are missing or corrupted\n\n"
    "Please identify and resolve these issues.\n\n"
    "Would you like to re-initialize the system now?";

} // namespace

// The filter radio buttons must stay together in the order of kFilterRadios, with the GROUP flag
// on the first, because the radio exchange stores a button's place in its group as m_filter. The
// Custom entry is a placeholder that OnInitDialog replaces with the spin control, and the Close
// button carries IDCANCEL so that it ends in OnCancel.
std::vector<DialogTemplate> ServiceDialogTemplates()
{
    DialogTemplate t;
    t.id = IDD_SERVICE;
    t.caption = "TVQ Orvex K4Q Service";
    t.size = CSize(480, 262);
    using K = ControlKind;
    t.controls = {
        {K::OleControl, IDC_SVC_VIEWER, CTiffscope::ClassId(), CRect(7, 7, 327, 247), 0},
        {K::Static, -1, "Intensity", CRect(7, 250, 40, 258), 0},
        {K::Static, IDC_SVC_INTENSITY, "", CRect(42, 250, 90, 258), 0},
        {K::Static, -1, "Row", CRect(100, 250, 120, 258), 0},
        {K::Static, IDC_SVC_ROW, "", CRect(122, 250, 170, 258), 0},
        {K::Static, -1, "Col", CRect(180, 250, 200, 258), 0},
        {K::Static, IDC_SVC_COL, "", CRect(202, 250, 250, 258), 0},
        {K::GroupBox, -1, "Filter", CRect(335, 7, 473, 57), 0},
        {K::RadioButton, IDC_SVC_FILTER_D, "Filter D", CRect(341, 17, 400, 27), ctl::GROUP},
        {K::RadioButton, IDC_SVC_FILTER_C, "Filter C", CRect(405, 17, 470, 27), 0},
        {K::RadioButton, IDC_SVC_FILTER_B, "Filter B", CRect(341, 29, 400, 39), 0},
        {K::RadioButton, IDC_SVC_FILTER_A, "Filter A", CRect(405, 29, 470, 39), 0},
        {K::RadioButton, IDC_SVC_FILTER_E, "Filter E", CRect(341, 41, 400, 51), 0},
        {K::CheckBox, IDC_SVC_SHUTTER, "Shutter Open", CRect(335, 61, 473, 71), 0},
        {K::Static, -1, "Exposure Time (ms)", CRect(335, 76, 410, 84), 0},
        {K::Edit, IDC_SVC_EXPOSURE, "", CRect(412, 74, 460, 86), 0},
        {K::Custom, IDC_SVC_SPIN, "", CRect(460, 74, 470, 86), 0},
        {K::Button, IDC_SVC_SNAPSHOT, "Snapshot", CRect(335, 90, 400, 104), 0},
        {K::Button, IDC_SVC_LOOP, "Loop", CRect(405, 90, 473, 104), 0},
        {K::Static, -1, "Loop Count", CRect(335, 110, 410, 118), 0},
        {K::Edit, IDC_SVC_LOOP_COUNT, "", CRect(412, 108, 473, 120), ctl::READONLY},
        {K::Static, -1, "Loop Delay", CRect(335, 125, 410, 133), 0},
        {K::Edit, IDC_SVC_DELAY, "", CRect(412, 123, 473, 135), 0},
        {K::CheckBox, IDC_SVC_RESET, "Reset Count", CRect(335, 139, 473, 149), 0},
        {K::CheckBox, IDC_SVC_ROTATE, "Rotate All Filters", CRect(335, 151, 473, 161), 0},
        {K::CheckBox, IDC_SVC_EXTRACT, "Extract Raw Data", CRect(335, 163, 473, 173), 0},
        {K::CheckBox, IDC_SVC_APPEND, "Append to CSV Files", CRect(335, 175, 473, 185), 0},
        {K::Static, -1, "Lamp Control", CRect(335, 190, 390, 198), 0},
        {K::ComboBox, IDC_SVC_LAMP, "", CRect(392, 188, 473, 200), 0},
        {K::Static, -1, "Service Functions", CRect(335, 204, 473, 212), 0},
        {K::ComboBox, IDC_SVC_FUNCTIONS, "", CRect(335, 214, 473, 226), 0},
        {K::Button, IDC_SVC_RUN, "Run Service Function", CRect(335, 229, 473, 243), 0},
        {K::Button, IDCANCEL, "Close", CRect(423, 246, 473, 260), 0},
    };
    return {t};
}

// Files the menu under kModuleName, the same name ContextMenu opens a resource scope for; if this
// has not run, the menu cannot be loaded there and a right click shows nothing. The commands sit
// inside one popup because ContextMenu shows submenu 0.
void RegisterServiceMenu()
{
    orvex::fw::RegisterMenuResource(kModuleName, IDR_SERVICE_MENU,
                                    {{MF_POPUP,
                                      0,
                                      "Service",
                                      {
                                          {MF_STRING, ID_SVC_ENGINEERING, "Engineering Configuration", {}},
                                          {MF_STRING, ID_SVC_CCD_PROPERTIES, "CCD Properties", {}},
                                          {MF_STRING, ID_SVC_DIO_PANEL, "Digital I/O Test Panel", {}},
                                          {MF_SEPARATOR, 0, "", {}},
                                          {MF_STRING, ID_SVC_USER_DATA, "View User Data", {}},
                                          {MF_STRING, ID_SVC_CSV_TO_LBV, "Convert CSV to LBV", {}},
                                          {MF_SEPARATOR, 0, "", {}},
                                          {MF_STRING, ID_SVC_SIMULATION, "Simulation Mode ...", {}},
                                      }}});
}

CServiceDlg::CServiceDlg(MartenManager* manager, CWnd* parent) : CDialog(IDD_SERVICE, parent), m_manager(manager)
{
    MapMessage(WM_CAMERA_ACQUISITION, [this](WPARAM w, LPARAM l) { return OnAcquisition(w, l); });
    // ScheduleNextImage posts this when the delay is too short for a timer.
    MapMessage(WM_SERVICE_NEXT_IMAGE, [this](WPARAM, LPARAM) {
        TakeLoopImage();
        return LRESULT(0);
    });
    // 1234 is also the value of the ROI Inspector's WM_ROI_SHOW_MASK; this dialog answers it with
    // 0 and does nothing.
    MapMessage(WM_SERVICE_IGNORED, [](WPARAM, LPARAM) { return LRESULT(0); });
    // The position is captured by value, so each button keeps its own wheel position after the
    // loop variable has moved on.
    for (int position = 0; position < 5; ++position)
        MapNotify(BN_CLICKED, kFilterRadios[position], [this, position] { OnFilter(position); });
    MapNotify(BN_CLICKED, IDC_SVC_SHUTTER, [this] {
        // The click has changed only the check box; the exchange brings its new state into
        // m_shutter before the shutter is commanded from it.
        UpdateData(TRUE);
        orvex::BusyScope busy;
        if (m_manager)
            m_manager->OpenShutter(m_shutter != 0);
    });
    MapNotify(CBN_SELENDOK, IDC_SVC_LAMP, [this] { OnLamp(); });
    MapNotify(BN_CLICKED, IDC_SVC_SNAPSHOT, [this] { OnSnapshot(); });
    MapNotify(BN_CLICKED, IDC_SVC_LOOP, [this] { OnLoop(); });
    MapNotify(BN_CLICKED, IDC_SVC_RUN, [this] { OnRunServiceFunction(); });
    MapMessage(WM_RBUTTONUP, [this](WPARAM, LPARAM l) {
        ContextMenu(CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)));
        return LRESULT(0);
    });
}

CServiceDlg::~CServiceDlg() = default;

void CServiceDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_SVC_VIEWER, m_viewer);
    DDX_Text(dx, IDC_SVC_EXPOSURE, m_exposure);
    DDX_Check(dx, IDC_SVC_SHUTTER, m_shutter);
    // m_filter counts from Filter D within the radio group, which makes it the wheel position and
    // the index into kFilterRadios and m_counters as well.
    DDX_Radio(dx, IDC_SVC_FILTER_D, m_filter);
    DDX_Text(dx, IDC_SVC_LOOP_COUNT, m_loopCount);
    DDX_Check(dx, IDC_SVC_EXTRACT, m_extract);
    DDX_Check(dx, IDC_SVC_APPEND, m_append);
    DDX_Text(dx, IDC_SVC_DELAY, m_delay);
    DDX_Check(dx, IDC_SVC_RESET, m_reset);
    DDX_Check(dx, IDC_SVC_ROTATE, m_rotate);
}

// Fills the lists before Refresh selects in them, and puts the spin control in place of its
// placeholder before giving it a buddy and a range. The viewer is bound to its control by
// DoDataExchange, so that has to have run before m_viewer is used here.
BOOL CServiceDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_SVC_LOOP, "Start Loop");
    auto* lamp = static_cast<CComboBox*>(GetDlgItem(IDC_SVC_LAMP));
    // The list index is cast to LampState in OnLamp, so the order must match its values 0, 1 and
    // 2.
    for (const char* s : {"Off", "Idle", "Max"})
        lamp->AddString(s);
    if (m_manager) {
        // Opening the dialog commands the lamp to maximum; the list then shows the state read back
        // from the manager, not the one asked for.
        m_manager->SetLampState(LAMP_MAX);
        lamp->SetCurSel(int(m_manager->GetLampState()));
    } else {
        lamp->EnableWindow(FALSE);
    }
    auto* functions = static_cast<CComboBox*>(GetDlgItem(IDC_SVC_FUNCTIONS));
    for (const char* f : kFunctions)
        functions->AddString(f);
    functions->SetCurSel(0);
    EnableControls(m_manager && !m_manager->IsSimulationMode() && m_manager->IsAcquisitionAvailable());
    Refresh();
    m_spin.CreateInPlaceOf(0, this, IDC_SVC_SPIN);
    m_spin.SetBuddy(GetDlgItem(IDC_SVC_EXPOSURE));
    m_spin.SetRange32(0, 20480);
    // 4095, the highest value of a 12-bit pixel.
    m_viewer.SetMaxImageIntensity((1 << 12) - 1);
    if (auto* control = dynamic_cast<CTiffscopeCtrl*>(m_viewer.GetWidget())) {
        // The handler keeps the window handle instead of this and looks the dialog up at each
        // signal, so a signal without a matching window is dropped. With the control as context
        // object, Qt ends the connection when the control is destroyed.
        const HWND self = GetSafeHwnd();
        QObject::connect(control, &CTiffscopeCtrl::NewPixelIntensityAt, control, [self](int value, int x, int y) {
            if (CWnd* dlg = CWnd::FromHandle(self)) {
                dlg->SetDlgItemText(IDC_SVC_INTENSITY, std::to_string(value));
                // y is the row and x the column of the pixel.
                dlg->SetDlgItemText(IDC_SVC_ROW, std::to_string(y));
                dlg->SetDlgItemText(IDC_SVC_COL, std::to_string(x));
            }
        });
        // The control's own context menu stays; the dialog's shows elsewhere.
    }
    return TRUE;
}

// The argument governs only the snapshot, loop and run buttons. The wheel and mask controls follow
// the manager's present state whatever is passed, so a call with false while an image is pending
// still leaves the shutter box usable if the wheel can be controlled.
void CServiceDlg::EnableControls(bool on)
{
    for (int id : {IDC_SVC_SNAPSHOT, IDC_SVC_LOOP, IDC_SVC_RUN})
        GetDlgItem(id)->EnableWindow(on);
    const bool wheel = m_manager && m_manager->IsFilterWheelControlAvailable();
    for (int id : {IDC_SVC_SHUTTER, IDC_SVC_FILTER_D, IDC_SVC_FILTER_A, IDC_SVC_FILTER_B, IDC_SVC_FILTER_C})
        GetDlgItem(id)->EnableWindow(wheel);
    const bool masks = m_manager && m_manager->AreMasksLoaded();
    GetDlgItem(IDC_SVC_APPEND)->EnableWindow(masks);
    GetDlgItem(IDC_SVC_EXTRACT)->EnableWindow(masks);
}

// Reads shutter, lamp and wheel from the manager and then writes the exchanged members to the
// controls. That last step also overwrites text typed since the last UpdateData(TRUE), so callers
// read the controls first if the text matters.
void CServiceDlg::Refresh()
{
    if (!m_manager)
        return;
    m_shutter = m_manager->IsShutterOpen() ? 1 : 0;
    auto* lamp = static_cast<CComboBox*>(GetDlgItem(IDC_SVC_LAMP));
    const int state = int(m_manager->GetLampState());
    // A state outside the three list entries, such as -1, clears the selection.
    lamp->SetCurSel(state >= 0 && state <= 2 ? state : -1);
    m_filter = m_manager->GetFilterWheelPosition();
    UpdateData(FALSE);
}

void CServiceDlg::OnFilter(int position)
{
    orvex::BusyScope busy;
    // Set even without a manager, so the member agrees with the button just clicked.
    m_filter = position;
    if (!m_manager)
        return;
    if (position == 0)
        m_manager->MoveToFWPos(0, true);
    else
        m_manager->MoveToFWPos(position, false);
}

void CServiceDlg::OnLamp()
{
    const int selection = static_cast<CComboBox*>(GetDlgItem(IDC_SVC_LAMP))->GetCurSel();
    if (selection < 0)
        return;
    // Without a manager the result shown is -101, and no lamp command is sent.
    ShowDigitalIOResult(*this, m_manager ? m_manager->SetLampState(LampState(selection)) : -101);
}

bool CServiceDlg::OnNotify(int code, int id, NMHDR* header)
{
    if (code == UDN_DELTAPOS && id == IDC_SVC_SPIN && header) {
        auto* n = reinterpret_cast<NMUPDOWN*>(header);
        // Typed text is taken in first, so the step starts from what the user sees; text that
        // fails the exchange stops the step.
        if (!UpdateData(TRUE))
            return true;
        m_exposure = SpinStep(m_exposure, n->iDelta > 0);
        SetDlgItemInt(IDC_SVC_EXPOSURE, m_exposure);
        // A nonzero result tells the spin control not to move its own position, since the new
        // exposure has already been written to the edit box.
        n->result = 1;
        return true;
    }
    return CDialog::OnNotify(code, id, header);
}

// Numbers the images of each filter separately, from 1, for as long as the dialog object lives.
// Two images on filter 2 get 1 and 2, and a first one on filter 3 then gets 1. With extraction off
// or a filter outside 0 to 4 the tag is 0 and no counter moves.
short CServiceDlg::NextTag()
{
    if (!m_extract || m_filter < 0 || m_filter > 4)
        return 0;
    return ++m_counters[size_t(m_filter)];
}

void CServiceDlg::OnSnapshot()
{
    if (!UpdateData(TRUE))
        return;
    // Blocks a second request while one is pending; OnAcquisition enables the buttons again. An
    // exposure of 0 is accepted here, while the uniformity test demands more than 0.
    EnableControls(false);
    if (m_exposure < 0) {
        MessageBox("Change Exposure time: ExpTime >= 0 .", kCaption, orvex::mb::OK | orvex::mb::ICONWARNING);
        EnableControls(true);
        return;
    }
    if (!m_manager)
        return;
    m_tag = NextTag();
    // The window is named before the request, so that the outcome has somewhere to be sent.
    m_manager->EnableMsgWindow(GetSafeHwnd());
    m_manager->AsyncAcquireImage(m_exposure, 0, m_manager->GetNumSnapshots(), m_tag);
}

// Acts on two codes: 5 is a failed acquisition and 4 an image to process; others are ignored. The
// path for 4 looks at m_looping when the image arrives, not when it was requested, so an image
// still pending when the loop is stopped is saved and shown like a snapshot and is not counted.
LRESULT CServiceDlg::OnAcquisition(WPARAM wParam, LPARAM lParam)
{
    if (!m_manager || (wParam != 4 && wParam != 5))
        return 0;
    if (wParam == 5) {
        const int answer = MessageBox(kFailedImageText, kCaption, orvex::mb::YESNO | orvex::mb::ICONWARNING);
        EnableControls(true);
        // A failed image ends the loop: nothing would ever take the next one.
        if (m_looping)
            OnLoop();
        if (answer == IDYES) {
            // Only a restart that returns 0 leaves the buttons enabled, and Refresh then shows the
            // state the instrument came up in. Answering No, or a failed restart, falls through to
            // disabling them.
            m_manager->Terminate();
            if (m_manager->Initialize() == 0) {
                EnableControls(true);
                Refresh();
                return 0;
            }
        }
        EnableControls(false);
        return 0;
    }
    const bool ok = m_manager->IsLastImageValid() ? m_manager->TransferCCDBuffer(false) : false;
    // This must come before the rotation below, which moves m_filter on to the filter of the next
    // image.
    if (m_extract)
        m_manager->ExtractObjectsEx(m_filter, false, short(lParam), m_exposure, m_append != 0);
    if (m_looping) {
        // Loop images go from memory straight to the viewer and leave no snapshot file, so there
        // is no last path. If the transfer failed, the viewer keeps its earlier picture.
        m_lastImagePath.clear();
        if (ok)
            m_viewer.CopyImage(reinterpret_cast<intptr_t>(m_manager->GetImagePtr()));
    } else {
        // A snapshot is written to disk first and the viewer then loads that file; with an empty
        // path neither happens.
        m_lastImagePath = m_manager->GetSnapshotPathName();
        if (!m_lastImagePath.empty()) {
            CString path = m_lastImagePath;
            m_manager->SaveImage(path);
            m_viewer.LoadImage(m_lastImagePath.c_str());
        }
    }
    EnableControls(true);
    if (m_looping) {
        ++m_loopCount;
        SetDlgItemInt(IDC_SVC_LOOP_COUNT, m_loopCount);
        // EnableControls(true) above has just enabled the snapshot button, which must stay off
        // while the loop owns the camera.
        GetDlgItem(IDC_SVC_SNAPSHOT)->EnableWindow(FALSE);
        SetDlgItemText(IDC_SVC_LOOP, "Stop Loop");
        if (m_rotate) {
            // The wheel cycles through 0, 1, 2 and 3. After 3 the increment gives 4, so the
            // shutter closes for a pause of 1000 ms, the position returns to 0 and the shutter
            // opens again. A loop step that starts from Filter E gives 5 and wraps the same way.
            ++m_filter;
            if (m_filter > 3) {
                m_manager->OpenShutter(false);
                PauseWithWaitCursor(1000);
                m_filter = 0;
            }
            if (m_filter == 0) {
                m_manager->OpenShutter(true);
                m_manager->SetFilterWheelPosition(0, true);
            } else {
                m_manager->SetFilterWheelPosition(m_filter, false);
            }
            // Moves the mark directly, since UpdateData(FALSE) would also overwrite an exposure
            // being typed. The id range 3045 to 3050 covers the five radio buttons.
            CheckRadioButton(IDC_SVC_FILTER_D, IDC_SVC_FILTER_E, kFilterRadios[m_filter]);
        }
        ScheduleNextImage();
    }
    return 0;
}

// A delay of 251 ms or more uses the timer; 250 or less posts a message at once. Posting instead
// of calling TakeLoopImage lets the current handler return first, so the calls do not nest.
void CServiceDlg::ScheduleNextImage()
{
    if (m_delay > 250)
        m_timer = SetTimer(kLoopTimer, UINT(m_delay));
    else
        PostMessage(WM_SERVICE_NEXT_IMAGE, 0, 0);
}

// Toggles the loop. Stopping clears the flag and a pending timer, but does not recall an image
// already requested. Starting reads the controls first and gives up if the exchange fails; the
// delay box is then locked until the loop stops.
void CServiceDlg::OnLoop()
{
    if (m_looping) {
        m_looping = false;
        SetDlgItemText(IDC_SVC_LOOP, "Start Loop");
        GetDlgItem(IDC_SVC_SNAPSHOT)->EnableWindow(TRUE);
        GetDlgItem(IDC_SVC_DELAY)->EnableWindow(TRUE);
        if (m_timer)
            KillTimer(kLoopTimer);
        m_timer = 0;
        return;
    }
    if (!UpdateData(TRUE))
        return;
    // A rotating loop begins at position 0 whatever filter was selected, so its first image
    // matches the start of the cycle in OnAcquisition.
    if (m_rotate) {
        m_filter = 0;
        if (m_manager)
            m_manager->MoveToFWPos(0, true);
        CheckRadioButton(IDC_SVC_FILTER_D, IDC_SVC_FILTER_E, kFilterRadios[0]);
    }
    // Without the reset box, counting carries on from the previous loop.
    if (m_reset) {
        m_loopCount = 0;
        SetDlgItemInt(IDC_SVC_LOOP_COUNT, 0);
    }
    m_looping = true;
    SetDlgItemText(IDC_SVC_LOOP, "Stop Loop");
    GetDlgItem(IDC_SVC_SNAPSHOT)->EnableWindow(FALSE);
    GetDlgItem(IDC_SVC_DELAY)->EnableWindow(FALSE);
    ScheduleNextImage();
}

void CServiceDlg::OnTimer(uintptr_t id)
{
    if (id != kLoopTimer)
        return CDialog::OnTimer(id);
    // Makes the repeating timer fire once. The next one is set only after the image has been
    // processed, so the delay runs from the end of one image to the request for the next.
    KillTimer(kLoopTimer);
    m_timer = 0;
    TakeLoopImage();
}

void CServiceDlg::TakeLoopImage()
{
    // A posted next-image message can still arrive after the loop was stopped, and this test
    // discards it.
    if (!m_looping || !m_manager)
        return;
    m_tag = NextTag();
    m_manager->EnableMsgWindow(GetSafeHwnd());
    m_manager->AsyncAcquireImage(m_exposure, 0, m_manager->GetNumSnapshots(), m_tag);
}

void CServiceDlg::ContextMenu(CPoint at)
{
    if (m_looping) {
        MessageBox("Menu not available while looping,\nplease stop the loop and try again", LoadLibraryString(IDS_SUBSYSTEM),
                   orvex::mb::OK | orvex::mb::ICONINFORMATION);
        return;
    }
    HMENU loaded = nullptr;
    {
        // The scope ends as soon as the menu is loaded, so the dialogs opened below do not run
        // inside it.
        orvex::fw::ResourceModuleScope scope(kModuleName);
        loaded = orvex::fw::LoadMenuResource(IDR_SERVICE_MENU);
    }
    CMenu menu;
    if (!loaded || !menu.Attach(loaded) || !menu.GetSubMenu(0))
        return;
    QWidget* w = GetWidget();
    // The click arrives in dialog coordinates, while the popup is placed in screen coordinates.
    const QPoint global = w ? w->mapToGlobal(QPoint(at.x, at.y)) : QPoint(at.x, at.y);
    switch (orvex::fw::RunPopupMenu(menu.GetSubMenu(0)->GetSafeHmenu(), global.x(), global.y(), w)) {
    case ID_SVC_CCD_PROPERTIES: {
        CCCDPropertiesDlg dlg(m_manager, this);
        dlg.DoModal();
        break;
    }
    case ID_SVC_ENGINEERING: RunEngineeringConfiguration(); break;
    case ID_SVC_DIO_PANEL: {
        CDigitalIOPanelDlg dlg(m_manager, this);
        dlg.DoModal();
        break;
    }
    case ID_SVC_USER_DATA: {
        CUserDataDlg dlg(m_manager, this);
        dlg.DoModal();
        break;
    }
    case ID_SVC_SIMULATION: {
        const bool before = m_manager && m_manager->IsSimulationMode();
        CSimulationConfigDlg dlg(before, this);
        // Only the stored switch changes; the manager keeps its own flag.
        if (dlg.DoModal() == IDOK && dlg.Enabled() != before && m_manager)
            m_manager->SetSimulationMode(dlg.Enabled());
        break;
    }
    default: break; // "Convert CSV to LBV" has no action
    }
}

void CServiceDlg::OnRunServiceFunction()
{
    // Reads the controls so that the functions below work with the exposure on screen. The manager
    // test also covers the cases, which use m_manager without testing it again.
    if (!UpdateData(TRUE) || !m_manager || m_manager->IsSimulationMode())
        return;
    switch (static_cast<CComboBox*>(GetDlgItem(IDC_SVC_FUNCTIONS))->GetCurSel()) {
    case 0: {
        CCCDDiagnosticsDlg dlg(m_manager, m_exposure, this);
        dlg.DoModal();
        Refresh();
        break;
    }
    case 1: OnUniformityTest(); break;
    case 2: {
        CRoiInspectorDlg dlg(m_manager, this);
        dlg.DoModal();
        Refresh();
        // Calibration can change whether masks are loaded, so the two boxes that depend on them
        // are set again here without touching the other buttons.
        const bool masks = m_manager->AreMasksLoaded();
        GetDlgItem(IDC_SVC_APPEND)->EnableWindow(masks);
        GetDlgItem(IDC_SVC_EXTRACT)->EnableWindow(masks);
        break;
    }
    case 3: {
        CDigitalIOPanelDlg dlg(m_manager, this);
        dlg.DoModal();
        Refresh();
        break;
    }
    case 4: {
        CFirmwareDownloadDlg dlg(m_manager, this);
        dlg.DoModal();
        break;
    }
    case 5: RunEngineeringConfiguration(); break;
    default: break;
    }
}

void CServiceDlg::RunEngineeringConfiguration()
{
    CEngineeringConfigDlg dlg(m_manager, this);
    // The settings are applied after the modal loop has ended, while the dialog object still
    // exists.
    if (dlg.DoModal() == IDOK)
        dlg.Apply();
}

// Relies on OnRunServiceFunction having read the controls and checked the manager. The image is
// taken synchronously, and the shutter stays open until the test dialog closes.
void CServiceDlg::OnUniformityTest()
{
    orvex::BusyScope busy;
    const int answer = MessageBox(
        "You have selected to perform a uniformity test.  This test requires\n"
        "a uniform source and sample well-plate, if the instrument is setup\n"
        "properly, an automatic check will be performed to determine if\n"
        "the uniformity is within the specified maximum ratio of 2.0\n"
        "The ratio is calculated as : max well / min well.\n\n"
        "Perform test now ?",
        "Instrument Uniformity Test", orvex::mb::YESNO | orvex::mb::ICONINFORMATION);
    if (answer != IDYES)
        return;
    if (m_exposure <= 0) {
        MessageBox("Change Exposure time: ExpTime > 0 .", kCaption, orvex::mb::OK | orvex::mb::ICONWARNING);
        return;
    }
    // Remembers whether the shutter was closed on entry, so that one the user had already opened
    // is left open at the end.
    const bool openedHere = !m_shutter;
    if (openedHere)
        m_manager->OpenShutter(true);
    if (m_manager->AcquireImage(m_exposure, 0, m_manager->GetNumSnapshots(), 0))
        m_viewer.CopyImage(reinterpret_cast<intptr_t>(static_cast<CMNTiffImage*>(m_manager->GetImagePtr())));
    CUniformityTestDlg dlg(m_filter, m_manager, this);
    dlg.DoModal();
    if (openedHere)
        m_manager->OpenShutter(false);
}

void CServiceDlg::Close()
{
    if (m_timer)
        KillTimer(kLoopTimer);
    m_timer = 0;
    // Cleared so that a next-image message still in the queue finds no loop to continue.
    m_looping = false;
    if (m_manager)
        m_manager->DisableMsgWindow();
}

void CServiceDlg::OnCancel()
{
    // The timer and the message window are released before the base class ends the dialog, while
    // the window handle is still valid.
    Close();
    CDialog::OnCancel();
}

} // namespace orvex::camera

void MartenManager::ShowServiceDLG()
{
    // Registers the viewer control, which must be known before the template creates it. The scope
    // is declared before the dialog and so outlasts it, covering the whole modal run.
    InitMartenManagerEXTDLL();
    orvex::fw::ResourceModuleScope scope(orvex::camera::kModuleName);
    orvex::camera::CServiceDlg dlg(this);
    dlg.DoModal();
}
