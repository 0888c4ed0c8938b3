// The detector dialog in its three modes, driven offscreen.

#include "CSHDetectorManagerDlg.h"
#include "CSHDyeManagerDlg.h"
#include "CSHNewDetectorDlg.h"
#include "CSHNotUniqueDlg.h"
#include "CSHTestDoc.h"
#include "SetupTestSupport.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using orvex::fw::ScriptedModals;
using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;
using setuptest::Click;

// The id must belong to a combo box of the dialog, since neither a null result nor another control
// type is checked for.
CComboBox& Combo(CDialog& d, int id) { return *static_cast<CComboBox*>(d.GetDlgItem(id)); }

// Selects by exact text instead of position, so the tests do not depend on the order of entries. A
// missing text is a non-fatal failure: the selection stays and the script can still go on to close
// the dialog.
void Choose(CDialog& d, int id, const std::string& text)
{
    CComboBox& c = Combo(d, id);
    for (int i = 0; i < c.GetCount(); ++i)
        if (c.GetLBText(i) == text) {
            c.SetCurSel(i);
            return;
        }
    ADD_FAILURE() << "no entry " << text;
}

// Starts each test with a library of one detector, Gamma, and a document linked to that library
// and to the dyes. Show runs the dialog once under a script, and Texts collects the messages it
// raised.
class NewDetector : public TempRootTest {
protected:
    void SetUp() override
    {
        // Problems noticed by the scripted dialogs turn into failures of the running test.
        scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
        manager = std::make_unique<CSHDetectorManagerDlg>();
        ASSERT_TRUE(manager->SetDocument(&doc));
        TAGPROBE gamma;
        gamma.SetName("Gamma");
        gamma.reporter = "CY5"; // no longer a listed dye
        gamma.quencher = "TAMRA";
        // Set so that the properties test can see this value replaced when the detector is written
        // back.
        gamma.locus = "Marker";
        gamma.color = 0x123456;
        ASSERT_EQ(manager->AddDetector(gamma), 0);
        dyes.SetDocument(&doc);
        // The document gets a plain pointer; the fixture stays the owner.
        doc.detectorManager = manager.get();
        doc.dyeManager = &dyes;
    }
    // One showing in a mode, with its script.
    intptr_t Show(const char* name, bool view, std::function<void(CDialog&)> script)
    {
        // Each showing uses a new dialog object, so nothing typed in one carries over to the next.
        // View mode looks the name up in the plate's list, the other modes in the library.
        CSHNewDetectorDlg dlg;
        EXPECT_TRUE(dlg.Prepare(&doc, view ? doc.plateList.get() : &manager->Library(), name, view));
        // The script has to be queued before DoModal, which does not return until the dialog is
        // closed, and closing it is the script's job.
        scripts.Add(IDD_NEW_DETECTOR, std::move(script));
        return dlg.DoModal();
    }
    // Empties the recorded boxes as it returns their texts, so a second call gives only what came
    // later. Keep the result when it is needed twice.
    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (const auto& b : presenter.MessageBoxes())
            out.push_back(b.text);
        presenter.Clear();
        return out;
    }

    StrictPresenter presenter;
    ScriptedModals scripts;
    // Declared before dyes and manager and therefore destroyed after them, as both were given its
    // address.
    CSHTestDoc doc;
    CSHDyeManagerDlg dyes;
    std::unique_ptr<CSHDetectorManagerDlg> manager;
};

TEST_F(NewDetector, NewModeStartsAndStoresTrimmed)
{
    Show(nullptr, false, [&](CDialog& d) {
        EXPECT_EQ(d.GetWindowText(), "New Detector");
        EXPECT_FALSE(d.GetDlgItem(IDC_ND_ADD_TO_MANAGER)->IsWindowVisible());
        EXPECT_EQ(Combo(d, IDC_ND_REPORTER).GetLBText(Combo(d, IDC_ND_REPORTER).GetCurSel()), "FAM");
        CComboBox& q = Combo(d, IDC_ND_QUENCHER);
        // "(none)" is the last entry of the quencher list and the one chosen at the start.
        EXPECT_EQ(q.GetCurSel(), q.GetCount() - 1);
        EXPECT_EQ(q.GetLBText(q.GetCurSel()), "(none)");
        // The outer blanks must be gone in the library, where the lookup below uses "New One".
        d.SetDlgItemText(IDC_ND_NAME, "  New One  ");
        d.SetDlgItemText(IDC_ND_NOTES, "two\nlines");
        Click(d, IDOK);
    });
    TAGPROBE stored;
    ASSERT_TRUE(manager->FindDetector("New One", stored));
    EXPECT_EQ(stored.color, 0) << "never given a colour: black";
    EXPECT_EQ(stored.quencher, "(none)");
    EXPECT_EQ(ArrayText(stored.comment), "two\nlines");
    EXPECT_EQ(ArrayText(stored.createdText).size(), 19u);
    // The script never touches this value, so it is what a new detector starts with.
    EXPECT_EQ(stored.baselineEnd, 15);
}

TEST_F(NewDetector, ValidationInNewMode)
{
    // Each row breaks one rule and keeps the others, so exactly one message is expected. Three
    // blanks count as an empty name, and "gamma" clashes with the stored "Gamma" although the case
    // differs.
    const struct {
        const char* what;
        const char* name;
        const char* reporter;
        const char* quencher;
        std::string message;
    } cases[] = {
        {"empty name", "   ", "FAM", "(none)",
         "The detector must have a name.\n\n Please enter the detector name and try again."},
        {"same dyes", "Both VIC", "VIC", "VIC",
         "The reporter and quencher dyes cannot be the same.\n\n Please select another quencher dye."},
        {"name in other case", "gamma", "FAM", "TAMRA",
         "A detector named \"gamma\" already exists.\n\nRename the detector."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Show(nullptr, false, [&](CDialog& d) {
            d.SetDlgItemText(IDC_ND_NAME, c.name);
            Choose(d, IDC_ND_REPORTER, c.reporter);
            Choose(d, IDC_ND_QUENCHER, c.quencher);
            // The box opens during the click that follows, so its answer has to be waiting by
            // then.
            presenter.ScriptAnswer(orvex::IDOK);
            Click(d, IDOK);
            // A refusal must leave the dialog open; the Cancel after it is what ends the showing.
            EXPECT_TRUE(d.GetWidget()->isVisible());
            Click(d, IDCANCEL);
        });
        EXPECT_EQ(Texts(), std::vector<std::string>{c.message});
        // Only Gamma from the set-up is there, so the refused input was not stored.
        EXPECT_EQ(manager->Library().GetCount(), 1);
    }
}

TEST_F(NewDetector, CreateAnotherAfterARefusalAndAColour)
{
    // Queued ahead of the detector dialog's script although that dialog opens first: a script is
    // matched by dialog id, and scripts for one id run in the order they were added.
    scripts.Add(orvex::setup::IDD_COLOR_DIALOG, [](CDialog& c) {
        c.SetDlgItemText(orvex::setup::IDC_COLOR_VALUE, "#102030");
        Click(c, IDOK);
    });
    Show(nullptr, false, [&](CDialog& d) {
        d.SetDlgItemText(IDC_ND_NAME, "GAMMA");
        d.SetDlgItemText(IDC_ND_DESCRIPTION, "refused");
        Click(d, IDC_ND_COLOR);
        presenter.ScriptAnswer(orvex::IDOK);
        // "GAMMA" is already taken, so nothing is stored and one message appears. The fields are
        // cleared all the same, and the colour picked before goes too: "First" is stored with 0.
        Click(d, IDC_ND_CREATE_ANOTHER);
        EXPECT_EQ(d.GetDlgItemText(IDC_ND_NAME), "");
        EXPECT_EQ(d.GetDlgItemText(IDC_ND_DESCRIPTION), "");
        d.SetDlgItemText(IDC_ND_NAME, "First");
        Click(d, IDC_ND_CREATE_ANOTHER);
        d.SetDlgItemText(IDC_ND_NAME, "Second");
        Click(d, IDOK);
    });
    EXPECT_EQ(Texts().size(), 1u);
    TAGPROBE first, second;
    ASSERT_TRUE(manager->FindDetector("First", first));
    ASSERT_TRUE(manager->FindDetector("Second", second));
    EXPECT_EQ(first.color, 0) << "the colour went back to black";
    // Gamma, First and Second; the refused entry adds nothing.
    EXPECT_EQ(manager->Library().GetCount(), 3);
}

// The colour box opens on the colour of the detector last built, selected,
// so that what the user types replaces it; a text that is not one colour
// is refused with a message and the box stays open with the text, selected
// again.
TEST_F(NewDetector, ColourBoxTakesOneTypedColourOnly)
{
    // The stored number holds blue in the high byte and red in the low one: " 0, 0,255 " is red 0,
    // green 0, blue 255 and gives 0xff0000. Refused texts expect 0 because the box is then
    // cancelled and the new detector stays black.
    const struct {
        const char* typed;
        bool taken;
        int32_t stored; // the second detector's colour
    } cases[] = {
        {"#00a000", true, 0x00a000},
        {" 0, 0,255 ", true, 0xff0000},
        {"#0000ff#00a000", false, 0},
        {"#00a00", false, 0},
        {"300,0,0", false, 0},
        {"1,2,3,4", false, 0},
        {"", false, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Both names use the same n, which goes up only after the second is built: Blue0 and
        // Next0, then Blue1 and Next1. New names are needed as detectors from earlier rounds stay
        // in the library.
        const std::string first = "Blue" + std::to_string(n), second = "Next" + std::to_string(n++);
        std::string selected, refusedText;
        bool stayed = false;
        // The first detector's colour, typed into the empty box.
        scripts.Add(orvex::setup::IDD_COLOR_DIALOG, [&](CDialog& colour) {
            auto* edit = qobject_cast<QLineEdit*>(colour.GetDlgItem(orvex::setup::IDC_COLOR_VALUE)->GetWidget());
            // A fatal assertion in a script leaves just that lambda, not the whole test.
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, "#0000ff");
            Click(colour, IDOK);
        });
        scripts.Add(orvex::setup::IDD_COLOR_DIALOG, [&](CDialog& colour) {
            auto* edit = qobject_cast<QLineEdit*>(colour.GetDlgItem(orvex::setup::IDC_COLOR_VALUE)->GetWidget());
            ASSERT_NE(edit, nullptr);
            // Copied out because the edit field is gone by the time the test compares it.
            selected = edit->selectedText().toStdString();
            EXPECT_EQ(edit->selectedText(), edit->text()) << "the whole colour is selected";
            // Typing an empty text would send no key and leave the old colour in place, so the
            // empty case deletes the selection instead.
            if (*c.typed)
                QTest::keyClicks(edit, c.typed);
            else
                QTest::keyClick(edit, Qt::Key_Delete);
            // An answer is scripted only where a message is due.
            if (!c.taken)
                presenter.ScriptAnswer(orvex::IDOK);
            Click(colour, IDOK);
            if (!c.taken) {
                stayed = colour.GetWidget()->isVisible();
                refusedText = edit->text().toStdString();
                EXPECT_EQ(edit->selectedText(), edit->text()) << "the refused text is selected again";
                // A refused box is still open and has to be closed here, or the detector script
                // could not go on.
                Click(colour, IDCANCEL);
            }
        });
        // One showing builds both detectors: Create Another stores the first and keeps the dialog
        // open, then OK stores the second. The colour button is clicked once for each, which uses
        // up the two colour scripts in order.
        Show(nullptr, false, [&](CDialog& d) {
            d.SetDlgItemText(IDC_ND_NAME, first);
            Click(d, IDC_ND_COLOR);
            Click(d, IDC_ND_CREATE_ANOTHER);
            d.SetDlgItemText(IDC_ND_NAME, second);
            Click(d, IDC_ND_COLOR);
            Click(d, IDOK);
        });
        EXPECT_EQ(selected, "#0000ff") << "the colour last built, selected";
        const std::vector<std::string> boxes = Texts();
        if (c.taken) {
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_TRUE(stayed) << "the box stays open on a refused colour";
            // Equality also proves that typing replaced the selected colour; had it been appended,
            // the text would begin with "#0000ff".
            EXPECT_EQ(refusedText, c.typed);
            EXPECT_EQ(boxes, std::vector<std::string>{"The color must be one color: #RRGGBB, or red,green,blue with "
                                                      "each value from 0 to 255.\n\n Please enter the color and "
                                                      "try again."});
        }
        TAGPROBE blue, next;
        ASSERT_TRUE(manager->FindDetector(first, blue));
        ASSERT_TRUE(manager->FindDetector(second, next));
        EXPECT_EQ(blue.color, 0xff0000);
        EXPECT_EQ(next.color, c.stored);
    }
}

TEST_F(NewDetector, PropertiesMode)
{
    // The name is given in lower case and still finds Gamma.
    Show("gamma", false, [&](CDialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Detector Properties");
        EXPECT_FALSE(d.GetDlgItem(IDC_ND_NAME)->IsWindowEnabled());
        EXPECT_FALSE(d.GetDlgItem(IDC_ND_CREATE_ANOTHER)->IsWindowVisible());
        CComboBox& r = Combo(d, IDC_ND_REPORTER);
        EXPECT_EQ(r.GetLBText(r.GetCurSel()), "CY5") << "an unknown reporter is added and chosen";
        // The first OK is refused because CY5 is not a listed dye, even though the dialog itself
        // added it to the choices. After the change to VIC the second OK goes through.
        presenter.ScriptAnswer(orvex::IDOK);
        Click(d, IDOK);
        Choose(d, IDC_ND_REPORTER, "VIC");
        Click(d, IDOK);
    });
    EXPECT_EQ(Texts(), std::vector<std::string>{"The reporter dye must be valid.\n\n Please select a reporter dye."});
    TAGPROBE g;
    ASSERT_TRUE(manager->FindDetector("Gamma", g));
    EXPECT_EQ(g.reporter, "VIC");
    EXPECT_EQ(g.locus, "") << "the whole detector is written back";
    // The colour survives the write-back, unlike the locus, which was "Marker" before.
    EXPECT_EQ(g.color, 0x123456);
    EXPECT_EQ(ArrayText(g.modifiedText).size(), 19u);
}

TEST_F(NewDetector, ViewModeAsksForANewName)
{
    TAGPROBE plate;
    // The plate's Gamma shares its name with the library's but has another reporter, so adding it
    // to the library needs a new name.
    plate.SetName("Gamma");
    plate.reporter = "FAM";
    plate.quencher = "TAMRA";
    doc.plateList->AddDetector(plate);
    // A second library name for the prompt to collide with; the library now holds two detectors.
    TAGPROBE other = plate;
    other.SetName("Taken");
    manager->AddDetector(other);

    // "taken" collides with "Taken" regardless of case, so the prompt comes up again and takes the
    // next script, which cancels. One click on the add button uses both.
    scripts.Add(IDD_NOT_UNIQUE, [](CDialog& p) {
        p.SetDlgItemText(IDC_NOT_UNIQUE_NAME, "taken");
        Click(p, IDOK);
    });
    scripts.Add(IDD_NOT_UNIQUE, [](CDialog& p) { Click(p, IDCANCEL); });
    Show("Gamma", true, [&](CDialog& d) {
        EXPECT_FALSE(d.GetDlgItem(IDOK)->IsWindowVisible());
        EXPECT_EQ(d.GetDlgItemText(IDCANCEL), "Close");
        EXPECT_FALSE(d.GetDlgItem(IDC_ND_REPORTER)->IsWindowEnabled());
        Click(d, IDC_ND_ADD_TO_MANAGER);
        EXPECT_TRUE(d.GetWidget()->isVisible()) << "Cancel in the prompt adds nothing";
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(manager->Library().GetCount(), 2);

    scripts.Add(IDD_NOT_UNIQUE, [](CDialog& p) {
        p.SetDlgItemText(IDC_NOT_UNIQUE_NAME, "Gamma Plate");
        Click(p, IDOK);
    });
    // With a free name the detector is added and the dialog closes by itself with IDOK; the script
    // clicks nothing else.
    EXPECT_EQ(Show("Gamma", true, [&](CDialog& d) { Click(d, IDC_ND_ADD_TO_MANAGER); }), orvex::IDOK);
    EXPECT_TRUE(manager->Library().HasName("Gamma Plate"));
    // No script is left over, so the prompt came up as often as planned: twice in the first
    // showing and once in the second.
    EXPECT_EQ(scripts.Pending(), 0);
}

TEST_F(NewDetector, MissingPiecesEndAtOnce)
{
    CSHNewDetectorDlg noDoc;
    // Without a document Prepare itself refuses, and DoModal then returns 0 at once.
    EXPECT_FALSE(noDoc.Prepare(nullptr, &manager->Library(), nullptr, false));
    EXPECT_EQ(noDoc.DoModal(), 0);
    CSHNewDetectorDlg viewWithoutName;
    // View mode without a name passes Prepare, and only DoModal ends with 0. No script is queued
    // for either dialog.
    ASSERT_TRUE(viewWithoutName.Prepare(&doc, doc.plateList.get(), nullptr, true));
    EXPECT_EQ(viewWithoutName.DoModal(), 0);
}

} // namespace
