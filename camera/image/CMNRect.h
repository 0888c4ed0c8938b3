// An inclusive pixel rectangle: left and right columns, top and bottom rows.
#pragma once

#include <cstdint>

struct CMNRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left + 1; }
    int32_t Height() const { return bottom - top + 1; }
    // Every edge inside a rows x columns grid, left not past right, top not
    // below bottom.
    bool LiesInside(int64_t rows, int64_t columns) const
    {
        return left >= 0 && top >= 0 && left <= right && top <= bottom && right < columns && bottom < rows;
    }
};

// What the region statistics report. Minimum is the smallest non-zero value
// (65535 when there is none); the counts run over every pixel.
struct RegionStatsResult {
    bool inside = true; // no non-zero pixel on the rectangle's outer rows or columns
    double sum = 0.0;
    double sumOfSquares = 0.0;
    double mean = 0.0;
    double standardDeviation = 0.0;
    uint32_t minimum = 65535;
    uint32_t maximum = 0;
    uint32_t usedCount = 0;
    uint32_t belowCount = 0;
    uint32_t aboveCount = 0;
    uint32_t zeroCount = 0;
    // Only when a second matrix is given: its non-zero elements at the used
    // positions.
    double secondMean = 0.0;
    uint32_t secondCount = 0;
};
