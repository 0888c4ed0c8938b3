// The chart of the amplification viewer: delta Rn or Rn against cycle, or
// Ct against well position, with the value axis scaled for runs in progress
// and finished runs, and the threshold bar the user drags to set the
// current detector's threshold. Exported whole: plug-ins reach the bar.
#pragma once

#include "QZGraph.h"

#include <cstdint>

class CQZAmpViewer;

enum AmplificationPlotType : int32_t {
    AMP_PLOT_DELTA_RN = 0,
    AMP_PLOT_CT = 1,
    AMP_PLOT_RN = 2,
};

class CQZAmpGraph : public CQZGraph {
public:
    explicit CQZAmpGraph(CQZAmpViewer* viewer);
    ~CQZAmpGraph() override;

    // ---- overrides, in the base's order ----
    int PrepareGraph() override;
    bool IsCTType() override;
    bool IsCTAutoScale() override;
    void SetCTAutoScale(bool on) override;
    void SetCTMinMax(double min, double max) override;
    void GetCTMinMax(double& min, double& max) override;
    void RealTimeCompleted(int run, GraphScaleTypes type, double min, double max) override;
    void GetSafeYAxisRange(double& min, double& max) override;
    void SetSpecialMin(double v) override;
    void SetSpecialMinMax(double min, double max) override;
    double GetLimitedMinFromMax(double min, double max) override;
    CQZViewerPanel* GetViewer() override;
    void AdjustGridTicks(short ticks) override;
    void DrawCustomControls(CDC& dc) override;

    // ---- own virtual operations ----
    virtual void SetPlotType(AmplificationPlotType type);
    virtual AmplificationPlotType GetPlotType();

    // ---- the bar ----
    float GetThreshold() const { return m_fThreshold; }
    // Before the first drawing only stores; then repaints both bands.
    float SetThreshold(float threshold);
    // Repaints the bar's band by moving it a hair and back.
    void WiggleThreshold();
    bool IsThresholdDirty() const { return m_bThresholdDirty != 0; }
    bool SetThresholdDirty(bool on) { return (m_bThresholdDirty = on ? 1 : 0) != 0; }
    bool IsThresholdCapture() const { return m_bThresholdCapture != 0; }
    bool IsThresholdShadow() const { return m_bThresholdShadow != 0; }
    bool SetThresholdShadow(bool on) { return (m_bThresholdShadow = on ? 1 : 0) != 0; }
    bool IsThresholdThick() const { return m_bThresholdThick != 0; }
    bool SetThresholdThick(bool on) { return (m_bThresholdThick = on ? 1 : 0) != 0; }
    bool IsThresholdVisible() const { return m_bThresholdVisible != 0; }
    // True shows the bar (the name is the system's).
    bool SetThresholdInvisible(bool visible) { return (m_bThresholdVisible = visible ? 1 : 0) != 0; }

    int GetBaselineStart() const { return m_nBaselineStart; }
    int GetBaselineEnd() const { return m_nBaselineEnd; }
    bool IsBaselineStartDirty() const { return m_bBaselineStartDirty != 0; }
    bool SetBaselineStartDirty(bool on) { return (m_bBaselineStartDirty = on ? 1 : 0) != 0; }
    bool IsBaselineEndDirty() const { return m_bBaselineEndDirty != 0; }
    bool SetBaselineEndDirty(bool on) { return (m_bBaselineEndDirty = on ? 1 : 0) != 0; }
    bool IsBaselineStartCapture() const { return m_bBaselineStartCapture != 0; }
    bool IsBaselineEndCapture() const { return m_bBaselineEndCapture != 0; }
    // The bar or a baseline marker is being dragged.
    bool IsCapture() const { return m_bThresholdCapture || m_bBaselineStartCapture || m_bBaselineEndCapture; }

    bool IsThresholdBarDocked() const { return m_bBarDocked != 0; }
    bool SetThresholdBarDocked(bool on) { return (m_bBarDocked = on ? 1 : 0) != 0; }
    bool SetThresholdBarLockedDocked(bool on);
    bool IsThresholdBarLockedDocked() const { return m_bBarLocked && m_bBarDocked; }

    void SetRealTimeYAxisMin(double v) { m_dRealTimeYMin = v; }
    double GetRealTimeYAxisMin() const { return m_dRealTimeYMin; }
    // Once after creation: a logarithmic value axis from 0.0001 to 1.
    void InitAxisFormat();
    // Where the plot area is on the window, and the bar's row in it (false
    // while the threshold has no place on the axis).
    CRect GetPlotFrameRect();
    bool ThresholdRow(int& y);

protected:
    void DrawThreshold(CDC& dc, const CRect& frame);
    // Built for plug-ins; the amplification plot shows no baseline markers.
    void DrawBaseline(CDC& dc, const CRect& frame);
    void MoveThresholdBar(CPoint p);
    void DefaultDeltaRn();

    void OnAmpLButtonDown(CPoint p);
    void OnAmpMouseMove(CPoint p);
    void OnAmpLButtonUp(CPoint p);
    // Losing the mouse ends a drag as the button going up does.
    void OnAmpCaptureChanged();

    // Repaints the band the bar covers at device row y.
    virtual void InvalidateBand(int y);

    // ---- data, in order ----
    CQZAmpViewer* m_pViewer;
    float m_fThreshold = 1000.0f;
    BYTE m_bThresholdDirty = 0;
    BYTE m_bLockedDragCapture = 0;
    BYTE m_bThresholdCapture = 0;
    BYTE m_bThresholdShadow = 0;
    BYTE m_bThresholdThick = 1;
    BYTE m_bThresholdVisible = 1;
    int m_nBaselineStart = 6;
    BYTE m_bBaselineStartDirty = 0, m_bBaselineStartCapture = 0;
    int m_nBaselineEnd = 15;
    BYTE m_bBaselineEndDirty = 0, m_bBaselineEndCapture = 0;
    COLORREF m_clrCleanLine = 0x60C060;
    COLORREF m_clrCleanEdge = 0x008000;
    COLORREF m_clrCleanWedge = 0x004000;
    COLORREF m_clrDirtyLine = 0x8080FF;
    COLORREF m_clrDirtyEdge = 0x0000C0;
    COLORREF m_clrDirtyWedge = 0x000060;
    COLORREF m_clrMarkerEdge = 0x000000;
    double m_dRealTimeYMin = 0.0001;
    AmplificationPlotType m_PlotType = AMP_PLOT_DELTA_RN;
    double m_dCtMin = 0, m_dCtMax = 0;
    BYTE m_bCtAutoScale = 1;
    BYTE m_bBarLocked = 0;
    BYTE m_bBarDocked = 0;
};
