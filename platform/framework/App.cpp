/*
 * Runs the application object: it parses the command line, keeps settings and recent files in the
 * registry, opens documents through templates and drives the Qt event loop. The constructor
 * publishes the object through g_app and hooks it into command routing and the recent-file sink;
 * the destructor undoes this. ProcessShellCommand acts on the parsed command line, and Run ends in
 * ExitInstance, which stores the recent files and yields the exit code. Settings paths contain the
 * registry key, so SetRegistryKey must come before the first read or write meant for that key.
 */
#include "App.h"
#include "CommandRouting.h"
#include "Guarded.h"

#include "DocTemplate.h"
#include "Document.h"
#include "Frame.h"
#include "Registry.h"

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <system_error>

namespace {
CWinApp* g_app = nullptr;
// Set by Quit, and read both when the main window is destroyed and by ExitInstance; it stays 0 if
// Quit is not called.
int g_exitCode = 0;
} // namespace

CWinApp* AfxGetApp() { return g_app; }

// Works on the text of the path, so the file need not exist and symbolic links are not resolved:
// in /work, "a/../b.kvr" becomes "/work/b.kvr". An empty path, or one that cannot be made
// absolute, comes back unchanged.
std::string AfxFullPath(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec)
        return path;
    return p.lexically_normal().string();
}

// ---- command line -----------------------------------------------------------------

void CCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL)
{
    if (!param)
        return;
    const std::string p(param);
    if (flag) {
        std::string lower;
        // Folds ASCII letters only, so switches match in either case whatever the locale.
        for (char c : p)
            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower == "embedding") {
            m_bRunEmbedded = true;
            m_bShowSplash = false;
        } else if (lower == "automation") {
            m_bRunAutomated = true;
            m_bShowSplash = false;
        } else if (lower == "dde") {
            m_nShellCommand = FileDDE;
        } else if (lower == "p") {
            m_nShellCommand = FilePrint;
        } else if (lower == "pt") {
            m_nShellCommand = FilePrintTo;
        } else if (lower == "regserver" || lower == "register") {
            m_nShellCommand = AppRegister;
        } else if (lower == "unregserver" || lower == "unregister") {
            m_nShellCommand = AppUnregister;
        }
        // Any other switch means nothing to the framework.
        return;
    }
    // Each plain argument is kept, but only the first becomes the file name. It turns FileNew into
    // FileOpen and leaves a command set by an earlier switch alone: "-p a.kvr" stays FilePrint,
    // with a.kvr as its file.
    m_paths.push_back(p);
    if (m_strFileName.empty()) {
        m_strFileName = p;
        if (m_nShellCommand == FileNew)
            m_nShellCommand = FileOpen;
    }
}

// A slash may start a switch or an absolute path. A second slash, as in "/tmp/a.kvr", settles it
// as a path; with just one it is a switch unless such a file exists, and a failed check counts as
// not existing. A lone "-" or "/" is a plain argument.
bool AfxIsSwitch(const std::string& a)
{
    if (a.size() > 1 && a[0] == '-')
        return true;
    if (a.size() > 1 && a[0] == '/' && a.find('/', 1) == std::string::npos) {
        // "/service" is a switch, "/a.kvr" a file in the root folder.
        std::error_code ec;
        return !std::filesystem::exists(std::filesystem::path(a), ec);
    }
    return false;
}

// Parses from index 0, so args must not contain the program's own name, which would be taken for a
// file. Just one leading character is stripped: "--dde" arrives as "-dde" and matches nothing.
void CWinApp::ParseCommandLine(CCommandLineInfo& info, const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool flag = AfxIsSwitch(a);
        std::string param = a;
        if (flag)
            param = a.substr(1);
        info.ParseParam(param.c_str(), flag, i + 1 == args.size());
    }
    // An embedded or automated start opens no blank document. This waits until all arguments are
    // read, because a file name or command may follow the switch.
    if (info.m_bRunEmbedded || info.m_bRunAutomated)
        if (info.m_nShellCommand == CCommandLineInfo::FileNew)
            info.m_nShellCommand = CCommandLineInfo::FileNothing;
}

// ---- recent files -----------------------------------------------------------------

CRecentFileList::CRecentFileList(int size, std::string section) : m_size(size), m_section(std::move(section)) {}

// Moves the path to the front without duplicates, comparing the exact text. With size 3 and [a, b,
// c], adding b gives [b, a, c], and adding d then gives [d, b, a].
void CRecentFileList::Add(const std::string& path)
{
    if (path.empty() || m_size <= 0)
        return;
    std::erase(m_files, path);
    m_files.insert(m_files.begin(), path);
    if (static_cast<int>(m_files.size()) > m_size)
        m_files.resize(static_cast<size_t>(m_size));
}

void CRecentFileList::Remove(int index)
{
    if (index >= 0 && index < static_cast<int>(m_files.size()))
        m_files.erase(m_files.begin() + index);
}

void CRecentFileList::ReadList()
{
    m_files.clear();
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    // Empty slots are skipped and later entries move up: File1 = a, File2 empty, File3 = c loads
    // as [a, c].
    for (int i = 1; i <= m_size; ++i) {
        const std::string f = app->GetProfileString(m_section, "File" + std::to_string(i));
        if (!f.empty())
            m_files.push_back(f);
    }
}

void CRecentFileList::WriteList() const
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    // Writes all m_size slots, blank ones too; otherwise entries of a formerly longer list would
    // return with the next ReadList.
    for (int i = 1; i <= m_size; ++i) {
        const size_t k = static_cast<size_t>(i - 1);
        app->WriteProfileString(m_section, "File" + std::to_string(i), k < m_files.size() ? m_files[k] : std::string());
    }
}

// ---- the application -------------------------------------------------------------------

CWinApp::CWinApp(std::string appName) : m_pszAppName(std::move(appName))
{
    g_app = this;
    orvex::fw::SetRouteApplication(this);
    // The sink captures this object, so the destructor has to clear it.
    orvex::fw::SetRecentFileSink([this](const std::string& path) { AddToRecentFileList(path); });
    MapDefaultCommands();
}

CWinApp::~CWinApp()
{
    // Templates go while g_app still points here, so code running during their destruction can
    // reach the application.
    m_templates.clear();
    // If a later application object has taken over, its registrations are left in place.
    if (g_app == this) {
        g_app = nullptr;
        orvex::fw::SetRouteApplication(nullptr);
        orvex::fw::SetRecentFileSink(nullptr);
    }
}

// Created on first use and then kept, so choices made in the page setup dialog are still there for
// the next caller.
QPrinter& CWinApp::GetPrinter()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void CWinApp::OnFilePrintSetup()
{
    CWnd* main = orvex::fw::GetMainWnd();
    orvex::fw::Guarded<QPageSetupDialog> dialog(&GetPrinter(), main ? main->GetWidget() : nullptr);
    dialog->exec();
}

void CWinApp::MapDefaultCommands()
{
    OnCommandId(ID_FILE_NEW, [this] { OnFileNew(); });
    OnCommandId(ID_FILE_OPEN, [this] { OnFileOpen(); });
    OnCommandId(ID_APP_EXIT, [this] { OnAppExit(); });
    OnCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](UINT id) {
        if (!m_recent)
            return;
        const size_t i = id - ID_FILE_MRU_FILE1;
        if (i < m_recent->Files().size()) {
            // A copy, because AddToRecentFileList can reorder the list while the file opens, which
            // would spoil a reference into it.
            const std::string path = m_recent->Files()[i];
            if (!OpenDocumentFile(path)) {
                // Drops an entry that failed to open from the list in memory; the registry follows
                // with the next WriteList.
                m_recent->Remove(static_cast<int>(i));
                if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd))
                    frame->DrawMenuBar();
            }
        }
    });
    // An entry stands for a file of the list; the placeholder of an empty
    // list is greyed.
    OnUpdateCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](CCmdUI* ui, UINT id) {
        ui->Enable(m_recent && id - ID_FILE_MRU_FILE1 < m_recent->Files().size());
    });
}

int CWinApp::ExitInstance()
{
    if (m_recent)
        m_recent->WriteList();
    return g_exitCode;
}

int CWinApp::Run()
{
    // Stays empty if there is no main window, and disconnecting it after the loop then does
    // nothing.
    QMetaObject::Connection ends;
    if (auto* frame = dynamic_cast<CWnd*>(m_pMainWnd); frame && frame->GetWidget()) {
        // Destroying the main window ends the program.
        ends = QObject::connect(frame->GetWidget(), &QObject::destroyed, qApp,
                                [] { QCoreApplication::exit(g_exitCode); }, Qt::QueuedConnection);
    }
    orvex::fw::SetProgramLoopRunning(true);
    QCoreApplication::exec();
    orvex::fw::SetProgramLoopRunning(false);
    // The loop ended some other way: the window's later end must not stop
    // every event loop after this one.
    QObject::disconnect(ends);
    return ExitInstance();
}

void CWinApp::Quit(int code)
{
    // Stored as well as passed on, since ExitInstance returns this variable and not the result of
    // exec().
    g_exitCode = code;
    QCoreApplication::exit(code);
}

void CWinApp::SetRegistryKey(const std::string& company) { m_pszRegistryKey = company; }

// With registry key "K", application name "A" and section "S" this gives Software\K\A\S; an empty
// section means the application's own key.
std::string CWinApp::ProfileKey(const std::string& section) const
{
    std::string key = "Software\\" + m_pszRegistryKey + "\\" + m_pszAppName;
    if (!section.empty())
        key += "\\" + section;
    return key;
}

// Falls back to the default if the key or entry is missing, the type is not REG_DWORD or the data
// exceeds four bytes. A stored -1 comes back as 4294967295, so callers expecting negative numbers
// must cast to int.
UINT CWinApp::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKey(section).c_str(), KEY_READ, &key) != ERROR_SUCCESS)
        return static_cast<UINT>(defaultValue);
    DWORD type = 0, value = 0, size = sizeof(value);
    const LONG r = RegQueryValueExA(key, entry.c_str(), &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_DWORD)
        return static_cast<UINT>(defaultValue);
    return value;
}

bool CWinApp::HasProfileInt(const std::string& section, const std::string& entry) const
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKey(section).c_str(), KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    // Asks for the type without reading data. This tells a stored value from a default, which
    // GetProfileInt's result cannot.
    const LONG r = RegQueryValueExA(key, entry.c_str(), &type, nullptr, &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_DWORD;
}

std::string CWinApp::GetProfileString(const std::string& section, const std::string& entry,
                                      const std::string& defaultValue) const
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKey(section).c_str(), KEY_READ, &key) != ERROR_SUCCESS)
        return defaultValue;
    DWORD type = 0, size = 0;
    std::string out = defaultValue;
    // The first query yields type and byte count, the second fills a buffer of that size. If
    // either fails, the default stands.
    if (RegQueryValueExA(key, entry.c_str(), &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::string buffer(size, '\0');
        if (RegQueryValueExA(key, entry.c_str(), &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS) {
            buffer.resize(std::min<size_t>(size, buffer.size()));
            // The stored size includes the terminating NUL, which must not end up in the string:
            // "ab" is held as three bytes. A stored empty string thus returns as empty, not as the
            // default.
            while (!buffer.empty() && buffer.back() == '\0')
                buffer.pop_back();
            out = buffer;
        }
    }
    RegCloseKey(key);
    return out;
}

BOOL CWinApp::WriteProfileInt(const std::string& section, const std::string& entry, int value)
{
    HKEY key = nullptr;
    // Creates the key if it is missing, so a first write needs no preparation.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ProfileKey(section).c_str(), KEY_WRITE, &key) != ERROR_SUCCESS)
        return FALSE;
    const DWORD v = static_cast<DWORD>(value);
    const LONG r = RegSetValueExA(key, entry.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileString(const std::string& section, const std::string& entry, const std::string& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ProfileKey(section).c_str(), KEY_WRITE, &key) != ERROR_SUCCESS)
        return FALSE;
    // The extra byte stores the terminating NUL that REG_SZ data is expected to carry.
    const LONG r = RegSetValueExA(key, entry.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// Until this runs, m_recent is null and the recent-file commands and updates do nothing. The list
// is read at once, so the registry key must already be set.
void CWinApp::LoadStdProfileSettings(UINT maxMRU)
{
    m_recent = std::make_unique<CRecentFileList>(static_cast<int>(maxMRU), "Recent File List");
    m_recent->ReadList();
}

void CWinApp::AddToRecentFileList(const std::string& path)
{
    if (!m_recent)
        return;
    m_recent->Add(path);
    m_recent->WriteList();
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd))
        frame->DrawMenuBar();
}

// Order matters: the first template added serves both new documents and opened files.
void CWinApp::AddDocTemplate(CDocTemplate* tmpl)
{
    if (tmpl)
        m_templates.emplace_back(tmpl);
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path)
{
    if (m_templates.empty())
        return nullptr;
    // A file already open is brought forward, never opened a second time:
    // two documents over one file would overwrite each other's saves (and
    // a running document's frames).
    for (CDocument* open : GetOpenDocuments()) {
        std::error_code ec;
        // Compares the files themselves, so two spellings of one path, or a link and its target,
        // match. Unsaved documents have no path and are skipped; if the comparison fails, it
        // counts as no match.
        if (open->GetPathName().empty() || path.empty() ||
            !std::filesystem::equivalent(open->GetPathName(), path, ec))
            continue;
        // A document without a view or frame is still returned; there is just nothing to activate.
        if (CView* view = open->GetFirstView())
            if (CMDIChildWnd* frame = view->GetParentFrame())
                frame->MDIActivate();
        return open;
    }
    return m_templates.front()->OpenDocumentFile(path.c_str(), true);
}

// Stops at the first template that answers no; the ones after it are not asked.
BOOL CWinApp::SaveAllModified()
{
    for (auto& t : m_templates)
        if (!t->SaveAllModified())
            return FALSE;
    return TRUE;
}

void CWinApp::CloseAllDocuments(BOOL endSession)
{
    for (auto& t : m_templates)
        t->CloseAllDocuments(endSession != 0);
}

// Builds a new list on each call, so a caller can loop over it while templates change theirs. The
// pointers do not keep the documents alive.
std::vector<CDocument*> CWinApp::GetOpenDocuments() const
{
    std::vector<CDocument*> docs;
    for (const auto& t : m_templates)
        for (CDocument* d : t->GetDocuments())
            docs.push_back(d);
    return docs;
}

// Acts on FileNew and FileOpen only; the other commands report TRUE with nothing done here. The
// file name is made absolute first, so the document's path does not depend on a later change of
// working directory.
BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info)
{
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        OnFileNew();
        return TRUE;
    case CCommandLineInfo::FileOpen:
        return OpenDocumentFile(AfxFullPath(info.m_strFileName)) != nullptr;
    default:
        return TRUE;
    }
}

void CWinApp::OnFileNew()
{
    if (!m_templates.empty())
        m_templates.front()->OpenDocumentFile(nullptr, true);
}

void CWinApp::OnFileOpen()
{
    orvex::FileDialogRequest request;
    request.open = true;
    request.title = "Open";
    const orvex::FileDialogResult r = orvex::Presenter().FileDialog(request);
    // Cancelling changes nothing, and of several chosen paths just the first is opened.
    if (r.answer == IDOK && !r.paths.empty())
        OpenDocumentFile(r.paths.front());
}

void CWinApp::OnAppExit()
{
    // The command comes from a menu item or a tool button that is still in
    // its own click when the handler runs; closing the main window takes
    // them with it, so the close waits until that click is done.
    auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd);
    if (!frame)
        return;
    // The posted call carries the handle, not the pointer, because the frame may be gone by the
    // time it runs. The lookup and cast are then checked before the close.
    const HWND h = frame->GetSafeHwnd();
    orvex::fw::PostToMain([h] {
        if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(h)))
            f->HandleCloseEvent();
    });
}

// Help requests are accepted and have no effect.
void CWinApp::WinHelp(uintptr_t, UINT) {}
