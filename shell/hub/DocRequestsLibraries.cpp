// Requests for the reagent libraries, the plate's detectors and the
// document's markers. The detector, marker and dye managers, the marker
// store and the plate's detector list are made by the reagent and plate
// setup code; while a document has none of them, their requests do nothing.
#include "CSHDoc.h"

#include "PlateDirector.h"
#include "RequestIds.h"

bool CSHDoc::LibraryRequest(const RequestContext&, int32_t request, intptr_t param, intptr_t data)
{
    (void)param;
    switch (request) {
    case SH_CMD_ADDLIBRARYDETECTOR:
    case SH_CMD_GETLIBRARYDETECTOR:
    case SH_CMD_GETLIBRARYDETECTORCOUNT:
        // The detector library is the Detector Manager's.
        return true;
    case SH_CMD_GETDOCDETECTOR:
    case SH_CMD_GETDOCDETECTORCOUNT:
    case SH_CMD_GETDETECTORBYNAME:
    case SH_CMD_GETDOCDETECTORNAMES:
        // The plate's detector list.
        return true;
    case SH_CMD_ADDLIBRARYMARKER:
    case SH_CMD_GETLIBRARYMARKER:
    case SH_CMD_GETLIBRARYMARKERCOUNT:
    case SH_CMD_GETDOCMARKER:
    case SH_CMD_GETDOCMARKERCOUNT:
    case SH_CMD_GETWELLMARKER:
        // The marker library and the document's marker store.
        return true;
    case SH_CMD_ADDTASK:
        if (data)
            AddTask(*reinterpret_cast<const CString*>(data));
        return true;
    case SH_CMD_GETTASK:
    case SH_CMD_GETTASKCOUNT:
        // The detector library's task list.
        return true;
    case SH_CMD_GETDYELIST:
        // The Dye Manager's dye list.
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
            *reinterpret_cast<CSHDetectorsBlob**>(data) = m_pPlateDirector->GetDetectorStore();
        return true;
    case SH_CMD_GETMARKERSTORE:
        if (data)
            *reinterpret_cast<CSHMarkersBlob**>(data) = m_pMarkerStore;
        return true;
    default:
        return false;
    }
}

const TAGPROBE* CSHDoc::FindPlateDetector(const CString& name) const
{
    // The detector list of the plate comes with the detector library; until
    // then no detector is known.
    (void)name;
    return nullptr;
}
