/*
 * Builds a dialog template during static initialisation and turns the events of its controls into
 * edits of per-detector analysis settings. A user's change follows one path: a handler validates
 * the controls, SaveLocalChanges writes the setting through the viewer's map, the remembered
 * member is updated, and AsyncAnalysisSettings tells the viewer; a refused change is undone from
 * the remembered member. The detector combo and m_strCurrentDetector together decide whose
 * settings are shown and saved. The viewer pointer may be null, and the combos have no window
 * before the data exchange, so many methods test for one or the other. The second class shows and
 * saves for all detectors at once.
 */
#include "QZAmpViewerControl.h"

#include "QZAmpViewer.h"

#include <QApplication>
#include <QWidget>

namespace {

// The lambda runs once as static objects are initialised, so no code has to call it. The bool has
// no use of its own beyond triggering the registration.
const bool g_template = [] {
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_QZ_AMP_CONTROL;
    t.child = true;
    t.size = CSize(110, 206);
    // The Ct and baseline radios are plain: the handlers check them.
    const unsigned radio = ctl::PLAIN;
    // Entries with equal rectangles are alternatives for one place: the second baseline pair and
    // the read-only placeholders start hidden, exactly over their visible partners. Move or resize
    // both together, or the layout jumps when one replaces the other.
    t.controls = {
        {K::Static, IDC_QZ_AMP_DATA_LABEL, "&Data:", CRect(6, 6, 104, 14), 0},
        {K::ComboBox, IDC_QZ_AMP_DATA, "", CRect(6, 16, 104, 28), 0},
        {K::Static, IDC_QZ_AMP_DETECTOR_LABEL, "&Detector:", CRect(6, 34, 104, 42), 0},
        {K::ComboBox, IDC_QZ_AMP_DETECTOR, "", CRect(6, 44, 104, 56), 0},
        {K::GroupBox, IDC_QZ_AMP_SETTINGS_GROUP, "Analysis Settings", CRect(3, 62, 107, 182), 0},
        {K::RadioButton, IDC_AS_AUTO_CT, "Auto Ct", CRect(9, 74, 52, 84), ctl::GROUP | radio},
        {K::RadioButton, IDC_AS_MANUAL_CT, "Manual Ct", CRect(56, 74, 104, 84), radio},
        {K::Static, IDC_QZ_AMP_THRESHOLD_LABEL, "Threshold:", CRect(9, 90, 50, 98), 0},
        {K::Edit, IDC_AS_THRESHOLD, "", CRect(9, 100, 101, 112), 0},
        {K::RadioButton, IDC_AS_AUTO_BASELINE, "Auto Baseline", CRect(9, 118, 101, 128), ctl::GROUP | radio},
        {K::RadioButton, IDC_AS_MANUAL_BASELINE, "Manual Baseline:", CRect(9, 130, 101, 140), radio},
        {K::RadioButton, IDC_AS_AUTO_BASELINE2, "Auto Baseline", CRect(9, 118, 101, 128),
         ctl::GROUP | radio | ctl::HIDDEN},
        {K::RadioButton, IDC_AS_MANUAL_BASELINE2, "Manual Baseline:", CRect(9, 130, 101, 140), radio | ctl::HIDDEN},
        {K::Static, IDC_QZ_AMP_START_LABEL, "&Start (cycle):", CRect(9, 148, 60, 156), 0},
        {K::Edit, IDC_AS_START, "", CRect(62, 146, 101, 158), 0},
        {K::Edit, IDC_AS_START_PLACEHOLDER, "", CRect(62, 146, 101, 158), ctl::READONLY | ctl::HIDDEN},
        {K::Static, IDC_QZ_AMP_END_LABEL, "&End (cycle):", CRect(9, 164, 60, 172), 0},
        {K::Edit, IDC_AS_END, "", CRect(62, 162, 101, 174), 0},
        {K::Edit, IDC_AS_END_PLACEHOLDER, "", CRect(62, 162, 101, 174), ctl::READONLY | ctl::HIDDEN},
        {K::Button, IDC_QZ_AMP_ANALYZE, "&Analyze", CRect(9, 188, 101, 202), 0},
        {K::Button, IDOK, "OK - same as <tab> here", CRect(0, 0, 1, 1), ctl::DEFAULT | ctl::HIDDEN},
    };
    orvex::fw::RegisterDialogTemplate("qz", t);
    return true;
}();

// The order matters: OnInitDialog adds these in turn and then selects by plot type value, so each
// text's index must equal its AMP_PLOT_ value.
const char* const kPlots[3] = {qz::kPlotDeltaRn, qz::kPlotCt, qz::kPlotRn};

} // namespace

// The viewer is passed twice, as the parent for the base class and as the typed pointer for this
// one. The mapped lambdas capture this, so the object must stay at its address while they can run.
CQZAmpViewerControl::CQZAmpViewerControl(bool flag, CQZAmpViewer* viewer, int templateId)
    : AnalysisSettingsControls(templateId, viewer), m_bFlag(flag), m_pViewer(viewer)
{
    MapNotify(CBN_SELENDOK, IDC_QZ_AMP_DATA, [this] { OnSelEndOkDataCombo(); });
    MapNotify(CBN_SELENDOK, IDC_QZ_AMP_DETECTOR, [this] { OnSelEndOkDetectorCombo(); });
    // The list is refilled each time it is about to drop down, so the user chooses from the
    // viewer's present detectors and not from an earlier list.
    MapNotify(CBN_DROPDOWN, IDC_QZ_AMP_DETECTOR, [this] {
        if (m_pViewer)
            m_pViewer->PopulateDetectorCombo();
    });
    MapNotify(BN_CLICKED, IDC_QZ_AMP_ANALYZE, [this] { OnClickAnalyzeButton(); });
    MapNotify(EN_KILLFOCUS, IDC_AS_THRESHOLD, [this] { OnKillFocusAmpThresholdEdit(); });
    MapNotify(EN_KILLFOCUS, IDC_AS_START, [this] { OnKillFocusAmpBaselineStartEdit(); });
    MapNotify(EN_KILLFOCUS, IDC_AS_END, [this] { OnKillFocusAmpBaselineEndEdit(); });
    MapNotify(BN_CLICKED, IDC_AS_AUTO_CT, [this] { OnAutoCt(); });
    MapNotify(BN_CLICKED, IDC_AS_MANUAL_CT, [this] { OnManualCt(); });
    MapNotify(BN_CLICKED, IDC_AS_AUTO_BASELINE, [this] { OnAutoBaseline(); });
    MapNotify(BN_CLICKED, IDC_AS_MANUAL_BASELINE, [this] { OnManualBaseline(); });
    MapMessage(WM_QZ_BOOTSTRAPTHRESHOLD, [this](WPARAM w, LPARAM l) { return BootstrapThreshold(w, l); });
}

// The window goes here and not in a base destructor, because at this point the combo and label
// members still exist and virtual calls still reach this class.
CQZAmpViewerControl::~CQZAmpViewerControl() { DestroyWindow(); }

// Ties the members to the template's controls by id. Until this has run the combos have no window,
// which is why the cbo methods test GetSafeHwnd and fall back to -1, 0 or an empty text.
void CQZAmpViewerControl::DoDataExchange(CDataExchange* dx)
{
    AnalysisSettingsControls::DoDataExchange(dx);
    DDX_Control(dx, IDC_QZ_AMP_THRESHOLD_LABEL, m_ThresholdLabel);
    DDX_Control(dx, IDC_QZ_AMP_START_LABEL, m_StartLabel);
    DDX_Control(dx, IDC_QZ_AMP_END_LABEL, m_EndLabel);
    DDX_Control(dx, IDC_QZ_AMP_DETECTOR_LABEL, m_DetectorLabel);
    DDX_Control(dx, IDC_QZ_AMP_DATA_LABEL, m_DataLabel);
    DDX_Control(dx, IDOK, m_OK);
    DDX_Control(dx, IDC_QZ_AMP_ANALYZE, m_Analyze);
    DDX_Control(dx, IDC_QZ_AMP_SETTINGS_GROUP, m_SettingsGroup);
    DDX_Control(dx, IDC_QZ_AMP_DETECTOR, m_DetectorCombo);
    DDX_Control(dx, IDC_QZ_AMP_DATA, m_DataCombo);
}

BOOL CQZAmpViewerControl::OnInitDialog()
{
    AnalysisSettingsControls::OnInitDialog();
    for (const char* plot : kPlots)
        m_DataCombo.AddString(plot);
    const int type = m_pViewer ? m_pViewer->GetPlotType() : AMP_PLOT_DELTA_RN;
    // The plot type doubles as the combo index. Any value other than Ct or Rn selects Delta Rn, so
    // an unexpected type can't leave the combo without a selection.
    m_DataCombo.SetCurSel(type == AMP_PLOT_CT || type == AMP_PLOT_RN ? type : AMP_PLOT_DELTA_RN);
    // The detector is set before the settings are shown, because the combo may still be empty and
    // GetDetector then falls back to the remembered name.
    SetCurrentDetector(qz::kAllDetectors);
    ShowAnalysisSettingsFromDocumentMap();
    return TRUE;
}

// The base OnOK is not called, so Enter moves the focus on and leaves the dialog open. With no
// focused widget nothing happens.
void CQZAmpViewerControl::OnOK()
{
    // Enter does what Tab does here.
    if (QWidget* focus = QApplication::focusWidget())
        if (QWidget* next = focus->nextInFocusChain())
            next->setFocus(Qt::TabFocusReason);
}

// ---- overrides -------------------------------------------------------------------------------

CString CQZAmpViewerControl::GetDetector()
{
    // A filled combo wins over the remembered name, and reading it also overwrites that name. An
    // empty or missing combo leaves m_strCurrentDetector as it was, so the call is a refresh as
    // well as a query.
    if (m_DetectorCombo.GetSafeHwnd() && m_DetectorCombo.GetCount() > 0)
        m_strCurrentDetector = m_DetectorCombo.GetWindowText();
    return m_strCurrentDetector;
}

// The same flag goes to ShowAnalysisSettings, SaveAnalysisSetting and UpdateBaselineControls, so
// showing, saving and updating agree on the layout.
bool CQZAmpViewerControl::IgnoreAnalysisSettingsControls() { return m_bKeepLayout; }
CQZViewerPanel* CQZAmpViewerControl::GetViewerPanel() { return m_pViewer; }

void CQZAmpViewerControl::AsyncAnalysisSettings(bool changed)
{
    if (m_pViewer)
        m_pViewer->AsyncAnalysisSettings(changed);
}

// ---- the combos ------------------------------------------------------------------------------

int CQZAmpViewerControl::cboDetectorGetCurSel()
{
    return m_DetectorCombo.GetSafeHwnd() ? m_DetectorCombo.GetCurSel() : -1;
}

void CQZAmpViewerControl::cboDetectorInsertString(int index, const CString& text)
{
    if (m_DetectorCombo.GetSafeHwnd())
        m_DetectorCombo.InsertString(index, text);
}

void CQZAmpViewerControl::cboDetectorResetContent()
{
    if (m_DetectorCombo.GetSafeHwnd())
        m_DetectorCombo.ResetContent();
}

int CQZAmpViewerControl::cboDetectorGetCount() { return m_DetectorCombo.GetSafeHwnd() ? m_DetectorCombo.GetCount() : 0; }

void CQZAmpViewerControl::cboDetectorSetCurSel(int index)
{
    if (m_DetectorCombo.GetSafeHwnd())
        m_DetectorCombo.SetCurSel(index);
}

void CQZAmpViewerControl::cboDetectorGetWindowText(CString& text)
{
    text = m_DetectorCombo.GetSafeHwnd() ? m_DetectorCombo.GetWindowText() : CString();
}

void CQZAmpViewerControl::cboDetectorGetLBText(int index, CString& text)
{
    text = m_DetectorCombo.GetSafeHwnd() ? m_DetectorCombo.GetLBText(index) : CString();
}

void CQZAmpViewerControl::cboDetectorEnableWindow(int enable)
{
    // A request to enable is honoured only when the list has entries; an empty combo stays
    // disabled. Fill the list first and enable it afterwards.
    if (m_DetectorCombo.GetSafeHwnd())
        m_DetectorCombo.EnableWindow(enable && m_DetectorCombo.GetCount() > 0 ? TRUE : FALSE);
}

void CQZAmpViewerControl::cboDataGetLBText(int index, CString& text)
{
    text = m_DataCombo.GetSafeHwnd() ? m_DataCombo.GetLBText(index) : CString();
}

int CQZAmpViewerControl::cboDataGetCurSel() { return m_DataCombo.GetSafeHwnd() ? m_DataCombo.GetCurSel() : -1; }

// Decides by the entry's text, not its index. No window, no selection and an unknown text all give
// Delta Rn.
AmplificationPlotType CQZAmpViewerControl::GetAmpPlotDataType()
{
    if (!m_DataCombo.GetSafeHwnd())
        return AMP_PLOT_DELTA_RN;
    const int sel = m_DataCombo.GetCurSel();
    const CString text = sel >= 0 ? m_DataCombo.GetLBText(sel) : CString();
    if (text == qz::kPlotCt)
        return AMP_PLOT_CT;
    if (text == qz::kPlotRn)
        return AMP_PLOT_RN;
    return AMP_PLOT_DELTA_RN;
}

// Decides by index, unlike GetAmpPlotDataType, and so relies on the order of kPlots. With no
// selection the index is -1 and the answer is false.
bool CQZAmpViewerControl::IsDataSeries()
{
    const int sel = cboDataGetCurSel();
    return sel == AMP_PLOT_DELTA_RN || sel == AMP_PLOT_RN;
}

// ---- enabling --------------------------------------------------------------------------------

void CQZAmpViewerControl::EnableControls(int) {}

// Leaves the detector combo and the Analyze button as they are; EnableAllControls also covers the
// detector combo, and the button has its own method.
void CQZAmpViewerControl::EnableRealTimeControls(int enable)
{
    EnableControls(enable);
    m_DataCombo.EnableWindow(enable ? TRUE : FALSE);
}

void CQZAmpViewerControl::EnableAllControls(int enable)
{
    EnableControls(enable);
    m_DataCombo.EnableWindow(enable ? TRUE : FALSE);
    cboDetectorEnableWindow(enable);
}

void CQZAmpViewerControl::EnableAnalyzeControl(int enable) { m_Analyze.EnableWindow(enable ? TRUE : FALSE); }

// ---- the document's settings -------------------------------------------------------------------

void CQZAmpViewerControl::ShowAnalysisSettingsFromDocumentMap()
{
    // GetDetector comes first because it also brings m_strCurrentDetector in line with the combo,
    // even when the method then returns without showing anything.
    const CString detector = GetDetector();
    if (detector.empty() || !m_pViewer || !m_pViewer->GetAnalysisMapPtr())
        return;
    if (CAnalysisSettingsDetectorMap* holder = m_pViewer->GetAnalysisSettingsDetectorMapPtr())
        ShowAnalysisSettings(m_bKeepLayout, detector, m_pViewer, holder);
}

void CQZAmpViewerControl::SaveLocalChanges(int kind)
{
    // Takes the name from the combo at the moment of saving, so the setting goes to the detector
    // the user sees. Unlike GetDetector, this makes the remembered name empty when the combo has
    // no window.
    cboDetectorGetWindowText(m_strCurrentDetector);
    if (!m_pViewer)
        return;
    if (CAnalysisSettingsDetectorMap* holder = m_pViewer->GetAnalysisSettingsDetectorMapPtr())
        SaveAnalysisSetting(kind, m_bKeepLayout, m_strCurrentDetector, m_pViewer, holder);
}

// The outputs are written only when the detector is found. On an empty name, a null viewer or a
// failed lookup they keep the caller's values, so callers must initialise them.
void CQZAmpViewerControl::GetAnalysisSettingsFromDocumentMap(CString detector, int& start, int& end,
                                                              float& threshold, bool& autoBaseline, bool& autoCt)
{
    if (detector.empty() || !m_pViewer)
        return;
    CAnalysisSettings* s = nullptr;
    if (!m_pViewer->Lookup(detector, s) || !s)
        return;
    start = s->m_BaselineStart;
    end = s->m_BaselineEnd;
    threshold = s->m_Threshold;
    // Automatic Ct implies an automatic baseline: with m_AutoCt 1 and m_AutoBaseline 0 the caller
    // still gets autoBaseline true.
    autoBaseline = s->m_AutoCt || s->m_AutoBaseline;
    autoCt = s->m_AutoCt != 0;
}

bool CQZAmpViewerControl::IsControlAutoThreshold()
{
    cboDetectorGetWindowText(m_strCurrentDetector);
    if (m_strCurrentDetector.empty() || !m_pViewer)
        return false;
    CAnalysisSettingsMap* map = m_pViewer->GetAnalysisMapPtr();
    if (!map)
        return false;
    // An entry of the detector's own settles the answer. Only the all-detectors choice goes on to
    // the scan below, where one detector with automatic Ct is enough: of three with 0, 1 and 0 the
    // result is true.
    CAnalysisSettings* s = nullptr;
    if (m_pViewer->Lookup(m_strCurrentDetector, s) && s)
        return s->m_AutoCt != 0;
    if (m_strCurrentDetector != qz::kAllDetectors)
        return false;
    for (const auto& [name, settings] : *map)
        if (settings && settings->m_AutoCt)
            return true;
    return false;
}

CString CQZAmpViewerControl::GetCurrentDetectorName() const { return m_strCurrentDetector; }

CString CQZAmpViewerControl::SetCurrentDetectorName(const CString& name)
{
    m_strCurrentDetector = name;
    ShowAnalysisSettingsFromDocumentMap();
    return name;
}

bool CQZAmpViewerControl::SetCurrentDetector(CString name)
{
    // The name is remembered only if the viewer accepts it; the result is true either way.
    if (m_pViewer && m_pViewer->SetCurrentDetector(name))
        m_strCurrentDetector = name;
    return true;
}

void CQZAmpViewerControl::UpdateAutoBaselineControls() { UpdateBaselineControls(m_bKeepLayout); }
void CQZAmpViewerControl::UpdateAutoThresholdControls() { UpdateThresholdControls(); }

// ---- the Ct and baseline radios -------------------------------------------------------------

void CQZAmpViewerControl::ChangeAutoCTState(bool automatic)
{
    SetRadioChecks(IDC_AS_AUTO_CT, IDC_AS_MANUAL_CT, automatic);
    if (!ValidateControls()) {
        SetRadioChecks(IDC_AS_AUTO_CT, IDC_AS_MANUAL_CT, m_nAutoCt == 1);
        return;
    }
    SaveLocalChanges(AS_SAVE_AUTO_CT);
    m_nAutoCt = automatic ? 1 : 0;
    UpdateAutoBaselineControls();
    UpdateAutoThresholdControls();
}

// Works like ChangeAutoCTState, with m_nAutoBaseline as the state to fall back to, but an accepted
// change saves both the baseline and the Ct kind before the controls are updated.
void CQZAmpViewerControl::ChangeAutoBaselineState(bool automatic)
{
    SetRadioChecks(IDC_AS_AUTO_BASELINE, IDC_AS_MANUAL_BASELINE, automatic);
    if (!ValidateControls()) {
        SetRadioChecks(IDC_AS_AUTO_BASELINE, IDC_AS_MANUAL_BASELINE, m_nAutoBaseline == 1);
        return;
    }
    SaveLocalChanges(AS_SAVE_AUTO_BASELINE);
    m_nAutoBaseline = automatic ? 1 : 0;
    SaveLocalChanges(AS_SAVE_AUTO_CT);
    UpdateAutoBaselineControls();
    UpdateAutoThresholdControls();
}

void CQZAmpViewerControl::OnAutoCt()
{
    // Goes on only if the opposite radio is checked, so a click on the choice already in force
    // neither saves nor notifies. The radios are plain, so the click itself has not yet moved the
    // check.
    if (CheckState(IDC_AS_MANUAL_CT) != 1)
        return;
    ChangeAutoCTState(true);
    // Automatic Ct brings the automatic baseline with it. The guard in OnAutoBaseline makes this a
    // no-op when the baseline is already automatic. Manual Ct has no such counterpart and leaves
    // the baseline alone.
    OnAutoBaseline();
    AsyncAnalysisSettings(true);
}

void CQZAmpViewerControl::OnManualCt()
{
    if (CheckState(IDC_AS_AUTO_CT) != 1)
        return;
    ChangeAutoCTState(false);
    AsyncAnalysisSettings(true);
}

void CQZAmpViewerControl::OnAutoBaseline()
{
    if (CheckState(IDC_AS_MANUAL_BASELINE) != 1)
        return;
    ChangeAutoBaselineState(true);
    AsyncAnalysisSettings(true);
}

void CQZAmpViewerControl::OnManualBaseline()
{
    if (CheckState(IDC_AS_AUTO_BASELINE) != 1)
        return;
    ChangeAutoBaselineState(false);
    AsyncAnalysisSettings(true);
}

// ---- the edits -------------------------------------------------------------------------------

void CQZAmpViewerControl::KillFocusBaselineEdit(CEdit& edit, int& remembered, int kind)
{
    // A validation message took the focus: this is its own kill focus.
    if (m_bBusy)
        return;
    const int value = TextToWhole(edit.GetWindowText());
    // Compared before remembered is overwritten below; later the two would be equal and no change
    // would be seen. With 3 remembered and 5 typed, an accepted edit saves, remembers 5 and
    // notifies, while a refused one shows 3 again.
    const bool changed = value != remembered;
    if (ValidateControls()) {
        SaveLocalChanges(kind);
        remembered = value;
    } else {
        edit.SetWindowText(FormatCycle(remembered));
    }
    if (changed)
        AsyncAnalysisSettings(true);
}

void CQZAmpViewerControl::OnKillFocusAmpBaselineStartEdit()
{
    KillFocusBaselineEdit(m_StartEdit, m_nBaselineStart, AS_SAVE_START);
}

void CQZAmpViewerControl::OnKillFocusAmpBaselineEndEdit()
{
    KillFocusBaselineEdit(m_EndEdit, m_nBaselineEnd, AS_SAVE_END);
}

void CQZAmpViewerControl::OnKillFocusAmpThresholdEdit()
{
    if (m_bBusy)
        return;
    const CString text = m_ThresholdEdit.GetWindowText();
    const double value = TextToNumber(text);
    // Compares formatted texts rather than floats, so rounding in the display does not count as an
    // edit. Under automatic Ct the edit's text never counts as the user's change.
    const bool changed = text != FormatThreshold(m_fThreshold) && CheckState(IDC_AS_AUTO_CT) != 1;
    // "(mixed)" and texts that are no number read as 0: nothing to do.
    if (value == 0)
        return;
    if (ValidateControls()) {
        SaveLocalChanges(AS_SAVE_THRESHOLD);
        m_fThreshold = static_cast<float>(value);
        if (m_pViewer) {
            // A docked bar is undocked before it is given the new value.
            if (CQZAmpGraph* graph = m_pViewer->GetAmpGraph(); graph && graph->IsThresholdBarDocked())
                graph->SetThresholdBarDocked(false);
            m_pViewer->SetThresholdBar(m_fThreshold);
        }
    } else {
        m_ThresholdEdit.SetWindowText(FormatThreshold(m_fThreshold));
    }
    if (changed)
        AsyncAnalysisSettings(true);
    RedrawViewer();
}

// Sends the value through the edit so that it passes the same validation as typed input; a refusal
// puts the last accepted value back. Unlike the kill-focus path it neither moves the threshold bar
// nor notifies the viewer.
void CQZAmpViewerControl::ApplyNewThreshold(float value)
{
    m_ThresholdEdit.SetWindowText(FormatThreshold(value));
    if (ValidateControls()) {
        SaveLocalChanges(AS_SAVE_THRESHOLD);
        m_fThreshold = value;
    } else {
        m_ThresholdEdit.SetWindowText(FormatThreshold(m_fThreshold));
    }
}

float CQZAmpViewerControl::GetThresholdFromEdit()
{
    const CString text = m_ThresholdEdit.GetWindowText();
    if (text == qz::kMixed)
        return 0.2f;
    return static_cast<float>(TextToNumber(text));
}

// A zero or negative threshold leaves the bar where it is. Mixed settings count as 0.2 here, so
// they do place the bar.
LRESULT CQZAmpViewerControl::BootstrapThreshold(WPARAM, LPARAM)
{
    const float t = GetThresholdFromEdit();
    if (t > 0 && m_pViewer)
        m_pViewer->SetThresholdBar(t);
    return 0;
}

void CQZAmpViewerControl::RedrawViewer()
{
    // Invalidate only marks the area; UpdateWindow makes the viewer paint at once.
    if (m_pViewer && m_pViewer->GetSafeHwnd()) {
        m_pViewer->Invalidate(TRUE);
        m_pViewer->UpdateWindow();
    }
}

// ---- the other combos' handlers ----------------------------------------------------------------

void CQZAmpViewerControl::OnSelEndOkDataCombo()
{
    if (m_pViewer)
        m_pViewer->SelEndOkDataCombo(m_DataCombo.GetWindowText());
}

void CQZAmpViewerControl::OnSelEndOkDetectorCombo()
{
    CString text;
    cboDetectorGetWindowText(text);
    // Choosing the same detector again stops here, which spares a repopulation. The comparison
    // must come before the next call, because that call overwrites m_strCurrentDetector through
    // GetDetector.
    if (text == m_strCurrentDetector)
        return;
    ShowAnalysisSettingsFromDocumentMap();
    SetCurrentDetector(text);
    if (!m_pViewer)
        return;
    m_pViewer->Populate(POPULATE_DETECTOR_CHOICE);
    // The edit is read last, after the settings have been shown and the viewer populated. Mixed
    // thresholds have no single value, so the bar is then left alone.
    const CString threshold = m_ThresholdEdit.GetWindowText();
    if (threshold != qz::kMixed)
        m_pViewer->SetThresholdBar(static_cast<float>(TextToNumber(threshold)));
}

void CQZAmpViewerControl::OnClickAnalyzeButton()
{
    if (m_pViewer && m_pViewer->IsAnalyzeEnabled())
        m_pViewer->Analyze();
}

// ---- CAmpViewerControl -------------------------------------------------------------------------

CAmpViewerControl::CAmpViewerControl(CQZAmpViewer* viewer, int templateId)
    : AnalysisSettingsControls(templateId, viewer), m_pViewer(viewer)
{
    // Set in the body because a constructor's initialiser list can't name a member of the base
    // class.
    m_bQueryOnly = true;
}

CString CAmpViewerControl::GetDetector() { return qz::kAllDetectors; }
CQZViewerPanel* CAmpViewerControl::GetViewerPanel() { return m_pViewer; }

// On false, out is left untouched, so callers must test the result before using it.
bool CAmpViewerControl::GetAnalysisSettingsDetectorMap(CAnalysisSettingsDetectorMap& out)
{
    CAnalysisSettingsDetectorMap* holder = m_pViewer ? m_pViewer->GetAnalysisSettingsDetectorMapPtr() : nullptr;
    if (!holder || !holder->GetSettingsMap())
        return false;
    out.SetSettingsMap(holder->GetSettingsMap());
    return true;
}

void CAmpViewerControl::AsyncAnalysisSettings(bool changed)
{
    if (m_pViewer)
        m_pViewer->AsyncAnalysisSettings(changed);
}

void CAmpViewerControl::ShowAnalysisSettingsFromDocumentMap()
{
    if (!m_pViewer || !m_pViewer->GetAnalysisMapPtr())
        return;
    if (CAnalysisSettingsDetectorMap* holder = m_pViewer->GetAnalysisSettingsDetectorMapPtr())
        ShowAnalysisSettings(false, qz::kAllDetectors, m_pViewer, holder);
}

// Each save is addressed to all detectors, as there is no combo here to narrow it.
void CAmpViewerControl::SaveLocalChanges(int kind)
{
    if (!m_pViewer)
        return;
    if (CAnalysisSettingsDetectorMap* holder = m_pViewer->GetAnalysisSettingsDetectorMapPtr())
        SaveAnalysisSetting(kind, false, qz::kAllDetectors, m_pViewer, holder);
}
