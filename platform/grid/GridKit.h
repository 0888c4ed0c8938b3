// The grid kit: a grid window over a QTableView and a model of its own, with
// the subset of the classic grid the plate grids use. Row 0 and column 0 are
// the headers; cells keep styles (value, read-only, colours, alignment, the
// cell control by registered id) composed from table, column and cell; the
// selection is a list of ranges; notifications are virtual operations.
#pragma once

#include "DC.h"
#include "Controls.h"
#include "Wnd.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTableView;
class CGXGridWnd;
using CGXGridCore = CGXGridWnd;
using ROWCOL = uint32_t;

// Registered cell controls.
constexpr int GX_IDS_CTRL_STATIC = 1;
constexpr int GX_IDS_CTRL_EDIT = 2;
// Check box with a third state: "1" checked, "0" clear, anything else shown
// indeterminate. A click clears a checked box and checks the others.
constexpr int GX_IDS_CTRL_CHECKBOX3D = 3;
// Drop-down list over the style's "\n"-separated choice list.
constexpr int GX_IDS_CTRL_CBS_DROPDOWNLIST = 4;

// Vertical alignments (the horizontal ones are DT_LEFT, DT_CENTER, DT_RIGHT).
constexpr UINT DT_TOP = 0x0000;

// Hit kinds.
constexpr int GX_NOHIT = 0;
constexpr int GX_CELLHIT = 1;
constexpr int GX_HEADERHIT = 2;
constexpr int GX_VERTLINE = 3; // a column's right border in the header row
constexpr int GX_HORZLINE = 4; // a row's bottom border in the header column

// What a cell looks like. Only the attributes that are set count when one
// style is laid over another.
class CGXStyle {
public:
    CGXStyle& SetValue(const std::string& v) { m_value = v; return *this; }
    CGXStyle& SetValue(double v);
    CGXStyle& SetReadOnly(bool b) { m_readOnly = b; return *this; }
    CGXStyle& SetInterior(COLORREF c) { m_interior = c; return *this; }
    CGXStyle& SetTextColor(COLORREF c) { m_textColor = c; return *this; }
    CGXStyle& SetBold(bool b) { m_bold = b; return *this; }
    // 0 none, 1 ascending, 2 descending (a triangle in a header cell).
    CGXStyle& SetSortMark(int m) { m_sortMark = m; return *this; }
    CGXStyle& SetHorizontalAlignment(UINT a) { m_hAlign = a; return *this; }
    CGXStyle& SetVerticalAlignment(UINT a) { m_vAlign = a; return *this; }
    CGXStyle& SetNumeric(bool b) { m_numeric = b; return *this; }
    CGXStyle& SetControl(int id) { m_control = id; return *this; }
    CGXStyle& SetChoiceList(const std::string& list) { m_choices = list; return *this; }

    const std::string& GetValue() const { static const std::string e; return m_value ? *m_value : e; }
    bool GetReadOnly() const { return m_readOnly.value_or(false); }
    COLORREF GetInterior() const { return m_interior.value_or(RGB(255, 255, 255)); }
    COLORREF GetTextColor() const { return m_textColor.value_or(RGB(0, 0, 0)); }
    bool GetBold() const { return m_bold.value_or(false); }
    int GetSortMark() const { return m_sortMark.value_or(0); }
    UINT GetHorizontalAlignment() const { return m_hAlign.value_or(DT_LEFT); }
    UINT GetVerticalAlignment() const { return m_vAlign.value_or(DT_TOP); }
    bool GetNumeric() const { return m_numeric.value_or(false); }
    int GetControl() const { return m_control.value_or(GX_IDS_CTRL_STATIC); }
    const std::string& GetChoiceList() const { static const std::string e; return m_choices ? *m_choices : e; }
    bool HasValue() const { return m_value.has_value(); }
    bool HasInterior() const { return m_interior.has_value(); }

    // Lays the set attributes of other over this style.
    void ChangeStyle(const CGXStyle& other);

private:
    std::optional<std::string> m_value, m_choices;
    std::optional<bool> m_readOnly, m_bold, m_numeric;
    std::optional<COLORREF> m_interior, m_textColor;
    std::optional<int> m_sortMark, m_control;
    std::optional<UINT> m_hAlign, m_vAlign;
};

// A block of cells, or whole rows, whole columns or the table.
class CGXRange {
public:
    enum Kind { Cells, Rows, Cols, Table };
    CGXRange() = default;
    CGXRange(ROWCOL row, ROWCOL col) : top(row), left(col), bottom(row), right(col) {}
    CGXRange(ROWCOL t, ROWCOL l, ROWCOL b, ROWCOL r) : top(t), left(l), bottom(b), right(r) {}
    CGXRange& SetCells(ROWCOL t, ROWCOL l, ROWCOL b, ROWCOL r);
    CGXRange& SetRows(ROWCOL first, ROWCOL last);
    CGXRange& SetCols(ROWCOL first, ROWCOL last);
    CGXRange& SetTable();
    bool IsRows() const { return kind == Rows; }
    bool IsCols() const { return kind == Cols; }
    bool IsTable() const { return kind == Table; }
    // The cells the range covers in a grid of that size (data cells only
    // for rows, columns and the table).
    CGXRange GetBounded(ROWCOL rowCount, ROWCOL colCount) const;
    bool IsCellInRange(ROWCOL row, ROWCOL col) const { return row >= top && row <= bottom && col >= left && col <= right; }
    bool operator==(const CGXRange& o) const
    {
        return kind == o.kind && top == o.top && left == o.left && bottom == o.bottom && right == o.right;
    }

    Kind kind = Cells;
    ROWCOL top = 0, left = 0, bottom = 0, right = 0;
};

// The base of every cell control: it draws its cells and, while active,
// edits the current cell.
class CGXControl {
public:
    explicit CGXControl(CGXGridCore* grid) : m_pGrid(grid) {}
    virtual ~CGXControl() = default;
    CGXControl(const CGXControl&) = delete;
    CGXControl& operator=(const CGXControl&) = delete;

    CGXGridCore* Grid() const { return m_pGrid; }
    // Binds the control to a cell and loads the cell's value.
    virtual void Init(ROWCOL row, ROWCOL col);
    virtual void Draw(CDC* dc, const CRect& rect, ROWCOL row, ROWCOL col, const CGXStyle& style);
    // Shows the editor over the current cell; false when the control has none.
    virtual bool SetActive(bool active);
    bool IsActive() const { return m_active; }
    // Writes what the editor holds into its cell.
    virtual bool Store() { return false; }
    // A click on the cell (the cell is current); true when it was taken.
    virtual bool LButtonDown(UINT flags, CPoint pt);
    virtual bool HasEditor() const { return false; }

    ROWCOL m_nRow = 0, m_nCol = 0;

protected:
    CGXGridCore* m_pGrid;
    bool m_active = false;
};

// An edit box over the current cell. Enter and focus loss store the text.
class CGXEditControl : public CEdit, public CGXControl {
public:
    CGXEditControl(CGXGridCore* grid, UINT id);
    ~CGXEditControl() override;
    void Init(ROWCOL row, ROWCOL col) override;
    bool SetActive(bool active) override;
    bool Store() override;
    bool HasEditor() const override { return true; }
    // Focus to the editor with the caret at the grid point (the end of the
    // text when the point lies outside it).
    void StartEditingAt(CPoint gridPoint);

    // Enter in the editor, and the editor losing the focus.
    virtual void OnEditReturn();
    virtual void OnEditKillFocus();
    // Escape: the edit ends without storing, the focus back on the grid.
    void CancelEdit();

private:
    bool EnsureWindow();
    UINT m_ctrlId;
    struct Hooks;
    std::unique_ptr<Hooks> m_hooks;
};

// A drop-down list over the current cell; choosing an entry stores it.
class CGXComboBoxWnd : public CComboBox, public CGXControl {
public:
    CGXComboBoxWnd(CGXGridCore* grid, UINT id);
    ~CGXComboBoxWnd() override;
    void Init(ROWCOL row, ROWCOL col) override;
    bool SetActive(bool active) override;
    bool Store() override;
    bool HasEditor() const override { return true; }
    // A command from the list (CBN_SELCHANGE when an entry was chosen):
    // stores the chosen text.
    virtual void OnListCommand(int code);
    // The focus left the list for a control outside the grid: the edit ends.
    void OnListKillFocus();
    // Escape: the list closes without storing, the focus back on the grid.
    void CancelEdit();

private:
    bool EnsureWindow();
    UINT m_ctrlId;
    bool m_filling = false;
    struct Hooks;
    std::unique_ptr<Hooks> m_hooks;
};

// A cancellable long operation, shown through the presenter.
class CGXLongOperation {
public:
    CGXLongOperation();
    ~CGXLongOperation();
    CGXLongOperation(const CGXLongOperation&) = delete;
    CGXLongOperation& operator=(const CGXLongOperation&) = delete;
    void SetStatusText(const std::string& text);
    void SetPercentDone(int percent);
    void Cancel() { m_cancelled = true; }
    bool WasCancelled() const { return m_cancelled; }

private:
    bool m_cancelled = false;
};

class CGXGridWnd : public CWnd {
public:
    CGXGridWnd();
    ~CGXGridWnd() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Takes the place of a dialog's placeholder control (same rectangle and
    // id); the placeholder is hidden.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    virtual void Initialize();
    bool IsInitialized() const { return m_initialized; }
    QTableView* View() const;

    // Counts without the header row and column.
    void SetRowCount(ROWCOL rows);
    void SetColCount(ROWCOL cols);
    ROWCOL GetRowCount() const { return m_rows; }
    ROWCOL GetColCount() const { return m_cols; }
    void SetRowHeight(ROWCOL first, ROWCOL last, int height);
    void SetColWidth(ROWCOL first, ROWCOL last, int width);
    int GetRowHeight(ROWCOL row) const;
    int GetColWidth(ROWCOL col) const;
    // The least column width that shows the text whole in a cell, in the
    // cells' font and with their margins.
    static int CellTextWidth(const std::string& text, bool bold = false);
    void HideCols(ROWCOL first, ROWCOL last, bool hide = true);
    bool IsColHidden(ROWCOL col) const;

    // Styles. Cells: on each cell; Rows: on each cell of the rows; Cols: the
    // columns' base styles; Table: the table's base style. Refused (false)
    // for a read-only cell while the read-only protection is on.
    bool SetStyleRange(const CGXRange& range, const CGXStyle& style);
    bool SetValueRange(const CGXRange& range, const std::string& value);
    void ComposeStyleRowCol(ROWCOL row, ROWCOL col, CGXStyle* style) const;
    std::string GetValueRowCol(ROWCOL row, ROWCOL col) const;
    // Covered cells: drawn and hit as one, named by the top left cell.
    void SetCoveredCellsRowCol(ROWCOL top, ROWCOL left, ROWCOL bottom, ROWCOL right);
    bool GetCoveredCellsRowCol(ROWCOL row, ROWCOL col, CGXRange& range) const;

    void RegisterControl(int id, CGXControl* control); // the grid owns it
    CGXControl* GetRegisteredControl(int id) const;
    CGXControl* GetControl(ROWCOL row, ROWCOL col) const;

    // Selection.
    const std::vector<CGXRange>& GetSelectedRanges() const { return m_selection; }
    void SetSelection(const std::vector<CGXRange>& ranges);
    void SelectRange(const CGXRange& range, bool select = true);
    void ClearSelection();
    bool IsCellSelected(ROWCOL row, ROWCOL col) const;
    // Rows selected whole, in ascending order.
    std::vector<ROWCOL> GetSelectedRows() const;
    bool SetCurrentCell(ROWCOL row, ROWCOL col);
    bool GetCurrentCell(ROWCOL* row, ROWCOL* col) const;
    bool IsActiveCurrentCell() const;
    bool CanActivateCurrentCell() const;
    bool SetActiveCurrentCell(bool active);

    // Geometry in client coordinates.
    CRect CalcRectFromRowCol(ROWCOL row, ROWCOL col) const;
    int HitTest(CPoint pt, ROWCOL* row, ROWCOL* col) const;

    // Sorts rows first..last by one column: numbers as numbers before
    // texts, texts without regard to case.
    void SortRows(ROWCOL first, ROWCOL last, ROWCOL col, bool ascending);
    ROWCOL GetLastSortCol() const { return m_lastSortCol; }
    bool GetLastSortAscending() const { return m_lastSortAscending; }
    // Moves columns from..to before dest (in the numbering before the move).
    void MoveCols(ROWCOL from, ROWCOL to, ROWCOL dest);

    void SetLockReadOnly(bool lock) { m_lockReadOnly = lock; }
    bool IsLockReadOnly() const { return m_lockReadOnly; }
    // Undo records nothing here: the switch only remembers its state.
    void EnableUndo(bool on) { m_undo = on; }
    bool IsUndoEnabled() const { return m_undo; }
    // Held drawing: answers the previous state; unlocking repaints.
    bool LockUpdate(bool lock = true);
    bool IsLockUpdate() const { return m_lockUpdate; }
    void RedrawRowCol(ROWCOL top, ROWCOL left, ROWCOL bottom, ROWCOL right);
    void Redraw();

    // Printing: the grid's cells at the print margins (points) scaled to fit
    // the page width, one page.
    void SetPrintMargins(int top, int left, int bottom, int right);
    void GetPrintMargins(int& top, int& left, int& bottom, int& right) const;
    void PrintGrid(CDC* dc, CPrintInfo* info);
    virtual void OnGridBeginPrinting(CDC* dc, CPrintInfo* info);
    virtual void OnGridPrint(CDC* dc, CPrintInfo* info);
    virtual void OnGridEndPrinting(CDC* dc, CPrintInfo* info);

    // Drawing of one cell; rect leaves out the grid lines. A heading's sort
    // mark takes the kSortMarkRoom pixels at its right; a heading text that
    // would reach into them is drawn in the room left of them, when it fits.
    static constexpr int kSortMarkRoom = 14;
    virtual void OnDrawItem(CDC* dc, ROWCOL row, ROWCOL col, const CRect& rect, const CGXStyle& style);

    // Whether a cell that is not read-only may be edited now (its editor
    // opened, its box ticked): a grid whose cells cannot always store what
    // they are given says no here, so that no editor opens in vain.
    virtual bool CanEditCell(ROWCOL, ROWCOL) const { return true; }

    // Notifications.
    virtual BOOL OnLButtonClickedRowCol(ROWCOL row, ROWCOL col, UINT flags, CPoint pt);
    virtual BOOL OnLButtonDblClkRowCol(ROWCOL row, ROWCOL col, UINT flags, CPoint pt);
    virtual void OnClickedButtonRowCol(ROWCOL row, ROWCOL col);
    virtual void OnTextStored(ROWCOL row, ROWCOL col, const std::string& text);
    virtual void OnChangedSelection(const CGXRange* changed, bool dragging, bool key);
    virtual void OnHeaderClick(ROWCOL row, ROWCOL col);
    virtual void OnMovedCols(ROWCOL from, ROWCOL to, ROWCOL dest);
    virtual void OnColWidthChanged(ROWCOL col);

    // Mouse, as the window receives it (client coordinates).
    virtual void OnLButtonDown(UINT flags, CPoint pt);
    virtual void OnMouseMove(UINT flags, CPoint pt);
    virtual void OnLButtonUp(UINT flags, CPoint pt);
    virtual void OnLButtonDblClk(UINT flags, CPoint pt);
    virtual void OnGridSize(int cx, int cy);
    // A key pressed while the grid has the focus (virtual key, MK_SHIFT and
    // MK_CONTROL): the arrows, Home, End, Page Up and Page Down move the
    // current cell (Shift extends the selection from the anchor), Space ticks
    // a check box (with no current cell yet, the first cell becomes current
    // and takes it), Enter and F2 start editing the current cell. TRUE when
    // the key was taken; other keys go on to the window's owner.
    virtual BOOL OnKeyDown(UINT key, UINT flags);

    // Alt+Down on a list cell: its editor opens with the list shown; false
    // when the current cell is no list that may be edited.
    bool DropDownCurrentCell();
    // Stores text into a cell as an edit would (value set, OnTextStored).
    bool StoreCellText(ROWCOL row, ROWCOL col, const std::string& text);
    // Ends a running drag, resize or edit.
    void CancelMode();

    // Framework internals: paints one cell of the view.
    void PaintCellAt(CDC* dc, ROWCOL row, ROWCOL col, const CRect& outer, bool screen);

protected:
    QWidget* CreateWidget(QWidget* parent) override;
    void OnCreated() override;

    // The kit's own handling of a left button press.
    void DefaultLButtonDown(UINT flags, CPoint pt);

private:
    struct Cell;
    CGXStyle& CellStyle(ROWCOL row, ROWCOL col);
    const CGXStyle* FindCellStyle(ROWCOL row, ROWCOL col) const;
    void Resize();
    void ApplyGeometry();
    void SelectionChanged(const CGXRange* changed, bool dragging, bool key = false);
    void DragTo(CPoint pt);
    // A check box cell that is not read-only changes state; false for any
    // other cell.
    bool ToggleCheckBox(ROWCOL row, ROWCOL col);
    // Makes a cell current by key: selected alone, or (MK_SHIFT) the
    // selection drawn from the anchor to it; scrolled into view.
    void GoToCell(ROWCOL row, ROWCOL col, UINT flags);
    // The next visible column from col in that direction (col when none).
    ROWCOL NextVisibleCol(ROWCOL col, int step) const;

    ROWCOL m_rows = 0, m_cols = 0;
    std::vector<std::vector<CGXStyle>> m_cells; // [row][col], headers included
    std::map<ROWCOL, CGXStyle> m_colStyles;
    CGXStyle m_tableStyle;
    std::vector<int> m_widths, m_heights;
    std::vector<bool> m_hidden;
    std::vector<CGXRange> m_covered;
    std::map<int, std::unique_ptr<CGXControl>> m_controls;
    std::vector<CGXRange> m_selection;
    ROWCOL m_curRow = 0, m_curCol = 0;
    bool m_haveCurrent = false;
    ROWCOL m_lastSortCol = 0;
    bool m_lastSortAscending = false;
    bool m_lockReadOnly = true, m_undo = true, m_lockUpdate = false, m_initialized = false;
    int m_margins[4] = {72, 72, 72, 72};

    // A press in progress: what it does while the mouse moves.
    enum class Track { None, Cells, Rows, Cols, ColWidth, RowHeight };
    Track m_track = Track::None;
    ROWCOL m_anchorRow = 0, m_anchorCol = 0, m_trackIndex = 0;
    int m_trackStart = 0, m_trackSize = 0;
    ROWCOL m_downRow = 0, m_downCol = 0;
    bool m_downHit = false;

public:
    struct Widgets;
    std::unique_ptr<Widgets> m_w;
};
