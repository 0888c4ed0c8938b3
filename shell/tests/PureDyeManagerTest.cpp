// The Pure Spectra Calibration Manager driven against an owner window that
// records each command with its long parameter and answers from a table.
#include "Menu.h"
#include "PureDyeWizardDLG.h"
#include "QtTestSupport.h"
#include "Registry.h"
#include "TestSupport.h"
#include "Util.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using orvex::testing::Drain;

// Gives "<unset>" both when the company key cannot be opened and when the value is absent. Tests
// can so tell a value that was never written from one that was written and then emptied.
CString ReadPureDye()
{
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), false, true))
        return "<unset>";
    return key.QueryString("Pure Dye", "<unset>");
}

// Stands in for the window the manager reports to. A test sets the lists, the connection state and
// the answers beforehand. They are read when a command arrives, so a change made after Open shows
// only in commands sent later.
class RecordingOwner : public CWnd {
public:
    struct Call {
        int command;
        std::string text;     // 14 and 16: the path
        std::string pureDye;  // the "Pure Dye" value while the command ran
    };

    RecordingOwner()
    {
        Create(nullptr, CRect(0, 0, 20, 20), 0, false);
        // RegisterWindowMessage gives the same id for the same string, so this name has to match
        // the one the manager registers or no command arrives here.
        MapMessage(RegisterWindowMessage("RemotePureDyeWizard"),
                   [this](WPARAM w, LPARAM l) { return On(static_cast<int>(w), l); });
    }
    std::vector<int> Commands() const
    {
        std::vector<int> c;
        for (const Call& call : calls)
            c.push_back(call.command);
        return c;
    }

    std::vector<Call> calls;
    CStringList dyes;
    CStringList uncalibrated;
    int connected = -1; // -1 leaves the int as the manager preset it
    // A command without an entry answers 0. The two document commands start at 1 because 0 from
    // either of them ends a calibration, as the failing rows of CalibrateAsksTheOwnerInOrder show.
    std::map<int, LRESULT> answers{{PD_CMD_NEWDOCUMENT, 1}, {PD_CMD_SAVEDOCUMENT, 1}};

private:
    LRESULT On(int command, LPARAM data)
    {
        // The registry value is read on entry, so the record holds what was stored while the
        // command was running and not what is left after it.
        Call call{command, "", ReadPureDye()};
        // The long parameter is text only for these two commands. For others it points to a list
        // or an int, so the command has to be checked before each cast.
        if ((command == PD_CMD_NEWDOCUMENT || command == PD_CMD_SAVEDOCUMENT) && data)
            call.text = reinterpret_cast<const char*>(data);
        if ((command == PD_CMD_LISTDYES || command == PD_CMD_LISTUNCALIBRATED) && data)
            *reinterpret_cast<CStringList*>(data) = command == PD_CMD_LISTDYES ? dyes : uncalibrated;
        if (command == PD_CMD_ISCONNECTED && data && connected >= 0)
            *reinterpret_cast<int*>(data) = connected;
        calls.push_back(call);
        const auto it = answers.find(command);
        return it == answers.end() ? 0 : it->second;
    }
};

// The dialog is reached through two members: dlg for calls, and handle for asking whether the
// window still exists. The object goes with its window, so dlg must not be used after
// DestroyWindow, while the handle can still be looked up.
class PureDyeManagerTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        presenter.onUnexpected = [](const std::string& what) { ADD_FAILURE() << "unexpected box: " << what; };
    }
    void TearDown() override
    {
        // A test may have destroyed the window itself. The lookup by handle then gives null and
        // nothing is destroyed twice.
        if (CWnd* w = CWnd::FromHandle(handle))
            w->DestroyWindow();
        // Runs what is still queued while the owner and the presenter exist, since members are
        // destroyed only after TearDown.
        Drain();
    }
    // With drain false the message that fills the list stays queued, so the state before filling
    // can be seen. Each call overwrites dlg and handle, and a test that opens several managers in
    // a loop has to destroy each one before the next.
    PureDyeWizardDLG& Open(bool drain = true)
    {
        dlg = new PureDyeWizardDLG(&owner);
        EXPECT_TRUE(dlg->Create(IDD_PUREDYE_WIZARD, &owner));
        handle = dlg->GetSafeHwnd();
        if (drain)
            Drain();
        return *dlg;
    }
    bool Enabled(int id) const { return dlg->GetDlgItem(id)->IsWindowEnabled() != 0; }
    // Previous, Next, Calibrate.
    std::string Steps() const
    {
        // One character for each button, a dash meaning disabled: "-NC" is the first of several
        // dyes, "P-C" the last, and "---" no dye at all.
        return std::string(Enabled(IDC_PD_PREVIOUS) ? "P" : "-") + (Enabled(IDC_PD_NEXT) ? "N" : "-") +
               (Enabled(IDC_PD_CALIBRATE) ? "C" : "-");
    }
    // Qt ignores click() on a disabled button, so the tests may click Next or Previous more often
    // than there are dyes. The id has to name a button.
    void Click(int id) { qobject_cast<QAbstractButton*>(dlg->GetDlgItem(id)->GetWidget())->click(); }
    QListWidget* List() const { return qobject_cast<QListWidget*>(dlg->GetDlgItem(IDC_PD_LIST)->GetWidget()); }
    void ClickRow(int row)
    {
        QListWidget* list = List();
        // Item rectangles are in viewport coordinates, so the click goes to the viewport and not
        // to the list. It takes the same way as a user's click instead of setting the row
        // directly.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    void SetPath(const std::string& path) { dlg->SetDlgItemText(IDC_PD_PATH, path); }
    fs::path Folder()
    {
        // create_directories accepts a folder that is already there, so this can be called
        // repeatedly within one test.
        const fs::path f = Base() / "docs";
        fs::create_directories(f);
        return f;
    }

    orvex::testing::StrictPresenter presenter;
    RecordingOwner owner;
    PureDyeWizardDLG* dlg = nullptr;
    HWND handle = nullptr;
};

const char kDisconnect[] = "Would you like to disconnect the active document?";
const char kPlate[] = "Please insert pure dye calibration plate into instrument now.\n"
                      "Once the plate is properly installed, you may continue with the calibration.\n\n"
                      "Would you like to calibrate the pure dye now ?";

TEST_F(PureDyeManagerTest, TheListIsFilledOnlyOnceThePostedMessageRuns)
{
    owner.dyes = {"FAM", "VIC", "ROX"};
    // Nothing is drained here, so the window exists but its posted fill message has not run. Title
    // and folder are already set at this point, while the list is empty and the owner has heard
    // nothing.
    PureDyeWizardDLG& d = Open(false);
    EXPECT_EQ(d.GetWidget()->windowTitle().toStdString(), "Pure Spectra Calibration Manager");
    EXPECT_EQ(List()->count(), 0);
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(d.GetFolder(), GetDocumentsDirectory());
    Drain();
    EXPECT_EQ(owner.Commands(), std::vector<int>{PD_CMD_LISTDYES});
    EXPECT_EQ(List()->count(), 3);
    EXPECT_EQ(d.GetCurrentDye(), "FAM");
}

TEST_F(PureDyeManagerTest, StepsAndEnablingFollowTheDyeWalked)
{
    struct Case {
        CStringList dyes;
        // after filling, after Next to the end, after Previous to the start
        std::string filled, atEnd, atStart;
        int stepFilled, stepEnd;
    };
    // The step is 1 without a dye, 2 on the first and 4 on the last of several. A single dye is
    // first and last at once: it stays at 2 and keeps Next enabled after the walk.
    const Case cases[] = {
        {{}, "---", "---", "---", 1, 1},
        {{"FAM"}, "-NC", "-NC", "-NC", 2, 2},
        {{"FAM", "VIC", "ROX"}, "-NC", "P-C", "-NC", 2, 4},
    };
    for (const Case& c : cases) {
        owner.dyes = c.dyes;
        Open();
        SCOPED_TRACE(c.dyes.size());
        EXPECT_EQ(Steps(), c.filled);
        EXPECT_EQ(dlg->GetStep(), c.stepFilled);
        for (int id : {IDC_PD_PATH, IDC_PD_DYE, IDC_PD_BROWSE, IDC_PD_ADDDYE, IDCANCEL}) {
            EXPECT_TRUE(Enabled(id)) << id;
        }
        // Clicks more often than the walk can move. With three dyes there are four clicks: two
        // reach ROX and the other two must change nothing.
        for (size_t i = 0; i < c.dyes.size() + 1; ++i)
            Click(IDC_PD_NEXT);
        EXPECT_EQ(Steps(), c.atEnd);
        EXPECT_EQ(dlg->GetStep(), c.stepEnd);
        if (!c.dyes.empty()) {
            EXPECT_EQ(dlg->GetCurrentDye(), c.dyes.back());
        }
        for (size_t i = 0; i < c.dyes.size() + 1; ++i)
            Click(IDC_PD_PREVIOUS);
        EXPECT_EQ(Steps(), c.atStart);
        if (!c.dyes.empty()) {
            EXPECT_EQ(dlg->GetCurrentDye(), c.dyes.front());
        }
        // The next round's Open replaces dlg and handle, and TearDown closes only the window of
        // the last handle.
        dlg->DestroyWindow();
    }
}

TEST_F(PureDyeManagerTest, AListChoiceAndTheHideBoxMakeTheDyeCurrent)
{
    owner.dyes = {"FAM", "VIC", "ROX"};
    owner.uncalibrated = {"ROX"};
    Open();
    ClickRow(1);
    EXPECT_EQ(dlg->GetCurrentDye(), "VIC");
    EXPECT_EQ(dlg->GetStep(), 3);
    EXPECT_EQ(Steps(), "PNC");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_PD_CURRENT), "VIC");
    // Making a dye current also rewrites the path, as folder plus "/Dyecal_" plus the dye plus
    // ".kvr".
    EXPECT_EQ(dlg->GetDlgItemText(IDC_PD_PATH), GetDocumentsDirectory() + "/Dyecal_VIC.kvr");
    ClickRow(2);
    EXPECT_EQ(dlg->GetStep(), 4);
    EXPECT_EQ(Steps(), "P-C");

    // Ticking the box refills the list from the uncalibrated dyes. Only ROX is left, and it
    // becomes current without a click on its row.
    Click(IDC_PD_HIDE);
    EXPECT_EQ(owner.calls.back().command, PD_CMD_LISTUNCALIBRATED);
    EXPECT_EQ(List()->count(), 1);
    EXPECT_EQ(dlg->GetCurrentDye(), "ROX");

    // Every dye calibrated: nothing to walk, nothing to calibrate, and a
    // restore after a run offers nothing either.
    owner.uncalibrated.clear();
    // The box is ticked at this point. The first click clears it and the second ticks it again,
    // which makes the manager ask for the uncalibrated list anew and get the empty one.
    Click(IDC_PD_HIDE);
    Click(IDC_PD_HIDE);
    EXPECT_EQ(owner.calls.back().command, PD_CMD_LISTUNCALIBRATED);
    EXPECT_EQ(List()->count(), 0);
    EXPECT_EQ(Steps(), "---");
    dlg->RestoreControls();
    EXPECT_EQ(Steps(), "---");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_PD_CURRENT), "");
}

TEST_F(PureDyeManagerTest, AddDyeRunsTheOwnersManagerThenRefills)
{
    owner.dyes = {"FAM"};
    Open();
    // The owner's list grows only after the first fill, so two rows can come only from a second
    // request sent after the add command.
    owner.dyes = {"FAM", "NED"};
    Click(IDC_PD_ADDDYE);
    EXPECT_EQ(owner.Commands(), (std::vector<int>{PD_CMD_LISTDYES, PD_CMD_ADDDYE, PD_CMD_LISTDYES}));
    EXPECT_EQ(List()->count(), 2);
}

TEST_F(PureDyeManagerTest, DocumentPathsKeepTheDyeInsideTheFolder)
{
    owner.dyes = {"FAM", "a/b", "../x", "", std::string(300, 'd')};
    Open();
    const std::string folder = GetDocumentsDirectory();
    // A slash in a dye becomes an underscore and dots stay, so "../x" ends as the plain file name
    // "Dyecal_.._x.kvr" and cannot climb out of the folder. An empty dye still gives a usable
    // name.
    EXPECT_EQ(dlg->DocumentPathOf("FAM"), folder + "/Dyecal_FAM.kvr");
    EXPECT_EQ(dlg->DocumentPathOf("a/b"), folder + "/Dyecal_a_b.kvr");
    EXPECT_EQ(dlg->DocumentPathOf("../x"), folder + "/Dyecal_.._x.kvr");
    EXPECT_EQ(dlg->DocumentPathOf(""), folder + "/Dyecal_.kvr");
    // For the 300 character dye only the parent folder is checked; the file name itself is left
    // open here.
    EXPECT_EQ(fs::path(dlg->DocumentPathOf(std::string(300, 'd'))).parent_path().string(), folder);
    // A list walked through every entry keeps working.
    for (int i = 0; i < 5; ++i)
        Click(IDC_PD_NEXT);
    EXPECT_EQ(dlg->GetStep(), 4);
}

TEST_F(PureDyeManagerTest, BrowseTakesThePathAndItsFolder)
{
    owner.dyes = {"FAM", "VIC"};
    Open();
    const std::string chosen = (Folder() / "mine.kvr").string();
    presenter.ScriptFilePick({chosen});
    Click(IDC_PD_BROWSE);
    const auto calls = presenter.Calls();
    ASSERT_FALSE(calls.empty());
    const auto& dialog = calls.back().dialog;
    // The dialog is one for saving, because the document chosen is still to be created.
    EXPECT_FALSE(dialog.open);
    EXPECT_EQ(dialog.title, "Select KVR Document to Create");
    EXPECT_EQ(dialog.defaultExtension, "kvr");
    ASSERT_EQ(dialog.filters.size(), 2u);
    EXPECT_EQ(dialog.filters[0].name, "Pure Spectra KVR Document");
    EXPECT_EQ(dialog.filters[0].patterns, "*.kvr");
    EXPECT_EQ(dialog.filters[1].name, "All Files");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_PD_PATH), chosen);
    EXPECT_EQ(dlg->GetFolder(), Folder().string());
    // The next dye's document goes into the chosen folder.
    Click(IDC_PD_NEXT);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_PD_PATH), (Folder() / "Dyecal_VIC.kvr").string());
    // Cancelled: nothing changes.
    presenter.ScriptFileDialog({});
    Click(IDC_PD_BROWSE);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_PD_PATH), (Folder() / "Dyecal_VIC.kvr").string());
}

TEST_F(PureDyeManagerTest, CalibrateAsksTheOwnerInOrder)
{
    struct Case {
        const char* name;
        int connected;             // what the owner answers to 18 (-1: leaves the preset)
        std::vector<int> answers;  // the boxes, in order
        LRESULT newAnswer, saveAnswer;
        std::vector<int> commands; // after the fill
        std::vector<std::string> boxes;
        bool disabled;
    };
    // The numbers are the owner's commands: 18 asks for the connection, 19 disconnects, 14 makes
    // the document, 16 saves it and 15 is sent only after a yes to the plate question. Refusing to
    // disconnect still makes and saves the document but skips that question. A preset left alone
    // counts as not connected, and a 0 from 14 or 16 stops the sequence there.
    const Case cases[] = {
        {"not connected, run", 0, {IDYES}, 1, 1, {18, 14, 16, 15}, {kPlate}, true},
        {"owner leaves the preset", -1, {IDYES}, 1, 1, {18, 14, 16, 15}, {kPlate}, true},
        {"not connected, no run", 0, {IDNO}, 1, 1, {18, 14, 16}, {kPlate}, false},
        {"connected, disconnect, run", 1, {IDYES, IDYES}, 1, 1, {18, 19, 14, 16, 15}, {kDisconnect, kPlate}, true},
        {"connected, stay", 1, {IDNO}, 1, 1, {18, 14, 16}, {kDisconnect}, false},
        {"new document fails", 0, {}, 0, 1, {18, 14}, {}, false},
        {"save fails", 0, {}, 1, 0, {18, 14, 16}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.dyes = {"FAM", "VIC"};
        owner.connected = c.connected;
        owner.answers = {{PD_CMD_NEWDOCUMENT, c.newAnswer}, {PD_CMD_SAVEDOCUMENT, c.saveAnswer}};
        Open();
        // Drops the list request sent while opening, so that the commands compared below come from
        // the Calibrate click alone.
        owner.calls.clear();
        // Has to come before the answers are scripted. It also removes the boxes of the previous
        // row, which would otherwise be counted again.
        presenter.Clear();
        const std::string path = (Folder() / "Dyecal_FAM.kvr").string();
        SetPath(path);
        for (int a : c.answers)
            presenter.ScriptAnswer(a);
        Click(IDC_PD_CALIBRATE);
        EXPECT_EQ(owner.Commands(), c.commands);
        std::vector<std::string> boxes;
        for (const auto& b : presenter.MessageBoxes()) {
            boxes.push_back(b.text);
            EXPECT_EQ(b.caption, "K4Q KVR");
            EXPECT_EQ(b.flags, orvex::mb::ICONQUESTION | orvex::mb::YESNO);
        }
        EXPECT_EQ(boxes, c.boxes);
        for (const auto& call : owner.calls) {
            if (call.command == PD_CMD_NEWDOCUMENT || call.command == PD_CMD_SAVEDOCUMENT) {
                EXPECT_EQ(call.text, path);
                // The pure dye application reads the dye while the document is made.
                EXPECT_EQ(call.pureDye, "FAM");
            }
        }
        // Empty and not "<unset>": the value was written for the document commands and blanked
        // afterwards, in the rows that fail or are declined as well.
        EXPECT_EQ(ReadPureDye(), "");
        // After a started run all ten controls have to be off, until RestoreControlsAfterRun turns
        // them on again. The other rows only pass through this loop without a check.
        for (int id : {IDC_PD_HIDE, IDC_PD_PATH, IDC_PD_DYE, IDC_PD_BROWSE, IDC_PD_CALIBRATE, IDCANCEL,
                       IDC_PD_PREVIOUS, IDC_PD_NEXT, IDC_PD_ADDDYE, IDC_PD_LIST}) {
            if (c.disabled) {
                EXPECT_FALSE(Enabled(id)) << id;
            }
        }
        if (c.disabled) {
            dlg->RestoreControlsAfterRun();
            // The restore keeps the place in the list: FAM is the first of two dyes, so Previous
            // stays off.
            EXPECT_EQ(Steps(), "-NC");
            for (int id : {IDC_PD_HIDE, IDC_PD_PATH, IDC_PD_BROWSE, IDCANCEL, IDC_PD_ADDDYE, IDC_PD_LIST})
                EXPECT_TRUE(Enabled(id)) << id;
        }
        dlg->DestroyWindow();
    }
}

TEST_F(PureDyeManagerTest, ARefusedPathAsksNothingAndStoresNothing)
{
    owner.dyes = {"FAM"};
    Open();
    owner.calls.clear();
    SetPath((Base() / "missing" / "Dyecal_FAM.kvr").string());
    presenter.ScriptAnswer(IDOK);
    Click(IDC_PD_CALIBRATE);
    // The path is checked before the owner hears anything, so even the connection query is
    // missing.
    EXPECT_TRUE(owner.calls.empty());
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].text, "Path does not exist, please select new folder.");
    // "<unset>" shows that the value was never written, whereas a calibration that got further
    // would leave it empty.
    EXPECT_EQ(ReadPureDye(), "<unset>");

    // Root passes over permission bits, so a folder without write access cannot be staged for that
    // user.
    if (::geteuid() != 0) {
        const fs::path locked = Base() / "locked";
        fs::create_directories(locked);
        // The folder can be listed and entered but not written to, which separates this refusal
        // from the missing folder above.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        presenter.Clear();
        SetPath((locked / "Dyecal_FAM.kvr").string());
        presenter.ScriptAnswer(IDOK);
        Click(IDC_PD_CALIBRATE);
        EXPECT_TRUE(owner.calls.empty());
        ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
        EXPECT_NE(presenter.MessageBoxes()[0].text.find("Access to folder denied"), std::string::npos);
        EXPECT_EQ(ReadPureDye(), "<unset>");
        fs::permissions(locked, fs::perms::owner_all, fs::perm_options::replace);
    }
}

TEST_F(PureDyeManagerTest, AThousandDyesWalkToTheLast)
{
    for (int i = 0; i < 1000; ++i)
        owner.dyes.push_back("Dye" + std::to_string(i));
    Open();
    EXPECT_EQ(List()->count(), 1000);
    // 999 clicks reach the last dye. The thousandth meets a disabled Next and must not run past
    // the end.
    for (int i = 0; i < 1000; ++i)
        Click(IDC_PD_NEXT);
    EXPECT_EQ(dlg->GetCurrentDye(), "Dye999");
    EXPECT_EQ(dlg->GetStep(), 4);
    EXPECT_EQ(Steps(), "P-C");
}

TEST_F(PureDyeManagerTest, RestoreBeforeAnyDyeOffersNothingToCalibrate)
{
    // The owner's list is empty, so the fill has run and found nothing. A restore must then not
    // enable Calibrate, although the other controls come back.
    Open();
    dlg->RestoreControls();
    EXPECT_EQ(dlg->GetStep(), 1);
    EXPECT_EQ(Steps(), "---");
    for (int id : {IDC_PD_HIDE, IDC_PD_PATH, IDC_PD_BROWSE, IDCANCEL, IDC_PD_ADDDYE})
        EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(PureDyeManagerTest, FinishAsksTheOwnerToCloseAndTheObjectGoesWithItsWindow)
{
    owner.dyes = {"FAM"};
    Open();
    owner.calls.clear();
    // Finishing only sends the close command. Destroying the window is left to the owner.
    Click(IDCANCEL);
    EXPECT_EQ(owner.Commands(), std::vector<int>{PD_CMD_CLOSE});
    // The recording owner does not close it: it stays.
    EXPECT_NE(CWnd::FromHandle(handle), nullptr);
    dlg->DestroyWindow();
    EXPECT_EQ(CWnd::FromHandle(handle), nullptr);
}

TEST_F(PureDyeManagerTest, ThePictureHighlightsTheFirstDyeAndNamesIt)
{
    owner.dyes = {"FAM", "VIC", "ROX"};
    Open();
    QWidget* w = dlg->GetWidget();
    // Grows the window to at least its preferred size, so that the rows are laid out in full
    // before the picture is taken.
    w->resize(w->sizeHint().expandedTo(w->size()));
    const QImage shot = w->grab().toImage();
    shot.save(QString::fromStdString(std::string(ORVEX_SHELL_TEST_OUT) + "/puredye_manager.png"));
    QListWidget* list = List();
    const QColor highlight = list->palette().color(QPalette::Highlight);
    const double ratio = shot.devicePixelRatio();
    // Gives the part of a row's sampled pixels that have the highlight colour, from 0 to 1.
    const auto share = [&](int row) {
        const QRect item = list->visualItemRect(list->item(row));
        // The row rectangle belongs to the viewport and the picture to the whole dialog, so the
        // corner is mapped from one to the other.
        const QRect r(list->viewport()->mapTo(w, item.topLeft()), item.size());
        int hits = 0, total = 0;
        for (int y = r.top() + 1; y < r.bottom(); y += 2)
            for (int x = r.left() + 1; x < r.right(); x += 2) {
                // The picture is in device pixels and the layout in logical ones. At a ratio of 2
                // the point (10, 20) is read at pixel (20, 40).
                const QColor c = shot.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
                ++total;
                // The three channel differences are added and compared with 30: 10 + 10 + 9 = 29
                // is a hit, 10 + 10 + 10 is not. This allows for slight shading.
                hits += std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green()) +
                            std::abs(c.blue() - highlight.blue()) <
                        30;
            }
        // A row without an area yields no samples, and 0.0 is returned instead of dividing by
        // zero.
        return total ? static_cast<double>(hits) / total : 0.0;
    };
    // Half is enough for the highlighted row because its text covers some of the colour. The other
    // rows may have a few stray matches.
    EXPECT_GT(share(0), 0.5);
    EXPECT_LT(share(1), 0.05);
    EXPECT_LT(share(2), 0.05);
    auto* label = qobject_cast<QLabel*>(dlg->GetDlgItem(IDC_PD_CURRENT)->GetWidget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "FAM");
    EXPECT_TRUE(label->isVisible());
}

} // namespace
