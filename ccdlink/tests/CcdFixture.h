// A simulated controller installed before the first call, a clock that lets
// every sleep pass at once, and a folder for the firmware and script files.
// With ORVEX_TEST_TRANSPORT=libusb the tests run against the controller on
// the bus instead, with the firmware and scripts of ORVEX_TEST_FIRMWARE;
// tests that inject faults or read the simulator's request log skip there.
#pragma once

#include "CcdLink.h"
#include "CcdLinkTesting.h"
#include "Clock.h"
#include "SimulatedController.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

// First statement of a test that needs the simulated controller.
#define NEEDS_SIMULATOR()                                                                          \
    do {                                                                                           \
        if (!sim)                                                                                  \
            GTEST_SKIP() << "needs the simulated controller (injected faults, request log)";       \
    } while (0)

namespace ccdtest {

// True when ORVEX_TEST_TRANSPORT asks for the real controller.
bool OnRealController();

// Sleeps return at once and add to the time; waits poll in real time.
class SkipClock : public orvex::IClock {
public:
    TimePoint SteadyNow() override;
    orvex::LocalTime Now() override { return {}; }
    void SleepFor(Duration d) override;
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                 const std::function<bool()>& pred) override;
    Duration Slept() const { return Duration(m_slept.load()); }

private:
    std::atomic<Duration::rep> m_offset{0}, m_slept{0};
};

class CcdTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file into the firmware folder.
    void WriteFile(const std::string& name, const std::string& contents);
    // Empty scripts and no firmware: a start-up against the firmware-mode
    // simulator succeeds.
    void WriteEmptyScripts();
    // A successful ccInitDLL with empty scripts.
    void Init();

    int LastError();
    // The simulator's vendor requests (request 0xB0 to 0xB6) since the last ClearLog.
    std::vector<orvex::usb::SimulatedController::Request> VendorLog();

    std::shared_ptr<orvex::usb::SimulatedController> sim;
    std::filesystem::path folder;
    SkipClock clock;
    std::unique_ptr<orvex::ScopedClock> scopedClock;
    ccEvent readoutDone, imageReady;
};

} // namespace ccdtest
