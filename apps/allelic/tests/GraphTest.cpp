// The allele scatter plot on the real renderer, offscreen: where its points
// land and how they look, and the mouse tools driven with QTest. Device
// positions are worked out here from the frame and the ranges, not with
// the plot's own conversions.
#include "ADAnalysis.h"
#include "ADGraph.h"
#include "PresentationGraphics.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The page side of the plot: the points, and what the plot asked.
class TestOwner : public CADGraphOwner {
public:
    int GetWellCount() override { return 96; }
    bool HasPoints() const override { return !xy.empty(); }
    // Points lie in xy as x0, y0, x1, y1 and so on. A false return leaves x and y as the caller
    // set them.
    bool GetPointXY(int j, float& x, float& y) const override
    {
        // The negative test comes first because the cast to size_t would turn -1 into a huge
        // index. With two points xy holds four floats: j = 1 reads up to index 3 and passes, j = 2
        // would need index 5 and is refused.
        if (j < 0 || 2 * static_cast<size_t>(j) + 1 >= xy.size())
            return false;
        x = xy[2 * static_cast<size_t>(j)];
        y = xy[2 * static_cast<size_t>(j) + 1];
        return true;
    }
    // Kept in order of arrival, so a test can look at the latest change with back() or count the
    // changes one action caused.
    void StoreCall(int j, int call, bool selected) override { stored.push_back({j, call, selected}); }
    void ResetMarkerCalls() override { ++resets; }
    void ShowSelectionSummary() override { ++summaries; }
    void ResetCallList() override { ++listResets; }
    void SetToolCursor(bool on) override { cursor.push_back(on); }

    struct Stored {
        int point, call;
        bool selected;
    };
    std::vector<float> xy;
    std::vector<Stored> stored;
    std::vector<bool> cursor;
    int resets = 0, summaries = 0, listResets = 0;
};

// The chart's data callback. client is the TestOwner pointer SetUp registered, row is the point,
// column 0 its x and column 1 its y. For any other row or column it returns 0 and leaves *value
// untouched.
int16_t PointData(int16_t row, int16_t column, double* value, intptr_t client)
{
    float x = 0, y = 0;
    if (!reinterpret_cast<TestOwner*>(client)->GetPointXY(row, x, y) || column < 0 || column > 1)
        return 0;
    *value = column == 0 ? x : y;
    return 1;
}

// Reaches what the base chart remembers of the last press.
class ProbeGraph : public CADGraph {
public:
    using CADGraph::CADGraph;
    // The tests read 0 here while no press has reached the base chart, and 259 once a press has
    // landed on a marker.
    int16_t LastHitObject() const { return m_Hit.nObject; }
};

// A chart in a 600 by 400 child window with fixed ranges. A test places points with Plot, drives
// the mouse with Click and Drag, then checks the outcome through Selected, Scale, Grab and what
// the owner recorded.
class GraphTest : public ::testing::Test {
protected:
    // The two ranges differ on purpose of the sums below: a world distance of 0.5 is a quarter of
    // the frame across but half of it upwards, so mixed-up axes show.
    static constexpr double kX0 = 0, kX1 = 2, kY0 = 0, kY1 = 1;

    void SetUp() override
    {
        // The renderer has to be running before the chart is initialised with it. If an assertion
        // here fails, gtest skips the test body but still calls TearDown.
        ASSERT_EQ(pg.INIT(ALLELIC_CHART_DIR), 0);
        parent.Create(nullptr, CRect(0, 0, 600, 400), 0, true);
        ASSERT_TRUE(graph.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 400), &parent, kADGraphId));
        ASSERT_TRUE(graph.Initialize(&pg, 1, &parent));
        // The pointer goes through an integer and comes back in PointData as TestOwner*, so it
        // must be given as exactly that type.
        graph.SetClientCallBackPtr(reinterpret_cast<intptr_t>(&owner));
        graph.SetGetDataCallBack(&PointData);
        graph.SetChartDefaults();
        // Manual ranges keep the scale independent of the points; WX, WY and Device below rely on
        // exactly these limits.
        graph.SetAxisScaleType(0, GRAPH_SCALE_MANUAL);
        graph.SetAxisScaleManualRange(0, kX0, kX1);
        graph.SetAxisScaleType(1, GRAPH_SCALE_MANUAL);
        graph.SetAxisScaleManualRange(1, kY0, kY1);
        graph.PrepareGraph();
        // Taken once the chart is laid out and not refreshed afterwards. After a zoom or pan,
        // Device still answers for the starting ranges, so tests that need the current frame ask
        // the chart again.
        frame = graph.GetFrameRect();
    }
    void TearDown() override
    {
        // The window goes while its chart object still exists. Once made is reset below, the
        // reference graph must not be used any more.
        graph.DestroyWindow();
        // The renderer's objects go before the renderer.
        made.reset();
        parent.DestroyWindow();
        pg.RELEASE();
    }

    // World coordinates of a device pixel, and back, over the manual ranges.
    double WX(int d) const { return kX0 + (d - frame.left) * (kX1 - kX0) / frame.Width(); }
    // Device y grows downwards, so the distance is taken from the bottom edge: frame.bottom gives
    // kY0 and frame.top gives kY1.
    double WY(int d) const { return kY0 + (frame.bottom - d) * (kY1 - kY0) / frame.Height(); }
    // Rounds to the nearest pixel, so the result can be half a pixel away from the exact world
    // position.
    QPoint Device(double x, double y) const
    {
        return QPoint(static_cast<int>(std::lround(frame.left + (x - kX0) * frame.Width() / (kX1 - kX0))),
                      static_cast<int>(std::lround(frame.bottom - (y - kY0) * frame.Height() / (kY1 - kY0))));
    }

    // Points at these device pixels, with these calls.
    void Plot(const std::vector<QPoint>& at, const std::vector<int>& calls = {}, bool hasData = true)
    {
        // The coordinates must be in place before the chart is prepared, as it fetches them
        // through PointData. The series are set up next, and the calls are given last, when the
        // points exist.
        owner.xy.clear();
        for (const QPoint& p : at) {
            owner.xy.push_back(static_cast<float>(WX(p.x())));
            owner.xy.push_back(static_cast<float>(WY(p.y())));
        }
        const int n = static_cast<int>(at.size());
        graph.SetRowsCols(n, 2);
        graph.PrepareGraph();
        graph.SetupSeries(n);
        if (hasData)
            graph.SetHasData();
        // Points beyond the end of calls get kADCallX, so a test that doesn't care about calls can
        // leave the list out.
        for (int j = 0; j < n; ++j)
            graph.SetPointCall(j, j < static_cast<int>(calls.size()) ? calls[static_cast<size_t>(j)] : kADCallX, 1);
        // Drops whatever the setup stored, so that stored holds just what the test itself causes.
        owner.stored.clear();
    }
    QWidget* W() { return graph.GetWidget(); }
    // Renders the widget into an image the tests read pixels from. With a name, the picture is
    // also written to ALLELIC_TEST_OUT for looking at.
    QImage Grab(const char* png = nullptr)
    {
        QImage image = W()->grab().toImage();
        if (png)
            image.save(QString::fromStdString(std::string(ALLELIC_TEST_OUT) + "/" + png));
        return image;
    }
    // The indices come in ascending order whatever the order of the clicks: selecting 1 and then
    // adding 0 still gives {0, 1}.
    std::vector<int> Selected()
    {
        std::vector<int> s;
        for (int j = 0; j < graph.GetPointCount(); ++j)
            if (graph.IsPointSelected(j))
                s.push_back(j);
        return s;
    }
    void Click(QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier) { QTest::mouseClick(W(), Qt::LeftButton, keys, p); }
    // Presses at the first position, moves through the others and releases at the last. The path
    // must not be empty; a single position makes a press and release with no move between.
    void Drag(const std::vector<QPoint>& path)
    {
        QTest::mousePress(W(), Qt::LeftButton, Qt::NoModifier, path.front());
        for (size_t i = 1; i < path.size(); ++i)
            QTest::mouseMove(W(), path[i]);
        QTest::mouseRelease(W(), Qt::LeftButton, Qt::NoModifier, path.back());
    }
    // Reads an axis scale back from the renderer itself, not from the chart object. The tests pass
    // 92 for the x axis and 93 for the y axis.
    TDG_Scale Scale(int16_t attribute)
    {
        TDG_Scale s{};
        CPresentationGraphics::GetGraphAttr(graph.GetGraph(), 1, TDG_NONE, TDG_NONE, TDG_NONE, attribute, &s);
        return s;
    }

    CPresentationGraphics pg;
    CWnd parent;
    TestOwner owner;
    // Members are built in the order written: owner must come before this line, which passes its
    // address, and graph after it, since it binds to the object made here.
    std::unique_ptr<ProbeGraph> made = std::make_unique<ProbeGraph>(&owner);
    ProbeGraph& graph = *made;
    CRect frame;
};

// Seven points, one for each of the five calls plus two selected ones, checked by the colour at
// the pixel where each should be centred.
TEST_F(GraphTest, EachPointShowsItsCallsColourOrTheHighlightWhereTheRangesPutIt)
{
    EXPECT_EQ(graph.GetCapacity(), 96);
    EXPECT_EQ(graph.GetScaleProperty(), 0x1100);
    struct Case {
        double x, y;
        int call;
        bool selected;
        QColor colour;
    } cases[] = {
        {0.2, 0.2, kADCallX, false, QColor(255, 0, 0)},      {0.6, 0.8, kADCallY, false, QColor(0, 0, 255)},
        {1.0, 0.5, kADCallBoth, false, QColor(0, 128, 0)},   {1.4, 0.3, kADCallNTC, false, QColor(128, 128, 128)},
        {1.8, 0.7, kADCallUndetermined, false, QColor(0, 0, 0)}, {0.3, 0.6, kADCallNTC, true, QColor(128, 255, 255)},
        {1.7, 0.1, kADCallX, true, QColor(128, 255, 255)},
    };
    // Filled directly instead of through Plot, which takes device pixels and would round these
    // world positions first.
    owner.xy.clear();
    for (const Case& c : cases) {
        owner.xy.push_back(static_cast<float>(c.x));
        owner.xy.push_back(static_cast<float>(c.y));
    }
    const int n = static_cast<int>(std::size(cases));
    graph.SetRowsCols(n, 2);
    graph.PrepareGraph();
    graph.SetupSeries(n);
    graph.SetHasData();
    for (int j = 0; j < n; ++j) {
        graph.SetPointCall(j, cases[j].call, 1);
        if (cases[j].selected)
            graph.SetPointSelected(j, true);
    }
    const QImage image = Grab("allelic-points.png");
    for (int j = 0; j < n; ++j) {
        // The first point, 0.2 of 2 across and 0.2 of 1 up, belongs a tenth of the width from the
        // left edge and a fifth of the height above the bottom.
        const QPoint at = Device(cases[j].x, cases[j].y);
        EXPECT_EQ(image.pixelColor(at), cases[j].colour) << "point " << j << " at " << at.x() << "," << at.y();
    }
    // Deselected, a point shows its call again; an unknown call keeps the
    // look but is stored.
    graph.SetPointSelected(5, false);
    graph.SetPointCall(0, 9, 1);
    EXPECT_EQ(graph.GetPointCall(0), 9);
    const QImage again = Grab();
    // Point 5 was given kADCallNTC before it was selected, so grey here shows that the highlight
    // had covered its call without replacing it.
    EXPECT_EQ(again.pixelColor(Device(0.3, 0.6)), QColor(128, 128, 128));
    EXPECT_EQ(again.pixelColor(Device(0.2, 0.2)), QColor(255, 0, 0));
}

// Compares outlines and not colours: each marker becomes a 17 by 17 mask of the pixels that differ
// from the background, and no two masks may be equal.
TEST_F(GraphTest, TheFiveCallsDrawFiveDifferentShapes)
{
    const std::vector<QPoint> at = {Device(0.2, 0.5), Device(0.6, 0.5), Device(1.0, 0.5), Device(1.4, 0.5),
                                    Device(1.8, 0.5)};
    Plot(at, {0, 1, 2, 3, 4});
    const QImage image = Grab("allelic-shapes.png");
    // Sampled between the markers at 0.2 and 0.6, on the same row, where nothing but the
    // background should be drawn.
    const QColor background = image.pixelColor(Device(0.3, 0.5));
    std::vector<std::vector<bool>> masks;
    for (const QPoint& p : at) {
        std::vector<bool> mask;
        for (int dy = -8; dy <= 8; ++dy)
            for (int dx = -8; dx <= 8; ++dx)
                mask.push_back(image.pixelColor(p + QPoint(dx, dy)) != background);
        masks.push_back(mask);
    }
    for (size_t a = 0; a < masks.size(); ++a)
        for (size_t b = a + 1; b < masks.size(); ++b)
            EXPECT_NE(masks[a], masks[b]) << "calls " << a << " and " << b << " share a shape";
}

// The hit area is lopsided: 4 pixels right of the point hits but 4 left misses, and 3 below hits
// but 3 above misses. That fits a box around the mouse, 4 and 3 pixels to either side, whose right
// and bottom edges don't count.
TEST_F(GraphTest, AClickHitsWithinFourAcrossAndThreeDown)
{
    const QPoint p(300, 200);
    Plot({p});
    struct Case {
        QPoint offset;
        bool hit;
    } cases[] = {{{4, 0}, true}, {{0, 3}, true}, {{-4, 0}, false}, {{0, -3}, false},
                 {{3, 2}, true}, {{-3, -2}, true}, {{0, 0}, true},  {{5, 0}, false}};
    // A miss must also undo the selection left by the case before it, as the third case shows by
    // following two hits. A hit asks the owner for the summary, a miss for a reset of the call
    // list.
    for (const Case& c : cases) {
        owner.summaries = owner.listResets = 0;
        Click(p + c.offset);
        EXPECT_EQ(graph.IsPointSelected(0), c.hit) << c.offset.x() << "," << c.offset.y();
        EXPECT_EQ(owner.summaries, c.hit ? 1 : 0);
        EXPECT_EQ(owner.listResets, c.hit ? 0 : 1);
    }
}

TEST_F(GraphTest, CtrlClickAddsAndCtrlClickOnNothingClearsAll)
{
    const QPoint a(200, 150), b(300, 250), empty(400, 100);
    Plot({a, b});
    Click(a);
    EXPECT_EQ(Selected(), std::vector<int>{0});
    Click(b);
    EXPECT_EQ(Selected(), std::vector<int>{1}) << "a plain click starts over";
    Click(a, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
    // Each selection change goes into the point's well.
    ASSERT_FALSE(owner.stored.empty());
    // Point 0 was the one the Ctrl click added, so its change is the last one stored; its call is
    // the default Plot gave it.
    EXPECT_EQ(owner.stored.back().point, 0);
    EXPECT_TRUE(owner.stored.back().selected);
    EXPECT_EQ(owner.stored.back().call, kADCallX);
    Click(empty, Qt::ControlModifier);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(GraphTest, DragsOpenABandOnlyWhenTheyMoveBothWays)
{
    // The drag passes over point 1 at x = 250 and ends on point 0 at x = 300. A result of 0 alone
    // means the release position decided, not the stretch covered.
    const QPoint p(300, 200);
    Plot({p, QPoint(250, 200)});
    // Along the row of both points: no band, a click where it ends.
    Drag({QPoint(230, 200), QPoint(260, 200), QPoint(300, 200)});
    EXPECT_EQ(Selected(), std::vector<int>{0});

    // The band of the edge case: corners inside, far edges outside.
    Plot({QPoint(100, 100), QPoint(139, 129), QPoint(140, 110), QPoint(120, 130), QPoint(120, 115)});
    Drag({QPoint(100, 100), QPoint(120, 115), QPoint(140, 130)});
    // The band runs from 100 to 140 across and 100 to 130 down. (139,129) is the last pixel
    // inside; (140,110) and (120,130) lie on the right and bottom edges and stay out.
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 4}));
    // Drawn the other way round, the same band.
    Click(QPoint(500, 300));
    // The click before this clears the selection, so the result can't be left over from the first
    // drag. The excluded edges are still the right and bottom ones, not those where the drag
    // ended.
    Drag({QPoint(140, 130), QPoint(120, 115), QPoint(100, 100)});
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 4}));
}

TEST_F(GraphTest, ALassoSelectsWhatItEnclosesNotItsNotch)
{
    // A C open to the right: the notch holds point 1.
    const QPoint inBody(170, 200), inNotch(230, 200), outside(400, 200);
    Plot({inBody, inNotch, outside});
    graph.SetTool(kADToolLasso);
    // The path stops at (150, 250) without going back to its start, so the lasso has to join its
    // last corner to its first.
    Drag({QPoint(150, 150), QPoint(300, 150), QPoint(300, 180), QPoint(200, 180), QPoint(200, 220),
          QPoint(300, 220), QPoint(300, 250), QPoint(150, 250)});
    EXPECT_EQ(Selected(), std::vector<int>{0});
    // A lasso of one point selects nothing and clears.
    Drag({QPoint(170, 200)});
    // The press was exactly on point 0, which an arrow click would have selected; with the lasso
    // it clears instead.
    EXPECT_TRUE(Selected().empty());
}

// Tests the polygon function alone, with no chart or window. A position must be inside both the
// polygon and the frame.
TEST(PolygonTest, InsideOddCrossingsAndOnlyWithinTheFrame)
{
    const CRect frame(50, 20, 550, 380);
    const std::vector<CPoint> c = {{150, 150}, {300, 150}, {300, 180}, {200, 180}, {200, 220},
                                   {300, 220}, {300, 250}, {150, 250}};
    // Reaches past the frame on every side, so where it is used the frame alone decides the
    // answer.
    const std::vector<CPoint> big = {{0, 0}, {600, 0}, {600, 400}, {0, 400}};
    struct Case {
        const char* what;
        const std::vector<CPoint>* polygon;
        CPoint q;
        bool inside;
    } cases[] = {
        {"C body", &c, {170, 200}, true},       {"C notch", &c, {230, 200}, false},
        {"C arm", &c, {250, 160}, true},        {"right of C", &c, {400, 200}, false},
        {"beyond the frame's left", &big, {20, 200}, false},
        {"on the frame's right edge", &big, {550, 200}, false},
        {"inside frame and polygon", &big, {60, 30}, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ADPointInPolygon(k.q, *k.polygon, frame), k.inside) << k.what;
    // Too few corners to enclose anything, including none at all, must give a plain false.
    EXPECT_FALSE(ADPointInPolygon({100, 100}, {{100, 100}}, frame)) << "a one-point lasso";
    EXPECT_FALSE(ADPointInPolygon({100, 100}, {}, frame));
}

TEST_F(GraphTest, ALassoRoundPointsOutsideTheZoomedFrameSelectsNone)
{
    // Both positions are worked out for the starting ranges, before the zoom changes where the
    // points are drawn.
    Plot({Device(1.9, 0.9), Device(0.5, 0.2)});
    graph.SetTool(kADToolZoomIn);
    Click(Device(0.5, 0.25));
    // Now 0.0..1.0 by 0.0..0.5: the first point lies beyond the frame.
    graph.SetTool(kADToolLasso);
    // The lasso runs one pixel inside the frame all the way round, so it takes in practically
    // everything still in view.
    Drag({QPoint(frame.left + 1, frame.top + 1), QPoint(frame.right - 1, frame.top + 1),
          QPoint(frame.right - 1, frame.bottom - 1), QPoint(frame.left + 1, frame.bottom - 1)});
    EXPECT_EQ(Selected(), std::vector<int>{1});
}

TEST_F(GraphTest, ZoomAndPanSetManualRangesAroundTheMouse)
{
    Plot({Device(0.5, 0.5)});
    // Zooming in halves both ranges around the click: 2 wide around 0.5 becomes 0 to 1, and 1 high
    // around 0.25 becomes 0 to 0.5.
    const QPoint at = Device(0.5, 0.25);
    graph.SetTool(kADToolZoomIn);
    Click(at);
    TDG_Scale x = Scale(92), y = Scale(93);
    // Centred on the click within a pixel, exactly half as wide.
    const double pixel = (kX1 - kX0) / frame.Width();
    EXPECT_EQ(x.nType, 1);
    EXPECT_EQ(y.nType, 1);
    // The limits may be off by the rounding of the click to a whole pixel. The widths don't depend
    // on where the click fell, so they are held to a much tighter tolerance.
    EXPECT_NEAR(x.fMin, 0.0, pixel);
    EXPECT_NEAR(x.fMax - x.fMin, 1.0, 1e-5);
    EXPECT_NEAR(y.fMin, 0.0, pixel);
    EXPECT_NEAR(y.fMax - y.fMin, 0.5, 1e-5);

    graph.SetTool(kADToolZoomOut);
    // Asked for again after the zoom, because the frame kept from SetUp belongs to the earlier
    // layout.
    const CRect f = graph.GetFrameRect();
    const QPoint centre((f.left + f.right) / 2, (f.top + f.bottom) / 2);
    Click(centre);
    x = Scale(92), y = Scale(93);
    // Zooming out doubles the ranges, undoing the step before: 1 back to 2 across and 0.5 back to
    // 1 upwards.
    EXPECT_NEAR(x.fMax - x.fMin, 2.0, 1e-5);
    EXPECT_NEAR(y.fMax - y.fMin, 1.0, 1e-5);

    // Pan: the chart follows the mouse by the world distance moved.
    const TDG_Scale before = Scale(92), beforeY = Scale(93);
    graph.SetTool(kADToolPan);
    const QPoint from = centre, to = centre + QPoint(50, -40);
    // Dragging 50 pixels right lowers both x limits by this distance, so the points move right
    // with the mouse. Dragging 40 pixels up lowers the y limits in the same way.
    const double dx = 50.0 * (before.fMax - before.fMin) / f.Width();
    const double dy = 40.0 * (beforeY.fMax - beforeY.fMin) / f.Height();
    Drag({from, to});
    x = Scale(92), y = Scale(93);
    EXPECT_NEAR(x.fMin, before.fMin - dx, 1e-2);
    EXPECT_NEAR(x.fMax, before.fMax - dx, 1e-2);
    EXPECT_NEAR(y.fMin, beforeY.fMin - dy, 1e-2);
    EXPECT_EQ(owner.cursor, (std::vector<bool>{true, false})) << "the host's cursor while panning";

    // A box of no height changes nothing; a real box spans its corners.
    graph.SetTool(kADToolZoomIn);
    const TDG_Scale kept = Scale(92);
    Drag({centre, centre + QPoint(40, 0)});
    // Compared exactly, since the range must be left alone. Had the flat drag counted as a click,
    // the range would have been halved.
    EXPECT_EQ(Scale(92).fMin, kept.fMin);
    EXPECT_EQ(Scale(92).fMax, kept.fMax);

    graph.ResetZoom();
    // The scale type becomes 0, not the manual type SetUp chose, so the fixture's ranges no longer
    // describe the chart from here on.
    EXPECT_EQ(Scale(92).nType, 0);
    EXPECT_EQ(Scale(93).nType, 0);
}

TEST_F(GraphTest, ZoomingInAtOneSpotNeverCollapsesTheRange)
{
    Plot({Device(0.5, 0.5)});
    graph.SetTool(kADToolZoomIn);
    const CRect f = graph.GetFrameRect();
    const QPoint centre((f.left + f.right) / 2, (f.top + f.bottom) / 2);
    // Sixty plain halvings would shrink a range of 2 to about 2e-18, too small to tell its ends
    // apart near 1 even in double precision. The zoom therefore has to stop at some width.
    for (int i = 0; i < 60; ++i)
        Click(centre);
    const TDG_Scale x = Scale(92), y = Scale(93);
    EXPECT_TRUE(std::isfinite(x.fMin) && std::isfinite(x.fMax) && x.fMax > x.fMin);
    EXPECT_TRUE(std::isfinite(y.fMin) && std::isfinite(y.fMax) && y.fMax > y.fMin);
    // Eleven halvings are enough to get below this, as 2 / 2048 is just under 0.001.
    EXPECT_LT(x.fMax - x.fMin, 1e-3) << "it did zoom";
    // The image isn't looked at; the point is that drawing at such a narrow range comes to an end.
    Grab();
}

TEST_F(GraphTest, NothingHappensBeforeThePlotHadPoints)
{
    // The chart holds a point, but the page never said the plot has data.
    const QPoint p(300, 200);
    Plot({p}, {}, false);
    Click(p);
    EXPECT_EQ(graph.LastHitObject(), 0) << "no press reached the base chart";
    EXPECT_TRUE(Selected().empty());
    // Not even a miss was reported, which would have reset the call list.
    EXPECT_EQ(owner.summaries + owner.listResets, 0);
    graph.SetTool(kADToolPan);
    Drag({QPoint(200, 200), QPoint(250, 250)});
    EXPECT_TRUE(owner.cursor.empty());
    EXPECT_EQ(Scale(92).fMin, kX0) << "no pan before any point";

    // The same click on the same point now works, so SetHasData was what had been holding the
    // mouse back.
    graph.SetHasData();
    graph.SetTool(kADToolArrow);
    Click(p);
    EXPECT_EQ(graph.LastHitObject(), 259) << "the base chart found the marker";
    EXPECT_EQ(Selected(), std::vector<int>{0});
}

TEST_F(GraphTest, CallsGoToTheSelectedPointsAndAnAnalysisResetsThem)
{
    Plot({QPoint(200, 200), QPoint(300, 200), QPoint(400, 200)}, {0, 1, 0});
    Click(QPoint(200, 200));
    Click(QPoint(300, 200), Qt::ControlModifier);
    // Selecting stores changes too, so they are dropped here to count those of the assignment
    // alone.
    owner.stored.clear();
    graph.AssignCallToSelected(kADCallNTC);
    // One change for each selected point, in index order. Point 2 isn't selected and keeps its
    // call.
    ASSERT_EQ(owner.stored.size(), 2u);
    EXPECT_EQ(owner.stored[0].point, 0);
    EXPECT_EQ(owner.stored[0].call, kADCallNTC);
    EXPECT_TRUE(owner.stored[0].selected);
    EXPECT_EQ(graph.GetPointCall(1), kADCallNTC);
    EXPECT_EQ(graph.GetPointCall(2), kADCallX);
    EXPECT_EQ(Grab().pixelColor(200, 200), QColor(128, 255, 255)) << "still highlighted";
    graph.ClearSelection();
    EXPECT_EQ(Grab().pixelColor(200, 200), QColor(128, 128, 128)) << "now in the call's colour";

    graph.ResetCalls();
    // The owner hears of the reset once, not once per point.
    EXPECT_EQ(owner.resets, 1);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(graph.GetPointCall(j), kADCallUndetermined);
    // Indices outside the points are ignored.
    graph.SetPointCall(3, 0, 1);
    graph.SetPointSelected(-1, true);
    // An index past the last point reads as -1, which is no call, so the ignored write can be told
    // from a stored 0.
    EXPECT_EQ(graph.GetPointCall(3), -1);
    // HasPoints now answers false although the chart still has its three rows, and the owner must
    // not be told of another reset.
    owner.xy.clear();
    graph.ResetCalls();
    EXPECT_EQ(owner.resets, 1) << "nothing without points";
}

} // namespace
