// The cooled CCD camera over the controller library: start-up, one
// exposure at a time with its time-outs, the image, the temperature, and the
// digital I/O board behind the controller.
#pragma once

#include "DigitalIOController.h"
#include "ccdlink.h"

#include <atomic>
#include <memory>
#include <vector>

class CCDCamera {
public:
    static constexpr int kImageRows = 240;
    static constexpr int kImageCols = 640;
    static constexpr int kImageWords = kImageRows * kImageCols;
    // The splash bitmap of the start-up text.
    static constexpr int kSplashBitmap = 3011;

    CCDCamera();
    virtual ~CCDCamera();
    CCDCamera(const CCDCamera&) = delete;
    CCDCamera& operator=(const CCDCamera&) = delete;

    // 0 for a clean start, else the internal code of the failure.
    int Initialize();
    int Shutdown();
    // 1 when an image came, 0 otherwise.
    int Acquire(int exposureMs);
    // Row after row, mirrored left to right, from the controller's columns.
    bool TransferImage(short* target, int rows, int cols) const;
    void GetCCDTemperature(double& t);
    void SetGain(int gain);
    void SetBias(int bias);
    void SetPeltierTemperature(int t);
    void GetCaptureParams(int& gain, int& bias);

    void WriteBoardByte(unsigned char value);
    unsigned char ReadBoardByte();
    int OpenShutter(bool open);
    int MoveToFilter(int position, bool flag);
    int SetLamp(int state);
    int HomeFilterWheel();
    int GetLampState();
    int GetFilterPosition();
    bool GetShutterState();
    int GetBoardVersion(unsigned char* version);
    bool IsBoardReady();
    bool DownloadBoardFirmware(const CString& path, HWND window);

    bool IsReady() const { return m_bReady; }
    unsigned short GetControllerStatus() const { return m_wControllerStatus; }
    int GetStartCount() const { return m_nStartCount; }

private:
    bool BoardUsable() const { return m_pBoard && m_bReady; }
    void StartBoardAndGain();
    // The lamp, wheel and shutter as they were before a start.
    void RestoreBoard(int lamp, int filter, bool shutterOpen);

    std::vector<uint16_t> m_pImage;
    // The controller library keeps the events it was started with (its
    // acquisition thread may outlive a camera that gave up on it), so they
    // live as long as the process: one controller, one pair.
    ccEvent& m_hReadoutDone;
    ccEvent& m_hImageReady;
    std::atomic<unsigned short> m_wControllerStatus{0};
    std::atomic<bool> m_bReady{false};
    std::unique_ptr<DigitalIOController> m_pBoard;
    std::atomic<int> m_nStartCount{0};
};
