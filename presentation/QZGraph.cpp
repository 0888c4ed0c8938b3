/*
 * Draws a chart in a window through a rendering library and lets the mouse drag a column selector
 * across it. The graph and its draw environment come from Initialize; after that nearly all
 * settings go through SetAttr as numbered attributes. Row counts and callbacks are stored first
 * and reach the renderer in PrepareGraph, which leaves a dry run pending. Series setters, hit
 * tests and paints settle that pending layout, and CalculateWorldRect then caches the axis ranges
 * that the device and world conversions use.
 */
#include "QZGraph.h"

#include "DialogGraphScale.h"
#include "DialogGraphType.h"
#include "ModuleScope.h"
#include "Presenter.h"
#include "Util.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using PG = CPresentationGraphics;

// The renderer's page is kSpan units wide and high whatever the window's size, with 0 in the
// middle: positions run from -16383 to 16383.
constexpr int kSpan = 32766;
constexpr int kHalf = 16383;

// Object and attribute numbers of the renderer this window writes.
enum : int {
    // These go into the object argument of SetAttr and GetAttr, and the mouse handlers compare
    // them with the object number of a hit.
    O_GRAPH = 1, O_FRAME = 2, O_TITLE = 5, O_LEGEND = 6, O_LEGEND_MARKER = 8, O_LEGEND_TEXT = 9,
    O_LINE = 258, O_MARKER = 259, O_DATA_TEXT = 260, O_AREA = 286,
    O_X_AXIS = 271, O_X_LABELS = 272, O_X_GRID = 273, O_Y_AXIS = 289, O_Y_LABELS = 290,
    O_X_TITLE = 293, O_Z_AXIS = 295, O_Z_LABELS = 296, O_Y_GRID = 297, O_Y_TITLE = 299,
    O_SELECTOR = 1036,
};
// A_LOG, A_GRID, A_SCALE and A_ZERO_LINE are bases to which the axis number 0 to 2 is added: the
// scale of axis 1 is attribute 93.
enum : int {
    A_GRAPH_TYPE = 16, A_BAR_DEPTH = 21, A_LOG = 57, A_GRID = 39, A_MARKER_SHAPE = 60, A_MARKER_SIZE = 61,
    A_SCALE = 92, A_SERIES_MODE = 96, A_LEGEND_SHOWN = 116, A_ZERO_LINE = 130, A_3D_TYPE = 266,
    A_FILL = 564, A_TEXT_COLOR = 574, A_LABEL_MODE = 578, A_LABEL_ANGLE = 579, A_TEXT_SIZE = 583, A_KIND = 585,
    A_TRANSPARENT = 587, A_LINE_COLOR = 588, A_LINE_WIDTH = 591, A_FRAME = 593,
};

// Widens 8 bit channels to 16 bits, so 255 becomes 65280. GetSeries_Color shifts right by 8 and
// gets the same 255 back.
TDG_RGB Channels(COLORREF c)
{
    return TDG_RGB{static_cast<uint16_t>(GetRValue(c) * 256), static_cast<uint16_t>(GetGValue(c) * 256),
                   static_cast<uint16_t>(GetBValue(c) * 256)};
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would turn it negative.
int16_t Short(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// The graph types' renderer kind pairs, by type.
constexpr TDG_Pair kKinds[5] = {{2, 8}, {5, 3}, {3, 0}, {0, 0}, {2, 8}};

// Default series colours, by series modulo 6.
constexpr COLORREF kSeriesColours[6] = {RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),
                                        RGB(128, 0, 128), RGB(0, 128, 128), RGB(128, 128, 0)};

// A graph without a window yet measures as empty; callers that need a page raise the sides to at
// least 1.
void ClientRect(const CWnd& w, CRect& r)
{
    if (w.GetSafeHwnd())
        w.GetClientRect(&r);
    else
        r = CRect(0, 0, 0, 0);
}

} // namespace

CQZGraph::CQZGraph()
{
    // The paint message carries its CDC pointer in the WPARAM.
    MapMessage(WM_PAINT, [this](WPARAM w, LPARAM) {
        OnPaint(reinterpret_cast<CDC*>(w));
        return LRESULT(0);
    });
    // Everything is drawn off screen over the whole client area.
    MapMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) { return LRESULT(1); });
    // The coordinates are read as signed values, because during a captured drag the mouse can be
    // left of or above the window.
    auto at = [](LPARAM l) { return CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)); };
    MapMessage(WM_LBUTTONDOWN, [this, at](WPARAM, LPARAM l) {
        OnLButtonDown(at(l));
        return LRESULT(0);
    });
    MapMessage(WM_MOUSEMOVE, [this, at](WPARAM, LPARAM l) {
        OnMouseMove(at(l));
        return LRESULT(0);
    });
    MapMessage(WM_LBUTTONUP, [this, at](WPARAM, LPARAM l) {
        OnLButtonUp(at(l));
        return LRESULT(0);
    });
    MapMessage(WM_LBUTTONDBLCLK, [this, at](WPARAM, LPARAM l) {
        OnLButtonDblClk(at(l));
        return LRESULT(0);
    });
    MapMessage(WM_SIZE, [this](WPARAM, LPARAM l) {
        OnSize(LOWORD(static_cast<uintptr_t>(l)), HIWORD(static_cast<uintptr_t>(l)));
        return LRESULT(0);
    });
    // The framework takes the capture away on a focus change.
    MapMessage(WM_CAPTURECHANGED, [this](WPARAM, LPARAM) {
        OnCaptureChanged();
        return LRESULT(0);
    });
    // Losing the focus ends a drag quietly: the capture is given back if it is still ours, and the
    // released callback is not called.
    MapMessage(WM_KILLFOCUS, [this](WPARAM, LPARAM) {
        if (m_bCaptured && GetCapture() == this)
            ReleaseCapture();
        m_bCaptured = false;
        return LRESULT(0);
    });
}

// The window owns the draw environment, the graph, both selection lists and both dialogs. The
// capture goes first, so that no mouse message is routed to a dying window.
CQZGraph::~CQZGraph()
{
    if (m_bCaptured && GetCapture() == this)
        ReleaseCapture();
    if (m_pDrawEnv)
        PG::FreeDrawEnvPtr(m_pDrawEnv);
    if (m_pGraph)
        PG::FreeGraphPtr(m_pGraph);
    if (m_pSelectorList)
        PG::Select_FreeList(m_pSelectorList);
    if (m_pClickList)
        PG::Select_FreeList(m_pClickList);
    // The dialogs are made on first use; deleting one that was never opened is a delete of null,
    // which does nothing.
    delete m_pScaleDialog;
    delete m_pTypeDialog;
}

BOOL CQZGraph::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // Qt tells double clicks to every window: the class style needs nothing.
    return CWnd::Create(parent, CRect(rect), id, (style & WS_VISIBLE) != 0);
}

// ---- set-up ------------------------------------------------------------------

int CQZGraph::SetPG(CPresentationGraphics* pg)
{
    // The first non-null pointer stays; later calls leave it in place and still answer 1.
    if (!m_pPG)
        m_pPG = pg;
    return 1;
}

BOOL CQZGraph::Initialize(CPresentationGraphics* pg, int graphType, CWnd* parent)
{
    SetPG(pg);
    return Initialize(graphType, parent);
}

// May be called again: the old environment and graph are freed before new ones are made. The
// parent argument is not used.
BOOL CQZGraph::Initialize(int graphType, CWnd*)
{
    if (m_pDrawEnv)
        PG::FreeDrawEnvPtr(m_pDrawEnv);
    if (m_pGraph)
        PG::FreeGraphPtr(m_pGraph);
    m_pGraph = PG::AllocGraphPtr();
    m_pDrawEnv = PG::AllocDrawEnvPtr(GetSafeHwnd(), 1);
    // Both objects or neither: if one allocation fails the other is freed and both pointers become
    // null, which the guards in the other methods test for.
    if (!m_pGraph || !m_pDrawEnv) {
        if (m_pDrawEnv)
            PG::FreeDrawEnvPtr(m_pDrawEnv);
        if (m_pGraph)
            PG::FreeGraphPtr(m_pGraph);
        m_pGraph = nullptr;
        m_pDrawEnv = nullptr;
        return FALSE;
    }
    CRect client;
    ClientRect(*this, client);
    // The page is at least 1 by 1 even before the window has a size. Line widths converted against
    // such a page are redone later by ConvertLineWidthOnFirstRealPage.
    const RECT dest{0, 0, std::max(1, client.Width()), std::max(1, client.Height())};
    PG::DESetDestRect(m_pDrawEnv, &dest);

    CString path;
    AppendPath(path, m_pPG ? m_pPG->GetFolder() : CString(), "default.3tf");
    // The file is opened once beforehand, so a missing file and a failed load end in the same
    // message. Neither stops the set-up: the type and the default attributes are still written and
    // the answer is TRUE.
    const bool readable = std::ifstream(path, std::ios::binary).good();
    if (!readable || PG::Load_TIFFGraph(m_pGraph, 1279, path.c_str()) != 0)
        orvex::Presenter().MessageBox(GetMainWindowHandle(), "Cannot Load Default Graph Params '" + path + "'", "",
                                      orvex::mb::ICONSTOP);
    // Notify is 0 here, so the type callback stays silent during set-up.
    SetGraphType(graphType, 0);
    SetDefaultGraphAttributes();
    return TRUE;
}

// Overwrites what the loaded file said about titles, legend, colours and sizes. AdjustGraph comes
// last because it derives text sizes, the frame and the world range from the finished settings.
int CQZGraph::SetDefaultGraphAttributes()
{
    SetShowLegend(0);
    SetShowTitle(0);
    SetShowXAxisTitle(0);
    SetShowYAxisTitle(0);
    for (int axis = 0; axis < 3; ++axis)
        SetAxisShowZeroLine(axis, 0);
    SetBackgroundColor(GetSysColor(COLOR_SCROLLBAR));
    SetAreaColor(GetSysColor(COLOR_WINDOW));
    SetLegendColor(GetSysColor(COLOR_WINDOW));
    SetGridColor(GetSysColor(COLOR_BTNSHADOW));
    SetMarkerSize(10);
    SetLineWidth(5);
    for (int object : {O_LEGEND_TEXT, O_Y_LABELS, O_Z_LABELS})
        ColourAttr(1, object, TDG_NONE, A_TEXT_COLOR, RGB(0, 0, 0));
    AdjustGraph(nullptr);
    return 1;
}

// Out of range counts are refused with 0 and the old ones stay. Good counts reset the selectable
// range to all columns, so SetSelectableColumns has to come after this call, and the renderer
// learns of them in UpdateGraphDataInfo.
int CQZGraph::SetRowsCols(int rows, int cols)
{
    // The data description holds them in 16 bits.
    if (rows < 0 || rows > 32767 || cols < 0 || cols > 32767)
        return 0;
    m_nRows = rows;
    m_nCols = cols;
    m_nColumnLimit = cols;
    m_nFirstSelectable = 1;
    m_nLastSelectable = cols;
    return 1;
}

// Both ends are 1-based and inclusive. MouseXToIndex clamps to them, and GetSelectorRect takes the
// first one as the column at the frame's left edge.
void CQZGraph::SetSelectableColumns(int first, int last)
{
    m_nFirstSelectable = first;
    m_nLastSelectable = last;
}

// An opaque value handed back as the last argument of this window's own callbacks, and passed to
// the renderer in the data description.
int CQZGraph::SetClientCallBackPtr(intptr_t client)
{
    m_nClient = client;
    return 1;
}
int CQZGraph::SetGetDataCallBack(TDG_GetDataCB fn)
{
    m_pfnGetData = fn;
    return 1;
}
int CQZGraph::SetGetLabelCallBack(TDG_GetLabelCB fn)
{
    m_pfnGetLabel = fn;
    return 1;
}
int CQZGraph::SetGetStringCallBack(TDG_GetStringCB fn)
{
    m_pfnGetString = fn;
    return 1;
}

// Reads the renderer's description first and writes it back, so fields not set here keep their
// values. New callbacks or counts have no effect on the drawing until this has run.
int CQZGraph::UpdateGraphDataInfo()
{
    if (!m_pGraph)
        return 0;
    TDG_DataInfo info{};
    PG::GetGraphDataInfo(m_pGraph, &info);
    info.pfnGetData = m_pfnGetData;
    info.pfnGetLabel = m_pfnGetLabel;
    info.pfnGetString = m_pfnGetString;
    info.pfnPage = m_pfnPage;
    info.nReserved[0] = info.nReserved[1] = info.nReserved[2] = 0;
    info.nMode = 1;
    info.nColumns = static_cast<int16_t>(m_nCols);
    info.nRows = static_cast<int16_t>(m_nRows);
    info.nClient = m_nClient;
    info.nReserved2 = 0;
    PG::SetGraphDataInfo(m_pGraph, &info);
    // New data may bring new series, so the next DoDraw applies the default colours again if they
    // are in use.
    m_bDefaultColorsApplied = 0;
    return 1;
}

// Call this after changing counts or callbacks. It hands them over, renews the click list,
// rebuilds the selector in selector mode, and leaves the layout itself to the next dry run or
// draw.
int CQZGraph::PrepareGraph()
{
    UpdateGraphDataInfo();
    if (m_pClickList)
        PG::Select_FreeList(m_pClickList);
    m_pClickList = PG::Select_AllocList();
    if (m_bSelectorMode && m_nCols >= 1 && m_pGraph) {
        PG::FreeAllAnodes(m_pGraph);
        if (m_pSelectorList)
            PG::Select_FreeList(m_pSelectorList);
        m_pSelectorList = PG::Select_AllocList();
        // The selected item came from the list just freed, so the pointer must not outlive it.
        // SetSelectorIndex or a click on the selector finds a new one.
        m_pSelectedItem = nullptr;
        CRect client;
        ClientRect(*this, client);
        const RECT dest{0, 0, std::max(1, client.Width()), std::max(1, client.Height())};
        // The destination must be current before GetSelectorRect, which converts the frame to
        // device pixels through it; dvRect then turns the result back into page units for the new
        // node.
        PG::DESetDestRect(m_pDrawEnv, &dest);
        GetSelectorRect(&m_SelectorRect);
        TDG_VRect v{};
        PG::dvRect(m_pDrawEnv, &m_SelectorRect, &v);
        const TDG_VPoint zero{0, 0};
        PG::CreateAnode(m_pGraph, O_SELECTOR, &v, nullptr, nullptr, nullptr, &zero, &zero);
        // The node was just made at the present index, so MoveSelectorRect has nothing to do until
        // the index changes.
        m_nLastDrawnIndex = m_nSelectorIndex;
    }
    m_bDryRunPending = 1;
    return 1;
}

// ---- raw attributes ------------------------------------------------------------

short CQZGraph::SetAttr(int layer, int object, int series, int point, int attribute, const void* value)
{
    // Answers 1, a failure, when there is no graph; success is 0 as in the renderer. The shorter
    // overloads fill the places they lack with TDG_NONE.
    if (!m_pGraph)
        return 1;
    return PG::SetGraphAttr(m_pGraph, Short(layer), Short(object), Short(series), Short(point), Short(attribute), value);
}
short CQZGraph::SetAttr(int layer, int object, int series, int attribute, const void* value)
{
    return SetAttr(layer, object, series, TDG_NONE, attribute, value);
}
short CQZGraph::SetAttr(int layer, int object, int attribute, const void* value)
{
    return SetAttr(layer, object, TDG_NONE, TDG_NONE, attribute, value);
}
short CQZGraph::SetAttr(int layer, int attribute, const void* value)
{
    return SetAttr(layer, TDG_NONE, TDG_NONE, TDG_NONE, attribute, value);
}
short CQZGraph::GetAttr(int layer, int object, int series, int point, int attribute, void* value)
{
    // On this path the value is not written, so callers set their variables to a default before
    // they ask.
    if (!m_pGraph)
        return 1;
    return PG::GetGraphAttr(m_pGraph, Short(layer), Short(object), Short(series), Short(point), Short(attribute), value);
}
short CQZGraph::GetAttr(int layer, int object, int series, int attribute, void* value)
{
    return GetAttr(layer, object, series, TDG_NONE, attribute, value);
}
short CQZGraph::GetAttr(int layer, int object, int attribute, void* value)
{
    return GetAttr(layer, object, TDG_NONE, TDG_NONE, attribute, value);
}
short CQZGraph::GetAttr(int layer, int attribute, void* value)
{
    return GetAttr(layer, TDG_NONE, TDG_NONE, TDG_NONE, attribute, value);
}

// The attribute's own result is dropped; the answer is 1 in each case.
int CQZGraph::ColourAttr(int layer, int object, int series, int attribute, COLORREF c)
{
    const TDG_RGB rgb = Channels(c);
    SetAttr(layer, object, series, attribute, &rgb);
    return 1;
}

// ---- colours and series ----------------------------------------------------------

int CQZGraph::SetBackgroundColor(COLORREF c) { return ColourAttr(2, O_GRAPH, TDG_NONE, A_FILL, c); }
int CQZGraph::SetAreaColor(COLORREF c) { return ColourAttr(1, O_FRAME, TDG_NONE, A_FILL, c); }
// One colour for the grid lines of both directions, which the renderer keeps as two objects.
int CQZGraph::SetGridColor(COLORREF c)
{
    ColourAttr(1, O_X_GRID, TDG_NONE, A_LINE_COLOR, c);
    return ColourAttr(1, O_Y_GRID, TDG_NONE, A_LINE_COLOR, c);
}
int CQZGraph::SetLegendColor(COLORREF c) { return ColourAttr(1, O_LEGEND, TDG_NONE, A_FILL, c); }

// The series setters call this first, so that counts handed over by PrepareGraph have been laid
// out before a series is addressed. With nothing pending it costs one test.
void CQZGraph::RunPendingDryRun()
{
    if (m_bDryRunPending)
        VerifyDryRun();
}

int CQZGraph::SetSeries_LineColor(int s, COLORREF c)
{
    RunPendingDryRun();
    return ColourAttr(1, O_LINE, s, A_LINE_COLOR, c);
}
int CQZGraph::SetSeries_MarkerLineColor(int s, COLORREF c)
{
    RunPendingDryRun();
    return ColourAttr(1, O_MARKER, s, A_LINE_COLOR, c);
}
int CQZGraph::SetSeries_MarkerAreaColor(int s, COLORREF c)
{
    RunPendingDryRun();
    return ColourAttr(1, O_MARKER, s, A_FILL, c);
}
int CQZGraph::SetSeries_DataTextColor(int s, COLORREF c)
{
    RunPendingDryRun();
    return ColourAttr(1, O_DATA_TEXT, s, A_TEXT_COLOR, c);
}
// Two attributes on two objects move together: visible gives transparent 0 and 255 on the area,
// hidden gives 1 and 0.
int CQZGraph::SetSeries_MarkerBorderVisible(int s, int visible)
{
    RunPendingDryRun();
    const int16_t transparent = visible > 0 ? 0 : 1;
    const int16_t border = visible > 0 ? 255 : 0;
    SetAttr(1, O_MARKER, s, A_TRANSPARENT, &transparent);
    SetAttr(1, O_AREA, s, 609, &border);
    return 1;
}
int CQZGraph::SetSeries_Transparent(int s, int t)
{
    RunPendingDryRun();
    const int16_t transparent = Short(t);
    // The opposite pairing to the value above: a positive t makes the line transparent and the
    // area's value 0, otherwise it is 255.
    const int16_t opacity = t > 0 ? 0 : 255;
    SetAttr(1, O_LINE, s, A_TRANSPARENT, &transparent);
    SetAttr(1, O_AREA, s, 609, &opacity);
    return 1;
}
int CQZGraph::SetSeries_MarkerShape(int s, int shape)
{
    RunPendingDryRun();
    const int16_t v = Short(shape);
    SetAttr(1, O_MARKER, s, A_MARKER_SHAPE, &v);
    return 1;
}
int CQZGraph::SetSeries_LineWidth(int s, int width)
{
    RunPendingDryRun();
    // The width is in device pixels and becomes page units by the present page height: 5 pixels on
    // a page 300 high are about 546 units. It is not rescaled by itself when the height changes.
    const int16_t v = Short(PG::dvScaleHeight(m_pDrawEnv, width));
    SetAttr(1, O_LINE, s, A_LINE_WIDTH, &v);
    return 1;
}

// Skips the write when the series already has this mode. The write names no series in its address;
// the series number travels inside the pair instead.
void CQZGraph::WriteSeriesMode(int series, int mode)
{
    TDG_Pair current{};
    GetAttr(1, O_LINE, series, A_SERIES_MODE, &current);
    if (current.a == series && current.b == mode)
        return;
    const TDG_Pair value{Short(series), Short(mode)};
    SetAttr(1, O_LINE, A_SERIES_MODE, &value);
}

int CQZGraph::SetSeries_ShowLineMarker(int s, int line, int marker)
{
    RunPendingDryRun();
    // Marker counts 1 and line counts 2, so both make 3. With neither the method answers 0 and
    // leaves the series as it was.
    const int mode = line && marker ? 3 : line ? 2 : marker ? 1 : 0;
    if (mode == 0)
        return 0;
    WriteSeriesMode(s, mode);
    return 1;
}

// Without markers the series becomes a plain line, whatever line and shape say. With markers, line
// chooses between mode 3 and mode 1, and the shape is written too.
int CQZGraph::SetSeriesProperties(int s, int markers, int line, int shape)
{
    RunPendingDryRun();
    if (!markers) {
        WriteSeriesMode(s, 2);
        return 1;
    }
    WriteSeriesMode(s, line ? 3 : 1);
    SetSeries_MarkerShape(s, shape);
    return 1;
}

// Rows are the series here. The six colours repeat, so series 6 is red again like series 0.
void CQZGraph::SetDefaultSeriesColors()
{
    for (int s = 0; s < m_nRows; ++s) {
        const COLORREF c = kSeriesColours[s % 6];
        SetSeries_LineColor(s, c);
        SetSeries_MarkerLineColor(s, c);
        SetSeries_MarkerAreaColor(s, c);
    }
}

// If the attribute can't be read the caller's colour stays untouched. Shifting by 8 undoes the
// widening in Channels.
void CQZGraph::GetSeries_Color(int series, COLORREF& color)
{
    TDG_RGB rgb{};
    if (GetAttr(1, O_LINE, series, A_LINE_COLOR, &rgb) == 0)
        color = RGB(rgb.red >> 8, rgb.green >> 8, rgb.blue >> 8);
}

void CQZGraph::GetSeries_Label(int series, CString* label)
{
    if (!label)
        return;
    // Cleared before the callback is checked, so without one the caller gets an empty label and
    // not an old one.
    label->clear();
    if (!m_pfnGetLabel)
        return;
    char buffer[256] = {};
    m_pfnGetLabel(Short(series), -1, buffer, sizeof buffer, m_nClient);
    // Ends the text even if the callback filled the whole buffer, so a label has at most 255
    // characters.
    buffer[sizeof buffer - 1] = '\0';
    *label = buffer;
}

// ---- graph type ------------------------------------------------------------------

void CQZGraph::AddGraphType(int type)
{
    if (type >= 0 && type < 5)
        m_bGraphTypeAllowed[type] = 1;
}

// Answers 0 for numbers outside 0 to 4, so the array is not read past its end.
int CQZGraph::CanDoGraphType(int type) const { return type >= 0 && type < 5 ? m_bGraphTypeAllowed[type] : 0; }

// The form for changes made by the user's side: it notifies, unlike the call in Initialize.
int CQZGraph::SetGraphType(int type) { return SetGraphType(type, 1); }

// Writes the type's own attribute and its kind pair, then records family and type. A type outside
// 0 to 4 answers 0 and changes nothing.
int CQZGraph::SetGraphType(int type, int notify)
{
    if (type < 0 || type > 4)
        return 0;
    static constexpr int16_t kTypeAttr[5] = {0, 1, 0, 0, 5};
    static constexpr int kFamily[5] = {0, 1, 0, 2, 0};
    const int16_t value = kTypeAttr[type];
    // Type 3 keeps its value in a separate attribute; the other four share A_GRAPH_TYPE, where
    // type 1 writes 1 and type 4 writes 5.
    SetAttr(1, type == 3 ? A_3D_TYPE : A_GRAPH_TYPE, &value);
    SetAttr(1, A_KIND, &kKinds[type]);
    m_nGraphFamily = kFamily[type];
    m_nGraphType = type;
    // Choosing a type also allows it, so CanDoGraphType agrees with what is on show.
    m_bGraphTypeAllowed[type] = 1;
    if (notify && m_pfnGraphTypeChanged)
        m_pfnGraphTypeChanged(m_nClient);
    return 1;
}

// Finds the type back from the kind pair. Types 0 and 4 have the same pair {2, 8}, so both read as
// 0. If no pair matches, type keeps the caller's value though the answer is 1.
int CQZGraph::GetGraphType(int& type)
{
    TDG_Pair kind{-1, -1};
    if (GetAttr(1, A_KIND, &kind) != 0)
        return 0;
    for (int t = 0; t < 4; ++t)
        if (kind.a == kKinds[t].a && kind.b == kKinds[t].b) {
            type = t;
            return 1;
        }
    return 1;
}

// Kind 20 is lines, 21 markers and 22 both. Any other kind leaves the line and marker modes alone
// but still sets shapes.
int CQZGraph::SetGraphLineType(int kind)
{
    for (int s = 0; s < m_nRows; ++s) {
        if (kind == 20)
            SetSeries_ShowLineMarker(s, 1, 0);
        else if (kind == 21)
            SetSeries_ShowLineMarker(s, 0, 1);
        else if (kind == 22)
            SetSeries_ShowLineMarker(s, 1, 1);
        // Shapes run from 1 to 10 and then repeat: series 0 gets 1, series 9 gets 10 and series 10
        // gets 1 again.
        if (kind != 20)
            SetSeries_MarkerShape(s, s % 10 + 1);
    }
    m_nLineType = kind;
    return 1;
}

int CQZGraph::BarShowDepth()
{
    int16_t v = 0;
    GetAttr(1, A_BAR_DEPTH, &v);
    return v;
}

void CQZGraph::SetBarShowDepth(int on)
{
    // Any nonzero value is stored as 1.
    const int16_t v = on != 0;
    SetAttr(1, A_BAR_DEPTH, &v);
}

// ---- layout and text ---------------------------------------------------------------

int CQZGraph::SetLineWidth(int width)
{
    // The width in pixels is kept because the converted value depends on the page height; Print
    // and ConvertLineWidthOnFirstRealPage convert it anew from here.
    m_nLineWidth = width;
    // If the whole span maps to one pixel or less, the page is not real yet and the conversion has
    // to be repeated later.
    m_bLineWidthOnBlankPage = !m_pDrawEnv || PG::vdScaleHeight(m_pDrawEnv, kSpan) <= 1;
    const int16_t v = Short(PG::dvScaleHeight(m_pDrawEnv, width));
    // Series added later take the same width.
    SetAttr(1, O_LINE, TDG_NONE, A_LINE_WIDTH, &v);
    // Each present series is written too, which replaces widths set through SetSeries_LineWidth.
    for (int s = 0; s < m_nRows; ++s)
        SetAttr(1, O_LINE, s, A_LINE_WIDTH, &v);
    return 1;
}

int CQZGraph::SetMarkerSize(int size)
{
    m_nMarkerSize = size;
    // The size is in thousandths of the page: 10 gives 10 * 32766 / 1000 = 327 units.
    const int16_t v = Short(size * kSpan / 1000);
    SetAttr(1, O_MARKER, A_MARKER_SIZE, &v);
    return 1;
}

void CQZGraph::SetShowLegend(int on)
{
    const int16_t v = Short(on);
    SetAttr(1, A_LEGEND_SHOWN, &v);
}

void CQZGraph::SetShowTitle(int on)
{
    const int16_t v = Short(on);
    SetAttr(1, O_TITLE, 598, &v);
    // Uses the device of the last AdjustGraph. Print ends with AdjustGraph(nullptr), so no printer
    // device is left here after a print.
    AdjustFrame(m_pMeasureDC);
}

void CQZGraph::SetShowXAxisTitle(int on)
{
    const int16_t v = Short(on);
    SetAttr(1, O_X_TITLE, 124, &v);
    AdjustFrame(m_pMeasureDC);
}

void CQZGraph::SetShowYAxisTitle(int on)
{
    const int16_t v = Short(on);
    SetAttr(1, O_Y_TITLE, 125, &v);
    AdjustFrame(m_pMeasureDC);
}

// Unit 1 means percent of the page, other units mean screen pixels. The values are just stored;
// text and frame follow at the next AdjustGraph.
void CQZGraph::SetAxisLabelTextSize(int size, int unit)
{
    m_nAxisLabelTextSize = size;
    m_nAxisLabelTextUnit = unit;
}

void CQZGraph::SetTitleTextSize(int size, int unit)
{
    m_nTitleTextSize = size;
    m_nTitleTextUnit = unit;
}

// A size is a length, a position is measured from the middle: 50 percent is 16383 as a size and 0
// as a position. Fractions are cut off.
int CQZGraph::PercentToSize(double percent) { return static_cast<int>(percent * kSpan / 100); }
int CQZGraph::TenthPercentToSize(double tenths) { return static_cast<int>(tenths * kSpan / 1000); }
int CQZGraph::PercentToPosition(double percent) { return static_cast<int>(percent * kSpan / 100) - kHalf; }

namespace {

// A screen size printed as that many points on the page, whatever the
// printer's resolution (a share of the page alone shrinks with every dot
// the printer adds: 5 point numbers at 1200 dpi); -1 when the graph's
// printed extent is not known.
int PrintedSize(CDC* dc, int pixels, int caps, int extent)
{
    const int dpi = dc->GetDeviceCaps(caps);
    if (dpi <= 0 || extent <= 0)
        return -1;
    // Takes the pixels as points of 1/72 inch: 9 at 600 dpi on an extent of 4500 dots gives 9 *
    // 600 * 32766 / (72 * 4500) = 546. At 1200 dpi the extent is 9000 dots and the result is the
    // same. The product is formed in 64 bits, as it can pass the range of an int.
    return static_cast<int>(static_cast<long long>(pixels) * dpi * kSpan / (72LL * extent));
}

} // namespace

int CQZGraph::ScreenToGraphWidth(CDC* dc, int pixels)
{
    // Print sets m_printExtent just around its own adjusting and drawing, so the point size
    // applies there; without an extent the page's resolution has to do.
    if (dc && dc->IsPrinting()) {
        if (const int size = PrintedSize(dc, pixels, LOGPIXELSX, m_printExtent.cx); size >= 0)
            return size;
        // A tenth of the page's width per ten pixels of the screen's size.
        const int res = dc->GetDeviceCaps(HORZRES);
        return res > 0 ? static_cast<int>(static_cast<long long>(pixels) * 10 * kSpan / res) : pixels * kSpan;
    }
    CRect client;
    ClientRect(*this, client);
    // 8 pixels in a client area 400 wide are 655 units. With no width yet the area counts as one
    // pixel wide, and Short later caps the large result.
    return client.Width() > 0 ? static_cast<int>(static_cast<long long>(pixels) * kSpan / client.Width())
                              : pixels * kSpan;
}

// The same conversion down the page, with the vertical resolution and the client height. Text
// heights and the frame's bottom margin use it.
int CQZGraph::ScreenToGraphHeight(CDC* dc, int pixels)
{
    if (dc && dc->IsPrinting()) {
        if (const int size = PrintedSize(dc, pixels, LOGPIXELSY, m_printExtent.cy); size >= 0)
            return size;
        const int res = dc->GetDeviceCaps(VERTRES);
        return res > 0 ? static_cast<int>(static_cast<long long>(pixels) * 10 * kSpan / res) : pixels * kSpan;
    }
    CRect client;
    ClientRect(*this, client);
    return client.Height() > 0 ? static_cast<int>(static_cast<long long>(pixels) * kSpan / client.Height())
                               : pixels * kSpan;
}

// The way back from page units to pixels. Both ways cut off fractions, so 8 pixels in 400 become
// 655 units and come back as 7.
int CQZGraph::GraphToScreenWidth(int size)
{
    CRect client;
    ClientRect(*this, client);
    return static_cast<int>(static_cast<long long>(size) * client.Width() / kSpan);
}

// Gives 0 while the window has no height.
int CQZGraph::GraphToScreenHeight(int size)
{
    CRect client;
    ClientRect(*this, client);
    return static_cast<int>(static_cast<long long>(size) * client.Height() / kSpan);
}

// Modes 2 and 4 stand for upright labels by themselves; mode 7 does so if its angle is 90 or 270.
// The text size and the frame's bottom both depend on the answer.
bool CQZGraph::XLabelsVertical()
{
    int16_t mode = 0, angle = 0;
    GetAttr(1, O_X_LABELS, A_LABEL_MODE, &mode);
    GetAttr(1, O_X_LABELS, A_LABEL_ANGLE, &angle);
    return mode == 2 || mode == 4 || (mode == 7 && (angle == 90 || angle == 270));
}

void CQZGraph::AdjustGraph(CDC* dc)
{
    if (!m_pGraph)
        return;
    // Remembered so that a later AdjustFrame from a title switch measures against the same device.
    // Null means the screen.
    m_pMeasureDC = dc;
    // Labels first, then the frame that leaves room for them, and the world range last.
    AdjustTextObjects(dc);
    AdjustFrame(dc);
    AdjustGridTicks(3);
    CalculateWorldRect();
}

void CQZGraph::AdjustTextObjects(CDC* dc)
{
    int size = 0, height = 0;
    if (m_nAxisLabelTextUnit == 1) {
        size = height = PercentToSize(m_nAxisLabelTextSize);
    } else {
        height = ScreenToGraphHeight(dc, m_nAxisLabelTextSize);
        // Upright labels take their size from the page's width, enlarged by a third: 12 pixels in
        // 400 give 982 units and then 1309. The Z labels stay with the plain height.
        size = XLabelsVertical() ? ScreenToGraphWidth(dc, m_nAxisLabelTextSize) * 4 / 3 : height;
    }
    const int16_t zero = 0, s = Short(size), h = Short(height);
    SetAttr(1, O_X_LABELS, 4, &zero);
    SetAttr(1, O_Y_LABELS, 6, &zero);
    SetAttr(1, O_Z_LABELS, 7, &zero);
    SetAttr(1, O_X_LABELS, A_TEXT_SIZE, &s);
    SetAttr(1, O_Y_LABELS, A_TEXT_SIZE, &s);
    SetAttr(1, O_Z_LABELS, A_TEXT_SIZE, &h);
}

// Places the plot frame so that the axis labels fit to its left and below it. The page's vertical
// axis points up, so the top is the larger number.
void CQZGraph::AdjustFrame(CDC* dc)
{
    if (!m_pGraph)
        return;
    const bool percent = m_nAxisLabelTextUnit == 1;
    const int across = percent ? PercentToSize(m_nAxisLabelTextSize) : ScreenToGraphWidth(dc, m_nAxisLabelTextSize);
    const int height = percent ? PercentToSize(m_nAxisLabelTextSize) : ScreenToGraphHeight(dc, m_nAxisLabelTextSize);
    // Leaves six label sizes at the left: 655 units give -16383 + 3930 = -12453. The cap of 15727
    // keeps the left edge one unit short of the right edge at 15728, however large the text gets.
    const int left = std::min(-kHalf + 6 * across, kHalf - 656);
    const int edge = kHalf - 655;
    // Upright labels need a deep margin, so the bottom is fixed at -10000; otherwise two text
    // heights are enough, capped below the top edge.
    const int bottom = XLabelsVertical() ? -10000 : std::min(-kHalf + 2 * height, edge - 1);
    m_FrameRect = TDG_VRect{Short(left), Short(edge), Short(edge), Short(bottom)};
    SetAttr(1, O_FRAME, A_FRAME, &m_FrameRect);
    CalculateWorldRect();
}

// Does nothing while the legend is hidden. The text size is set for any location, the box just for
// location 1.
void CQZGraph::AdjustLegend(CDC* dc)
{
    int16_t shown = 0;
    GetAttr(1, A_LEGEND_SHOWN, &shown);
    if (!shown)
        return;
    const int16_t size = Short(m_nLegendTextUnit == 1 ? PercentToSize(m_nLegendTextSize)
                                                       : ScreenToGraphHeight(dc, m_nLegendTextSize));
    SetAttr(1, O_LEGEND_TEXT, A_TEXT_SIZE, &size);
    if (m_nLegendLocation != 1)
        return;
    const int16_t one = 1, zero = 0;
    SetAttr(1, O_GRAPH, 555, &one);
    // In page units the box is 11795 to 15727 across and 0 to 13106 up, so it ends one unit inside
    // the frame's usual right edge.
    const TDG_VRect box{Short(PercentToPosition(86)), Short(PercentToPosition(90)), Short(PercentToPosition(98)),
                        Short(PercentToPosition(50))};
    SetAttr(1, O_LEGEND, 52, &box);
    SetAttr(1, O_LEGEND_TEXT, 3, &zero);
    const TDG_Bytes4 layout{{20, 2, 5, 2}};
    SetAttr(1, O_LEGEND_TEXT, 47, &layout);
    const TDG_Bytes4 marker{{5, '-', 'U', '-'}};
    SetAttr(1, O_LEGEND_MARKER, 46, &marker);
}

// Prefers the frame stored in the graph and falls back on the last one computed here. The result
// depends on the environment's present destination, and a failed conversion gives an empty
// rectangle, which callers test for.
void CQZGraph::GetFrameDeviceRect(CRect& rect)
{
    TDG_VRect frame = m_FrameRect;
    GetAttr(1, O_FRAME, A_FRAME, &frame);
    RECT r{};
    if (PG::vdRect(m_pDrawEnv, &frame, &r) != 0)
        r = RECT{};
    rect = CRect(r.left, r.top, r.right, r.bottom);
}

// ---- axes --------------------------------------------------------------------------

namespace {
bool GoodAxis(int axis) { return axis >= 0 && axis <= 2; }
} // namespace

// Reads the whole scale, changes one field and writes it back, so the manual range survives. The
// other scale and grid setters work the same way. A bad axis is ignored and still answers 1.
int CQZGraph::SetAxisScaleType(int axis, int type)
{
    if (!GoodAxis(axis))
        return 1;
    TDG_Scale s{};
    GetAttr(1, A_SCALE + axis, &s);
    s.nType = Short(type);
    SetAttr(1, A_SCALE + axis, &s);
    CalculateWorldRect();
    return 1;
}

int CQZGraph::SetAxisScaleManualRange(int axis, double a, double b)
{
    if (!GoodAxis(axis))
        return 1;
    TDG_Scale s{};
    GetAttr(1, A_SCALE + axis, &s);
    // The ends may come in either order: 10 and 2 are stored as 2 and 10.
    s.fMin = std::min(a, b);
    s.fMax = std::max(a, b);
    SetAttr(1, A_SCALE + axis, &s);
    CalculateWorldRect();
    return 1;
}

int CQZGraph::SetAxisLog(int axis, int on)
{
    if (!GoodAxis(axis))
        return 1;
    const int16_t flag = on != 0;
    const int16_t ticks = on ? 20 : 1;
    SetAttr(1, A_LOG + axis, &flag);
    SetAttr(1, 34, &ticks);
    CalculateWorldRect();
    return 1;
}

// As with the two getters after it, the caller's variable stays as it was for a bad axis or a
// failed read.
void CQZGraph::GetAxisScaleType(int axis, int& type)
{
    TDG_Scale s{};
    if (GoodAxis(axis) && GetAttr(1, A_SCALE + axis, &s) == 0)
        type = s.nType;
}

void CQZGraph::GetAxisScaleManualRange(int axis, double& min, double& max)
{
    TDG_Scale s{};
    if (GoodAxis(axis) && GetAttr(1, A_SCALE + axis, &s) == 0) {
        min = s.fMin;
        max = s.fMax;
    }
}

void CQZGraph::GetAxisLog(int axis, int& on)
{
    int16_t v = 0;
    if (GoodAxis(axis) && GetAttr(1, A_LOG + axis, &v) == 0)
        on = v;
}

// The value is written as given, and the cached world range is read again because the axis may now
// reach to zero.
int CQZGraph::SetAxisShowZeroLine(int axis, int on)
{
    if (!GoodAxis(axis))
        return 1;
    const int16_t v = Short(on);
    SetAttr(1, A_ZERO_LINE + axis, &v);
    CalculateWorldRect();
    return 1;
}

// Changes the two styles and keeps the line counts, which have setters of their own.
int CQZGraph::SetAxisGridStyle(int axis, int major, int minor)
{
    if (!GoodAxis(axis))
        return 1;
    TDG_Grid g{};
    GetAttr(1, A_GRID + axis, &g);
    g.nMajorStyle = Short(major);
    g.nMinorStyle = Short(minor);
    SetAttr(1, A_GRID + axis, &g);
    CalculateWorldRect();
    return 1;
}

int CQZGraph::SetAxisGridStyleOrd(int axis, int major, int minor) { return SetAxisGridStyle(axis, major, minor); }

// Changes the major count alone; styles and the minor count are read and written back.
int CQZGraph::SetAxisGridMajorCount(int axis, int count)
{
    if (!GoodAxis(axis))
        return 1;
    TDG_Grid g{};
    GetAttr(1, A_GRID + axis, &g);
    g.nMajorCount = Short(count);
    SetAttr(1, A_GRID + axis, &g);
    CalculateWorldRect();
    return 1;
}

int CQZGraph::SetAxisGridMinorCount(int axis, int count)
{
    if (!GoodAxis(axis))
        return 1;
    TDG_Grid g{};
    GetAttr(1, A_GRID + axis, &g);
    g.nMinorCount = Short(count);
    SetAttr(1, A_GRID + axis, &g);
    CalculateWorldRect();
    return 1;
}

void CQZGraph::AdjustGridTicks(short ticks)
{
    // Values outside 0 to 3 count as 3.
    const int16_t v = ticks >= 0 && ticks <= 3 ? ticks : 3;
    SetAttr(1, O_X_LABELS, 48, &v);
}

int CQZGraph::SetOrdinalLabelFreq(int every)
{
    const int16_t two = 2, one = 1;
    const TDG_Pair freq{Short(every), 1};
    // AdjustGridTicks writes the same attribute 48, so the later of the two calls decides its
    // value.
    SetAttr(1, O_X_LABELS, 48, &two);
    SetAttr(1, O_X_LABELS, 87, &freq);
    SetAttr(1, O_X_GRID, 42, &one);
    CalculateWorldRect();
    return 1;
}

int CQZGraph::SetAxisOrdinalLabelFrequency(int axis, int every, int start)
{
    // Just axis 0 has ordinal labels here; for the others the call is accepted and changes
    // nothing.
    if (axis != 0)
        return 1;
    SetOrdinalLabelFreq(every);
    const int16_t v = Short(start);
    SetAttr(1, O_X_LABELS, 77, &v);
    return 1;
}

// ---- world mapping -----------------------------------------------------------------

void CQZGraph::CalculateWorldRect()
{
    if (!m_pGraph)
        return;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    short flag = 0;
    // This call numbers its axes differently from the setters above: 2 is the X range and 0 the Y
    // range, while GetAxisLog and its like use 1 for Y. If a read fails the last known range
    // stays.
    if (PG::GetAxisScaleMinMax(m_pGraph, 2, &xMin, &xMax, &flag) == 0) {
        m_fXMin = static_cast<float>(xMin);
        m_fXMax = static_cast<float>(xMax);
    }
    if (PG::GetAxisScaleMinMax(m_pGraph, 0, &yMin, &yMax, &flag) == 0) {
        m_fYMin = static_cast<float>(yMin);
        m_fYMax = static_cast<float>(yMax);
    }
}

// Maps a pixel into axis values by its place in the frame. With the frame at 100, 200 wide and X
// from 0 to 50, pixel 150 gives 12.5. Needs a current CalculateWorldRect.
bool CQZGraph::DeviceToWorld(const CPoint& p, float& x, float& y)
{
    CRect f;
    GetFrameDeviceRect(f);
    if (f.Width() == 0 || f.Height() == 0)
        return false;
    x = m_fXMin + static_cast<float>(p.x - f.left) * (m_fXMax - m_fXMin) / static_cast<float>(f.Width());
    int log = 0;
    GetAxisLog(1, log);
    // Device rows grow downwards, so the share is measured up from the bottom: 0 there and 1 at
    // the top.
    const float up = static_cast<float>(f.bottom - p.y) / static_cast<float>(f.bottom - f.top);
    if (!log) {
        y = m_fYMin + up * (m_fYMax - m_fYMin);
        return true;
    }
    if (m_fYMin > 0 && m_fYMin < m_fYMax) {
        // On a log axis the share runs between the logarithms: halfway from 1 to 1000 is 10 to the
        // power 1.5, about 31.6.
        const double lo = std::log10(m_fYMin), hi = std::log10(m_fYMax);
        y = static_cast<float>(std::pow(10.0, lo + up * (hi - lo)));
        return true;
    }
    // A log axis that starts at zero or below, or has no extent, can't be mapped: y becomes the
    // minimum and the answer is false, though x is already set.
    y = m_fYMin;
    return false;
}

// The reverse of DeviceToWorld. It answers false and leaves p alone if an axis has no extent, the
// frame is empty, or a log axis meets a value that has no logarithm.
bool CQZGraph::WorldToDevice(float x, float y, CPoint& p)
{
    CRect f;
    GetFrameDeviceRect(f);
    if (m_fXMax == m_fXMin || f.Width() == 0 || f.Height() == 0)
        return false;
    int log = 0;
    GetAxisLog(1, log);
    double up = 0;
    if (log) {
        if (m_fYMin <= 0 || m_fYMax <= 0 || y <= 0 || m_fYMax <= m_fYMin)
            return false;
        up = (std::log10(y) - std::log10(m_fYMin)) / (std::log10(m_fYMax) - std::log10(m_fYMin));
    } else {
        if (m_fYMax == m_fYMin)
            return false;
        up = (static_cast<double>(y) - m_fYMin) / (static_cast<double>(m_fYMax) - m_fYMin);
    }
    const double px = f.left + (static_cast<double>(x) - m_fXMin) * f.Width() / (static_cast<double>(m_fXMax) - m_fXMin);
    const double py = f.bottom - up * (f.bottom - f.top);
    // Tested before the cast, since converting a NaN or a number too large for an int is undefined
    // in C++. Points outside the frame are still allowed.
    if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e9 || std::fabs(py) > 1e9)
        return false;
    p.x = static_cast<int>(px + 0.5);
    p.y = static_cast<int>(py + 0.5);
    return true;
}

// The power of ten at or below v, held between 1e-7 and 1e8: 350 gives 100 and 0.02 gives 0.01.
// The negated test also sends NaN to 1e-7.
double CQZGraph::GetLogMinFromActual(double v)
{
    if (!(v > 1e-7))
        return 1e-7;
    if (v > 1e8)
        return 1e8;
    double p = std::pow(10.0, std::floor(std::log10(v)));
    // log10 of an exact power may land a hair either side.
    if (p > v)
        p /= 10;
    else if (p * 10 <= v)
        p *= 10;
    return p;
}

// The power of ten at or above v, at most 1e8: 350 gives 1000, and 1000 stays 1000. Values up to
// 1e-9 and NaN come back unchanged.
double CQZGraph::GetLogMaxFromActual(double v)
{
    if (v >= 1e8)
        return 1e8;
    if (!(v > 1e-9))
        return v;
    double p = std::pow(10.0, std::ceil(std::log10(v)));
    if (p < v)
        p *= 10;
    else if (p / 10 >= v)
        p /= 10;
    return p;
}

// ---- the default virtual operations ----------------------------------------------------

bool CQZGraph::IsCTType() { return false; }
bool CQZGraph::IsCTAutoScale() { return false; }
void CQZGraph::SetCTAutoScale(bool) {}
void CQZGraph::SetCTMinMax(double, double) {}
void CQZGraph::GetCTMinMax(double&, double&) {}
void CQZGraph::RealTimeCompleted(int, GraphScaleTypes, double, double) {}
// By default the stored manual range of the Y axis, so min and max stay as they were if it can't
// be read.
void CQZGraph::GetSafeYAxisRange(double& min, double& max) { GetAxisScaleManualRange(1, min, max); }
void CQZGraph::SetSpecialMin(double v) { m_dSpecialMin = v; }
void CQZGraph::SetSpecialMax(double v) { m_dSpecialMax = v; }
void CQZGraph::SetSpecialMinMax(double min, double max)
{
    m_dSpecialMin = min;
    m_dSpecialMax = max;
}
// By default there is no limit: the minimum comes back as given and the maximum is not used.
double CQZGraph::GetLimitedMinFromMax(double min, double) { return min; }
bool CQZGraph::IsSpecialAutoscaleMode() { return false; }
void CQZGraph::SetSpecialAutoscaleMode(bool) {}
CQZViewerPanel* CQZGraph::GetViewer() { return nullptr; }
int CQZGraph::OpenGraphSettingsDlg() { return DoDialogGraphScale(); }
void CQZGraph::DrawCustomControls(CDC&) {}

void CQZGraph::SetDialogGraph(CDialog* dialog)
{
    // Other dialogs, and null, fail the cast and are ignored.
    if (auto* scale = dynamic_cast<CDialogGraphScale*>(dialog))
        scale->SetGraph(this);
}

// ---- dialogs -----------------------------------------------------------------------

int CQZGraph::DoDialogGraphScale()
{
    // The scale can't be edited during a real time run; 0 is the same answer as a cancelled
    // dialog.
    if (IsRealTimeRunning())
        return 0;
    int result = 0;
    {
        // The inner block ends the resource scope before the selector callback below runs.
        ResourceModuleScope scope("qz");
        if (!m_pScaleDialog)
            m_pScaleDialog = new CDialogGraphScale(nullptr);
        // The dialog is kept between calls, so it is given the graph before each showing.
        m_pScaleDialog->SetGraph(this);
        result = m_pScaleDialog->DoModal() == IDOK ? 1 : 0;
    }
    if (m_pfnSelectorMoved) {
        // Runs after OK and Cancel alike: a forced dry run brings the layout and world range up to
        // date before the callback reads them.
        m_bDryRunPending = 1;
        VerifyDryRun();
        m_pfnSelectorMoved(m_nSelectorIndex, m_nClient);
    }
    return result;
}

// Works like the scale dialog, with one instance kept and reused, but without the real time check
// and the callback.
int CQZGraph::DoDialogGraphType()
{
    ResourceModuleScope scope("qz");
    if (!m_pTypeDialog)
        m_pTypeDialog = new CDialogGraphType(nullptr);
    m_pTypeDialog->m_pGraph = this;
    return m_pTypeDialog->DoModal() == IDOK ? 1 : 0;
}

// ---- drawing -------------------------------------------------------------------------

int CQZGraph::VerifyDryRun()
{
    // Answers 1 if a dry run was really made, and 0 if none was pending or there is nothing to lay
    // out.
    if (!m_bDryRunPending || !m_pGraph || !m_pDrawEnv)
        return 0;
    CRect client;
    ClientRect(*this, client);
    // The line width is put right first, so that the dry run already lays out with it.
    ConvertLineWidthOnFirstRealPage();
    CRect rect(0, 0, std::max(1, client.Width()), std::max(1, client.Height()));
    PG::DESetDestRect(m_pDrawEnv, &rect);
    PG::DryRunTheGraph(m_pDrawEnv, m_pGraph, 1, 1, 1);
    m_bDryRunPending = 0;
    CalculateWorldRect();
    return 1;
}

void CQZGraph::DryRun() { VerifyDryRun(); }

void CQZGraph::OnPaint(CDC* dc)
{
    if (!dc)
        return;
    CRect client;
    GetClientRect(&client);
    if (client.Width() <= 0 || client.Height() <= 0)
        return;
    // The whole picture is built in memory and copied in one step, so the window does not flicker;
    // the erase message is answered without drawing for the same reason.
    COffscreenDC off(client.Width(), client.Height(), GetSysColor(COLOR_BTNFACE));
    DoDraw(off.DC(), client, false);
    dc->DrawImage(0, 0, off.Image());
}

// Draws or dry runs the graph on the given device. Both clear the pending flag and refresh the
// world range, and the renderer holds the painter just for the length of this call.
void CQZGraph::DoDraw(CDC& dc, CRect& rect, bool dryRun)
{
    if (rect.Width() <= 0 || rect.Height() <= 0 || !m_pGraph || !m_pDrawEnv)
        return;
    const bool printing = dc.IsPrinting();
    // Skipped for a printer: the conversion would point the destination at the client area and
    // size the lines by the screen, and Print looks after the width itself.
    if (!printing)
        ConvertLineWidthOnFirstRealPage();
    PG::DESetPortInfo(m_pDrawEnv, dc.GetPainter(), printing ? 5 : 1);
    if (m_bUseDefaultColors && !m_bDefaultColorsApplied) {
        // Done once per data description. The callback follows the defaults, so the client can put
        // its own colours over them.
        SetDefaultSeriesColors();
        if (m_pfnDefaultColorsApplied)
            m_pfnDefaultColorsApplied(m_nClient);
        m_bDefaultColorsApplied = 1;
    }
    // On paper the background takes the window colour instead of the scroll bar grey used on
    // screen.
    SetBackgroundColor(GetSysColor(printing ? COLOR_WINDOW : COLOR_SCROLLBAR));
    if (!m_bAttrLock) {
        const int16_t one = 1;
        SetAttr(1, O_GRAPH, 25, &one);
        SetAttr(1, O_GRAPH, 26, &one);
    }
    // Must come after the steps above: the line width conversion and a dry run started by the
    // series colours both set the destination to the client area.
    PG::DESetDestRect(m_pDrawEnv, &rect);
    PG::DrawBegin(m_pDrawEnv);
    if (dryRun)
        PG::DryRunTheGraph(m_pDrawEnv, m_pGraph, 1, 1, 1);
    else
        PG::DrawTheGraph(m_pDrawEnv, m_pGraph, 1, 1, 1);
    PG::DrawEnd(m_pDrawEnv);
    m_bDryRunPending = 0;
    CalculateWorldRect();
    // The selection list and its handles are brought in line with the nodes of the layout just
    // drawn.
    if (m_bSelectorMode && m_nCols > 0 && m_pSelectorList) {
        PG::Select_RebuildList(m_pGraph, m_pSelectorList);
        PG::Select_CalcHandlesList(m_pDrawEnv, m_pSelectorList);
    }
    m_bRedraw = 0;
    // Custom controls go on top of the finished graph.
    DrawCustomControls(dc);
    // The painter is the caller's and goes after this draw.
    PG::DESetPortInfo(m_pDrawEnv, nullptr, printing ? 5 : 1);
}

// Lays the graph out for the printer, draws it, and then restores the screen's sizes. Without a
// printing device or a rectangle it does nothing.
void CQZGraph::Print(CDC* dc, DWORD, CRect* rect)
{
    if (!dc || !dc->IsPrinting() || !rect)
        return;
    // A graph printed before it was ever shown draws its lines as wide as
    // on the printed page's own scale.
    const bool blank = m_bLineWidthOnBlankPage && m_pDrawEnv && rect->Height() > 1;
    // Decided before SetLineWidth, which clears the flag once it sees the real page; the value is
    // needed again at the end.
    if (blank) {
        PG::DESetDestRect(m_pDrawEnv, rect);
        SetLineWidth(m_nLineWidth);
    }
    // Has to be set before AdjustGraph, which sizes the text from it, and is cleared before the
    // second AdjustGraph goes back to screen sizes.
    m_printExtent = CSize(rect->Width(), rect->Height());
    AdjustGraph(dc);
    DoDraw(*dc, *rect, false);
    m_printExtent = CSize();
    AdjustGraph(nullptr);
    // The screen's destination again, for hit tests and the selector.
    CRect client;
    ClientRect(*this, client);
    const RECT dest{0, 0, std::max(1, client.Width()), std::max(1, client.Height())};
    PG::DESetDestRect(m_pDrawEnv, &dest);
    // Converts against the screen again. If the window still has no height this sets the flag
    // anew, and the first real page does the work later.
    if (blank)
        SetLineWidth(m_nLineWidth);
    // The stored layout is the printed page's, so a dry run for the screen is needed before the
    // next hit test.
    m_bDryRunPending = 1;
}

// A graph made before its window had a size converted its line width
// against a page one pixel high (a band across the whole plot once drawn).
// The first real page may come with the window's size message or before it
// (a dry run of a graph filled right after its window was placed).
void CQZGraph::ConvertLineWidthOnFirstRealPage()
{
    if (!m_bLineWidthOnBlankPage || !m_pDrawEnv)
        return;
    CRect client;
    ClientRect(*this, client);
    if (client.Height() <= 1)
        return;
    // The destination has to be the real page before the conversion; SetLineWidth then clears the
    // flag, so this happens once.
    const RECT dest{0, 0, std::max(1, client.Width()), client.Height()};
    PG::DESetDestRect(m_pDrawEnv, &dest);
    SetLineWidth(m_nLineWidth);
}

void CQZGraph::OnSize(int, int)
{
    // The size arguments are not needed, as the client area is read afresh. Text and margins are
    // fixed in pixels, so their page units change with each size; the layout itself waits for the
    // next paint or hit test.
    AdjustGraph(nullptr);
    ConvertLineWidthOnFirstRealPage();
    m_bDryRunPending = 1;
}

// ---- selector ------------------------------------------------------------------------

void CQZGraph::GetSelectorRect(CRect* rect)
{
    if (!rect)
        return;
    CRect f;
    GetFrameDeviceRect(f);
    if (m_nCols <= 0 || f.Width() <= 0) {
        *rect = CRect(0, 0, 0, 0);
        return;
    }
    const double step = static_cast<double>(f.Width()) / m_nCols;
    // The middle of the column: with the frame at 100, 200 wide, 10 columns from 1 and index 3,
    // the step is 20 and x is 100 + 2.5 * 20 = 150. The bar then spans 148 to 152.
    int x = static_cast<int>(f.left + (m_nSelectorIndex - 0.5 - (m_nFirstSelectable - 1)) * step);
    // An index past the columns is drawn at the frame's edge.
    x = std::clamp(x, static_cast<int>(f.left), static_cast<int>(f.right));
    *rect = CRect(x > 1 ? x - 2 : x, f.top, x + 2, f.bottom);
}

// The reverse of GetSelectorRect: x 150 in that frame gives 50 * 10 / 200 + 1 = 3. Positions
// outside the frame end at the nearest selectable column.
long CQZGraph::MouseXToIndex(int x)
{
    CRect f;
    GetFrameDeviceRect(f);
    if (f.Width() <= 0 || m_nCols <= 0)
        return m_nFirstSelectable;
    const long index = static_cast<long>(x - f.left) * m_nCols / f.Width() + m_nFirstSelectable;
    // The upper bound is raised to the first column if need be, because std::clamp requires its
    // lower bound not to exceed the upper one.
    return std::clamp<long>(index, m_nFirstSelectable, std::max(m_nFirstSelectable, m_nLastSelectable));
}

void CQZGraph::MoveSelectorRect()
{
    if (m_nSelectorIndex == m_nLastDrawnIndex)
        return;
    // The old place is kept because it has to be repainted too, or the bar would stay visible
    // there.
    const CRect old = m_SelectorRect;
    GetSelectorRect(&m_SelectorRect);
    // Without a selected item the node can't be moved, though the stored rectangle and the
    // callback still follow the index.
    if (m_pSelectedItem && m_pGraph) {
        TDG_VRect v{};
        if (PG::dvRect(m_pDrawEnv, &m_SelectorRect, &v) == 0)
            PG::MoveSelectedItem(m_pDrawEnv, m_pGraph, m_pSelectedItem, &v);
    }
    if (GetSafeHwnd()) {
        InvalidateRect(&old, FALSE);
        InvalidateRect(&m_SelectorRect, FALSE);
    }
    // Recorded before the callback, so a callback that sets the same index again returns at the
    // top and does not loop.
    m_nLastDrawnIndex = m_nSelectorIndex;
    if (m_pfnSelectorMoved)
        m_pfnSelectorMoved(m_nSelectorIndex, m_nClient);
}

void CQZGraph::SetSelectorIndex(short index)
{
    // Picks the selector's node by a hit test in the middle of its old rectangle, before the index
    // changes. MoveSelectorRect needs that item to move the node; if something else is hit, the
    // former item stays.
    if (m_pGraph && m_pSelectorList) {
        RunPendingDryRun();
        const POINT centre{(m_SelectorRect.left + m_SelectorRect.right) / 2,
                           (m_SelectorRect.top + m_SelectorRect.bottom) / 2};
        TDG_VPoint v{};
        TDG_Hit hit{};
        if (PG::dvPoint(m_pDrawEnv, &centre, &v) == 0 && PG::FindDetNode(m_pGraph, &v, &hit) &&
            hit.nObject == O_SELECTOR) {
            PG::Select_ClearList(m_pSelectorList);
            m_pSelectedItem = PG::Select_AddItem(m_pGraph, m_pSelectorList, &hit);
        }
    }
    // The index is not checked against the columns; GetSelectorRect holds the bar inside the
    // frame.
    m_nSelectorIndex = index;
    MoveSelectorRect();
}

// ---- mouse ---------------------------------------------------------------------------

void CQZGraph::OnLButtonDown(CPoint p)
{
    if (!m_pGraph || !m_pDrawEnv)
        return;
    // The hit test works on laid out nodes, so a pending layout is made first.
    RunPendingDryRun();
    TDG_VPoint v{};
    const POINT device{p.x, p.y};
    if (PG::dvPoint(m_pDrawEnv, &device, &v) != 0 || !PG::FindDetNode(m_pGraph, &v, &m_Hit))
        return;
    if (!m_pClickList)
        m_pClickList = PG::Select_AllocList();
    PG::Select_AddItem(m_pGraph, m_pClickList, &m_Hit);
    // A click on a data line or marker is reported with its series number, whether or not selector
    // mode is on.
    if ((m_Hit.nObject == O_LINE || m_Hit.nObject == O_MARKER) && m_pfnPointClicked)
        m_pfnPointClicked(m_Hit.nSeries, m_nClient);
    // A press on the selector picks it up and captures the mouse, so the drag goes on outside the
    // window.
    if (m_bSelectorMode && m_pSelectorList && m_Hit.nObject == O_SELECTOR) {
        PG::Select_ClearList(m_pSelectorList);
        m_pSelectedItem = PG::Select_AddItem(m_pGraph, m_pSelectorList, &m_Hit);
        SetCapture();
        m_bCaptured = true;
    }
    // The click list is emptied after each press; the selector's item lives in its own list and
    // stays valid for the drag.
    if (m_pClickList)
        PG::Select_ClearList(m_pClickList);
}

void CQZGraph::OnMouseMove(CPoint p)
{
    SetCursor(IDC_ARROW);
    if (!m_bCaptured)
        return;
    const long index = MouseXToIndex(p.x);
    // Compared by column, so small moves inside one column cause no repaint and no callback.
    if (index != m_nSelectorIndex) {
        m_nSelectorIndex = static_cast<int16_t>(index);
        MoveSelectorRect();
    }
}

void CQZGraph::OnLButtonUp(CPoint)
{
    // Only a drag that began on the selector ends one.
    if (!m_bCaptured)
        return;
    // Cleared before the capture is released, so the capture message that follows finds the drag
    // already over.
    m_bCaptured = false;
    if (GetCapture() == this)
        ReleaseCapture();
    if (m_pfnSelectorReleased)
        m_pfnSelectorReleased(m_nSelectorIndex, m_nClient);
}

// The capture is already gone at this point, so there is just the flag to clear; the released
// callback is not called.
void CQZGraph::OnCaptureChanged() { m_bCaptured = false; }

void CQZGraph::OnLButtonDblClk(CPoint p)
{
    if (!m_pGraph || !m_pDrawEnv)
        return;
    RunPendingDryRun();
    CRect frame;
    GetFrameDeviceRect(frame);
    // Anything outside the frame opens the scale dialog. Inside it, the click must hit an axis or
    // its labels.
    bool open = !frame.PtInRect(p);
    if (!open) {
        TDG_VPoint v{};
        TDG_Hit hit{};
        const POINT device{p.x, p.y};
        if (PG::dvPoint(m_pDrawEnv, &device, &v) == 0 && PG::FindDetNode(m_pGraph, &v, &hit)) {
            const int k = hit.nObject;
            open = k == O_X_AXIS || k == O_X_LABELS || k == O_Y_AXIS || k == O_Y_LABELS || k == O_Z_AXIS ||
                   k == O_Z_LABELS;
        }
    }
    // Repaints if the dialog was closed with OK; a refusal during a real time run answers 0 and is
    // treated like Cancel.
    if (open && DoDialogGraphScale())
        Invalidate(TRUE);
}
