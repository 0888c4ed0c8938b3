// The analysis settings controls on a dialog of their own: what they show
// for one detector and for "All", what each kind of save writes, what an
// invalid edit undoes and the threshold layout.
#include "AnalysisSettingsControls.h"
#include "Dialog.h"
#include "ScrollView.h"
#include "TestSupport.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the settings controls in a small dialog built from this template id, with no settings
// dialog around them. Most tests put detectors straight into the working settings, show one
// detector or "All", edit the controls and then save or apply. They compare the controls and the
// stored settings with what was expected. Message boxes and beeps end up in a recording presenter,
// which is given its answer before a call that should raise a box.
constexpr int kTemplate = 9916;

// The controls, in the places the program's dialogs give them; a check
// state may be forced to see what the layouts make of one no button gives.
class TestControls : public AnalysisSettingsControls {
public:
    TestControls() : AnalysisSettingsControls(kTemplate, nullptr) {}
    // -100 means that nothing is forced. It has to lie outside the states under test, which
    // include -1 as well as 0, 1 and 2.
    int forcedAutoCt = -100;
    // Replaces the answer for the Auto Ct button alone; other ids still report their real state.
    // The button itself is not touched, so IsDlgButtonChecked need not agree with a forced value.
    int CheckState(int id) const override
    {
        if (id == IDC_AS_AUTO_CT && forcedAutoCt != -100)
            return forcedAutoCt;
        return AnalysisSettingsControls::CheckState(id);
    }
    using AnalysisSettingsControls::m_AutoBaseline;
    using AnalysisSettingsControls::m_AutoBaseline2;
};

// Builds the dialog in memory. The two baseline pairs share the same rectangles, and so do each
// edit and its placeholder, so the layout code has to hide one of them whenever it shows the
// other.
DialogTemplate Template()
{
    using K = ControlKind;
    DialogTemplate t;
    // Has to equal the id handed to the constructor and to Create.
    t.id = kTemplate;
    t.child = true;
    t.size = CSize(120, 200);
    const unsigned plain = ctl::PLAIN;
    t.controls = {
        {K::RadioButton, IDC_AS_AUTO_CT, "Auto Ct", CRect(5, 5, 55, 15), ctl::GROUP | plain},
        {K::RadioButton, IDC_AS_MANUAL_CT, "Manual Ct", CRect(60, 5, 110, 15), plain},
        {K::Edit, IDC_AS_THRESHOLD, "", CRect(5, 20, 110, 32), 0},
        {K::RadioButton, IDC_AS_AUTO_BASELINE, "Auto Baseline", CRect(5, 40, 110, 50), ctl::GROUP | plain},
        {K::RadioButton, IDC_AS_MANUAL_BASELINE, "Manual Baseline:", CRect(5, 52, 110, 62), plain},
        {K::RadioButton, IDC_AS_AUTO_BASELINE2, "Auto Baseline", CRect(5, 40, 110, 50), ctl::GROUP | plain},
        {K::RadioButton, IDC_AS_MANUAL_BASELINE2, "Manual Baseline:", CRect(5, 52, 110, 62), plain},
        {K::Edit, IDC_AS_START, "", CRect(60, 70, 110, 82), 0},
        {K::Edit, IDC_AS_START_PLACEHOLDER, "", CRect(60, 70, 110, 82), 0},
        {K::Edit, IDC_AS_END, "", CRect(60, 86, 110, 98), 0},
        {K::Edit, IDC_AS_END_PLACEHOLDER, "", CRect(60, 86, 110, 98), 0},
    };
    return t;
}

// Plain inputs for one detector, mostly written as positional lists. The order is start, end,
// threshold, auto baseline, auto Ct, query; the two auto flags are both int, so swapping them
// would still compile.
struct Values {
    int start = 6, end = 15;
    float threshold = 0.2f;
    int autoBaseline = 0, autoCt = 0;
    bool query = true;
};

// Gives each test a fresh parent window, a created set of controls and an empty presenter record.
// The helpers reach the working settings directly, which keeps what a test stores apart from what
// the controls do with it.
class SettingsControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.Create(nullptr, CRect(0, 0, 300, 400), 0, true);
        // The template goes in before Create, which builds the child controls from it.
        controls.SetTemplate(Template());
        ASSERT_TRUE(controls.Create(kTemplate, &parent));
    }
    void TearDown() override
    {
        // The child goes before its parent, the reverse of SetUp.
        controls.DestroyWindow();
        parent.DestroyWindow();
    }
    // Puts a detector into the working settings without touching the controls; nothing appears
    // until Show. A second call with the same name replaces the entry and ends the life of the
    // object returned before.
    CAnalysisSettings& Add(const std::string& name, const Values& v)
    {
        // The lookup creates an empty slot for a new name, which the next line fills, so no null
        // entry is left behind.
        auto& slot = (*controls.WorkingSettings().GetSettingsMap())[name];
        slot = std::make_unique<CAnalysisSettings>();
        slot->m_BaselineStart = v.start;
        slot->m_BaselineEnd = v.end;
        slot->m_Threshold = v.threshold;
        slot->m_AutoBaseline = v.autoBaseline;
        slot->m_AutoCt = v.autoCt;
        slot->m_bQuery = v.query;
        return *slot;
    }
    // Uses at(), so a misspelt or missing detector fails the test instead of adding a null entry
    // to the map.
    CAnalysisSettings& S(const std::string& name) { return *controls.WorkingSettings().GetSettingsMap()->at(name); }
    std::string Text(int id) const { return controls.GetDlgItemText(id); }
    int Check(int id) const { return controls.IsDlgButtonChecked(id); }
    bool Enabled(int id) const { return controls.GetDlgItem(id)->IsWindowEnabled() != 0; }
    bool Visible(int id) const { return controls.GetDlgItem(id)->IsWindowVisible() != 0; }
    // Only changes the text in the control. Nothing is expected in the settings until a test calls
    // SaveAnalysisSetting or one of the Apply methods.
    void Type(int id, const std::string& text) { controls.SetDlgItemText(id, text); }
    // As the settings dialogs do: the detector chosen, then shown.
    void Show(const CString& detector)
    {
        controls.SetDetector(detector);
        controls.ShowAnalysisSettings(false, detector, nullptr, nullptr);
    }

    // Declared ahead of the windows so that it is built before them and outlives them, and can
    // record whatever they present.
    orvex::testing::StrictPresenter presenter;
    CWnd parent;
    TestControls controls;
};

TEST_F(SettingsControls, MadeByItsRuntimeClassName)
{
    const CRuntimeClass* cls = CRuntimeClass::FromName("AnalysisSettingsControls");
    // Stops the test when the class is not registered, as the next line calls through the pointer.
    ASSERT_NE(cls, nullptr);
    // The caller owns the new object, hence the unique_ptr. It is deleted without ever having been
    // given a window.
    std::unique_ptr<CWnd> made(cls->CreateObject());
    EXPECT_NE(dynamic_cast<AnalysisSettingsControls*>(made.get()), nullptr);
}

TEST_F(SettingsControls, OpensWithEditsEmptyAndDisabled)
{
    // No detector has been shown yet; SetUp has only created the dialog.
    for (int id : {IDC_AS_THRESHOLD, IDC_AS_START, IDC_AS_END}) {
        EXPECT_EQ(Text(id), "");
        EXPECT_FALSE(Enabled(id));
    }
    for (int id : {IDC_AS_AUTO_CT, IDC_AS_MANUAL_CT, IDC_AS_AUTO_BASELINE, IDC_AS_MANUAL_BASELINE})
        EXPECT_FALSE(Enabled(id));
    EXPECT_FALSE(Visible(IDC_AS_START_PLACEHOLDER));
    EXPECT_TRUE(Visible(IDC_AS_START));
}

// What the controls show for a map and a detector name.
struct ShowCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    std::map<std::string, Values> map;
    const char* detector;
    // When set, detectors whose query flag is false are left out before the values are compared.
    bool queryOnly;
    const char* threshold;
    const char* start;
    const char* end;
    int autoCt, manualCt;        // check states
    int autoBl, manualBl;        // check states of the first baseline pair
    bool ctEnabled;
    bool placeholders;           // "Auto" shown in place of start and end
    // In these cases "All" over matching detectors remembers their common Ct state, and over
    // differing ones 2. The cases that show a single detector, or nothing, expect 1, even where
    // that detector is manual.
    int rememberedAutoCt;
    // Expected only where the Ct states differ; a mixed baseline alone does not make the radios
    // flat.
    bool flat;
};

class SettingsShow : public SettingsControls, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(SettingsShow, ShowsTheSettings)
{
    const ShowCase& c = GetParam();
    // Set before Show, because the filter decides which detectors take part in what is shown.
    controls.SetQueryOnly(c.queryOnly);
    for (const auto& [name, v] : c.map)
        Add(name, v);
    Show(c.detector);
    EXPECT_EQ(Text(IDC_AS_THRESHOLD), c.threshold);
    // Start and end are compared even when placeholders cover them: the hidden edits still carry
    // their text.
    EXPECT_EQ(Text(IDC_AS_START), c.start);
    EXPECT_EQ(Text(IDC_AS_END), c.end);
    EXPECT_EQ(Check(IDC_AS_AUTO_CT), c.autoCt);
    EXPECT_EQ(Check(IDC_AS_MANUAL_CT), c.manualCt);
    EXPECT_EQ(Check(IDC_AS_AUTO_BASELINE), c.autoBl);
    EXPECT_EQ(Check(IDC_AS_MANUAL_BASELINE), c.manualBl);
    EXPECT_EQ(Enabled(IDC_AS_AUTO_CT), c.ctEnabled);
    EXPECT_EQ(Enabled(IDC_AS_MANUAL_CT), c.ctEnabled);
    EXPECT_EQ(Visible(IDC_AS_START_PLACEHOLDER), c.placeholders);
    EXPECT_EQ(Visible(IDC_AS_START), !c.placeholders);
    if (c.placeholders) {
        EXPECT_EQ(Text(IDC_AS_START_PLACEHOLDER), "Auto");
        EXPECT_EQ(Text(IDC_AS_END_PLACEHOLDER), "Auto");
    }
    EXPECT_EQ(controls.GetRememberedAutoCt(), c.rememberedAutoCt);
    EXPECT_EQ(controls.AreRadiosFlat(), c.flat);
}

// kOutside below has the same numbers but a false query flag, so only the filter can tell the two
// apart.
const Values kManual{3, 12, 0.2f, 0, 0, true};
const Values kAuto{6, 15, 0.35f, 1, 1, true};
const Values kOutside{3, 12, 0.2f, 0, 0, false};

// A value that is equal everywhere is shown as it is, a differing one as "(mixed)", and a
// differing radio state as 2 on both buttons. When the baseline states differ, start and end read
// "(mixed)" even though both detectors hold 3 and 12. In QueryOnlyTakesTheQuery, FAM drops out and
// VIC alone supplies 0.35, 6 and 15. An unknown name, an empty one or an empty map leaves the
// controls as they opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsShow,
    ::testing::Values(
        ShowCase{"OneManual", {{"FAM", kManual}}, "FAM", false, "0.200000", "3", "12", 0, 1, 0, 1, true, false, 1,
                 false},
        ShowCase{"OneAuto", {{"FAM", kAuto}}, "FAM", false, "0.350000", "6", "15", 1, 0, 1, 0, true, true, 1, false},
        ShowCase{"UnknownDetectorChangesNothing", {{"FAM", kManual}}, "VIC", false, "", "", "", 0, 0, 0, 0, false,
                 false, 1, false},
        ShowCase{"AllEqual", {{"FAM", kManual}, {"VIC", kManual}}, "All", false, "0.200000", "3", "12", 0, 1, 0, 1,
                 true, false, 0, false},
        ShowCase{"AllDifferingStarts",
                 {{"FAM", kManual}, {"VIC", Values{6, 12, 0.2f, 0, 0, true}}},
                 "All", false, "0.200000", "(mixed)", "12", 0, 1, 0, 1, true, false, 0, false},
        ShowCase{"AllDifferingThresholds",
                 {{"FAM", kManual}, {"VIC", Values{3, 12, 0.4f, 0, 0, true}}},
                 "All", false, "(mixed)", "3", "12", 0, 1, 0, 1, true, false, 0, false},
        ShowCase{"AllDifferingBaselineStates",
                 {{"FAM", kManual}, {"VIC", Values{3, 12, 0.2f, 1, 0, true}}},
                 "All", false, "0.200000", "(mixed)", "(mixed)", 0, 1, 2, 2, true, true, 0, false},
        ShowCase{"AllDifferingCtStates", {{"FAM", kManual}, {"VIC", kAuto}}, "All", false, "(mixed)", "(mixed)",
                 "(mixed)", 2, 2, 2, 2, true, true, 2, true},
        ShowCase{"QueryOnlyTakesTheQuery", {{"FAM", kOutside}, {"VIC", kAuto}}, "All", true, "0.350000", "6", "15",
                 1, 0, 1, 0, true, true, 1, false},
        ShowCase{"QueryOnlyWithoutQueryIsEmpty", {{"FAM", kOutside}}, "All", true, "", "", "", 0, 0, 0, 0, false,
                 false, 1, false},
        ShowCase{"AllOverEmptyMap", {}, "All", false, "", "", "", 0, 0, 0, 0, false, false, 1, false},
        ShowCase{"NoDetector", {{"FAM", kManual}}, "", false, "", "", "", 0, 0, 0, 0, false, false, 1, false}),
    [](const ::testing::TestParamInfo<ShowCase>& i) { return std::string(i.param.name); });

TEST_F(SettingsControls, OneDetectorSaveWritesAllFiveWhateverTheKind)
{
    Add("FAM", kManual);
    Show("FAM");
    Type(IDC_AS_THRESHOLD, "0.75");
    Type(IDC_AS_START, "4");
    Type(IDC_AS_END, "20");
    controls.CheckDlgButton(IDC_AS_AUTO_BASELINE, 1);
    // The kind names the threshold only, yet start, end and auto baseline were changed too and
    // must be stored as well. For a single detector the kind does not narrow the save.
    controls.SaveAnalysisSetting(AS_SAVE_THRESHOLD, false, "FAM", nullptr, nullptr);
    const CAnalysisSettings& s = S("FAM");
    EXPECT_FLOAT_EQ(s.m_Threshold, 0.75f);
    EXPECT_EQ(s.m_BaselineStart, 4);
    EXPECT_EQ(s.m_BaselineEnd, 20);
    EXPECT_EQ(s.m_AutoBaseline, 1);
    // The Ct choice was not touched, so the state that Show put into the buttons is written back.
    EXPECT_EQ(s.m_AutoCt, 0);
}

// A save of one kind for "All" over two detectors starting at 3 and 6.
struct AllSave {
    const char* name;
    // One of the AS_SAVE_ values. The three edit kinds come first and double as an index into the
    // test's edits array.
    int kind;
    const char* text;     // into the kind's edit (kinds 0 to 2)
    int check;            // the kind's radio state (kinds 3 and 4)
    // Each detector has its own expectation, so a case can tell "written to both" from "left as
    // they were".
    int famStart, vicStart, famEnd, vicEnd;
    float famThreshold, vicThreshold;
    int autoBaseline, autoCt; // both detectors
};

class SettingsSaveAll : public SettingsControls, public ::testing::WithParamInterface<AllSave> {};

// Stores two detectors, shows "All", changes just the control that belongs to the kind and saves
// that kind. Every setting in the table is then checked on both detectors, so a save that spills
// into another setting fails too.
TEST_P(SettingsSaveAll, WritesOneKindIntoEveryDetector)
{
    const AllSave& c = GetParam();
    // FAM and VIC differ in start and threshold but share the end and both auto states. Showing
    // them as "All" therefore puts "(mixed)" into two edits, text that must never be stored as a
    // number.
    Add("FAM", Values{3, 12, 0.2f, 0, 0, true});
    Add("VIC", Values{6, 12, 0.4f, 0, 0, true});
    Show("All");
    // The order has to follow the numbering of the save kinds: start, end, threshold.
    const int edits[3] = {IDC_AS_START, IDC_AS_END, IDC_AS_THRESHOLD};
    if (c.kind <= AS_SAVE_THRESHOLD)
        Type(edits[c.kind], c.text);
    else
        controls.CheckDlgButton(c.kind == AS_SAVE_AUTO_BASELINE ? IDC_AS_AUTO_BASELINE : IDC_AS_AUTO_CT, c.check);
    controls.SaveAnalysisSetting(c.kind, false, "All", nullptr, nullptr);
    EXPECT_EQ(S("FAM").m_BaselineStart, c.famStart);
    EXPECT_EQ(S("VIC").m_BaselineStart, c.vicStart);
    EXPECT_EQ(S("FAM").m_BaselineEnd, c.famEnd);
    EXPECT_EQ(S("VIC").m_BaselineEnd, c.vicEnd);
    EXPECT_FLOAT_EQ(S("FAM").m_Threshold, c.famThreshold);
    EXPECT_FLOAT_EQ(S("VIC").m_Threshold, c.vicThreshold);
    for (const char* d : {"FAM", "VIC"}) {
        EXPECT_EQ(S(d).m_AutoBaseline, c.autoBaseline) << d;
        EXPECT_EQ(S(d).m_AutoCt, c.autoCt) << d;
    }
}

// A usable entry reaches both detectors: "4" turns the starts 3 and 6 into 4 and 4. Entries that
// stand for no single value, "(mixed)", -3 or a radio state of 2, leave both as they were. A state
// of 2 is thus never written into the settings, which keep their 0.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingsSaveAll,
    ::testing::Values(AllSave{"StartIntoBoth", AS_SAVE_START, "4", 0, 4, 4, 12, 12, 0.2f, 0.4f, 0, 0},
                      AllSave{"MixedStartLeavesBoth", AS_SAVE_START, "(mixed)", 0, 3, 6, 12, 12, 0.2f, 0.4f, 0, 0},
                      AllSave{"NegativeStartLeavesBoth", AS_SAVE_START, "-3", 0, 3, 6, 12, 12, 0.2f, 0.4f, 0, 0},
                      AllSave{"EndIntoBoth", AS_SAVE_END, "30", 0, 3, 6, 30, 30, 0.2f, 0.4f, 0, 0},
                      AllSave{"ThresholdIntoBoth", AS_SAVE_THRESHOLD, "0.5", 0, 3, 6, 12, 12, 0.5f, 0.5f, 0, 0},
                      AllSave{"MixedThresholdLeavesBoth", AS_SAVE_THRESHOLD, "(mixed)", 0, 3, 6, 12, 12, 0.2f, 0.4f,
                              0, 0},
                      AllSave{"AutoBaselineIntoBoth", AS_SAVE_AUTO_BASELINE, "", 1, 3, 6, 12, 12, 0.2f, 0.4f, 1, 0},
                      AllSave{"IndeterminateBaselineLeavesBoth", AS_SAVE_AUTO_BASELINE, "", 2, 3, 6, 12, 12, 0.2f,
                              0.4f, 0, 0},
                      AllSave{"AutoCtIntoBoth", AS_SAVE_AUTO_CT, "", 1, 3, 6, 12, 12, 0.2f, 0.4f, 0, 1},
                      AllSave{"IndeterminateCtLeavesBoth", AS_SAVE_AUTO_CT, "", 2, 3, 6, 12, 12, 0.2f, 0.4f, 0, 0}),
    [](const ::testing::TestParamInfo<AllSave>& i) { return std::string(i.param.name); });

TEST_F(SettingsControls, MixedCtStatesSurviveASaveOfTheirKind)
{
    Add("FAM", kManual);
    Add("VIC", kAuto);
    Show("All");
    // Show found one manual and one automatic detector and set the buttons to 2. Saving that
    // untouched state must not level the two.
    controls.SaveAnalysisSetting(AS_SAVE_AUTO_CT, false, "All", nullptr, nullptr);
    EXPECT_EQ(S("FAM").m_AutoCt, 0);
    EXPECT_EQ(S("VIC").m_AutoCt, 1);
}

TEST_F(SettingsControls, InvalidEditUndoesTheRadioChoiceAndIsNotSaved)
{
    Add("FAM", kManual);
    Add("VIC", kManual);
    Show("All");
    Type(IDC_AS_THRESHOLD, "abc");
    // The answer is scripted ahead of the call because the box opens, and is answered, inside it.
    presenter.ScriptAnswer(IDOK);
    // The choice validates the threshold edit first. Since "abc" is refused, the radios go back to
    // manual and the auto state is not written.
    controls.ApplyAutoCtChoice(true);
    EXPECT_EQ(Check(IDC_AS_AUTO_CT), 0);
    EXPECT_EQ(Check(IDC_AS_MANUAL_CT), 1);
    EXPECT_EQ(S("FAM").m_AutoCt, 0);
    const auto boxes = presenter.MessageBoxes();
    // Taken before the baseline half of the test, so it counts the threshold message alone.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Invalid threshold (too small) - please revise the threshold.");
    EXPECT_EQ(boxes[0].owner, controls.GetSafeHwnd());

    // The baseline choice likewise; then a valid edit is taken.
    Type(IDC_AS_THRESHOLD, "0.2");
    // Each number is acceptable by itself; the pair is refused because the start of 50 lies past
    // the end of 10.
    Type(IDC_AS_START, "50");
    Type(IDC_AS_END, "10");
    presenter.ScriptAnswer(IDOK);
    controls.ApplyAutoBaselineChoice(true);
    EXPECT_EQ(Check(IDC_AS_AUTO_BASELINE), 0);
    EXPECT_EQ(Check(IDC_AS_MANUAL_BASELINE), 1);
    Type(IDC_AS_START, "3");
    // Start 3 and end 10 are in order, so the choice goes through. No answer is scripted this
    // time, as no message is expected.
    controls.ApplyAutoBaselineChoice(true);
    EXPECT_EQ(S("FAM").m_AutoBaseline, 1);
    EXPECT_EQ(S("VIC").m_AutoBaseline, 1);
    // An accepted choice also becomes the remembered one.
    EXPECT_EQ(controls.GetRememberedAutoBaseline(), 1);
}

TEST_F(SettingsControls, InvalidEditsGetTheRememberedValuesBack)
{
    Add("FAM", kManual);
    Show("FAM");
    Type(IDC_AS_START, "-3");
    presenter.ScriptAnswer(IDOK);
    controls.ApplyBaselineStart();
    // The refused text is replaced by the value remembered when FAM was shown.
    EXPECT_EQ(Text(IDC_AS_START), "3");
    // Lies beyond the largest double, about 1.8e308, so it covers a number that overflows rather
    // than text that is no number.
    Type(IDC_AS_THRESHOLD, "1e400");
    presenter.ScriptAnswer(IDOK);
    controls.ApplyThreshold();
    EXPECT_EQ(Text(IDC_AS_THRESHOLD), "0.200000");
    EXPECT_FLOAT_EQ(S("FAM").m_Threshold, 0.2f);
    Type(IDC_AS_THRESHOLD, "0.5");
    controls.ApplyThreshold();
    EXPECT_FLOAT_EQ(S("FAM").m_Threshold, 0.5f);
    // An accepted edit updates the remembered value together with the stored one.
    EXPECT_FLOAT_EQ(controls.GetRememberedThreshold(), 0.5f);
    // One box for -3 and one for 1e400; the accepted 0.5 raises none.
    EXPECT_EQ(presenter.MessageBoxes().size(), 2u);
}

// The threshold edit and both baseline pairs by the Auto Ct check state.
struct ThresholdLayout {
    int autoCt;
    bool readOnly;
    bool firstShown, firstEnabled;
    bool secondShown, secondEnabled;
    bool beep;
};

class SettingsThresholdLayout : public SettingsControls, public ::testing::WithParamInterface<ThresholdLayout> {};

TEST_P(SettingsThresholdLayout, FollowsTheAutoCtCheck)
{
    const ThresholdLayout& c = GetParam();
    // A known start: the first pair shown and enabled, the second hidden and enabled.
    for (int id : {IDC_AS_AUTO_BASELINE, IDC_AS_MANUAL_BASELINE}) {
        // The starting layout is set by hand so that each expected change has to come from
        // UpdateThresholdControls. The second pair, for example, starts enabled and must end
        // disabled in all four cases.
        controls.GetDlgItem(id)->ShowWindow(SW_SHOW);
        controls.GetDlgItem(id)->EnableWindow(TRUE);
    }
    for (int id : {IDC_AS_AUTO_BASELINE2, IDC_AS_MANUAL_BASELINE2}) {
        controls.GetDlgItem(id)->ShowWindow(SW_HIDE);
        controls.GetDlgItem(id)->EnableWindow(TRUE);
    }
    // Forced before the update, which reads the state through CheckState. The real buttons could
    // not supply -1.
    controls.forcedAutoCt = c.autoCt;
    controls.UpdateThresholdControls();
    auto* edit = dynamic_cast<CEdit*>(controls.GetDlgItem(IDC_AS_THRESHOLD));
    ASSERT_NE(edit, nullptr);
    // The edit stays enabled in every case; only its read-only state varies, so this check cannot
    // tell the cases apart and the typing below does.
    EXPECT_TRUE(Enabled(IDC_AS_THRESHOLD));
    Type(IDC_AS_THRESHOLD, "");
    // Sends real key events to the widget. A read-only edit ignores these, whereas setting the
    // text from code, as Type does, would not show the difference.
    QTest::keyClicks(edit->GetWidget(), "12");
    EXPECT_EQ(Text(IDC_AS_THRESHOLD), c.readOnly ? "" : "12");
    EXPECT_EQ(Visible(IDC_AS_AUTO_BASELINE), c.firstShown);
    EXPECT_EQ(Enabled(IDC_AS_AUTO_BASELINE), c.firstEnabled);
    EXPECT_EQ(Visible(IDC_AS_MANUAL_BASELINE2), c.secondShown);
    EXPECT_EQ(Enabled(IDC_AS_MANUAL_BASELINE2), c.secondEnabled);
    int beeps = 0;
    // Looks only at beeps; other calls the presenter has recorded do not matter here.
    for (const auto& call : presenter.Calls())
        if (call.kind == "Beep") {
            ++beeps;
            EXPECT_EQ(call.a, 1000);
            EXPECT_EQ(call.b, 1000);
        }
    EXPECT_EQ(beeps, c.beep ? 1 : 0);
}

// Manual (0) lets the user type and use the first pair. Automatic (1) makes the edit read-only and
// swaps in the second pair, disabled. Mixed (2) is read-only too but keeps the first pair on view,
// disabled. The unexpected -1 leaves the edit writable, disables the first pair and is the one
// case that beeps.
INSTANTIATE_TEST_SUITE_P(States, SettingsThresholdLayout,
                         ::testing::Values(ThresholdLayout{0, false, true, true, false, false, false},
                                           ThresholdLayout{1, true, false, false, true, false, false},
                                           ThresholdLayout{2, true, true, false, false, false, false},
                                           ThresholdLayout{-1, false, true, false, false, false, true}));

TEST_F(SettingsControls, CopiesReplaceTheTargetAndCutLongNames)
{
    CAnalysisSettingsDetectorMap document;
    auto& fam = (*document.GetSettingsMap())["FAM"];
    fam = std::make_unique<CAnalysisSettings>();
    fam->m_Threshold = 0.3f;
    fam->SetCt(4, 22.0f);
    // Longer than the 1023 characters a name keeps when copied.
    const std::string longName(2000, 'x');
    (*document.GetSettingsMap())[longName] = std::make_unique<CAnalysisSettings>();
    // Already in the working settings before the copy, to show that the target is replaced and not
    // merged.
    Add("OLD", kManual);

    controls.CopySettingsFrom(&document);
    const CAnalysisSettingsMap& working = *controls.WorkingSettings().GetSettingsMap();
    // FAM and the shortened long name; an "OLD" left over would make three.
    ASSERT_EQ(working.size(), 2u);
    EXPECT_EQ(working.count("OLD"), 0u);
    EXPECT_FLOAT_EQ(working.at("FAM")->m_Threshold, 0.3f);
    EXPECT_FLOAT_EQ(working.at("FAM")->GetCt(4), 22.0f);
    // The copy must own its objects. With a shared one, the edit to 0.9 below would reach the
    // document before it is copied back.
    EXPECT_NE(working.at("FAM").get(), fam.get());
    EXPECT_EQ(working.count(longName.substr(0, 1023)), 1u);

    S("FAM").m_Threshold = 0.9f;
    controls.CopySettingsTo(&document);
    EXPECT_FLOAT_EQ(document.GetSettingsMap()->at("FAM")->m_Threshold, 0.9f);
    // Copying a map onto itself keeps it.
    controls.CopySettingsTo(&controls.WorkingSettings());
    // Clearing the target before reading the source would empty the map when both are the same, so
    // the count must still be 2.
    EXPECT_EQ(working.size(), 2u);
}

TEST_F(SettingsControls, AKillFocusDuringAValidationMessageDoesNothing)
{
    Add("FAM", kManual);
    Show("FAM");
    Type(IDC_AS_START, "-3");
    // Counts the runs of the callback; without it the test would also pass if the callback were
    // never called.
    int nested = 0;
    presenter.ScriptAnswer(IDOK);
    // The message box takes the focus: the edits' kill focus arrives meanwhile.
    presenter.onMessageBox = [&](const orvex::RecordingPresenter::Call&) {
        ++nested;
        // The controls must mark themselves busy before they open the box, since that is when the
        // nested calls arrive.
        EXPECT_TRUE(controls.IsBusy());
        // The start edit still holds -3 here. Without the busy check this call would validate it
        // again and open a second box from inside the first.
        controls.ApplyBaselineStart();
        controls.ApplyThreshold();
    };
    controls.ApplyBaselineStart();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(presenter.MessageBoxes().size(), 1u);
    // The mark has to be cleared once the message is answered, or later edits would be ignored.
    EXPECT_FALSE(controls.IsBusy());
}

} // namespace
