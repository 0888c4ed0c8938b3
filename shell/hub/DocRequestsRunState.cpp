// Requests for the run state, the data flags, the thermal profile, the
// analysis and the document's own flags.
#include "CSHDoc.h"

#include "CSHAnalysisSettingsDlg.h"

#include "DocRequests.h"
#include "HubInternal.h"
#include "HubView.h"

#include "AcqData.h"
#include "CSHWellSetup.h"
#include "KVR2FileManager.h"
#include "Panel.h"
#include "PlateDirector.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "Util.h"
#include "WellRecord.h"

#include <cstring>

using namespace orvex::hub;

namespace {

// Answers requests about the run, its data flags, the thermal profile and the analysis. A request
// number picks a case, and param and data hold plain values or pointers depending on that case. A
// true result means the number was recognised, not that the work succeeded. Cases work on the
// document's members, read the file manager, or change the run file through callbacks given to
// ChangeFileAtomically. The run type has to be set before the run-started request, because it
// decides which extraction flag is raised; the analysed request lowers the same flag again.
bool HasPreReadData(KVR2FileManager* fm)
{
    int pre = 0;
    int post = 0;
    return fm && fm->GetPrePostFlags(pre, post) == 0 && pre != 0;
}

// Whether two profiles run alike: their stages and steps as far as they are
// in use, the sample volume, the emulation and the dissociation segment.
bool SameProfile(const TAGTPROTOCOL& a, const TAGTPROTOCOL& b)
{
    // The emulation fields are compared as yes or no, so 1 and 2 count as alike. Equal stage
    // counts are settled first because the loop below uses a's count for both profiles.
    if (a.stageCount != b.stageCount || a.sampleVolume != b.sampleVolume || (a.z400Emulation != 0) != (b.z400Emulation != 0) ||
        a.appendMelting != b.appendMelting || a.meltingStartTemp != b.meltingStartTemp)
        return false;
    // The second bound keeps a stage count above kMaxThermalStages from reading past the array.
    // Stages beyond the count are ignored, so leftovers in unused entries do not make two profiles
    // differ.
    for (int i = 0; i < a.stageCount && i < kMaxThermalStages; ++i) {
        const TAGTCYCLE &x = a.stages[i], &y = b.stages[i];
        // Once the step counts are known to be equal, x's count can bound the step loop for both
        // stages.
        if (x.cyclingFlag != y.cyclingFlag || x.repetitions != y.repetitions || x.stepCount != y.stepCount)
            return false;
        for (int j = 0; j < x.stepCount && j < kMaxThermalSteps; ++j) {
            const TAGTSTEP &u = x.steps[j], &v = y.steps[j];
            if (u.flags != v.flags || u.ramp != v.ramp || u.temperature != v.temperature || u.holdTime != v.holdTime ||
                u.extensionTime != v.extensionTime || u.extensionTemp != v.extensionTemp)
                return false;
        }
    }
    return true;
}

} // namespace

bool CSHDoc::RunStateRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data)
{
    KVR2FileManager* fm = m_pFileManager.get();
    switch (request) {
    case SH_CMD_SETRUNTYPE:
        m_nRunType = static_cast<int>(data);
        return true;
    case SH_CMD_GETRUNTYPE:
        // The message does not end the request: the unset value is still written out afterwards.
        if (m_nRunType == kRunTypeUnset)
            orvex::Presenter().MessageBox(GetMainWindowHandle(), "Invalid Run Type", "", orvex::mb::OK);
        PutOut(data, static_cast<int>(m_nRunType));
        return true;
    case SH_CMD_GETTHERMALPROTOCOL:
        if (data)
            *reinterpret_cast<TAGTPROTOCOL*>(data) = m_ThermalProtocol;
        return true;
    case SH_CMD_SETTHERMALPROTOCO:
        // A document read from a file keeps its own profile against the
        // instrument's default one.
        if (!data || (param == 2001 && !m_bAcceptsDefaultProfile))
            return true;
    {
        const TAGTPROTOCOL& given = *reinterpret_cast<const TAGTPROTOCOL*>(data);
        // The application's default profile for a new document is where
        // the document starts, and a profile handed back as it stands (the
        // instrument panel's at every save) changes nothing: neither is a
        // change the user would be asked to save.
        const bool changed = param != 2001 && !SameProfile(m_ThermalProtocol, given);
        // The cast assigns only the TAGTPROTOCOL part of the member. This must follow the
        // comparison above, or the new profile would be compared with itself and no change would
        // be seen.
        static_cast<TAGTPROTOCOL&>(m_ThermalProtocol) = given;
        // A template keeps the modified state it had, while another document becomes modified.
        // With IsModified() false, a template passes false and an ordinary document passes true.
        if (changed)
            SetModifiedFlag(IsModified() || !m_bTemplate);
        return true;
    }
    case SH_CMD_GETSTAGECOUNT:
        PutOut(data, GetProfileStageCount());
        return true;
    case SH_CMD_SETCYCLECOUNT:
        // A zero count is ignored, so the last non-zero one stays in force.
        if (data != 0)
            m_nCycleCount = static_cast<int>(data);
        return true;
    case SH_CMD_GETCYCLECOUNT:
        PutOut(data, m_nCycleCount);
        return true;
    case SH_CMD_RUNSTARTED:
        // The plate lock of the well inspector and the Detector Manager
        // comes with them.
        m_bRunStarted = true;
        // Started and finished are separate flags. A new start has to clear the finished flag of
        // an earlier run, while finishing leaves the started flag set.
        m_bRunFinished = false;
        if (m_nRunType == kRunTypePureDye)
            m_bPureDyeNotExtracted = true;
        else if (m_nRunType == kRunTypeBackground)
            m_bBackgroundNotExtracted = true;
        return true;
    case SH_CMD_RUNFINISHED:
        // Set before the panel and the manager are refreshed, so that either one sees a finished
        // run if it asks the document.
        m_bRunFinished = true;
        if (IHubView* view = ctx.HubView())
            if (IPanel* panel = view->GetMainPanel())
                panel->Populate(POPULATE_PRINT);
        if (CSHApp* app = CSHApp::Get())
            app->RefreshPureDyeManager();
        MarkResultsChanged();
        return true;
    case SH_CMD_ISRUNFINISHED:
        PutOut(data, m_bRunFinished ? 1 : 0);
        return true;
    case SH_CMD_ISRUNNING:
        // This reply is one byte wide, unlike the int of the finished flag above, so the caller's
        // variable must match.
        PutOut<uint8_t>(data, IsRunning() ? 1 : 0);
        return true;
    case SH_CMD_SETRUNSTATUS:
        // A document that has no path yet is left alone, and the request still counts as handled.
        if (fm && !GetPathName().empty()) {
            TimeStamp now{};
            MakeTimeStamp(now);
            const char* status = data ? "DONE" : "PROG";
            // One closure serves both the file and, if that fails, the open document. Both
            // therefore get the same status and the same end time, taken once above. The end time
            // is written for "PROG" as well as for "DONE".
            const auto endState = [&](KVR2FileManager& m) {
                m.SetAcquisitionStatus(status);
                m.SetAcqDataEndTime(now, kRawDataType);
            };
            if (!ChangeFileAtomically(endState)) {
                // The file could not take it (a full disk): the document
                // keeps the run's end state, so that the user's next save
                // writes it with the frames the file did not take.
                endState(*fm);
                SetModifiedFlag(TRUE);
            }
            int first = -1;
            fm->FindPCRMeltingParams(nullptr, m_nCycleCount, first);
        }
        return true;
    case SH_CMD_CLEARACQUISITION:
        // Removing the data and resetting the status go in one callback, so that the file does not
        // end up with one change and not the other.
        ChangeFileAtomically([](KVR2FileManager& m) {
            m.RemoveAcquisitionDataBlock(kRawDataType);
            m.SetAcquisitionStatus("ZERO");
        });
        return true;
    case SH_CMD_STARTACQUISITION:
        // The flag alone is not enough: there must also be a stored frame to keep. Otherwise the
        // raw data are cleared and the status goes back to "ZERO".
        if (HasPreReadData(fm) && fm->GetDataFrameCount(kRawDataType) > 0) {
            // The pre-read stays as the run's first reading.
            ChangeFileAtomically([](KVR2FileManager& m) {
                // The frame has to be read before the block is replaced, since it comes from that
                // same block. If the read fails, the callback returns with data and status
                // untouched.
                KVR2FrameData first{};
                if (m.ReadDataFrame(0, &first, kRawDataType) != 0)
                    return;
                KVR2AcquisitionData block{&first, 1};
                m.SetAcquisitionStatus("PROG");
                m.ReplaceAcquisitionDataBlock(nullptr, &block, kRawDataType);
                // block only points at first, so the records may be freed only after the
                // replacement has used them.
                delete[] first.records;
            });
        } else {
            ChangeFileAtomically([](KVR2FileManager& m) {
                m.RemoveAcquisitionDataBlock(kRawDataType);
                m.SetAcquisitionStatus("ZERO");
            });
        }
        return true;
    case SH_CMD_CHECKPREREADWELLS:
        if (data) {
            // The answer starts as a fit and stays 1 when there is no pre-read, no plate director
            // or no plate setup to compare with.
            int fits = 1;
            if (HasPreReadData(fm) && m_pPlateDirector) {
                CSHWellSetup* setup = m_pPlateDirector->GetPlateSetup();
                const int wells = setup ? setup->GetWellCount() : 0;
                for (int i = 0; i < wells && fits; ++i) {
                    TAGWELL well;
                    if (setup->GetWell(i, &well).GetID() != 0)
                        continue;
                    KVR2WellRecord record{};
                    // The setup counts wells from 0 and the acquisition records from 1, so i = 0
                    // looks up well 1. The pre-read is taken from frame 0.
                    const bool present = fm->GetAcqDataWellRecord(&record, 0, i + 1, kRawDataType);
                    // Equality is the mismatch here. An omitted well with a record gives true ==
                    // true, and a well in use without one gives false == false; either clears fits
                    // and ends the loop.
                    if (present == (well.omitted != 0))
                        fits = 0;
                }
            }
            PutOut(data, fits);
        }
        return true;
    case SH_CMD_GETPREPOSTFLAGS:
        if (fm) {
            int pre = 0;
            int post = 0;
            // The result code is not looked at, unlike in HasPreReadData; the zeros set above are
            // the answer if the call leaves them alone. Both param and data are output pointers.
            fm->GetPrePostFlags(pre, post);
            PutOut(param, pre);
            PutOut(data, post);
        }
        return true;
    case SH_CMD_ISPOSTREADONLY:
        PutOut(data, m_nPlateReadSetting == 0 ? 1 : 0);
        return true;
    case SH_CMD_HASPREREADDATA:
        // Pre-read data in use: the same flag as 4313, the other way round,
        // or an application would title Rn values "Delta Rn".
        PutOut<uint8_t>(data, HasPreReadData(fm) && m_nPlateReadSetting != 0 ? 1 : 0);
        return true;
    case SH_CMD_SETDATAFLAG:
        m_bDataFlag = data != 0;
        return true;
    case SH_CMD_GETDATAFLAG:
        PutOut(data, m_bDataFlag ? 1 : 0);
        return true;
    case SH_CMD_SETDATAFLAG2:
        m_bDataFlag2 = data != 0;
        return true;
    case SH_CMD_GETDATAFLAG2:
        PutOut(data, m_bDataFlag2 ? 1 : 0);
        return true;
    case SH_CMD_GETAMPDATAFLAG:
        PutOut(data, m_bAmplificationData ? 1 : 0);
        return true;
    case SH_CMD_SETAMPDATAFLAG:
        m_bAmplificationData = data != 0;
        return true;
    case SH_CMD_HASPLATEINFO:
        PutOut(data, HasPlateInfo() ? 1 : 0);
        return true;
    case SH_CMD_ISACQUISITIONDONE:
        PutOut(data, fm && fm->IsAcquisitionDone() ? 1 : 0);
        return true;
    case SH_CMD_GETPLATEINFO:
        // Both pointers are required: with one missing, neither value is written. The second is
        // written as a long, not an int.
        if (param && data) {
            PutOut(param, fm ? fm->GetDataFrameCount(kRawDataType) : 0);
            PutOut<long>(data, fm ? fm->GetPlateSize() : 0);
        }
        return true;
    case SH_CMD_GETMELTPARAMS:
        if (data && fm)
            PutOut(data, m_MeltingStart.Find(*fm));
        return true;
    case SH_CMD_ANALYZE:
        // Analyze gets 1 only for a plate read whose setting is 0, the same setting that the
        // post-read-only request reports; other documents pass 0.
        Analyze(m_nRunType == kRunTypePlateRead && m_nPlateReadSetting == 0 ? 1 : 0);
        return true;
    case SH_CMD_SETANALYZED:
        m_bAnalysed = true;
        if (m_nRunType == kRunTypePureDye)
            m_bPureDyeNotExtracted = false;
        else if (m_nRunType == kRunTypeBackground)
            m_bBackgroundNotExtracted = false;
        return true;
    case SH_CMD_ISANALYZED:
    case SH_CMD_ISANALYZED2:
        PutOut(data, m_bAnalysed ? 1 : 0);
        return true;
    case SH_CMD_RESULTSCHANGED:
        // Zero clears the flag directly, while any other value goes through MarkResultsChanged, as
        // the end of a run does.
        if (data)
            MarkResultsChanged();
        else
            m_bResultsChanged = false;
        return true;
    case SH_CMD_ISRESULTSCHANGED:
        PutOut(data, m_bResultsChanged ? 1 : 0);
        return true;
    case SH_CMD_GETANALYSISSETTINGSMAP:
        // Without a file manager nothing is written, so the caller's variable keeps its old value.
        // Callers should initialise it.
        if (fm)
            PutOut(data, fm->GetAnalysisSettingsMap(reinterpret_cast<const char*>(param)));
        return true;
    case SH_CMD_GETANALYSISSETTINGS:
        if (fm)
            PutOut(data, fm->GetAnalysisSettingsDetectorMap(reinterpret_cast<const char*>(param)));
        return true;
    case SH_CMD_LOOKUPRESULTS:
        if (param && data && fm) {
            if (CAnalysisSettingsMap* map = fm->GetAnalysisSettingsMap(nullptr)) {
                // param points at a char pointer, not at the text itself. A null name is answered
                // with a null result, but a missing settings map leaves the output unwritten.
                const char* name = *reinterpret_cast<const char* const*>(param);
                PutOut(data, name ? fm->GetAnalysisSettingsByDetector(map, name) : nullptr);
            }
        }
        return true;
    case SH_CMD_GETCONFIDENCE:
        if (data && m_pPlateReadSettingsDlg)
            *reinterpret_cast<CString*>(data) = m_pPlateReadSettingsDlg->GetConfidence();
        return true;
    case SH_CMD_ANALYSISSETTINGS:
        ShowAnalysisSettings();
        return true;
    case SH_CMD_SELECTANALYSISDETECTOR: {
        const auto* name = reinterpret_cast<const CString*>(param);
        PutOut<uint8_t>(data, name && SelectSettingsDetector(*name) ? 1 : 0);
        return true;
    }
    case SH_CMD_GETANALYSISDETECTOR: {
        // The casts to the common base give both branches one type, so a single GetDetectorText
        // call serves either dialog. The chosen dialog may be null, hence the test below.
        CSHCtSettingsDlg* dialog = IsRQS() ? static_cast<CSHCtSettingsDlg*>(m_pAnalysisSettingsRQSDlg)
                                           : static_cast<CSHCtSettingsDlg*>(m_pAnalysisSettingsDlg);
        if (data && dialog)
            dialog->GetDetectorText(*reinterpret_cast<CString*>(data), param != 0);
        return true;
    }
    case SH_CMD_SETMODIFIED:
        SetModifiedFlag(data != 0);
        return true;
    case SH_CMD_ISMODIFIED:
        PutOut(data, IsModified() ? 1 : 0);
        return true;
    case SH_CMD_SAVEDOCUMENT:
        // A document without a path passes null rather than an empty string.
        SaveRequest(GetPathName().empty() ? nullptr : GetPathName().c_str());
        return true;
    case SH_CMD_ISTEMPLATE:
        PutOut(data, m_bTemplate ? 1 : 0);
        return true;
    case SH_CMD_SETSTATUSRUNNING:
        if (CSHApp* app = CSHApp::Get())
            app->SetStatusRunning();
        return true;
    case SH_CMD_SETSTATUSCONNECTED:
        if (CSHApp* app = CSHApp::Get())
            app->SetStatusConnected();
        return true;
    case SH_CMD_DETACHINSTRUMENT:
        if (CSHApp* app = CSHApp::Get())
            app->DetachDocument(this);
        return true;
    default:
        return false;
    }
}
