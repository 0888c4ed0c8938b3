/*
 * Pins the TIFF writer to exact bytes and the reader to one verdict and error code for each
 * altered input. The byte tests build the whole expected file from a list of directory entries and
 * compare it with what was written. The reader tests go the other way: they write a good file,
 * load its bytes, patch single fields, store them again and read the result into an image. Because
 * the patches and the expected offsets both rest on the writer's layout, with the directory at
 * byte 8 and the pixels last, a change to that layout touches most of the tables here.
 */
#include "TiffTestSupport.h"

#include "AtomicFile.h"
#include "CMNTiffFile.h"

#include <sys/stat.h>

#include <functional>

namespace {

using namespace tifftest;

// One 12-byte directory entry. value holds the data itself when it fits in four bytes, and
// otherwise its offset in the file.
struct E {
    uint16_t tag, type;
    uint32_t count, value;
};

// Writes the low byte first whatever the host's order is: 0x1234 becomes 34 12.
void Append16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Low byte first as well, so 396, which is 0x18C, becomes 8C 01 00 00.
void Append32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// The closing NUL is part of the stored text and of its entry's count: 25 characters are counted
// as 26.
void AppendText(std::vector<uint8_t>& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

// The expected file, spelled out from fixed offsets.
std::vector<uint8_t> Expected(const std::vector<E>& entries, uint32_t firstStrip, uint32_t stripBytes,
                              const std::vector<uint8_t>& pixels)
{
    // The header is the II byte order mark, the version 42 and the directory's offset, 8. What
    // follows is laid down in file order, so each append has to stay in its place for the offsets
    // in the entries to hold.
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    Append16(b, uint16_t(entries.size()));
    for (const E& e : entries) {
        Append16(b, e.tag);
        Append16(b, e.type);
        Append32(b, e.count);
        Append32(b, e.value);
    }
    // A zero offset says that no further directory follows.
    Append32(b, 0);
    // Two rationals, each a numerator and a denominator: the X resolution 3/1, then the Y
    // resolution 2/1.
    for (uint32_t v : {3u, 1u, 2u, 1u})
        Append32(b, v);
    AppendText(b, "NXQ Corporation TIFF File");
    // The strip tables, offsets before byte counts, are spelled out for exactly two strips, so
    // this helper fits two-row images only. The second strip starts right where the first ends.
    Append32(b, firstStrip);
    Append32(b, firstStrip + stripBytes);
    Append32(b, stripBytes);
    Append32(b, stripBytes);
    // The texts follow one another without padding: the 47 bytes of this one start at 288, which
    // puts the date at the odd offset 335.
    AppendText(b, "NXQ Corporation CMNTiffImage class version 1.0");
    AppendText(b, "March 07, 2026 at 02:05.09 PM");
    AppendText(b, "NXQ Corporation Lab Technician");
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

TEST_F(TiffTest, SixteenBitFrameIsWrittenByteForByte)
{
    CKTC_Image image;
    Fill16(image);
    ASSERT_TRUE(image.WriteTiff(File("a.tif")));
    // With 18 entries the directory ends at 8 + 2 + 18 * 12 + 4 = 230, where the X resolution
    // starts. From there the offsets add up: 238 for Y, 246 for the description, 272 and 280 for
    // the strip tables, 288, 335 and 365 for the other texts, and 365 + 31 = 396 for the pixels.
    const std::vector<E> entries = {
        {254, 4, 1, 1},   {256, 3, 1, 3},   {257, 3, 1, 2},    {258, 3, 1, 16}, {259, 3, 1, 1},  {262, 3, 1, 1},
        {270, 2, 26, 246}, {273, 4, 2, 272}, {277, 3, 1, 1},    {278, 4, 1, 1},  {279, 4, 2, 280}, {282, 5, 1, 230},
        {283, 5, 1, 238}, {296, 3, 1, 1},   {305, 2, 47, 288}, {306, 2, 30, 335}, {315, 2, 31, 365}, {339, 3, 1, 1},
    };
    // The six pixels low byte first: 1, 2, 0x0304, 0xFFFF, 0 and 0x1234. An order mix-up would
    // show in the third and the last.
    const std::vector<uint8_t> pixels = {1, 0, 2, 0, 4, 3, 0xFF, 0xFF, 0, 0, 0x34, 0x12};
    EXPECT_EQ(ReadBytes(File("a.tif")), Expected(entries, 396, 6, pixels));
}

TEST_F(TiffTest, EightBitFrameHasSeventeenEntriesAndNoSampleFormat)
{
    CMNTiffImage image;
    Fill8(image);
    ASSERT_TRUE(image.WriteTiff(File("a.tif")));
    // One entry fewer than at 16 bits, tag 339 being absent, moves all data 12 bytes forward in
    // the file: the X resolution from 230 to 218, the pixels from 396 to 384. A strip is now 3
    // bytes.
    const std::vector<E> entries = {
        {254, 4, 1, 1},   {256, 3, 1, 3},   {257, 3, 1, 2},    {258, 3, 1, 8},   {259, 3, 1, 1},  {262, 3, 1, 1},
        {270, 2, 26, 234}, {273, 4, 2, 260}, {277, 3, 1, 1},    {278, 4, 1, 1},   {279, 4, 2, 268}, {282, 5, 1, 218},
        {283, 5, 1, 226}, {296, 3, 1, 1},   {305, 2, 47, 276}, {306, 2, 30, 323}, {315, 2, 31, 353},
    };
    EXPECT_EQ(ReadBytes(File("a.tif")), Expected(entries, 384, 3, {1, 2, 3, 255, 0, 0x80}));
}

// The cases sit on the edges of the twelve-hour clock: hour 0 reads 12 AM, 11 stays AM, 12 reads
// 12 PM and 23 becomes 11 PM. Months count from 1, and a dot, not a colon, stands before the
// seconds.
TEST_F(TiffTest, DateTimeIsEnglishTwelveHourWithZeroPadding)
{
    struct Case {
        int y, mo, d, h, mi, s;
        const char* text;
    } cases[] = {
        {2026, 1, 1, 0, 0, 0, "January 01, 2026 at 12:00.00 AM"},
        {2026, 12, 31, 12, 59, 59, "December 31, 2026 at 12:59.59 PM"},
        {2031, 9, 9, 23, 7, 3, "September 09, 2031 at 11:07.03 PM"},
        {2026, 5, 15, 11, 30, 0, "May 15, 2026 at 11:30.00 AM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMNTiffFile::FormatDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.text);
}

TEST_F(TiffTest, RoundTripsKeepPixelsAndAllFourTexts)
{
    struct Case {
        uint16_t kind;
        bool widen;
        uint16_t expectedKind;
    } cases[] = {{1, false, 1}, {1, true, 2}, {2, false, 2}, {2, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " widen " << c.widen);
        CMNTiffImage image;
        ASSERT_TRUE(image.Allocate(5, 4, c.kind));
        // The largest values, 19 * 13 = 247 and 19 * 3001 = 57019, fit their types, so no pixel
        // wraps.
        for (int i = 0; i < 20; ++i) {
            if (c.kind == 1)
                image.Pixels8()[size_t(i)] = uint8_t(i * 13);
            else
                image.Pixels16()[size_t(i)] = uint16_t(i * 3001);
        }
        // The texts cover different storage: 17 characters and a NUL need an offset, "ab" with its
        // NUL fits inside the entry, and the empty one is a lone NUL.
        image.m_Description = "plate 7, filter 2";
        image.m_Software = "";
        image.m_Artist = "ab";
        image.m_DateTime = "ignored: the writer stamps its own";
        ASSERT_TRUE(image.WriteTiff(File("r.tif")));

        CMNTiffImage back;
        ASSERT_TRUE(back.ReadTiff(File("r.tif"), c.widen)) << back.GetLastTiffErrorText();
        int32_t cols, rows;
        uint16_t kind;
        back.GetDimensions(cols, rows, kind);
        EXPECT_EQ(cols, 5);
        EXPECT_EQ(rows, 4);
        EXPECT_EQ(kind, c.expectedKind);
        for (int i = 0; i < 20; ++i) {
            // The expected value does not depend on widen: widening changes the type and not the
            // number, so 247 stays 247 and is not scaled up to the 16-bit range.
            const uint32_t want = c.kind == 1 ? uint8_t(i * 13) : uint16_t(i * 3001);
            const uint32_t got = kind == 1 ? back.Pixels8()[size_t(i)] : back.Pixels16()[size_t(i)];
            EXPECT_EQ(got, want) << i;
        }
        EXPECT_EQ(back.m_Description, "plate 7, filter 2");
        EXPECT_EQ(back.m_Software, "");
        EXPECT_EQ(back.m_Artist, "ab");
        EXPECT_EQ(back.m_DateTime, "March 07, 2026 at 02:05.09 PM");
        EXPECT_FALSE(back.IsCurrent());
    }
}

TEST_F(TiffTest, OneRowImageKeepsItsStripInTheEntries)
{
    CKTC_Image image;
    // SetPixels16 takes rows before columns, the reverse of Allocate, so this is one row of three
    // pixels.
    ASSERT_TRUE(image.SetPixels16(std::vector<uint16_t>{7, 8, 9}, 1, 3, false));
    ASSERT_TRUE(image.WriteTiff(File("one.tif")));
    const auto bytes = ReadBytes(File("one.tif"));
    const size_t offsets = EntryAt(bytes, 273), counts = EntryAt(bytes, 279);
    // With a single strip each table is one LONG and fits in its entry, so the field 8 bytes into
    // the entry, after tag, type and count, is the strip's offset itself and not that of a table.
    // Adding the 6 pixel bytes must reach the end of the file, as the pixels come last.
    EXPECT_EQ(Le32(bytes, offsets + 8) + 6, bytes.size());
    EXPECT_EQ(Le32(bytes, counts + 8), 6u);
    CMNTiffImage back;
    ASSERT_TRUE(back.ReadTiff(File("one.tif"), true));
    EXPECT_EQ(back.Pixels16()[2], 9);
}

TEST_F(TiffTest, WriteRefusals)
{
    CMNTiffImage empty;
    EXPECT_FALSE(empty.WriteTiff(File("e.tif")));
    EXPECT_EQ(empty.GetLastTiffError(), TiffError::NoPixels);
    // The refusal must come before the file is created, so nothing is left behind.
    EXPECT_FALSE(std::filesystem::exists(File("e.tif")));

    CMNTiffImage tall;
    // At one column of 16 bits these are the two sides of the limit: 16384 rows are refused, and
    // 16383 are written by the same object after its failure.
    ASSERT_TRUE(tall.Allocate(1, 16384, 2));
    EXPECT_FALSE(tall.WriteTiff(File("t.tif")));
    EXPECT_EQ(tall.GetLastTiffError(), TiffError::TooLarge);
    ASSERT_TRUE(tall.Allocate(1, 16383, 2));
    EXPECT_TRUE(tall.WriteTiff(File("t.tif")));

    CKTC_Image image;
    Fill16(image);
    // The writer does not create missing parent folders.
    EXPECT_FALSE(image.WriteTiff(File("missing/folder/x.tif")));
    EXPECT_EQ(image.GetLastTiffError(), TiffError::CreateFailed);
}

TEST_F(TiffTest, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    CKTC_Image image;
    Fill16(image);
    ASSERT_TRUE(image.WriteTiff(File("keep.tif")));
    const auto before = ReadBytes(File("keep.tif"));
    // A folder standing where the file is, and a file made read-only, are
    // refused before anything is written.
    std::filesystem::create_directories(File("dir.tif/inner"));
    EXPECT_FALSE(image.WriteTiff(File("dir.tif")));
    EXPECT_EQ(image.GetLastTiffError(), TiffError::CreateFailed);
    ::chmod(File("keep.tif").c_str(), 0444);
    EXPECT_FALSE(image.WriteTiff(File("keep.tif")));
    EXPECT_EQ(image.GetLastTiffError(), TiffError::CreateFailed);
    EXPECT_EQ(ReadBytes(File("keep.tif")), before);
    // The iterator does not descend, so the folder inside dir.tif is not counted; a leftover
    // temporary beside the two would make it 3.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(m_dir))
        ++entries;
    EXPECT_EQ(entries, 2); // keep.tif and dir.tif only
}

TEST_F(TiffTest, NewFilesTakeTheUmasksMode)
{
    CKTC_Image image;
    Fill16(image);
    // The umask belongs to the whole process. ForgetUmaskForTesting follows both changes of it, so
    // that a value remembered from before is not used for this file or for later tests.
    const mode_t old = ::umask(077);
    orvex::ForgetUmaskForTesting();
    const bool written = image.WriteTiff(File("private.tif"));
    ::umask(old);
    orvex::ForgetUmaskForTesting();
    // Checked only after the umask is back: a failing ASSERT leaves the test at once, and 077
    // would stay in force for the tests that follow.
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::stat(File("private.tif").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: 0666 without 077 is 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// patch edits the written file's bytes in place and may also shorten them. bits picks the source,
// 16 for Fill16 and otherwise Fill8.
struct ReadCase {
    const char* name;
    int bits;                                   // of the file our writer makes
    std::function<void(std::vector<uint8_t>&)> patch;
    TiffError error;                            // None: accepted
};

TEST_F(TiffTest, ReaderTable)
{
    // Fixed positions in the patches belong to the 16-bit layout with its 18 entries: 10 + 12 * 18
    // = 226 is the next-directory field, which an accepted file may hold in a broken state. Cases
    // for tags the writer does not emit fill entry 254 first and then overwrite its tag with 274
    // or 322; the other way round, the entry could no longer be found by 254.
    const ReadCase cases[] = {
        {"our 16-bit file", 16, [](auto&) {}, TiffError::None},
        {"our 8-bit file", 8, [](auto&) {}, TiffError::None},
        {"SHORT strip tables in the entries", 16,
         [](auto& b) {
             // Two steps lead to the first strip: the value of entry 273 is the table's offset,
             // 272, and the LONG stored there is 396.
             const uint32_t first = Le32(b, Le32(b, EntryAt(b, 273) + 8));
             // Two SHORTs share the four value bytes, the first in the low half: 396 below, 402
             // above.
             SetEntry(b, 273, 3, 2, first | ((first + 6) << 16));
             SetEntry(b, 279, 3, 2, 6 | (6 << 16));
         },
         TiffError::None},
        {"one strip of both rows, its LONG in the entry", 16,
         [](auto& b) {
             // The two strips lie back to back, so they can be described as one of 6 + 6 = 12
             // bytes, provided that the rows per strip are raised to 2 along with it.
             const uint32_t first = Le32(b, Le32(b, EntryAt(b, 273) + 8));
             SetEntry(b, 273, 4, 1, first);
             SetEntry(b, 279, 4, 1, 12);
             SetEntry(b, 278, 4, 1, 2);
         },
         TiffError::None},
        {"a directory chain looping to itself", 16, [](auto& b) { SetLe32(b, 10 + 12 * 18, 8); }, TiffError::None},
        {"a next directory past the end", 16, [](auto& b) { SetLe32(b, 10 + 12 * 18, 0x7FFFFFF0); },
         TiffError::None},
        {"byte order MM", 16, [](auto& b) { b[0] = b[1] = 'M'; }, TiffError::NotLittleEndian},
        {"version 43", 16, [](auto& b) { b[2] = 43; }, TiffError::BadVersion},
        {"directory past the end", 16, [](auto& b) { SetLe32(b, 4, 0x10000); }, TiffError::BadDirectory},
        {"entry count beyond the file", 16, [](auto& b) { SetLe16(b, 8, 0xFFFF); }, TiffError::BadDirectory},
        {"LZW, 16-bit", 16, [](auto& b) { SetEntry(b, 259, 3, 1, 5); }, TiffError::UnsupportedCompression},
        {"PackBits, 16-bit", 16, [](auto& b) { SetEntry(b, 259, 3, 1, 32773); }, TiffError::UnsupportedCompression},
        {"PackBits, 8-bit", 8, [](auto& b) { SetEntry(b, 259, 3, 1, 32773); }, TiffError::UnsupportedCompression},
        {"12 bits", 16, [](auto& b) { SetEntry(b, 258, 3, 1, 12); }, TiffError::UnsupportedBitsPerSample},
        {"three samples", 8, [](auto& b) { SetEntry(b, 277, 3, 1, 3); }, TiffError::UnsupportedSamplesPerPixel},
        {"RGB", 8, [](auto& b) { SetEntry(b, 262, 3, 1, 2); }, TiffError::UnsupportedPhotometric},
        {"signed samples", 16, [](auto& b) { SetEntry(b, 339, 3, 1, 2); }, TiffError::UnsupportedSampleFormat},
        {"width as a rational", 16, [](auto& b) { SetEntry(b, 256, 5, 1, 230); }, TiffError::BadFieldType},
        {"width 0", 16, [](auto& b) { SetEntry(b, 256, 3, 1, 0); }, TiffError::MissingDimensions},
        {"huge dimensions", 16,
         [](auto& b) {
             // The product of these sides just fits in 64 bits, but at two bytes a pixel it would
             // wrap around, so the size has to be refused and not merely multiplied out.
             SetEntry(b, 256, 4, 1, 0xFFFFFFFF);
             SetEntry(b, 257, 4, 1, 0xFFFFFFFF);
         },
         TiffError::TooLarge},
        {"no strips", 16, [](auto& b) { SetEntry(b, 273, 4, 0, 0); }, TiffError::NoStrips},
        {"strip tables of different lengths", 16, [](auto& b) { SetEntry(b, 279, 4, 1, 6); },
         TiffError::BadStripTable},
        {"strip table outside the file", 16, [](auto& b) { SetEntry(b, 273, 4, 2, 0xFFFFFFF0); },
         TiffError::StripOutsideFile},
        {"strip outside the file", 16, [](auto& b) { SetLe32(b, Le32(b, EntryAt(b, 273) + 8), 0xFFFFFFF0); },
         TiffError::StripOutsideFile},
        {"first strip unreachable", 16, [](auto& b) { SetLe32(b, Le32(b, EntryAt(b, 273) + 8), uint32_t(b.size())); },
         TiffError::StripOutsideFile},
        {"byte counts adding up to more", 16, [](auto& b) { SetLe32(b, Le32(b, EntryAt(b, 279) + 8), 8); },
         TiffError::StripSizeMismatch},
        {"byte counts adding up to less", 16, [](auto& b) { SetLe32(b, Le32(b, EntryAt(b, 279) + 8), 4); },
         TiffError::StripSizeMismatch},
        {"orientation 1, top left", 16, [](auto& b) { SetEntry(b, 254, 3, 1, 1), SetLe16(b, EntryAt(b, 254), 274); },
         TiffError::None},
        {"orientation 3, turned", 16, [](auto& b) { SetEntry(b, 254, 3, 1, 3), SetLe16(b, EntryAt(b, 254), 274); },
         TiffError::UnsupportedOrientation},
        {"orientation 8, mirrored", 8, [](auto& b) { SetEntry(b, 254, 3, 1, 8), SetLe16(b, EntryAt(b, 254), 274); },
         TiffError::UnsupportedOrientation},
        {"tiled", 16, [](auto& b) { SetEntry(b, 254, 3, 1, 0), SetLe16(b, EntryAt(b, 254), 322); },
         TiffError::Tiled},
        {"truncated in the pixels", 16, [](auto& b) { b.resize(b.size() - 1); }, TiffError::StripOutsideFile},
        {"truncated in the header", 16, [](auto& b) { b.resize(7); }, TiffError::Truncated},
        {"empty file", 16, [](auto& b) { b.clear(); }, TiffError::Truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CKTC_Image source;
        if (c.bits == 16)
            Fill16(source);
        else
            Fill8(source);
        ASSERT_TRUE(source.WriteTiff(File("in.tif")));
        auto bytes = ReadBytes(File("in.tif"));
        c.patch(bytes);
        WriteBytes(File("in.tif"), bytes);

        // A refused file leaves the image as it was.
        CKTC_Image image;
        // A 1 x 1 image stands in as the old content; its size, its value and its description are
        // compared again after a refusal.
        ASSERT_TRUE(image.SetPixels16(std::vector<uint16_t>{42}, 1, 1, false));
        image.m_Description = "before";
        const bool ok = image.ReadTiff(File("in.tif"), false);
        EXPECT_EQ(ok, c.error == TiffError::None);
        EXPECT_EQ(image.GetLastTiffError(), c.error) << image.GetLastTiffErrorText();
        if (ok) {
            int32_t cols, rows;
            uint16_t kind;
            image.GetDimensions(cols, rows, kind);
            EXPECT_EQ(cols, 3);
            EXPECT_EQ(rows, 2);
            // The last pixel lies in the second row, so a right value shows that the reader got
            // past the first row's data.
            if (c.bits == 16)
                EXPECT_EQ(image.Pixels16()[5], 0x1234);
            else
                EXPECT_EQ(image.Pixels8()[5], 0x80);
        } else {
            EXPECT_EQ(image.Pixels16().size(), 1u);
            EXPECT_EQ(image.Pixels16()[0], 42);
            EXPECT_EQ(image.m_Description, "before");
            // Each refusal in the table must also come with a message, not just a code.
            EXPECT_STRNE(image.GetLastTiffErrorText(), "");
        }
    }
}

TEST_F(TiffTest, TextsOutsideTheFileOrWithoutNul)
{
    // Damage to a text is no reason to refuse the file, unlike damage to the strips: the read
    // succeeds, and a text that does not lie wholly inside the file comes back empty.
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t value; // offset, or inline bytes
        std::string expected;
    } cases[] = {
        {"short text inline", 3, 'a' | ('b' << 8), "ab"},
        {"four bytes inline without NUL", 4, 'w' | ('x' << 8) | ('y' << 16) | (uint32_t('z') << 24), "wxyz"},
        {"long text outside the file", 40, 0xFFFFFF00, ""},
        {"text running past the end", 10, 0, "?"}, // offset filled in below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CKTC_Image source;
        Fill16(source);
        ASSERT_TRUE(source.WriteTiff(File("t.tif")));
        auto bytes = ReadBytes(File("t.tif"));
        std::string expected = c.expected;
        // The question mark only marks the case whose offset depends on the file's size. Ten bytes
        // starting 5 before the end run 5 past it, and the 5 that do exist are not returned
        // either.
        if (expected == "?") {
            // The last bytes of the file, no NUL among the pixel bytes read.
            SetEntry(bytes, 315, 2, 10, uint32_t(bytes.size() - 5));
            expected = "";
        } else {
            SetEntry(bytes, 315, 2, c.count, c.value);
        }
        WriteBytes(File("t.tif"), bytes);
        CMNTiffImage image;
        ASSERT_TRUE(image.ReadTiff(File("t.tif"), false)) << image.GetLastTiffErrorText();
        EXPECT_EQ(image.m_Artist, expected);
    }

    // A text without NUL at its offset is taken whole.
    CKTC_Image source;
    Fill16(source);
    source.m_Description = "abcdef";
    ASSERT_TRUE(source.WriteTiff(File("n.tif")));
    auto bytes = ReadBytes(File("n.tif"));
    SetEntry(bytes, 270, 2, 3, Le32(bytes, EntryAt(bytes, 270) + 8));
    WriteBytes(File("n.tif"), bytes);
    CMNTiffImage image;
    ASSERT_TRUE(image.ReadTiff(File("n.tif"), false));
    EXPECT_EQ(image.m_Description, "abc");
}

TEST_F(TiffTest, MissingFileAndFileQueries)
{
    CMNTiffImage image;
    EXPECT_FALSE(image.ReadTiff(File("none.tif"), true));
    EXPECT_EQ(image.GetLastTiffError(), TiffError::OpenFailed);
    // The failed read leaves the description that a fresh image starts with.
    EXPECT_EQ(image.m_Description, "NXQ Corporation TIFF File");

    CKTC_Image source;
    Fill16(source);
    ASSERT_TRUE(source.WriteTiff(File("q.tif")));
    CMNTiffFile file;
    ASSERT_TRUE(file.Open(File("q.tif")));
    EXPECT_EQ(file.GetImageWidth(), 3u);
    EXPECT_EQ(file.GetImageLength(), 2u);
    EXPECT_EQ(file.GetBitsPerSample(), 16u);
    EXPECT_EQ(file.GetRowsPerStrip(), 1u);
    // The argument picks the directory. The file has only directory 0, and asking for the next one
    // gives 0 instead of failing.
    EXPECT_EQ(file.GetImageWidth(1), 0u);
    // Six elements are enough for the 3 x 2 pixels, so the depth is the only thing wrong here:
    // 16-bit data asked for as 8-bit.
    std::vector<uint8_t> wrong(6);
    EXPECT_FALSE(file.ReadPixels8(wrong));
    EXPECT_EQ(file.GetLastError(), TiffError::WrongDepth);
    // One element short of the 6 pixels; the buffer has to be sized by the caller beforehand.
    std::vector<uint16_t> small(5);
    EXPECT_FALSE(file.ReadPixels16(small));
    EXPECT_EQ(file.GetLastError(), TiffError::BufferTooSmall);
}

} // namespace
