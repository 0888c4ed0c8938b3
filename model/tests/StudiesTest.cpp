/*
 * Checks that study documents keep their embedded plates through adding, removing, saving,
 * reloading and copying. Plates come in by two routes: the fixture saves a plate file, reads it
 * back and adds it to a study, while the byte builders compose a whole study by hand, so that
 * damage can sit at a chosen place. Results are compared as raw bytes and through the document's
 * queries. Where the analysis map is checked after a load, it is synced with the plates first.
 */
#include "StudyTestUtil.h"
#include "TestSupport.h"

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <utime.h>

using namespace modeltest;

namespace {

// The big-endian length 0, 0, 0, 4 counts only the four zero bytes after it, so each marker takes
// 4 + 4 + 4 = 12 bytes. The tests below subtract this 12 to find where a plate or the file ends.
const Bytes kEof = Cat({Str("EOF "), {0, 0, 0, 4, 0, 0, 0, 0}});
const Bytes kEopl = Cat({Str("EOPl"), {0, 0, 0, 4, 0, 0, 0, 0}});

// A failed ASSERT in one of the void helpers leaves only that helper; the test body carries on
// after the call.
class StudiesTest : public orvex::testing::TempRootTest {
protected:
    std::filesystem::path Path(const std::string& name) const { return Base() / name; }

    // A plate saved under its name and read back the way a study takes it.
    void SavePlate(const std::string& name, int wells, int frames, const char* calibrator = "cal")
    {
        TestDoc plate;
        FillPlate(plate, "RelQ", wells, frames, calibrator);
        ASSERT_EQ(plate.SaveToFile(Path(name).c_str(), false), 0);
    }
    // AddRQPlate wants a document and its modified text, and ReadRQPFromFile yields both, hence
    // the detour through a file. The study later finds the plate by its file name without the
    // extension: "first.kvr" becomes "first".
    void AddPlate(TestStudy& study, const std::string& name, int wells = 4, int frames = 3)
    {
        SavePlate(name, wells, frames);
        KVR2FileManager plate;
        CString modified;
        ASSERT_EQ(plate.ReadRQPFromFile(nullptr, Path(name).c_str(), false, modified), 0);
        ASSERT_TRUE(study.AddRQPlate(&plate, modified));
    }
    // Each call overwrites the same in.kvm, so one test can load many images in turn. The result
    // is returned unchecked because several callers expect a failure.
    int Load(KVR2FileManager& doc, const Bytes& bytes)
    {
        WriteAll(Path("in.kvm"), bytes);
        return doc.ReadFromFile(Path("in.kvm").c_str(), false);
    }
};

// An embedded plate by hand: its header filled with 0xFF, its chunks, and
// the end unless it is left out.
Bytes EmbeddedPlate(const std::vector<Bytes>& chunks, bool end = true)
{
    TestDoc header;
    header.GetHeader().SetDefaults();
    SetCode(header.GetHeader().m_AssayType, "RelQ");
    std::vector<uint8_t> bytes;
    header.GetHeader().Encode(bytes);
    // Pads the encoded fields to the fixed 1024-byte header, after which the chunks begin.
    bytes.resize(1024, 0xFF);
    for (const auto& c : chunks)
        bytes.insert(bytes.end(), c.begin(), c.end());
    // Without the marker, the reader runs into whatever follows the plate while still inside it.
    if (end)
        bytes.insert(bytes.end(), kEopl.begin(), kEopl.end());
    return bytes;
}

// The length of 2 covers just the two zero bytes; the plate follows outside that count. Its header
// therefore starts 4 + 4 + 2 = 10 bytes after the start of the tag.
Bytes RQPl(const Bytes& plate) { return Cat({Str("RQPl"), {0, 0, 0, 2, 0, 0}, plate}); }

Bytes StudyFile(const std::vector<Bytes>& plates, uint16_t count)
{
    TestDoc header;
    // MakeStudyHeader also appends CALR and ENDO chunks, but only the header is encoded here, so
    // the file holds just the chunks written below.
    MakeStudyHeader(header);
    std::vector<uint8_t> bytes;
    header.GetHeader().Encode(bytes);
    bytes.resize(1024, 0);
    Bytes out = Cat({bytes, Chunk("CALR", Str("liver")), Str("MPLC")});
    // The length covers the 2-byte count and 10 bytes for each RQPl wrapper, not the embedded
    // plates: 2 + 10 * 2 = 22 for two. It follows count rather than plates.size(), so a case can
    // claim more plates than it holds.
    AppendU32(out, 2 + 10u * count);
    AppendU16(out, count);
    for (const auto& p : plates)
        out = Cat({out, RQPl(p)});
    return Cat({out, kEof});
}

// A plate has three chunks without extras, so one extra makes four; DuplicateNamesFindTheFirst
// relies on these numbers.
Bytes NamedPlate(const std::string& name, const std::vector<Bytes>& extra = {})
{
    std::vector<Bytes> chunks = {Chunk("CALR", Str("cal"))};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back(Chunk("Path", Str(name)));
    chunks.push_back(Chunk("RQPD", Str("Jan 02, 2026 03:04 PM")));
    return EmbeddedPlate(chunks);
}

TEST_F(StudiesTest, TwoPlatesRoundTrip)
{
    TestStudy study;
    MakeStudyHeader(study);
    ASSERT_TRUE(study.InitMultiplate());
    AddPlate(study, "first.kvr");
    // The plates differ, 4 wells by 3 frames against 6 by 2, so mixing them up would show in the
    // frame counts by name.
    AddPlate(study, "second.kvr", 6, 2);
    ASSERT_EQ(study.GetRQPlateCount(), 2);
    ASSERT_EQ(study.SaveToFile(Path("study.kvm").c_str(), false), 0);
    KeepForWalker(Path("study.kvm"), "study");
    const Bytes out = ReadAll(Path("study.kvm"));

    // Starting at 1024 skips the study's header, so the tag is matched only among the chunks.
    const size_t mplc = Find(out, "MPLC", 1024);
    ASSERT_NE(mplc, std::string::npos);
    EXPECT_EQ(U32At(out, mplc + 4), 22u);
    EXPECT_EQ(Count(out, "RQPl"), 2u);
    EXPECT_EQ(Count(out, std::string(kEopl.begin(), kEopl.end())), 2u);
    EXPECT_EQ(Bytes(out.end() - 12, out.end()), kEof);
    // Each embedded plate ends right before the next plate or the end.
    const size_t second = Find(out, "RQPl", Find(out, "RQPl") + 1);
    EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(second) - 12, out.begin() + static_cast<std::ptrdiff_t>(second)), kEopl);
    EXPECT_EQ(Bytes(out.end() - 24, out.end() - 12), kEopl);
    // The embedded header is filled with 0xFF after its fields and masks.
    const size_t header = Find(out, "RQPl") + 10;
    EXPECT_EQ(out[header + 72 + 4 * 8], 0xFF);
    EXPECT_EQ(out[header + 1023], 0xFF);

    TestStudy back;
    ASSERT_EQ(back.ReadFromFile(Path("study.kvm").c_str(), false), 0);
    back.SyncPlatesWithAnalysisStorageMap();
    CStringList names, modified, wantNames, wantModified;
    ASSERT_TRUE(back.GetMultiPlateList(names, modified));
    ASSERT_TRUE(study.GetMultiPlateList(wantNames, wantModified));
    EXPECT_EQ(names, (CStringList{"first", "second"}));
    EXPECT_EQ(modified, wantModified);
    EXPECT_FALSE(modified.front().empty());
    for (const CString& name : names) {
        ASSERT_NE(back.GetSinglePlatePtrByName(name), nullptr);
        EXPECT_EQ(ChunkBytes(*back.GetSinglePlatePtrByName(name), Path("a")),
                  ChunkBytes(*study.GetSinglePlatePtrByName(name), Path("b")));
        // An embedded header keeps the offsets of the plate's own file.
        const uint32_t offset = study.GetSinglePlatePtrByName(name)->GetHeader().m_RawDataOffset;
        // Checked first because two zero offsets would be equal without showing that anything was
        // kept.
        EXPECT_NE(offset, 0u);
        EXPECT_EQ(back.GetSinglePlatePtrByName(name)->GetHeader().m_RawDataOffset, offset);
        ASSERT_NE(back.LookupAnalysisPtr(name), nullptr);
        EXPECT_EQ(back.LookupAnalysisPtr(name)->GetSlotCount(), 96);
    }
    EXPECT_EQ(back.GetDataFrameCountByName("first", kRawDataType), 3);
    EXPECT_EQ(back.GetDataFrameCountByName("second", kRawDataType), 2);
    EXPECT_EQ(back.GetDataFrameCountByName("third", kRawDataType), 0);
    EXPECT_EQ(back.GetDataFrameCountByName(nullptr, kRawDataType), 0);
    CString plateName;
    back.GetSinglePlatePtrByName("second")->GetPlateName(plateName);
    EXPECT_EQ(plateName, "second");

    // Saving what was read, and a copy of it, gives the same bytes.
    ASSERT_EQ(back.SaveToFile(Path("again.kvm").c_str(), false), 0);
    EXPECT_EQ(ReadAll(Path("again.kvm")), out);
    KVR2FileManager copy(back);
    ASSERT_EQ(copy.SaveToFile(Path("copy.kvm").c_str(), false), 0);
    EXPECT_EQ(ReadAll(Path("copy.kvm")), out);

    // The path forms of the frame queries find no raw block in a study.
    int frames = -1;
    // Starting from -1 shows that the call itself sets the count to 0.
    EXPECT_EQ(back.GetDataFrameCount(Path("study.kvm").c_str(), frames, kRawDataType), 0);
    EXPECT_EQ(frames, 0);
}

TEST_F(StudiesTest, PlateNamesFromPaths)
{
    // The name lies between the last slash and the last dot, so "/data/runs/liver.2026.kvr" gives
    // "liver.2026". A backslash is no separator, which leaves the last path without one.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/data/runs/liver.kvr", "liver"},
        {"/data/runs/liver.2026.kvr", "liver.2026"},
        {"runs/liver.kvr", "liver"},
        {"liver.kvr", ""},        // no separator
        {"/liver.kvr", ""},       // the separator is the first character
        {"/data/runs/liver", ""}, // no extension
        {"/data/runs/.kvr", ""},
        {"/data/runs/liver.", "liver"},
        {"C:\\runs\\liver.kvr", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVR2FileManager::PlateNameFromPath(c.path), c.name) << c.path;
}

TEST_F(StudiesTest, AddingAndRemovingPlates)
{
    TestStudy study;
    MakeStudyHeader(study);
    // Until something makes the MPLC, listing and removing fail, while counting gives 0.
    EXPECT_FALSE(study.AddRQPlate(nullptr, "x"));
    EXPECT_EQ(study.GetRQPlateCount(), 0);
    CStringList names, modified;
    EXPECT_FALSE(study.GetMultiPlateList(names, modified));
    EXPECT_FALSE(study.RemoveRQPlate("liver"));

    // The first plate makes the MPLC.
    AddPlate(study, "liver.kvr");
    std::filesystem::create_directory(Path("other"));
    // The same file name in another directory gives the same plate name, but with 1 frame instead
    // of 3. The frame count below thus tells whose data the study holds.
    SavePlate("other/liver.kvr", 2, 1);
    KVR2FileManager twin;
    CString when;
    ASSERT_EQ(twin.ReadRQPFromFile(nullptr, Path("other/liver.kvr").c_str(), false, when), 0);
    EXPECT_FALSE(study.AddRQPlate(&twin, when));
    EXPECT_EQ(study.GetNumPlates(), 1);

    EXPECT_EQ(study.GetSinglePlatePtrByName("Liver"), nullptr);
    ASSERT_NE(study.GetSinglePlatePtrByName("liver"), nullptr);
    // The study's copy is its own: the plate read can go.
    twin.Reset();
    EXPECT_EQ(study.GetSinglePlatePtrByName("liver")->GetDataFrameCount(kRawDataType), 3);

    EXPECT_TRUE(study.RemoveRQPlate("liver"));
    EXPECT_EQ(study.GetRQPlateCount(), 0);
    EXPECT_EQ(study.LookupAnalysisPtr("liver"), nullptr);
    // Removing the last plate leaves the MPLC in place, so listing now succeeds with empty lists.
    // Its size of 2 is the plate count alone.
    ASSERT_TRUE(study.GetMultiPlateList(names, modified));
    EXPECT_TRUE(names.empty());
    ASSERT_NE(study.includesComponent("MPLC"), nullptr);
    EXPECT_EQ(study.includesComponent("MPLC")->GetSize(), 2u);

    // InitMultiplate empties the study again.
    AddPlate(study, "kidney.kvr");
    EXPECT_TRUE(study.InitMultiplate());
    EXPECT_EQ(study.GetRQPlateCount(), 0);
    study.SyncPlatesWithAnalysisStorageMap();
    EXPECT_TRUE(study.m_AnalysisMap.empty());
}

TEST_F(StudiesTest, PlateNameAndModifiedChunks)
{
    TestDoc doc;
    CString name = "kept", when = "kept";
    // An absent chunk is no error: both getters return 0 and leave the caller's text alone.
    EXPECT_EQ(doc.GetPlateName(name), 0);
    EXPECT_EQ(doc.GetLastModifiedDate(when), 0);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(when, "kept");
    EXPECT_EQ(doc.AppendPlateName("one"), 0);
    // The second append replaces the first, which is why the tag list below holds a single Path.
    // The 1500 characters are cut to 1023, whereas HandBuiltStudies expects a file with a
    // 1024-character name to be refused.
    EXPECT_EQ(doc.AppendPlateName(std::string(1500, 'n')), 0);
    EXPECT_EQ(doc.AppendLastModifiedDate("Mar 01, 2026 10:00 AM"), 0);
    doc.GetPlateName(name);
    doc.GetLastModifiedDate(when);
    EXPECT_EQ(name, std::string(1023, 'n'));
    EXPECT_EQ(when, "Mar 01, 2026 10:00 AM");
    CStringList tags;
    doc.GetComponentTagList(tags);
    EXPECT_EQ(tags, (CStringList{"Path", "RQPD"}));
}

TEST_F(StudiesTest, ReadingAPlateFile)
{
    SavePlate("liver.kvr", 2, 1);
    // The modified text is the file's time, local, in English.
    setenv("TZ", "UTC", 1);
    // TZ holds for the whole process and tzset makes the C library take it up, so it is cleared
    // again below to keep later tests out of the Tokyo zone.
    tzset();
    struct utimbuf times {};
    times.actime = times.modtime = 1767366240; // 2026-01-02 15:04 UTC
    ASSERT_EQ(::utime(Path("liver.kvr").c_str(), &times), 0);
    KVR2FileManager plate;
    CString modified;
    ASSERT_EQ(plate.ReadRQPFromFile(nullptr, Path("liver.kvr").c_str(), false, modified), 0);
    EXPECT_EQ(modified, "Jan 02, 2026 03:04 PM");
    // Tokyo is nine hours ahead of UTC, so 15:04 becomes 00:04 of the next day. This covers the
    // date change and midnight written as 12 AM.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    EXPECT_EQ(KVR2FileManager::FormatModified(1767366240), "Jan 03, 2026 12:04 AM");
    unsetenv("TZ");
    tzset();

    // A plate written for another instrument, a file that is no document,
    // one that is missing, and the dialog way.
    Bytes blue = ReadAll(Path("liver.kvr"));
    // Only these four bytes of a good file change, so the -2 below comes from them.
    std::copy_n("Blue", 4, blue.begin() + 60);
    WriteAll(Path("blue.kvr"), blue);
    WriteAll(Path("text.kvr"), Str(std::string(2000, 'x')));
    const struct {
        std::string path;
        bool dialog;
        int code;
    } cases[] = {
        {Path("blue.kvr").string(), false, -2},
        {Path("text.kvr").string(), false, -1},
        {Path("missing.kvr").string(), false, -100},
        {Path("liver.kvr").string(), true, -50},
    };
    // The document still holds the good plate read above, and each failed read must leave it and
    // the text untouched. The dialog row names a good file, so its -50 comes from the flag alone.
    for (const auto& c : cases) {
        modified = "unchanged";
        EXPECT_EQ(plate.ReadRQPFromFile(nullptr, c.path.c_str(), c.dialog, modified), c.code) << c.path;
        EXPECT_EQ(modified, "unchanged");
        EXPECT_EQ(plate.GetDataFrameCount(kRawDataType), 1) << "the document stays as it was";
        EXPECT_EQ(std::string(plate.GetHeader().m_AssayType, 4), "RelQ");
    }
    EXPECT_EQ(plate.ReadRQPFromFile(nullptr, nullptr, false, modified), -50);
}

TEST_F(StudiesTest, HandBuiltStudies)
{
    const Bytes unknown = Chunk("ZZZZ", Str("ignored"));
    // In the failing rows the damage lies after the study's CALR chunk. The nested MPLC has the
    // right length, 2 + 10 = 12, so it is refused for its place and not its size. The damaged
    // chunk claims 0x7F000000 = 2130706432 bytes, far more than the file holds.
    const struct {
        const char* what;
        Bytes file;
        int code;
        std::vector<std::string> plates;
    } cases[] = {
        {"two plates", StudyFile({NamedPlate("a"), NamedPlate("b")}, 2), 0, {"a", "b"}},
        {"an unknown chunk inside a plate", StudyFile({NamedPlate("a", {unknown})}, 1), 0, {"a"}},
        {"two plates of one name", StudyFile({NamedPlate("a"), NamedPlate("a")}, 2), 0, {"a", "a"}},
        {"no plates", StudyFile({}, 0), 0, {}},
        {"a count above the plates", StudyFile({NamedPlate("a")}, 2), -300, {}},
        {"a plate without its end", StudyFile({EmbeddedPlate({Chunk("Path", Str("a"))}, false)}, 1), -300, {}},
        {"a plate inside a plate",
         StudyFile({NamedPlate("a", {Cat({Str("MPLC"), {0, 0, 0, 12, 0, 1}, RQPl(NamedPlate("b"))})})}, 1), -300, {}},
        {"an RQPl inside a plate", StudyFile({NamedPlate("a", {RQPl(NamedPlate("b"))})}, 1), -300, {}},
        {"a name too long", StudyFile({NamedPlate(std::string(1024, 'n'))}, 1), -300, {}},
        {"a damaged chunk inside a plate",
         StudyFile({NamedPlate("a", {Cat({Str("CALR"), {0x7F, 0, 0, 0}})})}, 1), -300, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestStudy study;
        const int code = Load(study, c.file);
        // A row's code only separates success from failure here: any nonzero result satisfies a
        // failing row.
        if (c.code == 0)
            EXPECT_EQ(code, 0);
        else
            EXPECT_NE(code, 0);
        CStringList names, modified;
        if (c.code != 0) {
            // The chunks before the damage stay; the study opens no plates.
            ASSERT_NE(study.includesComponent("CALR"), nullptr);
            EXPECT_EQ(study.GetRQPlateCount(), 0);
            continue;
        }
        ASSERT_TRUE(study.GetMultiPlateList(names, modified));
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), c.plates);
        // What is read is written back as it was, tags without a class aside.
        ASSERT_EQ(study.SaveToFile(Path("out.kvm").c_str(), false), 0);
        KeepForWalker(Path("out.kvm"), "handbuilt");
        if (Count(c.file, "ZZZZ") == 0) {
            EXPECT_EQ(ReadAll(Path("out.kvm")), c.file);
        }
    }
}

TEST_F(StudiesTest, EveryPrefixOfAStudy)
{
    const Bytes file = StudyFile({NamedPlate("a"), NamedPlate("b")}, 2);
    // Lengths run 1025, 1032, 1039 and so on, from one byte past the header and always below the
    // full size.
    for (size_t n = 1025; n < file.size(); n += 7) {
        // The last 12 bytes are exactly kEof; a stride that lands on this length makes no claim
        // about it.
        if (n == file.size() - 12)
            continue; // every chunk whole, only the end marker missing
        TestStudy study;
        EXPECT_NE(Load(study, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n))), 0) << n;
    }
}

// Loading accepts two plates of one name, though AddRQPlate refuses the second. The ENDO chunk
// tells them apart, 4 chunks against 3: after one removal the same name finds the plate with 3.
// The map has one entry per name, so both plates share it.
TEST_F(StudiesTest, DuplicateNamesFindTheFirst)
{
    TestStudy study;
    ASSERT_EQ(Load(study, StudyFile({NamedPlate("a", {Chunk("ENDO", Str("one"))}), NamedPlate("a")}, 2)), 0);
    ASSERT_NE(study.GetSinglePlatePtrByName("a"), nullptr);
    EXPECT_EQ(study.GetSinglePlatePtrByName("a")->GetComponents().size(), 4u);
    study.SyncPlatesWithAnalysisStorageMap();
    EXPECT_EQ(study.m_AnalysisMap.size(), 1u);
    EXPECT_TRUE(study.RemoveRQPlate("a"));
    EXPECT_EQ(study.GetRQPlateCount(), 1);
    EXPECT_EQ(study.GetSinglePlatePtrByName("a")->GetComponents().size(), 3u);
}

} // namespace

namespace {

// The NUL tag is built with an explicit length of 4, since the text would otherwise end at its
// first NUL and be empty. The copy is compared with the original file, so a loss in either loading
// or copying shows.
TEST_F(StudiesTest, ACopyWritesTheSameFile)
{
    // A child whose tag holds NUL bytes has no class; a copy keeps its tag.
    const Bytes odd = Chunk("CNTL", Cat({{0, 1}, Chunk(std::string("\0\0\0\0", 4), Str("xy"))}));
    const Bytes file = StudyFile({NamedPlate("a", {odd}), NamedPlate("b")}, 2);
    TestStudy study;
    ASSERT_EQ(Load(study, file), 0);
    KVR2FileManager copy(study);
    ASSERT_EQ(copy.SaveToFile(Path("copy.kvm").c_str(), false), 0);
    EXPECT_EQ(ReadAll(Path("copy.kvm")), file);
    CStringList names, modified;
    ASSERT_TRUE(copy.GetMultiPlateList(names, modified));
    EXPECT_EQ(names, (CStringList{"a", "b"}));
}

} // namespace
