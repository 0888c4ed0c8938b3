/*
 * Runs camera commands one at a time on a thread of their own. A setter stores a command's
 * arguments and then its code; once the command event is set, Run wakes and OnCommand reads that
 * code, works on the CCDCamera and sets the done event. There is one command slot and no queue, so
 * a second setter called before the worker reads the slot replaces the first. The other camera
 * methods work directly on the caller's thread and have a fixed answer, or do nothing, while there
 * is no camera.
 */
#include "CameraCommandWorker.h"

#include "MainThreadCalls.h"
#include "MartenUtility.h"
#include "Wnd.h"

// ---- CameraThread ----

CameraThread::CameraThread(orvex::camera::AutoEvent* commandEvent) : m_hCommand(commandEvent) {}

// A derived class has to call Stop in its own destructor: once this one runs, the derived part is
// gone and the thread must no longer reach OnCommand.
CameraThread::~CameraThread() { Stop(); }

bool CameraThread::Start()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pThread) {
        // Set before the thread exists, because Run clears it on its way out and a later store
        // here could overwrite that.
        m_bRunning = true;
        m_nExitCode = -1;
        m_pThread = std::make_unique<std::thread>([this] { Run(); });
    }
    m_nSuspendCount = 0;
    return true;
}

bool CameraThread::Stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_pThread) {
        if (m_bRunning)
            m_hStop.Set();
        orvex::MainThreadWaits waits(orvex::fw::IsMainThread());
        // A command must not call Stop, since a thread cannot join itself.
        m_pThread->join();
        m_pThread.reset();
        // Cleared after the join, when the thread has seen it; left set, it would end the next
        // Start's thread at once.
        m_hStop.Reset();
    }
    return true;
}

void CameraThread::Run()
{
    for (;;) {
        if (orvex::camera::AutoEvent::WaitAny({&m_hStop, m_hCommand}) == 0) {
            m_nExitCode = kStopExitCode;
            break;
        }
        // Cleared before the command runs, so a signal that arrives meanwhile stays set for the
        // next round.
        m_hCommand->Reset();
        try {
            OnCommand();
        } catch (...) {
            // A command that threw has done what it could; the worker goes on.
        }
    }
    m_bRunning = false;
}

// ---- CameraCommandWorker ----

CameraCommandWorker::CameraCommandWorker(orvex::camera::AutoEvent* commandEvent, orvex::camera::AutoEvent* doneEvent,
                                         int)
    : CameraThread(commandEvent), m_pImage(size_t(CCDCamera::kImageWords), 0), m_hDone(doneEvent)
{
}

CameraCommandWorker::~CameraCommandWorker()
{
    // The thread goes before what its commands use.
    Stop();
    m_pCamera.reset();
}

void CameraCommandWorker::SetCreateCommand(MartenManager* manager)
{
    m_pManager = manager;
    m_nCommand = kCreate;
}

void CameraCommandWorker::SetShutdownCommand() { m_nCommand = kShutdown; }

int CameraCommandWorker::SetAcquireCommand(int exposure, int unused, short frames, short tag)
{
    m_nExposure = exposure;
    m_nAcquireArg = unused;
    m_nFrames = frames;
    m_nMsgTag = tag;
    // Stored after the arguments, so a worker that sees this code also sees the values that belong
    // to it.
    m_nCommand = kAcquire;
    return 0;
}

void CameraCommandWorker::SetFirmwareCommand(const CString& path, HWND window)
{
    {
        // Path and window change together under the lock, as neither is atomic and the worker
        // needs a matching pair.
        std::lock_guard<std::mutex> lock(m_firmwareLock);
        m_strFirmwarePath = path;
        m_hFirmwareWindow = window;
    }
    m_nCommand = kFirmware;
}

void CameraCommandWorker::OnCommand()
{
    switch (m_nCommand.load()) {
    case kCreate:
        if (!m_pCamera)
            m_pCamera = std::make_unique<CCDCamera>();
        m_hDone->Set();
        break;
    case kInitialize:
        if (m_pCamera) {
            m_nCameraStatus = unsigned(m_pCamera->Initialize());
            // Ready means bits 8 to 15 are clear: 0x0003 is ready, while 0x0103 leaves 0x0100 and
            // is not.
            m_bCameraReady = (m_nCameraStatus & 0xFF00) == 0;
        }
        m_hDone->Set();
        break;
    case kShutdown:
        if (m_pCamera) {
            m_pCamera->Shutdown();
            m_pCamera.reset();
        }
        m_hDone->Set();
        break;
    case kAcquire: {
        // Read once, so the start and end messages go to the same window even if SetMessageWindow
        // is called during the exposure.
        const HWND window = m_hMsgWindow;
        const LPARAM tag = m_nMsgTag; // sign-extended
        if (window)
            orvex::camera::PostWindowMessage(window, WM_CAMERA_ACQUISITION, 2, tag);
        const int result = AcquireImage(m_nExposure, m_nAcquireArg, m_nFrames);
        // Set before the closing message, so whoever handles 4 (image taken) or 5 (none) finds the
        // command already done.
        m_hDone->Set();
        if (window)
            orvex::camera::PostWindowMessage(window, WM_CAMERA_ACQUISITION, result != 0 ? 4 : 5, tag);
        break;
    }
    case kFirmware:
        if (m_pCamera) {
            CString path;
            HWND window;
            {
                // Held just for the copy; the download runs unlocked, so SetFirmwareCommand need
                // not wait for it.
                std::lock_guard<std::mutex> lock(m_firmwareLock);
                path = m_strFirmwarePath;
                window = m_hFirmwareWindow;
            }
            m_pCamera->DownloadBoardFirmware(path, window);
        }
        m_hDone->Set();
        break;
    default:
        break; // no such command: the manager's wait runs out
    }
}

bool CameraCommandWorker::InitializeCamera()
{
    if (!m_pCamera)
        return false;
    m_nCameraStatus = unsigned(m_pCamera->Initialize());
    m_bCameraReady = (m_nCameraStatus & 0xFF00) == 0;
    return m_bCameraReady;
}

int CameraCommandWorker::GetCameraType()
{
    RegistryIsAskCC4Version(); // asked, as always, and not needed
    return m_pCamera ? 1 : 0;
}

int CameraCommandWorker::AcquireImage(int exposure, int, short)
{
    // Cleared first, so a failed exposure leaves it false while the buffer still holds the earlier
    // image.
    m_bLastImageValid = false;
    if (!m_pCamera)
        return 0;
    const int result = m_pCamera->Acquire(exposure);
    if (result != 0) {
        m_bLastImageValid = true;
        TransferImage();
    }
    return result;
}

bool CameraCommandWorker::AcquireImageDirect(int exposure) { return AcquireImage(exposure, 0, 1) == 1; }

void CameraCommandWorker::TransferImage()
{
    if (m_pCamera)
        m_pCamera->TransferImage(m_pImage.data(), CCDCamera::kImageRows, CCDCamera::kImageCols);
}

void CameraCommandWorker::SetGain(int gain)
{
    if (m_pCamera)
        m_pCamera->SetGain(gain);
}

void CameraCommandWorker::SetBias(int bias)
{
    if (m_pCamera)
        m_pCamera->SetBias(bias);
}

void CameraCommandWorker::SetPeltierTemperature(int t)
{
    if (m_pCamera)
        m_pCamera->SetPeltierTemperature(t);
}

void CameraCommandWorker::GetCCDTemperature(double& t)
{
    // Without a camera t is left as it came, so the caller has to give it a value first.
    if (m_pCamera)
        m_pCamera->GetCCDTemperature(t);
}

void CameraCommandWorker::GetCaptureParams(int& gain, int& bias)
{
    if (m_pCamera)
        m_pCamera->GetCaptureParams(gain, bias);
}

void CameraCommandWorker::WriteBoardByte(unsigned char value)
{
    if (m_pCamera)
        m_pCamera->WriteBoardByte(value);
}

unsigned char CameraCommandWorker::ReadBoardByte() { return m_pCamera ? m_pCamera->ReadBoardByte() : 0; }

int CameraCommandWorker::OpenShutter(bool open) { return m_pCamera ? m_pCamera->OpenShutter(open) : 0; }

int CameraCommandWorker::MoveToFilter(int position, bool flag)
{
    return m_pCamera ? m_pCamera->MoveToFilter(position, flag) : 0;
}

int CameraCommandWorker::SetLamp(int state) { return m_pCamera ? m_pCamera->SetLamp(state) : 0; }

int CameraCommandWorker::GetLampState() { return m_pCamera ? m_pCamera->GetLampState() : -1; }

int CameraCommandWorker::GetFilterPosition() { return m_pCamera ? m_pCamera->GetFilterPosition() : 0; }

bool CameraCommandWorker::GetShutterState() { return m_pCamera && m_pCamera->GetShutterState(); }

int CameraCommandWorker::GetBoardVersion(unsigned char* version)
{
    return m_pCamera ? m_pCamera->GetBoardVersion(version) : 0;
}

bool CameraCommandWorker::IsBoardReady() { return m_pCamera && m_pCamera->IsBoardReady(); }
