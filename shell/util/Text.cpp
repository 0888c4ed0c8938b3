// Small text and list helpers, well names, time stamps and the validation
// of baseline and threshold entries.
#include "Util.h"

#include "CLocale.h"

#include "Clock.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>

// Gives the number of characters copied, without the closing zero. A text too long is cut: "SYBR"
// into 4 bytes leaves "SYB" and answers 3.
int CopyToBuffer(const char* source, char* target, int size)
{
    if (!target || size <= 0)
        return 0;
    if (!source) {
        target[0] = 0;
        return 0;
    }
    size_t n = std::strlen(source);
    if (n > size_t(size - 1))
        n = size_t(size - 1);
    std::memcpy(target, source, n);
    target[n] = 0;
    return int(n);
}

// Answers whether the token had any characters, not whether more follow; the end is a null cursor.
// "A,,B" split at commas answers true, false, true, and only the third call sets the cursor to
// null. So a loop that must see empty fields has to test the cursor.
bool GetNextToken(char* target, int targetSize, const char*& cursor, char separator, int length)
{
    if (target && targetSize > 0)
        target[0] = 0;
    if (!cursor)
        return false;
    const char* start = cursor;
    const char* stop = nullptr;
    size_t tokenLength = 0;
    if (separator != 0) {
        stop = std::strchr(start, separator);
        tokenLength = stop ? size_t(stop - start) : std::strlen(start);
    } else {
        // With separator 0 the tokens are divided by zero bytes, so no terminator marks the end of
        // the data; length alone bounds the search. A length of 0 or less reads nothing.
        size_t room = length > 0 ? size_t(length) : 0;
        stop = static_cast<const char*>(std::memchr(start, 0, room));
        tokenLength = stop ? size_t(stop - start) : room;
    }
    // Settled before the newline is dropped: a last token of just "\n" answers true with an empty
    // target.
    const bool any = tokenLength > 0;
    if (stop) {
        cursor = stop + 1;
    } else {
        cursor = nullptr;
        // The last token of a line loses its newline.
        if (tokenLength > 0 && start[tokenLength - 1] == '\n')
            --tokenLength;
    }
    if (target && targetSize > 0) {
        size_t n = std::min(tokenLength, size_t(targetSize - 1));
        std::memcpy(target, start, n);
        target[n] = 0;
    }
    return any;
}

bool GetNextToken(char* target, int targetSize, char*& cursor, char separator, int length)
{
    // A char* cannot bind to the const char*& of the other overload, so a copy is moved and
    // written back.
    const char* c = cursor;
    bool any = GetNextToken(target, targetSize, c, separator, length);
    cursor = const_cast<char*>(c);
    return any;
}

bool IsValidName(const CString& name)
{
    // Asked for every dye of every well an analysis unmixes: compared in
    // place, upper-cased as AsciiUpper does, without a copy.
    const auto isNone = [&name](const char* none) {
        // Equal lengths are needed first, as the loop below indexes none by the positions of name.
        if (name.size() != std::strlen(none))
            return false;
        for (size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != none[i])
                return false;
        }
        return true;
    };
    return !name.empty() && !isNone("<NONE>") && !isNone("(NONE)");
}

void ReplaceCommasWithSpaces(char* text)
{
    for (; text && *text; ++text)
        if (*text == ',')
            *text = ' ';
}

void ReplaceCommasWithSpaces(CString& text)
{
    for (char& c : text)
        if (c == ',')
            c = ' ';
}

// Only the space character is trimmed; tabs and newlines stay. The answer tells whether the text
// changed: "  FAM " has first 2 and last 4, keeps 3 characters and gives true. A text of spaces
// alone becomes empty.
bool TrimSpaces(CString& text)
{
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        bool changed = !text.empty();
        text.clear();
        return changed;
    }
    size_t last = text.find_last_not_of(' ');
    if (first == 0 && last + 1 == text.size())
        return false;
    text = text.substr(first, last + 1 - first);
    return true;
}

bool TrimSpaces(char* text)
{
    if (!text)
        return false;
    CString s = text;
    if (!TrimSpaces(s))
        return false;
    // The trimmed text is never longer than the old one, so it fits with its zero in the caller's
    // buffer.
    std::memcpy(text, s.c_str(), s.size() + 1);
    return true;
}

// Sorting comes before upper-casing, so the order is that of the bytes as passed in.
void SortStringList(CStringList& list, bool upperCase)
{
    // std::list::sort is stable; std::string compares bytes as unsigned.
    list.sort();
    if (upperCase)
        for (CString& s : list)
            for (char& c : s)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
}

// Adds FAM when ROX is there without FAM or SYBR, then sorts and upper-cases: ROX, VIC becomes
// FAM, ROX, VIC. The names are compared exactly, before upper-casing, so "rox" does not count as
// ROX.
void CompleteDyeList(CStringList& list)
{
    auto has = [&](const char* name) {
        for (const CString& s : list)
            if (s == name)
                return true;
        return false;
    };
    if (has("ROX") && !has("FAM") && !has("SYBR"))
        list.push_back("FAM");
    SortStringList(list, true);
}

CString GetWellName(int row, int column)
{
    // Rows past Z go on as AA, AB, ... (a 1536-well plate has 32 rows).
    CString letters;
    // The - 1 is there because the leading letters have no zero digit: row 31 gives F (31 % 26 =
    // 5), then 31 / 26 - 1 = 0 gives A, so "AF". A negative row gives no letters.
    for (int r = row; r >= 0; r = r / 26 - 1)
        letters.insert(letters.begin(), char('A' + r % 26));
    return letters + std::to_string(column + 1);
}

void MakeTimeStamp(TimeStamp& stamp)
{
    // The clock is read once, so all fields belong to the same moment. The year keeps its last two
    // digits to fit a byte.
    const orvex::LocalTime t = orvex::Clock().Now();
    stamp.year = uint8_t(t.year % 100);
    stamp.month = uint8_t(t.month);
    stamp.day = uint8_t(t.day);
    stamp.hour = uint8_t(t.hour);
    stamp.minute = uint8_t(t.minute);
    stamp.second = uint8_t(t.second);
}

// ---- baseline and threshold ----

namespace {

const char kCaption[] = "K4Q KVR";
const char kTooSmall[] = "Invalid threshold (too small) - please revise the threshold.";
const char kTooLarge[] = "Invalid threshold (too large) - please revise the threshold.";
const char kBaseline[] = "Invalid baseline start and/or end cycles - please revise the values.";
const char kMixed[] = "(mixed)";

// As atoi reads a number, but a number too large for an int stops at its
// limit instead of overflowing.
int ReadInt(const CString& text)
{
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Held one above INT_MAX so that -2147483648 can still be reached; a positive value is
        // lowered to INT_MAX after the sign is applied. Holding it on each digit also keeps long
        // long from overflowing.
        if (value > (long long)INT_MAX + 1)
            value = (long long)INT_MAX + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return int(value);
}

double ReadDouble(const CString& text)
{
    // The handle's locale decides the decimal sign, not the process's; without a handle the
    // current locale does. Text that is no number reads as 0, which ThresholdInRange refuses.
    locale_t c = CLocaleHandle();
    return c ? ::strtod_l(text.c_str(), nullptr, c) : std::strtod(text.c_str(), nullptr);
}

bool ThresholdInRange(double t) { return t >= 1e-7 && t <= 1000000.0; } // NaN is not

// Meant for a value already found out of range; NaN fails the comparison and is reported as too
// small.
const char* ThresholdMessage(double t) { return t > 1000000.0 ? kTooLarge : kTooSmall; }

// Start and end may be the same cycle, and 99 is the last one allowed.
bool BaselineValid(int start, int end) { return start >= 0 && end >= start && end < 100; }

bool CycleValid(int cycle) { return cycle >= 0 && cycle <= 99; }

} // namespace

// With an empty entry nothing is checked and the answer is true. A null owner silences the boxes
// but does not change the answer. Only the detector "All" may hold "(mixed)" in place of a number;
// for any other detector that text is read as a number.
bool ValidateBaselineThreshold(const CString& detector, const CString& start, const CString& end,
                               const CString& threshold, HWND owner)
{
    if (detector.empty() || start.empty() || end.empty() || threshold.empty())
        return true;
    auto warn = [owner](const char* text) {
        if (owner)
            orvex::Presenter().MessageBox(owner, text, kCaption, orvex::mb::OK | orvex::mb::ICONWARNING);
    };
    if (detector != "All") {
        const double t = ReadDouble(threshold);
        if (!ThresholdInRange(t)) {
            warn(ThresholdMessage(t));
            return false;
        }
        if (!BaselineValid(ReadInt(start), ReadInt(end))) {
            warn(kBaseline);
            return false;
        }
        return true;
    }
    const bool startMixed = start == kMixed, endMixed = end == kMixed;
    bool baselineBad;
    if (!startMixed && !endMixed)
        baselineBad = !BaselineValid(ReadInt(start), ReadInt(end));
    else
        baselineBad = (!startMixed && !CycleValid(ReadInt(start))) || (!endMixed && !CycleValid(ReadInt(end)));
    if (baselineBad)
        warn(kBaseline);
    bool valid = !baselineBad;
    if (threshold != kMixed) {
        const double t = ReadDouble(threshold);
        if (!ThresholdInRange(t)) {
            // One box at most: a bad baseline has already been reported, so the threshold stays
            // quiet.
            if (!baselineBad)
                warn(ThresholdMessage(t));
            valid = false;
        }
    }
    return valid;
}
