/*
 * Holds the utility library's text helpers to exact results: cutting tokens, copying, trimming,
 * sorting, naming wells, stamping the time and judging typed baseline and threshold values. The
 * token, copy and trim tests work on the caller's own buffers, so size limits and cursor moves are
 * checked along with the text. The validation cases sit in one table that two tests walk: with an
 * owner window a refusal must raise its box, without one the same answers must come silently.
 */
#include "UtilTestSupport.h"

#include "Clock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>

using orvex::testing::StrictPresenter;
using ValidationLocaleTest = orvex::testing::TempRootTest;

TEST(TextTest, GetNextTokenOverTabs)
{
    const char text[] = "a\t\tb\n";
    const char* cursor = text;
    char token[16];
    EXPECT_TRUE(GetNextToken(token, sizeof token, cursor, '\t', 0));
    EXPECT_STREQ(token, "a");
    // False here means only that the field is empty. The end of the text shows in the cursor,
    // which is null once the last token is taken, so a loop that stops at the first false would
    // lose "b".
    EXPECT_FALSE(GetNextToken(token, sizeof token, cursor, '\t', 0)) << "an empty field";
    EXPECT_STREQ(token, "");
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(GetNextToken(token, sizeof token, cursor, '\t', 0));
    EXPECT_STREQ(token, "b");
    EXPECT_EQ(cursor, nullptr);
    // A null cursor is valid input: it gives false and an empty token.
    EXPECT_FALSE(GetNextToken(token, sizeof token, cursor, '\t', 0));
    EXPECT_STREQ(token, "");
}

TEST(TextTest, GetNextTokenEdges)
{
    char token[4];
    // A last token that is a newline alone counts, and comes back empty.
    const char* cursor = "x\t\n";
    GetNextToken(token, sizeof token, cursor, '\t', 0);
    EXPECT_TRUE(GetNextToken(token, sizeof token, cursor, '\t', 0));
    EXPECT_STREQ(token, "");
    EXPECT_EQ(cursor, nullptr);
    // A long token is cut to fit; the cursor still passes all of it.
    cursor = "abcdefg\tz";
    // Four bytes hold three characters and the terminating zero, so "abcdefg" comes back as "abc".
    EXPECT_TRUE(GetNextToken(token, sizeof token, cursor, '\t', 0));
    EXPECT_STREQ(token, "abc");
    EXPECT_STREQ(cursor, "z");
    // Only one newline goes.
    cursor = "ab\n\n";
    EXPECT_TRUE(GetNextToken(token, sizeof token, cursor, '\t', 0));
    EXPECT_STREQ(token, "ab\n");
    // Zero-separated fields: only the length is searched.
    const char fields[] = {'a', 'b', 0, 'c', 'd', 'e', 'f', 'g'};
    const char* f = fields;
    // The array has no zero after 'g', so the length alone bounds the search. The first token uses
    // up three of the 8 bytes, "ab" and its zero, which is why the next call passes 5.
    EXPECT_TRUE(GetNextToken(token, sizeof token, f, '\0', 8));
    EXPECT_STREQ(token, "ab");
    EXPECT_EQ(f, fields + 3);
    EXPECT_TRUE(GetNextToken(token, sizeof token, f, '\0', 5)) << "no zero within the length";
    EXPECT_STREQ(token, "cde");
    EXPECT_EQ(f, nullptr);
    // The char* form moves the caller's cursor too.
    char line[] = "1,2";
    char* c = line;
    EXPECT_TRUE(GetNextToken(token, sizeof token, c, ',', 0));
    EXPECT_STREQ(c, "2");
}

TEST(TextTest, CopyToBuffer)
{
    char buf[4] = "xyz";
    // The size counts the terminating zero and the result does not: 4 bytes take "hel" and return
    // 3.
    EXPECT_EQ(CopyToBuffer("hello", buf, 4), 3);
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(CopyToBuffer("hi", buf, 4), 2);
    EXPECT_STREQ(buf, "hi");
    EXPECT_EQ(CopyToBuffer(nullptr, buf, 4), 0);
    EXPECT_STREQ(buf, "");
    // A marker: a stray terminator written for size 0 or -5 would replace it.
    buf[0] = 'q';
    EXPECT_EQ(CopyToBuffer("hi", buf, 0), 0);
    EXPECT_EQ(CopyToBuffer("hi", buf, -5), 0);
    EXPECT_EQ(buf[0], 'q') << "no room, nothing written";
}

TEST(TextTest, NamesAndTrimming)
{
    for (const char* bad : {"", "(none)", "(None)", "<none>", "<NONE>", "(NONE)"})
        EXPECT_FALSE(IsValidName(bad)) << bad;
    // Only the whole text counts as a placeholder: a space outside the brackets, a missing bracket
    // or the bare word makes it an ordinary name.
    for (const char* good : {"None", "FAM", " (none)", "(none) ", "<none", "(none)x", "[NONE]"})
        EXPECT_TRUE(IsValidName(good)) << good;

    const std::vector<std::array<const char*, 2>> trims = {
        {"  FAM ", "FAM"}, {"FAM", "FAM"}, {"   ", ""}, {"", ""}, {"\tFAM\t", "\tFAM\t"}, {" a b ", "a b"}};
    for (const auto& t : trims) {
        CString s = t[0];
        // The result tells whether anything was cut, so it must be true exactly when the two texts
        // differ. Tabs are not spaces here and stay.
        EXPECT_EQ(TrimSpaces(s), std::string(t[0]) != t[1]) << t[0];
        EXPECT_EQ(s, t[1]);
        char raw[16];
        std::strcpy(raw, t[0]);
        TrimSpaces(raw);
        EXPECT_STREQ(raw, t[1]);
    }
    char csv[] = "a,b,,c";
    ReplaceCommasWithSpaces(csv);
    EXPECT_STREQ(csv, "a b  c");
}

TEST(TextTest, SortIsStableAndByteWise)
{
    CStringList list = {"fam", "ROX", "FAM", "vic", "Fam", "\xC3\xA9", "FAM"};
    CStringList sorted = list;
    SortStringList(sorted, false);
    // Bytes compare as unsigned: 0xC3 comes after 'v', where a signed char would put it first.
    EXPECT_EQ(sorted, (CStringList{"FAM", "FAM", "Fam", "ROX", "fam", "vic", "\xC3\xA9"}));
    // Upper-casing comes after sorting: equal upper-case texts keep the
    // order their originals sorted into.
    CStringList upper = {"b", "A", "a", "B"};
    SortStringList(upper, true);
    // The originals sort to A, B, a, b and are then upper-cased. Upper-casing first would give A,
    // A, B, B.
    EXPECT_EQ(upper, (CStringList{"A", "B", "A", "B"}));
}

TEST(TextTest, CompleteDyeList)
{
    // FAM joins a list that holds ROX, unless SYBR or an exact "FAM" is there too. In the "fam"
    // case the lower-case name does not count, so FAM is added, the list sorts to FAM, ROX, fam,
    // and upper-casing leaves FAM twice.
    const std::vector<std::pair<CStringList, CStringList>> cases = {
        {{"ROX", "VIC"}, {"FAM", "ROX", "VIC"}},
        {{"ROX", "SYBR"}, {"ROX", "SYBR"}},
        {{"VIC", "ROX", "FAM"}, {"FAM", "ROX", "VIC"}},
        {{"rox", "vic"}, {"ROX", "VIC"}}, // only the exact "ROX" asks for FAM
        {{"ROX", "fam"}, {"FAM", "ROX", "FAM"}}, // sorted before upper-casing
        {{}, {}},
    };
    for (const auto& [in, out] : cases) {
        CStringList list = in;
        CompleteDyeList(list);
        EXPECT_EQ(list, out);
    }
}

TEST(TextTest, WellNamesAndPlateGeometry)
{
    // Rows and columns count from 0. After Z the letters double, so row 26 is AA and row 31 is AF.
    const std::vector<std::tuple<int, int, const char*>> wells = {
        {0, 0, "A1"}, {0, 11, "A12"}, {7, 11, "H12"}, {15, 23, "P24"}, {25, 0, "Z1"}, {26, 0, "AA1"}, {31, 47, "AF48"}};
    for (const auto& [row, column, name] : wells)
        EXPECT_EQ(GetWellName(row, column), name);
    // A count that is no known plate size, such as 100, 0 or -1, falls back to 8 by 12.
    const std::vector<std::array<int, 3>> plates = {{24, 4, 6},   {48, 6, 8},  {96, 8, 12}, {100, 8, 12},
                                                    {384, 16, 24}, {1536, 32, 48}, {0, 8, 12}, {-1, 8, 12}};
    for (const auto& p : plates) {
        int rows = 0, columns = 0;
        GetPlateGeometry(p[0], rows, columns);
        EXPECT_EQ(rows, p[1]) << p[0];
        EXPECT_EQ(columns, p[2]) << p[0];
    }
}

TEST(TextTest, TimeStampFromTheClock)
{
    orvex::ManualClock clock(orvex::LocalTime{2026, 3, 7, 9, 5, 3, 0, 6});
    // Must be in place before MakeTimeStamp, which would otherwise not read the fixed time.
    orvex::ScopedClock scoped(clock);
    TimeStamp stamp;
    MakeTimeStamp(stamp);
    // The stamp keeps a two-digit year, 26 for 2026.
    EXPECT_EQ(stamp.year, 26);
    EXPECT_EQ(stamp.month, 3);
    EXPECT_EQ(stamp.day, 7);
    EXPECT_EQ(stamp.hour, 9);
    EXPECT_EQ(stamp.minute, 5);
    EXPECT_EQ(stamp.second, 3);
}

namespace {

const char kSmall[] = "Invalid threshold (too small) - please revise the threshold.";
const char kLarge[] = "Invalid threshold (too large) - please revise the threshold.";
const char kBase[] = "Invalid baseline start and/or end cycles - please revise the values.";

// The values are texts because the check takes them as typed, before any conversion.
struct ValidationCase {
    const char* detector;
    const char* start;
    const char* end;
    const char* threshold;
    bool valid;
    const char* message; // null: no box
};

// The threshold may run from 0.0000001 to 1000000, both included, and text that is no number reads
// as 0. The baseline needs 0 <= start <= end <= 99. One detector has its threshold judged first,
// so "-3" with "0" reports the threshold; "All" has its baseline judged first, so "20" to "15"
// with "0" reports the baseline. Under "All" a "(mixed)" field is left out of the check.
const ValidationCase kValidation[] = {
    {"FAM", "3", "15", "0.2", true, nullptr},
    {"FAM", "", "15", "0", true, nullptr}, // an empty text is still being typed
    {"FAM", "3", "15", "", true, nullptr},
    {"", "3", "15", "0", true, nullptr},
    {"FAM", "3", "15", "0", false, kSmall},
    {"FAM", "3", "15", "0.00000001", false, kSmall},
    {"FAM", "3", "15", "0.0000001", true, nullptr},
    {"FAM", "3", "15", "1000000", true, nullptr},
    {"FAM", "3", "15", "1000001", false, kLarge},
    {"FAM", "3", "15", "nan", false, kSmall},
    {"FAM", "3", "15", "inf", false, kLarge},
    {"FAM", "3", "15", "abc", false, kSmall},
    {"FAM", "-1", "15", "0.2", false, kBase},
    {"FAM", "16", "15", "0.2", false, kBase},
    {"FAM", "0", "99", "0.2", true, nullptr},
    {"FAM", "0", "100", "0.2", false, kBase},
    {"FAM", "5", "5", "0.2", true, nullptr},
    {"FAM", "3", "99999999999999999999", "0.2", false, kBase}, // no overflow
    {"FAM", "-99999999999999999999", "15", "0.2", false, kBase},
    {"FAM", "3", "15", "0", false, kSmall}, // threshold first for one detector
    {"FAM", "-3", "15", "0", false, kSmall},
    {"All", "3", "15", "0.2", true, nullptr},
    {"All", "(mixed)", "120", "0.2", false, kBase},
    {"All", "-3", "(mixed)", "0.2", false, kBase},
    {"All", "(mixed)", "(mixed)", "(mixed)", true, nullptr},
    {"All", "(mixed)", "99", "(mixed)", true, nullptr},
    {"All", "50", "(mixed)", "0.2", true, nullptr}, // no order check against a mixed end
    {"All", "3", "15", "0", false, kSmall},
    {"All", "3", "15", "2000000", false, kLarge},
    {"All", "20", "15", "0", false, kBase}, // the baseline box only
    {"All", "(mixed)", "150", "0", false, kBase},
    {"all", "(mixed)", "15", "0.2", true, nullptr}, // one detector named "all": "(mixed)" reads 0
};

} // namespace

TEST(ValidationTest, EveryBranch)
{
    for (const ValidationCase& c : kValidation) {
        SCOPED_TRACE(std::string(c.detector) + " " + c.start + " " + c.end + " " + c.threshold);
        StrictPresenter presenter;
        // The strict presenter takes no box without a scripted answer, so one is scripted only
        // where a box is due.
        if (c.message)
            presenter.ScriptAnswer(orvex::IDOK);
        // Any non-null value will do: it is only compared with the box's owner.
        const HWND owner = reinterpret_cast<HWND>(uintptr_t(0x1002));
        EXPECT_EQ(ValidateBaselineThreshold(c.detector, c.start, c.end, c.threshold, owner), c.valid);
        auto boxes = presenter.MessageBoxes();
        // Has to stop the test on a mismatch, since boxes[0] is read next.
        ASSERT_EQ(boxes.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(boxes[0].caption, "K4Q KVR");
            EXPECT_EQ(boxes[0].flags, orvex::mb::OK | orvex::mb::ICONWARNING);
            EXPECT_EQ(boxes[0].owner, static_cast<void*>(owner));
        }
    }
}

TEST(ValidationTest, NoOwnerNoBox)
{
    for (const ValidationCase& c : kValidation) {
        StrictPresenter presenter; // any box fails the test
        EXPECT_EQ(ValidateBaselineThreshold(c.detector, c.start, c.end, c.threshold, nullptr), c.valid);
    }
}

TEST_F(ValidationLocaleTest, ACommaLocaleChangesNothing)
{
    utiltest::ScopedCommaLocale locale(Base());
    if (!locale.ok())
        GTEST_SKIP() << "no comma-decimal locale to be had";
    // "0,5" reads as 0 in the C locale (too small), "0.5" as a half.
    EXPECT_TRUE(ValidateBaselineThreshold("FAM", "3", "15", "0.5", nullptr));
    // Parsing by the user's locale would take "0,5" as a half and accept it.
    EXPECT_FALSE(ValidateBaselineThreshold("FAM", "3", "15", "0,5", nullptr));
}
