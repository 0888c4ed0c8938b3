// The dissociation curve viewer: for the selected wells, one melting curve
// each (temperature across, derivative or raw reporter up) of one detector,
// with a vertical cursor that is dragged along the temperatures.
#pragma once

#include "Controls.h"
#include "Dialog.h"
#include "QZGraph.h"
#include "QZViewerPanel.h"

#include <cstdint>
#include <vector>

class CQZMeltingViewer;

inline constexpr int IDD_QZ_MELT_CONTROL = 906;
inline constexpr int IDC_QZ_MELT_DATATYPE = 8061;
inline constexpr int IDC_QZ_MELT_DETECTOR = 8062;
inline constexpr int IDC_QZ_MELT_CURSOR = 8069;
inline constexpr int IDC_QZ_MELT_LABEL2 = 8070;
inline constexpr int IDC_QZ_MELT_GRAPH = 130;

class CQZMeltingGraph : public CQZGraph {
public:
    explicit CQZMeltingGraph(CQZMeltingViewer* viewer);

    // The base's, then (for the temperature axis) the cursor to a + 0.1.
    int SetAxisScaleManualRange(int axis, double a, double b) override;
    CQZViewerPanel* GetViewer() override;
    // Linear value axis, four ticks.
    void SetUpAttributes();
    void DrawCustomControls(CDC& dc) override;

    float GetCursorTemperature() const { return m_fCursorTemperature; }
    bool IsDragging() const { return m_bDragging; }
    // The cursor's pixel column in the graph window.
    int CursorX();
    // Strictly inside the plot area, then the temperature there.
    void PlaceCursorAtX(int x);
    void PlaceCursorAtTemperature(float temperature);
    // The cursor to a temperature for good: its first drawing leaves it there.
    void MoveCursorTo(float temperature);
    // The plot area and the value-to-pixel mapping, open to the viewer's users.
    using CQZGraph::GetFrameDeviceRect;
    using CQZGraph::WorldToDevice;

    // The cursor's colours.
    COLORREF m_CentreColour = RGB(96, 192, 96);
    COLORREF m_SideColour = RGB(0, 128, 0);
    COLORREF m_ThirdColour = RGB(0, 64, 0);
    COLORREF m_FootColour = RGB(0, 0, 0);

protected:
    void OnCursorButtonDown(CPoint p);
    void OnCursorMove(CPoint p);
    void OnCursorButtonUp(CPoint p);
    float XToTemperature(int x, const CRect& frame) const;
    double TemperatureToX(float t, const CRect& frame) const;
    void InvalidateCursor(int x, const CRect& frame);

    CQZMeltingViewer* m_pViewer;
    float m_fCursorTemperature = 0;
    bool m_bDragging = false;
    bool m_bFirstCursorDraw = true;
};

class CQZMeltingViewerControl : public CDialog {
public:
    explicit CQZMeltingViewerControl(CQZMeltingViewer* viewer);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    CComboBox m_DetectorCombo;
    CComboBox m_DataTypeCombo;
    CStatic m_CursorLabel;
    CString m_strCurrentDetector;
    CQZMeltingViewer* m_pViewer;
};

class CQZMeltingViewer : public CQZViewerPanel {
public:
    explicit CQZMeltingViewer(CXDispatch* qz);
    ~CQZMeltingViewer() override;

    bool Activate() override;
    void Deactivate() override;
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    bool Populate(POPULATE_REASON reason) override;
    CQZGraph* GetGraphPtr() override { return m_pGraph; }
    IPanel* SearchID(int id) override;
    CDialog* GetViewerControlPtr() override { return m_pControl; }
    CString GetFooterDataLine() override;

    const CString& GetCursorText() const { return m_strCursorText; }
    // "Tm = ..." of the temperature, into the control's label too.
    void SetCursorTemperature(float temperature);
    // The detector shown draws a cursor unless it stands for every detector.
    bool CursorShown();
    void SendToHost(int32_t request, intptr_t param, intptr_t data);

    static int16_t GetDataCallback(int16_t row, int16_t column, double* out, intptr_t client);
    static int16_t GetLabelCallback(int16_t row, int16_t column, char* text, int16_t size, intptr_t client);
    static int16_t GetStringCallback(int16_t code, char* text, int16_t size, intptr_t client);

protected:
    int OnCreateViewer();
    void OnDestroyViewer();

    CQZMeltingGraph* m_pGraph;
    CQZMeltingViewerControl* m_pControl = nullptr;
    // rows x columns of (temperature, value) pairs; NaN is no point.
    std::vector<float> m_PlotBuffer;
    int m_nPlotColumns = 0;
    CString m_strCursorText;
    int m_nDataFlag = 0;
    // The first plotted well and its detector, whose melting point the
    // cursor was put on (0: none yet).
    int m_nMeltingPointWell = 0;
    CString m_strMeltingPointDetector;
};
