/*
 * Runs the analysis settings dialogs for real-time, relative quantification and plate read
 * documents. The two Ct dialogs share a base that copies the document's settings map into a
 * working copy, lets the controls edit that copy detector by detector, and writes it back on
 * Apply, OK or OK && Reanalyze. Each dialog keeps a snapshot of its values, taken once the
 * controls are filled and renewed after a store, to tell whether there is something to save. The
 * plate read dialog writes to no document: it records how it was closed, and its caller asks
 * CommitChoice afterwards.
 */
#include "CSHAnalysisSettingsDlg.h"

#include "CSHDoc.h"
#include "PlateDirector.h"

#include "RequestIds.h"

#include <QWidget>

#include <algorithm>
#include <cctype>

// These texts are both shown in the combos and compared with the stored confidence character by
// character, so a stored "95" or "95.0" selects nothing.
const char* const kConfidenceChoices[6] = {"95.00", "97.00", "99.00", "99.50", "99.70", "99.90"};

namespace {

using K = ControlKind;

// The Ct controls every Ct dialog has, inside the "Ct Analysis" frame whose
// top left corner is at (x, y). The radios are plain: the handlers check
// them.
std::vector<ControlTemplate> CtControls(int x, int y)
{
    const unsigned radio = ctl::PLAIN;
    // Shifts a rectangle given relative to the frame into dialog coordinates. With the frame at
    // (7, 26), the threshold edit r(60, 28, 162, 40) becomes (67, 54, 169, 66).
    auto r = [&](int l, int t, int rr, int b) { return CRect(x + l, y + t, x + rr, y + b); };
    return {
        {K::GroupBox, IDC_AS_CTGROUP, "Ct Analysis", r(0, 0, 170, 128), 0},
        {K::RadioButton, IDC_AS_AUTO_CT, "Auto Ct", r(8, 12, 80, 22), ctl::GROUP | radio},
        {K::RadioButton, IDC_AS_MANUAL_CT, "Manual Ct", r(86, 12, 162, 22), radio},
        {K::Static, -1, "Threshold:", r(8, 30, 56, 38), 0},
        {K::Edit, IDC_AS_THRESHOLD, "", r(60, 28, 162, 40), 0},
        {K::RadioButton, IDC_AS_AUTO_BASELINE, "Automatic Baseline", r(8, 48, 162, 58), ctl::GROUP | radio},
        {K::RadioButton, IDC_AS_MANUAL_BASELINE, "Manual Baseline", r(8, 60, 162, 70), radio},
        {K::RadioButton, IDC_AS_AUTO_BASELINE2, "Automatic Baseline", r(8, 48, 162, 58),
         ctl::GROUP | radio | ctl::HIDDEN},
        {K::RadioButton, IDC_AS_MANUAL_BASELINE2, "Manual Baseline", r(8, 60, 162, 70), radio | ctl::HIDDEN},
        {K::Static, -1, "Start (cycle):", r(8, 82, 64, 90), 0},
        {K::Edit, IDC_AS_START, "", r(68, 80, 118, 92), 0},
        {K::Edit, IDC_AS_START_PLACEHOLDER, "", r(68, 80, 118, 92), ctl::READONLY | ctl::HIDDEN},
        {K::Static, -1, "End (cycle):", r(8, 100, 64, 108), 0},
        {K::Edit, IDC_AS_END, "", r(68, 98, 118, 110), 0},
        {K::Edit, IDC_AS_END_PLACEHOLDER, "", r(68, 98, 118, 110), ctl::READONLY | ctl::HIDDEN},
    };
}

// Builds the three templates and registers them under their ids. Each dialog constructor calls
// this, but the initializer of the local static runs just once per process, so later calls cost
// nothing and register nothing twice.
void RegisterTemplates()
{
    static const bool once = [] {
        DialogTemplate rt;
        rt.id = IDD_ANALYSIS_SETTINGS;
        rt.caption = "Analysis Settings - Absolute Quantification";
        rt.size = CSize(264, 186);
        rt.controls = {
            {K::Static, -1, "&Detector:", CRect(7, 9, 46, 17), 0},
            {K::ComboBox, IDC_AS_DETECTOR, "", CRect(50, 7, 177, 80), 0},
        };
        for (ControlTemplate& c : CtControls(7, 26))
            rt.controls.push_back(std::move(c));
        for (ControlTemplate c : std::vector<ControlTemplate>{
                 {K::CheckBox, IDC_AS_USESYSTEMCAL, "&Use System Calibration", CRect(7, 162, 177, 172), 0},
                 {K::Button, IDOK, "OK", CRect(190, 7, 257, 21), ctl::DEFAULT},
                 {K::Button, IDC_AS_OKREANALYZE, "OK && Reanalyze", CRect(190, 25, 257, 39), 0},
                 {K::Button, IDCANCEL, "Cancel", CRect(190, 43, 257, 57), 0},
                 {K::Button, IDC_AS_APPLY, "Apply", CRect(190, 61, 257, 75), 0},
             })
            rt.controls.push_back(std::move(c));
        orvex::fw::RegisterDialogTemplate("", rt);

        // Uses the same Ct frame at the same place as the real-time dialog and adds the study
        // controls to its right. The two control type radios are not PLAIN, unlike the Ct radios,
        // and no click handler is mapped for them here.
        DialogTemplate rq;
        rq.id = IDD_ANALYSIS_SETTINGS_RQS;
        rq.caption = "Analysis Settings - Relative Quantification";
        rq.size = CSize(380, 226);
        rq.controls = {
            {K::Static, -1, "&Detector:", CRect(7, 9, 46, 17), 0},
            {K::ComboBox, IDC_AS_DETECTOR, "", CRect(50, 7, 177, 80), 0},
        };
        for (ControlTemplate& c : CtControls(7, 26))
            rq.controls.push_back(std::move(c));
        for (ControlTemplate c : std::vector<ControlTemplate>{
                 {K::GroupBox, -1, "Gene Expression", CRect(184, 7, 373, 128), 0},
                 {K::Static, -1, "&Endogenous Control Detector", CRect(192, 19, 365, 27), 0},
                 {K::ComboBox, IDC_AS_ENDOGENOUS, "", CRect(192, 29, 365, 100), 0},
                 {K::Static, -1, "&Calibrator Sample", CRect(192, 45, 365, 53), 0},
                 {K::ComboBox, IDC_AS_CALIBRATOR, "", CRect(192, 55, 365, 126), 0},
                 {K::Static, -1, "Control Type:", CRect(192, 73, 250, 81), 0},
                 {K::RadioButton, IDC_AS_MULTIPLEXED, "Multiplexed", CRect(254, 72, 365, 82), ctl::GROUP},
                 {K::RadioButton, IDC_AS_NONMULTIPLEXED, "Non-multiplexed", CRect(254, 84, 365, 94), 0},
                 {K::Static, -1, "RQ Min/Max Confidence", CRect(192, 102, 290, 110), 0},
                 {K::ComboBox, IDC_AS_CONFIDENCE, "", CRect(294, 100, 350, 170), 0},
                 {K::Static, -1, "%", CRect(354, 102, 365, 110), 0},
                 {K::GroupBox, -1, "Replicate and Outlier Removal", CRect(184, 134, 373, 170), 0},
                 {K::CheckBox, IDC_AS_OMITREPLICATES, "&Omit Replicates that are > 3 standard deviations above mean",
                  CRect(192, 146, 365, 166), 0},
                 {K::Button, IDOK, "OK", CRect(160, 205, 220, 219), ctl::DEFAULT},
                 {K::Button, IDC_AS_OKREANALYZE, "OK && Reanalyze", CRect(224, 205, 292, 219), 0},
                 {K::Button, IDCANCEL, "Cancel", CRect(296, 205, 334, 219), 0},
                 {K::Button, IDC_AS_APPLY, "Apply", CRect(338, 205, 373, 219), 0},
             })
            rq.controls.push_back(std::move(c));
        orvex::fw::RegisterDialogTemplate("", rq);

        DialogTemplate pr;
        pr.id = IDD_ANALYSIS_SETTINGS_PLATEREAD;
        pr.caption = "Analysis Settings";
        pr.size = CSize(220, 84);
        pr.controls = {
            {K::Static, IDC_PR_TEXT, "Call settings of the plate read", CRect(7, 7, 140, 15), 0},
            {K::Static, IDC_PR_CONFIDENCE_LABEL, "&Confidence:", CRect(7, 24, 50, 32), 0},
            {K::ComboBox, IDC_PR_CONFIDENCE, "", CRect(54, 22, 110, 90), 0},
            {K::Static, IDC_PR_PERCENT, "%", CRect(114, 24, 124, 32), 0},
            {K::CheckBox, IDC_PR_POSTREADONLY, "&Post-read data only", CRect(7, 44, 140, 54), 0},
            {K::Button, IDOK, "OK", CRect(150, 7, 213, 21), ctl::DEFAULT},
            {K::Button, IDC_PR_OKREANALYZE, "OK && Reanalyze", CRect(150, 25, 213, 39), 0},
            {K::Button, IDCANCEL, "Cancel", CRect(150, 43, 213, 57), 0},
        };
        orvex::fw::RegisterDialogTemplate("", pr);
        return true;
    }();
    (void)once;
}

// The sizes are compared first because std::equal gets no end for b and would read past a shorter
// one. The casts matter too: std::tolower is undefined for negative char values, which characters
// beyond ASCII can have.
bool EqualNoCase(const CString& a, const CString& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// An empty prefix matches every text, so callers have to rule it out themselves, as
// FillCalibratorCombo does.
bool StartsNoCase(const CString& text, const CString& prefix)
{
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Compares the five Ct fields exactly, without a tolerance for the threshold. A field added to the
// settings must be added here as well, or DiffersFromDocument will not notice an edit of it.
bool SameSettings(const CAnalysisSettings& a, const CAnalysisSettings& b)
{
    return a.m_BaselineStart == b.m_BaselineStart && a.m_BaselineEnd == b.m_BaselineEnd &&
           a.m_Threshold == b.m_Threshold && a.m_AutoBaseline == b.m_AutoBaseline && a.m_AutoCt == b.m_AutoCt;
}

} // namespace

// ---- what both Ct dialogs share ------------------------------------------------------------

CSHCtSettingsDlg::CSHCtSettingsDlg(int templateId, CSHDoc* document, CWnd* parent)
    : AnalysisSettingsControls(templateId, parent), m_pDocument(document)
{
    // The base constructors have received only the template id so far; the template itself must be
    // registered before the dialog window is created.
    RegisterTemplates();
    MapNotify(BN_CLICKED, IDC_AS_APPLY, [this] { OnApply(); });
    MapNotify(BN_CLICKED, IDC_AS_OKREANALYZE, [this] { OnOkReanalyze(); });
    // The new detector is set first, because RefreshSettings loads the controls for the current
    // one.
    MapNotify(CBN_SELCHANGE, IDC_AS_DETECTOR, [this] {
        SetDetector(m_DetectorCombo.GetWindowText());
        RefreshSettings();
    });
    MapNotify(EN_UPDATE, IDC_AS_THRESHOLD, [] {});
    // Builds the focus handlers of the three edits. The detector is taken from the combo before
    // the value is applied, so that the value goes to the detector on display. The inner lambda
    // copies the member pointer because it runs long after this constructor has returned.
    const auto killFocus = [this](int id, void (AnalysisSettingsControls::*apply)()) {
        MapNotify(EN_KILLFOCUS, id, [this, apply] {
            TakeDetectorFromCombo();
            (this->*apply)();
        });
    };
    killFocus(IDC_AS_THRESHOLD, &AnalysisSettingsControls::ApplyThreshold);
    killFocus(IDC_AS_START, &AnalysisSettingsControls::ApplyBaselineStart);
    killFocus(IDC_AS_END, &AnalysisSettingsControls::ApplyBaselineEnd);
    // Choosing automatic Ct also switches the baseline to automatic. Manual Ct leaves the baseline
    // choice alone, so manual Ct with an automatic baseline is possible, and a manual baseline can
    // be chosen again afterwards.
    MapNotify(BN_CLICKED, IDC_AS_AUTO_CT, [this] {
        ApplyAutoCtChoice(true);
        ApplyAutoBaselineChoice(true);
    });
    MapNotify(BN_CLICKED, IDC_AS_MANUAL_CT, [this] { ApplyAutoCtChoice(false); });
    MapNotify(BN_CLICKED, IDC_AS_AUTO_BASELINE, [this] { ApplyAutoBaselineChoice(true); });
    MapNotify(BN_CLICKED, IDC_AS_MANUAL_BASELINE, [this] { ApplyAutoBaselineChoice(false); });
}

void CSHCtSettingsDlg::DoDataExchange(CDataExchange* dx)
{
    AnalysisSettingsControls::DoDataExchange(dx);
    DDX_Control(dx, IDC_AS_OKREANALYZE, m_OkReanalyze);
    DDX_Control(dx, IDC_AS_APPLY, m_Apply);
    DDX_Control(dx, IDC_AS_DETECTOR, m_DetectorCombo);
    DDX_CBIndex(dx, IDC_AS_DETECTOR, m_nComboIndex);
}

void CSHCtSettingsDlg::SetDetector(const CString& detector) { m_strDetector = detector; }

// Tells the document that its results changed. Without a change or without a document it does
// nothing.
void CSHCtSettingsDlg::AsyncAnalysisSettings(bool changed)
{
    if (changed && m_pDocument)
        m_pDocument->DoCommand(m_pDocument, SH_CMD_RESULTSCHANGED, 0, 1);
}

CSHCtSettingsDlg::CtValues CSHCtSettingsDlg::CurrentCtValues()
{
    CtValues v;
    GetControlValues(v.detector, v.threshold, v.start, v.end, v.autoBaseline, v.autoCt);
    return v;
}

bool CSHCtSettingsDlg::HasChanged() { return !(CurrentCtValues() == m_CtSnapshot); }

// Renews the snapshot if the values differ from it and returns whether they did. The comparison
// has to come first, since overwriting m_CtSnapshot would hide the difference. StoreSnapshot then
// saves what the derived dialog adds to the Ct values.
bool CSHCtSettingsDlg::TakeSnapshot()
{
    const bool changed = HasChanged();
    if (changed) {
        m_CtSnapshot = CurrentCtValues();
        StoreSnapshot();
    }
    return changed;
}

// Compares the whole working copy with the document's map, which also finds edits made to
// detectors that are no longer shown. If either map is missing there is nothing to compare, and
// the answer is false.
bool CSHCtSettingsDlg::DiffersFromDocument() const
{
    const CAnalysisSettingsMap* mine = m_WorkingSettings.GetSettingsMap();
    const CAnalysisSettingsMap* theirs = m_pDocument ? m_pDocument->GetAnalysisSettingsMap(nullptr) : nullptr;
    if (!mine || !theirs)
        return false;
    // With equal sizes, looking up each of our names is enough: {A, B} against {A, C} already
    // fails at B, so no second pass over the document's map is needed.
    if (mine->size() != theirs->size())
        return true;
    for (const auto& [name, settings] : *mine) {
        // The negations turn both pointers into booleans: a detector with settings on one side
        // only counts as a difference, while null on both sides counts as equal.
        const auto it = theirs->find(name);
        if (it == theirs->end() || !settings != !it->second)
            return true;
        if (settings && !SameSettings(*settings, *it->second))
            return true;
    }
    return false;
}

// Edits still in the controls are saved to the working copy before the derived dialog stores it.
// If saving fails, the document stays untouched and the callers leave the dialog open.
bool CSHCtSettingsDlg::ApplyChanges()
{
    if (!SaveAllEdits())
        return false;
    StoreToDocument();
    return true;
}

// Takes the detector from the combo first, so that pending edits are saved under the right name.
// The snapshot is renewed only after a successful store; a failed one keeps the values marked as
// changed, and Apply can be tried again.
void CSHCtSettingsDlg::OnApply()
{
    TakeDetectorFromCombo();
    // An edit of another detector than the one shown counts too.
    if (!HasChanged() && !DiffersFromDocument())
        return;
    if (ApplyChanges())
        TakeSnapshot();
}

// Works like Apply and then closes. Without changes it closes with IDOK and leaves the document
// alone; when the changes can't be applied it returns early and the dialog stays open.
void CSHCtSettingsDlg::OnOK()
{
    TakeDetectorFromCombo();
    if (HasChanged() || DiffersFromDocument()) {
        if (!ApplyChanges())
            return;
        TakeSnapshot();
    }
    EndDialog(IDOK);
}

// Stores even when nothing changed, unlike OK. The analysis starts after the store so that it runs
// with the new settings, and it is skipped for a document without data.
void CSHCtSettingsDlg::OnOkReanalyze()
{
    TakeDetectorFromCombo();
    if (!ApplyChanges())
        return;
    TakeSnapshot();
    if (m_pDocument && m_pDocument->HasData())
        m_pDocument->Analyze(0);
    EndDialog(IDOK);
}

// Fills the working copy from the document. When there is no map, the local settings are deleted,
// so that nothing from an earlier load is left to be edited.
void CSHCtSettingsDlg::LoadFromDocument()
{
    CAnalysisSettingsMap* map = m_pDocument ? m_pDocument->GetAnalysisSettingsMap(nullptr) : nullptr;
    if (!map) {
        DeleteLocalSettings();
        return;
    }
    // The copy functions work between detector maps, so the document's plain map is wrapped in a
    // temporary holder.
    CAnalysisSettingsDetectorMap holder;
    holder.SetSettingsMap(map);
    CopySettingsFrom(&holder);
}

// The reverse of LoadFromDocument. It needs a document, which it uses without a test.
void CSHCtSettingsDlg::StoreCtSettings()
{
    if (CAnalysisSettingsMap* map = m_pDocument->GetAnalysisSettingsMap(nullptr)) {
        CAnalysisSettingsDetectorMap holder;
        holder.SetSettingsMap(map);
        CopySettingsTo(&holder);
    }
    // Brings the control states into the bound members. The real-time dialog relies on this when
    // it reads its calibration flag right after this call.
    UpdateData(TRUE);
}

// Rebuilds the detector list and selects the current detector again. Before the window exists it
// does nothing. Without detector names the combo is left empty and disabled, and m_strDetector
// keeps its value.
void CSHCtSettingsDlg::FillDetectorCombo()
{
    if (!m_DetectorCombo.GetSafeHwnd())
        return;
    m_DetectorCombo.ResetContent();
    CStringList names;
    DetectorNames(names);
    for (const CString& name : names)
        m_DetectorCombo.AddString(name);
    if (names.empty()) {
        m_DetectorCombo.EnableWindow(FALSE);
        return;
    }
    m_DetectorCombo.EnableWindow(TRUE);
    // Inserted after the names so that the entry for all detectors stands first. It is also the
    // choice when no detector has been set yet.
    m_DetectorCombo.InsertString(0, qz::kAllDetectors);
    if (m_strDetector.empty())
        m_strDetector = qz::kAllDetectors;
    int selected = -1;
    for (int i = 0; i < m_DetectorCombo.GetCount(); ++i)
        if (m_DetectorCombo.GetLBText(i) == m_strDetector) {
            selected = i;
            break;
        }
    // Stays -1 when the current detector is not in the list, which leaves the combo without a
    // selection.
    m_DetectorCombo.SetCurSel(selected);
}

void CSHCtSettingsDlg::RefreshSettings()
{
    TakeDetectorFromCombo();
    if (!m_strDetector.empty())
        ShowAnalysisSettings(IgnoreAnalysisSettingsControls(), m_strDetector, GetViewerPanel(), nullptr);
}

// Without a window the text is empty, and with set true that empty name becomes the current
// detector.
void CSHCtSettingsDlg::GetDetectorText(CString& out, bool set)
{
    out = m_DetectorCombo.GetSafeHwnd() ? m_DetectorCombo.GetWindowText() : CString();
    if (set)
        SetDetector(out);
}

// Selects a detector by its exact name and returns false if it is unknown. With a window, the
// combo's entries decide what is known; without one, the document's plate does, and the entry for
// all detectors is accepted even without a document.
bool CSHCtSettingsDlg::SelectDetector(const CString& name)
{
    if (m_DetectorCombo.GetSafeHwnd()) {
        for (int i = 0; i < m_DetectorCombo.GetCount(); ++i)
            if (m_DetectorCombo.GetLBText(i) == name) {
                // A selection made by code sends no CBN_SELCHANGE in Win32, so the steps of that
                // handler are done here by hand.
                m_DetectorCombo.SetCurSel(i);
                SetDetector(name);
                // The controls show the detector they will write into.
                ShowAnalysisSettings(IgnoreAnalysisSettingsControls(), name, GetViewerPanel(), nullptr);
                return true;
            }
        return false;
    }
    if (name == qz::kAllDetectors || (m_pDocument && m_pDocument->HasPlateDetector(name))) {
        SetDetector(name);
        return true;
    }
    return false;
}

// ---- real-time -----------------------------------------------------------------------------

CSHAnalysisSettingsDlg::CSHAnalysisSettingsDlg(CSHDoc* document, CWnd* parent)
    : CSHCtSettingsDlg(IDD_ANALYSIS_SETTINGS, document, parent)
{
    MapNotify(BN_CLICKED, IDC_AS_USESYSTEMCAL, [this] { m_bUseSystemCalibration = !m_bUseSystemCalibration; });
}

void CSHAnalysisSettingsDlg::DoDataExchange(CDataExchange* dx)
{
    CSHCtSettingsDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_AS_CTGROUP, m_CtGroup);
    DDX_Check(dx, IDC_AS_USESYSTEMCAL, m_bUseSystemCalibration);
}

// Without a document or a director the list stays as passed in. FillDetectorCombo passes an empty
// one, so the combo ends up disabled.
void CSHAnalysisSettingsDlg::DetectorNames(CStringList& names)
{
    if (PlateDirector* director = m_pDocument ? m_pDocument->GetPlateDirector() : nullptr)
        director->GetPlateDetectors(nullptr, names);
}

// The order matters: the base binds the controls, then the working copy is loaded, then the combo
// gets its detector, and only then can RefreshSettings show that detector's values.
BOOL CSHAnalysisSettingsDlg::OnInitDialog()
{
    AnalysisSettingsControls::OnInitDialog();
    if (m_pDocument) {
        LoadFromDocument();
        FillDetectorCombo();
        m_bUseSystemCalibration = m_pDocument->m_bUseCalibrationDyes ? 1 : 0;
        // The base has already moved members to controls, so a flag read from the document
        // afterwards has to be put into the check box directly.
        CheckDlgButton(IDC_AS_USESYSTEMCAL, m_bUseSystemCalibration);
        RefreshSettings();
    }
    // Taken after all controls are filled, so that filling them does not count as a change by the
    // user.
    m_CtSnapshot = CurrentCtValues();
    StoreSnapshot();
    return TRUE;
}

bool CSHAnalysisSettingsDlg::HasChanged()
{
    return CSHCtSettingsDlg::HasChanged() || m_bUseSystemCalibration != m_nSnapshotUseSystemCalibration;
}

void CSHAnalysisSettingsDlg::StoreSnapshot() { m_nSnapshotUseSystemCalibration = m_bUseSystemCalibration; }

// StoreCtSettings must come first, since its UpdateData refreshes the calibration flag that the
// next line reads. The document is notified once both the map and the flag are in place.
void CSHAnalysisSettingsDlg::StoreToDocument()
{
    StoreCtSettings();
    m_pDocument->m_bUseCalibrationDyes = m_bUseSystemCalibration != 0;
    m_pDocument->NotifyDetectorsChanged();
    AsyncAnalysisSettings(true);
}

// ---- relative quantification study ---------------------------------------------------------

CSHAnalysisSettingsRQSDlg::CSHAnalysisSettingsRQSDlg(CSHDoc* document, CWnd* parent)
    : CSHCtSettingsDlg(IDD_ANALYSIS_SETTINGS_RQS, document, parent)
{
    // The chosen text is kept in m_strConfidence, which HasChanged, StoreSnapshot and
    // StoreToDocument read instead of the combo.
    MapNotify(CBN_SELCHANGE, IDC_AS_CONFIDENCE, [this] {
        m_strConfidence = m_ConfidenceCombo.GetLBText(m_ConfidenceCombo.GetCurSel());
    });
    MapNotify(CBN_SELCHANGE, IDC_AS_CALIBRATOR, [this] { UpdateControlTypeButtons(); });
    MapNotify(CBN_SELCHANGE, IDC_AS_ENDOGENOUS, [this] { UpdateControlTypeButtons(); });
}

void CSHAnalysisSettingsRQSDlg::DoDataExchange(CDataExchange* dx)
{
    CSHCtSettingsDlg::DoDataExchange(dx);
    DDX_Control(dx, IDC_AS_MULTIPLEXED, m_Multiplexed);
    DDX_Control(dx, IDC_AS_NONMULTIPLEXED, m_NonMultiplexed);
    DDX_Control(dx, IDC_AS_ENDOGENOUS, m_EndogenousCombo);
    DDX_Control(dx, IDC_AS_CALIBRATOR, m_CalibratorCombo);
    DDX_Control(dx, IDC_AS_CONFIDENCE, m_ConfidenceCombo);
    DDX_CBIndex(dx, IDC_AS_CONFIDENCE, m_nConfidenceIndex);
}

// Does nothing before the combo has a window, so a detector set earlier is not replaced by an
// empty text.
void CSHAnalysisSettingsRQSDlg::TakeDetectorFromCombo()
{
    if (m_DetectorCombo.GetSafeHwnd())
        SetDetector(m_DetectorCombo.GetWindowText());
}

void CSHAnalysisSettingsRQSDlg::DetectorNames(CStringList& names)
{
    if (PlateDirector* director = m_pDocument ? m_pDocument->GetPlateDirector() : nullptr)
        director->GetStudyDetectors(names, nullptr, false, true);
}

CString CSHAnalysisSettingsRQSDlg::ComboText(const CComboBox& combo) const
{
    return combo.GetSafeHwnd() ? combo.GetWindowText() : CString();
}

// Each fill method and UpdateControlTypeButtons record their own part of m_StudySnapshot, so only
// the Ct values remain to be saved at the end. m_strConfidence must hold the stored confidence
// before this runs, as FillConfidenceCombo selects by it.
BOOL CSHAnalysisSettingsRQSDlg::OnInitDialog()
{
    AnalysisSettingsControls::OnInitDialog();
    if (m_pDocument) {
        LoadFromDocument();
        FillDetectorCombo();
        FillEndogenousControlCombo();
        FillCalibratorCombo();
        UpdateControlTypeButtons();
        RefreshSettings();
        FillConfidenceCombo();
    }
    m_CtSnapshot = CurrentCtValues();
    return TRUE;
}

// Called only when there is a document, which it uses without a test. The document's current
// setting goes into the snapshot even if there are no choices and the combo is disabled.
void CSHAnalysisSettingsRQSDlg::FillEndogenousControlCombo()
{
    CStringList choices;
    const CString current = m_pDocument->ListSecondSettings(choices);
    m_StudySnapshot.endogenous = current;
    m_EndogenousCombo.ResetContent();
    if (choices.empty()) {
        m_EndogenousCombo.EnableWindow(FALSE);
        return;
    }
    m_EndogenousCombo.EnableWindow(TRUE);
    int selected = -1;
    for (const CString& c : choices) {
        const int at = m_EndogenousCombo.AddString(c);
        // The first match wins, ignoring case. An empty current setting is never matched, which
        // leaves the combo without a selection.
        if (selected < 0 && !current.empty() && EqualNoCase(c, current))
            selected = at;
    }
    m_EndogenousCombo.SetCurSel(selected);
}

// Selects the stored calibrator by its whole name or, failing that, by the first choice that
// begins with it. For a stored "Liv" and the choices "Kidney" and "Liver", equal stays -1 and
// prefix becomes 1, so "Liver" is selected.
void CSHAnalysisSettingsRQSDlg::FillCalibratorCombo()
{
    CStringList choices;
    const CString current = m_pDocument->ListCalibrators(choices);
    m_StudySnapshot.calibrator = current;
    m_CalibratorCombo.ResetContent();
    if (choices.empty()) {
        m_CalibratorCombo.EnableWindow(FALSE);
        return;
    }
    m_CalibratorCombo.EnableWindow(TRUE);
    int equal = -1, prefix = -1;
    for (const CString& c : choices) {
        const int at = m_CalibratorCombo.AddString(c);
        // An empty name would be a prefix of every choice and would select the first one.
        if (current.empty())
            continue;
        if (equal < 0 && EqualNoCase(c, current))
            equal = at;
        if (prefix < 0 && StartsNoCase(c, current))
            prefix = at;
    }
    // The whole name first: "S1" must not become the "S10" listed before it.
    m_CalibratorCombo.SetCurSel(equal >= 0 ? equal : prefix);
}

void CSHAnalysisSettingsRQSDlg::FillConfidenceCombo()
{
    m_ConfidenceCombo.ResetContent();
    int selected = -1;
    for (const char* c : kConfidenceChoices) {
        const int at = m_ConfidenceCombo.AddString(c);
        if (m_strConfidence == c)
            selected = at;
    }
    m_ConfidenceCombo.SetCurSel(selected);
    // Keeps the bound index in step with the combo; otherwise a later UpdateData(FALSE) would put
    // the old index back.
    m_nConfidenceIndex = selected;
    m_StudySnapshot.confidence = m_strConfidence;
}

// Turns the two radios into a number: 1 for multiplexed, 0 for non-multiplexed, 2 if both are
// checked and -1 if neither is.
int CSHAnalysisSettingsRQSDlg::GetControlType() const
{
    const bool multiplexed = IsDlgButtonChecked(IDC_AS_MULTIPLEXED) == 1;
    const bool non = IsDlgButtonChecked(IDC_AS_NONMULTIPLEXED) == 1;
    return multiplexed && non ? 2 : multiplexed ? 1 : non ? 0 : -1;
}

// Sets the radios from two values of the document: its answer b decides which of them can be used,
// and its stored type a decides which is checked when both can.
void CSHAnalysisSettingsRQSDlg::UpdateControlTypeButtons()
{
    const int a = m_pDocument->m_nStudyAnalysisType;
    const int b = m_pDocument->AskStudyAnalysisType();
    // A negative multiCheck leaves both check marks as they are; nonCheck is then ignored.
    const auto set = [this](bool multiEnabled, bool nonEnabled, int multiCheck, int nonCheck) {
        m_Multiplexed.EnableWindow(multiEnabled);
        m_NonMultiplexed.EnableWindow(nonEnabled);
        if (multiCheck >= 0) {
            CheckDlgButton(IDC_AS_MULTIPLEXED, multiCheck);
            CheckDlgButton(IDC_AS_NONMULTIPLEXED, nonCheck);
        }
    };
    switch (b) {
    // With 0 or 1 only one control type is possible, so its radio is checked and the other is
    // disabled, whatever the stored type says.
    case 0:
        set(false, true, 0, 1);
        break;
    case 1:
        set(true, false, 1, 0);
        break;
    case 2:
    case 3:
        // Both types are possible here, so the stored one decides: with b = 2, a = 3 checks
        // non-multiplexed and a = -1 checks multiplexed. For a value outside -1 to 3, both radios
        // are enabled but their marks stay.
        if (a == 0 || a == 3)
            set(true, true, 0, 1);
        else if (a == 1 || a == -1 || a == 2)
            set(true, true, 1, 0);
        else
            set(true, true, -1, -1);
        break;
    case -1:
        set(false, false, 0, 0);
        break;
    default:
        break;
    }
    m_StudySnapshot.controlType = a;
}

// Adds the study choices to the Ct comparison, so a change of the calibrator alone is enough to
// make Apply store.
bool CSHAnalysisSettingsRQSDlg::HasChanged()
{
    return CSHCtSettingsDlg::HasChanged() || ComboText(m_CalibratorCombo) != m_StudySnapshot.calibrator ||
           ComboText(m_EndogenousCombo) != m_StudySnapshot.endogenous ||
           GetControlType() != m_StudySnapshot.controlType || m_strConfidence != m_StudySnapshot.confidence;
}

void CSHAnalysisSettingsRQSDlg::StoreSnapshot()
{
    m_StudySnapshot.calibrator = ComboText(m_CalibratorCombo);
    m_StudySnapshot.endogenous = ComboText(m_EndogenousCombo);
    m_StudySnapshot.controlType = GetControlType();
    m_StudySnapshot.confidence = m_strConfidence;
}

void CSHAnalysisSettingsRQSDlg::StoreToDocument()
{
    // Asked before anything is written, so the answer reflects the document as it was before this
    // store.
    const int proposed = m_pDocument->AskStudyAnalysisType();
    StoreCtSettings();
    m_pDocument->NotifyDetectorsChanged();
    const CString endogenous = ComboText(m_EndogenousCombo);
    const CString calibrator = ComboText(m_CalibratorCombo);
    int type = proposed;
    if (proposed < -1 || proposed > 1) {
        const bool multiplexed = IsDlgButtonChecked(IDC_AS_MULTIPLEXED) == 1;
        const bool non = IsDlgButtonChecked(IDC_AS_NONMULTIPLEXED) == 1;
        type = multiplexed ? 2 : non ? 3 : 2;
    }
    m_pDocument->SetCalibrator(calibrator);
    m_pDocument->SetSecondSetting(endogenous);
    m_pDocument->SetStudyAnalysisType(type);
    m_pDocument->SetConfidence(m_strConfidence);
    m_pDocument->SetStudyAnalysisType(GetControlType());
    AsyncAnalysisSettings(true);
    m_pDocument->RefreshCalibratorList();
    TakeDetectorFromCombo();
}

// While the combo has a window, its text counts, including a choice not yet applied. Otherwise the
// document's current setting is returned and the list filled along the way is dropped.
// GetCalibrator works the same way.
void CSHAnalysisSettingsRQSDlg::GetEndogenousControl(CString& out)
{
    if (m_EndogenousCombo.GetSafeHwnd()) {
        out = m_EndogenousCombo.GetWindowText();
        return;
    }
    CStringList choices;
    out = m_pDocument ? m_pDocument->ListSecondSettings(choices) : CString();
}

void CSHAnalysisSettingsRQSDlg::GetCalibrator(CString& out)
{
    if (m_CalibratorCombo.GetSafeHwnd()) {
        out = m_CalibratorCombo.GetWindowText();
        return;
    }
    CStringList choices;
    out = m_pDocument ? m_pDocument->ListCalibrators(choices) : CString();
}

// ---- plate read ------------------------------------------------------------------------------

CSHPlateReadAnalysisSettingsDlg::CSHPlateReadAnalysisSettingsDlg(bool preRead, CWnd* parent)
    : CDialog(IDD_ANALYSIS_SETTINGS_PLATEREAD, parent), m_bPostReadOnly(preRead ? 0 : 1)
{
    // The post-read box starts out cleared when there is a pre-read and checked when there is
    // none.
    RegisterTemplates();
    MapNotify(BN_CLICKED, IDC_PR_OKREANALYZE, [this] { OnOkReanalyze(); });
    // Each click is moved into m_bPostReadOnly at once, so HasChanged sees it while the dialog is
    // still open.
    MapNotify(BN_CLICKED, IDC_PR_POSTREADONLY, [this] { UpdateData(TRUE); });
    MapNotify(CBN_SELCHANGE, IDC_PR_CONFIDENCE, [] {});
}

void CSHPlateReadAnalysisSettingsDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Check(dx, IDC_PR_POSTREADONLY, m_bPostReadOnly);
    DDX_CBIndex(dx, IDC_PR_CONFIDENCE, m_nConfidenceIndex);
}

BOOL CSHPlateReadAnalysisSettingsDlg::OnInitDialog()
{
    auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(IDC_PR_CONFIDENCE));
    int selected = -1;
    if (combo) {
        combo->ResetContent();
        for (const char* c : kConfidenceChoices) {
            const int at = combo->AddString(c);
            if (m_strConfidence == c)
                selected = at;
        }
    }
    // The list and the index must be ready before the base call, because CDialog::OnInitDialog
    // moves members to controls and selects the confidence by this index. The Ct dialogs fill
    // their combos after the base call instead.
    m_nConfidenceIndex = selected;
    CDialog::OnInitDialog();
    if (CWnd* box = GetDlgItem(IDC_PR_POSTREADONLY))
        box->EnableWindow(m_bCheckBoxEnabled ? TRUE : FALSE);
    m_strSnapshotConfidence = m_strConfidence;
    m_nSnapshotPostReadOnly = m_bPostReadOnly;
    return TRUE;
}

// Common end of both OK buttons. If UpdateData fails, the dialog stays open and m_nResult keeps
// its value. Without a selection in the combo, the previous confidence text is kept.
void CSHPlateReadAnalysisSettingsDlg::Finish(int result)
{
    if (!UpdateData(TRUE))
        return;
    m_nResult = result;
    auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(IDC_PR_CONFIDENCE));
    if (combo && combo->GetCurSel() >= 0)
        m_strConfidence = combo->GetLBText(combo->GetCurSel());
    // Both buttons close with IDOK, so only m_nResult tells them apart: 1 for OK, 2 for OK &&
    // Reanalyze.
    EndDialog(IDOK);
}

void CSHPlateReadAnalysisSettingsDlg::OnOK() { Finish(1); }
void CSHPlateReadAnalysisSettingsDlg::OnOkReanalyze() { Finish(2); }

void CSHPlateReadAnalysisSettingsDlg::OnCancel()
{
    m_nResult = 0;
    EndDialog(IDCANCEL);
}

bool CSHPlateReadAnalysisSettingsDlg::HasChanged() const
{
    return m_strConfidence != m_strSnapshotConfidence || m_bPostReadOnly != m_nSnapshotPostReadOnly;
}

// Tells the caller whether to use the choice: always after OK && Reanalyze, after OK only if
// something changed, and never after Cancel, which sets the result to 0.
bool CSHPlateReadAnalysisSettingsDlg::CommitChoice()
{
    // Decided before the snapshot is renewed, because HasChanged compares with it. After OK with
    // "95.00" changed to "99.00", the first call returns true and a second one false.
    const bool commit = m_nResult == 2 || (m_nResult == 1 && HasChanged());
    m_strSnapshotConfidence = m_strConfidence;
    m_nSnapshotPostReadOnly = m_bPostReadOnly;
    return commit;
}
