/*
 * Builds the surroundings of each test: a fresh library state, a clock that skips sleeps, and
 * either a simulated controller with a temporary firmware folder or the real device. The order
 * matters in both directions: the library is reset before the clock and transport go in, and reset
 * again before the clock is taken out.
 */
#include "CcdFixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace ccdtest {

bool OnRealController()
{
    const char* transport = std::getenv("ORVEX_TEST_TRANSPORT");
    return transport && std::strcmp(transport, "libusb") == 0;
}

SkipClock::TimePoint SkipClock::SteadyNow()
{
    return std::chrono::steady_clock::now() + Duration(m_offset.load());
}

void SkipClock::SleepFor(Duration d)
{
    // The skipped time is added to SteadyNow, so code that sleeps until a deadline still sees it
    // pass.
    m_offset += d.count();
    m_slept += d.count();
}

bool SkipClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                        const std::function<bool()>& pred)
{
    // The time-out is spent in real time and does not move m_offset.
    return cv.wait_for(lock, timeout, pred);
}

void CcdTest::SetUp()
{
    orvex::ccdlink::ResetForTest();
    scopedClock = std::make_unique<orvex::ScopedClock>(clock);
    if (OnRealController()) {
        const char* firmware = std::getenv("ORVEX_TEST_FIRMWARE");
        if (!firmware || !*firmware)
            GTEST_SKIP() << "ORVEX_TEST_FIRMWARE must name the controller's firmware folder";
        orvex::usb::ControllerSettings settings;
        settings.transport = "usb";
        orvex::ccdlink::SetControllerSettings(settings);
        folder = firmware;
        orvex::ccdlink::SetFirmwareFolder(folder);
        return;
    }
    sim = std::make_shared<orvex::usb::SimulatedController>(false);
    orvex::ccdlink::SetTransport(sim);
    folder = HomeDir() / "Firmware";
    std::filesystem::create_directories(folder);
    orvex::ccdlink::SetFirmwareFolder(folder);
}

void CcdTest::TearDown()
{
    orvex::ccdlink::ResetForTest();
    scopedClock.reset();
    if (sim) {
        // Checked after the reset, so a handle still open now was leaked.
        EXPECT_EQ(sim->OpenHandles(), 0) << "an operation left the device open";
    }
}

void CcdTest::WriteFile(const std::string& name, const std::string& contents)
{
    // The real controller's folder is never written to.
    if (!sim)
        return;
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << contents;
}

void CcdTest::WriteEmptyScripts()
{
    for (const char* name : {"PixelRam", "ScanRam", "StartState"})
        WriteFile(name, "");
}

void CcdTest::Init()
{
    // GTEST_SKIP returns only from the base SetUp; a derived SetUp goes on and would otherwise
    // start the library without a firmware folder.
    if (IsSkipped())
        return;
    WriteEmptyScripts();
    unsigned short status = 0;
    ASSERT_EQ(ccInitDLL(&status, &readoutDone, &imageReady), 1) << "code " << LastError();
    // Drops the start-up's own requests, so tests can count from zero.
    if (sim)
        sim->ClearLog();
}

int CcdTest::LastError()
{
    // The -1 shows up in a failed check if the call does not fill in the code.
    int code = -1;
    ccGetLastDLLError(&code);
    return code;
}

std::vector<orvex::usb::SimulatedController::Request> CcdTest::VendorLog()
{
    std::vector<orvex::usb::SimulatedController::Request> out;
    // Needs the simulator: sim is null on the real controller, so callers start with
    // NEEDS_SIMULATOR.
    for (const auto& r : sim->Log())
        if (r.control && r.request >= 0xB0 && r.request <= 0xB6)
            out.push_back(r);
    return out;
}

} // namespace ccdtest
