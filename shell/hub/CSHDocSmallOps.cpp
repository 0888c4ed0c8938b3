// The document's one-line answers that several requests and windows share.
#include "CSHDoc.h"

#include "HubView.h"

#include "Frame.h"

#include "KVR2FileManager.h"
#include "Panel.h"
#include "Util.h"
#include "WellRecord.h"

bool CSHDoc::HasPlateInfo() const
{
    return m_pFileManager && m_pFileManager->GetDataFrameCount(kRawDataType) > 0 && m_pFileManager->GetPlateSize() > 0;
}

bool CSHDoc::IsWellUsable(const TAGWELL& well) { return well.IsValid() && well.omitted == 0; }

void CSHDoc::EnableViewAnalysis(bool enable)
{
    auto* view = dynamic_cast<IHubView*>(GetFirstView());
    if (IPanel* panel = view ? view->GetMainPanel() : nullptr)
        panel->EnableAnalysis(enable);
}

bool CSHDoc::SelectSettingsDetector(const CString& name)
{
    (void)name;
    return false;
}
