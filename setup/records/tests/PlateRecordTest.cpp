/*
 * Checks how a plate record creates, copies and searches its array of wells. Creation accepts
 * certain well counts and otherwise leaves a plate with count 0 and no array. Copies own separate
 * arrays, and a moved-from plate ends up empty. The two list queries treat their output
 * differently: GetDetectorsForTask appends to the caller's list, while GetSamplesForDetector
 * replaces it.
 */
#include "PlateGeometry.h"
#include "PlateRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TagPlate, CreationRuleSizesOnlyValidCounts)
{
    struct Case {
        int count;
        bool valid;
        int rows;
        int columns;
    } cases[] = {
        {24, true, 4, 6},     {48, true, 6, 8},    {72, true, 8, 12},     {96, true, 8, 12},
        {384, true, 16, 24},  {1536, true, 32, 48}, {0, false, 0, 0},      {100, false, 0, 0},
        {-24, false, 0, 0},   {1560, false, 0, 0},  {25, false, 0, 0},
    };
    for (const Case& c : cases) {
        TAGPLATE plate(c.count, "P");
        EXPECT_EQ(plate.name, "P");
        EXPECT_EQ(TAGPLATE::IsValidWellCount(c.count), c.valid) << c.count;
        if (!c.valid) {
            EXPECT_EQ(plate.wellCount, 0) << c.count;
            EXPECT_EQ(plate.wells, nullptr) << c.count;
            continue;
        }
        ASSERT_EQ(plate.wellCount, c.count);
        ASSERT_NE(plate.wells, nullptr);
        TAGWELL cleared;
        // The loop includes both 0 and the count: wells are indexed by their number from 1, so the
        // array has count + 1 elements.
        for (int n = 0; n <= c.count; ++n)
            ASSERT_TRUE(plate.wells[n].IsEqual(cleared)) << n;
        int rows = 0;
        int columns = 0;
        GetPlateGeometry(plate.wellCount, rows, columns);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(columns, c.columns);
    }

    TAGPLATE resized(96, "A");
    resized.wells[5].SetSampleName("old");
    // A refused count still discards the old wells and name, so the plate does not keep its 96
    // wells. The null name becomes an empty one.
    EXPECT_FALSE(resized.Create(100, static_cast<const char*>(nullptr)));
    EXPECT_EQ(resized.wellCount, 0);
    EXPECT_EQ(resized.wells, nullptr);
    EXPECT_EQ(resized.name, "");
    EXPECT_TRUE(resized.Create(48, "B"));
    EXPECT_EQ(ArrayText(resized.wells[5].sampleName), "") << "a new size starts cleared";
}

TEST(TagPlate, CopiesAreDeep)
{
    TAGPLATE a(96, "Plate 1");
    a.wells[96].SetSampleName("last");
    // IsEqual ignores the Ct status, so the copy's status is checked directly below.
    a.wells[1].ctStatus[0] = -105;

    TAGPLATE b(a);
    ASSERT_NE(b.wells.get(), a.wells.get());
    EXPECT_EQ(ArrayText(b.wells[96].sampleName), "last");
    EXPECT_EQ(b.wells[1].ctStatus[0], -105);
    b.wells[96].SetSampleName("changed");
    EXPECT_EQ(ArrayText(a.wells[96].sampleName), "last");

    TAGPLATE c(24, "small");
    c = a;
    EXPECT_EQ(c.wellCount, 96);
    EXPECT_EQ(c.name, "Plate 1");
    EXPECT_NE(c.wells.get(), a.wells.get());
    c = TAGPLATE();
    EXPECT_EQ(c.wellCount, 0);
    EXPECT_EQ(c.wells, nullptr);

    TAGPLATE moved(std::move(b));
    EXPECT_EQ(moved.wellCount, 96);
    // The count must drop to 0 together with the array, or loops over the moved-from plate would
    // follow a null pointer.
    EXPECT_EQ(b.wellCount, 0);
    EXPECT_EQ(b.wells, nullptr);

    // Deleting through CObject is defined only if its destructor is virtual, which also lets the
    // wells be freed.
    CObject* asObject = new TAGPLATE(1536, "big"); // destroyed through the base
    delete asObject;
}

TEST(TagPlate, DetectorsForATaskInOrderOfFirstAppearance)
{
    TAGPLATE plate(96, "");
    plate.wells[1].SetDetector(0, "A");
    plate.wells[1].SetTask(0, "Standard");
    plate.wells[3].SetDetector(0, "C");
    plate.wells[3].SetTask(0, "Unknown");
    plate.wells[3].SetDetector(1, "B");
    plate.wells[3].SetTask(1, "Standard");
    plate.wells[5].SetDetector(2, "A");
    plate.wells[5].SetTask(2, "Standard");
    plate.wells[7].SetDetector(0, "a");
    plate.wells[7].SetTask(0, "Standard");
    plate.wells[9].SetTask(0, "Standard"); // no detector: not listed

    CStringList list;
    // Well 1 gives "A" and slot 1 of well 3 gives "B"; the "A" in well 5 is a repeat, and "a" in
    // well 7 is a different name.
    plate.GetDetectorsForTask(list, "Standard");
    EXPECT_EQ(list, (CStringList{"A", "B", "a"}));

    CStringList kept = {"pre"};
    plate.GetDetectorsForTask(kept, static_cast<const char*>(nullptr));
    EXPECT_EQ(kept, CStringList{"pre"});
    plate.GetDetectorsForTask(kept, "Unknown");
    EXPECT_EQ(kept, (CStringList{"pre", "C"})) << "the caller empties the list";
    plate.GetDetectorsForTask(kept, "standard");
    EXPECT_EQ(kept.size(), 2u);

    TAGPLATE empty;
    empty.GetDetectorsForTask(list, "Standard");
    EXPECT_EQ(list.size(), 3u);
}

TEST(TagPlate, SamplesForADetectorEachOnce)
{
    TAGPLATE plate(24, "");
    // SetUse has to follow SetDetector, which sets the slot's use back to 1.
    auto setWell = [&](int n, const char* sample, int slot, const char* det, int use) {
        plate.wells[n].SetSampleName(sample);
        plate.wells[n].SetDetector(slot, det);
        plate.wells[n].SetUse(slot, use);
    };
    setWell(1, "S1", 0, "FAM", 1);
    setWell(2, "S2", 1, "FAM", 0);
    setWell(3, "S1", 0, "FAM", 1); // same sample again
    setWell(4, "", 0, "FAM", 1);   // no sample
    setWell(5, "S3", 0, "VIC", 1);
    setWell(6, "S4", 2, "fam", 1); // case-sensitive
    // The first slot naming the detector decides, even when a later one is used.
    setWell(7, "S5", 0, "FAM", 0);
    plate.wells[7].SetDetector(1, "FAM");

    CStringList list = {"stale"};
    // With false, samples whose detector slot is not in use are left out: S2 goes, and so does S5,
    // because slot 0 of well 7 has use 0 although slot 1 has use 1. The last argument true brings
    // both back.
    plate.GetSamplesForDetector("FAM", list, false);
    EXPECT_EQ(list, (CStringList{"S1"}));
    plate.GetSamplesForDetector("FAM", list, true);
    EXPECT_EQ(list, (CStringList{"S1", "S2", "S5"}));
    plate.GetSamplesForDetector("ROX", list, true);
    EXPECT_TRUE(list.empty());
}

} // namespace
