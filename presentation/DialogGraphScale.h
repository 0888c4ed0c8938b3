// The graph's "Graph Settings" dialog: linear or logarithmic axes and
// automatic or manual ranges for the finished run, and the value axis of
// real-time runs, which it keeps in the application profile.
#pragma once

#include "Controls.h"
#include "Dialog.h"

#include <cstdint>

class CQZGraph;

enum : int {
    IDD_QZ_GRAPH_SCALE = 900,
    IDC_QZ_X_MIN = 8001,
    IDC_QZ_X_MAX = 8002,
    IDC_QZ_Y_LINEAR = 8003,
    IDC_QZ_Y_LOG = 8004,
    IDC_QZ_X_LINEAR = 8007,
    IDC_QZ_X_LOG = 8008,
    IDC_QZ_Y_AUTOSCALE = 8015,
    IDC_QZ_X_AUTOSCALE = 8016,
    IDC_QZ_Y_MIN = 8017,
    IDC_QZ_Y_MAX = 8018,
    IDC_QZ_RT_Y_LINEAR = 8079,
    IDC_QZ_RT_Y_LOG = 8081,
    IDC_QZ_RT_Y_MIN = 8085,
    IDC_QZ_RT_Y_MAX = 8088,
    IDC_QZ_SCALE_HIDDEN = 8090,
    IDC_QZ_APPLY = 3,
};

// The largest single-precision value: entries at or beyond it are refused.
inline constexpr double kQZFloatLimit = 3.4028234663852886e38;

class CDialogGraphScale : public CDialog {
public:
    explicit CDialogGraphScale(CWnd* parent = nullptr);

    void SetGraph(CQZGraph* graph) { m_pGraph = graph; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;

    // ---- data, in order ----
    BYTE m_bInsideOK = 0;
    BYTE m_bValidationFailed = 0;
    CQZGraph* m_pGraph = nullptr;
    CButton m_RealTimeYLinear;
    CEdit m_RealTimeYMinEdit;
    CEdit m_RealTimeYMaxEdit;
    CButton m_Unbound1, m_Unbound2;
    CButton m_YLinear;
    CButton m_XLinear;
    CEdit m_YMinEdit, m_YMaxEdit;
    CEdit m_XMinEdit, m_XMaxEdit;
    int m_nXAutoscale = 1;
    int m_nYAutoscale = 0;
    int m_nXLog = 0;
    int m_nYLog = 0;
    int m_nHidden = 0;
    int m_nRealTimeYLog = 0;
    double m_dXMax = 0;
    double m_dRealTimeYMax = 0;
    double m_dRealTimeYMin = 0;
    double m_dXMin = 0;
    double m_dYMin = 0;
    double m_dYMax = 0;

protected:
    void EnableXAxisControls(int enable);
    void EnableYAxisControls(int enable);
    void ApplyRealTimeSettings();
    void ApplyNormalSettings();
    void StoreRealTimeParams();
    void LoadRealTimeParams();
    void OnXautoscaleCheck();
    void OnYautoscaleCheck();
    void OnApply();

private:
    void Enable(int id, bool on);
};
