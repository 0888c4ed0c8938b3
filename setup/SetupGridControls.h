// The cell controls the plate setup grids share, and the base of the
// detector and marker manager grids.
#pragma once

#include "GridKit.h"

class CSHWellInspectorGrid;

// The Quantity cell of the well inspector grid: an ended edit reports the
// typed value to the grid.
class CSHGridQuantityEdit : public CGXEditControl {
public:
    CSHGridQuantityEdit(CSHWellInspectorGrid* owner, UINT id);
    // Loads the control from a cell again.
    void Reinit(ROWCOL row, ROWCOL col) { Init(row, col); }
    // Editing starts with the cell's text and the caret at the click.
    void StartEditing(CPoint pt);
    void OnEditReturn() override;
    void OnEditKillFocus() override;

private:
    void Report();
    CSHWellInspectorGrid* m_pOwner;
};

// The Task cell: a chosen entry goes to the grid, then into the cell.
class CSHGridTaskComboBox : public CGXComboBoxWnd {
public:
    CSHGridTaskComboBox(CSHWellInspectorGrid* owner, UINT id);
    void OnListCommand(int code) override;

private:
    CSHWellInspectorGrid* m_pOwner;
};

// A colour cell: no text, its interior is the colour.
class CGridColorEdit : public CGXEditControl {
public:
    CGridColorEdit(CGXGridCore* owner, UINT id) : CGXEditControl(owner, id), m_pOwnerGrid(owner) {}
    void Draw(CDC* dc, const CRect& rect, ROWCOL row, ROWCOL col, const CGXStyle& style) override;
    bool HasEditor() const override { return false; }

protected:
    CGXGridCore* m_pOwnerGrid;
};

// A cell's style with its text cut at the column's edge by an ellipsis,
// so that a cut word never reads as another word ("Unknowr").
CGXStyle WithEndEllipsis(const CGXStyle& style);

// The detector and marker manager grids' base: its own left button press.
class CBaseGridWnd : public CGXGridWnd {
public:
    void OnLButtonDown(UINT flags, CPoint pt) override;
    // Tab reaches the grid right after the control before its place in the
    // dialog, not after the dialog's last control (the grid is made once
    // the dialog's controls are).
    void TakeTabPlaceAfter(CWnd* previous);

protected:
    void OnDrawItem(CDC* dc, ROWCOL row, ROWCOL col, const CRect& rect, const CGXStyle& style) override;
};
