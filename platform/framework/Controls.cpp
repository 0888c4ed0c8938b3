/*
 * Makes the Qt widgets behind the dialog controls and turns their signals into the notices and
 * messages a parent window expects. MakeControlWidget picks the widget by kind and connects it to
 * the parent's handle and the control's id; CreateControl then places and adopts it. The wrapper
 * methods find the widget again by a cast and work on it directly, silencing signals where a list,
 * tab row or slider would otherwise report the program's own change as the user's. Radio groups
 * and dialog mnemonics rest on dynamic properties read by event filters. An owner-drawn button
 * takes another path, with its own message handlers instead of a Qt button.
 */
#include "Controls.h"
#include "WndImpl.h"

#include "DC.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>
#include <QTimer>

#include <algorithm>

namespace {

// Marks the buttons whose mnemonic DialogMnemonics handles; their Qt shortcut has to stay empty.
constexpr const char* kMnemonicProperty = "orvexDialogMnemonic";

// Focus changes of a control, told to its parent window.
class FocusNotifier : public QObject {
public:
    // The watched control is also the QObject parent, so the filter goes away with it. The two
    // codes let edits and combo boxes share the class.
    FocusNotifier(QObject* owner, HWND parent, int id, int gainCode, int lossCode)
        : QObject(owner), m_parent(parent), m_id(id), m_gain(gainCode), m_loss(lossCode)
    {
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::FocusOut || e->type() == QEvent::FocusIn) {
            // A combo's own popup taking the focus is no focus change for
            // the dialog.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason == Qt::PopupFocusReason ||
                (reason == Qt::ActiveWindowFocusReason && QApplication::activePopupWidget()))
                return false;
            SendControlNotify(m_parent, m_id, e->type() == QEvent::FocusOut ? m_loss : m_gain);
        }
        // The event is never consumed: the widget still does its own focus handling, after the
        // parent has been told.
        return false;
    }

private:
    HWND m_parent;
    int m_id, m_gain, m_loss;
};

// A combo box that tells a closed list without a choice from a choice made.
class NotifyingCombo : public QComboBox {
public:
    NotifyingCombo(QWidget* parent, HWND owner, int id) : QComboBox(parent), m_owner(owner), m_id(id)
    {
        // The activated signal comes from the user's choices, not from setCurrentIndex, so
        // SetCurSel sends no notice. It also comes when the same entry is chosen again.
        connect(this, &QComboBox::activated, this, [this](int) {
            m_choiceMade = true;
            SendControlNotify(m_owner, m_id, CBN_SELCHANGE);
            SendControlNotify(m_owner, m_id, CBN_SELENDOK);
        });
    }
    void showPopup() override
    {
        // The flag is cleared and the parent told before the list opens, so a handler can still
        // fill the list.
        m_choiceMade = false;
        SendControlNotify(m_owner, m_id, CBN_DROPDOWN);
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        // A choice yields CBN_SELCHANGE, CBN_SELENDOK, then CBN_CLOSEUP; closing without one
        // yields CBN_SELENDCANCEL, then CBN_CLOSEUP. The timer has the combo as its context, so
        // nothing is sent if the combo is gone by then.
        QComboBox::hidePopup();
        // The choice (if any) is announced right after the list closes.
        QTimer::singleShot(0, this, [this] {
            if (!m_choiceMade)
                SendControlNotify(m_owner, m_id, CBN_SELENDCANCEL);
            m_choiceMade = false;
            SendControlNotify(m_owner, m_id, CBN_CLOSEUP);
        });
    }

private:
    HWND m_owner;
    int m_id;
    bool m_choiceMade = false;
};

// The tab control: a tab row over a framed page.
class TabFrame : public QWidget {
public:
    TabFrame(QWidget* parent, HWND owner, int id) : QWidget(parent), bar(new QTabBar(this))
    {
        bar->setDrawBase(false);
        bar->setExpanding(false);
        QObject::connect(bar, &QTabBar::currentChanged, this, [this, owner, id](int) {
            // QTabBar also emits currentChanged when tabs are inserted, removed or selected by the
            // program. CTabCtrl sets silent around those calls so that the parent hears of the
            // user's changes.
            if (silent)
                return;
            NMHDR header;
            header.idFrom = static_cast<uintptr_t>(id);
            header.code = TCN_SELCHANGE;
            if (CWnd* p = CWnd::FromHandle(owner)) {
                header.hwndFrom = p->GetDlgItem(id) ? p->GetDlgItem(id)->GetSafeHwnd() : nullptr;
                p->OnNotify(TCN_SELCHANGE, id, &header);
            }
        });
    }
    // An empty bar has no useful size hint, so the font height plus 8 stands in. Resizing,
    // painting and AdjustRect all take the height from here and so agree on where the page starts.
    int BarHeight() const { return bar->count() ? bar->sizeHint().height() : bar->fontMetrics().height() + 8; }
    void resizeEvent(QResizeEvent*) override { bar->setGeometry(0, 0, width(), BarHeight()); }
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionTabWidgetFrame opt;
        opt.initFrom(this);
        // The frame starts one pixel above the bar's lower edge so that the two join: with a bar
        // of 25 in a control 200 high, it covers 24 to 200.
        opt.rect = QRect(0, BarHeight() - 1, width(), height() - BarHeight() + 1);
        p.drawPrimitive(QStyle::PE_FrameTabWidget, opt);
    }
    QTabBar* bar;
    bool silent = false;
};

// Space in pixels between the tab control's frame and its page, used by AdjustRect on all four
// sides.
constexpr int kTabFrameMargin = 2;

// A dialog's mnemonics, as a dialog box keeps them: Alt and a button's
// underlined letter clicks the button of the dialog (or form view) that
// holds the focus, and only then, so that the same letter of a menu bar
// title reaches the bar from anywhere else. Qt's own button shortcuts
// span the whole window: on a form view inside the main window they clash
// with the bar's titles, and a clash makes Qt take turns between them,
// the first press only moving the focus.
class DialogMnemonics : public QObject {
public:
    using QObject::QObject;

    // Works in two stages, as Qt sends ShortcutOverride before KeyPress. Accepting the first keeps
    // Qt from running a shortcut for the key, and the press that follows is then turned into a
    // click. The filter sits on the application, so it sees the keys of every window.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(e);
            // Overwritten by each override, so a button left over from a key whose press never
            // came is dropped.
            m_pending = Find(*key);
            if (m_pending) {
                // Taken from the shortcuts: the press comes to the focus
                // widget, and is stopped here.
                key->accept();
                return true;
            }
            return false;
        }
        if (e->type() == QEvent::KeyPress && m_pending) {
            // Moved to a local and cleared first, so that one override leads to at most one click.
            QPointer<QAbstractButton> button = m_pending;
            m_pending = nullptr;
            // Looked up again, since the focus may have moved or the button been hidden or
            // disabled since the override. The press then goes on as an ordinary key.
            if (button != Find(*static_cast<QKeyEvent*>(e)))
                return false;
            button->setFocus(Qt::ShortcutFocusReason);
            // Clicked after the key event has returned: what the click
            // opens (a modal dialog) does not run inside it.
            button->animateClick();
            return true;
        }
        return false;
    }

private:
    static QAbstractButton* Find(const QKeyEvent& key)
    {
        // Alt alone counts; Alt with Shift or Ctrl is left to others. The keypad flag is ignored,
        // so Alt with a keypad digit works too.
        if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier)
            return nullptr;
        const int k = key.key();
        if (!((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)))
            return nullptr;
        // QKeySequence::mnemonic turns a caption such as "&Save" into Alt+S, so the pressed key is
        // put in the same form to be compared.
        const QKeySequence wanted(QKeyCombination(Qt::AltModifier, Qt::Key(k)));
        // The nearest window around the focus that has such a button: a
        // dialog's controls are its direct children.
        for (QWidget* around = QApplication::focusWidget(); around; around = around->parentWidget()) {
            for (auto* b : around->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
                if (b->property(kMnemonicProperty).toBool() && b->isVisible() && b->isEnabled() &&
                    QKeySequence::mnemonic(b->text()) == wanted)
                    return b;
            // Going past the window would reach the buttons of the window that owns a dialog.
            if (around->isWindow())
                break;
        }
        return nullptr;
    }

    // A QPointer, as the button may be destroyed between the override and the press; it then reads
    // as null.
    QPointer<QAbstractButton> m_pending;
};

// The radio buttons of the group radio is in, in the dialog's order; none
// for a radio button that no dialog template put in a group.
QList<QRadioButton*> RadioGroupOf(const QAbstractButton* radio)
{
    QList<QRadioButton*> group;
    const QVariant mark = radio->property("orvexGroup");
    QWidget* parent = radio->parentWidget();
    // Without this check, radio buttons lacking a mark would compare equal, both marks being
    // invalid, and form a group.
    if (!mark.isValid() || !parent)
        return group;
    for (auto* r : parent->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        if (r->property("orvexGroup") == mark)
            group.push_back(r);
    return group;
}

// The arrow keys on a radio button of a group: the next (Down, Right) or
// previous (Up, Left) shown and enabled button of the group, round from
// the end to the start, takes the focus and is clicked.
class RadioArrowKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        // Arrows with Alt, Ctrl or Shift are left alone. The keypad flag is ignored because some
        // platforms set it for plain arrow keys.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        const int k = key->key();
        const int step = k == Qt::Key_Down || k == Qt::Key_Right ? 1 : k == Qt::Key_Up || k == Qt::Key_Left ? -1 : 0;
        auto* radio = qobject_cast<QRadioButton*>(watched);
        if (!step || !radio)
            return false;
        const QList<QRadioButton*> group = RadioGroupOf(radio);
        const qsizetype at = group.indexOf(radio);
        if (at < 0 || group.size() < 2)
            return false;
        // Tries the others in turn, stopping before it comes back to the starting button.
        for (qsizetype n = 1; n < group.size(); ++n) {
            // The remainder of a negative number is negative in C++, so the size is added and the
            // remainder taken again: in a group of three, going back from 0 gives -1, then 2.
            QRadioButton* next = group[((at + step * n) % group.size() + group.size()) % group.size()];
            if (next->isVisible() && next->isEnabled()) {
                // The focus moves before the click, so that a focus change made by the click's
                // handler is the one that lasts.
                next->setFocus(Qt::OtherFocusReason);
                next->click();
                return true;
            }
        }
        // No other button can take the focus. The key is still consumed, as Qt's own arrow
        // handling could move the focus out of the group.
        return true;
    }
};

} // namespace

namespace orvex::fw {

// Leaves one Tab stop in the group: the first checked button, else the first one not hidden, else
// the first of all. Runs on each toggle, so while a click clears the others and checks the new
// one, the last call settles the result.
void UpdateRadioTabStops(QAbstractButton* radio)
{
    const QList<QRadioButton*> group = RadioGroupOf(radio);
    if (group.isEmpty())
        return;
    QRadioButton* stop = nullptr;
    for (QRadioButton* r : group)
        if (r->isChecked()) {
            stop = r;
            break;
        }
    // Uses isHidden and not isVisible: before the dialog is shown no child is visible, but only
    // those hidden on purpose count as hidden.
    for (qsizetype i = 0; !stop && i < group.size(); ++i)
        if (!group[i]->isHidden())
            stop = group[i];
    if (!stop)
        stop = group.front();
    // ClickFocus takes the other buttons out of the Tab order while the mouse can still focus
    // them; RadioArrowKeys sets the focus directly.
    for (QRadioButton* r : group)
        r->setFocusPolicy(r == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void KeepMnemonicToDialog(QAbstractButton* button)
{
    static bool watching = false;
    // One filter serves the whole application and belongs to it. If no application object exists
    // yet, the next button tries again.
    if (!watching && qApp) {
        watching = true;
        qApp->installEventFilter(new DialogMnemonics(qApp));
    }
    button->setProperty(kMnemonicProperty, true);
    // Qt made a window-wide shortcut from the ampersand in the caption; the empty sequence removes
    // it.
    button->setShortcut(QKeySequence());
}

// To be called after a button's text is set: QAbstractButton::setText makes a new shortcut from
// the caption, which would bring back the window-wide mnemonic.
void ButtonTextChanged(QAbstractButton* button)
{
    if (button->property(kMnemonicProperty).toBool())
        button->setShortcut(QKeySequence());
}

// The handlers capture the parent's handle and the id by value, not a CWnd pointer, and are tied
// to the widget, so they end with it. Captions are set before the signals are connected, so making
// a control sends no change notice. Geometry and adoption are left to the caller.
QWidget* MakeControlWidget(ControlKind kind, unsigned style, const std::string& caption, QWidget* parentWidget,
                           HWND parent, int id)
{
    const QString text = QString::fromStdString(caption);
    QWidget* w = nullptr;
    switch (kind) {
    case ControlKind::Button: {
        auto* b = new QPushButton(text, parentWidget);
        // In a QDialog, push buttons are auto-default, and Enter would click whichever has the
        // focus. Only the DEFAULT style makes a default button here.
        b->setAutoDefault(false);
        b->setDefault((style & ctl::DEFAULT) != 0);
        QObject::connect(b, &QPushButton::clicked, b, [parent, id] { SendControlNotify(parent, id, BN_CLICKED); });
        w = b;
        break;
    }
    case ControlKind::CheckBox: {
        auto* c = new QCheckBox(text, parentWidget);
        c->setTristate((style & ctl::TRISTATE) != 0);
        // Connected to clicked and not to toggled, so a check set by the program sends no notice.
        QObject::connect(c, &QCheckBox::clicked, c, [parent, id] { SendControlNotify(parent, id, BN_CLICKED); });
        w = c;
        break;
    }
    case ControlKind::RadioButton: {
        auto* r = new QRadioButton(text, parentWidget);
        // Grouping follows the template's group marks, not the Qt parent.
        r->setAutoExclusive(false);
        const bool plain = (style & ctl::PLAIN) != 0;
        QObject::connect(r, &QRadioButton::clicked, r, [r, parent, id, plain] {
            if (plain) {
                // The click toggled it: the owner decides what is checked.
                r->setChecked(!r->isChecked());
                SendControlNotify(parent, id, BN_CLICKED);
                return;
            }
            // A click gives the button a definite state again.
            r->setProperty("orvexIndeterminate", false);
            // An automatic radio button clears the others of its group.
            if (QWidget* p = r->parentWidget())
                for (auto* other : p->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
                    if (other != r && other->property("orvexGroup") == r->property("orvexGroup"))
                        other->setChecked(false);
            // With auto-exclusion off, a click on the checked button has just unchecked it, so it
            // is checked again. The notice follows last, and its handler sees the group settled.
            r->setChecked(true);
            SendControlNotify(parent, id, BN_CLICKED);
        });
        // The checked button is the group's Tab stop, whoever checks it.
        QObject::connect(r, &QRadioButton::toggled, r, [r] { UpdateRadioTabStops(r); });
        r->installEventFilter(new RadioArrowKeys(r));
        w = r;
        break;
    }
    case ControlKind::Edit: {
        if (style & ctl::MULTILINE) {
            auto* e = new QPlainTextEdit(text, parentWidget);
            e->setReadOnly((style & ctl::READONLY) != 0);
            // Tab moves on to the next control instead of typing a tab into the text.
            e->setTabChangesFocus(true);
            QObject::connect(e, &QPlainTextEdit::textChanged, e,
                             [parent, id] { SendControlNotify(parent, id, EN_CHANGE); });
            w = e;
        } else {
            auto* e = new QLineEdit(text, parentWidget);
            e->setReadOnly((style & ctl::READONLY) != 0);
            // The validator restrains typing and pasting; setText is not checked by it. The
            // pattern also accepts an empty field.
            if (style & ctl::NUMBER)
                e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
            if (style & ctl::PASSWORD)
                e->setEchoMode(QLineEdit::Password);
            // Unlike the combo box's edit field, a text set by the program is told here as well,
            // since textChanged fires for both.
            QObject::connect(e, &QLineEdit::textChanged, e, [parent, id] { SendControlNotify(parent, id, EN_CHANGE); });
            w = e;
        }
        w->installEventFilter(new FocusNotifier(w, parent, id, EN_SETFOCUS, EN_KILLFOCUS));
        break;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(parentWidget);
        // Set before the text goes in, so a caption that looks like markup is shown as it is
        // written.
        l->setTextFormat(Qt::PlainText);
        orvex::fw::detail::SetLabelText(l, text);
        w = l;
        break;
    }
    case ControlKind::GroupBox:
        w = new QGroupBox(text, parentWidget);
        // A group box can lie over the controls it frames, being their sibling; the mouse has to
        // pass through it to reach them.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        break;
    case ControlKind::ComboBox: {
        auto* c = new NotifyingCombo(parentWidget, parent, id);
        c->setEditable((style & ctl::DROPDOWN) != 0);
        // Kept on the widget for AddString, which finds the sorted place itself; the combo box
        // does no sorting.
        c->setProperty("orvexSorted", (style & ctl::SORT) != 0);
        if (c->isEditable()) {
            // Only what the user types into the edit field is an edit change:
            // the text a choice from the list or the program puts there is
            // not, or an owner that restores its text on an edit would undo
            // the choice being made.
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c,
                             [parent, id] { SendControlNotify(parent, id, CBN_EDITCHANGE); });
            // The list holds what the program put there, never a typed text.
            c->setInsertPolicy(QComboBox::NoInsert);
        }
        c->installEventFilter(new FocusNotifier(c, parent, id, CBN_SETFOCUS, CBN_KILLFOCUS));
        w = c;
        break;
    }
    case ControlKind::ListBox: {
        auto* l = new QListWidget(parentWidget);
        // Every change of the selection the user makes is told, by the keys
        // (arrows, Home, End, a typed letter) as by the mouse; those the
        // program makes through CListBox block the signal, as a list box
        // tells none of them.
        QObject::connect(l, &QListWidget::itemSelectionChanged, l,
                         [parent, id] { SendControlNotify(parent, id, LBN_SELCHANGE); });
        QObject::connect(l, &QListWidget::itemDoubleClicked, l, [parent, id] { SendControlNotify(parent, id, LBN_DBLCLK); });
        w = l;
        break;
    }
    case ControlKind::TabControl:
        w = new TabFrame(parentWidget, parent, id);
        break;
    case ControlKind::Slider: {
        auto* sl = new QSlider(Qt::Horizontal, parentWidget);
        sl->setTickPosition(QSlider::TicksBelow);
        // Positions the code sets block the signal; only the user's moves are told.
        QObject::connect(sl, &QSlider::valueChanged, sl, [parent](int value) {
            // The position travels in the high word of wParam, so it has 16 bits. Moves by key and
            // by mouse all carry the same TB_THUMBPOSITION code.
            if (CWnd* p = CWnd::FromHandle(parent))
                p->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, static_cast<unsigned>(value)), 0);
        });
        w = sl;
        break;
    }
    case ControlKind::Custom:
    case ControlKind::OleControl:
        w = new QWidget(parentWidget);
        break;
    }
    // Covers push buttons, check boxes and radio buttons alike, after their captions have been
    // set, as the shortcut to be removed comes from the caption.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        KeepMnemonicToDialog(b);
    if (style & ctl::DISABLED)
        w->setEnabled(false);
    // An explicit hide lasts when the parent is shown; a child merely not shown yet would appear
    // with it.
    if (style & ctl::HIDDEN)
        w->setVisible(false);
    return w;
}

} // namespace orvex::fw

using orvex::fw::MakeControlWidget;

namespace {

// These casts give null when the control has no widget yet or one of another class; the methods
// below test for that and fall back to a neutral result.
QLineEdit* LineEdit(const CWnd* w) { return qobject_cast<QLineEdit*>(w->GetWidget()); }
QComboBox* Combo(const CWnd* w) { return qobject_cast<QComboBox*>(w->GetWidget()); }
QListWidget* List(const CWnd* w) { return qobject_cast<QListWidget*>(w->GetWidget()); }
// A dynamic_cast, as TabFrame has no Q_OBJECT macro and qobject_cast could not tell it from other
// widgets.
TabFrame* Tabs(const CWnd* w) { return dynamic_cast<TabFrame*>(w->GetWidget()); }
QSlider* Slider(const CWnd* w) { return qobject_cast<QSlider*>(w->GetWidget()); }

} // namespace

BOOL CControl::CreateControl(ControlKind kind, const std::string& caption, unsigned style, const CRect& rect,
                             CWnd* parent, int id)
{
    // A control is created once, and only under a parent that already has a widget.
    if (GetSafeHwnd() || !parent || !parent->GetWidget())
        return FALSE;
    QWidget* w = MakeControlWidget(kind, style, caption, parent->GetWidget(), parent->GetSafeHwnd(), id);
    w->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    AdoptWidget(w, parent, id, true);
    // A child made after its parent is on screen shows at once, as the
    // system's visible children do.
    if (!(style & ctl::HIDDEN))
        w->show();
    return TRUE;
}

// Builds a plain CWnd that paints through DrawItem and tracks the mouse itself. The handlers are
// mapped before the window is created, so that its first messages already find them.
BOOL CButton::CreateOwnerDraw(const std::string& caption, const CRect& rect, CWnd* parent, int id, bool visible)
{
    if (GetSafeHwnd() || !parent || !parent->GetWidget())
        return FALSE;
    auto map = [this](UINT message, MessageFn fn) {
        // A message that already has a handler keeps it, so a derived class can map its own
        // beforehand, and a repeated call adds nothing.
        if (!impl().messages.count(message))
            MapMessage(message, std::move(fn));
    };
    // Nonzero reports the background as erased, so DrawItem has to cover the whole area itself.
    map(WM_ERASEBKGND, [](WPARAM, LPARAM) { return LRESULT(1); });
    // The device context comes as a pointer in wParam; without one nothing is drawn. The state
    // bits are worked out anew for each paint from the pressed flag and the enabled state.
    map(WM_PAINT, [this](WPARAM w, LPARAM) {
        DRAWITEMSTRUCT item;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID());
        item.hwndItem = GetSafeHwnd();
        item.pDC = reinterpret_cast<CDC*>(w);
        item.itemState = (m_bPressed ? ODS_SELECTED : 0) | (IsWindowEnabled() ? 0 : ODS_DISABLED);
        GetClientRect(&item.rcItem);
        if (item.pDC)
            DrawItem(&item);
        return LRESULT(0);
    });
    map(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) {
        m_bPressed = true;
        // With the capture, a release outside the button still arrives here and can end the press.
        SetCapture();
        Invalidate();
        return LRESULT(0);
    });
    map(WM_LBUTTONUP, [this](WPARAM, LPARAM l) {
        // A release whose press began elsewhere is no click.
        if (!m_bPressed)
            return LRESULT(0);
        // The press and the capture are ended before the owner is told, because its handler may
        // open a dialog or destroy the button. Nothing in the button is touched after the notice.
        m_bPressed = false;
        if (GetCapture() == this)
            ReleaseCapture();
        Invalidate();
        CRect client;
        GetClientRect(&client);
        // Releasing outside cancels the click. The coordinates are signed: dragged off to the
        // left, x may be -3, which the rectangle does not contain.
        if (client.PtInRect(CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l))))
            if (CWnd* owner = GetParent())
                SendControlNotify(owner->GetSafeHwnd(), GetDlgCtrlID(), BN_CLICKED);
        return LRESULT(0);
    });
    if (!CWnd::Create(parent, rect, static_cast<UINT>(id), visible))
        return FALSE;
    m_bOwnerDraw = true;
    SetWindowText(caption);
    return TRUE;
}

void CButton::DrawItem(DRAWITEMSTRUCT*) {}

CBitmapButton::CBitmapButton() = default;
// Destroying a unique_ptr to a QImage needs the complete class, which is included here.
CBitmapButton::~CBitmapButton() = default;

// A null normal image is refused and leaves the earlier pair in place. A null selected image is
// allowed; DrawItem then shows the normal one while pressed.
BOOL CBitmapButton::LoadBitmaps(const QImage& normal, const QImage& selected)
{
    if (normal.isNull())
        return FALSE;
    m_normal = std::make_unique<QImage>(normal);
    m_selected = selected.isNull() ? nullptr : std::make_unique<QImage>(selected);
    Invalidate();
    return TRUE;
}

void CBitmapButton::DrawItem(DRAWITEMSTRUCT* item)
{
    if (!item || !item->pDC || !m_normal)
        return;
    const QImage& image = (item->itemState & ODS_SELECTED) && m_selected ? *m_selected : *m_normal;
    item->pDC->DrawImage(item->rcItem.left, item->rcItem.top, image);
}

BOOL CEdit::Create(unsigned style, const CRect& rect, CWnd* parent, int id)
{
    return CreateControl(ControlKind::Edit, "", style, rect, parent, id);
}

void CEdit::SetSel(int start, int end, BOOL)
{
    if (auto* e = LineEdit(this)) {
        const int len = static_cast<int>(e->text().size());
        if (start < 0) {
            e->deselect();
            return;
        }
        // A negative end means the end of the text. With five characters, 2 and -1 select three
        // from position 2; a start of 7 is cut to 5 and selects nothing. An end before the start
        // gives a negative length, which selects backwards.
        const int last = end < 0 ? len : std::min(end, len);
        e->setSelection(std::min(start, len), last - std::min(start, len));
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(GetWidget())) {
        QTextCursor c = p->textCursor();
        const int len = static_cast<int>(p->toPlainText().size());
        // The first call sets the anchor and the second drags the cursor away from it. Both are
        // clamped, as QTextCursor refuses positions outside the document. The cursor is a copy, so
        // it has to be set back on the edit.
        c.setPosition(std::clamp(start, 0, len));
        c.setPosition(end < 0 ? len : std::clamp(end, 0, len), QTextCursor::KeepAnchor);
        p->setTextCursor(c);
    }
}

void CEdit::GetSel(int& start, int& end) const
{
    start = end = 0;
    if (auto* e = LineEdit(this)) {
        if (e->hasSelectedText()) {
            start = e->selectionStart();
            // Without a selection both ends are the cursor position, so start == end means nothing
            // is selected.
            end = start + static_cast<int>(e->selectedText().size());
        } else
            start = end = e->cursorPosition();
    }
}

void CEdit::ReplaceSel(const std::string& text)
{
    if (auto* e = LineEdit(this))
        e->insert(QString::fromStdString(text));
}

void CEdit::LimitText(int chars)
{
    // Zero or less lifts the limit back to 32767, QLineEdit's default.
    if (auto* e = LineEdit(this))
        e->setMaxLength(chars > 0 ? chars : 32767);
}

BOOL CEdit::SetReadOnly(BOOL readOnly)
{
    if (auto* e = LineEdit(this))
        e->setReadOnly(readOnly != 0);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(GetWidget()))
        p->setReadOnly(readOnly != 0);
    return TRUE;
}

std::string CEdit::GetText(int maxChars) const
{
    std::string t = GetWindowText();
    // Counts the bytes of the std::string, not the letters shown; a negative maxChars returns the
    // whole text.
    if (maxChars >= 0 && static_cast<int>(t.size()) > maxChars)
        t.resize(static_cast<size_t>(maxChars));
    return t;
}

int CComboBox::AddString(const std::string& text)
{
    QComboBox* c = Combo(this);
    if (!c)
        return CB_ERR;
    const QString t = QString::fromStdString(text);
    int index = c->count();
    if (c->property("orvexSorted").toBool()) {
        index = 0;
        // Goes past equal texts, so they stay in the order they were added: adding "BETA" to
        // "Alpha", "beta" gives index 2. The search relies on the entries being in order already.
        while (index < c->count() && QString::compare(c->itemText(index), t, Qt::CaseInsensitive) <= 0)
            ++index;
    }
    c->insertItem(index, t);
    // A combo box that is not editable selects its first entry by itself; this takes the choice
    // back, so that none exists until someone makes one.
    if (c->count() == 1 && !c->isEditable())
        c->setCurrentIndex(-1);
    return index;
}

int CComboBox::InsertString(int index, const std::string& text)
{
    QComboBox* c = Combo(this);
    // An index equal to the count appends, as does a negative one; beyond that it is refused. The
    // SORT style is not looked at here.
    if (!c || index > c->count())
        return CB_ERR;
    if (index < 0)
        index = c->count();
    // Remembered because inserting into an empty list would make Qt choose the new entry.
    const int current = c->currentIndex();
    c->insertItem(index, QString::fromStdString(text));
    if (current < 0 && !c->isEditable())
        c->setCurrentIndex(-1);
    return index;
}

int CComboBox::DeleteString(int index)
{
    QComboBox* c = Combo(this);
    if (!c || index < 0 || index >= c->count())
        return CB_ERR;
    c->removeItem(index);
    // The result is the number of entries left, not the index removed.
    return c->count();
}

void CComboBox::ResetContent()
{
    if (QComboBox* c = Combo(this))
        c->clear();
}

int CComboBox::GetCount() const
{
    QComboBox* c = Combo(this);
    return c ? c->count() : CB_ERR;
}

int CComboBox::GetCurSel() const
{
    QComboBox* c = Combo(this);
    return c ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index)
{
    QComboBox* c = Combo(this);
    if (!c)
        return CB_ERR;
    // A negative index is the way to clear the choice; it returns CB_ERR all the same, as does an
    // index past the end.
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}

int CComboBox::FindStringExact(int start, const std::string& text) const
{
    QComboBox* c = Combo(this);
    if (!c)
        return CB_ERR;
    const QString t = QString::fromStdString(text);
    const int n = c->count();
    // Searches from the entry after start, wrapping round, case-insensitive.
    for (int k = 0; k < n; ++k) {
        // With three entries and start 2 the order is 0, 1, 2, so start itself comes last; start
        // -1 begins at the top. An empty list skips the loop, and with it the division by zero.
        const int i = (start + 1 + k) % n;
        if (QString::compare(c->itemText(i), t, Qt::CaseInsensitive) == 0)
            return i;
    }
    return CB_ERR;
}

std::string CComboBox::GetLBText(int index) const
{
    QComboBox* c = Combo(this);
    return c && index >= 0 && index < c->count() ? c->itemText(index).toStdString() : std::string();
}

void CComboBox::SetItemData(int index, uintptr_t data)
{
    // Stored as an unsigned 64-bit number, wide enough for a pointer. GetItemData gives 0 for an
    // entry that was never given data.
    if (QComboBox* c = Combo(this))
        c->setItemData(index, QVariant::fromValue<qulonglong>(data));
}

uintptr_t CComboBox::GetItemData(int index) const
{
    QComboBox* c = Combo(this);
    return c ? static_cast<uintptr_t>(c->itemData(index).toULongLong()) : 0;
}

int CListBox::AddString(const std::string& text)
{
    QListWidget* l = List(this);
    if (!l)
        return CB_ERR;
    const QSignalBlocker quiet(l);
    l->addItem(QString::fromStdString(text));
    return l->count() - 1;
}

int CListBox::GetCount() const { return List(this) ? List(this)->count() : CB_ERR; }
int CListBox::GetCurSel() const
{
    // The selected entry: a list that got the focus has a current row
    // without anything being selected.
    QListWidget* l = List(this);
    if (!l)
        return CB_ERR;
    const QList<QListWidgetItem*> selected = l->selectedItems();
    return selected.isEmpty() ? -1 : l->row(selected.first());
}
int CListBox::SetCurSel(int index)
{
    if (QListWidget* l = List(this)) {
        // The itemSelectionChanged signal would reach the parent as LBN_SELCHANGE, which is meant
        // for the user's selections.
        const QSignalBlocker quiet(l);
        l->setCurrentRow(index);
        return index;
    }
    return CB_ERR;
}
std::string CListBox::GetText(int index) const
{
    QListWidget* l = List(this);
    return l && l->item(index) ? l->item(index)->text().toStdString() : std::string();
}
void CListBox::ResetContent()
{
    if (QListWidget* l = List(this)) {
        // Clearing drops the selection too, which must not look like a choice of the user's.
        const QSignalBlocker quiet(l);
        l->clear();
    }
}

BOOL CTabCtrl::Create(unsigned style, const CRect& rect, CWnd* parent, int id)
{
    return CreateControl(ControlKind::TabControl, "", style, rect, parent, id);
}

int CTabCtrl::InsertItem(int index, const std::string& text)
{
    TabFrame* t = Tabs(this);
    if (!t)
        return -1;
    // The first tab becomes current as it is inserted, and the parent must not take that for a
    // user's change.
    t->silent = true;
    const int at = t->bar->insertTab(index, QString::fromStdString(text));
    t->silent = false;
    // The bar's height may change with its first tab, from the estimate to the real size, and no
    // resize event comes to lay it out.
    t->bar->setGeometry(0, 0, t->width(), t->BarHeight());
    return at;
}

int CTabCtrl::GetItemCount() const { return Tabs(this) ? Tabs(this)->bar->count() : 0; }
int CTabCtrl::GetCurSel() const { return Tabs(this) ? Tabs(this)->bar->currentIndex() : -1; }

int CTabCtrl::SetCurSel(int index)
{
    TabFrame* t = Tabs(this);
    if (!t || index < 0 || index >= t->bar->count())
        return -1;
    // Read before the change, as the caller gets the earlier index; -1 means a refusal, or that no
    // tab was current.
    const int previous = t->bar->currentIndex();
    t->silent = true;
    t->bar->setCurrentIndex(index);
    t->silent = false;
    return previous;
}

BOOL CTabCtrl::DeleteAllItems()
{
    TabFrame* t = Tabs(this);
    if (!t)
        return FALSE;
    // Removing the current tab makes another one current, so the whole loop is kept silent.
    t->silent = true;
    while (t->bar->count())
        t->bar->removeTab(0);
    t->silent = false;
    return TRUE;
}

// Converts between the control's rectangle and that of its page; larger goes from page to control
// and undoes the other direction exactly. With a bar of 25, the control 0, 0, 200, 150 has the
// page 2, 27, 198, 148.
void CTabCtrl::AdjustRect(BOOL larger, RECT* rect) const
{
    TabFrame* t = Tabs(this);
    const int bar = t ? t->BarHeight() : 0;
    if (larger) {
        rect->left -= kTabFrameMargin, rect->right += kTabFrameMargin, rect->bottom += kTabFrameMargin;
        rect->top -= bar + kTabFrameMargin;
    } else {
        rect->left += kTabFrameMargin, rect->right -= kTabFrameMargin, rect->bottom -= kTabFrameMargin;
        rect->top += bar + kTabFrameMargin;
    }
}

BOOL CTabCtrl::GetItemRect(int index, RECT* rect) const
{
    TabFrame* t = Tabs(this);
    if (!t || index < 0 || index >= t->bar->count())
        return FALSE;
    // The bar sits at the control's origin, so its coordinates are also the control's. Right and
    // bottom are made from the width and height, since a RECT excludes them while QRect::right()
    // is one less.
    const QRect r = t->bar->tabRect(index);
    *rect = CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
    return TRUE;
}

BOOL CSliderCtrl::Create(unsigned style, const CRect& rect, CWnd* parent, int id)
{
    return CreateControl(ControlKind::Slider, "", style, rect, parent, id);
}

void CSliderCtrl::SetRange(int min, int max, BOOL)
{
    if (QSlider* s = Slider(this)) {
        const QSignalBlocker quiet(s);
        // A minimum above the maximum is lowered to it: 10 and 4 give the range 4 to 4. The new
        // range can move the slider's value, so the signal is blocked here too.
        s->setRange(std::min(min, max), max);
    }
}

int CSliderCtrl::GetRangeMin() const { return Slider(this) ? Slider(this)->minimum() : 0; }
int CSliderCtrl::GetRangeMax() const { return Slider(this) ? Slider(this)->maximum() : 0; }

void CSliderCtrl::SetPos(int pos)
{
    if (QSlider* s = Slider(this)) {
        // Without the blocker the parent would get a WM_HSCROLL for a move the program made.
        // QSlider itself keeps the value within its range.
        const QSignalBlocker quiet(s);
        s->setValue(pos);
    }
}

int CSliderCtrl::GetPos() const { return Slider(this) ? Slider(this)->value() : 0; }
