// The "Allelic Discrimination" tab on the known-cluster plate through the
// real engine and the real renderer, offscreen: candidates and points,
// marker choice, calls into the well records, the strip, the legend and
// the layout.
#include "ADAnalysis.h"
#include "ADInternal.h"
#include "ADResultsViewer.h"
#include "ADViewer.h"
#include "KVRAnalysisManager.h"
#include "PdfWords.h"
#include "PlateRead.h"
#include "PresentationGraphics.h"
#include "QZInternal.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using aptest::Cluster;
using aptest::KnownClusters;

class ViewerTest : public orvex::testing::TempRootTest {
protected:
    // Runs once, ahead of the first test's SetUp, so the resources are registered before any test
    // makes a viewer.
    static void SetUpTestSuite() { orvex::ad::Description().registerResources(orvex::ap::ModuleName()); }

    void SetUp() override
    {
        ASSERT_EQ(pg.INIT(ALLELIC_CHART_DIR), 0);
        // The engine runs over the plate in several steps, each with its own answer; a step that
        // fails stops the set-up here and not later in a puzzling count of points.
        for (long answer : KnownClusters::RunEngine(engine))
            ASSERT_EQ(0, answer);
        auto& host = plate.Host();
        host.qz = &qz;
        // The document's call summary and its clearing, as the hub answers them.
        host.On(SH_CMD_GETCALLSUMMARY, [&host](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            static const char* const calls[] = {"Allele X", "Allele Y", "Allele X & Y", "NTC", "Undetermined"};
            CString text;
            // common is the call of the last marked slot, and -1 as long as none has been seen. If
            // nothing is marked, the text stays empty and the count 0.
            int count = 0, common = -1;
            for (int w = 1; w <= host.plate.wellCount; ++w)
                for (int m = 0; m < 2; ++m) {
                    const TAGWELL& well = host.plate.wells[w];
                    if (!well.markerFlag[m])
                        continue;
                    ++count;
                    const int call = well.markerCall[m];
                    // Once mixed, the text stays mixed. Calls 0, 1, 1 give "Allele X", then
                    // "(mixed)", and the third equals the one before it but is kept from writing
                    // "Allele Y" by the test on the text.
                    if (common != -1 && call != common)
                        text = "(mixed)";
                    else if (text != "(mixed)" && call >= 0 && call <= 4)
                        text = calls[call];
                    common = call;
                }
            // param carries the address of the text and data that of the count; a caller may leave
            // either at 0 if it does not want it.
            if (param)
                *reinterpret_cast<CString*>(param) = text;
            if (data)
                *reinterpret_cast<int*>(data) = count;
            return CXErr(0);
        });
        // Only the marks of both slots are cleared. The calls in the records stay, which lets a
        // test tell a lost mark from a lost call.
        host.On(SH_CMD_CLEARWELLCALLS, [&host](CXDispatch*, int32_t, intptr_t, intptr_t) {
            for (int w = 1; w <= host.plate.wellCount; ++w)
                host.plate.wells[w].markerFlag[0] = host.plate.wells[w].markerFlag[1] = 0;
            return CXErr(0);
        });
        app = std::make_unique<CADInternal>(&host, &pg);
        ASSERT_EQ(0, app->CreateApplication().GetID());
        parent.Create(nullptr, CRect(0, 0, 900, 640), 0, true);
    }
    void TearDown() override
    {
        // The window tree deletes the panel.
        parent.DestroyWindow();
        // The application goes after its panels and before the graphics object, since it was
        // created with the address of pg. release() keeps the unique_ptr from deleting it a second
        // time.
        app.release()->DestroyApplication();
        pg.RELEASE();
    }

    // The tab, analysed, with every well of the plate selected.
    void Open(CRect rect = CRect(0, 0, 860, 600))
    {
        // A test that opens the tab twice must destroy the old viewer first; this only overwrites
        // the pointer.
        viewer = new CADViewer(app.get(), &qz);
        ASSERT_TRUE(viewer->Create("", WS_CHILD | WS_VISIBLE, rect, &parent, 0xFFFF, nullptr));
        // The application has to know the viewer before OnAnalyze, or the analysis would have no
        // plot to tell about its end.
        app->m_pViewer = viewer;
        app->OnAnalyze(0);
        viewer->ManageGeometry();
        ONSELECTWELL all;
        // The selection is declared without an initialiser, so it is cleared before wells are
        // added to it.
        ClearWellSelection(all, 96);
        for (int w = 1; w <= 96; ++w)
            SelectWell(all, w);
        viewer->OnSelectWell(&all, true);
    }
    TAGWELL& Well(int w) { return plate.Host().plate.wells[w]; }
    // Null if the control of that number is not a combo box.
    QComboBox* Box(int id) { return qobject_cast<QComboBox*>(viewer->Strip()->GetDlgItem(id)->GetWidget()); }
    std::vector<std::string> Entries(int id)
    {
        std::vector<std::string> out;
        for (int i = 0; i < Box(id)->count(); ++i)
            out.push_back(Box(id)->itemText(i).toStdString());
        return out;
    }
    // Does what a user's choice does. An unknown text ends only this helper; the failure is
    // recorded, but the calling test goes on.
    void Choose(int id, const char* text)
    {
        QComboBox* box = Box(id);
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text;
        box->setCurrentIndex(index);
        // Qt sends activated only for a user's choice, not for setCurrentIndex, so the signal the
        // strip would get from a real click is sent by hand.
        emit box->activated(index);
    }
    QWidget* GraphWidget() { return viewer->Graph()->GetWidget(); }
    // Device position of a point from the frame and the manual ranges.
    QPoint At(float x, float y, double x0, double x1, double y0, double y1)
    {
        // Linear in both directions, with y turned round because device rows grow downwards. In a
        // frame from 100 to 500 and a range of 0 to 10, x = 2.5 lands at 100 + 2.5 * 400 / 10 =
        // 200, and y = 2.5 at 500 - 100 = 400. The ranges must be those the graph is showing, and
        // not empty.
        const CRect f = viewer->Graph()->GetFrameRect();
        return QPoint(static_cast<int>(std::lround(f.left + (x - x0) * f.Width() / (x1 - x0))),
                      static_cast<int>(std::lround(f.bottom - (y - y0) * f.Height() / (y1 - y0))));
    }
    void Manual(double x0, double x1, double y0, double y1)
    {
        CADGraph* g = viewer->Graph();
        g->SetAxisScaleType(0, GRAPH_SCALE_MANUAL);
        g->SetAxisScaleManualRange(0, x0, x1);
        g->SetAxisScaleType(1, GRAPH_SCALE_MANUAL);
        g->SetAxisScaleManualRange(1, y0, y1);
        // Prepared again after both axes are set, so that the frame and the drawing follow the new
        // ranges before a test works out pixels from them.
        g->PrepareGraph();
        g->DryRun();
    }
    // Manual ranges a little wider than the clusters' points (the well
    // without passive signal lies far out).
    void FitRanges(double& x0, double& x1, double& y0, double& y1)
    {
        // The bounds start the wrong way round so that the first point replaces them all. At least
        // one plotted well up to 92 is needed, otherwise they stay inverted.
        x0 = y0 = 1e30, x1 = y1 = -1e30;
        for (int j = 0; j < viewer->Graph()->GetPointCount(); ++j) {
            if (viewer->PointWell(j) > 92)
                continue;
            float x = 0, y = 0;
            viewer->GetPointXY(j, x, y);
            x0 = std::min<double>(x0, x), x1 = std::max<double>(x1, x);
            y0 = std::min<double>(y0, y), y1 = std::max<double>(y1, y);
        }
        // A tenth of the span on each side keeps the outermost points off the frame: 1 to 3
        // becomes 0.8 to 3.2. The results go back to the caller, who needs the same four numbers
        // for At and PointPixel.
        const double padX = (x1 - x0) * 0.1, padY = (y1 - y0) * 0.1;
        x0 -= padX, x1 += padX, y0 -= padY, y1 += padY;
        Manual(x0, x1, y0, y1);
    }
    // The report of the same document, printed through the host.
    CADResultsViewer* MakeReport()
    {
        // The report is a child of parent and goes with it in TearDown, so the tests do not delete
        // it.
        auto* report = new CADResultsViewer(app.get(), &plate.Host());
        EXPECT_TRUE(report->Create("", WS_CHILD, CRect(0, 0, 900, 500), &parent, 0xFFFF, nullptr));
        return report;
    }
    // The reverse of PointWell. It has to be asked again after the plot is refilled, because a
    // point's number depends on which wells before it are plotted; -1 means the well has no point.
    int PointOf(int well)
    {
        for (int j = 0; j < viewer->Graph()->GetPointCount(); ++j)
            if (viewer->PointWell(j) == well)
                return j;
        return -1;
    }
    QPoint PointPixel(int j, double x0, double x1, double y0, double y1)
    {
        float x = 0, y = 0;
        viewer->GetPointXY(j, x, y);
        return At(x, y, x0, x1, y0, y1);
    }

    orvex::testing::StrictPresenter presenter;
    KnownClusters plate;
    // The order of these members matters: engine and qz take the address of the plate's host, and
    // qz that of pg, so both must come after what they point to. Destruction runs the other way.
    KVRAnalysisManager engine{&plate.Host()};
    CPresentationGraphics pg;
    CQZInternal qz{&plate.Host(), &pg};
    std::unique_ptr<CADInternal> app;
    CWnd parent;
    CADViewer* viewer = nullptr; // the window tree's
};

TEST_F(ViewerTest, EveryReadWellWithValuesIsAPointOfItsWell)
{
    Open();
    EXPECT_EQ(Entries(IDC_AD_MARKER), (std::vector<std::string>{"M1", "M2"})) << "in order of first use";
    EXPECT_EQ(viewer->GetCurrentMarker(), "M1");
    EXPECT_EQ(viewer->GetFooterDataLine(), "Marker: M1");
    const std::vector<int>& candidates = viewer->Candidates();
    // Wells never read are no candidates; the one without passive signal is
    // one but has no values.
    EXPECT_EQ(std::count(candidates.begin(), candidates.end(), 93), 0);
    EXPECT_EQ(std::count(candidates.begin(), candidates.end(), 95), 1);
    // Wells 1-92 and the one without passive signal (its values are
    // large, but they are values).
    ASSERT_EQ(viewer->Graph()->GetPointCount(), 93);
    // Points 0 to 91 are wells 1 to 92 in order; the last one, 92, jumps to well 95, so from there
    // on a point's number no longer gives its well.
    for (int j = 0; j < 93; ++j) {
        EXPECT_EQ(viewer->PointWell(j), j < 92 ? j + 1 : 95);
        float x = 0, y = 0;
        ASSERT_TRUE(viewer->GetPointXY(j, x, y));
        CADWellResult result;
        ASSERT_TRUE(app->GetAnalysis()->GetWellResult(viewer->PointWell(j), result));
        float ex = 0, ey = 0;
        // Compared for exact equality: the plot has to hand on the analysis values unchanged,
        // without scaling or rounding.
        result.GetMarkerValues("M1", ex, ey);
        EXPECT_EQ(x, ex);
        EXPECT_EQ(y, ey);
    }
    EXPECT_EQ(viewer->Graph()->GetPointCall(0), kADCallUndetermined) << "a new analysis starts undetermined";
}

TEST_F(ViewerTest, PointsShowTheirCallColourOrTheHighlight)
{
    Open();
    // Calls by cluster, as a user would have given them.
    for (const auto& w : plate.Wells()) {
        // The numbers are the call codes, and the colours below are listed in the same order, so a
        // code serves as the index of its colour.
        const int call = w.cluster == Cluster::AlleleX ? 0 : w.cluster == Cluster::AlleleY ? 1
                         : w.cluster == Cluster::Both  ? 2 : w.cluster == Cluster::NTC   ? 3 : 4;
        Well(w.well).markerCall[0] = call;
    }
    // The calls were written straight into the well records, behind the plot's back; filling it
    // again makes it read them.
    viewer->Populate(POPULATE_ACTIVATE);
    double x0, x1, y0, y1;
    FitRanges(x0, x1, y0, y1);
    // The heterozygous cluster selected.
    for (int w = 49; w <= 80; ++w)
        viewer->Graph()->SetPointSelected(PointOf(w), true);
    const QImage image = GraphWidget()->grab().toImage();
    image.save(QString(ALLELIC_TEST_OUT) + "/allelic-viewer-points.png");
    // Red, blue, green, grey and black for codes 0 to 4.
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 128, 0), QColor(128, 128, 128),
                              QColor(0, 0, 0)};
    const int n = viewer->Graph()->GetPointCount();
    int checked = 0;
    for (int j = 0; j < n; ++j) {
        const QPoint p = PointPixel(j, x0, x1, y0, y1);
        // A later point drawn over this one's centre hides it.
        bool covered = false;
        // Only later points can hide this one, as they are drawn after it. Within 6 pixels in both
        // directions counts as hidden, because the pixel read below could then have the other
        // point's colour.
        for (int k = j + 1; k < n && !covered; ++k) {
            const QPoint q = PointPixel(k, x0, x1, y0, y1);
            covered = std::abs(q.x() - p.x()) <= 6 && std::abs(q.y() - p.y()) <= 6;
        }
        const int well = viewer->PointWell(j);
        if (covered || well > 92)
            continue;
        // The highlight replaces the call colour, so the wells selected above show the same light
        // blue whatever their call is.
        const QColor expected = well >= 49 && well <= 80 ? QColor(128, 255, 255)
                                                         : colours[Well(well).markerCall[0]];
        EXPECT_EQ(image.pixelColor(p), expected) << "well " << well;
        ++checked;
    }
    // Skipping hidden points could empty the loop without a failure; this makes sure enough were
    // really compared.
    EXPECT_GT(checked, 10);
}

TEST_F(ViewerTest, SwitchingTheMarkerClearsMarksAndPlotsOnlyItsWells)
{
    Open();
    // A mark left from the old marker. If it outlived the switch, the next call would go to a well
    // the user no longer sees as selected.
    Well(3).markerFlag[0] = 1;
    plate.Host().ClearCalls();
    Choose(IDC_AD_MARKER, "M2");
    // Counted from the ClearCalls just before, so requests made while opening the tab do not add
    // to it.
    EXPECT_EQ(plate.Host().CountOf(SH_CMD_CLEARWELLCALLS), 1);
    EXPECT_EQ(Well(3).markerFlag[0], 0);
    EXPECT_EQ(viewer->GetCurrentMarker(), "M2");
    const int n = viewer->Graph()->GetPointCount();
    ASSERT_GT(n, 0);
    for (int j = 0; j < n; ++j)
        EXPECT_EQ(std::string(Well(viewer->PointWell(j)).markerName[1]), "M2") << j;
    // M2 is on few wells only. Had the plot kept the points of M1, there would be more than
    // ninety.
    EXPECT_LT(n, 20);
}

TEST_F(ViewerTest, MixedSelectionAndACallIntoBothWellsOfThatMarkerOnly)
{
    // Given before the tab opens. Slot 0 belongs to the marker on display and is reset by the
    // analysis; slot 1 holds M2 and has to come through.
    Well(6).markerCall[0] = kADCallX;
    Well(30).markerCall[0] = kADCallY;
    Well(6).markerCall[1] = kADCallBoth;
    Open();
    // The analysis reset M1's calls: give them again through the plot.
    Well(6).markerCall[0] = kADCallX;
    Well(30).markerCall[0] = kADCallY;
    viewer->Populate(POPULATE_ACTIVATE);
    CADGraph* g = viewer->Graph();
    g->SetPointSelected(PointOf(6), true);
    g->SetPointSelected(PointOf(30), true);
    // Two marked wells with codes 0 and 1 make the host's summary "(mixed)", which is no call and
    // must only be shown.
    viewer->ShowSelectionSummary();
    EXPECT_EQ(Box(IDC_AD_CALL)->currentText().toStdString(), "(mixed)");
    Choose(IDC_AD_CALL, "NTC");
    EXPECT_EQ(Well(6).markerCall[0], kADCallNTC);
    EXPECT_EQ(Well(30).markerCall[0], kADCallNTC);
    EXPECT_EQ(Well(6).markerCall[1], kADCallBoth) << "the other marker keeps its call";
    EXPECT_EQ(Well(7).markerCall[0], kADCallUndetermined);

    // Typing into the box puts the choice back at once.
    QComboBox* box = Box(IDC_AD_CALL);
    // The box has a line edit, but only list entries are calls, so half a word must not remain as
    // its text.
    QTest::keyClicks(box->lineEdit(), "Allele");
    EXPECT_EQ(box->currentText().toStdString(), "NTC");

    // Without run data a choice changes nothing.
    plate.Host().dataFlag = 0;
    // The box itself takes the new entry; what counts is that the well record still says NTC.
    Choose(IDC_AD_CALL, "Allele Y");
    EXPECT_EQ(Well(6).markerCall[0], kADCallNTC);
}

// A call chosen in the call box as a user chooses it (from the open list
// with the mouse, or with the arrow keys) stays: in the box, when the box
// loses the focus, when a click on empty plot ends the selection, and when
// the tab is shown again.
TEST_F(ViewerTest, ACallChosenByMouseOrKeysStaysThroughDeselectAndTabChange)
{
    enum class How { ListClick, ArrowKeys };
    const struct {
        How how;
        int call;
    } cases[] = {{How::ListClick, kADCallNTC}, {How::ArrowKeys, kADCallBoth}, {How::ListClick, kADCallY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how == How::ListClick ? "from the list: " : "with the keys: ") +
                     std::to_string(c.call));
        // The viewer of the round before is destroyed before Open makes the next one, and the
        // pointer is emptied with it.
        if (viewer) {
            viewer->DestroyWindow();
            viewer = nullptr;
        }
        // Each round needs a plot of undetermined wells, since the box's first text is checked and
        // the calls of the last round are still in the records.
        for (int w = 1; w <= 96; ++w)
            Well(w).markerCall[0] = kADCallUndetermined;
        Open();
        // Qt gives the keyboard focus only within the active window, and this test depends on
        // focus moving in and out of the box.
        parent.GetWidget()->activateWindow();
        double x0, x1, y0, y1;
        FitRanges(x0, x1, y0, y1);
        CADGraph* g = viewer->Graph();
        const int j = PointOf(6);
        ASSERT_GE(j, 0);
        QTest::mouseClick(GraphWidget(), Qt::LeftButton, Qt::NoModifier, PointPixel(j, x0, x1, y0, y1));
        ASSERT_TRUE(g->IsPointSelected(j));
        // A click can take neighbours that lie under the same spot as well 6. All of them get the
        // call, so all are noted now, before the selection is ended.
        std::vector<int> selected;
        for (int k = 0; k < g->GetPointCount(); ++k)
            if (g->IsPointSelected(k))
                selected.push_back(viewer->PointWell(k));
        QComboBox* box = Box(IDC_AD_CALL);
        ASSERT_EQ(box->currentText().toStdString(), "Undetermined") << "the selection's summary";

        box->setFocus();
        const std::string chosen = ADCallName(c.call);
        if (c.how == How::ListClick) {
            box->showPopup();
            QAbstractItemView* list = box->view();
            // The list's rows are in the order of the call codes, so the code is the row to click.
            const QRect entry = list->visualRect(list->model()->index(c.call, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
        } else {
            // The list's selection starts at "Allele X", code 0.
            for (int k = 0; k < c.call; ++k)
                QTest::keyClick(box, Qt::Key_Down);
        }
        // Lets Qt deliver what the click or keys have queued, so that the checks see the settled
        // state.
        QApplication::processEvents();
        EXPECT_EQ(box->currentText().toStdString(), chosen) << "the box shows the choice";
        for (int w : selected)
            EXPECT_EQ(Well(w).markerCall[0], c.call) << w;

        // The focus leaves the box, then a click where no point lies.
        GraphWidget()->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(box->currentText().toStdString(), chosen);
        const CRect f = g->GetFrameRect();
        // A QPoint at 0,0 counts as null and serves as the sign that nothing was found yet; it
        // also ends both loops as soon as a place is found.
        QPoint empty;
        for (int y = f.top + 2; y < f.bottom && empty.isNull(); y += 5)
            for (int x = f.left + 2; x < f.right && empty.isNull(); x += 5) {
                bool near = false;
                // The nearest point must be at least 16 pixels away, horizontal and vertical
                // distance added, so that the click cannot touch a point.
                for (int k = 0; k < g->GetPointCount() && !near; ++k)
                    near = (PointPixel(k, x0, x1, y0, y1) - QPoint(x, y)).manhattanLength() < 16;
                if (!near)
                    empty = QPoint(x, y);
            }
        ASSERT_FALSE(empty.isNull());
        QTest::mouseClick(GraphWidget(), Qt::LeftButton, Qt::NoModifier, empty);
        QApplication::processEvents();
        EXPECT_FALSE(g->IsPointSelected(j));
        for (int w : selected)
            EXPECT_EQ(Well(w).markerCall[0], c.call) << w << " after the deselect";
        // The plot keeps its own copy to draw from, so the record and the point are checked
        // separately.
        EXPECT_EQ(g->GetPointCall(j), c.call);

        viewer->Deactivate();
        viewer->Activate();
        for (int w : selected)
            EXPECT_EQ(Well(w).markerCall[0], c.call) << w << " after the tab came back";
        // The point is looked up anew, because showing the tab again may have refilled the plot.
        EXPECT_EQ(g->GetPointCall(PointOf(6)), c.call);
    }
}

TEST_F(ViewerTest, ACandidateWithoutValuesGivesNoPointAndTheNextCallFindsItsOwnWell)
{
    // Well 10's marker loses its second detector: no value for one allele.
    Well(10).detectorName[1][0] = 0;
    Open();
    EXPECT_EQ(PointOf(10), -1);
    const int next = PointOf(11);
    // Wells 1 to 9 are points 0 to 8. Well 10 gives none, so well 11 moves up to 9, which is also
    // the place of well 10 among the candidates.
    ASSERT_EQ(next, 9);
    viewer->Graph()->SetPointSelected(next, true);
    // If the call were given by the place among the candidates and not by the point's own well,
    // well 10 would receive it; the last check rules that out.
    viewer->OnCallChosen("Allele X & Y");
    EXPECT_EQ(Well(11).markerCall[0], kADCallBoth);
    EXPECT_EQ(Well(10).markerCall[0], kADCallUndetermined);
}

TEST_F(ViewerTest, ANewAnalysisResetsTheShownMarkerOnlyWhenThereArePoints)
{
    Open();
    // One call in each slot: well 2 for M1, which is shown, and well 6 for M2, which is not.
    Well(2).markerCall[0] = kADCallY;
    Well(6).markerCall[1] = kADCallY;
    app->OnAnalyze(0);
    EXPECT_EQ(Well(2).markerCall[0], kADCallUndetermined);
    EXPECT_EQ(Well(6).markerCall[1], kADCallY) << "M2 is not on display";

    // An empty plot keeps the calls.
    ONSELECTWELL none;
    ClearWellSelection(none, 96);
    // An empty selection takes every point off the plot but leaves the well records alone.
    viewer->OnSelectWell(&none, true);
    ASSERT_EQ(viewer->Graph()->GetPointCount(), 0);
    Well(2).markerCall[0] = kADCallY;
    app->OnAnalyze(0);
    EXPECT_EQ(Well(2).markerCall[0], kADCallY);
}

// Wells selected on Setup before the run have no readings yet and cannot be
// plotted then; once the run has stored its readings, the next analysis and
// the next showing of the tab plot them without the user selecting again.
TEST_F(ViewerTest, WellsSelectedBeforeTheRunArePlottedOnceItsReadingsAreIn)
{
    constexpr int kReadings = 34;
    // The run: the fixture's readings stored again, frame after frame.
    const auto run = [this] {
        // Wells the fixture never reads stay out of this list and of the loop below, or well 93
        // would become a candidate after the run.
        std::vector<uint16_t> read;
        for (const auto& w : plate.Wells())
            if (w.cluster != Cluster::Unread)
                read.push_back(static_cast<uint16_t>(w.well));
        plate.Document().SetWells(read);
        // Readings are stored frame by frame, and within a frame entry i belongs to the well at
        // place i of the plate's list.
        for (size_t f = 0; f < plate.Readings().size(); ++f)
            for (size_t i = 0; i < plate.Wells().size(); ++i)
                if (plate.Wells()[i].cluster != Cluster::Unread)
                    plate.Document().SetReading(static_cast<int>(f), plate.Wells()[i].well, plate.Readings()[f][i]);
    };
    // The two ways new readings can reach the plot. The functions capture this and so find the
    // viewer through the member when they are called, not the one there was when the table was
    // built.
    const struct {
        const char* what;
        std::function<void()> arrive;
    } cases[] = {
        {"analysed after the run", [this] { app->OnAnalyze(0); }},
        {"the tab shown again after the run", [this] { viewer->Deactivate(); viewer->Activate(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (viewer) {
            viewer->DestroyWindow();
            viewer = nullptr;
        }
        // Needed in every round, as the round before has filled the document again.
        ASSERT_EQ(plate.Manager().RemoveAcquisitionDataBlock(kReadings), 0);
        Open();
        // Open has already analysed and selected every well by now, so that selection is the one
        // that must be remembered.
        ASSERT_EQ(viewer->Graph()->GetPointCount(), 0) << "nothing is read before the run";
        run();
        c.arrive();
        const int points = viewer->Graph()->GetPointCount();
        EXPECT_EQ(points, 93);
        for (int j = 0; j < points; ++j)
            EXPECT_EQ(viewer->PointWell(j), j < 92 ? j + 1 : 95) << j;
        const std::vector<int>& candidates = viewer->Candidates();
        EXPECT_EQ(std::count(candidates.begin(), candidates.end(), 93), 0) << "a well the run never read";
    }
}

// The Report on display while the user analyses again: the plot's reset of
// the calls comes before the pages are filled, so the Report says what the
// wells (and the export) now hold.
TEST_F(ViewerTest, TheReportShownAtAnalysisHasTheCallsTheAnalysisLeft)
{
    Open();
    CADResultsViewer* report = MakeReport();
    // Makes the report the panel on display, the one an analysis has to fill again.
    plate.Host().mainPanel = report;
    ONSELECTWELL all;
    ClearWellSelection(all, 96);
    for (int w = 1; w <= 96; ++w)
        SelectWell(all, w);
    report->OnSelectWell(&all, true);
    // The Call column of a well's line for marker M1.
    const auto callOf = [&](const std::string& well) {
        // A well can have a line for each of its markers, so the name alone is not enough: column
        // 0 is the well, 2 the marker and 5 the call. A well without a line gives a text that
        // matches no call.
        CADResultsGrid& grid = report->Grid();
        for (ROWCOL r = 1; r <= grid.GetRowCount(); ++r)
            if (grid.GetValueRowCol(r, grid.GridColumn(0)) == well &&
                grid.GetValueRowCol(r, grid.GridColumn(2)) == "M1")
                return grid.GetValueRowCol(r, grid.GridColumn(5));
        return std::string("(no line)");
    };
    Well(1).markerCall[0] = kADCallX;
    // Shows that the report really had the call before the analysis; otherwise the last check
    // could pass on a report that was never filled.
    report->Populate(POPULATE_ACTIVATE);
    ASSERT_EQ(callOf("A1"), "M1 VIC");

    // Goes through the menu command rather than OnAnalyze, because the order of plot and pages
    // within the command is what is being tested.
    EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0).GetID());
    EXPECT_EQ(Well(1).markerCall[0], kADCallUndetermined);
    EXPECT_EQ(callOf("A1"), "Undetermined");
    // Taken back before TearDown destroys the report together with its parent window.
    plate.Host().mainPanel = nullptr;
}

TEST_F(ViewerTest, FindsItselfForTheReportAndShowsTheHostsGrid)
{
    Open();
    // The tab answers to 100 only; the neighbouring 101 and the other graph page's number, 1, must
    // be left for others to answer.
    EXPECT_EQ(viewer->SearchID(100), viewer);
    EXPECT_EQ(viewer->SearchID(1), nullptr);
    EXPECT_EQ(viewer->SearchID(101), nullptr);
    EXPECT_EQ(viewer->GetViewerControlPtr(), viewer->Legend());
    // From here on only the request made by Activate is in the host's list.
    plate.Host().ClearCalls();
    viewer->Activate();
    const auto grid = plate.Host().CallsOf(SH_CMD_SHOWPLATEGRIDFIXED);
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(grid[0].param, 3);
    EXPECT_EQ(grid[0].data, 150);
    viewer->Deactivate();
    EXPECT_EQ(plate.Host().CountOf(SH_CMD_HIDEPLATEGRID), 1);
    EXPECT_FALSE(viewer->IsWindowVisible());
}

TEST_F(ViewerTest, BadHostAnswersGiveAnEmptyPlot)
{
    Open();
    // The host now refuses to hand over the plate's wells, so the viewer has no record to read
    // from or write to.
    plate.Host().answerPlateWells = false;
    viewer->Populate(POPULATE_ACTIVATE);
    EXPECT_EQ(viewer->Graph()->GetPointCount(), 0);
    // Neither a call nor the end of an analysis may rely on records that were not given; getting
    // past these two lines is the test.
    viewer->OnCallChosen("NTC");
    viewer->OnAnalysisDone();
    plate.Host().answerPlateWells = true;
    viewer->Populate(POPULATE_ACTIVATE);
    EXPECT_EQ(viewer->Graph()->GetPointCount(), 93);
    // Markers taken off the plate since the last look: the first entry.
    Choose(IDC_AD_MARKER, "M2");
    ASSERT_EQ(viewer->GetCurrentMarker(), "M2");
    // A zero first character empties the name, so slot 1 no longer has a marker on any well and M2
    // must leave the list.
    for (int w = 1; w <= 96; ++w)
        Well(w).markerName[1][0] = 0;
    viewer->Populate(POPULATE_ACTIVATE);
    EXPECT_EQ(viewer->GetCurrentMarker(), "M1");
    EXPECT_EQ(Entries(IDC_AD_MARKER), std::vector<std::string>{"M1"});
    // A call chosen while no well is marked changes nothing.
    viewer->OnCallChosen("NTC");
    // Shows that the chosen NTC reached no well, as no point was selected.
    EXPECT_EQ(Well(6).markerCall[0], kADCallUndetermined);
    // A plate of fewer wells than the document's: only its wells count.
    plate.Host().plate = TAGPLATE(48, "");
    // The new plate has 48 wells where the selection still covers 96; reading on by the selection
    // would run past its end.
    viewer->Populate(POPULATE_ACTIVATE);
    EXPECT_EQ(viewer->Graph()->GetPointCount(), 0) << "its wells name no marker";
}

TEST_F(ViewerTest, StripAndLegendSitBesideTheFrameAtAnySize)
{
    for (CRect size : {CRect(0, 0, 860, 600), CRect(0, 0, 640, 420)}) {
        SCOPED_TRACE(size.Width());
        if (viewer) {
            viewer->DestroyWindow();
            viewer = nullptr;
        }
        Open(size);
        viewer->ManageGeometry();
        CRect graph, strip, legend, client;
        viewer->Graph()->GetWindowRect(&graph);
        viewer->Strip()->GetWindowRect(&strip);
        viewer->Legend()->GetWindowRect(&legend);
        viewer->GetClientRect(&client);
        const CRect frame = viewer->Graph()->GetFrameRect();
        // The frame is measured from the graph's own corner while the windows are measured in the
        // viewer, so the graph's position has to be added before the two can be compared.
        EXPECT_EQ(strip.left, graph.left + frame.left);
        EXPECT_EQ(strip.top, client.top + 6);
        EXPECT_EQ(legend.left, client.right - legend.Width() - 10);
        EXPECT_EQ(legend.top, graph.top + frame.top);
        CRect plot(graph.left + frame.left, graph.top + frame.top, graph.left + frame.right, graph.top + frame.bottom);
        // Touching edges do not count: a right edge at 100 and a left edge at 100 are side by
        // side, as 100 < 100 is false.
        auto overlap = [](const CRect& a, const CRect& b) {
            return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        };
        EXPECT_FALSE(overlap(strip, legend)) << "strip and legend";
        EXPECT_FALSE(overlap(strip, plot)) << "strip and plot";
        EXPECT_FALSE(overlap(legend, plot)) << "legend and plot";
        const QImage page = viewer->GetWidget()->grab().toImage();
        page.save(QString(ALLELIC_TEST_OUT) + "/allelic-tab-" + QString::number(size.Width()) + ".png");
        // The legend's swatches in the call colours, its labels as shown.
        const QImage shown = viewer->Legend()->GetWidget()->grab().toImage();
        for (int c = 0; c < 5; ++c) {
            CRect s;
            viewer->Legend()->Swatch(c)->GetWindowRect(&s);
            const COLORREF colour = ADCallColour(c);
            // A point a little inside the swatch, clear of any border. The swatch's rectangle is
            // used directly as a place in the picture of the legend.
            EXPECT_EQ(shown.pixelColor(s.left + 9, s.top + 6), QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)))
                << c;
        }
        // The legend writes this entry without blanks round the ampersand, unlike the call list's
        // "Allele X & Y".
        auto* third = qobject_cast<QLabel*>(viewer->Legend()->GetDlgItem(2002)->GetWidget());
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->text().toStdString(), "Allele X&Y");
    }
}

TEST_F(ViewerTest, ToolButtonsPushOneAtATimeAndADoubleClickUndoesTheZoom)
{
    Open();
    CADViewerControl* strip = viewer->Strip();
    // Runs downwards so that the first click already changes something if tool 0 is the one in
    // force at the start. A button's index is also its tool number.
    for (int t = 4; t >= 0; --t) {
        QTest::mouseClick(strip->m_Buttons[t].GetWidget(), Qt::LeftButton);
        EXPECT_EQ(viewer->Graph()->GetTool(), t);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(strip->m_Buttons[k].IsPushed(), k == t);
    }
    // Stands for a zoom: an axis on a fixed range, which the double click has to set back to
    // automatic.
    viewer->Graph()->SetAxisScaleType(0, GRAPH_SCALE_MANUAL);
    QTest::mouseDClick(strip->m_Buttons[4].GetWidget(), Qt::LeftButton);
    int type = -1;
    viewer->Graph()->GetAxisScaleType(0, type);
    EXPECT_EQ(type, GRAPH_SCALE_AUTO);
    // The double click undoes the zoom but leaves the button's own tool chosen.
    EXPECT_EQ(viewer->Graph()->GetTool(), kADToolZoomOut);
    for (const char* face : {"ARROWU", "LASSOD", "PANF", "ZOOMINX", "ZOOMOUTU"}) {
        const QImage image = ADToolBitmap(face);
        EXPECT_EQ(image.size(), QSize(21, 20)) << face;
    }
    EXPECT_TRUE(ADToolBitmap("ARROWQ").isNull());
    // The pushed and the raised face must differ, or the user could not see which tool is in
    // force.
    EXPECT_NE(ADToolBitmap("ARROWU"), ADToolBitmap("ARROWD"));
}

// A lab user's session: every well selected, a band dragged round each
// cluster where the fixture's truth puts it and its call chosen, then the
// results exported and read back with Python's csv module.
TEST_F(ViewerTest, ALabUserCallsEachClusterByBandAndExportsThem)
{
    Open();
    double x0, x1, y0, y1;
    FitRanges(x0, x1, y0, y1);
    // A pre-read index below 0 means there is none. The clusters lie elsewhere once the pre-read
    // is taken off, so the box needs to know.
    const bool corrected = app->GetAnalysis()->GetPreReadIndex() >= 0;
    struct Group {
        Cluster cluster;
        const char* call;
    } groups[] = {{Cluster::AlleleX, "Allele X"}, {Cluster::AlleleY, "Allele Y"}, {Cluster::Both, "Allele X & Y"},
                  {Cluster::NTC, "NTC"}};
    for (const Group& g : groups) {
        double bx0, bx1, by0, by1;
        ASSERT_TRUE(KnownClusters::Box(g.cluster, corrected, bx0, bx1, by0, by1));
        // Dragged within the plot, as a user drags: a box reaching past the
        // frame is cut at its edge.
        const CRect f = viewer->Graph()->GetFrameRect();
        auto inside = [&f](QPoint p) {
            // The frame's right and bottom edges are already outside, hence the minus one; a press
            // outside the frame would not begin a band in the plot.
            return QPoint(std::clamp(p.x(), static_cast<int>(f.left), static_cast<int>(f.right) - 1),
                          std::clamp(p.y(), static_cast<int>(f.top), static_cast<int>(f.bottom) - 1));
        };
        // The top left corner takes the lower x and the higher y, because high values are at the
        // top of the plot.
        const QPoint topLeft = inside(At(static_cast<float>(bx0), static_cast<float>(by1), x0, x1, y0, y1));
        const QPoint bottomRight = inside(At(static_cast<float>(bx1), static_cast<float>(by0), x0, x1, y0, y1));
        // Pressed, moved twice and released, as a band needs movement between the two ends. No key
        // is held, so each band starts a new selection; with the old one kept, the next call would
        // overwrite the cluster before.
        QTest::mousePress(GraphWidget(), Qt::LeftButton, Qt::NoModifier, topLeft);
        QTest::mouseMove(GraphWidget(), (topLeft + bottomRight) / 2);
        QTest::mouseMove(GraphWidget(), bottomRight);
        QTest::mouseRelease(GraphWidget(), Qt::LeftButton, Qt::NoModifier, bottomRight);
        Choose(IDC_AD_CALL, g.call);
    }
    GraphWidget()->grab().toImage().save(QString(ALLELIC_TEST_OUT) + "/allelic-called.png");

    CADResultsViewer* report = MakeReport();
    const auto path = Base() / "calls.csv";
    presenter.ScriptFilePick({path.string()});
    // The report was never given a selection; the export writes every well that has a marker
    // regardless.
    report->ExportResults();
    ASSERT_TRUE(std::filesystem::exists(path));
    const auto script = Base() / "calls.py";
    // Columns are found by their headings, so the check does not depend on their order in the
    // file.
    std::ofstream(script) << "import csv, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
                             "head = rows[0]\n"
                             "for r in rows[1:]:\n"
                             "    print(r[head.index('Well')], r[head.index('Marker')], r[head.index('Call')], sep='|')\n";
    const auto read = orvex::testing::RunCommand("/usr/bin/python3 '" + script.string() + "' '" + path.string() + "'");
    ASSERT_EQ(0, read.status) << read.output;
    std::map<std::string, std::string> calls; // "A1|M1" -> call
    std::istringstream lines(read.output);
    for (std::string line; std::getline(lines, line);) {
        // The last bar is the one before the call: "A1|M1|M1 VIC" splits into the key "A1|M1" and
        // the call "M1 VIC".
        const size_t bar = line.rfind('|');
        calls[line.substr(0, bar)] = line.substr(bar + 1);
    }
    int checked = 0;
    for (const auto& w : plate.Wells()) {
        // Twelve wells to a row: well 12 is A12, and well 13 gives 12 / 12 = 1, the letter B, with
        // 12 % 12 + 1 = 1, so B1.
        const std::string name = std::string(1, static_cast<char>('A' + (w.well - 1) / 12)) + std::to_string((w.well - 1) % 12 + 1);
        const char* expected = w.cluster == Cluster::AlleleX ? "M1 VIC"
                               : w.cluster == Cluster::AlleleY ? "M1 FAM"
                               : w.cluster == Cluster::Both    ? "Both"
                               : w.cluster == Cluster::NTC     ? "NTC"
                                                               : "Undetermined";
        // Asked first, because the lookup by brackets below would add an empty entry for a missing
        // well and report a wrong call instead of a missing line.
        ASSERT_TRUE(calls.count(name + "|M1")) << name;
        EXPECT_EQ(calls[name + "|M1"], expected) << name << " " << aptest::ClusterName(w.cluster);
        ++checked;
    }
    EXPECT_GE(checked, 90);
}

// The report's graph page: the tab printed through the host's search for
// panel 100, read back with pdftotext -bbox.
TEST_F(ViewerTest, TheReportsGraphPageCarriesTheTitlesWithTheAlleleNames)
{
    Open();
    // The host's search for panel 100 starts from its main panel, so the report finds the tab only
    // if it is there.
    plate.Host().mainPanel = viewer;
    CADResultsViewer* report = MakeReport();
    report->Settings().m_bGraphSelected[0] = FALSE;
    report->Settings().m_bGraphSelected[1] = TRUE;
    const std::string pdf = (Base() / "graph.pdf").string();
    const orvex::fw::PrintFn begin = [report](CDC& dc, CPrintInfo& info) { report->OnBeginPrinting(&dc, &info); };
    const orvex::fw::PrintFn page = [report](CDC& dc, CPrintInfo& info) {
        report->OnPreparePrintDC(&dc, &info);
        report->OnPrint(&dc, &info);
        // PrintToPdf is given a function for the beginning and one for the page but none for the
        // end, so the last page closes the print itself.
        if (info.m_nCurPage == info.GetMaxPage())
            report->OnEndPrinting(&dc, &info);
    };
    ASSERT_TRUE(orvex::fw::PrintToPdf(pdf, page, QPageSize::A4, 300, begin));
    const int last = aptest::PdfPageCount(pdf);
    // One graph is chosen, so there is one page after the text, and the words of the plot are
    // looked for on that last page.
    ASSERT_EQ(last, report->TextPages() + 1);
    const auto words = aptest::ReadPdfWords(pdf);
    const auto title = aptest::FindWords(words, "Discrimination", last);
    ASSERT_FALSE(title.empty());
    // pdftotext splits at blanks, so "(M1 VIC)" is two words and the detector's part carries the
    // closing bracket. That also keeps it apart from a plain "VIC" elsewhere.
    const auto vic = aptest::FindWords(words, "VIC)", last);
    const auto fam = aptest::FindWords(words, "FAM)", last);
    ASSERT_FALSE(vic.empty()) << "Allele X (M1 VIC)";
    ASSERT_FALSE(fam.empty()) << "Allele Y (M1 FAM)";
    // Positions grow downwards from the top of the page, so the smaller y is the higher word.
    EXPECT_LT(title.front().yMax, vic.front().yMin) << "the title above, the X title below the plot";
    EXPECT_LT(fam.front().xMax, vic.front().xMin) << "the Y title on the left";
    EXPECT_FALSE(aptest::FindWords(words, "M1", last).empty()) << "the footer names the marker";
}

// The application makes the tab in its views, before "Report", and the
// host's search for panel 100 finds it there.
class TabbedApp : public CADInternal {
public:
    using CADInternal::CADInternal;
    std::vector<std::string> labels;
    std::vector<IPanel*> panels;

protected:
    // Notes label and panel at the same index, then passes the tab on, so the views are still
    // built as in the application itself.
    void AddTab(IPanel* tabs, const char* label, IPanel* panel) override
    {
        labels.emplace_back(label);
        panels.push_back(panel);
        CADInternal::AddTab(tabs, label, panel);
    }
};

TEST_F(ViewerTest, TheApplicationsViewsHoldTheTabBeforeTheReport)
{
    // A second application beside the fixture's, since the override has to be there when the views
    // are made.
    auto tabbed = std::make_unique<TabbedApp>(&plate.Host(), &pg);
    ASSERT_EQ(0, tabbed->CreateApplication().GetID());
    CWnd window;
    window.Create(nullptr, CRect(0, 0, 900, 640), 0, true);
    // The window the views are to be made in travels as the data argument.
    tabbed->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
    ASSERT_NE(tabbed->m_pViewer, nullptr);
    const auto at = std::find(tabbed->labels.begin(), tabbed->labels.end(), "Allelic Discrimination");
    ASSERT_NE(at, tabbed->labels.end());
    // Checked before the entry after it is read; if the tab were the last one, there would be
    // nothing to compare with "Report".
    ASSERT_NE(at + 1, tabbed->labels.end());
    EXPECT_EQ(*(at + 1), "Report");
    EXPECT_EQ(tabbed->panels[static_cast<size_t>(at - tabbed->labels.begin())], tabbed->m_pViewer);
    IPanel* found = nullptr;
    // The answer comes back through the pointer handed over as data; found stays null if no panel
    // takes the number.
    plate.Host().DoCommand(tabbed.get(), SH_CMD_SEARCHID, 100, reinterpret_cast<intptr_t>(&found));
    EXPECT_EQ(found, tabbed->m_pViewer);
    // The same order as in TearDown: the window with its panels first, then the application they
    // belong to.
    window.DestroyWindow();
    tabbed.release()->DestroyApplication();
}

TEST_F(ViewerTest, WithoutAParentWindowItSaysSoAndMakesNothing)
{
    // Prepared in advance, because Create reports the missing parent in a message box and waits
    // for an answer.
    presenter.ScriptAnswer(IDOK);
    auto* orphan = new CADViewer(app.get(), &qz);
    orphan->Create("", WS_CHILD, CRect(0, 0, 300, 200), nullptr, 0xFFFF, nullptr);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Fatal Error Creating AD Results View");
    EXPECT_EQ(orphan->Graph()->GetSafeHwnd(), nullptr);
    EXPECT_EQ(orphan->Strip(), nullptr);
    EXPECT_EQ(orphan->Legend(), nullptr);
    // Nothing to plot into, nothing to break.
    EXPECT_TRUE(orphan->Populate(POPULATE_ACTIVATE));
    orphan->ManageGeometry();
    EXPECT_EQ(orphan->GetFooterDataLine(), "");
    // Without a parent no window tree will take this viewer down, so the test does it.
    orphan->DestroyWindow();
}

} // namespace

namespace {

// The keyboard in the strip and the plot: Alt+M and Alt+C put the focus into
// the marker and call lists from elsewhere in the document's window (here a
// box standing for the plate grid), also after the viewer was made again in
// the same window; a click on the plot gives the plot the focus; a viewer
// that is not shown takes no letter.
TEST_F(ViewerTest, LabelLettersLeadToTheirListsAndAClickFocusesThePlot)
{
    // A child of the parent window, which deletes it. It sits at 605, just below the 600 high
    // viewer, so it is in the same window but outside the tab.
    QWidget* grid = new QLineEdit(parent.GetWidget());
    grid->setGeometry(0, 605, 200, 24);
    grid->show();
    // The second round shows that the letters lead to the new viewer's lists and were not left
    // tied to those of the destroyed one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first viewer" : "viewer made again");
        if (viewer) {
            viewer->DestroyWindow();
            viewer = nullptr;
        }
        Open();
        parent.GetWidget()->activateWindow();
        // Focus checks mean nothing until the window is really active, and activation may arrive
        // only after the call has returned.
        ASSERT_TRUE(QTest::qWaitForWindowActive(parent.GetWidget()));
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_M, Qt::AltModifier);
        EXPECT_TRUE(Box(IDC_AD_MARKER)->hasFocus()) << "Alt+M";
        EXPECT_EQ(grid->property("text").toString(), "") << "the letter went nowhere else";
        // Back to the grid box, so that Alt+C also has to bring the focus in from outside the
        // strip.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_C, Qt::AltModifier);
        EXPECT_TRUE(Box(IDC_AD_CALL)->hasFocus()) << "Alt+C";
        if (round == 0)
            viewer->Strip()->GetWidget()->grab().toImage().save(QString(ALLELIC_TEST_OUT) + "/allelic-strip-altc.png");

        QTest::mouseClick(GraphWidget(), Qt::LeftButton, Qt::NoModifier, GraphWidget()->rect().center());
        EXPECT_TRUE(GraphWidget()->hasFocus()) << "a click on the plot";
    }
    // Another tab shown: the letters do nothing.
    viewer->ShowWindow(SW_HIDE);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_M, Qt::AltModifier);
    EXPECT_TRUE(grid->hasFocus());
}

} // namespace
