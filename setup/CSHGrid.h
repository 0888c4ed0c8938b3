// The plate layout grid under the view's main panel: the grid draws its
// headers, the application paints every well cell (AP_EVENT_DRAWWELL), and
// mouse selections become the document's well selection.
#pragma once

#include "GridKit.h"
#include "OnSelectWell.h"

class CSHSetupDoc;
class IPanel;

// What AP_EVENT_DRAWWELL hands the application for one well cell.
struct SHDRAWWELL {
    CDC* dc = nullptr;
    RECT rect{};    // the cell without its grid lines
    int32_t well = 0; // from 1
};

// The menu command View > Well Inspector.
inline constexpr UINT kCmdViewWellInspector = 6012;

class CSHGrid : public CGXGridWnd {
public:
    CSHGrid();

    // The view's document and main panel (null: none).
    void SetDocument(CSHSetupDoc* document) { m_pDocument = document; }
    void SetMainPanel(IPanel* panel) { m_pMainPanel = panel; }

    void SetWellCount(int count) { m_nWellCount = count; }
    int GetWellCount() const { return m_nWellCount; }
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void MoveAndShow(const CRect& rect);
    void Hide();

    // The colour style of one well cell (row and column from 1).
    void SetCellColor(int row, int column, COLORREF color);

    // The record the current ranges describe.
    ONSELECTWELL BuildSelection() const;
    // Hands a changed, non-empty selection to the main panel and the
    // document.
    void SelectionNotice();

    int m_nMargins[4] = {36, 36, 36, 36};

    // The kit's operations this grid changes.
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnLButtonDblClk(UINT flags, CPoint pt) override;
    BOOL OnLButtonDblClkRowCol(ROWCOL row, ROWCOL col, UINT flags, CPoint pt) override;
    void OnChangedSelection(const CGXRange* changed, bool dragging, bool key) override;
    void OnDrawItem(CDC* dc, ROWCOL row, ROWCOL col, const CRect& rect, const CGXStyle& style) override;
    void OnGridEndPrinting(CDC* dc, CPrintInfo* info) override;
    void OnGridSize(int cx, int cy) override;

private:
    void Setup();
    void RemoveColumnFromRanges(ROWCOL col);
    void RemoveRowFromRanges(ROWCOL row);
    bool IsColumnWhollySelected(ROWCOL col) const;
    bool IsRowWhollySelected(ROWCOL row) const;

    CSHSetupDoc* m_pDocument = nullptr;
    IPanel* m_pMainPanel = nullptr;
    int m_nWellCount = 0;
    bool m_bColumnDrag = false;
    bool m_bRowDrag = false;
    ROWCOL m_nDragAnchor = 0;
    ROWCOL m_nDragLast = 0;
};
