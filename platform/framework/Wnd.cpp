/*
 * Runs Win32-style windows, messages, timers and mouse capture on top of Qt widgets. A CWnd binds
 * to a widget under a serial handle; Qt events reach it through an event filter or a paint
 * override as WindowProc calls, which go on to OnNotify, OnTimer or the table of mapped handlers.
 * Timers, queued messages and the capture keep a handle rather than a pointer and look it up when
 * used, so a window that has gone is skipped. All timers share one list and one QTimer, and calls
 * from other threads are queued to the main thread.
 */
#include "WndImpl.h"

#include "Clock.h"
#include "Controls.h"
#include "DC.h"
#include "MainThreadCalls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

// Live windows by handle. Handles are serial numbers never given twice, so a
// stale handle finds nothing rather than a newer window.
std::mutex g_handleMutex;
// Read and changed under g_handleMutex. The pointers are not owned; Detach takes a window out
// before it goes.
std::unordered_map<uintptr_t, CWnd*> g_handles;
// Starts above zero, so no window ever gets the null handle.
uintptr_t g_nextHandle = 0x1000;

HWND NewHandle(CWnd* w)
{
    std::lock_guard lock(g_handleMutex);
    const uintptr_t h = g_nextHandle++;
    g_handles[h] = w;
    return reinterpret_cast<HWND>(h);
}

// Once the handle is out, event filters, queued messages and timers that still hold it find no
// window.
void DropHandle(HWND h)
{
    std::lock_guard lock(g_handleMutex);
    g_handles.erase(reinterpret_cast<uintptr_t>(h));
}

// One running timer. The pair of window and id occurs once in g_timers: SetTimer changes an entry
// it finds instead of adding a second.
struct TimerEntry {
    HWND window;
    uintptr_t id;
    orvex::IClock::Duration interval;
    orvex::IClock::TimePoint due;
};
// Not sorted by due time, so ArmTimerDriver goes through the whole list for the earliest.
std::vector<TimerEntry> g_timers; // main thread only
// Single-shot and owned by the application object. It is set back to null when destroyed, so a
// later application object gets a new one.
QTimer* g_timerDriver = nullptr;

void ArmTimerDriver();

HWND g_capture = nullptr; // main thread only
// Only a capture taken this way is ended by CaptureWatch at the button's release; one taken with
// no button down lasts until something else ends it.
bool g_captureByButton = false; // taken while a mouse button was down

// What the capture means on the desktop, all the program's windows over:
// the capturing window hears of the pointer wherever it moves, a press
// anywhere else ends the capture and reaches what it was aimed at, and a
// capture taken with a button down ends with that button's release once the
// release was handled, so it never outlives the button.
class CaptureWatch : public QObject {
public:
    using QObject::QObject;
    // Answers false on every path: the watch listens and adds messages for the capturing window,
    // but never keeps an event from the widget it was meant for.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::MouseButtonRelease &&
            t != QEvent::MouseMove)
            return false;
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target)
            return false; // the top-level window's share of the event
        auto* me = static_cast<QMouseEvent*>(event);
        // An event a widget leaves passes on to its parents: heard once. It
        // is remembered even while nothing holds the capture, since the
        // press that takes it then goes on to the parents, and must not
        // count there as a press elsewhere that ends it.
        const Seen seen{t, me->timestamp(), me->globalPosition().toPoint(), me->buttons()};
        if (seen == m_last)
            return false;
        m_last = seen;
        if (!g_capture)
            return false;
        CWnd* wnd = CWnd::GetCapture();
        QWidget* own = wnd ? wnd->GetWidget() : nullptr;
        // With no window or widget behind the handle the capture is simply cleared, and no
        // WM_CAPTURECHANGED is sent.
        if (!own) {
            g_capture = nullptr;
            return false;
        }
        // An owned widget hears events aimed at itself through its own WndEventFilter, so only
        // those outside are passed on below; otherwise it would hear them twice.
        const bool inside = own == target || own->isAncestorOf(target);
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
            if (!inside)
                CWnd::ReleaseCapture();
            return false;
        }
        if (!inside) {
            // Positions are relative to the capturing widget and negative to its left or above it:
            // with its corner at global (100, 100), a pointer at (90, 130) gives (-10, 30).
            const QPoint p = own->mapFromGlobal(me->globalPosition().toPoint());
            UINT msg = WM_MOUSEMOVE;
            if (t == QEvent::MouseButtonRelease)
                msg = me->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP;
            wnd->WindowProc(msg, MouseKeyState(*me), MAKELPARAM(p.x(), p.y()));
        }
        // On a release buttons() holds those still down, so with two buttons pressed the capture
        // lasts until the second is let go.
        if (t == QEvent::MouseButtonRelease && me->buttons() == Qt::NoButton && g_captureByButton) {
            const HWND held = g_capture;
            // Queued because this filter runs before the target widget's own handling. For a
            // release inside the window, a direct call would send WM_CAPTURECHANGED ahead of the
            // button-up message.
            QMetaObject::invokeMethod(
                qApp,
                [held] {
                    // By now a handler may have given the capture to another window, or a button
                    // may be down again; in either case this call must leave it alone.
                    if (g_capture == held && QGuiApplication::mouseButtons() == Qt::NoButton)
                        CWnd::ReleaseCapture();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    // What identifies one mouse event. On its way to the parents an event keeps these values,
    // while its local position changes and so is left out.
    struct Seen {
        QEvent::Type type = QEvent::None;
        quint64 time = 0;
        QPoint at;
        Qt::MouseButtons buttons;
        bool operator==(const Seen&) const = default;
    };
    Seen m_last;
};

// Installs the application-wide filter once. Without an application object the flag stays unset,
// so that a later AdoptWidget or SetCapture can still do it.
void WatchCapture()
{
    static bool watching = false;
    if (watching || !qApp)
        return;
    watching = true;
    qApp->installEventFilter(new CaptureWatch(qApp));
    // A focus change takes the capture away, as a click elsewhere would.
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget*) {
        if (g_capture)
            CWnd::ReleaseCapture();
    });
}

// The widget of a plain window: it paints through the window's
// WM_ERASEBKGND and WM_PAINT handlers, when it has them, on a CDC over
// itself. A window that answers the erase itself gets no background from
// Qt, so a paint that draws everything does not flicker.
class PaintWidget : public QWidget {
public:
    using QWidget::QWidget;
    // Set by Create once the window has its handle; until then FromHandle finds nothing and
    // paintEvent draws nothing.
    HWND target = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        CWnd* wnd = CWnd::FromHandle(target);
        if (!wnd)
            return;
        auto& impl = wnd->impl();
        const bool erases = impl.messages.count(WM_ERASEBKGND) != 0;
        const bool paints = impl.messages.count(WM_PAINT) != 0;
        // The erase is skipped only when some InvalidateRect since the last paint asked for none
        // and no other asked for one. A paint that Qt starts by itself finds both flags false and
        // erases.
        const bool erase = !impl.noErase || impl.eraseAsked;
        // Cleared before the handlers run, so that an InvalidateRect called from inside them
        // counts for the next paint.
        impl.noErase = impl.eraseAsked = false;
        if (!erases && !paints)
            return;
        QPainter painter(this);
        painter.setClipRect(event->rect());
        CDC dc(&painter);
        // The fill below is for a window whose erase handler exists but answered 0; without a
        // handler the background is left to Qt. The handle is looked up again because the erase
        // handler may have destroyed the window.
        if (erase && !wnd->WindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0) && erases &&
            CWnd::FromHandle(target) == wnd) {
            // The class background of a plain window.
            const QRect r = event->rect();
            // QRect::right() is the last pixel, while CRect's right is one past it: a QRect from 0
            // of width 10 has right() 9 and needs 10 here.
            dc.FillSolidRect(CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1), RGB(255, 255, 255));
        }
        if (CWnd::FromHandle(target) == wnd)
            wnd->WindowProc(WM_PAINT, reinterpret_cast<WPARAM>(&dc), 0);
    }
};

} // namespace

// ---- command targets ----------------------------------------------------

bool CCmdTarget::OnCmdMsg(UINT id)
{
    // An exact id goes before the ranges, and the ranges are tried in the order they were added.
    // The first match ends the search.
    if (auto it = m_commands.find(id); it != m_commands.end()) {
        auto fn = it->second; // the handler may change the table
        fn();
        return true;
    }
    for (const auto& r : m_ranges)
        if (id >= r.first && id <= r.last) {
            // Copied as well: a handler that adds a range may move the vector's storage while its
            // function is running.
            auto fn = r.fn;
            fn(id);
            return true;
        }
    return false;
}

// Searches in the same order as OnCmdMsg. True means that a handler was found and run, whatever it
// did to ui.
bool CCmdTarget::OnUpdateCmdMsg(CCmdUI* ui)
{
    if (auto it = m_updates.find(ui->m_nID); it != m_updates.end()) {
        it->second(ui);
        return true;
    }
    for (const auto& r : m_updateRanges)
        if (ui->m_nID >= r.first && ui->m_nID <= r.last) {
            r.fn(ui, ui->m_nID);
            return true;
        }
    return false;
}

// Searches as OnCmdMsg does but runs nothing; the two must agree on what counts as a match.
bool CCmdTarget::HasCommand(UINT id) const
{
    if (m_commands.count(id))
        return true;
    return std::any_of(m_ranges.begin(), m_ranges.end(),
                       [id](const Range& r) { return id >= r.first && id <= r.last; });
}

// A second handler for the same id replaces the first.
void CCmdTarget::OnCommandId(UINT id, CommandFn fn) { m_commands[id] = std::move(fn); }
// Both ends belong to the range. Where ranges overlap the one added first answers: with 100 to 110
// and then 105 to 120, id 107 goes to the first.
void CCmdTarget::OnCommandRange(UINT first, UINT last, RangeFn fn) { m_ranges.push_back({first, last, std::move(fn)}); }
void CCmdTarget::OnUpdateCommand(UINT id, UpdateFn fn) { m_updates[id] = std::move(fn); }
void CCmdTarget::OnUpdateCommandRange(UINT first, UINT last, std::function<void(CCmdUI*, UINT)> fn)
{
    m_updateRanges.push_back({first, last, std::move(fn)});
}

// ---- event translation --------------------------------------------------

namespace orvex::fw::detail {

// Answers 0 for a key with no counterpart here, and the event filter then sends no WM_KEYDOWN.
UINT VirtualKeyOf(int key)
{
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    default: break;
    }
    // Both numberings run from F1 to F12 without a gap, so the distance from F1 carries over: F5
    // is 4 past F1 in each.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    // Digits and capital letters have their ASCII values in both numberings, so A is 0x41 on
    // either side and needs no table.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return static_cast<UINT>(key);
    return 0;
}

} // namespace orvex::fw::detail

UINT VirtualKeyOfQtKey(int qtKey) { return orvex::fw::detail::VirtualKeyOf(qtKey); }

namespace orvex::fw::detail {

void SetLabelText(QLabel* label, const QString& text)
{
    // A static text keeps its "&" marks; it shows them as the system does,
    // "&&" as one ampersand and a single one not at all.
    label->setProperty("orvexText", text);
    // The label gets the text without its marks, while the property keeps it whole for WidgetText
    // to give back: "Save && E&xit" is shown as "Save & Exit".
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // The length is tested first, so a mark at the very end is not compared with a
            // character past the text; it is dropped like any single one.
            if (i + 1 < text.size() && text[i + 1] == '&')
                shown += '&', ++i;
            continue;
        }
        shown += text[i];
    }
    label->setText(shown);
}

// A null widget gives an empty text, and a widget that is none of the known controls gives its
// window title. SetWidgetText tests the same types, so that a text is read from where it was
// written.
std::string WidgetText(const QWidget* w)
{
    if (!w)
        return {};
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text().toStdString();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w))
        return e->toPlainText().toStdString();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText().toStdString();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text().toStdString();
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        const QVariant own = l->property("orvexText");
        // The property is missing on a label whose text did not come through SetLabelText; what it
        // shows is then the answer.
        return own.isValid() ? own.toString().toStdString() : l->text().toStdString();
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title().toStdString();
    return w->windowTitle().toStdString();
}

void SetWidgetText(QWidget* w, const std::string& text)
{
    if (!w)
        return;
    const QString t = QString::fromStdString(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Setting an edit's text tells its parent even when nothing changes.
        if (e->text() == t)
            emit e->textChanged(t);
        else
            e->setText(t);
    }
    else if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        e->setPlainText(t);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A combo box that can't be edited can only select an item. If none has this text,
        // findText gives -1 and the selection is cleared.
        if (c->isEditable())
            c->setEditText(t);
        else
            c->setCurrentIndex(c->findText(t));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(t);
        orvex::fw::ButtonTextChanged(b);
    } else if (auto* l = qobject_cast<QLabel*>(w))
        SetLabelText(l, t);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(t);
    else
        w->setWindowTitle(t);
}

// A check box holds its third state itself; for other buttons it is kept in a property that
// SetWidgetCheck writes. A widget that is no button counts as unchecked.
int WidgetCheck(const QWidget* w)
{
    if (auto* c = qobject_cast<const QCheckBox*>(w)) {
        switch (c->checkState()) {
        case Qt::Checked: return BST_CHECKED;
        case Qt::PartiallyChecked: return BST_INDETERMINATE;
        default: return BST_UNCHECKED;
        }
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (b->property("orvexIndeterminate").toBool())
            return BST_INDETERMINATE;
        return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    }
    return BST_UNCHECKED;
}

void SetWidgetCheck(QWidget* w, int check)
{
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
        // A check box with only two states takes BST_INDETERMINATE as checked, since it is not
        // zero.
        if (check == BST_INDETERMINATE && c->isTristate())
            c->setCheckState(Qt::PartiallyChecked);
        else
            c->setCheckState(check ? Qt::Checked : Qt::Unchecked);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        // Radio buttons of a group are cleared one by one, as the system does.
        const bool exclusive = b->autoExclusive();
        // While auto-exclusive, Qt refuses to uncheck the checked button of a group and clears the
        // others when one is checked. It is off for this change only and put back after.
        b->setAutoExclusive(false);
        // A radio button in the third state shows no dot and says so.
        b->setProperty("orvexIndeterminate", check == BST_INDETERMINATE);
        b->setChecked(check != 0 && check != BST_INDETERMINATE);
        b->setAutoExclusive(exclusive);
    }
}

void KillTimersOf(HWND h)
{
    // The driver is not stopped here. If it wakes with nothing due, FireDueTimers runs no handler
    // and arms it again or stops it.
    std::erase_if(g_timers, [h](const TimerEntry& t) { return t.window == h; });
}

} // namespace orvex::fw::detail

using namespace orvex::fw::detail;

// Turns the watched widget's events into messages for the window. It always answers false, so Qt's
// own handling follows, and it looks the window up for each event because it holds only the
// handle.
bool WndEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    CWnd* wnd = CWnd::FromHandle(m_target);
    if (!wnd)
        return false;
    if (m_keysOnly && event->type() != QEvent::KeyPress)
        return false;
    auto mouse = [&](UINT msg) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The position is in the watched widget's own coordinates; lParam carries x in its low
        // half and y in its high half.
        const QPoint p = me->position().toPoint();
        wnd->WindowProc(msg, MouseKeyState(*me), MAKELPARAM(p.x(), p.y()));
    };
    // The message of the button that changed, if it is one we tell.
    auto button = [&](UINT left, UINT right) {
        const auto b = static_cast<QMouseEvent*>(event)->button();
        if (b == Qt::LeftButton)
            mouse(left);
        else if (b == Qt::RightButton)
            mouse(right);
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        button(WM_LBUTTONDOWN, WM_RBUTTONDOWN);
        break;
    case QEvent::MouseButtonRelease:
        button(WM_LBUTTONUP, WM_RBUTTONUP);
        break;
    // Qt sends this in place of the second press, so a left double click is heard as down, up,
    // double click, up.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            mouse(WM_LBUTTONDBLCLK);
        break;
    case QEvent::MouseMove:
        mouse(WM_MOUSEMOVE);
        break;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // Here lParam holds just 1 for an auto-repeated key and 0 for a first press, not the bit
        // fields of Win32.
        if (UINT vk = VirtualKeyOf(ke->key()))
            wnd->WindowProc(WM_KEYDOWN, vk, ke->isAutoRepeat() ? 1 : 0);
        break;
    }
    case QEvent::ApplicationPaletteChange:
        // The system colours changed: windows that keep colours take them again.
        wnd->WindowProc(WM_SYSCOLORCHANGE, 0, 0);
        break;
    case QEvent::Resize: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget)
            wnd->WindowProc(WM_SIZE, 0, MAKELPARAM(widget->width(), widget->height()));
        break;
    }
    default:
        break;
    }
    return false;
}

// ---- windows --------------------------------------------------------------

CWnd::CWnd() : m_impl(std::make_unique<Impl>()) {}

CWnd::~CWnd()
{
    // The derived parts are gone: no handler may run any more.
    m_impl->destroying = true;
    // With destroying set, DestroyWindow sends no WM_DESTROY; with inDestructor set, it leaves out
    // PostNcDestroy, which might delete the object a second time.
    m_impl->inDestructor = true;
    // The tables are emptied because DestroyWindow can still send a message, such as
    // WM_CAPTURECHANGED when this window holds the capture.
    m_impl->messages.clear();
    m_impl->notifies.clear();
    m_impl->notifyRanges.clear();
    m_impl->reflects.clear();
    CWnd::DestroyWindow();
}

// Fails if the window already exists or no widget was made. WM_CREATE comes after AdoptWidget, so
// its handler has a handle and a widget to work with, and before the window is shown.
BOOL CWnd::Create(CWnd* parent, const CRect& rect, UINT id, bool visible)
{
    if (m_hWnd)
        return FALSE;
    QWidget* w = CreateWidget(parent ? parent->GetWidget() : nullptr);
    if (!w)
        return FALSE;
    w->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    AdoptWidget(w, parent, static_cast<int>(id), true);
    if (auto* painting = dynamic_cast<PaintWidget*>(w)) {
        painting->target = m_hWnd;
        // Tested once, here: a WM_ERASEBKGND handler must be mapped before Create for Qt to leave
        // the background alone.
        if (m_impl->messages.count(WM_ERASEBKGND))
            painting->setAttribute(Qt::WA_OpaquePaintEvent);
    }
    OnCreated();
    WindowProc(WM_CREATE, 0, 0);
    if (visible)
        w->show();
    return TRUE;
}

QWidget* CWnd::CreateWidget(QWidget* parent) { return new PaintWidget(parent); }

// Binds the widget and gives the window a new handle. An owned widget gets the event filter and is
// deleted by DestroyWindow; one that is not owned gets no filter here and is left alive.
void CWnd::AdoptWidget(QWidget* widget, CWnd* parent, int id, bool owned)
{
    m_impl->widget = widget;
    m_impl->owned = owned;
    // Kept as a handle, so a parent that went first is just not found by GetParent and Detach.
    m_impl->parent = parent ? parent->GetSafeHwnd() : nullptr;
    m_id = id;
    m_hWnd = NewHandle(this);
    // Watching from the first window on: the press that takes the first
    // capture must already have been heard on its way to the parents.
    WatchCapture();
    // The lambda holds this, so the connection must not outlive the binding; Detach cuts it.
    m_impl->destroyedConn = QObject::connect(widget, &QObject::destroyed, [this] {
        // The widget went with its Qt parent: the window is gone.
        m_impl->widget = nullptr;
        // Keeps DestroyWindow from deleting a widget that is already being destroyed.
        m_impl->owned = false;
        DestroyWindow();
    });
    if (owned) {
        m_impl->filter = std::make_unique<WndEventFilter>(m_hWnd);
        widget->installEventFilter(m_impl->filter.get());
    }
    // Takes the place of any child with the same id; UnregisterChild can later give the place
    // back.
    if (parent)
        parent->RegisterChild(id, this);
}

// A window already bound lets go of its widget first, and gets a new handle for the new one.
void CWnd::Attach(QWidget* widget, CWnd* parent, int id)
{
    if (m_hWnd)
        Detach();
    AdoptWidget(widget, parent, id, false);
}

// Undoes AdoptWidget but leaves the widget alive. A second call does nothing. The handle is
// cleared only after it has served to drop the map entry and the timers.
void CWnd::Detach()
{
    if (!m_hWnd)
        return;
    QObject::disconnect(m_impl->destroyedConn);
    DropHandle(m_hWnd);
    KillTimersOf(m_hWnd);
    if (CWnd* parent = FromHandle(m_impl->parent))
        parent->UnregisterChild(m_id, this);
    if (m_impl->filter && m_impl->widget)
        m_impl->widget->removeEventFilter(m_impl->filter.get());
    m_impl->filter.reset();
    m_impl->keyFilter.reset();
    m_hWnd = nullptr;
    m_impl->widget = nullptr;
    m_impl->owned = false;
}

// WM_DESTROY goes out while handle and widget still work; then the capture is given up, the widget
// let go and, if owned, deleted. FALSE means there was no window.
BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    // A WM_DESTROY handler that calls DestroyWindow again must not be sent the message a second
    // time.
    if (!m_impl->destroying) {
        m_impl->destroying = true;
        WindowProc(WM_DESTROY, 0, 0);
    }
    // Must come before Detach, while the handle still finds the window that is to be told.
    if (g_capture == m_hWnd)
        ReleaseCapture();
    // Taken now because Detach clears these members.
    QPointer<QWidget> widget = m_impl->widget;
    const bool owned = m_impl->owned;
    const bool tell = !m_impl->inDestructor;
    Detach();
    // Deleted only after Detach has cut the destroyed signal, so this window is not entered again.
    // Windows on child widgets hear of their end through their own connections.
    if (owned && widget)
        delete widget.data();
    m_impl->destroying = false;
    // Last: the hook may delete this object.
    if (tell)
        PostNcDestroy();
    return TRUE;
}

QWidget* CWnd::GetWidget() const { return m_impl->widget.data(); }

CWnd* CWnd::GetParent() const { return FromHandle(m_impl->parent); }

// A null or dropped handle gives null. The lock covers the lookup, not the life of the window
// returned.
CWnd* CWnd::FromHandle(HWND h)
{
    if (!h)
        return nullptr;
    std::lock_guard lock(g_handleMutex);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(h));
    return it == g_handles.end() ? nullptr : it->second;
}

void CWnd::RegisterChild(int id, CWnd* child) { m_impl->children[id] = child; }

void CWnd::UnregisterChild(int id, CWnd* child)
{
    // Only the child now registered for the id is taken out; one that was replaced meanwhile
    // changes nothing.
    auto it = m_impl->children.find(id);
    if (it == m_impl->children.end() || it->second != child)
        return;
    m_impl->children.erase(it);
    // A member that took a template control over gives it back to the
    // wrapper the dialog made for it.
    for (auto& owned : m_impl->ownedChildren)
        if (owned.get() != child && owned->GetDlgCtrlID() == id && owned->GetSafeHwnd())
            m_impl->children[id] = owned.get();
}

CWnd* CWnd::GetDlgItem(int id) const
{
    auto it = m_impl->children.find(id);
    return it == m_impl->children.end() ? nullptr : it->second;
}

void CWnd::SetDlgItemText(int id, const std::string& text)
{
    if (CWnd* c = GetDlgItem(id))
        c->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const
{
    CWnd* c = GetDlgItem(id);
    return c ? c->GetWindowText() : std::string();
}

void CWnd::SetDlgItemInt(int id, int value, bool isSigned)
{
    // The unsigned form writes the same bits as a positive number: -1 becomes "4294967295".
    SetDlgItemText(id, isSigned ? std::to_string(value) : std::to_string(static_cast<unsigned>(value)));
}

int CWnd::GetDlgItemInt(int id, bool* ok, bool isSigned) const
{
    // Takes a decimal number with blanks or tabs around it. Anything else, empty text and numbers
    // out of range included, gives 0 and sets ok to false; ok may be null.
    const std::string t = GetDlgItemText(id);
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    bool neg = false;
    if (isSigned && i < t.size() && t[i] == '-')
        neg = true, ++i;
    long long v = 0;
    size_t digits = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) {
        v = v * 10 + (t[i] - '0');
        // Stopping at the first value past 32 bits keeps v from overflowing on long input. The
        // range test below then refuses it.
        if (v > 0xFFFFFFFFLL)
            break;
    }
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    // Negative numbers reach one further: "-2147483648" is taken and "2147483648" is not. Unsigned
    // numbers go up to 4294967295.
    const bool good = digits > 0 && i == t.size() && (isSigned ? v <= 0x7FFFFFFFLL + (neg ? 1 : 0) : v <= 0xFFFFFFFFLL);
    if (ok)
        *ok = good;
    if (!good)
        return 0;
    // An unsigned value too large for int comes back with the same bits, 4294967295 as -1, so the
    // caller must cast it to unsigned.
    return neg ? static_cast<int>(-v) : static_cast<int>(static_cast<unsigned>(v));
}

void CWnd::CheckDlgButton(int id, int check)
{
    if (CWnd* c = GetDlgItem(id))
        c->SetCheck(check);
}

int CWnd::IsDlgButtonChecked(int id) const
{
    CWnd* c = GetDlgItem(id);
    return c ? c->GetCheck() : 0;
}

void CWnd::CheckRadioButton(int first, int last, int check)
{
    // Both ends are included. A check outside the range leaves every button in it cleared.
    for (int id = first; id <= last; ++id)
        CheckDlgButton(id, id == check ? BST_CHECKED : BST_UNCHECKED);
}

void CWnd::SetWindowText(const std::string& text) { SetWidgetText(GetWidget(), text); }
std::string CWnd::GetWindowText() const { return WidgetText(GetWidget()); }

BOOL CWnd::EnableWindow(BOOL enable)
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    // The result tells the state before the call: true if the window was disabled, also when that
    // came from a disabled parent.
    const bool wasDisabled = !w->isEnabled();
    w->setEnabled(enable != 0);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    QWidget* w = GetWidget();
    return w && w->isEnabled();
}

BOOL CWnd::ShowWindow(int cmd)
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    // Not isVisible, which is false for a child while its parent is hidden; what counts here is
    // whether the window itself was hidden.
    const bool was = !w->isHidden();
    w->setVisible(cmd != SW_HIDE);
    return was;
}

BOOL CWnd::IsWindowVisible() const
{
    QWidget* w = GetWidget();
    return w && w->isVisible();
}

void CWnd::MoveWindow(int x, int y, int w, int h, BOOL repaint)
{
    if (QWidget* widget = GetWidget()) {
        widget->setGeometry(x, y, std::max(0, w), std::max(0, h));
        if (repaint)
            widget->update();
    }
}

void CWnd::GetClientRect(CRect* r) const
{
    QWidget* w = GetWidget();
    *r = w ? CRect(0, 0, w->width(), w->height()) : CRect();
}

void CWnd::GetWindowRect(CRect* r) const
{
    QWidget* w = GetWidget();
    *r = w ? CRect(w->x(), w->y(), w->x() + w->width(), w->y() + w->height()) : CRect();
}

CWnd* CWnd::SetFocus()
{
    // Read before the focus moves. It is null when the focused widget belongs to no CWnd.
    CWnd* previous = GetFocus();
    if (QWidget* w = GetWidget())
        w->setFocus(Qt::OtherFocusReason);
    return previous;
}

CWnd* CWnd::GetFocus()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return nullptr;
    // The mutex is not recursive, so nothing in this loop may call FromHandle.
    std::lock_guard lock(g_handleMutex);
    for (auto& [h, w] : g_handles)
        if (w->m_impl->widget == focus)
            return w;
    return nullptr;
}

void CWnd::Invalidate(BOOL)
{
    if (QWidget* w = GetWidget())
        w->update();
}

void CWnd::InvalidateRect(const RECT* rect, BOOL erase)
{
    QWidget* w = GetWidget();
    if (!w)
        return;
    if (erase)
        m_impl->eraseAsked = true;
    else
        m_impl->noErase = true;
    if (rect)
        w->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        w->update();
}

CWnd* CWnd::SetCapture()
{
    CWnd* previous = GetCapture();
    if (previous == this)
        return previous;
    if (previous) {
        // Cleared before the old holder is told, so its handler finds no capture. The message
        // names the new window in lParam.
        g_capture = nullptr;
        previous->WindowProc(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(m_hWnd));
    }
    if (!GetWidget())
        return previous;
    g_capture = m_hWnd;
    // Nothing is grabbed from the window system: a pressed button already
    // holds the pointer for the widget it was pressed on until its release,
    // wherever the pointer goes, and a grab of our own that the release
    // never ended would take the mouse from every window of the program.
    g_captureByButton = QGuiApplication::mouseButtons() != Qt::NoButton;
    WatchCapture();
    return previous;
}

CWnd* CWnd::GetCapture() { return FromHandle(g_capture); }

BOOL CWnd::ReleaseCapture()
{
    // The capture is cleared before WM_CAPTURECHANGED is sent, so a handler that calls
    // ReleaseCapture again finds nothing to release and the calls do not go round.
    CWnd* w = GetCapture();
    g_capture = nullptr;
    g_captureByButton = false;
    if (!w)
        return FALSE;
    w->WindowProc(WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

void CWnd::UpdateWindow()
{
    if (QWidget* w = GetWidget())
        if (w->isVisible())
            w->repaint();
}

void CWnd::SetRedraw(BOOL redraw)
{
    if (QWidget* w = GetWidget())
        w->setUpdatesEnabled(redraw != 0);
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    // The presenter's owner handle is the owning widget.
    return orvex::Presenter().MessageBox(GetWidget(), text, caption, flags);
}

int CWnd::GetCheck() const { return WidgetCheck(GetWidget()); }
void CWnd::SetCheck(int check) { SetWidgetCheck(GetWidget(), check); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return orvex::fw::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return orvex::fw::PostMessage(m_hWnd, message, wParam, lParam);
}

// WM_COMMAND and WM_NOTIFY try OnNotify first and reach the table only if nothing took them.
// WM_TIMER ends in OnTimer and is not looked up in the table. What has no handler goes to
// DefWindowProc.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        // The high word is the notify code and the low word the control's id: 0x00020064 is code 2
        // from control 100.
        if (OnNotify(HIWORD(wParam), LOWORD(wParam)))
            return 0;
    } else if (message == WM_NOTIFY && lParam) {
        auto* h = reinterpret_cast<NMHDR*>(lParam);
        if (OnNotify(h->code, static_cast<int>(h->idFrom), h))
            return 0;
    } else if (message == WM_TIMER) {
        OnTimer(wParam);
        return 0;
    }
    if (auto it = m_impl->messages.find(message); it != m_impl->messages.end()) {
        // Copied because the handler may map the message anew, or destroy the window and its
        // table, while it runs.
        auto fn = it->second;
        return fn(wParam, lParam);
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

bool CWnd::HandleReflect(int code)
{
    auto it = m_impl->reflects.find(code);
    if (it == m_impl->reflects.end())
        return false;
    auto fn = it->second;
    fn();
    return true;
}

bool CWnd::OnNotify(int code, int id, NMHDR*)
{
    // The control itself is asked first, then this window's exact entries, then its ranges and,
    // for a click, its command table. The first that takes the notification ends the search.
    if (CWnd* child = GetDlgItem(id); child && child != this && child->HandleReflect(code))
        return true;
    if (auto it = m_impl->notifies.find({code, id}); it != m_impl->notifies.end()) {
        auto fn = it->second;
        fn();
        return true;
    }
    for (const auto& r : m_impl->notifyRanges)
        if (r.code == code && id >= r.first && id <= r.last) {
            auto fn = r.fn;
            fn(id);
            return true;
        }
    // Menu and accelerator commands carry code 0 like a click.
    if (code == BN_CLICKED && OnCmdMsg(static_cast<UINT>(id)))
        return true;
    return false;
}

void CWnd::OnTimer(uintptr_t) {}

void CWnd::MapMessage(UINT message, MessageFn fn) { m_impl->messages[message] = std::move(fn); }
void CWnd::MapNotify(int code, int id, NotifyFn fn) { m_impl->notifies[{code, id}] = std::move(fn); }
void CWnd::MapNotifyRange(int code, int first, int last, std::function<void(int)> fn)
{
    m_impl->notifyRanges.push_back({code, first, last, std::move(fn)});
}
void CWnd::MapReflect(int code, NotifyFn fn) { m_impl->reflects[code] = std::move(fn); }

void SendControlNotify(HWND parent, int id, int code)
{
    // Goes straight to OnNotify, so a WM_COMMAND handler in the parent's table is not asked. A
    // parent that has gone is passed over.
    if (CWnd* p = CWnd::FromHandle(parent))
        p->OnNotify(code, id);
}

// ---- timers -----------------------------------------------------------------

uintptr_t CWnd::SetTimer(uintptr_t id, UINT elapseMs)
{
    if (!m_hWnd)
        return 0;
    auto interval = std::chrono::duration_cast<orvex::IClock::Duration>(std::chrono::milliseconds(elapseMs));
    const auto due = orvex::Clock().SteadyNow() + interval;
    // Setting an id that is already running gives it the new interval and starts its count afresh.
    auto it = std::find_if(g_timers.begin(), g_timers.end(),
                           [&](const TimerEntry& t) { return t.window == m_hWnd && t.id == id; });
    if (it != g_timers.end())
        it->interval = interval, it->due = due;
    else
        g_timers.push_back({m_hWnd, id, interval, due});
    ArmTimerDriver();
    return id;
}

// The driver is left as it is; at worst it wakes once with nothing due and arms itself again.
// False means that no such timer was running.
BOOL CWnd::KillTimer(uintptr_t id)
{
    const auto before = g_timers.size();
    std::erase_if(g_timers, [&](const TimerEntry& t) { return t.window == m_hWnd && t.id == id; });
    return g_timers.size() != before;
}

namespace {

// Sets the driver for the earliest due time. SetTimer calls it since a new timer may come first,
// and FireDueTimers since the single shot has been used up.
void ArmTimerDriver()
{
    if (!QCoreApplication::instance())
        return;
    if (!g_timerDriver) {
        g_timerDriver = new QTimer(QCoreApplication::instance());
        g_timerDriver->setSingleShot(true);
        QObject::connect(g_timerDriver, &QTimer::timeout, [] { orvex::fw::FireDueTimers(); });
        QObject::connect(g_timerDriver, &QObject::destroyed, [] { g_timerDriver = nullptr; });
    }
    if (g_timers.empty()) {
        g_timerDriver->stop();
        return;
    }
    const auto now = orvex::Clock().SteadyNow();
    auto next = g_timers.front().due;
    for (const auto& t : g_timers)
        next = std::min(next, t.due);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    // An overdue timer, say at -50 ms, is started with 1. The upper bound of an hour keeps the
    // count within int; a driver that wakes early finds nothing due and is armed again.
    g_timerDriver->start(static_cast<int>(std::clamp<long long>(ms, 1, 3600 * 1000)));
}

} // namespace

namespace orvex::fw {

int FireDueTimers()
{
    const auto now = Clock().SteadyNow();
    // A copy, because handlers may set and kill timers, which changes g_timers during the loop
    // below.
    std::vector<TimerEntry> due;
    for (auto& t : g_timers)
        if (t.due <= now) {
            due.push_back(t);
            // Counted from now, not from the old due time, so missed periods are not made up: a
            // 100 ms timer due at 1000 and run at 1350 fires once and is next due at 1450.
            t.due = now + t.interval;
        }
    // The copies still hold the old due times, so the longest overdue goes first; equal ones keep
    // their order in the list.
    std::stable_sort(due.begin(), due.end(), [](const TimerEntry& a, const TimerEntry& b) { return a.due < b.due; });
    int fired = 0;
    for (const auto& t : due) {
        // A handler may have killed this timer or destroyed the window.
        const bool live = std::any_of(g_timers.begin(), g_timers.end(),
                                      [&](const TimerEntry& e) { return e.window == t.window && e.id == t.id; });
        if (!live)
            continue;
        if (CWnd* w = CWnd::FromHandle(t.window)) {
            w->WindowProc(WM_TIMER, t.id, 0);
            ++fired;
        }
    }
    ArmTimerDriver();
    return fired;
}

// ---- posting ------------------------------------------------------------

bool IsMainThread()
{
    auto* app = QCoreApplication::instance();
    // Without an application object any thread counts as the main one, and RunOnMain then runs its
    // function in place.
    return !app || QThread::currentThread() == app->thread();
}

void PostToMain(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued even when called on the main thread: fn never runs inside this call, only when the
    // event loop or ProcessPosted delivers it.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool RunOnMain(const std::function<void()>& fn)
{
    if (IsMainThread()) {
        fn();
        return true;
    }
    // fn refers to the caller's own data: once it has started it is waited
    // for to its end, and one not started when the main thread is waiting
    // for a worker never runs.
    return orvex::CallOnMainAndWait(PostToMain, fn, orvex::GiveUp::BeforeStart);
}

BOOL PostMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!CWnd::IsWindow(target) || !QCoreApplication::instance())
        return FALSE;
    // All is captured by value and the window is looked up when the call runs. TRUE means queued,
    // not handled, so whatever the parameters point to must last until then.
    PostToMain([=] {
        if (CWnd* w = CWnd::FromHandle(target))
            w->WindowProc(message, wParam, lParam);
    });
    return TRUE;
}

// From a worker the main thread may be joining, a message not yet handled
// is dropped and answers 0.
LRESULT SendMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Stays 0 when the window has gone.
    LRESULT result = 0;
    RunOnMain([&] {
        if (CWnd* w = CWnd::FromHandle(target))
            result = w->WindowProc(message, wParam, lParam);
    });
    return result;
}

namespace {
HWND g_mainWnd = nullptr;
}

// Kept by handle, so that a main window that has gone answers null.
CWnd* GetMainWnd() { return CWnd::FromHandle(g_mainWnd); }
void SetMainWnd(CWnd* wnd) { g_mainWnd = wnd ? wnd->GetSafeHwnd() : nullptr; }

// Delivers the calls now waiting for any object of this thread without going back to the event
// loop; other kinds of posted events stay queued.
void ProcessPosted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

int GetSystemMetrics(int index)
{
    QStyle* style = QApplication::style();
    switch (index) {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
    default:
        return 0;
    }
}

namespace {
int g_cursorShape = IDC_ARROW;
}

int SetCursor(int shape)
{
    const int previous = g_cursorShape;
    // Remembered even without an application object, so GetCursorShape answers in either case.
    g_cursorShape = shape;
    if (!qApp)
        return previous;
    Qt::CursorShape qt = Qt::ArrowCursor;
    switch (shape) {
    case IDC_CROSS: qt = Qt::CrossCursor; break;
    case IDC_SIZEALL: qt = Qt::SizeAllCursor; break;
    case IDC_SIZEWE: qt = Qt::SizeHorCursor; break;
    case IDC_SIZENS: qt = Qt::SizeVerCursor; break;
    case IDC_HAND: qt = Qt::PointingHandCursor; break;
    default: break;
    }
    // The arrow means no override, so the whole stack is taken off. Other shapes change the top
    // entry or push the first, so repeated calls do not pile up entries that would each need a
    // restore.
    if (qt == Qt::ArrowCursor) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    } else if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(QCursor(qt));
    else
        QApplication::setOverrideCursor(QCursor(qt));
    return previous;
}

int GetCursorShape() { return g_cursorShape; }

COLORREF GetSysColor(int index)
{
    const QPalette pal = QApplication::palette();
    QColor c;
    switch (index) {
    case COLOR_SCROLLBAR: c = pal.color(QPalette::Midlight); break;
    case COLOR_BTNSHADOW: c = pal.color(QPalette::Dark); break;
    case COLOR_WINDOW: c = pal.color(QPalette::Base); break;
    case COLOR_WINDOWTEXT: c = pal.color(QPalette::Text); break;
    case COLOR_BTNFACE: c = pal.color(QPalette::Button); break;
    case COLOR_HIGHLIGHT: c = pal.color(QPalette::Highlight); break;
    case COLOR_HIGHLIGHTTEXT: c = pal.color(QPalette::HighlightedText); break;
    // An index not listed gets the window background colour.
    default: c = pal.color(QPalette::Window); break;
    }
    return RGB(c.red(), c.green(), c.blue());
}

} // namespace orvex::fw

WPARAM MouseKeyState(const QMouseEvent& event)
{
    WPARAM keys = 0;
    if (event.modifiers() & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (event.modifiers() & Qt::ControlModifier)
        keys |= MK_CONTROL;
    // buttons() is the state after the event: a press of the left button has MK_LBUTTON set, its
    // release has not.
    if (event.buttons() & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (event.buttons() & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (event.buttons() & Qt::MiddleButton)
        keys |= MK_MBUTTON;
    return keys;
}
