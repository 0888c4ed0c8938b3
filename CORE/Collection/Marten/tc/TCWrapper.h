// The one way the instrument and its dialogs reach the thermal cycler: the
// real cycler, or the simulated one when the machine runs in simulation.
#pragma once

#include "SimTCZ500Control.h"
#include "TCZ500Control.h"

#include <memory>
#include <string>

class TCWrapper {
public:
    // The cycler's class follows the "Simulation Mode" setting read now.
    TCWrapper(void* owner, bool passThrough);
    // With a given cycler, or none (tests, the hardware-free instrument);
    // simulation: whether it stands for a simulated run.
    TCWrapper(bool simulation, std::unique_ptr<TCZ500Control> cycler);
    virtual ~TCWrapper();
    TCWrapper(const TCWrapper&) = delete;
    TCWrapper& operator=(const TCWrapper&) = delete;

    void SetSimulationScalar(int scale);
    int Initialize(bool beepWhenCoverHeating);
    int Connect(bool showProgress);
    int Disconnect();
    bool IsConnected() const { return m_connected; }
    bool IsInitialized() const;
    int DownloadProtocol(const TAGTPROTOCOL& protocol);
    int GetCycleCount() const;
    bool IsProtocolValid(const TAGTPROTOCOL& protocol);
    std::string DescribeProtocolProblem(const TAGTPROTOCOL& protocol) const
    {
        return TCZ500Control::DescribeProtocolProblem(protocol);
    }
    int StartMethod();
    int StopMethod();
    int GetStatus(TCStatusRecord& record);
    int GetUnexpectedReplyCount() const;
    uint16_t GetReadStepHoldTime();
    int GetMethodEntryCount() const;
    int ReadStatus(TCZ500Status& status);
    int AbortIfRunning();
    std::string GetVersionText();
    bool IsApplicationMode();
    bool IsBootMode();
    bool SetFirmwareFile(const std::string& path, HWND window);
    bool DownloadFirmware();
    int CompareFirmwareVersion(const std::string& path);
    bool IsNewerFirmwareAvailable();
    // The cycler's own check of a firmware file, before anything is sent.
    bool IsFirmwareFileValid(const std::string& path);

    // The service dialog's tests; -1 without a cycler.
    int StartCycleTest();
    int StartHoldTest(int setPoint);
    void GetCycleTimes(unsigned long* times, int count);
    void GetHoldStatistics(int group, double& mean, double& stdDev, int& count, double& maximum, double& minimum);

    // The cycler's link: how its reads wait while a run is stopped, and
    // when the wrapper's owner goes (TCSerialPort::SetWaits, SetClosing).
    void SetLinkWaits(TCSerialPort::Waits waits)
    {
        if (m_cycler)
            m_cycler->SetLinkWaits(waits);
    }
    void SetLinkClosing()
    {
        if (m_cycler)
            m_cycler->SetLinkClosing();
    }

    TCZ500Control* Cycler() const { return m_cycler.get(); }
    bool IsSimulation() const { return m_simulation; }

private:
    std::unique_ptr<TCZ500Control> m_cycler;
    bool m_connected = false;
    void* m_owner = nullptr;
    int m_cycleCount = 0;
    bool m_simulation = false;
    int m_scale = 1;
    bool m_passThrough = false;
};
