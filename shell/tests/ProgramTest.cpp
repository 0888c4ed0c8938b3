#include "CSHDetectorManagerDlg.h"
#include "CSHDetectorsBlob.h"
#include "CSHDoc.h"
#include "CSHDyeManagerDlg.h"
#include "FrameworkTesting.h"
#include "HubFixture.h"
#include "MainFrm.h"
#include "HubModules.h"
#include "NewPlateAppDlg.h"
#include "Panel.h"
#include "PureDyeWizardDLG.h"
#include "PresentationGraphics.h"
#include "QtTestSupport.h"
#include "RequestIds.h"
#include "SingleInstance.h"
#include "Registry.h"
#include "SHMultiDocTemplate.h"
#include "SHProgramApp.h"
#include "SHView.h"
#include "CSHWellInspector.h"
#include "ShellDialogs.h"
#include "ShellResources.h"
#include "Splash.h"
#include "SplashWnd.h"
#include "TestEnvironment.h"
#include "TestSupport.h"
#include "Util.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTableView>
#include <QScreen>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QPainter>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace orvex::shell;
using orvex::fw::ScriptedModals;
using namespace std::chrono_literals;

namespace {

using orvex::testing::Drain;

// The built program run on its own, on the offscreen platform, with the
// runtime folder given and no session bus (it registers nothing on the
// user's). Every wait ends on what the program does; the bounds only tell a
// hang.
class RealProgram {
public:
    explicit RealProgram(const fs::path& runtime, const QStringList& args = {}, const fs::path& folder = {})
        : m_socket(runtime / orvex::shell::InstanceSocketName())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        m_process.setProcessEnvironment(env);
        if (!folder.empty())
            m_process.setWorkingDirectory(QString::fromStdString(folder.string()));
        m_process.start(ORVEX_PROGRAM, args);
    }
    ~RealProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(Pid(), SIGCONT);
            m_process.kill();
            m_process.waitForFinished(orvex::testing::RealTimeMs(60s));
        }
    }
    bool Started() { return m_process.waitForStarted(orvex::testing::RealTimeMs(60s)); }
    pid_t Pid() const { return static_cast<pid_t>(m_process.processId()); }
    // Up once it listens for a second start (or ended without).
    bool Listening()
    {
        orvex::testing::WaitUntil([&] { return fs::exists(m_socket) || m_process.state() == QProcess::NotRunning; },
                                  [&] { m_process.waitForFinished(20); });
        return fs::exists(m_socket);
    }
    // Ended of itself; this program's event loop runs meanwhile, so that
    // it can answer what the other asks of it.
    bool Ended()
    {
        orvex::testing::WaitUntil([&] { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(10); },
                                  [] { QCoreApplication::processEvents(); });
        return m_process.state() == QProcess::NotRunning;
    }
    // Closed as the desktop closes it at the end of a session: it ends
    // cleanly, without a sanitizer's report.
    void ExpectEndsCleanlyOnSigterm()
    {
        ASSERT_EQ(::kill(Pid(), SIGTERM), 0);
        ASSERT_TRUE(m_process.waitForFinished(orvex::testing::RealTimeMs(60s)));
        ExpectNormalExit();
    }
    void ExpectNormalExit()
    {
        const std::string err = Errors();
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0) << err;
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    std::string Errors()
    {
        m_errors += m_process.readAllStandardError().toStdString();
        return m_errors;
    }

private:
    fs::path m_socket;
    QProcess m_process;
    std::string m_errors;
};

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
    // The program started on a plate document of the quantification
    // assay, with the instrument plug-in installed.
    void StartOnAPlate(const fs::path& doc, const hubtest::DocShape& shape = {})
    {
        InstallApp("app_aq");
        InstallInstrument("inst_806");
        hubtest::HubTest::WriteDoc(doc, shape);
        ASSERT_TRUE(Start({doc.string()}));
        ASSERT_EQ(app->GetDocuments().size(), 1u) << ::testing::PrintToString(Boxes());
    }
    // The program started on a plate with a study opened beside it, and
    // the two documents' windows.
    struct PlateAndStudy {
        CMDIChildWnd* plate = nullptr;
        CMDIChildWnd* study = nullptr;
    };
    void StartOnAPlateAndAStudy(PlateAndStudy& frames)
    {
        InstallApp("app_study");
        const fs::path study = HomeDir() / "study.kvm";
        hubtest::DocShape shape;
        shape.assay = "RQSt";
        hubtest::HubTest::WriteDoc(study, shape);
        ASSERT_NO_FATAL_FAILURE(StartOnAPlate(HomeDir() / "plate.kvr"));
        ASSERT_NE(app->OpenDocumentFile(study.string()), nullptr) << ::testing::PrintToString(Boxes());
        Drain();
        ASSERT_EQ(Frame()->GetChildFrames().size(), 2u);
        for (CMDIChildWnd* f : Frame()->GetChildFrames()) {
            auto* d = dynamic_cast<CSHDoc*>(f->GetActiveDocument());
            ASSERT_NE(d, nullptr);
            (d->IsRQS() ? frames.study : frames.plate) = f;
        }
        ASSERT_TRUE(frames.plate && frames.study);
    }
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
        app->m_instancePath = (Runtime() / orvex::shell::InstanceSocketName()).string();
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
    const fs::path doc = HomeDir() / "run1.kvr";
    ASSERT_NO_FATAL_FAILURE(StartOnAPlate(doc));
    EXPECT_TRUE(CPresentationGraphics::IsLoaded());
    ASSERT_EQ(Frame()->GetChildFrames().size(), 1u);
    CMDIChildWnd* child = Frame()->GetChildFrames().front();
    EXPECT_TRUE(child->IsMaximized());
    EXPECT_EQ(MenuTitles(), (std::vector<std::string>{"&File", "&View", "&Tools", "&Instrument", "&Analysis",
                                                      "&Window", "&Help"}));
    EXPECT_EQ(Frame()->GetStatusText(), "Disconnected");
    EXPECT_FALSE(Frame()->IsStudyToolBarShown());
    {
        // The least size is the frame's: the window inside it less its borders.
        QMainWindow* mw = Frame()->GetMainWindow();
        EXPECT_EQ(mw->minimumSize() + (mw->frameGeometry().size() - mw->geometry().size()), QSize(800, 546));
    }
    // A fresh data root gets the folder the New dialog lists templates from.
    EXPECT_TRUE(fs::is_directory(orvex::DataRoot() / "Templates"));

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

// One of the program's drawings as the test renders it from the shipped
// SVG, and an icon as a button or menu shows it, both at px device pixels.
QImage Drawing(const char* name, int px)
{
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer svg(QStringLiteral(":/orvex/icons/%1.svg").arg(QLatin1String(name)));
    EXPECT_TRUE(svg.isValid()) << name;
    QPainter p(&image);
    svg.render(&p, QRectF(0, 0, px, px));
    return image;
}

// The menus the bar shows now, sub-menus included; a bar built again leaves
// its old menus to be deleted after the event, so they are not looked for
// among the bar's children.
std::vector<QMenu*> ShownMenus(QMenuBar* bar)
{
    std::vector<QMenu*> menus;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions)
            if (QMenu* menu = a->menu()) {
                menus.push_back(menu);
                walk(menu->actions());
            }
    };
    walk(bar->actions());
    return menus;
}

QImage Shown(const QIcon& icon, int logical, qreal ratio)
{
    return icon.pixmap(QSize(logical, logical), ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int OpaquePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}

// An icon theme of the desktop that has pictures for some commands only.
class ScopedIconTheme {
public:
    ScopedIconTheme(const fs::path& root, const std::vector<std::string>& icons)
        : m_paths(QIcon::themeSearchPaths()), m_fallback(QIcon::fallbackSearchPaths()), m_name(QIcon::themeName())
    {
        const fs::path theme = root / "looktest";
        fs::create_directories(theme / "24x24" / "actions");
        orvex::testing::WriteAll(theme / "index.theme", "[Icon Theme]\nName=Look Test\nDirectories=24x24/actions\n\n"
                                                        "[24x24/actions]\nSize=24\nType=Fixed\nContext=Actions\n");
        for (size_t i = 0; i < icons.size(); ++i) {
            QImage picture(24, 24, QImage::Format_ARGB32);
            picture.fill(QColor::fromHsv(int(i) * 70 % 360, 200, 220));
            QPainter(&picture).fillRect(6, 6, 12, 12, Qt::black);
            picture.save(QString::fromStdString((theme / "24x24" / "actions" / (icons[i] + ".png")).string()));
        }
        QIcon::setThemeSearchPaths({QString::fromStdString(root.string())});
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(QStringLiteral("looktest"));
    }
    ~ScopedIconTheme()
    {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setFallbackSearchPaths(m_fallback);
        QIcon::setThemeName(m_name);
    }

private:
    QStringList m_paths, m_fallback;
    QString m_name;
};

// What a lab user sees of the bars and menus with a document open: each
// standard button shows the desktop theme's picture where the theme has
// one and the program's own drawing otherwise, sharp at scale 1 and 2; the
// menus show the same picture beside the same command and no other, no
// item looks like an empty check box, and every window has the program's
// icon.
TEST_F(ProgramTest, ToolButtonsAndMenusShowTheThemesPicturesOrTheProgramsOwn)
{
    InstallApp("app_aq");
    InstallInstrument("inst_806");
    struct Button {
        UINT id;
        const char* themeName; // null: always the program's drawing
        const char* drawing;
    };
    const Button buttons[] = {
        {ID_FILE_NEW, "document-new", "document-new"},
        {ID_FILE_OPEN, "document-open", "document-open"},
        {ID_FILE_SAVE, "document-save", "document-save"},
        {ID_FILE_PRINT, "document-print", "document-print"},
        {ID_FILE_PRINT_PREVIEW, "document-print-preview", "document-print-preview"},
        {ID_VIEW_WELLINSPECTOR, nullptr, "well-inspector"},
        {ID_TOOLS_REPORTSETTINGS, nullptr, "report-settings"},
        {ID_TOOLS_DETECTORMANAGER, nullptr, "detector-manager"},
        {ID_ANALYSIS_ANALYZE, nullptr, "analyze"},
        {ID_ANALYSIS_5903, nullptr, "analysis-settings"},
        {ID_HELP_CONTENTS, "help-contents", "help-contents"},
    };
    const struct {
        const char* name;
        std::vector<std::string> themed;
    } desktops[] = {{"no icon theme", {}}, {"a theme with New and Save", {"document-new", "document-save"}}};
    for (const auto& desktop : desktops) {
        SCOPED_TRACE(desktop.name);
        ScopedIconTheme theme(Base() / ("icons-" + std::to_string(desktop.themed.size())), desktop.themed);
        const fs::path doc = HomeDir() / "run1.kvr";
        hubtest::HubTest::WriteDoc(doc, {});
        ASSERT_TRUE(Start({doc.string()}));
        ASSERT_EQ(app->GetDocuments().size(), 1u) << ::testing::PrintToString(Boxes());
        Frame()->GetMainWindow()->resize(900, 650);
        Drain();
        const QString grab = QStringLiteral("toolbar-%1.png").arg(desktop.themed.size());
        Frame()->GetMainWindow()->grab().save(QString::fromStdString(ORVEX_SHELL_TEST_OUT) + "/" + grab);

        QToolBar* bar = Frame()->GetStandardBar().GetToolBar();
        EXPECT_EQ(bar->iconSize(), QSize(24, 24));
        std::map<UINT, QAction*> shown;
        for (QAction* a : bar->actions())
            if (!a->isSeparator())
                shown[a->property("orvexButtonId").toUInt()] = a;
        ASSERT_EQ(shown.size(), std::size(buttons));
        std::vector<QImage> seen;
        for (const Button& b : buttons) {
            SCOPED_TRACE(b.drawing);
            ASSERT_TRUE(shown.count(b.id));
            const QIcon icon = shown[b.id]->icon();
            ASSERT_FALSE(icon.isNull());
            const bool themed = b.themeName && std::find(desktop.themed.begin(), desktop.themed.end(),
                                                         b.themeName) != desktop.themed.end();
            for (qreal ratio : {1.0, 2.0}) {
                const QImage image = Shown(icon, 24, ratio);
                EXPECT_GT(OpaquePixels(image), image.width() * image.height() / 8);
                if (themed) {
                    EXPECT_TRUE(image == Shown(QIcon::fromTheme(b.themeName), 24, ratio)) << "the theme's picture";
                } else {
                    ASSERT_EQ(image.size(), QSize(24, 24) * ratio) << "drawn at the screen's own resolution";
                    EXPECT_TRUE(image == Drawing(b.drawing, int(24 * ratio))) << "the program's drawing";
                }
            }
            // No two buttons look alike.
            const QImage image = Shown(icon, 24, 1.0);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), image), 0);
            seen.push_back(image);
        }

        // The menus: a picture exactly where a button has one, no empty
        // boxes, and a recent files list with the document in it.
        std::map<std::string, QAction*> items;
        for (QMenu* menu : ShownMenus(Frame()->GetMainWindow()->menuBar())) {
            emit menu->aboutToShow();
            if (menu->title() == "&File" || menu->title() == "&View")
                menu->grab().save(QString::fromStdString(ORVEX_SHELL_TEST_OUT) + "/" + menu->title().mid(1) + "-menu-" +
                                  grab);
            for (QAction* a : menu->actions()) {
                if (a->isSeparator() || a->menu())
                    continue;
                items[a->text().toStdString()] = a;
                EXPECT_TRUE(!a->isCheckable() || a->isChecked()) << a->text().toStdString();
                const UINT id = a->property("orvexCommandId").toUInt();
                if (shown.count(id))
                    EXPECT_TRUE(Shown(a->icon(), 16, 1.0) == Shown(shown[id]->icon(), 16, 1.0))
                        << a->text().toStdString();
                else
                    EXPECT_TRUE(a->icon().isNull()) << a->text().toStdString();
            }
        }
        for (const char* item : {"&New", "&Open...", "&Save", "&Print...", "Print Pre&view", "&Well Inspector",
                                 "Contents and Index"})
            EXPECT_TRUE(items.count(item) && !items[item]->icon().isNull()) << item;
        for (const char* item : {"&Close", "Save &As...", "E&xit", "&About Orvex K4Q..."})
            EXPECT_TRUE(items.count(item) && items[item]->icon().isNull()) << item;
        ASSERT_TRUE(items.count("&1 run1.kvr"));
        EXPECT_TRUE(items["&1 run1.kvr"]->isEnabled());
        EXPECT_FALSE(items.count("Recent File"));

        // Every window: the main one, the document's, and dialogs, which
        // take the program's.
        const QImage programIcon = Drawing(kProgramIconName, 32);
        EXPECT_TRUE(Shown(QApplication::windowIcon(), 32, 1.0) == programIcon);
        EXPECT_TRUE(Shown(Frame()->GetMainWindow()->windowIcon(), 32, 1.0) == programIcon);
        EXPECT_TRUE(Shown(Frame()->GetChildFrames().front()->GetSubWindow()->windowIcon(), 32, 1.0) == programIcon);

        presenter.ScriptAnswer(IDNO);
        Exit();
        app.reset();
        presenter.Clear();
        fs::remove(doc);
    }
}

// The recent files' place in the File menu: a greyed placeholder while the
// list is empty, else one item per file, named so that each is told apart.
TEST_F(ProgramTest, RecentFilesPlaceholderIsGreyedUntilTheListHasFiles)
{
    InstallApp("app_aq");
    InstallInstrument("inst_806");
    auto fileMenu = [&] {
        std::vector<std::pair<std::string, bool>> shown;
        for (QMenu* menu : ShownMenus(Frame()->GetMainWindow()->menuBar()))
            if (menu->title() == "&File") {
                emit menu->aboutToShow();
                for (QAction* a : menu->actions())
                    if (a->property("orvexCommandId").toUInt() >= ID_FILE_MRU_FILE1 &&
                        a->property("orvexCommandId").toUInt() <= ID_FILE_MRU_LAST)
                        shown.emplace_back(a->text().toStdString(), a->isEnabled());
            }
        return shown;
    };
    using Items = std::vector<std::pair<std::string, bool>>;
    ASSERT_TRUE(Start({}));
    EXPECT_EQ(fileMenu(), (Items{{"Recent File", false}}));

    const fs::path first = HomeDir() / "a" / "R&D.kvr", second = HomeDir() / "b" / "R&D.kvr",
                   third = HomeDir() / "plate.kvr";
    for (const fs::path& p : {first, second, third}) {
        fs::create_directories(p.parent_path());
        hubtest::HubTest::WriteDoc(p, {});
        ASSERT_NE(app->OpenDocumentFile(p.string()), nullptr) << ::testing::PrintToString(Boxes());
        Drain();
    }
    auto shownPath = [](const fs::path& p) {
        std::string s = p.string();
        for (size_t at = s.find('&'); at != std::string::npos; at = s.find('&', at + 2))
            s.insert(at, 1, '&');
        return s;
    };
    EXPECT_EQ(fileMenu(), (Items{{"&1 plate.kvr", true}, {"&2 " + shownPath(second), true},
                                 {"&3 " + shownPath(first), true}}));
    presenter.ScriptAnswer(IDNO);
    presenter.ScriptAnswer(IDNO);
    presenter.ScriptAnswer(IDNO);
    Exit();
}

// The menus follow the active document: its kind, whether it is the one
// connected to the instrument, and whether its run is going.
TEST_F(ProgramTest, MenuStatesFollowTheActiveDocument)
{
    InstallApp("app_aq");
    InstallApp("app_pm");
    InstallInstrument("inst_806");
    struct Case {
        const char* name;
        const char* assay, *run;
        bool connect, running;
        const char* startText, *stopText;
        bool closeOn, startOn, inspectorOn, controlOn;
        const char* status;
    };
    const Case cases[] = {
        {"a plate, not connected", "AbsQ", "RtRn", false, false, "Start", "Stop", true, false, true, false,
         "Disconnected"},
        {"a plate, connected", "AbsQ", "RtRn", true, false, "Start", "Stop", true, true, true, true, "Connected"},
        {"a plate whose run is going", "AbsQ", "RtRn", true, true, "Start", "Stop", false, true, false, true,
         nullptr},
        {"a plus/minus plate reads before and after", "+/- ", "Read", true, false, "Pre-read", "Post-read", true,
         true, true, true, "Connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path doc = HomeDir() / "state.kvr";
        hubtest::DocShape shape;
        shape.assay = c.assay;
        shape.run = c.run;
        hubtest::HubTest::WriteDoc(doc, shape);
        ASSERT_TRUE(Start({doc.string()}));
        ASSERT_EQ(app->GetDocuments().size(), 1u) << ::testing::PrintToString(Boxes());
        CSHDoc* d = Frame()->GetActiveSHDocument();
        ASSERT_NE(d, nullptr);
        if (c.connect) {
            app->DetachDocument(app->GetConnectedDocument());
            app->ConnectDocument(d);
            ASSERT_EQ(app->GetConnectedDocument(), d);
        } else {
            app->DetachDocument(app->GetConnectedDocument());
        }
        if (c.running) {
            d->m_bRunStarted = true;
            d->m_bRunFinished = false;
        }
        auto update = [&](UINT id) {
            CCmdUI ui(id);
            orvex::fw::RouteUpdate(Frame()->GetCommandRoute(), ui);
            return ui;
        };
        EXPECT_EQ(update(ID_INSTRUMENT_START).m_text, c.startText);
        EXPECT_EQ(update(ID_INSTRUMENT_STOP).m_text, c.stopText);
        EXPECT_EQ(update(ID_FILE_CLOSE).m_enabled, c.closeOn);
        EXPECT_EQ(update(ID_INSTRUMENT_START).m_enabled, c.startOn);
        EXPECT_EQ(update(ID_VIEW_WELLINSPECTOR).m_enabled, c.inspectorOn);
        const CCmdUI control = update(ID_INSTRUMENT_CONTROL);
        EXPECT_EQ(control.m_enabled, c.controlOn);
        EXPECT_EQ(control.m_text, c.controlOn ? "Instrument Control..." : "Instrument is offline");
        EXPECT_TRUE(update(ID_FILE_NEW).m_enabled);
        if (c.status) {
            EXPECT_EQ(Frame()->GetStatusText(), c.status);
        }
        if (c.running) {
            d->m_bRunStarted = false;
            d->m_bRunFinished = true;
        }
        presenter.ScriptAnswer(IDNO); // a question about unsaved changes, if any
        Exit();
        app.reset();
        presenter.Clear();
        fs::remove(doc);
    }
}

// Activating a study's window shows the study tool bar, a plate's the
// standard one; a document window keeps its minimum size.
TEST_F(ProgramTest, ToolBarFollowsTheActiveDocumentsKind)
{
    PlateAndStudy frames;
    ASSERT_NO_FATAL_FAILURE(StartOnAPlateAndAStudy(frames));
    CMDIChildWnd* plateFrame = frames.plate;
    CMDIChildWnd* studyFrame = frames.study;
    for (int round = 0; round < 2; ++round) {
        studyFrame->MDIActivate();
        Drain();
        EXPECT_TRUE(Frame()->IsStudyToolBarShown()) << round;
        plateFrame->MDIActivate();
        Drain();
        EXPECT_FALSE(Frame()->IsStudyToolBarShown()) << round;
    }
    EXPECT_EQ(plateFrame->GetSubWindow()->minimumSize(), QSize(320, 200));
    presenter.ScriptAnswer(IDNO);
    presenter.ScriptAnswer(IDNO);
    Exit();
    presenter.Clear();
}

// The standard tool bar's Analysis Settings button: its own tip and glyph
// (none of the other buttons'), and a click is the application's command.
TEST_F(ProgramTest, TheAnalysisSettingsButtonIsItsOwnAndReachesTheApplication)
{
    const fs::path doc = HomeDir() / "plate.kvr";
    ASSERT_NO_FATAL_FAILURE(StartOnAPlate(doc));
    QToolBar* bar = Frame()->GetStandardBar().GetToolBar();
    QAction* settings = nullptr;
    std::map<UINT, QImage> glyphs;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator())
            continue;
        const UINT id = a->property("orvexButtonId").toUInt();
        glyphs[id] = a->icon().pixmap(16, 16).toImage();
        if (id == ID_ANALYSIS_5903)
            settings = a;
    }
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->toolTip(), "Analysis Settings");
    for (const auto& [id, glyph] : glyphs) {
        if (id != ID_ANALYSIS_5903) {
            EXPECT_NE(glyph, glyphs[ID_ANALYSIS_5903]) << "the glyph of button " << id;
        }
    }
    glyphs[ID_ANALYSIS_5903].save(QString::fromStdString((fs::path(ORVEX_SHELL_TEST_OUT) / "analysis-settings-button.png").string()));

    Frame()->UpdateCommandUI();
    ASSERT_TRUE(settings->isEnabled());
    const size_t before = Log("app.log").size();
    QTest::mouseClick(bar->widgetForAction(settings), Qt::LeftButton);
    Drain();
    const auto lines = Log("app.log");
    std::vector<std::string> commands;
    for (size_t i = before; i < lines.size(); ++i)
        if (lines[i].find("event 4010 ") != std::string::npos)
            commands.push_back(lines[i].substr(lines[i].find("event")));
    EXPECT_EQ(commands, std::vector<std::string>{"event 4010 5903"});
    Exit();
}

// A pop-up about to show reaches the active document's application with
// its place in the menu bar; without a document nobody hears of it.
TEST_F(ProgramTest, APopUpAboutToShowReachesTheApplicationWithItsIndex)
{
    const fs::path doc = HomeDir() / "plate.kvr";
    ASSERT_NO_FATAL_FAILURE(StartOnAPlate(doc));
    auto popups = [&](const std::vector<std::string>& titles) {
        const size_t before = Log("app.log").size();
        for (const std::string& title : titles)
            for (QAction* a : Frame()->GetMainWindow()->menuBar()->actions())
                if (a->text().toStdString() == title && a->menu()) {
                    a->menu()->popup(QPoint(20, 20));
                    a->menu()->hide();
                }
        Drain();
        std::vector<std::string> events;
        const auto lines = Log("app.log");
        for (size_t i = before; i < lines.size(); ++i)
            if (lines[i].find("event 4011 ") != std::string::npos)
                events.push_back(lines[i].substr(lines[i].find("event")));
        return events;
    };
    EXPECT_EQ(popups({"&File", "&Analysis", "&Help"}),
              (std::vector<std::string>{"event 4011 0", "event 4011 4", "event 4011 6"}));
    CSHDoc* d = Frame()->GetActiveSHDocument();
    ASSERT_NE(d, nullptr);
    d->OnCloseDocument();
    Drain();
    ASSERT_TRUE(app->GetDocuments().empty());
    EXPECT_TRUE(popups({"&File", "&Help"}).empty());
    Exit();
}

// An application hears once, after its window's first update, each time
// its document's view becomes the active one: a new document, one opened,
// and a switch back; its own menu is then in the bar.
TEST_F(ProgramTest, EveryActivationOfADocumentsViewReachesItsApplicationOnce)
{
    InstallApp("app_aq");
    InstallInstrument("inst_806");
    const fs::path plate = HomeDir() / "plate.kvr";
    hubtest::HubTest::WriteDoc(plate, {});
    ASSERT_TRUE(Start({}));
    size_t seen = 0;
    // The view events (first update 4002, activation 4000) since last asked.
    auto viewEvents = [&] {
        std::vector<std::string> lines;
        const auto log = Log("app.log");
        for (size_t i = seen; i < log.size(); ++i)
            if (log[i].find(" event 4002 ") != std::string::npos || log[i].find(" event 4000 ") != std::string::npos)
                lines.push_back(log[i].substr(log[i].find("event")));
        seen = log.size();
        return lines;
    };
    auto analysisMenu = [&] {
        std::vector<std::string> items;
        for (QAction* a : Frame()->GetMainWindow()->menuBar()->actions())
            if (a->text() == "&Analysis" && a->menu())
                for (QAction* item : a->menu()->actions())
                    items.push_back(item->text().toStdString());
        return items;
    };
    using Lines = std::vector<std::string>;
    const Lines firstShown{"event 4002 0", "event 4000 0"};
    const Lines appMenu{"&Analyze", "A&nalysis Settings..."};

    scripts.Add(IDD_NEWPLATEAPP, [](CDialog& d) { d.OnOK(); });
    app->OnFileNew();
    Drain();
    ASSERT_EQ(app->GetDocuments().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(viewEvents(), firstShown) << "new";
    EXPECT_EQ(analysisMenu(), appMenu) << "new";

    ASSERT_NE(app->OpenDocumentFile(plate.string()), nullptr) << ::testing::PrintToString(Boxes());
    Drain();
    EXPECT_EQ(viewEvents(), firstShown) << "opened";
    EXPECT_EQ(analysisMenu(), appMenu) << "opened";

    ASSERT_EQ(Frame()->GetChildFrames().size(), 2u);
    CMDIChildWnd* created = Frame()->GetChildFrames().front();
    CMDIChildWnd* opened = Frame()->GetChildFrames().back();
    EXPECT_EQ(Frame()->MDIGetActive(), opened);
    EXPECT_EQ(Frame()->GetMdiArea()->activeSubWindow(), opened->GetSubWindow());
    created->MDIActivate();
    Drain();
    viewEvents();
    struct Step {
        CMDIChildWnd* frame;
        Lines events;
        const char* what;
    };
    for (const Step& step : {Step{opened, Lines{"event 4000 0"}, "switched to the opened one"},
                             Step{created, Lines{"event 4000 0"}, "switched back"},
                             Step{created, Lines{}, "already the active one"}}) {
        step.frame->MDIActivate();
        Drain();
        EXPECT_EQ(viewEvents(), step.events) << step.what;
        EXPECT_EQ(Frame()->MDIGetActive(), step.frame) << step.what;
        EXPECT_EQ(Frame()->GetMdiArea()->activeSubWindow(), step.frame->GetSubWindow()) << step.what;
        EXPECT_EQ(analysisMenu(), appMenu) << step.what;
    }

    presenter.ScriptAnswer(IDNO);
    presenter.ScriptAnswer(IDNO);
    Exit();
    presenter.Clear();
}

// The document's window requests, through the hub, as an application
// plug-in sends them: its main panel above, the plate grid below.
class RecordingPanel : public IPanel {
public:
    int GetHeight(int available) override
    {
        asked = available;
        return available * 2 / 3;
    }
    void ManageGeometry() override { ++geometry; }
    void EnableAnalysis(bool enable) override { analysis.push_back(enable); }
    int asked = -1;
    int geometry = 0;
    std::vector<bool> analysis;
};

// The Analyze command's state, as the Analysis menu opens, is the main
// panel's too: data, results changed since the last analysis, no run.
TEST_F(ProgramTest, TheAnalyzeStateReachesTheMainPanel)
{
    const fs::path doc = HomeDir() / "plate.kvr";
    ASSERT_NO_FATAL_FAILURE(StartOnAPlate(doc));
    CSHDoc* d = app->GetDocuments().front();
    auto* view = dynamic_cast<CSHView*>(d->GetFirstView());
    ASSERT_NE(view, nullptr);
    auto panel = std::make_unique<RecordingPanel>();
    ASSERT_TRUE(panel->Create("main", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &view->GetAppWnd(), 1, nullptr));
    d->DoCommand(d, SH_CMD_SETMAINPANEL, 0, reinterpret_cast<intptr_t>(panel.get()));
    QMenu* analysis = nullptr;
    for (QAction* a : Frame()->GetMainWindow()->menuBar()->actions())
        if (a->text() == "&Analysis")
            analysis = a->menu();
    ASSERT_NE(analysis, nullptr);
    QAction* analyze = nullptr;
    for (QAction* a : analysis->actions())
        if (a->property("orvexCommandId").toUInt() == ID_ANALYSIS_ANALYZE)
            analyze = a;
    ASSERT_NE(analyze, nullptr);

    const struct {
        const char* name;
        bool data, changed, running, pending;
    } cases[] = {{"data, results changed", true, true, false, true},
                 {"analysed since", true, false, false, false},
                 {"no data", false, true, false, false},
                 {"a run going", true, true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d->DoCommand(d, SH_CMD_SETDATAFLAG, 0, c.data);
        d->DoCommand(d, SH_CMD_RESULTSCHANGED, 0, c.changed);
        d->m_bRunStarted = c.running;
        d->m_bRunFinished = !c.running;
        panel->analysis.clear();
        analysis->popup(QPoint(20, 20));
        analysis->hide();
        ASSERT_FALSE(panel->analysis.empty());
        EXPECT_EQ(panel->analysis.back(), c.pending);
        EXPECT_EQ(analyze->isEnabled(), c.pending);
    }
    d->m_bRunStarted = false;
    view->SetMainPanel(nullptr);
    panel.reset();
    presenter.ScriptAnswer(IDNO);
    Exit();
    presenter.Clear();
}

TEST_F(ProgramTest, ViewPlacesTheMainPanelAndThePlateGridAsTheDocumentAsks)
{
    const fs::path doc = HomeDir() / "Grid Run.kvr";
    hubtest::DocShape shape;
    shape.setupWells = 96;
    ASSERT_NO_FATAL_FAILURE(StartOnAPlate(doc, shape));
    CSHDoc* d = app->GetDocuments().front();
    auto* view = dynamic_cast<CSHView*>(d->GetFirstView());
    ASSERT_NE(view, nullptr);
    Frame()->GetMainWindow()->resize(1000, 700);
    Drain();
    int wells = 0;
    d->DoCommand(d, SH_CMD_GETWELLCOUNT, 0, reinterpret_cast<intptr_t>(&wells));
    EXPECT_EQ(view->GetGrid().GetWellCount(), wells);
    ASSERT_NE(view->GetGrid().GetSafeHwnd(), nullptr);
    EXPECT_FALSE(view->GetGrid().GetWidget()->isVisible()) << "hidden until the application asks";

    auto panel = std::make_unique<RecordingPanel>();
    ASSERT_TRUE(panel->Create("main", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &view->GetAppWnd(), 1, nullptr));
    d->DoCommand(d, SH_CMD_SETMAINPANEL, 0, reinterpret_cast<intptr_t>(panel.get()));
    EXPECT_EQ(view->GetMainPanel(), panel.get());

    CRect client;
    view->GetAppWnd().GetClientRect(&client);
    ASSERT_GT(client.Height(), 300);
    struct Case {
        const char* name;
        int32_t request;
        int mode, height;
        int gridTop; // -1: hidden
    };
    const Case cases[] = {
        {"below the panel's own height", SH_CMD_SHOWPLATEGRID, 1, 0, client.Height() * 2 / 3},
        {"a fixed height at the bottom", SH_CMD_SHOWPLATEGRIDFIXED, 2, 150, client.bottom - 150},
        {"a fixed height beyond the window stays inside", SH_CMD_SHOWPLATEGRIDFIXED, 1, 100000, 0},
        {"hidden: the panel takes it all", SH_CMD_HIDEPLATEGRID, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d->DoCommand(d, c.request, c.mode, c.height);
        Drain();
        int mode = -1;
        d->DoCommand(d, SH_CMD_GETPLATEGRIDMODE, 0, reinterpret_cast<intptr_t>(&mode));
        EXPECT_EQ(mode, c.mode);
        QWidget* grid = view->GetGrid().GetWidget();
        const QRect panelRect = panel->GetWidget()->geometry();
        if (c.gridTop < 0) {
            EXPECT_FALSE(grid->isVisible());
            EXPECT_EQ(panelRect.height(), client.Height());
        } else {
            EXPECT_TRUE(grid->isVisible());
            EXPECT_EQ(grid->geometry().top(), c.gridTop);
            EXPECT_EQ(grid->geometry().bottom() + 1, client.bottom);
            EXPECT_EQ(panelRect.bottom() + 1, c.gridTop) << "the panel sits just above the grid";
        }
        EXPECT_GT(panel->geometry, 0);
    }

    // The plate grid on paper with the document's title under it.
    d->DoCommand(d, SH_CMD_SHOWPLATEGRID, 1, 0);
    const std::string pdf = (Base() / "grid.pdf").string();
    ASSERT_TRUE(orvex::fw::PrintToPdf(pdf, [&](CDC& dc, CPrintInfo& info) {
        d->DoCommand(d, SH_CMD_PRINTPLATEGRID, reinterpret_cast<intptr_t>(&dc), reinterpret_cast<intptr_t>(&info));
    }));
    const auto text = orvex::testing::RunCommand("pdftotext -layout '" + pdf + "' -");
    ASSERT_EQ(text.status, 0);
    // (The kind caption after the name may come back with a ligature.)
    EXPECT_NE(text.output.find("Grid Run.kvr (Absolute Quanti"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("12"), std::string::npos) << text.output;

    view->SetMainPanel(nullptr);
    panel.reset();
    Exit();
}

// A document window smaller than the panels' least room (900 x 620: the
// instrument's run panel, the amplification plot's Analyze button) keeps
// that room for them and scrolls it; a larger one is filled, without
// scroll bars.
TEST_F(ProgramTest, ASmallDocumentWindowScrollsThePanelsLeastRoom)
{
    ASSERT_NO_FATAL_FAILURE(StartOnAPlate(HomeDir() / "small.kvr"));
    CSHDoc* d = app->GetDocuments().front();
    auto* view = dynamic_cast<CSHView*>(d->GetFirstView());
    ASSERT_NE(view, nullptr);
    QWidget* viewWidget = view->GetWidget();
    auto* horizontal = viewWidget->findChild<QScrollBar*>("shViewHorizontalScroll");
    auto* vertical = viewWidget->findChild<QScrollBar*>("shViewVerticalScroll");
    ASSERT_TRUE(horizontal && vertical);
    QWidget* content = view->GetAppWnd().GetWidget();
    struct Case {
        int width, height;       // the view's
        bool across, down;       // scroll bars shown
    } cases[] = {
        {1200, 900, false, false}, {900, 620, false, false}, {780, 480, true, true},
        {1200, 480, false, true},  {780, 900, true, false},  {905, 610, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        horizontal->setValue(0);
        vertical->setValue(0);
        viewWidget->resize(c.width, c.height);
        QCoreApplication::sendPostedEvents(viewWidget, QEvent::Resize);
        ASSERT_EQ(viewWidget->size(), QSize(c.width, c.height));
        EXPECT_EQ(horizontal->isVisibleTo(viewWidget), c.across);
        EXPECT_EQ(vertical->isVisibleTo(viewWidget), c.down);
        const int shownW = c.width - (c.down ? vertical->sizeHint().width() : 0);
        const int shownH = c.height - (c.across ? horizontal->sizeHint().height() : 0);
        EXPECT_EQ(content->width(), c.across ? 900 : shownW);
        EXPECT_EQ(content->height(), c.down ? 620 : shownH);
        EXPECT_EQ(content->pos(), QPoint(0, 0));
        if (c.across) {
            // Scrolled to its end, the content's right edge meets the view's.
            horizontal->setValue(horizontal->maximum());
            EXPECT_EQ(content->x() + content->width(), shownW);
        }
        if (c.down) {
            vertical->setValue(vertical->maximum());
            EXPECT_EQ(content->y() + content->height(), shownH);
        }
    }
    Exit();
}

// File > Save As names the document anew, Save writes it where it is, and
// Close asks before a changed document goes.
TEST_F(ProgramTest, FileSaveSaveAsAndCloseActOnTheActiveDocument)
{
    const fs::path doc = HomeDir() / "plate.kvr";
    ASSERT_NO_FATAL_FAILURE(StartOnAPlate(doc));
    CSHDoc* d = app->GetDocuments().front();

    const fs::path copy = HomeDir() / "copy.kvr";
    presenter.ScriptFilePick({copy.string()});
    Frame()->RouteFrameCommand(ID_FILE_SAVE_AS);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(d->GetPathName(), copy.string());
    EXPECT_FALSE(d->IsModified());

    d->SetModifiedFlag(TRUE);
    fs::remove(copy);
    Frame()->RouteFrameCommand(ID_FILE_SAVE);
    EXPECT_TRUE(fs::exists(copy)) << "Save writes the document's own file";
    EXPECT_FALSE(d->IsModified());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    struct Case {
        int answer;
        bool closed;
    };
    for (const Case c : {Case{IDCANCEL, false}, Case{IDNO, true}}) {
        d->SetModifiedFlag(TRUE);
        presenter.ScriptAnswer(c.answer);
        Frame()->RouteFrameCommand(ID_FILE_CLOSE);
        Drain();
        EXPECT_EQ(app->GetDocuments().empty(), c.closed) << c.answer;
        EXPECT_EQ(Boxes().back(), "Save changes to copy.kvr ?");
    }
    EXPECT_TRUE(Frame()->GetChildFrames().empty());
    Exit();
}

// A running document's window closed by its close box or its keys asks
// about the run: No keeps the window and its view as they were, and the
// run; Yes closes the document.
TEST_F(ProgramTest, ARunningDocumentsWindowKeptByNoStaysWhole)
{
    ASSERT_NO_FATAL_FAILURE(StartOnAPlate(HomeDir() / "plate.kvr"));
    CSHDoc* d = app->GetDocuments().front();
    app->DetachDocument(app->GetConnectedDocument());
    app->ConnectDocument(d);
    ASSERT_EQ(app->GetConnectedDocument(), d);
    app->SetStatusRunning();
    ASSERT_TRUE(app->IsRunning(d));
    CMDIChildWnd* child = Frame()->GetChildFrames().front();
    QPointer<QMdiSubWindow> sub = child->GetSubWindow();
    CView* view = child->GetActiveView();
    ASSERT_NE(view, nullptr);
    // The view's window holds the document's pages (the instrument's panel
    // among them).
    QPointer<QWidget> pages = view->GetWidget();
    ASSERT_TRUE(pages);
    QMainWindow* mw = Frame()->GetMainWindow();
    mw->show();
    QApplication::setActiveWindow(mw);
    const auto key = [&](Qt::Key k) { return [&, k] { QTest::keyClick(mw, k, Qt::ControlModifier); }; };
    const struct {
        const char* what;
        std::function<void()> close;
    } ways[] = {{"close box", [&] { sub->close(); }}, {"Ctrl+F4", key(Qt::Key_F4)}, {"Ctrl+W", key(Qt::Key_W)}};
    const std::string question = "This document is being closed while connected\nto the instrument and collecting "
                                 "data.\n\nAre you sure you want to terminate the run and close the document ?";
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        const size_t asked = Boxes().size();
        presenter.ScriptAnswer(IDNO);
        way.close();
        Drain();
        ASSERT_EQ(Boxes().size(), asked + 1);
        EXPECT_EQ(Boxes().back(), question);
        ASSERT_TRUE(sub);
        EXPECT_TRUE(pages);
        EXPECT_EQ(Frame()->GetChildFrames(), std::vector<CMDIChildWnd*>{child});
        EXPECT_EQ(child->GetActiveView(), view);
        EXPECT_EQ(sub->widget(), pages.data());
        EXPECT_EQ(app->GetDocuments(), std::vector<CSHDoc*>{d});
        EXPECT_TRUE(app->IsRunning(d));
    }
    presenter.ScriptAnswer(IDYES);
    sub->close();
    Drain();
    EXPECT_EQ(Boxes().back(), question);
    EXPECT_TRUE(app->GetDocuments().empty());
    EXPECT_FALSE(sub);
    EXPECT_FALSE(pages);
    Exit();
}

// The Tools menu runs the active document's own managers, and a double
// click on a well opens the document's well inspector, which follows the
// plate grid's selection.
TEST_F(ProgramTest, ToolsMenuRunsTheDocumentsManagersAndTheGridOpensTheInspector)
{
    const fs::path doc = HomeDir() / "plate.kvr";
    hubtest::DocShape shape;
    shape.setupWells = 96;
    ASSERT_NO_FATAL_FAILURE(StartOnAPlate(doc, shape));
    CSHDoc* d = app->GetDocuments().front();
    const struct {
        UINT command;
        int dialog;
        const char* caption;
    } tools[] = {{ID_TOOLS_DETECTORMANAGER, 144, "Detector Manager"},
                 {ID_TOOLS_DYEMANAGER, 142, "Dye Manager"},
                 {ID_TOOLS_MARKERMANAGER, 173, "Marker Manager"},
                 {ID_TOOLS_COMMENTS, 185, "Comments"}};
    for (const auto& t : tools) {
        std::string caption;
        scripts.Add(t.dialog, [&](CDialog& dlg) {
            caption = dlg.GetWidget()->windowTitle().toStdString();
            dlg.EndDialog(IDOK);
        });
        Frame()->RouteFrameCommand(t.command);
        EXPECT_EQ(caption, t.caption);
    }
    EXPECT_EQ(scripts.Ran(), (std::vector<int>{144, 142, 173, 185}));

    auto* view = dynamic_cast<CSHView*>(d->GetFirstView());
    ASSERT_NE(view, nullptr);
    Frame()->GetMainWindow()->resize(1000, 700);
    d->DoCommand(d, SH_CMD_SHOWPLATEGRID, 1, 0);
    Drain();
    CSHGrid& grid = view->GetGrid();
    const CRect a1 = grid.CalcRectFromRowCol(1, 1);
    QWidget* viewport = grid.View()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(a1.CenterPoint().x, a1.CenterPoint().y));
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(a1.CenterPoint().x, a1.CenterPoint().y));
    Drain();
    ASSERT_NE(d->m_pWellInspector, nullptr);
    EXPECT_TRUE(d->m_pWellInspector->IsWindowVisible());
    EXPECT_TRUE(app->m_bShowWellInspector);
    EXPECT_EQ(d->m_pWellInspector->GetWellText(true), "Well: A1");
    CCmdUI check(ID_VIEW_WELLINSPECTOR);
    orvex::fw::RouteUpdate(Frame()->GetCommandRoute(), check);
    EXPECT_EQ(check.m_check, 1);
    // The keyboard moves the selection, and the inspector with it.
    QTest::keyClick(grid.View(), Qt::Key_Right);
    Drain();
    EXPECT_EQ(d->m_pWellInspector->GetWellText(true), "Well: A2");
    Frame()->RouteFrameCommand(ID_VIEW_WELLINSPECTOR);
    EXPECT_FALSE(d->m_pWellInspector->IsWindowVisible());
    EXPECT_FALSE(app->m_bShowWellInspector);
    Exit();
}

// The desktop ends the session (SIGTERM) while a document's own manager
// runs its modal loop: the manager is ended as Cancel ends it, then the
// program closes as File > Exit does, its save question first; the
// document goes only after the dialog it runs has returned.
class TerminationTest : public ProgramTest {
protected:
    void TerminateInside(UINT command, int dialog)
    {
        const fs::path doc = HomeDir() / "plate.kvr";
        ASSERT_NO_FATAL_FAILURE(StartOnAPlate(doc));
        app->GetDocuments().front()->SetModifiedFlag(TRUE);
        bool endedInside = false;
        scripts.Add(dialog, [&](CDialog& dlg) {
            orvex::shell::CloseOnTermination();
            const QPointer<QWidget> w(dlg.GetWidget());
            endedInside = orvex::testing::WaitUntil([&] { return !w || !w->isVisible(); },
                                                    [] { QCoreApplication::processEvents(); });
            EXPECT_TRUE(presenter.MessageBoxes().empty()) << "asked before the dialog was ended";
        });
        presenter.ScriptAnswer(IDNO);
        const QPointer<QWidget> window(Frame()->GetMainWindow());
        Frame()->RouteFrameCommand(command);
        EXPECT_TRUE(endedInside) << "the termination left the dialog open";
        orvex::testing::WaitUntil([&] { return window.isNull(); }, [] { Drain(); });
        EXPECT_TRUE(window.isNull()) << "the program did not close";
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Save changes to plate.kvr ?"});
        app->ExitInstance();
    }
};

TEST_F(TerminationTest, WhileTheDetectorManagerIsOpen)
{
    TerminateInside(ID_TOOLS_DETECTORMANAGER, IDD_DETECTOR_MANAGER);
}

TEST_F(TerminationTest, WhileTheMarkerManagerIsOpen) { TerminateInside(ID_TOOLS_MARKERMANAGER, 173); }

// A panel that prints two pages of its own and records each step.
class PrintingPanel : public IPanel {
public:
    void OnPreparePrinting(CPrintInfo* info) override
    {
        steps.push_back("prepare");
        info->SetMaxPage(2);
    }
    void OnBeginPrinting(CDC*, CPrintInfo*) override { steps.push_back("begin"); }
    void OnPreparePrintDC(CDC*, CPrintInfo*) override { steps.push_back("dc"); }
    void OnPrint(CDC* dc, CPrintInfo* info) override
    {
        steps.push_back("print " + std::to_string(info->m_nCurPage));
        CFont font;
        font.CreateFont(dc->GetDeviceCaps(LOGPIXELSY) / 4, 400, "Arial");
        CFont* old = dc->SelectObject(&font);
        CRect r = info->m_rectDraw;
        dc->DrawText("Panel page " + std::to_string(info->m_nCurPage), &r, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
        dc->SelectObject(old);
    }
    void OnEndPrinting(CDC*, CPrintInfo*) override { steps.push_back("end"); }
    std::vector<std::string> steps;
};

// File > Print and Print Preview: a plate's main panel prints, a study's
// application gets the printing events instead.
TEST_F(ProgramTest, PrintingGoesToTheMainPanelOrToTheStudysApplication)
{
    PlateAndStudy frames;
    ASSERT_NO_FATAL_FAILURE(StartOnAPlateAndAStudy(frames));
    CMDIChildWnd* plateFrame = frames.plate;
    CMDIChildWnd* studyFrame = frames.study;
    auto* plateDoc = dynamic_cast<CSHDoc*>(plateFrame->GetActiveDocument());
    auto* view = dynamic_cast<CSHView*>(plateDoc->GetFirstView());
    auto owned = std::make_unique<PrintingPanel>();
    PrintingPanel& panel = *owned;
    ASSERT_TRUE(panel.Create("main", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &view->GetAppWnd(), 1, nullptr));
    plateDoc->DoCommand(plateDoc, SH_CMD_SETMAINPANEL, 0, reinterpret_cast<intptr_t>(&panel));

    const std::string pdf = (Base() / "printed.pdf").string();
    std::vector<bool> previews;
    auto previous = orvex::fw::SetPrintRunner(
        [&](bool preview, const orvex::fw::PrintFn& page, const orvex::fw::PrintFn& begin) {
            previews.push_back(preview);
            return orvex::fw::PrintToPdf(pdf, page, QPageSize::A4, 600, begin);
        });
    plateFrame->MDIActivate();
    Drain();
    Frame()->RouteFrameCommand(ID_FILE_PRINT);
    EXPECT_EQ(panel.steps, (std::vector<std::string>{"prepare", "begin", "dc", "print 1", "dc", "print 2", "end"}));
    const auto text = orvex::testing::RunCommand("pdftotext -layout '" + pdf + "' -");
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.output.find("Panel page 1"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("Panel page 2"), std::string::npos) << text.output;
    const auto pages = orvex::testing::RunCommand("pdfinfo '" + pdf + "' | grep Pages");
    EXPECT_NE(pages.output.find("2"), std::string::npos) << pages.output;
    panel.steps.clear();
    Frame()->RouteFrameCommand(ID_FILE_PRINT_PREVIEW);
    EXPECT_EQ(panel.steps.size(), 7u);

    // The study: the application hears every step, the panel nothing.
    panel.steps.clear();
    studyFrame->MDIActivate();
    Drain();
    const size_t before = Log("app.log").size();
    Frame()->RouteFrameCommand(ID_FILE_PRINT);
    std::vector<std::string> events;
    const auto lines = Log("app.log");
    for (size_t i = before; i < lines.size(); ++i)
        for (const char* e : {"4015", "4016", "4017", "4018", "4019"})
            if (lines[i].find(std::string("event ") + e + " ") != std::string::npos)
                events.push_back(e);
    EXPECT_EQ(events, (std::vector<std::string>{"4015", "4016", "4019", "4017", "4018"}));
    EXPECT_TRUE(panel.steps.empty());
    EXPECT_EQ(previews, (std::vector<bool>{false, true, false}));
    orvex::fw::SetPrintRunner(previous);

    view->SetMainPanel(nullptr);
    owned.reset();
    presenter.ScriptAnswer(IDNO);
    presenter.ScriptAnswer(IDNO);
    Exit();
    presenter.Clear();
}

// Until the Pure Spectra Calibration Manager exists, asking for it says
// once per request that it cannot start, and only with a connected document.
TEST_F(ProgramTest, PureSpectraManagerComesWithAConnectedDocumentAndGoesWithFinish)
{
    InstallApp("app_aq");
    InstallInstrument("inst_806");
    const fs::path doc = HomeDir() / "dye.kvr";
    hubtest::HubTest::WriteDoc(doc, {});
    ASSERT_TRUE(Start({doc.string()}));
    CSHDoc* d = app->GetDocuments().front();
    const UINT message = Frame()->m_nRemotePureDyeMessage;

    // Not connected: no manager, and its commands are ignored.
    app->DetachDocument(app->GetConnectedDocument());
    for (int32_t request : {SH_CMD_PUREDYEMANAGER, SH_CMD_PUREDYEWIZARD}) {
        d->DoCommand(d, request, 0, 0);
        Drain();
        EXPECT_FALSE(Frame()->HasPureDyeManager());
    }
    int connected = 7;
    EXPECT_EQ(Frame()->SendMessage(message, PD_CMD_ISCONNECTED, reinterpret_cast<LPARAM>(&connected)), 0);
    EXPECT_EQ(connected, 7);

    app->ConnectDocument(d);
    d->DoCommand(d, SH_CMD_PUREDYEWIZARD, 0, 0);
    Drain();
    PureDyeWizardDLG* manager = Frame()->GetPureDyeManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->IsWindowVisible());
    EXPECT_EQ(Frame()->m_nPureDyeUsers, 1);
    // The list came from the active document's Dye Manager.
    CStringList dyes;
    d->m_pDyeManager->GetDyeList(dyes);
    auto* list = qobject_cast<QListWidget*>(manager->GetDlgItem(IDC_PD_LIST)->GetWidget());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(static_cast<size_t>(list->count()), dyes.size());
    EXPECT_EQ(Frame()->SendMessage(message, PD_CMD_ISCONNECTED, reinterpret_cast<LPARAM>(&connected)), 0);
    EXPECT_EQ(connected, 1);
    // A save answers whether it happened.
    const std::string saved = (HomeDir() / "Dyecal_FAM.kvr").string();
    EXPECT_EQ(Frame()->SendMessage(message, PD_CMD_SAVEDOCUMENT, reinterpret_cast<LPARAM>(saved.c_str())), 1);
    EXPECT_TRUE(fs::exists(saved));
    presenter.ScriptAnswer(IDOK);
    const std::string nowhere = (HomeDir() / "missing" / "Dyecal_FAM.kvr").string();
    EXPECT_EQ(Frame()->SendMessage(message, PD_CMD_SAVEDOCUMENT, reinterpret_cast<LPARAM>(nowhere.c_str())), 0);

    // Another request restores the same manager.
    manager->GetWidget()->showMinimized();
    d->DoCommand(d, SH_CMD_PUREDYEMANAGER, 0, 0);
    Drain();
    EXPECT_EQ(Frame()->GetPureDyeManager(), manager);
    EXPECT_FALSE(manager->GetWidget()->isMinimized());

    // Finish: the window and its object go once the click is over; a new
    // request makes a new one.
    const HWND first = manager->GetSafeHwnd();
    qobject_cast<QAbstractButton*>(manager->GetDlgItem(IDCANCEL)->GetWidget())->click();
    Drain();
    EXPECT_EQ(CWnd::FromHandle(first), nullptr);
    EXPECT_FALSE(Frame()->HasPureDyeManager());
    d->DoCommand(d, SH_CMD_PUREDYEMANAGER, 0, 0);
    Drain();
    ASSERT_TRUE(Frame()->HasPureDyeManager());
    EXPECT_NE(Frame()->GetPureDyeManager()->GetSafeHwnd(), first);

    // The last user gone closes it.
    Frame()->SendMessage(WM_PUREDYE_REMOVEUSER, 0, 0);
    Drain();
    EXPECT_FALSE(Frame()->HasPureDyeManager());
    EXPECT_EQ(Frame()->m_nPureDyeUsers, 0);
    Exit();
}

// Help > Contents and Index without a help file beside the program: the
// user is told which file is missing and where it was looked for.
TEST_F(ProgramTest, HelpWithoutItsFileSaysWhichFileAndWhere)
{
    InstallApp("app_aq");
    InstallInstrument("inst_806");
    ASSERT_TRUE(Start({}));
    ASSERT_FALSE(fs::exists(fs::path(GetProgramFolder()) / "TVQK4Q.chm"));
    presenter.ScriptAnswer(IDOK);
    Frame()->RouteFrameCommand(ID_HELP_CONTENTS);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("\"TVQK4Q.chm\" is not installed"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(std::string(GetProgramFolder())), std::string::npos) << boxes[0].text;
    for (const auto& c : presenter.Calls())
        EXPECT_NE(c.kind, "Help") << "a help request for a file that is not there";
    Exit();
}

TEST_F(ProgramTest, AboutShowsTheVersionBlocksOfTheProgramAndTheStudyApplication)
{
    InstallApp("app_aq");
    InstallApp("app_study");
    InstallInstrument("inst_806");
    ASSERT_TRUE(Start({}));
    std::map<int, std::string> shown;
    scripts.Add(IDD_ABOUTBOX, [&](CDialog& d) {
        for (int id = IDC_ABOUT_PRODUCT; id <= IDC_ABOUT_PAIR3VERSION; ++id)
            shown[id] = d.GetDlgItemText(id);
        d.OnOK();
    });
    Frame()->RouteFrameCommand(ID_APP_ABOUT);
    // The running program here is the test program, stamped as the build stamps the program.
    EXPECT_EQ(shown[IDC_ABOUT_PRODUCT], "Orvex K4Q");
    EXPECT_EQ(shown[IDC_ABOUT_VERSION], std::string("Version ") + ORVEX_PROJECT_VERSION);
    EXPECT_EQ(shown[IDC_ABOUT_COPYRIGHT], "Copyright (C) 2026 Tarvell");
    EXPECT_EQ(shown[IDC_ABOUT_STUDY], "hubtest_app_study");
    EXPECT_EQ(shown[IDC_ABOUT_STUDYVERSION], std::string("Version ") + ORVEX_PROJECT_VERSION);
    EXPECT_EQ(shown[IDC_ABOUT_PAIR2], "");
    Exit();
}

TEST_F(ProgramTest, PlacementFromTheProfile)
{
    struct Case {
        std::vector<std::pair<const char*, int>> values;
        const char* text; // a value stored as text
        QRect expected;
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Without all six values: the first placement on this screen.
    const CRect f = CMainFrame::FirstPlacement(area);
    const QRect first(f.left, f.top, f.Width(), f.Height());
    const Case cases[] = {
        {{{"flags", 0}, {"showCmd", 1}, {"x1", 10}, {"y1", 20}, {"x2", 710}, {"y2", 520}}, nullptr, QRect(10, 20, 700, 500)},
        {{{"flags", 0}, {"showCmd", 1}, {"x1", 10}, {"y1", 20}, {"x2", 910}}, nullptr, first},
        {{{"flags", 0}, {"showCmd", 1}, {"x1", 10}, {"y1", 20}, {"x2", 910}}, "y2", first},
        // Remembered on a larger screen: brought whole onto this one, and
        // made no larger than its free area.
        {{{"flags", 0}, {"showCmd", 1}, {"x1", 5000}, {"y1", 4000}, {"x2", 5300}, {"y2", 4200}}, nullptr,
         QRect(area.right() + 1 - 300, area.bottom() + 1 - 200, 300, 200)},
        {{{"flags", 0}, {"showCmd", 1}, {"x1", -700}, {"y1", -400}, {"x2", -400}, {"y2", -200}}, nullptr,
         QRect(area.left(), area.top(), 300, 200)},
        {{{"flags", 0}, {"showCmd", 1}, {"x1", 100}, {"y1", 50}, {"x2", 100 + 4000}, {"y2", 50 + 3000}}, nullptr,
         area},
        {{{"flags", 0}, {"showCmd", 1}, {"x1", 100}, {"y1", 100}, {"x2", 50}, {"y2", 400}}, nullptr, first},
        {{{"flags", 0}, {"showCmd", 1}, {"x1", -2147483647}, {"y1", 0}, {"x2", 2147483647}, {"y2", 400}}, nullptr,
         first},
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

// Without a stored placement the window opens large enough for the
// Instrument tab's run panel where the screen's free area allows, never
// smaller than 800 x 600.
TEST_F(ProgramTest, FirstPlacementFitsTheScreensFreeArea)
{
    struct Case {
        QRect available, expected;
    } cases[] = {
        {QRect(0, 0, 1920, 1050), QRect(0, 0, 1024, 768)},
        {QRect(0, 28, 1280, 996), QRect(0, 28, 1024, 768)},
        {QRect(0, 0, 1024, 740), QRect(0, 0, 1024, 740)},
        {QRect(64, 0, 900, 700), QRect(64, 0, 900, 700)},
        {QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)},
        {QRect(0, 0, 640, 480), QRect(0, 0, 800, 600)},
    };
    for (const Case& c : cases) {
        const CRect r = CMainFrame::FirstPlacement(c.available);
        EXPECT_EQ(QRect(r.left, r.top, r.Width(), r.Height()), c.expected)
            << c.available.width() << "x" << c.available.height();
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

// What a lab user picks from: the assays of the installed plug-ins under
// their listed names, the container, the templates.
TEST_F(ProgramTest, NewDocumentDialogListsAssaysAndHandsOverTheChoice)
{
    for (const char* m : {"app_aq", "app_aq_debug", "app_pm", "app_study"})
        InstallApp(m);
    const fs::path templates = orvex::DataRoot() / "Templates";
    fs::create_directories(templates);
    orvex::testing::WriteAll(templates / "qpcr.kvt", "KVR2");
    const fs::path browsed = HomeDir() / "elsewhere" / "picked.kvt";
    orvex::testing::WriteAll(browsed, "KVR2");

    struct Case {
        const char* name;
        bool browse;
        int templateEntry; // selected before OK
        bool cancel;
        const char* templatePath; // null: none, the assay's library instead
    };
    const std::string listed = (templates / "qpcr.kvt").string();
    const Case cases[] = {
        {"blank document: the assay's library", false, 0, false, nullptr},
        {"a listed template wins over the assay", false, 1, false, listed.c_str()},
        {"a browsed template goes first and is chosen", true, -1, false, browsed.c_str()},
        {"cancel hands nothing", false, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> assays, templateNames;
        int assaySel = -1;
        std::string container;
        QImage shot;
        scripts.Add(IDD_NEWPLATEAPP, [&](CDialog& d) {
            auto* assay = qobject_cast<QComboBox*>(d.GetDlgItem(IDC_NEW_ASSAY)->GetWidget());
            auto* tmpl = qobject_cast<QComboBox*>(d.GetDlgItem(IDC_NEW_TEMPLATE)->GetWidget());
            for (int i = 0; i < assay->count(); ++i)
                assays.push_back(assay->itemText(i).toStdString());
            assaySel = assay->currentIndex();
            container = qobject_cast<QComboBox*>(d.GetDlgItem(IDC_NEW_CONTAINER)->GetWidget())->currentText().toStdString();
            if (c.browse) {
                presenter.ScriptFilePick({browsed.string()});
                QTest::mouseClick(qobject_cast<QAbstractButton*>(d.GetDlgItem(IDC_NEW_BROWSE)->GetWidget()),
                                  Qt::LeftButton);
            }
            if (c.templateEntry >= 0)
                tmpl->setCurrentIndex(c.templateEntry);
            for (int i = 0; i < tmpl->count(); ++i)
                templateNames.push_back(tmpl->itemText(i).toStdString());
            // The longest assay name shows whole in its box.
            assay->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            EXPECT_LE(assay->sizeHint().width(), assay->width()) << "the assay's name is cut";
            shot = d.GetWidget()->grab().toImage();
            if (c.cancel)
                d.OnCancel();
            else
                d.OnOK();
        });
        CSHNewPlateAppDlg dlg(nullptr, nullptr);
        const auto answer = dlg.DoModal();

        EXPECT_EQ(assays, (std::vector<std::string>{"Absolute Quantification (Standard Curve)", "Plus/Minus",
                                                    "Relative Quantification (ddCt) Study"}));
        EXPECT_EQ(assaySel, 0);
        EXPECT_EQ(container, "96-Well Clear");
        std::vector<std::string> expectedTemplates{"Blank Document", "qpcr.kvt"};
        if (c.browse)
            expectedTemplates.insert(expectedTemplates.begin() + 1, "picked.kvt");
        EXPECT_EQ(templateNames, expectedTemplates);
        EXPECT_EQ(dlg.GetTypes(), (std::vector<int>{1000, 1004, 1002}));

        // The dialog as drawn, written and read back as PNG.
        const QString png = QString::fromStdString((fs::path(ORVEX_SHELL_TEST_OUT) / "new-document.png").string());
        ASSERT_TRUE(shot.save(png, "PNG"));
        const QImage back(png);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.size(), shot.size());
        EXPECT_GT(back.width(), 200);

        if (c.cancel) {
            EXPECT_EQ(answer, IDCANCEL);
            continue;
        }
        ASSERT_EQ(answer, IDOK);
        EXPECT_EQ(dlg.m_strContainerCode, "p9C ");
        if (c.templatePath) {
            EXPECT_EQ(dlg.GetTemplatePath(), c.templatePath);
            EXPECT_EQ(dlg.TakeApplicationLibrary(), nullptr);
        } else {
            EXPECT_FALSE(dlg.HasTemplate());
            EXPECT_EQ(dlg.m_nChosenType, 1000);
            EXPECT_EQ(dlg.m_strApplicationName, "Absolute Quantification (Standard Curve)");
            EXPECT_FALSE(dlg.m_bPureDye);
            HubModule lib = dlg.TakeApplicationLibrary();
            EXPECT_NE(lib, nullptr);
            if (lib)
                HubFreeModule(lib);
        }
    }
    EXPECT_EQ(scripts.Pending(), 0);
}

TEST_F(ProgramTest, TheRealProgramAsASecondStartHandsItsPathToTheFirst)
{
    ASSERT_TRUE(Start({}));
    const fs::path missing = HomeDir() / "handed.kvr";
    presenter.ScriptAnswer(IDOK);
    RealProgram second(Runtime(), {"handed.kvr"}, HomeDir());
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(second.Ended()) << second.Errors();
    second.ExpectNormalExit();
    Drain();
    // The first tried the path made absolute: the document's own answer.
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), "File not found.\n");
    Exit();
}

// The idle update of the commands, seen from outside: a probe bound like
// every menu item, always enabled by the route, is disabled here and found
// enabled again once an idle pass has run.
class IdlePasses {
public:
    explicit IdlePasses(CMainFrame& frame)
    {
        frame.Actions().Bind(&m_probe, ID_APP_ABOUT);
        // Every millisecond, so that it fires inside whatever a click opens.
        frame.Actions().StartIdleUpdates(1);
    }
    // True once a pass ran after the call; the loop keeps running meanwhile.
    bool WaitForOne()
    {
        m_probe.setEnabled(false);
        return orvex::testing::WaitUntil([&] { return m_probe.isEnabled(); },
                                         [] { QCoreApplication::processEvents(); });
    }

private:
    QAction m_probe;
};

// A file dialog that lets the idle update run before it answers, as the
// real one does while the user picks.
class IdleFilePresenter : public orvex::testing::StrictPresenter {
public:
    explicit IdleFilePresenter(IdlePasses& idle) : m_idle(idle) {}
    orvex::FileDialogResult FileDialog(const orvex::FileDialogRequest& request) override
    {
        idleRanInside = m_idle.WaitForOne();
        return StrictPresenter::FileDialog(request);
    }
    bool idleRanInside = false;

private:
    IdlePasses& m_idle;
};

// The menu item with this text clicked as a user clicks it: its menu pops
// up under the bar and the mouse is released over the item.
bool ClickMenuItem(QMainWindow* window, const QString& menuTitle, const QString& itemText)
{
    for (QAction* top : window->menuBar()->actions()) {
        QMenu* menu = top->menu();
        if (!menu || top->text() != menuTitle)
            continue;
        menu->popup(window->mapToGlobal(QPoint(10, 10)));
        Drain();
        for (QAction* a : menu->actions()) {
            if (a->text() != itemText)
                continue;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            return true;
        }
        menu->hide();
    }
    return false;
}

// File > New clicked from the menu while the idle update of the menus and
// tool bars keeps running: inside the dialog it opens and while the click
// builds the new window's menus, for the first window and over it.
TEST_F(ProgramTest, NewClickedFromTheMenuWhileTheIdleUpdateRuns)
{
    InstallApp("app_aq");
    InstallInstrument("inst_806");
    ASSERT_TRUE(Start({}));
    IdlePasses idle(*Frame());
    ASSERT_TRUE(idle.WaitForOne());
    for (size_t documents = 1; documents <= 2; ++documents) {
        SCOPED_TRACE(documents);
        bool idleInNew = false;
        scripts.Add(IDD_NEWPLATEAPP, [&](CDialog& d) {
            idleInNew = idle.WaitForOne();
            d.OnOK();
        });
        ASSERT_TRUE(ClickMenuItem(Frame()->GetMainWindow(), "&File", "&New"));
        Drain();
        EXPECT_TRUE(idleInNew);
        EXPECT_EQ(scripts.Pending(), 0);
        ASSERT_EQ(app->GetDocuments().size(), documents) << ::testing::PrintToString(Boxes());
        EXPECT_TRUE(idle.WaitForOne());
        EXPECT_EQ(MenuTitles(), (std::vector<std::string>{"&File", "&View", "&Tools", "&Instrument", "&Analysis",
                                                          "&Window", "&Help"}));
    }
    Exit();
}

// File > Save As clicked from the menu while the idle update runs: inside
// the file dialog, and while the click puts the new name into the recent
// files of the menu it came from.
TEST_F(ProgramTest, SaveAsClickedFromTheMenuWhileTheIdleUpdateRuns)
{
    const fs::path doc = HomeDir() / "plate.kvr";
    ASSERT_NO_FATAL_FAILURE(StartOnAPlate(doc));
    IdlePasses idle(*Frame());
    ASSERT_TRUE(idle.WaitForOne());
    for (const char* name : {"saved.kvr", "again.kvr"}) {
        SCOPED_TRACE(name);
        const fs::path saved = HomeDir() / name;
        {
            IdleFilePresenter files(idle);
            files.ScriptFilePick({saved.string()});
            ASSERT_TRUE(ClickMenuItem(Frame()->GetMainWindow(), "&File", "Save &As..."));
            Drain();
            EXPECT_TRUE(files.idleRanInside);
            EXPECT_TRUE(files.MessageBoxes().empty()) << files.MessageBoxes().front().text;
        }
        EXPECT_TRUE(fs::exists(saved));
        EXPECT_EQ(app->GetDocuments().front()->GetPathName(), saved.string());
        EXPECT_TRUE(idle.WaitForOne());
    }
    Exit();
}

// A start with a document on its command line is still a start: the
// user's first File > New afterwards asks for the new document.
TEST_F(ProgramTest, AfterADocumentOnTheCommandLineTheFirstNewMakesADocument)
{
    InstallApp("app_aq");
    const fs::path doc = HomeDir() / "plate.kvr";
    hubtest::HubTest::WriteDoc(doc, {});
    presenter.ScriptAnswer(IDOK); // no instrument plug-in installed
    ASSERT_TRUE(Start({doc.string()}));
    ASSERT_EQ(app->GetDocuments().size(), 1u) << ::testing::PrintToString(Boxes());

    scripts.Add(IDD_NEWPLATEAPP, [](CDialog& d) { d.OnOK(); });
    presenter.ScriptAnswer(IDOK);
    Frame()->RouteFrameCommand(ID_FILE_NEW);
    Drain();
    EXPECT_EQ(scripts.Pending(), 0) << "the first File > New showed no dialog";
    EXPECT_EQ(app->GetDocuments().size(), 2u) << ::testing::PrintToString(Boxes());
    Exit();
}

// A document that cannot be opened, named on the command line or handed
// over by a second start, is refused with its message; the program stays
// and takes the next document.
TEST_F(ProgramTest, ADamagedDocumentIsRefusedAndTheProgramGoesOn)
{
    InstallApp("app_aq");
    const fs::path good = HomeDir() / "good.kvr";
    hubtest::HubTest::WriteDoc(good, {});
    const fs::path damaged = HomeDir() / "damaged.kvr";
    std::string bytes = orvex::testing::ReadAll(good);
    ASSERT_GT(bytes.size(), 1100u);
    bytes.resize(1024 + 40); // the first chunk cut short
    orvex::testing::WriteAll(damaged, bytes);
    // Asked about as a document cut short; any answer but Yes refuses it.
    const std::string refused =
        "The file ends inside one of its parts: it was cut short. What comes before the cut is read; the rest is "
        "missing.\n\nThis KVR2 Document contains incomplete data.\nThe data analysis is potentially limited as a "
        "result of missing run data.\nDo you want to continue opening this document for off-line analysis ? ";

    presenter.ScriptAnswer(IDOK);
    ASSERT_TRUE(Start({damaged.string()})) << "the program ended with the message";
    ASSERT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Boxes().back(), refused);
    EXPECT_TRUE(app->GetDocuments().empty());
    EXPECT_TRUE(Frame()->GetMainWindow()->isVisible());
    EXPECT_EQ(MenuTitles(), (std::vector<std::string>{"&File", "&View", "&Help"}));
    const QString png = QString::fromStdString((fs::path(ORVEX_SHELL_TEST_OUT) / "damaged-start.png").string());
    ASSERT_TRUE(Frame()->GetMainWindow()->grab().save(png, "PNG"));

    presenter.ScriptAnswer(IDOK);
    app->OnSecondStart({damaged.string()});
    Drain();
    ASSERT_EQ(Boxes().size(), 2u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Boxes().back(), refused);
    EXPECT_TRUE(app->GetDocuments().empty());

    presenter.ScriptAnswer(IDOK); // no instrument plug-in installed
    app->OnSecondStart({good.string()});
    Drain();
    ASSERT_EQ(app->GetDocuments().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(fs::path(app->GetDocuments().front()->GetPathName()), good);
    Exit();
}

// Whatever the user names, the refusal says what is wrong with it.
TEST_F(ProgramTest, AnOpenRefusedSaysWhatIsWrongWithTheNamedFile)
{
    InstallApp("app_aq");
    ASSERT_TRUE(Start({}));
    const fs::path good = HomeDir() / "good.kvr";
    hubtest::HubTest::WriteDoc(good, {});
    const std::string retry = "\nPlease select valid file and try again";
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
        std::string message;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) { return true; }, "File not found.\n"},
        {"folder",
         [](const fs::path& p) { return fs::create_directory(p); },
         "This is a folder, not a document file." + retry},
        {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         "This is a device or a pipe, not a document file." + retry},
        {"device",
         [](const fs::path& p) {
             fs::create_symlink("/dev/null", p);
             return true;
         },
         "This is a device or a pipe, not a document file." + retry},
        {"unreadable",
         [&](const fs::path& p) {
             fs::copy_file(good, p);
             fs::permissions(p, fs::perms::none, fs::perm_options::replace);
             return true;
         },
         "Access to file denied.\nThe operating system will not grant read permission for this file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path named = HomeDir() / c.name / "x.kvr";
        fs::create_directories(named.parent_path());
        ASSERT_TRUE(c.make(named));
        const size_t before = Boxes().size();
        {
            orvex::testing::WithoutFileOverride asLabUser;
            if (std::string(c.name) == "unreadable" && std::ifstream(named).good())
                GTEST_SKIP() << "this user reads files without read permission";
            presenter.ScriptAnswer(IDOK);
            app->OnSecondStart({named.string()});
            Drain();
        }
        ASSERT_EQ(Boxes().size(), before + 1) << ::testing::PrintToString(Boxes());
        EXPECT_EQ(Boxes().back(), c.message);
        EXPECT_TRUE(app->GetDocuments().empty());
    }
    Exit();
}

// A first program that holds the instance lock but does not answer (here
// stopped) is never joined by a second one driving the same instrument.
TEST_F(ProgramTest, ASecondStartWhileTheFirstDoesNotAnswerSaysSoAndEnds)
{
    RealProgram first(Runtime());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.Listening()) << first.Errors();
    ASSERT_EQ(::kill(first.Pid(), SIGSTOP), 0);

    const fs::path doc = HomeDir() / "plate.kvr";
    hubtest::HubTest::WriteDoc(doc, {});
    presenter.ScriptAnswer(IDOK);
    EXPECT_FALSE(Start({doc.string()})) << "a second program started beside the first";
    EXPECT_EQ(app->m_nInitExitCode, 1);
    EXPECT_EQ(app->GetMainFrame(), nullptr);
    EXPECT_TRUE(app->GetDocuments().empty());
    ASSERT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Boxes().back(), "TVQ Orvex K4Q KVR is already running but does not respond.\n"
                              "This start ends, so that only one program drives the instrument.\n\n"
                              "Wait until the running program responds, or close it, then start again.");
    EXPECT_EQ(presenter.MessageBoxes().back().caption, "K4Q KVR");
    app->ExitInstance();
    app.reset();

    ASSERT_EQ(::kill(first.Pid(), SIGCONT), 0);
    first.ExpectEndsCleanlyOnSigterm();
}

TEST(RealProgram, SigtermClosesItAndItEndsCleanly)
{
    orvex::testing::ScopedTempRoots roots;
    const fs::path rt = roots.Base() / "run";
    fs::create_directories(rt);
    fs::permissions(rt, fs::perms::owner_all, fs::perm_options::replace);
    RealProgram program(rt);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.Listening()) << program.Errors();
    program.ExpectEndsCleanlyOnSigterm();
    EXPECT_FALSE(fs::exists(rt / orvex::shell::InstanceSocketName()));
}

// A lab's data root: a folder of the lab's group with the setgid bit, which
// its users share. Ids that need no entry in the user database.
constexpr unsigned kLabGroup = 49310;
constexpr unsigned kFirstLabUser = 49311;
constexpr unsigned kSecondLabUser = 49312;
constexpr const char* kLabImport = "ORVEX_LAB_IMPORT";

std::vector<std::string> DetectorNames(const CString& library)
{
    CSHDetectorsBlob blob;
    blob.ReadFile(library.c_str());
    std::vector<std::string> names;
    for (int i = 0; i < blob.GetCount(); ++i)
        names.emplace_back(ArrayText(blob.RecordAt(i).name));
    std::sort(names.begin(), names.end());
    return names;
}

// The program started by an administrator on the lab's root leaves it
// shared: a detector library that one lab user makes afterwards is the
// lab's, and another lab user's import into it is kept.
TEST(RealProgram, AnAdministratorsStartLeavesALabsDataRootShared)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the program started as an administrator, then the lab's users";
    orvex::testing::ScopedTempRoots roots;
    const fs::path lab = roots.HomeDir();
    ASSERT_EQ(::chmod(roots.Base().c_str(), 0755), 0);
    ASSERT_EQ(::chown(lab.c_str(), 0, kLabGroup), 0);
    ASSERT_EQ(::chmod(lab.c_str(), 02775), 0);
    // The data folders as a lab user's start made them.
    const std::map<int, const char*> folders = {
        {9, "System Logs"}, {10, "Templates"}, {11, "Calibration"}, {12, "Detectors"}};
    for (const auto& [kind, name] : folders) {
        CString made;
        ASSERT_TRUE(GetSystemFolder(kind, made, true)) << name;
        ASSERT_EQ(fs::path(made.c_str()), lab / name);
    }

    const fs::path rt = roots.Base() / "run";
    fs::create_directories(rt);
    fs::permissions(rt, fs::perms::owner_all, fs::perm_options::replace);
    {
        RealProgram program(rt);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.Listening()) << program.Errors();
        program.ExpectEndsCleanlyOnSigterm();
    }
    for (const auto& [kind, name] : folders) {
        struct stat st {};
        ASSERT_EQ(::stat((lab / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_gid, kLabGroup) << name;
        EXPECT_EQ(st.st_mode & 07777, 02775u) << name << ": its setgid bit and group rights stay";
    }

    // Each of the lab's users imports detectors of their own, sharing
    // their files with the group as the lab's users do.
    const CString library = CSHDetectorManagerDlg::GetDetectorLibraryPath();
    const mode_t umask = ::umask(002);
    for (const auto& [user, detector] : {std::pair{kFirstLabUser, "First FAM"}, {kSecondLabUser, "Second ROX"}}) {
        const fs::path own = roots.Base() / ("user " + std::to_string(user));
        fs::create_directories(own / "config");
        for (const fs::path& p : {own, own / "config"})
            ASSERT_EQ(::chown(p.c_str(), user, user), 0);
        CSHDetectorsBlob offered;
        TAGPROBE probe;
        probe.SetName(detector);
        probe.reporter = "FAM";
        probe.quencher = "(none)";
        offered.AddDetector(probe);
        const fs::path file = own / "offered.txt";
        ASSERT_TRUE(offered.ExportGlobalFile(file.c_str()));
        const int answer = orvex::testing::RunThisProgramAs(user, user, {kLabGroup},
                                                            {{"ORVEX_HOME", lab.string()},
                                                             {"ORVEX_CONFIG_DIR", (own / "config").string()},
                                                             {"HOME", own.string()},
                                                             {kLabImport, file.string()}},
                                                            "LabUser.ImportsDetectors");
        if (answer == orvex::testing::kCannotRunAs) {
            ::umask(umask);
            GTEST_SKIP() << "cannot run a process as another user here";
        }
        EXPECT_EQ(answer, 0) << detector << ": the import and its checks";
    }
    ::umask(umask);
    EXPECT_EQ(DetectorNames(library), (std::vector<std::string>{"First FAM", "Second ROX"}));
    struct stat stored {};
    ASSERT_EQ(::stat(library.c_str(), &stored), 0);
    EXPECT_EQ(stored.st_gid, kLabGroup) << "the library is the lab's";
    EXPECT_EQ(stored.st_uid, kSecondLabUser) << "replaced by the second user";
}

// A lab user's side: the detector manager's import and save of the library,
// nothing said. Skipped unless run by the test above.
TEST(LabUser, ImportsDetectors)
{
    const char* file = std::getenv(kLabImport);
    if (!file)
        GTEST_SKIP() << "run as a lab user by RealProgram.AnAdministratorsStartLeavesALabsDataRootShared";
    orvex::testing::StrictPresenter presenter;
    const CString library = CSHDetectorManagerDlg::GetDetectorLibraryPath();
    const std::vector<std::string> before = DetectorNames(library);
    CSHDetectorsBlob blob;
    blob.ReadFile(library.c_str());
    std::vector<TAGPROBE> imported;
    int parsed = 0;
    ASSERT_TRUE(blob.ImportGlobalFile(nullptr, file, imported, parsed));
    EXPECT_EQ(parsed, 1);
    EXPECT_TRUE(blob.WriteFile(library.c_str()));
    EXPECT_EQ(DetectorNames(library).size(), before.size() + 1) << "the change is kept";
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

} // namespace
