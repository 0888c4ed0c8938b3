/*
 * Builds and tears down the object that joins a document, its instrument panel, the camera and the
 * thermal cycler, and answers the requests sent to it. CreatePanel brings the camera up, checks
 * firmware and registers the panel that may drive the instrument; from then on the run phase
 * decides which menu actions and firmware requests go through. DoCommand starts and stops runs and
 * turns a finished camera reading into a frame. A run's worker thread works beside these calls, so
 * atomics and small locks carry the state both sides touch. Attach expects the detached phase,
 * which Detach and Reset leave behind.
 */
#include "InstrumentKTC.h"

#include "KVR2FileManager.h"
#include "MartenManager.h"
#include "MartenMessages.h"
#include "MartenUtility.h"
#include "PlateRecord.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "ServiceDialogs.h"
#include "TCSettings.h"
#include "TCWrapper.h"
#include "TProtocol.h"
#include "Util.h"
#include "App.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <vector>

namespace {

// Every live instrument object, oldest first: the first is the process-wide
// instance. A disposed first instance hands the role to the next live one.
std::mutex g_instancesLock;
// Both hooks stay empty until their setters fill them. Without a factory CreatePanel makes no
// panel, and without a runner no firmware dialog opens.
InstrumentPanelFactory g_panelFactory;
FirmwareDialogRunner g_firmwareDialog;
std::vector<CInstrumentKTC*> g_instances;

const char kNotRunning[] = "KVR Instrument is not running";
const char kNotInitialized[] = "KVR Instrument is not initialized";
const char kOnlyBeforeRun[] = "Instrument Control Only Available Before Run";

// The host writes its answer through the address passed as the last argument, so T must be exactly
// the type that the request writes. The command's own result is ignored: without a host, or with
// one that writes nothing, the caller gets the fallback.
template <class T>
T AskHost(CXDispatch* host, CXDispatch* sender, int32_t request, T fallback)
{
    T value = fallback;
    if (host)
        host->DoCommand(sender, request, 0, reinterpret_cast<intptr_t>(&value));
    return value;
}

// The framework's own title for its message box; the plug-in's caption
// without a running application.
std::string AppTitle()
{
    CWinApp* app = AfxGetApp();
    return app && !app->m_pszAppName.empty() ? app->m_pszAppName : CInstrumentKTC::kCaption;
}

} // namespace

// Answers the factory that was set before, so that a caller can put it back later.
InstrumentPanelFactory SetInstrumentPanelFactory(InstrumentPanelFactory factory)
{
    std::swap(g_panelFactory, factory);
    return factory;
}

// Swaps like SetInstrumentPanelFactory: the former runner comes back to the caller.
FirmwareDialogRunner SetFirmwareDialogRunner(FirmwareDialogRunner runner)
{
    std::swap(g_firmwareDialog, runner);
    return runner;
}

void WriteAssertLog(const char* format, ...)
{
    // The beep comes first, whether or not the log can be written.
    Beep(100, 100);
    CString path;
    AppendPath(path, GetSystemLogsFolder(), "assertlog.txt");
    va_list args;
    va_start(args, format);
    orvex::util::AppendStampedLine(path, " on %d/%d/%d %d:%d:%d : ", format, args);
    va_end(args);
}

// Only the object that finds the list empty makes a cycler here; a later one has none until Attach
// makes it. Whatever goes wrong is reported as kErrThermalCyclerCreation.
CInstrumentKTC::CInstrumentKTC(CXDispatch* host) : m_pHost(host)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(g_instancesLock);
        first = g_instances.empty();
        g_instances.push_back(this);
    }
    try {
        AskFileManager();
        if (first)
            m_pTC = std::make_unique<TCWrapper>(this, RegistryIsZ500USB());
    } catch (...) {
        std::lock_guard<std::mutex> lock(g_instancesLock);
        // The destructor does not run for an object whose constructor throws, so the entry must
        // come out here or the list would keep a dangling pointer.
        g_instances.erase(std::find(g_instances.begin(), g_instances.end(), this));
        throw CXErr(kErrThermalCyclerCreation);
    }
}

// Takes the given cycler whether or not other instances live. Unlike the other constructor it
// passes the original exception on.
CInstrumentKTC::CInstrumentKTC(CXDispatch* host, std::unique_ptr<TCWrapper> cycler)
    : m_pHost(host), m_pTC(std::move(cycler))
{
    {
        std::lock_guard<std::mutex> lock(g_instancesLock);
        g_instances.push_back(this);
    }
    try {
        AskFileManager();
    } catch (...) {
        std::lock_guard<std::mutex> lock(g_instancesLock);
        g_instances.erase(std::find(g_instances.begin(), g_instances.end(), this));
        throw;
    }
}

// The order matters: the worker is joined while the cycler and the camera still exist, the
// camera's simulated source is cut before the cycler goes, and the list entry goes last, so
// ProcessInstance can still find this object while its worker ends.
CInstrumentKTC::~CInstrumentKTC()
{
    // A worker still going is stopped and joined: it ends the run on its
    // next pass and no longer waits for a frame nobody can store now.
    if (m_workerRunning.load() == 1)
        Stop(0);
    m_bShutdown.store(true);
    // The link's waits no longer hang on a clock nobody moves or on a
    // controller that has gone: the worker's last exchanges end.
    if (m_pTC)
        m_pTC->SetLinkClosing();
    // A worker held by a run start would never reach its exit, and the join would wait for it. The
    // shutdown flag is already set, so once let go it finds that it has to leave.
    SetWorkerPaused(false);
    JoinWorker();
    // The camera's reading thread draws no simulated plate once the cycler
    // it follows goes.
    if (m_pCamera)
        m_pCamera->SetSimulatedReadingSource(nullptr);
    if (m_pTC) {
        m_pTC->Disconnect();
        m_pTC.reset();
    }
    if (m_pCamera) {
        m_pCamera->Terminate();
        m_pCamera.reset();
    }
    std::lock_guard<std::mutex> lock(g_instancesLock);
    auto it = std::find(g_instances.begin(), g_instances.end(), this);
    if (it != g_instances.end())
        g_instances.erase(it);
}

// The lock covers only the lookup. The pointer does not keep the object alive, so the caller must
// know that the instance outlasts its use.
CInstrumentKTC* CInstrumentKTC::ProcessInstance()
{
    std::lock_guard<std::mutex> lock(g_instancesLock);
    return g_instances.empty() ? nullptr : g_instances.front();
}

int CInstrumentKTC::InstanceCount()
{
    std::lock_guard<std::mutex> lock(g_instancesLock);
    return static_cast<int>(g_instances.size());
}

// Takes ownership. The camera held before is terminated before it is destroyed; a null argument
// leaves the instrument without a camera.
void CInstrumentKTC::SetCameraManager(std::unique_ptr<MartenManager> camera)
{
    if (m_pCamera)
        m_pCamera->Terminate();
    m_pCamera = std::move(camera);
}

// Without a host the pointer held so far stays; a host that gives no answer sets it to null. The
// file manager is borrowed and is not deleted here.
void CInstrumentKTC::AskFileManager()
{
    if (m_pHost)
        m_pFileManager = AskHost<KVR2FileManager*>(m_pHost, this, SH_CMD_GETFILEMANAGER, nullptr);
}

void CInstrumentKTC::SetLastStatus(const TCStatusRecord& status, uint16_t readingTemperature, bool melting)
{
    // The three values change under one lock, so a reader never pairs one reading's status with
    // another's temperature.
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_LastStatus = status;
    m_nReadingTemperature = readingTemperature;
    m_bLastReadingMelting = melting;
}

CInstrumentKTC::ReadingTaken CInstrumentKTC::LastReadingTaken() const
{
    ReadingTaken taken;
    {
        std::lock_guard<std::mutex> lock(m_statusLock);
        taken.status = m_LastStatus;
        taken.temperature = m_nReadingTemperature;
        taken.melting = m_bLastReadingMelting;
    }
    // The two counters are read outside the status lock. They belong to the copied status only as
    // long as the worker cannot ask for another reading, which is why DoCommand takes this copy
    // before it turns polling back on.
    taken.number = m_pCamera ? m_pCamera->GetReadingNumber() : 0;
    taken.requested = m_readingsRequested.load();
    return taken;
}

void CInstrumentKTC::ZeroRunBytes()
{
    m_bTCBusy = false;
    m_bTCConnected = false;
    SetLastStatus(TCStatusRecord{}, 0);
}

// Only logs: the caller carries on after a failed assertion.
void CInstrumentKTC::AssertionFailed(int line)
{
    WriteAssertLog("Assertion error line %d, inf file(%s)", line, __FILE__);
}

int CInstrumentKTC::InstrumentBox(const char* text, unsigned flags)
{
    return orvex::Presenter().MessageBox(GetMainWindowHandle(), text, kCaption, flags);
}

// ---- IDC ----

CXErr CInstrumentKTC::ConnectThermalCycler()
{
    // In simulation mode the flag alone stands for the connection; the cycler object is neither
    // needed nor called.
    if (IsSimulationModeOn()) {
        m_bTCConnected = true;
        return CXErr(0);
    }
    if (!m_pTC)
        return CXErr(kErrNoThermalCycler);
    const int result = m_pTC->Connect(true);
    // Only result 0 counts as connected. A cycler answering from its boot loader gives 500, which
    // leaves the flag false but still lets StartupFirmwareCheck offer the download.
    m_bTCConnected = result == 0;
    return CXErr(result);
}

CXErr CInstrumentKTC::DisconnectThermalCycler()
{
    // Cleared before anything can fail, so the service requests that DoCommand refuses while
    // connected open up even when the disconnect reports an error.
    m_bTCConnected = false;
    if (IsSimulationModeOn())
        return CXErr(0);
    if (!m_pTC)
        return CXErr(kErrNoThermalCycler);
    return CXErr(m_pTC->Disconnect());
}

// Only asks for the stop and returns 0 at once; the worker may still be running afterwards. A
// caller that needs it gone has to join it, as the destructor does.
CXErr CInstrumentKTC::Stop(int)
{
    WriteZ500Log(false, RegistryGetTCLogCounter(), "CInstrumentKTC::Stop() called, requesting worker thread stop");
    // Stored before m_pauseLock is taken: a worker that tests the flag under that lock either sees
    // it or is already waiting when the notification comes, so the wake-up is not lost.
    m_stopRequested.store(1);
    {
        // The worker's exchange under way ends now: a cycler that does not
        // answer would hold the stop for as long as the exchange waits.
        std::lock_guard<std::mutex> lock(m_pauseLock);
        if (m_bWorkerInLoop && m_pTC)
            m_pTC->SetLinkWaits(TCSerialPort::Waits::Interrupted);
    }
    m_pauseChanged.notify_all();
    return CXErr(0);
}

bool CInstrumentKTC::SetDigitalIOFirmwareFile(const std::string& path, HWND progressWindow)
{
    m_DigitalIOFirmwareFile = path;
    // Both firmware setters share this one window, so the later call decides where progress is
    // shown.
    m_hFirmwareProgress = progressWindow;
    return true;
}

bool CInstrumentKTC::SetThermalCyclerFirmwareFile(const std::string& path, HWND progressWindow)
{
    m_TCFirmwareFile = path;
    m_hFirmwareProgress = progressWindow;
    return true;
}

int CInstrumentKTC::CompareThermalCyclerFirmwareVersion(const std::string& path)
{
    return m_pTC ? m_pTC->CompareFirmwareVersion(path) : 0;
}

// Needs m_pCamera to exist; CreatePanel calls it only after the camera has initialized. Any
// connect result other than 0 or the boot mode code ends in the communication failure message.
void CInstrumentKTC::StartupFirmwareCheck()
{
    orvex::BusyScope busy;
    const long result = ConnectThermalCycler().GetID();
    if (result == 0 || result == kErrThermalCyclerBootMode) {
        const bool newerDigitalIO = m_pCamera->IsNewerFWAvailable();
        // Result 500 settles it without asking the cycler. With result 0 the firmware is still
        // needed when there is no cycler object or it is not in application mode.
        const bool needsFirmware = result == kErrThermalCyclerBootMode || !(m_pTC && m_pTC->IsApplicationMode());
        WriteZ500Log(true, RegistryGetTCLogCounter(), "AutoFirmwareDownload started");
        PromptFirmwareDownload(needsFirmware, newerDigitalIO);
        // Leaves the flag down after the check, or DoCommand would refuse the service dialogs as
        // if a run had connected the cycler.
        m_bTCConnected = false;
    } else {
        InstrumentBox(GetCommunicationFailureMessage().c_str(), orvex::mb::OK | orvex::mb::ICONERROR);
    }
}

void CInstrumentKTC::PromptFirmwareDownload(bool needsFirmware, bool newerDigitalIO)
{
    // A cycler that needs firmware is not asked for its version as well: the download is due
    // anyway.
    const bool newerThermalCycler = !needsFirmware && m_pTC && m_pTC->IsNewerFirmwareAvailable();
    if (!needsFirmware && !newerDigitalIO && !newerThermalCycler)
        return;
    // An empty path marks a part with nothing to download. With only newer digital I/O firmware
    // found, digitalIOFile is looked up, tcFile stays empty and the user gets the yes or no
    // question.
    const std::string digitalIOFile = newerDigitalIO ? std::string(FindDigitalIOFirmwareFile()) : std::string();
    const std::string tcFile =
        needsFirmware || newerThermalCycler ? std::string(FindTCFirmwareFile()) : std::string();
    bool run = true;
    // Needed firmware leaves no choice: the box has only OK and run stays true. An upgrade goes
    // ahead only on Yes.
    if (needsFirmware) {
        InstrumentBox("The instrument firmware requires downloading.  This process is required\nto control the "
                      "instrument and will take a few minutes complete.\nAfter the download is complete, the "
                      "instrument will be ready for operation.\n",
                      orvex::mb::OK | orvex::mb::ICONWARNING);
    } else {
        run = InstrumentBox("A newer version of firmware has been detected. It is \nrecommended that you upgrade, "
                            "this process will take\na few minutes and will over-write the existing firmware.\n\n"
                            "Do you want to download the new firmware now ?",
                            orvex::mb::YESNO | orvex::mb::ICONINFORMATION) == orvex::IDYES;
    }
    if (run && g_firmwareDialog)
        g_firmwareDialog(this, digitalIOFile, tcFile, 1);
}

bool CInstrumentKTC::StartFirmwareThread()
{
    if (!m_pTC)
        return false;
    m_pTC->SetFirmwareFile(m_TCFirmwareFile, m_hFirmwareProgress);
    if (m_workerAlive.load())
        return false;
    // A thread that has ended but was not joined is still joinable, and assigning a new one over
    // it would terminate the program.
    JoinWorker();
    // Set before the thread exists: set afterwards, it could overwrite the false of a thread that
    // had already finished and block later starts for good.
    m_workerAlive.store(true);
    try {
        m_worker = std::thread([this] { m_nWorkerExitCode.store(FirmwareThread(this)); });
    } catch (...) {
        m_workerAlive.store(false);
        InstrumentBox("Failed to create the instrument worker thread.\nCannot run firmware downloader",
                      orvex::mb::OK | orvex::mb::ICONERROR);
        return false;
    }
    return true;
}

int CInstrumentKTC::FirmwareThread(CInstrumentKTC* instrument)
{
    if (instrument && instrument->m_pTC) {
        instrument->m_pTC->DownloadFirmware();
        // The connection from before the download no longer counts; the next use has to connect
        // again.
        instrument->m_bTCConnected = false;
    }
    if (instrument)
        instrument->m_workerAlive.store(false);
    return kFirmwareThreadExitCode;
}

bool CInstrumentKTC::StartDigitalIOFirmwareDownload()
{
    // This download goes through the camera manager, so it needs a camera and a chosen file but no
    // cycler.
    if (!m_pCamera || m_DigitalIOFirmwareFile.empty())
        return false;
    return m_pCamera->DownloadDigitalIOFirmware(m_DigitalIOFirmwareFile, m_hFirmwareProgress);
}

IPanel* CInstrumentKTC::CreatePanel(CWnd* mainWindow, CXDispatch* host)
{
    IInstrumentPanel* panel = nullptr;
    try {
        // Asks the host passed in, not m_pHost: the panel may be for a document other than the one
        // attached.
        const int runType = AskHost<int>(host, this, SH_CMD_GETRUNTYPE, 0);
        if (!m_pTC)
            orvex::Presenter().MessageBox(GetMainWindowHandle(),
                                          "The Thermal Cycler could not be created:\n(1) The PC is out of memory,\n"
                                          "(2) The installation has been corrupted,\n(3) The O.S. is corrupt\n"
                                          "Cycle power on PC and try again or contact service.",
                                          AppTitle(), orvex::mb::OK | orvex::mb::ICONERROR);
        if (g_panelFactory)
            panel = g_panelFactory(mainWindow, host, this, runType);
        if (panel) {
            KVR2FileManager* fm = AskHost<KVR2FileManager*>(host, this, SH_CMD_GETFILEMANAGER, nullptr);
            if (!fm || !fm->IsAQ())
                panel->ClearDissociationControls();
        }
        // The camera is brought up only while online and with no panel registered. A further
        // document's panel therefore does not start it again.
        if (!m_pPanel && m_bOnline) {
            if (!m_pCamera) {
                // Puts the simulated cycler in place before the camera starts and before
                // StartupFirmwareCheck tries to connect. With any other transport it does nothing.
                AttachHardwareFreeCycler();
                const int wells = AskHost<int>(host, this, SH_CMD_GETWELLCOUNT, 0);
                // Whole multiples of 96 pass: 96, 384 (4 x 96) and 1536 (16 x 96). 48 leaves a
                // remainder, and the 0 of a host that does not answer fails the first test.
                if (wells <= 0 || wells % 96 != 0)
                    InstrumentBox("Failed to create the Instrument Subsystem, invalid plate size",
                                  orvex::mb::OK | orvex::mb::ICONERROR);
                m_pCamera = std::make_unique<MartenManager>(wells);
            }
            // The chain makes the firmware check run only when this call itself took the camera
            // from uninitialized to initialized. A camera already up, a failed start or simulation
            // mode skips it.
            if (!m_pCamera->IsInitialized() && m_pCamera->Initialize() == 0 && m_pCamera->IsInitialized() &&
                !IsSimulationModeOn())
                StartupFirmwareCheck();
            // A camera that did not start is thrown away, so the next CreatePanel begins with a
            // new one.
            if (!m_pCamera->IsInitialized()) {
                m_pCamera->Terminate();
                m_pCamera.reset();
            }
        }
        if (!m_pPanel && m_bOnline && m_pCamera && m_pCamera->IsInitialized() && panel) {
            // A run kind already set is kept; Detach puts it back to 0 so that the next document's
            // type is taken.
            if (m_nRunKind == 0)
                m_nRunKind = runType;
            m_pPanel = panel;
            m_pPanel->SetReady(true);
            m_nRunPhase = kPhaseReady;
        }
        // A registered panel belongs to the connected document: another
        // document's panel leaves it ready, so that a second window never
        // takes the run controls from the document that drives the
        // instrument. The new panel stays not ready (off-line).
        if (!panel)
            return nullptr;
        if (runType != kRunKindPCR)
            panel->EnableTCControls(false);
        // A document that already holds readings gets its editor locked.
        if (HasAcquisitionData(host))
            panel->EnableEditor(false);
        if (host)
            host->DoCommand(this, SH_CMD_SETINSTRUMENTPANEL, 0, reinterpret_cast<intptr_t>(panel->AsPanel()));
        return panel->AsPanel();
    } catch (...) {
        // The panel may already be registered when a later step throws; the pointer is cleared
        // before the delete so that nothing reaches a destroyed panel.
        if (panel == m_pPanel)
            m_pPanel = nullptr;
        delete panel;
        InstrumentBox("Exception during instrument panel creation\n\nFailed to create the Instrument Panel,\n"
                      "document cannot disply instrument tab.",
                      orvex::mb::OK | orvex::mb::ICONERROR);
        return nullptr;
    }
}

// Ignores panels that are not the registered one: closing a second document's window must not take
// the controls from the document that drives the instrument.
void CInstrumentKTC::PanelGone(IInstrumentPanel* panel)
{
    if (!panel || panel != m_pPanel)
        return;
    m_pPanel = nullptr;
    m_hStatusWindow = nullptr;
}

// Lets go of the document only. The camera and the cycler stay, ready for the next Attach.
int CInstrumentKTC::Detach()
{
    m_nRunPhase = kPhaseDetached;
    m_pPanel = nullptr;
    m_hStatusWindow = nullptr;
    m_pHost = nullptr;
    m_nRunKind = 0;
    return 0;
}

// The phase stays detached here; it becomes ready when CreatePanel registers a panel.
void CInstrumentKTC::Attach(CXDispatch* host)
{
    if (m_nRunPhase != kPhaseDetached)
        AssertionFailed(__LINE__);
    m_pHost = host;
    m_workerRunning.store(0);
    AskFileManager();
    ZeroRunBytes();
    m_nProtocolRefresh = 1;
    // An instance that was not the first when it was built gets its cycler here.
    if (!m_pTC)
        m_pTC = std::make_unique<TCWrapper>(this, RegistryIsZ500USB());
}

// The phase moves only when the panel reports that it started, so a refused start leaves the
// instrument ready.
void CInstrumentKTC::MenuStart()
{
    if (m_nRunPhase == kPhaseReady && m_pPanel && m_pPanel->Start())
        m_nRunPhase = kPhaseRunning;
}

bool CInstrumentKTC::MenuStop()
{
    bool ok = false;
    // For a plate read this command starts the post-read, so it needs the ready phase and goes to
    // running, the reverse of the other run kinds.
    if (m_nRunKind == kRunKindPlateRead) {
        if (m_nRunPhase == kPhaseReady && m_pPanel) {
            ok = m_pPanel->PostRead();
            if (ok)
                m_nRunPhase = kPhaseRunning;
        }
    } else if (m_nRunPhase == kPhaseRunning && m_pPanel) {
        ok = m_pPanel->Stop();
        if (ok)
            m_nRunPhase = kPhaseReady;
    }
    return ok;
}

void CInstrumentKTC::Reset(bool notify)
{
    if (m_nRunPhase == kPhaseDetached)
        AssertionFailed(__LINE__);
    if (m_pPanel)
        m_pPanel->DisableDialog();
    m_nRunPhase = kPhaseDetached;
    m_bTCConnected = false;
    // The host is told last, so that anything it calls back finds the instrument already detached.
    // Unlike Detach, the host pointer is kept.
    if (m_pHost && notify)
        m_pHost->DoCommand(this, SH_CMD_DETACHINSTRUMENT, 0, 0);
}

bool CInstrumentKTC::IsCameraInitialized()
{
    return m_pCamera && m_pCamera->IsInitialized();
}

bool CInstrumentKTC::IsReady()
{
    return m_pCamera && m_pTC && m_pCamera->IsInitialized() && m_pTC->IsInitialized();
}

bool CInstrumentKTC::CanMenuStart()
{
    if (!m_pPanel || !m_pPanel->IsReady())
        return false;
    if (m_nRunKind == kRunKindPlateRead) {
        int pre = 0, post = 0;
        if (m_pFileManager)
            m_pFileManager->GetPrePostFlags(pre, post);
        // A plate read may start until its post-read is there: flags 1 and 0 allow it, 1 and 1 do
        // not. Without a file manager post stays 0 and only the phase decides.
        return m_nRunPhase == kPhaseReady && post == 0;
    }
    return m_nRunPhase == kPhaseReady && !HasAcquisitionData(m_pHost);
}

bool CInstrumentKTC::CanMenuStop()
{
    if (!m_pPanel || !m_pPanel->IsReady())
        return false;
    // Must match the phases MenuStop acts on, ready for a plate read and running for the rest, or
    // the menu would offer a command that does nothing.
    return m_nRunKind == kRunKindPlateRead ? m_nRunPhase == kPhaseReady : m_nRunPhase == kPhaseRunning;
}

bool CInstrumentKTC::CanDisconnect()
{
    return m_pPanel && m_pPanel->IsReady() && m_nRunPhase == kPhaseReady;
}

bool CInstrumentKTC::HasAcquisitionData(CXDispatch* host)
{
    KVR2FileManager* fm = AskHost<KVR2FileManager*>(host, this, SH_CMD_GETFILEMANAGER, nullptr);
    // No file manager counts as no data, so it does not hold back a start.
    return fm && !fm->IsAcquisitionZero();
}

bool CInstrumentKTC::CameraReadyForService(bool allowSimulated)
{
    if (!m_pCamera)
        return false;
    return m_pCamera->IsInitialized() || (allowSimulated && m_pCamera->IsSimulationMode());
}

// The camera is used without a check: the caller must have passed CameraReadyForService first.
void CInstrumentKTC::RunServiceDialog(int32_t request)
{
    CWnd* main = orvex::fw::GetMainWnd();
    switch (request) {
    case DC_CMD_CAMERASERVICE:
        m_pCamera->ShowServiceDLG();
        m_pCamera->SetLampState(LAMP_IDLE);
        break;
    case DC_CMD_TCDIAGNOSTICS:
        if (main)
            main->ShowWindow(SW_HIDE);
        marten2::RunTCZ500ServiceDialog(m_pTC.get(), main);
        if (main)
            main->ShowWindow(SW_SHOW);
        break;
    case DC_CMD_FUNCTIONTEST:
        marten2::RunSelfTestDialog(this, m_pCamera.get(), m_pTC.get(), main);
        m_pCamera->SetLampState(LAMP_IDLE);
        m_pCamera->OpenShutter(0);
        break;
    case DC_CMD_CUSTOMERCALIBRATION:
        m_pCamera->ShowCustomerCalibrationDLG();
        break;
    default:
        break;
    }
}

// Apart from a start and a stop, which return their own result, each request answers 10, whether
// it was carried out, refused with a message or unknown.
CXErr CInstrumentKTC::DoCommand(CXDispatch*, int32_t request, intptr_t param, intptr_t data)
{
    switch (request) {
    case DC_CMD_CAMERASERVICE:
    case DC_CMD_TCDIAGNOSTICS:
    case DC_CMD_CUSTOMERCALIBRATION:
    case DC_CMD_FUNCTIONTEST:
        if (m_bTCConnected) {
            InstrumentBox(kOnlyBeforeRun, orvex::mb::OK | orvex::mb::ICONINFORMATION);
        } else if (CameraReadyForService(request == DC_CMD_CUSTOMERCALIBRATION)) {
            RunServiceDialog(request);
        } else {
            InstrumentBox(request == DC_CMD_TCDIAGNOSTICS ? kNotInitialized : kNotRunning,
                          orvex::mb::OK | orvex::mb::ICONWARNING);
        }
        return CXErr(10);
    case DC_CMD_FIRMWAREDOWNLOAD:
        // A flash beside a run's polls would share the cycler's one link.
        if (m_nRunPhase == kPhaseRunning)
            InstrumentBox(kOnlyBeforeRun, orvex::mb::OK | orvex::mb::ICONINFORMATION);
        else if (g_firmwareDialog)
            g_firmwareDialog(this, std::string(), std::string(), 0);
        return CXErr(10);
    case DC_CMD_STARTRUN: {
        // The sub-mode and the cleared failure flag must be in place before BeginRun, since the
        // new run goes by them. The host hears of the run only when the start succeeded.
        m_nStartSubMode = static_cast<int32_t>(data);
        m_bReadingFailed = false;
        const CXErr result = BeginRun(0);
        if (result.GetID() == 0 && m_pHost)
            m_pHost->DoCommand(this, SH_CMD_RUNSTARTED, 0, 0);
        return result;
    }
    case DC_CMD_STOPRUN:
        // Nonzero data marks a stop by the user; it is noted before the worker can act on the
        // stop.
        m_bUserStop = data != 0;
        return Stop(0);
    case DC_CMD_READINGDONE:
        if (param != 0) {
            // Nothing to store: a worker waiting for the frame goes on.
            m_readingProcessed.store(1);
            WakeWorker();
            m_bReadingFailed = true;
            Stop(0);
            return CXErr(10);
        }
    {
        // Copied first: once polling is back on, the worker may start the
        // next reading while this frame is built.
        const std::vector<unsigned long> words = CollectReading();
        const ReadingTaken taken = LastReadingTaken();
        // Polling goes on last. Once it is on, the worker may ask for the next reading, and a
        // store to the other two flags after that could overwrite what the new request had set.
        m_nextReadingAllowed.store(1);
        m_readingProcessed.store(0);
        m_pollingEnabled.store(1);
        ProcessReading(words, taken);
        return CXErr(10);
    }
    default:
        return CXErr(10);
    }
}
