// The allele scatter plot: one point per plotted well (allele X value
// across, allele Y value up), drawn in the colour and shape of its call or
// in the highlight colour while selected, with five mouse tools (arrow for
// clicks and rectangles, lasso, pan, zoom in, zoom out). The coordinates
// stay with the page that owns the plot; the plot keeps each point's call
// and selection.
#pragma once

#include "QZGraph.h"

#include <cstdint>
#include <vector>

// What the plot needs of the page that owns it.
class CADGraphOwner {
public:
    // The plate's well count (the host's answer).
    virtual int GetWellCount() = 0;
    // Whether the page holds plotted points at all.
    virtual bool HasPoints() const = 0;
    // Point j's coordinates; false for a point the page does not hold.
    virtual bool GetPointXY(int point, float& x, float& y) const = 0;
    // The call and the selection mark into the point's own well.
    virtual void StoreCall(int point, int call, bool selected) = 0;
    // The displayed marker's call back to "Undetermined" in every well.
    virtual void ResetMarkerCalls() = 0;
    // Points were selected: the host's summary of the marked wells' calls
    // goes into the call box.
    virtual void ShowSelectionSummary() = 0;
    virtual void ResetCallList() = 0;
    // The host's hand cursor while panning (on), the usual one after.
    virtual void SetToolCursor(bool on) = 0;

protected:
    ~CADGraphOwner() = default;
};

enum ADTool : int32_t { kADToolArrow = 0, kADToolLasso = 1, kADToolPan = 2, kADToolZoomIn = 3, kADToolZoomOut = 4 };

inline constexpr COLORREF kADSelectedColour = RGB(128, 255, 255);
inline constexpr int kADGraphId = 129;

// A call's marker colour and shape (calls 0..4); black and 0 otherwise.
COLORREF ADCallColour(int call);
int ADCallShape(int call);

class CADGraph : public CQZGraph {
public:
    explicit CADGraph(CADGraphOwner* owner);
    ~CADGraph() override;

    int PrepareGraph() override;
    void DrawCustomControls(CDC& dc) override;

    // Once the window exists: no log axis, the ticks' settings.
    void SetChartDefaults();
    // The chart for count points, each its own series, markers only.
    void SetupSeries(int count);
    void SetPointCall(int point, int call, int recolour);
    void SetPointSelected(int point, bool selected);
    void ClearSelection();
    void AssignCallToSelected(int call);
    // After an analysis: nothing selected, every point "Undetermined".
    void ResetCalls();
    bool SetTool(int tool);
    int GetTool() const { return m_nTool; }
    void ResetZoom();

    // The plot frame in the window's pixels.
    int GetFrameLeft();
    int GetFrameTop();
    CRect GetFrameRect();

    void SetHasData() { m_bHasData = 1; }
    bool HasData() const { return m_bHasData != 0; }
    int GetCapacity() const { return m_nCapacity; }
    int GetPointCount() const { return static_cast<int>(m_Calls.size()); }
    bool IsPointSelected(int point) const;
    // The stored call; -1 outside the points.
    int GetPointCall(int point) const;

private:
    void OnButtonDown(UINT flags, CPoint p);
    void OnMove(CPoint p);
    void OnButtonUp(CPoint p);
    // The window lost the mouse: no capture, no band, no lasso.
    void DropGestures();

    bool ValidPoint(int point) const { return point >= 0 && point < GetPointCount(); }
    void SetFill(int point, COLORREF colour);
    void Repaint();
    void SelectAt(CPoint p);
    void SelectInside(const std::vector<CPoint>& polygon);
    void SelectInBand(const CRect& band);
    void AfterSelection(bool any);
    // Every point's device position, once per selection; false where a
    // point has none.
    void DevicePositions(std::vector<CPoint>& at, std::vector<bool>& valid);

    void ZoomInAt(CPoint p);
    void ZoomOutAt(CPoint p);
    void ZoomToBand();
    void PanTo(CPoint p);
    // Both axes manual over the limits given, the world rectangle again.
    void SetManualRanges(double x0, double x1, double y0, double y1);

    CADGraphOwner* m_pOwner;
    int32_t m_nCapacity = 0;
    std::vector<uint8_t> m_Selected;
    std::vector<int32_t> m_Calls;
    std::vector<CPoint> m_Lasso;
    uint8_t m_bHasData = 0;
    uint8_t m_bClearOnRelease = 0;
    CPoint m_PanAnchor;
    int32_t m_nX1 = 0, m_nY1 = 0, m_nX2 = 0, m_nY2 = 0;
    uint8_t m_bMouseCaptured = 0;
    uint8_t m_bLassoActive = 0;
    uint8_t m_bPanning = 0;
    uint8_t m_bBandVisible = 0;
    uint8_t m_bDragPending = 0;
    int32_t m_nTool = kADToolArrow;
};

// The polygon test of the selection tools: q inside the frame (right and
// bottom outside) and a ray from q to the right crossing the polygon's
// edges an odd number of times. Exposed for its tests.
bool ADPointInPolygon(CPoint q, const std::vector<CPoint>& polygon, const CRect& frame);
