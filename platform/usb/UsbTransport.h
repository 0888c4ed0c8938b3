// The seam between the camera controller library and the USB stack: one
// controller per process, reached by control and bulk transfers. The libusb
// back end drives real hardware; the simulated controller stands in for it in
// tests and when the instrument runs without a camera.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvex::usb {

// Negative results of the transfers (libusb's numbering, so a log line reads
// the same whichever back end produced it).
enum TransferError : int {
    kErrorIo = -1,
    kErrorInvalid = -2,
    kErrorNoDevice = -4,
    kErrorTimeout = -7,
    kErrorOverflow = -8,
    kErrorPipe = -9,
    kErrorInterrupted = -10,
    kErrorNoMemory = -11,
};

class ITransport {
public:
    virtual ~ITransport() = default;

    // Opens (or shares) the controller; false when no matching device
    // opens, with the reason in *reason when given.
    virtual bool Open(std::string* reason) = 0;
    // A control transfer; answers the bytes moved in the data stage, or a
    // negative TransferError.
    virtual int ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                uint8_t* data, uint16_t length, unsigned timeoutMs) = 0;
    // A bulk transfer on an endpoint (bit 7 set: device to host); answers the
    // bytes moved, or a negative TransferError when nothing moved.
    virtual int BulkTransfer(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs) = 0;
    // Ends every pending transfer of the endpoint with a failure.
    virtual void Abort(uint8_t endpoint) = 0;
    // Clears the endpoint's halt condition (the old driver's pipe reset).
    virtual bool ClearHalt(uint8_t endpoint) = 0;
    // Balances one successful Open.
    virtual void Close() = 0;
};

// Machine settings of the controller link (subkey "Camera Controller").
struct ControllerSettings {
    uint16_t vendorId = 0x1209;        // "Vendor Id": the controller running its firmware
    uint16_t productId = 0x0002;       // "Product Id"
    int bootVendorId = -1;             // "Boot Vendor Id": the controller before its firmware; -1 none
    int bootProductId = -1;            // "Boot Product Id"
    int interfaceNumber = 0;           // "Interface"
    int alternateSetting = 0;          // "Alternate Setting"
    unsigned bulkTimeoutMs = 10000;    // "Bulk Time-out"
    unsigned reenumerationTimeoutMs = 10000; // "Re-enumeration Time-out"
    std::string transport = "usb";     // "Transport": "usb" or "simulated"
};

// The libusb-1.0 back end.
std::shared_ptr<ITransport> CreateLibusbTransport(const ControllerSettings& settings);
// The back end the settings name ("simulated" gives a SimulatedController
// already running its firmware; anything else the libusb one).
std::shared_ptr<ITransport> CreateTransport(const ControllerSettings& settings);

} // namespace orvex::usb
