/*
 * Splits the width anew on each size message after the first, given two columns and a positive
 * size: a width of 1001 becomes 250 and 751.
 */
#include "SHSplitterWnd.h"

CSHSplitterWnd::CSHSplitterWnd() { SetBarsMovable(false); }

BOOL CSHSplitterWnd::CreateView(int row, int col, CWnd* view, CSize initialSize)
{
    return CSplitterWnd::CreateView(row, col, view, initialSize);
}

void CSHSplitterWnd::OnSize(int width, int height)
{
    if (m_bFirstSize) {
        m_bFirstSize = false;
        return;
    }
    CSplitterWnd::OnSize(width, height);
    if (width <= 0 || height <= 0 || GetColumnCount() < 2)
        return;
    SetColumnInfo(0, width / 4, 0);
    SetColumnInfo(1, width - width / 4, 0);
    RecalcLayout();
}
