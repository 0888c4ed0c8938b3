// The controller on real hardware through libusb-1.0. One claimed handle is
// shared by every thread of the process; when the device goes away (unplug,
// or re-enumeration after a firmware download) the handle is dropped as soon
// as nobody uses it and the next Open looks for the device again.
#include "SimulatedController.h"
#include "UsbTransport.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace orvex::usb {

namespace {

// m_mutex guards the handle, its use count and the pending list, but transfers wait outside it so
// that Abort and other threads can act meanwhile. Each successful Open needs one Close, and a
// caller may use the transport only between the two: its count is what keeps the handle from being
// closed under a running transfer.
class LibusbTransport : public ITransport {
public:
    explicit LibusbTransport(const ControllerSettings& settings) : m_settings(settings) {}

    ~LibusbTransport() override
    {
        // The handle must be closed before the context it belongs to.
        std::lock_guard<std::mutex> lock(m_mutex);
        DropHandle();
        if (m_context)
            libusb_exit(m_context);
    }

    bool Open(std::string* reason) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_context) {
            const int rc = libusb_init(&m_context);
            if (rc != 0) {
                m_context = nullptr;
                return Fail(reason, std::string("libusb_init: ") + libusb_strerror(rc));
            }
        }
        // Close already drops a stale handle. This covers a transfer that notices the loss only
        // after the last Close.
        if (m_handle && m_stale && m_refs == 0)
            DropHandle();
        if (m_handle) {
            // Others still count on the lost handle, so no new one is opened until they have all
            // closed.
            if (m_stale)
                return Fail(reason, "controller went away while in use");
            ++m_refs;
            return true;
        }
        // Holds the last reason met: a matching device that fails to open or claim replaces this
        // text.
        std::string why = "no camera controller found";
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(m_context, &list);
        if (count < 0)
            return Fail(reason, std::string("libusb_get_device_list: ") + libusb_strerror(static_cast<int>(count)));
        for (ssize_t i = 0; i < count && !m_handle; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list[i], &d) != 0 || !Matches(d))
                continue;
            libusb_device_handle* h = nullptr;
            int rc = libusb_open(list[i], &h);
            if (rc != 0) {
                why = std::string("libusb_open: ") + libusb_strerror(rc);
                continue;
            }
            libusb_set_auto_detach_kernel_driver(h, 1);
            rc = libusb_claim_interface(h, m_settings.interfaceNumber);
            // Alternate setting 0 sends no request and leaves the interface as the claim found it.
            if (rc == 0 && m_settings.alternateSetting != 0)
                rc = libusb_set_interface_alt_setting(h, m_settings.interfaceNumber, m_settings.alternateSetting);
            if (rc != 0) {
                why = std::string("libusb_claim_interface: ") + libusb_strerror(rc);
                libusb_close(h);
                continue;
            }
            m_handle = h;
        }
        // Dropping the list's device references is harmless to m_handle, since an open handle
        // keeps its own.
        libusb_free_device_list(list, 1);
        if (!m_handle)
            return Fail(reason, why);
        m_stale = false;
        m_refs = 1;
        return true;
    }

    // An extra Close does nothing. A healthy handle stays open at count 0, so the next Open reuses
    // it without a search.
    void Close() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_refs > 0)
            --m_refs;
        if (m_refs == 0 && m_stale)
            DropHandle();
    }

    int ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                        uint16_t length, unsigned timeoutMs) override
    {
        libusb_device_handle* h = Handle();
        if (!h)
            return kErrorNoDevice;
        const int rc = libusb_control_transfer(h, requestType, request, value, index, data, length, timeoutMs);
        Note(rc);
        return rc;
    }

    // Uses an asynchronous transfer and waits for it here, because a blocking libusb call could
    // not be cancelled by Abort from another thread. Answers the bytes moved or a negative error.
    int BulkTransfer(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs) override
    {
        libusb_device_handle* h = Handle();
        if (!h)
            return kErrorNoDevice;
        libusb_transfer* t = libusb_alloc_transfer(0);
        if (!t)
            return kErrorNoMemory;
        int completed = 0;
        libusb_fill_bulk_transfer(t, h, endpoint, data, length, &LibusbTransport::Done, &completed, timeoutMs);
        {
            // Listed before submission so that Abort can find the transfer from the moment it is
            // under way.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.push_back(t);
        }
        int rc = libusb_submit_transfer(t);
        if (rc == 0) {
            // Even after a cancel the loop runs on until the callback has set completed: until
            // then libusb still owns the transfer and the caller's buffer.
            while (!completed) {
                if (libusb_handle_events_completed(m_context, &completed) < 0) {
                    libusb_cancel_transfer(t);
                }
            }
        }
        {
            // Taken off the list before it is freed; Abort walks the list under the same lock and
            // so cannot reach a freed transfer.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), t), m_pending.end());
        }
        if (rc == 0) {
            const int moved = t->actual_length;
            // Data that arrived before a timeout or cancel is not lost: 512 of 1024 bytes gives
            // 512, and only 0 bytes gives the error.
            switch (t->status) {
            case LIBUSB_TRANSFER_COMPLETED: rc = moved; break;
            case LIBUSB_TRANSFER_TIMED_OUT: rc = moved > 0 ? moved : kErrorTimeout; break;
            case LIBUSB_TRANSFER_CANCELLED: rc = moved > 0 ? moved : kErrorInterrupted; break;
            case LIBUSB_TRANSFER_STALL: rc = kErrorPipe; break;
            case LIBUSB_TRANSFER_NO_DEVICE: rc = kErrorNoDevice; break;
            case LIBUSB_TRANSFER_OVERFLOW: rc = kErrorOverflow; break;
            default: rc = kErrorIo; break;
            }
        }
        libusb_free_transfer(t);
        Note(rc);
        return rc;
    }

    // Only asks for the cancel. The thread waiting in BulkTransfer sees the transfer end and works
    // out the result.
    void Abort(uint8_t endpoint) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (libusb_transfer* t : m_pending)
            if (t->endpoint == endpoint)
                libusb_cancel_transfer(t);
    }

    bool ClearHalt(uint8_t endpoint) override
    {
        libusb_device_handle* h = Handle();
        if (!h)
            return false;
        const int rc = libusb_clear_halt(h, endpoint);
        Note(rc);
        return rc == 0;
    }

private:
    // Runs during event handling, perhaps on another thread's event loop. user_data points at a
    // local of BulkTransfer, which therefore may not return first.
    static void LIBUSB_CALL Done(libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }

    bool Matches(const libusb_device_descriptor& d) const
    {
        if (d.idVendor == m_settings.vendorId && d.idProduct == m_settings.productId)
            return true;
        // A negative boot id switches this second match off. Otherwise a controller that has not
        // yet received its firmware is found too.
        return m_settings.bootVendorId >= 0 && m_settings.bootProductId >= 0 &&
               d.idVendor == m_settings.bootVendorId && d.idProduct == m_settings.bootProductId;
    }

    bool Fail(std::string* reason, const std::string& why)
    {
        if (reason)
            *reason = why;
        return false;
    }

    // Gives null without an outstanding Open or once the device is lost, so later transfers fail
    // at once.
    libusb_device_handle* Handle()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_refs > 0 && !m_stale ? m_handle : nullptr;
    }

    // Marks the handle only; closing it here could pull it from under another thread's transfer.
    void Note(int rc)
    {
        if (rc == LIBUSB_ERROR_NO_DEVICE) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stale = true;
        }
    }

    // The caller must hold m_mutex, and no transfer may be running on the handle.
    void DropHandle()
    {
        if (!m_handle)
            return;
        libusb_release_interface(m_handle, m_settings.interfaceNumber);
        libusb_close(m_handle);
        m_handle = nullptr;
        m_stale = false;
    }

    ControllerSettings m_settings;
    std::mutex m_mutex;
    libusb_context* m_context = nullptr;
    libusb_device_handle* m_handle = nullptr;
    // Opens not yet matched by a Close.
    int m_refs = 0;
    bool m_stale = false;
    std::vector<libusb_transfer*> m_pending;
};

} // namespace

std::shared_ptr<ITransport> CreateLibusbTransport(const ControllerSettings& settings)
{
    return std::make_shared<LibusbTransport>(settings);
}

// Only the exact text "simulated" picks the simulation, started outside boot mode; any other value
// means real hardware.
std::shared_ptr<ITransport> CreateTransport(const ControllerSettings& settings)
{
    if (settings.transport == "simulated")
        return std::make_shared<SimulatedController>(false);
    return CreateLibusbTransport(settings);
}

} // namespace orvex::usb
