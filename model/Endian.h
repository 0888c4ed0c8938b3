// Field readers and writers for the document's byte order: integers
// big-endian, floats as IEEE singles in little-endian order.
#pragma once

#include "CFile.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace kvr {

// Shifts work on the value, not on its place in memory, so the bytes come out the same on a host
// of either byte order: 0x1234 is stored as 12 34.
inline void PutU16BE(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutU32BE(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void PutU16LE(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32LE(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint16_t GetU16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetU32BE(const uint8_t* p)
{
    // The bytes are widened to unsigned before the shift. A plain byte would become a signed int,
    // and a top byte of 0x80 or more shifted by 24 would run into the sign bit.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline uint16_t GetU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32LE(const uint8_t* p)
{
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// The bit pattern is moved, not the number converted: 1.0f is 0x3F800000 and is stored as 00 00 80
// 3F.
inline void PutFloatLE(uint8_t* p, float v) { PutU32LE(p, std::bit_cast<uint32_t>(v)); }
inline float GetFloatLE(const uint8_t* p) { return std::bit_cast<float>(GetU32LE(p)); }

// File forms: false when the value could not be read or written whole.
inline bool ReadU16BE(CFile& f, uint16_t& v)
{
    uint8_t b[2];
    // A short read returns before v is assigned, so the caller's value stands; the other readers
    // here do the same.
    if (f.Read(b, 2) != 2)
        return false;
    v = GetU16BE(b);
    return true;
}
inline bool ReadU32BE(CFile& f, uint32_t& v)
{
    uint8_t b[4];
    if (f.Read(b, 4) != 4)
        return false;
    v = GetU32BE(b);
    return true;
}
inline bool ReadFloatLE(CFile& f, float& v)
{
    uint8_t b[4];
    if (f.Read(b, 4) != 4)
        return false;
    v = GetFloatLE(b);
    return true;
}
inline bool WriteU16BE(CFile& f, uint16_t v)
{
    uint8_t b[2];
    PutU16BE(b, v);
    // The bytes are laid out in a local buffer first, so the field goes out in a single write
    // whose result is returned.
    return f.Write(b, 2);
}
inline bool WriteU32BE(CFile& f, uint32_t v)
{
    uint8_t b[4];
    PutU32BE(b, v);
    return f.Write(b, 4);
}
inline bool WriteFloatLE(CFile& f, float v)
{
    uint8_t b[4];
    PutFloatLE(b, v);
    return f.Write(b, 4);
}

} // namespace kvr
