// The well selection passed to panels, applications and the well inspector.
// Well w (from 1) is bit (w - 1) mod R of word (w - 1) div R, R being the
// plate's row count; 48 words hold a whole 1536-well plate (32 rows, one word
// a column). Wells are only ever selected and tested through the functions
// below, which refuse a well outside 1 to the count or beyond the words, so
// that no writer reaches past the record.
#pragma once

#include "PlateGeometry.h"

#include <cstdint>

inline constexpr int kSelectWellWords = 48;

struct ONSELECTWELL {
    uint32_t bits[kSelectWellWords] = {};
    int32_t wellCount = 0;
};

// Where well w lives in the record; false when the record cannot hold it.
inline bool LocateSelectedWell(const ONSELECTWELL& sel, int well, int& word, int& bit)
{
    if (well < 1 || well > sel.wellCount)
        return false;
    int rows = 0;
    int columns = 0;
    GetPlateGeometry(sel.wellCount, rows, columns);
    word = (well - 1) / rows;
    bit = (well - 1) % rows;
    return word < kSelectWellWords;
}

// Sets or clears the bit of a well; false (nothing written) for a well the
// record cannot hold.
inline bool SelectWell(ONSELECTWELL& sel, int well, bool selected = true)
{
    int word = 0;
    int bit = 0;
    if (!LocateSelectedWell(sel, well, word, bit))
        return false;
    const uint32_t mask = uint32_t{1} << bit;
    if (selected)
        sel.bits[word] |= mask;
    else
        sel.bits[word] &= ~mask;
    return true;
}

// Whether a well is selected; a well the record cannot hold is not.
inline bool IsWellSelected(const ONSELECTWELL& sel, int well)
{
    int word = 0;
    int bit = 0;
    if (!LocateSelectedWell(sel, well, word, bit))
        return false;
    return (sel.bits[word] >> bit) & 1u;
}

// An empty selection of a plate of the given well count.
inline void ClearWellSelection(ONSELECTWELL& sel, int32_t wellCount)
{
    sel = ONSELECTWELL{};
    sel.wellCount = wellCount;
}
