// The study document's side of the study tool bar: the bar's texts for the
// application (requests 4162 to 4164), the calibrator list and its rule,
// and the announcement of the bar's state (request 4258).
#include "CSHDoc.h"

#include "RQSAddRemoveDLG.h"
#include "StudyToolBar.h"

#include "RequestIds.h"

// Links a study document to the application's study tool bar: the bar's texts are read, turned
// into codes and announced as events, and the calibrator list goes the other way. ChooseCalibrator
// applies a new calibrator and settles the analysis type and confidence that go with it. The bar
// is reached through StudyBar, which may return null.
int RQDataTypeCode(const CString& text)
{
    if (text == "Delta Rn vs Cycle")
        return 0;
    if (text == "Ct vs Well Position")
        return 1;
    if (text == "Rn vs Cycle")
        return 2;
    // Also the code for the empty text that GetRQDataType returns when there is no study or no
    // bar.
    return 255;
}

int RQOrientationCode(const CString& text)
{
    if (text == "Detector")
        return 0;
    if (text == "Sample")
        return 1;
    return 255;
}

namespace {

IStudyToolBar* StudyBar()
{
    CSHApp* app = CSHApp::Get();
    return app ? app->GetStudyToolBar() : nullptr;
}

} // namespace

void CSHDoc::ShowStudyToolBar()
{
    if (CSHApp* app = CSHApp::Get())
        app->UpdateStudyToolBar(this);
}

CString CSHDoc::GetRQDataType() const
{
    IStudyToolBar* bar = IsRQS() ? StudyBar() : nullptr;
    return bar ? bar->GetDataType() : CString();
}

CString CSHDoc::GetRQCalibratorText() const
{
    IStudyToolBar* bar = IsRQS() ? StudyBar() : nullptr;
    return bar ? bar->GetCalibrator() : CString();
}

CString CSHDoc::GetRQOrientation() const
{
    IStudyToolBar* bar = IsRQS() ? StudyBar() : nullptr;
    return bar ? bar->GetOrientation() : CString();
}

void CSHDoc::RefreshCalibratorList()
{
    if (!IsRQS())
        return;
    CStringList choices;
    const CString current = ListCalibrators(choices);
    if (IStudyToolBar* bar = StudyBar())
        bar->FillCalibrators(choices, current);
}

void CSHDoc::AnnounceStudyView()
{
    if (!IsRQS())
        return;
    // The list is filled before the two events, so their handlers find the bar up to date.
    RefreshCalibratorList();
    SendEventToApplication(AP_EVENT_RQDATATYPECHANGED, 0, RQDataTypeCode(GetRQDataType()));
    SendEventToApplication(AP_EVENT_RQORIENTATIONCHANGED, 0, RQOrientationCode(GetRQOrientation()));
}

void CSHDoc::ChooseCalibrator(const CString& calibrator)
{
    // Choosing the same calibrator again must not mark results changed or ask for the analysis
    // type.
    if (calibrator == m_Calibrator)
        return;
    SetCalibrator(calibrator);
    DoCommand(this, SH_CMD_RESULTSCHANGED, 0, 1);
    const int answer = AskStudyAnalysisType();
    const int current = m_nStudyAnalysisType;
    if (answer == 0 || answer == 1 || answer == -1) {
        SetStudyAnalysisType(answer);
    } else if (answer == 2 || answer == 3) {
        // Answers 2 and 3 keep to the side the study is on: a current type of 0 or 3 becomes 0,
        // and -1, 1 or 2 becomes 1. With a current type of 3, either answer sets 0. An answer
        // outside -1 to 3 leaves the type alone.
        int type = current;
        if (current == 0 || current == 3)
            type = 0;
        else if (current == -1 || current == 1 || current == 2)
            type = 1;
        SetStudyAnalysisType(type);
    }
    // Sets the confidence again even when unchanged, with "95.00" standing in for an empty one.
    SetConfidence(m_Confidence.empty() ? CString("95.00") : m_Confidence);
}

void CSHDoc::ShowStudyPlatesDialog()
{
    RQSAddRemoveDLG dialog(this, m_pFileManager.get(), nullptr);
    dialog.DoModal();
}
