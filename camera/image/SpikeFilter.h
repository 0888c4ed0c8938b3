// The spike kernel: a centre far above the mean of its non-zero neighbours
// (the largest one left out) is replaced by that mean.
#pragma once

#include <cstdint>

uint16_t SpikeFilter16(const uint16_t upper[3], const uint16_t middle[3], const uint16_t lower[3], uint32_t limit);
uint8_t SpikeFilter8(const uint8_t upper[3], const uint8_t middle[3], const uint8_t lower[3], uint32_t limit);
