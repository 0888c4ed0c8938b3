// The document's one-line answers that several requests and windows share.
#include "CSHDoc.h"

#include "CSHAnalysisSettingsDlg.h"
#include "HubView.h"

#include "Frame.h"

#include "GlobalChunks.h"
#include "KVR2FileManager.h"
#include "Panel.h"
#include "RequestIds.h"
#include "Util.h"
#include "WellRecord.h"

// Short answers and settings work shared by several callers, drawn from m_pFileManager, the first
// view and the settings dialogs. ShowAnalysisSettings does the most: it picks the dialog by
// document kind and run type and, for a plate read, stores the choice, marks the results changed
// and may start an analysis. The comment members read and replace one global record in the file
// manager.
bool CSHDoc::HasPlateInfo() const
{
    return m_pFileManager && m_pFileManager->GetDataFrameCount(kRawDataType) > 0 && m_pFileManager->GetPlateSize() > 0;
}

bool CSHDoc::IsWellUsable(const TAGWELL& well) { return well.IsValid() && well.omitted == 0; }

void CSHDoc::EnableViewAnalysis(bool enable)
{
    // A dynamic_cast of null yields null, so a document without a view, or with another type of
    // view, is quietly ignored.
    auto* view = dynamic_cast<IHubView*>(GetFirstView());
    if (IPanel* panel = view ? view->GetMainPanel() : nullptr)
        panel->EnableAnalysis(enable);
}

bool CSHDoc::SelectSettingsDetector(const CString& name)
{
    // Both dialogs are cast to their shared base so that the conditional has a single type.
    CSHCtSettingsDlg* dialog = IsRQS() ? static_cast<CSHCtSettingsDlg*>(m_pAnalysisSettingsRQSDlg)
                                       : static_cast<CSHCtSettingsDlg*>(m_pAnalysisSettingsDlg);
    return dialog && dialog->SelectDetector(name);
}

void CSHDoc::ShowAnalysisSettings()
{
    if (IsRQS()) {
        if (m_pAnalysisSettingsRQSDlg)
            m_pAnalysisSettingsRQSDlg->DoModal();
        return;
    }
    if (m_nRunType == kRunTypeRealTime) {
        if (m_pAnalysisSettingsDlg)
            m_pAnalysisSettingsDlg->DoModal();
        return;
    }
    if (m_nRunType != kRunTypePlateRead || !m_pPlateReadSettingsDlg)
        return;
    CSHPlateReadAnalysisSettingsDlg& dialog = *m_pPlateReadSettingsDlg;
    int pre = 0;
    int post = 0;
    if (m_pFileManager)
        m_pFileManager->GetPrePostFlags(pre, post);
    if (pre && post) {
        dialog.m_bCheckBoxEnabled = 1;
    } else {
        // Without both reads there is nothing to choose between, so the setting is forced to 0
        // even if the dialog is then cancelled.
        dialog.m_bCheckBoxEnabled = 0;
        m_nPlateReadSetting = 0;
    }
    dialog.m_bPostReadOnly = m_nPlateReadSetting ? 0 : 1;
    dialog.DoModal();
    // Sent before CommitChoice is tested, so it goes out even when the choice is not committed.
    if (IsPM())
        SendEventToApplication(AP_EVENT_CONFIDENCECHANGED, 0, reinterpret_cast<intptr_t>(dialog.GetConfidence().c_str()));
    if (!dialog.CommitChoice())
        return;
    m_nPlateReadSetting = dialog.IsPreReadUsed() ? 1 : 0;
    MarkResultsChanged();
    if (dialog.IsReanalyzeRequested())
        Analyze(m_nPlateReadSetting == 0 ? 1 : 0);
}

CString CSHDoc::GetComment() const
{
    CString comment;
    if (m_pFileManager) {
        KVR2GlobalComplex global;
        if (m_pFileManager->GetGlobalComplexInfo(&global) == 0)
            global.GetComment(comment);
    }
    return comment;
}

void CSHDoc::SetComment(const CString& text)
{
    if (!m_pFileManager)
        return;
    KVR2GlobalComplex global;
    // The current record is read first because the whole record is replaced below; this keeps its
    // other contents.
    m_pFileManager->GetGlobalComplexInfo(&global);
    global.SetComment(text);
    m_pFileManager->ReplaceGlobalComplexComp(&global);
    SetModifiedFlag(true);
}
