/*
 * Lets a worker run a call on the main thread without both threads waiting for each other. The
 * worker and the posted wrapper share a PendingCall, whose flags change only under g_lock, as does
 * the count of main thread waits. Whichever takes the lock first decides whether the call starts
 * or is given up.
 */
#include "MainThreadCalls.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace orvex {

namespace {

// One for the process (this library is shared): every worker's wait and the
// main thread's marks meet here.
std::mutex g_lock;
std::condition_variable g_changed;
int g_mainWaits = 0;

struct PendingCall {
    std::function<void()> call;
    bool started = false;
    bool done = false;
    bool givenUp = false;
};

} // namespace

MainThreadWaits::MainThreadWaits(bool onMainThread) : m_marks(onMainThread)
{
    if (!m_marks)
        return;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        ++g_mainWaits;
    }
    g_changed.notify_all();
}

MainThreadWaits::~MainThreadWaits()
{
    if (!m_marks)
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    // No notify is needed: a falling count never makes a worker's wait condition true.
    --g_mainWaits;
}

bool MainThreadIsWaiting()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_mainWaits > 0;
}

bool CallOnMainAndWait(const std::function<void(std::function<void()>)>& post, std::function<void()> call,
                       GiveUp giveUp)
{
    auto pending = std::make_shared<PendingCall>();
    pending->call = std::move(call);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_mainWaits > 0)
            return false;
    }
    post([pending] {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            if (pending->givenUp)
                return;
            pending->started = true;
        }
        // Runs without the lock, since the call may itself create a MainThreadWaits, which takes
        // g_lock.
        pending->call();
        {
            std::lock_guard<std::mutex> lock(g_lock);
            pending->done = true;
        }
        g_changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(g_lock);
    g_changed.wait(lock, [&] {
        // Also catches a mark set after the check above but before this wait began.
        return pending->done || (g_mainWaits > 0 && (!pending->started || giveUp == GiveUp::AtAnyTime));
    });
    if (pending->done)
        return true;
    pending->givenUp = true;
    return false;
}

} // namespace orvex
