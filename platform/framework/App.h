// The application object over the QApplication: start, run and exit; the
// profile (the user hive under "Software\<company>\<application>"); the
// recent file list; the command line; the document templates and the
// default File New and File Open.
#pragma once

#include "Wnd.h"

#include <memory>
#include <string>
#include <vector>

class CDocument;
class CDocTemplate;
class QPrinter;

constexpr UINT ID_FILE_NEW = 0xE100;
constexpr UINT ID_FILE_OPEN = 0xE101;
constexpr UINT ID_FILE_CLOSE = 0xE102;
constexpr UINT ID_FILE_SAVE = 0xE103;
constexpr UINT ID_FILE_SAVE_AS = 0xE104;
constexpr UINT ID_FILE_PAGE_SETUP = 0xE105;
constexpr UINT ID_FILE_PRINT_SETUP = 0xE106;
constexpr UINT ID_FILE_PRINT = 0xE107;
constexpr UINT ID_FILE_PRINT_DIRECT = 0xE108;
constexpr UINT ID_FILE_PRINT_PREVIEW = 0xE109;
constexpr UINT ID_FILE_MRU_FILE1 = 0xE110;
constexpr UINT ID_FILE_MRU_LAST = 0xE11F;
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_APP_EXIT = 0xE141;
constexpr UINT ID_WINDOW_CASCADE = 0xE132;
constexpr UINT ID_WINDOW_TILE_HORZ = 0xE133;
constexpr UINT ID_WINDOW_ARRANGE = 0xE130;
// The window menu's entries of the open document windows, in order.
constexpr UINT AFX_IDM_FIRST_MDICHILD = 0xFF00;
constexpr UINT AFX_IDM_LAST_MDICHILD = 0xFFFD;
constexpr UINT ID_VIEW_TOOLBAR = 0xE800;
constexpr UINT ID_VIEW_STATUS_BAR = 0xE801;
constexpr UINT ID_PREVIEW_CLOSE = 0xE300;

// What the command line asks for. Switches (a leading "-", or a leading
// "/" on a word that is not an existing file's path and holds no other
// "/") reach ParseParam without their mark and with flag set.
class CCommandLineInfo {
public:
    enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };

    virtual ~CCommandLineInfo() = default;
    virtual void ParseParam(const char* param, BOOL flag, BOOL last);

    int m_nShellCommand = FileNew;
    std::string m_strFileName;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    bool m_bShowSplash = true;
    // Every path the line names, in order (the framework opens the first).
    std::vector<std::string> m_paths;
};

// The recent files, most recent first, kept in the profile section
// "Recent File List" as "File1" .. "FileN".
class CRecentFileList {
public:
    CRecentFileList(int size, std::string section);
    void Add(const std::string& path);
    void Remove(int index);
    int GetSize() const { return m_size; }
    const std::vector<std::string>& Files() const { return m_files; }
    void ReadList();
    void WriteList() const;

private:
    int m_size;
    std::string m_section;
    std::vector<std::string> m_files;
};

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(std::string appName);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance();
    // The event loop until the main window goes or Quit; then ExitInstance.
    int Run();

    CWnd* m_pMainWnd = nullptr;
    std::string m_pszAppName;
    std::string m_pszRegistryKey;

    // The profile under "Software\<company>\<application>\<section>".
    void SetRegistryKey(const std::string& company);
    std::string ProfileKey(const std::string& section) const;
    UINT GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue = {}) const;
    BOOL WriteProfileInt(const std::string& section, const std::string& entry, int value);
    BOOL WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);
    // Whether the value is there as a number (texts do not count).
    bool HasProfileInt(const std::string& section, const std::string& entry) const;

    void LoadStdProfileSettings(UINT maxMRU = 4);
    virtual void AddToRecentFileList(const std::string& path);
    CRecentFileList* GetRecentFileList() const { return m_recent.get(); }

    // Templates are the application's from here on.
    void AddDocTemplate(CDocTemplate* tmpl);
    const std::vector<std::unique_ptr<CDocTemplate>>& GetTemplates() const { return m_templates; }
    virtual CDocument* OpenDocumentFile(const std::string& path);
    // Asks every document to save (false: someone cancelled).
    virtual BOOL SaveAllModified();
    virtual void CloseAllDocuments(BOOL endSession);
    std::vector<CDocument*> GetOpenDocuments() const;

    void ParseCommandLine(CCommandLineInfo& info, const std::vector<std::string>& args);
    // Runs what the command line asks: a new document, opening a file,
    // nothing. False when it failed.
    virtual BOOL ProcessShellCommand(CCommandLineInfo& info);

    virtual void OnFileNew();
    virtual void OnFileOpen();
    void OnAppExit();
    // File > Print Setup: the page set-up dialog over the program's
    // printer; what is chosen there holds for the print jobs that follow.
    void OnFilePrintSetup();
    // The printer the program prints on, as Print Setup and the print
    // dialog leave it (made when first asked for).
    QPrinter& GetPrinter();

    virtual void WinHelp(uintptr_t data, UINT command);

    // Ends the event loop with code (Run returns it after ExitInstance).
    void Quit(int code);

protected:
    // Whoever derives maps its own handlers; these are the framework's.
    void MapDefaultCommands();

private:
    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
    std::unique_ptr<CRecentFileList> m_recent;
    std::unique_ptr<QPrinter> m_printer;
};

// Whether a command-line word is a switch: a leading "-", or a leading "/"
// on a word that holds no other "/" and names no existing file.
bool AfxIsSwitch(const std::string& arg);

// The application object of the process (null when none exists).
CWinApp* AfxGetApp();
// A path made absolute and clean (symlinks kept).
std::string AfxFullPath(const std::string& path);
