/*
 * Turns mouse gestures on the allele plot into selections, calls and axis ranges, and shows each
 * point in the look of its call. The constructor routes the window messages to OnButtonDown,
 * OnMove and OnButtonUp, which share the band corners, the lasso path and a set of flags; a band,
 * lasso or click takes effect on release, while a pan acts on each move. Calls and selection marks
 * sit in two arrays indexed by point, resized by SetupSeries and passed on to the owner through
 * StoreCall. Positions are compared with the mouse only after GetFrameRect has set the renderer to
 * this window's pixels.
 */
#include "ADGraph.h"

#include "ADAnalysis.h"
#include "PresentationGraphics.h"

#include <algorithm>
#include <cmath>

using PG = CPresentationGraphics;

namespace {

constexpr int16_t kObjGraph = 1;
constexpr int16_t kObjMarker = 259;
constexpr int16_t kAttrMarkerSize = 61;
constexpr int16_t kAttrScaleX = 92;
constexpr int16_t kAttrScaleY = 93;

struct CallLook {
    COLORREF colour;
    int shape;
};
// Indexed by call code, so the order must follow ADCall: kADCallNTC (3) gives grey and shape 24.
constexpr CallLook kLooks[5] = {
    {RGB(255, 0, 0), 4}, {RGB(0, 0, 255), 5}, {RGB(0, 128, 0), 8}, {RGB(128, 128, 128), 24}, {RGB(0, 0, 0), 7}};

// Guards the lookups in kLooks. SetPointCall may store a code outside 0 to 4, so a stored call is
// no valid index by itself.
bool KnownCall(int call) { return call >= 0 && call < 5; }

// +1 when c lies to one side of a -> b, -1 on the other or on the line.
int Orientation(CPoint a, CPoint b, CPoint c)
{
    // The products are taken in 64 bits because two large differences multiplied can exceed 32.
    // With a = (0,0), b = (10,0) and c = (5,3), lhs is 30 and rhs 0, giving +1; c = (5,0) ties at
    // 0 and gives -1, so there is no third result for a point on the line.
    const int64_t lhs = static_cast<int64_t>(c.y - a.y) * (b.x - a.x);
    const int64_t rhs = static_cast<int64_t>(b.y - a.y) * (c.x - a.x);
    return lhs > rhs ? 1 : -1;
}

// A zoomed range must stay wide enough for the float world conversions.
bool UsableRange(double lo, double hi)
{
    const double width = hi - lo;
    // The width is judged against the larger end: 1000 to 1000.005 is refused, as 0.005 is below
    // 0.01, while 1000 to 1000.02 passes. The ends must come sorted, since a negative width fails
    // too.
    const double scale = std::max({std::fabs(lo), std::fabs(hi), 1e-30});
    return std::isfinite(lo) && std::isfinite(hi) && width > scale * 1e-5 && std::fabs(lo) < 1e30 &&
           std::fabs(hi) < 1e30;
}

} // namespace

COLORREF ADCallColour(int call) { return KnownCall(call) ? kLooks[call].colour : RGB(0, 0, 0); }
int ADCallShape(int call) { return KnownCall(call) ? kLooks[call].shape : 0; }

bool ADPointInPolygon(CPoint q, const std::vector<CPoint>& v, const CRect& frame)
{
    if (v.empty() || !frame.PtInRect(q))
        return false;
    // The ray runs level and ends beyond the frame. Lasso points are recorded only within the
    // frame, so the ray's end lies to the right of the whole polygon.
    const CPoint ray(frame.right + 50, q.y);
    const size_t n = v.size();
    int crossings = 0;
    for (size_t i = 0; i < n; ++i) {
        // The modulo closes the polygon with an edge from the last point to the first. A lasso of
        // a single point has one edge of no length, which counts no crossing, so it selects
        // nothing.
        const CPoint e0 = v[i], e1 = v[(i + 1) % n];
        // An edge counts when its ends lie on different sides of the ray and the ray's ends on
        // different sides of the edge. A vertex level with q counts as above it, so an outline
        // passing down through that vertex is crossed once, not twice. For the square (0,0) to
        // (10,10) and q = (5,5), only the right edge counts: one crossing, inside.
        if (Orientation(q, ray, e0) * Orientation(q, ray, e1) <= 0 &&
            Orientation(e0, e1, q) * Orientation(e0, e1, ray) <= 0)
            ++crossings;
    }
    return crossings % 2 == 1;
}

CADGraph::CADGraph(CADGraphOwner* owner) : m_pOwner(owner)
{
    // Without an owner the plot starts with no points. The well count is only the first size of
    // the arrays; SetupSeries replaces it with the number of points.
    m_nCapacity = owner ? std::max(0, owner->GetWellCount()) : 0;
    m_Selected.assign(static_cast<size_t>(m_nCapacity), 0);
    m_Calls.assign(static_cast<size_t>(m_nCapacity), kADCallUndetermined);
    m_bUseDefaultColors = 0;
    m_dwScaleProperty = 0x1100;

    // The coordinates are signed: with the mouse captured, positions left of or above the window
    // arrive as negative numbers.
    auto at = [](LPARAM l) { return CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)); };
    MapMessage(WM_LBUTTONDOWN, [this, at](WPARAM w, LPARAM l) {
        OnButtonDown(static_cast<UINT>(w), at(l));
        return LRESULT(0);
    });
    MapMessage(WM_MOUSEMOVE, [this, at](WPARAM, LPARAM l) {
        OnMove(at(l));
        return LRESULT(0);
    });
    MapMessage(WM_LBUTTONUP, [this, at](WPARAM, LPARAM l) {
        OnButtonUp(at(l));
        return LRESULT(0);
    });
    // Losing the focus ends a gesture under way, so a band or lasso is not left on the plot
    // waiting for a release that may go to another window.
    MapMessage(WM_KILLFOCUS, [this](WPARAM, LPARAM) {
        if (GetCapture() == this)
            ReleaseCapture();
        OnCaptureChanged();
        DropGestures();
        return LRESULT(0);
    });
}

CADGraph::~CADGraph() = default;

// ---- chart ----------------------------------------------------------------------

int CADGraph::PrepareGraph()
{
    UpdateGraphDataInfo();
    const int16_t size = 750;
    SetAttr(1, kObjGraph, TDG_NONE, TDG_NONE, kAttrMarkerSize, &size);
    m_bUseDefaultColors = 0;
    return CQZGraph::PrepareGraph();
}

void CADGraph::SetChartDefaults()
{
    const int16_t zero = 0, four = 4;
    SetAttr(1, 58, &zero);
    SetAttr(1, kObjGraph, 34, &four);
    SetAttr(1, kObjGraph, 33, &four);
}

void CADGraph::SetupSeries(int count)
{
    // The upper limit keeps the cast to short below from wrapping; a negative count becomes an
    // empty chart.
    count = std::clamp(count, 0, 32766);
    VerifyDryRun();
    if (m_pGraph) {
        PG::CreateRisers(m_pGraph, static_cast<short>(count));
        PG::FreeAllHighLights(m_pGraph);
        const TDG_Highlight on{{1, 0, 0, 0, 0}}, off{};
        PG::SetGraphAttrSI(m_pGraph, nullptr, 148, &on);
        PG::SetGraphAttrSI(m_pGraph, nullptr, 259, &off);
    }
    // The arrays follow the points: a well may give two.
    m_Selected.assign(static_cast<size_t>(count), 0);
    // Earlier calls and marks are lost here, so SetPointCall and SetPointSelected must come after
    // SetupSeries for the new points.
    m_Calls.assign(static_cast<size_t>(count), kADCallUndetermined);
    const int16_t opaque = 0;
    const TDG_RGB black{};
    for (int i = 0; i < count; ++i) {
        SetSeries_MarkerBorderVisible(i, 1);
        SetAttr(1, kObjMarker, i, 587, &opaque);
        SetAttr(1, kObjMarker, i, 588, &black);
    }
}

void CADGraph::SetFill(int point, COLORREF colour) { SetSeries_MarkerAreaColor(point, colour); }

void CADGraph::SetPointCall(int point, int call, int recolour)
{
    if (!ValidPoint(point))
        return;
    // A code without a look is still stored and returned by GetPointCall, but the marker keeps its
    // present colour and shape.
    m_Calls[static_cast<size_t>(point)] = call;
    if (!KnownCall(call))
        return;
    // The highlight wins over the call's colour, which comes back when SetPointSelected removes
    // the mark. For an unselected point, a recolour other than 1 changes the shape alone.
    if (m_Selected[static_cast<size_t>(point)])
        SetFill(point, kADSelectedColour);
    else if (recolour == 1)
        SetFill(point, ADCallColour(call));
    SetSeriesProperties(point, 1, 0, ADCallShape(call));
}

void CADGraph::SetPointSelected(int point, bool selected)
{
    if (!ValidPoint(point))
        return;
    VerifyDryRun();
    m_Selected[static_cast<size_t>(point)] = selected ? 1 : 0;
    const int call = m_Calls[static_cast<size_t>(point)];
    // The owner receives the call together with the mark, so the call held here is written to the
    // well even when only the selection changes. The two must therefore agree before a point is
    // selected or deselected.
    if (m_pOwner)
        m_pOwner->StoreCall(point, call, selected);
    if (selected)
        SetFill(point, kADSelectedColour);
    else if (KnownCall(call))
        SetFill(point, ADCallColour(call));
}

void CADGraph::ClearSelection()
{
    for (int j = 0; j < GetPointCount(); ++j)
        if (m_Selected[static_cast<size_t>(j)]) {
            SetPointSelected(j, false);
            m_Selected[static_cast<size_t>(j)] = 0;
        }
    // The pending clear is used up here. A later Ctrl click does not set it again, so its release
    // adds to the selection.
    m_bClearOnRelease = 0;
}

void CADGraph::AssignCallToSelected(int call)
{
    if (!m_pOwner || !m_pOwner->HasPoints())
        return;
    for (int j = 0; j < GetPointCount(); ++j)
        if (m_Selected[static_cast<size_t>(j)]) {
            // The mark is stored as still set, since assigning a call does not deselect.
            // SetPointCall then changes the shape at once, while the new colour shows only after
            // deselection.
            m_pOwner->StoreCall(j, call, true);
            SetPointCall(j, call, 1);
        }
}

void CADGraph::ResetCalls()
{
    if (!m_pOwner || !m_pOwner->HasPoints())
        return;
    // This must come before ResetMarkerCalls: deselecting a point stores its old call again, which
    // would undo the owner's reset for that well.
    ClearSelection();
    m_pOwner->ResetMarkerCalls();
    for (int j = 0; j < GetPointCount(); ++j)
        SetPointCall(j, kADCallUndetermined, 1);
}

bool CADGraph::SetTool(int tool)
{
    m_nTool = tool;
    return true;
}

bool CADGraph::IsPointSelected(int point) const { return ValidPoint(point) && m_Selected[static_cast<size_t>(point)]; }
int CADGraph::GetPointCall(int point) const { return ValidPoint(point) ? m_Calls[static_cast<size_t>(point)] : -1; }

CRect CADGraph::GetFrameRect()
{
    VerifyDryRun();
    // The page draws this chart into its own picture too, which leaves the
    // renderer measuring in the page's pixels: the mouse is in ours.
    if (m_pDrawEnv && GetSafeHwnd()) {
        CRect client;
        GetClientRect(&client);
        // At least one pixel each way, so a window with an empty client area still gives the
        // renderer a rectangle with some extent.
        const RECT dest{0, 0, std::max(1, client.Width()), std::max(1, client.Height())};
        PG::DESetDestRect(m_pDrawEnv, &dest);
    }
    CRect f;
    GetFrameDeviceRect(f);
    return f;
}
int CADGraph::GetFrameLeft() { return GetFrameRect().left; }
int CADGraph::GetFrameTop() { return GetFrameRect().top; }

void CADGraph::Repaint()
{
    if (GetSafeHwnd())
        Invalidate(FALSE);
}

void CADGraph::DrawCustomControls(CDC& dc)
{
    const bool band = m_bBandVisible != 0;
    // The band takes precedence, and a lasso needs two points before there is a line to draw.
    const bool lasso = !band && m_bLassoActive && m_Lasso.size() >= 2;
    if (!band && !lasso)
        return;
    // The text colour of the controls, as the strip above shows it.
    CPen pen(PS_DOT, 1, GetSysColor(COLOR_WINDOWTEXT));
    CPen* old = dc.SelectObject(&pen);
    if (band) {
        dc.MoveTo(m_nX1, m_nY1);
        dc.LineTo(m_nX2, m_nY1);
        dc.LineTo(m_nX2, m_nY2);
        dc.LineTo(m_nX1, m_nY2);
        dc.LineTo(m_nX1, m_nY1);
    } else {
        // The path is drawn open, although ADPointInPolygon closes it with an edge back to the
        // first point.
        dc.MoveTo(m_Lasso.front());
        for (size_t i = 1; i < m_Lasso.size(); ++i)
            dc.LineTo(m_Lasso[i]);
    }
    // The old pen goes back before the local one is destroyed, as GDI does not delete a pen that
    // is still selected into a device context.
    dc.SelectObject(old);
}

// ---- selection ------------------------------------------------------------------

void CADGraph::DevicePositions(std::vector<CPoint>& at, std::vector<bool>& valid)
{
    // Called for its effect, not its result: WorldToDevice must measure in this window's pixels,
    // not in those of the page's picture.
    GetFrameRect();
    const int n = GetPointCount();
    at.assign(static_cast<size_t>(n), CPoint(0, 0));
    valid.assign(static_cast<size_t>(n), false);
    for (int j = 0; j < n; ++j) {
        float x = 0, y = 0;
        CPoint p;
        // The limits also refuse NaN, as a comparison with it is false. A refused point keeps the
        // position (0, 0), so callers have to test valid before using it.
        if (m_pOwner && m_pOwner->GetPointXY(j, x, y) && std::fabs(x) < 1e37f && std::fabs(y) < 1e37f &&
            WorldToDevice(x, y, p)) {
            at[static_cast<size_t>(j)] = p;
            valid[static_cast<size_t>(j)] = true;
        }
    }
}

void CADGraph::AfterSelection(bool any)
{
    if (!m_pOwner)
        return;
    // The argument covers this gesture alone. A Ctrl click or lasso that meets no point therefore
    // drops the earlier selection as well.
    if (!any) {
        ClearSelection();
        m_pOwner->ResetCallList();
    } else {
        m_pOwner->ShowSelectionSummary();
    }
}

void CADGraph::SelectAt(CPoint p)
{
    // PtInRect leaves out the right and bottom edges, so a click at (100,100) takes points from 96
    // to 103 across and 97 to 102 down. All points in the box are selected, not just the nearest.
    const CRect box(p.x - 4, p.y - 3, p.x + 4, p.y + 3);
    std::vector<CPoint> at;
    std::vector<bool> valid;
    DevicePositions(at, valid);
    bool any = false;
    for (int j = 0; j < GetPointCount(); ++j)
        if (valid[static_cast<size_t>(j)] && box.PtInRect(at[static_cast<size_t>(j)])) {
            SetPointSelected(j, true);
            any = true;
        }
    AfterSelection(any);
}

void CADGraph::SelectInside(const std::vector<CPoint>& polygon)
{
    CalculateWorldRect();
    const CRect frame = GetFrameRect();
    std::vector<CPoint> at;
    std::vector<bool> valid;
    DevicePositions(at, valid);
    bool any = false;
    for (int j = 0; j < GetPointCount(); ++j)
        if (valid[static_cast<size_t>(j)] && ADPointInPolygon(at[static_cast<size_t>(j)], polygon, frame)) {
            SetPointSelected(j, true);
            any = true;
        }
    AfterSelection(any);
}

// The band's left and top edges are in it, its right and bottom edges
// not, as with a click's box.
void CADGraph::SelectInBand(const CRect& band)
{
    CalculateWorldRect();
    const CRect frame = GetFrameRect();
    std::vector<CPoint> at;
    std::vector<bool> valid;
    DevicePositions(at, valid);
    bool any = false;
    for (int j = 0; j < GetPointCount(); ++j) {
        const CPoint p = at[static_cast<size_t>(j)];
        // The frame test keeps out points that a zoom or pan has moved beyond the axes, though
        // they still have a device position.
        if (valid[static_cast<size_t>(j)] && frame.PtInRect(p) && band.PtInRect(p)) {
            SetPointSelected(j, true);
            any = true;
        }
    }
    AfterSelection(any);
}

// ---- zoom and pan ---------------------------------------------------------------

void CADGraph::SetManualRanges(double x0, double x1, double y0, double y1)
{
    // Callers may pass the ends in either order. ZoomToBand does so for Y, because pixels count
    // downwards while the values rise.
    const double xs[2] = {std::min(x0, x1), std::max(x0, x1)}, ys[2] = {std::min(y0, y1), std::max(y0, y1)};
    // Both axes are checked before either is written, so a refused range leaves the chart as it
    // was instead of changing one axis.
    if (!UsableRange(xs[0], xs[1]) || !UsableRange(ys[0], ys[1]))
        return;
    for (int axis = 0; axis < 2; ++axis) {
        const int16_t attribute = axis == 0 ? kAttrScaleX : kAttrScaleY;
        TDG_Scale s{};
        // The present scale is read first so that its other fields survive; only the type and the
        // limits change.
        GetAttr(1, attribute, &s);
        s.nType = 1;
        s.fMin = axis == 0 ? xs[0] : ys[0];
        s.fMax = axis == 0 ? xs[1] : ys[1];
        SetAttr(1, attribute, &s);
    }
    // The dry run is done again at once, so that the next gesture converts and measures with the
    // new ranges.
    m_bDryRunPending = 1;
    VerifyDryRun();
    Repaint();
}

void CADGraph::ZoomInAt(CPoint p)
{
    float cx = 0, cy = 0;
    if (!DeviceToWorld(p, cx, cy))
        return;
    const double rx = static_cast<double>(m_fXMax) - m_fXMin, ry = static_cast<double>(m_fYMax) - m_fYMin;
    // The clicked point becomes the centre of half the range: an axis of 0 to 8 clicked at 2
    // becomes 0 to 4.
    SetManualRanges(cx - rx / 4, cx + rx / 4, cy - ry / 4, cy + ry / 4);
}

void CADGraph::ZoomOutAt(CPoint p)
{
    float cx = 0, cy = 0;
    if (!DeviceToWorld(p, cx, cy))
        return;
    const double rx = static_cast<double>(m_fXMax) - m_fXMin, ry = static_cast<double>(m_fYMax) - m_fYMin;
    // The clicked point becomes the centre of twice the range: 0 to 8 clicked at 4 becomes -4 to
    // 12.
    SetManualRanges(cx - rx, cx + rx, cy - ry, cy + ry);
}

void CADGraph::ZoomToBand()
{
    if (m_nX1 == m_nX2 || m_nY1 == m_nY2)
        return;
    float ax = 0, ay = 0, bx = 0, by = 0;
    if (!DeviceToWorld(CPoint(std::min(m_nX1, m_nX2), std::min(m_nY1, m_nY2)), ax, ay) ||
        !DeviceToWorld(CPoint(std::max(m_nX1, m_nX2), std::max(m_nY1, m_nY2)), bx, by))
        return;
    SetManualRanges(ax, bx, ay, by);
}

void CADGraph::PanTo(CPoint p)
{
    if (!m_bHasData)
        return;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const bool ok = DeviceToWorld(m_PanAnchor, x0, y0) && DeviceToWorld(p, x1, y1);
    // The anchor moves even when a conversion fails, so the next move is measured from here and
    // the plot does not jump.
    m_PanAnchor = p;
    if (!ok)
        return;
    // Anchor less pointer, so the points follow the mouse: dragging from 3 to 5 gives -2, and an
    // axis of 0 to 8 becomes -2 to 6.
    const double dx = static_cast<double>(x0) - x1, dy = static_cast<double>(y0) - y1;
    if (dx == 0 && dy == 0)
        return;
    SetManualRanges(m_fXMin + dx, m_fXMax + dx, m_fYMin + dy, m_fYMax + dy);
}

void CADGraph::ResetZoom()
{
    for (int16_t attribute : {kAttrScaleX, kAttrScaleY}) {
        TDG_Scale s{};
        GetAttr(1, attribute, &s);
        s.nType = 0;
        SetAttr(1, attribute, &s);
    }
    m_bDryRunPending = 1;
    VerifyDryRun();
    Repaint();
}

// ---- mouse ----------------------------------------------------------------------

void CADGraph::OnButtonDown(UINT flags, CPoint p)
{
    // A click on the plot takes the keyboard there, as on any control, and
    // before a gesture starts: the focus leaving the graph ends gestures.
    if (GetFocus() != this)
        SetFocus();
    if (!m_bHasData)
        return;
    const CRect frame = GetFrameRect();
    if (frame.PtInRect(p)) {
        const bool ctrl = (flags & MK_CONTROL) != 0;
        if (!ctrl) {
            m_nX1 = p.x, m_nY1 = p.y;
            m_Lasso.clear();
            m_bDragPending = 0;
            m_bLassoActive = 0;
        }
        switch (m_nTool) {
        case kADToolArrow:
            // The old selection is only marked for clearing and stays visible during the drag;
            // OnButtonUp clears it. With Ctrl held it is kept and added to.
            if (!ctrl)
                m_bClearOnRelease = 1;
            m_nX1 = p.x, m_nY1 = p.y;
            m_bDragPending = 1;
            break;
        case kADToolLasso:
            if (!ctrl)
                m_bClearOnRelease = 1;
            m_Lasso.assign(1, p);
            m_bLassoActive = 1;
            break;
        case kADToolPan:
            m_PanAnchor = p;
            m_bPanning = 1;
            if (m_pOwner)
                m_pOwner->SetToolCursor(true);
            break;
        case kADToolZoomIn:
            m_nX1 = p.x, m_nY1 = p.y;
            // The band starts with no size, and its first corner keeps the press position, by
            // which OnButtonUp tells a click from a drag.
            m_nX2 = p.x, m_nY2 = p.y;
            m_bBandVisible = 1;
            break;
        default: break;
        }
    }
    CQZGraph::OnLButtonDown(p);
}

void CADGraph::OnMove(CPoint p)
{
    if (!m_bHasData)
        return;
    const CRect frame = GetFrameRect();
    const bool inside = p.x >= frame.left && p.x <= frame.right && p.y >= frame.top && p.y <= frame.bottom;
    if (!inside) {
        // A pan goes on outside the frame. Other tools give up the capture there but keep their
        // flags, so a band or lasso continues when the pointer comes back.
        if (m_bPanning)
            PanTo(p);
        if (!m_bMouseCaptured || m_bPanning) {
            CQZGraph::OnMouseMove(p);
        } else {
            if (GetCapture() == this)
                ReleaseCapture();
            m_bMouseCaptured = 0;
        }
        return;
    }
    if (!m_bMouseCaptured) {
        SetCapture();
        m_bMouseCaptured = 1;
    }
    switch (m_nTool) {
    case kADToolArrow:
        // The pointer must have left the start both across and down, since a band without width or
        // height would hold no point. Until then a release counts as a click.
        if (m_bDragPending && p.x != m_nX1 && p.y != m_nY1)
            m_bBandVisible = 1;
        break;
    case kADToolLasso:
        if (m_bLassoActive) {
            m_Lasso.push_back(p);
            Repaint();
        }
        return;
    case kADToolPan:
        if (m_bPanning)
            PanTo(p);
        return;
    case kADToolZoomOut: return;
    default: break;
    }
    // Reached by the tools that use a band; lasso and pan have done their own update and returned
    // above.
    if (m_bBandVisible) {
        m_nX2 = p.x, m_nY2 = p.y;
        Repaint();
    }
}

void CADGraph::OnButtonUp(CPoint p)
{
    if (!m_pOwner || !GetSafeHwnd() || !m_bHasData)
        return;
    // Clearing has to come before the tool's work, or it would wipe the selection that this
    // release makes.
    if (m_bClearOnRelease)
        ClearSelection();
    if (m_pOwner->HasPoints()) {
        const CRect frame = GetFrameRect();
        switch (m_nTool) {
        case kADToolArrow:
            if (m_bBandVisible) {
                m_nX2 = p.x, m_nY2 = p.y;
                // The corners are sorted because PtInRect finds nothing in a reversed rectangle. A
                // drag from (50,80) to (20,30) gives left 20, top 30, right 50 and bottom 80.
                const int left = std::min(m_nX1, m_nX2), right = std::max(m_nX1, m_nX2);
                const int top = std::min(m_nY1, m_nY2), bottom = std::max(m_nY1, m_nY2);
                m_nX1 = left, m_nY1 = top, m_nX2 = right, m_nY2 = bottom;
                SelectInBand(CRect(left, top, right, bottom));
                m_bBandVisible = 0;
            } else {
                SelectAt(p);
            }
            Repaint();
            m_bDragPending = 0;
            break;
        case kADToolLasso:
            if (m_bLassoActive && !m_Lasso.empty())
                SelectInside(m_Lasso);
            m_bLassoActive = 0;
            Repaint();
            break;
        case kADToolPan:
            m_bPanning = 0;
            m_pOwner->SetToolCursor(false);
            break;
        case kADToolZoomIn:
            if (m_bBandVisible) {
                // A release on the very pixel of the press is a click and zooms about it; anything
                // else zooms to the band.
                if (p.x == m_nX1 && p.y == m_nY1) {
                    if (frame.PtInRect(p))
                        ZoomInAt(p);
                } else {
                    m_nX2 = p.x, m_nY2 = p.y;
                    ZoomToBand();
                }
                m_bBandVisible = 0;
                Repaint();
            }
            break;
        case kADToolZoomOut:
            if (frame.PtInRect(p))
                ZoomOutAt(p);
            break;
        default: break;
        }
    }
    if (GetCapture() == this)
        ReleaseCapture();
    m_bMouseCaptured = 0;
    CQZGraph::OnLButtonUp(p);
}

void CADGraph::DropGestures()
{
    m_bMouseCaptured = 0;
    m_bBandVisible = 0;
    m_bDragPending = 0;
    m_bLassoActive = 0;
    m_Lasso.clear();
    // Tested before the flag is cleared, so the cursor is put back only when a pan had changed it.
    if (m_bPanning && m_pOwner)
        m_pOwner->SetToolCursor(false);
    m_bPanning = 0;
}
