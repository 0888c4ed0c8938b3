// The amplification graph: grabbing and dragging the threshold bar, the
// docked bar, its printed form, and the value axis for finished runs and
// runs in progress.
#include "AmpFixture.h"
#include "DialogGraphScale.h"

#include <QPainter>

#include <cmath>

namespace {

using namespace qztest;

// Drives the amplification graph of a live viewer with window messages and direct setter calls,
// then checks its state, its pixels and the requests that reached the host. SetUp leaves FAM shown
// for wells 1 and 2, its threshold at 0.5 and the value axis linear from 0 to 1, so a row of the
// plot converts to a value by plain proportion. The document and host are filled before the viewer
// is made, because the viewer takes its detectors and flags from them. The host's recorded calls
// are cleared last, so request counts cover only what a test itself does.
class AmpGraph : public AmpViewerTest {
protected:
    void SetUp() override
    {
        AmpViewerTest::SetUp();
        StraightLines(doc, host);
        ASSERT_NE(Make(&host), nullptr);
        ONSELECTWELL sel = Selection(96, {1, 2});
        viewer->OnSelectWell(&sel, true);
        ChooseDetector("FAM");
        LinearAxis(0, 1);
        host.ClearCalls();
    }
    std::vector<intptr_t> Cursor() const { return host.DataOf(SH_CMD_SETDRAGCURSOR); }

    // Declared before the host, which keeps a pointer to it, so it outlives the host. TearDown has
    // already dropped the viewer by the time either is destroyed.
    AmpDocument doc;
    AmpHost host{&doc};
};

// A click at some distance above the bar, docked or not.
struct Grab {
    // Rows above the bar; a negative offset clicks below it, since rows count downwards.
    int offset;
    bool docked;
    bool grabs;
};

class AmpGraphGrab : public AmpGraph, public ::testing::WithParamInterface<Grab> {};

TEST_P(AmpGraphGrab, GrabsWithinItsTolerance)
{
    const Grab& g = GetParam();
    Graph()->SetThresholdBarDocked(g.docked);
    // The grab forces a paint, so the row read next belongs to the bar as drawn in this docking
    // state.
    GrabGraph();
    const int bar = ThresholdRow();
    if (g.docked) {
        EXPECT_EQ(bar, Frame().bottom - 1);
    }
    Mouse(WM_LBUTTONDOWN, Frame().CenterPoint().x, bar - g.offset);
    EXPECT_EQ(Graph()->IsThresholdCapture(), g.grabs);
    // A grab sends the cursor request with 1 and the release sends it with 0. A click that misses
    // must send neither, not even when the button goes up.
    EXPECT_EQ(Cursor(), g.grabs ? std::vector<intptr_t>{1} : std::vector<intptr_t>{});
    Mouse(WM_LBUTTONUP, Frame().CenterPoint().x, bar - g.offset);
    EXPECT_FALSE(Graph()->IsThresholdCapture());
    EXPECT_EQ(Cursor(), g.grabs ? (std::vector<intptr_t>{1, 0}) : std::vector<intptr_t>{});
}

// The free bar is caught up to 10 rows away on either side and missed at 11. The docked bar
// reaches 40 rows upwards: it lies at bottom - 1, so the last row that catches it is bottom - 41.
INSTANTIATE_TEST_SUITE_P(Distances, AmpGraphGrab,
                         ::testing::Values(Grab{0, false, true}, Grab{10, false, true}, Grab{-10, false, true},
                                           Grab{11, false, false}, Grab{40, true, true}, Grab{41, true, false}));

TEST_F(AmpGraph, AutoCtBarCannotBeGrabbed)
{
    // Set straight in the document with no refresh of the viewer, so the press has to be refused
    // on the setting as it stands at that moment.
    doc.Settings("FAM")->m_AutoCt = 1;
    Mouse(WM_LBUTTONDOWN, Frame().CenterPoint().x, ThresholdRow());
    EXPECT_FALSE(Graph()->IsThresholdCapture());
    EXPECT_TRUE(Cursor().empty());
}

TEST_F(AmpGraph, DragBelowThePlotStopsOneRowAboveItsBottom)
{
    const int x = Frame().CenterPoint().x;
    Mouse(WM_LBUTTONDOWN, x, ThresholdRow());
    Mouse(WM_MOUSEMOVE, x, Frame().bottom + 60);
    const float expected = Graph()->GetThreshold();
    // One row above the bottom is one row's share of the axis: on a plot 400 rows high with a
    // range of 0 to 1 that is 0.0025. The threshold therefore stays above the axis minimum however
    // far down the mouse goes.
    EXPECT_NEAR(expected, WorldYAt(Frame().bottom - 1), 1e-5);
    EXPECT_EQ(ThresholdRow(), Frame().bottom - 1);
    // The control took the dragged value into the detector's settings.
    EXPECT_EQ(Control()->GetThresholdText(), AnalysisSettingsControls::FormatThreshold(expected));
    // The value goes through the edit's text.
    EXPECT_FLOAT_EQ(doc.Settings("FAM")->m_Threshold,
                    static_cast<float>(AnalysisSettingsControls::TextToNumber(Control()->GetThresholdText())));
    // At least one, because how many notices a drag sends is not fixed here.
    EXPECT_GE(host.CountOf(SH_CMD_RESULTSCHANGED), 1);
    // Above the plot it stops one row below the top.
    Mouse(WM_MOUSEMOVE, x, Frame().top - 60);
    // The button is still down from the first press, so both limits are met within a single drag.
    EXPECT_EQ(ThresholdRow(), Frame().top + 1);
    Mouse(WM_LBUTTONUP, x, Frame().top - 60);
}

TEST_F(AmpGraph, DockedBarSitsOnTheBottomRowAndTakesItsValue)
{
    // A value far from the bottom row, so the check below can only pass if docking replaces the
    // threshold.
    Graph()->SetThreshold(0.8f);
    Graph()->SetThresholdBarDocked(true);
    GrabGraph();
    EXPECT_NEAR(Graph()->GetThreshold(), WorldYAt(Frame().bottom - 1), 1e-5);
    // Dragging undocks it.
    const int x = Frame().CenterPoint().x;
    // This press is 29 rows above the docked bar: within the docked reach of 40, but beyond the 10
    // rows of a free bar.
    Mouse(WM_LBUTTONDOWN, x, Frame().bottom - 30);
    Mouse(WM_MOUSEMOVE, x, Frame().CenterPoint().y);
    EXPECT_FALSE(Graph()->IsThresholdBarDocked());
    Mouse(WM_LBUTTONUP, x, Frame().CenterPoint().y);
}

TEST_F(AmpGraph, LockedDockedBarStaysPut)
{
    Graph()->SetThresholdBarLockedDocked(true);
    EXPECT_TRUE(Graph()->IsThresholdBarLockedDocked());
    GrabGraph();
    // Pressed exactly on the bar's row, so distance cannot be the reason for the refusal.
    Mouse(WM_LBUTTONDOWN, Frame().CenterPoint().x, Frame().bottom - 1);
    EXPECT_FALSE(Graph()->IsThresholdCapture());
}

TEST_F(AmpGraph, LosingTheMouseEndsTheDrag)
{
    const int x = Frame().CenterPoint().x;
    Mouse(WM_LBUTTONDOWN, x, ThresholdRow());
    ASSERT_TRUE(Graph()->IsThresholdCapture());
    // Takes the capture away with no button message, as happens when another window claims the
    // mouse.
    CWnd::ReleaseCapture();
    EXPECT_FALSE(Graph()->IsThresholdCapture());
    EXPECT_EQ(Cursor(), (std::vector<intptr_t>{1, 0}));
    // The button going up later ends nothing twice.
    Mouse(WM_LBUTTONUP, x, ThresholdRow());
    EXPECT_EQ(Cursor(), (std::vector<intptr_t>{1, 0}));
}

// Counts the bands the bar repaints.
class CountingGraph : public CQZAmpGraph {
public:
    CountingGraph() : CQZAmpGraph(nullptr) {}
    int bands = 0;
    // Counts and then passes the call on, so the graph still repaints as usual.
    void InvalidateBand(int y) override
    {
        ++bands;
        CQZAmpGraph::InvalidateBand(y);
    }
    using CQZAmpGraph::m_bRedraw;
};

TEST_F(AmpGraph, SetThresholdBeforeTheFirstDrawingOnlyStores)
{
    CountingGraph g;
    ASSERT_TRUE(g.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &parent, 7));
    ASSERT_TRUE(g.Initialize(&pg, 2, &parent));
    g.InitAxisFormat();
    // The redraw flag is still 1 until the first paint clears it, and in that state a new
    // threshold is kept without invalidating a band.
    ASSERT_EQ(g.m_bRedraw, 1);
    EXPECT_FLOAT_EQ(g.SetThreshold(0.05f), 0.05f);
    EXPECT_EQ(g.bands, 0);
    g.GetWidget()->grab();
    ASSERT_EQ(g.m_bRedraw, 0);
    g.SetThreshold(0.01f);
    // Once the graph has been drawn, one change of the threshold invalidates two bands.
    EXPECT_EQ(g.bands, 2);
    // The window is a child of the fixture's parent and the object lives on the stack, so it is
    // destroyed here before the object goes.
    g.DestroyWindow();
}

TEST_F(AmpGraph, PrintedBarIsThickWithItsShadow)
{
    // Both options are switched off for the screen, so the thick edges and the shadow found below
    // come from printing.
    Graph()->SetThresholdThick(false);
    Graph()->SetThresholdShadow(false);
    QImage image(1200, 900, QImage::Format_RGB32);
    image.fill(Qt::white);
    CRect target(0, 0, 1200, 900);
    {
        // Painter and device context live in their own block: painting on the image must have
        // ended before its pixels are read.
        QPainter painter(&image);
        CDC dc(&painter, true);
        Graph()->Print(&dc, 0, &target);
    }
    Save(image, "amp-print-bar.png");
    // The bar's row: the longest run of its line colour.
    const QRgb line = qRgb(0x60, 0xC0, 0x60), edge = qRgb(0, 0x80, 0);
    // GetSysColor keeps red in its lowest byte and blue in its third, the reverse of QRgb, so the
    // bytes are taken out one at a time.
    const QRgb shadow = QColor(GetSysColor(COLOR_BTNSHADOW) & 0xFF, (GetSysColor(COLOR_BTNSHADOW) >> 8) & 0xFF,
                               (GetSysColor(COLOR_BTNSHADOW) >> 16) & 0xFF)
                            .rgb();
    int row = -1, best = 0, left = -1, right = -1;
    for (int y = 0; y < image.height(); ++y) {
        // n counts line-coloured pixels across the whole row, gaps included, while first and last
        // mark its ends. On a tie the upper row stays, as only a larger count replaces the best.
        int n = 0, first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == line) {
                ++n;
                if (first < 0)
                    first = x;
                last = x;
            }
        if (n > best)
            best = n, row = y, left = first, right = last;
    }
    ASSERT_GT(best, 300) << "no bar drawn";
    // The line runs from L + 2 to R - 2: edges above and below it (the thick form).
    const int L = left - 2, R = right + 2;
    const int mid = (L + R) / 2;
    EXPECT_EQ(image.pixel(mid, row - 1), edge);
    EXPECT_EQ(image.pixel(mid, row + 1), edge);
    // The shadow under the lower edge, and beside the left grip.
    EXPECT_EQ(image.pixel(mid, row + 2), shadow);
    EXPECT_EQ(image.pixel(L + 5, row - 3), shadow);
}

TEST_F(AmpGraph, EnableAnalysisTurnsTheBarRedAndBack)
{
    // Grabs afresh on each call, and asks for the bar's row only after that paint.
    auto barColour = [&] {
        const QImage img = GrabGraph();
        return img.pixel(Frame().CenterPoint().x, ThresholdRow());
    };
    EXPECT_EQ(barColour(), qRgb(0x60, 0xC0, 0x60));
    viewer->EnableAnalysis(true);
    EXPECT_TRUE(Graph()->IsThresholdDirty());
    EXPECT_EQ(barColour(), qRgb(0xFF, 0x80, 0x80));
    EXPECT_TRUE(Control()->GetDlgItem(IDC_QZ_AMP_ANALYZE)->IsWindowEnabled());
    viewer->EnableAnalysis(false);
    EXPECT_EQ(barColour(), qRgb(0x60, 0xC0, 0x60));
    EXPECT_FALSE(Control()->GetDlgItem(IDC_QZ_AMP_ANALYZE)->IsWindowEnabled());
}

// ---- value axis -------------------------------------------------------------------------------

struct LimitedMin {
    // The data's smallest and largest value, and the lower axis limit expected for them.
    double min, max, answer;
};

class AmpGraphLimits : public AmpGraph, public ::testing::WithParamInterface<LimitedMin> {};

TEST_P(AmpGraphLimits, AtMostFiveDecadesBelowTheMaximum)
{
    const LimitedMin& c = GetParam();
    Graph()->SetScaleProperty(0);
    EXPECT_DOUBLE_EQ(Graph()->GetLimitedMinFromMax(c.min, c.max), c.answer);
}

// For a maximum of 5000 the next decade is 10000, and five decades below it is 0.1: a minimum of
// 0.00001 is raised to 0.1, while 0.5 already lies above and stays. A maximum that is itself a
// decade is not rounded further, so 1 gives 1e-5. A minimum above its maximum, 3 against 1e-4,
// comes back unchanged.
INSTANTIATE_TEST_SUITE_P(Table, AmpGraphLimits,
                         ::testing::Values(LimitedMin{0.00001, 5000, 0.1}, LimitedMin{0.5, 5000, 0.5},
                                           LimitedMin{0.000003, 0.05, 0.000001}, LimitedMin{0, 0.0005, 1e-8},
                                           LimitedMin{500, 2e8, 1000}, LimitedMin{50, 5e6, 100},
                                           LimitedMin{0, 5, 0.0001}, LimitedMin{0, 1, 1e-5},
                                           LimitedMin{0, 0.01, 1e-7}, LimitedMin{3, 1e-4, 3}));

TEST_F(AmpGraph, RealTimeRunRaisesTheLimitToItsMinimum)
{
    Graph()->SetRealTimeYAxisMin(0.01);
    Graph()->SetScaleProperty(static_cast<int>(QZ_SCALE_REALTIME_RUN));
    EXPECT_DOUBLE_EQ(Graph()->GetLimitedMinFromMax(0.00001, 5000), 0.1);
    // A maximum of 20 rounds to 100 and would allow 0.001; the run's minimum of 0.01 is higher and
    // wins. For 5000 the limit of 0.1 is already above it.
    EXPECT_DOUBLE_EQ(Graph()->GetLimitedMinFromMax(0, 20), 0.01);
    Graph()->SetScaleProperty(0);
    EXPECT_DOUBLE_EQ(Graph()->GetLimitedMinFromMax(0, 20), 0.001);
}

TEST_F(AmpGraph, SpecialRangeOnLinearLogAndRealTimeAxes)
{
    double lo = 0, hi = 0;
    // Linear, automatic: two percent of the span either side.
    Graph()->SetScaleProperty(0);
    Graph()->SetAxisLog(1, 0);
    Graph()->SetAxisScaleType(1, GRAPH_SCALE_AUTO);
    Graph()->SetSpecialMinMax(1, 11);
    // The span from 1 to 11 is 10, and two percent of it is 0.2, giving 0.8 and 11.2.
    EXPECT_DOUBLE_EQ(Graph()->GetSpecialMin(), 0.8);
    EXPECT_DOUBLE_EQ(Graph()->GetSpecialMax(), 11.2);
    Graph()->GetAxisScaleManualRange(1, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 0.8);
    EXPECT_DOUBLE_EQ(hi, 11.2);
    // A manual axis keeps its range.
    Graph()->SetAxisScaleType(1, GRAPH_SCALE_MANUAL);
    Graph()->SetAxisScaleManualRange(1, 0, 1);
    Graph()->SetSpecialMinMax(1, 11);
    Graph()->GetAxisScaleManualRange(1, lo, hi);
    EXPECT_DOUBLE_EQ(hi, 1);

    // Logarithmic: whole decades, the minimum limited by the maximum.
    Graph()->SetAxisLog(1, 1);
    Graph()->SetAxisScaleType(1, GRAPH_SCALE_AUTO_FROM_RANGE);
    Graph()->SetSpecialMinMax(0.00002, 3500);
    EXPECT_DOUBLE_EQ(Graph()->GetSpecialMax(), 10000);
    // 3500 rounds up to 10000, which allows nothing below 0.1, so the data's 0.00002 is cut off.
    EXPECT_DOUBLE_EQ(Graph()->GetSpecialMin(), 0.1);
    Graph()->GetAxisScaleManualRange(1, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 0.1);
    EXPECT_DOUBLE_EQ(hi, 10000);

    // During a run the axis is fixed and only grows.
    Graph()->SetRealTimeYAxisMin(0.01);
    Graph()->SetScaleProperty(static_cast<int>(QZ_SCALE_REALTIME_RUN));
    // The axis still holds 0.1 to 10000 from the step before; smaller data must neither shrink it
    // nor lower its minimum.
    Graph()->SetSpecialMinMax(0.02, 0.5);
    int type = 0;
    Graph()->GetAxisScaleType(1, type);
    EXPECT_EQ(type, GRAPH_SCALE_MANUAL);
    Graph()->GetAxisScaleManualRange(1, lo, hi);
    EXPECT_DOUBLE_EQ(hi, 10000);
    EXPECT_DOUBLE_EQ(lo, 0.1);
    // Starts again from a small range so growth can be seen: 40 lifts the maximum to the decade
    // 100 and the minimum stays.
    Graph()->SetAxisScaleManualRange(1, 0.01, 1);
    Graph()->SetSpecialMinMax(0.02, 40);
    Graph()->GetAxisScaleManualRange(1, lo, hi);
    EXPECT_DOUBLE_EQ(hi, 100);
    EXPECT_DOUBLE_EQ(lo, 0.01);
}

TEST_F(AmpGraph, RunCompletionTakesThePostRunChoices)
{
    Graph()->SetScaleProperty(0);
    Graph()->SetAxisLog(1, 1);
    // In whole decades this data gives 0.001 to 10, the range expected after completion.
    Graph()->SetSpecialMinMax(0.003, 2.5);
    // Without the scale dialog: logarithmic and automatic from the data.
    Graph()->RealTimeCompleted(1, GRAPH_SCALE_AUTO_FROM_RANGE, 0, 0);
    int log = 0, type = 0;
    double lo = 0, hi = 0;
    Graph()->GetAxisLog(1, log);
    Graph()->GetAxisScaleType(1, type);
    Graph()->GetAxisScaleManualRange(1, lo, hi);
    EXPECT_EQ(log, 1);
    EXPECT_EQ(type, GRAPH_SCALE_AUTO_FROM_RANGE);
    EXPECT_DOUBLE_EQ(lo, 0.001);
    EXPECT_DOUBLE_EQ(hi, 10);

    // With it: a linear manual axis as the user chose for the finished run.
    scripts.Add(IDD_QZ_GRAPH_SCALE, [](CDialog& d) {
        auto& dlg = static_cast<CDialogGraphScale&>(d);
        dlg.CheckRadioButton(IDC_QZ_Y_LINEAR, IDC_QZ_Y_LOG, IDC_QZ_Y_LINEAR);
        dlg.CheckDlgButton(IDC_QZ_Y_AUTOSCALE, 0);
        dlg.SetDlgItemText(IDC_QZ_Y_MIN, "0");
        dlg.SetDlgItemText(IDC_QZ_Y_MAX, "3");
        dlg.OnOK();
    });
    Graph()->OpenGraphSettingsDlg();
    ASSERT_NE(Graph()->GetScaleDialog(), nullptr);
    // Back to logarithmic, so a linear axis afterwards can only come from the completion call,
    // which takes the dialog's choices over the automatic type it is passed.
    Graph()->SetAxisLog(1, 1);
    Graph()->RealTimeCompleted(1, GRAPH_SCALE_AUTO_FROM_RANGE, 0, 0);
    Graph()->GetAxisLog(1, log);
    Graph()->GetAxisScaleType(1, type);
    Graph()->GetAxisScaleManualRange(1, lo, hi);
    EXPECT_EQ(log, 0);
    EXPECT_EQ(type, GRAPH_SCALE_MANUAL);
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 3);
}

} // namespace
