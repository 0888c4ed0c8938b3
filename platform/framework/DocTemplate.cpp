/*
 * Makes documents together with their frame and view, and closes or saves them as a group. Opening
 * runs in a fixed order: document, frame and view, contents, then the frame's initial update. Each
 * template lists its documents without being told by them directly: a dying document reaches every
 * template through DocumentDestroyed, which walks the shared list of live templates. The
 * constructor enters a template in that list and the destructor takes it out.
 */
#include "DocTemplate.h"

#include "App.h"
#include "Document.h"
#include "Frame.h"

#include <algorithm>
#include <mutex>

namespace {

std::vector<CMultiDocTemplate*>& Templates()
{
    static std::vector<CMultiDocTemplate*> templates;
    return templates;
}

void InstallFrameCloser()
{
    static std::once_flag once;
    // The first template built installs the closer and later ones leave it alone. The lambda
    // captures nothing, so it stays valid after that template is gone.
    std::call_once(once, [] {
        // A closing document takes its views' frames with it.
        orvex::fw::SetViewFrameCloser([](CView* view) {
            if (CMDIChildWnd* frame = CMultiDocTemplate::FrameOfView(view))
                delete frame;
        });
    });
}

} // namespace

namespace orvex::fw {

void DocumentDestroyed(CDocument* document)
{
    for (CMultiDocTemplate* t : Templates())
        t->RemoveDocument(document);
}

CMDIFrameWnd* DocumentFrameHost()
{
    CWinApp* app = AfxGetApp();
    // The application's main window wins if it is an MDI frame, else the framework's main window
    // is tried. When neither is one the result is null, and CreateNewFrame then fails.
    auto* frame = app ? dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd) : nullptr;
    return frame ? frame : dynamic_cast<CMDIFrameWnd*>(GetMainWnd());
}

} // namespace orvex::fw

CMultiDocTemplate::CMultiDocTemplate(UINT resourceId, HMENU menu, DocumentFactory document, FrameFactory frame,
                                     ViewFactory view)
    : m_nIDResource(resourceId), m_hMenuShared(menu), m_document(std::move(document)), m_frame(std::move(frame)),
      m_view(std::move(view))
{
    InstallFrameCloser();
    Templates().push_back(this);
}

CMultiDocTemplate::~CMultiDocTemplate()
{
    // Must leave the list here, or the next document to die would call RemoveDocument on a
    // destroyed template.
    std::erase(Templates(), this);
    CMenu shared;
    if (shared.Attach(m_hMenuShared))
        shared.DestroyMenu();
}

void CMultiDocTemplate::AddDocument(CDocument* document)
{
    if (document && std::find(m_docs.begin(), m_docs.end(), document) == m_docs.end())
        m_docs.push_back(document);
}

void CMultiDocTemplate::RemoveDocument(CDocument* document) { std::erase(m_docs, document); }

CMDIChildWnd* CMultiDocTemplate::FrameOfView(CView* view) { return view ? view->GetParentFrame() : nullptr; }

CDocument* CMultiDocTemplate::CreateNewDocument()
{
    CDocument* doc = m_document ? m_document() : nullptr;
    if (doc)
        AddDocument(doc);
    return doc;
}

CMDIChildWnd* CMultiDocTemplate::CreateNewFrame(CDocument* document)
{
    CMDIFrameWnd* host = orvex::fw::DocumentFrameHost();
    if (!host || !m_frame || !m_view)
        return nullptr;
    CMDIChildWnd* frame = m_frame();
    // Without a frame no view is made, so the cleanup below handles either one missing: deleting a
    // null pointer does nothing.
    CView* view = frame ? m_view() : nullptr;
    if (!frame || !view) {
        delete view;
        delete frame;
        return nullptr;
    }
    frame->SetSharedMenu(m_hMenuShared);
    if (!frame->CreateChild(host, view, document, document ? document->GetTitle() : std::string())) {
        delete view;
        delete frame;
        return nullptr;
    }
    if (document)
        document->AddView(view);
    // Answers true when the frame is gone and false when it stays. A frame with no document, or
    // one of several on the same document, is simply deleted; only the last view's frame asks to
    // save and closes the document.
    frame->closeHandler = [](CMDIChildWnd* f) {
        CDocument* doc = f->GetActiveDocument();
        if (!doc) {
            delete f;
            return true;
        }
        if (doc->GetViews().size() > 1) {
            delete f;
            return true;
        }
        if (!doc->SaveModified())
            return false;
        // The document may still refuse (a question answered No): then it
        // keeps its frame, and the frame must stay as it is.
        const HWND self = f->GetSafeHwnd();
        doc->OnCloseDocument(); // takes the frame with it when it closes
        return !CWnd::IsWindow(self);
    };
    return frame;
}

void CMultiDocTemplate::InitialUpdateFrame(CMDIChildWnd* frame, CDocument* document, bool makeVisible)
{
    if (frame)
        frame->InitialUpdateFrame(document, makeVisible);
}

void CMultiDocTemplate::SetDefaultTitle(CDocument* document)
{
    if (!document)
        return;
    if (m_strDocName.empty())
        document->SetTitle(m_strUntitled);
    else
        document->SetTitle(m_strDocName + std::to_string(m_nUntitledCount + 1));
}

void CMultiDocTemplate::ReportCreateFailure()
{
    orvex::Presenter().MessageBox(nullptr, "Failed to create the document.", "", orvex::mb::ICONEXCLAMATION);
}

CDocument* CMultiDocTemplate::OpenDocumentFile(const char* path, bool makeVisible)
{
    CDocument* doc = CreateNewDocument();
    if (!doc) {
        ReportCreateFailure();
        return nullptr;
    }
    const bool autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = false; // a failed frame must not take the document
    CMDIChildWnd* frame = CreateNewFrame(doc);
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        ReportCreateFailure();
        delete doc;
        return nullptr;
    }
    auto fail = [&] {
        delete frame;
        delete doc;
        return nullptr;
    };
    if (!path) {
        SetDefaultTitle(doc);
        if (!makeVisible)
            doc->m_bEmbedded = true;
        if (!doc->OnNewDocument())
            return fail();
        // Counted only once OnNewDocument has succeeded, so a failed attempt leaves its number for
        // the next document.
        ++m_nUntitledCount;
    } else {
        orvex::BusyScope busy;
        if (!doc->OnOpenDocument(path))
            return fail();
        // Set after the load, so a path that could not be opened does not become the document's
        // path or title.
        doc->SetPathName(path);
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

void CMultiDocTemplate::CloseAllDocuments(bool)
{
    // Closing can delete a document, which removes it from m_docs through DocumentDestroyed, so
    // the loop walks a copy. The search in m_docs skips pointers whose document went during an
    // earlier close.
    const std::vector<CDocument*> docs = m_docs;
    for (CDocument* d : docs)
        if (std::find(m_docs.begin(), m_docs.end(), d) != m_docs.end())
            d->OnCloseDocument();
}

bool CMultiDocTemplate::SaveAllModified()
{
    const std::vector<CDocument*> docs = m_docs;
    // Stops at the first refusal, leaving later documents unasked. Membership is checked before
    // each call, as the copy may hold a document that has gone since.
    for (CDocument* d : docs)
        if (std::find(m_docs.begin(), m_docs.end(), d) != m_docs.end() && !d->SaveModified())
            return false;
    return true;
}
