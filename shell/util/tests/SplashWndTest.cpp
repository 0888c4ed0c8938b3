/*
 * Checks the splash window both ways: a number with a registered bitmap gives a frameless window
 * of that bitmap's size with the text drawn over it, and a number without one gives no window. The
 * bitmap has to be registered before Create, which fails when it finds none.
 */
#include "SplashWnd.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(SplashWnd, ShowsItsBitmapWithTheTextCentredInItsColour)
{
    RegisterSplashBitmap(9001, [] {
        QPixmap p(200, 100);
        p.fill(QColor(200, 0, 0));
        return p;
    });
    CSplashWnd splash(9001, "WWWW", 0x00FFFFFF, nullptr);
    ASSERT_TRUE(splash.Create());
    ASSERT_NE(splash.GetWidget(), nullptr);
    EXPECT_EQ(splash.GetWidget()->size(), QSize(200, 100));
    EXPECT_TRUE(splash.GetWidget()->windowFlags() & Qt::FramelessWindowHint);
    splash.Show();
    EXPECT_TRUE(splash.IsVisible());

    const QImage img = splash.GetWidget()->grab().toImage();
    EXPECT_EQ(img.pixelColor(2, 2), QColor(200, 0, 0));
    // White text pixels around the middle only.
    int whiteMiddle = 0, whiteEdge = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The red fill has no green or blue, so only near-white pixels pass. A pixel at (30,
            // 50) lies 70 from the centre and counts as edge.
            if (c.green() > 200 && c.blue() > 200)
                (std::abs(x - 100) < 60 && std::abs(y - 50) < 25 ? whiteMiddle : whiteEdge)++;
        }
    EXPECT_GT(whiteMiddle, 20);
    EXPECT_EQ(whiteEdge, 0);

    splash.Hide();
    EXPECT_FALSE(splash.IsVisible());
}

TEST(SplashWnd, NoBitmapNoWindow)
{
    CSplashWnd splash(9999, "", 0, nullptr);
    EXPECT_FALSE(splash.Create());
    EXPECT_EQ(splash.GetWidget(), nullptr);
    splash.Show(); // harmless
    EXPECT_FALSE(splash.IsVisible());
}

} // namespace
