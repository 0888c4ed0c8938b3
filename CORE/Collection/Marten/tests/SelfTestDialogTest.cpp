// The function test dialog: a camera subsystem whose answers the test
// scripts, and the thermal cycler at the far end of the in-memory pair.
#include "ServiceDialogBench.h"

#include "MartenManager.h"
#include "MartenUtility.h"
#include "ModuleScope.h"
#include "SelfTestDLG.h"
#include "ServiceDialogs.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using marten2::SelfTestDLG;

namespace {

// Answers as scripted and keeps every call with the clock's time.
class ScriptedCamera : public marten2::SelfTestCamera {
public:
    // The clock is kept by reference, so it must outlive the camera. It has to be the clock the
    // dialog waits on, or the recorded times would not show those waits.
    explicit ScriptedCamera(orvex::IClock& clock) : m_clock(clock) {}

    // The defaults describe a camera that passes every test, so a test changes only the answers it
    // is about.
    bool initialized = true, initializes = true, ioReady = true, statsOk = true;
    int acquire = 1;
    double stdDev = 12.5;
    unsigned char version = 7;
    // The call (counted from 1 within a test's sequence) that fails; 0 none.
    int failingCall = 0;
    // Holds only the calls that do something. IsInitialized, IsDigitalIOReady and
    // GetDigitalIOVersion leave no entry, so the expected lists omit them.
    std::vector<std::string> calls;
    // Gets an entry from Motion only, so it is shorter than calls once Initialize, an image or the
    // statistics have been recorded.
    std::vector<long> callTimes;

    bool IsInitialized() override { return initialized; }
    // Moves initialized to the scripted outcome, so a later IsInitialized agrees with the code
    // returned here: 0 on success, -1 on failure.
    long Initialize() override
    {
        calls.push_back("Initialize");
        initialized = initializes;
        return initializes ? 0 : -1;
    }
    int ImageAcquireDirect(int exposure, int unused, short frames) override
    {
        calls.push_back("ImageAcquireDirect " + std::to_string(exposure) + " " + std::to_string(unused) + " " +
                        std::to_string(frames));
        return acquire;
    }
    // Writes only the standard deviation; the other output pointers are left untouched. The
    // histogram is noted by its presence, not its content.
    bool RunCCDStats(int exposure, double*, double* sd, double*, double*, long*, long*, long*, int* histogram,
                     int bins, int width) override
    {
        calls.push_back("RunCCDStats " + std::to_string(exposure) + " " + std::to_string(bins) + " " +
                        std::to_string(width) + (histogram ? " histogram" : ""));
        *sd = stdDev;
        // The deviation has been written even when this returns false, so a caller must go by the
        // return value to tell that the statistics failed.
        return statsOk;
    }
    // Answers false when asked to warn, so a test that needs the digital I/O passes only if the
    // dialog asks without the warning.
    bool IsDigitalIOReady(bool warn) override { return ioReady && !warn; }
    int GetDigitalIOVersion(unsigned char& v) override
    {
        v = version;
        return 0;
    }
    int HomeFW() override { return Motion("HomeFW"); }
    int MoveToFWPos(int p, bool f) override { return Motion("MoveToFWPos " + std::to_string(p) + (f ? " 1" : " 0")); }
    int OpenShutter(int open) override { return Motion("OpenShutter " + std::to_string(open)); }
    int SetLampState(int state) override { return Motion("SetLampState " + std::to_string(state)); }

private:
    // Common path of the filter wheel, shutter and lamp calls: record the call, stamp it, then
    // answer with success or the scripted failure.
    int Motion(const std::string& call)
    {
        calls.push_back(call);
        callTimes.push_back(static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.SteadyNow().time_since_epoch()).count()));
        // The entry was added first, so the first motion call counts as 1 and a failingCall of 0
        // matches none. The count runs over the camera's whole life: with failingCall 3, only the
        // third motion call returns -100.
        return static_cast<int>(callTimes.size()) == failingCall ? -100 : 0;
    }
    orvex::IClock& m_clock;
};

class SelfTestDialogTest : public martentest::CyclerBench {
protected:
    // Runs the dialog on the scripted camera (or none) and the cycler.
    void Run(marten2::SelfTestCamera* camera, std::function<void(SelfTestDLG&)> script)
    {
        // The handler must be in place before DoModal. It captures the script by reference, which
        // holds because Run does not return until the dialog has closed.
        modals.Add(marten2::IDD_SELF_TEST, [&](CDialog& d) {
            script(static_cast<SelfTestDLG&>(d));
            // Closes the dialog unless the script already did; otherwise DoModal would not return.
            if (d.GetWidget()->isVisible())
                d.OnNotify(BN_CLICKED, IDOK);
        });
        marten2::RegisterServiceDialogTemplates();
        // Declared before the dialog, so the module scope covers its construction and DoModal and
        // is destroyed after it.
        orvex::fw::ResourceModuleScope scope(marten2::kModuleName);
        SelfTestDLG dialog(&Instrument(), camera, &Cycler(), nullptr);
        dialog.DoModal();
    }
    ScriptedCamera camera{clock};
};

using Row = std::pair<std::string, std::string>; // result, description

// Reads the texts in the order of the test numbers, so an index is a test: 0 USB, 1 CCD imaging, 2
// filter wheel, 3 shutter, 4 lamp, 5 cycler firmware.
std::vector<Row> Rows(const SelfTestDLG& d)
{
    std::vector<Row> rows;
    for (int t = 0; t < SelfTestDLG::kTests; ++t)
        rows.push_back({d.Result(SelfTestDLG::Test(t)), d.Description(SelfTestDLG::Test(t))});
    return rows;
}

TEST_F(SelfTestDialogTest, AllTestsPassInTheirOrder)
{
    // The folder is created but no firmware file is put in it, which goes with the "up-to-date"
    // row expected below.
    const std::filesystem::path folder = GetFirmwareFolder();
    std::filesystem::create_directories(folder);
    // Starting uninitialised makes the run bring the camera up itself. Initialize then appears
    // once in the calls, because the later tests find it initialised.
    camera.initialized = false;
    Run(&camera, [&](SelfTestDLG& d) {
        EXPECT_EQ(Rows(d), std::vector<Row>(6, Row{"", ""}));
        // This button runs all six tests, where the buttons from 2068 to 2078 run one each.
        d.OnNotify(BN_CLICKED, 2092);
        EXPECT_EQ(Rows(d), (std::vector<Row>{
                               {"Pass", "USB communications is operational"},
                               {"Pass", "CCD imaging control OK"},
                               {"Pass", "FW Version 7 Filter Wheel control is operational"},
                               {"Pass", "FW Version 7 Shutter control is operational"},
                               {"Pass", "FW Version 7 Lamp control is operational"},
                               {"Pass", "2.27.00B1, firmware is up-to-date"},
                           }));
        // The descriptions are what the edit boxes show.
        EXPECT_EQ(d.GetDlgItemText(2088), "FW Version 7 Filter Wheel control is operational");
        EXPECT_EQ(d.GetDlgItemText(2085), "Pass");
    });
    // The whole list is compared, so an extra, missing or reordered call fails. Its last 16
    // entries are motion calls: 7 for the filter wheel, 4 for the shutter and 5 for the lamp.
    EXPECT_EQ(camera.calls,
              (std::vector<std::string>{"Initialize", "ImageAcquireDirect 0 0 1", "RunCCDStats 0 10 32 histogram",
                                        "HomeFW", "MoveToFWPos 0 0", "MoveToFWPos 1 0", "MoveToFWPos 2 0",
                                        "MoveToFWPos 3 0", "HomeFW", "MoveToFWPos 0 0", "OpenShutter 1",
                                        "OpenShutter 0", "OpenShutter 1", "OpenShutter 0", "SetLampState 0",
                                        "SetLampState 1", "SetLampState 2", "SetLampState 0", "SetLampState 1"}));
    // 500 ms after every motion call.
    for (size_t i = 1; i < camera.callTimes.size(); ++i)
        EXPECT_EQ(camera.callTimes[i] - camera.callTimes[i - 1], 500) << camera.calls[i];
    EXPECT_TRUE(Cycler().IsConnected());
}

TEST_F(SelfTestDialogTest, CameraFailures)
{
    struct Case {
        const char* what;
        bool camera, initializes;
        int acquire;
        bool statsOk;
        double stdDev;
        Row usb, ccd;
    };
    // Serves both rows of the first two cases, since the CCD test reports the USB failure when it
    // has no usable camera.
    const Row noUsb{"Fail", "USB communications is not available"};
    const Row usbOk{"Pass", "USB communications is operational"};
    // The last two cases fix the limit on the spread: 99.999 passes and exactly 100 already fails.
    const Case cases[] = {
        {"no manager", false, true, 1, true, 1, noUsb, noUsb},
        {"not initialised", true, false, 1, true, 1, noUsb, noUsb},
        {"no image", true, true, 0, true, 1, usbOk, {"Fail", "Image collection failed"}},
        {"no statistics", true, true, 1, false, 1, usbOk, {"Fail", "CCD imaging test incomplete"}},
        {"spread of exactly 100", true, true, 1, true, 100.0, usbOk,
         {"Fail", "CCD imaging control OK, failed performance test"}},
        {"spread just below 100", true, true, 1, true, 99.999, usbOk, {"Pass", "CCD imaging control OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new camera for each case keeps recorded calls and the initialised state from carrying
        // over.
        ScriptedCamera scripted(clock);
        scripted.initialized = false;
        scripted.initializes = c.initializes;
        scripted.acquire = c.acquire;
        scripted.statsOk = c.statsOk;
        scripted.stdDev = c.stdDev;
        // False for the first two cases only. With no manager the dialog gets a null pointer and
        // does not see this object, yet the flag still selects the digital I/O check in the
        // script.
        scripted.ioReady = c.camera && c.initializes;
        Run(c.camera ? &scripted : nullptr, [&](SelfTestDLG& d) {
            d.OnNotify(BN_CLICKED, 2068);
            d.OnNotify(BN_CLICKED, 2070);
            d.OnNotify(BN_CLICKED, 2074);
            EXPECT_EQ(Rows(d)[0], c.usb);
            EXPECT_EQ(Rows(d)[1], c.ccd);
            if (!scripted.ioReady) {
                EXPECT_EQ(Rows(d)[3], (Row{"Fail", "Digital I/O is not available"}));
            }
        });
    }
}

TEST_F(SelfTestDialogTest, AFailingMotionCallEndsItsSequenceAfterItsWait)
{
    struct Case {
        int button, failingCall;
        const char* description;
        size_t calls;
    };
    // The failing calls fall in the middle, at the start and at the end of a sequence. For 2072
    // the third call is MoveToFWPos 1, after HomeFW and MoveToFWPos 0.
    const Case cases[] = {
        {2072, 3, "FW Version 7 Filter Wheel control failed", 3},
        {2074, 1, "FW Version 7 Shutter control failed", 1},
        {2076, 5, "FW Version 7 Lamp control failed", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ScriptedCamera scripted(clock);
        scripted.failingCall = c.failingCall;
        Run(&scripted, [&](SelfTestDLG& d) {
            // Read inside the script, so time spent opening the dialog is not counted.
            const auto before = clock.SteadyNow();
            d.OnNotify(BN_CLICKED, c.button);
            EXPECT_EQ(scripted.calls.size(), c.calls);
            // Three calls take 1500 ms, one takes 500 ms and five take 2500 ms.
            EXPECT_EQ(clock.SteadyNow() - before, std::chrono::milliseconds(500 * c.calls)) << "the failing call waits too";
            // The single-test buttons are two apart, starting at 2068: 2072 gives 2, 2074 gives 3
            // and 2076 gives 4.
            const int test = (c.button - 2068) / 2;
            EXPECT_EQ(Rows(d)[static_cast<size_t>(test)], (Row{"Fail", c.description}));
        });
    }
}

// The simulated instrument (the camera manager and the cycler of
// "Simulation Mode") passes every test as a working instrument does, again
// and again; the cycler answers for itself and never reaches for the link,
// so a run after the test finds no failed exchange counted.
TEST_F(SelfTestDialogTest, TheSimulatedInstrumentPassesEveryTest)
{
    // Were the cycler to reach for its link, no device of this machine
    // answers.
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false));
    ASSERT_TRUE(key.SetString("COM1 Device", (Base() / "no-such-tty").c_str()));
    // Set before the manager and the cycler are built; the assertion below confirms that the
    // cycler took it up.
    RegistrySetSimulationMode(true);
    MartenManager manager(96);
    // The adapter is built on a plain pointer to the manager, which is declared first and so
    // destroyed after it.
    const std::unique_ptr<marten2::SelfTestCamera> camera = marten2::ManagerSelfTestCamera(&manager);
    TCWrapper cycler(nullptr, false);
    ASSERT_TRUE(cycler.IsSimulation());
    const std::vector<Row> passes = {
        {"Pass", "USB communications is operational"},
        {"Pass", "CCD imaging control OK"},
        {"Pass", "FW Version 12 Filter Wheel control is operational"},
        {"Pass", "FW Version 12 Shutter control is operational"},
        {"Pass", "FW Version 12 Lamp control is operational"},
        {"Pass", "2.27.00B1, firmware is up-to-date"},
    };
    // Run would pass the bench's own cycler, so this test sets up the dialog itself and its
    // handler must also close it.
    modals.Add(marten2::IDD_SELF_TEST, [&](CDialog& dialog) {
        auto& d = static_cast<SelfTestDLG&>(dialog);
        // The second round shows that the first left nothing behind that changes a result or
        // counts an unexpected reply.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            d.OnNotify(BN_CLICKED, 2092);
            EXPECT_EQ(Rows(d), passes);
            EXPECT_EQ(cycler.GetUnexpectedReplyCount(), 0);
        }
        d.OnNotify(BN_CLICKED, IDOK);
    });
    marten2::RegisterServiceDialogTemplates();
    {
        orvex::fw::ResourceModuleScope scope(marten2::kModuleName);
        SelfTestDLG dialog(&Instrument(), camera.get(), &cycler, nullptr);
        dialog.DoModal();
    }
    // The test does not initialise the manager itself, so this shows that the dialog's run did.
    EXPECT_TRUE(manager.IsInitialized());
    EXPECT_TRUE(presenter.MessageBoxes().empty());
    manager.Terminate();
    // Switched back so that later code does not find simulation mode still on.
    RegistrySetSimulationMode(false);
}

// One row of the thermal cycler's outcomes, each on a cycler of its own.
struct CyclerCase {
    const char* what;
    bool connectFirst;
    // After the connection (when there is one), before the test.
    std::function<void(Z500Device&, TCWrapper&)> setUp;
    Row row;
};

const CyclerCase kCyclerCases[] = {
    {"not connected", false, [](Z500Device& d, TCWrapper&) { d.SetFault(Z500Device::Fault::Silence, 100000); },
     {"Fail", "Not connected"}},
    {"boot loader", true, [](Z500Device& d, TCWrapper&) { d.SetBootMode(true); },
     {"Fail", "Firmware corrupt or not loaded, download again"}},
    {"not initialised", true,
     [](Z500Device& d, TCWrapper& w) {
         // Only the status command is silenced, and only after the connection is up, so Initialize
         // fails while the link stays connected.
         d.SetFault(Z500Device::Fault::Silence, 100000, TC_GET_STATUS);
         w.Initialize(false);
     },
     {"Fail", "Not initialized"}},
    {"no mode answer", true,
     [](Z500Device& d, TCWrapper&) { d.SetFault(Z500Device::Fault::WrongId, 100000, TC_GET_MODE); },
     {"Fail", "Device not responding"}},
    {"empty version", false, [](Z500Device& d, TCWrapper&) { d.SetVersion(""); }, {"Fail", "Get Version failed"}},
    {"newer file", false,
     [](Z500Device&, TCWrapper&) {
         const std::filesystem::path folder = GetFirmwareFolder();
         std::filesystem::create_directories(folder);
         // The content is a single "x", so the expected row rests on the file name: 2_27_00Z2
         // counts as newer than the device's 2.27.00B1. The test still passes and only its
         // description changes.
         orvex::testing::WriteAll(folder / "tecZ500_2_27_00Z2_appl.bin", "x");
     },
     {"Pass", "2.27.00B1, newer firmware is available"}},
};

// The parameter is an index into kCyclerCases; the trace in the test body supplies the readable
// name.
class SelfTestCyclerTest : public SelfTestDialogTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(SelfTestCyclerTest, Outcome)
{
    const CyclerCase& c = kCyclerCases[GetParam()];
    SCOPED_TRACE(c.what);
    if (c.connectFirst) {
        // Connecting comes before setUp, because the faults and the boot mode set there are meant
        // to meet a cycler that is already connected.
        ASSERT_EQ(Cycler().Connect(false), 0);
    }
    c.setUp(Device(), Cycler());
    // No camera is passed, so the firmware test has to give its result without one.
    Run(nullptr, [&](SelfTestDLG& d) {
        d.OnNotify(BN_CLICKED, 2078);
        EXPECT_EQ(Rows(d)[5], c.row);
    });
}

// The range follows the size of the table and excludes its end, so a row added there runs without
// a change here.
INSTANTIATE_TEST_SUITE_P(Rows, SelfTestCyclerTest, ::testing::Range<size_t>(0, std::size(kCyclerCases)));

} // namespace
