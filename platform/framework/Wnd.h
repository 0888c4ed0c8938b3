// Windows over Qt widgets: message and notification tables, command
// targets with update handlers, handles that outlive nothing, the post
// queue to the main thread, and timers on the injectable clock.
#pragma once

#include "WinTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class QObject;
class QMouseEvent;
class CWnd;
class CMenu;

// What an update handler is given: set the state of one command's menu item,
// tool button or action.
class CCmdUI {
public:
    explicit CCmdUI(UINT id) : m_nID(id) {}
    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL on = TRUE) { m_enabled = on != 0, m_enableSet = true; }
    virtual void SetCheck(int check = 1) { m_check = check, m_checkSet = true; }
    virtual void SetText(const std::string& text) { m_text = text, m_textSet = true; }

    UINT m_nID;
    // The menu item being updated (its menu and position), when it is one;
    // null for a tool button.
    CMenu* m_pMenu = nullptr;
    UINT m_nIndex = 0;
    bool m_enabled = true, m_enableSet = false;
    int m_check = 0;
    bool m_checkSet = false;
    std::string m_text;
    bool m_textSet = false;
};

// Anything that takes commands: single ids, id ranges and update handlers.
class CCmdTarget {
public:
    using CommandFn = std::function<void()>;
    using RangeFn = std::function<void(UINT id)>;
    using UpdateFn = std::function<void(CCmdUI*)>;

    virtual ~CCmdTarget() = default;

    // Runs the handler of id: answers whether this target had one.
    virtual bool OnCmdMsg(UINT id);
    // Runs the update handler of id: answers whether this target had one.
    virtual bool OnUpdateCmdMsg(CCmdUI* ui);
    bool HasCommand(UINT id) const;

protected:
    void OnCommandId(UINT id, CommandFn fn);
    void OnCommandRange(UINT first, UINT last, RangeFn fn);
    void OnUpdateCommand(UINT id, UpdateFn fn);
    void OnUpdateCommandRange(UINT first, UINT last, std::function<void(CCmdUI*, UINT)> fn);

private:
    struct Range {
        UINT first, last;
        RangeFn fn;
    };
    struct UpdateRange {
        UINT first, last;
        std::function<void(CCmdUI*, UINT)> fn;
    };
    std::map<UINT, CommandFn> m_commands;
    std::vector<Range> m_ranges;
    std::map<UINT, UpdateFn> m_updates;
    std::vector<UpdateRange> m_updateRanges;
};

class CWnd : public CCmdTarget {
public:
    using MessageFn = std::function<LRESULT(WPARAM, LPARAM)>;
    using NotifyFn = std::function<void()>;

    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // A plain child window of parent (or a top-level one without parent).
    BOOL Create(CWnd* parent, const CRect& rect, UINT id = 0, bool visible = true);
    // Wraps a widget someone else owns (a dialog's control); the id is the
    // control id under parent.
    void Attach(QWidget* widget, CWnd* parent, int id);
    void Detach();
    virtual BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    QWidget* GetWidget() const;
    int GetDlgCtrlID() const { return m_id; }
    CWnd* GetParent() const;
    // The live window of a handle; null when it has gone.
    static CWnd* FromHandle(HWND h);
    static bool IsWindow(HWND h) { return FromHandle(h) != nullptr; }

    // The child with this control id (a control of a dialog template, or a
    // window created with this parent and id); null when there is none.
    CWnd* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void SetDlgItemInt(int id, int value, bool isSigned = true);
    int GetDlgItemInt(int id, bool* ok = nullptr, bool isSigned = true) const;
    void CheckDlgButton(int id, int check);
    int IsDlgButtonChecked(int id) const;
    // Checks one radio button of first..last and clears the others.
    void CheckRadioButton(int first, int last, int check);

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    int GetWindowTextLength() const { return static_cast<int>(GetWindowText().size()); }
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int cmd);
    BOOL IsWindowVisible() const;
    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE);
    void MoveWindow(const CRect& r, BOOL repaint = TRUE) { MoveWindow(r.left, r.top, r.Width(), r.Height(), repaint); }
    virtual void GetClientRect(CRect* r) const;
    // The window's rectangle in its parent's client coordinates.
    void GetWindowRect(CRect* r) const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    virtual void Invalidate(BOOL erase = TRUE);
    // Marks part of the client area for painting (all of it for null).
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    virtual void UpdateWindow();
    void RedrawWindow() { Invalidate(); UpdateWindow(); }
    void SetRedraw(BOOL redraw = TRUE);

    // A message box owned by this window, through the presenter.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

    // Check state of a check box or radio button.
    int GetCheck() const;
    void SetCheck(int check);

    // Delivery. SendMessage runs the handler at once on the main thread and
    // waits for it from any other; PostMessage queues it to the main thread.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The mouse goes to this window until the capture is released, another
    // window takes it or the focus moves; the loser gets WM_CAPTURECHANGED.
    CWnd* SetCapture();
    static CWnd* GetCapture();
    static BOOL ReleaseCapture();

    // Timers on the current clock: OnTimer(id) every interval.
    uintptr_t SetTimer(uintptr_t id, UINT elapseMs);
    BOOL KillTimer(uintptr_t id);

    // The dispatcher every message goes through.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // A control notification (WM_COMMAND or WM_NOTIFY) from child id:
    // the child's reflected handler first, then this window's table, then,
    // for code 0 from no control, command routing.
    virtual bool OnNotify(int code, int id, NMHDR* header = nullptr);
    virtual void OnTimer(uintptr_t id);

protected:
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The widget a Create makes; windows with their own kind of widget
    // (dialogs, scroll views, controls) give their own.
    virtual QWidget* CreateWidget(QWidget* parent);
    // Called once the widget exists and the handle is live.
    virtual void OnCreated() {}
    // Called once the window has gone (never from the destructor): a window
    // that owns its object deletes itself here.
    virtual void PostNcDestroy() {}

    // Tables.
    void MapMessage(UINT message, MessageFn fn);
    void MapNotify(int code, int id, NotifyFn fn);
    void MapNotifyRange(int code, int first, int last, std::function<void(int id)> fn);
    // A notification the control handles itself (reflected from its parent).
    void MapReflect(int code, NotifyFn fn);

    // Adopts a widget this window made: the handle goes live.
    void AdoptWidget(QWidget* widget, CWnd* parent, int id, bool owned);

public:
    // Plumbing shared with the control and dialog code.
    struct Impl;
    Impl& impl() const { return *m_impl; }
    void RegisterChild(int id, CWnd* child);
    void UnregisterChild(int id, CWnd* child);
    bool HandleReflect(int code);

private:
    std::unique_ptr<Impl> m_impl;
    HWND m_hWnd = nullptr;
    int m_id = 0;
};

// Sends a control notification from the control widget with id to its
// parent window, as a control would (not through the queue).
void SendControlNotify(HWND parent, int id, int code);

namespace orvex::fw {

// Queues fn to the main thread from any thread; runs in order of posting.
void PostToMain(std::function<void()> fn);
// Runs fn on the main thread and waits for it (directly when already there).
// From a worker, false when fn did not run: the main thread was waiting for
// a worker (orvex::MainThreadWaits) before fn started.
bool RunOnMain(const std::function<void()>& fn);
bool IsMainThread();

BOOL PostMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam);

// Runs every timer whose time has come on the current clock (the program
// does this from a Qt timer; tests call it after advancing a manual clock).
// Each due timer fires once and is rescheduled one interval from now.
int FireDueTimers();
// Delivers everything queued to the main thread so far.
void ProcessPosted();

// The application's main window (null until the program sets one): the
// owner of the boxes the Parts give to "the main window".
CWnd* GetMainWnd();
void SetMainWnd(CWnd* wnd);

int GetSystemMetrics(int index);
COLORREF GetSysColor(int index);

// The mouse cursor's shape (IDC_ARROW, IDC_SIZEWE...): answers the previous one.
int SetCursor(int shape);
int GetCursorShape();

} // namespace orvex::fw

using orvex::fw::GetSysColor;
inline CWnd* AfxGetMainWnd() { return orvex::fw::GetMainWnd(); }
using orvex::fw::GetSystemMetrics;
using orvex::fw::SetCursor;

// The key and button state of a Qt mouse event, as a mouse message's wParam
// carries it (MK_ flags).
WPARAM MouseKeyState(const QMouseEvent& event);
// The virtual key (VK_) of a Qt key, 0 when it has none.
UINT VirtualKeyOfQtKey(int qtKey);
