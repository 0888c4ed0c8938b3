// The ROI Inspector: ROI calibration of the plate masks on one filter at a
// time, with a snapshot to look at and the calibrated mask drawn over it.
#pragma once

#include "CommonControls.h"
#include "Dialog.h"
#include "TiffscopeHost.h"

#include <vector>

class MartenManager;

namespace orvex::camera {

constexpr int IDD_ROI_INSPECTOR = 3019;
constexpr int IDC_ROI_FILTER_D = 3177, IDC_ROI_FILTER_C = 3045, IDC_ROI_FILTER_B = 3046, IDC_ROI_FILTER_A = 3047;
constexpr int IDC_ROI_GENERATE = 3178, IDC_ROI_WELLS = 3212, IDC_ROI_EXPOSURE = 3040, IDC_ROI_SPIN = 3210;
constexpr int IDC_ROI_INTENSITY = 3211, IDC_ROI_SAVE = 3183, IDC_ROI_SNAPSHOT = 3203, IDC_ROI_DONE = 3213;
constexpr int IDC_ROI_MASK_D = 3214, IDC_ROI_MASK_C = 3215, IDC_ROI_MASK_B = 3216, IDC_ROI_MASK_A = 3217;
constexpr int IDC_ROI_LAMP = 3232, IDC_ROI_SHUTTER = 3234, IDC_ROI_VIEWER = 3179;
// wParam 0: draw the filter's intermediate mask, 1: the mask in use.
constexpr UINT WM_ROI_SHOW_MASK = 0x0400 + 210; // 1234

std::vector<DialogTemplate> RoiInspectorTemplates();

class CRoiInspectorDlg : public CDialog {
public:
    explicit CRoiInspectorDlg(MartenManager* manager, CWnd* parent = nullptr);
    ~CRoiInspectorDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnNotify(int code, int id, NMHDR* header) override;
    void OnCancel() override;

    int Exposure() const { return m_exposure; }
    int Filter() const { return m_filter; }
    CTiffscope& Viewer() { return m_viewer; }

private:
    void PrepareLampAndShutter();
    void ShowMaskStates();
    void OnFilter(int position);
    void OnExposureLeft();
    void OnSnapshot();
    void OnGenerate();
    void OnSave();
    void OnLamp();
    void OnDone();
    LRESULT OnShowMask(WPARAM which);
    void Close();

    MartenManager* m_manager;
    CTiffscope m_viewer;
    CSpinButtonCtrl m_spin;
    int m_exposure = 1024;
    int m_filter = 0;
    int m_shutter = 0;
};

} // namespace orvex::camera
