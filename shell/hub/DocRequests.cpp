// The document's request entry point: every request runs with the program's
// resources current, sees the document's window as it is when it first looks
// at it, and goes to the handler of its group of the catalogue. Also the
// document's side of the events it sends its application.
#include "CSHDoc.h"

#include "HubInternal.h"
#include "HubView.h"

#include "AcqData.h"
#include "CalibrationChunks.h"
#include "Frame.h"
#include "KVR2FileManager.h"
#include "KVR2HeaderData.h"
#include "ModuleScope.h"
#include "RequestIds.h"

#include <algorithm>
#include <iterator>
#include <vector>

const CSHDoc::RequestContext::Windows& CSHDoc::RequestContext::Found() const
{
    if (m_windows)
        return *m_windows;
    Windows& w = m_windows.emplace();
    w.view = m_doc.GetFirstView();
    if (!w.view)
        return w;
    w.hubView = dynamic_cast<IHubView*>(w.view);
    if (CMDIChildWnd* child = w.view->GetParentFrame()) {
        CMDIFrameWnd* main = child->GetMDIFrame();
        w.frame = main ? static_cast<CFrameWnd*>(main) : static_cast<CFrameWnd*>(child);
    }
    if (w.frame)
        w.menu = w.frame->GetMenu();
    return w;
}

namespace {

// The catalogue is kept in ascending order: a request is looked up in it by
// halves, not by a walk over all of it (the engine asks per well).
static_assert(std::is_sorted(std::begin(kHostRequestCatalogue), std::end(kHostRequestCatalogue)));

bool Catalogued(int32_t request)
{
    return std::binary_search(std::begin(kHostRequestCatalogue), std::end(kHostRequestCatalogue), request);
}

} // namespace

CXErr CSHDoc::DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data)
{
    (void)sender;
    if (!Catalogued(request))
        return CXErr(-1);
    // A plug-in's own code may not change the program's cursor; the
    // program and the presentation library may.
    const std::string caller = orvex::fw::CurrentResourceModule();
    const bool cursorsAllowed = caller.empty() || caller == "qz";
    // Dialogs, texts, cursors and menus of a request are the program's,
    // whoever asks; the caller's module is back however the request ends.
    ResourceModuleScope programResources("");
    if (std::find(std::begin(kHostNoOpRequests), std::end(kHostNoOpRequests), request) !=
        std::end(kHostNoOpRequests))
        return CXErr(0);
    try {
        RequestContext ctx = FindRequestContext();
        ctx.cursorsAllowed = cursorsAllowed;
        EmbeddedRequest(ctx, request, param, data) || IdentityRequest(ctx, request, param, data) ||
            LibraryRequest(ctx, request, param, data) ||
            WellRequest(ctx, request, param, data) || WindowRequest(ctx, request, param, data) ||
            RunStateRequest(ctx, request, param, data) || CalibrationRequest(ctx, request, param, data) ||
            ExportRequest(ctx, request, param, data) || StudyRequest(ctx, request, param, data);
    } catch (...) {
        // A handler that failed half-way still answers as handled: the
        // caller's request was a catalogued one.
    }
    return CXErr(0);
}

// ---------------------------------------------------------------- events

void CSHDoc::SetCalibrator(const CString& text)
{
    SendEventToApplication(AP_EVENT_RQCALIBRATORCHANGED, 0, reinterpret_cast<intptr_t>(text.c_str()));
    m_Calibrator = text;
}

void CSHDoc::SetSecondSetting(const CString& text)
{
    SendEventToApplication(AP_EVENT_RQSETTING2CHANGED, 0, reinterpret_cast<intptr_t>(text.c_str()));
    m_EndogenousControl = text;
}

void CSHDoc::SetStudyAnalysisType(int type)
{
    SendEventToApplication(AP_EVENT_RQANALYSISTYPECHANGED, 0, type);
    m_nStudyAnalysisType = type;
}

void CSHDoc::SetConfidence(const CString& text)
{
    SendEventToApplication(AP_EVENT_CONFIDENCECHANGED, 0, reinterpret_cast<intptr_t>(text.c_str()));
    m_Confidence = text;
}

CString CSHDoc::ListCalibrators(CStringList& choices)
{
    SendEventToApplication(AP_EVENT_RQLISTCALIBRATORS, 0, reinterpret_cast<intptr_t>(&choices));
    return m_Calibrator;
}

CString CSHDoc::ListSecondSettings(CStringList& choices)
{
    SendEventToApplication(AP_EVENT_RQLISTSETTING2, 0, reinterpret_cast<intptr_t>(&choices));
    return m_EndogenousControl;
}

int CSHDoc::AskStudyAnalysisType()
{
    int type = -1;
    SendEventToApplication(AP_EVENT_RQGETANALYSISTYPE, 0, reinterpret_cast<intptr_t>(&type));
    return type;
}

// ---------------------------------------------------------------- file writes

namespace {

// What a request may change of the model before it writes the file: the
// header, the raw data block and the calibration, kept so that a failed
// write leaves the document as it was.
class ModelSnapshot {
public:
    explicit ModelSnapshot(KVR2FileManager& fm) : m_fm(fm), m_header(fm.GetHeader())
    {
        if (const CAcqDataComp* block = fm.GetAcqDataBlock(kRawDataType)) {
            m_hadRaw = true;
            m_wells = block->GetWellNumbers();
            m_start = block->m_Start;
            m_end = block->m_End;
            for (int f = 0; f < block->GetFrameCount(); ++f) {
                std::vector<KVR2WellRecord> frame;
                for (uint16_t w = 0; w < block->GetWellCount(); ++w)
                    if (const KVR2WellRecord* r = block->GetRecord(f, w))
                        frame.push_back(*r);
                m_frames.push_back(std::move(frame));
            }
        }
        KVR2PureDye* pureDye = &m_pureDye;
        KVR2BGC* background = &m_background;
        m_hadCalibration = fm.GetCalibrationInfo(pureDye, &m_pureDyeCount, background, &m_backgroundCount) == 0;
    }

    void Restore()
    {
        m_fm.RemoveAcquisitionDataBlock(kRawDataType);
        if (m_hadRaw) {
            std::vector<KVR2FrameData> frames;
            for (auto& f : m_frames)
                frames.push_back({f.data(), static_cast<uint16_t>(f.size())});
            KVR2AcquisitionData data{frames.data(), static_cast<int>(frames.size())};
            // Without a path the block is put back in memory only.
            if (frames.empty())
                m_fm.InitAcqDataWellNumberArray(m_wells.data(), static_cast<uint16_t>(m_wells.size()), kRawDataType);
            else
                m_fm.ReplaceAcquisitionDataBlock(nullptr, &data, kRawDataType);
            m_fm.InitAcqDataWellNumberArray(m_wells.data(), static_cast<uint16_t>(m_wells.size()), kRawDataType);
            m_fm.SetAcqDataStartTime(m_start, kRawDataType);
            m_fm.SetAcqDataEndTime(m_end, kRawDataType);
        }
        if (!m_hadCalibration)
            m_fm.RemoveCalibComponents(true, true);
        else
            m_fm.ReplaceCalibComponent(m_pureDyeCount ? &m_pureDye : nullptr,
                                       m_backgroundCount ? &m_background : nullptr);
        m_fm.GetHeader() = m_header;
    }

private:
    KVR2FileManager& m_fm;
    KVR2HeaderData m_header;
    bool m_hadRaw = false;
    std::vector<uint16_t> m_wells;
    TimeStamp m_start{}, m_end{};
    std::vector<std::vector<KVR2WellRecord>> m_frames;
    bool m_hadCalibration = false;
    KVR2PureDye m_pureDye;
    KVR2BGC m_background;
    int m_pureDyeCount = 0;
    int m_backgroundCount = 0;
};

} // namespace

bool CSHDoc::ChangeFileAtomically(const std::function<void(KVR2FileManager&)>& change)
{
    if (!m_pFileManager || GetPathName().empty())
        return false;
    KVR2FileManager& fm = *m_pFileManager;
    ModelSnapshot before(fm);
    change(fm);
    if (fm.SaveToFile(GetPathName().c_str(), false) == 0)
        return true;
    before.Restore();
    return false;
}
