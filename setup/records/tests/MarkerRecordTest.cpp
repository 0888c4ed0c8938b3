/*
 * Checks that a marker record starts and clears to empty texts and call 4, and that copying
 * carries its three texts and its call.
 */
#include "MarkerRecord.h"

#include <gtest/gtest.h>

namespace {

TEST(TagMarker, EmptyRecordAndClear)
{
    TAGMARKER m;
    EXPECT_TRUE(m.name.empty() && m.detector1.empty() && m.detector2.empty());
    EXPECT_EQ(m.call, 4);

    EXPECT_EQ(m.SetName("M1"), "M1");
    EXPECT_EQ(m.SetDetector1("D1"), "D1");
    EXPECT_EQ(m.SetDetector2("D2"), "D2");
    m.call = 1;
    m.Clear();
    EXPECT_TRUE(m.GetName().empty() && m.GetDetector1().empty() && m.GetDetector2().empty());
    EXPECT_EQ(m.call, 4);
}

TEST(TagMarker, CopiesTakeAllFourFieldsAndSelfAssignmentKeepsThem)
{
    TAGMARKER a;
    a.name = "M1";
    a.detector1 = "D1";
    a.detector2 = "D2";
    a.call = 2;

    TAGMARKER b(a);
    TAGMARKER c;
    c = a;
    for (const TAGMARKER* m : {&b, &c}) {
        EXPECT_EQ(m->name, "M1");
        EXPECT_EQ(m->detector1, "D1");
        EXPECT_EQ(m->detector2, "D2");
        EXPECT_EQ(m->call, 2);
    }
    // Going through a reference still assigns the object to itself; an assignment that emptied its
    // target first would lose the texts here.
    TAGMARKER& self = a;
    a = self;
    EXPECT_EQ(a.name, "M1");
    EXPECT_EQ(a.detector2, "D2");
    EXPECT_EQ(a.call, 2);
}

} // namespace
