// The dialogs every document embeds: the Dye, Detector and Marker Managers
// and the well inspector. They are made with the document and go with it;
// the requests that belong to them and to the plate's detector list are
// answered here, open or closed.
#include "CSHDoc.h"

#include "DocRequests.h"
#include "HubInternal.h"
#include "HubView.h"
#include "PlateDirector.h"

#include "CSHAnalysisSettingsDlg.h"
#include "CSHCommentDLG.h"
#include "CSHDetectorManagerDlg.h"
#include "CSHDetectorsBlob.h"
#include "CSHDyeManagerDlg.h"
#include "CSHMarkerManagerDlg.h"
#include "CSHMarkersBlob.h"
#include "MarkerPairing.h"
#include "CSHWellInspector.h"
#include "Frame.h"
#include "RequestIds.h"
#include "Util.h"

#include <QApplication>

#include <memory>

using namespace orvex::hub;

// The pointers made here stay valid until DestroyEmbeddedObjects. The inspector is the exception:
// its pointer stays null in a program without widgets or when its window cannot be created, which
// is why the other methods test it before use.
void CSHDoc::CreateEmbeddedObjects()
{
    m_pDyeManager = new CSHDyeManagerDlg;
    m_pDyeManager->SetDocument(this);
    m_pDetectorManager = new CSHDetectorManagerDlg;
    m_pDetectorManager->SetDocument(this);
    m_pMarkerManager = new CSHMarkerManagerDlg;
    m_pMarkerManager->SetDocument(this);
    m_pCommentDlg = new CSHCommentDLG;
    m_pCommentDlg->SetDocument(this);
    m_pAnalysisSettingsDlg = new CSHAnalysisSettingsDlg(this);
    m_pAnalysisSettingsRQSDlg = new CSHAnalysisSettingsRQSDlg(this);
    // The flag is worked out once, at this call: a later change of m_nPlateReadSetting does not
    // reach the dialog through this argument.
    m_pPlateReadSettingsDlg = new CSHPlateReadAnalysisSettingsDlg(m_nPlateReadSetting != 0);
    // The inspector is a window: only a program with widgets has one.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // The document takes ownership only after CreateForDocument succeeds. On failure the
    // unique_ptr deletes the half-made inspector on return and the member keeps its null.
    auto inspector = std::make_unique<CSHWellInspector>();
    if (inspector->CreateForDocument(this))
        m_pWellInspector = inspector.release();
}

// Each pointer is cleared right after its delete, so a second call finds only nulls and does
// nothing, and code that tests a pointer later sees that the object is gone.
void CSHDoc::DestroyEmbeddedObjects()
{
    delete m_pAnalysisSettingsDlg;
    m_pAnalysisSettingsDlg = nullptr;
    delete m_pAnalysisSettingsRQSDlg;
    m_pAnalysisSettingsRQSDlg = nullptr;
    delete m_pPlateReadSettingsDlg;
    m_pPlateReadSettingsDlg = nullptr;
    delete m_pWellInspector;
    m_pWellInspector = nullptr;
    delete m_pMarkerManager;
    m_pMarkerManager = nullptr;
    delete m_pCommentDlg;
    m_pCommentDlg = nullptr;
    delete m_pDetectorManager;
    m_pDetectorManager = nullptr;
    // The dye changes have to be written while the manager still exists. The test guards this call
    // only; the delete below accepts null.
    if (m_pDyeManager)
        m_pDyeManager->SaveIfModified();
    delete m_pDyeManager;
    m_pDyeManager = nullptr;
}

// The marker mode is 1 for an IsAD document and 0 for every other kind. It is set before the
// refresh, so an opened document's inspector refreshes with the mode already in place; a created
// document gets no refresh here.
void CSHDoc::PrepareInspector(bool opened)
{
    if (!m_pWellInspector)
        return;
    if (!opened)
        m_pWellInspector->DisableForCalibrationPlate();
    m_pWellInspector->SetMarkerMode(IsAD() ? 1 : 0);
    if (opened)
        m_pWellInspector->Refresh();
}

// IsRQS() asks this document, not the one in the loop. With documents A, B and C open and the call
// made on A, the inspectors of B and C are hidden and A's stays; if A is a study, all three are
// hidden.
void CSHDoc::HideOtherInspectors()
{
    // One inspector at a time: the other documents' go, and a study's own
    // too, since a study has no wells to inspect.
    if (CSHApp* app = CSHApp::Get())
        for (CSHDoc* other : app->GetDocuments())
            if (other->m_pWellInspector && (other != this || IsRQS()))
                other->m_pWellInspector->ShowFromApplication(false);
}

// Hiding is done at once and never looks at the context's windows. Showing has conditions, and
// when one of them fails no inspector changes.
void CSHDoc::ShowInspectorForApplication(const RequestContext& ctx, bool show)
{
    if (!m_pWellInspector)
        return;
    if (!show) {
        m_pWellInspector->ShowFromApplication(false);
        return;
    }
    // An inspector already on screen ends the request here, so the other documents' inspectors are
    // not touched either.
    if (m_pWellInspector->IsWindowVisible())
        return;
    // The order matters: View() is dereferenced only after HubView() has proved to be there.
    if (!CSHApp::Get() || !ctx.HubView() || !ctx.View()->GetParentFrame())
        return;
    HideOtherInspectors();
    // For a study the request therefore ends with the inspectors hidden and none shown.
    if (!IsRQS())
        m_pWellInspector->ShowFromApplication(true);
}

void CSHDoc::ToggleWellInspector()
{
    CSHApp* app = CSHApp::Get();
    if (!app || !m_pWellInspector)
        return;
    // The direction comes from the program's flag, not from whether this document's window is
    // visible, so it is the same whichever document gets the command.
    const bool show = !app->m_bShowWellInspector;
    if (show)
        HideOtherInspectors();
    m_pWellInspector->ShowInspector(show);
}

// True means that the id belongs here, not that something was done: with a null pointer or an
// absent dialog the request still counts as answered and the caller's output stays as it was. How
// param and data are cast depends on the request.
bool CSHDoc::EmbeddedRequest(const RequestContext& ctx, int32_t request, intptr_t param, intptr_t data)
{
    CSHDetectorsBlob* plate = GetDetectorsBlob(0);
    switch (request) {
    case SH_CMD_ADDLIBRARYDETECTOR:
    case SH_CMD_GETLIBRARYDETECTOR:
    case SH_CMD_GETLIBRARYDETECTORCOUNT:
    case SH_CMD_ADDTASK:
    case SH_CMD_GETTASK:
    case SH_CMD_GETTASKCOUNT:
        // Without the manager only adding a task still works, through the document's own AddTask;
        // the other five requests then write nothing.
        if (m_pDetectorManager)
            m_pDetectorManager->ServeRequest(request, param, data);
        else if (request == SH_CMD_ADDTASK && data)
            AddTask(*reinterpret_cast<const CString*>(data));
        return true;
    case SH_CMD_GETDOCDETECTOR:
        if (plate && data)
            plate->GetDetectorAt(static_cast<int>(param), *reinterpret_cast<TAGPROBE*>(data));
        return true;
    case SH_CMD_GETDOCDETECTORCOUNT:
        if (plate)
            PutOut(data, plate->GetCount());
        return true;
    case SH_CMD_GETDETECTORBYNAME:
        // The name comes in param and the record goes out through data as a copy. An unknown name
        // leaves the caller's record unchanged.
        if (param && data)
            if (const TAGPROBE* found = FindPlateDetector(reinterpret_cast<const char*>(param)))
                *reinterpret_cast<TAGPROBE*>(data) = *found;
        return true;
    case SH_CMD_GETDOCDETECTORNAMES:
        // Every viewer refill asks: the names are read in place.
        if (plate && param) {
            // Here the list comes in param, not in data. Names are appended without clearing: a
            // list holding 2 names and a plate with 3 detectors give 5 entries.
            auto& names = *reinterpret_cast<CStringList*>(param);
            for (int i = 0; i < plate->GetCount(); ++i)
                names.emplace_back(ArrayText(plate->RecordAt(i).name));
        }
        return true;
    case SH_CMD_ADDLIBRARYMARKER:
    case SH_CMD_GETLIBRARYMARKER:
    case SH_CMD_GETLIBRARYMARKERCOUNT:
        if (m_pMarkerManager)
            m_pMarkerManager->ServeRequest(request, param, data);
        return true;
    case SH_CMD_RUNSTARTED:
    case SH_CMD_RUNFINISHED: {
        // A start locks and a finish unlocks, in the inspector and the Detector Manager alike, so
        // the two places agree on whether the plate may be edited.
        const bool locked = request == SH_CMD_RUNSTARTED;
        if (m_pWellInspector)
            m_pWellInspector->SetPlateLocked(locked ? 1 : 0);
        if (m_pDetectorManager)
            m_pDetectorManager->SetPlateLocked(locked);
        // The run state's own part follows.
        return false;
    }
    case SH_CMD_SETINSPECTORMARKERMODE:
    case SH_CMD_SETINSPECTORPOSNEGMODE:
    case SH_CMD_SETINSPECTORALTPOSNEGMODE:
        if (m_pWellInspector) {
            const int value = static_cast<int>(data);
            if (request == SH_CMD_SETINSPECTORMARKERMODE)
                m_pWellInspector->SetMarkerMode(value);
            else if (request == SH_CMD_SETINSPECTORPOSNEGMODE)
                m_pWellInspector->SetPosNegMode(value);
            else
                m_pWellInspector->SetAltPosNegMode(value);
            // Runs after whichever of the three modes was set.
            m_pWellInspector->RestorePlacement();
        }
        return true;
    case SH_CMD_GETWELLTEXT:
        if (data && m_pWellInspector)
            *reinterpret_cast<CString*>(data) = m_pWellInspector->GetWellText(param != 0);
        return true;
    case SH_CMD_OMITWELL:
        if (m_pWellInspector)
            m_pWellInspector->OmitSelectedWells(static_cast<int>(param));
        return true;
    case SH_CMD_SHOWWELLINSPECTOR:
        ShowInspectorForApplication(ctx, data != 0);
        return true;
    default:
        return false;
    }
}

// A linear search that returns the first match, so of two records with one name the later is never
// found. The result points into the plate's list: use it at once and do not keep it across changes
// to that list.
const TAGPROBE* CSHDoc::FindPlateDetector(std::string_view name) const
{
    const CSHDetectorsBlob* plate = GetDetectorsBlob(0);
    if (!plate)
        return nullptr;
    for (int i = 0; i < plate->GetCount(); ++i)
        if (const TAGPROBE& d = plate->RecordAt(i); name == ArrayText(d.name))
            return &d;
    return nullptr;
}

// ---- what the plate setup code asks of the embedded libraries ----

bool CSHDoc::IsKnownTask(const CString& name) { return m_pDetectorManager && m_pDetectorManager->HasTask(name); }

void CSHDoc::GetDefaultTask(CString& task)
{
    if (m_pDetectorManager)
        m_pDetectorManager->GetDefaultTask(task);
    else
        task = "Unknown";
}

// Without an inspector the mode counts as off.
bool CSHDoc::IsInspectorMarkerMode() { return m_pWellInspector && m_pWellInspector->GetMarkerMode() != 0; }

bool CSHDoc::IsInspectorAltPosNegMode() { return m_pWellInspector && m_pWellInspector->GetAltPosNegMode() != 0; }

// False means either that there is no manager or that the manager refused the list.
bool CSHDoc::SetPlateDetectors(std::vector<TAGPROBE>& detectors)
{
    return m_pDetectorManager && m_pDetectorManager->SetPlateDetectors(detectors);
}

// An invalid name is dropped without a message.
void CSHDoc::AddDye(const CString& name)
{
    if (IsValidName(name) && m_pDyeManager)
        m_pDyeManager->AddDye(name);
}

void CSHDoc::RefreshWellInspectorDyes()
{
    if (m_pWellInspector)
        m_pWellInspector->FillPassiveReferenceCombo();
}

bool CSHDoc::AddMarker(const TAGMARKER& marker)
{
    return AddMarker(marker, m_pDetectorManager ? &m_pDetectorManager->Library() : nullptr);
}

bool CSHDoc::ImportMarkersFromDetectors(std::vector<TAGPROBE>& detectors, int& count)
{
    if (!m_pMarkerStore)
        return false;
    // The old markers are gone before the pairing starts, so they do not come back if it returns
    // false.
    m_pMarkerStore->RemoveAll();
    // The leading :: is needed: inside the class the plain name would find the member functions
    // instead of the free function.
    return ::ImportMarkersFromDetectors(*m_pMarkerStore, detectors.data(), detectors.size(), count);
}

// ---- the managers run from the menus ----

void CSHDoc::OpenDetectorManager()
{
    if (!m_pDetectorManager)
        return;
    // The document is set again before each run, while the comment and dye dialogs rely on the one
    // set when they were made.
    m_pDetectorManager->SetDocument(this);
    m_pDetectorManager->DoModal();
}

void CSHDoc::OpenMarkerManager()
{
    if (!m_pMarkerManager)
        return;
    m_pMarkerManager->SetDocument(this);
    m_pMarkerManager->DoModal();
}

void CSHDoc::OpenComments()
{
    if (m_pCommentDlg)
        m_pCommentDlg->DoModal();
}

void CSHDoc::OpenDyeManager()
{
    if (m_pDyeManager)
        m_pDyeManager->DoModal();
}
