/*
 * One template serves both pixel widths, counting only non-zero neighbours and dropping a single
 * copy of the largest.
 */
#include "SpikeFilter.h"

namespace {

template <typename T>
T Spike(const T upper[3], const T middle[3], const T lower[3], uint32_t limit)
{
    const T neighbours[8] = {upper[0], upper[1], upper[2], middle[0], middle[2], lower[0], lower[1], lower[2]};
    uint32_t count = 0, largest = 0;
    uint64_t sum = 0;
    for (T v : neighbours) {
        if (v == 0)
            continue;
        ++count;
        sum += v;
        if (v > largest)
            largest = v;
    }
    if (largest != 0) {
        sum -= largest;
        --count;
    }
    // With fewer than two non-zero neighbours nothing is left to average, so the centre passes
    // through.
    if (count == 0)
        return middle[1];
    // 64 bits: a per-well limit near 65535 plus a mean must not wrap.
    const uint64_t mean = sum / count;
    // Neighbours of seven 10s and one 90 give a mean of 10; with limit 20, a centre of 31 becomes
    // 10 and 30 stays.
    if (uint64_t{limit} + mean < middle[1])
        return static_cast<T>(mean);
    return middle[1];
}

} // namespace

uint16_t SpikeFilter16(const uint16_t upper[3], const uint16_t middle[3], const uint16_t lower[3], uint32_t limit)
{
    return Spike(upper, middle, lower, limit);
}

uint8_t SpikeFilter8(const uint8_t upper[3], const uint8_t middle[3], const uint8_t lower[3], uint32_t limit)
{
    return Spike(upper, middle, lower, limit);
}
