// Helpers of the plate setup and global chunk tests.
#pragma once

#include "ModelTestUtil.h"

#include <filesystem>
#include <cstring>
#include <functional>

namespace modeltest {

// The bytes a component writes.
inline Bytes ChunkBytes(CComponent& chunk, const std::filesystem::path& scratch)
{
    CFile f;
    EXPECT_TRUE(f.OpenFile(scratch.c_str(), CFile::modeWriteTruncate));
    EXPECT_EQ(chunk.Write(&f), 0);
    f.Close();
    return ReadAll(scratch);
}

// A chunk read back from its bytes through the factory, or null.
inline std::unique_ptr<CComponent> ReadChunk(const Bytes& bytes, const std::filesystem::path& scratch, int* result = nullptr)
{
    WriteAll(scratch, bytes);
    CFile f;
    EXPECT_TRUE(f.OpenFile(scratch.c_str(), CFile::modeRead));
    char tag[5] = {};
    std::copy_n(bytes.begin(), std::min<size_t>(4, bytes.size()), tag);
    std::unique_ptr<CComponent> c;
    ComponentFactory(tag, c);
    const int r = c->Read(&f);
    if (result)
        *result = r;
    return r == 0 ? std::move(c) : nullptr;
}

inline Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes U32(uint32_t v)
{
    Bytes b;
    AppendU32(b, v);
    return b;
}
inline Bytes FloatLE(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}
// A container chunk: child count, then the children.
inline Bytes Container(const std::string& tag, std::initializer_list<Bytes> children)
{
    Bytes body = U16(static_cast<uint16_t>(children.size()));
    for (const auto& c : children)
        body.insert(body.end(), c.begin(), c.end());
    return Chunk(tag, body);
}

// Saves the document, reads the file into a fresh document and hands both
// the reread document and the file's bytes to check; patch, when given,
// changes the file before it is reread.
inline void SaveAndReopen(KVR2FileManager& doc, const std::filesystem::path& path,
                          const std::function<void(TestDoc&)>& check,
                          const std::function<void(Bytes&)>& patch = nullptr)
{
    ASSERT_EQ(doc.SaveToFile(path.c_str(), false), 0);
    if (patch) {
        Bytes b = ReadAll(path);
        patch(b);
        WriteAll(path, b);
    }
    TestDoc back;
    ASSERT_EQ(back.ReadFromFile(path.c_str(), false), 0);
    check(back);
}

} // namespace modeltest
