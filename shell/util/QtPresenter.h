// The presenter of the program: real Qt message boxes, file dialogs,
// progress, beeps, help pages and the wait cursor. Made on the main thread
// after the QApplication. A call from any other thread runs on the main
// thread: what needs no answer (a beep, progress, the wait cursor, help, an
// OK box) is queued and the worker goes on; a question or a file dialog is
// waited for, unless the main thread waits for a worker meanwhile (then it
// answers as a box closed without a choice, and a dialog as Cancel).
#pragma once

#include "Presenter.h"

#include <atomic>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace orvex {

class QtPresenter : public IPresenter {
public:
    QtPresenter();
    ~QtPresenter() override;

    int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned flags) override;
    // The details in the box's own scrolling text, behind its details button.
    int MessageBoxWithDetails(WindowHandle owner, const std::string& text, const std::string& details,
                              const std::string& caption, unsigned flags) override;
    void ProgressShow() override;
    void ProgressStatus(const std::string& text) override;
    void ProgressRange(int lower, int upper) override;
    void ProgressStep(int step) override;
    void ProgressStepIt() override;
    void ProgressClose() override;
    bool ProgressCancelled() override;
    FileDialogResult FileDialog(const FileDialogRequest& request) override;
    void Beep(unsigned type) override;
    void Help(const std::string& page) override;
    void BeginBusy() override;
    void EndBusy() override;

    // The widget an owner handle stands for, null when none. By default a
    // handle is taken only when it is the address of a live widget; the
    // framework, whose handles are its own numbers, installs its lookup.
    using OwnerResolver = std::function<QWidget*(WindowHandle)>;
    static void SetOwnerResolver(OwnerResolver resolver);
    static QWidget* OwnerWidget(WindowHandle owner);

private:
    // What queued calls look at before they touch this presenter.
    std::weak_ptr<int> Alive() const { return m_alive; }

    std::shared_ptr<int> m_alive;
    std::unique_ptr<QProgressDialog> m_progress;
    std::atomic<bool> m_cancelled{false};
    int m_lower = 0, m_upper = 100, m_step = 10;
};

} // namespace orvex
