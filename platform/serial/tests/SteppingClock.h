// A clock for single-threaded link tests: time passes only while someone
// waits, in fixed slices, so a read limit is spent exactly and at once.
#pragma once

#include "Clock.h"

#include <mutex>

namespace orvex::testing {

class SteppingClock : public IClock {
public:
    explicit SteppingClock(Duration step = std::chrono::milliseconds(100)) : m_step(step) {}

    TimePoint SteadyNow() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    LocalTime Now() override { return LocalTime{2026, 1, 1, 0, 0, 0, 0, 4}; }
    void SleepFor(Duration d) override { Advance(d); }
    bool WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, Duration timeout,
                 const std::function<bool()>& pred) override
    {
        const TimePoint deadline = SteadyNow() + timeout;
        bool result = pred();
        for (TimePoint now = SteadyNow(); !result && now < deadline; now = SteadyNow()) {
            Advance(std::min(m_step, deadline - now));
            result = pred();
        }
        return result;
    }
    void Advance(Duration d)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now += d;
    }

private:
    std::mutex m_mutex;
    TimePoint m_now{};
    Duration m_step;
};

} // namespace orvex::testing
