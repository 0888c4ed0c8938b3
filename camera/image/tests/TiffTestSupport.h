// Helpers shared by the TIFF tests: files in a temporary folder, a fixed
// clock, and byte patches of a directory entry.
#pragma once

#include "CMNTiffImage.h"
#include "Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tifftest {

// Opening in binary mode keeps the bytes as they are on disk, with no line end conversion. A file
// that can't be opened gives an empty vector.
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Needs four bytes from at on. The top byte is widened before the shift, because 0x80 or more
// moved up by 24 does not fit a signed int.
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

inline void SetLe16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Position of the entry with this tag in the directory at offset 8, or 0.
inline size_t EntryAt(const std::vector<uint8_t>& b, uint16_t tag)
{
    // The directory starts with a two-byte count, so entries of 12 bytes follow from offset 10:
    // the third one is at 10 + 12 * 2 = 34. No entry can be at 0, which leaves 0 free to mean "not
    // found".
    const size_t count = b[8] | (b[9] << 8);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 10 + 12 * i;
        if ((b[at] | (b[at + 1] << 8)) == tag)
            return at;
    }
    return 0;
}

inline void SetEntry(std::vector<uint8_t>& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    // Tag and position stay; type, count and value are overwritten at 2, 4 and 8 bytes into the
    // entry. The assertion leaves only this helper when the tag is missing, and the calling test
    // runs on.
    const size_t at = EntryAt(b, tag);
    ASSERT_NE(at, 0u) << tag;
    SetLe16(b, at + 2, type);
    SetLe32(b, at + 4, count);
    SetLe32(b, at + 8, value);
}

// A fresh folder per test and a clock that stands at 7 March 2026, 14:05:09.
class TiffTest : public ::testing::Test {
protected:
    TiffTest() : m_clock(orvex::LocalTime{2026, 3, 7, 14, 5, 9, 0, 6}), m_scoped(m_clock)
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("tiff-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same seed and test name left behind.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    ~TiffTest() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path File(const std::string& name) const { return m_dir / name; }

    // The 2 x 3 frames of the layout tests.
    static void Fill16(CKTC_Image& image)
    {
        ASSERT_TRUE(image.SetPixels16(std::vector<uint16_t>{1, 2, 0x0304, 0xFFFF, 0, 0x1234}, 2, 3, false));
    }
    static void Fill8(CMNTiffImage& image)
    {
        ASSERT_TRUE(image.Allocate(3, 2, 1));
        const uint8_t v[6] = {1, 2, 3, 255, 0, 0x80};
        std::copy(v, v + 6, image.Pixels8().begin());
    }

    std::filesystem::path m_dir;
    // Must stay declared before m_scoped, which is built from it and has to be destroyed first.
    orvex::ManualClock m_clock;
    orvex::ScopedClock m_scoped;
};

} // namespace tifftest
