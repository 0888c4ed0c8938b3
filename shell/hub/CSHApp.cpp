/*
 * Keeps one instrument plug-in for the whole program and hands its connection to one document at a
 * time, next to the list of open documents. LoadInstrument creates the object on first use and
 * attaches the asking document. ConnectDocument then gives the connection to the first document
 * that asks once the camera is up, and the busy flag and status text describe that document.
 * Detach and close requests from another document return without effect.
 */
#include "CSHApp.h"

#include "CSHDoc.h"
#include "HubInternal.h"

#include "IDC.h"
#include "Util.h"

#include <algorithm>

const char kStatusConnected[] = "Connected";
const char kStatusDisconnected[] = "Disconnected";
const char kStatusRunning[] = "Running";

namespace {

CSHApp* g_app = nullptr;

} // namespace

CSHApp::CSHApp()
{
    // The first application object made stays the one Get returns; a second neither replaces it
    // nor clears it when destroyed.
    if (!g_app)
        g_app = this;
}

CSHApp::~CSHApp()
{
    // Get still returns this object while the plug-in is disposed of.
    UnloadInstrument();
    if (g_app == this)
        g_app = nullptr;
}

CSHApp* CSHApp::Get() { return g_app; }

void CSHApp::WriteProfileString(const char* section, const char* entry, const CString& value)
{
    (void)section;
    (void)entry;
    (void)value;
}

// ---------------------------------------------------------------- instrument

bool CSHApp::LoadInstrument(CSHDoc* document, const CString& path)
{
    // After a successful load the path is ignored: later calls just attach their document to the
    // existing object.
    if (!m_hInstrumentLibrary && !m_pInstrument) {
        m_hInstrumentLibrary = HubLoadModule(path);
        if (!m_hInstrumentLibrary)
            return false;
        auto create = reinterpret_cast<DCCreateInstrumentProc>(HubFindEntry(m_hInstrumentLibrary, kDCCreateInstrumentName));
        int answer = -1;
        if (create) {
            try {
                answer = create(&m_pInstrument, nullptr);
            } catch (...) {
                answer = -1;
            }
        }
        // 0 is the one answer taken as success. A throw counts as -1, and an object left by a
        // refused creation is disposed of through UnloadInstrument.
        if (!create || answer != 0) {
            UnloadInstrument();
            return false;
        }
    }
    if (m_pInstrument)
        m_pInstrument->Attach(document);
    return true;
}

void CSHApp::UnloadInstrument()
{
    // The dispose entry lives in the library, so this comes before HubFreeModule.
    if (m_hInstrumentLibrary && m_pInstrument) {
        if (auto dispose =
                reinterpret_cast<DCDisposeInstrumentProc>(HubFindEntry(m_hInstrumentLibrary, kDCDisposeInstrumentName))) {
            try {
                dispose(&m_pInstrument);
            } catch (...) {
            }
        }
    }
    // A failed creation may leave an object behind that nobody can
    // dispose of any more: it is forgotten with its library.
    m_pInstrument = nullptr;
    m_pConnectedDoc = nullptr;
    m_bBusy = false;
    HubFreeModule(m_hInstrumentLibrary);
    m_hInstrumentLibrary = nullptr;
}

void CSHApp::ConnectDocument(CSHDoc* document)
{
    if (m_pInstrument && m_pInstrument->IsCameraInitialized()) {
        // A second document asking while one is connected changes nothing, not even the status
        // text.
        if (!m_pConnectedDoc) {
            m_pConnectedDoc = document;
            m_ConnectedName = document ? document->GetTitle() : CString();
            SetStatusText(kStatusConnected);
        }
        return;
    }
    SetStatusText(kStatusDisconnected);
}

void CSHApp::DetachDocument(CSHDoc* document)
{
    // With nobody connected a null document would equal m_pConnectedDoc, so null is refused first.
    if (!document || document != m_pConnectedDoc)
        return;
    if (m_pInstrument)
        m_pInstrument->Detach();
    m_pConnectedDoc = nullptr;
    SetStatusText(kStatusDisconnected);
}

void CSHApp::CloseDocument(CSHDoc* document)
{
    if (!document || document != m_pConnectedDoc)
        return;
    if (m_pInstrument) {
        // The run is stopped and the instrument reset while the document is still attached.
        m_pInstrument->Stop(0);
        m_pInstrument->Reset(true);
        m_pInstrument->Detach();
    }
    m_pConnectedDoc = nullptr;
    m_bBusy = false;
    SetStatusText(kStatusDisconnected);
}

void CSHApp::SetStatusRunning()
{
    m_bBusy = true;
    SetStatusText(CString(kStatusRunning) + " " + m_ConnectedName);
}

void CSHApp::SetStatusConnected()
{
    m_bBusy = false;
    SetStatusText(CString(kStatusConnected) + " to " + m_ConnectedName);
}

void CSHApp::ConnectedDocumentRenamed(CSHDoc* document, const CString& path)
{
    if (!IsConnected(document))
        return;
    // "/data/run7.kvr" gives "run7.kvr"; a path without a slash is taken whole.
    const size_t slash = path.find_last_of('/');
    m_ConnectedName = slash == CString::npos ? path : path.substr(slash + 1);
    SetStatusText(CString(kStatusConnected) + " to " + m_ConnectedName);
}

// ---------------------------------------------------------------- study application

void CSHApp::NoteStudyApplication()
{
    orvex::hub::ForEachApplicationModule(GetApplicationPlugInFolder(), [this](const CString& path, const TAGAPPINFO& info) {
        // The About box reads the file's version block.
        if (info.nType == kAppTypeRQStudy) {
            m_bStudyAppFound = true;
            m_StudyAppFile = path;
        }
        return false;
    });
}

// ---------------------------------------------------------------- documents

void CSHApp::AddDocument(CSHDoc* document)
{
    // Null and repeated documents are ignored, so one RemoveDocument is enough.
    if (document && std::find(m_documents.begin(), m_documents.end(), document) == m_documents.end())
        m_documents.push_back(document);
}

void CSHApp::RemoveDocument(CSHDoc* document)
{
    m_documents.erase(std::remove(m_documents.begin(), m_documents.end(), document), m_documents.end());
}
