/*
 * Holds a document's base behaviour: its path, title, modified flag, list of views and the order
 * in which it closes. Two replaceable callbacks link it to the rest of the program, one taking
 * recent file paths and one closing a view's frame. Either may be unset, and is then skipped.
 */
#include "Document.h"

#include "DocTemplate.h"

#include <algorithm>

namespace {

std::function<void(const std::string&)>& RecentFileSink()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}

std::function<void(CView*)>& ViewFrameCloser()
{
    static std::function<void(CView*)> closer;
    return closer;
}

} // namespace

void orvex::fw::SetRecentFileSink(std::function<void(const std::string&)> sink) { RecentFileSink() = std::move(sink); }

void orvex::fw::AddToRecentFileList(const std::string& path)
{
    if (RecentFileSink())
        RecentFileSink()(path);
}

void orvex::fw::SetViewFrameCloser(std::function<void(CView*)> closer) { ViewFrameCloser() = std::move(closer); }

CDocument::CDocument() = default;
CDocument::~CDocument()
{
    // The templates forget it.
    orvex::fw::DocumentDestroyed(this);
}

void CDocument::SetPathName(const std::string& path, bool addToRecentFiles)
{
    m_strPathName = path;
    // Only a forward slash separates: "/data/plan.txt" gives the title "plan.txt", and a path
    // without a slash is the title whole.
    const size_t slash = path.find_last_of('/');
    SetTitle(slash == std::string::npos ? path : path.substr(slash + 1));
    if (addToRecentFiles)
        orvex::fw::AddToRecentFileList(path);
}

BOOL CDocument::IsModified() { return m_bModified; }

void CDocument::SetModifiedFlag(BOOL modified) { m_bModified = modified; }

BOOL CDocument::OnNewDocument()
{
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

// The base version reads nothing from the path; it leaves an empty, unmodified document and
// reports success.
BOOL CDocument::OnOpenDocument(const char*)
{
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(const char*)
{
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::OnCloseDocument()
{
    // A frame's destruction removes its view from the list, so walk a copy.
    const bool autoDelete = m_bAutoDelete;
    m_bAutoDelete = false; // the views' going must not delete the document under us
    const std::vector<CView*> views = m_views;
    for (CView* view : views)
        if (ViewFrameCloser())
            ViewFrameCloser()(view);
    // Views still listed, as when no closer is set, are dropped from the list but not deleted.
    m_views.clear();
    m_bAutoDelete = autoDelete;
    DeleteContents();
    // With the flag set the object no longer exists on return, so a caller must not touch it;
    // otherwise it lives on without views.
    if (m_bAutoDelete)
        delete this;
}

// TRUE lets a close go on whatever the modified flag says; FALSE stops a frame's close handler and
// SaveAllModified.
BOOL CDocument::SaveModified() { return TRUE; }

void CDocument::SetTitle(const std::string& title) { m_strTitle = title; }

void CDocument::AddView(CView* view)
{
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CDocument::RemoveView(CView* view) { m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end()); }
