// What the test programs' surroundings are: the fonts they see, and how
// long they wait for real time to bring what they wait for.
#pragma once

#include <chrono>
#include <cstdio>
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

// A line on standard output that a long test has got this far (a case
// done, a step begun), with the seconds since the program started: a test
// CTest stops for its time shows whether it was slow or stuck, and where.
void Progress(const std::string& what);

// The trials of a table of races (every order of a few calls, each tried
// many times over): each row gets at least `least` trials and at most
// `most`, and past its least a row stops once its share of the budget of
// real time (scaled as RealTime) is spent. A row's share is what the rows
// before it left over, split among the rest, so a quick machine runs every
// row to its most and a slow one still ends well inside CTest's bound. A
// line on `out` at each row's end, and every few seconds within a row,
// tells a slow run from a hung one.
class TrialBudget {
public:
    TrialBudget(int rows, int least, int most, std::chrono::steady_clock::duration budget,
                std::FILE* out = stdout);
    // Starts the next row; its trials count from 0.
    void Row(std::string name);
    // Whether the row takes another trial (counting it when it does).
    bool Another();
    // The trials the row has begun, the one under way included.
    int Trials() const { return m_trials; }

private:
    void Report(const char* what) const;

    int m_rowsLeft, m_least, m_most;
    std::chrono::steady_clock::time_point m_end;
    std::FILE* m_out;
    std::string m_name;
    int m_trials = 0;
    bool m_open = false;
    std::chrono::steady_clock::time_point m_rowStart, m_rowEnd, m_nextReport;
};

} // namespace orvex::testing
