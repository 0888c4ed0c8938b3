/*
 * Holds the two presenters that need no screen and the process-wide pointer that selects the
 * current one. Callers go through Presenter(), which falls back to the headless instance while
 * nothing is installed. The headless one writes to standard error and answers at once; the
 * recording one logs calls and takes its answers from queues filled beforehand, first in, first
 * out. Its log and queues share one mutex, while its two handlers run outside it.
 */
#include "Presenter.h"

#include "FileDialogs.h"

#include <atomic>
#include <cstdio>

namespace orvex {

// The low four bits choose the row and the default button bits the column. YESNO | DEFBUTTON2 |
// ICONQUESTION is 0x124: row 4, column 1, so IDNO. Rows with fewer than three buttons repeat the
// last one, so a default beyond the row still gives a button the box has.
int DefaultAnswer(unsigned flags)
{
    const unsigned type = flags & mb::TYPEMASK;
    const unsigned def = (flags & mb::DEFMASK) >> 8; // 0, 1 or 2
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},             // OK
        {IDOK, IDCANCEL, IDCANCEL},     // OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},   // ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},        // YESNOCANCEL
        {IDYES, IDNO, IDNO},            // YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},  // RETRYCANCEL
    };
    // The masks let through values up to 15, so this keeps the index inside the table.
    if (type > 5 || def > 2)
        return IDOK;
    return kButtons[type][def];
}

// ---- headless ----

int HeadlessPresenter::MessageBox(WindowHandle, const std::string& text, const std::string& caption,
                                  unsigned flags)
{
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return DefaultAnswer(flags);
}

void HeadlessPresenter::ProgressShow() { m_pos = m_lower; }
void HeadlessPresenter::ProgressStatus(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
void HeadlessPresenter::ProgressRange(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
    m_pos = lower;
}
void HeadlessPresenter::ProgressStep(int step) { m_step = step; }
void HeadlessPresenter::ProgressStepIt()
{
    m_pos += m_step;
    // The upper end itself is still a valid position: with 0 to 100 and a step of 10, the bar
    // reaches 100 and only the next step wraps to 0.
    if (m_pos > m_upper)
        m_pos = m_lower;
}
void HeadlessPresenter::ProgressClose() {}

FileDialogResult HeadlessPresenter::FileDialog(const FileDialogRequest& request)
{
    std::fprintf(stderr, "[%s] file dialog cancelled: nobody to answer it\n", request.title.c_str());
    // A default result already says IDCANCEL and has no paths.
    return {};
}

// Tone ends here too, as the base class turns it into a Beep.
void HeadlessPresenter::Beep(unsigned) {}
void HeadlessPresenter::Help(const std::string& page) { std::fprintf(stderr, "help: %s\n", page.c_str()); }
void HeadlessPresenter::BeginBusy() {}
void HeadlessPresenter::EndBusy() {}

// ---- recording ----

void RecordingPresenter::Record(Call call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
}

int RecordingPresenter::MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                                   unsigned flags)
{
    // Goes through the detailed form so that both kinds of box are recorded and answered in one
    // place.
    return MessageBoxWithDetails(owner, text, std::string(), caption, flags);
}

int RecordingPresenter::MessageBoxWithDetails(WindowHandle owner, const std::string& text, const std::string& details,
                                              const std::string& caption, unsigned flags)
{
    int answer = 0;
    // Kept apart from the answer because a script may hold any number, 0 included.
    bool scripted = false;
    Call call;
    call.kind = "MessageBox";
    call.owner = owner;
    call.text = text;
    call.details = details;
    call.caption = caption;
    call.flags = flags;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied, not moved, because the handler below still needs the call.
        m_calls.push_back(call);
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
            scripted = true;
        }
    }
    // The lock is released by now, so the handler may call this presenter again; the mutex is not
    // recursive. This box's answer has already been taken, so one scripted here serves a later
    // box.
    if (onMessageBox)
        onMessageBox(call);
    if (!scripted) {
        answer = DefaultAnswer(flags);
        if (onUnexpected)
            onUnexpected("unexpected message box [" + caption + "] " + text);
    }
    return answer;
}

// These lists follow the order of Call's fields: kind, owner, text, caption, flags, a, b, dialog,
// details. A field added in the middle would shift the values after it.
void RecordingPresenter::ProgressShow() { Record({"ProgressShow", nullptr, {}, {}, 0, 0, 0, {}, {}}); }
void RecordingPresenter::ProgressStatus(const std::string& text) { Record({"ProgressStatus", nullptr, text, {}, 0, 0, 0, {}, {}}); }
void RecordingPresenter::ProgressRange(int lower, int upper) { Record({"ProgressRange", nullptr, {}, {}, 0, lower, upper, {}, {}}); }
void RecordingPresenter::ProgressStep(int step) { Record({"ProgressStep", nullptr, {}, {}, 0, step, 0, {}, {}}); }
void RecordingPresenter::ProgressStepIt() { Record({"ProgressStepIt", nullptr, {}, {}, 0, 0, 0, {}, {}}); }
void RecordingPresenter::ProgressClose() { Record({"ProgressClose", nullptr, {}, {}, 0, 0, 0, {}, {}}); }

FileDialogResult RecordingPresenter::FileDialog(const FileDialogRequest& request)
{
    FileDialogResult result;
    bool scripted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Call call;
        call.kind = "FileDialog";
        call.owner = request.owner;
        call.text = request.initialName;
        call.caption = request.title;
        call.dialog = request;
        m_calls.push_back(call);
        if (!m_dialogs.empty()) {
            result = m_dialogs.front();
            m_dialogs.pop_front();
            scripted = true;
        }
    }
    if (!scripted && onUnexpected)
        onUnexpected("unexpected file dialog [" + request.title + "]");
    // Open requests pass through unchanged, and an unscripted result has no paths to complete.
    for (std::string& path : result.paths)
        path = CompleteSaveName(request, result.filterIndex, path);
    return result;
}

void RecordingPresenter::Beep(unsigned type) { Record({"Beep", nullptr, {}, {}, type, 0, 0, {}, {}}); }
void RecordingPresenter::Tone(unsigned frequency, unsigned milliseconds)
{
    Record({"Beep", nullptr, {}, {}, 0xFFFFFFFF, int(frequency), int(milliseconds), {}, {}});
}
void RecordingPresenter::Help(const std::string& page) { Record({"Help", nullptr, page, {}, 0, 0, 0, {}, {}}); }
void RecordingPresenter::BeginBusy() { Record({"BeginBusy", nullptr, {}, {}, 0, 0, 0, {}, {}}); }
void RecordingPresenter::EndBusy() { Record({"EndBusy", nullptr, {}, {}, 0, 0, 0, {}, {}}); }

void RecordingPresenter::ScriptFileDialog(FileDialogResult result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dialogs.push_back(std::move(result));
}

void RecordingPresenter::ScriptFilePick(std::vector<std::string> paths, int filterIndex)
{
    FileDialogResult r;
    // Needed because a fresh result stands at IDCANCEL.
    r.answer = IDOK;
    r.paths = std::move(paths);
    r.filterIndex = filterIndex;
    ScriptFileDialog(std::move(r));
}

void RecordingPresenter::ScriptAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(answer);
}

std::vector<RecordingPresenter::Call> RecordingPresenter::Calls() const
{
    // The copy is made under the lock, so the caller can read it while other threads go on
    // recording.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<RecordingPresenter::Call> RecordingPresenter::MessageBoxes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Call> boxes;
    for (const Call& c : m_calls)
        if (c.kind == "MessageBox")
            boxes.push_back(c);
    return boxes;
}

// Drops unused scripted answers along with the log, but leaves both handlers in place.
void RecordingPresenter::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
    m_answers.clear();
    m_dialogs.clear();
}

// ---- the process's presenter ----

namespace {
HeadlessPresenter& Headless()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static HeadlessPresenter headless;
    return headless;
}
// Does not own the presenter: whoever installs one must keep it alive until another replaces it.
std::atomic<IPresenter*> g_presenter{nullptr};
} // namespace

IPresenter& Presenter()
{
    // Loaded once, so the test and the use below see the same pointer even if another thread swaps
    // it.
    IPresenter* p = g_presenter.load();
    return p ? *p : Headless();
}

IPresenter* SetPresenter(IPresenter* presenter)
{
    // The previous pointer may be null, which stands for headless; handing it back later restores
    // that state.
    return g_presenter.exchange(presenter);
}

} // namespace orvex
