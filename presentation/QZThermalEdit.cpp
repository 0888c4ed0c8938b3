/*
 * Runs the thermal protocol editor: one window owns the list of stages, a strip of controls holds
 * the single settings, and a graph shows the stages and supplies the insertion point. Populate
 * copies a protocol record into the list and the strip, the strip's buttons change the list
 * through InsertStage and SetStageData, and GetThermalProtocol writes everything back into a
 * record. List changes tell the host directly that it is modified, while strip changes travel as a
 * posted message to the editor first. Both windows carry a notify flag, which Populate can switch
 * off while it loads.
 */
#include "QZThermalEdit.h"

#include "QZEditText.h"
#include "RequestIds.h"
#include "Util.h"

#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

using qz::MainWindowBox;
using qz::Tenths;

// The bool exists only to have this lambda run during static initialisation. The editor later
// finds the templates through the "qz" module name and the graph through its class name, so the
// strings here and there must stay the same.
const bool g_templates = [] {
    DialogTemplate edit;
    edit.id = IDD_QZ_THERMALEDIT;
    edit.size = CSize(330, 230);
    edit.child = true;
    edit.controls = {
        {ControlKind::GroupBox, -1, "Thermal Cycler Protocol", CRect(7, 7, 323, 223), 0},
        {ControlKind::TabControl, IDC_QZ_THERMALEDIT_TAB, "", CRect(20, 20, 310, 210), 0},
    };
    orvex::fw::RegisterDialogTemplate("qz", edit);

    DialogTemplate strip;
    strip.id = IDD_QZ_THERMALEDIT_CONTROLS;
    strip.size = CSize(235, 55);
    strip.child = true;
    strip.controls = {
        {ControlKind::Button, IDC_QZ_ADDCYCLE, "Add Cycle", CRect(4, 4, 44, 18), 0},
        {ControlKind::Button, IDC_QZ_ADDHOLD, "Add Hold", CRect(48, 4, 88, 18), 0},
        {ControlKind::Button, IDC_QZ_ADDSTEP, "Add Step", CRect(92, 4, 132, 18), 0},
        // The label takes all the room up to its box: at the dialog font
        // its text needs about 50 units.
        {ControlKind::Static, -1, "Sample Volume", CRect(134, 7, 186, 16), 0},
        {ControlKind::Edit, IDC_QZ_SAMPLEVOLUME, "", CRect(188, 4, 211, 17), ctl::NUMBER},
        {ControlKind::Static, -1, "(uL)", CRect(213, 7, 233, 16), 0},
        {ControlKind::Button, IDC_QZ_HELP, "Help", CRect(4, 24, 44, 38), 0},
        // The check boxes take the room from Help on: a wider face than the
        // dialog font's cut "Dissociation Protocol" at its old width.
        {ControlKind::CheckBox, IDC_QZ_DISSOCIATION, "Dissociation Protocol", CRect(50, 25, 184, 35), 0},
        {ControlKind::Edit, IDC_QZ_MELTSTART, "", CRect(188, 23, 211, 36), ctl::DISABLED},
        {ControlKind::Static, -1, "C", CRect(213, 26, 225, 35), 0},
        {ControlKind::CheckBox, IDC_QZ_Z400, "Z400 Emulation", CRect(50, 40, 134, 50), 0},
    };
    orvex::fw::RegisterDialogTemplate("qz", strip);

    CRuntimeClass::Register("CQZThermalEditGraph", [] { return new CQZThermalEditGraph; });
    return true;
}();

bool AllDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A run of digits as a number; false when empty, not digits or too large.
bool Digits(const std::string& s, int& out)
{
    // from_chars alone would accept a leading minus and stop quietly at a letter, so the
    // characters are checked first. What can still fail below is a number beyond int, such as
    // 99999999999.
    if (!AllDigits(s))
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// The leading whole number of a text, as a C library's atoi reads it, kept
// within int.
int LeadingInt(const std::string& text)
{
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos)
        return 0;
    bool neg = false;
    if (text[i] == '-' || text[i] == '+')
        neg = text[i++] == '-';
    long long v = 0;
    // The cap of 2^40 keeps the next multiplication far from overflow however many digits follow,
    // yet lies beyond int, so the clamp below still yields the int limit of the right sign.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<long long>(v * 10 + (text[i] - '0'), 1LL << 40);
    v = neg ? -v : v;
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The leading decimal number of a text, in the C locale whatever the
// program's locale is.
double LeadingDouble(const std::string& text)
{
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos)
        return 0;
    const char* b = text.data() + i;
    // from_chars takes a minus but no plus, so a plus is stepped over by hand.
    if (*b == '+')
        ++b;
    double v = 0;
    auto [end, ec] = std::from_chars(b, text.data() + text.size(), v, std::chars_format::fixed);
    // from_chars leaves v untouched here, which would read as 0. A huge number of the typed sign
    // is returned instead, and QZParseMeltingStart clamps it.
    if (ec == std::errc::result_out_of_range)
        return text[i] == '-' ? -1e300 : 1e300;
    return end == b ? 0 : v;
}

} // namespace

// ---- typed values -------------------------------------------------------------

QZTypedValue QZParseTyped(int kind, const std::string& typed)
{
    // ok stays false until the whole text has passed, and the other fields may be partly filled by
    // then, so read them only when ok is true. Kind 4 with "-4.5" gives negative, whole 4, part 5;
    // kind 5 with ":30" gives whole 0, part 30. Only the form is judged here, not the range.
    QZTypedValue v;
    std::string t = typed;
    if (kind == 2) {
        // Repetitions are tested before the sign is taken off, so "-3" fails on its minus.
        v.ok = Digits(t, v.whole);
        return v;
    }
    // The sign is kept apart because in "-0.5" the whole part is 0 and could not carry it.
    if (!t.empty() && t[0] == '-') {
        v.negative = true;
        t.erase(0, 1);
    }
    const char sep = (kind == 3 || kind == 4) ? '.' : ':';
    const size_t at = t.find(sep);
    if (at == std::string::npos) {
        v.ok = Digits(t, v.whole);
        return v;
    }
    const std::string head = t.substr(0, at), tail = t.substr(at + 1);
    // An empty whole part counts as 0, so ".5" is accepted where a point is the separator.
    if (!head.empty() && !Digits(head, v.whole))
        return v;
    if (sep == '.') {
        // One digit of tenths: "95.05" is no 95.5.
        if (tail.size() != 1 || !Digits(tail, v.part))
            return v;
    } else if (!Digits(tail, v.part)) {
        return v;
    }
    v.ok = true;
    return v;
}

int QZParseMeltingStart(const std::string& text, bool* valid)
{
    // The tenths are returned even when they are out of range; valid may be null. Both readers
    // stop at the first character that does not fit, so "55abc" gives 550.
    int tenths;
    if (text.find('.') == std::string::npos) {
        // LeadingInt may return the int limit itself, so the product is formed in long long and
        // clamped afterwards.
        const long long v = static_cast<long long>(LeadingInt(text)) * 10;
        tenths = static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    } else {
        // Adding a half rounds to the nearest tenth, and the extra 0.00001 makes up for decimals
        // stored slightly too low: "55.5" becomes 555.50001 and then 555, "55.55" becomes 556. The
        // clamp comes before the cast because converting a double outside int is undefined.
        const double v = std::clamp(LeadingDouble(text) * 10.0 + 0.50001, -2e9, 2e9);
        tenths = static_cast<int>(v);
    }
    if (valid)
        *valid = tenths >= 200 && tenths <= 600;
    return tenths;
}

// ---- the controls strip ---------------------------------------------------------

CQZThermalEditControls::CQZThermalEditControls(CQZThermalEdit* owner)
    : CDialog(IDD_QZ_THERMALEDIT_CONTROLS, owner), m_pOwner(owner)
{
    MapNotify(BN_CLICKED, IDC_QZ_ADDCYCLE, [this] { OnAddStage(true); });
    MapNotify(BN_CLICKED, IDC_QZ_ADDHOLD, [this] { OnAddStage(false); });
    MapNotify(BN_CLICKED, IDC_QZ_ADDSTEP, [this] { OnAddStep(); });
    MapNotify(EN_KILLFOCUS, IDC_QZ_SAMPLEVOLUME, [this] { OnKillfocusSampleVolume(); });
    MapNotify(EN_CHANGE, IDC_QZ_SAMPLEVOLUME, [this] { OnChangeSampleVolume(); });
    MapNotify(BN_CLICKED, IDC_QZ_DISSOCIATION, [this] { OnDissociation(); });
    MapNotify(EN_KILLFOCUS, IDC_QZ_MELTSTART, [this] { OnKillfocusMeltStart(); });
    MapNotify(EN_CHANGE, IDC_QZ_MELTSTART, [this] { OnChangeMeltStart(); });
    MapNotify(BN_CLICKED, IDC_QZ_Z400, [this] { OnZ400(); });
    MapNotify(BN_CLICKED, IDC_QZ_HELP, [this] { WinHelp(kQZHelpContextThermalEdit, 1); });
}

CQZThermalEditControls::~CQZThermalEditControls() { DestroyWindow(); }

void CQZThermalEditControls::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_QZ_Z400, m_Z400Check);
    DDX_Control(dx, IDC_QZ_ADDSTEP, m_AddStep);
    DDX_Control(dx, IDC_QZ_MELTSTART, m_MeltStart);
    DDX_Control(dx, IDC_QZ_DISSOCIATION, m_Dissociation);
    DDX_Control(dx, IDC_QZ_SAMPLEVOLUME, m_SampleVolumeEdit);
    DDX_Control(dx, IDC_QZ_ADDHOLD, m_AddHold);
    DDX_Control(dx, IDC_QZ_ADDCYCLE, m_AddCycle);
    DDX_Check(dx, IDC_QZ_Z400, m_nZ400Emulation);
    DDX_Check(dx, IDC_QZ_DISSOCIATION, m_nAppendMelting);
}

BOOL CQZThermalEditControls::OnInitDialog() { return CDialog::OnInitDialog(); }

void CQZThermalEditControls::OnOK()
{
    // Enter in the strip: a check of what is typed, heard rather than seen.
    TAGTPROTOCOL scratch;
    // The scratch record is thrown away; just the return value counts. It is 0 when
    // CheckMeltingStart refuses the typed start temperature.
    if (m_pOwner && !m_pOwner->GetThermalProtocol(scratch))
        orvex::Presenter().Beep(0xFFFFFFFF);
}

// Empty on purpose of its effect: a cancel command leaves the strip open inside the editor.
void CQZThermalEditControls::OnCancel() {}

void CQZThermalEditControls::WinHelp(uintptr_t data, UINT command)
{
    if (command != 1)
        return;
    CString file;
    AppendPath(file, GetProgramFolder(), qz::kHelpFile);
    // The topic number follows the file name after a hash, giving a path that ends in
    // "TVQK4Q.chm#1070".
    if (data == static_cast<uintptr_t>(kQZHelpContextThermalEdit))
        file.append(1, '#').append(std::to_string(kQZHelpContextThermalEdit));
    orvex::Presenter().Help(file);
}

void CQZThermalEditControls::PostChange()
{
    // The strip needs its own flag because the message is posted: by the time the editor handles
    // it, Populate has switched the editor's flag on again. Texts set during a quiet load must
    // therefore be stopped here, before posting. The 1 in lParam is what makes OnChangeProtocol
    // pass the change on.
    if (m_bNotify && m_pOwner)
        m_pOwner->PostMessage(WM_QZ_CHANGEPROTOCOL, 0, 1);
}

void CQZThermalEditControls::UpdateButtons()
{
    if (!GetSafeHwnd() || !m_pOwner)
        return;
    // Each state is set once: a button switched off and on again while it
    // is held down would lose its click.
    const BOOL stages = m_pOwner->StageInsertIndex() >= 0 && m_nTCControlsEnabled ? TRUE : FALSE;
    for (CWnd* button : {static_cast<CWnd*>(&m_AddCycle), static_cast<CWnd*>(&m_AddHold)})
        if (button->IsWindowEnabled() != stages)
            button->EnableWindow(stages);
    // EnableDissociationControls just stores its flag; the check box takes the new state here.
    const BOOL dissociation = m_nDissociationAllowed != 0 ? TRUE : FALSE;
    if (m_Dissociation.IsWindowEnabled() != dissociation)
        m_Dissociation.EnableWindow(dissociation);
}

void CQZThermalEditControls::OnAddStage(bool cycle)
{
    // The buttons have their own limit of 16 stages; InsertStage checks kMaxThermalStages besides.
    if (!m_pOwner || m_pOwner->GetNumStages() >= 16)
        return;
    const int index = m_pOwner->StageInsertIndex();
    if (index < 0)
        return;
    TAGTCYCLE stage;
    if (cycle) {
        // Temperatures are in tenths, so 950 is 95.0 and 600 is 60.0. With 40 repetitions
        // GetThermalProtocol marks this stage as cycling (20 or more), while the single repetition
        // of a hold leaves the mark at 0.
        stage.repetitions = 40;
        stage.stepCount = 2;
        stage.steps[0].temperature = 950;
        stage.steps[0].holdTime = 15;
        stage.steps[1].temperature = 600;
        stage.steps[1].holdTime = 60;
    } else {
        stage.repetitions = 1;
        stage.stepCount = 1;
        stage.steps[0].temperature = 500;
        stage.steps[0].holdTime = 120;
    }
    m_pOwner->InsertStage(static_cast<uint16_t>(index), stage);
}

void CQZThermalEditControls::OnAddStep()
{
    if (!m_pOwner)
        return;
    uint16_t stageIndex = 0, step = 0;
    int before = 0;
    TAGTCYCLE stage;
    // The first call fails when the graph has no insertion point, the second when the point names
    // no existing stage, as in an empty list.
    if (!m_pOwner->GetInsertionLocation(stageIndex, step, before) || !m_pOwner->GetStageData(stageIndex, stage))
        return;
    // This must come before the shift below, which writes to the slot at stepCount.
    if (stage.stepCount >= kMaxThermalSteps)
        return;
    // In a stage of three steps, a point before step 1 gives 1 and a point behind step 1 gives 2.
    // The upper bound makes a stale step number append instead of leaving a gap.
    const int pos = std::min<int>(before ? step : step + 1, stage.stepCount);
    // Copied before the shift overwrites the slot: the new step takes its flags and ramp from what
    // stood at this position, and the rest from a default step.
    const TAGTSTEP moved = stage.steps[pos];
    // Runs from the end downwards so that each step is copied before its slot is overwritten.
    for (int i = stage.stepCount; i > pos; --i)
        stage.steps[i] = stage.steps[i - 1];
    TAGTSTEP& added = stage.steps[pos];
    added = TAGTSTEP{};
    added.flags = moved.flags;
    added.ramp = moved.ramp;
    added.temperature = 500;
    added.holdTime = 120;
    ++stage.stepCount;
    // The insertion point moves on behind the new step: left where it was,
    // its bar would stand between the step and the rest of its stage, where
    // it reads as the stage's end.
    if (CQZThermalEditGraph* graph = m_pOwner->GetGraph()) {
        // Set before SetStageData, because that call repaints the graph.
        graph->m_nSelStartStage = graph->m_nSelEndStage = stageIndex;
        graph->m_nSelStartStep = graph->m_nSelEndStep = static_cast<uint16_t>(pos);
        graph->m_nInsertMode = 2;
    }
    m_pOwner->SetStageData(stageIndex, stage);
}

void CQZThermalEditControls::OnKillfocusSampleVolume()
{
    const std::string text = m_SampleVolumeEdit.GetText(7);
    // Text behind the number is ignored and an empty box reads as 0, which the range refuses.
    // Writing the accepted number back removes such leftovers from the box.
    const int volume = LeadingInt(text);
    if (volume >= 5 && volume <= 100) {
        m_nSampleVolume = volume;
        SetDlgItemText(IDC_QZ_SAMPLEVOLUME, std::to_string(volume));
        PostChange();
        return;
    }
    char msg[160];
    std::snprintf(msg, sizeof msg, qz::kInvalidSampleVolume, 5, 100);
    MainWindowBox(msg);
    SetDlgItemText(IDC_QZ_SAMPLEVOLUME, std::to_string(m_nSampleVolume));
}

// Typing alone just reports a change; m_nSampleVolume takes the number when the focus leaves the
// box and the range has been checked.
void CQZThermalEditControls::OnChangeSampleVolume() { PostChange(); }

void CQZThermalEditControls::ShowMeltingStart()
{
    if (GetSafeHwnd())
        SetDlgItemText(IDC_QZ_MELTSTART, Tenths(m_nMeltingStartTemp));
}

void CQZThermalEditControls::ShowStartTempMessage(const std::string& typed)
{
    const std::string stored = Tenths(m_nMeltingStartTemp);
    std::string text = " " + typed + qz::kInvalidStartTempMiddle + stored + qz::kInvalidStartTempEnd;
    MessageBox(text, qz::kCaption, orvex::mb::ICONEXCLAMATION);
}

bool CQZThermalEditControls::CheckMeltingStart(int* value)
{
    // Reads the box itself, so a value counts even while the focus is still in it. Without a
    // window the stored value goes through the same check. On refusal *value is left alone.
    const std::string typed = GetSafeHwnd() ? GetDlgItemText(IDC_QZ_MELTSTART) : Tenths(m_nMeltingStartTemp);
    bool valid = false;
    const int tenths = QZParseMeltingStart(typed, &valid);
    if (valid) {
        *value = tenths;
        return true;
    }
    // Tells OnKillfocusMeltStart that this message has been shown, so that leaving the box
    // afterwards does not bring it up a second time.
    m_nStartTempMsgShown = 1;
    ShowStartTempMessage(typed);
    return false;
}

void CQZThermalEditControls::OnKillfocusMeltStart()
{
    const std::string typed = GetDlgItemText(IDC_QZ_MELTSTART);
    bool valid = false;
    const int tenths = QZParseMeltingStart(typed, &valid);
    if (valid) {
        m_nMeltingStartTemp = tenths;
        PostChange();
    } else if (m_nStartTempMsgShown) {
        // The mark serves for one loss of focus; once cleared, the next refused value gets its
        // message again.
        m_nStartTempMsgShown = 0;
    } else {
        ShowStartTempMessage(typed);
    }
    // Runs in all three cases: an accepted value is shown in its standard form, and a refused one
    // gives way to the stored value.
    ShowMeltingStart();
}

void CQZThermalEditControls::OnChangeMeltStart()
{
    // m_bReady is false while Populate writes the boxes, so loaded text is not read back as
    // typing. While "45.5" is typed, "4" is out of range and skipped, "45" and "45." store 450,
    // and the full text stores 455.
    if (m_bReady) {
        bool valid = false;
        const int tenths = QZParseMeltingStart(GetDlgItemText(IDC_QZ_MELTSTART), &valid);
        if (valid)
            m_nMeltingStartTemp = tenths;
    }
    PostChange();
}

void CQZThermalEditControls::OnDissociation()
{
    if (IsDlgButtonChecked(IDC_QZ_DISSOCIATION)) {
        // Dissociation forces Z400 emulation on and locks its check box. Switching dissociation
        // off unlocks the box, if the controls are enabled, but leaves the emulation as it is.
        m_nAppendMelting = 1;
        m_MeltStart.EnableWindow(TRUE);
        m_nZ400Emulation = 1;
        CheckDlgButton(IDC_QZ_Z400, BST_CHECKED);
        m_Z400Check.EnableWindow(FALSE);
    } else {
        m_nAppendMelting = 0;
        m_MeltStart.EnableWindow(FALSE);
        m_Z400Check.EnableWindow(m_nTCControlsEnabled ? TRUE : FALSE);
    }
    PostChange();
}

void CQZThermalEditControls::OnZ400()
{
    m_nZ400Emulation = IsDlgButtonChecked(IDC_QZ_Z400) ? 1 : 0;
    PostChange();
}

// ---- the editor -------------------------------------------------------------------

CQZThermalEdit::CQZThermalEdit(CXDispatch* host, bool plateReadMode, CWnd* parent)
    : CDialog(IDD_QZ_THERMALEDIT, parent), m_Controls(this), m_pHost(host), m_bPlateReadMode(plateReadMode)
{
    MapMessage(WM_SIZE, [this](WPARAM, LPARAM) {
        OnSize();
        return 0;
    });
    MapMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        OnDestroy();
        return 0;
    });
    MapNotify(TCN_SELCHANGE, IDC_QZ_THERMALEDIT_TAB, [this] { OnSelchangeThermalEditorTab(); });
    MapMessage(WM_QZ_CHANGEPROTOCOL, [this](WPARAM w, LPARAM l) {
        return static_cast<LRESULT>(OnChangeProtocol(static_cast<unsigned>(w), static_cast<long>(l)));
    });
}

CQZThermalEdit::~CQZThermalEdit()
{
    // While this class's handlers still run: the graph goes with OnDestroy.
    DestroyWindow();
    // OnDestroy normally has freed the graph and cleared the pointer already, and deleting null
    // does nothing.
    delete m_pGraph;
    m_pGraph = nullptr;
}

int CQZThermalEdit::Create(CWnd* parent)
{
    // The name must be the one the templates were registered under, and the scope has to live
    // until Create returns.
    ResourceModuleScope scope("qz");
    if (!CDialog::Create(IDD_QZ_THERMALEDIT, parent))
        return FALSE;
    return TRUE;
}

void CQZThermalEdit::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_QZ_THERMALEDIT_TAB, m_Tab);
}

BOOL CQZThermalEdit::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The tab's position is the view mode: GetViewMode returns it, and IsThermalEditMode and
    // IsAutoIncrementMode compare it with 0 and 1, so the order of these two is fixed.
    m_Tab.InsertItem(0, "Thermal Profile");
    m_Tab.InsertItem(1, "Auto Increment");
    {
        ResourceModuleScope scope("qz");
        m_Controls.Create(IDD_QZ_THERMALEDIT_CONTROLS, this);
    }
    if (const CRuntimeClass* cls = CRuntimeClass::FromName("CQZThermalEditGraph")) {
        m_pGraph = dynamic_cast<CQZThermalEditGraph*>(cls->CreateObject());
        if (m_pGraph) {
            // Owner and mode are set before Create, so that handlers running while the window is
            // being created find them.
            m_pGraph->m_pOwner = this;
            m_pGraph->m_bPlateReadMode = m_bPlateReadMode;
            if (!m_pGraph->Create(this, CRect(0, 0, 100, 100), 0, true)) {
                // The editor goes on without a graph: users of the pointer test it, and
                // GetInsertionLocation then reports no insertion point, which keeps the strip from
                // adding stages.
                delete m_pGraph;
                m_pGraph = nullptr;
            }
        }
    }
    ManageGeometry();
    return TRUE;
}

void CQZThermalEdit::OnOK() {}
void CQZThermalEdit::OnCancel() {}

void CQZThermalEdit::OnSize() { ManageGeometry(); }

void CQZThermalEdit::OnDestroy()
{
    if (m_pGraph) {
        m_pGraph->DestroyWindow();
        delete m_pGraph;
        m_pGraph = nullptr;
    }
}

void CQZThermalEdit::ManageGeometry()
{
    // A size message can arrive before the tab control is attached, and there is nothing to lay
    // out then.
    if (!GetSafeHwnd() || !m_Tab.GetSafeHwnd())
        return;
    CRect client;
    GetClientRect(&client);
    CRect tab = client;
    tab.DeflateRect(30, 30);
    // A window too small for the margins keeps its last layout.
    if (tab.IsRectEmpty())
        return;
    // The group box is the one control of this template with the id -1, so the lookup is
    // unambiguous.
    if (CWnd* group = GetDlgItem(-1)) {
        CRect frame = client;
        frame.DeflateRect(10, 10);
        group->MoveWindow(frame);
    }
    m_Tab.MoveWindow(tab);
    CRect page = tab;
    // With FALSE, AdjustRect turns the tab control's outer rectangle into the area inside its
    // tabs. The strip keeps its own size at the bottom of that area and the graph gets what is
    // above it, down to height 0 when nothing is left.
    m_Tab.AdjustRect(FALSE, &page);
    int stripTop = page.bottom;
    if (m_Controls.GetSafeHwnd()) {
        CRect strip;
        m_Controls.GetWindowRect(&strip);
        stripTop = page.bottom - strip.Height();
        m_Controls.MoveWindow(tab.left + 10, stripTop, strip.Width(), strip.Height());
    }
    if (m_pGraph && m_pGraph->GetSafeHwnd())
        m_pGraph->MoveWindow(page.left, page.top, page.Width(), std::max(0, stripTop - page.top));
}

int CQZThermalEdit::GetViewMode() const
{
    if (!m_Tab.GetSafeHwnd())
        return 0;
    return m_Tab.GetCurSel();
}

void CQZThermalEdit::OnSelchangeThermalEditorTab()
{
    if (!m_pGraph)
        return;
    m_pGraph->RedrawWindow();
    // Posted, so the graph handles this click at its corner after the tab's notification has
    // returned.
    m_pGraph->PostMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(0, 0));
}

long CQZThermalEdit::OnChangeProtocol(unsigned int, long lParam)
{
    if (m_pHost && m_bNotify && lParam != 0)
        m_pHost->DoCommand(nullptr, SH_CMD_SETMODIFIED, 0, 1);
    return 0;
}

void CQZThermalEdit::ReportModified()
{
    if (m_pHost && m_bNotify)
        m_pHost->DoCommand(nullptr, SH_CMD_SETMODIFIED, 0, 1);
}

void CQZThermalEdit::RepaintGraph()
{
    if (m_pGraph && m_pGraph->GetSafeHwnd() && m_pGraph->IsWindowVisible())
        m_pGraph->RedrawWindow();
}

void CQZThermalEdit::Populate(TAGTPROTOCOL& protocol, bool quiet)
{
    // Both flags are switched on again at the end, whether the load was quiet or not.
    if (quiet)
        m_bNotify = false;
    m_Controls.m_bNotify = m_bNotify;
    while (!m_Stages.empty())
        DeleteStage(static_cast<uint16_t>(m_Stages.size() - 1));
    m_Controls.m_bReady = false;
    SetSampleVolume(protocol.sampleVolume);
    SetMeltingStartTemp(protocol.meltingStartTemp, true);
    SetAppendMeltingProtocol(protocol.appendMelting == 1 ? 1 : 0);
    SetZ400Emulation(protocol.z400Emulation != 0 ? 1 : 0);
    // The record holds 17 stages of 9 steps, whatever its counts say.
    const int stages = std::min<int>(protocol.stageCount, kMaxThermalStages);
    for (int s = 0; s < stages; ++s) {
        const TAGTCYCLE& from = protocol.stages[s];
        TAGTCYCLE stage;
        // Neither this mark nor a step's flags and ramp are taken from the record.
        // GetThermalProtocol works the mark out afresh from the repetitions.
        stage.cyclingFlag = 0;
        stage.repetitions = from.repetitions;
        stage.stepCount = static_cast<uint16_t>(std::min<int>(from.stepCount, kMaxThermalSteps));
        for (int i = 0; i < stage.stepCount; ++i) {
            TAGTSTEP& to = stage.steps[i];
            to.flags = 0;
            to.ramp = 100;
            to.temperature = from.steps[i].temperature;
            to.holdTime = from.steps[i].holdTime;
            to.extensionTime = from.steps[i].extensionTime;
            // Only the low byte counts, read as a signed number: 0x00F6 and 0xFFF6 both become
            // -10.
            to.extensionTemp = static_cast<int8_t>(static_cast<uint16_t>(from.steps[i].extensionTemp) & 0xFF);
        }
        InsertStage(static_cast<uint16_t>(m_Stages.size()), stage);
    }
    m_Controls.m_bReady = true;
    m_bNotify = true;
    m_Controls.m_bNotify = true;
}

int CQZThermalEdit::GetThermalProtocol(TAGTPROTOCOL& protocol)
{
    const int stages = std::min<int>(static_cast<int>(m_Stages.size()), kMaxThermalStages);
    protocol.reserved = 0;
    protocol.stageCount = static_cast<uint16_t>(stages);
    protocol.sampleVolume = static_cast<uint16_t>(m_Controls.m_nSampleVolume);
    int start = 0;
    // On refusal the counts and the volume are already written but the stages are not, so a caller
    // must not use the record after a 0.
    if (!m_Controls.CheckMeltingStart(&start))
        return 0;
    protocol.meltingStartTemp = start;
    protocol.appendMelting = m_Controls.m_nAppendMelting == 1 ? 1 : 0;
    protocol.z400Emulation = m_Controls.m_nZ400Emulation == 1 ? 1 : 0;
    // Slots beyond the stage count, and steps beyond a stage's count, keep whatever the caller's
    // record held.
    for (int s = 0; s < stages; ++s) {
        const TAGTCYCLE& from = m_Stages[s];
        TAGTCYCLE& to = protocol.stages[s];
        to.cyclingFlag = from.repetitions >= 20 ? 1 : 0;
        to.repetitions = from.repetitions;
        to.stepCount = static_cast<uint16_t>(std::min<int>(from.stepCount, kMaxThermalSteps));
        for (int i = 0; i < to.stepCount; ++i) {
            const TAGTSTEP& a = from.steps[i];
            TAGTSTEP& b = to.steps[i];
            // Keeps bits 2 and 4 and drops the others: 7 becomes 6.
            b.flags = (a.flags & 2) | (a.flags & 4);
            b.ramp = 100;
            b.temperature = a.temperature;
            b.holdTime = a.holdTime;
            b.extensionTime = a.extensionTime;
            b.extensionTemp = a.extensionTemp;
        }
    }
    return 1;
}

int CQZThermalEdit::InsertStage(uint16_t index, TAGTCYCLE& stage)
{
    // An index equal to the size is allowed and appends, which is how Populate adds its stages.
    if (index > m_Stages.size() || m_Stages.size() >= static_cast<size_t>(kMaxThermalStages))
        return 0;
    m_Stages.insert(m_Stages.begin() + index, stage);
    RepaintGraph();
    ReportModified();
    return 1;
}

int CQZThermalEdit::DeleteStage(uint16_t index)
{
    if (index >= m_Stages.size())
        return 0;
    m_Stages.erase(m_Stages.begin() + index);
    ReportModified();
    return 1;
}

int CQZThermalEdit::GetStageData(uint16_t index, TAGTCYCLE& stage)
{
    if (index >= m_Stages.size())
        return 0;
    // The caller gets a copy; changes reach the list when it is handed back through SetStageData,
    // as OnAddStep does.
    stage = m_Stages[index];
    return 1;
}

int CQZThermalEdit::SetStageData(uint16_t index, TAGTCYCLE& stage)
{
    if (index >= m_Stages.size())
        return 0;
    m_Stages[index] = stage;
    RepaintGraph();
    ReportModified();
    return 1;
}

int CQZThermalEdit::DeleteSteps(uint16_t firstStage, uint16_t firstStep, uint16_t lastStage, uint16_t lastStep)
{
    // Both ends of the range are included. With stages of 3, 2 and 3 steps, deleting from stage 0
    // step 1 to stage 2 step 0 cuts the first stage to 1 step, erases the second, and takes 1 step
    // off the third, leaving 1 and 2 steps.
    if (firstStage >= m_Stages.size() || lastStage >= m_Stages.size() || lastStage < firstStage)
        return 0;
    // Drawing stays off while the list is half changed; the repaint comes after it is switched on
    // again.
    if (m_pGraph)
        m_pGraph->SetRedraw(FALSE);
    size_t cur = firstStage, last = lastStage;
    int from = firstStep;
    while (cur < last) {
        if (from == 0) {
            m_Stages.erase(m_Stages.begin() + static_cast<long>(cur));
            // Erasing moves the later stages down by one, so last follows and cur already names
            // the next stage.
            --last;
        } else {
            TAGTCYCLE& st = m_Stages[cur];
            st.stepCount = static_cast<uint16_t>(std::min<int>(from, st.stepCount));
            ++cur;
            from = 0;
        }
    }
    TAGTCYCLE& st = m_Stages[cur];
    const int count = std::min<int>(st.stepCount, kMaxThermalSteps);
    // A step number past the end is cut to the last step. A stage without steps gives -1, which
    // equals count - 1, so it is erased whole.
    const int to = std::min<int>(lastStep, count - 1);
    if (from == 0 && to == count - 1) {
        m_Stages.erase(m_Stages.begin() + static_cast<long>(cur));
    } else if (from <= to) {
        const int n = to - from + 1;
        // Closes the gap: with 5 steps and 1 to 2 deleted, n is 2, steps 3 and 4 move to 1 and 2,
        // and 3 remain.
        for (int i = from; i + n < count; ++i)
            st.steps[i] = st.steps[i + n];
        st.stepCount = static_cast<uint16_t>(count - n);
    }
    if (m_pGraph)
        m_pGraph->SetRedraw(TRUE);
    RepaintGraph();
    ReportModified();
    return 1;
}

int CQZThermalEdit::GetInsertionLocation(uint16_t& stage, uint16_t& step, int& before)
{
    if (!m_pGraph || m_pGraph->m_nInsertMode == 0)
        return 0;
    stage = m_pGraph->m_nSelStartStage;
    step = m_pGraph->m_nSelStartStep;
    // Mode 0 means no insertion point, 1 before the selected step, and otherwise behind it. On a 0
    // return the arguments stay unchanged.
    before = m_pGraph->m_nInsertMode == 1 ? 1 : 0;
    return 1;
}

int CQZThermalEdit::StageInsertIndex()
{
    uint16_t stage = 0, step = 0;
    int before = 0;
    if (!GetInsertionLocation(stage, step, before))
        return -1;
    // A stage equal to the list's size is let through, so an empty list with the point at stage 0,
    // step 0 answers 0 and can receive its first stage.
    if (before && step == 0 && stage <= m_Stages.size())
        return stage;
    // Behind the last step of stage 2 the answer is 3; between two steps of a stage it is -1.
    if (!before && stage < m_Stages.size() && step + 1 == m_Stages[stage].stepCount)
        return stage + 1;
    return -1;
}

void CQZThermalEdit::SetSampleVolume(int volume)
{
    m_Controls.m_nSampleVolume = volume;
    if (m_Controls.GetSafeHwnd())
        m_Controls.SetDlgItemText(IDC_QZ_SAMPLEVOLUME, std::to_string(volume));
}

void CQZThermalEdit::SetMeltingStartTemp(int tenths, bool show)
{
    m_Controls.m_nMeltingStartTemp = tenths;
    if (show)
        m_Controls.ShowMeltingStart();
}

void CQZThermalEdit::SetAppendMeltingProtocol(int on)
{
    m_Controls.m_nAppendMelting = on;
    if (!m_Controls.GetSafeHwnd())
        return;
    m_Controls.CheckDlgButton(IDC_QZ_DISSOCIATION, on ? BST_CHECKED : BST_UNCHECKED);
    m_Controls.m_MeltStart.EnableWindow(on ? TRUE : FALSE);
    // Unlike a click on the check box, this leaves the emulation value alone; Populate sets it
    // separately through SetZ400Emulation.
    m_Controls.m_Z400Check.EnableWindow(on ? FALSE : TRUE);
}

void CQZThermalEdit::SetZ400Emulation(int on)
{
    m_Controls.m_nZ400Emulation = on;
    if (m_Controls.GetSafeHwnd())
        m_Controls.CheckDlgButton(IDC_QZ_Z400, on ? BST_CHECKED : BST_UNCHECKED);
}

void CQZThermalEdit::EnableTCControls(int enable)
{
    if (!m_Controls.GetSafeHwnd())
        return;
    // Stored as well as applied, because UpdateButtons would otherwise switch the stage buttons on
    // again after a later repaint.
    m_Controls.m_nTCControlsEnabled = enable;
    const BOOL on = enable ? TRUE : FALSE;
    m_Controls.m_AddCycle.EnableWindow(on);
    m_Controls.m_AddHold.EnableWindow(on);
    m_Controls.m_AddStep.EnableWindow(on);
    m_Controls.m_Dissociation.EnableWindow(enable && m_Controls.m_nDissociationAllowed ? TRUE : FALSE);
}

void CQZThermalEdit::Print(CDC* dc, CPrintInfo* info)
{
    if (m_pGraph)
        m_pGraph->Print(dc, info);
}
