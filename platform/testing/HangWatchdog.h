// A bound on work that must not hang: when what is guarded does not return
// within it, the test program ends at once with a failure that names the
// work, instead of holding the whole suite until its time-out. The bound is
// far beyond what the work takes on a loaded machine; it only tells a hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace orvex::testing {

class HangWatchdog {
public:
    static constexpr int kHangExitCode = 124;

    explicit HangWatchdog(std::chrono::seconds bound = std::chrono::seconds(120))
        : m_bound(bound), m_thread([this] { Watch(); })
    {
    }
    ~HangWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    // Names the work guarded from now on and starts its bound afresh.
    void Guard(std::string what)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_what = std::move(what);
            m_deadline = std::chrono::steady_clock::now() + m_bound;
        }
        m_changed.notify_all();
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_done) {
            if (m_changed.wait_until(lock, m_deadline, [this] { return m_done; }))
                return;
            if (std::chrono::steady_clock::now() < m_deadline)
                continue; // guarded afresh meanwhile
            std::fprintf(stderr, "\nHANG: %s did not return within %lld s; the test program ends here.\n",
                         m_what.c_str(), static_cast<long long>(m_bound.count()));
            std::fflush(stderr);
            std::_Exit(kHangExitCode);
        }
    }

    const std::chrono::seconds m_bound;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_what = "the guarded work";
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::now() + m_bound;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace orvex::testing
