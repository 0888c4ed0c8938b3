/*
 * Builds link frames and converts the status and version payloads between raw bytes and structs.
 * Each Parse and Pack pair uses the same offsets, so a change to one has to be made in the other.
 * The payload functions get no length: the caller must supply 50 bytes for a status and 70 for a
 * version.
 */
#include "Z500Wire.h"

#include <cstring>

namespace z500 {

uint8_t Checksum(const uint8_t* p, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += p[i];
    return static_cast<uint8_t>(sum);
}

std::vector<uint8_t> PackFrame(uint16_t id, uint16_t index, uint32_t sequence, const uint8_t* payload,
                               size_t length)
{
    std::vector<uint8_t> f(length + kFrameOverhead, 0);
    f[0] = f[1] = 0x58;
    f[2] = f[3] = f[4] = f[5] = 0xFF;
    // Counts from this field through the checksum: a 50-byte payload gives 65 in a frame of 71
    // bytes.
    PutU16(&f[6], static_cast<uint16_t>(length + 15));
    std::memcpy(&f[8], "Z500", 4);
    PutU16(&f[12], id);
    PutU16(&f[14], index);
    PutU32(&f[16], sequence);
    // A null payload with a length leaves that many zero bytes in the frame.
    if (length > 0 && payload)
        std::memcpy(&f[20], payload, length);
    // The sum starts at the length field and leaves out the six lead-in bytes and itself.
    f[20 + length] = Checksum(&f[6], length + 14);
    return f;
}

void ParseStatus(const uint8_t* p, TCZ500Status& s)
{
    s.unused0 = p[0];
    s.state = p[1];
    s.statusWord = GetU16(p + 2);
    // Read unsigned and cast, so that temperatures below zero keep their sign.
    s.blockTemp = static_cast<int32_t>(GetU32(p + 4));
    s.coverTemp = static_cast<int32_t>(GetU32(p + 8));
    s.sinkTemp = static_cast<int32_t>(GetU32(p + 12));
    s.methodSeconds = GetU32(p + 16);
    s.holdLeft = static_cast<int32_t>(GetU32(p + 20));
    s.unused24 = GetU16(p + 24);
    s.sampleTemp = GetU16(p + 26);
    s.stage = static_cast<int8_t>(p[28]);
    s.step = static_cast<int8_t>(p[29]);
    s.sequencer = p[30];
    s.cycle = p[31];
    std::memcpy(s.startStamp, p + 32, 9);
    std::memcpy(s.finishStamp, p + 41, 9);
}

void PackStatus(const TCZ500Status& s, uint8_t* p)
{
    p[0] = s.unused0;
    p[1] = s.state;
    PutU16(p + 2, s.statusWord);
    PutU32(p + 4, static_cast<uint32_t>(s.blockTemp));
    PutU32(p + 8, static_cast<uint32_t>(s.coverTemp));
    PutU32(p + 12, static_cast<uint32_t>(s.sinkTemp));
    PutU32(p + 16, s.methodSeconds);
    PutU32(p + 20, static_cast<uint32_t>(s.holdLeft));
    PutU16(p + 24, s.unused24);
    PutU16(p + 26, s.sampleTemp);
    p[28] = static_cast<uint8_t>(s.stage);
    p[29] = static_cast<uint8_t>(s.step);
    p[30] = s.sequencer;
    p[31] = s.cycle;
    std::memcpy(p + 32, s.startStamp, 9);
    std::memcpy(p + 41, s.finishStamp, 9);
}

void ParseVersion(const uint8_t* p, TCVersionRecord& v)
{
    std::memcpy(v.version, p, sizeof v.version);
    v.version[sizeof v.version - 1] = '\0';
    // The seven words follow the 56 text bytes and end at offset 70.
    for (int i = 0; i < 7; ++i)
        v.words[i] = GetU16(p + 56 + 2 * i);
}

void PackVersion(const TCVersionRecord& v, uint8_t* p)
{
    std::memcpy(p, v.version, sizeof v.version);
    for (int i = 0; i < 7; ++i)
        PutU16(p + 56 + 2 * i, v.words[i]);
}

} // namespace z500
