/*
 * Plots the melting curves of the selected wells for one detector and lays a draggable vertical
 * cursor over them to read off a temperature. The viewer owns both the graph and the control
 * strip; a choice in a combo or a new well selection leads to Populate, which gathers the wells'
 * points into m_PlotBuffer and redraws. The renderer pulls its numbers back out through the static
 * callbacks, which reach the viewer through the client pointer. The cursor is held as a
 * temperature and its pixel is worked out from the current frame when needed. Populate does
 * nothing until the graph and control windows exist, so creation has to come first.
 */
#include "QZMeltingViewer.h"

#include "KVR2FileManager.h"
#include "KXResults.h"
#include "ModuleScope.h"
#include "QZSharedViewer.h"
#include "RequestIds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

using orvex::fw::ResourceModuleScope;

namespace {

// Marks a point without a reading in m_PlotBuffer; GetDataCallback tests for NaN and reports no
// value instead of passing it on.
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();
// With this entry chosen, Populate draws the empty graph and CursorShown keeps the cursor away.
constexpr const char* kAllDetectors = "All";
// Half the width of the band the cursor is redrawn in.
constexpr int kCursorHalfWidth = 7;
// A press this close (in pixels) to the cursor picks it up.
constexpr int kGrabDistance = 10;

// The flag exists so that its initialiser runs at start-up and registers the template before a
// viewer creates the dialog. The name "qz" must match the module scope opened in OnCreateViewer.
const bool g_template = [] {
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_QZ_MELT_CONTROL;
    t.child = true;
    t.size = CSize(96, 96);
    t.controls = {
        {K::Static, -1, "Data Type:", CRect(4, 6, 92, 14), 0},
        {K::ComboBox, IDC_QZ_MELT_DATATYPE, "", CRect(4, 16, 92, 29), 0},
        {K::Static, -1, "Detector:", CRect(4, 34, 92, 42), 0},
        {K::ComboBox, IDC_QZ_MELT_DETECTOR, "", CRect(4, 44, 92, 57), 0},
        {K::Static, IDC_QZ_MELT_CURSOR, "", CRect(4, 64, 92, 74), 0},
        {K::Static, IDC_QZ_MELT_LABEL2, "", CRect(4, 76, 92, 86), 0},
        {K::Button, IDOK, "OK", CRect(4, 88, 44, 96), ctl::HIDDEN | ctl::DISABLED},
        {K::Button, IDCANCEL, "Cancel", CRect(48, 88, 92, 96), ctl::HIDDEN | ctl::DISABLED},
    };
    orvex::fw::RegisterDialogTemplate("qz", t);
    return true;
}();

} // namespace

// ---- graph ----------------------------------------------------------------------

CQZMeltingGraph::CQZMeltingGraph(CQZMeltingViewer* viewer) : m_pViewer(viewer)
{
    // The coordinates are signed: during a captured drag the mouse can be left of or above the
    // window, and such a point must come out negative, not as a large positive number.
    auto at = [](LPARAM l) { return CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)); };
    MapMessage(WM_LBUTTONDOWN, [this, at](WPARAM, LPARAM l) {
        OnCursorButtonDown(at(l));
        return LRESULT(0);
    });
    MapMessage(WM_MOUSEMOVE, [this, at](WPARAM, LPARAM l) {
        OnCursorMove(at(l));
        return LRESULT(0);
    });
    MapMessage(WM_LBUTTONUP, [this, at](WPARAM, LPARAM l) {
        OnCursorButtonUp(at(l));
        return LRESULT(0);
    });
}

CQZViewerPanel* CQZMeltingGraph::GetViewer() { return m_pViewer; }

void CQZMeltingGraph::SetUpAttributes()
{
    const int16_t linear = 0, ticks = 4;
    SetAttr(1, 58, &linear);
    SetAttr(1, 34, &ticks);
}

// The base stores the range first because the cursor is then mapped with it. A new temperature
// range drops the cursor's old place and puts it 0.1 above the lower end, so 60 to 95 gives 60.1;
// a caller that wants another place must move the cursor afterwards.
int CQZMeltingGraph::SetAxisScaleManualRange(int axis, double a, double b)
{
    CQZGraph::SetAxisScaleManualRange(axis, a, b);
    // Only the temperature axis carries the cursor.
    if (axis == 0) {
        PlaceCursorAtTemperature(static_cast<float>(a + 0.1));
        // PlaceCursorAtTemperature does not tell the viewer, and it may have pinned the value to
        // the frame, so the stored temperature is passed on, not the requested one.
        if (m_pViewer)
            m_pViewer->SetCursorTemperature(m_fCursorTemperature);
    }
    return 1;
}

// Linear mapping from pixel to temperature, without clamping. With the frame's left at 50, a width
// of 350 and a range of 60 to 95, x = 155 gives 60 + 105 * 35 / 350 = 70.5. A frame of no width
// returns the lower end instead of dividing by zero.
float CQZMeltingGraph::XToTemperature(int x, const CRect& f) const
{
    if (f.Width() == 0)
        return m_fXMin;
    return m_fXMin + static_cast<float>(x - f.left) * (m_fXMax - m_fXMin) / static_cast<float>(f.Width());
}

// The inverse of XToTemperature, left unrounded so that callers can compare it with the frame
// edges; 70.5 in the same frame gives 155. An empty range maps to the left edge.
double CQZMeltingGraph::TemperatureToX(float t, const CRect& f) const
{
    if (m_fXMax == m_fXMin)
        return f.left;
    return f.left + (static_cast<double>(t) - m_fXMin) * f.Width() / (static_cast<double>(m_fXMax) - m_fXMin);
}

int CQZMeltingGraph::CursorX()
{
    CRect f;
    GetFrameDeviceRect(f);
    const double x = TemperatureToX(m_fCursorTemperature, f);
    // The clamp keeps the rounded value within int even when the temperature lies far outside a
    // narrow range. A result that is not finite becomes the left edge, where DrawCustomControls
    // draws nothing.
    return std::isfinite(x) ? static_cast<int>(std::lround(std::clamp(x, -1e6, 1e6))) : f.left;
}

// The band must cover the columns x - 1 to x + 2 that DrawCustomControls paints; widen it if the
// cursor is drawn wider. The background is not erased.
void CQZMeltingGraph::InvalidateCursor(int x, const CRect& f)
{
    const RECT area{x - kCursorHalfWidth, f.top - 1, x + kCursorHalfWidth, f.bottom + 1};
    InvalidateRect(&area, FALSE);
}

void CQZMeltingGraph::PlaceCursorAtX(int x)
{
    CRect f;
    GetFrameDeviceRect(f);
    // The cursor is kept strictly inside the frame, because DrawCustomControls leaves it out on
    // either edge.
    if (x <= f.left)
        x = f.left + 1;
    if (x >= f.right)
        x = f.right - 1;
    // The old band has to be invalidated before the temperature changes, since CursorX derives the
    // old pixel from it; otherwise the old line would stay on screen.
    InvalidateCursor(CursorX(), f);
    InvalidateCursor(x, f);
    m_fCursorTemperature = XToTemperature(x, f);
    if (m_pViewer)
        m_pViewer->SetCursorTemperature(m_fCursorTemperature);
}

// Moves the cursor without telling the viewer; callers do that themselves. While m_bRedraw is set
// the value is stored as given, with no layout or clamping, and the next drawing maps it.
void CQZMeltingGraph::PlaceCursorAtTemperature(float temperature)
{
    if (m_bRedraw) {
        m_fCursorTemperature = temperature;
        return;
    }
    // The range just set is laid out before it is mapped.
    m_bDryRunPending = 1;
    DryRun();
    CRect f;
    GetFrameDeviceRect(f);
    InvalidateCursor(CursorX(), f);
    const double x = TemperatureToX(temperature, f);
    // A temperature outside the frame is pinned one pixel inside it, so the cursor stays visible.
    // With the frame from 50 to 400 and a range of 60 to 95, a request for 100 maps to 450, is
    // pinned to 399 and stored as 94.9.
    if (x > f.left && x < f.right) {
        m_fCursorTemperature = temperature;
    } else {
        const int clamped = x <= f.left ? f.left + 1 : f.right - 1;
        m_fCursorTemperature = XToTemperature(clamped, f);
    }
    InvalidateCursor(CursorX(), f);
}

void CQZMeltingGraph::MoveCursorTo(float temperature)
{
    // Without this the first paint would send the cursor back to the left edge and lose the
    // temperature set here.
    m_bFirstCursorDraw = false;
    PlaceCursorAtTemperature(temperature);
    if (m_pViewer)
        m_pViewer->SetCursorTemperature(m_fCursorTemperature);
}

void CQZMeltingGraph::DrawCustomControls(CDC& dc)
{
    if (!m_pViewer || !m_pViewer->CursorShown())
        return;
    CalculateWorldRect();
    CRect f;
    GetFrameDeviceRect(f);
    // Until something has placed the cursor through MoveCursorTo, the first paint parks it at the
    // left; PlaceCursorAtX turns the edge into the first pixel inside.
    if (m_bFirstCursorDraw) {
        m_bFirstCursorDraw = false;
        PlaceCursorAtX(f.left);
    }
    const int x = CursorX();
    // A cursor outside the visible range is not drawn, but its temperature is kept and it shows
    // again once the range includes it.
    if (x <= f.left || x >= f.right)
        return;
    CPen side(PS_SOLID, 1, m_SideColour), centre(PS_SOLID, 1, m_CentreColour), foot(PS_SOLID, 1, m_FootColour);
    CPen* old = dc.SelectObject(&side);
    for (int sx : {x - 1, x + 1}) {
        dc.MoveTo(sx, f.top + 1);
        dc.LineTo(sx, f.bottom - 1);
    }
    dc.SelectObject(&centre);
    dc.MoveTo(x, f.top + 1);
    dc.LineTo(x, f.bottom - 1);
    dc.SelectObject(&foot);
    // LineTo leaves out its end point, so the foot covers x - 1 to x + 2 on the row just below the
    // three vertical lines.
    dc.MoveTo(x - 1, f.bottom - 1);
    dc.LineTo(x + 3, f.bottom - 1);
    // The old pen goes back before the local pens are destroyed, as a GDI pen must not be deleted
    // while selected.
    dc.SelectObject(old);
}

void CQZMeltingGraph::OnCursorButtonDown(CPoint p)
{
    // Only the horizontal distance counts, so the cursor can be picked up at any height; exactly
    // 10 pixels still does.
    if (std::abs(p.x - CursorX()) <= kGrabDistance) {
        // Capture keeps the moves and the release coming here when the mouse leaves the window.
        // The host is told 1 as the drag starts and 0 in OnCursorButtonUp.
        SetCapture();
        m_bDragging = true;
        if (m_pViewer)
            m_pViewer->SendToHost(SH_CMD_SETMELTCURSOR, 0, 1);
    }
    OnLButtonDown(p);
}

void CQZMeltingGraph::OnCursorMove(CPoint p)
{
    // During a drag the base class gets no moves, so its own mouse handling does not act on them.
    if (m_bDragging)
        PlaceCursorAtX(p.x);
    else
        OnMouseMove(p);
}

void CQZMeltingGraph::OnCursorButtonUp(CPoint p)
{
    if (GetCapture() == this)
        ReleaseCapture();
    if (m_pViewer)
        m_pViewer->SendToHost(SH_CMD_SETMELTCURSOR, 0, 0);
    m_bDragging = false;
    OnLButtonUp(p);
}

// ---- control strip --------------------------------------------------------------

CQZMeltingViewerControl::CQZMeltingViewerControl(CQZMeltingViewer* viewer)
    : CDialog(IDD_QZ_MELT_CONTROL, viewer), m_pViewer(viewer)
{
    // This notification comes from the user's choice and not from SetCurSel, so Populate can
    // refill and reselect the detector combo without calling itself again.
    for (int id : {IDC_QZ_MELT_DETECTOR, IDC_QZ_MELT_DATATYPE})
        MapNotify(CBN_SELENDOK, id, [this] {
            if (m_pViewer)
                m_pViewer->Populate(POPULATE_PRINT);
        });
}

void CQZMeltingViewerControl::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_QZ_MELT_DETECTOR, m_DetectorCombo);
    DDX_Control(dx, IDC_QZ_MELT_DATATYPE, m_DataTypeCombo);
    DDX_Control(dx, IDC_QZ_MELT_CURSOR, m_CursorLabel);
}

BOOL CQZMeltingViewerControl::OnInitDialog()
{
    // The base call comes first because the combo must be bound by DoDataExchange before strings
    // are added to it.
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_QZ_MELT_CURSOR, "");
    SetDlgItemText(IDC_QZ_MELT_LABEL2, "");
    m_DataTypeCombo.ResetContent();
    // The order matters: Populate takes index 1 as raw, and GetStringCallback names the data type
    // by the same index.
    m_DataTypeCombo.AddString("Derivative");
    m_DataTypeCombo.AddString("Raw");
    m_DataTypeCombo.SetCurSel(0);
    return TRUE;
}

// ---- viewer ---------------------------------------------------------------------

CQZMeltingViewer::CQZMeltingViewer(CXDispatch* qz) : CQZViewerPanel(qz), m_pGraph(new CQZMeltingGraph(this))
{
    m_strPanelTitle = "Dissociation Curve";
    m_strXAxisTitle = "Temperature (C)";
    m_strYAxisTitle = "Derivative";
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return LRESULT(OnCreateViewer()); });
    MapMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        OnDestroyViewer();
        return LRESULT(0);
    });
}

CQZMeltingViewer::~CQZMeltingViewer()
{
    delete m_pControl;
    delete m_pGraph;
}

// The control strip is created before the graph's range is set, because that range places the
// cursor, whose text is written into the strip. Returning -1 from WM_CREATE makes the window's
// creation fail.
int CQZMeltingViewer::OnCreateViewer()
{
    if (OnCreate() != 0)
        return -1;
    {
        ResourceModuleScope scope("qz");
        m_pControl = new CQZMeltingViewerControl(this);
        if (m_pControl->Create(IDD_QZ_MELT_CONTROL, this))
            m_pControl->ShowWindow(SW_SHOW);
    }
    CRect client;
    GetClientRect(&client);
    m_pGraph->Create(WS_CHILD | WS_VISIBLE, client, this, IDC_QZ_MELT_GRAPH);
    m_pGraph->Initialize(qzview::GraphicsOf(m_pQZ), 1, this);
    // The callbacks are static and cast this value back to the viewer, so it must be a
    // CQZMeltingViewer pointer that stays valid as long as the graph may call.
    m_pGraph->SetClientCallBackPtr(reinterpret_cast<intptr_t>(this));
    m_pGraph->SetGetDataCallBack(&CQZMeltingViewer::GetDataCallback);
    m_pGraph->SetGetLabelCallBack(&CQZMeltingViewer::GetLabelCallback);
    m_pGraph->SetGetStringCallBack(&CQZMeltingViewer::GetStringCallback);
    m_pGraph->SetAttrLock(0);
    m_pGraph->SetAxisScaleType(0, GRAPH_SCALE_MANUAL);
    // A starting range of 60 to 95. Populate replaces it only when the span truncates to zero.
    m_pGraph->SetAxisScaleManualRange(0, 60.0, 60.0 + 35.0);
    m_pGraph->SetScaleProperty(static_cast<int>(QZ_SCALE_X_LINEAR_ONLY | QZ_SCALE_Y_LINEAR_ONLY));
    m_pGraph->SetUpAttributes();
    ManageGeometry();
    return 0;
}

void CQZMeltingViewer::OnDestroyViewer()
{
    OnDestroy();
    // Once the buffer is empty, GetDataCallback answers a data request with no value.
    m_PlotBuffer.clear();
    qzview::DestroyGraphAndControl(m_pGraph, m_pControl);
}

bool CQZMeltingViewer::Activate() { return qzview::ActivateViewer(*this, m_pShell, m_pQZ); }

void CQZMeltingViewer::Deactivate() { qzview::DeactivateViewer(*this, m_pShell, m_pQZ); }

void CQZMeltingViewer::OnSelectWell(ONSELECTWELL* selection, bool store)
{
    // Without store, or with a null selection, the wells kept earlier are plotted again.
    if (store && selection)
        m_Selection = *selection;
    Populate(POPULATE_SELECTION);
}

IPanel* CQZMeltingViewer::SearchID(int id) { return id == QZ_PANELID_MELTING ? this : nullptr; }

// Without a shell nothing is sent, and an output passed by pointer stays as the caller set it;
// Populate's detector list is then empty.
void CQZMeltingViewer::SendToHost(int32_t request, intptr_t param, intptr_t data)
{
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, request, param, data);
}

void CQZMeltingViewer::SetCursorTemperature(float temperature)
{
    char text[64];
    // The two bytes are the degree sign in UTF-8. The literal is split before the C because C is a
    // hex digit and would otherwise be read as part of the escape. 84.26 becomes "Tm = 84.3 °C".
    std::snprintf(text, sizeof text, "Tm = %.1f \xC2\xB0"
                                     "C",
                  static_cast<double>(temperature));
    m_strCursorText = text;
    if (m_pControl && m_pControl->GetSafeHwnd())
        m_pControl->SetDlgItemText(IDC_QZ_MELT_CURSOR, m_strCursorText);
}

// Called on each paint, so the host's flag is asked afresh and a change shows at the next redraw.
bool CQZMeltingViewer::CursorShown()
{
    m_nDataFlag = qzview::AskHostInt(m_pShell, m_pQZ, SH_CMD_GETDATAFLAG);
    return m_nDataFlag != 0 && m_pControl &&
           !qzview::SameTextIgnoringCase(m_pControl->m_strCurrentDetector.c_str(), kAllDetectors);
}

CString CQZMeltingViewer::GetFooterDataLine()
{
    if (!m_pControl)
        return {};
    CString line = "Detector = " + m_pControl->m_strCurrentDetector;
    if (!m_strCursorText.empty())
        line += ", " + m_strCursorText;
    return line;
}

// Rebuilds the plot from the combos and the stored selection whatever the reason given. It returns
// true even when there is nothing to plot.
bool CQZMeltingViewer::Populate(POPULATE_REASON)
{
    if (!m_pGraph || !m_pGraph->GetSafeHwnd() || !m_pControl || !m_pControl->GetSafeHwnd())
        return true;
    CComboBox& combo = m_pControl->m_DetectorCombo;
    // Read before ResetContent clears it. The choice is restored by position, not by name, and
    // falls back to the first entry when the new list is too short.
    const int remembered = combo.GetCurSel();
    combo.ResetContent();
    CStringList detectors;
    // The list is read straight after, so the host must fill it before the command returns.
    SendToHost(SH_CMD_GETPLATEDETECTORS, reinterpret_cast<intptr_t>(&detectors), 0);
    for (const CString& d : detectors)
        combo.AddString(d);
    if (combo.GetCount() > 0)
        combo.SetCurSel(remembered >= 0 && remembered < combo.GetCount() ? remembered : 0);
    m_pControl->m_strCurrentDetector = combo.GetCurSel() >= 0 ? combo.GetLBText(combo.GetCurSel()) : CString();
    const CString& detector = m_pControl->m_strCurrentDetector;
    const bool raw = m_pControl->m_DataTypeCombo.GetCurSel() == 1;

    // The wells that have this detector's melting data, in well order.
    KVR2FileManager* fm = m_pFileManager;
    // A missing file manager gives a plate size of 0, so the loop below never runs and fm is not
    // used while null.
    const int plate = fm ? fm->GetPlateSize() : 0;
    std::vector<IKXMeltingPoints*> counted;
    int firstWell = 0;
    for (int w = 1; w <= plate; ++w) {
        IKXMeltingPoints* points = nullptr;
        // Wells are numbered from 1. A null temperature array means the well has no curve for this
        // detector, so it gets no row.
        if (IsWellSelected(m_Selection, w) && fm->GetMeltingDataAt(points, w) && points &&
            points->GetTemperatures(detector.c_str())) {
            counted.push_back(points);
            firstWell = firstWell ? firstWell : w;
        }
    }
    // The first counted well sets the number of points for all rows; further points of a longer
    // well are left out.
    const int pointCount = counted.empty() ? 0 : std::max(0, counted[0]->GetPointCount());
    const int rows = static_cast<int>(counted.size());
    // Each point takes two columns, temperature then value. The callbacks take 16-bit columns,
    // hence the limit of 32767, which allows at most 16383 points. The sizes are computed as long
    // long so that the checks cannot overflow int.
    const long long columns = 2LL * pointCount;
    bool filled = false;
    if (rows > 0 && columns > 0 && columns <= 32767 && rows * columns <= kMaxBufferValues &&
        !qzview::SameTextIgnoringCase(detector.c_str(), kAllDetectors)) {
        const int cols = static_cast<int>(columns);
        m_pGraph->SetRowsCols(rows, cols);
        m_pGraph->PrepareGraph();
        m_PlotBuffer.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), 0.0f);
        m_nPlotColumns = cols;
        float lowest = 0, highest = 0;
        bool any = false;
        for (int r = 0; r < rows; ++r) {
            IKXMeltingPoints* points = counted[static_cast<size_t>(r)];
            // A well with fewer points than the first leaves the rest empty.
            const int own = std::min(pointCount, std::max(0, points->GetPointCount()));
            const float* t = points->GetTemperatures(detector.c_str());
            const float* y = raw ? points->GetSmoothedCurve(detector.c_str())
                                 : points->GetNegativeDerivative(detector.c_str());
            // Point p lies at 2p and 2p + 1 of its row. With 100 points a row has 200 columns, so
            // point 3 of row 2 is at 406 and 407 in the buffer. GetDataCallback relies on the same
            // row length in m_nPlotColumns.
            float* row = &m_PlotBuffer[static_cast<size_t>(r) * static_cast<size_t>(cols)];
            for (int p = 0; p < pointCount; ++p) {
                if (p >= own || !std::isfinite(t[p])) {
                    row[2 * p] = row[2 * p + 1] = kMissing;
                    continue;
                }
                row[2 * p] = t[p];
                // A well with temperatures but no curve of the chosen type is drawn as a flat line
                // at zero.
                row[2 * p + 1] = y ? y[p] : 0.0f;
                // Temperatures of zero or below are plotted but do not count towards the axis
                // range.
                if (t[p] > 0) {
                    lowest = any ? std::min(lowest, t[p]) : t[p];
                    highest = any ? std::max(highest, t[p]) : t[p];
                    any = true;
                }
            }
            m_pGraph->SetSeriesProperties(r, 0, 1, 0);
        }
        filled = true;
        double lo = 0, hi = 0;
        m_pGraph->GetAxisScaleManualRange(0, lo, hi);
        // A span below one degree counts as no range yet; a wider one is kept. With a lowest
        // temperature of 60.2 the axis runs from 59 to 95. This also resets the cursor, so it must
        // come before the move to the melting point below.
        if (any && std::trunc(hi - lo) == 0)
            m_pGraph->SetAxisScaleManualRange(0, std::trunc(lowest - 0.5), std::trunc(lowest + 35.0 + 0.5));
        // A new first well (or detector) shows its melting point: the cursor
        // goes to the engine's peak of its curve. The user's drag stays
        // while the same curve leads the plot.
        if (firstWell != m_nMeltingPointWell || detector != m_strMeltingPointDetector) {
            m_nMeltingPointWell = firstWell;
            m_strMeltingPointDetector = detector;
            IKXMeltingPoints* first = counted[0];
            const float* t = first->GetTemperatures(detector.c_str());
            const float* d = first->GetNegativeDerivative(detector.c_str());
            const int stored = std::max(0, first->GetPointCount()) + 1;
            if (t && d) {
                const float tm = t[KXMeltingPeakIndex(d, stored)];
                if (std::isfinite(tm) && tm > 0)
                    m_pGraph->MoveCursorTo(tm);
            }
        }
    }
    if (!filled) {
        // Wells start at 1, so 0 matches none: when curves return, even for the same well, the
        // cursor goes to the peak again.
        m_nMeltingPointWell = 0;
        m_pGraph->SetRowsCols(1, 1);
        m_pGraph->PrepareGraph();
        m_PlotBuffer.assign(1, 0.0f);
        m_nPlotColumns = 1;
        RedrawWindow();
    }
    m_strYAxisTitle = raw ? "Raw" : "Derivative";
    m_bPopulated = 1;
    RedrawWindow();
    // The graph window paints opaquely over the page, so the page's repaint
    // leaves it alone: without its own, only the cursor's bands would show
    // the new curves.
    m_pGraph->RedrawWindow();
    return true;
}

int16_t CQZMeltingViewer::GetDataCallback(int16_t row, int16_t column, double* out, intptr_t client)
{
    auto* v = reinterpret_cast<CQZMeltingViewer*>(client);
    // The column needs its own check, because one past the row's end would still fall inside the
    // buffer and read the next well's value. The row is bounded by the buffer size below.
    if (!v || !out || row < 0 || column < 0 || column >= v->m_nPlotColumns)
        return 0;
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(v->m_nPlotColumns) + static_cast<size_t>(column);
    if (at >= v->m_PlotBuffer.size() || std::isnan(v->m_PlotBuffer[at]))
        return 0;
    *out = v->m_PlotBuffer[at];
    return 1;
}

int16_t CQZMeltingViewer::GetLabelCallback(int16_t, int16_t, char* text, int16_t size, intptr_t)
{
    qzview::CopyText(text, size, "");
    return 1;
}

int16_t CQZMeltingViewer::GetStringCallback(int16_t code, char* text, int16_t size, intptr_t client)
{
    auto* v = reinterpret_cast<CQZMeltingViewer*>(client);
    if (code == 6) {
        if (!v || !v->m_pControl || !v->m_pControl->GetSafeHwnd())
            return 1;
        // No selection counts as derivative, in line with Populate, which treats only index 1 as
        // raw.
        qzview::CopyText(text, size, v->m_pControl->m_DataTypeCombo.GetCurSel() <= 0 ? "Derivative" : "Raw");
        return 1;
    }
    qzview::CopyText(text, size, code == 0 ? "Dissociation Curve" : code == 5 ? "Temperature (C)" : "");
    return 1;
}
