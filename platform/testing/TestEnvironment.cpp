#include "TestEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

namespace orvex::testing {

namespace {

std::optional<std::string> GetEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

} // namespace

std::string ProjectFontConfig() { return ORVEX_TEST_FONTCONFIG; }

void UseProjectFonts()
{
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
        if (done())
            return true;
        if (watch.Stalled({}))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace orvex::testing
