// Graphs drawn into images and onto a printer: pixels where the test's own
// arithmetic puts the data, hit tests on what was drawn, texts a PDF reader
// finds.
#include "DC.h"
#include "TDGLib.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The data a graph reads: rows of values.
struct Data {
    // The outer index is the series and the inner one the column. The column count is taken from
    // the first row, so the rows must be equally long. A scatter keeps x and y by turns in a
    // single row.
    std::vector<std::vector<double>> rows;
    // Left empty, no label callback is installed in the graph.
    std::vector<std::string> xLabels;
};

// The renderer's way to the test data: client carries the address of a Data. A missing or bad
// value is handed over like any other and still reported with 1, so judging it is left to the
// renderer. An index outside the rows throws from at() instead of reading stray memory.
int16_t GetData(int16_t row, int16_t column, double* value, intptr_t client)
{
    const auto* d = reinterpret_cast<const Data*>(client);
    *value = d->rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
    return 1;
}

int16_t GetLabel(int16_t row, int16_t column, char* buffer, int16_t size, intptr_t client)
{
    const auto* d = reinterpret_cast<const Data*>(client);
    // Row -1 is the request for a column's label. Any other row, or a column without a text,
    // returns 0 and leaves the buffer untouched.
    if (row != -1 || column < 0 || static_cast<size_t>(column) >= d->xLabels.size())
        return 0;
    // A text longer than the buffer is cut to size - 1 characters and still ends in a zero byte.
    std::snprintf(buffer, static_cast<size_t>(size), "%s", d->xLabels[static_cast<size_t>(column)].c_str());
    return 1;
}

// A graph with its draw environment over an image.
class Chart {
public:
    // The graph gets the address of data, not a copy, so data must outlive the chart. A test may
    // replace the values later and the next layout reads them, but the row and column counts are
    // fixed here, so new values must keep the same shape.
    Chart(Data& data, int width = 900, int height = 600) : m_image(width, height, QImage::Format_RGB32)
    {
        m_image.fill(Qt::white);
        TDG_DataInfo info{};
        // Reading the record first keeps the graph's own values in the fields that are not set
        // below.
        GetGraphDataInfo(g, &info);
        info.pfnGetData = &GetData;
        info.pfnGetLabel = data.xLabels.empty() ? nullptr : &GetLabel;
        info.nRows = static_cast<int16_t>(data.rows.size());
        info.nColumns = static_cast<int16_t>(data.rows.empty() ? 0 : data.rows[0].size());
        info.nClient = reinterpret_cast<intptr_t>(&data);
        EXPECT_EQ(SetGraphDataInfo(g, &info), 0);
        // The destination covers the whole image from its origin, so device coordinates equal
        // image pixels. Frame() and Virtual() rely on that, since they add no left or top offset.
        dest = TDG_DRect{0, 0, width, height};
        EXPECT_EQ(DESetDestRect(e, &dest), 0);
    }
    ~Chart()
    {
        FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
    }
    void Set(int16_t object, int16_t series, int16_t attribute, const void* value)
    {
        // ASSERT in a void helper leaves this helper and not the calling test: a refused attribute
        // is recorded as a failure and the test goes on.
        ASSERT_EQ(SetGraphAttr(g, 1, object, series, TDG_NONE, attribute, value), 0) << attribute;
    }
    void ManualY(double lo, double hi)
    {
        // Scale type 1 fixes the range, so lo and hi become the ends of the axis as they are.
        // Attribute 93 is the Y scale; 92 is its X counterpart.
        const TDG_Scale s{1, {}, lo, hi};
        Set(TDG_NONE, TDG_NONE, 93, &s);
    }
    void LineWidth(int pixels)
    {
        // The width is stored in virtual units and converted through the height of the
        // destination, which must therefore be set first. On 600 pixels, 3 become 3 * 32766 / 600,
        // about 164.
        const int16_t w = static_cast<int16_t>(dvScaleHeight(e, pixels));
        for (int s = 0; s < 8; ++s)
            Set(258, static_cast<int16_t>(s), 591, &w);
    }
    int16_t Draw(const char* png)
    {
        QPainter p(&m_image);
        // The painter lives for this one call, so each Draw hands it over anew, before DrawBegin.
        // Kind 1 is the screen; the printing test passes 5.
        EXPECT_EQ(DESetPortInfo(e, &p, 1), 0);
        DrawBegin(e);
        const int16_t r = DrawTheGraph(e, g, 1, 1, 1);
        DrawEnd(e);
        // The painter lets go of the image before it is saved or its pixels are read.
        p.end();
        if (png)
            m_image.save(QString::fromStdString(std::string(CHART_TEST_OUT) + "/" + png));
        return r;
    }
    // The frame in pixels, worked out here from its virtual rectangle.
    QRectF Frame() const
    {
        // The frame is asked from the graph each time, so call this after a drawing or a dry run
        // has laid it out.
        TDG_VRect f{};
        GetGraphAttr(g, 1, 2, TDG_NONE, TDG_NONE, 593, &f);
        const double w = dest.right - dest.left, h = dest.bottom - dest.top;
        // Virtual coordinates run from -16383 to 16383 with y upwards, 32766 units across. On a
        // 900 by 600 image a left of -16383 gives pixel 0 and a left of 0 gives 450; a top of
        // 16383 gives pixel row 0.
        return QRectF(QPointF((f.left + 16383) * w / 32766, (16383 - f.top) * h / 32766),
                      QPointF((f.right + 16383) * w / 32766, (16383 - f.bottom) * h / 32766));
    }
    // Virtual point of a pixel, by the same arithmetic.
    TDG_VPoint Virtual(QPointF p) const
    {
        const double w = dest.right - dest.left, h = dest.bottom - dest.top;
        // One pixel of 900 is about 36 virtual units, so rounding to whole units shifts the place
        // by far less than a pixel.
        return {static_cast<int16_t>(std::lround(p.x() * 32766 / w - 16383)),
                static_cast<int16_t>(std::lround(16383 - p.y() * 32766 / h))};
    }
    // Whether a colour lies within a pixel of p.
    bool ColourNear(QPointF p, QColor c, int reach = 1) const
    {
        // Searches a square of 2 * reach + 1 pixels a side: nine pixels for the default, and the
        // single pixel for 0, which the tests for absence use.
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const QPoint q(static_cast<int>(std::lround(p.x())) + dx, static_cast<int>(std::lround(p.y())) + dy);
                // Places off the image count as no match. The colour has to be equal in every
                // channel, so a blended edge pixel does not pass.
                if (m_image.rect().contains(q) && m_image.pixelColor(q) == c)
                    return true;
            }
        return false;
    }
    const QImage& Image() const { return m_image; }

    // These initialisers run before the constructor's body, which already needs both handles; the
    // destructor gives them back.
    GraphPtr g = AllocGraphPtr();
    DrawEnvPtr e = AllocDrawEnvPtr(nullptr, 1);
    TDG_DRect dest{};

private:
    QImage m_image;
};

// The colours of series 0, 1 and 2 where a test sets none itself.
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255);
// The value that marks a missing point. It is finite and lies just inside -FLT_MAX, about
// -3.4028e38, so a check for NaN and infinity alone would let it through.
const double kNoPoint = -3.4e38;

// Three series of ten points on a 0..100 axis; series 1 has no point at 5.
Data ThreeLines()
{
    Data d;
    // Series 0 meets series 1 at point 4, both 50, and series 2 at point 5, both 60. A test that
    // looks for colours there has to allow for the later series on top.
    d.rows = {{10, 20, 30, 40, 50, 60, 70, 80, 90, 95},
              {90, 80, 70, 60, 50, kNoPoint, 30, 20, 10, 5},
              {50, 52, 54, 56, 58, 60, 62, 64, 66, 68}};
    return d;
}

// Pixel place of a value. Each point sits in the middle of its column's share of the width: of ten
// columns, point 0 lies at 5 percent and point 9 at 95. Heights count from the bottom of the
// frame, so 52 on 0 to 100 lies 52 percent up.
QPointF At(const QRectF& frame, int columns, int point, double value, double lo, double hi)
{
    return {frame.left() + (point + 0.5) * frame.width() / columns,
            frame.bottom() - (value - lo) / (hi - lo) * frame.height()};
}

TEST(Draw, LinesLandWhereTheFrameAndTheRangeSay)
{
    Data data = ThreeLines();
    Chart chart(data);
    chart.ManualY(0, 100);
    // Three pixels of width still cover the computed place when rounding shifts the line by one
    // pixel.
    chart.LineWidth(3);
    ASSERT_EQ(chart.Draw("lines.png"), 0);
    double lo = 0, hi = 0;
    int16_t log = 0;
    ASSERT_EQ(GetAxisScaleMinMax(chart.g, 0, &lo, &hi, &log), 0);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    EXPECT_EQ(log, 0);
    const QRectF frame = chart.Frame();
    const QColor colours[] = {kRed, kGreen, kBlue};
    for (size_t s = 0; s < 3; ++s)
        for (int p = 0; p < 10; ++p) {
            const double v = data.rows[s][static_cast<size_t>(p)];
            bool covered = false; // a later series drawn over the same spot
            for (size_t later = s + 1; later < 3; ++later)
                covered = covered || data.rows[later][static_cast<size_t>(p)] == v;
            // Three of the thirty points drop out: the missing one, and series 0 at points 4 and
            // 5, where a later series has the same value. The other 27 are looked for.
            if (v == kNoPoint || covered)
                continue;
            EXPECT_TRUE(chart.ColourNear(At(frame, 10, p, v, 0, 100), colours[s])) << "series " << s << " point " << p;
        }
    // The gap: halfway between points 4 and 6 of series 1 (where 50 and 30
    // would join through 40) there is no line.
    for (double t : {0.25, 0.5, 0.75}) {
        // The three places lie at values 45, 40 and 35 on the straight join. Reach 0 looks at the
        // exact pixel, so a neighbouring curve cannot spoil the result.
        const QPointF a = At(frame, 10, 4, 50, 0, 100), b = At(frame, 10, 6, 30, 0, 100);
        EXPECT_FALSE(chart.ColourNear(a + (b - a) * t, kGreen, 0)) << t;
    }
}

TEST(Draw, BarsAndScatterPairsLikewise)
{
    {
        Data data;
        data.rows = {{20, 40, 60, 80}, {10, 30, 50, 70}};
        Chart chart(data);
        // Attribute 585 chooses the kind of graph: this pair gives bars, and {5, 3} further down a
        // scatter.
        const TDG_Pair bars{2, 8};
        chart.Set(TDG_NONE, TDG_NONE, 585, &bars);
        chart.ManualY(0, 100);
        ASSERT_EQ(chart.Draw("bars.png"), 0);
        const QRectF f = chart.Frame();
        // The bars of a column share 80 percent of its slot, with a tenth left free on either
        // side. In a slot 200 pixels wide each bar takes 80, and the two centres lie 60 and 140
        // pixels from its left edge.
        const double slot = f.width() / 4, bar = slot * 0.8 / 2;
        for (int s = 0; s < 2; ++s)
            for (int c = 0; c < 4; ++c) {
                const double v = data.rows[static_cast<size_t>(s)][static_cast<size_t>(c)];
                const double x = f.left() + c * slot + slot * 0.1 + (s + 0.5) * bar;
                const double yMid = f.bottom() - v / 200 * f.height(); // half the bar's height
                EXPECT_TRUE(chart.ColourNear(QPointF(x, yMid), s == 0 ? kRed : kGreen, 0)) << s << "," << c;
                // Five units above the top the bar's colour must be gone. Together with the check
                // at half height this pins the height from both sides; the highest place, 85, is
                // still inside the frame.
                EXPECT_FALSE(chart.ColourNear(QPointF(x, f.bottom() - (v + 5) / 100 * f.height()),
                                              s == 0 ? kRed : kGreen, 0))
                    << "above bar " << s << "," << c;
            }
    }
    {
        Data data;
        // Six columns in one row are three points: (1, 2), (4, 8) and (7, 3).
        data.rows = {{1, 2, 4, 8, 7, 3}};
        Chart chart(data);
        const TDG_Pair scatter{5, 3};
        chart.Set(TDG_NONE, TDG_NONE, 585, &scatter);
        // With both axes fixed to 0 to 10 the places follow from the data alone: the first pair
        // lies 10 percent across and 20 percent up.
        const TDG_Scale x{1, {}, 0, 10}, y{1, {}, 0, 10};
        chart.Set(TDG_NONE, TDG_NONE, 92, &x);
        chart.Set(TDG_NONE, TDG_NONE, 93, &y);
        ASSERT_EQ(chart.Draw("scatter.png"), 0);
        const QRectF f = chart.Frame();
        for (int p = 0; p < 3; ++p) {
            const double px = data.rows[0][2 * static_cast<size_t>(p)], py = data.rows[0][2 * static_cast<size_t>(p) + 1];
            const QPointF at(f.left() + px / 10 * f.width(), f.bottom() - py / 10 * f.height());
            EXPECT_TRUE(chart.ColourNear(at, kRed, 1)) << "pair " << p;
        }
        double lo = 0, hi = 0;
        // Axis 2 is X and axis 0 is Y. A caller with no use for the logarithmic flag may pass null
        // for it.
        GetAxisScaleMinMax(chart.g, 2, &lo, &hi, nullptr);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 10);
    }
}

// Points on both nice ends of a scatter's axes, as a standard curve of
// quantities 10 to 100000 puts them (x 1..5): with automatic ranges every
// marker is drawn whole inside the frame; a range the program fixed, and points drawn as a line only, keep
// the ends as they are.
TEST(Draw, MarkersOnTheEndsOfAnAutomaticRangeAreDrawnWhole)
{
    const struct {
        const char* name;
        bool fixed;
        int16_t mode; // 1 markers, 2 line only
        bool room;
    } cases[] = {{"markers, automatic", false, 1, true}, {"markers, fixed range", true, 1, false},
                 {"line only, automatic", false, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Data data;
        // The points are (1, 40), (3, 30) and (5, 20). The outer two lie in corners of the range 1
        // to 5 by 20 to 40, and the middle one is far from every edge and serves as the measure.
        data.rows = {{1, 40, 3, 30, 5, 20}};
        Chart chart(data);
        const TDG_Pair scatter{5, 3};
        chart.Set(TDG_NONE, TDG_NONE, 585, &scatter);
        // This pair names its series in the first place and carries the display mode in the
        // second.
        const TDG_Pair mode{0, c.mode};
        chart.Set(258, 0, 96, &mode);
        // 1200 of 32766 units over 600 pixels make a marker of about 22 pixels, which fits well
        // into the 41 pixel window searched below.
        const int16_t shape = 4, size = 1200;
        chart.Set(259, 0, 60, &shape);
        chart.Set(259, TDG_NONE, 61, &size);
        // Colour channels have 16 bits, so an 8 bit value is shifted up by 8: 255 becomes 0xFF00.
        const TDG_RGB fill{0, 0, 255 << 8};
        // Fill (564) and border (588) get the same blue, so counting one colour counts the whole
        // marker.
        chart.Set(259, 0, 564, &fill);
        chart.Set(259, 0, 588, &fill);
        if (c.fixed) {
            const TDG_Scale x{1, {}, 1, 5}, y{1, {}, 20, 40};
            chart.Set(TDG_NONE, TDG_NONE, 92, &x);
            chart.Set(TDG_NONE, TDG_NONE, 93, &y);
        }
        ASSERT_EQ(chart.Draw((std::string("ends-") + (c.fixed ? "fixed" : "auto") + std::to_string(c.mode) + ".png").c_str()), 0);
        double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
        GetAxisScaleMinMax(chart.g, 2, &xlo, &xhi, nullptr);
        GetAxisScaleMinMax(chart.g, 0, &ylo, &yhi, nullptr);
        // Without room the ends must be exactly those of the data, and the marker count does not
        // apply.
        if (!c.room) {
            EXPECT_EQ(1, xlo);
            EXPECT_EQ(5, xhi);
            EXPECT_EQ(20, ylo);
            EXPECT_EQ(40, yhi);
            continue;
        }
        // Room for a marker, not another step of the axis.
        EXPECT_LT(xlo, 1);
        // The widening at either end stays under 0.2 of 4, or 5 percent, for X and under 1.5 of
        // 20, or 7.5 percent, for Y.
        EXPECT_GT(xlo, 0.8);
        EXPECT_GT(xhi, 5);
        EXPECT_LT(xhi, 5.2);
        EXPECT_LT(ylo, 20);
        EXPECT_GT(ylo, 18.5);
        EXPECT_GT(yhi, 40);
        EXPECT_LT(yhi, 41.5);
        // Each marker as many pixels as the middle one.
        const QRectF f = chart.Frame();
        const auto markerPixels = [&](double x, double y) {
            // The place is worked out with the range read back from the graph, not with 1 to 5,
            // because the widening moves the points inwards.
            const QPointF at(f.left() + (x - xlo) / (xhi - xlo) * f.width(), f.bottom() - (y - ylo) / (yhi - ylo) * f.height());
            int n = 0;
            for (int dy = -20; dy <= 20; ++dy)
                for (int dx = -20; dx <= 20; ++dx) {
                    const QPoint q(static_cast<int>(std::lround(at.x())) + dx, static_cast<int>(std::lround(at.y())) + dy);
                    n += chart.Image().rect().contains(q) && chart.Image().pixelColor(q) == kBlue;
                }
            return n;
        };
        const int middle = markerPixels(3, 30);
        // This floor shows that the measure itself was drawn. Without it, markers that are all
        // missing would count 0 each and compare as equal.
        EXPECT_GT(middle, 200);
        // Two pixels of slack allow for a marker centre that rounds differently; a marker cut at
        // the frame would lose far more.
        EXPECT_GE(markerPixels(1, 40), middle - 2);
        EXPECT_GE(markerPixels(5, 20), middle - 2);
    }
}

// One point per series, as a scatter of calls draws them: the shape codes
// a scatter tells calls apart by give five different filled shapes, each
// in its series' own fill inside its own border colour, sized by the
// graph-wide marker size.
TEST(Draw, MarkerShapesAreFilledDistinctAndColouredPerSeries)
{
    const int16_t shapes[] = {4, 5, 7, 8, 24};
    const QColor fills[] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 128, 0), QColor(128, 128, 128),
                            QColor(0, 0, 0)};
    // Differs from all five fills, so border and fill pixels can be counted apart.
    const QColor border(200, 100, 0);
    std::vector<std::vector<bool>> masks;
    for (size_t k = 0; k < 5; ++k) {
        Data data;
        // One point at (5, 5) on axes of 0 to 10 falls on the centre of the frame, where the
        // pixels are read.
        data.rows = {{5, 5}};
        Chart chart(data, 400, 400);
        const TDG_Pair scatter{5, 3};
        chart.Set(TDG_NONE, TDG_NONE, 585, &scatter);
        const TDG_Scale range{1, {}, 0, 10};
        chart.Set(TDG_NONE, TDG_NONE, 92, &range);
        chart.Set(TDG_NONE, TDG_NONE, 93, &range);
        // The small size is set on the markers and the large one on the graph itself. If the small
        // one won, the marker would be about one pixel wide and the count of filled pixels below
        // would fail.
        const int16_t small = 100, size = 2400;
        chart.Set(259, TDG_NONE, 61, &small);
        ASSERT_EQ(SetGraphAttr(chart.g, 1, 1, TDG_NONE, TDG_NONE, 61, &size), 0) << "the graph's size wins";
        chart.Set(259, 0, 60, &shapes[k]);
        // The casts are needed because a shifted int does not convert to a 16 bit field inside
        // braces. 128 becomes 32768.
        const TDG_RGB fill{uint16_t(fills[k].red() << 8), uint16_t(fills[k].green() << 8), uint16_t(fills[k].blue() << 8)};
        chart.Set(259, 0, 564, &fill);
        const TDG_RGB line{200 << 8, 100 << 8, 0};
        chart.Set(259, 0, 588, &line);
        ASSERT_EQ(chart.Draw(("shape" + std::to_string(shapes[k]) + ".png").c_str()), 0);
        const QRectF f = chart.Frame();
        const QPoint centre(static_cast<int>(std::lround(f.center().x())), static_cast<int>(std::lround(f.center().y())));
        // 2400 of 32766 over 400 pixels: a box of about 29 pixels.
        const int half = 18;
        std::vector<bool> mask;
        int filled = 0, bordered = 0;
        for (int y = -half; y <= half; ++y)
            for (int x = -half; x <= half; ++x) {
                const QColor c = chart.Image().pixelColor(centre + QPoint(x, y));
                // The mask takes fill pixels only, row by row in the same order for each shape, so
                // two masks can be compared index by index.
                mask.push_back(c == fills[k]);
                filled += c == fills[k];
                bordered += c == border;
            }
        // The fill must cover more than 150 pixels and less than the full 29 by 29 box of 841. An
        // outline alone would fall short of the first bound.
        EXPECT_GT(filled, 150) << "shape " << shapes[k] << " is filled, not outlined";
        EXPECT_LT(filled, 29 * 29) << "shape " << shapes[k];
        EXPECT_GT(bordered, 20) << "shape " << shapes[k] << " has its border";
        EXPECT_EQ(chart.Image().pixelColor(centre), fills[k]) << "shape " << shapes[k];
        masks.push_back(std::move(mask));
    }
    for (size_t a = 0; a < 5; ++a)
        for (size_t b = a + 1; b < 5; ++b) {
            size_t differ = 0;
            for (size_t i = 0; i < masks[a].size(); ++i)
                differ += masks[a][i] != masks[b][i];
            // Each of the ten pairs of shapes must differ in more than 40 of the 37 by 37 pixels,
            // well beyond what rounding at an edge explains.
            EXPECT_GT(differ, 40u) << "shapes " << shapes[a] << " and " << shapes[b] << " look alike";
        }
}

TEST(Draw, HitsNameTheSeriesTheLabelOrNothing)
{
    Data data = ThreeLines();
    Chart chart(data);
    chart.ManualY(0, 100);
    ASSERT_EQ(chart.Draw(nullptr), 0);
    const QRectF frame = chart.Frame();
    TDG_Hit hit{};

    // Halfway along series 2's second segment.
    const QPointF mid = (At(frame, 10, 1, 52, 0, 100) + At(frame, 10, 2, 54, 0, 100)) / 2;
    // The place lies at value 53. Series 0 passes at 25 and series 1 at 75 there, so no other
    // curve competes for the hit.
    TDG_VPoint v = chart.Virtual(mid);
    ASSERT_NE(FindDetNode(chart.g, &v, &hit), 0);
    EXPECT_EQ(hit.nObject, 258);
    EXPECT_EQ(hit.nSeries, 2);

    // The first X label sits centred under point 0, just below the frame.
    v = chart.Virtual(QPointF(At(frame, 10, 0, 0, 0, 100).x(), frame.bottom() + 12));
    ASSERT_NE(FindDetNode(chart.g, &v, &hit), 0);
    // For an axis label nPoint is the index of the label, counted from 0.
    EXPECT_EQ(hit.nObject, 272);
    EXPECT_EQ(hit.nPoint, 0);

    // High up on the left no line passes: the empty plot area is nothing.
    v = chart.Virtual(frame.topLeft() + QPointF(15, 15));
    EXPECT_EQ(FindDetNode(chart.g, &v, &hit), 0);
}

// A dry run reads the data and fixes the ranges at once; what it placed is
// what a hit test finds until a drawing or another dry run lays out anew.
TEST(Draw, ADryRunFixesTheRangesAtOnceAndADrawingLaysOutAnew)
{
    Data data = ThreeLines();
    Chart chart(data);
    // Starting from -1 keeps a refused call from looking like a range that begins at 0.
    const auto yRange = [&] {
        double lo = -1, hi = -1;
        int16_t log = 0;
        EXPECT_EQ(GetAxisScaleMinMax(chart.g, 0, &lo, &hi, &log), 0);
        return std::make_pair(lo, hi);
    };
    // Gives -1 both when nothing is hit and when the hit is something other than a curve, such as
    // a label.
    const auto seriesAt = [&](const QPointF& p) {
        TDG_Hit hit{};
        const TDG_VPoint v = chart.Virtual(p);
        return FindDetNode(chart.g, &v, &hit) != 0 && hit.nObject == 258 ? int(hit.nSeries) : -1;
    };
    // No port has been set yet: a dry run makes do with the destination rectangle.
    ASSERT_EQ(DryRunTheGraph(chart.e, chart.g, 1, 1, 1), 0);
    EXPECT_EQ(yRange(), std::make_pair(0.0, 100.0)) << "the automatic range of 5 to 95";
    // This frame serves for all later places as well, so the test also depends on the frame
    // staying put when the value labels grow from 100 to 1000.
    const QRectF frame = chart.Frame();
    const QPointF before = (At(frame, 10, 1, 52, 0, 100) + At(frame, 10, 2, 54, 0, 100)) / 2;
    EXPECT_EQ(seriesAt(before), 2);

    // New curves, not yet laid out: the ranges and places stay the dry run's.
    data.rows = {{100, 200, 300, 400, 500, 600, 700, 800, 900, 950},
                 {900, 800, 700, 600, 500, kNoPoint, 300, 200, 100, 50},
                 {900, 900, 900, 900, 900, 900, 900, 900, 900, 900}};
    EXPECT_EQ(yRange(), std::make_pair(0.0, 100.0));
    EXPECT_EQ(seriesAt(before), 2);

    // The drawing shows the new curves, and hits find them.
    ASSERT_EQ(chart.Draw("dry-run-then-draw.png"), 0);
    EXPECT_EQ(yRange(), std::make_pair(0.0, 1000.0));
    // The old place, 53 percent up, now stands for 530. Between points 1 and 2 the new curves pass
    // at 250, 750 and 900, all well away from it.
    EXPECT_EQ(seriesAt(before), -1);
    const QPointF after = (At(frame, 10, 1, 900, 0, 1000) + At(frame, 10, 2, 900, 0, 1000)) / 2;
    EXPECT_EQ(seriesAt(after), 2);

    // A range set after a drawing reaches the next dry run. With both
    // ranges fixed the values are read when first needed: hits and raw
    // limits then find the curves as they are.
    chart.ManualY(0, 2000);
    ASSERT_EQ(DryRunTheGraph(chart.e, chart.g, 1, 1, 1), 0);
    EXPECT_EQ(yRange(), std::make_pair(0.0, 2000.0));
    // Changed after the dry run, but before anything has asked for a value. The two hit tests
    // below therefore find series 2 at 1500 and no longer at 900.
    data.rows[2].assign(10, 1500);
    EXPECT_EQ(seriesAt(At(frame, 10, 1, 900, 0, 2000)), -1);
    EXPECT_EQ(seriesAt(At(frame, 10, 1, 1500, 0, 2000)), 2);
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    ASSERT_EQ(GetRawLimits(chart.g, &xMin, &xMax, &yMin, &yMax), 0);
    // The missing point is left out of the raw limits: the smallest value is the 50 that ends
    // series 1, not -3.4e38.
    EXPECT_EQ(std::make_pair(yMin, yMax), std::make_pair(50.0, 1500.0));
    ASSERT_EQ(chart.Draw(nullptr), 0);
    EXPECT_EQ(seriesAt(At(frame, 10, 1, 1500, 0, 2000)), 2);
}

TEST(Draw, NoDataOrBadValuesGiveAnEmptyPlot)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf, kNoPoint, double(-FLT_MAX)}) {
        Data data;
        data.rows.assign(3, std::vector<double>(5, bad));
        Chart chart(data);
        const int16_t logY = 1;
        chart.Set(TDG_NONE, TDG_NONE, 58, &logY);
        EXPECT_EQ(chart.Draw(nullptr), 0);
        double lo = 0, hi = 0;
        GetAxisScaleMinMax(chart.g, 0, &lo, &hi, nullptr);
        // The axis is logarithmic, so even without one usable value its range must be finite,
        // ascending and above zero.
        EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi) && lo > 0 && lo < hi) << bad;
        // Every seventh pixel both ways is looked at, 86 rows of 129, for each of the three series
        // colours.
        for (const QColor& c : {kRed, kGreen, kBlue})
            for (int y = 0; y < 600; y += 7)
                for (int x = 0; x < 900; x += 7)
                    ASSERT_NE(chart.Image().pixelColor(x, y), c) << "a series drew something at " << x << "," << y;
    }
    Data none;
    Chart empty(none);
    EXPECT_EQ(empty.Draw("empty.png"), 0) << "no rows, no columns: the frame and its axes alone";
}

TEST(Draw, AMissingTemplateLeavesAGraphThatStillDraws)
{
    Data data = ThreeLines();
    Chart chart(data);
    EXPECT_NE(Load_TIFFGraph(chart.g, 1279, "/nonexistent/default.3tf"), 0);
    chart.ManualY(0, 100);
    ASSERT_EQ(chart.Draw(nullptr), 0);
    // The graph still has its default colours after the failed load, so the first point of series
    // 0 shows in red.
    EXPECT_TRUE(chart.ColourNear(At(chart.Frame(), 10, 0, 10, 0, 100), kRed));
}

TEST(Draw, AnEmptyDestinationOrNoPortDrawsNothing)
{
    Data data = ThreeLines();
    Chart chart(data);
    // The destination is already set by the constructor, so the missing port is the reason for the
    // refusal.
    EXPECT_NE(DrawTheGraph(chart.e, chart.g, 1, 1, 1), 0) << "no port yet";
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter p(&img);
    DESetPortInfo(chart.e, &p, 1);
    EXPECT_NE(DESetPortInfo(chart.e, &p, 3), 0) << "screen 1 or printer 5 only";
    const TDG_DRect inverted{50, 50, 10, 10};
    // A port is set by now, so the failure that follows comes from the rectangle. It also shows
    // that the earlier, valid rectangle does not stay in force after an inverted one.
    DESetDestRect(chart.e, &inverted);
    EXPECT_NE(DrawTheGraph(chart.e, chart.g, 1, 1, 1), 0);
}

// ---- printing -----------------------------------------------------------------------

struct Word {
    // Left and top edge of the word on the page, with y growing downwards.
    double x, y;
    std::string text;
};

std::vector<Word> PdfWords(const std::string& pdf)
{
    // A failed run is recorded, but the function still returns, with whatever words the output
    // held.
    const auto r = orvex::testing::RunCommand("pdftotext -bbox '" + pdf + "' -");
    EXPECT_EQ(r.status, 0) << "pdftotext ran";
    std::vector<Word> words;
    // The raw string has its own delimiter because the pattern contains a closing bracket followed
    // by a quote, which would end a plain one. The three groups are the left edge, the top edge
    // and the text.
    const std::regex re(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">([^<]*)</word>)re");
    // The iterator points into r.output, so the text has to live until the loop ends.
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), re); it != std::sregex_iterator(); ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    return words;
}

TEST(Print, ThePrintedGraphCarriesItsLabelsInOrder)
{
    Data data;
    data.rows.assign(2, std::vector<double>(40));
    // Series 0 rises from 0 to 39 while series 1 falls from 40 to 1, so both stay inside the fixed
    // range of 0 to 50.
    for (int c = 0; c < 40; ++c)
        data.rows[0][static_cast<size_t>(c)] = c, data.rows[1][static_cast<size_t>(c)] = 40 - c;
    Chart chart(data);
    chart.ManualY(0, 50);
    const std::string pdf = std::string(CHART_TEST_OUT) + "/printed.pdf";
    const bool printed = orvex::fw::PrintToPdf(
        pdf,
        [&](CDC& dc, CPrintInfo&) {
            const int w = dc.GetDeviceCaps(HORZRES), h = dc.GetDeviceCaps(VERTRES);
            // The graph takes the width less a twentieth at each side, and the height from a tenth
            // down to a third of the page.
            const TDG_DRect rect{w / 20, h / 10, w - w / 20, h / 3};
            DESetDestRect(chart.e, &rect);
            // A failing ASSERT leaves this callback and not the test; the checks on the words
            // further down then fail too.
            ASSERT_EQ(DESetPortInfo(chart.e, dc.GetPainter(), 5), 0);
            DrawBegin(chart.e);
            EXPECT_EQ(DrawTheGraph(chart.e, chart.g, 1, 1, 1), 0);
            DrawEnd(chart.e);
        },
        QPageSize::A4, 300);
    ASSERT_TRUE(printed);
    const std::vector<Word> words = PdfWords(pdf);
    // The X labels are the one row of forty words; the value labels the rest.
    std::map<long, std::vector<Word>> rows;
    // Words of one printed line share their top edge, and rounding removes tiny differences, so
    // each line becomes one entry.
    for (const Word& w : words)
        rows[std::lround(w.y)].push_back(w);
    auto xRow = std::max_element(rows.begin(), rows.end(),
                                 [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    std::vector<Word> xs = xRow->second;
    ASSERT_EQ(xs.size(), 40u);
    std::sort(xs.begin(), xs.end(), [](const Word& a, const Word& b) { return a.x < b.x; });
    // No label callback is installed here, so the renderer numbers the columns itself, starting
    // from 1.
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_EQ(xs[i].text, std::to_string(i + 1)) << "left to right";
    std::vector<Word> ys;
    for (const Word& w : words)
        if (std::lround(w.y) != xRow->first)
            ys.push_back(w);
    // Since y grows downwards, descending order starts with the lowest label, 0, and ends with 50.
    std::sort(ys.begin(), ys.end(), [](const Word& a, const Word& b) { return a.y > b.y; });
    ASSERT_EQ(ys.size(), 6u);
    for (size_t i = 0; i < ys.size(); ++i) {
        EXPECT_EQ(ys[i].text, std::to_string(i * 10)) << "bottom to top";
        EXPECT_LT(ys[i].x, xs.front().x) << "left of the frame";
        EXPECT_LT(ys[i].y, xs.front().y) << "the X labels lie below them all";
    }
}

} // namespace
