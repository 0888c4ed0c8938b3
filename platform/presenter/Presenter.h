// The one seam through which the system talks to the person at the machine:
// message boxes and progress. The program installs a Qt presenter; tests a
// recording one; everything else runs headless (standard error and the box's
// default answer). Qt-free, the lowest layer every module may use.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvex {

// Window handle of the owner of a box: opaque to everyone below the framework.
using WindowHandle = void*;

// Message box flags and answers, with their Win32 values.
namespace mb {
constexpr unsigned OK = 0x00000000;
constexpr unsigned OKCANCEL = 0x00000001;
constexpr unsigned ABORTRETRYIGNORE = 0x00000002;
constexpr unsigned YESNOCANCEL = 0x00000003;
constexpr unsigned YESNO = 0x00000004;
constexpr unsigned RETRYCANCEL = 0x00000005;
constexpr unsigned ICONHAND = 0x00000010;
constexpr unsigned ICONERROR = ICONHAND;
constexpr unsigned ICONSTOP = ICONHAND;
constexpr unsigned ICONQUESTION = 0x00000020;
constexpr unsigned ICONEXCLAMATION = 0x00000030;
constexpr unsigned ICONWARNING = ICONEXCLAMATION;
constexpr unsigned ICONASTERISK = 0x00000040;
constexpr unsigned ICONINFORMATION = ICONASTERISK;
constexpr unsigned DEFBUTTON1 = 0x00000000;
constexpr unsigned DEFBUTTON2 = 0x00000100;
constexpr unsigned DEFBUTTON3 = 0x00000200;
constexpr unsigned APPLMODAL = 0x00000000;
constexpr unsigned SYSTEMMODAL = 0x00001000;
constexpr unsigned TASKMODAL = 0x00002000;
constexpr unsigned SETFOREGROUND = 0x00010000;
constexpr unsigned TOPMOST = 0x00040000;
constexpr unsigned TYPEMASK = 0x0000000F;
constexpr unsigned ICONMASK = 0x000000F0;
constexpr unsigned DEFMASK = 0x00000F00;
} // namespace mb

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The answer a box gives when nobody can click: its default button.
int DefaultAnswer(unsigned flags);

// One entry of a file dialog's type list: "KVR Files" with "*.kvr".
struct FileFilter {
    std::string name;
    std::string patterns; // ';'-separated; "*.*" means every file
};

struct FileDialogRequest {
    WindowHandle owner = nullptr;
    bool open = true; // false: a save dialog
    bool multiSelect = false;
    std::string title;
    std::string initialFolder;
    std::string initialName;
    std::vector<FileFilter> filters;
    std::string defaultExtension; // without the dot
};

struct FileDialogResult {
    int answer = IDCANCEL; // IDOK or IDCANCEL
    // A save dialog's name typed without an extension comes back with the
    // extension of the type chosen (see CompleteSaveName).
    std::vector<std::string> paths;
    bool overflow = false; // more was chosen than the caller can take
    int filterIndex = -1;  // the type chosen, in the request's filters; -1: none
};

class IPresenter {
public:
    virtual ~IPresenter() = default;

    virtual int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                           unsigned flags) = 0;
    // A box whose text gives the head of a list too long to show whole;
    // details, the rest of it, the person can open in a scrolling text. A
    // presenter without such a text shows the details after the text.
    virtual int MessageBoxWithDetails(WindowHandle owner, const std::string& text, const std::string& details,
                                      const std::string& caption, unsigned flags)
    {
        return MessageBox(owner, details.empty() ? text : text + "\n" + details, caption, flags);
    }

    // One progress display at a time (the support library's progress dialog).
    virtual void ProgressShow() = 0;
    virtual void ProgressStatus(const std::string& text) = 0;
    virtual void ProgressRange(int lower, int upper) = 0;
    virtual void ProgressStep(int step) = 0;
    virtual void ProgressStepIt() = 0;
    virtual void ProgressClose() = 0;
    // Whether the person asked the progress display to stop.
    virtual bool ProgressCancelled() { return false; }

    virtual FileDialogResult FileDialog(const FileDialogRequest& request) = 0;
    // A system sound (MB_ icon value, or 0xFFFFFFFF for the simple beep).
    virtual void Beep(unsigned type) = 0;
    // A tone of a frequency (Hz) and a length (ms); a presenter that cannot
    // play tones gives its simple beep.
    virtual void Tone(unsigned frequency, unsigned milliseconds)
    {
        (void)frequency;
        (void)milliseconds;
        Beep(0xFFFFFFFF);
    }
    // A help page or topic the desktop should open.
    virtual void Help(const std::string& page) = 0;
    // The wait cursor: nested Begin/End pairs.
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
};

// Text to standard error; every box answers its default button.
class HeadlessPresenter : public IPresenter {
public:
    int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   unsigned flags) override;
    void ProgressShow() override;
    void ProgressStatus(const std::string& text) override;
    void ProgressRange(int lower, int upper) override;
    void ProgressStep(int step) override;
    void ProgressStepIt() override;
    void ProgressClose() override;
    FileDialogResult FileDialog(const FileDialogRequest& request) override;
    void Beep(unsigned type) override;
    void Help(const std::string& page) override;
    void BeginBusy() override;
    void EndBusy() override;

private:
    int m_lower = 0, m_upper = 100, m_step = 10, m_pos = 0;
};

// Records every call and answers boxes from a script. A box with no scripted
// answer is unexpected: it answers its default button and is reported to the
// handler (the test support library turns that into a test failure).
class RecordingPresenter : public IPresenter {
public:
    struct Call {
        std::string kind; // "MessageBox", "ProgressShow", "ProgressStatus", ..., "FileDialog", "Beep", "Help", "BeginBusy", "EndBusy"
        WindowHandle owner = nullptr;
        std::string text;
        std::string caption;
        unsigned flags = 0;
        int a = 0, b = 0;
        FileDialogRequest dialog; // for "FileDialog"
        std::string details;      // a message box's scrolling text, empty without one
    };

    int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   unsigned flags) override;
    // Recorded as a "MessageBox" with its details.
    int MessageBoxWithDetails(WindowHandle owner, const std::string& text, const std::string& details,
                              const std::string& caption, unsigned flags) override;
    void ProgressShow() override;
    void ProgressStatus(const std::string& text) override;
    void ProgressRange(int lower, int upper) override;
    void ProgressStep(int step) override;
    void ProgressStepIt() override;
    void ProgressClose() override;
    FileDialogResult FileDialog(const FileDialogRequest& request) override;
    void Beep(unsigned type) override;
    // Recorded as a "Beep" with the frequency in a and the length in b.
    void Tone(unsigned frequency, unsigned milliseconds) override;
    void Help(const std::string& page) override;
    void BeginBusy() override;
    void EndBusy() override;

    void ScriptAnswer(int answer);
    // The next file dialog answers this, as the person typed it: a save
    // dialog completes a bare name as the real one does. An unscripted
    // dialog is unexpected and answers Cancel.
    void ScriptFileDialog(FileDialogResult result);
    // Convenience: the next file dialog picks these paths, with the type of
    // that index in the request's filters chosen.
    void ScriptFilePick(std::vector<std::string> paths, int filterIndex = -1);
    std::vector<Call> Calls() const;
    std::vector<Call> MessageBoxes() const;
    void Clear();

    // Called (outside the lock) for an unscripted box; null ignores it.
    std::function<void(const std::string&)> onUnexpected;
    // Called (outside the lock) while each box is open, before it answers:
    // what happens meanwhile (focus taken, the mouse lost).
    std::function<void(const Call&)> onMessageBox;

private:
    void Record(Call call);

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::deque<int> m_answers;
    std::deque<FileDialogResult> m_dialogs;
};

// The current presenter of the process (headless until one is installed).
IPresenter& Presenter();
// Installs a presenter (null: back to headless); answers the previous one.
IPresenter* SetPresenter(IPresenter* presenter);

// The wait cursor for one scope.
class BusyScope {
public:
    BusyScope() { Presenter().BeginBusy(); }
    ~BusyScope() { Presenter().EndBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Installs a presenter for one scope.
class ScopedPresenter {
public:
    explicit ScopedPresenter(IPresenter& presenter) : m_previous(SetPresenter(&presenter)) {}
    ~ScopedPresenter() { SetPresenter(m_previous); }
    ScopedPresenter(const ScopedPresenter&) = delete;
    ScopedPresenter& operator=(const ScopedPresenter&) = delete;

private:
    IPresenter* m_previous;
};

} // namespace orvex
