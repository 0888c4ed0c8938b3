/*
 * Runs the real program inside the test process and works it as a user would, by sending mouse and
 * key events to its menus, tabs, grids and dialogs. SetUp lays out an install folder and takes
 * over printing and popup menus, StartProgram brings up the main window, and CloseProgram exits
 * and checks that no window, thread or plug-in stays behind. Whatever opens modally must be
 * scripted before the click that opens it, because that click returns only once the dialog or menu
 * has closed. Most helpers call Drain after an action, so that its effects have arrived before the
 * result is read. Failures are recorded where they happen, and the helpers then return false, null
 * or zero.
 */
#include "EndToEnd.h"

#include "CSHDetectorManagerDlg.h"
#include "CSHDoc.h"
#include "CSHNewDetectorDlg.h"
#include "CSHGrid.h"
#include "CSHWellInspector.h"
#include "Framework.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "LibraryControls.h"
#include "MainFrm.h"
#include "NewPlateAppDlg.h"
#include "Panel.h"
#include "QZTabPanel.h"
#include "Registry.h"
#include "RequestIds.h"
#include "SHProgramApp.h"
#include "SHView.h"
#include "ShellResources.h"
#include "SimulationDefaults.h"
#include "SingleInstance.h"
#include "Util.h"
#include "TestEnvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>

#include <dirent.h>

#include <fstream>
#include <sstream>

namespace endtoend {

namespace {

// Makes one shell word of any text by wrapping it in single quotes. A quote inside closes the
// word, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. An empty text gives
// '' and so still takes up its place among the arguments, which ReadCsv needs.
std::string Quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Threads of this process.
int ThreadCount()
{
    // The kernel keeps one entry per thread in this folder, so counting the names without a
    // leading dot counts the threads. The result is 0 when the folder cannot be opened.
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

// Whether any file under folder is mapped into this process.
std::vector<std::string> MappedUnder(const fs::path& folder)
{
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    const std::string prefix = folder.string();
    for (std::string line; std::getline(maps, line);) {
        // The path stands last on a line of the maps, so the text from the prefix to the end of
        // the line is the file's full path.
        const auto at = line.find(prefix);
        if (at != std::string::npos) {
            const std::string file = line.substr(at);
            // A shared library is mapped in several pieces, one line for each, so a path already
            // found is not listed again.
            if (std::find(found.begin(), found.end(), file) == found.end())
                found.push_back(file);
        }
    }
    return found;
}

// Hidden widgets do not count. SetUp keeps this number as the baseline that CloseProgram compares
// with after the exit.
int VisibleTopLevelWidgets()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            ++n;
    return n;
}

// Searches depth first and gives the item's id, or 0 when the caption is missing or its item is
// greyed. The caller treats both alike, as a choice that a user could not make.
UINT FindPopupItem(HMENU menu, const QString& caption)
{
    const CMenu* m = CMenu::FromHandle(menu);
    if (!m)
        return 0;
    for (const MenuItem& item : m->Items()) {
        if (item.popup) {
            // A submenu without the caption gives 0, and the search then goes on with the items
            // after it.
            if (const UINT id = FindPopupItem(item.popup, caption))
                return id;
        } else if (!(item.flags & MF_SEPARATOR) && PlainCaption(QString::fromStdString(item.text)) == caption) {
            return (item.flags & (MF_GRAYED | MF_DISABLED)) ? 0 : item.id;
        }
    }
    return 0;
}

// Looks at one menu level only and gives the first match whether it is enabled or not, so callers
// that need a clickable item must ask isEnabled themselves.
QAction* FindAction(const QList<QAction*>& actions, const QString& caption)
{
    for (QAction* a : actions)
        if (!a->isSeparator() && PlainCaption(a->text()) == caption)
            return a;
    return nullptr;
}

} // namespace

// Reduces a caption to the words a test writes. The shortcut after the tab has to go first, or the
// dots would not be at the end: "&Open...\tCtrl+O" becomes "&Open...", then "Open...", then
// "Open".
QString PlainCaption(const QString& caption)
{
    QString c = caption;
    if (const qsizetype tab = c.indexOf('\t'); tab >= 0)
        c = c.left(tab);
    c.remove('&');
    if (c.endsWith("..."))
        c.chop(3);
    return c.trimmed();
}

// Takes a zero-based well number counted along rows of 12: 0 is A1, 12 is B1, and 89 is row 89 /
// 12 = 7 and column 89 % 12 + 1 = 6, which is H6.
std::string WellName(int well) { return std::string(1, char('A' + well / 12)) + std::to_string(well % 12 + 1); }

// Handling an event of one queue can post to the other, so Qt's and the framework's queues are
// emptied in turn, several times over. The fixed number of rounds keeps a handler that posts
// itself again from holding the test here for good.
void Drain()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        orvex::fw::ProcessPosted();
    }
}

// A delimiter of 0 reaches the script as an empty argument, and the script then works out the
// delimiter from the first 4096 characters, among comma, tab and semicolon. Latin-1 gives every
// byte a character, so decoding cannot fail on an odd byte.
std::vector<std::vector<std::string>> ReadCsv(const fs::path& file, char delimiter)
{
    // The rows as JSON, read back with Qt: Python's reader decides what a
    // field is, not ours.
    const std::string script =
        "import csv, json, sys\n"
        "p = sys.argv[1]\n"
        "d = sys.argv[2]\n"
        "f = open(p, newline='', encoding='latin-1')\n"
        "text = f.read()\n"
        "if not d:\n"
        "    d = csv.Sniffer().sniff(text[:4096], delimiters=',\\t;').delimiter\n"
        "rows = list(csv.reader(text.splitlines(), delimiter=d))\n"
        "json.dump(rows, sys.stdout)\n";
    const auto result = orvex::testing::RunCommand("/usr/bin/python3 -c " + Quoted(script) + " " + Quoted(file.string()) +
                                                   " " + Quoted(delimiter ? std::string(1, delimiter) : std::string()));
    std::vector<std::vector<std::string>> rows;
    // A failed script is recorded as a test failure and gives no rows, so callers must check the
    // size before they index.
    if (result.status != 0) {
        ADD_FAILURE() << "csv reader failed on " << file << ": " << result.output;
        return rows;
    }
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(result.output));
    for (const QJsonValue& row : json.array()) {
        // The CSV reader yields only strings, so toString loses nothing. A blank line stays as an
        // empty row, which keeps row numbers in step with the reader's but means that a row may
        // have no first field.
        std::vector<std::string> fields;
        for (const QJsonValue& field : row.toArray())
            fields.push_back(field.toString().toStdString());
        rows.push_back(std::move(fields));
    }
    return rows;
}

ResultsTable ReadResultsCsv(const fs::path& file)
{
    ResultsTable table;
    table.rows = ReadCsv(file);
    const auto& rows = table.rows;
    // Whatever stands above the table is skipped up to the row that begins with "Well". The test
    // for an empty row has to come before the look at its first field.
    while (table.header < rows.size() && (rows[table.header].empty() || rows[table.header][0] != "Well"))
        ++table.header;
    // Without a header row, header equals the number of rows and the column map stays empty, which
    // is how a caller can tell. If a heading occurs twice, the later column is the one the map
    // keeps.
    if (table.header < rows.size())
        for (size_t i = 0; i < rows[table.header].size(); ++i)
            table.column[rows[table.header][i]] = i;
    return table;
}

// Tries the two plug-in folders before the program's own folder. When the file is in none of them,
// the path in the last one is returned all the same, so that Link's check can name what was not
// built.
fs::path EndToEndTest::Built(const std::string& file)
{
    for (const fs::path& dir : {fs::path(ENDTOEND_BIN_DIR) / "Plug-ins" / "Applications",
                               fs::path(ENDTOEND_BIN_DIR) / "Plug-ins" / "Instruments", fs::path(ENDTOEND_BIN_DIR)})
        if (fs::exists(dir / file))
            return dir / file;
    return fs::path(ENDTOEND_BIN_DIR) / file;
}

fs::path EndToEndTest::OutDir() const
{
    // Each test gets its own folder, named suite.test, and outside a running test the common
    // folder is used. Files from an earlier run stay in it, so a caller that waits for a new file
    // has to remove the old one first.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(ENDTOEND_TEST_OUT);
    if (info)
        dir /= std::string(info->test_suite_name()) + "." + info->name();
    fs::create_directories(dir);
    return dir;
}

void EndToEndTest::Link(const fs::path& from, const fs::path& to)
{
    // A failed assertion leaves only this function, not the SetUp that called it. The later links
    // are still tried.
    ASSERT_TRUE(fs::exists(from)) << from << " was not built";
    fs::create_directories(to.parent_path());
    // With an error code the link reports failure instead of throwing, for instance across file
    // systems, and the copy can take its place. The copy has no such argument and throws when it
    // fails.
    std::error_code ec;
    // A hard link costs nothing; a copy where the build lies elsewhere.
    fs::create_hard_link(from, to, ec);
    if (ec)
        fs::copy_file(from, to);
}

EndToEndTest::EndToEndTest() = default;

EndToEndTest::~EndToEndTest() = default;

void EndToEndTest::SetUp()
{
    // Taken before the program makes any window, so that windows belonging to the test process
    // itself are not held against the program at exit.
    m_topLevelAtStart = VisibleTopLevelWidgets();
    // The program looks for its plug-ins and data beside its own path, so this points it at the
    // test's install folder instead of the test binary's.
    orvex::util::SetProgramPathForTesting((Install() / "OrvexK4Q").string());
    // The install as the program's folder holds it.
    for (const char* app : {"Quantification", "Allelic", "PosNeg", "Background", "Dyecal"})
        Link(Built(std::string(app) + ".so"), Install() / "Plug-ins" / "Applications" / (std::string(app) + ".so"));
    Link(Built("Marten2.so"), Install() / "Plug-ins" / "Instruments" / "Marten2.so");
    for (const char* file : {"pgsdk32.so", "default.3tf"})
        Link(Built(file), Install() / file);
    const fs::path simulation = fs::path(ENDTOEND_BIN_DIR) / "Simulation";
    for (const auto& entry : fs::directory_iterator(simulation))
        if (entry.is_regular_file())
            Link(entry.path(), Install() / "Simulation" / entry.path().filename());
    // What the program's start script does on a machine without an
    // instrument, and where the recorded readings lie.
    ApplySimulationDefaults();
    // Written after the defaults, so that this value is the one that stands: the recorded readings
    // come from the folder linked just above.
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
    key.SetString("Simulation Path", (Install() / "Simulation").string().c_str());
    // StartProgram puts the instance socket in this folder. Replacing the permissions, rather than
    // adding to them, leaves it to the owner alone whatever the process's file mask is.
    fs::create_directories(Runtime());
    fs::permissions(Runtime(), fs::perms::owner_all, fs::perm_options::replace);

    modals.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    // The runner holds a pointer to this fixture, so the earlier one is kept and TearDown puts it
    // back before the fixture goes away.
    m_previousPrintRunner = orvex::fw::SetPrintRunner(
        [this](bool preview, const orvex::fw::PrintFn& page, const orvex::fw::PrintFn& begin) {
            if (preview) {
                // The preview's sheets, as its window would show them.
                QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
                layout.setMode(QPageLayout::FullPageMode);
                m_previewSheets = orvex::fw::RenderPreviewSheets(layout, 300, 96, page, begin);
                return true;
            }
            // A real print job needs a target named beforehand with PrintNextJobTo. Without one it
            // counts as a failure and nothing is written.
            if (m_nextPdf.empty()) {
                ADD_FAILURE() << "a print job the test did not expect";
                return false;
            }
            // Taking the target also empties it, so one call of PrintNextJobTo admits one job and
            // a second job is reported as unexpected.
            const fs::path target = std::exchange(m_nextPdf, {});
            const bool ok = orvex::fw::PrintToPdf(target.string(), page, QPageSize::A4, 300, begin);
            // Only jobs that succeeded enter the list of printed files.
            if (ok)
                m_printed.push_back(target);
            return ok;
        });
    // Answers the framework's own menus, which are given by handle. Qt menus are answered by the
    // timer in ChooseInNextPopup, and both take their choices from the same queue, in the order
    // the test named them.
    m_previousPopupRunner = orvex::fw::SetPopupMenuRunner([this](HMENU popup, int, int, QWidget*) -> UINT {
        if (m_popupChoices.empty()) {
            ADD_FAILURE() << "a popup menu the test did not expect";
            return 0;
        }
        const QString caption = m_popupChoices.front();
        // Removed before the look-up, so that a caption which is not found fails once and is not
        // tried on the next menu too.
        m_popupChoices.erase(m_popupChoices.begin());
        const UINT id = FindPopupItem(popup, caption);
        if (!id)
            ADD_FAILURE() << "the popup menu has no enabled item " << caption.toStdString();
        return id;
    });
}

// Must be called before the click that opens the menu. Several choices may be queued, and each
// menu that opens uses up one.
void EndToEndTest::ChooseInNextPopup(const QString& caption)
{
    m_popupChoices.push_back(caption);
    // A Qt menu runs its own event loop: it is answered from there, as a
    // user picks its item with the keys.
    if (!m_popupWatch) {
        m_popupWatch = std::make_unique<QTimer>();
        m_popupWatch->setInterval(10);
        // Runs every 10 ms and does nothing while no popup is open or no choice is queued, so the
        // timer can go on ticking until TearDown drops it.
        QObject::connect(m_popupWatch.get(), &QTimer::timeout, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || m_popupChoices.empty())
                return;
            const QString wanted = m_popupChoices.front();
            m_popupChoices.erase(m_popupChoices.begin());
            QAction* action = FindAction(menu->actions(), wanted);
            // The menu is closed on a failed choice, because its event loop would otherwise keep
            // waiting and the click that opened it would not return.
            if (!action || !action->isEnabled()) {
                ADD_FAILURE() << "the popup menu has no enabled item " << wanted.toStdString();
                menu->close();
                return;
            }
            // Return triggers the menu's active item, so the item has to be made active before the
            // key is sent.
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        });
    }
    m_popupWatch->start();
}

void EndToEndTest::TearDown()
{
    // True when the program was started and CloseProgram was not reached, which is what a failed
    // assertion in the test body leaves behind.
    if (m_app && !m_closed)
        CloseAfterFailure();
    // The program goes while the runners are still in place, so whatever it does on its way out
    // still meets the fixture's handlers. Only then are the earlier runners put back.
    m_app.reset();
    Drain();
    orvex::fw::SetPrintRunner(std::move(m_previousPrintRunner));
    orvex::fw::SetPopupMenuRunner(std::move(m_previousPopupRunner));
    m_popupWatch.reset();
    // A choice or a dialog script left over means that something the test expected did not open,
    // which the test body itself may not have noticed.
    EXPECT_TRUE(m_popupChoices.empty()) << "popup menu choices never made";
    orvex::util::SetProgramPathForTesting({});
    EXPECT_EQ(modals.Pending(), 0) << "scripted dialogs that never opened";
}

void EndToEndTest::CloseAfterFailure()
{
    // A test that stopped half-way: whatever it left goes without
    // questions, so that the next test starts clean.
    m_closed = true;
    // Boxes that appear during this clean-up are no longer reported, so the failure that stopped
    // the test is not buried under others.
    presenter.onUnexpected = nullptr;
    for (CSHDoc* d : Documents()) {
        // A run still going has a worker behind it, so it is told to stop and then driven until
        // the worker has ended, before its document is closed.
        if (CInstrumentKTC* i = Instrument(d); i && i->RunPhase() == kPhaseRunning) {
            i->DoCommand(nullptr, DC_CMD_STOPRUN, 0, 0);
            RunToEnd(*i, 20000);
        }
        // An unmodified document closes without asking whether to save, a question that nobody
        // would answer here.
        d->SetModifiedFlag(FALSE);
    }
    Frame()->HandleCloseEvent();
    Drain();
    // The close event may leave documents open, and those are then closed by force before the
    // program's exit code runs.
    if (!Documents().empty())
        m_app->CloseAllDocuments(TRUE);
    m_app->ExitInstance();
    m_app.reset();
    Drain();
}

bool EndToEndTest::StartProgram(std::vector<std::string> args)
{
    m_app = std::make_unique<CSHProgramApp>(std::move(args));
    // This and the socket path below have to be set before InitInstance. With a socket in the
    // test's own folder, the start does not meet a copy of the program running elsewhere on the
    // machine.
    m_app->m_bRegisterAutomation = false;
    m_app->m_instancePath = (Runtime() / orvex::shell::InstanceSocketName()).string();
    m_closed = false;
    if (!m_app->InitInstance())
        return false;
    Drain();
    // The splash goes by its timer; a user waits for it.
    m_app->CloseSplash();
    // A fixed size gives tabs and grids the same room in every test, which matters because clicks
    // are aimed at computed points and pictures are taken of the window.
    MainWindow()->resize(1280, 900);
    // The user's window has the focus: edits commit when it moves on.
    MainWindow()->activateWindow();
    QApplication::setActiveWindow(MainWindow());
    if (!QTest::qWaitForWindowActive(MainWindow(), orvex::testing::RealTimeMs(std::chrono::seconds(5)))) {
        ADD_FAILURE() << "the main window did not become active: typed values would not be committed";
        return false;
    }
    Drain();
    return true;
}

void EndToEndTest::CloseProgram()
{
    ASSERT_TRUE(m_app);
    // Set before the checks, so that an assertion failing further down does not make TearDown
    // close the program a second time.
    m_closed = true;
    // Counted while the program is still up. Threads may end during the exit, so the later check
    // asks only that there are no more than now.
    const int threadsBefore = ThreadCount();
    // Gathered before the exit, since the documents that lead to the instruments are gone
    // afterwards.
    std::vector<CInstrumentKTC*> instruments;
    for (CSHDoc* d : Documents())
        if (CInstrumentKTC* i = Instrument(d))
            instruments.push_back(i);
    for (CInstrumentKTC* i : instruments)
        EXPECT_FALSE(i->IsWorkerAlive()) << "a run's worker still going at exit";
    // The test's own File > Exit may have closed the window already.
    if (MainWindow()) {
        ASSERT_TRUE(ClickMenu({"File", "Exit"}));
    }
    Drain();
    EXPECT_TRUE(Documents().empty()) << "documents left open after File > Exit";
    EXPECT_TRUE(Frame()->GetChildFrames().empty());
    m_app->ExitInstance();
    // The plug-in and thread checks below make sense only once the program object is destroyed and
    // the events left by that have been handled.
    m_app.reset();
    Drain();
    EXPECT_EQ(VisibleTopLevelWidgets(), m_topLevelAtStart) << "windows left after the program's exit";
    EXPECT_LE(ThreadCount(), threadsBefore) << "threads left after the program's exit";
    EXPECT_EQ(MappedUnder(Install() / "Plug-ins"), std::vector<std::string>{}) << "plug-ins still loaded";
}

// Null while no program is running. MainWindow and ActiveDocument build on this and give null as
// well, so they may be asked at any time.
CMainFrame* EndToEndTest::Frame() const { return m_app ? m_app->GetMainFrame() : nullptr; }

QWidget* EndToEndTest::MainWindow() const { return Frame() ? Frame()->GetMainWindow() : nullptr; }

std::vector<CSHDoc*> EndToEndTest::Documents() const
{
    return m_app ? m_app->GetDocuments() : std::vector<CSHDoc*>{};
}

CSHDoc* EndToEndTest::ActiveDocument() const { return Frame() ? Frame()->GetActiveSHDocument() : nullptr; }

CSHView* EndToEndTest::View(CSHDoc* document) const
{
    return document ? dynamic_cast<CSHView*>(document->GetFirstView()) : nullptr;
}

CQZTabPanel* EndToEndTest::Tabs(CSHDoc* document) const
{
    CSHView* view = View(document);
    return view ? dynamic_cast<CQZTabPanel*>(view->GetMainPanel()) : nullptr;
}

// Lists what a menu holds, mainly for failure messages. An empty path lists the menu bar itself,
// and a step that is missing or has no submenu gives an empty list.
std::vector<std::string> EndToEndTest::MenuCaptions(const std::vector<QString>& path)
{
    std::vector<std::string> captions;
    if (!Frame())
        return captions;
    QList<QAction*> actions = Frame()->GetMainWindow()->menuBar()->actions();
    for (const QString& caption : path) {
        QAction* action = FindAction(actions, caption);
        if (!action || !action->menu())
            return captions;
        // The update handlers that enable and disable items run when a menu is about to show.
        // Without this signal the states read below would be those of the last opening.
        emit action->menu()->aboutToShow();
        actions = action->menu()->actions();
    }
    for (QAction* a : actions)
        if (!a->isSeparator())
            captions.push_back(PlainCaption(a->text()).toStdString() + (a->isEnabled() ? "" : " (disabled)"));
    return captions;
}

bool EndToEndTest::MenuEnabled(const std::vector<QString>& path)
{
    if (!Frame() || path.empty())
        return false;
    QList<QAction*> actions = Frame()->GetMainWindow()->menuBar()->actions();
    QAction* action = nullptr;
    for (const QString& caption : path) {
        action = FindAction(actions, caption);
        if (!action)
            return false;
        if (QMenu* menu = action->menu()) {
            // What opening the menu does: its items' update handlers run.
            emit menu->aboutToShow();
            actions = menu->actions();
        }
    }
    return action && action->isEnabled();
}

bool EndToEndTest::ClickMenu(const std::vector<QString>& path)
{
    QStringList shown;
    for (const QString& c : path)
        shown << c;
    // This check also refreshes the states along the path and proves that each caption exists, so
    // the second walk below uses the actions it finds without testing for null. The path needs at
    // least one caption, since the message takes the part before the last.
    if (!MenuEnabled(path)) {
        std::vector<QString> parent(path.begin(), path.end() - 1);
        ADD_FAILURE() << "menu item " << shown.join(" > ").toStdString() << " missing or disabled among "
                      << ::testing::PrintToString(MenuCaptions(parent));
        return false;
    }
    QList<QAction*> actions = Frame()->GetMainWindow()->menuBar()->actions();
    QAction* action = nullptr;
    for (const QString& caption : path) {
        action = FindAction(actions, caption);
        if (action->menu())
            actions = action->menu()->actions();
    }
    // If the item opens a modal dialog, this call returns only when the dialog has closed, so its
    // OnDialog script has to be in place beforehand.
    action->trigger();
    Drain();
    return true;
}

// The labels go from the outer tabs to the inner ones: {"Results", "Standard Curve"} clicks
// Results, takes its panel as the next row of tabs and clicks Standard Curve in that. The last
// panel need not have tabs of its own.
IPanel* EndToEndTest::ClickTab(CSHDoc* document, const std::vector<std::string>& labels)
{
    CQZTabPanel* tabs = Tabs(document);
    IPanel* panel = nullptr;
    for (const std::string& label : labels) {
        if (!tabs) {
            ADD_FAILURE() << "no tabs to find " << label << " in";
            return nullptr;
        }
        panel = ClickTab(tabs, label);
        tabs = dynamic_cast<CQZTabPanel*>(panel);
    }
    return panel;
}

IPanel* EndToEndTest::ClickTab(CQZTabPanel* tabs, const std::string& label)
{
    if (!tabs) {
        ADD_FAILURE() << "the document shows no tabs";
        return nullptr;
    }
    std::vector<std::string> labels;
    int index = -1;
    for (int i = 0; i < tabs->GetTabBeam().GetCount(); ++i) {
        labels.push_back(tabs->GetTabBeam().GetTabLabel(i));
        if (labels.back() == label)
            index = i;
    }
    if (index < 0) {
        ADD_FAILURE() << "no tab " << label << " among " << ::testing::PrintToString(labels);
        return nullptr;
    }
    // Inside the label's outline: its corners' mean.
    CRgn outline;
    tabs->GetTabBeam().GetTabRgn(index, &outline);
    if (outline.Points().empty()) {
        ADD_FAILURE() << "tab " << label << " has no outline";
        return nullptr;
    }
    // Corners at (0,0), (60,0), (50,20) and (10,20) add up to 120 and 40, so the click goes to
    // (30,10). The check above keeps the division from meeting zero corners.
    long sx = 0, sy = 0;
    for (const POINT& p : outline.Points())
        sx += p.x, sy += p.y;
    const long n = static_cast<long>(outline.Points().size());
    const QPoint inside(static_cast<int>(sx / n), static_cast<int>(sy / n));
    QTest::mouseClick(tabs->GetTabBeam().GetWidget(), Qt::LeftButton, {}, inside);
    Drain();
    // The click is sent to a point, not to the tab itself, so the choice is confirmed before the
    // panel is handed out.
    if (tabs->GetCurrentTab() != index) {
        ADD_FAILURE() << "a click on tab " << label << " did not choose it";
        return nullptr;
    }
    return tabs->GetTabPanel(index);
}


namespace {

// "C5" as the plate grid's row 3, column 5.
bool ParseWell(const std::string& well, unsigned& row, unsigned& col)
{
    // Accepts rows A to P and columns 1 to 24, the range of a 384-well plate. Text without a
    // number gives column 0 and is turned down at the end, and a negative number turns into a huge
    // unsigned one and fails the upper limit.
    if (well.size() < 2 || well[0] < 'A' || well[0] > 'P')
        return false;
    row = static_cast<unsigned>(well[0] - 'A') + 1;
    col = static_cast<unsigned>(std::atoi(well.c_str() + 1));
    return col >= 1 && col <= 24;
}

QPoint Centre(const CRect& r) { return QPoint(r.CenterPoint().x, r.CenterPoint().y); }

// The visible editor a grid opened over its current cell.
template <class T>
T* OpenCellEditor(QWidget* view)
{
    // Hidden editors are passed over, so null means that the last click opened none of this type.
    for (T* e : view->findChildren<T*>())
        if (e->isVisible())
            return e;
    return nullptr;
}

} // namespace

bool EndToEndTest::AddDetectorsToPlate(const std::vector<NewDetector>& detectors, bool addToPlate)
{
    // Set only at the end of the script. A failed assertion inside a dialog's script leaves that
    // script alone, so this flag is what tells the caller that the work was finished.
    bool done = false;
    // Only stored here. It runs when the menu click further down opens the manager, and the
    // scripts for the inner dialogs are stored from within it, each before the click that needs
    // it.
    OnDialog(IDD_DETECTOR_MANAGER, [&](CDialog& manager) {
        Drain();
        for (const NewDetector& detector : detectors) {
            OnDialog(IDD_NEW_DETECTOR, [&](CDialog& d) {
                auto* name = qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_ND_NAME)->GetWidget());
                ASSERT_NE(name, nullptr);
                name->setFocus();
                QTest::keyClicks(name, detector.name);
                for (const auto& [id, entry] : {std::pair{IDC_ND_REPORTER, detector.reporter}, {IDC_ND_QUENCHER, detector.quencher}}) {
                    auto* box = qobject_cast<QComboBox*>(d.GetDlgItem(id)->GetWidget());
                    ASSERT_NE(box, nullptr);
                    const int at = box->findText(entry);
                    ASSERT_GE(at, 0) << "no dye " << entry.toStdString();
                    // Setting the index from code does not send the signal that a user's pick
                    // sends, so it is sent by hand for the dialog's handlers to run.
                    box->setCurrentIndex(at);
                    emit box->activated(at);
                }
                if (!detector.colour.isEmpty()) {
                    OnDialog(orvex::setup::IDD_COLOR_DIALOG, [&](CDialog& colour) {
                        colour.SetDlgItemText(orvex::setup::IDC_COLOR_VALUE, detector.colour.toStdString());
                        QTest::mouseClick(qobject_cast<QAbstractButton*>(colour.GetDlgItem(IDOK)->GetWidget()),
                                          Qt::LeftButton);
                    });
                    QTest::mouseClick(qobject_cast<QAbstractButton*>(d.GetDlgItem(IDC_ND_COLOR)->GetWidget()),
                                      Qt::LeftButton);
                    Drain();
                }
                Grab(d.GetWidget(), "new-detector-" + detector.name.toStdString());
                QTest::mouseClick(qobject_cast<QAbstractButton*>(d.GetDlgItem(IDOK)->GetWidget()), Qt::LeftButton);
            });
            // The File button opens a popup menu, so the choice has to be queued before the button
            // is clicked.
            ChooseInNextPopup("New");
            QTest::mouseClick(qobject_cast<QAbstractButton*>(manager.GetDlgItem(IDC_DM_FILE)->GetWidget()), Qt::LeftButton);
            Drain();
        }
        if (!addToPlate) {
            // Noted before the click, since Done closes the dialog.
            done = true;
            QTest::mouseClick(qobject_cast<QAbstractButton*>(manager.GetDlgItem(IDC_DM_DONE)->GetWidget()), Qt::LeftButton);
            return;
        }
        // The new detectors' rows, chosen as a user does: a click, then
        // Ctrl+clicks.
        auto* grid = dynamic_cast<CGXGridWnd*>(manager.GetDlgItem(IDC_DM_GRID));
        ASSERT_NE(grid, nullptr);
        QWidget* viewport = grid->View()->viewport();
        bool first = true;
        for (const NewDetector& detector : detectors) {
            ROWCOL row = 0;
            // Row 0 stands for not found, and the search begins at row 1. Once a row is set, the
            // condition ends both loops, so the first matching row counts.
            for (ROWCOL r = 1; r <= grid->GetRowCount() && !row; ++r)
                for (ROWCOL c = 1; c <= grid->GetColCount() && !row; ++c)
                    if (grid->GetValueRowCol(r, c) == detector.name.toStdString())
                        row = r;
            ASSERT_NE(row, 0u) << "the Detector Manager lists no " << detector.name.toStdString();
            // A plain click starts a new selection and a Ctrl+click adds to it. With the Ctrl key
            // on the first one too, a row already selected would stay in or be switched off.
            QTest::mouseClick(viewport, Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                              Centre(grid->CalcRectFromRowCol(row, 1)));
            first = false;
            Drain();
        }
        Grab(manager.GetWidget(), "detector-manager");
        QTest::mouseClick(qobject_cast<QAbstractButton*>(manager.GetDlgItem(IDC_DM_ADD_TO_PLATE)->GetWidget()),
                          Qt::LeftButton);
        Drain();
        done = true;
        QTest::mouseClick(qobject_cast<QAbstractButton*>(manager.GetDlgItem(IDC_DM_DONE)->GetWidget()), Qt::LeftButton);
    });
    if (!ClickMenu({"Tools", "Detector Manager"}))
        return false;
    Drain();
    return done;
}

bool EndToEndTest::SelectWells(CSHDoc* document, const std::string& from, const std::string& to)
{
    CSHView* view = View(document);
    // Wells use the grid's own numbering, where rows and columns start at 1, unlike the zero-based
    // numbers of WellName.
    unsigned r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    if (!view || !ParseWell(from, r0, c0) || !ParseWell(to, r1, c1)) {
        ADD_FAILURE() << "no plate or no wells " << from << ":" << to;
        return false;
    }
    CSHGrid& grid = view->GetGrid();
    QWidget* viewport = grid.View() ? grid.View()->viewport() : nullptr;
    if (!viewport || !viewport->isVisible()) {
        ADD_FAILURE() << "the plate grid is not shown";
        return false;
    }
    const QPoint a = Centre(grid.CalcRectFromRowCol(r0, c0)), b = Centre(grid.CalcRectFromRowCol(r1, c1));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, a);
    // Built by hand so that it reports the left button as held, which is what makes the move a
    // drag. The changed button is none, because a move presses nothing. When both wells are the
    // same, press and release land on one cell.
    QMouseEvent move(QEvent::MouseMove, QPointF(b), QPointF(viewport->mapToGlobal(b)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, b);
    Drain();
    return true;
}

CDialog* EndToEndTest::OpenWellInspector(CSHDoc* document)
{
    // The menu item is clicked only when no inspector is showing, so one that is already open
    // stays as it is and the call can be repeated.
    if (!document->m_pWellInspector || !document->m_pWellInspector->IsWindowVisible())
        if (!ClickMenu({"View", "Well Inspector"}))
            return nullptr;
    Drain();
    if (!document->m_pWellInspector || !document->m_pWellInspector->IsWindowVisible()) {
        ADD_FAILURE() << "View > Well Inspector showed no inspector";
        return nullptr;
    }
    return document->m_pWellInspector;
}

QWidget* EndToEndTest::InspectorViewport(CSHDoc* document)
{
    CSHWellInspector* inspector = document ? document->m_pWellInspector : nullptr;
    return inspector && inspector->Grid().View() ? inspector->Grid().View()->viewport() : nullptr;
}

// Rows start at 1, so 0 can mean not found. The failure is recorded here with the detectors that
// were listed, and callers simply return.
unsigned EndToEndTest::InspectorRow(CSHDoc* document, const std::string& detector)
{
    CSHWellInspector* inspector = document ? document->m_pWellInspector : nullptr;
    if (!inspector) {
        ADD_FAILURE() << "no well inspector";
        return 0;
    }
    std::vector<std::string> shown;
    for (ROWCOL r = 1; r <= inspector->Grid().GetRowCount(); ++r) {
        shown.push_back(inspector->Grid().GetValueRowCol(r, kInspColDetector));
        if (shown.back() == detector)
            return static_cast<unsigned>(r);
    }
    ADD_FAILURE() << "the inspector lists no detector " << detector << " among " << ::testing::PrintToString(shown);
    return 0;
}

// Needs an open inspector. The callers below have that from InspectorRow, which gives 0 without
// one.
QPoint EndToEndTest::InspectorCell(CSHDoc* document, unsigned row, unsigned col)
{
    return Centre(document->m_pWellInspector->Grid().CalcRectFromRowCol(row, col));
}

bool EndToEndTest::UseDetector(CSHDoc* document, const std::string& detector)
{
    const unsigned row = InspectorRow(document, detector);
    if (!row)
        return false;
    // A ticked box would be taken off again.
    if (document->m_pWellInspector->Grid().GetValueRowCol(row, kInspColUse) == "1")
        return true;
    QTest::mouseClick(InspectorViewport(document), Qt::LeftButton, Qt::NoModifier,
                      InspectorCell(document, row, kInspColUse));
    Drain();
    // Read back from the grid, so a click that did not take gives false.
    return document->m_pWellInspector->Grid().GetValueRowCol(row, kInspColUse) == "1";
}

bool EndToEndTest::ChooseTask(CSHDoc* document, const std::string& detector, const QString& task)
{
    const unsigned row = InspectorRow(document, detector);
    if (!row)
        return false;
    // The click makes the grid open its list over the cell, and Drain lets that list appear before
    // it is looked for.
    QTest::mouseClick(InspectorViewport(document), Qt::LeftButton, Qt::NoModifier,
                      InspectorCell(document, row, kInspColTask));
    Drain();
    auto* combo = OpenCellEditor<QComboBox>(document->m_pWellInspector->Grid().View());
    // A missing list and a list without the task both end up as -1 and share one message.
    const int at = combo ? combo->findText(task) : -1;
    if (at < 0) {
        ADD_FAILURE() << "no task list with " << task.toStdString();
        return false;
    }
    combo->setCurrentIndex(at);
    emit combo->activated(at);
    Drain();
    // The cell has to show the new task, not just the list, since only then has the grid taken the
    // value over.
    return document->m_pWellInspector->Grid().GetValueRowCol(row, kInspColTask) == task.toStdString();
}

bool EndToEndTest::TypeQuantity(CSHDoc* document, const std::string& detector, const QString& quantity)
{
    const unsigned row = InspectorRow(document, detector);
    if (!row)
        return false;
    QTest::mouseClick(InspectorViewport(document), Qt::LeftButton, Qt::NoModifier,
                      InspectorCell(document, row, kInspColQuantity));
    Drain();
    auto* edit = OpenCellEditor<QLineEdit>(document->m_pWellInspector->Grid().View());
    if (!edit) {
        ADD_FAILURE() << "the quantity cell of " << detector << " opened no edit box";
        return false;
    }
    // The old value is selected so that typing replaces it, and Return commits the edit. True
    // means that the typing was done; the cell's text is not compared.
    edit->selectAll();
    QTest::keyClicks(edit, quantity);
    QTest::keyClick(edit, Qt::Key_Return);
    Drain();
    return true;
}

bool EndToEndTest::TypeSampleName(CSHDoc* document, const QString& name)
{
    CSHWellInspector* inspector = document ? document->m_pWellInspector : nullptr;
    auto* edit = inspector ? qobject_cast<QLineEdit*>(inspector->GetDlgItem(IDC_WI_SAMPLENAME)->GetWidget()) : nullptr;
    if (!edit) {
        ADD_FAILURE() << "no sample name box";
        return false;
    }
    // The box must have the focus first, or the Tab below would not take it away and the name
    // would not be written.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, name);
    // The name is written when the box loses the focus.
    QTest::keyClick(edit, Qt::Key_Tab);
    Drain();
    return true;
}

bool EndToEndTest::ClickOmit(CSHDoc* document)
{
    CSHWellInspector* inspector = document ? document->m_pWellInspector : nullptr;
    auto* box = inspector ? qobject_cast<QAbstractButton*>(inspector->GetDlgItem(IDC_WI_OMIT)->GetWidget()) : nullptr;
    if (!box) {
        ADD_FAILURE() << "no Omit Well box";
        return false;
    }
    // One click whatever the box shows at the moment. Unlike UseDetector, this does not look at
    // the state first.
    QTest::mouseClick(box, Qt::LeftButton);
    Drain();
    return true;
}

bool EndToEndTest::ClickButton(QWidget* root, const QString& text)
{
    auto* button = FindByText<QAbstractButton>(root, text);
    // A user could not press a hidden or disabled button, so the step fails instead of sending the
    // click.
    if (!button || !button->isEnabled() || !button->isVisible()) {
        ADD_FAILURE() << "button " << text.toStdString() << (button ? " not clickable" : " not found");
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    Drain();
    return true;
}

CSHDoc* EndToEndTest::NewDocument(const QString& assay, const QString& container, const QString& templateEntry)
{
    // Compared after the dialog, so that a document that was open before is not taken for the new
    // one.
    const size_t before = Documents().size();
    bool chosen = false;
    OnDialog(orvex::shell::IDD_NEWPLATEAPP, [&](CDialog& d) {
        const struct {
            int id;
            QString entry;
        } picks[] = {{orvex::shell::IDC_NEW_ASSAY, assay}, {orvex::shell::IDC_NEW_CONTAINER, container}, {orvex::shell::IDC_NEW_TEMPLATE, templateEntry}};
        for (const auto& p : picks) {
            auto* box = qobject_cast<QComboBox*>(d.GetDlgItem(p.id)->GetWidget());
            const int at = box ? box->findText(p.entry) : -1;
            if (at < 0) {
                QStringList listed;
                for (int i = 0; box && i < box->count(); ++i)
                    listed << box->itemText(i);
                ADD_FAILURE() << "New Document lists no " << p.entry.toStdString() << " among "
                              << listed.join(", ").toStdString();
                // The dialog must be ended here, or its loop would go on and the menu click that
                // opened it would not return.
                d.OnCancel();
                return;
            }
            // As a user picks from the list: the choice's own handlers run.
            box->setCurrentIndex(at);
            emit box->activated(at);
        }
        // Reached only when all three lists held their entry. A cancelled dialog leaves it false
        // and the caller gets null.
        chosen = true;
        Grab(d.GetWidget(), "new-document");
        auto* ok = qobject_cast<QAbstractButton*>(d.GetDlgItem(IDOK)->GetWidget());
        if (ok)
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            d.OnOK();
    });
    if (!ClickMenu({"File", "New"}) || !chosen)
        return nullptr;
    Drain();
    if (Documents().size() != before + 1) {
        ADD_FAILURE() << "New Document made no document; boxes: " << ::testing::PrintToString(Boxes());
        return nullptr;
    }
    return Documents().back();
}

std::vector<std::string> EndToEndTest::Boxes() const
{
    std::vector<std::string> texts;
    for (const auto& call : presenter.MessageBoxes())
        texts.push_back(call.text);
    return texts;
}

// The document writes the instrument's address through the pointer passed as a number, and it
// stays null if nothing is written. The cast at the end checks nothing, so it holds only while the
// instrument is a CInstrumentKTC.
CInstrumentKTC* EndToEndTest::Instrument(CSHDoc* document) const
{
    IDC* idc = nullptr;
    if (document)
        document->DoCommand(document, SH_CMD_GETDC, 0, reinterpret_cast<intptr_t>(&idc));
    return static_cast<CInstrumentKTC*>(idc);
}

bool EndToEndTest::RunUntil(CInstrumentKTC& instrument, const std::function<bool()>& until, int maxSteps)
{
    // The run bench gives up on a run that makes no progress; a slow one
    // goes on as long as it moves.
    const bool ok = martentest::DriveRun(clock, instrument, until, maxSteps);
    Drain();
    return ok;
}

bool EndToEndTest::RunToEnd(CInstrumentKTC& instrument, int maxSteps)
{
    // Both parts are needed: the phase can be back at ready while the worker is still finishing,
    // and CloseProgram expects no worker. Before a run starts the condition already holds, so
    // start the run first.
    return RunUntil(
        instrument, [&] { return instrument.RunPhase() == kPhaseReady && !instrument.IsWorkerAlive(); }, maxSteps);
}

fs::path EndToEndTest::Grab(QWidget* widget, const std::string& name)
{
    // The path is returned even when nothing could be saved. The failure is recorded, and the test
    // goes on.
    const fs::path png = OutDir() / (name + ".png");
    if (!widget) {
        ADD_FAILURE() << "nothing to grab for " << name;
        return png;
    }
    const QImage shot = widget->grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString(png.string()), "PNG")) << png;
    return png;
}

fs::path EndToEndTest::PrintNextJobTo(const std::string& name)
{
    // Names the target for one coming print job. A file left from an earlier run is removed, so
    // that it cannot pass for the new print if the job does not happen.
    m_nextPdf = OutDir() / (name + ".pdf");
    std::error_code ec;
    fs::remove(m_nextPdf, ec);
    return m_nextPdf;
}

std::string EndToEndTest::PdfText(const fs::path& pdf, bool bbox)
{
    const auto result =
        orvex::testing::RunCommand(std::string("pdftotext ") + (bbox ? "-bbox " : "-layout ") + Quoted(pdf.string()) + " -");
    EXPECT_EQ(result.status, 0) << "pdftotext failed on " << pdf;
    // The typesetter joins letters into ligature glyphs ("fi" of
    // "Quantification"): spelt out again, the text reads as it was written.
    std::string text = result.output;
    // Each of these glyphs takes three bytes in UTF-8, hence the fixed length in the replacement.
    // The letters put in contain no such glyph, so searching on from the same place comes to an
    // end.
    static const struct {
        const char *glyph, *letters;
    } ligatures[] = {{"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"},
                     {"\xEF\xAC\x83", "ffi"}, {"\xEF\xAC\x84", "ffl"}};
    for (const auto& l : ligatures)
        for (size_t at = text.find(l.glyph); at != std::string::npos; at = text.find(l.glyph, at))
            text.replace(at, 3, l.letters);
    return text;
}

orvex::testing::CommandResult EndToEndTest::Walk(const fs::path& document)
{
    // The document is read by a separate Python script, so a mistake shared by the program's own
    // writer and reader does not hide itself.
    return orvex::testing::RunCommand("/usr/bin/python3 " + Quoted(ENDTOEND_KVR_WALKER) + " " + Quoted(document.string()));
}

// Reads the saved file back into a fresh manager, not the one of the open document. Equal limits
// ask for an exact number of frames, and wellStep must be above 0 for the well loop to advance.
void EndToEndTest::ExpectFramesOnDisk(const fs::path& document, const char* status, int minFrames, int maxFrames,
                                      int wellStep)
{
    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(document.c_str(), false), 0);
    EXPECT_EQ(back.GetAcquisitionStatus(), status);
    const int frames = back.GetDataFrameCount(kRawDataType);
    EXPECT_GE(frames, minFrames);
    EXPECT_LE(frames, maxFrames);
    for (int f = 0; f < frames; ++f)
        for (int w = 1; w <= 96; w += wellStep) {
            // Both numbers in the record start at 1 while the frame index starts at 0, so frame 0
            // has to hold 1. A step of 7 looks at wells 1, 8, 15 and so on up to 92, which is 14
            // wells of each frame.
            KVR2WellRecord r{};
            ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, w, kRawDataType));
            EXPECT_EQ(r.header[0], w);
            EXPECT_EQ(r.header[4], f + 1);
        }
    const auto walk = Walk(document);
    EXPECT_EQ(walk.status, 0) << walk.output;
}

} // namespace endtoend
