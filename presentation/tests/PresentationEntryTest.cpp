/*
 * Tests how the chart renderer module is loaded, counted and unloaded, and the presentation
 * objects built on top of it. CPresentationGraphics keeps one reference count for the process: the
 * first share loads and starts the module, and the last one given back stops and closes it. Most
 * of the tests run against a fake module that records opens, closes, starts and stops, while the
 * ModuleOnDisk tests load real files from a program folder. Because the count outlives a test, the
 * fixtures demand in TearDown that it is back at zero, and a test has to release what it took.
 */
#include "ChartModuleFake.h"
#include "IQZ.h"
#include "Panel.h"
#include "QZInternal.h"
#include "QZTexts.h"
#include "RequestIds.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

using qztest::FakeChartModule;

namespace {

// Every test starts and ends with the binding released.
class BindingTest : public ::testing::Test {
protected:
    // Runs after the test body, when its local CPresentationGraphics objects have already given
    // back their shares. A share from StaticINIT has no object behind it, so the test must balance
    // it with StaticRELEASE.
    void TearDown() override
    {
        EXPECT_EQ(CPresentationGraphics::GetRefCount(), 0) << "a share of the module was left behind";
        EXPECT_FALSE(CPresentationGraphics::IsLoaded());
        EXPECT_EQ(fake.opens, fake.closes) << "every open module is closed again";
    }
    FakeChartModule fake;
    orvex::testing::StrictPresenter presenter;
};

// One step of a sequence: S StaticINIT, R StaticRELEASE, I INIT of object a,
// r RELEASE of a, C copy a into a new object, X destroy the copies.
struct Sequence {
    const char* steps;
    // Expected after the last step while the objects are still alive: the reference count, the
    // times the module was opened and the times the renderer was stopped.
    int count, opens, finis;
};

// Takes its checks at the end from BindingTest, so each sequence must also finish with opens equal
// to closes.
class BindingSequence : public BindingTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(BindingSequence, CountsLoadsAndStopsOnce)
{
    const Sequence s = GetParam();
    {
        // Declared in an inner block so that a and its copies give up their shares before the loop
        // below releases what StaticINIT still holds.
        CPresentationGraphics a;
        std::vector<std::unique_ptr<CPresentationGraphics>> copies;
        for (const char* p = s.steps; *p; ++p) {
            switch (*p) {
            case 'S': EXPECT_EQ(CPresentationGraphics::StaticINIT(), 0); break;
            case 'R': CPresentationGraphics::StaticRELEASE(); break;
            case 'I': EXPECT_EQ(a.INIT("/opt/folder"), 0); break;
            case 'r': a.RELEASE(); break;
            // A copy takes a share of its own only if the source holds one: IC ends at 2, while rC
            // stays at 0 and opens nothing.
            case 'C': copies.push_back(std::make_unique<CPresentationGraphics>(a)); break;
            case 'X': copies.clear(); break;
            }
        }
        EXPECT_EQ(CPresentationGraphics::GetRefCount(), s.count) << s.steps;
        EXPECT_EQ(fake.opens, s.opens) << s.steps;
        EXPECT_EQ(fake.finis, s.finis) << s.steps;
        EXPECT_EQ(fake.inits, fake.opens) << "the renderer starts once per load";
    }
    // Whatever the objects still held went with them; balance the rest.
    while (CPresentationGraphics::GetRefCount() > 0)
        CPresentationGraphics::StaticRELEASE();
}

// An object holds at most one share, so II counts 1 and the second release in Irr does nothing.
// Surplus static releases stop at zero, as in SRRR. In SRS the count goes 1, 0, 1, so the module
// is opened twice and stopped once. In ICrX it goes 1, 2, 1, 0, and the stop comes only when the
// copy is destroyed.
INSTANTIATE_TEST_SUITE_P(Sequences, BindingSequence,
                         ::testing::Values(Sequence{"S", 1, 1, 0}, Sequence{"SS", 2, 1, 0},
                                           Sequence{"SSR", 1, 1, 0}, Sequence{"SSRR", 0, 1, 1},
                                           Sequence{"R", 0, 0, 0}, Sequence{"SRRR", 0, 1, 1},
                                           Sequence{"SRS", 1, 2, 1}, Sequence{"I", 1, 1, 0},
                                           Sequence{"II", 1, 1, 0}, Sequence{"Ir", 0, 1, 1},
                                           Sequence{"Irr", 0, 1, 1}, Sequence{"SIrR", 0, 1, 1},
                                           Sequence{"IC", 2, 1, 0}, Sequence{"ICX", 1, 1, 0},
                                           Sequence{"ICrX", 0, 1, 1}, Sequence{"rC", 0, 0, 0}));

TEST_F(BindingTest, TheModuleIsLookedForInTheProgramFolderOnly)
{
    // Only the folder part matters: with the program name cut off and the module name added, this
    // gives the path expected below.
    orvex::util::SetProgramPathForTesting("/opt/elsewhere/bin/OrvexK4Q");
    {
        CPresentationGraphics g;
        EXPECT_EQ(g.INIT("/opt/elsewhere/bin"), 0);
        EXPECT_EQ(g.GetFolder(), "/opt/elsewhere/bin");
    }
    // The program path is process-wide and would otherwise carry over into later tests.
    orvex::util::SetProgramPathForTesting("");
    // Exactly one path was tried, so there is no fallback to another folder.
    ASSERT_EQ(fake.paths.size(), 1u);
    EXPECT_EQ(fake.paths[0], "/opt/elsewhere/bin/pgsdk32.so");
}

TEST_F(BindingTest, AModuleThatWillNotOpenIsReportedAndLeavesNothing)
{
    fake.refuse = true;
    // The load failure puts up a message box, so its answer has to be ready before INIT runs.
    presenter.ScriptAnswer(orvex::IDOK);
    CPresentationGraphics g;
    EXPECT_EQ(g.INIT(nullptr), 1);
    EXPECT_FALSE(g.IsInitialized());
    EXPECT_EQ(g.GetFolder(), "");
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to LoadLibrary(pgsdk32.so)");
    // Masked so that the button bits in the flags do not matter.
    EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONSTOP);
}

// A module that opens but cannot be used. If a procedure is missing, the result is 1 and the
// renderer is never started, so inits is 0. If the renderer's own start answers nonzero, that
// answer is passed on: 3 gives 3, with inits at 1.
struct StartFailure {
    const char* missing; // a procedure the module lacks, or null
    int16_t initAnswer;
    short expected;
    int inits;
};

class BindingStartFailure : public BindingTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(BindingStartFailure, UnloadsAndCountsNothing)
{
    const StartFailure f = GetParam();
    if (f.missing)
        fake.missing.insert(f.missing);
    fake.initAnswer = f.initAnswer;
    EXPECT_EQ(CPresentationGraphics::StaticINIT(), f.expected);
    EXPECT_EQ(CPresentationGraphics::GetRefCount(), 0);
    // The module had been opened before the failure was found, so it must be closed again, and
    // only once.
    EXPECT_EQ(fake.closes, 1);
    EXPECT_EQ(fake.inits, f.inits);
    EXPECT_EQ(fake.finis, 0) << "a renderer that never started is not stopped";
    // A release with nothing held must neither stop the renderer nor push the count below zero.
    CPresentationGraphics::StaticRELEASE();
    EXPECT_EQ(fake.finis, 0);
    // Unlike a module that will not open, these failures are told by the return value alone.
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    // Nothing of the failed module may be called through the wrappers.
    EXPECT_EQ(CPresentationGraphics::AllocGraphPtr(), nullptr);
    EXPECT_NE(CPresentationGraphics::SetGraphAttr(nullptr, 1, 1, TDG_NONE, TDG_NONE, 16, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, BindingStartFailure,
                         ::testing::Values(StartFailure{"FiniTDGLIB", 0, 1, 0},
                                           StartFailure{"vdScaleWidth", 0, 1, 0},
                                           StartFailure{"SetGraphAttrSI", 0, 1, 0},
                                           StartFailure{nullptr, 3, 3, 1}));

TEST_F(BindingTest, AFailedStartIsTriedAgainNextTime)
{
    // A failure must not be remembered: the second StaticINIT opens the module afresh. TearDown
    // then checks that both opens were matched by a close.
    fake.initAnswer = 2;
    EXPECT_NE(CPresentationGraphics::StaticINIT(), 0);
    fake.initAnswer = 0;
    EXPECT_EQ(CPresentationGraphics::StaticINIT(), 0);
    EXPECT_EQ(CPresentationGraphics::GetRefCount(), 1);
    CPresentationGraphics::StaticRELEASE();
}

// ---- the real module on disk ----------------------------------------------------

// These load through the program's own module seam: only the program
// folder is set for them.
class ModuleOnDiskTest : public orvex::testing::TempRootTest {
protected:
    void TearDown() override
    {
        orvex::util::SetProgramPathForTesting("");
        EXPECT_EQ(CPresentationGraphics::GetRefCount(), 0);
        EXPECT_FALSE(CPresentationGraphics::IsLoaded());
    }
    // Only the folder is used to find the module, so no program file has to exist there.
    void ProgramIn(const std::string& folder) { orvex::util::SetProgramPathForTesting(folder + "/OrvexK4Q"); }
    orvex::testing::StrictPresenter presenter;
};

TEST_F(ModuleOnDiskTest, TheBuiltRendererLoadsFromBesideTheProgramAndReadsItsTemplate)
{
    ProgramIn(QZ_CHART_DIR);
    orvex::testing::RecordingHost host;
    IQZ* qz = CreateDataPresentation(&host);
    ASSERT_NE(qz, nullptr);
    EXPECT_TRUE(CPresentationGraphics::IsLoaded());
    // This object belongs to the presentation application and lasts only while a presentation
    // object exists, so it is used here but not deleted.
    CPresentationGraphics* g = static_cast<CQZInternal*>(qz)->GetPresentationGraphics();
    ASSERT_NE(g, nullptr);
    GraphPtr graph = CPresentationGraphics::AllocGraphPtr();
    ASSERT_NE(graph, nullptr);
    // The template is looked for in the folder the binding reports, which here is where the module
    // was found.
    const std::string tpl = g->GetFolder() + "/default.3tf";
    EXPECT_EQ(CPresentationGraphics::Load_TIFFGraph(graph, 1279, tpl.c_str()), 0) << tpl;
    // Must come before DestroyDataPresentation, which gives back the last share and unloads the
    // module that frees the graph.
    CPresentationGraphics::FreeGraphPtr(graph);
    DestroyDataPresentation(qz);
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

// One way in which the module file can be unfit to load.
struct BadModule {
    const char* what;
    const char* content; // written as pgsdk32.so into a fresh folder; null: no file
    bool message;        // the load failure is reported
};

class ModuleOnDiskFailure : public ModuleOnDiskTest, public ::testing::WithParamInterface<BadModule> {};

TEST_P(ModuleOnDiskFailure, RefusesToStartAndKeepsNothing)
{
    const BadModule b = GetParam();
    const auto folder = Base() / "program";
    std::filesystem::create_directories(folder);
    // With null content nothing is written and the open fails on a missing file. Otherwise the
    // file is there but is not a library the loader can take.
    if (b.content)
        orvex::testing::WriteAll(folder / "pgsdk32.so", b.content);
    ProgramIn(folder.string());
    // An answer is scripted only where a box is expected, and the number of boxes is checked
    // below.
    if (b.message)
        presenter.ScriptAnswer(orvex::IDOK);
    CPresentationGraphics g;
    EXPECT_EQ(g.INIT(folder.c_str()), 1) << b.what;
    EXPECT_FALSE(g.IsInitialized());
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), b.message ? 1u : 0u) << b.what;
    if (b.message) {
        EXPECT_EQ(boxes[0].text, "Failed to LoadLibrary(pgsdk32.so)");
        EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONSTOP);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleOnDiskFailure,
                         ::testing::Values(BadModule{"missing", nullptr, true},
                                           BadModule{"not a library", "TDG template 1\n", true},
                                           BadModule{"empty", "", true}));

TEST_F(ModuleOnDiskTest, AModuleLackingProceduresIsRefusedWhole)
{
    ProgramIn(QZ_PARTIAL_CHART_DIR);
    CPresentationGraphics g;
    // This library does open, so INIT returns 1 as for a missing one but shows no message box. The
    // box is what tells the two failures apart.
    EXPECT_EQ(g.INIT(QZ_PARTIAL_CHART_DIR), 1);
    EXPECT_FALSE(g.IsInitialized());
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    EXPECT_EQ(CPresentationGraphics::AllocGraphPtr(), nullptr) << "nothing of it may be reached";
}

// ---- presentation objects ----------------------------------------------------

class PresentationTest : public BindingTest {
protected:
    // Presentation objects keep a pointer to this host, as GetShellDispatch shows, so it must
    // outlive them. As a fixture member it lasts until after the test body.
    orvex::testing::RecordingHost host;
};

TEST_F(PresentationTest, TwoDocumentsShareOneBindingWhicheverCloses)
{
    // Two rounds, so that once the older and once the newer document closes first.
    for (bool firstGoesFirst : {true, false}) {
        IQZ* a = CreateDataPresentation(&host);
        IQZ* b = CreateDataPresentation(&host);
        ASSERT_TRUE(a && b);
        auto* ia = static_cast<CQZInternal*>(a);
        auto* ib = static_cast<CQZInternal*>(b);
        EXPECT_EQ(ia->GetPresentationGraphics(), ib->GetPresentationGraphics());
        // Both documents use the one binding held by the application object. That binding has a
        // single share, so the count is 1 and not 2.
        EXPECT_EQ(ia->GetPresentationGraphics(), GetPresentationApp().m_pGraphics.get());
        EXPECT_EQ(CQZInternal::GetLiveCount(), 2);
        EXPECT_EQ(CPresentationGraphics::GetRefCount(), 1) << "the second document starts nothing";

        DestroyDataPresentation(firstGoesFirst ? a : b);
        IQZ* left = firstGoesFirst ? b : a;
        EXPECT_EQ(CPresentationGraphics::GetRefCount(), 1);
        // The document that is left must still reach the same live binding.
        EXPECT_EQ(static_cast<CQZInternal*>(left)->GetPresentationGraphics(), GetPresentationApp().m_pGraphics.get());
        EXPECT_NE(GetPresentationApp().m_pGraphics, nullptr);

        DestroyDataPresentation(nullptr);
        EXPECT_NE(GetPresentationApp().m_pGraphics, nullptr) << "null destroys nothing";

        DestroyDataPresentation(left);
        // Closing the last document drops the shared binding, which unloads the module.
        EXPECT_EQ(GetPresentationApp().m_pGraphics, nullptr);
        EXPECT_EQ(CQZInternal::GetLiveCount(), 0);
        EXPECT_EQ(CPresentationGraphics::GetRefCount(), 0);
    }
    // One load and one stop per round, because nothing stays loaded between the two rounds.
    EXPECT_EQ(fake.opens, 2);
    EXPECT_EQ(fake.finis, 2);
}

TEST_F(PresentationTest, NoRendererNoPresentationObject)
{
    fake.refuse = true;
    presenter.ScriptAnswer(orvex::IDOK);
    orvex::util::SetProgramPathForTesting("/nowhere/OrvexK4Q");
    EXPECT_EQ(CreateDataPresentation(&host), nullptr);
    orvex::util::SetProgramPathForTesting("");
    EXPECT_EQ(GetPresentationApp().m_pGraphics, nullptr);
    // The failed creation must not leave a half-made object behind, nor a binding in the
    // application object.
    EXPECT_EQ(CQZInternal::GetLiveCount(), 0);
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].text, "Failed to LoadLibrary(pgsdk32.so)");
    EXPECT_EQ(fake.paths.at(0), "/nowhere/pgsdk32.so");
}

TEST_F(PresentationTest, RequestsAreAnsweredMinusOneAndTheHostIsKept)
{
    IQZ* qz = CreateDataPresentation(&host);
    ASSERT_NE(qz, nullptr);
    EXPECT_EQ(qz->GetShellDispatch(), &host);
    EXPECT_EQ(qz->m_InstInfo.nType, -9999);
    EXPECT_EQ(qz->m_InstInfo.nVersion, -9999);
    EXPECT_STREQ(qz->m_InstInfo.szDescription, "default TAGINSTINFO description: Marten Instrument Plug-in");
    // Known commands and arbitrary numbers alike. Each is sent once without a sender and once with
    // the host as sender, and the answer depends on neither.
    for (int32_t request : {0, 1, SH_CMD_GETQZ, 4, 4300, -1, SH_CMD_SETMAINPANEL, SH_CMD_SEARCHID}) {
        EXPECT_EQ(qz->DoCommand(nullptr, request, 0, 0), CXErr(-1)) << request;
        EXPECT_EQ(qz->DoCommand(&host, request, 7, 0), CXErr(-1)) << request;
    }
    EXPECT_TRUE(host.Calls().empty()) << "nothing is passed on to the host";
    DestroyDataPresentation(qz);
}

} // namespace
