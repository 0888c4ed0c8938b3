// The thermal cycler's diagnostics: live status of the cycler and its two
// measuring tests, the cycle test and the hold temperature stability test.
#pragma once

#include "CommonControls.h"
#include "Dialog.h"
#include "Z500Wire.h"

#include <string>
#include <vector>

class TCWrapper;

namespace marten2 {

DialogTemplate TCZ500ServiceTemplate();

class TCZ500ServiceDLG : public CDialog {
public:
    static constexpr uintptr_t kConnectTimer = 1524;
    static constexpr uintptr_t kStatusTimer = 1525;
    static constexpr unsigned WM_CONNECT_Z500 = 0x0400 + 200;

    // The figures of one window of a hold.
    struct HoldResult {
        double mean = 0, stdDev = 0, maximum = 0, minimum = -999.9;
        int count = 0;
    };

    TCZ500ServiceDLG(TCWrapper* cycler, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnTimer(uintptr_t id) override;
    void OnOK() override;
    void OnCancel() override;

    // The status display of each poll.
    void ShowStatus();

    // What the tests look at.
    int CurrentTest() const { return m_currentTest; }
    int HoldSetPoint() const { return m_setPoint; }
    const HoldResult& Result(int slot) const { return m_results[slot]; }
    std::vector<std::string> ListLines() const;
    int ProgressPos() const { return m_progress.GetPos(); }
    CProgressCtrl& Progress() { return m_progress; }
    bool StatusPolling() const { return m_timer != 0; }

private:
    void Connect();
    void CycleSummary();
    void NextHoldSetPoint();
    void HoldReport();
    void RunDiagnostic();
    void StopTest();
    void EndTests();
    void StartStatusTimer();
    void KillStatusTimer();
    void AddLine(const std::string& text);

    TCWrapper* m_tc;
    CProgressCtrl m_progress;
    uintptr_t m_timer = 0;
    int m_currentTest = -1;
    int m_setPoint = 0;
    HoldResult m_results[6];
};

} // namespace marten2
