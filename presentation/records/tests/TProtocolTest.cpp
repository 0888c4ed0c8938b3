/*
 * Checks the in-memory record two ways: a default-constructed one is read field by field against
 * its starting values, and the offsets of fields inside it are compared with fixed byte positions.
 * Both matter because records are copied whole, so a changed default or a moved field would reach
 * every reader of the record.
 */
#include "TProtocol.h"

#include <gtest/gtest.h>

namespace {

TEST(TProtocol, FreshRecordHoldsTheInitialValues)
{
    // Without an initialiser, a const object compiles only while every field has a default of its
    // own.
    const TAGTPROTOCOL p;
    EXPECT_EQ(p.reserved, 0u);
    EXPECT_EQ(p.stageCount, 0u);
    EXPECT_EQ(p.sampleVolume, 0u);
    EXPECT_EQ(p.z400Emulation, 1);
    EXPECT_EQ(p.appendMelting, 0u);
    EXPECT_EQ(p.meltingStartTemp, 600);
    // Walks all 17 stages and their 9 steps, though stageCount is 0, since unused entries must
    // hold the defaults too.
    for (const TAGTCYCLE& c : p.stages) {
        EXPECT_EQ(c.cyclingFlag, 0u);
        EXPECT_EQ(c.repetitions, 0u);
        EXPECT_EQ(c.stepCount, 0u);
        for (const TAGTSTEP& s : c.steps) {
            EXPECT_EQ(s.flags, 0u);
            EXPECT_EQ(s.ramp, 100u);
            EXPECT_EQ(s.temperature, 0u);
            EXPECT_EQ(s.holdTime, 0u);
            EXPECT_EQ(s.extensionTime, 0);
            EXPECT_EQ(s.extensionTemp, 0);
            EXPECT_EQ(s.reserved, 0u);
        }
    }
}

// Swapping two fields of equal width, such as ramp and temperature, leaves sizeof(TAGTSTEP) at 16,
// so the header's size assertions would still pass; these offsets catch it.
TEST(TProtocol, FieldsSitAtTheirNaturalOffsets)
{
    EXPECT_EQ(offsetof(TAGTSTEP, ramp), 4u);
    EXPECT_EQ(offsetof(TAGTSTEP, temperature), 6u);
    EXPECT_EQ(offsetof(TAGTSTEP, holdTime), 8u);
    EXPECT_EQ(offsetof(TAGTSTEP, extensionTime), 10u);
    EXPECT_EQ(offsetof(TAGTSTEP, extensionTemp), 12u);
    EXPECT_EQ(offsetof(TAGTSTEP, reserved), 14u);
    EXPECT_EQ(offsetof(TAGTCYCLE, repetitions), 4u);
    EXPECT_EQ(offsetof(TAGTCYCLE, stepCount), 6u);
    EXPECT_EQ(offsetof(TAGTPROTOCOL, stageCount), 4u);
    EXPECT_EQ(offsetof(TAGTPROTOCOL, sampleVolume), 6u);
}

} // namespace
