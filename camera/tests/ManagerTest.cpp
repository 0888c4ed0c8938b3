// The camera manager's life cycle, queries and pass-throughs on the
// simulated instrument, with a scripted presenter and the clock.
#include "CameraFixture.h"

#include "AOIList.h"
#include "CMNTiffImage.h"
#include "CameraCommandWorker.h"
#include "CameraLink.h"
#include "MartenManager.h"
#include "MartenResources.h"
#include "SimulatedInstrument.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;
using cameratest::ClockDriver;
using cameratest::MessageLog;
namespace fs = std::filesystem;
namespace mb = orvex::mb;

namespace {

// Camera start and its count replaceable through the slot, as a derived
// class of the instrument may.
class TestManager : public MartenManager {
public:
    using MartenManager::MartenManager;
    // Counts each attempt, so the tests can tell a retry from a single try. With failInit set it
    // reports failure without entering the real start, which leaves no camera error behind to
    // explain it.
    bool Init() override
    {
        ++initCalls;
        return failInit ? false : MartenManager::Init();
    }
    // The pointer is tested first because there may be no worker, for example in simulation or
    // after Terminate.
    bool WorkerRunning() const { return m_pWorker && m_pWorker->IsRunning(); }
    bool failInit = false;
    int initCalls = 0;
};

// Fixture for the manager on a simulated instrument, with its temporary files kept in a directory
// of its own. Message boxes go to a recording presenter, and TakeBoxes hands out only the new
// ones, so a test can tie each box to the call that raised it. The members needed by the setup
// functions in the life cycle table are public.
class ManagerTest : public cameratest::CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // TMPDIR points into the test's base directory so that the manager's temporary images land
        // where a test can look for leftovers. It has to be set before a manager is constructed.
        m_tmp = std::make_unique<cameratest::ScopedEnv>("TMPDIR", (Base() / "tmp").string());
        fs::create_directories(Base() / "tmp");
        UseSimulatedInstrument();
    }
    void TearDown() override
    {
        // The base fixture is torn down while TMPDIR is still redirected; the old value comes back
        // only afterwards.
        CameraTest::TearDown();
        m_tmp.reset();
    }
    // The boxes since the last call (scripted answers stay).
    std::vector<orvex::RecordingPresenter::Call> TakeBoxes()
    {
        auto boxes = m_presenter.MessageBoxes();
        // Drops the boxes handed out before. With two seen and three recorded, one is returned and
        // m_seen becomes 3. The min keeps the erase within bounds should the presenter hold fewer
        // boxes than were counted.
        boxes.erase(boxes.begin(), boxes.begin() + std::ptrdiff_t(std::min(m_seen, boxes.size())));
        m_seen += boxes.size();
        return boxes;
    }
    size_t m_seen = 0;
    std::unique_ptr<cameratest::ScopedEnv> m_tmp;

public:
    // Carries a row's wish for a failing start to the manager, which does not exist yet when the
    // setup function runs. It is public, like the two names below, because those functions reach
    // the fixture through a plain ManagerTest reference, and protected members are closed to them
    // there.
    bool m_failInit = false;
    using CameraTest::Controller;
    using CameraTest::WriteMasks;
};

// The end-of-file record of the Intel HEX format, which makes the shortest complete firmware file:
// no data bytes, only the end mark.
const char kEndRecord[] = ":00000001FF";

const char kMaskWarning384[] =
    "Some filter(s) do not have valid masks (ROI Calibration) for 384 well-plates\n\n"
    "The KVR Instrument cannot operate without the ROI Calibration.\n"
    "Please use the Instrument Calibrate menu option to collect a new ROI Mask.";
const char kInstrumentCheck[] = "Cannot detect an KVR instrument.  If an instrument is\nconnected, make sure it is on "
                                "and the connection\ncables are securely attached.";
const char kSkipCCD[] =
    "Warning : The system is currently in a special engineering configuration\nThe CCD will not be under control";
const char kSkipDIO[] = "Warning : The system is currently in a special engineering configuration\nThe Digital I/O "
                        "will not be under control";

// The part of a recorded box that the tests compare. The equality below lets whole vectors be
// compared, and the stream operator lets a failed check print caption and text in place of raw
// bytes.
struct Box {
    std::string text, caption;
    unsigned flags;
};

std::vector<Box> Boxes(const std::vector<orvex::RecordingPresenter::Call>& calls)
{
    std::vector<Box> out;
    for (const auto& c : calls)
        out.push_back({c.text, c.caption, c.flags});
    return out;
}

bool operator==(const Box& a, const Box& b) { return a.text == b.text && a.caption == b.caption && a.flags == b.flags; }

std::ostream& operator<<(std::ostream& os, const Box& b) { return os << "[" << b.caption << "] " << b.text; }

// The image library's alignment warning, as the camera manager shows it:
// an OK button and no icon.
TEST_F(ManagerTest, TheAlignmentWarningBox)
{
    orvex::camera::InstallLibraryHooks();
    // The hook can only be read by swapping it, so null goes in to get the installed one out, and
    // it is put back at once.
    const AlignmentWarningHook hook = SetAlignmentWarningHook(nullptr);
    SetAlignmentWarningHook(hook);
    ASSERT_TRUE(hook);
    m_presenter.ScriptAnswer(orvex::IDOK);
    const std::string text = "Saturated Well A1 had an Average Intensity < 45000! (1.0)\nCheck Collimator/Transport "
                             "Alignment.";
    hook(0, text, "Collimator or Mask Alignment Problem");
    EXPECT_EQ(Boxes(TakeBoxes()), (std::vector<Box>{{text, "Collimator or Mask Alignment Problem", orvex::mb::OK}}));
}

// Takes one manager per row from construction through Initialize to Terminate, with the registry,
// masks and instrument set up afresh. The rows show which parts exist in each mode: simulation and
// skipped CCD control have a reading thread but neither camera nor worker, and Init is not called.
// Missing masks only warn, and Initialize still returns 0. A failed start returns -1 yet leaves
// camera, thread and worker in place until Terminate takes them down.
TEST_F(ManagerTest, LifeCycle)
{
    struct Row {
        const char* name;
        int wells;
        std::function<void(ManagerTest&)> setup;
        std::vector<int> answers;
        long result;
        std::vector<Box> boxes;
        int initCalls;
        bool initialized, available, created, readingThread, worker;
        // The first IsInitialized: its answer and box; the second shows none.
        bool ready;
        std::vector<Box> readyBoxes;
    };
    auto masks = [](ManagerTest& t) { t.WriteMasks(96); };
    const std::vector<Row> rows = {
        {"simulation", 96, [](ManagerTest&) { RegistrySetSimulationMode(true); }, {}, 0, {}, 0, true,
         true, false, true, false, true, {}},
        {"skip CCD control", 96, [](ManagerTest&) { RegistrySetSkipCCDControl(true); }, {orvex::IDOK}, 0,
         {}, 0, true, true, false, true, false, true, {{kSkipCCD, "K4Q KVR", mb::OK}}},
        {"skip digital I/O",
         96,
         [](ManagerTest& t) {
             t.WriteMasks(96);
             RegistrySetSkipDigitalIO(true);
         },
         {orvex::IDOK},
         0,
         {},
         1,
         true,
         true,
         true,
         true,
         true,
         true,
         {{kSkipDIO, "K4Q KVR", mb::OK}}},
        {"masks missing", 384, [](ManagerTest&) {}, {orvex::IDOK}, 0,
         {{kMaskWarning384, "K4Q KVR", mb::ICONWARNING}}, 1, true, true, true, true, true, true, {}},
        {"camera not found, retried, cancelled",
         96,
         [](ManagerTest& t) {
             t.WriteMasks(96);
             // Each open fails, so the first box is answered with Retry, which calls Init a second
             // time, and the second with Cancel, which ends in -1. That gives two boxes and two
             // calls.
             t.Controller().FailOpens(-1);
         },
         {orvex::IDRETRY, orvex::IDCANCEL},
         -1,
         {{kInstrumentCheck, "Instrument Check", mb::ICONWARNING | mb::RETRYCANCEL},
          {kInstrumentCheck, "Instrument Check", mb::ICONWARNING | mb::RETRYCANCEL}},
         2,
         false,
         false,
         true,
         true,
         true,
         false,
         {}},
        {"failure without a status", 96,
         [](ManagerTest& t) {
             t.WriteMasks(96);
             // A start that fails without a camera status shows no box and so offers no retry: one
             // call to Init and -1.
             t.m_failInit = true;
         },
         {}, -1, {}, 1, false, false, true, true, true, false, {}},
        {"clean start", 96, masks, {}, 0, {}, 1, true, true, true, true, true, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Hives and masks are removed so that a switch or mask from the row before cannot decide
        // this one.
        fs::remove(orvex::HiveFile(HKEY_LOCAL_MACHINE));
        fs::remove(orvex::HiveFile(HKEY_CURRENT_USER));
        fs::remove_all(HomeDir() / "Mask");
        UseSimulatedInstrument();
        // A new instrument drops faults set by an earlier row, such as the failing opens.
        m_instrument = std::make_shared<orvex::sim::SimulatedInstrument>();
        orvex::camera::SetSimulatedInstrument(m_instrument);
        m_presenter.Clear();
        // The count must go back to 0 together with the presenter's list, or TakeBoxes would skip
        // the first boxes of this row.
        m_seen = 0;
        m_failInit = false;
        // Runs after the clean-up, which would wipe its registry values and masks, and before the
        // manager is constructed, which already reads some of them.
        row.setup(*this);
        {
            TestManager manager(row.wells);
            manager.failInit = m_failInit;
            // From here on the board's record holds only what Initialize and the later calls
            // write, which the digital I/O row needs in order to prove that nothing was written.
            Board().ClearWritten();
            // The answers serve the boxes of Initialize and also those of the first IsInitialized,
            // so all are queued up front.
            for (int a : row.answers)
                m_presenter.ScriptAnswer(a);
            EXPECT_EQ(manager.Initialize(), row.result);
            EXPECT_EQ(Boxes(TakeBoxes()), row.boxes);
            EXPECT_EQ(manager.initCalls, row.initCalls);
            EXPECT_EQ(manager.IsAcquisitionAvailable(), row.available);
            EXPECT_EQ(manager.IsCameraCreated(), row.created);
            EXPECT_EQ(manager.IsReadingThreadRunning(), row.readingThread);
            EXPECT_EQ(manager.WorkerRunning(), row.worker);
            // The warnings about a special configuration come from this query and not from
            // Initialize, and only the first time it is asked.
            EXPECT_EQ(manager.IsInitialized(), row.ready);
            EXPECT_EQ(Boxes(TakeBoxes()), row.readyBoxes);
            EXPECT_EQ(manager.IsInitialized(), row.ready);
            EXPECT_TRUE(TakeBoxes().empty()) << "boxes come only on the first call";
            // These checks need a real board: the rows without a camera and the one that skips the
            // digital I/O have nothing to look at. The name is compared as a std::string because
            // comparing two char pointers would compare addresses.
            if (row.result == 0 && row.created && row.name != std::string("skip digital I/O")) {
                EXPECT_EQ(Board().Lamp(), 1) << "lamp idle";
                EXPECT_TRUE(Board().Homed());
                EXPECT_EQ(Board().Wheel(), 0);
                EXPECT_EQ(manager.GetLampState(), LAMP_IDLE);
            }
            if (row.name == std::string("skip digital I/O")) {
                EXPECT_TRUE(Board().Written().empty()) << "the board is left out";
            }
            // Terminate returns 0 for the failed starts too, and must then have removed whatever
            // they left running.
            EXPECT_EQ(manager.Terminate(), 0);
            EXPECT_FALSE(manager.IsReadingThreadRunning());
            EXPECT_FALSE(manager.IsCameraCreated());
            EXPECT_FALSE(manager.WorkerRunning());
        }
    }
}

TEST_F(ManagerTest, CameraUpMovesFiltersOpensTheShutterAndTakesFrames)
{
    WriteMasks(96);
    // Gives each pixel a value made from its position, so the frames are neither empty nor
    // uniform.
    Controller().SetFrameSource([](int column, int line) { return uint16_t(column + line); });
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    EXPECT_TRUE(manager.IsShutterLampControlAvailable());
    EXPECT_TRUE(manager.IsFilterWheelControlAvailable());
    EXPECT_EQ(manager.MoveToFWPos(2, false), 0);
    EXPECT_EQ(Board().Wheel(), 2);
    EXPECT_EQ(manager.GetFilterWheelPosition(), 2);
    EXPECT_EQ(manager.OpenShutter(1), 0);
    EXPECT_TRUE(Board().ShutterOpen());
    EXPECT_TRUE(manager.IsShutterOpen());
    EXPECT_EQ(manager.SetLampState(LAMP_MAX), 0);
    EXPECT_EQ(Board().Lamp(), 2);
    EXPECT_TRUE(manager.IsLampOn());
    EXPECT_EQ(manager.HomeFW(), 0);
    EXPECT_EQ(manager.GetFilterWheelPosition(), 0);

    EXPECT_TRUE(manager.AcquireImage(100, 0, 1, 0));
    EXPECT_EQ(manager.IsLastImageValid(), 1);
    EXPECT_EQ(manager.AcquireSingleRawImage(100), 1);
    EXPECT_EQ(manager.ImageAcquireDirect(100, 0, 1), 1);
    // The beep is the sign of a raw image dump that could not be written, and none of these
    // acquisitions may give it.
    EXPECT_TRUE(Beeps().empty());

    unsigned char version = 0;
    Board().SetVersion(7);
    EXPECT_EQ(manager.GetDigitalIOVersion(version), 0);
    EXPECT_EQ(version, 7);
    // Ending the run also brings the hardware to rest: the lamp was at maximum and the shutter
    // open, and both must be back to idle and closed.
    EXPECT_EQ(manager.EndRun(), 0);
    EXPECT_EQ(Board().Lamp(), 1);
    EXPECT_FALSE(Board().ShutterOpen());
}

TEST_F(ManagerTest, RawImageDumpSkipsAReadOnlyFileWithABeep)
{
    WriteMasks(96);
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), true, false));
    // Set after Initialize, which shows that the dump switch is looked up when an image is taken.
    key.SetDWORD("Raw Image CSV Logging", 1);
    const fs::path dump = fs::path(manager.GetUserCSVDir()) / "RawImage.csv";
    cameratest::WriteAll(dump, "kept");
    // The file on disk stays writable; only the check reports this one path as read-only. The test
    // therefore does not depend on file permissions or on the user who runs it.
    orvex::util::SetWritableCheckForTesting([&](const std::string& p) { return p != dump.string(); });
    // The acquisition still succeeds: failing to write the dump costs a beep and not the image.
    EXPECT_EQ(manager.AcquireSingleRawImage(100), 1);
    orvex::util::SetWritableCheckForTesting(nullptr);
    EXPECT_EQ(cameratest::ReadAll(dump), "kept");
    const auto beeps = Beeps();
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(std::make_pair(beeps[0].a, beeps[0].b), std::make_pair(250, 250));

    EXPECT_EQ(manager.AcquireSingleRawImage(100), 1);
    const std::string text = cameratest::ReadAll(dump);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 240);
    // 240 lines of 640 values have 639 commas each, so no line ends in a trailing comma.
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 240 * 639);
}

// Lets the camera hang in a bulk read and destroys the manager while the read is still stuck. The
// waits run on the test clock, so the test covers more than 30 seconds of waiting without spending
// them.
TEST_F(ManagerTest, DestructionDuringAHungAcquisitionEndsOnTheClock)
{
    WriteMasks(96);
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, (GetCompanyKey() + "\\Camera Controller").c_str(), true, false));
    // The time-out is made very long so that the hung read does not end by itself first, and the
    // manager's own wait has to give up. It is stored before the manager is constructed.
    key.SetDWORD("Bulk Time-out", 3600000);
    auto manager = std::make_unique<MartenManager>(96);
    ASSERT_EQ(manager->Initialize(), 0);
    // The paths are copied now because the manager is gone by the time its files are checked.
    const std::vector<CString> temporary = {manager->GetSnapshotPathName(), manager->GetCalTiffPathName(),
                                            manager->GetDarkSnapshotPathName()};
    for (const CString& p : temporary)
        EXPECT_EQ(fs::path(p).parent_path(), Base() / "tmp");

    Controller().FailBulkRead(1, orvex::usb::SimulatedController::BulkFault::Hang);
    const auto start = m_clock.Elapsed();
    {
        // The manager's wait, the camera's and the hung read.
        ClockDriver driver(m_clock, 3);
        EXPECT_FALSE(manager->AcquireImage(1000, 0, 1, 0));
        EXPECT_GE(m_clock.Elapsed() - start, 15000ms);
        EXPECT_LT(m_clock.Elapsed() - start, 30000ms);
        // Destroyed while the clock driver is still in scope, because the destructor has waits of
        // its own that need the clock to move on. Together with the failed acquisition they take
        // at least 30 seconds.
        manager.reset();
    }
    EXPECT_GE(m_clock.Elapsed() - start, 30000ms);
    for (const CString& p : temporary)
        EXPECT_FALSE(fs::exists(p)) << p;
    // Catches leftover files besides the three named above.
    EXPECT_TRUE(fs::is_empty(Base() / "tmp"));
}

TEST_F(ManagerTest, ReadingThread)
{
    RegistrySetSimulationMode(true);
    MartenManager manager(96);
    m_presenter.ScriptAnswer(orvex::IDOK);
    // Without Initialize the call is refused with -1 and one information box, and no reading is
    // started.
    EXPECT_EQ(manager.Read(nullptr, false), -1);
    EXPECT_EQ(Boxes(TakeBoxes()),
              std::vector<Box>({{"MartenManager::Read() : not Initialized, nothing to do!!!", "K4Q KVR",
                                 mb::ICONINFORMATION}}));
    ASSERT_EQ(manager.Initialize(), 0);
    EXPECT_TRUE(manager.IsReadingThreadRunning());
    EXPECT_EQ(manager.Initialize(), 0) << "once up, up";
    EXPECT_EQ(manager.Terminate(), 0);
    // The exit code shows that the thread ended because it was told to stop, and it can still be
    // asked for after Terminate.
    EXPECT_EQ(manager.GetReadingThreadExitCode(), MartenManager::kReadingThreadStopped);
    EXPECT_FALSE(manager.IsReadingThreadRunning());

    // A simulated reading keeps the thread going; with no window nothing
    // is posted and no box shows, even without recorded files.
    MartenManager second(96);
    ASSERT_EQ(second.Initialize(), 0);
    EXPECT_EQ(second.Read(nullptr, true), 0);
    // Read only hands the work to the reading thread and returns 0 at once, so the result has to
    // be waited for.
    EXPECT_TRUE(orvex::testing::WaitUntil([&] { return second.IsResultsReady(); }));
    EXPECT_TRUE(second.IsReadingThreadRunning());
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(ManagerTest, QueriesAndPassThroughsWithoutHardware)
{
    struct Geometry {
        int wells, rows, cols;
    };
    // A count without a layout of its own, such as 100, gets the 8 by 12 grid of a 96-well plate,
    // while GetWellCount still returns 100.
    for (const Geometry& g : std::vector<Geometry>{{96, 8, 12}, {384, 16, 24}, {100, 8, 12}, {24, 4, 6}}) {
        MartenManager manager(g.wells);
        EXPECT_EQ(manager.GetPlateRows(), g.rows);
        EXPECT_EQ(manager.GetPlateCols(), g.cols);
        EXPECT_EQ(manager.GetWellCount(), g.wells);
        EXPECT_EQ(manager.GetSpectralBinCount(), 32);
    }
    MartenManager manager(96);
    EXPECT_EQ(manager.GetImageRows(), 240);
    EXPECT_EQ(manager.GetImageCols(), 640);
    // The int and the bool argument pick different overloads: without hardware the first reports
    // -1 and the second 0. Changing the literal would therefore change which function is tested.
    EXPECT_EQ(manager.OpenShutter(1), -1);
    EXPECT_EQ(manager.OpenShutter(true), 0);
    EXPECT_EQ(manager.MoveToFWPos(1, false), 0);
    EXPECT_EQ(manager.SetLampState(LAMP_MAX), 0);
    // Without a board the state is -1, so it is compared as a number.
    EXPECT_EQ(int(manager.GetLampState()), -1);
    EXPECT_FALSE(manager.IsLampOn());
    EXPECT_FALSE(manager.IsShutterOpen());
    EXPECT_EQ(manager.GetFilterWheelPosition(), 0);
    EXPECT_FALSE(manager.IsShutterLampControlAvailable());
    EXPECT_EQ(manager.SetGain(2), -1);
    EXPECT_EQ(manager.SetBias(2), -1);
    // The queries leave their output arguments alone when there is no hardware, even where they
    // return 0. The odd starting values here and below make any write visible, and a caller must
    // not take 0 as proof of a fresh value.
    unsigned char version = 99;
    EXPECT_EQ(manager.GetDigitalIOVersion(version), 0);
    EXPECT_EQ(version, 99);
    double t = 1.5;
    manager.GetCCDTemperature(t);
    EXPECT_EQ(t, 1.5);
    int gain = 5, bias = 6;
    manager.GetCaptureParams(gain, bias);
    EXPECT_EQ(std::make_pair(gain, bias), std::make_pair(5, 6));
    EXPECT_EQ(manager.IsLastImageValid(), 0);
    EXPECT_FALSE(manager.IsDigitalIOReady(true));
    EXPECT_FALSE(manager.IsInitialized());
    EXPECT_TRUE(TakeBoxes().empty());
}

// The result is 1 when the file is newer than the board, 0 when equal and -1 when older. The
// file's version comes from the digits in its name, in either letter case: K4QD12 against 7 gives
// 1, and letters after the digits do not matter. A name without a version ranks as 0, and so does
// a missing board, which is why other.hex gives -1 against 7 but 0 against no board.
TEST_F(ManagerTest, FirmwareVersionComparison)
{
    struct Case {
        const char* file;
        int boardVersion; // 0: no board
        int expected;
    };
    const std::vector<Case> cases = {
        {"k4qd9.hex", 7, 1},     {"K4QD7.HEX", 7, 0},    {"K4QD12.hex", 7, 1}, {"K4QD5.hex", 7, -1},
        {"K4QD123.hex", 7, 1},   {"other.hex", 7, -1},   {"K4Q.hex", 7, -1},   {"K4QD12x.hex", 12, 0},
        {"K4QD3.hex", 0, 1},     {"other.hex", 0, 0},
    };
    WriteMasks(96);
    MartenManager up(96);
    ASSERT_EQ(up.Initialize(), 0);
    MartenManager none(96);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " against " + std::to_string(c.boardVersion));
        Board().SetVersion(uint8_t(c.boardVersion));
        // A board version of 0 selects the manager that was never initialised and so has no board
        // to ask.
        MartenManager& m = c.boardVersion ? up : none;
        // The test creates none of these files, so the comparison rests on the name alone.
        EXPECT_EQ(m.CompareFWFileVersion((Base() / "fw" / c.file).string()), c.expected);
    }

    Board().SetVersion(7);
    EXPECT_FALSE(up.IsNewerFWAvailable()) << "no firmware file";
    cameratest::WriteAll(HomeDir() / "Firmware" / "K4QD7.hex", kEndRecord);
    // A file with the board's own version is not an update; only K4QD8 beside it makes the answer
    // true.
    EXPECT_FALSE(up.IsNewerFWAvailable());
    cameratest::WriteAll(HomeDir() / "Firmware" / "K4QD8.hex", kEndRecord);
    EXPECT_TRUE(up.IsNewerFWAvailable());
}

TEST_F(ManagerTest, FirmwareDownloadRunsOnTheWorker)
{
    WriteMasks(96);
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    const fs::path file = Base() / "K4QD8.hex";
    cameratest::WriteAll(file, std::string(kEndRecord) + "\r\n");
    MessageLog window({WM_FIRMWARE_PROGRESS});
    // The call returns false although the download goes on to finish, so the result is not to be
    // read as success or failure here. Progress and the end arrive as messages at the window.
    EXPECT_FALSE(manager.DownloadDigitalIOFirmware(file.string(), window.GetSafeHwnd()));
    std::vector<MessageLog::Message> got;
    // Take hands over only what has arrived since the last call, so the messages are collected
    // across the polls until the closing one with wParam 3 is there.
    orvex::testing::WaitUntil([&] {
        for (const auto& m : window.Take())
            got.push_back(m);
        return !got.empty() && got.back().wParam == 3;
    });
    ASSERT_FALSE(got.empty());
    // The opening message carries 11, the number of characters in the end record without its line
    // end. Thirteen messages in all leave eleven between the first and the last.
    EXPECT_EQ(got.front(), (MessageLog::Message{WM_FIRMWARE_PROGRESS, 4, 11}));
    EXPECT_EQ(got.back(), (MessageLog::Message{WM_FIRMWARE_PROGRESS, 3, 0}));
    EXPECT_EQ(got.size(), 13u);
    EXPECT_EQ(Board().Downloads(), 1);
}

} // namespace
