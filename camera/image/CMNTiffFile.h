// Uncompressed little-endian TIFF files of one grey channel, 8 or 16 bits,
// one strip per row, with four texts. One object serves one read or one
// write; every refusal leaves a reason behind.
#pragma once

#include "Collections.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

enum class TiffError {
    None,
    OpenFailed,
    CreateFailed,
    WriteFailed,
    Truncated,
    NotLittleEndian,
    BadVersion,
    BadDirectory,
    BadFieldType,
    MissingDimensions,
    UnsupportedBitsPerSample,
    UnsupportedSamplesPerPixel,
    UnsupportedPhotometric,
    UnsupportedSampleFormat,
    UnsupportedCompression,
    Tiled,
    NoStrips,
    BadStripTable,
    StripOutsideFile,
    StripSizeMismatch,
    TooLarge,
    WrongDepth,
    BufferTooSmall,
    NoPixels,
    OutOfMemory,
    NotAFile,
    UnsupportedOrientation,
};

// A short English text for each reason.
const char* TiffErrorText(TiffError error);

class CMNTiffFile {
public:
    CMNTiffFile();

    // The texts written into the file, and those found in it after a read.
    CString m_Description;
    CString m_Software;
    CString m_Artist;
    CString m_DateTime;

    // Writing: the date and time text is stamped from the clock. The file
    // goes to a temporary file beside path that is renamed over it.
    bool WriteImage8(const std::filesystem::path& path, std::span<const uint8_t> pixels, int32_t rows,
                     int32_t columns);
    bool WriteImage16(const std::filesystem::path& path, std::span<const uint16_t> pixels, int32_t rows,
                      int32_t columns);

    // Reading: Open loads the file (or SetData takes bytes already in
    // memory); the queries and reads look at directory 0.
    bool Open(const std::filesystem::path& path);
    void SetData(std::span<const uint8_t> data);

    uint32_t GetImageWidth(int directory = 0);
    uint32_t GetImageLength(int directory = 0);
    uint32_t GetBitsPerSample(int directory = 0);
    uint32_t GetRowsPerStrip() const { return m_nRowsPerStrip; }

    // Fill the buffer (rows x columns of the file's depth) and the texts.
    bool ReadPixels8(std::span<uint8_t> buffer);
    bool ReadPixels16(std::span<uint16_t> buffer);

    TiffError GetLastError() const { return m_LastError; }
    const char* GetLastErrorText() const { return TiffErrorText(m_LastError); }

    // The date and time text of the writer for a local time, in English.
    static CString FormatDateTime(int year, int month, int day, int hour, int minute, int second);

private:
    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint32_t valueOffset; // the raw four value bytes, little-endian
        uint32_t position;    // where the entry sits in the file
    };
    struct Layout;

    bool Fail(TiffError error)
    {
        m_LastError = error;
        return false;
    }
    bool ReadDirectories();
    bool ReadHeaderValue(const Entry& e, uint32_t& value);
    bool ReadTable(const Entry& e, std::vector<uint32_t>& values);
    CString ReadText(const Entry& e) const;
    bool Describe(uint32_t& width, uint32_t& length, uint32_t& bits);
    uint32_t Query(int directory, int which);
    bool ReadPixels(std::span<uint8_t> bytes, uint32_t bytesPerPixel);
    bool Write(const std::filesystem::path& path, const uint8_t* pixels, int32_t rows, int32_t columns,
               uint32_t bits);

    std::vector<uint8_t> m_owned;
    std::span<const uint8_t> m_data;
    std::vector<std::vector<Entry>> m_Directories;
    std::vector<uint32_t> m_StripOffsets;
    std::vector<uint32_t> m_StripByteCounts;
    uint32_t m_nRowsPerStrip = 0;
    uint16_t m_nCompression = 1;
    TiffError m_LastError = TiffError::None;
};
