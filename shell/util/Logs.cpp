// The two text logs: the diagnostics log of any path and the analysis log.
#include "Util.h"

#include "CLocale.h"
#include "Clock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <mutex>

namespace {

// Formats printf-style messages and writes them as CRLF-ended lines, opening and closing the log
// file for each line. Both ways in, the one with a file header and the one that stamps each line,
// first look at what stands at the path, then ask whether an existing file may be written, and
// only then format and write. A message is cut at kMaxLine bytes, and the caller is not told when
// a write fails.
constexpr size_t kMaxLine = 2048;

std::mutex g_writableMutex;
std::function<bool(const std::string&)> g_writableCheck;

std::string FormatLine(const char* format, va_list args)
{
    if (!format)
        return {};
    CLocaleScope c;
    char line[kMaxLine + 1];
    int n = std::vsnprintf(line, sizeof line, format, args);
    // vsnprintf answers the length the whole text would have had: a 3000-byte message gives n =
    // 3000 while line holds 2048, so the smaller is kept. A negative n is a formatting error and
    // gives an empty line.
    return n < 0 ? std::string() : std::string(line, std::min(size_t(n), kMaxLine));
}

std::string StampLine(const char* format)
{
    const orvex::LocalTime t = orvex::Clock().Now();
    char line[128];
    std::snprintf(line, sizeof line, format, t.month, t.day, t.year, t.hour, t.minute, t.second);
    return line;
}

enum class Target { Missing, File, Skip };

// A folder or a link to nowhere is never written (a write would create the
// link's target).
Target Inspect(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return Target::Missing;
    // lstat described the link itself; this stat overwrites st with what the link leads to, so a
    // link to a folder is skipped below like the folder.
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
        return Target::Skip;
    return S_ISDIR(st.st_mode) ? Target::Skip : Target::File;
}

void Write(const std::string& path, bool fresh, const std::string& header, const std::string& line)
{
    std::FILE* f = std::fopen(path.c_str(), fresh ? "wb" : "ab");
    if (!f)
        return; // logs never report
    if (!header.empty())
        std::fprintf(f, "%s\r\n", header.c_str());
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputs("\r\n", f);
    std::fclose(f);
}

} // namespace

namespace orvex::util {

void SetWritableCheckForTesting(std::function<bool(const std::string&)> check)
{
    std::lock_guard<std::mutex> lock(g_writableMutex);
    g_writableCheck = std::move(check);
}

bool IsWritable(const std::string& path)
{
    {
        // The check runs with this mutex held, and the mutex is not recursive: a check must not
        // call IsWritable or set another check.
        std::lock_guard<std::mutex> lock(g_writableMutex);
        if (g_writableCheck)
            return g_writableCheck(path);
    }
    return ::access(path.c_str(), W_OK) == 0;
}

} // namespace orvex::util

namespace {

// A fresh file starts with the stamped header; otherwise the line is
// appended. missingIsFresh: a file that is not there yet gets the header.
void WriteLine(const std::string& path, bool header, bool missingIsFresh, const char* headerFormat,
               const char* format, va_list args)
{
    const Target target = Inspect(path);
    // access() fails for a file that does not exist, so only an existing one is asked about; a
    // missing one is left for fopen to create.
    if (target == Target::Skip || (target == Target::File && !orvex::util::IsWritable(path)))
        return;
    const std::string line = FormatLine(format, args);
    const bool fresh = header || (missingIsFresh && target == Target::Missing);
    Write(path, fresh, fresh ? StampLine(headerFormat) : std::string(), line);
}

} // namespace

void orvex::util::AppendStampedLine(const std::string& path, const char* stampFormat, const char* format,
                                    va_list args)
{
    const Target target = Inspect(path);
    if (target == Target::Skip || (target == Target::File && !IsWritable(path)))
        return;
    Write(path, false, std::string(), StampLine(stampFormat) + FormatLine(format, args));
}

void WriteLog(bool header, const CString& path, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(path, header, true, "Log created on %d/%d/%d %d:%d:%d", format, args);
    va_end(args);
}

void WriteAnalysisLog(bool header, const char* format, ...)
{
    CString path;
    AppendPath(path, GetSystemLogsFolder(), "analysislog.txt");
    va_list args;
    va_start(args, format);
    // With missingIsFresh false, a missing analysis log is created by the append and gets no
    // header unless the caller asks for one.
    WriteLine(path, header, false, "Analysis Log started on %d/%d/%d %d:%d:%d", format, args);
    va_end(args);
}
