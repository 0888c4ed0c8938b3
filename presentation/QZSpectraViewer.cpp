/*
 * Plots the four filter values of one reading for each selected well that has raw data, with a
 * strip of controls below the graph. A selection or activation runs Populate, which sets up the
 * strip for the kind of file, finds the value limits and calls BuildPlot. Slider moves and check
 * boxes go through ShowReading, which rebuilds the plot alone. BuildPlot fills one flat buffer,
 * and the chart reads it back through static callbacks that receive the viewer as their client
 * word. Wells and displayed readings count from 1, stored readings from 0.
 */
#include "QZSpectraViewer.h"

#include "DocumentQueries.h"
#include "KVR2FileManager.h"
#include "ModuleScope.h"
#include "QZSharedViewer.h"
#include "RequestIds.h"
#include "Util.h"
#include "UtilTypes.h"
#include "WellRecord.h"

#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

using orvex::fw::ResourceModuleScope;

namespace {

using Spectrum = std::array<float, 4>;

constexpr int kFilters = 4;
// Rows of the empty plot.
constexpr int kEmptyRows = 12;

// The template is registered while static objects are initialised, so it exists before a viewer
// creates its strip. It goes under the name "qz", the same name OnCreateViewer puts in scope for
// the lookup.
const bool g_template = [] {
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_QZ_SPECTRA_CONTROL;
    t.child = true;
    t.size = CSize(320, 31);
    t.controls = {
        {K::Slider, IDC_QZ_SPECTRA_SLIDER, "", CRect(4, 1, 200, 11), 0},
        {K::Static, IDC_QZ_SPECTRA_LEFT, "", CRect(4, 11, 60, 19), 0},
        {K::Static, IDC_QZ_SPECTRA_MIDDLE, "Cycles", CRect(80, 11, 124, 19), 0},
        {K::Static, IDC_QZ_SPECTRA_RIGHT, "", CRect(144, 11, 200, 19), 0},
        {K::Static, IDC_QZ_SPECTRA_CYCLE_LABEL, "Cycle #:", CRect(210, 3, 244, 11), 0},
        {K::Edit, IDC_QZ_SPECTRA_READING, "", CRect(246, 1, 290, 12), ctl::READONLY | ctl::NUMBER},
        {K::CheckBox, IDC_QZ_SPECTRA_NORMALIZED, "Normalized", CRect(4, 21, 84, 30), 0},
        {K::CheckBox, IDC_QZ_SPECTRA_MEAN_CENTERED, "Mean Centered", CRect(90, 21, 170, 30), 0},
        {K::CheckBox, IDC_QZ_SPECTRA_SYSTEM_CALIBRATION, "Show System Calibration", CRect(176, 21, 316, 30), 0},
    };
    orvex::fw::RegisterDialogTemplate("qz", t);
    return true;
}();

// The reading's four filter values (spectrum values 24 to 27); false when
// the well has no record there.
bool ReadSpectrum(KVR2FileManager* fm, int reading, int well, Spectrum& out)
{
    // Cleared before the first exit, so a failed read leaves four zeros. BuildPlot relies on this
    // when it ignores the result for a well's contribution.
    out.fill(0.0f);
    if (!fm)
        return false;
    MartenSpectrum s(reading, well);
    if (!fm->LoadSpectrum(&s, nullptr) || s.IsMissing())
        return false;
    for (int i = 0; i < kFilters; ++i)
        out[static_cast<size_t>(i)] = static_cast<float>(s.GetValues()[24 + i]);
    return true;
}

// Divides by the largest value, so 2, 4, 8, 1 becomes 0.25, 0.5, 1, 0.125. A spectrum whose
// largest value is zero or negative stays unchanged, which avoids a division by zero and a flipped
// sign.
void Normalize(Spectrum& v)
{
    const float m = *std::max_element(v.begin(), v.end());
    if (m > 0)
        for (float& x : v)
            x /= m;
}

CString SampleName(CXDispatch* host, CXDispatch* sender, int well)
{
    // Zeroed so that the name is empty when there is no host or the host fills nothing in.
    TAGWELL record{};
    if (host)
        host->DoCommand(sender, SH_CMD_GETWELL, well, reinterpret_cast<intptr_t>(&record));
    // Forces an end to the name, since a name that fills the whole array would otherwise be read
    // past its end.
    record.sampleName[sizeof record.sampleName - 1] = 0;
    return record.sampleName;
}

// The system calibration's spectrum of the well's sample (zeros without).
Spectrum CalibrationSpectrum(const CObList& dyes, CXDispatch* host, CXDispatch* sender, int well)
{
    Spectrum v{};
    const CString name = SampleName(host, sender, well);
    // A well without a sample name is not looked up and keeps its zeros. The lookup takes the well
    // number from 0, hence the minus one.
    if (!name.empty())
        FindDyeListEntry(dyes, name.c_str(), well - 1, v.data(), kFilters);
    return v;
}

// The width Qt suggests for the label with its present text, not the width it has now; 0 before
// the widget exists.
int TextWidth(CWnd& label)
{
    QWidget* w = label.GetWidget();
    return w ? w->sizeHint().width() : 0;
}

} // namespace

// ---- graph ----------------------------------------------------------------------

CQZSpectraGraph::CQZSpectraGraph(CQZSpectraViewer* viewer) : m_pViewer(viewer) { EnableRealTimeSupport(true); }

int CQZSpectraGraph::PrepareGraph() { return CQZGraph::PrepareGraph(); }

CQZViewerPanel* CQZSpectraGraph::GetViewer() { return m_pViewer; }

// A manual type turns the special mode off and another type turns it on. The base is given the
// manual type in both cases, because in the special mode the limits come from the viewer's own
// scan of the selected wells.
int CQZSpectraGraph::SetAxisScaleType(int axis, int type)
{
    // Only the value axis has the special mode.
    if (m_bFixedScale || axis != 1)
        return CQZGraph::SetAxisScaleType(axis, type);
    const bool wasOn = IsSpecialAutoscaleMode();
    // The mode is set first: the population below sets the scale type again
    // and must find it as it is now.
    SetSpecialAutoscaleMode(type != GRAPH_SCALE_MANUAL);
    CQZGraph::SetAxisScaleType(axis, GRAPH_SCALE_MANUAL);
    // A change of mode populates the viewer again with its stored selection. When the mode has
    // just gone on, Populate may call back here with the automatic type, but the mode is then on
    // before and after, so the recursion stops at that second call.
    if (wasOn != IsSpecialAutoscaleMode() && m_pViewer)
        m_pViewer->OnSelectWell(nullptr, false);
    return 1;
}

// ---- control strip --------------------------------------------------------------

CQZSpectraViewerControl::CQZSpectraViewerControl(CQZSpectraViewer* viewer)
    : CDialog(IDD_QZ_SPECTRA_CONTROL, viewer), m_pViewer(viewer)
{
    MapMessage(WM_HSCROLL, [this](WPARAM, LPARAM) {
        OnSliderMoved();
        return LRESULT(0);
    });
    MapNotify(BN_CLICKED, IDC_QZ_SPECTRA_NORMALIZED, [this] { OnOptionClicked(); });
    MapNotify(BN_CLICKED, IDC_QZ_SPECTRA_MEAN_CENTERED, [this] { OnOptionClicked(); });
    MapNotify(BN_CLICKED, IDC_QZ_SPECTRA_SYSTEM_CALIBRATION, [this] { OnSystemCalibrationClicked(); });
    // The default handling runs first, then the children are placed again for the new width.
    MapMessage(WM_SIZE, [this](WPARAM w, LPARAM l) {
        const LRESULT r = DefWindowProc(WM_SIZE, w, l);
        LayOutStrip();
        return r;
    });
}

void CQZSpectraViewerControl::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_QZ_SPECTRA_SYSTEM_CALIBRATION, m_SystemCalibrationCheck);
    DDX_Control(dx, IDC_QZ_SPECTRA_MEAN_CENTERED, m_MeanCenteredCheck);
    DDX_Control(dx, IDC_QZ_SPECTRA_NORMALIZED, m_NormalizedCheck);
    DDX_Control(dx, IDC_QZ_SPECTRA_CYCLE_LABEL, m_CycleLabel);
    DDX_Control(dx, IDC_QZ_SPECTRA_MIDDLE, m_MiddleLabel);
    DDX_Control(dx, IDC_QZ_SPECTRA_RIGHT, m_RightLabel);
    DDX_Control(dx, IDC_QZ_SPECTRA_LEFT, m_LeftLabel);
    DDX_Control(dx, IDC_QZ_SPECTRA_SLIDER, m_Slider);
    DDX_Control(dx, IDC_QZ_SPECTRA_READING, m_ReadingEdit);
    DDX_Text(dx, IDC_QZ_SPECTRA_READING, m_nReading);
    // The slider position is exchanged by hand: read into the field when saving, written to the
    // control otherwise.
    if (dx->m_bSaveAndValidate)
        m_nSliderPos = m_Slider.GetPos();
    else
        m_Slider.SetPos(m_nSliderPos);
    DDX_Check(dx, IDC_QZ_SPECTRA_NORMALIZED, m_nNormalized);
    DDX_Check(dx, IDC_QZ_SPECTRA_MEAN_CENTERED, m_nMeanCentered);
    DDX_Check(dx, IDC_QZ_SPECTRA_SYSTEM_CALIBRATION, m_nSystemCalibration);
}

BOOL CQZSpectraViewerControl::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The designed rectangles are taken once, before the first layout moves anything. LayOutStrip
    // computes from these and not from the current positions, so repeated resizing does not add up
    // and a narrowed slider regains its length.
    m_Slider.GetWindowRect(&m_SliderRect);
    m_CycleLabel.GetWindowRect(&m_CycleLabelRect);
    m_ReadingEdit.GetWindowRect(&m_ReadingRect);
    CRect client;
    GetClientRect(&client);
    m_DesignedSize = CSize(client.Width(), client.Height());
    return TRUE;
}

void CQZSpectraViewerControl::SetReadingNumber(int n)
{
    // The number is kept even while the edit box has no window, so the footer line can still
    // report it.
    m_nReading = n;
    if (m_ReadingEdit.GetSafeHwnd())
        m_ReadingEdit.SetWindowText(std::to_string(n));
}

void CQZSpectraViewerControl::SetSliderRange(int n)
{
    // At least one position is kept. With a single reading there is nowhere to move, so the slider
    // is disabled.
    n = std::max(1, n);
    if (!m_Slider.GetSafeHwnd())
        return;
    m_Slider.SetRange(1, n);
    m_Slider.EnableWindow(n != 1);
}

void CQZSpectraViewerControl::SetLabels(const CString& left, const CString& middle, const CString& right)
{
    SetDlgItemText(IDC_QZ_SPECTRA_LEFT, left);
    SetDlgItemText(IDC_QZ_SPECTRA_MIDDLE, middle);
    SetDlgItemText(IDC_QZ_SPECTRA_RIGHT, right);
    // The labels are placed by the width of their texts, so new texts need a new layout.
    LayOutStrip();
}

void CQZSpectraViewerControl::ShowCycleNumber(bool show)
{
    m_bCycleNumberShown = show;
    for (CWnd* w : {static_cast<CWnd*>(&m_CycleLabel), static_cast<CWnd*>(&m_ReadingEdit)})
        if (w->GetSafeHwnd())
            w->ShowWindow(show ? SW_SHOW : SW_HIDE);
    LayOutStrip();
}

void CQZSpectraViewerControl::ShowSlider(bool show)
{
    if (m_Slider.GetSafeHwnd())
        m_Slider.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CQZSpectraViewerControl::ShowOptions(bool normalized, bool meanCentered, bool systemCalibration)
{
    const std::pair<CButton*, bool> boxes[] = {
        {&m_NormalizedCheck, normalized}, {&m_MeanCenteredCheck, meanCentered},
        {&m_SystemCalibrationCheck, systemCalibration}};
    for (auto [box, show] : boxes)
        if (box->GetSafeHwnd())
            box->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Places the slider, the three labels under it and, when shown, the cycle number after it. Without
// the cycle number the slider is centred in the strip.
void CQZSpectraViewerControl::LayOutStrip()
{
    // A size message can arrive before OnInitDialog has stored the designed rectangles; an empty
    // slider rectangle marks that time.
    if (!m_Slider.GetSafeHwnd() || m_SliderRect.IsRectEmpty())
        return;
    CRect strip;
    GetClientRect(&strip);
    CRect s = m_SliderRect;
    if (!m_bCycleNumberShown || !m_ReadingEdit.GetSafeHwnd()) {
        const int w = std::min<int>(s.Width(), strip.Width() - 2 * m_SliderRect.left);
        s.left = strip.left + (strip.Width() - w) / 2;
        s.right = s.left + w;
    } else {
        // "Cycle #:" as wide as its text, then the reading box, after the
        // slider at their designed distances; a strip narrower than
        // designed takes the room from the slider, never from them.
        const int labelGap = m_CycleLabelRect.left - m_SliderRect.right;
        const int boxGap = m_ReadingRect.left - m_CycleLabelRect.right;
        const int labelWidth = std::max<int>(m_CycleLabelRect.Width(), TextWidth(m_CycleLabel));
        const int tail = labelGap + labelWidth + boxGap + m_ReadingRect.Width();
        constexpr int kShortestSlider = 60;
        // With the template's own numbers as units, the tail is 10 + 34 + 2 + 44 = 90. In a strip
        // 320 wide the limit is 320 - 4 - 90 = 226, so the slider keeps its designed right edge of
        // 200. In a strip 250 wide the edge moves in to 156. Below 60 units of length the slider
        // shrinks no further.
        s.right = std::max<int>(s.left + kShortestSlider,
                                std::min<int>(s.right, strip.right - m_SliderRect.left - tail));
        const int labelLeft = s.right + labelGap;
        m_CycleLabel.MoveWindow(labelLeft, m_CycleLabelRect.top, labelWidth, m_CycleLabelRect.Height(), TRUE);
        m_ReadingEdit.MoveWindow(labelLeft + labelWidth + boxGap, m_ReadingRect.top, m_ReadingRect.Width(),
                                 m_ReadingRect.Height(), TRUE);
    }
    m_Slider.MoveWindow(s, TRUE);
    // Each label as wide as its text, so that the right one ends where the
    // slider does.
    auto place = [&](CStatic& label, int left) {
        CRect r;
        label.GetWindowRect(&r);
        label.MoveWindow(left, s.bottom, TextWidth(label), r.Height(), TRUE);
    };
    place(m_LeftLabel, s.left);
    // Centred under the slider by text width, so it follows a slider that was shortened or shifted
    // above.
    place(m_MiddleLabel, s.left + (s.Width() - TextWidth(m_MiddleLabel)) / 2);
    place(m_RightLabel, s.right - TextWidth(m_RightLabel));
}

void CQZSpectraViewerControl::OnSliderMoved()
{
    UpdateData(TRUE);
    if (m_pViewer)
        m_pViewer->ShowReading(m_nSliderPos);
}

// Populate shows these boxes only for dye calibration files, where the slider is hidden, so the
// plot is drawn for the first reading.
void CQZSpectraViewerControl::OnOptionClicked()
{
    UpdateData(TRUE);
    if (m_pViewer)
        m_pViewer->ShowReading(1);
}

void CQZSpectraViewerControl::OnSystemCalibrationClicked()
{
    UpdateData(TRUE);
    // Showing the system calibration ticks Normalized and locks it. The field has to be written
    // back with UpdateData for the tick to appear. Clearing the box unlocks Normalized but leaves
    // it ticked.
    if (m_nSystemCalibration) {
        m_nNormalized = 1;
        UpdateData(FALSE);
        m_NormalizedCheck.EnableWindow(FALSE);
    } else {
        m_NormalizedCheck.EnableWindow(TRUE);
    }
    if (m_pViewer)
        m_pViewer->ShowReading(1);
}

// ---- viewer ---------------------------------------------------------------------

CQZSpectraViewer::CQZSpectraViewer(CXDispatch* qz) : CQZViewerPanel(qz), m_pGraph(new CQZSpectraGraph(this))
{
    m_strPanelTitle = "Raw Data";
    m_strXAxisTitle = "Filters";
    m_strYAxisTitle = "Fluorescence";
    // The graph object exists from construction, but its window and the control strip are made
    // only when the viewer's own window is created.
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return LRESULT(OnCreateViewer()); });
    MapMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        OnDestroyViewer();
        return LRESULT(0);
    });
    MapOnSize();
}

// If the window was destroyed first, OnDestroyViewer has already deleted both objects and left
// null pointers, and deleting null does nothing.
CQZSpectraViewer::~CQZSpectraViewer()
{
    delete m_pControl;
    delete m_pGraph;
}

int CQZSpectraViewer::OnCreateViewer()
{
    // The base must succeed before children are made; -1 from WM_CREATE cancels the window.
    if (OnCreate() != 0)
        return -1;
    {
        ResourceModuleScope scope("qz");
        m_pControl = new CQZSpectraViewerControl(this);
        if (m_pControl->Create(IDD_QZ_SPECTRA_CONTROL, this))
            m_pControl->ShowWindow(SW_SHOW);
    }
    CRect client;
    GetClientRect(&client);
    m_pGraph->Create(WS_CHILD | WS_VISIBLE, client, this, IDC_QZ_SPECTRA_GRAPH);
    m_pGraph->Initialize(qzview::GraphicsOf(m_pQZ), 2, this);
    // The callbacks are static, so the viewer passes itself as the client word and GetDataCallback
    // casts it back.
    m_pGraph->SetClientCallBackPtr(reinterpret_cast<intptr_t>(this));
    m_pGraph->SetGetDataCallBack(&CQZSpectraViewer::GetDataCallback);
    m_pGraph->SetGetLabelCallBack(&CQZSpectraViewer::GetLabelCallback);
    m_pGraph->SetGetStringCallBack(&CQZSpectraViewer::GetStringCallback);
    m_pGraph->SetShowLegend(0);
    // Comes after both child windows exist, since it moves the graph and the strip into place.
    ManageGeometry();
    // Every filter named under its column.
    m_pGraph->SetAxisOrdinalLabelFrequency(0, 1, 1);
    m_pControl->SetReadingNumber(1);
    m_pGraph->SetScaleProperty(static_cast<int>(QZ_SCALE_X_LINEAR_ONLY | QZ_SCALE_Y_LINEAR_ONLY));
    return 0;
}

void CQZSpectraViewer::OnDestroyViewer()
{
    OnDestroy();
    m_PlotBuffer.clear();
    qzview::DestroyGraphAndControl(m_pGraph, m_pControl);
}

bool CQZSpectraViewer::Activate() { return qzview::ActivateViewer(*this, m_pShell, m_pQZ); }

void CQZSpectraViewer::Deactivate() { qzview::DeactivateViewer(*this, m_pShell, m_pQZ); }

void CQZSpectraViewer::OnSelectWell(ONSELECTWELL* selection, bool store)
{
    // Without a selection to store, the earlier one stays and the plot is still rebuilt from it.
    // SetAxisScaleType uses this to refresh after a change of mode.
    if (store && selection)
        m_Selection = *selection;
    Populate(POPULATE_SELECTION);
}

IPanel* CQZSpectraViewer::SearchID(int id) { return id == QZ_PANELID_SPECTRA ? this : nullptr; }

CString CQZSpectraViewer::GetFooterDataLine()
{
    if (!m_pControl)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "Reading: %d", m_pControl->GetReadingNumber());
    return text;
}

// Divides the client area into title, left and bottom bands, the graph between them and the strip
// at the bottom. For a client of 600 by 400, a strip of 320 by 40 and bands of 32, the strip spans
// 140 to 460 across from 360 down, and the graph runs from (33, 33) to (599, 327).
void CQZSpectraViewer::ManageGeometry()
{
    if (!m_pGraph || !m_pGraph->GetSafeHwnd() || !GetSafeHwnd())
        return;
    {
        COffscreenDC measure(1, 1, GetSysColor(COLOR_WINDOW));
        CFont plain, rotated;
        plain.CreatePointFont(100, "Arial");
        rotated.CreatePointFont(100, "Arial");
        rotated.SetEscapement(900);
        CDC& dc = measure.DC();
        CFont* old = dc.SelectObject(&plain);
        // Each band is twice the height of a text line, which leaves room around the title.
        m_nTitleBandHeight = m_nBottomBandHeight = 2 * dc.GetTextExtent(m_strXAxisTitle).cy;
        dc.SelectObject(&rotated);
        m_nLeftBandWidth = 2 * dc.GetTextExtent(m_strYAxisTitle).cy;
        // The old font goes back before the two local fonts are destroyed, since a font must not
        // be deleted while it is selected into a device context.
        dc.SelectObject(old);
    }
    GetClientRect(&m_ClientRect);
    const CRect& c = m_ClientRect;
    CRect strip;
    if (m_pControl && m_pControl->GetSafeHwnd())
        m_pControl->GetWindowRect(&strip);
    // The strip as designed, narrower only when the viewer is.
    int sw = strip.Width();
    const int sh = strip.Height();
    // Starts from the designed width and not the current one, so a strip that was narrowed widens
    // again with the viewer.
    if (m_pControl && m_pControl->DesignedSize().cx > 0)
        sw = std::min<int>(m_pControl->DesignedSize().cx, std::max(0, c.Width()));
    const int bottom = c.bottom - sh;
    m_ControlRect = CRect(c.left + (c.Width() - sw) / 2, bottom, c.left + (c.Width() - sw) / 2 + sw, c.bottom);
    m_TitleBandRect = CRect(c.left + m_nLeftBandWidth, c.top, c.right - 1, c.top + m_nTitleBandHeight);
    m_BottomBandRect = CRect(c.left + m_nLeftBandWidth + 1, bottom - m_nBottomBandHeight, c.right - 1, bottom);
    m_LeftBandRect = CRect(c.left, c.top + m_nTitleBandHeight, c.left + m_nLeftBandWidth, bottom - m_nBottomBandHeight);
    m_GraphRect = CRect(c.left + m_nLeftBandWidth + 1, c.top + m_nTitleBandHeight + 1, c.right - 1,
                        bottom - m_nBottomBandHeight - 1);
    m_pGraph->MoveWindow(m_GraphRect, TRUE);
    m_pGraph->RedrawWindow();
    if (m_pControl && m_pControl->GetSafeHwnd())
        m_pControl->MoveWindow(m_ControlRect, TRUE);
}

// Sets up the strip for one of three kinds of file, then the value limits, then the plot. Plate
// reads and calibration files hide the cycle number, and calibration files hide the slider too.
// Before the windows exist there is nothing to fill, and the call still counts as a success.
bool CQZSpectraViewer::Populate(POPULATE_REASON reason)
{
    if (!m_pGraph || !m_pGraph->GetSafeHwnd() || !m_pControl || !m_pControl->GetSafeHwnd())
        return true;
    // At least 1, so that the slider range and the right label hold for a protocol without cycles.
    const int readings = std::max(1, GetProtocolCycleNumber());
    KVR2FileManager* fm = m_pFileManager;
    int pre = 0, post = 0;
    if (fm)
        fm->GetPrePostFlags(pre, post);
    const bool plateRead = fm && fm->IsPlateRead();
    const bool calibration = fm && (fm->IsBackground() || fm->IsDyecal());

    CQZSpectraViewerControl& c = *m_pControl;
    c.SetSliderRange(readings);
    c.ShowCycleNumber(!plateRead && !calibration);
    c.ShowOptions(false, false, false);
    if (plateRead) {
        c.ShowSlider(true);
        // A file with only one of the two reads names it on the left. With both, the pre-read
        // stands on the left and the post-read on the right.
        const CString left = pre ? "Pre-read" : post ? "Post-read" : "";
        c.SetLabels(left, "Reading", pre && post ? "Post-read" : "");
    } else if (calibration) {
        c.ShowSlider(false);
        c.SetLabels("", "", "");
        // Calibration files use the fixed scale, and the scan for limits below is skipped for
        // them.
        m_pGraph->SetSpecialAutoscaleMode(false);
        m_pGraph->SetFixedScale(true);
        if (fm->IsDyecal()) {
            const bool power = IsPowerUser();
            c.ShowOptions(true, power, power);
        }
    } else {
        c.ShowSlider(true);
        c.SetLabels("1", "Cycle", std::to_string(readings));
    }

    // The scan covers the selected wells in each raw data frame, not just the reading shown, so
    // the value axis stays the same while the slider moves. It runs only when the selection may
    // have changed.
    if (!calibration && (reason == POPULATE_SELECTION || reason == POPULATE_ACTIVATE) && fm) {
        const int frames = fm->GetDataFrameCount(kRawDataType);
        bool seen = false;
        float lo = 0, hi = 0;
        Spectrum v;
        for (int w = 1; w <= fm->GetPlateSize(); ++w) {
            if (!IsWellSelected(m_Selection, w))
                continue;
            for (int f = 0; f < frames; ++f) {
                if (!ReadSpectrum(fm, f, w, v))
                    continue;
                for (float x : v) {
                    // The first value found seeds both limits. Values between 500 and 900
                    // therefore give exactly that range, where starting from 0 would stretch it
                    // down to 0.
                    lo = seen ? std::min(lo, x) : x;
                    hi = seen ? std::max(hi, x) : x;
                    seen = true;
                }
            }
        }
        if (seen) {
            m_pGraph->SetSpecialMinMax(lo, hi);
            if (m_pGraph->IsSpecialAutoscaleMode()) {
                // The type is set before the range. This call leaves the special mode on, so it
                // does not populate again.
                m_pGraph->SetAxisScaleType(1, GRAPH_SCALE_AUTO);
                m_pGraph->SetAxisScaleManualRange(1, lo, hi);
            }
        }
    }
    BuildPlot();
    m_bPopulated = 1;
    RedrawWindow();
    return true;
}

void CQZSpectraViewer::ShowReading(int n)
{
    // The strip counts readings from 1, the stored spectra from 0. The limits are not scanned
    // again here.
    m_nCurrentReading = n - 1;
    if (m_pControl)
        m_pControl->SetReadingNumber(n);
    BuildPlot();
    if (m_pGraph)
        m_pGraph->RedrawWindow();
}

// Builds one row of four filter values for each selected well with raw data. The options apply in
// a fixed order: the reading is normalized, then replaced by the system calibration, and last the
// average of the other wells is subtracted.
void CQZSpectraViewer::BuildPlot()
{
    if (!m_pGraph || !m_pControl)
        return;
    KVR2FileManager* fm = m_pFileManager;
    std::vector<int> listed;
    const int plate = fm ? fm->GetPlateSize() : 0;
    for (int w = 1; w <= plate; ++w)
        if (IsWellSelected(m_Selection, w) && fm->GetDataCntInWell(w, kRawDataType) != 0)
            listed.push_back(w);
    const bool normalized = m_pControl->IsNormalized();
    const bool meanCentered = m_pControl->IsMeanCentered();
    const bool system = m_pControl->IsSystemCalibration();

    // With nothing to list, the chart still gets a valid grid of zeros, 12 rows by 4 columns.
    if (listed.empty()) {
        m_pGraph->SetRowsCols(kEmptyRows, kFilters);
        m_PlotBuffer.assign(static_cast<size_t>(kEmptyRows * kFilters), 0.0f);
        m_nStride = kFilters;
        m_pGraph->PrepareGraph();
        for (int r = 0; r < kEmptyRows; ++r)
            m_pGraph->SetSeriesProperties(r, 0, 1, 0);
        if (qzview::AskHostInt(m_pShell, m_pQZ, SH_CMD_GETDATAFLAG))
            m_pGraph->SetSpecialMin(qzview::kNoPoint);
        return;
    }

    CObList dyes;
    if (system)
        LoadCalibrationDyes(dyes);
    // What each well adds to the others' average.
    auto contribution = [&](int well) {
        Spectrum v{};
        if (system)
            return CalibrationSpectrum(dyes, m_pShell, m_pQZ, well);
        // The average is taken from the first reading, whichever reading is being shown.
        ReadSpectrum(fm, 0, well, v);
        if (normalized)
            Normalize(v);
        return v;
    };
    std::vector<Spectrum> contributions;
    // Worked out once per well here, because each row below needs the contributions of all the
    // other rows.
    if (meanCentered)
        for (int w : listed)
            contributions.push_back(contribution(w));

    const int rows = static_cast<int>(listed.size());
    m_pGraph->SetRowsCols(rows, kFilters);
    m_PlotBuffer.assign(static_cast<size_t>(rows * kFilters), 0.0f);
    m_nStride = kFilters;
    for (int r = 0; r < rows; ++r) {
        const int well = listed[static_cast<size_t>(r)];
        Spectrum average{};
        // Each well is compared with the average of the others, not of the whole group. Wells at
        // 10, 20 and 60 in one filter give the first an average of 40, so it plots at -30. A
        // single well has no others; its average stays zero and the division by rows - 1 is
        // avoided.
        if (meanCentered && rows > 1) {
            for (int o = 0; o < rows; ++o)
                if (o != r)
                    for (int i = 0; i < kFilters; ++i)
                        average[static_cast<size_t>(i)] += contributions[static_cast<size_t>(o)][static_cast<size_t>(i)];
            for (float& x : average)
                x /= static_cast<float>(rows - 1);
        }
        Spectrum v;
        // A well without a record for this reading keeps its row of zeros, so row numbers still
        // match the list of wells.
        if (!ReadSpectrum(fm, m_nCurrentReading, well, v))
            continue;
        if (normalized)
            Normalize(v);
        // Replaces the measured values after the normalizing step, so the calibration spectrum is
        // plotted as the lookup returned it.
        if (system)
            v = CalibrationSpectrum(dyes, m_pShell, m_pQZ, well);
        float* row = &m_PlotBuffer[static_cast<size_t>(r * kFilters)];
        // Spectrum value 24 (filter D) goes right, 27 (filter A) left.
        for (int i = 0; i < kFilters; ++i)
            row[kFilters - 1 - i] = v[static_cast<size_t>(i)] - (meanCentered ? average[static_cast<size_t>(i)] : 0.0f);
    }
    m_pGraph->PrepareGraph();
    for (int r = 0; r < rows; ++r)
        m_pGraph->SetSeriesProperties(r, 0, 1, 0);
    // The dye list is filled only for the system calibration, and the early return above leaves
    // before that happens.
    FreeDyeList(dyes);
}

int16_t CQZSpectraViewer::GetDataCallback(int16_t row, int16_t column, double* out, intptr_t client)
{
    auto* v = reinterpret_cast<CQZSpectraViewer*>(client);
    if (!v || !out || row < 0 || column < 0 || column >= v->m_nStride)
        return 0;
    // The buffer is stored row by row: with 4 columns, row 2 and column 1 are at 4 * 2 + 1 = 9. A
    // row past the end falls outside the buffer and is answered with 0, for no value.
    const size_t at = static_cast<size_t>(v->m_nStride) * static_cast<size_t>(row) + static_cast<size_t>(column);
    if (at >= v->m_PlotBuffer.size())
        return 0;
    *out = v->m_PlotBuffer[at];
    return 1;
}

// The renderer asks (-1, column) for the filter names under the columns.
int16_t CQZSpectraViewer::GetLabelCallback(int16_t a, int16_t b, char* text, int16_t size, intptr_t)
{
    // The names run from A on the left, matching the reversed order in which BuildPlot writes the
    // filters.
    static const char* const kNames[kFilters] = {"A", "B", "C", "D"};
    if (a == -1 && b >= 0 && b < kFilters) {
        qzview::CopyText(text, size, kNames[b]);
        return 1;
    }
    // A series' own label: every series is one well's reading, named alike.
    if (b == -1 && a >= 0) {
        qzview::CopyText(text, size, "Series XXX");
        return 1;
    }
    return 0;
}

int16_t CQZSpectraViewer::GetStringCallback(int16_t code, char* text, int16_t size, intptr_t)
{
    // Each code is answered with 1, so one without a text of its own gets a single space instead
    // of being refused.
    qzview::CopyText(text, size, code == 0 ? "Raw Data" : code == 5 || code == 6 ? "" : " ");
    return 1;
}
