// The injectable clock: wherever the system waits seconds or stamps local
// time it asks the current clock, so tests can run a 30-second wait at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace orvex {

// A broken-down local time (month 1-12, day of week 0 = Sunday).
struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int dayOfWeek = 4;
};

class IClock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~IClock() = default;
    virtual TimePoint SteadyNow() = 0;
    virtual LocalTime Now() = 0;
    virtual void SleepFor(Duration d) = 0;
    // Waits on cv until pred holds or the timeout passes on this clock;
    // answers pred() at the end, like std::condition_variable::wait_for.
    virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                         const std::function<bool()>& pred) = 0;
};

class RealClock : public IClock {
public:
    TimePoint SteadyNow() override;
    LocalTime Now() override;
    void SleepFor(Duration d) override;
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                 const std::function<bool()>& pred) override;
};

// Stands still until a test advances it; advancing wakes every sleeper and
// waiter whose time has come.
class ManualClock : public IClock {
public:
    explicit ManualClock(LocalTime start = LocalTime{2026, 1, 1, 0, 0, 0, 0, 4});

    TimePoint SteadyNow() override;
    LocalTime Now() override;
    void SleepFor(Duration d) override;
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                 const std::function<bool()>& pred) override;

    void Advance(Duration d);
    void SetLocalTime(const LocalTime& t);
    // Number of threads currently asleep in SleepFor or WaitFor.
    int Sleepers() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_advanced;
    Duration m_elapsed{};
    LocalTime m_start;
    Duration m_localOffset{};
    int m_sleepers = 0;
};

// The process's clock (a RealClock until one is installed).
IClock& Clock();
IClock* SetClock(IClock* clock);

class ScopedClock {
public:
    explicit ScopedClock(IClock& clock) : m_previous(SetClock(&clock)) {}
    ~ScopedClock() { SetClock(m_previous); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    IClock* m_previous;
};

} // namespace orvex
