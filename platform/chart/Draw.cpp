// Drawing on the port's painter, the conversions between device and virtual
// space, hit tests, selection lists and annotations.
#include "Graph.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tdg {
namespace {

// An empty or inverted rectangle fails: {0, 0, 0, 100} has no width. The callers test this before
// they scale by the destination's size.
bool GoodDest(const TDG_DRect& d) { return d.right > d.left && d.bottom > d.top; }

// The record starts zeroed, so a lookup that writes nothing gives black. The shift keeps the high
// byte of each 16-bit channel, for instance 0x8000 becomes 128, which fits QColor's 0 to 255.
QColor Colour(const AttrStore& A, int16_t layer, int16_t object, int16_t series, int16_t attribute)
{
    TDG_RGB c{};
    A.Get(layer, object, series, TDG_NONE, attribute, &c);
    return QColor(c.red >> 8, c.green >> 8, c.blue >> 8);
}

// Virtual to device in floating point, for smooth lines.
struct Mapper {
    // Device pixels per virtual unit, separately for each direction: a destination 1000 pixels
    // wide gives sx = 1000 / 32766, about 0.03. A destination that is not square therefore scales
    // x and y differently.
    TDG_DRect d;
    double sx, sy;
    explicit Mapper(const TDG_DRect& dest)
        : d(dest), sx(double(dest.right - dest.left) / kVSpan), sy(double(dest.bottom - dest.top) / kVSpan)
    {
    }
    // Virtual y grows upwards and device y downwards, hence the subtraction from kVMax. The point
    // (-16383, 16383) lands exactly on the destination's left and top.
    QPointF P(double vx, double vy) const { return {d.left + (vx - kVMin) * sx, d.top + (kVMax - vy) * sy}; }
    QRect R(const TDG_VRect& r) const
    {
        // The corners go through the integer conversion and are then put in order, so a rectangle
        // with swapped sides still works. QRect's two-point constructor includes its last corner,
        // hence the -1: corners (10, 20) and (30, 50) cover columns 10 to 29 and rows 20 to 49,
        // that is 20 by 30 pixels.
        const TDG_DPoint a = ToDevice(d, r.left, r.top), b = ToDevice(d, r.right, r.bottom);
        return QRect(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)), QPoint(std::max(a.x, b.x) - 1, std::max(a.y, b.y) - 1));
    }
    // A length, not a position: it is scaled vertically without the flip and offset that P
    // applies.
    double H(double v) const { return v * sy; }
};

QFont FontOf(const Mapper& m, int16_t virtualHeight)
{
    QFont f(QStringLiteral("Arial"));
    // The letters get 80% of the box height. With a destination 1000 pixels high, a virtual height
    // of 655 is about 20 pixels and the font 16. Qt needs a pixel size above zero, so tiny boxes
    // are held at 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(m.H(virtualHeight) * 0.8))));
    return f;
}

// Uses the pen and brush the caller has set; both must be ready before the call.
void DrawMarker(QPainter& p, const QRect& box, int shape)
{
    const QPoint c = box.center();
    const QPolygon diamond({QPoint(c.x(), box.top()), QPoint(box.right(), c.y()), QPoint(c.x(), box.bottom()),
                            QPoint(box.left(), c.y())});
    const QPolygon triangle({QPoint(c.x(), box.top()), box.bottomRight(), box.bottomLeft()});
    // A filled plus whose arms are half the box wide, so that even a small
    // one has an inside.
    const int ax = std::max(1, box.width() / 4), ay = std::max(1, box.height() / 4);
    // The twelve corners run clockwise from the top left of the upper arm. A box 8 wide has ax =
    // 2, so the arm spans 4; the minimum of 1 keeps arms open in boxes narrower than 4.
    const QPolygon cross({QPoint(c.x() - ax, box.top()), QPoint(c.x() + ax, box.top()), QPoint(c.x() + ax, c.y() - ay),
                          QPoint(box.right(), c.y() - ay), QPoint(box.right(), c.y() + ay), QPoint(c.x() + ax, c.y() + ay),
                          QPoint(c.x() + ax, box.bottom()), QPoint(c.x() - ax, box.bottom()),
                          QPoint(c.x() - ax, c.y() + ay), QPoint(box.left(), c.y() + ay), QPoint(box.left(), c.y() - ay),
                          QPoint(c.x() - ax, c.y() - ay)});
    // The five shapes a scatter of calls tells apart come first.
    switch (shape) {
    // These cases must return before the remainder below is taken: there 4 and 24 would both come
    // out as a diamond and 5 as an X.
    case 4: p.drawRect(box); return;
    case 5: p.drawPolygon(diamond); return;
    case 7: p.drawEllipse(box); return;
    case 8: p.drawPolygon(triangle); return;
    case 24: p.drawPolygon(cross); return;
    default: break;
    }
    // Other numbers repeat in fives: 6 is a square, 9 a diamond and 10 an X. The X is made of
    // lines alone, so the brush has no effect on it.
    switch (shape % 5) {
    case 1: p.drawRect(box); break;
    case 2: p.drawEllipse(box); break;
    case 3: p.drawPolygon(triangle); break;
    case 4: p.drawPolygon(diamond); break;
    default:
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
        break;
    }
}

// Works purely from the stored layout and the attributes, so the layout must be placed before this
// runs; DrawTheGraph sees to that. Later steps cover earlier ones, which makes the order of the
// blocks part of the result.
void Paint(QPainter& p, const TDG_Graph& g, const TDG_DrawEnv& e)
{
    const Layout& L = g.layout;
    const AttrStore& A = g.attrs;
    const Mapper m(e.dest);
    // The painter belongs to the caller. This save pairs with the restore at the very end, so that
    // pens, fonts and clips set here do not leak out.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Intersecting keeps a clip the caller may have set already; replacing it could let the graph
    // draw outside that region.
    p.setClipRect(QRect(e.dest.left, e.dest.top, e.dest.right - e.dest.left, e.dest.bottom - e.dest.top), Qt::IntersectClip);
    p.fillRect(QRect(e.dest.left, e.dest.top, e.dest.right - e.dest.left, e.dest.bottom - e.dest.top),
               Colour(A, 2, OBJ_GRAPH, TDG_NONE, ATTR_FILL));

    const QRect frame = m.R(L.frame);
    p.fillRect(frame, Colour(A, 1, OBJ_FRAME, TDG_NONE, ATTR_FILL));

    // Grids at the ticks, then the zero lines.
    auto gridPen = [&](int16_t object, int16_t attribute, QPen& pen) {
        // A zeroed record means style 0, no grid, unless the store fills it in. Style 2 is dotted
        // and other nonzero styles are solid. Width 0 is Qt's cosmetic pen, one pixel wide under
        // any transform.
        TDG_Grid grid{};
        A.Get(1, TDG_NONE, TDG_NONE, TDG_NONE, attribute, &grid);
        if (grid.nMajorStyle == 0)
            return false;
        pen = QPen(Colour(A, 1, object, TDG_NONE, ATTR_LINE_COLOR), 0, grid.nMajorStyle == 2 ? Qt::DotLine : Qt::SolidLine);
        return true;
    };
    QPen pen;
    const double fl = L.frame.left, fr = L.frame.right, fb = L.frame.bottom, ft = L.frame.top;
    // Maps a value to virtual y by its share of the axis range: min falls on the frame's bottom
    // and max on its top. On a log axis the share is taken of the logarithms, so with a range of 1
    // to 1000 the value 10 sits a third of the way up. The range must not be empty, and log axes
    // need positive values.
    auto yOf = [&](double v) {
        if (L.y.log)
            return fb + (std::log10(v) - std::log10(L.y.min)) / (std::log10(L.y.max) - std::log10(L.y.min)) * (ft - fb);
        return fb + (v - L.y.min) / (L.y.max - L.y.min) * (ft - fb);
    };
    auto xOf = [&](double v) {
        if (L.x.log)
            return fl + (std::log10(v) - std::log10(L.x.min)) / (std::log10(L.x.max) - std::log10(L.x.min)) * (fr - fl);
        return fl + (v - L.x.min) / (L.x.max - L.x.min) * (fr - fl);
    };
    // The Y axis's attribute follows directly after the X axis's, so + 1 selects it; the zero line
    // below uses the same pairing. Y ticks give horizontal lines.
    if (gridPen(OBJ_Y_GRID, ATTR_GRID_X + 1, pen)) {
        p.setPen(pen);
        for (double t : L.y.ticks)
            p.drawLine(m.P(fl, yOf(t)), m.P(fr, yOf(t)));
    }
    if (gridPen(OBJ_X_GRID, ATTR_GRID_X, pen)) {
        p.setPen(pen);
        for (double t : L.x.ticks)
            p.drawLine(m.P(xOf(t), fb), m.P(xOf(t), ft));
    }
    p.setPen(QPen(Qt::black, 0));
    // Drawn just when zero lies strictly within the range, as at either end it would coincide with
    // the frame. A log axis has no zero, and yOf(0) would not be finite there.
    if (A.GetInt(1, TDG_NONE, TDG_NONE, ATTR_ZERO_LINE_X + 1) && !L.y.log && L.y.min < 0 && L.y.max > 0)
        p.drawLine(m.P(fl, yOf(0)), m.P(fr, yOf(0)));

    // The data, inside the frame.
    p.save();
    // A second save, because an intersected clip can be widened again only by restoring. Titles
    // and labels lie outside the frame and need the wider clip back.
    p.setClipRect(frame, Qt::IntersectClip);
    for (const auto& [s, box] : L.bars) {
        const QRect r = m.R(box);
        p.fillRect(r, Colour(A, 1, OBJ_SERIES_AREA, s, ATTR_FILL));
        if (L.family == Family::Risers) {
            // A top and a side in a darker shade make it stand up.
            const int depth = std::max(2, r.width() / 3);
            const QColor dark = Colour(A, 1, OBJ_SERIES_AREA, s, ATTR_FILL).darker(150);
            p.setPen(Qt::NoPen);
            p.setBrush(dark);
            // QRect's right and bottom are the last pixels inside, so the extra 1 puts the corners
            // on the outer edge, where the top and side faces meet the front.
            p.drawPolygon(QPolygon({r.topLeft(), r.topRight() + QPoint(1, 0), r.topRight() + QPoint(depth + 1, -depth),
                                    r.topLeft() + QPoint(depth, -depth)}));
            p.drawPolygon(QPolygon({r.topRight() + QPoint(1, 0), r.bottomRight() + QPoint(1, 1),
                                    r.bottomRight() + QPoint(depth + 1, 1 - depth), r.topRight() + QPoint(depth + 1, -depth)}));
            p.setBrush(Qt::NoBrush);
        }
    }
    for (const Polyline& line : L.lines) {
        const int16_t s = line.series;
        TDG_Pair mode{};
        A.Get(1, OBJ_SERIES_LINE, s, TDG_NONE, ATTR_SERIES_MODE, &mode);
        // Bit 2 asks for the connecting line. With no mode set, a scatter gets 1 and so no line,
        // and the other families get 2. Markers do not depend on this value here: they are drawn
        // if the layout placed them.
        const int md = mode.b ? mode.b : (L.family == Family::Scatter ? 1 : 2);
        const QColor colour = Colour(A, 1, OBJ_SERIES_LINE, s, ATTR_LINE_COLOR);
        if (L.family == Family::Area) {
            // Each run is closed down to the baseline by itself, so a gap in the data stays a gap
            // in the fill. Points (0, 100) and (50, 200) over baseline -100 give the polygon (0,
            // -100), (0, 100), (50, 200), (50, -100). A run must hold at least one point, since
            // its front and back are read.
            for (const auto& run : line.runs) {
                QPolygonF poly;
                poly << m.P(run.front().x, line.baseline);
                for (const VPointF& v : run)
                    poly << m.P(v.x, v.y);
                poly << m.P(run.back().x, line.baseline);
                p.setPen(Qt::NoPen);
                p.setBrush(Colour(A, 1, OBJ_SERIES_AREA, s, ATTR_FILL));
                p.drawPolygon(poly);
                p.setBrush(Qt::NoBrush);
            }
        }
        if ((md & 2) && !A.GetInt(1, OBJ_SERIES_LINE, s, ATTR_TRANSPARENT)) {
            // Widths are virtual and scaled by height: 65 on a destination 1000 pixels high comes
            // to 2 pixels. Anything thinner than a pixel is raised to 1 and drawn with the
            // cosmetic pen.
            const int width = std::max(1, static_cast<int>(std::lround(m.H(A.GetInt(1, OBJ_SERIES_LINE, s, ATTR_LINE_WIDTH)))));
            p.setPen(QPen(colour, width == 1 ? 0 : width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            QPolygonF poly;
            for (const auto& run : line.runs) {
                poly.clear();
                for (const VPointF& v : run)
                    poly << m.P(v.x, v.y);
                // A polyline needs two points to show, so a lone value between gaps is drawn as a
                // dot.
                if (poly.size() == 1)
                    p.drawPoint(poly[0]);
                else
                    p.drawPolyline(poly);
            }
        }
    }
    for (const auto& [s, box] : L.markers) {
        const QRect r = m.R(box);
        p.setBrush(Colour(A, 1, OBJ_SERIES_MARKER, s, ATTR_FILL));
        // Transparency removes the outline here; the fill stays.
        if (A.GetInt(1, OBJ_SERIES_MARKER, s, ATTR_TRANSPARENT))
            p.setPen(Qt::NoPen);
        else
            p.setPen(QPen(Colour(A, 1, OBJ_SERIES_MARKER, s, ATTR_LINE_COLOR), 0));
        DrawMarker(p, r, A.GetInt(1, OBJ_SERIES_MARKER, s, ATTR_MARKER_SHAPE));
    }
    p.setBrush(Qt::NoBrush);
    p.restore();

    // After the restore, annotations are no longer held to the frame. They cover the data but lie
    // beneath the frame line and the texts.
    for (const Annotation& a : g.annotations)
        p.fillRect(m.R(a.rect), QColor(0, 0, 128));

    // Frame, texts, legend.
    p.setPen(QPen(Qt::black, 0));
    p.drawRect(frame);
    for (const LabelBox& l : L.labels) {
        const int16_t h = static_cast<int16_t>(l.rect.top - l.rect.bottom);
        const QRect r = m.R(l.rect);
        p.setPen(Colour(A, 1, l.object, TDG_NONE, ATTR_TEXT_COLOR));
        if (l.object == OBJ_Y_TITLE) {
            // This title runs upwards, so its letter height is the box's width. FontOf scales by
            // sy, so that is divided out and sx put in: 600 wide with sx 0.03 and sy 0.015 becomes
            // 1200, which FontOf turns into 18 pixels, the box's true width, before its 80%.
            p.setFont(FontOf(m, static_cast<int16_t>(std::lround((l.rect.right - l.rect.left) / m.sy * m.sx))));
            p.save();
            // With the origin at the box's centre and a quarter turn anticlockwise, the text is
            // laid in a rectangle whose width and height are exchanged. The surrounding save and
            // restore keep the turn from reaching the next label.
            p.translate(r.center());
            p.rotate(-90);
            p.drawText(QRect(-r.height() / 2, -r.width() / 2, r.height(), r.width()), Qt::AlignCenter,
                       QString::fromStdString(l.text));
            p.restore();
            continue;
        }
        p.setFont(FontOf(m, h));
        const int align = l.object == OBJ_Y_LABELS ? (Qt::AlignRight | Qt::AlignVCenter)
                          : l.object == OBJ_LEGEND_TEXT ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                        : Qt::AlignCenter;
        // Labels may be wider than the estimate: they grow about their anchor.
        QRect room = r;
        // Right-aligned Y labels gain room leftwards to the destination's edge. Centred texts gain
        // their own width on both sides, so a box 40 wide becomes 120 about the same centre.
        // Legend texts keep their left edge and may run over the right one.
        if (l.object == OBJ_Y_LABELS)
            room.setLeft(e.dest.left);
        else if (l.object != OBJ_LEGEND_TEXT)
            room.adjust(-r.width(), 0, r.width(), 0);
        p.drawText(room, align | Qt::TextDontClip, QString::fromStdString(l.text));
    }
    if (L.legendShown) {
        const QRect box = m.R(L.legend);
        p.setPen(QPen(Qt::black, 0));
        p.fillRect(box, Colour(A, 1, OBJ_LEGEND, TDG_NONE, ATTR_FILL));
        p.drawRect(box);
        for (const LabelBox& l : L.labels)
            if (l.object == OBJ_LEGEND_TEXT) {
                const QRect r = m.R(l.rect);
                // The colour swatch is two thirds of the text row's height, so 10 pixels for a row
                // of 15, and centred on the row. For legend texts the label's index is the series
                // number, which picks the colour.
                const int side = std::max(2, r.height() * 2 / 3);
                p.fillRect(QRect(box.left() + 3, r.center().y() - side / 2, side, side),
                           Colour(A, 1, OBJ_SERIES_LINE, l.index, ATTR_LINE_COLOR));
            }
    }
    p.restore();
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double len = dx * dx + dy * dy;
    // The share along the segment where the point projects; len is the squared length. Clamping it
    // makes the ends count: from (0, 0) to (10, 0), the point (13, 4) gives 1.3, held to 1, and a
    // distance of 5. A segment of no length gives the distance to its first point.
    double t = len > 0 ? ((px - ax) * dx + (py - ay) * dy) / len : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool Inside(const TDG_VRect& r, const TDG_VPoint& p)
{
    // Edges count as inside, and swapped sides are accepted.
    return p.x >= std::min(r.left, r.right) && p.x <= std::max(r.left, r.right) && p.y >= std::min(r.bottom, r.top) &&
           p.y <= std::max(r.bottom, r.top);
}

} // namespace
} // namespace tdg

using namespace tdg;

extern "C" {

int16_t DESetPortInfo(DrawEnvPtr env, void* port, int16_t mode)
{
    if (!IsLiveEnv(env) || (mode != 1 && mode != 5))
        return 1;
    // The port must point to a QPainter, as the cast cannot check it. The environment does not own
    // it: the painter has to outlive its use in DrawTheGraph. Null is accepted here, and drawing
    // then returns 1.
    env->painter = static_cast<QPainter*>(port);
    env->mode = mode;
    return 0;
}

int16_t DESetDestRect(DrawEnvPtr env, const TDG_DRect* rect)
{
    if (!IsLiveEnv(env) || !rect)
        return 1;
    // A bad rectangle is stored as well as reported, so it replaces an earlier good one, and
    // drawing and point conversions fail until a good one is set. A new environment starts with an
    // empty rectangle.
    env->dest = *rect;
    return GoodDest(*rect) ? 0 : 1;
}

int16_t DrawBegin(DrawEnvPtr env)
{
    if (!IsLiveEnv(env))
        return 1;
    env->drawing = true;
    return 0;
}

int16_t DrawEnd(DrawEnvPtr env)
{
    if (!IsLiveEnv(env))
        return 1;
    env->drawing = false;
    return 0;
}

int16_t DryRunTheGraph(DrawEnvPtr env, GraphPtr graph, int16_t, int16_t, int16_t)
{
    if (!IsLiveEnv(env) || !IsLiveGraph(graph) || !GoodDest(env->dest))
        return 1;
    // Fixes just the axes, without needing a painter. Placing the elements waits for FindDetNode
    // or for the full layout in DrawTheGraph.
    LayOutScale(*graph, env);
    return 0;
}

int16_t DrawTheGraph(DrawEnvPtr env, GraphPtr graph, int16_t, int16_t, int16_t)
{
    if (!IsLiveEnv(env) || !IsLiveGraph(graph) || !GoodDest(env->dest) || !env->painter || !env->painter->isActive())
        return 1;
    // Lays out anew even after a dry run, so the picture follows the present data, attributes and
    // destination.
    LayOut(*graph, env);
    Paint(*env->painter, *graph, *env);
    return 0;
}

// Nothing has to be prepared, since the conversions read the destination on each call; the result
// just tells whether both handles are live.
int16_t InitCB2VDM(DrawEnvPtr env, GraphPtr graph) { return IsLiveEnv(env) && IsLiveGraph(graph) ? 0 : 1; }

int16_t dvPoint(DrawEnvPtr env, const TDG_DPoint* device, TDG_VPoint* virt)
{
    // On failure the output is left untouched; the same holds for the three conversions that
    // follow.
    if (!IsLiveEnv(env) || !device || !virt || !GoodDest(env->dest))
        return 1;
    *virt = ToVirtual(env->dest, device->x, device->y);
    return 0;
}

int16_t vdPoint(DrawEnvPtr env, const TDG_VPoint* virt, TDG_DPoint* device)
{
    if (!IsLiveEnv(env) || !device || !virt || !GoodDest(env->dest))
        return 1;
    *device = ToDevice(env->dest, virt->x, virt->y);
    return 0;
}

int16_t dvRect(DrawEnvPtr env, const TDG_DRect* device, TDG_VRect* virt)
{
    if (!IsLiveEnv(env) || !device || !virt || !GoodDest(env->dest))
        return 1;
    // Converts opposite corners. As the y direction flips, a device rectangle with top above
    // bottom gets a virtual top greater than its bottom.
    const TDG_VPoint a = ToVirtual(env->dest, device->left, device->top);
    const TDG_VPoint b = ToVirtual(env->dest, device->right, device->bottom);
    *virt = {a.x, a.y, b.x, b.y};
    return 0;
}

int16_t vdRect(DrawEnvPtr env, const TDG_VRect* virt, TDG_DRect* device)
{
    if (!IsLiveEnv(env) || !device || !virt || !GoodDest(env->dest))
        return 1;
    // Unlike Mapper::R, this neither sorts the corners nor takes off a pixel: swapped virtual
    // sides come out swapped in device space.
    const TDG_DPoint a = ToDevice(env->dest, virt->left, virt->top);
    const TDG_DPoint b = ToDevice(env->dest, virt->right, virt->bottom);
    *device = {a.x, a.y, b.x, b.y};
    return 0;
}

namespace {
int32_t Scale(int32_t v, double num, double den)
{
    // The product is formed in double, so it cannot overflow an int. It is clamped before the
    // cast, which drops the fraction: 10 pixels of 1000 give 327, and 327 scaled back gives 9. A
    // divisor of zero or less counts as 1.
    const double r = den > 0 ? v * num / den : static_cast<double>(v) * num;
    return static_cast<int32_t>(std::clamp(r, -2147483647.0, 2147483647.0));
}
} // namespace

int32_t dvScaleHeight(DrawEnvPtr env, int32_t pixels)
{
    // An empty destination is not refused: Scale then treats it as one pixel high, so 2 pixels
    // give 65532. A handle that is not live gives 0.
    return IsLiveEnv(env) ? Scale(pixels, kVSpan, env->dest.bottom - env->dest.top) : 0;
}
int32_t dvScaleWidth(DrawEnvPtr env, int32_t pixels)
{
    return IsLiveEnv(env) ? Scale(pixels, kVSpan, env->dest.right - env->dest.left) : 0;
}
int32_t vdScaleHeight(DrawEnvPtr env, int32_t size)
{
    // Here the destination is the multiplier, so an empty or inverted one gives 0.
    return IsLiveEnv(env) && GoodDest(env->dest) ? Scale(size, env->dest.bottom - env->dest.top, kVSpan) : 0;
}
int32_t vdScaleWidth(DrawEnvPtr env, int32_t size)
{
    return IsLiveEnv(env) && GoodDest(env->dest) ? Scale(size, env->dest.right - env->dest.left, kVSpan) : 0;
}

// Tests from the most specific target to the least and stops at the first match, returning 1 with
// the hit filled in. When nothing matches it returns 0 and leaves the hit as it was.
int16_t FindDetNode(GraphPtr graph, const TDG_VPoint* point, TDG_Hit* hit)
{
    if (!IsLiveGraph(graph) || !point || !hit)
        return 0;
    // After a dry run just the axes exist, so the elements are placed now; a layout already placed
    // is kept.
    PlaceElements(*graph);
    const Layout& L = graph->layout;
    auto found = [&](int16_t object, int16_t series, int16_t pt, const TDG_VRect& r) {
        *hit = {object, series, pt, 0, r};
        return int16_t{1};
    };
    // Runs backwards because later annotations are painted over earlier ones. The index goes into
    // nPoint, where the selection functions look it up again. Annotations need no layout, so they
    // come before the test for a valid one.
    for (size_t i = graph->annotations.size(); i-- > 0;)
        if (Inside(graph->annotations[i].rect, *point))
            return found(graph->annotations[i].kind, TDG_NONE, static_cast<int16_t>(i), graph->annotations[i].rect);
    if (!L.valid)
        return 0;
    for (const auto& [s, box] : L.markers)
        if (Inside(box, *point))
            return found(OBJ_SERIES_MARKER, s, TDG_NONE, box);
    // The nearest line within a few pixels, measured in the last layout's pixels.
    const double sx = double(L.dest.right - L.dest.left) / kVSpan, sy = double(L.dest.bottom - L.dest.top) / kVSpan;
    double best = 1e300;
    int16_t bestSeries = TDG_NONE;
    // Lines are clipped to the frame when painted, so a point outside it cannot hit one.
    if (Inside(L.frame, *point))
        for (const Polyline& line : L.lines) {
            const int width = graph->attrs.GetInt(1, OBJ_SERIES_LINE, line.series, ATTR_LINE_WIDTH);
            // Four pixels plus half the line's width: a virtual width of 131 on 1000 pixels is
            // about 4, which makes the reach 6.
            const double tolerance = 4.0 + width * sy / 2;
            for (const auto& run : line.runs)
                for (size_t i = 0; i < run.size(); ++i) {
                    const VPointF& a = run[i];
                    // The last point pairs with itself, so that a run of a single point can be hit
                    // too.
                    const VPointF& b = run[i + 1 < run.size() ? i + 1 : i];
                    const double d = SegmentDistance(point->x * sx, point->y * sy, a.x * sx, a.y * sy, b.x * sx, b.y * sy);
                    // The strict comparison keeps the earlier series when two lines are equally
                    // near.
                    if (d <= tolerance && d < best)
                        best = d, bestSeries = line.series;
                }
        }
    if (bestSeries != TDG_NONE)
        return found(OBJ_SERIES_LINE, bestSeries, TDG_NONE, L.frame);
    // A bar reports the same object number as a line, so callers address the series alike; the
    // rectangle is the bar's own.
    for (const auto& [s, box] : L.bars)
        if (Inside(box, *point))
            return found(OBJ_SERIES_LINE, s, TDG_NONE, box);
    // A legend text's index is a series and goes into the series place; other labels put theirs
    // into the point place. These come before the legend box, which would otherwise swallow hits
    // on its texts.
    for (const LabelBox& l : L.labels)
        if (Inside(l.rect, *point))
            return found(l.object, l.object == OBJ_LEGEND_TEXT ? l.index : TDG_NONE,
                         l.object == OBJ_LEGEND_TEXT ? TDG_NONE : l.index, l.rect);
    if (L.legendShown && Inside(L.legend, *point))
        return found(OBJ_LEGEND, TDG_NONE, TDG_NONE, L.legend);
    return 0;
}

void Select_ClearList(SelListPtr list)
{
    if (IsLiveList(list))
        list->items.clear();
}

SelItemPtr Select_AddItem(GraphPtr graph, SelListPtr list, const TDG_Hit* hit)
{
    if (!IsLiveGraph(graph) || !IsLiveList(list) || !hit)
        return nullptr;
    // The list owns a copy of the hit. Each item has its own allocation, so the returned pointer
    // survives later additions; it ends when the list is cleared or a rebuild drops the item.
    list->items.push_back(std::make_unique<TDG_Hit>(*hit));
    return list->items.back().get();
}

int16_t Select_RebuildList(GraphPtr graph, SelListPtr list)
{
    if (!IsLiveGraph(graph) || !IsLiveList(list))
        return 1;
    // Annotations may have moved or gone since the items were taken.
    std::erase_if(list->items, [&](const std::unique_ptr<TDG_Hit>& item) {
        if (item->nObject != OBJ_ANNOTATION)
            return false;
        // nPoint is a position in the annotation list. An item whose position no longer exists is
        // dropped, and pointers to it become invalid; the others take the annotation's present
        // rectangle.
        if (item->nPoint < 0 || static_cast<size_t>(item->nPoint) >= graph->annotations.size())
            return true;
        item->rect = graph->annotations[static_cast<size_t>(item->nPoint)].rect;
        return false;
    });
    return 0;
}

int16_t Select_CalcHandlesList(DrawEnvPtr env, SelListPtr list) { return IsLiveEnv(env) && IsLiveList(list) ? 0 : 1; }
int16_t Select_DrawXorList(DrawEnvPtr env, SelListPtr list) { return IsLiveEnv(env) && IsLiveList(list) ? 0 : 1; }

int16_t MoveSelectedItem(DrawEnvPtr env, GraphPtr graph, SelItemPtr item, const TDG_VRect* rect)
{
    if (!IsLiveEnv(env) || !IsLiveGraph(graph) || !item || !rect || !IsLiveItem(item))
        return 1;
    // For an annotation the graph changes too, and a position out of range returns 1 before
    // anything is written. For other objects just the item's rectangle moves; the layout keeps its
    // own.
    if (item->nObject == OBJ_ANNOTATION) {
        if (item->nPoint < 0 || static_cast<size_t>(item->nPoint) >= graph->annotations.size())
            return 1;
        graph->annotations[static_cast<size_t>(item->nPoint)].rect = *rect;
    }
    item->rect = *rect;
    return 0;
}

int16_t FreeAllAnodes(GraphPtr graph)
{
    if (!IsLiveGraph(graph))
        return 1;
    // Selected items that refer to annotations stay in their lists until Select_RebuildList
    // removes them.
    graph->annotations.clear();
    return 0;
}

int16_t CreateAnode(GraphPtr graph, int16_t kind, const TDG_VRect* rect, const void*, const void*, const void*,
                    const TDG_VPoint*, const TDG_VPoint*)
{
    if (!IsLiveGraph(graph) || kind != OBJ_ANNOTATION || !rect)
        return 1;
    // Added at the end, so it is painted over the others and found first by FindDetNode. The
    // unnamed parameters have no effect.
    graph->annotations.push_back({kind, *rect});
    return 0;
}

} // extern "C"
