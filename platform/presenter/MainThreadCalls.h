// A worker's call that only the main thread can run (a box, a dialog, a
// window's handler), and the main thread's waits for workers. A worker that
// waits for the main thread while the main thread waits for that worker (to
// join it when a run, the camera or the instrument stops) would wait for
// ever: the main thread marks such a wait, and every worker's wait for the
// main thread ends meanwhile without its call. Qt-free: the caller posts.
#pragma once

#include <functional>

namespace orvex {

// Held by the main thread while it waits for a worker thread (joins it, or
// waits for it to end).
class MainThreadWaits {
public:
    // Marks nothing when not on the main thread (a join a worker makes).
    explicit MainThreadWaits(bool onMainThread = true);
    ~MainThreadWaits();
    MainThreadWaits(const MainThreadWaits&) = delete;
    MainThreadWaits& operator=(const MainThreadWaits&) = delete;

private:
    bool m_marks;
};

// Whether the main thread is waiting for a worker now.
bool MainThreadIsWaiting();

// How far a call given up may have gone.
enum class GiveUp {
    // Only before the call has started: the call refers to the waiting
    // worker's own data, so a call under way is waited for to its end.
    BeforeStart,
    // Also while it runs: the call owns everything it uses (copied in, its
    // result held by shared state), so it may finish after the worker left.
    AtAnyTime,
};

// From a worker: hands call to post (which queues it to the main thread) and
// waits until it has run. The wait ends early when the main thread waits for
// a worker (now or later), as far as `giveUp` allows; the answer then is
// false and a call that had not started never runs.
bool CallOnMainAndWait(const std::function<void(std::function<void()>)>& post, std::function<void()> call,
                       GiveUp giveUp);

} // namespace orvex
