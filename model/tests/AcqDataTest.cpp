/*
 * Checks the acquisition data block of a run document, in memory and in the file, along the path
 * of a run: save the setup, give the well list, set a frame's records, commit the frame. Test
 * records are computed from well and frame number, so what comes back can be compared without
 * keeping a copy. The fixture's helpers build the document, fill and commit frames, and reopen the
 * file in a fresh document to compare it. Other tests disturb that path with foreign chunks, torn
 * or failing writes, hand-built bodies and a killed process, and expect the whole frames to
 * survive.
 */
#include "ModelTestUtil.h"
#include "RunRecords.h"
#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace modeltest;

namespace {

constexpr int RAWa = kRawDataType;

KVR2WellRecord Record(uint16_t well, int frame) { return RunRecord(well, frame); }

// Compares the 8 + 32 words that the file keeps for a well. They take 80 bytes, which is the 80 in
// the size sums below.
bool SameStored(const KVR2WellRecord& a, const KVR2WellRecord& b)
{
    return std::equal(a.header, a.header + 8, b.header) && std::equal(a.data, a.data + 32, b.data);
}

std::vector<uint16_t> Wells(int n)
{
    std::vector<uint16_t> w(n);
    for (int i = 0; i < n; ++i)
        w[i] = static_cast<uint16_t>(i + 1);
    return w;
}

class AcqDataTest : public orvex::testing::TempRootTest {
protected:
    std::string Path(const char* name = "run.kvr") const { return (Base() / name).string(); }

    // A run document as the host makes it before a run: header and setup.
    void NewRunDocument(TestDoc& doc, int wells)
    {
        doc.GetHeader().SetDefaults();
        doc.AppendComponent(std::make_unique<ThermocycleProgramComp>("TPro", "program", 7u));
        // Saved before the block is set up, so the file has no "RAWa" yet and the first commit has
        // to append it.
        ASSERT_EQ(doc.SaveToFile(Path().c_str(), false), 0);
        const auto w = Wells(wells);
        doc.InitAcqDataWellNumberArray(w.data(), static_cast<uint16_t>(wells), RAWa);
    }
    // Sets records in memory only. Wells start at 1, so the default skipWell of 0 leaves none out.
    void SetFrame(TestDoc& doc, int frame, int wells, int skipWell = 0)
    {
        for (int w = 1; w <= wells; ++w) {
            if (w == skipWell)
                continue;
            const KVR2WellRecord r = Record(static_cast<uint16_t>(w), frame);
            ASSERT_TRUE(doc.SetAcqDataWellRecord(&r, frame, w, RAWa));
        }
    }
    void Commit(TestDoc& doc, int frame, int wells)
    {
        SetFrame(doc, frame, wells);
        ASSERT_EQ(doc.CommitAcqDataFrame(Path().c_str(), frame, RAWa), 0);
    }
    // Reads the file into a new document, so nothing left in the writer's memory can hide an
    // error. The record of skipWell in skipFrame must be all zero, and there must be exactly one
    // "RAWa" chunk.
    void ExpectFrames(const std::string& path, int wells, int frames, int skipWell = 0, int skipFrame = -1)
    {
        TestDoc back;
        ASSERT_EQ(back.ReadFromFile(path.c_str(), false), 0);
        ASSERT_EQ(back.GetDataFrameCount(RAWa), frames);
        ASSERT_EQ(back.GetWellCount(RAWa), wells);
        for (int f = 0; f < frames; ++f)
            for (int w = 1; w <= wells; ++w) {
                KVR2WellRecord r{};
                ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, w, RAWa));
                const KVR2WellRecord expect = (w == skipWell && f == skipFrame) ? KVR2WellRecord{} : Record(w, f);
                ASSERT_TRUE(SameStored(r, expect)) << "frame " << f << " well " << w;
            }
        CStringList tags;
        back.GetComponentTagList(tags);
        EXPECT_EQ(std::count(tags.begin(), tags.end(), "RAWa"), 1);
    }
};

TEST_F(AcqDataTest, BlockArithmetic)
{
    TestDoc doc;
    const auto w = Wells(96);
    doc.InitAcqDataWellNumberArray(w.data(), 96, RAWa);
    for (int f = 0; f < 40; ++f)
        SetFrame(doc, f, 96);
    auto* block = dynamic_cast<CAcqDataComp*>(doc.includesComponent("RAWa"));
    ASSERT_NE(block, nullptr);
    // The block has 18 bytes of fixed fields, 2 for each well number and 80 for each record: 18 +
    // 192 + 40 * 96 * 80 = 307410.
    EXPECT_EQ(block->GetSize(), 307410u);
    EXPECT_EQ(block->GetCapacity(), 40);
    // Forty frames fill the capacity and the next one doubles it. Reading frame 39 afterwards
    // shows that growing kept the old records.
    SetFrame(doc, 40, 96);
    EXPECT_EQ(block->GetCapacity(), 80);
    EXPECT_EQ(doc.GetDataFrameCount(RAWa), 41);
    KVR2WellRecord r{};
    ASSERT_TRUE(doc.GetAcqDataWellRecord(&r, 39, 96, RAWa));
    EXPECT_TRUE(SameStored(r, Record(96, 39)));

    KVR2FrameData out;
    // Frames 0 to 40 exist, so 41 is the first number past the end.
    EXPECT_EQ(doc.ReadDataFrame(41, &out, RAWa), -260);
    EXPECT_EQ(doc.ReadDataFrame(-1, &out, RAWa), -260);
    ASSERT_EQ(doc.ReadDataFrame(40, &out, RAWa), 0);
    ASSERT_EQ(out.count, 96);
    // Records lie in the order of the well list from index 0, so index 5 is well 6.
    EXPECT_TRUE(SameStored(out.records[5], Record(6, 40)));
    ASSERT_EQ(doc.ReadDataFrame(3, &out, RAWa), 0); // the old array is freed
    delete[] out.records;
    // A block type the document does not have gives -300, where a frame out of range gave -260.
    EXPECT_EQ(doc.ReadDataFrame(0, &out, 42), -300);

    // Another well count drops the frames.
    const auto w48 = Wells(48);
    doc.InitAcqDataWellNumberArray(w48.data(), 48, RAWa);
    EXPECT_EQ(doc.GetDataFrameCount(RAWa), 0);
    // What remains is the fixed fields and 48 well numbers of 2 bytes.
    EXPECT_EQ(block->GetSize(), 18u + 96u);
    // The same count keeps them and takes the new numbers.
    SetFrame(doc, 0, 48);
    std::vector<uint16_t> renumbered = Wells(48);
    // The records keep their places in the list, so the first one now answers to well 200 and no
    // longer to well 1.
    renumbered[0] = 200;
    doc.InitAcqDataWellNumberArray(renumbered.data(), 48, RAWa);
    EXPECT_EQ(doc.GetDataFrameCount(RAWa), 1);
    EXPECT_TRUE(doc.GetAcqDataWellRecord(&r, 0, 200, RAWa));
    EXPECT_FALSE(doc.GetAcqDataWellRecord(&r, 0, 1, RAWa));

    // A path form beyond the last frame: -260 as in memory.
    ASSERT_EQ(doc.SaveToFile(Path().c_str(), false), 0);
    // Starts at -1 so that the 1 expected below has to come from the call.
    int count = -1;
    EXPECT_EQ(doc.GetDataFrameCount(Path().c_str(), count, RAWa), 0);
    EXPECT_EQ(count, 1);
    KVR2FrameData byPath;
    EXPECT_EQ(doc.ReadDataFrame(Path().c_str(), 1, &byPath, RAWa), -260);
    ASSERT_EQ(doc.ReadDataFrame(Path().c_str(), 0, &byPath, RAWa), 0);
    ASSERT_EQ(byPath.count, 48);
    EXPECT_TRUE(SameStored(byPath.records[1], Record(2, 0)));
    delete[] byPath.records;
    KeepForWalker(Path(), "arithmetic");
}

TEST_F(AcqDataTest, FrameCounting)
{
    // One call of SetAcqDataWellRecord with the answer and the frame count expected from it.
    struct Step {
        int frame;
        int well;
        bool filled; // header[0] set
        bool accepted;
        int frames; // counted after the step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // A frame begins to count with its first record whose header[0] is set. With F frames counted,
    // F is the highest frame number accepted: after frame 0 alone, frame 1 is taken and frame 2 is
    // refused.
    const std::vector<Case> cases = {
        {"frame 0 well by well", {{0, 1, true, true, 1}, {0, 2, true, true, 1}, {0, 3, true, true, 1}}},
        {"first well twice", {{0, 1, true, true, 1}, {0, 1, true, true, 1}}},
        {"an empty record, then a reading", {{0, 1, false, true, 0}, {0, 2, true, true, 1}}},
        {"frame F + 2 refused", {{0, 1, true, true, 1}, {2, 1, true, false, 1}, {1, 1, true, true, 2}}},
        {"a frame below F overwritten", {{0, 1, true, true, 1}, {1, 1, true, true, 2}, {0, 2, true, true, 2}}},
        {"a well not in the list", {{0, 9, true, false, 0}}},
        {"a negative frame", {{-1, 1, true, false, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoc doc;
        const auto w = Wells(3);
        doc.InitAcqDataWellNumberArray(w.data(), 3, RAWa);
        for (const Step& s : c.steps) {
            KVR2WellRecord r = Record(static_cast<uint16_t>(s.well), s.frame);
            if (!s.filled)
                r.header[0] = 0;
            EXPECT_EQ(doc.SetAcqDataWellRecord(&r, s.frame, s.well, RAWa), s.accepted);
            EXPECT_EQ(doc.GetDataFrameCount(RAWa), s.frames);
            // Three wells give 18 + 6 bytes before the records and 240 bytes per frame. The size
            // follows the frames counted, so an accepted but empty record leaves it at 24.
            EXPECT_EQ(doc.includesComponent("RAWa")->GetSize(), 18u + 6u + 240u * s.frames);
        }
    }
    TestDoc doc;
    const auto w = Wells(3);
    doc.InitAcqDataWellNumberArray(w.data(), 3, RAWa);
    EXPECT_FALSE(doc.SetAcqDataWellRecord(nullptr, 0, 1, RAWa));
}

TEST_F(AcqDataTest, RecordBeforeTheBlockShowsTheBox)
{
    orvex::testing::StrictPresenter presenter;
    // The answer has to be queued before the call that shows the box.
    presenter.ScriptAnswer(orvex::IDOK);
    TestDoc doc;
    const KVR2WellRecord r = Record(1, 0);
    EXPECT_FALSE(doc.SetAcqDataWellRecord(&r, 0, 1, RAWa));
    ASSERT_EQ(presenter.MessageBoxes().size(), 1u);
    EXPECT_EQ(presenter.MessageBoxes()[0].text,
              "The function KVR2FileManager::InitAcqDataWellNumberArray() needs to be called first, before we can "
              "call KVR2FileManager::SetAcqDataWellRecord");
}

TEST_F(AcqDataTest, SimulatedRun)
{
    const int wells = 96;
    TestDoc doc;
    NewRunDocument(doc, wells);
    ASSERT_EQ(doc.SetAcquisitionStatus(Path().c_str(), "PROG"), 0);
    TimeStamp start{26, 12, 15, 5, 20, 0};
    ASSERT_TRUE(doc.SetAcqDataStartTime(start, RAWa));
    uint32_t offset = 0;
    // One frame more than the capacity of 40 seen in BlockArithmetic, so the block also grows
    // during the run.
    for (int f = 0; f < 41; ++f) {
        const size_t before = ReadAll(Path()).size();
        SetFrame(doc, f, wells, f == 7 ? 13 : 0); // one well unset in frame 7
        ASSERT_EQ(doc.CommitAcqDataFrame(Path().c_str(), f, RAWa), 0);
        const Bytes now = ReadAll(Path());
        if (f == 0) {
            // The first commit puts the block where the file ended and writes that position at
            // byte 68 of the header.
            offset = U32At(now, 68);
            EXPECT_EQ(offset, before);
            EXPECT_EQ(std::string(now.begin() + offset, now.begin() + offset + 4), "RAWa");
        } else {
            // Later commits add just their own frame, 96 * 80 = 7680 bytes, and leave the block
            // where it is.
            EXPECT_EQ(now.size(), before + 80u * wells);
            EXPECT_EQ(U32At(now, 68), offset);
        }
        // The size field behind the tag must keep up with each commit, since readers count frames
        // by it: 18 + 192 + 7680 = 7890 after frame 0.
        EXPECT_EQ(U32At(now, offset + 4), 18u + 2 * wells + 80u * wells * (f + 1));
    }
    ASSERT_EQ(doc.SetAcquisitionStatus(Path().c_str(), "DONE"), 0);
    ExpectFrames(Path(), wells, 41, 13, 7);

    // The kept hazard: the unset record reads as present, all zero.
    TestDoc back;
    ASSERT_EQ(back.ReadFromFile(Path().c_str(), false), 0);
    // Filled beforehand, so the zeros found below must have been written by the call.
    KVR2WellRecord r = Record(1, 1);
    EXPECT_TRUE(back.GetAcqDataWellRecord(&r, 7, 13, RAWa));
    EXPECT_TRUE(SameStored(r, KVR2WellRecord{}));
    EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
    TimeStamp got{};
    ASSERT_TRUE(back.GetAcqDataStartTime(got, RAWa));
    EXPECT_EQ(got.year, 26);
    EXPECT_EQ(got.hour, 5);
    EXPECT_FALSE(back.GetAcqDataEndTime(got, 42));
    KeepForWalker(Path(), "run");

    // Saved whole, the document is the same again.
    ASSERT_EQ(back.SaveToFile(Path("saved.kvr").c_str(), false), 0);
    ExpectFrames(Path("saved.kvr"), wells, 41, 13, 7);
}

TEST_F(AcqDataTest, CommitsAroundOtherChunks)
{
    const int wells = 4;
    TestDoc doc;
    NewRunDocument(doc, wells);
    Commit(doc, 0, wells);

    // A chunk appended after the block mid-run: the block moves to the end.
    {
        // Written straight to the file without the document knowing, so the block is no longer the
        // last chunk and cannot simply grow where it is.
        CFile f;
        ASSERT_TRUE(f.OpenFile(Path().c_str(), CFile::modeWriteAppend));
        CStringComp extra("CALR", "appended");
        ASSERT_EQ(extra.Write(&f), 0);
        ASSERT_TRUE(f.Close());
    }
    for (int f = 1; f < 4; ++f) {
        Commit(doc, f, wells);
    }
    ExpectFrames(Path(), wells, 4);
    KeepForWalker(Path(), "moved_block");

    // A frame the file holds already is rewritten in place.
    KVR2WellRecord changed = Record(2, 1);
    // Well 2 of frame 1 is in the file already. The unchanged file size shows that the commit
    // overwrote it, and it is read back at index 1 of the frame.
    changed.data[0] = 4242;
    ASSERT_TRUE(doc.SetAcqDataWellRecord(&changed, 1, 2, RAWa));
    const size_t before = ReadAll(Path()).size();
    ASSERT_EQ(doc.CommitAcqDataFrame(Path().c_str(), 1, RAWa), 0);
    EXPECT_EQ(ReadAll(Path()).size(), before);
    KVR2FrameData out;
    ASSERT_EQ(doc.ReadDataFrame(Path().c_str(), 1, &out, RAWa), 0);
    EXPECT_EQ(out.records[1].data[0], 4242);
    delete[] out.records;

    // A template saved from the run document has no block and 68 = 0; a run
    // from it writes its block anew.
    TestDoc templ(doc);
    EXPECT_EQ(templ.RemoveAcquisitionDataBlock(RAWa), 0);
    ASSERT_EQ(templ.SaveToFile(Path("t.kvt").c_str(), false), 0);
    EXPECT_EQ(U32At(ReadAll(Path("t.kvt")), 68), 0u);
    const auto w = Wells(wells);
    templ.InitAcqDataWellNumberArray(w.data(), wells, RAWa);
    // Both frames are in memory before the first commit, so the new block is started while a later
    // frame is already waiting.
    SetFrame(templ, 0, wells);
    SetFrame(templ, 1, wells);
    ASSERT_EQ(templ.CommitAcqDataFrame(Path("t.kvt").c_str(), 0, RAWa), 0);
    ASSERT_EQ(templ.CommitAcqDataFrame(Path("t.kvt").c_str(), 1, RAWa), 0);
    ExpectFrames(Path("t.kvt"), wells, 2);
}

TEST_F(AcqDataTest, OtherBlockTypes)
{
    TestDoc doc;
    NewRunDocument(doc, 2);
    // Without a block of the type the commit fails. Once the block exists, the same call below
    // returns 0 and yet leaves the file as it was.
    EXPECT_EQ(doc.CommitAcqDataFrame(Path().c_str(), 0, 42), -300);
    const auto w = Wells(2);
    doc.InitAcqDataWellNumberArray(w.data(), 2, 42);
    SetFrame(doc, 0, 2); // into RAWa
    const KVR2WellRecord r = Record(1, 0);
    ASSERT_TRUE(doc.SetAcqDataWellRecord(&r, 0, 1, 42));
    const Bytes before = ReadAll(Path());
    EXPECT_EQ(doc.CommitAcqDataFrame(Path().c_str(), 0, 42), 0);
    EXPECT_EQ(ReadAll(Path()), before);
    // Only frame 0 is in memory, so frame 1 is out of range. A null path has its own code, -100.
    EXPECT_EQ(doc.CommitAcqDataFrame(Path().c_str(), 1, RAWa), -260);
    EXPECT_EQ(doc.CommitAcqDataFrame(nullptr, 0, RAWa), -100);
    // A REPr block is found by scanning.
    ASSERT_EQ(doc.SaveToFile(Path().c_str(), false), 0);
    int count = 0;
    EXPECT_EQ(doc.GetDataFrameCount(Path().c_str(), count, 42), 0);
    EXPECT_EQ(count, 1);
    // Counting by path treats a type without a block as a count of 0 and not as an error.
    EXPECT_EQ(doc.GetDataFrameCount(Path().c_str(), count, 43), 0);
    EXPECT_EQ(count, 0);
    KeepForWalker(Path(), "reporter");
}

TEST_F(AcqDataTest, InterruptedCommitsReopenWithWholeFrames)
{
    const int wells = 8;
    // A frame here is 8 * 80 = 640 bytes. The cuts leave one byte of it, all but one byte, and the
    // whole frame with the block's size not yet updated.
    for (size_t cut : {size_t(1), size_t(80 * wells - 1), size_t(80 * wells)}) {
        SCOPED_TRACE(cut);
        TestDoc doc;
        NewRunDocument(doc, wells);
        const int k = 3;
        for (int f = 0; f < k; ++f) {
            Commit(doc, f, wells);
        }
        // What a stop inside the next commit leaves: records, no size.
        SetFrame(doc, k, wells);
        auto* block = dynamic_cast<CAcqDataComp*>(doc.includesComponent("RAWa"));
        std::vector<uint8_t> records;
        // Gives the bytes that the commit would append, so the file can be torn by hand. The
        // document itself still holds frame k for the commit further down.
        block->EncodeFrame(k, records);
        Bytes file = ReadAll(Path());
        file.insert(file.end(), records.begin(), records.begin() + cut);
        WriteAll(Path(), file);
        // The size in the block decides, so the extra bytes are not taken for a frame even when
        // all 640 are there.
        ExpectFrames(Path(), wells, k);
        // The next commit lands as frame k.
        ASSERT_EQ(doc.CommitAcqDataFrame(Path().c_str(), k, RAWa), 0);
        ExpectFrames(Path(), wells, k + 1);
        // The commit writes over the torn bytes and does not append after them: with a cut of 639
        // the file grows by a single byte.
        EXPECT_EQ(ReadAll(Path()).size(), file.size() - cut + records.size());
    }
    KeepForWalker(Path(), "after_interrupt");
}

TEST_F(AcqDataTest, FailedCommitsAppendWhatIsMissingLater)
{
    const int wells = 4;
    TestDoc doc;
    NewRunDocument(doc, wells);
    Commit(doc, 0, wells);
    const Bytes saved = ReadAll(Path());
    // With the file gone the commit fails with -100, and frame 1 exists only in memory.
    ASSERT_EQ(::unlink(Path().c_str()), 0);
    SetFrame(doc, 1, wells);
    EXPECT_EQ(doc.CommitAcqDataFrame(Path().c_str(), 1, RAWa), -100);
    WriteAll(Path(), saved);
    ::chmod(Path().c_str(), 0444);
    SetFrame(doc, 2, wells);
    // Root may write in spite of the file mode, so the refusal can be checked only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_EQ(doc.CommitAcqDataFrame(Path().c_str(), 2, RAWa), -200);
        EXPECT_EQ(ReadAll(Path()), saved);
    }
    ::chmod(Path().c_str(), 0644);
    // Frames 1 and 2 never reached the file, so this commit has to append three frames and not
    // just its own.
    Commit(doc, 3, wells);
    ExpectFrames(Path(), wells, 4);
    // A write failing midway: the frames stay in memory for the next commit.
    SetFrame(doc, 4, wells);
    // The setting belongs to the class and not to one file, so it is put back to -1 before the
    // file is used again.
    CFile::FailWritesAfter(10);
    EXPECT_EQ(doc.CommitAcqDataFrame(Path().c_str(), 4, RAWa), -200);
    CFile::FailWritesAfter(-1);
    // The broken write must not show: the file still reads as four frames. Committing frame 5 then
    // brings in frame 4 as well, which makes six.
    ExpectFrames(Path(), wells, 4);
    Commit(doc, 5, wells);
    ExpectFrames(Path(), wells, 6);
}

TEST_F(AcqDataTest, AppendingFrames)
{
    TestDoc doc;
    NewRunDocument(doc, 0);
    // With no block present, the first append has to make one and take its three wells from the
    // frame's records.
    doc.RemoveAcquisitionDataBlock(RAWa);
    KVR2FrameData frame;
    frame.count = 3;
    frame.records = new KVR2WellRecord[3];
    for (int w = 0; w < 3; ++w)
        frame.records[w] = Record(static_cast<uint16_t>(w + 1), 0);
    ASSERT_EQ(doc.AppendAcquisitionDataFrame(Path().c_str(), &frame, RAWa), 0);
    for (int w = 0; w < 3; ++w)
        frame.records[w] = Record(static_cast<uint16_t>(w + 1), 1);
    ASSERT_EQ(doc.AppendAcquisitionDataFrame(Path().c_str(), &frame, RAWa), 0);
    ExpectFrames(Path(), 3, 2);
    // The block has three wells, so a frame of two is refused whole and the count stays at 2.
    frame.count = 2; // fewer records than wells
    EXPECT_EQ(doc.AppendAcquisitionDataFrame(Path().c_str(), &frame, RAWa), -300);
    EXPECT_EQ(doc.GetDataFrameCount(RAWa), 2);
    delete[] frame.records;

    // Replacing the block rewrites the document with one block.
    KVR2FrameData frames[2];
    // Both frames start out as frame 0, and the second is then overwritten with frame 1. The test
    // owns these arrays and frees them after the call.
    for (auto& f : frames) {
        f.count = 2;
        f.records = new KVR2WellRecord[2]{Record(1, 0), Record(2, 0)};
    }
    frames[1].records[0] = Record(1, 1);
    frames[1].records[1] = Record(2, 1);
    KVR2AcquisitionData data{frames, 2};
    // The old block had three wells and the new one has two, so its well list has to be replaced
    // along with the frames.
    ASSERT_EQ(doc.ReplaceAcquisitionDataBlock(Path().c_str(), &data, RAWa), 0);
    ExpectFrames(Path(), 2, 2);
    for (auto& f : frames)
        delete[] f.records;
    KeepForWalker(Path(), "replaced");
}

TEST_F(AcqDataTest, BodiesFromOtherWritersAndDamage)
{
    // Encodes a record by hand, so the reader is checked against bytes that the program's own
    // writer did not make.
    auto record = [](uint16_t well, int frame) {
        Bytes b;
        const KVR2WellRecord r = Record(well, frame);
        for (uint16_t v : r.header)
            AppendU16(b, v);
        for (int i = 0; i < 32; ++i)
            AppendU16(b, r.data[i]);
        return b;
    };
    // Builds the smallest file needed: a 1024-byte header and then one "RAWa" chunk whose size is
    // that of the given body.
    auto doc = [](const Bytes& rawBody) {
        Bytes file(1024, 0);
        std::copy_n("KVR2", 4, file.begin());
        file[21] = 0; // no rows
        file.insert(file.end(), {'R', 'A', 'W', 'a'});
        AppendU32(file, static_cast<uint32_t>(rawBody.size()));
        file.insert(file.end(), rawBody.begin(), rawBody.end());
        file[70] = 0x04; // offset 1024, big-endian
        return file;
    };
    const Bytes frames = Cat({record(1, 0), record(2, 0), record(1, 1), record(2, 1)});
    struct Case {
        const char* what;
        Bytes body;
        int result;
        int frames;
    };
    // Version 1 bodies start with version, well count and well numbers. Version 2 puts a stamp
    // length and the stamps before the well count; with 12 stamp bytes that is 2 + 2 + 12 + 2 =
    // 18, the fixed part of the sizes above. Another stamp length is followed, and 50 spare bytes
    // are ignored because a frame of two wells needs 160. A count or length that runs past the
    // body gives -300.
    const std::vector<Case> cases = {
        {"version 1, no stamps", Cat({{0, 1, 0, 2, 0, 1, 0, 2}, frames}), 0, 2},
        {"a longer stamp area", Cat({{0, 2, 0, 14}, Bytes(14, 3), {0, 2, 0, 1, 0, 2}, frames}), 0, 2},
        {"a remainder short of a frame", Cat({{0, 2, 0, 12}, Bytes(12, 0), {0, 2, 0, 1, 0, 2}, frames, Bytes(50, 1)}), 0, 2},
        {"wells beyond the body", Cat({{0, 2, 0, 12}, Bytes(12, 0), {0xFF, 0xFF}}), -300, 0},
        {"stamps beyond the body", Cat({{0, 2, 0, 200}, Bytes(12, 0)}), -300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Path(), doc(c.body));
        TestDoc d;
        ASSERT_EQ(d.ReadFromFile(Path().c_str(), false), c.result);
        if (c.result != 0)
            continue;
        ASSERT_EQ(d.GetDataFrameCount(RAWa), c.frames);
        int count = -1;
        EXPECT_EQ(d.GetDataFrameCount(Path().c_str(), count, RAWa), 0);
        EXPECT_EQ(count, c.frames);
        KVR2FrameData out;
        ASSERT_EQ(d.ReadDataFrame(Path().c_str(), 1, &out, RAWa), 0);
        EXPECT_TRUE(SameStored(out.records[1], Record(2, 1)));
        delete[] out.records;
        // Written back in the current layout.
        ASSERT_EQ(d.SaveToFile(Path("back.kvr").c_str(), false), 0);
        ExpectFrames(Path("back.kvr"), 2, 2);
        KeepForWalker(Path("back.kvr"), "rewritten");
    }
    // A size promising more than the file holds.
    Bytes cut = doc(Cat({{0, 2, 0, 12}, Bytes(12, 0), {0, 2, 0, 1, 0, 2}, frames}));
    // Takes 100 bytes off the records but leaves the size as it was. Unlike spare bytes within the
    // size, this is an error, both for reading the document and for counting by path.
    cut.resize(cut.size() - 100);
    WriteAll(Path(), cut);
    TestDoc d;
    EXPECT_EQ(d.ReadFromFile(Path().c_str(), false), -300);
    int count = -1;
    EXPECT_EQ(d.GetDataFrameCount(Path().c_str(), count, RAWa), -300);
}

TEST_F(AcqDataTest, StatusInTheFile)
{
    orvex::testing::StrictPresenter presenter;
    TestDoc doc;
    NewRunDocument(doc, 1);
    ASSERT_EQ(doc.SetAcquisitionStatus(Path().c_str(), "PROG"), 0);
    const Bytes file = ReadAll(Path());
    // The status is four characters at bytes 64 to 67, just before the block offset at 68.
    EXPECT_EQ(std::string(file.begin() + 64, file.begin() + 68), "PROG");
    // These 4 + 60 = 64 bytes end exactly where the status would begin.
    WriteAll(Path("short.kvr"), Cat({Str("KVR2"), Bytes(60, 0)}));
    EXPECT_EQ(doc.SetAcquisitionStatus(Path("short.kvr").c_str(), "DONE"), -200);
    // The status in memory changes even though writing it to the file failed.
    EXPECT_EQ(doc.GetAcquisitionStatus(), "DONE");
    EXPECT_EQ(doc.SetAcquisitionStatus(nullptr, "ZERO"), -200);
    EXPECT_EQ(doc.SetAcquisitionStatus(Path("missing.kvr").c_str(), "ZERO"), -200);
    // The failed attempt must not create the file.
    EXPECT_FALSE(std::filesystem::exists(Path("missing.kvr")));
    presenter.ScriptAnswer(orvex::IDOK);
    // A status of three letters is refused with a box. The count of one also shows that the
    // failures before it displayed none.
    EXPECT_EQ(doc.SetAcquisitionStatus(Path().c_str(), "PRO"), -200);
    EXPECT_EQ(presenter.MessageBoxes().size(), 1u);
}

TEST_F(AcqDataTest, CommitsOverOddFiles)
{
    const int wells = 3;
    // Offset 68 beyond the file: the block goes to the end and 68 follows it.
    {
        TestDoc doc;
        NewRunDocument(doc, wells);
        Bytes file = ReadAll(Path());
        // The offset is big-endian, so this sets its highest byte and points far beyond the end of
        // the file.
        file[68] = 0x7F;
        WriteAll(Path(), file);
        Commit(doc, 0, wells);
        Commit(doc, 1, wells);
        ExpectFrames(Path(), wells, 2);
    }
    // A block of an earlier run with the same wells: the new run's frames
    // replace it, none of the old ones stay behind.
    {
        TestDoc doc;
        NewRunDocument(doc, wells);
        for (int f = 0; f < 5; ++f)
            Commit(doc, f, wells);
        TestDoc again;
        ASSERT_EQ(again.ReadFromFile(Path().c_str(), false), 0);
        // Only the document in memory loses its block here; the file still holds five frames when
        // the new frame 0 is committed.
        again.RemoveAcquisitionDataBlock(RAWa);
        const auto w = Wells(wells);
        again.InitAcqDataWellNumberArray(w.data(), wells, RAWa);
        SetFrame(again, 0, wells);
        ASSERT_EQ(again.CommitAcqDataFrame(Path().c_str(), 0, RAWa), 0);
        ExpectFrames(Path(), wells, 1);
        KeepForWalker(Path(), "rerun");
    }
    // A frame without records is refused.
    TestDoc doc;
    NewRunDocument(doc, wells);
    KVR2FrameData empty;
    empty.count = 3;
    // A count of 3 is not enough without the records, and neither refusal may leave a frame in the
    // block.
    EXPECT_EQ(doc.AppendAcquisitionDataFrame(Path().c_str(), &empty, RAWa), -300);
    EXPECT_EQ(doc.AppendAcquisitionDataFrame(Path().c_str(), nullptr, RAWa), -300);
    EXPECT_EQ(doc.GetDataFrameCount(RAWa), 0);
}

// The committing program killed after it reported k frames: the document
// reopens with at least every frame reported, each as written.
TEST_F(AcqDataTest, KilledWhileCommitting)
{
    const int wells = 384;
    for (int k : {1, 4, 15, 40}) {
        SCOPED_TRACE(k);
        const std::string path = Path("killed.kvr");
        // Each round starts without a file, so frames of the round before cannot be counted.
        std::filesystem::remove(path);
        // The child is asked for far more frames than k, so that it is stopped in the middle of
        // its run.
        ASSERT_EQ(orvex::testing::KillAfterReports(MODEL_COMMIT_CHILD, {path, std::to_string(wells), "100000"}, k), k);

        TestDoc back;
        ASSERT_EQ(back.ReadFromFile(path.c_str(), false), 0);
        const int frames = back.GetDataFrameCount(RAWa);
        // The child may complete further commits between its last counted report and the kill, so
        // k is only a lower bound.
        EXPECT_GE(frames, k);
        // Each frame present is checked, the unreported ones too, at every 37th well from 1 to
        // 371.
        for (int f = 0; f < frames; ++f)
            for (int w = 1; w <= wells; w += 37) {
                KVR2WellRecord r{};
                ASSERT_TRUE(back.GetAcqDataWellRecord(&r, f, w, RAWa));
                ASSERT_TRUE(SameStored(r, Record(static_cast<uint16_t>(w), f))) << "frame " << f << " well " << w;
            }
    }
}

} // namespace
