/*
 * Drives a live thermal profile editor with simulated clicks and keys, then checks what the graph
 * stores, draws and prints. A test fills the editor with a protocol, finds a box by kind, stage
 * and step, types into the edit box that opens there, and reads back the stage data, recorded
 * message boxes and change notices. Temperatures are held in tenths of a degree and times in
 * seconds, so 72.5 is 725 and 2:00 is 120. Drawing is checked by sampling pixels of a grabbed
 * image, the listing by printing to PDF and reading it with the pdftotext and pdfinfo command-line
 * tools.
 */
#include "EditorFixture.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

using namespace qztest;

namespace {

// ---- in-place editing ------------------------------------------------------------------

struct TypedCase {
    // Selects the box to edit, with the numbering Field uses: 2 repetitions, 3 temperature, 4
    // temperature increment, 5 hold time, 6 time increment.
    int kind;
    int stage; // stage 0: 40 x 95.0 for 0:15; stage 1: 1 x 50.0 for 2:00
    std::string typed;
    int stored;             // the value afterwards
    const char* message;    // null when accepted
};

// Reads the stored number behind a box of the given kind, in the record's own units. Steps are
// read at index 0, so a case must edit the first step of its stage; kind 6 falls to the default
// branch.
int Field(const TAGTCYCLE& c, int kind)
{
    switch (kind) {
    case 2:
        return c.repetitions;
    case 3:
        return c.steps[0].temperature;
    case 4:
        return c.steps[0].extensionTemp;
    case 5:
        return c.steps[0].holdTime;
    default:
        return c.steps[0].extensionTime;
    }
}

TEST_F(EditorTest, InPlaceValuesAreCheckedAgainstTheirLimits)
{
    // Spelled out because the limits 1 and 99 are part of the text; the other messages are
    // compared with the constants the editor's headers provide.
    const char* reps = "Invalid Repetition Value.\n\nPlease enter a valid value: [1, 99]";
    const char* temp = qz::kInvalidTemperature;
    const char* ext = qz::kInvalidExtensionTemperature;
    const char* far = qz::kExtensionOutOfRange;
    const char* time = qz::kInvalidTime;
    const char* extTime = qz::kInvalidExtensionTime;
    // Worked values: "72.5" is 725 tenths, "1:5" is 60 + 5 = 65 seconds, a bare "5" is five
    // minutes or 300, "999:59" is 999 x 60 + 59 = 59999, and "-9:59" is -599. A temperature with
    // two decimals is refused even when it lies in range, as "95.25" shows, and any trailing
    // character refuses the whole text rather than being cut off. In refused rows the stored
    // number is the one the protocol was filled with.
    const std::vector<TypedCase> cases = {
        {2, 0, "30", 30, nullptr},
        {2, 0, "99", 99, nullptr},
        {2, 0, "0", 40, reps},
        {2, 0, "100", 40, reps},
        {2, 0, "-5", 40, reps},
        {2, 0, "12a", 40, reps},
        {2, 0, "", 40, reps},
        {2, 0, "99999999999", 40, reps},
        {3, 1, "4", 40, nullptr},
        {3, 1, "99.9", 999, nullptr},
        {3, 1, "72.5", 725, nullptr},
        {3, 1, ".5", 500, temp},
        {3, 1, "95.25", 500, temp},
        {3, 1, "95.05", 500, temp},
        {3, 1, "3.9", 500, temp},
        {3, 1, "100", 500, temp},
        {3, 1, "-50", 500, temp},
        {3, 1, "-", 500, temp},
        {3, 1, ".", 500, temp},
        {3, 1, "95.5x", 500, temp},
        {3, 1, "\xef\xbc\x95\xef\xbc\x90", 500, temp}, // full-width digits
        {3, 1, std::string(300, '5'), 500, temp},
        {4, 1, "10.0", 100, nullptr},
        {4, 1, "-0.5", -5, nullptr},
        {4, 1, ".5", 5, nullptr},
        {4, 1, "10.1", 0, ext},
        {4, 1, "11", 0, ext},
        {4, 1, ".", 0, ext},
        {4, 0, "1.0", 0, far},  // 950 + 40 x 10 > 999
        {4, 0, "0.1", 1, nullptr}, // 950 + 40 x 1 = 990
        {5, 1, "5", 300, nullptr},
        {5, 1, ":30", 30, nullptr},
        {5, 1, "999:59", 59999, nullptr},
        {5, 1, "1:5", 65, nullptr},
        {5, 1, "-1:00", 120, time},
        {5, 1, "1000:00", 120, time},
        {5, 1, "1:60", 120, time},
        {5, 1, "1:05x", 120, time},
        {5, 1, ":", 120, time},
        {6, 1, "-9:59", -599, nullptr},
        {6, 1, "9:59", 599, nullptr},
        {6, 1, "10:00", 0, extTime},
        {6, 1, "-10", 0, extTime},
    };
    for (const TypedCase& c : cases) {
        // Cut to 20 characters because one case types 300 digits.
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " typed '" + c.typed.substr(0, 20) + "'");
        // Filling again for each case makes the cases independent: a value accepted in one row
        // cannot serve as the starting value of the next.
        Fill(MakeProtocol({{40, {{950, 15}}}, {1, {{500, 120}}}}));
        // The increments, kinds 4 and 6, have their boxes on the second tab, so the tab must be
        // chosen before the box is looked for.
        editor->GetTab().SetCurSel(c.kind == 4 || c.kind == 6 ? 1 : 0);
        presenter.Clear();
        // The answer is queued before Enter is sent, since the message box is raised while that
        // key is handled. Accepted cases queue none.
        if (c.message)
            presenter.ScriptAnswer(IDOK);
        const int kind = c.kind;
        EditValue(kind, c.stage, 0, c.typed);
        EXPECT_FALSE(Graph().m_Edit.IsWindowVisible()) << "Enter closes the box";
        EXPECT_EQ(Field(Stage(c.stage), c.kind), c.stored);
        const auto boxes = presenter.MessageBoxes();
        // An ASSERT, because boxes[0] is read below and must exist.
        ASSERT_EQ(boxes.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(boxes[0].caption, "K4Q KVR");
            // A refused value must not mark the document as changed.
            EXPECT_EQ(Modified(), 0);
            // (Enter itself lands in the hidden box after the reset.)
            std::string shown = Graph().m_Edit.GetWindowText();
            // The newline left by Enter is removed so that just the number is compared.
            std::erase(shown, '\n');
            // After a refusal by Enter the hidden box holds the raw number, not the drawn form:
            // 500 rather than 50.0, and 120 rather than 2:00.
            EXPECT_EQ(shown, std::to_string(c.stored)) << "the stored value, plainly";
        } else {
            EXPECT_EQ(Modified(), 1);
        }
    }
}

TEST_F(EditorTest, TheEditBoxOpensWithTheValueAsDrawn)
{
    // One step with every value set: 950 is drawn as 95.0, 75 seconds as 1:15, an increment of -5
    // tenths as -0.5 and one of -30 seconds as -0:30. The sign must survive although the whole
    // part is zero.
    Fill(MakeProtocol({{40, {{950, 75, -5, -30}}}}));
    const struct {
        int tab, kind;
        const char* text;
    } cases[] = {{0, 2, "40"}, {0, 3, "95.0"}, {0, 5, "1:15"}, {1, 4, "-0.5"}, {1, 6, "-0:30"}};
    // The profile is not filled again between the cases, so the change notices add up over the
    // loop, one for each of the five boxes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        editor->GetTab().SetCurSel(c.tab);
        Click(Spot(c.kind, 0, 0));
        ASSERT_TRUE(Graph().m_Edit.IsWindowVisible());
        EXPECT_EQ(Graph().m_Edit.GetWindowText(), c.text);
        // A click elsewhere only closes the box (the value stays as it was).
        ClickAt(2, 2);
        EXPECT_FALSE(Graph().m_Edit.IsWindowVisible());
        EXPECT_EQ(Graph().m_nInsertMode, 0);
    }
    EXPECT_EQ(Modified(), 5) << "each unchanged value is taken over again";
}

// Destroying the editor takes the focus from an open edit box, and a focus loss is normally the
// moment its text is checked. The test makes sure that this last check neither shows a message nor
// reports a change.
TEST_F(EditorTest, ClosingTheEditorWithAnOpenEditBoxIsQuiet)
{
    Fill(TwoByTwo());
    Click(Spot(3, 0, 0));
    ASSERT_TRUE(Graph().m_Edit.IsWindowVisible());
    // Without the focus in the box the test would prove nothing, because no focus loss would
    // follow from the destruction.
    ASSERT_EQ(QApplication::focusWidget(), EditBox());
    // 1.0 degree lies below the lowest temperature taken, 4.0.
    Graph().m_Edit.SetWindowText("1"); // would be refused
    editor.reset();
    // Runs whatever the destruction left in the message queue, so that a late message box or
    // notice would be counted below.
    orvex::fw::ProcessPosted();
    EXPECT_EQ(presenter.MessageBoxes().size(), 0u);
    EXPECT_EQ(Modified(), 0);
}

TEST_F(EditorTest, PlateReadModeShowsValuesThatCannotBeOpened)
{
    editor.reset();
    // The second argument opens the editor in plate-read mode; the mode is given at opening, so
    // the fixture's editor is replaced.
    Open(&host, true);
    Fill(TwoByTwo());
    // Spot gives null when the graph has no such box. In this mode the value boxes of kinds 2 and
    // 5 are replaced by boxes of kind 0.
    EXPECT_EQ(Spot(2, 0), nullptr);
    EXPECT_EQ(Spot(5, 0, 0), nullptr);
    EXPECT_NE(Spot(0, 0, 0), nullptr);
    int kind0 = 0;
    // Each comparison adds 0 or 1. With two stages of two steps the total is 2 repetition boxes
    // plus 2 x 2 time boxes, 6 in all.
    for (const Hotspot& h : Graph().m_Hotspots)
        kind0 += h.kind == 0;
    EXPECT_EQ(kind0, 2 + 4) << "two repetition boxes and four time boxes";
    // The box is there to be hit, but a click on it must open nothing.
    Click(Spot(0, 0, 0));
    EXPECT_FALSE(Graph().m_Edit.IsWindowVisible());
}

// Counts a pixel as drawn when its grey value, from 0 for black to 255 for white, is below 100,
// which leaves pale colours out. The point must lie inside the image.
bool Dark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 100; }

// The applications' default profile: 50.0 for 2:00; 95.0 for 10:00;
// 40 x (95.0 for 0:15, 60.0 for 1:00).
TAGTPROTOCOL DefaultShape()
{
    // Three stages of which the last, at index 2, is the cycling one; its second step, 60.0 for
    // 1:00, is the neighbour of the step the next test adds.
    return MakeProtocol({{1, {{500, 120}}}, {1, {{950, 600}}}, {40, {{950, 15}, {600, 60}}}});
}

TEST_F(EditorTest, TabAndClicksCarryTypedValuesFromBoxToBox)
{
    Fill(DefaultShape());
    // After the cycling stage's 60.0 step: Add Step, then its temperature
    // typed, Tab into its time, the time typed, Tab.
    PointAt(2, 1, false);
    QTest::mouseClick(Control(IDC_QZ_ADDSTEP), Qt::LeftButton);
    ASSERT_EQ(Stage(2).stepCount, 3);
    // The insertion point follows the new step: its bar closes the stage
    // after the step, not between the step and the rest of its stage.
    uint16_t atStage = 0, atStep = 0;
    // Starts at a value that is neither 0 nor 1, so the check below also shows that the call wrote
    // it.
    int before = -1;
    ASSERT_EQ(editor->GetInsertionLocation(atStage, atStep, before), 1);
    EXPECT_EQ(atStage, 2);
    EXPECT_EQ(atStep, 2);
    EXPECT_EQ(before, 0);
    // Kind 1 is the region of a whole step, and its rectangle gives the step's left and right edge
    // in the graph.
    const Hotspot* sixty = Spot(1, 2, 1);
    const Hotspot* added = Spot(1, 2, 2);
    ASSERT_TRUE(sixty && added);
    const QImage shot = Graph().Grab();
    shot.save(QString(QZ_TEST_OUT) + "/thermal-edit-added.png");
    // Close to the bottom, under the temperature scale, so no plateau can be mistaken for the bar.
    // At a height of 300, for example, 0.0 degrees is drawn at 290 and this row is 296.
    const int low = Graph().m_nUsableHeight - 4;
    // The bar belongs at the right edge of the added step, since the point lies after it. The step
    // before it must have no bar at its own right edge.
    EXPECT_TRUE(Dark(shot, added->rect.right - 2, low));
    EXPECT_FALSE(Dark(shot, sixty->rect.right - 2, low));
    Click(Spot(3, 2, 2));
    // Typing replaces the opened text: the box shows the old temperature, and the result is 720,
    // which would not follow if the keys were appended.
    QTest::keyClicks(EditBox(), "72");
    QTest::keyClick(EditBox(), Qt::Key_Tab);
    ASSERT_TRUE(Graph().m_Edit.IsWindowVisible()) << "Tab goes on into the step's time box";
    // A step made by Add Step holds for 120 seconds until it is edited.
    EXPECT_EQ(Graph().m_Edit.GetWindowText(), "2:00");
    const Hotspot* time = Spot(5, 2, 2);
    ASSERT_NE(time, nullptr);
    // The single edit box must have moved over the time value; one pixel is allowed for halving an
    // odd width.
    EXPECT_NEAR(Graph().m_Edit.GetWidget()->geometry().center().x(), (time->rect.left + time->rect.right) / 2, 1);
    QTest::keyClicks(EditBox(), "0:30");
    QTest::keyClick(EditBox(), Qt::Key_Tab);
    // Each Tab stored the value it left: 72 became 720 tenths and 0:30 became 30 seconds, without
    // Enter being pressed.
    EXPECT_EQ(Stage(2).steps[2].temperature, 720);
    EXPECT_EQ(Stage(2).steps[2].holdTime, 30);
    // Past the last value box nothing stays open to show a stale value.
    EXPECT_FALSE(Graph().m_Edit.IsWindowVisible());

    // Shift+Tab goes back a box.
    Click(Spot(5, 2, 2));
    QTest::keyClick(EditBox(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(Graph().m_Edit.IsWindowVisible());
    // The box reopens on the stored value as it is drawn, 720 as 72.0, not on the text typed
    // before.
    EXPECT_EQ(Graph().m_Edit.GetWindowText(), "72.0");
    QTest::keyClicks(EditBox(), "73");
    QTest::keyClick(EditBox(), Qt::Key_Return);
    EXPECT_EQ(Stage(2).steps[2].temperature, 730);

    // A click from one box into another takes the first value and opens
    // the second, where the next keys go.
    Click(Spot(3, 2, 0));
    QTest::keyClicks(EditBox(), "94");
    Click(Spot(5, 2, 1));
    ASSERT_TRUE(Graph().m_Edit.IsWindowVisible());
    EXPECT_EQ(Graph().m_Edit.GetWindowText(), "1:00");
    QTest::keyClicks(EditBox(), "1:10");
    QTest::keyClick(EditBox(), Qt::Key_Return);
    // The temperature was stored by the click into the other box, the time by Enter.
    EXPECT_EQ(Stage(2).steps[0].temperature, 940);
    EXPECT_EQ(Stage(2).steps[1].holdTime, 70);

    // A refused value keeps its box open on the stored value.
    presenter.ScriptAnswer(IDOK);
    Click(Spot(3, 2, 1));
    QTest::keyClicks(EditBox(), "200");
    // 200 lies above the limit of 99.9. Unlike Enter, which closes the box after a refusal, Tab
    // must not move on, and the box shows the value in its drawn form.
    QTest::keyClick(EditBox(), Qt::Key_Tab);
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].text, qz::kInvalidTemperature);
    ASSERT_TRUE(Graph().m_Edit.IsWindowVisible());
    EXPECT_EQ(Graph().m_Edit.GetWindowText(), "60.0");
    EXPECT_EQ(Stage(2).steps[1].temperature, 600);
}

// ---- the drawing ------------------------------------------------------------------------


TEST_F(EditorTest, TheGraphDrawsTheProfileOnItsScale)
{
    // The scale puts 0.0 at 290 and 100.0 at 70, so 1000 tenths span 220 pixels and y shrinks as
    // the temperature rises. For 95.0 that is 290 - 950 x 220 / 1000 = 290 - 209 = 81.
    EXPECT_EQ(CQZThermalEditGraph::TempY(300, 950), 81);
    EXPECT_EQ(CQZThermalEditGraph::TempY(300, 0), 290);
    EXPECT_EQ(CQZThermalEditGraph::TempY(300, 1000), 70);

    Fill(MakeProtocol({{40, {{25, 15}, {950, 15}, {950, 60}}}, {1, {{500, 120}}}}));
    // Make the usable height 300 pixels.
    QWidget* top = editor->GetWidget();
    // The graph's height follows the window's, so the window grows or shrinks by the difference.
    // The new layout arrives with the events processed next.
    top->resize(top->width(), top->height() + 300 - Graph().m_nUsableHeight);
    QApplication::processEvents();
    // The fixed rows below, 50, 100, 200 and 250, have their meaning at this height, so the test
    // stops if it was not reached.
    ASSERT_EQ(Graph().m_nUsableHeight, 300);

    // Drive it: an insertion point, then a value typed into its box.
    PointAt(0, 1, true);
    Click(Spot(5, 1, 0));
    QTest::keyClicks(EditBox(), "3:30");
    QTest::keyClick(EditBox(), Qt::Key_Return);
    EXPECT_EQ(Stage(1).steps[0].holdTime, 210);
    // Set again because a value box was clicked since, and the grab must contain the insertion
    // bar.
    PointAt(0, 1, true);

    QImage shot = Graph().Grab();
    ASSERT_FALSE(shot.isNull());
    shot.save(QString(QZ_TEST_OUT) + "/thermal-edit-graph.png");
    editor->GetWidget()->grab().save(QString(QZ_TEST_OUT) + "/thermal-edit.png");

    // The first step at 2.5 degrees takes no ramp; the second rises to 95.0
    // and holds there with the third, joined without a ramp.
    const Hotspot* first = Spot(1, 0, 0);
    const Hotspot* second = Spot(1, 0, 1);
    const Hotspot* third = Spot(1, 0, 2);
    ASSERT_TRUE(first && second && third);
    // A step is 40 pixels of plateau, and a step with a ramp takes 40 more. The second step
    // therefore has 40 + 40 = 80, while the third, at the same temperature, has just its plateau.
    EXPECT_EQ(first->rect.right - first->rect.left, 40);
    EXPECT_EQ(second->rect.right - second->rect.left, 80);
    EXPECT_EQ(third->rect.right - third->rect.left, 40);
    const int plateauY = CQZThermalEditGraph::TempY(300, 950);
    // Starting 45 pixels in skips the 40-pixel ramp, and the last column is left out because the
    // stage separator stands next to it.
    for (int x = second->rect.left + 45; x < third->rect.right - 1; x += 7)
        EXPECT_TRUE(Dark(shot, x, plateauY)) << x;
    // The rows above and below the plateau are light, so the line is one pixel thick.
    EXPECT_FALSE(Dark(shot, third->rect.left + 20, plateauY + 1));
    EXPECT_FALSE(Dark(shot, third->rect.left + 20, plateauY - 1));
    EXPECT_TRUE(Dark(shot, first->rect.left + 20, CQZThermalEditGraph::TempY(300, 25)));

    // The insertion bar: 3 pixels at the left edge of the second step.
    const int barY = 200;
    // The bar covers the columns left to left + 2; the light columns on both sides fix its width
    // and its place.
    const int left = second->rect.left;
    EXPECT_FALSE(Dark(shot, left - 1, barY));
    EXPECT_TRUE(Dark(shot, left, barY));
    EXPECT_TRUE(Dark(shot, left + 2, barY));
    EXPECT_FALSE(Dark(shot, left + 3, barY));

    // The separator between the stages, from a fifth of the height down.
    EXPECT_TRUE(Dark(shot, third->rect.right, 100));
    // A fifth of 300 is 60, so row 50 lies above the start of the separator and row 100 below it.
    EXPECT_FALSE(Dark(shot, third->rect.right, 50));

    // A range is inverted.
    Click(Spot(1, 0, 0));
    // The Shift click extends the range from the first step to the second. The third stays outside
    // and must keep its light background.
    Click(Spot(1, 0, 1), Qt::ShiftModifier);
    shot = Graph().Grab();
    EXPECT_TRUE(Dark(shot, first->rect.left + 20, 250));
    EXPECT_FALSE(Dark(shot, third->rect.left + 20, 250));
    // The second stage adds one step with its ramp, 80 pixels, to the right of the first stage.
    EXPECT_EQ(Graph().GetTotalSize().cx, third->rect.right + 80);
}

// ---- the print-out ----------------------------------------------------------------------

std::string Output(const std::string& command) { return orvex::testing::RunCommand(command).output; }

// Splits text into lines, dropping those made of blanks and form feeds, which pdftotext writes at
// page ends. Blanks are cut at the right end only, so each result has at least one visible
// character, which later trimming relies on.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \f") != std::string::npos)
            out.push_back(line.substr(0, line.find_last_not_of(" \f") + 1));
    return out;
}

TEST_F(EditorTest, ThePrintOutListsTheProfileOnA4)
{
    // The host gets the title buffer's address as an integer in param and its size in data, and
    // fills the buffer in place.
    host.On(SH_CMD_GETTITLETEXT, [](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        EXPECT_EQ(data, 64);
        std::snprintf(reinterpret_cast<char*>(param), 64, "Run 7.kvr");
        return CXErr(0);
    });
    // The increments print with their units: -5 tenths as -0.5 C and -75 seconds as -1:15. The
    // second stage has none, so its step prints a single line.
    TAGTPROTOCOL p = MakeProtocol({{40, {{950, 15}, {600, 60, -5, -75}}}, {1, {{500, 600}}}});
    p.appendMelting = 1;
    p.meltingStartTemp = 600;
    Fill(p);
    const std::string out = std::string(QZ_TEST_OUT) + "/thermal-profile.pdf";
    // Removes the result of an earlier run, so that a failed print cannot pass on an old file.
    std::filesystem::remove(out);
    ASSERT_TRUE(orvex::fw::PrintToPdf(out, [&](CDC& dc, CPrintInfo& info) { editor->Print(&dc, &info); }));

    std::vector<std::string> lines = Lines(Output("pdftotext -layout '" + out + "' - 2>/dev/null"));
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0], "File : Run 7.kvr");
    // The user line depends on the system the test runs on, so it is taken out before the
    // comparison instead of being expected.
    if (lines.size() > 1 && lines[1].rfind("User : ", 0) == 0)
        lines.erase(lines.begin() + 1);
    const std::vector<std::string> expected = {
        "File : Run 7.kvr",
        "Instrument Control : Thermal Cycler Protocol",
        "Stage 1, Reps = 40",
        "  Step 1 : Hold @ 95.0 C for 00:15 (MM:SS), Ramp Rate = 100",
        "  Step 2 : Hold @ 60.0 C for 01:00 (MM:SS), Ramp Rate = 100",
        "        Extension Temperature = -0.5 C",
        "        Extension Time = -1:15 minutes",
        "Stage 2, Reps = 1",
        "  Step 1 : Hold @ 50.0 C for 10:00 (MM:SS), Ramp Rate = 100",
        "Z400 Emulation",
        "Dissociation Protocol : Start = 60.0, End = 95.0",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // pdftotext keeps the leading blanks only roughly: compare the words.
        auto trim = [](const std::string& s) { return s.substr(s.find_first_not_of(' ')); };
        EXPECT_EQ(trim(lines[i]), trim(expected[i])) << i;
    }

    // Line n at 36 + 12.5 n pt from the top, 36 pt from the left.
    const std::string boxes = Output("pdftotext -bbox '" + out + "' - 2>/dev/null");
    // Captures the left edge, the top edge and the text of each word, in points from the top left
    // corner of the page.
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">([^<]*)</word>)re");
    std::vector<std::pair<std::string, std::pair<double, double>>> firsts; // first word of each line
    double lastY = -1;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
        const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
        // Words whose tops differ by up to 3 points count as one line. Lines are 12.5 points
        // apart, so neighbours are still told apart.
        if (std::abs(y - lastY) > 3) {
            firsts.push_back({(*it)[3], {x, y}});
            lastY = y;
        }
    }
    // Every printed line in order, the blank ones (a single space) included.
    const bool withUser = firsts.size() > 1 && firsts[1].first == "User";
    // A blank line yields no word but takes up a row, so it must be listed for the later rows to
    // be right. The first "Stage", for example, is row 3 and not row 2.
    std::vector<std::string> printed = {"File", "Instrument", " ", "Stage", "Step", "Step", "Extension",
                                        "Extension", "Stage", "Step", " ", "Z400", "Dissociation"};
    // The optional user line moves every later row down by one.
    if (withUser)
        printed.insert(printed.begin() + 1, "User");
    std::vector<int> rows; // the line number of each line with words
    for (size_t n = 0; n < printed.size(); ++n)
        if (printed[n] != " ")
            rows.push_back(static_cast<int>(n));
    // Stops on a mismatch, since both lists are indexed together below.
    ASSERT_EQ(firsts.size(), rows.size()) << boxes.substr(0, 3000);
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(rows[k]) + " " + firsts[k].first);
        EXPECT_EQ(firsts[k].first, printed[rows[k]]);
        // Row 3, for instance, is expected at 36 + 12.5 x 3 = 73.5 points.
        EXPECT_NEAR(firsts[k].second.second, 36.0 + 12.5 * rows[k], 1.5);
        // Steps and their increments are indented, so their left edge is not held to the margin.
        if (printed[rows[k]] != "Step" && printed[rows[k]] != "Extension") {
            EXPECT_NEAR(firsts[k].second.first, 36.0, 1.0);
        }
    }

    // Also draws the first page as a PNG for viewing; the test fails if the tool reports an error.
    EXPECT_EQ(std::system(("pdftoppm -r 50 -f 1 -l 1 -png '" + out + "' '" + std::string(QZ_TEST_OUT) +
                           "/thermal-profile' 2>/dev/null")
                              .c_str()),
              0);
}

TEST_F(EditorTest, ALongListingContinuesOnANewPageOnlyOnAPrinter)
{
    host.On(SH_CMD_GETTITLETEXT, [](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        std::snprintf(reinterpret_cast<char*>(param), 64, "long.kvr");
        return CXErr(0);
    });
    std::vector<StageSpec> stages(17, StageSpec{2, std::vector<StepSpec>(9, StepSpec{900, 30, 1, 1})});
    Fill(MakeProtocol(stages));
    // 17 stages of 9 steps with increments: far more lines than a page.
    const int lines = 2 + 2 + 17 * (1 + 9 * 3) + 2;

    const std::string out = std::string(QZ_TEST_OUT) + "/thermal-profile-long.pdf";
    ASSERT_TRUE(orvex::fw::PrintToPdf(out, [&](CDC& dc, CPrintInfo& info) { editor->Print(&dc, &info); }));
    const int printed = Graph().m_nPrintLine;
    EXPECT_TRUE(printed == lines || printed == lines - 1) << printed; // "User : " when the system tells
    const std::string info = Output("pdfinfo '" + out + "' 2>/dev/null");
    // Rounds up: for 482 lines, (482 + 60) / 61 is 8 in whole numbers, and 481 gives 8 as well.
    const int pages = (printed + 60) / 61; // 61 lines on an A4 page
    // The newline in the pattern keeps a count such as 8 from matching 80.
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+" + std::to_string(pages) + "\n"))) << info;
    const std::string text = Output("pdftotext -layout '" + out + "' - 2>/dev/null");
    EXPECT_NE(text.find("Stage 17, Reps = 2"), std::string::npos);
    EXPECT_NE(text.find("Z400 Emulation"), std::string::npos);

    // At 100 dots per inch, 3937 per metre, this is a page of 8.5 by 11 inches.
    QImage image(850, 1100, QImage::Format_RGB32);
    image.setDotsPerMeterX(3937); // 100 dots per inch
    image.setDotsPerMeterY(3937);
    image.fill(Qt::white);
    int imagePages = 0;
    orvex::fw::PrintToImage(image, [&](CDC& dc, CPrintInfo& info) {
        // Counts the calls of the print callback, which must stay at one however long the listing
        // is.
        ++imagePages;
        editor->Print(&dc, &info);
    });
    EXPECT_EQ(imagePages, 1);
    EXPECT_EQ(Graph().m_nPrintLine, printed) << "lines past the page are counted, not printed";
}

// Prints to a named PDF and returns its non-blank lines. The check is an EXPECT because an ASSERT
// cannot be used in a function that returns a value; callers therefore test the result for
// emptiness before using it.
std::vector<std::string> PrintedLines(CQZThermalEdit& editor, const std::string& name)
{
    const std::string out = std::string(QZ_TEST_OUT) + "/" + name + ".pdf";
    EXPECT_TRUE(orvex::fw::PrintToPdf(out, [&](CDC& dc, CPrintInfo& info) { editor.Print(&dc, &info); }));
    return Lines(Output("pdftotext -layout '" + out + "' - 2>/dev/null"));
}

TEST_F(EditorTest, TheListingsHeaderFollowsTheHost)
{
    Fill(TwoByTwo());
    // A host that answers -1: an empty title.
    std::vector<std::string> lines = PrintedLines(*editor, "thermal-profile-no-title");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "File :");
    // One print asks the host for the title once.
    EXPECT_EQ(host.CountOf(SH_CMD_GETTITLETEXT), 1);

    // A title that fills the whole buffer is cut at 63 characters.
    host.On(SH_CMD_GETTITLETEXT, [](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        // Fills all 64 bytes and leaves no terminating zero, so the reader must end the text
        // itself: 63 characters and the terminator.
        std::memset(reinterpret_cast<char*>(param), 'A', 64);
        return CXErr(0);
    });
    lines = PrintedLines(*editor, "thermal-profile-title");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "File : " + std::string(63, 'A'));

    // Without a host the listing starts with what it prints itself.
    editor.reset();
    // With no host there is nobody to ask for a title, so the "File :" line must be absent, not
    // empty.
    Open(nullptr);
    Pop(TwoByTwo(), true);
    lines = PrintedLines(*editor, "thermal-profile-no-host");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Instrument Control : Thermal Cycler Protocol");
}

} // namespace
