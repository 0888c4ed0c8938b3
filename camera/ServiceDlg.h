// The Service dialog: the service engineer's console for the camera side of
// the instrument (single images and loops at a chosen exposure and filter,
// lamp and shutter, per-well values to CSV files, the service functions).
#pragma once

#include "CommonControls.h"
#include "Dialog.h"
#include "TiffscopeHost.h"

#include <array>
#include <string>
#include <vector>

class MartenManager;

namespace orvex::camera {

constexpr int IDD_SERVICE = 3002;
constexpr int IDR_SERVICE_MENU = 3007;
constexpr int IDC_SVC_VIEWER = 3039;
constexpr int IDC_SVC_EXPOSURE = 3040, IDC_SVC_SPIN = 3063, IDC_SVC_SNAPSHOT = 3038, IDC_SVC_LOOP = 3060;
constexpr int IDC_SVC_SHUTTER = 3043, IDC_SVC_FILTER_D = 3045, IDC_SVC_FILTER_A = 3046, IDC_SVC_FILTER_B = 3047;
constexpr int IDC_SVC_FILTER_C = 3048, IDC_SVC_FILTER_E = 3050, IDC_SVC_LOOP_COUNT = 3062;
constexpr int IDC_SVC_EXTRACT = 3069, IDC_SVC_APPEND = 3078, IDC_SVC_DELAY = 3105, IDC_SVC_RESET = 3106;
constexpr int IDC_SVC_ROTATE = 3107, IDC_SVC_FUNCTIONS = 3156, IDC_SVC_RUN = 3157, IDC_SVC_LAMP = 3218;
constexpr int IDC_SVC_INTENSITY = 3199, IDC_SVC_ROW = 3200, IDC_SVC_COL = 3201;
constexpr UINT WM_SERVICE_NEXT_IMAGE = 0x0400 + 220; // 1244
constexpr UINT WM_SERVICE_IGNORED = 1234;
constexpr uintptr_t kLoopTimer = 1524;
// The context menu's commands.
constexpr UINT ID_SVC_ENGINEERING = 32775, ID_SVC_USER_DATA = 32776, ID_SVC_CSV_TO_LBV = 32777;
constexpr UINT ID_SVC_CCD_PROPERTIES = 32779, ID_SVC_DIO_PANEL = 32781, ID_SVC_SIMULATION = 32782;

std::vector<DialogTemplate> ServiceDialogTemplates();
void RegisterServiceMenu();

class CServiceDlg : public CDialog {
public:
    explicit CServiceDlg(MartenManager* manager, CWnd* parent = nullptr);
    ~CServiceDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnNotify(int code, int id, NMHDR* header) override;
    void OnTimer(uintptr_t id) override;
    void OnCancel() override;

    // What the tests look at.
    bool IsLooping() const { return m_looping; }
    int Exposure() const { return m_exposure; }
    const std::string& LastImagePath() const { return m_lastImagePath; }
    CTiffscope& Viewer() { return m_viewer; }
    // The right button released at a point of the dialog.
    void ContextMenu(CPoint at);

private:
    void EnableControls(bool on);
    void Refresh();
    void OnFilter(int position);
    void OnLamp();
    void OnSnapshot();
    void OnLoop();
    void ScheduleNextImage();
    void TakeLoopImage();
    short NextTag();
    LRESULT OnAcquisition(WPARAM wParam, LPARAM lParam);
    void Close();
    void OnRunServiceFunction();
    void OnUniformityTest();
    void RunEngineeringConfiguration();

    MartenManager* m_manager;
    CTiffscope m_viewer;
    CSpinButtonCtrl m_spin;
    int m_exposure = 64;
    int m_shutter = 0;
    int m_filter = 0;
    int m_loopCount = 0;
    int m_extract = 1;
    int m_append = 0;
    int m_delay = 0;
    int m_reset = 0;
    int m_rotate = 0;
    bool m_looping = false;
    uintptr_t m_timer = 0;
    std::array<short, 5> m_counters{};
    std::string m_lastImagePath;
    short m_tag = 0;
};

} // namespace orvex::camera
