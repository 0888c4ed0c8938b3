/*
 * Builds the engineering settings dialog and moves its values between the controls, the manager
 * and the registry. OnInitDialog loads the members and pushes them to the controls, DoDataExchange
 * carries them both ways and checks ranges, and click handlers pull the controls back in before
 * greying fields that do not apply. Apply writes the members out and does not read the controls
 * itself, so it belongs after an OK. The boxes in kStoredChecks are stored on the click already,
 * so Cancel does not take those back. With a null manager its share of the settings is skipped.
 */
#include "EngineeringDlg.h"

#include "CommonControls.h"
#include "MartenManager.h"
#include "MartenUtility.h"
#include "Presenter.h"

namespace orvex::camera {

namespace {

constexpr const char* kRows[] = {"Filter A", "Filter B", "Filter C", "Filter D", "Filter E"};
// A click on one of these goes straight to StoreCheck. The remaining boxes, such as the simulation
// and skip switches, change only members until Apply runs.
constexpr int kStoredChecks[] = {IDC_ENG_TIFF,    IDC_ENG_CSV, IDC_ENG_PER_WELL,   IDC_ENG_RELAX,  IDC_ENG_SPLICE,
                                 IDC_ENG_OPTIMAL, IDC_ENG_BKGD, IDC_ENG_FORCE_IDLE, IDC_ENG_HISTORY};

} // namespace

std::vector<DialogTemplate> EngineeringTemplates()
{
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_ENGINEERING;
    t.caption = "Engineering Configuration";
    t.size = CSize(420, 300);
    // GROUP starts a radio group. DDX_Radio is given the first button of a group and yields the
    // position in it, so Sum ROI must stay ahead of Mean ROI for m_roiStat to mean 0 and 1. The
    // flag on the first Enable box ends that group.
    t.controls = {
        {K::Static, -1, "Scans to average", CRect(7, 9, 80, 17), 0},
        {K::Edit, IDC_ENG_SCANS, "", CRect(82, 7, 120, 19), 0},
        {K::CheckBox, IDC_ENG_DARK_EVERY_CYCLE, "Update Dark Every Cycle", CRect(130, 8, 250, 18), 0},
        {K::RadioButton, IDC_ENG_SUM_ROI, "Sum ROI", CRect(260, 8, 310, 18), ctl::GROUP},
        {K::RadioButton, IDC_ENG_MEAN_ROI, "Mean ROI", CRect(315, 8, 370, 18), 0},
        {K::GroupBox, -1, "Exposure Times (ms)", CRect(7, 24, 280, 126), 0},
        {K::Static, -1, "Exp. Time 1", CRect(60, 34, 120, 42), 0},
        {K::Static, -1, "Exp. Time 2", CRect(130, 34, 190, 42), 0},
        {K::Static, -1, "Exp. Time 3", CRect(200, 34, 260, 42), 0},
        {K::CheckBox, IDC_ENG_ENABLE2, "Enable", CRect(130, 44, 190, 54), ctl::GROUP},
        {K::CheckBox, IDC_ENG_ENABLE3, "Enable", CRect(200, 44, 260, 54), 0},
    };
    // One row per filter with a pitch of 13, and one column per exposure with a pitch of 70. Row 4
    // starts at 58 + 13 * 4 = 110 and ends at 122, just inside the group box that ends at 126.
    for (int f = 0; f < 5; ++f) {
        const int top = 58 + 13 * f;
        t.controls.push_back({K::Static, -1, kRows[f], CRect(13, top + 2, 55, top + 10), 0});
        for (int e = 0; e < 3; ++e)
            t.controls.push_back({K::Edit, ExposureEdit(f, e), "", CRect(60 + 70 * e, top, 120 + 70 * e, top + 12), 0});
    }
    // The two filter buttons sit beside their table rows: 58 + 13 * 3 = 97 for D and 58 + 13 * 4 =
    // 110 for E. A change to the row pitch above has to move them too.
    const std::vector<ControlTemplate> rest = {
        {K::RadioButton, IDC_ENG_USE_D, "Use Filter D", CRect(290, 97, 360, 107), ctl::GROUP},
        {K::RadioButton, IDC_ENG_USE_E, "Use Filter E", CRect(290, 110, 360, 120), 0},
        {K::Button, IDC_ENG_EST_PCR, "Est. PCR Cycle Read Time (ms)", CRect(7, 132, 130, 146), 0},
        {K::Edit, IDC_ENG_PCR_TIME, "", CRect(135, 133, 190, 145), ctl::READONLY},
        {K::Button, IDC_ENG_EST_BKGD, "Estimate Bkgd Time (ms)", CRect(7, 150, 130, 164), 0},
        {K::Button, IDC_ENG_EST_DYE, "Estimate Pure Dye Time (ms)", CRect(7, 168, 130, 182), 0},
        {K::Edit, IDC_ENG_CAL_TIME, "", CRect(135, 160, 190, 172), ctl::READONLY},
        {K::GroupBox, -1, "Logging", CRect(200, 130, 413, 160), 0},
        {K::CheckBox, IDC_ENG_TIFF, "TIFF Images", CRect(206, 142, 280, 152), 0},
        {K::CheckBox, IDC_ENG_CSV, "CSV Images", CRect(285, 142, 360, 152), 0},
        {K::CheckBox, IDC_ENG_PER_WELL, "Per Well Exposure Time Optimization", CRect(7, 190, 200, 200), 0},
        {K::CheckBox, IDC_ENG_RELAX, "Relax ROI Radius", CRect(7, 203, 200, 213), 0},
        {K::CheckBox, IDC_ENG_SPLICE, "Splice Exposures", CRect(7, 216, 200, 226), 0},
        {K::CheckBox, IDC_ENG_OPTIMAL, "Optimal Exposure Parameters", CRect(7, 229, 200, 239), 0},
        {K::CheckBox, IDC_ENG_BKGD, "Apply Bkgd Correction to Run Data", CRect(7, 242, 200, 252), 0},
        {K::CheckBox, IDC_ENG_HISTORY, "Data Acquisition History", CRect(7, 255, 200, 265), 0},
        {K::CheckBox, IDC_ENG_FORCE_IDLE, "Force Max Lamp Mode to Idle (17 v)", CRect(210, 164, 413, 174), 0},
        {K::Static, -1, "Sim Post Read CSV Line", CRect(210, 179, 320, 187), 0},
        {K::Edit, IDC_ENG_POST_READ, "", CRect(325, 177, 370, 189), 0},
        {K::CheckBox, IDC_ENG_Z500_USB, "Control Z500 with USB", CRect(210, 193, 413, 203), 0},
        {K::Static, -1, "Z500 Poll interval (mSec)", CRect(210, 208, 320, 216), 0},
        {K::Edit, IDC_ENG_POLL, "", CRect(325, 206, 370, 218), 0},
        {K::CheckBox, IDC_ENG_SKIP_DIO, "Skip Digital I/O (lamp/filter/shutter)", CRect(210, 222, 413, 232), 0},
        {K::CheckBox, IDC_ENG_SIMULATION, "Simulation Mode (skip all hardware)", CRect(210, 235, 413, 245), 0},
        {K::CheckBox, IDC_ENG_SKIP_CCD, "Skip CCD Control (only run Z500)", CRect(210, 248, 413, 258), 0},
        {K::Button, IDOK, "OK", CRect(307, 279, 357, 293), ctl::DEFAULT},
        {K::Button, IDCANCEL, "Cancel", CRect(363, 279, 413, 293), 0},
    };
    t.controls.insert(t.controls.end(), rest.begin(), rest.end());
    return {t};
}

CEngineeringConfigDlg::CEngineeringConfigDlg(MartenManager* manager, CWnd* parent)
    : CDialog(IDD_ENGINEERING, parent), m_manager(manager)
{
    // The enabling works from the members, so the controls are read first. If a field fails its
    // range check, UpdateData answers false and the enabled state stays as it was.
    for (int id : {IDC_ENG_ENABLE2, IDC_ENG_ENABLE3, IDC_ENG_USE_D, IDC_ENG_USE_E})
        MapNotify(BN_CLICKED, id, [this] {
            if (UpdateData(TRUE))
                EnableExposures();
        });
    for (int id : {IDC_ENG_SUM_ROI, IDC_ENG_MEAN_ROI})
        MapNotify(BN_CLICKED, id, [this] { UpdateData(TRUE); });
    for (int id : {IDC_ENG_SIMULATION, IDC_ENG_SKIP_CCD})
        MapNotify(BN_CLICKED, id, [this] {
            if (UpdateData(TRUE))
                EnableSkips();
        });
    // The id is captured by value because the loop variable is gone by the time a click arrives.
    for (int id : kStoredChecks)
        MapNotify(BN_CLICKED, id, [this, id] { StoreCheck(id); });
    // Shared by the three estimate buttons; the handlers hold copies, since this local ends with
    // the constructor. The background and dye estimates share m_calTime, so the later one replaces
    // the earlier. The manager runs on its own current settings, not on values typed here but not
    // yet applied.
    auto estimate = [this](int edit, unsigned long (MartenManager::*run)()) {
        orvex::BusyScope busy;
        // Reading the controls first keeps what the user has typed: the UpdateData(FALSE) below
        // rewrites the fields from the members and would otherwise put old values back.
        if (!UpdateData(TRUE) || !m_manager)
            return;
        (edit == IDC_ENG_PCR_TIME ? m_pcrTime : m_calTime) = unsigned((m_manager->*run)());
        UpdateData(FALSE);
    };
    MapNotify(BN_CLICKED, IDC_ENG_EST_PCR, [estimate] { estimate(IDC_ENG_PCR_TIME, &MartenManager::EstimateReadTime_PCR); });
    MapNotify(BN_CLICKED, IDC_ENG_EST_BKGD,
              [estimate] { estimate(IDC_ENG_CAL_TIME, &MartenManager::EstimateReadTime_Bkgd); });
    MapNotify(BN_CLICKED, IDC_ENG_EST_DYE,
              [estimate] { estimate(IDC_ENG_CAL_TIME, &MartenManager::EstimateReadTime_PureDye); });
}

void CEngineeringConfigDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_ENG_SCANS, m_scans);
    // A DDV check must directly follow the DDX call of the same control, so that a failure sends
    // the user back to the right field.
    DDV_MinMaxInt(dx, IDC_ENG_SCANS, m_scans, 1, 256);
    DDX_Check(dx, IDC_ENG_DARK_EVERY_CYCLE, m_darkEveryCycle);
    DDX_Radio(dx, IDC_ENG_SUM_ROI, m_roiStat);
    DDX_Check(dx, IDC_ENG_ENABLE2, m_enable2);
    DDX_Check(dx, IDC_ENG_ENABLE3, m_enable3);
    // The array runs filter first, in step with ExposureEdit: filter 3, exposure 1 is element 3 +
    // 5 * 1 = 8 and edit 3082 + 8 = 3090. The manager's own table is laid out the other way, as
    // filter * 3 + exposure, so indexes must not be carried across.
    for (int f = 0; f < 5; ++f)
        for (int e = 0; e < 3; ++e)
            DDX_Text(dx, ExposureEdit(f, e), m_exposures[size_t(f + 5 * e)]);
    // 0 is filter D and 1 is filter E; adding 3 gives the filter index the manager uses.
    DDX_Radio(dx, IDC_ENG_USE_D, m_optional);
    DDX_Text(dx, IDC_ENG_PCR_TIME, m_pcrTime);
    DDX_Text(dx, IDC_ENG_CAL_TIME, m_calTime);
    DDX_Check(dx, IDC_ENG_TIFF, m_tiff);
    DDX_Check(dx, IDC_ENG_CSV, m_csv);
    DDX_Check(dx, IDC_ENG_PER_WELL, m_perWell);
    DDX_Check(dx, IDC_ENG_RELAX, m_relax);
    DDX_Check(dx, IDC_ENG_SPLICE, m_splice);
    DDX_Check(dx, IDC_ENG_OPTIMAL, m_optimal);
    DDX_Check(dx, IDC_ENG_BKGD, m_bkgd);
    DDX_Check(dx, IDC_ENG_FORCE_IDLE, m_forceIdle);
    DDX_Text(dx, IDC_ENG_POST_READ, m_postRead);
    DDV_MinMaxInt(dx, IDC_ENG_POST_READ, m_postRead, 0, 100);
    DDX_Check(dx, IDC_ENG_Z500_USB, m_z500Usb);
    DDX_Text(dx, IDC_ENG_POLL, m_poll);
    DDV_MinMaxInt(dx, IDC_ENG_POLL, m_poll, 0, 2000);
    DDX_Check(dx, IDC_ENG_SKIP_DIO, m_skipDio);
    DDX_Check(dx, IDC_ENG_SIMULATION, m_simulation);
    DDX_Check(dx, IDC_ENG_SKIP_CCD, m_skipCcd);
    DDX_Check(dx, IDC_ENG_HISTORY, m_history);
}

BOOL CEngineeringConfigDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Without a manager these members keep their initial values from the class, for example one
    // scan and exposures of 0.
    if (m_manager) {
        m_scans = m_manager->GetNumSnapshots();
        m_darkEveryCycle = m_manager->IsDarkNeededEveryCycle();
        m_roiStat = m_manager->GetROIStat() ? 1 : 0;
        m_enable2 = m_manager->IsExtraExposure1();
        m_enable3 = m_manager->IsExtraExposure2();
        for (int f = 0; f < 5; ++f)
            for (int e = 0; e < 3; ++e)
                m_exposures[size_t(f + 5 * e)] = m_manager->GetExposureTime(f, e);
        // A stored index other than 4 shows as filter D.
        m_optional = m_manager->GetOptionalFilterIndex() == 4 ? 1 : 0;
        m_tiff = m_manager->IsTiffLoggingEnabled();
        m_csv = m_manager->IsRawImageCSVLoggingEnabled();
        // The box means the opposite of the stored setting, so it is inverted here and inverted
        // back in StoreCheck and Apply.
        m_relax = !m_manager->IsTrueOtsuROI();
        m_splice = m_manager->IsExposureSpliceEnabled();
        m_optimal = m_manager->IsAutoExposureLogging();
        m_bkgd = m_manager->IsRunBkgdCorrectionEnabled();
    }
    m_forceIdle = RegistryIsForceIdleMax();
    // 35 is shown when no value has been stored yet.
    m_postRead = int(ReadRegistryDWORD(false, "PostRead CSV Line", 35));
    m_z500Usb = RegistryIsZ500USB();
    m_poll = int(RegistryGetPollInterval());
    m_skipDio = RegistryIsSkipDigitalIO();
    m_simulation = IsSimulationModeOn();
    m_skipCcd = RegistryIsSkipCCDControl();
    m_history = RegistryIsAcquisitionHistoryLogging();
    // Per-well optimization is shown as on whatever is stored, and its box is disabled below.
    // Apply then writes it as on.
    m_perWell = 1;
    // Has to follow the loading above, because the controls take their contents from the members
    // at this moment.
    UpdateData(FALSE);
    GetDlgItem(IDC_ENG_PER_WELL)->EnableWindow(FALSE);
    GetDlgItem(IDC_ENG_SPLICE)->EnableWindow(TRUE);
    EnableExposures();
    EnableSkips();
    return TRUE;
}

// Greys the exposure fields that the switches rule out. Filters A to C stay open and just one of D
// and E joins them: m_optional 1 gives chosen 4, so row E is open and row D is grey. Column two
// needs the first extra exposure and column three needs both. Greying changes no value, and Apply
// still writes all 15 exposures.
void CEngineeringConfigDlg::EnableExposures()
{
    GetDlgItem(IDC_ENG_ENABLE3)->EnableWindow(m_enable2 != 0);
    const int chosen = 3 + m_optional;
    for (int f = 0; f < 5; ++f) {
        const bool row = f < 3 || f == chosen;
        GetDlgItem(ExposureEdit(f, 0))->EnableWindow(row);
        GetDlgItem(ExposureEdit(f, 1))->EnableWindow(row && m_enable2);
        GetDlgItem(ExposureEdit(f, 2))->EnableWindow(row && m_enable2 && m_enable3);
    }
}

// Simulation overrides both skip boxes, and skipping the CCD overrides the digital I/O box. The
// overridden boxes are greyed but keep their check marks, and Apply stores them as they stand.
void CEngineeringConfigDlg::EnableSkips()
{
    GetDlgItem(IDC_ENG_SKIP_CCD)->EnableWindow(!m_simulation);
    GetDlgItem(IDC_ENG_SKIP_DIO)->EnableWindow(!m_simulation && !m_skipCcd);
}

// Stores one box at the moment it is clicked. It asks the control itself, because the matching
// member still holds the old state until the next UpdateData(TRUE).
void CEngineeringConfigDlg::StoreCheck(int id)
{
    const bool on = IsDlgButtonChecked(id) != 0;
    if (id == IDC_ENG_FORCE_IDLE)
        return RegistrySetForceIdleMax(on);
    if (id == IDC_ENG_HISTORY)
        return RegistrySetAcquisitionHistoryLogging(on);
    // The two settings above go to the registry without the manager, so they are handled before
    // this test. The ones below need it.
    if (!m_manager)
        return;
    switch (id) {
    case IDC_ENG_TIFF: m_manager->EnableTiffLogging(on); break;
    case IDC_ENG_CSV: m_manager->EnableRawImageLoggingAsCSV(on); break;
    case IDC_ENG_PER_WELL:
        m_manager->EnableAutoExposureSelection(on);
        if (on)
            GetDlgItem(IDC_ENG_SPLICE)->EnableWindow(TRUE);
        break;
    case IDC_ENG_RELAX: m_manager->SetTrueOtsuROI(!on); break;
    case IDC_ENG_SPLICE: m_manager->EnableExposureSplice(on); break;
    case IDC_ENG_OPTIMAL: m_manager->EnableAutoExposureLogging(on); break;
    case IDC_ENG_BKGD: m_manager->EnableBKGDCorrectRunData(on); break;
    default: break;
    }
}

// Writes the members as they stand, so the controls must have been read into them first. The order
// matters for the exposures: times and options are stored before ReloadExposureTimes reads them
// back.
void CEngineeringConfigDlg::Apply()
{
    if (m_manager) {
        m_manager->SetROIStat(m_roiStat);
        m_manager->SetNumSnapshotsService(short(m_scans));
        m_manager->SetDarkNeededEveryCycle(m_darkEveryCycle != 0);
        for (int f = 0; f < 5; ++f)
            for (int e = 0; e < 3; ++e)
                m_manager->SetExposureTime(f, e, m_exposures[size_t(f + 5 * e)]);
        // Passes filter index 3 or 4. The manager drops the second extra exposure when the first
        // is off, so a check mark left on the greyed box has no effect.
        m_manager->SetExposureTimeOptions(3 + m_optional, m_enable2 != 0, m_enable3 != 0);
        m_manager->EnableTiffLogging(m_tiff != 0);
        m_manager->EnableRawImageLoggingAsCSV(m_csv != 0);
        m_manager->EnableAutoExposureSelection(m_perWell != 0);
        m_manager->EnableAutoExposureLogging(m_optimal != 0);
        m_manager->EnableExposureSplice(m_splice != 0);
        m_manager->EnableBKGDCorrectRunData(m_bkgd != 0);
    }
    RegistrySetAcquisitionHistoryLogging(m_history != 0);
    if (m_manager) {
        m_manager->SetTrueOtsuROI(m_relax == 0);
        // Must come after the exposure times and options are stored, since the working table is
        // rebuilt from the stored values and not from this dialog.
        m_manager->ReloadExposureTimes();
    }
    // These settings need no manager and are written even when it is null. The casts to DWORD rely
    // on the range checks in DoDataExchange, which keep both numbers from being negative.
    RegistrySetForceIdleMax(m_forceIdle != 0);
    RegistrySetPostReadCSVLine(DWORD(m_postRead));
    RegistrySetSkipDigitalIO(m_skipDio != 0);
    RegistrySetPollInterval(DWORD(m_poll));
    RegistrySetZ500USB(m_z500Usb != 0);
    RegistrySetSimulationMode(m_simulation != 0);
    RegistrySetSkipCCDControl(m_skipCcd != 0);
}

} // namespace orvex::camera
