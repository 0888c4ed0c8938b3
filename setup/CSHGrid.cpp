/*
 * Shows a plate as a grid of lettered rows and numbered columns and turns mouse gestures into a
 * selection of wells. Gestures change the kit's list of cell ranges; SelectionNotice then builds a
 * well record from those ranges and hands it to the main panel and the document if it is neither
 * empty nor what the document already has. The grid fills a well cell with its background colour
 * only, and the application paints the rest when the draw event reaches it. The well count must be
 * set before Create, which sizes the grid from it.
 */
#include "CSHGrid.h"

#include "CSHSetupDoc.h"
#include "Panel.h"
#include "PlateGeometry.h"
#include "RequestIds.h"

#include <QTableView>

#include <algorithm>

CSHGrid::CSHGrid() = default;

BOOL CSHGrid::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CGXGridWnd::Create(style, rect, parent, id))
        return FALSE;
    Setup();
    return TRUE;
}

void CSHGrid::Setup()
{
    Initialize();
    View()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    View()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int rows = 0, columns = 0;
    GetPlateGeometry(m_nWellCount, rows, columns);
    SetRowCount(static_cast<ROWCOL>(std::max(rows, 0)));
    SetColCount(static_cast<ROWCOL>(std::max(columns, 0)));
    // Row 1 becomes 64 + 1 = 65, the letter A, and row 8 becomes H.
    for (int r = 1; r <= rows; ++r)
        SetStyleRange(CGXRange(static_cast<ROWCOL>(r), 0),
                      CGXStyle().SetValue(std::string(1, static_cast<char>(64 + r))).SetBold(true));
    for (int c = 1; c <= columns; ++c)
        SetStyleRange(CGXRange(0, static_cast<ROWCOL>(c)), CGXStyle().SetValue(std::to_string(c)).SetBold(true));
    SetPrintMargins(m_nMargins[0], m_nMargins[1], m_nMargins[2], m_nMargins[3]);
    CRect client;
    GetClientRect(&client);
    OnGridSize(client.Width(), client.Height());
}

void CSHGrid::OnGridSize(int cx, int cy)
{
    const ROWCOL rows = GetRowCount(), cols = GetColCount();
    if (rows == 0 || cols == 0)
        return;
    SetRowHeight(0, 0, 20);
    SetColWidth(0, 0, 20);
    // With 12 columns and a width of 510, each column gets (510 - 21) / 12 = 40 pixels and the 9
    // left over stay unused at the right edge. The return above for an empty grid keeps these
    // divisions from dividing by zero.
    SetRowHeight(1, rows, (cy - 21) / static_cast<int>(rows));
    SetColWidth(1, cols, (cx - 21) / static_cast<int>(cols));
}

void CSHGrid::MoveAndShow(const CRect& rect)
{
    MoveWindow(rect);
    ShowWindow(SW_SHOW);
    UpdateWindow();
    Invalidate(TRUE);
}

void CSHGrid::Hide() { ShowWindow(SW_HIDE); }

void CSHGrid::SetCellColor(int row, int column, COLORREF color)
{
    if (row < 0 || column < 0)
        return;
    SetStyleRange(CGXRange(static_cast<ROWCOL>(row), static_cast<ROWCOL>(column)), CGXStyle().SetInterior(color));
}

// ---- the selection record ---------------------------------------------------

ONSELECTWELL CSHGrid::BuildSelection() const
{
    ONSELECTWELL sel;
    ClearWellSelection(sel, m_nWellCount);
    const ROWCOL cols = GetColCount();
    for (const CGXRange& range : GetSelectedRanges()) {
        // Bounding cuts whole-row and whole-column ranges down to the cells that exist, and the
        // loops start at 1 to leave the headers out. Wells count along the rows: with 12 columns,
        // row 2, column 3 is (2 - 1) * 12 + 3 = 15.
        const CGXRange b = range.GetBounded(GetRowCount(), cols);
        for (ROWCOL r = std::max<ROWCOL>(b.top, 1); r <= b.bottom; ++r)
            for (ROWCOL c = std::max<ROWCOL>(b.left, 1); c <= b.right; ++c)
                SelectWell(sel, static_cast<int>((r - 1) * cols + c)); // refuses wells past the record
    }
    return sel;
}

void CSHGrid::SelectionNotice()
{
    const ONSELECTWELL sel = BuildSelection();
    int rows = 0, columns = 0;
    GetPlateGeometry(m_nWellCount, rows, columns);
    const int used = std::clamp(columns, 0, kSelectWellWords);
    // An empty selection is not passed on, so the document keeps its last one while a gesture
    // clears and rebuilds the ranges.
    if (std::all_of(sel.bits, sel.bits + used, [](uint32_t w) { return w == 0; }))
        return;
    if (m_pDocument) {
        ONSELECTWELL current;
        m_pDocument->GetWellSelection(current);
        if (current.wellCount == sel.wellCount && std::equal(sel.bits, sel.bits + used, current.bits))
            return;
    }
    // The panel gets a pointer to a copy, so anything it writes there does not reach the document.
    // It is also called while the document still holds the old selection.
    ONSELECTWELL copy = sel;
    if (m_pMainPanel)
        m_pMainPanel->OnSelectWell(&copy, true);
    if (m_pDocument)
        m_pDocument->SetWellSelection(sel);
    Invalidate();
}

void CSHGrid::OnChangedSelection(const CGXRange*, bool, bool) { SelectionNotice(); }

// ---- the mouse ------------------------------------------------------------------

bool CSHGrid::IsColumnWhollySelected(ROWCOL col) const
{
    for (ROWCOL r = 1; r <= GetRowCount(); ++r)
        if (!IsCellSelected(r, col))
            return false;
    return GetRowCount() > 0;
}

bool CSHGrid::IsRowWhollySelected(ROWCOL row) const
{
    for (ROWCOL c = 1; c <= GetColCount(); ++c)
        if (!IsCellSelected(row, c))
            return false;
    return GetColCount() > 0;
}

void CSHGrid::RemoveColumnFromRanges(ROWCOL col)
{
    // A range across columns 2 to 6 loses column 4 by becoming 2 to 3 and 5 to 6; at an edge only
    // one piece is left, and a range of that column alone disappears.
    std::vector<CGXRange> out;
    for (const CGXRange& range : GetSelectedRanges()) {
        const CGXRange b = range.GetBounded(GetRowCount(), GetColCount());
        if (col < b.left || col > b.right) {
            out.push_back(range);
            continue;
        }
        if (b.left < col)
            out.push_back(CGXRange(b.top, b.left, b.bottom, col - 1));
        if (col < b.right)
            out.push_back(CGXRange(b.top, col + 1, b.bottom, b.right));
    }
    SetSelection(out);
}

void CSHGrid::RemoveRowFromRanges(ROWCOL row)
{
    std::vector<CGXRange> out;
    for (const CGXRange& range : GetSelectedRanges()) {
        const CGXRange b = range.GetBounded(GetRowCount(), GetColCount());
        if (row < b.top || row > b.bottom) {
            out.push_back(range);
            continue;
        }
        if (b.top < row)
            out.push_back(CGXRange(b.top, b.left, row - 1, b.right));
        if (row < b.bottom)
            out.push_back(CGXRange(row + 1, b.left, b.bottom, b.right));
    }
    SetSelection(out);
}

void CSHGrid::OnLButtonDown(UINT flags, CPoint pt)
{
    ROWCOL row = 0, col = 0;
    const int hit = HitTest(pt, &row, &col);
    if (hit == GX_NOHIT) {
        CGXGridWnd::OnLButtonDown(flags, pt);
        return;
    }
    const bool ctrl = (flags & MK_CONTROL) != 0;
    const bool header = row == 0 || col == 0;
    // The corner selects the whole table with or without Ctrl. A plain click on a header selects
    // that row or column and starts a drag from it.
    if ((header && !ctrl) || (row == 0 && col == 0)) {
        ClearSelection();
        if (row == 0 && col == 0)
            SelectRange(CGXRange().SetTable());
        else if (col == 0) {
            SelectRange(CGXRange().SetRows(row, row));
            m_bRowDrag = true;
            m_nDragAnchor = m_nDragLast = row;
        } else {
            SelectRange(CGXRange().SetCols(col, col));
            m_bColumnDrag = true;
            m_nDragAnchor = m_nDragLast = col;
        }
        SelectionNotice();
        // Capture keeps the moves and the release coming here when the pointer leaves the grid.
        if ((m_bRowDrag || m_bColumnDrag) && GetCapture() != this)
            SetCapture();
        return;
    }
    if (ctrl && !header) {
        const auto& ranges = GetSelectedRanges();
        for (size_t i = 0; i < ranges.size(); ++i) {
            const CGXRange b = ranges[i].GetBounded(GetRowCount(), GetColCount());
            if (!b.IsCellInRange(row, col))
                continue;
            // Broken into single cells, the clicked one left out.
            std::vector<CGXRange> out(ranges.begin(), ranges.end());
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
            for (ROWCOL r = b.top; r <= b.bottom; ++r)
                for (ROWCOL c = b.left; c <= b.right; ++c)
                    if (r != row || c != col)
                        out.push_back(CGXRange(r, c));
            // A selected block of 2 by 3 cells is now five single-cell ranges. SetSelection
            // replaces the list that ranges refers to, so the loop must be left here.
            SetSelection(out);
            SelectionNotice();
            return;
        }
        CGXGridWnd::OnLButtonDown(flags, pt);
        return;
    }
    if (ctrl && row == 0) {
        // Asked before the column is taken out, since afterwards the answer would be no every time
        // and the click could never deselect.
        const bool whole = IsColumnWhollySelected(col);
        RemoveColumnFromRanges(col);
        if (!whole)
            SelectRange(CGXRange().SetCols(col, col));
        SelectionNotice();
        return;
    }
    if (ctrl && col == 0) {
        const bool whole = IsRowWhollySelected(row);
        RemoveRowFromRanges(row);
        if (!whole)
            SelectRange(CGXRange().SetRows(row, row));
        SelectionNotice();
        return;
    }
    CGXGridWnd::OnLButtonDown(flags, pt);
}

void CSHGrid::OnMouseMove(UINT flags, CPoint pt)
{
    if (!m_bRowDrag && !m_bColumnDrag) {
        CGXGridWnd::OnMouseMove(flags, pt);
        return;
    }
    CRect client;
    GetClientRect(&client);
    // A pointer outside the grid counts as being at its nearest edge, so a drag goes on while it
    // is out there.
    pt.x = std::clamp(pt.x, client.left, std::max(client.left, client.right - 1));
    pt.y = std::clamp(pt.y, client.top, std::max(client.top, client.bottom - 1));
    const int at = m_bRowDrag ? View()->rowAt(pt.y) : View()->columnAt(pt.x);
    const ROWCOL last = m_bRowDrag ? GetRowCount() : GetColCount();
    if (at < 1 || static_cast<ROWCOL>(at) > last || static_cast<ROWCOL>(at) == m_nDragLast)
        return;
    m_nDragLast = static_cast<ROWCOL>(at);
    // The range is made anew from the anchor at each step, so dragging back shrinks it: anchor 3,
    // out to 6 and back to 4 leaves 3 to 4.
    ClearSelection();
    if (m_bRowDrag)
        SelectRange(CGXRange().SetRows(m_nDragAnchor, m_nDragLast));
    else
        SelectRange(CGXRange().SetCols(m_nDragAnchor, m_nDragLast));
    SelectionNotice();
}

void CSHGrid::OnLButtonUp(UINT flags, CPoint pt)
{
    if (!m_bRowDrag && !m_bColumnDrag) {
        CGXGridWnd::OnLButtonUp(flags, pt);
        return;
    }
    // The press that began the drag never went to the kit's handler, so the release is kept from
    // it too.
    m_bRowDrag = m_bColumnDrag = false;
    if (GetCapture() == this)
        ReleaseCapture();
}

BOOL CSHGrid::OnLButtonDblClkRowCol(ROWCOL row, ROWCOL col, UINT flags, CPoint)
{
    // Row and column travel in one number: row 3, column 5 is 3 * 65536 + 5 = 196613.
    if (row > 0 && col > 0 && m_pDocument)
        m_pDocument->SendEventToApplication(AP_EVENT_ONGRIDCLICK, static_cast<intptr_t>(flags),
                                            static_cast<intptr_t>(row) * 65536 + static_cast<intptr_t>(col));
    return TRUE;
}

void CSHGrid::OnLButtonDblClk(UINT flags, CPoint pt)
{
    CGXGridWnd::OnLButtonDblClk(flags, pt);
    if (!m_pDocument)
        return;
    // Starts at 0, so a command that nobody answers opens nothing.
    int32_t mode = 0;
    m_pDocument->DoCommand(m_pDocument, SH_CMD_GETPLATEGRIDMODE, 0, reinterpret_cast<intptr_t>(&mode));
    const int low = mode & 0xFFFF;
    if (low == 1 || low == 2)
        if (CWnd* main = AfxGetMainWnd())
            main->PostMessage(WM_COMMAND, kCmdViewWellInspector, 0);
}

// ---- drawing and printing ------------------------------------------------------------

void CSHGrid::OnDrawItem(CDC* dc, ROWCOL row, ROWCOL col, const CRect& rect, const CGXStyle& style)
{
    if (row == 0 || col == 0) {
        CGXGridWnd::OnDrawItem(dc, row, col, rect, style);
        return;
    }
    dc->FillSolidRect(rect, style.GetInterior());
    if (!m_pDocument)
        return;
    // The record lives on this stack frame, so the application must be done with it when the call
    // returns.
    SHDRAWWELL draw;
    draw.dc = dc;
    draw.rect = rect;
    draw.well = static_cast<int32_t>((row - 1) * GetColCount() + col);
    m_pDocument->SendEventToApplication(AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&draw));
}

void CSHGrid::OnGridEndPrinting(CDC* dc, CPrintInfo* info)
{
    CGXGridWnd::OnGridEndPrinting(dc, info);
    // Margins other than 36 last for one print and have to be set again before the next.
    std::fill(std::begin(m_nMargins), std::end(m_nMargins), 36);
    SetPrintMargins(36, 36, 36, 36);
}
