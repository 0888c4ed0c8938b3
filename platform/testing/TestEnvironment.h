// What the test programs' surroundings are: the fonts they see, and how
// long they wait for real time to bring what they wait for.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvex::testing {

// Points fontconfig at the project's own configuration, which lists only the
// faces scripts/bootstrap installs: every test main calls it first, so no
// measured text, printed page or grab depends on what else the machine has.
// Programs the tests start inherit it. A test that starts itself again to
// see another machine's fonts names that configuration in
// ORVEX_TEST_FONTCONFIG.
void UseProjectFonts();
// That configuration's file.
std::string ProjectFontConfig();

// Real-time budgets (how long a device, a worker or a program may take to
// answer) are scaled by ORVEX_TEST_TIME_SCALE, a positive number, 1 unless
// the environment sets it: a slow or busy machine sets it higher.
double TimeScale();
std::chrono::steady_clock::duration RealTime(std::chrono::steady_clock::duration budget);
// The same in whole milliseconds, for the waits of Qt.
int RealTimeMs(std::chrono::steady_clock::duration budget);

// A wait that gives up only when nothing it watches has changed for a
// generous while of real time (scaled as RealTime), however long the work
// itself takes: a loaded machine slows it, only a hang stops it.
class ProgressWatch {
public:
    explicit ProgressWatch(std::chrono::steady_clock::duration patience = std::chrono::seconds(60));
    // The marks are whatever moves while the work goes on (counts of
    // messages, sleeps, frames): any change starts the patience again.
    // Answers whether it ran out since the last change.
    bool Stalled(std::initializer_list<long long> marks);

private:
    std::chrono::steady_clock::duration m_patience;
    std::chrono::steady_clock::time_point m_since;
    std::vector<long long> m_marks;
};

// Calls pump (when given) and looks at done every millisecond until done
// holds; answers false only when it did not within patience (scaled as
// RealTime): for the one event a test waits for, which a busy machine
// delays but only a fault withholds.
bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& pump = {},
               std::chrono::steady_clock::duration patience = std::chrono::seconds(60));

} // namespace orvex::testing
