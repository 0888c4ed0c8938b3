/*
 * Tests the calibration chunks of a run file: a CALI container with pure dye (PDYE) and background
 * (BKGD) tables. The helpers lay out chunks byte by byte, independently of the writer under test,
 * or build the matching records in memory. The tests then load, save, replace, remove and append
 * calibrations and compare whole files, sizes and result codes. Several of them also check that a
 * refused operation leaves the file untouched.
 */
#include "ModelTestUtil.h"
#include "TestSupport.h"

#include <bit>

using namespace modeltest;

namespace calibration_chunks_test {

// Builds the 1024-byte file header, after which the first chunk starts. The two zero 32-bit fields
// fall at bytes 24 and 68, the program and raw data offsets that a later test reads back, so the
// file claims to have neither part.
Bytes Header()
{
    Bytes b;
    Append(b, "KVR2");
    AppendU16(b, 2);
    AppendU16(b, 2);
    Append(b, "AbsQRtRnp9C ");
    AppendU16(b, 8);
    AppendU16(b, 12);
    AppendU32(b, 0);
    b.push_back(0);
    Append(b, std::string(31, ' '));
    Append(b, "MartPROG");
    AppendU32(b, 0);
    for (int r = 0; r < 8; ++r)
        AppendU32(b, 4095);
    b.resize(1024, 0);
    return b;
}

// Table values go low byte first: 1.0f has the bits 0x3F800000 and is written as 00 00 80 3F.
void AppendLE(Bytes& b, uint32_t v)
{
    for (int s = 0; s < 32; s += 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

// A pure dye entry on disk, laid out by hand.
Bytes PureEntry(const std::string& name, uint16_t number, std::vector<float> values, uint16_t id = 7)
{
    // An entry takes 16 bytes plus the name plus 4 per value, so "FAM" with four values is 16 + 3
    // + 16 = 35. The name length is at byte 8 and the value count follows the name and three
    // 16-bit colours, at 8 + 1 + 3 + 6 = 18 for "FAM". The damage test patches both places.
    Bytes b;
    AppendU16(b, id);
    AppendU16(b, 2);
    AppendU16(b, number);
    // The two spare bytes get marks of their own so that the round trip shows whether they are
    // kept.
    b.push_back(0xAB);
    b.push_back(0xCD);
    b.push_back(static_cast<uint8_t>(name.size()));
    Append(b, name);
    for (uint16_t c : {100, 200, 300})
        AppendU16(b, c);
    b.push_back(static_cast<uint8_t>(values.size()));
    for (float v : values)
        AppendLE(b, std::bit_cast<uint32_t>(v));
    return b;
}

Bytes BackgroundEntry(const std::string& name, std::vector<uint32_t> values)
{
    // Has no colours, so an entry takes 10 bytes plus the name plus 4 per value: "W" with two
    // values is 10 + 1 + 8 = 19.
    Bytes b;
    for (uint16_t w : {1, 2, 189, 4})
        AppendU16(b, w);
    b.push_back(static_cast<uint8_t>(name.size()));
    Append(b, name);
    b.push_back(static_cast<uint8_t>(values.size()));
    for (uint32_t v : values)
        AppendLE(b, v);
    return b;
}

// A fixed part whose every byte but the entry count is distinct, so that a
// byte that is not kept shows.
Bytes Fixed(uint16_t count, uint8_t seed)
{
    Bytes b(72);
    // Seed 1 gives bytes 1 to 72 and seed 90 gives 90 to 161. The ranges do not overlap, so a
    // fixed part that ended up in the other table would show as well.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(seed + i);
    b[8] = static_cast<uint8_t>(count >> 8);
    b[9] = static_cast<uint8_t>(count);
    return b;
}

// The count is passed apart from the entries so that a test can write a table that claims more
// entries than it holds.
Bytes Table(uint16_t count, const std::vector<Bytes>& entries, uint8_t seed = 1)
{
    Bytes b = Fixed(count, seed);
    for (const auto& e : entries)
        b.insert(b.end(), e.begin(), e.end());
    return b;
}

// The container's body is a 16-bit number of children followed by the complete child chunks, each
// with its own 8-byte chunk header.
Bytes Container(const std::vector<Bytes>& children)
{
    Bytes b;
    AppendU16(b, static_cast<uint16_t>(children.size()));
    for (const auto& c : children)
        b.insert(b.end(), c.begin(), c.end());
    return Chunk("CALI", b);
}

KVR2PureDye PureDye(std::vector<std::pair<std::string, std::vector<float>>> dyes)
{
    KVR2PureDye r(static_cast<uint16_t>(dyes.size()));
    for (size_t i = 0; i < dyes.size(); ++i) {
        auto& e = r.m_Entries[i];
        e.SetName(dyes[i].first);
        // The entry number defaults to the position in the table; a test that needs the two to
        // differ overwrites it afterwards.
        e.SetIdentifiers(1, 2, static_cast<uint16_t>(i));
        // The count has to be set before the values are written by index below.
        e.SetValueCount(static_cast<uint8_t>(dyes[i].second.size()));
        // The record keeps values as raw 32-bit words, so floats are stored by their bits and not
        // converted to integers.
        for (size_t v = 0; v < dyes[i].second.size(); ++v)
            e.m_Values[v] = std::bit_cast<uint32_t>(dyes[i].second[v]);
    }
    return r;
}

KVR2BGC Background(int entries, int values)
{
    KVR2BGC r(static_cast<uint16_t>(entries));
    for (auto& e : r.m_Entries) {
        e.SetName("W");
        e.SetValueCount(static_cast<uint8_t>(values));
        // The four bytes of each value differ, so a wrong byte order would show.
        for (int v = 0; v < values; ++v)
            e.m_Values[v] = 0x01020304u + v;
    }
    return r;
}

// What GetCalibrationInfo gives, the records owned.
struct Info {
    int result = 0;
    // Starts at -1, which is no valid count, so a call that leaves the count unwritten can be told
    // from one that reports 0.
    int pureDyes = -1;
    int backgrounds = -1;
    std::unique_ptr<KVR2PureDye> pure;
    std::unique_ptr<KVR2BGC> background;
};

Info CalibrationOf(KVR2FileManager& doc)
{
    Info info;
    // A null pointer asks the document to allocate the record. The caller then owns it, which is
    // why both go straight into unique_ptrs; a kind that is missing stays null.
    KVR2PureDye* pure = nullptr;
    KVR2BGC* bg = nullptr;
    info.result = doc.GetCalibrationInfo(pure, &info.pureDyes, bg, &info.backgrounds);
    info.pure.reset(pure);
    info.background.reset(bg);
    return info;
}

// Makes these two members callable from the tests. A using-declaration brings in every overload of
// a name, so ReplaceBackground is available with and without a path.
class CalibDoc : public TestDoc {
public:
    using KVR2FileManager::FindCalibration;
    using KVR2FileManager::ReplaceBackground;
};

// Gives a component's bytes as they stand on disk, chunk header included. The file is closed
// before it is read back so that no written byte is still held in a buffer.
Bytes Encode(CComponent& c, const std::filesystem::path& at)
{
    CFile f;
    EXPECT_TRUE(f.OpenFile(at.c_str(), CFile::modeWriteTruncate));
    EXPECT_EQ(c.Write(&f), 0);
    f.Close();
    return ReadAll(at);
}

class CalibrationChunksTest : public orvex::testing::TempRootTest {
protected:
    std::filesystem::path Path(const char* name = "run.kvr") const { return Base() / name; }
    // Loads from a file other than the one Path() names by default, so that saving to Path()
    // cannot pass by leaving the input in place.
    int Load(CalibDoc& doc, const Bytes& bytes, const char* name = "in.kvr")
    {
        WriteAll(Path(name), bytes);
        return doc.ReadFromFile(Path(name).c_str(), false);
    }
    // Gives the tags in stored order, and an empty list when there is no calibration.
    std::vector<std::string> Children(CalibDoc& doc)
    {
        std::vector<std::string> tags;
        if (auto* cali = doc.FindCalibration())
            for (const auto& c : cali->GetChildren())
                tags.push_back(c->GetTag());
        return tags;
    }
};

TEST_F(CalibrationChunksTest, SizesAndFieldPlaces)
{
    CPureDyeComp empty("PDYE", KVR2PureDye());
    // An empty table is the 8-byte chunk header plus the 72-byte fixed part. The container below
    // adds 2 bytes for its child count.
    EXPECT_EQ(empty.GetTotalSize(), 80u);
    CCalibrationComp cali;
    cali.AddChild(std::make_unique<CPureDyeComp>("PDYE", KVR2PureDye()));
    cali.AddChild(std::make_unique<CBackgroundComp>("BKGD", KVR2BGC()));
    EXPECT_EQ(cali.GetSize(), 2u + 80 + 80);

    KVR2PureDyeEntry pure;
    pure.SetName("FAM");
    pure.SetValueCount(4);
    EXPECT_EQ(pure.DiskSize(), 35u);
    KVR2BGCEntry bg;
    bg.SetName("FAM");
    bg.SetValueCount(4);
    EXPECT_EQ(bg.DiskSize(), 29u);
    // The default matches the third word that BackgroundEntry writes by hand.
    EXPECT_EQ(bg.m_Words[2], 189);

    KVR2PureDye pr;
    KVR2BGC br;
    for (auto* f6 : {pr.m_Field6, br.m_Field6})
        std::memcpy(f6, "\x11\x22\x33\x44", 4);
    std::memcpy(pr.m_Field7, "\x55\x66\x77\x88", 4);
    std::memcpy(br.m_Field7, "\x55\x66\x77\x88", 4);
    std::memcpy(pr.m_Code, "CODE", 4);
    pr.m_Field2 = 0x01020304;
    CPureDyeComp p("PDYE", pr);
    CBackgroundComp b("BKGD", br);
    const Bytes pb = Encode(p, Path("p.bin"));
    const Bytes bb = Encode(b, Path("b.bin"));
    ASSERT_EQ(pb.size(), 80u);
    // Offsets into the encoded bytes start with the 8 of the chunk header; the second number is
    // the place in the fixed part.
    EXPECT_EQ(Bytes(pb.begin() + 8, pb.begin() + 16), Str("CODE\x01\x02\x03\x04"));
    EXPECT_EQ(Bytes(pb.begin() + 8 + 16, pb.begin() + 8 + 20), Bytes(4, 0)) << "kept by the component";
    EXPECT_EQ(Bytes(pb.begin() + 8 + 20, pb.begin() + 8 + 28), Str("\x11\x22\x33\x44\x55\x66\x77\x88"));
    // The background table has these two fields at 16, four bytes earlier than the pure dye table,
    // where they are at 20. Code shared by both tables must keep this difference.
    EXPECT_EQ(Bytes(bb.begin() + 8 + 16, bb.begin() + 8 + 24), Str("\x11\x22\x33\x44\x55\x66\x77\x88"));
    // Everything behind the known fields must be zero when the component was built from a record:
    // 72 - 28 = 44 bytes here, and 72 - 24 = 48 for the background.
    EXPECT_EQ(Bytes(pb.begin() + 8 + 28, pb.end()), Bytes(44, 0));
    EXPECT_EQ(Bytes(bb.begin() + 8 + 24, bb.end()), Bytes(48, 0));
    KVR2BGC back;
    b.ToRecord(back);
    EXPECT_EQ(std::memcmp(back.m_Field6, br.m_Field6, 4), 0);
    EXPECT_EQ(back.m_Field2, 10u);
}

TEST_F(CalibrationChunksTest, ACalibrationRoundTripsWithEveryFixedByte)
{
    // The two tables use different seeds and the second dye has five values instead of four, so
    // the byte comparison also covers entries of unequal length.
    const Bytes file = Cat({Header(), Container({Chunk("PDYE", Table(2, {PureEntry("FAM", 0, {1, 2, 3, 4}),
                                                                        PureEntry("VIC", 1, {5, 6, 7, 8, 9})})),
                                                 Chunk("BKGD", Table(1, {BackgroundEntry("W", {1, 2})}, 90))})});
    CalibDoc doc;
    ASSERT_EQ(Load(doc, file), 0);
    ASSERT_EQ(doc.SaveToFile(Path().c_str(), false), 0);
    EXPECT_EQ(ReadAll(Path()), file);
    KeepForWalker(Path(), "calibration");
    EXPECT_EQ(doc.GetPureDyeCount(), 2);

    CalibDoc copy(doc);
    ASSERT_EQ(copy.SaveToFile(Path("copy.kvr").c_str(), false), 0);
    EXPECT_EQ(ReadAll(Path("copy.kvr")), file) << "a copy keeps the fixed part too";

    const Info info = CalibrationOf(doc);
    ASSERT_EQ(info.result, 0);
    // This counts tables, not dyes: one PDYE chunk is reported although it holds two entries.
    EXPECT_EQ(info.pureDyes, 1);
    EXPECT_EQ(info.backgrounds, 1);
    KVR2PureDye* pure = info.pure.get();
    KVR2BGC* bg = info.background.get();
    ASSERT_EQ(pure->GetEntryCount(), 2);
    const auto& vic = pure->m_Entries[1];
    EXPECT_EQ(vic.GetName(), "VIC");
    EXPECT_EQ(vic.m_Values.size(), 5u);
    EXPECT_EQ(vic.m_Spare[0], 0xAB);
    EXPECT_EQ(vic.m_Colour[2], 300);
    // The record's field is compared with the bytes the file had at the field's place, 20 for pure
    // dyes and 16 for the background.
    EXPECT_EQ(std::memcmp(pure->m_Field6, Fixed(0, 1).data() + 20, 4), 0);
    EXPECT_EQ(std::memcmp(bg->m_Field6, Fixed(0, 90).data() + 16, 4), 0);
    EXPECT_EQ(bg->m_Entries[0].m_Values, (std::vector<uint32_t>{1, 2}));
}

TEST_F(CalibrationChunksTest, DamagedChunksAreRefusedBeforeAllocating)
{
    struct Case {
        const char* what;
        Bytes chunk;
        int result;
    };
    Bytes longName = PureEntry("FAM", 0, {1, 2, 3, 4});
    // Byte 8 is the name length, and the whole chunk is shorter than 200 bytes.
    longName[8] = 200; // name length beyond the chunk
    Bytes manyValues = PureEntry("FAM", 0, {1, 2, 3, 4});
    // Byte 18 is the value count, so the entry now claims 250 * 4 = 1000 bytes of values and has
    // 16.
    manyValues[8 + 1 + 3 + 6] = 250;
    Bytes bgValues = BackgroundEntry("W", {1});
    bgValues[8 + 1 + 1] = 99;
    // A bad fixed part, entry count or name answers -300, while values that run past the chunk
    // answer -100. The last row shows that the container hands on the code of its child.
    const Case cases[] = {
        {"fixed part cut", Chunk("PDYE", Bytes(40, 0)), -300},
        {"count of 65535", Chunk("PDYE", Table(65535, {PureEntry("FAM", 0, {1})})), -300},
        {"count beyond the entries", Chunk("BKGD", Table(3, {BackgroundEntry("W", {1})})), -300},
        {"name beyond the chunk", Chunk("PDYE", Table(1, {longName})), -300},
        {"values beyond the chunk", Chunk("PDYE", Table(1, {manyValues})), -100},
        {"background values beyond", Chunk("BKGD", Table(1, {bgValues})), -100},
        {"inside CALI", Container({Chunk("PDYE", Table(1, {manyValues}))}), -100},
    };
    for (const Case& c : cases) {
        WriteAll(Path("bad.kvr"), Cat({Header(), c.chunk}));
        CFile f;
        ASSERT_TRUE(f.OpenFile(Path("bad.kvr").c_str(), CFile::modeRead));
        // The chunk begins right after the header, so the component reads from its own start; the
        // factory picks the component type from the same leading bytes.
        f.Seek(1024, CFile::begin);
        std::unique_ptr<CComponent> comp;
        ASSERT_TRUE(ComponentFactory(reinterpret_cast<const char*>(c.chunk.data()), comp));
        EXPECT_EQ(comp->Read(&f), c.result) << c.what;
    }
}

TEST_F(CalibrationChunksTest, TrailingBytesAreSkippedAndTheFirstPureDyeCounts)
{
    Bytes table = Table(1, {PureEntry("FAM", 4, {1, 2, 3, 4})});
    // The five extra bytes are counted in the chunk's size but belong to no entry. The reader has
    // to go on from the chunk's declared end, or it would look for the next chunk too early.
    table.insert(table.end(), {9, 9, 9, 9, 9});
    const Bytes file = Cat({Header(),
                            Container({Chunk("PDYE", table), Chunk("PDYE", Table(2, {PureEntry("A", 0, {1}),
                                                                                     PureEntry("B", 1, {1})}))}),
                            Chunk("CALR", Str("next"))});
    CalibDoc doc;
    ASSERT_EQ(Load(doc, file), 0);
    EXPECT_EQ(doc.GetAllComponentCount(), 2) << "the chunk after the calibration is read";
    // The first PDYE has one entry and the second has two, so an answer of 2 or 3 would mean that
    // the wrong table was used or that both were added up.
    EXPECT_EQ(doc.GetPureDyeCount(), 1);
    CDyeList list;
    ASSERT_TRUE(doc.LoadDyeList(&list));
    ASSERT_EQ(list.size(), 1u);
    // The index comes from the entry number in the file, here 4, and not from the position in the
    // table.
    EXPECT_EQ(list[0]->m_Index, 4);
}

TEST_F(CalibrationChunksTest, LoadDyeListSkipsPlaceholdersAndPadsShortEntries)
{
    CalibDoc doc;
    CDyeList list;
    EXPECT_FALSE(doc.LoadDyeList(&list)) << "no calibration";
    KVR2PureDye r = PureDye({{"fam", {1.5f, -2.0f, 3.25f, 4.0f, 99.0f}},
                             {"", {1, 2, 3, 4}},
                             {"(none)", {1, 2, 3, 4}},
                             {"<None>", {1, 2, 3, 4}},
                             {"(NoNe)", {1, 2, 3, 4}},
                             {"rox", {7.0f, 8.0f}},
                             {"vic", {}}});
    // Gives "rox" a number that differs from its position 5, so the check on m_Index below can
    // tell which one was used.
    r.m_Entries[5].m_EntryNumber = 95;
    doc.ReplacePureDye(&r);
    auto old = std::make_unique<CDyeListEntry>();
    old->m_Name = "KEPT";
    list.push_back(std::move(old));
    ASSERT_TRUE(doc.LoadDyeList(&list));
    // The list's own entry comes first, then fam, rox and vic. Names are converted to upper case,
    // and placeholders are recognised in any mix of cases.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->m_Name, "KEPT") << "the list is not cleared";
    EXPECT_EQ(list[1]->m_Name, "FAM");
    EXPECT_EQ(list[1]->m_Index, 0);
    EXPECT_EQ(list[1]->m_Values[1], -2.0f);
    EXPECT_EQ(list[1]->m_Values[3], 4.0f);
    EXPECT_EQ(list[2]->m_Name, "ROX");
    EXPECT_EQ(list[2]->m_Index, 95);
    EXPECT_EQ(list[2]->m_Values[1], 8.0f);
    // The entry has two values, so the remaining places read as zero and not as leftovers.
    EXPECT_EQ(list[2]->m_Values[2], 0.0f);
    EXPECT_EQ(list[3]->m_Values[0], 0.0f);
    FreeDyeList(list);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(doc.LoadDyeList(nullptr));
    // Removing the pure dyes alone leaves the CALI chunk in place. That is why the next load
    // succeeds with an empty list, while a document without a calibration answers false.
    doc.RemoveCalibComponents(true, false);
    EXPECT_TRUE(doc.LoadDyeList(&list)) << "a calibration without pure dyes";
    EXPECT_TRUE(list.empty());
}

TEST_F(CalibrationChunksTest, ReplaceAndRemoveKeepOneOfEach)
{
    CalibDoc doc;
    KVR2PureDye p = PureDye({{"FAM", {1, 2, 3, 4}}});
    KVR2BGC b = Background(2, 3);
    // Asking to remove something from a document without a calibration is an error, but asking to
    // remove nothing is not.
    EXPECT_EQ(doc.RemoveCalibComponents(true, false), -300);
    EXPECT_EQ(doc.RemoveCalibComponents(false, false), 0);
    doc.ReplaceBackground(&b);
    doc.ReplacePureDye(&p);
    doc.ReplacePureDye(&p);
    // The second ReplacePureDye took the place of the first table instead of adding another, and
    // both kinds share one CALI.
    EXPECT_EQ(Children(doc), (std::vector<std::string>{"BKGD", "PDYE"}));
    EXPECT_EQ(doc.GetAllComponentCount(), 1);

    doc.RemoveCalibComponents(true, false);
    Info info = CalibrationOf(doc);
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(info.pureDyes, 0);
    EXPECT_EQ(info.backgrounds, 1);
    EXPECT_EQ(info.pure, nullptr);
    EXPECT_EQ(info.background->GetEntryCount(), 2);
    // A record the caller gives is filled, not replaced.
    KVR2BGC given;
    KVR2BGC* bg = &given;
    KVR2PureDye* pure = nullptr;
    int np = -1, nb = -1;
    // The pointer for the background is not null this time, so the call fills that object and must
    // leave the pointer itself alone.
    EXPECT_EQ(doc.GetCalibrationInfo(pure, &np, bg, &nb), 0);
    EXPECT_EQ(bg, &given);
    EXPECT_EQ(given.GetEntryCount(), 2);

    doc.ReplacePureDye(&p);
    // A null record means removal of the background.
    doc.ReplaceBackground(nullptr);
    EXPECT_EQ(Children(doc), (std::vector<std::string>{"PDYE"}));
    EXPECT_EQ(doc.RemoveCalibComponents(false, true), -300) << "only PDYE is there";
    // With both flags set, one table being present is enough for success, and the CALI chunk
    // itself goes as well, as the component count of 0 shows.
    EXPECT_EQ(doc.RemoveCalibComponents(true, true), 0);
    EXPECT_EQ(doc.GetAllComponentCount(), 0);
    info = CalibrationOf(doc);
    EXPECT_EQ(info.result, -300);
    // The counts are written even though the call fails; they would otherwise still be -1.
    EXPECT_EQ(info.pureDyes, 0);
    EXPECT_EQ(info.backgrounds, 0);
    EXPECT_EQ(doc.GetPureDyeCount(), 0);

    doc.ReplaceCalibComponent(&p, &b);
    // Replaces the calibration as a whole: a null record drops that kind, so the pure dyes stored
    // a line earlier must not survive.
    doc.ReplaceCalibComponent(nullptr, &b);
    EXPECT_EQ(Children(doc), (std::vector<std::string>{"BKGD"}));
    EXPECT_EQ(doc.GetAllComponentCount(), 1);
}

TEST_F(CalibrationChunksTest, PartialFilesOfTheCalibration)
{
    CalibDoc doc;
    EXPECT_EQ(doc.SaveCalibrationInfo(Path("cal.kvr").c_str()), -300);
    EXPECT_FALSE(std::filesystem::exists(Path("cal.kvr")));
    KVR2PureDye p = PureDye({{"FAM", {1, 2, 3, 4}}, {"VIC", {5, 6, 7, 8}}});
    KVR2BGC b = Background(1, 2);
    doc.ReplaceCalibComponent(&p, &b);
    doc.AppendComponent(std::make_unique<CStringComp>("CALR", "other"));
    EXPECT_EQ(doc.SaveCalibrationInfo(nullptr), -200);
    // The offsets are given non-zero values so that the checks can tell the zeros in the partial
    // file from the values the document must keep.
    doc.GetHeader().m_ThermoOffset = 3000;
    doc.GetHeader().m_RawDataOffset = 5000;
    ASSERT_EQ(doc.SaveCalibrationInfo(Path("cal.kvr").c_str()), 0);
    const Bytes cal = ReadAll(Path("cal.kvr"));
    EXPECT_EQ(U32At(cal, 24), 0u) << "no program in the file";
    EXPECT_EQ(U32At(cal, 68), 0u) << "no raw data in the file";
    EXPECT_EQ(doc.GetHeader().m_RawDataOffset, 5000u) << "the document still describes its own file";
    EXPECT_EQ(std::string(cal.begin() + 1024, cal.begin() + 1028), "CALI");
    // The file header, the CALI chunk header and child count, a PDYE of 80 bytes with two entries
    // of 35, and a BKGD of 80 with one of 19: 1283 bytes in all. The CALR component must not be in
    // there.
    EXPECT_EQ(cal.size(), 1024u + 8 + 2 + (80 + 2 * 35) + (80 + 19));
    KeepForWalker(Path("cal.kvr"), "calibration_only");

    // Chunks appended at the top level are read back when no CALI has one.
    CalibDoc other;
    KVR2HeaderData header = doc.GetHeader();
    // The new file consists of this header and appended chunks, so the offsets must not point to
    // parts it does not have.
    header.m_ThermoOffset = 0;
    header.m_RawDataOffset = 0;
    ASSERT_EQ(other.SaveHeader(Path("top.kvr").c_str(), &header), 0);
    KVR2PureDye one = PureDye({{"ROX", {9, 9, 9, 9}}});
    ASSERT_EQ(other.AppendPureDye(Path("top.kvr").c_str(), &one), 0);
    ASSERT_EQ(other.AppendBackground(Path("top.kvr").c_str(), &b), 0);
    EXPECT_EQ(other.AppendPureDye(nullptr, &one), -200);
    EXPECT_EQ(other.AppendPureDye(Path("top.kvr").c_str(), nullptr), -300);
    CalibDoc reread;
    ASSERT_EQ(reread.ReadFromFile(Path("top.kvr").c_str(), false), 0);
    KeepForWalker(Path("top.kvr"), "top_level_calibration");
    EXPECT_EQ(reread.GetPureDyeCount(), 1);
    CDyeList list;
    EXPECT_TRUE(reread.LoadDyeList(&list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->m_Name, "ROX");
    const Info info = CalibrationOf(reread);
    EXPECT_EQ(info.result, 0);
    EXPECT_EQ(info.pureDyes + info.backgrounds, 2);

    // A failed append leaves the file as it was.
    const Bytes before = ReadAll(Path("top.kvr"));
    // The switch is static and so not tied to one file. It is set back to -1 before the checks, so
    // that later writes are not hit.
    CFile::FailWritesAfter(20);
    const int r = other.AppendPureDye(Path("top.kvr").c_str(), &p);
    CFile::FailWritesAfter(-1);
    EXPECT_EQ(r, -200);
    EXPECT_EQ(ReadAll(Path("top.kvr")), before);
}

// ReplaceBackground with a path: where the file keeps its background.
TEST_F(CalibrationChunksTest, ReplaceBackgroundInAFile)
{
    const KVR2BGC fresh = Background(1, 2); // 72 + 19 bytes of body
    // Seed 50 gives the old fixed part bytes that differ from those of a fresh record, so the test
    // can see whether the fixed part is replaced along with the values.
    const Bytes sameSize = Chunk("BKGD", Table(1, {BackgroundEntry("W", {7, 7})}, 50));
    // One value fewer makes the entry 15 bytes instead of 19, so the new chunk no longer fits in
    // the place of the old one.
    const Bytes otherSize = Chunk("BKGD", Table(1, {BackgroundEntry("W", {7})}, 50));
    const Bytes pdye = Chunk("PDYE", Table(1, {PureEntry("FAM", 0, {1, 2, 3, 4})}));
    const Bytes tail = Chunk("CALR", Str("after"));
    struct Case {
        const char* what;
        Bytes file;
        int result;
        bool appended; // the new CALI at the end
    };
    // A background is overwritten in place and only at equal size; another size answers -250. An
    // existing CALI without a background, or a chunk cut off by the end of the file, answers -300.
    // A new CALI is appended when the file has no background and no CALI.
    const Case cases[] = {
        {"top-level BKGD", Cat({Header(), sameSize, tail}), 0, false},
        {"BKGD inside CALI", Cat({Header(), Container({pdye, sameSize}), tail}), 0, false},
        {"BKGD of another size", Cat({Header(), otherSize, tail}), -250, false},
        {"CALI of another size", Cat({Header(), Container({otherSize}), tail}), -250, false},
        {"CALI without BKGD", Cat({Header(), Container({pdye}), tail}), -300, false},
        {"no CALI", Cat({Header(), tail}), 0, true},
        {"cut-off chunk", Cat({Header(), Bytes(tail.begin(), tail.end() - 2)}), -300, false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++number;
        WriteAll(Path(), c.file);
        CalibDoc doc;
        // The call gets a copy, so fresh stays unchanged as the expected value.
        KVR2BGC copy = fresh;
        const int r = doc.ReplaceBackground(Path().c_str(), &copy);
        EXPECT_EQ(r, c.result);
        const Bytes out = ReadAll(Path());
        if (r != 0) {
            EXPECT_EQ(out, c.file) << "unchanged";
            continue;
        }
        KeepForWalker(Path(), "replaced" + std::to_string(number));
        // An append adds the CALI header of 8, the child count of 2, the BKGD header of 8 and the
        // body of 72 + 19 = 91, which makes 109 bytes. An overwrite in place keeps the size.
        EXPECT_EQ(out.size(), c.appended ? c.file.size() + 8 + 2 + 8 + 91 : c.file.size());
        CalibDoc reread;
        ASSERT_EQ(reread.ReadFromFile(Path().c_str(), false), 0);
        const Info info = CalibrationOf(reread);
        ASSERT_EQ(info.result, 0);
        ASSERT_EQ(info.backgrounds, 1);
        EXPECT_EQ(info.background->m_Entries[0].m_Values, fresh.m_Entries[0].m_Values);
        EXPECT_EQ(info.background->m_Field2, 10u) << "the fixed part written from the record";
    }
    CalibDoc doc;
    KVR2BGC copy = fresh;
    EXPECT_EQ(doc.ReplaceBackground(nullptr, &copy), -100);
    EXPECT_EQ(doc.ReplaceBackground(Path("missing.kvr").c_str(), &copy), -100);
}

} // namespace calibration_chunks_test
