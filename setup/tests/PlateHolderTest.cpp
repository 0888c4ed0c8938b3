// The well setup and its plate holder: sizing, single wells, the notices a
// changed well sends, and the answers without a holder or a plate.

#include "CSHTestDoc.h"
#include "RequestIds.h"

#include <gtest/gtest.h>

namespace {

// An empty string passes its slot over but still counts it, so {"", "B"} fills slot 1 and leaves
// slot 0 empty.
TAGWELL WellWith(const char* sample, std::initializer_list<const char*> detectors)
{
    TAGWELL w;
    w.SetSampleName(sample);
    int s = 0;
    for (const char* d : detectors) {
        if (*d)
            w.SetDetector(s, d);
        ++s;
    }
    return w;
}

struct NewPlateCase {
    int rows, columns;
    long answer;
    int wells, rowCount, columnCount;
};

TEST(WellSetup, NewPlateSizesThePlateOrRefusesTheCount)
{
    // 7 x 12 makes 84 wells and 0 x 0 makes none, neither of them a plate size: the answer is 50
    // and no plate results, yet the row and column counts still read 8 and 12.
    const NewPlateCase cases[] = {
        {8, 12, 0, 96, 8, 12},
        {7, 12, 50, 0, 8, 12},
        {16, 24, 0, 384, 16, 24},
        {0, 0, 50, 0, 8, 12},
    };
    for (const NewPlateCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
        CSHTestDoc doc;
        CSHWellSetup setup;
        // A plate from before, with a filled well: every NewPlate starts afresh.
        ASSERT_EQ(setup.NewPlate("old", &doc, 8, 12).GetID(), 0);
        TAGWELL filled = WellWith("S", {"A"});
        setup.SetWell(0, &filled);

        CSHTestDoc other;
        EXPECT_EQ(setup.NewPlate("P", &other, c.rows, c.columns).GetID(), c.answer);
        EXPECT_EQ(setup.GetWellCount(), c.wells);
        EXPECT_EQ(setup.GetRowCount(), c.rowCount);
        EXPECT_EQ(setup.GetColumnCount(), c.columnCount);
        // Not null to begin with, so a null afterwards can only have been written by GetPlate.
        TAGPLATE* plate = reinterpret_cast<TAGPLATE*>(1);
        setup.GetPlate(plate);
        if (c.answer == 0) {
            EXPECT_EQ(setup.GetDocument(), &other);
            ASSERT_NE(plate, nullptr);
            EXPECT_EQ(plate->name, "P");
            // The array has one entry more than the plate has wells: well n is at wells[n] and
            // entry 0 belongs to no well, hence the inclusive bound.
            for (int n = 0; n <= plate->wellCount; ++n)
                ASSERT_TRUE(plate->wells[n].IsEqual(TAGWELL())) << "well " << n;
        } else {
            // The old document stays; the fresh holder has no plate.
            EXPECT_EQ(setup.GetDocument(), &doc);
            EXPECT_EQ(plate, nullptr);
            TAGWELL w;
            EXPECT_EQ(setup.GetWell(0, &w).GetID(), 50);
            EXPECT_EQ(setup.SetWell(0, &filled).GetID(), 50);
        }
    }
}

TEST(WellSetup, WellIndexesAndRecords)
{
    // The index counts from 0 and the plate's wells from 1, so index 95 reaches well 96. A
    // negative index answers 0 on a store and stores nothing, even with a null record, so it is
    // looked at before the record; a read with it answers 50.
    struct Case {
        int index;
        bool nullRecord;
        long getAnswer, setAnswer;
        int storedWell; // the plate well the store reached, -1 for none
    };
    const Case cases[] = {
        {-1, false, 50, 0, -1}, {0, false, 0, 0, 1},   {95, false, 0, 0, 96},
        {96, false, 50, 50, -1}, {0, true, 50, 50, -1}, {-1, true, 50, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index) + (c.nullRecord ? " null" : ""));
        CSHTestDoc doc;
        TAGWELL given = WellWith("new", {"A"});
        EXPECT_EQ(doc.setup.SetWell(c.index, c.nullRecord ? nullptr : &given).GetID(), c.setAnswer);
        TAGPLATE* plate = nullptr;
        doc.setup.GetPlate(plate);
        // Goes over the whole array, so a store that landed in a neighbouring entry or in entry 0
        // fails as well.
        for (int n = 0; n <= 96; ++n)
            ASSERT_EQ(ArrayText(plate->wells[n].sampleName) == "new", n == c.storedWell) << "well " << n;

        // A read that fails must leave the caller's record as it was, which this name shows.
        TAGWELL out = WellWith("untouched", {});
        EXPECT_EQ(doc.setup.GetWell(c.index, c.nullRecord ? nullptr : &out).GetID(), c.getAnswer);
        if (c.getAnswer == 0)
            EXPECT_TRUE(out.IsEqual(plate->wells[c.index + 1]));
        else
            EXPECT_EQ(ArrayText(out.sampleName), "untouched");
    }
}

TEST(WellSetup, GetWellCopiesTheLastWell)
{
    CSHTestDoc doc;
    doc.PutWell(96, WellWith("last", {"A", "B"}));
    TAGWELL out;
    ASSERT_EQ(doc.setup.GetWell(95, &out).GetID(), 0);
    EXPECT_EQ(ArrayText(out.sampleName), "last");
    EXPECT_EQ(ArrayText(out.detectorName[1]), "B");
}

TEST(WellSetup, AChangedWellIsRedrawnAndMarksTheDocument)
{
    struct Case {
        const char* what;
        int plateSize, index;
        void (*change)(TAGWELL&);
        const char* redraw; // null: no notice at all
    };
    // The notice gives the well's row and column from 0, twice, as a range of one cell: index 13
    // on 12 columns is row 1, column 1; index 95 is row 7, column 11; index 25 on 24 columns is
    // row 1, column 1 again. The last three cases change nothing or only fields that IsEqual
    // ignores, and stay silent.
    const Case cases[] = {
        {"sample name of well 14", 96, 13, [](TAGWELL& w) { w.SetSampleName("changed"); }, "RedrawWellRange 1 1 1 1"},
        {"task of well 1", 96, 0, [](TAGWELL& w) { w.SetTask(0, "NTC"); }, "RedrawWellRange 0 0 0 0"},
        {"use flag of well 96", 96, 95, [](TAGWELL& w) { w.SetUse(3, 0); }, "RedrawWellRange 7 11 7 11"},
        {"well 26 of 384", 384, 25, [](TAGWELL& w) { w.omitted = 1; }, "RedrawWellRange 1 1 1 1"},
        {"an equal record", 96, 13, [](TAGWELL&) {}, nullptr},
        {"Ct status only", 96, 13, [](TAGWELL& w) { w.ctStatus[0] = -105; }, nullptr},
        {"marker call, flag and valid only", 96, 13,
         [](TAGWELL& w) {
             w.markerCall[1] = 0;
             w.markerFlag[0] = 1;
             w.valid = 0;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSHTestDoc doc(c.plateSize);
        doc.PutWell(c.index + 1, WellWith("S", {"A"}));
        TAGWELL w = doc.Well(c.index + 1);
        c.change(w);
        ASSERT_EQ(doc.setup.SetWell(c.index, &w).GetID(), 0);
        // Stored whole either way, the fields IsEqual ignores included.
        TAGWELL back = doc.Well(c.index + 1);
        EXPECT_EQ(back.ctStatus[0], w.ctStatus[0]);
        EXPECT_EQ(back.markerCall[1], w.markerCall[1]);
        EXPECT_EQ(back.valid, w.valid);
        EXPECT_TRUE(back.IsEqual(w));

        if (!c.redraw) {
            EXPECT_TRUE(doc.log.empty());
            EXPECT_TRUE(doc.host.Calls().empty());
            continue;
        }
        EXPECT_EQ(doc.log, std::vector<std::string>{c.redraw});
        const auto& calls = doc.host.Calls();
        ASSERT_EQ(calls.size(), 2u);
        // The order of the two requests is part of the check. The redraw is kept in another list,
        // so its place among them is not.
        EXPECT_EQ(calls[0].request, SH_CMD_SETMODIFIED);
        EXPECT_EQ(calls[1].request, SH_CMD_RESULTSCHANGED);
        for (const auto& call : calls) {
            EXPECT_EQ(call.sender, &doc);
            EXPECT_EQ(call.param, 0);
            EXPECT_EQ(call.data, 1);
        }
    }
}

TEST(WellSetup, SetWellThroughTheHubsRequest)
{
    CSHTestDoc doc;
    TAGWELL w = WellWith("via request", {"A"});
    // The request takes the well number from 1, unlike SetWell with its index from 0: 14 is
    // redrawn at row 1, column 1, just as index 13 is.
    EXPECT_EQ(doc.DoCommand(&doc, SH_CMD_SETWELL, 14, reinterpret_cast<intptr_t>(&w)).GetID(), 0);
    EXPECT_EQ(doc.log, std::vector<std::string>{"RedrawWellRange 1 1 1 1"});
    TAGWELL out;
    doc.DoCommand(&doc, SH_CMD_GETWELL, 14, reinterpret_cast<intptr_t>(&out));
    EXPECT_EQ(ArrayText(out.sampleName), "via request");
    int rows = 0;
    doc.DoCommand(&doc, SH_CMD_GETPLATEROWS, 0, reinterpret_cast<intptr_t>(&rows));
    EXPECT_EQ(rows, 8);
}

TEST(WellSetup, SetDetectorUseChangesTheFirstSlotOfTheDetectorOnly)
{
    CSHTestDoc doc;
    doc.PutWell(5, WellWith("S", {"A", "B", "A"}));
    // The last argument works against the flag: true sets detectorUse to 0, and false sets it back
    // to 1. The search ends at the first slot named A, so slot 2 keeps its 1.
    doc.setup.SetDetectorUse("A", 5, true);
    TAGWELL w = doc.Well(5);
    EXPECT_EQ(w.detectorUse[0], 0);
    EXPECT_EQ(w.detectorUse[1], 1);
    EXPECT_EQ(w.detectorUse[2], 1);
    // Case-sensitive: "a" is another detector.
    doc.setup.SetDetectorUse("a", 5, false);
    EXPECT_EQ(doc.Well(5).detectorUse[0], 0);
    doc.setup.SetDetectorUse("A", 5, false);
    EXPECT_EQ(doc.Well(5).detectorUse[0], 1);
    // Outside the plate nothing happens; and never a notice.
    doc.setup.SetDetectorUse("A", 0, true);
    doc.setup.SetDetectorUse("A", 97, true);
    EXPECT_TRUE(doc.log.empty());
    EXPECT_TRUE(doc.host.Calls().empty());
}

// The answers differ from those of a holder that has no plate: GetPlate leaves the caller's
// pointer alone instead of setting it to null. The queries leave their list alone too, where a
// holder empties it, and a store at index -1 answers 50, where one with a plate answers 0.
TEST(WellSetup, WithoutAHolder)
{
    CSHWellSetup setup;
    EXPECT_EQ(setup.GetWellCount(), 0);
    EXPECT_EQ(setup.GetRowCount(), 0);
    EXPECT_EQ(setup.GetColumnCount(), 0);
    TAGWELL w;
    EXPECT_EQ(setup.GetWell(0, &w).GetID(), 50);
    EXPECT_EQ(setup.SetWell(0, &w).GetID(), 50);
    EXPECT_EQ(setup.SetWell(-1, &w).GetID(), 50);
    TAGPLATE marker;
    TAGPLATE* plate = &marker;
    setup.GetPlate(plate);
    EXPECT_EQ(plate, &marker);
    CStringList list = {"kept"};
    setup.GetDetectorsForTask(list, "Unknown");
    setup.GetSamplesForDetector("A", list, true);
    EXPECT_EQ(list, CStringList{"kept"});
    setup.SetDetectorUse("A", 1, true);
    CSHTestDoc doc;
    EXPECT_FALSE(setup.ExportSetupFile(&doc, "/nonexistent/x.txt", false));
    EXPECT_FALSE(setup.ImportSetupFile(&doc, "/nonexistent/x.txt"));
    EXPECT_EQ(setup.ExchangeWithDocument(true, nullptr, nullptr), 0);
}

TEST(PlateHolder, CreatePlateKeepsAPlateOfTheSameSize)
{
    CSHPlateHolder holder;
    holder.CreatePlate(96, "first");
    TAGWELL w = WellWith("S", {"A"});
    // True means that the well was changed. An equal record and an index outside the plate both
    // give false, so false alone does not tell which it was.
    ASSERT_TRUE(holder.SetWell(3, w));
    EXPECT_FALSE(holder.SetWell(3, w)); // unchanged
    EXPECT_FALSE(holder.SetWell(96, w));
    EXPECT_FALSE(holder.SetWell(-1, w));
    // The size alone decides: 96 again leaves the plate with its name and wells, so the name given
    // here is not taken. 384 puts a new, empty plate in its place.
    holder.CreatePlate(96, "second");
    EXPECT_EQ(holder.GetPlate()->name, "first");
    EXPECT_EQ(ArrayText(holder.GetWell(3).sampleName), "S");
    EXPECT_TRUE(holder.HasSetup());
    holder.CreatePlate(384, "third");
    EXPECT_EQ(holder.GetPlate()->name, "third");
    EXPECT_EQ(holder.GetWellCount(), 384);
    EXPECT_FALSE(holder.HasSetup());
    // 100 is no plate size: the count drops to 0, and GetWell still answers, with an empty well.
    holder.CreatePlate(100, nullptr);
    EXPECT_EQ(holder.GetWellCount(), 0);
    EXPECT_TRUE(holder.GetWell(0).IsEqual(TAGWELL()));
    EXPECT_FALSE(holder.HasSetup());
    holder.DeletePlate();
    EXPECT_EQ(holder.GetPlate(), nullptr);
    EXPECT_EQ(holder.GetWellCount(), 0);
}

TEST(PlateHolder, QueriesEmptyTheirListFirst)
{
    CSHPlateHolder holder;
    holder.CreatePlate(96, nullptr);
    TAGWELL w = WellWith("S1", {"A", "B"});
    w.SetTask(0, "Standard");
    w.SetTask(1, "Standard");
    holder.SetWell(0, w);
    w.SetSampleName("S2");
    // Turns the use flag of A off in the well of S2 only. The last argument of
    // GetSamplesForDetector says whether such wells count: false gives S1 alone, true gives both.
    w.SetUse(0, 0);
    holder.SetWell(4, w);
    CStringList list = {"stale"};
    // Both wells hold A and B with this task, and each name is still listed once.
    holder.GetDetectorsForTask(list, "Standard");
    EXPECT_EQ(list, (CStringList{"A", "B"}));
    holder.GetSamplesForDetector("A", list, false);
    EXPECT_EQ(list, CStringList{"S1"});
    holder.GetSamplesForDetector("A", list, true);
    EXPECT_EQ(list, (CStringList{"S1", "S2"}));
}

} // namespace
