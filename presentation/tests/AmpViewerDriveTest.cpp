// The amplification page as the user sees and drives it: pixels of known
// curves, a run in progress, the docked bar of mixed thresholds, the combos,
// the threshold edit, Auto Ct under "All", dragging, and the printed page.
#include "AmpFixture.h"
#include "Profile.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>

#include <cmath>

namespace amp_viewer_drive_test {

using namespace qztest;

// Plays the user's part on the amplification page: it picks from the combos, types, clicks, drags
// and prints, then checks what came of it. Results are read from grabbed pixels, the document's
// settings and the requests the host recorded, and for print from the PDF through pdftotext and
// pdftoppm. Open gives the usual finished run with two wells selected; tests that need another
// document or run state fill the document and host themselves before Make. Tests that turn values
// into rows first put the axis into a known linear range.
constexpr QRgb kSeries[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(128, 0, 128)};
// The bar's colour while no new analysis is pending; the bar turns red when one is.
constexpr QRgb kCleanLine = qRgb(0x60, 0xC0, 0x60);

class AmpPage : public AmpViewerTest {
protected:
    // The frames are the readings in the raw block; the curves hold 40 values whatever their
    // number. No axis is set here, so a test that uses RowOf calls LinearAxis afterwards.
    void Open(int frames = 40)
    {
        StraightLines(doc, host, frames);
        ASSERT_NE(Make(&host), nullptr);
        ONSELECTWELL sel = Selection(96, {1, 2});
        viewer->OnSelectWell(&sel, true);
    }
    // Column of cycle c (from 1): from the frame and the cycle axis's range.
    int ColumnOf(double cycle) const
    {
        // On an axis from 1 to 40 and a frame from column 50 to 440 a cycle is 10 columns wide, so
        // cycle 14 lies at 50 + 13 * 10 = 180. The range is read from the graph on each call, so a
        // changed axis is followed.
        const CRect f = Frame();
        double lo = 0, hi = 0;
        short flag = 0;
        CPresentationGraphics::GetAxisScaleMinMax(Graph()->GetGraph(), 2, &lo, &hi, &flag);
        return static_cast<int>(std::lround(f.left + (cycle - lo) * (f.right - f.left) / (hi - lo)));
    }
    static bool Near(const QImage& img, int x, int y, QRgb colour)
    {
        // Looks at the pixel and its eight neighbours, as the computed place and the drawn line
        // may round differently; points outside the image are skipped.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (img.valid(x + dx, y + dy) && img.pixel(x + dx, y + dy) == colour)
                    return true;
        return false;
    }
    QComboBox* Combo(int id) const { return qobject_cast<QComboBox*>(Control()->GetDlgItem(id)->GetWidget()); }
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(Control()->GetDlgItem(id)->GetWidget()); }
    void Pick(int id, const QString& text)
    {
        QComboBox* c = Combo(id);
        const int index = c->findText(text);
        // A failed assertion here leaves only this helper; the test that called it goes on.
        ASSERT_GE(index, 0) << text.toStdString();
        c->setCurrentIndex(index);
        // Setting the index from code does not emit activated, which Qt keeps for a user's choice,
        // so it is emitted by hand. It is sent even when the index did not change, which lets a
        // test choose the same entry twice.
        emit c->activated(index);
        orvex::fw::ProcessPosted();
    }

    AmpDocument doc;
    AmpHost host{&doc};
};

TEST_F(AmpPage, KnownCurvesLieWhereTheirCyclesAre)
{
    Open();
    Pick(IDC_QZ_AMP_DETECTOR, "All");
    LinearAxis(0, 1);
    const QImage img = GrabGraph();
    Save(GrabViewer(), "amp-lines.png");
    // Two wells times two detectors.
    ASSERT_EQ(viewer->GetSeriesFilled(), 4);
    // Series are numbered well by well with FAM before VIC, so well 2's VIC is series 3 and takes
    // the fourth colour.
    int row = 0;
    for (int well : {1, 2})
        for (bool fam : {true, false}) {
            for (int cycle : {2, 5, 12, 20, 27, 34, 39}) {
                // Cycles count from 1 and the line functions from 0: FAM of well 2 at cycle 12 is
                // 0.1 + 0.02 * 11 + 0.05 = 0.37.
                const double v = fam ? FamLine(well, cycle - 1) : VicLine(well, cycle - 1);
                EXPECT_TRUE(Near(img, ColumnOf(cycle), RowOf(v), kSeries[row]))
                    << "series " << row << " cycle " << cycle;
            }
            ++row;
        }
    // The bar of the shown detector's threshold, in its clean colour.
    CString detector;
    Control()->cboDetectorGetWindowText(detector);
    EXPECT_EQ(detector, "All");
    EXPECT_EQ(img.pixel(Frame().CenterPoint().x, RowOf(0.5)), kCleanLine);
}

TEST_F(AmpPage, RunInProgressShowsReadCyclesAsDeltaRnOnly)
{
    // The run's axis settings go into the profile before the viewer is made, so they are there
    // when it sets up its scale.
    orvex::WriteProfileString("RealTime", "Y Min", "0");
    orvex::WriteProfileString("RealTime", "Y Max", "1");
    orvex::WriteProfileInt("RealTime", "Linear Mode", 0);
    StraightLines(doc, host, 20);
    // StraightLines has just marked the document as finished, so the flags of a run in progress
    // must be set after it.
    host.dataFlag = 0;
    host.dataFlag2 = 1;
    host.runFinished = 0;
    host.running = 1;
    ASSERT_NE(Make(&host), nullptr);
    // The data list shows the Ct plot; the run still draws delta Rn.
    Combo(IDC_QZ_AMP_DATA)->setCurrentIndex(AMP_PLOT_CT);
    ONSELECTWELL sel = Selection(96, {1, 2});
    viewer->OnSelectWell(&sel, true);
    EXPECT_EQ(Graph()->GetPlotType(), AMP_PLOT_DELTA_RN);
    // The columns follow the host's 40 cycles, not the 20 readings taken so far.
    EXPECT_EQ(Graph()->GetCols(), 40);
    EXPECT_TRUE(Graph()->IsRealTimeRunning());
    EXPECT_FALSE(Combo(IDC_QZ_AMP_DATA)->isEnabled());
    int log = 1;
    Graph()->GetAxisLog(1, log);
    EXPECT_EQ(log, 0);
    double lo = 0, hi = 0;
    Graph()->GetAxisScaleManualRange(1, lo, hi);
    // RowOf works with the fixture's own copy of the range, which has to match the axis the viewer
    // chose.
    axisLow = lo;
    axisHigh = hi;
    const QImage img = GrabGraph();
    Save(GrabViewer(), "amp-run.png");
    // Cycle 10 of well 1's FAM is 0.1 + 0.02 * 9 = 0.28.
    EXPECT_TRUE(Near(img, ColumnOf(10), RowOf(FamLine(1, 9)), kSeries[0]));
    // The curves hold values for 40 cycles but only 20 have been read, so no series colour may
    // appear to the right of cycle 20. Two columns are left for the width of the line's end.
    for (int x = ColumnOf(20) + 2; x < Frame().right; ++x)
        for (int y = Frame().top; y < Frame().bottom; ++y)
            for (QRgb c : kSeries)
                ASSERT_NE(img.pixel(x, y), c) << "series pixel at " << x << ", " << y;
    // No bar while the run goes on.
    EXPECT_NE(img.pixel(Frame().CenterPoint().x, RowOf(0.5)), kCleanLine);
}

TEST_F(AmpPage, MixedThresholdsDockTheBarWithItsWideGrip)
{
    doc.SetFrames(40);
    // Two different thresholds have no common value to show under "All", which is what makes the
    // page mixed.
    doc.AddSettings("FAM").m_Threshold = 0.5f;
    doc.AddSettings("VIC").m_Threshold = 0.3f;
    host.names = {"FAM", "VIC"};
    host.dataFlag = host.analysed = 1;
    ASSERT_NE(Make(&host), nullptr);
    Pick(IDC_QZ_AMP_DETECTOR, "All");
    EXPECT_EQ(Control()->GetThresholdText(), "(mixed)");
    EXPECT_TRUE(viewer->IsMixed());
    EXPECT_TRUE(Graph()->IsThresholdBarDocked());
    GrabGraph();
    EXPECT_EQ(ThresholdRow(), Frame().bottom - 1);
    // The docked bar lies at bottom - 1, so this press is 40 rows above it, the farthest that
    // still grabs.
    Mouse(WM_LBUTTONDOWN, Frame().CenterPoint().x, Frame().bottom - 41);
    EXPECT_TRUE(Graph()->IsThresholdCapture());
    Mouse(WM_LBUTTONUP, Frame().CenterPoint().x, Frame().bottom - 41);
}

TEST_F(AmpPage, SixDetectorsGetTheirMarkerShapes)
{
    doc.SetFrames(40);
    for (const char* d : {"D1", "D2", "D3", "D4", "D5", "D6"}) {
        doc.AddSettings(d).SetCt(0, 20.0f);
        host.names.push_back(d);
    }
    host.dataFlag = host.analysed = 1;
    ASSERT_NE(Make(&host), nullptr);
    ONSELECTWELL sel = Selection(96, {1});
    viewer->OnSelectWell(&sel, true);
    Pick(IDC_QZ_AMP_DETECTOR, "All");
    Pick(IDC_QZ_AMP_DATA, qz::kPlotCt);
    // One row for each detector, as a single well is selected.
    ASSERT_EQ(Graph()->GetRows(), 6);
    const int16_t expected[6] = {1, 4, 5, 6, 2, 3};
    for (int d = 0; d < 6; ++d) {
        // Starts at a value that is not among the expected shapes, so a read that fills in nothing
        // fails the check.
        int16_t shape = -1;
        CPresentationGraphics::GetGraphAttr(Graph()->GetGraph(), 1, 259, static_cast<short>(d), TDG_NONE, 60, &shape);
        EXPECT_EQ(shape, expected[d]) << "series " << d;
    }
}

// Profile values of the real-time axis and what the viewer makes of them.
struct RealTimeProfile {
    // Limits are kept as text, just as they go into the profile, so entries that are not numbers
    // can be tried too.
    const char* min;
    const char* max;
    // 1 asks for a logarithmic axis, 0 for a linear one.
    int mode;
    // False when the entries must be refused as a whole: the axis then becomes logarithmic from
    // 0.0001 to 1, whatever the mode says.
    bool valid;
};

class AmpRealTimeProfile : public AmpPage, public ::testing::WithParamInterface<RealTimeProfile> {};

TEST_P(AmpRealTimeProfile, SetsOrFallsBack)
{
    const RealTimeProfile& c = GetParam();
    orvex::WriteProfileString("RealTime", "Y Min", c.min);
    orvex::WriteProfileString("RealTime", "Y Max", c.max);
    orvex::WriteProfileInt("RealTime", "Linear Mode", c.mode);
    host.dataFlag2 = 1;
    // Made without being activated, so the scale is set up by the direct call that follows.
    ASSERT_NE(Make(&host, false), nullptr);
    viewer->InitRealTimeYScale();
    int log = -1, type = -1;
    double lo = 0, hi = 0;
    Graph()->GetAxisLog(1, log);
    Graph()->GetAxisScaleType(1, type);
    Graph()->GetAxisScaleManualRange(1, lo, hi);
    EXPECT_EQ(type, GRAPH_SCALE_MANUAL);
    if (c.valid) {
        EXPECT_EQ(log, c.mode == 1 ? 1 : 0);
        EXPECT_DOUBLE_EQ(lo, std::atof(c.min));
        EXPECT_DOUBLE_EQ(hi, std::atof(c.max));
        EXPECT_DOUBLE_EQ(Graph()->GetRealTimeYAxisMin(), std::atof(c.min));
    } else {
        EXPECT_EQ(log, 1);
        EXPECT_DOUBLE_EQ(lo, 0.0001);
        EXPECT_DOUBLE_EQ(hi, 1.0);
        EXPECT_DOUBLE_EQ(Graph()->GetRealTimeYAxisMin(), 0.0001);
    }
}

// A minimum of 0 passes on a logarithmic axis but -1 does not, while a linear axis takes -1. Also
// refused are a minimum above its maximum, a word in place of a number, and 1e39, which is beyond
// the range of a float (about 3.4e38).
INSTANTIATE_TEST_SUITE_P(Profiles, AmpRealTimeProfile,
                         ::testing::Values(RealTimeProfile{"0", "5", 1, true}, RealTimeProfile{"-1", "5", 1, false},
                                           RealTimeProfile{"-1", "5", 0, true}, RealTimeProfile{"2", "1", 0, false},
                                           RealTimeProfile{"0.01", "1e39", 1, false},
                                           RealTimeProfile{"abc", "5", 1, false},
                                           RealTimeProfile{"0.5", "", 1, false}));

// ---- driven with QTest ---------------------------------------------------------------------------

TEST_F(AmpPage, CombosSwitchThePlotAndTheDetector)
{
    Open();
    EXPECT_EQ(Combo(IDC_QZ_AMP_DATA)->currentText(), qz::kPlotDeltaRn);
    CString detector;
    Control()->cboDetectorGetWindowText(detector);
    EXPECT_EQ(detector, "FAM");
    Pick(IDC_QZ_AMP_DATA, qz::kPlotRn);
    EXPECT_EQ(Graph()->GetPlotType(), AMP_PLOT_RN);
    EXPECT_EQ(viewer->GetShownPlotText(), qz::kPlotRn);
    // Switching to Rn tells the host so with a data word of 0, and only once.
    EXPECT_EQ(host.DataOf(SH_CMD_SETAMPDATAFLAG), std::vector<intptr_t>{0});
    Pick(IDC_QZ_AMP_DATA, qz::kPlotDeltaRn);
    EXPECT_EQ(Graph()->GetPlotType(), AMP_PLOT_DELTA_RN);
    host.selected.clear();
    Pick(IDC_QZ_AMP_DETECTOR, "VIC");
    EXPECT_EQ(viewer->GetCurrentDetectorName(), "VIC");
    EXPECT_EQ(host.selected, std::vector<CString>{"VIC"});
    // VIC alone for the two selected wells.
    EXPECT_EQ(viewer->GetSeriesFilled(), 2);
    // Choosing the same again does nothing.
    host.selected.clear();
    // The combo signals this choice as well, so it is the viewer that has to notice the detector
    // is unchanged.
    Pick(IDC_QZ_AMP_DETECTOR, "VIC");
    EXPECT_TRUE(host.selected.empty());
    // Before the run is over a plot switch leaves the graph alone.
    host.runFinished = 0;
    // The host's answer reads its field at the time of the request, so the change above takes
    // effect without a new handler.
    Pick(IDC_QZ_AMP_DATA, qz::kPlotRn);
    EXPECT_EQ(Graph()->GetPlotType(), AMP_PLOT_DELTA_RN);
}

TEST_F(AmpPage, ThresholdTypedAndLeftWithTabIsStoredAndMovesTheBar)
{
    Open();
    QLineEdit* edit = Edit(IDC_AS_THRESHOLD);
    edit->setFocus();
    QApplication::processEvents();
    // With the old text selected, the typed digits replace it.
    edit->selectAll();
    QTest::keyClicks(edit, "0.25");
    // Cleared after the typing, so the single notice expected below belongs to leaving the field.
    host.ClearCalls();
    QTest::keyClick(edit, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(doc.Settings("FAM")->m_Threshold, 0.25f);
    EXPECT_FLOAT_EQ(Graph()->GetThreshold(), 0.25f);
    EXPECT_EQ(host.DataOf(SH_CMD_RESULTSCHANGED), std::vector<intptr_t>{1});

    // Bad entries: nothing stored; a number out of range says so and is undone.
    struct Bad {
        const char* text;
        bool message;
    };
    // Text, zero and the mixed marker are dropped without a word. -1 and 1e400, which is too large
    // even for a double, bring up the message and put the last good value back into the edit.
    for (const Bad& b : {Bad{"abc", false}, Bad{"0", false}, Bad{"(mixed)", false}, Bad{"-1", true},
                         Bad{"1e400", true}, Bad{"", false}}) {
        if (b.message)
            presenter.ScriptAnswer(IDOK);
        edit->setFocus();
        // Lets the focus change take effect, since the entry is taken over when Tab moves the
        // focus away.
        QApplication::processEvents();
        edit->setText(b.text);
        QTest::keyClick(edit, Qt::Key_Tab);
        QApplication::processEvents();
        EXPECT_FLOAT_EQ(doc.Settings("FAM")->m_Threshold, 0.25f) << b.text;
        if (b.message) {
            EXPECT_EQ(edit->text().toStdString(), "0.250000") << b.text;
        }
    }
    // 2000 digits are far beyond what a double can hold, and test a very long entry at the same
    // time.
    const std::string longText(2000, '7');
    presenter.ScriptAnswer(IDOK);
    edit->setFocus();
    edit->setText(QString::fromStdString(longText));
    QTest::keyClick(edit, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(doc.Settings("FAM")->m_Threshold, 0.25f);
}

TEST_F(AmpPage, AutoCtFromManualUnderAllSwitchesEveryDetector)
{
    Open();
    Pick(IDC_QZ_AMP_DETECTOR, "All");
    // The switch must start from manual, or the click would change nothing and prove nothing.
    ASSERT_EQ(Control()->IsDlgButtonChecked(IDC_AS_MANUAL_CT), 1);
    host.ClearCalls();
    QTest::mouseClick(Control()->GetDlgItem(IDC_AS_AUTO_CT)->GetWidget(), Qt::LeftButton);
    for (const char* d : {"FAM", "VIC"}) {
        EXPECT_EQ(doc.Settings(d)->m_AutoCt, 1) << d;
        // Automatic Ct brings the automatic baseline with it.
        EXPECT_EQ(doc.Settings(d)->m_AutoBaseline, 1) << d;
    }
    EXPECT_GE(host.CountOf(SH_CMD_RESULTSCHANGED), 1);
    EXPECT_EQ(Control()->IsDlgButtonChecked(IDC_AS_AUTO_CT), 1);
    EXPECT_EQ(Control()->IsDlgButtonChecked(IDC_AS_MANUAL_CT), 0);
    EXPECT_TRUE(viewer->IsControlAutoThreshold());
    // Clicking it again does nothing.
    host.ClearCalls();
    QTest::mouseClick(Control()->GetDlgItem(IDC_AS_AUTO_CT)->GetWidget(), Qt::LeftButton);
    EXPECT_EQ(host.CountOf(SH_CMD_RESULTSCHANGED), 0);
    EXPECT_EQ(Control()->IsDlgButtonChecked(IDC_AS_AUTO_CT), 1);
}

TEST_F(AmpPage, MouseDragShowsItsValueInTheEditAndTheMap)
{
    Open();
    LinearAxis(0, 1);
    QWidget* w = Graph()->GetWidget();
    const int x = Frame().CenterPoint().x;
    // Real Qt mouse events on the widget, where the Mouse helper calls the window procedure
    // directly. Three rows below the bar is within its reach of 10.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, ThresholdRow() + 3));
    QTest::mouseMove(w, QPoint(x, RowOf(0.3)));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x, RowOf(0.3)));
    const float t = Graph()->GetThreshold();
    // On a plot 400 rows high a row is worth 0.0025, so this tolerance leaves room for the three
    // rows between the press and the bar.
    EXPECT_NEAR(t, 0.3, 0.01);
    EXPECT_EQ(Control()->GetThresholdText(), AnalysisSettingsControls::FormatThreshold(t));
    // The stored value has passed through the edit's text with its six decimals, so it may differ
    // slightly from the graph's.
    EXPECT_NEAR(doc.Settings("FAM")->m_Threshold, t, 1e-6);
    EXPECT_EQ(host.DataOf(SH_CMD_SETDRAGCURSOR), (std::vector<intptr_t>{1, 0}));
}

TEST_F(AmpPage, DragBrokenByAMessageBoxLeavesTheViewerRefilling)
{
    Open();
    LinearAxis(0, 1);
    const int x = Frame().CenterPoint().x;
    Mouse(WM_LBUTTONDOWN, x, ThresholdRow());
    ASSERT_TRUE(Graph()->IsThresholdCapture());
    // The threshold goes below what validation takes: its message takes the
    // focus, and the mouse with it.
    presenter.ScriptAnswer(IDOK);
    // Runs while the message is up, and so in the middle of the mouse move that caused it: the
    // capture is lost inside the drag's own handling.
    presenter.onMessageBox = [](const orvex::RecordingPresenter::Call&) { CWnd::ReleaseCapture(); };
    Graph()->SetThreshold(1e-9f);
    LinearAxis(0, 1e-6);
    // The move stops one row above the bottom. With a range of 0 to 1e-6 and 400 rows that is
    // 2.5e-9, which validation refuses.
    Mouse(WM_MOUSEMOVE, x, Frame().bottom + 10);
    presenter.onMessageBox = nullptr;
    // Exactly one message: losing the capture must not run the validation again.
    EXPECT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_FALSE(Graph()->IsThresholdCapture());
    // The viewer fills again: every detector's curves.
    Pick(IDC_QZ_AMP_DETECTOR, "All");
    EXPECT_EQ(viewer->GetSeriesFilled(), 4);
}

// ---- the printed page ------------------------------------------------------------------------

struct Word {
    std::string text;
    // Left and top edge and height in points; y grows down the page.
    double x, y, height;
};

std::vector<Word> Words(const std::string& pdf)
{
    QProcess p;
    p.start("pdftotext", {"-bbox", QString::fromStdString(pdf), "-"});
    // If the tool is missing or takes longer than 30 seconds, the output may be empty and so may
    // the list, so callers must check that they got words.
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    std::vector<Word> words;
    // The groups are left, top, bottom and text; the right edge is matched but not kept, and the
    // height is bottom minus top.
    static const QRegularExpression re(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        words.push_back({m.captured(4).toStdString(), m.captured(1).toDouble(), m.captured(2).toDouble(),
                         m.captured(3).toDouble() - m.captured(2).toDouble()});
    }
    return words;
}

TEST_F(AmpPage, PrintedPageHasTitlesAxisAndFooter)
{
    Open();
    CAnalysisSettings& fam = *doc.Settings("FAM");
    // Changed straight in the settings with no refresh of the page, so the footer shows these
    // numbers only if printing reads the settings itself.
    fam.m_BaselineStart = 3;
    fam.m_BaselineEnd = 12;
    fam.m_Threshold = 0.2f;
    host.title = "run 7.kvr";
    const std::string out = std::string(QZ_TEST_OUT) + "/amp-page.pdf";
    ASSERT_TRUE(orvex::fw::PrintToPdf(out, [&](CDC& dc, CPrintInfo& info) { viewer->OnPrint(&dc, &info); }));
    const std::vector<Word> words = Words(out);
    ASSERT_FALSE(words.empty());
    auto find = [&](const std::string& text, size_t from = 0) -> const Word* {
        for (size_t i = from; i < words.size(); ++i)
            if (words[i].text == text)
                return &words[i];
        return nullptr;
    };
    // The tool splits text at spaces, so a title is found by one of its words.
    const Word* title = find("Delta");
    const Word* cycleNumber = find("Number");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(cycleNumber, nullptr);
    // The cycle labels between title and axis title, ascending left to right.
    std::vector<const Word*> labels;
    for (const Word& w : words) {
        bool number = !w.text.empty();
        for (char ch : w.text)
            number = number && std::isdigit(static_cast<unsigned char>(ch));
        // Only numbers below the title and less than 60 points above the axis title count as cycle
        // labels, which keeps out most numbers of the value axis.
        if (number && w.y > title->y && w.y < cycleNumber->y && std::abs(w.y - cycleNumber->y) < 60)
            labels.push_back(&w);
    }
    ASSERT_GE(labels.size(), 2u);
    for (size_t i = 1; i < labels.size(); ++i) {
        EXPECT_LT(labels[i - 1]->x, labels[i]->x);
        EXPECT_LT(std::stoi(labels[i - 1]->text), std::stoi(labels[i]->text));
    }
    // The footer, in order below the plot.
    std::string footer;
    double lastY = cycleNumber->y;
    for (const Word& w : words)
        if (w.y > cycleNumber->y) {
            // Rebuilds the lines from single words: less than a point of difference in height
            // means the same line and a space, more starts a new line. "Selected" and "Detector:"
            // are joined by a space, and "Wells:" follows a line break.
            footer += (footer.empty() || std::abs(w.y - lastY) < 1 ? (footer.empty() ? "" : " ") : "\n") + w.text;
            lastY = w.y;
        }
    EXPECT_NE(footer.find("Selected Detector: FAM; Start: 3; End: 12; Threshold: 0.20000000\nWells: A1\nDocument: run "
                          "7.kvr"),
              std::string::npos)
        << footer;
}

// The page printed at a printer's resolution as a lab user reads it: the
// threshold bar the caption names is there, and the axis numbers are as
// large at 1200 dpi as at 300 (they shrank with every dot the printer
// added, to about 5 points, and the bar to a line one dot high).
TEST_F(AmpPage, PrintedBarAndAxisNumbersDoNotShrinkWithThePrintersResolution)
{
    Open();
    CAnalysisSettings& fam = *doc.Settings("FAM");
    fam.m_Threshold = 0.2f;
    double heightAt300 = 0;
    // 300 has to come first, since its height is what the other two are compared with.
    for (int dpi : {300, 600, 1200}) {
        SCOPED_TRACE(dpi);
        const std::string out = std::string(QZ_TEST_OUT) + "/amp-page-" + std::to_string(dpi) + ".pdf";
        ASSERT_TRUE(orvex::fw::PrintToPdf(out, [&](CDC& dc, CPrintInfo& info) { viewer->OnPrint(&dc, &info); },
                                          QPageSize::A4, dpi));
        // The axis numbers: words of digits only (and a point) left of and
        // under the plot; their height in points.
        double smallest = 1e9;
        int numbers = 0;
        for (const Word& w : Words(out)) {
            const bool number =
                !w.text.empty() && w.text.find_first_not_of("0123456789.") == std::string::npos && w.text != ".";
            // An A4 page is 842 points high, so this leaves out numbers in the lowest part of the
            // page.
            if (number && w.y < 700) {
                smallest = std::min(smallest, w.height);
                ++numbers;
            }
        }
        // With no numbers found the smallest height would still be 1e9 and pass the next check, so
        // their count is checked first.
        ASSERT_GE(numbers, 4);
        EXPECT_GE(smallest, 8.0) << "axis numbers of " << smallest << " pt";
        if (dpi == 300)
            heightAt300 = smallest;
        else
            EXPECT_NEAR(smallest, heightAt300, 1.0);

        // The bar: a row of its green across most of the plot, on the page
        // rendered at 72 dpi as a reader sees it.
        const std::string png = std::string(QZ_TEST_OUT) + "/amp-page-" + std::to_string(dpi);
        ASSERT_EQ(orvex::testing::RunCommand("pdftoppm -r 72 -singlefile -png '" + out + "' '" + png + "'").status, 0);
        // pdftoppm adds the ending itself, so the name is passed without it and completed here.
        const QImage page(QString::fromStdString(png + ".png"));
        ASSERT_FALSE(page.isNull());
        int widest = 0;
        for (int y = 0; y < page.height(); ++y) {
            int green = 0;
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                // Green must lead red and blue by more than 40. The bar's own colour leads by 96,
                // and half blended with white it still leads by about 48, while white and grey do
                // not lead at all.
                green += c.green() > c.red() + 40 && c.green() > c.blue() + 40;
            }
            widest = std::max(widest, green);
        }
        // At 72 dpi an A4 page is about 595 pixels wide, so some row needs about 298 green pixels
        // or more.
        EXPECT_GT(widest, page.width() / 2) << "no threshold bar across the plot";
    }
}

} // namespace amp_viewer_drive_test
