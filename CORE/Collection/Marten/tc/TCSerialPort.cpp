/*
 * Carries bytes to and from the thermal cycler by one of two routes fixed at construction: through
 * the CCD controller's RS232 calls, or over a serial link object given by the caller. Open has to
 * come first on the link route, since reads and writes there do nothing without a handle. Both
 * routes leave their last failure in m_lastError, but pass-through calls return 0 even then, so
 * their callers must look at the received length or the stored error.
 */
#include "TCSerialPort.h"

#include "CcdLink.h"
#include "ccdlink.h"

#include <cerrno>
#include <chrono>

namespace {
constexpr uint32_t kPurgeTxRx = 12;
constexpr uint32_t kComReadLimitMs = 5000;
constexpr uint32_t kComWriteLimitMs = 2000;
} // namespace

// Only stores its arguments; no device is touched until Open.
TCSerialPort::TCSerialPort(bool passThrough, const std::string& portName, uint32_t baudRate,
                           orvex::serial::ISerialLink* link, const std::string& devicePath)
    : m_baudRate(baudRate), m_portName(portName.substr(0, 68)), m_passThrough(passThrough),
      m_passThroughBaud(baudRate), m_link(link), m_devicePath(devicePath)
{
}

TCSerialPort::~TCSerialPort() = default;

int TCSerialPort::PassThroughRead(uint8_t* buffer, unsigned short length, unsigned short& received, uint32_t timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    // While this object lives it decides when the controller's wait ends. An interruption ends it
    // at once; closing or stopping ends it as long as nothing has answered. Once there is an
    // answer, closing still lets the read run until timeoutMs has passed. Without any of these
    // states the timeout given here plays no part.
    const orvex::ccdlink::RS232WaitEnder ender([this, start, timeoutMs](bool answered) {
        const Waits waits = m_waits.load();
        const bool closing = m_bClosing.load();
        if (waits == Waits::Interrupted)
            return true;
        if (!answered && (closing || waits == Waits::Stopping))
            return true;
        return closing && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs);
    });
    return ccGetRS232(length, buffer, &received);
}

int TCSerialPort::Open()
{
    if (m_passThrough) {
        ccSetRS232TimeOut(m_passThroughTimeout);
        ccSetRS232Settings(static_cast<int>(m_passThroughBaud), 8, 0, 0);
        if (ccSetRS232Settings(static_cast<int>(m_passThroughBaud), 8, 0, 0)) {
            Purge(kPurgeTxRx);
        } else {
            int code = 0;
            ccGetLastDLLError(&code);
            m_lastError = code;
            if (m_beep)
                m_beep(250, 250);
        }
        m_flags |= kFlagOpen;
        return 0;
    }
    // A second Open keeps the device as it is, with its current time limits.
    if (m_hasHandle) {
        m_flags |= kFlagOpen;
        return 0;
    }
    // Both refusals come before the device is touched and leave m_lastError as it was.
    if (!m_link)
        return ENODEV;
    if (m_devicePath.empty())
        return ENOENT;
    const int error = m_link->Open(m_devicePath, m_baudRate);
    if (error != 0) {
        m_lastError = error;
        return error;
    }
    // Set before ClearError and Purge, which do nothing without a handle.
    m_hasHandle = true;
    // Opening the device resets both limits, so a SetReadTimeout made earlier is lost.
    m_readTotalConstant = kComReadLimitMs;
    m_writeTotalConstant = kComWriteLimitMs;
    // A line without modem signals (a pseudo-terminal, some adapters)
    // cannot raise DTR; the cycler does not need it to answer.
    if (const int dtr = m_link->SetDtr(true); dtr != 0 && m_log)
        m_log("TCSerialPort::Open() : DTR not raised, error " + std::to_string(dtr));
    uint32_t errors = 0, status = 0;
    ClearError(errors, status);
    Purge(kPurgeTxRx);
    m_flags |= kFlagOpen;
    return 0;
}

int TCSerialPort::Close()
{
    if (m_hasHandle) {
        m_link->SetDtr(false);
        m_link->Close();
        m_hasHandle = false;
    }
    m_lastError = 0;
    m_flags &= ~kFlagOpen;
    return 0;
}

int TCSerialPort::GetSettings(uint32_t& baudRate, uint32_t& packed)
{
    baudRate = m_baudRate;
    // Parity sits in the low byte, stop bits in the next and byte size from bit 16 up: 8 data bits
    // with zeros for the others give 0x80000.
    packed = static_cast<uint32_t>(m_parity) | (static_cast<uint32_t>(m_stopBits) << 8) |
             (static_cast<uint32_t>(m_byteSize) << 16);
    return 0;
}

int TCSerialPort::SetSettings() { return -1; }

// Despite the reset outputs, the stored error is returned and stays stored; Close is what clears
// it.
int TCSerialPort::ClearError(uint32_t& errors, uint32_t& status)
{
    errors = 0;
    status = 0;
    if (m_passThrough || !m_hasHandle)
        return -1;
    return m_lastError;
}

int TCSerialPort::Purge(uint32_t)
{
    if (m_passThrough) {
        // Whatever the controller still holds is read off and thrown away
        // before its buffers are cleared.
        ccSetRS232TimeOut(1);
        uint8_t scratch[1024];
        for (int i = 0; i < 3; ++i) {
            unsigned short received = 0;
            PassThroughRead(scratch, sizeof scratch, received, 1);
        }
        // The short timeout served only the draining reads; the normal one must be back before the
        // next real read.
        ccSetRS232TimeOut(m_passThroughTimeout);
        ccRS232PurgeComm();
        return 0;
    }
    if (!m_hasHandle)
        return 0;
    const int error = m_link->Purge();
    if (error != 0)
        m_lastError = error;
    return error;
}

int TCSerialPort::SetReadTimeout(uint32_t ms)
{
    m_readTotalConstant = ms;
    return m_lastError;
}

uint32_t TCSerialPort::GetReadTimeout() const { return m_readTotalConstant; }

int TCSerialPort::Write(const uint8_t* buffer, uint32_t length) { return WriteBytes(buffer, length); }

int TCSerialPort::WriteBytes(const uint8_t* buffer, uint32_t length)
{
    if (m_passThrough) {
        // A send after a failed purge would mix with stale bytes: nothing goes.
        if (length != 0 && buffer && ccRS232PurgeComm())
            ccSendRS232(static_cast<unsigned short>(length), buffer);
        return 0;
    }
    if (length == 0 || !m_hasHandle || !buffer)
        return 0;
    const int error = m_link->Write(buffer, length, static_cast<int>(m_writeTotalConstant));
    if (error != 0)
        m_lastError = error;
    return error;
}

int TCSerialPort::Read(uint8_t* buffer, uint32_t& length, uint32_t timeout) { return ReadBytes(buffer, length, timeout); }

// On entry length is the room in the buffer, on return the bytes received. The timeout argument is
// not used: the link route waits by SetReadTimeout's value, pass-through by its own. A link read
// that ends without error but brings no bytes returns kReadNoData, so 0 there means data arrived.
int TCSerialPort::ReadBytes(uint8_t* buffer, uint32_t& length, uint32_t)
{
    if (m_passThrough) {
        if (length != 0 && buffer) {
            unsigned short received = 0;
            const int ok =
                PassThroughRead(buffer, static_cast<unsigned short>(length & 0xFFFF), received, m_passThroughTimeout);
            length = received;
            if (!ok) {
                int code = 0;
                ccGetLastDLLError(&code);
                m_lastError = code;
            }
        }
        return 0;
    }
    if (length == 0 || !m_hasHandle || !buffer) {
        length = 0;
        return kReadNoPort;
    }
    size_t received = 0;
    const int error = m_link->Read(buffer, length, static_cast<int>(m_readTotalConstant), received);
    length = static_cast<uint32_t>(received);
    if (error != 0) {
        m_lastError = error;
        return error;
    }
    return received == 0 ? kReadNoData : 0;
}

int TCSerialPort::PurgeAll() { return Purge(kPurgeTxRx); }

// Purges while the port is still open, because on the link route a purge after Close would do
// nothing.
int TCSerialPort::Reset()
{
    PurgeAll();
    if (IsOpen())
        Close();
    return Open();
}
