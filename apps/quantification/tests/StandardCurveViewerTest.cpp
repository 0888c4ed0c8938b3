// The Standard Curve tab on the library's own presentation object: the
// detector choice, the plotted points and line, and the legend.
#include "IQZ.h"
#include "PresentationGraphics.h"
#include "QUAnalysis.h"
#include "QUInternal.h"
#include "QUPanels.h"
#include "QUStandardCurveViewer.h"
#include "QZGraph.h"
#include "QZSharedViewer.h"
#include "QuantTestHost.h"
#include "RequestIds.h"
#include "Util.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace qutest;

namespace {

// Marks an empty place in the plot buffer; a series ends at the first x that holds it.
constexpr float kNone = qzview::kNoPoint;

// Drives the viewer with the real presentation library and a scripted host. A test enters
// standards, calls Analyse and then Populate, which takes the curves over from app->m_pAnalysis;
// entries, legend and plot buffer change only with Populate. Without an analysis Populate succeeds
// and leaves them empty.
class StandardCurveViewerTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        orvex::util::SetProgramPathForTesting(std::string(QUANT_TEST_BIN) + "/OrvexK4Q");
        // The host's answer about the plate size has to be ready before the viewer is made; Series
        // reads the buffer on the same figure of 96 wells.
        host.AnswerData<int>(SH_CMD_GETWELLCOUNT, 96);
        qz = CreateDataPresentation(&host);
        ASSERT_NE(qz, nullptr);
        app = std::make_unique<CQUInternal>(&host, nullptr);
        parent.Create(nullptr, CRect(0, 0, 720, 480), 0, true);
        viewer = dynamic_cast<CQUStandardCurveViewer*>(
            orvex::qu::CreateStandardCurvePanel(app.get(), qz, CRect(0, 0, 720, 480), &parent));
        ASSERT_NE(viewer, nullptr);
        viewer->ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        // Taken down in reverse: the window with the viewer first, then the application, and last
        // the presentation object, which the viewer was given as a raw pointer. That object goes
        // back through its own destroy function, not through delete.
        parent.DestroyWindow();
        app.reset();
        DestroyDataPresentation(qz);
        orvex::util::SetProgramPathForTesting({});
    }
    void Standard(int well, const char* detector, float quantity, float ct)
    {
        // Each well gets a sample name of its own, so no two standards are taken for replicates.
        host.Sample(well, ("S" + std::to_string(well)).c_str());
        host.Slot(well, 0, detector, "Standard", quantity, ct);
    }
    void Analyse()
    {
        // A test may analyse more than once, so the former analysis is freed first; deleting a
        // null pointer the first time does nothing.
        delete app->m_pAnalysis;
        app->m_pAnalysis = new CQUAnalysis(app.get(), &host);
        app->m_pAnalysis->Analyze(0);
    }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> e;
        CComboBox& c = viewer->Control()->m_DetectorCombo;
        for (int i = 0; i < c.GetCount(); ++i)
            e.push_back(c.GetLBText(i));
        return e;
    }
    std::vector<std::string> Legend() const
    {
        return {viewer->Control()->GetLine1Text(), viewer->Control()->GetLine2Text(),
                viewer->Control()->GetLine3Text()};
    }
    // The points of a series up to the first empty place.
    std::vector<std::pair<float, float>> Series(int s) const
    {
        std::vector<std::pair<float, float>> points;
        // A series takes 2 * 96 floats, stored as x, y pairs: series 1 starts at 192 and ends
        // before 384. Reading stops at an empty x, at the end of the series or at the end of the
        // buffer, whichever comes first.
        const auto& b = viewer->PlotBuffer();
        for (size_t at = static_cast<size_t>(s) * 2 * 96; at + 1 < b.size() && b[at] != kNone && at < (s + 1) * 2 * 96u;
             at += 2)
            points.emplace_back(b[at], b[at + 1]);
        return points;
    }

    QuantHost host;
    IQZ* qz = nullptr;
    std::unique_ptr<CQUInternal> app;
    CWnd parent;
    CQUStandardCurveViewer* viewer = nullptr;
    orvex::testing::StrictPresenter presenter;
};

TEST_F(StandardCurveViewerTest, NothingBeforeAnAnalysis)
{
    Standard(1, "FAM1", 10, 30.0f);
    EXPECT_TRUE(viewer->Populate(POPULATE_ACTIVATE));
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(viewer->SeriesCount(), 0);
    EXPECT_EQ(Legend(), (std::vector<std::string>{"", "", ""}));
    // The viewer answers to the id 101 and returns null for one it does not know.
    EXPECT_EQ(viewer->SearchID(101), viewer);
    EXPECT_EQ(viewer->SearchID(7), nullptr);
}

TEST_F(StandardCurveViewerTest, OneCurveShowsItsPointsLineAndFit)
{
    Standard(1, "FAM1", 10, 30.0f);
    // Ct values a float holds exactly: slope -3.5 and intercept 33.5 to the
    // last printed place.
    Standard(2, "FAM1", 100, 26.5f);
    Standard(3, "FAM1", 1000, -999.1f); // no Ct: not plotted
    Analyse();
    viewer->Populate(POPULATE_ACTIVATE);
    EXPECT_EQ(Entries(), std::vector<std::string>{"FAM1"}) << "no All for one curve";
    EXPECT_EQ(Legend(), (std::vector<std::string>{"Slope:  -3.500000", "Intercept:  33.500000", "R2:  1.000000"}));
    // One detector makes two series: the measured points in series 0 and the fitted line in series
    // 1.
    EXPECT_EQ(viewer->SeriesCount(), 2);
    EXPECT_EQ(viewer->ValuesPerSeries(), 4);
    EXPECT_EQ(viewer->GetGraphPtr()->GetRows(), 2);
    const auto points = Series(0);
    ASSERT_EQ(points.size(), 2u);
    // x is the decimal logarithm of the quantity, so 10 and 100 stand at 1 and 2. The slope is
    // (26.5 - 30) / (2 - 1) = -3.5 and the intercept 30 + 3.5 = 33.5.
    EXPECT_FLOAT_EQ(points[0].first, 1.0f);
    EXPECT_FLOAT_EQ(points[0].second, 30.0f);
    EXPECT_FLOAT_EQ(points[1].first, 2.0f);
    EXPECT_FLOAT_EQ(points[1].second, 26.5f);
    const auto line = Series(1);
    ASSERT_EQ(line.size(), 2u);
    // The line holds just its two ends, computed from the fit, hence the tolerance in place of an
    // exact match.
    EXPECT_NEAR(line[0].second, 30.0, 1e-4);
    EXPECT_NEAR(line[1].second, 26.5, 1e-4);
    EXPECT_EQ(viewer->GetFooterDataLine(), "Detector: FAM1, Slope:  -3.500000, Intercept:  33.500000, R2:  1.000000");

    // The printed page's footer says the same.
    const std::string pdf = std::string(QUANT_TEST_OUT) + "/quant-standard-curve.pdf";
    ASSERT_TRUE(orvex::fw::PrintToPdf(pdf, [&](CDC& dc, CPrintInfo& info) { viewer->OnPrint(&dc, &info); }));
    const auto text = orvex::testing::RunCommand("pdftotext '" + pdf + "' -");
    ASSERT_EQ(text.status, 0);
    // Spaces are dropped before the comparison, so the result does not depend on where pdftotext
    // sees gaps between the printed glyphs.
    std::string flat;
    for (char c : text.output)
        if (c != ' ')
            flat += c;
    EXPECT_NE(flat.find("Detector:FAM1,Slope:-3.500000,Intercept:33.500000,R2:1.000000"), std::string::npos)
        << text.output;
}

// The outermost standards of a dilution series in whole decades (and Cts on
// the Ct axis's ticks) stand inside the frame, not on it.
TEST_F(StandardCurveViewerTest, TheOutermostStandardsStandClearOfTheFrame)
{
    // Five decades put x at 1 to 5, and Cts falling by 3 from 30 put y at 18 to 30; these are the
    // bounds listed for the axes below.
    const float quantities[] = {10, 100, 1000, 10000, 100000};
    for (int i = 0; i < 5; ++i)
        Standard(i + 1, "FAM1", quantities[i], 30.0f - 3.0f * static_cast<float>(i));
    Analyse();
    viewer->Populate(POPULATE_ACTIVATE);
    ASSERT_EQ(Series(0).size(), 5u);
    viewer->GetWidget()->grab(); // the axes are laid out as the page is drawn
    struct Axis {
        short axis;
        double lowest, highest;
    } axes[] = {{2, 1.0, 5.0}, {0, 18.0, 30.0}}; // the library numbers X 2 and Y 0
    for (const Axis& a : axes) {
        SCOPED_TRACE(a.axis);
        double lo = 0, hi = 0;
        short flag = 0;
        CPresentationGraphics::GetAxisScaleMinMax(viewer->GetGraphPtr()->GetGraph(), a.axis, &lo, &hi, &flag);
        // For X this asks for a minimum below 0.9, a maximum above 5.1 and a span under 8; for Y
        // below 17.9, above 30.1 and under 24. The last limit keeps the margin from being won with
        // a far too wide scale.
        EXPECT_LT(lo, a.lowest - 0.1) << "the lowest point on the frame";
        EXPECT_GT(hi, a.highest + 0.1) << "the highest point on the frame";
        EXPECT_LT(hi - lo, 2 * (a.highest - a.lowest)) << "the points squeezed into a corner";
    }
}

TEST_F(StandardCurveViewerTest, TwoCurvesAllAndTheKeptChoice)
{
    Standard(1, "FAM1", 10, 30.0f);
    Standard(2, "FAM1", 100, 26.7f);
    Standard(3, "VIC1", 10, 28.0f);
    Standard(4, "VIC1", 1000, 22.0f);
    Analyse();
    viewer->Populate(POPULATE_ACTIVATE);
    // "All" is added after the detectors once there is more than one curve, so its index moves
    // with their number.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"FAM1", "VIC1", "All"}));
    EXPECT_EQ(viewer->Control()->m_DetectorCombo.GetCurSel(), 0);
    EXPECT_EQ(viewer->SeriesCount(), 2);

    // Picking VIC1 in the combo box repopulates with it.
    auto* box = dynamic_cast<QComboBox*>(viewer->Control()->m_DetectorCombo.GetWidget());
    ASSERT_NE(box, nullptr);
    box->setFocus();
    // A real key press, so the change travels through the combo box's own notification to the
    // viewer; no Populate is called here. VIC1's slope is (22 - 28) / (3 - 1) = -3.
    QTest::keyClick(box, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(viewer->Control()->GetCurrentDetectorName(), "VIC1");
    EXPECT_EQ(Legend()[0], "Slope:  -3.000000");
    const auto vic = Series(0);
    ASSERT_EQ(vic.size(), 2u);
    EXPECT_FLOAT_EQ(vic[1].first, 3.0f);
    // Kept by index when the same curves come again.
    viewer->Populate(POPULATE_ANALYSIS);
    EXPECT_EQ(viewer->Control()->GetCurrentDetectorName(), "VIC1");

    // All: both detectors' points and lines, no legend.
    viewer->Control()->m_DetectorCombo.SetCurSel(2);
    // After SetCurSel the test calls Populate itself, and the viewer must take the choice from the
    // combo box.
    viewer->Populate(POPULATE_PRINT);
    EXPECT_EQ(viewer->Control()->GetCurrentDetectorName(), "All");
    EXPECT_EQ(viewer->SeriesCount(), 4);
    EXPECT_EQ(Legend(), (std::vector<std::string>{"", "", ""}));
    // Points and line alternate by detector: FAM1 has series 0 and 1, VIC1 has 2 and 3.
    EXPECT_EQ(Series(0).size(), 2u);
    EXPECT_EQ(Series(2).size(), 2u);
    // VIC1's line runs over the x range of both detectors so far: 1 to 3.
    const auto vicLine = Series(3);
    ASSERT_EQ(vicLine.size(), 2u);
    EXPECT_FLOAT_EQ(vicLine[0].first, 1.0f);
    EXPECT_FLOAT_EQ(vicLine[1].first, 3.0f);
    EXPECT_EQ(viewer->GetFooterDataLine(), "Detector: All");

    // An entry past the new list gives the first one.
    host.Well(3).SetTask(0, "Unknown");
    host.Well(4).SetTask(0, "Unknown");
    Analyse();
    viewer->Populate(POPULATE_ANALYSIS);
    EXPECT_EQ(Entries(), std::vector<std::string>{"FAM1"});
    EXPECT_EQ(viewer->Control()->m_DetectorCombo.GetCurSel(), 0);
    EXPECT_EQ(viewer->Control()->GetCurrentDetectorName(), "FAM1");
}

} // namespace
