/*
 * Drives a CCD camera with its shutter, filter wheel and lamp, and turns frames into one value per
 * well. Queued camera work goes to a command worker: the manager stores a command, clears the done
 * event, sets the command event and may wait for done. A second thread sleeps until a reading is
 * asked for or a stop is signalled. Frames are copied into one shared image, from which the
 * filter's mask extracts the well values. Initialize() must succeed before Read() is accepted, and
 * a simulated camera, when there is one, is used in place of the hardware for frames and most
 * device calls.
 */
#include "MartenManager.h"

#include "AOIList.h"
#include "CMNTiffImage.h"
#include "CameraCommandWorker.h"
#include "Clock.h"
#include "MainThreadCalls.h"
#include "MartenEvent.h"
#include "MartenInternal.h"
#include "MartenResources.h"
#include "PlateGeometry.h"
#include "Presenter.h"
#include "SimulatedCamera.h"
#include "Wnd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using orvex::camera::AutoEvent;
using std::chrono::milliseconds;

namespace {

using orvex::camera::detail::kCaption;
// Bounds the waits for creating the camera, shutting it down and the reading thread's end; a
// single image gets the shorter time below.
constexpr milliseconds kCommandWait(30000);
constexpr milliseconds kAcquireWait(15000);

// A failed unlink is ignored, so a file that is already gone is no error. An empty path means no
// name was set.
void RemoveIfThere(const CString& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

// The reading thread's end, waited for on the clock.
std::mutex g_endMutex;
// Shared by all managers in the process, so a wake-up may concern another one; a waiter has to
// test its own m_bReadingThreadRunning again.
std::condition_variable g_ended;

} // namespace

// Null text or caption becomes an empty string before it reaches the presenter.
int ShowMessageBox(HWND window, const char* text, const char* caption, unsigned style)
{
    return orvex::Presenter().MessageBox(window, text ? text : "", caption ? caption : "", style);
}

// ---- construction ----

MartenManager::MartenManager(int nWells) : m_nWells(nWells > 0 ? nWells : 0)
{
    // The order below matters: the well count sizes the buffers, and the worker's events must
    // exist before the worker that is given their raw pointers. A well count of zero or less
    // becomes 0, which leaves the per-well buffers empty.
    orvex::camera::InstallLibraryHooks();
    m_hReadEvent = std::make_unique<AutoEvent>();
    m_hStopEvent = std::make_unique<AutoEvent>();
    _loadPathsFromRegistry();
    m_bDarkSubtraction = _registryIsDarkCorrectionUsed();
    m_bSimulation = _registryIsSimulationMode();
    // The device calls further down test this pointer rather than the flag, so creating the object
    // is what diverts them from the hardware.
    if (m_bSimulation)
        m_pSimCamera = std::make_unique<orvex::camera::SimulatedCamera>();
    const size_t n = size_t(m_nWells);
    m_pWellValues.assign(n, 0.0);
    m_pDarkWellValues.assign(n, 0.0);
    m_pSatValues.assign(n, 0.0);
    // 32 results per well, stored well after well: well 2 owns entries 64 to 95.
    m_pResults.assign(n * 32, 0);
    // Takes the larger of the well count and the full row by column grid, so that an index of
    // either kind fits.
    m_pSlotIntensities.assign(std::max(n, size_t(GetPlateRows()) * size_t(GetPlateCols())), 0);
    for (int s = 0; s < kSlots; ++s) {
        m_DarkRows[s].assign(n, 0.0);
        m_RunRows[s].assign(n, 0.0);
        m_SatRows[s].assign(n, 0.0);
    }
    m_hWorkerCommand = std::make_unique<AutoEvent>();
    m_hWorkerDone = std::make_unique<AutoEvent>();
    m_pWorker = std::make_unique<CameraCommandWorker>(m_hWorkerCommand.get(), m_hWorkerDone.get(), 1);
    m_pImage = std::make_unique<CKTC_Image>();
}

// The reading thread is stopped first because it works with the camera, the events and the image.
// Destroy() comes next, while the worker and its events are still there to carry out the shutdown.
MartenManager::~MartenManager()
{
    _stopPCRWorkerThread();
    for (const CString* path : {&m_strSnapshotPath, &m_strCalTiffPath, &m_strFailedMaskPath, &m_strDarkSnapshotPath})
        RemoveIfThere(*path);
    Destroy();
    m_pWorker.reset(); // its thread ends before the events it waits on
    m_hWorkerCommand.reset();
    m_hWorkerDone.reset();
    for (auto& mask : m_pMasks)
        mask.reset();
    m_pImage.reset();
}

// The three image names are chosen before the clean-up, since the clean-up compares against them
// to see which fixed names this manager has taken for itself.
void MartenManager::_loadPathsFromRegistry()
{
    m_strUserTiffDir = GetUserTiffDirectory();
    m_strUserCSVDir = GetUserCSVDirectory();
    m_strUserLBVDir = GetUserLBVDirectory();
    AppendPath(m_strFailedMaskPath, ReadMaskPath(), "~MK_96R.aoi");
    m_strCalTiffPath = _generateTempCalPathName();
    m_strSnapshotPath = _generateTempSnapshotPathName();
    m_strDarkSnapshotPath = _generateTempDarkPathName();
    // Stale images of an earlier manager under the fixed names go; a fresh
    // temporary file is ours and stays reserved until we are done.
    const CString internal = _registryGetInternalTiffDir();
    for (const char* name : {"SNAP_96R.tif", "CAL_96R.tif"}) {
        CString fixed;
        AppendPath(fixed, internal, name);
        // These are equal only when no temporary name could be had and the fixed one was taken
        // instead. Only then is the old file in the way and removed.
        if (fixed == m_strSnapshotPath || fixed == m_strCalTiffPath)
            RemoveIfThere(fixed);
    }
    RemoveIfThere(m_strFailedMaskPath);
}

bool MartenManager::_registryIsSimulationMode() { return IsSimulationModeOn(); }
bool MartenManager::_registryIsDarkCorrectionUsed() { return ReadRegistryFlag(true, "DarkSubtractionUsed", 0); }
CString MartenManager::_registryGetInternalTiffDir() { return GetProgramSubfolderSetting("Tiff Path", "SysImages"); }

namespace {
// Prefers a fresh temporary file; the fixed name in the internal folder is the fallback when none
// can be generated.
CString TempOrFixed(const CString& internalFolder, const char* name)
{
    CString path;
    if (GenerateTempFileName(path))
        return path;
    AppendPath(path, internalFolder, name);
    return path;
}
} // namespace

CString MartenManager::_generateTempSnapshotPathName()
{
    return TempOrFixed(_registryGetInternalTiffDir(), "SNAP_96R.tif");
}
CString MartenManager::_generateTempDarkPathName() { return TempOrFixed(_registryGetInternalTiffDir(), "DK_96R.tif"); }
CString MartenManager::_generateTempCalPathName() { return TempOrFixed(_registryGetInternalTiffDir(), "CAL_96R.tif"); }

// ---- slots 1 to 3: the camera ----

bool MartenManager::Create() { return !m_bCameraCreated && _createCamera(); }

// Calls the worker object directly on the caller's thread, without the event handshake. The camera
// type is refreshed only on success, so after a failure the former value stays.
bool MartenManager::Init()
{
    if (!m_pWorker)
        return false;
    const bool ok = m_pWorker->InitializeCamera();
    if (ok)
        m_nCameraType = m_pWorker->GetCameraType();
    return ok;
}

// True only if a camera had been created. The initialised flag is dropped in either case, so the
// next Initialize() goes through its whole sequence again.
bool MartenManager::Destroy()
{
    const bool result = m_bCameraCreated && _destroyCamera();
    m_bInitialized = false;
    return result;
}

// Starts the worker and has it create the camera, waiting up to 30 seconds for the answer. An
// existing camera counts as success here, whereas Create() answers false for it.
bool MartenManager::_createCamera()
{
    if (m_bCameraCreated)
        return true;
    if (!m_pWorker)
        return false;
    m_pWorker->Start();
    m_pWorker->SetCreateCommand(this);
    // Done is cleared before the command is signalled. The other way round, a quick worker could
    // finish in between, its signal would be wiped out and the wait would run to its timeout. The
    // same order is kept for the other commands.
    m_hWorkerDone->Reset();
    m_hWorkerCommand->Set();
    if (!m_hWorkerDone->Wait(kCommandWait))
        return false;
    m_bCameraCreated = true;
    return true;
}

// Returns true even if the worker does not answer in time; m_bCameraCreated then stays set, and
// that flag is what tells the two outcomes apart.
bool MartenManager::_destroyCamera()
{
    if (!m_bCameraCreated || !m_pWorker)
        return true;
    m_pWorker->SetShutdownCommand();
    m_hWorkerDone->Reset();
    m_hWorkerCommand->Set();
    if (m_hWorkerDone->Wait(kCommandWait))
        m_bCameraCreated = false;
    // The worker is stopped only after the wait, because it has to be running to carry out the
    // shutdown command.
    m_pWorker->Stop();
    return true;
}

// ---- slot 7: initialisation ----

long MartenManager::Initialize()
{
    // Returns 0 when readings are possible and -1 otherwise; an exception from any step also ends
    // as -1.
    try {
        // Makes the next IsInitialized() count as the first one again, so its warnings can appear
        // once more after a new start.
        m_nIsInitializedCalls = 0;
        if (m_bInitialized)
            return m_bAcquisitionAvailable ? 0 : -1;
        // Simulation and the skip setting need neither masks nor a camera, but the reading thread
        // is still started because Read() depends on it.
        if (m_bSimulation || RegistryIsSkipCCDControl()) {
            m_bInitialized = true;
            m_bAcquisitionAvailable = true;
            if (m_pSimCamera) {
                m_pSimCamera->Start();
                SetLampState(LAMP_IDLE);
            }
            _startPCRWorkerThread();
            return 0;
        }
        if (!m_bMasksLoaded)
            ReloadMasks();
        // Missing masks only bring up a warning; the start goes on, so that a camera is available
        // for collecting new ones.
        if (!(m_bMaskLoaded[0] && m_bMaskLoaded[1] && m_bMaskLoaded[2] && m_bMaskLoaded[3])) {
            char text[160];
            std::snprintf(text, sizeof text, "Some filter(s) do not have valid masks (ROI Calibration) for %d well-plates\n\n",
                          m_nWells);
            const CString message = CString(text) + "The KVR Instrument cannot operate without the ROI Calibration.\n" +
                                    "Please use the Instrument Calibrate menu option to collect a new ROI Mask.";
            ShowMessageBox(nullptr, message.c_str(), kCaption, orvex::mb::ICONWARNING | orvex::mb::OK);
        }
        _startPCRWorkerThread();
        // Create() refuses while a camera already exists, so after a failed Init() a new attempt
        // needs Terminate() or Destroy() first.
        if (!m_pWorker || !Create())
            return -1;
        ReloadExposureTimes();
        int answer = orvex::IDCANCEL;
        // Repeats only while Init() fails and the user chooses Retry. With Init() failing and
        // status 0x0200, the bits under 0xFF00 are set and the box appears: Retry goes round
        // again, Cancel leaves with -1. With status 0 no box is shown and the loop ends at once.
        // If Init() succeeds with an unclean status, the box may appear, but the loop ends
        // whatever the answer.
        for (;;) {
            m_bInitialized = Init();
            const unsigned status = m_pWorker->GetCameraStatus();
            const bool clean = m_bInitialized && (status == 0 || status == 0x1000000);
            if (!clean) {
                if (status & 0xFF00)
                    answer = ShowMessageBox(nullptr,
                                            "Cannot detect an KVR instrument.  If an instrument is\nconnected, make sure it "
                                            "is on and the connection\ncables are securely attached.",
                                            "Instrument Check", orvex::mb::ICONWARNING | orvex::mb::RETRYCANCEL);
                else
                    answer = orvex::IDCANCEL; // nothing to retry for: no box, no endless loop
            }
            if (m_bInitialized || answer != orvex::IDRETRY)
                break;
        }
        if (m_bInitialized) {
            m_bAcquisitionAvailable = true;
            SetLampState(LAMP_IDLE);
        }
        return m_bInitialized && m_bAcquisitionAvailable ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

long MartenManager::Terminate()
{
    {
        // A reading in progress ends before the camera goes.
        std::lock_guard<std::recursive_mutex> lock(m_csReading);
        if (!m_bSimulation)
            Destroy();
    }
    // Not under the lock: a reading asked for whose thread has not taken the
    // lock yet needs it to get to its end, and this waits for that end.
    _stopPCRWorkerThread();
    return 0;
}

// Asks whether the digital I/O answers, not merely whether Initialize() succeeded. The boxes are
// limited to the first call after Initialize(), so that callers can poll this without a box each
// time.
bool MartenManager::IsInitialized()
{
    bool result = false;
    if (m_bInitialized) {
        const bool first = m_nIsInitializedCalls == 0;
        result = IsDigitalIOReady(first);
        if (!result && first)
            ShowMessageBox(nullptr,
                           "Digital I/O Control is not ready, possible reasons :\n\n"
                           "(1) The CCD camera electronics requires a firmware download, or\n"
                           "(2) The CCD camera electronics does not have power, or\n"
                           "(2) The CCD camera electronics is not functioning\n\n"
                           "As a result, the Lamp, Shutter and Filter Wheel are not operational\n"
                           "and the CCD camera control sub-system will not operate.",
                           kCaption, orvex::mb::ICONWARNING | orvex::mb::OK);
    }
    ++m_nIsInitializedCalls;
    return result;
}

// Simulation and both skip settings count as ready without the board being asked. If both skip
// settings are on, only the CCD warning is shown.
bool MartenManager::IsDigitalIOReady(bool warn)
{
    const bool skipCCD = RegistryIsSkipCCDControl();
    const bool skipDIO = RegistryIsSkipDigitalIO();
    bool answer = false;
    if (m_pWorker)
        answer = m_bSimulation || skipCCD || skipDIO || m_pWorker->IsBoardReady();
    if (warn && !m_bSimulation) {
        if (skipCCD)
            ShowMessageBox(nullptr,
                           "Warning : The system is currently in a special engineering configuration\n"
                           "The CCD will not be under control",
                           kCaption, orvex::mb::OK);
        else if (skipDIO)
            ShowMessageBox(nullptr,
                           "Warning : The system is currently in a special engineering configuration\n"
                           "The Digital I/O will not be under control",
                           kCaption, orvex::mb::OK);
    }
    return answer;
}

// ---- firmware ----

bool MartenManager::IsNewerFWAvailable()
{
    const CString path = FindDigitalIOFirmwareFile();
    // An empty path is ruled out first; otherwise it would be compared as a file of version 0.
    return !path.empty() && CompareFWFileVersion(path) > 0;
}

int MartenManager::CompareFWFileVersion(const CString& path)
{
    const size_t slash = path.rfind('/');
    const CString name = AsciiUpper(slash == std::string::npos ? path : path.substr(slash + 1));
    int fileVersion = 0;
    // "K4QD" and up to three digits before the dot: K4QD7.HEX is 7,
    // K4QD123.HEX 123.
    if (name.compare(0, 3, "K4Q") == 0 && name.size() > 3 && name[3] == 'D') {
        // Positions 4 to 6 hold the digits, so a fourth digit is not read: K4QD1234.HEX gives 123.
        // Any other character ends the number early, and K4QD1A.HEX gives 1.
        for (size_t i = 4; i < 7 && i < name.size() && name[i] != '.'; ++i) {
            if (name[i] < '0' || name[i] > '9')
                break;
            fileVersion = fileVersion * 10 + (name[i] - '0');
        }
    }
    unsigned char board = 0;
    if (GetDigitalIOVersion(board) != 0)
        return 0;
    return fileVersion == board ? 0 : fileVersion < board ? -1 : 1;
}

bool MartenManager::DownloadDigitalIOFirmware(const CString& path, HWND progressWindow)
{
    if (!m_pWorker)
        return false;
    m_pWorker->SetFirmwareCommand(path, progressWindow);
    m_hWorkerDone->Reset();
    m_hWorkerCommand->Set();
    return false;
}

// ---- the reading thread ----

unsigned MartenManager::PCRWorker_AfxBeginThreadCallback(void* manager)
{
    auto* self = static_cast<MartenManager*>(manager);
    unsigned code = 0;
    // An exception leaving a std::thread's function would end the whole process, so it stops here
    // and becomes exit code 0.
    try {
        code = self->PCRWorkerThreadFunction();
    } catch (...) {
        code = 0;
    }
    {
        // The flag changes under the mutex the waiter holds while testing it; otherwise the
        // notification could fall between that test and the sleep and be lost.
        std::lock_guard<std::mutex> lock(g_endMutex);
        self->m_nReadingThreadExitCode = int(code);
        self->m_bReadingThreadRunning = false;
    }
    g_ended.notify_all();
    return code;
}

unsigned MartenManager::PCRWorkerThreadFunction()
{
    for (;;) {
        // WaitAny gives the index in the list, so 0 is the stop event and anything else is treated
        // as a request to read.
        if (AutoEvent::WaitAny({m_hStopEvent.get(), m_hReadEvent.get()}) == 0)
            return kReadingThreadStopped;
        // Any result but 1 ends the thread for good. Read() then refuses until
        // _startPCRWorkerThread() has made a new one.
        if (ReadAsync() != 1)
            return kReadingThreadEnded;
    }
}

bool MartenManager::IsReadingThreadRunning() const { return m_bReadingThreadRunning; }

long MartenManager::_startPCRWorkerThread()
{
    // Held by start and stop alike, so that one cannot replace or release the thread object while
    // the other works with it.
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_pReadingThread && m_bReadingThreadRunning)
        return 0;
    // This thread ended by itself but was not joined yet. It must be joined before the object
    // goes, since destroying a joinable std::thread terminates the process.
    if (m_pReadingThread) {
        orvex::MainThreadWaits waits(orvex::fw::IsMainThread());
        m_pReadingThread->join();
        m_pReadingThread.reset();
    }
    // A stop signal left over from before would end the new thread at once.
    m_hStopEvent->Reset();
    // Set before the thread exists: a thread that ended quickly would clear the flag first, and
    // setting it afterwards would show a dead thread as running.
    m_bReadingThreadRunning = true;
    m_nReadingThreadExitCode = -1;
    m_pReadingThread = std::make_unique<std::thread>([this] { PCRWorker_AfxBeginThreadCallback(this); });
    return 0;
}

// Asks the reading thread to stop, then joins it, however long that takes. The reading thread must
// not call this itself, as it cannot wait for its own end.
long MartenManager::_stopPCRWorkerThread()
{
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (!m_pReadingThread)
        return 0;
    // A question the reading thread is asking the main thread meanwhile is
    // given up: the main thread waits here for that thread.
    orvex::MainThreadWaits waits(orvex::fw::IsMainThread());
    if (m_bReadingThreadRunning) {
        m_hStopEvent->Set();
        std::unique_lock<std::mutex> ended(g_endMutex);
        if (!orvex::Clock().WaitFor(ended, g_ended, kCommandWait, [this] { return !m_bReadingThreadRunning; })) {
            // A reading still going after the wait is told to end after its
            // current frame: the thread uses this object, so it cannot be
            // let go before it has ended.
            m_bAbortRead = true;
            m_bRunActive = false;
        }
    }
    m_pReadingThread->join();
    m_pReadingThread.reset();
    // The thread may have ended through ReadAsync() without taking the stop signal, which would
    // otherwise still be pending.
    m_hStopEvent->Reset();
    return 0;
}

// ---- readings ----

long MartenManager::Read(HWND window, bool fast)
{
    // Both values are stored before the event is set, so that they are in place when the thread
    // wakes.
    m_hReadingWindow = window;
    m_bFastMode = fast;
    if (m_bReadingThreadRunning && m_bInitialized && m_bAcquisitionAvailable) {
        // Returning 0 means only that the reading has been requested; it runs on the other thread
        // after this call has returned.
        m_hReadEvent->Set();
        return 0;
    }
    _showBoxFromAnyThread("MartenManager::Read() : not Initialized, nothing to do!!!",
                          orvex::mb::ICONINFORMATION | orvex::mb::OK);
    return -1;
}

// Copies the 32 results of one well and returns 32. It returns 0 and leaves the output alone for a
// null pointer, a count other than 32, a well out of range, or while results are marked busy.
int MartenManager::GetResults(int well, unsigned long* out, int count) const
{
    if (!out || m_pResults.empty() || m_lResultsBusy != 0 || count != 32 || well < 0 || well >= m_nWells)
        return 0;
    for (int i = 0; i < 32; ++i)
        out[i] = m_pResults[size_t(well) * 32 + size_t(i)];
    return 32;
}

// ---- single images ----

bool MartenManager::AcquireSingleRawImageWithExtraction(int filter, int exposure, bool dark)
{
    // Takes the image on the caller's thread, without the command handshake and without messages
    // to the window.
    if (m_pSimCamera) {
        if (!_acquireSimulated(exposure, false, 0))
            return false;
    } else {
        if (!m_pWorker)
            return false;
        m_pWorker->AcquireImageDirect(exposure);
        if (!m_pWorker->IsLastImageValid() || !TransferCCDBuffer(false))
            return false;
    }
    // A dark frame goes to the dark well values, any other to the normal ones. Both extractions
    // return true even without a mask, so the result of this method tells only whether an image
    // was obtained.
    if (dark)
        ExtractDark(filter);
    else
        ExtractObjects(filter);
    return true;
}

bool MartenManager::AcquireSingleRawImageWithExtractionEx(int filter, int exposure, bool dark, double* values,
                                                          int count)
{
    const bool ok = AcquireSingleRawImageWithExtraction(filter, exposure, dark);
    // Stops at the smaller of count and the number of wells; further entries of the caller's array
    // keep their contents.
    if (ok && values)
        for (int i = 0; i < count && i < m_nWells; ++i)
            values[i] = m_pWellValues[size_t(i)];
    return ok;
}

bool MartenManager::AcquireImage(int exposure, int unused, short frames, short tag)
{
    // Simulation does the whole job here, messages included. With the real camera the worker takes
    // the image while this call waits up to 15 seconds, then copies the frame.
    if (m_pSimCamera)
        return _acquireSimulated(exposure, true, tag);
    if (!m_pWorker)
        return false;
    m_pWorker->SetAcquireCommand(exposure, unused, frames, tag);
    m_hWorkerDone->Reset();
    m_hWorkerCommand->Set();
    if (!m_hWorkerDone->Wait(kAcquireWait))
        return false;
    return m_pWorker->IsLastImageValid() && TransferCCDBuffer(false);
}

// Always returns 0, so the outcome has to come from elsewhere, such as the posted messages. The
// simulated image is complete on return; for the real camera nothing is waited for and the frame
// is not copied into m_pImage here.
int MartenManager::AsyncAcquireImage(int exposure, int unused, short frames, short tag)
{
    if (m_pSimCamera) {
        _acquireSimulated(exposure, true, tag);
        return 0;
    }
    if (!m_pWorker)
        return 0;
    m_pWorker->SetAcquireCommand(exposure, unused, frames, tag);
    m_hWorkerDone->Reset();
    m_hWorkerCommand->Set();
    return 0;
}

int MartenManager::ImageAcquireDirect(int exposure, int unused, short frames)
{
    if (m_pSimCamera)
        return _acquireSimulated(exposure, false, 0) ? 1 : 0;
    if (!m_pWorker)
        return 0;
    // The frame is copied only after the worker reports a non-zero result; 1 means that both steps
    // succeeded.
    return m_pWorker->AcquireImage(exposure, unused, frames) != 0 && TransferCCDBuffer(false) ? 1 : 0;
}

int MartenManager::AcquireSingleRawImage(int exposure)
{
    if (m_pSimCamera)
        return _acquireSimulated(exposure, false, 0) ? 1 : 0;
    if (!m_pWorker)
        return 0;
    m_pWorker->AcquireImageDirect(exposure);
    return m_pWorker->IsLastImageValid() && TransferCCDBuffer(false) ? 1 : 0;
}

int MartenManager::IsLastImageValid()
{
    if (m_pSimCamera)
        return m_pSimCamera->IsLastImageValid() ? 1 : 0;
    return m_pWorker && m_pWorker->IsLastImageValid() ? 1 : 0;
}

// Needs m_pSimCamera to exist. With post set and a window known, it sends 2 at the start and then
// 4 for success or 5 for failure.
bool MartenManager::_acquireSimulated(int exposure, bool post, short tag)
{
    const HWND window = post ? HWND(m_hMsgWindow) : nullptr;
    const LPARAM lTag = tag; // sign-extended, as the worker posts it
    if (window)
        orvex::camera::PostWindowMessage(window, WM_CAMERA_ACQUISITION, 2, lTag);
    // The frame is copied before the closing message goes out, so whoever receives 4 finds the new
    // image in place.
    const bool ok = m_pSimCamera->Acquire(exposure) && TransferCCDBuffer(false);
    if (window)
        orvex::camera::PostWindowMessage(window, WM_CAMERA_ACQUISITION, ok ? 4 : 5, lTag);
    return ok;
}

// The window is kept in two places: here for simulated images and in the worker for real ones.
// Null turns the messages off in both.
void MartenManager::EnableMsgWindow(HWND window)
{
    m_hMsgWindow = window;
    if (m_pWorker)
        m_pWorker->SetMessageWindow(window);
}

void MartenManager::DisableMsgWindow() { EnableMsgWindow(nullptr); }

bool MartenManager::TransferCCDBuffer(bool flip)
{
    if (!m_pImage || !m_pWorker)
        return false;
    std::vector<uint16_t> simulated;
    const uint16_t* pixels = nullptr;
    int rows = 0, cols = 0;
    if (m_pSimCamera) {
        if (!m_pSimCamera->IsLastImageValid())
            return false;
        // The local vector keeps the pixels alive for the CSV output at the end, since the pointer
        // refers into it.
        simulated = m_pSimCamera->LastImage();
        pixels = simulated.data();
        rows = orvex::camera::SimulatedCamera::kRows;
        cols = orvex::camera::SimulatedCamera::kColumns;
    } else {
        pixels = reinterpret_cast<const uint16_t*>(m_pWorker->GetFrameBuffer());
        rows = m_pWorker->GetImageRows();
        cols = m_pWorker->GetImageCols();
    }
    // Rows are widened to size_t before multiplying, so the product is not formed in int.
    if (!m_pImage->SetPixels16(std::span<const uint16_t>(pixels, size_t(rows) * cols), rows, cols, flip))
        return false;
    // The raw table is a diagnostic aid and is left out during a run. Failing to write it does not
    // fail the transfer.
    if (!m_bRunActive && ReadRegistryFlag(false, "Raw Image CSV Logging", 0)) {
        CString folder = m_strUserCSVDir;
        if (folder.empty()) {
            // The error_code form reports a missing temporary folder through ec instead of
            // throwing.
            std::error_code ec;
            folder = fs::temp_directory_path(ec).string();
        }
        CString path;
        AppendPath(path, folder, "RawImage.csv");
        struct stat st {};
        // A file that does not exist yet may be created and a writable one is overwritten; for one
        // that cannot be written there is only a beep.
        if (::stat(path.c_str(), &st) != 0 || orvex::util::IsWritable(path))
            WriteUShortTableCSV(path, pixels, rows, cols);
        else
            Beep(250, 250);
    }
    return true;
}

bool MartenManager::ExtractObjects(int filter)
{
    // Filters 0 to 4 have a mask slot. Without a mask or an image nothing is extracted, the former
    // well values stay and the result is still true.
    if (filter < 0 || filter > 4 || !m_pMasks[filter] || !m_pImage)
        return true;
    // Saturation is collected in a separate vector and taken over only on success, so a failed
    // extraction leaves the former values.
    std::vector<double> saturated(m_pSatValues.size(), 0.0);
    // Read for each image, so a changed setting applies from the next extraction on.
    const int mode = int(ReadRegistryDWORD(true, "ROI Extraction Type", 0));
    if (m_pMasks[filter]->ExtractWellIntensities(m_dMaxMaskPixels, mode, m_pImage.get(), m_pWellValues, saturated,
                                                  size_t(m_nWells)))
        m_pSatValues = saturated;
    return true;
}

bool MartenManager::ExtractDark(int filter)
{
    // Unlike ExtractObjects(), this tells the user what is missing, with one box for the mask and
    // another for the image.
    const bool mask = filter >= 0 && filter <= 4 && m_pMasks[filter];
    if (mask && m_pImage) {
        const int mode = int(ReadRegistryDWORD(true, "ROI Extraction Type", 0));
        m_pMasks[filter]->ExtractWellValues(m_dMaxMaskPixels, mode, m_pImage.get(), m_pDarkWellValues,
                                            size_t(m_nWells), false);
        return true;
    }
    if (!mask)
        ShowMessageBox(nullptr, "Attempt to extract ROI.\nMask not loaded.\nPlease collect new mask.", kCaption,
                       orvex::mb::ICONWARNING | orvex::mb::OK);
    if (!m_pImage)
        ShowMessageBox(nullptr, "Attempt to extract ROI.\nNo current image.\nPlease image first.", kCaption,
                       orvex::mb::ICONWARNING | orvex::mb::OK);
    return true;
}

// ---- masks ----

CString MartenManager::GenerateMaskFilePath(int filter)
{
    char name[64];
    // For 96 wells and filter 2 the name is MK_96R2.aoi.
    std::snprintf(name, sizeof name, "MK_%dR%d%s", m_nWells, filter, ".aoi");
    CString path;
    AppendPath(path, GetMaskFolder(), name);
    return path;
}

// Covers filters 0 to 3, though a fifth slot exists. m_bMasksLoaded needs all four, so one missing
// file makes the next Initialize() that reaches the masks try them all again.
void MartenManager::ReloadMasks()
{
    bool all = true;
    for (int f = 0; f < 4; ++f) {
        m_bMaskLoaded[f] = LoadMask(GenerateMaskFilePath(f), f);
        all = all && m_bMaskLoaded[f];
    }
    m_bMasksLoaded = all;
}

bool MartenManager::LoadMask(CString path, int filter)
{
    // The old mask goes before the new file is checked, so a failed load leaves the slot empty
    // rather than holding an outdated mask.
    DeleteMask(filter);
    if (filter < 0 || filter > 4 || !m_pImage || path.empty() || ::access(path.c_str(), R_OK) != 0)
        return false;
    _loadPlateMask(path, m_pMasks[filter]);
    if (!m_pMasks[filter])
        return false;
    GetMaxPixelCountFromMask(filter);
    return true;
}

void MartenManager::DeleteMask(int filter)
{
    if (filter >= 0 && filter <= 4)
        m_pMasks[filter].reset();
}

void MartenManager::_loadPlateMask(CString& path, std::unique_ptr<PlateMask>& slot)
{
    if (path.empty())
        return;
    slot.reset();
    ReadMaskFile(path, slot); // another class or a damaged file leaves the slot empty
}

// One field serves all filters, so it holds the count for the filter of the latest call, or 1.0 if
// that filter has no mask.
void MartenManager::GetMaxPixelCountFromMask(int filter)
{
    m_dMaxMaskPixels = 1.0;
    if (filter >= 0 && filter <= 4 && m_pMasks[filter])
        m_dMaxMaskPixels = m_pMasks[filter]->GetMaxPixelCount();
}

// ---- queries and pass-throughs ----

int MartenManager::GetPlateRows() const
{
    int rows = 0, cols = 0;
    GetPlateGeometry(m_nWells, rows, cols);
    return rows;
}

int MartenManager::GetPlateCols() const
{
    int rows = 0, cols = 0;
    GetPlateGeometry(m_nWells, rows, cols);
    return cols;
}

int MartenManager::GetImageRows() const { return m_pWorker ? m_pWorker->GetImageRows() : 0; }
int MartenManager::GetImageCols() const { return m_pWorker ? m_pWorker->GetImageCols() : 0; }

bool MartenManager::HasCamera() const { return m_pWorker && m_pWorker->HasCamera(); }

// Only the value 1 opens; any other, 2 included, closes. Without a camera this returns -1 while
// the bool overload returns 0, so the argument's type decides how a missing camera is reported.
int MartenManager::OpenShutter(int open)
{
    if (m_pSimCamera)
        return m_pSimCamera->OpenShutter(open == 1);
    return HasCamera() ? m_pWorker->OpenShutter(open == 1) : -1;
}

int MartenManager::OpenShutter(bool open)
{
    if (m_pSimCamera)
        return m_pSimCamera->OpenShutter(open);
    return HasCamera() ? m_pWorker->OpenShutter(open) : 0;
}

// The simulated wheel takes only the position; the flag matters to the real camera alone.
int MartenManager::MoveToFWPos(int position, bool flag)
{
    if (m_pSimCamera)
        return m_pSimCamera->MoveToFilter(position);
    return HasCamera() ? m_pWorker->MoveToFilter(position, flag) : 0;
}

int MartenManager::SetFilterWheelPosition(int position, bool flag) { return MoveToFWPos(position, flag); }

int MartenManager::HomeFW()
{
    if (m_pSimCamera)
        return m_pSimCamera->Home();
    return HasCamera() ? m_pWorker->GetCamera()->HomeFilterWheel() : 0;
}

int MartenManager::SetLampState(LampState state)
{
    if (m_pSimCamera)
        return m_pSimCamera->SetLamp(int(state));
    return HasCamera() ? m_pWorker->SetLamp(int(state)) : 0;
}

LampState MartenManager::GetLampState()
{
    if (m_pSimCamera)
        return LampState(m_pSimCamera->LampState());
    // -1 is cast to the enumeration to stand for no camera.
    return LampState(HasCamera() ? m_pWorker->GetLampState() : -1);
}

// An idle lamp counts as on, as does one at LAMP_MAX.
bool MartenManager::IsLampOn()
{
    const int state = GetLampState();
    return state == LAMP_IDLE || state == LAMP_MAX;
}

bool MartenManager::IsShutterOpen()
{
    if (m_pSimCamera)
        return m_pSimCamera->ShutterOpen();
    return HasCamera() && m_pWorker->GetShutterState();
}

// -1 means there is no worker. A missing camera gives 0, so check HasCamera() before relying on a
// 0.
int MartenManager::GetFilterWheelPosition()
{
    if (m_pSimCamera)
        return m_pSimCamera->FilterPosition();
    if (!m_pWorker)
        return -1;
    return HasCamera() ? m_pWorker->GetFilterPosition() : 0;
}

// Lamp, shutter and filter wheel hang on the same board, hence the same test for both questions.
bool MartenManager::IsShutterLampControlAvailable() { return m_pWorker && m_pWorker->IsBoardReady(); }
bool MartenManager::IsFilterWheelControlAvailable() { return m_pWorker && m_pWorker->IsBoardReady(); }

// Without a camera, version keeps the value the caller gave it, so set it beforehand.
int MartenManager::GetDigitalIOVersion(unsigned char& version)
{
    if (m_pSimCamera)
        return m_pSimCamera->GetVersion(version);
    return HasCamera() ? m_pWorker->GetBoardVersion(&version) : 0;
}

void MartenManager::DigitalIO_WriteByte(unsigned char value)
{
    if (HasCamera())
        m_pWorker->WriteBoardByte(value);
}

// Without a camera this gives 0, which looks the same as a zero byte from the board.
unsigned char MartenManager::DigitalIO_ReadByte() { return HasCamera() ? m_pWorker->ReadBoardByte() : 0; }

int MartenManager::SetGain(int gain)
{
    if (!HasCamera())
        return -1;
    m_pWorker->SetGain(gain);
    return 0;
}

int MartenManager::SetBias(int bias)
{
    if (!HasCamera())
        return -1;
    m_pWorker->SetBias(bias);
    return 0;
}

// Gain and bias stay untouched without a camera, so the caller should give them starting values.
void MartenManager::GetCaptureParams(int& gain, int& bias)
{
    if (HasCamera())
        m_pWorker->GetCaptureParams(gain, bias);
}

// Only the gain is applied, and only once acquisition is available; the second value is ignored.
// SetBias() is the way to change the bias.
void MartenManager::SetCaptureParams(int gain, int)
{
    if (HasCamera() && m_bAcquisitionAvailable)
        m_pWorker->SetGain(gain);
}

// As with the capture parameters, t is left as it was when there is no camera.
void MartenManager::GetCCDTemperature(double& t)
{
    if (HasCamera())
        m_pWorker->GetCCDTemperature(t);
}

void MartenManager::SetCCDTemperature(int t)
{
    if (HasCamera())
        m_pWorker->SetPeltierTemperature(t);
}
