// A camera controller in memory: the same transport interface as the USB
// back end, answering the controller's vendor requests, streaming frames on
// its image endpoint and carrying the RS-232 and digital I/O links to peers
// the caller provides. Faults are injected on demand. Thread-safe.
#pragma once

#include "UsbTransport.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace orvex::usb {

class SimulatedController : public ITransport {
public:
    // One transfer as the device saw it.
    struct Request {
        bool control = true;
        uint8_t requestType = 0, request = 0;
        uint16_t value = 0, index = 0;
        uint8_t endpoint = 0;       // bulk only
        int length = 0;             // bytes asked for
        std::vector<uint8_t> data;  // bytes sent (host to device)
        int result = 0;             // bytes moved or negative error
    };
    // Hang stalls like Stall but ignores aborts (only the time-out or an unplug ends it).
    enum class BulkFault { Fail, Short, Stall, Hang };
    // Value of a full-frame pixel (column 0-775, line 0-243).
    using FrameSource = std::function<uint16_t(int column, int line)>;

    static constexpr int kFrameColumns = 776;
    static constexpr int kFrameLines = 244;
    static constexpr int kHeaderWords = 9;
    static constexpr int kSpareWords = 87;
    static constexpr int kStreamBytes = 378880; // 9 + 189344 + 87 words
    static constexpr int kLastPieceBytes = 1024;

    // bootMode: the controller as it powers up, before its firmware.
    explicit SimulatedController(bool bootMode = false);

    bool Open(std::string* reason) override;
    int ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                        uint16_t length, unsigned timeoutMs) override;
    int BulkTransfer(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs) override;
    void Abort(uint8_t endpoint) override;
    bool ClearHalt(uint8_t endpoint) override;
    void Close() override;

    // ---- identity and descriptors ----
    void SetBootIds(uint16_t vendor, uint16_t product);
    void SetFirmwareIds(uint16_t vendor, uint16_t product);
    bool InBootMode() const;
    // Opens that fail while the controller re-enumerates after its 8051 is
    // released with firmware in RAM (3 by default).
    void SetReenumerationOpens(int opens);
    // Replaces the configuration descriptor (all of it, as the device sends
    // it); and the device descriptor's 18 bytes.
    void SetConfigurationDescriptor(std::vector<uint8_t> bytes);
    void SetDeviceDescriptor(std::vector<uint8_t> bytes);
    // A configuration with one interface and these endpoints (64-byte bulk).
    static std::vector<uint8_t> MakeConfiguration(const std::vector<uint8_t>& endpoints);

    // ---- memory ----
    std::vector<uint8_t> Ram() const;            // the 8051's 64 KiB
    bool CoreHeld() const;
    uint8_t Register(uint16_t address) const;     // 64 KiB of registers
    void SetRegister(uint16_t address, uint8_t value);
    uint32_t Selector(int selector) const;        // last value set, or what a getter answers
    void SetSelector(int selector, uint32_t value);
    void SetErrorWord(uint32_t word);
    std::vector<uint8_t> I2C(uint16_t address) const;
    void SetI2C(uint16_t address, std::vector<uint8_t> bytes);

    // ---- frames ----
    void SetFrameSource(FrameSource source); // also drops a painter
    // A whole full frame at once (line by line, kFrameColumns a line), for
    // the exposure the host last set. Called under the controller's lock:
    // it must not call back into the controller. Takes the place of the
    // pixel source until a source is set again.
    using FramePainter = std::function<void(uint32_t exposureMs, std::vector<uint16_t>& frame)>;
    void SetFramePainter(FramePainter painter);
    // The words a frame stream carries for the current source.
    std::vector<uint16_t> StreamWords() const;

    // ---- RS-232 and digital I/O ----
    // The peer answers every block the host sends with bytes the controller
    // then holds for the host.
    void SetRs232Peer(std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> peer);
    void PeerSend(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Rs232Sent() const;
    size_t Rs232Held() const;
    // The digital I/O board: sees each byte written to 0x4012 and answers in 0x4015.
    void SetDigitalPeer(std::function<uint8_t(uint8_t)> peer);
    // A board that changes what it shows while it is polled: each read of
    // 0x4015 takes the byte it shows then (under the controller's lock).
    void SetDigitalReadPeer(std::function<uint8_t()> peer);

    // ---- faults ----
    void FailOpens(int count); // -1: every open fails
    // The next count control requests with this request (and, when index is
    // not -1, this index) fail with a stall; short instead answers half the
    // asked length.
    void FailRequest(uint8_t request, int index = -1, int count = 1, bool shortAnswer = false);
    // The nth bulk read from now (1: the next one) fails, comes back short or
    // stalls until aborted or timed out.
    void FailBulkRead(int nth, BulkFault fault);
    void Unplug();
    void Plug();
    // Stalled reads waiting right now.
    int Stalled() const;

    std::vector<Request> Log() const;
    void ClearLog();
    int OpenCount() const;  // successful opens so far
    int OpenHandles() const; // opens not yet closed

private:
    int Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                uint16_t length);
    int Vendor(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length);
    int Descriptor(uint16_t value, uint16_t index, uint8_t* data, uint16_t length);
    void WriteRegister(uint16_t address, uint8_t value);
    void ArmFrame();
    int Answer(uint8_t* data, uint16_t length, const uint8_t* bytes, size_t count);
    void Record(Request r);

    mutable std::mutex m_mutex;
    std::condition_variable m_abort;
    bool m_boot;
    uint16_t m_bootVendor = 0x1209, m_bootProduct = 0x0001;
    uint16_t m_fwVendor = 0x1209, m_fwProduct = 0x0002;
    int m_reenumOpens = 3, m_absentOpens = 0;
    bool m_held = false, m_ramWritten = false;
    std::vector<uint8_t> m_config, m_device;
    std::vector<uint8_t> m_ram, m_regs;
    std::map<int, uint32_t> m_selectors;
    uint32_t m_errorWord = 0;
    std::map<uint16_t, std::vector<uint8_t>> m_i2c;
    FrameSource m_source;
    FramePainter m_painter;
    std::vector<uint8_t> m_stream;
    size_t m_streamPos = 0;
    bool m_armed = false;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> m_rsPeer;
    std::deque<uint8_t> m_rsHeld, m_rsReleased;
    std::vector<uint8_t> m_rsSent;
    std::function<uint8_t(uint8_t)> m_dioPeer;
    std::function<uint8_t()> m_dioReadPeer;
    int m_failOpens = 0;
    struct RequestFault { uint8_t request; int index; int count; bool shortAnswer; };
    std::vector<RequestFault> m_requestFaults;
    std::map<int, BulkFault> m_bulkFaults; // keyed by bulk read number
    int m_bulkReads = 0;
    bool m_unplugged = false;
    std::map<uint8_t, int> m_aborts;
    int m_stalled = 0;
    int m_opens = 0, m_handles = 0;
    std::vector<Request> m_log;
};

} // namespace orvex::usb
