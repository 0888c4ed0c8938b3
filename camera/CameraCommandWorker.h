// The camera command worker: a thread of its own that owns the CCD camera
// and runs the manager's camera commands, and the small thread class under it.
#pragma once

#include "CCDCamera.h"
#include "MartenEvent.h"
#include "MartenMessages.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class MartenManager;

// Start and Stop can follow each other repeatedly; a Start after a Stop makes a new thread and
// puts the exit code back to -1.
class CameraThread {
public:
    // The thread's exit code when its stop event ended it.
    static constexpr int kStopExitCode = 2002;

    explicit CameraThread(orvex::camera::AutoEvent* commandEvent);
    virtual ~CameraThread();
    CameraThread(const CameraThread&) = delete;
    CameraThread& operator=(const CameraThread&) = delete;

    virtual bool Start();
    // Ends the thread (after the command it runs) and waits for it.
    virtual bool Stop();
    // Called on the worker thread once per command signal. Run swallows whatever it throws, so a
    // result has to leave through members or events.
    virtual void OnCommand() = 0;

    bool IsRunning() const { return m_bRunning; }
    int GetExitCode() const { return m_nExitCode; }

private:
    void Run();

    std::unique_ptr<std::thread> m_pThread;
    // Not owned: the event has to outlive the thread that waits on it.
    orvex::camera::AutoEvent* m_hCommand;
    orvex::camera::AutoEvent m_hStop;
    int m_nSuspendCount = 0;
    // Keeps Start and Stop apart and is held across the join, so Run must not take it.
    std::mutex m_lock;
    std::atomic<bool> m_bRunning{false};
    std::atomic<int> m_nExitCode{-1};
};

class CameraCommandWorker : public CameraThread {
public:
    // kNone and unlisted values such as 5 run nothing in OnCommand and leave the done event unset.
    enum Command { kNone = 0, kCreate = 1, kInitialize = 2, kShutdown = 3, kAcquire = 4, kFirmware = 6 };
    // Has no bit within 0xFF00, so this status alone would pass the ready test; m_bCameraReady
    // therefore starts as false on its own.
    static constexpr unsigned kNoStartYet = 0x8000000;

    CameraCommandWorker(orvex::camera::AutoEvent* commandEvent, orvex::camera::AutoEvent* doneEvent, int unused);
    ~CameraCommandWorker() override;

    void OnCommand() override;

    void SetCreateCommand(MartenManager* manager);
    void SetShutdownCommand();
    int SetAcquireCommand(int exposure, int unused, short frames, short tag);
    void SetFirmwareCommand(const CString& path, HWND window);
    // Any other command value (the manager never gives one).
    void SetCommand(int command) { m_nCommand = command; }
    void SetMessageWindow(HWND window) { m_hMsgWindow = window; }

    bool InitializeCamera();
    int GetCameraType();
    unsigned GetCameraStatus() const { return m_nCameraStatus; }
    bool IsCameraReady() const { return m_bCameraReady; }
    bool HasCamera() const { return m_pCamera != nullptr; }
    // Still owned by the worker: the pointer is dead once a shutdown command has run or the worker
    // is destroyed.
    CCDCamera* GetCamera() const { return m_pCamera.get(); }

    int AcquireImage(int exposure, int unused, short frames);
    bool AcquireImageDirect(int exposure);
    bool IsLastImageValid() const { return m_bLastImageValid; }
    void TransferImage();
    // The vector keeps its size from construction, so the pointer stays good for the worker's
    // life, while each transfer overwrites what it points to.
    const short* GetFrameBuffer() const { return m_pImage.data(); }
    int GetImageRows() const { return CCDCamera::kImageRows; }
    int GetImageCols() const { return CCDCamera::kImageCols; }

    void SetGain(int gain);
    void SetBias(int bias);
    void SetPeltierTemperature(int t);
    void GetCCDTemperature(double& t);
    void GetCaptureParams(int& gain, int& bias);

    void WriteBoardByte(unsigned char value);
    unsigned char ReadBoardByte();
    int OpenShutter(bool open);
    int MoveToFilter(int position, bool flag);
    int SetLamp(int state);
    int GetLampState();
    int GetFilterPosition();
    bool GetShutterState();
    int GetBoardVersion(unsigned char* version);
    bool IsBoardReady();

private:
    std::vector<short> m_pImage;
    std::unique_ptr<CCDCamera> m_pCamera;
    orvex::camera::AutoEvent* m_hDone;
    std::atomic<HWND> m_hMsgWindow{nullptr};
    std::atomic<int> m_nCommand{kNone};
    std::atomic<int> m_nExposure{1024};
    std::atomic<int> m_nAcquireArg{0};
    std::atomic<short> m_nFrames{1};
    std::atomic<bool> m_bLastImageValid{false};
    std::atomic<short> m_nMsgTag{0};
    std::atomic<MartenManager*> m_pManager{nullptr};
    std::atomic<bool> m_bCameraReady{false};
    std::atomic<unsigned> m_nCameraStatus{kNoStartYet};
    // Guards the two fields below, which the caller writes and the worker copies.
    std::mutex m_firmwareLock;
    HWND m_hFirmwareWindow = nullptr;
    CString m_strFirmwarePath;
};
