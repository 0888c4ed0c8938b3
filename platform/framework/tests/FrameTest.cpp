#include "App.h"
#include "Dialog.h"
#include "DocTemplate.h"
#include "Document.h"
#include "Bars.h"
#include "Frame.h"
#include "FrameworkTesting.h"
#include "Menu.h"
#include "QtTestSupport.h"
#include "TestEnvironment.h"
#include "TestSupport.h"
#include "WindowPlace.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

using namespace orvex::fw;

namespace {

using orvex::testing::Drain;

// ---- menus --------------------------------------------------------------------------

TEST(Menu, ItemsByPositionAndByCommandThroughPopUps)
{
    CMenu bar;
    ASSERT_TRUE(bar.CreateMenu());
    CMenu file;
    ASSERT_TRUE(file.CreatePopupMenu());
    file.AppendMenu(MF_STRING, 57600, "&New\tCtrl+N");
    file.AppendMenu(MF_SEPARATOR);
    file.AppendMenu(MF_STRING, 57665, "E&xit");
    const HMENU fileHandle = file.Detach();
    ASSERT_TRUE(bar.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(fileHandle), "&File"));
    bar.AppendMenu(MF_STRING, 6011, "&Help");

    EXPECT_EQ(bar.GetMenuItemCount(), 2);
    EXPECT_EQ(bar.GetMenuItemID(0), 0xFFFFFFFFu);
    EXPECT_EQ(bar.GetMenuString(0, MF_BYPOSITION), "&File");
    // By command the search goes into the pop-ups.
    EXPECT_EQ(bar.GetMenuString(57665, MF_BYCOMMAND), "E&xit");
    CMenu* sub = bar.GetSubMenu(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetMenuItemID(1), 0u); // separator

    // Insert before an item found by command lands in its pop-up.
    ASSERT_TRUE(bar.InsertMenu(57665, MF_BYCOMMAND | MF_STRING, 57601, "&Open..."));
    EXPECT_EQ(sub->GetMenuItemID(2), 57601u);
    // A position past the end appends; a missing command does nothing.
    EXPECT_TRUE(bar.InsertMenu(99, MF_BYPOSITION | MF_STRING, 6000, "Last"));
    EXPECT_EQ(bar.GetMenuItemID(2), 6000u);
    EXPECT_FALSE(bar.InsertMenu(12345, MF_BYCOMMAND | MF_STRING, 1, "x"));

    EXPECT_EQ(bar.EnableMenuItem(57600, MF_GRAYED), MF_ENABLED);
    EXPECT_TRUE(bar.GetMenuState(57600, MF_BYCOMMAND) & MF_GRAYED);

    // A pop-up replaced under the same title is destroyed with the old item.
    CMenu analysis;
    analysis.CreatePopupMenu();
    analysis.AppendMenu(MF_STRING, 4100, "Analyse");
    const HMENU analysisHandle = analysis.Detach();
    ASSERT_TRUE(bar.ModifyMenu(0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<uintptr_t>(analysisHandle), "&File"));
    EXPECT_FALSE(CMenu::IsMenu(fileHandle));
    EXPECT_EQ(bar.GetMenuString(4100, MF_BYCOMMAND), "Analyse");

    // Remove keeps the pop-up alive and no longer owned; Delete destroys it.
    ASSERT_TRUE(bar.RemoveMenu(0, MF_BYPOSITION));
    EXPECT_TRUE(CMenu::IsMenu(analysisHandle));
    CMenu taken;
    ASSERT_TRUE(taken.Attach(analysisHandle));
    taken.DestroyMenu();
    EXPECT_FALSE(CMenu::IsMenu(analysisHandle));
    EXPECT_EQ(CMenu::FromHandle(analysisHandle), nullptr);
}

TEST(Menu, APopUpIsTakenOnlyWhenItIsALiveMenu)
{
    CMenu bar;
    bar.CreateMenu();
    EXPECT_FALSE(bar.AppendMenu(MF_POPUP, 0x12345, "Gone"));
    EXPECT_FALSE(bar.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(bar.GetSafeHmenu()), "Itself"));
    EXPECT_EQ(bar.GetMenuItemCount(), 0);
    // Destroying a menu destroys its pop-ups.
    CMenu sub;
    sub.CreatePopupMenu();
    const HMENU h = sub.Detach();
    bar.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(h), "Sub");
    bar.DestroyMenu();
    EXPECT_FALSE(CMenu::IsMenu(h));
}

TEST(RegisteredMessages, OneNumberPerNameAboveTheSystemRange)
{
    const UINT a = RegisterWindowMessage("RemotePureDyeWizard");
    const UINT b = RegisterWindowMessage("SomethingElse");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessage("RemotePureDyeWizard"), a);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

// ---- the application: profile, recent files, command line ------------------------------

class AppTest : public orvex::testing::TempRootTest {};

TEST_F(AppTest, ProfileValuesLiveUnderCompanyAndApplication)
{
    CWinApp app("OrvexK4Q");
    app.SetRegistryKey("Tarvell");
    EXPECT_EQ(app.ProfileKey("Main Frame Options"), "Software\\Tarvell\\OrvexK4Q\\Main Frame Options");
    EXPECT_TRUE(app.WriteProfileInt("Main Frame Options", "x1", -20));
    EXPECT_TRUE(app.WriteProfileString("Templates MRU", "path", "/data/templates"));
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("Main Frame Options", "x1", 7)), -20);
    EXPECT_TRUE(app.HasProfileInt("Main Frame Options", "x1"));
    EXPECT_EQ(app.GetProfileString("Templates MRU", "path"), "/data/templates");
    // A text where a number belongs is no number: the default answers.
    app.WriteProfileString("Main Frame Options", "y1", "twelve");
    EXPECT_FALSE(app.HasProfileInt("Main Frame Options", "y1"));
    EXPECT_EQ(app.GetProfileInt("Main Frame Options", "y1", 5), 5u);
    EXPECT_EQ(app.GetProfileString("Nowhere", "none", "dflt"), "dflt");

    // The value sits in the user hive under that key.
    std::ifstream in(ConfigDir() / "user.ini");
    const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(ini.find("Tarvell\\OrvexK4Q\\Main Frame Options"), std::string::npos) << ini;
}

TEST_F(AppTest, RecentFilesKeepFourNewestFirstAcrossRuns)
{
    {
        CWinApp app("OrvexK4Q");
        app.SetRegistryKey("Tarvell");
        app.LoadStdProfileSettings(4);
        for (const char* f : {"/d/a.kvr", "/d/b.kvr", "/d/c.kvr", "/d/a.kvr", "/d/d.kvr", "/d/e.kvr"})
            app.AddToRecentFileList(f);
        EXPECT_EQ(app.GetRecentFileList()->Files(),
                  (std::vector<std::string>{"/d/e.kvr", "/d/d.kvr", "/d/a.kvr", "/d/c.kvr"}));
    }
    CWinApp again("OrvexK4Q");
    again.SetRegistryKey("Tarvell");
    again.LoadStdProfileSettings(4);
    EXPECT_EQ(again.GetRecentFileList()->Files(),
              (std::vector<std::string>{"/d/e.kvr", "/d/d.kvr", "/d/a.kvr", "/d/c.kvr"}));
}

TEST_F(AppTest, CommandLineSwitchesAndPaths)
{
    const std::string existing = (HomeDir() / "x.kvr").string();
    std::ofstream(existing) << "x";
    struct Case {
        std::vector<std::string> args;
        int command;
        std::string file;
        bool embedded, automated;
    };
    const Case cases[] = {
        {{}, CCommandLineInfo::FileNew, "", false, false},
        {{"/Embedding"}, CCommandLineInfo::FileNothing, "", true, false},
        {{"-Automation"}, CCommandLineInfo::FileNothing, "", false, true},
        {{existing}, CCommandLineInfo::FileOpen, existing, false, false},
        {{"/unknown", "a.kvr", "b.kvr"}, CCommandLineInfo::FileOpen, "a.kvr", false, false},
        // A lone word after "/" that names no file is a switch; a path is a path.
        {{"/nosuchfile.kvr"}, CCommandLineInfo::FileNew, "", false, false},
        {{"/tmp/nosuch/a.kvr"}, CCommandLineInfo::FileOpen, "/tmp/nosuch/a.kvr", false, false},
        {{std::string("\xff\xfe.kvr")}, CCommandLineInfo::FileOpen, "\xff\xfe.kvr", false, false},
        {{std::string(100 * 1024, 'a')}, CCommandLineInfo::FileOpen, std::string(100 * 1024, 'a'), false, false},
    };
    CWinApp app("OrvexK4Q");
    for (const Case& c : cases) {
        CCommandLineInfo info;
        app.ParseCommandLine(info, c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args[0].substr(0, 40);
        EXPECT_EQ(info.m_nShellCommand, c.command) << what;
        EXPECT_EQ(info.m_strFileName, c.file) << what;
        EXPECT_EQ(info.m_bRunEmbedded, c.embedded) << what;
        EXPECT_EQ(info.m_bRunAutomated, c.automated) << what;
    }
}

// ---- frames --------------------------------------------------------------------------------

// Records where commands land.
struct Trace {
    std::vector<std::string> hits;
};

class TestView : public CView {
public:
    explicit TestView(Trace& t) : m_trace(t)
    {
        OnCommandId(100, [this] { m_trace.hits.push_back("view"); });
    }
    void OnInitialUpdate() override { m_trace.hits.push_back("initial update"); }
    void OnActivateView(bool activate, CView*, CView*) override
    {
        m_trace.hits.push_back(activate ? "activate" : "deactivate");
    }

private:
    Trace& m_trace;
};

class TestChild : public CMDIChildWnd {
public:
    explicit TestChild(Trace& t) : m_trace(t)
    {
        OnCommandId(100, [this] { m_trace.hits.push_back("child"); });
        OnCommandId(200, [this] { m_trace.hits.push_back("child"); });
    }
    ~TestChild() override { m_trace.hits.push_back("child gone"); }
    CSize GetMinTrackSize() const override { return CSize(320, 200); }

private:
    Trace& m_trace;
};

class TestMain : public CMDIFrameWnd {
public:
    explicit TestMain(Trace& t) : m_trace(t)
    {
        for (UINT id : {100u, 200u, 300u})
            OnCommandId(id, [this] { m_trace.hits.push_back("main"); });
        OnUpdateCommand(300, [this](CCmdUI* ui) { ui->Enable(allow300); });
    }
    bool OnClose() override
    {
        m_trace.hits.push_back("close asked");
        return agreeToClose;
    }
    CSize GetMinTrackSize() const override { return GetChildFrames().empty() ? CSize() : CSize(800, 546); }
    bool agreeToClose = false;
    bool allow300 = true;

private:
    Trace& m_trace;
};

HMENU MakeMenu(const char* title, UINT id, const char* item = "&Item\tCtrl+I")
{
    CMenu bar;
    bar.CreateMenu();
    CMenu pop;
    pop.CreatePopupMenu();
    pop.AppendMenu(MF_STRING, id, item);
    bar.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(pop.Detach()), title);
    return bar.Detach();
}

std::vector<std::string> MenuTitles(QMainWindow* mw)
{
    std::vector<std::string> titles;
    for (QAction* a : mw->menuBar()->actions())
        titles.push_back(a->text().toStdString());
    return titles;
}

TEST(MDIFrame, ChildFramesActivationMenusRoutingAndSizes)
{
    Trace trace;
    CMenu noDoc, doc;
    noDoc.Attach(MakeMenu("&File", 300));
    doc.Attach(MakeMenu("&Window", 300));

    TestMain frame(trace);
    ASSERT_TRUE(frame.CreateFrame("Main", true));
    frame.SetDefaultMenu(noDoc);
    EXPECT_EQ(MenuTitles(frame.GetMainWindow()), std::vector<std::string>{"&File"});
    // The item's shortcut comes from the text after the tab.
    QMenu* popup = frame.GetMainWindow()->menuBar()->actions().front()->menu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions().front()->shortcut(), QKeySequence("Ctrl+I"));
    EXPECT_EQ(popup->actions().front()->text(), "&Item");

    // Without a document the chain is frame then application.
    frame.RouteFrameCommand(100);
    EXPECT_EQ(trace.hits, std::vector<std::string>{"main"});
    trace.hits.clear();

    auto* child = new TestChild(trace);
    child->SetSharedMenu(doc);
    ASSERT_TRUE(child->CreateChild(&frame, new TestView(trace), nullptr, "Doc 1"));
    child->InitialUpdateFrame(nullptr, true);
    EXPECT_EQ(trace.hits, (std::vector<std::string>{"initial update", "activate"}));
    EXPECT_EQ(frame.MDIGetActive(), child);
    EXPECT_EQ(MenuTitles(frame.GetMainWindow()), std::vector<std::string>{"&Window"});
    EXPECT_EQ(child->GetSubWindow()->minimumSize(), QSize(320, 200));
    // The least size is the frame's: the window inside it less its borders.
    {
        QMainWindow* mw = frame.GetMainWindow();
        EXPECT_EQ(mw->minimumSize() + (mw->frameGeometry().size() - mw->geometry().size()), QSize(800, 546));
    }
    trace.hits.clear();

    // View first, then the child frame, then the main frame.
    frame.RouteFrameCommand(100);
    frame.RouteFrameCommand(200);
    frame.RouteFrameCommand(300);
    EXPECT_EQ(trace.hits, (std::vector<std::string>{"view", "child", "main"}));
    trace.hits.clear();

    // Update handlers decide the state of the bound items.
    frame.allow300 = false;
    frame.UpdateCommandUI();
    QMenu* docPopup = frame.GetMainWindow()->menuBar()->actions().front()->menu();
    EXPECT_FALSE(docPopup->actions().front()->isEnabled());

    // A second child takes over; closing it activates the first again.
    auto* second = new TestChild(trace);
    second->SetSharedMenu(doc);
    ASSERT_TRUE(second->CreateChild(&frame, new TestView(trace), nullptr, "Doc 2"));
    second->InitialUpdateFrame(nullptr, true);
    EXPECT_EQ(frame.MDIGetActive(), second);
    trace.hits.clear();
    // The window's close box closes the frame after the event.
    second->GetSubWindow()->close();
    EXPECT_EQ(frame.GetChildFrames().size(), 2u);
    Drain();
    EXPECT_EQ(frame.GetChildFrames().size(), 1u);
    EXPECT_EQ(frame.MDIGetActive(), child);
    EXPECT_EQ(trace.hits, (std::vector<std::string>{"child gone", "activate"}));

    // The last child gone: the menu without document, no minimum any more.
    delete child;
    EXPECT_EQ(frame.MDIGetActive(), nullptr);
    EXPECT_EQ(MenuTitles(frame.GetMainWindow()), std::vector<std::string>{"&File"});
    EXPECT_EQ(frame.GetMainWindow()->minimumSize(), QSize(0, 0));
}

// A frame told of each pop-up about to show, after its items' update
// handlers: what it makes of the pop-up's tree is what the menu shows.
class PopupFrame : public CMDIFrameWnd {
public:
    PopupFrame()
    {
        OnCommandRange(4000, 4999, [](UINT) {});
        OnUpdateCommand(4001, [](CCmdUI* ui) { ui->Enable(FALSE); });
    }
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override
    {
        seen.push_back(popup->GetMenuString(0, MF_BYPOSITION) + " at " + std::to_string(index) +
                       (sysMenu ? " system" : ""));
        // The handlers' decision is in the tree already.
        savesGreyed.push_back((popup->GetMenuState(0, MF_BYPOSITION) & MF_GRAYED) != 0);
        for (int i = 0; i < popup->GetMenuItemCount(); ++i)
            if (popup->GetMenuString(static_cast<UINT>(i), MF_BYPOSITION) == "Export") {
                popup->CheckMenuItem(1, MF_BYPOSITION | MF_CHECKED);
                popup->GetSubMenu(i)->EnableMenuItem(0, MF_BYPOSITION | MF_GRAYED);
            }
        if (rebuild)
            DrawMenuBar();
    }
    std::vector<std::string> seen;
    std::vector<bool> savesGreyed;
    bool rebuild = false;
};

TEST(MDIFrame, APopUpAboutToShowIsTheFramesAfterTheUpdateHandlers)
{
    CMenu bar;
    bar.CreateMenu();
    CMenu view, file, exports;
    view.CreatePopupMenu();
    view.AppendMenu(MF_STRING, 4000, "&Toolbar");
    exports.CreatePopupMenu();
    exports.AppendMenu(MF_STRING, 4003, "Ct...");
    exports.AppendMenu(MF_STRING, 4004, "Setup...");
    file.CreatePopupMenu();
    file.AppendMenu(MF_STRING, 4001, "&Save");
    file.AppendMenu(MF_STRING, 4002, "&Mode");
    file.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(exports.Detach()), "Export");
    bar.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(view.Detach()), "&View");
    bar.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(file.Detach()), "&File");

    PopupFrame frame;
    ASSERT_TRUE(frame.CreateFrame("Main", true));
    frame.SetDefaultMenu(bar);
    const auto popup = [&](int at) { return frame.GetMainWindow()->menuBar()->actions()[at]->menu(); };
    QMenu* shown = popup(1);
    ASSERT_NE(shown, nullptr);
    shown->popup(QPoint(10, 10));
    EXPECT_EQ(frame.seen, std::vector<std::string>{"&Save at 1"});
    EXPECT_EQ(frame.savesGreyed, std::vector<bool>{true});
    const QList<QAction*> items = shown->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isChecked());
    QAction* ct = items[2]->menu()->actions()[0];
    EXPECT_FALSE(ct->isEnabled()) << "a sub-menu's item as the frame left it";
    EXPECT_TRUE(items[2]->menu()->actions()[1]->isEnabled());
    // The sub-menu is a pop-up of its own, at its place in its parent.
    items[2]->menu()->popup(QPoint(20, 20));
    EXPECT_EQ(frame.seen.back(), "Ct... at 2");
    items[2]->menu()->hide();
    shown->hide();

    // A menu bar built again while a pop-up opens waits until it is open:
    // the menu being shown stays whole.
    frame.rebuild = true;
    const QPointer<QMenu> opening(popup(0));
    opening->popup(QPoint(10, 10));
    ASSERT_FALSE(opening.isNull());
    EXPECT_EQ(opening->actions().size(), 1);
    opening->hide();
    frame.rebuild = false;
    Drain();
    EXPECT_FALSE(opening.isNull()) << "a bar of the same shape is shown on the menus it has";
    EXPECT_EQ(MenuTitles(frame.GetMainWindow()), (std::vector<std::string>{"&View", "&File"}));
}

// A frame whose command runs a modal dialog (as Open, New or a manager
// does) in which the bar is built again with another shape, the way a
// document opened or a window closed changes it.
class ModalCommandFrame : public CMDIFrameWnd {
public:
    ModalCommandFrame()
    {
        OnCommandId(4100, [this] {
            QDialog dialog(GetMainWindow());
            QTimer::singleShot(0, &dialog, [this, &dialog] {
                CMenu* bar = CMenu::FromHandle(shownMenu);
                CMenu window;
                window.CreatePopupMenu();
                window.AppendMenu(MF_STRING, 4101, "&Cascade");
                bar->AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(window.Detach()), "&Window");
                DrawMenuBar();
                // The user goes on in the dialog a while: its loop runs
                // what was posted meanwhile.
                QTimer::singleShot(20, &dialog, [&dialog] { dialog.accept(); });
            });
            dialog.exec();
            firedAlive.push_back(!fired.isNull());
            titlesInside = MenuTitles(GetMainWindow());
        });
    }
    HMENU shownMenu = nullptr;
    QPointer<QMenu> fired;
    std::vector<bool> firedAlive;
    std::vector<std::string> titlesInside;
};

TEST(MDIFrame, AMenuLivesOnUntilTheCommandItFiredAndItsModalLoopsAreDone)
{
    CMenu bar;
    bar.Attach(MakeMenu("&File", 4100, "&Open..."));
    ModalCommandFrame frame;
    ASSERT_TRUE(frame.CreateFrame("Main", true));
    frame.shownMenu = bar.GetSafeHmenu();
    frame.SetDefaultMenu(bar);

    const std::vector<std::string> ways = {"mouse", "key"};
    for (const std::string& way : ways) {
        SCOPED_TRACE(way);
        QMenu* menu = frame.GetMainWindow()->menuBar()->actions()[0]->menu();
        ASSERT_NE(menu, nullptr);
        frame.fired = menu;
        menu->popup(QPoint(10, 10));
        Drain();
        QAction* open = menu->actions()[0];
        // As in the program, the click comes from an event loop of its own,
        // one level below the dialog's: a deletion posted inside the dialog
        // then runs in the dialog's loop.
        QEventLoop program;
        QTimer::singleShot(0, &program, [&] {
            if (way == "mouse") {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(open).center());
            } else {
                menu->setActiveAction(open);
                QTest::keyClick(menu, Qt::Key_Return);
            }
            program.quit();
        });
        program.exec();
        ASSERT_EQ(frame.firedAlive.size(), way == "mouse" ? 1u : 2u) << "the command did not run";
        EXPECT_TRUE(frame.firedAlive.back()) << "the menu was freed inside the command it fired";
        EXPECT_EQ(frame.titlesInside.back(), "&Window") << "the bar was not built again inside the dialog";
        // Back in the outermost loop, the menus shown before go.
        orvex::testing::WaitUntil([&] { return frame.fired.isNull(); }, [] { Drain(); });
        EXPECT_TRUE(frame.fired.isNull()) << "a retired menu stays for good";
    }
}

// A form inside the main window with a button whose underlined letter is
// also a title's of the bar, as the amplification plot's Analyze beside
// Analysis: the form's button takes Alt and the letter while the focus is
// in the form, the bar everywhere else, each on the first press.
constexpr int IDD_FORM = 520;
constexpr int IDC_FORM_EDIT = 1101, IDC_FORM_ANALYZE = 1102, IDC_OUTSIDE = 1103;

const bool g_formRegistered = [] {
    DialogTemplate t;
    t.id = IDD_FORM;
    t.child = true;
    t.size = CSize(120, 40);
    t.controls = {{ControlKind::Edit, IDC_FORM_EDIT, "", CRect(4, 4, 60, 16), 0},
                  {ControlKind::Button, IDC_FORM_ANALYZE, "&Analyze", CRect(4, 20, 60, 34), 0}};
    RegisterDialogTemplate("framework_tests", t);
    return true;
}();

class AnalyzeForm : public CDialog {
public:
    AnalyzeForm() : CDialog(IDD_FORM) { MapNotify(BN_CLICKED, IDC_FORM_ANALYZE, [this] { ++clicks; }); }
    int clicks = 0;
};

TEST(MDIFrame, AltAndALetterGoesToTheFocusedFormsButtonOrElseToTheBar)
{
    CMenu bar;
    bar.Attach(MakeMenu("&Analysis", 4300, "&Analyze"));
    CMDIFrameWnd frame;
    ASSERT_TRUE(frame.CreateFrame("Main", true));
    frame.SetDefaultMenu(bar);
    QMainWindow* mw = frame.GetMainWindow();
    mw->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mw, orvex::testing::RealTimeMs(std::chrono::seconds(60))));

    AnalyzeForm form;
    ASSERT_TRUE(form.Create(IDD_FORM, &frame));
    CEdit outside;
    ASSERT_TRUE(outside.Create(0, CRect(300, 4, 400, 24), &frame, IDC_OUTSIDE));
    QWidget* button = form.GetDlgItem(IDC_FORM_ANALYZE)->GetWidget();

    struct Case {
        const char* what;
        QWidget* focus;
        bool buttonUsable;
        bool clicked;
    };
    const Case cases[] = {
        {"focus in the form", form.GetDlgItem(IDC_FORM_EDIT)->GetWidget(), true, true},
        {"focus on the form's button", button, true, true},
        {"focus outside the form", outside.GetWidget(), true, false},
        {"the form's button greyed", form.GetDlgItem(IDC_FORM_EDIT)->GetWidget(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        button->setEnabled(c.buttonUsable);
        c.focus->setFocus();
        ASSERT_TRUE(orvex::testing::WaitUntil([&] { return c.focus->hasFocus(); }, [] { Drain(); }));
        form.clicks = 0;
        QMenu* popup = mw->menuBar()->actions()[0]->menu();
        ASSERT_NE(popup, nullptr);

        QTest::keyClick(c.focus, Qt::Key_A, Qt::AltModifier);
        if (c.clicked) {
            // The click comes after the key event, as a dialog's does.
            EXPECT_TRUE(orvex::testing::WaitUntil([&] { return form.clicks > 0; }, [] { Drain(); }));
            EXPECT_EQ(form.clicks, 1);
            EXPECT_FALSE(popup->isVisible()) << "the bar's menu opened as well";
        } else {
            EXPECT_TRUE(orvex::testing::WaitUntil([&] { return popup->isVisible(); }, [] { Drain(); }))
                << "the first Alt+A did not open the bar's Analysis menu";
            Drain();
            EXPECT_EQ(form.clicks, 0);
            popup->hide();
            Drain();
        }
    }
}

// The same tree shown again (an item greyed, the bar redrawn on every well
// chosen) is shown on the same widgets; another shape gets new ones.
TEST(MDIFrame, TheBarIsBuiltAgainOnlyWhenItsShapeChanges)
{
    CMenu bar;
    bar.CreateMenu();
    CMenu edit;
    edit.CreatePopupMenu();
    edit.AppendMenu(MF_STRING, 4200, "&Cut");
    edit.AppendMenu(MF_STRING, 4201, "&Copy");
    bar.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(edit.Detach()), "&Edit");
    CMDIFrameWnd frame;
    ASSERT_TRUE(frame.CreateFrame("Main", true));
    frame.SetDefaultMenu(bar);
    const QPointer<QMenu> before(frame.GetMainWindow()->menuBar()->actions()[0]->menu());
    ASSERT_FALSE(before.isNull());
    const QPointer<QAction> cut(before->actions()[0]);

    bar.EnableMenuItem(4200, MF_BYCOMMAND | MF_GRAYED);
    bar.CheckMenuItem(4201, MF_BYCOMMAND | MF_CHECKED);
    frame.DrawMenuBar();
    Drain();
    ASSERT_FALSE(before.isNull()) << "a change of state alone built the bar again";
    EXPECT_EQ(before->actions()[0], cut.data());
    EXPECT_FALSE(cut->isEnabled());
    EXPECT_TRUE(before->actions()[1]->isChecked());

    bar.ModifyMenu(4201, MF_BYCOMMAND | MF_STRING, 4201, "&Copy All");
    frame.DrawMenuBar();
    QMenu* after = frame.GetMainWindow()->menuBar()->actions()[0]->menu();
    EXPECT_NE(after, before.data());
    EXPECT_EQ(after->actions()[1]->text(), "&Copy All");
    orvex::testing::WaitUntil([&] { return before.isNull(); }, [] { Drain(); });
    EXPECT_TRUE(before.isNull());
}

// A view being activated finds its own frame's menu in the bar: what it
// puts there then (an application its Analysis pop-up) is what is shown.
TEST(MDIFrame, AnActivatedViewFindsItsChildsMenuInTheBar)
{
    class MenuView : public CView {
    public:
        explicit MenuView(std::vector<HMENU>& seen) : m_seen(seen) {}
        void OnActivateView(bool activate, CView*, CView*) override
        {
            if (activate)
                m_seen.push_back(GetParentFrame()->GetMDIFrame()->GetMenu());
        }

    private:
        std::vector<HMENU>& m_seen;
    };
    Trace trace;
    CMenu noDoc, plate, study;
    noDoc.Attach(MakeMenu("&File", 300));
    plate.Attach(MakeMenu("&Window", 300));
    study.Attach(MakeMenu("&Study", 300));
    TestMain frame(trace);
    ASSERT_TRUE(frame.CreateFrame("Main", true));
    frame.SetDefaultMenu(noDoc);

    std::vector<HMENU> seen;
    auto open = [&](HMENU menu) {
        auto* child = new TestChild(trace);
        child->SetSharedMenu(menu);
        EXPECT_TRUE(child->CreateChild(&frame, new MenuView(seen), nullptr, "Doc"));
        child->InitialUpdateFrame(nullptr, true);
        return child;
    };
    TestChild* first = open(plate);
    EXPECT_EQ(seen, std::vector<HMENU>{plate.GetSafeHmenu()}) << "first document";
    seen.clear();
    open(study);
    EXPECT_EQ(seen, std::vector<HMENU>{study.GetSafeHmenu()}) << "a document of another kind";
    seen.clear();
    first->MDIActivate();
    EXPECT_EQ(seen, std::vector<HMENU>{plate.GetSafeHmenu()}) << "switched back";
    EXPECT_EQ(MenuTitles(frame.GetMainWindow()), std::vector<std::string>{"&Window"});
}

// Every switch between documents tells the old view first, then the new
// one, once each, and each hears which views take part; the area shows the
// same child as active.
TEST(MDIFrame, ASwitchDeactivatesTheOldViewThenActivatesTheNewOnce)
{
    class NamedView : public CView {
    public:
        NamedView(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
        // As the program's documents open: maximised in the area (which
        // shows and activates the child at once), then filled with what
        // leaves the keyboard focus nowhere.
        void OnInitialUpdate() override
        {
            GetParentFrame()->MDIMaximize();
            if (QWidget* focus = GetWidget()->window()->focusWidget())
                focus->clearFocus();
        }
        void OnActivateView(bool activate, CView* activated, CView* deactivated) override
        {
            auto name = [](CView* v) { return v ? static_cast<NamedView*>(v)->m_name : std::string("-"); };
            m_log.push_back(m_name + (activate ? " on " : " off ") + name(activated) + " " + name(deactivated));
        }

    private:
        std::string m_name;
        std::vector<std::string>& m_log;
    };
    Trace trace;
    CMenu noDoc, docMenu;
    noDoc.Attach(MakeMenu("&File", 300));
    docMenu.Attach(MakeMenu("&Window", 300));
    TestMain frame(trace);
    ASSERT_TRUE(frame.CreateFrame("Main", true));
    frame.SetDefaultMenu(noDoc);
    QMainWindow* mw = frame.GetMainWindow();
    // Another window (a splash) is the active one while the first
    // documents open.
    QWidget splash;
    splash.show();
    splash.activateWindow();
    Drain();

    std::vector<std::string> log;
    std::map<std::string, TestChild*> children;
    auto open = [&](const std::string& name) {
        auto* child = new TestChild(trace);
        child->SetSharedMenu(docMenu);
        ASSERT_TRUE(child->CreateChild(&frame, new NamedView(name, log), nullptr, name));
        child->InitialUpdateFrame(nullptr, true);
        children[name] = child;
    };
    using Log = std::vector<std::string>;
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* active;
        Log heard;
    };
    const Step steps[] = {
        {"first opened", [&] { open("A"); }, "A", Log{"A on A -"}},
        {"second opened", [&] { open("B"); }, "B", Log{"A off B A", "B on B A"}},
        // The main window becomes the active one: the document active in it
        // stays so.
        {"the main window comes up", [&] { splash.close(); mw->activateWindow(); }, "B", Log{}},
        {"switched back", [&] { children["A"]->MDIActivate(); }, "A", Log{"B off A B", "A on A B"}},
        {"the active one again", [&] { children["A"]->MDIActivate(); }, "A", Log{}},
        {"the area's own switch",
         [&] { frame.GetMdiArea()->setActiveSubWindow(children["B"]->GetSubWindow()); }, "B",
         Log{"A off B A", "B on B A"}},
        {"the active one closed", [&] { delete children["B"]; }, "A", Log{"A on A -"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        log.clear();
        step.act();
        Drain();
        EXPECT_EQ(log, step.heard);
        ASSERT_EQ(frame.MDIGetActive(), children[step.active]);
        EXPECT_EQ(frame.GetMdiArea()->activeSubWindow(), children[step.active]->GetSubWindow());
    }
    delete children["A"];
}

// The main window's title names the active document window after the
// frame's own, whether that window is maximised (the area's own title) or
// tiled beside others, and again after the active one closes; with none
// left it is the frame's own.
TEST(MDIFrame, TheTitleFollowsTheActiveDocumentWindow)
{
    Trace trace;
    CMenu noDoc, docMenu;
    noDoc.Attach(MakeMenu("&File", 300));
    docMenu.Attach(MakeMenu("&Window", 300));
    TestMain frame(trace);
    ASSERT_TRUE(frame.CreateFrame("Orvex K4Q", true));
    frame.SetDefaultMenu(noDoc);
    QMainWindow* mw = frame.GetMainWindow();
    mw->resize(900, 700);
    std::map<std::string, TestChild*> children;
    auto open = [&](const std::string& name) {
        auto* child = new TestChild(trace);
        child->SetSharedMenu(docMenu);
        ASSERT_TRUE(child->CreateChild(&frame, new TestView(trace), nullptr, name));
        child->InitialUpdateFrame(nullptr, true);
        child->MDIMaximize();
        children[name] = child;
    };
    const struct {
        const char* what;
        std::function<void()> act;
        const char* title;
    } steps[] = {
        {"none open", [] {}, "Orvex K4Q"},
        {"the first opened, maximised", [&] { open("A"); }, "Orvex K4Q - [A]"},
        {"the second opened", [&] { open("B"); }, "Orvex K4Q - [B]"},
        {"tiled", [&] { frame.GetMdiArea()->tileSubWindows(); }, "Orvex K4Q - [B]"},
        {"the other one activated", [&] { children["A"]->MDIActivate(); }, "Orvex K4Q - [A]"},
        {"the active one closed", [&] { delete children["A"]; }, "Orvex K4Q - [B]"},
        {"maximised again", [&] { children["B"]->MDIMaximize(); }, "Orvex K4Q - [B]"},
        {"renamed", [&] { children["B"]->SetTitle("B.kvr"); }, "Orvex K4Q - [B.kvr]"},
        {"a third, maximised", [&] { open("C"); }, "Orvex K4Q - [C]"},
        {"back to the second", [&] { children["B"]->MDIActivate(); }, "Orvex K4Q - [B.kvr]"},
        {"restored", [&] { children["B"]->GetSubWindow()->showNormal(); }, "Orvex K4Q - [B.kvr]"},
        {"the second closed", [&] { delete children["B"]; }, "Orvex K4Q - [C]"},
        {"the last one closed", [&] { delete children["C"]; }, "Orvex K4Q"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        Drain();
        EXPECT_EQ(mw->windowTitle().toStdString(), step.title);
    }
}

TEST(MDIFrame, CloseAsksTheFrameAndGoesOnlyWhenItAgrees)
{
    Trace trace;
    auto frame = std::make_unique<TestMain>(trace);
    ASSERT_TRUE(frame->CreateFrame("Main", true));
    const HWND h = frame->GetSafeHwnd();
    frame->GetMainWindow()->close();
    EXPECT_TRUE(CWnd::IsWindow(h));
    EXPECT_TRUE(frame->GetMainWindow()->isVisible());
    frame->agreeToClose = true;
    frame->GetMainWindow()->close();
    EXPECT_FALSE(CWnd::IsWindow(h));
    EXPECT_EQ(trace.hits, (std::vector<std::string>{"close asked", "close asked"}));
}

// Run's loop ends with its main window; a loop ended otherwise leaves the
// window's later end no say over the event loops after it.
TEST_F(AppTest, RunEndsWithItsMainWindowAndOnlyItsOwnLoop)
{
    Trace trace;
    CWinApp app("OrvexK4Q");
    // A guard against a loop that never ends; never reached when all is well.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    for (const bool closedInTheLoop : {true, false}) {
        SCOPED_TRACE(closedInTheLoop);
        auto frame = std::make_unique<TestMain>(trace);
        ASSERT_TRUE(frame->CreateFrame("Main", true));
        frame->agreeToClose = true;
        app.m_pMainWnd = frame.get();
        QTimer::singleShot(0, [&] {
            if (closedInTheLoop)
                frame->GetMainWindow()->close();
            else
                QCoreApplication::exit(0);
        });
        guard.start(10000);
        app.Run();
        EXPECT_TRUE(guard.isActive());
        guard.stop();
        EXPECT_EQ(frame->GetSafeHwnd() == nullptr, closedInTheLoop);
        frame.reset();
        app.m_pMainWnd = nullptr;
        Drain();
        bool ran = false;
        QEventLoop later;
        QTimer::singleShot(0, [&] {
            ran = true;
            later.quit();
        });
        later.exec();
        EXPECT_TRUE(ran);
    }
}

TEST(MDIFrame, PlacementKeepsTheNormalRectangleWhileMaximised)
{
    Trace trace;
    TestMain frame(trace);
    ASSERT_TRUE(frame.CreateFrame("Main", true));
    WINDOWPLACEMENT wp;
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = CRect(10, 20, 710, 520);
    frame.SetWindowPlacement(wp);
    WINDOWPLACEMENT got;
    ASSERT_TRUE(frame.GetWindowPlacement(&got));
    EXPECT_EQ(got.rcNormalPosition, CRect(10, 20, 710, 520));
    EXPECT_EQ(got.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    frame.GetMainWindow()->showMaximized();
    ASSERT_TRUE(frame.GetWindowPlacement(&got));
    EXPECT_EQ(got.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(got.rcNormalPosition, CRect(10, 20, 710, 520));
}

// A window placed by its frame's rectangle has that frame once shown, and
// reads back that rectangle, whether it had been shown (framed) before or
// not, for a main window and a tool window alike.
TEST(WindowPlace, AWindowPlacedByItsFrameHasThatFrameShownAndReadsItBack)
{
    struct Case {
        const char* what;
        Qt::WindowType kind;
        bool shownBefore;
    } cases[] = {
        {"a new window", Qt::Window, false},
        {"a window shown before", Qt::Window, true},
        {"a new tool window", Qt::Tool, false},
        {"a tool window shown before", Qt::Tool, true},
    };
    const QRect outer(70, 90, 420, 260);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget w(nullptr, c.kind);
        if (c.shownBefore) {
            w.setGeometry(10, 10, 200, 100);
            w.show();
            Drain();
            w.hide();
        }
        orvex::fw::SetOuterGeometry(&w, outer);
        EXPECT_EQ(orvex::fw::OuterGeometry(&w), outer) << "before it shows";
        w.show();
        Drain();
        EXPECT_EQ(w.frameGeometry(), outer);
        EXPECT_EQ(orvex::fw::OuterGeometry(&w), outer);
        w.hide();
        EXPECT_EQ(orvex::fw::OuterGeometry(&w), outer) << "hidden again";
        // Placed again, hidden: no growing nor moving by its frame.
        orvex::fw::SetOuterGeometry(&w, orvex::fw::OuterGeometry(&w));
        w.show();
        Drain();
        EXPECT_EQ(w.frameGeometry(), outer) << "placed again";
    }
}

TEST(Bars, ToolBarsStatusPanesAndTheRebarBand)
{
    Trace trace;
    TestMain frame(trace);
    ASSERT_TRUE(frame.CreateFrame("Main", true));

    CToolBar standard, other;
    ASSERT_TRUE(standard.CreateEx(&frame, AFX_IDW_TOOLBAR));
    ASSERT_TRUE(other.CreateEx(&frame, AFX_IDW_TOOLBAR));
    ASSERT_TRUE(standard.SetButtons({100, 0, 300}, {}, [](UINT id) { return "tip " + std::to_string(id); }));
    other.SetButtons({200});
    const auto acts = standard.GetToolBar()->actions();
    ASSERT_EQ(acts.size(), 3);
    EXPECT_TRUE(acts[1]->isSeparator());
    EXPECT_EQ(acts[2]->toolTip(), "tip 300");
    // A button runs its command through the frame's chain.
    acts[0]->trigger();
    EXPECT_EQ(trace.hits, std::vector<std::string>{"main"});
    frame.allow300 = false;
    frame.UpdateCommandUI();
    EXPECT_FALSE(acts[2]->isEnabled());

    CReBar rebar;
    ASSERT_TRUE(rebar.Create(&frame));
    EXPECT_EQ(rebar.AddBar(&standard), 0);
    EXPECT_TRUE(standard.GetToolBar()->isVisible());
    // Swapping the band: one bar shows at a time.
    ASSERT_TRUE(rebar.DeleteBand(0));
    EXPECT_EQ(rebar.AddBar(&other), 0);
    EXPECT_FALSE(standard.GetToolBar()->isVisible());
    EXPECT_TRUE(other.GetToolBar()->isVisible());
    EXPECT_EQ(rebar.GetBand(0), &other);
    EXPECT_FALSE(rebar.DeleteBand(3));

    CStatusBar status;
    ASSERT_TRUE(status.Create(&frame));
    ASSERT_TRUE(status.SetIndicators({ID_SEPARATOR, 1, ID_INDICATOR_CAPS},
                                     [](UINT id) { return id == ID_INDICATOR_CAPS ? "CAP" : ""; }));
    EXPECT_EQ(status.GetCount(), 3);
    EXPECT_EQ(status.GetPaneText(2), "CAP");
    EXPECT_TRUE(status.SetPaneText(1, "Disconnected"));
    EXPECT_EQ(status.GetPaneText(1), "Disconnected");
    EXPECT_FALSE(status.SetPaneText(3, "x"));
    status.SetPaneInfo(1, 1, SBPS_NORMAL, status.TextWidth("0123456789"));
    UINT id = 0, style = 0;
    int width = 0;
    status.GetPaneInfo(1, id, style, width);
    EXPECT_EQ(width, status.TextWidth("0123456789"));
    EXPECT_GT(width, status.TextWidth("0123"));
    status.SetPaneInfo(2, ID_INDICATOR_CAPS, SBPS_DISABLED, 20);
    EXPECT_FALSE(status.GetStatusBar()->findChild<QLabel*>("pane2")->isEnabled());
}

// ---- the multi-document template ------------------------------------------------------

struct DocLog {
    std::vector<std::string> events;
    int live = 0;
};

class LoggedDoc : public CDocument {
public:
    LoggedDoc(DocLog& l, bool openOk, bool newOk) : m_log(l), m_openOk(openOk), m_newOk(newOk) { ++m_log.live; }
    ~LoggedDoc() override { --m_log.live; }
    BOOL OnNewDocument() override
    {
        m_log.events.push_back("new " + GetTitle());
        return m_newOk;
    }
    BOOL OnOpenDocument(const char* path) override
    {
        m_log.events.push_back(std::string("open ") + path);
        return m_openOk;
    }

private:
    DocLog& m_log;
    bool m_openOk, m_newOk;
};

class LoggedView : public CView {
public:
    explicit LoggedView(DocLog& l) : m_log(l) {}
    void OnInitialUpdate() override { m_log.events.push_back("initial update"); }

private:
    DocLog& m_log;
};

TEST(MultiDocTemplate, OpensAndMakesDocumentsInFramesAndCleansUpAfterFailures)
{
    Trace trace;
    TestMain frame(trace);
    ASSERT_TRUE(frame.CreateFrame("Main", true));
    SetMainWnd(&frame);
    DocLog log;
    bool openOk = true, newOk = true;
    CMultiDocTemplate tmpl(
        129, MakeMenu("&Doc", 300), [&] { return new LoggedDoc(log, openOk, newOk); },
        [] { return new CMDIChildWnd; }, [&] { return new LoggedView(log); });
    tmpl.m_strDocName = "Plate";

    CDocument* a = tmpl.OpenDocumentFile(nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetTitle(), "Plate1");
    CDocument* b = tmpl.OpenDocumentFile("/data/b.kvr");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetPathName(), "/data/b.kvr");
    EXPECT_EQ(log.events, (std::vector<std::string>{"new Plate1", "initial update", "open /data/b.kvr", "initial update"}));
    EXPECT_EQ(frame.GetChildFrames().size(), 2u);
    EXPECT_EQ(MenuTitles(frame.GetMainWindow()), std::vector<std::string>{"&Doc"});
    // The active view's document takes part in the command chain.
    EXPECT_EQ(frame.GetCommandRoute().targets[1], b);

    // A failed open or new leaves no frame and no document behind.
    openOk = false;
    EXPECT_EQ(tmpl.OpenDocumentFile("/data/bad.kvr"), nullptr);
    newOk = false;
    EXPECT_EQ(tmpl.OpenDocumentFile(nullptr), nullptr);
    EXPECT_EQ(frame.GetChildFrames().size(), 2u);
    EXPECT_EQ(log.live, 2);
    EXPECT_EQ(tmpl.GetDocuments().size(), 2u);

    // The child's close box closes its document; closing all takes the rest.
    frame.GetChildFrames().front()->GetSubWindow()->close();
    Drain();
    EXPECT_EQ(log.live, 1);
    EXPECT_EQ(tmpl.GetDocuments(), std::vector<CDocument*>{b});
    tmpl.CloseAllDocuments(false);
    EXPECT_EQ(log.live, 0);
    EXPECT_TRUE(frame.GetChildFrames().empty());
    EXPECT_TRUE(tmpl.GetDocuments().empty());
    SetMainWnd(nullptr);
}

// Opening a file that is open already (the recent-files list, a second
// start, File > Open) brings its window forward: one document per file,
// however the path is spelled.
TEST_F(AppTest, AFileAlreadyOpenIsBroughtForwardNotOpenedAgain)
{
    namespace fs = std::filesystem;
    Trace trace;
    TestMain frame(trace);
    ASSERT_TRUE(frame.CreateFrame("Main", true));
    SetMainWnd(&frame);
    DocLog log;
    CWinApp app("OrvexK4Q");
    app.AddDocTemplate(new CMultiDocTemplate(
        129, MakeMenu("&Doc", 300), [&] { return new LoggedDoc(log, true, true); }, [] { return new CMDIChildWnd; },
        [&] { return new LoggedView(log); }));
    const std::string a = (HomeDir() / "a.kvr").string(), b = (HomeDir() / "b.kvr").string();
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    fs::create_symlink(a, HomeDir() / "link.kvr");

    CDocument* first = app.OpenDocumentFile(a);
    CDocument* second = app.OpenDocumentFile(b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(frame.GetActiveDocument(), second);
    for (const std::string& again : {a, (HomeDir() / "." / "a.kvr").string(), (HomeDir() / "link.kvr").string()}) {
        SCOPED_TRACE(again);
        app.OpenDocumentFile(b);
        EXPECT_EQ(app.OpenDocumentFile(again), first);
        EXPECT_EQ(frame.GetActiveDocument(), first);
        EXPECT_EQ(app.GetOpenDocuments().size(), 2u);
        EXPECT_EQ(frame.GetChildFrames().size(), 2u);
    }
    // Opened once each.
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "open " + a), 1);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "open " + b), 1);
    // A file that is gone or not open opens as ever.
    EXPECT_NE(app.OpenDocumentFile((HomeDir() / "c.kvr").string()), nullptr);
    EXPECT_EQ(app.GetOpenDocuments().size(), 3u);
    app.CloseAllDocuments(FALSE);
    SetMainWnd(nullptr);
}

// A document that may refuse to close, as one does whose run the user
// keeps.
class RefusingDoc : public LoggedDoc {
public:
    RefusingDoc(DocLog& l, const bool& refuse) : LoggedDoc(l, true, true), m_refuse(refuse) {}
    void OnCloseDocument() override
    {
        ++asked;
        if (!m_refuse)
            CDocument::OnCloseDocument();
    }
    int asked = 0;

private:
    const bool& m_refuse;
};

// A view with a control in it, to hold the focus as a document page does.
class FocusView : public CView {
public:
    void OnInitialUpdate() override
    {
        field = new QLineEdit(GetWidget());
        field->setFocus();
    }
    QPointer<QLineEdit> field;
};

// Every way of closing a document window asks its document the same, and a
// document that refuses keeps its window, its view and its place.
TEST(MultiDocTemplate, EveryWayOfClosingADocumentWindowAsksItsDocumentAndARefusalKeepsTheWindow)
{
    using Way = std::function<void(QMdiSubWindow*, FocusView*)>;
    const auto key = [](Qt::Key k) {
        return [k](QMdiSubWindow*, FocusView* view) { QTest::keyClick(view->field.data(), k, Qt::ControlModifier); };
    };
    const struct {
        const char* what;
        Way close;
    } ways[] = {
        {"close box", [](QMdiSubWindow* sub, FocusView*) { sub->close(); }},
        {"Ctrl+F4", key(Qt::Key_F4)},
        {"Ctrl+W", key(Qt::Key_W)},
        {"system menu's Close",
         [](QMdiSubWindow* sub, FocusView*) {
             const QList<QAction*> items = sub->systemMenu()->actions();
             const auto close = std::find_if(items.begin(), items.end(),
                                             [](QAction* a) { return a->text().startsWith("&Close"); });
             ASSERT_NE(close, items.end());
             EXPECT_EQ((*close)->text(), "&Close\tCtrl+F4");
             (*close)->trigger();
         }},
    };
    Trace trace;
    TestMain frame(trace);
    ASSERT_TRUE(frame.CreateFrame("Main", true));
    SetMainWnd(&frame);
    frame.GetMainWindow()->show();
    QApplication::setActiveWindow(frame.GetMainWindow());
    DocLog log;
    bool refuse = true;
    FocusView* lastView = nullptr;
    CMultiDocTemplate tmpl(
        129, MakeMenu("&Doc", 300), [&] { return new RefusingDoc(log, refuse); }, [] { return new CMDIChildWnd; },
        [&] { return lastView = new FocusView; });
    // The other document's window is the one that must not close.
    ASSERT_NE(tmpl.OpenDocumentFile(nullptr), nullptr);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        auto* doc = static_cast<RefusingDoc*>(tmpl.OpenDocumentFile(nullptr));
        ASSERT_NE(doc, nullptr);
        FocusView* view = lastView;
        CMDIChildWnd* child = frame.MDIGetActive();
        ASSERT_EQ(child->GetActiveView(), view);
        QPointer<QMdiSubWindow> sub = child->GetSubWindow();
        Drain();
        ASSERT_TRUE(view->field->hasFocus());

        refuse = true;
        way.close(sub, view);
        Drain();
        EXPECT_EQ(doc->asked, 1);
        EXPECT_EQ(log.live, 2);
        ASSERT_TRUE(sub);
        EXPECT_TRUE(sub->isVisible());
        EXPECT_EQ(frame.GetChildFrames().size(), 2u);
        EXPECT_EQ(frame.MDIGetActive(), child);
        EXPECT_EQ(doc->GetViews(), std::vector<CView*>{view});
        EXPECT_EQ(sub->widget(), view->GetWidget());

        refuse = false;
        view->field->setFocus();
        way.close(sub, view);
        Drain();
        EXPECT_EQ(log.live, 1);
        EXPECT_FALSE(sub);
        EXPECT_EQ(frame.GetChildFrames().size(), 1u);
    }
    tmpl.CloseAllDocuments(false);
    SetMainWnd(nullptr);
}

} // namespace
