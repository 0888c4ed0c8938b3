/*
 * Tests how wells, detectors and required dyes are stored in a document. Single chunks are
 * compared with bytes assembled by hand, then read back through the factory and written again.
 * Whole setups are put into a document, saved, reopened and queried, which shows what survives
 * storage, such as flags cut down to one byte. The rest covers damaged input, result codes for
 * absent data, and who owns the arrays that the queries hand out. In these tests -300 stands for a
 * list or setup that is absent or malformed, -100 for a chunk body that is too short, and -200 for
 * a file that cannot be opened.
 */
#include "SetupTestUtil.h"
#include "TestSupport.h"

#include <cstring>

using namespace modeltest;

namespace {

class PlateSetupTest : public orvex::testing::TempRootTest {
protected:
    std::filesystem::path Path(const char* name = "plate.kvr") const { return Base() / name; }
};

// Adds the detector to the well first and fills it in place. The returned reference points into
// the well, so it is good only while the well keeps that detector.
KVR2WellDetector& AddDetector(KVR2WellSetup& well, const std::string& name, const std::string& task, float q,
                              uint32_t use)
{
    KVR2WellDetector& d = well.AddDetector();
    d.m_Name.Set(name);
    d.m_Task.Set(task);
    d.m_Quantity = q;
    d.m_Use = use;
    return d;
}

// Everything but the name stays at its default, which keeps the created time at 0.
KVR2Detector NamedDetector(const std::string& name)
{
    KVR2Detector d;
    d.m_Name = name;
    return d;
}

TEST_F(PlateSetupTest, ChunksAreWrittenByteForByte)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<CComponent>()> make;
        Bytes expected;
    };
    // A DETT as it looks with no name or task: the quantity as a little-endian float, though chunk
    // sizes are big-endian, and one byte for the use flag.
    const Bytes dett = Container("DETT", {Chunk("QANT", FloatLE(1.5f)), Chunk("DUSE", {1})});
    const std::vector<Case> cases = {
        {"an empty well: 8 + 7 bytes",
         [] {
             // The CELL body starts with the number of children, the row, the column and a flag
             // byte that defaults to 1: here 0, 2, 11, 1. That makes 7 bytes after the 8 of tag
             // and size.
             KVR2WellSetup w;
             w.m_Row = 2;
             w.m_Column = 11;
             return std::make_unique<CWellComp>(w);
         },
         Chunk("CELL", Cat({U16(0), U16(2), U16(11), {1}}))},
        {"a detector without name and task: QANT and DUSE only",
         [] {
             // Empty texts get no chunk at all, not a chunk of size 0. The child count is still 1,
             // since the DETT itself is stored.
             KVR2WellSetup w;
             AddDetector(w, "", "", 1.5f, 1);
             return std::make_unique<CWellComp>(w);
         },
         Chunk("CELL", Cat({U16(1), U16(0), U16(0), {1}, dett}))},
        {"a sample name starting with NUL is not stored",
         [] {
             // The length 2 is needed: without it the string would end at the NUL and be merely
             // empty, and the case would not test a text that has content after a leading NUL.
             KVR2WellSetup w;
             w.m_SampleName.Set(std::string("\0x", 2));
             w.m_Description.Set("d");
             return std::make_unique<CWellComp>(w);
         },
         Chunk("CELL", Cat({U16(1), U16(0), U16(0), {1}, Chunk("DESC", Str("d"))}))},
        {"a default detector",
         [] { return std::make_unique<CDetectorComp>(KVR2Detector()); },
         Container("DETX", {Chunk("COLR", {0, 0, 0}), Chunk("DASB", U16(6)), Chunk("DAEB", U16(15)),
                            Chunk("DATH", FloatLE(0.2f)), Chunk("DAAB", {0}), Chunk("DAAT", {0}),
                            Chunk("DAQF", U16(0))})},
        {"a colour",
         [] {
             const uint8_t rgb[3] = {0x10, 0x80, 0xFF};
             return std::make_unique<CColorComp>("COLR", rgb);
         },
         Chunk("COLR", {0x10, 0x80, 0xFF})},
        {"required dyes without the empty names",
         [] {
             // All 4 entries are passed in, but only FAM and VIC become chunks, in their original
             // order.
             const CString names[] = {"FAM", "", "VIC", ""};
             return std::make_unique<CRequiredDyeListComp>("RqDy", names, 4);
         },
         Container("RqDy", {Chunk("aDye", Str("FAM")), Chunk("aDye", Str("VIC"))})},
        {"a plate of two wells",
         [] {
             KVR2PlateSetup p;
             p.SetWellCount(2);
             // Only the second well's column is changed, so the two CELLs differ in one field and
             // a swapped order would show up.
             p.Well(1).m_Column = 1;
             return std::make_unique<CPlateSetupComp>(p);
         },
         Chunk("CELS", Cat({U16(2), Chunk("CELL", Cat({U16(0), U16(0), U16(0), {1}})),
                            Chunk("CELL", Cat({U16(0), U16(0), U16(1), {1}}))}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto chunk = c.make();
        // The announced size must equal the bytes really written, tag and size field included,
        // because a chunk whose size is off would make a reader lose its place.
        EXPECT_EQ(chunk->GetTotalSize(), c.expected.size());
        EXPECT_EQ(ChunkBytes(*chunk, Path("chunk.bin")), c.expected);
        // Read back through the factory, the same bytes come out again.
        auto back = ReadChunk(c.expected, Path("in.bin"));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(ChunkBytes(*back, Path("again.bin")), c.expected);
    }
    EXPECT_EQ(ChunkBytes(*std::make_unique<CWellComp>(KVR2WellSetup()), Path("e.bin")).size(), 15u);
}

TEST_F(PlateSetupTest, WellsRoundTripThroughADocument)
{
    KVR2PlateSetup setup;
    setup.SetWellCount(3);
    KVR2WellSetup& a = setup.Well(0);
    a.m_Row = 0;
    a.m_Column = 5;
    a.m_SampleName.Set("Sample A");
    a.m_Description.Set("diluted 1:10");
    AddDetector(a, "FAM-1", "Standard", 1000.0f, 1);
    AddDetector(a, "VIC-2", "NTC", 0.0f, 0);
    setup.Well(1).m_Flag = 256; // one byte is stored: 0
    // Any stored value other than 0 reads back as 1, so 7 returns as 1, and so does the use flag 2
    // on the next line. Only the 256 above turns into 0, as its low byte is 0.
    setup.Well(2).m_Flag = 7;
    AddDetector(setup.Well(2), "", "", 0.0f, 2);

    KVR2FileManager original;
    ASSERT_EQ(original.ReplacePlateSetup(&setup), 0);
    // A copy of the document carries the wells whole.
    KVR2FileManager doc(original);
    // Done after the copy was made and before it is saved: if the copy shared its wells with the
    // original, they would be gone from the saved file.
    original.ReplacePlateSetup(nullptr);
    SaveAndReopen(doc, Path(), [](TestDoc& back) {
        KVR2PlateSetup got;
        got.SetWellCount(9); // replaced by the stored count
        ASSERT_EQ(back.GetPlateSetupInfo(&got), 0);
        ASSERT_EQ(got.GetWellCount(), 3);
        const KVR2WellSetup& a = got.Well(0);
        EXPECT_EQ(a.m_Column, 5);
        EXPECT_EQ(a.m_SampleName.Str(), "Sample A");
        EXPECT_EQ(a.m_Description.Str(), "diluted 1:10");
        ASSERT_EQ(a.m_Detectors.size(), 2u);
        // Detectors keep the order in which they were added, so the second one is at the back.
        const KVR2WellDetector& vic = *a.m_Detectors.back();
        EXPECT_EQ(a.m_Detectors.front()->m_Name.Str(), "FAM-1");
        EXPECT_EQ(a.m_Detectors.front()->m_Quantity, 1000.0f);
        EXPECT_EQ(vic.m_Task.Str(), "NTC");
        EXPECT_EQ(vic.m_Use, 0u);
        EXPECT_EQ(got.Well(1).m_Flag, 0u);
        EXPECT_EQ(got.Well(2).m_Flag, 1u);
        ASSERT_EQ(got.Well(2).m_Detectors.size(), 1u);
        EXPECT_EQ(got.Well(2).m_Detectors.front()->m_Use, 1u);
        EXPECT_EQ(got.Well(2).m_Detectors.front()->m_Name.Length(), 0u);
        EXPECT_NE(back.GetPlateSetupComp(), nullptr);
    });
    KeepForWalker(Path(), "wells");

    KVR2FileManager empty;
    KVR2PlateSetup untouched;
    untouched.SetWellCount(2);
    // A document without a plate setup answers -300 and leaves the caller's object as it was, here
    // with its 2 wells.
    EXPECT_EQ(empty.GetPlateSetupInfo(&untouched), -300);
    EXPECT_EQ(untouched.GetWellCount(), 2);
    EXPECT_EQ(empty.GetPlateSetupComp(), nullptr);
}

TEST_F(PlateSetupTest, TextsGrowTheirBufferOnlyWhenLonger)
{
    KVR2Text t;
    t.Set("longer text");
    // The pointer is kept to see whether the buffer moves. A shorter text must reuse it and put a
    // new terminator at index 5, or the rest of "longer text" would show through.
    const char* buffer = t.Bytes();
    t.Set("short");
    EXPECT_EQ(t.Bytes(), buffer);
    EXPECT_EQ(t.Length(), 5u);
    EXPECT_EQ(t.Bytes()[5], 0);
    t.Set("a text longer than before");
    EXPECT_EQ(t.Str(), "a text longer than before");
    // A null pointer gives an empty text, whatever length comes with it.
    t.Set(nullptr, 4);
    EXPECT_EQ(t.Length(), 0u);
}

TEST_F(PlateSetupTest, DamagedPlateSetups)
{
    // This cell takes 15 bytes, the least a readable CELL can have. The cases below are measured
    // against it.
    const Bytes cell = Chunk("CELL", Cat({U16(0), U16(1), U16(2), {1}}));
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        int wells;
    };
    // Three wells need at least 45 bytes, so a body with one cell fails. In other cases the size
    // fits and the content decides: 15 zero bytes are as long as a cell but form no chunk, and the
    // CELL with a 5-byte body is padded by 2 bytes to reach 15. A well-formed stranger such as
    // ZZZZ uses up one of the counted places, which leaves one well out of two, and chunks beyond
    // the count are dropped.
    const std::vector<Case> cases = {
        {"a count the body cannot hold", Chunk("CELS", Cat({U16(3), cell})), -300, 0},
        {"bytes past the wells that form no chunk", Chunk("CELS", Cat({U16(2), cell, Bytes(15, 0)})), -300, 0},
        {"another chunk among the wells", Chunk("CELS", Cat({U16(2), Chunk("ZZZZ", Bytes(7, 1)), cell})), 0, 1},
        {"more CELLs than counted", Chunk("CELS", Cat({U16(1), cell, cell})), 0, 1},
        {"a CELL too short for its head", Chunk("CELS", Cat({U16(1), Chunk("CELL", Bytes(5, 0)), Bytes(2, 0)})),
         -100, 0},
        {"a 65535-well count in a short body", Chunk("CELS", Cat({U16(0xFFFF), cell})), -300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at 1, a value no case expects, so a result that was never set cannot pass.
        int result = 1;
        auto comp = ReadChunk(c.bytes, Path("cels.bin"), &result);
        EXPECT_EQ(result, c.result);
        // A refused chunk yields no component to look into.
        if (c.result != 0)
            continue;
        auto* cels = dynamic_cast<CPlateSetupComp*>(comp.get());
        ASSERT_NE(cels, nullptr);
        EXPECT_EQ(cels->GetWellCount(), c.wells);
        // The size follows what was kept, so the chunk writes back whole.
        EXPECT_EQ(ChunkBytes(*cels, Path("out.bin")).size(), cels->GetTotalSize());
    }

    int result = 0;
    // Wells nested in wells deeper than any document goes are damage, not
    // a reason to run out of stack.
    Bytes deep = Chunk("CELL", Cat({U16(0), U16(0), U16(0), {1}}));
    // Each pass wraps the previous cell as the only child of a new one and adds 15 bytes. The
    // result is about 3000 bytes long but 201 levels deep, so size checks alone would let it
    // through.
    for (int i = 0; i < 200; ++i)
        deep = Chunk("CELL", Cat({U16(1), U16(0), U16(0), {1}, deep}));
    EXPECT_EQ(ReadChunk(Chunk("CELS", Cat({U16(1), deep})), Path("deep.bin"), &result), nullptr);
    EXPECT_EQ(result, -300);

    // A CELL child of an unknown kind is kept and ignored.
    const Bytes odd = Chunk("CELL", Cat({U16(2), U16(0), U16(0), {0}, Chunk("ZZZZ", Str("x")), Chunk("NAME", Str("s"))}));
    auto well = ReadChunk(odd, Path("cell.bin"));
    ASSERT_NE(well, nullptr);
    // The unknown ZZZZ child must be written back in its place and stay in the child count of 2;
    // otherwise saving a document would lose data this code does not understand.
    EXPECT_EQ(ChunkBytes(*well, Path("cell2.bin")), odd);
    KVR2WellSetup w;
    // The cast to a reference throws if the factory built another type, so no null check is
    // needed.
    dynamic_cast<CWellComp&>(*well).GetWellSetup(w);
    EXPECT_EQ(w.m_SampleName.Str(), "s");
    EXPECT_EQ(w.m_Flag, 0u);

    // A colour of fewer than three bytes is refused; a longer one gives its start.
    EXPECT_EQ(ReadChunk(Chunk("COLR", {1, 2}), Path("c.bin"), &result), nullptr);
    EXPECT_EQ(result, -100);
    auto color = ReadChunk(Chunk("COLR", {1, 2, 3, 4}), Path("c.bin"));
    ASSERT_NE(color, nullptr);
    // The fourth byte is gone after reading, and the size written is 3.
    EXPECT_EQ(ChunkBytes(*color, Path("c2.bin")), Chunk("COLR", {1, 2, 3}));
}

TEST_F(PlateSetupTest, DetectorsRoundTripThroughADocument)
{
    KVR2Detector full;
    full.m_Name = "FAM-1";
    full.m_Reporter = "FAM";
    full.m_Quencher = "TAMRA";
    full.m_Description = "target";
    full.m_Comment = "c";
    full.m_Owner = "lab";
    full.m_Locus = "locus 7";
    full.m_Color[0] = 1;
    full.m_Color[1] = 2;
    full.m_Color[2] = 250;
    full.m_Created = 1000;
    full.m_Modified = 2000;
    full.m_BaselineStart = 3;
    full.m_BaselineEnd = 40;
    full.m_Threshold = 1.25f;
    // Of 0x10005 only the low 16 bits remain, giving 5. In the same way 0x101 further down keeps
    // its low byte, giving 1.
    full.m_DAQF = 0x10005; // 16 bits are stored
    full.m_AutoBaseline = 1;
    full.m_AutoThreshold = 0x101; // one byte is stored

    // The second detector has just a name, so it shows what is written for fields left at their
    // defaults.
    KVR2Detector list[2] = {full, NamedDetector("VIC-2")};
    KVR2FileManager doc;
    ASSERT_EQ(doc.UpdateDetectorList(list, 2), 0);
    SaveAndReopen(doc, Path(), [&](TestDoc& back) {
        int n = -1;
        ASSERT_EQ(back.GetNumberOfDetectors(n), 0);
        ASSERT_EQ(n, 2);
        // GetDetectorListInfo sets the pointer to a new array when there are detectors. The caller
        // owns that array and frees it with delete[].
        KVR2Detector* got = nullptr;
        ASSERT_EQ(back.GetDetectorListInfo(got), 0);
        ASSERT_NE(got, nullptr);
        const KVR2Detector& d = got[0];
        EXPECT_EQ(d.m_Name, "FAM-1");
        EXPECT_EQ(d.m_Reporter, "FAM");
        EXPECT_EQ(d.m_Quencher, "TAMRA");
        EXPECT_EQ(d.m_Description, "target");
        EXPECT_EQ(d.m_Comment, "c");
        EXPECT_EQ(d.m_Owner, "lab");
        EXPECT_EQ(d.m_Locus, "locus 7");
        EXPECT_EQ(d.m_Color[2], 250);
        EXPECT_EQ(d.m_Created, 1000);
        EXPECT_EQ(d.m_Modified, 2000);
        EXPECT_EQ(d.m_BaselineStart, 3);
        EXPECT_EQ(d.m_BaselineEnd, 40);
        EXPECT_EQ(d.m_Threshold, 1.25f);
        EXPECT_EQ(d.m_DAQF, 5u);
        EXPECT_EQ(d.m_AutoBaseline, 1u);
        EXPECT_EQ(d.m_AutoThreshold, 1u);
        // Created time 0: no DATC, and 0 again after reading.
        EXPECT_EQ(got[1].m_Created, 0);
        EXPECT_EQ(dynamic_cast<CDetectorListComp*>(back.includesComponent("DETL"))->DetectorAt(1)->FindChild("DATC"), nullptr);
        EXPECT_NE(dynamic_cast<CDetectorListComp*>(back.includesComponent("DETL"))->DetectorAt(0)->FindChild("DATC"), nullptr);
        delete[] got;
    });
    KeepForWalker(Path(), "detectors");
}

TEST_F(PlateSetupTest, DetectorListCases)
{
    // Each case fills a document with set, and check then sees it only after saving and reopening,
    // so the expectations are about what was stored.
    struct Case {
        const char* what;
        std::function<void(TestDoc&)> set;
        std::function<void(TestDoc&)> check;
    };
    const std::vector<Case> cases = {
        {"a DETX without DASB reads baseline start 6",
         [](TestDoc& doc) {
             // Put together by hand because a CDetectorComp made from a KVR2Detector always brings
             // its own DASB. The reader then has to supply the defaults: 6, 15 and 0.2.
             auto detl = std::make_unique<CDetectorListComp>();
             auto detx = std::make_unique<CDetectorComp>();
             detx->AddChild(std::make_unique<CStringComp>("DETN", "bare"));
             detx->AddChild(std::make_unique<CStringComp>("ZZZZ", "odd")); // unknown: kept, ignored
             detl->AddChild(std::move(detx));
             // Children are added before the parent is handed over, since the move gives the
             // document ownership and leaves detl empty.
             doc.AppendComponent(std::move(detl));
         },
         [](TestDoc& back) {
             KVR2Detector* got = nullptr;
             ASSERT_EQ(back.GetDetectorListInfo(got), 0);
             ASSERT_NE(got, nullptr);
             EXPECT_EQ(got[0].m_Name, "bare");
             EXPECT_EQ(got[0].m_BaselineStart, 6);
             EXPECT_EQ(got[0].m_BaselineEnd, 15);
             EXPECT_EQ(got[0].m_Threshold, 0.2f);
             delete[] got;
         }},
        {"removing the last detector removes DETL",
         [](TestDoc& doc) {
             KVR2Detector d = NamedDetector("FAM");
             ASSERT_EQ(doc.AppendDetectorInfo(&d), 0);
             EXPECT_FALSE(doc.RemoveDetectorInfo("fam")); // case-sensitive
             EXPECT_TRUE(doc.RemoveDetectorInfo("FAM"));
             EXPECT_FALSE(doc.RemoveDetectorInfo("FAM"));
         },
         [](TestDoc& back) {
             // n starts at 7 to show that it is set to 0 even when the call fails with -300.
             int n = 7;
             EXPECT_EQ(back.GetNumberOfDetectors(n), -300);
             EXPECT_EQ(n, 0);
             EXPECT_EQ(back.includesComponent("DETL"), nullptr);
         }},
        {"an empty DETL leaves the caller's array",
         [](TestDoc& doc) { ASSERT_EQ(doc.UpdateDetectorList(nullptr, 0), 0); },
         [](TestDoc& back) {
             // An empty list is not the same as no list: DETL is there with no detectors, so the
             // calls return 0, whereas a document without DETL answers -300.
             ASSERT_NE(back.includesComponent("DETL"), nullptr);
             // With nothing to return the pointer is not touched, so the array still belongs to
             // the test and must be freed here.
             KVR2Detector* mine = new KVR2Detector[1];
             KVR2Detector* before = mine;
             EXPECT_EQ(back.GetDetectorListInfo(mine), 0);
             EXPECT_EQ(mine, before);
             int n = 7;
             EXPECT_EQ(back.GetNumberOfDetectors(n), 0);
             EXPECT_EQ(n, 0);
             delete[] mine;
         }},
        {"appending replaces the detector of the same name, at the end",
         [](TestDoc& doc) {
             // "B" and "b" count as two detectors, as names are compared by case. Appending "A"
             // again drops the first entry and puts the new one last: A, B, b becomes B, b, A.
             KVR2Detector list[3] = {NamedDetector("A"), NamedDetector("B"), NamedDetector("b")};
             ASSERT_EQ(doc.UpdateDetectorList(list, 3), 0);
             KVR2Detector a = NamedDetector("A");
             a.m_Reporter = "new";
             ASSERT_EQ(doc.AppendDetectorInfo(&a), 0);
         },
         [](TestDoc& back) {
             KVR2Detector* got = nullptr;
             ASSERT_EQ(back.GetDetectorListInfo(got), 0);
             EXPECT_EQ(got[0].m_Name, "B");
             EXPECT_EQ(got[1].m_Name, "b");
             EXPECT_EQ(got[2].m_Name, "A");
             EXPECT_EQ(got[2].m_Reporter, "new");
             delete[] got;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoc doc;
        c.set(doc);
        SaveAndReopen(doc, Path(), c.check);
    }

    KVR2FileManager none;
    KVR2Detector* untouched = nullptr;
    int n = 3;
    EXPECT_EQ(none.GetDetectorListInfo(untouched), -300);
    EXPECT_EQ(none.GetNumberOfDetectors(n), -300);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(none.RemoveDetectorInfo("x"));
}

TEST_F(PlateSetupTest, NamelessDetectorsShowTheBoxAndAreLeftOut)
{
    orvex::testing::StrictPresenter presenter;
    // Two answers for two boxes: one for the nameless entry in the list, one for the single append
    // further down. Both calls still return 0, so a missing name shows only through the box and
    // the shorter list.
    presenter.ScriptAnswer(orvex::IDOK);
    presenter.ScriptAnswer(orvex::IDOK);
    KVR2Detector list[3] = {NamedDetector("A"), NamedDetector(""), NamedDetector("C")};
    KVR2FileManager doc;
    ASSERT_EQ(doc.UpdateDetectorList(list, 3), 0);
    KVR2Detector nameless;
    ASSERT_EQ(doc.AppendDetectorInfo(&nameless), 0);
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& b : boxes) {
        EXPECT_EQ(b.text, "Cannot add a Detector Component if detector name is not specified");
        EXPECT_EQ(b.caption, "K4Q KVR");
    }
    SaveAndReopen(doc, Path(), [](TestDoc& back) {
        KVR2Detector* got = nullptr;
        int n = 0;
        ASSERT_EQ(back.GetNumberOfDetectors(n), 0);
        ASSERT_EQ(n, 2);
        ASSERT_EQ(back.GetDetectorListInfo(got), 0);
        // The entries around the nameless one are kept and close up, so C moves from index 2 to
        // index 1.
        EXPECT_EQ(got[0].m_Name, "A");
        EXPECT_EQ(got[1].m_Name, "C");
        delete[] got;
    });
}

TEST_F(PlateSetupTest, RequiredDyeChunkOperations)
{
    CRequiredDyeListComp dyes("RqDy", CString("FAM"));
    // An empty name is refused, which matches the empty names being skipped when a list is built
    // from an array.
    EXPECT_FALSE(dyes.AppendName(""));
    EXPECT_TRUE(dyes.AppendName("VIC"));
    EXPECT_TRUE(dyes.FindName("VIC"));
    // Only an exact match counts: neither other case nor a mere beginning of the name is found.
    EXPECT_FALSE(dyes.FindName("vic"));
    EXPECT_FALSE(dyes.FindName("VI"));
    // The array has room for one name, yet two are read from it, so GetNames has to put a larger
    // one into the pointer. What names points to at the end is freed by the single delete[] below.
    CString* names = new CString[1];
    EXPECT_EQ(dyes.GetNames(names), 2);
    EXPECT_EQ(names[0], "FAM");
    EXPECT_EQ(names[1], "VIC");
    EXPECT_TRUE(dyes.RemoveName("FAM"));
    EXPECT_FALSE(dyes.RemoveName("FAM"));
    EXPECT_TRUE(dyes.RemoveName("VIC"));
    CString* kept = names;
    // With no names left the pointer stays as it was, still holding the earlier array.
    EXPECT_EQ(dyes.GetNames(names), 0);
    EXPECT_EQ(names, kept);
    // Even an empty list keeps a body of two bytes.
    EXPECT_EQ(dyes.GetSize(), 2u);
    delete[] names;
}

TEST_F(PlateSetupTest, DetectorListAppendedToAFile)
{
    KVR2FileManager doc;
    // Without a detector list there is nothing to append, and the result is -300 rather than the
    // -200 given for a path that is null or lies in a folder that does not exist.
    EXPECT_EQ(doc.AppendDetectorListToFile(Path().c_str()), -300);
    KVR2Detector d = NamedDetector("FAM");
    doc.AppendDetectorInfo(&d);
    EXPECT_EQ(doc.AppendDetectorListToFile(nullptr), -200);
    EXPECT_EQ(doc.AppendDetectorListToFile((Base() / "no" / "such.kvr").c_str()), -200);
    // The header must be on disk first, because the list is appended behind it; a file with the
    // list alone could not be read as a document.
    ASSERT_EQ(doc.SaveHeader(Path().c_str(), &doc.GetHeader()), 0);
    ASSERT_EQ(doc.AppendDetectorListToFile(Path().c_str()), 0);
    TestDoc back;
    ASSERT_EQ(back.ReadFromFile(Path().c_str(), false), 0);
    KVR2Detector* got = nullptr;
    ASSERT_EQ(back.GetDetectorListInfo(got), 0);
    EXPECT_EQ(got[0].m_Name, "FAM");
    delete[] got;
    KeepForWalker(Path(), "appended");
}

} // namespace
