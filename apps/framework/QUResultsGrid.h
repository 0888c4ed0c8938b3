// The results table of every application's report panel: one row per
// result line, one column per result field. The panel addresses columns by
// logical index (its own field order); the user may drag headers into
// another order, and the grid keeps for every logical column the grid
// column that shows it, a hidden flag, and the sort column chosen by a
// header click (the panel sorts when asked to repopulate).
#pragma once

#include "GridKit.h"
#include "Panel.h"

#include <cstdint>
#include <ostream>
#include <vector>

// What the grid asks of the panel that owns it.
class IResultsGridOwner {
public:
    virtual ~IResultsGridOwner() = default;
    virtual bool Populate(POPULATE_REASON reason) = 0;
    // Shows or hides every logical column as the report settings say.
    virtual void ApplyColumnSettings() = 0;
};

class CQUResultsGrid : public CGXGridWnd {
public:
    CQUResultsGrid() = default;
    ~CQUResultsGrid() override = default;

    void SetViewer(IResultsGridOwner* viewer) { m_pViewer = viewer; }
    int16_t GetSortColumn() const { return m_nSortColumn; }
    // Logical indexes outside the columns are ignored (hidden answers 0).
    int IsColumnHidden(int16_t logical) const;
    void HideColumn(int16_t logical);
    void ShowColumn(int16_t logical);
    // The grid column (from 1) showing a logical column; 0 for none.
    ROWCOL GridColumn(int16_t logical) const;
    const std::vector<int16_t>& ColumnMap() const { return m_pColumnMap; }

    void Initialize() override;
    // Resets the order and the hidden flags, then acts as a click on the
    // first column's header (the first population).
    BOOL SetColCount(ROWCOL count);
    // The kit's width change, then the panel's column settings again.
    void SetColWidth(ROWCOL first, ROWCOL last, int width);
    // The same, each column at least as wide as its heading with the sort
    // mark beside it (a share of a narrow panel cuts "Sample Name" off).
    void SetColWidthShowingHeading(ROWCOL first, ROWCOL last, int width);
    // Neither the row-header column nor a hidden one may be dragged open.
    virtual bool CanChangeColWidth(ROWCOL col) const;

    // The selected blocks as comma-separated text, CR LF after each row;
    // line breaks inside a cell are left out. False when the person
    // cancelled the progress (what was written so far stays written).
    bool CopyTextToStream(std::ostream& out, const std::vector<CGXRange>& ranges);

    BOOL OnLButtonClickedRowCol(ROWCOL row, ROWCOL col, UINT flags, CPoint pt) override;
    void OnMovedCols(ROWCOL from, ROWCOL to, ROWCOL dest) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    // Ctrl+A selects the whole table (to copy it); other keys as the kit.
    BOOL OnKeyDown(UINT key, UINT flags) override;

private:
    void HeaderClick(ROWCOL col);
    bool ValidLogical(int16_t logical) const;
    void SetHidden(int16_t logical, bool hide);

    IResultsGridOwner* m_pViewer = nullptr;
    int16_t m_nSortColumn = 0;
    std::vector<int16_t> m_pColumnMap;
    std::vector<uint16_t> m_pHiddenFlags;
};
