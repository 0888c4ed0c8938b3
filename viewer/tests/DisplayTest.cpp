/*
 * Grabs what the viewer control paints and compares single pixels or whole images with values
 * worked out by hand. A test builds a Hosted control of a chosen size, sets range and colour
 * options, hands over a made-up frame by address with CopyImage, then reads the grab. The control
 * keeps a bitmap of the picture: it is rebuilt after a new frame, a range change or Contrast,
 * while moving a highlight only draws more on top. Several tests lean on that difference, so the
 * order of grabs, setters and rebuilds in them matters.
 */
#include "ViewerSupport.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

using namespace viewertest;

namespace {

struct Size {
    int w, h;
};
// The camera frame's size at 1:1 and at half size.
constexpr Size kSizes[] = {{640, 480}, {320, 240}};

// The control pixel that shows image pixel (row, col) of a 640 x 240 frame,
// computed from the fit: u = larger of columns / width and shown rows /
// height; the picture shows shown pixel (x * u, y * u) at (x, y).
QPoint ControlPixel(const Size& s, int row, int col)
{
    // At 640x480 u is 1, so image pixel (120, 320) is looked up at (320, 240). At 320x240 u is 2
    // and the same pixel lands on (160, 120). Both results are cut down to whole pixels, so at
    // half size neighbouring columns share one control pixel; use it with frames whose neighbours
    // are alike.
    const double u = std::max(640.0 / s.w, 480.0 / s.h);
    return QPoint(int(col / u), int(2 * row / u));
}

QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b); }

class DisplayTest : public ViewerTest {};

// Each case paints a frame of one value and expects (pixel - min) * 255 / (max - min), cut to a
// whole number and held within 0 to 255. Pixel 600 in 100 to 1100 gives 500 * 255 / 1000 = 127. A
// reversed range works by the same formula with both differences negative, so 600 is again 127
// while 50 comes out past 255 and shows white. A zero-width range cannot be divided by and gives
// 0.
TEST_F(DisplayTest, DisplayValuesFollowTheRangeAndTheColourRules)
{
    struct Case {
        const char* what;
        int min, max;
        bool saturation, colorize;
        uint16_t pixel;
        QRgb expected;
    };
    // The saturation cases use the control's starting threshold, which no line here sets: 4000
    // still shows as 4000 * 255 / 4095 = 249, and only a value above it turns red. With colorize
    // on, the display value picks the colour instead, so 4001 is first held to 255 and comes out
    // white, not in the saturation colour.
    const Case cases[] = {
        {"inside the range", 100, 1100, false, false, 600, Rgb(127, 127, 127)},
        {"below the range", 100, 1100, false, false, 50, Rgb(0, 0, 0)},
        {"above the range", 100, 1100, false, false, 5000, Rgb(255, 255, 255)},
        {"zero-width range", 600, 600, false, false, 5000, Rgb(0, 0, 0)},
        {"reversed range, inside", 1100, 100, false, false, 600, Rgb(127, 127, 127)},
        {"reversed range, below", 1100, 100, false, false, 50, Rgb(255, 255, 255)},
        {"reversed range, above", 1100, 100, false, false, 3000, Rgb(0, 0, 0)},
        {"at the threshold", 0, 4095, true, false, 4000, Rgb(249, 249, 249)},
        {"above the threshold", 0, 4095, true, false, 4001, Rgb(255, 0, 64)},
        {"above the threshold, saturation off", 0, 4095, false, false, 4001, Rgb(249, 249, 249)},
        {"colour map 100", 0, 255, true, true, 100, Rgb(94, 227, 227)},
        {"colour map 252", 0, 255, true, true, 252, Rgb(255, 0, 0)},
        {"colour map 253", 0, 255, true, true, 253, Rgb(255, 255, 255)},
        {"colour map ignores the threshold", 0, 255, true, true, 4001, Rgb(255, 255, 255)},
        {"negative range start", -1000, 1000, false, false, 0, Rgb(127, 127, 127)},
        {"largest range end", 0, 2147483647, false, false, 65535, Rgb(0, 0, 0)},
    };
    for (const Size& s : kSizes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(s.w) + "x" + std::to_string(s.h));
            // A new control for each case, so no option set for one case reaches the next.
            Hosted h(s.w, s.h);
            // With auto contrast on, a frame of one value would get a zero-width range and show 0,
            // whatever the case's min and max.
            h.control->SetAutoContrast(false);
            h.control->SetShowSaturation(c.saturation);
            h.control->SetColorize(c.colorize);
            h.control->SetDisplayMin(c.min);
            h.control->SetDisplayMax(c.max);
            auto frame = MakeFrame(640, 240, [&](int, int) { return c.pixel; });
            ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
            const QImage g = h.Grab();
            // First, middle and last image pixel; at half size the last one, (239, 639), falls on
            // control pixel (319, 239), the bottom right corner.
            for (auto [row, col] : {std::pair{0, 0}, {120, 320}, {239, 639}})
                EXPECT_EQ(g.pixel(ControlPixel(s, row, col)), c.expected) << row << "," << col;
        }
    }
}

// The range 0 to 255 makes the display value equal to the pixel value, v * 255 / 255, so a grab
// can be checked against the frame's own formula.
TEST_F(DisplayTest, RowsAreDoubledAndEachShownPixelIsOneDisplayValue)
{
    // Every image row its own value: shown rows 2r and 2r + 1 both show it.
    Hosted h(640, 480);
    h.control->SetAutoContrast(false);
    h.control->SetShowSaturation(false);
    h.control->SetDisplayMin(0);
    h.control->SetDisplayMax(255);
    // The value steps by one along both rows and columns, so a picture shifted by one column or
    // one image row shows up as a wrong grey.
    auto frame = MakeFrame(640, 240, [](int r, int c) { return uint16_t((r + c) % 256); });
    ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
    EXPECT_EQ(h.control->ShownRows(), 480);
    const QImage g = h.Grab();
    // Saved ahead of the pixel checks, so the picture is there to look at when one of them fails.
    g.save(QString::fromStdString(OutPath("rows-doubled.png")));
    // Rows in pairs from the top, the middle and the bottom: 200 and 201 both come from image row
    // 100.
    for (int y : {0, 1, 2, 3, 200, 201, 478, 479})
        for (int x : {0, 1, 17, 639}) {
            // At x = 639, y = 479 this is (239 + 639) % 256 = 110.
            const int v = (y / 2 + x) % 256;
            EXPECT_EQ(g.pixel(x, y), qRgb(v, v, v)) << x << "," << y;
        }
}

TEST_F(DisplayTest, BlackBeforeAnImageAndTheWindowColourBesideThePicture)
{
    // No frame has been handed over, so there is no picture to fit, and the control paints black
    // out to its corners instead of the window colour.
    Hosted empty(640, 480);
    const QImage black = empty.Grab();
    for (QPoint p : {QPoint(0, 0), QPoint(320, 240), QPoint(639, 479)})
        EXPECT_EQ(black.pixel(p), qRgb(0, 0, 0));

    // Wider than the frame: the picture fills the height, the window colour
    // the rest; taller: the other way round.
    struct Case {
        int w, h;
        QPoint picture, beside;
    };
    // The fit factor is 1 in all three sizes, since one direction matches the shown 640x480
    // exactly: 700x480 gives max(640 / 700, 480 / 480). The picture sits at the top left, so (639,
    // 479) is its last pixel and (640, 0) or (0, 480) the first one outside it.
    for (const Case& c : {Case{700, 480, {639, 479}, {640, 0}}, Case{640, 560, {639, 479}, {0, 480}},
                          Case{1280, 480, {639, 479}, {1279, 479}}}) {
        Hosted h(c.w, c.h);
        auto frame = MakeFrame(640, 240, [](int, int) { return uint16_t(2000); });
        ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
        const QImage g = h.Grab();
        EXPECT_EQ(g.pixel(c.beside), kWindowColour.rgb()) << c.w << "x" << c.h;
        // One value everywhere with auto contrast: a zero-width range, 0.
        EXPECT_EQ(g.pixel(c.picture), qRgb(0, 0, 0)) << c.w << "x" << c.h;
    }
}

// The outlines are expected in green while saturation is shown and in red while it is off, on a
// flat grey of 2048 * 255 / 4095 = 127. Wells are placed in image rows, so their vertical
// positions are doubled to find them in the grab.
TEST_F(DisplayTest, MaskOutlinesLieOnTheWellEdgesInTheSaturationColourAndStayUntilARebuild)
{
    const std::string maskPath = (Base() / "plate.aoi").string();
    auto mask = NinetySixWellMask();
    ASSERT_TRUE(WriteMaskFile(maskPath, *mask));
    for (bool saturation : {true, false}) {
        SCOPED_TRACE(saturation ? "saturation shown" : "saturation off");
        const QRgb outline = saturation ? qRgb(0, 192, 0) : qRgb(192, 0, 0);
        Hosted h(640, 480);
        h.control->SetAutoContrast(false);
        h.control->SetShowSaturation(saturation);
        h.control->SetDisplayMin(0);
        h.control->SetDisplayMax(4095);
        auto frame = MakeFrame(640, 240, [](int, int) { return uint16_t(2048); });
        ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
        ASSERT_TRUE(h.control->AddMaskFromFile(QString::fromStdString(maskPath)));
        // The arguments are top, left, bottom, right and colour. They count shown rows, not image
        // rows: the top edge at 100 is looked for at y = 100 below, without the doubling the wells
        // need.
        h.control->SetHighlightRect(100, 200, 150, 300, 0xFF0000);
        QImage g = h.Grab();
        g.save(QString::fromStdString(OutPath(saturation ? "mask-green.png" : "mask-red.png")));
        const QRgb grey = qRgb(127, 127, 127);
        for (int w : {0, 11, 47, 84, 95}) {
            // A well's outline spans 20 columns and 10 image rows, which is 20 by 20 shown pixels
            // once the rows are doubled.
            const int t = WellTop(w), l = WellLeft(w);
            // Top and bottom edges on the first of each doubled row pair.
            EXPECT_EQ(g.pixel(l + 10, 2 * t), outline) << "well " << w;
            EXPECT_EQ(g.pixel(l + 10, 2 * (t + 10)), outline) << "well " << w;
            // Left and right edges down the doubled rows.
            EXPECT_EQ(g.pixel(l, 2 * t + 11), outline) << "well " << w;
            // 2 * t + 11 is the second row of a doubled pair, so the side edges must be drawn
            // there too and not just on the first row of each pair.
            EXPECT_EQ(g.pixel(l + 20, 2 * t + 11), outline) << "well " << w;
            // The middle of the well is not filled, and the row just above the top edge is
            // untouched.
            EXPECT_EQ(g.pixel(l + 10, 2 * t + 10), grey) << "well " << w;
            EXPECT_EQ(g.pixel(l + 10, 2 * t - 1), grey) << "well " << w;
        }
        // The highlight, blue as a colour reference 0xFF0000 says.
        EXPECT_EQ(g.pixel(250, 100), qRgb(0, 0, 255));
        EXPECT_EQ(g.pixel(200, 125), qRgb(0, 0, 255));

        // Hidden masks stay in the bitmap until it is rebuilt.
        EXPECT_EQ(h.control->HideMask(), 0);
        EXPECT_EQ(h.Grab().pixel(WellLeft(0) + 10, 2 * WellTop(0)), outline);
        // Moves the highlight off the points checked below; otherwise the rebuild would draw it at
        // its old place again.
        h.control->SetHighlightRect(5, 5, 5, 5, 0xFF0000);
        // Handing over the same frame again is enough to force a rebuild, and only then do the
        // mask and the old highlight disappear.
        ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
        const QImage after = h.Grab();
        EXPECT_EQ(after.pixel(WellLeft(0) + 10, 2 * WellTop(0)), grey);
        EXPECT_EQ(after.pixel(250, 100), grey);
    }
}

// No pixel is compared here; the test is that painting comes back with an image.
TEST_F(DisplayTest, HugeAndReversedHighlightsDrawWithoutHarm)
{
    Hosted h(640, 480);
    auto frame = MakeFrame(640, 240, [](int r, int) { return uint16_t(r); });
    ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
    // In the first set the opposite edges are so far apart that their difference does not fit a
    // 32-bit int. The second has its bottom above its top and its right edge left of its left one,
    // and the third starts outside the picture and ends far past it.
    for (auto [t, l, b, r] : {std::array{2147483647, -2147483647, -2147483647, 2147483647},
                              std::array{400, 600, 10, 20}, std::array{-5, -5, 1000000, 1000000}}) {
        h.control->SetHighlightRect(t, l, b, r, 0x00FF00);
        EXPECT_FALSE(h.Grab().isNull());
    }
}

// A repaint redraws only what changed, yet shows what redrawing everything
// would: outlines drawn once stay until the pixels are rebuilt, whatever
// rebuilds them.
TEST_F(DisplayTest, OutlinesDrawnOnceStayUntilTheNextRebuildWhateverCausesIt)
{
    const std::string maskPath = (Base() / "plate.aoi").string();
    ASSERT_TRUE(WriteMaskFile(maskPath, *NinetySixWellMask()));
    // One control goes through the whole test, so each step starts from the bitmap the step before
    // left behind.
    Hosted h(640, 480);
    h.control->SetAutoContrast(false);
    h.control->SetDisplayMin(0);
    h.control->SetDisplayMax(4095);
    auto frame = MakeFrame(640, 240, [](int, int) { return uint16_t(2048); });
    ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
    ASSERT_TRUE(h.control->AddMaskFromFile(QString::fromStdString(maskPath)));
    // Green is right only while the control starts with saturation shown, as nothing here sets it.
    const QRgb outline = qRgb(0, 192, 0), blue = qRgb(0, 0, 255), grey = qRgb(127, 127, 127);
    const QPoint edge(WellLeft(0) + 10, 2 * WellTop(0)), inside(WellLeft(0) + 10, 2 * WellTop(0) + 10);
    // Each point lies on the top edge of one of the two highlights set below.
    const QPoint first(250, 100), second(450, 300);

    const QImage once = h.Grab();
    EXPECT_EQ(h.Grab(), once) << "a repaint with nothing changed";
    EXPECT_EQ(once.pixel(edge), outline);

    h.control->SetHighlightRect(100, 200, 150, 300, 0xFF0000);
    EXPECT_EQ(h.Grab().pixel(first), blue);
    // Setting a new rectangle does not rebuild the pixels; the next paint just adds the second
    // outline.
    h.control->SetHighlightRect(300, 400, 350, 500, 0xFF0000);
    QImage g = h.Grab();
    EXPECT_EQ(g.pixel(first), blue) << "the old highlight stays";
    EXPECT_EQ(g.pixel(second), blue);

    // Contrast rebuilds even with auto contrast off, and leaves the range alone: the cleared point
    // goes back to 127, the grey of the range 0 to 4095.
    ASSERT_TRUE(h.control->Contrast());
    g = h.Grab();
    EXPECT_EQ(g.pixel(first), grey) << "a rebuild clears it";
    EXPECT_EQ(g.pixel(second), blue);
    EXPECT_EQ(g.pixel(edge), outline);

    // New colours under the same outlines: (2048 - 1024) * 255 / 3071 = 85.
    h.control->SetDisplayMin(1024);
    g = h.Grab();
    EXPECT_EQ(g.pixel(inside), qRgb(85, 85, 85));
    EXPECT_EQ(g.pixel(edge), outline);
    // The current highlight and the shown mask are drawn again after a rebuild; only the
    // highlight's earlier place is lost.
    EXPECT_EQ(g.pixel(second), blue);

    EXPECT_EQ(h.control->HideMask(), 0);
    EXPECT_EQ(h.Grab().pixel(edge), outline) << "hidden outlines stay until a rebuild";
    // After this rebuild the edge takes the grey of the current range, 85, not the 127 of the
    // first range.
    ASSERT_TRUE(h.control->Contrast());
    g = h.Grab();
    EXPECT_EQ(g.pixel(edge), qRgb(85, 85, 85));
    EXPECT_EQ(g.pixel(second), blue);
}

// A paint that rebuilds the picture shows, through any painter, what a paint
// of the picture already built shows; and what the control shows afterwards
// (its own bitmap) is that picture, old overlay included.
TEST_F(DisplayTest, ARebuildingPaintShowsTheSameThroughAnyPainter)
{
    const std::string maskPath = (Base() / "plate.aoi").string();
    ASSERT_TRUE(WriteMaskFile(maskPath, *NinetySixWellMask()));
    // Values run from 300 to 3300 and change along both rows and columns, so a shift, a scale or a
    // swapped axis makes the two images differ.
    auto frame = MakeFrame(640, 240, [](int r, int c) { return uint16_t(300 + (r * 7 + c * 3) % 3001); });
    // image, format and ratio describe the image painted into, r is the rectangle given to Render,
    // and setup changes the painter beforehand. zoom has a default, so only the last case names
    // it.
    struct Case {
        const char* what;
        QSize image;
        QImage::Format format;
        double ratio;
        QRect r;
        std::function<void(QPainter&)> setup;
        bool zoom = false;
    };
    const auto none = [](QPainter&) {};
    const QImage::Format rgb = QImage::Format_RGB32;
    // In some cases picture pixels map one to one onto the image; others clip, scale, blend, shift
    // by half a pixel or change the pixel format. The outcome must not depend on which kind it is.
    const Case cases[] = {
        {"1:1 at the origin", {640, 480}, rgb, 1, {0, 0, 640, 480}, none},
        {"shifted by rectangle and painter", {700, 500}, rgb, 1, {5, 3, 640, 480},
         [](QPainter& p) { p.translate(13, 7); }},
        {"premultiplied image", {640, 480}, QImage::Format_ARGB32_Premultiplied, 1, {0, 0, 640, 480}, none},
        {"wider than the picture", {720, 480}, rgb, 1, {0, 0, 720, 480}, none},
        {"clip around everything", {640, 480}, rgb, 1, {0, 0, 640, 480},
         [](QPainter& p) { p.setClipRect(-10, -10, 1000, 1000); }},
        {"clipped to a part", {640, 480}, rgb, 1, {0, 0, 640, 480},
         [](QPainter& p) { p.setClipRect(100, 90, 200, 150); }},
        {"scaled by the painter", {640, 480}, rgb, 1, {0, 0, 640, 480}, [](QPainter& p) { p.scale(0.5, 0.5); }},
        {"half a pixel over", {660, 480}, rgb, 1, {0, 0, 640, 480}, [](QPainter& p) { p.translate(0.5, 0); }},
        {"half opaque", {640, 480}, rgb, 1, {0, 0, 640, 480}, [](QPainter& p) { p.setOpacity(0.5); }},
        {"multiplied", {640, 480}, rgb, 1, {0, 0, 640, 480},
         [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); }},
        {"two device pixels a pixel", {1280, 960}, rgb, 2, {0, 0, 640, 480}, none},
        {"16-bit image", {640, 480}, QImage::Format_RGB16, 1, {0, 0, 640, 480}, none},
        {"hanging off the image", {600, 400}, rgb, 1, {0, 0, 640, 480}, none},
        {"shifted off the image", {640, 480}, rgb, 1, {0, 0, 640, 480}, [](QPainter& p) { p.translate(-20, -10); }},
        {"zoomed in", {640, 480}, rgb, 1, {0, 0, 640, 480}, none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The frame, the mask, a highlight, and the zoom if the case has it.
        const auto prepare = [&](Hosted& host) {
            EXPECT_TRUE(host.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
            EXPECT_TRUE(host.control->AddMaskFromFile(QString::fromStdString(maskPath)));
            host.control->SetHighlightRect(100, 200, 150, 300, 0xFF0000);
            if (c.zoom) {
                // Paints once before the click, so the click meets a control whose picture is
                // already built.
                host.Grab();
                QTest::mouseClick(host.control, Qt::LeftButton, Qt::NoModifier, QPoint(320, 240));
            }
        };
        Hosted h(640, 480);
        prepare(h);
        const auto paint = [&](CTiffscopeCtrl& control) {
            QImage into(c.image, c.format);
            into.setDevicePixelRatio(c.ratio);
            // A backdrop that both paints share: pixels that only one of them leaves alone show up
            // in the comparison. It is also what the half opaque and multiplied cases blend with.
            into.fill(qRgb(255, 0, 255));
            QPainter p(&into);
            c.setup(p);
            control.Render(p, c.r);
            // The painter has to let go of the image before the image is returned.
            p.end();
            return into;
        };
        // A new frame: the paint rebuilds.
        ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
        // The first paint after a new frame, so Render has to build the control's bitmap and serve
        // the caller's painter in one go.
        const QImage rebuilt = paint(*h.control);
        // Highlight moved after that paint: the old one stays shown.
        h.control->SetHighlightRect(300, 400, 350, 500, 0xFF0000);
        // The highlight at its first place was drawn while painting into the other image. Finding
        // it here shows that the control's own bitmap got it too.
        const QImage shown = h.Grab();
        // Zoomed in, the highlights need not lie at these control pixels, so that case relies on
        // the comparison with the reference alone.
        if (!c.zoom) {
            EXPECT_EQ(shown.pixel(250, 100), qRgb(0, 0, 255));
            EXPECT_EQ(shown.pixel(450, 300), qRgb(0, 0, 255));
        }

        // The same paint once the picture stands built.
        Hosted reference(640, 480);
        prepare(reference);
        // This grab builds the picture, so the paint that follows finds it ready.
        reference.Grab();
        const QImage built = paint(*reference.control);
        EXPECT_TRUE(rebuilt == built);
        // The same move as on h, so both bitmaps carry the old and the new outline.
        reference.control->SetHighlightRect(300, 400, 350, 500, 0xFF0000);
        EXPECT_TRUE(shown == reference.Grab());
        if (std::string(c.what) == "1:1 at the origin")
            rebuilt.save(QString::fromStdString(OutPath("rebuilt-into-image.png")));
    }
}

// The control's own repaint in its window: the picture where the control
// sits, as a grab of it shows.
TEST_F(DisplayTest, TheControlsRepaintInItsWindowIsItsPicture)
{
    auto frame = MakeFrame(640, 240, [](int r, int c) { return uint16_t(300 + (r * 7 + c * 3) % 3001); });
    Hosted h(640, 480);
    // An offset makes window and control coordinates differ; a repaint that ignored it would draw
    // in the wrong place.
    h.control->move(13, 9);
    ASSERT_TRUE(h.control->CopyImage(reinterpret_cast<qintptr>(frame.get())));
    h.control->SetHighlightRect(100, 200, 150, 300, 0xFF0000);
    // A repaint before the window is exposed may put nothing on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.parent.get()));
    h.control->repaint();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // QImages of different formats do not compare equal, so the screen grab is converted first.
    const QImage window = screen->grabWindow(h.parent->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(window.isNull());
    // Cuts out the control at the offset it was moved to; this counts on one screen pixel per
    // window pixel.
    EXPECT_TRUE(window.copy(13, 9, 640, 480) == h.Grab());
}

} // namespace
