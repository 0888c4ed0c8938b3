// The amplification plot as a lab user watches a run: it draws the wells
// chosen in the plate grid under it (none chosen, no curves); the curves
// reach the last reading and nothing is drawn over the cycles still to
// come; each new reading draws them one cycle further.
#include "EndToEnd.h"
#include "RunDocument.h"

#include "AcqData.h"
#include "CSHDoc.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "Panel.h"
#include "QZAmpViewer.h"
#include "QZAmpGraph.h"
#include "Util.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace {

using namespace endtoend;

constexpr int kCycles = 25;

// The chart draws its curves in full colours, its frame, grid and labels in
// greys and black on white.
bool CurvePixel(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return std::max({r, g, b}) - std::min({r, g, b}) >= 80;
}

// The plot as drawn, with where its frame lies and how many cycles its
// cycle axis spans.
struct Plot {
    QImage image;
    CRect frame;
    int columns = 0;

    // The device x of a cycle's point: the cycle axis gives every cycle an
    // equal slot across the frame, its point in the slot's middle.
    int CycleX(int cycle) const
    {
        return frame.left + static_cast<int>((cycle - 0.5) * frame.Width() / columns + 0.5);
    }
    // Whether the image shows the grid's vertical line of the cycle where
    // CycleX puts it (a pixel either side).
    bool GridLineAt(int cycle) const
    {
        // A row of plain white between the lines (no horizontal line there).
        const int between = (CycleX(1) + CycleX(2)) / 2;
        int y = frame.top + 2;
        while (y < frame.bottom && image.pixel(between, y) != qRgb(255, 255, 255))
            ++y;
        for (int x = CycleX(cycle) - 1; x <= CycleX(cycle) + 1; ++x) {
            const QRgb p = image.pixel(x, y);
            if (!CurvePixel(p) && qRed(p) < 0xF0 && qRed(p) > 0x80)
                return true;
        }
        return false;
    }
    // The rightmost x inside the frame with a curve pixel (-1: none). The
    // threshold bar, drawn across the whole frame once the run is done, is
    // no curve: a row mostly in colour and the rows of its grips (five
    // either side) are left out.
    int RightmostCurve() const
    {
        std::vector<bool> bar(static_cast<size_t>(std::max(0, image.height())), false);
        for (int y = frame.top + 1; y < frame.bottom - 1; ++y) {
            int coloured = 0;
            for (int x = frame.left + 1; x < frame.right - 1; ++x)
                coloured += CurvePixel(image.pixel(x, y)) ? 1 : 0;
            if (2 * coloured > frame.Width())
                for (int b = std::max(0, y - 5); b <= std::min(image.height() - 1, y + 5); ++b)
                    bar[static_cast<size_t>(b)] = true;
        }
        for (int x = frame.right - 2; x > frame.left; --x)
            for (int y = frame.top + 1; y < frame.bottom - 1; ++y)
                if (!bar[static_cast<size_t>(y)] && CurvePixel(image.pixel(x, y)))
                    return x;
        return -1;
    }
};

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
    Plot GrabPlot(const std::string& name)
    {
        Plot plot;
        Drain();
        auto* graph = dynamic_cast<CQZAmpGraph*>(viewer->GetGraphPtr());
        if (!graph) {
            ADD_FAILURE() << "the amplification plot has no graph";
            return plot;
        }
        Grab(MainWindow(), name);
        plot.image = graph->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        plot.frame = graph->GetPlotFrameRect();
        plot.columns = graph->GetCols();
        return plot;
    }

    fs::path document;
    CSHDoc* doc = nullptr;
    CInstrumentKTC* instrument = nullptr;
    CQZAmpViewer* viewer = nullptr;
};

TEST_F(AmplificationDuringRunTest, TheCurvesEndAtTheLastReadingAndGrowWithTheNext)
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
    ASSERT_TRUE(RunToReading(20));

    // The plot shows the wells chosen in the grid under it: none yet.
    const Plot none = GrabPlot("cycle-20-no-wells-chosen");
    ASSERT_GT(none.columns, 0);
    EXPECT_EQ(none.RightmostCurve(), -1) << "curves drawn with no well chosen";

    // The user chooses the first two rows of wells.
    ASSERT_TRUE(SelectWells(doc, "A1", "B12"));
    const Plot at20 = GrabPlot("cycle-20");
    // (The simulated cycler reports 40 cycles whatever its profile.)
    ASSERT_GE(at20.columns, kCycles);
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
    const Plot at23 = GrabPlot("cycle-23");
    const int end23 = at23.RightmostCurve();
    EXPECT_GE(end23, at23.CycleX(23) - 1);
    EXPECT_LE(end23, at23.CycleX(23) + 3) << "a curve is drawn right of cycle 23";

    ASSERT_TRUE(RunToEnd(*instrument));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    // The run done, the plot spans the cycles read and draws them all.
    const Plot done = GrabPlot("run-done");
    EXPECT_EQ(done.columns, kCycles);
    if (done.columns > 0) {
        const int end = done.RightmostCurve();
        EXPECT_GE(end, done.CycleX(kCycles) - 1);
        EXPECT_LE(end, done.CycleX(kCycles) + 3);
    }
    CloseProgram();
}

} // namespace
