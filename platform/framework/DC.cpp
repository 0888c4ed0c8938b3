#include "DC.h"
#include "Guarded.h"

#include "App.h"
#include "AtomicFile.h"
#include "FrameworkTesting.h"
#include "Wnd.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QPolygon>
#include <QRawFont>
#include <QTextLayout>
#include <QPrintDialog>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>
#include <QVBoxLayout>
#include <QPrinter>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>
#include <unistd.h>

namespace {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QString Text(const std::string& s) { return QString::fromStdString(s); }

QPolygon ToQPolygon(const std::vector<POINT>& points)
{
    QPolygon poly;
    poly.reserve(static_cast<int>(points.size()));
    for (const POINT& p : points)
        poly << QPoint(p.x, p.y);
    return poly;
}

Qt::FillRule ToFillRule(int mode) { return mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill; }

// Text measured once per font, device resolution and text: a plate grid
// repaints the same few hundred texts on every paint, and laying a text out
// costs far more than drawing its glyphs. Each thread keeps its own; all of
// it goes when the fonts installed change.
std::atomic<unsigned> g_fontGeneration{0};
// The application whose fonts the caches follow, and a lock for changing it.
std::atomic<QCoreApplication*> g_watched{nullptr};
std::mutex g_watching;

// A line drawText draws as it is, left to right: no characters it turns
// into something else (spaces, line breaks, length variants) or lays out
// apart (objects, separators), none that reads right to left or changes the
// direction (so a painter's automatic direction is left to right too).
bool PlainLine(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029 || u == 0xfffc || c.isSurrogate())
            return false;
        switch (c.direction()) {
        case QChar::DirL:
        case QChar::DirEN:
        case QChar::DirES:
        case QChar::DirET:
        case QChar::DirCS:
        case QChar::DirON:
        case QChar::DirWS:
        case QChar::DirNSM:
            break;
        default:
            return false;
        }
    }
    return !text.isEmpty();
}

class TextCache {
public:
    struct Font {
        QFont font;
        int dpiX, dpiY;
        QFontMetrics metrics;
        int height;
        int id;
    };

    // Stale entries dropped and room made for that many more fonts: what
    // the caller then finds stays until it is done.
    void Prepare(size_t fonts)
    {
        Refresh();
        if (m_fonts.size() + fonts > kFonts)
            Clear();
    }

    // The metrics of the font on the device, made once.
    const Font& For(const QFont& font, const QPaintDevice* device)
    {
        Prepare(1);
        return Find(font, device, Dpi(device));
    }

    static QPoint Dpi(const QPaintDevice* device)
    {
        return device ? QPoint(device->logicalDpiX(), device->logicalDpiY()) : QPoint(0, 0);
    }

    // The same, after Prepare; dpi: the device's.
    const Font& Find(const QFont& font, const QPaintDevice* device, QPoint dpi)
    {
        const int dpiX = dpi.x(), dpiY = dpi.y();
        for (const Font& f : m_fonts)
            if (f.dpiX == dpiX && f.dpiY == dpiY && f.font == font)
                return f;
        QFontMetrics metrics(font, device);
        const int height = metrics.height();
        m_fonts.push_back(Font{font, dpiX, dpiY, std::move(metrics), height, m_nextId++});
        return m_fonts.back();
    }

    // A single line of text as QPainter::drawText(rect, flags, text) lays
    // it out in a w by h rectangle at the origin: its glyph runs, placed
    // from the rectangle's top left before drawText's rounding to 1/64
    // pixel. Empty (drawn by drawText) where that could differ.
    struct Glyphs {
        struct Run {
            QGlyphRun run;
            std::vector<quint32> indexes;
            std::vector<QPointF> from; // the line's origin
            std::vector<QPointF> at;   // where they go this time
        };
        std::vector<Run> runs;
        QPointF origin;          // the line's, from the rectangle's top left
        QPointF least;           // the smallest glyph position, from the line's origin
        QRectF ink;              // what the glyphs may cover, from the rectangle's top left
        // Whether ink lies within the bounds it was last held against.
        std::optional<QRect> inkWithin;
        bool inkInside = false;

        // The part of the text's bounds a rectangle shows, filled in the
        // background colour with the text drawn over it, as it comes out on
        // an image of the format, in the colours.
        struct Painted {
            QRect shown;        // from the rectangle's top left
            QPointF from;       // the line's origin after drawText's rounding, from there
            QImage::Format format;
            QRgb ink, background;
            int hints;
            QImage image;
        };
        std::vector<Painted> painted;
    };

    struct Layout {
        QString text; // as drawn (elided when asked)
        QRect bounds; // from the rectangle's top left
        int shapedFor = -1; // the font (the painter's) the glyphs are of
        Glyphs glyphs;
    };

    // DrawText's text and bounds in a w by h rectangle at the origin; the
    // bounds of a rectangle at whole coordinates are the same, moved.
    Layout& Lay(const Font& f, const std::string& utf8, bool elide, int flags, int w, int h)
    {
        const LayoutView view{f.id, flags | (elide ? kElide : 0), w, h, utf8};
        if (auto it = m_layouts.find(view); it != m_layouts.end())
            return it->second;
        if (m_layouts.size() >= kEntries)
            m_layouts.clear();
        const QString text = QString::fromStdString(utf8);
        Layout layout;
        layout.text = elide ? f.metrics.elidedText(text, Qt::ElideRight, std::max(0, w)) : text;
        layout.bounds = f.metrics.boundingRect(QRect(0, 0, w, h), flags, layout.text);
        return m_layouts.emplace(LayoutKey{view.font, view.flags, w, h, utf8}, std::move(layout)).first->second;
    }

    // The layout's glyphs in the font the painter draws with (f, font:
    // the layout's font resolved for the painter and its device).
    Glyphs& Shape(Layout& layout, const Font& f, const QFont& font, int flags, int w, int h)
    {
        if (layout.shapedFor != f.id) {
            layout.glyphs = Glyphs{};
            LayOut(layout.glyphs, font, layout.text, flags, w, h);
            layout.shapedFor = f.id;
        }
        return layout.glyphs;
    }

    int Advance(const Font& f, const std::string& utf8)
    {
        if (auto it = m_advances.find(ExtentView{f.id, utf8}); it != m_advances.end())
            return it->second;
        if (m_advances.size() >= kEntries)
            m_advances.clear();
        return m_advances.emplace(ExtentKey{f.id, utf8}, f.metrics.horizontalAdvance(QString::fromStdString(utf8)))
            .first->second;
    }

    Q_DECL_COLD_FUNCTION void Clear()
    {
        m_layouts.clear();
        m_advances.clear();
        m_fonts.clear();
    }

    // Texts drawn from their kept glyphs (not laid out by drawText), kept
    // here so that DrawText reaches everything of its thread at once.
    long long drawnFromGlyphs = 0;

private:
    // What drawText does for one line without wrapping, tabs or mnemonics:
    // the line laid out left to right from the origin on an unbounded
    // width, then moved into the rectangle by its alignment.
    static void LayOut(Glyphs& g, const QFont& font, const QString& text, int flags, int w, int h)
    {
        if (!PlainLine(text) || (flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::TextExpandTabs |
                                          Qt::TextShowMnemonic | Qt::TextHideMnemonic | Qt::TextJustificationForced |
                                          Qt::AlignJustify | Qt::TextForceRightToLeft)) ||
            font.underline() || font.overline() || font.strikeOut())
            return;
        QTextLayout layout(text, font);
        layout.setCacheEnabled(true);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (!line.isValid())
            return;
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        const bool more = layout.createLine().isValid();
        layout.endLayout();
        if (more)
            return;
        // Down by the line's height; across by its advance (drawText's
        // bounds go by its width, and a text that spills out of them is
        // clipped to the rectangle, as DrawText has done already).
        const qreal height = line.ascent() + line.descent(), advance = line.horizontalAdvance();
        const qreal y = (flags & Qt::AlignBottom) ? h - height : (flags & Qt::AlignVCenter) ? (h - height) / 2 : 0;
        const qreal x = (flags & Qt::AlignRight) ? w - advance : (flags & Qt::AlignHCenter) ? (w - advance) / 2 : 0;
        g.origin = QPointF(x, y);
        g.least = QPointF(0, 0);
        const QList<QGlyphRun> runs = line.glyphRuns();
        std::vector<Glyphs::Run> out;
        for (const QGlyphRun& run : runs) {
            if (run.flags() & (QGlyphRun::RightToLeft | QGlyphRun::Underline | QGlyphRun::Overline |
                               QGlyphRun::StrikeOut) ||
                !run.rawFont().isValid())
                return;
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            // Larger glyphs are drawn as paths, differently for laid-out
            // text and for glyph runs.
            if (indexes.size() != positions.size() || indexes.isEmpty() || run.rawFont().pixelSize() >= kCachedGlyphs ||
                qEnvironmentVariableIsSet("QT_MAX_CACHED_GLYPH_SIZE"))
                return;
            Glyphs::Run r;
            r.run.setRawFont(run.rawFont());
            r.run.setFlags(run.flags());
            r.indexes.assign(indexes.begin(), indexes.end());
            r.from.assign(positions.begin(), positions.end());
            for (size_t i = 0; i < r.from.size(); ++i) {
                const QPointF& p = r.from[i];
                g.least = QPointF(std::min(g.least.x(), p.x()), std::min(g.least.y(), p.y()));
                g.ink |= run.rawFont().boundingRect(r.indexes[i]).translated(g.origin + p);
            }
            r.at = r.from;
            out.push_back(std::move(r));
        }
        // Antialiasing and hinting reach a little beyond the outlines.
        g.ink.adjust(-kInkMargin, -kInkMargin, kInkMargin, kInkMargin);
        // The runs point into their own arrays, which stay where they are.
        for (Glyphs::Run& r : out)
            r.run.setRawData(r.indexes.data(), r.at.data(), static_cast<int>(r.at.size()));
        g.runs = std::move(out);
    }

    static constexpr size_t kFonts = 32, kEntries = 8192;
    static constexpr qreal kCachedGlyphs = 48, kInkMargin = 1;
    // Above every Qt::TextFlag DrawText passes.
    static constexpr int kElide = 1 << 30;

    // Texts as the callers give them (UTF-8), looked up without a copy.
    struct LayoutKey {
        int font, flags, w, h;
        std::string text;
    };
    struct LayoutView {
        int font, flags, w, h;
        std::string_view text;
        bool operator==(const LayoutView&) const = default;
    };
    struct ExtentKey {
        int font;
        std::string text;
    };
    struct ExtentView {
        int font;
        std::string_view text;
        bool operator==(const ExtentView&) const = default;
    };
    static LayoutView View(const LayoutKey& k) { return {k.font, k.flags, k.w, k.h, k.text}; }
    static const LayoutView& View(const LayoutView& v) { return v; }
    static ExtentView View(const ExtentKey& k) { return {k.font, k.text}; }
    static const ExtentView& View(const ExtentView& v) { return v; }
    // Every field and every byte of the text mixed in, inline: the texts
    // are short and looked up on every paint, where a library call and its
    // set-up would cost more than the mixing.
    struct Hash {
        using is_transparent = void;
        size_t operator()(const LayoutView& k) const
        {
            return Text(Mix(Mix(0, Pair(k.font, k.flags)), Pair(k.w, k.h)), k.text);
        }
        size_t operator()(const ExtentView& k) const { return Text(Mix(0, Pair(k.font, 0)), k.text); }
        size_t operator()(const LayoutKey& k) const { return (*this)(View(k)); }
        size_t operator()(const ExtentKey& k) const { return (*this)(View(k)); }

        static quint64 Pair(int a, int b) { return quint64(quint32(a)) << 32 | quint32(b); }
        static quint64 Mix(quint64 h, quint64 v)
        {
            h = (h ^ v) * 0x9e3779b97f4a7c15ULL;
            return h ^ (h >> 32);
        }
        // The length first, then eight bytes at a time; the last one to
        // eight in two loads of four that may overlap, or (under four)
        // byte by byte: with the length known, each reads every byte.
        static quint64 Text(quint64 h, std::string_view s)
        {
            const char* p = s.data();
            size_t n = s.size();
            h = Mix(h, n);
            for (; n > 8; n -= 8, p += 8)
                h = Mix(h, Load<quint64>(p));
            if (n >= 4)
                return Mix(h, quint64(Load<quint32>(p)) << 32 | Load<quint32>(p + n - 4));
            if (n > 0)
                return Mix(h, quint64(uchar(p[0])) << 16 | quint64(uchar(p[n / 2])) << 8 | uchar(p[n - 1]));
            return h;
        }
        template <class T>
        static T Load(const char* p)
        {
            T v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
    };
    struct Same {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const
        {
            return View(a) == View(b);
        }
    };

    // Kept apart from the fonts of an application gone (their engines go
    // with it) and of a font database changed since. Looked at for every
    // text drawn; what seldom happens is kept out of its way.
    void Refresh()
    {
        if (QCoreApplication::instance() != g_watched.load())
            Watch();
        if (const unsigned now = g_fontGeneration.load(); now != m_generation)
            Renew(now);
    }

    Q_DECL_COLD_FUNCTION static void Watch()
    {
        QCoreApplication* app = QCoreApplication::instance();
        std::lock_guard lock(g_watching);
        if (app != g_watched.load()) {
            g_watched.store(app);
            ++g_fontGeneration;
            if (auto* gui = qobject_cast<QGuiApplication*>(app))
                QObject::connect(gui, &QGuiApplication::fontDatabaseChanged, [] { ++g_fontGeneration; });
            // Only marked: the application may outlive this thread's
            // cache (a static one is destroyed after it at exit).
            if (app)
                QObject::connect(app, &QObject::destroyed, [] { ++g_fontGeneration; });
        }
    }

    Q_DECL_COLD_FUNCTION void Renew(unsigned generation)
    {
        Clear();
        m_generation = generation;
    }

    // Stable addresses: callers hold a Font while they look up its texts.
    std::deque<Font> m_fonts;
    std::unordered_map<LayoutKey, Layout, Hash, Same> m_layouts;
    std::unordered_map<ExtentKey, int, Hash, Same> m_advances;
    unsigned m_generation = 0;
    int m_nextId = 0;
};

// The thread's cache, reached through a plain pointer of the thread's own:
// an object of the thread's own with a destructor is looked up (from a
// shared library, a call into the loader) for its guard and again for
// itself, and again wherever it is used.
thread_local TextCache* t_texts = nullptr;

// Made on the thread's first text, gone with the thread.
Q_DECL_COLD_FUNCTION TextCache& MadeTexts()
{
    thread_local const std::unique_ptr<TextCache> cache = std::make_unique<TextCache>();
    t_texts = cache.get();
    return *cache;
}

TextCache& Texts()
{
    TextCache* texts = t_texts;
    return texts ? *texts : MadeTexts();
}

// Background and text colours a text is kept in, at most.
constexpr size_t kPaintedKept = 8;

// What a shares of b, a not empty (so normalized) and b taken normalized
// as QRect's operator& takes it: the same rectangle as a & b wherever that
// is not empty, an empty one where it is. Worked out in place, where
// operator& is a library call.
inline QRect Overlap(const QRect& a, const QRect& b)
{
    // From the first column (row) in to the first one out.
    const int bl = b.left(), br = b.right() + 1, bt = b.top(), bb = b.bottom() + 1;
    const int l = std::max(a.left(), std::min(bl, br)), r = std::min(a.right() + 1, std::max(bl, br));
    const int t = std::max(a.top(), std::min(bt, bb)), bottom = std::min(a.bottom() + 1, std::max(bt, bb));
    return l < r && t < bottom ? QRect(l, t, r - l, bottom - t) : QRect();
}

// QFixed::fromReal: to 1/64 pixel, towards zero.
qreal Fixed(qreal v) { return static_cast<int>(v * 64) / 64.0; }

// What DrawText asks of its painter, asked once: none of it changes while
// one text is drawn. DrawText sets only the font, and turns a y-up page
// over only for drawText, never for the glyphs it draws itself.
struct Surface {
    explicit Surface(QPainter& p)
        : device(p.device()), engine(p.paintEngine()), dpi(TextCache::Dpi(device))
    {
        // An image painted by the raster engine.
        if (engine && engine->type() == QPaintEngine::Raster && device && device->devType() == QInternal::Image)
            image = static_cast<QImage*>(device);
    }
    QPaintDevice* device;
    QPaintEngine* engine;
    QPoint dpi;
    QImage* image = nullptr;
    // The device transform's translation, once GlyphsDrawable has looked.
    qreal dx = 0, dy = 0;
};

// Whether glyph runs drawn on this painter come out as drawText's: an
// image (where the two were compared) under the raster engine, which draws
// both from the same glyph cache, under a plain translation, not right to
// left. Windows, pixmaps and printers get drawText.
bool GlyphsDrawable(QPainter& p, Surface& s)
{
    if (!s.image)
        return false;
    const QTransform& m = p.deviceTransform();
    s.dx = m.dx(), s.dy = m.dy();
    return m.type() <= QTransform::TxTranslate && p.layoutDirection() != Qt::RightToLeft;
}

// The line's glyphs where drawText(r, flags, text) puts them. drawText
// rounds each run's start on the device (towards zero, to 1/64 pixel) and
// adds the advances after it; here each glyph's own place is rounded. That
// comes to the same under a translation of whole 1/64 pixels, and otherwise
// while the whole line lies right of and below the device's origin and no
// place falls within a rounding error of a 1/64 step. False, nothing drawn,
// where it might not.
bool DrawGlyphs(QPainter& p, const Surface& s, TextCache::Glyphs& g, const QRect& r)
{
    if (g.runs.empty())
        return false;
    const qreal ox = Fixed(r.x() + g.origin.x()), oy = Fixed(r.y() + g.origin.y());
    const auto same = [](qreal shift, qreal least) {
        const qreal steps = shift * 64, part = steps - std::floor(steps);
        return part == 0 || (part > 1e-6 && part < 1 - 1e-6 && least >= 0);
    };
    if (!same(s.dx, s.dx + ox + g.least.x()) || !same(s.dy, s.dy + oy + g.least.y()))
        return false;
    for (TextCache::Glyphs::Run& run : g.runs) {
        for (size_t i = 0; i < run.at.size(); ++i)
            run.at[i] = QPointF(ox + run.from[i].x(), oy + run.from[i].y());
        p.drawGlyphRun(QPointF(0, 0), run.run);
    }
    return true;
}

// The text over its bounds filled in the background colour, copied from an
// image drawn once: where the glyphs stay inside the bounds, the pixels
// there are the background blended with the glyphs whatever lay beneath.
// Only on an image of 32 bits a pixel (drawn the same in one of its own),
// at whole pixels, with nothing that puts the copy there otherwise than the
// drawing (no clip but the rectangle, no opacity, no other composition).
// bounds: DrawText's, from the rectangle's top left; clip: to the rectangle.
bool DrawPainted(QPainter& p, const Surface& s, TextCache::Glyphs& g, const QRect& r, const QRect& bounds, bool clip,
                 COLORREF background, COLORREF ink)
{
    if (g.runs.empty() || bounds.isEmpty())
        return false;
    if (g.inkWithin != bounds) {
        g.inkInside = QRectF(bounds).contains(g.ink);
        g.inkWithin = bounds;
    }
    if (!g.inkInside || p.hasClipping() ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver || p.opacity() != 1.0 ||
        !s.engine->systemClip().isEmpty())
        return false;
    const QImage& target = *s.image;
    const QImage::Format format = target.format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) || s.dx != std::floor(s.dx) ||
        s.dy != std::floor(s.dy))
        return false;
    // drawText's rounding of the line's start, from the rectangle's corner:
    // the same wherever the rectangle lies on one side of the origin.
    const QPointF from(Fixed(r.x() + g.origin.x()) - r.x(), Fixed(r.y() + g.origin.y()) - r.y());
    // As QColor::rgba() gives them for the context's colours.
    const QRgb inkRgb = qRgb(GetRValue(ink), GetGValue(ink), GetBValue(ink)),
               backgroundRgb = qRgb(GetRValue(background), GetGValue(background), GetBValue(background));
    // Only what the rectangle shows is kept: a text wider than its cell
    // would otherwise be kept (and read back on every repaint) whole. The
    // pixels there do not depend on the rest of the bounds: the fill covers
    // all of it and the glyphs move by whole pixels.
    const QRect shown = clip ? Overlap(bounds, QRect(QPoint(0, 0), r.size())) : bounds;
    if (shown.isEmpty())
        return true;
    const int hints = static_cast<int>(p.renderHints());
    TextCache::Glyphs::Painted* painted = nullptr;
    for (TextCache::Glyphs::Painted& candidate : g.painted)
        if (candidate.shown == shown && candidate.from == from && candidate.format == format &&
            candidate.ink == inkRgb && candidate.background == backgroundRgb && candidate.hints == hints) {
            painted = &candidate;
            break;
        }
    if (!painted) {
        if (g.painted.size() >= kPaintedKept)
            g.painted.clear();
        QImage image(shown.size(), format);
        image.setDotsPerMeterX(target.dotsPerMeterX());
        image.setDotsPerMeterY(target.dotsPerMeterY());
        {
            QPainter q(&image);
            q.setRenderHints(p.renderHints());
            q.fillRect(QRect(QPoint(0, 0), shown.size()), ToQColor(background));
            q.setPen(ToQColor(ink));
            for (TextCache::Glyphs::Run& run : g.runs) {
                for (size_t i = 0; i < run.at.size(); ++i)
                    run.at[i] = QPointF(from.x() - shown.x() + run.from[i].x(), from.y() - shown.y() + run.from[i].y());
                q.drawGlyphRun(QPointF(0, 0), run.run);
            }
        }
        g.painted.push_back({shown, from, format, inkRgb, backgroundRgb, hints, std::move(image)});
        painted = &g.painted.back();
    }
    // Copied in place, as drawing an opaque image over the device comes to
    // (only the rows need not go through the painter).
    const QPoint at = r.topLeft() + shown.topLeft() + QPoint(static_cast<int>(s.dx), static_cast<int>(s.dy));
    const QRect onDevice = Overlap(QRect(at, shown.size()), target.rect());
    if (!onDevice.isEmpty()) {
        const QPoint source = onDevice.topLeft() - at;
        // The painter's own pixels, which it writes into as well.
        const qsizetype toStride = target.bytesPerLine(), fromStride = painted->image.bytesPerLine();
        uchar* to = const_cast<uchar*>(target.constBits()) + onDevice.top() * toStride + onDevice.left() * 4;
        const uchar* from = painted->image.constBits() + source.y() * fromStride + source.x() * 4;
        const size_t row = static_cast<size_t>(onDevice.width()) * 4;
        for (int y = 0, rows = onDevice.height(); y < rows; ++y, to += toStride, from += fromStride)
            std::memcpy(to, from, row);
    }
    return true;
}

} // namespace

BOOL CFont::CreateFont(int height, int weight, const std::string& face, bool italic)
{
    m_font = QFont(Text(face));
    m_font.setWeight(static_cast<QFont::Weight>(std::clamp(weight ? weight : 400, 100, 900)));
    m_font.setItalic(italic);
    if (height < 0)
        m_font.setPixelSize(-height);
    else if (height > 0) {
        // A cell height: the largest character size whose line fits.
        int px = height;
        m_font.setPixelSize(px);
        while (px > 1 && QFontMetrics(m_font).height() > height)
            m_font.setPixelSize(--px);
    }
    m_height = height;
    m_created = true;
    return TRUE;
}

BOOL CFont::CreatePointFont(int tenthsOfPoint, const std::string& face)
{
    m_font = QFont(Text(face));
    m_font.setPointSizeF(tenthsOfPoint / 10.0);
    m_height = 0;
    m_created = true;
    return TRUE;
}

BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    m_style = style, m_width = width, m_color = color;
    return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF color)
{
    m_color = color, m_null = false;
    return TRUE;
}

CDC::CDC(QPainter* painter, bool printing) : m_painter(painter), m_printing(printing)
{
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
    m_baseTransform = m_painter->worldTransform();
    if (printing) {
        // A printer's own font is sized in points (the screen's may be in
        // pixels, which would shrink to nothing at printer resolution).
        QFont f = m_painter->font();
        f.setPointSize(10);
        m_painter->setFont(f);
    }
}

CDC::~CDC() { m_painter->restore(); }

int CDC::GetDeviceCaps(int index) const
{
    QPaintDevice* d = m_painter->device();
    if (!d)
        return 0;
    switch (index) {
    case LOGPIXELSX: return d->logicalDpiX();
    case LOGPIXELSY: return d->logicalDpiY();
    case HORZRES: return d->width();
    case VERTRES: return d->height();
    case HORZSIZE: return d->widthMM();
    case VERTSIZE: return d->heightMM();
    case NUMCOLORS: {
        auto* printer = m_printing ? dynamic_cast<QPrinter*>(d) : nullptr;
        return printer && printer->colorMode() == QPrinter::GrayScale ? 2 : 0x1000000;
    }
    default: return 0;
    }
}

void CDC::ApplyPen()
{
    const CPen& pen = m_pen ? *m_pen : m_defaultPen;
    if (pen.m_style == PS_NULL) {
        m_painter->setPen(Qt::NoPen);
        return;
    }
    QPen p(ToQColor(pen.m_color));
    p.setWidth(std::max(1, pen.m_width));
    p.setCosmetic(pen.m_width <= 1);
    p.setStyle(pen.m_style == PS_DASH ? Qt::DashLine : pen.m_style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    m_painter->setPen(p);
}

QFont CDC::CurrentFont() const { return m_font ? m_font->Font() : m_painter->font(); }

CPoint CDC::MoveTo(int x, int y)
{
    const CPoint old = m_pos;
    m_pos = CPoint(x, y);
    return old;
}

BOOL CDC::LineTo(int x, int y)
{
    const CPoint from = m_pos;
    m_pos = CPoint(x, y);
    const int dx = x - from.x, dy = y - from.y;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0)
        return TRUE;
    ApplyPen();
    const CPen& pen = m_pen ? *m_pen : m_defaultPen;
    if (pen.m_width > 1 || pen.m_style != PS_SOLID) {
        m_painter->drawLine(QPoint(from.x, from.y), QPoint(x, y));
        return TRUE;
    }
    // One pixel wide: the pixels from the start up to, not including, the
    // end point, as the system draws them, whichever the direction.
    const QColor color = m_painter->pen().color();
    if (dy == 0) {
        const int x0 = dx > 0 ? from.x : x + 1;
        m_painter->fillRect(QRect(x0, from.y, std::abs(dx), 1), color);
    } else if (dx == 0) {
        const int y0 = dy > 0 ? from.y : y + 1;
        m_painter->fillRect(QRect(from.x, y0, 1, std::abs(dy)), color);
    } else {
        std::vector<QPoint> points;
        points.reserve(static_cast<size_t>(steps));
        const int ax = std::abs(dx), ay = std::abs(dy), sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
        int px = from.x, py = from.y, err = ax - ay;
        for (int i = 0; i < steps; ++i) {
            points.emplace_back(px, py);
            const int e2 = 2 * err;
            if (e2 > -ay)
                err -= ay, px += sx;
            if (e2 < ax)
                err += ax, py += sy;
        }
        QPen dotPen(color);
        dotPen.setWidth(1);
        m_painter->setPen(dotPen);
        m_painter->drawPoints(points.data(), static_cast<int>(points.size()));
    }
    return TRUE;
}

BOOL CDC::Rectangle(int l, int t, int r, int b)
{
    if (r < l)
        std::swap(l, r);
    if (b < t)
        std::swap(t, b);
    if (r - l < 1 || b - t < 1)
        return TRUE;
    const CBrush& brush = m_brush ? *m_brush : m_defaultBrush;
    const CPen& pen = m_pen ? *m_pen : m_defaultPen;
    const bool outline = pen.m_style != PS_NULL;
    if (!brush.m_null) {
        const int inset = outline ? 1 : 0;
        if (r - l > 2 * inset && b - t > 2 * inset)
            m_painter->fillRect(QRect(l + inset, t + inset, r - l - 2 * inset, b - t - 2 * inset), ToQColor(brush.m_color));
    }
    if (outline) {
        ApplyPen();
        m_painter->setBrush(Qt::NoBrush);
        m_painter->drawRect(QRect(l, t, r - l - 1, b - t - 1));
    }
    return TRUE;
}

void CDC::FillSolidRect(const RECT& r, COLORREF color)
{
    // With y upwards a rectangle's top lies above its bottom.
    const int top = YUp() ? std::min(r.top, r.bottom) : r.top, bottom = YUp() ? std::max(r.top, r.bottom) : r.bottom;
    if (r.right > r.left && bottom > top)
        m_painter->fillRect(QRect(r.left, top, r.right - r.left, bottom - top), ToQColor(color));
}

void CDC::FillRect(const RECT& r, const CBrush* brush)
{
    if (brush && !brush->m_null)
        FillSolidRect(r, brush->m_color);
}

void CDC::FrameRect(const RECT& r, const CBrush* brush)
{
    if (!brush || r.right - r.left < 1 || r.bottom - r.top < 1)
        return;
    const COLORREF c = brush->m_color;
    FillSolidRect(CRect(r.left, r.top, r.right, r.top + 1), c);
    FillSolidRect(CRect(r.left, r.bottom - 1, r.right, r.bottom), c);
    FillSolidRect(CRect(r.left, r.top, r.left + 1, r.bottom), c);
    FillSolidRect(CRect(r.right - 1, r.top, r.right, r.bottom), c);
}

BOOL CRgn::CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    if (!points || count < 3)
        return FALSE;
    m_points.assign(points, points + count);
    m_fillMode = fillMode;
    return TRUE;
}

BOOL CRgn::PtInRegion(int x, int y) const
{
    return !m_points.empty() && ToQPolygon(m_points).containsPoint(QPoint(x, y), ToFillRule(m_fillMode));
}

BOOL CDC::FillRgn(const CRgn* rgn, const CBrush* brush)
{
    if (!rgn || rgn->Points().empty() || !brush)
        return FALSE;
    if (brush->m_null)
        return TRUE;
    m_painter->save();
    m_painter->setPen(Qt::NoPen);
    m_painter->setBrush(ToQColor(brush->m_color));
    m_painter->drawPolygon(ToQPolygon(rgn->Points()), ToFillRule(rgn->FillMode()));
    m_painter->restore();
    return TRUE;
}

BOOL CDC::FrameRgn(const CRgn* rgn, const CBrush* brush, int w, int h)
{
    if (!rgn || rgn->Points().empty() || !brush || w < 1 || h < 1)
        return FALSE;
    if (brush->m_null)
        return TRUE;
    // The frame lies inside the region: the outline drawn twice as wide,
    // with everything outside clipped away.
    QPainterPath path;
    path.addPolygon(ToQPolygon(rgn->Points()));
    path.closeSubpath();
    path.setFillRule(ToFillRule(rgn->FillMode()));
    m_painter->save();
    m_painter->setClipPath(path, m_painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    QPen pen(ToQColor(brush->m_color));
    pen.setWidth(2 * std::max(w, h));
    pen.setJoinStyle(Qt::MiterJoin);
    m_painter->setPen(pen);
    m_painter->setBrush(Qt::NoBrush);
    m_painter->drawPath(path);
    m_painter->restore();
    return TRUE;
}

void CDC::InvertRect(const RECT& r)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    const QRect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    m_painter->save();
    QPaintEngine* engine = m_painter->paintEngine();
    if (engine && engine->hasFeature(QPaintEngine::RasterOpModes)) {
        m_painter->setCompositionMode(QPainter::RasterOp_NotDestination);
        m_painter->fillRect(rect, Qt::black);
    } else
        m_painter->fillRect(rect, Qt::black);
    m_painter->restore();
}

BOOL CDC::TextOut(int x, int y, const std::string& text)
{
    const QFont font = CurrentFont();
    m_painter->setFont(font);
    QFontMetrics fm(font, m_painter->device());
    const QString t = Text(text);
    m_painter->save();
    // With y upwards the text still reads upright, hanging below y.
    if (YUp()) {
        m_painter->scale(1, -1);
        y = -y;
    }
    const QRect box(x, y, fm.horizontalAdvance(t), fm.height());
    if (m_bkMode == OPAQUE)
        m_painter->fillRect(box, ToQColor(m_bkColor));
    m_painter->setPen(ToQColor(m_textColor));
    // The top of the text cell sits at y: the baseline is one ascent lower.
    m_painter->drawText(QPoint(x, y + fm.ascent()), t);
    m_painter->restore();
    return TRUE;
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, const RECT* rect, const std::string& text)
{
    const QFont font = CurrentFont();
    m_painter->setFont(font);
    QFontMetrics fm(font, m_painter->device());
    const QString t = Text(text);
    m_painter->save();
    if (rect) {
        const QRect r = QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top).normalized();
        if (options & ETO_OPAQUE)
            m_painter->fillRect(r, ToQColor(m_bkColor));
        if (options & ETO_CLIPPED)
            m_painter->setClipRect(r, Qt::IntersectClip);
    }
    m_painter->translate(x, y);
    if (YUp())
        m_painter->scale(1, -1);
    if (m_font && m_font->Escapement())
        m_painter->rotate(-m_font->Escapement() / 10.0);
    const int baseline = (m_textAlign & TA_BASELINE) == TA_BASELINE ? 0 : fm.ascent();
    if (m_bkMode == OPAQUE)
        m_painter->fillRect(QRect(0, baseline - fm.ascent(), fm.horizontalAdvance(t), fm.height()),
                            ToQColor(m_bkColor));
    m_painter->setPen(ToQColor(m_textColor));
    m_painter->drawText(QPoint(0, baseline), t);
    m_painter->restore();
    return TRUE;
}

int CDC::DrawText(const std::string& text, RECT* rect, UINT format)
{
    Surface surface(*m_painter);
    // The painter's own is copied before it is set again. On an image
    // under the raster engine it is not set again: the engine reads the
    // font only as it draws, and the painter's font, resolved against the
    // image's own when it was set, would resolve to the same font.
    std::optional<QFont> own;
    if (m_font)
        m_painter->setFont(m_font->Font());
    else if (!surface.image) {
        own = m_painter->font();
        m_painter->setFont(*own);
    }
    // The painter's font from here on (the reference follows its state).
    const QFont& painterFont = m_painter->font();
    const QFont& font = m_font ? m_font->Font() : own ? *own : painterFont;
    TextCache& texts = Texts();
    // Room for the painter's font too.
    texts.Prepare(2);
    const TextCache::Font& metrics = texts.Find(font, surface.device, surface.dpi);
    // With y upwards the rectangle is drawn into upside down and the text
    // laid out as on a y-down page.
    const int top = YUp() ? -rect->top : rect->top, bottom = YUp() ? -rect->bottom : rect->bottom;
    const QRect r(rect->left, top, rect->right - rect->left, bottom - top);
    int flags = 0;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (format & DT_SINGLELINE)
        flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    else
        flags |= Qt::AlignTop;
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    if (format & DT_SINGLELINE)
        flags |= Qt::TextSingleLine;
    if (format & DT_NOCLIP)
        flags |= Qt::TextDontClip;
    TextCache::Layout& layout =
        texts.Lay(metrics, text, (format & DT_END_ELLIPSIS) != 0, flags, r.width(), r.height());
    const QRect bounds = layout.bounds.translated(r.topLeft());
    const QString& drawn = layout.text;
    if (format & DT_CALCRECT) {
        rect->right = rect->left + bounds.width();
        rect->bottom = rect->top + (YUp() ? -bounds.height() : bounds.height());
        return bounds.height();
    }
    // A text drawn before is not laid out again: its glyphs as Qt laid
    // them out for the font the painter draws with.
    TextCache::Glyphs* glyphs = nullptr;
    if (!drawn.isEmpty() && !m_printing && !YUp() && GlyphsDrawable(*m_painter, surface)) {
        // Without a font of its own the text is laid out in the painter's,
        // whose metrics are the ones found above.
        const TextCache::Font& painted = m_font ? texts.Find(painterFont, surface.device, surface.dpi) : metrics;
        glyphs = &texts.Shape(layout, painted, painterFont, flags, r.width(), r.height());
    }
    if (glyphs && m_bkMode == OPAQUE &&
        DrawPainted(*m_painter, surface, *glyphs, r, layout.bounds, !(format & DT_NOCLIP), m_bkColor, m_textColor)) {
        ++texts.drawnFromGlyphs;
        return bounds.height();
    }
    m_painter->save();
    if (YUp())
        m_painter->scale(1, -1);
    if (!(format & DT_NOCLIP))
        m_painter->setClipRect(r, Qt::IntersectClip);
    if (m_bkMode == OPAQUE)
        m_painter->fillRect(bounds, ToQColor(m_bkColor));
    m_painter->setPen(ToQColor(m_textColor));
    if (glyphs && DrawGlyphs(*m_painter, surface, *glyphs, r))
        ++texts.drawnFromGlyphs;
    else
        m_painter->drawText(r, flags, drawn);
    m_painter->restore();
    return bounds.height();
}

CSize CDC::GetTextExtent(const std::string& text) const
{
    TextCache& texts = Texts();
    const TextCache::Font& metrics = texts.For(CurrentFont(), m_painter->device());
    return CSize(texts.Advance(metrics, text), metrics.height);
}

int CDC::GetTextHeight() const { return Texts().For(CurrentFont(), m_painter->device()).height; }

CFont* CDC::SelectObject(CFont* font) { return std::exchange(m_font, font); }
CPen* CDC::SelectObject(CPen* pen) { return std::exchange(m_pen, pen); }
CBrush* CDC::SelectObject(CBrush* brush) { return std::exchange(m_brush, brush); }
int CDC::SetBkMode(int mode) { return std::exchange(m_bkMode, mode); }
COLORREF CDC::SetBkColor(COLORREF color) { return std::exchange(m_bkColor, color); }
COLORREF CDC::SetTextColor(COLORREF color) { return std::exchange(m_textColor, color); }

int CDC::GetClipBox(RECT* rect) const
{
    if (!rect)
        return 0;
    QRect r;
    if (m_painter->hasClipping())
        r = m_painter->clipBoundingRect().toAlignedRect();
    else if (QPaintDevice* d = m_painter->device())
        r = QRect(-m_viewportOrg.x, -m_viewportOrg.y, d->width(), d->height());
    *rect = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    return 1;
}

void CDC::DrawImage(int x, int y, const QImage& image) { m_painter->drawImage(QPoint(x, y), image); }

COffscreenDC::COffscreenDC(int width, int height, COLORREF fill)
    : m_image(std::make_unique<QImage>(std::max(1, width), std::max(1, height), QImage::Format_RGB32))
{
    m_image->fill(QColor(GetRValue(fill), GetGValue(fill), GetBValue(fill)));
    m_painter = std::make_unique<QPainter>(m_image.get());
    m_dc = std::make_unique<CDC>(m_painter.get());
}

COffscreenDC::~COffscreenDC()
{
    m_dc.reset();
    m_painter.reset();
}

const QImage& COffscreenDC::Image()
{
    if (m_painter && m_painter->isActive()) {
        m_dc.reset();
        m_painter->end();
    }
    return *m_image;
}

CPoint CDC::SetViewportOrg(int x, int y)
{
    const CPoint old = m_viewportOrg;
    m_viewportOrg = CPoint(x, y);
    ApplyTransform();
    return old;
}

int CDC::SetMapMode(int mode)
{
    const int old = m_mapMode;
    if (mode != MM_TEXT && mode != MM_TWIPS)
        return 0;
    m_mapMode = mode;
    ApplyTransform();
    return old;
}

void CDC::ApplyTransform()
{
    QTransform t = m_baseTransform;
    t.translate(m_viewportOrg.x, m_viewportOrg.y);
    if (m_mapMode == MM_TWIPS)
        t.scale(GetDeviceCaps(LOGPIXELSX) / 1440.0, -GetDeviceCaps(LOGPIXELSY) / 1440.0);
    m_painter->setWorldTransform(t);
}

namespace {

// The stock objects every device context shares; none is ever changed.
struct StockObjects {
    CBrush brushes[6];
    CPen pens[3];
    CFont fixed, system;
    StockObjects()
    {
        const COLORREF greys[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                                   RGB(0, 0, 0)};
        for (int i = 0; i < 5; ++i)
            brushes[i].CreateSolidBrush(greys[i]);
        brushes[NULL_BRUSH].m_null = true;
        pens[0].CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
        pens[1].CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
        pens[2].CreatePen(PS_NULL, 0, RGB(0, 0, 0));
        fixed.CreatePointFont(100, "Monospace");
        system.CreatePointFont(100, "Sans Serif");
    }
};

StockObjects& Stock()
{
    static StockObjects objects;
    return objects;
}

} // namespace

BOOL CDC::SelectStockObject(int index)
{
    StockObjects& stock = Stock();
    if (index >= WHITE_BRUSH && index <= NULL_BRUSH)
        m_brush = &stock.brushes[index];
    else if (index >= WHITE_PEN && index <= NULL_PEN)
        m_pen = &stock.pens[index - WHITE_PEN];
    else if (index == ANSI_FIXED_FONT || index == SYSTEM_FIXED_FONT)
        m_font = &stock.fixed;
    else if (index == SYSTEM_FONT)
        m_font = &stock.system;
    else if (index != DEFAULT_PALETTE)
        return FALSE;
    return TRUE;
}

BOOL CDC::ResetDC(const DEVMODE* mode)
{
    if (m_printing && m_turner)
        return mode && m_turner->SetLandscape(mode->dmOrientation == DMORIENT_LANDSCAPE);
    auto* paged = m_printing ? dynamic_cast<QPagedPaintDevice*>(m_painter->device()) : nullptr;
    if (!mode || !paged)
        return FALSE;
    return paged->setPageOrientation(mode->dmOrientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                               : QPageLayout::Portrait);
}

int CDC::StartPage()
{
    if (m_printing && m_turner) {
        if (!m_pageOpen && !m_turner->NewPage())
            return 0;
        m_pageOpen = true;
        return 1;
    }
    auto* paged = dynamic_cast<QPagedPaintDevice*>(m_painter->device());
    if (!m_printing || !paged)
        return 0;
    if (!m_pageOpen) {
        if (!paged->newPage())
            return 0;
        m_pageOpen = true;
    }
    return 1;
}

int CDC::EndPage()
{
    if (!m_printing || (!m_turner && !dynamic_cast<QPagedPaintDevice*>(m_painter->device())))
        return 0;
    m_pageOpen = false;
    return 1;
}

namespace {

// Where a job's pages go: a printer, or the preview's images.
class JobPages {
public:
    virtual ~JobPages() = default;
    virtual bool Begin(QPainter& painter) = 0;
    virtual bool End(QPainter& painter) { return painter.end(); }
    virtual bool Landscape() const = 0;
    virtual CRect PageRect() const = 0;
    virtual orvex::fw::PageTurner* Turner() { return nullptr; }
};

class PrinterPages : public JobPages {
public:
    explicit PrinterPages(QPrinter& printer) : m_printer(printer) {}
    bool Begin(QPainter& painter) override { return painter.begin(&m_printer); }
    bool Landscape() const override { return m_printer.pageLayout().orientation() == QPageLayout::Landscape; }
    CRect PageRect() const override { return CRect(0, 0, m_printer.width(), m_printer.height()); }

private:
    QPrinter& m_printer;
};

// A recorded page that measures as the printer's page does (its size and
// dots per inch), so that the job lays its pages out as on paper.
class PrinterSizedPicture : public QPicture {
public:
    PrinterSizedPicture(QSize size, int dpi) : m_size(size), m_dpi(dpi) {}
    // A printer measures in its new orientation at once (the page begun
    // keeps the one it began with).
    void Measure(QSize size) { m_size = size; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return static_cast<int>(std::lround(m_size.width() * 25.4 / m_dpi));
        case PdmHeightMM: return static_cast<int>(std::lround(m_size.height() * 25.4 / m_dpi));
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return m_dpi;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return QPicture::metric(m);
        }
    }

private:
    QSize m_size;
    int m_dpi;
};

// Each page recorded at the printer's resolution on its paint area, in the
// orientation it was begun with; a new page keeps the painter's state, as
// on a printer. The sheets are drawn from the recordings at the preview's
// dots per inch.
class PreviewPages : public JobPages, public orvex::fw::PageTurner {
public:
    PreviewPages(const QPageLayout& layout, int printerDpi) : m_layout(layout), m_dpi(std::max(1, printerDpi))
    {
        m_landscape = layout.orientation() == QPageLayout::Landscape;
    }
    bool Begin(QPainter& painter) override
    {
        m_painter = &painter;
        m_current = Blank();
        return painter.begin(m_current.get());
    }
    bool End(QPainter& painter) override
    {
        const bool ok = painter.end();
        m_done.push_back({std::move(m_current), m_currentLandscape});
        return ok;
    }
    bool Landscape() const override { return m_landscape; }
    CRect PageRect() const override { return CRect(0, 0, m_current->width(), m_current->height()); }
    orvex::fw::PageTurner* Turner() override { return this; }
    bool SetLandscape(bool landscape) override
    {
        m_landscape = landscape;
        if (m_current)
            m_current->Measure(PaintSize());
        return true;
    }
    bool NewPage() override
    {
        QPainter& p = *m_painter;
        const QTransform transform = p.worldTransform();
        const QFont font = p.font();
        const QPainter::RenderHints hints = p.renderHints();
        // The DC's saved state goes with the page; it is saved again on
        // the next one, for the DC to restore when it goes.
        p.restore();
        p.end();
        m_done.push_back({std::move(m_current), m_currentLandscape});
        m_current = Blank();
        if (!p.begin(m_current.get()))
            return false;
        p.save();
        p.setRenderHints(hints);
        p.setFont(font);
        p.setWorldTransform(transform);
        return true;
    }
    size_t Count() const { return m_done.size(); }
    std::vector<orvex::fw::PreviewSheet> Sheets(int dpi) const
    {
        std::vector<orvex::fw::PreviewSheet> sheets;
        for (const auto& [page, landscape] : m_done) {
            QPageLayout layout = m_layout;
            layout.setOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
            const QRect full = layout.fullRectPixels(dpi), paint = layout.paintRectPixels(dpi);
            // A picture plays scaled from the screen's dots per inch to its
            // target's: the sheet is drawn at the screen's, the scale below
            // is the whole of it.
            QImage sheet(full.size(), QImage::Format_RGB32);
            const int perMetre = static_cast<int>(std::lround(QPicture().logicalDpiX() / 0.0254));
            sheet.setDotsPerMeterX(perMetre);
            sheet.setDotsPerMeterY(perMetre);
            sheet.fill(Qt::white);
            QPainter p(&sheet);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
            p.setClipRect(paint.translated(-full.topLeft()));
            p.translate(paint.topLeft() - full.topLeft());
            p.scale(static_cast<double>(dpi) / m_dpi, static_cast<double>(dpi) / m_dpi);
            p.drawPicture(0, 0, *page);
            p.end();
            sheets.push_back({std::move(sheet), landscape});
        }
        return sheets;
    }

private:
    QSize PaintSize() const
    {
        QPageLayout layout = m_layout;
        layout.setOrientation(m_landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        return layout.paintRectPixels(m_dpi).size().expandedTo(QSize(1, 1));
    }
    std::unique_ptr<PrinterSizedPicture> Blank()
    {
        m_currentLandscape = m_landscape;
        return std::make_unique<PrinterSizedPicture>(PaintSize(), m_dpi);
    }

    QPageLayout m_layout;
    int m_dpi;
    bool m_landscape = false, m_currentLandscape = false;
    QPainter* m_painter = nullptr;
    std::unique_ptr<PrinterSizedPicture> m_current;
    std::vector<std::pair<std::unique_ptr<PrinterSizedPicture>, bool>> m_done;
};

// Every page printPage asks for, one after another, on the job's pages;
// beginPrinting (when given) first, once.
bool PrintPages(JobPages& pages, const orvex::fw::PrintFn& printPage, const orvex::fw::PrintFn& beginPrinting)
{
    QPainter painter;
    if (!pages.Begin(painter))
        return false;
    CPrintInfo info;
    if (beginPrinting) {
        const bool before = pages.Landscape();
        {
            CDC dc(&painter, true);
            dc.SetPageTurner(pages.Turner());
            beginPrinting(dc, info);
        }
        // A page already begun keeps its orientation: the job starts
        // again, nothing drawn yet, with the new one.
        if (pages.Landscape() != before) {
            painter.end();
            if (!pages.Begin(painter))
                return false;
        }
    }
    info.m_rectDraw = pages.PageRect();
    {
        CDC dc(&painter, true);
        dc.SetPageTurner(pages.Turner());
        for (;;) {
            printPage(dc, info);
            if (!info.m_bContinuePrinting || info.m_nCurPage >= info.GetMaxPage())
                break;
            dc.EndPage();
            if (!dc.StartPage())
                break;
            ++info.m_nCurPage;
        }
    }
    return pages.End(painter);
}

bool PrintPages(QPrinter& printer, const orvex::fw::PrintFn& printPage, const orvex::fw::PrintFn& beginPrinting)
{
    PrinterPages pages(printer);
    return PrintPages(pages, printPage, beginPrinting);
}

// The preview window: every page on its own sheet, one under the other.
// Answers whether the pages were printed from it.
QPointer<QDialog>& OpenPreview()
{
    static QPointer<QDialog> open;
    return open;
}

// The preview's magnifications, in percent of the paper's own size on a
// screen of kPreviewDpi; it opens at 100.
constexpr int kPreviewDpi = 96;
constexpr int kZoomSteps[] = {50, 75, 100, 150, 200};
constexpr int kFirstZoomStep = 2;

// Ctrl and the wheel over the sheets zoom instead of scrolling.
class WheelZoom : public QObject {
public:
    WheelZoom(QObject* parent, std::function<void(int)> zoom) : QObject(parent), m_zoom(std::move(zoom)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::Wheel)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(e);
        if (!(wheel->modifiers() & Qt::ControlModifier))
            return false;
        if (const int dy = wheel->angleDelta().y(); dy != 0)
            m_zoom(dy > 0 ? 1 : -1);
        return true;
    }

private:
    std::function<void(int)> m_zoom;
};

bool ShowPreview(QPrinter& printer, QWidget* owner, const orvex::fw::PrintFn& printPage,
                 const orvex::fw::PrintFn& beginPrinting)
{
    // The pages are recorded once; each magnification draws them again from
    // the recording, sharp, without printing the view again.
    PreviewPages pages(printer.pageLayout(), printer.resolution());
    PrintPages(pages, printPage, beginPrinting);
    const size_t sheetCount = pages.Count();
    orvex::fw::Guarded<QDialog> preview(owner);
    QDialog& dialog = *preview;
    dialog.setWindowTitle(QStringLiteral("Print Preview"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* buttons = new QHBoxLayout;
    auto* print = new QPushButton(QStringLiteral("&Print..."));
    auto* zoomIn = new QPushButton(QStringLiteral("Zoom &In"));
    auto* zoomOut = new QPushButton(QStringLiteral("Zoom &Out"));
    auto* close = new QPushButton(QStringLiteral("&Close"));
    for (QPushButton* b : {print, zoomIn, zoomOut, close}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    buttons->addWidget(new QLabel(sheetCount == 1 ? QStringLiteral("1 page")
                                                  : QStringLiteral("%1 pages").arg(sheetCount)));
    layout->addLayout(buttons);
    auto* scroll = new QScrollArea;
    scroll->setBackgroundRole(QPalette::Dark);
    auto* pagesWidget = new QWidget;
    auto* column = new QVBoxLayout(pagesWidget);
    std::vector<QLabel*> labels;
    for (size_t i = 0; i < sheetCount; ++i) {
        auto* label = new QLabel;
        label->setFrameShape(QFrame::Box);
        column->addWidget(label, 0, Qt::AlignHCenter);
        labels.push_back(label);
    }
    scroll->setWidget(pagesWidget);
    scroll->setAlignment(Qt::AlignHCenter);
    layout->addWidget(scroll, 1);

    int step = kFirstZoomStep;
    int widest = 0;
    const auto show = [&](int to) {
        step = std::clamp(to, 0, static_cast<int>(std::size(kZoomSteps)) - 1);
        // The point of the sheets at the middle of the view stays there.
        QScrollBar* bars[] = {scroll->horizontalScrollBar(), scroll->verticalScrollBar()};
        double middle[2];
        for (int i = 0; i < 2; ++i) {
            const int span = bars[i]->maximum() + bars[i]->pageStep();
            middle[i] = span > 0 ? (bars[i]->value() + bars[i]->pageStep() / 2.0) / span : 0.5;
        }
        const std::vector<orvex::fw::PreviewSheet> sheets = pages.Sheets(kPreviewDpi * kZoomSteps[step] / 100);
        widest = 0;
        for (size_t i = 0; i < labels.size() && i < sheets.size(); ++i) {
            labels[i]->setPixmap(QPixmap::fromImage(sheets[i].image));
            widest = std::max(widest, sheets[i].image.width());
        }
        pagesWidget->adjustSize();
        for (int i = 0; i < 2; ++i) {
            const int span = bars[i]->maximum() + bars[i]->pageStep();
            bars[i]->setValue(static_cast<int>(std::lround(middle[i] * span - bars[i]->pageStep() / 2.0)));
        }
        zoomIn->setEnabled(step + 1 < static_cast<int>(std::size(kZoomSteps)));
        zoomOut->setEnabled(step > 0);
    };
    const auto zoomBy = [&](int by) { show(step + by); };
    show(step);
    QObject::connect(print, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(2); });
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(zoomIn, &QPushButton::clicked, &dialog, [&] { zoomBy(1); });
    QObject::connect(zoomOut, &QPushButton::clicked, &dialog, [&] { zoomBy(-1); });
    // Ctrl++ (with or without Shift, "=" on the same key, the keypad's +)
    // and Ctrl+- (the keypad's - too), as the desktop's viewers zoom.
    auto* inKeys = new QShortcut(&dialog);
    const Qt::KeyboardModifiers keypad = Qt::ControlModifier | Qt::KeypadModifier;
    inKeys->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus),
                     QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(QKeyCombination(keypad, Qt::Key_Plus))});
    auto* outKeys = new QShortcut(&dialog);
    outKeys->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Minus), QKeySequence(QKeyCombination(keypad, Qt::Key_Minus))});
    QObject::connect(inKeys, &QShortcut::activated, &dialog, [&] { zoomBy(1); });
    QObject::connect(outKeys, &QShortcut::activated, &dialog, [&] { zoomBy(-1); });
    scroll->viewport()->installEventFilter(new WheelZoom(scroll, [&](int by) { zoomBy(by); }));

    QSize size(widest + 60, 720);
    if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    dialog.resize(size);
    OpenPreview() = &dialog;
    const int result = dialog.exec();
    OpenPreview() = nullptr;
    if (!preview || result != 2)
        return false;
    orvex::fw::Guarded<QPrintDialog> ask(&printer, owner);
    if (ask->exec() != QDialog::Accepted || !ask)
        return false;
    return PrintPages(printer, printPage, beginPrinting);
}

orvex::fw::PrintRunner& Runner()
{
    static orvex::fw::PrintRunner runner;
    return runner;
}

} // namespace

namespace orvex::fw {

bool RunPrintJob(bool preview, const PrintFn& printPage, const PrintFn& beginPrinting)
{
    if (const PrintRunner& runner = Runner())
        return runner(preview, printPage, beginPrinting);
    CWnd* main = GetMainWnd();
    QWidget* owner = main ? main->GetWidget() : nullptr;
    // The program's printer, as Print Setup left it; without a program a
    // printer of its own.
    std::unique_ptr<QPrinter> own;
    CWinApp* app = AfxGetApp();
    if (!app)
        own = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinter& printer = app ? app->GetPrinter() : *own;
    if (preview)
        return ShowPreview(printer, owner, printPage, beginPrinting);
    orvex::fw::Guarded<QPrintDialog> dialog(&printer, owner);
    if (dialog->exec() != QDialog::Accepted || !dialog)
        return false;
    return PrintPages(printer, printPage, beginPrinting);
}

std::vector<PreviewSheet> RenderPreviewSheets(const QPageLayout& layout, int printerDpi, int dpi,
                                              const PrintFn& printPage, const PrintFn& beginPrinting)
{
    PreviewPages pages(layout, printerDpi);
    PrintPages(pages, printPage, beginPrinting);
    return pages.Sheets(dpi);
}

bool ClosePrintPreview()
{
    QPointer<QDialog>& open = OpenPreview();
    if (!open)
        return false;
    open->reject();
    return true;
}

PrintRunner SetPrintRunner(PrintRunner runner)
{
    PrintRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

bool PrintToPdf(const std::string& path, const PrintFn& printPage, QPageSize::PageSizeId size, int dpi,
                const PrintFn& beginPrinting, bool grayscale)
{
    namespace fs = std::filesystem;
    orvex::AtomicFile out;
    if (!out.Open(fs::path(path)))
        return false;
    // The printer opens the temporary file by its name.
    out.ReleaseDescriptor();
    const fs::path temp = out.TemporaryPath();
    bool ok = false;
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(temp.string()));
        printer.setPageSize(QPageSize(size));
        printer.setFullPage(true);
        printer.setResolution(dpi);
        if (grayscale)
            printer.setColorMode(QPrinter::GrayScale);
        ok = PrintPages(printer, printPage, beginPrinting);
    }
    return ok && out.Commit();
}

long long TextsDrawnFromKeptGlyphs() { return Texts().drawnFromGlyphs; }

void PrintToImage(QImage& image, const PrintFn& printPage)
{
    QPainter painter(&image);
    CPrintInfo info;
    info.m_rectDraw = CRect(0, 0, image.width(), image.height());
    CDC dc(&painter, false);
    printPage(dc, info);
}

} // namespace orvex::fw
