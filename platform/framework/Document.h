// The document of the document/view framework: its path, title, modified
// flag and views, and the overridable steps a document goes through. The
// window half (frames, views, templates) builds on this and closes the
// views' frames when a document closes.
#pragma once

#include "Wnd.h"

#include <functional>
#include <string>
#include <vector>

class CView;

class CDocument : public CCmdTarget {
public:
    CDocument();
    ~CDocument() override;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    // The overridable steps, in this order.
    // Stores the full path and takes its file name as the title; adds it to
    // the recent files when asked.
    virtual void SetPathName(const std::string& path, bool addToRecentFiles = true);
    virtual BOOL IsModified();
    virtual void SetModifiedFlag(BOOL modified = TRUE);
    // Empties the document and marks it unmodified: TRUE.
    virtual BOOL OnNewDocument();
    // Empties the document and marks it unmodified: TRUE (documents read
    // their files themselves).
    virtual BOOL OnOpenDocument(const char* path);
    // Marks the document unmodified: TRUE.
    virtual BOOL OnSaveDocument(const char* path);
    // Closes the views' frames and deletes the document when it deletes
    // itself (the default).
    virtual void OnCloseDocument();
    // Whether the document may close: TRUE; the documents that ask the
    // user override it.
    virtual BOOL SaveModified();
    virtual void DeleteContents() {}

    const std::string& GetPathName() const { return m_strPathName; }
    const std::string& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(const std::string& title);

    // Views, in the order they were added. A view is added once.
    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& GetViews() const { return m_views; }
    CView* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front(); }

    bool m_bAutoDelete = true;
    bool m_bEmbedded = false;

protected:
    std::string m_strPathName;
    std::string m_strTitle;
    BOOL m_bModified = FALSE;

private:
    std::vector<CView*> m_views;
};

namespace orvex::fw {

// Where SetPathName's paths go for the recent-files list; the application
// object installs it (null: nowhere).
void SetRecentFileSink(std::function<void(const std::string& path)> sink);
void AddToRecentFileList(const std::string& path);

// The window half: called by CDocument::OnCloseDocument for each view
// still attached, to destroy that view's frame (null: the views are only
// forgotten).
void SetViewFrameCloser(std::function<void(CView* view)> closer);

} // namespace orvex::fw
