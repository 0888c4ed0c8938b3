/*
 * Exercises the calibration routines against real files in a test folder, building the expected
 * bytes by hand so that the library's own writer is not the only witness to the format. The byte
 * helpers make a header, a background block and dye records; the fixture puts them at
 * Calibration.bin, calls a load or save routine, and compares the resulting bytes, lists and CSV
 * exports. The binary file is the state that successive saves in a test share, so later
 * expectations depend on the saves before them. Refused or failed saves are checked by comparing
 * the whole file with a copy taken beforehand.
 */
#include "CalibrationFile.h"
#include "UtilTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <limits>
#include <cstring>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

using orvex::testing::StrictPresenter;
using orvex::testing::TempRootTest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// Appends the low byte first whatever the machine's byte order: version 2 becomes 02 00 00 00.
void PutU32(Bytes& b, uint32_t v)
{
    for (int s = 0; s < 32; s += 8)
        b.push_back(static_cast<char>(v >> s));
}
// Stores the bit pattern rather than a converted number, so NaNs and infinities can be planted in
// a file as well.
void PutF(Bytes& b, float v) { PutU32(b, std::bit_cast<uint32_t>(v)); }
// Inverse of PutU32, starting at the highest of the four bytes. The at() call throws when the
// range runs past the end, so a file that is too short fails the test instead of reading stray
// memory.
uint32_t U32At(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
    return v;
}

// Value of array a, well w, in the fixtures: tells every slot apart.
float Value(int a, int w) { return float(a) * 1000.0f + float(w) + 0.25f; }

// Header and a background block of n wells.
Bytes Block(int n, uint32_t version = 2)
{
    // The block is 8 arrays of n floats, one whole array after another, so the result has 8 + 32 *
    // n bytes: 776 for 24 wells, 3080 for 96 and 12296 for 384. Array a, well w starts at byte 8 +
    // 4 * (a * n + w).
    Bytes b = "MART";
    PutU32(b, version);
    for (int a = 0; a < 8; ++a)
        for (int w = 0; w < n; ++w)
            PutF(b, Value(a, w));
    return b;
}

// A dye record in the layout of a version (name field 32, 4 or none).
Bytes Record(const std::string& name, int32_t index, float first, uint32_t version = 2)
{
    // With the index (4 bytes) and four floats (16 bytes) a record takes 52 bytes in version 2, 24
    // in version 1 and 20 in other versions. A longer name is cut to the field, and one that fills
    // it leaves no terminating NUL, which the damage test relies on.
    const size_t field = version == 2 ? 32 : (version == 1 ? 4 : 0);
    Bytes b(field, '\0');
    std::memcpy(b.data(), name.data(), std::min(name.size(), field));
    PutU32(b, static_cast<uint32_t>(index));
    for (int i = 0; i < 4; ++i)
        PutF(b, first + float(i));
    return b;
}

// The four values count up from first, so one number identifies an entry: first 40 gives 40, 41,
// 42, 43. Record uses the same rule, which makes entries and file records directly comparable.
std::unique_ptr<CDyeListEntry> OwnedEntry(const std::string& name, int index, float first)
{
    auto e = std::make_unique<CDyeListEntry>();
    e->m_Name = name;
    e->m_Index = index;
    for (int i = 0; i < 4; ++i)
        e->m_Values[i] = first + float(i);
    return e;
}

// The eight background arrays of one calibration, in file order. The shift tells a second save
// from the first, or gives a read target contents that cannot be mistaken for the file's.
struct Arrays {
    explicit Arrays(int n, float shift = 0.0f) : v(8, std::vector<float>(n))
    {
        for (int a = 0; a < 8; ++a)
            for (int w = 0; w < n; ++w)
                v[a][w] = Value(a, w) + shift;
    }
    // The vectors hold the well count given to the constructor, while n is only passed on. A test
    // that wants n accepted must have built at least n wells, as the routine gets bare pointers
    // without lengths.
    bool Save(const CString& folder, int n) const
    {
        return SaveBackgroundCalibration(folder, n, v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data(),
                                         v[5].data(), v[6].data(), v[7].data());
    }
    std::vector<std::vector<float>> v;
};

// Reads straight into the vectors of out, which must already hold n wells each; nothing here
// resizes them.
bool ReadInto(const CString& folder, int n, Arrays& out)
{
    auto& v = out.v;
    return ReadBackgroundWellData(folder, n, v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data(),
                                  v[5].data(), v[6].data(), v[7].data());
}

// Gives each test a system folder and short ways to plant, fetch and load the binary file in it.
class CalibrationFileTest : public TempRootTest {
protected:
    void SetUp() override
    {
        TempRootTest::SetUp();
        // A fatal failure here keeps the test body from running, so no test works with an empty
        // folder name.
        ASSERT_TRUE(GetSystemFolder(11, m_folder, true));
    }
    fs::path Bin() const { return fs::path(m_folder) / "Calibration.bin"; }
    fs::path Csv(const char* name) const { return fs::path(m_folder) / name; }
    void Put(const Bytes& b) const { utiltest::WriteAll(Bin(), b); }
    Bytes File() const { return utiltest::ReadAll(Bin()); }
    // Drops the routine's return value: callers judge by what reached the list, which may be a
    // partial result from a damaged file.
    CDyeList Load() const
    {
        CDyeList list;
        LoadCalibrationDyeList(Bin().string(), list);
        return list;
    }

    CString m_folder;
};

// Flattens a list into name and index pairs in list order, so one comparison covers count, order,
// names and indexes.
std::vector<std::pair<std::string, int>> Names(const CDyeList& list)
{
    std::vector<std::pair<std::string, int>> out;
    for (const auto& e : list)
        out.emplace_back(e->m_Name, e->m_Index);
    return out;
}

TEST_F(CalibrationFileTest, BackgroundWithoutAFileIsHeaderAndBlockOnly)
{
    ASSERT_TRUE(Arrays(96).Save(m_folder, 96));
    const Bytes bin = File();
    // The size is asserted before the offsets are used: 8 + 8 * 96 * 4 = 3080. The last value,
    // array 7 and well 95, is number 767 and begins at byte 3076, so it ends exactly at the end of
    // the file.
    ASSERT_EQ(bin.size(), 3080u);
    EXPECT_EQ(bin.substr(0, 8), Bytes("MART\x02\0\0\0", 8)) << "magic in file order, then version 2";
    EXPECT_EQ(std::bit_cast<float>(U32At(bin, 8)), Value(0, 0));
    EXPECT_EQ(std::bit_cast<float>(U32At(bin, 8 + 4 * (7 * 96 + 95))), Value(7, 95));

    // The target starts 5 below the expected values, so a slot the read skipped would show up in
    // the comparison.
    Arrays back(96, -5.0f);
    EXPECT_TRUE(ReadInto(m_folder, 96, back));
    EXPECT_EQ(back.v, Arrays(96).v);

    const std::string csv = utiltest::ReadAll(Csv("Background.csv"));
    std::vector<std::string> lines;
    std::stringstream in(csv);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(csv.find('\r'), std::string::npos);
    EXPECT_EQ(lines[0], "[Offsets] rows = Filters A B C D : columns = wells");
    EXPECT_EQ(lines[5], "[Background slopes, from formula for water subtraction [(Dye-offset)*VE/exp] - "
                        "[(slope*VE)]: Rows = Filters A B C D : columns = wells");
    EXPECT_EQ(lines[1].substr(0, 18), "0.250000,1.250000,");
    EXPECT_EQ(lines[6].substr(0, 12), "4000.250000,");
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9}) {
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 96) << "line " << i;
        EXPECT_EQ(lines[i].back(), ',');
    }
}

TEST_F(CalibrationFileTest, BackgroundRewriteKeepsTheAcceptableDyeRecords)
{
    // Of the three old records "(none)" is dropped and "vic" comes back in upper case, while the
    // block takes the new values. That leaves 3080 + 104 = 3184 bytes; the last value of VIC is 3
    // + 3 = 6.
    Put(Block(96) + Record("FAM", 0, 1.0f) + Record("(none)", 1, 2.0f) + Record("vic", 5, 3.0f));
    ASSERT_TRUE(Arrays(96, 7.0f).Save(m_folder, 96));
    const Bytes bin = File();
    EXPECT_EQ(bin.size(), 3080u + 2 * 52);
    EXPECT_EQ(std::bit_cast<float>(U32At(bin, 8)), Value(0, 0) + 7.0f);
    const CDyeList list = Load();
    EXPECT_EQ(Names(list), (std::vector<std::pair<std::string, int>>{{"FAM", 0}, {"VIC", 5}}));
    EXPECT_EQ(list[1]->m_Values[3], 6.0f);
}

TEST_F(CalibrationFileTest, BackgroundOfAnotherWellCountDropsTheDyeRecords)
{
    Put(Block(96) + Record("FAM", 0, 1.0f));
    // The old records do not survive a change of well count: the new file is 12296 bytes, just
    // header and block. The refused pure dye save afterwards must leave that length alone.
    ASSERT_TRUE(Arrays(384).Save(m_folder, 384));
    EXPECT_EQ(File().size(), 8u + 32u * 384);
    EXPECT_TRUE(ReadBackgroundWellData(m_folder, 384));
    EXPECT_FALSE(ReadBackgroundWellData(m_folder, 96));
    EXPECT_TRUE(Load().empty());
    EXPECT_FALSE(SavePureDyeCalibration(m_folder, CDyeList{})) << "pure dyes are for 96-well files";
    EXPECT_EQ(File().size(), 8u + 32u * 384);
}

TEST_F(CalibrationFileTest, BackgroundRefusesWhatWouldSpoilTheCalibration)
{
    Put(Block(96) + Record("FAM", 0, 1.0f));
    const Bytes before = File();
    // One bad value is enough to refuse the whole save, wherever it sits: here array 6, well 40,
    // and the very first slot of array 0.
    Arrays nan(96);
    nan.v[6][40] = std::nanf("");
    Arrays inf(96);
    inf.v[0][0] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(nan.Save(m_folder, 96));
    EXPECT_FALSE(inf.Save(m_folder, 96));
    // The max keeps the vectors constructible, since -1 converted to a vector size would throw
    // before the save is reached. The counts 95, 97 and 200 show that only the plate sizes are
    // taken, not any positive number.
    for (int n : {0, -1, 95, 97, 200})
        EXPECT_FALSE(Arrays(std::max(n, 1)).Save(m_folder, n)) << n;
    const Arrays ok(96);
    EXPECT_FALSE(SaveBackgroundCalibration(m_folder, 96, ok.v[0].data(), nullptr, ok.v[2].data(), ok.v[3].data(),
                                           ok.v[4].data(), ok.v[5].data(), ok.v[6].data(), ok.v[7].data()));
    EXPECT_FALSE(ok.Save("", 96));
    EXPECT_EQ(File(), before);
    EXPECT_FALSE(fs::exists(Csv("Background.csv")));
}

TEST_F(CalibrationFileTest, EveryWellCountRoundTrips)
{
    // Each save but the first meets a file of a smaller plate, so this also covers replacing one
    // well count by another. The shift by n makes the values differ between rounds.
    for (int n : {24, 48, 96, 384, 1536}) {
        ASSERT_TRUE(Arrays(n, float(n)).Save(m_folder, n)) << n;
        EXPECT_EQ(File().size(), 8u + 32u * n);
        Arrays back(n);
        EXPECT_TRUE(ReadInto(m_folder, n, back)) << n;
        EXPECT_EQ(back.v, Arrays(n, float(n)).v) << n;
    }
}

// Which routines accept a file, by its length, version and the well count
// asked for.
TEST_F(CalibrationFileTest, TheLayoutIsToldByLengthAndVersion)
{
    struct Case {
        const char* what;
        Bytes bytes;
        int asked;
        bool background;
        bool dyes;
    };
    // Length alone does not settle the layout. A version 1 file of 12296 bytes is read as 96
    // wells, its remaining 9216 bytes being exactly 384 records of 24 bytes, whereas version 2 of
    // that length is a 384-well block. 200 records after a 96-well block make 13480 bytes, longer
    // than a 384-well file, and still do not pass as one.
    const Case cases[] = {
        {"96 wells, no records", Block(96), 96, true, false},
        {"96 wells with records", Block(96) + Record("FAM", 0, 1), 96, true, true},
        {"96 wells with records, asked 384", Block(96) + Record("FAM", 0, 1), 384, false, true},
        {"96 wells with many records, asked 384", Block(96) + Bytes(52 * 200, 'A'), 384, false, true},
        {"24 wells", Block(24), 24, true, false},
        {"24 wells asked 96", Block(24), 96, false, false},
        {"48 wells", Block(48), 48, true, false},
        {"384 wells", Block(384), 384, true, false},
        {"1536 wells", Block(1536), 1536, true, false},
        {"1536 wells asked 384", Block(1536), 384, false, false},
        {"version 1 of 384-well length", Block(384, 1), 384, false, false},
        {"version 1 of 384-well length, asked 96", Block(384, 1), 96, true, false},
        {"version 1 with records", Block(96, 1) + Record("VIC", 3, 1, 1), 96, true, true},
        {"version 7 of 24-well length", Block(24, 7), 24, false, false},
        {"version 7 with records", Block(96, 7) + Record("", 3, 1, 7), 96, false, false},
    };
    for (const Case& c : cases) {
        Put(c.bytes);
        EXPECT_EQ(ReadBackgroundWellData(m_folder, c.asked), c.background) << c.what;
        EXPECT_EQ(!Load().empty(), c.dyes) << c.what;
    }
}

TEST_F(CalibrationFileTest, DamagedFilesGiveFalseAndKeepWhatWasWhole)
{
    struct Case {
        const char* what;
        Bytes bytes;
        bool background;
        std::vector<std::pair<std::string, int>> dyes;
    };
    // The cuts fall at different depths. Cutting the block at byte 1170 leaves three whole arrays
    // and two and a half floats of the fourth, so there is no background. A last record cut to 40
    // of its 52 bytes still has name, index and one value, yet is left out while the two before it
    // stay.
    const Bytes block = Block(96);
    const Case cases[] = {
        {"empty", "", false, {}},
        {"4 bytes", "MART", false, {}},
        {"7 bytes", Bytes("MART\x02\0\0", 7), false, {}},
        {"header only", block.substr(0, 8), false, {}},
        {"block cut within an array", block.substr(0, 8 + 4 * 96 * 3 + 10), false, {}},
        {"partial last record", block + Record("FAM", 0, 1) + Record("ROX", 1, 1) + Record("VIC", 2, 1).substr(0, 40),
         true, {{"FAM", 0}, {"ROX", 1}}},
        {"name field without NUL", block + Record(std::string(32, 'q'), 4, 1), true, {{std::string(32, 'Q'), 4}}},
        {"placeholder names", block + Record("<none>", 0, 1) + Record("(NONE)", 1, 1) + Record("", 2, 1), true, {}},
        {"version 7", Block(96, 7) + Record("FAM", 0, 1, 7) + Record("FAM", 1, 1, 7), false, {}},
        {"no MART", "TRAM" + block.substr(4) + Record("FAM", 0, 1), false, {}},
        {"a dye value not a number", block + Record("FAM", 0, 1) + Record("ROX", 1, std::nanf("")), true,
         {{"FAM", 0}}},
    };
    orvex::RecordingPresenter presenter; // damage is told; the box is checked elsewhere
    orvex::ScopedPresenter scope(presenter);
    for (const Case& c : cases) {
        Put(c.bytes);
        Arrays out(96, -1.0f);
        EXPECT_EQ(ReadInto(m_folder, 96, out), c.background) << c.what;
        EXPECT_EQ(Names(Load()), c.dyes) << c.what;
    }
}

// What is there but is no calibration is told to the user, once, and taken
// for none; a short file is no error.
TEST_F(CalibrationFileTest, DamageInPlaceOfTheFileIsOneReadError)
{
    // Header and length (3080 bytes) are right in this fixture, so only a look at the values can
    // reject it.
    Bytes nans = "MART";
    PutU32(nans, 2);
    for (int i = 0; i < 8 * 96; ++i)
        PutF(nans, std::nanf(""));
    Bytes random(3080, '\0');
    // The fixed seed gives the same bytes on each run, so the expected reason stays the same.
    std::mt19937 gen(11);
    for (char& c : random)
        c = static_cast<char>(gen());
    Bytes infinite = Block(96);
    // Overwrites value 500, which is array 5, well 20, with 0x7F800000, the bit pattern of
    // positive infinity. All other values remain good.
    std::memcpy(infinite.data() + 8 + 4 * 500, "\0\0\x80\x7f", 4);
    // Each case makes its own file system object, since a folder or a FIFO cannot be written as
    // bytes. Nothing ever writes to the FIFO, so a reader that opened it in blocking mode would
    // hang the test instead of failing it.
    const struct {
        const char* what;
        std::function<void()> make;
        const char* reason; // null: no message
    } cases[] = {
        {"a folder", [&] { fs::create_directories(Bin()); }, "Is a directory"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(Bin().c_str(), 0600), 0); }, "Not a regular file"},
        {"768 NaNs", [&] { Put(nans); }, "A background value in the file is not a number"},
        {"an infinity", [&] { Put(infinite); }, "A background value in the file is not a number"},
        {"random bytes of the length", [&] { Put(random); }, "The file is not a calibration file"},
        {"a short file", [&] { Put(Block(96).substr(0, 1000)); }, nullptr},
    };
    const std::string tail = ".\nFailed to read all background well data from \n" + Bin().string() +
                             "\nPlease verify that the correct number of wells were\n"
                             "configured during the background calibration and try again.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left a folder, a FIFO or a file, and the next one needs the
        // name free.
        fs::remove_all(Bin());
        c.make();
        StrictPresenter presenter;
        // An answer is scripted only where a message box is due; the short file must get by
        // without one.
        if (c.reason)
            presenter.ScriptAnswer(orvex::IDOK);
        Arrays out(96, -1.0f);
        EXPECT_FALSE(ReadInto(m_folder, 96, out));
        EXPECT_EQ(out.v, Arrays(96, -1.0f).v) << "nothing of a damaged block given out";
        // Taken before the dye list load and the pure dye save below, so the count covers the
        // background read alone.
        const auto boxes = presenter.MessageBoxes();
        ASSERT_EQ(boxes.size(), c.reason ? 1u : 0u);
        if (c.reason) {
            EXPECT_EQ(boxes[0].caption, "K4Q KVR");
            EXPECT_EQ(boxes[0].flags & orvex::mb::ICONMASK, orvex::mb::ICONERROR);
            EXPECT_EQ(boxes[0].text, c.reason + tail);
        }
        EXPECT_TRUE(Load().empty());
        EXPECT_FALSE(SavePureDyeCalibration(m_folder, CDyeList{})) << "no dyes added to what is no calibration";
    }
    // A new background calibration replaces the damage without a word.
    fs::remove_all(Bin());
    Put(nans);
    StrictPresenter presenter;
    EXPECT_TRUE(Arrays(96).Save(m_folder, 96));
    EXPECT_TRUE(ReadBackgroundWellData(m_folder, 96));
}

TEST_F(CalibrationFileTest, NoWellsNoFolderNoFile)
{
    StrictPresenter presenter; // not a word to the user
    Put(Block(96));
    // Without arrays the call only answers whether a background of that well count can be read. A
    // good file is in place here, so the refusals come from the count of 0 and the empty folder
    // name.
    EXPECT_FALSE(ReadBackgroundWellData(m_folder, 0));
    EXPECT_FALSE(ReadBackgroundWellData("", 96));
    fs::remove(Bin());
    EXPECT_FALSE(ReadBackgroundWellData(m_folder, 96));
    CDyeList list;
    EXPECT_FALSE(LoadCalibrationDyeList(Bin().string(), list));
    EXPECT_FALSE(SavePureDyeCalibration(m_folder, CDyeList{}));
    EXPECT_FALSE(fs::exists(Bin())) << "no header and block made up";
    EXPECT_FALSE(fs::exists(Csv("PureDyes.csv")));
}

TEST_F(CalibrationFileTest, ReadCalibrationHeaderClearsItsOutputs)
{
    struct Case {
        Bytes bytes;
        bool ok;
        uint32_t first;
        int32_t version;
    };
    // A string literal turned into Bytes ends at its first NUL, so the third case is only five
    // bytes long: the first word is whole, the version is not. That still counts as success, with
    // version 0. The fourth case passes its length of 8 to keep the NULs. 0x5452414D is "MART"
    // read low byte first.
    const Case cases[] = {
        {"", false, 0, 0},
        {"MAR", false, 0, 0},
        {"MART\x02\0", true, 0x5452414Du, 0},
        {Bytes("MART\x01\0\0\0", 8), true, 0x5452414Du, 1},
    };
    for (const Case& c : cases) {
        Put(c.bytes);
        std::FILE* f = std::fopen(Bin().c_str(), "rb");
        ASSERT_TRUE(f);
        // Starting at 99 shows that the outputs are set even when the read fails.
        uint32_t first = 99;
        int32_t version = 99;
        EXPECT_EQ(ReadCalibrationHeader(f, first, version), c.ok);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(version, c.version);
        std::fclose(f);
    }
    uint32_t first = 1;
    int32_t version = 1;
    EXPECT_FALSE(ReadCalibrationHeader(nullptr, first, version));
    EXPECT_EQ(version, 0);
    EXPECT_FALSE(WriteCalibrationHeader(nullptr));
}

TEST_F(CalibrationFileTest, PureDyesReplaceInPlaceAndAppendNewOnes)
{
    Put(Block(96) + Record("FAM", 0, 1) + Record("FAM", 1, 2) + Record("VIC", 0, 3));
    CDyeList fresh;
    // Name and index together select the record: this entry replaces the second FAM and leaves the
    // first at 1. The name of 40 letters is cut to 31, leaving room for a NUL in the 32-byte
    // field. The cut must also count when matching, or the second save would append a fifth
    // record.
    fresh.push_back(OwnedEntry("fam", 1, 20)); // lower case meets its upper-case record
    fresh.push_back(OwnedEntry(std::string(40, 'r'), 0, 30));
    fresh.push_back(OwnedEntry("VIC", 0, 40));
    ASSERT_TRUE(SavePureDyeCalibration(m_folder, fresh));
    ASSERT_TRUE(SavePureDyeCalibration(m_folder, fresh)) << "a rerun changes nothing";
    const Bytes bin = File();
    EXPECT_EQ(bin.size(), 3080u + 4 * 52);
    EXPECT_EQ(bin.substr(0, 3080), Block(96));
    const CDyeList list = Load();
    EXPECT_EQ(Names(list), (std::vector<std::pair<std::string, int>>{
                               {"FAM", 0}, {"FAM", 1}, {"VIC", 0}, {std::string(31, 'R'), 0}}));
    EXPECT_EQ(list[1]->m_Values[0], 20.0f);
    EXPECT_EQ(list[2]->m_Values[3], 43.0f);
    EXPECT_EQ(list[0]->m_Values[0], 1.0f);
}

TEST_F(CalibrationFileTest, PureDyesLeaveNoStaleRecordsAndMakeVersionTwo)
{
    // A longer old list whose placeholder records are dropped on rewrite.
    Put(Block(96) + Record("FAM", 0, 1) + Record("<none>", 1, 2) + Record("(none)", 2, 2) + Record("ROX", 0, 5));
    CDyeList fresh;
    fresh.push_back(OwnedEntry("", 7, 9));
    ASSERT_TRUE(SavePureDyeCalibration(m_folder, fresh));
    Bytes bin = File();
    // The file shrinks from 3288 to 3236 bytes, so writing over the old one without shortening it
    // would leave 52 stale bytes at the end.
    ASSERT_EQ(bin.size(), 3080u + 3 * 52) << "FAM, ROX and the new record, nothing after";
    EXPECT_EQ(bin.substr(3080 + 2 * 52, 7), Bytes("<none>\0", 7)) << "an empty name is written as <none>";
    EXPECT_EQ(Names(Load()), (std::vector<std::pair<std::string, int>>{{"FAM", 0}, {"ROX", 0}}));

    // The two old records take 24 bytes each here. Adding one dye converts them as well, giving
    // three records of 52 bytes; a mix of both sizes could not be read back.
    Put(Block(96, 1) + Record("VIC", 3, 1, 1) + Record("JOE", 4, 2, 1));
    EXPECT_EQ(Names(Load()), (std::vector<std::pair<std::string, int>>{{"VIC", 3}, {"JOE", 4}}));
    fresh.clear();
    fresh.push_back(OwnedEntry("NED", 0, 9));
    ASSERT_TRUE(SavePureDyeCalibration(m_folder, fresh));
    bin = File();
    EXPECT_EQ(U32At(bin, 4), 2u);
    // Compared from byte 8, because the version word before it has changed from 1 to 2.
    EXPECT_EQ(bin.substr(8, 3072), Block(96, 1).substr(8)) << "the background block is kept";
    EXPECT_EQ(bin.size(), 3080u + 3 * 52);
    EXPECT_EQ(Names(Load()), (std::vector<std::pair<std::string, int>>{{"VIC", 3}, {"JOE", 4}, {"NED", 0}}));
}

TEST_F(CalibrationFileTest, MergeTakesTheFirstExactMatch)
{
    // Two equal targets show that only the first is replaced, so 1 becomes 10 and the 2 stays.
    // "Fam" does not match "FAM" with the same index 1, so that source entry is appended as the
    // fourth.
    CDyeList target;
    target.push_back(OwnedEntry("FAM", 0, 1));
    target.push_back(OwnedEntry("FAM", 0, 2));
    target.push_back(OwnedEntry("Fam", 1, 3));
    CDyeList source;
    source.push_back(OwnedEntry("FAM", 0, 10));
    source.push_back(OwnedEntry("FAM", 1, 20));
    MergeDyeRecords(target, source);
    ASSERT_EQ(target.size(), 4u);
    EXPECT_EQ(target[0]->m_Values[0], 10.0f);
    EXPECT_EQ(target[1]->m_Values[0], 2.0f);
    EXPECT_EQ(target[2]->m_Name, "Fam") << "the comparison is exact";
    EXPECT_EQ(target[3]->m_Values[0], 20.0f);
    source[0]->m_Values[0] = 99.0f;
    EXPECT_EQ(target[0]->m_Values[0], 10.0f) << "copied, not shared";
}

TEST_F(CalibrationFileTest, AFailedWriteLeavesTheOldFileByteForByte)
{
    Put(Block(96) + Record("FAM", 0, 1));
    const Bytes before = File();
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // turns into a failed write that the routines can report.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Far below the 3080 bytes of the smallest 96-well file, so both saves run into it. Only the
    // soft limit is lowered, which lets the process raise it again afterwards.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    CDyeList fresh;
    fresh.push_back(OwnedEntry("VIC", 0, 1));
    // Results are kept in variables and checked after the limit is lifted, as test output
    // redirected to a file would be subject to the same limit.
    const bool pure = SavePureDyeCalibration(m_folder, fresh);
    const bool background = Arrays(96, 1.0f).Save(m_folder, 96);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(pure);
    EXPECT_FALSE(background);
    EXPECT_EQ(File(), before);
    for (const auto& e : fs::directory_iterator(m_folder))
        EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left: " << e.path();
}

TEST_F(CalibrationFileTest, SimulationModeNamesEveryFile)
{
    EXPECT_EQ(GetBackgroundExportFileName(), "Background.csv");
    EXPECT_EQ(GetPureDyesExportFileName(), "PureDyes.csv");
    // The names change without any reload, so the setting is looked up when a name is asked for.
    // The save then follows it for the binary file as well as the export, and the ordinary file is
    // not created.
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    EXPECT_EQ(GetBackgroundExportFileName(), "SimBackground.csv");
    EXPECT_EQ(GetPureDyesExportFileName(), "SimPureDyes.csv");
    ASSERT_TRUE(Arrays(96).Save(m_folder, 96));
    EXPECT_TRUE(fs::exists(Csv("SimCalibration.bin")));
    EXPECT_TRUE(fs::exists(Csv("SimBackground.csv")));
    EXPECT_FALSE(fs::exists(Bin()));
}

TEST_F(CalibrationFileTest, TheUtilityLibraryReadsTheRealFileByDefault)
{
    // Null selects the default reader, so the list calls below go to the file just planted by way
    // of the system folder.
    SetCalibrationDyeListReader(nullptr);
    Put(Block(96) + Record("VIC", 0, 1) + Record("VIC", 1, 2) + Record("ROX", 0, 3));
    CObList list;
    EXPECT_TRUE(LoadCalibrationDyes(list));
    EXPECT_EQ(list.size(), 3u);
    float values[4] = {};
    // The second VIC record has values 2, 3, 4, 5, so the third value of 4 proves that the index
    // was matched along with the name; the first VIC would give 3.
    EXPECT_TRUE(FindDyeListEntry(list, "VIC", 1, values, 4));
    EXPECT_EQ(values[2], 4.0f);
    FreeDyeList(list);
    CStringList names;
    // Three records give two names: one shared by several wells is listed once, at its first
    // appearance.
    GetCalibratedDyeNames(names);
    EXPECT_EQ(names, (CStringList{"VIC", "ROX"}));
}

TEST_F(CalibrationFileTest, ExportsUseTheCLocale)
{
    // In a comma-decimal locale, locale-dependent formatting would write 0,500000 and split one
    // value over two CSV columns.
    utiltest::ScopedCommaLocale comma(HomeDir());
    if (!comma.ok())
        GTEST_SKIP() << "no comma-decimal locale on this machine";
    Put(Block(96));
    CDyeList fresh;
    fresh.push_back(OwnedEntry("FAM", 0, 0.5f));
    ASSERT_TRUE(SavePureDyeCalibration(m_folder, fresh));
    EXPECT_EQ(utiltest::ReadAll(Csv("PureDyes.csv")),
              "Dye Name, Well, Filter D, Filter C, Filter B, Filter A\nFAM,0,0.500000,1.500000,2.500000,3.500000\n");
    ASSERT_TRUE(Arrays(96).Save(m_folder, 96));
    EXPECT_NE(utiltest::ReadAll(Csv("Background.csv")).find("\n0.250000,1.250000,"), std::string::npos);
}

// Leaves one save of each kind where the independent decoder checks it
// (ORVEX_CALIB_OUT, when set).
TEST_F(CalibrationFileTest, SaveForTheIndependentCheck)
{
    Arrays background(96, 0.125f);
    // A tiny negative and a large value stretch the export, whose text has six decimals: the first
    // all but vanishes there, while the binary file keeps its full float.
    background.v[3][17] = -1.5e-7f;
    background.v[5][90] = 123456.789f;
    ASSERT_TRUE(background.Save(m_folder, 96));
    CDyeList fresh;
    const char* dyes[] = {"FAM", "vic", "ROX"};
    for (int d = 0; d < 3; ++d)
        for (int w = 0; w < 96; ++w)
            fresh.push_back(OwnedEntry(dyes[d], w, float(d) * 0.1f + float(w) / 97.0f));
    fresh.push_back(OwnedEntry("", 3, 2.0f));
    ASSERT_TRUE(SavePureDyeCalibration(m_folder, fresh));
    // Three dyes with 96 wells each and one unnamed record make 289 records, 18108 bytes in all.
    // The unnamed one is counted here because it is written to the file, although loading skips
    // such placeholders.
    EXPECT_EQ(File().size(), 3080u + 52u * (3 * 96 + 1));
    const char* out = std::getenv("ORVEX_CALIB_OUT");
    if (!out || !*out)
        return;
    fs::create_directories(out);
    for (const char* name : {"Calibration.bin", "Background.csv", "PureDyes.csv"})
        fs::copy_file(Csv(name), fs::path(out) / name, fs::copy_options::overwrite_existing);
}

TEST_F(CalibrationFileTest, ARewriteKeepsTheFilesModeAndLink)
{
    const fs::path real = HomeDir() / "shared" / "Calibration.bin";
    utiltest::WriteAll(real, Block(96) + Record("FAM", 0, 1));
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A save that simply renamed a new file onto this path would replace the link and leave the
    // real file old. Checking the real file's size after each save shows that the data went
    // through the link.
    fs::create_symlink(real, Bin());
    ASSERT_TRUE(Arrays(96, 3.0f).Save(m_folder, 96));
    EXPECT_TRUE(fs::is_symlink(Bin()));
    EXPECT_EQ(utiltest::ReadAll(real).size(), 3080u + 52);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    CDyeList fresh;
    fresh.push_back(OwnedEntry("VIC", 0, 1));
    ASSERT_TRUE(SavePureDyeCalibration(m_folder, fresh));
    EXPECT_TRUE(fs::is_symlink(Bin()));
    EXPECT_EQ(utiltest::ReadAll(real).size(), 3080u + 2 * 52);
}

// A calibration file that may not be replaced stays as it is, and no export
// is written for a calibration that was not saved.
TEST_F(CalibrationFileTest, AReadOnlyFileIsRefusedAndGetsNoExport)
{
    Put(Block(96) + Record("FAM", 0, 1));
    const Bytes before = File();
    ::chmod(Bin().c_str(), 0444);
    // On POSIX systems a rename needs write permission on the folder, not on the file replaced, so
    // mode 0444 alone would not stop one. The save has to respect the file's own mode.
    EXPECT_FALSE(Arrays(96, 1.0f).Save(m_folder, 96));
    CDyeList fresh;
    fresh.push_back(OwnedEntry("VIC", 0, 1));
    EXPECT_FALSE(SavePureDyeCalibration(m_folder, fresh));
    EXPECT_EQ(File(), before);
    EXPECT_FALSE(fs::exists(Csv("Background.csv")));
    EXPECT_FALSE(fs::exists(Csv("PureDyes.csv")));

    ::chmod(Bin().c_str(), 0644);
    // The same save succeeds once the mode allows it, which shows that the mode was the only
    // obstacle, and the export now appears with it.
    EXPECT_TRUE(Arrays(96, 1.0f).Save(m_folder, 96));
    EXPECT_TRUE(fs::exists(Csv("Background.csv")));
}

} // namespace
