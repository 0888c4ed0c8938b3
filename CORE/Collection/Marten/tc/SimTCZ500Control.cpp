#include "SimTCZ500Control.h"

#include "Clock.h"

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
