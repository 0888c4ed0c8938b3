// A static splitter window over a QSplitter: a fixed grid of panes (one row
// here), each holding one view; the column widths follow SetColumnInfo once
// RecalcLayout runs.
#pragma once

#include "Wnd.h"

#include <vector>

class CSplitterWnd : public CWnd {
public:
    CSplitterWnd();
    ~CSplitterWnd() override;

    // One row of cols panes as a child of parent (only one row is kept).
    virtual BOOL CreateStatic(CWnd* parent, int rows, int cols, UINT id = 0xE900);
    // Makes view a pane's window, with an initial width for its column.
    virtual BOOL CreateView(int row, int col, CWnd* view, CSize initialSize);
    CWnd* GetPane(int row, int col) const;
    int GetRowCount() const { return m_rows; }
    int GetColumnCount() const { return static_cast<int>(m_ideal.size()); }

    void SetColumnInfo(int col, int ideal, int minimum);
    void GetColumnInfo(int col, int& ideal, int& minimum) const;
    // The columns laid out at their ideal widths.
    virtual void RecalcLayout();
    // The size message of the splitter's window.
    virtual void OnSize(int width, int height);
    // Whether the user may drag the bars (off: the bars stay put).
    void SetBarsMovable(bool movable);

protected:
    QWidget* CreateWidget(QWidget* parent) override;

private:
    int m_rows = 0;
    std::vector<int> m_ideal, m_minimum;
    std::vector<CWnd*> m_panes;
    bool m_barsMovable = true;
};
