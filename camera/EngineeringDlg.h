// Engineering Configuration: every camera and instrument setting in one
// place. Its caller runs it and, after OK, applies what it holds.
#pragma once

#include "Dialog.h"

#include <array>
#include <vector>

class MartenManager;

namespace orvex::camera {

constexpr int IDD_ENGINEERING = 3009;
constexpr int IDC_ENG_SCANS = 3080, IDC_ENG_DARK_EVERY_CYCLE = 3081, IDC_ENG_SUM_ROI = 3117, IDC_ENG_MEAN_ROI = 3118;
constexpr int IDC_ENG_ENABLE2 = 3099, IDC_ENG_ENABLE3 = 3100, IDC_ENG_EXPOSURE0 = 3082;
constexpr int IDC_ENG_USE_D = 3044, IDC_ENG_USE_E = 3045;
constexpr int IDC_ENG_EST_PCR = 3097, IDC_ENG_PCR_TIME = 3098, IDC_ENG_EST_BKGD = 3208, IDC_ENG_EST_DYE = 3224;
constexpr int IDC_ENG_CAL_TIME = 3209, IDC_ENG_TIFF = 3198, IDC_ENG_CSV = 3207, IDC_ENG_PER_WELL = 3219;
constexpr int IDC_ENG_RELAX = 3220, IDC_ENG_SPLICE = 3221, IDC_ENG_OPTIMAL = 3222, IDC_ENG_BKGD = 3223;
constexpr int IDC_ENG_FORCE_IDLE = 3225, IDC_ENG_POST_READ = 3226, IDC_ENG_Z500_USB = 3227, IDC_ENG_POLL = 3228;
constexpr int IDC_ENG_SKIP_DIO = 3229, IDC_ENG_SIMULATION = 3230, IDC_ENG_SKIP_CCD = 3231, IDC_ENG_HISTORY = 3236;

// The edit of filter row f (0 A to 4 E) and exposure column e (0 to 2).
constexpr int ExposureEdit(int f, int e) { return IDC_ENG_EXPOSURE0 + f + 5 * e; }

std::vector<DialogTemplate> EngineeringTemplates();

class CEngineeringConfigDlg : public CDialog {
public:
    explicit CEngineeringConfigDlg(MartenManager* manager, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // The values into the manager and the settings, in their order.
    void Apply();

private:
    void EnableExposures();
    void EnableSkips();
    void StoreCheck(int id);

    MartenManager* m_manager;
    int m_scans = 1, m_darkEveryCycle = 0, m_roiStat = 0, m_enable2 = 0, m_enable3 = 0, m_optional = 0;
    std::array<int, 15> m_exposures{};
    unsigned m_pcrTime = 0, m_calTime = 0;
    int m_tiff = 0, m_csv = 0, m_perWell = 1, m_relax = 0, m_splice = 0, m_optimal = 0, m_bkgd = 0;
    int m_forceIdle = 0, m_postRead = 0, m_z500Usb = 0, m_poll = 0, m_skipDio = 0, m_simulation = 0, m_skipCcd = 0;
    int m_history = 0;
};

} // namespace orvex::camera
