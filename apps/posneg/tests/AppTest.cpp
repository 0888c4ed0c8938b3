// The plus/minus application object on a recording document host: its
// start-up, its views on the real presentation panels, the analysis
// sequence, the menus and the command routing; and the PosNeg module as
// the program loads it.
#include "IAP.h"
#include "IQZ.h"
#include "Menu.h"
#include "PMAnalysis.h"
#include "PMInternal.h"
#include "PMResultsViewer.h"
#include "PMTestHost.h"
#include "PlugInModule.h"
#include "QZTabPanel.h"
#include "AppFakes.h"
#include "RequestIds.h"
#include "TestSupport.h"
#include "Util.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using pmtest::PMHost;

namespace {

// The requests of a host from the first of a set on, in order, without the
// ones not named.
std::vector<int32_t> RequestsAmong(const orvex::testing::RecordingHost& host, const std::set<int32_t>& wanted)
{
    // Repeats are kept, so comparing the list checks how often a request was sent as well as the
    // order.
    std::vector<int32_t> out;
    for (const auto& c : host.Calls())
        if (wanted.count(c.request))
            out.push_back(c.request);
    return out;
}

class AppTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        // Set before CreateApplication, which asks the host for it.
        host.kx = &kx;
        host.Reading(true, true);
        app = new CPMInternal(&host, nullptr);
    }
    void TearDown() override
    {
        // A test that destroys the application itself has to set app to null, or it would be
        // destroyed a second time here.
        if (app)
            app->DestroyApplication();
        // Some tests change this path, which is not part of the fixture; without the reset it
        // would carry over into the next test.
        orvex::util::SetProgramPathForTesting({});
    }
    // Drops the error DoCommand returns, so tests that use this judge by the requests and message
    // boxes.
    void Command(UINT id, intptr_t data = 0) { app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, id, data); }

    PMHost host;
    aptest::RecordingKX kx;
    orvex::RecordingPresenter presenter;
    orvex::ScopedPresenter scope{presenter};
    CPMInternal* app = nullptr;
};

TEST_F(AppTest, StartUpRegistersTasksAndInspectorMode)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    // Only the named requests are compared; others may lie between them. The file manager is asked
    // for twice, first and last.
    EXPECT_EQ((std::vector<int32_t>{SH_CMD_GETFILEMANAGER, SH_CMD_GETKX, SH_CMD_GETQZ, SH_CMD_GETAPPLICATIONNAME,
                                    SH_CMD_ADDTASK, SH_CMD_ADDTASK, SH_CMD_ADDTASK, SH_CMD_ADDTASK,
                                    SH_CMD_SETINSPECTORPOSNEGMODE, SH_CMD_GETFILEMANAGER}),
              RequestsAmong(host, {SH_CMD_GETFILEMANAGER, SH_CMD_GETKX, SH_CMD_GETQZ, SH_CMD_GETAPPLICATIONNAME,
                                   SH_CMD_ADDTASK, SH_CMD_SETINSPECTORPOSNEGMODE}));
    EXPECT_EQ((std::vector<std::string>{"Unknown", "NTC", "IPC", "IPC+"}), host.tasks);
    const auto mode = host.CallsOf(SH_CMD_SETINSPECTORPOSNEGMODE);
    ASSERT_EQ(1u, mode.size());
    EXPECT_EQ(0, mode[0].param);
    EXPECT_EQ(1, mode[0].data);
    EXPECT_NE(nullptr, app->GetAnalysis());
    // The grid starts in mode 1, with calls and not values.
    EXPECT_EQ(1, app->GetDisplayMode());
    // The selection already has the plate's size before a selection event has come.
    EXPECT_EQ(96, app->GetSelection().wellCount);
}

TEST_F(AppTest, AnalysisSequence)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    // Requests outside this set, such as those for single wells, are not compared.
    const std::set<int32_t> wanted{SH_CMD_GETPREPOSTFLAGS, SH_CMD_ISPOSTREADONLY, SH_CMD_CHECKPLATESETUP,
                                   SH_CMD_GETCONFIDENCE,   SH_CMD_SETANALYZED,    SH_CMD_POPULATE,
                                   SH_CMD_RESULTSCHANGED};
    // In a full run the engine works only once the host's plate check has passed, and the host is
    // then told of the results. The code -5 ends the run at the check, with one box and no
    // SETANALYZED. Without a post-read both the check and the engine are left out, yet the results
    // are still announced.
    const struct {
        const char* what;
        int post;
        int code;
        std::vector<std::string> engine;
        std::vector<int32_t> requests;
        size_t boxes;
    } cases[] = {
        {"post-read",
         1,
         0,
         {"PrepareAnalysis", "Multicomponent", "BuildReporterMatrices(0)"},
         {SH_CMD_GETPREPOSTFLAGS, SH_CMD_ISPOSTREADONLY, SH_CMD_CHECKPLATESETUP, SH_CMD_GETCONFIDENCE,
          SH_CMD_ISPOSTREADONLY, SH_CMD_SETANALYZED, SH_CMD_POPULATE, SH_CMD_RESULTSCHANGED},
         0},
        {"setup code stops it", 1, -5, {}, {SH_CMD_GETPREPOSTFLAGS, SH_CMD_ISPOSTREADONLY, SH_CMD_CHECKPLATESETUP}, 1},
        {"no post-read: no engine, calls cleared",
         0,
         0,
         {},
         {SH_CMD_GETPREPOSTFLAGS, SH_CMD_ISPOSTREADONLY, SH_CMD_GETCONFIDENCE, SH_CMD_ISPOSTREADONLY,
          SH_CMD_SETANALYZED, SH_CMD_POPULATE, SH_CMD_RESULTSCHANGED},
         0},
    };
    for (const auto& c : cases) {
        host.post = c.post;
        host.checkCode = c.code;
        // The host and the engine fake collect calls over the whole test, so each case starts from
        // empty lists; for the first this also removes the requests of the start-up.
        host.ClearCalls();
        kx.calls.clear();
        presenter.Clear();
        Command(AP_CMD_ANALYZE);
        EXPECT_EQ(c.engine, kx.calls) << c.what;
        EXPECT_EQ(c.requests, RequestsAmong(host, wanted)) << c.what;
        EXPECT_EQ(c.boxes, presenter.MessageBoxes().size()) << c.what;
    }
    // The post-read-only answer goes to the analysis: Rn, not Delta Rn.
    host.post = 1;
    host.checkCode = 0;
    host.postReadOnly = 1;
    host.Slot(1, 0, "T", "Unknown");
    host.Reads(1, {{2.0f, 6.0f}});
    Command(AP_CMD_ANALYZE);
    CPMWellResult r;
    ASSERT_TRUE(app->GetAnalysis()->GetWellResult(1, r));
    // Rn is the post-read 6 over a passive of 1; Delta Rn would be 6 - 2 = 4.
    EXPECT_DOUBLE_EQ(6, r.value[0]);
}

TEST_F(AppTest, CanAnalyzeAsksThePlateCheck)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    Command(AP_CMD_CANANALYZE, 0); // a null pointer: nothing
    // -7 is neither of the two answers, so it shows whether the command wrote one.
    int answer = -7;
    Command(AP_CMD_CANANALYZE, reinterpret_cast<intptr_t>(&answer));
    EXPECT_EQ(1, answer);
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    host.Slot(1, 0, "T", "Unknown");
    host.Slot(1, 1, "I", "IPC");
    host.Slot(2, 0, "I", "Unknown");
    answer = -7;
    Command(AP_CMD_CANANALYZE, reinterpret_cast<intptr_t>(&answer));
    EXPECT_EQ(0, answer);
    ASSERT_EQ(1u, presenter.MessageBoxes().size());
    // Position 0 means that the message starts with this text; the analysis tests compare the
    // whole of it.
    EXPECT_EQ(0u, presenter.MessageBoxes()[0].text.find("IPC Detector 'I'\nCannot have Task = Unknown"));
}

TEST_F(AppTest, CommandRouting)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    // Each id becomes one request to the host with data 0. Omitting a well passes 1 as param, the
    // others 0.
    const struct {
        UINT id;
        int32_t request;
        intptr_t param;
    } routed[] = {
        {4002, SH_CMD_EXPORTCOMPONENT, 0},    {4003, SH_CMD_EXPORTDELTARN, 0}, {4008, SH_CMD_EXPORTSAMPLESETUP, 0},
        {4011, SH_CMD_EXPORTSPECTRA, 0},      {4012, SH_CMD_EXPORTCALIBRATION, 0}, {4010, SH_CMD_OMITWELL, 1},
        {5903, SH_CMD_ANALYSISSETTINGS, 0},
    };
    for (const auto& r : routed) {
        host.ClearCalls();
        Command(r.id);
        ASSERT_EQ(1, host.CountOf(r.request)) << r.id;
        EXPECT_EQ(r.param, host.CallsOf(r.request)[0].param) << r.id;
        EXPECT_EQ(0, host.CallsOf(r.request)[0].data) << r.id;
    }
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    // No handler takes these ids, and each has to say so in exactly one box.
    for (UINT id : {4001u, 4004u, 4005u, 4007u, 4013u, 6000u}) {
        presenter.Clear();
        Command(id);
        ASSERT_EQ(1u, presenter.MessageBoxes().size()) << id;
        EXPECT_EQ("Command Not Handled", presenter.MessageBoxes()[0].text);
    }
    // Display modes; 4009 without a results viewer does nothing.
    Command(4000);
    // Mode 0 makes the well cells show values; 4006 below brings back the calls.
    EXPECT_EQ(0, app->GetDisplayMode());
    Command(4006);
    EXPECT_EQ(1, app->GetDisplayMode());
    presenter.Clear();
    Command(4009);
    EXPECT_TRUE(presenter.Calls().empty());
}

TEST_F(AppTest, EventsWithoutDataAnswerZeroAndDoNothing)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    // The start-up has filled the list, and only requests caused by the events below may count.
    host.ClearCalls();
    // With data these events carry a pointer, so 0 has to be accepted without being followed.
    for (int32_t event : {AP_EVENT_ONINITIALUPDATE, AP_EVENT_DRAWWELL, AP_EVENT_SELECTIONCHANGED,
                          AP_EVENT_ONINITMENUPOPUP, AP_EVENT_REPORTSETTINGS, 4022, 4030, 4045})
        EXPECT_EQ(0, app->DoCommand(nullptr, event, 0, 0).GetID()) << event;
    EXPECT_TRUE(host.Calls().empty());
    // A study event leaves what its data points to alone.
    int preset = -1;
    EXPECT_EQ(0, app->DoCommand(nullptr, 4045, 0, reinterpret_cast<intptr_t>(&preset)).GetID());
    EXPECT_EQ(-1, preset);
    // The selection event copies the record.
    ONSELECTWELL s;
    // The application starts with a 96-well selection, so finding well 200 selected afterwards
    // proves that the record was taken over.
    ClearWellSelection(s, 384);
    SelectWell(s, 200);
    app->DoCommand(nullptr, AP_EVENT_SELECTIONCHANGED, 0, reinterpret_cast<intptr_t>(&s));
    EXPECT_TRUE(IsWellSelected(app->GetSelection(), 200));
    // The answer follows the flag and not the pointer: TRUE without a record gives true, FALSE
    // with one gives false.
    EXPECT_TRUE(app->SetSelection(nullptr, TRUE));
    EXPECT_FALSE(app->SetSelection(&s, FALSE));
}

TEST_F(AppTest, DefaultProtocolOfAPlateRead)
{
    TAGTPROTOCOL p;
    // Old contents put in on purpose: the function also has to reset what the default protocol
    // does not use, such as the repetitions of stage 3.
    p.stageCount = 9;
    p.stages[3].repetitions = 5;
    CPMInternal::Create_TAGTPROTOCOL(p);
    EXPECT_EQ(1, p.stageCount);
    EXPECT_EQ(50, p.sampleVolume);
    EXPECT_EQ(1u, p.stages[0].cyclingFlag);
    EXPECT_EQ(1, p.stages[0].repetitions);
    EXPECT_EQ(1, p.stages[0].stepCount);
    EXPECT_EQ(4u, p.stages[0].steps[0].flags);
    EXPECT_EQ(100, p.stages[0].steps[0].ramp);
    EXPECT_EQ(600, p.stages[0].steps[0].temperature);
    EXPECT_EQ(60, p.stages[0].steps[0].holdTime);
    EXPECT_EQ(0, p.stages[0].steps[0].extensionTime);
    EXPECT_EQ(0, p.stages[3].repetitions);
    // Steps outside the one stage in use get the ramp of 100 too, checked here far into the table.
    EXPECT_EQ(100, p.stages[16].steps[8].ramp);
    EXPECT_EQ(1, p.z400Emulation);
    EXPECT_EQ(0, p.appendMelting);
    EXPECT_EQ(600, p.meltingStartTemp);
}

std::vector<std::string> Labels(CQZTabPanel* tabs)
{
    // A null panel gives an empty list, so a missing view fails the comparison and does not crash
    // the test.
    std::vector<std::string> labels;
    for (int i = 0; tabs && i < tabs->GetTabCount(); ++i)
        labels.push_back(tabs->GetTabBeam().GetTabLabel(i));
    return labels;
}

TEST_F(AppTest, ViewsOnTheRealPanels)
{
    orvex::util::SetProgramPathForTesting(std::string(POSNEG_TEST_BIN) + "/OrvexK4Q");
    IQZ* qz = CreateDataPresentation(&host);
    ASSERT_NE(nullptr, qz);
    // The host hands this out when CreateApplication asks for it, so it has to be in place before
    // that call.
    host.qz = qz;
    ASSERT_EQ(0, app->CreateApplication().GetID());
    {
        // The block makes the window go first, then the application, and last the presentation
        // that supplied the panels.
        CWnd window;
        ASSERT_TRUE(window.Create(nullptr, CRect(0, 0, 640, 480), 0, false));
        host.ClearCalls();
        app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
        // The analysis uses this window as the owner of its plate setup messages.
        EXPECT_EQ(window.GetSafeHwnd(), app->GetAnalysis()->m_hOwner);
        // The first update sends the protocol, the run type and the main panel, and then goes on
        // to announce results without a menu command.
        EXPECT_EQ((std::vector<int32_t>{SH_CMD_GETDC, SH_CMD_SETTHERMALPROTOCO, SH_CMD_SETRUNTYPE, SH_CMD_SETMAINPANEL,
                                        SH_CMD_GETPREPOSTFLAGS, SH_CMD_SETANALYZED, SH_CMD_POPULATE,
                                        SH_CMD_RESULTSCHANGED}),
                  RequestsAmong(host, {SH_CMD_GETDC, SH_CMD_SETTHERMALPROTOCO, SH_CMD_SETRUNTYPE, SH_CMD_SETMAINPANEL,
                                       SH_CMD_GETPREPOSTFLAGS, SH_CMD_SETANALYZED, SH_CMD_POPULATE,
                                       SH_CMD_RESULTSCHANGED}));
        const auto protocol = host.CallsOf(SH_CMD_SETTHERMALPROTOCO);
        ASSERT_EQ(1u, protocol.size());
        EXPECT_EQ(2001, protocol[0].param);
        EXPECT_EQ(2, host.CallsOf(SH_CMD_SETRUNTYPE)[0].data);
        EXPECT_EQ(0, host.CallsOf(SH_CMD_SETRUNTYPE)[0].param);
        ASSERT_EQ(1, host.CountOf(SH_CMD_SETMAINPANEL));
        EXPECT_EQ(0xFF00, host.CallsOf(SH_CMD_SETMAINPANEL)[0].param);
        // The panel travels as an integer made from an IPanel pointer. It has to become an IPanel*
        // again before the cast down, since going straight to CQZTabPanel* would miss any offset
        // between the two.
        auto* main = static_cast<CQZTabPanel*>(reinterpret_cast<IPanel*>(host.CallsOf(SH_CMD_SETMAINPANEL)[0].data));
        ASSERT_NE(nullptr, main);
        EXPECT_EQ((std::vector<std::string>{"Setup", "Results"}), Labels(main));
        auto* setup = static_cast<CQZTabPanel*>(main->GetTabPanel(0));
        auto* results = static_cast<CQZTabPanel*>(main->GetTabPanel(1));
        ASSERT_TRUE(setup && results);
        EXPECT_EQ((std::vector<std::string>{"Plate"}), Labels(setup));
        EXPECT_EQ((std::vector<std::string>{"Plate", "Spectra", "Report"}), Labels(results));
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(nullptr, results->GetTabPanel(i)) << i;
        ASSERT_NE(nullptr, app->m_pResultsViewer);
        // The results viewer is the Report tab, and the application keeps its own pointer to it.
        EXPECT_EQ(app->m_pResultsViewer, results->GetTabPanel(2));
        EXPECT_EQ(results, app->m_pResultsViewer->GetParent());
        // A second initial update builds nothing more.
        app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
        EXPECT_EQ(1, host.CountOf(SH_CMD_SETMAINPANEL));
        window.DestroyWindow();
    }
    app->DestroyApplication();
    app = nullptr;
    DestroyDataPresentation(qz);
}

TEST_F(AppTest, WindowWithoutAreaBuildsNoViews)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    CWnd window;
    ASSERT_TRUE(window.Create(nullptr, CRect(0, 0, 0, 0), 0, false));
    host.ClearCalls();
    app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
    // A window without area still marks the views as created, but no panel is handed over and the
    // read flags are not asked for.
    EXPECT_EQ(1, app->m_bViewsCreated);
    EXPECT_EQ(0, host.CountOf(SH_CMD_SETMAINPANEL));
    EXPECT_EQ(0, host.CountOf(SH_CMD_GETPREPOSTFLAGS));
    window.DestroyWindow();
}

// ---- the module ------------------------------------------------------------------

const aptest::PlugInModule& Loaded() { return aptest::LoadedModule(POSNEG_MODULE); }

TEST(PosNegModule, ExportsTwoEntryPointsAndDescribesItself)
{
    aptest::ExpectOnlyTheTwoEntryPoints(POSNEG_MODULE);

    auto info = Loaded().info;
    ASSERT_NE(nullptr, info) << dlerror();
    TAGAPPINFO record;
    // Filled with 0xFF so that a zero found afterwards must have been written by the call.
    std::memset(&record, 0xFF, sizeof record);
    ASSERT_EQ(0, info(&record));
    EXPECT_EQ(1004, record.nType);
    EXPECT_EQ(0x0D13160B, record.nVersion);
    // Twelve bytes are compared: ten of the name, the zero written out and the literal's own, so
    // the byte after the terminator has to be 0 as well.
    EXPECT_EQ(0, std::memcmp(record.szName, "Plus/Minus\0", 12));
}

// Runs the application out of the loaded module, made by its exported entry point, and keeps the
// menus it sends to the host.
class PosNegMenus : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        auto create = Loaded().create;
        ASSERT_NE(nullptr, create) << dlerror();
        orvex::util::SetProgramPathForTesting(std::string(POSNEG_TEST_BIN) + "/OrvexK4Q");
        // param carries the menu handle and data the title. The title is copied into a string at
        // once, and the menu is held in a CMenu so that a test can read it after the request has
        // ended.
        const auto keep = [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            auto menu = std::make_unique<CMenu>();
            menu->Attach(reinterpret_cast<HMENU>(param));
            titles.emplace_back(reinterpret_cast<const char*>(data));
            menus.push_back(std::move(menu));
            return CXErr(0);
        };
        // Installed before the application exists, so that no menu request can be missed.
        host.On(SH_CMD_INSERTMENU, keep);
        host.On(SH_CMD_INSERTFILESUBMENU, keep);
        app = create(&host);
        ASSERT_NE(nullptr, app);
        ASSERT_EQ(0, app->CreateApplication().GetID());
    }
    void TearDown() override
    {
        if (app)
            app->DestroyApplication();
        orvex::util::SetProgramPathForTesting({});
    }
    static std::vector<std::string> Items(CMenu* menu)
    {
        // An entry is written as id, space and text. A separator has id 0 and no text; a submenu
        // has the id -1, which prints as 4294967295 because ids are unsigned.
        std::vector<std::string> items;
        for (int i = 0; menu && i < menu->GetMenuItemCount(); ++i)
            items.push_back(std::to_string(menu->GetMenuItemID(i)) + " " +
                            menu->GetMenuString(UINT(i), MF_BYPOSITION));
        return items;
    }

    PMHost host;
    IAP* app = nullptr;
    std::vector<std::string> titles;
    std::vector<std::unique_ptr<CMenu>> menus;
};

TEST_F(PosNegMenus, ByPreReadData)
{
    // The Display submenu stands at position 3, counted from 0 with the separator, hence
    // GetSubMenu(3) below.
    const std::vector<std::string> head{"5900 &Analyze", "5903 A&nalysis Settings...", "0 ", "4294967295 &Display",
                                        "0 ", "4010 &Omit Well"};
    // The second pass shows that each activation builds the menus anew from the host's current
    // answer. Without a pre-read the label changes from Delta Rn to Rn, and Results loses its
    // dots.
    for (int preRead : {1, 0}) {
        host.hasPreRead = preRead;
        // Both lists grow with each activation and would hold four entries on the second pass.
        menus.clear();
        titles.clear();
        app->DoCommand(nullptr, AP_EVENT_ONACTIVATEVIEW, 0, 0);
        ASSERT_EQ(2u, menus.size());
        EXPECT_EQ((std::vector<std::string>{"&Analysis", "&Export"}), titles);
        EXPECT_EQ(head, Items(menus[0].get()));
        EXPECT_EQ((std::vector<std::string>{preRead ? "4000 Delta &Rn" : "4000 &Rn", "4006 +/- &Calls"}),
                  Items(menus[0]->GetSubMenu(3)));
        EXPECT_EQ((std::vector<std::string>{"4008 &Sample Setup...", "4012 &Calibration Data...", "0 ", "4011 S&pectra...",
                                            "4002 C&omponent...", "4003 R&n...", "0 ",
                                            preRead ? "4009 &Results..." : "4009 &Results"}),
                  Items(menus[1].get()));
    }
    // The display items are never checked; the exports follow 4129.
    CMenu* display = menus[0]->GetSubMenu(3);
    // menus[0] is the Analysis menu of the last pass. The application is in display mode 1, yet
    // opening the menu marks neither entry.
    app->DoCommand(nullptr, AP_EVENT_ONINITMENUPOPUP, 0, reinterpret_cast<intptr_t>(menus[0].get()));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(0u, display->GetMenuState(UINT(i), MF_BYPOSITION) & MF_CHECKED) << i;
}

} // namespace
