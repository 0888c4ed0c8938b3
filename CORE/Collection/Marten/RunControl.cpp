// Starting a run, the run worker that polls the thermal cycler and asks for
// the plate readings, and the end of a run.
#include "InstrumentKTC.h"

#include "Clock.h"
#include "KVR2FileManager.h"
#include "MainThreadCalls.h"
#include "MartenManager.h"
#include "MartenUtility.h"
#include "PlateRecord.h"
#include "Presenter.h"
#include "ReadingProcessing.h"
#include "SimulatedPlate.h"
#include "RequestIds.h"
#include "TCSettings.h"
#include "TCWrapper.h"
#include "Util.h"
#include "Wnd.h"

#include <algorithm>
#include <cstdio>

namespace {

using std::chrono::milliseconds;

constexpr uint32_t kNoEstimate = 1000000;
constexpr int kProcessingWaitMs = 30000;
constexpr int kStartWaitMs = 2000;

// What a reading has to fit in besides its own time, by run kind.
uint32_t ReadingMargin(int32_t runKind)
{
    switch (runKind) {
    case kRunKindPCR:
        return 5000;
    case kRunKindPureDye:
        return 65000;
    default:
        return 20000;
    }
}

// The simulated cycler is asked as often per simulated second as the real
// one at its default poll: its poll interval of 0 under a time scale means
// "no wait of the link", not "no pause", and a worker that never paused
// would flood the log, the temperature record and the display with polls
// that tell nothing new (a ramp takes about as many polls as the scale).
std::chrono::microseconds PollPace(uint32_t pollIntervalMs, int scale, bool simulation)
{
    constexpr int64_t kSimulatedPollUs = 500000;
    if (pollIntervalMs > 0 || !simulation)
        return std::chrono::milliseconds(pollIntervalMs);
    return std::chrono::microseconds(kSimulatedPollUs / std::max(scale, 1));
}

int64_t NowMs()
{
    return std::chrono::duration_cast<milliseconds>(orvex::Clock().SteadyNow().time_since_epoch()).count();
}

} // namespace

void CInstrumentKTC::PostToStatus(unsigned message, intptr_t wParam, intptr_t lParam)
{
    HWND window = m_hStatusWindow.load();
    if (!window && m_pPanel && orvex::fw::IsMainThread())
        window = m_pPanel->StatusWindow();
    if (window)
        orvex::camera::PostWindowMessage(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

void CInstrumentKTC::PublishStatus(const TCStatusRecord& status, int pollCount, bool busy, std::string stateText)
{
    {
        std::lock_guard<std::mutex> lock(m_publishLock);
        m_PendingStatus = PendingStatus{status, pollCount, busy, std::move(stateText)};
        if (m_bStatusPosted)
            return;
        m_bStatusPosted = true;
    }
    PostToPanel([this](IInstrumentPanel& panel) {
        PendingStatus shown;
        {
            std::lock_guard<std::mutex> lock(m_publishLock);
            shown = std::move(m_PendingStatus);
            m_bStatusPosted = false;
        }
        panel.ProcessStatus(shown.status, shown.pollCount, shown.busy);
        if (!shown.stateText.empty())
            panel.SetStateText(shown.stateText.c_str());
    });
}

void CInstrumentKTC::PostToPanel(std::function<void(IInstrumentPanel&)> fn)
{
    std::weak_ptr<int> alive = m_alive;
    orvex::fw::PostToMain([this, alive, fn = std::move(fn)] {
        if (alive.lock() && m_pPanel)
            fn(*m_pPanel);
    });
}

std::string CInstrumentKTC::TemperatureLogName() const
{
    const orvex::LocalTime t = orvex::Clock().Now();
    char name[96];
    std::snprintf(name, sizeof name, "Acq_History MMDDYY %d %d %d HHMMSS %d %d %d.csv", t.month, t.day, t.year, t.hour,
                  t.minute, t.second);
    return name;
}

void CInstrumentKTC::LogTemperatures(const TCStatusRecord& s, int readingNumber)
{
    if (m_TemperatureLogPath.empty())
        return;
    if (readingNumber < 0)
        WriteLog(false, m_TemperatureLogPath, "%d,%d,%d,%d,%d", int(s.methodSeconds), s.sampleTemp, s.coverTemp,
                 s.sinkTemp, s.blockTemp);
    else
        WriteLog(false, m_TemperatureLogPath, "%d,%d,%d,%d,%d,%d", int(s.methodSeconds), s.sampleTemp, s.coverTemp,
                 s.sinkTemp, s.blockTemp, readingNumber);
}

// ---- the run worker's thread ----

void CInstrumentKTC::SetWorkerPaused(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(m_pauseLock);
        m_bWorkerPaused = paused;
    }
    m_pauseChanged.notify_all();
}

CInstrumentKTC::WorkerStep CInstrumentKTC::NextWorkerStep()
{
    std::unique_lock<std::mutex> lock(m_pauseLock);
    m_pauseChanged.wait(lock, [this] { return !m_bWorkerPaused || m_bShutdown.load(); });
    const bool running = m_pTC && m_bWindowFits.load() && m_workerRunning.load() == 1;
    const bool stops = running && m_stopRequested.load() == 1;
    if (running && !stops && !m_bShutdown.load())
        return WorkerStep::Poll;
    // Decided under the lock a run start and a stop take too: from here on
    // the run is this worker's no longer. The exchanges that end the run
    // wait for the cycler again, but not for a controller that has gone.
    m_bWorkerInLoop = false;
    if (m_pTC)
        m_pTC->SetLinkWaits(stops ? TCSerialPort::Waits::Stopping : TCSerialPort::Waits::Normal);
    return stops ? WorkerStep::Stop : WorkerStep::Leave;
}

bool CInstrumentKTC::ResumeWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseLock);
        if (!m_workerAlive.load() || !m_bWorkerInLoop)
            return false;
        m_stopRequested.store(0);
        m_workerRunning.store(1);
        m_bWorkerPaused = false;
        if (m_pTC)
            m_pTC->SetLinkWaits(TCSerialPort::Waits::Normal);
    }
    m_pauseChanged.notify_all();
    return true;
}

void CInstrumentKTC::WorkerBeep(int frequency, int durationMs)
{
    if (orvex::fw::IsMainThread()) {
        Beep(static_cast<unsigned>(frequency), static_cast<unsigned>(durationMs));
        return;
    }
    // Posted: the user-interface thread may be joining this thread.
    orvex::fw::PostToMain([frequency, durationMs] {
        Beep(static_cast<unsigned>(frequency), static_cast<unsigned>(durationMs));
    });
}

void CInstrumentKTC::WorkerWait(std::chrono::microseconds wait, const std::function<bool()>& wake)
{
    std::unique_lock<std::mutex> lock(m_pauseLock);
    orvex::Clock().WaitFor(lock, m_pauseChanged, wait, [&] { return m_bShutdown.load() || wake(); });
}

void CInstrumentKTC::WakeWorker()
{
    // Taken once so a worker between its check and its wait cannot miss it.
    { std::lock_guard<std::mutex> lock(m_pauseLock); }
    m_pauseChanged.notify_all();
}

void CInstrumentKTC::JoinWorker()
{
    if (!m_worker.joinable())
        return;
    // A question the worker is asking the main thread meanwhile is given up.
    orvex::MainThreadWaits waits(orvex::fw::IsMainThread());
    m_worker.join();
}

void CInstrumentKTC::StartWorker()
{
    JoinWorker(); // the thread of an earlier run has left its loop
    // Set before the thread runs: a stop or a disposal that comes before its
    // first pass is the new run's and is not lost.
    m_nextReadingAllowed.store(1);
    m_readingProcessed.store(1);
    m_workerRunning.store(1);
    m_pollingEnabled.store(1);
    m_stopRequested.store(0);
    {
        std::lock_guard<std::mutex> lock(m_pauseLock);
        m_bWorkerInLoop = true;
        m_bWorkerPaused = false;
    }
    if (m_pTC)
        m_pTC->SetLinkWaits(TCSerialPort::Waits::Normal);
    m_workerAlive.store(true);
    m_nWorkerExitCode.store(0);
    m_worker = std::thread([this] { m_nWorkerExitCode.store(RunWorkerThread(this)); });
}

int CInstrumentKTC::RunWorkerThread(CInstrumentKTC* instrument)
{
    if (!instrument) {
        orvex::fw::PostToMain([] {
            orvex::Presenter().MessageBox(GetMainWindowHandle(),
                                          "Exception: Failed to create thermal cycler control, cannot run instrument"
                                          "\n\nPlease close document, exit software and contact vendor",
                                          kCaption, orvex::mb::OK | orvex::mb::ICONERROR);
        });
        return kRunWorkerExitCode;
    }
    instrument->RunWorker();
    instrument->m_workerAlive.store(false);
    return kRunWorkerExitCode;
}

void CInstrumentKTC::RunWorker()
{
    m_bMeltingPhase = false;
    m_bMeltingDone = false;
    m_bMeltingAutoExposureDone.store(false);

    MartenManager* camera = m_pCamera.get();
    const uint32_t pollInterval = camera ? static_cast<uint32_t>(camera->GetZ500PollInterval()) : 500;
    const int scale = camera ? static_cast<int>(std::min<unsigned long>(camera->GetSimulationScalar(), 1000)) : 1;
    const bool simulation = camera && camera->IsSimulationMode();
    const std::chrono::microseconds pace = PollPace(pollInterval, scale, simulation);
    const bool skipCamera = RegistryIsSkipCCDControl();
    const uint32_t readDelta = RegistryGetReadDeltaBeforeEndHold();
    const HWND window = m_hStatusWindow.load();
    if (m_pTC && m_pTC->IsSimulation())
        m_pTC->SetSimulationScalar(scale);
    const uint32_t estimate = m_nReadTimeEstimate ? m_nReadTimeEstimate : kNoEstimate;

    int pollCount = 0, lastCycleRead = -1, readingNumber = 0;
    TAGTPROTOCOL profile{};
    bool hasMelt = false;
    TCStatusRecord status{}, shown{};
    int rememberedHold = 0;
    bool readingClockRunning = false;
    int64_t readingStartMs = 0;

    for (;;) {
        const WorkerStep step = NextWorkerStep();
        if (step == WorkerStep::Stop) {
            int result = 0;
            StopMethod(result);
        }
        if (step != WorkerStep::Poll)
            break;
        try {
            if (m_bMethodStarting.exchange(false)) {
                // In steps of the poll pace, as every wait of this loop.
                const int64_t until = NowMs() + kStartWaitMs;
                const std::chrono::microseconds step = std::max<std::chrono::microseconds>(pace, milliseconds(1));
                while (m_stopRequested.load() != 1 && !m_bShutdown.load() && NowMs() < until)
                    WorkerWait(std::min<std::chrono::microseconds>(step, milliseconds(until - NowMs())),
                               [this] { return m_stopRequested.load() == 1; });
                if (m_stopRequested.load() != 1)
                    PostToPanel([](IInstrumentPanel& panel) { panel.SetGeneralStatus("Polling Method..."); });
                continue; // a stop meanwhile ends the run at once
            }
            if (m_nProtocolRefresh.exchange(0) == 1) {
                std::lock_guard<std::mutex> lock(m_profileLock);
                profile = m_RunProfile;
                hasMelt = profile.appendMelting != 0;
            }
            if (m_pollingEnabled.load() == 1) {
                readingClockRunning = false;
                m_pTC->GetStatus(status);
                LogTemperatures(status, -1);
                status.failedExchanges = static_cast<uint32_t>(m_pTC->GetUnexpectedReplyCount());
                ++pollCount;
                rememberedHold = status.holdLeft;

                bool readingPoint = IsReadingPoint(profile, status);
                const bool waiting = status.coverWait == 1;
                if (waiting)
                    pollCount = 0;
                if (status.stage >= 1 && status.stage <= std::min<int>(profile.stageCount, kMaxThermalStages) &&
                    profile.stages[status.stage - 1].repetitions < status.cycle)
                    readingPoint = false;
                const bool timeToRead = simulation || (m_bWindowFits.load() && status.holdLeft > 0 &&
                                                       uint32_t(status.holdLeft) * 1000u <= estimate + readDelta);

                if (!waiting && hasMelt) {
                    if (!m_bMeltingPhase) {
                        if (pollCount > 3) {
                            m_bMeltingPhase = CheckMeltingAutoExposure(profile, status);
                        } else {
                            WriteInfoLog("Melting Protocol, nPollCnt=%d, skip test for in melting phase", pollCount);
                        }
                    }
                    if (m_bMeltingPhase)
                        m_bMeltingDone = IsMeltingDone(profile, status);
                }

                if (m_bMeltingPhase && m_nextReadingAllowed.load() == 1) {
                    if (status.ramping != 0)
                        status.holdLeft = 0;
                    readingNumber = (camera ? camera->GetReadingNumber() : 0) + 1;
                    lastCycleRead = status.cycle;
                    m_nextReadingAllowed.store(0);
                    m_pollingEnabled.store(0);
                    if (m_bMeltingDone) {
                        WriteInfoLog(">> Melting Done <<");
                        m_pollingEnabled.store(1);
                    } else {
                        if (camera)
                            camera->EnableFastMode();
                        WriteInfoLog("Melting Curve Reading at T=%d", status.sampleTemp);
                        if (!skipCamera && camera) {
                            LogTemperatures(status, readingNumber);
                            SetLastStatus(status, static_cast<uint16_t>(status.sampleTemp),
                                          m_bMeltingAutoExposureDone.load());
                            BeginReading();
                            NoteSimulatedReading();
                            camera->Read(window, true);
                        }
                    }
                } else if (!waiting && readingPoint && m_nextReadingAllowed.load() == 1 && m_bWindowFits.load() &&
                           timeToRead && status.cycle != lastCycleRead) {
                    readingNumber = (camera ? camera->GetReadingNumber() : 0) + 1;
                    if (m_nStartSubMode == kStartPreRead)
                        readingNumber = 1;
                    else if (m_nStartSubMode == kStartPostRead)
                        readingNumber = m_nPreReadFlag ? 2 : 1;
                    lastCycleRead = status.cycle;
                    m_nextReadingAllowed.store(0);
                    m_pollingEnabled.store(0);
                    WriteInfoLog("PCR Reading(%d) taken", status.cycle);
                    if (!skipCamera && camera) {
                        if (m_nRunKind == kRunKindPureDye && !simulation) {
                            PostToStatus(WM_OPTIMIZING_CCD, 0, 0);
                            camera->OptimizeExposureTable(1);
                        }
                        LogTemperatures(status, readingNumber);
                        SetLastStatus(status, static_cast<uint16_t>(status.sampleTemp),
                                      m_bMeltingAutoExposureDone.load());
                        // The reading is open from here, not from when it
                        // comes in: a stop while the camera reads waits for
                        // the frame too.
                        BeginReading();
                        NoteSimulatedReading();
                        camera->Read(window, false);
                    }
                }
                shown = status;
                PublishStatus(status, pollCount, m_bTCBusy.load());
                m_bTCBusy.store(!(status.runState == 49 || status.runState == 50) || status.coverWait != 0);
            } else {
                char text[64];
                std::snprintf(text, sizeof text, "Reading Plate (%d) ...", readingNumber);
                PublishStatus(shown, pollCount, m_bTCBusy.load(), text);
            }

            // A stop ends the run on the next pass at once, not one poll later.
            WorkerWait(pace, [this] { return m_stopRequested.load() == 1; });

            if (m_pollingEnabled.load() == 0) {
                if (!readingClockRunning) {
                    readingClockRunning = true;
                    readingStartMs = NowMs();
                } else {
                    const int64_t left = (readingStartMs + int64_t(rememberedHold) * 1000 - NowMs()) / 1000;
                    shown.holdLeft = static_cast<int16_t>(std::clamp<int64_t>(left, INT16_MIN, INT16_MAX));
                    if (m_nRunKind != kRunKindPCR) {
                        shown.minutesLeft = static_cast<uint16_t>(std::max<int64_t>(left, 0) / 60);
                        shown.hoursLeft = static_cast<uint16_t>(std::max<int64_t>(left, 0) / 3600);
                    }
                }
                if (m_bMeltingPhase && shown.ramping != 0)
                    shown.holdLeft = 0;
            }

            if (m_stopRequested.load() == 1 && m_readingProcessed.load() == 0) {
                const int64_t start = NowMs();
                // No beep more often than it lasts.
                const std::chrono::microseconds step = std::max<std::chrono::microseconds>(pace, milliseconds(25));
                while (m_readingProcessed.load() == 0 && !m_bShutdown.load() &&
                       NowMs() - start <= kProcessingWaitMs) {
                    WorkerWait(step, [this] { return m_readingProcessed.load() != 0; });
                    WorkerBeep(100, 25);
                }
            }
        } catch (...) {
            m_workerRunning.store(0);
        }
    }

    if (m_pTC && m_pPanel) {
        if (status.failedExchanges >= 3) {
            PostToPanel([](IInstrumentPanel& panel) {
                panel.SetGeneralStatus("Method Stopped\nError Communicating with Thermal Cycler");
            });
        } else {
            TCStatusRecord last{};
            m_pTC->GetStatus(last);
            if (last.runState == 4)
                PostToPanel([](IInstrumentPanel& panel) { panel.SetGeneralStatus("Method Running ..."); });
            else if (last.runState == 50)
                PostToStatus(WM_STATUS_IDLE, 0, 0);
        }
        if (simulation)
            PostToStatus(WM_STATUS_IDLE, 0, 0);
    }
    if (camera && !m_bWindowFits.load())
        camera->EndRun();
    m_bTCBusy.store(false);
}

// ---- the simulated plate ----

void CInstrumentKTC::SetUpSimulatedPlate(const TAGPLATE& plate)
{
    m_pSimulatedPlate.reset();
    const bool follows = m_pCamera && m_pCamera->IsSimulationMode() && m_pFileManager &&
                         (m_nRunKind == kRunKindPCR || m_nRunKind == kRunKindPlateRead) && SimulationFollowsDocument();
    if (follows) {
        CString passive;
        m_pFileManager->GetPassiveReference(passive);
        const int wells = plate.wellCount > 0 ? plate.wellCount : 96;
        auto model = std::make_shared<orvex::sim::PlateModel>(
            wells, 20260101u, LayoutOfAssay(m_pFileManager->GetHeader().m_AssayType),
            PlateHints(m_pHost, plate, passive));
        m_pSimulatedPlate = std::make_shared<SimulatedPlate>(std::move(model));
        // A plate read's two reads: before any amplification and at the
        // end point.
        if (m_nRunKind == kRunKindPlateRead)
            m_pSimulatedPlate->NoteThermalState(m_nStartSubMode == kStartPostRead ? 40.0 : 0.0, 60.0);
    }
    if (m_pCamera) {
        std::shared_ptr<SimulatedPlate> drawn = m_pSimulatedPlate;
        m_pCamera->SetSimulatedReadingSource(
            drawn ? MartenManager::SimulatedReadingSource([drawn](uint32_t* records, int wells, int stride) {
                return drawn->Fill(records, wells, stride);
            })
                  : MartenManager::SimulatedReadingSource());
    }
}

void CInstrumentKTC::NoteSimulatedReading()
{
    if (!m_pSimulatedPlate || m_nRunKind != kRunKindPCR || !m_pTC)
        return;
    if (const auto* cycler = dynamic_cast<const SimTCZ500Control*>(m_pTC->Cycler())) {
        double cycle = 0, temperature = 60;
        cycler->Simulation().ThermalState(cycle, temperature);
        m_pSimulatedPlate->NoteThermalState(cycle, temperature);
    }
}

// ---- starting and ending a run ----

CXErr CInstrumentKTC::FailStart(CXErr result)
{
    if (m_pPanel)
        m_pPanel->SetGeneralStatus("");
    SetWorkerPaused(false);
    return result;
}

CXErr CInstrumentKTC::BeginRun(int)
{
    orvex::BusyScope busy;
    m_TemperatureLogPath.clear();
    m_nMeltingHoldPolls = 0;
    const int plateSize = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
    TAGPLATE plate(TAGPLATE::IsValidWellCount(plateSize) ? plateSize : 0, "");
    if (m_pHost)
        m_pHost->DoCommand(this, SH_CMD_GETPLATE, 0, reinterpret_cast<intptr_t>(&plate));

    // A start that is missing a part is refused and the phase kept: no run
    // is reported that never started.
    if (!m_pHost || !m_pPanel || !m_pCamera || !m_pTC || !m_bTCConnected || m_bTCBusy.load())
        return CXErr(-1);

    try {
        if (m_nStartSubMode == kStartPostRead && m_pFileManager && !m_pFileManager->GetFilePath().empty())
            m_pFileManager->SetAcquisitionStatus(m_pFileManager->GetFilePath().c_str(), "PROG");

        const std::string mask = WellMaskString(&plate, plateSize);
        const bool anyEnabled = mask.find('1') != std::string::npos;
        if ((m_nRunKind == kRunKindPCR || m_nRunKind == kRunKindPlateRead) && !anyEnabled) {
            CXErr(-1).DisplayMessageIfErr("start the run", "no wells have detectors", nullptr);
            return FailStart(CXErr(-1));
        }
        TAGTPROTOCOL profile;
        if (!m_pPanel->GetThermalProtocol(profile)) {
            CXErr(-1).DisplayMessageIfErr("download", "failed to get thermal protocol", nullptr);
            return FailStart(CXErr(-1));
        }
        m_pPanel->SetGeneralStatus("Validating method...");
        // A profile the cycler cannot walk as the editor shows it is refused
        // here, with what to change: started, it would hang on a step or end
        // without its readings. What the cycler's check refuses beyond the
        // limits named is an Auto Increment value.
        const std::string problem = m_pTC->DescribeProtocolProblem(profile);
        if (!problem.empty() || !m_pTC->IsProtocolValid(profile)) {
            InstrumentBox(problem.empty() ? "Invalid Extension Temperature Value.\n\nPlease enter a valid value: "
                                            "[-9.9,9.9]"
                                          : problem.c_str(),
                          orvex::mb::OK | orvex::mb::ICONWARNING);
            return FailStart(CXErr(-1));
        }

        // A worker of an earlier start still alive waits until this one is
        // through.
        const int initialized = m_pTC->Initialize(false);
        if (m_workerAlive.load())
            SetWorkerPaused(true);

        // Without an initialised cycler the old method would run on the new
        // plate: the start ends as a failed download.
        long result = initialized;
        if (initialized == 0) {
            m_pPanel->SetGeneralStatus("Downloading thermal cycler method...");
            result = m_pTC->DownloadProtocol(profile);
            if (result == 0) {
                switch (m_nRunKind) {
                case kRunKindBackground:
                    result = m_pCamera->StartBackgroundRun(mask.c_str(), 16);
                    break;
                case kRunKindPureDye:
                    result = m_pCamera->StartPureDyeRun(mask.c_str(), 16);
                    break;
                case kRunKindPCR:
                    result = m_pCamera->StartRun(mask.c_str());
                    break;
                case kRunKindPlateRead: {
                    const int line = m_pCamera->IsSimulationMode() && m_nStartSubMode == kStartPostRead
                                         ? RegistryGetPostReadCSVLine() - 1
                                         : -1;
                    result = m_pCamera->StartPlateReadRun(mask.c_str(), 1, line);
                    break;
                }
                default:
                    break;
                }
                m_pHost->DoCommand(this, SH_CMD_SETCYCLECOUNT, 0, m_pTC->GetCycleCount());
                if (result == 0)
                    SetUpSimulatedPlate(plate);
            }
        }
        if (result != 0) {
            CXErr(result).DisplayMessageIfErr("start the run", "the plate is not illuminated", nullptr);
            return FailStart(CXErr(result));
        }

        m_pPanel->SetGeneralStatus("Estimating Plate Read Time...");
        switch (m_nRunKind) {
        case kRunKindPCR:
            m_nReadTimeEstimate =
                IsMeltingOnlyProtocol(profile) ? 1 : static_cast<uint32_t>(m_pCamera->EstimateReadTime_PCR());
            break;
        case kRunKindPlateRead:
            m_nReadTimeEstimate = static_cast<uint32_t>(m_pCamera->EstimateReadTime_PlateRead());
            break;
        case kRunKindBackground:
            m_nReadTimeEstimate = static_cast<uint32_t>(m_pCamera->EstimateReadTime_Bkgd());
            break;
        case kRunKindPureDye:
            m_nReadTimeEstimate = static_cast<uint32_t>(m_pCamera->EstimateReadTime_PureDye());
            break;
        default:
            break;
        }

        m_bWindowFits.store(true);
        if (!m_pCamera->IsSimulationMode()) {
            const uint32_t hold = m_pTC->GetReadStepHoldTime();
            if (hold * 1000u < m_nReadTimeEstimate + ReadingMargin(m_nRunKind) && m_nRunKind == kRunKindPCR) {
                m_bWindowFits.store(false);
                InstrumentBox("Lost communication. Please reboot computer and instrument",
                              orvex::mb::OK | orvex::mb::ICONWARNING);
                // The camera run started above would keep the lamp on.
                m_pCamera->EndRun();
                return FailStart(CXErr(kErrReadingWindow));
            }
        }

        CString logPath;
        AppendPath(logPath, GetSystemLogsFolder(), TemperatureLogName());
        m_TemperatureLogPath = logPath;
        WriteLog(true, m_TemperatureLogPath, "Seconds Into Run, Sample, Cover, Ambient, Block, <Reading Number>\n");

        {
            std::lock_guard<std::mutex> lock(m_profileLock);
            m_RunProfile = profile;
        }
        m_hStatusWindow = m_pPanel->StatusWindow();
        int post = 0;
        m_nPreReadFlag = 0;
        if (m_pFileManager)
            m_pFileManager->GetPrePostFlags(m_nPreReadFlag, post);
        m_nProtocolRefresh.store(1);
        result = m_pTC->StartMethod();
        m_pPanel->SetGeneralStatus("Starting Method...");
        m_pHost->DoCommand(this, SH_CMD_SETSTATUSRUNNING, 0, 0);

        if (result == 0) {
            // The cycler is given its moment to start the method by the
            // worker, before its first poll: this thread goes back to the
            // window at once.
            m_bMethodStarting.store(true);
            // A worker still in its loop takes the new run on; one that has
            // left it (its run ended a moment ago) is let finish, and a new
            // one starts.
            if (!ResumeWorker()) {
                try {
                    StartWorker();
                } catch (...) {
                    m_workerAlive.store(false);
                    m_workerRunning.store(0);
                    {
                        std::lock_guard<std::mutex> lock(m_pauseLock);
                        m_bWorkerInLoop = false;
                    }
                    InstrumentBox("Failed to create the Z500 Worker Thread.\nWill not poll the thermal cycler for "
                                  "status",
                                  orvex::mb::OK | orvex::mb::ICONERROR);
                    result = -1;
                }
            }
        } else {
            SetWorkerPaused(false);
        }
        if (result == 0)
            m_nRunPhase.store(kPhaseRunning);
        return CXErr(result);
    } catch (...) {
        ZeroRunBytes();
        SetWorkerPaused(false);
        return CXErr(-1);
    }
}

void CInstrumentKTC::StopMethod(int& result)
{
    WriteZ500Log(false, RegistryGetTCLogCounter(),
                 "CInstrumentKTC::StopMethod() called, stopping subsystem and Z500, updating status dialog");
    m_bTCBusy.store(false);
    result = 0;
    // A run broken off by a failed reading or a silent cycler (the status
    // display stops it at 10 failed exchanges) is not done: its document
    // stays "PROG" and opens as one with incomplete data, as after a stop.
    const bool brokenOff = m_bReadingFailed.load() || (m_pTC && m_pTC->GetUnexpectedReplyCount() >= 10);
    if (m_pCamera) {
        m_pCamera->AbortRead();
        result = static_cast<int>(m_pCamera->EndRun());
    }
    if (m_pTC)
        result = m_pTC->StopMethod();
    m_workerRunning.store(0);
    PostToStatus(WM_SET_RUN_STATUS, 0, m_bUserStop.load() || brokenOff ? 0 : 1);
    PostToStatus(WM_FRAME_STORED, 0, m_nStartSubMode == kStartPreRead ? 0 : 1);
    int32_t running = kPhaseRunning;
    m_nRunPhase.compare_exchange_strong(running, kPhaseReady);
    PostToStatus(WM_RUN_ENDED, 0, 0);
}
