// Requests of relative quantification studies: the study settings the
// document keeps, its plate list and query list. The study tool bar, the
// study dialog and the study plates are the study code's; while a document
// has none of them, their requests do nothing.
#include "CSHDoc.h"

#include "DocRequests.h"

#include "KVR2FileManager.h"
#include "RequestIds.h"

using namespace orvex::hub;

bool CSHDoc::StudyRequest(const RequestContext&, int32_t request, intptr_t param, intptr_t data)
{
    KVR2FileManager* fm = m_pFileManager.get();
    switch (request) {
    case SH_CMD_GETRQDATATYPE:
    case SH_CMD_GETRQCALIBRATORTEXT:
    case SH_CMD_GETRQORIENTATION:
    case SH_CMD_PRINTSTUDY:
    case SH_CMD_GETSTUDYDETECTORS:
    case SH_CMD_GETUSEDSTUDYDETECTORS:
    case SH_CMD_GETDETECTORSAMPLES:
    case SH_CMD_GETRQDIALOGSETTING2:
    case SH_CMD_GETRQDIALOGCALIBRATOR:
    case SH_CMD_ADDSTUDYPLATES:
    case SH_CMD_REMOVESTUDYPLATE:
    case SH_CMD_GETSTUDYPLATES:
        return true;
    case SH_CMD_SETRQSETTING2:
        if (data)
            SetSecondSetting(*reinterpret_cast<const CString*>(data));
        return true;
    case SH_CMD_GETRQCALIBRATOR:
        if (data)
            *reinterpret_cast<CString*>(data) = m_Calibrator;
        return true;
    case SH_CMD_GETRQSETTING2:
        if (data)
            *reinterpret_cast<CString*>(data) = m_EndogenousControl;
        return true;
    case SH_CMD_GETRQTYPEGROUP: {
        const int type = m_nStudyAnalysisType;
        PutOut(data, type == 0 || type == 3 ? 1 : type == 1 || type == 2 ? 0 : -1);
        return true;
    }
    case SH_CMD_SETCONFIDENCE:
        // Stored without telling the application.
        if (data) {
            CString& text = *reinterpret_cast<CString*>(data);
            m_Confidence = text;
            text = m_Confidence;
        }
        return true;
    case SH_CMD_GETMULTIPLATELIST:
        if (param && data && fm)
            fm->GetMultiPlateList(*reinterpret_cast<CStringList*>(param), *reinterpret_cast<CStringList*>(data));
        return true;
    case SH_CMD_PREPAREQUERYLIST:
        if (param && fm) {
            fm->PrepareQueryList(*reinterpret_cast<CObList*>(param));
            SendEventToApplication(data ? AP_EVENT_QUERYLISTREADY2 : AP_EVENT_QUERYLISTREADY, param, 0);
        }
        return true;
    default:
        return false;
    }
}
