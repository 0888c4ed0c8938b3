// A worker's wait for the main thread, when the main thread comes to wait
// for a worker: before the call has started, while it runs, and after.
#include "MainThreadCalls.h"

#include "HangWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace orvex;

// The main thread's queue, run by hand.
class Queue {
public:
    void Post(std::function<void()> f)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_calls.push_back(std::move(f));
        }
        m_changed.notify_all();
    }
    void WaitForACall()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return !m_calls.empty(); });
    }
    void RunAll()
    {
        for (;;) {
            std::function<void()> f;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_calls.empty())
                    return;
                f = std::move(m_calls.front());
                m_calls.pop_front();
            }
            f();
        }
    }
    std::function<void(std::function<void()>)> Poster()
    {
        return [this](std::function<void()> f) { Post(std::move(f)); };
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_calls;
};

TEST(MainThreadCalls, AWaitForTheMainThreadEndsWhenTheMainThreadWaitsForAWorker)
{
    orvex::testing::HangWatchdog watchdog;
    struct Row {
        const char* name;
        GiveUp giveUp;
    };
    const Row rows[] = {
        {"not started, the worker's own data", GiveUp::BeforeStart},
        {"not started, owned data", GiveUp::AtAnyTime},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        watchdog.Guard(row.name);
        Queue main;
        std::atomic<int> ran{0};
        std::atomic<int> answer{-1};
        std::thread worker(
            [&] { answer = CallOnMainAndWait(main.Poster(), [&ran] { ++ran; }, row.giveUp) ? 1 : 0; });
        main.WaitForACall();
        {
            MainThreadWaits waits;
            worker.join();
        }
        EXPECT_EQ(answer, 0);
        main.RunAll();
        EXPECT_EQ(ran, 0) << "a call given up before it started never runs";
        // Once the main thread no longer waits, a call runs again.
        std::thread next([&] { answer = CallOnMainAndWait(main.Poster(), [&ran] { ++ran; }, row.giveUp) ? 1 : 0; });
        main.WaitForACall();
        main.RunAll();
        next.join();
        EXPECT_EQ(answer, 1);
    }
}

// The main thread, inside a worker's call, comes to wait for that worker:
// a call that owns its data lets the worker go on; one that uses the
// worker's own data is waited for to its end.
TEST(MainThreadCalls, ACallUnderWayIsLeftOnlyWhenItOwnsItsData)
{
    orvex::testing::HangWatchdog watchdog;
    for (const GiveUp giveUp : {GiveUp::AtAnyTime, GiveUp::BeforeStart}) {
        const bool leaves = giveUp == GiveUp::AtAnyTime;
        SCOPED_TRACE(leaves ? "owned data" : "the worker's own data");
        watchdog.Guard(leaves ? "owned data" : "the worker's own data");
        Queue main;
        std::atomic<int> answer{-1};
        std::thread worker;
        auto call = [&] {
            MainThreadWaits waits;
            if (leaves)
                worker.join(); // the worker must get out while this runs
        };
        worker = std::thread([&] { answer = CallOnMainAndWait(main.Poster(), call, giveUp) ? 1 : 0; });
        main.WaitForACall();
        main.RunAll();
        if (!leaves)
            worker.join();
        EXPECT_EQ(answer, leaves ? 0 : 1);
    }
}

} // namespace
