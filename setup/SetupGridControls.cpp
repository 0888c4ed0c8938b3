/*
 * Passes edits made in grid cells to the owning inspector grid and adapts the base grid's drawing,
 * clicks and tab order. The quantity cell sends its text as a number on Return and when it loses
 * focus; the task cell sends the chosen entry's text.
 */
#include "SetupGridControls.h"

#include "CSHWellInspectorGrid.h"

#include <QTableView>
#include <QWidget>

#include <cstdlib>

CSHGridQuantityEdit::CSHGridQuantityEdit(CSHWellInspectorGrid* owner, UINT id)
    : CGXEditControl(owner, id), m_pOwner(owner)
{
}

void CSHGridQuantityEdit::StartEditing(CPoint pt)
{
    if (!m_pGrid->IsActiveCurrentCell() && m_pGrid->CanActivateCurrentCell())
        m_pGrid->SetActiveCurrentCell(true);
    // Activation can be refused, so editing starts only if the control did become active.
    if (IsActive())
        StartEditingAt(pt);
}

void CSHGridQuantityEdit::Report()
{
    if (!IsActive() || !GetSafeHwnd())
        return;
    // Only a leading number counts: "12 ng" reports 12, empty or other text 0.
    const float value = static_cast<float>(std::strtod(GetWindowText().c_str(), nullptr));
    if (m_pOwner)
        m_pOwner->ChangedQuantity(value);
}

void CSHGridQuantityEdit::OnEditReturn()
{
    CGXEditControl::OnEditReturn();
    Report();
}

void CSHGridQuantityEdit::OnEditKillFocus()
{
    if (!IsActive())
        return;
    // Report does nothing on an inactive control, so deactivation has to come last.
    Store();
    Report();
    SetActive(false);
}

CSHGridTaskComboBox::CSHGridTaskComboBox(CSHWellInspectorGrid* owner, UINT id)
    : CGXComboBoxWnd(owner, id), m_pOwner(owner)
{
}

void CSHGridTaskComboBox::OnListCommand(int code)
{
    // Typed text with no list entry selected gives a negative index and is not reported.
    if ((code == CBN_SELCHANGE || code == CBN_EDITCHANGE) && m_pOwner && GetCurSel() >= 0)
        m_pOwner->OnTaskChosen(GetLBText(GetCurSel()));
    CGXComboBoxWnd::OnListCommand(code);
}

void CGridColorEdit::Draw(CDC*, const CRect&, ROWCOL, ROWCOL, const CGXStyle&)
{
    // The grid has filled the cell with its interior: that is all it shows.
}

CGXStyle WithEndEllipsis(const CGXStyle& style)
{
    CGXStyle cut = style;
    cut.SetHorizontalAlignment(style.GetHorizontalAlignment() | DT_END_ELLIPSIS);
    return cut;
}

void CBaseGridWnd::OnDrawItem(CDC* dc, ROWCOL row, ROWCOL col, const CRect& rect, const CGXStyle& style)
{
    CGXGridWnd::OnDrawItem(dc, row, col, rect, WithEndEllipsis(style));
}

void CBaseGridWnd::OnLButtonDown(UINT flags, CPoint pt)
{
    if (!IsInitialized())
        return;
    // A press during a mouse capture or with the right button held cancels instead of selecting.
    if (GetCapture() == this || (flags & (MK_RBUTTON | 0x0010))) {
        CancelMode();
        return;
    }
    UpdateWindow();
    DefaultLButtonDown(flags, pt);
}

void CBaseGridWnd::TakeTabPlaceAfter(CWnd* previous)
{
    if (previous && previous->GetWidget() && View())
        QWidget::setTabOrder(previous->GetWidget(), View());
}
