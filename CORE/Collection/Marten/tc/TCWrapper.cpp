/*
 * Forwards the instrument's calls to one owned cycler object, real or simulated, and gives each
 * call a fixed answer when there is no cycler. Most calls pass the cycler's result straight back;
 * the wrapper itself keeps only the connected flag, the cycle count of the last downloaded
 * protocol and the simulation settings. DownloadProtocol has to come before GetCycleCount, which
 * reads 0 until then.
 */
#include "TCWrapper.h"

#include "Util.h"

TCWrapper::TCWrapper(void* owner, bool passThrough)
    : m_owner(owner), m_simulation(IsSimulationModeOn()), m_passThrough(passThrough)
{
    if (m_simulation)
        m_cycler = std::make_unique<SimTCZ500Control>(owner, passThrough);
    else
        m_cycler = std::make_unique<TCZ500Control>(owner, passThrough);
}

// Takes over the cycler. A null one is allowed, which is why the methods below test m_cycler
// before they use it.
TCWrapper::TCWrapper(bool simulation, std::unique_ptr<TCZ500Control> cycler)
    : m_cycler(std::move(cycler)), m_simulation(simulation)
{
}

TCWrapper::~TCWrapper() = default;

void TCWrapper::SetSimulationScalar(int scale)
{
    if (!m_simulation)
        return;
    m_scale = scale;
    // The flag alone does not prove the class: the second constructor accepts simulation = true
    // with a plain TCZ500Control or with none, and the cast then yields null.
    if (auto* sim = dynamic_cast<SimTCZ500Control*>(m_cycler.get()))
        sim->SetTimeScale(scale);
}

int TCWrapper::Initialize(bool beep) { return m_cycler ? m_cycler->Initialize(beep) : 0; }

int TCWrapper::Connect(bool showProgress)
{
    if (m_cycler) {
        // A non-zero result leaves at once, before the connected flag is set or Initialize runs.
        // Without a cycler the connection counts as made.
        if (const int result = m_cycler->Connect(showProgress))
            return result;
    }
    m_connected = true;
    if (m_cycler)
        m_cycler->Initialize(false);
    return 0;
}

int TCWrapper::Disconnect() { return m_cycler ? m_cycler->Disconnect() : 0; }

bool TCWrapper::IsInitialized() const { return m_cycler && m_cycler->IsInitialized(); }

int TCWrapper::DownloadProtocol(const TAGTPROTOCOL& protocol)
{
    if (m_cycler)
        m_cycler->DownloadProtocol(&protocol);
    // The run's cycles are the readings it takes: one a repetition of the
    // stage the run worker reads in, the one with the most repetitions (a
    // later one winning ties). The stage with the most steps is not that
    // stage once a step is added to a hold.
    m_cycleCount = 0;
    for (int s = 0; s < std::min<int>(protocol.stageCount, kMaxThermalStages); ++s) {
        // Stages without steps are passed over however many repetitions they have. Stages of 1, 45
        // and 1 repetitions, each with steps, give 45.
        if (protocol.stages[s].stepCount > 0 && protocol.stages[s].repetitions >= m_cycleCount)
            m_cycleCount = protocol.stages[s].repetitions;
    }
    return 0;
}

// The simulated cycler walks the downloaded protocol as the real one does:
// its run has that protocol's cycles, and so many amplification readings.
int TCWrapper::GetCycleCount() const { return m_cycleCount; }

bool TCWrapper::IsProtocolValid(const TAGTPROTOCOL& protocol)
{
    return m_cycler ? m_cycler->IsProtocolValid(protocol) : true;
}

int TCWrapper::StartMethod() { return m_cycler ? m_cycler->StartMethod(50, 1) : 0; }
int TCWrapper::StopMethod() { return m_cycler ? m_cycler->StopMethod() : 0; }

int TCWrapper::GetStatus(TCStatusRecord& record)
{
    if (m_cycler)
        m_cycler->GetStatus(record);
    return 0;
}

int TCWrapper::GetUnexpectedReplyCount() const { return m_cycler ? m_cycler->m_nUnexpectedReplyMsgCount : 0; }
uint16_t TCWrapper::GetReadStepHoldTime() { return m_cycler ? m_cycler->GetReadStepHoldTime() : 0; }
int TCWrapper::GetMethodEntryCount() const { return m_cycler ? m_cycler->_countEntries() : 0; }
// -1 stands for no cycler; otherwise 0 or the exchange's own code (-2, -4 or -7) comes through.
int TCWrapper::ReadStatus(TCZ500Status& status) { return m_cycler ? m_cycler->_getStatus(&status) : -1; }

// -1 means that there is no cycler or that an abort was sent, 0 that no method was active. After
// an abort the call returns only when the cycler's two waits of one second are over.
int TCWrapper::AbortIfRunning()
{
    if (!m_cycler)
        return -1;
    TCZ500Status status;
    m_cycler->_getStatus(&status);
    return m_cycler->_abortIfRunning(status);
}

std::string TCWrapper::GetVersionText() { return m_cycler ? m_cycler->GetVersionText() : std::string(); }
bool TCWrapper::IsApplicationMode() { return m_cycler && m_cycler->IsApplicationMode(); }
bool TCWrapper::IsBootMode() { return m_cycler && m_cycler->IsBootMode(); }

bool TCWrapper::SetFirmwareFile(const std::string& path, HWND window)
{
    return m_cycler && m_cycler->SetFirmwareFile(path, window);
}

// True says that there was a cycler to ask, not that the download succeeded: DownloadFirmware
// returns nothing, and its progress and messages go to the control's sinks.
bool TCWrapper::DownloadFirmware()
{
    if (!m_cycler)
        return false;
    m_cycler->DownloadFirmware();
    return true;
}

int TCWrapper::CompareFirmwareVersion(const std::string& path)
{
    return m_cycler ? m_cycler->CompareFirmwareVersion(path) : 0;
}

bool TCWrapper::IsNewerFirmwareAvailable() { return m_cycler && m_cycler->IsNewerFirmwareAvailable(); }

// The check is static, so it works without a cycler too, unlike SetFirmwareFile.
bool TCWrapper::IsFirmwareFileValid(const std::string& path) { return TCZ500Control::IsFirmwareFileValid(path); }

int TCWrapper::StartCycleTest() { return m_cycler ? m_cycler->StartCycleTest() : -1; }
int TCWrapper::StartHoldTest(int setPoint) { return m_cycler ? m_cycler->StartHoldTest(setPoint) : -1; }

// Without a cycler the caller's array stays untouched, so it should hold sensible values
// beforehand; the same goes for the outputs of GetHoldStatistics.
void TCWrapper::GetCycleTimes(unsigned long* times, int count)
{
    if (m_cycler)
        m_cycler->GetCycleTimes(times, count);
}

void TCWrapper::GetHoldStatistics(int group, double& mean, double& stdDev, int& count, double& maximum,
                                  double& minimum)
{
    if (m_cycler)
        m_cycler->GetHoldStatistics(group, mean, stdDev, count, maximum, minimum);
}
