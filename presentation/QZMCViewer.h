// The multicomponent viewer: for one well, the dye components separated
// from the filter readings, one curve per component over the cycles, with
// a control strip where each component can be hidden.
#pragma once

#include "Dialog.h"
#include "QZColorSwatchButton.h"
#include "QZGraph.h"
#include "QZViewerPanel.h"

#include <cstdint>
#include <vector>

class CQZMCViewer;

// Dialog and control ids of the control strip.
inline constexpr int IDD_QZ_MC_CONTROL = 910;
inline constexpr int IDC_QZ_MC_MSE = 8083;
inline constexpr int IDC_QZ_MC_DYE = 8071;
inline constexpr int IDC_QZ_MC_RAW = 8072;
inline constexpr int IDC_QZ_MC_COMPONENT1 = 8074;
inline constexpr int IDC_QZ_MC_COMPONENT2 = 8077;
inline constexpr int IDC_QZ_MC_COMPONENT3 = 8080;
inline constexpr int IDC_QZ_MC_COMPONENT4 = 8082;
inline constexpr int IDC_QZ_MC_MSE_SWATCH = 8093;
inline constexpr int IDC_QZ_MC_SWATCH1 = 8075;
inline constexpr int IDC_QZ_MC_SWATCH2 = 8086;
inline constexpr int IDC_QZ_MC_SWATCH3 = 8089;
inline constexpr int IDC_QZ_MC_SWATCH4 = 8091;

// The graph window's control id under the viewer.
inline constexpr int IDC_QZ_MC_GRAPH = 128;

class QZMCGraph : public CQZGraph {
public:
    explicit QZMCGraph(CQZMCViewer* viewer);

    void SetSpecialMinMax(double min, double max) override;
    CQZViewerPanel* GetViewer() override;

    // Axis and scale settings once the renderer graph exists.
    void SetUpAxes();
    // The series and window columns without touching the cycle window.
    void SetShape(int rows, int columns);
    void SetColumnLimit(int limit) { m_nColumnLimit = limit; }
    // The plot area and the value-to-pixel mapping, open to the viewer's users.
    using CQZGraph::GetFrameDeviceRect;
    using CQZGraph::WorldToDevice;

protected:
    CQZMCViewer* m_pViewer;
};

class QZMCViewerControl : public CDialog {
public:
    explicit QZMCViewerControl(CQZMCViewer* parent);

    // Null or empty names store empty ones; with the window, each named
    // component's check box and swatch are shown, the others hidden.
    void SetComponents(COLORREF mse, const char* name1, COLORREF colour1, const char* name2, COLORREF colour2,
                       const char* name3, COLORREF colour3, const char* name4, COLORREF colour4);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* dx) override;

    int m_nMSE = 0;
    int m_nDataType = 0;
    int m_nShown[4] = {1, 1, 1, 1};
    CQZColorSwatchButton m_MSESwatch;
    CQZColorSwatchButton m_Swatches[4];
    CString m_Names[4];
    COLORREF m_Colours[4] = {};
    COLORREF m_MSEColour = 0;

private:
    void ApplyComponents();
    // Each swatch takes its template place, shown as the template says.
    void CreateSwatches();
    CQZMCViewer* m_pViewer;
};

class CQZMCViewer : public CQZViewerPanel {
public:
    explicit CQZMCViewer(CXDispatch* qz);
    ~CQZMCViewer() override;

    bool Activate() override;
    void Deactivate() override;
    // The first marked well of the plate becomes the current one.
    void OnSelectWell(ONSELECTWELL* selection, bool store) override;
    bool Populate(POPULATE_REASON reason) override;
    CQZGraph* GetGraphPtr() override;
    IPanel* SearchID(int id) override;
    CDialog* GetViewerControlPtr() override;
    CString GetFooterDataLine() override;
    CString GetFooterWellsLine() override;
    // The named components side by side, each behind a swatch of its colour.
    void OutputFooterDataLine(CDC* dc, CRect* rect) override;

    // 0-based; -1 while no well was chosen.
    int GetCurrentWell() const { return m_nCurrentWell; }

    static int16_t GetDataCallback(int16_t row, int16_t column, double* out, intptr_t client);
    static int16_t GetLabelCallback(int16_t a, int16_t b, char* text, int16_t size, intptr_t client);
    static int16_t GetStringCallback(int16_t kind, char* text, int16_t size, intptr_t client);

protected:
    int OnCreateViewer();
    void OnDestroyViewer();
    // The empty graph of one point.
    void ShowNothing();

    QZMCViewerControl* m_pControl = nullptr;
    int m_nCurrentWell = -1;
    QZMCGraph* m_pGraph = nullptr;
    // rows x columns; NaN where the matrix had no value.
    std::vector<float> m_Values;
    std::vector<CString> m_SeriesLabels;
    uint16_t m_nColumns = 0;
};
