/*
 * Small helpers without state: a result code or string id picks a fixed text by switch, and an
 * unknown one yields an empty string or no box.
 */
#include "CameraDialogs.h"

#include "Clock.h"
#include "Presenter.h"

#include <algorithm>
#include <chrono>

namespace orvex::camera {

std::string LoadLibraryString(int id)
{
    switch (id) {
    case IDS_SUBSYSTEM: return "K4Q KVR Sub-System";
    default: return {};
    }
}

void ShowDigitalIOResult(CWnd& owner, int result)
{
    const char* text = nullptr;
    switch (result) {
    case -103: text = "N_DIGITALIO_CMD_UNKNOWN"; break;
    case -102: text = "N_DIGITALIO_CMD_ERROR"; break;
    case -101: text = "N_DIGITALIO_CMD_FAILED_COMPLETION"; break;
    case -100: text = "N_DIGITALIO_CMD_NOT_SET"; break;
    default: return;
    }
    owner.MessageBox(text, "Digital I/O Test", orvex::mb::OK | orvex::mb::ICONINFORMATION);
}

int SpinStep(int value, bool up)
{
    // From 1, up steps run 2, 4 and on to 65536, which then stays. Down from 3 gives 1, and from 1
    // gives max(1, 0) = 1.
    if (up)
        return value <= 0 ? 1 : value >= 64536 ? value : value * 2;
    return std::max(1, value / 2);
}

void PauseWithWaitCursor(int milliseconds)
{
    orvex::BusyScope busy;
    orvex::Clock().SleepFor(std::chrono::milliseconds(milliseconds));
}

} // namespace orvex::camera
