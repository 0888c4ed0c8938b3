#include "DC.h"
#include "QtTestSupport.h"
#include "Wnd.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvex::testing::Drain;

// A window that records the order of its erase and paint messages, the
// update area each saw, and whether it answered the erase.
class Painter : public CWnd {
public:
    explicit Painter(bool eraseItself) : m_eraseItself(eraseItself)
    {
        MapMessage(WM_ERASEBKGND, [this](WPARAM w, LPARAM) -> LRESULT {
            auto* dc = reinterpret_cast<CDC*>(w);
            CRect clip;
            dc->GetClipBox(&clip);
            log.push_back("erase");
            clips.push_back(clip);
            if (!m_eraseItself)
                return 0;
            dc->FillSolidRect(clip, RGB(0, 0, 255));
            return 1;
        });
        MapMessage(WM_PAINT, [this](WPARAM w, LPARAM) -> LRESULT {
            auto* dc = reinterpret_cast<CDC*>(w);
            CRect clip;
            dc->GetClipBox(&clip);
            log.push_back("paint");
            clips.push_back(clip);
            dc->FillSolidRect(CRect(0, 0, 10, 10), RGB(255, 0, 0));
            return 0;
        });
        MapMessage(WM_CAPTURECHANGED, [this](WPARAM, LPARAM) -> LRESULT {
            ++captureLost;
            return 0;
        });
    }
    void PostNcDestroy() override { ++gone; }
    std::vector<std::string> log;
    std::vector<CRect> clips;
    int captureLost = 0;
    int gone = 0;

private:
    bool m_eraseItself;
};

TEST(Paint, EraseComesBeforePaintOnTheSameDC)
{
    for (bool eraseItself : {true, false}) {
        Painter w(eraseItself);
        ASSERT_TRUE(w.Create(nullptr, CRect(0, 0, 40, 30), 0, true));
        const QImage shot = w.GetWidget()->grab().toImage();
        ASSERT_GE(w.log.size(), 2u);
        EXPECT_EQ(w.log[0], "erase");
        EXPECT_EQ(w.log[1], "paint");
        EXPECT_EQ(shot.pixelColor(2, 2), QColor(255, 0, 0)) << "painted over the erase";
        // The window's own erase, or the class background when it left it.
        EXPECT_EQ(shot.pixelColor(30, 20), eraseItself ? QColor(0, 0, 255) : QColor(255, 255, 255));
    }
}

TEST(Paint, InvalidateRectPaintsThePartAndErasesOnlyWhenAsked)
{
    Painter w(true);
    ASSERT_TRUE(w.Create(nullptr, CRect(0, 0, 60, 40), 0, true));
    Drain();
    struct Case {
        bool erase;
        std::vector<std::string> expected;
    };
    for (const Case& c : {Case{false, {"paint"}}, Case{true, {"erase", "paint"}}}) {
        w.log.clear();
        w.clips.clear();
        const CRect part(20, 10, 30, 25);
        w.InvalidateRect(&part, c.erase);
        w.GetWidget()->repaint(QRect(20, 10, 10, 15));
        EXPECT_EQ(w.log, c.expected) << c.erase;
        ASSERT_FALSE(w.clips.empty());
        EXPECT_EQ(w.clips.back(), part) << "the update area is the clip box";
    }
    // Neither hides a later ordinary paint's erase.
    w.log.clear();
    w.GetWidget()->repaint();
    EXPECT_EQ(w.log, (std::vector<std::string>{"erase", "paint"}));
}

TEST(Paint, OffscreenDrawingIsCopiedInOneGo)
{
    COffscreenDC off(20, 10, RGB(10, 20, 30));
    off.DC().FillSolidRect(CRect(5, 0, 10, 10), RGB(200, 0, 0));
    const QImage& img = off.Image();
    EXPECT_EQ(img.size(), QSize(20, 10));
    EXPECT_EQ(img.pixelColor(0, 0), QColor(10, 20, 30));
    EXPECT_EQ(img.pixelColor(7, 5), QColor(200, 0, 0));
    EXPECT_EQ(img.pixelColor(10, 5), QColor(10, 20, 30)) << "right edge left out";
    EXPECT_EQ(COffscreenDC(0, -3, 0).Image().size(), QSize(1, 1)) << "an empty area still has an image";
}

TEST(Capture, OneWindowHoldsItUntilReleasedOrTheFocusMoves)
{
    Painter a(true), b(true);
    ASSERT_TRUE(a.Create(nullptr, CRect(0, 0, 20, 20), 0, true));
    ASSERT_TRUE(b.Create(nullptr, CRect(30, 0, 50, 20), 0, true));
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_EQ(a.SetCapture(), nullptr);
    EXPECT_EQ(CWnd::GetCapture(), &a);
    EXPECT_EQ(b.SetCapture(), &a);
    EXPECT_EQ(a.captureLost, 1) << "taken by another window";
    EXPECT_TRUE(CWnd::ReleaseCapture());
    EXPECT_EQ(b.captureLost, 1);
    EXPECT_FALSE(CWnd::ReleaseCapture());
    EXPECT_EQ(CWnd::GetCapture(), nullptr);

    // A focus change takes it away.
    QLineEdit edit;
    edit.show();
    a.SetCapture();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    Drain();
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_EQ(a.captureLost, 2);

    // So does the window going.
    b.SetCapture();
    b.DestroyWindow();
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

// A window that takes the mouse when a button goes down in it, as a grid
// or a graph does to follow a drag.
class Grabber : public Painter {
public:
    Grabber() : Painter(true)
    {
        MapMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) -> LRESULT {
            SetCapture();
            return 0;
        });
    }
};

void Press(QWidget* w, QPoint at, quint64 time)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    press.setTimestamp(time);
    QApplication::sendEvent(w, &press);
}

TEST(Capture, APressThatTakesItIsNoPressElsewhereOnItsWayToTheParents)
{
    // The child leaves the press, so Qt hands it on to the parent: the same
    // press, which must not end the capture it has just given.
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 120, 60), 0, true));
    Grabber child, other;
    ASSERT_TRUE(child.Create(&parent, CRect(10, 10, 50, 50), 1, true));
    ASSERT_TRUE(other.Create(&parent, CRect(60, 10, 100, 50), 2, true));
    Press(child.GetWidget(), QPoint(5, 5), 1000);
    EXPECT_EQ(CWnd::GetCapture(), &child) << "the press's trip to the parent ended the capture";
    EXPECT_EQ(child.captureLost, 0);
    // A later press elsewhere still ends it, and the other window takes it.
    Press(other.GetWidget(), QPoint(5, 5), 2000);
    EXPECT_EQ(child.captureLost, 1);
    EXPECT_EQ(CWnd::GetCapture(), &other);
    CWnd::ReleaseCapture();
}

TEST(Lifetime, TheGoneHookRunsOnceWhenTheWindowGoesNotWithTheObject)
{
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 50, 50), 0, false));
    Painter child(true);
    ASSERT_TRUE(child.Create(&parent, CRect(0, 0, 10, 10), 1, true));
    parent.DestroyWindow();
    EXPECT_EQ(child.gone, 1) << "the child's window went with its parent's";
    EXPECT_FALSE(child.DestroyWindow());
    EXPECT_EQ(child.gone, 1);
    {
        Painter object(true);
        ASSERT_TRUE(object.Create(nullptr, CRect(0, 0, 10, 10), 0, false));
    } // deleting the object takes the window, and calls no hook of a half-destroyed object
}

TEST(Cursor, TheShapeIsKeptAndTheArrowRestoresTheDefault)
{
    EXPECT_EQ(SetCursor(IDC_SIZEWE), IDC_ARROW);
    EXPECT_EQ(orvex::fw::GetCursorShape(), IDC_SIZEWE);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    EXPECT_EQ(SetCursor(IDC_SIZENS), IDC_SIZEWE);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::SizeVerCursor);
    EXPECT_EQ(SetCursor(IDC_ARROW), IDC_SIZENS);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
