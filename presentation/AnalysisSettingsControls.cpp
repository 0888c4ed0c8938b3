/*
 * Shows the Ct analysis settings of one detector, or of the whole map under "All", in a set of
 * edits and radio buttons, and writes changes back. ShowAnalysisSettings reads the records,
 * remembers their values and sets the radios; the two layout methods then read those radios to
 * decide what is visible and editable, so they come last. A handler sets its buttons, validates
 * the edits, saves through SaveThroughHolder into the map that the virtual
 * GetAnalysisSettingsDetectorMap supplies, and then remembers the accepted value. A refused change
 * is overwritten with the remembered one, and m_bBusy keeps the edit handlers quiet while
 * validation runs.
 */
#include "AnalysisSettingsControls.h"

#include "CLocale.h"
#include "QZAmpGraph.h"
#include "QZAmpViewer.h"
#include "QZViewerPanel.h"
#include "ScrollView.h"
#include "Util.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const CRuntimeClass* ControlsClass()
{
    // A function-local static registers the class once, on first use, so a call from another
    // file's static initialiser works even before g_registered is set.
    static const CRuntimeClass* cls =
        CRuntimeClass::Register("AnalysisSettingsControls", [] { return new AnalysisSettingsControls; });
    return cls;
}

// Known by name before the first one is made.
[[maybe_unused]] const CRuntimeClass* const g_registered = ControlsClass();

// Names are carried through a buffer of this size.
constexpr size_t kNameBuffer = 1024;

bool IsMixed(const CString& text) { return text == qz::kMixed; }

// A number as a float: finite values beyond its range stop at its largest.
float ToFloat(double v)
{
    if (std::isfinite(v))
        return static_cast<float>(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
    // Infinities and NaN come through here unclamped, as float has its own values for them.
    return static_cast<float>(v);
}

} // namespace

AnalysisSettingsControls::AnalysisSettingsControls() : CDialog(0, nullptr) {}

AnalysisSettingsControls::AnalysisSettingsControls(int templateId, CWnd* parent) : CDialog(templateId, parent) {}

AnalysisSettingsControls::~AnalysisSettingsControls() = default;

const CRuntimeClass* AnalysisSettingsControls::GetThisClass() { return ControlsClass(); }

// ---- texts ---------------------------------------------------------------------------------

CString AnalysisSettingsControls::FormatThreshold(double value)
{
    // Has to outlive the formatting call, because %f takes its decimal separator from the current
    // C locale.
    CLocaleScope c;
    // The longest %f text of a double is 317 characters: a sign, 309 digits, the point and six
    // decimals.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

CString AnalysisSettingsControls::FormatCycle(int value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

double AnalysisSettingsControls::TextToNumber(const CString& text)
{
    // Reading stops at the first character that does not fit, so "0.2x" gives 0.2 and "(mixed)"
    // gives 0. That 0 looks like a real value, which is why the saving code tests for the mixed
    // text first.
    CLocaleScope c;
    return std::strtod(text.c_str(), nullptr);
}

int AnalysisSettingsControls::TextToWhole(const CString& text)
{
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    // Where long has 64 bits, a number can fit it and still not fit int: 3000000000 stops at
    // 2147483647 instead of wrapping to a negative cycle.
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// ---- the virtual operations ------------------------------------------------------------------

CString AnalysisSettingsControls::GetDetector() { return m_strDetector; }
bool AnalysisSettingsControls::IgnoreAnalysisSettingsControls() { return false; }
CQZViewerPanel* AnalysisSettingsControls::GetViewerPanel() { return nullptr; }

// An override that points out at another map redirects what the handlers save; one that returns
// false makes SaveThroughHolder write nothing.
bool AnalysisSettingsControls::GetAnalysisSettingsDetectorMap(CAnalysisSettingsDetectorMap& out)
{
    out.SetSettingsMap(m_WorkingSettings.GetSettingsMap());
    return true;
}

void AnalysisSettingsControls::AsyncAnalysisSettings(bool) {}
void AnalysisSettingsControls::SetDetector(const CString& detector) { m_strDetector = detector; }

void AnalysisSettingsControls::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_AS_START_PLACEHOLDER, m_StartPlaceholder);
    DDX_Control(dx, IDC_AS_END_PLACEHOLDER, m_EndPlaceholder);
    DDX_Control(dx, IDC_AS_THRESHOLD, m_ThresholdEdit);
    DDX_Control(dx, IDC_AS_START, m_StartEdit);
    DDX_Control(dx, IDC_AS_END, m_EndEdit);
    DDX_Control(dx, IDC_AS_AUTO_CT, m_AutoCt);
    DDX_Control(dx, IDC_AS_MANUAL_CT, m_ManualCt);
    DDX_Control(dx, IDC_AS_AUTO_BASELINE, m_AutoBaseline);
    DDX_Control(dx, IDC_AS_MANUAL_BASELINE, m_ManualBaseline);
    DDX_Control(dx, IDC_AS_AUTO_BASELINE2, m_AutoBaseline2);
    DDX_Control(dx, IDC_AS_MANUAL_BASELINE2, m_ManualBaseline2);
}

BOOL AnalysisSettingsControls::OnInitDialog()
{
    // The base call goes first: as in MFC, it runs the data exchange that binds the members to
    // their windows, and the lines below use those members.
    CDialog::OnInitDialog();
    m_StartPlaceholder.ShowWindow(SW_HIDE);
    m_EndPlaceholder.ShowWindow(SW_HIDE);
    m_StartEdit.ShowWindow(SW_SHOW);
    m_EndEdit.ShowWindow(SW_SHOW);
    // The edits stay empty and disabled until ShowAnalysisSettings is given a detector it can
    // show.
    for (CEdit* e : {&m_ThresholdEdit, &m_StartEdit, &m_EndEdit}) {
        e->SetWindowText("");
        e->EnableWindow(FALSE);
    }
    for (CButton* b : {&m_AutoCt, &m_ManualCt, &m_AutoBaseline, &m_ManualBaseline})
        b->EnableWindow(FALSE);
    return TRUE;
}

// ---- helpers -------------------------------------------------------------------------------

int AnalysisSettingsControls::CheckState(int id) const
{
    const int c = IsDlgButtonChecked(id);
    // State 2 stands for mixed throughout this class. The -1 matches neither manual nor automatic,
    // so it falls to the default branch of UpdateThresholdControls and is not stored under "All".
    return c == 0 || c == 1 || c == 2 ? c : -1;
}

void AnalysisSettingsControls::SetRadioChecks(int onId, int offId, bool on)
{
    // Both buttons are written each time, which also clears a mixed state 2 left on either of
    // them.
    CheckDlgButton(onId, on ? 1 : 0);
    CheckDlgButton(offId, on ? 0 : 1);
}

void AnalysisSettingsControls::SetRadiosFlat(bool flat)
{
    m_bFlatRadios = flat;
    for (CButton* b : {&m_AutoCt, &m_ManualCt, &m_AutoBaseline, &m_ManualBaseline}) {
        // A button may have no widget yet; the flag above is kept regardless, so AreRadiosFlat
        // still answers correctly.
        if (QWidget* w = b->GetWidget()) {
            w->setProperty("orvexFlat", flat);
            // Flat radios are drawn without the raised look of the style.
            w->setAttribute(Qt::WA_Hover, !flat);
            w->update();
        }
        // This also brings back a first baseline pair that an earlier layout had hidden.
        // ShowAnalysisSettings therefore calls it before the layout methods, which may hide the
        // pair again.
        b->ShowWindow(SW_SHOW);
    }
}

bool AnalysisSettingsControls::InAll(const CAnalysisSettings* settings) const
{
    // Showing and saving under "All" both use this test, so a change is written to the same
    // records the mixed texts were worked out from. In query-only mode, records without m_bQuery
    // are neither shown nor changed.
    return settings && (!m_bQueryOnly || settings->m_bQuery);
}

void AnalysisSettingsControls::ShowSettingsValues(CAnalysisSettings& settings)
{
    m_ThresholdEdit.SetWindowText(FormatThreshold(settings.m_Threshold));
    m_StartEdit.SetWindowText(FormatCycle(settings.m_BaselineStart));
    m_EndEdit.SetWindowText(FormatCycle(settings.m_BaselineEnd));
}

// ---- showing ---------------------------------------------------------------------------------

void AnalysisSettingsControls::ShowAnalysisSettings(bool keepLayout, const CString& detector, CQZViewerPanel* viewer,
                                                    CAnalysisSettingsDetectorMap* holder)
{
    CAnalysisSettingsDetectorMap* h = holder ? holder : &m_WorkingSettings;
    // No detector means nothing to edit: both baseline pairs and the placeholders are cleared and
    // disabled too. This comes before the map is looked at, so it works without one.
    if (detector.empty()) {
        for (CButton* b :
             {&m_AutoCt, &m_ManualCt, &m_AutoBaseline, &m_ManualBaseline, &m_AutoBaseline2, &m_ManualBaseline2}) {
            b->SetCheck(0);
            b->EnableWindow(FALSE);
        }
        for (CEdit* e : {&m_StartPlaceholder, &m_EndPlaceholder, &m_ThresholdEdit, &m_StartEdit, &m_EndEdit}) {
            e->SetWindowText("");
            e->EnableWindow(FALSE);
        }
        return;
    }
    CAnalysisSettingsMap* map = h->GetSettingsMap();
    if (!map)
        return;

    if (detector != qz::kAllDetectors) {
        CAnalysisSettings* s = nullptr;
        // A name that is not in the map leaves the controls and the remembered values as they
        // were.
        if (!h->LookupSettings(detector, s) || !s)
            return;
        // These are the values the edit handlers put back when a typed one is refused, so they
        // have to follow the detector on display.
        m_fThreshold = s->m_Threshold;
        m_nBaselineStart = s->m_BaselineStart;
        m_nBaselineEnd = s->m_BaselineEnd;
        ShowSettingsValues(*s);
        m_AutoCt.EnableWindow(TRUE);
        m_ManualCt.EnableWindow(TRUE);
        if (s->m_AutoCt) {
            SetRadioChecks(IDC_AS_AUTO_CT, IDC_AS_MANUAL_CT, true);
            m_AutoBaseline.EnableWindow(FALSE);
            m_ManualBaseline.EnableWindow(FALSE);
        } else {
            SetRadioChecks(IDC_AS_AUTO_CT, IDC_AS_MANUAL_CT, false);
            m_AutoBaseline.EnableWindow(TRUE);
            m_ManualBaseline.EnableWindow(TRUE);
        }
        // Automatic Ct implies an automatic baseline: a record with m_AutoCt 1 and m_AutoBaseline
        // 0 is shown as automatic, while the record itself stays unchanged.
        SetRadioChecks(IDC_AS_AUTO_BASELINE, IDC_AS_MANUAL_BASELINE, s->m_AutoCt || s->m_AutoBaseline);
        if (viewer)
            viewer->SetThresholdBar(s->m_Threshold);
        // Both calls read the radio states set above. The threshold call comes second because it
        // overrides part of the first: with automatic Ct, the second baseline pair is enabled by
        // the first call and disabled by the next.
        UpdateBaselineControls(keepLayout);
        UpdateThresholdControls();
        return;
    }

    // Every detector: the first sets the reference, the others make it mixed.
    bool found = false;
    // The two state numbers are 0 for manual, 1 for automatic and 2 for mixed, the same numbers
    // the buttons take.
    int start = 0, end = 0, ctState = 0, baselineState = 0, firstBaseline = 0, firstCt = 0;
    float threshold = 0;
    bool startMixed = false, endMixed = false, thresholdMixed = false;
    for (const auto& [name, owned] : *map) {
        const CAnalysisSettings* s = owned.get();
        if (!InAll(s))
            continue;
        const int ct = s->m_AutoCt ? 1 : 0;
        // Uses the same rule as the single detector: automatic Ct counts as an automatic baseline.
        const int baseline = s->m_AutoCt || s->m_AutoBaseline ? 1 : 0;
        if (!found) {
            found = true;
            start = s->m_BaselineStart;
            end = s->m_BaselineEnd;
            threshold = s->m_Threshold;
            // The remembered numbers come from the first record that takes part, and they stay so
            // even if later records turn the text into "(mixed)".
            m_nBaselineStart = start;
            m_nBaselineEnd = end;
            m_fThreshold = threshold;
            ctState = firstCt = ct;
            baselineState = firstBaseline = baseline;
            continue;
        }
        // Start and end are compared only between records of the same baseline mode. If the first
        // is automatic with 6 to 15 and the second manual with 6 to 15, both edits still show
        // "(mixed)", because the same cycles do not mean the same thing in the two modes.
        if (baseline == firstBaseline) {
            startMixed |= s->m_BaselineStart != start;
            endMixed |= s->m_BaselineEnd != end;
        } else {
            baselineState = 2;
            startMixed = endMixed = true;
        }
        // An exact comparison: 0.2 and 0.2000001 count as different although both print as
        // 0.200000.
        thresholdMixed |= s->m_Threshold != threshold;
        if (ct != firstCt)
            ctState = 2;
    }

    // Reached with an empty map, or in query-only mode when no record has m_bQuery. The real edits
    // and the first baseline pair are put back, empty and disabled where nothing can be chosen.
    if (!found) {
        m_StartPlaceholder.ShowWindow(SW_HIDE);
        m_EndPlaceholder.ShowWindow(SW_HIDE);
        m_StartEdit.ShowWindow(SW_SHOW);
        m_EndEdit.ShowWindow(SW_SHOW);
        m_ThresholdEdit.SetWindowText("");
        m_StartEdit.SetWindowText("");
        m_EndEdit.SetWindowText("");
        m_AutoCt.EnableWindow(FALSE);
        m_ManualCt.EnableWindow(FALSE);
        m_AutoBaseline2.ShowWindow(SW_HIDE);
        m_ManualBaseline2.ShowWindow(SW_HIDE);
        m_AutoBaseline.ShowWindow(SW_SHOW);
        m_ManualBaseline.ShowWindow(SW_SHOW);
        m_AutoBaseline.EnableWindow(FALSE);
        m_ManualBaseline.EnableWindow(FALSE);
        return;
    }

    // The bar of an absolute quantification plot sits at the bottom while
    // the thresholds differ.
    CQZAmpGraph* graph = nullptr;
    // The cast gives null for a null viewer as well as for another kind of viewer, so graph stays
    // null and the docking below is skipped.
    if (auto* amp = dynamic_cast<CQZAmpViewer*>(viewer); amp && amp->IsAbsoluteQuantification())
        graph = amp->GetAmpGraph();
    // Each text starts as mixed and is replaced only when the records agree, so one differing
    // field does not hide the values of the others.
    CString thresholdText = qz::kMixed, startText = qz::kMixed, endText = qz::kMixed;
    if (!thresholdMixed) {
        thresholdText = FormatThreshold(threshold);
        m_fThreshold = threshold;
        if (graph)
            graph->SetThresholdBarDocked(false);
    } else if (graph) {
        graph->SetThresholdBarDocked(true);
    }
    if (!startMixed)
        startText = FormatCycle(start);
    if (!endMixed)
        endText = FormatCycle(end);
    m_ThresholdEdit.SetWindowText(thresholdText);
    m_StartEdit.SetWindowText(startText);
    m_EndEdit.SetWindowText(endText);

    SetRadiosFlat(ctState == 2);
    m_AutoCt.EnableWindow(TRUE);
    m_ManualCt.EnableWindow(TRUE);
    // Both buttons get state 2, so neither choice looks selected. CheckState then reports 2, which
    // locks the threshold edit and keeps SaveAnalysisSetting from writing a Ct mode to the
    // records.
    if (ctState == 2) {
        m_nAutoCt = 2;
        m_AutoCt.SetCheck(2);
        m_ManualCt.SetCheck(2);
    } else {
        m_nAutoCt = ctState;
        SetRadioChecks(IDC_AS_AUTO_CT, IDC_AS_MANUAL_CT, ctState == 1);
        m_AutoBaseline.EnableWindow(ctState == 1 ? FALSE : TRUE);
        m_ManualBaseline.EnableWindow(ctState == 1 ? FALSE : TRUE);
    }
    if (baselineState == 2) {
        m_nAutoBaseline = 2;
        m_AutoBaseline.SetCheck(2);
        m_ManualBaseline.SetCheck(2);
    } else {
        m_nAutoBaseline = baselineState;
        SetRadioChecks(IDC_AS_AUTO_BASELINE, IDC_AS_MANUAL_BASELINE, baselineState == 1);
    }
    // With differing thresholds the bar gets the first record's value, since it needs one number.
    if (viewer)
        viewer->SetThresholdBar(threshold);
    UpdateBaselineControls(keepLayout);
    UpdateThresholdControls();
}

// ---- layouts -------------------------------------------------------------------------------

void AnalysisSettingsControls::UpdateBaselineControls(bool keepLayout)
{
    // Leaves visibility and enabling to the caller's layout; UpdateThresholdControls still runs
    // separately.
    if (keepLayout)
        return;
    const int manualBaseline = CheckState(IDC_AS_MANUAL_BASELINE);
    const int manualCt = CheckState(IDC_AS_MANUAL_CT);
    // The cycles can be typed only when both manual buttons report exactly 1. A mixed 2 or an
    // unknown -1 takes the placeholder layout below.
    if (manualBaseline == 1 && manualCt == 1) {
        for (CEdit* e : {&m_StartEdit, &m_EndEdit}) {
            e->EnableWindow(TRUE);
            e->ShowWindow(SW_SHOW);
        }
        m_StartPlaceholder.ShowWindow(SW_HIDE);
        m_EndPlaceholder.ShowWindow(SW_HIDE);
        for (CButton* b : {&m_AutoBaseline, &m_ManualBaseline}) {
            b->EnableWindow(TRUE);
            b->ShowWindow(SW_SHOW);
        }
        m_AutoBaseline2.ShowWindow(SW_HIDE);
        m_ManualBaseline2.ShowWindow(SW_HIDE);
        return;
    }
    // "Auto" goes into separate edits, so the real start and end keep their numbers while hidden.
    // ValidateControls and the saving code go on reading those hidden edits.
    for (CEdit* e : {&m_StartPlaceholder, &m_EndPlaceholder}) {
        e->EnableWindow(TRUE);
        e->SetReadOnly(TRUE);
        e->ShowWindow(SW_SHOW);
        e->SetWindowText("Auto");
    }
    m_StartEdit.ShowWindow(SW_HIDE);
    m_EndEdit.ShowWindow(SW_HIDE);
    // Enabled here for the moment; UpdateThresholdControls, called next, disables this pair again
    // whatever the Ct state.
    for (CButton* b : {&m_AutoBaseline2, &m_ManualBaseline2}) {
        b->EnableWindow(TRUE);
        b->ShowWindow(SW_SHOW);
    }
    m_AutoBaseline2.SetCheck(1);
    m_AutoBaseline.ShowWindow(SW_HIDE);
    m_ManualBaseline.ShowWindow(SW_HIDE);
}

void AnalysisSettingsControls::UpdateThresholdControls()
{
    // The edit stays enabled in each state and is locked with read-only instead, which keeps its
    // text readable and selectable.
    m_ThresholdEdit.EnableWindow(TRUE);
    switch (CheckState(IDC_AS_AUTO_CT)) {
    // Manual Ct: the first baseline pair comes back even if UpdateBaselineControls has just
    // swapped it out. With manual Ct and an automatic baseline, the cycles thus read "Auto" while
    // the pair stays usable, which is how the user gets back to a manual baseline.
    case 0:
        m_ThresholdEdit.SetReadOnly(FALSE);
        for (CButton* b : {&m_AutoBaseline, &m_ManualBaseline}) {
            b->ShowWindow(SW_SHOW);
            b->EnableWindow(TRUE);
        }
        for (CButton* b : {&m_AutoBaseline2, &m_ManualBaseline2}) {
            b->ShowWindow(SW_HIDE);
            b->EnableWindow(FALSE);
        }
        break;
    // Automatic Ct settles the baseline too, so the second pair is shown in place of the first and
    // cannot be clicked.
    case 1:
        m_ThresholdEdit.SetReadOnly(TRUE);
        for (CButton* b : {&m_AutoBaseline, &m_ManualBaseline}) {
            b->ShowWindow(SW_HIDE);
            b->EnableWindow(FALSE);
        }
        for (CButton* b : {&m_AutoBaseline2, &m_ManualBaseline2}) {
            b->ShowWindow(SW_SHOW);
            b->EnableWindow(FALSE);
        }
        break;
    // Mixed Ct modes: neither baseline pair can be used until a Ct mode is chosen. Which pair is
    // visible stays as UpdateBaselineControls left it.
    case 2:
        m_ThresholdEdit.SetReadOnly(TRUE);
        for (CButton* b : {&m_AutoBaseline, &m_ManualBaseline, &m_AutoBaseline2, &m_ManualBaseline2})
            b->EnableWindow(FALSE);
        break;
    default:
        Beep(1000, 1000);
        m_ThresholdEdit.SetReadOnly(FALSE);
        for (CButton* b : {&m_AutoBaseline, &m_ManualBaseline, &m_AutoBaseline2, &m_ManualBaseline2})
            b->EnableWindow(FALSE);
        break;
    }
}

// ---- writing ---------------------------------------------------------------------------------

bool AnalysisSettingsControls::ValidateControls()
{
    // A message shown during validation takes the focus from the edit, and its handler would then
    // validate again and bring up a second message. The edit handlers return at once while this is
    // set.
    m_bBusy = true;
    const bool valid = ValidateBaselineThreshold(GetDetector(), m_StartEdit.GetWindowText(), m_EndEdit.GetWindowText(),
                                                 m_ThresholdEdit.GetWindowText(), GetSafeHwnd());
    m_bBusy = false;
    return valid;
}

void AnalysisSettingsControls::SaveAnalysisSetting(int kind, bool, const CString& detector, CQZViewerPanel*,
                                                   CAnalysisSettingsDetectorMap* holder)
{
    CAnalysisSettingsDetectorMap* h = holder ? holder : &m_WorkingSettings;
    CAnalysisSettingsMap* map = h->GetSettingsMap();
    if (detector.empty() || !map)
        return;
    // The controls are read once, before any record is changed, so the whole map gets the same
    // input.
    const CString thresholdText = m_ThresholdEdit.GetWindowText();
    const CString startText = m_StartEdit.GetWindowText();
    const CString endText = m_EndEdit.GetWindowText();
    const int autoBaseline = CheckState(IDC_AS_AUTO_BASELINE);
    const int autoCt = CheckState(IDC_AS_AUTO_CT);

    if (detector != qz::kAllDetectors) {
        CAnalysisSettings* s = nullptr;
        if (!h->LookupSettings(detector, s) || !s)
            return;
        // All five at once, whatever the kind.
        s->m_Threshold = ToFloat(TextToNumber(thresholdText));
        s->m_BaselineStart = TextToWhole(startText);
        s->m_BaselineEnd = TextToWhole(endText);
        // Any state but 0 is stored as automatic here, including 2 and -1. The branch for "All"
        // differs: it writes only 0 or 1 and skips the rest.
        s->m_AutoBaseline = autoBaseline != 0 ? 1 : 0;
        s->m_AutoCt = autoCt != 0 ? 1 : 0;
        return;
    }

    for (auto& [name, owned] : *map) {
        CAnalysisSettings* s = owned.get();
        if (!InAll(s))
            continue;
        // Under "All" one call writes one field, so changing the start cycle leaves each
        // detector's own end, threshold and modes alone.
        switch (kind) {
        // The mixed test is what protects the records: "(mixed)" reads as 0, which passes the test
        // for negatives and would set each start to 0. Negative input is ignored.
        case AS_SAVE_START:
            if (!IsMixed(startText) && TextToWhole(startText) >= 0)
                s->m_BaselineStart = TextToWhole(startText);
            break;
        case AS_SAVE_END:
            if (!IsMixed(endText) && TextToWhole(endText) >= 0)
                s->m_BaselineEnd = TextToWhole(endText);
            break;
        // The comparison is false for NaN as well, so a typed "nan" is not stored.
        case AS_SAVE_THRESHOLD:
            if (!IsMixed(thresholdText) && TextToNumber(thresholdText) >= 0)
                s->m_Threshold = ToFloat(TextToNumber(thresholdText));
            break;
        // A mixed state is skipped, so the records keep their differing modes.
        case AS_SAVE_AUTO_BASELINE:
            if (autoBaseline == 0 || autoBaseline == 1)
                s->m_AutoBaseline = autoBaseline;
            break;
        case AS_SAVE_AUTO_CT:
            if (autoCt == 0 || autoCt == 1)
                s->m_AutoCt = autoCt;
            break;
        default:
            break;
        }
    }
}

// The map, the detector and the viewer are asked for through virtuals on each save, so a derived
// dialog can change its target between two edits without telling this class.
void AnalysisSettingsControls::SaveThroughHolder(int kind)
{
    CAnalysisSettingsDetectorMap holder;
    if (GetAnalysisSettingsDetectorMap(holder))
        SaveAnalysisSetting(kind, IgnoreAnalysisSettingsControls(), GetDetector(), GetViewerPanel(), &holder);
    // The holder only points at the map: it goes without touching it.
}

void AnalysisSettingsControls::DeleteLocalSettings() { m_WorkingSettings.DeleteAllSettings(); }

namespace {

void CopyMap(CAnalysisSettingsDetectorMap* from, CAnalysisSettingsDetectorMap* to)
{
    // The test for the same map has to come before the deletion: copying a map onto itself would
    // otherwise empty it first and find nothing left to copy.
    if (!from || !to || !from->GetSettingsMap() || !to->GetSettingsMap() ||
        from->GetSettingsMap() == to->GetSettingsMap())
        return;
    // The target is replaced, not merged, so detectors missing from the source vanish from it.
    to->DeleteAllSettings();
    CAnalysisSettingsMap& target = *to->GetSettingsMap();
    for (const auto& [name, settings] : *from->GetSettingsMap()) {
        if (!settings)
            continue;
        // Each record is a new object owned by the target map, so later edits on one side do not
        // show on the other.
        auto copy = std::make_unique<CAnalysisSettings>();
        *copy = *settings;
        // Names are cut to 1023 characters. Two names that agree up to there become one entry, and
        // the one copied later replaces the earlier.
        target[name.substr(0, kNameBuffer - 1)] = std::move(copy);
    }
}

} // namespace

void AnalysisSettingsControls::CopySettingsTo(CAnalysisSettingsDetectorMap* holder) { CopyMap(&m_WorkingSettings, holder); }

void AnalysisSettingsControls::CopySettingsFrom(CAnalysisSettingsDetectorMap* holder)
{
    CopyMap(holder, &m_WorkingSettings);
}

// ---- handlers --------------------------------------------------------------------------------

void AnalysisSettingsControls::ApplyAutoCtChoice(bool automatic)
{
    // The buttons change before the save because SaveAnalysisSetting reads the mode from them and
    // not from a parameter.
    SetRadioChecks(IDC_AS_AUTO_CT, IDC_AS_MANUAL_CT, automatic);
    if (!ValidateControls()) {
        SetRadioChecks(IDC_AS_AUTO_CT, IDC_AS_MANUAL_CT, m_nAutoCt == 1);
        return;
    }
    SaveThroughHolder(AS_SAVE_AUTO_CT);
    // Remembered only after validation has passed, so a later refusal returns to a choice that was
    // accepted.
    m_nAutoCt = automatic ? 1 : 0;
    // The layout follows the new button states, baseline first and threshold second, as in
    // ShowAnalysisSettings.
    UpdateBaselineControls(IgnoreAnalysisSettingsControls());
    UpdateThresholdControls();
}

void AnalysisSettingsControls::ApplyAutoBaselineChoice(bool automatic)
{
    SetRadioChecks(IDC_AS_AUTO_BASELINE, IDC_AS_MANUAL_BASELINE, automatic);
    if (!ValidateControls()) {
        SetRadioChecks(IDC_AS_AUTO_BASELINE, IDC_AS_MANUAL_BASELINE, m_nAutoBaseline == 1);
        return;
    }
    SaveThroughHolder(AS_SAVE_AUTO_BASELINE);
    m_nAutoBaseline = automatic ? 1 : 0;
    // The Ct mode is written along with the baseline, as its buttons show it; under "All" a mixed
    // Ct state is skipped.
    SaveThroughHolder(AS_SAVE_AUTO_CT);
    UpdateBaselineControls(IgnoreAnalysisSettingsControls());
    UpdateThresholdControls();
}

void AnalysisSettingsControls::ApplyBaselineStart()
{
    // Reached while a validation message holds the focus; the validation already running deals
    // with the text.
    if (m_bBusy)
        return;
    if (ValidateControls()) {
        SaveThroughHolder(AS_SAVE_START);
        m_nBaselineStart = TextToWhole(m_StartEdit.GetWindowText());
    } else {
        // Puts the last remembered cycle back in the edit, so the refused text does not stay on
        // display.
        m_StartEdit.SetWindowText(FormatCycle(m_nBaselineStart));
    }
}

void AnalysisSettingsControls::ApplyBaselineEnd()
{
    if (m_bBusy)
        return;
    if (ValidateControls()) {
        SaveThroughHolder(AS_SAVE_END);
        m_nBaselineEnd = TextToWhole(m_EndEdit.GetWindowText());
    } else {
        m_EndEdit.SetWindowText(FormatCycle(m_nBaselineEnd));
    }
}

void AnalysisSettingsControls::ApplyThreshold()
{
    if (m_bBusy)
        return;
    const double value = TextToNumber(m_ThresholdEdit.GetWindowText());
    if (ValidateControls()) {
        SaveThroughHolder(AS_SAVE_THRESHOLD);
        m_fThreshold = ToFloat(value);
    } else {
        // The remembered value comes back in the standard format: 0.2 returns as "0.200000",
        // however it was first typed.
        m_ThresholdEdit.SetWindowText(FormatThreshold(m_fThreshold));
    }
}

bool AnalysisSettingsControls::SaveAllEdits()
{
    // One validation covers the three edits, so either all of them are saved or none. A failure
    // leaves the typed texts in place for correction, unlike the single handlers, which overwrite
    // them.
    if (!ValidateControls())
        return false;
    SaveThroughHolder(AS_SAVE_START);
    m_nBaselineStart = TextToWhole(m_StartEdit.GetWindowText());
    SaveThroughHolder(AS_SAVE_END);
    m_nBaselineEnd = TextToWhole(m_EndEdit.GetWindowText());
    SaveThroughHolder(AS_SAVE_THRESHOLD);
    m_fThreshold = ToFloat(TextToNumber(m_ThresholdEdit.GetWindowText()));
    return true;
}

bool AnalysisSettingsControls::GetControlValues(CString& detector, float& threshold, int& start, int& end,
                                                bool& autoBaseline, bool& autoCt)
{
    detector = GetDetector();
    start = TextToWhole(m_StartEdit.GetWindowText());
    end = TextToWhole(m_EndEdit.GetWindowText());
    threshold = ToFloat(TextToNumber(m_ThresholdEdit.GetWindowText()));
    // The modes come from the remembered states and not from the buttons; a mixed 2 is reported as
    // false, the same as manual.
    autoBaseline = m_nAutoBaseline == 1;
    autoCt = m_nAutoCt == 1;
    return true;
}
