// The plug-ins' own utility additions: the line fit, the plate setup
// messages, the cells' value texts and the report text fitters, measured on
// a real device context.
#include "APCells.h"
#include "APUtil.h"
#include "DC.h"
#include "Presenter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// An independent form of the fit: the normal equations in long double.
void ReferenceFit(const std::vector<double>& x, const std::vector<double>& y, long double& a, long double& b)
{
    // Long double sums keep the reference more exact than the results it judges, where the
    // platform's long double is wider than double.
    long double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const long double n = static_cast<long double>(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += static_cast<long double>(x[i]) * x[i];
        sxy += static_cast<long double>(x[i]) * y[i];
    }
    const long double d = n * sxx - sx * sx;
    // Equal x values make d zero, and the slope is then set to 1. For x = 1, 1, 1 and y = 2, 3, 4,
    // d = 3 * 3 - 3 * 3 = 0, so b = 1 and a = (9 - 3) / 3 = 2. The fits under test must share this
    // convention. At least one point is needed, as n divides below.
    b = d == 0 ? 1.0L : (n * sxy - sx * sy) / d;
    a = (sy - b * sx) / n;
}

// Both vectors must have the same length, because the loops index y by the size of x.
struct FitCase {
    const char* name;
    std::vector<double> x, y;
};

// The last row strains precision: its n * sxx and sx * sx are both about 1.6e9 and differ by 20, a
// difference that sums kept in float would lose.
const FitCase kFitCases[] = {
    {"same x", {1, 1, 1}, {2, 3, 4}},
    {"two points", {1, 2}, {30, 26.7}},
    {"standard curve", {1, 2, 3, 4, 5}, {33.1, 29.8, 26.4, 23.2, 19.9}},
    {"log quantities", {0.301, 1.301, 2.301, 3.301, 4.301, 5.301}, {36.2, 32.9, 29.5, 26.3, 22.8, 19.6}},
    {"far from zero", {10001, 10002, 10003, 10004}, {5.5, 6.5, 7.25, 8.5}},
};

TEST(LineFitTest, AgreesWithTheNormalEquations)
{
    for (const FitCase& c : kFitCases) {
        SCOPED_TRACE(c.name);
        long double a = 0, b = 0;
        ReferenceFit(c.x, c.y, a, b);
        // LineFit reads from index 1.
        std::vector<float> fx(1, 99.0f), fy(1, -99.0f);
        for (size_t i = 0; i < c.x.size(); ++i) {
            fx.push_back(static_cast<float>(c.x[i]));
            fy.push_back(static_cast<float>(c.y[i]));
        }
        // The outputs start at -1 so that a value left unwritten shows up as a mismatch.
        float intercept = -1, slope = -1;
        LineFit(fx.data(), fy.data(), static_cast<int>(c.x.size()), &intercept, &slope);
        // The intercept's tolerance grows with its size, since a slope error is multiplied by the
        // distance of the points from zero. In the last row the intercept is about -9745, giving a
        // tolerance near 9.7; a slope off by 1e-3 at x = 10000 already moves it by 10.
        const double tol = 1e-3 * std::max(1.0, std::fabs(static_cast<double>(a)));
        EXPECT_NEAR(static_cast<double>(b), slope, 1e-3);
        EXPECT_NEAR(static_cast<double>(a), intercept, tol);

        double dIntercept = -1, dSlope = -1;
        // Unlike LineFit, this one takes its points from index 0 and works in double, hence the
        // tighter tolerances.
        LeastSquaresFit(c.x.data(), c.y.data(), static_cast<int>(c.x.size()), &dIntercept, &dSlope);
        EXPECT_NEAR(static_cast<double>(b), dSlope, 1e-9);
        EXPECT_NEAR(static_cast<double>(a), dIntercept, 1e-6);
    }
}

TEST(LineFitTest, KnownLinesAndNoPoints)
{
    // Element 0 is filler, as LineFit starts at index 1.
    const float x1[] = {0, 1, 1, 1}, y1[] = {0, 2, 3, 4};
    float a = -1, b = -1;
    // All three points lie at x = 1, so the slope falls back to 1 and the intercept is the mean of
    // y less that: 3 - 1 = 2.
    LineFit(x1, y1, 3, &a, &b);
    EXPECT_FLOAT_EQ(1.0f, b);
    EXPECT_FLOAT_EQ(2.0f, a);
    const float x2[] = {0, 1, 2}, y2[] = {0, 30, 26.7f};
    LineFit(x2, y2, 2, &a, &b);
    EXPECT_NEAR(-3.3, b, 1e-5);
    EXPECT_NEAR(33.3, a, 1e-5);
    // With no points both outputs must be set to zero; a and b still hold 33.3 and -3.3 from the
    // call before, so an early return without writing would fail.
    LineFit(x2, y2, 0, &a, &b);
    EXPECT_EQ(0.0f, a);
    EXPECT_EQ(0.0f, b);
}

TEST(PlateSetupMessageTest, EachCodeItsMessageOthersNothing)
{
    orvex::testing::StrictPresenter presenter;
    const struct {
        int code;
        const char* start; // null: no message
    } cases[] = {
        {-4, "Plate setup is invalid, conflicting reporters in some wells.\n"},
        {-5, "Plate setup is invalid, No detectors were found in any of the wells.\n"},
        {-6, "Plate setup is invalid, missing required AD detectors/tasks.\n"},
        {-7, "AD plate setup is invalid, conflicting tasks.\n"},
        {-9, "Plate setup is invalid, excess dyes in some wells(s).\n"},
        {-10, "Plate setup is invalid, conflicting passive reference dye.\n"},
        {-8, nullptr}, {-3, nullptr}, {0, nullptr}, {1, nullptr}, {-11, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Clears the boxes recorded for the previous row, so that the count below belongs to this
        // code alone.
        presenter.Clear();
        if (c.start)
            presenter.ScriptAnswer(orvex::IDOK);
        ShowPlateSetupMessage(c.code);
        const auto boxes = presenter.MessageBoxes();
        if (!c.start) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        // Must be an ASSERT, because the checks after it index the first box.
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(0u, boxes[0].text.find(c.start));
        // The rest of the text must equal one of two accepted endings in full, so nothing may
        // follow it.
        const std::string tail = boxes[0].text.substr(std::strlen(c.start));
        EXPECT_TRUE(tail == "Please correct plate setup and try again" ||
                    tail == "Please correct the plate setup and try again")
            << tail;
        EXPECT_EQ("K4Q KVR", boxes[0].caption);
        EXPECT_EQ(orvex::mb::ICONWARNING, boxes[0].flags);
    }
}

TEST(BreakIntoLinesTest, Cases)
{
    const std::string word25 = "abcdefghijklmnopqrstuvwxy";
    const struct {
        std::string text;
        // The limit counts the added hyphen too: with 10, word25 splits into 9 letters and a
        // hyphen twice, then the remaining 7.
        int m;
        // A break at a space leaves the space on the earlier line. The remainder "ghijk lmno" is
        // ten characters long and is still expected to split at its space, while "exactly10!"
        // stays whole. An empty text gives one empty line.
        CStringArray lines;
    } cases[] = {
        {word25, 10, {"abcdefghi-", "jklmnopqr-", "stuvwxy"}},
        {"abc def ghijk lmno", 10, {"abc def ", "ghijk ", "lmno"}},
        {"short", 10, {"short"}},
        {"exactly10!", 10, {"exactly10!"}},
        {"", 10, {""}},
        // Fewer than two characters a line would never move on.
        {"abcd", 1, {"a-", "b-", "c-", "d"}},
        {"abcd", -5, {"a-", "b-", "c-", "d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.m));
        // The entry already present must survive: BreakIntoLines appends to the array and does not
        // clear it.
        CStringArray lines{"before"};
        BreakIntoLines(c.text, lines, c.m);
        CStringArray expected{"before"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(expected, lines);
    }
}

TEST(BreakIntoLinesTest, ALongWordLosesNothingAndNoLineIsTooLong)
{
    std::string word;
    for (int i = 0; i < 1000; ++i)
        word += static_cast<char>('a' + i % 26);
    // The limits run from one letter and a hyphen per line, through one short of the word's
    // length, to the full length.
    for (int m : {2, 3, 10, 999, 1000}) {
        CStringArray lines;
        BreakIntoLines(word, lines, m);
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size(), static_cast<size_t>(m));
            // Each line but the last ends in an added hyphen, which is dropped before joining. The
            // cycling letters make a lost or repeated one visible.
            joined += i + 1 < lines.size() ? lines[i].substr(0, lines[i].size() - 1) : lines[i];
        }
        EXPECT_EQ(word, joined) << m;
    }
}

// A value text reads exactly as the C library's printf writes it, whatever
// way it is made: the C library is the check.
std::string Printf(const char* format, double value)
{
    // Room for 63 characters and the terminator; snprintf cuts longer texts there, and FormatValue
    // is held to the same cut.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

const char* const kValueFormats[] = {
    "%.2e", "%.2f", "%.3f", "%.3lf", "%.4lf", "%.0f", "%.0e", "%.9e", "%.9f",
    // Others than the plain ones, left to printf.
    "%.10f", "%8.3f", "%-9.2e", "%e", "%g", "%.2g", "x%.2f", "%.2f%%", "%.2E",
};

// Halves such as 0.5, 2.5 and 0.125 are exact in binary and test the rounding of ties. Others are
// not what they seem: 2.675 is stored slightly below its decimal value, so %.2f gives 2.67.
// Negative zero has to keep its sign in the text.
const double kValues[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, 0.125, 0.375, 0.005, 0.015, 1.005, 2.675,
    // Quantities and Ct as the cells have them, from floats.
    double(12345.678f), double(3.6e-2f), double(27.385f), double(1.0e6f), double(9.995e4f),
    1.0 / 3.0, 123456789.987654321, 9.9999999e-1, 1e-5, 4.9e-324, double(FLT_MIN), double(FLT_MAX),
    // Longer than 63 characters fixed: cut where printf cuts them.
    1e60, -3.0e300, DBL_MAX,
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
};

// Twice over: the second time the texts kept from the first are read.
void ExpectPrintfValueTexts()
{
    // Comparing texts rather than numbers lets NaN be checked as well, which is unequal even to
    // itself.
    for (int round = 0; round < 2; ++round)
        for (const char* format : kValueFormats)
            for (double value : kValues)
                EXPECT_EQ(Printf(format, value), orvex::ap::FormatValue(format, value))
                    << format << " of " << value << ", round " << round;
}

TEST(FormatValueTest, ReadsAsPrintfWritesIt) { ExpectPrintfValueTexts(); }

// Far more values than the texts kept, in two conversions each and each
// asked for again: a kept text serves only its own value and conversion.
TEST(FormatValueTest, AKeptTextServesOnlyItsOwnValue)
{
    std::vector<double> values;
    // Every third value is scaled down and the others up, so the set mixes small and large
    // exponents: i = 3 gives about 0.002193, i = 4 about 29240.
    for (int i = 0; i < 5000; ++i)
        values.push_back(double(float(i * 0.731)) * (i % 3 == 0 ? 1e-3 : 1e4));
    for (int round = 0; round < 2; ++round)
        for (double value : values)
            for (const char* format : {"%.2e", "%.2f", "%.3f"}) {
                // ASSERT stops at the first mismatch, as the loops make 60000 comparisons.
                ASSERT_EQ(Printf(format, value), orvex::ap::FormatValue(format, value)) << format << " of " << value;
                // For i = 0 this asks for -0.0 right after 0.0. The two compare equal but print
                // differently, so a kept text must not be matched by plain equality.
                ASSERT_EQ(Printf(format, -value), orvex::ap::FormatValue(format, -value)) << format << " of " << -value;
            }
}

class FormatValueLocaleTest : public orvex::testing::TempRootTest {};

TEST_F(FormatValueLocaleTest, ACommaLocaleWritesItsDecimalPoint)
{
    orvex::testing::ScopedCommaLocale locale(Base());
    if (!locale.ok())
        GTEST_SKIP() << "no comma-decimal locale to be had";
    // The literal texts prove that the comma is in effect; the comparison with printf alone would
    // also pass if both wrote a point.
    EXPECT_EQ("1,23e+04", orvex::ap::FormatValue("%.2e", 12345.0));
    EXPECT_EQ("27,25", orvex::ap::FormatValue("%.2f", 27.25));
    // If other tests ran earlier in this process, the same values were already formatted with a
    // point, and those texts must not come back now.
    ExpectPrintfValueTexts();
}

class TextFitTest : public ::testing::Test {
protected:
    TextFitTest() : m_surface(400, 100, RGB(255, 255, 255)) { m_font.CreateFont(-12, 400, "DejaVu Sans"); }
    CDC& DC() { return m_surface.DC(); }
    // Measures with whichever font is selected at the time, so tests select m_font before relying
    // on it.
    int Extent(const std::string& text) { return DC().GetTextExtent(text).cx; }

    COffscreenDC m_surface;
    CFont m_font;
    CFont m_other;
};

TEST_F(TextFitTest, WrapSplitsAtLineBreaks)
{
    // Wide enough that no case wraps, which leaves the line breaks as the sole cause of a split.
    const int wide = 10000;
    const struct {
        std::string text;
        // A blank line inside the text is kept, but a final break adds no empty line, and an empty
        // text gives no lines at all, unlike BreakIntoLines.
        CStringArray lines;
    } cases[] = {
        {"A\r\nB", {"A", "B"}},
        {"A\nB", {"A", "B"}},
        {"one\r\n\r\ntwo", {"one", "", "two"}},
        {"last line ends\r\n", {"last line ends"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        CStringArray lines;
        WrapTextToWidth(&DC(), &m_font, wide, c.text, lines);
        EXPECT_EQ(c.lines, lines) << c.text;
    }
}

TEST_F(TextFitTest, WrapBreaksLongLinesAtTheAverageCharacterWidth)
{
    const std::string text = "the quick brown fox jumps over the lazy dog again and again";
    // The call below passes no font, so the selected one must be the font that Extent measures
    // with.
    DC().SelectObject(&m_font);
    const int width = Extent(text) / 3;
    CStringArray lines;
    WrapTextToWidth(&DC(), nullptr, width, text, lines);
    ASSERT_GE(lines.size(), 3u);
    // The limit is a number of characters, the width divided by the average character width and
    // rounded down. If the 59 characters measured 354 pixels, width would be 118, the average 6
    // and m 19.
    const size_t m = static_cast<size_t>(width / (static_cast<double>(Extent(text)) / text.size()));
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), m) << line;
        joined += line;
    }
    // Breaks fall at spaces, which stay in the lines, and no word is long enough to need a hyphen,
    // so plain joining restores the text.
    EXPECT_EQ(text, joined);

    // Widths of zero and below still end, two characters a line.
    for (int w : {0, -20}) {
        CStringArray narrow;
        WrapTextToWidth(&DC(), &m_font, w, "abcdef", narrow);
        EXPECT_EQ((CStringArray{"a-", "b-", "c-", "d-", "e-", "f"}), narrow);
    }
    // Without a context nothing is measured: the line stays whole.
    CStringArray unmeasured;
    WrapTextToWidth(nullptr, &m_font, 10, text, unmeasured);
    EXPECT_EQ(CStringArray{text}, unmeasured);
}

TEST_F(TextFitTest, FitKeepsAFittingTextAndTheFont)
{
    m_other.CreateFont(-20, 700, "DejaVu Sans");
    DC().SelectObject(&m_other);
    char buffer[32] = "Sample 1";
    FitTextToWidth(&DC(), &m_font, buffer, sizeof buffer, 1000);
    EXPECT_STREQ("Sample 1", buffer);
    // SelectObject returns the font selected until then, so this checks that FitTextToWidth put
    // m_other back.
    EXPECT_EQ(&m_other, DC().SelectObject(&m_other));
    // Also when the text had to be shortened.
    char longer[64] = "a rather long sample name that cannot fit";
    FitTextToWidth(&DC(), &m_font, longer, sizeof longer, 60);
    EXPECT_EQ(&m_other, DC().SelectObject(&m_other));
}

TEST_F(TextFitTest, FitShortensToTheWidthWithAnEllipsis)
{
    DC().SelectObject(&m_font);
    const std::string text = "Standard curve of detector FAM in plate one";
    for (int width : {60, 120, 200}) {
        char buffer[64];
        std::strcpy(buffer, text.c_str());
        FitTextToWidth(&DC(), nullptr, buffer, sizeof buffer, static_cast<int16_t>(width));
        const std::string out = buffer;
        // Guards the substr calls below, whose start would wrap around for a shorter text.
        ASSERT_GE(out.size(), 4u);
        EXPECT_EQ("... ", out.substr(out.size() - 4)) << width;
        EXPECT_LE(Extent(out), width) << out;
        EXPECT_EQ(0u, text.find(out.substr(0, out.size() - 4))) << out;
        // One more character would not have fitted.
        const std::string more = text.substr(0, out.size() - 3) + "... ";
        EXPECT_GE(Extent(more), width) << more;
    }
}

TEST_F(TextFitTest, FitNeverWritesPastTheBuffer)
{
    DC().SelectObject(&m_font);
    // Exactly sized heap buffers: a write past them is caught.
    for (const char* text : {"ab", "x", "abcdefghijklmnop"}) {
        // The size counts the terminator and leaves no spare room: "x" has two bytes, while the
        // whole ellipsis would need five.
        const size_t size = std::strlen(text) + 1;
        std::unique_ptr<char[]> buffer(new char[size]);
        std::memcpy(buffer.get(), text, size);
        FitTextToWidth(&DC(), &m_font, buffer.get(), size, 1);
        EXPECT_LT(std::strlen(buffer.get()), size);
        // At width 1 no text remains, and the result must be as much of the ellipsis as was
        // written, possibly nothing. Anything beyond its four characters would also fail the
        // comparison.
        EXPECT_EQ(0, std::strncmp(buffer.get(), "... ", std::strlen(buffer.get()))) << buffer.get();
    }
    char empty[1] = "";
    FitTextToWidth(&DC(), &m_font, empty, sizeof empty, -5);
    EXPECT_STREQ("", empty);
    // A null buffer has to be tolerated even with a nonzero size; returning without a crash is the
    // whole check.
    FitTextToWidth(&DC(), &m_font, nullptr, 10, 5);
    char kept[8] = "abcdefg";
    // Without a context the text cannot be measured, so it must stay unchanged even at width 1.
    FitTextToWidth(nullptr, &m_font, kept, sizeof kept, 1);
    EXPECT_STREQ("abcdefg", kept);
}

} // namespace
