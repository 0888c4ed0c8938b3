// The events the manager, its reading thread and the camera command worker
// meet on, and the waits on the controller library's events. Every timed
// wait runs on the process's clock; a wait without limit stays one.
#pragma once

#include "ccdlink.h"

#include <chrono>
#include <initializer_list>

namespace orvex::camera {

// Auto-reset: a wait that sees the event set clears it again.
class AutoEvent {
public:
    AutoEvent() = default;
    AutoEvent(const AutoEvent&) = delete;
    AutoEvent& operator=(const AutoEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // False when the time ran out on the clock first.
    bool Wait(std::chrono::milliseconds timeout);
    void Wait();
    // Waits without limit for any of the events; the first one listed wins
    // when several are set. Answers its index and clears only that one.
    static int WaitAny(std::initializer_list<AutoEvent*> events);

private:
    bool m_signalled = false; // guarded by the events' shared lock
};

// A wait on one of the controller library's events, on its own lock and
// condition, for at most timeout of the clock. Manual-reset: the event
// stays set.
bool WaitFor(ccEvent& event, std::chrono::milliseconds timeout);

} // namespace orvex::camera
