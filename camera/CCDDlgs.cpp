/*
 * Lays out five service dialogs as data and runs them against a MartenManager. The constructors
 * and the templates are tied together by the dialog ids, and the controls and the code by the
 * control ids. On opening, a dialog asks the manager for its values and puts them into its
 * controls; the buttons then read the controls, call the manager and show the outcome.
 * UpdateData(TRUE) carries the controls into the members and UpdateData(FALSE) the members into
 * the controls, so the first belongs before a manager call and the second after it. The manager
 * may be null, in which case its calls are skipped.
 */
#include "CCDDlgs.h"

#include "CameraDialogs.h"
#include "MartenManager.h"
#include "Presenter.h"

#include <cstdio>

namespace orvex::camera {

// Each call builds the list afresh and hands it over by value. Rectangles are left, top, right,
// bottom. Labels and group boxes that the code never addresses share the id -1; a control that is
// read or written needs an id of its own.
std::vector<DialogTemplate> CCDDialogTemplates()
{
    using K = ControlKind;
    std::vector<DialogTemplate> all;

    DialogTemplate user;
    user.id = IDD_USER_DATA;
    user.caption = "User Data";
    user.size = CSize(300, 140);
    user.controls = {
        {K::Static, -1, "Tiff files", CRect(7, 9, 60, 17), 0},
        {K::Edit, IDC_UD_TIFF, "", CRect(62, 7, 293, 19), ctl::READONLY},
        {K::Static, -1, "CSV files", CRect(7, 25, 60, 33), 0},
        {K::Edit, IDC_UD_CSV, "", CRect(62, 23, 293, 35), ctl::READONLY},
        {K::Static, -1, "LBV files", CRect(7, 41, 60, 49), 0},
        {K::Edit, IDC_UD_LBV, "", CRect(62, 39, 293, 51), ctl::READONLY},
        {K::GroupBox, -1, "Files needed to Perform Run", CRect(7, 56, 293, 112), 0},
        {K::Static, -1,
         "Filter(x)_(y).csv, where x = filter number 0,1,2,3,4, y = exposure time index 0,1,2\n"
         "Water(x)_(y).csv, where x = filter number 0,1,2,3,4, y = exposure time index 0,1,2",
         CRect(13, 66, 287, 106), 0},
        {K::Button, IDOK, "OK", CRect(187, 119, 237, 133), ctl::DEFAULT},
        {K::Button, IDCANCEL, "Cancel", CRect(243, 119, 293, 133), 0},
    };
    all.push_back(std::move(user));

    DialogTemplate sim;
    sim.id = IDD_SIMULATION;
    sim.caption = "Simulation Configuration";
    sim.size = CSize(180, 50);
    sim.controls = {
        {K::CheckBox, IDC_SIM_ENABLE, "Enable Simulation Mode", CRect(7, 9, 173, 19), 0},
        {K::Button, IDOK, "OK", CRect(67, 29, 117, 43), ctl::DEFAULT},
        {K::Button, IDCANCEL, "Cancel", CRect(123, 29, 173, 43), 0},
    };
    all.push_back(std::move(sim));

    DialogTemplate uni;
    uni.id = IDD_UNIFORMITY;
    uni.caption = "Uniformity Test";
    uni.size = CSize(200, 120);
    uni.controls = {
        {K::Static, -1, "PASS/FAIL", CRect(7, 9, 90, 17), 0},
        {K::Edit, IDC_UNI_RESULT, "", CRect(95, 7, 193, 19), ctl::READONLY},
        {K::Static, -1, "Max Well", CRect(7, 25, 90, 33), 0},
        {K::Edit, IDC_UNI_MAX_WELL, "", CRect(95, 23, 193, 35), ctl::READONLY},
        {K::Static, -1, "Min Well", CRect(7, 41, 90, 49), 0},
        {K::Edit, IDC_UNI_MIN_WELL, "", CRect(95, 39, 193, 51), ctl::READONLY},
        {K::Static, -1, "Max Well Intensity", CRect(7, 57, 90, 65), 0},
        {K::Edit, IDC_UNI_MAX, "", CRect(95, 55, 193, 67), ctl::READONLY},
        {K::Static, -1, "Min Well Intensity", CRect(7, 73, 90, 81), 0},
        {K::Edit, IDC_UNI_MIN, "", CRect(95, 71, 193, 83), ctl::READONLY},
        {K::Static, -1, "Ratio", CRect(7, 89, 90, 97), 0},
        {K::Edit, IDC_UNI_RATIO, "", CRect(95, 87, 193, 99), ctl::READONLY},
        {K::Button, IDOK, "Done", CRect(143, 103, 193, 117), ctl::DEFAULT},
    };
    all.push_back(std::move(uni));

    // The upper group is read-only and shows what the camera reports. The lower one holds the
    // values to send, so typing there changes nothing until its button is pressed.
    DialogTemplate props;
    props.id = IDD_CCD_PROPERTIES;
    props.caption = "CCD Properties";
    props.size = CSize(220, 150);
    props.controls = {
        {K::GroupBox, -1, "Current Properties", CRect(7, 7, 213, 75), 0},
        {K::Static, -1, "Antiblooming", CRect(13, 19, 90, 27), 0},
        {K::Edit, IDC_CCD_ANTIBLOOM, "", CRect(95, 17, 150, 29), ctl::READONLY},
        {K::Static, -1, "Gain", CRect(13, 33, 90, 41), 0},
        {K::Edit, IDC_CCD_GAIN, "", CRect(95, 31, 150, 43), ctl::READONLY},
        {K::Static, -1, "Temperature", CRect(13, 47, 90, 55), 0},
        {K::Edit, IDC_CCD_TEMP, "", CRect(95, 45, 150, 57), ctl::READONLY},
        {K::Static, -1, "Bias", CRect(13, 61, 90, 69), 0},
        {K::Edit, IDC_CCD_BIAS, "", CRect(95, 59, 150, 71), ctl::READONLY},
        {K::GroupBox, -1, "Settings", CRect(7, 79, 213, 123), 0},
        {K::Edit, IDC_CCD_GAIN_VALUE, "", CRect(13, 89, 90, 101), 0},
        {K::Button, IDC_CCD_SET_GAIN, "Set gain", CRect(95, 88, 150, 102), 0},
        {K::Edit, IDC_CCD_TEMP_VALUE, "", CRect(13, 105, 90, 117), 0},
        {K::Button, IDC_CCD_SET_TEMP, "Set Temp", CRect(95, 104, 150, 118), 0},
        {K::Button, IDC_CCD_REFRESH, "Refresh", CRect(7, 129, 57, 143), 0},
        {K::Button, IDOK, "OK", CRect(107, 129, 157, 143), ctl::DEFAULT},
        {K::Button, IDCANCEL, "Cancel", CRect(163, 129, 213, 143), 0},
    };
    all.push_back(std::move(props));

    DialogTemplate diag;
    diag.id = IDD_CCD_DIAGNOSTICS;
    diag.caption = "CCD Diagnostics";
    diag.size = CSize(300, 200);
    // The spin is only a placeholder here, directly right of the bin size box (both meet at x =
    // 217). OnInitDialog puts the real control in its place.
    diag.controls = {
        {K::Button, IDC_DIAG_TEST, "Noise Test", CRect(7, 7, 67, 21), 0},
        {K::Static, IDC_DIAG_VERDICT, "", CRect(73, 10, 133, 18), 0},
        {K::Static, -1, "Bin Size", CRect(140, 10, 175, 18), 0},
        {K::Edit, IDC_DIAG_BIN, "", CRect(177, 8, 217, 20), 0},
        {K::Custom, IDC_DIAG_SPIN, "", CRect(217, 8, 227, 20), 0},
        {K::CheckBox, IDC_DIAG_APPEND, "Append", CRect(235, 9, 293, 19), 0},
        {K::Static, -1, "Results CSV", CRect(7, 27, 60, 35), 0},
        {K::Edit, IDC_DIAG_CSV, "", CRect(62, 25, 293, 37), ctl::READONLY},
        {K::Edit, IDC_DIAG_RESULTS, "", CRect(7, 41, 180, 193), ctl::MULTILINE | ctl::READONLY},
        {K::GroupBox, -1, "Raw Image Histogram Data", CRect(186, 41, 293, 175), 0},
    };
    // Ten boxes of height 10, placed 12 apart: the first runs from 51 to 61, the last from 159 to
    // 169, still inside the group box that ends at 175. Their ids count up from IDC_DIAG_COUNT0,
    // and OnNoiseTest fills them by the same sum.
    for (int i = 0; i < 10; ++i)
        diag.controls.push_back({K::Edit, IDC_DIAG_COUNT0 + i, "", CRect(192, 51 + 12 * i, 287, 61 + 12 * i),
                                 ctl::READONLY});
    diag.controls.push_back({K::Button, IDCANCEL, "Close", CRect(243, 179, 293, 193), 0});
    all.push_back(std::move(diag));
    return all;
}

// ---- user data ----

CUserDataDlg::CUserDataDlg(MartenManager* manager, CWnd* parent) : CDialog(IDD_USER_DATA, parent), m_manager(manager) {}

// The folders are written straight into read-only boxes. Nothing is read back from them, so this
// dialog has no data exchange of its own.
BOOL CUserDataDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_manager) {
        SetDlgItemText(IDC_UD_CSV, m_manager->GetUserCSVDir());
        SetDlgItemText(IDC_UD_LBV, m_manager->GetUserLBVDir());
        SetDlgItemText(IDC_UD_TIFF, m_manager->GetUserTiffDir());
    }
    return TRUE;
}

// ---- simulation switch ----

CSimulationConfigDlg::CSimulationConfigDlg(bool enabled, CWnd* parent)
    : CDialog(IDD_SIMULATION, parent), m_enable(enabled ? 1 : 0)
{
}

// One function serves both directions; dx says which way the value goes.
void CSimulationConfigDlg::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, IDC_SIM_ENABLE, m_enable); }

// ---- uniformity ----

CUniformityTestDlg::CUniformityTestDlg(int filter, MartenManager* manager, CWnd* parent)
    : CDialog(IDD_UNIFORMITY, parent), m_filterPosition(filter), m_manager(manager)
{
}

void CUniformityTestDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_UNI_RESULT, m_result);
    DDX_Text(dx, IDC_UNI_MAX_WELL, m_maxWell);
    DDX_Text(dx, IDC_UNI_MIN_WELL, m_minWell);
    DDX_Text(dx, IDC_UNI_MAX, m_max);
    DDX_Text(dx, IDC_UNI_MIN, m_min);
    DDX_Text(dx, IDC_UNI_RATIO, m_ratio);
}

BOOL CUniformityTestDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_manager) {
        CString minWell, maxWell;
        // The wells arrive in local CStrings because the members the data exchange works on are
        // std::string. The two intensities go straight into their members.
        const bool pass = m_manager->GetUniformityStats(m_filterPosition, minWell, m_min, maxWell, m_max);
        m_result = pass ? "PASS" : "FAIL";
        m_minWell = minWell;
        m_maxWell = maxWell;
        // The cast keeps the fraction: 5200 over 4000 gives 1.3, where whole numbers would give 1.
        // A minimum of zero shows 0 and is not divided by.
        m_ratio = m_min == 0 ? 0.0 : double(m_max) / double(m_min);
        // The values came after the base class had set up the dialog, so they need a transfer of
        // their own to become visible.
        UpdateData(FALSE);
    }
    return TRUE;
}

// ---- CCD properties ----

CCCDPropertiesDlg::CCCDPropertiesDlg(MartenManager* manager, CWnd* parent)
    : CDialog(IDD_CCD_PROPERTIES, parent), m_manager(manager)
{
    // OnRefresh counts readings up to the first empty slot, so every slot must carry the mark
    // before the first refresh.
    m_ring.fill(kEmpty);
    // The controls are read first, and if that fails nothing is sent. The manager takes gain and
    // bias together, so the bias on display goes along with the new gain. Both are then read back,
    // and the upper group shows what the manager reports, not what was typed.
    MapNotify(BN_CLICKED, IDC_CCD_SET_GAIN, [this] {
        if (!UpdateData(TRUE) || !m_manager)
            return;
        m_manager->SetCaptureParams(m_setGain, m_bias);
        m_manager->GetCaptureParams(m_gain, m_bias);
        UpdateData(FALSE);
    });
    // Only the target is sent. The temperature shown stays as it is until the next refresh.
    MapNotify(BN_CLICKED, IDC_CCD_SET_TEMP, [this] {
        if (UpdateData(TRUE) && m_manager)
            m_manager->SetCCDTemperature(m_setTemperature);
    });
    MapNotify(BN_CLICKED, IDC_CCD_REFRESH, [this] { OnRefresh(); });
}

void CCCDPropertiesDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_CCD_ANTIBLOOM, m_antiblooming);
    DDX_Text(dx, IDC_CCD_GAIN, m_gain);
    DDX_Text(dx, IDC_CCD_TEMP, m_temperature);
    DDX_Text(dx, IDC_CCD_BIAS, m_bias);
    DDX_Text(dx, IDC_CCD_GAIN_VALUE, m_setGain);
    DDX_Text(dx, IDC_CCD_TEMP_VALUE, m_setTemperature);
}

BOOL CCCDPropertiesDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_manager) {
        m_manager->GetCaptureParams(m_gain, m_bias);
        // The gain to send starts at the current one, so pressing Set gain without typing asks for
        // the same value again.
        m_setGain = m_gain;
        m_manager->GetCCDTemperature(m_temperature);
    }
    UpdateData(FALSE);
    return TRUE;
}

// Takes one new reading and shows the mean of up to ten. After a change of target the mean trails
// behind, since older readings stay in the ring until they are overwritten. The reading made on
// opening is not part of it.
void CCCDPropertiesDlg::OnRefresh()
{
    orvex::BusyScope busy;
    if (!m_manager)
        return;
    double t = 0.0;
    m_manager->GetCCDTemperature(t);
    m_ring[m_ringPos] = t;
    // The position goes from 9 back to 0, so the eleventh reading replaces the first.
    m_ringPos = (m_ringPos + 1) % m_ring.size();
    // The mean of the readings so far (the ring fills from its start).
    double sum = 0.0;
    size_t n = 0;
    // After readings of 15.0, 15.2 and 15.4 the loop stops at slot 3 with a sum of 45.6, and the
    // mean is 15.2. The exact comparison works because the mark is stored and never calculated.
    while (n < m_ring.size() && m_ring[n] != kEmpty)
        sum += m_ring[n++];
    m_temperature = n ? sum / double(n) : 0.0;
    m_manager->GetCaptureParams(m_gain, m_bias);
    UpdateData(FALSE);
    char text[32];
    // This has to follow UpdateData, which writes the same box without this format. A mean of
    // 15.2333 then reads 15.23.
    std::snprintf(text, sizeof text, "%5.2f", m_temperature);
    SetDlgItemText(IDC_CCD_TEMP, text);
}

// ---- CCD diagnostics ----

CCCDDiagnosticsDlg::CCCDDiagnosticsDlg(MartenManager* manager, int exposure, CWnd* parent)
    : CDialog(IDD_CCD_DIAGNOSTICS, parent), m_manager(manager), m_exposure(exposure)
{
    MapNotify(BN_CLICKED, IDC_DIAG_TEST, [this] { OnNoiseTest(); });
}

void CCCDDiagnosticsDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_DIAG_BIN, m_binSize);
    DDX_Check(dx, IDC_DIAG_APPEND, m_append);
    DDX_Text(dx, IDC_DIAG_CSV, m_csvPath);
}

BOOL CCCDDiagnosticsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The control must exist before it can be given a buddy and a range, so the placeholder is
    // replaced first.
    m_spin.CreateInPlaceOf(0, this, IDC_DIAG_SPIN);
    m_spin.SetBuddy(GetDlgItem(IDC_DIAG_BIN));
    m_spin.SetRange32(0, 20480);
    if (m_manager) {
        CString path;
        AppendPath(path, m_manager->GetUserCSVDir(), "CCDiag.csv");
        m_csvPath = path;
    }
    UpdateData(FALSE);
    return TRUE;
}

bool CCCDDiagnosticsDlg::OnNotify(int code, int id, NMHDR* header)
{
    // The code is checked before the cast, because only this notification carries an NMUPDOWN
    // behind its header.
    if (code == UDN_DELTAPOS && id == IDC_DIAG_SPIN && header) {
        auto* n = reinterpret_cast<NMUPDOWN*>(header);
        // A result other than zero tells the spin not to move by itself; the new value comes from
        // SpinStep. It is set before the box is read, so an unreadable entry also leaves the
        // number alone.
        n->result = 1;
        if (!UpdateData(TRUE))
            return true;
        // Only the direction of the click is passed on, not the size of iDelta.
        m_binSize = SpinStep(m_binSize, n->iDelta > 0);
        SetDlgItemInt(IDC_DIAG_BIN, m_binSize);
        return true;
    }
    return CDialog::OnNotify(code, id, header);
}

void CCCDDiagnosticsDlg::OnNoiseTest()
{
    orvex::BusyScope busy;
    if (!m_manager || !UpdateData(TRUE))
        return;
    double mean = 0, stdDev = 0, minimum = 0, maximum = 0;
    long zeroCount = 0, notWritten = 0, pixelCount = 0;
    int counts[10] = {};
    // The 10 is the length of counts and must agree with the number of boxes in the template. When
    // the run fails, the results of the previous test stay on display.
    if (!m_manager->RunCCDStats(m_exposure, &mean, &stdDev, &minimum, &maximum, &zeroCount, &notWritten, &pixelCount,
                                counts, 10, m_binSize))
        return;
    char text[512];
    // The multi-line box breaks lines only at "\r\n", a bare newline is not enough.
    std::snprintf(text, sizeof text,
                  "PixelRows=%d,PixelCols=%d%sExposureTime(mSec)=%d,%sMean=%6.1lf,StdDev=%6.1lf,%sMin=%5.1lf,"
                  "Max=%5.1lf,%sZeroCnt=%ld,Pixels=%ld",
                  m_manager->GetImageRows(), m_manager->GetImageCols(), "\r\n", m_exposure, "\r\n", mean, stdDev,
                  "\r\n", minimum, maximum, "\r\n", zeroCount, pixelCount);
    std::string results = text;
    // The unrounded value decides. Exactly 30.0 passes, while 30.04 fails although the text prints
    // it as 30.0. The limit is repeated in the criteria line below, so both have to change
    // together.
    SetDlgItemText(IDC_DIAG_VERDICT, stdDev > 30.0 ? "Fail" : "Pass");
    results += "\r\n\r\nPass/Fail Criteria: Std Dev <= 30.0";
    SetDlgItemText(IDC_DIAG_RESULTS, results);
    for (int i = 0; i < 10; ++i)
        SetDlgItemInt(IDC_DIAG_COUNT0 + i, counts[i]);
}

} // namespace orvex::camera
