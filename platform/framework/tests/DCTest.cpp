#include "DC.h"
#include "TestSupport.h"
#include "FrameworkTesting.h"
#include "Frame.h"
#include "ScrollView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontInfo>
#include <QStyle>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QWheelEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

using namespace orvex::fw;

namespace {

QImage WhiteImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setDotsPerMeterX(3780); // 96 dots per inch
    img.setDotsPerMeterY(3780);
    return img;
}

bool Black(const QImage& img, int x, int y) { return img.pixelColor(x, y) == QColor(Qt::black); }

// The columns and rows that hold any non-white pixel.
QRect Inked(const QImage& img)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) != QColor(Qt::white))
                r = r.united(QRect(x, y, 1, 1));
    return r;
}

TEST(DC, RectangleLeavesOutItsRightAndBottomEdge)
{
    QImage img = WhiteImage(40, 40);
    {
        QPainter p(&img);
        CDC dc(&p);
        CBrush fill(RGB(255, 0, 0));
        dc.SelectObject(&fill);
        dc.Rectangle(5, 6, 15, 20);
    }
    EXPECT_EQ(Inked(img), QRect(QPoint(5, 6), QPoint(14, 19)));
    EXPECT_TRUE(Black(img, 5, 6));
    EXPECT_TRUE(Black(img, 14, 19));
    EXPECT_EQ(img.pixelColor(6, 7), QColor(255, 0, 0)) << "the inside takes the brush";
    EXPECT_EQ(img.pixelColor(13, 18), QColor(255, 0, 0));
}

TEST(DC, LineToLeavesOutItsEndPoint)
{
    struct Case {
        int x0, y0, x1, y1;
        QRect inked;
    } cases[] = {
        {2, 5, 12, 5, QRect(QPoint(2, 5), QPoint(11, 5))},
        {12, 5, 2, 5, QRect(QPoint(3, 5), QPoint(12, 5))},
        {4, 2, 4, 30, QRect(QPoint(4, 2), QPoint(4, 29))},
        {0, 0, 10, 10, QRect(QPoint(0, 0), QPoint(9, 9))},
        {3, 3, 4, 3, QRect(QPoint(3, 3), QPoint(3, 3))},
    };
    for (const Case& c : cases) {
        QImage img = WhiteImage(40, 40);
        {
            QPainter p(&img);
            CDC dc(&p);
            dc.MoveTo(c.x0, c.y0);
            dc.LineTo(c.x1, c.y1);
            EXPECT_EQ(dc.GetCurrentPosition(), CPoint(c.x1, c.y1));
        }
        EXPECT_EQ(Inked(img), c.inked) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
    // Joined lines: the shared point is drawn once, by the second line.
    QImage img = WhiteImage(40, 40);
    {
        QPainter p(&img);
        CDC dc(&p);
        dc.MoveTo(0, 10);
        dc.LineTo(10, 10);
        dc.LineTo(10, 20);
    }
    EXPECT_TRUE(Black(img, 10, 10));
    EXPECT_FALSE(Black(img, 10, 20));
}

TEST(DC, TextOutPlacesTheTopOfTheText)
{
    QImage img = WhiteImage(200, 60);
    CFont font;
    font.CreateFont(-20, 700, "Arial");
    {
        QPainter p(&img);
        CDC dc(&p);
        dc.SelectObject(&font);
        dc.SetBkMode(TRANSPARENT);
        dc.TextOut(10, 15, "HHH");
    }
    const QRect ink = Inked(img);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.top(), 15);
    EXPECT_LE(ink.top(), 15 + 8) << "the cap height starts near the top, not above it";
    EXPECT_GE(ink.left(), 10);
    EXPECT_LE(ink.left(), 13);
}

// DrawText measures each text once per font and device and reuses it: what
// it draws and measures stays what Qt lays out for that font, device,
// rectangle and text, wherever the rectangle lies and whichever fonts and
// devices came before.
TEST(DC, DrawTextDrawsWhatQtLaysOutAfterOtherFontsAndDevices)
{
    // Each DrawText format with the Qt flags it stands for.
    struct Case {
        const char* text;
        UINT format;
        int flags;
        int w, h;
    };
    constexpr int kLine = Qt::AlignVCenter | Qt::TextSingleLine;
    const Case cases[] = {
        {" 1.23e+04", DT_VCENTER | DT_SINGLELINE, Qt::AlignLeft | kLine, 40, 14},
        {"U", DT_CENTER | DT_VCENTER | DT_SINGLELINE, Qt::AlignHCenter | kLine, 9, 14},
        {"Undet.", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, 60, 30},
        {"A sample name too long for its box", DT_END_ELLIPSIS | DT_SINGLELINE,
         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, 50, 16},
        {"two words\nand a line", DT_WORDBREAK, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, 45, 60},
        {"", DT_CENTER | DT_VCENTER | DT_SINGLELINE, Qt::AlignHCenter | kLine, 20, 10},
        {"clip", DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP, Qt::AlignHCenter | kLine | Qt::TextDontClip, 6, 6},
    };
    CFont small, bold;
    small.CreateFont(-11, 400, "Arial");
    // In points: its pixels depend on the device.
    bold.CreatePointFont(90, "DejaVu Sans");
    bold.SetUnderline(true);
    // Qt's own: the text's bounds filled in the background colour, the text
    // drawn over them, clipped to the rectangle.
    const auto reference = [&](QImage& img, const QFont& font, const Case& c, QPoint at) {
        QPainter p(&img);
        p.setFont(font);
        const QFontMetrics fm(font, &img);
        const QRect r(at, QSize(c.w, c.h));
        const QString text = (c.format & DT_END_ELLIPSIS)
                                 ? fm.elidedText(QString::fromUtf8(c.text), Qt::ElideRight, c.w)
                                 : QString::fromUtf8(c.text);
        const QRect bounds = fm.boundingRect(r, c.flags, text);
        if (!(c.format & DT_NOCLIP))
            p.setClipRect(r);
        p.fillRect(bounds, QColor(200, 220, 255));
        p.setPen(QColor(20, 0, 90));
        p.drawText(r, c.flags, text);
        return bounds;
    };
    for (const int dotsPerMeter : {3780, 11811}) {
        for (const Case& c : cases) {
            for (CFont* font : {&small, &bold}) {
                SCOPED_TRACE(std::string(c.text) + (font == &bold ? " bold" : " small") + " at " +
                             std::to_string(dotsPerMeter));
                QImage expected = WhiteImage(160, 100), drawn = WhiteImage(160, 100);
                expected.setDotsPerMeterX(dotsPerMeter), expected.setDotsPerMeterY(dotsPerMeter);
                drawn.setDotsPerMeterX(dotsPerMeter), drawn.setDotsPerMeterY(dotsPerMeter);
                const QPoint places[] = {{3, 4}, {71, 37}, {3, 4}};
                QRect bounds;
                for (const QPoint at : places)
                    bounds = reference(expected, font->Font(), c, at);
                {
                    QPainter p(&drawn);
                    CDC dc(&p);
                    dc.SetBkColor(RGB(200, 220, 255));
                    dc.SetTextColor(RGB(20, 0, 90));
                    for (const QPoint at : places) {
                        // The other font first, on the same device.
                        CFont* other = font == &small ? &bold : &small;
                        dc.SelectObject(other);
                        CRect elsewhere(0, 0, c.w, c.h);
                        dc.DrawText(c.text, &elsewhere, c.format | DT_CALCRECT);
                        dc.SelectObject(font);
                        CRect r(at.x(), at.y(), at.x() + c.w, at.y() + c.h);
                        EXPECT_EQ(dc.DrawText(c.text, &r, c.format), bounds.height());
                        CRect measured(at.x(), at.y(), at.x() + c.w, at.y() + c.h);
                        dc.DrawText(c.text, &measured, c.format | DT_CALCRECT);
                        EXPECT_EQ(measured.Width(), bounds.width());
                        EXPECT_EQ(measured.Height(), bounds.height());
                    }
                }
                EXPECT_TRUE(drawn == expected) << "the drawing differs from Qt's own";
            }
        }
    }
}

// A text drawn again is drawn from the glyphs kept of it, not laid out
// again: every pixel stays what Qt's own drawText gives, for every format,
// font, device and place, the first time and every time after.
TEST(DC, KeptGlyphsDrawWhatQtDraws)
{
    const char* const texts[] = {
        " 1.23e+04", "Undet.", " 45.2%", "-0.5", "U", " \xce\xbcg/ml \xce\x94\xce\xa9", " Caf\xc3\xa9 cr\xc3\xa8me \xc3\x85", "Undet. ",
        "jf", " \xc7\xba\xe1\xba\xa4", "A sample name far too long for its box", "",
    };
    struct Format {
        UINT format;
        int flags;
    };
    std::vector<Format> formats;
    const Format across[] = {{DT_LEFT, Qt::AlignLeft}, {DT_CENTER, Qt::AlignHCenter}, {DT_RIGHT, Qt::AlignRight}};
    const Format down[] = {{0, Qt::AlignTop}, {DT_VCENTER, Qt::AlignVCenter}, {DT_BOTTOM, Qt::AlignBottom}};
    for (const Format& a : across)
        for (const Format& d : down)
            formats.push_back({a.format | d.format | DT_SINGLELINE, a.flags | d.flags | Qt::TextSingleLine});
    formats.push_back({DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP,
                       Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip});
    formats.push_back({DT_RIGHT | DT_SINGLELINE | DT_NOCLIP, Qt::AlignRight | Qt::TextSingleLine | Qt::TextDontClip});
    formats.push_back({DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine});

    CFont pixels, points, bold, underlined;
    pixels.CreateFont(-11, 400, "Arial");
    points.CreatePointFont(90, "DejaVu Sans");
    // Its glyphs reach out of their advances.
    bold.CreateFont(-13, 700, "Liberation Sans", true);
    underlined.CreatePointFont(80, "Liberation Serif");
    underlined.SetUnderline(true);
    // Null: none selected, the painter's own (as the plate's cells draw).
    CFont* const fonts[] = {&pixels, &points, &bold, &underlined, nullptr};

    struct Device {
        int dotsPerMeter;
        QImage::Format format;
    } const devices[] = {{3780, QImage::Format_RGB32},
                         {11811, QImage::Format_RGB32},
                         {3780, QImage::Format_ARGB32_Premultiplied},
                         {11811, QImage::Format_ARGB32_Premultiplied}};

    // Where the box lies: the painter's translation (whole or not), the
    // box in it, a clip the painter had already.
    struct Place {
        QPointF shift;
        QPoint at;
        QRect clip;
    } const places[] = {
        {{0, 0}, {3, 4}, {}},
        {{37, 21}, {4, 3}, {}},
        {{2, 1}, {110, 32}, {}},
        {{0, 0}, {-7, -4}, {}},
        {{-3, 0}, {176, 104}, {}},
        {{0.5, 0.25}, {120, 6}, {}},
        {{0.3, 0.7}, {6, 60}, {}},
        {{0, 0}, {120, 60}, {130, 64, 20, 9}},
        {{-0.4, -0.6}, {-6, -3}, {}},
        {{0.25, 0}, {-9, 90}, {}},
    };
    const QSize boxes[] = {{46, 16}, {60, 24}};
    // Taken in turn from place to place.
    struct Colours {
        COLORREF background, ink;
    } const colours[] = {{RGB(200, 220, 255), RGB(20, 0, 90)}, {RGB(0, 0, 128), RGB(20, 0, 90)},
                         {RGB(200, 220, 255), RGB(255, 255, 0)}};
    const auto qcolour = [](COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); };

    // Qt's own, as DrawText's callers see it: the text's bounds filled in
    // the background colour, the text over them clipped to the box.
    const auto reference = [&](QImage& img, const QFont& font, const char* text, const Format& f, QSize box) {
        QPainter p(&img);
        const QFontMetrics fm(font, &img);
        const QString t = (f.format & DT_END_ELLIPSIS)
                              ? fm.elidedText(QString::fromUtf8(text), Qt::ElideRight, box.width())
                              : QString::fromUtf8(text);
        for (size_t i = 0; i < std::size(places); ++i)
            for (int again = 0; again < 2; ++again) {
                const Place& place = places[i];
                const Colours& c = colours[i % std::size(colours)];
                p.save();
                p.translate(place.shift);
                if (!place.clip.isEmpty())
                    p.setClipRect(place.clip);
                p.setFont(font);
                const QRect r(place.at, box);
                if (!(f.format & DT_NOCLIP))
                    p.setClipRect(r, Qt::IntersectClip);
                p.fillRect(fm.boundingRect(r, f.flags, t), qcolour(c.background));
                p.setPen(qcolour(c.ink));
                p.drawText(r, f.flags, t);
                p.restore();
            }
    };
    const auto drawn = [&](QImage& img, CFont* font, const char* text, const Format& f, QSize box) {
        QPainter p(&img);
        for (size_t i = 0; i < std::size(places); ++i)
            for (int again = 0; again < 2; ++again) {
                const Place& place = places[i];
                const Colours& c = colours[i % std::size(colours)];
                p.save();
                p.translate(place.shift);
                if (!place.clip.isEmpty())
                    p.setClipRect(place.clip);
                {
                    CDC dc(&p);
                    dc.SetBkColor(c.background);
                    dc.SetTextColor(c.ink);
                    if (font)
                        dc.SelectObject(font);
                    CRect r(place.at.x(), place.at.y(), place.at.x() + box.width(), place.at.y() + box.height());
                    dc.DrawText(text, &r, f.format);
                }
                p.restore();
            }
    };

    int differences = 0;
    const long long before = TextsDrawnFromKeptGlyphs();
    for (const Device& device : devices)
        for (size_t which = 0; which < std::size(fonts); ++which)
            for (const Format& f : formats)
                for (const QSize box : boxes)
                    for (const char* text : texts) {
                        CFont* font = fonts[which];
                        QImage expected(200, 120, device.format);
                        expected.fill(Qt::white);
                        expected.setDotsPerMeterX(device.dotsPerMeter), expected.setDotsPerMeterY(device.dotsPerMeter);
                        QImage got = expected;
                        reference(expected, font ? font->Font() : QFont(), text, f, box);
                        drawn(got, font, text, f, box);
                        if (got != expected && ++differences <= 10)
                            ADD_FAILURE() << "\"" << text << "\" in " << box.width() << "x" << box.height()
                                          << " format " << f.format << " font " << which << " at "
                                          << device.dotsPerMeter << " format " << device.format
                                          << ": the drawing differs from Qt's own";
                    }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(TextsDrawnFromKeptGlyphs(), before) << "texts drawn again come from their kept glyphs";
}

// Only where the same pixels are certain: elsewhere the text is laid out
// and drawn by Qt as before.
TEST(DC, KeptGlyphsOnlyWhereTheyDrawTheSame)
{
    CFont plain, underlined;
    plain.CreateFont(-11, 400, "Arial");
    underlined.CreateFont(-11, 400, "Arial");
    underlined.SetUnderline(true);
    struct Case {
        const char* what;
        CFont* font;
        const char* text;
        UINT format;
        QTransform transform;
        bool kept;
    } const cases[] = {
        {"a plain line", &plain, " 1.23e+04", DT_VCENTER | DT_SINGLELINE, QTransform::fromTranslate(5, 7), true},
        {"a fractional shift", &plain, "Undet.", DT_CENTER | DT_SINGLELINE, QTransform::fromTranslate(0.3, 0.5), true},
        {"a scaled painter", &plain, "Undet.", DT_SINGLELINE, QTransform::fromScale(2, 2), false},
        {"word wrap", &plain, "two words", DT_WORDBREAK, QTransform(), false},
        {"a tab", &plain, "a\tb", DT_SINGLELINE, QTransform(), false},
        {"an ampersand", &plain, "R&D", DT_SINGLELINE, QTransform(), true},
        {"an underline", &underlined, "Undet.", DT_SINGLELINE, QTransform(), false},
        {"left of the origin, shifted by a fraction", &plain, "Undet.", DT_SINGLELINE,
         QTransform::fromTranslate(-20.3, 0), false},
    };
    for (const Case& c : cases) {
        QImage img = WhiteImage(120, 60);
        QPainter p(&img);
        p.setTransform(c.transform);
        CDC dc(&p);
        dc.SelectObject(c.font);
        const long long before = TextsDrawnFromKeptGlyphs();
        CRect r(2, 2, 60, 20);
        dc.DrawText(c.text, &r, c.format);
        EXPECT_EQ(TextsDrawnFromKeptGlyphs() > before, c.kept) << c.what;
    }
    // Only images were compared with Qt's own drawing.
    QPixmap pixmap(120, 60);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    CDC dc(&p);
    dc.SelectObject(&plain);
    const long long before = TextsDrawnFromKeptGlyphs();
    for (int again = 0; again < 2; ++again) {
        CRect r(2, 2, 60, 20);
        dc.DrawText("Undet.", &r, DT_SINGLELINE);
    }
    EXPECT_EQ(TextsDrawnFromKeptGlyphs(), before) << "a pixmap";
}

// Texts kept apart by everything they are kept by: texts that differ only
// in their font, format, box or characters (by one character, by their
// length, across every length a key is read in) each draw and measure as
// Qt lays them out, however many of the others were kept before them.
TEST(DC, KeptTextsDifferingInAnyOnePartStayApart)
{
    CFont small, large;
    small.CreateFont(-11, 400, "Arial");
    large.CreateFont(-15, 400, "Arial");
    struct Case {
        const char* text;
        UINT format;
        int flags;
        int w, h;
        CFont* font;
    };
    constexpr UINT kRight = DT_RIGHT | DT_VCENTER | DT_SINGLELINE;
    constexpr int kRightFlags = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
    const Case cases[] = {
        {"12.5", kRight, kRightFlags, 40, 16, &small},
        {"12.5", kRight, kRightFlags, 40, 16, &large},
        {"12.5", DT_LEFT | DT_VCENTER | DT_SINGLELINE, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, 40, 16,
         &small},
        {"12.5", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, 40, 16,
         &small},
        {"12.5", kRight, kRightFlags, 30, 16, &small},
        {"12.5", kRight, kRightFlags, 40, 24, &small},
        {"12.6", kRight, kRightFlags, 40, 16, &small},
        {"12.5 ", kRight, kRightFlags, 40, 16, &small},
        {"2.5", kRight, kRightFlags, 40, 16, &small},
        {"1", kRight, kRightFlags, 40, 16, &small},
        {"12", kRight, kRightFlags, 40, 16, &small},
        {"21", kRight, kRightFlags, 40, 16, &small},
        {"1234567", kRight, kRightFlags, 60, 16, &small},
        {"12345678", kRight, kRightFlags, 60, 16, &small},
        {"12345679", kRight, kRightFlags, 60, 16, &small},
        {"123456789", kRight, kRightFlags, 60, 16, &small},
        {"", kRight, kRightFlags, 40, 16, &small},
        {"A sample name", DT_VCENTER | DT_SINGLELINE, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, 40, 16,
         &small},
        {"A sample name", DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, 40, 16, &small},
    };
    const QPoint at(5, 3);
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("\"") + c.text + "\" " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                         " format " + std::to_string(c.format) + (c.font == &large ? " large" : " small") +
                         " round " + std::to_string(round));
            QImage expected = WhiteImage(80, 30), drawn = WhiteImage(80, 30);
            const QFontMetrics fm(c.font->Font(), &expected);
            const QString text = (c.format & DT_END_ELLIPSIS)
                                     ? fm.elidedText(QString::fromUtf8(c.text), Qt::ElideRight, c.w)
                                     : QString::fromUtf8(c.text);
            const QRect r(at, QSize(c.w, c.h));
            const QRect bounds = fm.boundingRect(r, c.flags, text);
            {
                QPainter p(&expected);
                p.setFont(c.font->Font());
                p.setClipRect(r);
                p.fillRect(bounds, QColor(200, 220, 255));
                p.setPen(QColor(20, 0, 90));
                p.drawText(r, c.flags, text);
            }
            QPainter p(&drawn);
            {
                CDC dc(&p);
                dc.SelectObject(c.font);
                dc.SetBkColor(RGB(200, 220, 255));
                dc.SetTextColor(RGB(20, 0, 90));
                CRect box(at.x(), at.y(), at.x() + c.w, at.y() + c.h);
                EXPECT_EQ(dc.DrawText(c.text, &box, c.format), bounds.height());
                CRect measured = box;
                dc.DrawText(c.text, &measured, c.format | DT_CALCRECT);
                EXPECT_EQ(measured.Width(), bounds.width());
                EXPECT_EQ(dc.GetTextExtent(c.text).cx, fm.horizontalAdvance(QString::fromUtf8(c.text)));
            }
            p.end();
            EXPECT_TRUE(drawn == expected) << "the drawing differs from Qt's own";
        }
}

TEST(DC, TextExtentsFollowTheFontAndTheDevice)
{
    CFont small, large;
    small.CreateFont(-11, 400, "Arial");
    large.CreateFont(-24, 700, "Arial");
    QImage screen = WhiteImage(10, 10), fine = WhiteImage(10, 10);
    fine.setDotsPerMeterX(23622), fine.setDotsPerMeterY(23622); // 600 dots per inch
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int round = 0; round < 2; ++round) {
        for (QImage* img : {&screen, &fine}) {
            QPainter p(img);
            CDC dc(&p);
            for (CFont* font : {&small, &large, static_cast<CFont*>(nullptr)}) {
                dc.SelectObject(font);
                const QFont qfont = font ? font->Font() : p.font();
                const QFontMetrics fm(qfont, img);
                for (const std::string& text : {letters, std::string("Undet."), std::string()}) {
                    const CSize extent = dc.GetTextExtent(text);
                    EXPECT_EQ(extent.cx, fm.horizontalAdvance(QString::fromStdString(text))) << text;
                    EXPECT_EQ(extent.cy, fm.height()) << text;
                }
                EXPECT_EQ(dc.GetTextHeight(), fm.height());
            }
        }
    }
}

TEST(DC, InvertRectInvertsOnAnImage)
{
    QImage img = WhiteImage(20, 20);
    {
        QPainter p(&img);
        CDC dc(&p);
        dc.FillSolidRect(CRect(0, 0, 10, 20), RGB(0, 0, 0));
        dc.InvertRect(CRect(5, 5, 15, 15));
    }
    EXPECT_TRUE(Black(img, 2, 2));
    EXPECT_EQ(img.pixelColor(6, 6), QColor(Qt::white)) << "black turns white";
    EXPECT_TRUE(Black(img, 12, 6)) << "white turns black";
    EXPECT_EQ(img.pixelColor(15, 15), QColor(Qt::white)) << "right and bottom edge stay out";
}

TEST(DC, TestsRenderWithTheFixedLook)
{
    EXPECT_EQ(QFontInfo(QFont("Arial")).family(), "DejaVu Sans");
    EXPECT_EQ(QFontInfo(QFont("MS Sans Serif")).family(), "DejaVu Sans");
    EXPECT_EQ(QApplication::style()->name(), "fusion");
}

TEST(DC, SystemColoursComeFromThePalette)
{
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
    EXPECT_GT(GetSystemMetrics(SM_CYHSCROLL), 0);
}

TEST(DC, DeviceCapsAndTwipsOfAnImage)
{
    QImage img = WhiteImage(960, 480);
    QPainter p(&img);
    CDC dc(&p);
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 96);
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 96);
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 960);
    EXPECT_EQ(dc.GetDeviceCaps(VERTRES), 480);
    EXPECT_EQ(dc.GetDeviceCaps(HORZSIZE), 254);
    EXPECT_EQ(dc.TwipsToPixelsX(1440), 96);
    EXPECT_EQ(dc.TwipsToPixelsY(720), 48);
    EXPECT_EQ(dc.TwipsToPixelsY(250), 17) << "rounded like MulDiv";
}

std::string Output(const std::string& command) { return orvex::testing::RunCommand(command).output; }

// Prints lines the way the system's listings do: 720 twips from the left,
// line n at 720 + 250 n twips from the top, a page holding
// (page height - 1440) / 250 lines, further lines on new pages.
void PrintListing(CDC& dc, int lines)
{
    const int perPage = (dc.PageHeightTwips() - 1440) / 250;
    for (int n = 0, onPage = 0; n < lines; ++n, ++onPage) {
        if (onPage == perPage) {
            dc.EndPage();
            ASSERT_EQ(dc.StartPage(), 1);
            onPage = 0;
        }
        dc.TextOut(dc.TwipsToPixelsX(720), dc.TwipsToPixelsY(720 + 250 * onPage), "Line " + std::to_string(n + 1));
    }
}

TEST(Printing, APdfPageMeasuresTwipsFromThePaperEdge)
{
    const std::string out = std::string(ORVEX_FRAMEWORK_TEST_OUT) + "/listing.pdf";
    std::filesystem::remove(out);
    int perPage = 0;
    ASSERT_TRUE(PrintToPdf(out, [&](CDC& dc, CPrintInfo& info) {
        EXPECT_TRUE(dc.IsPrinting());
        EXPECT_EQ(info.m_nCurPage, 1u);
        EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 600);
        EXPECT_NEAR(dc.GetDeviceCaps(VERTSIZE), 297, 1);
        perPage = (dc.PageHeightTwips() - 1440) / 250;
        PrintListing(dc, perPage + 3);
    }));
    EXPECT_EQ(perPage, 61) << "(297 mm in twips - 1440) / 250";
    EXPECT_TRUE(std::filesystem::exists(out));

    const std::string info = Output("pdfinfo '" + out + "' 2>/dev/null");
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+2\n)"))) << info;
    EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << "A4" << info;

    const std::string text = Output("pdftotext -layout '" + out + "' - 2>/dev/null");
    EXPECT_LT(text.find("Line 1\n"), text.find("Line 2\n"));
    EXPECT_LT(text.find("Line 61"), text.find("Line 62"));

    // Each line's box: 36 pt from the left, line n at 36 + 12.5 n pt (the
    // top of its text cell) on its page.
    const std::string boxes = Output("pdftotext -bbox '" + out + "' - 2>/dev/null");
    const std::regex word(R"re(<page width|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">(\w+)</word>)re");
    int page = 0, checked = 0;
    double lineHeight = 0;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        if (m[0].str().rfind("<page", 0) == 0) {
            ++page;
            continue;
        }
        if (m[4] != "Line")
            continue;
        const double x = std::stod(m[1]), yMin = std::stod(m[2]), yMax = std::stod(m[3]);
        lineHeight = yMax - yMin;
        const int n = checked < perPage ? checked : checked - perPage;
        EXPECT_EQ(page, checked < perPage ? 1 : 2);
        EXPECT_NEAR(x, 36.0, 1.0) << "line " << checked;
        EXPECT_NEAR(yMin, 36.0 + 12.5 * n, 1.5) << "line " << checked;
        ++checked;
    }
    EXPECT_EQ(checked, perPage + 3);
    EXPECT_GT(lineHeight, 0.0);

    EXPECT_EQ(std::system(("pdftoppm -r 50 -f 1 -l 1 -png '" + out + "' '" + std::string(ORVEX_FRAMEWORK_TEST_OUT) +
                           "/listing' 2>/dev/null")
                              .c_str()),
              0);
}

// A view printing three pages, each in its own orientation and in twips
// with y upwards: the page number at the top left margin, a footer
// centred in the paper's last inch, a red box.
class OrientedView : public CView {
public:
    BOOL OnPreparePrinting(CPrintInfo* info) override
    {
        info->SetMaxPage(3);
        return TRUE;
    }
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override
    {
        info->m_DevMode.dmOrientation = landscape.count(1) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        dc->ResetDC(&info->m_DevMode);
    }
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override
    {
        prepared.push_back(info->m_nCurPage);
        info->m_DevMode.dmOrientation = landscape.count(info->m_nCurPage) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        dc->ResetDC(&info->m_DevMode);
        dc->SetMapMode(MM_TWIPS);
    }
    void OnPrint(CDC* dc, CPrintInfo* info) override
    {
        colours = dc->GetDeviceCaps(NUMCOLORS);
        CFont font;
        font.CreateFont(-200, 400, "Times New Roman");
        CFont* old = dc->SelectObject(&font);
        dc->SetBkMode(TRANSPARENT);
        dc->TextOut(720, -720, "Page" + std::to_string(info->m_nCurPage));
        const int h = static_cast<int>(dc->GetDeviceCaps(VERTSIZE) * 0.03937007874015748 * 1440);
        const int w = static_cast<int>(dc->GetDeviceCaps(HORZSIZE) * 0.03937007874015748 * 1440);
        CRect band(0, -(h - 1440), w, -h);
        dc->DrawText("Footer", &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        dc->FillSolidRect(CRect(1440, -2880, 2880, -4320), RGB(255, 0, 0));
        dc->SelectObject(old);
    }
    std::vector<UINT> prepared;
    int colours = 0;
    std::set<UINT> landscape = {2};
};

TEST(Printing, EveryPageHasItsOrientationAndTwipsRunUpwards)
{
    for (const bool gray : {false, true}) {
        SCOPED_TRACE(gray ? "grayscale" : "colour");
        const std::string out = std::string(ORVEX_FRAMEWORK_TEST_OUT) + (gray ? "/oriented-gray.pdf" : "/oriented.pdf");
        OrientedView view;
        PrintRunner previous = SetPrintRunner([&](bool, const PrintFn& page, const PrintFn& begin) {
            return PrintToPdf(out, page, QPageSize::A4, 300, begin, gray);
        });
        EXPECT_TRUE(view.DoFilePrint(false));
        SetPrintRunner(previous);
        EXPECT_EQ(view.prepared, (std::vector<UINT>{1, 2, 3})) << "each page prepared once, in order";
        EXPECT_EQ(view.colours > 2, !gray) << view.colours;

        const std::string info = Output("pdfinfo -f 1 -l 3 '" + out + "' 2>/dev/null");
        EXPECT_NE(info.find("Page    1 size:  595 x 842"), std::string::npos) << info;
        EXPECT_NE(info.find("Page    2 size:  842 x 595"), std::string::npos) << info;
        EXPECT_NE(info.find("Page    3 size:  595 x 842"), std::string::npos) << info;

        const std::string boxes = Output("pdftotext -bbox '" + out + "' - 2>/dev/null");
        const std::regex word(R"re(<page width="([0-9.]+)" height="([0-9.]+)"|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">(\w+)</word>)re");
        double pageW = 0, pageH = 0;
        int pages = 0, footers = 0;
        for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
            const auto& m = *it;
            if (m[1].matched) {
                pageW = std::stod(m[1]), pageH = std::stod(m[2]);
                continue;
            }
            const double x0 = std::stod(m[3]), y0 = std::stod(m[4]), x1 = std::stod(m[5]), y1 = std::stod(m[6]);
            if (m[7].str().rfind("Page", 0) == 0) {
                ++pages;
                EXPECT_NEAR(x0, 36.0, 1.0);
                EXPECT_NEAR(y0, 36.0, 1.5) << "the text hangs below its point";
            } else if (m[7] == "Footer") {
                ++footers;
                EXPECT_NEAR((x0 + x1) / 2, pageW / 2, 1.0);
                EXPECT_NEAR((y0 + y1) / 2, pageH - 36.0, 1.5) << "centred in the band";
            }
        }
        EXPECT_EQ(pages, 3);
        EXPECT_EQ(footers, 3);

        const std::string png = std::string(ORVEX_FRAMEWORK_TEST_OUT) + (gray ? "/oriented-gray" : "/oriented");
        ASSERT_EQ(std::system(("pdftoppm -r 36 -f 2 -l 2 -png '" + out + "' '" + png + "' 2>/dev/null").c_str()), 0);
        QImage page2(QString::fromStdString(png + "-2.png"));
        ASSERT_FALSE(page2.isNull());
        EXPECT_EQ(page2.width() > page2.height(), true) << "landscape";
        // The box spans one to two inches right and two to three down.
        const QColor inside = page2.pixelColor(54, 90);
        EXPECT_EQ(page2.pixelColor(20, 90), QColor(Qt::white));
        if (gray)
            EXPECT_TRUE(inside.red() == inside.green() && inside.green() == inside.blue() && inside.red() < 200) << inside.name().toStdString();
        else
            EXPECT_EQ(inside.name().toStdString(), "#ff0000");
    }
}

// File > Print Preview: every page on a sheet of its own orientation, as
// the printer prints it (a landscape first page was shown on a portrait
// sheet, its right side cut off), in the preview window itself.
TEST(Printing, PreviewShowsEveryPageInItsOwnOrientation)
{
    struct Case {
        std::set<UINT> landscape;
        std::vector<bool> want;
    } cases[] = {{{1}, {true, false, false}}, {{2}, {false, true, false}}, {{}, {false, false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.landscape.empty() ? 0 : *c.landscape.begin());
        OrientedView view;
        view.landscape = c.landscape;
        std::vector<PreviewSheet> sheets;
        PrintRunner previous = SetPrintRunner([&](bool preview, const PrintFn& page, const PrintFn& begin) {
            EXPECT_TRUE(preview);
            QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
            layout.setMode(QPageLayout::FullPageMode);
            sheets = RenderPreviewSheets(layout, 300, 72, page, begin);
            return true;
        });
        EXPECT_TRUE(view.DoFilePrint(true));
        SetPrintRunner(previous);
        ASSERT_EQ(sheets.size(), 3u);
        for (size_t i = 0; i < sheets.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const QImage& sheet = sheets[i].image;
            const bool landscape = c.want[i];
            EXPECT_EQ(sheets[i].landscape, landscape);
            // A4 at 72 dpi: 595 x 842 dots.
            EXPECT_EQ(sheet.width(), landscape ? 842 : 595);
            EXPECT_EQ(sheet.height(), landscape ? 595 : 842);
            EXPECT_EQ(sheet.pixelColor(108, 180).name().toStdString(), "#ff0000") << "the box";
            // The footer, centred in the sheet's last inch.
            int ink = 0;
            for (int y = sheet.height() - 72; y < sheet.height(); ++y)
                for (int x = sheet.width() / 2 - 30; x < sheet.width() / 2 + 30; ++x)
                    ink += sheet.pixelColor(x, y).lightness() < 128;
            EXPECT_GT(ink, 5) << "no footer at the sheet's foot";
        }
        const QString png = QString(ORVEX_FRAMEWORK_TEST_OUT) + "/preview-%1-%2.png";
        for (size_t i = 0; i < sheets.size(); ++i)
            sheets[i].image.save(png.arg(c.landscape.empty() ? 0 : static_cast<int>(*c.landscape.begin())).arg(i + 1));
    }

    // The preview window shows those sheets and closes on Close.
    OrientedView view;
    view.landscape = {1};
    std::vector<QSize> shown;
    QTimer::singleShot(0, [&] {
        QWidget* preview = QApplication::activeModalWidget();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->windowTitle(), "Print Preview");
        for (QLabel* label : preview->findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                shown.push_back(label->pixmap().size());
        EXPECT_TRUE(ClosePrintPreview());
    });
    EXPECT_FALSE(view.DoFilePrint(true)) << "closed without printing";
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_GT(shown[0].width(), shown[0].height()) << "page 1 on a landscape sheet";
    EXPECT_LT(shown[1].width(), shown[1].height());
    EXPECT_FALSE(ClosePrintPreview()) << "none open any more";
}

// The preview's zoom: Zoom In and Zoom Out, Ctrl++ / Ctrl+= / Ctrl+- and
// Ctrl with the wheel make every sheet larger or smaller, step by step, each
// button greyed at its end of the range; the wheel alone scrolls, as before.
TEST(Printing, PreviewZoomsByButtonsKeysAndTheWheel)
{
    OrientedView view;
    view.landscape = {1};
    std::vector<std::string> failures;
    std::vector<int> widths; // page 2's sheet after each step
    QTimer::singleShot(0, [&] {
        QWidget* preview = QApplication::activeModalWidget();
        if (!preview) {
            failures.push_back("no preview");
            return;
        }
        QPushButton *in = nullptr, *out = nullptr;
        for (QPushButton* b : preview->findChildren<QPushButton*>()) {
            if (b->text() == "Zoom &In")
                in = b;
            if (b->text() == "Zoom &Out")
                out = b;
        }
        std::vector<QLabel*> sheets;
        for (QLabel* label : preview->findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                sheets.push_back(label);
        auto* scroll = preview->findChild<QAbstractScrollArea*>();
        if (!in || !out || sheets.size() != 3 || !scroll) {
            failures.push_back("no zoom buttons, sheets or scroll area");
            ClosePrintPreview();
            return;
        }
        preview->activateWindow();
        if (!QTest::qWaitForWindowActive(preview))
            failures.push_back("the preview never became the active window");
        const auto note = [&] { widths.push_back(sheets[1]->pixmap().width()); };
        const auto wheel = [&](int dy, Qt::KeyboardModifiers modifiers) {
            const QPointF at = scroll->viewport()->rect().center();
            QWheelEvent e(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll->viewport(), &e);
        };
        note();                                                   // 100 %
        QTest::mouseClick(in, Qt::LeftButton);                    // 150 %
        note();
        QTest::keyClick(preview, Qt::Key_Plus, Qt::ControlModifier); // 200 %
        note();
        if (in->isEnabled())
            failures.push_back("Zoom In still enabled at the largest size");
        QTest::keyClick(preview, Qt::Key_Equal, Qt::ControlModifier); // stays
        note();
        wheel(-120, Qt::ControlModifier);                         // 150 %
        note();
        wheel(-120, Qt::NoModifier);                              // scrolls only
        note();
        QTest::keyClick(preview, Qt::Key_Minus, Qt::ControlModifier); // 100 %
        note();
        QTest::mouseClick(out, Qt::LeftButton);                   // 75 %
        QTest::mouseClick(out, Qt::LeftButton);                   // 50 %
        note();
        if (out->isEnabled())
            failures.push_back("Zoom Out still enabled at the smallest size");
        wheel(120, Qt::ControlModifier);                          // 75 %
        note();
        if (sheets[0]->pixmap().width() <= sheets[0]->pixmap().height())
            failures.push_back("page 1 no longer landscape");
        preview->grab().save(QString(ORVEX_FRAMEWORK_TEST_OUT) + "/preview-zoomed.png");
        ClosePrintPreview();
    });
    EXPECT_FALSE(view.DoFilePrint(true));
    EXPECT_TRUE(failures.empty()) << failures.front();
    // A4 portrait, 210 mm, on a 96 dpi screen: 794 dots at 100 %.
    const int full = 794;
    const std::vector<int> want = {full, full * 3 / 2, full * 2, full * 2, full * 3 / 2, full * 3 / 2,
                                   full, full / 2, full * 3 / 4};
    ASSERT_EQ(widths.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(widths[i], want[i], 2) << "step " << i;
}

TEST(Printing, AFailedPdfLeavesTheOldFileAlone)
{
    const std::string missing = std::string(ORVEX_FRAMEWORK_TEST_OUT) + "/no-such-folder/out.pdf";
    EXPECT_FALSE(PrintToPdf(missing, [](CDC&, CPrintInfo&) {}));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(Printing, ImagesAreNoPrinterAndHaveNoPages)
{
    QImage img = WhiteImage(200, 200);
    int pages = 0;
    PrintToImage(img, [&](CDC& dc, CPrintInfo&) {
        ++pages;
        EXPECT_FALSE(dc.IsPrinting());
        EXPECT_EQ(dc.EndPage(), 0);
        EXPECT_EQ(dc.StartPage(), 0);
        dc.TextOut(10, 10, "x");
    });
    EXPECT_EQ(pages, 1);
    EXPECT_FALSE(Inked(img).isEmpty());
}

// A view that draws one plateau at drawing coordinates and records clicks.
class PlateauView : public CScrollView {
public:
    PlateauView()
    {
        MapMessage(WM_CREATE, [this](WPARAM, LPARAM) {
            SetScrollSizes(MM_TEXT, CSize(1000, 0));
            return 0;
        });
        MapMessage(WM_LBUTTONDOWN, [this](WPARAM keys, LPARAM l) {
            const CPoint scroll = GetScrollPosition();
            clicks.push_back({GET_X_LPARAM(l) + scroll.x, GET_Y_LPARAM(l) + scroll.y, (keys & MK_SHIFT) != 0});
            return 0;
        });
        MapMessage(WM_KEYDOWN, [this](WPARAM vk, LPARAM) {
            keys.push_back(static_cast<UINT>(vk));
            return 0;
        });
    }
    void OnDraw(CDC* dc) override
    {
        dc->MoveTo(0, 81);
        dc->LineTo(600, 81);
        dc->FillSolidRect(CRect(500, 10, 503, 300), RGB(0, 0, 0));
    }
    struct Click {
        int x, y;
        bool shift;
    };
    std::vector<Click> clicks;
    std::vector<UINT> keys;
};

TEST(ScrollView, DrawsInDrawingCoordinatesAndTakesClicksAndKeys)
{
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 420, 340)));
    PlateauView view;
    ASSERT_TRUE(view.Create(&parent, CRect(0, 0, 400, 320), 77));
    EXPECT_EQ(parent.GetDlgItem(77), &view);
    CRect client;
    view.GetClientRect(&client);
    EXPECT_EQ(client.Width(), 400);
    EXPECT_EQ(client.Height(), 320 - GetSystemMetrics(SM_CYHSCROLL)) << "the scroll bar takes its height";

    QImage shot = view.Grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(Black(shot, 10, 81));
    EXPECT_FALSE(Black(shot, 10, 80));

    view.ScrollToPosition(CPoint(300, 0));
    shot = view.Grab();
    shot.save(QString(ORVEX_FRAMEWORK_TEST_OUT) + "/scroll-view.png");
    EXPECT_TRUE(Black(shot, 200, 100)) << "the bar at x 500 shows at 200 when scrolled by 300";
    EXPECT_TRUE(Black(shot, 202, 100));
    EXPECT_FALSE(Black(shot, 203, 100));

    QWidget* viewport = qobject_cast<QAbstractScrollArea*>(view.GetWidget())->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 30));
    ASSERT_EQ(view.clicks.size(), 1u);
    EXPECT_EQ(view.clicks[0].x, 320);
    EXPECT_EQ(view.clicks[0].y, 30);
    EXPECT_TRUE(view.clicks[0].shift);
    QTest::keyClick(view.GetWidget(), Qt::Key_Delete);
    QTest::keyClick(view.GetWidget(), Qt::Key_Backspace);
    EXPECT_EQ(view.keys, (std::vector<UINT>{VK_DELETE, VK_BACK}));

    const CRuntimeClass* cls = CRuntimeClass::Register("PlateauView", [] { return new PlateauView; });
    EXPECT_EQ(CRuntimeClass::FromName("PlateauView"), cls);
    std::unique_ptr<CWnd> made(CRuntimeClass::FromName("PlateauView")->CreateObject());
    EXPECT_NE(dynamic_cast<PlateauView*>(made.get()), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("Nothing"), nullptr);
}

} // namespace
