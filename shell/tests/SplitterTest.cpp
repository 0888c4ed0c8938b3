// The program's splitter: a quarter and the rest, from the second size
// message on, and a bar that does not move.
#include "SHSplitterWnd.h"

#include <QApplication>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Returns the ideal widths of both columns; the minimum that comes with each goes to m and is
// dropped.
std::pair<int, int> Ideal(const CSHSplitterWnd& s)
{
    int a = 0, b = 0, m = 0;
    s.GetColumnInfo(0, a, m);
    s.GetColumnInfo(1, b, m);
    return {a, b};
}

class SplitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each step needs the one before: the host is the splitter's parent, and the splitter must
        // have its two columns before views go into them. A fatal failure here keeps the test body
        // from running.
        ASSERT_TRUE(host.Create(nullptr, CRect(0, 0, 1000, 700), 0, false));
        ASSERT_TRUE(split.CreateStatic(&host, 1, 2));
        ASSERT_TRUE(split.CreateView(0, 0, &left, CSize(120, 100)));
        ASSERT_TRUE(split.CreateView(0, 1, &right, CSize(120, 100)));
    }
    CWnd host, left, right;
    // Declared last, so it is destroyed before the windows it was given.
    CSHSplitterWnd split;
};

TEST_F(SplitterTest, TheFirstSizeIsIgnoredThenAQuarterAndTheRest)
{
    // Both columns keep the 120 that CreateView was given.
    split.OnSize(400, 300);
    EXPECT_EQ(Ideal(split), std::make_pair(120, 120));
    split.OnSize(800, 600);
    EXPECT_EQ(Ideal(split), std::make_pair(200, 600));
    // 803 / 4 is 200.75, cut to 200, and the second column takes the remaining 603.
    split.OnSize(803, 600);
    EXPECT_EQ(Ideal(split), std::make_pair(200, 603));
    // A width or height of zero or less leaves the last good widths in place.
    for (const auto& [w, h] : {std::pair{1000, 0}, std::pair{0, 600}, std::pair{-5, 600}}) {
        split.OnSize(w, h);
        EXPECT_EQ(Ideal(split), std::make_pair(200, 603)) << w << "x" << h;
    }
}

TEST_F(SplitterTest, TheWidgetFollowsAndTheBarCannotBeDragged)
{
    split.OnSize(1, 1); // the first one, whatever it is
    host.ShowWindow(SW_SHOW);
    split.GetWidget()->resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(Ideal(split), std::make_pair(200, 600));
    QWidget* l = left.GetWidget();
    const int before = l->width();
    // The ideal widths add up to the full 800, so the bar's own pixels have to come out of the
    // panes.
    EXPECT_NEAR(before, 200, 8);
    auto* splitter = qobject_cast<QSplitter*>(split.GetWidget());
    // Handle 0 of a QSplitter is the hidden one at the edge; handle 1 lies between the two panes.
    QSplitterHandle* bar = splitter->handle(1);
    ASSERT_NE(bar, nullptr);
    const QPoint at = bar->rect().center();
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseMove(bar, at + QPoint(150, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at + QPoint(150, 0));
    QApplication::processEvents();
    EXPECT_EQ(l->width(), before);
    // The same drag on a movable bar moves it: the drag above was real.
    split.SetBarsMovable(true);
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseMove(bar, at + QPoint(150, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at + QPoint(150, 0));
    QApplication::processEvents();
    // Well short of the 150 dragged, so rounding and style do not matter, yet far more than a bar
    // that stayed put would give.
    EXPECT_GT(l->width(), before + 50);
}

} // namespace
