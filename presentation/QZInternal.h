// The library's side of the presentation object, and the library object
// that holds the chart binding every presentation object shares.
#pragma once

#include "IQZ.h"
#include "PresentationGraphics.h"

#include <memory>

class CQZInternal : public IQZ {
public:
    // Owns neither pointer.
    CQZInternal(CXDispatch* host, CPresentationGraphics* graphics);
    ~CQZInternal() override;

    CXErr CreateSpectralViewer(const RECT& r, CWnd* parent, IPanel** out) override;
    CXErr CreateMCViewer(const RECT& r, CWnd* parent, IPanel** out) override;
    CXErr CreateClippedViewer(const RECT& r, CWnd* parent, IPanel** out) override;
    CXErr CreateSetupViewer(const RECT& r, CWnd* parent, IPanel** out) override;
    CXErr CreateResultsPanel(const RECT& r, CWnd* parent, IPanel** out) override;
    CXErr CreateTabPanel(const RECT& r, CWnd* parent, IPanel** out) override;
    CXErr CreateCollapsablePanel(const RECT& r, CWnd* parent, IPanel** out) override;
    CXErr CreateMeltingViewer(const RECT& r, CWnd* parent, IPanel** out) override;
    CXDispatch* GetShellDispatch() override { return m_pShell; }

    // The binding the viewers initialise their graphs with.
    CPresentationGraphics* GetPresentationGraphics() const { return m_pGraphics; }

    // Presentation objects alive in the process.
    static int GetLiveCount();

private:
    CXDispatch* m_pShell;
    CPresentationGraphics* m_pGraphics;
};

// The common end of every maker: creates panel's window (name "", the
// style, control id 0xFFFF, hidden unless the style says visible); 0 with
// the panel stored in *out, or 108 with the panel deleted and *out untouched.
// A null panel (its allocation or set-up failed) is 108 as well.
CXErr CreatePresentationPanel(IPanel* panel, DWORD style, const RECT& r, CWnd* parent, IPanel** out);

// The library's application object.
class CPresentationApp {
public:
    ~CPresentationApp();
    bool InitInstance() { return true; }
    // The binding the presentation objects share (null while none lives).
    std::unique_ptr<CPresentationGraphics> m_pGraphics;
};

CPresentationApp& GetPresentationApp();
