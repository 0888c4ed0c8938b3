// The standard curve frame as a plug-in's page uses it: the page fills the
// plot buffer and the legend lines; the frame draws, prints and routes the
// detector choice.
#include "QZSharedViewer.h"
#include "QZStandardCurveViewer.h"
#include "ViewerFixture.h"

#include <QComboBox>
#include <QLabel>

#include <cmath>

namespace {

using namespace qztest;

// Drives a standard curve page through the calls a plug-in, the graph and the printing code make,
// and judges it by what comes out: values from the static data callback, texts in the controls,
// pixels grabbed from the graph and words in a PDF. TestPage plays the plug-in's page; its
// Populate turns the test's points, detector and lines into a plot buffer, graph ranges and
// control texts. A test therefore sets points or detector first and calls Populate afterwards. The
// fixture creates the page inside its parent window and wraps the data callback so that a cell
// without a value can be told from a plotted one.
constexpr float kNone = qzview::kNoPoint;

// A page as the quantification plug-in makes one: each populate puts the
// points given into series 0 and names the detector.
class TestPage : public CQZStandardCurveViewer {
public:
    using CQZStandardCurveViewer::CQZStandardCurveViewer;
    bool Populate(POPULATE_REASON reason) override
    {
        // Recorded on entry, so a test can both count the populates and see why they were asked
        // for.
        reasons.push_back(reason);
        const int w = m_nWellCount;
        // Two floats per well in one row, x in the even columns and y in the odd ones; 96 wells
        // give columns 0 to 191. Columns the test gives no point for stay kNone and are left out
        // of the plot.
        m_PlotBuffer.assign(static_cast<size_t>(2 * w), kNone);
        // Both bounds count: fewer points leave the rest at kNone, and surplus points are dropped
        // instead of written past the buffer.
        for (size_t i = 0; i < points.size() && i < m_PlotBuffer.size(); ++i)
            m_PlotBuffer[i] = points[i];
        // The graph's one row must be as long as the buffer's, since the data callback finds a
        // value by row and column.
        m_Graph.SetRowsCols(1, 2 * w);
        m_Graph.PrepareGraph();
        m_Graph.SetSeriesProperties(0, 1, 0, 1);
        // Manual ranges keep the graph from fitting its axes to the data. The pixel test depends
        // on x running from 0 to 4 and y from 0 to 40.
        m_Graph.SetAxisScaleType(0, GRAPH_SCALE_MANUAL);
        m_Graph.SetAxisScaleManualRange(0, 0, 4);
        m_Graph.SetAxisScaleType(1, GRAPH_SCALE_MANUAL);
        m_Graph.SetAxisScaleManualRange(1, 0, 40);
        m_pControl->SetCurrentDetectorName(detector);
        m_pControl->SetLine1Text("L1");
        m_pControl->SetLine2Text("L2");
        m_pControl->SetLine3Text("L3");
        // The setters above change stored values; this exchange copies them into the controls on
        // the page.
        m_pControl->UpdateData(FALSE);
        RedrawWindow();
        return true;
    }
    CQZStandardCurveViewerControl* Control() { return m_pControl; }
    std::vector<float>& Buffer() { return m_PlotBuffer; }
    std::vector<POPULATE_REASON> reasons;
    std::vector<float> points;
    CString detector = "FAM";
};

class StandardCurveViewerTest : public ViewerTest {
protected:
    TestPage* MakePage()
    {
        auto* page = new TestPage(qz.get());
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so works only
        // in void functions.
        EXPECT_TRUE(page->Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 720, 480), &parent, 0xFFFF, nullptr));
        return page;
    }
    static double Value(TestPage* p, int row, int column)
    {
        // The callback leaves its output alone when there is no point to plot, so this impossible
        // value coming back means the cell was skipped.
        double v = -1e300;
        CQZStandardCurveViewer::GetDataCallback(static_cast<int16_t>(row), static_cast<int16_t>(column), &v,
                                                reinterpret_cast<intptr_t>(p));
        return v;
    }
};

TEST_F(StandardCurveViewerTest, TitlesIdsAndCallbacks)
{
    TestPage* p = MakePage();
    EXPECT_EQ(p->SearchID(7), p);
    EXPECT_EQ(p->SearchID(101), nullptr);
    EXPECT_EQ(p->GetViewerPanelTitle(), "Standard Curve");
    EXPECT_EQ(p->GetGraphPtr()->GetGraphFamily(), 1) << "a scatter of x and y pairs";
    EXPECT_EQ(p->GetGraphPtr()->GetDlgCtrlID(), IDC_QZ_STDCURVE_GRAPH);
    EXPECT_EQ(p->GetFooterWellsLine(), "");
    char text[32];
    // The buffer is shared between the codes, so when code 2 is asked it still holds "Ct" from
    // code 6. The empty result shows that a code without a text clears the buffer.
    for (auto [code, expected] : {std::pair{0, "Standard Curve"}, {5, "Log C0"}, {6, "Ct"}, {2, ""}}) {
        CQZStandardCurveViewer::GetStringCallback(static_cast<int16_t>(code), text, sizeof text, 0);
        EXPECT_STREQ(text, expected) << code;
    }
    EXPECT_EQ(p->Control()->m_DetectorCombo.GetCount(), 0) << "the combo starts empty";
}

TEST_F(StandardCurveViewerTest, NoPointAndNaNAreLeftOutEverythingElseIsPlotted)
{
    TestPage* p = MakePage();
    // Four x and y pairs. Each number is judged by itself: column 3 still answers 26.7 although
    // its x in column 2 is missing, and zero and negative numbers count as values.
    p->points = {1.0f, 30.0f, kNone, 26.7f, 0.0f, -2.5f, std::nanf(""), 20.0f};
    p->Populate(POPULATE_ACTIVATE);
    struct Case {
        int row, column;
        double expected;
    } cases[] = {{0, 0, 1.0}, {0, 1, 30.0}, {0, 2, -1e300}, {0, 3, 26.7f}, {0, 4, 0.0},
                 {0, 5, -2.5}, {0, 6, -1e300}, {0, 191, -1e300}, {1, 0, -1e300}, {0, -1, -1e300}};
    for (const Case& c : cases)
        EXPECT_EQ(Value(p, c.row, c.column), c.expected) << c.row << "," << c.column;
    // Rows follow each other at twice the plate's wells.
    p->Buffer().assign(4 * 96, 5.0f);
    // Index 195 is row 1, column 3, because row 1 starts at 192. The buffer now holds two rows;
    // with one row the same call for row 1 found nothing.
    p->Buffer()[2 * 96 + 3] = 7.0f;
    EXPECT_EQ(Value(p, 1, 3), 7.0);
}

TEST_F(StandardCurveViewerTest, FooterNamesTheDetectorAndItsLines)
{
    TestPage* p = MakePage();
    struct Case {
        const char* detector;
        // "All" is matched with its case and drops the three lines; "all" is treated as the name
        // of a detector and keeps them.
        const char* footer;
    } cases[] = {{"All", "Detector: All"}, {"FAM", "Detector: FAM, L1, L2, L3"}, {"all", "Detector: all, L1, L2, L3"}};
    for (const Case& c : cases) {
        p->detector = c.detector;
        p->Populate(POPULATE_ACTIVATE);
        EXPECT_EQ(p->GetFooterDataLine(), c.footer);
    }
}

TEST_F(StandardCurveViewerTest, LinesShowOnlyAtTheNextExchange)
{
    TestPage* p = MakePage();
    p->Populate(POPULATE_ACTIVATE);
    CQZStandardCurveViewerControl* c = p->Control();
    // The setter and getter deal with the stored string. The label keeps the L2 that Populate put
    // there until UpdateData(FALSE) runs.
    EXPECT_EQ(c->SetLine2Text("Slope:  -3.3"), "Slope:  -3.3");
    EXPECT_EQ(c->GetLine2Text(), "Slope:  -3.3");
    EXPECT_EQ(c->GetDlgItemText(IDC_QZ_STDCURVE_LINE2), "L2") << "not shown yet";
    c->UpdateData(FALSE);
    EXPECT_EQ(c->GetDlgItemText(IDC_QZ_STDCURVE_LINE2), "Slope:  -3.3");
}

TEST_F(StandardCurveViewerTest, ChoosingADetectorPopulatesForPrinting)
{
    TestPage* p = MakePage();
    CComboBox& combo = p->Control()->m_DetectorCombo;
    combo.AddString("FAM");
    combo.AddString("VIC");
    auto* box = qobject_cast<QComboBox*>(combo.GetWidget());
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(1);
    // Qt sends activated for a user's choice and not for setCurrentIndex, so the test emits it.
    // The page has not been populated before, hence exactly one reason afterwards.
    emit box->activated(1);
    ASSERT_EQ(p->reasons.size(), 1u);
    EXPECT_EQ(p->reasons[0], POPULATE_PRINT);
}

TEST_F(StandardCurveViewerTest, PointsLandWhereTheRangesPutThem)
{
    TestPage* p = MakePage();
    p->points = {1.0f, 30.0f, 2.0f, 26.7f, 3.0f, 23.4f};
    p->Populate(POPULATE_ACTIVATE);
    QTest::mouseMove(p->GetGraphPtr()->GetWidget(), QPoint(20, 20));
    const QImage image = p->GetGraphPtr()->GetWidget()->grab().toImage();
    p->GetWidget()->grab().toImage().save(QString(QZ_TEST_OUT) + "/standardcurve-points.png");
    COLORREF colour = 0;
    // The colour comes from the graph itself, so the search below does not depend on a default
    // colour.
    p->GetGraphPtr()->GetSeries_Color(0, colour);
    // The markers' centres, left to right: columns of the colour grouped.
    std::vector<QPointF> centres;
    std::vector<std::pair<int, int>> pixels;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (NearColour(image.pixel(x, y), colour, 30))
                pixels.push_back({x, y});
    ASSERT_FALSE(pixels.empty());
    double sx = 0, sy = 0;
    int n = 0, lastX = pixels[0].first;
    for (auto [x, y] : pixels) {
        // The pixels were collected column by column, so x never falls. A gap ends a marker: after
        // lastX 120, x 123 still belongs to it and x 124 starts the next.
        if (x > lastX + 3) {
            centres.push_back(QPointF(sx / n, sy / n));
            sx = sy = n = 0;
        }
        sx += x, sy += y, ++n, lastX = x;
    }
    // No gap follows the last marker, so its centre is added after the loop.
    centres.push_back(QPointF(sx / n, sy / n));
    ASSERT_EQ(centres.size(), 3u);
    // Equal steps of x (1 to 3) and of Ct (3.3 down each time).
    const double dx1 = centres[1].x() - centres[0].x(), dx2 = centres[2].x() - centres[1].x();
    const double dy1 = centres[1].y() - centres[0].y(), dy2 = centres[2].y() - centres[1].y();
    EXPECT_NEAR(dx1, dx2, 1.5);
    EXPECT_NEAR(dy1, dy2, 1.5);
    // Image y grows downwards, so going from Ct 30 to 26.7 must give a positive step.
    EXPECT_GT(dy1, 0) << "a lower Ct sits lower";
    // x from 0 to 4 over the plot and Ct from 0 to 40: one x step is as wide
    // as the plot's quarter, one Ct step 3.3 / 40 of its height.
    const CRect g = [&] {
        CRect r;
        p->GetGraphPtr()->GetClientRect(&r);
        return r;
    }();
    // Four x steps span the whole plot, which is narrower than the graph's client area because of
    // the margins but must still fill more than half of it.
    EXPECT_LT(dx1 * 4, g.Width());
    EXPECT_GT(dx1 * 4, g.Width() / 2);
    // One step is 0.0825 of the height and 0.25 of the width, a ratio of 0.33 times height over
    // width. The tolerance of 0.25 times the same factor leaves room for margins that differ
    // between the two directions.
    EXPECT_NEAR(dy1 / dx1, (3.3 / 40) / 0.25 * g.Height() / g.Width(), 0.25 * g.Height() / g.Width());
}

TEST_F(StandardCurveViewerTest, PrintedFooterCarriesDetectorAndLines)
{
    TestPage* p = MakePage();
    p->points = {1.0f, 30.0f};
    p->Populate(POPULATE_PRINT);
    const std::string pdf = std::string(QZ_TEST_OUT) + "/standardcurve-footer.pdf";
    ASSERT_TRUE(orvex::fw::PrintToPdf(pdf, [&](CDC& dc, CPrintInfo& info) { p->OnPrint(&dc, &info); }));
    const auto words = PdfWords(pdf);
    std::string line;
    const PdfWord* first = FindWord(words, "Detector:");
    ASSERT_NE(first, nullptr);
    for (const PdfWord& w : words)
        if (std::abs(w.y0 - first->y0) < 0.5)
            line += (line.empty() ? "" : " ") + w.text;
    EXPECT_EQ(line, "Detector: FAM, L1, L2, L3");
}

} // namespace
