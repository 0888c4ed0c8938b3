// Hand-assembled mask file bytes and small AOIs for the mask tests.
#pragma once

#include "AOIList.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace masktest {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u16(uint16_t v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& f64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u32(uint32_t(bits));
        return u32(uint32_t(bits >> 32));
    }
    Bytes& text(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& newClass(uint16_t schema, const std::string& name) { return u16(0xFFFF).u16(schema).u16(uint16_t(name.size())).text(name); }
    Bytes& stats()
    {
        // 94 bytes: limits, counts, sums, outlier fields, four bools/ints.
        u16(0).u16(0).u32(0).u32(0).u32(0).u16(0).u16(0).f64(0).f64(0).f64(0).f64(0).u32(0);
        u16(0).u16(10).u16(0).f64(0).f64(0).u32(1).u32(1).u32(1).u32(0);
        return *this;
    }
    // An AOI record (after its class tag) with the given outline pixels.
    Bytes& aoi(bool rotated, uint16_t capacity, const std::vector<std::pair<uint32_t, uint32_t>>& pixels)
    {
        f64(0).f64(0).f64(0).f64(0).u32(0);
        if (rotated)
            f64(7).f64(8);
        stats();
        u16(capacity).u16(uint16_t(pixels.size()));
        for (auto [r, c] : pixels)
            u32(r).u32(c);
        return *this;
    }
    // A 16-bit matrix record (after its class tag).
    Bytes& matrix16(uint32_t rows, uint32_t cols, const std::vector<uint16_t>& v, uint32_t rowCap = 0,
                    uint32_t colCap = 0)
    {
        u32(rowCap ? rowCap : rows).u32(rows).u32(colCap ? colCap : cols).u32(cols).u16(2).u32(0).u32(1).u16(0);
        u32(0).u16(125).u16(0).u16(255).u16(0).u32(0).u32(0);
        for (uint16_t x : v)
            u16(x);
        return *this;
    }
    // The list's parameters for a given schema.
    Bytes& params(uint32_t schema, uint32_t sorted)
    {
        u16(12000).u16(4000).u16(21000).u32(1).u32(sorted);
        if (schema >= 2)
            u16(7).u16(9);
        if (schema >= 3)
            u32(1);
        // Schema 4 stores all ten fields, as 5 and above do.
        if (schema >= 4)
            u32(33).u32(222);
        return *this;
    }
};

// A square outline of side `side` whose top left pixel is (top, left).
inline std::unique_ptr<CMNImageAOI> Square(int top, int left, int side)
{
    auto aoi = std::make_unique<CMNImageAOI>(256);
    for (int c = 0; c < side; ++c)
        aoi->AddPixel(top, left + c);
    for (int r = 1; r < side; ++r)
        aoi->AddPixel(top + r, left + side - 1);
    for (int c = side - 2; c >= 0; --c)
        aoi->AddPixel(top + side - 1, left + c);
    for (int r = side - 2; r >= 1; --r)
        aoi->AddPixel(top + r, left);
    aoi->UpdateBounds();
    return aoi;
}

} // namespace masktest
