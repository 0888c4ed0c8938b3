// What the camera manager and the tests set up around the cc functions:
// the transport, the folder of the firmware and script files and the
// platform version behind the settle wait. Test-only controls are in
// CcdLinkTesting.h.
#pragma once

#include "UsbTransport.h"
#include "ccdlink.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace orvex::ccdlink {

// Machine settings of the link; the transport is made from them at the
// first call unless one was installed.
CCDLINK_API void SetControllerSettings(const usb::ControllerSettings& settings);
CCDLINK_API usb::ControllerSettings ControllerSettingsInUse();
// Installs the transport every call goes through (null: make one from the
// settings again at the next call).
CCDLINK_API void SetTransport(std::shared_ptr<usb::ITransport> transport);
// The folder holding "Firmware.hex", "PixelRam", "ScanRam" and "StartState".
CCDLINK_API void SetFirmwareFolder(const std::filesystem::path& folder);
// Why the last open of the controller failed, for the log.
CCDLINK_API std::string LastOpenFailure();

// The host's version as the settle wait after a download reads it.
struct PlatformVersion {
    bool readable = true;
    int platform = 0; // 0 other platform, 1 Windows 9x family, 2 Windows NT family
    int major = 0;
    int minor = 0;
};
CCDLINK_API void SetPlatformVersion(const PlatformVersion& version);

// The acquisition thread's exit code, -1 while none has ended.
CCDLINK_API int AcquisitionExitCode();

// What may end a wait of ccGetRS232 on this thread before its time-out, for
// the life of the object: asked at every poll with whether the controller
// answered that poll's count request. True ends the wait as a short read
// (code 8) with the bytes the controller holds. Scopes nest; the innermost
// is asked.
class CCDLINK_API RS232WaitEnder {
public:
    explicit RS232WaitEnder(std::function<bool(bool answered)> ends);
    ~RS232WaitEnder();
    RS232WaitEnder(const RS232WaitEnder&) = delete;
    RS232WaitEnder& operator=(const RS232WaitEnder&) = delete;

    // The innermost scope's answer on this thread; false without one.
    static bool Ends(bool answered);

private:
    std::function<bool(bool)> m_ends;
    RS232WaitEnder* m_outer;
};

} // namespace orvex::ccdlink
