// Frames and views: the multi-document main frame (a main window with a
// document area), the child frames in it, and the views they hold. Commands
// travel the active view, its document, its child frame, the main frame and
// the application, in that order.
#pragma once

#include "Bars.h"
#include "CommandRouting.h"
#include "Menu.h"
#include "Wnd.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class CDocument;
class CMDIChildWnd;
class CView;
class CDC;
struct CPrintInfo;
class CWinApp;

// Show commands of a main window.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_RESTORE = 9;
constexpr UINT WM_DROPFILES = 0x0233;
constexpr UINT WM_GETMINMAXINFO = 0x0024;

// What a window's placement stores: show command and normal position.
struct WINDOWPLACEMENT {
    UINT flags = 0;
    UINT showCmd = SW_SHOWNORMAL;
    CRect rcNormalPosition;
};

class CFrameWnd : public CWnd {
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // The main window widget, visible or not as asked.
    BOOL CreateFrame(const std::string& title, bool visible = false);
    QMainWindow* GetMainWindow() const;

    // Shows a menu (its tree stays the caller's); null shows none.
    void SetMenu(HMENU menu);
    HMENU GetMenu() const { return m_menu; }
    // Builds the shown menu's widgets again after its tree changed (while a
    // pop-up is being prepared, once that is done).
    void DrawMenuBar();
    // A pop-up of the shown menu is about to show, its items' update
    // handlers done: what this changes in the pop-up's tree is what shows.
    // index is the pop-up's position in its parent menu.
    virtual void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);

    void SetTitle(const std::string& title);
    std::string GetTitle() const;

    // Placement on the screen; the normal position is the window's own
    // rectangle while it is neither minimised nor maximised.
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT& placement);

    // The command chain from this frame up; frames with views put theirs
    // first.
    virtual orvex::fw::CommandRoute GetCommandRoute();
    // Routes a command as a menu click would; false when nobody took it.
    bool RouteFrameCommand(UINT id);
    orvex::fw::CommandActions& Actions() { return *m_actions; }
    // Brings every bound menu item and tool button up to date now.
    void UpdateCommandUI();

    // Close: the frame's question and clean-up; the window goes when it
    // answers true. The default destroys the frame.
    virtual bool OnClose();
    // Files dropped onto the frame (absolute paths).
    virtual void OnDropFiles(const std::vector<std::string>& paths);
    void DragAcceptFiles(bool accept = true);
    // The smallest size the user may drag the frame to.
    virtual CSize GetMinTrackSize() const { return CSize(); }
    // A command's prompt, shown in the status bar while its menu item or
    // tool button is under the mouse (fly-by help); empty for none.
    virtual std::string GetMessageString(UINT) const { return {}; }
    void UpdateMinTrackSize();

    // Framework internals: the main window's close and drop events land here.
    bool HandleCloseEvent();
    // Whether a close is asking its questions now.
    bool IsClosing() const { return m_closing; }

protected:
    QWidget* CreateWidget(QWidget* parent) override;
    // The title last given with SetTitle.
    std::string OwnTitle() const;
    // The items a menu item stands for as the menu shows (none: itself).
    virtual std::vector<MenuItem> ExpandMenuItem(const MenuItem& item);

private:
    void PopupShown(QMenu* menu);

    std::unique_ptr<orvex::fw::CommandActions> m_actions;
    HMENU m_menu = nullptr;
    bool m_closing = false;
    int m_popupInit = 0;
    bool m_menuBarStale = false;
};

class CMDIFrameWnd : public CFrameWnd {
public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    QMdiArea* GetMdiArea() const;
    CMDIChildWnd* MDIGetActive() const;
    void MDIActivate(CMDIChildWnd* child);
    // Child frames in the order they were made.
    std::vector<CMDIChildWnd*> GetChildFrames() const;
    CView* GetActiveView() const;
    CDocument* GetActiveDocument() const;

    // The menu shown without a document window (the child frames bring
    // their own while active).
    void SetDefaultMenu(HMENU menu);
    HMENU GetDefaultMenu() const { return m_defaultMenu; }

    orvex::fw::CommandRoute GetCommandRoute() override;

    // A child frame was activated or the last one went: shows its menu.
    virtual void OnChildActivated(CMDIChildWnd* child);
    // The document windows one over the other, each offset by a title bar
    // from the one below and as large as that leaves room for; the active
    // one on top.
    void MDICascade();
    // Framework internals.
    void ChildCreated(CMDIChildWnd* child);
    void ChildGone(CMDIChildWnd* child);
    void ChildRetitled(CMDIChildWnd* child);
    // The main window's title: the frame's own, and the active document
    // window's in brackets after it, maximised or not ("Orvex K4Q -
    // [Untitled (Absolute Quantification)]"); brought up to date once the
    // events of the change have run.
    void UpdateFrameTitle();
    std::string GetFrameTitle() const;

protected:
    void OnCreated() override;
    // The window menu's last item (Arrange Icons) is followed by the open
    // document windows, numbered, the active one checked.
    std::vector<MenuItem> ExpandMenuItem(const MenuItem& item) override;

private:
    std::vector<CMDIChildWnd*> m_children;
    HMENU m_defaultMenu = nullptr;
    CMDIChildWnd* m_lastActive = nullptr;
    bool m_destroying = false;
};

class CMDIChildWnd : public CFrameWnd {
public:
    CMDIChildWnd();
    ~CMDIChildWnd() override;

    // A document window in the main frame's area showing view (which it
    // creates as its own child with id AFX_IDW_PANE_FIRST).
    BOOL CreateChild(CMDIFrameWnd* frame, CView* view, CDocument* document, const std::string& title);
    QMdiSubWindow* GetSubWindow() const;
    CMDIFrameWnd* GetMDIFrame() const { return m_mdiFrame; }
    CView* GetActiveView() const { return m_view; }
    CDocument* GetActiveDocument() const;

    // The menu shown while this window is active (the template's).
    void SetSharedMenu(HMENU menu) { m_sharedMenu = menu; }
    HMENU GetSharedMenu() const { return m_sharedMenu; }

    void MDIActivate();
    void MDIMaximize();
    bool IsMaximized() const;
    void SetTitle(const std::string& title);

    orvex::fw::CommandRoute GetCommandRoute() override;

    // Called as the window becomes active or stops being active.
    virtual void OnMDIActivate(bool activate, CMDIChildWnd* activated, CMDIChildWnd* deactivated);
    // The frame's first update, once its view exists (the view's own first
    // update runs from here).
    virtual void InitialUpdateFrame(CDocument* document, bool makeVisible);
    // A close from the window's box or menu; the default asks the document
    // through the close handler (the document template's) and closes.
    bool OnClose() override;
    std::function<bool(CMDIChildWnd*)> closeHandler;
    // The smallest size of the window.
    CSize GetMinTrackSize() const override { return CSize(); }

protected:
    QWidget* CreateWidget(QWidget* parent) override;

private:
    friend class CMDIFrameWnd;
    CMDIFrameWnd* m_mdiFrame = nullptr;
    CView* m_view = nullptr;
    HMENU m_sharedMenu = nullptr;
};

constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;

class CView : public CWnd {
public:
    CView();
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    void SetDocument(CDocument* document) { m_pDocument = document; }
    CMDIChildWnd* GetParentFrame() const { return m_frame; }

    virtual void OnInitialUpdate() {}
    virtual void OnActivateView(bool activate, CView* activated, CView* deactivated);

    // The view's printing: preparation (FALSE stops the job), then on the
    // printer's device the beginning, for every page the device step and
    // the page, and the end.
    virtual BOOL OnPreparePrinting(CPrintInfo* info);
    virtual void OnBeginPrinting(CDC* dc, CPrintInfo* info);
    virtual void OnPrepareDC(CDC* dc, CPrintInfo* info);
    virtual void OnPrint(CDC* dc, CPrintInfo* info);
    virtual void OnEndPrinting(CDC* dc, CPrintInfo* info);
    // File > Print (preview false) and File > Print Preview through the
    // print runner; false when preparation or the user stopped it.
    bool DoFilePrint(bool preview);

    // Framework internals.
    void SetParentFrame(CMDIChildWnd* frame) { m_frame = frame; }

protected:
    CDocument* m_pDocument = nullptr;

private:
    CMDIChildWnd* m_frame = nullptr;
};

namespace orvex::fw {
// The application whose handlers end every command chain (the program's
// application object registers itself; null without one).
void SetRouteApplication(CCmdTarget* app);
CCmdTarget* RouteApplication();
} // namespace orvex::fw
