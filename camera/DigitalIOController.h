// The filter wheel, shutter and lamp behind the digital I/O board: the
// board's byte protocol over the controller's digital I/O registers, and its
// firmware download.
#pragma once

#include "MartenMessages.h"
#include "Util.h"

#include <atomic>
#include <cstdio>

class DigitalIOController {
public:
    // Results besides 0.
    static constexpr int kNotIdle = -100;   // not idle, or a wrong echo
    static constexpr int kNoCompletion = -101;
    static constexpr int kNoBoard = -103;   // the echo was 0xFF

    DigitalIOController();
    virtual ~DigitalIOController();
    DigitalIOController(const DigitalIOController&) = delete;
    DigitalIOController& operator=(const DigitalIOController&) = delete;

    // Shutter open and closed, wheel homed, lamp idle; the homing's code.
    int Start();
    int Home();
    int OpenShutter(bool open);
    // The flag changes nothing; positions outside 0 to 4 send the generic move.
    int MoveFilter(int position, bool flag);
    // 0 off, 1 idle, 2 maximum; any other state is off.
    int SetLamp(int state);
    int GetVersion(unsigned char* version);
    void WriteByte(unsigned char value);
    unsigned char ReadByte();
    bool IsReady() const;
    int GetLampState() const { return m_nLampState; }
    bool IsLampOn() const { return m_nLampState == 1 || m_nLampState == 2; }
    int GetFilterPosition() const { return m_nFilterPosition; }
    bool GetShutterState() const { return m_bShutterOpen; }
    // Progress reaches window as WM_FIRMWARE_PROGRESS; true only for a
    // complete download with a window given.
    bool DownloadFirmware(const CString& path, HWND window);

    // One board command: idle first when asked, the byte, its echo, then
    // the completion byte within timeoutMs (10 polls when 0).
    int SendCommand(unsigned char byte, unsigned char completion, bool idleFirst, int timeoutMs);

protected:
    bool WaitIdle();
    // 0 no echo, 1 go on, 2 the board refused, 3 download complete.
    int SendFirmwareByte(unsigned char c);
    void Post(WPARAM code, LPARAM value);

private:
    std::atomic<bool> m_bShutterOpen{false};
    std::atomic<int> m_nLampState{-1};
    std::atomic<int> m_nFilterPosition{-1};
    std::atomic<bool> m_bHomed{false};
    HWND m_hProgressWindow = nullptr;
    std::atomic<int> m_nStatus{0};
    bool m_bSkip;
};
