#include "SHProgramApp.h"

#include "ChildFrm.h"
#include "Clock.h"
#include "CSHDoc.h"
#include "IDC.h"
#include "MainFrm.h"
#include "MartenManager.h"
#include "PresentationGraphics.h"
#include "SHMultiDocTemplate.h"
#include "SHView.h"
#include "VersionInfo.h"
#include "Splash.h"
#include "ShellDialogs.h"
#include "ShellResources.h"
#include "ShellVersion.h"
#include "SplashWnd.h"
#include "Util.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvex::shell;

namespace {

constexpr int kSplashMs = 3000;
// Tries, 100 ms apart, to reach a first program that holds the lock but
// does not listen yet.
constexpr int kStartingPeerTries = 30;
const char kFirstCannotTake[] =
    "TVQ Orvex K4Q KVR is already running on this display but cannot open the files now\n"
    "(it is starting up or closing). This start ends, so that only one program drives the instrument.\n\n"
    "Start again once the running program is ready, or after it has closed.";
const char kFirstNotAnswering[] =
    "TVQ Orvex K4Q KVR is already running but does not respond.\n"
    "This start ends, so that only one program drives the instrument.\n\n"
    "Wait until the running program responds, or close it, then start again.";
// Help topics that open at their own place in the help file.
constexpr int kHelpTopics[] = {1000, 1010, 1020, 1030, 1040, 1050, 1060, 1070};

// The libraries' splash windows (the camera's while it starts) as ours.
class LibrarySplash : public orvex::fw::ISplashWindow {
public:
    explicit LibrarySplash(std::unique_ptr<CSplashWnd> wnd) : m_wnd(std::move(wnd)) {}
    void Show() override { m_wnd->Show(); }
    void Hide() override { m_wnd->Hide(); }

private:
    std::unique_ptr<CSplashWnd> m_wnd;
};

// The installer's part, done by the first start: without the company key
// in the machine hive every machine flag reads false whatever its default.
// A machine hive the user may not write is left as it is.
void MakeMachineCompanyKey()
{
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), false, true))
        key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false);
}

std::unique_ptr<orvex::fw::ISplashWindow> MakeLibrarySplash(int bitmapId, const std::string& text, uint32_t colour,
                                                            CWnd* parent)
{
    // Windows live on the main thread only: a worker's start-up shows none.
    if (!qApp || QThread::currentThread() != qApp->thread())
        return nullptr;
    auto wnd = std::make_unique<CSplashWnd>(bitmapId, text, colour, parent ? parent->GetWidget() : nullptr);
    if (!wnd->Create())
        return nullptr;
    return std::make_unique<LibrarySplash>(std::move(wnd));
}

} // namespace

CSHProgramApp::CSHProgramApp(std::vector<std::string> args) : CWinApp("OrvexK4Q"), m_args(std::move(args))
{
    OnCommandId(ID_FILE_NEW, [this] { OnFileNew(); });
    OnCommandId(ID_FILE_OPEN, [this] { OnFileOpen(); });
    OnCommandId(ID_APP_ABOUT, [this] { OnAppAbout(); });
    OnCommandId(ID_FILE_PRINT_SETUP, [this] { OnFilePrintSetup(); });
    m_pNewDocumentChooser = &m_chooser;
}

CSHProgramApp::~CSHProgramApp()
{
    // Documents and frames go before the templates that made them.
    if (m_pMainFrame) {
        CloseAllDocuments(TRUE);
        m_pMainFrame.reset();
    }
    m_pSplash.reset();
    m_pNewDocumentChooser = nullptr;
}

BOOL CSHProgramApp::InitInstance()
{
    // 1. One program per user: a second start hands its line to the first.
    m_instance = std::make_unique<SingleInstance>(m_instancePath.empty() ? InstanceSocketPath() : m_instancePath);
    const std::vector<std::string> handed = AbsoluteArguments(m_args);
    // Lines come in only once the main window can show what they open.
    m_instance->SetAcceptance([this] { return m_pMainFrame && m_pMainFrame->GetMainWindow() && !m_bClosingAll; });
    SingleInstance::HandOverResult handOver = m_instance->TryHandOver(handed);
    if (handOver != SingleInstance::HandOverResult::Taken &&
        !m_instance->Listen([this](const std::vector<std::string>& a) { OnSecondStart(a); }) &&
        m_instance->HeldByAnother()) {
        // Beside a first program that holds the lock this one never runs:
        // two programs would drive one instrument. The first may still be
        // starting (locked, not listening yet): it gets a moment. One that
        // listens but does not answer (stopped, or stuck) is said so.
        for (int i = 0; i < kStartingPeerTries && handOver == SingleInstance::HandOverResult::NoServer; ++i) {
            orvex::Clock().SleepFor(std::chrono::milliseconds(100));
            handOver = m_instance->TryHandOver(handed);
        }
        if (handOver != SingleInstance::HandOverResult::Taken) {
            orvex::Presenter().MessageBox(nullptr,
                                          handOver == SingleInstance::HandOverResult::Refused ? kFirstCannotTake
                                                                                               : kFirstNotAnswering,
                                          kDocCaption, orvex::mb::ICONWARNING);
            m_nInitExitCode = 1;
            return FALSE;
        }
    }
    if (handOver == SingleInstance::HandOverResult::Taken) {
        m_nInitExitCode = 0;
        return FALSE;
    }
    // Without a safe place for the socket the program runs on its own.

    // 5. The libraries the program links. A chart renderer that will not
    // start has said so; the program goes on without graphs.
    m_bChartsStarted = CPresentationGraphics::StaticINIT() == 0;
    InitMartenManagerEXTDLL();
    orvex::fw::SetSplashFactory(MakeLibrarySplash);

    // 6, 7. Profile, recent files, version texts (compiled in).
    SetRegistryKey(LoadShellString(61446));
    LoadStdProfileSettings(4);
    RegisterShellBitmaps();
    RegisterShellDialogs();
    // No installer makes the data folders here: the New dialog lists the
    // templates folder and the lab saves its templates into it.
    CString templates;
    GetSystemFolder(10, templates, true);
    // Nor the company key of the machine hive.
    MakeMachineCompanyKey();

    // 8. The document template.
    m_pDocTemplate = new SHMultiDocTemplate(
        IDR_KVRTYPE, LoadShellMenu(IDR_KVRTYPE), [] { return static_cast<CDocument*>(new CSHDoc); },
        [] { return static_cast<CMDIChildWnd*>(new CChildFrame); }, [] { return static_cast<CView*>(new CSHView); });
    AddDocTemplate(m_pDocTemplate);

    // 9. The study application.
    NoteStudyApplication();

    // 10. The automation object, when there is a session bus.
    KVRCmdParse cmd;
    ParseCommandLine(cmd, m_args);
    if (m_bRegisterAutomation && (std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
                                  (std::getenv("XDG_RUNTIME_DIR") &&
                                   std::filesystem::exists(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "bus")))) {
        m_automation = std::make_unique<DocumentAutomation>();
        if (!RegisterAutomation(*m_automation, QDBusConnection::sessionBus()))
            m_automation.reset();
    }

    // 11. The main frame.
    m_pMainFrame = std::make_unique<CMainFrame>();
    if (!m_pMainFrame->LoadFrame(false))
        return FALSE;
    m_pMainWnd = m_pMainFrame.get();

    // 13, 14. The command line; the service flag.
    m_bService = cmd.m_bService;

    // 15. Started for embedding or automation: nothing shows.
    if (cmd.m_bRunEmbedded || cmd.m_bRunAutomated) {
        m_pMainFrame->ShowWindow(SW_HIDE);
        m_bHiddenStart = true;
        m_bStartingUp = false;
        return TRUE;
    }

    // 16. The file named, or the new-document path (which makes no
    // document at start-up). A document that cannot be opened has said
    // why; the program goes on without it rather than closing on the user.
    ProcessShellCommand(cmd);
    // Start-up is over whichever way it went: the user's first File > New
    // is a real one.
    m_bStartingUp = false;
    m_pMainFrame->GetMainWindow()->show();
    m_pMainFrame->UpdateWindow();

    // 17. The splash window.
    const auto shown = orvex::Clock().SteadyNow();
    m_pSplash = std::make_unique<CSplashWnd>(IDB_SPLASH, "", 0, m_pMainFrame->GetWidget());
    if (m_pSplash->Create())
        m_pSplash->Show();
    else
        m_pSplash.reset();

    // 18. An administrator's start opens the data folders to every user.
    if (::geteuid() == 0) {
        if (IsBootUserDataPath()) {
            GetUserDirectory("User LBV Directory", "LBV", "Data");
            GetUserTiffDirectory();
            GetUserCSVDirectory();
            GetDocumentsDirectory();
            SetBootUserDataPath(false);
        }
        OpenDataFoldersToUsers();
    }

    // 19. The splash stays three seconds from when it showed, never blocking.
    if (m_pSplash) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(orvex::Clock().SteadyNow() - shown).count();
        if (elapsed >= kSplashMs)
            CloseSplash();
        else
            m_pMainFrame->SetTimer(CMainFrame::kSplashTimer, static_cast<UINT>(kSplashMs - elapsed));
    }
    return TRUE;
}

void CSHProgramApp::CloseSplash() { m_pSplash.reset(); }

int CSHProgramApp::ExitInstance()
{
    // The loop may end with documents still open (stopped from outside the
    // main window's close): their windows include the instrument's, whose
    // objects and code go with its library, so they go first.
    if (!GetOpenDocuments().empty())
        CloseAllDocuments(TRUE);
    // Only the share taken at start-up: another user's stays theirs.
    if (m_bChartsStarted) {
        CPresentationGraphics::StaticRELEASE();
        m_bChartsStarted = false;
    }
    orvex::fw::SetSplashFactory(nullptr);
    UnloadInstrument();
    m_automation.reset();
    m_instance.reset();
    return CWinApp::ExitInstance();
}

// ---- commands ------------------------------------------------------------------------

void CSHProgramApp::OnFileNew()
{
    if (m_bCreatingDocument) {
        orvex::Presenter().Tone(100, 100);
        return;
    }
    if (m_pDocTemplate) {
        m_pDocTemplate->m_bFromPathMode = false;
        m_pDocTemplate->OpenDocumentFile(nullptr, true);
    }
}

bool CSHProgramApp::NewFromTemplatePath(const std::string& path)
{
    if (!m_pDocTemplate)
        return false;
    m_pDocTemplate->m_bFromPathMode = true;
    WritePureDyeFilePath(path.c_str());
    return m_pDocTemplate->OpenDocumentFile(nullptr, true) != nullptr;
}

void CSHProgramApp::OnFileOpen()
{
    std::string initial;
    if (CRecentFileList* mru = GetRecentFileList(); mru && !mru->Files().empty())
        initial = std::filesystem::path(mru->Files().front()).parent_path().string();
    if (initial.empty())
        initial = GetDocumentsDirectory();
    CString path, folder, name;
    static const char filter[] = "KVR Documents (*.kvr)\0*.kvr\0KVR Multi-Plate Documents (*.kvm)\0*.kvm\0"
                                 "KVR Templates (*.kvt)\0*.kvt\0All KVR Files (*.kvr;*.kvm;*.kvt)\0*.kvr; *.kvm; "
                                 "*.kvt\0\0";
    if (ShowFileDialogEx(m_pMainFrame ? m_pMainFrame->GetSafeHwnd() : nullptr, path, folder, name, filter, nullptr,
                         nullptr, true, "Open", initial.c_str(), false, nullptr))
        OpenDocumentFile(path);
}

void CSHProgramApp::OnAppAbout()
{
    AboutTexts texts;
    // The program's own version block; the texts compiled in when it has none.
    const CSHVersionInfo own;
    texts.product = own.IsRead() ? own.m_strProductName : CString(kProductName);
    texts.fileVersion = own.IsRead() ? own.m_strFileVersion : CString(kFileVersion);
    texts.productVersion = own.IsRead() ? own.m_strProductVersion : CString(kProductVersion);
    texts.copyright = own.IsRead() ? own.m_strLegalCopyright : CString(kCopyright);
    if (HasStudyApplication()) {
        const CSHVersionInfo study(GetStudyAppFileName());
        texts.study = study.IsRead();
        texts.studyDescription = study.m_strFileDescription;
        texts.studyVersion = study.m_strFileVersion;
    }
    CAboutDlg dlg(texts, m_pMainFrame.get());
    dlg.DoModal();
}

void CSHProgramApp::WinHelp(uintptr_t data, UINT command)
{
    if (command != 1)
        return;
    CString file;
    AppendPath(file, GetProgramFolder(), "TVQK4Q.chm");
    // No help file is installed with the program: the user is told which
    // file is missing and where it was looked for, not left with nothing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(file), ec)) {
        orvex::Presenter().MessageBox(GetMainWindowHandle(),
                                      "The help file \"TVQK4Q.chm\" is not installed.\n\nIt is looked for in the "
                                      "program folder:\n" + std::string(GetProgramFolder()),
                                      kDocCaption, orvex::mb::ICONINFORMATION);
        return;
    }
    for (int topic : kHelpTopics)
        if (static_cast<uintptr_t>(topic) == data) {
            orvex::Presenter().Help(file + "#" + std::to_string(topic));
            return;
        }
    orvex::Presenter().Help(file);
}

void CSHProgramApp::OnSecondStart(const std::vector<std::string>& args)
{
    // A hand-over may come before the main window is made or after it has
    // gone on the way out.
    QMainWindow* mw = m_pMainFrame ? m_pMainFrame->GetMainWindow() : nullptr;
    if (!mw)
        return;
    if (mw->isMinimized())
        mw->showNormal();
    mw->raise();
    mw->activateWindow();
    // The second start's "service" changes nothing here.
    KVRCmdParse cmd;
    ParseCommandLine(cmd, args);
    m_pMainFrame->OnDropFiles(cmd.m_paths);
}

// ---- queries -----------------------------------------------------------------------------

bool CSHProgramApp::IsSomeDocumentConnected() const
{
    for (CSHDoc* d : GetDocuments())
        if (IsConnected(d))
            return true;
    return false;
}

void CSHProgramApp::ResetConnectedInstruments()
{
    for (CSHDoc* d : GetDocuments())
        if (IsConnected(d) && d->GetInstrument())
            d->GetInstrument()->Reset(true);
}

bool CSHProgramApp::IsSomePureDyeNotExtracted() const
{
    for (CSHDoc* d : GetDocuments())
        if (d->m_bPureDyeDocument && d->m_bPureDyeNotExtracted)
            return true;
    return false;
}

// ---- the documents' window requests ---------------------------------------------------

void CSHProgramApp::SetStatusText(const CString& text)
{
    CSHApp::SetStatusText(text);
    if (m_pMainFrame)
        m_pMainFrame->SetStatusText(text);
}

void CSHProgramApp::ShowStandardToolBar()
{
    if (m_pMainFrame)
        m_pMainFrame->ShowToolBar(false);
}

void CSHProgramApp::UpdateStudyToolBar(CSHDoc* document)
{
    if (m_pMainFrame && document)
        m_pMainFrame->ShowToolBar(document->IsRQS());
}

void CSHProgramApp::RefreshStudyCalibrators(CSHDoc* document)
{
    if (document)
        document->RefreshCalibratorList();
}

IStudyToolBar* CSHProgramApp::GetStudyToolBar() { return m_pMainFrame ? &m_pMainFrame->GetStudyBar() : nullptr; }

void CSHProgramApp::RenewTitle(CSHDoc* document)
{
    if (!document)
        return;
    for (CView* v : document->GetViews())
        if (CMDIChildWnd* f = v->GetParentFrame())
            f->SetTitle(document->GetTitle());
}

CString CSHProgramApp::GetMostRecentFile()
{
    CRecentFileList* mru = GetRecentFileList();
    return mru && !mru->Files().empty() ? mru->Files().front() : CString();
}

void CSHProgramApp::WriteProfileString(const char* section, const char* entry, const CString& value)
{
    CWinApp::WriteProfileString(section ? section : "", entry ? entry : "", value);
}

void CSHProgramApp::PureDyeDocumentClosed()
{
    if (m_pMainFrame)
        m_pMainFrame->SendMessage(WM_PUREDYE_REMOVEUSER, 0, 0);
}

void CSHProgramApp::ShowPureDyeManager(CSHDoc* document, bool addUser)
{
    (void)document; // the manager takes its document once it exists
    if (!m_pMainFrame)
        return;
    // The new user is counted at once rather than posted, so a manager
    // that cannot start is tried, and reported, once per request.
    if (addUser)
        m_pMainFrame->SendMessage(WM_PUREDYE_ADDUSER, 0, 0);
    else if (!m_pMainFrame->HasPureDyeManager() && IsSomeDocumentConnected())
        m_pMainFrame->CreatePureDyeManager();
    m_pMainFrame->RestorePureDyeManager();
}

void CSHProgramApp::RefreshPureDyeManager()
{
    if (m_pMainFrame)
        m_pMainFrame->RefreshPureDyeManager();
}

// ---- the program ------------------------------------------------------------------------

namespace orvex::shell {

namespace {
int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &b, 1);
}
} // namespace

void CloseOnTermination()
{
    // The open dialogs are ended first, as Cancel ends them: the close
    // destroys the window and the documents that their loops still use.
    orvex::fw::RunWhenUnwound([] {
        // A document still being made (its start's questions up) is
        // finished first: asked about before it has a name, it would be
        // "Save changes to ?", and closed from inside its own making.
        if (CSHApp* hub = CSHApp::Get(); hub && hub->m_bCreatingDocument) {
            QTimer::singleShot(100, qApp, CloseOnTermination);
            return;
        }
        // As File > Exit: the questions, then the close. A close already
        // asking its questions goes on asking them.
        if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) {
            if (!frame->IsClosing())
                frame->HandleCloseEvent();
        } else {
            QCoreApplication::exit(0);
        }
    });
}

void InstallTerminationHandlers()
{
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char b = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &b, 1);
        CloseOnTermination();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

int RunProgram(const std::vector<std::string>& args)
{
    // Before the socket listens: a signal then always finds its handler.
    InstallTerminationHandlers();
    CSHProgramApp app(args);
    if (!app.InitInstance()) {
        app.ExitInstance();
        return app.m_nInitExitCode;
    }
    return app.Run();
}

} // namespace orvex::shell
