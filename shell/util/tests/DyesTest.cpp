/*
 * Checks how dye records are loaded, filtered, looked up and freed, with a reader function
 * installed by the test in place of a real calibration file. The reader is shared state and fills
 * a list of heap records that somebody must free: GetCalibratedDyeNames frees what it loaded,
 * while a caller that holds a list itself empties it through TakeDyeListEntry and FreeDyeList.
 */
#include "UtilTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using orvex::testing::TempRootTest;

namespace {

// The four values count up from first, so 20 gives 20, 21, 22, 23 and a copied value shows its
// record and position. The record is on the heap and passes to the list that receives it.
CDyeListEntry* NewEntry(const char* name, int index, float first = 0.0f)
{
    auto* e = new CDyeListEntry;
    e->m_Name = name;
    e->m_Index = index;
    for (int i = 0; i < 4; ++i)
        e->m_Values[i] = first + float(i);
    return e;
}

// Counts the records alive, so a test sees that every one was freed.
int g_alive = 0;
// The base destructor is virtual, so a delete through CDyeListEntry* still lowers the count.
struct CountedEntry : CDyeListEntry {
    CountedEntry() { ++g_alive; }
    ~CountedEntry() override { --g_alive; }
};

CDyeListEntry* Counted(const char* name, int index)
{
    auto* e = new CountedEntry;
    e->m_Name = name;
    e->m_Index = index;
    return e;
}

class DyesTest : public TempRootTest {
protected:
    // The reader may hold references to locals of the test body, so it must not stay installed
    // after the test.
    ~DyesTest() override { SetCalibrationDyeListReader(nullptr); }
};

TEST_F(DyesTest, WithoutAReaderThereAreNoDyes)
{
    CObList list;
    EXPECT_FALSE(LoadCalibrationDyes(list));
    EXPECT_TRUE(list.empty());
    CStringList names;
    GetCalibratedDyeNames(names);
    EXPECT_TRUE(names.empty());
}

TEST_F(DyesTest, TheReaderIsAskedForTheCalibrationFile)
{
    std::vector<std::string> asked;
    // Leaves the list empty but reports success; the load succeeds on the reader's word, not on
    // the number of records.
    SetCalibrationDyeListReader([&](const CString& path, CObList&) {
        asked.push_back(path);
        return true;
    });
    CObList list;
    EXPECT_TRUE(LoadCalibrationDyes(list));
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    LoadCalibrationDyes(list);
    EXPECT_EQ(asked, (std::vector<std::string>{(HomeDir() / "Calibration" / "Calibration.bin").string(),
                                               (HomeDir() / "Calibration" / "SimCalibration.bin").string()}));
}

TEST_F(DyesTest, CalibratedNamesAreTheValidNamesOfWellZeroInFileOrder)
{
    // FAM with 3 and TAMRA with -1 fall out by index; "(none)", "<NONE>" and the empty name fall
    // out as names. The second VIC stays, since duplicates are not merged.
    SetCalibrationDyeListReader([](const CString&, CObList& list) {
        for (auto [name, index] : std::vector<std::pair<const char*, int>>{
                 {"VIC", 0}, {"FAM", 3}, {"(none)", 0}, {"ROX", 0}, {"", 0}, {"FAM", 0}, {"<NONE>", 0}, {"TAMRA", -1}, {"VIC", 0}})
            list.push_back(Counted(name, index));
        return true;
    });
    CStringList names = {"already"};
    GetCalibratedDyeNames(names);
    EXPECT_EQ(names, (CStringList{"already", "VIC", "ROX", "FAM", "VIC"}));
    EXPECT_EQ(g_alive, 0) << "every record is freed, taken or not";
}

TEST_F(DyesTest, FindDyeListEntryMatchesNameAndIndexExactly)
{
    // The records differ from one another only in index or in letter case, so a loose match would
    // return the wrong values.
    CObList list = {NewEntry("FAM", 0, 10.0f), NewEntry("FAM", 5, 20.0f), NewEntry("fam", 5, 30.0f)};
    float values[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(FindDyeListEntry(list, "FAM", 5, values, 4));
    EXPECT_EQ(values[0], 20.0f);
    EXPECT_EQ(values[3], 23.0f);
    float two[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(FindDyeListEntry(list, "fam", 5, two, 2));
    EXPECT_EQ(two[1], 31.0f);
    EXPECT_EQ(two[2], -1.0f) << "no more than count";
    float many[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_TRUE(FindDyeListEntry(list, "FAM", 0, many, 8));
    EXPECT_EQ(many[4], -1.0f) << "no more than four";
    // A null buffer is allowed and turns the call into a plain test for presence.
    EXPECT_TRUE(FindDyeListEntry(list, "FAM", 0, nullptr, 4));
    EXPECT_FALSE(FindDyeListEntry(list, "FAM", 1, values, 4));
    EXPECT_FALSE(FindDyeListEntry(list, "VIC", 0, values, 4));
    EXPECT_FALSE(FindDyeListEntry(list, nullptr, 0, values, 4));
    CString name;
    // Takes the FAM record of index 0 out of the list. The two left have index 5, so the next call
    // finds nothing.
    EXPECT_TRUE(TakeDyeListEntry(list, name));
    EXPECT_EQ(name, "FAM");
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(TakeDyeListEntry(list, name)) << "no record of well 0 left";
    FreeDyeList(list);
    EXPECT_TRUE(list.empty());
}

} // namespace
