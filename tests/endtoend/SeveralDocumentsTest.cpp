// A lab user's session with more than one document on a fresh machine: a
// template saved into the templates folder, a document saved under its own
// name, a second document made from the template beside it, and the
// switches between the two windows.
#include "EndToEnd.h"

#include "Framework.h"
#include "CSHDoc.h"
#include "MainFrm.h"
#include "SHView.h"
#include "Util.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

using namespace endtoend;

class SeveralDocumentsTest : public EndToEndTest {
protected:
    QMdiSubWindow* WindowOf(CSHDoc* document) const
    {
        CSHView* view = View(document);
        return view && view->GetParentFrame() ? view->GetParentFrame()->GetSubWindow() : nullptr;
    }
    // The document the program takes as active, and the window the user
    // sees as active, are the same.
    void ExpectActive(CSHDoc* document, const char* what)
    {
        EXPECT_EQ(ActiveDocument(), document) << what;
        EXPECT_EQ(Frame()->GetMdiArea()->activeSubWindow(), WindowOf(document)) << what;
    }
};

TEST_F(SeveralDocumentsTest, ATemplateAndTwoDocumentsSideBySide)
{
    ASSERT_TRUE(StartProgram());
    const fs::path templates = GetTemplatesFolder();
    EXPECT_TRUE(fs::is_directory(templates)) << "a fresh data root has no templates folder";

    CSHDoc* first = NewDocument("Absolute Quantification (Standard Curve)");
    ASSERT_NE(first, nullptr) << ::testing::PrintToString(Boxes());
    const std::vector<std::string> analysisMenu = MenuCaptions({"Analysis"});
    EXPECT_GT(analysisMenu.size(), 1u) << ::testing::PrintToString(analysisMenu);
    presenter.ScriptFilePick({(templates / "Plate.kvt").string()});
    ASSERT_TRUE(ClickMenu({"File", "Save As"}));
    EXPECT_TRUE(fs::exists(templates / "Plate.kvt")) << ::testing::PrintToString(Boxes());

    // Saved under its own name: its window and the close prompt go by it.
    presenter.ScriptFilePick({(HomeDir() / "First.kvr").string()});
    ASSERT_TRUE(ClickMenu({"File", "Save As"}));
    ASSERT_NE(WindowOf(first), nullptr);
    EXPECT_EQ(WindowOf(first)->windowTitle().toStdString(), "First.kvr (Absolute Quantification)");
    first->SetModifiedFlag(TRUE);
    presenter.ScriptAnswer(orvex::IDCANCEL);
    ASSERT_TRUE(ClickMenu({"File", "Close"}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Save changes to First.kvr ?"});
    ASSERT_EQ(Documents().size(), 1u);
    presenter.Clear();

    // A second document from the template, listed in the New dialog, takes
    // over: the first one's window is no longer the active one.
    CSHDoc* second = NewDocument("Absolute Quantification (Standard Curve)", "96-Well Clear", "Plate.kvt");
    ASSERT_NE(second, nullptr) << ::testing::PrintToString(Boxes());
    ExpectActive(second, "the new one");
    EXPECT_EQ(MenuCaptions({"Analysis"}), analysisMenu);

    // The user clicks one window, then the other.
    for (CSHDoc* d : {first, second, first}) {
        Frame()->GetMdiArea()->setActiveSubWindow(WindowOf(d));
        Drain();
        ExpectActive(d, d == first ? "the first clicked" : "the second clicked");
        EXPECT_EQ(MenuCaptions({"Analysis"}), analysisMenu);
    }

    presenter.ScriptAnswer(orvex::IDNO);
    presenter.ScriptAnswer(orvex::IDNO);
    CloseProgram();
}

} // namespace
