/*
 * Lets MFC-style owner-drawn buttons, a pop-up menu and a colour prompt run on Qt widgets. A
 * button's binding call installs an event filter on its QPushButton; on a paint event the filter
 * builds a DRAWITEMSTRUCT and calls the object's DrawItem, which layers frame, face or triangle,
 * caption and focus through the shared helpers. TrackPopup asks an installed chooser first and
 * falls back to a QMenu. ChooseColor runs a dialog whose edit text goes through ParseColorText, so
 * the caller's colour changes on OK alone.
 */
#include "LibraryControls.h"

#include "Dialog.h"
#include "Guarded.h"

#include "DC.h"
#include "Presenter.h"

#include <QColor>
#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOption>
#include <QColorDialog>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <cstdio>

// ---- buttons ----

namespace {

// Set by the event filter when the button has keyboard focus and tested by DrawFocus. It shares
// itemState with ODS_SELECTED and ODS_DISABLED, so its bit must differ from theirs.
constexpr UINT kFocusState = 0x0010;

// A COLORREF keeps red in its low byte, so RGB(255, 0, 0) is split into channels here and gives
// "#ff0000", a form ParseColorText reads back.
QString ColorName(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c)).name();
}

// Paints a template's push button through its object's DrawItem.
class OwnerDrawPainter : public QObject {
public:
    // The button is the QObject parent and deletes the filter with itself. The object is kept as a
    // handle and looked up at each paint, so no pointer to it is held between paints.
    OwnerDrawPainter(QPushButton* button, HWND owner) : QObject(button), m_owner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        // When the handle no longer leads to a CButton the event is passed on, and Qt draws the
        // button in its normal way.
        auto* object = dynamic_cast<CButton*>(CWnd::FromHandle(m_owner));
        if (!button || !object)
            return false;
        // Qt allows painting on a widget while its paint event is being delivered, which is the
        // case here. The painter must outlive the CDC that wraps it, hence the order of the two
        // declarations.
        QPainter painter(button);
        CDC dc(&painter);
        DRAWITEMSTRUCT item;
        item.CtlID = static_cast<UINT>(object->GetDlgCtrlID());
        item.hwndItem = m_owner;
        item.pDC = &dc;
        item.itemState = (button->isDown() ? ODS_SELECTED : 0) | (button->isEnabled() ? 0 : ODS_DISABLED) |
                         (button->hasFocus() ? kFocusState : 0);
        item.rcItem = CRect(0, 0, button->width(), button->height());
        object->DrawItem(&item);
        // Answering true ends the event here; otherwise QPushButton would paint its own face over
        // what DrawItem drew.
        return true;
    }

private:
    HWND m_owner;
};

// Does nothing while the object has no push button, so the binding calls have an effect only once
// the control exists.
void PaintThroughDrawItem(CButton& button)
{
    auto* b = qobject_cast<QPushButton*>(button.GetWidget());
    if (!b)
        return;
    if (!b->findChild<OwnerDrawPainter*>(QString(), Qt::FindDirectChildrenOnly))
        b->installEventFilter(new OwnerDrawPainter(b, button.GetSafeHwnd()));
    // Queues a paint event, so the new look appears when the event loop next runs;
    // CColorButton::Repaint forces it at once.
    b->update();
}

QWidget* WidgetOf(const DRAWITEMSTRUCT* item)
{
    CWnd* w = CWnd::FromHandle(item->hwndItem);
    return w ? w->GetWidget() : nullptr;
}

// A push-button frame, pushed while selected.
void DrawButtonFrame(const DRAWITEMSTRUCT* item)
{
    QWidget* w = WidgetOf(item);
    QPainter* p = item->pDC->GetPainter();
    if (!w || !p)
        return;
    QStyleOptionButton option;
    // Takes the enabled state and the palette from the widget itself, so a disabled look does not
    // depend on ODS_DISABLED in the item. The focus flag is cleared below because DrawFocus draws
    // its own mark.
    option.initFrom(w);
    option.rect = QRect(item->rcItem.left, item->rcItem.top, item->rcItem.Width(), item->rcItem.Height());
    option.state &= ~QStyle::State_HasFocus;
    option.state |= (item->itemState & ODS_SELECTED) ? QStyle::State_Sunken : QStyle::State_Raised;
    w->style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, p, w);
}

// The widget's palette follows its enabled state, so captions, triangles and focus marks turn to
// the disabled text colour with the button. Black stands in when there is no widget.
COLORREF ButtonTextColor(const DRAWITEMSTRUCT* item)
{
    QWidget* w = WidgetOf(item);
    const QColor c = w ? w->palette().color(QPalette::ButtonText) : QColor(Qt::black);
    return RGB(c.red(), c.green(), c.blue());
}

// Lines of 7, 5, 3 and 1 pixels from (x, y), each a pixel further in on
// both sides and a row further in direction (1 down, -1 up).
void DrawTriangle(const DRAWITEMSTRUCT* item, int x, int y, int direction)
{
    CPen pen(PS_SOLID, 1, ButtonTextColor(item));
    CPen* old = item->pDC->SelectObject(&pen);
    for (int i = 0; i < 4; ++i) {
        item->pDC->MoveTo(x + i, y + direction * i);
        // For i = 1 the line runs from x + 1 to x + 6 with the end point left out, which makes 5
        // pixels.
        item->pDC->LineTo(x + i + 7 - 2 * i, y + direction * i);
    }
    // The local pen dies on return, so the DC must have its old pen back first.
    item->pDC->SelectObject(old);
}

// A button caption keeps its mnemonic: "F&ile" shows "File" with the i
// underlined, "&&" one ampersand, as on the dialog's other buttons.
void DrawCaption(const DRAWITEMSTRUCT* item, const std::string& text)
{
    QPainter* p = item->pDC->GetPainter();
    if (text.empty() || !p)
        return;
    const CRect& r = item->rcItem;
    const COLORREF c = ButtonTextColor(item);
    p->save();
    p->setPen(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    // Left alignment keeps a short caption clear of the triangle that CDropArrowButton draws at
    // three quarters of the width.
    p->drawText(QRect(r.left + 2, r.top + 2, r.Width() - 4, r.Height() - 5),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                QString::fromStdString(text));
    p->restore();
}

// The dotted focus rectangle, inset 3 left and top, 4 right and bottom.
void DrawFocus(const DRAWITEMSTRUCT* item)
{
    QPainter* p = item->pDC->GetPainter();
    if (!(item->itemState & kFocusState) || !p)
        return;
    const CRect& r = item->rcItem;
    const COLORREF c = ButtonTextColor(item);
    p->save();
    p->setPen(QPen(QColor(GetRValue(c), GetGValue(c), GetBValue(c)), 1, Qt::DotLine));
    // Without this a brush left on the painter would fill the rectangle and cover the face and
    // caption. On a button 100 pixels wide the outline covers columns 3 to 95, leaving four free
    // on the right.
    p->setBrush(Qt::NoBrush);
    // An outline drawn on a rectangle covers one pixel more each way.
    p->drawRect(QRect(r.left + 3, r.top + 3, r.Width() - 8, r.Height() - 8));
    p->restore();
}

// Read at each paint, so a changed window text shows the next time the button is drawn.
std::string CaptionOf(const DRAWITEMSTRUCT* item)
{
    CWnd* w = CWnd::FromHandle(item->hwndItem);
    return w ? w->GetWindowText() : std::string();
}

} // namespace

// The colour is stored before the repaint because DrawItem reads it. Set on a button not yet
// bound, it is kept and shows after a later Repaint.
COLORREF CColorButton::SetColor(COLORREF color)
{
    const COLORREF previous = m_color;
    m_color = color;
    Repaint();
    return previous;
}

void CColorButton::Repaint()
{
    PaintThroughDrawItem(*this);
    if (QWidget* w = GetWidget())
        w->repaint();
}

void CColorButton::DrawItem(DRAWITEMSTRUCT* item)
{
    DrawButtonFrame(item);
    const CRect& r = item->rcItem;
    // The fill is opaque, so it must follow the frame and precede the caption and the focus mark.
    // The inset of 2 pixels leaves the frame's edge visible.
    item->pDC->FillSolidRect(CRect(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2), m_color);
    DrawCaption(item, m_caption);
    DrawFocus(item);
}

void CDropArrowButton::Decorate() { PaintThroughDrawItem(*this); }

void CDropArrowButton::DrawItem(DRAWITEMSTRUCT* item)
{
    DrawButtonFrame(item);
    const CRect& r = item->rcItem;
    // On a button of 50 x 20 the whole-number division puts the top row at (37, 8), and the tip
    // ends three rows lower at row 11.
    DrawTriangle(item, r.left + r.Width() * 75 / 100, r.top + r.Height() * 40 / 100, 1);
    DrawCaption(item, CaptionOf(item));
    DrawFocus(item);
}

// This call also binds the painting, so it is needed even for the default direction; without it Qt
// draws a plain button.
void CUpDownArrowButton::SetDirection(int direction)
{
    m_direction = direction;
    PaintThroughDrawItem(*this);
}

void CUpDownArrowButton::DrawItem(DRAWITEMSTRUCT* item)
{
    DrawButtonFrame(item);
    const CRect& r = item->rcItem;
    const int x = r.left + r.Width() * 30 / 100;
    // The start row is the triangle's base, and the two percentages keep both shapes near the
    // middle. At height 20 the upward one runs from row 11 to 8, the downward one from row 9 to
    // 12.
    if (m_direction == 1)
        DrawTriangle(item, x, r.top + r.Height() * 55 / 100, -1);
    else
        DrawTriangle(item, x, r.top + r.Height() * 45 / 100, 1);
    DrawFocus(item);
}

// ---- menus ----

namespace orvex::setup {

bool LoadSetupMenu(int id, CMenu& menu)
{
    if (id != 150)
        return false;
    CMenu file;
    file.CreatePopupMenu();
    file.AppendMenu(MF_STRING, 6023, "&New...");
    file.AppendMenu(MF_STRING, 6024, "&Duplicate...");
    file.AppendMenu(MF_SEPARATOR);
    file.AppendMenu(MF_STRING, 6025, "&Add to Plate Document");
    file.AppendMenu(MF_SEPARATOR);
    file.AppendMenu(MF_STRING, 6026, "&Import...");
    file.AppendMenu(MF_STRING, 6027, "&Export...");
    file.AppendMenu(MF_SEPARATOR);
    file.AppendMenu(MF_STRING, 6028, "&Clear");
    file.AppendMenu(MF_STRING, 6029, "C&lear All");
    file.AppendMenu(MF_SEPARATOR);
    file.AppendMenu(MF_STRING, 6031, "&Properties...");
    menu.CreateMenu();
    // Detach hands the pop-up over to the menu; if file still owned it, its destructor would
    // destroy it on return.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(file.Detach()), "File");
    return true;
}

namespace {

// Rebuilds the menu as a QMenu for one showing. Each action carries its command id as data, which
// is how the choice becomes a number again.
UINT QtPopup(const CMenu& popup, CPoint point, CWnd* owner)
{
    QWidget* parent = owner ? owner->GetWidget() : nullptr;
    orvex::fw::Guarded<QMenu> menu(parent);
    for (const MenuItem& item : popup.Items()) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromStdString(item.text));
        a->setData(item.id);
        a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    }
    // Without an owner widget the point is taken as a screen position.
    const QPoint at = parent ? parent->mapToGlobal(QPoint(point.x, point.y)) : QPoint(point.x, point.y);
    QAction* chosen = menu->exec(at);
    // exec runs its own event loop, in which the parent may be destroyed along with the menu and
    // its actions. The menu is therefore tested before the chosen action is read.
    return menu && chosen ? chosen->data().toUInt() : 0;
}

// One chooser for the whole program, created at first use. An empty one means the Qt menu.
PopupChooser& Chooser()
{
    static PopupChooser chooser;
    return chooser;
}

} // namespace

PopupChooser SetPopupChooser(PopupChooser chooser)
{
    PopupChooser previous = std::move(Chooser());
    // The moved-from function is in an unspecified state, so it must be assigned before anyone
    // tests it again.
    Chooser() = std::move(chooser);
    return previous;
}

UINT TrackPopup(const CMenu& popup, CPoint clientPoint, CWnd* owner)
{
    return Chooser() ? Chooser()(popup, clientPoint, owner) : QtPopup(popup, clientPoint, owner);
}

// ---- colour dialog ----

namespace {

// A dialog of the modal seam around the system colour chooser: the value
// edit holds the colour, so that scripts pick one as a user would.
class ColorDialog : public CDialog {
public:
    explicit ColorDialog(CWnd* parent, COLORREF color) : CDialog(IDD_COLOR_DIALOG, parent), m_color(color)
    {
        DialogTemplate t;
        t.id = IDD_COLOR_DIALOG;
        t.caption = "Color";
        t.size = CSize(150, 50);
        t.controls = {
            {ControlKind::Edit, IDC_COLOR_VALUE, "", CRect(7, 7, 90, 19), 0},
            {ControlKind::Button, 100, "&Choose...", CRect(95, 7, 143, 19), 0},
            {ControlKind::Button, IDOK, "OK", CRect(40, 29, 90, 43), ctl::DEFAULT},
            {ControlKind::Button, IDCANCEL, "Cancel", CRect(95, 29, 143, 43), 0},
        };
        SetTemplate(t);
        // The choice goes into the edit and leaves m_color alone, so Cancel still discards it. A
        // cancelled QColorDialog returns an invalid colour and the typed text stays.
        MapNotify(BN_CLICKED, 100, [this] {
            const QColor c = QColorDialog::getColor(ToQColor(), GetWidget());
            if (c.isValid())
                SetDlgItemText(IDC_COLOR_VALUE, c.name().toStdString());
        });
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        CDialog::DoDataExchange(dx);
        DDX_Control(dx, IDC_COLOR_VALUE, m_value);
    }
    BOOL OnInitDialog() override
    {
        // Comes first, as in MFC, where the base call runs the data exchange that binds m_value,
        // used below.
        CDialog::OnInitDialog();
        // A colour of -1 means none: the edit starts empty, and OK is refused until a colour is
        // entered.
        if (m_color != static_cast<COLORREF>(-1))
            SetDlgItemText(IDC_COLOR_VALUE, ColorName(m_color).toStdString());
        // The colour shown is selected, so that what is typed replaces it.
        m_value.SetFocus();
        m_value.SetSel(0, -1);
        // FALSE tells the dialog that focus is already placed, so it does not move it to the first
        // control.
        return FALSE;
    }
    void OnOK() override
    {
        COLORREF color = 0;
        // On failure the dialog stays open with the text selected, and m_color keeps its old
        // value.
        if (!ParseColorText(GetDlgItemText(IDC_COLOR_VALUE), color)) {
            MessageBox("The color must be one color: #RRGGBB, or red,green,blue with each value from 0 to 255.\n\n"
                       " Please enter the color and try again.",
                       "K4Q KVR", orvex::mb::OK | orvex::mb::ICONWARNING);
            m_value.SetFocus();
            m_value.SetSel(0, -1);
            return;
        }
        m_color = color;
        EndDialog(IDOK);
    }
    COLORREF Color() const { return m_color; }

private:
    QColor ToQColor() const
    {
        // Split into bytes, -1 would come out as white, so no colour is mapped to black
        // explicitly.
        return m_color == static_cast<COLORREF>(-1) ? QColor(Qt::black)
                                                    : QColor(GetRValue(m_color), GetGValue(m_color), GetBValue(m_color));
    }
    COLORREF m_color;
    CEdit m_value;
};

// One hexadecimal digit's value, or -1.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool ParseColorText(const std::string& typed, COLORREF& color)
{
    // Blanks around the colour are no part of it; anything else is.
    const size_t first = typed.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    // For "  #FF0000 " first is 2 and the last non-blank is 8, which gives the 7 characters tested
    // for next.
    const std::string text = typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
    unsigned rgb[3] = {0, 0, 0};
    if (text.size() == 7 && text[0] == '#') {
        for (size_t i = 0; i < 3; ++i) {
            // Digit pairs start at 1, 3 and 5: "#0A10FF" gives 10, 16 and 255. Both cases of
            // letter are accepted.
            const int high = HexDigit(text[1 + 2 * i]), low = HexDigit(text[2 + 2 * i]);
            if (high < 0 || low < 0)
                return false;
            rgb[i] = static_cast<unsigned>(high * 16 + low);
        }
    } else {
        size_t at = 0;
        for (size_t i = 0; i < 3; ++i) {
            if (i > 0) {
                if (at >= text.size() || text[at] != ',')
                    return false;
                ++at;
            }
            while (at < text.size() && text[at] == ' ')
                ++at;
            const size_t digits = at;
            unsigned value = 0;
            // Stopping at three digits keeps value at 999 or less, so it cannot overflow. In
            // "1234,0,0" the 4 is left over and fails the comma test.
            while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - digits < 3)
                value = value * 10 + static_cast<unsigned>(text[at++] - '0');
            while (at < text.size() && text[at] == ' ')
                ++at;
            // Blanks before the number are already skipped, so at can equal digits only when no
            // digit was read, as in "1,,3".
            if (at == digits || value > 255)
                return false;
            rgb[i] = value;
        }
        if (at != text.size())
            return false;
    }
    // Written only after all three parts have passed, which keeps the caller's colour unchanged on
    // every false return.
    color = RGB(rgb[0], rgb[1], rgb[2]);
    return true;
}

// The colour passed in is also the one first shown. Any answer but IDOK leaves it as it was.
int ChooseColor(CWnd* owner, COLORREF& color)
{
    ColorDialog dlg(owner, color);
    const int answer = static_cast<int>(dlg.DoModal());
    if (answer == IDOK)
        color = dlg.Color();
    return answer;
}

} // namespace orvex::setup
