// Module state and the device access every cc function shares.
#pragma once

#include "CcdLink.h"
#include "CcdLinkTesting.h"

#include <atomic>
#include <optional>
#include <vector>

namespace orvex::ccd {

// Last-error codes.
enum Code : int {
    INIT_DLL_ERROR = 1,
    FAILED_OPEN_DRIVER = 2,
    FAILED_VENDER_REQUEST = 3,
    BAD_PARAMETERS = 4,
    USB_BUZY = 5,
    BULK_READ_ERROR = 6,
    NO_RS232_PIPE = 7,
    RS232_SHORT = 8,
    FIRMWARE_FILE_MISSING = 9,
    FIRMWARE_DOWNLOAD_FAILED = 10,
    BAD_HEX_FILE = 11,
    OS_NOT_SUPPORTED = 12,
    OS_VERSION_INFO = 13,
    PIXEL_RAM_LOAD = 14,
    NO_PIXEL_RAM_FILE = 17,
    GET_DESCRIPTORS_FAILED = 20,
};

constexpr unsigned kControlTimeoutMs = 5000;
constexpr int kPipeTableBytes = 296;
constexpr int kMaxPipes = 14;

struct Pipe {
    uint8_t address = 0, attributes = 0, interval = 0;
    uint16_t maxPacket = 0;
};

struct Module {
    std::atomic<int> initialised{0};
    std::atomic<int> lastError{0};
    std::atomic<int> imagePipe{0};
    std::atomic<int> rsOutPipe{-1};
    std::atomic<int> rsInPipe{-1};
    std::atomic<double> rsTimeout{1.0};
    std::atomic<unsigned> exposureMs{0};
};
Module& M();
void SetError(int code);

// Settings, folder, version and the cached pipe table, read under a lock.
usb::ControllerSettings Settings();
std::filesystem::path Folder();
ccdlink::PlatformVersion Version();
void ResetModule();

// One open of the controller for the length of one operation: code 2 when
// it does not open; closed again on every path.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    explicit operator bool() const { return m_open; }
    usb::ITransport* operator->() const { return m_transport.get(); }

private:
    std::shared_ptr<usb::ITransport> m_transport;
    bool m_open = false;
};

// A transfer length from 0 to max with a buffer when not 0; else code 4.
bool LengthFits(int length, const void* data, int max);

// A vendor request (0xB0 to 0xB6) in its own session: 1, or 0 with code 2
// (no device), 3 (refused or short) or 4 (length outside 0 to 255).
int VendorRequest(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int length);
// The same over an open session.
int VendorRequest(Session& session, bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                  int length);
// Controller command 0xB0 with its selector, no checks.
int Command(bool in, int selector, uint16_t value, uint8_t* data, int length);

// The controller's descriptors; false on any failed step.
bool ReadDescriptors(Session& session, DeviceDescriptors& record);
// The walk over a configuration as the device returned it.
bool WalkConfiguration(const uint8_t* config, size_t returned, DeviceDescriptors& record,
                       std::vector<Pipe>& pipes);
// Endpoint of a pipe index of the pipe table (read when not known yet).
std::optional<uint8_t> PipeEndpoint(Session& session, int index);
// Bulk transfer of exactly length bytes through a pipe index.
// A pipe of the other direction refuses, so a read never sends the buffer out.
bool Bulk(Session& session, bool in, int pipe, uint8_t* data, int length, unsigned timeoutMs);

uint16_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);
void Put16(uint8_t* p, uint16_t v);
void Put32(uint8_t* p, uint32_t v);

// The acquisition object.
bool AcqBusy();
bool AcqRunning();
void AcqSetEvents(ccEventHandle readoutDone, ccEventHandle imageReady);
void AcqStart();
int AcqStartAcquisition();
int AcqShutdown(unsigned long timeoutMs);
void AcqStop();      // ends the thread and clears the stored frames
void AcqStopThread(); // ends the thread only

// Init then busy check of the commands; 0 with the code when either fails.
bool CheckInitAndBusy();

} // namespace orvex::ccd
