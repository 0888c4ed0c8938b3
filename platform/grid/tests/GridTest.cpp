/*
 * Drives a CGXGridWnd through simulated mouse, key and drag events and through its programming
 * interface, then compares styles, values, selections, notifications, pixels and PDF text with
 * expected results. Most tests run on a fixture that builds a fresh grid of six rows and five
 * columns with fixed cell sizes, so pixel positions in the tests can be worked out by hand. Input
 * goes through helpers that turn a cell into a viewport point and then let Qt handle pending
 * events before anything is checked. A recording subclass counts notifications by name, and tests
 * clear those counts between steps to tie each one to a single action.
 */
#include "GridKit.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs the event loop several times, so that events queued while earlier ones are handled also get
// their turn before a test looks at the result.
void Drain()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// A grid that counts every notification it receives.
class RecordingGrid : public CGXGridWnd {
public:
    // A key appears only when its notification first arrives, so comparing the whole map also
    // proves that nothing else fired. Reading a missing key with [] inserts it with 0, which would
    // upset a later whole-map comparison unless the map is cleared first.
    std::map<std::string, int> calls;
    // The texts in the order they were stored, so back() is the latest one.
    std::vector<std::string> stored;
    // The comma expression counts first and then returns FALSE. The tests still expect the
    // selection to change after this FALSE.
    BOOL OnLButtonClickedRowCol(ROWCOL, ROWCOL, UINT, CPoint) override { return ++calls["click"], FALSE; }
    BOOL OnLButtonDblClkRowCol(ROWCOL, ROWCOL, UINT, CPoint) override { return ++calls["dblclick"], FALSE; }
    void OnClickedButtonRowCol(ROWCOL, ROWCOL) override { ++calls["button"]; }
    void OnTextStored(ROWCOL, ROWCOL, const std::string& text) override { ++calls["stored"], stored.push_back(text); }
    void OnChangedSelection(const CGXRange*, bool, bool) override { ++calls["selection"]; }
    void OnHeaderClick(ROWCOL, ROWCOL) override { ++calls["header"]; }
    void OnMovedCols(ROWCOL, ROWCOL, ROWCOL) override { ++calls["moved"]; }
    void OnColWidthChanged(ROWCOL) override { ++calls["width"]; }
};

// GoogleTest makes a new fixture object for each test, so styles, counts and selection never carry
// over from one test to the next. Within a test they do, and loops over cases must reset what
// matters.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running on a grid that has no
        // window.
        ASSERT_TRUE(grid.Create(WS_VISIBLE, CRect(0, 0, 420, 220), nullptr, 100));
        grid.Initialize();
        grid.SetRowCount(6);
        grid.SetColCount(5);
        // Row and column 0 hold the headers and are sized too. With 60 by 24 pixels, column c
        // starts at x = 60c and row r at y = 24r, so cell (1,1) covers x 60 to 119 and y 24 to 47.
        // Changing these sizes breaks the literal points used in the tests.
        grid.SetColWidth(0, 5, 60);
        grid.SetRowHeight(0, 6, 24);
        // Row 0 is the header row, so columns 1 to 5 are titled H1 to H5. The sorting, moving and
        // printing tests recognise columns by these titles.
        for (ROWCOL c = 1; c <= 5; ++c)
            grid.SetValueRange(CGXRange(0, c), "H" + std::to_string(c));
        Drain();
    }
    // Mouse events have to go to the viewport of the scroll area, while the key tests send theirs
    // to the view itself.
    QWidget* Viewport() { return grid.View()->viewport(); }
    // Takes the point from the grid's current layout, so it follows hidden columns and changed
    // widths. A hidden cell has an empty rectangle and gives no useful point.
    QPoint Centre(ROWCOL r, ROWCOL c)
    {
        const CRect rc = grid.CalcRectFromRowCol(r, c);
        return QPoint(rc.CenterPoint().x, rc.CenterPoint().y);
    }
    // Presses and releases at the centre of the cell, well away from the borders, where a press
    // would start a resize instead. Row 0 or column 0 clicks a header, and (0, 0) the corner.
    void Click(ROWCOL r, ROWCOL c, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseClick(Viewport(), Qt::LeftButton, mods, Centre(r, c));
        Drain();
    }
    // Pending events are handled first so that the picture shows the latest state. Callers use
    // grid rectangles directly as pixel positions in the image, and the RGB32 format makes pixel()
    // return opaque values that compare equal to qRgb.
    QImage Grab()
    {
        Drain();
        return grid.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    RecordingGrid grid;
};

// COLORREF keeps red in its lowest byte and QRgb keeps blue there, so the channels are taken apart
// and rebuilt rather than the raw numbers compared.
QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Three layers are set from general to specific: table, column 2, then cell (3,2). A more specific
// layer overrides only the attributes it sets and the rest show through from below.
TEST_F(GridTest, StylesComposeFromTableColumnAndCell)
{
    grid.SetStyleRange(CGXRange().SetTable(), CGXStyle().SetInterior(RGB(1, 2, 3)).SetHorizontalAlignment(DT_RIGHT));
    grid.SetStyleRange(CGXRange().SetCols(2, 2), CGXStyle().SetInterior(RGB(9, 9, 9)).SetBold(true));
    grid.SetStyleRange(CGXRange(3, 2), CGXStyle().SetValue("x").SetHorizontalAlignment(DT_CENTER));

    // Cell (3,2) shows all the layers at once: its value and centring are its own, while the 9,9,9
    // interior and bold come from column 2. Cell (1,2) has no style of its own, so it takes its
    // right alignment from the table.
    struct Case {
        ROWCOL row, col;
        COLORREF interior;
        UINT align;
        bool bold;
        std::string value;
    } cases[] = {
        {1, 1, RGB(1, 2, 3), DT_RIGHT, false, ""},
        {1, 2, RGB(9, 9, 9), DT_RIGHT, true, ""},
        {3, 2, RGB(9, 9, 9), DT_CENTER, true, "x"},
        {0, 2, GetSysColor(COLOR_BTNFACE), DT_CENTER, false, "H2"}, // headers ignore the bases
    };
    for (const Case& c : cases) {
        CGXStyle s;
        grid.ComposeStyleRowCol(c.row, c.col, &s);
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        EXPECT_EQ(s.GetInterior(), c.interior);
        EXPECT_EQ(s.GetHorizontalAlignment(), c.align);
        EXPECT_EQ(s.GetBold(), c.bold);
        EXPECT_EQ(s.GetValue(), c.value);
    }
}

// The read-only attribute blocks a change only while the grid's lock is on, which is the state a
// new grid starts in. Both SetValueRange and StoreCellText report the refusal by returning false.
TEST_F(GridTest, ReadOnlyCellsRefuseChangesWhileProtected)
{
    grid.SetStyleRange(CGXRange(2, 2), CGXStyle().SetValue("a").SetReadOnly(true));
    EXPECT_FALSE(grid.SetValueRange(CGXRange(2, 2), "b"));
    EXPECT_EQ(grid.GetValueRowCol(2, 2), "a");
    EXPECT_FALSE(grid.StoreCellText(2, 2, "c"));
    grid.SetLockReadOnly(false);
    EXPECT_TRUE(grid.SetValueRange(CGXRange(2, 2), "b"));
    EXPECT_EQ(grid.GetValueRowCol(2, 2), "b");
    grid.SetLockReadOnly(true);
    // Clearing the read-only attribute itself is accepted with the lock on, and the cell then
    // takes values again.
    EXPECT_TRUE(grid.SetStyleRange(CGXRange(2, 2), CGXStyle().SetReadOnly(false)));
    EXPECT_TRUE(grid.SetValueRange(CGXRange(2, 2), "d"));
}

TEST_F(GridTest, CoveredCellsAreDrawnAndHitAsOne)
{
    grid.SetStyleRange(CGXRange(2, 2), CGXStyle().SetInterior(RGB(200, 0, 0)));
    grid.SetStyleRange(CGXRange(4, 4), CGXStyle().SetInterior(RGB(0, 200, 0)));
    grid.SetCoveredCellsRowCol(2, 2, 3, 3);
    // The rectangle of the top left cell spans the whole block: two columns of 60 make 120 and two
    // rows of 24 make 48.
    const CRect block = grid.CalcRectFromRowCol(2, 2);
    EXPECT_EQ(block.Width(), 120);
    EXPECT_EQ(block.Height(), 48);

    // The inner grid lines of the block are not drawn: its colour runs
    // across where (2,2) and (3,3) would meet.
    const QImage img = Grab();
    const CRect lone = grid.CalcRectFromRowCol(4, 4);
    // Offset 59,23 is the last pixel of (2,2) before (3,3) begins, just where a grid line would
    // show if the block were drawn as separate cells.
    EXPECT_EQ(img.pixel(block.left + 59, block.top + 23), Rgb(RGB(200, 0, 0)));
    // This pixel lies in the area of (3,3), which has no colour of its own, so the red must come
    // from (2,2). Three pixels inward avoids the outer border of the block.
    EXPECT_EQ(img.pixel(block.right - 3, block.bottom - 3), Rgb(RGB(200, 0, 0)));
    EXPECT_EQ(img.pixel(lone.CenterPoint().x, lone.CenterPoint().y), Rgb(RGB(0, 200, 0)));
    img.save(QString(GRID_TEST_OUT) + "/covered.png");

    ROWCOL r = 0, c = 0;
    // The point is inside (3,3), yet the hit reports the block's top left cell.
    EXPECT_EQ(grid.HitTest(CPoint(block.right - 5, block.bottom - 5), &r, &c), GX_CELLHIT);
    EXPECT_EQ(r, 2u);
    EXPECT_EQ(c, 2u);
    // Clicking a covered cell selects the full block as one range, not just the cell under the
    // pointer.
    Click(3, 3);
    ASSERT_EQ(grid.GetSelectedRanges().size(), 1u);
    EXPECT_EQ(grid.GetSelectedRanges()[0], CGXRange(2, 2, 3, 3));
}

TEST_F(GridTest, HitKindsAndBorders)
{
    // With 60 by 24 cells the border after column 1 is at x = 120. Both 118 and 121 hit it and
    // both report column 1, the column that a drag would size, even though 121 already lies in
    // column 2. In the same way y = 46 is near the border at 48 and reports row 1. The cells end
    // at x = 360 and y = 168, so (410, 200) hits nothing.
    struct Case {
        CPoint pt;
        int kind;
        ROWCOL row, col;
    } cases[] = {
        {CPoint(90, 36), GX_CELLHIT, 1, 1},
        {CPoint(90, 10), GX_HEADERHIT, 0, 1},
        {CPoint(10, 60), GX_HEADERHIT, 2, 0},
        {CPoint(118, 10), GX_VERTLINE, 0, 1},
        {CPoint(121, 10), GX_VERTLINE, 0, 1},
        {CPoint(10, 46), GX_HORZLINE, 1, 0},
        {CPoint(410, 200), GX_NOHIT, 0, 0},
    };
    for (const Case& c : cases) {
        ROWCOL r = 0, col = 0;
        SCOPED_TRACE(std::to_string(c.pt.x) + "," + std::to_string(c.pt.y));
        EXPECT_EQ(grid.HitTest(c.pt, &r, &col), c.kind);
        // For a miss only the kind is checked; the row and column it leaves behind are not part of
        // the expectation.
        if (c.kind != GX_NOHIT) {
            EXPECT_EQ(r, c.row);
            EXPECT_EQ(col, c.col);
        }
    }
    // With column 1 hidden, column 2 moves left to start at x = 60, so x = 90, which was in column
    // 1 before, now reports column 2. The header column stays at x = 30.
    grid.HideCols(1, 1);
    ROWCOL r = 0, col = 0;
    EXPECT_EQ(grid.HitTest(CPoint(30, 36), &r, &col), GX_HEADERHIT);
    EXPECT_EQ(grid.HitTest(CPoint(90, 36), &r, &col), GX_CELLHIT);
    EXPECT_EQ(col, 2u);
    EXPECT_TRUE(grid.CalcRectFromRowCol(1, 1).IsRectEmpty());
}

TEST_F(GridTest, SelectionByMouse)
{
    using R = CGXRange;
    struct Step {
        ROWCOL row, col;
        Qt::KeyboardModifiers mods;
    };
    // Each case starts with a plain click, which sets the current cell that a following Shift
    // click extends from. Ranges are kept in the order they were added and with their corners
    // sorted: from (2,3) to (4,1) gives rows 2 to 4 and columns 1 to 3.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<R> expected;
    } cases[] = {
        {"plain cell", {{2, 3, Qt::NoModifier}}, {R(2, 3)}},
        {"plain replaces", {{2, 3, Qt::NoModifier}, {4, 1, Qt::NoModifier}}, {R(4, 1)}},
        {"shift extends from the current cell", {{2, 3, Qt::NoModifier}, {4, 1, Qt::ShiftModifier}}, {R(2, 1, 4, 3)}},
        {"ctrl adds", {{2, 3, Qt::NoModifier}, {4, 1, Qt::ControlModifier}}, {R(2, 3), R(4, 1)}},
        {"column header", {{0, 2, Qt::NoModifier}}, {R().SetCols(2, 2)}},
        {"shift column header", {{0, 2, Qt::NoModifier}, {0, 4, Qt::ShiftModifier}}, {R().SetCols(2, 4)}},
        {"ctrl column header", {{0, 2, Qt::NoModifier}, {0, 4, Qt::ControlModifier}}, {R().SetCols(2, 2), R().SetCols(4, 4)}},
        {"row header", {{3, 0, Qt::NoModifier}}, {R().SetRows(3, 3)}},
        {"shift row header", {{3, 0, Qt::NoModifier}, {5, 0, Qt::ShiftModifier}}, {R().SetRows(3, 5)}},
        {"ctrl row header after a cell", {{1, 1, Qt::NoModifier}, {5, 0, Qt::ControlModifier}}, {R(1, 1), R().SetRows(5, 5)}},
        {"corner", {{1, 1, Qt::NoModifier}, {0, 0, Qt::NoModifier}}, {R().SetTable()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one grid, so the selection left by the previous case is dropped first.
        grid.ClearSelection();
        for (const Step& s : c.steps)
            Click(s.row, s.col, s.mods);
        EXPECT_EQ(grid.GetSelectedRanges(), c.expected);
    }
    // The corner selects the whole table, which GetSelectedRows turns into rows 1 to 6; header row
    // 0 is left out.
    Click(0, 0);
    EXPECT_EQ(grid.GetSelectedRows(), (std::vector<ROWCOL>{1, 2, 3, 4, 5, 6}));
    Click(2, 0);
    Click(4, 0, Qt::ControlModifier);
    EXPECT_EQ(grid.GetSelectedRows(), (std::vector<ROWCOL>{2, 4}));
    // Selected rows reach across all columns, so (4,5) is selected although the click was on the
    // header, while row 3 between the two stays out.
    EXPECT_TRUE(grid.IsCellSelected(4, 5));
    EXPECT_FALSE(grid.IsCellSelected(3, 5));
}

TEST_F(GridTest, DraggingExtendsTheSelection)
{
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, Centre(1, 1));
    // The move is built by hand to carry the left button among the held buttons, which marks it as
    // a drag. A move event names no button of its own, hence NoButton in the first place.
    QMouseEvent move(QEvent::MouseMove, QPointF(Centre(3, 2)), QPointF(Viewport()->mapToGlobal(Centre(3, 2))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &move);
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, Centre(3, 2));
    EXPECT_EQ(grid.GetSelectedRanges(), std::vector<CGXRange>{CGXRange(1, 1, 3, 2)});
}

// Numbers compare by value, so 9 comes before 10, and they precede texts when ascending. The text
// 1e1x starts like a number but does not parse as one as a whole, so it sorts with the texts.
TEST_F(GridTest, SortingPutsNumbersAsNumbersBeforeTexts)
{
    const char* values[] = {"10", "beta", "9", "Alpha", "-1.5", "1e1x"};
    for (ROWCOL r = 1; r <= 6; ++r) {
        grid.SetValueRange(CGXRange(r, 2), values[r - 1]);
        // Column 1 records each row's starting position, so the order after sorting shows where
        // each row came from. The value -1.5 began in row 5, which is why 5 comes first.
        grid.SetValueRange(CGXRange(r, 1), std::to_string(r));
    }
    auto column = [&](ROWCOL col) {
        std::vector<std::string> v;
        for (ROWCOL r = 1; r <= 6; ++r)
            v.push_back(grid.GetValueRowCol(r, col));
        return v;
    };
    grid.SortRows(1, 6, 2, true);
    EXPECT_EQ(column(2), (std::vector<std::string>{"-1.5", "9", "10", "1e1x", "Alpha", "beta"}));
    EXPECT_EQ(column(1), (std::vector<std::string>{"5", "3", "1", "6", "4", "2"})); // rows move whole
    EXPECT_EQ(grid.GetLastSortCol(), 2u);
    EXPECT_TRUE(grid.GetLastSortAscending());
    CGXStyle header;
    // The sort mark is read from the composed style of the header cell of the sorted column, where
    // ascending gives 1.
    grid.ComposeStyleRowCol(0, 2, &header);
    EXPECT_EQ(header.GetSortMark(), 1);
    grid.SortRows(1, 6, 2, false);
    // Descending is the exact reverse, so texts now come before numbers.
    EXPECT_EQ(column(2), (std::vector<std::string>{"beta", "Alpha", "1e1x", "10", "9", "-1.5"}));
    EXPECT_FALSE(grid.GetLastSortAscending());
}

// Goes through click, header, double click, check box, edit box, list, column move and border drag
// on one grid. The steps depend on their order, because later ones rely on columns and counts left
// by earlier ones.
TEST_F(GridTest, EachNotificationFiresOnce)
{
    grid.SetStyleRange(CGXRange().SetCols(1, 1), CGXStyle().SetControl(GX_IDS_CTRL_CHECKBOX3D).SetValue("0"));
    grid.SetStyleRange(CGXRange().SetCols(3, 3), CGXStyle().SetControl(GX_IDS_CTRL_EDIT));
    grid.SetStyleRange(CGXRange().SetCols(4, 4),
                       CGXStyle().SetControl(GX_IDS_CTRL_CBS_DROPDOWNLIST).SetChoiceList("one\ntwo\nthree"));

    // Compares the full map, so an extra or a repeated notification fails as well as a missing
    // one, then clears it for the next step.
    auto expectOnly = [&](std::map<std::string, int> expected) {
        EXPECT_EQ(grid.calls, expected);
        grid.calls.clear();
    };
    Click(2, 2);
    expectOnly({{"click", 1}, {"selection", 1}});
    Click(0, 2);
    expectOnly({{"click", 1}, {"selection", 1}, {"header", 1}});
    QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, Centre(2, 2));
    Drain();
    // Only the double click count matters here, since the presses that make it up may raise other
    // counts; they are cleared before the next step.
    EXPECT_EQ(grid.calls["dblclick"], 1);
    grid.calls.clear();

    // The check box: clear -> checked -> clear; an indeterminate one checks.
    Click(3, 1);
    expectOnly({{"click", 1}, {"selection", 1}, {"button", 1}});
    EXPECT_EQ(grid.GetValueRowCol(3, 1), "1");
    Click(3, 1);
    EXPECT_EQ(grid.GetValueRowCol(3, 1), "0");
    grid.SetValueRange(CGXRange(3, 1), "");
    Click(3, 1);
    EXPECT_EQ(grid.GetValueRowCol(3, 1), "1");
    grid.calls.clear();

    // The edit box stores its text once on Enter, once again when left.
    Click(2, 3);
    auto* edit = grid.View()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isVisible());
    edit->setFocus();
    edit->setText("");
    QTest::keyClicks(edit, "42");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(grid.calls["stored"], 1);
    EXPECT_EQ(grid.GetValueRowCol(2, 3), "42");
    Click(5, 5);
    // The count is not cleared after Enter, so 2 means one store for Enter and one more for
    // leaving the cell.
    EXPECT_EQ(grid.calls["stored"], 2);
    EXPECT_FALSE(edit->isVisible());
    grid.calls.clear();

    // The list stores the chosen entry.
    Click(1, 4);
    auto* combo = grid.View()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 3);
    combo->setFocus();
    // The cell is still empty, so the first Down lands on the first entry, and the grid stores it
    // without a further key.
    QTest::keyClick(combo, Qt::Key_Down);
    Drain();
    EXPECT_EQ(grid.GetValueRowCol(1, 4), "one");
    EXPECT_EQ(grid.stored.back(), "one");
    grid.calls.clear();

    // The target 4 is the position before which the column goes, counted before the move. The
    // titles become H2, H3, H1, H4, H5, so H1 ends up in column 3.
    grid.MoveCols(1, 1, 4);
    expectOnly({{"moved", 1}});
    EXPECT_EQ(grid.GetValueRowCol(0, 3), "H1");

    // A border drag sizes the column and tells once.
    const QPoint border(118, 10);
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, border);
    QMouseEvent move(QEvent::MouseMove, QPointF(148, 10), QPointF(Viewport()->mapToGlobal(QPoint(148, 10))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &move);
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(148, 10));
    EXPECT_EQ(grid.GetColWidth(1), 90);
    expectOnly({{"width", 1}});
}

TEST_F(GridTest, KeysMoveTheCurrentCellAndExtendTheSelection)
{
    // The hidden column and the covered block are obstacles that the arrow keys must get past in
    // the steps below.
    grid.HideCols(3, 3);
    grid.SetCoveredCellsRowCol(4, 4, 5, 5);
    QWidget* view = grid.View();
    Click(2, 2);
    grid.calls.clear();
    auto current = [&] {
        ROWCOL r = 0, c = 0;
        grid.GetCurrentCell(&r, &c);
        return std::to_string(r) + "," + std::to_string(c);
    };
    // Each step continues from the cell the previous one reached, so their order matters. All six
    // rows fit in the view, so one PageUp goes from row 6 to row 1.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* cell; // the current cell afterwards
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, "2,4"}, // the hidden column is passed over
        {Qt::Key_Left, Qt::NoModifier, "2,2"},
        {Qt::Key_Up, Qt::NoModifier, "1,2"},
        {Qt::Key_Up, Qt::NoModifier, "1,2"}, // row 1 is the top
        {Qt::Key_End, Qt::ControlModifier, "6,5"},
        {Qt::Key_Home, Qt::NoModifier, "6,1"},
        {Qt::Key_PageUp, Qt::NoModifier, "1,1"},
        {Qt::Key_Home, Qt::ControlModifier, "1,1"},
    };
    for (const auto& s : steps) {
        QTest::keyClick(view, s.key, s.mods);
        EXPECT_EQ(current(), s.cell) << "after key " << s.key;
    }
    // There are eight keys and eight notifications: a key that leaves the current cell where it
    // was, such as Up in row 1, still sets the selection.
    EXPECT_EQ(grid.calls["selection"], 8);
    // Into a covered block: its top left cell; out of it from its far side.
    grid.SetCurrentCell(3, 4);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(current(), "4,4");
    // The current cell is (4,4) but its block reaches down to row 5, so Down goes on to row 6 and
    // does not stop on a covered cell.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(current(), "6,4");
    // Shift extends from the anchor; a plain key starts a new selection.
    grid.SetCurrentCell(1, 1);
    // The plain Right moves to (1,2) and makes it the new anchor. Two Shift+Down keys then stretch
    // the range to (3,2), and the plain Left starts from that far end and not from the anchor, so
    // it selects (3,1).
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(grid.GetSelectedRanges().size(), 1u);
    EXPECT_EQ(grid.GetSelectedRanges()[0], CGXRange(1, 2, 3, 2));
    EXPECT_TRUE(grid.IsCellSelected(3, 2));
    QTest::keyClick(view, Qt::Key_Left);
    ASSERT_EQ(grid.GetSelectedRanges().size(), 1u);
    EXPECT_EQ(grid.GetSelectedRanges()[0], CGXRange(3, 1, 3, 1));
}

TEST_F(GridTest, SpaceTicksEnterEditsEscapeCancels)
{
    grid.SetStyleRange(CGXRange().SetCols(1, 1), CGXStyle().SetControl(GX_IDS_CTRL_CHECKBOX3D).SetValue("0"));
    grid.SetStyleRange(CGXRange().SetCols(3, 3), CGXStyle().SetControl(GX_IDS_CTRL_EDIT));
    grid.SetStyleRange(CGXRange().SetCols(4, 4),
                       CGXStyle().SetControl(GX_IDS_CTRL_CBS_DROPDOWNLIST).SetChoiceList("one\ntwo"));
    grid.SetValueRange(CGXRange(2, 3), "old");
    QWidget* view = grid.View();
    grid.SetCurrentCell(2, 1);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(grid.GetValueRowCol(2, 1), "1");
    EXPECT_EQ(grid.calls["button"], 1);
    // Space on a cell without a box does nothing.
    QTest::keyClick(view, Qt::Key_Right);
    // The previous key moved to (2,2), which has no control, so the button count stays at 1.
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(grid.calls["button"], 1);

    // Enter starts editing; Escape ends it with the cell as it was and the
    // focus back on the grid.
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Return);
    auto* edit = grid.View()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isVisible());
    // Without an active window Qt reports no focus widget at all, so that case is accepted too.
    // Focus is then set by hand before typing.
    EXPECT_TRUE(edit->hasFocus() || QApplication::focusWidget() == nullptr);
    edit->setFocus();
    edit->setText("typed");
    QTest::keyClick(edit, Qt::Key_Escape);
    Drain();
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(grid.GetValueRowCol(2, 3), "old");
    EXPECT_EQ(grid.calls["stored"], 0);
    // F2 edits too, and a kept edit is stored when the cell is left.
    QTest::keyClick(view, Qt::Key_F2);
    ASSERT_TRUE(edit->isVisible());
    // The box is filled from the cell again, so the text given up with Escape does not come back.
    EXPECT_EQ(edit->text().toStdString(), "old");
    edit->setFocus();
    edit->setText("new");
    // Clicking another cell ends the edit and stores it, which raises the stored count from 0 to
    // 1.
    Click(5, 5);
    EXPECT_EQ(grid.GetValueRowCol(2, 3), "new");
    EXPECT_EQ(grid.calls["stored"], 1);

    // Escape in the list closes it without choosing.
    Click(1, 4);
    auto* combo = grid.View()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->isVisible());
    QTest::keyClick(combo, Qt::Key_Escape);
    Drain();
    EXPECT_FALSE(combo->isVisible());
    EXPECT_EQ(grid.GetValueRowCol(1, 4), "");
}

// The first Space in a grid that no key or click has given a current cell
// yet acts on its first cell, as an arrow would have made it current.
TEST_F(GridTest, FirstSpaceActsOnTheFirstCell)
{
    const struct {
        const char* what;
        bool hideFirst; // column 1 hidden: the first cell is (1, 2)
        ROWCOL boxCol;   // the check box column, 0 for none
        const char* ticked; // the box's value afterwards
    } cases[] = {
        {"a check box first", false, 1, "1"},
        {"column 1 hidden", true, 2, "1"},
        {"no box", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A grid of its own for each case, since the test needs one that has never had a current
        // cell.
        RecordingGrid g;
        ASSERT_TRUE(g.Create(WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 101));
        g.Initialize();
        g.SetRowCount(3);
        g.SetColCount(3);
        g.HideCols(0, 0);
        if (c.hideFirst)
            g.HideCols(1, 1);
        if (c.boxCol)
            g.SetStyleRange(CGXRange().SetCols(c.boxCol, c.boxCol),
                            CGXStyle().SetControl(GX_IDS_CTRL_CHECKBOX3D).SetValue("0"));
        Drain();
        // The return value tells whether a current cell exists; null pointers are passed when the
        // position is not wanted.
        ASSERT_FALSE(g.GetCurrentCell(nullptr, nullptr));
        g.View()->setFocus();
        QTest::keyClick(g.View(), Qt::Key_Space);
        ROWCOL r = 0, col = 0;
        ASSERT_TRUE(g.GetCurrentCell(&r, &col));
        EXPECT_EQ(r, 1u);
        EXPECT_EQ(col, c.hideFirst ? 2u : 1u);
        EXPECT_TRUE(g.IsCellSelected(r, col));
        EXPECT_EQ(g.calls["button"], c.boxCol ? 1 : 0);
        if (c.boxCol) {
            EXPECT_EQ(g.GetValueRowCol(1, c.boxCol), c.ticked);
            // Row 2 must stay unticked, which shows that Space changed the one cell and not the
            // whole column that carries the style.
            EXPECT_EQ(g.GetValueRowCol(2, c.boxCol), "0");
        }
        // The second Space acts on the same cell.
        QTest::keyClick(g.View(), Qt::Key_Space);
        if (c.boxCol) {
            // Back to 0 means the first Space left the current cell in place: had it moved down,
            // row 1 would still be ticked.
            EXPECT_EQ(g.GetValueRowCol(1, c.boxCol), "0");
        }
    }
}

// Alt+Down opens a list cell's list where the current cell stands; on any
// other cell it neither edits nor moves the current cell.
TEST_F(GridTest, AltDownOpensAListCellsListOnly)
{
    grid.SetStyleRange(CGXRange().SetCols(3, 3), CGXStyle().SetControl(GX_IDS_CTRL_EDIT));
    grid.SetStyleRange(CGXRange().SetCols(4, 4),
                       CGXStyle().SetControl(GX_IDS_CTRL_CBS_DROPDOWNLIST).SetChoiceList("one\ntwo"));
    const struct {
        ROWCOL col;
        bool opens;
    } cases[] = {{4, true}, {3, false}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.col);
        grid.SetCurrentCell(2, c.col);
        grid.View()->setFocus();
        Drain();
        QTest::keyClick(grid.View(), Qt::Key_Down, Qt::AltModifier);
        Drain();
        ROWCOL r = 0, col = 0;
        grid.GetCurrentCell(&r, &col);
        EXPECT_EQ(r, 2u);
        EXPECT_EQ(col, c.col);
        EXPECT_EQ(grid.IsActiveCurrentCell(), c.opens);
        auto* combo = grid.View()->findChild<QComboBox*>();
        // findChild also returns hidden widgets, so a box being present proves nothing. The
        // popup's own view has to be visible for the list to count as open.
        EXPECT_EQ(combo && combo->isVisible() && combo->view()->isVisible(), c.opens);
        if (combo)
            combo->hidePopup();
        // Ends the editing begun by the list case, so that the next case does not start with an
        // active cell.
        grid.SetActiveCurrentCell(false);
    }
}

// A grid inside a window that goes first (a dialog closing): the grid's
// widget goes with it, even in the middle of an edit, and the grid object
// is destroyed or shown again afterwards.
TEST(GridInParent, OutlivesItsParentsWindow)
{
    for (const bool editing : {false, true}) {
        // The grid is declared outside the inner loop and so outlives each parent. The second
        // round calls Create on the same object after its first window has gone.
        auto grid = std::make_unique<RecordingGrid>();
        for (int showing = 0; showing < 2; ++showing) {
            CWnd parent;
            ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 300, 200), 1, true));
            ASSERT_TRUE(grid->Create(WS_VISIBLE, CRect(0, 0, 300, 200), &parent, 100));
            grid->Initialize();
            grid->SetRowCount(3);
            grid->SetColCount(2);
            grid->SetStyleRange(CGXRange().SetCols(1, 1), CGXStyle().SetControl(GX_IDS_CTRL_EDIT));
            grid->SetValueRange(CGXRange(1, 1), "kept");
            Drain();
            if (editing) {
                grid->SetCurrentCell(1, 1);
                ASSERT_TRUE(grid->SetActiveCurrentCell(true));
                auto* edit = grid->View()->findChild<QLineEdit*>();
                ASSERT_NE(edit, nullptr);
                // A widget only reports focus when its window is active, so the parent is
                // activated before the edit box takes the focus.
                parent.GetWidget()->activateWindow();
                edit->setFocus();
                edit->setText("typed");
                Drain();
                EXPECT_TRUE(edit->hasFocus());
            }
            // Destroying the parent takes the grid's widget with it while the grid object lives
            // on. The grid must notice this and give a null handle and view instead of keeping
            // pointers to deleted widgets.
            parent.DestroyWindow();
            EXPECT_FALSE(grid->GetSafeHwnd());
            EXPECT_EQ(grid->View(), nullptr);
        }
        // Runs the destructor when the window is already gone, after an open edit in the second
        // pass of the outer loop.
        grid.reset();
    }
}

// Clicking a read-only check box neither changes its value nor sends the button notification, and
// clicking a read-only edit cell makes it current without opening the editor.
TEST_F(GridTest, ReadOnlyControlsDoNotEdit)
{
    grid.SetStyleRange(CGXRange().SetCols(1, 1), CGXStyle().SetControl(GX_IDS_CTRL_CHECKBOX3D).SetValue("0").SetReadOnly(true));
    grid.SetStyleRange(CGXRange().SetCols(2, 2), CGXStyle().SetControl(GX_IDS_CTRL_EDIT).SetReadOnly(true));
    Click(1, 1);
    EXPECT_EQ(grid.GetValueRowCol(1, 1), "0");
    EXPECT_EQ(grid.calls["button"], 0);
    Click(1, 2);
    EXPECT_FALSE(grid.IsActiveCurrentCell());
}

TEST_F(GridTest, PrintedHeadersReadBackInOrder)
{
    orvex::testing::ScopedTempRoots roots;
    const std::string out = (roots.Base() / "grid.pdf").string();
    grid.SetRowCount(3);
    grid.HideCols(0, 0);
    grid.HideCols(3, 3);
    ASSERT_TRUE(orvex::fw::PrintToPdf(out, [&](CDC& dc, CPrintInfo& info) { grid.PrintGrid(&dc, &info); }));
    // The cells below the headers are empty, so the titles are the text to look for. Their
    // positions in the extracted text stand for their order on the page.
    const auto result = orvex::testing::RunCommand("pdftotext -layout '" + out + "' -");
    ASSERT_EQ(result.status, 0);
    const std::string& text = result.output;
    const size_t h1 = text.find("H1"), h2 = text.find("H2"), h4 = text.find("H4"), h5 = text.find("H5");
    ASSERT_NE(h1, std::string::npos) << text;
    EXPECT_LT(h1, h2);
    EXPECT_LT(h2, h4);
    EXPECT_LT(h4, h5);
    EXPECT_EQ(text.find("H3"), std::string::npos); // hidden columns are not printed
}

TEST_F(GridTest, CountsKeepCellsAndDropWhatFallsOutside)
{
    grid.SetValueRange(CGXRange(2, 2), "keep");
    grid.SetValueRange(CGXRange(6, 5), "drop");
    Click(6, 5);
    grid.SetRowCount(4);
    EXPECT_EQ(grid.GetValueRowCol(2, 2), "keep");
    // The selected cell was in row 6, which no longer exists, so both the selection and the
    // current cell are dropped and not moved to a remaining row.
    EXPECT_TRUE(grid.GetSelectedRanges().empty());
    EXPECT_FALSE(grid.GetCurrentCell(nullptr, nullptr));
    grid.SetRowCount(6);
    // Growing back to six rows gives empty cells: what the smaller count cut off is gone for good,
    // not merely hidden.
    EXPECT_EQ(grid.GetValueRowCol(6, 5), "");
    EXPECT_EQ(grid.GetValueRowCol(99, 99), "");
    grid.SetValueRange(CGXRange(99, 99), "x"); // outside: nothing written, no crash
}

} // namespace
