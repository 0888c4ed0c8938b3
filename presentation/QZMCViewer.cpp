/*
 * Draws the component curves of one well against the cycle number, beside a strip of check boxes
 * and colour swatches that choose the curves. A well selection or a check box click leads to
 * CQZMCViewer::Populate, which gets the well's matrix through the host's file manager and copies
 * the chosen curves into m_Values. The renderer fetches values and labels through static callbacks
 * whose client value is the viewer. The graph's shape, m_Values and m_nColumns describe the same
 * grid and must change together. OnCreateViewer has to run first, since Populate does nothing
 * without a graph window.
 */
#include "QZMCViewer.h"

#include "KVR2FileManager.h"
#include "KXResults.h"
#include "ModuleScope.h"
#include "Presenter.h"
#include "QZTexts.h"
#include "QZSharedViewer.h"
#include "RequestIds.h"
#include "Util.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

using orvex::fw::ResourceModuleScope;

namespace {

// Compared with the matrix's names exactly. A component of this name is never asked for values,
// and its name is blanked before it reaches the strip.
constexpr const char* kNoComponent = "(none)";
constexpr const char* kTooManyComponents =
    "Warning: Too many components used in this analysis for proper graph display...";
// Marks a cell without a reading. GetDataCallback answers 0 for it, so the renderer is not handed
// a false zero.
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

// The position in this table is the component's index in the matrix. The swatch and colour tables
// below must keep the same order, or a box would switch a curve of another colour.
constexpr int kCheckIds[4] = {IDC_QZ_MC_COMPONENT1, IDC_QZ_MC_COMPONENT2, IDC_QZ_MC_COMPONENT3,
                              IDC_QZ_MC_COMPONENT4};
constexpr int kSwatchIds[4] = {IDC_QZ_MC_SWATCH1, IDC_QZ_MC_SWATCH2, IDC_QZ_MC_SWATCH3, IDC_QZ_MC_SWATCH4};
constexpr COLORREF kCurveColours[4] = {qzview::kComponentRed, qzview::kComponentBlue, qzview::kComponentGreen,
                                       qzview::kComponentMagenta};

// The constant exists for its initialiser, which registers the template during static
// initialisation, before the viewer can create the strip. RegisterDialogTemplate must therefore be
// usable that early.
const bool g_template = [] {
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_QZ_MC_CONTROL;
    t.child = true;
    t.size = CSize(80, 112);
    t.controls = {
        {K::GroupBox, -1, "Component(s)", CRect(4, 4, 76, 74), 0},
        {K::CheckBox, IDC_QZ_MC_COMPONENT1, "Component1", CRect(9, 16, 56, 26), 0},
        {K::Custom, IDC_QZ_MC_SWATCH1, "", CRect(59, 17, 71, 25), 0},
        {K::CheckBox, IDC_QZ_MC_COMPONENT2, "Component2", CRect(9, 30, 56, 40), 0},
        {K::Custom, IDC_QZ_MC_SWATCH2, "", CRect(59, 31, 71, 39), 0},
        {K::CheckBox, IDC_QZ_MC_COMPONENT3, "Component3", CRect(9, 44, 56, 54), 0},
        {K::Custom, IDC_QZ_MC_SWATCH3, "", CRect(59, 45, 71, 53), 0},
        {K::CheckBox, IDC_QZ_MC_COMPONENT4, "Component4", CRect(9, 58, 56, 68), 0},
        {K::Custom, IDC_QZ_MC_SWATCH4, "", CRect(59, 59, 71, 67), 0},
        // Kept for the layout's sake, never shown.
        {K::GroupBox, -1, "Data Type", CRect(4, 78, 76, 94), ctl::HIDDEN},
        {K::RadioButton, IDC_QZ_MC_DYE, "Dye", CRect(9, 82, 38, 92), ctl::GROUP | ctl::HIDDEN},
        {K::RadioButton, IDC_QZ_MC_RAW, "Raw", CRect(40, 82, 70, 92), ctl::HIDDEN},
        {K::CheckBox, IDC_QZ_MC_MSE, "M.S.E.", CRect(9, 97, 56, 107), ctl::HIDDEN},
        {K::Custom, IDC_QZ_MC_MSE_SWATCH, "", CRect(59, 98, 71, 106), ctl::HIDDEN},
    };
    // OnCreateViewer puts the same module name in scope while it creates the strip.
    orvex::fw::RegisterDialogTemplate("qz", t);
    return true;
}();

// A null name becomes an empty one, which ApplyComponents takes as the sign to hide that row.
CString NameOrEmpty(const char* name) { return name ? CString(name) : CString(); }

} // namespace

// ---- graph ----------------------------------------------------------------------

QZMCGraph::QZMCGraph(CQZMCViewer* viewer) : m_pViewer(viewer) {}

CQZViewerPanel* QZMCGraph::GetViewer() { return m_pViewer; }

// Widens a manual, linear range on axis 1 by two percent of its span at each end: 0 to 100 becomes
// -2 to 102. With automatic or logarithmic scaling it returns before touching even the stored
// pair. On a logarithmic axis the margin could push the lower end below zero. Equal ends get no
// margin.
void QZMCGraph::SetSpecialMinMax(double min, double max)
{
    int type = 0, log = 0;
    GetAxisScaleType(1, type);
    GetAxisLog(1, log);
    if (type != GRAPH_SCALE_MANUAL || log)
        return;
    m_dSpecialMax = max + 0.02 * (max - min);
    m_dSpecialMin = min - 0.02 * (max - min);
    SetAxisScaleManualRange(1, m_dSpecialMin, m_dSpecialMax);
}

void QZMCGraph::SetUpAxes()
{
    // Axis 1 ends up on automatic scaling whatever was chosen before, and SetSpecialMinMax has no
    // effect until the axis is made manual again.
    SetAxisScaleType(1, GRAPH_SCALE_AUTO);
    SetScaleProperty(static_cast<int>(QZ_SCALE_X_COLUMN_WINDOW | QZ_SCALE_X_LINEAR_ONLY | QZ_SCALE_Y_LINEAR_ONLY));
    // SetAttr receives only an address, so the int16_t type here decides how many valid bytes lie
    // behind it.
    const int16_t linear = 0, ticks = 4;
    SetAttr(1, 58, &linear);
    SetAttr(1, 34, &ticks);
}

// Skips the range check of SetRowsCols, so callers must bring counts that fit: ShowNothing passes
// 1 and 1, Populate at most 4 rows and 32767 columns. Both call PrepareGraph right after.
void QZMCGraph::SetShape(int rows, int columns)
{
    m_nRows = rows;
    m_nCols = columns;
}

// ---- control strip --------------------------------------------------------------

QZMCViewerControl::QZMCViewerControl(CQZMCViewer* parent) : CDialog(IDD_QZ_MC_CONTROL, parent), m_pViewer(parent)
{
    for (int k = 0; k < 4; ++k)
        MapNotify(BN_CLICKED, kCheckIds[k], [this] {
            // Copies the boxes into m_nShown before Populate reads it; in the other order the
            // chart would follow the previous choice.
            UpdateData(TRUE);
            if (m_pViewer)
                m_pViewer->Populate(POPULATE_COMPONENT);
        });
    MapNotify(BN_CLICKED, IDC_QZ_MC_DYE, [this] { UpdateData(TRUE); });
    MapNotify(BN_CLICKED, IDC_QZ_MC_RAW, [this] { UpdateData(TRUE); });
}

// May be called before the strip has a window, as OnCreateViewer does. The values are stored in
// any case, and OnInitDialog applies them later.
void QZMCViewerControl::SetComponents(COLORREF mse, const char* name1, COLORREF colour1, const char* name2,
                                      COLORREF colour2, const char* name3, COLORREF colour3, const char* name4,
                                      COLORREF colour4)
{
    m_MSEColour = mse;
    const char* names[4] = {name1, name2, name3, name4};
    const COLORREF colours[4] = {colour1, colour2, colour3, colour4};
    for (int k = 0; k < 4; ++k) {
        m_Names[k] = NameOrEmpty(names[k]);
        m_Colours[k] = colours[k];
    }
    ApplyComponents();
}

void QZMCViewerControl::ApplyComponents()
{
    if (!GetSafeHwnd())
        return;
    for (int k = 0; k < 4; ++k) {
        // An empty name hides the check box and its swatch together, so unused rows leave no trace
        // in the strip.
        const int show = m_Names[k].empty() ? SW_HIDE : SW_SHOW;
        if (CWnd* box = GetDlgItem(kCheckIds[k])) {
            box->SetWindowText(m_Names[k]);
            box->ShowWindow(show);
        }
        if (m_Swatches[k].GetSafeHwnd()) {
            m_Swatches[k].ShowWindow(show);
            m_Swatches[k].SetColor(m_Colours[k]);
        }
    }
    if (m_MSESwatch.GetSafeHwnd())
        m_MSESwatch.SetColor(m_MSEColour);
}

// Puts a real swatch button where the template has a custom control, using the template's
// rectangle and id.
void QZMCViewerControl::CreateSwatches()
{
    const DialogTemplate* t = orvex::fw::FindDialogTemplate(IDD_QZ_MC_CONTROL);
    if (!t)
        return;
    const auto place = [&](CQZColorSwatchButton& swatch, int id) {
        for (const ControlTemplate& c : t->controls) {
            // The window test keeps a swatch from being created twice, even if this method runs
            // again.
            if (c.id != id || swatch.GetSafeHwnd())
                continue;
            // The template's window only holds the place.
            if (CWnd* placeholder = GetDlgItem(id))
                placeholder->ShowWindow(SW_HIDE);
            // The template's rectangle is in dialog units and must be converted to pixels. The new
            // button takes over the placeholder's id, so the placeholder is looked up and hidden
            // first. The template's hidden flag is not passed to the creation call and has to be
            // applied afterwards, as for the M.S.E. swatch.
            if (swatch.CreateOwnerDraw("", orvex::fw::DialogUnitsToPixels(*t, c.rect), this, id) &&
                (c.style & ctl::HIDDEN))
                swatch.ShowWindow(SW_HIDE);
        }
    };
    place(m_MSESwatch, IDC_QZ_MC_MSE_SWATCH);
    for (int k = 0; k < 4; ++k)
        place(m_Swatches[k], kSwatchIds[k]);
}

BOOL QZMCViewerControl::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Must come before ApplyComponents, which shows and colours only swatches that already have a
    // window.
    CreateSwatches();
    ApplyComponents();
    return TRUE;
}

// Stores the state of the controls without calling the base handler, so Enter does not close the
// strip.
void QZMCViewerControl::OnOK() { UpdateData(TRUE); }

// Does nothing, so Escape leaves the strip in its viewer.
void QZMCViewerControl::OnCancel() {}

void QZMCViewerControl::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, IDC_QZ_MC_MSE, m_nMSE);
    // The id names the first button of the group, so m_nDataType is 0 for Dye and 1 for Raw.
    DDX_Radio(dx, IDC_QZ_MC_DYE, m_nDataType);
    for (int k = 0; k < 4; ++k)
        DDX_Check(dx, kCheckIds[k], m_nShown[k]);
}

// ---- viewer ---------------------------------------------------------------------

CQZMCViewer::CQZMCViewer(CXDispatch* qz) : CQZViewerPanel(qz), m_pGraph(new QZMCGraph(this))
{
    m_strPanelTitle = "Component";
    m_strXAxisTitle = "Cycles";
    m_strYAxisTitle = "Fluorescence";
    // A result of -1 makes the window's creation fail, and CreatePresentationPanel then deletes
    // the viewer.
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return LRESULT(OnCreateViewer()); });
    MapMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        OnDestroyViewer();
        return LRESULT(0);
    });
}

// Also runs for a viewer whose window was never made: the graph exists from the constructor on,
// while the control may still be null, which delete accepts.
CQZMCViewer::~CQZMCViewer()
{
    delete m_pControl;
    delete m_pGraph;
}

int CQZMCViewer::OnCreateViewer()
{
    if (OnCreate() != 0)
        return -1;
    {
        ResourceModuleScope scope("qz");
        m_pControl = new QZMCViewerControl(this);
        // Stores empty names before the dialog is created, so its rows are hidden as soon as
        // OnInitDialog applies them.
        m_pControl->SetComponents(0, "", qzview::kComponentRed, "", 0x00FF00, "", qzview::kComponentBlue, "", 0);
        if (m_pControl->Create(IDD_QZ_MC_CONTROL, this))
            m_pControl->ShowWindow(SW_SHOW);
    }
    CRect client;
    GetClientRect(&client);
    m_pGraph->Create(WS_CHILD | WS_VISIBLE, client, this, IDC_QZ_MC_GRAPH);
    m_pGraph->Initialize(qzview::GraphicsOf(m_pQZ), 2, this);
    // Zero columns also tell Populate that the graph has not been filled yet, which matters when
    // only one or two frames have been read.
    m_pGraph->SetRowsCols(0, 0);
    // The callbacks cast this value back to CQZMCViewer, so it must be exactly this pointer.
    m_pGraph->SetClientCallBackPtr(reinterpret_cast<intptr_t>(this));
    m_pGraph->SetGetDataCallBack(&CQZMCViewer::GetDataCallback);
    m_pGraph->SetGetLabelCallBack(&CQZMCViewer::GetLabelCallback);
    m_pGraph->SetGetStringCallBack(&CQZMCViewer::GetStringCallback);
    m_pGraph->SetShowLegend(0);
    m_pGraph->SetAxisScaleType(1, GRAPH_SCALE_MANUAL);
    m_pGraph->SetUpAxes();
    ManageGeometry();
    return 0;
}

void CQZMCViewer::OnDestroyViewer()
{
    OnDestroy();
    // With the buffer empty, GetDataCallback refuses every cell from here on.
    m_Values.clear();
    qzview::DestroyGraphAndControl(m_pGraph, m_pControl);
}

bool CQZMCViewer::Activate() { return qzview::ActivateViewer(*this, m_pShell, m_pQZ); }

void CQZMCViewer::Deactivate() { qzview::DeactivateViewer(*this, m_pShell, m_pQZ); }

// Shows the first selected well. The selection counts wells from 1 and m_nCurrentWell from 0, so
// with wells 5 and 9 selected it becomes 4. If none is selected, or the selection is null, the
// previous well stays and is drawn again.
void CQZMCViewer::OnSelectWell(ONSELECTWELL* selection, bool)
{
    if (selection) {
        // The plate size and the selection's own count both limit the search, so a selection made
        // for a larger plate is not read beyond this one.
        const int plate = m_pFileManager ? m_pFileManager->GetPlateSize() : m_nWellCount;
        const int last = std::min(plate, static_cast<int>(selection->wellCount));
        for (int w = 1; w <= last; ++w)
            if (IsWellSelected(*selection, w)) {
                m_nCurrentWell = w - 1;
                break;
            }
    }
    Populate(POPULATE_SELECTION);
}

// Shows an empty chart as a grid of one row and one column holding 0, so shape, buffer and
// m_nColumns still agree for the callbacks. The column limit falls back to 1. A later fill with
// all of 40 cycles read sees it change to 40 and opens the range 1 to 40 again.
void CQZMCViewer::ShowNothing()
{
    m_pGraph->SetShape(1, 1);
    m_pGraph->SetSelectableColumns(1, 1);
    m_pGraph->SetColumnLimit(1);
    m_pGraph->PrepareGraph();
    m_Values.assign(1, 0.0f);
    m_nColumns = 1;
    m_SeriesLabels.assign(1, " ");
    m_pGraph->SetOrdinalLabelFreq(1);
    m_pGraph->SetSeriesProperties(0, 0, 1, 0);
    RedrawWindow();
}

// Rebuilds everything on each call, whatever the reason. True means that at least one curve was
// drawn; false means that the chart is empty or has no window.
bool CQZMCViewer::Populate(POPULATE_REASON)
{
    if (!m_pGraph || !m_pGraph->GetSafeHwnd())
        return false;
    const bool analysed = qzview::AskHostInt(m_pShell, m_pQZ, SH_CMD_ISANALYZED) != 0;
    qzview::AskHostInt(m_pShell, m_pQZ, SH_CMD_GETDATAFLAG);
    KVR2FileManager* fm = nullptr;
    // The host writes the manager through the address passed as a number. Without a shell or an
    // answer fm stays null, which the code below treats as no data.
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&fm));
    const int cycles = qzview::AskHostInt(m_pShell, m_pQZ, SH_CMD_GETCYCLECOUNT);
    const int frames = fm ? fm->GetDataFrameCount(kRawDataType) : 0;

    IKXMCMatrix* matrix = nullptr;
    // The file manager counts wells from 1, so index 0 asks for well 1.
    if (fm && m_nCurrentWell >= 0 && m_nCurrentWell < fm->GetPlateSize())
        fm->GetMCDataAt(matrix, m_nCurrentWell + 1);

    bool filled = false;
    int drawn = 0;
    // Without an analysis or a matrix the strip loses all its rows, and the test near the end
    // falls through to ShowNothing.
    if (!analysed || !matrix) {
        if (m_pControl)
            m_pControl->SetComponents(0, "", 0, "", 0, "", 0, "", 0);
    } else {
        int components = std::max(0, matrix->GetDyeCount());
        if (m_pControl && components > 4)
            orvex::Presenter().MessageBox(GetMainWindowHandle(), kTooManyComponents, qz::kCaption,
                                          orvex::mb::ICONEXCLAMATION);
        // Four colours, four check boxes: a fifth component is never drawn.
        components = std::min(components, 4);
        // Entries beyond the component count stay empty, which later hides their rows in the
        // strip.
        CString names[4];
        float* series[4] = {};
        int rows = 0;
        for (int i = 0; i < components; ++i) {
            matrix->GetDyeName(i, names[i]);
            // Without a strip every component counts as chosen.
            const bool shown = !m_pControl || m_pControl->m_nShown[i];
            if (names[i] != kNoComponent)
                series[i] = matrix->GetDyeValues(names[i]);
            // Clearing the pointer of a curve that is not shown lets the fill loop skip it by the
            // same test, so the rows counted here equal the rows written there.
            if (shown && series[i])
                ++rows;
            else
                series[i] = nullptr;
        }

        // The cycle window follows the frames read; a narrowed one stays
        // until their count changes.
        int limit = m_pGraph->GetColumnLimit();
        const int before = limit;
        // The limit moves once all cycles are in: with 12 of 40 frames read it stays, with 40 it
        // becomes 40. A graph still without columns also takes it from the first one or two
        // frames.
        if (frames >= cycles || (m_pGraph->GetCols() == 0 && (frames == 1 || frames == 2)))
            limit = frames;
        m_pGraph->SetColumnLimit(limit);
        int first = m_pGraph->GetFirstSelectableColumn(), last = m_pGraph->GetLastSelectableColumn();
        // A range narrowed to 5 to 20 under a limit of 40 survives a refill. It is opened to the
        // whole range when the limit changes or the range no longer fits.
        if (first < 1 || last > limit || limit != before) {
            first = 1;
            last = limit;
            m_pGraph->SetSelectableColumns(first, last);
        }
        // The range 5 to 20 gives 16 columns. A limit of 0 gives the range 1 to 0, hence no
        // columns and the empty chart. The upper bound keeps column numbers within the callbacks'
        // int16_t.
        const int columns = std::clamp(last - first + 1, 0, 32767);

        // The product is formed in long long, so it cannot overflow before it is compared with the
        // buffer limit.
        if (rows > 0 && columns > 0 && static_cast<long long>(rows) * columns <= kMaxBufferValues) {
            m_pGraph->SetShape(rows, columns);
            m_pGraph->PrepareGraph();
            // Every cell starts as missing, so frames the matrix does not hold stay without a
            // value.
            m_Values.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), kMissing);
            m_nColumns = static_cast<uint16_t>(columns);
            m_SeriesLabels.assign(static_cast<size_t>(rows), CString());
            // Keeps the labels to about twenty: 45 columns label every second one, fewer than 40
            // label each.
            m_pGraph->SetOrdinalLabelFreq(std::max(1, columns / 20));
            filled = true;
            const int available = std::max(0, matrix->GetCycleCount());
            int r = 0;
            for (int i = 0; i < components; ++i) {
                if (!series[i])
                    continue;
                for (int c = 0; c < columns; ++c) {
                    // Selectable columns count from 1 and frames from 0: with a range starting at
                    // 5, column 0 reads frame 4.
                    const int frame = first - 1 + c;
                    // The matrix may hold fewer cycles than the manager reports frames, so the
                    // index is checked before the read.
                    if (frame >= 0 && frame < available)
                        m_Values[static_cast<size_t>(r) * columns + c] = series[i][frame];
                }
                m_pGraph->SetSeriesProperties(r, 0, 1, 0);
                m_pGraph->UseDefaultLineColors(0);
                // The colour follows the component, not the row. With the first component hidden,
                // the second moves to row 0 but keeps the colour its swatch shows.
                m_pGraph->SetSeries_LineColor(r, kCurveColours[i]);
                ++r;
            }
            drawn = r;
        }
        if (m_pControl) {
            // Done only after the values were fetched, since that step compares the unchanged
            // names. Blank names make the strip hide these rows.
            for (int i = 0; i < components; ++i)
                if (names[i] == kNoComponent)
                    names[i].clear();
            m_pControl->SetComponents(0, names[0].c_str(), kCurveColours[0], names[1].c_str(), kCurveColours[1],
                                      names[2].c_str(), kCurveColours[2], names[3].c_str(), kCurveColours[3]);
            if (filled && drawn > 0)
                RedrawWindow();
        }
    }
    // Catches every way to end without a curve: no data, all boxes cleared, an empty range or a
    // grid over the limit.
    if (!filled || drawn == 0 || m_pGraph->GetRows() == 0) {
        filled = false;
        ShowNothing();
    }
    m_bPopulated = 1;
    return filled;
}

CQZGraph* CQZMCViewer::GetGraphPtr() { return m_pGraph; }

IPanel* CQZMCViewer::SearchID(int id) { return id == QZ_PANELID_MC ? this : nullptr; }

CDialog* CQZMCViewer::GetViewerControlPtr() { return m_pControl; }

// Joins the names in the strip with commas, including components whose box is cleared, since only
// the names are looked at.
CString CQZMCViewer::GetFooterDataLine()
{
    CString line;
    if (!m_pControl)
        return line;
    for (const CString& name : m_pControl->m_Names)
        if (!name.empty())
            line += (line.empty() ? "" : ", ") + name;
    return line;
}

CString CQZMCViewer::GetFooterWellsLine()
{
    CString text;
    // The host fills the string through its address; without a shell the line stays empty.
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_GETWELLTEXT, 1, reinterpret_cast<intptr_t>(&text));
    return text;
}

// Draws a swatch and a name for each named component, and empty names take no space. In a
// rectangle 1200 wide starting at 0, a sixth is 200: the first swatch covers 0 to 50, its text 60
// to 200, and the next swatch starts at 260.
void CQZMCViewer::OutputFooterDataLine(CDC* dc, CRect* rect)
{
    if (!dc || !rect || !m_pControl)
        return;
    const int w = rect->Width() / 6;
    const int d = rect->Height() / 10;
    int left = rect->left;
    for (int k = 0; k < 4; ++k) {
        const CString& name = m_pControl->m_Names[k];
        if (name.empty())
            continue;
        const CRect swatch(left, rect->top + d, left + 50, rect->bottom - d);
        // FillSolidRect changes the background colour of the device context, so the old one is
        // kept here and restored before the text is drawn.
        const COLORREF back = dc->SetBkColor(m_pControl->m_Colours[k]);
        dc->FillSolidRect(swatch, m_pControl->m_Colours[k]);
        dc->SetBkColor(back);
        CRect text(swatch.left + 60, rect->top, swatch.left + w, rect->bottom);
        dc->DrawText(name, &text, 0);
        left = text.left + w;
    }
}

int16_t CQZMCViewer::GetDataCallback(int16_t row, int16_t column, double* out, intptr_t client)
{
    auto* v = reinterpret_cast<CQZMCViewer*>(client);
    // The column needs its own check: with 16 columns, column 16 of row 0 would otherwise read the
    // first value of row 1. Too large a row is caught below by the buffer size.
    if (!v || !out || row < 0 || column < 0 || column >= v->m_nColumns)
        return 0;
    // Values lie row by row, so row 1, column 3 of a grid with 16 columns is at 19.
    const size_t at = static_cast<size_t>(row) * v->m_nColumns + static_cast<size_t>(column);
    if (at >= v->m_Values.size() || std::isnan(v->m_Values[at]))
        return 0;
    *out = v->m_Values[at];
    return 1;
}

// The renderer asks (-1, column) for an X label and (series, -1) for a
// series name.
int16_t CQZMCViewer::GetLabelCallback(int16_t a, int16_t b, char* text, int16_t size, intptr_t client)
{
    auto* v = reinterpret_cast<CQZMCViewer*>(client);
    if (!v || !text || size <= 0)
        return 0;
    if (a == -1 && b >= 0) {
        char number[16];
        // Labels show the real cycle number: with a range starting at 5, column 0 is labelled 5.
        std::snprintf(number, sizeof number, "%d", v->m_pGraph->GetFirstSelectableColumn() + b);
        qzview::CopyText(text, size, number);
        return 1;
    }
    if (b == -1 && a >= 0 && static_cast<size_t>(a) < v->m_SeriesLabels.size()) {
        qzview::CopyText(text, size, v->m_SeriesLabels[static_cast<size_t>(a)].c_str());
        return 1;
    }
    return 0;
}

int16_t CQZMCViewer::GetStringCallback(int16_t kind, char* text, int16_t size, intptr_t)
{
    // A kind not listed gets an empty text and still counts as answered.
    const char* s = kind == 0 ? "Component" : kind == 5 ? "Cycles" : kind == 6 ? "Fluorescence" : "";
    qzview::CopyText(text, size, s);
    return 1;
}
