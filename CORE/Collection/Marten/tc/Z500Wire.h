// The thermal cycler's wire form: big-endian frames with a one-byte sum,
// and the status and version payloads both sides of the link read and write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum TCMsgId : uint16_t {
    TC_ABORT_METHOD = 7,
    TC_GET_VERSION = 10,
    TC_SEND_METHOD = 18,
    TC_START_METHOD = 19,
    TC_PREPARE_DOWNLOAD = 27,
    TC_GET_STATUS = 41,
    TC_FIRMWARE_PACKET = 42,
    TC_REBOOT = 43,
    TC_ENTER_BOOT = 44,
    TC_ERASE_WITH_BOOT = 45,
    TC_ERASE_APPLICATION = 46,
    TC_GET_MODE = 47,
};

namespace z500 {

constexpr int kFrameOverhead = 21;     // header, sequence and checksum around the payload
constexpr int kBufferSize = 1024;
constexpr int kMaxPayload = kBufferSize - kFrameOverhead;
constexpr int kStatusPayload = 50;
constexpr int kVersionPayload = 70;
constexpr int kModePayload = 10;

inline void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutU32(uint8_t* p, uint32_t v)
{
    PutU16(p, static_cast<uint16_t>(v >> 16));
    PutU16(p + 2, static_cast<uint16_t>(v));
}
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetU32(const uint8_t* p) { return (static_cast<uint32_t>(GetU16(p)) << 16) | GetU16(p + 2); }

// Low byte of the sum of count bytes.
uint8_t Checksum(const uint8_t* p, size_t count);

// A whole frame for id/index/sequence around payload (either side's form).
std::vector<uint8_t> PackFrame(uint16_t id, uint16_t index, uint32_t sequence, const uint8_t* payload,
                               size_t length);

} // namespace z500

struct TCVersionRecord {
    char version[56] = {};
    uint16_t words[7] = {};
};

struct TCZ500Status {
    uint8_t unused0 = 0;
    uint8_t state = 0;          // 1 idle .. 8 local control
    uint16_t statusWord = 0;
    int32_t blockTemp = 0;      // 0.1 degC
    int32_t coverTemp = 0;
    int32_t sinkTemp = 0;
    uint32_t methodSeconds = 0;
    int32_t holdLeft = 0;       // seconds
    uint16_t unused24 = 0;
    uint16_t sampleTemp = 0;
    int8_t stage = 0;
    int8_t step = 0;
    uint8_t sequencer = 0;      // 0 none, 1 ramp, 2 hold, 4 paused, 8 modified
    uint8_t cycle = 0;
    uint8_t startStamp[9] = {};
    uint8_t finishStamp[9] = {};
};

namespace z500 {
void ParseStatus(const uint8_t* p, TCZ500Status& s);
void PackStatus(const TCZ500Status& s, uint8_t* p);
// The version text is kept NUL-terminated within its field even when the
// cycler filled all 56 bytes.
void ParseVersion(const uint8_t* p, TCVersionRecord& v);
void PackVersion(const TCVersionRecord& v, uint8_t* p);
} // namespace z500
