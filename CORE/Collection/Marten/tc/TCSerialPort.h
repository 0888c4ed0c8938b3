// The thermal cycler's byte link. COM mode runs over a serial back end on the
// device path of the machine's COM1 setting; the link's read and write
// limits are those of the port's time-outs (5 s read, 2 s write). The
// pass-through mode goes through the camera controller's RS-232 port.
#pragma once

#include "SerialLink.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class TCSerialPort {
public:
    enum : uint32_t { kFlagOpen = 1 };
    enum : int { kReadNoData = -1007, kReadNoPort = -1101 };

    // link: the back end (not owned); devicePath: where COM1 is on this machine.
    TCSerialPort(bool passThrough, const std::string& portName, uint32_t baudRate,
                 orvex::serial::ISerialLink* link, const std::string& devicePath);
    virtual ~TCSerialPort();
    TCSerialPort(const TCSerialPort&) = delete;
    TCSerialPort& operator=(const TCSerialPort&) = delete;

    virtual int Open();
    virtual int Close();
    virtual int GetSettings(uint32_t& baudRate, uint32_t& packed);
    virtual int SetSettings();
    virtual int ClearError(uint32_t& errors, uint32_t& status);
    virtual int Purge(uint32_t flags);
    virtual int SetReadTimeout(uint32_t ms);
    virtual uint32_t GetReadTimeout() const;
    virtual int Write(const uint8_t* buffer, uint32_t length);
    virtual int WriteBytes(const uint8_t* buffer, uint32_t length);
    virtual int Read(uint8_t* buffer, uint32_t& length, uint32_t timeout);
    virtual int ReadBytes(uint8_t* buffer, uint32_t& length, uint32_t unused);
    virtual int PurgeAll();
    virtual int Reset();

    // The speaker, for a controller that refuses the pass-through settings.
    void SetBeep(std::function<void(int frequency, int durationMs)> beep) { m_beep = std::move(beep); }
    // Where a modem-line change that failed is noted.
    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }

    // How a pass-through read waits while a run is stopped: a stop must not
    // wait for a cycler that does not answer.
    enum class Waits {
        Normal,      // to its time-out
        Stopping,    // not at all over a controller that does not answer
        Interrupted, // not at all: the read under way ends with what arrived
    };
    void SetWaits(Waits waits) { m_waits.store(waits); }
    // For good: a read over a controller that does not answer ends at once,
    // and any other runs out its time-out in real time too, so that no read
    // outlasts its owner waiting on a clock nobody moves.
    void SetClosing() { m_bClosing.store(true); }

    bool IsOpen() const { return (m_flags & kFlagOpen) != 0; }
    bool IsPassThrough() const { return m_passThrough; }
    const std::string& PortName() const { return m_portName; }

private:
    // One pass-through read of up to length bytes within timeoutMs (the
    // time-out the controller has been given): ccGetRS232's answer.
    int PassThroughRead(uint8_t* buffer, unsigned short length, unsigned short& received, uint32_t timeoutMs);

    std::atomic<Waits> m_waits{Waits::Normal};
    std::atomic<bool> m_bClosing{false};
    uint32_t m_baudRate;
    uint8_t m_parity = 0, m_stopBits = 0, m_byteSize = 8;
    uint32_t m_flags = 0;
    bool m_hasHandle = false;
    uint32_t m_readTotalConstant = 0, m_writeTotalConstant = 0;
    std::string m_portName;
    bool m_passThrough;
    uint32_t m_passThroughBaud;
    uint32_t m_passThroughTimeout = 2000;
    orvex::serial::ISerialLink* m_link;
    std::string m_devicePath;
    int m_lastError = 0;
    std::function<void(int, int)> m_beep;
    std::function<void(const std::string&)> m_log;
};
