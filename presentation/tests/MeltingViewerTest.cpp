// The dissociation curve viewer: the wells and points it plots, the data
// type and detector choices, the cursor (placement, drawing, dragging), its
// picture and its printed footer.
#include "QZMeltingViewer.h"
#include "ViewerFixture.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <limits>

namespace {

using namespace qztest;

// The degree sign in UTF-8. It is kept apart from the "C" that follows it in the texts, since a C
// written straight after \xB0 would be read as another hex digit.
constexpr const char* kDegrees = "\xC2\xB0";

// Stores made-up melting curves per well and detector, makes the viewer with a selection and
// checks the rows, the cursor and the texts against numbers worked out from the curves. Cursor
// tests draw the graph before they use pixel positions, and drive the combo boxes and the mouse as
// a user would.
class MeltingViewerTest : public ViewerTest {
protected:
    void SetUp() override
    {
        // The base prepares its state first; the names are set after it and before a viewer is
        // made. FAM, at index 0, is the detector a new viewer starts with.
        ViewerTest::SetUp();
        detectors = {"FAM", "VIC"};
    }

    // points readings from 60 degrees in steps of 0.5: derivative 10 + p,
    // smoothed 1000 - p.
    static FakeMelting::Rows Curve(const char* detector, int points, float start = 60.0f)
    {
        // Steps of 0.5 are exact in a float, so the tests can compare for equality. Point 49 has
        // 84.5 degrees, derivative 59 and smoothed value 951. No points gives empty arrays.
        FakeMelting::Rows r;
        r.detector = detector;
        for (int p = 0; p < points; ++p) {
            r.temperatures.push_back(start + 0.5f * p);
            r.derivative.push_back(10.0f + p);
            r.smoothed.push_back(1000.0f - p);
        }
        return r;
    }
    // The same readings with one derivative peak, at point peak.
    static FakeMelting::Rows Peaked(const char* detector, int points, int peak)
    {
        // The derivative falls by 1 for each point away from the peak, so the maximum is unique.
        // Peak 30 lies at 60 + 0.5 * 30 = 75 degrees.
        FakeMelting::Rows r = Curve(detector, points);
        for (int p = 0; p < points; ++p)
            r.derivative[static_cast<size_t>(p)] = 100.0f - static_cast<float>(std::abs(p - peak));
        return r;
    }
    void PutMelting(int well, std::vector<FakeMelting::Rows> rows)
    {
        ASSERT_TRUE(doc.SetMeltingDataAt(new FakeMelting(std::move(rows)), well));
    }

    CQZMeltingViewer* MakeMelting(std::initializer_list<int> selected)
    {
        // The melting data has to be stored before this call, because the selection made here
        // fills the plot.
        auto* v = Make<CQZMeltingViewer>(&IQZ::CreateMeltingViewer);
        ONSELECTWELL s = Selection(selected);
        v->OnSelectWell(&s, true);
        return v;
    }

    static double Value(CQZMeltingViewer* v, int row, int column)
    {
        // Stays -1e300 where the callback reports no point. Columns go in pairs: 2p is the
        // temperature of point p and 2p + 1 its value.
        double out = -1e300;
        CQZMeltingViewer::GetDataCallback(static_cast<int16_t>(row), static_cast<int16_t>(column), &out,
                                          reinterpret_cast<intptr_t>(v));
        return out;
    }
    static CQZMeltingViewerControl& Control(CQZMeltingViewer* v)
    {
        return *static_cast<CQZMeltingViewerControl*>(v->GetViewerControlPtr());
    }
    static void Choose(CComboBox& combo, int index)
    {
        auto* box = qobject_cast<QComboBox*>(combo.GetWidget());
        // Qt sends activated only for a user's choice, not for setCurrentIndex, so the signal is
        // emitted by hand afterwards.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    static CQZMeltingGraph* Graph(CQZMeltingViewer* v) { return static_cast<CQZMeltingGraph*>(v->GetGraphPtr()); }
    // Draws once, as the screen does before anyone touches the cursor.
    static QImage Draw(CQZMeltingViewer* v) { return v->GetGraphPtr()->GetWidget()->grab().toImage(); }
};

TEST_F(MeltingViewerTest, SelectedWellsWithTheDetectorsDataBecomeRows)
{
    PutMelting(2, {Curve("FAM", 50)});
    PutMelting(5, {Curve("VIC", 50)}); // another detector only
    // FAM stands second here and starts a degree higher, so the curve must be found by its name
    // and the row can be told from well 2's.
    PutMelting(9, {Curve("VIC", 50), Curve("FAM", 50, 61.0f)});
    CQZMeltingViewer* v = MakeMelting({2, 5, 9});
    EXPECT_EQ(v->SearchID(6), v);
    EXPECT_EQ(v->GetViewerPanelTitle(), "Dissociation Curve");
    // Well 5 has no FAM curve and takes no row, so row 1 is well 9. Fifty points make 100 columns.
    ASSERT_EQ(v->GetRows(), 2);
    ASSERT_EQ(v->GetCols(), 100);
    EXPECT_EQ(Value(v, 0, 0), 60.0);
    EXPECT_EQ(Value(v, 0, 1), 10.0);
    // The last pair holds point 49: 61 + 24.5 = 85.5 degrees, and the derivative 59.
    EXPECT_EQ(Value(v, 1, 98), 61.0 + 0.5 * 49);
    EXPECT_EQ(Value(v, 1, 99), 10.0 + 49);
    char text[32];
    // The viewer is passed along because this title depends on its chosen data type.
    CQZMeltingViewer::GetStringCallback(6, text, sizeof text, reinterpret_cast<intptr_t>(v));
    EXPECT_STREQ(text, "Derivative");

    // Raw: the reporter values and the title.
    Choose(Control(v).m_DataTypeCombo, 1);
    EXPECT_EQ(Value(v, 0, 1), 1000.0);
    EXPECT_EQ(Value(v, 1, 99), 1000.0 - 49);
    CQZMeltingViewer::GetStringCallback(6, text, sizeof text, reinterpret_cast<intptr_t>(v));
    EXPECT_STREQ(text, "Raw");

    // The other detector: well 5 and well 9.
    Choose(Control(v).m_DetectorCombo, 1);
    EXPECT_EQ(Control(v).m_strCurrentDetector, "VIC");
    // The count is 2 as before, but the rows are now wells 5 and 9.
    EXPECT_EQ(v->GetRows(), 2);
    // A refill keeps the choice.
    v->Populate(POPULATE_ANALYSIS);
    EXPECT_EQ(Control(v).m_strCurrentDetector, "VIC");
}

// The cursor, and the Tm shown, start on the melting point of the first
// plotted well: its derivative's peak away from the melt's ends. A new
// first well or detector moves it there; while the same curve leads the
// plot, the place the user dragged it to stays.
TEST_F(MeltingViewerTest, TheCursorStartsOnTheFirstWellsMeltingPoint)
{
    PutMelting(2, {Peaked("FAM", 60, 30), Peaked("VIC", 60, 40)});
    PutMelting(4, {Peaked("FAM", 60, 20)});
    // Spikes at the ends of the melt are no melting point.
    FakeMelting::Rows edges = Peaked("FAM", 60, 45);
    // The spikes, at points 3 and 55 of 60, are far higher than the real peak of 100. A plain
    // maximum would put the cursor at 61.5 or 87.5 degrees instead of 82.5.
    edges.derivative[3] = edges.derivative[55] = 1e6f;
    PutMelting(6, {edges});
    CQZMeltingViewer* v = MakeMelting({2, 4});
    // The order matters, as each case starts from the cursor the one before left. Well 9 has no
    // data and must not disturb well 6. The last case returns to well 2 with FAM, from which the
    // drag below starts.
    const struct {
        std::vector<int> wells;
        int detector;
        float tm;
    } cases[] = {
        {{2, 4}, 0, 75.0f}, {{4}, 0, 70.0f}, {{6, 9}, 0, 82.5f}, {{2}, 1, 80.0f}, {{2}, 0, 75.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.wells) + " detector " + std::to_string(c.detector));
        ONSELECTWELL s;
        // Clears the marks of all 96 wells before the case's own are set.
        ClearWellSelection(s, 96);
        for (int w : c.wells)
            SelectWell(s, w);
        v->OnSelectWell(&s, true);
        // Chosen only when it differs, so that most cases test the move caused by the selection
        // alone.
        if (Control(v).m_DetectorCombo.GetCurSel() != c.detector)
            Choose(Control(v).m_DetectorCombo, c.detector);
        Draw(v);
        EXPECT_FLOAT_EQ(Graph(v)->GetCursorTemperature(), c.tm);
        char shown[32];
        std::snprintf(shown, sizeof shown, "Tm = %.1f %sC", double(c.tm), kDegrees);
        EXPECT_EQ(v->GetCursorText(), shown);
        EXPECT_EQ(Control(v).GetDlgItemText(IDC_QZ_MELT_CURSOR), shown);
    }

    // Dragged elsewhere, the cursor stays through another data type and a
    // new population of the same wells.
    QWidget* w = v->GetGraphPtr()->GetWidget();
    CRect f;
    Graph(v)->GetFrameDeviceRect(f);
    // The press goes exactly on the cursor's line, halfway down the frame, so that it starts a
    // drag.
    const int x = Graph(v)->CursorX(), y = (f.top + f.bottom) / 2;
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    QTest::mouseMove(w, QPoint(x - 60, y));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(x - 60, y));
    const float dragged = Graph(v)->GetCursorTemperature();
    // Makes sure the drag really left the melting point at 75 degrees; otherwise the last check
    // would pass without proving anything.
    ASSERT_LT(dragged, 74.0f);
    Choose(Control(v).m_DataTypeCombo, 1);
    v->Populate(POPULATE_ANALYSIS);
    EXPECT_FLOAT_EQ(Graph(v)->GetCursorTemperature(), dragged);
}

// On screen, each new selection shows its own curves over the whole graph
// window, not the last selection's with the cursor's old and new bands
// repainted: the page's own repaint leaves out the graph window over it.
TEST_F(MeltingViewerTest, ANewSelectionShowsItsCurvesOnScreen)
{
    PutMelting(1, {Peaked("FAM", 60, 15)});
    PutMelting(2, {Peaked("FAM", 60, 40)});
    PutMelting(3, {Curve("FAM", 60)});
    CQZMeltingViewer* v = MakeMelting({1});
    QWidget* top = parent.GetWidget();
    // The test reads real screen pixels, so the window has to be shown before the first grab.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    QWidget* graph = v->GetGraphPtr()->GetWidget();
    // What the screen holds over the graph window once the program is idle.
    const auto shown = [&] {
        // Several rounds, because handling one event can post another, such as a repaint.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        // The whole top window is grabbed and then cut to the graph, so what is really visible
        // there counts. Both sides of the comparison use the same 32-bit format, so a difference
        // in format cannot pass for one in content.
        const QImage window =
            QGuiApplication::primaryScreen()->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return window.copy(QRect(graph->mapTo(top, QPoint(0, 0)), graph->size()));
    };
    const auto differing = [](const QImage& a, const QImage& b) {
        // Images of unequal size count as more than wholly different, which also keeps the loop
        // from reading outside b.
        if (a.size() != b.size())
            return a.width() * a.height() + 1;
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    QImage last = shown();
    ASSERT_FALSE(last.isNull());
    // Goes from one curve to another, to two, to none and back to one; neighbouring selections
    // always differ, so each step must change the screen.
    const std::vector<int> selections[] = {{2}, {1, 3}, {}, {3}};
    for (const std::vector<int>& wells : selections) {
        SCOPED_TRACE(::testing::PrintToString(wells));
        ONSELECTWELL s;
        ClearWellSelection(s, 96);
        for (int w : wells)
            SelectWell(s, w);
        v->OnSelectWell(&s, true);
        // Taken before Draw below, so that the extra drawing cannot have any part in what the
        // screen shows.
        const QImage now = shown();
        EXPECT_GT(differing(now, last), 0) << "the screen did not change";
        // A change alone is not enough, as a half-repainted window changes too; each pixel has to
        // match a full drawing.
        EXPECT_EQ(differing(now, Draw(v).convertToFormat(QImage::Format_RGB32)), 0)
            << "pixels on screen unlike the graph's own drawing";
        last = now;
    }
}

TEST_F(MeltingViewerTest, BadMeltingDataIsLeftOutNeverReadPast)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FakeMelting::Rows odd = Curve("FAM", 3);
    // Only the middle temperature is spoiled, so the points on either side of it must still be
    // plotted.
    odd.temperatures[1] = nan;
    odd.derivative.clear(); // no derivative row: zeros
    PutMelting(1, {Curve("FAM", 4)});
    PutMelting(2, {odd});
    PutMelting(3, {Curve("FAM", 0)}); // empty arrays: no temperatures
    PutMelting(4, {Curve("FAM", 9)}); // longer: cut to the first well's four
    CQZMeltingViewer* v = MakeMelting({1, 2, 3, 4});
    // Well 3 gives no row, so row 1 is well 2 and row 2 is well 4. The width is the first well's:
    // four points, eight columns.
    ASSERT_EQ(v->GetRows(), 3);
    ASSERT_EQ(v->GetCols(), 8);
    EXPECT_EQ(Value(v, 1, 0), 60.0);
    EXPECT_EQ(Value(v, 1, 1), 0.0) << "missing derivative";
    EXPECT_EQ(Value(v, 1, 2), -1e300) << "NaN temperature";
    // Column 6 is the temperature of point 3, but well 2 has only points 0 to 2.
    EXPECT_EQ(Value(v, 1, 6), -1e300) << "past the well's own points";
    // Column 7 is the value of point 3, 10 + 3 = 13, the last one kept of well 4's nine.
    EXPECT_EQ(Value(v, 2, 7), 13.0);
}

TEST_F(MeltingViewerTest, AllDetectorsPlotNothingAndDrawNoCursor)
{
    // The well has a curve stored under "ALL" too, so the empty plot comes from the name being
    // treated apart, not from missing data.
    PutMelting(1, {Curve("ALL", 5), Curve("FAM", 5)});
    for (const char* name : {"ALL", "all"}) {
        SCOPED_TRACE(name);
        // Replaced before the viewer is made. Both spellings must act alike, so letter case does
        // not count.
        detectors = {name};
        CQZMeltingViewer* v = MakeMelting({1});
        EXPECT_EQ(v->GetRows(), 1);
        EXPECT_EQ(v->GetCols(), 1);
        EXPECT_FALSE(v->CursorShown());
        const QImage image = Draw(v);
        const int x = Graph(v)->CursorX();
        // Looks for the colour of the cursor's middle line down its column, staying 20 pixels
        // clear of the top and bottom edges.
        for (int y = 20; y < image.height() - 20; y += 10)
            EXPECT_FALSE(NearColour(image.pixel(x, y), RGB(96, 192, 96), 10)) << y;
        // Ends this pass's viewer before the next pass makes its own.
        v->DestroyWindow();
    }
}

TEST_F(MeltingViewerTest, NewTemperatureRangeMovesTheCursor)
{
    PutMelting(1, {Curve("FAM", 50)});
    CQZMeltingViewer* v = MakeMelting({1});
    Draw(v);
    // Axis 0 is the temperature. Setting 70 to 90 puts the cursor 0.1 degree above the lower end.
    Graph(v)->SetAxisScaleManualRange(0, 70, 90);
    // Compared with a tolerance because 70.1 has no exact float value.
    EXPECT_NEAR(Graph(v)->GetCursorTemperature(), 70.1, 1e-4);
    EXPECT_EQ(v->GetCursorText(), std::string("Tm = 70.1 ") + kDegrees + "C");
    // The strip's label, the cursor text and the footer must all follow the range at once, without
    // a refill.
    EXPECT_EQ(Control(v).GetDlgItemText(IDC_QZ_MELT_CURSOR), v->GetCursorText());
    EXPECT_EQ(v->GetFooterDataLine(), std::string("Detector = FAM, Tm = 70.1 ") + kDegrees + "C");
    // A range outside the plot's is brought one pixel inside.
    Graph(v)->SetAxisScaleManualRange(1, 0, 100);
    EXPECT_NEAR(Graph(v)->GetCursorTemperature(), 70.1, 1e-4) << "the value axis leaves the cursor";
}

TEST_F(MeltingViewerTest, PressNearTheCursorDragsIt)
{
    PutMelting(1, {Curve("FAM", 50)});
    CQZMeltingViewer* v = MakeMelting({1});
    Draw(v);
    // The range is set and drawn before any position is read, since both the frame and the
    // cursor's pixel depend on it.
    Graph(v)->SetAxisScaleManualRange(0, 70, 90);
    Draw(v);
    QWidget* w = v->GetGraphPtr()->GetWidget();
    CRect f;
    (*Graph(v)).GetFrameDeviceRect(f);
    const int x = Graph(v)->CursorX();
    const int y = (f.top + f.bottom) / 2;
    struct Case {
        int distance;
        bool drags;
    } cases[] = {{10, true}, {-10, true}, {11, false}, {-11, false}};
    for (const Case& c : cases) {
        host.ClearCalls();
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(x + c.distance, y));
        EXPECT_EQ(Graph(v)->IsDragging(), c.drags) << c.distance;
        // The calls were cleared for this case, so a press that misses must leave none. One that
        // hits tells the host exactly once, with data 1.
        const auto set = host.CallsOf(SH_CMD_SETMELTCURSOR);
        EXPECT_EQ(set.size(), c.drags ? 1u : 0u) << c.distance;
        if (!set.empty()) {
            EXPECT_EQ(set[0].data, 1);
        }
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(x + c.distance, y));
        EXPECT_FALSE(Graph(v)->IsDragging());
        // The release sends 0 even when no drag had begun.
        EXPECT_EQ(host.CallsOf(SH_CMD_SETMELTCURSOR).back().data, 0);
        EXPECT_EQ(Graph(v)->CursorX(), x) << "a press alone does not move it";
    }

    // Dragged past the right edge it stops one pixel inside.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    // Moves in steps of 25 pixels, so the cursor follows through the plot and then over the edge
    // instead of jumping there.
    for (int to = x; to < f.right + 40; to += 25)
        QTest::mouseMove(w, QPoint(to, y));
    QTest::mouseMove(w, QPoint(f.right + 40, y));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(f.right + 40, y));
    EXPECT_EQ(Graph(v)->CursorX(), f.right - 1);
    const std::string label = Control(v).GetDlgItemText(IDC_QZ_MELT_CURSOR);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Tm = %.1f %sC", double(Graph(v)->GetCursorTemperature()), kDegrees);
    EXPECT_EQ(label, expected);
    // One pixel inside the right edge is just under the range's end of 90 degrees.
    EXPECT_GT(Graph(v)->GetCursorTemperature(), 89.0f);
}

TEST_F(MeltingViewerTest, PictureShowsCurvesAndTheCursorsLines)
{
    PutMelting(1, {Curve("FAM", 50)});
    CQZMeltingViewer* v = MakeMelting({1});
    Draw(v);
    Graph(v)->SetAxisScaleManualRange(0, 70, 90);
    QTest::mouseClick(v->GetGraphPtr()->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    const QImage image = Draw(v);
    v->GetWidget()->grab().toImage().save(QString(QZ_TEST_OUT) + "/melting-cursor.png");
    CRect f;
    (*Graph(v)).GetFrameDeviceRect(f);
    const int x = Graph(v)->CursorX();
    const int y = (f.top + f.bottom) / 2;
    // The cursor is three pixels wide: a light green middle line with a darker one on each side.
    EXPECT_TRUE(NearColour(image.pixel(x - 1, y), RGB(0, 128, 0), 10));
    EXPECT_TRUE(NearColour(image.pixel(x + 1, y), RGB(0, 128, 0), 10));
    EXPECT_TRUE(NearColour(image.pixel(x, y), RGB(96, 192, 96), 10));
    // The curve's point at 80 degrees (reading 40, derivative 50).
    CPoint p;
    ASSERT_TRUE((*Graph(v)).WorldToDevice(80.0f, 50.0f, p));
    COLORREF colour = 0;
    // The curve's colour is asked of the graph, so this check does not depend on a particular
    // palette.
    v->GetGraphPtr()->GetSeries_Color(0, colour);
    EXPECT_TRUE(ColourAround(image, p.x, p.y, colour));
}

TEST_F(MeltingViewerTest, PrintedFooterNamesDetectorAndCursor)
{
    PutMelting(1, {Curve("FAM", 50)});
    CQZMeltingViewer* v = MakeMelting({1});
    Draw(v);
    Graph(v)->SetAxisScaleManualRange(0, 70, 90);
    const std::string pdf = std::string(QZ_TEST_OUT) + "/melting-footer.pdf";
    // The footer is printed after the range was set, so it has to show the moved cursor.
    ASSERT_TRUE(orvex::fw::PrintToPdf(pdf, [&](CDC& dc, CPrintInfo& info) { v->OnPrint(&dc, &info); }));
    const auto words = PdfWords(pdf);
    const PdfWord* first = FindWord(words, "Detector");
    ASSERT_NE(first, nullptr);
    std::string line;
    // Gathers the words whose height on the page is within half a point of "Detector", in the
    // order they were read from the PDF. Comparing the whole line also catches any extra word
    // printed beside it.
    for (const PdfWord& w : words)
        if (std::abs(w.y0 - first->y0) < 0.5)
            line += (line.empty() ? "" : " ") + w.text;
    EXPECT_EQ(line, std::string("Detector = FAM, Tm = 70.1 ") + kDegrees + "C");
}

} // namespace
