// The window messages the camera library posts, and the one way it posts
// them (to a window that has gone, nothing).
#pragma once

#include <cstdint>

struct HWND__;
using HWND = HWND__*;
using UINT = unsigned int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

// Camera command worker to its message window: wParam 2 exposure started,
// 4 image ready, 5 failed; lParam the caller's tag.
constexpr UINT WM_CAMERA_ACQUISITION = 0x0400 + 200;
// A reading ended: wParam 0 done, 1 failed.
constexpr UINT WM_CAMERA_READING_DONE = 0x0400 + 230;
// Board firmware download: wParam 4 with the total, 2 per character, 3 at
// the end with lParam 0 (complete) or 1 (failed).
constexpr UINT WM_FIRMWARE_PROGRESS = 0x0400 + 610;

namespace orvex::camera {
void PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace orvex::camera
