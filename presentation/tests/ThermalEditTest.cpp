/*
 * Checks the thermal profile editor as a host application sees it: protocols put in and read back,
 * change notices, the strip of buttons and edit boxes, range deletion, tabs and layout. Most tests
 * fill the editor, act through simulated mouse, keyboard or focus events, and compare a compact
 * signature of the stages, the recorded message boxes and the count of notices. Some notices are
 * sent directly and others wait in the message queue, so the order of acting, processing posted
 * messages and counting matters. Message box answers must be scripted before the event that raises
 * the box.
 */
#include "EditorFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <cstring>

using namespace qztest;

namespace {

// "reps:t1,t2|reps:t1" for the editor's stages.
std::string Signature(CQZThermalEdit& e)
{
    // Stays empty when the editor has no stages, which is the result expected after everything is
    // deleted.
    std::string out;
    for (uint16_t s = 0; s < e.GetNumStages(); ++s) {
        TAGTCYCLE c;
        e.GetStageData(s, c);
        if (s)
            out += "|";
        out += std::to_string(c.repetitions) + ":";
        for (int i = 0; i < c.stepCount; ++i)
            out += (i ? "," : "") + std::to_string(c.steps[i].temperature);
    }
    return out;
}

// ---- the record both ways ------------------------------------------------------------

TEST_F(EditorTest, PopulateAndGetThermalProtocolMapTheRecord)
{
    TAGTPROTOCOL in = MakeProtocol({{20, {{950, 15}, {600, 60}}}, {19, {{500, 120}}}}, 25);
    // Just the low byte counts: 0xFB is 251, and 251 - 256 = -5 as a signed byte. The next line
    // has a different high byte and must give the same result.
    in.stages[0].steps[0].extensionTemp = 0x00FB;
    in.stages[0].steps[1].extensionTemp = static_cast<int16_t>(0xFFFB);
    in.stages[0].steps[0].flags = 4;
    in.stages[0].steps[0].ramp = 37;
    // Both cycling flags are set against their repetition counts, so the values read back show
    // that the flag is worked out from the count and not carried over.
    in.stages[0].cyclingFlag = 0;
    in.stages[1].cyclingFlag = 1;
    // Any value other than zero is meant to come back as 1, so an unusual one is used.
    in.z400Emulation = 7;
    in.appendMelting = 2; // only 1 is on
    in.meltingStartTemp = 550;
    Fill(in);
    ASSERT_EQ(editor->GetNumStages(), 2);
    EXPECT_EQ(Stage(0).steps[0].extensionTemp, -5) << "the low byte, signed";
    EXPECT_EQ(Stage(0).steps[1].extensionTemp, -5);
    EXPECT_EQ(editor->GetSampleVolume(), 25);
    EXPECT_EQ(editor->GetMeltingStartTemp(), 550);
    EXPECT_EQ(editor->GetAppendMeltingProtocol(), 0);
    // The strip shows the 550 tenths in degrees.
    EXPECT_EQ(Strip().GetDlgItemText(IDC_QZ_MELTSTART), "55.0");
    EXPECT_EQ(Strip().GetDlgItemText(IDC_QZ_SAMPLEVOLUME), "25");

    TAGTPROTOCOL out = MakeProtocol({});
    // The output record is marked beforehand, so the checks can tell fields that are overwritten
    // from fields that are left as the caller had them.
    out.reserved = 99;
    out.stages[2].repetitions = 1234; // beyond the count: left alone
    out.stages[0].steps[1].reserved = 77;
    ASSERT_EQ(editor->GetThermalProtocol(out), 1);
    EXPECT_EQ(out.reserved, 0u);
    EXPECT_EQ(out.stageCount, 2);
    EXPECT_EQ(out.sampleVolume, 25);
    EXPECT_EQ(out.z400Emulation, 1);
    EXPECT_EQ(out.appendMelting, 0);
    EXPECT_EQ(out.meltingStartTemp, 550);
    EXPECT_EQ(out.stages[0].cyclingFlag, 1u) << "20 repetitions cycle";
    EXPECT_EQ(out.stages[1].cyclingFlag, 0u) << "19 do not";
    EXPECT_EQ(out.stages[0].steps[0].flags, 0u) << "Populate takes no flags";
    // The ramp of 37 that went in is not returned; the record gets 100.
    EXPECT_EQ(out.stages[0].steps[0].ramp, 100);
    EXPECT_EQ(out.stages[0].steps[0].temperature, 950);
    EXPECT_EQ(out.stages[0].steps[1].holdTime, 60);
    EXPECT_EQ(out.stages[0].steps[1].reserved, 77) << "the step's reserved field is the caller's";
    EXPECT_EQ(out.stages[2].repetitions, 1234);
}

TEST_F(EditorTest, AnEmptyRecordGivesNoStagesAndOnlyTheHeaderBack)
{
    Fill(MakeProtocol({}));
    EXPECT_EQ(editor->GetNumStages(), 0);
    // Starts with one stage in the output, so that a count of 0 next to untouched stage data shows
    // that just the header was written.
    TAGTPROTOCOL out = MakeProtocol({{5, {{400, 1}}}});
    ASSERT_EQ(editor->GetThermalProtocol(out), 1);
    EXPECT_EQ(out.stageCount, 0);
    EXPECT_EQ(out.stages[0].repetitions, 5) << "stages are not touched";
}

TEST_F(EditorTest, CountsBeyondTheRecordAreNotReadOrWritten)
{
    TAGTPROTOCOL in = MakeProtocol({});
    // Both this count and the step count below are larger than the record's arrays, so following
    // them unchecked would read past the end.
    in.stageCount = 40;
    for (auto& c : in.stages) {
        c.repetitions = 2;
        c.stepCount = 200;
        // The low byte of 0x7F80 is 0x80, which as a signed byte is -128, the lowest value an
        // increment can take.
        for (auto& st : c.steps)
            st.temperature = 999, st.holdTime = 65535, st.extensionTemp = 0x7F80;
    }
    Fill(in);
    ASSERT_EQ(editor->GetNumStages(), kMaxThermalStages);
    EXPECT_EQ(Stage(16).stepCount, kMaxThermalSteps);
    EXPECT_EQ(Stage(0).steps[0].extensionTemp, -128);
    Paint(); // drawn without reading past a stage
    TAGTCYCLE extra;
    // Index 17 directly follows the last stage and would be a valid place in a shorter list; it is
    // refused because the list is full.
    EXPECT_EQ(editor->InsertStage(17, extra), 0) << "no 18th stage";
    TAGTPROTOCOL out;
    ASSERT_EQ(editor->GetThermalProtocol(out), 1);
    EXPECT_EQ(out.stageCount, kMaxThermalStages);
    EXPECT_EQ(out.stages[16].stepCount, kMaxThermalSteps);
}

TEST_F(EditorTest, StageOperationsRefuseIndexesBeyondTheList)
{
    Fill(TwoByTwo());
    TAGTCYCLE c;
    // With two stages, index 2 is the first one out of range for reading, writing and deleting.
    // Inserting at 2 would append, so insertion is tried with 3.
    EXPECT_EQ(editor->GetStageData(2, c), 0);
    EXPECT_EQ(editor->SetStageData(2, c), 0);
    EXPECT_EQ(editor->DeleteStage(2), 0);
    EXPECT_EQ(editor->InsertStage(3, c), 0);
    EXPECT_EQ(editor->DeleteSteps(2, 0, 2, 0), 0);
    // The value that stands for no selection must be refused like any other index out of range.
    EXPECT_EQ(editor->DeleteSteps(CQZThermalEditGraph::kNone, CQZThermalEditGraph::kNone,
                                  CQZThermalEditGraph::kNone, CQZThermalEditGraph::kNone),
              0);
    EXPECT_EQ(Modified(), 0);
    EXPECT_EQ(Signature(*editor), "40:950,600|1:500,720");
    EXPECT_EQ(editor->GetIdleSetpoint(), 25);
}

// ---- change notices ---------------------------------------------------------------------

TEST_F(EditorTest, AQuietPopulateReportsNothingAndTheFirstEditDoes)
{
    Pop(TwoByTwo(), true);
    EXPECT_EQ(Modified(), 0);
    // A notice can also arrive through the queue, so the count is taken again once the queue has
    // been run.
    orvex::fw::ProcessPosted();
    EXPECT_EQ(Modified(), 0) << "text set into the strip while quiet posts nothing";
    EditValue(2, 0, 0, "30");
    EXPECT_EQ(Stage(0).repetitions, 30);
    EXPECT_EQ(Modified(), 1);
    // The notice carries no sender and no parameter; the modified state travels in data as 1.
    const auto calls = host.CallsOf(SH_CMD_SETMODIFIED);
    EXPECT_EQ(calls[0].sender, nullptr);
    EXPECT_EQ(calls[0].param, 0);
    EXPECT_EQ(calls[0].data, 1);
}

TEST_F(EditorTest, APopulateThatIsNotQuietReportsEveryDeletionAndInsertion)
{
    // Gives the next call two stages to delete. The notices are then 2 + 3 = 5 directly, and 5 + 2
    // = 7 once the posted ones have run.
    Fill(TwoByTwo());
    Pop(MakeProtocol({{1, {{500, 60}}}, {2, {{600, 60}}}, {3, {{700, 60}}}}), false);
    EXPECT_EQ(Modified(), 5) << "2 deletions and 3 insertions, sent directly";
    orvex::fw::ProcessPosted();
    EXPECT_EQ(Modified(), 7) << "and the two edit boxes' new texts, through the posted message";
}

TEST_F(EditorTest, ThePostedChangeIsReportedOnlyWithItsSecondParameter)
{
    Fill(TwoByTwo());
    // The last argument decides: with 0 the message is handled without a report, with 1 the host
    // hears of it.
    editor->PostMessage(WM_QZ_CHANGEPROTOCOL, 0, 0);
    orvex::fw::ProcessPosted();
    EXPECT_EQ(Modified(), 0);
    editor->PostMessage(WM_QZ_CHANGEPROTOCOL, 0, 1);
    orvex::fw::ProcessPosted();
    EXPECT_EQ(Modified(), 1);
    // Posted to an editor that has gone: dropped.
    editor->PostMessage(WM_QZ_CHANGEPROTOCOL, 0, 1);
    // The editor is destroyed while its message still waits, so running the queue must neither
    // reach the old object nor add a notice.
    editor.reset();
    orvex::fw::ProcessPosted();
    EXPECT_EQ(Modified(), 1);
}

TEST_F(EditorTest, WithoutAHostOrWithOneThatAnswersNothingEditsStillWork)
{
    // Both kinds of host take the same path, and the editor is opened anew for each of them.
    for (bool nullHost : {true, false}) {
        SCOPED_TRACE(nullHost ? "null host" : "host answering -1");
        orvex::testing::RecordingHost silent;
        editor.reset();
        Open(nullHost ? nullptr : &silent);
        Pop(TwoByTwo(), false);
        // The edit must be stored even though no host acknowledges the change.
        EditValue(2, 0, 0, "12");
        orvex::fw::ProcessPosted();
        EXPECT_EQ(Stage(0).repetitions, 12);
        EXPECT_EQ(Modified(), 0);
    }
}

// ---- adding stages and steps ------------------------------------------------------------

struct AddCase {
    const char* name;
    // The insertion point, as a step and the side of it: before means its left side, otherwise its
    // right.
    int stage, step;
    bool before;
    int button;
    // The signature after the click. Where it equals the starting profile, the button is expected
    // to do nothing.
    const char* expected;
};

TEST_F(EditorTest, AddButtonsWorkAtStageBoundariesOnly)
{
    // A new hold is 1 x 50.0, a new cycle 40 x 95.0 and 60.0, and a new step 50.0. Whole stages go
    // in between stages or at either end, while a step may go in anywhere within a stage. The
    // point after one stage and the point before the next give the same result for a hold.
    const AddCase cases[] = {
        {"hold before the first stage", 0, 0, true, IDC_QZ_ADDHOLD, "1:500|40:950,600|1:500,720"},
        {"hold after the first stage", 0, 1, false, IDC_QZ_ADDHOLD, "40:950,600|1:500|1:500,720"},
        {"hold before the second stage", 1, 0, true, IDC_QZ_ADDHOLD, "40:950,600|1:500|1:500,720"},
        {"cycle after the last stage", 1, 1, false, IDC_QZ_ADDCYCLE, "40:950,600|1:500,720|40:950,600"},
        {"cycle inside a stage", 0, 0, false, IDC_QZ_ADDCYCLE, "40:950,600|1:500,720"},
        {"hold inside a stage", 1, 1, true, IDC_QZ_ADDHOLD, "40:950,600|1:500,720"},
        {"step before the first step", 0, 0, true, IDC_QZ_ADDSTEP, "40:500,950,600|1:500,720"},
        {"step between steps", 0, 1, true, IDC_QZ_ADDSTEP, "40:950,500,600|1:500,720"},
        {"step after the last step", 1, 1, false, IDC_QZ_ADDSTEP, "40:950,600|1:500,720,500"},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(TwoByTwo());
        PointAt(c.stage, c.step, c.before);
        uint16_t stage = 0, step = 0;
        // Neither 0 nor 1, so the comparison below also proves that the call set it.
        int before = -1;
        ASSERT_EQ(editor->GetInsertionLocation(stage, step, before), 1);
        EXPECT_EQ(stage, c.stage);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(before, c.before ? 1 : 0);
        // Both stages have two steps, so step 1 is the last one. A point is at a boundary before
        // the first step or after the last.
        const bool boundary = (c.before && c.step == 0) || (!c.before && c.step == 1);
        EXPECT_EQ(Strip().GetDlgItem(IDC_QZ_ADDCYCLE)->IsWindowEnabled(), boundary);
        EXPECT_EQ(Strip().GetDlgItem(IDC_QZ_ADDHOLD)->IsWindowEnabled(), boundary);
        // The button is clicked even where it is disabled, and such a click must leave the profile
        // alone.
        QTest::mouseClick(Control(c.button), Qt::LeftButton);
        EXPECT_EQ(Signature(*editor), c.expected);
        // The text compared with is the starting profile: nothing changed, so nothing may be
        // reported.
        EXPECT_EQ(Modified(), std::string(c.expected) == "40:950,600|1:500,720" ? 0 : 1);
    }
}

TEST_F(EditorTest, AnEmptyProfileTakesItsFirstStageFromAnyClick)
{
    Fill(MakeProtocol({}));
    // With no stages there is no step to point at, so any place on the graph has to do as the
    // insertion point.
    ClickAt(100, 100);
    QTest::mouseClick(Control(IDC_QZ_ADDSTEP), Qt::LeftButton);
    EXPECT_EQ(editor->GetNumStages(), 0) << "no stage to put a step in";
    QTest::mouseClick(Control(IDC_QZ_ADDCYCLE), Qt::LeftButton);
    EXPECT_EQ(Signature(*editor), "40:950,600");
    const TAGTCYCLE c = Stage(0);
    EXPECT_EQ(c.steps[0].holdTime, 15);
    EXPECT_EQ(c.steps[1].holdTime, 60);
    // The flag stays 0 in the stage itself despite the 40 repetitions; it is worked out from the
    // count when GetThermalProtocol writes the record.
    EXPECT_EQ(c.cyclingFlag, 0u);
}

TEST_F(EditorTest, FullProfilesAndStagesTakeNothingMore)
{
    std::vector<StepSpec> nine(9, StepSpec{500, 60});
    std::vector<StepSpec> eight(8, StepSpec{500, 60});
    Fill(MakeProtocol({{1, nine}, {1, eight}}));
    // The first stage already has nine steps, so the place within it makes no difference.
    PointAt(0, 4, true);
    QTest::mouseClick(Control(IDC_QZ_ADDSTEP), Qt::LeftButton);
    EXPECT_EQ(Stage(0).stepCount, 9) << "a ninth step is the last";
    // After the last of eight steps: the new step gets index 8, the ninth and last place.
    PointAt(1, 7, false);
    QTest::mouseClick(Control(IDC_QZ_ADDSTEP), Qt::LeftButton);
    EXPECT_EQ(Stage(1).stepCount, 9);
    EXPECT_EQ(Stage(1).steps[8].temperature, 500);
    EXPECT_EQ(Stage(1).steps[8].holdTime, 120);

    // The buttons stop one stage short of the 17 that a populated record may bring in.
    std::vector<StageSpec> sixteen(16, StageSpec{1, {{500, 60}}});
    Fill(MakeProtocol(sixteen));
    PointAt(15, 0, false);
    QTest::mouseClick(Control(IDC_QZ_ADDHOLD), Qt::LeftButton);
    EXPECT_EQ(editor->GetNumStages(), 16) << "the add buttons stop at 16 stages";
    // With 15 stages the same click must still succeed, which shows that the limit is 16 and not
    // lower.
    sixteen.pop_back();
    Fill(MakeProtocol(sixteen));
    PointAt(14, 0, false);
    QTest::mouseClick(Control(IDC_QZ_ADDHOLD), Qt::LeftButton);
    EXPECT_EQ(editor->GetNumStages(), 16);
    EXPECT_EQ(presenter.MessageBoxes().size(), 0u) << "silently";
}

TEST_F(EditorTest, ANewStepTakesTheFlagsAndRampOfThePlaceItTakes)
{
    Fill(TwoByTwo());
    // Changed through SetStageData because populating does not take over flags and ramps.
    TAGTCYCLE c = Stage(0);
    c.steps[1].flags = 6;
    c.steps[1].ramp = 40;
    editor->SetStageData(0, c);
    PointAt(0, 1, true);
    QTest::mouseClick(Control(IDC_QZ_ADDSTEP), Qt::LeftButton);
    c = Stage(0);
    // The new step took index 1 together with the flags and ramp found there, and the 60.0 step
    // moved on to index 2.
    EXPECT_EQ(c.steps[1].temperature, 500);
    EXPECT_EQ(c.steps[1].flags, 6u);
    EXPECT_EQ(c.steps[1].ramp, 40);
    EXPECT_EQ(c.steps[2].temperature, 600);
    TAGTPROTOCOL out;
    editor->GetThermalProtocol(out);
    EXPECT_EQ(out.stages[0].steps[1].flags, 6u);
    // The ramp of 40 exists just inside the editor; the record still gets 100, while the flags are
    // passed on.
    EXPECT_EQ(out.stages[0].steps[1].ramp, 100);
}

TEST_F(EditorTest, ThermalCyclerControlsFollowTheRunState)
{
    Fill(TwoByTwo());
    editor->EnableTCControls(0);
    for (int id : {IDC_QZ_ADDCYCLE, IDC_QZ_ADDHOLD, IDC_QZ_ADDSTEP, IDC_QZ_DISSOCIATION})
        EXPECT_FALSE(Strip().GetDlgItem(id)->IsWindowEnabled()) << id;
    // This point is at a stage boundary, where the button would normally be enabled, so setting a
    // point must not override the run state.
    PointAt(0, 0, true);
    EXPECT_FALSE(Strip().GetDlgItem(IDC_QZ_ADDCYCLE)->IsWindowEnabled()) << "not while the controls are off";
    // The two switches are independent: turning the cycler controls back on must not bring back a
    // dissociation box that was disabled separately.
    editor->EnableDissociationControls(false);
    editor->EnableTCControls(1);
    EXPECT_TRUE(Strip().GetDlgItem(IDC_QZ_ADDSTEP)->IsWindowEnabled());
    EXPECT_FALSE(Strip().GetDlgItem(IDC_QZ_DISSOCIATION)->IsWindowEnabled());
}

// ---- deleting ranges --------------------------------------------------------------------

struct RangeCase {
    const char* name;
    // The step clicked first and the one clicked with Shift. The second may lie before the first,
    // and both ends belong to the range.
    int fromStage, fromStep, toStage, toStep;
    const char* expected;
};

TEST_F(EditorTest, DeleteRemovesTheSelectedRange)
{
    // A stage that loses all its steps disappears. From stage 1 step 1 back to stage 0 step 1, the
    // range takes 600, 500 and 720, so the second stage goes and 40:950 remains.
    const RangeCase cases[] = {
        {"across two stages", 0, 1, 1, 0, "40:950|1:720"},
        {"a whole stage", 0, 0, 0, 1, "1:500,720"},
        {"a shift-click before the point", 1, 1, 0, 1, "40:950"},
        {"everything", 0, 0, 1, 1, ""},
        {"one step", 1, 0, 1, 0, "40:950,600|1:720"},
    };
    for (const RangeCase& c : cases) {
        // Both keys must act alike, and the profile is filled again for each.
        for (int key : {Qt::Key_Delete, Qt::Key_Backspace}) {
            SCOPED_TRACE(c.name);
            Fill(TwoByTwo());
            Click(Spot(1, c.fromStage, c.fromStep));
            Click(Spot(1, c.toStage, c.toStep), Qt::ShiftModifier);
            // Selecting a range gives up the insertion point, so the two are not active at once.
            EXPECT_EQ(Graph().m_nInsertMode, 0);
            QTest::keyClick(Graph().GetWidget(), static_cast<Qt::Key>(key));
            EXPECT_EQ(Signature(*editor), c.expected);
            // One deletion is one notice, even when it spans stages.
            EXPECT_EQ(Modified(), 1);
            // The selection must be dropped, since its indexes may now point beyond the list.
            EXPECT_EQ(Graph().m_nSelStartStage, CQZThermalEditGraph::kNone);
        }
    }
}

TEST_F(EditorTest, DeleteWithoutARangeDoesNothing)
{
    Fill(TwoByTwo());
    // An insertion point alone is not a range, so Delete has nothing to act on.
    PointAt(0, 1, true);
    QTest::keyClick(Graph().GetWidget(), Qt::Key_Delete);
    ClickAt(5, 2); // outside every region: the selection is cleared
    QTest::keyClick(Graph().GetWidget(), Qt::Key_Delete);
    EXPECT_EQ(Signature(*editor), "40:950,600|1:500,720");
    EXPECT_EQ(Modified(), 0);

    editor.reset();
    Open(&host, true);
    Fill(TwoByTwo());
    // The range is selected just as in edit mode, so it is the mode that stops the deletion.
    Click(Spot(1, 0, 0));
    Click(Spot(1, 0, 1), Qt::ShiftModifier);
    QTest::keyClick(Graph().GetWidget(), Qt::Key_Delete);
    EXPECT_EQ(Signature(*editor), "40:950,600|1:500,720") << "nothing is deleted in plate-read mode";
}

// ---- the strip's values ------------------------------------------------------------------

// Puts text into an edit box and moves the focus on. Typed, the text passes
// through its prefixes (and each valid one is taken over as it appears);
// otherwise it arrives whole.
void EnterAndLeave(QWidget* edit, const std::string& text, QWidget* next, bool typed)
{
    edit->setFocus();
    // Leaving the box means nothing if it never had the focus. The ASSERT ends this helper alone;
    // the calling test carries on.
    ASSERT_EQ(QApplication::focusWidget(), edit);
    auto* line = qobject_cast<QLineEdit*>(edit);
    if (typed) {
        // Selecting the old text first lets the typed keys replace it.
        line->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
    } else {
        line->setText(QString::fromStdString(text));
    }
    // The focus change is what triggers the check, so whatever the caller wants to examine happens
    // in this call.
    next->setFocus();
}

TEST_F(EditorTest, SampleVolumeIsCheckedWhenTheBoxLosesTheFocus)
{
    // The limits themselves, 5 and 100, are accepted and their neighbours refused. Typing 101
    // passes through the valid 10, yet the refusal brings back 50, the volume from before the
    // edit.
    const struct {
        const char* typed;
        int stored;
        bool refused;
    } cases[] = {{"4", 50, true}, {"100", 100, false}, {"101", 50, true}, {"5", 5, false}, {"", 50, true}};
    const std::string message = "Invalid Sample Volume.\n\nPlease enter a valid Sample Volume value: [5, 100]";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Fill(TwoByTwo());
        presenter.Clear();
        if (c.refused)
            presenter.ScriptAnswer(IDOK);
        // An empty text has no keys to send, so that case is set as a whole.
        EnterAndLeave(Control(IDC_QZ_SAMPLEVOLUME), c.typed, Control(IDC_QZ_HELP), *c.typed != 0);
        EXPECT_EQ(editor->GetSampleVolume(), c.stored);
        // The box itself must show the stored volume too, also after a refusal.
        EXPECT_EQ(Strip().GetDlgItemText(IDC_QZ_SAMPLEVOLUME), std::to_string(c.stored));
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(boxes[0].text, message);
            EXPECT_EQ(boxes[0].caption, "K4Q KVR");
            EXPECT_EQ(boxes[0].flags, orvex::mb::ICONEXCLAMATION);
            EXPECT_EQ(boxes[0].owner, nullptr) << "the main window's, and there is none";
        }
    }
}

TEST_F(EditorTest, MeltingStartIsTypedInDegreesAndRounded)
{
    // The text is rounded to tenths before the limits are applied: 19.99 becomes 200 and is
    // accepted, 60.04 becomes 600, but 60.06 becomes 601 and is refused. Text that is not a number
    // is refused as well.
    const struct {
        const char* typed;
        int stored;
        bool refused;
    } cases[] = {{"20", 200, false}, {"60.0", 600, false}, {"19.99", 200, false}, {"60.04", 600, false},
                 {"60.06", 550, true}, {"15", 550, true},  {"abc", 550, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TAGTPROTOCOL p = TwoByTwo();
        // The start temperature box is enabled only while the dissociation protocol is on, and it
        // must be enabled to take the focus.
        p.appendMelting = 1;
        p.meltingStartTemp = 550;
        Fill(p);
        presenter.Clear();
        if (c.refused)
            presenter.ScriptAnswer(IDOK);
        // Set as a whole, so that the beginnings of a number are not taken over on the way.
        EnterAndLeave(Control(IDC_QZ_MELTSTART), c.typed, Control(IDC_QZ_HELP), false);
        EXPECT_EQ(editor->GetMeltingStartTemp(), c.stored);
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            // The message repeats the text as typed, after a leading blank, and names the value
            // that will come back.
            EXPECT_EQ(boxes[0].text, std::string(" ") + c.typed +
                                         " is an Invalid Starting Temperature\nValues must be in the range "
                                         "[20.0, 60.0]\nOriginal value of 55.0 will be restored.");
            EXPECT_EQ(boxes[0].owner, Strip().GetWidget()) << "the strip owns this one";
        }
        EXPECT_EQ(Strip().GetDlgItemText(IDC_QZ_MELTSTART),
                  std::to_string(c.stored / 10) + "." + std::to_string(c.stored % 10));
    }
}

TEST_F(EditorTest, AnInvalidStartAtGetThermalProtocolIsToldOnce)
{
    TAGTPROTOCOL p = TwoByTwo();
    p.appendMelting = 1;
    Fill(p);
    QWidget* melt = Control(IDC_QZ_MELTSTART);
    melt->setFocus();
    qobject_cast<QLineEdit*>(melt)->selectAll();
    QTest::keyClicks(melt, "15");
    // One answer is queued for the one message expected; the later focus loss has to manage
    // without.
    presenter.ScriptAnswer(IDOK);
    TAGTPROTOCOL out = MakeProtocol({});
    // The call checks the text still being edited, without waiting for a focus loss, and returns
    // 0.
    EXPECT_EQ(editor->GetThermalProtocol(out), 0);
    EXPECT_EQ(out.stageCount, 2) << "the header is written before the check";
    EXPECT_EQ(out.meltingStartTemp, 600) << "the rest is not";
    Control(IDC_QZ_HELP)->setFocus();
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u) << "the focus loss after it shows nothing";
    // The refusal has put the old start back into the box, which is why the second call succeeds.
    EXPECT_EQ(Strip().GetDlgItemText(IDC_QZ_MELTSTART), "60.0");
    EXPECT_EQ(editor->GetThermalProtocol(out), 1);
}

TEST_F(EditorTest, EnterInTheStripBeepsOnAnInvalidStart)
{
    TAGTPROTOCOL p = TwoByTwo();
    p.appendMelting = 1;
    Fill(p);
    QWidget* melt = Control(IDC_QZ_MELTSTART);
    melt->setFocus();
    QTest::keyClick(melt, Qt::Key_Return);
    // Discards what the first Enter, pressed on a valid value, has recorded, so that the beeps
    // counted belong to the second.
    presenter.Clear();
    qobject_cast<QLineEdit*>(melt)->selectAll();
    QTest::keyClicks(melt, "70");
    presenter.ScriptAnswer(IDOK);
    QTest::keyClick(melt, Qt::Key_Return);
    int beeps = 0;
    // Adds 1 for each recorded call of that kind.
    for (const auto& call : presenter.Calls())
        beeps += call.kind == "Beep";
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_TRUE(editor->GetWidget()->isVisible()) << "Enter closes nothing";
    presenter.Clear();
    Control(IDC_QZ_HELP)->setFocus();
}

TEST_F(EditorTest, EnterAndEscapeDoNotCloseTheEmbeddedEditor)
{
    Fill(TwoByTwo());
    // In a dialog these keys usually mean Cancel and OK. Sent to the graph with no edit box open,
    // they must leave the window, its handle and the profile as they were.
    Graph().GetWidget()->setFocus();
    QTest::keyClick(Graph().GetWidget(), Qt::Key_Escape);
    QTest::keyClick(Graph().GetWidget(), Qt::Key_Return);
    EXPECT_TRUE(editor->GetWidget()->isVisible());
    EXPECT_NE(editor->GetSafeHwnd(), nullptr);
    EXPECT_EQ(Signature(*editor), "40:950,600|1:500,720");
}

TEST_F(EditorTest, DissociationLocksZ400EmulationOn)
{
    TAGTPROTOCOL p = TwoByTwo();
    // Starts with emulation off, so that its being on later can be traced to the click on
    // Dissociation.
    p.z400Emulation = 0;
    Fill(p);
    CWnd* z400 = Strip().GetDlgItem(IDC_QZ_Z400);
    EXPECT_EQ(Strip().IsDlgButtonChecked(IDC_QZ_Z400), 0);
    EXPECT_FALSE(Strip().GetDlgItem(IDC_QZ_MELTSTART)->IsWindowEnabled());
    QTest::mouseClick(Control(IDC_QZ_DISSOCIATION), Qt::LeftButton);
    EXPECT_EQ(editor->GetAppendMeltingProtocol(), 1);
    EXPECT_EQ(Strip().IsDlgButtonChecked(IDC_QZ_Z400), 1);
    EXPECT_FALSE(z400->IsWindowEnabled());
    EXPECT_TRUE(Strip().GetDlgItem(IDC_QZ_MELTSTART)->IsWindowEnabled());
    QTest::mouseClick(Control(IDC_QZ_DISSOCIATION), Qt::LeftButton);
    EXPECT_EQ(editor->GetAppendMeltingProtocol(), 0);
    EXPECT_TRUE(z400->IsWindowEnabled());
    // Switching dissociation off releases the box but does not bring back the earlier 0; the user
    // has to clear it with a click of its own.
    EXPECT_EQ(Strip().IsDlgButtonChecked(IDC_QZ_Z400), 1) << "unlocked but still on";
    TAGTPROTOCOL out;
    editor->GetThermalProtocol(out);
    EXPECT_EQ(out.z400Emulation, 1);
    QTest::mouseClick(Control(IDC_QZ_Z400), Qt::LeftButton);
    editor->GetThermalProtocol(out);
    EXPECT_EQ(out.z400Emulation, 0);
    // The notices for these clicks go through the queue, so it is run before they are counted: two
    // clicks on Dissociation and one on Z400.
    orvex::fw::ProcessPosted();
    EXPECT_EQ(Modified(), 3) << "each click reaches the host";
}

TEST_F(EditorTest, HelpOpensTheEditorsTopic)
{
    QTest::mouseClick(Control(IDC_QZ_HELP), Qt::LeftButton);
    std::vector<std::string> pages;
    // Other recorded calls are skipped, since just the help requests matter here.
    for (const auto& call : presenter.Calls())
        if (call.kind == "Help")
            pages.push_back(call.text);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("/TVQK4Q.chm#1070"), std::string::npos) << pages[0];
    presenter.Clear();
    // Of these two requests one reaches the presenter, and it names the help file without a topic
    // number.
    Strip().WinHelp(5, 1);
    Strip().WinHelp(1070, 2);
    ASSERT_EQ(presenter.Calls().size(), 1u);
    // The 11 characters compared are the length of the file name with its slash, so a topic added
    // at the end would fail the check.
    EXPECT_EQ(presenter.Calls()[0].text.substr(presenter.Calls()[0].text.size() - 11), "/TVQK4Q.chm");
}

// ---- tabs --------------------------------------------------------------------------------

TEST_F(EditorTest, ChangingTheTabClearsTheSelection)
{
    Fill(TwoByTwo());
    // Leaves an insertion point after a step, mode 2, for the tab change to clear.
    PointAt(0, 1, false);
    auto* bar = editor->GetTab().GetWidget()->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(editor->IsThermalEditMode());
    // Clicks the tab bar itself instead of calling SetCurSel, so the notification of a real tab
    // change is tested too.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_TRUE(editor->IsAutoIncrementMode());
    EXPECT_EQ(editor->GetViewMode(), 1);
    // The view mode switches at once, but the insertion point survives until the posted message
    // has run.
    EXPECT_EQ(Graph().m_nInsertMode, 2) << "the click is posted";
    orvex::fw::ProcessPosted();
    EXPECT_EQ(Graph().m_nInsertMode, 0);
    EXPECT_EQ(Graph().m_nSelStartStage, CQZThermalEditGraph::kNone);
    uint16_t a, b;
    int before;
    // Returns 0 when there is no insertion point.
    EXPECT_EQ(editor->GetInsertionLocation(a, b, before), 0);
    // The second tab has the increment boxes in place of the temperature boxes, so kind 4 exists
    // and kind 3 does not.
    EXPECT_NE(Spot(4, 0, 0), nullptr) << "auto increment boxes";
    EXPECT_EQ(Spot(3, 0, 0), nullptr);
}

TEST_F(EditorTest, InsideAPanelTheEditorAndItsStripAreChildren)
{
    // Declared before the editor so that it is destroyed after it; the editor is its child.
    CWnd panel;
    ASSERT_TRUE(panel.Create(nullptr, CRect(0, 0, 700, 500)));
    CQZThermalEdit inside(&host, false, &panel);
    ASSERT_TRUE(inside.Create(&panel));
    EXPECT_FALSE(inside.GetWidget()->isWindow());
    EXPECT_EQ(inside.GetWidget()->window(), panel.GetWidget());
    EXPECT_FALSE(inside.GetControls().GetWidget()->isWindow());
    // The tab control keeps 30 pixels clear on each side, so 640 x 480 gives 30 to 610 across and
    // 30 to 450 down. The strip then starts at 30 + 10 = 40.
    inside.MoveWindow(0, 0, 640, 480);

    // The tab control 30 pixels inside, the strip at its bottom 10 pixels
    // from its left, the graph between the headers and the strip.
    CRect tab, strip, graph;
    inside.GetTab().GetWindowRect(&tab);
    inside.GetControls().GetWindowRect(&strip);
    inside.GetGraph()->GetWindowRect(&graph);
    EXPECT_EQ(tab, CRect(30, 30, 610, 450));
    EXPECT_EQ(strip.left, 40);
    EXPECT_EQ(graph.bottom, strip.top);
    EXPECT_GT(graph.top, tab.top);
    EXPECT_LE(strip.bottom, tab.bottom);
}

// At the dialog font every text of the strip shows whole: each label,
// check box and button is as wide as its text needs, no control lies over
// another, and the grab shows "Sample Volume" to its last letter.
TEST_F(EditorTest, TheStripsTextsShowWholeAndNoControlCoversAnother)
{
    QWidget* strip = Strip().GetWidget();
    std::vector<QWidget*> controls;
    // The child list may also contain objects that are not widgets, such as layouts, and windows
    // of their own; neither takes up room in the strip.
    for (QObject* o : strip->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            controls.push_back(w);
    // Makes sure there are controls to check, since the loops below would pass on an empty list.
    ASSERT_GE(controls.size(), 11u);
    for (QWidget* w : controls) {
        // Read through the property system because the controls are of different classes; it is
        // used to name a control in failure messages.
        const std::string text = w->property("text").toString().toStdString();
        // A push button's size hint has a style's least width; its text
        // needs only a little room at each side.
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            // Three pixels on each side of the text are enough for a button.
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 6, b->width()) << text;
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            // Room to spare for a face a fifth wider than the dialog font's
            // (the desktop's own face cut "Dissociation Protoco").
            EXPECT_LE(box->sizeHint().width() + box->fontMetrics().horizontalAdvance(box->text()) / 5, box->width())
                << text;
        } else if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
            EXPECT_LE(w->sizeHint().width(), w->width()) << text;
        }
        EXPECT_LE(w->geometry().right(), strip->width()) << text;
        for (QWidget* other : controls) {
            // A control with an empty rectangle covers nothing and is left out.
            if (other != w && !other->geometry().isEmpty()) {
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << text << " and " << other->property("text").toString().toStdString();
            }
        }
    }

    QLabel* label = nullptr;
    // The label is found by its text, which must therefore stay the same as in the template.
    for (QWidget* w : controls)
        if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == "Sample Volume")
            label = l;
    ASSERT_NE(label, nullptr);
    // Converted to a plain 32-bit format so that pixel colours are read the same way whatever the
    // screen uses.
    const QImage shot = strip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromStdString(std::string(QZ_TEST_OUT) + "/thermal-strip.png"));
    // The text's dark pixels, from its first column to its last, span what
    // the font says the text is wide.
    const QRect band = label->geometry();
    const QRect box = Control(IDC_QZ_SAMPLEVOLUME)->geometry();
    // -1 means that no dark pixel has been found; the ASSERT after the scan relies on it.
    int first = -1, last = -1;
    // Goes column by column from the label's left edge, over its full height, so first and last
    // become the outermost columns that contain ink.
    for (int x = band.left(); x < box.right(); ++x)
        for (int y = band.top(); y <= band.bottom(); ++y)
            if (qGray(shot.pixel(x, y)) < 96 && x < box.left()) {
                if (first < 0)
                    first = x;
                last = x;
            }
    ASSERT_GE(first, 0);
    const int advance = label->fontMetrics().horizontalAdvance(label->text());
    // Three pixels are allowed because the advance includes the blank space beside the first and
    // last letter.
    EXPECT_GE(last - first + 1, advance - 3) << "the text is cut";
    EXPECT_LT(last, box.left());
}

TEST_F(EditorTest, TheEditorsTemplatesComeFromItsOwnModule)
{
    // The template numbers and the texts below show that the resources were loaded from the
    // editor's module, although no module is current any more once creation is over.
    EXPECT_EQ(editor->GetTemplateId(), IDD_QZ_THERMALEDIT);
    EXPECT_EQ(Strip().GetTemplateId(), IDD_QZ_THERMALEDIT_CONTROLS);
    EXPECT_EQ(orvex::fw::CurrentResourceModule(), "") << "the module is restored after Create";
    EXPECT_EQ(Strip().GetDlgItemText(IDC_QZ_DISSOCIATION), "Dissociation Protocol");
    EXPECT_EQ(Strip().GetDlgItemText(IDC_QZ_Z400), "Z400 Emulation");
    auto* bar = editor->GetTab().GetWidget()->findChild<QTabBar*>();
    EXPECT_EQ(bar->tabText(0), "Thermal Profile");
    EXPECT_EQ(bar->tabText(1), "Auto Increment");
}

} // namespace
