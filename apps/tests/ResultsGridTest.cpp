// The results grid's own model over the grid kit: logical columns mapped to
// grid columns, hidden flags, the sort column and the block as text.
#include "QUResultsGrid.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <sstream>

namespace {

class Owner : public IResultsGridOwner {
public:
    explicit Owner(CQUResultsGrid& grid) : m_grid(grid) {}
    bool Populate(POPULATE_REASON reason) override
    {
        reasons.push_back(reason);
        countsSeen.push_back(m_grid.GetColCount());
        return true;
    }
    void ApplyColumnSettings() override { ++applied; }

    std::vector<int> reasons;
    std::vector<ROWCOL> countsSeen;
    int applied = 0;

private:
    CQUResultsGrid& m_grid;
};

// A presenter whose progress is cancelled at the n-th question.
class CancellingPresenter : public orvex::RecordingPresenter {
public:
    bool ProgressCancelled() override { return ++asked == cancelAt; }
    int asked = 0;
    int cancelAt = -1;
};

void Drain() { QCoreApplication::processEvents(); }

class ResultsGridTest : public ::testing::Test {
protected:
    ResultsGridTest() : owner(grid) {}
    void SetUp() override
    {
        grid.SetViewer(&owner);
        ASSERT_TRUE(grid.Create(WS_VISIBLE, CRect(0, 0, 520, 220), nullptr, 128));
        grid.Initialize();
    }
    // Columns with titles, rows of "r<row>c<col>".
    void Fill(const std::vector<std::string>& titles, ROWCOL rows)
    {
        grid.SetColCount(static_cast<ROWCOL>(titles.size()));
        for (size_t i = 0; i < titles.size(); ++i)
            grid.SetValueRange(CGXRange(0, static_cast<ROWCOL>(i + 1)), titles[i]);
        grid.SetRowCount(rows);
        for (ROWCOL r = 1; r <= rows; ++r)
            for (ROWCOL c = 1; c <= titles.size(); ++c)
                grid.SetValueRange(CGXRange(r, c), "r" + std::to_string(r) + "c" + std::to_string(c));
        Drain();
    }
    std::vector<int> BoldHeaders()
    {
        std::vector<int> bold;
        for (ROWCOL c = 0; c <= grid.GetColCount(); ++c) {
            CGXStyle s;
            grid.ComposeStyleRowCol(0, c, &s);
            if (s.GetBold())
                bold.push_back(static_cast<int>(c));
        }
        return bold;
    }
    QWidget* Viewport() { return grid.View()->viewport(); }
    void ClickCell(ROWCOL r, ROWCOL c)
    {
        const CRect rc = grid.CalcRectFromRowCol(r, c);
        QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rc.CenterPoint().x, rc.CenterPoint().y));
        Drain();
    }
    // Drags the right border of grid column c by dx in the header row.
    void DragBorder(ROWCOL c, int dx)
    {
        const CRect rc = grid.CalcRectFromRowCol(0, c);
        const QPoint from(rc.right - 1, rc.CenterPoint().y), to(from.x() + dx, from.y());
        QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(Viewport()->mapToGlobal(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &move);
        QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, to);
        Drain();
    }

    CQUResultsGrid grid;
    Owner owner;
};

TEST_F(ResultsGridTest, ANewGridShowsTheLogicalOrderMarkedOnColumnOne)
{
    grid.SetColCount(4);
    // The first population comes while the count is being set.
    ASSERT_EQ(std::vector<int>{POPULATE_PRINT}, owner.reasons);
    EXPECT_EQ(std::vector<ROWCOL>{4}, owner.countsSeen);
    EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4}), grid.ColumnMap());
    EXPECT_EQ(std::vector<int>{1}, BoldHeaders());
    EXPECT_EQ(0, grid.GetSortColumn());
    for (int16_t i = 0; i < 4; ++i)
        EXPECT_EQ(0, grid.IsColumnHidden(i));

    // A new count starts over: identity, nothing hidden.
    grid.HideColumn(1);
    grid.SetColCount(3);
    EXPECT_EQ((std::vector<int16_t>{1, 2, 3}), grid.ColumnMap());
    EXPECT_EQ(0, grid.IsColumnHidden(1));
    EXPECT_FALSE(grid.IsColHidden(2));

    // No columns at all: still one population, nothing to address.
    owner.reasons.clear();
    grid.SetColCount(0);
    EXPECT_EQ(std::vector<int>{POPULATE_PRINT}, owner.reasons);
    EXPECT_TRUE(grid.ColumnMap().empty());
    grid.HideColumn(0);
    EXPECT_EQ(0, grid.IsColumnHidden(0));
}

TEST_F(ResultsGridTest, HeaderClicksMoveTheMarkAndTheSortColumn)
{
    Fill({"Well", "Sample Name", "Detector", "Ct"}, 3);
    owner.reasons.clear();
    ClickCell(0, 3);
    EXPECT_EQ(std::vector<int>{3}, BoldHeaders());
    EXPECT_EQ(std::vector<int>{POPULATE_PRINT}, owner.reasons);
    EXPECT_EQ(2, grid.GetSortColumn());

    // Through a moved map: Ct (logical 3) now stands first.
    grid.MoveCols(4, 4, 1);
    ASSERT_EQ((std::vector<int16_t>{2, 3, 4, 1}), grid.ColumnMap());
    ClickCell(0, 1);
    EXPECT_EQ(3, grid.GetSortColumn());
    EXPECT_EQ(std::vector<int>{1}, BoldHeaders());
    EXPECT_EQ(2u, owner.reasons.size());

    // A data cell changes nothing.
    ClickCell(2, 2);
    EXPECT_EQ(3, grid.GetSortColumn());
    EXPECT_EQ(std::vector<int>{1}, BoldHeaders());
    EXPECT_EQ(2u, owner.reasons.size());
}

TEST_F(ResultsGridTest, HidingFollowsAMovedColumn)
{
    Fill({"Well", "Sample Name", "Detector", "Ct"}, 2);
    grid.MoveCols(3, 3, 2); // "Detector" before "Sample Name"
    EXPECT_EQ(1, owner.applied);
    ASSERT_EQ((std::vector<int16_t>{1, 3, 2, 4}), grid.ColumnMap());
    grid.HideColumn(2);
    EXPECT_EQ(1, grid.IsColumnHidden(2));
    for (ROWCOL c = 1; c <= 4; ++c)
        EXPECT_EQ(grid.GetValueRowCol(0, c) == "Detector", grid.IsColHidden(c)) << c;
    grid.ShowColumn(2);
    EXPECT_FALSE(grid.IsColHidden(2));
    EXPECT_EQ(0, grid.IsColumnHidden(2));

    // Outside the logical columns: ignored.
    for (int16_t bad : {int16_t(-1), int16_t(4), int16_t(200)}) {
        grid.HideColumn(bad);
        EXPECT_EQ(0, grid.IsColumnHidden(bad));
        EXPECT_EQ(0u, grid.GridColumn(bad));
    }
    for (ROWCOL c = 1; c <= 4; ++c)
        EXPECT_FALSE(grid.IsColHidden(c));
}

TEST_F(ResultsGridTest, DuplicateTitlesKeepTheMapAPermutation)
{
    Fill({"A", "X", "X", "B"}, 1);
    grid.MoveCols(4, 4, 1); // B A X X
    EXPECT_EQ((std::vector<int16_t>{2, 3, 4, 1}), grid.ColumnMap());
    grid.MoveCols(4, 4, 2); // B X A X: the first X is taken by the first match
    EXPECT_EQ((std::vector<int16_t>{3, 2, 4, 1}), grid.ColumnMap());
}

TEST_F(ResultsGridTest, ResizingIsRefusedForTheRowHeadersAndHiddenColumns)
{
    Fill({"Well", "Sample Name", "Detector"}, 2);
    grid.SetColWidth(0, 3, 80);
    EXPECT_EQ(1, owner.applied); // after every width change
    grid.HideColumn(1);
    const struct {
        ROWCOL col;
        bool allowed;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}};
    for (const auto& c : cases)
        EXPECT_EQ(c.allowed, grid.CanChangeColWidth(c.col)) << c.col;

    DragBorder(0, 30);
    EXPECT_EQ(80, grid.GetColWidth(0));
    DragBorder(1, 30);
    EXPECT_EQ(110, grid.GetColWidth(1));
}

TEST_F(ResultsGridTest, ABlockAsTextByteForByte)
{
    Fill({"Well", "Sample Name", "Detector", "Ct"}, 4);
    grid.SetValueRange(CGXRange(2, 3), "two\r\nlines\n");
    std::ostringstream out;
    EXPECT_TRUE(grid.CopyTextToStream(out, {CGXRange(1, 2, 2, 4)}));
    EXPECT_EQ("r1c2,r1c3,r1c4\r\nr2c2,twolines,r2c4\r\n", out.str());

    // Rows and columns of separate blocks, in order; a nothing selection
    // writes nothing.
    std::ostringstream two;
    EXPECT_TRUE(grid.CopyTextToStream(two, {CGXRange(4, 1, 4, 1), CGXRange(1, 4, 1, 4)}));
    EXPECT_EQ("r1c1,r1c4\r\nr4c1,r4c4\r\n", two.str());
    std::ostringstream none;
    EXPECT_TRUE(grid.CopyTextToStream(none, {}));
    EXPECT_EQ("", none.str());
}

// Ctrl+A pressed in the grid (after a click on a cell, as a user does)
// selects every cell of the table; the row headers and the header row stay
// out.
TEST_F(ResultsGridTest, CtrlASelectsTheWholeTable)
{
    Fill({"Well", "Sample Name", "Ct"}, 5);
    ClickCell(2, 2);
    Drain();
    ASSERT_TRUE(grid.IsCellSelected(2, 2));
    EXPECT_FALSE(grid.IsCellSelected(4, 3));
    QTest::keyClick(grid.View(), Qt::Key_A, Qt::ControlModifier);
    Drain();
    for (ROWCOL r = 1; r <= 5; ++r)
        for (ROWCOL c = 1; c <= 3; ++c)
            EXPECT_TRUE(grid.IsCellSelected(r, c)) << r << "," << c;
    EXPECT_EQ(grid.GetSelectedRows(), (std::vector<ROWCOL>{1, 2, 3, 4, 5}));
    // A plain A is no command.
    ClickCell(3, 1);
    QTest::keyClick(grid.View(), Qt::Key_A);
    Drain();
    EXPECT_FALSE(grid.IsCellSelected(1, 1));
}

TEST_F(ResultsGridTest, ACancelStopsTheWriting)
{
    Fill({"A", "B", "C"}, 3);
    CancellingPresenter presenter;
    orvex::ScopedPresenter scope(presenter);
    presenter.cancelAt = 4; // after the first cell of row 2
    std::ostringstream out;
    EXPECT_FALSE(grid.CopyTextToStream(out, {CGXRange().SetTable()}));
    EXPECT_EQ("r1c1,r1c2,r1c3\r\nr2c1\r\n", out.str());
    std::vector<std::string> kinds;
    for (const auto& call : presenter.Calls())
        kinds.push_back(call.kind);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ("ProgressShow", kinds.front());
    EXPECT_EQ("ProgressClose", kinds.back());
}

} // namespace
