// The document's small operations: path and flags, kinds, the instrument
// check, analysing, detectors, and the requests the hub itself needs.
#include "CSHDoc.h"

#include "CSHDetectorsBlob.h"
#include "CSHMarkersBlob.h"
#include "MarkerPairing.h"

#include "HubInternal.h"

#include "IDC.h"
#include "IKX.h"
#include "KVR2FileManager.h"
#include "PlateDirector.h"
#include "RequestIds.h"
#include "Util.h"

#include <cstring>

using namespace orvex::hub;

// Answers small questions about the document and hands the work on: kind tests and settings go to
// m_pFileManager, detector and well work to m_pPlateDirector, news of changes to the application
// through SendEventToApplication. Both pointers are tested before use, so the members can be
// called while either is missing. Adding runs down a chain: AddMarker calls AddDetector, which
// calls AddDetectorToAnalysisSettingsMap, which marks the document modified. Instrument set-up
// happens once, in CheckInstrument, with FindInstrumentPath locating the plug-in when no
// instrument is loaded yet.
void CSHDoc::SetPathName(const std::string& path, bool addToRecentFiles)
{
    // "/runs/p1.kvr" gives the folder "/runs" and the name "p1.kvr"; a bare "p1.kvr" gives an
    // empty folder and keeps the whole text as the name.
    const size_t slash = path.find_last_of('/');
    m_DocumentFolder = slash == std::string::npos ? CString() : path.substr(0, slash);
    m_FileName = slash == std::string::npos ? path : path.substr(slash + 1);
    m_bEmbedded = false;
    CDocument::SetPathName(path, addToRecentFiles);
}

BOOL CSHDoc::IsModified() { return m_bModified; }

void CSHDoc::SetModifiedFlag(BOOL modified) { m_bModified = modified; }

// ---------------------------------------------------------------- kinds

bool CSHDoc::IsAQ() const { return m_pFileManager && m_pFileManager->IsAQ(); }
bool CSHDoc::IsDyecal() const { return m_pFileManager && m_pFileManager->IsDyecal(); }
bool CSHDoc::IsBackground() const { return m_pFileManager && m_pFileManager->IsBackground(); }
bool CSHDoc::IsAD() const { return m_pFileManager && m_pFileManager->IsAD(); }
bool CSHDoc::IsPM() const { return m_pFileManager && m_pFileManager->IsPM(); }
bool CSHDoc::IsRQP() const { return m_pFileManager && m_pFileManager->IsRQP(); }
bool CSHDoc::IsRQS() const { return m_pFileManager && m_pFileManager->IsRQS(); }

// Pure spectra, background and study documents are left out, so a study answers false here
// although it has analysis settings of its own.
bool CSHDoc::IsAnalysisAssay() const { return IsAD() || IsAQ() || IsPM() || IsRQP(); }

CString CSHDoc::GetKindCaption() const
{
    // Stays null when no kind matches, as with no file manager, and the caption is then empty
    // rather than "()". SaveModified measures this caption to cut it off the title, so both must
    // keep the same form.
    const char* name = nullptr;
    if (IsAQ())
        name = "Absolute Quantification";
    else if (IsDyecal())
        name = "Pure Spectra";
    else if (IsBackground())
        name = "Background";
    else if (IsAD())
        name = "Allelic Discrimination";
    else if (IsPM())
        name = "Plus/Minus";
    else if (IsRQS())
        name = "Relative Quantification Study";
    else if (IsRQP())
        name = "Relative Quantification Plate";
    return name ? CString("(") + name + ")" : CString();
}

bool CSHDoc::IsRunning() const { return m_bRunStarted && !m_bRunFinished; }

int CSHDoc::GetPlateSize() { return m_pFileManager ? m_pFileManager->GetPlateSize() : 0; }

// ---------------------------------------------------------------- instrument

bool CSHDoc::FindInstrumentPath()
{
    // Only success is remembered: a failed search is made again on the next call, and
    // m_InstrumentPlugInPath keeps its old value.
    if (m_bInstrumentPlugInFound)
        return true;
    CString folder;
    GetSystemFolder(6, folder, true);
    CString path;
    m_bInstrumentPlugInFound = FindInstrumentPlugIn(path, folder);
    if (m_bInstrumentPlugInFound)
        m_InstrumentPlugInPath = path;
    return m_bInstrumentPlugInFound;
}

void CSHDoc::CheckInstrument()
{
    if (m_bInstrumentChecked)
        return;
    // Set before the work starts, so the missing plug-in message appears at most once per
    // document, and a call made with no application is not repeated either.
    m_bInstrumentChecked = true;
    CSHApp* app = CSHApp::Get();
    if (!app)
        return;
    if (!app->GetConnectedDocument()) {
        // An instrument already loaded is taken over with an empty path; the plug-in is searched
        // for only when there is none.
        if (app->GetInstrument()) {
            app->LoadInstrument(this, CString());
        } else if (FindInstrumentPath() && !m_InstrumentPlugInPath.empty()) {
            app->LoadInstrument(this, m_InstrumentPlugInPath);
        } else {
            ShowDocMessage("KVR Instrument Plug-in not found.\nCannot control instrument without plug-in.",
                           orvex::mb::ICONWARNING);
        }
        if (IDC* instrument = app->GetInstrument()) {
            // Two cases stay offline: a template not made from a template file, and a document
            // opened with data, unless it is a plate read. A plate read that already holds data
            // therefore still goes online.
            const bool offline = (m_bTemplate && !m_bFromTemplateFile) ||
                                 (m_bHadDataWhenOpened && m_nRunType != kRunTypePlateRead);
            if (offline) {
                instrument->SetOnline(false);
                instrument->Detach();
            } else {
                instrument->SetOnline(true);
            }
        }
    }
    m_pInstrument = app->GetInstrument();
    if (HubModule library = app->GetInstrumentLibrary()) {
        // The cast is unchecked, so the library's entry must really have the signature of
        // DCGetInstrumentInfoProc.
        auto getInfo = reinterpret_cast<DCGetInstrumentInfoProc>(HubFindEntry(library, kDCGetInstrumentInfoName));
        if (getInfo) {
            try {
                getInfo(&m_InstrumentInfo);
            } catch (...) {
                // The call may have filled part of the structure before it threw, so the whole of
                // it is replaced by the defaults.
                m_InstrumentInfo = DefaultInstrumentInfo();
            }
        }
    }
}

// ---------------------------------------------------------------- analysing

void CSHDoc::Analyze(int data)
{
    ++m_nAnalyseCount;
    SendEventToApplication(AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, data);
}

bool CSHDoc::CanAnalyze()
{
    // The answer comes back through this local's address, so the event must be handled before
    // SendEventToApplication returns. Starting at 0 makes an event that leaves it untouched mean
    // "cannot analyse".
    int can = 0;
    const long answer = SendEventToApplication(AP_EVENT_ONCOMMAND, AP_CMD_CANANALYZE, reinterpret_cast<intptr_t>(&can));
    return answer == 0 && can != 0;
}

void CSHDoc::MarkResultsChanged()
{
    // Both flags are set before the event goes out, so whoever handles it already finds the
    // document modified.
    SetModifiedFlag(TRUE);
    m_bResultsChanged = true;
    SendEventToApplication(AP_EVENT_RESULTSCHANGED, 0, 0);
}

// ---------------------------------------------------------------- markers, detectors

void CSHDoc::RebuildMarkerStore()
{
    const CSHDetectorsBlob* detectors = m_pPlateDirector ? m_pPlateDirector->GetDetectorStore() : nullptr;
    // The leading :: is needed: inside this member the plain name would find the member itself,
    // not the free function.
    if (m_pMarkerStore && detectors)
        ::RebuildMarkerStore(*detectors, *m_pMarkerStore);
}

void CSHDoc::UpdateWellMarkers()
{
    const CSHDetectorsBlob* detectors = m_pPlateDirector ? m_pPlateDirector->GetDetectorStore() : nullptr;
    CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup() : nullptr;
    if (!detectors || !setup)
        return;
    for (int i = 0; i < setup->GetWellCount(); ++i) {
        TAGWELL well;
        // Wells whose GetID is not 0 are passed over; their marker names are left as they stand.
        if (setup->GetWell(i, &well).GetID() != 0)
            continue;
        const TAGWELL before = well;
        SetWellMarkers(well, *detectors);
        // Compares the whole name array byte for byte and writes the well back only on a
        // difference, which spares SetWell for unchanged wells.
        if (std::memcmp(before.markerName, well.markerName, sizeof well.markerName) != 0)
            setup->SetWell(i, &well);
    }
}

int CSHDoc::CanAddMarker(const TAGMARKER& marker, CString& conflict)
{
    const CSHDetectorsBlob* detectors = m_pPlateDirector ? m_pPlateDirector->GetDetectorStore() : nullptr;
    // With no detector store there is nothing to compare against: a plate read gets 0, other run
    // types get 2, and conflict is not touched.
    if (!detectors)
        return m_nRunType == kRunTypePlateRead ? 0 : 2;
    return ::CanAddMarker(marker, *detectors, m_nRunType == kRunTypePlateRead, conflict);
}

bool CSHDoc::AddMarker(const TAGMARKER& marker, const CSHDetectorsBlob* library)
{
    // The marker goes into the store first; if that is refused, neither of its detectors is added.
    if (!library || !m_pMarkerStore || !m_pMarkerStore->AddMarker(marker))
        return false;
    for (const CString* name : {&marker.detector1, &marker.detector2}) {
        TAGPROBE detector;
        // A detector the library does not know is skipped and the marker still counts as added.
        if (!library->FindDetector(*name, detector))
            continue;
        // Changes the local copy, so the detector reaches the plate tied to this marker while the
        // library's entry keeps its own locus.
        detector.locus = marker.name;
        AddDetector(detector);
    }
    return true;
}

int CSHDoc::AddDetector(const TAGPROBE& detector)
{
    if (!m_pPlateDirector || !m_pPlateDirector->GetDetectorStore())
        return 0;
    const int code = m_pPlateDirector->AddDetector(detector);
    // Code 0 is the one that goes on to the settings map and refreshes the views; other codes are
    // just handed to the caller.
    if (code == 0) {
        AddDetectorToAnalysisSettingsMap(detector, nullptr);
        DoCommand(this, SH_CMD_POPULATE, 0, 8);
    }
    return code;
}

bool CSHDoc::AddDetectorToAnalysisSettingsMap(const TAGPROBE& detector, const char* plate)
{
    if (!m_pFileManager || !m_pFileManager->AddDetectorToAnalysisSettingsMap(detector, plate))
        return false;
    SetModifiedFlag(TRUE);
    return true;
}

bool CSHDoc::RemoveDetectorFromAnalysisSettingsMap(const char* detector, const char* plate)
{
    return m_pFileManager && m_pFileManager->RemoveDetectorFromAnalysisSettingsMap(detector, plate);
}

int CSHDoc::AddTask(const CString& task) { return m_pPlateDirector && m_pPlateDirector->AddTask(task) ? 1 : 0; }

CAnalysisSettingsMap* CSHDoc::GetAnalysisSettingsMap(const char* plate) const
{
    return m_pFileManager ? m_pFileManager->GetAnalysisSettingsMap(plate) : nullptr;
}

CSHDetectorsBlob* CSHDoc::GetDetectorsBlob(int plate) const
{
    // Only plate 0 has a store here; other plate numbers get null, so callers must test the
    // result.
    return plate == 0 && m_pPlateDirector ? m_pPlateDirector->GetDetectorStore() : nullptr;
}

void CSHDoc::GetPassiveReference(CString& name)
{
    if (m_pFileManager)
        m_pFileManager->GetPassiveReference(name);
}

void CSHDoc::SetPassiveReference(const CString& name)
{
    if (m_pFileManager)
        m_pFileManager->SetPassiveReference(name);
}

void CSHDoc::NotifyDetectorsChanged()
{
    DoCommand(this, SH_CMD_POPULATE, 0, 8);
    MarkResultsChanged();
    SendEventToApplication(AP_EVENT_RQRESULTSUPDATED, 0, 0);
}

