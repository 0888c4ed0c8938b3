// Frame geometry of the controller's sensor readout.
#pragma once

#include <cstdint>

namespace orvex::ccd {

constexpr int kFrameColumns = 776;
constexpr int kFrameLines = 244;
constexpr int kFrameWords = kFrameColumns * kFrameLines; // 189344
constexpr int kImageColumns = 640;
constexpr int kImageLines = 240;
constexpr int kImageWords = kImageColumns * kImageLines; // 153600
constexpr int kHeaderWords = 9;
constexpr int kLastPiece = 1024;

// Lines of three taps into columns, stored column after column.
void AssembleFullFrame(const uint16_t* raw, uint16_t* full);
// The 640 by 240 image from column 57, line 2 of the full frame.
void CutImage(const uint16_t* full, uint16_t* image);

} // namespace orvex::ccd
