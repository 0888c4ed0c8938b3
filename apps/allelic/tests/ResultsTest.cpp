// The Report tab's results table and the results export: the lines of the
// selected wells, blanks, titles by the pre-read state, sorting, and the
// file read back by Python's csv module.
#include "ADAnalysis.h"
#include "ADInternal.h"
#include "ADResultsViewer.h"
#include "Dialog.h"
#include "PlateRead.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using aptest::PlateReadHost;

// A small plate: marker M1 of D1 (FAM) and D2 (VIC) on every set-up well,
// marker M2 of D3 (FAM) and D4 (VIC) on well 2's slots 2/3.
//  well 1 "S1": Rn x 3.0, y 1.5, call 0      well 2 "S,2": two markers
//  well 3: omitted                           well 4: no readings
//  well 5: x -999.999 (no VIC row), call 2
class ResultsTest : public orvex::testing::TempRootTest {
protected:
    // host is built on the address of doc's manager, so doc has to be declared ahead of host
    // below: members are initialised in declaration order, whatever order the initialiser list
    // shows.
    ResultsTest() : host(&doc.Manager(), 96) {}
    void SetUp() override
    {
        doc.Manager().SetPassiveReference("ROX");
        // pre is read here and not in the constructor, so a derived fixture can set it in its own
        // constructor, which has finished before SetUp runs.
        doc.Manager().SetPrePostFlags(pre, 1);
        host.AddMarker("M1", "D1", "FAM", "D2", "VIC");
        host.AddMarker("M2", "D3", "FAM", "D4", "VIC");
        for (int w : {1, 2, 3, 4, 5})
            host.AssignMarker(w, 0, "M1", "D1", "D2");
        host.AssignMarker(2, 1, "M2", "D3", "D4");
        host.plate.wells[1].SetSampleName("S1");
        host.plate.wells[2].SetSampleName("S,2");
        host.plate.wells[3].omitted = 1;
        host.plate.wells[1].markerCall[0] = kADCallX;
        host.plate.wells[2].markerCall[1] = kADCallNTC;
        host.plate.wells[5].markerCall[0] = kADCallBoth;
        // Well 4 carries M1 but is left out of this list and of the loop below. Its line therefore
        // has no values: blanks in the table, -999.999 in the file.
        doc.SetWells({1, 2, 3, 5});
        const int readings = pre ? 2 : 1;
        for (int w : {1, 2, 3, 5})
            for (int f = 0; f < readings; ++f)
                doc.SetReading(f, w, {100, 100, 100, 100});
        // One inner row per dye (FAM, VIC, ROX), one column per reading. ROX is 2 throughout, so a
        // value is the dye's reading divided by 2. With a pre-read the first column holds 1 for
        // FAM and VIC, which gives 1 / 2 = 0.5 to be taken off again.
        const auto rows = [&](float famPost, float vicPost) {
            return pre ? std::vector<std::vector<float>>{{1, famPost}, {1, vicPost}, {2, 2}}
                       : std::vector<std::vector<float>>{{famPost}, {vicPost}, {2}};
        };
        ASSERT_TRUE(aptest::SetMatrix(doc.Manager(), 1, {"FAM", "VIC", "ROX"}, rows(3, 6)));
        ASSERT_TRUE(aptest::SetMatrix(doc.Manager(), 2, {"FAM", "VIC", "ROX"}, rows(5, 7)));
        // Well 3 gets the same good readings as well 2, so only its omitted flag can be the reason
        // when its line is absent.
        ASSERT_TRUE(aptest::SetMatrix(doc.Manager(), 3, {"FAM", "VIC", "ROX"}, rows(5, 7)));
        // Only the FAM and ROX rows are taken from the lambda. Allele X of M1 is the VIC detector
        // D2, so X has no value here while Y still comes to 4 / 2 = 2.0.
        ASSERT_TRUE(aptest::SetMatrix(doc.Manager(), 5, {"FAM", "ROX"}, {rows(4, 0)[0], rows(4, 0)[2]}));

        app = std::make_unique<CADInternal>(&host, nullptr);
        ASSERT_EQ(0, app->CreateApplication().GetID());
        parent.Create(nullptr, CRect(0, 0, 900, 500), 0, false);
        viewer = new CADResultsViewer(app.get(), &host);
        ASSERT_TRUE(viewer->Create("", WS_CHILD, CRect(0, 0, 900, 500), &parent, 0xFFFF, nullptr));
    }
    // The window goes first, because it takes the viewer with it and the viewer was built on app.
    // release() then gives up the unique_ptr's ownership, so that its destructor does not delete
    // what DestroyApplication has ended.
    void TearDown() override
    {
        parent.DestroyWindow();
        app.release()->DestroyApplication();
    }
    // The calls given in SetUp survive this analysis; the expected tables below still show them.
    void Analyse() { app->OnAnalyze(0); }
    void SelectAll()
    {
        ONSELECTWELL sel{};
        sel.wellCount = 96;
        for (int w = 1; w <= 96; ++w)
            SelectWell(sel, w);
        viewer->OnSelectWell(&sel, true);
    }
    // Row 0 is the heading row, so the first line of results is at index 1. GridColumn turns a
    // report column, counted from 0, into the grid's own column number.
    std::vector<std::vector<std::string>> Table()
    {
        CADResultsGrid& grid = viewer->Grid();
        std::vector<std::vector<std::string>> rows;
        for (ROWCOL r = 0; r <= grid.GetRowCount(); ++r) {
            std::vector<std::string> row;
            for (int16_t i = 0; i < CADResultsViewer::kColumns; ++i)
                row.push_back(grid.GetValueRowCol(r, grid.GridColumn(i)));
            rows.push_back(row);
        }
        return rows;
    }

    // Reading 0 is the pre-read when this is 1; at 0 the post-read is the only reading. It has to
    // be set before SetUp.
    int pre = 0;
    kxtest::TestDocument doc{96};
    PlateReadHost host;
    std::unique_ptr<CADInternal> app;
    CWnd parent;
    CADResultsViewer* viewer = nullptr; // the window tree's
    orvex::testing::StrictPresenter presenter;
};

using Rows = std::vector<std::vector<std::string>>;

// Both halves are needed for a line to appear: first every well is selected without an analysis,
// then an analysis is there but the selection is empty.
TEST_F(ResultsTest, EmptyBeforeAnalysisAndBeforeSelection)
{
    SelectAll();
    EXPECT_EQ(0u, viewer->Grid().GetRowCount());
    EXPECT_EQ("", viewer->WriteResults());
    Analyse();
    ONSELECTWELL none{};
    none.wellCount = 96;
    viewer->OnSelectWell(&none, true);
    EXPECT_EQ(0u, viewer->Grid().GetRowCount());
}

TEST_F(ResultsTest, LinesOfTheSelectedWells)
{
    Analyse();
    SelectAll();
    // Well 1 gives X = 6 / 2 = 3.000 and Y = 3 / 2 = 1.500, and its call X is printed as the name
    // of the X detector, D2. Well 2 has a line for each marker, both from the same dyes: 7 / 2 and
    // 5 / 2. A3 is absent as omitted. A4 has no value at all and loses its call too, while A5
    // lacks only X and keeps its call.
    EXPECT_EQ((Rows{{"Well", "Sample Name", "Marker", "Allele X Rn", "Allele Y Rn", "Call"},
                    {"A1", "S1", "M1", "3.000", "1.500", "D2"},
                    {"A2", "S,2", "M1", "3.500", "2.500", "Undetermined"},
                    {"A2", "S,2", "M2", "3.500", "2.500", "NTC"},
                    {"A4", "", "M1", " ", " ", " "},
                    {"A5", "", "M1", " ", "2.000", "Both"}}),
              Table());
    // Only what is selected, in well order.
    ONSELECTWELL sel{};
    sel.wellCount = 96;
    // Well 5 is marked before well 1, so rows that followed the order of marking would come out
    // the wrong way round.
    SelectWell(sel, 5);
    SelectWell(sel, 1);
    viewer->OnSelectWell(&sel, true);
    ASSERT_EQ(2u, viewer->Grid().GetRowCount());
    EXPECT_EQ("A1", Table()[1][0]);
    EXPECT_EQ("A5", Table()[2][0]);
}

TEST_F(ResultsTest, SortingByValueAndByCall)
{
    Analyse();
    SelectAll();
    struct Row {
        ROWCOL header; // grid column clicked
        std::vector<std::string> wells;
    };
    // The numbers are grid columns, one above the report's index: 5 is Allele Y, 6 the call, 4
    // Allele X. By Y the blank of A4 comes first, then 1.5, 2.0 and twice 2.5. By X both A4 and A5
    // are blank and stand in well order. The call column is expected to give the wells in plate
    // order, not the alphabet of the call texts.
    for (const Row& row : {Row{5, {"A4", "A1", "A5", "A2", "A2"}}, Row{6, {"A1", "A2", "A2", "A4", "A5"}},
                           Row{4, {"A4", "A5", "A1", "A2", "A2"}}}) {
        const CRect r = viewer->Grid().CalcRectFromRowCol(0, row.header);
        viewer->Grid().OnLButtonClickedRowCol(0, row.header, 0, r.CenterPoint());
        std::vector<std::string> wells;
        for (const auto& line : Table())
            wells.push_back(line[0]);
        // The first entry is the heading "Well", which sorting leaves on top.
        wells.erase(wells.begin());
        EXPECT_EQ(row.wells, wells) << "header " << row.header;
    }
}

class PreReadResultsTest : public ResultsTest {
protected:
    // The base class has set pre to 0 by the time this body runs, and SetUp comes only after
    // construction, so the plate is built with two readings.
    PreReadResultsTest() { pre = 1; }
};

TEST_F(PreReadResultsTest, DeltaRnTitlesAndValues)
{
    Analyse();
    SelectAll();
    const Rows rows = Table();
    EXPECT_EQ("Allele X Delta Rn", rows[0][3]);
    EXPECT_EQ("Allele Y Delta Rn", rows[0][4]);
    // Post-read minus pre-read: X is 6 / 2 - 1 / 2 = 2.500 and Y, on the next line, 3 / 2 - 1 / 2
    // = 1.000.
    EXPECT_EQ("2.500", rows[1][3]);
    EXPECT_EQ("1.000", rows[1][4]);
    // A find result of 0 means the file begins with this heading line, not merely that it contains
    // it.
    EXPECT_EQ(0u, viewer->WriteResults().find(
                      "Well,Sample Name,Marker,Allele X,Allele Y,Allele X Delta Rn,Allele Y Delta Rn,Call\r\n"));
    EXPECT_EQ("Allele X Delta Rn", viewer->Settings().m_strColumnNames[3]);
    EXPECT_EQ(1u, viewer->Settings().m_nWhiteRows);
    EXPECT_EQ(1u, viewer->Settings().m_nGrayRows);
}

// A Delta Rn a hair below zero is no negative value: what rounds to zero
// reads "0.000" in the table (and so the printed report) and in the file.
TEST_F(PreReadResultsTest, ValuesThatRoundToZeroHaveNoSign)
{
    // The third case guards the other side: -0.0006 rounds to -0.001 and must keep its sign, so
    // the sign may go only when all printed digits are zero.
    struct Case {
        float deltaX, deltaY;
        const char* x;
        const char* y;
    } cases[] = {
        {-0.0004f, 0.0004f, "0.000", "0.000"},
        {0.0f, -0.0002f, "0.000", "0.000"},
        {-0.0006f, -1.25f, "-0.001", "-1.250"},
        {0.0006f, 2.0f, "0.001", "2.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " " + c.y);
        // Well 1: every dye 1.0 at the pre-read; at the post-read VIC
        // (allele X) and FAM (allele Y) move by the deltas, ROX stays.
        IKXMCMatrix* before = nullptr;
        // The old matrix has to be fetched before SetMatrix puts another in its place; afterwards
        // the document no longer leads to it and it could not be deleted.
        doc.Manager().GetMCDataAt(before, 1);
        // With ROX at 1 in both readings the result is the delta itself: X = (1 + deltaX) / 1 - 1
        // / 1.
        ASSERT_TRUE(aptest::SetMatrix(doc.Manager(), 1, {"FAM", "VIC", "ROX"},
                                      {{1, 1 + c.deltaY}, {1, 1 + c.deltaX}, {1, 1}}));
        delete before; // a replaced matrix is no longer the document's
        Analyse();
        SelectAll();
        const Rows rows = Table();
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ("A1", rows[1][0]);
        EXPECT_EQ(c.x, rows[1][3]);
        EXPECT_EQ(c.y, rows[1][4]);
        // The leading line end ties the match to the start of a line, and the closing one to its
        // end, so no longer number can pass for the expected one.
        EXPECT_NE(std::string::npos,
                  viewer->WriteResults().find(std::string("\r\nA1,S1,M1,D2,D1,") + c.x + "," + c.y + ",D2\r\n"));
    }
}

TEST_F(ResultsTest, ColumnSettingsHideAndShow)
{
    Analyse();
    SelectAll();
    viewer->Settings().m_bColumnSelected[1] = FALSE;
    viewer->Settings().m_bColumnSelected[4] = FALSE;
    // The two flags set above reach the grid through this call. IsColumnHidden below is asked with
    // the report's index from 0, not with the grid column numbers used for clicks.
    viewer->ApplyColumnSettings();
    for (int16_t i = 0; i < CADResultsViewer::kColumns; ++i)
        EXPECT_EQ(i == 1 || i == 4, viewer->Grid().IsColumnHidden(i) != 0) << i;
    EXPECT_EQ(0, viewer->Settings().m_nReportOrientation) << "Portrait";
    EXPECT_EQ(CADRptSettingsDlg::IDD, 139);
}

TEST_F(ResultsTest, ExportOfEveryWellReadBackByPython)
{
    // Line ends and commas inside a name would split a record or a field. The file writes a blank
    // for each such character, so the two characters of the line end become two blanks in "Line
    // break".
    host.plate.wells[1].SetSampleName("Line\r\nbreak");
    host.AddMarker("M,3", "D5", "FAM", "D6", "VIC");
    host.AssignMarker(6, 0, "M,3", "D5", "D6");
    Analyse();
    // The selection does not matter.
    const auto path = Base() / "results.csv";
    presenter.ScriptFilePick({path.string()});
    viewer->ExportResults();
    ASSERT_TRUE(std::filesystem::exists(path));
    const auto script = Base() / "read.py";
    // newline='' leaves the line ends to the csv module. Each line starts with its field count, so
    // a separator that slipped into a name would show as something other than 8. The temporary
    // stream closes at the end of this statement, before Python opens the script.
    std::ofstream(script) << "import csv, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
                             "for r in rows: print(len(r), '|'.join(r))\n";
    const auto read = orvex::testing::RunCommand("/usr/bin/python3 '" + script.string() + "' '" + path.string() + "'");
    ASSERT_EQ(0, read.status) << read.output;
    // Where the table shows blanks, the file writes -999.999, and the wells without readings, A4
    // and A6, say Undetermined. The omitted A3 is absent here as well.
    EXPECT_EQ("8 Well|Sample Name|Marker|Allele X|Allele Y|Allele X Rn|Allele Y Rn|Call\n"
              "8 A1|Line  break|M1|D2|D1|3.000|1.500|D2\n"
              "8 A2|S 2|M1|D2|D1|3.500|2.500|Undetermined\n"
              "8 A2|S 2|M2|D4|D3|3.500|2.500|NTC\n"
              "8 A4||M1|D2|D1|-999.999|-999.999|Undetermined\n"
              "8 A5||M1|D2|D1|-999.999|2.000|Both\n"
              "8 A6||M 3|D6|D5|-999.999|-999.999|Undetermined\n",
              read.output);
}

TEST_F(ResultsTest, ExportCancelledOrRefusedLeavesTheFile)
{
    Analyse();
    const auto path = Base() / "kept.csv";
    std::ofstream(path) << "old";
    presenter.ScriptFileDialog({});
    viewer->ExportResults();
    EXPECT_EQ("old", orvex::testing::ReadAll(path));
    // Not replaced when the user says no.
    presenter.ScriptFilePick({path.string()});
    presenter.ScriptAnswer(IDNO);
    viewer->ExportResults();
    EXPECT_EQ("old", orvex::testing::ReadAll(path));
    // Forgets the earlier dialogs, so the single message box counted at the end belongs to the
    // folder alone.
    presenter.Clear();
    // A folder in the file's place is refused and told.
    const auto folder = Base() / "folder.csv";
    std::filesystem::create_directories(folder);
    presenter.ScriptFilePick({folder.string()});
    presenter.ScriptAnswer(IDOK);
    viewer->ExportResults();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(1u, presenter.MessageBoxes().size());
}

// Without an analysis the results text is empty, and a confirmed export still replaces the old
// content with it.
TEST_F(ResultsTest, ExportBeforeAnalysisWritesAnEmptyFile)
{
    const auto path = Base() / "empty.csv";
    std::ofstream(path) << "old";
    presenter.ScriptFilePick({path.string()});
    presenter.ScriptAnswer(IDYES); // replace it
    viewer->ExportResults();
    EXPECT_EQ("", orvex::testing::ReadAll(path));
}

} // namespace

namespace {

TEST_F(ResultsTest, ReportSettingsDialogOfTheLibrary)
{
    // As the library's first CreateApplication does.
    orvex::ad::Description().registerResources(orvex::ap::ModuleName());
    Analyse();
    SelectAll();
    orvex::fw::ScriptedModals modals;
    modals.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    // The script has to be in place before ShowReportSettings, because it runs while that call
    // holds the dialog open.
    modals.Add(CADRptSettingsDlg::IDD, [](CDialog& d) {
        for (int id = 1037; id <= 1044; ++id)
            EXPECT_NE(nullptr, d.GetDlgItem(id)) << id;
        EXPECT_EQ(nullptr, d.GetDlgItem(1076)) << "no ninth column";
        // The names as captions, each with a letter of its own.
        EXPECT_EQ("&Marker", d.GetDlgItemText(1039));
        // Control 1037 stands for report column 0, so 1040 is column 3. Its caption follows the
        // heading without a pre-read, "Rn" and not "Delta Rn".
        EXPECT_EQ("&Allele X Rn", d.GetDlgItemText(1040));
        EXPECT_TRUE(d.IsDlgButtonChecked(1045)) << "Portrait";
        EXPECT_EQ("Allel&ic Discrim.", d.GetDlgItemText(1060));
        // The sample name off, then OK.
        QWidget* box = d.GetDlgItem(1038)->GetWidget();
        // The click goes near the left edge, where a check box has its indicator; the middle of a
        // wide control may lie beyond its label.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QWidget* ok = d.GetDlgItem(IDOK)->GetWidget();
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    });
    app->DoCommand(nullptr, AP_EVENT_REPORTSETTINGS, 0, 0); // no results viewer of the application's
    viewer->ShowReportSettings();
    EXPECT_TRUE(viewer->Grid().IsColumnHidden(1));
    EXPECT_FALSE(viewer->Grid().IsColumnHidden(0));
}

TEST_F(ResultsTest, ActivationShowsThePlateGridFixed)
{
    host.ClearCalls();
    EXPECT_TRUE(viewer->Activate());
    const auto shown = host.CallsOf(SH_CMD_SHOWPLATEGRIDFIXED);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(3, shown[0].param);
    EXPECT_EQ(150, shown[0].data);
    // The request goes out in the application's name, not the viewer's.
    EXPECT_EQ(app.get(), shown[0].sender);
    viewer->Deactivate();
    EXPECT_EQ(1, host.CountOf(SH_CMD_HIDEPLATEGRID));
}

} // namespace

namespace {

TEST_F(ResultsTest, LongNamesAndAMarkerTheStoreLacks)
{
    const std::string sample(255, 's');
    host.plate.wells[1].SetSampleName(sample);
    // Well 2's second marker is not in the store: no allele names.
    host.markers.pop_back();
    // Call X is printed as the X detector's name, so this call needs the very name that the
    // missing marker cannot give.
    host.plate.wells[2].markerCall[1] = kADCallX;
    Analyse();
    SelectAll();
    const Rows rows = Table();
    // 255 characters go in and 49 come out in the table; the export below has all 255.
    EXPECT_EQ(std::string(49, 's'), rows[1][1]) << "table fields are cut";
    EXPECT_EQ("", rows[3][5]) << "call X of a marker without allele names";
    const std::string file = viewer->WriteResults();
    EXPECT_NE(std::string::npos, file.find("A1," + sample + ",M1,D2,D1,")) << "the file writes names whole";
    EXPECT_NE(std::string::npos, file.find("A2,S 2,M2,,,3.500,2.500,\r\n"));
}

} // namespace
