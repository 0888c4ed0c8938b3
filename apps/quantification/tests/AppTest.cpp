// The quantification application object on a recording document host: its
// start-up, its views, the analysis sequence and the command routing.
#include "AppFakes.h"
#include "Panel.h"
#include "QUAnalysis.h"
#include "QUInternal.h"
#include "QUResultsViewer.h"
#include "QUStandardCurveViewer.h"
#include "QZTabPanel.h"
#include "QuantTestHost.h"
#include "RequestIds.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

using qutest::QuantHost;
using qutest::RecordingKX;

namespace {

using aptest::TestDC;
using aptest::TestQZ;
using aptest::TestWindow;

// The application with its tab insertions recorded.
class TestApp : public CQUInternal {
public:
    using CQUInternal::CQUInternal;
    // One recorded AddTab call. The panel may be null, and the views tests compare that as well.
    struct Tab {
        IPanel* tabs;
        std::string label;
        IPanel* panel;
    };
    std::vector<Tab> tabs;
    using CQUInternal::OnAnalyze;

protected:
    // Records the call and does not pass it on, so nothing is inserted and the tab panels can be
    // plain fakes. RealPanelsTest uses the application's own AddTab instead.
    void AddTab(IPanel* tabPanel, const char* label, IPanel* panel) override { tabs.push_back({tabPanel, label, panel}); }
};

// The traced texts, without the log's own stamp line (the file is new) and
// the line end the log puts after each text.
std::vector<std::string> TraceLines()
{
    // Splits at CR LF only. The traced texts end in a bare line feed of their own, which stays in
    // the result and so appears in the expected lines below.
    std::vector<std::string> lines;
    const std::string text = orvex::testing::ReadAll(orvex::qu::CallStackLogPath());
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // Every line end moves start past it, so at the end start must equal the length of the text;
    // anything less is a last line that was not finished.
    EXPECT_EQ(start, text.size()) << "an unended line";
    if (!lines.empty() && lines.front().rfind("Log created on ", 0) == 0)
        lines.erase(lines.begin());
    return lines;
}

// The fixture stands the application on a recording host that hands out the fake engine and
// presentation objects. Tests call CreateApplication themselves, so they can change what the host
// answers beforehand.
class AppTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        host.kx = &kx;
        host.qz = &qz;
        app = std::make_unique<TestApp>(&host, nullptr);
    }
    // The pointer is released first, so that unique_ptr does not delete an object that has been
    // given over to DestroyApplication.
    void TearDown() override
    {
        // The views are the window tree's; the object goes as the host
        // ends it.
        app.release()->DestroyApplication();
    }
    // The request numbers in the order they reached the host. Many tests compare the order and not
    // only the presence.
    std::vector<int32_t> Requests() const
    {
        std::vector<int32_t> ids;
        for (const auto& c : host.Calls())
            ids.push_back(c.request);
        return ids;
    }
    // The window travels as an integer in the data argument, and 0 there means no window.
    void InitialUpdate(CWnd* window) { app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(window)); }

    QuantHost host;
    RecordingKX kx;
    TestQZ qz;
    std::unique_ptr<TestApp> app;
    orvex::testing::StrictPresenter presenter;
};

// ---------------------------------------------------------------- start-up

TEST_F(AppTest, StartUpAsksForTheDocumentsObjectsAndRegistersTheTasks)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    // The list is compared whole, so a request added, dropped or moved at start-up fails here. The
    // three document objects are asked for before the tasks are added.
    EXPECT_EQ((std::vector<int32_t>{SH_CMD_GETFILEMANAGER, SH_CMD_GETKX, SH_CMD_GETQZ, SH_CMD_GETAPPLICATIONNAME,
                                    SH_CMD_ADDTASK, SH_CMD_ADDTASK, SH_CMD_ADDTASK}),
              Requests());
    for (const auto& c : host.Calls())
        EXPECT_EQ(app.get(), c.sender);
    EXPECT_EQ((std::vector<std::string>{"Unknown", "Standard", "NTC"}), host.tasks);
    // The pointers are fetched once here and kept. A test that wants one of them missing has to
    // change the host before CreateApplication.
    EXPECT_EQ(&kx, app->m_pKX);
    EXPECT_EQ(&qz, app->m_pQZ);
    EXPECT_EQ(host.fileManager, app->m_pFileManager);
    EXPECT_EQ((std::vector<std::string>{"CQUInternal::CreateApplication() : enter \n",
                                        "CQUInternal::CreateApplication() : exit \n"}),
              TraceLines());
}

TEST_F(AppTest, AnUnwritableLogTracesNothingAndStartsAnyway)
{
    // The logs folder is a file: nothing can go into it.
    std::filesystem::remove_all(std::filesystem::path(orvex::qu::CallStackLogPath()).parent_path());
    // A plain file now has the folder's name, so the log can neither be opened nor its folder
    // made. Start-up must still answer 0 and register its three tasks.
    orvex::testing::WriteAll(std::filesystem::path(orvex::qu::CallStackLogPath()).parent_path(), "in the way");
    EXPECT_EQ(0, app->CreateApplication().GetID());
    EXPECT_EQ(3u, host.tasks.size());
}

TEST(Description, TheRecordOfTheLibrary)
{
    TAGAPPINFO info;
    // Filled with ones first, so that a field left unwritten cannot pass for a zero.
    std::memset(&info, 0xFF, sizeof info);
    ASSERT_EQ(0, orvex::ap::FillApplicationInfo(&info, orvex::qu::Description()));
    EXPECT_EQ(1000, info.nType);
    EXPECT_EQ(0x0D13160B, info.nVersion);
    EXPECT_STREQ("Absolute Quantification", info.szName);
    // sizeof counts the terminator, so this is the byte after it. It must be 0 too: the rest of
    // the name field is cleared, not left at 0xFF.
    EXPECT_EQ(0, info.szName[sizeof "Absolute Quantification"]);
}

// ---------------------------------------------------------------- the protocol

TEST(Protocol, TheDefaultQuantificationRun)
{
    TAGTPROTOCOL p;
    CQUInternal::Create_TAGTPROTOCOL(p);
    EXPECT_EQ(0u, p.reserved);
    EXPECT_EQ(3, p.stageCount);
    EXPECT_EQ(50, p.sampleVolume);
    struct Step {
        int stage, step;
        uint16_t temperature, hold;
    };
    // Each entry names stage, step, temperature and hold. Stages 0 and 1 have one step each and
    // stage 2 has two.
    for (const Step& s : {Step{0, 0, 500, 120}, Step{1, 0, 950, 600}, Step{2, 0, 950, 15}, Step{2, 1, 600, 60}}) {
        const TAGTSTEP& t = p.stages[s.stage].steps[s.step];
        SCOPED_TRACE(std::to_string(s.stage) + "." + std::to_string(s.step));
        EXPECT_EQ(4u, t.flags);
        EXPECT_EQ(100, t.ramp);
        EXPECT_EQ(s.temperature, t.temperature);
        EXPECT_EQ(s.hold, t.holdTime);
        EXPECT_EQ(0, t.extensionTemp);
        EXPECT_EQ(0, t.extensionTime);
    }
    // Indexed by stage. Only stage 2 repeats, 40 times, and only stage 2 has its cycling flag set.
    const int repetitions[] = {1, 1, 40}, steps[] = {1, 1, 2}, cycling[] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(repetitions[i], p.stages[i].repetitions);
        EXPECT_EQ(steps[i], p.stages[i].stepCount);
        EXPECT_EQ(uint32_t(cycling[i]), p.stages[i].cyclingFlag);
    }
    // What the cleared record had stays.
    EXPECT_EQ(0, p.stages[3].stepCount);
    // Step 2 of stage 2 lies past the stage's two steps, yet its ramp is 100 while its temperature
    // is 0: a cleared record is not all zeros.
    EXPECT_EQ(100, p.stages[2].steps[2].ramp);
    EXPECT_EQ(0, p.stages[2].steps[2].temperature);
    EXPECT_EQ(1, p.z400Emulation);
    EXPECT_EQ(0, p.appendMelting);
    EXPECT_EQ(600, p.meltingStartTemp);
}

// ---------------------------------------------------------------- the views

struct ViewsCase {
    const char* name;
    // None means that the host has no instrument object, WithoutPanel that it has one which makes
    // no panel. Both end without an Instrument tab, but only the second leaves traces of the
    // attempt.
    enum { None, WithPanel, WithoutPanel } instrument;
    const char* failingMaker; // null: every maker succeeds
    // Sends a window of height 0 before the normal one.
    bool zeroSizeFirst;
};

class ViewsTest : public AppTest, public ::testing::WithParamInterface<ViewsCase> {};

// Each case runs one initial update and checks what it left behind: the makers called and their
// parents, the tabs, the requests and the trace. The expected lists are put together from the
// case's instrument and failing maker.
TEST_P(ViewsTest, TabsMainPanelProtocolAndTrace)
{
    const ViewsCase& c = GetParam();
    TestDC instrument;
    instrument.givesPanel = c.instrument == ViewsCase::WithPanel;
    if (c.instrument != ViewsCase::None)
        host.dc = &instrument;
    if (c.failingMaker)
        qz.failing.insert(c.failingMaker);
    ASSERT_EQ(0, app->CreateApplication().GetID());
    // Start-up has written to the log and called the host by now. Both are cleared, so the checks
    // below see the creation of the views alone.
    std::filesystem::remove(orvex::qu::CallStackLogPath());
    host.ClearCalls();

    TestWindow window;
    if (c.zeroSizeFirst) {
        TestWindow flat(600, 0);
        // The first update with a window uses up the one chance to build the views, even when the
        // window has no area and nothing comes of it.
        InitialUpdate(&flat);
        EXPECT_TRUE(qz.made.empty());
        EXPECT_EQ(0, host.CountOf(SH_CMD_SETMAINPANEL));
        // Never again for this object, also with a sized window.
        InitialUpdate(&window);
        EXPECT_TRUE(qz.made.empty());
        EXPECT_TRUE(app->tabs.empty());
        EXPECT_EQ(0, host.CountOf(SH_CMD_SETMAINPANEL));
        return;
    }
    InitialUpdate(&window);
    const std::vector<std::string> traced = TraceLines();

    // Tab panels are told apart by the order of their making: main, then Setup, then Results. If
    // the tab maker fails, all three are null here.
    IPanel* main = qz.Panel("Tab", 0);
    IPanel* setupTab = main ? qz.Panel("Tab", 1) : nullptr;
    IPanel* resultsTab = main ? qz.Panel("Tab", 2) : nullptr;
    // The makers' parents: the window, then the main panel, then its tabs.
    if (!c.failingMaker || std::string(c.failingMaker) != "Tab") {
        // Three tab panels, the setup viewer and five viewers under Results. A maker that fails is
        // still recorded, so the count is 9 in those cases too.
        ASSERT_EQ(9u, qz.made.size());
        EXPECT_EQ(&window, qz.made[0].parent);
        EXPECT_EQ(main, qz.made[1].parent);
        EXPECT_EQ(main, qz.made[2].parent);
        EXPECT_EQ(setupTab, qz.made[3].parent);
        for (size_t i = 4; i < qz.made.size(); ++i)
            EXPECT_EQ(resultsTab, qz.made[i].parent) << qz.made[i].maker;
        EXPECT_EQ(600, qz.lastRect.right);
        EXPECT_EQ(400, qz.lastRect.bottom);
    } else {
        // Without the main panel nothing can be its child.
        EXPECT_EQ(1u, qz.made.size());
    }

    // An instrument object that gives no panel counts as no instrument, both for the tabs and for
    // the main panel request.
    const bool withInstrument = c.instrument == ViewsCase::WithPanel;
    // A tab is added even when its panel could not be made: the entry then has a null panel, so
    // the later tabs keep their order and labels.
    std::vector<TestApp::Tab> expected = {{main, "Setup", setupTab},
                                          {setupTab, "Plate", qz.Panel("Setup")}};
    if (withInstrument)
        expected.push_back({main, "Instrument", &instrument.panel});
    expected.push_back({main, "Results", resultsTab});
    // Each label goes with the maker of its panel. A null maker marks the two panels that the
    // application makes itself, which are null in this test.
    for (auto [label, maker] : std::vector<std::pair<const char*, const char*>>{{"Plate", "Results"},
                                                                                {"Spectra", "Spectral"},
                                                                                {"Component", "MC"},
                                                                                {"Amplification Plot", "Clipped"},
                                                                                {"Standard Curve", nullptr},
                                                                                {"Dissociation", "Melting"},
                                                                                {"Report", nullptr}})
        expected.push_back({resultsTab, label, maker && resultsTab ? qz.Panel(maker) : nullptr});
    ASSERT_EQ(expected.size(), app->tabs.size());
    // The application's own two panels need a Results window to be made
    // in; these fake tab panels have none (RealPanelsTest has them).
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(expected[i].label, app->tabs[i].label);
        EXPECT_EQ(expected[i].tabs, app->tabs[i].tabs);
        EXPECT_EQ(expected[i].panel, app->tabs[i].panel);
    }
    // The pointer stays null when the report panel could not be made, so code that uses it has to
    // allow for that.
    EXPECT_EQ(nullptr, app->m_pResultsViewer);
    // The instrument is asked for a panel in either case, with the main panel as parent, even when
    // it then gives none or when the main panel is itself null.
    if (c.instrument != ViewsCase::None) {
        EXPECT_EQ(main, instrument.panelParent);
        EXPECT_EQ(&host, instrument.panelHost);
    }

    ASSERT_EQ(1, host.CountOf(SH_CMD_SETMAINPANEL));
    const auto mainPanel = host.CallsOf(SH_CMD_SETMAINPANEL)[0];
    // The parameter tells the host whether there is an Instrument tab: 0 with one, 0xFF00 without.
    EXPECT_EQ(withInstrument ? 0 : 0xFF00, mainPanel.param);
    EXPECT_EQ(reinterpret_cast<intptr_t>(main), mainPanel.data);

    ASSERT_EQ(1u, host.protocols.size());
    EXPECT_EQ(2001, host.CallsOf(SH_CMD_SETTHERMALPROTOCO)[0].param);
    TAGTPROTOCOL expectedProtocol;
    CQUInternal::Create_TAGTPROTOCOL(expectedProtocol);
    // Compared byte for byte, so the whole record counts, including the parts that the protocol
    // test does not name.
    EXPECT_EQ(0, std::memcmp(&expectedProtocol, &host.protocols[0], sizeof expectedProtocol));
    ASSERT_EQ(1, host.CountOf(SH_CMD_SETRUNTYPE));
    EXPECT_EQ(0, host.CallsOf(SH_CMD_SETRUNTYPE)[0].param);
    EXPECT_EQ(1, host.CallsOf(SH_CMD_SETRUNTYPE)[0].data);

    // The request order: data flag, instrument, protocol, run type, main
    // panel, then the analysis's queries.
    const std::vector<int32_t> ids = Requests();
    // Only the first eight requests are compared, since the analysis adds more after them. The min
    // keeps the range valid if fewer were made, and the comparison then fails cleanly.
    const std::vector<int32_t> head(ids.begin(), ids.begin() + std::min<size_t>(ids.size(), 8));
    EXPECT_EQ((std::vector<int32_t>{SH_CMD_SETDATAFLAG, SH_CMD_GETDC, SH_CMD_SETTHERMALPROTOCO, SH_CMD_SETRUNTYPE,
                                    SH_CMD_SETMAINPANEL, SH_CMD_ISRUNFINISHED, SH_CMD_GETDATAFLAG2,
                                    SH_CMD_GETDATAFLAG}),
              head);

    // The texts are compared character by character, with their tabs, doubled semicolons and
    // unmatched brackets. Tidying a trace text in the application breaks this test.
    std::vector<std::string> trace = {
        "CQUInternal::CreateViews() : enter \n",
        "CQUInternal::CreateViews() : inside create branch \n",
        "CQUInternal::CreateViews() : m_pShellDispatch->DoCommand(this,SH_CMD_GETDC,0,(long)&pDCDispatch);\n",
        "CQUInternal::CreateViews() : m_pQZDispatch->CreateTabPanel(r, m_pAppWnd,\t(IPanel**)&main);\n",
        "m_pQZDispatch->CreateTabPanel(r,\tmain, (IPanel**)&pSetupTAB); \n",
        "m_pQZDispatch->CreateTabPanel(r,\tmain, (IPanel**)&pResultsTAB); \n",
        "m_pQZDispatch->CreateSetupViewer(r, pSetupTAB, (IPanel**)&pSetupPlateGrid); \n",
        "m_pQZDispatch->CreateResultsPanel(r,\tpResultsTAB,(IPanel**)&plate); \n",
        "m_pQZDispatch->CreateSpectralViewer(r,\tpResultsTAB,(IPanel**)&spectra);\n",
        "m_pQZDispatch->CreateMCViewer;\n",
        "m_pQZDispatch->CreateClippedViewer;\n",
        "m_pQZDispatch->CreateMeltingViewer;\n",
        "CreateStdCurveViewer;\n",
        "report = new CQUResultsViewer(this,m_pShellDispatch);;\n",
        "report->Create(_T(),WS_CHILD,r,pResultsTAB);;\n",
        "\tm_pResultsViewer = (CQUResultsViewer*)report;;;\n",
        "\tbefore Create_TAGTPROTOCOL\n",
        "CQUInternal::Create_TAGTPROTOCOL() : enter \n",
        "CQUInternal::Create_TAGTPROTOCOL() : exit \n",
        "\tafter Create_TAGTPROTOCOL\n",
        "\tbefore m_pShellDispatch->DoCommand(this, SH_CMD_SETTHERMALPROTOCO\n",
        "\tbefore m_pShellDispatch->DoCommand(this, SH_CMD_SETRUNTYPE, 0, (LPARAM)kMartenRealTime )\n",
    };
    // The lines before and after the call are traced whenever there is an instrument object,
    // whether or not it gives a panel; the AddTab line below needs the panel.
    if (c.instrument != ViewsCase::None) {
        trace.push_back("\tbefore instrument = pDCDispatch->CreatePanel( (void*)main, m_pShellDispatch ); )\n");
        trace.push_back("\tafter instrument = pDCDispatch->CreatePanel( (void*)main, m_pShellDispatch ); )\n");
    }
    trace.push_back("main->AddTab( _T('Setup'), pSetupTAB );\n");
    trace.push_back("pSetupTAB->AddTab( _T('Plate'), pSetupPlateGrid );\n");
    if (withInstrument)
        trace.push_back("main->AddTab( _T('Instrument'), instrument );\n");
    for (const char* t : {"main->AddTab( _T('Results'), pResultsTAB );\n", "main->AddTab( _T('Plate'), plate );\n",
                          "main->AddTab( _T('Spectra'), spectra );\n", "main->AddTab( _T('Component'), mc );\n",
                          "main->AddTab( _T('Amplification Plot'), amp );\n",
                          "main->AddTab( _T('Standard Curve'), std );\n",
                          "main->AddTab( _T('Dissociation'), melting );\n", "main->AddTab( _T('Report'), report );\n",
                          "m_pShellDispatch->DoCommand(this,SH_CMD_SETMAINPANEL,wParam,(long)((IPanel*)main));\n",
                          "OnAnalyze\n", "CQUInternal::CreateViews() : exit \n"})
        trace.push_back(t);
    EXPECT_EQ(trace, traced);

    // A second initial update builds nothing more.
    const size_t made = qz.made.size(), tabs = app->tabs.size();
    InitialUpdate(&window);
    EXPECT_EQ(made, qz.made.size());
    EXPECT_EQ(tabs, app->tabs.size());
    EXPECT_EQ(1, host.CountOf(SH_CMD_SETMAINPANEL));
}

// FailingTabPanels also has an instrument that gives a panel, so its tab is recorded with a null
// main panel. The update must get through to its last trace line even then.
INSTANTIATE_TEST_SUITE_P(
    App, ViewsTest,
    ::testing::Values(ViewsCase{"NoInstrument", ViewsCase::None, nullptr, false},
                      ViewsCase{"InstrumentPanel", ViewsCase::WithPanel, nullptr, false},
                      ViewsCase{"InstrumentWithoutPanel", ViewsCase::WithoutPanel, nullptr, false},
                      ViewsCase{"FailingAmplificationViewer", ViewsCase::None, "Clipped", false},
                      ViewsCase{"FailingResultsPanel", ViewsCase::WithPanel, "Results", false},
                      ViewsCase{"FailingTabPanels", ViewsCase::WithPanel, "Tab", false},
                      ViewsCase{"ZeroSizeWindowFirst", ViewsCase::None, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, InitialUpdateWithoutAWindowIsIgnored)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, 0);
    // An update without a window does not use up the chance to build the views, unlike one with a
    // window of no area: the sized window below still gets them.
    EXPECT_EQ(0, app->m_bViewsCreated);
    EXPECT_TRUE(qz.made.empty());
    TestWindow window;
    InitialUpdate(&window);
    EXPECT_EQ(1, app->m_bViewsCreated);
    EXPECT_FALSE(qz.made.empty());
}

// ---------------------------------------------------------------- the analysis sequence

struct AnalyzeCase {
    const char* name;
    // What the host answers for run finished and the two data flags. Any value but 0 counts as
    // set, hence the case with -1 and 2.
    int finished, data, data2;
    bool engine;
    // The host's answer to the plate setup check; 0 lets the analysis go on.
    int code;
    std::vector<std::string> engineCalls;
    bool message;   // the plate setup message shows
    bool analysed;  // the quantification ran
    bool announced; // 4273, 4101 (2), 4285 (0)
};

class AnalyzeTest : public AppTest, public ::testing::WithParamInterface<AnalyzeCase> {};

// The full engine sequence, for a finished run. While the run is in progress CallCts is left out,
// and without Cts the quantification does not run either.
const std::vector<std::string> kFive = {"PrepareAnalysis", "Multicomponent", "BuildReporterMatrices(1)",
                                        "ComputeMelting", "CallCts"};
const std::vector<std::string> kFour = {"PrepareAnalysis", "Multicomponent", "BuildReporterMatrices(1)",
                                        "ComputeMelting"};

// Starts the analysis through its command and follows it in order: the three flags, the plate
// check, the engine's steps, the quantification and the announcements. Each case states where the
// sequence stops.
TEST_P(AnalyzeTest, Sequence)
{
    const AnalyzeCase& c = GetParam();
    // Taken away before CreateApplication, which fetches the engine once; a later change to the
    // host would not reach the application.
    if (!c.engine)
        host.kx = nullptr;
    ASSERT_EQ(0, app->CreateApplication().GetID());
    host.runFinished = c.finished;
    host.dataFlag = c.data;
    host.dataFlag2 = c.data2;
    host.checkCode = c.code;
    // The answer to the message box has to be lined up before the command, because the box is
    // shown while the command runs.
    if (c.message)
        presenter.ScriptAnswer(orvex::IDOK);
    host.ClearCalls();
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0);

    const std::vector<int32_t> ids = Requests();
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ((std::vector<int32_t>{SH_CMD_ISRUNFINISHED, SH_CMD_GETDATAFLAG2, SH_CMD_GETDATAFLAG}),
              std::vector<int32_t>(ids.begin(), ids.begin() + 3));
    // The plate is checked only when there is an engine and the first data flag is set. With only
    // the second flag the engine runs unchecked, and without an engine the code of -4 is never
    // asked for.
    EXPECT_EQ(c.engine && c.data ? 1 : 0, host.CountOf(SH_CMD_CHECKPLATESETUP));
    EXPECT_EQ(c.engineCalls, kx.calls);
    EXPECT_EQ(c.message ? 1u : 0u, presenter.MessageBoxes().size());
    // The analysis object may not exist yet when the sequence stops early, so null counts as not
    // analysed.
    EXPECT_EQ(c.analysed, app->GetAnalysis() != nullptr && app->GetAnalysis()->IsAnalyzed());
    EXPECT_EQ(c.announced ? 1 : 0, host.CountOf(SH_CMD_SETANALYZED));
    EXPECT_EQ(c.announced ? 1 : 0, host.CountOf(SH_CMD_POPULATE));
    EXPECT_EQ(c.announced ? 1 : 0, host.CountOf(SH_CMD_RESULTSCHANGED));
    if (c.announced) {
        EXPECT_EQ(2, host.CallsOf(SH_CMD_POPULATE)[0].data);
        EXPECT_EQ(0, host.CallsOf(SH_CMD_RESULTSCHANGED)[0].data);
        // The announcements come last, in this order.
        EXPECT_EQ((std::vector<int32_t>{SH_CMD_SETANALYZED, SH_CMD_POPULATE, SH_CMD_RESULTSCHANGED}),
                  std::vector<int32_t>(ids.end() - 3, ids.end()));
    }
}

// Three codes stop everything: -4 with a message, -8 and 1 in silence. Without data nothing
// follows the flags. A run in progress is announced although no quantities were worked out, and a
// finished run without an engine is still quantified.
INSTANTIATE_TEST_SUITE_P(
    App, AnalyzeTest,
    ::testing::Values(AnalyzeCase{"FinishedWithData", 1, 1, 0, true, 0, kFive, false, true, true},
                      AnalyzeCase{"RunInProgress", 0, 1, 0, true, 0, kFour, false, false, true},
                      AnalyzeCase{"OnlyTheSecondDataFlag", 1, 0, 1, true, 0, kFive, false, true, true},
                      AnalyzeCase{"NoData", 1, 0, 0, true, 0, {}, false, false, false},
                      AnalyzeCase{"FlagsOfTwoAndMinusOne", -1, 2, 0, true, 0, kFive, false, true, true},
                      AnalyzeCase{"BadPlateSetup", 1, 1, 0, true, -4, {}, true, false, false},
                      AnalyzeCase{"CheckCodeWithoutMessage", 1, 1, 0, true, -8, {}, false, false, false},
                      AnalyzeCase{"PositiveCheckCode", 1, 1, 1, true, 1, {}, false, false, false},
                      AnalyzeCase{"NoEngineNoCheck", 1, 1, 0, false, -4, {}, false, true, true},
                      AnalyzeCase{"NoEngineInProgress", 0, 1, 0, false, 0, {}, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, TheAnalysisIsMadeOnceAndAnalysesEveryTime)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    host.runFinished = 1;
    host.dataFlag = 1;
    host.Slot(1, 0, "D1", kTaskStandard, 10, 30.0f);
    host.Slot(2, 0, "D1", kTaskStandard, 100, 26.7f);
    app->OnAnalyze();
    CQUAnalysis* first = app->GetAnalysis();
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(first->HasStandards());
    // Taking away one of the two Cts leaves a single point, so the second analysis must drop the
    // curve that the first one found.
    host.Slot(2, 0, "D1", kTaskStandard, 100, kNoCt);
    app->OnAnalyze();
    // The same object is analysed again, not replaced, so a pointer to it stays good from one
    // analysis to the next.
    EXPECT_EQ(first, app->GetAnalysis());
    EXPECT_FALSE(first->HasStandards());
}

TEST_F(AppTest, WithoutAShellNothingIsAsked)
{
    TestApp orphan(nullptr, nullptr);
    orphan.OnAnalyze();
    // Without a shell the analysis object is not even made. The commands below still answer 0.
    EXPECT_EQ(nullptr, orphan.GetAnalysis());
    EXPECT_EQ(0, orphan.DoCommand(nullptr, AP_EVENT_ONCOMMAND, 4001, 0).GetID());
    EXPECT_EQ(0, orphan.DoCommand(nullptr, AP_EVENT_REPORTSETTINGS, 0, 0).GetID());
}

TEST_F(AppTest, TheDataFlagIsTheFirstWellsFrameCount)
{
    ASSERT_EQ(0, app->CreateApplication().GetID());
    host.ClearCalls();
    // A window of no area gets no views, but the data flag is set before the size matters. The
    // plate has no frames, so the flag is 0.
    TestWindow window(0, 0);
    InitialUpdate(&window);
    ASSERT_EQ(1, host.CountOf(SH_CMD_SETDATAFLAG));
    EXPECT_EQ(0, host.CallsOf(SH_CMD_SETDATAFLAG)[0].data);
}

// ---------------------------------------------------------------- commands

struct CommandCase {
    UINT id;
    // The one request the command must lead to, with its parameter and data. For 0 the host must
    // not be called at all.
    int32_t request; // 0: none
    intptr_t param, data;
};

class CommandTest : public AppTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, Routing)
{
    const CommandCase& c = GetParam();
    // With this answer to the settings request no analysis follows, so the check for exactly one
    // call holds for 5903 as well.
    host.Answer(SH_CMD_ANALYSISSETTINGS, CXErr(0));
    EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, c.id, 0).GetID());
    if (c.request == 0) {
        EXPECT_TRUE(host.Calls().empty()) << host.Calls()[0].request;
        return;
    }
    ASSERT_EQ(1u, host.Calls().size());
    EXPECT_EQ(c.request, host.Calls()[0].request);
    EXPECT_EQ(c.param, host.Calls()[0].param);
    EXPECT_EQ(c.data, host.Calls()[0].data);
}

// Most commands pass zeros; 4002 carries 1 as data and 4010 carries 1 as its parameter. 4011 and
// 4012 lie among the handled numbers but send nothing.
INSTANTIATE_TEST_SUITE_P(App, CommandTest,
                         ::testing::Values(CommandCase{4001, SH_CMD_EXPORTCOMPONENT, 0, 0},
                                           CommandCase{4002, SH_CMD_EXPORTDELTARN, 0, 1},
                                           CommandCase{4003, SH_CMD_EXPORTCT, 0, 0},
                                           CommandCase{4004, SH_CMD_EXPORTDISSOCIATION, 0, 0},
                                           CommandCase{4005, SH_CMD_EXPORTSAMPLESETUP, 0, 0},
                                           CommandCase{4006, SH_CMD_EXPORTCALIBRATION, 0, 0},
                                           CommandCase{4010, SH_CMD_OMITWELL, 1, 0},
                                           CommandCase{4011, 0, 0, 0}, CommandCase{4012, 0, 0, 0},
                                           CommandCase{4013, SH_CMD_EXPORTSPECTRA, 0, 0},
                                           CommandCase{5903, SH_CMD_ANALYSISSETTINGS, 0, 0},
                                           CommandCase{6000, 0, 0, 0}, CommandCase{4999, 0, 0, 0}),
                         [](const auto& info) { return std::to_string(info.param.id); });

TEST_F(AppTest, CanAnalyzeAnswersThroughData)
{
    int answer = 0;
    // The answer is written through the pointer in data, not returned. Without a pointer, as in
    // the last call, the command has nowhere to write and must not fail.
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_CANANALYZE, reinterpret_cast<intptr_t>(&answer));
    EXPECT_EQ(1, answer);
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_CANANALYZE, 0);
}

TEST_F(AppTest, DisplayModesRedrawOnlyTheResultsGrid)
{
    // The application keeps the window for redrawing even though this one is too small for views.
    TestWindow window(0, 0);
    InitialUpdate(&window);
    for (int gridMode : {2, 3}) {
        host.gridMode = gridMode;
        // The mode is the command less 4007: 4008 gives 1, 4009 gives 2 and 4007 gives 0. 4007
        // comes last so that its 0 is a change from 2 and not a value left over.
        for (UINT id : {4008u, 4009u, 4007u}) {
            window.redraws = 0;
            host.ClearCalls();
            app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, id, 0);
            EXPECT_EQ(int(id) - 4007, app->m_nDisplayMode);
            EXPECT_EQ(1, host.CountOf(SH_CMD_GETPLATEGRIDMODE));
            // The mode is stored whatever the grid shows, but the window is redrawn only when the
            // grid is in results mode, 2.
            EXPECT_EQ(gridMode == 2 ? 1 : 0, window.redraws) << gridMode << " " << id;
        }
    }
}

TEST_F(AppTest, AnalyzeRedrawsTheWindow)
{
    TestWindow window(0, 0);
    InitialUpdate(&window);
    window.redraws = 0;
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0);
    EXPECT_EQ(1, window.redraws);
}

// Events the object has nothing for: answered 0, nothing done.
TEST_F(AppTest, EventsWithoutWhatTheyNeed)
{
    // 4001 and 4003 are sent here as the event itself, not as the command of an
    // AP_EVENT_ONCOMMAND, so they export nothing. Report settings and well drawing come without
    // the data they work on.
    for (int32_t id : {AP_EVENT_REPORTSETTINGS, AP_EVENT_DRAWWELL, 4001, 4003, 5900, 9999})
        EXPECT_EQ(0, app->DoCommand(nullptr, id, 0, 0).GetID()) << id;
    // A cell without a device context is turned away before its well is asked for, which the
    // missing SH_CMD_GETWELL shows.
    orvex::qu::WellCell cell{nullptr, RECT{0, 0, 50, 50}, 1};
    EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell)).GetID());
    EXPECT_EQ(0, host.CountOf(SH_CMD_GETWELL));
}

} // namespace

// ---------------------------------------------------------------- the real panels

namespace {

// The views on the library's own presentation object: the tab tree the
// document's view shows.
class RealPanelsTest : public orvex::testing::TempRootTest {
protected:
    // The program path outlives the test, so it is reset here for the tests that follow.
    void TearDown() override { orvex::util::SetProgramPathForTesting({}); }
    QuantHost host;
    orvex::testing::StrictPresenter presenter;
};

std::vector<std::string> Labels(CQZTabPanel* tabs)
{
    // A null tab panel gives an empty list, so a comparison fails instead of the test crashing.
    std::vector<std::string> labels;
    for (int i = 0; tabs && i < tabs->GetTabCount(); ++i)
        labels.push_back(tabs->GetTabBeam().GetTabLabel(i));
    return labels;
}

TEST_F(RealPanelsTest, TheTabTree)
{
    orvex::util::SetProgramPathForTesting(std::string(QUANT_TEST_BIN) + "/OrvexK4Q");
    IQZ* qz = CreateDataPresentation(&host);
    ASSERT_NE(nullptr, qz);
    host.qz = qz;
    // The plain application class, not TestApp: its AddTab inserts real tabs, which is what this
    // test reads back.
    auto* app = new CQUInternal(&host, nullptr);
    ASSERT_EQ(0, app->CreateApplication().GetID());
    {
        // The window has its own scope, so the panels inside it are gone before the application
        // and the presentation object are ended.
        CWnd window;
        ASSERT_TRUE(window.Create(nullptr, CRect(0, 0, 640, 480), 0, false));
        app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window));
        ASSERT_EQ(1, host.CountOf(SH_CMD_SETMAINPANEL));
        // The host received the pointer as an IPanel, so it is turned back into exactly that type
        // first and only then cast down to the tab panel.
        auto* main = static_cast<CQZTabPanel*>(reinterpret_cast<IPanel*>(host.CallsOf(SH_CMD_SETMAINPANEL)[0].data));
        ASSERT_NE(nullptr, main);
        EXPECT_EQ(0xFF00, host.CallsOf(SH_CMD_SETMAINPANEL)[0].param);
        EXPECT_EQ((std::vector<std::string>{"Setup", "Results"}), Labels(main));
        auto* setup = static_cast<CQZTabPanel*>(main->GetTabPanel(0));
        auto* results = static_cast<CQZTabPanel*>(main->GetTabPanel(1));
        ASSERT_TRUE(setup && results);
        EXPECT_EQ((std::vector<std::string>{"Plate"}), Labels(setup));
        EXPECT_NE(nullptr, setup->GetTabPanel(0));
        EXPECT_EQ((std::vector<std::string>{"Plate", "Spectra", "Component", "Amplification Plot", "Standard Curve",
                                            "Dissociation", "Report"}),
                  Labels(results));
        EXPECT_NE(nullptr, results->GetTabPanel(0));
        // Index 4 is Standard Curve and 6 is Report in the label list above. With a real Results
        // window the application's own two panels exist, which the fake tab panels could not show.
        EXPECT_NE(nullptr, dynamic_cast<CQUStandardCurveViewer*>(results->GetTabPanel(4)));
        EXPECT_NE(nullptr, dynamic_cast<CQUResultsViewer*>(results->GetTabPanel(6)));
        EXPECT_EQ(results->GetTabPanel(6), app->m_pResultsViewer);
        window.DestroyWindow();
    }
    // The application goes first, because it still holds the presentation object that is destroyed
    // after it.
    app->DestroyApplication();
    DestroyDataPresentation(qz);
}

} // namespace
