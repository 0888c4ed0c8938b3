/*
 * Writes one-channel 8- or 16-bit images as little-endian TIFF and reads such files back. A write
 * works out every offset first, builds the header, directory, tables and texts in memory, then
 * sends that block and the pixels through AtomicFile. A read starts with Open or SetData, which
 * set the byte view m_data; the pixel reads and the queries on directory 0 then parse it anew
 * through Describe, while GetRowsPerStrip returns what the last parse left. Describe also
 * overwrites the public text members, so texts meant for a write have to be set after it has run.
 */
#include "CMNTiffFile.h"

#include "AtomicFile.h"
#include "ReadWholeFile.h"
#include "Clock.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <new>
#include <set>
#include <string>

namespace {

// Tag numbers are fixed by the TIFF format. The orientation and tile tags are used only for
// reading: Describe refuses a file because of them, and Write does not emit them.
constexpr uint16_t kTagNewSubfileType = 254;
constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagDescription = 270;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagSamplesPerPixel = 277;
constexpr uint16_t kTagRowsPerStrip = 278;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr uint16_t kTagSoftware = 305;
constexpr uint16_t kTagDateTime = 306;
constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagArtist = 315;
constexpr uint16_t kTagTileWidth = 322;
constexpr uint16_t kTagTileLength = 323;
constexpr uint16_t kTagTileOffsets = 324;
constexpr uint16_t kTagTileByteCounts = 325;
constexpr uint16_t kTagSampleFormat = 339;

// The field type sets the width of one value: a SHORT has 2 bytes, a LONG 4, a RATIONAL two LONGs.
// ReadTable depends on this to step through a table.
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;

// Pixel data goes to the file in pieces of at most this many bytes.
constexpr size_t kPiece = 32000;
// The strip tables were sized by a 16-bit byte length: 4 x 16383 bytes.
constexpr int32_t kMaxRows = 16383;
// Write stores the width in a SHORT entry, which holds no more than 65535.
constexpr int32_t kMaxColumns = 65535;

// Does no bounds check: the caller must have made sure that at + 1 lies inside d. The low byte
// comes first, so the bytes 2A 01 give 0x012A = 298.
uint16_t Get16(std::span<const uint8_t> d, uint64_t at)
{
    return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

// The same precondition as Get16, for four bytes: at + 3 must lie inside d.
uint32_t Get32(std::span<const uint8_t> d, uint64_t at)
{
    // Each byte is widened to unsigned before the shift. As a plain int, a top byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
           (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// Builds the bytes by shifting rather than copying memory, so the header comes out little-endian
// on any host.
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appends exactly 12 bytes. The offsets in Write and the stepping in ReadDirectories both count on
// that size. The value field holds either the value itself or the file offset of data stored
// elsewhere.
void PutEntry(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    Put16(out, tag);
    Put16(out, type);
    Put32(out, count);
    Put32(out, value); // a SHORT sits in the low two bytes, the upper two zero
}

// Appends the terminating zero as well, so a text takes size() + 1 bytes. Write uses the same
// figure for the entry's count and for the offset of the block that follows.
void PutText(std::vector<uint8_t>& out, const CString& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace

// Returns string literals, so the pointer stays valid and must not be freed. The switch has no
// default, which lets a compiler warn when a new TiffError has no text; the last return serves
// values outside the enumeration.
const char* TiffErrorText(TiffError error)
{
    switch (error) {
    case TiffError::None: return "no error";
    case TiffError::OpenFailed: return "the file cannot be opened";
    case TiffError::CreateFailed: return "the file cannot be created";
    case TiffError::WriteFailed: return "the file cannot be written";
    case TiffError::Truncated: return "the file is too short for a TIFF header";
    case TiffError::NotLittleEndian: return "not a little-endian TIFF file";
    case TiffError::BadVersion: return "the TIFF version is not 42";
    case TiffError::BadDirectory: return "the image directory lies outside the file";
    case TiffError::BadFieldType: return "a directory entry has an unexpected field type";
    case TiffError::MissingDimensions: return "the image width or length is missing";
    case TiffError::UnsupportedBitsPerSample: return "only 8 or 16 bits per sample are read";
    case TiffError::UnsupportedSamplesPerPixel: return "only one sample per pixel is read";
    case TiffError::UnsupportedPhotometric: return "only black-is-zero grey images are read";
    case TiffError::UnsupportedSampleFormat: return "only unsigned integer samples are read";
    case TiffError::UnsupportedCompression: return "the image is compressed";
    case TiffError::Tiled: return "tiled images are not read";
    case TiffError::NoStrips: return "the image has no strips";
    case TiffError::BadStripTable: return "the strip tables do not match";
    case TiffError::StripOutsideFile: return "a strip lies outside the file";
    case TiffError::StripSizeMismatch: return "the strip sizes do not add up to the image size";
    case TiffError::TooLarge: return "the image is larger than the file or the format allows";
    case TiffError::WrongDepth: return "the image has another depth than asked for";
    case TiffError::BufferTooSmall: return "the buffer is too small for the image";
    case TiffError::NoPixels: return "the image has no pixels";
    case TiffError::OutOfMemory: return "not enough memory for the image";
    case TiffError::NotAFile: return "the path is not a regular file";
    case TiffError::UnsupportedOrientation: return "only images stored top row first, left to right, are read";
    }
    return "unknown error";
}

// These texts go into a written file unless the caller replaces them. m_DateTime has no default
// because Write sets it each time.
CMNTiffFile::CMNTiffFile()
    : m_Description("TIFF File"), m_Software("CMNTiffFile class version 1.0"), m_Artist("Lab Technician")
{
}

// The hour is taken on a 24-hour clock and written on a 12-hour one: 2024, 3, 5, 14, 7, 9 gives
// "March 05, 2024 at 02:07.09 PM".
CString CMNTiffFile::FormatDateTime(int year, int month, int day, int hour, int minute, int second)
{
    // English month names and AM/PM whatever the user's locale.
    static const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
    // The clamp keeps the index inside the table: month 0 reads as January and month 13 as
    // December. The other fields are printed as given.
    const char* name = kMonths[std::clamp(month, 1, 12) - 1];
    // Hours 0 and 12 both leave a remainder of 0 and have to show as 12; hour 13 shows as 1.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%s %02d, %04d at %02d:%02d.%02d %s", name, day, year, hour12, minute, second,
                  hour < 12 ? "AM" : "PM");
    return text;
}

bool CMNTiffFile::WriteImage8(const std::filesystem::path& path, std::span<const uint8_t> pixels, int32_t rows,
                              int32_t columns)
{
    // The sign tests come first because a negative count cast to uint64_t would turn into a huge
    // one. A buffer larger than the image is accepted, and its surplus is not written.
    if (rows <= 0 || columns <= 0 || pixels.size() < uint64_t(rows) * uint64_t(columns))
        return Fail(TiffError::NoPixels);
    return Write(path, pixels.data(), rows, columns, 8);
}

bool CMNTiffFile::WriteImage16(const std::filesystem::path& path, std::span<const uint16_t> pixels, int32_t rows,
                               int32_t columns)
{
    if (rows <= 0 || columns <= 0 || pixels.size() < uint64_t(rows) * uint64_t(columns))
        return Fail(TiffError::NoPixels);
    // The samples are passed on as raw bytes in host order; Write swaps them where the host is not
    // little-endian.
    return Write(path, reinterpret_cast<const uint8_t*>(pixels.data()), rows, columns, 16);
}

// Expects positive dimensions and a buffer that holds them, which both public writers have
// checked. The bits argument is 8 or 16.
bool CMNTiffFile::Write(const std::filesystem::path& path, const uint8_t* pixels, int32_t rows, int32_t columns,
                        uint32_t bits)
{
    if (rows > kMaxRows || columns > kMaxColumns)
        return Fail(TiffError::TooLarge);
    const orvex::LocalTime now = orvex::Clock().Now();
    // Must be set before the offsets are worked out, since the length of this text moves the
    // artist text and the pixels.
    m_DateTime = FormatDateTime(now.year, now.month, now.day, now.hour, now.minute, now.second);

    const uint32_t R = static_cast<uint32_t>(rows), C = static_cast<uint32_t>(columns);
    // The number of directory entries: 17, and one more for the sample format of a 16-bit image.
    // It has to match the PutEntry calls below, because E and everything after it are derived from
    // it.
    const uint32_t n = bits == 16 ? 18 : 17;
    // Bytes in one row, which is also one strip: 3 columns of 16 bits give 6.
    const uint64_t S = uint64_t{C} * bits / 8;
    // The file header takes 8 bytes, the entry count 2, each entry 12 and the link to the next
    // directory 4, so E is 230 for 18 entries and 218 for 17. The two resolution rationals start
    // here.
    const uint64_t E = 14 + 12 * n;
    const uint64_t D = E + 16;
    // From here each offset is the one before plus the size of its block. For 2 rows of 3 16-bit
    // pixels and the default description of 9 characters, D is 246, O is 246 + 10 = 256, K is 264
    // and W is 272. The blocks appended below must keep this order and these sizes, or the
    // directory would point at the wrong bytes.
    const uint64_t O = D + m_Description.size() + 1;
    const uint64_t K = O + 4 * uint64_t{R};
    const uint64_t W = K + 4 * uint64_t{R};
    const uint64_t T = W + m_Software.size() + 1;
    const uint64_t A = T + m_DateTime.size() + 1;
    const uint64_t P0 = A + m_Artist.size() + 1;
    // Offsets in the file have 32 bits, so the end of the pixel data must fit as well. After this
    // check the casts of offsets to uint32_t below lose nothing.
    if (P0 + uint64_t{R} * S > 0xFFFFFFFFull)
        return Fail(TiffError::TooLarge);

    std::vector<uint8_t> head;
    try {
        // P0 is the exact final size of head, so the appends below never make the vector grow, and
        // this is the one allocation for it that can fail.
        head.reserve(static_cast<size_t>(P0));
    } catch (const std::bad_alloc&) {
        return Fail(TiffError::OutOfMemory);
    }
    head.push_back('I');
    head.push_back('I');
    Put16(head, 42);
    // The first directory follows the 8-byte header directly.
    Put32(head, 8);
    Put16(head, static_cast<uint16_t>(n));
    // The TIFF format wants entries in ascending tag order, so a new entry has to go in its sorted
    // place and be counted in n.
    PutEntry(head, kTagNewSubfileType, kTypeLong, 1, 1);
    PutEntry(head, kTagImageWidth, kTypeShort, 1, C);
    PutEntry(head, kTagImageLength, kTypeShort, 1, R);
    PutEntry(head, kTagBitsPerSample, kTypeShort, 1, bits);
    PutEntry(head, kTagCompression, kTypeShort, 1, 1);
    PutEntry(head, kTagPhotometric, kTypeShort, 1, 1);
    PutEntry(head, kTagDescription, kTypeAscii, static_cast<uint32_t>(m_Description.size() + 1),
             static_cast<uint32_t>(D));
    // A single strip's offset and byte count sit in the entries themselves,
    // where every reader looks for one value of four bytes; the tables are
    // still written at O and K so the layout stays the same.
    PutEntry(head, kTagStripOffsets, kTypeLong, R, static_cast<uint32_t>(R == 1 ? P0 : O));
    PutEntry(head, kTagSamplesPerPixel, kTypeShort, 1, 1);
    PutEntry(head, kTagRowsPerStrip, kTypeLong, 1, 1);
    PutEntry(head, kTagStripByteCounts, kTypeLong, R, static_cast<uint32_t>(R == 1 ? S : K));
    PutEntry(head, kTagXResolution, kTypeRational, 1, static_cast<uint32_t>(E));
    PutEntry(head, kTagYResolution, kTypeRational, 1, static_cast<uint32_t>(E + 8));
    PutEntry(head, kTagResolutionUnit, kTypeShort, 1, 1);
    PutEntry(head, kTagSoftware, kTypeAscii, static_cast<uint32_t>(m_Software.size() + 1), static_cast<uint32_t>(W));
    PutEntry(head, kTagDateTime, kTypeAscii, static_cast<uint32_t>(m_DateTime.size() + 1), static_cast<uint32_t>(T));
    PutEntry(head, kTagArtist, kTypeAscii, static_cast<uint32_t>(m_Artist.size() + 1), static_cast<uint32_t>(A));
    if (bits == 16)
        PutEntry(head, kTagSampleFormat, kTypeShort, 1, 1);
    // A link of 0 ends the directory chain; ReadDirectories stops on it.
    Put32(head, 0);
    // The two rationals at E and E + 8, numerator before denominator: C over 1, then R over 1.
    Put32(head, C);
    Put32(head, 1);
    Put32(head, R);
    Put32(head, 1);
    PutText(head, m_Description);
    // Row i starts i * S bytes after P0, so rows of 6 bytes start at P0, P0 + 6, P0 + 12 and so
    // on.
    for (uint32_t i = 0; i < R; ++i)
        Put32(head, static_cast<uint32_t>(P0 + i * S));
    for (uint32_t i = 0; i < R; ++i)
        Put32(head, static_cast<uint32_t>(S));
    PutText(head, m_Software);
    PutText(head, m_DateTime);
    PutText(head, m_Artist);

    orvex::AtomicFile out;
    if (!out.Open(path))
        return Fail(TiffError::CreateFailed);
    bool ok = out.Write(head.data(), head.size());
    const uint64_t total = uint64_t{R} * S;
    if constexpr (std::endian::native == std::endian::little) {
        // The last piece is cut to what remains: 70000 bytes go out as 32000, 32000 and 6000. A
        // failed write ends the loop.
        for (uint64_t done = 0; ok && done < total; done += kPiece)
            ok = out.Write(pixels + done, static_cast<size_t>(std::min<uint64_t>(kPiece, total - done)));
    } else {
        std::vector<uint8_t> piece(kPiece);
        for (uint64_t done = 0; ok && done < total; done += kPiece) {
            const size_t len = static_cast<size_t>(std::min<uint64_t>(kPiece, total - done));
            // Flipping the lowest bit of the index swaps the two bytes of each sample: positions
            // 0, 1, 2, 3 read bytes 1, 0, 3, 2. A 16-bit image has an even number of bytes, so the
            // index stays inside it.
            for (size_t i = 0; i < len; ++i)
                piece[i] = bits == 16 ? pixels[(done + i) ^ 1] : pixels[done + i];
            ok = out.Write(piece.data(), len);
        }
    }
    // Commit is reached only when every write succeeded, so an incomplete file does not replace
    // the one at path.
    if (!ok || !out.Commit())
        return Fail(TiffError::WriteFailed);
    m_LastError = TiffError::None;
    return true;
}

bool CMNTiffFile::Open(const std::filesystem::path& path)
{
    // The view is emptied together with the vector it may point into, so after a failed load the
    // object holds no image and a later read ends in Truncated.
    m_owned.clear();
    m_data = {};
    // Offsets are 32-bit: no TIFF file of this kind is larger.
    switch (orvex::ReadWholeFile(path, size_t{0xFFFFFFFFu}, m_owned)) {
    case orvex::ReadWholeResult::Ok: break;
    case orvex::ReadWholeResult::NotAFile: return Fail(TiffError::NotAFile);
    case orvex::ReadWholeResult::TooLarge: return Fail(TiffError::TooLarge);
    case orvex::ReadWholeResult::OutOfMemory: return Fail(TiffError::OutOfMemory);
    case orvex::ReadWholeResult::OpenFailed:
    case orvex::ReadWholeResult::ReadFailed: return Fail(TiffError::OpenFailed);
    }
    // m_data is a view of m_owned and not a copy, so m_owned must not change while the view is in
    // use.
    m_data = m_owned;
    m_LastError = TiffError::None;
    return true;
}

// Keeps only a view: the caller's bytes must stay alive and unchanged until the last query or
// read.
void CMNTiffFile::SetData(std::span<const uint8_t> data)
{
    m_owned.clear();
    m_data = data;
}

// Collects the directories of the chain with their entries undecoded; Describe interprets the
// first one. Pointers into m_Directories from an earlier parse become invalid here.
bool CMNTiffFile::ReadDirectories()
{
    m_Directories.clear();
    const uint64_t size = m_data.size();
    if (size < 8)
        return Fail(TiffError::Truncated);
    if (m_data[0] != 'I' || m_data[1] != 'I')
        return Fail(TiffError::NotLittleEndian);
    if (Get16(m_data, 2) != 42)
        return Fail(TiffError::BadVersion);
    uint64_t offset = Get32(m_data, 4);
    std::set<uint64_t> seen;
    // The chain ends at offset 0, at a directory already read (a loop) or at
    // one that does not fit in the file; only the first must be sound.
    while (offset != 0 && seen.insert(offset).second) {
        if (offset + 2 > size)
            break;
        const uint64_t count = Get16(m_data, offset);
        // Covers the count, all entries and the link, so the reads below need no checks of their
        // own. A directory at offset 8 with 18 entries has its link at 226 and ends at 230.
        if (count == 0 || offset + 2 + 12 * count + 4 > size)
            break;
        std::vector<Entry> entries;
        entries.reserve(count);
        for (uint64_t i = 0; i < count; ++i) {
            // Entries are 12 bytes: tag at 0, type at 2, count at 4, value at 8. The position is
            // kept so that ReadTable and ReadText can find values stored inside the entry.
            const uint64_t at = offset + 2 + 12 * i;
            entries.push_back(Entry{Get16(m_data, at), Get16(m_data, at + 2), Get32(m_data, at + 4),
                                    Get32(m_data, at + 8), static_cast<uint32_t>(at)});
        }
        m_Directories.push_back(std::move(entries));
        offset = Get32(m_data, offset + 2 + 12 * count);
    }
    if (m_Directories.empty())
        return Fail(TiffError::BadDirectory);
    return true;
}

// Reads a field that must hold exactly one SHORT or LONG. On refusal value keeps what it had,
// which matters for the defaults set in Describe.
bool CMNTiffFile::ReadHeaderValue(const Entry& e, uint32_t& value)
{
    if (e.count != 1)
        return Fail(TiffError::BadFieldType);
    // A SHORT fills only the first two of the four value bytes; the mask drops the other two,
    // whatever a writer left there.
    if (e.type == kTypeShort)
        value = e.valueOffset & 0xFFFF;
    else if (e.type == kTypeLong)
        value = e.valueOffset;
    else
        return Fail(TiffError::BadFieldType);
    return true;
}

// Widens SHORT tables to 32 bits, so ReadPixels handles a single form of strip table.
bool CMNTiffFile::ReadTable(const Entry& e, std::vector<uint32_t>& values)
{
    if (e.type != kTypeShort && e.type != kTypeLong)
        return Fail(TiffError::BadFieldType);
    const uint64_t width = e.type == kTypeShort ? 2 : 4;
    const uint64_t bytes = width * e.count;
    // Short tables sit in the entry itself.
    const uint64_t at = bytes <= 4 ? uint64_t{e.position} + 8 : e.valueOffset;
    // Tested before reserve, so a huge count in a damaged entry cannot ask for more memory than
    // the file's own size justifies.
    if (at + bytes > m_data.size())
        return Fail(TiffError::StripOutsideFile);
    values.clear();
    values.reserve(e.count);
    for (uint64_t i = 0; i < e.count; ++i)
        values.push_back(width == 2 ? Get16(m_data, at + 2 * i) : Get32(m_data, at + 4 * i));
    return true;
}

CString CMNTiffFile::ReadText(const Entry& e) const
{
    if (e.type != kTypeAscii || e.count == 0)
        return {};
    uint64_t at = e.valueOffset;
    if (at + e.count > m_data.size()) {
        // Other writers keep texts of up to four bytes in the entry itself.
        if (e.count > 4)
            return {};
        at = uint64_t{e.position} + 8;
    }
    const auto begin = m_data.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = begin + e.count;
    // The text ends at the first zero byte or after e.count bytes, so a missing terminator does
    // not lead the search past the entry's data.
    return CString(begin, std::find(begin, end, uint8_t{0}));
}

// Parses directory 0 and accepts only images that ReadPixels can copy unchanged. The outputs may
// already be set when it returns false, so callers must use them only on success.
bool CMNTiffFile::Describe(uint32_t& width, uint32_t& length, uint32_t& bits)
{
    // Clears all that an earlier parse or the constructor left, so a text absent from this file
    // reads as empty.
    m_Description.clear();
    m_Software.clear();
    m_Artist.clear();
    m_DateTime.clear();
    m_StripOffsets.clear();
    m_StripByteCounts.clear();
    m_nRowsPerStrip = 0;
    m_nCompression = 1;
    if (!ReadDirectories())
        return false;

    bool haveWidth = false, haveLength = false, haveBits = false, tiled = false;
    // Values that apply when a file omits the tag. Each passes the checks below, while width,
    // length and depth have no default and must be present.
    uint32_t samples = 1, photometric = 1, sampleFormat = 1, bitsCount = 1, orientation = 1;
    bits = width = length = 0;
    // These point into m_Directories[0], which does not change until the next ReadDirectories.
    // When a tag is repeated, the last entry counts.
    const Entry* offsets = nullptr;
    const Entry* byteCounts = nullptr;
    for (const Entry& e : m_Directories[0]) {
        uint32_t v = 0;
        switch (e.tag) {
        case kTagImageWidth:
            if (!ReadHeaderValue(e, width))
                return false;
            haveWidth = true;
            break;
        case kTagImageLength:
            if (!ReadHeaderValue(e, length))
                return false;
            haveLength = true;
            break;
        case kTagBitsPerSample:
            // One value per sample; a count above 1 means several samples.
            if (e.type != kTypeShort)
                return Fail(TiffError::BadFieldType);
            bitsCount = e.count;
            bits = e.valueOffset & 0xFFFF;
            haveBits = true;
            break;
        case kTagCompression:
            if (!ReadHeaderValue(e, v))
                return false;
            m_nCompression = static_cast<uint16_t>(v);
            break;
        case kTagPhotometric:
            if (!ReadHeaderValue(e, photometric))
                return false;
            break;
        case kTagSamplesPerPixel:
            if (!ReadHeaderValue(e, samples))
                return false;
            break;
        case kTagOrientation:
            if (!ReadHeaderValue(e, orientation))
                return false;
            break;
        case kTagSampleFormat:
            if (e.type != kTypeShort)
                return Fail(TiffError::BadFieldType);
            sampleFormat = e.valueOffset & 0xFFFF;
            break;
        case kTagRowsPerStrip:
            if (!ReadHeaderValue(e, m_nRowsPerStrip))
                return false;
            break;
        case kTagStripOffsets: offsets = &e; break;
        case kTagStripByteCounts: byteCounts = &e; break;
        case kTagTileWidth:
        case kTagTileLength:
        case kTagTileOffsets:
        case kTagTileByteCounts: tiled = true; break;
        case kTagDescription: m_Description = ReadText(e); break;
        case kTagSoftware: m_Software = ReadText(e); break;
        case kTagDateTime: m_DateTime = ReadText(e); break;
        case kTagArtist: m_Artist = ReadText(e); break;
        default: break;
        }
    }
    if (!haveWidth || !haveLength || width == 0 || length == 0)
        return Fail(TiffError::MissingDimensions);
    if (samples != 1 || bitsCount != 1)
        return Fail(TiffError::UnsupportedSamplesPerPixel);
    if (!haveBits || (bits != 8 && bits != 16))
        return Fail(TiffError::UnsupportedBitsPerSample);
    if (sampleFormat != 1)
        return Fail(TiffError::UnsupportedSampleFormat);
    if (photometric != 1)
        return Fail(TiffError::UnsupportedPhotometric);
    if (m_nCompression != 1)
        return Fail(TiffError::UnsupportedCompression);
    // Rows are copied as stored; another orientation would come out mirrored
    // or turned, and the masks would miss every well.
    if (orientation != 1)
        return Fail(TiffError::UnsupportedOrientation);
    if (tiled)
        return Fail(TiffError::Tiled);
    if (!offsets || offsets->count == 0)
        return Fail(TiffError::NoStrips);
    // ReadPixels walks both tables with one index, so they must have the same length.
    if (!byteCounts || byteCounts->count != offsets->count)
        return Fail(TiffError::BadStripTable);
    if (uint64_t{width} * length * (bits / 8) > m_data.size())
        return Fail(TiffError::TooLarge);
    if (!ReadTable(*offsets, m_StripOffsets) || !ReadTable(*byteCounts, m_StripByteCounts))
        return false;
    return true;
}

// Parses the data on every call. A result of 0 always means refusal, as Describe rejects zero
// sizes and other depths; for a directory other than 0 the last error stays as it was.
uint32_t CMNTiffFile::Query(int directory, int which)
{
    uint32_t v[3] = {0, 0, 0};
    if (directory != 0 || !Describe(v[0], v[1], v[2]))
        return 0;
    return v[which];
}

uint32_t CMNTiffFile::GetImageWidth(int directory)
{
    return Query(directory, 0);
}

uint32_t CMNTiffFile::GetImageLength(int directory)
{
    return Query(directory, 1);
}

uint32_t CMNTiffFile::GetBitsPerSample(int directory)
{
    return Query(directory, 2);
}

// Checks every strip before copying the first, so a refused file leaves the caller's buffer
// untouched. Strip heights play no part: the byte counts alone decide how the data is cut.
bool CMNTiffFile::ReadPixels(std::span<uint8_t> bytes, uint32_t bytesPerPixel)
{
    uint32_t width = 0, length = 0, bits = 0;
    if (!Describe(width, length, bits))
        return false;
    if (bits != bytesPerPixel * 8)
        return Fail(TiffError::WrongDepth);
    const uint64_t needed = uint64_t{width} * length * bytesPerPixel;
    if (bytes.size() < needed)
        return Fail(TiffError::BufferTooSmall);
    uint64_t total = 0;
    for (size_t i = 0; i < m_StripOffsets.size(); ++i) {
        if (uint64_t{m_StripOffsets[i]} + m_StripByteCounts[i] > m_data.size())
            return Fail(TiffError::StripOutsideFile);
        total += m_StripByteCounts[i];
    }
    // Equality also bounds the copy below: it writes total bytes, which is needed, and the buffer
    // holds at least that. An image of 12 bytes may come as strips of 6 and 6 or of 5 and 7.
    if (total != needed)
        return Fail(TiffError::StripSizeMismatch);
    uint8_t* out = bytes.data();
    // Strips are joined in table order, wherever they lie in the file.
    for (size_t i = 0; i < m_StripOffsets.size(); ++i) {
        std::copy_n(m_data.data() + m_StripOffsets[i], m_StripByteCounts[i], out);
        out += m_StripByteCounts[i];
    }
    m_LastError = TiffError::None;
    return true;
}

bool CMNTiffFile::ReadPixels8(std::span<uint8_t> buffer)
{
    return ReadPixels(buffer, 1);
}

bool CMNTiffFile::ReadPixels16(std::span<uint16_t> buffer)
{
    // The strips are one little-endian byte stream; a strip may end between
    // the two bytes of a pixel.
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size() * 2);
    if (!ReadPixels(bytes, 2))
        return false;
    // The swap has to wait until all strips are joined, because the two bytes of a sample may come
    // from different strips.
    if constexpr (std::endian::native != std::endian::little) {
        for (auto& v : buffer)
            v = static_cast<uint16_t>((v >> 8) | (v << 8));
    }
    return true;
}
