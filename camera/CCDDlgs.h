// The camera library's smaller service dialogs: CCD Properties (gain and
// the Peltier temperature), CCD Diagnostics (the dark noise test), the
// Uniformity Test result, the user folders and the simulation switch.
#pragma once

#include "CommonControls.h"
#include "Dialog.h"

#include <array>
#include <string>
#include <vector>

// Declared outside the namespace on purpose: inside, it would name a different class,
// orvex::camera::MartenManager. The dialogs hold only pointers to it, so this header needs no
// more.
class MartenManager;

namespace orvex::camera {

constexpr int IDD_USER_DATA = 3008, IDD_CCD_PROPERTIES = 3010, IDD_UNIFORMITY = 3013, IDD_CCD_DIAGNOSTICS = 3018;
constexpr int IDD_SIMULATION = 3022;
constexpr int IDC_UD_TIFF = 3079, IDC_UD_CSV = 3080, IDC_UD_LBV = 3081;
constexpr int IDC_SIM_ENABLE = 3190;
constexpr int IDC_UNI_RESULT = 3109, IDC_UNI_MAX_WELL = 3110, IDC_UNI_MIN_WELL = 3111, IDC_UNI_MAX = 3112;
constexpr int IDC_UNI_MIN = 3113, IDC_UNI_RATIO = 3114;
constexpr int IDC_CCD_ANTIBLOOM = 3102, IDC_CCD_GAIN = 3103, IDC_CCD_TEMP = 3104, IDC_CCD_BIAS = 3152;
constexpr int IDC_CCD_SET_GAIN = 3153, IDC_CCD_GAIN_VALUE = 3154, IDC_CCD_SET_TEMP = 3184, IDC_CCD_TEMP_VALUE = 3185;
constexpr int IDC_CCD_REFRESH = 3186;
constexpr int IDC_DIAG_TEST = 3158, IDC_DIAG_VERDICT = 3159, IDC_DIAG_CSV = 3160, IDC_DIAG_RESULTS = 3161;
// IDC_DIAG_COUNT0 is the first of ten ids in a row, 3163 to 3172. The spin has 3173, so an
// eleventh count box would collide with it.
constexpr int IDC_DIAG_APPEND = 3162, IDC_DIAG_COUNT0 = 3163, IDC_DIAG_SPIN = 3173, IDC_DIAG_BIN = 3174;

std::vector<DialogTemplate> CCDDialogTemplates();

class CUserDataDlg : public CDialog {
public:
    explicit CUserDataDlg(MartenManager* manager, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

private:
    // Not owned: the dialog never deletes it, so the manager has to outlive the dialog. Null
    // leaves the boxes blank.
    MartenManager* m_manager;
};

// Shows the state it is given; after OK, Enabled() is what the check says.
class CSimulationConfigDlg : public CDialog {
public:
    explicit CSimulationConfigDlg(bool enabled, CWnd* parent = nullptr);
    void DoDataExchange(CDataExchange* dx) override;
    bool Enabled() const { return m_enable != 0; }

private:
    // An int and not a bool, because the check box exchange works on an int.
    int m_enable;
};

// The uniformity of the image the manager holds, for one filter position.
class CUniformityTestDlg : public CDialog {
public:
    CUniformityTestDlg(int filter, MartenManager* manager, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    int m_filterPosition;
    MartenManager* m_manager;
    // Filled once, when the dialog opens. Without a manager the texts stay empty and the numbers
    // zero.
    std::string m_result, m_maxWell, m_minWell;
    long m_max = 0, m_min = 0;
    double m_ratio = 0.0;
};

class CCCDPropertiesDlg : public CDialog {
public:
    explicit CCCDPropertiesDlg(MartenManager* manager, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // Marks a ring slot that has no reading yet. It lies far below any temperature an imager can
    // have.
    static constexpr double kEmpty = -999.9;

private:
    void OnRefresh();

    MartenManager* m_manager;
    // The m_set values are what the user wants to send; m_gain and m_bias are what the manager
    // last reported.
    int m_antiblooming = 0, m_gain = 0, m_bias = 0, m_setGain = 0, m_setTemperature = 0;
    double m_temperature = 0.0;
    // Has no initial values here; the constructor fills it with kEmpty.
    std::array<double, 10> m_ring;
    // The slot the next reading goes into, from 0 to 9. Once the ring is full, that is the oldest
    // reading.
    size_t m_ringPos = 0;
};

class CCCDDiagnosticsDlg : public CDialog {
public:
    CCCDDiagnosticsDlg(MartenManager* manager, int exposure, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnNotify(int code, int id, NMHDR* header) override;

private:
    void OnNoiseTest();

    MartenManager* m_manager;
    // In milliseconds, as the results text states. It is set by the caller and stays the same for
    // every test in this dialog.
    int m_exposure;
    // The bin size the box shows on opening. The box is read again at each test and each click of
    // the spin.
    int m_binSize = 32;
    int m_append = 1;
    std::string m_csvPath;
    CSpinButtonCtrl m_spin;
};

} // namespace orvex::camera
