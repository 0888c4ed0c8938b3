// The members the plate grid and the well inspector reach the document by.
#include "CSHApp.h"
#include "CSHDoc.h"
#include "CSHWellInspector.h"
#include "RequestIds.h"

void CSHDoc::GetWellSelection(ONSELECTWELL& selection) { selection = m_WellSelection; }

void CSHDoc::SetWellSelection(const ONSELECTWELL& selection)
{
    m_WellSelection = selection;
    SendEventToApplication(AP_EVENT_SELECTIONCHANGED, 0, reinterpret_cast<intptr_t>(&m_WellSelection));
    if (m_pWellInspector)
        m_pWellInspector->UpdateForSelection(&m_WellSelection);
}

bool* CSHDoc::showWellInspector()
{
    CSHApp* app = CSHApp::Get();
    return app ? &app->m_bShowWellInspector : nullptr;
}

