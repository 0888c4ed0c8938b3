/*
 * Numeric and text helpers: straight-line fits, plate setup warnings, text fitting for a device
 * context, and the user's account name. Both fits share one summing pass and one slope rule and
 * differ only in precision and array base. WrapTextToWidth turns a pixel width into a character
 * limit and passes pieces over that limit to BreakIntoLines, whereas FitTextToWidth measures
 * growing prefixes and cuts once. Both hold the font in a scope object, so every return path puts
 * the previous one back.
 */
#include "APUtil.h"

#include "APFramework.h"
#include "DC.h"
#include "Util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct FitSums {
    long double meanX = 0, meanY = 0, sxx = 0, sxy = 0;
};

// Two passes: the means must be complete before the deviations are summed. n must be at least 1
// because it divides; both callers check that first.
template <class T>
FitSums Sums(const T* x, const T* y, int n)
{
    FitSums s;
    for (int i = 0; i < n; ++i) {
        s.meanX += x[i];
        s.meanY += y[i];
    }
    s.meanX /= n;
    s.meanY /= n;
    for (int i = 0; i < n; ++i) {
        const long double dx = x[i] - s.meanX;
        s.sxx += dx * dx;
        s.sxy += dx * (y[i] - s.meanY);
    }
    return s;
}

// With no spread in x the quotient would be 0/0, so the slope is set to 1. The single point (2, 5)
// thus gives slope 1 and intercept 5 - 1 * 2 = 3.
long double Slope(const FitSums& s) { return s.sxx == 0.0L ? 1.0L : s.sxy / s.sxx; }

} // namespace

void LineFit(const float x[], const float y[], int n, float* intercept, float* slope)
{
    *intercept = 0;
    *slope = 0;
    if (n < 1 || !x || !y)
        return;
    // The data is one-based: element 0 is never read, and both arrays must hold n + 1 elements.
    const FitSums s = Sums(x + 1, y + 1, n);
    const long double b = Slope(s);
    *slope = static_cast<float>(b);
    *intercept = static_cast<float>(s.meanY - b * s.meanX);
}

void LeastSquaresFit(const double x[], const double y[], int n, double* intercept, double* slope)
{
    *intercept = 0;
    *slope = 0;
    if (n < 1 || !x || !y)
        return;
    const FitSums s = Sums(x, y, n);
    const long double b = Slope(s);
    *slope = static_cast<double>(b);
    *intercept = static_cast<double>(s.meanY - b * s.meanX);
}

const char* PlateSetupMessage(int code)
{
    switch (code) {
        case -4:
            return "Plate setup is invalid, conflicting reporters in some wells.\nPlease correct plate setup and try again";
        case -5:
            return "Plate setup is invalid, No detectors were found in any of the wells.\nPlease correct plate setup and "
                   "try again";
        case -6:
            return "Plate setup is invalid, missing required AD detectors/tasks.\nPlease correct the plate setup and try "
                   "again";
        case -7:
            return "AD plate setup is invalid, conflicting tasks.\nPlease correct the plate setup and try again";
        case -9:
            return "Plate setup is invalid, excess dyes in some wells(s).\nPlease correct plate setup and try again";
        case -10:
            return "Plate setup is invalid, conflicting passive reference dye.\nPlease correct the plate setup and try "
                   "again";
        // Codes not listed, -8 among them, give null, which ShowPlateSetupMessage takes as nothing
        // to show.
        default:
            return nullptr;
    }
}

void ShowPlateSetupMessage(int code)
{
    if (const char* text = PlateSetupMessage(code))
        orvex::Presenter().MessageBox(GetMainWindowHandle(), text, orvex::ap::kCaption, orvex::mb::ICONWARNING);
}

namespace {

// Selects a font for one scope and the previous one back.
class FontScope {
public:
    // A null font also leaves m_dc null, so the destructor then selects nothing back.
    FontScope(CDC* dc, CFont* font) : m_dc(font ? dc : nullptr)
    {
        if (m_dc)
            m_previous = m_dc->SelectObject(font);
    }
    ~FontScope()
    {
        if (m_dc)
            m_dc->SelectObject(m_previous);
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    CDC* m_dc;
    CFont* m_previous = nullptr;
};

// The length of the UTF-8 sequence starting at text[i] (1 for a stray byte).
size_t SequenceLength(const std::string& text, size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // Clipped to what is left, so a sequence cut off at the end of the text cannot carry the
    // caller's index past it.
    return std::min(n, text.size() - i);
}

} // namespace

void BreakIntoLines(CString text, CStringArray& lines, int maxChars)
{
    // Fewer than two would never move on.
    const size_t m = static_cast<size_t>(std::max(maxChars, 2));
    if (text.size() <= m) {
        lines.push_back(text);
        return;
    }
    size_t start = 0;
    // With maxChars 4, "ab cdefgh" gives "ab " (the blank stays on its line), then "cde-" since
    // "cdef" has no blank, then the rest, "fgh". A hyphen takes one place, so only m - 1
    // characters are consumed.
    while (start + m <= text.size()) {
        const std::string chunk = text.substr(start, m);
        const size_t k = chunk.rfind(' ');
        if (k != std::string::npos) {
            lines.push_back(chunk.substr(0, k + 1));
            start += k + 1;
        } else {
            lines.push_back(chunk.substr(0, m - 1) + "-");
            start += m - 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
}

void WrapTextToWidth(CDC* dc, CFont* font, int width, CString text, CStringArray& lines)
{
    if (text.empty())
        return;
    FontScope scope(dc, font);
    size_t m = text.size(); // nothing to measure on: only the line breaks count
    if (dc) {
        // A zero extent counts as one pixel so that the average never is 0.
        const double extent = std::max(dc->GetTextExtent(text).cx, 1);
        const double average = extent / static_cast<double>(text.size());
        // The limit comes from the average character width over the whole text: 20 characters
        // measuring 200 with width 100 average 10, so m is 10.
        m = width > 0 ? static_cast<size_t>(std::floor(width / average)) : 0;
    }
    // The lower bound matches the minimum in BreakIntoLines; the upper one keeps the cast to int
    // in range.
    const int maxChars = static_cast<int>(std::clamp<size_t>(m, 2, 1u << 30));
    auto put = [&](const std::string& piece) {
        if (piece.size() > static_cast<size_t>(maxChars))
            BreakIntoLines(piece, lines, maxChars);
        else
            lines.push_back(piece);
    };
    size_t start = 0;
    // An empty line between two breaks is kept as an empty entry, but a break at the very end adds
    // none.
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            put(text.substr(start));
            break;
        }
        std::string piece = text.substr(start, lf - start);
        // The carriage return of a CR LF pair.
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        put(piece);
        start = lf + 1;
    }
}

void FitTextToWidth(CDC* dc, CFont* font, char* buffer, size_t size, int16_t width)
{
    if (!dc || !buffer || size == 0)
        return;
    FontScope scope(dc, font);
    const std::string text(buffer, strnlen(buffer, size));
    if (text.empty() || dc->GetTextExtent(text).cx <= width)
        return;
    static const std::string kEllipsis = "... ";
    const int w = dc->GetTextExtent(kEllipsis).cx;
    size_t end = 0;
    size_t previous = 0;
    // Characters of 10 units, an ellipsis of 40 and width 100: the sixth reaches 60 + 40, so five
    // are kept. The full text is already wider than width, so the break comes at its last
    // character at the latest.
    while (end < text.size()) {
        previous = end;
        end += SequenceLength(text, end);
        if (dc->GetTextExtent(text.substr(0, end)).cx + w >= width)
            break;
    }
    // The character that reached the width goes.
    const std::string fitted = text.substr(0, previous) + kEllipsis;
    // One byte is reserved for the terminating zero; in a very small buffer the ellipsis itself
    // may be cut.
    const size_t n = std::min(fitted.size(), size - 1);
    std::memcpy(buffer, fitted.data(), n);
    buffer[n] = 0;
}

namespace {

std::optional<std::string>& TestUserName()
{
    static std::optional<std::string> name;
    return name;
}

} // namespace

CString GetLogonUserName()
{
    if (TestUserName())
        return *TestUserName();
    // Holds the strings that entry points to, so it must live until the result has been built from
    // pw_name.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with found null, hence the separate test.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return found->pw_name;
}

namespace orvex::ap {

void SetLogonUserNameForTesting(const char* name)
{
    if (name)
        TestUserName() = name;
    else
        TestUserName().reset();
}

} // namespace orvex::ap
