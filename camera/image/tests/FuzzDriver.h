// The plain driver of a fuzz entry point: the input, every truncation of it
// and every byte set to 0x00 and to 0xFF. Each input sits in a heap block of
// exactly its size, so the sanitizers see any read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline void Drive(const std::vector<uint8_t>& bytes, int (*entry)(const uint8_t*, size_t))
{
    for (size_t n = 0; n <= bytes.size(); ++n) {
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        entry(prefix.data(), prefix.size());
    }
    std::vector<uint8_t> mutated = bytes;
    for (size_t i = 0; i < bytes.size(); ++i) {
        for (uint8_t v : {uint8_t{0x00}, uint8_t{0xFF}}) {
            mutated[i] = v;
            entry(mutated.data(), mutated.size());
        }
        mutated[i] = bytes[i];
    }
}
