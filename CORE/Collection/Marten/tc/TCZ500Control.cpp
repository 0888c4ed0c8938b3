/*
 * Speaks the cycler's request and reply protocol over the serial link. A command is framed in
 * m_writeBuffer, sent, and answered into m_readBuffer; _exchange then checks the reply's length,
 * checksum and message id, and resets the link when one of them is wrong. The typed reads for
 * version, status and mode sit on top and parse the payload from offset 20 while they still hold
 * the exchange mutex. m_nUnexpectedReplyMsgCount links one exchange to the next: failures raise
 * it, a good reply clears it, and while it is not 0 the line is purged before the next write.
 */
#include "TCZ500Control.h"

#include "Clock.h"
#include "TCSettings.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kEraseAllowanceMs = 60000;
constexpr int kEraseReadSliceMs = 5000;

using orvex::tc::Format;

// Each byte as "%02x " into at most 2048 characters; stops before a byte
// that would not fit.
std::string HexDump(const uint8_t* p, int count)
{
    if (count <= 0)
        return "empty";
    std::string text;
    char cell[4];
    // A byte takes three characters, so the dump ends after 682 bytes, at 2046 characters.
    for (int i = 0; i < count && text.size() + 3 <= 2048; ++i) {
        std::snprintf(cell, sizeof cell, "%02x ", p[i]);
        text += cell;
    }
    return text;
}

} // namespace

void TCZ500Control::SetSinks(LogSink z500Log, LogSink errorLog, BeepSink beep)
{
    m_z500Log = std::move(z500Log);
    m_errorLog = std::move(errorLog);
    m_beep = std::move(beep);
}

// A sink replaces the file. Without one, a log number of 0, the initial value, means that nothing
// is written. The line goes through "%s" because its own text must not be read as a format.
void TCZ500Control::Log(const std::string& line)
{
    if (m_z500Log)
        m_z500Log(line);
    else if (m_logNumber > 0)
        WriteZ500Log(false, m_logNumber, "%s", line.c_str());
}

void TCZ500Control::Beep(int frequency, int durationMs)
{
    // The leading :: reaches the global speaker function; a plain Beep here would call this method
    // again.
    if (m_beep)
        m_beep(frequency, durationMs);
    else
        ::Beep(static_cast<unsigned>(frequency), static_cast<unsigned>(durationMs));
}

void TCZ500Control::Wait(int ms) { orvex::Clock().SleepFor(std::chrono::milliseconds(ms)); }

// Returns the frame's length, or 0 for a payload that does not fit. _sendCommand writes nothing
// for a length of 0, and _exchange then reports -2.
int TCZ500Control::_buildCommand(uint16_t id, const uint8_t* payload, int length)
{
    std::memset(m_writeBuffer, 0, sizeof m_writeBuffer);
    if (length < 0 || length > z500::kMaxPayload) {
        // No message of the system comes near; a frame that cannot be held
        // is not sent at all.
        m_nWriteBufferLen = 0;
        return 0;
    }
    m_message.length = static_cast<uint16_t>(length + 15);
    m_message.msgId = id;
    m_message.index = 0;
    // The number goes up with each frame built, so a repeated _exchange carries a new one. A
    // packet that must keep its number needs _repeatSequence first.
    m_message.sequence = ++m_sequence;
    if (payload && length > 0)
        std::memcpy(m_message.payload, payload, static_cast<size_t>(length));
    else
        m_message.payload[0] = 0;
    const auto frame = z500::PackFrame(id, 0, m_message.sequence, payload && length > 0 ? m_message.payload : nullptr,
                                       static_cast<size_t>(length));
    std::memcpy(m_writeBuffer, frame.data(), frame.size());
    m_nWriteBufferLen = static_cast<int>(frame.size());
    return m_nWriteBufferLen;
}

// Returns the bytes received, which may be fewer than expected; judging them is left to _exchange.
// The old reply is cleared first, so a silent cycler cannot leave the previous answer in the
// buffer.
int TCZ500Control::_sendCommand(int frameLength, int expectedBytes)
{
    std::memset(m_readBuffer, 0, sizeof m_readBuffer);
    m_readBytes = 0;
    if (!m_link || frameLength <= 0) {
        _traceExchange();
        return 0;
    }
    // After a failed exchange, late bytes of the old reply may still arrive. Left on the line,
    // they would be taken for the start of the next one.
    if (m_nUnexpectedReplyMsgCount != 0) {
        m_link->PurgeAll();
        Log(Format("_sendCommand() : nUnexpectedReplyMsgCount=%d,  bytes read=%d, will Purge line",
                   m_nUnexpectedReplyMsgCount, 256));
    }
    m_link->WriteBytes(m_writeBuffer, static_cast<uint32_t>(frameLength));
    if (expectedBytes > 0) {
        // length goes in as the number of bytes wanted and comes back as the number received. The
        // cap keeps the read within m_readBuffer.
        uint32_t length = static_cast<uint32_t>(std::min(expectedBytes, z500::kBufferSize));
        m_link->ReadBytes(m_readBuffer, length, 0);
        m_readBytes = static_cast<int>(length);
    }
    _traceExchange();
    return m_readBytes;
}

bool TCZ500Control::ReplySumMatches(int replyBytes) const
{
    if (replyBytes < z500::kFrameOverhead)
        return false;
    // The 7 bytes left out are the 6 lead bytes and the checksum itself: a reply of 30 bytes is
    // summed over offsets 6 to 28 and compared with the byte at 29.
    return m_readBuffer[replyBytes - 1] == z500::Checksum(m_readBuffer + 6, static_cast<size_t>(replyBytes - 7));
}

// Wipes the failed reply as well as resetting the link, so callers have to go by the result code
// and not by the buffer.
void TCZ500Control::Recover()
{
    if (m_link)
        m_link->Reset();
    Log(Format("Forced Recovery, m_nUnexpectedReplyMsgCount=%d", m_nUnexpectedReplyMsgCount));
    std::memset(m_readBuffer, 0, sizeof m_readBuffer);
    m_readBytes = 0;
}

// Returns 0 for a well-formed reply, -2 for a wrong length, -4 for a wrong checksum and -7 for
// another message's id. The checks run in that order because the sum is meaningless on a short
// reply, and the id cannot be relied on until the sum is right. An error code inside a well-formed
// reply is traced but does not change the result.
int TCZ500Control::_exchange(uint16_t id, int expectedPayload, const uint8_t* payload, int length)
{
    // The mutex is recursive because the typed reads already hold it when they call here.
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    const int frame = _buildCommand(id, payload, length);
    const int expected = expectedPayload + z500::kFrameOverhead;
    const int read = _sendCommand(frame, expected);
    int result = 0;
    if (read != expected) {
        result = -2;
        ++m_nUnexpectedReplyMsgCount;
        Log(Format("dwActualReadBytes != dwExpectedResponseBytes, m_nUnexpectedReplyMsgCount=%d",
                   m_nUnexpectedReplyMsgCount));
    } else if (!ReplySumMatches(read)) {
        result = -4;
        ++m_nUnexpectedReplyMsgCount;
        Log("nZ500CheckSum != nCalculatedCheckSum");
        Beep(100, 100);
    } else if (z500::GetU16(m_readBuffer + 12) != id) {
        result = -7;
        ++m_nUnexpectedReplyMsgCount;
        Log("eMsgID != nReplyCmd");
        Beep(100, 100);
    } else {
        m_nUnexpectedReplyMsgCount = 0;
        return 0;
    }
    Recover();
    return result;
}

void TCZ500Control::_traceExchange()
{
    // The cycler's error code is a signed 16-bit value at offset 14, so 0xFFFE reads as -2. A
    // reply of fewer than 16 bytes does not hold it and is traced as code 0.
    const int code = m_readBytes >= 16 ? static_cast<int16_t>(z500::GetU16(m_readBuffer + 14)) : 0;
    static const uint8_t kLead[6] = {0x58, 0x58, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(m_writeBuffer, kLead, sizeof kLead) != 0)
        Log("warning: header is not = [X][X][255][255][255][255]");
    if (m_nWriteBufferLen <= 0)
        Log("m_nWriteBufferLen <= 0");
    const std::string out = HexDump(m_writeBuffer, m_nWriteBufferLen);
    const std::string in = HexDump(m_readBuffer, m_readBytes);
    // The log's INDEX shows the sequence number; the message's own index field is set to 0 for
    // each frame.
    const int sequence = static_cast<int>(m_message.sequence);
    if (code == 0) {
        Log(Format("[OUT:ID=%d,INDEX=%d:BYTES=%d] ", m_message.msgId, sequence, m_nWriteBufferLen) + out);
        Log(Format("[IN:BYTES=%d] ", m_readBytes) + in);
        return;
    }
    Log(Format("error [OUT:ID=%d,INDEX=%d:BYTES=%d] ", m_message.msgId, sequence, m_nWriteBufferLen) + out);
    Log(Format("error [ERR(%d)IN:BYTES=%d] ", code, m_readBytes) + in);
    Beep(50, 50);
    // Without a sink, the error log file is written only when the control has an owner.
    if (m_errorLog)
        m_errorLog(Format("Thermal Cycler Error = %d", code));
    else if (m_owner)
        WriteErrorLog("Thermal Cycler Error = %d", code);
}

int TCZ500Control::_sendSimpleCommand(uint16_t id)
{
    // The exchange has already traced, beeped and reset the link; the
    // caller learns of a silent cycler from the failure count.
    _exchange(id, 0, nullptr, 0);
    return 0;
}

int TCZ500Control::_getVersion(TCVersionRecord& version)
{
    // Held until the payload is parsed: another thread's exchange in between would overwrite
    // m_readBuffer.
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    Log("Get Version Called");
    int result = _exchange(TC_GET_VERSION, z500::kVersionPayload, nullptr, 0);
    // Only a checksum failure is worth one more try here. A wrong length or id is reported at
    // once, and the three codes all become -1 for the caller.
    if (result == -4)
        result = _exchange(TC_GET_VERSION, z500::kVersionPayload, nullptr, 0);
    if (result != 0)
        return -1;
    z500::ParseVersion(m_readBuffer + 20, version);
    return 0;
}

int TCZ500Control::_getStatus(TCZ500Status* status)
{
    if (!status)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    int result = _exchange(TC_GET_STATUS, z500::kStatusPayload, nullptr, 0);
    if (result == -4)
        result = _exchange(TC_GET_STATUS, z500::kStatusPayload, nullptr, 0);
    if (result != 0)
        return result;
    z500::ParseStatus(m_readBuffer + 20, *status);
    // A cover below 990 overrides the reported state: 989 gives state 3, 990 leaves it as sent.
    // This comes before the test statistics, which therefore see the adjusted state.
    if (status->coverTemp < 990)
        status->state = 3;
    _updateTestStatistics(*status);
    return 0;
}

int TCZ500Control::_getMode()
{
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    int result = _exchange(TC_GET_MODE, z500::kModePayload, nullptr, 0);
    if (result == -4)
        result = _exchange(TC_GET_MODE, z500::kModePayload, nullptr, 0);
    if (result != 0)
        return 0;
    const char* mode = reinterpret_cast<const char*>(m_readBuffer + 20);
    // Compares four characters in either case, so "appl" also gives 2 and the payload needs no
    // terminator. 0 covers both an unknown mode and a failed exchange.
    if (strncasecmp(mode, "BOOT", 4) == 0)
        return 1;
    if (strncasecmp(mode, "APPL", 4) == 0)
        return 2;
    return 0;
}

bool TCZ500Control::_isMethodActive(const TCZ500Status& status)
{
    // The sequencer value decides where it is one of those listed; the state counts only for the
    // rest. Sequencer 8 with state 3 is not active, sequencer 3 with state 3 is.
    switch (status.sequencer) {
    case 1:
    case 2:
    case 4:
        return true;
    case 0:
    case 8:
        return false;
    default:
        return status.state == 3 || status.state == 4;
    }
}

// -1 says that an abort was sent, not that something failed. The two waits hold the caller for two
// seconds after it.
int TCZ500Control::_abortIfRunning(const TCZ500Status& status)
{
    if (!_isMethodActive(status))
        return 0;
    _sendSimpleCommand(TC_ABORT_METHOD);
    Wait(1000);
    Wait(1000);
    return -1;
}

void TCZ500Control::_reboot()
{
    Log("Reboot Z500 _reboot() called");
    // One repeat after a failure of whatever kind, unlike the typed reads, which repeat only on a
    // bad checksum.
    if (_exchange(TC_REBOOT, 0, nullptr, 0) != 0)
        _exchange(TC_REBOOT, 0, nullptr, 0);
}

bool TCZ500Control::_enterBoot()
{
    // The result is not looked at because the mode read that follows settles whether the cycler is
    // in its boot mode.
    _exchange(TC_ENTER_BOOT, 0, nullptr, 0);
    return _getMode() == 1;
}

// Does its own write and reads instead of calling _exchange, which would read once, count a slow
// erase as a failure and reset the link while the cycler is still busy.
bool TCZ500Control::_eraseForDownload(bool withBootBlock)
{
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    const int frame = _buildCommand(withBootBlock ? TC_ERASE_WITH_BOOT : TC_ERASE_APPLICATION, nullptr, 0);
    std::memset(m_readBuffer, 0, sizeof m_readBuffer);
    m_readBytes = 0;
    if (!m_link)
        return false;
    m_link->WriteBytes(m_writeBuffer, static_cast<uint32_t>(frame));
    bool answered = false;
    // 60000 / 5000 + 1 makes at most 13 reads, about 65 seconds when each runs out a 5-second
    // time-out. The first full reply ends the loop.
    for (int i = 0; i < kEraseAllowanceMs / kEraseReadSliceMs + 1 && !answered; ++i) {
        uint32_t length = z500::kFrameOverhead;
        m_link->ReadBytes(m_readBuffer, length, 0);
        answered = length == static_cast<uint32_t>(z500::kFrameOverhead);
    }
    if (!answered)
        return false;
    // Set by hand because _sendCommand was not used; the trace below takes the reply's size from
    // it.
    m_readBytes = z500::kFrameOverhead;
    m_nUnexpectedReplyMsgCount = 0;
    if (!ReplySumMatches(m_readBytes))
        return false;
    _traceExchange();
    // Here the cycler's own error code does decide: a well-formed reply with a code other than 0
    // means that the erase was refused, and it has already been traced.
    return static_cast<int16_t>(z500::GetU16(m_readBuffer + 14)) == 0;
}
