#include "IntelHex.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace orvex::camera {

namespace {

constexpr size_t kMaxLine = 521;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One record without its line end; false when it is no record. *end is set
// for an end record.
bool CheckRecord(const std::string& line, bool& end)
{
    // ':' count(2) address(4) type(2) checksum(2) at the least, whole bytes.
    if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0)
        return false;
    unsigned sum = 0;
    unsigned bytes[4] = {};
    const size_t n = (line.size() - 1) / 2;
    for (size_t i = 0; i < n; ++i) {
        const int hi = HexDigit(line[1 + 2 * i]), lo = HexDigit(line[2 + 2 * i]);
        if (hi < 0 || lo < 0)
            return false;
        const unsigned b = unsigned(hi * 16 + lo);
        if (i < 4)
            bytes[i] = b;
        sum += b;
    }
    const unsigned count = bytes[0], type = bytes[3];
    if (n != count + 5 || (sum & 0xFF) != 0 || type > 5)
        return false;
    end = type == 1;
    return true;
}

} // namespace

bool IsValidIntelHexFile(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    bool ended = false;
    std::string line;
    auto finishLine = [&]() {
        if (line.empty())
            return true;
        if (ended)
            return false; // anything after the end record
        bool end = false;
        if (!CheckRecord(line, end))
            return false;
        ended = end;
        return true;
    };
    for (int c; (c = std::fgetc(file.get())) != EOF;) {
        if (c == '\r' || c == '\n') {
            if (!finishLine())
                return false;
            line.clear();
            continue;
        }
        if (line.size() >= kMaxLine)
            return false; // no need to read a huge line to its end
        line.push_back(char(c));
    }
    if (std::ferror(file.get()) || !finishLine())
        return false;
    return ended;
}

} // namespace orvex::camera
