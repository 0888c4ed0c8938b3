/*
 * Drives the control with synthetic mouse and key events and checks its zoom factor, visible
 * window, scale, readout and cursor. Each test hosts a control, usually loads the fixture's frame
 * with Show, then sends events and compares the results with hand-worked numbers. The 240 image
 * rows are shown as 480, so window and readout coordinates count shown rows, while the pixel value
 * comes from image row y / 2.
 */
#include "ViewerSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace viewertest;

namespace {

class ZoomTest : public ViewerTest {
protected:
    // A 640 x 240 frame whose pixel is 10 x row + column / 8, so a readout
    // names where it is.
    void Show(Hosted& h)
    {
        // The largest value is 10 * 239 + 639 / 8 = 2469, well within 16 bits. Eight neighbouring
        // columns share a value, so the readout's x is checked as well.
        m_frame = MakeFrame(640, 240, [](int r, int c) { return uint16_t(10 * r + c / 8); });
        ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(m_frame.get())));
        // Grabbing renders the control at once, so a paint has happened before the test reads any
        // state.
        h.Grab();
    }
    static void Click(Hosted& h, QPoint at, bool shift = false)
    {
        QTest::mouseClick(h.control, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier, at);
        h.Grab();
    }
    // The last readout for a mouse move to at.
    static QList<QVariant> Readout(Hosted& h, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Both signals must fire exactly once and agree on the value. Otherwise the result is an
        // empty list, which never equals an At(...) list. sendEvent delivers directly, so the
        // spies are complete when it returns.
        QSignalSpy spy(h.control, &CTiffscopeCtrl::NewPixelIntensityAt);
        QSignalSpy plain(h.control, &CTiffscopeCtrl::NewPixelIntensity);
        QMouseEvent move(QEvent::MouseMove, at, h.control->mapToGlobal(at), Qt::NoButton, Qt::NoButton, mods);
        QApplication::sendEvent(h.control, &move);
        if (spy.count() != 1 || plain.count() != 1 || plain.at(0).at(0) != spy.at(0).at(0))
            return {};
        return spy.at(0);
    }
    // Held by the fixture because CopyImage is handed only an address; a frame local to Show would
    // be gone when it returns.
    std::unique_ptr<CMNTiffImage> m_frame;
};

QList<QVariant> At(int value, int x, int y) { return {value, x, y}; }

TEST_F(ZoomTest, ClicksZoomInAroundThePointAndShiftZoomsBackOut)
{
    Hosted h(640, 480);
    Show(h);
    EXPECT_EQ(h.control->Scale(), 1.0);
    Click(h, {320, 240});
    EXPECT_EQ(h.control->ZoomFactor(), 2);
    // Factor 2 halves the 640 x 480 span to 320 x 240, centred on the click: 320 - 160 = 160 and
    // 240 - 120 = 120.
    EXPECT_EQ(h.control->VisibleWindow(), QRect(160, 120, 320, 240));
    EXPECT_EQ(h.control->Scale(), 0.5);
    // The top-left control pixel now shows shown pixel (160, 120): image row 60.
    EXPECT_EQ(Readout(h, {0, 0}), At(10 * 60 + 160 / 8, 160, 120));
    // At scale 0.5 the last control pixel lies 319.5 and 239.5 into the window, giving shown pixel
    // (479, 359) and image row 179.
    EXPECT_EQ(Readout(h, {639, 479}), At(10 * 179 + 479 / 8, 479, 359));
    const QImage zoomed = h.Grab();
    zoomed.save(QString::fromStdString(OutPath("zoomed.png")));

    Click(h, {320, 240}, true);
    EXPECT_EQ(h.control->ZoomFactor(), 1);
    EXPECT_EQ(h.control->VisibleWindow(), QRect(0, 0, 640, 480));
    // Shift at factor 1 does nothing.
    Click(h, {320, 240}, true);
    EXPECT_EQ(h.control->ZoomFactor(), 1);
    EXPECT_EQ(h.control->VisibleWindow(), QRect(0, 0, 640, 480));
}

TEST_F(ZoomTest, TheWindowIsShiftedBackInsideAtTheEdges)
{
    struct Case {
        QPoint click;
        QRect window;
    };
    // Centring on (10, 10) would start the window at (-150, -110), so it moves to 0, 0. For (630,
    // 470) the start would be (470, 350), and it is held to 640 - 320 and 480 - 240. The third
    // click meets one limit on each axis.
    for (const Case& c : {Case{{10, 10}, {0, 0, 320, 240}}, Case{{630, 470}, {320, 240, 320, 240}},
                          Case{{5, 470}, {0, 240, 320, 240}}}) {
        Hosted h(640, 480);
        Show(h);
        Click(h, c.click);
        EXPECT_EQ(h.control->VisibleWindow(), c.window) << c.click.x() << "," << c.click.y();
    }
}

TEST_F(ZoomTest, ZoomInStopsOnceTheSpanIsFifteenPixels)
{
    Hosted h(640, 480);
    Show(h);
    // The rule from the sizes: doubling while both spans exceed 15 pixels.
    int expected = 1;
    // The height decides: 480 / 16 = 30 still allows a doubling, 480 / 32 = 15 does not, so
    // expected ends at 32.
    while (640 / expected > 15 && 480 / expected > 15)
        expected *= 2;
    // Five clicks reach the limit; the other 25 must leave the factor alone.
    for (int i = 0; i < 30; ++i)
        Click(h, {320, 240});
    EXPECT_EQ(h.control->ZoomFactor(), expected);
    EXPECT_LE(480 * h.control->Scale(), 15.0);
    EXPECT_FALSE(h.Grab().isNull());
}

TEST_F(ZoomTest, ClicksBeforeAnyImageAndWithZoomOffAreHarmless)
{
    Hosted h(640, 480);
    // Forty doublings would exceed a 32-bit int, so a factor that grew with no image loaded would
    // upset the checks after Show.
    for (int i = 0; i < 40; ++i)
        Click(h, {100, 100});
    EXPECT_TRUE(Readout(h, {10, 10}).isEmpty());
    Show(h);
    EXPECT_FALSE(h.Grab().isNull());
    EXPECT_GE(h.control->VisibleWindow().left(), 0);

    Hosted off(640, 480);
    off.control->SetZoom(false);
    Show(off);
    Click(off, {320, 240});
    EXPECT_EQ(off.control->ZoomFactor(), 1);
}

TEST_F(ZoomTest, TheReadoutNamesShownRowsAndStaysOnThePicture)
{
    Hosted h(640, 480);
    Show(h);
    // Shown row 479 is image row 239, yet the readout reports y as 479.
    EXPECT_EQ(Readout(h, {5, 479}), At(10 * 239 + 0, 5, 479));
    EXPECT_EQ(Readout(h, {639, 0}), At(639 / 8, 639, 0));
    // Off the picture: the nearest edge pixel.
    EXPECT_EQ(Readout(h, {-40, 900}), At(10 * 239, 0, 479));
    // A load that fails leaves the picture up, and its readout.
    orvex::testing::WriteAll((Base() / "cut.tif").string(), "II*\0");
    EXPECT_FALSE(h.control->LoadImage(QString::fromStdString((Base() / "cut.tif").string())));
    EXPECT_EQ(Readout(h, {5, 479}), At(10 * 239 + 0, 5, 479));

    // At 2:1 before any zoom the readout already uses the fit's scale.
    Hosted half(320, 240);
    Show(half);
    EXPECT_EQ(half.control->Scale(), 2.0);
    // Control pixel (100, 51) doubles to shown pixel (200, 102), which is image row 51, so the
    // value is 510 + 25 = 535.
    EXPECT_EQ(Readout(half, {100, 51}), At(10 * 51 + 200 / 8, 200, 102));
}

TEST_F(ZoomTest, TheCursorShowsWhatAClickWouldDo)
{
    constexpr int kArrow = 32512;
    Hosted h(640, 480);
    // Called only for the mouse move it sends; the returned readout is ignored here and below.
    Readout(h, {10, 10});
    EXPECT_EQ(h.control->CursorId(), kArrow);
    Show(h);
    Readout(h, {10, 10});
    EXPECT_EQ(h.control->CursorId(), 107);
    // The factor is still 1, where a Shift click changes nothing, but the cursor is expected to
    // change all the same.
    Readout(h, {10, 10}, Qt::ShiftModifier);
    EXPECT_EQ(h.control->CursorId(), 106);
    // From here key events alone must switch the cursor, with no mouse move in between.
    QTest::keyRelease(h.control, Qt::Key_Shift);
    EXPECT_EQ(h.control->CursorId(), 107);
    QTest::keyPress(h.control, Qt::Key_Shift);
    EXPECT_EQ(h.control->CursorId(), 106);
    QTest::keyRelease(h.control, Qt::Key_Shift);
    h.control->SetZoom(false);
    Readout(h, {10, 10});
    EXPECT_EQ(h.control->CursorId(), kArrow);
}

TEST_F(ZoomTest, CopyImageKeepsTheZoomOfALiveImageOfTheSameSize)
{
    Hosted h(640, 480);
    Show(h);
    Click(h, {320, 240});
    // Same size but different pixels, so only the size can be the reason the zoom is kept.
    auto next = MakeFrame(640, 240, [](int, int) { return uint16_t(5); });
    ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(next.get())));
    h.Grab();
    EXPECT_EQ(h.control->ZoomFactor(), 2);
    EXPECT_EQ(h.control->VisibleWindow(), QRect(160, 120, 320, 240));
    // Another size starts over at factor 1 on the whole image.
    auto small = MakeFrame(100, 50, [](int, int) { return uint16_t(5); });
    ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(small.get())));
    h.Grab();
    EXPECT_EQ(h.control->ZoomFactor(), 1);
    // The 50 image rows are shown as 100, hence a square window.
    EXPECT_EQ(h.control->VisibleWindow(), QRect(0, 0, 100, 100));
}

} // namespace
