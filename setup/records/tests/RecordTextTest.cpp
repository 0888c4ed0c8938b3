#include "RecordText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AnsiCompareNoCase, FoldsAsciiLettersOnly)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"FAM", "fam", 0},
        {"Vic-1", "vIC-1", 0},
        {"", "", 0},
        {"abc", "abd", -1},
        {"abd", "ABC", 1},
        {"ab", "abc", -1},
        {"abc", "AB", 1},
        {"[", "a", -1},              // '[' sits between the cases: folding, not raw bytes
        {"\xC3\x89", "\xC3\xA9", -1}, // E acute and e acute in UTF-8 stay distinct
        {"\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9", 0},
        {"z", "\xC3\xA9", -1}, // bytes from 0x80 compare unsigned, above ASCII
    };
    for (const Case& c : cases) {
        const int r = AnsiCompareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(AnsiEqualNoCase(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
    }
}

TEST(RecordText, BoundedCopiesAndReads)
{
    char field[8];
    std::memset(field, 'x', sizeof field);
    CopyBounded(field, "abc");
    EXPECT_EQ(ArrayText(field), "abc");
    for (size_t i = 3; i < sizeof field; ++i)
        EXPECT_EQ(field[i], 0) << i;

    CopyBounded(field, std::string(20, 'q'));
    EXPECT_EQ(ArrayText(field), std::string(7, 'q'));
    EXPECT_EQ(field[7], 0);

    CopyBounded(field, static_cast<const char*>(nullptr));
    EXPECT_EQ(ArrayText(field), "");

    // A field filled by someone else without a terminator is read to its width.
    std::memset(field, 'r', sizeof field);
    EXPECT_EQ(ArrayText(field), std::string(8, 'r'));
}

TEST(RecordText, KnowsANullPointerFromAnEmptyText)
{
    EXPECT_TRUE(RecordText(static_cast<const char*>(nullptr)).isNull());
    EXPECT_TRUE(RecordText(static_cast<const char*>(nullptr)).empty());
    EXPECT_FALSE(RecordText("").isNull());
    EXPECT_FALSE(RecordText(std::string()).isNull());
    EXPECT_EQ(RecordText(std::string("ab")).view(), "ab");
}

} // namespace

namespace {

TEST(RecordText, FieldsPassedOnStayBounded)
{
    // A field filled without a terminator and handed on as a text argument.
    struct {
        char name[4];
        char after[4];
    } raw;
    std::memcpy(raw.name, "ABCD", 4);
    std::memcpy(raw.after, "XYZ", 4);
    EXPECT_EQ(RecordText(raw.name).view(), "ABCD");
    char field[8];
    CopyBounded(field, raw.name);
    EXPECT_EQ(ArrayText(field), "ABCD");

    EXPECT_EQ(RecordText("lit").view(), "lit");
    const char* p = "ptr";
    EXPECT_EQ(RecordText(p).view(), "ptr");
    EXPECT_TRUE(RecordText(nullptr).isNull());
}

} // namespace
