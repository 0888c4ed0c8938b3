// The run status dialog on the right of the instrument panel: the run's
// buttons, the thermal cycler's status while a run goes on, the checks and
// the connection before a run, and the messages through which the camera's
// reading thread and the run worker report back to the user-interface
// thread.
#pragma once

#include "Dialog.h"
#include "DC.h"
#include "InstrumentKTC.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

// Template and controls.
inline constexpr int IDD_KTC_STATUS = 200;
inline constexpr int IDC_KTC_START = 2000;
inline constexpr int IDC_KTC_STOP = 2001;
inline constexpr int IDC_KTC_STATUS = 2002;
inline constexpr int IDC_KTC_STAGE = 2004;
inline constexpr int IDC_KTC_REP = 2005;
inline constexpr int IDC_KTC_STEP = 2006;
inline constexpr int IDC_KTC_TIME = 2007;
inline constexpr int IDC_KTC_SAMPLE = 2008;
inline constexpr int IDC_KTC_HEATSINK = 2009;
inline constexpr int IDC_KTC_BLOCK = 2010;
inline constexpr int IDC_KTC_COVER = 2011;
inline constexpr int IDC_KTC_STATE = 2012;
inline constexpr int IDC_KTC_REMAINING = 2014;
inline constexpr int IDC_KTC_AUTOSAVE = 2015;
inline constexpr int IDC_KTC_DISCONNECT = 2016;

// The dialog's own messages (the others are the instrument's and the
// camera's, InstrumentKTC.h and MartenMessages.h).
constexpr unsigned WM_STATUS_RESET = 0x0400 + 240;
constexpr unsigned WM_STATUS_CONNECTED = 0x0400 + 310;
constexpr unsigned WM_STATUS_RESERVED1 = 0x0400 + 320;
constexpr unsigned WM_STATUS_RESERVED2 = 0x0400 + 330;

// The module whose resources the dialog's template belongs to.
inline constexpr const char* kMarten2Module = "Marten2";
void RegisterMarten2Templates();

// The plate setup check's message for a code; nothing for the codes without
// one.
void ShowPlateSetupError(int code);

// "%02d:%02d" of a hold's seconds left, as the status display shows it.
std::string FormatHoldTime(int seconds);

class CKTCStatusDialog : public CDialog {
public:
    // The timer that ends a run a second after the cycler was found idle.
    static constexpr uintptr_t kStopTimer = 1;
    static constexpr unsigned kStopDelayMs = 1000;
    // The timer that ends the time a status line is kept up.
    static constexpr uintptr_t kStatusHoldTimer = 2;

    CKTCStatusDialog(CXDispatch* host, CInstrumentKTC* instrument, int mode);
    ~CKTCStatusDialog() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnTimer(uintptr_t id) override;

    // The status line (logged at once) and the State field, redrawn at once.
    // A status line with a delay above 0 stays up that long: the lines set
    // meanwhile follow it, in order, on a timer; nothing waits for it.
    void SetGeneralStatus(const std::string& text, int delayMs = 0);
    void SetStateText(const std::string& text, int delayMs = 0);
    // One poll of the run worker; busy is the thermal cycler's busy flag as
    // that poll found it.
    void ProcessStatus(const TCStatusRecord& status, int pollCount, bool busy);
    void ShowStatus(const TCStatusRecord& status, bool valid);

    bool IsReady() const { return m_nReady != 0; }
    void SetReady(bool ready);
    void SetIdleButtons();
    void SetRunningButtons();
    void DisableButtons();
    void DisableDialog();

    // The buttons and the Instrument menu's Start and Stop.
    bool MenuStart();
    bool MenuStop();
    bool StartClicked();
    bool StopClicked();
    void DisconnectClicked();
    void AutoSaveClicked();
    // The checks and the connection before a run. replaceRequest, when not
    // 0, is the host request that removes the data the user agreed to
    // replace: it goes once everything else has succeeded.
    bool PrepareRun(int32_t replaceRequest = 0);
    bool RequestStartRun(int32_t subMode);
    bool StopRun(bool userStop);

    // Enables (grey false) or greys the item of a top-level menu, both found
    // by their exact captions: window 0 the main window's menu, 2 the
    // top-level frame's, any other the one of the dialog's parent owner.
    void EnableAnalysisMenuItem(int window, const std::string& top, const std::string& item, bool grey);

    int Mode() const { return m_nMode; }
    bool IsEnabled() const { return m_nEnabled != 0; }
    bool IsStopPending() const { return m_bStopPending; }

private:
    void MapMessages();
    void OnStatusReset(LPARAM how);
    void OnFrameStored(LPARAM last);
    void OnRunEnded();
    void OnStatusConnected();
    int Box(const std::string& text, unsigned flags);
    int HostInt(int32_t request, int fallback);
    void HostRequest(int32_t request, intptr_t param = 0, intptr_t data = 0);
    bool HasAcquisitionData();
    void PrePostFlags(int& pre, int& post);
    void EnableItem(int id, bool enable);
    void SetField(int id, const std::string& text);
    // The status line of a poll: set (and logged) only when it changes.
    void ShowStatusLine(const std::string& text);
    void ShowGeneralStatus(const std::string& text, int delayMs);
    void EndStatusHold();

    int32_t m_nReady = 0;
    CFont m_DisplayFont;
    int32_t m_nEnabled = 1;
    int32_t m_nMode;
    CInstrumentKTC* m_pInstrument;
    CXDispatch* m_pHost;
    bool m_bSimulation;
    int32_t m_nSimulationScale;
    bool m_bStopPending = false;
    // While a status line is kept up, the lines that follow it.
    bool m_bStatusHeld = false;
    std::deque<std::pair<std::string, int>> m_HeldStatus;
};
