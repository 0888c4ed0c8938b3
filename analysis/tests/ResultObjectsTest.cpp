/*
 * Checks the result containers that hand curves to readers: clipped (Rn) matrices, multicomponent
 * matrices and melting points. The first tests fill a matrix by 1-based row and column with values
 * that tell their place, wrap it, and read names and rows back by 0-based index. Later tests refit
 * one container to new shapes and follow its stamp, which a writer renews, a read-only access
 * keeps, and a getter handing out writable values clears to 0. KeptSince then tells a reader
 * holding an old stamp how many leading values still stand.
 */
#include "KXResultObjects.h"

#include <gtest/gtest.h>

#include <memory>

namespace result_objects_test {

// Detectors x (cycles + 1): row r holds r*100 + column.
CDetectorMatrix* Reporter(const std::vector<std::string>& names, long cycles)
{
    // The column past the last cycle is part of the stored shape; GetCycleCount leaves it out, so
    // 41 columns read as 40 cycles.
    auto* m = new CDetectorMatrix(static_cast<long>(names.size()), cycles + 1, names);
    for (long r = 1; r <= m->GetNumRows(); ++r)
        for (long c = 1; c <= m->GetNumCols(); ++c)
            m->SetAt(r, c, static_cast<float>(r * 100 + c));
    return m;
}

TEST(CKXClippedMatrix, CountsNamesAndLookupIgnoringCase)
{
    std::unique_ptr<IKXClippedMatrix> m(new CKXClippedMatrix(Reporter({"FAM-GAPDH", "VIC"}, 40)));
    EXPECT_EQ(m->GetDetectorCount(), 2);
    EXPECT_EQ(m->GetCycleCount(), 40);
    EXPECT_EQ(m->GetDetectorName(1), "VIC");
    EXPECT_EQ(m->GetDetectorName(2), "");
    EXPECT_EQ(m->GetDetectorName(-1), "");

    struct Case {
        const char* name;
        float first; // 0 for not found
    } cases[] = {{"FAM-GAPDH", 101}, {"fam-gapdh", 101}, {"vic", 201}, {"ROX", 0}, {"", 0}, {nullptr, 0}};
    // Row 1 starts at 101 and row 2 at 201, so the first value tells which row a name found. An
    // empty or null name finds none.
    for (const Case& c : cases) {
        float* v = m->GetClippedValuesByProbeName(c.name);
        if (c.first == 0) {
            EXPECT_EQ(v, nullptr) << (c.name ? c.name : "null");
        } else {
            ASSERT_NE(v, nullptr) << c.name;
            EXPECT_EQ(v[0], c.first);
            EXPECT_EQ(v[39], c.first + 39) << "cycles follow one after the other";
        }
    }

    // No columns at all: the cycle count stops at 0 instead of becoming -1, and even a known name
    // has no row to point to.
    std::unique_ptr<IKXClippedMatrix> empty(new CKXClippedMatrix(new CDetectorMatrix(2, 0, {"A", "B"})));
    EXPECT_EQ(empty->GetCycleCount(), 0);
    EXPECT_EQ(empty->GetClippedValuesByProbeName("A"), nullptr);
    std::unique_ptr<IKXClippedMatrix> none(new CKXClippedMatrix(nullptr));
    EXPECT_EQ(none->GetDetectorCount(), 0);
    EXPECT_EQ(none->GetClippedValuesByProbeName("A"), nullptr);
}

TEST(CKXMCMatrix, TransposesFramesByDyesAndLooksUpExactly)
{
    // 3 frames x 2 dyes: frame f, dye d holds 10*f + d.
    auto* m = new CMatrix(3, 2);
    for (long f = 1; f <= 3; ++f)
        for (long d = 1; d <= 2; ++d)
            m->SetAt(f, d, static_cast<float>(10 * f + d));
    std::unique_ptr<IKXMCMatrix> mc(new CKXMCMatrix(m, {"FAM", "ROX"}));
    EXPECT_EQ(mc->GetDyeCount(), 2);
    EXPECT_EQ(mc->GetCycleCount(), 3);
    // The name holds text before each call, so an index out of range has to clear it, not leave
    // it.
    CString name = "stale";
    mc->GetDyeName(1, name);
    EXPECT_EQ(name, "ROX");
    mc->GetDyeName(2, name);
    EXPECT_EQ(name, "");

    // The matrix came as frames by dyes, but a dye's frames are read one after the other: 12, 22,
    // 32.
    float* rox = mc->GetDyeValues("ROX");
    ASSERT_NE(rox, nullptr);
    EXPECT_EQ(rox[0], 12.0f);
    EXPECT_EQ(rox[1], 22.0f);
    EXPECT_EQ(rox[2], 32.0f);
    EXPECT_EQ(mc->GetDyeValues("rox"), nullptr) << "multicomponent names are case-sensitive";

    // More names than dye rows: the extra name has no values.
    std::unique_ptr<IKXMCMatrix> odd(new CKXMCMatrix(new CMatrix(3, 1), {"FAM", "ROX"}));
    EXPECT_NE(odd->GetDyeValues("FAM"), nullptr);
    EXPECT_EQ(odd->GetDyeValues("ROX"), nullptr);
}

TEST(CKXMeltingPoints, ThreeTaggedRowsPerDetector)
{
    const std::string t = kMeltTempTag, r = kMeltReporterTag, d = kMeltDerivativeTag;
    auto* m = new CDetectorMatrix(6, 50, {d + "SYBR", r + "SYBR", t + "SYBR", d + "Probe2", r + "Probe2", t + "Probe2"});
    // Each row starts with its own number, so a getter shows which row it picked: 1, 2 and 3 for
    // SYBR's derivative, reporter and temperature, 4 to 6 for Probe2's.
    for (long row = 1; row <= 6; ++row)
        m->SetAt(row, 1, static_cast<float>(row));
    std::unique_ptr<IKXMeltingPoints> mp(new CKXMeltingPoints(m));
    EXPECT_EQ(mp->GetPointCount(), 48) << "columns less 2";
    EXPECT_EQ(mp->GetDetectorCount(), 2);
    EXPECT_EQ(mp->GetDetectorName(0), "SYBR");
    EXPECT_EQ(mp->GetDetectorName(1), "Probe2");
    EXPECT_EQ(mp->GetDetectorName(2), "");

    ASSERT_NE(mp->GetNegativeDerivative("sybr"), nullptr);
    EXPECT_EQ(mp->GetNegativeDerivative("sybr")[0], 1.0f);
    EXPECT_EQ(mp->GetSmoothedCurve("SYBR")[0], 2.0f);
    EXPECT_EQ(mp->GetTemperatures("probe2")[0], 6.0f);
    EXPECT_EQ(mp->GetTemperatures("nothing"), nullptr);
    EXPECT_EQ(mp->GetTemperatures(nullptr), nullptr);

    // A name that is only the tag keeps it; rows not a multiple of 3 round down.
    std::unique_ptr<IKXMeltingPoints> bare(new CKXMeltingPoints(new CDetectorMatrix(4, 1, {d, r, t, "x"})));
    EXPECT_EQ(bare->GetDetectorName(0), d);
    // 4 / 3 gives one detector, and 1 column less 2 would be -1.
    EXPECT_EQ(bare->GetDetectorCount(), 1);
    EXPECT_EQ(bare->GetPointCount(), 0) << "never below 0";
}

// A result refitted reads as one made with that shape and those names,
// whether it held nothing or another shape before.
TEST(ResultObjects, RefittedTheyReadAsMadeSo)
{
    CKXClippedMatrix rn;
    EXPECT_EQ(rn.GetDetectorCount(), 0);
    // One cycle more, then far fewer: neither the count nor the rows may keep anything of the
    // shape before.
    for (long cycles : {40L, 41L, 12L}) {
        CDetectorMatrix& m = rn.Refit(2, cycles + 1, {"FAM", "VIC"});
        m.SetAt(2, cycles, 5.0f);
        EXPECT_EQ(rn.GetDetectorCount(), 2);
        EXPECT_EQ(rn.GetCycleCount(), cycles);
        EXPECT_EQ(rn.GetDetectorName(1), "VIC");
        ASSERT_NE(rn.GetClippedValuesByProbeName("vic"), nullptr);
        EXPECT_EQ(rn.GetClippedValuesByProbeName("vic")[cycles - 1], 5.0f);
    }
    rn.Refit(1, 13, {"ROX"});
    EXPECT_EQ(rn.GetDetectorCount(), 1);
    EXPECT_EQ(rn.GetClippedValuesByProbeName("VIC"), nullptr);

    CKXMCMatrix mc;
    EXPECT_EQ(mc.GetDyeValues("FAM"), nullptr);
    bool kept = true;
    // Refit gives out dyes by frames, the other way round from the matrix the constructor takes,
    // so dye 3 at frame 20 is ROX at index 19.
    mc.Refit(3, 20, {"FAM", "VIC", "ROX"}, kept).SetAt(3, 20, 4.0f);
    EXPECT_FALSE(kept);
    EXPECT_EQ(mc.GetDyeCount(), 3);
    EXPECT_EQ(mc.GetCycleCount(), 20);
    EXPECT_EQ(mc.DyeValues("ROX")[19], 4.0f);
    mc.Refit(3, 21, {"FAM", "VIC", "ROX"}, kept).SetAt(3, 21, 5.0f);
    EXPECT_TRUE(kept) << "a frame more fits the room";
    EXPECT_EQ(mc.DyeValues("ROX")[19], 4.0f);
    mc.Refit(2, 21, {"FAM", "ROX"}, kept).SetAt(2, 21, 6.0f);
    EXPECT_FALSE(kept) << "other names";
    EXPECT_EQ(mc.GetDyeCount(), 2);
    EXPECT_EQ(mc.GetCycleCount(), 21);
    EXPECT_EQ(mc.GetDyeValues("VIC"), nullptr);
    EXPECT_EQ(mc.GetDyeValues("ROX")[20], 6.0f);

    // Values handed out to be written lose their stamp; read, they keep it.
    const uint64_t stamp = mc.Restamp();
    EXPECT_NE(stamp, 0u);
    EXPECT_NE(mc.Restamp(), stamp) << "each writing its own";
    ReadDyeValues(mc, "FAM");
    EXPECT_NE(mc.Stamp(), 0u);
    // The caller may write through the pointer, so the result can no longer vouch for its values;
    // 0 stands for that state.
    mc.GetDyeValues("FAM");
    EXPECT_EQ(mc.Stamp(), 0u);

    // An Rn matrix keeps its rows in place as its cycles grow, and its stamp
    // as mc's.
    rn.RefitKeepingRows(2, 21, {"FAM", "VIC"}, kept).SetAt(1, 20, 3.0f);
    EXPECT_FALSE(kept) << "rows packed before";
    rn.RefitKeepingRows(2, 22, {"FAM", "VIC"}, kept);
    EXPECT_TRUE(kept) << "a cycle more fits the room";
    EXPECT_EQ(rn.Row("fam")[19], 3.0f);
    EXPECT_EQ(rn.GetCycleCount(), 21);
    rn.Restamp();
    ReadClippedValues(rn, "FAM");
    EXPECT_NE(rn.Stamp(), 0u) << "read only";
    rn.GetClippedValuesByProbeName("FAM");
    EXPECT_EQ(rn.Stamp(), 0u) << "handed out";

    const std::string t = kMeltTempTag, r = kMeltReporterTag, d = kMeltDerivativeTag;
    CKXMeltingPoints melt;
    // Melt rows are 30 columns wide for 28 points, and Row reaches them all: column 30 is index
    // 29, past the last point.
    melt.Refit(6, 30, {d + "A", r + "A", t + "A", d + "B", r + "B", t + "B"}, kept).SetAt(6, 30, 9.0f);
    EXPECT_EQ(melt.GetDetectorCount(), 2);
    EXPECT_EQ(melt.GetPointCount(), 28);
    melt.Refit(6, 31, {d + "A", r + "A", t + "A", d + "B", r + "B", t + "B"}, kept);
    EXPECT_TRUE(kept) << "a point more fits the room";
    EXPECT_EQ(melt.Row(kMeltTempTag, "B")[29], 9.0f);
    melt.Refit(3, 31, {d + "B", r + "B", t + "B"}, kept).SetAt(3, 1, 8.0f);
    EXPECT_FALSE(kept) << "other names";
    EXPECT_EQ(melt.GetDetectorCount(), 1);
    EXPECT_EQ(melt.GetPointCount(), 29);
    EXPECT_EQ(melt.GetDetectorName(0), "B");
    EXPECT_EQ(melt.GetTemperatures("A"), nullptr);
    EXPECT_NE(melt.Restamp(), 0u);
    EXPECT_NE(melt.Row(kMeltTempTag, "b"), nullptr);
    EXPECT_NE(melt.Stamp(), 0u) << "read only";
    EXPECT_EQ(melt.GetTemperatures("b")[0], 8.0f);
    EXPECT_EQ(melt.Stamp(), 0u) << "handed out";
}

// How many leading values a result still holds as a reader last saw them,
// writing after writing.
TEST(ResultObjects, KeptSinceCountsOnlyTheWritingAfterTheOneSeen)
{
    CKXMCMatrix mc;
    EXPECT_EQ(mc.KeptSince(0), 0u);
    // The argument says how many leading values this writing left alone; SIZE_MAX stands for all
    // of them.
    const uint64_t first = mc.Restamp(7);
    EXPECT_EQ(mc.KeptSince(first), SIZE_MAX) << "nothing written since";
    EXPECT_EQ(mc.KeptSince(0), 0u) << "never seen";
    const uint64_t second = mc.Restamp(5);
    EXPECT_EQ(mc.KeptSince(first), 5u);
    EXPECT_EQ(mc.KeptSince(second), SIZE_MAX);
    // Only the last writing's count is remembered. The first reader missed two, so it gets 0
    // although 5 and 9 values were left alone.
    const uint64_t third = mc.Restamp(9);
    EXPECT_EQ(mc.KeptSince(first), 0u) << "two writings since";
    EXPECT_EQ(mc.KeptSince(second), 9u);
    // This matrix has no FAM row, yet asking for one counts as handing out values.
    mc.GetDyeValues("FAM");
    EXPECT_EQ(mc.KeptSince(third), 0u) << "handed out";
    // The count of 4 refers to the unstamped state before it, so no reader of an earlier stamp can
    // use it.
    mc.Restamp(4);
    EXPECT_EQ(mc.KeptSince(third), 0u) << "written after being handed out";

    CKXMCMatrix other;
    EXPECT_EQ(other.KeptSince(other.Restamp()), SIZE_MAX);
    EXPECT_EQ(other.KeptSince(third), 0u) << "another result's stamp";
}

} // namespace result_objects_test
