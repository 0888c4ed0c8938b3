// Cycler firmware images for tests: one of the three firmware sizes, with
// its sums right or deliberately off by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvex::testing {

constexpr size_t kFirmwareBoot = 16384, kFirmwareAppl = 507904, kFirmwareBoth = 524288;

// The 16-bit sum of the bytes before at, stored big-endian at at.
inline void PutFirmwareSum(std::vector<uint8_t>& v, size_t at, bool right)
{
    unsigned sum = 0;
    for (size_t i = 0; i < at; ++i)
        sum += v[i];
    sum = (sum + (right ? 0 : 1)) & 0xFFFF;
    v[at] = static_cast<uint8_t>(sum >> 8);
    v[at + 1] = static_cast<uint8_t>(sum);
}

// The boot block's entry (bytes 4 to 7) in the sizes that have one.
inline std::vector<uint8_t> FirmwareImage(size_t size, bool bootSumRight = true, bool imageSumRight = true)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    std::memcpy(v.data(), "Z500", 4);
    if (size != kFirmwareAppl) {
        v[4] = 0x00;
        v[5] = 0x40;
        v[6] = v[7] = 0;
        PutFirmwareSum(v, kFirmwareBoot - 2, bootSumRight);
    } else {
        v[5] = 0x41;
    }
    if (size != kFirmwareBoot)
        PutFirmwareSum(v, size - 2, imageSumRight);
    return v;
}

} // namespace orvex::testing
