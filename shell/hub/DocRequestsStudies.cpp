// Requests of relative quantification studies: the study settings the
// document keeps, the tool bar's choices, its plates, detectors and query
// list. The study analysis settings dialog is the settings code's; while a
// document has none, its requests do nothing.
#include "CSHDoc.h"

#include "CSHAnalysisSettingsDlg.h"

#include "DocRequests.h"

#include "KVR2FileManager.h"
#include "PlateDirector.h"
#include "RequestIds.h"

using namespace orvex::hub;

// Answers requests about a relative quantification study by copying text and lists between the
// caller and the document, its plate director, its settings dialog or its file manager. The
// arguments are mostly pointers to strings or lists owned by the caller, and they are tested
// before use. When a pointer or the object behind a request is absent, the output stays untouched
// and the request still returns true. False is returned only for a number that this group does not
// know.
bool CSHDoc::StudyRequest(const RequestContext&, int32_t request, intptr_t param, intptr_t data)
{
    KVR2FileManager* fm = m_pFileManager.get();
    switch (request) {
    case SH_CMD_GETRQDATATYPE:
        if (data)
            *reinterpret_cast<CString*>(data) = GetRQDataType();
        return true;
    case SH_CMD_GETRQCALIBRATORTEXT:
        if (data)
            *reinterpret_cast<CString*>(data) = GetRQCalibratorText();
        return true;
    case SH_CMD_GETRQORIENTATION:
        if (data)
            *reinterpret_cast<CString*>(data) = GetRQOrientation();
        return true;
    case SH_CMD_PRINTSTUDY:
        AnnounceStudyView();
        return true;
    case SH_CMD_ADDSTUDYPLATES:
        // Adding and removing plates is limited to study documents; for any other document the
        // request is accepted without effect.
        if (IsRQS())
            AddStudyPlates();
        return true;
    case SH_CMD_REMOVESTUDYPLATE:
        if (data && IsRQS())
            RemoveStudyPlate(*reinterpret_cast<const CString*>(data));
        return true;
    case SH_CMD_GETSTUDYPLATES:
        if (param && data && m_pPlateDirector)
            m_pPlateDirector->GetStudyPlates(*reinterpret_cast<CStringList*>(param), *reinterpret_cast<CObList*>(data));
        return true;
    case SH_CMD_GETRQDIALOGSETTING2:
        if (data && m_pAnalysisSettingsRQSDlg)
            m_pAnalysisSettingsRQSDlg->GetEndogenousControl(*reinterpret_cast<CString*>(data));
        return true;
    case SH_CMD_GETRQDIALOGCALIBRATOR:
        if (data && m_pAnalysisSettingsRQSDlg)
            m_pAnalysisSettingsRQSDlg->GetCalibrator(*reinterpret_cast<CString*>(data));
        return true;
    case SH_CMD_GETSTUDYDETECTORS:
    case SH_CMD_GETUSEDSTUDYDETECTORS:
        // Only the list is required here, as data is an optional task filter. The two requests
        // share one call and differ only in the flag that limits the answer to used detectors.
        if (param && m_pPlateDirector) {
            // An empty task names none.
            const CString* task = reinterpret_cast<const CString*>(data);
            m_pPlateDirector->GetStudyDetectors(*reinterpret_cast<CStringList*>(param),
                                                task && !task->empty() ? task : nullptr,
                                                request == SH_CMD_GETUSEDSTUDYDETECTORS, false);
        }
        return true;
    case SH_CMD_GETDETECTORSAMPLES:
        if (param && data && m_pPlateDirector)
            m_pPlateDirector->GetDetectorSamples(TextIn(param), *reinterpret_cast<CStringList*>(data), true);
        return true;
    case SH_CMD_SETRQSETTING2:
        if (data)
            SetSecondSetting(*reinterpret_cast<const CString*>(data));
        return true;
    case SH_CMD_GETRQCALIBRATOR:
        // Read from the document's own member, so it is answered even without a dialog, unlike the
        // dialog calibrator request above.
        if (data)
            *reinterpret_cast<CString*>(data) = m_Calibrator;
        return true;
    case SH_CMD_GETRQSETTING2:
        if (data)
            *reinterpret_cast<CString*>(data) = m_EndogenousControl;
        return true;
    case SH_CMD_GETRQTYPEGROUP: {
        const int type = m_nStudyAnalysisType;
        // Types 0 and 3 give 1, types 1 and 2 give 0, and any other value gives -1. The conditions
        // nest from left to right, so type 2 fails the first test and matches the second.
        PutOut(data, type == 0 || type == 3 ? 1 : type == 1 || type == 2 ? 0 : -1);
        return true;
    }
    case SH_CMD_SETCONFIDENCE:
        // Stored without telling the application.
        if (data) {
            CString& text = *reinterpret_cast<CString*>(data);
            m_Confidence = text;
            // Copied back from the member so that the caller's string holds the text as the
            // document now keeps it. data is therefore both input and output.
            text = m_Confidence;
        }
        return true;
    case SH_CMD_GETMULTIPLATELIST:
        if (param && data && fm)
            fm->GetMultiPlateList(*reinterpret_cast<CStringList*>(param), *reinterpret_cast<CStringList*>(data));
        return true;
    case SH_CMD_PREPAREQUERYLIST:
        if (param && fm) {
            // The list must be filled before the event goes out, because the event hands the same
            // list pointer to the application. data does not affect the filling; it only selects
            // which of the two events is sent.
            fm->PrepareQueryList(*reinterpret_cast<CObList*>(param));
            SendEventToApplication(data ? AP_EVENT_QUERYLISTREADY2 : AP_EVENT_QUERYLISTREADY, param, 0);
        }
        return true;
    default:
        return false;
    }
}
