/*
 * Checks the chunks that carry document-wide values, first as bytes and then through the
 * document's setters and getters. Single chunks are compared with containers built by hand, while
 * whole documents are saved, read back and checked. Several setters share the one GLBL record, so
 * the tests also watch that changing one field leaves the others alone. A missing chunk shows as
 * -300, a refused write or path as -200.
 */
#include "SetupTestUtil.h"
#include "TestSupport.h"

using namespace modeltest;

namespace {

class GlobalChunksTest : public orvex::testing::TempRootTest {
protected:
    std::filesystem::path Path(const char* name = "global.kvr") const { return Base() / name; }
};

// A default record is written with seven children. The sum is 8 bytes of tag and size, 2 of child
// count, 12 for VERS, 10 each for PCRV and UOMC, and 9 for each of the four one-byte children: 8 +
// 2 + 12 + 20 + 36 = 78.
TEST_F(GlobalChunksTest, DefaultGlobalRecordIs78Bytes)
{
    KVR2GlobalComplex record;
    CGlobalComp glbl(&record);
    const Bytes expected = Container("GLBL", {Chunk("VERS", U32(512)), Chunk("PCRV", U16(0)), Chunk("UOMC", U16(1)),
                                              Chunk("FTRD", {0}), Chunk("DRKS", {0}), Chunk("PRER", {0}),
                                              Chunk("POSR", {0})});
    ASSERT_EQ(expected.size(), 78u);
    EXPECT_EQ(ChunkBytes(glbl, Path("glbl.bin")), expected);

    // The texts go in their places when not empty.
    record.SetComment("run 4");
    record.SetPassiveReference("ROX");
    record.m_LogText.Set("log");
    // An empty text gets no child at all. Once set, COMM follows VERS, RefN follows PCRV and LOGT
    // comes last; the order is part of the expected bytes.
    CGlobalComp full(&record);
    EXPECT_EQ(ChunkBytes(full, Path("full.bin")),
              Container("GLBL", {Chunk("VERS", U32(512)), Chunk("COMM", Str("run 4")), Chunk("PCRV", U16(0)),
                                 Chunk("RefN", Str("ROX")), Chunk("UOMC", U16(1)), Chunk("FTRD", {0}),
                                 Chunk("DRKS", {0}), Chunk("PRER", {0}), Chunk("POSR", {0}),
                                 Chunk("LOGT", Str("log"))}));
    // Read back, unknown children are kept and ignored; fields without a
    // child keep their values.
    const Bytes odd = Container("GLBL", {Chunk("ZZZZ", Str("?")), Chunk("PCRV", U16(7)), Chunk("POSR", {0x80})});
    auto read = ReadChunk(odd, Path("odd.bin"));
    ASSERT_NE(read, nullptr);
    // Writing the chunk again repeats the input: ZZZZ survives, and missing children are not
    // filled in with defaults.
    EXPECT_EQ(ChunkBytes(*read, Path("odd2.bin")), odd);
    KVR2GlobalComplex got;
    // The chunk has no VERS and no UOMC, so the 9 set here and the default 1 of m_UOMC both stay.
    // The byte 0x80 is read as signed, hence -128.
    got.m_Version = 9;
    dynamic_cast<CGlobalComp&>(*read).GetGlobalComplex(got);
    EXPECT_EQ(got.m_SampleVolume, 7u);
    EXPECT_EQ(static_cast<int>(got.m_PostRead), -128);
    EXPECT_EQ(got.m_Version, 9u);
    EXPECT_EQ(got.m_UOMC, 1u);

    // A null record gives an empty GLBL.
    CGlobalComp empty(static_cast<const KVR2GlobalComplex*>(nullptr));
    EXPECT_EQ(ChunkBytes(empty, Path("empty.bin")), Container("GLBL", {}));
}

// The passive reference is read on its own for every well of an analysis;
// it must be the field the whole record gives, whatever the chunk holds.
TEST_F(GlobalChunksTest, ThePassiveReferenceAloneIsTheRecordsField)
{
    struct Case {
        const char* what;
        Bytes glbl;
        std::string expected;
    };
    const Bytes vers = Chunk("VERS", U32(512));
    // The short getter and the full read must agree on which child counts: the last RefN wins, and
    // a NUL is part of the text. The length 3 is given because the plain literal would end after
    // R.
    const std::vector<Case> cases = {
        {"no RefN child", Container("GLBL", {vers, Chunk("PCRV", U16(7))}), ""},
        {"one among the others", Container("GLBL", {vers, Chunk("RefN", Str("ROX")), Chunk("UOMC", U16(1))}), "ROX"},
        {"the last of two", Container("GLBL", {Chunk("RefN", Str("ROX")), vers, Chunk("RefN", Str("TAMRA"))}), "TAMRA"},
        {"a NUL inside the text kept",
         Container("GLBL", {Chunk("RefN", Bytes{'R', 0, 'X'})}), std::string("R\0X", 3)},
        {"an empty text", Container("GLBL", {Chunk("RefN", {})}), ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = ReadChunk(c.glbl, Path(("ref" + std::to_string(n++) + ".bin").c_str()));
        ASSERT_NE(read, nullptr);
        const auto& glbl = dynamic_cast<const CGlobalComp&>(*read);
        KVR2GlobalComplex whole;
        // The full read leaves the field alone when there is no RefN, so whole would still say
        // "kept" where the short getter gives an empty text. The two are therefore compared only
        // when a text is expected.
        whole.SetPassiveReference("kept");
        glbl.GetGlobalComplex(whole);
        const CString alone = glbl.GetPassiveReference();
        EXPECT_EQ(alone, c.expected);
        if (!c.expected.empty()) {
            EXPECT_EQ(alone, whole.m_PassiveReference.Str());
        }
    }
    // Through the document, before and after the record is replaced.
    TestDoc doc;
    // The preset shows that the getter clears its argument when the document has no GLBL.
    CString ref = "x";
    doc.GetPassiveReference(ref);
    EXPECT_EQ(ref, "");
    doc.SetPassiveReference("ROX");
    doc.GetPassiveReference(ref);
    EXPECT_EQ(ref, "ROX");
    KVR2GlobalComplex r;
    // Starting from the stored record keeps its other fields through the replacement. The getter
    // must then give the new text and not one remembered from the call before.
    doc.GetGlobalComplexInfo(&r);
    r.SetPassiveReference("MUSTANG PURPLE");
    doc.ReplaceGlobalComplexComp(&r);
    doc.GetPassiveReference(ref);
    EXPECT_EQ(ref, "MUSTANG PURPLE");
}

TEST_F(GlobalChunksTest, RoundTripsThroughADocument)
{
    struct Case {
        const char* what;
        std::function<void(TestDoc&)> set;
        std::function<void(TestDoc&)> check;
        std::function<void(Bytes&)> patch;
    };
    // PCRV holds 16 bits, so of 65537 = 0x10001 only the low part, 1, is kept.
    const std::vector<Case> cases = {
        {"a sample volume of 65537 reads 1",
         [](TestDoc& d) { d.SetSampleVolume(65537); },
         [](TestDoc& d) { EXPECT_EQ(d.GetSampleVolume(), 1); }, nullptr},
        {"a pre-read byte 0xFF reads -1",
         [](TestDoc& d) { d.SetPrePostFlags(0xFF, 1); },
         [](TestDoc& d) {
             // Each flag is stored in one byte and read back as signed, so 0xFF becomes -1 while 1
             // stays 1.
             int pre = 0, post = 0;
             EXPECT_EQ(d.GetPrePostFlags(pre, post), 0);
             EXPECT_EQ(pre, -1);
             EXPECT_EQ(post, 1);
         }, nullptr},
        {"the six global values",
         [](TestDoc& d) {
             // Three setters work on one GLBL record, each keeping the fields of the others. The
             // second SetPrePostFlags replaces both flags instead of adding to them, so 0 and 1
             // are left.
             d.SetPassiveReference("ROX");
             d.SetSampleVolume(25);
             d.SetPrePostFlags(1, 0);
             d.SetPrePostFlags(0, 1);
         },
         [](TestDoc& d) {
             CString ref;
             EXPECT_EQ(d.GetPassiveReference(ref), 0);
             EXPECT_EQ(ref, "ROX");
             EXPECT_EQ(d.GetSampleVolume(), 25);
             int pre = 9, post = 9;
             d.GetPrePostFlags(pre, post);
             EXPECT_EQ(pre, 0);
             EXPECT_EQ(post, 1);
         }, nullptr},
        {"a whole record, the carried values unchanged",
         [](TestDoc& d) {
             KVR2GlobalComplex r;
             r.m_Version = 7;
             r.SetComment("comment");
             // UOMC is written with 16 bits, so 0x20003 is stored as 3. Reading sets only the low
             // half of the field, which turns the preset 0x50000 below into 0x50003.
             r.m_UOMC = 0x20003;
             r.m_FTRD = 2;
             r.m_DRKS = 3;
             r.m_LogText.Set("log");
             d.ReplaceGlobalComplexComp(&r);
         },
         [](TestDoc& d) {
             KVR2GlobalComplex r;
             r.m_UOMC = 0x50000; // the high bits of the field stay
             ASSERT_EQ(d.GetGlobalComplexInfo(&r), 0);
             EXPECT_EQ(r.m_Version, 7u);
             CString comment;
             r.GetComment(comment);
             EXPECT_EQ(comment, "comment");
             EXPECT_EQ(r.m_UOMC, 0x50003u);
             EXPECT_EQ(r.m_FTRD, 2u);
             EXPECT_EQ(r.m_DRKS, 3u);
             EXPECT_EQ(r.m_LogText.Str(), "log");
         }, nullptr},
        {"no GLBL: -300 and the defaults",
         [](TestDoc&) {},
         [](TestDoc& d) {
             // Reading the whole record reports the missing GLBL, while the single getters give 0
             // and an empty text. None of these reads creates the chunk.
             KVR2GlobalComplex r;
             EXPECT_EQ(d.GetGlobalComplexInfo(&r), -300);
             EXPECT_EQ(d.GetSampleVolume(), 0);
             CString ref = "x";
             d.GetPassiveReference(ref);
             EXPECT_EQ(ref, "");
             EXPECT_EQ(d.includesComponent("GLBL"), nullptr);
         }, nullptr},
        {"SetCalibrator with an empty name removes CALR",
         [](TestDoc& d) {
             d.SetCalibrator("cal");
             d.SetCalibrator("");
             d.SetEndoControl("GAPDH");
         },
         [](TestDoc& d) {
             // The getter clears its argument even when it fails. Removing CALR leaves ENDO in
             // place.
             CString name = "x";
             EXPECT_EQ(d.GetCalibrator(name), -300);
             EXPECT_EQ(name, "");
             EXPECT_EQ(d.GetEndoControl(name), 0);
             EXPECT_EQ(name, "GAPDH");
         }, nullptr},
        {"confidence, analysis type, the later value standing",
         [](TestDoc& d) {
             d.UpdateConfidencePercent(95.0f);
             d.UpdateConfidencePercent(99.5f);
             d.SetRQAnalysisType(3);
         },
         [](TestDoc& d) {
             float conf = 0;
             unsigned short type = 0;
             EXPECT_EQ(d.GetConfidencePercent(conf), 0);
             EXPECT_EQ(conf, 99.5f);
             EXPECT_EQ(d.GetRQAnalysisType(type), 0);
             EXPECT_EQ(type, 3);
         }, nullptr},
        {"a thermal program of length 0",
         [](TestDoc& d) {
             // A program of length 0 is still a chunk: TPro is there with size 0 and the getter
             // returns 0. A document without TPro gives -300 instead.
             ThermocycleProgram p;
             EXPECT_EQ(d.ReplaceThermocycleProgram(&p), 0);
         },
         [](TestDoc& d) {
             ThermocycleProgram p;
             // Filled beforehand, so the length of 0 afterwards must come from the read.
             p.Assign(reinterpret_cast<const uint8_t*>("abc"), 3);
             EXPECT_EQ(d.GetThermocycleProgramInfo(&p), 0);
             EXPECT_EQ(p.m_Length, 0u);
             ASSERT_NE(d.GetThermocycleProgComp(), nullptr);
             EXPECT_EQ(d.GetThermocycleProgComp()->GetSize(), 0u);
         }, nullptr},
        {"a thermal program's bytes unchanged, a final NUL kept",
         [](TestDoc& d) {
             ThermocycleProgram p;
             // Zeros inside and at the end: handled as a C string, the program would shrink to its
             // first byte.
             const uint8_t bytes[] = {2, 0, 1, 0, 0};
             p.Assign(bytes, 5);
             d.ReplaceThermocycleProgram(&p);
         },
         [](TestDoc& d) {
             ThermocycleProgram p;
             ASSERT_EQ(d.GetThermocycleProgramInfo(&p), 0);
             EXPECT_EQ(Bytes(p.m_Bytes.get(), p.m_Bytes.get() + p.m_Length), (Bytes{2, 0, 1, 0, 0}));
         }, nullptr},
        {"an MDPW in the file gives 4 and -300",
         [](TestDoc&) {},
         [](TestDoc& d) {
             int n = 0;
             EXPECT_EQ(d.GetMaxDyesPerWell(n), -300);
             EXPECT_EQ(n, 4);
         },
         [](Bytes& b) {
             // The chunk says 6, but the reader skips MDPW, so the getter still gives 4 with -300.
             const Bytes mdpw = Chunk("MDPW", U16(6));
             b.insert(b.end(), mdpw.begin(), mdpw.end());
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoc doc;
        c.set(doc);
        SaveAndReopen(doc, Path(), c.check, c.patch);
        // The counter moves only for files that are kept, so their names run on without gaps.
        if (!c.patch)
            KeepForWalker(Path(), "global" + std::to_string(n++));
    }
}

// A setter takes the old chunk out and puts the new one at the end. GLBL is made first and Conf
// second, then the passive reference makes GLBL anew behind Conf. The volume of 20 is carried over
// from the old record.
TEST_F(GlobalChunksTest, SettersReplaceTheChunkAtTheEnd)
{
    TestDoc doc;
    doc.SetSampleVolume(20);
    doc.UpdateConfidencePercent(1.0f);
    doc.SetPassiveReference("ROX");
    CStringList tags;
    doc.GetComponentTagList(tags);
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.end()), (std::vector<std::string>{"Conf", "GLBL"}));
    EXPECT_EQ(doc.GetSampleVolume(), 20);
}

// The length is a plain field and can disagree with the bytes. The replacement accepts such a
// program; the refusal comes at writing, and a save over an existing file then leaves that file
// alone.
TEST_F(GlobalChunksTest, AProgramWithALengthAndNoBytesIsNotWritten)
{
    TestDoc doc;
    ThermocycleProgram p;
    p.m_Length = 10;
    ASSERT_EQ(doc.ReplaceThermocycleProgram(&p), 0);
    ASSERT_NE(doc.GetThermocycleProgComp(), nullptr);
    EXPECT_EQ(doc.GetThermocycleProgComp()->Write(nullptr), -200);
    WriteAll(Path(), Str("old"));
    EXPECT_EQ(doc.SaveToFile(Path().c_str(), false), -200);
    EXPECT_EQ(ReadAll(Path()), Str("old"));
    KVR2FileManager none;
    EXPECT_EQ(none.GetThermocycleProgramInfo(&p), -300);
    EXPECT_EQ(none.GetThermocycleProgComp(), nullptr);
}

TEST_F(GlobalChunksTest, PartialFilesTheModelReadsBack)
{
    TestDoc doc;
    KVR2PlateSetup setup;
    setup.SetWellCount(2);
    setup.Well(0).m_SampleName.Set("s1");
    // The plate goes in before the program, yet the file read back has TPro before CELS: a setup
    // file has its own order.
    doc.ReplacePlateSetup(&setup);
    ThermocycleProgram p;
    const uint8_t bytes[] = {1, 2, 3};
    p.Assign(bytes, 3);
    doc.ReplaceThermocycleProgram(&p);

    ASSERT_EQ(doc.SaveSetupInfo(Path("setup.kvt").c_str()), 0);
    KVR2GlobalComplex record;
    // Set on this record alone. The 30 read back below shows that the append writes the record it
    // is given, as doc has no GLBL.
    record.m_SampleVolume = 30;
    EXPECT_EQ(doc.AppendGlobalComplexComp(nullptr, &record), -200);
    ASSERT_EQ(doc.AppendGlobalComplexComp(Path("setup.kvt").c_str(), &record), 0);
    KVR2Detector d;
    d.m_Name = "FAM";
    doc.AppendDetectorInfo(&d);
    ASSERT_EQ(doc.AppendDetectorListToFile(Path("setup.kvt").c_str()), 0);

    TestDoc back;
    ASSERT_EQ(back.ReadFromFile(Path("setup.kvt").c_str(), false), 0);
    CStringList tags;
    back.GetComponentTagList(tags);
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.end()),
              (std::vector<std::string>{"TPro", "CELS", "GLBL", "DETL"}));
    EXPECT_EQ(back.GetSampleVolume(), 30);
    KVR2PlateSetup got;
    ASSERT_EQ(back.GetPlateSetupInfo(&got), 0);
    ASSERT_EQ(got.GetWellCount(), 2);
    EXPECT_EQ(got.Well(0).m_SampleName.Str(), "s1");
    int n = 0;
    EXPECT_EQ(back.GetNumberOfDetectors(n), 0);
    EXPECT_EQ(n, 1);
    KeepForWalker(Path("setup.kvt"), "partial");

    // A failed append leaves the file as long as it was.
    const auto before = ReadAll(Path("setup.kvt"));
    // Four bytes are fewer than the 8 of a chunk's tag and size, so the append cannot finish. What
    // it wrote must be cut off again, since a broken chunk at the end would make the reader return
    // -300.
    CFile::FailWritesAfter(4);
    EXPECT_EQ(doc.AppendDetectorListToFile(Path("setup.kvt").c_str()), -200);
    CFile::FailWritesAfter(-1);
    EXPECT_EQ(ReadAll(Path("setup.kvt")), before);
}

} // namespace
