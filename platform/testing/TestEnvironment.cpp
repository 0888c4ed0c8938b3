/*
 * Sets up what a test program depends on outside itself: fontconfig's file, and time budgets that
 * stretch on a slow machine. Every budget goes through RealTime, which reads the scale from the
 * environment at each call; ProgressWatch and TrialBudget scale theirs once, when constructed.
 * WaitUntil is built on ProgressWatch, so its patience must be passed unscaled. UseProjectFonts
 * has to run before fontconfig first loads its configuration.
 */
#include "TestEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

namespace orvex::testing {

namespace {

// Set during static initialisation, so Progress counts from the program's start and not from its
// own first call.
const std::chrono::steady_clock::time_point g_started = std::chrono::steady_clock::now();

std::optional<std::string> GetEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

} // namespace

std::string ProjectFontConfig() { return ORVEX_TEST_FONTCONFIG; }

void UseProjectFonts()
{
    // An empty override counts as none, and the final 1 replaces any FONTCONFIG_FILE inherited
    // from outside.
    const auto other = GetEnv("ORVEX_TEST_FONTCONFIG");
    ::setenv("FONTCONFIG_FILE", other && !other->empty() ? other->c_str() : ORVEX_TEST_FONTCONFIG, 1);
}

double TimeScale()
{
    const auto text = GetEnv("ORVEX_TEST_TIME_SCALE");
    if (!text)
        return 1.0;
    char* end = nullptr;
    const double scale = std::strtod(text->c_str(), &end);
    // The whole text must be a positive number: "2.5" scales by 2.5, while "2x", "0" and "-1" fall
    // back to 1.
    return end != text->c_str() && *end == 0 && scale > 0 ? scale : 1.0;
}

std::chrono::steady_clock::duration RealTime(std::chrono::steady_clock::duration budget)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(budget * TimeScale());
}

int RealTimeMs(std::chrono::steady_clock::duration budget)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(RealTime(budget)).count());
}

ProgressWatch::ProgressWatch(std::chrono::steady_clock::duration patience)
    : m_patience(RealTime(patience)), m_since(std::chrono::steady_clock::now())
{
}

bool ProgressWatch::Stalled(std::initializer_list<long long> marks)
{
    const auto now = std::chrono::steady_clock::now();
    // The lengths are compared too. With no marks at all nothing ever differs, and the watch
    // becomes a plain deadline.
    if (!std::equal(marks.begin(), marks.end(), m_marks.begin(), m_marks.end())) {
        m_marks.assign(marks.begin(), marks.end());
        m_since = now;
    }
    return now - m_since >= m_patience;
}

bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& pump,
               std::chrono::steady_clock::duration patience)
{
    ProgressWatch watch(patience);
    for (;;) {
        if (pump)
            pump();
        // Looked at after each pump and before giving up, so even a patience of zero gets one full
        // try.
        if (done())
            return true;
        if (watch.Stalled({}))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Progress(const std::string& what)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_started).count();
    std::printf("[ progress ] %s (%.1f s)\n", what.c_str(), double(ms) / 1000.0);
    std::fflush(stdout);
}

TrialBudget::TrialBudget(int rows, int least, int most, std::chrono::steady_clock::duration budget,
                         std::FILE* out)
    : m_rowsLeft(std::max(rows, 1)), m_least(least), m_most(std::max(least, most)),
      m_end(std::chrono::steady_clock::now() + RealTime(budget)), m_out(out)
{
}

void TrialBudget::Row(std::string name)
{
    // Closes a row its caller left before Another answered false.
    if (m_open)
        Report("done");
    m_name = std::move(name);
    m_trials = 0;
    m_open = true;
    m_rowStart = std::chrono::steady_clock::now();
    // With 60 s for 3 rows the first may take 20 s; if it needs only 5, the second gets 55 / 2 =
    // 27.5 s. Once the budget is spent the share is zero and only the least trials run.
    m_rowEnd = m_rowStart + std::max(m_end - m_rowStart, std::chrono::steady_clock::duration::zero()) / m_rowsLeft;
    // Kept at 1 or more, so rows beyond the announced number do not divide by zero.
    m_rowsLeft = std::max(m_rowsLeft - 1, 1);
    m_nextReport = m_rowStart + std::chrono::seconds(5);
}

bool TrialBudget::Another()
{
    const auto now = std::chrono::steady_clock::now();
    const bool another = m_trials < m_least || (m_trials < m_most && now < m_rowEnd);
    if (!another) {
        // Reports the end just once, even when Another is asked again.
        if (m_open)
            Report("done");
        m_open = false;
        return false;
    }
    if (now >= m_nextReport) {
        Report("so far");
        m_nextReport = now + std::chrono::seconds(5);
    }
    ++m_trials;
    return true;
}

void TrialBudget::Report(const char* what) const
{
    if (!m_out)
        return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          m_rowStart);
    std::fprintf(m_out, "[ trials   ] \"%s\": %d of at most %d, %s, %.1f s\n", m_name.c_str(), m_trials, m_most,
                 what, double(ms.count()) / 1000.0);
    std::fflush(m_out);
}

} // namespace orvex::testing
