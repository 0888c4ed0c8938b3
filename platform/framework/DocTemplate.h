// What the application asks of a document template. The multi-document
// template that ties a document class to its frame and view is built on it.
#pragma once

#include "Menu.h"
#include "Wnd.h"

#include <functional>

#include <string>
#include <vector>

class CDocument;

class CDocTemplate : public CCmdTarget {
public:
    ~CDocTemplate() override = default;
    // With a path the document is opened from it, without one a new one is
    // made; null when that failed.
    virtual CDocument* OpenDocumentFile(const char* path, bool makeVisible = true) = 0;
    virtual void CloseAllDocuments(bool endSession) = 0;
    virtual bool SaveAllModified() = 0;
    virtual std::vector<CDocument*> GetDocuments() const = 0;
};

class CMDIChildWnd;
class CMDIFrameWnd;
class CView;

// Ties a document class to its child frame and view in the main frame:
// documents made or opened here get a frame with one view, titles and the
// template's menu.
class CMultiDocTemplate : public CDocTemplate {
public:
    using DocumentFactory = std::function<CDocument*()>;
    using FrameFactory = std::function<CMDIChildWnd*()>;
    using ViewFactory = std::function<CView*()>;

    // The menu (owned from here on) shows while one of its frames is active.
    CMultiDocTemplate(UINT resourceId, HMENU menu, DocumentFactory document, FrameFactory frame, ViewFactory view);
    ~CMultiDocTemplate() override;

    UINT GetResourceId() const { return m_nIDResource; }
    HMENU GetSharedMenu() const { return m_hMenuShared; }
    // The document kind's name in default titles ("" gives the untitled text).
    std::string m_strDocName;
    // The default title without a document name.
    std::string m_strUntitled = "Untitled";
    UINT m_nUntitledCount = 0;

    CDocument* OpenDocumentFile(const char* path, bool makeVisible = true) override;
    void CloseAllDocuments(bool endSession) override;
    bool SaveAllModified() override;
    std::vector<CDocument*> GetDocuments() const override { return m_docs; }

    virtual CDocument* CreateNewDocument();
    // A child frame with a view on the document in the main frame; null when
    // it cannot be made.
    virtual CMDIChildWnd* CreateNewFrame(CDocument* document);
    virtual void InitialUpdateFrame(CMDIChildWnd* frame, CDocument* document, bool makeVisible = true);
    virtual void SetDefaultTitle(CDocument* document);
    // A message the framework gives (61700 "Failed to create the document.").
    virtual void ReportCreateFailure();

    void AddDocument(CDocument* document);
    void RemoveDocument(CDocument* document);
    // The frame of a view (null when it has none here).
    static CMDIChildWnd* FrameOfView(CView* view);

private:
    UINT m_nIDResource;
    HMENU m_hMenuShared;
    DocumentFactory m_document;
    FrameFactory m_frame;
    ViewFactory m_view;
    std::vector<CDocument*> m_docs;
};

namespace orvex::fw {
// Every template forgets a document that goes (its destructor tells).
void DocumentDestroyed(CDocument* document);
// The frame new child frames go into (the main frame by default).
CMDIFrameWnd* DocumentFrameHost();
} // namespace orvex::fw
