/*
 * Checks the graph control against the renderer: the attribute words its setters write, the
 * mapping between pixels and values, the notices sent for mouse input, the scale dialog, and the
 * drawn and printed picture. A typical test fills the graph from a formula of row and column,
 * changes a setting and reads back attributes, recorded notices or pixels. Tests that turn values
 * into pixels fix the value range at 0 to 10, then call PrepareGraph and a dry run or a paint
 * before they rely on the frame rectangle. The selector tests share a fixture of their own, which
 * adds selector mode and a known start index.
 */
#include "DialogGraphScale.h"
#include "GraphFixture.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <regex>

using namespace qztest;

namespace graph_test {

// Fills the object or series place of an address when the record belongs to no particular one.
constexpr int N = TDG_NONE;

// Compares channel by channel, because QRgb and COLORREF store red and blue in opposite places. A
// difference of 39 still passes and 40 does not, so 216 counts as a match for 255 but 215 does
// not.
bool Near(QRgb a, COLORREF b)
{
    return std::abs(qRed(a) - GetRValue(b)) < 40 && std::abs(qGreen(a) - GetGValue(b)) < 40 &&
           std::abs(qBlue(a) - GetBValue(b)) < 40;
}

// The fields stand in the order in which GetAttr takes them, so a case can be written as a plain
// brace list.
struct Address {
    int layer, object, series, attribute;
};

// Reads the record at an address as 16-bit words.
std::vector<int16_t> Words(TestGraph& g, const Address& a, size_t count)
{
    // The renderer writes the whole record here whatever count says, so a record read this way
    // must fit in 12 words, and count may not exceed 12 either. A failed read is reported but does
    // not stop the test; the words returned are then whatever the buffer holds.
    int16_t buffer[12] = {};
    EXPECT_EQ(g.GetAttr(a.layer, a.object, a.series, a.attribute, buffer), 0)
        << a.object << "/" << a.attribute;
    return std::vector<int16_t>(buffer, buffer + count);
}

// One setter call and the records it has to leave behind. A call that touches several records
// lists each of them.
struct WriteCase {
    const char* what;
    std::function<void(TestGraph&)> write;
    // Only as many words are compared as are listed, so a longer record can be checked by its
    // first words.
    std::vector<std::pair<Address, std::vector<int16_t>>> expected;
};

TEST_F(GraphTest, SettersWriteTheirAttributes)
{
    // Four series, numbered 0 to 3, so that the series numbers 1 to 3 used in the cases exist.
    Fill(4, 10, [](int r, int c) { return r + c; });
    const COLORREF c = RGB(0x12, 0x34, 0x56);
    // A colour is stored as three words with the 8-bit channel in the high byte: 0x12 becomes
    // 0x1200. The channels chosen are below 0x80, since 0x8000 and above would not fit a positive
    // int16_t.
    const std::vector<int16_t> rgb = {0x1200, 0x3400, 0x5600};
    // The cases run in this order on one graph, so each starts from what the earlier ones left.
    // Opposite settings follow one another, such as border shown and hidden, so the second has to
    // change what the first wrote. In record 96 the first word is the series number and the second
    // is 2 for lines, 1 for markers and 3 for both.
    const std::vector<WriteCase> cases = {
        {"line colour", [&](TestGraph& g) { g.SetSeries_LineColor(2, c); }, {{{1, 258, 2, 588}, rgb}}},
        {"marker line colour", [&](TestGraph& g) { g.SetSeries_MarkerLineColor(1, c); }, {{{1, 259, 1, 588}, rgb}}},
        {"marker area colour", [&](TestGraph& g) { g.SetSeries_MarkerAreaColor(1, c); }, {{{1, 259, 1, 564}, rgb}}},
        {"data text colour", [&](TestGraph& g) { g.SetSeries_DataTextColor(3, c); }, {{{1, 260, 3, 574}, rgb}}},
        {"background", [&](TestGraph& g) { g.SetBackgroundColor(c); }, {{{2, 1, N, 564}, rgb}}},
        {"area", [&](TestGraph& g) { g.SetAreaColor(c); }, {{{1, 2, N, 564}, rgb}}},
        {"grid", [&](TestGraph& g) { g.SetGridColor(c); }, {{{1, 273, N, 588}, rgb}, {{1, 297, N, 588}, rgb}}},
        {"legend", [&](TestGraph& g) { g.SetLegendColor(c); }, {{{1, 6, N, 564}, rgb}}},
        {"marker border shown", [](TestGraph& g) { g.SetSeries_MarkerBorderVisible(1, 1); },
         {{{1, 259, 1, 587}, {0}}, {{1, 286, 1, 609}, {255}}}},
        {"marker border hidden", [](TestGraph& g) { g.SetSeries_MarkerBorderVisible(1, 0); },
         {{{1, 259, 1, 587}, {1}}, {{1, 286, 1, 609}, {0}}}},
        {"transparent", [](TestGraph& g) { g.SetSeries_Transparent(2, 1); },
         {{{1, 258, 2, 587}, {1}}, {{1, 286, 2, 609}, {0}}}},
        {"opaque", [](TestGraph& g) { g.SetSeries_Transparent(2, 0); },
         {{{1, 258, 2, 587}, {0}}, {{1, 286, 2, 609}, {255}}}},
        {"marker shape", [](TestGraph& g) { g.SetSeries_MarkerShape(3, 7); }, {{{1, 259, 3, 60}, {7}}}},
        {"lines and markers", [](TestGraph& g) { g.SetSeries_ShowLineMarker(2, 1, 1); }, {{{1, 258, 2, 96}, {2, 3}}}},
        {"lines only", [](TestGraph& g) { g.SetSeries_ShowLineMarker(2, 1, 0); }, {{{1, 258, 2, 96}, {2, 2}}}},
        {"markers only", [](TestGraph& g) { g.SetSeries_ShowLineMarker(2, 0, 1); }, {{{1, 258, 2, 96}, {2, 1}}}},
        {"properties without markers", [](TestGraph& g) { g.SetSeriesProperties(1, 0, 0, 9); },
         {{{1, 258, 1, 96}, {1, 2}}}},
        {"properties with markers", [](TestGraph& g) { g.SetSeriesProperties(1, 1, 0, 9); },
         {{{1, 258, 1, 96}, {1, 1}}, {{1, 259, 1, 60}, {9}}}},
        {"marker size", [](TestGraph& g) { g.SetMarkerSize(10); }, {{{1, 259, N, 61}, {327}}}},
        {"legend shown", [](TestGraph& g) { g.SetShowLegend(1); }, {{{1, N, N, 116}, {1}}}},
        {"title shown", [](TestGraph& g) { g.SetShowTitle(1); }, {{{1, 5, N, 598}, {1}}}},
        {"X title shown", [](TestGraph& g) { g.SetShowXAxisTitle(1); }, {{{1, 293, N, 124}, {1}}}},
        {"Y title shown", [](TestGraph& g) { g.SetShowYAxisTitle(1); }, {{{1, 299, N, 125}, {1}}}},
        {"zero line", [](TestGraph& g) { g.SetAxisShowZeroLine(1, 1); }, {{{1, N, N, 131}, {1}}}},
        {"log on", [](TestGraph& g) { g.SetAxisLog(1, 1); }, {{{1, N, N, 58}, {1}}, {{1, N, N, 34}, {20}}}},
        {"log off", [](TestGraph& g) { g.SetAxisLog(2, 0); }, {{{1, N, N, 59}, {0}}, {{1, N, N, 34}, {1}}}},
        {"bar depth", [](TestGraph& g) { g.SetBarShowDepth(5); }, {{{1, N, N, 21}, {1}}}},
        {"ordinal labels", [](TestGraph& g) { g.SetOrdinalLabelFreq(5); },
         {{{1, 272, N, 48}, {2}}, {{1, 272, N, 87}, {5, 1}}, {{1, 273, N, 42}, {1}}}},
        {"ordinal labels of X", [](TestGraph& g) { g.SetAxisOrdinalLabelFrequency(0, 4, 2); },
         {{{1, 272, N, 87}, {4, 1}}, {{1, 272, N, 77}, {2}}}},
        {"grid ticks out of range", [](TestGraph& g) { g.AdjustGridTicks(7); }, {{{1, 272, N, 48}, {3}}}},
        {"grid ticks", [](TestGraph& g) { g.AdjustGridTicks(1); }, {{{1, 272, N, 48}, {1}}}},
    };
    // The inner checks are not fatal, so one wrong setter does not hide the results of those after
    // it; the trace names the case that failed.
    for (const WriteCase& w : cases) {
        SCOPED_TRACE(w.what);
        w.write(*graph);
        for (const auto& [address, words] : w.expected)
            EXPECT_EQ(Words(*graph, address, words.size()), words) << address.object << "/" << address.attribute;
    }
}

TEST_F(GraphTest, SizesGoToTheRendererInItsUnits)
{
    Fill(3, 5, [](int, int) { return 1.0; });
    // The expected width comes from the same conversion with the graph's own drawing environment,
    // so the test does not depend on the window's size. The check for more than zero keeps two
    // zero widths from passing as a match.
    const int16_t width = static_cast<int16_t>(CPresentationGraphics::dvScaleHeight(graph->GetDrawEnv(), 4));
    EXPECT_GT(width, 0);
    graph->SetSeries_LineWidth(1, 4);
    EXPECT_EQ(Words(*graph, {1, 258, 1, 591}, 1), std::vector<int16_t>{width});
    // Series 1 already has this width from the call above; series 0 and 2 show that the call
    // reaches the others.
    graph->SetLineWidth(4);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(Words(*graph, {1, 258, s, 591}, 1), std::vector<int16_t>{width}) << s;
    EXPECT_EQ(graph->LineWidth(), 4);
}

// A graph made in a window without a size yet (a viewer's child made in its
// WM_CREATE) draws its lines as wide as one made at its size, not as a band
// across the plot: whether its size message comes before it is filled, or
// after a fill and dry run right after its window was placed.
TEST_F(GraphTest, AGraphMadeBeforeItsWindowHasASizeDrawsThinLines)
{
    // The two rounds differ in whether the page is visible from the start. In the second it is
    // shown after the fill and the dry run.
    for (const bool sizeFirst : {true, false}) {
        SCOPED_TRACE(sizeFirst ? "size message, then the fill" : "fill and dry run before the size message");
        // A hidden page (a tab not shown yet) hears of its size when shown.
        CWnd page;
        page.Create(nullptr, CRect(0, 0, 420, 320), 0, sizeFirst);
        // Held by pointer so that the graph can be destroyed at the end of the round, before the
        // page that is its parent.
        auto made = std::make_unique<TestGraph>();
        TestGraph& g = *made;
        ASSERT_TRUE(g.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), &page, 4));
        ASSERT_TRUE(g.Initialize(&pg, 2, &page));
        g.MoveWindow(CRect(10, 10, 410, 310));
        // Lets pending size messages arrive before the graph has any values, which is the order
        // the first round is about.
        QApplication::processEvents();
        g.values = {{1, 2, 3}, {3, 2, 1}};
        g.SetClientCallBackPtr(reinterpret_cast<intptr_t>(&g));
        g.SetGetDataCallBack(&TestGraph::Data);
        g.SetRowsCols(2, 3);
        g.PrepareGraph();
        g.DryRun();
        page.ShowWindow(SW_SHOW);
        QApplication::processEvents();
        const int16_t width = static_cast<int16_t>(CPresentationGraphics::dvScaleHeight(g.GetDrawEnv(), g.LineWidth()));
        ASSERT_GT(width, 0);
        // The fixture's graph was created at the rectangle this one was moved to, 400 by 300, so
        // its widths are the measure. The check after the loop ties the same width to this graph's
        // own drawing environment.
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ(Words(g, {1, 258, s, 591}, 1), Words(*graph, {1, 258, s, 591}, 1)) << s;
        EXPECT_EQ(Words(g, {1, 258, 0, 591}, 1), std::vector<int16_t>{width});
        made.reset();
        page.DestroyWindow();
    }
}

TEST_F(GraphTest, AnOrdinalFrequencyForAnotherAxisWritesNothing)
{
    // Compared with the state before the call, not with a fixed value, so the test holds whatever
    // the loaded defaults are. Axis 0 is the one for which the setter cases expect a write.
    const auto before = Words(*graph, {1, 272, N, 87}, 2);
    graph->SetAxisOrdinalLabelFrequency(1, 9, 9);
    EXPECT_EQ(Words(*graph, {1, 272, N, 87}, 2), before);
}

TEST_F(GraphTest, GraphTypesAndBack)
{
    // For a type to set: the attribute to look at and its value, the pair expected in attribute
    // 585, the family, and the type that GetGraphType then reports.
    struct TypeCase {
        int type, attribute;
        int16_t value;
        std::vector<int16_t> kind;
        int family, readBack;
    };
    // Type 4 leaves the same pair {2, 8} as type 0 and so reads back as 0; the two differ in
    // attribute 16, which holds 5 instead of 0. Type 3 is checked through attribute 266.
    const std::vector<TypeCase> cases = {{0, 16, 0, {2, 8}, 0, 0}, {1, 16, 1, {5, 3}, 1, 1}, {2, 16, 0, {3, 0}, 0, 2},
                                         {3, 266, 0, {0, 0}, 2, 3}, {4, 16, 5, {2, 8}, 0, 0}};
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        const int changes = graph->typeChanges;
        EXPECT_EQ(graph->SetGraphType(c.type), 1);
        EXPECT_EQ(graph->typeChanges, changes + 1) << "the owner hears of it";
        EXPECT_EQ(Words(*graph, {1, N, N, c.attribute}, 1), std::vector<int16_t>{c.value});
        EXPECT_EQ(Words(*graph, {1, N, N, 585}, 2), c.kind);
        EXPECT_EQ(graph->GetGraphFamily(), c.family);
        EXPECT_TRUE(graph->CanDoGraphType(c.type));
        // No type has this number, so an output that is left unwritten fails the comparison.
        int back = -1;
        graph->GetGraphType(back);
        EXPECT_EQ(back, c.readBack);
    }
    // The loop has produced five notices, one for each case. The second argument of 0 sets the
    // type without adding a sixth.
    graph->SetGraphType(1, 0);
    EXPECT_EQ(graph->typeChanges, 5) << "no notice when asked for none";
    EXPECT_EQ(graph->SetGraphType(5), 0);
    // This pair matches none of the kinds listed above. It is written directly because no graph
    // type would produce it.
    const TDG_Pair odd{7, 7};
    graph->SetAttr(1, 585, &odd);
    int unchanged = 42;
    graph->GetGraphType(unchanged);
    EXPECT_EQ(unchanged, 42) << "a pair of no type leaves the output";
}

TEST_F(GraphTest, LineTypesSetModesAndShapes)
{
    Fill(3, 4, [](int r, int) { return r; });
    struct LineCase {
        int kind;
        int mode; // 0: left as it was
        bool shapes;
    };
    for (const LineCase& c : {LineCase{20, 2, false}, LineCase{21, 1, true}, LineCase{22, 3, true}, LineCase{7, 0, true}}) {
        SCOPED_TRACE(c.kind);
        // Puts every series back to lines only (mode 2) and shape 0 before each kind, so that
        // modes and shapes from the previous kind cannot pass for this one's work.
        for (int s = 0; s < 3; ++s) {
            graph->SetSeries_ShowLineMarker(s, 1, 0);
            const int16_t none = 0;
            graph->SetAttr(1, 259, s, 60, &none);
        }
        graph->SetGraphLineType(c.kind);
        EXPECT_EQ(graph->GraphLineType(), c.kind);
        for (int s = 0; s < 3; ++s) {
            // A mode of 0 in the case means that the 2 set by the reset above has to survive.
            EXPECT_EQ(Words(*graph, {1, 258, s, 96}, 2), (std::vector<int16_t>{int16_t(s), int16_t(c.mode ? c.mode : 2)}));
            // Shapes count from 1 and start again after ten series: series 0, 1 and 2 get 1, 2 and
            // 3, and by this formula series 10 would get 1 again. Kinds without shapes keep the 0.
            EXPECT_EQ(Words(*graph, {1, 259, s, 60}, 1), std::vector<int16_t>{int16_t(c.shapes ? s % 10 + 1 : 0)});
        }
    }
}

TEST_F(GraphTest, SevenSeriesTakeTheDefaultColoursInTurn)
{
    // One series more than there are default colours: the first six differ, and series 6 has to
    // come round to the red of series 0.
    Fill(7, 3, [](int r, int) { return r; });
    graph->SetDefaultSeriesColors();
    const COLORREF expected[7] = {RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255), RGB(128, 0, 128),
                                  RGB(0, 128, 128), RGB(128, 128, 0), RGB(255, 0, 0)};
    for (int s = 0; s < 7; ++s) {
        // Starts at a colour that is not in the list, so an output left unwritten is noticed.
        COLORREF c = 0x123456;
        graph->GetSeries_Color(s, c);
        EXPECT_EQ(c, expected[s]) << s;
    }
}

// The limits are static functions of the value alone, so no window or fixture is needed.
TEST(GraphRanges, LogarithmicLimits)
{
    struct Case {
        double v, min, max;
    };
    // A value between two powers of ten goes out to both: 0.05 gives 0.01 and 0.1. An exact power
    // such as 100 stays put in both directions. The lower limit stops at 1e-7, so 1e-9 gives 1e-7
    // there, while the upper limit returns 1e-9 itself. Above 1e8 both stop, as 5e8 shows.
    for (const Case& c : {Case{0.05, 0.01, 0.1}, Case{100, 100, 100}, Case{1e-9, 1e-7, 1e-9}, Case{5e8, 1e8, 1e8},
                          Case{2e7, 1e7, 1e8}, Case{1e-7, 1e-7, 1e-7}, Case{0.3, 0.1, 1}, Case{1e8, 1e8, 1e8}}) {
        EXPECT_DOUBLE_EQ(CQZGraph::GetLogMinFromActual(c.v), c.min) << c.v;
        EXPECT_DOUBLE_EQ(CQZGraph::GetLogMaxFromActual(c.v), c.max) << c.v;
    }
    // A negative number and a NaN have no usable logarithm and get the lowest limit; infinity gets
    // the highest.
    EXPECT_DOUBLE_EQ(CQZGraph::GetLogMinFromActual(-5), 1e-7);
    EXPECT_DOUBLE_EQ(CQZGraph::GetLogMinFromActual(std::nan("")), 1e-7);
    EXPECT_DOUBLE_EQ(CQZGraph::GetLogMaxFromActual(INFINITY), 1e8);
}

TEST_F(GraphTest, ManualRangesKeepTheirOrderAndType)
{
    // The ends are passed the wrong way round on purpose: 10 and 1 have to come back as 1 and 10.
    graph->SetAxisScaleManualRange(1, 10, 1);
    double lo = 0, hi = 0;
    graph->GetAxisScaleManualRange(1, lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 10);
    graph->SetAxisScaleType(1, 1);
    int type = -1;
    graph->GetAxisScaleType(1, type);
    EXPECT_EQ(type, 1);
    graph->GetAxisScaleManualRange(1, lo, hi);
    EXPECT_EQ(hi, 10) << "the type keeps the range";
    int log = -1;
    // An unknown axis has to leave the output alone, so log keeps its -1.
    graph->GetAxisLog(7, log);
    EXPECT_EQ(log, -1) << "no such axis";
}

// Device to world and back against the formula on the frame rectangle.
TEST_F(GraphTest, WorldMappingFollowsTheFrameAndTheRanges)
{
    Fill(2, 20, [](int r, int c) { return r + c * 0.1; });
    graph->SetAxisScaleType(1, 1);
    graph->SetAxisScaleManualRange(1, 0, 10);
    // The new range reaches m_fYMin and m_fYMax through these two calls; the mapping below works
    // with those members.
    graph->PrepareGraph();
    graph->DryRun();
    CRect f;
    graph->GetFrameDeviceRect(f);
    ASSERT_GT(f.Width(), 0);
    ASSERT_GT(f.Height(), 0);
    EXPECT_FLOAT_EQ(graph->m_fYMin, 0);
    EXPECT_FLOAT_EQ(graph->m_fYMax, 10);
    // The test does not set the X range, so its ends are taken from the graph and the formula is
    // built on them.
    const float x0 = graph->m_fXMin, x1 = graph->m_fXMax;
    // Both ends of the frame's diagonal and one point inside, so the edges count as part of the
    // mapping.
    for (CPoint p : {CPoint(f.left, f.bottom), CPoint(f.left + f.Width() / 3, f.top + 7), CPoint(f.right, f.top)}) {
        float x = 0, y = 0;
        ASSERT_TRUE(graph->DeviceToWorld(p, x, y));
        EXPECT_NEAR(x, x0 + (p.x - f.left) * (x1 - x0) / f.Width(), 1e-4);
        // Pixels grow downwards and values upwards, hence the distance from the bottom: f.bottom
        // gives 0 and f.top gives 10.
        EXPECT_NEAR(y, (f.bottom - p.y) * 10.0 / (f.bottom - f.top), 1e-4);
        CPoint back;
        ASSERT_TRUE(graph->WorldToDevice(x, y, back));
        // Device points are whole pixels, so the way back may be off by one.
        EXPECT_NEAR(back.x, p.x, 1);
        EXPECT_NEAR(back.y, p.y, 1);
    }

    graph->SetAxisLog(1, 1);
    graph->SetAxisScaleManualRange(1, 0.01, 100);
    graph->PrepareGraph();
    graph->DryRun();
    graph->GetFrameDeviceRect(f);
    ASSERT_FLOAT_EQ(graph->m_fYMin, 0.01f);
    ASSERT_FLOAT_EQ(graph->m_fYMax, 100.0f);
    const CPoint mid(f.left + 5, (f.top + f.bottom) / 2);
    float x = 0, y = 0;
    ASSERT_TRUE(graph->DeviceToWorld(mid, x, y));
    // The range 0.01 to 100 spans four powers of ten from -2 to 2, and the position is linear in
    // the exponent. Halfway up gives -2 + 0.5 * 4 = 0, which is a value of about 1.
    EXPECT_NEAR(std::log10(y), -2 + (f.bottom - mid.y) * 4.0 / (f.bottom - f.top), 1e-4);
    CPoint p;
    ASSERT_TRUE(graph->WorldToDevice(1.0f, 1.0f, p));
    // The value 1 has exponent 0, two of the four decades up, so it lies at half the height.
    EXPECT_NEAR(p.y, f.bottom - 0.5 * (f.bottom - f.top), 1);
    EXPECT_FALSE(graph->WorldToDevice(1.0f, 0.0f, p)) << "no zero on a log axis";
    EXPECT_FALSE(graph->WorldToDevice(1.0f, -3.0f, p));

    // An empty value range maps nothing.
    graph->m_fYMin = graph->m_fYMax = 5;
    // Takes the value axis off its log scale, so that the refusal below is due to the range of
    // zero width.
    const int16_t linear = 0;
    graph->SetAttr(1, 58, &linear);
    EXPECT_FALSE(graph->WorldToDevice(1.0f, 5.0f, p));
    graph->m_fXMin = graph->m_fXMax = 3;
    EXPECT_FALSE(graph->WorldToDevice(3.0f, 1.0f, p));
}

// ---- the selector and the mouse -------------------------------------------------------

class SelectorTest : public GraphTest {
protected:
    // The base set-up has to run first because it creates the graph. The repaint at the end comes
    // after mode, range and index are set, so that m_SelectorRect is up to date for the tests that
    // press on it.
    void SetUp() override
    {
        GraphTest::SetUp();
        graph->m_bSelectorMode = 1;
        Fill(3, 40, [](int r, int c) { return r * 3 + c * 0.1; });
        graph->SetAxisScaleType(1, 1);
        graph->SetAxisScaleManualRange(1, 0, 10);
        graph->SetSelectorIndex(10);
        Widget()->repaint();
    }
};

TEST_F(SelectorTest, MouseXToIndexClampsToTheSelectableColumns)
{
    CRect f;
    graph->GetFrameDeviceRect(f);
    // Indices count from 1. With 40 columns the left edge falls in column 1 and the last pixel in
    // column 40; at half the width 20 columns lie to the left, which makes it column 21.
    EXPECT_EQ(graph->MouseXToIndex(f.left), 1);
    EXPECT_EQ(graph->MouseXToIndex(f.right - 1), 40);
    EXPECT_EQ(graph->MouseXToIndex(f.left + f.Width() / 2), 21);
    EXPECT_EQ(graph->MouseXToIndex(-500), 1);
    EXPECT_EQ(graph->MouseXToIndex(100000), 40);
    // The selectable columns narrow the clamp from 1 and 40 to 5 and 30, both ends included.
    graph->SetSelectableColumns(5, 30);
    EXPECT_EQ(graph->MouseXToIndex(-500), 5);
    EXPECT_EQ(graph->MouseXToIndex(100000), 30);
    graph->SetRowsCols(3, 0);
    EXPECT_EQ(graph->MouseXToIndex(200), 1) << "no columns: the first";
}

TEST_F(SelectorTest, DraggingMovesTheIndexAndReleasesOnce)
{
    // Drops anything recorded during set-up, so that the first entry below belongs to the drag.
    graph->moved.clear();
    const CRect s = graph->m_SelectorRect;
    ASSERT_GT(s.Height(), 0);
    const QPoint start((s.left + s.right) / 2, (s.top + s.bottom) / 2);
    QTest::mousePress(Widget(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_EQ(CWnd::GetCapture(), graph.get()) << "the selector holds the mouse";
    CRect f;
    graph->GetFrameDeviceRect(f);
    // Nineteen column widths in, plus half a column. In a frame 400 pixels wide that is 190 + 5 =
    // 195 pixels from the left edge.
    const int target = f.left + (20 - 1) * f.Width() / 40 + f.Width() / 80; // column 20's middle
    // Small steps, so that the pointer visits each column on the way; a jump over one would leave
    // a gap in the list checked below.
    for (int x = start.x(); x <= target; x += 3)
        QTest::mouseMove(Widget(), QPoint(x, start.y()));
    // The loop can end up to two pixels short of the target, so the last move goes there exactly.
    QTest::mouseMove(Widget(), QPoint(target, start.y()));
    QTest::mouseRelease(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(target, start.y()));
    EXPECT_EQ(graph->GetSelectorIndex(), 20);
    ASSERT_FALSE(graph->moved.empty());
    // The drag starts at index 10, so the notices have to be 11, 12 and so on without gaps or
    // repeats, although several moves fall into the same column.
    for (size_t i = 0; i < graph->moved.size(); ++i)
        EXPECT_EQ(graph->moved[i], 11 + static_cast<int>(i)) << "one notice per new index";
    EXPECT_EQ(graph->released, std::vector<short>{20});
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_TRUE(graph->clicked.empty()) << "the selector is no series";
}

TEST_F(SelectorTest, StrayButtonsAndALostFocusLeaveNoCapture)
{
    // Without a press before it, a release must not count as the end of a drag.
    QTest::mouseRelease(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(-5, -5));
    EXPECT_TRUE(graph->released.empty()) << "no drag, no release";
    const CRect s = graph->m_SelectorRect;
    QTest::mousePress(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint((s.left + s.right) / 2, (s.top + s.bottom) / 2));
    ASSERT_EQ(CWnd::GetCapture(), graph.get());
    // The focus moves to another window mid-drag.
    QLineEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    // Far enough from the selector that a drag still in progress would have changed the index.
    QTest::mouseMove(Widget(), QPoint(300, 100));
    EXPECT_EQ(graph->GetSelectorIndex(), 10) << "without the capture the selector stays";
    // Unlike the mouse, the setter does not clamp to the 40 columns: 500 is kept, and the repaint
    // has to cope with a selector beyond the data.
    graph->SetSelectorIndex(500);
    Widget()->repaint();
    EXPECT_EQ(graph->GetSelectorIndex(), 500);
}

TEST_F(GraphTest, AClickOnASeriesNamesIt)
{
    // The series are level lines at 2, 5 and 8. On a range of 0 to 10 the value 5 lies at half the
    // height, so the click there has to name series 1, counted from 0.
    Fill(3, 10, [](int r, int) { return 2.0 + 3 * r; });
    graph->SetAxisScaleType(1, 1);
    graph->SetAxisScaleManualRange(1, 0, 10);
    graph->PrepareGraph();
    Widget()->repaint();
    CRect f;
    graph->GetFrameDeviceRect(f);
    const int y = f.bottom - static_cast<int>(5.0 / 10 * (f.bottom - f.top));
    QTest::mouseClick(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(f.left + f.Width() / 2, y));
    EXPECT_EQ(graph->clicked, std::vector<int>{1});
}

// ---- double clicks ----------------------------------------------------------------------

TEST_F(GraphTest, DoubleClicksOpenTheScaleDialogOutsideThePlotOnly)
{
    Fill(3, 10, [](int r, int) { return 2.0 + 3 * r; });
    graph->SetAxisScaleType(1, 1);
    graph->SetAxisScaleManualRange(1, 0, 10);
    graph->PrepareGraph();
    Widget()->repaint();
    CRect f;
    graph->GetFrameDeviceRect(f);
    const int onSeries = f.bottom - static_cast<int>(5.0 / 10 * (f.bottom - f.top));
    const QPoint inside(f.left + f.Width() / 2, onSeries);
    QTest::mouseDClick(Widget(), Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_TRUE(scripts.Ran().empty()) << "a series is no place for the settings";

    // Presses the dialog's own Cancel button, so the dialog closes the way a user would close it.
    auto cancel = [](CDialog& d) { QTest::mouseClick(d.GetDlgItem(IDCANCEL)->GetWidget(), Qt::LeftButton); };
    // One script for each of the two double clicks outside the frame, one below it and one to its
    // right.
    scripts.Add(IDD_QZ_GRAPH_SCALE, cancel);
    scripts.Add(IDD_QZ_GRAPH_SCALE, cancel);
    QTest::mouseDClick(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(f.left + f.Width() / 2, f.bottom + 4));
    QTest::mouseDClick(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(f.right + 3, f.top + 3));
    EXPECT_EQ(scripts.Ran(), (std::vector<int>{IDD_QZ_GRAPH_SCALE, IDD_QZ_GRAPH_SCALE}));
    EXPECT_NE(graph->GetScaleDialog(), nullptr) << "made once and kept";

    // With this property set the dialog is refused both by mouse and by a direct call, which
    // returns 0. The count staying at 2 shows that nothing opened.
    graph->SetScaleProperty(static_cast<int>(QZ_SCALE_REALTIME_RUN));
    QTest::mouseDClick(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(f.right + 3, f.top + 3));
    EXPECT_EQ(scripts.Ran().size(), 2u) << "no settings while a run is plotted";
    EXPECT_EQ(graph->DoDialogGraphScale(), 0);
}

TEST_F(GraphTest, DoubleClicksOnAnEmptyGraphAreHarmless)
{
    graph->SetRowsCols(0, 0);
    graph->PrepareGraph();
    Widget()->repaint();
    // The dialog is expected even without data: no script may be left over at the end, so the
    // double click must have used this one.
    scripts.Add(IDD_QZ_GRAPH_SCALE, [](CDialog& d) { d.EndDialog(IDCANCEL); });
    QTest::mouseDClick(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseClick(Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(-20, 400));
    EXPECT_EQ(scripts.Pending(), 0);
}

TEST_F(GraphTest, ValuesThatAreNoPointsDrawAnEmptyPlot)
{
    // Row 0 is NaN throughout; row 1 alternates between infinity and a number close to the lowest
    // a float can hold. Fill already prepares and dry-runs the graph with these values.
    Fill(2, 6, [](int r, int c) { return r == 0 ? std::nan("") : (c % 2 ? INFINITY : -3.4e38); });
    // The graph still counts two rows, so from here on Data answers 1 for the second.
    graph->values.resize(1); // the second series answers nothing at all
    graph->PrepareGraph();
    const QImage image = Widget()->grab().toImage();
    CRect f;
    graph->GetFrameDeviceRect(f);
    EXPECT_TRUE(Near(image.pixel((f.left + f.right) / 2, (f.top + f.bottom) / 2 + 3), GetSysColor(COLOR_WINDOW)))
        << "nothing plotted";
    // The corner is mapped to show that the axis limits stayed finite in spite of the values they
    // were worked out from.
    float x = 0, y = 0;
    graph->DeviceToWorld(CPoint(f.left + 1, f.top + 1), x, y);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
}

// ---- pictures ---------------------------------------------------------------------------

TEST_F(GraphTest, ThreeConstantSeriesLieOnTheirRows)
{
    const double levels[3] = {2, 5, 8};
    Fill(3, 12, [&](int r, int) { return levels[r]; });
    graph->SetAxisScaleType(1, 1);
    graph->SetAxisScaleManualRange(1, 0, 10);
    graph->PrepareGraph();
    const QImage image = Widget()->grab().toImage();
    image.save(QString(QZ_TEST_OUT) + "/graph_three_series.png");
    CRect f;
    graph->GetFrameDeviceRect(f);
    ASSERT_GT(f.Width(), 50);
    const COLORREF colours[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    for (int r = 0; r < 3; ++r) {
        // The level's share of the range becomes its share of the frame's height, measured from
        // the bottom. At a height of 200 the levels 2, 5 and 8 lie 40, 100 and 160 pixels up.
        const int y = f.bottom - static_cast<int>(std::lround(levels[r] / 10 * (f.bottom - f.top)));
        for (int x : {f.left + f.Width() / 4, f.left + f.Width() / 2 + 3}) {
            bool found = false;
            // One pixel of play up and down for rounding.
            for (int dy = -1; dy <= 1; ++dy)
                found = found || Near(image.pixel(x, y + dy), colours[r]);
            EXPECT_TRUE(found) << "series " << r << " at " << x << "," << y;
        }
    }
    EXPECT_TRUE(Near(image.pixel(2, 2), GetSysColor(COLOR_SCROLLBAR))) << "outside the frame";
    EXPECT_TRUE(Near(image.pixel(f.right + 2, (f.top + f.bottom) / 2), GetSysColor(COLOR_SCROLLBAR)));
}

TEST_F(GraphTest, PrintingNeedsAPrinter)
{
    Fill(2, 5, [](int r, int c) { return r + c; });
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block, so it has finished with the image before the pixels
        // are read.
        QPainter painter(&image);
        // The flag tells a screen DC (false) from a printer DC (true). Three calls have to draw
        // nothing: one with a screen DC, one without a DC, and one with a printer DC but no
        // rectangle.
        CDC dc(&painter, false);
        CRect r(0, 0, 200, 150);
        graph->Print(&dc, 0, &r);
        graph->Print(nullptr, 0, &r);
        CDC printer(&painter, true);
        graph->Print(&printer, 0, nullptr);
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << "drawn on a screen DC at " << x << "," << y;
}

// A word of the printed page with the left and top edge of its box; y grows down the page.
struct Word {
    double x, y;
    std::string text;
};

TEST_F(GraphTest, ThePrintedGraphLabelsItsValuesInOrder)
{
    Fill(2, 6, [](int r, int c) { return r + c; });
    graph->SetAxisScaleType(1, 1);
    graph->SetAxisScaleManualRange(1, 0, 10);
    graph->PrepareGraph();
    const std::string pdf = std::string(QZ_TEST_OUT) + "/graph_printed.pdf";
    ASSERT_TRUE(orvex::fw::PrintToPdf(
        pdf,
        [&](CDC& dc, CPrintInfo&) {
            const int w = dc.GetDeviceCaps(HORZRES), h = dc.GetDeviceCaps(VERTRES);
            // Leaves a tenth of the page as margin at the left, right and top and ends at half the
            // height.
            CRect r(w / 10, h / 10, w - w / 10, h / 2);
            graph->Print(&dc, 0, &r);
        },
        QPageSize::A4, 300));
    // Needs the pdftotext tool on the path. With -bbox it lists the words with their boxes, and
    // the final dash sends the list to standard output, where the expression below picks out left
    // edge, top edge and text.
    const auto out = orvex::testing::RunCommand("pdftotext -bbox '" + pdf + "' -");
    ASSERT_EQ(out.status, 0);
    std::vector<Word> words;
    const std::regex re(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(out.output.begin(), out.output.end(), re); it != std::sregex_iterator(); ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    // The X labels "1".."6" share one row; the value labels stand in a column left of them.
    std::map<long, std::vector<Word>> rows;
    // Rounding the top edge brings words of one line together even if their positions differ by a
    // fraction.
    for (const Word& w : words)
        rows[std::lround(w.y)].push_back(w);
    // The row with the most words is taken as the X labels, as the value labels stand one above
    // the other and so add few words to a row.
    auto xRow = std::max_element(rows.begin(), rows.end(),
                                 [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    std::vector<Word> xs = xRow->second;
    // The order of words in the tool's output need not be left to right, so they are sorted by
    // position before the labels are compared.
    std::sort(xs.begin(), xs.end(), [](const Word& a, const Word& b) { return a.x < b.x; });
    ASSERT_EQ(xs.size(), 6u);
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_EQ(xs[i].text, std::to_string(i + 1));
    std::vector<double> values;
    std::vector<Word> ys;
    for (const Word& w : words)
        if (std::lround(w.y) != xRow->first)
            ys.push_back(w);
    // The largest y is the lowest on the page, so this puts the bottom label first and the values
    // should rise from 0 to 10.
    std::sort(ys.begin(), ys.end(), [](const Word& a, const Word& b) { return a.y > b.y; });
    ASSERT_GE(ys.size(), 3u);
    // std::stod throws on text that is no number, so the graph must print nothing but numbers
    // outside the X row.
    for (const Word& w : ys)
        values.push_back(std::stod(w.text));
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 10);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "bottom to top";
}

TEST_F(GraphTest, AMissingTemplateIsReportedAndTheGraphStillWorks)
{
    CPresentationGraphics elsewhere;
    // INIT succeeds on a directory without the template; the lack shows up later, in Initialize.
    ASSERT_EQ(elsewhere.INIT((Base() / "empty").c_str()), 0);
    // The answer has to be ready beforehand, because the message box comes up inside Initialize.
    presenter.ScriptAnswer(orvex::IDOK);
    // Declared after elsewhere, so it is destroyed before the graphics object it points to.
    TestGraph g;
    ASSERT_TRUE(g.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 150), &parent, 3));
    ASSERT_TRUE(g.Initialize(&elsewhere, 2, &parent));
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot Load Default Graph Params '" + (Base() / "empty" / "default.3tf").string() + "'");
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONSTOP);
    // The call reports success, yet the pointer set by Initialize stays.
    EXPECT_EQ(g.SetPG(&pg), 1);
    EXPECT_EQ(g.m_pPG, &elsewhere) << "the first graphics object is kept";
    g.values = {{1, 2, 3}};
    g.SetClientCallBackPtr(reinterpret_cast<intptr_t>(&g));
    g.SetGetDataCallBack(&TestGraph::Data);
    g.SetRowsCols(1, 3);
    g.PrepareGraph();
    g.GetWidget()->repaint();
    // A negative count is refused, and so is 40000, which is beyond the 32767 that the int16_t
    // column of the data callback can hold.
    EXPECT_FALSE(g.SetRowsCols(-1, 3));
    EXPECT_FALSE(g.SetRowsCols(1, 40000));
    EXPECT_EQ(g.GetCols(), 3) << "refused sizes keep the old ones";
}

} // namespace graph_test
