// The cycler as the instrument sees it: connect, initialise, download a
// profile, start, poll and stop.
#include "TCZ500Control.h"

#include "Baselib.h"
#include "TCSettings.h"

#include <cstdlib>
#include <cstring>

using orvex::tc::Format;

namespace {
// Used for the version reads in Initialize and for the repeated probes in Connect.
constexpr int kAttempts = 3;
constexpr int kNoLink = 501;
// Probe's answer when the cycler is in its boot loader. Connect passes it on without retrying,
// since only missing data is worth another attempt.
constexpr int kBootLoader = 500;
constexpr int kLinkNotOpen = -1403;
} // namespace

// Builds and owns its port. The backend has to exist before the port, which receives a bare
// pointer to it; a pass-through port gets a null backend and no device name.
TCZ500Control::TCZ500Control(void* owner, bool passThrough) : m_link(nullptr), m_owner(owner)
{
    if (!passThrough)
        m_ownedBackend = orvex::serial::MakeSystemSerialLink();
    m_ownedLink = std::make_unique<TCSerialPort>(passThrough, "COM1", 9600, m_ownedBackend.get(),
                                                 passThrough ? std::string() : RegistryGetCOM1Device());
    m_link = m_ownedLink.get();
    StartLog(true);
}

// Borrows the caller's port. m_ownedLink stays empty, so the destructor leaves the port open, and
// the port must outlive this object's use of it.
TCZ500Control::TCZ500Control(TCSerialPort* link, void* owner, bool startLog) : m_link(link), m_owner(owner)
{
    StartLog(startLog);
}

TCZ500Control::~TCZ500Control()
{
    if (m_ownedLink && m_ownedLink->IsOpen())
        m_ownedLink->Close();
}

// The port's beep and log callbacks are hooked up even when start is false; only the new log
// number and the creation line depend on it.
void TCZ500Control::StartLog(bool start)
{
    if (m_link) {
        m_link->SetBeep([this](int f, int d) { Beep(f, d); });
        m_link->SetLog([this](const std::string& line) { Log(line); });
    }
    if (!start)
        return;
    // The stored counter is raised and written back at once, so the next object to start a log
    // takes the following number.
    m_logNumber = RegistryGetTCLogCounter() + 1;
    RegistrySetTCLogCounter(m_logNumber);
    WriteZ500Log(true, m_logNumber, "Create TCZ500Control object");
}

void TCZ500Control::Info(const std::string& line)
{
    if (m_infoLog)
        m_infoLog(line);
    else
        WriteInfoLog("%s", line.c_str());
}

// A real port is closed and reopened. A pass-through port stays as it is and is only drained, so
// that an old reply isn't taken for the answer to the next request.
void TCZ500Control::ResetLink()
{
    if (!m_link)
        return;
    if (m_link->IsPassThrough()) {
        // Whatever the cycler said while nobody listened.
        uint8_t scratch[z500::kBufferSize];
        // The length goes in as the room wanted and comes back as the bytes read; a full 64 means
        // more may be waiting.
        uint32_t length = 64;
        m_link->ReadBytes(scratch, length, 0);
        if (length == 64) {
            length = sizeof scratch;
            m_link->ReadBytes(scratch, length, 0);
            if (length == 64) {
                length = sizeof scratch;
                m_link->ReadBytes(scratch, length, 0);
            }
        }
        return;
    }
    if (m_link->IsOpen())
        m_link->Close();
    m_link->Open();
}

// Returns 0 when the cycler is ready, -6 when it doesn't report mode 2, and -5 when the version or
// the final status can't be read. m_initialized stays false on the early exits.
int TCZ500Control::Initialize(bool beepWhenCoverHeating)
{
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    EndTestMode();
    m_nUnexpectedReplyMsgCount = 0;
    ResetLink();
    m_initialized = false;
    if (_getMode() != 2)
        return -6;
    TCVersionRecord version;
    bool haveVersion = false;
    for (int i = 0; i < kAttempts && !haveVersion; ++i)
        haveVersion = _getVersion(version) == 0;
    if (!haveVersion)
        return -5;

    TCZ500Status status;
    // The status word is kept because method records carry it back to the cycler, as the one in
    // StartHoldTest does.
    if (_getStatus(&status) == 0)
        m_statusWord = status.statusWord;
    switch (status.sequencer) {
    case 0:
    case 8:
        _abortIfRunning(status);
        break;
    case 1:
    case 2:
    case 4:
        // The sequencer is in a ramp, a hold or state 4 and may have moved on, so the decision to
        // abort is made on a fresh reading.
        _getStatus(&status);
        _abortIfRunning(status);
        break;
    default:
        break;
    }
    // A further read settles the result: anything but state 1 gets one more abort, and whether
    // this read succeeded decides what Initialize returns.
    TCZ500Status last;
    const bool read = _getStatus(&last) == 0;
    if (read && last.state != 1)
        _abortIfRunning(last);
    if (beepWhenCoverHeating && last.state == 3)
        Beep(250, 250);
    m_initialized = read;
    return read ? 0 : -5;
}

// Needs a non-null link, which Connect checks first. Gives 0, kBootLoader or kReadNoData; a cycler
// in mode 2 whose version can't be read counts as no data, so Connect tries again.
int TCZ500Control::Probe()
{
    if (!m_link->IsPassThrough()) {
        m_link->Close();
        m_link->Open();
    }
    const int mode = _getMode();
    if (mode == 1)
        return kBootLoader;
    TCVersionRecord version;
    if (mode == 2 && _getVersion(version) == 0)
        return 0;
    return TCSerialPort::kReadNoData;
}

// Makes one probe and then up to three more while the answer is kReadNoData, so a silent cycler is
// asked four times. A failure to open the port is returned as it is, before any dialog appears.
int TCZ500Control::Connect(bool showProgress)
{
    if (!m_link)
        return kNoLink;
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    if (m_link->IsOpen())
        m_link->Close();
    if (const int opened = m_link->Open())
        return opened;

    CXProgressDlg progress;
    if (showProgress) {
        progress.Pose();
        progress.SetStatus("Attempting to establish communication...");
        progress.SetRange(1, kAttempts);
        progress.SetStep(1);
    }
    int result = Probe();
    if (result != 0 && showProgress)
        progress.StepIt();
    for (int attempt = 1; attempt <= kAttempts && result == TCSerialPort::kReadNoData; ++attempt) {
        if (showProgress)
            progress.SetStatus(Format("Attempt #%d, connecting to KVR Instrument...", attempt).c_str());
        result = Probe();
        if (result != 0 && showProgress)
            progress.StepIt();
    }
    if (showProgress)
        progress.Close();
    return result;
}

int TCZ500Control::Disconnect()
{
    if (!m_link)
        return -1;
    if (!m_link->IsOpen())
        return kLinkNotOpen;
    return m_link->Close();
}

// Only sends the start command; the method must already have been sent. Both arguments are unused.
int TCZ500Control::StartMethod(int, int)
{
    _sendSimpleCommand(TC_START_METHOD);
    return 0;
}

// Takes the lock even though DownloadProtocol already holds it when it calls here, which works
// only because the mutex is recursive.
int TCZ500Control::StopMethod()
{
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    EndTestMode();
    TCZ500Status status;
    if (_getStatus(&status) == 0)
        _abortIfRunning(status);
    return 0;
}

// The order matters: the running method is stopped, the cycler is told to prepare and given a
// second, and only then is the method built and sent. A null protocol goes through the stop and
// the preparation but sends nothing.
int TCZ500Control::DownloadProtocol(const TAGTPROTOCOL* protocol)
{
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    if (protocol)
        Info(Format("TCZ500Control::DownloadProtocol() : SampleVol = %d", protocol->sampleVolume));
    StopMethod();
    Log("Download Z500 Protocol");
    _sendSimpleCommand(TC_PREPARE_DOWNLOAD);
    Wait(1000);
    if (protocol && _buildMethod(*protocol))
        _sendMethod();
    return 0;
}

// Picks the hold of the last step in the stage with the most repetitions. With a stage of 1, then
// one of 40 with holds 15 and 60, then another of 1, the answer is 60: the final stage's 1 is
// below the best of 40.
uint16_t TCZ500Control::GetReadStepHoldTime()
{
    if (!m_method)
        return 0;
    const TCMethodRecord& r = *m_method;
    const int used = std::min(_countEntries(), CSHThermalProtocol::kMethodEntries);
    // With no entries counted, the hold field of the first entry slot is returned.
    if (used < 1)
        return z500::GetU16(&r[48 + 2]);
    int repetitions = 0, best = 0;
    uint16_t hold = 0;
    for (int i = 0; i < used; ++i) {
        const uint8_t* e = &r[48 + 10 * i];
        // Type 2 opens a stage and sets the repetitions for the steps after it; types 3 and 4 are
        // steps. Steps before any stage see 0 repetitions and are passed over.
        if (e[0] == 2) {
            repetitions = e[2];
        } else if ((e[0] == 3 || e[0] == 4) && repetitions >= 1 && repetitions >= best) {
            // Ties go to the later step: the last step of the cycling stage.
            best = repetitions;
            hold = z500::GetU16(e + 2);
        }
    }
    return hold;
}

// Builds the protocol into the object's method just as a download would, because _validateMethod
// works on that. Beyond this it checks the temperature gaps and a volume of 5 to 100, both ends
// included.
bool TCZ500Control::IsProtocolValid(const TAGTPROTOCOL& protocol)
{
    if (!_buildMethod(protocol))
        return false;
    bool ok = true;
    const int stages = std::min<int>(protocol.stageCount, kMaxThermalStages);
    for (int s = 0; s < stages; ++s) {
        const TAGTCYCLE& stage = protocol.stages[s];
        // Starts again at 0 for each stage, so steps are compared only within their stage, and a
        // first step must itself be at least 10. After 600, a step of 605 fails and one of 610
        // passes.
        int previous = 0;
        for (int k = 0; k < std::min<int>(stage.stepCount, kMaxThermalSteps); ++k) {
            const int t = stage.steps[k].temperature;
            if (std::abs(t - previous) < 10)
                ok = false;
            previous = t;
        }
    }
    const bool volume = protocol.sampleVolume >= 5 && protocol.sampleVolume <= 100;
    return ok && volume && _validateMethod() == 0;
}

// A failed status read leaves the caller's record unchanged.
int TCZ500Control::GetStatus(TCStatusRecord& record)
{
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    TCZ500Status s;
    if (_getStatus(&s) != 0)
        return 0;
    // Offsets 16 to 18 read 0, 1 and 'A' in the record's byte layout.
    record.targetTemp16 = 0x0100;
    record.word18 = 'A';
    record.one12 = 1;
    record.zero14 = 0;
    record.blockTemp = static_cast<int16_t>(s.blockTemp);
    record.sampleTemp = static_cast<int16_t>(s.sampleTemp);
    record.sampleTemp26 = static_cast<int16_t>(s.sampleTemp);
    record.coverTemp = static_cast<int16_t>(s.coverTemp);
    record.sinkTemp = static_cast<int16_t>(s.sinkTemp);
    // The cycler counts stages and steps from 0, the record from 1. The cycle number is passed on
    // as it comes.
    record.stage = static_cast<uint16_t>(s.stage + 1);
    record.step = static_cast<uint16_t>(s.step + 1);
    record.cycle = s.cycle;
    record.coverWait = s.state == 3 ? 1 : 0;
    // Run state 50 means not started and 4 running. Other sequencer values keep the ramping flag,
    // run state and hold time already in the record.
    switch (s.sequencer) {
    case 0:
        record.ramping = 0;
        record.runState = 50;
        record.holdLeft = 0;
        if (s.state == 3)
            Info("TovrinState.seqState.state = NOTSTARTED, waiting for heated cover");
        break;
    case 1:
        record.ramping = 1;
        record.runState = 4;
        record.holdLeft = 0;
        break;
    case 2:
        record.ramping = 0;
        record.runState = 4;
        record.holdLeft = static_cast<int16_t>(s.holdLeft);
        break;
    default:
        break;
    }
    Log(Format(record.ramping == 1 ? "[Cycle, Step, Rep, Cover Temp, Sample Temp (Ramping)],%d,%d,%d,%d,%d"
                                   : "[Cycle, Step, Rep, Cover Temp, Sample Temp (Holding)],%d,%d,%d,%d,%d",
               s.stage, s.step, s.cycle, s.coverTemp, s.sampleTemp));

    // The finish stamp is the cycler's estimate of the end; its hours wrap
    // at 12.
    const int h1 = s.startStamp[4], m1 = s.startStamp[5], s1 = s.startStamp[6];
    const int h2 = s.finishStamp[4], m2 = s.finishStamp[5], s2 = s.finishStamp[6];
    // A start at 11:50:00 and a finish at 1:20:00 give d = 1 - 11 + 12 = 2, so the total is 140 *
    // 60 - 50 * 60 = 5400 seconds, an hour and a half.
    const int d = h1 > h2 ? h2 - h1 + 12 : h2 - h1;
    const int total = (d * 60 + m2) * 60 + s2 - (m1 * 60 + s1);
    const int run = static_cast<int>(s.methodSeconds);
    record.methodSeconds = s.methodSeconds;
    // No estimate yet, no time run yet, or an estimate already passed: the display shows zero
    // rather than a negative time.
    if (total == 0 || run == 0 || total < run) {
        record.hoursLeft = 0;
        record.minutesLeft = 0;
        return 0;
    }
    const int left = total - run;
    int hours = left / 3600;
    // Whole minutes beyond the hours, with leftover seconds dropped: 4400 seconds left give 1 hour
    // and 73 - 60 = 13 minutes.
    int minutes = left / 60 - hours * 60;
    if (hours > 24) {
        Info("Time calculation error - force display to 24:59, use next lines to debug");
        Info(Format("nSecondsMethodWillRun=%d,nSecondsMethodHasRun=%d", total, run));
        Info(Format("nSecondsLeft=%d,nMinutesLeft=%d,nHoursLeft=%d", left, minutes, hours));
        hours = 24;
        minutes = 59;
    }
    record.hoursLeft = static_cast<uint16_t>(hours);
    record.minutesLeft = static_cast<uint16_t>(minutes);
    return 0;
}

std::string TCZ500Control::GetVersionText()
{
    TCVersionRecord version;
    if (_getVersion(version) != 0)
        return std::string();
    // The version field may be filled to its last byte with no terminator, so the length is
    // bounded by the field's size.
    return std::string(version.version, strnlen(version.version, sizeof version.version));
}
