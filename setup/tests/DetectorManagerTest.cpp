// The Detector Manager driven offscreen through the modal seam: sorting by
// header clicks and its profile values, find, duplicate, clear, the plate
// button's limits, the locked state, the hub's requests and the colour
// column as drawn.

#include "CSHDetectorManagerDlg.h"
#include "CSHDyeManagerDlg.h"
#include "CSHNewDetectorDlg.h"
#include "CSHTestDoc.h"
#include "CSHWellInspector.h"
#include "QtTestSupport.h"
#include "RequestIds.h"
#include "SetupTestSupport.h"
#include "TestSupport.h"
#include "Util.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace detector_manager_test {

using orvex::fw::ScriptedModals;
using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;
using orvex::testing::Drain;
using setuptest::Widget;
using setuptest::Click;

// Builds a library record whose description repeats its name, so that a search can find a row
// through the description column as well, as "gamma desc" does.
TAGPROBE Probe(const std::string& name, const char* reporter, const char* quencher, int32_t color)
{
    TAGPROBE p;
    p.SetName(name);
    p.reporter = reporter;
    p.quencher = quencher;
    p.color = color;
    p.SetDescription(name + " description");
    return p;
}

// Reads one column from top to bottom as the grid shows it. Row 0 holds the headings, so the data
// starts at row 1 and an empty grid gives an empty list.
std::vector<std::string> Column(CSHDetectorManagerGrid& grid, ROWCOL col)
{
    std::vector<std::string> out;
    for (ROWCOL r = 1; r <= grid.GetRowCount(); ++r)
        out.push_back(grid.GetValueRowCol(r, col));
    return out;
}

// Clicks the middle of a heading with real mouse events. They go to the viewport, the widget
// inside a Qt table view that receives the mouse, and the cell's rectangle is used as its
// coordinates.
void ClickHeader(CSHDetectorManagerGrid& grid, ROWCOL col)
{
    const CRect rc = grid.CalcRectFromRowCol(0, col);
    const QPoint p(rc.CenterPoint().x, rc.CenterPoint().y);
    QWidget* vp = grid.View()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, p);
    Drain();
}

// Replaces the selection. Each row becomes a range of its own, so rows that do not touch, such as
// 1 and 3, can be selected together.
void SelectRows(CSHDetectorManagerGrid& grid, std::initializer_list<ROWCOL> rows)
{
    grid.ClearSelection();
    for (ROWCOL r : rows)
        grid.SelectRange(CGXRange().SetRows(r, r));
}

// Gives each test a library file of three detectors, a document and a manager dialog that is not
// yet open. Tests may use the closed dialog directly or open it through Run(), and may do so more
// than once.
class DetectorManager : public TempRootTest {
protected:
    void SetUp() override
    {
        // A problem met by the scripted dialogs is turned into a failure of the running test.
        scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
        // The library on disk: table order A, B, C.
        auto library = std::make_unique<CSHDetectorsBlob>();
        // The order in the file differs from the order by name (Alpha, Beta, Gamma), so a check
        // can tell which of the two an answer follows.
        library->AddDetector(Probe("Beta Probe", "VIC", "TAMRA", RGB(0, 255, 0)));
        library->AddDetector(Probe("Alpha probe", "NED", "(none)", RGB(255, 0, 0)));
        library->AddDetector(Probe("Gamma", "FAM", "TAMRA", RGB(0, 0, 255)));
        ASSERT_TRUE(library->WriteFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
        manager = std::make_unique<CSHDetectorManagerDlg>();
        ASSERT_TRUE(manager->SetDocument(&doc));
    }
    // Runs the dialog with one script.
    void Run(std::function<void(CSHDetectorManagerDlg&)> script)
    {
        // The script has to be queued before DoModal(), which does not return until the dialog is
        // closed.
        scripts.Add(IDD_DETECTOR_MANAGER, [this, script](CDialog&) {
            Drain();
            script(*manager);
            // Done is clicked only when the script has left the dialog open; otherwise the modal
            // loop would have nothing to end it.
            if (manager->GetSafeHwnd() && manager->GetWidget()->isVisible())
                Click(*manager, IDC_DM_DONE);
        });
        manager->DoModal();
        // Also counts scripts that a test queued for inner dialogs, so an inner dialog that did
        // not open fails the test here.
        EXPECT_EQ(scripts.Pending(), 0);
    }

    StrictPresenter presenter;
    ScriptedModals scripts;
    CSHTestDoc doc;
    // Declared last and therefore destroyed first, while the document it was given by address
    // still exists.
    std::unique_ptr<CSHDetectorManagerDlg> manager;
};

// A click on the sorted column turns its direction round, and a click on another column starts
// ascending. The last column and direction are stored in the registry and used the next time the
// dialog opens.
TEST_F(DetectorManager, HeaderClicksSortAndAreRemembered)
{
    const std::vector<std::string> byName = {"Alpha probe", "Beta Probe", "Gamma"};
    Run([&](CSHDetectorManagerDlg& m) {
        EXPECT_EQ(Column(m.Grid(), 1), byName);
        ClickHeader(m.Grid(), 3);
        EXPECT_EQ(Column(m.Grid(), 3), (std::vector<std::string>{"FAM", "NED", "VIC"}));
        ClickHeader(m.Grid(), 3);
        EXPECT_EQ(Column(m.Grid(), 3), (std::vector<std::string>{"VIC", "NED", "FAM"}));
        ClickHeader(m.Grid(), 3);
        EXPECT_EQ(Column(m.Grid(), 3), (std::vector<std::string>{"FAM", "NED", "VIC"}));
        // The fourth click leaves the reporter column descending. Without it the next click could
        // not show that a new column starts ascending rather than inheriting the direction.
        ClickHeader(m.Grid(), 3);
        ClickHeader(m.Grid(), 4); // after a descending reporter: ascending quencher
        EXPECT_EQ(m.Grid().sortColumn, 4);
        EXPECT_TRUE(m.Grid().sortAscending);
        // Leaves column 4 descending, which is what the registry must hold as 4 and 0.
        ClickHeader(m.Grid(), 4);
    });
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, (GetCompanyKey() + "\\Detector Manager Options").c_str(), false, true));
    // The 99 is neither a column of the grid nor a direction, so it cannot be taken for a stored
    // value.
    EXPECT_EQ(key.QueryDWORD("detector manager sorting column", 99), 4u);
    EXPECT_EQ(key.QueryDWORD("detector manager sorting ascending", 99), 0u);
    key.Close();
    Run([&](CSHDetectorManagerDlg& m) {
        EXPECT_EQ(m.Grid().sortColumn, 4);
        EXPECT_FALSE(m.Grid().sortAscending);
        // Two rows hold "TAMRA" and one "(none)". Descending puts "TAMRA" on top, while ascending
        // would start with "(none)".
        EXPECT_EQ(Column(m.Grid(), 4)[0], "TAMRA");
    });

    // A stored column the grid does not have sorts by the name.
    for (int bad : {0, 8, -1}) {
        SCOPED_TRACE(bad);
        CRegistryKey w;
        ASSERT_TRUE(w.Open(HKEY_CURRENT_USER, (GetCompanyKey() + "\\Detector Manager Options").c_str(), true, false));
        // The value is stored unsigned, so -1 goes in as 0xFFFFFFFF. The check after reading has
        // to refuse that as well as 0 and 8.
        w.SetDWORD("detector manager sorting column", static_cast<DWORD>(bad));
        // The direction is set back to ascending because the earlier part of the test left it
        // descending, and the order expected below is ascending by name.
        w.SetDWORD("detector manager sorting ascending", 1);
        w.Close();
        Run([&](CSHDetectorManagerDlg& m) {
            EXPECT_EQ(m.Grid().sortColumn, 1);
            EXPECT_EQ(Column(m.Grid(), 1), byName);
        });
    }
}

TEST_F(DetectorManager, Find)
{
    Run([&](CSHDetectorManagerDlg& m) {
        auto& g = m.Grid();
        // Forwards without a current cell starts at row 1; the colour column
        // is never searched; there is no wrap.
        EXPECT_EQ(g.Find("probe", true), 1);
        // The first hit made row 1 the current one, so this search starts at row 2. The one after
        // it starts at row 3, where neither the name nor the description contains "probe".
        EXPECT_EQ(g.Find("PROBE", true), 2);
        EXPECT_EQ(g.GetSelectedRows(), (std::vector<ROWCOL>{2}));
        EXPECT_EQ(g.Find("probe", true), -1);
        EXPECT_EQ(g.Find("fam", true), 3) << "from the row after the current one";
        // Puts the search back to a known place: going forwards it now covers rows 2 and 3 only.
        g.SetCurrentCell(1, 1);
        EXPECT_EQ(g.Find("(NONE)", true), -1) << "row 1 holds it, the search starts at row 2";
        // A miss leaves the current cell where it was. The failed search above started at row 2
        // and so does this one, which finds the description in row 3.
        EXPECT_EQ(g.Find("gamma desc", true), 3);
        // From row 3 the search looks at row 2 and then row 1, where "Alpha probe" matches without
        // regard to case.
        EXPECT_EQ(g.Find("alpha", false), 1);
        EXPECT_EQ(g.Find("alpha", false), -1) << "backwards from row 1 nothing is searched";
        // Through the dialog: a miss tells the user.
        m.SetDlgItemText(IDC_DM_FIND, "no such text");
        // The answer is scripted before the click, because the message box comes up while the
        // click is still being handled.
        presenter.ScriptAnswer(orvex::IDOK);
        Click(m, IDC_DM_FIND_DOWN);
    });
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No match found.");
}

TEST_F(DetectorManager, DuplicateAsksAgainForAnExistingName)
{
    // These two scripts are queued before the manager's own, although the manager opens first.
    // That works because scripts are queued under a dialog's id; the two for the same dialog run
    // in the order they were added.
    scripts.Add(IDD_DUPLICATE_DETECTOR, [&](CDialog& d) {
        // The library has "Gamma". Names are compared without regard to case, so "gamma" counts as
        // taken and the user is told so.
        d.SetDlgItemText(IDC_DUPLICATE_NAME, "gamma");
        presenter.ScriptAnswer(orvex::IDOK);
        Click(d, orvex::IDOK);
    });
    scripts.Add(IDD_DUPLICATE_DETECTOR, [&](CDialog& d) {
        // The dialog comes back with the refused name still in its field, so the user can edit it
        // rather than type it again.
        EXPECT_EQ(d.GetDlgItemText(IDC_DUPLICATE_NAME), "gamma");
        d.SetDlgItemText(IDC_DUPLICATE_NAME, "Beta Copy");
        Click(d, orvex::IDOK);
    });
    Run([&](CSHDetectorManagerDlg& m) {
        presenter.ScriptAnswer(orvex::IDOK);
        m.OnDuplicate(); // nothing selected
        // Row 2 in name order is "Beta Probe", which is the second record by name but the first in
        // the file.
        SelectRows(m.Grid(), {2});
        m.OnDuplicate();
        EXPECT_EQ(Column(m.Grid(), 1), (std::vector<std::string>{"Alpha probe", "Beta Copy", "Beta Probe", "Gamma"}));
    });
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text.substr(0, 39), "You must have a detector selected in or");
    EXPECT_EQ(boxes[1].text, "A detector named gamma already exists.\n\nRename the detector.");
    TAGPROBE copy;
    auto reread = std::make_unique<CSHDetectorsBlob>();
    // The library is read again from disk into a separate object, which proves that the copy was
    // saved and not only shown. Reporter and colour must be those of "Beta Probe".
    ASSERT_TRUE(reread->ReadFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    ASSERT_TRUE(reread->FindDetector("Beta Copy", copy));
    EXPECT_EQ(copy.reporter, "VIC");
    EXPECT_EQ(copy.color, static_cast<int32_t>(RGB(0, 255, 0)));
}

// Clear asks once for each selected detector, Clear All asks once for the whole library. Whatever
// is confirmed must be gone from the file too.
TEST_F(DetectorManager, ClearAndClearAll)
{
    Run([&](CSHDetectorManagerDlg& m) {
        presenter.ScriptAnswer(orvex::IDOK);
        m.OnClear(); // nothing selected
        SelectRows(m.Grid(), {1, 3});
        // The answers are used in row order: yes for "Alpha probe" in row 1, no for "Gamma" in row
        // 3. The second question must still name "Gamma" after the first row has been removed.
        presenter.ScriptAnswer(orvex::IDYES);
        presenter.ScriptAnswer(orvex::IDNO);
        m.OnClear();
        EXPECT_EQ(Column(m.Grid(), 1), (std::vector<std::string>{"Beta Probe", "Gamma"}));
        presenter.ScriptAnswer(orvex::IDNO);
        m.OnClearAll();
        EXPECT_EQ(m.Library().GetCount(), 2);
    });
    auto boxes = presenter.MessageBoxes();
    // One box for the empty selection, two for the selected rows and one for Clear All make four.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONINFORMATION);
    EXPECT_EQ(boxes[1].text, "Clear \"Alpha probe\"?\n\nYou cannot undo this action.");
    EXPECT_EQ(boxes[2].text, "Clear \"Gamma\"?\n\nYou cannot undo this action.");
    EXPECT_EQ(boxes[3].text, "Clear all detectors?\n\nYou cannot undo this action.");
    auto reread = std::make_unique<CSHDetectorsBlob>();
    ASSERT_TRUE(reread->ReadFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    EXPECT_EQ(reread->GetCount(), 2);

    // Forgets the boxes recorded so far before the second showing of the dialog.
    presenter.Clear();
    Run([&](CSHDetectorManagerDlg& m) {
        presenter.ScriptAnswer(orvex::IDYES);
        m.OnClearAll();
        EXPECT_EQ(m.Grid().GetRowCount(), 0u);
    });
    ASSERT_TRUE(reread->ReadFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    EXPECT_EQ(reread->GetCount(), 0);
}

// With no current cell the Down key goes to row 1. Shift and Down extends the selection to row 2,
// and Ctrl and End moves to the last row and drops the others.
TEST_F(DetectorManager, KeysSelectWholeRows)
{
    Run([&](CSHDetectorManagerDlg& m) {
        QWidget* view = m.Grid().View();
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_EQ(m.Grid().GetSelectedRows(), (std::vector<ROWCOL>{1, 2}));
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(m.Grid().GetSelectedRows(), (std::vector<ROWCOL>{3}));
    });
}

TEST_F(DetectorManager, AddToPlateAndItsLimits)
{
    // The document's inspector shows the detectors put on the plate.
    CSHWellInspector inspector;
    ASSERT_TRUE(inspector.CreateForDocument(&doc));
    // The document hands this pointer out on request, which is how the manager can reach the
    // inspector and have it show the new detectors.
    doc.inspector = &inspector;
    Run([&](CSHDetectorManagerDlg& m) {
        presenter.ScriptAnswer(orvex::IDOK);
        Click(m, IDC_DM_ADD_TO_PLATE); // nothing selected
        // The rows are given in reverse to show that the plate receives them in grid order, row 1
        // before row 3.
        SelectRows(m.Grid(), {3, 1});
        Click(m, IDC_DM_ADD_TO_PLATE);
        // The library starts with three detectors and is filled to 383. The button is still
        // enabled there and goes off with the 384th.
        for (int i = m.Library().GetCount(); i < 383; ++i)
            m.Library().AddDetector(Probe("D" + std::to_string(i), "FAM", "TAMRA", 0));
        // The library was changed behind the dialog's back, so the grid and the button state have
        // to be brought up to date before they are checked.
        m.Refresh();
        EXPECT_TRUE(m.GetDlgItem(IDC_DM_ADD_TO_PLATE)->IsWindowEnabled());
        m.Library().AddDetector(Probe("last", "FAM", "TAMRA", 0));
        m.Refresh();
        EXPECT_FALSE(m.GetDlgItem(IDC_DM_ADD_TO_PLATE)->IsWindowEnabled());
    });
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.substr(0, 24), "No detector(s) selected!");
    // Rows in ascending order, each its detector in grid order.
    EXPECT_EQ(doc.plateList->GetCount(), 2);
    EXPECT_EQ(ArrayText(doc.plateList->RecordAt(0).name), "Alpha probe");
    EXPECT_EQ(ArrayText(doc.plateList->RecordAt(1).name), "Gamma");
    EXPECT_EQ(inspector.Grid().GetRowCount(), 2u);
    // The inspector is local to this test while the document belongs to the fixture, so the
    // pointer must not stay behind.
    doc.inspector = nullptr;
}

TEST_F(DetectorManager, LockedPlate)
{
    // The lock is set while the dialog is closed, and the dialog has to show it when it opens.
    manager->SetPlateLocked(true);
    Run([&](CSHDetectorManagerDlg& m) {
        EXPECT_EQ(m.GetWindowText(), "Detector Manager : Plate Locked");
        // A refresh works out the button states again, and it must not enable what the lock has
        // disabled.
        m.Refresh();
        for (int id : {IDC_DM_FIND_UP, IDC_DM_FIND, IDC_DM_FILE, IDC_DM_FIND_DOWN, IDC_DM_ADD_TO_PLATE})
            EXPECT_FALSE(m.GetDlgItem(id)->IsWindowEnabled()) << id;
        EXPECT_TRUE(m.GetDlgItem(IDC_DM_DONE)->IsWindowEnabled());
        // The end of a run lifts the lock in the open dialog: the title loses its suffix and the
        // plate button works again, with no need to close and reopen.
        EXPECT_TRUE(m.ServeRequest(SH_CMD_RUNFINISHED, 0, 0));
        EXPECT_EQ(m.GetWindowText(), "Detector Manager");
        EXPECT_TRUE(m.GetDlgItem(IDC_DM_ADD_TO_PLATE)->IsWindowEnabled());
    });
    EXPECT_EQ(manager->IsPlateLocked(), 0);
}

// The manager answers library requests whether or not its dialog is open. What an index means
// differs: closed, it counts records in the file's order; open, it counts rows as the grid is
// sorted.
TEST_F(DetectorManager, LibraryRequestsOpenAndClosed)
{
    TAGPROBE d;
    ASSERT_TRUE(manager->ServeRequest(SH_CMD_GETLIBRARYDETECTOR, 0, reinterpret_cast<intptr_t>(&d)));
    EXPECT_EQ(ArrayText(d.name), "Beta Probe") << "closed: table order";
    Run([&](CSHDetectorManagerDlg& m) {
        // Index 0 is now the first row of a descending list, which is "Gamma" and no longer "Beta
        // Probe".
        ClickHeader(m.Grid(), 1); // name was ascending: now descending
        TAGPROBE open;
        m.ServeRequest(SH_CMD_GETLIBRARYDETECTOR, 0, reinterpret_cast<intptr_t>(&open));
        EXPECT_EQ(ArrayText(open.name), "Gamma");
        TAGPROBE untouched = Probe("keep", "", "", 0);
        // The library has three detectors, so 2 is the last index and 3 is past the end. The
        // caller's record must come back as it was.
        m.ServeRequest(SH_CMD_GETLIBRARYDETECTOR, 3, reinterpret_cast<intptr_t>(&untouched));
        EXPECT_EQ(ArrayText(untouched.name), "keep");
    });
    int count = 0;
    manager->ServeRequest(SH_CMD_GETLIBRARYDETECTORCOUNT, 0, reinterpret_cast<intptr_t>(&count));
    EXPECT_EQ(count, 3);

    // Another document added one to the file meanwhile: it is kept.
    auto other = std::make_unique<CSHDetectorsBlob>();
    ASSERT_TRUE(other->ReadFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    // The file is changed without the manager's knowledge. If the next add request wrote the
    // manager's older list, this detector would be lost.
    other->AddDetector(Probe("From Elsewhere", "JOE", "TAMRA", 0));
    ASSERT_TRUE(other->WriteFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    TAGPROBE added = Probe("Added Here", "FAM", "TAMRA", 0);
    manager->ServeRequest(SH_CMD_ADDLIBRARYDETECTOR, 0, reinterpret_cast<intptr_t>(&added));
    // The file has to hold both names, so the request must have merged its detector into what was
    // on disk at that moment.
    ASSERT_TRUE(other->ReadFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    EXPECT_TRUE(other->HasName("From Elsewhere"));
    EXPECT_TRUE(other->HasName("Added Here"));

    // Tasks go to the library and the document.
    const CString task = "Standard";
    manager->ServeRequest(SH_CMD_ADDTASK, 0, reinterpret_cast<intptr_t>(&task));
    int tasks = 0;
    manager->ServeRequest(SH_CMD_GETTASKCOUNT, 0, reinterpret_cast<intptr_t>(&tasks));
    EXPECT_EQ(tasks, 1);
    CString got;
    manager->ServeRequest(SH_CMD_GETTASK, 0, reinterpret_cast<intptr_t>(&got));
    EXPECT_EQ(got, "Standard");
    // The document's log ends with the task, so the same request reached the document as well as
    // the library.
    EXPECT_EQ(doc.log.back(), "AddTask Standard");
    CSHDetectorManagerDlg* self = nullptr;
    manager->ServeRequest(SH_CMD_GETDETECTORMANAGER, 0, reinterpret_cast<intptr_t>(&self));
    EXPECT_EQ(self, manager.get());
}

TEST_F(DetectorManager, PlateDetectorsTakeLibraryOrDefaultColours)
{
    std::vector<TAGPROBE> setup = {Probe("Unknown One", "FAM", "", 5), Probe("gamma", "FAM", "", 5),
                                   Probe("Unknown Two", "VIC", "", 5)};
    // The colour 5 of the incoming records is not kept. "gamma" is found in the library without
    // regard to case and takes its blue; the two unknown ones take a default colour.
    EXPECT_TRUE(manager->SetPlateDetectors(setup));
    ASSERT_EQ(doc.plateList->GetCount(), 3);
    EXPECT_EQ(doc.plateList->RecordAt(0).color, DefaultDetectorColor(0));
    EXPECT_EQ(doc.plateList->RecordAt(1).color, static_cast<int32_t>(RGB(0, 0, 255)));
    // The default colour goes by the place in the whole list, not by a count of unknown detectors:
    // "Unknown Two" is the second unknown but gets colour 2, its index.
    EXPECT_EQ(doc.plateList->RecordAt(2).color, DefaultDetectorColor(2));
    // The notice is sent once for each of the three detectors, not once for the list.
    EXPECT_EQ(std::count(doc.log.begin(), doc.log.end(), "NotifyDetectorsChanged"), 3);
    EXPECT_NE(std::find(doc.log.begin(), doc.log.end(), "ImportMarkersFromDetectors 3 3"), doc.log.end());
    EXPECT_NE(std::find(doc.log.begin(), doc.log.end(), "UpdateWellMarkers"), doc.log.end());
    // Without a plate list there is nowhere to put the detectors, and the call has to report that.
    doc.plateList.reset();
    EXPECT_FALSE(manager->SetPlateDetectors(setup));
}

TEST_F(DetectorManager, ColourColumnAsDrawn)
{
    Run([&](CSHDetectorManagerDlg& m) {
        ClickHeader(m.Grid(), 3);
        ClickHeader(m.Grid(), 3); // reporter, descending: VIC, NED, FAM
        Drain();
        QWidget* vp = m.Grid().View()->viewport();
        const QImage image = vp->grab().toImage();
        // The picture is saved and the checks read the saved file, so the pixels tested are the
        // ones that can be looked at afterwards.
        image.save(QString::fromStdString((Base() / "detector-manager.png").string()), "PNG");
        const QImage png(QString::fromStdString((Base() / "detector-manager.png").string()));
        ASSERT_FALSE(png.isNull());
        // The grabbed image may have more pixels than the widget has units on a scaled display.
        // With a widget 500 wide and an image 1000 wide the scale is 2, and a cell centre at 120
        // is read at pixel 240.
        const double scale = static_cast<double>(png.width()) / vp->width();
        // Green, red and blue belong to VIC, NED and FAM, the order of the rows after the second
        // click.
        const QRgb expected[3] = {qRgb(0, 255, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)};
        for (ROWCOL r = 1; r <= 3; ++r) {
            const CRect rc = m.Grid().CalcRectFromRowCol(r, 5);
            const QPoint p(static_cast<int>(rc.CenterPoint().x * scale), static_cast<int>(rc.CenterPoint().y * scale));
            // The mask drops the alpha byte and compares red, green and blue only.
            EXPECT_EQ(png.pixel(p) & 0xFFFFFF, expected[r - 1] & 0xFFFFFF) << "row " << r;
        }
    });
}

// Each heading, and each detector's date, fits its column at the cells'
// font (text inset 2 pixels each side, the grid line one).
TEST_F(DetectorManager, HeadingsAndDatesShowWhole)
{
    // Replaces the fixture's library file. The manager already exists, but opening the dialog
    // reads the file, hence the two rows expected below.
    CSHDetectorsBlob library;
    for (const char* name : {"Dated", "Dated too"}) {
        TAGPROBE p = Probe(name, "FAM", "(none)", RGB(0, 0, 255));
        CopyBounded(p.modifiedText, "2026/12/16 00:32:38");
        library.AddDetector(p);
    }
    ASSERT_TRUE(library.WriteFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    Run([&](CSHDetectorManagerDlg& m) {
        CSHDetectorManagerGrid& grid = m.Grid();
        CFont font;
        font.CreateFont(-12, 400, "DejaVu Sans");
        const QFontMetrics fm(font.Font());
        ASSERT_EQ(grid.GetRowCount(), 2u);
        for (ROWCOL c = 1; c <= grid.GetColCount(); ++c) {
            const std::string heading = grid.GetValueRowCol(0, c);
            // The 5 added is two pixels of inset on either side and one for the grid line, so a
            // heading 60 pixels wide needs a column of at least 65.
            EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(heading)) + 5, grid.GetColWidth(c)) << heading;
        }
        for (const std::string& date : Column(grid, 7)) {
            // A date of the form used here has 10 characters, a space and 8 more, 19 in all. A
            // shorter value would fit the column without proving anything.
            ASSERT_EQ(date.size(), 19u) << date;
            EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(date)) + 5, grid.GetColWidth(7)) << date;
        }
    });
}

// Each heading with the sort mark: the mark (the rightmost run of dark
// pixel columns, no wider than a mark) stands clear of the text, inside the cell, and the text is as wide as
// without the mark (not cut); the columns still fit the grid's window.
TEST_F(DetectorManager, SortMarkStandsClearOfItsHeading)
{
    Run([&](CSHDetectorManagerDlg& m) {
        CSHDetectorManagerGrid& grid = m.Grid();
        QWidget* vp = grid.View()->viewport();
        const CRect last = grid.CalcRectFromRowCol(0, grid.GetColCount());
        EXPECT_LE(last.right, vp->width()) << "the last column ends inside the window";
        for (ROWCOL c = 1; c <= grid.GetColCount(); ++c) {
            SCOPED_TRACE(grid.GetValueRowCol(0, c));
            ClickHeader(grid, c);
            const QImage marked = vp->grab().toImage();
            // Sorting by another column takes the mark away from this heading, which gives the
            // picture to compare with. Column 1 needs column 2 for this, since clicking it again
            // would only turn its mark round.
            ClickHeader(grid, c == 1 ? 2 : 1);
            const QImage plain = vp->grab().toImage();
            const double scale = static_cast<double>(plain.width()) / vp->width();
            const CRect cell = grid.CalcRectFromRowCol(0, c);
            // Cell bounds are in widget units and are scaled to image pixels. The right and bottom
            // edges give up a pixel, so that the grid line is not taken for text.
            const int left = static_cast<int>(cell.left * scale), right = static_cast<int>(cell.right * scale) - 1;
            const int top = static_cast<int>(cell.top * scale), bottom = static_cast<int>(cell.bottom * scale) - 1;
            // The dark pixel columns of the cell, the grid line aside.
            const auto dark = [&](const QImage& image) {
                // Holds each x position once, in rising order, because the inner loop stops at the
                // first dark pixel of a column. The search for the mark below depends on that
                // order.
                std::vector<int> xs;
                for (int x = left; x < right; ++x)
                    for (int y = top; y < bottom; ++y)
                        if (qGray(image.pixel(x, y)) < 128) {
                            xs.push_back(x);
                            break;
                        }
                return xs;
            };
            const std::vector<int> withMark = dark(marked), without = dark(plain);
            ASSERT_FALSE(without.empty()) << "the heading is drawn";
            ASSERT_FALSE(withMark.empty());
            // Walks left from the last dark column as long as the positions are neighbours. For
            // 10, 11, 12, 20, 21, 22 it starts at index 5 and stops at index 3, so the mark spans
            // 20 to 22 and the text ends at 12.
            size_t k = withMark.size() - 1;
            while (k > 0 && withMark[k - 1] == withMark[k] - 1)
                --k;
            const int markLeft = withMark[k], markRight = withMark.back();
            // If the mark touched the text, the run would take in letters too and come out wider
            // than this.
            EXPECT_LE(markRight - markLeft, 8) << "the mark is a run of its own";
            // Has to hold before the entry at k - 1 is read as the end of the text.
            ASSERT_GT(k, 0u) << "text left of the mark";
            const int textLeft = withMark.front(), textRight = withMark[k - 1];
            EXPECT_GE(markLeft - textRight, 4) << "text ends at " << textRight << ", mark starts at " << markLeft;
            // The width of the text is compared and not its position, so a heading may move to
            // make room for the mark but may not lose any of its letters.
            EXPECT_EQ(textRight - textLeft, without.back() - without.front()) << "the text is not cut";
            EXPECT_LT(markRight, right - 1);
        }
    });
}

TEST_F(DetectorManager, FileMenuExportAndImport)
{
    std::vector<std::vector<UINT>> shown;
    // One choice for each of the three clicks on the File button. The chooser takes them from the
    // front, so an extra click would find the list empty.
    std::vector<UINT> choices = {ID_DM_EXPORT, ID_DM_IMPORT, ID_DM_IMPORT};
    // The chooser answers the popup menu in place of a user. The function returns the former
    // chooser, which is put back after the run because this one refers to local variables.
    auto previous = orvex::setup::SetPopupChooser([&](const CMenu& popup, CPoint, CWnd*) {
        std::vector<UINT> ids;
        for (const MenuItem& item : popup.Items())
            ids.push_back(item.id);
        shown.push_back(ids);
        const UINT id = choices.front();
        choices.erase(choices.begin());
        return id;
    });
    const std::string exported = (Base() / "export.txt").string();
    const std::string bad = (Base() / "bad.txt").string();
    orvex::testing::WriteAll(bad, "not a detector file\r\n");
    Run([&](CSHDetectorManagerDlg& m) {
        presenter.ScriptFilePick({exported});
        Click(m, IDC_DM_FILE);
        // Empties the library in memory, so the three rows seen after the import can only have
        // come from the exported file.
        m.Library().RemoveAll();
        presenter.ScriptFilePick({exported});
        Click(m, IDC_DM_FILE);
        EXPECT_EQ(m.Grid().GetRowCount(), 3u);
        presenter.ScriptFilePick({bad});
        presenter.ScriptAnswer(orvex::IDOK);
        Click(m, IDC_DM_FILE);
    });
    orvex::setup::SetPopupChooser(previous);
    ASSERT_EQ(shown.size(), 3u);
    // The zeros are the separators between the groups, which leaves eight items that can be
    // chosen.
    EXPECT_EQ(shown[0], (std::vector<UINT>{6023, 6024, 0, 6025, 0, 6026, 6027, 0, 6028, 6029, 0, 6031}));
    const auto calls = presenter.Calls();
    std::vector<std::string> titles;
    for (const auto& c : calls)
        if (c.kind == "FileDialog")
            titles.push_back(c.dialog.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Export Detectors", "Import Detectors", "Import Detectors"}));
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Import Detectors failed.\n\nImport file may be corrupt.");
    // The import was written to the work file at once.
    auto reread = std::make_unique<CSHDetectorsBlob>();
    ASSERT_TRUE(reread->ReadFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    // Still three after the second import, so the corrupt file has neither removed nor added
    // anything on disk.
    EXPECT_EQ(reread->GetCount(), 3);
}

// A library one short of its limit takes the first new detector of a file
// and says which ones it had no room for.
TEST_F(DetectorManager, ImportIntoAFullLibrarySaysWhatWasLeftOut)
{
    // Fills the library to 383 of its 384 places and writes it over the fixture's file before the
    // dialog is opened.
    auto library = std::make_unique<CSHDetectorsBlob>();
    for (int i = 0; i < 383; ++i)
        ASSERT_EQ(library->AddDetector(Probe("L" + std::to_string(i), "FAM", "TAMRA", -1)), 0);
    ASSERT_TRUE(library->WriteFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    auto file = std::make_unique<CSHDetectorsBlob>();
    // A detector that is already in the library needs no place and is not reported as left out.
    // "New 1" takes the last place, so the message counts two: "New 2" and "New 3".
    file->AddDetector(Probe("L0", "FAM", "TAMRA", -1)); // already there
    for (const char* name : {"New 1", "New 2", "New 3"})
        file->AddDetector(Probe(name, "VIC", "TAMRA", -1));
    const std::string path = (Base() / "more.txt").string();
    ASSERT_TRUE(file->ExportGlobalFile(path.c_str()));

    auto previous = orvex::setup::SetPopupChooser([](const CMenu&, CPoint, CWnd*) { return UINT(ID_DM_IMPORT); });
    presenter.ScriptFilePick({path});
    presenter.ScriptAnswer(orvex::IDOK);
    Run([&](CSHDetectorManagerDlg& m) {
        Click(m, IDC_DM_FILE);
        EXPECT_EQ(m.Grid().GetRowCount(), 384u);
    });
    orvex::setup::SetPopupChooser(previous);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The maximum number of detectors has been reached.\n\n"
                             "2 detectors were not imported:\n\nNew 2\nNew 3\n");
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");
    EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONWARNING);
    auto reread = std::make_unique<CSHDetectorsBlob>();
    ASSERT_TRUE(reread->ReadFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    EXPECT_EQ(reread->GetCount(), 384);
    // The file agrees with the message: the new detectors are taken in file order until the
    // library is full.
    EXPECT_TRUE(reread->HasName("New 1"));
    EXPECT_FALSE(reread->HasName("New 2"));
}

// No script is queued, so this test relies on DoModal() returning 0 without showing anything when
// the dialog was given no document.
TEST_F(DetectorManager, WithoutDocumentItEndsAtOnce)
{
    CSHDetectorManagerDlg lone;
    EXPECT_FALSE(lone.SetDocument(nullptr));
    EXPECT_EQ(lone.DoModal(), 0);
}

// The File button's menu as it pops up: every item has an underlined
// letter of its own, so that each is reached by keys.
TEST_F(DetectorManager, FileMenuItemsHaveLettersOfTheirOwn)
{
    std::vector<std::string> texts;
    auto previous = orvex::setup::SetPopupChooser([&](const CMenu& menu, CPoint, CWnd*) {
        for (const MenuItem& item : menu.Items())
            if (!(item.flags & MF_SEPARATOR))
                texts.push_back(item.text);
        // Returning 0 stands for no choice, so the menu is only inspected and no command runs.
        return UINT(0);
    });
    Run([&](CSHDetectorManagerDlg& m) { Click(m, IDC_DM_FILE); });
    orvex::setup::SetPopupChooser(previous);
    ASSERT_EQ(texts.size(), 8u);
    std::map<char, std::string> letters;
    for (const std::string& text : texts) {
        const size_t mark = text.find('&');
        ASSERT_TRUE(mark != std::string::npos && mark + 1 < text.size()) << text << " has no letter";
        // The character after the ampersand is the underlined one. It is made upper case because
        // keys ignore case, and it goes through unsigned char first, since toupper is undefined
        // for negative values.
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[mark + 1])));
        // emplace does not overwrite an entry that exists. On a clash "at" points to the earlier
        // item, and the message can name both.
        const auto [at, added] = letters.emplace(letter, text);
        EXPECT_TRUE(added) << text << " shares its letter with " << at->second;
    }
}

// File > New in the manager: the detectors made in one showing of the
// detector dialog, each name typed where the focus is.
void MakeDetectorsFromFileNew(CSHDetectorManagerDlg& m, ScriptedModals& scripts,
                              const std::vector<std::string>& names)
{
    std::vector<UINT> choices = {ID_DM_NEW};
    auto previous = orvex::setup::SetPopupChooser([&](const CMenu&, CPoint, CWnd*) { return choices.at(0); });
    // The script refers to the parameters and runs inside the click on the File button below,
    // before this function returns, so the references are still good.
    scripts.Add(IDD_NEW_DETECTOR, [&](CDialog& d) {
        Drain();
        d.GetDlgItem(IDC_ND_NAME)->SetFocus();
        for (size_t i = 0; i < names.size(); ++i) {
            // The focus is looked up again for each name. After Create Another it has to be back
            // in the name field, and that field has to be empty, or the typed text would not
            // match.
            QWidget* typing = d.GetWidget()->focusWidget();
            ASSERT_NE(typing, nullptr);
            QTest::keyClicks(typing, QString::fromStdString(names[i]));
            EXPECT_EQ(d.GetDlgItemText(IDC_ND_NAME), names[i]) << "typing went elsewhere";
            // All names but the last are confirmed with Create Another, which keeps the dialog
            // open; the last one uses OK and closes it.
            Click(d, i + 1 < names.size() ? IDC_ND_CREATE_ANOTHER : IDOK);
        }
    });
    Click(m, IDC_DM_FILE);
    orvex::setup::SetPopupChooser(previous);
}

// A new detector sorts in among the others: its own row is the one
// highlighted, so Add To Plate Document adds it and not the row's former
// detector.
TEST_F(DetectorManager, NewDetectorIsSelectedWhereItSorts)
{
    CSHDyeManagerDlg dyes;
    dyes.SetDocument(&doc);
    doc.dyeManager = &dyes;
    doc.detectorManager = manager.get();
    Run([&](CSHDetectorManagerDlg& m) {
        // Row 2 is selected beforehand, so a selection that stayed at its old row number would
        // show up as the wrong detector on the plate.
        SelectRows(m.Grid(), {2});
        MakeDetectorsFromFileNew(m, scripts, {"Zeta", "ACTB"});
        EXPECT_EQ(Column(m.Grid(), 1), (std::vector<std::string>{"ACTB", "Alpha probe", "Beta Probe", "Gamma", "Zeta"}));
        // Only the detector made last is selected. "ACTB" sorts to row 1, and "Zeta", made just
        // before it, is not part of the selection.
        EXPECT_EQ(m.Grid().GetSelectedRows(), (std::vector<ROWCOL>{1}));
        Click(m, IDC_DM_ADD_TO_PLATE);
    });
    // The dye manager is local to this test and goes away at its end, while the document lives on
    // in the fixture.
    doc.dyeManager = nullptr;
    ASSERT_EQ(doc.plateList->GetCount(), 1);
    EXPECT_EQ(ArrayText(doc.plateList->RecordAt(0).name), "ACTB");
}

// A description wider than its column, printed from the grid and read
// back: cut with an ellipsis (a clipped text would still be there whole).
TEST_F(DetectorManager, DescriptionsTooLongForTheColumnEndInAnEllipsis)
{
    Run([&](CSHDetectorManagerDlg& m) {
        // Makes the description column too narrow for "Alpha probe description", whatever its
        // usual width is.
        m.Grid().SetColWidth(2, 2, 75);
        const std::string pdf = (Base() / "manager.pdf").string();
        ASSERT_TRUE(orvex::fw::PrintToPdf(pdf, [&](CDC& dc, CPrintInfo& info) { m.Grid().PrintGrid(&dc, &info); }));
        // Needs the pdftotext program on the machine; without it the status check that follows
        // fails.
        const auto text = orvex::testing::RunCommand("pdftotext -layout '" + pdf + "' -");
        ASSERT_EQ(text.status, 0);
        // Both checks are needed. The whole text must be absent, which clipping alone would not
        // achieve, and the ellipsis character, written here in UTF-8, must be present.
        EXPECT_EQ(text.output.find("Alpha probe description"), std::string::npos) << text.output;
        EXPECT_NE(text.output.find("\xE2\x80\xA6"), std::string::npos) << "no ellipsis in " << text.output;
    });
}

} // namespace detector_manager_test
