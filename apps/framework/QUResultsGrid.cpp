/*
 * Keeps the table's columns addressable by a fixed logical index while the user drags them into
 * another order. The map turns a logical index into a grid column, while the hidden flags and the
 * sort column are stored by logical index, so a move has to rewrite the map alone. SetColCount
 * fills the map and the flags, and until it has run the index-based calls find no valid column.
 * Header clicks, width changes and column moves all end by calling the viewer, if one is set, to
 * repopulate or to reapply its column settings.
 */
#include "QUResultsGrid.h"

#include "Presenter.h"

#include <QFontMetrics>

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

// Ascending, non-overlapping intervals covering every interval given.
std::vector<std::pair<ROWCOL, ROWCOL>> Merge(std::vector<std::pair<ROWCOL, ROWCOL>> intervals)
{
    std::sort(intervals.begin(), intervals.end());
    std::vector<std::pair<ROWCOL, ROWCOL>> merged;
    for (const auto& iv : intervals) {
        // The + 1 also joins intervals that merely touch: 1-3 and 4-6 become 1-6. Because the
        // input is sorted by its lower ends, comparing with the last merged interval is enough.
        if (!merged.empty() && iv.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, iv.second);
        else
            merged.push_back(iv);
    }
    return merged;
}

} // namespace

bool CQUResultsGrid::ValidLogical(int16_t logical) const
{
    return logical >= 0 && static_cast<size_t>(logical) < m_pColumnMap.size();
}

int CQUResultsGrid::IsColumnHidden(int16_t logical) const
{
    return ValidLogical(logical) ? m_pHiddenFlags[static_cast<size_t>(logical)] : 0;
}

ROWCOL CQUResultsGrid::GridColumn(int16_t logical) const
{
    return ValidLogical(logical) ? static_cast<ROWCOL>(m_pColumnMap[static_cast<size_t>(logical)]) : 0;
}

void CQUResultsGrid::SetHidden(int16_t logical, bool hide)
{
    if (!ValidLogical(logical))
        return;
    // The flag is stored by logical index but the kit hides by grid column. With the map {2, 1},
    // hiding logical column 0 sets flag 0 and hides grid column 2.
    m_pHiddenFlags[static_cast<size_t>(logical)] = hide ? 1 : 0;
    const ROWCOL col = GridColumn(logical);
    HideCols(col, col, hide);
    Redraw();
}

void CQUResultsGrid::HideColumn(int16_t logical) { SetHidden(logical, true); }
void CQUResultsGrid::ShowColumn(int16_t logical) { SetHidden(logical, false); }

void CQUResultsGrid::Initialize()
{
    CGXGridWnd::Initialize();
    m_nSortColumn = 0;
}

BOOL CQUResultsGrid::SetColCount(ROWCOL count)
{
    // Logical index i starts out at grid column i + 1, because grid column 0 holds the row
    // headers: three columns give the map {1, 2, 3}. The map must be filled before HeaderClick
    // below looks the clicked column up in it.
    m_pColumnMap.assign(count, 0);
    std::iota(m_pColumnMap.begin(), m_pColumnMap.end(), int16_t(1));
    m_pHiddenFlags.assign(count, 0);
    CGXGridWnd::SetColCount(count);
    // The kit keeps what it hid; the flags say every column is shown now.
    if (count > 0)
        HideCols(1, count, false);
    HeaderClick(1);
    return TRUE;
}

void CQUResultsGrid::SetColWidth(ROWCOL first, ROWCOL last, int width)
{
    CGXGridWnd::SetColWidth(first, last, width);
    if (m_pViewer)
        m_pViewer->ApplyColumnSettings();
}

void CQUResultsGrid::SetColWidthShowingHeading(ROWCOL first, ROWCOL last, int width)
{
    CFont font;
    font.CreateFont(-12, 400, "DejaVu Sans"); // the cells' face
    const QFontMetrics fm(font.Font());
    for (ROWCOL c = first; c <= last; ++c) {
        // The heading keeps two pixels each side, the cell's inset two more,
        // and the grid line one.
        const int heading =
            fm.horizontalAdvance(QString::fromStdString(GetValueRowCol(0, c))) + kSortMarkRoom + 4 + 5;
        // The given width acts as a minimum. This goes through the class's own SetColWidth, so the
        // viewer's column settings are reapplied after each column.
        SetColWidth(c, c, std::max(width, heading));
    }
}

bool CQUResultsGrid::CanChangeColWidth(ROWCOL col) const { return col != 0 && !IsColHidden(col); }

void CQUResultsGrid::OnLButtonDown(UINT flags, CPoint pt)
{
    ROWCOL row = 0, col = 0;
    // A press on a vertical line would start a width drag, so it is dropped here when that column
    // may not be resized. Every other press goes on to the kit.
    if (HitTest(pt, &row, &col) == GX_VERTLINE && !CanChangeColWidth(col))
        return;
    CGXGridWnd::OnLButtonDown(flags, pt);
}

BOOL CQUResultsGrid::OnLButtonClickedRowCol(ROWCOL row, ROWCOL col, UINT, CPoint)
{
    if (row != 0)
        return TRUE;
    HeaderClick(col);
    return FALSE;
}

void CQUResultsGrid::HeaderClick(ROWCOL col)
{
    // The sort mark: a bold header, on exactly one header cell.
    const ROWCOL count = GetColCount();
    for (ROWCOL k = 1; k <= count; ++k)
        SetStyleRange(CGXRange(0, k), CGXStyle().SetBold(false));
    if (col <= count)
        SetStyleRange(CGXRange(0, col), CGXStyle().SetBold(true));
    // The sort column is stored as a logical index, so it still names the same field after a later
    // move. With the map {2, 1, 3}, a click on grid column 2 stores 0. It has to be stored before
    // Populate, which sorts by it.
    for (size_t i = 0; i < m_pColumnMap.size(); ++i)
        if (static_cast<ROWCOL>(m_pColumnMap[i]) == col)
            m_nSortColumn = static_cast<int16_t>(i);
    if (m_pViewer)
        m_pViewer->Populate(POPULATE_PRINT);
}

BOOL CQUResultsGrid::OnKeyDown(UINT key, UINT flags)
{
    if (key == 'A' && (flags & MK_CONTROL) && !(flags & MK_SHIFT)) {
        if (GetRowCount() == 0 || GetColCount() == 0)
            return FALSE;
        CGXRange all;
        all.SetTable();
        SetSelection({all});
        OnChangedSelection(&all, false, true);
        return TRUE;
    }
    return CGXGridWnd::OnKeyDown(key, flags);
}

void CQUResultsGrid::OnMovedCols(ROWCOL from, ROWCOL to, ROWCOL dest)
{
    // The kit tells after the move; where each column came from gives the
    // header texts as they stood before it.
    const ROWCOL count = GetColCount();
    // Rebuilds the move on plain column numbers. With four columns and column 1 moved to before
    // column 3, the columns left are {0, 2, 3, 4} and become {0, 2, 1, 3, 4}, so now[1] is 2 and
    // now[2] is 1. A dest beyond the last column is not found and puts the block at the end.
    std::vector<ROWCOL> before; // before[k]: the column now at k stood there
    for (ROWCOL c = 0; c <= count; ++c)
        if (c < from || c > to)
            before.push_back(c);
    const auto at = std::find(before.begin(), before.end(), dest);
    std::vector<ROWCOL> block(to - from + 1);
    std::iota(block.begin(), block.end(), from);
    before.insert(at, block.begin(), block.end());
    std::vector<ROWCOL> now(count + 1, 0); // now[old column] = its column after the move
    for (ROWCOL k = 0; k < before.size() && k <= count; ++k)
        now[before[k]] = k;

    std::vector<std::string> saved(m_pColumnMap.size());
    // The grid already shows the new order while the map still holds the old one, so each title is
    // read through now[].
    for (size_t i = 0; i < m_pColumnMap.size(); ++i) {
        const auto old = static_cast<ROWCOL>(m_pColumnMap[i]);
        saved[i] = old <= count ? GetValueRowCol(0, now[old]) : std::string();
    }
    // Each saved text is taken once, so that columns of the same title are
    // told apart by their order and the map stays a permutation.
    std::vector<bool> taken(saved.size(), false);
    for (ROWCOL k = 1; k <= count; ++k) {
        const std::string text = GetValueRowCol(0, k);
        for (size_t j = 0; j < saved.size(); ++j)
            if (!taken[j] && saved[j] == text) {
                taken[j] = true;
                m_pColumnMap[j] = static_cast<int16_t>(k);
                break;
            }
    }
    // The map must be complete before this call, because showing or hiding a logical column looks
    // its grid column up there.
    if (m_pViewer)
        m_pViewer->ApplyColumnSettings();
}

bool CQUResultsGrid::CopyTextToStream(std::ostream& out, const std::vector<CGXRange>& ranges)
{
    // Rows and columns are merged separately, so the output is every selected row crossed with
    // every selected column. Blocks covering rows 1-2 by columns 1-2 and the cell at row 5, column
    // 4 give rows 1, 2, 5 by columns 1, 2, 4: nine cells.
    std::vector<std::pair<ROWCOL, ROWCOL>> rows, cols;
    for (const CGXRange& range : ranges) {
        const CGXRange b = range.GetBounded(GetRowCount(), GetColCount());
        if (b.bottom < b.top || b.right < b.left)
            continue;
        rows.emplace_back(b.top, b.bottom);
        cols.emplace_back(b.left, b.right);
    }
    rows = Merge(std::move(rows));
    cols = Merge(std::move(cols));
    unsigned long long total = 0, perRow = 0;
    for (const auto& c : cols)
        perRow += c.second - c.first + 1;
    for (const auto& r : rows)
        total += (r.second - r.first + 1) * perRow;

    CGXLongOperation progress;
    unsigned long long done = 0;
    int percent = -1;
    bool cancelled = false;
    bool anyRow = false;
    for (size_t ri = 0; ri < rows.size() && !cancelled; ++ri) {
        for (ROWCOL r = rows[ri].first; r <= rows[ri].second && !cancelled; ++r) {
            if (anyRow)
                out << "\r\n";
            anyRow = true;
            bool firstCell = true;
            for (size_t ci = 0; ci < cols.size() && !cancelled; ++ci) {
                for (ROWCOL c = cols[ci].first; c <= cols[ci].second; ++c) {
                    if (!firstCell)
                        out << ',';
                    firstCell = false;
                    for (char ch : GetValueRowCol(r, c))
                        if (ch != '\r' && ch != '\n')
                            out << ch;
                    ++done;
                    // Progress is reported only when the whole percentage changes. Of 250 cells,
                    // the first two both give 0 and cause one report, and the third gives 1. The
                    // total cannot be 0 here, since reaching a cell means it was counted.
                    const int now = static_cast<int>(std::min<unsigned long long>(100, done * 100 / total));
                    if (now != percent) {
                        percent = now;
                        progress.SetPercentDone(percent);
                    }
                    // Checked after each cell, so a cancel can end a row part way; that row still
                    // gets its line end below.
                    if (orvex::Presenter().ProgressCancelled()) {
                        progress.Cancel();
                        cancelled = true;
                        break;
                    }
                }
            }
        }
    }
    if (anyRow)
        out << "\r\n";
    return !cancelled;
}
