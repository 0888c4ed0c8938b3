#include "CSHDoc.h"
#include "FrameworkTesting.h"
#include "HubFixture.h"
#include "MainFrm.h"
#include "NewPlateAppDlg.h"
#include "PresentationGraphics.h"
#include "SHMultiDocTemplate.h"
#include "SHProgramApp.h"
#include "ShellDialogs.h"
#include "ShellResources.h"
#include "Splash.h"
#include "SplashWnd.h"
#include "TestSupport.h"
#include "Util.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QToolBar>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace orvex::shell;
using orvex::fw::ScriptedModals;

namespace {

void Drain()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A fresh install folder, data and settings roots, runtime folder and clock
// for every start of the program in-process.
class ProgramTest : public orvex::testing::TempRootTest {
protected:
    ProgramTest()
    {
        orvex::util::SetProgramPathForTesting((Install() / "OrvexK4Q").string());
        fs::create_directories(Install() / "Plug-ins" / "Applications");
        fs::create_directories(Install() / "Plug-ins" / "Instruments");
        // The chart renderer beside the program, as installed.
        for (const char* file : {"pgsdk32.so", "default.3tf"})
            fs::copy_file(fs::path(HUB_CHART_DIR) / file, Install() / file);
        fs::create_directories(Runtime());
        fs::permissions(Runtime(), fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("ORVEX_TEST_APP_LOG", (Base() / "app.log").c_str(), 1);
        ::setenv("ORVEX_TEST_INST_LOG", (Base() / "inst.log").c_str(), 1);
        scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    }
    ~ProgramTest() override
    {
        app.reset();
        Drain();
        ::unsetenv("ORVEX_TEST_APP_LOG");
        ::unsetenv("ORVEX_TEST_INST_LOG");
        orvex::util::SetProgramPathForTesting({});
    }
    fs::path Install() const { return Base() / "install"; }
    fs::path Runtime() const { return Base() / "run"; }
    void InstallApp(const std::string& m)
    {
        fs::copy_file(hubtest::HubTest::Built(m), Install() / "Plug-ins" / "Applications" / (m + ".so"));
    }
    void InstallInstrument(const std::string& m)
    {
        fs::copy_file(hubtest::HubTest::Built(m), Install() / "Plug-ins" / "Instruments" / (m + ".so"));
    }
    std::vector<std::string> Log(const char* name) const
    {
        std::vector<std::string> lines;
        std::ifstream in(Base() / name);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    bool Start(std::vector<std::string> args)
    {
        app = std::make_unique<CSHProgramApp>(std::move(args));
        app->m_bRegisterAutomation = false;
        app->m_instancePath = (Runtime() / "OrvexK4QKVR").string();
        const bool ok = app->InitInstance();
        Drain();
        return ok;
    }
    // The main window closed as File > Exit does, then the program's exit.
    void Exit()
    {
        ASSERT_TRUE(app->GetMainFrame()->HandleCloseEvent());
        app->ExitInstance();
    }
    CMainFrame* Frame() { return app->GetMainFrame(); }
    std::vector<std::string> MenuTitles()
    {
        std::vector<std::string> t;
        for (QAction* a : Frame()->GetMainWindow()->menuBar()->actions())
            t.push_back(a->text().toStdString());
        return t;
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> b;
        for (const auto& c : presenter.MessageBoxes())
            b.push_back(c.text);
        return b;
    }

    orvex::fw::TimerClock clock;
    orvex::ScopedClock useClock{clock};
    orvex::testing::StrictPresenter presenter;
    ScriptedModals scripts;
    std::unique_ptr<CSHProgramApp> app;
};

TEST_F(ProgramTest, ADocumentOnTheCommandLineOpensMaximisedAndEverythingGoesOnExit)
{
    InstallApp("app_aq");
    InstallInstrument("inst_806");
    const fs::path doc = HomeDir() / "run1.kvr";
    hubtest::HubTest::WriteDoc(doc, {});
    ASSERT_TRUE(Start({doc.string()}));
    ASSERT_EQ(app->GetDocuments().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(CPresentationGraphics::IsLoaded());
    ASSERT_EQ(Frame()->GetChildFrames().size(), 1u);
    CMDIChildWnd* child = Frame()->GetChildFrames().front();
    EXPECT_TRUE(child->IsMaximized());
    EXPECT_EQ(MenuTitles(), (std::vector<std::string>{"&File", "&View", "&Tools", "&Instrument", "&Analysis",
                                                      "&Window", "&Help"}));
    EXPECT_EQ(Frame()->GetStatusText(), "Disconnected");
    EXPECT_FALSE(Frame()->IsStudyToolBarShown());
    EXPECT_EQ(Frame()->GetMainWindow()->minimumSize(), QSize(800, 546));

    // What a lab user sees: the application window in the module's colour.
    Frame()->GetMainWindow()->resize(900, 650);
    Drain();
    const QImage shot = Frame()->GetMainWindow()->grab().toImage();
    shot.save(QString::fromStdString((fs::path(ORVEX_SHELL_TEST_OUT) / "program-document.png").string()));
    QWidget* appWnd = child->GetSubWindow()->findChild<QWidget*>("appWnd");
    ASSERT_NE(appWnd, nullptr);
    const QPoint mid = appWnd->mapTo(Frame()->GetMainWindow(), appWnd->rect().center());
    EXPECT_EQ(shot.pixelColor(mid), QColor(0x20, 0x80, 0x40));
    EXPECT_GT(appWnd->width(), 600);
    // The connection pane reads as the status says.
    EXPECT_EQ(Frame()->GetStatusBar().GetPaneText(1), "Disconnected");

    const fs::path appLib = Install() / "Plug-ins" / "Applications" / "app_aq.so";
    const fs::path instLib = Install() / "Plug-ins" / "Instruments" / "inst_806.so";
    Exit();
    EXPECT_TRUE(app->GetDocuments().empty());
    EXPECT_TRUE(app->GetOpenDocuments().empty());
    EXPECT_EQ(CPresentationGraphics::GetRefCount(), 0);
    EXPECT_FALSE(CPresentationGraphics::IsLoaded());
    const auto inst = Log("inst.log");
    EXPECT_NE(std::find(inst.begin(), inst.end(), "DCDisposeInstrument"), inst.end()) << ::testing::PrintToString(inst);
    app.reset();
    EXPECT_FALSE(hubtest::HubTest::Mapped(appLib));
    EXPECT_FALSE(hubtest::HubTest::Mapped(instLib));
}

TEST_F(ProgramTest, TheSplashStaysThreeSecondsOnTheClockAndEmbeddingShowsNothing)
{
    ASSERT_TRUE(Start({}));
    ASSERT_NE(app->GetSplash(), nullptr);
    EXPECT_TRUE(app->GetSplash()->IsVisible());
    EXPECT_TRUE(Frame()->GetMainWindow()->isVisible());
    clock.Advance(std::chrono::milliseconds(2999));
    ASSERT_NE(app->GetSplash(), nullptr);
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(app->GetSplash(), nullptr);
    // The libraries' splash windows are ours while the program runs; a
    // bitmap nobody registered shows none.
    {
        auto library = orvex::fw::CreateSplashWindow(IDB_SPLASH, "Initializing", 0, Frame());
        ASSERT_NE(library, nullptr);
        library->Show();
        library->Hide();
        EXPECT_EQ(orvex::fw::CreateSplashWindow(4242, "", 0, nullptr), nullptr);
    }
    app->ExitInstance();
    EXPECT_EQ(orvex::fw::CreateSplashWindow(IDB_SPLASH, "", 0, nullptr), nullptr);
    app.reset();

    for (const char* sw : {"/Embedding", "-Automation"}) {
        ASSERT_TRUE(Start({sw}));
        EXPECT_TRUE(app->m_bHiddenStart) << sw;
        EXPECT_FALSE(Frame()->GetMainWindow()->isVisible()) << sw;
        EXPECT_EQ(app->GetSplash(), nullptr) << sw;
        app->ExitInstance();
        app.reset();
    }
}

TEST_F(ProgramTest, WithoutPlugInsTheProgramStartsAndNewAndOpenSayWhy)
{
    ASSERT_TRUE(Start({}));
    EXPECT_EQ(MenuTitles(), (std::vector<std::string>{"&File", "&View", "&Help"}));
    EXPECT_TRUE(app->GetDocuments().empty()) << "no document at start-up";

    // New: no assay listed, no template; OK makes no document.
    int assays = -1, templates = -1;
    scripts.Add(IDD_NEWPLATEAPP, [&](CDialog& d) {
        assays = qobject_cast<QComboBox*>(d.GetDlgItem(IDC_NEW_ASSAY)->GetWidget())->count();
        templates = qobject_cast<QComboBox*>(d.GetDlgItem(IDC_NEW_TEMPLATE)->GetWidget())->count();
        d.OnOK();
    });
    presenter.ScriptAnswer(IDOK);
    Frame()->RouteFrameCommand(ID_FILE_NEW);
    Drain();
    EXPECT_EQ(assays, 0);
    EXPECT_EQ(templates, 0);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_NE(Boxes().back().find("\n\nNo document operations will be supported"), std::string::npos) << Boxes().back();
    EXPECT_TRUE(app->GetDocuments().empty());
    EXPECT_TRUE(Frame()->GetChildFrames().empty());

    // Open: the document's own answer, nothing left open.
    const fs::path doc = HomeDir() / "plate.kvr";
    hubtest::HubTest::WriteDoc(doc, {});
    // The document warns of the missing instrument plug-in before its
    // assay type is found unsupported.
    presenter.ScriptAnswer(IDOK);
    presenter.ScriptAnswer(IDOK);
    presenter.ScriptFilePick({doc.string()});
    Frame()->RouteFrameCommand(ID_FILE_OPEN);
    Drain();
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes[1], "KVR Instrument Plug-in not found.\nCannot control instrument without plug-in.");
    EXPECT_NE(boxes[2].find("Cannot open the following KVR Document:"), std::string::npos) << boxes[2];
    EXPECT_TRUE(app->GetDocuments().empty());
    Exit();
}

TEST_F(ProgramTest, MenuStatesWithoutADocument)
{
    ASSERT_TRUE(Start({}));
    struct Case {
        UINT id;
        bool enabled;
    };
    const Case cases[] = {{ID_FILE_NEW, true},   {ID_FILE_OPEN, true},  {ID_APP_ABOUT, true},
                          {ID_FILE_SAVE, false}, {ID_FILE_CLOSE, false}, {ID_FILE_PRINT, false},
                          {ID_VIEW_WELLINSPECTOR, false}, {ID_INSTRUMENT_START, false}, {ID_INSTRUMENT_CALIBRATE, false},
                          {ID_HELP_CONTENTS, true}, {ID_APP_EXIT, true}};
    for (const Case& c : cases) {
        CCmdUI ui(c.id);
        orvex::fw::RouteUpdate(Frame()->GetCommandRoute(), ui);
        EXPECT_EQ(ui.m_enabled, c.enabled) << c.id;
    }
    CCmdUI start(ID_INSTRUMENT_START);
    orvex::fw::RouteUpdate(Frame()->GetCommandRoute(), start);
    EXPECT_EQ(start.m_text, "Start");
    // The tool bar's buttons follow the same handlers.
    QToolBar* bar = Frame()->GetStandardBar().GetToolBar();
    Frame()->UpdateCommandUI();
    EXPECT_TRUE(bar->actions()[0]->isEnabled());  // New
    EXPECT_FALSE(bar->actions()[2]->isEnabled()); // Save
    Exit();
}

TEST_F(ProgramTest, PlacementFromTheProfile)
{
    struct Case {
        std::vector<std::pair<const char*, int>> values;
        const char* text; // a value stored as text
        QRect expected;
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const Case cases[] = {
        {{{"flags", 0}, {"showCmd", 1}, {"x1", 10}, {"y1", 20}, {"x2", 910}, {"y2", 720}}, nullptr, QRect(10, 20, 900, 700)},
        {{{"flags", 0}, {"showCmd", 1}, {"x1", 10}, {"y1", 20}, {"x2", 910}}, nullptr, QRect(0, 0, 800, 600)},
        {{{"flags", 0}, {"showCmd", 1}, {"x1", 10}, {"y1", 20}, {"x2", 910}}, "y2", QRect(0, 0, 800, 600)},
        {{{"flags", 0}, {"showCmd", 1}, {"x1", 5000}, {"y1", 4000}, {"x2", 5900}, {"y2", 4700}}, nullptr,
         QRect(screen.width() - 32, screen.height() - 32, 900, 700)},
        {{{"flags", 0}, {"showCmd", 1}, {"x1", 100}, {"y1", 100}, {"x2", 50}, {"y2", 400}}, nullptr, QRect(0, 0, 800, 600)},
        {{{"flags", 0}, {"showCmd", 1}, {"x1", -2147483647}, {"y1", 0}, {"x2", 2147483647}, {"y2", 400}}, nullptr,
         QRect(0, 0, 800, 600)},
    };
    for (const Case& c : cases) {
        CWinApp profile("OrvexK4Q");
        profile.SetRegistryKey("Tarvell");
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvell\\OrvexK4Q", KEY_WRITE, &key);
        RegCloseKey(key);
        fs::remove(ConfigDir() / "user.ini");
        for (const auto& [name, v] : c.values)
            profile.WriteProfileInt("Main Frame Options", name, v);
        if (c.text)
            profile.WriteProfileString("Main Frame Options", c.text, "lots");
        CMainFrame frame;
        ASSERT_TRUE(frame.LoadFrame(false));
        EXPECT_EQ(frame.GetMainWindow()->geometry(), c.expected) << c.values.size();
    }
}

TEST_F(ProgramTest, CalibrateAsksForTheDeviceOnlyInServiceMode)
{
    InstallApp("app_aq");
    InstallInstrument("inst_806");
    const fs::path doc = HomeDir() / "run1.kvr";
    hubtest::HubTest::WriteDoc(doc, {});
    struct Case {
        bool service;
        int choice; // -1 cancel
        const char* sent;
    };
    const Case cases[] = {{false, 0, "DoCommand 4"}, {true, IDC_SEL_CAMERA, "DoCommand 2"},
                          {true, IDC_SEL_CYCLER, "DoCommand 3"}, {true, -1, nullptr}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Start({doc.string()}));
        ASSERT_EQ(app->GetDocuments().size(), 1u) << ::testing::PrintToString(Boxes());
        app->m_bService = c.service;
        fs::remove(Base() / "inst.log");
        if (c.service)
            scripts.Add(IDD_INSTRUMENT_SELECTION, [&](CDialog& d) {
                if (c.choice < 0) {
                    d.OnCancel();
                    return;
                }
                qobject_cast<QAbstractButton*>(d.GetDlgItem(c.choice)->GetWidget())->click();
                d.OnOK();
            });
        Frame()->OnCalibrate();
        std::vector<std::string> sent;
        for (const std::string& l : Log("inst.log"))
            if (l.rfind("DoCommand", 0) == 0)
                sent.push_back(l);
        if (c.sent)
            EXPECT_EQ(sent, std::vector<std::string>{c.sent}) << c.choice;
        else
            EXPECT_TRUE(sent.empty()) << ::testing::PrintToString(sent);
        Exit();
        app.reset();
    }
}

TEST_F(ProgramTest, TheRealProgramAsASecondStartHandsItsPathToTheFirst)
{
    ASSERT_TRUE(Start({}));
    const fs::path missing = HomeDir() / "handed.kvr";
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(Runtime().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(QString::fromStdString(HomeDir().string()));
    presenter.ScriptAnswer(IDOK);
    second.start(ORVEX_PROGRAM, {"handed.kvr"});
    ASSERT_TRUE(second.waitForStarted(10000));
    // The first answers the hand-over from its event loop while we wait.
    for (int i = 0; i < 1500 && !second.waitForFinished(20); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    Drain();
    // The first tried the path made absolute: the document's own answer.
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), "File not found.\n");
    Exit();
}

TEST(RealProgram, SigtermClosesItAndItEndsCleanly)
{
    orvex::testing::ScopedTempRoots roots;
    const fs::path rt = roots.Base() / "run";
    fs::create_directories(rt);
    fs::permissions(rt, fs::perms::owner_all, fs::perm_options::replace);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(rt.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    program.setProcessEnvironment(env);
    program.start(ORVEX_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Up once it listens for a second start.
    for (int i = 0; i < 600 && !fs::exists(rt / "OrvexK4QKVR"); ++i)
        program.waitForFinished(50);
    ASSERT_TRUE(fs::exists(rt / "OrvexK4QKVR")) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(rt / "OrvexK4QKVR"));
}

} // namespace
