// What the application asks of a document template. The multi-document
// template that ties a document class to its frame and view is built on it.
#pragma once

#include "Wnd.h"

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
