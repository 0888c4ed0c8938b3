// The instrument object against a recording host, with a thermal cycler
// wrapper standing for none.
#include "InstrumentKTC.h"
#include "InstrumentPanel.h"
#include "RunBench.h"
#include "Framework.h"
#include "KVR2FileManager.h"
#include "PlateRecord.h"
#include "MartenManager.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "TCWrapper.h"
#include "TestSupport.h"
#include "Util.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

using orvex::testing::ReadAll;

// Tests build their instruments as locals, while the host and the presenter are fixture members.
// The raw host pointer an instrument holds therefore stays valid until that instrument is gone.
class InstrumentTest : public orvex::testing::TempRootTest {
protected:
    // The instrument takes ownership of the cycler wrapper but only borrows the host, which may be
    // null.
    std::unique_ptr<CInstrumentKTC> Make(CXDispatch* h)
    {
        return std::make_unique<CInstrumentKTC>(h, std::make_unique<TCWrapper>(true, nullptr));
    }
    // Leaves the cycler slot empty, which is a different state from a wrapper that is present but
    // not connected. Connecting, creating a panel and the firmware calls each take another path
    // here.
    std::unique_ptr<CInstrumentKTC> MakeWithoutCycler(CXDispatch* h)
    {
        return std::make_unique<CInstrumentKTC>(h, nullptr);
    }
    // Reads the file afresh on each call, so a test can keep one result and compare it with a
    // later one to see whether a step logged an assertion.
    std::string AssertLog() const
    {
        return ReadAll(std::filesystem::path(GetSystemLogsFolder()) / "assertlog.txt");
    }

    // A test scripts an answer before a step that is expected to open a message box, then reads
    // the recorded boxes to check text, caption and icon.
    orvex::testing::StrictPresenter presenter;
    orvex::testing::RecordingHost host;
};

TEST_F(InstrumentTest, ConstructionAsksForTheFileManager)
{
    auto instrument = Make(&host);
    EXPECT_EQ(host.CountOf(SH_CMD_GETFILEMANAGER), 1);
    EXPECT_EQ(instrument->m_InstInfo.nType, -9999);
    EXPECT_EQ(instrument->RunPhase(), kPhaseDetached);
    // The processed flag starts at 1, unlike the four flags below: at the start there is no
    // reading waiting to be dealt with.
    EXPECT_EQ(instrument->m_readingProcessed.load(), 1);
    // Adding the four flags checks them in one go. The sum is 0 only if each is 0, as they hold 0
    // or 1, but a failure does not tell which one was set.
    EXPECT_EQ(instrument->m_workerRunning.load() + instrument->m_stopRequested.load() +
                  instrument->m_pollingEnabled.load() + instrument->m_nextReadingAllowed.load(),
              0);
    // Without a host nobody is asked.
    auto alone = Make(nullptr);
    EXPECT_EQ(alone->Host(), nullptr);
}

TEST_F(InstrumentTest, ProcessInstancePassesToALiveOne)
{
    // The count is kept for the whole process, so an instrument still alive from another test
    // would make the checks below meaningless. The assertion stops the test at once in that case.
    ASSERT_EQ(CInstrumentKTC::InstanceCount(), 0);
    auto first = Make(&host);
    auto second = Make(&host);
    EXPECT_EQ(CInstrumentKTC::ProcessInstance(), first.get());
    // The first instrument is the registered one, so destroying it forces the handover. Destroying
    // the second first would not exercise it.
    first.reset();
    EXPECT_EQ(CInstrumentKTC::InstanceCount(), 1);
    EXPECT_EQ(CInstrumentKTC::ProcessInstance(), second.get());
    second.reset();
    EXPECT_EQ(CInstrumentKTC::ProcessInstance(), nullptr);
}

TEST_F(InstrumentTest, ReservedSlotsAndUnknownRequests)
{
    auto instrument = Make(&host);
    EXPECT_EQ(instrument->Reserved7(3).GetID(), -1);
    EXPECT_EQ(instrument->Reserved8(3).GetID(), -1);
    // The result 10 also comes back from service requests that are handled or refused, so it does
    // not by itself mark a request as unknown. The unchanged phase and the absence of boxes below
    // complete the check.
    for (int32_t request : {0, 1, 7, 4300, -2002, -1})
        EXPECT_EQ(instrument->DoCommand(nullptr, request, 1, 1).GetID(), 10) << request;
    EXPECT_EQ(instrument->RunPhase(), kPhaseDetached);
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

TEST_F(InstrumentTest, ConnectAndDisconnect)
{
    // With no cycler object, connect and disconnect both give the same error. In simulation both
    // give 0 and the connected state follows the calls.
    struct Case {
        const char* name;
        bool simulation;
        bool cycler;
        long connect, disconnect;
        bool connected;
    } cases[] = {
        {"simulation", true, false, 0, 0, true},
        {"no thermal cycler", false, false, kErrNoThermalCycler, kErrNoThermalCycler, false},
    };
    for (const auto& c : cases) {
        // Written before the instrument is made, so the setting is in place whether it is read at
        // construction or at connect.
        WriteRegistryDWORD(false, "Simulation Mode", c.simulation ? 1 : 0);
        auto instrument = c.cycler ? Make(&host) : MakeWithoutCycler(&host);
        EXPECT_EQ(instrument->ConnectThermalCycler().GetID(), c.connect) << c.name;
        EXPECT_EQ(instrument->IsThermalCyclerConnected(), c.connected) << c.name;
        EXPECT_EQ(instrument->DisconnectThermalCycler().GetID(), c.disconnect) << c.name;
        EXPECT_FALSE(instrument->IsThermalCyclerConnected()) << c.name;
    }
}

TEST_F(InstrumentTest, ServiceRequestsRefused)
{
    // The connected flag selects between two refusals: a connected instrument gets an information
    // box, an unconnected one a warning. Among the unconnected rows, thermal cycler diagnostics
    // has its own wording, "not initialized" in place of "not running".
    struct Case {
        int32_t request;
        bool connected;
        const char* text;
        unsigned icon;
    } cases[] = {
        {DC_CMD_CAMERASERVICE, true, "Instrument Control Only Available Before Run", orvex::mb::ICONINFORMATION},
        {DC_CMD_TCDIAGNOSTICS, true, "Instrument Control Only Available Before Run", orvex::mb::ICONINFORMATION},
        {DC_CMD_CUSTOMERCALIBRATION, true, "Instrument Control Only Available Before Run",
         orvex::mb::ICONINFORMATION},
        {DC_CMD_FUNCTIONTEST, true, "Instrument Control Only Available Before Run", orvex::mb::ICONINFORMATION},
        {DC_CMD_CAMERASERVICE, false, "KVR Instrument is not running", orvex::mb::ICONWARNING},
        {DC_CMD_TCDIAGNOSTICS, false, "KVR Instrument is not initialized", orvex::mb::ICONWARNING},
        {DC_CMD_CUSTOMERCALIBRATION, false, "KVR Instrument is not running", orvex::mb::ICONWARNING},
        {DC_CMD_FUNCTIONTEST, false, "KVR Instrument is not running", orvex::mb::ICONWARNING},
    };
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    for (const auto& c : cases) {
        // A new instrument for each row keeps a connection made in an earlier row from reaching
        // the rows that need an unconnected one.
        auto instrument = Make(&host);
        if (c.connected) {
            ASSERT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
        }
        // Drops the boxes of the previous row, so the size check below counts this request alone.
        presenter.Clear();
        presenter.ScriptAnswer(1);
        // A refusal returns the same 10 as a request that is carried out, so the message box is
        // the only sign of it here.
        EXPECT_EQ(instrument->DoCommand(nullptr, c.request, 0, 0).GetID(), 10) << c.request;
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.request;
        EXPECT_EQ(boxes[0].text, c.text) << c.request;
        EXPECT_EQ(boxes[0].caption, "K4Q KVR") << c.request;
        // The mask keeps the icon bits of the message box flags and drops the button bits below
        // them. An information box with flags 0x40 or 0x41 gives 0x40 either way.
        EXPECT_EQ(boxes[0].flags & 0xF0u, c.icon) << c.request;
    }
    // The firmware download is never refused.
    auto instrument = Make(&host);
    instrument->ConnectThermalCycler();
    presenter.Clear();
    EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_FIRMWAREDOWNLOAD, 0, 0).GetID(), 10);
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

TEST_F(InstrumentTest, RunRequests)
{
    auto instrument = Make(&host);
    // A stop from the user, then one the dialog makes on its own.
    EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_STOPRUN, 0, 1).GetID(), 0);
    // The last argument of the stop request tells who asked: 1 is the user, 0 the dialog. The
    // later request overwrites the mark, so the second stop below turns it back to false.
    EXPECT_TRUE(instrument->IsUserStop());
    EXPECT_EQ(instrument->m_stopRequested.load(), 1);
    EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_STOPRUN, 0, 0).GetID(), 0);
    EXPECT_FALSE(instrument->IsUserStop());

    // A failed reading stops and processes nothing.
    instrument->m_stopRequested.store(0);
    // Both flags are reset by hand. The stops above left the stop flag at 1, which would let the
    // check after the failed reading pass without that request doing anything.
    instrument->m_nextReadingAllowed.store(0);
    EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_READINGDONE, 1, 0).GetID(), 10);
    EXPECT_EQ(instrument->m_stopRequested.load(), 1);
    EXPECT_EQ(instrument->m_nextReadingAllowed.load(), 0);

    // A good one lets the worker go on.
    EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_READINGDONE, 0, 0).GetID(), 10);
    // The third argument is the failure code of the reading: 1 above kept the gate at 0, while 0
    // opens it and turns polling on.
    EXPECT_EQ(instrument->m_nextReadingAllowed.load(), 1);
    EXPECT_EQ(instrument->m_pollingEnabled.load(), 1);
    EXPECT_EQ(instrument->m_readingProcessed.load(), 1);

    // A start that cannot run is refused and reported to nobody.
    EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, 7).GetID(), -1);
    // The sub mode is stored even though the start is refused, so a value of 7 here does not mean
    // that a run is under way.
    EXPECT_EQ(instrument->StartSubMode(), 7);
    EXPECT_EQ(host.CountOf(SH_CMD_RUNSTARTED), 0);
    EXPECT_EQ(instrument->RunPhase(), kPhaseDetached);
}

TEST_F(InstrumentTest, AttachResetDetach)
{
    auto instrument = MakeWithoutCycler(nullptr);
    // Declared after the instrument and so destroyed before it. The Detach at the end of the test
    // clears the host pointer, which keeps the instrument from holding a dead host.
    orvex::testing::RecordingHost other;
    instrument->Attach(&other);
    EXPECT_EQ(instrument->Host(), &other);
    EXPECT_EQ(other.CountOf(SH_CMD_GETFILEMANAGER), 1);
    // Attach makes the thermal cycler the constructor did not.
    EXPECT_NE(instrument->ThermalCycler(), nullptr);
    EXPECT_EQ(AssertLog(), "");

    // Reset of a detached object is an assertion; it still goes on.
    instrument->Reset(true);
    // Two fragments are searched for rather than the whole entry, so the test does not depend on
    // the line number or the other varying parts of the log text.
    EXPECT_NE(AssertLog().find(" on "), std::string::npos);
    EXPECT_NE(AssertLog().find("Assertion error line "), std::string::npos);
    // Reset with true tells the host about the detachment. Reset with false further down does not,
    // which is why the count is still 1 there.
    EXPECT_EQ(other.CountOf(SH_CMD_DETACHINSTRUMENT), 1);

    // Leaving the detached phase is what makes the next Reset legal, so the log must stay as it
    // was.
    instrument->SetRunPhase(kPhaseReady);
    instrument->SetRunKind(kRunKindPCR);
    // Taken once and used twice: the plain Reset must leave the log equal to it, and the misplaced
    // Attach must make the log longer.
    const std::string before = AssertLog();
    instrument->Reset(false);
    EXPECT_EQ(AssertLog(), before);
    EXPECT_EQ(instrument->RunPhase(), kPhaseDetached);
    EXPECT_EQ(other.CountOf(SH_CMD_DETACHINSTRUMENT), 1);

    // Attach outside the detached phase is an assertion too.
    instrument->SetRunPhase(kPhaseReady);
    instrument->Attach(&host);
    EXPECT_GT(AssertLog().size(), before.size());

    // Detach clears the host, the run kind and the phase together. The phase was ready until this
    // call, so the checks below see real changes.
    EXPECT_EQ(instrument->Detach(), 0);
    EXPECT_EQ(instrument->Host(), nullptr);
    EXPECT_EQ(instrument->RunKind(), 0);
    EXPECT_EQ(instrument->RunPhase(), kPhaseDetached);
    // The assertion beeps.
    bool beeped = false;
    // Other presenter calls may be recorded as well, so the loop looks for one beep with both
    // arguments at 100 and ignores its position.
    for (const auto& call : presenter.Calls())
        beeped = beeped || (call.kind == "Beep" && call.a == 100 && call.b == 100);
    EXPECT_TRUE(beeped);
}

TEST_F(InstrumentTest, MenuQueriesWithoutAPanel)
{
    auto instrument = Make(&host);
    // The phase is forced to ready although no panel exists. Being idle depends on the phase,
    // while starting, stopping and disconnecting need more than that, so they stay false.
    instrument->SetRunPhase(kPhaseReady);
    EXPECT_TRUE(instrument->IsRunIdle());
    EXPECT_TRUE(instrument->IsRunIdle2());
    EXPECT_FALSE(instrument->CanMenuStart());
    EXPECT_FALSE(instrument->CanMenuStop());
    EXPECT_FALSE(instrument->CanDisconnect());
    EXPECT_FALSE(instrument->IsCameraInitialized());
    EXPECT_FALSE(instrument->IsReady());
    // A host without a file manager has no acquisition data.
    EXPECT_FALSE(instrument->HasAcquisitionData(&host));
    EXPECT_FALSE(instrument->HasAcquisitionData(nullptr));
    instrument->SetOnline(true);
    EXPECT_TRUE(instrument->IsOnline());
}

TEST_F(InstrumentTest, CreatePanelBringsTheCameraUp)
{
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    host.AnswerData<int>(SH_CMD_GETRUNTYPE, kRunKindPCR);

    // Only 96 and 384 wells pass. The other sizes, among them 0 and the in-between value 100, each
    // lead to one message box.
    struct Case {
        int wells;
        bool plateBox;
    } cases[] = {{96, false}, {384, false}, {48, true}, {100, true}, {0, true}};
    for (const auto& c : cases) {
        auto instrument = Make(&host);
        // Set before both calls, so the offline call meets the same plate size and is still
        // expected to create no camera manager.
        host.AnswerData<int>(SH_CMD_GETWELLCOUNT, c.wells);
        // Offline: nothing is brought up.
        EXPECT_EQ(instrument->CreatePanel(nullptr, &host), nullptr);
        EXPECT_EQ(instrument->Camera(), nullptr);

        // The same instrument goes online, so what changes between the two calls is the online
        // state and not the setup.
        instrument->SetOnline(true);
        presenter.Clear();
        if (c.plateBox)
            presenter.ScriptAnswer(1);
        instrument->CreatePanel(nullptr, &host);
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), c.plateBox ? 1u : 0u) << c.wells;
        if (c.plateBox) {
            EXPECT_EQ(boxes[0].text, "Failed to create the Instrument Subsystem, invalid plate size");
        }
        // The camera manager may be missing, as in the rows with a refused plate size, so its well
        // count is compared only when there is one.
        if (instrument->Camera()) {
            EXPECT_EQ(instrument->Camera()->GetWellCount(), c.wells);
        }
    }
}

TEST_F(InstrumentTest, CreatePanelWithoutAThermalCycler)
{
    // The instrument is not set online here, so the missing cycler is reported even when offline.
    auto instrument = MakeWithoutCycler(&host);
    presenter.ScriptAnswer(1);
    EXPECT_EQ(instrument->CreatePanel(nullptr, &host), nullptr);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check. The rest of the long message is left open.
    EXPECT_EQ(boxes[0].text.rfind("The Thermal Cycler could not be created:\n(1) The PC is out of memory,", 0), 0u);
    // The host is asked for the run type once even though creation then fails.
    EXPECT_EQ(host.CountOf(SH_CMD_GETRUNTYPE), 1);
}

} // namespace

namespace {

// A panel that records what the instrument asks of it.
class FakePanel : public IInstrumentPanel {
public:
    // The returned pointer serves only as an identity to compare with what the host receives. No
    // panel method may be called through it, since this class does not derive from IPanel here.
    IPanel* AsPanel() override { return reinterpret_cast<IPanel*>(this); }
    HWND StatusWindow() override { return nullptr; }
    void ProcessStatus(const TCStatusRecord&, int, bool) override {}
    void SetGeneralStatus(const char*) override {}
    void SetStateText(const char*) override {}
    // Reports success without filling in the protocol. That is enough for the refusal tests, which
    // need only the yes or no.
    bool GetThermalProtocol(TAGTPROTOCOL&) override { return haveProfile; }
    void EnableTCControls(bool enable) override { tcControls = enable; }
    void EnableEditor(bool enable) override { editor = enable; }
    void ClearDissociationControls() override { dissociation = false; }
    bool IsReady() override { return ready; }
    void SetReady(bool r) override { ready = r; }
    // The comma operator counts the call first and then returns the scripted result, so a start
    // that fails is counted too.
    bool Start() override { return ++starts, startOk; }
    bool Stop() override { return true; }
    bool PostRead() override { return true; }
    void DisableDialog() override { disabled = true; }

    // Most flags start at the opposite of what a call leaves behind, so a changed value proves the
    // call. For example, dissociation turns false only through ClearDissociationControls.
    bool tcControls = true, editor = true, dissociation = true, ready = false, disabled = false, startOk = true;
    bool haveProfile = false;
    int starts = 0;
};

class PanelTest : public InstrumentTest {
protected:
    void SetUp() override
    {
        WriteRegistryDWORD(false, "Simulation Mode", 1);
        host.AnswerData<int>(SH_CMD_GETRUNTYPE, runType);
        host.AnswerData<int>(SH_CMD_GETWELLCOUNT, 96);
        // The factory is global and the lambda holds this fixture, so TearDown has to put the old
        // one back. The newest panel is kept in made.
        previous = SetInstrumentPanelFactory([this](CWnd*, CXDispatch*, CInstrumentKTC*, int) {
            made = new FakePanel;
            return made;
        });
    }
    void TearDown() override
    {
        SetInstrumentPanelFactory(previous);
        // The fixture frees whatever panel is still in made. A test that gives the panel to
        // another owner, or sees the instrument delete it, must set made to null first or it would
        // be deleted twice.
        delete made;
    }

    int runType = kRunKindPlateRead;
    FakePanel* made = nullptr;
    InstrumentPanelFactory previous;
};

TEST_F(PanelTest, OnlineWithAWorkingCameraMakesTheInstrumentReady)
{
    auto instrument = Make(&host);
    // Must come before CreatePanel: the offline test shows that an offline instrument still makes
    // the panel but does not register it or become ready.
    instrument->SetOnline(true);
    IPanel* panel = instrument->CreatePanel(nullptr, &host);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(panel, made->AsPanel());
    // The count is asserted before the first recorded call is read, as indexing an empty list
    // would be undefined.
    ASSERT_EQ(host.CountOf(SH_CMD_SETINSTRUMENTPANEL), 1);
    EXPECT_EQ(host.CallsOf(SH_CMD_SETINSTRUMENTPANEL)[0].data, reinterpret_cast<intptr_t>(panel));
    // Not a real-time run, not an absolute quantification document.
    EXPECT_FALSE(made->tcControls);
    EXPECT_FALSE(made->dissociation);
    EXPECT_TRUE(made->editor);
    // In simulation the camera manager comes up without hardware.
    ASSERT_TRUE(instrument->IsCameraInitialized());
    {
        EXPECT_TRUE(made->ready);
        EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
        EXPECT_EQ(instrument->RunKind(), kRunKindPlateRead);
        EXPECT_TRUE(instrument->CanMenuStop());
        EXPECT_TRUE(instrument->CanDisconnect());
        // A plate read: the menu's stop is the post-read.
        EXPECT_TRUE(instrument->MenuStop());
        EXPECT_EQ(instrument->RunPhase(), kPhaseRunning);
        // Resetting a running instrument also disables the registered panel, besides returning the
        // phase to detached.
        instrument->Reset(false);
        EXPECT_TRUE(made->disabled);
        EXPECT_EQ(instrument->RunPhase(), kPhaseDetached);
    }
}

// A document opened while another one's panel is registered gets a panel
// of its own that is never ready; the registered one (the connected
// document's) stays ready, idle or running.
TEST_F(PanelTest, ASecondDocumentsPanelLeavesTheRegisteredPanelReady)
{
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running);
        auto instrument = Make(&host);
        instrument->SetOnline(true);
        instrument->CreatePanel(nullptr, &host);
        // Moves the panel out of made so the second creation cannot overwrite the only pointer to
        // it, and TearDown finds null.
        std::unique_ptr<FakePanel> first(std::exchange(made, nullptr));
        ASSERT_TRUE(first && first->ready);
        if (running)
            instrument->SetRunPhase(kPhaseRunning);
        orvex::testing::RecordingHost other;
        other.AnswerData<int>(SH_CMD_GETRUNTYPE, runType);
        other.AnswerData<int>(SH_CMD_GETWELLCOUNT, 96);
        EXPECT_NE(instrument->CreatePanel(nullptr, &other), nullptr);
        // The second panel gets its own owner as well. Both stay alive through the checks, which
        // compare their ready flags side by side.
        std::unique_ptr<FakePanel> second(std::exchange(made, nullptr));
        ASSERT_TRUE(second);
        EXPECT_TRUE(first->ready);
        EXPECT_FALSE(second->ready);
        EXPECT_EQ(instrument->Panel(), first.get());
        EXPECT_EQ(instrument->RunPhase(), running ? kPhaseRunning : kPhaseReady);
        // Destroyed by hand because the panels and the second host were declared later and would
        // otherwise go first, while the instrument still refers to them.
        instrument.reset();
    }
}

TEST_F(PanelTest, OfflineTheDialogIsNotReady)
{
    auto instrument = Make(&host);
    // A panel is returned to the caller, yet the instrument does not keep it. That is why Panel()
    // is null below and MenuStart has nothing to start.
    EXPECT_NE(instrument->CreatePanel(nullptr, &host), nullptr);
    EXPECT_EQ(instrument->RunPhase(), kPhaseDetached);
    EXPECT_EQ(instrument->Panel(), nullptr);
    EXPECT_FALSE(instrument->CanMenuStart());
    instrument->MenuStart();
    EXPECT_EQ(made->starts, 0);
}

TEST_F(PanelTest, ThrowingHostDestroysThePanel)
{
    auto instrument = Make(&host);
    // The exception comes at the moment the finished panel is handed to the host, so the
    // instrument has to undo a panel that already exists.
    host.On(SH_CMD_SETINSTRUMENTPANEL, [](CXDispatch*, int32_t, intptr_t, intptr_t) -> CXErr {
        throw std::runtime_error("host broken");
    });
    presenter.ScriptAnswer(1);
    EXPECT_EQ(instrument->CreatePanel(nullptr, &host), nullptr);
    made = nullptr; // deleted by the instrument
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Exception during instrument panel creation", 0), 0u);
    EXPECT_EQ(instrument->Panel(), nullptr);
}

} // namespace

namespace {

TEST_F(PanelTest, RunStartRefusals)
{
    // Declared ahead of the instrument, so the document the host hands out by pointer outlives it.
    KVR2FileManager doc;
    doc.GetHeader().SetDefaults();
    host.AnswerData<KVR2FileManager*>(SH_CMD_GETFILEMANAGER, &doc);
    bool omitAll = true;
    // The flag is captured by reference, so each row below changes the plate the host answers with
    // and needs no new handler. Wells are numbered from 1 up to and including the well count.
    host.On(SH_CMD_GETPLATE, [&omitAll](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        auto* plate = reinterpret_cast<TAGPLATE*>(data);
        for (int w = 1; omitAll && w <= plate->wellCount; ++w)
            plate->wells[w].omitted = 1;
        return CXErr(0);
    });
    runType = kRunKindPCR;
    host.AnswerData<int>(SH_CMD_GETRUNTYPE, runType);
    auto instrument = Make(&host);

    // Without a panel nothing starts and the phase stays.
    EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime).GetID(), -1);
    EXPECT_EQ(instrument->RunPhase(), kPhaseDetached);
    EXPECT_EQ(host.CountOf(SH_CMD_RUNSTARTED), 0);

    instrument->SetOnline(true);
    instrument->CreatePanel(nullptr, &host);
    ASSERT_EQ(instrument->RunPhase(), kPhaseReady);
    // Not connected yet: refused.
    EXPECT_EQ(instrument->BeginRun(0).GetID(), -1);
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    ASSERT_EQ(instrument->ConnectThermalCycler().GetID(), 0);

    // Each row breaks one condition. The first has a profile but omits each well, the second has
    // usable wells but no profile, so the text shows which check refused.
    struct Case {
        bool omitAll, haveProfile;
        const char* text;
    } cases[] = {
        {true, true, "start the run\n\nno wells have detectors"},
        {false, false, "download\n\nfailed to get thermal protocol"},
    };
    for (const auto& c : cases) {
        omitAll = c.omitAll;
        made->haveProfile = c.haveProfile;
        presenter.Clear();
        presenter.ScriptAnswer(1);
        EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, kStartRealTime).GetID(), -1);
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        // A refusal leaves the phase at ready, which also lets the next row start from the same
        // state.
        EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
    }
    EXPECT_EQ(host.CountOf(SH_CMD_RUNSTARTED), 0);
    // The well flags follow the plate.
    EXPECT_EQ(instrument->WellEnabled()[0], 1);
}

} // namespace

namespace {

TEST_F(InstrumentTest, StopMethodEndsTheRun)
{
    auto instrument = Make(&host);
    instrument->SetCameraManager(std::make_unique<MartenManager>(96));
    instrument->SetRunPhase(kPhaseRunning);
    // Set by hand with no thread behind it, so the drop to 0 below is the work of StopMethod.
    instrument->m_workerRunning.store(1);
    // A value other than the expected 0, so the check proves that StopMethod writes its result.
    int result = -5;
    instrument->StopMethod(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(instrument->m_workerRunning.load(), 0);
    EXPECT_EQ(instrument->RunPhase(), kPhaseReady);
    // Only a running phase goes back to ready.
    instrument->SetRunPhase(kPhaseDetached);
    instrument->StopMethod(result);
    EXPECT_EQ(instrument->RunPhase(), kPhaseDetached);
    const std::string log = ReadAll(std::filesystem::path(GetSystemLogsFolder()) / "Z500log_0.txt");
    EXPECT_NE(log.find("CInstrumentKTC::StopMethod() called, stopping subsystem and Z500, updating status dialog"),
              std::string::npos);
}

// How a run ended decides what its document says: finished, or broken off
// and so opened later as one with incomplete data.
TEST_F(InstrumentTest, ARunBrokenOffIsNotMarkedDone)
{
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    host.AnswerData<int>(SH_CMD_GETRUNTYPE, kRunKindPCR);
    host.AnswerData<int>(SH_CMD_GETWELLCOUNT, 96);
    martentest::HeadlessPanel* panel = nullptr;
    // The factory captures the local panel pointer by reference, so it must be replaced before
    // this function ends.
    const auto previous = SetInstrumentPanelFactory([&](CWnd*, CXDispatch* h, CInstrumentKTC* i, int runType) {
        panel = new martentest::HeadlessPanel(h, i, runType);
        return panel;
    });
    // The done field is the value expected in the host's run status: 1 for a finished run, 0 for
    // one broken off. Reading failures and user stops both give 0.
    struct Case {
        const char* how;
        int32_t request;
        intptr_t param, data;
        intptr_t done;
        // An earlier run on the same instrument, broken off by the user or
        // a failed reading.
        int32_t earlierRequest = 0;
        intptr_t earlierParam = 0, earlierData = 0;
    } cases[] = {
        {"the cycler went idle", DC_CMD_STOPRUN, 0, 0, 1},
        {"the user stopped it", DC_CMD_STOPRUN, 0, 1, 0},
        {"a reading failed", DC_CMD_READINGDONE, 1, 0, 0},
        {"idle after a run the user stopped", DC_CMD_STOPRUN, 0, 0, 1, DC_CMD_STOPRUN, 0, 1},
        {"idle after a run whose reading failed", DC_CMD_STOPRUN, 0, 0, 1, DC_CMD_READINGDONE, 1, 0},
    };
    for (const Case& c : cases) {
        auto instrument = Make(&host);
        instrument->SetOnline(true);
        instrument->CreatePanel(nullptr, &host);
        ASSERT_NE(panel, nullptr) << c.how;
        if (c.earlierRequest != 0) {
            instrument->SetRunPhase(kPhaseRunning);
            instrument->DoCommand(nullptr, c.earlierRequest, c.earlierParam, c.earlierData);
            int earlier = 0;
            instrument->StopMethod(earlier);
            // Handles the messages the earlier run posted before the next start, so they cannot
            // arrive in the middle of the run under test.
            orvex::fw::ProcessPosted();
            instrument->DoCommand(nullptr, DC_CMD_STARTRUN, 0, 0);
        }
        instrument->SetRunPhase(kPhaseRunning);
        // Forgets the status reports of the earlier run, which would carry the other value and
        // fail the loop below.
        host.ClearCalls();
        instrument->DoCommand(nullptr, c.request, c.param, c.data);
        int result = 0;
        instrument->StopMethod(result);
        orvex::fw::ProcessPosted();
        const auto calls = host.CallsOf(SH_CMD_SETRUNSTATUS);
        // Without this the loop would pass with no report at all, and a missing status would go
        // unnoticed.
        ASSERT_FALSE(calls.empty()) << c.how;
        for (const auto& call : calls)
            EXPECT_EQ(call.data, c.done) << c.how;
        // The order matters: the instrument goes first, then the queue is emptied while the panel
        // still exists, and only then is the panel deleted.
        instrument.reset();
        orvex::fw::ProcessPosted();
        delete panel;
        panel = nullptr;
    }
    SetInstrumentPanelFactory(previous);
}

} // namespace

namespace {

TEST_F(InstrumentTest, FirmwareServicesWithoutTheirParts)
{
    auto instrument = MakeWithoutCycler(&host);
    // With no cycler to ask and no such file, the comparison gives 0 rather than an error.
    EXPECT_EQ(instrument->CompareThermalCyclerFirmwareVersion("/nowhere/tecZ500.bin"), 0);
    // Setting the file succeeds although the path does not exist, so a true result says nothing
    // about whether a download can start.
    EXPECT_TRUE(instrument->SetDigitalIOFirmwareFile("/nowhere/K4QD7.hex", nullptr));
    // No camera manager: nothing is downloaded.
    EXPECT_FALSE(instrument->StartDigitalIOFirmwareDownload());
    // Supplies the camera manager that was missing, so the refusal that follows comes from the
    // empty file name instead.
    instrument->SetCameraManager(std::make_unique<MartenManager>(96));
    EXPECT_TRUE(instrument->SetDigitalIOFirmwareFile("", nullptr));
    EXPECT_FALSE(instrument->StartDigitalIOFirmwareDownload());
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

} // namespace

namespace {

class FirmwarePromptTest : public InstrumentTest {
protected:
    struct Shown {
        std::string digitalIO, thermalCycler;
        int automatic;
    };
    void SetUp() override
    {
        // Stands in for the dialog and records its arguments. It holds this fixture, so TearDown
        // restores the previous runner.
        previous = SetFirmwareDialogRunner([this](CInstrumentKTC*, const std::string& d, const std::string& t, int a) {
            shown.push_back({d, t, a});
        });
        // The firmware files are put into the folder before an instrument is made, since the
        // prompt is expected to offer their full paths.
        const std::filesystem::path folder = GetFirmwareFolder();
        std::filesystem::create_directories(folder);
        dioFile = (folder / "K4QD12.hex").string();
        tcFile = (folder / "tecZ500_2_27_00Z3_appl.bin").string();
        orvex::testing::WriteAll(dioFile, ":00000001FF\n");
        orvex::testing::WriteAll(tcFile, "image");
    }
    void TearDown() override { SetFirmwareDialogRunner(previous); }

    std::vector<Shown> shown;
    std::string dioFile, tcFile;
    FirmwareDialogRunner previous;
};

TEST_F(FirmwarePromptTest, OffersWhatTheCheckFound)
{
    // A required download takes precedence over a newer one: the row with both flags shows a
    // single box, the required one, but the dialog still offers both files. Only the newer-version
    // question can be declined in these rows.
    struct Case {
        const char* name;
        bool needs, newerDigitalIO;
        int answer;           // 0: no box expected
        const char* boxStart; // of the box shown
        bool dialog;
        bool offersDigitalIO, offersThermalCycler;
    } cases[] = {
        {"cycler without firmware", true, false, orvex::IDOK, "The instrument firmware requires downloading.", true,
         false, true},
        {"both", true, true, orvex::IDOK, "The instrument firmware requires downloading.", true, true, true},
        {"newer board firmware, accepted", false, true, orvex::IDYES, "A newer version of firmware has been detected.",
         true, true, false},
        {"newer board firmware, declined", false, true, orvex::IDNO, "A newer version of firmware has been detected.",
         false, false, false},
        {"nothing to offer", false, false, 0, nullptr, false, false, false},
    };
    auto instrument = Make(&host);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.Clear();
        shown.clear();
        // The row with nothing to offer scripts no answer, as it expects neither a box nor a
        // dialog.
        if (c.answer)
            presenter.ScriptAnswer(c.answer);
        instrument->PromptFirmwareDownload(c.needs, c.newerDigitalIO);
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(boxes[0].text.rfind(c.boxStart, 0), 0u);
        }
        ASSERT_EQ(shown.size(), c.dialog ? 1u : 0u);
        if (c.dialog) {
            // A file that is not offered arrives as an empty string, so the comparison also
            // catches one offered by mistake. In the declined row this is skipped because no
            // dialog was recorded.
            EXPECT_EQ(shown[0].digitalIO, c.offersDigitalIO ? dioFile : "");
            EXPECT_EQ(shown[0].thermalCycler, c.offersThermalCycler ? tcFile : "");
            // The prompt opens the dialog with 1 in this argument, while the menu request below
            // opens it with 0.
            EXPECT_EQ(shown[0].automatic, 1);
        }
    }
    // From the menu: the dialog with nothing chosen, never refused.
    shown.clear();
    // Connected on purpose: the other service requests are refused in this state, and this one
    // must still reach the dialog.
    instrument->ConnectThermalCycler();
    EXPECT_EQ(instrument->DoCommand(nullptr, DC_CMD_FIRMWAREDOWNLOAD, 0, 0).GetID(), 10);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].digitalIO, "");
    EXPECT_EQ(shown[0].thermalCycler, "");
    EXPECT_EQ(shown[0].automatic, 0);
}

TEST_F(InstrumentTest, FirmwareThreadDownloadsAndDisconnects)
{
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    auto instrument = Make(&host);
    // The thread ends by disconnecting, so the connection has to exist first for the check after
    // the wait to mean anything.
    ASSERT_EQ(instrument->ConnectThermalCycler().GetID(), 0);
    ASSERT_TRUE(instrument->StartFirmwareThread());
    // The download runs on a worker thread. Its effect on the connection is looked at only after
    // the worker has finished, which keeps the check from racing with it.
    EXPECT_TRUE(orvex::testing::WaitUntil([&] { return !instrument->IsWorkerAlive(); }));
    EXPECT_FALSE(instrument->IsThermalCyclerConnected());
    instrument.reset(); // joins
    // Without a cycler there is nothing to download.
    EXPECT_FALSE(MakeWithoutCycler(&host)->StartFirmwareThread());
}

} // namespace
