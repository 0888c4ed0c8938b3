// The instrument object the program drives: it owns the camera manager and
// the thermal cycler, answers the instrument requests and carries the run
// state the run worker and the reading processing share.
#pragma once

#include "IDC.h"
#include "InstrumentPanel.h"
#include "Z500Simulation.h"

#include "TProtocol.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class KVR2FileManager;
class MartenManager;
class TCWrapper;
class TAGPLATE;

// Run kinds (the document's run type) and start sub-modes.
enum : int32_t { kRunKindPCR = 1, kRunKindPlateRead = 2, kRunKindBackground = 3, kRunKindPureDye = 4 };
enum : int32_t { kStartRealTime = 0, kStartCalibration = 1, kStartPreRead = 2, kStartPostRead = 3 };
// Run phases.
enum : int32_t { kPhaseReady = 1, kPhaseRunning = 2, kPhaseDetached = 3 };

// The status dialog's private messages the instrument posts.
constexpr unsigned WM_STATUS_IDLE = 0x0400 + 250;
constexpr unsigned WM_FRAME_STORED = 0x0400 + 270;
constexpr unsigned WM_SET_RUN_STATUS = 0x0400 + 280;
constexpr unsigned WM_OPTIMIZING_CCD = 0x0400 + 290;
constexpr unsigned WM_RUN_ENDED = 0x0400 + 300;

// Errors of the instrument object.
constexpr int32_t kErrNoThermalCycler = -1007;
constexpr int32_t kErrThermalCyclerCreation = 1000;
// A reading step hold too short for a real-time reading.
constexpr int32_t kErrReadingWindow = 1000;
// The run worker's and the firmware thread's exit codes.
constexpr int kRunWorkerExitCode = 2000;
constexpr int kFirmwareThreadExitCode = 3000;
// The thermal cycler answered from its boot loader.
constexpr int32_t kErrThermalCyclerBootMode = 500;

class CInstrumentKTC : public IDC {
public:
    static constexpr int kMaxWells = 1536;
    static constexpr const char* kCaption = "K4Q KVR";

    // The cycler is the one the program would make (the "Simulation Mode" and
    // "Z500 USB" settings); a test gives its own and the object owns it.
    explicit CInstrumentKTC(CXDispatch* host);
    CInstrumentKTC(CXDispatch* host, std::unique_ptr<TCWrapper> cycler);
    ~CInstrumentKTC() override;
    CInstrumentKTC(const CInstrumentKTC&) = delete;
    CInstrumentKTC& operator=(const CInstrumentKTC&) = delete;

    CXErr DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data) override;
    CXErr ConnectThermalCycler() override;
    CXErr DisconnectThermalCycler() override;
    CXErr BeginRun(int ignored) override;
    CXErr Stop(int ignored) override;
    CXErr Reserved7(int) override { return CXErr(-1); }
    CXErr Reserved8(int) override { return CXErr(-1); }
    IPanel* CreatePanel(CWnd* mainWindow, CXDispatch* host) override;
    int Detach() override;
    void Attach(CXDispatch* host) override;
    void MenuStart() override;
    bool MenuStop() override;
    void Reset(bool notify) override;
    void SetOnline(bool online) override { m_bOnline = online; }
    bool IsCameraInitialized() override;
    bool IsReady() override;
    bool CanMenuStart() override;
    bool CanMenuStop() override;
    bool CanDisconnect() override;
    bool IsRunIdle() override { return m_nRunPhase == kPhaseReady; }
    bool IsRunIdle2() override { return IsRunIdle(); }
    bool HasAcquisitionData(CXDispatch* host) override;

    // ---- decisions on a status record ----
    // The stage with the most repetitions (a later one wins ties): its
    // 1-based number and its step count, both 0 without stages.
    static void FindCyclingStage(const TAGTPROTOCOL& profile, int& stage, int& stepCount);
    // The hold of the cycling stage's last step.
    static bool IsReadingPoint(const TAGTPROTOCOL& profile, const TCStatusRecord& status);
    static bool IsMeltingOnlyProtocol(const TAGTPROTOCOL& profile);
    // The run's single automatic exposure at the melting hold; answers
    // whether it has happened.
    bool CheckMeltingAutoExposure(const TAGTPROTOCOL& profile, const TCStatusRecord& status);
    bool IsMeltingDone(const TAGTPROTOCOL& profile, const TCStatusRecord& status);
    // "1," or "0," per well in number order; the flags are kept in
    // m_WellEnabled. plate may be null (every well without setup).
    std::string WellMaskString(const TAGPLATE* plate, int plateSize);

    // Ends the run: the camera's reading and run, the cycler's method, the
    // worker's flag, and the status dialog told.
    void StopMethod(int& result);
    // The run worker's thread procedure on the instrument that started it;
    // answers the exit code.
    static int RunWorkerThread(CInstrumentKTC* instrument);
    // The worker thread is alive (between its start and its exit).
    bool IsWorkerAlive() const { return m_workerAlive.load(); }
    int WorkerExitCode() const { return m_nWorkerExitCode.load(); }
    const std::string& TemperatureLogPath() const { return m_TemperatureLogPath; }
    bool WindowFits() const { return m_bWindowFits.load(); }
    uint32_t ReadTimeEstimate() const { return m_nReadTimeEstimate; }

    // ---- services of the firmware dialog ----
    bool SetDigitalIOFirmwareFile(const std::string& path, HWND progressWindow);
    bool SetThermalCyclerFirmwareFile(const std::string& path, HWND progressWindow);
    // 1 newer, 0 same, -1 older than the cycler's firmware; 0 without a cycler.
    int CompareThermalCyclerFirmwareVersion(const std::string& path);
    bool StartDigitalIOFirmwareDownload();
    // The thermal cycler's download on a thread of its own; false when a
    // run or another download holds the thread.
    bool StartFirmwareThread();
    static int FirmwareThread(CInstrumentKTC* instrument);
    // Offers the firmware download the start-up check found needed or
    // available.
    void PromptFirmwareDownload(bool thermalCyclerNeedsFirmware, bool newerDigitalIOFirmware);

    // ---- reading processing (user-interface thread) ----
    // The camera manager's words of every well, copied before the worker may
    // start the next reading: kReadingWords per well, a well the manager
    // could not give stored as zeros.
    std::vector<unsigned long> CollectReading();
    // What a frame is built from besides the camera's words, copied when the
    // reading came in: the worker polls on, and may take the next reading,
    // while the frame is built.
    struct ReadingTaken {
        TCStatusRecord status{};
        uint16_t temperature = 0; // the sample's when the reading was asked for
        bool melting = false;     // the melt had begun then: wells of no cycle
        int number = 0;           // the camera's readings with this one: its frame
        int requested = 0;        // the readings the worker had asked for
    };
    // The reading that came in last, as the above.
    ReadingTaken LastReadingTaken() const;
    // One frame of the document from the copied words.
    void ProcessReading(const std::vector<unsigned long>& words) { ProcessReading(words, LastReadingTaken()); }
    void ProcessReading() { ProcessReading(CollectReading()); }
    // The same with what was copied when the reading came in. Once the
    // worker has asked for another one (a melt goes on while the frame is
    // built), the polling and processed flags are that reading's: they are
    // left to it.
    void ProcessReading(const std::vector<unsigned long>& words, const ReadingTaken& taken);

    // ---- state the tests and the panel read ----
    int32_t RunKind() const { return m_nRunKind; }
    int32_t StartSubMode() const { return m_nStartSubMode; }
    int32_t RunPhase() const { return m_nRunPhase; }
    bool IsThermalCyclerConnected() const { return m_bTCConnected; }
    bool IsOnline() const { return m_bOnline; }
    bool IsUserStop() const { return m_bUserStop; }
    bool IsThermalCyclerBusy() const { return m_bTCBusy.load(); }
    CXDispatch* Host() const { return m_pHost; }
    KVR2FileManager* FileManager() const { return m_pFileManager; }
    MartenManager* Camera() const { return m_pCamera.get(); }
    IInstrumentPanel* Panel() const { return m_pPanel; }
    // A panel going with its window (its document window closed) while the
    // instrument still holds it: what is posted to it afterwards is dropped.
    void PanelGone(IInstrumentPanel* panel);
    // Expires when the instrument goes: a panel that outlives it tells it
    // nothing.
    std::weak_ptr<int> AliveToken() const { return m_alive; }
    TCWrapper* ThermalCycler() const { return m_pTC.get(); }
    const uint8_t* WellEnabled() const { return m_WellEnabled; }
    // The instance the worker and firmware threads fall back on; null when
    // none is alive.
    static CInstrumentKTC* ProcessInstance();
    static int InstanceCount();

    // Tests and the run start put these in place.
    void SetCameraManager(std::unique_ptr<MartenManager> camera);
    void SetRunKind(int32_t kind) { m_nRunKind = kind; }
    void SetRunPhase(int32_t phase) { m_nRunPhase = phase; }
    void SetStartSubMode(int32_t mode) { m_nStartSubMode = mode; }
    void SetFileManager(KVR2FileManager* fm) { m_pFileManager = fm; }
    // The status of the reading the worker asked for last, its sample
    // temperature, and whether the melt had begun then (LastReadingTaken
    // gives them back): a frame is built after the worker polls on, when
    // the melt may have begun since.
    void SetLastStatus(const TCStatusRecord& status, uint16_t readingTemperature, bool melting = false);
    void SetMeltingAutoExposureDone(bool done) { m_bMeltingAutoExposureDone = done; }

    // Interlocked flags shared with the run worker.
    std::atomic<int32_t> m_nextReadingAllowed{0};
    std::atomic<int32_t> m_readingProcessed{1};
    std::atomic<int32_t> m_workerRunning{0};
    std::atomic<int32_t> m_pollingEnabled{0};
    // Readings the worker has asked the camera for.
    std::atomic<int32_t> m_readingsRequested{0};
    std::atomic<int32_t> m_stopRequested{0};
    // The worker's request of a reading: counted, with no next reading
    // allowed, polling off and the reading open, in one step. A frame still
    // being built sees the request whole or not at all, so it never turns
    // the new reading's flags back on.
    void BeginReading();

private:
    void AskFileManager();
    // Connects the cycler once at panel creation to offer the firmware it
    // lacks or a newer one; leaves it disconnected.
    void StartupFirmwareCheck();
    void ZeroRunBytes();
    void AssertionFailed(int line);
    int InstrumentBox(const char* text, unsigned flags);
    bool CameraReadyForService(bool allowSimulated);
    // The service dialog of an instrument request, once its checks passed.
    void RunServiceDialog(int32_t request);
    void PostToStatus(unsigned message, intptr_t wParam, intptr_t lParam);
    // Runs fn with the panel on the user-interface thread, later; nothing
    // when the instrument or its panel has gone by then.
    void PostToPanel(std::function<void(IInstrumentPanel&)> fn);
    // The worker's status for the panel, coalesced: the newest replaces one
    // not shown yet, and at most one showing is posted at a time, so
    // however fast the worker polls the user-interface thread never has a
    // backlog of old states to work through. stateText, when not empty,
    // goes to the State field after the status.
    void PublishStatus(const TCStatusRecord& status, int pollCount, bool busy, std::string stateText = {});
    void StartWorker();
    // The new run given to a worker still in its loop; false when there is
    // none (it has left its loop or was never started).
    bool ResumeWorker();
    void JoinWorker();
    void RunWorker();
    enum class WorkerStep { Poll, Stop, Leave };
    // The worker waits here while a run start holds it, then learns whether
    // it polls on, ends the run, or leaves (the run is over or the object
    // goes away).
    WorkerStep NextWorkerStep();
    // A beep of the worker, posted to the user-interface thread.
    static void WorkerBeep(int frequency, int durationMs);
    void SetWorkerPaused(bool paused);
    // The worker's timed waits: on the clock seam, over at once when the
    // object goes away or wake() holds, so a clock that stands still never
    // keeps a stop or the destructor waiting.
    void WorkerWait(std::chrono::microseconds wait, const std::function<bool()>& wake);
    void WorkerWait(uint32_t ms, const std::function<bool()>& wake)
    {
        WorkerWait(std::chrono::milliseconds(ms), wake);
    }
    void WakeWorker();
    // The start's end when a step fails: the status line cleared, a held
    // worker let go.
    CXErr FailStart(CXErr result);
    std::string TemperatureLogName() const;
    void LogTemperatures(const TCStatusRecord& status, int readingNumber);

    int32_t m_nRunKind = 0;
    int32_t m_nStartSubMode = 0;
    uint32_t m_nReadTimeEstimate = 0;
    std::atomic<bool> m_bWindowFits{false};
    // From the busy flag on these are cleared together.
    std::atomic<bool> m_bTCBusy{false};
    std::atomic<bool> m_bTCConnected{false};
    // The status of the reading under way, written by the worker and read
    // by the processing.
    mutable std::mutex m_statusLock;
    // Held by the worker's request of a reading and by the processing while
    // it hands the flags back (only while no later reading was asked for).
    std::mutex m_readingLock;
    void HandBackIfLatest(int readingsRequested, std::atomic<int32_t>& flag);
    TCStatusRecord m_LastStatus{};
    uint16_t m_nReadingTemperature = 0;
    bool m_bLastReadingMelting = false;
    uint8_t m_WellEnabled[kMaxWells] = {};
    std::atomic<int32_t> m_nProtocolRefresh{1};
    // Set by a start: the worker lets the cycler start its method before
    // its first poll of the run.
    std::atomic<bool> m_bMethodStarting{false};
    bool m_bMeltingPhase = false;
    bool m_bMeltingDone = false;
    std::atomic<bool> m_bMeltingAutoExposureDone{false};
    bool m_bOnline = false;
    int32_t m_nMeltingHoldPolls = 0;
    std::atomic<int32_t> m_nRunPhase{kPhaseDetached};
    CXDispatch* m_pHost = nullptr;
    KVR2FileManager* m_pFileManager = nullptr;
    IInstrumentPanel* m_pPanel = nullptr;
    std::unique_ptr<MartenManager> m_pCamera;
    std::unique_ptr<TCWrapper> m_pTC;
    std::string m_DigitalIOFirmwareFile, m_TCFirmwareFile;
    HWND m_hFirmwareProgress = nullptr;
    std::atomic<bool> m_bUserStop{false};
    // The camera's reading failed: the run was broken off, not finished.
    std::atomic<bool> m_bReadingFailed{false};
    std::string m_TemperatureLogPath;

    // The run the worker follows: the profile BeginRun checked (the worker
    // never asks the editor itself), the status window, the document's
    // pre-read flag.
    std::mutex m_profileLock;
    TAGTPROTOCOL m_RunProfile{};
    std::atomic<HWND> m_hStatusWindow{nullptr};
    int m_nPreReadFlag = 0;
    std::thread m_worker;
    std::atomic<bool> m_workerAlive{false};
    std::atomic<int> m_nWorkerExitCode{0};
    std::atomic<bool> m_bShutdown{false};
    std::mutex m_pauseLock;
    std::condition_variable m_pauseChanged;
    bool m_bWorkerPaused = false;
    // From the worker's start until it has taken a stop or left its loop;
    // guarded by m_pauseLock.
    bool m_bWorkerInLoop = false;
    // The status PublishStatus keeps for the panel until it is shown.
    struct PendingStatus {
        TCStatusRecord status{};
        int pollCount = 0;
        bool busy = false;
        std::string stateText;
    };
    std::mutex m_publishLock;
    PendingStatus m_PendingStatus;
    bool m_bStatusPosted = false;
    // The simulated plate of the run under way when it follows the document
    // (null: the recorded files are replayed).
    std::shared_ptr<class SimulatedPlate> m_pSimulatedPlate;
    void SetUpSimulatedPlate(const TAGPLATE& plate);
    // Before each reading of such a plate: where the simulated cycler is.
    void NoteSimulatedReading();
    // Posted calls check it: they do nothing once the object has gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

class Z500Device;
// With the simulated camera controller transport: a simulated cycler as the
// controller's RS-232 peer and the source of its frames' cycle and
// temperature (made once per process). Null with any other transport.
std::shared_ptr<Z500Device> AttachHardwareFreeCycler();

// The assertion log "assertlog.txt" in the system logs folder, after a beep.
void WriteAssertLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
