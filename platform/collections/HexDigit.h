// One hexadecimal digit's value, for the readers of hex text (settings
// store values, firmware files).
#pragma once

namespace orvex {

// 0..15, or -1 for anything but 0-9, A-F, a-f.
constexpr int HexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace orvex
