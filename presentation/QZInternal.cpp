/*
 * Makes the viewer and container panels for a shell and keeps one chart binding that its
 * presentation objects share. CreateDataPresentation builds the binding on first use and lends it
 * to the new CQZInternal, whose constructor and destructor keep the live count.
 * DestroyDataPresentation releases the binding once that count is back to zero. The makers
 * construct a panel and pass it to CreatePresentationPanel, which either creates its window or
 * deletes it.
 */
#include "QZInternal.h"

#include "Panel.h"
#include "QZCollapsablePanel.h"
#include "QZSetupViewer.h"
#include "QZTabPanel.h"
#include "QZAmpViewer.h"
#include "QZMCViewer.h"
#include "QZMeltingViewer.h"
#include "QZSpectraViewer.h"
#include "Util.h"

namespace {

int g_livePresentations = 0; // main thread only
CPresentationApp g_app;

CXErr CreateFailed() { return CXErr(108); }
constexpr UINT kPanelControlId = 0xFFFF;

} // namespace

CPresentationApp::~CPresentationApp() = default;

CPresentationApp& GetPresentationApp() { return g_app; }

CQZInternal::CQZInternal(CXDispatch* host, CPresentationGraphics* graphics) : m_pShell(host), m_pGraphics(graphics)
{
    ++g_livePresentations;
}

CQZInternal::~CQZInternal() { --g_livePresentations; }

int CQZInternal::GetLiveCount() { return g_livePresentations; }

CXErr CreatePresentationPanel(IPanel* panel, DWORD style, const RECT& r, CWnd* parent, IPanel** out)
{
    if (!panel)
        return CreateFailed();
    // The panel belongs to this function from the call on, so a maker must not touch it after a
    // failure.
    if (!panel->Create("", style, r, parent, kPanelControlId, nullptr)) {
        delete panel;
        return CreateFailed();
    }
    if (out)
        *out = panel;
    return CXErr(0);
}

// Each maker gives its panel here once that panel exists in this library;
// until then it answers as a failed creation.
CXErr CQZInternal::CreateSpectralViewer(const RECT& r, CWnd* parent, IPanel** out)
{
    return CreatePresentationPanel(new CQZSpectraViewer(this), WS_CHILD, r, parent, out);
}

CXErr CQZInternal::CreateMCViewer(const RECT& r, CWnd* parent, IPanel** out)
{
    return CreatePresentationPanel(new CQZMCViewer(this), WS_CHILD, r, parent, out);
}

CXErr CQZInternal::CreateClippedViewer(const RECT& r, CWnd* parent, IPanel** out)
{
    // The amplification viewer's Init runs before its window is made; a
    // false answer is a failed creation.
    auto* viewer = new CQZAmpViewer(this);
    if (!viewer->Init()) {
        delete viewer;
        // The null pointer sends this failure through the first test in CreatePresentationPanel,
        // so the caller gets the same 108 as for a window that could not be made.
        viewer = nullptr;
    }
    return CreatePresentationPanel(viewer, WS_CHILD, r, parent, out);
}

CXErr CQZInternal::CreateSetupViewer(const RECT& r, CWnd* parent, IPanel** out)
{
    return CreatePresentationPanel(new CQZSetupViewer(this), WS_CHILD | WS_DLGFRAME, r, parent, out);
}

CXErr CQZInternal::CreateResultsPanel(const RECT& r, CWnd* parent, IPanel** out)
{
    return CreatePresentationPanel(new CQZResultsPanel(this), WS_CHILD, r, parent, out);
}

CXErr CQZInternal::CreateTabPanel(const RECT& r, CWnd* parent, IPanel** out)
{
    // Receives the shell itself, where the viewers receive this object.
    return CreatePresentationPanel(new CQZTabPanel(m_pShell), WS_CHILD, r, parent, out);
}

CXErr CQZInternal::CreateCollapsablePanel(const RECT& r, CWnd* parent, IPanel** out)
{
    return CreatePresentationPanel(new CQZCollapsablePanel(m_pShell), WS_CHILD, r, parent, out);
}

CXErr CQZInternal::CreateMeltingViewer(const RECT& r, CWnd* parent, IPanel** out)
{
    return CreatePresentationPanel(new CQZMeltingViewer(this), WS_CHILD, r, parent, out);
}

extern "C" IQZ* CreateDataPresentation(CXDispatch* host)
{
    CPresentationApp& app = GetPresentationApp();
    if (!app.m_pGraphics) {
        // Held locally until INIT answers 0. After a failure the application still has no binding,
        // and the next call tries again from the start.
        auto graphics = std::make_unique<CPresentationGraphics>();
        if (graphics->INIT(GetProgramFolder().c_str()) != 0)
            return nullptr;
        app.m_pGraphics = std::move(graphics);
    }
    return new CQZInternal(host, app.m_pGraphics.get());
}

extern "C" void DestroyDataPresentation(IQZ* qz)
{
    if (!qz)
        return;
    // Must come before the count is tested, because the destructor lowers it; tested earlier, the
    // last object would still count as 1 and the binding would stay.
    delete qz;
    if (g_livePresentations == 0)
        GetPresentationApp().m_pGraphics.reset();
}
