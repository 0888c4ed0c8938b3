/*
 * Implements auto-reset events on one process-wide mutex and condition, plus a timed wait on the
 * controller library's own events. Set raises a flag under the lock and wakes the waiters; a wait
 * that finds its flag clears it before letting go of the lock, so one Set releases one waiter.
 */
#include "MartenEvent.h"

#include "Clock.h"

#include <condition_variable>
#include <mutex>

namespace orvex::camera {

namespace {

// One lock and condition for every event: a wait for any of several
// events needs them all under one lock, and the events are few and quiet.
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::condition_variable& Changed()
{
    static std::condition_variable changed;
    return changed;
}

} // namespace

void AutoEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(Lock());
        m_signalled = true;
    }
    // Waiters for different events share this condition. Waking just one could pick a thread whose
    // event is not set and leave the right one asleep.
    Changed().notify_all();
}

void AutoEvent::Reset()
{
    std::lock_guard<std::mutex> lock(Lock());
    m_signalled = false;
}

bool AutoEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(Lock());
    return m_signalled;
}

bool AutoEvent::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(Lock());
    if (!Clock().WaitFor(lock, Changed(), timeout, [this] { return m_signalled; }))
        return false;
    m_signalled = false;
    return true;
}

void AutoEvent::Wait()
{
    std::unique_lock<std::mutex> lock(Lock());
    Changed().wait(lock, [this] { return m_signalled; });
    m_signalled = false;
}

int AutoEvent::WaitAny(std::initializer_list<AutoEvent*> events)
{
    std::unique_lock<std::mutex> lock(Lock());
    int found = -1;
    // Null entries are skipped but still counted, so the answer matches the caller's list. A list
    // without a usable event waits forever.
    Changed().wait(lock, [&] {
        int i = 0;
        for (AutoEvent* e : events) {
            if (e && e->m_signalled) {
                found = i;
                return true;
            }
            ++i;
        }
        return false;
    });
    (*(events.begin() + found))->m_signalled = false;
    return found;
}

bool WaitFor(ccEvent& event, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(event.mutex);
    return Clock().WaitFor(lock, event.cv, timeout, [&event] { return event.signalled; });
}

} // namespace orvex::camera
