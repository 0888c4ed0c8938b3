/*
 * Supplies real time or a hand-driven substitute behind one process-wide pointer. The real clock
 * forwards to std::chrono and the thread library. The manual clock keeps an elapsed duration under
 * its own mutex: steady time is that duration, and local time is a start date plus the duration
 * and an offset. Advance wakes threads blocked in SleepFor, while WaitFor notices the new time by
 * polling. Clock() falls back to a static RealClock while the pointer is null.
 */
#include "Clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace orvex {

namespace {

LocalTime FromTimeT(std::time_t t, int millisecond)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    lt.millisecond = millisecond;
    lt.dayOfWeek = tm.tm_wday;
    return lt;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), so the manual
// clock can carry seconds over into days, months and years without the
// process's time zone getting in the way.
long long DaysFromCivil(int y, int m, int d)
{
    // January and February count as the end of the previous year, which puts the leap day last.
    // For 2026-03-07, era is 5, yoe 26, doy 6 and doe 9502, giving day 20519.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    // The shift by 146096 makes the division round down for negative z, so doe stays within
    // 0..146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

} // namespace

// ---- real ----

IClock::TimePoint RealClock::SteadyNow() { return std::chrono::steady_clock::now(); }

LocalTime RealClock::Now()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return FromTimeT(std::chrono::system_clock::to_time_t(now), static_cast<int>(ms));
}

void RealClock::SleepFor(Duration d) { std::this_thread::sleep_for(d); }

bool RealClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                        const std::function<bool()>& pred)
{
    return cv.wait_for(lock, timeout, pred);
}

// ---- manual ----

ManualClock::ManualClock(LocalTime start) : m_start(start) {}

IClock::TimePoint ManualClock::SteadyNow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return TimePoint(m_elapsed);
}

LocalTime ManualClock::Now()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    using namespace std::chrono;
    const long long startMs =
        ((DaysFromCivil(m_start.year, m_start.month, m_start.day) * 24 + m_start.hour) * 60 + m_start.minute) *
                60000LL +
        m_start.second * 1000LL + m_start.millisecond;
    const long long ms = startMs + duration_cast<milliseconds>(m_elapsed + m_localOffset).count();
    long long days = ms / 86400000LL;
    long long rest = ms % 86400000LL;
    // Division truncates towards zero, so times before 1970 need a step back: -1 ms becomes day -1
    // with 86399999 ms left.
    if (rest < 0) {
        rest += 86400000LL;
        --days;
    }
    LocalTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600000);
    t.minute = static_cast<int>(rest / 60000 % 60);
    t.second = static_cast<int>(rest / 1000 % 60);
    t.millisecond = static_cast<int>(rest % 1000);
    // Computed from the day number, not taken from m_start. Adding 11 (Thursday's 4 plus a week)
    // keeps a negative remainder positive; day 20519 gives (2 + 11) % 7 = 6, Saturday.
    t.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    return t;
}

void ManualClock::SleepFor(Duration d)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The deadline is set and the sleeper counted under one lock, which only the wait releases.
    // Whoever sees the count can therefore advance the time without missing this sleeper.
    const Duration until = m_elapsed + d;
    ++m_sleepers;
    m_advanced.wait(lock, [&] { return m_elapsed >= until; });
    --m_sleepers;
}

bool ManualClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
                          const std::function<bool()>& pred)
{
    // Fixed before the waiter is counted, so an advance made after seeing the count does run
    // towards this timeout.
    const TimePoint deadline = SteadyNow() + timeout;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_sleepers;
    }
    // The waiter's condition belongs to its own mutex, the time to ours: poll
    // both in short real slices so neither a notify nor an advance is missed.
    bool result = pred();
    while (!result && SteadyNow() < deadline) {
        cv.wait_for(lock, std::chrono::milliseconds(1));
        result = pred();
    }
    {
        std::lock_guard<std::mutex> g(m_mutex);
        --m_sleepers;
    }
    return result;
}

void ManualClock::Advance(Duration d)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_elapsed += d;
    }
    // Sleepers have different deadlines, so all are woken and each rechecks its own.
    m_advanced.notify_all();
}

void ManualClock::SetLocalTime(const LocalTime& t)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_start = t;
    // Cancels the time elapsed so far: local time restarts at t, while steady time and pending
    // deadlines stay as they were.
    m_localOffset = -m_elapsed;
}

int ManualClock::Sleepers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleepers;
}

// ---- the process's clock ----

namespace {
RealClock& Real()
{
    static RealClock real;
    return real;
}
std::atomic<IClock*> g_clock{nullptr};
} // namespace

IClock& Clock()
{
    IClock* c = g_clock.load();
    return c ? *c : Real();
}

// Hands back the previous pointer, null if there was none, which lets ScopedClock restore it. The
// clock is not owned and must outlive its installation.
IClock* SetClock(IClock* clock) { return g_clock.exchange(clock); }

} // namespace orvex
