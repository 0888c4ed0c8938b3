/*
 * Checks how an error value packs two signed 16-bit ids into 32 bits, the class in the upper half
 * and the message in the lower, and that comparisons use the whole value.
 */
#include "CXErr.h"

#include <gtest/gtest.h>

namespace {

struct ErrCase {
    const char* what;
    long start;
    bool setClass;
    short classId;
    bool setMsg;
    short msgId;
    long value;
    short expectClass;
    short expectMsg;
};

TEST(CXErr, IdsAndSetters)
{
    // Class 2 with message 5 is 2 * 65536 + 5 = 131077. Class -1 with message 5 is 0xFFFF0005,
    // which reads as -65531. Class 2 with message -1 is 0x0002FFFF = 196607, so a negative message
    // must not spill its sign into the class.
    const ErrCase cases[] = {
        {"default is done", 0, false, 0, false, 0, 0, 0, 0},
        {"minus one is not handled", -1, false, 0, false, 0, -1, -1, -1},
        {"class 2 message 5", 131077, false, 0, false, 0, 131077, 2, 5},
        {"class -1 keeps message", 5, true, -1, false, 0, -65531, -1, 5},
        {"message -1 keeps class", 131072, false, 0, true, -1, 196607, 2, -1},
        {"negative message id reads signed", 0x7FFF8000L, false, 0, false, 0, 0x7FFF8000L, 0x7FFF, -32768},
        {"both halves replaced", 77, true, 3, true, 4, 196612, 3, 4},
    };
    for (const ErrCase& c : cases) {
        SCOPED_TRACE(c.what);
        CXErr e(c.start);
        if (c.setClass)
            e.SetClassID(c.classId);
        if (c.setMsg)
            e.SetMsgID(c.msgId);
        EXPECT_EQ(e.GetID(), c.value);
        EXPECT_EQ(e.GetClassID(), c.expectClass);
        EXPECT_EQ(e.GetMsgID(), c.expectMsg);
        EXPECT_EQ(e == c.value, 1);
        EXPECT_EQ(e != c.value, 0);
    }
}

TEST(CXErr, ComparisonsLookAtAllBits)
{
    CXErr zero;
    EXPECT_EQ(zero.GetID(), 0);
    // 65536 is class 1 with message 0, so a comparison of the lower halves alone would call it
    // equal to zero.
    EXPECT_EQ(zero == 65536L, 0);
    EXPECT_EQ(zero != 65536L, 1);
    EXPECT_EQ(zero == 1L, 0);
    EXPECT_EQ(CXErr(-1) == -1L, 1);
    EXPECT_EQ(CXErr(131077) == CXErr(131077), 1);
    EXPECT_EQ(CXErr(131077) == CXErr(131076), 0);

    CXErr copy;
    copy = CXErr(-65531);
    EXPECT_EQ(copy.GetClassID(), -1);
    EXPECT_EQ(copy.GetMsgID(), 5);
    static_assert(sizeof(CXErr) == 4);
}

} // namespace
