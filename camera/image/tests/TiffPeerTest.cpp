// Our TIFF files against libtiff: its tools read what we write, and what
// libtiff writes (directly or by converting our files) is read or refused
// by us for the right reason.
#include "TestSupport.h"
#include "TiffTestSupport.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <sys/wait.h>

namespace tiff_peer_test {

using namespace tifftest;

using RunResult = orvex::testing::CommandResult;

// Wraps a path in single quotes so the shell takes it as one word. A quote inside the path closes
// the string, adds an escaped quote and opens the string again: a'b becomes 'a'\''b'.
std::string Quote(const std::filesystem::path& p)
{
    std::string q = "'";
    for (char ch : p.string())
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// Standard error is folded into the captured output, because TiffinfoReadsEveryFileWeWrite
// searches that output for the tools' complaints. The redirection goes at the end, so in a
// pipeline it would cover the last command only.
RunResult RunTool(const std::string& command) { return orvex::testing::RunCommand(command + " 2>&1"); }

// 23 rows are no multiple of the strip heights 5, 8 and 12 used below, so those files end in a
// short strip. The image does not fill whole 16 x 16 tiles either.
constexpr int kCols = 37, kRows = 23;

// The value depends on the pixel's index alone, so writing and checking need no shared buffer.
// Both factors are odd: the 16-bit values differ across all 851 pixels, and the 8-bit ones repeat
// after 256 pixels, which is no whole number of 37-pixel rows, so a misplaced row shows up. At 16
// bits pixel 23 gives 66631 + 11 = 66642, masked to 1106.
uint32_t Pattern(int i, int bits)
{
    return bits == 8 ? uint32_t((i * 7 + 3) & 0xFF) : uint32_t((i * 2897 + 11) & 0xFFFF);
}

// Allocate takes columns before rows and the depth in bytes, so 16 bits become kind 2. The
// function returns void because the ASSERT macros need that.
void MakeOurs(CMNTiffImage& image, int bits)
{
    ASSERT_TRUE(image.Allocate(kCols, kRows, uint16_t(bits / 8)));
    for (int i = 0; i < kCols * kRows; ++i) {
        if (bits == 8)
            image.Pixels8()[size_t(i)] = uint8_t(Pattern(i, 8));
        else
            image.Pixels16()[size_t(i)] = uint16_t(Pattern(i, 16));
    }
    // These texts have to survive tiffcp as well: the conversion test compares them after reading
    // the copy.
    image.m_Description = "calibration plate, filter 1";
    image.m_Artist = "lab technician";
}

// Dimensions and depth are asserted before the loop, which runs over kCols * kRows pixels and
// would index past the buffer of a smaller image.
void ExpectPattern(const CMNTiffImage& image, int bits)
{
    int32_t cols, rows;
    uint16_t kind;
    image.GetDimensions(cols, rows, kind);
    ASSERT_EQ(cols, kCols);
    ASSERT_EQ(rows, kRows);
    ASSERT_EQ(kind, bits / 8);
    // Mismatches are counted and reported once, so a broken image gives one failure instead of up
    // to 851.
    int wrong = 0;
    for (int i = 0; i < kCols * kRows; ++i) {
        const uint32_t v = bits == 8 ? image.Pixels8()[size_t(i)] : image.Pixels16()[size_t(i)];
        wrong += v != Pattern(i, bits);
    }
    EXPECT_EQ(wrong, 0);
}

// The test table fills this by position, so reordering the fields changes the meaning of its rows.
// A null artist leaves the tag out. rowsPerStrip must be at least 1, or the strip loop in
// WriteWithLibtiff never advances.
struct LibtiffFile {
    int bits = 16;
    int samples = 1;
    int photometric = PHOTOMETRIC_MINISBLACK;
    int sampleFormat = SAMPLEFORMAT_UINT;
    int rowsPerStrip = 1;
    const char* artist = nullptr;
};

// The tiny libtiff writer: the pattern in strips of the given height.
bool WriteWithLibtiff(const std::filesystem::path& path, const LibtiffFile& f)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kCols);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, f.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip);
    if (f.artist)
        TIFFSetField(tif, TIFFTAG_ARTIST, f.artist);
    // Rounded up to whole bytes: a 12-bit row takes 37 * 12 = 444 bits, so 56 bytes, and an RGB
    // row takes 37 * 3 = 111.
    const tmsize_t rowBytes = (tmsize_t(kCols) * f.bits * f.samples + 7) / 8;
    std::vector<uint8_t> rows(size_t(rowBytes * kRows));
    // Other shapes keep their zero bytes. In the table below those are 12-bit and RGB, which the
    // reader must refuse, so their pixels are never compared.
    if (f.samples == 1 && (f.bits == 8 || f.bits == 16)) {
        for (int i = 0; i < kCols * kRows; ++i) {
            const uint32_t v = Pattern(i, f.bits);
            if (f.bits == 8) {
                rows[size_t(i)] = uint8_t(v);
            } else {
                const uint16_t w = uint16_t(v);
                std::memcpy(&rows[size_t(i) * 2], &w, 2); // libtiff takes native order
            }
        }
    }
    bool ok = true;
    // The last strip takes what is left: at five rows per strip, strips 0 to 3 hold five rows and
    // strip 4 holds 23 - 20 = 3. After a failed write the remaining ones are skipped, but the file
    // still reaches TIFFClose.
    for (int s = 0, row = 0; row < kRows; ++s, row += f.rowsPerStrip) {
        const int n = std::min(f.rowsPerStrip, kRows - row);
        ok = ok && TIFFWriteEncodedStrip(tif, s, rows.data() + size_t(row) * size_t(rowBytes), rowBytes * n) >= 0;
    }
    // Closing writes out the directory, so the file can be read only after this.
    TIFFClose(tif);
    return ok;
}

class TiffPeerTest : public TiffTest {
protected:
    void SetUp() override
    {
        // libtiff keeps these handlers for the whole process, and null silences them. The command
        // line tools run in processes of their own and still print their messages.
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    }
};

TEST_F(TiffPeerTest, TiffinfoReadsEveryFileWeWrite)
{
    // The fields run rows before columns, while Allocate below takes columns first.
    struct Case {
        int bits, rows, cols;
    } cases[] = {{16, 2, 3}, {8, 2, 3}, {16, 1, 3}, {8, 1, 1}, {16, kRows, kCols}, {8, 240, 640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.rows << " x " << c.cols);
        CMNTiffImage image;
        ASSERT_TRUE(image.Allocate(c.cols, c.rows, uint16_t(c.bits / 8)));
        // Both buffers are filled without asking for the depth; over an empty one the fill does
        // nothing.
        std::fill(image.Pixels8().begin(), image.Pixels8().end(), 0);
        std::fill(image.Pixels16().begin(), image.Pixels16().end(), 0);
        ASSERT_TRUE(image.WriteTiff(File("ours.tif")));
        // With -D tiffinfo reads the image data too, so the strip tables are put to use and not
        // merely listed.
        const RunResult r = RunTool("tiffinfo -D " + Quote(File("ours.tif")));
        EXPECT_EQ(r.status, 0) << r.output;
        // The first letter is left out so that "Error" and "error" both match, and likewise for
        // warnings. A tool may complain and still exit with 0, which the status check alone would
        // miss.
        EXPECT_EQ(r.output.find("rror"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("arning"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Image Width: " + std::to_string(c.cols) + " Image Length: " + std::to_string(c.rows)),
                  std::string::npos)
            << r.output;
    }
}

TEST_F(TiffPeerTest, TiffdumpListsTheTagsTypesCountsAndValues)
{
    CKTC_Image image;
    Fill16(image);
    ASSERT_TRUE(image.WriteTiff(File("a.tif")));
    const RunResult r = RunTool("tiffdump " + Quote(File("a.tif")));
    ASSERT_EQ(r.status, 0) << r.output;
    // tiffdump shows only the first 24 characters of a text, while the count before it covers the
    // whole text with its NUL: 25 + 1 = 26. A strip is one row of three 2-byte pixels, so the
    // strips start at 396 and 396 + 6 = 402.
    const char* expected[] = {
        "Magic: 0x4949 <little-endian> Version: 0x2a",
        "Directory 0: offset 8 (0x8) next 0 (0)",
        "SubFileType (254) LONG (4) 1<1>",
        "ImageWidth (256) SHORT (3) 1<3>",
        "ImageLength (257) SHORT (3) 1<2>",
        "BitsPerSample (258) SHORT (3) 1<16>",
        "Compression (259) SHORT (3) 1<1>",
        "Photometric (262) SHORT (3) 1<1>",
        "ImageDescription (270) ASCII (2) 26<NXQ Corporation TIFF Fil",
        "StripOffsets (273) LONG (4) 2<396 402>",
        "SamplesPerPixel (277) SHORT (3) 1<1>",
        "RowsPerStrip (278) LONG (4) 1<1>",
        "StripByteCounts (279) LONG (4) 2<6 6>",
        "XResolution (282) RATIONAL (5) 1<3>",
        "YResolution (283) RATIONAL (5) 1<2>",
        "ResolutionUnit (296) SHORT (3) 1<1>",
        "Software (305) ASCII (2) 47<NXQ Corporation CMNTiffI",
        "DateTime (306) ASCII (2) 30<March 07, 2026 at 02:05.",
        "Artist (315) ASCII (2) 31<NXQ Corporation Lab Tech",
        "SampleFormat (339) SHORT (3) 1<1>",
    };
    for (const char* line : expected)
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

struct ConvertCase {
    const char* options;
    TiffError error;
};

TEST_F(TiffPeerTest, FilesConvertedByTiffcpAreReadOrRefusedWithTheirReason)
{
    // With -B the header begins with MM, and with -8 it carries version 43, hence the two header
    // errors. A strip height of 1000 exceeds the 23 rows and gives a single strip.
    const ConvertCase cases[] = {
        {"-c none", TiffError::None},
        {"-c none -r 1", TiffError::None},
        {"-c none -r 8", TiffError::None},
        {"-c none -r 1000", TiffError::None},
        {"-c lzw", TiffError::UnsupportedCompression},
        {"-c packbits", TiffError::UnsupportedCompression},
        {"-c none -B", TiffError::NotLittleEndian},
        {"-c none -8", TiffError::BadVersion},
        {"-c none -t -w 16 -l 16", TiffError::Tiled},
    };
    for (int bits : {8, 16}) {
        CMNTiffImage source;
        MakeOurs(source, bits);
        ASSERT_TRUE(source.WriteTiff(File("ours.tif")));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << bits << " bits, tiffcp " << c.options);
            // Without this, a conversion that wrote nothing could pass on the copy left by the
            // case before it.
            std::filesystem::remove(File("copy.tif"));
            const RunResult r = RunTool(std::string("tiffcp ") + c.options + " " + Quote(File("ours.tif")) + " " +
                                    Quote(File("copy.tif")));
            ASSERT_EQ(r.status, 0) << r.output;
            CMNTiffImage image;
            // Passing false keeps 8-bit pixels at 8 bits; widened ones would fail the depth check
            // in ExpectPattern.
            const bool ok = image.ReadTiff(File("copy.tif"), false);
            EXPECT_EQ(image.GetLastTiffError(), c.error) << image.GetLastTiffErrorText();
            if (c.error == TiffError::None) {
                ASSERT_TRUE(ok);
                ExpectPattern(image, bits);
                EXPECT_EQ(image.m_Description, "calibration plate, filter 1");
                EXPECT_EQ(image.m_Artist, "lab technician");
            } else {
                EXPECT_FALSE(ok);
            }
        }
    }
}

TEST_F(TiffPeerTest, FilesWrittenByLibtiffAreReadOrRefusedWithTheirReason)
{
    // The RGB row departs from the accepted shape in two fields, samples and photometric, and
    // expects the error for samples, so the order of the reader's checks matters. Twelve rows per
    // strip give strips of 12 and 11 rows.
    struct Case {
        const char* name;
        LibtiffFile file;
        TiffError error;
    } cases[] = {
        {"16-bit, one row per strip", {16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, 1, nullptr}, TiffError::None},
        {"16-bit, five rows per strip", {16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, 5, nullptr}, TiffError::None},
        {"8-bit, one strip", {8, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, kRows, nullptr}, TiffError::None},
        {"8-bit, two strips (SHORT table in the entry)",
         {8, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, 12, nullptr}, TiffError::None},
        {"short inline artist", {16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, 1, "ab"}, TiffError::None},
        {"12-bit", {12, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, 1, nullptr}, TiffError::UnsupportedBitsPerSample},
        {"signed 16-bit", {16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_INT, 1, nullptr},
         TiffError::UnsupportedSampleFormat},
        {"RGB", {8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, 1, nullptr}, TiffError::UnsupportedSamplesPerPixel},
        {"white is zero", {8, 1, PHOTOMETRIC_MINISWHITE, SAMPLEFORMAT_UINT, 1, nullptr},
         TiffError::UnsupportedPhotometric},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWithLibtiff(File("lib.tif"), c.file));
        CMNTiffImage image;
        const bool ok = image.ReadTiff(File("lib.tif"), false);
        EXPECT_EQ(image.GetLastTiffError(), c.error) << image.GetLastTiffErrorText();
        EXPECT_EQ(ok, c.error == TiffError::None);
        if (ok) {
            ExpectPattern(image, c.file.bits);
        }
        if (ok && c.file.artist) {
            EXPECT_EQ(image.m_Artist, c.file.artist);
        }
    }
}

TEST_F(TiffPeerTest, LibtiffReadsOurPixelsBack)
{
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        CMNTiffImage source;
        MakeOurs(source, bits);
        ASSERT_TRUE(source.WriteTiff(File("ours.tif")));
        TIFF* tif = TIFFOpen(File("ours.tif").c_str(), "r");
        ASSERT_NE(tif, nullptr);
        const tmsize_t rowBytes = TIFFScanlineSize(tif);
        // libtiff derives this size from the width and depth tags we wrote: 37 bytes at 8 bits, 74
        // at 16.
        ASSERT_EQ(rowBytes, kCols * bits / 8);
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        int wrong = 0;
        for (int r = 0; r < kRows; ++r) {
            ASSERT_EQ(TIFFReadScanline(tif, row.data(), uint32_t(r)), 1);
            for (int c = 0; c < kCols; ++c) {
                uint32_t v = row[size_t(c)];
                if (bits == 16) {
                    uint16_t w;
                    // libtiff hands out samples in the host's byte order, so the two bytes are
                    // copied as they are rather than assembled low byte first.
                    std::memcpy(&w, &row[size_t(c) * 2], 2);
                    v = w;
                }
                wrong += v != Pattern(r * kCols + c, bits);
            }
        }
        TIFFClose(tif);
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace tiff_peer_test
