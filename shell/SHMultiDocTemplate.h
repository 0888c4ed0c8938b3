// The program's document template: CSHDoc in a CChildFrame with a CSHView,
// titled by the document's kind, with a from-path mode for the documents
// that the Pure Spectra Calibration Manager makes.
#pragma once

#include "DocTemplate.h"

class SHMultiDocTemplate : public CMultiDocTemplate {
public:
    SHMultiDocTemplate(UINT resourceId, HMENU menu, DocumentFactory document, FrameFactory frame, ViewFactory view);

    CDocument* OpenDocumentFile(const char* path, bool makeVisible = true) override;
    void CloseAllDocuments(bool endSession) override;
    void InitialUpdateFrame(CMDIChildWnd* frame, CDocument* document, bool makeVisible = true) override;
    void SetDefaultTitle(CDocument* document) override;
    void ReportCreateFailure() override;

    bool m_bFromPathMode = false;
};
