// The cell controls with an editor: an edit box and a drop-down list laid
// over the current cell while it is active.
#include "GridKit.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QTableView>

namespace {

void PlaceOver(CWnd& editor, CGXGridCore* grid, ROWCOL row, ROWCOL col)
{
    const CRect r = grid->CalcRectFromRowCol(row, col);
    editor.MoveWindow(r.left, r.top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1));
}

void BackToGrid(CGXGridCore* grid)
{
    if (QTableView* v = grid->View())
        v->setFocus(Qt::OtherFocusReason);
}

// Puts a cell's editing window over its cell and on top, or hides it again.
void ShowOverCell(CWnd& editor, CGXGridCore* grid, ROWCOL row, ROWCOL col, bool active, bool& shown)
{
    if (active) {
        PlaceOver(editor, grid, row, col);
        shown = true;
        editor.ShowWindow(SW_SHOW);
        editor.GetWidget()->raise();
    } else if (shown) {
        shown = false;
        // An editor hidden with the focus would pass it on along the
        // window's chain, to whatever control comes next: the keys that
        // follow belong to the grid, which still shows its current cell.
        // (Inactive first: the editor's losing the focus stores nothing.)
        if (QWidget* w = editor.GetWidget(); w && w->hasFocus())
            BackToGrid(grid);
        editor.ShowWindow(SW_HIDE);
    }
}

// An editor takes its place in the window's Tab order right after the
// grid: Tab leaves it for the control after the grid, Shift+Tab from that
// control comes back to it, never by way of the window's first control.
void FollowGridInTabOrder(QWidget* editor, CGXGridCore* grid)
{
    if (QTableView* v = grid->View(); v && editor)
        QWidget::setTabOrder(v, editor);
}

// Escape in a cell's editor: the edit ends and the cell keeps its value.
bool IsEscape(QEvent* e)
{
    return e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
}

} // namespace

struct CGXEditControl::Hooks : QObject {
    explicit Hooks(CGXEditControl* owner) : m_owner(owner) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (IsEscape(e) && m_owner->IsActive()) {
            m_owner->CancelEdit();
            return true;
        }
        // Enter ends here: passed on, it would reach the grid and open the
        // editor again, also when the edit just ended on a refused value.
        if (e->type() == QEvent::KeyPress && m_owner->IsActive()) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_owner->OnEditReturn();
                return true;
            }
        }
        if (e->type() == QEvent::FocusOut)
            m_owner->OnEditKillFocus();
        return false;
    }
    CGXEditControl* m_owner;
};

struct CGXComboBoxWnd::Hooks : QObject {
    explicit Hooks(CGXComboBoxWnd* owner) : m_owner(owner) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (IsEscape(e) && m_owner->IsActive()) {
            m_owner->CancelEdit();
            return true;
        }
        // Its own list opening takes the focus for a while, and so does
        // another window: the edit goes on (the list shows the task of the
        // wells picked there); another control of its window ends it.
        if (e->type() == QEvent::FocusOut) {
            const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
            if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason)
                m_owner->OnListKillFocus();
        }
        return false;
    }
    CGXComboBoxWnd* m_owner;
};

CGXEditControl::CGXEditControl(CGXGridCore* grid, UINT id) : CGXControl(grid), m_ctrlId(id) {}

CGXEditControl::~CGXEditControl()
{
    if (auto* e = qobject_cast<QLineEdit*>(GetWidget()); e && m_hooks)
        e->removeEventFilter(m_hooks.get());
    m_active = false;
    DestroyWindow();
}

bool CGXEditControl::EnsureWindow()
{
    if (GetSafeHwnd())
        return true;
    if (!m_pGrid->GetSafeHwnd() || !CEdit::Create(ctl::HIDDEN, CRect(0, 0, 10, 10), m_pGrid, static_cast<int>(m_ctrlId)))
        return false;
    auto* e = qobject_cast<QLineEdit*>(GetWidget());
    if (!e)
        return false;
    e->setFrame(false);
    FollowGridInTabOrder(e, m_pGrid);
    m_hooks = std::make_unique<Hooks>(this);
    e->installEventFilter(m_hooks.get());
    return true;
}

void CGXEditControl::Init(ROWCOL row, ROWCOL col)
{
    CGXControl::Init(row, col);
    if (EnsureWindow())
        SetWindowText(m_pGrid->GetValueRowCol(row, col));
}

bool CGXEditControl::SetActive(bool active)
{
    if (!EnsureWindow())
        return false;
    ShowOverCell(*this, m_pGrid, m_nRow, m_nCol, active, m_active);
    return true;
}

bool CGXEditControl::Store()
{
    if (!m_active || !GetSafeHwnd())
        return false;
    return m_pGrid->StoreCellText(m_nRow, m_nCol, GetWindowText());
}

void CGXEditControl::StartEditingAt(CPoint gridPoint)
{
    if (!GetSafeHwnd() || !m_active)
        return;
    auto* e = qobject_cast<QLineEdit*>(GetWidget());
    if (!e)
        return;
    e->setFocus(Qt::MouseFocusReason);
    const QPoint local = e->mapFrom(m_pGrid->View(), QPoint(gridPoint.x, gridPoint.y));
    const int pos = e->rect().contains(local) ? e->cursorPositionAt(local) : static_cast<int>(e->text().size());
    e->setCursorPosition(pos);
}

void CGXEditControl::OnEditReturn() { Store(); }

void CGXEditControl::CancelEdit()
{
    if (!m_active)
        return;
    SetWindowText(m_pGrid->GetValueRowCol(m_nRow, m_nCol));
    // Inactive first: the focus leaving the editor then stores nothing.
    SetActive(false);
    BackToGrid(m_pGrid);
}

void CGXEditControl::OnEditKillFocus()
{
    if (!m_active)
        return;
    Store();
    SetActive(false);
}

CGXComboBoxWnd::CGXComboBoxWnd(CGXGridCore* grid, UINT id) : CGXControl(grid), m_ctrlId(id) {}

CGXComboBoxWnd::~CGXComboBoxWnd()
{
    if (auto* c = qobject_cast<QComboBox*>(GetWidget()); c && m_hooks)
        c->removeEventFilter(m_hooks.get());
    m_active = false;
    DestroyWindow();
}

void CGXComboBoxWnd::CancelEdit()
{
    if (!m_active)
        return;
    SetActive(false);
    BackToGrid(m_pGrid);
}

bool CGXComboBoxWnd::EnsureWindow()
{
    if (GetSafeHwnd())
        return true;
    if (!m_pGrid->GetSafeHwnd() ||
        !CreateControl(ControlKind::ComboBox, "", ctl::HIDDEN, CRect(0, 0, 10, 10), m_pGrid, static_cast<int>(m_ctrlId)))
        return false;
    auto* c = qobject_cast<QComboBox*>(GetWidget());
    if (!c)
        return false;
    FollowGridInTabOrder(c, m_pGrid);
    m_hooks = std::make_unique<Hooks>(this);
    c->installEventFilter(m_hooks.get());
    QObject::connect(c, &QComboBox::activated, c, [this](int) {
        if (!m_filling)
            OnListCommand(CBN_SELCHANGE);
    });
    return true;
}

void CGXComboBoxWnd::Init(ROWCOL row, ROWCOL col)
{
    CGXControl::Init(row, col);
    if (!EnsureWindow())
        return;
    CGXStyle s;
    m_pGrid->ComposeStyleRowCol(row, col, &s);
    m_filling = true;
    ResetContent();
    const std::string& list = s.GetChoiceList();
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        AddString(list.substr(start, end - start));
        start = end + 1;
    }
    SetCurSel(FindStringExact(-1, s.GetValue()));
    m_filling = false;
}

bool CGXComboBoxWnd::SetActive(bool active)
{
    if (!EnsureWindow())
        return false;
    ShowOverCell(*this, m_pGrid, m_nRow, m_nCol, active, m_active);
    return true;
}

bool CGXComboBoxWnd::Store()
{
    if (!m_active || !GetSafeHwnd() || GetCurSel() < 0)
        return false;
    const std::string text = GetLBText(GetCurSel());
    if (text == m_pGrid->GetValueRowCol(m_nRow, m_nCol))
        return true;
    return m_pGrid->StoreCellText(m_nRow, m_nCol, text);
}

void CGXComboBoxWnd::OnListCommand(int) { Store(); }

void CGXComboBoxWnd::OnListKillFocus()
{
    if (!m_active)
        return;
    // The focus gone to another control (Tab, a click): the list over the
    // cell ends, so that no list stays open where the keys no longer go.
    QWidget* now = QApplication::focusWidget();
    QTableView* v = m_pGrid->View();
    if (now && v && (now == v || v->isAncestorOf(now)))
        return;
    // Its own list open (the focus in the list's window) is no end either.
    auto* box = qobject_cast<QComboBox*>(GetWidget());
    if (QApplication::activePopupWidget() || (box && box->view() && box->view()->isVisible()))
        return;
    Store();
    SetActive(false);
}
