/*
 * Opens a file or makes a new document, with its frame and title. The order is document, frame,
 * load or new, first update, then the title with the kind's caption. A failure on the way returns
 * null. Callers set m_bFromPathMode before each open, since it picks the title and marks the
 * document.
 */
#include "SHMultiDocTemplate.h"

#include "CSHApp.h"
#include "App.h"
#include "CSHDoc.h"
#include "Frame.h"
#include "ShellResources.h"
#include "Util.h"

SHMultiDocTemplate::SHMultiDocTemplate(UINT resourceId, HMENU menu, DocumentFactory document, FrameFactory frame,
                                       ViewFactory view)
    : CMultiDocTemplate(resourceId, menu, std::move(document), std::move(frame), std::move(view))
{
    m_strUntitled = orvex::shell::LoadShellString(61443);
}

void SHMultiDocTemplate::CloseAllDocuments(bool endSession)
{
    // Set before the base closes anything; while it is set, command lines from a second start are
    // not accepted.
    if (CSHApp* app = CSHApp::Get())
        app->m_bClosingAll = true;
    CMultiDocTemplate::CloseAllDocuments(endSession);
}

void SHMultiDocTemplate::InitialUpdateFrame(CMDIChildWnd* frame, CDocument* document, bool makeVisible)
{
    CMultiDocTemplate::InitialUpdateFrame(frame, document, makeVisible);
    // Until this is cleared, File > New only beeps and a termination signal keeps waiting, so the
    // base's update comes first.
    if (CSHApp* app = CSHApp::Get())
        app->m_bCreatingDocument = false;
}

void SHMultiDocTemplate::SetDefaultTitle(CDocument* document)
{
    if (!document)
        return;
    // The count still excludes this document, hence the + 1: after two, the name "Doc" gives
    // "Doc3".
    if (m_strDocName.empty())
        document->SetTitle(orvex::shell::LoadShellString(61443));
    else
        document->SetTitle(m_strDocName + std::to_string(m_nUntitledCount + 1));
}

void SHMultiDocTemplate::ReportCreateFailure()
{
    CWinApp* app = AfxGetApp();
    orvex::Presenter().MessageBox(nullptr, orvex::shell::LoadShellString(61700), app ? app->m_pszAppName : "",
                                  orvex::mb::ICONEXCLAMATION);
}

CDocument* SHMultiDocTemplate::OpenDocumentFile(const char* path, bool makeVisible)
{
    CDocument* doc = CreateNewDocument();
    if (!doc) {
        ReportCreateFailure();
        return nullptr;
    }
    auto* shDoc = dynamic_cast<CSHDoc*>(doc);
    if (shDoc)
        shDoc->m_bPureDyeDocument = m_bFromPathMode;
    std::string fromPathTitle;
    if (m_bFromPathMode)
        fromPathTitle = ReadPureDyeFilePath();

    const bool autoDelete = doc->m_bAutoDelete;
    // Auto-delete is off while the frame is made, so a frame that fails cannot take the document
    // with it before the delete below.
    doc->m_bAutoDelete = false;
    CMDIChildWnd* frame = CreateNewFrame(doc);
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        ReportCreateFailure();
        delete doc;
        return nullptr;
    }
    auto fail = [&]() -> CDocument* {
        delete frame;
        delete doc;
        return nullptr;
    };
    if (path) {
        orvex::BusyScope busy;
        if (!doc->OnOpenDocument(path))
            return fail();
        doc->SetPathName(path);
    } else {
        if (m_bFromPathMode)
            doc->SetTitle(fromPathTitle);
        else
            SetDefaultTitle(doc);
        if (!makeVisible)
            doc->m_bEmbedded = true;
        if (!doc->OnNewDocument())
            return fail();
        // Counted only after OnNewDocument succeeds, so a failed one uses up no number.
        ++m_nUntitledCount;
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    if (path)
        doc->SetModifiedFlag(FALSE);
    const std::string caption = shDoc ? shDoc->GetKindCaption() : std::string();
    doc->SetTitle(doc->GetTitle() + " " + caption);
    frame->SetTitle(doc->GetTitle());
    return doc;
}
