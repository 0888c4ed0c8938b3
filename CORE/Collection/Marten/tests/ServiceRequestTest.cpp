// The instrument requests that open the service dialogs, on the simulated
// camera: in process and through the built module as the program binds it.
#include "Dialog.h"
#include "CameraLink.h"
#include "IDC.h"
#include "Panel.h"
#include "PlateRecord.h"
#include "RunBench.h"
#include "ServiceDialogBench.h"
#include "SimulatedInstrument.h"
#include "InstrumentKTC.h"
#include "MartenManager.h"
#include "ModuleScope.h"
#include "RequestIds.h"
#include "ServiceDialogs.h"
#include "TCWrapper.h"
#include "TestSupport.h"
#include "Util.h"
#include "Wnd.h"

#include <QWidget>

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Runs in simulation mode with a real, visible main window, because one of the dialogs has to hide
// that window and show it again. The host answers for a plate of 96 wells.
class ServiceRequestTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(martentest::UseSimulationMode(MARTEN2_SIMULATION_DIR));
        host.AnswerData<int>(SH_CMD_GETWELLCOUNT, 96);
        host.AnswerData<int>(SH_CMD_GETRUNTYPE, 1);
        ASSERT_TRUE(main.Create(nullptr, CRect(0, 0, 200, 100)));
        main.ShowWindow(SW_SHOW);
        // The main window is global state and this one dies with the fixture, so the one before is
        // kept for TearDown to put back.
        previousMain = orvex::fw::GetMainWnd();
        orvex::fw::SetMainWnd(&main);
        modals.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    }
    void TearDown() override { orvex::fw::SetMainWnd(previousMain); }

    // A script that checks the module its dialog was opened in and closes it.
    void Expect(int dialog, const std::string& module, std::function<void(CDialog&)> more = nullptr)
    {
        // The script runs while the dialog is open, which is the moment its resource module can be
        // read. It copies its arguments because it outlives the call to Expect. The closing Cancel
        // click ends the dialog, so that the request waiting on it can return.
        modals.Add(dialog, [=](CDialog& d) {
            EXPECT_EQ(orvex::fw::CurrentResourceModule(), module) << dialog;
            if (more)
                more(d);
            d.OnNotify(BN_CLICKED, IDCANCEL);
        });
    }

    orvex::testing::StrictPresenter presenter;
    orvex::testing::RecordingHost host;
    orvex::fw::ScriptedModals modals;
    CWnd main;
    CWnd* previousMain = nullptr;
};

// The scripts are added in the order in which the loop sends the requests, and the list of dialogs
// that ran is compared in that order too. The first and third dialogs take their resources from
// the camera manager's module, the others from this one.
TEST_F(ServiceRequestTest, EachRequestRunsItsDialogInItsModule)
{
    CInstrumentKTC instrument(&host, std::make_unique<TCWrapper>(true, nullptr));
    instrument.SetOnline(true);
    instrument.CreatePanel(nullptr, &host);
    ASSERT_TRUE(instrument.IsCameraInitialized());
    // The runner is global as well: it is emptied first, so that the install call is what supplies
    // the one used here, and the former one is put back at the end.
    const FirmwareDialogRunner previous = SetFirmwareDialogRunner(nullptr);
    marten2::InstallFirmwareDialogRunner();

    Expect(3002, "MartenManagerEXT");
    Expect(marten2::IDD_TCZ500_SERVICE, marten2::kModuleName, [&](CDialog& d) {
        // Read from inside the open dialog: once the request has returned the window is visible
        // again, so a check made afterwards could not tell that it had been hidden.
        EXPECT_FALSE(main.IsWindowVisible()) << "the main window is hidden meanwhile";
        // The simulated cycler has no status to read: the dialog says so.
        d.SendMessage(0x0400 + 200);
        EXPECT_EQ(d.GetDlgItemText(2046), "Z500 status not available (error -1)");
    });
    Expect(3019, "MartenManagerEXT");
    Expect(marten2::IDD_SELF_TEST, marten2::kModuleName);
    Expect(marten2::IDD_FIRMWARE_DOWNLOAD, marten2::kModuleName);
    for (int32_t request : {DC_CMD_CAMERASERVICE, DC_CMD_TCDIAGNOSTICS, DC_CMD_CUSTOMERCALIBRATION,
                            DC_CMD_FUNCTIONTEST, DC_CMD_FIRMWAREDOWNLOAD}) {
        // The request returns once its dialog has closed, so each pass of the loop uses up one
        // script.
        EXPECT_EQ(instrument.DoCommand(nullptr, request, 0, 0).GetID(), 10) << request;
        if (request == DC_CMD_TCDIAGNOSTICS) {
            EXPECT_TRUE(main.IsWindowVisible()) << "shown again";
        }
    }
    // Compared as plain numbers, which also pins the three named dialog ids to 204, 208 and 209.
    EXPECT_EQ(modals.Ran(), (std::vector<int>{3002, 204, 3019, 208, 209}));
    EXPECT_TRUE(presenter.MessageBoxes().empty());

    // During a run the firmware cannot be downloaded.
    instrument.SetRunPhase(kPhaseRunning);
    // The answer is set beforehand because the box comes up inside DoCommand, before the test gets
    // control back.
    presenter.ScriptAnswer(orvex::IDOK);
    // The id is 10 here too, just as when the dialog runs, so it does not show the refusal. The
    // message box and the count of dialogs staying at five do.
    EXPECT_EQ(instrument.DoCommand(nullptr, DC_CMD_FIRMWAREDOWNLOAD, 0, 0).GetID(), 10);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Instrument Control Only Available Before Run");
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");
    EXPECT_EQ(modals.Ran().size(), 5u);
    SetFirmwareDialogRunner(previous);
}

// The same five dialogs through the loaded library: the instrument comes from its exported create
// function and is reached through the IDC interface alone.
TEST_F(ServiceRequestTest, ThroughTheBuiltModule)
{
    // RTLD_NOW makes a symbol that cannot be resolved fail here, with a text from dlerror, and not
    // in the middle of a dialog. RTLD_LOCAL keeps the module's symbols from serving libraries
    // loaded later.
    void* module = dlopen(MARTEN2_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto create = reinterpret_cast<DCCreateInstrumentProc>(dlsym(module, kDCCreateInstrumentName));
    auto dispose = reinterpret_cast<DCDisposeInstrumentProc>(dlsym(module, kDCDisposeInstrumentName));
    ASSERT_TRUE(create && dispose);
    IDC* instrument = nullptr;
    ASSERT_EQ(create(&instrument, &host), 0);
    ASSERT_NE(instrument, nullptr);
    instrument->SetOnline(true);
    IPanel* panel = instrument->CreatePanel(nullptr, &host);
    ASSERT_TRUE(instrument->IsCameraInitialized());

    Expect(3002, "MartenManagerEXT");
    Expect(204, "Marten2", [&](CDialog&) { EXPECT_FALSE(main.IsWindowVisible()); });
    Expect(3019, "MartenManagerEXT");
    Expect(208, "Marten2");
    Expect(209, "Marten2");
    // Sent by number, as a caller outside the module would: 2 to 6 must open the same dialogs in
    // the same order as the named requests do in process.
    for (int32_t request = 2; request <= 6; ++request)
        EXPECT_EQ(instrument->DoCommand(nullptr, request, 0, 0).GetID(), 10) << request;
    EXPECT_TRUE(main.IsWindowVisible());
    EXPECT_EQ(modals.Ran(), (std::vector<int>{3002, 204, 3019, 208, 209}));
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    // The module that created the instrument also disposes of it, and this has to come before
    // dlclose, since the instrument's code lives in the module.
    dispose(&instrument);
    // Without a main window nobody else takes the panel down.
    if (panel)
        panel->DestroyWindow();
    // What is still posted is delivered while the module is loaded; after dlclose a call into its
    // code could crash.
    orvex::fw::ProcessPosted();
    dlclose(module);
}

// The function test on the hardware-free instrument: the camera manager
// itself over the simulated controller, the cycler behind its pass-through.
class HardwareFreeServiceTest : public orvex::testing::TempRootTest {
protected:
    // The simulated instrument is kept in the fixture so that the test can read the board's state
    // directly, and so that TearDown can hand the same one back.
    void SetUp() override
    {
        simulated = martentest::UseHardwareFreeInstrument();
        ASSERT_TRUE(simulated);
        host.AnswerData<int>(SH_CMD_GETWELLCOUNT, 96);
        host.AnswerData<int>(SH_CMD_GETRUNTYPE, 1);
        // The frames come from another thread in real time. A clock that steps itself on would let
        // a wait run out before a frame could arrive.
        clock.realWaits = true;
        modals.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
    }
    void TearDown() override { martentest::LeaveHardwareFreeInstrument(simulated); }

    martentest::DialogClock clock;
    orvex::ScopedClock scopedClock{clock};
    orvex::testing::StrictPresenter presenter;
    orvex::testing::RecordingHost host;
    orvex::fw::ScriptedModals modals;
    std::shared_ptr<orvex::sim::SimulatedInstrument> simulated;
};

TEST_F(HardwareFreeServiceTest, AllTestsThenTheLampIdlesAndTheShutterCloses)
{
    CInstrumentKTC instrument(&host);
    instrument.SetOnline(true);
    instrument.CreatePanel(nullptr, &host);
    ASSERT_TRUE(instrument.IsCameraInitialized());
    std::vector<std::string> results, descriptions;
    // The script only collects the texts; they are compared after the request has returned. Its
    // captures are references to locals, which is fine because the dialog runs within DoCommand
    // below.
    modals.Add(marten2::IDD_SELF_TEST, [&](CDialog& d) {
        // The fields are read straight after this click, so the tests must have finished by the
        // time it returns. Results are in controls 2080 to 2085, descriptions in 2086 to 2091.
        d.OnNotify(BN_CLICKED, 2092);
        for (int i = 0; i < 6; ++i) {
            results.push_back(d.GetDlgItemText(2080 + i));
            descriptions.push_back(d.GetDlgItemText(2086 + i));
        }
        // Lamp and shutter are put in the wrong state on purpose. Without this the last two checks
        // could pass although closing the dialog did nothing.
        instrument.Camera()->SetLampState(LAMP_MAX);
        instrument.Camera()->OpenShutter(1);
        d.OnNotify(BN_CLICKED, IDOK);
    });
    EXPECT_EQ(instrument.DoCommand(nullptr, DC_CMD_FUNCTIONTEST, 0, 0).GetID(), 10);
    EXPECT_EQ(results, std::vector<std::string>(6, "Pass")) << ::testing::PrintToString(descriptions);
    const std::string version = "FW Version " + std::to_string(simulated->Board().Version());
    // Stops the test before the indexing below if the script never ran and the list is empty.
    ASSERT_EQ(descriptions.size(), 6u);
    EXPECT_EQ(descriptions[0], "USB communications is operational");
    EXPECT_EQ(descriptions[2], version + " Filter Wheel control is operational");
    EXPECT_EQ(descriptions[4], version + " Lamp control is operational");
    EXPECT_EQ(descriptions[5], "2.27.00B1, firmware is up-to-date");
    EXPECT_EQ(simulated->Board().Lamp(), LAMP_IDLE);
    EXPECT_FALSE(simulated->Board().ShutterOpen());
}

} // namespace
