// What the camera library's service dialogs share: captions, the board's
// result boxes, the exposure spin rule and the pauses they make.
#pragma once

#include "Wnd.h"

#include <string>

namespace orvex::camera {

inline constexpr const char* kCaption = "K4Q KVR";
inline constexpr int IDS_SUBSYSTEM = 1;
// The library's string table.
std::string LoadLibraryString(int id);

// The board result box of the Service dialog and the Digital I/O Panel
// (-103 to -100 only; any other result shows nothing).
void ShowDigitalIOResult(CWnd& owner, int result);

// One spin step on an exposure or a bin size: up doubles (a value of 0 or
// less becomes 1, from 64536 on it stays), down halves (not below 1).
int SpinStep(int value, bool up);

// A pause on the user-interface thread under the wait cursor.
void PauseWithWaitCursor(int milliseconds);

} // namespace orvex::camera
