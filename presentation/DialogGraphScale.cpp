/*
 * Edits the axis scales of a graph in two halves: real-time limits kept in the profile, and
 * post-run limits read from the graph in m_pGraph and written back to it. OnInitDialog fills the
 * members from both sources, transfers them to the controls and then lets the autoscale handlers
 * settle which limits can be typed. OK and Apply save the real-time half first, if the graph
 * supports it, and then the post-run half. The two steps share m_bValidationFailed: a failure in
 * the first skips the second and keeps OK from closing the dialog.
 */
#include "DialogGraphScale.h"

#include "CLocale.h"
#include "Profile.h"
#include "QZGraph.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kSection = "RealTime";
// Post-run limits have to lie strictly between -F and F. ApplyNormalSettings also compares the
// graph's special minimum with F and falls back on the axis's manual range when they are equal.
constexpr double F = kQZFloatLimit;

// The initialiser runs for its side effect: it registers the template during static
// initialisation, ahead of any dialog constructed at run time with this ID.
const bool g_template = [] {
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_QZ_GRAPH_SCALE;
    t.caption = "Graph Settings";
    t.size = CSize(338, 192);
    // Order and the GROUP marks matter here. A radio group runs from one mark to the next, so the
    // linear button has index 0 and the logarithmic one 1, and the mark on the control that
    // follows ends the group.
    t.controls = {
        {K::GroupBox, -1, "Real Time Settings", CRect(7, 7, 150, 164), 0},
        {K::GroupBox, -1, "Y-Axis", CRect(14, 20, 143, 50), 0},
        {K::RadioButton, IDC_QZ_RT_Y_LINEAR, "&Linear", CRect(22, 32, 72, 43), ctl::GROUP},
        {K::RadioButton, IDC_QZ_RT_Y_LOG, "L&og", CRect(80, 32, 130, 43), 0},
        {K::GroupBox, -1, "Auto Scale Minimums", CRect(14, 56, 143, 110), ctl::GROUP},
        {K::Static, -1, "&Minimum:", CRect(22, 71, 62, 80), 0},
        {K::Edit, IDC_QZ_RT_Y_MIN, "", CRect(66, 68, 136, 81), 0},
        {K::Static, -1, "Ma&ximum:", CRect(22, 91, 62, 100), 0},
        {K::Edit, IDC_QZ_RT_Y_MAX, "", CRect(66, 88, 136, 101), 0},
        {K::Static, -1, "X-Axis is autoscaled", CRect(14, 120, 143, 130), 0},

        {K::GroupBox, -1, "Post Run Settings", CRect(157, 7, 331, 164), 0},
        {K::GroupBox, -1, "Y-Axis", CRect(164, 20, 324, 88), 0},
        {K::RadioButton, IDC_QZ_Y_LINEAR, "L&inear", CRect(171, 32, 216, 43), ctl::GROUP},
        {K::RadioButton, IDC_QZ_Y_LOG, "Lo&g", CRect(219, 32, 259, 43), 0},
        {K::CheckBox, IDC_QZ_Y_AUTOSCALE, "&Auto Scale", CRect(262, 32, 320, 43), ctl::GROUP},
        {K::Static, -1, "Mi&nimum:", CRect(171, 52, 213, 61), 0},
        {K::Edit, IDC_QZ_Y_MIN, "", CRect(216, 49, 316, 62), 0},
        {K::Static, -1, "Maxim&um:", CRect(171, 70, 213, 79), 0},
        {K::Edit, IDC_QZ_Y_MAX, "", CRect(216, 67, 316, 80), 0},
        {K::GroupBox, -1, "X-Axis", CRect(164, 93, 324, 158), 0},
        {K::RadioButton, IDC_QZ_X_LINEAR, "Lin&ear", CRect(171, 105, 216, 116), ctl::GROUP},
        {K::RadioButton, IDC_QZ_X_LOG, "Lo&g", CRect(219, 105, 259, 116), 0},
        {K::CheckBox, IDC_QZ_X_AUTOSCALE, "Au&to Scale", CRect(262, 105, 320, 116), ctl::GROUP},
        {K::Static, -1, "Mi&nimum:", CRect(171, 124, 213, 133), 0},
        {K::Edit, IDC_QZ_X_MIN, "", CRect(216, 121, 316, 134), 0},
        {K::Static, -1, "Maxim&um:", CRect(171, 142, 213, 151), 0},
        {K::Edit, IDC_QZ_X_MAX, "", CRect(216, 139, 316, 152), 0},
        {K::Edit, IDC_QZ_SCALE_HIDDEN, "", CRect(7, 170, 27, 182), ctl::HIDDEN},

        {K::Button, IDC_QZ_APPLY, "A&pply", CRect(171, 171, 221, 185), 0},
        {K::Button, IDOK, "OK", CRect(225, 171, 275, 185), ctl::DEFAULT},
        {K::Button, IDCANCEL, "Cancel", CRect(279, 171, 329, 185), 0},
    };
    orvex::fw::RegisterDialogTemplate("qz", t);
    return true;
}();

// A number as the C library reads the start of a text (what is not a
// number reads as 0; the value exchange reports it later).
double Leading(const std::string& text)
{
    CLocaleScope c;
    return std::strtod(text.c_str(), nullptr);
}

// The whole text as a number.
bool Whole(const std::string& text, double& value)
{
    CLocaleScope c;
    const char* s = text.c_str();
    char* end = nullptr;
    value = std::strtod(s, &end);
    // No digits at all is a failure, which tells an empty text from a real 0. After the number
    // only blanks and tabs may follow: "10.0 " is accepted and "10.0x" is not.
    if (end == s)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == '\0';
}

std::string Fixed(double v)
{
    CLocaleScope c;
    char buffer[512];
    // Six decimals are kept: 0.0001 is stored as "0.000100", and a value below 0.0000005 becomes
    // zero.
    std::snprintf(buffer, sizeof buffer, "%f", v);
    return buffer;
}

// NaN fails every comparison, so it needs the separate finite test. The bounds themselves count as
// beyond.
bool Beyond(double v) { return !std::isfinite(v) || v >= F || v <= -F; }

} // namespace

CDialogGraphScale::CDialogGraphScale(CWnd* parent) : CDialog(IDD_QZ_GRAPH_SCALE, parent)
{
    MapNotify(BN_CLICKED, IDC_QZ_X_AUTOSCALE, [this] { OnXautoscaleCheck(); });
    MapNotify(BN_CLICKED, IDC_QZ_Y_AUTOSCALE, [this] { OnYautoscaleCheck(); });
    MapNotify(BN_CLICKED, IDC_QZ_APPLY, [this] { OnApply(); });
}

void CDialogGraphScale::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_QZ_RT_Y_LINEAR, m_RealTimeYLinear);
    DDX_Control(dx, IDC_QZ_RT_Y_MIN, m_RealTimeYMinEdit);
    DDX_Control(dx, IDC_QZ_RT_Y_MAX, m_RealTimeYMaxEdit);
    DDX_Control(dx, IDC_QZ_Y_LINEAR, m_YLinear);
    DDX_Control(dx, IDC_QZ_X_LINEAR, m_XLinear);
    DDX_Control(dx, IDC_QZ_Y_MIN, m_YMinEdit);
    DDX_Control(dx, IDC_QZ_Y_MAX, m_YMaxEdit);
    DDX_Control(dx, IDC_QZ_X_MIN, m_XMinEdit);
    DDX_Control(dx, IDC_QZ_X_MAX, m_XMaxEdit);
    DDX_Check(dx, IDC_QZ_X_AUTOSCALE, m_nXAutoscale);
    DDX_Check(dx, IDC_QZ_Y_AUTOSCALE, m_nYAutoscale);
    // The radio members hold the index of the button within its group, so 0 means linear and 1
    // logarithmic, and they can be used as flags elsewhere.
    DDX_Radio(dx, IDC_QZ_X_LINEAR, m_nXLog);
    DDX_Radio(dx, IDC_QZ_Y_LINEAR, m_nYLog);
    DDX_Text(dx, IDC_QZ_SCALE_HIDDEN, m_nHidden);
    DDX_Radio(dx, IDC_QZ_RT_Y_LINEAR, m_nRealTimeYLog);
    DDX_Text(dx, IDC_QZ_X_MAX, m_dXMax);
    DDX_Text(dx, IDC_QZ_RT_Y_MAX, m_dRealTimeYMax);
    DDX_Text(dx, IDC_QZ_RT_Y_MIN, m_dRealTimeYMin);
    DDX_Text(dx, IDC_QZ_X_MIN, m_dXMin);
    DDX_Text(dx, IDC_QZ_Y_MIN, m_dYMin);
    DDX_Text(dx, IDC_QZ_Y_MAX, m_dYMax);
}

void CDialogGraphScale::Enable(int id, bool on)
{
    if (CWnd* c = GetDlgItem(id))
        c->EnableWindow(on ? TRUE : FALSE);
}

// ---- the profile -------------------------------------------------------------------

void CDialogGraphScale::LoadRealTimeParams()
{
    double max = 0, min = 0;
    // Both texts have to be numbers from start to end. Missing entries take the defaults, which
    // give a logarithmic axis from 0.010 to 10.
    const bool numbers = Whole(orvex::GetProfileString(kSection, "Y Max", "10.0"), max) &&
                         Whole(orvex::GetProfileString(kSection, "Y Min", "0.010"), min);
    const int mode = orvex::GetProfileInt(kSection, "Linear Mode", 1);
    bool valid = numbers && min < max;
    // A linear axis may run below zero, a logarithmic one may not. Limits of -5 and 10 are
    // accepted with mode 0, but with mode 1 they are dropped for the fallback below.
    if (valid)
        valid = mode == 0 ? max <= F && min >= -F : max >= 0 && max < F && min >= 0;
    // Limits and mode are replaced together, since a mode kept from a bad set might not suit the
    // fallback limits.
    if (!valid) {
        m_nRealTimeYLog = 1;
        m_dRealTimeYMax = 1.0;
        m_dRealTimeYMin = 0.0001;
        return;
    }
    // The radio index: anything but linear is the logarithmic button.
    m_nRealTimeYLog = mode == 0 ? 0 : 1;
    m_dRealTimeYMax = max;
    m_dRealTimeYMin = min;
}

void CDialogGraphScale::StoreRealTimeParams()
{
    orvex::WriteProfileString(kSection, "Y Max", Fixed(m_dRealTimeYMax));
    orvex::WriteProfileString(kSection, "Y Min", Fixed(m_dRealTimeYMin));
    // The stored number is the radio index, so 0 means linear despite the key's name;
    // LoadRealTimeParams reads it the same way.
    orvex::WriteProfileInt(kSection, "Linear Mode", m_nRealTimeYLog);
}

void CDialogGraphScale::ApplyRealTimeSettings()
{
    // The exchange covers the whole dialog, so a bad number in the post-run half also stops the
    // real-time values from being stored.
    if (!UpdateData(TRUE)) {
        m_bValidationFailed = 1;
        return;
    }
    StoreRealTimeParams();
}

// ---- enabling ----------------------------------------------------------------------

void CDialogGraphScale::EnableYAxisControls(int enable)
{
    for (int id : {IDC_QZ_Y_LINEAR, IDC_QZ_Y_LOG, IDC_QZ_Y_AUTOSCALE, IDC_QZ_Y_MIN, IDC_QZ_Y_MAX})
        Enable(id, enable != 0);
    // Comes after the general enabling so that it wins: a graph limited to a linear axis gets its
    // log flag cleared and both radio buttons disabled, even when the rest of the axis is enabled.
    if (m_pGraph && (m_pGraph->GetScaleProperty() & QZ_SCALE_Y_LINEAR_ONLY)) {
        m_nYLog = 0;
        Enable(IDC_QZ_Y_LINEAR, false);
        Enable(IDC_QZ_Y_LOG, false);
    }
}

void CDialogGraphScale::EnableXAxisControls(int enable)
{
    for (int id : {IDC_QZ_X_LINEAR, IDC_QZ_X_LOG, IDC_QZ_X_AUTOSCALE, IDC_QZ_X_MIN, IDC_QZ_X_MAX})
        Enable(id, enable != 0);
    if (m_pGraph && (m_pGraph->GetScaleProperty() & QZ_SCALE_X_LINEAR_ONLY)) {
        m_nXLog = 0;
        Enable(IDC_QZ_X_LINEAR, false);
        Enable(IDC_QZ_X_LOG, false);
    }
}

// The check box alone is read: a half-typed number elsewhere is no reason
// for a message while the user ticks a box.
void CDialogGraphScale::OnXautoscaleCheck()
{
    m_nXAutoscale = IsDlgButtonChecked(IDC_QZ_X_AUTOSCALE);
    CWnd* box = GetDlgItem(IDC_QZ_X_AUTOSCALE);
    // The limits follow the box only while the box itself is enabled. On an axis that cannot be
    // edited they stay disabled although autoscale is not ticked.
    const bool on = !m_nXAutoscale && box && box->IsWindowEnabled();
    Enable(IDC_QZ_X_MIN, on);
    Enable(IDC_QZ_X_MAX, on);
}

void CDialogGraphScale::OnYautoscaleCheck()
{
    m_nYAutoscale = IsDlgButtonChecked(IDC_QZ_Y_AUTOSCALE);
    CWnd* box = GetDlgItem(IDC_QZ_Y_AUTOSCALE);
    const bool on = !m_nYAutoscale && box && box->IsWindowEnabled();
    Enable(IDC_QZ_Y_MIN, on);
    Enable(IDC_QZ_Y_MAX, on);
}

// ---- opening -----------------------------------------------------------------------

BOOL CDialogGraphScale::OnInitDialog()
{
    LoadRealTimeParams();
    const bool realTime = m_pGraph && m_pGraph->SupportsRealTime();
    for (int id : {IDC_QZ_RT_Y_LINEAR, IDC_QZ_RT_Y_LOG, IDC_QZ_RT_Y_MIN, IDC_QZ_RT_Y_MAX})
        Enable(id, realTime);

    if (m_pGraph) {
        CQZGraph& g = *m_pGraph;
        const int family = g.GetGraphFamily();
        const uint32_t bits = static_cast<uint32_t>(g.GetScaleProperty());
        if (family == 0 || family == 1) {
            g.GetAxisLog(1, m_nYLog);
            // Follows the reading of the log flag because it may force that flag to 0, and the
            // range below is chosen by the result.
            EnableYAxisControls(1);
            int type = 0;
            g.GetAxisScaleType(1, type);
            double lo = 0, hi = 0;
            g.GetAxisScaleManualRange(1, lo, hi);
            // Scale type 1 means a fixed range; other types count as autoscale.
            if (type != 1) {
                m_nYAutoscale = 1;
                // An autoscaled logarithmic axis shows limits derived from the special minimum
                // when that is positive, as a logarithm needs. GetSafeYAxisRange then gets both
                // limits to adjust.
                if (m_nYLog) {
                    if (g.GetSpecialMin() > 0)
                        lo = CQZGraph::GetLogMinFromActual(g.GetSpecialMin());
                    g.GetSafeYAxisRange(lo, hi);
                }
                Enable(IDC_QZ_Y_MIN, false);
                Enable(IDC_QZ_Y_MAX, false);
            } else {
                m_nYAutoscale = 0;
            }
            m_dYMin = lo;
            m_dYMax = hi;
            // ApplyNormalSettings gives an autoscaled CT graph type 1 with a computed range, so by
            // type alone it would look manual here. This sets the box by the graph's own autoscale
            // state.
            if ((g.IsCTType() && g.IsCTAutoScale()) || g.IsSpecialAutoscaleMode())
                m_nYAutoscale = 1;
        }
        int xType = 0;
        g.GetAxisScaleType(0, xType);
        double xLo = 0, xHi = 0;
        g.GetAxisScaleManualRange(0, xLo, xHi);
        // In this case the X limits are column numbers: the full range is 1 to GetCols(), and a
        // manual range is the span of selectable columns.
        const bool window = family == 0 && (bits & QZ_SCALE_X_COLUMN_WINDOW);
        if (family == 1 || window) {
            g.GetAxisLog(0, m_nXLog);
            EnableXAxisControls(1);
            if (xType != 1) {
                m_nXAutoscale = 1;
                Enable(IDC_QZ_X_MIN, false);
                Enable(IDC_QZ_X_MAX, false);
                m_dXMin = window ? 1 : xLo;
                m_dXMax = window ? g.GetCols() : xHi;
            } else {
                m_nXAutoscale = 0;
                m_dXMin = window ? g.GetFirstSelectableColumn() : xLo;
                m_dXMax = window ? g.GetLastSelectableColumn() : xHi;
            }
        } else if (family == 0) {
            // The X range is shown for information only: the axis is linear and its controls are
            // disabled.
            m_nXLog = 0;
            m_dXMin = xLo;
            m_dXMax = xHi;
            EnableXAxisControls(0);
        }
    }
    // The members go to the controls before the two handlers run, because the handlers read the
    // check boxes back and would otherwise overwrite the members with the old box states.
    UpdateData(FALSE);
    OnYautoscaleCheck();
    OnXautoscaleCheck();
    return TRUE;
}

// ---- applying ----------------------------------------------------------------------

void CDialogGraphScale::OnOK()
{
    m_bInsideOK = 1;
    m_bValidationFailed = 0;
    if (m_pGraph && m_pGraph->SupportsRealTime())
        ApplyRealTimeSettings();
    if (!m_bValidationFailed)
        ApplyNormalSettings();
    m_bInsideOK = 0;
    // Clears the flag and leaves the dialog open so the input can be corrected.
    if (m_bValidationFailed) {
        m_bValidationFailed = 0;
        return;
    }
    EndDialog(IDOK);
}

void CDialogGraphScale::OnApply()
{
    // The flag is cleared at the start because a failed Apply leaves it set, and the test below
    // would then skip the post-run half for good input.
    m_bValidationFailed = 0;
    if (m_pGraph && m_pGraph->SupportsRealTime())
        ApplyRealTimeSettings();
    if (!m_bValidationFailed)
        ApplyNormalSettings();
    // The graph is redrawn whether or not the input was accepted, provided it has a window.
    if (m_pGraph && m_pGraph->GetSafeHwnd())
        m_pGraph->Invalidate(TRUE);
}

void CDialogGraphScale::ApplyNormalSettings()
{
    if (!m_pGraph)
        return;
    CQZGraph& g = *m_pGraph;
    auto text = [this](int id) {
        std::string t = GetDlgItemText(id);
        if (t.size() > 1023)
            t.resize(1023);
        return Leading(t);
    };
    const double yMin = text(IDC_QZ_Y_MIN), yMax = text(IDC_QZ_Y_MAX);
    const double xMin = text(IDC_QZ_X_MIN), xMax = text(IDC_QZ_X_MAX);
    // The raw texts are checked before the exchange and before the graph is touched. A text such
    // as "1e999" overflows to infinity and is caught here.
    if (Beyond(yMin) || Beyond(yMax) || Beyond(xMin) || Beyond(xMax))
        return;

    if (!UpdateData(TRUE)) {
        m_bValidationFailed = 1;
        return;
    }

    const int family = g.GetGraphFamily();
    if (family == 0 || family == 1) {
        const bool log = m_nYLog == 1;
        double lo = 0, hi = 0;
        // The type starts as 1, a fixed range. Autoscale changes it to 2 on a logarithmic axis and
        // 0 on a linear one, except that a CT graph keeps 1 and gets its computed limits.
        int type = 1;
        bool clampLog = log;
        if (!m_nYAutoscale) {
            lo = m_dYMin;
            hi = m_dYMax;
            if (g.IsCTType())
                g.SetCTAutoScale(false);
        } else {
            lo = g.GetSpecialMin();
            hi = g.GetSpecialMax();
            if (g.GetSpecialMin() == F)
                g.GetAxisScaleManualRange(1, lo, hi);
            if (log) {
                // The special limits are actual data values, so they are turned into limits for a
                // logarithmic axis before the clamping below.
                type = 2;
                hi = CQZGraph::GetLogMaxFromActual(hi);
                lo = CQZGraph::GetLogMinFromActual(lo);
            } else {
                type = 0;
                if (g.IsCTType()) {
                    g.SetCTAutoScale(true);
                    g.GetCTMinMax(lo, hi);
                    type = 1;
                }
            }
        }
        if (clampLog) {
            // A logarithmic value axis spans at most 1e-7 to 10.
            if (hi > 10)
                hi = 10;
            if (lo < 1e-7)
                lo = 1e-7;
            // Only the autoscaled range is adjusted further; typed limits are just clamped, so 0
            // and 50 become 1e-7 and 10.
            if (type != 1)
                g.GetSafeYAxisRange(lo, hi);
        }
        // A reversed range collapses onto its lower limit: 5 and 2 become 5 and 5.
        if (hi < lo)
            hi = lo;
        g.SetAxisLog(1, log ? 1 : 0);
        g.SetAxisScaleType(1, type);
        g.SetAxisScaleManualRange(1, lo, hi);
    }

    const bool window = family == 0 && (static_cast<uint32_t>(g.GetScaleProperty()) & QZ_SCALE_X_COLUMN_WINDOW);
    if (family == 1 || window) {
        const bool log = m_nXLog == 1;
        double lo = 0, hi = 0;
        int type = 0;
        const int limit = g.GetColumnLimit();
        // Limits are cut to whole columns and kept within 1 and the column limit: with a limit of
        // 40, 0.5 and 45 select columns 1 to 40.
        auto setWindow = [&](double first, double last) {
            int f = static_cast<int>(first), l = static_cast<int>(last);
            if (f < 1)
                f = 1;
            if (l > limit)
                l = limit;
            g.SetSelectableColumns(f, l);
        };
        if (!m_nXAutoscale) {
            lo = m_dXMin;
            hi = m_dXMax;
            type = 1;
            if (window)
                setWindow(lo, hi);
        } else if (window) {
            // Autoscale selects the full span of columns again, undoing an earlier manual window.
            lo = 1;
            hi = limit;
            setWindow(1, limit);
        } else {
            // Without a column window the present range is read back, so the write below leaves it
            // as it was unless the log or order checks change it.
            g.GetAxisScaleManualRange(0, lo, hi);
        }
        // Zero and negative values have no logarithm, so the lower limit is raised. Unlike the Y
        // axis, there is no upper bound here.
        if (log && lo < 1e-7)
            lo = 1e-7;
        if (hi < lo)
            hi = lo;
        g.SetAxisLog(0, log ? 1 : 0);
        g.SetAxisScaleType(0, type);
        g.SetAxisScaleManualRange(0, lo, hi);
    }
}
