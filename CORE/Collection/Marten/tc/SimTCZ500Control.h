// The thermal cycler without hardware: every operation answers at once and
// status calls walk the downloaded profile on simulated time.
#pragma once

#include "TCZ500Control.h"
#include "Z500Simulation.h"

class SimTCZ500Control : public TCZ500Control {
public:
    // The firmware the simulated cycler reports: the current release, so
    // no firmware file of the firmware folder is taken for a newer one
    // unless it is.
    static constexpr const char* kVersionText = "2.27.00B1";

    // With the owner and a thermal cycler log as the real cycler, but no
    // link: the simulation reaches for no serial device of the machine, so
    // a question the simulation does not answer itself (the diagnostics'
    // status reads) fails at once instead of opening COM1 and writing to
    // whatever is there.
    SimTCZ500Control(void* owner, bool /*passThrough*/)
        : TCZ500Control(static_cast<TCSerialPort*>(nullptr), owner, true)
    {
    }
    // Over a given link, which it never uses (tests).
    explicit SimTCZ500Control(TCSerialPort* link) : TCZ500Control(link) {}

    int Initialize(bool) override;
    uint16_t GetReadStepHoldTime() override { return 5; }
    int Connect(bool) override { return 0; }
    int Disconnect() override { return 0; }
    int StartMethod(int, int) override { return 0; }
    int StopMethod() override { return 0; }
    int GetStatus(TCStatusRecord& record) override;
    int DownloadProtocol(const TAGTPROTOCOL* protocol) override;
    // A working cycler in its application firmware. Asked over the link,
    // these would open the machine's serial device and count every
    // unanswered question as a failed exchange of the next run.
    std::string GetVersionText() override { return kVersionText; }
    bool IsBootMode() override { return false; }
    bool IsApplicationMode() override { return true; }

    // Set after the download: every download goes back to 1.
    void SetTimeScale(int scale) { m_simulation.SetTimeScale(scale); }
    const Z500Simulation& Simulation() const { return m_simulation; }

private:
    Z500Simulation m_simulation;
};
