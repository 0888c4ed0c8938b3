// Where everything goes: data read through the callbacks, axis ranges and
// ticks, and the places of lines, markers, bars and texts in virtual space.
#include "Graph.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tdg {

namespace {

// More values than this in one graph are not read (an empty plot instead).
constexpr long long kMaxValues = 4'000'000;
// Ticks and labels an axis shows at most.
constexpr int kMaxTicks = 60;
// Values beyond these are drawn at them: sums and differences stay finite.
constexpr double kMaxMagnitude = 1e300;

double Nice(double x)
{
    if (!(x > 0) || !std::isfinite(x))
        return 1;
    const double e = std::floor(std::log10(x));
    const double p = std::pow(10.0, e);
    const double f = x / p;
    const double n = f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10;
    return n * p;
}

// Infinities become plus or minus 1e300 here, but NaN passes through, so callers filter no-points
// first or test for a finite value themselves.
double Clamp(double v) { return std::clamp(v, -kMaxMagnitude, kMaxMagnitude); }

// Ticks first + i*step up to hi; only the ends when there would be too many.
std::vector<double> LinearTicks(double lo, double hi, double step)
{
    std::vector<double> ticks;
    // Written as negated comparisons so that a NaN step or end also falls back to the two ends.
    if (!(step > 0) || !std::isfinite(step) || !(hi > lo)) {
        ticks = {lo, hi};
        return ticks;
    }
    // The first multiple of step at or above lo. The small tolerance keeps a tick on lo itself
    // when rounding makes the quotient something like 3.0000000000000004, which would otherwise go
    // up to 4.
    const double first = std::ceil(lo / step - 1e-9) * step;
    // For 0.5..9.5 with step 2, first is 2 and n is floor(3.75) + 1 = 4, giving 2, 4, 6, 8.
    const double n = std::floor((hi - first) / step + 1e-9) + 1;
    // Tested while still a double: casting a huge or non-finite count to int would be undefined.
    if (!std::isfinite(n) || n < 1 || n > kMaxTicks) {
        ticks = {lo, hi};
        return ticks;
    }
    for (int i = 0; i < static_cast<int>(n); ++i) {
        // Multiplied rather than summed, so rounding errors do not build up from tick to tick.
        double t = first + i * step;
        // Rounding can leave a tiny remainder where zero belongs; it would be labelled as a number
        // like 5.6e-17.
        if (std::fabs(t) < step * 1e-9)
            t = 0;
        ticks.push_back(t);
    }
    return ticks;
}

// A running minimum and maximum. Until any is set, lo and hi hold no data: the first value
// replaces both, so the initial zeros do not widen the range.
struct Extent {
    double lo = 0, hi = 0;
    bool any = false;
    void Add(double v)
    {
        if (!any)
            lo = hi = v, any = true;
        else
            lo = std::min(lo, v), hi = std::max(hi, v);
    }
};

// The data clip to the frame, so a marker on a point at an end of an
// automatically scaled axis would show only half. Such an end moves out
// until the outermost marked point lies room (virtual units along an axis
// of that length) inside the frame; the ticks stay where they were. A
// range the user or the program fixed stays as given.
void MakeRoomForMarkers(Axis& a, const TDG_Scale& scale, const Extent& marked, double room, double length)
{
    if (a.log || a.ordinal || scale.nType == 1 || !marked.any || !(room > 0) || !(a.max > a.min))
        return;
    // The room as a fraction of the axis length. A zero length makes it infinite, which the next
    // test turns away together with shares too large for the rounds below to settle.
    const double share = room / length;
    if (!(share > 0) || share >= 0.25)
        return;
    const double lo = a.min, hi = a.max;
    // The room an end needs is a share of the widened span: a few rounds
    // settle it, the span growing by no more than that share each time.
    for (int round = 0; round < 4; ++round) {
        // With points from 0 to 10 on an axis 0..10 and a share of 0.05, the rounds give
        // -0.5..10.5, -0.55..10.55, -0.555..10.555 and so on, closing in on a span of 11.11.
        // Taking the minimum with lo and the maximum with hi means an end moves outwards or stays,
        // even if the points already lie well inside.
        const double span = a.max - a.min;
        a.min = std::min(lo, marked.lo - share * span);
        a.max = std::max(hi, marked.hi + share * span);
    }
    if (!std::isfinite(a.min) || !std::isfinite(a.max))
        a.min = lo, a.max = hi;
}

} // namespace

// Chooses the range and the ticks of a value axis. A fixed scale is used as given, an automatic
// one is rounded outwards from the data, and type 2 also covers its start range. A fixed scale
// whose ends are not finite is handled as automatic. The result has max above min, which Place
// relies on when it divides by the span.
Axis MakeScale(const TDG_Scale& scale, bool log, const std::vector<double>& values, bool includeZero)
{
    Axis a;
    a.log = log;
    Extent data;
    for (double v : values)
        if (!IsNoPoint(v) && (!log || v > 0))
            data.Add(Clamp(v));
    // The ends may be given in either order; s1 is the smaller.
    const double s1 = Clamp(std::min(scale.fMin, scale.fMax)), s2 = Clamp(std::max(scale.fMin, scale.fMax));
    // Checks the raw fields, because after Clamp an infinite end would look finite.
    const bool startFinite = std::isfinite(scale.fMin) && std::isfinite(scale.fMax);

    if (log) {
        Extent e;
        if (scale.nType == 1 && startFinite) {
            if (s2 > 0)
                e.Add(s2);
            // A fixed range 0..100 on a log axis becomes 0.1..100.
            if (s1 > 0)
                e.Add(s1);
            else if (s2 > 0)
                e.Add(s2 / 1000); // a log axis cannot start at zero or below
        } else {
            e = data;
            if (scale.nType == 2 && startFinite) {
                if (s1 > 0)
                    e.Add(s1);
                if (s2 > 0)
                    e.Add(s2);
            }
        }
        // No usable value: one decade, 1..10. Since any stays false, the exact-ends branch below
        // is skipped too.
        if (!e.any)
            e.lo = 1, e.hi = 10;
        // Automatic ranges widen to whole decades: data from 3 to 450 gives exponents 0 and 3, an
        // axis 1..1000.
        double lo = std::floor(std::log10(std::max(e.lo, 1e-300)));
        double hi = std::ceil(std::log10(std::max(e.hi, 1e-300)));
        if (scale.nType == 1 && e.any) {
            lo = std::log10(std::max(e.lo, 1e-300));
            hi = std::log10(std::max(e.hi, 1e-300));
        }
        // Values that all equal one power of ten, such as 100, would give no width; the axis then
        // runs from 100 to 1000.
        if (hi <= lo)
            hi = lo + 1;
        a.min = std::pow(10.0, lo);
        a.max = std::pow(10.0, hi);
        // Ticks stand on whole decades inside the range: a fixed 20..5000 gets 100 and 1000.
        const int first = static_cast<int>(std::ceil(lo - 1e-9)), last = static_cast<int>(std::floor(hi + 1e-9));
        // Thins the decades to at most 12 ticks. Exponents 0 to 24 give 24 / 12 + 1 = 3, so there
        // is a tick at each third decade.
        const int every = std::max(1, (last - first) / 12 + 1);
        for (int d = first; d <= last; d += every)
            a.ticks.push_back(std::pow(10.0, d));
        return a;
    }

    Extent e;
    bool manual = false;
    if (scale.nType == 1 && startFinite) {
        e.Add(s1), e.Add(s2);
        manual = true;
    } else {
        e = data;
        // Zero joins the range when there is data: values from 40 to 90 then need an axis from 0,
        // where the bars stand.
        if (includeZero && e.any)
            e.Add(0);
        if (scale.nType == 2 && startFinite)
            e.Add(s1), e.Add(s2);
    }
    if (!e.any)
        e.lo = 0, e.hi = 1;
    // The width is compared with the size of the value, so ends that differ by rounding alone
    // count as equal. A lone 5 becomes 4..6, a lone 200 becomes 180..220. A fixed range without
    // width is opened up in the same way and then rounded like an automatic one.
    if (!(e.hi - e.lo > std::fabs(e.hi) * 1e-12)) {
        // No width: a unit around the value (or a tenth of it when large).
        const double d = std::max(1.0, std::fabs(e.lo) * 0.1);
        e.lo -= d, e.hi += d;
        manual = false;
    }
    // Aims at about five steps. Data from 3 to 47 gives 44 / 5 = 8.8, so the step is 10, the axis
    // 0..50 and the ticks 0, 10, up to 50.
    const double step = Nice((e.hi - e.lo) / 5);
    // Fixed ends are kept exactly; their ticks still fall on multiples of the step, so an end may
    // have none.
    if (manual) {
        a.min = e.lo, a.max = e.hi;
    } else {
        a.min = std::floor(e.lo / step) * step;
        a.max = std::ceil(e.hi / step) * step;
        if (!std::isfinite(a.min) || !std::isfinite(a.max) || a.max <= a.min)
            a.min = e.lo, a.max = e.hi;
    }
    a.ticks = LinearTicks(a.min, a.max, step);
    return a;
}

// Writes a tick value with as many decimals as the step calls for, so that the labels of one axis
// agree. The step plays no part on a log axis.
std::string FormatTick(double v, double step, bool log)
{
    char buf[64];
    std::to_chars_result r;
    if (!log && step > 0 && std::fabs(v) < step * 1e-9)
        v = 0;
    const double m = std::fabs(v);
    // Log ticks and very large or small values use the shorter general form with six significant
    // digits: 1000 stays 1000, while 10000000 becomes 1e+07. This also bounds the length of the
    // fixed form, which fits the buffer easily.
    if (log || m >= 1e7 || (m < 1e-4 && v != 0)) {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    } else {
        int decimals = 0;
        // Step 0.5 gives one decimal, 0.05 two and 20 none. The step is a difference of two ticks,
        // so its logarithm may fall a hair below a whole number; the tolerance prevents an extra
        // decimal then.
        if (step > 0 && std::isfinite(step))
            decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 10);
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    }
    // to_chars writes no closing zero, so the end comes from r.ptr.
    return std::string(buf, r.ptr);
}

// Virtual y points up and device y down, hence kVMax - vy: kVMax lands on d.top and kVMin on
// d.left for x.
TDG_DPoint ToDevice(const TDG_DRect& d, int vx, int vy)
{
    const double w = d.right - d.left, h = d.bottom - d.top;
    return {d.left + static_cast<int32_t>(std::lround((vx - kVMin) * w / kVSpan)),
            d.top + static_cast<int32_t>(std::lround((kVMax - vy) * h / kVSpan))};
}

// The inverse of ToDevice, up to rounding. An empty rectangle counts as one pixel wide or high,
// which avoids a division by zero.
TDG_VPoint ToVirtual(const TDG_DRect& d, int dx, int dy)
{
    const double w = std::max(1, d.right - d.left), h = std::max(1, d.bottom - d.top);
    const long x = std::lround((dx - d.left) * kVSpan / w) + kVMin;
    const long y = kVMax - std::lround((dy - d.top) * kVSpan / h);
    // A pixel outside the rectangle can map beyond 16 bits, so the result is held at the limits
    // instead of wrapping round.
    return {static_cast<int16_t>(std::clamp<long>(x, -32768, 32767)),
            static_cast<int16_t>(std::clamp<long>(y, -32768, 32767))};
}

namespace {

// Rounds first and limits afterwards, so v itself must fit a long. For positions from Place its
// own limit on t sees to that.
int16_t I16(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

// Where a value lands on an axis between two virtual positions.
double Place(const Axis& a, double v, double from, double to)
{
    // The share of the way along the axis, 0 at min and 1 at max. On a log axis 1..1000 the value
    // 10 gives 1/3. On an ordinal axis 0.5..4.5 column 1 gives 0.125, the middle of the first of
    // four slots. Values outside the range give positions outside the frame; clipping is left to
    // the caller.
    double t;
    if (a.log) {
        if (!(v > 0))
            return from - (to - from) * 10; // far off the start: the line leaves the frame there
        t = (std::log10(v) - std::log10(a.min)) / (std::log10(a.max) - std::log10(a.min));
    } else {
        t = (Clamp(v) - a.min) / (a.max - a.min);
    }
    // Bounds positions far off the axis so that they still convert to float and to integers.
    t = std::clamp(t, -1e4, 1e4);
    return from + t * (to - from);
}

// Whether a series of the graph shows its markers.
bool ShowsMarkers(const AttrStore& A, int16_t series, bool scatter)
{
    TDG_Pair mode{};
    A.Get(1, OBJ_SERIES_LINE, series, TDG_NONE, ATTR_SERIES_MODE, &mode);
    // A mode of zero means none was chosen: scatter then shows markers and the other families
    // lines. Bit 1 stands for markers, so modes 1 and 3 show them, as long as the shape is not 0.
    const int m = mode.b ? mode.b : (scatter ? 1 : 2);
    return (m & 1) && A.GetInt(1, OBJ_SERIES_MARKER, series, ATTR_MARKER_SHAPE) != 0;
}

std::string CallString(TDG_GetStringCB cb, int16_t index, intptr_t client)
{
    if (!cb)
        return {};
    // Zeroed beforehand, so a callback that writes nothing yields an empty text; its return value
    // is not looked at. Closing the last byte afterwards cuts a text that fills the buffer to 255
    // characters.
    char buf[256] = {};
    cb(index, buf, static_cast<int16_t>(sizeof buf), client);
    buf[sizeof buf - 1] = 0;
    return buf;
}

std::string CallLabel(TDG_GetLabelCB cb, int16_t row, int16_t column, intptr_t client)
{
    if (!cb)
        return {};
    char buf[256] = {};
    cb(row, column, buf, static_cast<int16_t>(sizeof buf), client);
    buf[sizeof buf - 1] = 0;
    return buf;
}

} // namespace

// Calls the data callback for each cell, stores the answers row by row in g.values, and then
// gathers the valid points and their extremes. L must already hold rows, columns and family. The
// output vectors may be null; otherwise x and y are appended in pairs, so both have the same
// length.
void ReadValues(TDG_Graph& g, Layout& L, std::vector<double>* xsOut, std::vector<double>* ysOut)
{
    const TDG_DataInfo& info = g.info;
    // The values, once each.
    g.values.assign(static_cast<size_t>(L.rows) * L.columns, -DBL_MAX);
    if (info.pfnGetData)
        for (int r = 0; r < L.rows; ++r)
            for (int c = 0; c < L.columns; ++c) {
                // Set anew for each cell: a callback that leaves the value alone must not pass on
                // the previous cell's number.
                double v = -DBL_MAX;
                info.pfnGetData(static_cast<int16_t>(r), static_cast<int16_t>(c), &v, info.nClient);
                g.values[static_cast<size_t>(r) * L.columns + c] = v;
            }
    auto value = [&](int r, int c) { return g.values[static_cast<size_t>(r) * L.columns + c]; };
    std::vector<double> ownXs, ownYs;
    std::vector<double>& xs = xsOut ? *xsOut : ownXs;
    std::vector<double>& ys = ysOut ? *ysOut : ownYs;
    const bool scatter = L.family == Family::Scatter;
    // A scatter row holds x and y in neighbouring columns, so five columns make two points and the
    // last column is left out.
    const int points = scatter ? L.columns / 2 : L.columns;
    for (int r = 0; r < L.rows; ++r)
        for (int p = 0; p < points; ++p) {
            // Without x data the position is the column number counted from 1, matching the
            // ordinal axis.
            const double x = scatter ? value(r, 2 * p) : p + 1;
            const double y = scatter ? value(r, 2 * p + 1) : value(r, p);
            if (IsNoPoint(x) || IsNoPoint(y))
                continue;
            xs.push_back(x);
            ys.push_back(y);
        }
    // Guards the extremes below, since min_element on an empty range must not be dereferenced.
    // They are taken before any clamping.
    L.hasData = !ys.empty();
    if (L.hasData) {
        L.rawXMin = *std::min_element(xs.begin(), xs.end());
        L.rawXMax = *std::max_element(xs.begin(), xs.end());
        L.rawYMin = *std::min_element(ys.begin(), ys.end());
        L.rawYMax = *std::max_element(ys.begin(), ys.end());
    }
    L.valuesRead = true;
}

// The first of two stages: settles counts, family, frame and axis ranges, and leaves lines, bars
// and texts to PlaceElements. The new layout is built apart and moved into the graph at the end.
// An absent or empty destination leaves the default one.
void LayOutScale(TDG_Graph& g, const TDG_DrawEnv* env)
{
    Layout L;
    if (env && env->dest.right > env->dest.left && env->dest.bottom > env->dest.top)
        L.dest = env->dest;
    const AttrStore& A = g.attrs;
    const TDG_DataInfo& info = g.info;
    L.rows = std::clamp<int>(info.nRows, 0, kMaxCount);
    L.columns = std::clamp<int>(info.nColumns, 0, kMaxCount);
    // Multiplied as long long, as the product of two counts may not fit an int.
    if (static_cast<long long>(L.rows) * L.columns > kMaxValues)
        L.rows = L.columns = 0;

    TDG_Pair kind{};
    A.Get(1, TDG_NONE, TDG_NONE, TDG_NONE, ATTR_KIND, &kind);
    const int16_t type = A.GetInt(1, TDG_NONE, TDG_NONE, ATTR_GRAPH_TYPE);
    // Graph type 1 means scatter whatever the kind pair says, so it is tested first. Type 5 makes
    // an area out of the bar kind {2, 8} and has no effect with other kinds.
    if ((kind.a == 5 && kind.b == 3) || type == 1)
        L.family = Family::Scatter;
    else if (kind.a == 2 && kind.b == 8)
        L.family = type == 5 ? Family::Area : Family::Bars;
    else if (kind.a == 0 && kind.b == 0)
        L.family = Family::Risers;
    else
        L.family = Family::Lines;

    A.Get(1, OBJ_FRAME, TDG_NONE, TDG_NONE, ATTR_FRAME, &L.frame);
    TDG_VRect& f = L.frame;
    // The corners may come in either order. Later steps clamp to and compare with them, which
    // needs left <= right and bottom <= top.
    if (f.left > f.right)
        std::swap(f.left, f.right);
    if (f.bottom > f.top)
        std::swap(f.bottom, f.top);

    // Axes.
    TDG_Scale sx{}, sy{};
    A.Get(1, TDG_NONE, TDG_NONE, TDG_NONE, ATTR_SCALE_X, &sx);
    A.Get(1, TDG_NONE, TDG_NONE, TDG_NONE, ATTR_SCALE_X + 1, &sy);
    const bool logX = A.GetInt(1, TDG_NONE, TDG_NONE, ATTR_LOG_X) != 0;
    const bool logY = A.GetInt(1, TDG_NONE, TDG_NONE, ATTR_LOG_X + 1) != 0;
    const bool scatter = L.family == Family::Scatter;
    const int points = scatter ? L.columns / 2 : L.columns;
    // Axes of fixed ranges (a real-time run's value axis, the ordinal X
    // axis) need no value: the values are then read when first needed.
    const auto fixed = [](const TDG_Scale& s) { return s.nType == 1 && std::isfinite(s.fMin) && std::isfinite(s.fMax); };
    std::vector<double> xs, ys;
    if (!fixed(sy) || (scatter && !fixed(sx)))
        ReadValues(g, L, &xs, &ys);
    auto value = [&](int r, int c) { return g.values[static_cast<size_t>(r) * L.columns + c]; };
    // These families are drawn from a baseline at zero, so an automatic value axis has to include
    // it.
    const bool fromZero = L.family == Family::Bars || L.family == Family::Area || L.family == Family::Risers;
    L.y = MakeScale(sy, logY, ys, fromZero);
    if (scatter) {
        L.x = MakeScale(sx, logX, xs, false);
    } else {
        // Column n sits at n with half a slot on either side: three columns give 0.5..3.5. With no
        // columns the span is still 1, which keeps the division in Place valid. The ticks stay
        // empty here, because they depend on label widths measured in PlaceElements.
        L.x.ordinal = true;
        L.x.min = 0.5;
        L.x.max = std::max(1, L.columns) + 0.5;
    }

    const double fl = f.left, fr = f.right, fb = f.bottom, ft = f.top;
    const double devW = L.dest.right - L.dest.left, devH = L.dest.bottom - L.dest.top;
    // A size set on the graph object wins over the one of the series markers.
    const int16_t markerSize = A.Has(1, OBJ_GRAPH, TDG_NONE, TDG_NONE, ATTR_MARKER_SIZE)
                                   ? A.GetInt(1, OBJ_GRAPH, TDG_NONE, ATTR_MARKER_SIZE)
                                   : A.GetInt(1, OBJ_SERIES_MARKER, TDG_NONE, ATTR_MARKER_SIZE);
    const auto showsMarkers = [&](int16_t series) { return ShowsMarkers(A, series, scatter); };
    // Values still unread mean that both axes are fixed, and those get no extra room anyway.
    if (scatter && L.valuesRead) {
        Extent mx, my;
        for (int r = 0; r < L.rows; ++r)
            if (showsMarkers(static_cast<int16_t>(r)))
                for (int p = 0; p < points; ++p) {
                    const double x = value(r, 2 * p), y = value(r, 2 * p + 1);
                    if (!IsNoPoint(x) && !IsNoPoint(y))
                        mx.Add(Clamp(x)), my.Add(Clamp(y));
                }
        // The marker's half, and as much again clear of the frame.
        MakeRoomForMarkers(L.x, sx, mx, markerSize * devH / devW, fr - fl);
        MakeRoomForMarkers(L.y, sy, my, markerSize, ft - fb);
    }
    L.markerSize = markerSize;
    L.valid = true;
    // Together with valid this tells PlaceElements that there is work to do; the lists swapped in
    // below belong to the previous layout until then.
    L.placed = false;
    // The last places stay until the next are made: dropping them is work
    // for the drawing that follows, not for the dry run.
    L.lines.swap(g.layout.lines);
    L.markers.swap(g.layout.markers);
    L.bars.swap(g.layout.bars);
    L.labels.swap(g.layout.labels);
    g.layout = std::move(L);
}

// The second stage: turns values and axes into places for texts, lines, bars and markers. It works
// once per LayOutScale. A second run on the same layout would append the ordinal ticks again,
// which the test of placed prevents.
void PlaceElements(TDG_Graph& g)
{
    Layout& L = g.layout;
    if (!L.valid || L.placed)
        return;
    // LayOutScale skips the reading when the axes are fixed, so it is made up for here.
    if (!L.valuesRead)
        ReadValues(g, L, nullptr, nullptr);
    L.lines.clear();
    L.markers.clear();
    L.bars.clear();
    L.labels.clear();
    const AttrStore& A = g.attrs;
    const TDG_DataInfo& info = g.info;
    const bool scatter = L.family == Family::Scatter;
    const int points = scatter ? L.columns / 2 : L.columns;
    auto value = [&](int r, int c) { return g.values[static_cast<size_t>(r) * L.columns + c]; };
    const TDG_VRect& f = L.frame;
    const double fl = f.left, fr = f.right, fb = f.bottom, ft = f.top;
    const double devW = L.dest.right - L.dest.left, devH = L.dest.bottom - L.dest.top;
    const int16_t markerSize = L.markerSize;
    const auto showsMarkers = [&](int16_t series) { return ShowsMarkers(A, series, scatter); };
    auto X = [&](double x) { return Place(L.x, x, fl, fr); };
    // From the bottom of the frame to its top, so larger values lie higher.
    auto Y = [&](double y) { return Place(L.y, y, fb, ft); };

    // Text sizes in virtual height, and their width per character.
    auto charWidth = [&](int16_t height) { return height * 0.5 * devH / devW; };
    // A text's width in virtual units, measured in the font it is drawn in
    // (estimated without a running application).
    auto textWidth = [&](const std::string& text, int16_t height) {
        // Font metrics need a running application. The estimate takes half the text height per
        // byte, converted to horizontal units.
        if (!qApp)
            return text.size() * charWidth(height);
        QFont font(QStringLiteral("Arial"));
        // The font takes 0.8 of the label's height in pixels, and at least one pixel because Qt
        // refuses a size of zero.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(height * devH / kVSpan * 0.8))));
        return QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text)) * kVSpan / devW;
    };
    const int16_t xText = std::max<int16_t>(1, A.GetInt(1, OBJ_X_LABELS, TDG_NONE, ATTR_TEXT_SIZE));
    const int16_t yText = std::max<int16_t>(1, A.GetInt(1, OBJ_Y_LABELS, TDG_NONE, ATTR_TEXT_SIZE));
    const double gap = 150;
    auto addLabel = [&](int16_t object, int16_t index, double cx, double top, double width, double height,
                        std::string text) {
        // The box is centred on cx and hangs down from top, as y points up.
        L.labels.push_back({object, index, TDG_VRect{I16(cx - width / 2), I16(top), I16(cx + width / 2), I16(top - height)},
                            std::move(text)});
    };

    // X labels: ordinal positions every so many columns, or the ticks.
    if (L.x.ordinal) {
        std::vector<std::string> texts(static_cast<size_t>(L.columns));
        std::vector<double> widths(static_cast<size_t>(L.columns));
        double widest = 0;
        for (int c = 0; c < L.columns; ++c) {
            std::string t = CallLabel(info.pfnGetLabel, -1, static_cast<int16_t>(c), info.nClient);
            // A column without a label shows its number, counted from 1.
            texts[static_cast<size_t>(c)] = t.empty() ? std::to_string(c + 1) : t;
            widths[static_cast<size_t>(c)] = textWidth(texts[static_cast<size_t>(c)], xText);
            widest = std::max(widest, widths[static_cast<size_t>(c)]);
        }
        // Room for a space between neighbours.
        widest += charWidth(xText);
        const double slot = L.columns ? (fr - fl) / L.columns : 0;
        TDG_Pair freq{};
        A.Get(1, OBJ_X_LABELS, TDG_NONE, TDG_NONE, ATTR_LABEL_FREQ, &freq);
        int every = std::max<int>(1, freq.a);
        // The requested frequency is a lower bound. With slots of 1000 and a widest label of 2300
        // the quotient 2.3 rounds up to 3, so each third column is labelled and neighbours do not
        // overlap.
        if (slot > 0)
            every = std::max(every, static_cast<int>(std::ceil(widest / slot)));
        for (int c = 0; c < L.columns; c += every) {
            L.x.ticks.push_back(c + 1);
            addLabel(OBJ_X_LABELS, static_cast<int16_t>(c), X(c + 1), fb - gap, widths[static_cast<size_t>(c)], xText,
                     texts[static_cast<size_t>(c)]);
        }
    } else {
        // The distance of the first two ticks sets the decimals of all labels on the axis; with
        // fewer than two ticks 1 stands in.
        const double step = L.x.ticks.size() > 1 ? L.x.ticks[1] - L.x.ticks[0] : 1;
        for (size_t i = 0; i < L.x.ticks.size(); ++i) {
            const std::string t = FormatTick(L.x.ticks[i], step, L.x.log);
            addLabel(OBJ_X_LABELS, static_cast<int16_t>(i), X(L.x.ticks[i]), fb - gap, textWidth(t, xText), xText, t);
        }
    }
    {
        const double step = L.y.ticks.size() > 1 ? L.y.ticks[1] - L.y.ticks[0] : 1;
        for (size_t i = 0; i < L.y.ticks.size(); ++i) {
            const std::string t = FormatTick(L.y.ticks[i], step, L.y.log);
            const double w = textWidth(t, yText);
            // Half the width is taken off so that the labels end at the same distance from the
            // frame, and half the height added so that each is centred on its tick.
            addLabel(OBJ_Y_LABELS, static_cast<int16_t>(i), fl - gap - w / 2, Y(L.y.ticks[i]) + yText / 2.0, w, yText,
                     t);
        }
    }

    // Titles, when shown.
    const int16_t titleText = std::max<int16_t>(1, A.GetInt(1, OBJ_TITLE, TDG_NONE, ATTR_TEXT_SIZE));
    if (A.GetInt(1, OBJ_TITLE, TDG_NONE, ATTR_TITLE_SHOWN)) {
        const std::string t = CallString(info.pfnGetString, 0, info.nClient);
        // The top is held at kVMax when the frame leaves too little space above it.
        addLabel(OBJ_TITLE, 0, (fl + fr) / 2, std::min<double>(kVMax, ft + gap + titleText), t.size() * charWidth(titleText),
                 titleText, t);
    }
    if (A.GetInt(1, OBJ_X_TITLE, TDG_NONE, ATTR_X_TITLE_SHOWN)) {
        const std::string t = CallString(info.pfnGetString, 1, info.nClient);
        // Below the axis labels: one gap, the label height, and another gap.
        addLabel(OBJ_X_TITLE, 0, (fl + fr) / 2, fb - 2 * gap - xText, t.size() * charWidth(xText), xText, t);
    }
    if (A.GetInt(1, OBJ_Y_TITLE, TDG_NONE, ATTR_Y_TITLE_SHOWN)) {
        // Written upwards: the box is tall and narrow.
        const std::string t = CallString(info.pfnGetString, 2, info.nClient);
        // Since the text runs upwards, its length counts in vertical units and needs no
        // conversion; the thickness does, by devH / devW.
        const double len = t.size() * yText * 0.6;
        const double w = yText * devH / devW;
        L.labels.push_back({OBJ_Y_TITLE, 0,
                            TDG_VRect{I16(kVMin + 100), I16((fb + ft) / 2 + len / 2), I16(kVMin + 100 + w),
                                      I16((fb + ft) / 2 - len / 2)},
                            t});
    }

    // The data.
    for (int r = 0; r < L.rows; ++r) {
        const int16_t s = static_cast<int16_t>(r);
        if (L.family == Family::Lines || L.family == Family::Area || L.family == Family::Scatter) {
            // The baseline is zero, or the nearest end when the axis leaves zero out: on an axis
            // 20..80 it lies at 20. A log axis has no zero and uses its minimum.
            Polyline line{s, {}, static_cast<float>(Y(L.y.log ? L.y.min : std::clamp(0.0, L.y.min, L.y.max)))};
            std::vector<VPointF> run;
            for (int p = 0; p < points; ++p) {
                const double x = scatter ? value(r, 2 * p) : p + 1;
                const double y = scatter ? value(r, 2 * p + 1) : value(r, p);
                // A missing point, or one a log axis cannot show, ends the current run. Values 4,
                // 7, none, 5 give a run of two points and a run of one, with no line across the
                // gap.
                if (IsNoPoint(x) || IsNoPoint(y) || (L.y.log && !(y > 0)) || (L.x.log && !(x > 0))) {
                    if (!run.empty())
                        line.runs.push_back(std::move(run));
                    // A moved-from vector has no specified content; clearing makes it usable for
                    // the next run.
                    run.clear();
                    continue;
                }
                // Points outside the frame are kept, so that a line leaves the frame in the
                // direction of its next point.
                run.push_back({static_cast<float>(X(x)), static_cast<float>(Y(y))});
            }
            if (!run.empty())
                line.runs.push_back(std::move(run));
            // Added even when it has no runs, so the lines stay in step with the series numbers.
            L.lines.push_back(std::move(line));
        } else {
            // Bars side by side in each column's slot; risers one behind another.
            const double slot = L.columns ? (fr - fl) / L.columns : 0;
            const double base = Y(L.y.log ? L.y.min : std::clamp(0.0, L.y.min, L.y.max));
            for (int c = 0; c < L.columns; ++c) {
                const double v = value(r, c);
                if (IsNoPoint(v) || (L.y.log && !(v > 0)))
                    continue;
                double x0, x1;
                if (L.family == Family::Bars) {
                    // The bars share 80 percent of a slot, with 10 percent free on either side.
                    // With a slot of 1000 and two series the first bar covers 100..500 and the
                    // second 500..900.
                    const double w = slot * 0.8 / L.rows;
                    x0 = fl + c * slot + slot * 0.1 + r * w;
                    x1 = x0 + w;
                } else {
                    x0 = fl + c * slot + slot * 0.2;
                    x1 = x0 + slot * 0.5;
                }
                // Bars, unlike lines, are cut to the frame here: a value beyond the axis gives a
                // bar that ends at its edge.
                const double top = std::clamp(Y(v), fb, ft), bottom = std::clamp(base, fb, ft);
                // A value below the baseline hangs down from it, so the larger y is picked as the
                // top.
                L.bars.push_back({s, TDG_VRect{I16(x0), I16(std::max(top, bottom)), I16(x1), I16(std::min(top, bottom))}});
            }
        }
    }

    // Markers where each series shows them.
    for (const Polyline& line : L.lines) {
        // Bars and risers add nothing to L.lines, so they get no markers.
        if (!showsMarkers(line.series))
            continue;
        // The size counts vertical units. The factor devH / devW gives the same number of pixels
        // across: on 800 by 400 pixels a size of 300 is 150 units wide. Below, the centre alone
        // decides whether a marker is kept.
        const double hw = markerSize / 2.0 * devH / devW, hh = markerSize / 2.0;
        for (const auto& run : line.runs)
            for (const VPointF& p : run)
                if (p.x >= fl && p.x <= fr && p.y >= fb && p.y <= ft)
                    L.markers.push_back({line.series, TDG_VRect{I16(p.x - hw), I16(p.y + hh), I16(p.x + hw), I16(p.y - hh)}});
    }

    // The legend.
    L.legendShown = A.GetInt(1, TDG_NONE, TDG_NONE, ATTR_LEGEND_SHOWN) != 0;
    if (L.legendShown) {
        A.Get(1, OBJ_LEGEND, TDG_NONE, TDG_NONE, 52, &L.legend);
        TDG_VRect& b = L.legend;
        if (b.left > b.right)
            std::swap(b.left, b.right);
        if (b.bottom > b.top)
            std::swap(b.bottom, b.top);
        const int16_t h = std::max<int16_t>(1, A.GetInt(1, OBJ_LEGEND_TEXT, TDG_NONE, ATTR_TEXT_SIZE));
        const double swatch = h * devH / devW;
        for (int r = 0; r < L.rows; ++r) {
            const double top = b.top - 100 - r * h * 1.3;
            // Entries that would pass the bottom of the box are left out, along with those after
            // them.
            if (top - h < b.bottom)
                break;
            std::string t = CallLabel(info.pfnGetLabel, static_cast<int16_t>(r), -1, info.nClient);
            if (t.empty())
                t = "Series " + std::to_string(r + 1);
            // The text starts one and a half swatch widths in, which leaves the space before it
            // for the series' sample.
            L.labels.push_back({OBJ_LEGEND_TEXT, static_cast<int16_t>(r),
                                TDG_VRect{I16(b.left + 100 + swatch * 1.5), I16(top), b.right, I16(top - h)}, t});
        }
    }

    L.placed = true;
}

// Both stages in one go, for callers that need the places as well as the ranges.
void LayOut(TDG_Graph& g, const TDG_DrawEnv* env)
{
    LayOutScale(g, env);
    PlaceElements(g);
}

} // namespace tdg

using namespace tdg;

extern "C" {

int16_t GetAxisScaleMinMax(GraphPtr graph, int16_t axis, double* min, double* max, int16_t* flag)
{
    if (!IsLiveGraph(graph) || axis < 0 || axis > 2)
        return 1;
    // Nothing laid out yet: this is done now with the default destination, since no environment is
    // at hand.
    if (!graph->layout.valid)
        LayOut(*graph, nullptr);
    // Axis 1 is accepted but has no layout of its own, so it answers with the defaults of Axis.
    static const Axis none;
    const Axis& a = axis == 2 ? graph->layout.x : axis == 0 ? graph->layout.y : none;
    if (min)
        *min = a.min;
    if (max)
        *max = a.max;
    if (flag)
        *flag = a.log ? 1 : 0;
    return 0;
}

int16_t GetRawLimits(GraphPtr graph, double* xMin, double* xMax, double* yMin, double* yMax)
{
    if (!IsLiveGraph(graph))
        return 1;
    if (!graph->layout.valid)
        LayOut(*graph, nullptr);
    // A layout with fixed axes may have been made without reading the data, and the extremes come
    // from that reading.
    if (!graph->layout.valuesRead)
        ReadValues(*graph, graph->layout, nullptr, nullptr);
    const Layout& L = graph->layout;
    // Without a valid point there are no extremes; the call fails and leaves the outputs
    // untouched.
    if (!L.hasData)
        return 1;
    if (xMin)
        *xMin = L.rawXMin;
    if (xMax)
        *xMax = L.rawXMax;
    if (yMin)
        *yMin = L.rawYMin;
    if (yMax)
        *yMax = L.rawYMax;
    return 0;
}

} // extern "C"
