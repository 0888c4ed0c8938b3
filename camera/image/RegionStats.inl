// The region statistics loop, shared by the image's flat store and the
// matrix's rows. rowAt(r) gives a pointer to row r's first element.
#pragma once

#include "CMNImageMatrix.h"

#include <cmath>

template <typename T, typename RowAt>
void RegionStatsOver(RowAt rowAt, const CMNRect& rect, uint32_t low, uint32_t high, uint32_t cap, bool nonzeroOnly,
                     RegionStatsResult& out, const CMNImageMatrix* second)
{
    RegionStatsResult r;
    bool touches = false;
    double secondSum = 0.0;
    for (int32_t row = rect.top; row <= rect.bottom; ++row) {
        const T* p = rowAt(static_cast<uint32_t>(row));
        const bool edgeRow = row == rect.top || row == rect.bottom;
        for (int32_t col = rect.left; col <= rect.right; ++col) {
            const uint32_t v = p[col];
            if (v == 0) {
                ++r.zeroCount;
            } else {
                if (v < r.minimum)
                    r.minimum = v;
                if (edgeRow || col == rect.left || col == rect.right)
                    touches = true;
            }
            if (v > r.maximum)
                r.maximum = v;
            if (v < low)
                ++r.belowCount;
            if (v > high)
                ++r.aboveCount;
            if ((nonzeroOnly && v == 0) || v > cap)
                continue;
            const double d = v;
            r.sum += d;
            r.sumOfSquares += d * d;
            ++r.usedCount;
            if (second) {
                const uint32_t s = second->GetAt(static_cast<uint32_t>(row), static_cast<uint32_t>(col));
                if (s != 0) {
                    secondSum += s;
                    ++r.secondCount;
                }
            }
        }
    }
    r.inside = !touches;
    if (r.usedCount > 0) {
        const double n = r.usedCount;
        r.mean = r.sum / n;
        const double s2n = r.sum * r.sum / n;
        if (r.usedCount > 1 && r.sumOfSquares > s2n)
            r.standardDeviation = std::sqrt((r.sumOfSquares - s2n) / (n - 1.0));
    }
    if (r.secondCount > 0)
        r.secondMean = secondSum / r.secondCount;
    out = r;
}
