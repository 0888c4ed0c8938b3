/*
 * Exercises the well record TAGWELL and the two functions that translate task names between their
 * display and file forms. A well has four detector slots and two marker slots. The tests change it
 * through its setters and then often read the raw arrays, so that a getter cannot hide what a
 * setter stored. Rules that recur are that a bad slot number changes nothing in the record, that
 * some name scans end at an empty slot, and that IsEqual looks at a part of the record only.
 */
#include "WellRecord.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// Clear() has to bring back the constructor's values, so one well is filled with other values and
// cleared, and then it passes through the same checks as a newly built one.
TEST(TagWell, FreshAndClearedWellsHoldTheDefaults)
{
    TAGWELL dirty;
    dirty.SetSampleName("S");
    for (int s = 0; s < 4; ++s) {
        dirty.SetDetector(s, "D" + std::to_string(s));
        dirty.SetTask(s, "Standard");
        dirty.SetQuantity(s, 5.0f);
        dirty.SetUse(s, 0);
        dirty.ctStatus[s] = -105;
    }
    dirty.SetMarker(0, "M");
    dirty.SetMarkerCall(0, 1);
    dirty.markerFlag[1] = 7;
    dirty.description = "desc";
    dirty.valid = 0;
    dirty.omitted = 1;
    dirty.Clear();

    TAGWELL fresh;
    for (const TAGWELL* w : {&dirty, &fresh}) {
        EXPECT_EQ(ArrayText(w->sampleName), "");
        for (int s = 0; s < 4; ++s) {
            // The default task is one space, not an empty text. That is why HasTask() is true for
            // an untouched slot, while a slot whose task was set to "" has none.
            EXPECT_EQ(w->task[s], " ");
            // The bits are compared, which pins the default to a single float value, the one
            // nearest to -999.9, with no rounding in between.
            EXPECT_EQ(std::bit_cast<uint32_t>(w->quantity[s]), 0xC479F99Au);
            EXPECT_EQ(w->detectorUse[s], 1);
            EXPECT_EQ(w->ctStatus[s], 0);
            EXPECT_TRUE(w->HasTask(s));
            EXPECT_FALSE(w->HasDetector(s));
            EXPECT_EQ(ArrayText(w->detectorName[s]), "");
        }
        for (int m = 0; m < 2; ++m) {
            EXPECT_EQ(w->markerCall[m], 4);
            EXPECT_EQ(w->markerFlag[m], 0);
            EXPECT_EQ(ArrayText(w->markerName[m]), "");
        }
        EXPECT_EQ(w->description, "");
        EXPECT_EQ(w->valid, 1);
        EXPECT_EQ(w->omitted, 0);
        // The valid field is 1 here and IsValid() is still false, so the method does not simply
        // hand back the field.
        EXPECT_FALSE(w->IsValid());
        EXPECT_FALSE(w->HasSampleAndDetector());
        EXPECT_EQ(w->GetUsedDetectorCount(), 0);
    }
}

TEST(TagWell, SetQuantityKeepsOnlyQuantitiesInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The float nearest 1e-12 lies below it in double and is refused; the one
    // nearest 1e12 is exact and kept.
    struct Case {
        int slot;
        float q;
        bool ok;
        float stored; // what the slot holds after the call
    } cases[] = {
        {0, 0.0f, false, kQuantityNotSet},     {1, -3.0f, false, kQuantityNotSet},
        {2, 1e-13f, false, kQuantityNotSet},   {3, 2e12f, false, kQuantityNotSet},
        {0, 1e12f, true, 1e12f},               {1, 1e-12f, false, kQuantityNotSet},
        {2, 1.0001e-12f, true, 1.0001e-12f},   {3, 1234.5f, true, 1234.5f},
        {0, nan, false, kQuantityNotSet},      {1, inf, false, kQuantityNotSet},
    };
    for (const Case& c : cases) {
        TAGWELL w;
        // The slot starts with 77, so a refused quantity is seen to reset it to kQuantityNotSet.
        // With -3 in slot 1, SetQuantity returns false and the old 77 is gone as well.
        w.quantity[c.slot] = 77.0f;
        EXPECT_EQ(w.SetQuantity(c.slot, c.q), c.ok) << c.q;
        float out = 0.0f;
        w.GetQuantity(c.slot, out);
        EXPECT_EQ(out, c.stored) << c.q;
    }

    TAGWELL w;
    // A bad slot differs from a bad quantity: nothing is reset, and GetQuantity leaves the
    // caller's 3.0 alone.
    for (int bad : {-1, 4}) {
        EXPECT_FALSE(w.SetQuantity(bad, 5.0f));
        float out = 3.0f;
        w.GetQuantity(bad, out);
        EXPECT_EQ(out, 3.0f);
    }
    TAGWELL fresh;
    EXPECT_TRUE(w.IsEqual(fresh)) << "a bad slot stored something";
}

// Slots -1, 4 and 100 lie outside the four detector slots, and -1 and 2 outside the two marker
// slots. The outputs start with marker values, which shows whether a refused call wrote to them.
TEST(TagWell, SlotOperationsRefuseBadSlots)
{
    TAGWELL w;
    w.SetDetector(0, "FAM");
    w.SetTask(0, "NTC");
    for (int bad : {-1, 4, 100}) {
        CString out = "keep";
        EXPECT_FALSE(w.GetTask(bad, out));
        EXPECT_EQ(out, "keep");
        EXPECT_FALSE(w.SetTask(bad, "Standard"));
        EXPECT_FALSE(w.SetUse(bad, 0));
        EXPECT_FALSE(w.HasDetector(bad));
        EXPECT_FALSE(w.HasTask(bad));
        EXPECT_FALSE(w.IsDetectorUsed(bad));
        EXPECT_FALSE(w.IsTaskNTC(bad));
        // GetUse does write for a bad slot: the 9 becomes 0. GetTask and GetMarkerCall leave their
        // output as it was.
        int use = 9;
        w.GetUse(bad, use);
        EXPECT_EQ(use, 0);
        w.SetDetector(bad, "X");
    }
    for (int bad : {-1, 2}) {
        w.SetMarker(bad, "M");
        w.SetMarkerCall(bad, 1);
        int call = 9;
        w.GetMarkerCall(bad, call);
        EXPECT_EQ(call, 9);
    }
    TAGWELL expect;
    expect.SetDetector(0, "FAM");
    expect.SetTask(0, "NTC");
    EXPECT_TRUE(w.IsEqual(expect));
    // IsEqual ignores the marker calls, so a stray SetMarkerCall would pass the check above. The
    // calls are therefore read directly.
    EXPECT_EQ(w.markerCall[0], 4);
    EXPECT_EQ(w.markerCall[1], 4);
}

TEST(TagWell, TaskTests)
{
    using Test = bool (TAGWELL::*)(int) const;
    // Pairs a task name with the one predicate that may accept it. The two loops try all five
    // predicates on each name, and "IPC" against "IPC+" shows that the whole text must match and
    // not just its beginning.
    struct Case {
        const char* task;
        Test yes;
    } cases[] = {
        {"Standard", &TAGWELL::IsTaskStandard}, {"Unknown", &TAGWELL::IsTaskUnknown},
        {"NTC", &TAGWELL::IsTaskNTC},           {"IPC", &TAGWELL::IsTaskIPC},
        {"IPC+", &TAGWELL::IsTaskIPCPlus},
    };
    for (const Case& c : cases) {
        TAGWELL w;
        ASSERT_TRUE(w.SetTask(2, c.task));
        for (const Case& other : cases) {
            EXPECT_EQ((w.*other.yes)(2), other.yes == c.yes) << c.task << " tested as " << other.task;
            // Slot 1 was not set and still holds the default task, which none of the predicates
            // accept.
            EXPECT_FALSE((w.*other.yes)(1));
        }
    }
    TAGWELL w;
    w.SetTask(0, "standard"); // case-sensitive
    EXPECT_FALSE(w.IsTaskStandard(0));
    w.SetTask(0, "");
    EXPECT_FALSE(w.HasTask(0));
    CString out = "x";
    EXPECT_TRUE(w.GetTask(0, out));
    EXPECT_EQ(out, "");
}

TEST(TagWell, DetectorAndMarkerNames)
{
    TAGWELL w;
    // The slot is marked unused first, because a new well already has 1 there and the check below
    // would prove nothing.
    w.SetUse(1, 0);
    w.SetDetector(1, "VIC");
    EXPECT_EQ(w.detectorUse[1], 1) << "SetDetector marks the slot used";

    // The scan stops at the first empty slot.
    EXPECT_FALSE(w.HasDetectorNamed("VIC"));
    w.SetDetector(0, "FAM");
    EXPECT_TRUE(w.HasDetectorNamed("fam"));
    EXPECT_TRUE(w.HasDetectorNamed("vic"));
    EXPECT_FALSE(w.HasDetectorNamed(""));
    EXPECT_FALSE(w.HasDetectorNamed(static_cast<const char*>(nullptr)));

    // Only 255 bytes fit; the rest is cut and the field stays terminated.
    w.SetDetector(2, std::string(300, 'd'));
    EXPECT_EQ(ArrayText(w.detectorName[2]), std::string(255, 'd'));
    w.SetSampleName(std::string(400, 's'));
    EXPECT_EQ(ArrayText(w.sampleName), std::string(255, 's'));

    CStringList names = {"stale"};
    // The list is emptied before it is filled, so "stale" must not survive. The names come in slot
    // order.
    w.GetDetectorNames(names);
    EXPECT_EQ(names, (CStringList{"FAM", "VIC", std::string(255, 'd')}));

    w.SetMarker(1, "SNP");
    EXPECT_FALSE(w.HasMarkerNamed("snp")) << "the marker scan stops at the empty slot 0";
    w.SetMarker(0, "Locus");
    EXPECT_TRUE(w.HasMarkerNamed("LOCUS"));
    EXPECT_TRUE(w.HasMarkerNamed("snp"));
    w.SetMarkerCall(0, 1);
    // A null name empties the slot and also puts its call back to the default: the 1 set just
    // before becomes 4.
    w.SetMarker(0, static_cast<const char*>(nullptr));
    EXPECT_EQ(ArrayText(w.markerName[0]), "");
    EXPECT_EQ(w.markerCall[0], 4);
}

TEST(TagWell, UseAndStatusFindTheFirstExactSlot)
{
    TAGWELL w;
    w.SetDetector(0, "FAM");
    w.SetDetector(1, "VIC");
    w.SetDetector(3, "FAM");
    w.SetTask(3, "NTC");

    w.SetDetectorUse("fam", 0); // case-sensitive: no match
    EXPECT_EQ(w.detectorUse[0], 1);
    w.SetDetectorUse("FAM", 0);
    EXPECT_EQ(w.detectorUse[0], 0);
    EXPECT_EQ(w.detectorUse[3], 1);
    EXPECT_FALSE(w.IsDetectorUsed(0));
    EXPECT_EQ(w.GetUsedDetectorCount(), 2);
    // A use value of 2 separates the two readings of use. IsDetectorUsed(1) wants exactly 1 and
    // says no, while the count takes slots 1 (value 2) and 3 (value 1) and gives 2.
    w.SetUse(1, 2);
    EXPECT_FALSE(w.IsDetectorUsed(1)) << "used means exactly 1";
    EXPECT_EQ(w.GetUsedDetectorCount(), 2) << "counted when nonzero";
    w.SetUse(1, 1);

    // The status goes to the first slot with that name even when the slot is unused, as slot 0 is
    // here, and the second FAM in slot 3 keeps its 0.
    EXPECT_TRUE(w.SetDetectorStatus("FAM", -103));
    EXPECT_EQ(w.ctStatus[0], -103);
    EXPECT_EQ(w.ctStatus[3], 0);
    EXPECT_FALSE(w.SetCtStatus("ROX", -105));
    int status = 42;
    EXPECT_FALSE(w.GetDetectorStatus("vic", status));
    EXPECT_EQ(status, 42);
    EXPECT_TRUE(w.GetCtStatus("FAM", status));
    EXPECT_EQ(status, -103);

    // Slot 0 is unused and noisy; slot 3 holds the same detector, usable.
    EXPECT_TRUE(w.IsDetectorReady("FAM"));
    // Once slot 3 is noisy too, no FAM slot is ready, which shows that slot 3 gave the answer
    // before. Slot 2 is empty, so this search goes on past an empty slot, unlike HasDetectorNamed.
    w.ctStatus[3] = -105;
    EXPECT_FALSE(w.IsCTReady("FAM"));
    EXPECT_TRUE(w.IsDetectorNTC("FAM"));
    EXPECT_FALSE(w.IsNTC("VIC"));

    w.SetAllDetectorStatus(-105);
    EXPECT_EQ(w.ctStatus[1], -105);
    EXPECT_EQ(w.ctStatus[2], 0) << "a slot without a detector keeps its status";
    w.SetAllCtStatus(0);
    EXPECT_EQ(w.ctStatus[0], 0);

    EXPECT_FALSE(w.SetDetectorStatus("", -103)) << "an empty name never matches an empty slot";
    EXPECT_EQ(w.ctStatus[2], 0);
}

TEST(TagWell, MarkerCallsAndFlagsByName)
{
    TAGWELL w;
    w.SetMarker(0, "M1");
    w.SetMarker(1, "M1");
    // Writing by marker name reaches both slots that carry it, whereas the detector setters by
    // name stop at the first match.
    w.SetMarkerCallByName("M1", 2);
    EXPECT_EQ(w.markerCall[0], 2);
    EXPECT_EQ(w.markerCall[1], 2) << "every scanned slot with the name";
    w.SetMarkerCallByName("m1", 3);
    EXPECT_EQ(w.markerCall[0], 2) << "case-sensitive";
    w.SetMarkerFlagByName("M1", 1);
    EXPECT_EQ(w.markerFlag[0], 1);
    EXPECT_EQ(w.markerFlag[1], 1);

    TAGWELL gap;
    gap.SetMarker(1, "M2");
    gap.SetMarkerCallByName("M2", 0);
    gap.SetMarkerFlagByName("M2", 1);
    EXPECT_EQ(gap.markerCall[1], 4) << "the scan stops at the empty slot 0";
    EXPECT_EQ(gap.markerFlag[1], 0);
    gap.SetMarkerCallByName("", 0);
    EXPECT_EQ(gap.markerCall[0], 4);

    int call = 0;
    w.GetMarkerCall(1, call);
    EXPECT_EQ(call, 2);
}

TEST(TagWell, IsEqualComparesTheSetupOnly)
{
    // Builds the same well anew on each call, so that a change made in one case cannot leak into
    // the next.
    auto base = [] {
        TAGWELL w;
        w.SetSampleName("S1");
        w.SetDetector(0, "FAM");
        w.SetTask(0, "Standard");
        w.SetQuantity(0, 10.0f);
        w.SetMarker(0, "M");
        w.description = "d";
        return w;
    };
    struct Case {
        const char* what;
        std::function<void(TAGWELL&)> change;
        bool equal;
    } cases[] = {
        {"ctStatus", [](TAGWELL& w) { w.ctStatus[0] = -103; }, true},
        {"markerCall", [](TAGWELL& w) { w.markerCall[1] = 0; }, true},
        {"markerFlag", [](TAGWELL& w) { w.markerFlag[0] = 1; }, true},
        {"valid", [](TAGWELL& w) { w.valid = 0; }, true},
        {"omitted", [](TAGWELL& w) { w.omitted = 1; }, false},
        {"description", [](TAGWELL& w) { w.description = "D"; }, false},
        {"sample case", [](TAGWELL& w) { w.SetSampleName("s1"); }, false},
        {"detector", [](TAGWELL& w) { w.SetDetector(3, "VIC"); }, false},
        {"task", [](TAGWELL& w) { w.SetTask(2, "Unknown"); }, false},
        {"quantity", [](TAGWELL& w) { w.SetQuantity(0, 10.5f); }, false},
        {"use", [](TAGWELL& w) { w.SetUse(1, 0); }, false},
        {"marker", [](TAGWELL& w) { w.SetMarker(1, "N"); }, false},
        // Bytes after the terminator are no part of the name.
        {"garbage after name", [](TAGWELL& w) { w.detectorName[0][200] = 'z'; }, true},
    };
    for (const Case& c : cases) {
        TAGWELL a = base();
        TAGWELL b = base();
        c.change(b);
        EXPECT_EQ(a.IsEqual(b), c.equal) << c.what;
        // Asked in both directions, since a comparison that looks at one side only could give two
        // different answers.
        EXPECT_EQ(b.IsEqual(a), c.equal) << c.what;
        TAGWELL copy;
        copy = b;
        EXPECT_TRUE(copy.IsEqual(b)) << c.what;
        // IsEqual would answer true even if the assignment had dropped these fields, so they are
        // compared one by one.
        EXPECT_EQ(copy.ctStatus[0], b.ctStatus[0]) << "assignment copies what IsEqual ignores";
        EXPECT_EQ(copy.markerCall[1], b.markerCall[1]);
        EXPECT_EQ(copy.markerFlag[0], b.markerFlag[0]);
        EXPECT_EQ(copy.valid, b.valid);
    }
    TAGWELL self = base();
    self = *&self;
    EXPECT_TRUE(self.IsEqual(base()));
}

// TaskDisplayForm takes either form, so a text already in display form comes back unchanged.
// Matching is case-sensitive ("stnd" gives null), and the blank task has a display form but no
// file form.
TEST(TaskVocabulary, BothFormsMapToTheDisplayForm)
{
    struct Case {
        const char* display;
        const char* file;
    } cases[] = {{"Standard", "STND"}, {"Unknown", "UNKN"}, {"NTC", "NTC"},   {"IPC", "IPC"},
                 {"IPC+", "IPC+"},     {"ENDO", "ENDO"},    {"Target", "TRGT"}};
    for (const Case& c : cases) {
        ASSERT_NE(TaskFileForm(c.display), nullptr) << c.display;
        EXPECT_STREQ(TaskFileForm(c.display), c.file);
        EXPECT_STREQ(TaskDisplayForm(c.file), c.display);
        EXPECT_STREQ(TaskDisplayForm(c.display), c.display);
    }
    EXPECT_EQ(TaskFileForm(" "), nullptr);
    EXPECT_STREQ(TaskDisplayForm(" "), " ");
    EXPECT_EQ(TaskDisplayForm("stnd"), nullptr);
    EXPECT_EQ(TaskFileForm("Custom"), nullptr);
}

} // namespace
