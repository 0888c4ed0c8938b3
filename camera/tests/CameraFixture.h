// The camera library's test bench: fresh roots, a clock whose sleeps cost
// no time, the simulated instrument as the controller link's transport, a
// recorded splash window and a window that records posted messages.
#pragma once

#include "CameraTestSupport.h"

#include "Clock.h"
#include "Splash.h"
#include "TestSupport.h"
#include "Wnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvex::sim {
class SimulatedInstrument;
class SimulatedDigitalIOBoard;
}
namespace orvex::usb {
class SimulatedController;
}

namespace cameratest {

// A manual clock whose sleeps pass at once (and move the time on): the
// board's pauses cost nothing, while the timed waits stand until the time
// they wait for has come.
class StepClock : public orvex::ManualClock {
public:
    void SleepFor(Duration d) override;
    std::vector<std::chrono::milliseconds> Sleeps() const;
    std::chrono::milliseconds Elapsed() { return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow().time_since_epoch()); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_sleeps;
};

// Moves a clock on in steps whenever at least `waiters` threads wait on
// it, until stopped: the time-outs of a hung device pass, and only they.
class ClockDriver {
public:
    ClockDriver(orvex::ManualClock& clock, int waiters, std::chrono::milliseconds step = std::chrono::milliseconds(250));
    ~ClockDriver();

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A window that keeps every message posted to it.
class MessageLog : public CWnd {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Message&) const = default;
    };
    explicit MessageLog(std::initializer_list<UINT> messages);
    std::vector<Message> Take(size_t atLeast = 0); // delivers what was posted first

private:
    std::vector<Message> m_received;
};

struct SplashRecord {
    int bitmap;
    std::string text;
    bool shown = false, hidden = false;
};

class CameraTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The controller settings name the simulated transport.
    void UseSimulatedInstrument(bool on = true);
    orvex::usb::SimulatedController& Controller();
    orvex::sim::SimulatedDigitalIOBoard& Board();
    // Four empty masks of a plate, so that no mask warning comes.
    void WriteMasks(int wells);
    std::vector<orvex::RecordingPresenter::Call> Beeps() const;

    StepClock m_clock;
    std::unique_ptr<orvex::ScopedClock> m_scopedClock;
    orvex::testing::StrictPresenter m_presenter;
    std::shared_ptr<orvex::sim::SimulatedInstrument> m_instrument;
    std::vector<SplashRecord> m_splashes;
    std::shared_ptr<std::mutex> m_splashLock = std::make_shared<std::mutex>();
};

} // namespace cameratest
