/*
 * Passes progress updates and error texts on to the shared presenter. The dialog keeps no progress
 * of its own, only whether it is shown, so that closing, by call or by destructor, reaches the
 * presenter just once after a Pose.
 */
#include "Baselib.h"
#include "CXErr.h"
#include "Presenter.h"

#include <string>

CXProgressDlg::CXProgressDlg() = default;

CXProgressDlg::~CXProgressDlg() { Close(); }

void CXProgressDlg::Pose()
{
    m_shown = true;
    orvex::Presenter().ProgressShow();
}

void CXProgressDlg::SetStatus(const char* text) { orvex::Presenter().ProgressStatus(text ? text : ""); }
void CXProgressDlg::SetRange(int lower, int upper) { orvex::Presenter().ProgressRange(lower, upper); }
void CXProgressDlg::SetStep(int step) { orvex::Presenter().ProgressStep(step); }
void CXProgressDlg::StepIt() { orvex::Presenter().ProgressStepIt(); }

void CXProgressDlg::Close()
{
    if (!m_shown)
        return;
    m_shown = false;
    orvex::Presenter().ProgressClose();
}

void CXErr::DisplayMessageIfErr(const char* action, const char* reason, const char* advice) const
{
    if (m_value == 0)
        return;
    std::string text;
    for (const char* part : {action, reason, advice}) {
        if (!part || !*part)
            continue;
        // The blank line goes only between texts that are present, so a null or empty reason
        // leaves no gap.
        if (!text.empty())
            text += "\n\n";
        text += part;
    }
    orvex::Presenter().MessageBox(nullptr, text, "Error", orvex::mb::OK | orvex::mb::ICONERROR);
}
