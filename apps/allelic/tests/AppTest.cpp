// The allelic discrimination application object on a recording document
// host: start-up, the views, the analysis sequence, the command table, the
// menus by the document's pre-read state and the allele names.
#include "ADAnalysis.h"
#include "ADInternal.h"
#include "ADResultsViewer.h"
#include "AppFakes.h"
#include "Menu.h"
#include "PlateRead.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using aptest::PlateReadHost;
using aptest::RecordingKX;
using aptest::TestDC;
using aptest::TestQZ;
using aptest::TestWindow;

// The real application with only AddTab replaced. The tabs are recorded instead of built, so tests
// can check which panel goes where and in what order.
class TestApp : public CADInternal {
public:
    using CADInternal::CADInternal;
    // The panel pointers are kept for comparison only and are not owned here.
    struct Tab {
        IPanel* tabs;
        std::string label;
        IPanel* panel;
    };
    std::vector<Tab> tabs;

protected:
    void AddTab(IPanel* tabPanel, const char* label, IPanel* panel) override { tabs.push_back({tabPanel, label, panel}); }
};

// Members are built in the order they are declared: doc must stay above host, whose constructor
// takes the address of the document's manager.
class AppTest : public orvex::testing::TempRootTest {
protected:
    AppTest() : host(&doc.Manager(), 96) {}
    // Runs once before the suite's first test. The tests construct the application class directly,
    // not through the library's entry point, so the resources have to be registered here.
    static void SetUpTestSuite()
    {
        // As the library's first CreateApplication does.
        orvex::ad::Description().registerResources(orvex::ap::ModuleName());
    }
    void SetUp() override
    {
        // The host gets its engine and its panel maker before the application exists, because
        // CreateApplication asks for both.
        host.kx = &kx;
        host.qz = &qz;
        app = std::make_unique<TestApp>(&host, nullptr);
    }
    // The pointer is released first, because DestroyApplication ends the object's life and the
    // unique_ptr must not delete it again.
    void TearDown() override { app.release()->DestroyApplication(); }
    // Reduces the host's log to the request numbers in the order sent, so that a whole sequence
    // can be compared at once.
    std::vector<int32_t> Requests() const
    {
        std::vector<int32_t> ids;
        for (const auto& c : host.Calls())
            ids.push_back(c.request);
        return ids;
    }
    // Sends an event as the host would, but with a null sender.
    CXErr Event(int32_t event, intptr_t param, intptr_t data) { return app->DoCommand(nullptr, event, param, data); }
    // Each command must answer 0, including the ones that are not handled. The id is printed if
    // one does not.
    void Command(UINT id, intptr_t data = 0) { EXPECT_EQ(0, Event(AP_EVENT_ONCOMMAND, id, data).GetID()) << id; }

    kxtest::TestDocument doc{96};
    PlateReadHost host;
    RecordingKX kx;
    TestQZ qz;
    std::unique_ptr<TestApp> app;
    // Tests that expect a message box script its answer before they send the command.
    orvex::testing::StrictPresenter presenter;
};

// Compares the whole list of start-up requests, so an added, missing or reordered request fails
// the test.
TEST_F(AppTest, StartUpRegistersTasksAndMarkerMode)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    EXPECT_EQ((std::vector<int32_t>{SH_CMD_GETFILEMANAGER, SH_CMD_GETKX, SH_CMD_GETQZ, SH_CMD_GETAPPLICATIONNAME,
                                    SH_CMD_ADDTASK, SH_CMD_ADDTASK, SH_CMD_SETINSPECTORMARKERMODE}),
              Requests());
    EXPECT_EQ((std::vector<std::string>{"Unknown", "NTC"}), host.tasks);
    const auto mode = host.CallsOf(SH_CMD_SETINSPECTORMARKERMODE).at(0);
    EXPECT_EQ(0, mode.param);
    EXPECT_EQ(1, mode.data);
    EXPECT_EQ(&doc.Manager(), app->m_pFileManager);
    EXPECT_EQ(1, app->GetDisplayMode()) << "calls are shown first";
    EXPECT_EQ(96, app->GetSelection().wellCount);
    EXPECT_EQ(nullptr, app->GetAnalysis()) << "no analysis at start-up";
}

TEST_F(AppTest, DefaultProtocolOfAPlateRead)
{
    TAGTPROTOCOL p;
    // Puts a stray value in a step the default protocol does not use. It must read 0 afterwards,
    // which shows that the whole record is cleared and not just the first step filled.
    p.stages[5].steps[3].temperature = 999;
    CADInternal::Create_TAGTPROTOCOL(p);
    EXPECT_EQ(0u, p.reserved);
    EXPECT_EQ(1, p.stageCount);
    EXPECT_EQ(50, p.sampleVolume);
    EXPECT_EQ(1u, p.stages[0].cyclingFlag);
    EXPECT_EQ(1, p.stages[0].repetitions);
    EXPECT_EQ(1, p.stages[0].stepCount);
    const TAGTSTEP& s = p.stages[0].steps[0];
    EXPECT_EQ(4u, s.flags);
    EXPECT_EQ(100, s.ramp);
    EXPECT_EQ(600, s.temperature);
    EXPECT_EQ(60, s.holdTime);
    EXPECT_EQ(0, s.extensionTemp);
    EXPECT_EQ(0, s.extensionTime);
    // The rest as a cleared record has it.
    EXPECT_EQ(0, p.stages[5].steps[3].temperature);
    EXPECT_EQ(100, p.stages[5].steps[3].ramp);
    EXPECT_EQ(1, p.z400Emulation);
    EXPECT_EQ(0, p.appendMelting);
    EXPECT_EQ(600, p.meltingStartTemp);
}

struct ViewsCase {
    const char* name;
    // Whether the host offers an instrument panel, which adds a tab and changes the parameter of
    // SH_CMD_SETMAINPANEL.
    bool instrument;
};

class ViewsTest : public AppTest, public ::testing::WithParamInterface<ViewsCase> {};

// Sends the first update with a usable window, then checks in turn the panels made, the tabs they
// went into, the protocol and run type sent, the main panel and the first analysis.
TEST_P(ViewsTest, TabsProtocolRunTypeAndMainPanel)
{
    TestDC instrument;
    if (GetParam().instrument)
        host.dc = &instrument;
    ASSERT_EQ(0, app->CreateApplication().GetID());
    host.ClearCalls();
    TestWindow window;
    Event(AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));

    // The instrument panel and the report viewer do not come from this maker, so the count is six
    // with or without an instrument.
    ASSERT_EQ(6u, qz.made.size());
    const std::vector<std::string> makers = {"Tab", "Tab", "Tab", "Setup", "Spectral", "Results"};
    for (size_t i = 0; i < makers.size(); ++i)
        EXPECT_EQ(makers[i], qz.made[i].maker);
    // The three tab panels differ only in the order they were made: 0 is the main one, 1 goes
    // under Setup and 2 under Results.
    IPanel* main = qz.Panel("Tab", 0);
    IPanel* setupTab = qz.Panel("Tab", 1);
    IPanel* resultsTab = qz.Panel("Tab", 2);
    std::vector<TestApp::Tab> expected = {{main, "Setup", setupTab}, {setupTab, "Plate", qz.Panel("Setup")}};
    // The instrument tab comes between Setup and Results, so it has to be pushed at this point for
    // the order to match.
    if (GetParam().instrument)
        expected.push_back({main, "Instrument", &instrument.panel});
    expected.push_back({main, "Results", resultsTab});
    expected.push_back({resultsTab, "Plate", qz.Panel("Results")});
    expected.push_back({resultsTab, "Spectra", qz.Panel("Spectral")});
    expected.push_back({resultsTab, "Report", app->m_pResultsViewer});
    ASSERT_EQ(expected.size(), app->tabs.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(expected[i].label, app->tabs[i].label);
        EXPECT_EQ(expected[i].tabs, app->tabs[i].tabs);
        EXPECT_EQ(expected[i].panel, app->tabs[i].panel);
    }

    ASSERT_EQ(1u, host.protocols.size());
    EXPECT_EQ(2001, host.CallsOf(SH_CMD_SETTHERMALPROTOCO).at(0).param);
    TAGTPROTOCOL protocol;
    CADInternal::Create_TAGTPROTOCOL(protocol);
    // Compares the records byte for byte with a fresh default, so a field added later is covered
    // without a new line here.
    EXPECT_EQ(0, std::memcmp(&protocol, &host.protocols[0], sizeof protocol));
    const auto runType = host.CallsOf(SH_CMD_SETRUNTYPE).at(0);
    EXPECT_EQ(0, runType.param);
    EXPECT_EQ(2, runType.data);
    const auto mainPanel = host.CallsOf(SH_CMD_SETMAINPANEL).at(0);
    // Without an instrument the parameter is 0xFF00, with one it is 0.
    EXPECT_EQ(GetParam().instrument ? 0 : 0xFF00, mainPanel.param);
    EXPECT_EQ(reinterpret_cast<intptr_t>(main), mainPanel.data);
    // The first analysis ran at the end.
    EXPECT_EQ(1, host.CountOf(SH_CMD_SETANALYZED));
    // The change notice must come last, after the first analysis has announced its results.
    EXPECT_EQ(SH_CMD_RESULTSCHANGED, Requests().back());

    // Never twice.
    Event(AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
    EXPECT_EQ(6u, qz.made.size());
}

INSTANTIATE_TEST_SUITE_P(Instrument, ViewsTest,
                         ::testing::Values(ViewsCase{"None", false}, ViewsCase{"WithPanel", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window of height 0 builds no views, and the usable window sent next builds none either: the
// first update settles it. A null window must be accepted too.
TEST_F(AppTest, ViewsNotBuiltForAnEmptyWindowEvenLater)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    TestWindow flat(600, 0), window;
    Event(AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&flat));
    Event(AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
    EXPECT_TRUE(qz.made.empty());
    EXPECT_EQ(0, host.CountOf(SH_CMD_SETMAINPANEL));
    Event(AP_EVENT_ONINITIALUPDATE, 0, 0);
}

// One analyse command with the requests and engine calls it should cause. An empty engine list
// means that the engine must not be called at all.
struct AnalyzeCase {
    const char* name;
    int pre, post;
    int code;      // plate setup check
    intptr_t data; // the analyse command's
    std::vector<int32_t> requests;
    std::vector<std::string> engine;
    int preIndex;
};

class AnalyzeTest : public AppTest, public ::testing::WithParamInterface<AnalyzeCase> {};

// Runs one analyse command and checks three things: the order of the host requests, the engine
// calls, and the state of the analysis object.
TEST_P(AnalyzeTest, Sequence)
{
    const AnalyzeCase& c = GetParam();
    doc.Manager().SetPrePostFlags(c.pre, c.post);
    host.checkCode = c.code;
    ASSERT_EQ(0, app->CreateApplication().GetID());
    // Drops the start-up requests, so that only those of the analyse command are compared.
    host.ClearCalls();
    // Only a non-zero plate check shows a message box, so only then is an answer scripted.
    if (c.code)
        presenter.ScriptAnswer(IDOK);
    Command(5900, c.data);
    std::vector<int32_t> asked;
    // Keeps the five requests whose order matters. Others, such as well and marker lookups, may
    // vary with the plate and are ignored.
    for (int32_t id : Requests())
        if (id == SH_CMD_GETPREPOSTFLAGS || id == SH_CMD_CHECKPLATESETUP || id == SH_CMD_SETANALYZED ||
            id == SH_CMD_POPULATE || id == SH_CMD_RESULTSCHANGED)
            asked.push_back(id);
    EXPECT_EQ(c.requests, asked);
    EXPECT_EQ(c.engine, kx.calls);
    // A failed plate check ends the command before an analysis object is made, with one box shown
    // and no change announced.
    if (c.code) {
        EXPECT_EQ(nullptr, app->GetAnalysis());
        EXPECT_EQ(1u, presenter.MessageBoxes().size());
        return;
    }
    ASSERT_NE(nullptr, app->GetAnalysis());
    EXPECT_EQ(c.preIndex, app->GetAnalysis()->GetPreReadIndex());
    // Without a post-read the object is still created but reports that it is not analysed.
    EXPECT_EQ(c.post != 0, app->GetAnalysis()->IsAnalyzed());
    for (const auto& call : host.CallsOf(SH_CMD_POPULATE)) {
        EXPECT_EQ(0, call.param);
        EXPECT_EQ(0, call.data);
    }
}

const std::vector<int32_t> kFull = {SH_CMD_GETPREPOSTFLAGS, SH_CMD_CHECKPLATESETUP, SH_CMD_SETANALYZED,
                                    SH_CMD_POPULATE, SH_CMD_RESULTSCHANGED};
// The three engine steps in the order they must run. They are expected only when there is a
// post-read and the plate check passes.
const std::vector<std::string> kEngine = {"PrepareAnalysis", "Multicomponent", "BuildReporterMatrices(0)"};

// "NoPostRead" skips the plate check and the engine but still announces the change.
// "PostReadOnlyCommand" runs the full sequence, and its command data of 1 alone moves the pre-read
// index from 0 to -1.
INSTANTIATE_TEST_SUITE_P(
    Reads, AnalyzeTest,
    ::testing::Values(
        AnalyzeCase{"PreAndPost", 1, 1, 0, 0, kFull, kEngine, 0},
        AnalyzeCase{"PostReadOnlyCommand", 1, 1, 0, 1, kFull, kEngine, -1},
        AnalyzeCase{"NoPostRead", 1, 0, 0, 0,
                    {SH_CMD_GETPREPOSTFLAGS, SH_CMD_SETANALYZED, SH_CMD_POPULATE, SH_CMD_RESULTSCHANGED}, {}, 0},
        AnalyzeCase{"PlateSetupCode", 1, 1, -6, 0, {SH_CMD_GETPREPOSTFLAGS, SH_CMD_CHECKPLATESETUP}, {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct CommandCase {
    UINT id;
    int32_t request; // 0: a "Command Not Handled" box
    intptr_t param;
};

// No initial update is sent, so there are no views. The export commands are forwarded to the host,
// while the results export has no viewer to work on.
TEST_F(AppTest, CommandTable)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    for (const CommandCase& c : {CommandCase{4002, SH_CMD_EXPORTCOMPONENT, 0}, {4003, SH_CMD_EXPORTDELTARN, 0},
                                 {4008, SH_CMD_EXPORTSAMPLESETUP, 0}, {4011, SH_CMD_EXPORTCALIBRATION, 0},
                                 {4012, SH_CMD_EXPORTSPECTRA, 0}, {4010, SH_CMD_OMITWELL, 1},
                                 {5903, SH_CMD_ANALYSISSETTINGS, 0}, {4001, 0, 0}, {4004, 0, 0}, {4005, 0, 0},
                                 {4007, 0, 0}, {4999, 0, 0}}) {
        SCOPED_TRACE(c.id);
        // Both logs are emptied for each row, so the exact counts below belong to one command.
        host.ClearCalls();
        presenter.Clear();
        if (!c.request)
            presenter.ScriptAnswer(IDOK);
        Command(c.id);
        if (c.request) {
            // A handled command sends exactly one request and nothing around it.
            ASSERT_EQ(1u, host.Calls().size());
            EXPECT_EQ(c.request, host.Calls()[0].request);
            EXPECT_EQ(c.param, host.Calls()[0].param);
            EXPECT_EQ(0, host.Calls()[0].data);
            EXPECT_TRUE(presenter.MessageBoxes().empty());
        } else {
            ASSERT_EQ(1u, presenter.MessageBoxes().size());
            EXPECT_EQ("Command Not Handled", presenter.MessageBoxes()[0].text);
        }
    }
    // No results viewer yet: the results export does nothing.
    host.ClearCalls();
    Command(4009);
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_EQ(0, Event(AP_EVENT_REPORTSETTINGS, 0, 0).GetID());
    // 5901 writes through a pointer only.
    Command(5901, 0);
    // Starts at 0, so the 1 found afterwards must have been written by the command.
    int can = 0;
    Command(5901, reinterpret_cast<intptr_t>(&can));
    EXPECT_EQ(1, can);
}

// The mode changes with each command, but the window is redrawn only in grid mode 2, where the
// cells show values or calls. In modes 1 and 3 the count stays 0.
TEST_F(AppTest, DisplayModesRedrawOnlyTheResultsPlate)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    TestWindow window(600, 0); // no views, but the application window
    Event(AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
    // Each tuple holds the mode expected, the command, the host's grid mode and the number of
    // redraws. Command 4000 selects mode 0 and 4006 selects mode 1.
    for (auto [mode, id, gridMode, redraws] : {std::tuple{0, 4000u, 2, 1}, {1, 4006u, 2, 1}, {0, 4000u, 3, 0},
                                               {1, 4006u, 1, 0}}) {
        host.gridMode = gridMode;
        window.redraws = 0;
        Command(id);
        EXPECT_EQ(mode, app->GetDisplayMode());
        EXPECT_EQ(redraws, window.redraws) << id << " grid mode " << gridMode;
    }
}

// An event without data keeps the old selection, so the count stays at the initial 96. With data
// the selection is taken over: 384 wells, with well 17 selected.
TEST_F(AppTest, SelectionEvent)
{
    ONSELECTWELL sel{};
    sel.wellCount = 384;
    SelectWell(sel, 17);
    EXPECT_EQ(0, Event(AP_EVENT_SELECTIONCHANGED, 0, 0).GetID());
    EXPECT_EQ(96, app->GetSelection().wellCount);
    Event(AP_EVENT_SELECTIONCHANGED, 0, reinterpret_cast<intptr_t>(&sel));
    EXPECT_EQ(384, app->GetSelection().wellCount);
    EXPECT_TRUE(IsWellSelected(app->GetSelection(), 17));
    // For a null selection the answer depends on the second argument: false for FALSE, true for
    // TRUE.
    EXPECT_FALSE(app->SetSelection(nullptr, FALSE));
    EXPECT_TRUE(app->SetSelection(nullptr, TRUE));
    EXPECT_EQ(0, Event(AP_EVENT_DRAWWELL, 0, 0).GetID());
}

// The menus the host was handed, as their item texts.
std::vector<std::string> Items(HMENU handle)
{
    std::vector<std::string> items;
    CMenu menu; // destroys the menu with it
    menu.Attach(handle);
    // Lists a submenu's items after their parent, indented by two spaces and one level deep.
    // Separators have no text and appear as empty strings in the expected lists.
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        items.push_back(menu.GetMenuString(static_cast<UINT>(i), MF_BYPOSITION));
        if (CMenu* sub = menu.GetSubMenu(i))
            for (int k = 0; k < sub->GetMenuItemCount(); ++k)
                items.push_back("  " + sub->GetMenuString(static_cast<UINT>(k), MF_BYPOSITION));
    }
    return items;
}

// "Delta Rn" is offered only if there is a pre-read and the post-read-only setting is off; the
// other two rows offer plain "Rn".
TEST_F(AppTest, MenusFollowThePreReadState)
{
    struct Row {
        int pre, postReadOnly;
        const char* values;
    };
    for (const Row& row : {Row{1, 0, "Delta &Rn"}, Row{1, 1, "&Rn"}, Row{0, 0, "&Rn"}}) {
        doc.Manager().SetPrePostFlags(row.pre, 1);
        host.postReadOnly = row.postReadOnly;
        // Both handlers hold a reference to this row's vector, so they are registered again for
        // each row.
        std::vector<std::vector<std::string>> menus;
        host.On(SH_CMD_INSERTMENU, [&menus](CXDispatch*, int32_t, intptr_t param, intptr_t) {
            // Items destroys the menu once it is read, so each handle can be listed only once.
            menus.push_back(Items(reinterpret_cast<HMENU>(param)));
            return CXErr(0);
        });
        host.On(SH_CMD_INSERTFILESUBMENU, [&menus](CXDispatch*, int32_t, intptr_t param, intptr_t) {
            menus.push_back(Items(reinterpret_cast<HMENU>(param)));
            return CXErr(0);
        });
        host.ClearCalls();
        Event(AP_EVENT_ONACTIVATEVIEW, 0, 0);
        // The pre-read question must come first, because its answer decides the wording of the
        // menu.
        EXPECT_EQ(SH_CMD_HASPREREADDATA, host.Calls().at(0).request);
        ASSERT_EQ(2u, menus.size());
        EXPECT_EQ((std::vector<std::string>{"&Analyze", "A&nalysis Settings...", "", "&Display",
                                            std::string("  ") + row.values, "  AD &Calls", "", "&Omit Well"}),
                  menus[0]);
        EXPECT_EQ((std::vector<std::string>{"&Sample Setup...", "&Calibration Data...", "", "S&pectra...", "C&omponent...",
                                            "R&n...", "", "&Results..."}),
                  menus[1]);
        EXPECT_EQ(1, host.CountOf(SH_CMD_SHOWWELLINSPECTOR));
    }
}

// The detector whose reporter sorts later is allele X: VIC after FAM makes D2 the X allele in the
// first row and D1 in the second. With equal reporters the first detector is X.
TEST_F(AppTest, AlleleNamesByReporterOrder)
{
    struct Row {
        const char* r1;
        const char* r2;
        const char* x;
        const char* y;
    };
    for (const Row& row : {Row{"FAM", "VIC", "D2", "D1"}, Row{"VIC", "FAM", "D1", "D2"}, Row{"FAM", "FAM", "D1", "D2"}}) {
        // The rows reuse the same marker and detector names, so the previous row's entries have to
        // go first.
        host.markers.clear();
        host.probes.clear();
        host.AddMarker("Locus 7", "D1", row.r1, "D2", row.r2);
        CString x, y;
        EXPECT_TRUE(app->GetAlleleNames("LOCUS 7", x, y)) << "found ignoring case";
        EXPECT_EQ(row.x, x) << row.r1 << "/" << row.r2;
        EXPECT_EQ(row.y, y);
    }
    // Filled beforehand to show that a failed lookup empties both names instead of leaving old
    // ones.
    CString x = "stale", y = "stale";
    EXPECT_FALSE(app->GetAlleleNames("Nowhere", x, y));
    EXPECT_TRUE(x.empty());
    EXPECT_TRUE(y.empty());
    EXPECT_FALSE(app->GetAlleleNames(nullptr, x, y));
}

// Calls 0 and 1 give the name of allele X and of allele Y. Code 5 with the last argument false
// gives an empty text, while -1 with it true reads "Undetermined".
TEST(AlleleCallText, Codes)
{
    for (auto [call, unknown, text] :
         {std::tuple{0, false, "X1"}, {1, false, "Y1"}, {2, false, "Both"}, {3, false, "NTC"}, {4, false, "Undetermined"},
          {5, false, ""}, {-1, true, "Undetermined"}})
        EXPECT_EQ(text, orvex::ad::CallText(call, "X1", "Y1", unknown)) << call;
}

} // namespace

namespace {

// A host that answers nothing: every request -1, no output written.
TEST(AppBareHost, NothingAnsweredNothingBreaks)
{
    orvex::testing::StrictPresenter presenter;
    orvex::testing::RecordingHost host;
    for (int32_t id : {SH_CMD_GETFILEMANAGER, SH_CMD_GETWELL, SH_CMD_GETWELLMARKER, SH_CMD_GETDETECTORBYNAME,
                       SH_CMD_HASPREREADDATA, SH_CMD_GETPREPOSTFLAGS, SH_CMD_GETWELLCOUNT})
        host.Answer(id, CXErr(-1));
    auto* app = new CADInternal(&host, nullptr);
    EXPECT_EQ(0, app->CreateApplication().GetID());
    EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 1).GetID());
    // The command still makes an analysis object when the host gives no flags and no file manager,
    // but nothing counts as analysed.
    ASSERT_NE(nullptr, app->GetAnalysis());
    EXPECT_FALSE(app->GetAnalysis()->IsAnalyzed());
    CString x, y;
    EXPECT_FALSE(app->GetAlleleNames("M1", x, y));
    // Changing the display mode must also work when no window was ever handed over.
    EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 4000, 0).GetID());
    // The application was made with new and is ended by this call, so there is no delete.
    app->DestroyApplication();
}

} // namespace
