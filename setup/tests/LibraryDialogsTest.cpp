// The library dialogs driven offscreen through the modal seam.

#include "CSHDetectorsBlob.h"
#include "CSHDyeManagerDlg.h"
#include "CSHNotUniqueDlg.h"
#include "CSHTestDoc.h"
#include "RequestIds.h"
#include "SetupTestSupport.h"
#include "TestSupport.h"
#include "Util.h"

#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using orvex::fw::ScriptedModals;
using orvex::testing::ReadAll;
using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;
using setuptest::Widget;
using setuptest::Click;

// Returns the entries in the order shown, so the tests also check the sorting. If the control is
// missing the result is empty, which fails the comparison instead of crashing.
std::vector<std::string> ListEntries(CDialog& d)
{
    auto* list = qobject_cast<QListWidget*>(Widget(d, IDC_DYE_LIST));
    std::vector<std::string> out;
    for (int i = 0; list && i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

// Matches the whole text. The ASSERT leaves this helper alone, and the calling script continues
// with the old selection.
void Select(CDialog& d, const std::string& name)
{
    auto* list = qobject_cast<QListWidget*>(Widget(d, IDC_DYE_LIST));
    const auto items = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    list->setCurrentItem(items.front());
}

// Dialogs run modally, so the tests queue their input beforehand: scripts holds one function per
// expected dialog and presenter the answers to message boxes. DoModal then plays them while it is
// running.
class LibraryDialogs : public TempRootTest {
protected:
    void SetUp() override { scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; }; }
    StrictPresenter presenter;
    ScriptedModals scripts;
    CSHTestDoc doc;
};

TEST_F(LibraryDialogs, DyeManagerAdds)
{
    CSHDyeManagerDlg manager;
    ASSERT_TRUE(manager.SetDocument(&doc));
    std::vector<std::string> shown;
    // Each click on Add opens a nested modal dialog and returns when that one has closed. The
    // three prompt scripts below are used up in the order they were added, one per click.
    scripts.Add(IDD_DYE_MANAGER, [&](CDialog& d) {
        Click(d, IDC_DYE_ADD); // "  myDye  "
        Click(d, IDC_DYE_ADD); // "fam": upper-cased, already listed
        Click(d, IDC_DYE_ADD); // 40 characters, then an empty name, then Cancel
        shown = ListEntries(d);
        Click(d, IDOK);
    });
    scripts.Add(IDD_ADD_DYE, [](CDialog& d) {
        // The name is trimmed and upper-cased on its way into the list, hence MYDYE at the end.
        d.SetDlgItemText(IDC_ADD_DYE_NAME, "  myDye  ");
        Click(d, IDOK);
    });
    scripts.Add(IDD_ADD_DYE, [](CDialog& d) {
        d.SetDlgItemText(IDC_ADD_DYE_NAME, "fam");
        Click(d, IDOK);
    });
    scripts.Add(IDD_ADD_DYE, [&](CDialog& d) {
        // 40 characters exceed the limit of 31. The prompt answers by emptying its field and
        // staying open, so the same script can go on to its second attempt.
        d.SetDlgItemText(IDC_ADD_DYE_NAME, std::string(40, 'x'));
        presenter.ScriptAnswer(orvex::IDOK);
        Click(d, IDOK);
        EXPECT_EQ(d.GetDlgItemText(IDC_ADD_DYE_NAME), "");
        // Blanks are trimmed before the test for an empty name, so three spaces count as nothing
        // entered.
        d.SetDlgItemText(IDC_ADD_DYE_NAME, "   ");
        presenter.ScriptAnswer(orvex::IDOK);
        Click(d, IDOK);
        EXPECT_TRUE(d.GetWidget()->isVisible());
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(manager.DoModal(), orvex::IDOK);
    EXPECT_EQ(scripts.Pending(), 0);
    // Seven system dyes and MYDYE, sorted. FAM appears once, so the second Add did not double it.
    EXPECT_EQ(shown, (std::vector<std::string>{"FAM", "JOE", "MYDYE", "NED", "ROX", "SYBR", "TAMRA", "VIC"}));
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Max Dye Name is 31 characters, please try again");
    EXPECT_EQ(boxes[1].text, "Empty dye name, please enter a valid dye name and try again");
    // Each add was written at once and the inspector told; Cancel does nothing.
    CSHDyesBlob file;
    // A separate blob reads the file again, which proves the dye is on disk and not just in the
    // manager.
    file.Load();
    EXPECT_TRUE(file.HasDye("MYDYE"));
    // Three clicks, two notices: the dye already listed still triggers one, the cancelled prompt
    // does not.
    EXPECT_EQ(std::count(doc.log.begin(), doc.log.end(), "RefreshWellInspectorDyes"), 2);
}

TEST_F(LibraryDialogs, DyeManagerRemoves)
{
    CSHDyeManagerDlg manager;
    ASSERT_TRUE(manager.SetDocument(&doc));
    ASSERT_TRUE(manager.AddDye("CY5"));
    ASSERT_TRUE(manager.AddDye("CY3"));
    // The text for "no dye" cannot become a dye, and 33 characters are over the limit. Both are
    // refused by the return value, without a box.
    EXPECT_FALSE(manager.AddDye("(None)"));
    EXPECT_FALSE(manager.AddDye(std::string(33, 'D')));
    manager.SaveIfModified();
    // A library detector uses CY3 as its quencher.
    auto library = std::make_unique<CSHDetectorsBlob>();
    TAGPROBE d;
    d.SetName("Probe");
    d.reporter = "FAM";
    // CY3 is used as a quencher only, so a check that looked at reporters alone would let it be
    // removed.
    d.quencher = "CY3";
    library->AddDetector(d);
    CString folder, path;
    GetSystemFolder(12, folder, true);
    AppendPath(path, folder, "detectors.xxx");
    ASSERT_TRUE(library->WriteFile(path.c_str()));

    std::vector<std::string> after;
    scripts.Add(IDD_DYE_MANAGER, [&](CDialog& dlg) {
        Select(dlg, "ROX");
        // A system dye and a dye in use are turned down with a plain OK box. The question comes up
        // for CY5 alone, since nothing stands against its removal.
        presenter.ScriptAnswer(orvex::IDOK);
        Click(dlg, IDC_DYE_REMOVE);
        Select(dlg, "CY3");
        presenter.ScriptAnswer(orvex::IDOK);
        Click(dlg, IDC_DYE_REMOVE);
        Select(dlg, "CY5");
        presenter.ScriptAnswer(orvex::IDYES);
        Click(dlg, IDC_DYE_REMOVE);
        after = ListEntries(dlg);
        Click(dlg, IDOK);
    });
    manager.DoModal();
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "ROX is a system dye and cannot be removed");
    EXPECT_EQ(boxes[1].text, "The dye CY3 is being used by one or more detectors. Remove the dye from the detectors "
                             "before removing the dye from the dye manager");
    EXPECT_EQ(boxes[2].text, "Are you sure to remove this dye?");
    EXPECT_EQ(after, (std::vector<std::string>{"CY3", "FAM", "JOE", "NED", "ROX", "SYBR", "TAMRA", "VIC"}));
    CStringList listed;
    // Asks the manager itself after the dialog has closed: its list must agree with the one that
    // was on screen.
    manager.GetDyeList(listed);
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.end()),
              (std::vector<std::string>{"CY3", "FAM", "JOE", "NED", "ROX", "SYBR", "TAMRA", "VIC"}));
}

TEST_F(LibraryDialogs, DyeChangesTheFileRefusesAreSaidAndNotShown)
{
    CSHDyeManagerDlg manager;
    ASSERT_TRUE(manager.SetDocument(&doc));
    ASSERT_TRUE(manager.AddDye("CY3"));
    manager.SaveIfModified();
    const CString path = CSHDyesBlob::FilePath();
    const std::string before = orvex::testing::ReadAll(path);
    // Made read-only after CY3 has been saved, so the file has content to protect and both an
    // addition and a removal can be refused.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    std::vector<std::string> after;
    scripts.Add(IDD_DYE_MANAGER, [&](CDialog& dlg) {
        presenter.ScriptAnswer(orvex::IDOK);
        Click(dlg, IDC_DYE_ADD);
        Select(dlg, "CY3");
        // Removing takes two answers: Yes to the question, then OK to the message that the write
        // was denied.
        presenter.ScriptAnswer(orvex::IDYES);
        presenter.ScriptAnswer(orvex::IDOK);
        Click(dlg, IDC_DYE_REMOVE);
        after = ListEntries(dlg);
        Click(dlg, IDOK);
    });
    scripts.Add(IDD_ADD_DYE, [](CDialog& d) {
        d.SetDlgItemText(IDC_ADD_DYE_NAME, "CY5");
        Click(d, IDOK);
    });
    manager.DoModal();
    EXPECT_EQ(scripts.Pending(), 0);
    std::vector<std::string> texts;
    for (const auto& box : presenter.MessageBoxes())
        texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Write access to system dyes file denied.",
                                               "Are you sure to remove this dye?",
                                               "Write access to system dyes file denied."}));
    EXPECT_EQ(after, (std::vector<std::string>{"CY3", "FAM", "JOE", "NED", "ROX", "SYBR", "TAMRA", "VIC"}))
        << "CY5 not added, CY3 not removed: the list is the file's";
    EXPECT_EQ(orvex::testing::ReadAll(path), before);
}

TEST_F(LibraryDialogs, DyeManagerWithoutDocumentEnds)
{
    CSHDyeManagerDlg manager;
    EXPECT_FALSE(manager.SetDocument(nullptr));
    // No script is queued; without a document DoModal answers 0 and shows nothing.
    EXPECT_EQ(manager.DoModal(), 0);
}

TEST_F(LibraryDialogs, NotUniquePrompt)
{
    // Kind 0 words the prompt for a detector and 1 for a marker. The box for an empty name says
    // "Detector Name" in both.
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        CSHNotUniqueDlg prompt("FAM Probe", kind);
        scripts.Add(IDD_NOT_UNIQUE, [&](CDialog& d) {
            EXPECT_EQ(d.GetWindowText(), kind ? "Marker Not Unique" : "Detector Not Unique");
            EXPECT_EQ(d.GetDlgItemText(IDC_NOT_UNIQUE_TEXT),
                      kind ? "Marker \"FAM Probe\" already exists." : "Detector \"FAM Probe\" already exists.");
            presenter.ScriptAnswer(orvex::IDOK);
            Click(d, IDOK);
            // One character over the limit of 255, the nearest length that has to be refused.
            d.SetDlgItemText(IDC_NOT_UNIQUE_NAME, std::string(256, 'n'));
            presenter.ScriptAnswer(orvex::IDOK);
            Click(d, IDOK);
            EXPECT_TRUE(d.GetWidget()->isVisible());
            d.SetDlgItemText(IDC_NOT_UNIQUE_NAME, " Second ");
            Click(d, IDOK);
        });
        EXPECT_EQ(prompt.DoModal(), orvex::IDOK);
        // The spaces are still there: this prompt hands the name back as typed, unlike the one for
        // dyes, which trims it.
        EXPECT_EQ(prompt.GetNewName(), " Second ");
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, "Please enter a valid Detector Name and try again");
        EXPECT_EQ(boxes[1].text, kind ? "Max Marker Name is 255 characters, please try again"
                                      : "Max Detector Name is 255 characters, please try again");
        // Drops the first round's boxes, otherwise the count of two would fail in the second.
        presenter.Clear();
    }
}

} // namespace

namespace {

// What the well inspector reads through the document's answers: the real
// plate list and the real dye manager.
TEST_F(LibraryDialogs, InspectorListsThroughTheDocument)
{
    TAGPROBE d;
    d.SetName("Plate Probe");
    d.reporter = "FAM";
    ASSERT_EQ(doc.plateList->AddDetector(d), 0);
    const CString task = "Standard";
    doc.plateList->AddTask(&task);
    CSHDetectorList* list = nullptr;
    // The request returns its result through a pointer passed as an integer; list stays null if
    // nobody answers, which the next check catches.
    doc.DoCommand(&doc, SH_CMD_GETDETECTORSTORE, 0, reinterpret_cast<intptr_t>(&list));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 1);
    TAGPROBE found;
    EXPECT_TRUE(list->FindDetector("plate probe", found));
    EXPECT_EQ(list->FindTask("Standard"), 0);
    // Finding and removing ignore upper and lower case. The removal goes through the interface but
    // empties the plate list itself, so the document hands out its own list and not a copy.
    EXPECT_TRUE(list->RemoveDetector("PLATE PROBE"));
    EXPECT_EQ(doc.plateList->GetCount(), 0);

    CSHDyeManagerDlg manager;
    manager.SetDocument(&doc);
    // Has to be set before the request, because the document answers with this pointer.
    doc.dyeManager = &manager;
    CSHDyeList* dyes = nullptr;
    doc.DoCommand(&doc, SH_CMD_GETDYELIST, 0, reinterpret_cast<intptr_t>(&dyes));
    ASSERT_NE(dyes, nullptr);
    CStringList names;
    dyes->GetDyeNames(names);
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(dynamic_cast<CSHDyeManagerDlg*>(dyes), &manager);
}

} // namespace
