/*
 * Runs a modal dialog that takes camera images through a chosen filter, has the manager find the
 * wells in them and stores the result as that filter's mask. Generate gets an image from the
 * camera or, under a simulated manager, from a file, and only a well count equal to the manager's
 * own enables Save. Generate and Save then post WM_ROI_SHOW_MASK, which lays the matching mask
 * file over the viewer. The handlers share m_exposure, m_filter and m_shutter, which
 * UpdateData(TRUE) refreshes from the controls, so a handler exchanges first and stops when that
 * fails. The manager may be null, and hardware calls are then skipped.
 */
#include "RoiInspectorDlg.h"

#include "CameraDialogs.h"
#include "CMNTiffImage.h"
#include "MartenManager.h"
#include "MartenResources.h"
#include "MartenUtility.h"
#include "ModuleScope.h"
#include "Presenter.h"
#include "TiffscopeCtrl.h"

#include <QObject>

#include <filesystem>
#include <fstream>

namespace orvex::camera {

namespace {

// Indexed by filter wheel position: 0 is Filter D and 3 is Filter A. The template's radio order
// and the rows in ShowMaskStates must agree with this, as DDX_Radio turns the order of the buttons
// into m_filter.
constexpr int kFilterRadios[] = {IDC_ROI_FILTER_D, IDC_ROI_FILTER_C, IDC_ROI_FILTER_B, IDC_ROI_FILTER_A};
constexpr int kMaxExposure = 8192;
// Applies when the edit field loses the focus; the spin, the filter buttons and the snapshot use
// kMaxExposure instead.
constexpr int kTypedLimit = 4096;
constexpr int kFallbackExposure = 1024;

// Too large a value falls back to 1024 rather than to the limit: with limit 8192, 8192 stays and
// 8193 becomes 1024. Negative values pass through, so callers that can meet them deal with them
// separately.
int HoldExposure(int exposure, int limit) { return exposure > limit ? kFallbackExposure : exposure; }

// The error_code overload keeps a bad path from throwing, and a folder counts as unreadable.
// Opening the file then proves access, which its mere existence would not.
bool IsReadableFile(const std::string& path)
{
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    return bool(in);
}

} // namespace

std::vector<DialogTemplate> RoiInspectorTemplates()
{
    DialogTemplate t;
    t.id = IDD_ROI_INSPECTOR;
    t.caption = "ROI Inspector";
    t.size = CSize(480, 262);
    using K = ControlKind;
    // The GROUP flag on Filter D starts the radio group and the one on the shutter box ends it. A
    // radio button added or moved between them shifts the indexes that m_filter holds. The spin
    // entry only reserves a place, which OnInitDialog fills with the real control.
    t.controls = {
        {K::OleControl, IDC_ROI_VIEWER, CTiffscope::ClassId(), CRect(7, 7, 327, 247), 0},
        {K::Static, -1, "Pixel Intensity", CRect(7, 250, 60, 258), 0},
        {K::Static, IDC_ROI_INTENSITY, "", CRect(62, 250, 120, 258), 0},
        {K::GroupBox, -1, "Filter", CRect(335, 7, 473, 45), 0},
        {K::RadioButton, IDC_ROI_FILTER_D, "Filter D", CRect(341, 17, 400, 27), ctl::GROUP},
        {K::RadioButton, IDC_ROI_FILTER_C, "Filter C", CRect(405, 17, 470, 27), 0},
        {K::RadioButton, IDC_ROI_FILTER_B, "Filter B", CRect(341, 29, 400, 39), 0},
        {K::RadioButton, IDC_ROI_FILTER_A, "Filter A", CRect(405, 29, 470, 39), 0},
        {K::CheckBox, IDC_ROI_SHUTTER, "Shutter Open", CRect(335, 49, 473, 59), ctl::GROUP},
        {K::Static, -1, "Exposure Time (ms)", CRect(335, 64, 410, 72), 0},
        {K::Edit, IDC_ROI_EXPOSURE, "", CRect(412, 62, 460, 74), 0},
        {K::Custom, IDC_ROI_SPIN, "", CRect(460, 62, 470, 74), 0},
        {K::Static, -1, "Lamp Control", CRect(335, 79, 390, 87), 0},
        {K::ComboBox, IDC_ROI_LAMP, "", CRect(392, 77, 473, 89), 0},
        {K::Button, IDC_ROI_SNAPSHOT, "Snapshot", CRect(335, 93, 400, 107), 0},
        {K::Button, IDC_ROI_GENERATE, "Generate Calibration", CRect(405, 93, 473, 107), 0},
        {K::Static, -1, "Wells Found", CRect(335, 112, 390, 120), 0},
        {K::Static, IDC_ROI_WELLS, "", CRect(392, 112, 473, 120), 0},
        {K::Button, IDC_ROI_SAVE, "Save Calibration", CRect(335, 124, 473, 138), 0},
        // The lines start below the box's frame, which its title pushes
        // down: the first one stays whole.
        {K::GroupBox, -1, "Masks Loaded", CRect(335, 142, 473, 202), 0},
        {K::Static, IDC_ROI_MASK_A, "", CRect(341, 155, 470, 163), 0},
        {K::Static, IDC_ROI_MASK_B, "", CRect(341, 166, 470, 174), 0},
        {K::Static, IDC_ROI_MASK_C, "", CRect(341, 177, 470, 185), 0},
        {K::Static, IDC_ROI_MASK_D, "", CRect(341, 188, 470, 196), 0},
        {K::Button, IDC_ROI_DONE, "Done", CRect(423, 246, 473, 260), 0},
    };
    return {t};
}

CRoiInspectorDlg::CRoiInspectorDlg(MartenManager* manager, CWnd* parent)
    : CDialog(IDD_ROI_INSPECTOR, parent), m_manager(manager)
{
    for (int position = 0; position < 4; ++position)
        MapNotify(BN_CLICKED, kFilterRadios[position], [this, position] { OnFilter(position); });
    MapNotify(EN_KILLFOCUS, IDC_ROI_EXPOSURE, [this] { OnExposureLeft(); });
    MapNotify(BN_CLICKED, IDC_ROI_SNAPSHOT, [this] { OnSnapshot(); });
    MapNotify(BN_CLICKED, IDC_ROI_GENERATE, [this] { OnGenerate(); });
    MapNotify(BN_CLICKED, IDC_ROI_SAVE, [this] { OnSave(); });
    // The exchange covers the whole dialog, so unreadable text in the exposure field also keeps
    // the shutter from moving.
    MapNotify(BN_CLICKED, IDC_ROI_SHUTTER, [this] {
        if (!UpdateData(TRUE))
            return;
        if (m_manager)
            m_manager->OpenShutter(m_shutter != 0);
    });
    MapNotify(CBN_SELENDOK, IDC_ROI_LAMP, [this] { OnLamp(); });
    MapNotify(BN_CLICKED, IDC_ROI_DONE, [this] { OnDone(); });
    MapMessage(WM_ROI_SHOW_MASK, [this](WPARAM w, LPARAM) { return OnShowMask(w); });
}

CRoiInspectorDlg::~CRoiInspectorDlg() = default;

void CRoiInspectorDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_ROI_VIEWER, m_viewer);
    DDX_Text(dx, IDC_ROI_EXPOSURE, m_exposure);
    DDX_Radio(dx, IDC_ROI_FILTER_D, m_filter);
    DDX_Check(dx, IDC_ROI_SHUTTER, m_shutter);
}

BOOL CRoiInspectorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_exposure = kFallbackExposure;
    GetDlgItem(IDC_ROI_SAVE)->EnableWindow(FALSE);
    m_filter = m_manager ? m_manager->GetFilterWheelPosition() : 0;
    // A position without a button becomes -1, which selects no radio button and makes OnShowMask
    // do nothing.
    if (m_filter < 0 || m_filter > 3)
        m_filter = -1;
    m_spin.CreateInPlaceOf(0, this, IDC_ROI_SPIN);
    m_spin.SetBuddy(GetDlgItem(IDC_ROI_EXPOSURE));
    m_spin.SetRange32(0, 20480);
    auto* lamp = static_cast<CComboBox*>(GetDlgItem(IDC_ROI_LAMP));
    // The order is the meaning: OnLamp casts the selected index straight to LampState, and
    // LAMP_IDLE serves as an index below.
    for (const char* s : {"Off", "Idle", "Max"})
        lamp->AddString(s);
    ShowMaskStates();
    PrepareLampAndShutter();
    // Matches the shutter that PrepareLampAndShutter has just opened; UpdateData(FALSE) below then
    // shows it together with the exposure and the filter.
    m_shutter = 1;
    lamp->SetCurSel(LAMP_IDLE);
    UpdateData(FALSE);
    if (auto* control = dynamic_cast<CTiffscopeCtrl*>(m_viewer.GetWidget())) {
        // The slot keeps the window handle instead of this and looks the dialog up at each signal,
        // so it holds no pointer that could outlive the dialog. With the control as context, the
        // connection ends when the control does.
        const HWND self = GetSafeHwnd();
        QObject::connect(control, &CTiffscopeCtrl::NewPixelIntensity, control, [self](int value) {
            if (CWnd* dlg = CWnd::FromHandle(self))
                dlg->SetDlgItemText(IDC_ROI_INTENSITY, std::to_string(value));
        });
    }
    return TRUE;
}

// The lamp at idle and the shutter open, each given a second to settle.
void CRoiInspectorDlg::PrepareLampAndShutter()
{
    if (!m_manager)
        return;
    // The pause follows only a real change, so calling this again before a calibration costs no
    // time when the lamp and shutter are already set.
    if (m_manager->GetLampState() != LAMP_IDLE) {
        m_manager->SetLampState(LAMP_IDLE);
        PauseWithWaitCursor(1000);
    }
    if (!m_manager->IsShutterOpen()) {
        m_manager->OpenShutter(1);
        PauseWithWaitCursor(1000);
    }
}

void CRoiInspectorDlg::ShowMaskStates()
{
    struct Row {
        int id;
        const char* name;
        int position;
    };
    static constexpr Row rows[] = {{IDC_ROI_MASK_A, "Filter A", 3},
                                   {IDC_ROI_MASK_B, "Filter B", 2},
                                   {IDC_ROI_MASK_C, "Filter C", 1},
                                   {IDC_ROI_MASK_D, "Filter D", 0}};
    // A simulated manager shows all four filters as OK without asking for masks; with no manager
    // they all read as required.
    const bool simulated = m_manager && m_manager->IsSimulationMode();
    for (const Row& r : rows) {
        const bool loaded = simulated || (m_manager && (r.position == 0   ? m_manager->IsMask0Loaded()
                                                        : r.position == 1 ? m_manager->IsMask1Loaded()
                                                        : r.position == 2 ? m_manager->IsMask2Loaded()
                                                                          : m_manager->IsMask3Loaded()));
        SetDlgItemText(r.id, std::string(r.name) + (loaded ? " : OK" : " : Mask Required"));
    }
}

void CRoiInspectorDlg::OnFilter(int position)
{
    if (!UpdateData(TRUE))
        return;
    // Set after the exchange, so the clicked position wins over whatever the exchange read from
    // the radio group.
    m_filter = position;
    m_exposure = HoldExposure(m_exposure, kMaxExposure);
    SetDlgItemInt(IDC_ROI_EXPOSURE, m_exposure);
    if (m_manager)
        m_manager->MoveToFWPos(position, position == 0);
}

void CRoiInspectorDlg::OnExposureLeft()
{
    bool ok = false;
    const int typed = GetDlgItemInt(IDC_ROI_EXPOSURE, &ok);
    if (!ok)
        return; // the next exchange names the bad text
    // Typing 5000 gives 1024, 4096 stays and -5 gives 0. The field is rewritten only when the
    // value changed.
    m_exposure = typed > kTypedLimit ? kFallbackExposure : typed < 0 ? 0 : typed;
    if (m_exposure != typed)
        SetDlgItemInt(IDC_ROI_EXPOSURE, m_exposure);
}

bool CRoiInspectorDlg::OnNotify(int code, int id, NMHDR* header)
{
    if (code == UDN_DELTAPOS && id == IDC_ROI_SPIN && header) {
        auto* n = reinterpret_cast<NMUPDOWN*>(header);
        // A nonzero result refuses the spin control's own step, as the new value comes from
        // SpinStep. It is set before the exchange so that the refusal also holds when the exposure
        // text is bad.
        n->result = 1;
        if (!UpdateData(TRUE))
            return true;
        m_exposure = HoldExposure(SpinStep(m_exposure, n->iDelta > 0), kMaxExposure);
        SetDlgItemInt(IDC_ROI_EXPOSURE, m_exposure);
        return true;
    }
    return CDialog::OnNotify(code, id, header);
}

void CRoiInspectorDlg::OnSnapshot()
{
    // The switch set under a manager of the hardware keeps the hardware
    // still; a simulated manager's images are the simulated camera's.
    if (!m_manager || (IsSimulationModeOn() && !m_manager->IsSimulationMode()))
        return;
    if (!UpdateData(TRUE))
        return;
    m_exposure = m_exposure < 0 ? 0 : HoldExposure(m_exposure, kMaxExposure);
    SetDlgItemInt(IDC_ROI_EXPOSURE, m_exposure);
    WriteInfoLog("ROI Inspector snapshot taken: exposure = %d, filter index = %d ", m_exposure, m_filter);
    // A new image no longer belongs to the last calibration, so saving needs another Generate,
    // even if the acquisition fails.
    GetDlgItem(IDC_ROI_SAVE)->EnableWindow(FALSE);
    if (m_manager->AcquireImage(m_exposure, 0, m_manager->GetNumSnapshots(), 0)) {
        m_viewer.HideMask();
        // The static_cast fixes the pointer type before the address becomes an integer, since a
        // plain integer carries no type for the viewer to convert from.
        m_viewer.CopyImage(reinterpret_cast<intptr_t>(static_cast<CMNTiffImage*>(m_manager->GetImagePtr())));
    }
}

void CRoiInspectorDlg::OnGenerate()
{
    if (IsSimulationModeOn() || !m_manager)
        return;
    if (!UpdateData(TRUE))
        return;
    WriteInfoLog("ROI Inspector calibration attempted: exposure = %d, filter index = %d ", m_exposure, m_filter);
    // Disabled before anything can return early, so a cancelled file choice, a zero exposure or a
    // failed acquisition leaves nothing to save.
    GetDlgItem(IDC_ROI_SAVE)->EnableWindow(FALSE);
    // A 384-well manager expects 384 wells, or it could never save.
    const int expected = m_manager->GetWellCount();
    long wells = 0;
    if (m_manager->IsSimulationMode()) {
        CString path, folder;
        // Pairs of label and pattern, each ended by a null; the literal's own final null closes
        // the list.
        static constexpr char kFilter[] = "Tiff Files\0*.tif\0All Files\0*.*\0";
        if (!ShowOpenFileDialog(GetSafeHwnd(), path, folder, kFilter, "", "tif", "Select TIFF File to Calibrate ROIs",
                                m_manager->GetUserTiffDir().c_str()))
            return;
        orvex::BusyScope busy;
        m_viewer.LoadImage(path.c_str());
        wells = m_manager->Calibrate(m_filter, false, expected, nullptr, path.c_str());
    } else {
        if (m_exposure < 1) {
            MessageBox("Change Exposure time: ExpTime > 0 .", LoadLibraryString(IDS_SUBSYSTEM),
                       orvex::mb::OK | orvex::mb::ICONWARNING);
            return;
        }
        PrepareLampAndShutter();
        if (!m_manager->AcquireImage(m_exposure, 0, m_manager->GetNumSnapshots(), 0))
            return;
        CString path = m_manager->GetCalTiffPathName();
        m_manager->SaveImage(path);
        m_viewer.LoadImage(path.c_str());
        wells = m_manager->Calibrate(m_filter, false, expected, nullptr, nullptr);
    }
    SetDlgItemText(IDC_ROI_WELLS, std::to_string(wells));
    // Both too few and too many wells keep Save disabled: with 96 expected, 95 or 97 only show
    // their count. The mask is posted rather than drawn here, so it appears after this handler has
    // returned.
    if (wells == expected) {
        GetDlgItem(IDC_ROI_SAVE)->EnableWindow(TRUE);
        PostMessage(WM_ROI_SHOW_MASK, 0, 0);
    }
}

LRESULT CRoiInspectorDlg::OnShowMask(WPARAM which)
{
    if (!m_manager || m_filter < 0)
        return 0;
    // 0, posted by OnGenerate, picks the intermediate mask that is not yet saved; 1, posted by
    // OnSave, picks the filter's stored mask. A file that can't be read leaves the viewer as it
    // is.
    const CString path =
        which == 0 ? m_manager->GenerateIntermediateMaskFilePath(m_filter) : m_manager->GenerateMaskFilePath(m_filter);
    if (IsReadableFile(path))
        m_viewer.AddMaskFromFile(path.c_str());
    return 0;
}

void CRoiInspectorDlg::OnSave()
{
    if (IsSimulationModeOn() || !m_manager)
        return;
    // One calibration can be saved once; Generate must succeed again to enable the button. The
    // mask states are read after UpdateMask so that they show its outcome.
    GetDlgItem(IDC_ROI_SAVE)->EnableWindow(FALSE);
    m_manager->UpdateMask(m_filter);
    PostMessage(WM_ROI_SHOW_MASK, 1, 0);
    ShowMaskStates();
}

void CRoiInspectorDlg::OnLamp()
{
    const int selection = static_cast<CComboBox*>(GetDlgItem(IDC_ROI_LAMP))->GetCurSel();
    if (selection < 0)
        return;
    // A missing manager is reported like a failed completion. Codes outside -103 to -100 end
    // without a message.
    const int rc = m_manager ? m_manager->SetLampState(LampState(selection)) : -101;
    const char* text = nullptr;
    switch (rc) {
    case -103: text = "DIGITALIO CMD_UNKNOWN"; break;
    case -102: text = "DIGITALIO CMD_ERROR"; break;
    case -101: text = "DIGITALIO CMD_FAILED_COMPLETION"; break;
    case -100: text = "DIGITALIO CMD_NOT_SET"; break;
    default: return;
    }
    MessageBox(text, kCaption, orvex::mb::OK | orvex::mb::ICONINFORMATION);
}

// Shared by both ways out, Done and Cancel, so the manager's message window is disabled before the
// dialog ends.
void CRoiInspectorDlg::Close()
{
    if (m_manager)
        m_manager->DisableMsgWindow();
}

void CRoiInspectorDlg::OnDone()
{
    // Done leaves the shutter open whatever the check box says; Cancel leaves it as it stands.
    if (m_manager)
        m_manager->OpenShutter(1);
    Close();
    EndDialog(IDOK);
}

void CRoiInspectorDlg::OnCancel()
{
    Close();
    CDialog::OnCancel();
}

} // namespace orvex::camera

void MartenManager::ShowCustomerCalibrationDLG()
{
    InitMartenManagerEXTDLL();
    // Declared before the dialog, so it is destroyed after it and the module's resources stay
    // selected for the dialog's whole life. DoModal blocks until the dialog closes, and its result
    // is not used.
    orvex::fw::ResourceModuleScope scope(orvex::camera::kModuleName);
    orvex::camera::CRoiInspectorDlg dlg(this);
    dlg.DoModal();
}

void MartenManager::ShowLinearityDLG() {}
