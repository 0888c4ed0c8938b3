// Records the shared utility library declares for everyone below it: the
// document model uses them without depending on the utility library itself.
#pragma once

#include "Collections.h"

#include <cstdint>
#include <memory>
#include <vector>

// Six bytes of local time, as the instrument stamps a run: year modulo 100,
// month (1-12), day, hour, minute, second. Copied unchanged everywhere.
struct TimeStamp {
    uint8_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};

// One dye of a dye list: four filter values (spectrum positions 24 to 27,
// filters D, C, B, A, bit for bit), the upper-case name, and the 0-based well
// index the values belong to (-1 when none).
class CDyeListEntry : public CObject {
public:
    CDyeListEntry() = default;
    CDyeListEntry(const CDyeListEntry&) = default;
    CDyeListEntry& operator=(const CDyeListEntry&) = default;

    float m_Values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    CString m_Name;
    int m_Index = -1;
};

// A dye list that owns its entries; FreeDyeList empties one.
using CDyeList = std::vector<std::unique_ptr<CDyeListEntry>>;
inline void FreeDyeList(CDyeList& list) { list.clear(); }
