// The program's application object: the hub's program-wide state (CSHApp)
// made the framework's application. It starts the program as a single
// instance, registers the automation object, creates the main frame,
// follows the command line, shows the splash window, and releases what it
// started on exit.
#pragma once

#include "App.h"
#include "Automation.h"
#include "CSHApp.h"
#include "KVRCmdParse.h"
#include "NewPlateAppDlg.h"
#include "SingleInstance.h"

#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CSplashWnd;
class SHMultiDocTemplate;

class CSHProgramApp : public CWinApp, public CSHApp {
public:
    // args: the command line without the program's own name.
    explicit CSHProgramApp(std::vector<std::string> args);
    ~CSHProgramApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // The exit code when InitInstance refused (0 after a hand-over).
    int m_nInitExitCode = 1;

    // ---- commands of the application ----
    void OnFileNew() override;
    void OnFileOpen() override;
    void OnAppAbout();
    void WinHelp(uintptr_t data, UINT command) override;
    // True when the document was made.
    bool NewFromTemplatePath(const std::string& path);
    // What a second start handed over: the window raised, each path opened.
    void OnSecondStart(const std::vector<std::string>& args);

    // ---- queries of the main frame ----
    bool IsSomeDocumentConnected() const;
    void ResetConnectedInstruments();
    bool IsSomePureDyeNotExtracted() const;

    // ---- what the documents ask of the windows ----
    void SetStatusText(const CString& text) override;
    void ShowStandardToolBar() override;
    void UpdateStudyToolBar(CSHDoc* document) override;
    void RefreshStudyCalibrators(CSHDoc* document) override;
    IStudyToolBar* GetStudyToolBar() override;
    void RenewTitle(CSHDoc* document) override;
    CString GetMostRecentFile() override;
    void WriteProfileString(const char* section, const char* entry, const CString& value) override;
    void PureDyeDocumentClosed() override;
    void ShowPureDyeManager(CSHDoc* document, bool addUser) override;
    void RefreshPureDyeManager() override;

    CMainFrame* GetMainFrame() const { return m_pMainFrame.get(); }
    SHMultiDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
    CSplashWnd* GetSplash() const { return m_pSplash.get(); }
    void CloseSplash();

    BOOL m_bService = FALSE;
    bool m_bHiddenStart = false;
    bool m_bWindowClassRegistered = false;
    // The single-instance socket (empty: the user's runtime folder).
    std::string m_instancePath;
    // Start-up without D-Bus (tests bring their own bus).
    bool m_bRegisterAutomation = true;

private:
    std::vector<std::string> m_args;
    bool m_bChartsStarted = false;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    SHMultiDocTemplate* m_pDocTemplate = nullptr;
    std::unique_ptr<orvex::shell::SingleInstance> m_instance;
    std::unique_ptr<orvex::shell::DocumentAutomation> m_automation;
    std::unique_ptr<CSplashWnd> m_pSplash;
    CSHNewPlateChooser m_chooser;
};

namespace orvex::shell {
// SIGTERM and SIGINT close the main frame as File > Exit does.
void InstallTerminationHandlers();
// What they do, once no document is being made any more.
void CloseOnTermination();
// The program: a QApplication must exist. Answers the exit code.
int RunProgram(const std::vector<std::string>& args);
} // namespace orvex::shell
