// Names compared in every well of every analysis: detector and dye names are
// a few letters, and those that differ mostly differ in their first one, so
// they are compared in place rather than through a call of memcmp.
#pragma once

#include <cstddef>
#include <string_view>

inline bool KXSameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}
