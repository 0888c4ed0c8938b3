// The thermal cycler's protocol: one checked exchange at a time, each a
// write of a whole frame and a read of exactly the reply's known length.
#pragma once

#include "CSHThermalProtocol.h"
#include "TCSerialPort.h"
#include "Z500Simulation.h"
#include "Z500Wire.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct HWND__;
using HWND = HWND__*;

// The method record the cycler is sent: the document's profile record in
// its download form (16-bit values big-endian).
using TCMethodRecord = CSHThermalProtocol::MethodRecord;

namespace orvex::serial {
class ISerialLink;
}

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

    // owner: the instrument object (null: none; with one, reply error codes
    // also go to the error log). The link is created for COM1 at 9600 baud
    // on the device of the "COM1 Device" setting, or through the camera
    // controller when passThrough; a new thermal cycler log is started.
    TCZ500Control(void* owner, bool passThrough);
    // Over a link that the caller keeps (tests, the hardware-free
    // instrument); startLog: number and start a thermal cycler log as above.
    explicit TCZ500Control(TCSerialPort* link, void* owner = nullptr, bool startLog = false);
    virtual ~TCZ500Control();
    TCZ500Control(const TCZ500Control&) = delete;
    TCZ500Control& operator=(const TCZ500Control&) = delete;

    // z500Log: the thermal cycler log; errorLog: the owner's error log (unset
    // when the control has no owner); beep: the speaker. Unset sinks go to
    // the log files and the speaker.
    void SetSinks(LogSink z500Log, LogSink errorLog, BeepSink beep);
    void SetInfoLog(LogSink infoLog) { m_infoLog = std::move(infoLog); }
    // Firmware progress to its window: sent (the thread waits) or posted.
    using ProgressSink = std::function<void(bool sent, int code, int value)>;
    void SetProgressSink(ProgressSink sink) { m_progress = std::move(sink); }
    // The firmware download's message boxes.
    using MessageSink = std::function<void(const std::string& text)>;
    void SetMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

    // ---- operations ----
    virtual int Initialize(bool beepWhenCoverHeating);
    virtual bool IsInitialized() const { return m_initialized; }
    virtual uint16_t GetReadStepHoldTime();
    virtual int Connect(bool showProgress);
    virtual int Disconnect();
    virtual bool IsProtocolValid(const TAGTPROTOCOL& protocol);
    // Why the profile cannot run on the cycler, in words that say what to
    // change; empty when nothing keeps it from running.
    static std::string DescribeProtocolProblem(const TAGTPROTOCOL& protocol);
    virtual int StartMethod(int sampleVolume, int entryCount);
    virtual int StopMethod();
    virtual int GetStatus(TCStatusRecord& record);
    virtual int DownloadProtocol(const TAGTPROTOCOL* protocol);

    // The cycler's firmware as it reports it: a simulated cycler answers
    // for itself, without the link.
    virtual std::string GetVersionText();
    virtual bool IsBootMode() { return _getMode() == 1; }
    virtual bool IsApplicationMode() { return _getMode() == 2; }
    bool SetFirmwareFile(const std::string& path, HWND window);
    void DownloadFirmware();
    int CompareFirmwareVersion(const std::string& path);
    bool IsNewerFirmwareAvailable();
    // The revision of a firmware file name or a version text: the digit,
    // plus 10 for the letter Z; 0 when it is not one.
    static int FileRevision(const std::string& path);
    static int VersionRevision(const std::string& versionText);
    // True when the image is a firmware file of one of the three sizes with
    // its sums right.
    static bool _validateFirmwareFile(const std::vector<uint8_t>& image);
    // The same for a file: a regular, readable file whose bytes pass.
    static bool IsFirmwareFileValid(const std::string& path);
    int LogNumber() const { return m_logNumber; }
    TCSerialPort* Link() const { return m_link; }
    // The link's waits (TCSerialPort::SetWaits, SetClosing); nothing
    // without a link.
    void SetLinkWaits(TCSerialPort::Waits waits)
    {
        if (m_link)
            m_link->SetWaits(waits);
    }
    void SetLinkClosing()
    {
        if (m_link)
            m_link->SetClosing();
    }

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
    int _resend_firmware_packet(const uint8_t* packet, int length);

    // ---- the method record ----
    bool _beginMethod(const char* name, const char* user, const uint8_t* stamp1, const uint8_t* stamp2);
    bool _addStage(int repetitions);
    bool _addStep(uint16_t hold, uint16_t temperature, int16_t extensionTime, uint8_t extensionTemp, uint16_t ramp);
    int _countEntries() const;
    void _setEmulation(bool on);
    bool _buildMethod(const TAGTPROTOCOL& protocol);
    int _sendMethod();
    int _validateMethod() const;
    // The entries before the first that is not a stage or step.
    int ListedEntries() const;
    const TCMethodRecord* MethodRecord() const { return m_method.get(); }
    int StatusWord() const { return m_statusWord; }

    // ---- the service dialog's tests ----
    // The cycle test: 8 cycles of 15 s at 94.0 degC and 60 s at 55.0 degC,
    // timed by every status read from now on.
    int StartCycleTest();
    // A 180 s hold at setPoint (0.1 degC) whose sample temperature every
    // status read gathers in two windows of the hold.
    int StartHoldTest(int setPoint);
    void GetCycleTimes(unsigned long* times, int count) const;
    // group 0: 30 to 120 s into the hold, 1: 120 to 180 s; a group above 1
    // writes nothing, an empty group leaves the mean as it is.
    void GetHoldStatistics(int group, double& mean, double& stdDev, int& count, double& maximum,
                           double& minimum) const;
    int TestMode() const { return m_testMode; }
    static constexpr int kCycleTimes = 7;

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
    void Info(const std::string& line);
    void Progress(bool sent, int code, int value);
    void ShowMessage(const std::string& text);
    void StartLog(bool start);
    // The stale bytes of a pass-through link; COM: close and open.
    void ResetLink();
    // One try at the cycler: mode and version.
    int Probe();

    // What a status read adds to the running test's figures.
    void _updateTestStatistics(const TCZ500Status& status);
    // No test runs any more: the status reads gather nothing, and a cycle
    // test starts its timing afresh. The figures gathered stay readable.
    void EndTestMode()
    {
        m_testMode = -1;
        m_cycleState = 0;
    }

    std::unique_ptr<orvex::serial::ISerialLink> m_ownedBackend;
    std::unique_ptr<TCSerialPort> m_ownedLink;
    TCSerialPort* m_link;
    void* m_owner = nullptr;
    int m_logNumber = 0;
    bool m_initialized = false;
    int m_statusWord = -1;
    std::unique_ptr<TCMethodRecord> m_method;
    int m_stageEntry = -1;
    std::string m_firmwarePath;
    HWND m_firmwareWindow = nullptr;
    LogSink m_infoLog;
    ProgressSink m_progress;
    MessageSink m_messageSink;
    TCMessage m_message;
    uint32_t m_sequence = 0;
    uint8_t m_writeBuffer[z500::kBufferSize] = {};
    uint8_t m_readBuffer[z500::kBufferSize] = {};
    int m_readBytes = 0;
    // An exchange must not interleave with another caller's frame.
    std::recursive_mutex m_exchangeMutex;
    LogSink m_z500Log, m_errorLog;
    BeepSink m_beep;

    struct HoldGroup {
        double sum = 0, sumSquares = 0;
        int count = 0;
        double maximum = 0, minimum = -999.9;
    };
    int m_testMode = -1;  // 1 cycle timing, 2 hold statistics
    int m_cycleState = 0; // where the cycle timing is in the hold-ramp-hold-ramp round
    unsigned long m_cycleTimes[kCycleTimes] = {};
    int m_cycleCount = 0;
    HoldGroup m_hold[2];
};
