// Requests for the document's markers and the objects the plate setup code
// reads. The library requests and the plate's detector list are answered
// with the embedded managers (CSHDocEmbedded.cpp).
#include "CSHDoc.h"

#include "CSHDetectorsBlob.h"
#include "CSHDyeManagerDlg.h"
#include "CSHMarkersBlob.h"
#include "PlateDirector.h"
#include "RequestIds.h"

bool CSHDoc::LibraryRequest(const RequestContext&, int32_t request, intptr_t param, intptr_t data)
{
    switch (request) {
    case SH_CMD_GETDOCMARKER:
        if (data && m_pMarkerStore)
            m_pMarkerStore->GetMarkerAt(static_cast<int>(param), *reinterpret_cast<TAGMARKER*>(data));
        return true;
    case SH_CMD_GETDOCMARKERCOUNT:
        if (data)
            *reinterpret_cast<int*>(data) = m_pMarkerStore ? m_pMarkerStore->GetCount() : 0;
        return true;
    case SH_CMD_GETWELLMARKER:
        if (data && param && m_pMarkerStore)
            m_pMarkerStore->FindMarker(reinterpret_cast<const char*>(param), *reinterpret_cast<TAGMARKER*>(data));
        return true;
    case SH_CMD_GETDYELIST:
        // The Dye Manager, as the dye list the inspector and the detector
        // dialog read.
        if (data && m_pDyeManager)
            *reinterpret_cast<CSHDyeList**>(data) = m_pDyeManager;
        return true;
    case SH_CMD_GETDETECTORMANAGER:
        if (data)
            *reinterpret_cast<CSHDetectorManagerDlg**>(data) = m_pDetectorManager;
        return true;
    case SH_CMD_GETWELLINSPECTOR:
        if (data && m_pWellInspector)
            *reinterpret_cast<CSHWellInspector**>(data) = m_pWellInspector;
        return true;
    case SH_CMD_GETDETECTORSTORE:
        if (data && m_pPlateDirector)
            if (CSHDetectorsBlob* store = m_pPlateDirector->GetDetectorStore())
                *reinterpret_cast<CSHDetectorList**>(data) = store->AsDetectorList();
        return true;
    case SH_CMD_GETMARKERSTORE:
        if (data)
            *reinterpret_cast<CSHMarkerList**>(data) = m_pMarkerList.get();
        return true;
    default:
        return false;
    }
}

