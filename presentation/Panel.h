// The base of every panel a document's view shows: tab containers, setup
// and results panels, graph viewers and the plug-ins' own panels. The host
// reaches the whole tree through its main panel; containers pass each
// operation on to their children. A panel's window owns the panel: when
// the window goes, the panel deletes itself.
#pragma once

#include "CXDispatch.h"
#include "DC.h"
#include "OnSelectWell.h"
#include "ScrollView.h"
#include "Wnd.h"

#include <cstdint>
#include <string>

class CQZGraph;
struct CCreateContext;

// Why a panel is asked to refresh its contents.
enum POPULATE_REASON : int32_t {
    POPULATE_PRINT = 0,           // before a report prints it
    POPULATE_ACTIVATE = 1,        // it becomes visible
    POPULATE_ANALYSIS = 2,        // results changed
    POPULATE_SELECTION = 4,       // the well selection changed
    POPULATE_COMPONENT = 7,       // a component check box of the multicomponent control
    POPULATE_DETECTORS = 8,       // the document's detector list changed
    POPULATE_DETECTOR_CHOICE = 10 // another detector chosen in the amplification control
};

// The ids SearchID finds panels by.
enum : int {
    QZ_PANELID_SPECTRA = 1,
    QZ_PANELID_MC = 2,
    QZ_PANELID_AMPLIFICATION = 3,
    QZ_PANELID_RESULTS = 5,
    QZ_PANELID_MELTING = 6,
    QZ_PANELID_STANDARDCURVE = 7,
    QZ_PANELID_APP_FIRST = 100,
    QZ_PANELID_APP_SECOND = 101
};

class IPanel : public CWnd {
public:
    IPanel();
    ~IPanel() override;

    virtual const CRuntimeClass* GetRuntimeClass() const;

    // A child window of the panel class; the context is not passed on.
    virtual BOOL Create(const char* name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        CCreateContext* context);
    virtual bool Serialize(CXDispatch* host, int mode);
    virtual void OnPreparePrinting(CPrintInfo* info);
    virtual void OnBeginPrinting(CDC* dc, CPrintInfo* info);
    virtual void OnPrint(CDC* dc, CPrintInfo* info);
    virtual void OnEndPrinting(CDC* dc, CPrintInfo* info);
    virtual void OnPreparePrintDC(CDC* dc, CPrintInfo* info);
    // Populates for activation and shows the window when that succeeded:
    // answers what Populate answered.
    virtual bool Activate();
    virtual void Deactivate();
    virtual void OnSelectWell(ONSELECTWELL* selection, bool store);
    virtual bool Populate(POPULATE_REASON reason);
    virtual int GetHeight(int available);
    // Places the children after a size change.
    virtual void ManageGeometry();
    virtual CQZGraph* GetGraphPtr();
    // The panel of that id in this panel's tree; null when there is none.
    virtual IPanel* SearchID(int id);
    virtual void EnableAnalysis(bool enable);

    // For derived panels' WM_SIZE: default processing, then ManageGeometry.
    void OnSize(UINT type, int cx, int cy);

    // The window style the panel was created with.
    DWORD GetStyle() const { return m_dwStyle; }
    // Panels alive in the process.
    static int GetLiveCount();

protected:
    // Maps WM_SIZE to OnSize, as derived panels' tables do.
    void MapOnSize();
    // The window is gone: the panel goes with it.
    void PostNcDestroy() override;

    // The window class the constructor registered.
    std::string m_strClassName;
    DWORD m_dwStyle = 0;
};
