// Helpers the document model's tests share.
#pragma once

#include "KVR2FileManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace modeltest {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, not an error. Two missing files would
// therefore compare equal, so tests check existence or size where that matters.
inline Bytes ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the old content entirely. Folders are not created and a failed write is not reported
// here.
inline void WriteAll(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void Append(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
// High byte first: 0x0102 is stored as 01 02.
inline void AppendU16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void AppendU32(Bytes& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}
// A chunk: tag, big-endian size, body.
inline Bytes Chunk(const std::string& tag, const Bytes& body)
{
    Bytes out;
    Append(out, tag);
    // The size counts the body alone, without the 8 bytes of tag and size: Chunk("DESC", Str("d"))
    // is 9 bytes long and states 1.
    AppendU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
// Copies by the string's length, so NUL characters inside it are kept.
inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Reads big-endian, the reverse of AppendU32. at() throws when the file is too short, which fails
// the test instead of reading past the end.
inline uint32_t U32At(const Bytes& b, size_t at)
{
    return (uint32_t(b.at(at)) << 24) | (uint32_t(b.at(at + 1)) << 16) | (uint32_t(b.at(at + 2)) << 8) | b.at(at + 3);
}

// Overwrites four existing bytes and never grows the vector.
inline void PutU32At(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A document with its protected members opened to the tests.
class TestDoc : public KVR2FileManager {
public:
    using KVR2FileManager::AppendComponent;
    using KVR2FileManager::includesComponent;
    using KVR2FileManager::RemoveComponent;
    using KVR2FileManager::ReplaceComponent;
    using KVR2FileManager::UpdateAcqDataOffset;
    using KVR2FileManager::UpdateThermocycleOffset;
};

// Documents the tests write are copied where the chunk walker checks them
// (ORVEX_KVR_OUT, when set).
inline void KeepForWalker(const std::filesystem::path& path, const std::string& name)
{
    const char* out = std::getenv("ORVEX_KVR_OUT");
    if (!out || !*out)
        return;
    // Errors land in ec and are ignored, so a copy that fails does not fail the test.
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = info ? std::string(info->test_suite_name()) + "." + info->name() : "doc";
    // A slash, as in the names of parameterised tests, would otherwise be taken for a folder. The
    // result looks like "PlateSetupTest.DetectorListAppendedToAFile.appended.kvr".
    for (char& c : stem)
        if (c == '/' || c == ' ')
            c = '_';
    std::filesystem::copy_file(path, std::filesystem::path(out) / (stem + "." + name + ".kvr"),
                               std::filesystem::copy_options::overwrite_existing, ec);
}

} // namespace modeltest
