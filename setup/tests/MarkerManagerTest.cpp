// The Marker Manager, the Create Marker prompt and Marker Properties driven
// offscreen through the modal seam against the test document and a real
// Detector Manager library; the Detector Manager's marker checks.

#include "CSHDetectorManagerDlg.h"
#include "CSHMarkerManagerDlg.h"
#include "CSHNotUniqueDlg.h"
#include "CSHTestDoc.h"
#include "LibraryControls.h"
#include "QtTestSupport.h"
#include "RequestIds.h"
#include "SetupTestSupport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace marker_manager_test {

using orvex::fw::ScriptedModals;
using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;
using orvex::testing::Drain;
using setuptest::Widget;
using setuptest::Click;

// The common default quencher keeps probes alike in all but name and reporter, so a test that
// needs a conflict names the differing quencher itself.
TAGPROBE Probe(const std::string& name, const char* reporter, const char* quencher = "TAMRA")
{
    TAGPROBE p;
    p.SetName(name);
    p.reporter = reporter;
    p.quencher = quencher;
    return p;
}

using setuptest::Marker;

// Owns the two managers and lends plain pointers to the test document, through which they find
// each other. The helpers either write a library before a dialog opens, act inside the running
// dialog or read the file afterwards.
class MarkerManager : public TempRootTest {
protected:
    void SetUp() override
    {
        scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
        auto library = std::make_unique<CSHDetectorsBlob>();
        // D1 and D2 share the reporter FAM on purpose; they are the pair that a marker must
        // refuse. D3 and D4 each have a reporter of their own.
        for (const TAGPROBE& p : {Probe("D1", "FAM"), Probe("D2", "FAM"), Probe("D3", "VIC"), Probe("D4", "NED")})
            library->AddDetector(p);
        // The detector library is on disk before the managers are created, and the document knows
        // the detector manager before the marker manager is attached to it.
        ASSERT_TRUE(library->WriteFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
        detectors = std::make_unique<CSHDetectorManagerDlg>();
        doc.detectorManager = detectors.get();
        markers = std::make_unique<CSHMarkerManagerDlg>();
        doc.markerManager = markers.get();
        ASSERT_TRUE(markers->SetDocument(&doc));
    }
    // Replaces the library file and makes the manager read it again; the manager was created in
    // SetUp and would otherwise go on with its older list.
    void WriteLibrary(std::initializer_list<TAGMARKER> list)
    {
        CSHMarkersBlob blob;
        for (const TAGMARKER& m : list)
            blob.AddMarker(m);
        ASSERT_TRUE(blob.WriteFile(false, CSHMarkerManagerDlg::GetMarkersFilePath().c_str()));
        markers->LoadMarkers();
    }
    // Reads the file into a blob of its own, so the tests see what was saved and not what the
    // manager has in memory.
    CSHMarkersBlob ReadLibrary() const
    {
        CSHMarkersBlob blob;
        blob.ReadFile(CSHMarkerManagerDlg::GetMarkersFilePath().c_str());
        return blob;
    }
    // Runs the Marker Manager with one script; Done is pressed unless the
    // script closed it.
    void Run(std::function<void(CSHMarkerManagerDlg&)> script)
    {
        scripts.Add(IDD_MARKER_MANAGER, [this, script](CDialog&) {
            Drain();
            script(*markers);
            // A script may have ended the dialog itself. Pressing Done a second time would then
            // act on a window that is gone or hidden, so both the handle and the visibility are
            // checked.
            if (markers->GetSafeHwnd() && markers->GetWidget()->isVisible())
                Click(*markers, IDOK);
        });
        markers->DoModal();
        // A script left over means that an expected prompt never opened.
        EXPECT_EQ(scripts.Pending(), 0);
    }
    // The prompt of that id answers with the text typed and OK (or Cancel).
    void Prompt(int id, int edit, const std::string& text, bool ok = true, std::string* shown = nullptr)
    {
        // Captures by value because the script runs after Prompt has returned. The pointer shown
        // is copied as a pointer, so the string behind it must live until the dialog has been
        // shown.
        scripts.Add(id, [=](CDialog& d) {
            // Read before the text is replaced, so it gives what the prompt offered on opening.
            if (shown)
                *shown = d.GetDlgItemText(edit);
            d.SetDlgItemText(edit, text);
            Click(d, ok ? IDOK : IDCANCEL);
        });
    }
    void Select(CSHMarkerManagerDlg& m, const std::string& name)
    {
        auto* list = dynamic_cast<CListBox*>(m.GetDlgItem(IDC_MM_LIST));
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetText(i) == name)
                list->SetCurSel(i);
        // Setting the selection from code does not send the list's change notification, so the
        // handler is called by hand to bring the ticks up to date. A name not in the list leaves
        // the selection as it was.
        m.OnMarkerSelChange();
    }
    ROWCOL RowOf(CSHMarkerManagerDlg& m, const std::string& detector)
    {
        // Grid rows count from 1, with row 0 as the header. In this grid column 1 holds the tick
        // and column 2 the detector's name.
        for (ROWCOL r = 1; r <= m.Grid().GetRowCount(); ++r)
            if (m.Grid().GetValueRowCol(r, 2) == detector)
                return r;
        ADD_FAILURE() << detector << " not in the grid";
        // A valid row is returned even after the failure is recorded, so the calling code does not
        // index outside the grid.
        return 1;
    }
    // Sends a real mouse click to the middle of the cell, so the path from the event through the
    // grid to the dialog is tested too. Drain lets the resulting events finish before the tick is
    // read.
    void ClickUse(CSHMarkerManagerDlg& m, const std::string& detector)
    {
        const CRect rc = m.Grid().CalcRectFromRowCol(RowOf(m, detector), 1);
        QTest::mouseClick(m.Grid().View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(rc.CenterPoint().x, rc.CenterPoint().y));
        Drain();
    }
    // Gives the cell's text, "1" for ticked and "0" for not. The tests join four of these into a
    // pattern for D1 to D4, such as "1010".
    std::string Use(CSHMarkerManagerDlg& m, const std::string& detector)
    {
        return m.Grid().GetValueRowCol(RowOf(m, detector), 1);
    }
    // Two detectors of one locus exported to a detector file, which the
    // Detector Manager's File > Import then reads.
    void ImportPair(TAGPROBE first, TAGPROBE second, const std::string& locus, const char* fileName)
    {
        auto exported = std::make_unique<CSHDetectorsBlob>();
        // The import pairs detectors by their locus, so the shared locus becomes the marker's
        // name.
        first.locus = second.locus = locus;
        exported->AddDetector(first);
        exported->AddDetector(second);
        const std::string file = (Base() / fileName).string();
        ASSERT_TRUE(exported->ExportGlobalFile(file.c_str()));
        // Stands in for the File menu and picks Import at once. The chooser is global to the
        // program, so the old one is put back afterwards.
        auto previous = orvex::setup::SetPopupChooser([](const CMenu&, CPoint, CWnd*) { return UINT(ID_DM_IMPORT); });
        presenter.ScriptFilePick({file});
        scripts.Add(IDD_DETECTOR_MANAGER, [&](CDialog&) {
            Drain();
            Click(*detectors, IDC_DM_FILE);
            Click(*detectors, IDC_DM_DONE);
        });
        // Runs the queued script: File opens the menu, the chooser answers Import and the file
        // dialog gets the exported file.
        detectors->DoModal();
        orvex::setup::SetPopupChooser(previous);
    }
    // Lists the boxes in the order they appeared since the start or the last Clear.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> out;
        for (const auto& b : presenter.MessageBoxes())
            out.push_back(b.text);
        return out;
    }

    StrictPresenter presenter;
    ScriptedModals scripts;
    // Declared before the managers and thus destroyed after them, so the document it is attached
    // to outlives each manager.
    CSHTestDoc doc;
    std::unique_ptr<CSHDetectorManagerDlg> detectors;
    std::unique_ptr<CSHMarkerManagerDlg> markers;
};

TEST_F(MarkerManager, TicksPairTwoDetectorsOfDifferentReporters)
{
    Prompt(IDD_NEW_MARKER, IDC_NEW_MARKER_NAME, "M");
    // Two clicks below are refused, the one with a repeated reporter and the one for a third
    // detector, and each needs its box answered.
    presenter.ScriptAnswer(orvex::IDOK);
    presenter.ScriptAnswer(orvex::IDOK);
    TAGMARKER m;
    Run([&](CSHMarkerManagerDlg& dlg) {
        EXPECT_EQ(dlg.Grid().GetRowCount(), 4u);
        Click(dlg, IDC_MM_CREATE);
        // A newly created marker is selected at once, so the following ticks belong to it.
        EXPECT_EQ(dlg.GetSelectedMarkerName(), "M");
        ClickUse(dlg, "D1");
        ClickUse(dlg, "D2"); // FAM again
        // A refused tick is taken back in the grid, so the box does not show a pairing the marker
        // lacks.
        EXPECT_EQ(Use(dlg, "D2"), "0");
        ClickUse(dlg, "D3");
        ClickUse(dlg, "D4"); // a third
        EXPECT_EQ(Use(dlg, "D4"), "0");
        ASSERT_TRUE(dlg.FindLibraryMarker("M", m));
        EXPECT_EQ(m.detector1, "D1");
        EXPECT_EQ(m.detector2, "D3");
        ClickUse(dlg, "D1"); // unticked: only detector 1 goes
        ASSERT_TRUE(dlg.FindLibraryMarker("M", m));
        // D3 stays in the second place and does not move up. The next tick therefore fills the
        // free first place, which makes the pair D4, D3 and not D3, D4.
        EXPECT_EQ(m.detector1, "");
        EXPECT_EQ(m.detector2, "D3");
        ClickUse(dlg, "D4");
        ASSERT_TRUE(dlg.FindLibraryMarker("M", m));
        EXPECT_EQ(m.detector1, "D4");
        // Selecting the marker again shows its two detectors.
        Select(dlg, "M");
        EXPECT_EQ(Use(dlg, "D1") + Use(dlg, "D2") + Use(dlg, "D3") + Use(dlg, "D4"), "0011");
    });
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"You must select detectors with unique reporters",
                                                    "You may select only two detectors for a marker"}));
    TAGMARKER saved;
    // Ticks reach the file with Done; the creation had written the marker while it was still
    // empty.
    ASSERT_TRUE(ReadLibrary().FindMarker("M", saved));
    EXPECT_EQ(saved.detector1, "D4");
    EXPECT_EQ(saved.detector2, "D3");
}

TEST_F(MarkerManager, AMarkerTheLibraryFileRefusesIsSaidAndNotListed)
{
    // An empty library is written first, so that there is a file whose permissions can be taken
    // away.
    WriteLibrary({});
    const CString path = CSHMarkerManagerDlg::GetMarkersFilePath();
    const std::string before = orvex::testing::ReadAll(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    Prompt(IDD_NEW_MARKER, IDC_NEW_MARKER_NAME, "M");
    // One answer for one box. If Done tried to save again, a second box would appear and break the
    // comparison below.
    presenter.ScriptAnswer(orvex::IDOK);
    std::vector<std::string> listed;
    Run([&](CSHMarkerManagerDlg& dlg) {
        Click(dlg, IDC_MM_CREATE);
        auto* list = dynamic_cast<CListBox*>(dlg.GetDlgItem(IDC_MM_LIST));
        for (int i = 0; i < list->GetCount(); ++i)
            listed.push_back(list->GetText(i));
    });
    EXPECT_TRUE(listed.empty()) << "not shown as stored";
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The marker library could not be saved to " + path +
                                                   ": the file is read-only or you may not write it.\n\nThe change "
                                                   "was not kept."})
        << "said once: Done with nothing changed writes nothing";
    EXPECT_EQ(orvex::testing::ReadAll(path), before);
}

TEST_F(MarkerManager, TickWithoutMarkerAndExistingNamePromptAgain)
{
    WriteLibrary({Marker("Locus", "D1", "D3")});
    std::string shownSecond;
    // A name longer than a marker holds is refused in the prompt itself.
    scripts.Add(IDD_NEW_MARKER, [](CDialog& d) {
        d.SetDlgItemText(IDC_NEW_MARKER_NAME, std::string(300, 'x'));
        Click(d, IDOK);
        EXPECT_TRUE(d.GetWidget()->isVisible());
        d.SetDlgItemText(IDC_NEW_MARKER_NAME, "LOCUS");
        // "LOCUS" passes the prompt, which checks the length alone. The manager then finds "Locus"
        // in the library, ignoring case, and opens a second prompt.
        Click(d, IDOK);
    });
    // The second prompt is cancelled; its opening text shows that the refused name is offered
    // again for editing.
    Prompt(IDD_NEW_MARKER, IDC_NEW_MARKER_NAME, "", false, &shownSecond);
    // One answer each for the tick without a marker, the name that is too long and the name that
    // exists.
    for (int i = 0; i < 3; ++i)
        presenter.ScriptAnswer(orvex::IDOK);
    Run([&](CSHMarkerManagerDlg& dlg) {
        ClickUse(dlg, "D2");
        EXPECT_EQ(Use(dlg, "D2"), "0");
        Click(dlg, IDC_MM_CREATE);
    });
    EXPECT_EQ(shownSecond, "LOCUS");
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Please select a marker first,\nthen select the detectors to add",
                              "Max Marker Name is 255 characters, please try again",
                              "\"LOCUS\" already exists.  Please use a different name for the marker."}));
    EXPECT_EQ(ReadLibrary().GetCount(), 1);
}

TEST_F(MarkerManager, DoneWithAnIncompleteMarkerDiscards)
{
    WriteLibrary({Marker("Whole", "D1", "D3")});
    const std::string before = orvex::testing::ReadAll(CSHMarkerManagerDlg::GetMarkersFilePath());
    std::string created;
    // Yes to the question whether to close and discard the changes.
    presenter.ScriptAnswer(orvex::IDYES);
    Run([&](CSHMarkerManagerDlg& dlg) {
        // A marker made in the dialog is written at once, incomplete.
        dlg.AddMarker(Marker("Half", "", ""));
        created = orvex::testing::ReadAll(CSHMarkerManagerDlg::GetMarkersFilePath());
        // Half now has D4 and still lacks a second detector, so it stays invalid.
        ClickUse(dlg, "D4");
        // Whole loses a detector in memory only.
        Select(dlg, "Whole");
        // D1 is Whole's first detector, so this click takes it away and leaves Whole with D3
        // alone.
        ClickUse(dlg, "D1");
        Click(dlg, IDOK);
        EXPECT_FALSE(dlg.GetWidget()->isVisible());
    });
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "All markers must have exactly 2 detectors before saving,\nthe following markers are "
                             "invalid:\n\nWhole\nHalf\n\nDo you want to close dialog and discard changes ?");
    // The file holds what the creation wrote; the reader drops the
    // incomplete marker at the next showing.
    EXPECT_NE(created, before);
    // Discarding writes nothing: the file is the same as right after the creation, and neither
    // D4's tick nor Whole's loss is in it.
    EXPECT_EQ(orvex::testing::ReadAll(CSHMarkerManagerDlg::GetMarkersFilePath()), created);
    Run([&](CSHMarkerManagerDlg& dlg) {
        auto* list = dynamic_cast<CListBox*>(dlg.GetDlgItem(IDC_MM_LIST));
        // Whole is back with both detectors from the file, while Half was saved with none and is
        // dropped on reading.
        ASSERT_EQ(list->GetCount(), 1);
        EXPECT_EQ(list->GetText(0), "Whole");
    });
}

TEST_F(MarkerManager, ImportMarkersFromDetectorLoci)
{
    // Takes the probe by value, so the locus is set on a copy and Probe's other callers are not
    // affected.
    auto withLocus = [](TAGPROBE p, const char* locus) {
        p.locus = locus;
        return p;
    };
    std::vector<TAGPROBE> pair = {withLocus(Probe("D1", "FAM"), "M"), withLocus(Probe("D2", "VIC"), "M")};
    ASSERT_TRUE(markers->ImportMarkers(pair, 2));
    TAGMARKER m;
    ASSERT_TRUE(ReadLibrary().FindMarker("M", m));
    // The order of the records decides the order in the marker: the first probe becomes detector
    // 1.
    EXPECT_EQ(m.detector1 + "," + m.detector2, "D1,D2");
    // The same again is identical: nothing to report.
    EXPECT_TRUE(markers->ImportMarkers(pair, 2));
    // Stored the other way round it is a conflict, and the file stays.
    WriteLibrary({Marker("M", "D2", "D1")});
    const std::string before = orvex::testing::ReadAll(CSHMarkerManagerDlg::GetMarkersFilePath());
    presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_FALSE(markers->ImportMarkers(pair, 2));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"1 marker was not imported due to conflicts:\n\nM\n"}));
    EXPECT_EQ(orvex::testing::ReadAll(CSHMarkerManagerDlg::GetMarkersFilePath()), before);
    // An array that does not hold count records is refused.
    EXPECT_FALSE(markers->ImportMarkers(pair, 3));
}

TEST_F(MarkerManager, CopyToPlateDocument)
{
    // The markers share no detector; otherwise N would be refused because M had already brought
    // one onto the plate.
    WriteLibrary({Marker("M", "D1", "D3"), Marker("N", "D2", "D4")});
    const char* refused = "Cannot add marker to the selected plate.\nYou can only add a marker to an Allelic "
                          "Discrimination plate";
    const char* twice = "The marker 'M' has already been added to the plate document\nCannot add this marker to "
                        "the plate document";
    // The cases run in order on one plate and build on each other: M is refused while the plate is
    // of the wrong kind, then copied, then refused as a repeat.
    const struct {
        const char* marker; // null: nothing selected
        bool plateRead;
        const char* box; // null: copied
    } cases[] = {
        {nullptr, true, "Please select a marker to add to the document."},
        {"Half", true, "Please select a valid marker to add to the document"},
        {"M", false, refused},
        {"M", true, nullptr},
        {"M", true, twice},
        {"N", true, nullptr},
    };
    // The answers are queued beforehand, one for each case that names a box; a successful copy
    // shows none.
    for (const auto& c : cases)
        if (c.box)
            presenter.ScriptAnswer(orvex::IDOK);
    Run([&](CSHMarkerManagerDlg& dlg) {
        // The file reader drops incomplete markers: this one lives in memory.
        dlg.AddMarker(Marker("Half", "D1", ""));
        auto* list = dynamic_cast<CListBox*>(dlg.GetDlgItem(IDC_MM_LIST));
        // Clears the selection for the first case, which needs Copy pressed with nothing chosen.
        list->SetCurSel(-1);
        for (const auto& c : cases) {
            doc.plateRead = c.plateRead;
            if (c.marker)
                Select(dlg, c.marker);
            Click(dlg, IDC_MM_COPY);
        }
        // Taken out again so that Done does not stop at an incomplete marker and ask about it.
        dlg.Library().RemoveMarker("Half");
    });
    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.box)
            expected.emplace_back(c.box);
    EXPECT_EQ(BoxTexts(), expected);
    // M's detectors came onto the plate stamped with the marker name.
    ASSERT_EQ(doc.plateList->GetCount(), 4);
    EXPECT_EQ(ArrayText(doc.plateList->RecordAt(0).name), "D1");
    EXPECT_EQ(doc.plateList->RecordAt(1).locus, "M");
    EXPECT_EQ(doc.markerStore.GetCount(), 2);
}

TEST_F(MarkerManager, DetectorAlreadyOnThePlateRefused)
{
    WriteLibrary({Marker("M", "D1", "D3")});
    // Only the second detector of M is on the plate, so the check has to look at both and not stop
    // after D1.
    doc.plateList->AddDetector(Probe("D3", "VIC"));
    presenter.ScriptAnswer(orvex::IDOK);
    Run([&](CSHMarkerManagerDlg& dlg) {
        Select(dlg, "M");
        Click(dlg, IDC_MM_COPY);
    });
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Detector 'D3' already exists in the plate document. It cannot be copied"}));
    // The marker is not stored either. The refusal comes before anything is added, so no
    // half-copied marker stays on the plate.
    EXPECT_EQ(doc.markerStore.GetCount(), 0);
}

TEST_F(MarkerManager, LockedWhileTheDocumentRuns)
{
    // Set before the dialog opens, because title and buttons are checked as they are on opening.
    doc.running = true;
    Run([&](CSHMarkerManagerDlg& dlg) {
        EXPECT_EQ(dlg.GetWidget()->windowTitle().toStdString(), "Marker Manager : Plate Locked");
        for (int id : {IDC_MM_CREATE, IDC_MM_DELETE, IDC_MM_COPY})
            EXPECT_FALSE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
        // Done stays usable, otherwise a locked dialog could not be closed with it.
        EXPECT_TRUE(dlg.GetDlgItem(IDOK)->IsWindowEnabled());
    });
}

// Checks the picture and not the cell's value: the value could be right while the box is painted
// without its mark.
TEST_F(MarkerManager, SelectedMarkerChecksItsDetectorsAsDrawn)
{
    WriteLibrary({Marker("M", "D2", "D4")});
    Run([&](CSHMarkerManagerDlg& dlg) {
        Select(dlg, "M");
        Drain();
        QWidget* vp = dlg.Grid().View()->viewport();
        const QString png = QString::fromStdString((Base() / "marker-manager.png").string());
        ASSERT_TRUE(vp->grab().toImage().save(png, "PNG"));
        const QImage image(png);
        ASSERT_FALSE(image.isNull());
        // On a high-density display the picture has more pixels than the widget has units. At a
        // ratio of 2, cell position 10 is pixel 20.
        const double scale = static_cast<double>(image.width()) / vp->width();
        // A checked box draws its mark: dark pixels inside the cell.
        auto dark = [&](ROWCOL r) {
            const CRect rc = dlg.Grid().CalcRectFromRowCol(r, 1);
            // The two-unit margin on each side keeps the grid lines out of the count.
            int count = 0;
            for (int y = rc.top + 2; y < rc.bottom - 2; ++y)
                for (int x = rc.left + 2; x < rc.right - 2; ++x)
                    count += qGray(image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale))) < 80;
            return count;
        };
        const int d1 = dark(RowOf(dlg, "D1")), d2 = dark(RowOf(dlg, "D2"));
        const int d3 = dark(RowOf(dlg, "D3")), d4 = dark(RowOf(dlg, "D4"));
        // Compares ticked with unticked cells instead of using a fixed number, because the box's
        // frame adds dark pixels to both and depends on the style.
        EXPECT_GT(d2, d1);
        EXPECT_GT(d4, d3);
        // Two unticked boxes must look the same, which shows that the differences above come from
        // the mark.
        EXPECT_EQ(d1, d3);
    });
}

// The list followed by keys as by the mouse: the boxes show the marker the
// keys highlight, and Delete and the boxes act on that marker.
QListWidget* MarkerList(CSHMarkerManagerDlg& m)
{
    return qobject_cast<QListWidget*>(m.GetDlgItem(IDC_MM_LIST)->GetWidget());
}

// Clicks the entry with the mouse, unlike Select, which sets the selection from code. This also
// gives the list the focus and current item that the keys start from.
void ClickEntry(CSHMarkerManagerDlg& m, const std::string& name)
{
    QListWidget* list = MarkerList(m);
    const QList<QListWidgetItem*> found = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(found[0]).center());
    Drain();
}

TEST_F(MarkerManager, KeysInTheListShowTheHighlightedMarker)
{
    WriteLibrary({Marker("SNP1", "D1", "D3"), Marker("SNP2", "D2", "D4"), Marker("SNP3", "D2", "D3")});
    struct Case {
        const char* clicked;
        Qt::Key key;
        const char* highlighted;
        // One digit per detector in the order D1 to D4; SNP2 holds D2 and D4 and so reads "0101".
        const char* ticks; // D1 to D4
    };
    const Case cases[] = {
        {"SNP2", Qt::Key_Up, "SNP1", "1010"},   {"SNP2", Qt::Key_Down, "SNP3", "0110"},
        {"SNP3", Qt::Key_Home, "SNP1", "1010"}, {"SNP1", Qt::Key_End, "SNP3", "0110"},
        {"SNP1", Qt::Key_Down, "SNP2", "0101"},
    };
    Run([&](CSHMarkerManagerDlg& dlg) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.clicked) + " then key " + std::to_string(c.key));
            ClickEntry(dlg, c.clicked);
            // The click and the key must lead to different markers, so ticks left over from the
            // clicked one would be noticed.
            QTest::keyClick(MarkerList(dlg), c.key);
            Drain();
            EXPECT_EQ(dlg.GetSelectedMarkerName(), c.highlighted);
            EXPECT_EQ(Use(dlg, "D1") + Use(dlg, "D2") + Use(dlg, "D3") + Use(dlg, "D4"), c.ticks);
        }
    });
}

TEST_F(MarkerManager, DeleteAndBoxesActOnTheMarkerTheKeysHighlight)
{
    WriteLibrary({Marker("SNP1", "D1", "D3"), Marker("SNP2", "D2", "D4")});
    // The answer No leaves SNP1 in place for the steps that follow; its name in the box is what
    // proves that Delete followed the keys.
    presenter.ScriptAnswer(orvex::IDNO);
    Run([&](CSHMarkerManagerDlg& dlg) {
        ClickEntry(dlg, "SNP2");
        QTest::keyClick(MarkerList(dlg), Qt::Key_Up);
        Drain();
        Click(dlg, IDC_MM_DELETE); // answered No
        // Space on D1's box, reached by keys: it shows ticked, and unticks.
        QTableView* grid = dlg.Grid().View();
        // Presses Down as many times as D1's row number, which takes the grid's current cell from
        // its starting place to that row.
        for (ROWCOL r = 0; r < RowOf(dlg, "D1"); ++r)
            QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Space);
        Drain();
        // SNP1 held D1 and D3, so D3 alone remains. Had the boxes still belonged to the clicked
        // SNP2, the pattern would show D2 and D4.
        EXPECT_EQ(Use(dlg, "D1") + Use(dlg, "D2") + Use(dlg, "D3") + Use(dlg, "D4"), "0010");
        TAGMARKER m;
        ASSERT_TRUE(dlg.FindLibraryMarker("SNP1", m));
        EXPECT_EQ(m.detector1, "");
        EXPECT_EQ(m.detector2, "D3");
        ASSERT_TRUE(dlg.FindLibraryMarker("SNP2", m));
        EXPECT_EQ(m.detector1 + "," + m.detector2, "D2,D4");
        dlg.EndDialog(IDCANCEL); // Done would ask about the incomplete SNP1
    });
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Delete \"SNP1\"?\n\nYou cannot undo this operation."}));
}

// Tab reaches each manager's grid in its place among the controls, not
// after the dialog's last one: from the Marker Manager's Delete, and from
// the Detector Manager's Find box past its arrow buttons.
TEST_F(MarkerManager, TabReachesEachManagersGridInItsPlace)
{
    // Starts at one control and expects the grid within three Tabs, which leaves room for buttons
    // in between.
    auto tabFrom = [](CDialog& dlg, int id, QWidget* wanted, QWidget* after) {
        // Without an active window Qt reports no focus widget, and the key presses would have no
        // target.
        QApplication::setActiveWindow(dlg.GetWidget());
        Widget(dlg, id)->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 3 && QApplication::focusWidget() != wanted; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), wanted);
        // A table view can use Tab to move between its cells. This press must leave the grid
        // instead, or the keyboard user would be caught in it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), after);
    };
    WriteLibrary({Marker("SNP1", "D1", "D3")});
    Run([&](CSHMarkerManagerDlg& dlg) {
        tabFrom(dlg, IDC_MM_DELETE, dlg.Grid().View(), Widget(dlg, IDC_MM_COPY));
    });
    scripts.Add(IDD_DETECTOR_MANAGER, [&](CDialog&) {
        Drain();
        tabFrom(*detectors, IDC_DM_FIND, detectors->Grid().View(), Widget(*detectors, IDC_DM_ADD_TO_PLATE));
        Click(*detectors, IDC_DM_DONE);
    });
    detectors->DoModal();
    EXPECT_EQ(scripts.Pending(), 0);
}

TEST_F(MarkerManager, RequestsReachTheLibraryClosed)
{
    WriteLibrary({Marker("M", "D1", "D3")});
    int count = -1;
    // The marker manager's dialog is not open here. The request must be answered from the library
    // all the same, and -1 would remain if nobody wrote a count.
    doc.DoCommand(&doc, SH_CMD_GETLIBRARYMARKERCOUNT, 0, reinterpret_cast<intptr_t>(&count));
    EXPECT_EQ(count, 1);
    TAGMARKER out = Marker("untouched", "", "");
    // The library holds one marker, so 0 is the one valid index; -1 and 1 are the nearest on
    // either side. Both must leave out as it was, which the made-up name shows.
    for (intptr_t index : {-1, 1})
        doc.DoCommand(&doc, SH_CMD_GETLIBRARYMARKER, index, reinterpret_cast<intptr_t>(&out));
    EXPECT_EQ(out.name, "untouched");
    doc.DoCommand(&doc, SH_CMD_GETLIBRARYMARKER, 0, reinterpret_cast<intptr_t>(&out));
    EXPECT_EQ(out.name, "M");
    // A plate's marker added through the request is written, incomplete
    // ones purged.
    TAGMARKER added = Marker("N", "D2", "D4");
    doc.DoCommand(&doc, SH_CMD_ADDLIBRARYMARKER, 0, reinterpret_cast<intptr_t>(&added));
    // A request without a marker is ignored: the library then holds M and N, two markers.
    doc.DoCommand(&doc, SH_CMD_ADDLIBRARYMARKER, 0, 0);
    EXPECT_EQ(ReadLibrary().GetCount(), 2);
}

// ---- the Detector Manager's marker checks ----

TEST_F(MarkerManager, DetectorManagerKeepsDetectorsOfMarkers)
{
    WriteLibrary({Marker("M", "D1", "D3")});
    presenter.ScriptAnswer(orvex::IDOK);  // D1 is part of M
    presenter.ScriptAnswer(orvex::IDYES); // clear D2
    presenter.ScriptAnswer(orvex::IDOK);  // Clear All refused
    scripts.Add(IDD_DETECTOR_MANAGER, [&](CDialog&) {
        Drain();
        CSHDetectorManagerGrid& grid = detectors->Grid();
        // Starts from an empty selection, so the rows picked in the loop are the only ones Clear
        // works on.
        grid.ClearSelection();
        for (ROWCOL r = 1; r <= grid.GetRowCount(); ++r)
            if (grid.GetValueRowCol(r, 1) == "D1" || grid.GetValueRowCol(r, 1) == "D2")
                grid.SelectRange(CGXRange().SetRows(r, r));
        // Takes the selected detectors one by one: D1 is refused because M uses it, and D2 is
        // still offered for clearing. One refusal does not end the run.
        detectors->OnClear();
        detectors->OnClearAll();
        Click(*detectors, IDC_DM_DONE);
    });
    detectors->DoModal();
    const auto boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "\"D1\" is part of the system marker \"M\".\n\nYou must remove that marker from the system "
                        "via the marker manager before you can remove the \"D1\" detector.");
    EXPECT_EQ(boxes[1], "Clear \"D2\"?\n\nYou cannot undo this action.");
    // Compares the opening 39 characters alone, exactly the length of the expected text.
    EXPECT_EQ(boxes[2].substr(0, 39), "There are still system markers that are");
    CSHDetectorsBlob library;
    ASSERT_TRUE(library.ReadFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
    CStringList names;
    library.GetDetectorNames(names);
    // D2 is the one detector gone. Clear All would have taken the rest, but it is refused while a
    // marker is left in the library.
    EXPECT_EQ(std::vector<CString>(names.begin(), names.end()), (std::vector<CString>{"D1", "D3", "D4"}));
}

TEST_F(MarkerManager, DetectorImportTakesMarkersOverIntoTheLibrary)
{
    // The ASSERT inside ImportPair leaves that helper alone; this wrapper ends the test as well,
    // since nothing after it would make sense.
    ASSERT_NO_FATAL_FAILURE(ImportPair(Probe("D5", "FAM"), Probe("D6", "VIC"), "L", "loci.txt"));
    TAGMARKER m;
    ASSERT_TRUE(ReadLibrary().FindMarker("L", m));
    EXPECT_EQ(m.detector1 + "," + m.detector2, "D5,D6");
}

// A detector file may spell library detectors in other letters: the import
// takes them as the library's, and the marker it pairs keeps the file's
// spelling. Its ticks then clear like any other.
TEST_F(MarkerManager, ImportedMarkerInOtherLettersUnticks)
{
    ASSERT_NO_FATAL_FAILURE(ImportPair(Probe("d1", "FAM"), Probe("d3", "VIC"), "M", "lower.txt"));
    TAGMARKER m;
    ASSERT_TRUE(ReadLibrary().FindMarker("M", m));
    EXPECT_EQ(m.detector1 + "," + m.detector2, "d1,d3");

    Run([&](CSHMarkerManagerDlg& dlg) {
        Select(dlg, "M");
        // The marker says d1 and d3 while the grid lists D1 and D3, so the ticks have to be
        // matched without regard to case.
        EXPECT_EQ(Use(dlg, "D1") + Use(dlg, "D2") + Use(dlg, "D3") + Use(dlg, "D4"), "1010");
        ClickUse(dlg, "D1");
        EXPECT_EQ(Use(dlg, "D1"), "0");
        ClickUse(dlg, "D3");
        EXPECT_EQ(Use(dlg, "D3"), "0");
        // Both places are free by now, so the order of the clicks decides: D4 becomes the first
        // detector and D3 the second. The new names take the grid's spelling.
        ClickUse(dlg, "D4");
        ClickUse(dlg, "D3");
        EXPECT_EQ(Use(dlg, "D1") + Use(dlg, "D2") + Use(dlg, "D3") + Use(dlg, "D4"), "0011");
    });
    // No message may appear. Had an old name stayed in its place, the new ticks would have been
    // refused as a third detector.
    EXPECT_TRUE(BoxTexts().empty());
    ASSERT_TRUE(ReadLibrary().FindMarker("M", m));
    EXPECT_EQ(m.detector1 + "," + m.detector2, "D4,D3");
}

// ---- Marker Properties ----

TEST_F(MarkerManager, PropertiesCopyAPlateMarkerIntoTheLibraries)
{
    // Describes both libraries and the plate before the dialog, what happens during it, and both
    // libraries after it. The expected lists are compared in order, so they also fix where a new
    // record is placed.
    struct Case {
        const char* what;
        std::vector<TAGPROBE> library;      // the detector library before
        std::vector<TAGMARKER> markerFile;  // the marker library before
        TAGMARKER plate;                    // the document's marker
        std::vector<TAGPROBE> plateDetectors;
        std::vector<std::pair<int, std::string>> prompts; // dialog 177: typed name ("" cancels)
        std::string box;                    // the one message, or none
        std::vector<std::string> markersAfter;   // "name:d1,d2"
        std::vector<std::string> detectorsAfter; // "name/reporter/quencher"
    };
    // A detector of the same name with another quencher counts as different and needs a new name,
    // which the copied marker then uses: D2 becomes D2B and M holds D1,D2B. The renamed D9 keeps
    // the first place as D7. Cancelling the marker's prompt adds no detectors at all.
    const std::vector<Case> cases = {
        {"new marker, new detectors", {}, {}, Marker("M", "D1", "D2"), {Probe("D1", "FAM"), Probe("D2", "VIC")}, {},
         "", {"M:D1,D2"}, {"D1/FAM/TAMRA", "D2/VIC/TAMRA"}},
        {"identical", {Probe("D1", "FAM"), Probe("D2", "VIC")}, {Marker("M", "D1", "D2")}, Marker("M", "D1", "D2"),
         {Probe("D1", "FAM"), Probe("D2", "VIC")}, {},
         "The identical marker \"M \" already exists on this system.\n\nThe marker import will be skipped",
         {"M:D1,D2"}, {"D1/FAM/TAMRA", "D2/VIC/TAMRA"}},
        {"other quencher renamed", {Probe("D1", "FAM"), Probe("D2", "VIC", "NFQ")}, {}, Marker("M", "D1", "D2"),
         {Probe("D1", "FAM"), Probe("D2", "VIC")}, {{0, "D2B"}}, "", {"M:D1,D2B"},
         {"D1/FAM/TAMRA", "D2/VIC/NFQ", "D2B/VIC/TAMRA"}},
        {"slot order kept", {Probe("D9", "NED", "NFQ"), Probe("D1", "FAM")}, {}, Marker("M", "D9", "D1"),
         {Probe("D9", "NED"), Probe("D1", "FAM")}, {{0, "D7"}}, "", {"M:D7,D1"},
         {"D9/NED/NFQ", "D1/FAM/TAMRA", "D7/NED/TAMRA"}},
        {"marker prompt cancelled", {}, {Marker("M", "D5", "D6")}, Marker("M", "D1", "D2"),
         {Probe("D1", "FAM"), Probe("D2", "VIC")}, {{1, ""}}, "", {"M:D5,D6"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto lib = std::make_unique<CSHDetectorsBlob>();
        for (const TAGPROBE& p : c.library)
            lib->AddDetector(p);
        ASSERT_TRUE(lib->WriteFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str()));
        detectors->SetDocument(&doc);
        CSHMarkersBlob file;
        for (const TAGMARKER& m : c.markerFile)
            file.AddMarker(m);
        ASSERT_TRUE(file.WriteFile(false, CSHMarkerManagerDlg::GetMarkersFilePath().c_str()));
        // The files were replaced behind the managers, so the marker manager must read its library
        // again before each case.
        markers->LoadMarkers();
        // The document is shared by the cases; without this the detectors of the previous one
        // would still be on the plate.
        doc.plateList->RemoveAll();
        for (const TAGPROBE& p : c.plateDetectors)
            doc.plateList->AddDetector(p);
        doc.markerStore.RemoveAll();
        doc.markerStore.AddMarker(c.plate);
        // Forgets the boxes of the case before, since BoxTexts is compared in full.
        presenter.Clear();
        if (!c.box.empty())
            presenter.ScriptAnswer(orvex::IDOK);
        for (const auto& [kind, typed] : c.prompts)
            scripts.Add(IDD_NOT_UNIQUE, [typed = typed](CDialog& d) {
                // An empty text cancels the prompt; any other is typed in and accepted.
                d.SetDlgItemText(IDC_NOT_UNIQUE_NAME, typed);
                Click(d, typed.empty() ? IDCANCEL : IDOK);
            });
        scripts.Add(IDD_MARKER_PROPERTIES, [&](CDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(IDC_MP_DETECTOR1), c.plate.detector1);
            // The prompts open inside this click, and the dialog stays open afterwards, so it has
            // to be closed separately.
            Click(d, IDC_MP_ADD);
            Click(d, IDCANCEL);
        });
        // The dialog gets the marker's name and not the record, and looks the marker up in the
        // document.
        CSHMarkerPropertiesDlg dlg(&doc, c.plate.name);
        dlg.DoModal();
        EXPECT_EQ(scripts.Pending(), 0);
        EXPECT_EQ(BoxTexts(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        std::vector<std::string> markersAfter, detectorsAfter;
        CSHMarkersBlob after = ReadLibrary();
        TAGMARKER m;
        // Ends when GetMarkerAt answers false for an index past the last marker.
        for (int i = 0; after.GetMarkerAt(i, m); ++i)
            markersAfter.push_back(m.name + ":" + m.detector1 + "," + m.detector2);
        auto libAfter = std::make_unique<CSHDetectorsBlob>();
        libAfter->ReadFile(CSHDetectorManagerDlg::GetDetectorLibraryPath().c_str());
        for (int i = 0; i < libAfter->GetCount(); ++i) {
            const TAGPROBE& p = libAfter->RecordAt(i);
            // The quencher is part of the text because it is what differs between a library
            // detector and the plate's detector of the same name.
            detectorsAfter.push_back(std::string(ArrayText(p.name)) + "/" + p.reporter + "/" + p.quencher);
        }
        EXPECT_EQ(markersAfter, c.markersAfter);
        EXPECT_EQ(detectorsAfter, c.detectorsAfter);
    }
}

} // namespace marker_manager_test
