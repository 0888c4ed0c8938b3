// The amplification plot as a lab user watches a run: it draws the wells
// chosen in the plate grid under it (none chosen, no curves); the curves
// reach the last reading and nothing is drawn over the cycles still to
// come; each new reading draws them one cycle further.
#include "AmpPlot.h"
#include "EndToEnd.h"
#include "RunDocument.h"

#include "AcqData.h"
#include "CSHDoc.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "Panel.h"
#include "QZAmpViewer.h"
#include "QZAmpGraph.h"
#include "QZAmpViewerControl.h"
#include "Util.h"

#include <QComboBox>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <vector>

namespace amplification_during_run_test {

using namespace endtoend;

constexpr int kCycles = 25;

class AmplificationDuringRunTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        CString runs;
        ASSERT_TRUE(GetSystemFolder(8, runs, true));
        document = fs::path(runs) / "Watched Run.kvr";
        WriteRunDocument(document, kCycles, 24);
    }

    int Frames() const { return doc->GetFileManager()->GetDataFrameCount(kRawDataType); }

    // The run on to its nth reading.
    bool RunToReading(int n)
    {
        const bool reached = RunUntil(*instrument, [&] { return Frames() >= n; });
        EXPECT_TRUE(reached) << Frames() << " readings";
        EXPECT_EQ(Frames(), n);
        return reached;
    }

    // The plot as shown now, grabbed (with the window around it) under name.
    AmpPlot GrabPlot(const std::string& name)
    {
        Drain();
        Grab(MainWindow(), name);
        return GrabAmpPlot(*viewer);
    }

    // The program started on the document, its wells' detector in the
    // plate, the document saved, the run started from the Instrument tab
    // and the Amplification Plot shown.
    void StartTheRunAndShowThePlot()
    {
        ASSERT_TRUE(StartProgram({document.string()}));
        ASSERT_EQ(Documents().size(), 1u);
        doc = Documents().front();
        // The wells name their detector; the lab's library gets it and the
        // plate takes it from there.
        ASSERT_TRUE(AddDetectorsToPlate({{"FAM", "FAM", "(none)"}}));
        ASSERT_TRUE(ClickMenu({"File", "Save"}));
        IPanel* instrumentTab = ClickTab(doc, {"Instrument"});
        ASSERT_NE(instrumentTab, nullptr);
        ASSERT_TRUE(ClickButton(instrumentTab->GetWidget(), "Start"));
        instrument = Instrument(doc);
        ASSERT_NE(instrument, nullptr);
        ASSERT_EQ(instrument->RunPhase(), kPhaseRunning);
        viewer = dynamic_cast<CQZAmpViewer*>(ClickTab(doc, {"Results", "Amplification Plot"}));
        ASSERT_NE(viewer, nullptr);
    }

    void WatchTheCurvesGrow();

    fs::path document;
    CSHDoc* doc = nullptr;
    CInstrumentKTC* instrument = nullptr;
    CQZAmpViewer* viewer = nullptr;
};

// The plot while the run goes on: the cycle axis the run's, the curves up
// to the last reading and one cycle further with each new one.
void AmplificationDuringRunTest::WatchTheCurvesGrow()
{
    ASSERT_NO_FATAL_FAILURE(StartTheRunAndShowThePlot());
    ASSERT_TRUE(RunToReading(20));

    // The plot shows the wells chosen in the grid under it: none yet.
    const AmpPlot none = GrabPlot("cycle-20-no-wells-chosen");
    ASSERT_GT(none.columns, 0);
    EXPECT_EQ(none.RightmostCurve(), -1) << "curves drawn with no well chosen";

    // The user chooses the first two rows of wells.
    ASSERT_TRUE(SelectWells(doc, "A1", "B12"));
    const AmpPlot at20 = GrabPlot("cycle-20");
    ASSERT_EQ(at20.columns, kCycles) << "the cycle axis is the run's profile's";
    ASSERT_GT(at20.frame.Width(), 10 * at20.columns);
    for (int cycle : {1, 20, 21, at20.columns})
        EXPECT_TRUE(at20.GridLineAt(cycle)) << "no grid line where cycle " << cycle << " is looked for";
    const int end20 = at20.RightmostCurve();
    ASSERT_GT(end20, 0) << "no curve drawn at cycle 20";
    // The curves run up to the point of cycle 20 (a line is a few pixels
    // wide) and not into the slot of cycle 21.
    EXPECT_GE(end20, at20.CycleX(20) - 1);
    EXPECT_LE(end20, at20.CycleX(20) + 3) << "a curve is drawn right of cycle 20";

    // Three readings later the curves reach cycle 23, no further.
    ASSERT_TRUE(RunToReading(23));
    const AmpPlot at23 = GrabPlot("cycle-23");
    const int end23 = at23.RightmostCurve();
    EXPECT_GE(end23, at23.CycleX(23) - 1);
    EXPECT_LE(end23, at23.CycleX(23) + 3) << "a curve is drawn right of cycle 23";

    ASSERT_TRUE(RunToEnd(*instrument));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    // The run done, the plot spans the cycles read and draws them all.
    const AmpPlot done = GrabPlot("run-done");
    EXPECT_EQ(done.columns, kCycles);
    if (done.columns > 0) {
        const int end = done.RightmostCurve();
        EXPECT_GE(end, done.CycleX(kCycles) - 1);
        EXPECT_LE(end, done.CycleX(kCycles) + 3);
    }
    CloseProgram();
}

TEST_F(AmplificationDuringRunTest, TheCurvesEndAtTheLastReadingAndGrowWithTheNext) { WatchTheCurvesGrow(); }

// The same with a dissociation segment after the cycles: the melt's readings
// are no cycles, and the curves still grow reading by reading.
TEST_F(AmplificationDuringRunTest, WithAMeltStageTheCurvesGrowAlike)
{
    WriteRunDocument(document, kCycles, 24, "Mart", true);
    WatchTheCurvesGrow();
}

// Watched to its end, the run leaves the plot's data list for the user to
// switch to the other plots.
TEST_F(AmplificationDuringRunTest, AfterTheRunTheDataListSwitchesThePlot)
{
    ASSERT_NO_FATAL_FAILURE(StartTheRunAndShowThePlot());
    ASSERT_TRUE(SelectWells(doc, "A1", "B12"));
    auto* data = qobject_cast<QComboBox*>(viewer->GetViewerControlPtr()->GetDlgItem(IDC_QZ_AMP_DATA)->GetWidget());
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(RunToReading(5));
    Drain();
    EXPECT_FALSE(data->isEnabled()) << "the data list during the run";

    ASSERT_TRUE(RunToEnd(*instrument));
    Drain();
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(data->isEnabled()) << "the data list after the run";
    // The user steps down the list to "Rn vs Cycle" with the arrow key.
    ASSERT_GE(data->findText("Rn vs Cycle"), 0);
    for (int i = 0; i < data->count() && data->currentText() != "Rn vs Cycle"; ++i) {
        QTest::keyClick(data, Qt::Key_Down);
        Drain();
    }
    EXPECT_EQ(data->currentText().toStdString(), "Rn vs Cycle");
    EXPECT_EQ(viewer->GetPlotType(), AMP_PLOT_RN);
    const AmpPlot shown = GrabPlot("run-done-rn");
    EXPECT_EQ(shown.columns, kCycles);
    EXPECT_GT(shown.RightmostCurve(), 0) << "no Rn curve drawn";
    CloseProgram();
}

} // namespace amplification_during_run_test
