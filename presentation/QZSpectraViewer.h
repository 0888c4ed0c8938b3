// The raw spectra viewer: for each selected well with raw data, one
// reading's four filter values as a curve over the filters A to D, the
// reading picked with a slider; pure dye calibration documents also offer
// normalized and mean centred spectra and the system calibration's own.
#pragma once

#include "Controls.h"
#include "Dialog.h"
#include "QZGraph.h"
#include "QZViewerPanel.h"

#include <cstdint>
#include <vector>

class CQZSpectraViewer;

inline constexpr int IDD_QZ_SPECTRA_CONTROL = 905;
inline constexpr int IDC_QZ_SPECTRA_SLIDER = 8056;
inline constexpr int IDC_QZ_SPECTRA_MIDDLE = 8057;
inline constexpr int IDC_QZ_SPECTRA_LEFT = 8058;
inline constexpr int IDC_QZ_SPECTRA_RIGHT = 8059;
inline constexpr int IDC_QZ_SPECTRA_CYCLE_LABEL = 8068;
inline constexpr int IDC_QZ_SPECTRA_READING = 8043;
inline constexpr int IDC_QZ_SPECTRA_NORMALIZED = 8092;
inline constexpr int IDC_QZ_SPECTRA_MEAN_CENTERED = 8095;
inline constexpr int IDC_QZ_SPECTRA_SYSTEM_CALIBRATION = 8096;
inline constexpr int IDC_QZ_SPECTRA_GRAPH = 131;

class CQZSpectraGraph : public CQZGraph {
public:
    explicit CQZSpectraGraph(CQZSpectraViewer* viewer);

    int PrepareGraph() override;
    // The value axis: type 1 ends the special autoscale mode, any other type
    // starts it; either is set as type 1, and a change of mode repopulates.
    int SetAxisScaleType(int axis, int type) override;
    bool IsSpecialAutoscaleMode() override { return m_bRealTimeSupport != 0; }
    void SetSpecialAutoscaleMode(bool on) override { m_bRealTimeSupport = on ? 1 : 0; }
    CQZViewerPanel* GetViewer() override;

    void SetFixedScale(bool fixed) { m_bFixedScale = fixed; }
    bool IsFixedScale() const { return m_bFixedScale; }
    using CQZGraph::GetFrameDeviceRect;
    using CQZGraph::WorldToDevice;

protected:
    CQZSpectraViewer* m_pViewer;
    bool m_bFixedScale = false;
};

class CQZSpectraViewerControl : public CDialog {
public:
    explicit CQZSpectraViewerControl(CQZSpectraViewer* viewer);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // The number shown at once.
    void SetReadingNumber(int n);
    int GetReadingNumber() const { return m_nReading; }
    // 1 to n (at least 1); enabled unless there is a single reading.
    void SetSliderRange(int n);
    void SetLabels(const CString& left, const CString& middle, const CString& right);
    void ShowCycleNumber(bool show);
    void ShowSlider(bool show);
    void ShowOptions(bool normalized, bool meanCentered, bool systemCalibration);
    bool IsNormalized() const { return m_nNormalized != 0; }
    bool IsMeanCentered() const { return m_nMeanCentered != 0; }
    bool IsSystemCalibration() const { return m_nSystemCalibration != 0; }
    // The slider, its labels and the reading box placed in the strip.
    void LayOutStrip();
    // The strip's size as designed; the viewer gives it less only when it
    // has less.
    CSize DesignedSize() const { return m_DesignedSize; }

    CQZSpectraViewer* m_pViewer;
    CRect m_SliderRect;
    // "Cycle #:" and the reading box as designed, and whether they are shown
    // (kept here: a strip laid out while its viewer is hidden would take
    // them for hidden).
    CRect m_CycleLabelRect, m_ReadingRect;
    CSize m_DesignedSize;
    bool m_bCycleNumberShown = true;
    CButton m_SystemCalibrationCheck, m_MeanCenteredCheck, m_NormalizedCheck;
    CStatic m_CycleLabel, m_MiddleLabel, m_RightLabel, m_LeftLabel;
    CSliderCtrl m_Slider;
    CEdit m_ReadingEdit;
    int m_nReading = 1;
    int m_nSliderPos = 1;
    int m_nNormalized = 0;
    int m_nMeanCentered = 0;
    int m_nSystemCalibration = 0;

protected:
    void OnSliderMoved();
    void OnOptionClicked();
    void OnSystemCalibrationClicked();
};

class CQZSpectraViewer : public CQZViewerPanel {
public:
    explicit CQZSpectraViewer(CXDispatch* qz);
    ~CQZSpectraViewer() override;

    bool Activate() override;
    void Deactivate() override;
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    bool Populate(POPULATE_REASON reason) override;
    // The strip across the bottom, the graph above it under the titles.
    void ManageGeometry() override;
    CQZGraph* GetGraphPtr() override { return m_pGraph; }
    IPanel* SearchID(int id) override;
    CDialog* GetViewerControlPtr() override { return m_pControl; }
    CString GetFooterDataLine() override;

    // Reading n (from 1) drawn and numbered.
    void ShowReading(int n);
    int GetCurrentReading() const { return m_nCurrentReading; }

    static int16_t GetDataCallback(int16_t row, int16_t column, double* out, intptr_t client);
    static int16_t GetLabelCallback(int16_t a, int16_t b, char* text, int16_t size, intptr_t client);
    static int16_t GetStringCallback(int16_t code, char* text, int16_t size, intptr_t client);

protected:
    int OnCreateViewer();
    void OnDestroyViewer();
    void BuildPlot();

    int m_nCurrentReading = 0;
    CQZSpectraGraph* m_pGraph;
    std::vector<float> m_PlotBuffer;
    uint16_t m_nStride = 4;
    CQZSpectraViewerControl* m_pControl = nullptr;
};
