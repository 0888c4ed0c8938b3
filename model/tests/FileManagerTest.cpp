/*
 * Builds small KVR2 documents byte by byte and checks how the document class loads, edits, copies
 * and saves them. MakeSample and MakeRunSample supply the bytes and the offsets of their chunks,
 * Load writes bytes to in.kvr and reads that file, and the tests compare result codes, tag lists
 * and saved bytes. The expected results rest on these offsets, so a change to a builder moves the
 * places where tests cut and patch. Tests that limit writes or change the umask alter state of the
 * whole process and put it back.
 */
#include "ModelTestUtil.h"
#include "TestSupport.h"
#include "AtomicFile.h"

#include <sys/stat.h>

using namespace modeltest;

namespace {

// The fixed 1024-byte head, with numbers high byte first. Tests patch its fields by place: rows at
// 20, the TPro offset at 24, the RAWa offset at 68, and from 72 on one 4-byte entry per row. The
// assay text must be four characters long, or everything behind it shifts.
Bytes Header(uint16_t rows = 8, const char* assay = "AbsQ", uint32_t tpro = 0, uint32_t raw = 0)
{
    Bytes b;
    Append(b, "KVR2");
    AppendU16(b, 2);
    AppendU16(b, 2);
    Append(b, assay);
    Append(b, "RtRnp9C ");
    AppendU16(b, rows);
    AppendU16(b, 12);
    AppendU32(b, tpro);
    b.push_back(0);
    Append(b, std::string(31, ' '));
    Append(b, "MartPROG");
    AppendU32(b, raw);
    for (uint16_t r = 0; r < rows; ++r)
        AppendU32(b, 4095);
    b.resize(1024, 0);
    return b;
}

// A small plate document: the chunks in file order and the whole file.
struct Sample {
    std::vector<Bytes> chunks;
    std::vector<std::string> tags;
    Bytes file;
    std::vector<size_t> boundaries; // file offsets where a top-level chunk ends
};

// Each chunk is 8 bytes of tag and size plus its body. The full lengths are 30, 25, 12, 32, 108
// and 18, which puts the boundaries at 1024, 1054, 1079, 1091, 1123, 1231 and 1249. So
// boundaries[i] is where chunk i starts, and the last entry is the file's size.
Sample MakeSample()
{
    Sample s;
    // The length 14 is passed because the text holds NULs; without it the string would stop after
    // Msmall.
    Bytes tproBody = Str(std::string("Msmall\0\0martn\0", 14));
    tproBody.resize(22, 0);
    // A raw data block of one well and one frame.
    Bytes raw = {0, 2, 0, 12, 26, 12, 15, 9, 30, 0, 26, 12, 15, 10, 0, 59, 0, 1, 0, 5};
    // One frame is 80 bytes and follows 20 bytes of head and well list. The values wrap at 256: i
    // = 79 gives 553, stored as 41.
    for (int i = 0; i < 80; ++i)
        raw.push_back(static_cast<uint8_t>(i == 1 ? 5 : i * 7));
    s.chunks = {
        Chunk("TPro", tproBody),
        Chunk("CELS", Cat({{0, 1}, Chunk("CELL", {0, 0, 0, 2, 0, 3, 1})})),
        Chunk("Conf", {0xCD, 0xCC, 0x4C, 0x3E}),
        Chunk("CNTL", Cat({{0, 2}, Chunk("TSMP", {0, 0, 1, 0}), Chunk("SPNM", Str("ab"))})),
        Chunk("RAWa", raw),
        Chunk("CALR", Str("calibrator")),
    };
    s.tags = {"TPro", "CELS", "Conf", "CNTL", "RAWa", "CALR"};
    // TPro comes right behind the header. The RAWa offset adds up the four chunks before it: 1024
    // + 30 + 25 + 12 + 32 = 1123. A new chunk in front of RAWa needs a higher loop limit.
    uint32_t tproAt = 1024, rawAt = 1024;
    for (size_t i = 0; i < 4; ++i)
        rawAt += static_cast<uint32_t>(s.chunks[i].size());
    s.file = Header(8, "AbsQ", tproAt, rawAt);
    s.boundaries.push_back(1024);
    for (const auto& c : s.chunks) {
        s.file.insert(s.file.end(), c.begin(), c.end());
        s.boundaries.push_back(s.file.size());
    }
    return s;
}

// Keeps the order of the document's chunks, so comparing the result checks order as well as
// presence.
std::vector<std::string> Tags(const KVR2FileManager& doc)
{
    CStringList list;
    EXPECT_TRUE(doc.GetComponentTagList(list));
    return {list.begin(), list.end()};
}

class FileManagerTest : public orvex::testing::TempRootTest {
protected:
    std::filesystem::path Path(const char* name = "run.kvr") const { return Base() / name; }

    // Every call overwrites the same in.kvr, so after two loads only the later bytes are on disk.
    // The result is the reader's own code, 0 for success and negative for a failure.
    int Load(TestDoc& doc, const Bytes& bytes)
    {
        WriteAll(Path("in.kvr"), bytes);
        return doc.ReadFromFile(Path("in.kvr").c_str(), false);
    }
    // Sorted because a directory iterator gives names in no set order, and the tests compare a
    // listing from before a save with one from after it.
    std::vector<std::string> FilesInBase() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Base()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileManagerTest, RoundTripsByteForByte)
{
    const Sample s = MakeSample();
    TestDoc doc;
    ASSERT_EQ(Load(doc, s.file), 0);
    EXPECT_EQ(Tags(doc), s.tags);
    EXPECT_EQ(doc.GetAllComponentCount(), 6);
    ASSERT_EQ(doc.SaveToFile(Path().c_str(), false), 0);
    const Bytes out = ReadAll(Path());
    EXPECT_EQ(out, s.file);
    EXPECT_EQ(doc.GetFilePath(), Path().string());
    // The offsets at 24 and 68 name the TPro and RAWa chunks.
    EXPECT_EQ(U32At(out, 24), 1024u);
    const uint32_t raw = U32At(out, 68);
    EXPECT_EQ(std::string(out.begin() + raw, out.begin() + raw + 4), "RAWa");
    // The size field counts the body alone: 20 bytes of head and well list plus one frame of 80,
    // without the 8 bytes of tag and size.
    EXPECT_EQ(U32At(out, raw + 4), 100u);
    EXPECT_EQ(doc.GetHeader().m_RawDataOffset, raw);
    KeepForWalker(Path(), "sample");
}

// A save works out both header offsets from where the chunks land. An offset carried over from the
// loaded file would still be 1024 for TPro, where CELS now starts.
TEST_F(FileManagerTest, OffsetsFollowTheChunksWritten)
{
    const Sample s = MakeSample();
    TestDoc doc;
    ASSERT_EQ(Load(doc, s.file), 0);
    // Moving TPro behind RAWa moves its offset; dropping RAWa clears 68.
    doc.ReplaceComponent(CloneComponent(doc.includesComponent("TPro")));
    doc.RemoveComponent(doc.includesComponent("RAWa"));
    ASSERT_EQ(doc.SaveToFile(Path().c_str(), false), 0);
    const Bytes out = ReadAll(Path());
    // The replacement went to the end, so CELS, Conf, CNTL and CALR come first and TPro starts at
    // 1024 + 25 + 12 + 32 + 18 = 1111. Its 8 + 22 bytes end the file at 1141.
    const uint32_t tpro = U32At(out, 24);
    EXPECT_EQ(std::string(out.begin() + tpro, out.begin() + tpro + 4), "TPro");
    EXPECT_EQ(tpro + 8 + 22, out.size());
    EXPECT_EQ(U32At(out, 68), 0u);
    KeepForWalker(Path(), "moved");
}

// The assay type RQSt changes what a save writes: CNTL and CELS stay out, the other four chunks
// keep their order, and an EOF chunk closes the file. The reader does not list that closing chunk
// among the tags.
TEST_F(FileManagerTest, StudyWritesItsChunksAndEnds)
{
    TestDoc doc;
    std::copy_n("RQSt", 4, doc.GetHeader().m_AssayType);
    doc.AppendComponent(std::make_unique<CStringComp>("CALR", "cal"));
    doc.AppendComponent(std::make_unique<CContainerComp>("CNTL"));
    doc.AppendComponent(std::make_unique<COpaqueComp>("CELS"));
    doc.AppendComponent(std::make_unique<CFloatComp>("Conf", 0.5f));
    doc.AppendComponent(std::make_unique<ThermocycleProgramComp>("TPro", "xy", 2u));
    doc.AppendComponent(std::make_unique<CStringComp>("ENDO", "gapdh"));
    ASSERT_EQ(doc.SaveToFile(Path().c_str(), false), 0);
    const Bytes out = ReadAll(Path());
    // Twelve bytes: the tag with its trailing blank, a size of 4 and a body of four zeros.
    const Bytes eof = Cat({Str("EOF "), {0, 0, 0, 4, 0, 0, 0, 0}});
    ASSERT_GE(out.size(), 1024u + 12);
    EXPECT_EQ(Bytes(out.end() - 12, out.end()), eof);
    TestDoc back;
    ASSERT_EQ(back.ReadFromFile(Path().c_str(), false), 0);
    EXPECT_EQ(Tags(back), (std::vector<std::string>{"CALR", "Conf", "TPro", "ENDO"}));
    KeepForWalker(Path(), "study");
}

// Each case states the result code and the chunks that must be left. Damage to the header or
// inside a chunk's value gives -100, damage to the chunk structure gives -300, and oddities the
// reader tolerates give 0. Chunks read before the damage stay in the document.
TEST_F(FileManagerTest, DamagedFiles)
{
    const Sample s = MakeSample();
    // Works on a fresh copy of the sample, so no change carries over into another case.
    auto with = [&](const std::function<void(Bytes&)>& change) {
        Bytes b = s.file;
        change(b);
        return b;
    };
    const size_t conf = s.boundaries[2]; // start of Conf
    // A container's body opens with a 2-byte child count, so the count's low byte is at cntl + 9
    // and the first child starts at cntl + 10. The low byte of that child's size is 7 further on.
    // A size of 40 there exceeds the 14 bytes left in CNTL, and the whole container is dropped.
    const size_t cntl = s.boundaries[3];
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        std::vector<std::string> tags;
    };
    const std::vector<std::string> beforeConf = {"TPro", "CELS"};
    // The row count is the 16-bit number at 20. With 239 rows the entries would end at 72 + 239 *
    // 4 = 1028, past the header's 1024, while 238 would just fit. Filling the size of Conf with
    // 0xFF makes it 4294967295, far beyond the end of the file.
    const std::vector<Case> cases = {
        {"wrong magic", with([](Bytes& b) { b[0] = 'X'; }), -100, {}},
        {"shorter than a header", Bytes(s.file.begin(), s.file.begin() + 1000), -100, {}},
        {"too many rows", with([](Bytes& b) { b[20] = 0; b[21] = 239; }), -100, {}},
        {"size of 4 GiB", with([&](Bytes& b) { std::fill_n(b.begin() + conf + 4, 4, 0xFF); }), -300, beforeConf},
        {"value cut short", with([&](Bytes& b) {
             // The size drops from 4 to 2 and the last two body bytes go with it, so the chunk
             // structure still holds and only the value is too short for a float. Hence -100 and
             // not -300.
             b[conf + 7] = 2; // Conf claims 2 bytes
             b.erase(b.begin() + conf + 10, b.begin() + conf + 12);
             PutU32At(b, 68, U32At(b, 68) - 2); // the raw data moved with it
         }), -100, beforeConf},
        {"chunk cut short at the end", Bytes(s.file.begin(), s.file.end() - 3), -300,
         {"TPro", "CELS", "Conf", "CNTL", "RAWa"}},
        {"container count beyond its body", with([&](Bytes& b) { b[cntl + 9] = 9; }), 0, s.tags},
        {"child past its container", with([&](Bytes& b) { b[cntl + 10 + 7] = 40; }), -300,
         {"TPro", "CELS", "Conf"}},
        {"unknown tag and MDPW skipped", with([&](Bytes& b) {
             // ZZZZ takes 11 bytes and MDPW 12, so everything from Conf on moves by 23, and the
             // RAWa offset is raised by the same amount.
             const Bytes skipped = Cat({Chunk("ZZZZ", Str("abc")), Chunk("MDPW", {0, 0, 0, 4})});
             b.insert(b.begin() + conf, skipped.begin(), skipped.end());
             PutU32At(b, 68, U32At(b, 68) + static_cast<uint32_t>(skipped.size()));
         }),
         0, s.tags},
        {"a tag read twice", Cat({s.file, Chunk("Conf", {0, 0, 0x80, 0x3F})}), 0,
         {"TPro", "CELS", "CNTL", "RAWa", "CALR", "Conf"}},
        {"a header of its own only", Header(), 0, {}},
        {"a study's plate inside another container",
         Cat({Header(), s.chunks[0],
              Chunk("CNTL", Cat({{0, 1}, Chunk("RQPl", {0, 0})})), Header(), Chunk("EOPl", {0, 0, 0, 0})}),
         -300, {"TPro"}},
        {"a study's plate without its plate inside another container",
         Cat({Header(), s.chunks[0], Chunk("CNTL", Cat({{0, 1}, Chunk("RQPl", {})}))}), -300, {"TPro"}},
        {"a study's plate list inside another container",
         Cat({Header(), s.chunks[0], Chunk("CNTL", Cat({{0, 1}, Chunk("MPLC", {})}))}), -300, {"TPro"}},
        {"a study's end with a NUL for its blank", Cat({Header(), s.chunks[0], Chunk(std::string("EOF\0", 4), {})}),
         0, {"TPro"}},
        {"a study's plate at the top of a document", Cat({Header(), s.chunks[0], Chunk("RQPl", {})}), -300,
         {"TPro"}},
        {"a well without its fixed part",
         Cat({Header(), s.chunks[0], Chunk("CELS", Cat({{0, 1}, Chunk("CELL", {}), Bytes(7, 0)}))}), -100, {"TPro"}},
        {"no raw data recorded", with([&](Bytes& b) { PutU32At(b, 68, 0); }), 0, s.tags},
    };
    // A new document for each case, so chunks left from an earlier load cannot satisfy the check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoc doc;
        EXPECT_EQ(Load(doc, c.bytes), c.result);
        EXPECT_EQ(Tags(doc), c.tags);
    }
    // The later of two chunks of a tag is the one kept.
    TestDoc twice;
    // The bytes 0, 0, 0x80, 0x3F are the float 1.0 with its low byte first; the sample's own Conf
    // holds 0.2. The table shows that the tag moved to the end, this shows that the value is the
    // later one.
    ASSERT_EQ(Load(twice, Cat({s.file, Chunk("Conf", {0, 0, 0x80, 0x3F})})), 0);
    EXPECT_EQ(dynamic_cast<CFloatComp*>(twice.includesComponent("Conf"))->GetValue(), 1.0f);
}

// A run document as a run leaves it: its setup, then the raw data block of
// one well with three frames at the end, the header pointing at both.
struct RunSample {
    Bytes file;
    // Offset of the RAWa chunk's tag, not of its body.
    size_t rawAt = 0;
    size_t framesAt = 0; // the first frame's first byte
    static constexpr size_t kFrameBytes = 80;
};

// The RAWa offset is known only once the chunks before it are joined, so the header is patched
// before the block is added. RAWa starts at 1024 + 30 + 25 + 12 = 1091, its first frame at 1119,
// and the file ends at 1359.
RunSample MakeRunSample()
{
    const Sample s = MakeSample();
    RunSample r;
    Bytes raw = {0, 2, 0, 12, 26, 12, 15, 9, 30, 0, 26, 12, 15, 10, 0, 59, 0, 1, 0, 5};
    // The frames begin with 0, 31 and 62, so they differ at every position and a frame read from
    // the wrong place shows.
    for (int f = 0; f < 3; ++f)
        for (size_t i = 0; i < RunSample::kFrameBytes; ++i)
            raw.push_back(static_cast<uint8_t>(f * 31 + i));
    r.file = Cat({Header(), s.chunks[0], s.chunks[1], s.chunks[2]});
    PutU32At(r.file, 24, 1024);
    r.rawAt = r.file.size();
    PutU32At(r.file, 68, static_cast<uint32_t>(r.rawAt));
    r.file = Cat({r.file, Chunk("RAWa", raw)});
    r.framesAt = r.rawAt + 8 + 20;
    return r;
}

// Reading finds the chunks by scanning: the header's offsets never decide
// whether a file is read; a file cut short is told by the scan meeting its
// end inside a chunk, and keeps every chunk and every frame before the cut.
TEST_F(FileManagerTest, ReadingScansForChunks)
{
    const Sample s = MakeSample();
    const RunSample run = MakeRunSample();
    const std::vector<std::string> runTags = {"TPro", "CELS", "Conf", "RAWa"};
    // Takes the document by value, so cases can start from the sample, the run or the setup file
    // without changing it.
    auto with = [](Bytes b, const std::function<void(Bytes&)>& change) {
        change(b);
        return b;
    };
    // A setup file: header, TPro and CELS, and a raw data offset left over
    // from the run document it was written from.
    const Bytes setup = with(Cat({Header(), s.chunks[0], s.chunks[1]}), [](Bytes& b) { PutU32At(b, 24, 1024); });
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        bool cutShort;
        std::vector<std::string> tags;
        int frames; // of the raw data block, -1 without one
    };
    // Taking 50 bytes off the run leaves 30 of the third frame, so two frames stay. A cut 25 bytes
    // into the block leaves 17 of the 20 bytes before the frames, and the block is dropped. A cut
    // 2 bytes before the block halves the value of Conf, which is dropped too.
    const std::vector<Case> cases = {
        {"raw data offset past the end", with(setup, [](Bytes& b) { PutU32At(b, 68, 5000); }), 0, false,
         {"TPro", "CELS"}, -1},
        {"raw data offset inside another chunk",
         with(s.file, [&](Bytes& b) { PutU32At(b, 68, static_cast<uint32_t>(s.boundaries[2] + 5)); }), 0, false,
         s.tags, 1},
        {"program offset at another tag",
         with(s.file, [&](Bytes& b) { PutU32At(b, 24, static_cast<uint32_t>(s.boundaries[3])); }), 0, false, s.tags,
         1},
        {"a header of a run document alone", Bytes(s.file.begin(), s.file.begin() + 1024), 0, false, {}, -1},
        {"a run whole", run.file, 0, false, runTags, 3},
        {"a run cut inside its third frame", Bytes(run.file.begin(), run.file.end() - 50), -300, true, runTags, 2},
        {"a run cut right after its first frame",
         Bytes(run.file.begin(), run.file.begin() + run.framesAt + RunSample::kFrameBytes), -300, true, runTags, 1},
        {"a run cut inside the block's well list", Bytes(run.file.begin(), run.file.begin() + run.rawAt + 25), -300,
         true, {"TPro", "CELS", "Conf"}, -1},
        {"a run cut inside the chunk before its block", Bytes(run.file.begin(), run.file.begin() + run.rawAt - 2),
         -300, true, {"TPro", "CELS"}, -1},
        {"a run cut inside the head of its block", Bytes(run.file.begin(), run.file.begin() + run.rawAt + 5), -300,
         true, {"TPro", "CELS", "Conf"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoc doc;
        EXPECT_EQ(Load(doc, c.bytes), c.result);
        EXPECT_EQ(doc.WasCutShort(), c.cutShort);
        EXPECT_EQ(Tags(doc), c.tags);
        // -1 keeps a missing block apart from one that holds no whole frame, which would count 0.
        EXPECT_EQ(doc.includesComponent("RAWa") ? doc.GetDataFrameCount(34) : -1, c.frames);
        // True when the case is an unchanged prefix of the run. The cases built from the sample
        // also hold a frame, but not one to compare with the run's.
        const bool ofTheRun =
            c.bytes.size() <= run.file.size() && std::equal(c.bytes.begin(), c.bytes.end(), run.file.begin());
        if (c.frames > 0 && ofTheRun) {
            // The frames kept are the file's own.
            KVR2FrameData frame;
            // Frames count from 0, so this is the last one kept. Fetch it before the full run is
            // loaded: that Load overwrites in.kvr, the file this document came from.
            ASSERT_EQ(doc.ReadDataFrame(c.frames - 1, &frame, 34), 0);
            KVR2FrameData whole;
            TestDoc full;
            ASSERT_EQ(Load(full, run.file), 0);
            ASSERT_EQ(full.ReadDataFrame(c.frames - 1, &whole, 34), 0);
            EXPECT_EQ(std::memcmp(&frame.records[0], &whole.records[0], sizeof(KVR2WellRecord)), 0);
            // ReadDataFrame leaves the record arrays to the caller, who frees them with delete[].
            delete[] frame.records;
            delete[] whole.records;
        }
    }

    // The library's own header-only file reads back as a document without
    // chunks.
    TestDoc writer;
    KVR2HeaderData header;
    // Both offsets point past the 1024 bytes written. The file must still read with 0 and not
    // count as cut short, because the scan meets no chunk that was begun.
    header.m_RawDataOffset = 4096;
    header.m_ThermoOffset = 2048;
    ASSERT_EQ(writer.SaveHeader(Path("header.kvr").c_str(), &header), 0);
    ASSERT_EQ(ReadAll(Path("header.kvr")).size(), 1024u);
    TestDoc back;
    EXPECT_EQ(back.ReadFromFile(Path("header.kvr").c_str(), false), 0);
    EXPECT_EQ(back.GetAllComponentCount(), 0);
    EXPECT_FALSE(back.WasCutShort());
}

// Every document read back after any run of read, copy and save is the
// document saved: chunk sizes count what the writer writes.
TEST_F(FileManagerTest, ReadSaveCopySaveReadsBack)
{
    // COLR bodies of 0 and 5 bytes: if a size field did not match the bytes written, the scan of
    // the saved file would miss the next tag.
    const Bytes detector = Chunk("DETX", Cat({{0, 2}, Chunk("DETN", Str("fam")), Chunk("COLR", {})}));
    const Bytes longColour = Chunk("DETX", Cat({{0, 2}, Chunk("DETN", Str("vic")), Chunk("COLR", {1, 2, 3, 4, 5})}));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"a colour of no bytes", Cat({Header(), Chunk("DETL", Cat({{0, 1}, detector}))})},
        {"a colour of five bytes", Cat({Header(), Chunk("DETL", Cat({{0, 1}, longColour}))})},
        {"a run document", MakeRunSample().file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoc doc;
        ASSERT_EQ(Load(doc, c.bytes), 0);
        ASSERT_EQ(doc.SaveToFile(Path("first.kvr").c_str(), false), 0);
        TestDoc again;
        ASSERT_EQ(again.ReadFromFile(Path("first.kvr").c_str(), false), 0);
        // Saving the copy brings the assignment into the comparison: anything it loses makes the
        // second file differ from the first. The input itself is compared by tags only.
        TestDoc copy;
        copy = again;
        ASSERT_EQ(copy.SaveToFile(Path("second.kvr").c_str(), false), 0);
        TestDoc last;
        EXPECT_EQ(last.ReadFromFile(Path("second.kvr").c_str(), false), 0);
        EXPECT_EQ(Tags(last), Tags(doc));
        EXPECT_EQ(ReadAll(Path("second.kvr")), ReadAll(Path("first.kvr")));
    }
}

// Cuts the sample at every length from 0 to 1249. Below 1024 the header is incomplete, giving
// -100. On a chunk boundary, or 1 to 3 bytes behind the raw data block (1232 to 1234), the result
// is 0, and elsewhere -300. The same stub behind another chunk, such as n = 1055, is an error.
TEST_F(FileManagerTest, EveryPrefixOfADocument)
{
    const Sample s = MakeSample();
    for (size_t n = 0; n <= s.file.size(); ++n) {
        SCOPED_TRACE(n);
        const bool boundary = std::find(s.boundaries.begin(), s.boundaries.end(), n) != s.boundaries.end();
        // Up to three bytes after the raw data block cannot name a chunk: an
        // interrupted frame commit, read past.
        const size_t rawEnd = s.boundaries[5];
        const bool tail = n > rawEnd && n < rawEnd + 4;
        const int expect = n < 1024 ? -100 : (boundary || tail ? 0 : -300);
        TestDoc doc;
        ASSERT_EQ(Load(doc, Bytes(s.file.begin(), s.file.begin() + n)), expect);
        if (n >= 1024) {
            EXPECT_EQ(doc.WasCutShort(), expect != 0);
            // upper_bound counts the boundaries up to n, and the first of them is the header's
            // end, hence the - 1. For n = 1060 the boundaries 1024 and 1054 count, so one chunk is
            // whole.
            size_t whole = std::upper_bound(s.boundaries.begin(), s.boundaries.end(), n) - s.boundaries.begin() - 1;
            // The raw data block broken off after its well list is kept
            // with the frames it holds whole (none here).
            const size_t rawAt = s.boundaries[4];
            // Applies from 1151 to 1230: at n = 1151, four whole chunks and the broken block make
            // five. At 1231 the block is already counted as whole.
            if (n >= rawAt + 8 + 20 && n < rawEnd)
                ++whole;
            EXPECT_EQ(doc.GetAllComponentCount(), static_cast<int>(whole));
        }
    }
}

TEST_F(FileManagerTest, SaveSetupInfo)
{
    const Sample s = MakeSample();
    TestDoc doc;
    ASSERT_EQ(Load(doc, s.file), 0);
    EXPECT_EQ(doc.SaveSetupInfo(nullptr), -200);
    ASSERT_EQ(doc.SaveSetupInfo(Path("setup.kvt").c_str()), 0);
    const Bytes out = ReadAll(Path("setup.kvt"));
    // The header is compared with itself here, so this line checks the two chunks and that nothing
    // follows them. The offset checks below look at the header.
    EXPECT_EQ(out, Cat({Bytes(out.begin(), out.begin() + 1024), s.chunks[0], s.chunks[1]}));
    EXPECT_EQ(U32At(out, 24), 1024u);
    EXPECT_EQ(U32At(out, 68), 0u);
    // The document itself keeps its raw data where it was.
    EXPECT_EQ(doc.GetHeader().m_RawDataOffset, U32At(s.file, 68));
    EXPECT_TRUE(doc.IsAcquisitionDataAvailable());
    KeepForWalker(Path("setup.kvt"), "setup");

    // Without CELS: -300 and the file as it was.
    doc.RemoveComponent(doc.includesComponent("CELS"));
    WriteAll(Path("old.kvt"), Str("old contents"));
    EXPECT_EQ(doc.SaveSetupInfo(Path("old.kvt").c_str()), -300);
    EXPECT_EQ(ReadAll(Path("old.kvt")), Str("old contents"));
}

// SaveHeader replaces the file instead of writing over its first bytes: the sample's 1249 bytes
// shrink to 1024 and its chunks are gone.
TEST_F(FileManagerTest, SaveHeaderWritesTheHeaderAlone)
{
    TestDoc doc;
    KVR2HeaderData header;
    std::copy_n("RelQ", 4, header.m_AssayType);
    WriteAll(Path(), MakeSample().file);
    ASSERT_EQ(doc.SaveHeader(Path().c_str(), &header), 0);
    const Bytes out = ReadAll(Path());
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 12), "RelQ");
    EXPECT_EQ(doc.SaveHeader(nullptr, &header), -200);
}

// The presenter stands in for the user. Answers are scripted before the call that asks for them,
// and the recorded calls are then searched for what was shown. A cancelled dialog and a refused
// confirmation both give -50.
TEST_F(FileManagerTest, DialogsOfOpenAndSave)
{
    orvex::testing::StrictPresenter presenter;
    const Sample s = MakeSample();
    WriteAll(Path(), s.file);
    TestDoc doc;
    ASSERT_EQ(doc.ReadFromFile(Path().c_str(), false), 0);

    // No path and no dialog flag: the save dialog asks all the same.
    presenter.ScriptFileDialog(orvex::FileDialogResult{});
    EXPECT_EQ(doc.SaveToFile(nullptr, false), -50);
    auto calls = presenter.Calls();
    auto dialog = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.kind == "FileDialog"; });
    ASSERT_NE(dialog, calls.end());
    EXPECT_FALSE(dialog->dialog.open);
    EXPECT_EQ(dialog->dialog.title, "Select KVR File to Save");
    EXPECT_EQ(dialog->dialog.defaultExtension, "kvr");
    ASSERT_EQ(dialog->dialog.filters.size(), 2u);
    EXPECT_EQ(dialog->dialog.filters[0].name, "KVR Files");
    EXPECT_EQ(dialog->dialog.filters[0].patterns, "*.kvr");
    EXPECT_EQ(dialog->dialog.filters[1].name, "All Files");
    EXPECT_EQ(dialog->dialog.filters[1].patterns, "*.*");
    EXPECT_EQ(ReadAll(Path()), s.file);

    // Replacing a file is confirmed; No leaves it.
    const std::string other = Path("other.kvr").string();
    WriteAll(other, Str("keep me"));
    // The file dialog comes first and the confirmation second, so both answers must be ready
    // before the save starts.
    presenter.ScriptFilePick({other});
    presenter.ScriptAnswer(orvex::IDNO);
    EXPECT_EQ(doc.SaveToFile(other.c_str(), true), -50);
    EXPECT_EQ(ReadAll(other), Str("keep me"));
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].caption, "K4Q KVR");
    // The mask picks the button set out of the flags, so other bits do not affect the comparison.
    EXPECT_EQ(presenter.MessageBoxes()[0].flags & orvex::mb::TYPEMASK, orvex::mb::YESNO);
    presenter.ScriptFilePick({other});
    presenter.ScriptAnswer(orvex::IDYES);
    EXPECT_EQ(doc.SaveToFile(other.c_str(), true), 0);
    EXPECT_EQ(ReadAll(other), s.file);

    // The open dialog passes a long initial name whole; cancelling is -50.
    presenter.Clear();
    const std::string longName = (Base() / std::string(300, 'n')).string() + ".kvr";
    presenter.ScriptFileDialog(orvex::FileDialogResult{});
    EXPECT_EQ(doc.ReadFromFile(longName.c_str(), true), -50);
    calls = presenter.Calls();
    // find_if stops at the first dialog recorded, which would be a save dialog without the Clear
    // above.
    dialog = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.kind == "FileDialog"; });
    ASSERT_NE(dialog, calls.end());
    EXPECT_TRUE(dialog->dialog.open);
    EXPECT_EQ(dialog->dialog.title, "Select KVR File to Open");
    EXPECT_EQ(dialog->dialog.initialName, longName);
    EXPECT_EQ(Tags(doc), s.tags); // a cancelled open changes nothing

    // The folder is the chosen file's parent.
    presenter.ScriptFilePick({"/data/run1.kvr.old/run1.kvr"});
    // The folder's name contains the file's name, so cutting the path at the first run1.kvr would
    // give /data/ instead of the parent. The preset text shows that folder is written.
    CString path, folder = "unchanged";
    EXPECT_TRUE(ShowOpenFileDialog(nullptr, path, folder, "KVR Files|*.kvr||", nullptr, "kvr", 0, "run1.kvr", nullptr));
    EXPECT_EQ(path, "/data/run1.kvr.old/run1.kvr");
    EXPECT_EQ(folder, "/data/run1.kvr.old");
}

// A path that cannot be read gives -100, and one that cannot be written gives -200.
TEST_F(FileManagerTest, OpenFailures)
{
    TestDoc doc;
    EXPECT_EQ(doc.ReadFromFile(Path("missing.kvr").c_str(), false), -100);
    EXPECT_EQ(doc.ReadFromFile(Base().c_str(), false), -100); // a folder
    EXPECT_EQ(doc.SaveToFile((Base() / "no" / "such.kvr").c_str(), false), -200);
}

TEST_F(FileManagerTest, FailedSaveLeavesTheOldFile)
{
    const Sample s = MakeSample();
    TestDoc doc;
    ASSERT_EQ(Load(doc, s.file), 0);
    doc.AppendComponent(std::make_unique<CStringComp>("ENDO", std::string(200000, 'e')));
    WriteAll(Path(), s.file);
    ::chmod(Path().c_str(), 0640);
    const auto before = FilesInBase();
    // The whole save takes 1249 + 8 + 200000 = 201257 bytes, so every budget runs out early: at
    // once, inside the header, right behind it, inside CNTL, then three times inside the long ENDO
    // text. The limit is lifted before the checks, since it would also hit later writes.
    for (int64_t budget : {0, 10, 1024, 1100, 70000, 150000, 200000}) {
        SCOPED_TRACE(budget);
        CFile::FailWritesAfter(budget);
        const int r = doc.SaveToFile(Path().c_str(), false);
        CFile::FailWritesAfter(-1);
        EXPECT_EQ(r, -200);
        EXPECT_EQ(ReadAll(Path()), s.file);
        EXPECT_EQ(FilesInBase(), before); // no temporary left behind
    }
    ASSERT_EQ(doc.SaveToFile(Path().c_str(), false), 0);
    // The new file takes over the mode of the one it replaces, 0640.
    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FilesInBase(), before);
    KeepForWalker(Path(), "large");
}

// Every whole-document save: a file that may not be replaced is refused and
// kept; a new file takes the umask's mode, never world-writable.
TEST_F(FileManagerTest, SavesRefuseAReadOnlyTargetAndFollowTheUmask)
{
    const Sample s = MakeSample();
    TestDoc doc;
    ASSERT_EQ(Load(doc, s.file), 0);
    WriteAll(Path(), Str("kept"));
    ::chmod(Path().c_str(), 0444);
    const std::string path = Path().string();
    EXPECT_EQ(doc.SaveToFile(path.c_str(), false), -200);
    EXPECT_EQ(doc.SaveSetupInfo(path.c_str()), -200);
    EXPECT_EQ(doc.SaveHeader(path.c_str(), nullptr), -200);
    EXPECT_EQ(ReadAll(Path()), Str("kept"));

    // The umask can only be read by setting it. The old value goes back at the end because it
    // belongs to the process, not to this test.
    const mode_t old = ::umask(0);
    // The expected modes are 0664 without the masked bits: 077 leaves 0600, 000 leaves 0664 and
    // 022 leaves 0644.
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{077, 0600}, {000, 0664}, {022, 0644}}) {
        ::umask(mask);
        // Must follow each change of the umask, so that the next save goes by the new mask.
        orvex::ForgetUmaskForTesting();
        // The mask is printed in decimal, giving new63.kvr, new0.kvr and new18.kvr. Each pass
        // needs an unused name, because a replaced file would keep its old mode.
        const auto fresh = Path(("new" + std::to_string(mask) + ".kvr").c_str());
        ASSERT_EQ(doc.SaveToFile(fresh.c_str(), false), 0);
        struct stat st {};
        ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << "umask " << mask;
    }
    ::umask(old);
    orvex::ForgetUmaskForTesting();
}

// The longest names a folder takes: the save's temporary fits beside them.
TEST_F(FileManagerTest, DocumentsWithTheLongestNamesAreSavedAndReplaced)
{
    const Sample s = MakeSample();
    TestDoc doc;
    ASSERT_EQ(Load(doc, s.file), 0);
    const auto before = FilesInBase();
    // The length includes .kvr. At 255, the longest name on common file systems, a temporary named
    // after the target plus a suffix could not be created.
    for (size_t length : {243u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'r') + ".kvr";
        const std::filesystem::path target = Base() / name;
        ASSERT_EQ(doc.SaveToFile(target.c_str(), false), 0) << "a new document";
        ASSERT_EQ(doc.SaveToFile(target.c_str(), false), 0) << "and replaced";
        TestDoc reread;
        // Load writes to in.kvr, which was there before the listing was taken, so this step adds
        // no name to the folder.
        EXPECT_EQ(Load(reread, ReadAll(target)), 0);
        std::filesystem::remove(target);
    }
    EXPECT_EQ(FilesInBase(), before) << "no temporary left behind";
}

TEST_F(FileManagerTest, CopiesAreDeep)
{
    const Sample s = MakeSample();
    TestDoc doc;
    ASSERT_EQ(Load(doc, s.file), 0);
    TestDoc copy;
    // The cast calls the assignment of KVR2FileManager itself rather than that of TestDoc.
    static_cast<KVR2FileManager&>(copy) = doc;
    // The source changes after the copy was made. With shared chunks CNTL would vanish from the
    // copy too, and with a shared header its first usage entry would read 1 instead of the 4095
    // from Header.
    doc.RemoveComponent(doc.includesComponent("CNTL"));
    doc.GetHeader().m_Usage[0] = 1;
    EXPECT_EQ(Tags(copy), s.tags);
    EXPECT_EQ(copy.GetHeader().m_Usage[0], 4095u);
    ASSERT_EQ(copy.SaveToFile(Path().c_str(), false), 0);
    EXPECT_EQ(ReadAll(Path()), s.file);
    KVR2FileManager constructed(copy);
    EXPECT_EQ(Tags(constructed), s.tags);
    EXPECT_EQ(copy.Reset(), 0);
    EXPECT_EQ(copy.GetAllComponentCount(), 0);
}

} // namespace
