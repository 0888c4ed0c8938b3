// The framework as a host meets it: both stand-in libraries loaded into one
// process with dlopen, driven through their two exports only.
#include "Dialog.h"
#include "IAP.h"
#include "Menu.h"
#include "ModuleScope.h"
#include "OnSelectWell.h"
#include "PresentationGraphics.h"
#include "RequestIds.h"
#include "TestApplicationIds.h"
#include "TestSupport.h"
#include "Util.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

using orvex::testing::RecordingHost;

namespace {

// The sweep in EveryOtherIdAnswersZeroAndSendsNothing leaves these ids out. An event id that the
// applications come to handle belongs here too, or the sweep fails as soon as it sends a request
// or writes through its data.
constexpr int kHandledEvents[] = {4000, 4002, 4005, 4008, 4009, 4010, 4011, 4021};

bool IsHandledEvent(int id) { return std::find(std::begin(kHandledEvents), std::end(kHandledEvents), id) != std::end(kHandledEvents); }

std::string ModulePath(char variant)
{
    return std::string(APPS_TEST_MODULES) + "/debug_test_app_" + variant + ".so";
}

// One loaded stand-in library and its two exports.
struct Library {
    // A failed load is not reported here: handle and both entry points stay null, and SetUp
    // asserts on them so that the test fails with a message.
    explicit Library(char variant) : path(ModulePath(variant))
    {
        // RTLD_NOW resolves functions at load, so a missing one fails here and not in the middle
        // of a test. RTLD_LOCAL keeps each library's symbols out of the lookups of those loaded
        // later; both export the same two names, which are therefore looked up through the
        // library's own handle.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        info = reinterpret_cast<GetApplicationInfoProc>(dlsym(handle, kGetApplicationInfoName));
        create = reinterpret_cast<CreateApplicationProc>(dlsym(handle, kCreateApplicationName));
    }
    std::string path;
    void* handle = nullptr;
    GetApplicationInfoProc info = nullptr;
    CreateApplicationProc create = nullptr;
};

// Both libraries stay loaded for the whole process, as a host keeps them.
Library& LibraryA()
{
    // Loaded at the first call and never closed, since Library has no destructor. State inside the
    // library therefore carries over from one test to the next within a process.
    static Library lib('A');
    return lib;
}
Library& LibraryB()
{
    static Library lib('B');
    return lib;
}

// The program folder the libraries start the chart kit from.
void UseProgramFolder(const std::string& folder) { orvex::util::SetProgramPathForTesting(folder + "/orvexk4q"); }

class PlugInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, LibraryA().handle) << dlerror();
        ASSERT_NE(nullptr, LibraryB().handle) << dlerror();
        ASSERT_NE(nullptr, LibraryA().create);
        ASSERT_NE(nullptr, LibraryB().create);
        // Each test starts with the real program folder; one that needs another folder has to set
        // it in its own body.
        UseProgramFolder(APPS_TEST_BIN);
        m_modals.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    }
    void TearDown() override
    {
        // Runs after the test body, whose RecordingHost is a local and already gone, so
        // DestroyApplication must get by without its host. The application pointers are dead after
        // this loop.
        for (IAP* app : m_apps)
            app->DestroyApplication();
        orvex::util::SetProgramPathForTesting({});
    }

    // A started application of a library with this host.
    IAP* Start(Library& lib, CXDispatch* host)
    {
        // A null result is handed on without a failure of its own, so each test decides whether
        // that is expected.
        IAP* app = lib.create(host);
        if (app) {
            // Recorded before the start is checked, so TearDown also ends an application whose
            // CreateApplication reported an error.
            m_apps.push_back(app);
            EXPECT_EQ(0, app->CreateApplication().GetID());
        }
        return app;
    }

    // Message boxes get their answers from ScriptAnswer, given before the call that shows the box;
    // the tests count the boxes through MessageBoxes.
    orvex::testing::StrictPresenter m_presenter;
    // Every dialog is scripted: one without a script fails, never waits.
    orvex::fw::ScriptedModals m_modals;
    std::vector<IAP*> m_apps;
};

TEST_F(PlugInTest, EachLibraryExportsExactlyTheTwoEntryPoints)
{
    for (Library* lib : {&LibraryA(), &LibraryB()}) {
        // nm lists the dynamic symbols the library defines and leaves out those it imports. The
        // sets must be equal, so a helper exported by accident fails the test just as a missing
        // entry point does.
        const auto result = orvex::testing::RunCommand("nm -D --defined-only '" + lib->path + "'");
        ASSERT_EQ(0, result.status) << lib->path;
        EXPECT_EQ((std::set<std::string>{"CreateApplication", "GetApplicationInfo"}),
                  orvex::testing::SymbolNames(result.output))
            << result.output;
    }
}

// The record is filled with 0xFF first, so a byte the library leaves alone can be told from one it
// sets to zero.
TEST_F(PlugInTest, ApplicationInfoWritesOnlyTheContractsBytes)
{
    const std::string expectedName = "Debug Test Application A";
    TAGAPPINFO info;
    std::memset(&info, 0xFF, sizeof info);
    ASSERT_EQ(0, LibraryA().info(&info));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    EXPECT_EQ(kAppTypeAbsoluteQuant, info.nType);
    EXPECT_EQ(kAppStampAnalysis, info.nVersion);
    EXPECT_EQ(expectedName, std::string(info.szName));
    // The name has 24 characters, so end is 8 + 24 = 32. Byte 32 ends the name and byte 33 is the
    // empty name that ends the list.
    const size_t end = 8 + expectedName.size(); // the terminator
    for (size_t i = 0; i < sizeof info; ++i) {
        // Zeros are expected at 32 and 33, in nReserved at 264 and 265, and from 268 to the end.
        // Bytes 34 to 263 and the padding at 266 and 267 must still be 0xFF. The first eight bytes
        // hold the two numbers compared above.
        const bool written = i < 8 || (i >= 8 && i <= end + 1) || i == 264 || i == 265 || i >= 268;
        if (i >= 8 && i < end)
            continue; // the name's characters, compared above
        if (written && i >= 8) {
            EXPECT_EQ(0, bytes[i]) << "byte " << i;
        } else if (!written) {
            EXPECT_EQ(0xFF, bytes[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(-1, LibraryA().info(nullptr));
}

// The expectations hold only while neither library has made an application earlier in this
// process, because a library remembers that it has tried to start the chart kit.
TEST_F(PlugInTest, ChartKitStartsOncePerLibraryAlsoAfterAFailure)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path empty = fs::temp_directory_path() / ("apps_noprogram_" + std::to_string(getpid()));
    fs::create_directories(empty);
    UseProgramFolder(empty.string());
    RecordingHost host;
    // Later counts are compared with this one, so references taken before the test do not matter.
    const int before = CPresentationGraphics::GetRefCount();

    m_presenter.ScriptAnswer(orvex::IDOK); // "Failed to LoadLibrary(pgsdk32.so)"
    EXPECT_EQ(nullptr, LibraryA().create(&host));
    EXPECT_EQ(before, CPresentationGraphics::GetRefCount());
    ASSERT_EQ(1u, m_presenter.MessageBoxes().size());

    // The module is there now, but library A does not ask again.
    UseProgramFolder(APPS_TEST_BIN);
    // The second attempt gives a working application without the chart kit: the count stays where
    // it was and no new message appears.
    EXPECT_NE(nullptr, Start(LibraryA(), &host));
    EXPECT_EQ(before, CPresentationGraphics::GetRefCount());

    // Two applications of library B raise the count by one, not two. Its success also shows that
    // the failure was remembered by library A alone.
    EXPECT_NE(nullptr, Start(LibraryB(), &host));
    EXPECT_NE(nullptr, Start(LibraryB(), &host));
    EXPECT_EQ(before + 1, CPresentationGraphics::GetRefCount());
    EXPECT_EQ(1u, m_presenter.MessageBoxes().size());
    fs::remove_all(empty);
}

TEST_F(PlugInTest, RequestsOfStartUpMenusSaveAndCommandsInOrder)
{
    RecordingHost host;
    int hasPlateInfo = 1;
    host.AnswerData(SH_CMD_HASPLATEINFO, hasPlateInfo);
    std::vector<std::string> tasks;
    // The task name arrives as a pointer to a CString in data; its text is copied into the list
    // during the call.
    host.On(SH_CMD_ADDTASK, [&](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        tasks.push_back(*reinterpret_cast<CString*>(data));
        return CXErr(0);
    });
    std::vector<std::string> menuTexts;
    // The menu handle comes in param and its title in data. Title and items are joined with bars,
    // so an item without text shows as two bars in a row.
    auto keepMenu = [&](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        std::string all = reinterpret_cast<const char*>(data);
        CMenu menu;
        // Attach makes this CMenu the holder of the handle, as a host that takes the menu over
        // would be.
        menu.Attach(reinterpret_cast<HMENU>(param));
        for (int i = 0; i < menu.GetMenuItemCount(); ++i)
            all += "|" + menu.GetMenuString(static_cast<UINT>(i), MF_BYPOSITION);
        menuTexts.push_back(all);
        return CXErr(0);
    };
    host.On(SH_CMD_INSERTMENU, keepMenu);
    host.On(SH_CMD_INSERTFILESUBMENU, keepMenu);

    // Starting the application accounts for the first nine expected requests, from the file
    // manager to the file submenu. The five events sent below add one each. The popup is empty, so
    // its event leads to the plate question and nothing more.
    IAP* app = Start(LibraryA(), &host);
    ASSERT_NE(nullptr, app);
    CMenu popup;
    popup.CreatePopupMenu();
    app->DoCommand(nullptr, AP_EVENT_ONACTIVATEVIEW, 0, 0);
    app->DoCommand(nullptr, AP_EVENT_ONDOCUMENTSAVED, 0, 0);
    app->DoCommand(nullptr, AP_EVENT_ONINITMENUPOPUP, 0, reinterpret_cast<intptr_t>(&popup));
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYSISSETTINGS, 0);
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 4010, 0);

    struct Expected {
        int32_t request;
        intptr_t param; // -2: a pointer (not null)
        intptr_t data;  // -2: a pointer (not null)
    };
    // Addresses change from run to run, so -2 asks only for a value other than null. The name
    // request passes a buffer in param and its size, 256, in data.
    const Expected expected[] = {
        {SH_CMD_GETFILEMANAGER, 0, -2}, {SH_CMD_GETKX, 0, -2}, {SH_CMD_GETQZ, 0, -2},
        {SH_CMD_GETAPPLICATIONNAME, -2, 256}, {SH_CMD_ADDTASK, 0, -2}, {SH_CMD_ADDTASK, 0, -2},
        {SH_CMD_ADDTASK, 0, -2}, {SH_CMD_INSERTMENU, -2, -2}, {SH_CMD_INSERTFILESUBMENU, -2, -2},
        {SH_CMD_SHOWWELLINSPECTOR, 0, 1}, {SH_CMD_SETMODIFIED, 0, 0}, {SH_CMD_HASPLATEINFO, 0, -2},
        {SH_CMD_ANALYSISSETTINGS, 0, 0}, {SH_CMD_OMITWELL, 1, 0},
    };
    const auto& calls = host.Calls();
    // Stops on a different count, since the loop below indexes both lists with the same i.
    ASSERT_EQ(std::size(expected), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(app, calls[i].sender);
        EXPECT_EQ(expected[i].request, calls[i].request);
        if (expected[i].param == -2)
            EXPECT_NE(0, calls[i].param);
        else
            EXPECT_EQ(expected[i].param, calls[i].param);
        if (expected[i].data == -2)
            EXPECT_NE(0, calls[i].data);
        else
            EXPECT_EQ(expected[i].data, calls[i].data);
    }
    EXPECT_EQ((std::vector<std::string>{"Unknown", "Standard", "NTC"}), tasks);
    // The library's own menus, the host owning them now.
    EXPECT_EQ((std::vector<std::string>{
                  "&Analysis|&Analyze|A&nalysis Settings...||&Display||&Omit Well",
                  "&Export|Sample Setup...|Results A...",
              }),
              menuTexts);
}

TEST_F(PlugInTest, StartUpWithAHostThatAnswersNothing)
{
    RecordingHost host; // every request answers -1 and writes nothing
    // Fills the whole buffer, so an application that relied on the host for a terminator would
    // read past its end.
    host.On(SH_CMD_GETAPPLICATIONNAME, [](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        std::memset(reinterpret_cast<char*>(param), 'x', static_cast<size_t>(data)); // no terminator
        return CXErr(0);
    });
    IAP* app = Start(LibraryB(), &host);
    ASSERT_NE(nullptr, app);
    // Shows that the handler above was really reached.
    EXPECT_EQ(1, host.CountOf(SH_CMD_GETAPPLICATIONNAME));
    // Without the host's objects every event still answers 0.
    for (int id : {4000, 4002, 4005, 4008, 4009, 4011})
        EXPECT_EQ(0, app->DoCommand(nullptr, id, 0, 0).GetID()) << id;

    IAP* orphan = Start(LibraryA(), nullptr);
    ASSERT_NE(nullptr, orphan);
    // With a null host there is nobody to ask about the plate. The "&Analyze" item gives the popup
    // event a text to recognise, so more than the empty case is run.
    CMenu popup;
    popup.CreatePopupMenu();
    popup.AppendMenu(MF_STRING, 5900, "&Analyze");
    for (int id : {4000, 4002, 4005, 4010})
        EXPECT_EQ(0, orphan->DoCommand(nullptr, id, 0, 0).GetID()) << id;
    EXPECT_EQ(0, orphan->DoCommand(nullptr, 4011, 0, reinterpret_cast<intptr_t>(&popup)).GetID());
}

TEST_F(PlugInTest, EveryOtherIdAnswersZeroAndSendsNothing)
{
    RecordingHost host;
    IAP* app = Start(LibraryA(), &host);
    ASSERT_NE(nullptr, app);
    // Drops the requests made at start-up, so that any call seen in the loop comes from the id
    // just sent.
    host.ClearCalls();
    for (int id = 0; id <= 6000; ++id) {
        if (IsHandledEvent(id))
            continue;
        // A marker the data pointer leads to: an id that wrote an answer would change the -1. The
        // assertions stop at the first bad id instead of reporting thousands.
        int word = -1;
        ASSERT_EQ(0, app->DoCommand(nullptr, id, 0, reinterpret_cast<intptr_t>(&word)).GetID()) << id;
        ASSERT_EQ(-1, word) << id;
        ASSERT_TRUE(host.Calls().empty()) << id;
    }
}

TEST_F(PlugInTest, EventsReachTheirHooksOnlyWithData)
{
    RecordingHost host;
    IAP* app = Start(LibraryA(), &host);
    ASSERT_NE(nullptr, app);
    host.ClearCalls();
    // The first round sends null data, and none of these events may reach the host. The second
    // round sends the same events with data, followed by the analyze command, which needs none.
    app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, 0);
    app->DoCommand(nullptr, AP_EVENT_SELECTIONCHANGED, 0, 0);
    app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, 0);
    app->DoCommand(nullptr, AP_EVENT_ONINITMENUPOPUP, 0, 0);
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_CANANALYZE, 0);
    EXPECT_TRUE(host.Calls().empty());

    CWnd window;
    ONSELECTWELL selection;
    selection.wellCount = 96;
    SelectWell(selection, 3);
    int canAnalyze = 0;
    // Only the address matters: the hook has to receive the same pointer.
    int cell = 7;
    app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
    app->DoCommand(nullptr, AP_EVENT_SELECTIONCHANGED, 0, reinterpret_cast<intptr_t>(&selection));
    app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell));
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_CANANALYZE, reinterpret_cast<intptr_t>(&canAnalyze));
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0);
    EXPECT_EQ(1, canAnalyze);
    const auto& calls = host.Calls();
    // Five commands but four calls, because AP_CMD_CANANALYZE answers through its data pointer
    // alone and sends no request.
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ(kTestHookInitialUpdate, calls[0].request);
    EXPECT_EQ(reinterpret_cast<intptr_t>(&window), calls[0].data);
    EXPECT_EQ(kTestHookSelection, calls[1].request);
    EXPECT_EQ(4, calls[1].data); // well 3 is bit 2
    EXPECT_EQ(kTestHookDrawWell, calls[2].request);
    EXPECT_EQ(reinterpret_cast<intptr_t>(&cell), calls[2].data);
    EXPECT_EQ(kTestHookAnalyze, calls[3].request);
}

// Counts the redraws the application asks for.
class CountingWnd : public CWnd {
public:
    // Counts instead of passing the call on to CWnd; UpdateWindow is empty for the same purpose,
    // so nothing is painted.
    void Invalidate(BOOL) override { ++invalidated; }
    void UpdateWindow() override {}
    int invalidated = 0;
};

TEST_F(PlugInTest, DisplayModeRedrawsOnlyOverTheApplicationsGrid)
{
    RecordingHost host;
    int gridMode = 0;
    // gridMode is captured by reference, so each case changes the host's answer without a new
    // handler.
    host.On(SH_CMD_GETPLATEGRIDMODE, [&](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        *reinterpret_cast<int*>(data) = gridMode;
        return CXErr(0);
    });
    IAP* app = Start(LibraryA(), &host);
    ASSERT_NE(nullptr, app);
    CountingWnd window;
    // Gives the application the window it redraws later; no command below passes it again.
    app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
    // Grids 0 and 1 give no redraw, while grid 2 gives one for either of the two mode commands
    // tried.
    const struct {
        int grid;
        UINT command;
        int redraws;
    } cases[] = {{0, 4008, 0}, {1, 4009, 0}, {2, 4007, 1}, {2, 4009, 1}};
    for (const auto& c : cases) {
        gridMode = c.grid;
        window.invalidated = 0;
        host.ClearCalls();
        app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, c.command, 0);
        // The grid is asked for once per command, so an answer from an earlier case is not reused.
        EXPECT_EQ(1, host.CountOf(SH_CMD_GETPLATEGRIDMODE)) << c.command;
        EXPECT_EQ(c.redraws, window.invalidated) << c.grid << " " << c.command;
    }
    window.invalidated = 0;
    // Analyzing redraws as well, once, with gridMode still at 2 from the last case.
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0);
    EXPECT_EQ(1, window.invalidated);
}

// Both libraries answer 0 to command 4999 and send the host nothing. They differ in the message
// alone: A stays silent and B shows a box.
TEST_F(PlugInTest, UnknownCommandsAreTheApplicationsChoice)
{
    RecordingHost host;
    IAP* quiet = Start(LibraryA(), &host);
    IAP* loud = Start(LibraryB(), &host);
    ASSERT_TRUE(quiet && loud);
    host.ClearCalls();
    EXPECT_EQ(0, quiet->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 4999, 0).GetID());
    EXPECT_TRUE(m_presenter.MessageBoxes().empty());
    // Scripted only after the silent application has run, so the answer cannot serve a box shown
    // by the wrong library.
    m_presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_EQ(0, loud->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 4999, 0).GetID());
    ASSERT_EQ(1u, m_presenter.MessageBoxes().size());
    EXPECT_EQ("Command Not Handled", m_presenter.MessageBoxes()[0].text);
    EXPECT_TRUE(host.Calls().empty());
}

// Both libraries use dialog number 132, so the current resource module decides which dialog
// appears.
TEST_F(PlugInTest, EachLibrarysDialogComesFromItsOwnResources)
{
    RecordingHost host;
    IAP* a = Start(LibraryA(), &host);
    IAP* b = Start(LibraryB(), &host);
    ASSERT_TRUE(a && b);
    std::vector<std::string> captions, modules;
    // Two scripts for the same number, one for each library's dialog. Each notes the caption and
    // the resource module in force while its dialog is open.
    for (int i = 0; i < 2; ++i)
        m_modals.Add(132, [&](CDialog& dialog) {
            captions.push_back(dialog.GetWindowText());
            modules.push_back(orvex::fw::CurrentResourceModule());
            dialog.EndDialog(IDOK);
        });
    {
        // Acts as the host's own module. Each command must switch to its library for the dialog
        // and put "host" back before it returns.
        ResourceModuleScope outer("host");
        a->DoCommand(nullptr, AP_EVENT_REPORTSETTINGS, 0, 0);
        EXPECT_EQ("host", orvex::fw::CurrentResourceModule());
        b->DoCommand(nullptr, AP_EVENT_REPORTSETTINGS, 0, 0);
        EXPECT_EQ("host", orvex::fw::CurrentResourceModule());
    }
    EXPECT_EQ((std::vector<std::string>{"Report Settings A", "Report Settings B"}), captions);
    ASSERT_EQ(2u, modules.size());
    // canonical resolves links and relative parts, so two spellings of the same file compare
    // equal.
    EXPECT_EQ(std::filesystem::canonical(LibraryA().path), std::filesystem::canonical(modules[0]));
    EXPECT_EQ(std::filesystem::canonical(LibraryB().path), std::filesystem::canonical(modules[1]));
    // The applications share one host, so each adds one request.
    EXPECT_EQ(2, host.CountOf(kTestHookReportSettings));
}

// The popup every case starts from: "&Analyze", "&Display" (three modes),
// "&Export" (three exports), or near-miss texts for the same items.
struct PopupCase {
    // False gives "&analyze", "Display" and "Export", which differ only by case or by the
    // ampersand: the texts must match exactly.
    bool texts;
    // What the host answers to SH_CMD_HASPLATEINFO.
    int hasPlateInfo;
    UINT modeCommand; // 0: the display mode stays 0
    int checked;      // the display item expected checked, -1 none
    // Concerns the second and third export; the first is expected enabled in every case.
    bool exportsEnabled;
};

TEST_F(PlugInTest, PopupRules)
{
    // With exact texts, command 4009 checks item 4009 - 4007 = 2, and a missing plate turns off
    // the last two exports. With near-miss texts nothing is checked and all exports stay enabled,
    // even without plate information.
    const PopupCase cases[] = {
        {true, 1, 0, 0, true},     {true, 0, 0, 0, false},   {true, 1, 4008, 1, true},
        {true, 0, 4009, 2, false}, {false, 0, 4009, -1, true}, {false, 1, 0, -1, true},
    };
    for (const PopupCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.texts) + " " + std::to_string(c.hasPlateInfo) + " " +
                     std::to_string(c.modeCommand));
        // A new host and application for each case, so the display mode starts at 0 again.
        RecordingHost host;
        host.AnswerData(SH_CMD_HASPLATEINFO, c.hasPlateInfo);
        host.AnswerData(SH_CMD_GETPLATEGRIDMODE, 0);
        IAP* app = Start(LibraryA(), &host);
        ASSERT_NE(nullptr, app);
        if (c.modeCommand)
            app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, c.modeCommand, 0);

        CMenu popup;
        popup.CreatePopupMenu();
        CMenu display, exports;
        display.CreatePopupMenu();
        exports.CreatePopupMenu();
        for (int i = 0; i < 3; ++i) {
            display.AppendMenu(MF_STRING, 4007 + i, "mode");
            exports.AppendMenu(MF_STRING, 4001 + i, "export");
        }
        popup.AppendMenu(MF_STRING, 5900, c.texts ? "&Analyze" : "&analyze");
        // Detach lets go of the handle, so the popup alone owns the submenu when the local CMenu
        // goes out of scope.
        popup.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(display.Detach()), c.texts ? "&Display" : "Display");
        popup.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(exports.Detach()), c.texts ? "&Export" : "Export");
        // Start-up and the mode command have sent requests of their own, which must not enter the
        // counts below.
        host.ClearCalls();
        app->DoCommand(nullptr, AP_EVENT_ONINITMENUPOPUP, 1, reinterpret_cast<intptr_t>(&popup));

        EXPECT_EQ(1, host.CountOf(SH_CMD_HASPLATEINFO));
        // The plate is asked for whatever the texts are, but the data flag hook is called only
        // when they match.
        EXPECT_EQ(c.texts ? 1 : 0, host.CountOf(kTestHookDataFlag));
        CMenu* d = popup.GetSubMenu(1);
        CMenu* e = popup.GetSubMenu(2);
        ASSERT_TRUE(d && e);
        for (int i = 0; i < 3; ++i) {
            // With checked at -1 no index matches, so every display item must be unchecked.
            EXPECT_EQ(i == c.checked, (d->GetMenuState(i, MF_BYPOSITION) & MF_CHECKED) != 0) << "display " << i;
            // Either flag, grayed or disabled, makes the item count as not enabled.
            const bool enabled = (e->GetMenuState(i, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) == 0;
            EXPECT_EQ(i == 0 || c.exportsEnabled, enabled) << "export " << i;
        }
    }
}

} // namespace
