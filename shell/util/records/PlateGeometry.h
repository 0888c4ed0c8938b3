// Plate geometry by well count. Inline so that the records below the utility
// library (well selections, plate layouts) can use it without linking it.
#pragma once

inline void GetPlateGeometry(int wells, int& rows, int& columns)
{
    switch (wells) {
    case 24: rows = 4; columns = 6; break;
    case 48: rows = 6; columns = 8; break;
    case 384: rows = 16; columns = 24; break;
    case 1536: rows = 32; columns = 48; break;
    default: rows = 8; columns = 12; break; // 96 and every other count
    }
}
