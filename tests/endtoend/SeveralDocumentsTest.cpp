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

#include "Panel.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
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
    void Activate(CSHDoc* document)
    {
        Frame()->GetMdiArea()->setActiveSubWindow(WindowOf(document));
        Drain();
    }
    // Whether the document's Instrument tab offers its run buttons, and the
    // Instrument menu its Start, with the document's window active.
    struct RunControls {
        bool start = false, stop = false, disconnect = false, menuStart = false;
        bool operator==(const RunControls&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const RunControls& c)
        {
            return out << "Start " << c.start << ", Stop " << c.stop << ", Disconnect " << c.disconnect
                       << ", Instrument > Start " << c.menuStart;
        }
    };
    RunControls ControlsOf(CSHDoc* document)
    {
        RunControls c;
        Activate(document);
        IPanel* tab = ClickTab(document, {"Instrument"});
        if (!tab)
            return c;
        const auto enabled = [tab](const char* text) {
            auto* b = FindByText<QAbstractButton>(tab->GetWidget(), text);
            return b && b->isEnabled();
        };
        c.start = enabled("Start");
        c.stop = enabled("Stop");
        c.disconnect = enabled("Disconnect");
        c.menuStart = MenuEnabled({"Instrument", "Start"});
        return c;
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
    // A template saved is no document of its own: the window keeps its
    // title, and the application took the save for done.
    ASSERT_NE(WindowOf(first), nullptr);
    EXPECT_EQ(WindowOf(first)->windowTitle().toStdString(), "Untitled (Absolute Quantification)");
    EXPECT_FALSE(first->IsModified());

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

// The Window menu lists the open document windows by number (two untitled
// documents of one kind share their title) and brings the chosen one
// forward; Cascade lays them over one another, each still large.
TEST_F(SeveralDocumentsTest, TheWindowMenuListsTheDocumentsAndCascadesThem)
{
    ASSERT_TRUE(StartProgram());
    CSHDoc* first = NewDocument("Absolute Quantification (Standard Curve)");
    ASSERT_NE(first, nullptr) << ::testing::PrintToString(Boxes());
    CSHDoc* second = NewDocument("Absolute Quantification (Standard Curve)");
    ASSERT_NE(second, nullptr) << ::testing::PrintToString(Boxes());
    const std::string title = first->GetTitle();
    ASSERT_EQ(second->GetTitle(), title);
    const std::vector<std::string> standard{"Cascade", "Tile", "Arrange Icons"};
    auto listed = [&](const std::string& one, const std::string& two) {
        std::vector<std::string> all = standard;
        all.push_back("1 " + one);
        all.push_back("2 " + two);
        return all;
    };
    EXPECT_EQ(MenuCaptions({"Window"}), listed(title, title));
    // The active window's entry is checked.
    auto checked = [&] {
        std::vector<std::string> out;
        QList<QAction*> bar = Frame()->GetMainWindow()->menuBar()->actions();
        for (QAction* a : bar)
            if (PlainCaption(a->text()) == "Window" && a->menu())
                for (QAction* item : a->menu()->actions())
                    if (item->isChecked())
                        out.push_back(PlainCaption(item->text()).toStdString());
        return out;
    };
    EXPECT_EQ(checked(), std::vector<std::string>{"2 " + title});

    ASSERT_TRUE(ClickMenu({"Window", QString::fromStdString("1 " + title)}));
    ExpectActive(first, "chosen in the Window menu");
    EXPECT_EQ(checked(), std::vector<std::string>{"1 " + title});

    // Saved under a name, its entry takes the name.
    presenter.ScriptFilePick({(HomeDir() / "Named.kvr").string()});
    ASSERT_TRUE(ClickMenu({"File", "Save As"}));
    EXPECT_EQ(MenuCaptions({"Window"}), listed("Named.kvr (Absolute Quantification)", title));

    ASSERT_TRUE(ClickMenu({"Window", "Cascade"}));
    QMdiArea* area = Frame()->GetMdiArea();
    const QSize space = area->viewport()->size();
    QMdiSubWindow* a = WindowOf(first);
    QMdiSubWindow* b = WindowOf(second);
    ASSERT_TRUE(a && b);
    for (QMdiSubWindow* w : {a, b}) {
        EXPECT_FALSE(w->isMaximized());
        EXPECT_GT(w->width(), space.width() * 3 / 4) << "a cascaded window keeps most of the width";
        EXPECT_GT(w->height(), space.height() * 3 / 4) << "and of the height";
        EXPECT_TRUE(QRect(QPoint(), space).contains(w->geometry())) << "inside the area";
    }
    EXPECT_NE(a->pos(), b->pos());
    EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).back(), a) << "the active one on top";
    ExpectActive(first, "after Cascade");
    Grab(MainWindow(), "cascaded");
    presenter.ScriptAnswer(orvex::IDNO);
    presenter.ScriptAnswer(orvex::IDNO);
    CloseProgram();
}

// A second document beside the connected one works off-line and leaves
// the connected one its run controls; once the connected one is closed,
// the other is connected when its window is built again (opened anew).
TEST_F(SeveralDocumentsTest, ASecondDocumentLeavesTheConnectedOneItsRun)
{
    ASSERT_TRUE(StartProgram());
    CSHDoc* first = NewDocument("Absolute Quantification (Standard Curve)");
    ASSERT_NE(first, nullptr) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(Frame()->GetStatusText().rfind("Connected", 0), 0u) << Frame()->GetStatusText();
    const RunControls ready{true, false, true, true};
    EXPECT_EQ(ControlsOf(first), ready) << "the connected document alone";
    const RunControls offline{};

    CSHDoc* second = NewDocument("Absolute Quantification (Standard Curve)");
    ASSERT_NE(second, nullptr) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(ControlsOf(second), offline) << "the second document";
    EXPECT_EQ(ControlsOf(first), ready) << "the connected document beside a second one";
    EXPECT_EQ(Frame()->GetStatusText().rfind("Connected", 0), 0u) << Frame()->GetStatusText();

    // The connected one closed: the other stays off-line.
    const fs::path saved = HomeDir() / "Second.kvr";
    Activate(second);
    presenter.ScriptFilePick({saved.string()});
    ASSERT_TRUE(ClickMenu({"File", "Save As"}));
    Activate(first);
    presenter.ScriptAnswer(orvex::IDNO);
    ASSERT_TRUE(ClickMenu({"File", "Close"}));
    ASSERT_EQ(Documents(), std::vector<CSHDoc*>{second});
    EXPECT_EQ(Frame()->GetStatusText(), "Disconnected");
    EXPECT_EQ(ControlsOf(second), offline) << "after the connected one closed";

    // Closed and opened again, it asks for the instrument and gets it.
    ASSERT_TRUE(ClickMenu({"File", "Close"}));
    ASSERT_TRUE(Documents().empty()) << ::testing::PrintToString(Boxes());
    presenter.ScriptFilePick({saved.string()});
    ASSERT_TRUE(ClickMenu({"File", "Open"}));
    ASSERT_EQ(Documents().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(ControlsOf(Documents().front()), ready) << "opened again";
    EXPECT_EQ(Frame()->GetStatusText().rfind("Connected", 0), 0u) << Frame()->GetStatusText();
    presenter.ScriptAnswer(orvex::IDNO);
    CloseProgram();
}

} // namespace
