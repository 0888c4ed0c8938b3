/*
 * Handles help and activation for a document window. The help command takes the active document
 * through DocumentType and then HelpTopicOfType to a topic number; no document gives type 0 and so
 * topic 0. On activation the main frame is told which tool bar to show, the study one for an IsRQS
 * document.
 */
#include "ChildFrm.h"

#include "App.h"
#include "CSHDoc.h"
#include "MainFrm.h"
#include "ShellResources.h"

#include <QMdiSubWindow>

int HelpTopicOfType(int type)
{
    switch (type) {
    case 950: return 1000;
    case 951: return 1010;
    case 1000: return 1030;
    case 1001: return 1040;
    case 1002: return 1050;
    case 1003: return 1060;
    // Out of line with 1000 to 1003, which give 1030 to 1060, so the topic cannot be computed from
    // the type.
    case 1004: return 1020;
    default: return 0;
    }
}

int DocumentType(const CSHDoc* doc)
{
    if (!doc)
        return 0;
    if (doc->IsBackground())
        return 950;
    if (doc->IsDyecal())
        return 951;
    if (doc->IsAQ())
        return 1000;
    if (doc->IsRQP())
        return 1001;
    if (doc->IsRQS())
        return 1002;
    if (doc->IsAD())
        return 1003;
    if (doc->IsPM())
        return 1004;
    return 0;
}

CChildFrame::CChildFrame()
{
    OnCommandId(orvex::shell::ID_HELP_CONTENTS, [this] {
        const CSHDoc* doc = GetSHDocument();
        if (CWinApp* app = AfxGetApp())
            app->WinHelp(static_cast<uintptr_t>(HelpTopicOfType(DocumentType(doc))), 1);
    });
}

CSHDoc* CChildFrame::GetSHDocument() const { return dynamic_cast<CSHDoc*>(GetActiveDocument()); }

void CChildFrame::OnMDIActivate(bool activate, CMDIChildWnd* activated, CMDIChildWnd* deactivated)
{
    CMDIChildWnd::OnMDIActivate(activate, activated, deactivated);
    // The window losing the activation leaves the bar to the one gaining it.
    if (!activate)
        return;
    if (auto* main = dynamic_cast<CMainFrame*>(GetMDIFrame())) {
        CSHDoc* doc = GetSHDocument();
        main->ShowToolBar(doc && doc->IsRQS());
    }
}

