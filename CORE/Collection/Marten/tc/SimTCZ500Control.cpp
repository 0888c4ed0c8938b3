#include "SimTCZ500Control.h"

#include "Clock.h"

int SimTCZ500Control::Initialize(bool)
{
    // As the real cycler's initialisation: a session that starts clean,
    // whatever an earlier question (a service dialog's status read) left
    // counted; the run's status display would otherwise call a cycler that
    // answers every poll silent.
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    EndTestMode();
    m_nUnexpectedReplyMsgCount = 0;
    m_initialized = true;
    return 0;
}

int SimTCZ500Control::GetStatus(TCStatusRecord& record)
{
    const auto now = orvex::Clock().SteadyNow().time_since_epoch();
    m_simulation.Status(std::chrono::duration_cast<std::chrono::milliseconds>(now).count(), record);
    return 0;
}

int SimTCZ500Control::DownloadProtocol(const TAGTPROTOCOL* protocol)
{
    if (protocol)
        m_simulation.Load(*protocol);
    else
        m_simulation.Load(std::vector<Z500SimStage>{});
    return 0;
}
