// The Report tab's results viewer in a window of its own: the table of the
// selected wells, its columns and sorting, the report settings and the
// results export.
#include "QtTestSupport.h"
#include "QUAnalysis.h"
#include "QUInternal.h"
#include "QUPanels.h"
#include "QUResultsViewer.h"
#include "QuantTestHost.h"
#include "RequestIds.h"
#include "RptSettings.h"

#include "Dialog.h"
#include "Presenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace qutest;

namespace {

using orvex::testing::Drain;
using Line = CQUResultsViewer::Line;

// A plate of the table's and the file's cases. D1's standards (10 at 23.3,
// 100 at 20.0) give slope -3.3 and intercept 26.6, so Ct 20.0 reads 100.
void LayOutCasesPlate(QuantHost& h)
{
    // Rows are applied in order; wells count from 1 and slots from 0, so A1 carries two detectors.
    // D1 alone has two standards and so a usable curve; D2 and "D,4" have none, and D3's standards
    // show the quantities entered for them. The last row's comma and line break are there for the
    // export, which must not let them split a line.
    struct Slot {
        int well, slot;
        const char* sample;
        const char* detector;
        const char* task;
        float quantity, ct;
    } layout[] = {
        {1, 0, "S1", "D1", "Unknown", 0, 20.0f},      {1, 1, "S1", "D2", "Unknown", 0, 25.0f},
        {2, 0, "S1", "D1", "Unknown", 0, 20.2f},      {3, 0, "Std10", "D1", "Standard", 10, 23.3f},
        {4, 0, "Std100", "D1", "Standard", 100, 20.0f}, {5, 0, "U", "D1", "Unknown", 0, -999.1f},
        {6, 0, "Noisy", "D1", "Unknown", 0, 22.0f},   {7, 0, "Half", "D3", "Standard", 0.5f, 35.0f},
        {8, 0, "Mega", "D3", "Standard", 1e6f, 15.0f}, {9, 0, "Dry", "D1", "Unknown", 0, 21.0f},
        {10, 0, "Gone", "D1", "Unknown", 0, 21.0f},   {11, 0, "x,y\r\nz", "D,4", "Unknown", 0, 30.0f},
    };
    for (const Slot& s : layout) {
        h.Sample(s.well, s.sample);
        h.Slot(s.well, s.slot, s.detector, s.task, s.quantity, s.ct);
    }
    // A6's first slot gets the status that the Filtered column reports as "Noisy BL"; its Ct and
    // quantity are still shown. The omitted A10 has a detector and a Ct like A9, yet the export
    // must leave it out.
    h.Well(6).ctStatus[0] = -103;
    h.Well(10).omitted = 1;
    for (int w = 1; w <= 11; ++w)
        h.Cycles(w, 40);
    // Raw data in every well but A9.
    std::vector<uint16_t> wells;
    // The gap at A9 separates table and export: the table leaves its Ct and quantity blank, while
    // the export still writes 21.00 and 49.77.
    for (uint16_t w = 1; w <= 96; ++w)
        if (w != 9)
            wells.push_back(w);
    h.Document().SetWells(wells);
    h.Document().SetReading(0, 1, {1, 2, 3, 4});
}

// Runs the real application object and viewer against a scripted host. A test fills the host,
// calls Make, then Analyse, then Select: the table is filled on selection and stays empty without
// an analysis, so a Select made before Analyse has to be repeated. Table and Export read the two
// outputs back as text. Make must come before any use of the viewer, since it also records the
// widths the grid had before it was shown.
class ResultsViewerTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        // A function-local static runs its initialiser once per process, so the resources are
        // registered for the first test only, although SetUp runs for each one.
        static const bool registered = [] {
            orvex::qu::Description().registerResources(orvex::ap::ModuleName());
            return true;
        }();
        (void)registered;
        app = std::make_unique<CQUInternal>(&host, nullptr);
        parent.Create(nullptr, CRect(0, 0, 1100, 400), 0, true);
    }
    void TearDown() override
    {
        // The window goes before the application, because the viewer placed under it was made with
        // a raw pointer to app.
        parent.DestroyWindow();
        app.reset();
    }
    // The viewer as the application makes it, sized to the parent.
    CQUResultsViewer* Make()
    {
        // The factory hands back the panel interface; the cast reaches the members the tests need.
        // If it fails, the failure is recorded and null comes back, which is why the steps below
        // test the pointer first.
        IPanel* panel = orvex::qu::CreateReportPanel(app.get(), &host, CRect(0, 0, 1100, 400), &parent);
        auto* viewer = dynamic_cast<CQUResultsViewer*>(panel);
        EXPECT_NE(viewer, nullptr);
        // The widths have to be taken before ShowWindow and Drain, which let the resize handling
        // run and replace them: the Well column is 48 here and 53 afterwards.
        createdWidths.clear();
        for (ROWCOL c = 0; viewer && c <= viewer->Grid().GetColCount(); ++c)
            createdWidths.push_back(viewer->Grid().GetColWidth(c));
        if (viewer)
            viewer->ShowWindow(SW_SHOW);
        Drain();
        return viewer;
    }
    void Analyse()
    {
        // Stores a bare pointer over whatever was there, so call it at most once in a test, as the
        // tests here do.
        app->m_pAnalysis = new CQUAnalysis(app.get(), &host);
        app->m_pAnalysis->Analyze(0);
    }
    void Select(CQUResultsViewer* v, std::initializer_list<int> wells)
    {
        // Builds a fresh selection each time, so a call replaces the earlier wells and does not
        // add to them; an empty list selects nothing. The 96 has to match the plate, and wells
        // count from 1.
        ONSELECTWELL s;
        ClearWellSelection(s, 96);
        for (int w : wells)
            SelectWell(s, w);
        v->OnSelectWell(&s, true);
        Drain();
    }
    static std::vector<Line> Table(CQUResultsViewer* v)
    {
        // Row 0 holds the headers, so the data starts at row 1. Cells are fetched through
        // GridColumn, which turns a logical column into its present place in the grid, so a Line
        // can be indexed with the QU_COL_ constants even after columns were moved.
        std::vector<Line> rows;
        CQUResultsGrid& g = v->Grid();
        for (ROWCOL r = 1; r <= g.GetRowCount(); ++r) {
            Line line;
            for (int i = 0; i < QU_COLUMNS; ++i)
                line[static_cast<size_t>(i)] = g.GetValueRowCol(r, g.GridColumn(static_cast<int16_t>(i)));
            rows.push_back(line);
        }
        return rows;
    }
    std::string Export(CQUResultsViewer* v)
    {
        // Writes into memory, without the save dialog or a file, so the same text can also serve
        // as the expected content of an exported file.
        std::ostringstream out;
        v->WriteResults(out);
        return out.str();
    }

    // Declared before app so that it is destroyed after it; app is built with a pointer to this
    // host.
    QuantHost host;
    std::unique_ptr<CQUInternal> app;
    CWnd parent;
    orvex::testing::StrictPresenter presenter;
    // The widths the window had as it was created.
    std::vector<int> createdWidths;
};

TEST_F(ResultsViewerTest, HeadersAndWidthsFollowTheClientWidth)
{
    CQUResultsViewer* v = Make();
    ASSERT_NE(v, nullptr);
    CQUResultsGrid& g = v->Grid();
    EXPECT_EQ(g.GetDlgCtrlID(), 128);
    // Grid column 0 is the zero-width "Dummy", so the ten real columns start at 1. GetColCount
    // leaves column 0 out, hence a count of 10 and loops that run to 10 inclusive.
    const char* headers[] = {"Dummy", "Well", "Sample Name", "Detector", "Task", "Ct", "StdDev Ct", "Qty",
                             "Mean Qty", "StdDev Qty", "Filtered"};
    ASSERT_EQ(g.GetColCount(), 10u);
    for (ROWCOL c = 0; c <= 10; ++c)
        EXPECT_EQ(g.GetValueRowCol(0, c), headers[c]) << c;
    // At creation w = 1100 - 100; ManageGeometry takes the whole width.
    EXPECT_EQ(createdWidths, (std::vector<int>{0, 48, 166, 125, 100, 83, 90, 90, 90, 90, 81}));
    // Each width is a share of the client width cut to whole pixels. Detector has an eighth: 1100
    // / 8 = 137.5 gives 137 and 900 / 8 = 112.5 gives 112. The four statistics columns have an
    // eleventh each: 100 at 1100, and 81 from 81.8 at 900.
    const struct {
        int width;
        std::vector<int> widths;
    } cases[] = {
        {1100, {0, 53, 183, 137, 110, 91, 100, 100, 100, 100, 89}},
        {900, {0, 43, 150, 112, 90, 75, 81, 81, 81, 81, 73}},
    };
    for (const auto& c : cases) {
        v->MoveWindow(CRect(0, 0, c.width, 300), TRUE);
        Drain();
        std::vector<int> widths;
        for (ROWCOL col = 0; col <= 10; ++col)
            widths.push_back(g.GetColWidth(col));
        EXPECT_EQ(widths, c.widths) << c.width;
    }
    // Checked after the loop, so this is the size from the last case: the grid follows the viewer
    // in height as well as in width.
    CRect gridRect;
    g.GetWindowRect(&gridRect);
    EXPECT_EQ(gridRect.Width(), 900);
    EXPECT_EQ(gridRect.Height(), 300);
}

TEST_F(ResultsViewerTest, TheTableShowsTheSelectedWellsAfterAnAnalysis)
{
    LayOutCasesPlate(host);
    CQUResultsViewer* v = Make();
    ASSERT_NE(v, nullptr);
    Select(v, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11});
    EXPECT_TRUE(Table(v).empty()) << "no analysis yet";
    Analyse();
    Select(v, {});
    EXPECT_TRUE(Table(v).empty()) << "nothing selected";
    // Well 12 is selected but has no detector, so it adds no line; the eleven expected lines come
    // from ten wells, A1 giving two.
    Select(v, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12});
    // A1 and A2 are replicates of S1 with D1, so both carry the same statistics. Ct 20.20 reads
    // 10^((20.2 - 26.6) / -3.3) = 86.97; with 100.00 the mean is 93.49 and the deviation 13.03 /
    // sqrt(2) = 9.21, and for the Cts 0.2 / sqrt(2) = 0.141. A4 has the same Ct as A1 but another
    // sample, so it stays out of the group. A well's second line has a single space, not an empty
    // text, for well and sample.
    const std::vector<Line> expected = {
        {"A1", "S1", "D1", "Unknown", "20.00", "0.141", "100.00", "93.49", "9.210", ""},
        {" ", " ", "D2", "Unknown", "25.00", "", "Undet.", "", "", ""},
        {"A2", "S1", "D1", "Unknown", "20.20", "0.141", "86.97", "93.49", "9.210", ""},
        {"A3", "Std10", "D1", "Standard", "23.30", "", "10.00", "", "", ""},
        {"A4", "Std100", "D1", "Standard", "20.00", "", "100.00", "", "", ""},
        {"A5", "U", "D1", "Unknown", "Undet.", "", "Undet.", "", "", ""},
        {"A6", "Noisy", "D1", "Unknown", "22.00", "", "24.77", "", "", "Noisy BL"},
        {"A7", "Half", "D3", "Standard", "35.00", "", "5.00e-01", "", "", ""},
        {"A8", "Mega", "D3", "Standard", "15.00", "", "1000000.00", "", "", ""},
        {"A9", "Dry", "D1", "Unknown", " ", "", "", "", "", ""},
        {"A11", "x,y\r\nz", "D,4", "Unknown", "30.00", "", "Undet.", "", "", ""},
    };
    const std::vector<Line> table = Table(v);
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(table[i], expected[i]) << "line " << i;

    // A selection of another plate size addresses nothing past its wells.
    ONSELECTWELL small;
    ClearWellSelection(small, 24);
    SelectWell(small, 1);
    v->OnSelectWell(&small, true);
    EXPECT_EQ(Table(v).size(), 2u) << "A1's two lines";
    // Without the flag the selection stays.
    v->OnSelectWell(nullptr, true);
    EXPECT_EQ(Table(v).size(), 2u);
}

TEST_F(ResultsViewerTest, LongTextsAreCutAtACharacterBoundary)
{
    // The text is 51 bytes long and the column keeps at most 49. The first two-byte character
    // fills bytes 47 and 48 and just fits; the second would start at byte 49 and is dropped whole.
    std::string sample(47, 's');
    sample += "\xC3\xA9\xC3\xA9"; // two 2-byte characters: byte 49 is inside the second
    host.Sample(1, sample.c_str());
    host.Slot(1, 0, "D1", "Unknown", 0, 20.0f);
    host.Cycles(1, 40);
    host.Document().SetReading(0, 1, {1, 2, 3, 4});
    CQUResultsViewer* v = Make();
    Analyse();
    Select(v, {1});
    const auto table = Table(v);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0][QU_COL_SAMPLE], sample.substr(0, 49));
    EXPECT_EQ(table[0][QU_COL_SAMPLE].size(), 49u);
    std::string cut(255, 'x');
    // A cut at 49 bytes would leave two of this character's three bytes, so the cut must move back
    // to byte 47 and leave only the x's before it.
    cut.replace(47, 3, "\xE2\x82\xAC"); // a 3-byte character over bytes 47..49
    host.Sample(1, cut.c_str());
    // Selecting again is enough to pick up the new sample name; the analysis is not repeated.
    Select(v, {1});
    EXPECT_EQ(Table(v)[0][QU_COL_SAMPLE], std::string(47, 'x'));
}

TEST_F(ResultsViewerTest, HeaderClicksSortByCtAndQuantityOnly)
{
    LayOutCasesPlate(host);
    CQUResultsViewer* v = Make();
    Analyse();
    Select(v, {1, 2, 3, 4, 5, 6});
    QTableView* view = v->Grid().View();
    // Clicks the middle of the header cell as a user would. The header is row 0 of the view
    // itself, so the click goes to the viewport, and the logical column is first mapped to its
    // grid column.
    const auto click = [&](int logical) {
        const CRect rc = v->Grid().CalcRectFromRowCol(0, v->Grid().GridColumn(static_cast<int16_t>(logical)));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rc.CenterPoint().x, rc.CenterPoint().y));
        Drain();
    };
    const auto column = [&](int logical) {
        std::vector<std::string> texts;
        for (const Line& l : Table(v))
            texts.push_back(l[static_cast<size_t>(logical)]);
        return texts;
    };
    // Undetermined lines sort ahead of all numbers. Lines move one by one, not by well: A1's D2
    // line, with its blank well cell, ends up last at 25.00, away from A1.
    click(QU_COL_CT);
    EXPECT_EQ(v->Grid().GetSortColumn(), QU_COL_CT);
    EXPECT_EQ(column(QU_COL_CT), (std::vector<std::string>{"Undet.", "20.00", "20.00", "20.20", "22.00", "23.30", "25.00"}));
    // Equal Cts keep well order: A1 before A4.
    EXPECT_EQ(column(QU_COL_WELL), (std::vector<std::string>{"A5", "A1", "A4", "A2", "A6", "A3", " "}));
    // Two lines are undetermined here, A5 for want of a Ct and A1's D2 for want of a curve, and
    // both come first.
    click(QU_COL_QTY);
    EXPECT_EQ(column(QU_COL_QTY),
              (std::vector<std::string>{"Undet.", "Undet.", "10.00", "24.77", "86.97", "100.00", "100.00"}));
    // A column that does not sort is still remembered as the sort column, but the lines go back to
    // well order, undoing the quantity sort.
    click(QU_COL_DETECTOR);
    EXPECT_EQ(v->Grid().GetSortColumn(), QU_COL_DETECTOR);
    EXPECT_EQ(column(QU_COL_WELL), (std::vector<std::string>{"A1", " ", "A2", "A3", "A4", "A5", "A6"})) << "well order";
}

TEST_F(ResultsViewerTest, ReportSettingsHideBothQuantityColumnsTogether)
{
    CQUResultsViewer* v = Make();
    // The script must be in place before the dialog opens: the handler registered for the dialog's
    // id works it from inside the modal loop, and a fault in the script is reported as a test
    // failure.
    orvex::fw::ScriptedModals modals;
    modals.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    modals.Add(RptSettings::IDD, [](CDialog& d) {
        // "Mean Qty, and StdDev Qty": the eighth column's check box.
        QWidget* box = d.GetDlgItem(1044)->GetWidget();
        EXPECT_EQ(static_cast<QCheckBox*>(box)->text().remove('&').toStdString(), "Mean Qty, and StdDev Qty");
        // The click lands 6 pixels from the left, on the box's indicator, and not in the middle of
        // the widget. One click clears the column, which starts out selected.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QWidget* ok = d.GetDlgItem(IDOK)->GetWidget();
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    });
    orvex::qu::OpenReportSettings(v);
    EXPECT_EQ(modals.Ran(), std::vector<int>{RptSettings::IDD});
    // The settings hold one flag, index 7, for two grid columns, so flag numbers and logical
    // columns do not run in step from there on.
    EXPECT_FALSE(v->Settings().m_bColumnSelected[7]);
    const auto hidden = [&] {
        std::vector<int> h;
        for (int i = 0; i < QU_COLUMNS; ++i)
            if (v->Grid().IsColumnHidden(static_cast<int16_t>(i)))
                h.push_back(i);
        return h;
    };
    EXPECT_EQ(hidden(), (std::vector<int>{QU_COL_QTY_MEAN, QU_COL_QTY_SD}));
    // After a drag the hidden columns are still the same logical ones.
    v->Grid().MoveCols(8, 9, 2);
    // Applying the settings again after the move must look each logical column up through
    // GridColumn; going by fixed grid positions would hide whichever columns now stand there.
    v->ApplyColumnSettings();
    EXPECT_EQ(hidden(), (std::vector<int>{QU_COL_QTY_MEAN, QU_COL_QTY_SD}));
    EXPECT_TRUE(v->Grid().IsColHidden(v->Grid().GridColumn(QU_COL_QTY_MEAN)));
    EXPECT_TRUE(v->Grid().IsColHidden(v->Grid().GridColumn(QU_COL_QTY_SD)));
    EXPECT_FALSE(v->Grid().IsColHidden(v->Grid().GridColumn(QU_COL_FILTERED)));
}

TEST_F(ResultsViewerTest, TheExportListsEveryWellInWellOrder)
{
    LayOutCasesPlate(host);
    CQUResultsViewer* v = Make();
    EXPECT_EQ(Export(v), "") << "no analysis: an empty file";
    Analyse();
    Select(v, {3}); // the file does not look at the selection
    // The file differs from the table on purpose: "Undetermined" is spelled out for a Ct, a
    // quantity without a value is left empty, and a million is written 1.00e+06. A9's quantity is
    // 10^((21 - 26.6) / -3.3) = 49.77. In A11 the comma, the CR and the LF each become one space,
    // so "x,y\r\nz" turns into "x y  z" and the line keeps its ten fields.
    const std::string expected =
        "Well,Sample Name,Detector,Task,CT,Std. Dev. CT,Quantity,Mean Quantity,Std. Dev. Quantity,Filtered\r\n"
        "A1,S1,D1,Unknown,20.00,0.141,100.00,93.49,9.210,\r\n"
        ",,D2,Unknown,25.00,,,,,\r\n"
        "A2,S1,D1,Unknown,20.20,0.141,86.97,93.49,9.210,\r\n"
        "A3,Std10,D1,Standard,23.30,,10.00,,,\r\n"
        "A4,Std100,D1,Standard,20.00,,100.00,,,\r\n"
        "A5,U,D1,Unknown,Undetermined,,,,,\r\n"
        "A6,Noisy,D1,Unknown,22.00,,24.77,,,Noisy BL\r\n"
        "A7,Half,D3,Standard,35.00,,5.00e-01,,,\r\n"
        "A8,Mega,D3,Standard,15.00,,1.00e+06,,,\r\n"
        "A9,Dry,D1,Unknown,21.00,,49.77,,,\r\n"
        "A11,x y  z,D 4,Unknown,30.00,,,,,\r\n";
    EXPECT_EQ(Export(v), expected);
}

TEST_F(ResultsViewerTest, ExportTargetsThatCannotBeWrittenKeepTheOldFile)
{
    LayOutCasesPlate(host);
    CQUResultsViewer* v = Make();
    Analyse();
    const fs::path folder = Base() / "exports";
    fs::create_directories(folder);
    const fs::path target = folder / "results.csv";
    const std::string old = "old,bytes\r\n";
    // Puts the known old bytes back before each case, since the Yes case replaces them. The
    // temporary stream closes at the end of its statement, so the bytes are in the file before the
    // permissions change and before the case is arranged.
    const auto reset = [&] {
        fs::permissions(folder, fs::perms::owner_all);
        std::ofstream(target, std::ios::binary | std::ios::trunc) << old;
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    };
    // Each case names the dialog's outcome, the answers to the message boxes that follow and
    // whether the file may change. The read-only case stands last because reset writes the file
    // before it sets the permissions.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool pick;
        std::vector<int> answers;
        bool written;
    } cases[] = {
        {"cancelled", [] {}, false, {}, false},
        {"an existing file answered No", [] {}, true, {orvex::IDNO}, false},
        {"an existing file answered Yes", [] {}, true, {orvex::IDYES}, true},
        {"a read-only file", [&] { fs::permissions(target, fs::perms::owner_read); }, true, {orvex::IDOK}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        c.arrange();
        presenter.Clear();
        // A scripted pick returns the target path; an empty script stands for a cancelled dialog.
        if (c.pick)
            presenter.ScriptFilePick({target.string()});
        else
            presenter.ScriptFileDialog({});
        for (int a : c.answers)
            presenter.ScriptAnswer(a);
        orvex::qu::ExportResults(v);
        const std::string now = orvex::testing::ReadAll(target);
        if (c.written)
            EXPECT_EQ(now, Export(v));
        else
            EXPECT_EQ(now, old);
        std::vector<std::string> boxes;
        for (const auto& b : presenter.MessageBoxes())
            boxes.push_back(b.text);
        // One box is expected for each scripted answer, so a missing question and an extra one
        // both fail; the texts are printed to tell which it was.
        EXPECT_EQ(boxes.size(), c.answers.size()) << ::testing::PrintToString(boxes);
    }
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);

    // A folder that is not there: told, and nothing made.
    const fs::path missing = Base() / "no-such-folder" / "results.csv";
    presenter.Clear();
    presenter.ScriptFilePick({missing.string()});
    presenter.ScriptAnswer(orvex::IDOK);
    orvex::qu::ExportResults(v);
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].text, "Path does not exist, please select new folder.");
    // The export must not create the folder on the way to reporting that it is missing.
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

// The save dialog offers the document's own name, as the document's Ct
// export does: the file name of a saved document with ".csv"; nothing for
// one never saved.
TEST_F(ResultsViewerTest, ExportOffersTheDocumentsName)
{
    LayOutCasesPlate(host);
    CQUResultsViewer* v = Make();
    Analyse();
    // Only a title with a document extension yields a name, in upper or lower case. Just the last
    // extension is replaced, so "a.kvr.kvr" keeps its first one, and "Untitled1", having none,
    // gives an empty offer.
    const struct {
        const char* title;
        const char* offered;
    } cases[] = {
        {"run 7.kvr (Absolute Quantification)", "run 7.csv"},
        {"Plate.KVT (Absolute Quantification)", "Plate.csv"},
        {"a.kvr.kvr (Absolute Quantification)", "a.kvr.csv"},
        {"Untitled1 (Absolute Quantification)", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const CString title = c.title;
        host.AnswerData(SH_CMD_GETTITLE, title);
        presenter.Clear();
        // The dialog is cancelled in each case: only what it was opened with matters, and no file
        // is written.
        presenter.ScriptFileDialog({});
        orvex::qu::ExportResults(v);
        const auto calls = presenter.Calls();
        // Searches from the end, so the latest file dialog is the one examined.
        const auto dialog =
            std::find_if(calls.rbegin(), calls.rend(), [](const auto& call) { return call.kind == "FileDialog"; });
        ASSERT_NE(dialog, calls.rend());
        EXPECT_EQ(dialog->dialog.title, "Select Results Export File");
        EXPECT_FALSE(dialog->dialog.open);
        EXPECT_EQ(dialog->dialog.initialName, c.offered);
    }
}

TEST_F(ResultsViewerTest, ActivationShowsTheGridUnderAFixedHeight)
{
    CQUResultsViewer* v = Make();
    // Forgets the calls made while the viewer was created, so that the count below covers the
    // activation alone.
    host.ClearCalls();
    EXPECT_TRUE(v->Activate());
    const auto shown = host.CallsOf(SH_CMD_SHOWPLATEGRIDFIXED);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].param, 3);
    EXPECT_EQ(shown[0].data, 150);
    // The request has to reach the host in the name of the application object, not of the viewer.
    EXPECT_EQ(shown[0].sender, app.get());
    EXPECT_TRUE(v->IsWindowVisible());
    v->Deactivate();
    EXPECT_EQ(host.CountOf(SH_CMD_HIDEPLATEGRID), 1);
    EXPECT_FALSE(v->IsWindowVisible());
}

} // namespace

namespace {

// The grid fills the client area, column 0 takes no room, the columns lie
// side by side at their widths and hidden ones take none; kept as a PNG.
TEST_F(ResultsViewerTest, TheGrabbedGridFillsTheClientArea)
{
    LayOutCasesPlate(host);
    CQUResultsViewer* v = Make();
    Analyse();
    Select(v, {1, 2, 3, 4, 5, 6});
    // Sets the flag directly, without the settings dialog; the grid changes only when
    // ApplyColumnSettings runs.
    v->Settings().m_bColumnSelected[7] = FALSE;
    v->ApplyColumnSettings();
    Drain();
    const QImage shot = v->GetWidget()->grab().toImage();
    shot.save(QString(QUANT_TEST_OUT) + "/quant-results-viewer.png");
    CRect client;
    v->GetClientRect(&client);
    EXPECT_EQ(shot.width(), client.Width());
    EXPECT_EQ(shot.height(), client.Height());
    QWidget* grid = v->Grid().GetWidget();
    EXPECT_EQ(grid->geometry(), QRect(0, 0, client.Width(), client.Height()));
    CQUResultsGrid& g = v->Grid();
    // x carries the expected left edge of the next visible column. A hidden column is skipped
    // without moving it, so its right-hand neighbour must start where the last visible one ended.
    int x = g.CalcRectFromRowCol(0, 1).left;
    EXPECT_EQ(g.CalcRectFromRowCol(0, 0).Width(), 0);
    for (ROWCOL c = 1; c <= 10; ++c) {
        const CRect r = g.CalcRectFromRowCol(0, c);
        const bool hidden = g.IsColHidden(c);
        EXPECT_EQ(hidden, c == g.GridColumn(QU_COL_QTY_MEAN) || c == g.GridColumn(QU_COL_QTY_SD)) << c;
        EXPECT_EQ(r.Width(), hidden ? 0 : g.GetColWidth(c)) << c;
        if (hidden)
            continue;
        EXPECT_EQ(r.left, x) << c;
        x = r.right;
    }
    // The header row's texts are drawn: the "Well" cell is not blank.
    const CRect well = g.CalcRectFromRowCol(0, 1);
    const QImage header = grid->grab().toImage().copy(well.left, well.top, well.Width(), well.Height());
    bool ink = false;
    // A grey value under 100 counts as text; the search stops at the first such pixel.
    for (int yy = 0; yy < header.height() && !ink; ++yy)
        for (int xx = 0; xx < header.width() && !ink; ++xx)
            ink = qGray(header.pixel(xx, yy)) < 100;
    EXPECT_TRUE(ink);
}

} // namespace
