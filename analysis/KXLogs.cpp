#include "KXLogs.h"

#include "CLocale.h"
#include "Clock.h"
#include "Util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <locale.h>

namespace {

// The conversions the engine's lines use, written as printf writes them in
// the C locale: %d, %s and %.Ns, %f and %.Nf of finite values, and %%.
// to_chars gives a number's digits exactly as printf does, without printf's
// cost per conversion, which a melt's data file pays for every well. Any
// other conversion, flag or width answers false, and the line is left to
// vsnprintf.
bool FormatPlain(const char* format, va_list args, std::string& out)
{
    constexpr int kLongestPrecision = 99;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        ++p;
        int precision = -1;
        if (*p == '.') {
            ++p;
            if (*p < '0' || *p > '9')
                return false;
            precision = 0;
            for (; *p >= '0' && *p <= '9'; ++p)
                if ((precision = precision * 10 + (*p - '0')) > kLongestPrecision)
                    return false;
        }
        char number[512];
        switch (*p) {
        case '%':
            if (precision >= 0)
                return false;
            out += '%';
            break;
        case 'd': {
            if (precision >= 0)
                return false;
            const auto r = std::to_chars(number, number + sizeof number, va_arg(args, int));
            out.append(number, r.ptr);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text)
                return false;
            out.append(text, precision < 0 ? std::strlen(text) : ::strnlen(text, size_t(precision)));
            break;
        }
        case 'f': {
            const double value = va_arg(args, double);
            if (!std::isfinite(value))
                return false;
            const auto r = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed,
                                         precision < 0 ? 6 : precision);
            if (r.ec != std::errc())
                return false;
            out.append(number, r.ptr);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

std::string Format(const char* format, va_list args)
{
    if (!format)
        return {};
    std::string plain;
    va_list copy;
    va_copy(copy, args);
    const bool done = FormatPlain(format, copy, plain);
    va_end(copy);
    if (done) {
        if (plain.size() > size_t(kKXMaxLine))
            plain.resize(size_t(kKXMaxLine));
        return plain;
    }
    CLocaleScope c;
    char line[kKXMaxLine + 1];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    return n < 0 ? std::string() : std::string(line);
}

enum class Target { Missing, Writable, Refused };

// A folder, a dangling link or a file we may not write is never touched.
Target Inspect(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return Target::Missing;
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
        return Target::Refused;
    if (!S_ISREG(st.st_mode) || !orvex::util::IsWritable(path))
        return Target::Refused;
    return Target::Writable;
}

void WriteText(const std::string& path, const char* mode, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The file holds the text and nothing else afterwards. Its old contents are
// written over in place and the rest cut off, not truncated first: a file
// truncated to nothing has its blocks freed, and some file systems flush it
// to the disk at its close (so that a file rewritten this way is not found
// empty after a crash), which the melting analysis would wait for after
// every frame.
void RewriteText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    // Nothing of the old contents may stay past the new: a file that cannot
    // be cut is written anew through truncation.
    const bool cut = ::ftruncate(fd, off_t(written)) == 0;
    ::close(fd);
    if (!cut)
        WriteText(path, "wb", text);
}

} // namespace

void KXAppendLineV(const CString& path, const char* format, va_list args)
{
    if (path.empty() || Inspect(path) == Target::Refused)
        return;
    WriteText(path, "ab", Format(format, args) + "\r\n");
}

void KXAppendLine(const CString& path, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    KXAppendLineV(path, format, args);
    va_end(args);
}

void KXWriteDataFile(bool newFile, const char* fileName, const char* format, ...)
{
    KXDataFileBatch batch(fileName);
    va_list args;
    va_start(args, format);
    batch.AddV(newFile, format, args);
    va_end(args);
}

KXDataFileBatch::KXDataFileBatch(const char* fileName) : m_fileName(fileName ? fileName : "") {}

KXDataFileBatch::~KXDataFileBatch() { Flush(); }

void KXDataFileBatch::Add(bool newFile, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AddV(newFile, format, args);
    va_end(args);
}

void KXDataFileBatch::AddV(bool newFile, const char* format, va_list args)
{
    if (newFile) {
        // Whatever came before would have been overwritten.
        const orvex::LocalTime t = orvex::Clock().Now();
        char head[128];
        std::snprintf(head, sizeof head, "Data File Created on %d/%d/%d %d:%d:%d\r\n", t.month, t.day, t.year,
                      t.hour, t.minute, t.second);
        m_text = head;
        m_bNewFile = true;
    }
    m_text += Format(format, args);
    m_text += "\r\n";
}

void KXDataFileBatch::Flush()
{
    if (m_text.empty())
        return;
    std::string text;
    text.swap(m_text);
    const bool newFile = m_bNewFile;
    m_bNewFile = false;
    if (m_fileName.empty())
        return;
    const CString folder = GetSystemLogsFolder();
    if (folder.empty())
        return;
    CString path;
    AppendPath(path, folder, m_fileName.c_str());
    const Target target = Inspect(path);
    if (target == Target::Refused)
        return;
    if (!newFile && target == Target::Missing)
        text.insert(0, "\r\n");
    if (newFile)
        RewriteText(path, text);
    else
        WriteText(path, "ab", text);
}
