// Inside the framework only: what a CWnd keeps about its widget.
#pragma once

#include "Wnd.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;

#include <utility>

// Turns a widget's input and geometry events into the window's messages.
class WndEventFilter : public QObject {
public:
    explicit WndEventFilter(HWND target, bool keysOnly = false) : m_target(target), m_keysOnly(keysOnly) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    HWND m_target;
    // Only keys: a scroll view takes them on its frame, mouse and size on
    // its viewport.
    bool m_keysOnly;
};

struct CWnd::Impl {
    QPointer<QWidget> widget;
    bool owned = false;
    HWND parent = nullptr;
    bool destroying = false;
    // Set by the destructor: the window goes with its object, nothing to tell.
    bool inDestructor = false;
    // What the next paint does about the background: InvalidateRect without
    // erasing skips it unless another invalidation asked for it.
    bool noErase = false, eraseAsked = false;
    QMetaObject::Connection destroyedConn;
    std::unique_ptr<WndEventFilter> filter, keyFilter;
    std::map<UINT, MessageFn> messages;
    std::map<std::pair<int, int>, NotifyFn> notifies;
    struct NotifyRange {
        int code, first, last;
        std::function<void(int)> fn;
    };
    std::vector<NotifyRange> notifyRanges;
    std::map<int, NotifyFn> reflects;
    std::map<int, CWnd*> children;
    // Control wrappers made for a template's controls, for GetDlgItem.
    std::vector<std::unique_ptr<CWnd>> ownedChildren;
};

namespace orvex::fw::detail {
// The Win32-style virtual key of a Qt key, 0 when it has none.
UINT VirtualKeyOf(int qtKey);
// Text and check state of whatever control a widget is.
std::string WidgetText(const QWidget* w);
void SetLabelText(QLabel* label, const QString& text);
void SetWidgetText(QWidget* w, const std::string& text);
int WidgetCheck(const QWidget* w);
void SetWidgetCheck(QWidget* w, int check);
void KillTimersOf(HWND h);
} // namespace orvex::fw::detail
