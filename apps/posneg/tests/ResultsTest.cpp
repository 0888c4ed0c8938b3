// The Report tab's results table and the results export, on small plates
// analysed by the application; the export read back with Python's csv.
#include "PMAnalysis.h"
#include "PMInternal.h"
#include "PMResultsViewer.h"
#include "PMTestHost.h"

#include "AppFakes.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using pmtest::PMHost;
using Row = CPMResultsViewer::Row;

namespace {

// Each test fills the plate through the host, sends Analyse, selects wells and reads back rows or
// CSV text. The order matters: rows come out empty before the analysis. A viewer that is a local
// of the test is gone before TearDown destroys the application it was built on.
class ResultsTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        host.kx = &kx;
        host.Reading(true, true);
        // With a pre-read the value shown is the second reading less the first, and the headings
        // say Delta Rn; without one they say Rn.
        host.hasPreRead = 1;
        app = new CPMInternal(&host, nullptr);
        ASSERT_EQ(0, app->CreateApplication().GetID());
    }
    void TearDown() override { app->DestroyApplication(); }

    // NTCs of T at 1, 2, 3 (threshold 2 + 4.302653), then unknowns.
    void TargetPlate()
    {
        // The NTCs have mean 2 and deviation 1, so the threshold is 6.303: well 4 at 10 is called
        // (+), well 5 at 1 is called (-).
        for (int w = 1; w <= 3; ++w)
            Well(w, "T", "NTC", float(w));
        // The comma in the sample name is deliberate: the table keeps it, while the export has to
        // write "S 1" to keep its columns apart.
        Well(4, "T", "Unknown", 10, "S,1");
        Well(5, "T", "Unknown", 1, "S,1");
        host.RawData({1, 2, 3, 4, 5});
    }
    void Well(int w, const char* detector, const char* task, float value, const char* sample = "")
    {
        host.Slot(w, 0, detector, task);
        host.Sample(w, sample);
        // The pre-read of 1 is added to the second reading too, so that the difference is the
        // value asked for.
        host.Reads(w, {{1.0f, 1.0f + value}});
    }
    void Analyse() { app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0); }
    void Select(CPMResultsViewer& viewer, std::initializer_list<int> wells)
    {
        ONSELECTWELL s;
        ClearWellSelection(s, 96);
        for (int w : wells)
            SelectWell(s, w);
        viewer.OnSelectWell(&s, true);
    }
    std::string Export(CPMResultsViewer& viewer)
    {
        std::ostringstream out;
        viewer.WriteResults(out);
        return out.str();
    }

    PMHost host;
    aptest::RecordingKX kx;
    orvex::RecordingPresenter presenter;
    // Declared after the presenter it refers to, and so destroyed before it.
    orvex::ScopedPresenter scope{presenter};
    CPMInternal* app = nullptr;
};

TEST_F(ResultsTest, TableOfTheSelectedWells)
{
    TargetPlate();
    CPMResultsViewer viewer(app, &host);
    // Well 60 is selected but empty, and must give no row.
    Select(viewer, {1, 4, 5, 60});
    EXPECT_TRUE(viewer.BuildRows().empty()); // before the analysis
    Analyse();
    // A4 and A5 share sample, detector and task, so both show the mean (10 + 1) / 2 = 5.5 and the
    // deviation sqrt(2 x 4.5 x 4.5) = 6.3640. A1 has no sample name and shows neither. A field
    // without a value holds one space, not an empty string.
    const std::vector<Row> expected{
        {"A1", " ", "T", "NTC", " ", "1.000", " ", " "},
        {"A4", "S,1", "T", "Unknown", "(+)", "10.000", "5.5000", "6.3640"},
        {"A5", "S,1", "T", "Unknown", "(-)", "1.000", "5.5000", "6.3640"},
    };
    EXPECT_EQ(expected, viewer.BuildRows());
    // Without raw data a well shows no call, value, mean or deviation.
    PMHost bare;
    // The same NTCs and the same 10 as on the target plate, where it was called (+), but RawData
    // is never called on this host.
    bare.Reading(true, true);
    for (int w = 1; w <= 3; ++w) {
        bare.Slot(w, 0, "T", "NTC");
        bare.Reads(w, {{0, float(w)}});
    }
    bare.Slot(4, 0, "T", "Unknown");
    bare.Sample(4, "S");
    bare.Reads(4, {{0, 10}});
    bare.kx = &kx;
    auto* other = new CPMInternal(&bare, nullptr);
    other->CreateApplication();
    other->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0);
    {
        // The inner block ends the viewer before its application is destroyed.
        CPMResultsViewer v(other, &bare);
        Select(v, {4});
        EXPECT_EQ((std::vector<Row>{{"A4", "S", "T", "Unknown", " ", " ", " ", " "}}), v.BuildRows());
    }
    other->DestroyApplication();
}

TEST_F(ResultsTest, TwoDetectorsTwoRowsAndWhatIsLeftOut)
{
    host.Slot(1, 0, "D0", "NTC");
    // Both detectors sit in well 1, so the second row leaves the well and sample fields blank.
    host.Slot(1, 1, "D1", "NTC");
    host.Sample(1, "Pair");
    host.Reads(1, {{0, 1}, {0, 2}});
    host.Slot(2, 0, "D0", "Unknown");
    // An omitted well gives no row even when it is selected.
    host.Well(2).omitted = 1;
    host.Slot(3, 1, "D1", "Unknown"); // slot 0 empty: not a valid record
    host.Well(3).valid = 1;
    host.RawData({1, 2, 3});
    Analyse();
    CPMResultsViewer viewer(app, &host);
    Select(viewer, {1, 2, 3});
    const std::vector<Row> expected{
        {"A1", "Pair", "D0", "NTC", " ", "1.000", "1.0000", "0.0000"},
        {" ", " ", "D1", "NTC", " ", "2.000", "2.0000", "0.0000"},
    };
    EXPECT_EQ(expected, viewer.BuildRows());
    const std::string csv = Export(viewer);
    // Fields that hold a space in the table are written empty here. The Threshold column exists
    // only in the export, and stays empty with a single NTC per detector.
    EXPECT_EQ("Well,Sample Name,Detector,Task,Call,Delta Rn,Mean Delta Rn,Std. Dev. Delta Rn,Threshold\r\n"
              "A1,Pair,D0,NTC,,1.000,1.0000,0.0000,\r\n"
              ",,D1,NTC,,2.000,2.0000,0.0000,\r\n",
              csv);
}

TEST_F(ResultsTest, InvalidPlateShowsValuesButNoCalls)
{
    TargetPlate();
    host.Slot(4, 1, "I", "IPC");
    host.Slot(9, 0, "I", "Unknown");
    Analyse();
    CPMResultsViewer viewer(app, &host);
    Select(viewer, {4});
    const auto rows = viewer.BuildRows();
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(" ", rows[0][4]);
    EXPECT_EQ("10.000", rows[0][5]);
    const std::string csv = Export(viewer);
    EXPECT_NE(std::string::npos, csv.find("A4,S 1,T,Unknown,,10.000,5.5000,6.3640,\r\n")) << csv;
}

TEST_F(ResultsTest, SortByTheLeadingNumberOfTheDetector)
{
    // The names sort by 10, 9, 0 (no leading number) and 2. Sorting as text would put "10 FAM"
    // first and "ABC" last.
    for (const auto& [w, name] : std::vector<std::pair<int, const char*>>{{1, "10 FAM"}, {2, "9 VIC"}, {3, "ABC"},
                                                                           {4, "2x"}})
        Well(w, name, "Unknown", 1);
    host.RawData({1, 2, 3, 4});
    Analyse();
    CWnd parent;
    // The sort is set by a click on the grid, so this viewer needs a real window and a parent,
    // unlike those of the other tests.
    ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 600, 300), 0, false));
    auto* viewer = new CPMResultsViewer(app, &host);
    ASSERT_TRUE(viewer->Create("", WS_CHILD, CRect(0, 0, 600, 300), &parent, 0xFFFF, nullptr));
    Select(*viewer, {1, 2, 3, 4});
    const auto detectors = [&] {
        std::vector<std::string> names;
        for (const Row& r : viewer->BuildRows())
            names.push_back(r[2]);
        return names;
    };
    // Until a column is clicked the rows stand in well order.
    EXPECT_EQ((std::vector<std::string>{"10 FAM", "9 VIC", "ABC", "2x"}), detectors());
    // Grid row 0 is the heading. GridColumn turns an index into Row, here 2 for the detector, into
    // the grid's own column.
    viewer->Grid().OnLButtonClickedRowCol(0, viewer->Grid().GridColumn(2), 0, CPoint(0, 0));
    ASSERT_EQ(2, viewer->Grid().GetSortColumn());
    EXPECT_EQ((std::vector<std::string>{"ABC", "2x", "9 VIC", "10 FAM"}), detectors());
    // The grid shows the rows in the columns the grid maps them to.
    EXPECT_EQ(4u, viewer->Grid().GetRowCount());
    EXPECT_EQ("ABC", viewer->Grid().GetValueRowCol(1, viewer->Grid().GridColumn(2)));
    EXPECT_EQ("Delta Rn", viewer->Grid().GetValueRowCol(0, viewer->Grid().GridColumn(5)));
    host.hasPreRead = 0;
    // The headings follow the pre-read flag once the viewer is populated again.
    viewer->Populate(POPULATE_ANALYSIS);
    EXPECT_EQ("Std Dev Rn", viewer->Grid().GetValueRowCol(0, viewer->Grid().GridColumn(7)));
    EXPECT_EQ("Mean Rn", viewer->GetReportSettings()->m_strColumnNames[6]);
    parent.DestroyWindow();
}

TEST_F(ResultsTest, ExportEveryWellAtPrintedPrecision)
{
    TargetPlate();
    // An IPC plate: threshold column of the IPC slot = control threshold.
    PMHost ipc;
    ipc.kx = &kx;
    ipc.Reading(true, true);
    for (int w = 1; w <= 2; ++w) {
        ipc.Slot(w, 0, "T", "NTC");
        ipc.Slot(w, 1, "I", "IPC+");
        ipc.Reads(w, {{0, 1}, {0, 50}});
        ipc.Slot(w + 2, 0, "I", "NTC");
        ipc.Slot(w + 2, 1, "T", "NTC");
        ipc.Reads(w + 2, {{0, 2.0f * w}, {0, 0}});
    }
    ipc.Slot(5, 0, "T", "Unknown");
    ipc.Slot(5, 1, "I", "IPC");
    // The carriage return and the line feed each become a space, which keeps the record on one
    // line.
    ipc.Sample(5, "Line\r\nbreak");
    ipc.Reads(5, {{0, 0.5f}, {0, 40}});
    auto* other = new CPMInternal(&ipc, nullptr);
    other->CreateApplication();
    {
        CPMResultsViewer v(other, &ipc);
        EXPECT_EQ("", Export(v)); // no analysis: nothing
        other->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0);
        const std::string csv = Export(v);
        EXPECT_EQ(0u, csv.find("Well,Sample Name,Detector,Task,Call,Rn,Mean Rn,Std. Dev. Rn,Threshold\r\n"));
        // 3 + sqrt(2) x 12.706205 = 20.969...; the target's threshold 1.
        EXPECT_NE(std::string::npos, csv.find("A5,Line  break,T,Unknown,(-),0.500,0.5000,0.0000,1.000\r\n,,I,IPC,,"
                                              "40.000,40.0000,0.0000,20.969\r\n"))
            << csv;
    }
    other->DestroyApplication();

    // Through the prompt to a file, read back with Python's csv module.
    Analyse();
    CPMResultsViewer viewer(app, &host);
    Select(viewer, {}); // the export does not look at the selection
    const std::string path = (std::filesystem::path(Base()) / "results.csv").string();
    presenter.ScriptFilePick({path});
    viewer.ExportResults();
    // newline="" hands the line ends to the csv module untouched. Six rows are the heading and
    // five wells, [9] says that they all have nine fields, and rows[4] is well 4 because row 0 is
    // the heading.
    const auto read = orvex::testing::RunCommand(
        "/usr/bin/python3 -c 'import csv,sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline=\"\")))\n"
        "print(len(rows), sorted(set(len(r) for r in rows)), rows[4])' " +
        path);
    ASSERT_EQ(0, read.status) << read.output;
    EXPECT_EQ("6 [9] ['A4', 'S 1', 'T', 'Unknown', '(+)', '10.000', '5.5000', '6.3640', '6.303']\n", read.output);
    // The prompt: its title, and its types, every file among them.
    const auto calls = presenter.Calls();
    // Searched from the end, to get the latest file dialog.
    const auto dialog = std::find_if(calls.rbegin(), calls.rend(), [](const auto& c) { return c.kind == "FileDialog"; });
    ASSERT_NE(dialog, calls.rend());
    EXPECT_EQ(dialog->dialog.title, "Select Results Export File");
    std::vector<std::string> types;
    for (const auto& f : dialog->dialog.filters)
        types.push_back(f.name + " " + f.patterns);
    EXPECT_EQ(types, (std::vector<std::string>{"Results Export File *.csv", "All Files *.*"}));
}

TEST_F(ResultsTest, ExportRefusedOrCancelledWritesNothing)
{
    TargetPlate();
    Analyse();
    CPMResultsViewer viewer(app, &host);
    const auto path = std::filesystem::path(Base()) / "kept.csv";
    {
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // first export.
        std::ofstream(path) << "old";
    }
    presenter.ScriptFileDialog({});       // cancelled
    viewer.ExportResults();
    presenter.ScriptFilePick({path.string()});
    presenter.ScriptAnswer(orvex::IDNO); // "do you want to replace ?" no
    viewer.ExportResults();
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Still the old text after both attempts: the file must not be opened for writing before the
    // answer is known.
    EXPECT_EQ("old", text);
}

} // namespace
