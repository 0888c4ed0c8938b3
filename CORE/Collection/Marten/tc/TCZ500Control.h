// The thermal cycler's protocol: one checked exchange at a time, each a
// write of a whole frame and a read of exactly the reply's known length.
#pragma once

#include "TCSerialPort.h"
#include "Z500Wire.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct TCMessage {
    uint16_t length = 0;
    uint16_t msgId = 0;
    uint16_t index = 0;
    uint32_t sequence = 0;
    uint8_t payload[z500::kBufferSize] = {};
};

class TCZ500Control {
public:
    using LogSink = std::function<void(const std::string&)>;
    using BeepSink = std::function<void(int frequency, int durationMs)>;

    explicit TCZ500Control(TCSerialPort* link);
    virtual ~TCZ500Control() = default;
    TCZ500Control(const TCZ500Control&) = delete;
    TCZ500Control& operator=(const TCZ500Control&) = delete;

    // z500Log: the thermal cycler log; errorLog: the owner's error log (unset
    // when the control has no owner); beep: the speaker.
    void SetSinks(LogSink z500Log, LogSink errorLog, BeepSink beep);

    int _buildCommand(uint16_t id, const uint8_t* payload, int length);
    int _sendCommand(int frameLength, int expectedBytes);
    int _exchange(uint16_t id, int expectedPayload, const uint8_t* payload, int length);
    int _sendSimpleCommand(uint16_t id);
    int _getVersion(TCVersionRecord& version);
    int _getStatus(TCZ500Status* status);
    int _getMode();
    static bool _isMethodActive(const TCZ500Status& status);
    int _abortIfRunning(const TCZ500Status& status);
    void _reboot();
    bool _enterBoot();
    bool _eraseForDownload(bool withBootBlock);

    // A resent firmware packet carries the number of the packet it repeats.
    void _repeatSequence() { --m_sequence; }

    const uint8_t* FrameBuffer() const { return m_writeBuffer; }
    const uint8_t* ReplyBuffer() const { return m_readBuffer; }
    int ReplyBytes() const { return m_readBytes; }
    uint32_t Sequence() const { return m_sequence; }
    const TCMessage& Message() const { return m_message; }

    int m_nWriteBufferLen = 0;
    int m_nUnexpectedReplyMsgCount = 0;

protected:
    void _traceExchange();
    void Log(const std::string& line);
    void Beep(int frequency, int durationMs);
    void Wait(int ms);
    // The reply's checksum over its bytes after the lead, against its last byte.
    bool ReplySumMatches(int replyBytes) const;
    void Recover();

    TCSerialPort* m_link;
    TCMessage m_message;
    uint32_t m_sequence = 0;
    uint8_t m_writeBuffer[z500::kBufferSize] = {};
    uint8_t m_readBuffer[z500::kBufferSize] = {};
    int m_readBytes = 0;
    // An exchange must not interleave with another caller's frame.
    std::recursive_mutex m_exchangeMutex;
    LogSink m_z500Log, m_errorLog;
    BeepSink m_beep;
};
