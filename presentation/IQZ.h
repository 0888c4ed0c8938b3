// The presentation object of one document, as its host and the plug-ins see
// it: the makers of every panel, viewer and container the library has.
#pragma once

#include "CXDispatch.h"
#include "WinTypes.h"

class CWnd;
class IPanel;

class IQZ : public CXDispatch {
public:
    // Each maker creates the panel as a hidden child of parent with the
    // rectangle given: 0 with the panel in *out, or 108 with *out untouched.
    // The panel belongs to its window (it goes when its parent goes).
    virtual CXErr CreateSpectralViewer(const RECT& r, CWnd* parent, IPanel** out) = 0;
    virtual CXErr CreateMCViewer(const RECT& r, CWnd* parent, IPanel** out) = 0;
    virtual CXErr CreateClippedViewer(const RECT& r, CWnd* parent, IPanel** out) = 0;
    virtual CXErr CreateSetupViewer(const RECT& r, CWnd* parent, IPanel** out) = 0;
    virtual CXErr CreateResultsPanel(const RECT& r, CWnd* parent, IPanel** out) = 0;
    virtual CXErr CreateTabPanel(const RECT& r, CWnd* parent, IPanel** out) = 0;
    virtual CXErr CreateCollapsablePanel(const RECT& r, CWnd* parent, IPanel** out) = 0;
    virtual CXErr CreateMeltingViewer(const RECT& r, CWnd* parent, IPanel** out) = 0;
    // The document's request interface given at creation.
    virtual CXDispatch* GetShellDispatch() = 0;
};

extern "C" {
// The document's presentation object, or null when the chart renderer
// would not start (its message has been shown).
IQZ* CreateDataPresentation(CXDispatch* host);
// Destroys a presentation object (nothing for null); the last one takes the
// shared chart binding with it.
void DestroyDataPresentation(IQZ* qz);
}
