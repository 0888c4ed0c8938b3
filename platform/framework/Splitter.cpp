/*
 * Lays views side by side as the columns of a horizontal QSplitter. CreateStatic comes first,
 * making the window and fixing the number of columns; CreateView then puts one view in each.
 * SetColumnInfo only records widths, and RecalcLayout hands the ideal ones to Qt.
 */
#include "Splitter.h"

#include <QResizeEvent>
#include <QSplitter>

namespace {

class SplitterWidget : public QSplitter {
public:
    explicit SplitterWidget(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
    {
        setChildrenCollapsible(false);
    }
    HWND m_wnd = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QSplitter::resizeEvent(e);
        // Passed on after Qt has laid out the panes, so an OnSize override sees their new sizes.
        if (auto* w = dynamic_cast<CSplitterWnd*>(CWnd::FromHandle(m_wnd)))
            w->OnSize(e->size().width(), e->size().height());
    }
};

} // namespace

CSplitterWnd::CSplitterWnd() = default;
CSplitterWnd::~CSplitterWnd() = default;

QWidget* CSplitterWnd::CreateWidget(QWidget* parent) { return new SplitterWidget(parent); }

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, UINT id)
{
    if (GetSafeHwnd() || rows < 1 || cols < 1)
        return FALSE;
    if (!CWnd::Create(parent, CRect(0, 0, 0, 0), id, true))
        return FALSE;
    static_cast<SplitterWidget*>(GetWidget())->m_wnd = GetSafeHwnd();
    m_rows = 1;
    // The three vectors keep one entry per column, and GetColumnCount reads its answer from this
    // one; 2 rows of 3 columns leave 3 panes.
    m_ideal.assign(static_cast<size_t>(cols), 0);
    m_minimum.assign(static_cast<size_t>(cols), 0);
    m_panes.assign(static_cast<size_t>(cols), nullptr);
    return TRUE;
}

BOOL CSplitterWnd::CreateView(int row, int col, CWnd* view, CSize initialSize)
{
    auto* splitter = qobject_cast<QSplitter*>(GetWidget());
    if (!splitter || !view || row != 0 || col < 0 || col >= GetColumnCount() || m_panes[static_cast<size_t>(col)])
        return FALSE;
    // A view that already has a window is taken as it is; otherwise it is created here with an id
    // by column, such as 0xE902 for column 2.
    if (!view->GetSafeHwnd() && !view->Create(this, CRect(0, 0, initialSize.cx, initialSize.cy), 0xE900 + col))
        return FALSE;
    // The splitter counts just the panes filled so far, so filling columns from left to right
    // keeps its indexes equal to the column numbers.
    splitter->insertWidget(col, view->GetWidget());
    m_panes[static_cast<size_t>(col)] = view;
    m_ideal[static_cast<size_t>(col)] = initialSize.cx;
    // The new pane brings a new bar, which starts enabled, so the setting is applied again.
    SetBarsMovable(m_barsMovable);
    return TRUE;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const
{
    return row == 0 && col >= 0 && col < GetColumnCount() ? m_panes[static_cast<size_t>(col)] : nullptr;
}

void CSplitterWnd::SetColumnInfo(int col, int ideal, int minimum)
{
    if (col < 0 || col >= GetColumnCount())
        return;
    m_ideal[static_cast<size_t>(col)] = ideal;
    m_minimum[static_cast<size_t>(col)] = minimum;
}

void CSplitterWnd::GetColumnInfo(int col, int& ideal, int& minimum) const
{
    if (col < 0 || col >= GetColumnCount())
        return;
    ideal = m_ideal[static_cast<size_t>(col)];
    minimum = m_minimum[static_cast<size_t>(col)];
}

void CSplitterWnd::RecalcLayout()
{
    // Passes as many widths as there are panes in the splitter. Qt fits them to the space in
    // proportion: 100 and 300 in a splitter 800 wide become about 200 and 600.
    if (auto* splitter = qobject_cast<QSplitter*>(GetWidget()))
        splitter->setSizes(QList<int>(m_ideal.begin(), m_ideal.begin() + splitter->count()));
}

void CSplitterWnd::OnSize(int, int) {}

void CSplitterWnd::SetBarsMovable(bool movable)
{
    m_barsMovable = movable;
    // Starts at 1 because handle 0, left of the first pane, is always hidden.
    if (auto* splitter = qobject_cast<QSplitter*>(GetWidget()))
        for (int i = 1; i < splitter->count(); ++i)
            if (QSplitterHandle* handle = splitter->handle(i))
                handle->setEnabled(movable);
}
