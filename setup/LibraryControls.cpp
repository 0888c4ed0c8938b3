#include "LibraryControls.h"

#include "Dialog.h"

#include <QColor>
#include <QColorDialog>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <cstdio>

// ---- buttons ----

namespace {

QString ColorName(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c)).name();
}

} // namespace

void CColorButton::SetColor(COLORREF color)
{
    m_color = color;
    Repaint();
}

void CColorButton::Repaint()
{
    if (QWidget* w = GetWidget()) {
        w->setStyleSheet("background-color: " + ColorName(m_color) + ";");
        w->update();
    }
}

void CDropArrowButton::Decorate()
{
    if (auto* b = qobject_cast<QPushButton*>(GetWidget())) {
        b->setStyleSheet("text-align: left;");
        if (!b->text().endsWith(QChar(0x25BE)))
            b->setText(b->text() + "  " + QChar(0x25BE));
    }
}

void CUpDownArrowButton::SetDirection(int direction)
{
    m_direction = direction;
    if (auto* b = qobject_cast<QPushButton*>(GetWidget()))
        b->setText(direction == 1 ? QString(QChar(0x25B2)) : QString(QChar(0x25BC)));
}

// ---- menus ----

namespace orvex::setup {

bool LoadSetupMenu(int id, CMenu& menu)
{
    if (id != 150)
        return false;
    CMenu file;
    file.CreatePopupMenu();
    file.AppendMenu(MF_STRING, 6023, "New...");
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
    menu.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(file.Detach()), "File");
    return true;
}

namespace {

UINT QtPopup(const CMenu& popup, CPoint point, CWnd* owner)
{
    QWidget* parent = owner ? owner->GetWidget() : nullptr;
    QMenu menu(parent);
    for (const MenuItem& item : popup.Items()) {
        if (item.flags & MF_SEPARATOR) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(QString::fromStdString(item.text));
        a->setData(item.id);
        a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    }
    const QPoint at = parent ? parent->mapToGlobal(QPoint(point.x, point.y)) : QPoint(point.x, point.y);
    QAction* chosen = menu.exec(at);
    return chosen ? chosen->data().toUInt() : 0;
}

PopupChooser& Chooser()
{
    static PopupChooser chooser;
    return chooser;
}

} // namespace

PopupChooser SetPopupChooser(PopupChooser chooser)
{
    PopupChooser previous = std::move(Chooser());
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
        MapNotify(BN_CLICKED, 100, [this] {
            const QColor c = QColorDialog::getColor(ToQColor(), GetWidget());
            if (c.isValid())
                SetDlgItemText(IDC_COLOR_VALUE, c.name().toStdString());
        });
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        if (m_color != static_cast<COLORREF>(-1))
            SetDlgItemText(IDC_COLOR_VALUE, ColorName(m_color).toStdString());
        return TRUE;
    }
    void OnOK() override
    {
        const std::string text = GetDlgItemText(IDC_COLOR_VALUE);
        unsigned r = 0, g = 0, b = 0;
        if (std::sscanf(text.c_str(), "#%02x%02x%02x", &r, &g, &b) == 3 ||
            std::sscanf(text.c_str(), "%u,%u,%u", &r, &g, &b) == 3) {
            m_color = RGB(r & 0xFF, g & 0xFF, b & 0xFF);
            EndDialog(IDOK);
        }
    }
    COLORREF Color() const { return m_color; }

private:
    QColor ToQColor() const
    {
        return m_color == static_cast<COLORREF>(-1) ? QColor(Qt::black)
                                                    : QColor(GetRValue(m_color), GetGValue(m_color), GetBValue(m_color));
    }
    COLORREF m_color;
};

} // namespace

int ChooseColor(CWnd* owner, COLORREF& color)
{
    ColorDialog dlg(owner, color);
    const int answer = static_cast<int>(dlg.DoModal());
    if (answer == IDOK)
        color = dlg.Color();
    return answer;
}

} // namespace orvex::setup
