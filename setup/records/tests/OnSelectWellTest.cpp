/*
 * Checks the bit set that records which wells of a plate are selected. Wells are numbered from 1
 * and packed by column: the word is (well - 1) / rows and the bit is (well - 1) % rows, with the
 * row count derived from the well count. The tests cover this mapping, reading of words set by
 * hand, refusal of wells out of range, and copying.
 */
#include "OnSelectWell.h"

#include <gtest/gtest.h>

namespace {

TEST(OnSelectWell, WellsMapToWordAndBitByRowCount)
{
    struct Case {
        int count;
        int well;
        int word;
        int bit;
    } cases[] = {
        {96, 1, 0, 0},     {96, 8, 0, 7},      {96, 9, 1, 0},     {96, 96, 11, 7},
        {384, 1, 0, 0},    {384, 16, 0, 15},   {384, 17, 1, 0},   {384, 384, 23, 15},
        {1536, 1, 0, 0},   {1536, 32, 0, 31},  {1536, 33, 1, 0},  {1536, 1536, 47, 31},
        {24, 5, 1, 0},     {48, 48, 7, 5},     {72, 72, 8, 7},
    };
    // With 48 wells there are 6 rows, so well 48 gives 47 / 6 = word 7 and 47 % 6 = bit 5.
    for (const Case& c : cases) {
        ONSELECTWELL sel;
        ClearWellSelection(sel, c.count);
        ASSERT_TRUE(SelectWell(sel, c.well)) << c.count << "/" << c.well;
        for (int w = 0; w < kSelectWellWords; ++w)
            EXPECT_EQ(sel.bits[w], w == c.word ? (uint32_t{1} << c.bit) : 0u) << c.count << "/" << c.well;
        EXPECT_EQ(sel.wellCount, c.count);
        for (int w = 1; w <= c.count; ++w)
            ASSERT_EQ(IsWellSelected(sel, w), w == c.well) << c.count << "/" << w;
        EXPECT_TRUE(SelectWell(sel, c.well, false));
        EXPECT_FALSE(IsWellSelected(sel, c.well));
    }
}

TEST(OnSelectWell, ReadsTheWordsItIsGiven)
{
    ONSELECTWELL sel;
    sel.wellCount = 96;
    sel.bits[0] = 1;
    EXPECT_TRUE(IsWellSelected(sel, 1));
    for (int w = 2; w <= 96; ++w)
        EXPECT_FALSE(IsWellSelected(sel, w)) << w;
    sel.bits[0] = 0;
    // Bit 7 of word 1 is well 1 * 8 + 7 + 1 = 16.
    sel.bits[1] = 0x80;
    EXPECT_TRUE(IsWellSelected(sel, 16));
    EXPECT_FALSE(IsWellSelected(sel, 15));
}

TEST(OnSelectWell, RefusesWellsTheRecordCannotHold)
{
    struct Case {
        int count;
        int well;
    } cases[] = {
        {96, 0},   {96, -1},  {96, 97},  {0, 1}, {-96, 1}, {1536, 1537},
        // 5000 wells fall back to 8 rows: 48 words hold wells 1 to 384 only.
        {5000, 385}, {5000, 5000}, {1512, 385},
    };
    for (const Case& c : cases) {
        ONSELECTWELL sel;
        // With all bits set, a false answer must come from the range check and not from a clear
        // bit.
        sel.wellCount = c.count;
        for (uint32_t& w : sel.bits)
            w = 0xFFFFFFFFu;
        EXPECT_FALSE(IsWellSelected(sel, c.well)) << c.count << "/" << c.well;
        ONSELECTWELL clean;
        clean.wellCount = c.count;
        EXPECT_FALSE(SelectWell(clean, c.well)) << c.count << "/" << c.well;
        for (uint32_t w : clean.bits)
            EXPECT_EQ(w, 0u);
        EXPECT_EQ(clean.wellCount, c.count) << "written past the words";
    }
    // The last well that fits at 8 rows: 383 / 8 = word 47, bit 7, hence 0x80. Well 385 would need
    // word 48.
    ONSELECTWELL big;
    ClearWellSelection(big, 5000);
    EXPECT_TRUE(SelectWell(big, 384));
    EXPECT_EQ(big.bits[47], 0x80u);
    EXPECT_EQ(big.wellCount, 5000);
}

TEST(OnSelectWell, CopiesCarryTheWholeRecord)
{
    ONSELECTWELL a;
    ClearWellSelection(a, 1536);
    SelectWell(a, 1536);
    ONSELECTWELL b = a;
    EXPECT_TRUE(IsWellSelected(b, 1536));
    EXPECT_EQ(sizeof(ONSELECTWELL), (kSelectWellWords + 1) * sizeof(uint32_t));
}

} // namespace
