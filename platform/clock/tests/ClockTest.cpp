/*
 * Drives the manual clock from real threads and checks the default clock against real time. The
 * threaded tests start a sleeper or waiter, hold back until the clock counts it, and only then
 * advance the time or change the condition. A table of start, advance and expected result covers
 * the calendar arithmetic.
 */
#include "Clock.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orvex::LocalTime;
using orvex::ManualClock;

// Asks for at least n but then checks for exactly n, so a left-over sleeper shows up as a failure.
void WaitForSleepers(ManualClock& clock, int n)
{
    orvex::testing::WaitUntil([&] { return clock.Sleepers() >= n; });
    ASSERT_EQ(clock.Sleepers(), n);
}

TEST(ManualClock, AdvanceWakesASleeperOnlyWhenItsTimeHasCome)
{
    ManualClock clock;
    orvex::ScopedClock installed(clock);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        orvex::Clock().SleepFor(30s);
        woke = true;
    });
    // Without this, the advance could come before SleepFor has read the time; the deadline would
    // then lie 30 s after the advance and the join would hang.
    WaitForSleepers(clock, 1);
    clock.Advance(29s);
    // A real pause, giving a thread woken too early the chance to set the flag.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(woke);
    // 29 s + 1 s lands exactly on the deadline, which counts as reached.
    clock.Advance(1s);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.SteadyNow().time_since_epoch(), std::chrono::duration_cast<ManualClock::Duration>(30s));
}

TEST(ManualClock, WaitForEndsOnTheConditionOrOnTheTimeout)
{
    ManualClock clock;
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;

    std::atomic<int> result{-1};
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(m);
        result = clock.WaitFor(lock, cv, 15s, [&] { return ready; }) ? 1 : 0;
    });
    WaitForSleepers(clock, 1);
    clock.Advance(15s);
    waiter.join();
    EXPECT_EQ(result, 0) << "timed out on the manual clock, not on the wall";

    // This wait starts at 15 s on the steady clock, so its deadline is 30 s. Nothing advances the
    // time again, which leaves the condition as the only way out.
    std::thread waiter2([&] {
        std::unique_lock<std::mutex> lock(m);
        result = clock.WaitFor(lock, cv, 15s, [&] { return ready; }) ? 1 : 0;
    });
    WaitForSleepers(clock, 1);
    {
        std::lock_guard<std::mutex> lock(m);
        ready = true;
    }
    cv.notify_all();
    waiter2.join();
    EXPECT_EQ(result, 1);
}

TEST(ManualClock, LocalTimeCarriesAcrossDaysMonthsAndYears)
{
    // Each case gets a fresh clock. 23:59:59.500 plus 700 ms must give 00:00:00.200 on the next
    // day, and 2028 is a leap year, so noon on 28 February plus 24 h is the 29th.
    struct Case {
        LocalTime start;
        std::chrono::milliseconds advance;
        LocalTime expect;
    } cases[] = {
        {{2026, 3, 7, 9, 5, 3, 0, 6}, 0ms, {2026, 3, 7, 9, 5, 3, 0, 6}},
        {{2026, 3, 7, 23, 59, 59, 500, 6}, 700ms, {2026, 3, 8, 0, 0, 0, 200, 0}},
        {{2028, 2, 28, 12, 0, 0, 0, 1}, 24h, {2028, 2, 29, 12, 0, 0, 0, 2}},
        {{2026, 12, 31, 23, 0, 0, 0, 4}, 2h, {2027, 1, 1, 1, 0, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        ManualClock clock(c.start);
        clock.Advance(c.advance);
        const LocalTime t = clock.Now();
        EXPECT_EQ(t.year, c.expect.year);
        EXPECT_EQ(t.month, c.expect.month);
        EXPECT_EQ(t.day, c.expect.day);
        EXPECT_EQ(t.hour, c.expect.hour);
        EXPECT_EQ(t.minute, c.expect.minute);
        EXPECT_EQ(t.second, c.expect.second);
        EXPECT_EQ(t.millisecond, c.expect.millisecond);
        EXPECT_EQ(t.dayOfWeek, c.expect.dayOfWeek);
    }
}

// Relies on no clock being installed at this point; ScopedClock in the first test puts the null
// pointer back.
TEST(RealClock, IsTheDefault)
{
    const auto a = orvex::Clock().SteadyNow();
    orvex::Clock().SleepFor(1ms);
    EXPECT_GT(orvex::Clock().SteadyNow(), a);
    const LocalTime now = orvex::Clock().Now();
    EXPECT_GE(now.year, 2024);
}

} // namespace
