// The CCD camera and the camera command worker on the simulated
// instrument, with the clock standing in for every wait.
#include "CameraFixture.h"

#include "CCDCamera.h"
#include "CameraCommandWorker.h"
#include "CcdLink.h"
#include "SimulatedInstrument.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;
using cameratest::ClockDriver;
using cameratest::MessageLog;

namespace {

constexpr int kPeltierSetPoint = 25; // the controller's selector

class CameraWorkerTest : public cameratest::CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        UseSimulatedInstrument();
    }
};

TEST_F(CameraWorkerTest, StartSetsTheBoardGainAndSetPoint)
{
    struct Case {
        const char* stored; // "CCD Temperature", null: none
        DWORD value;
        uint32_t setPoint; // what the controller holds afterwards
    };
    const std::vector<Case> cases = {
        {nullptr, 0, 20}, {"40", 40, 22}, {"41", 41, 20}, {"5", 5, 20},
        {"26", 26, 26},   {"10", 10, 10}, {"-5", 0xFFFFFFFBu, 20}, {"65546", 65546, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        if (c.stored)
            cameratest::SetMachineDWORD("CCD Temperature", c.value);
        Controller().SetSelector(kPeltierSetPoint, 22);
        CCDCamera camera;
        EXPECT_EQ(camera.Initialize(), 0);
        EXPECT_TRUE(camera.IsReady());
        EXPECT_NE(camera.GetControllerStatus(), 0);
        EXPECT_EQ(Controller().Selector(kPeltierSetPoint), c.setPoint);
        EXPECT_EQ(Board().Lamp(), 1);
        EXPECT_EQ(Board().Wheel(), 0);
        EXPECT_TRUE(Board().Homed());
        // A start while the controller is up sends 15 whatever is stored.
        Controller().SetSelector(kPeltierSetPoint, 22);
        EXPECT_EQ(camera.Initialize(), 0);
        EXPECT_EQ(Controller().Selector(kPeltierSetPoint), 15u);
        EXPECT_EQ(camera.GetStartCount(), 1);
        camera.Shutdown();
        EXPECT_EQ(camera.GetControllerStatus(), 0);
    }
}

TEST_F(CameraWorkerTest, StartAttemptsAreCountedShownAndSpacedOut)
{
    Controller().FailOpens(-1);
    CCDCamera camera;
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(camera.Initialize(), 0x5400) << "GET_DESCRIPTORS_FAILED, mapped";
    EXPECT_FALSE(camera.IsReady());
    EXPECT_EQ(camera.GetControllerStatus(), 0);
    ASSERT_EQ(m_splashes.size(), 3u);
    EXPECT_EQ(m_splashes[0].text, "\n\nTVQ Orvex K4Q Initializing,\nplease wait ...");
    EXPECT_EQ(m_splashes[1].text, "\n\nTVQ Orvex K4Q Initializing #2,\nplease wait ...");
    EXPECT_EQ(m_splashes[2].text, "\n\nTVQ Orvex K4Q Initializing #3,\nplease wait ...");
    for (const auto& s : m_splashes) {
        EXPECT_EQ(s.bitmap, CCDCamera::kSplashBitmap);
        EXPECT_TRUE(s.shown && s.hidden);
    }
    int pauses = 0;
    for (auto d : m_clock.Sleeps())
        pauses += d == 3000ms;
    EXPECT_EQ(pauses, 2) << "before the second and the third start";
    // The reason goes to the information log, the wait cursor is given back.
    const std::string log = cameratest::ReadAll(HomeDir() / "System Logs" / "infolog.txt");
    EXPECT_NE(log.find("GET_DESCRIPTORS_FAILED"), std::string::npos);
    int busy = 0;
    for (const auto& call : m_presenter.Calls())
        busy += call.kind == "BeginBusy" ? 1 : call.kind == "EndBusy" ? -1 : 0;
    EXPECT_EQ(busy, 0);

    // Once the controller answers the next start goes through.
    Controller().FailOpens(0);
    EXPECT_EQ(camera.Initialize(), 0);
    EXPECT_TRUE(camera.IsReady());
}

TEST_F(CameraWorkerTest, ImageIsTheControllerImageMirroredAndTransposed)
{
    // Every full-frame pixel its own value (within 16 bits where it matters).
    Controller().SetFrameSource([](int column, int line) { return uint16_t(column * 64 + (line & 63)); });
    CCDCamera camera;
    ASSERT_EQ(camera.Acquire(100), 1);
    std::vector<short> image(size_t(CCDCamera::kImageWords));
    EXPECT_FALSE(camera.TransferImage(image.data(), 640, 240));
    ASSERT_TRUE(camera.TransferImage(image.data(), 240, 640));
    // The image is full-frame columns 57 to 696 and lines 2 to 241; ours runs
    // row by row with the columns mirrored.
    auto source = [](int column, int line) { return short(uint16_t(column * 64 + (line & 63))); };
    struct Corner {
        int row, col, sourceColumn, sourceLine;
    };
    for (const Corner& c : std::vector<Corner>{{0, 0, 696, 2}, {239, 639, 57, 241}, {0, 639, 57, 2},
                                               {239, 0, 696, 241}, {100, 300, 396, 102}}) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        EXPECT_EQ(image[size_t(c.row) * 640 + c.col], source(c.sourceColumn, c.sourceLine));
    }
    EXPECT_EQ(Beeps().size(), 0u);
}

TEST_F(CameraWorkerTest, TemperatureAndCaptureParams)
{
    CCDCamera camera;
    double t = 1.0;
    camera.GetCCDTemperature(t);
    EXPECT_DOUBLE_EQ(t, -999.99) << "not ready";
    ASSERT_EQ(camera.Initialize(), 0);
    Controller().SetSelector(29, 25000);
    camera.GetCCDTemperature(t);
    EXPECT_DOUBLE_EQ(t, 25.0);
    Controller().SetSelector(29, uint16_t(-5000));
    camera.GetCCDTemperature(t);
    EXPECT_DOUBLE_EQ(t, -5.0) << "a cold imager reads below zero";
    camera.SetGain(3);
    camera.SetBias(40);
    int gain = -1, bias = -1;
    camera.GetCaptureParams(gain, bias);
    EXPECT_EQ(gain, 3);
    EXPECT_EQ(bias, 40);
}

TEST_F(CameraWorkerTest, ReadoutThatNeverEnds)
{
    // The frame's first read hangs, deaf to aborts, for longer than every wait.
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, (GetCompanyKey() + "\\Camera Controller").c_str(), true, false));
    key.SetDWORD("Bulk Time-out", 3600000);
    CCDCamera camera;
    ASSERT_EQ(camera.Initialize(), 0);
    Controller().FailBulkRead(1, orvex::usb::SimulatedController::BulkFault::Hang);
    int result = -1;
    {
        ClockDriver driver(m_clock, 2); // the hung read and the camera's wait
        result = camera.Acquire(1000);
    }
    EXPECT_EQ(result, 0);
    const auto beeps = Beeps();
    ASSERT_EQ(beeps.size(), 2u);
    for (const auto& b : beeps)
        EXPECT_EQ(std::make_pair(b.a, b.b), std::make_pair(250, 250));
    EXPECT_EQ(camera.GetControllerStatus(), 0);
    EXPECT_FALSE(camera.IsReady());
    EXPECT_GE(m_clock.Elapsed(), 30000ms);

    // The hung read goes with the cable; the next acquisition starts the
    // controller again and takes its frame.
    Controller().Unplug();
    orvex::testing::WaitUntil([&] { return Controller().Stalled() == 0; });
    ASSERT_EQ(Controller().Stalled(), 0);
    Controller().Plug();
    m_presenter.Clear();
    EXPECT_EQ(camera.Acquire(1000), 1);
    EXPECT_EQ(camera.GetStartCount(), 2);
    EXPECT_TRUE(Beeps().empty());
}

TEST_F(CameraWorkerTest, AStartAfterAFailedExposureKeepsTheBoardAsItWasSet)
{
    struct Case {
        int lamp, filter;
        bool shutterOpen;
    };
    for (const Case& c : std::vector<Case>{{2, 3, true}, {0, 1, false}, {1, 4, true}}) {
        SCOPED_TRACE(std::to_string(c.lamp) + " " + std::to_string(c.filter) + " " + std::to_string(c.shutterOpen));
        CCDCamera camera;
        ASSERT_EQ(camera.Initialize(), 0);
        ASSERT_EQ(camera.MoveToFilter(c.filter, false), 0);
        ASSERT_EQ(camera.SetLamp(c.lamp), 0);
        ASSERT_EQ(camera.OpenShutter(c.shutterOpen), 0);
        // The frame's first read fails: the readout wait runs out and the
        // camera shuts down.
        Controller().FailBulkRead(1, orvex::usb::SimulatedController::BulkFault::Fail);
        {
            ClockDriver driver(m_clock, 1);
            EXPECT_EQ(camera.Acquire(100), 0);
        }
        EXPECT_FALSE(camera.IsReady());
        // The next exposure starts the camera again and is taken with the
        // lamp, wheel and shutter the reading set, not the start's.
        EXPECT_EQ(camera.Acquire(100), 1);
        EXPECT_EQ(camera.GetStartCount(), 2);
        EXPECT_EQ(Board().Lamp(), c.lamp);
        EXPECT_EQ(Board().Wheel(), c.filter);
        EXPECT_EQ(Board().ShutterOpen(), c.shutterOpen);
        EXPECT_EQ(camera.GetLampState(), c.lamp);
        EXPECT_EQ(camera.GetFilterPosition(), c.filter);
        EXPECT_EQ(camera.GetShutterState(), c.shutterOpen);
        camera.Shutdown();
    }
}

TEST_F(CameraWorkerTest, ExposureRefusedMeansNoExposure)
{
    CCDCamera camera;
    ASSERT_EQ(camera.Initialize(), 0);
    // An exposure the controller will not set: both waits are zero long.
    Controller().FailRequest(0xB0, 21, 1);
    const auto before = m_clock.Elapsed();
    EXPECT_EQ(camera.Acquire(500), 0);
    EXPECT_EQ(m_clock.Elapsed(), before);
    EXPECT_EQ(Beeps().size(), 2u);
    EXPECT_EQ(camera.GetControllerStatus(), 0);
}

TEST_F(CameraWorkerTest, WorkerCommands)
{
    orvex::camera::AutoEvent command, done;
    CameraCommandWorker worker(&command, &done, 1);
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(worker.GetCameraStatus(), CameraCommandWorker::kNoStartYet);
    EXPECT_FALSE(worker.InitializeCamera()) << "no camera yet";

    auto run = [&](auto set, std::chrono::milliseconds limit = 30000ms) {
        done.Reset();
        set();
        command.Set();
        return done.Wait(limit);
    };
    ASSERT_TRUE(run([&] { worker.SetCreateCommand(nullptr); }));
    EXPECT_TRUE(worker.HasCamera());
    EXPECT_EQ(worker.GetCameraType(), 1);
    ASSERT_TRUE(run([&] { worker.SetCommand(CameraCommandWorker::kInitialize); }));
    EXPECT_EQ(worker.GetCameraStatus(), 0u);
    EXPECT_TRUE(worker.IsCameraReady());

    // Asynchronous acquisitions report to the message window with the tag.
    MessageLog window({WM_CAMERA_ACQUISITION});
    worker.SetMessageWindow(window.GetSafeHwnd());
    ASSERT_TRUE(run([&] { worker.SetAcquireCommand(200, 0, 1, -3); }));
    EXPECT_TRUE(worker.IsLastImageValid());
    EXPECT_EQ(window.Take(2), std::vector<MessageLog::Message>(
                                 {{WM_CAMERA_ACQUISITION, 2, -3}, {WM_CAMERA_ACQUISITION, 4, -3}}));
    Controller().FailBulkRead(1, orvex::usb::SimulatedController::BulkFault::Fail);
    {
        ClockDriver driver(m_clock, 2); // ours and the readout wait, which runs out first
        ASSERT_TRUE(run([&] { worker.SetAcquireCommand(200, 0, 1, 7); }, 120000ms));
    }
    EXPECT_FALSE(worker.IsLastImageValid());
    EXPECT_EQ(window.Take(2), std::vector<MessageLog::Message>(
                                 {{WM_CAMERA_ACQUISITION, 2, 7}, {WM_CAMERA_ACQUISITION, 5, 7}}));
    EXPECT_EQ(Beeps().size(), 1u) << "readout time-out only: the image event came";
    worker.SetMessageWindow(nullptr);

    // Command 5 and unknown ones leave the done event alone: the wait runs
    // its full time on the clock.
    for (int unknown : {5, 42}) {
        SCOPED_TRACE(unknown);
        done.Reset();
        worker.SetCommand(unknown);
        const auto start = m_clock.Elapsed();
        auto waited = std::async(std::launch::async, [&] { return done.Wait(30000ms); });
        while (m_clock.Sleepers() == 0)
            std::this_thread::yield();
        command.Set();
        m_clock.Advance(29999ms);
        EXPECT_EQ(waited.wait_for(20ms), std::future_status::timeout);
        m_clock.Advance(1ms);
        EXPECT_FALSE(waited.get());
        EXPECT_EQ(m_clock.Elapsed() - start, 30000ms);
    }

    ASSERT_TRUE(run([&] { worker.SetShutdownCommand(); }));
    EXPECT_FALSE(worker.HasCamera());
    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.GetExitCode(), CameraThread::kStopExitCode);
}

} // namespace
