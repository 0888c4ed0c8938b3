/*
 * Scales the value axis of the amplification chart and draws the threshold bar the user drags over
 * it. The viewer's refills hand the data range to SetSpecialMinMax, which treats a run in progress
 * differently from a finished one, and RealTimeCompleted sets the axis when the run ends.
 * DrawCustomControls paints the bar, and the mouse handlers turn a drag into a new m_fThreshold
 * that is passed back to the viewer. Thresholds and device rows are converted through the base
 * graph's world mapping, so that mapping has to be current before the bar is placed.
 */
#include "QZAmpGraph.h"

#include "DialogGraphScale.h"
#include "QZAmpViewer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Half the height of the band a bar repaints.
constexpr int kBand = 7;
// How far from the bar a click still grabs it.
constexpr int kGrab = 10;
// Reach while the bar is docked: a click 30 rows above a docked bar grabs it, while the same click
// misses a free one.
constexpr int kGrabDocked = 40;

// Lines from (x1, y1) to (x2, y2), the end point excluded, in one pen.
struct Lines {
    // Only a reference: each line takes the pen selected in the DC at the moment of the call, so
    // one Lines object serves a whole sequence of pens.
    CDC& dc;
    void operator()(int x1, int y1, int x2, int y2) const
    {
        dc.MoveTo(x1, y1);
        dc.LineTo(x2, y2);
    }
    void operator()(int x1, int y1, int x2, int y2, int x3, int y3) const
    {
        dc.MoveTo(x1, y1);
        dc.LineTo(x2, y2);
        dc.LineTo(x3, y3);
    }
};

} // namespace

// The viewer is kept as a plain pointer and not owned; the handlers that use it check it for null
// first.
CQZAmpGraph::CQZAmpGraph(CQZAmpViewer* viewer) : m_pViewer(viewer)
{
    // The macros keep the sign of the coordinates, which a drag needs: with the mouse captured,
    // positions left of or above the window arrive as negative numbers.
    auto at = [](LPARAM l) { return CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)); };
    MapMessage(WM_LBUTTONDOWN, [this, at](WPARAM, LPARAM l) {
        OnAmpLButtonDown(at(l));
        return LRESULT(0);
    });
    MapMessage(WM_MOUSEMOVE, [this, at](WPARAM, LPARAM l) {
        OnAmpMouseMove(at(l));
        return LRESULT(0);
    });
    MapMessage(WM_LBUTTONUP, [this, at](WPARAM, LPARAM l) {
        OnAmpLButtonUp(at(l));
        return LRESULT(0);
    });
    MapMessage(WM_CAPTURECHANGED, [this](WPARAM, LPARAM) {
        OnAmpCaptureChanged();
        return LRESULT(0);
    });
}

CQZAmpGraph::~CQZAmpGraph() = default;

// ---- plot type and Ct axis ----------------------------------------------------------------------

int CQZAmpGraph::PrepareGraph()
{
    const int result = CQZGraph::PrepareGraph();
    if (result)
        SetLineWidth(1);
    return result;
}

bool CQZAmpGraph::IsCTType() { return m_PlotType == AMP_PLOT_CT; }
bool CQZAmpGraph::IsCTAutoScale() { return m_bCtAutoScale != 0; }
void CQZAmpGraph::SetCTAutoScale(bool on) { m_bCtAutoScale = on ? 1 : 0; }

void CQZAmpGraph::SetCTMinMax(double min, double max)
{
    m_dCtMin = min;
    m_dCtMax = max;
}

void CQZAmpGraph::GetCTMinMax(double& min, double& max)
{
    min = m_dCtMin;
    max = m_dCtMax;
}

// For Ct with autoscale on, the range kept by SetCTMinMax is applied here and nowhere else in this
// class, so it has to be stored before the switch. The other plot types leave the axis as it is.
void CQZAmpGraph::SetPlotType(AmplificationPlotType type)
{
    m_PlotType = type;
    if (type == AMP_PLOT_CT && m_bCtAutoScale) {
        SetAxisScaleType(1, GRAPH_SCALE_MANUAL);
        SetAxisScaleManualRange(1, m_dCtMin, m_dCtMax);
    }
}

AmplificationPlotType CQZAmpGraph::GetPlotType() { return m_PlotType; }
CQZViewerPanel* CQZAmpGraph::GetViewer() { return m_pViewer; }
void CQZAmpGraph::AdjustGridTicks(short ticks) { CQZGraph::AdjustGridTicks(ticks); }

void CQZAmpGraph::InitAxisFormat()
{
    SetAxisLog(1, 1);
    SetAxisScaleManualRange(1, 0.0001, 1.0);
    // This type lets SetSpecialMinMax replace the range later; outside a run it leaves a manual
    // axis alone.
    SetAxisScaleType(1, GRAPH_SCALE_AUTO_FROM_RANGE);
}

// ---- value axis ---------------------------------------------------------------------------------

double CQZAmpGraph::GetLimitedMinFromMax(double min, double max)
{
    // Five decades below the decade of the maximum at most.
    struct Row {
        double top, below, answer;
    };
    // Tops fall from row to row and the bounds never rise, so the first match decides. With m = 10
    // and min = 0 the rows down to 100 are passed over, and the row for 10 answers 0.0001; a min
    // of 0.5 matches no row and is kept.
    static constexpr Row kRows[] = {
        {1e8, 1000, 1000},   {1e7, 100, 100},       {1e6, 10, 10},       {1e5, 1, 1},
        {1e4, 0.1, 0.1},     {1000, 0.01, 0.01},    {100, 0.001, 0.001}, {10, 0.0001, 0.0001},
        {1, 1e-5, 1e-5},     {0.1, 1e-5, 1e-6},     {0.01, 1e-6, 1e-7},  {0.001, 1e-7, 1e-8},
    };
    const double m = GetLogMaxFromActual(max);
    double answer = min;
    for (const Row& r : kRows)
        if (m >= r.top && min < r.below) {
            answer = r.answer;
            break;
        }
    // The real-time floor comes after the table and wins over it: with m = 1 the table gives 1e-5,
    // which the default floor raises to 0.0001 during a run.
    if (IsRealTimeRunning() && answer < m_dRealTimeYMin)
        answer = m_dRealTimeYMin;
    return answer;
}

void CQZAmpGraph::GetSafeYAxisRange(double& min, double& max) { min = GetLimitedMinFromMax(min, max); }

void CQZAmpGraph::SetSpecialMin(double v) { CQZGraph::SetSpecialMin(v); }

void CQZAmpGraph::SetSpecialMinMax(double min, double max)
{
    int log = 0, type = 0;
    double currentMin = 0, currentMax = 0;
    GetAxisLog(1, log);
    GetAxisScaleType(1, type);
    GetAxisScaleManualRange(1, currentMin, currentMax);
    if (!log) {
        // A linear axis gets a margin of 2% of the span at each end: readings from 0 to 5 give
        // -0.1 to 5.1.
        m_dSpecialMax = max + 0.02 * (max - min);
        m_dSpecialMin = min - 0.02 * (max - min);
    } else {
        m_dSpecialMax = max < 1e8 ? GetLogMaxFromActual(max) : 1e8;
        // Zero and negative values have no place on a logarithmic axis, so 1e-7 is used as the low
        // end to start from.
        const double newMin = min > 0 ? GetLogMinFromActual(min) : 1e-7;
        if (!(m_dSpecialMax > 0))
            m_dSpecialMax = 0.1;
        m_dSpecialMin = newMin;
        if (!(m_dSpecialMin > 1e-7))
            m_dSpecialMin = m_dRealTimeYMin;
        // Outside a run the low end is worked out again from newMin, so the real-time minimum set
        // just above lasts only while the run goes on.
        if (!IsRealTimeRunning())
            m_dSpecialMin = GetLimitedMinFromMax(newMin, m_dSpecialMax);
    }
    if (IsRealTimeRunning()) {
        // While readings arrive the axis only grows.
        const double m = std::max(m_dSpecialMax, currentMax);
        SetAxisScaleType(1, GRAPH_SCALE_MANUAL);
        // The low end passed in is 0, not the data's minimum, so the table and the real-time floor
        // alone decide it and noisy low readings can't move the axis.
        SetAxisScaleManualRange(1, GetLimitedMinFromMax(0, m), m);
    } else if (type != GRAPH_SCALE_MANUAL) {
        // A manual range belongs to the user and is left as it is; the special range is still kept
        // in the members for later use.
        SetAxisScaleManualRange(1, m_dSpecialMin, m_dSpecialMax);
    }
}

void CQZAmpGraph::RealTimeCompleted(int run, GraphScaleTypes type, double min, double max)
{
    CQZGraph::RealTimeCompleted(run, type, min, max);
    double low = m_dSpecialMin;
    double high = m_dSpecialMax > 0 ? GetLogMaxFromActual(m_dSpecialMax) : 0;
    // Only the low end is limited; high comes back unchanged.
    GetSafeYAxisRange(low, high);
    if (CDialogGraphScale* dialog = GetScaleDialog()) {
        // What the user chose for the finished run.
        SetAxisLog(1, dialog->m_nYLog == 1 ? 1 : 0);
        // With autoscale off the dialog's two numbers are applied as typed, without the limit that
        // low went through.
        if (!dialog->m_nYAutoscale) {
            SetAxisScaleType(1, GRAPH_SCALE_MANUAL);
            SetAxisScaleManualRange(1, dialog->m_dYMin, dialog->m_dYMax);
        } else {
            SetAxisScaleType(1, GRAPH_SCALE_AUTO_FROM_RANGE);
            SetAxisScaleManualRange(1, low, high);
        }
    } else {
        SetAxisLog(1, 1);
        SetAxisScaleType(1, GRAPH_SCALE_AUTO_FROM_RANGE);
        SetAxisScaleManualRange(1, low, high);
    }
    // The limited low end is kept even when the dialog's manual range was applied, so later
    // scaling starts from it.
    m_dSpecialMin = low;
}

void CQZAmpGraph::DefaultDeltaRn()
{
    double low = m_dSpecialMin;
    // Unlike RealTimeCompleted this takes the stored maximum as it is, without rounding it again,
    // and doesn't consult the scale dialog.
    double high = m_dSpecialMax > 0 ? m_dSpecialMax : 0;
    GetSafeYAxisRange(low, high);
    SetAxisLog(1, 1);
    SetAxisScaleType(1, GRAPH_SCALE_AUTO_FROM_RANGE);
    SetAxisScaleManualRange(1, low, high);
    m_dSpecialMin = low;
}

// ---- the bar --------------------------------------------------------------------------------

bool CQZAmpGraph::SetThresholdBarLockedDocked(bool on)
{
    // Both flags move together, so passing false also undocks the bar. The lock has effect only
    // while both are set.
    m_bBarLocked = m_bBarDocked = on ? 1 : 0;
    return on;
}

CRect CQZAmpGraph::GetPlotFrameRect()
{
    CRect frame;
    GetFrameDeviceRect(frame);
    return frame;
}

bool CQZAmpGraph::ThresholdRow(int& y)
{
    // Only the row matters, so cycle 0 serves as the horizontal position. On failure y keeps what
    // the caller had in it.
    CPoint p;
    if (!WorldToDevice(0, m_fThreshold, p))
        return false;
    y = p.y;
    return true;
}

void CQZAmpGraph::InvalidateBand(int y)
{
    if (!GetSafeHwnd())
        return;
    CRect frame;
    GetFrameDeviceRect(frame);
    // One column wider than the frame on each side, because the bar's ends reach the frame's edge
    // columns. With kBand at 7 the band covers the screen shape, which extends from 4 rows above
    // the bar to 5 below.
    const CRect band(frame.left - 1, y - kBand, frame.right + 1, y + kBand);
    InvalidateRect(&band, TRUE);
}

float CQZAmpGraph::SetThreshold(float threshold)
{
    if (m_bRedraw) {
        m_fThreshold = threshold;
        return m_fThreshold;
    }
    // Both the old and the new row are repainted: the first removes the bar from where it was, the
    // second shows it where it goes. Either is skipped when its threshold has no row.
    int y = 0;
    if (ThresholdRow(y))
        InvalidateBand(y);
    m_fThreshold = threshold;
    if (ThresholdRow(y))
        InvalidateBand(y);
    return m_fThreshold;
}

void CQZAmpGraph::WiggleThreshold()
{
    const float old = m_fThreshold;
    SetThreshold(old + 0.0001f);
    // The saved value is written back rather than computed, so the threshold ends exactly as it
    // began.
    SetThreshold(old);
}

void CQZAmpGraph::DrawCustomControls(CDC& dc)
{
    if (!m_pViewer || !m_pViewer->IsAnalyzeEnabled() || !m_pViewer->IsDeltaRN())
        return;
    // The bar's row comes from the world mapping, which has to match the axis now being painted.
    CalculateWorldRect();
    CRect frame;
    GetFrameDeviceRect(frame);
    DrawThreshold(dc, frame);
}

void CQZAmpGraph::DrawThreshold(CDC& dc, const CRect& frame)
{
    if (!m_bThresholdVisible)
        return;
    // A 1200 dpi printer gives 12.5, rounded to u = 13; the lower bound of 1 keeps the pens
    // visible at very low resolutions.
    const bool printing = dc.IsPrinting();
    // The bar's shape is drawn in screen pixels; on paper each of them takes
    // as many of the printer's dots as a screen pixel's size there, or a bar
    // of 1200 dpi dots would print too thin to see.
    const int u = printing ? std::max(1, static_cast<int>(std::lround(dc.GetDeviceCaps(LOGPIXELSY) / 96.0))) : 1;
    const bool dirty = m_bThresholdDirty != 0;
    CPen a(PS_SOLID, u, dirty ? m_clrDirtyLine : m_clrCleanLine);
    CPen b(PS_SOLID, u, dirty ? m_clrDirtyEdge : m_clrCleanEdge);
    CPen c(PS_SOLID, u, dirty ? m_clrDirtyWedge : m_clrCleanWedge);
    CPen s(PS_SOLID, u, GetSysColor(COLOR_BTNSHADOW));

    int y = 0;
    if (m_bBarDocked) {
        // A docked bar sits on the frame's last row and takes its value.
        y = frame.bottom - 1;
        // Painting changes m_fThreshold here without telling the viewer, so GetThreshold
        // afterwards gives the value of the bottom row. If the conversion fails the threshold
        // stays as it was.
        float x = 0, t = m_fThreshold;
        if (DeviceToWorld(CPoint(frame.left, y), x, t))
            m_fThreshold = t;
    } else if (!ThresholdRow(y)) {
        return;
    }
    if (!(frame.top < y && y < frame.bottom))
        return;

    const int L = frame.left, R = frame.right;
    Lines line{dc};
    CPen* old = dc.SelectObject(&a);
    if (!m_bThresholdThick && !printing) {
        line(L + 2, y, R - 1, y);
        dc.SelectObject(&b);
        line(L, y, L + 2, y);
        line(R - 1, y, R + 1, y);
        // The wedges narrow away from the bar: on the left, d = 1 covers columns L + 1 to L + 3
        // and d = 3 only L + 3, since end points are not drawn.
        for (int d = 1; d <= 3; ++d) {
            line(L + d, y - d, L + 4, y - d);
            line(L + d, y + d, L + 4, y + d);
            line(R - 3, y - d, R + 1 - d, y - d);
            line(R - 3, y + d, R + 1 - d, y + d);
        }
        if (m_bThresholdShadow) {
            dc.SelectObject(&s);
            line(L + 4, y - 1, L + 4, y - 3);
            line(L + 4, y + 3, L + 4, y + 1, R - 3, y + 1);
            line(R - 2, y + 3, R, y + 1);
        }
    } else {
        // Offsets in screen pixels from the left end, the right end and the bar's row.
        auto xl = [&](int k) { return L + k * u; };
        auto xr = [&](int k) { return R - k * u; };
        auto yy = [&](int k) { return y + k * u; };
        dc.SelectObject(&b);
        line(xl(3), yy(-1), xr(2), yy(-1));
        line(xl(3), yy(1), xr(2), yy(1));
        dc.SelectObject(&a);
        line(xl(2), y, xr(1), y);
        dc.SelectObject(&c);
        for (int d = 2; d <= 4; ++d) {
            line(xl(d), yy(-d), xl(5), yy(-d));
            line(xl(d), yy(d), xl(5), yy(d));
            line(xr(4), yy(-d), xr(d - 1), yy(-d));
            line(xr(4), yy(d), xr(d - 1), yy(d));
        }
        line(xl(1), yy(-1), xl(3), yy(-1));
        line(xl(1), yy(1), xl(3), yy(1));
        line(L, y, xl(2), y);
        line(xr(2), yy(-1), R, yy(-1));
        line(xr(2), yy(1), R, yy(1));
        line(xr(1), y, xr(-1), y);
        // These tips overwrite the innermost unit of the wedge rows at distance 2, so they have to
        // be drawn after them.
        dc.SelectObject(&b);
        line(xl(4), yy(-2), xl(5), yy(-2));
        line(xl(4), yy(2), xl(5), yy(2));
        line(xr(4), yy(-2), xr(3), yy(-2));
        line(xr(4), yy(2), xr(3), yy(2));
        if (m_bThresholdShadow || printing) {
            dc.SelectObject(&s);
            line(xl(5), yy(-2), xl(5), yy(-4));
            line(xl(5), yy(5), xl(5), yy(2), xr(4), yy(2));
            line(xr(3), yy(5), R, yy(2));
            line(xr(3), yy(4), R, yy(1));
        }
    }
    // The DC gets its former pen back before the local pens are destroyed; a GDI pen must not be
    // deleted while it is selected.
    dc.SelectObject(old);
}

void CQZAmpGraph::DrawBaseline(CDC& dc, const CRect& frame)
{
    CPen edge(PS_SOLID, 1, m_clrCleanEdge);
    CPen middle(PS_SOLID, 1, m_clrCleanLine);
    CPen marker(PS_SOLID, 1, m_clrMarkerEdge);
    Lines line{dc};
    CPen* old = dc.SelectObject(&edge);
    for (int cycle : {m_nBaselineStart, m_nBaselineEnd}) {
        CPoint p;
        if (!WorldToDevice(static_cast<float>(cycle), 0, p) || !(frame.left < p.x && p.x < frame.right))
            continue;
        const int top = frame.top + 1, bottom = frame.bottom - 1;
        dc.SelectObject(&edge);
        line(p.x - 1, top, p.x - 1, bottom);
        line(p.x + 1, top, p.x + 1, bottom);
        dc.SelectObject(&middle);
        line(p.x, top, p.x, bottom);
        dc.SelectObject(&marker);
        line(p.x + 2, top, p.x + 2, bottom);
    }
    dc.SelectObject(old);
}

// ---- dragging -----------------------------------------------------------------------------------

void CQZAmpGraph::OnAmpLButtonDown(CPoint p)
{
    const int tolerance = m_bBarDocked ? kGrabDocked : kGrab;
    int bar = 0;
    // A threshold chosen automatically, or a bar locked in its dock, can't be grabbed; the click
    // then goes only to the base graph.
    if (m_pViewer && m_bThresholdVisible && ThresholdRow(bar) && !m_pViewer->IsControlAutoThreshold() &&
        std::abs(p.y - bar) <= tolerance && !IsThresholdBarLockedDocked()) {
        m_bThresholdCapture = 1;
        SetCapture();
        m_pViewer->EngageHorizontalDragCursor(1);
    }
    OnLButtonDown(p);
}

void CQZAmpGraph::OnAmpMouseMove(CPoint p)
{
    if (m_bThresholdCapture && !IsThresholdBarLockedDocked()) {
        // Undocked before it moves, or the next painting would put the bar back on the bottom row
        // and overwrite the dragged value.
        m_bBarDocked = 0;
        MoveThresholdBar(p);
        return;
    }
    OnMouseMove(p);
}

void CQZAmpGraph::OnAmpLButtonUp(CPoint p)
{
    // Releasing ends the bar's drag through the capture change.
    if (m_bThresholdCapture && GetCapture() == this)
        ReleaseCapture();
    // Reached with the flag still set only if the capture change did not already end the drag, so
    // the cursor isn't reset twice.
    if (m_bThresholdCapture) {
        m_bThresholdCapture = 0;
        if (m_pViewer)
            m_pViewer->EngageHorizontalDragCursor(0);
    } else if (m_bLockedDragCapture) {
        m_bLockedDragCapture = 0;
        if (m_pViewer)
            m_pViewer->EngageLockedHorizontalDragCursor(0);
    }
    OnLButtonUp(p);
}

void CQZAmpGraph::OnAmpCaptureChanged()
{
    OnCaptureChanged();
    // Without the mouse nothing ends the drag, and the viewer would not
    // refill while it lasts.
    if (m_bThresholdCapture) {
        m_bThresholdCapture = 0;
        if (m_pViewer)
            m_pViewer->EngageHorizontalDragCursor(0);
    }
}

void CQZAmpGraph::MoveThresholdBar(CPoint p)
{
    CRect frame;
    GetFrameDeviceRect(frame);
    // Kept strictly inside the frame, as DrawThreshold requires: in a frame from 20 to 220, row
    // 250 becomes 219 and row 5 becomes 21.
    if (p.y >= frame.bottom)
        p.y = frame.bottom - 1;
    else if (p.y <= frame.top)
        p.y = frame.top + 1;
    int y = 0;
    if (ThresholdRow(y))
        InvalidateBand(y);
    float x = 0, t = m_fThreshold;
    if (DeviceToWorld(p, x, t))
        m_fThreshold = t;
    if (ThresholdRow(y))
        InvalidateBand(y);
    // The viewer hears of each move, not just of the final position, so its threshold text and the
    // host follow the drag.
    if (m_pViewer)
        m_pViewer->UpdateThresholdFromBar(m_fThreshold);
}
