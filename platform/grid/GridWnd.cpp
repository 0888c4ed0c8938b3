/*
 * Keeps a grid's cell styles, sizes, selection and current cell in CGXGridWnd, while the Qt view
 * lays the cells out and scrolls them. Mouse and key events reach an event filter, which hands
 * them to the grid's handlers; these change the state, ask for a repaint and then call a virtual
 * notification. Painting runs the other way, from the view's delegate through PaintCellAt and
 * OnDrawItem to the control registered for the cell. Changed counts go through Resize, which keeps
 * the arrays, the model and the view in step, with the headers at index 0.
 */
#include "GridKit.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QImage>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace {

// Used both for the grid's own width array and for the view's header default, so the two agree
// before a width is set.
constexpr int kDefaultColWidth = 64;
constexpr int kDefaultRowHeight = 20;
// Pixels on each side of a border in which HitTest takes a press as a grab of that border.
constexpr int kBorderZone = 3;
const COLORREF kGridLine = RGB(192, 192, 192);

// Presents the grid to the view as a flat table. It holds no data: counts and texts are asked from
// the grid at the moment of the call, so a change of the counts must be followed by Reset.
class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(CGXGridWnd* grid) : m_grid(grid) {}
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // One more than the grid's count, because the header row is an ordinary model row 0. A
        // valid parent gets 0, since the cells of a table have no children.
        return parent.isValid() ? 0 : static_cast<int>(m_grid->GetRowCount()) + 1;
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_grid->GetColCount()) + 1;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only the text is answered here; colours, alignment and fonts reach the screen through
        // the delegate and PaintCellAt.
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return QString::fromStdString(
            m_grid->GetValueRowCol(static_cast<ROWCOL>(index.row()), static_cast<ROWCOL>(index.column())));
    }
    void Reset() { beginResetModel(), endResetModel(); }

private:
    CGXGridWnd* m_grid;
};

class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(CGXGridWnd* grid) : m_grid(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        CDC dc(painter);
        const QRect& r = option.rect;
        // The rectangle is built from left plus width because QRect::right() is the last pixel
        // inside, while the grid counts right and bottom as the first pixel outside: a cell at 0
        // with width 64 gives right = 64.
        m_grid->PaintCellAt(&dc, static_cast<ROWCOL>(index.row()), static_cast<ROWCOL>(index.column()),
                            CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()), true);
    }

private:
    CGXGridWnd* m_grid;
};

// Mouse input of the view's viewport and keys pressed in the view go to the
// grid, not to the view.
class GridMouseFilter : public QObject {
public:
    explicit GridMouseFilter(HWND grid) : m_grid(grid) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The grid is looked up by its handle for each event; when the handle leads to no grid,
        // the event goes on to the view unhandled.
        auto* grid = dynamic_cast<CGXGridWnd*>(CWnd::FromHandle(m_grid));
        if (!grid)
            return false;
        const QEvent::Type t = event->type();
        if (t == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(event);
            // Alt+Down (or Up) opens a list cell's list where it stands;
            // on any other cell it moves nothing.
            if ((ke->modifiers() & Qt::AltModifier) && (ke->key() == Qt::Key_Down || ke->key() == Qt::Key_Up)) {
                grid->DropDownCurrentCell();
                // Taken whether or not a list opened, so the view does not move its own index on
                // Alt with an arrow.
                return true;
            }
            const UINT vk = VirtualKeyOfQtKey(ke->key());
            UINT flags = 0;
            if (ke->modifiers() & Qt::ShiftModifier)
                flags |= MK_SHIFT;
            if (ke->modifiers() & Qt::ControlModifier)
                flags |= MK_CONTROL;
            // A key without a virtual key code (0) is not offered to the grid. False lets Qt
            // deliver the key further.
            return vk && grid->OnKeyDown(vk, flags);
        }
        // The filter sits on the view as well as on its viewport. Keys are handled from both,
        // mouse events only from the viewport, whose coordinates are the grid's client
        // coordinates.
        if (watched != grid->View()->viewport())
            return false;
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick &&
            t != QEvent::MouseMove)
            return false;
        auto* me = static_cast<QMouseEvent*>(event);
        const UINT keys = UINT(MouseKeyState(*me));
        const QPoint p = me->position().toPoint();
        const CPoint pt(p.x(), p.y());
        const bool left = me->button() == Qt::LeftButton;
        switch (t) {
        // A press of another button breaks off a running drag or resize instead of starting one.
        case QEvent::MouseButtonPress:
            if (left)
                grid->OnLButtonDown(keys, pt);
            else
                grid->CancelMode();
            break;
        case QEvent::MouseButtonRelease:
            if (left)
                grid->OnLButtonUp(keys, pt);
            break;
        case QEvent::MouseButtonDblClick:
            if (left)
                grid->OnLButtonDblClk(keys, pt);
            break;
        default:
            grid->OnMouseMove(keys, pt);
            break;
        }
        // Consumed for the other buttons too, so the view's own press, selection and drag handling
        // does not run beside the grid's.
        return true;
    }

private:
    HWND m_grid;
};

class GridView : public QTableView {
public:
    // Cleared as soon as the view starts to go: its children (the cell
    // editors) go after its own parts, and what they tell the grid then
    // must not reach the half-destroyed view.
    QPointer<QTableView>* owner = nullptr;
    ~GridView() override
    {
        if (owner)
            *owner = nullptr;
    }
    explicit GridView(QWidget* parent) : QTableView(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // The view's header widgets stay hidden because row 0 and column 0 are painted as cells;
        // their sections still hold the column and row sizes.
        horizontalHeader()->hide();
        verticalHeader()->hide();
        // Without a minimum of 0 Qt would keep a narrow section wider than the size stored in the
        // grid, and hit tests and rectangles would no longer agree.
        horizontalHeader()->setMinimumSectionSize(0);
        verticalHeader()->setMinimumSectionSize(0);
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setDefaultSectionSize(kDefaultColWidth);
        verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
        setShowGrid(false);
        // Selection and editing belong to the grid: it paints its own highlight and opens its own
        // controls, so Qt's versions of both are switched off.
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setDragEnabled(false);
        setAcceptDrops(false);
        // Tab leaves the grid for the next control instead of stepping through cells.
        setTabKeyNavigation(false);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setFocusPolicy(Qt::StrongFocus);
    }
};

// A number for sorting: the whole text in the C locale.
bool SortNumber(const std::string& text, double& value)
{
    // Spaces around the number are ignored, other characters are not: " 12.5 " gives 12.5, while
    // "12 ml" and "1,5" stop the parser before the end and count as texts. An empty or blank text
    // is a text too.
    size_t b = text.find_first_not_of(' ');
    size_t e = text.find_last_not_of(' ');
    if (b == std::string::npos)
        return false;
    const char* first = text.data() + b;
    const char* last = text.data() + e + 1;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // from_chars also accepts "inf" and "nan". They are refused here because a NaN compares false
    // with everything and would break the ordering the sort relies on.
    return ec == std::errc() && ptr == last && std::isfinite(value);
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // tolower is undefined for negative values, so the byte goes through unsigned char first.
        // The comparison is byte by byte.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // With equal beginnings the shorter text comes first: "ab" before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// The Qt side of the grid. Model, delegate and filter are owned here, not by the view, which only
// refers to them; the grid's destructor therefore detaches the delegate and the filter before
// these members go.
struct CGXGridWnd::Widgets {
    // The widget goes with its Qt parent when that goes first.
    QPointer<QTableView> view;
    std::unique_ptr<GridModel> model;
    std::unique_ptr<GridDelegate> delegate;
    std::unique_ptr<GridMouseFilter> mouse;
};

// ---- styles and ranges ------------------------------------------------------

CGXStyle& CGXStyle::SetValue(double v)
{
    char buf[64];
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 becomes "0.3", and 2.0 becomes
    // "2".
    std::snprintf(buf, sizeof buf, "%.15g", v);
    m_value = buf;
    m_numeric = true;
    return *this;
}

// Copies only what the other style has set, so an unset attribute leaves the one below it visible.
// The order of the calls therefore decides: the style laid last wins, which is how
// ComposeStyleRowCol ranks table, column and cell.
void CGXStyle::ChangeStyle(const CGXStyle& o)
{
    auto lay = [](auto& mine, const auto& theirs) {
        if (theirs)
            mine = theirs;
    };
    lay(m_value, o.m_value);
    lay(m_choices, o.m_choices);
    lay(m_readOnly, o.m_readOnly);
    lay(m_bold, o.m_bold);
    lay(m_numeric, o.m_numeric);
    lay(m_interior, o.m_interior);
    lay(m_textColor, o.m_textColor);
    lay(m_sortMark, o.m_sortMark);
    lay(m_control, o.m_control);
    lay(m_hAlign, o.m_hAlign);
    lay(m_vAlign, o.m_vAlign);
}

// The corners may come in any order, as they do when a drag runs up or left of its anchor: (5,4)
// to (2,6) becomes rows 2..5, columns 4..6.
CGXRange& CGXRange::SetCells(ROWCOL t, ROWCOL l, ROWCOL b, ROWCOL r)
{
    kind = Cells;
    top = std::min(t, b), bottom = std::max(t, b), left = std::min(l, r), right = std::max(l, r);
    return *this;
}

CGXRange& CGXRange::SetRows(ROWCOL first, ROWCOL last)
{
    kind = Rows;
    // The unused columns are zeroed so that two ranges over the same rows compare equal;
    // SelectRange and DragTo depend on that comparison. Cell tests need GetBounded first, because
    // the stored columns do not say what is covered.
    top = std::min(first, last), bottom = std::max(first, last), left = 0, right = 0;
    return *this;
}

CGXRange& CGXRange::SetCols(ROWCOL first, ROWCOL last)
{
    kind = Cols;
    left = std::min(first, last), right = std::max(first, last), top = 0, bottom = 0;
    return *this;
}

CGXRange& CGXRange::SetTable()
{
    kind = Table;
    top = left = bottom = right = 0;
    return *this;
}

// Turns any kind of range into a plain block of cells. Only the far edges are cut: rows 3..99 in a
// grid of 10 rows and 5 columns give rows 3..10, columns 1..5. A range that starts past the end
// comes out with top above bottom or left above right, which contains no cell; callers test for
// that or loop zero times.
CGXRange CGXRange::GetBounded(ROWCOL rowCount, ROWCOL colCount) const
{
    switch (kind) {
    case Rows: return {top, 1, std::min(bottom, rowCount), colCount};
    case Cols: return {1, left, rowCount, std::min(right, colCount)};
    case Table: return {1, 1, rowCount, colCount};
    default: return {top, left, std::min(bottom, rowCount), std::min(right, colCount)};
    }
}

// ---- controls of the grid itself --------------------------------------------

namespace {

// Shared by drawing and measuring, so that CellTextWidth and the sort mark test in OnDrawItem see
// the same text width that DrawCellText produces.
void CreateCellFont(CFont& font, const CGXStyle& style) { font.CreateFont(-12, style.GetBold() ? 700 : 400, "DejaVu Sans"); }

constexpr int kCellTextMarginX = 2; // each side

void DrawCellText(CDC* dc, const CRect& rect, const CGXStyle& style)
{
    const std::string& text = style.GetValue();
    if (text.empty())
        return;
    CFont font;
    CreateCellFont(font, style);
    CFont* old = dc->SelectObject(&font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(style.GetTextColor());
    CRect r = rect;
    // CellTextWidth adds this same margin twice; changing one without the other would cut texts in
    // fitted columns.
    r.DeflateRect(kCellTextMarginX, 1);
    dc->DrawText(text, &r, style.GetHorizontalAlignment() | style.GetVerticalAlignment() | DT_SINGLELINE);
    // The font is a local object, so the old one must be back in the device context before it
    // goes.
    dc->SelectObject(old);
}

// Draws the box from the cell's text alone and has no editor: clicks and Space change the value
// through CGXGridWnd::ToggleCheckBox.
class CGXCheckBox : public CGXControl {
public:
    using CGXControl::CGXControl;
    void Draw(CDC* dc, const CRect& rect, ROWCOL, ROWCOL, const CGXStyle& style) override
    {
        constexpr int size = 13;
        const UINT h = style.GetHorizontalAlignment();
        const UINT v = style.GetVerticalAlignment();
        // A centred box in a cell 63 pixels wide starts at (63 - 13) / 2 = 25; at either side it
        // keeps 2 pixels from the edge.
        const int x = (h & DT_CENTER) ? (rect.left + rect.right - size) / 2 : (h & DT_RIGHT) ? rect.right - size - 2
                                                                                            : rect.left + 2;
        const int y = (v & DT_VCENTER) ? (rect.top + rect.bottom - size) / 2 : (v & DT_BOTTOM) ? rect.bottom - size - 2
                                                                                              : rect.top + 2;
        CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
        CBrush white(RGB(255, 255, 255));
        CPen* oldPen = dc->SelectObject(&pen);
        CBrush* oldBrush = dc->SelectObject(&white);
        dc->Rectangle(x, y, x + size, y + size);
        const std::string& value = style.GetValue();
        if (value == "1") {
            dc->MoveTo(x + 3, y + 6);
            dc->LineTo(x + 5, y + 9);
            dc->LineTo(x + 10, y + 3);
        } else if (value != "0") {
            dc->FillSolidRect(CRect(x + 3, y + 3, x + size - 3, y + size - 3), RGB(128, 128, 128));
        }
        dc->SelectObject(oldPen);
        dc->SelectObject(oldBrush);
    }
};

} // namespace

// Remembers the cell only. One control object serves all cells with its id, so this pair is what
// tells which cell an open editor belongs to.
void CGXControl::Init(ROWCOL row, ROWCOL col) { m_nRow = row, m_nCol = col; }

// Measures on a one-pixel image, so it works without a grid or a window. A text 50 pixels wide
// needs 50 + 2 * 2 + 1 = 55.
int CGXGridWnd::CellTextWidth(const std::string& text, bool bold)
{
    CGXStyle style;
    style.SetBold(bold);
    CFont font;
    CreateCellFont(font, style);
    QImage page(1, 1, QImage::Format_RGB32);
    QPainter painter(&page);
    CDC dc(&painter);
    CFont* old = dc.SelectObject(&font);
    // One pixel more than the text: the grid line at the cell's right.
    const int width = static_cast<int>(dc.GetTextExtent(text).cx) + 2 * kCellTextMarginX + 1;
    dc.SelectObject(old);
    return width;
}

void CGXControl::Draw(CDC* dc, const CRect& rect, ROWCOL, ROWCOL, const CGXStyle& style)
{
    DrawCellText(dc, rect, style);
}

bool CGXControl::SetActive(bool active)
{
    // A control without an editor stays inactive. Asked to activate it answers false, asked to
    // deactivate it answers true, so SetActiveCurrentCell can pass the result on.
    m_active = active && HasEditor();
    return m_active == active;
}

bool CGXControl::LButtonDown(UINT, CPoint) { return false; }

// The progress display lives exactly as long as this object: shown here with the range 0 to 100,
// closed by the destructor, also when the operation is left early by a return or an exception.
CGXLongOperation::CGXLongOperation()
{
    orvex::Presenter().ProgressShow();
    orvex::Presenter().ProgressRange(0, 100);
}

CGXLongOperation::~CGXLongOperation() { orvex::Presenter().ProgressClose(); }

void CGXLongOperation::SetStatusText(const std::string& text) { orvex::Presenter().ProgressStatus(text); }

// Values outside the range set by the constructor are pulled to its ends: 120 is shown as 100.
void CGXLongOperation::SetPercentDone(int percent) { orvex::Presenter().ProgressStep(std::clamp(percent, 0, 100)); }

// ---- the grid window ---------------------------------------------------------

CGXGridWnd::CGXGridWnd() : m_w(std::make_unique<Widgets>())
{
    // An empty grid still has its corner cell. The arrays hold one entry more than the counts, so
    // index 0 is valid from the start and a data row or column is addressed by its own number.
    m_cells.assign(1, std::vector<CGXStyle>(1));
    m_widths.assign(1, kDefaultColWidth);
    m_heights.assign(1, kDefaultRowHeight);
    m_hidden.assign(1, false);
    m_controls[GX_IDS_CTRL_STATIC] = std::make_unique<CGXControl>(this);
    m_controls[GX_IDS_CTRL_CHECKBOX3D] = std::make_unique<CGXCheckBox>(this);
    // Only the objects are made here. Their windows come with the first Init or SetActive, because
    // they need the grid's own window as parent.
    m_controls[GX_IDS_CTRL_EDIT] = std::make_unique<CGXEditControl>(this, 0xE001);
    m_controls[GX_IDS_CTRL_CBS_DROPDOWNLIST] = std::make_unique<CGXComboBoxWnd>(this, 0xE002);
    MapMessage(WM_SIZE, [this](WPARAM, LPARAM l) {
        // WM_SIZE packs the new width into the low word and the height into the high word.
        OnGridSize(LOWORD(static_cast<uintptr_t>(l)), HIWORD(static_cast<uintptr_t>(l)));
        return LRESULT(0);
    });
}

CGXGridWnd::~CGXGridWnd()
{
    // The controls' windows go before the grid's widget.
    m_controls.clear();
    if (m_w->view && m_w->mouse) {
        m_w->view->viewport()->removeEventFilter(m_w->mouse.get());
        m_w->view->removeEventFilter(m_w->mouse.get());
    }
    if (m_w->view) {
        m_w->view->setItemDelegate(nullptr);
        // From here on the view's destructor no longer writes into m_w, whenever the widget itself
        // goes.
        static_cast<GridView*>(m_w->view.data())->owner = nullptr;
    }
    DestroyWindow();
}

// Null before the window is created and again once Qt has destroyed the widget; callers must
// check.
QTableView* CGXGridWnd::View() const { return m_w->view; }

QWidget* CGXGridWnd::CreateWidget(QWidget* parent)
{
    auto* view = new GridView(parent);
    m_w->view = view;
    // Gives the view the address of the grid's pointer to it, which the view clears at the start
    // of its own destruction.
    view->owner = &m_w->view;
    m_w->model = std::make_unique<GridModel>(this);
    m_w->delegate = std::make_unique<GridDelegate>(this);
    view->setModel(m_w->model.get());
    view->setItemDelegate(m_w->delegate.get());
    return view;
}

// The filter needs the window handle, so it is made here and not in CreateWidget.
void CGXGridWnd::OnCreated()
{
    m_w->mouse = std::make_unique<GridMouseFilter>(GetSafeHwnd());
    m_w->view->viewport()->installEventFilter(m_w->mouse.get());
    m_w->view->installEventFilter(m_w->mouse.get());
    // Without tracking, Qt sends move events only while a button is down, which is when
    // OnMouseMove has something to do.
    m_w->view->viewport()->setMouseTracking(false);
    // Sizes, hidden columns and covered cells set before the window existed are handed to the view
    // now.
    ApplyGeometry();
}

BOOL CGXGridWnd::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(parent, CRect(rect), id, (style & WS_VISIBLE) != 0);
}

// Replaces a placeholder of the dialog by this grid. Without a placeholder the grid is still
// created, visible, in a rectangle of 100 by 100.
BOOL CGXGridWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (!parent)
        return FALSE;
    CWnd* placeholder = parent->GetDlgItem(static_cast<int>(id));
    CRect r(0, 0, 100, 100);
    bool visible = true;
    if (placeholder) {
        placeholder->GetWindowRect(&r);
        visible = placeholder->IsWindowVisible() != 0;
        placeholder->ShowWindow(SW_HIDE);
        // The id must be free before Create registers the grid under it.
        parent->UnregisterChild(static_cast<int>(id), placeholder);
    }
    if (!Create(visible ? WS_VISIBLE : 0, r, parent, id))
        return FALSE;
    // Tab reaches the grid where it reached the placeholder, between the
    // dialog's controls before and after it, not after the dialog's last.
    // (The placeholder takes no focus itself: the grid follows the last
    // control before it that does.)
    QWidget* place = placeholder ? placeholder->GetWidget() : nullptr;
    QWidget* view = m_w->view;
    if (place && view) {
        // The focus chain is a ring, so the walk backwards ends at the placeholder when no control
        // qualifies; the order then stays as it is.
        for (QWidget* before = place->previousInFocusChain(); before && before != place;
             before = before->previousInFocusChain()) {
            // The grid's own widgets are already in the chain and must not become their own
            // predecessor.
            if (before == view || view->isAncestorOf(before) || before->window() != place->window())
                continue;
            if (before->focusPolicy() & Qt::TabFocus) {
                QWidget::setTabOrder(before, view);
                break;
            }
        }
    }
    return TRUE;
}

void CGXGridWnd::Initialize() { m_initialized = true; }

// Fits everything to counts that were just changed. Rows and columns cut off lose their cells and
// sizes for good; growing again gives empty cells and default sizes.
void CGXGridWnd::Resize()
{
    m_cells.resize(m_rows + 1);
    for (auto& row : m_cells)
        row.resize(m_cols + 1);
    m_widths.resize(m_cols + 1, kDefaultColWidth);
    m_hidden.resize(m_cols + 1, false);
    m_heights.resize(m_rows + 1, kDefaultRowHeight);
    // A covered block that reaches over the new edge is dropped whole, not shortened.
    std::erase_if(m_covered, [this](const CGXRange& r) { return r.bottom > m_rows || r.right > m_cols; });
    if (m_haveCurrent && (m_curRow > m_rows || m_curCol > m_cols)) {
        // The current cell no longer exists, so its editor closes without storing what was typed.
        for (auto& [id, c] : m_controls)
            c->SetActive(false);
        m_haveCurrent = false;
    }
    // Only ranges with nothing left are removed. With 10 rows left, selected rows 8..12 stay and
    // count as 8..10; with 5 left, they bound to 8..5 and go.
    std::erase_if(m_selection, [this](const CGXRange& r) {
        const CGXRange b = r.GetBounded(m_rows, m_cols);
        return b.top > b.bottom || b.left > b.right;
    });
    // The reset comes before ApplyGeometry, because the view must know the new rows and columns
    // before sizes and spans can be set on them.
    if (m_w->model)
        m_w->model->Reset();
    ApplyGeometry();
}

// Pushes the stored sizes, hidden flags and covered blocks to the view. The grid's arrays are the
// authority; without a view nothing happens here, and OnCreated calls this again later.
void CGXGridWnd::ApplyGeometry()
{
    QTableView* v = m_w->view;
    if (!v)
        return;
    for (ROWCOL c = 0; c <= m_cols; ++c) {
        v->setColumnWidth(static_cast<int>(c), m_widths[c]);
        v->setColumnHidden(static_cast<int>(c), m_hidden[c]);
    }
    for (ROWCOL r = 0; r <= m_rows; ++r)
        v->setRowHeight(static_cast<int>(r), m_heights[r]);
    // Spans of an earlier state are not tracked one by one, so all are removed and the present
    // ones set anew.
    v->clearSpans();
    for (const CGXRange& c : m_covered)
        v->setSpan(static_cast<int>(c.top), static_cast<int>(c.left), static_cast<int>(c.bottom - c.top + 1),
                   static_cast<int>(c.right - c.left + 1));
    Redraw();
}

void CGXGridWnd::SetRowCount(ROWCOL rows)
{
    m_rows = rows;
    Resize();
}

void CGXGridWnd::SetColCount(ROWCOL cols)
{
    m_cols = cols;
    Resize();
}

void CGXGridWnd::SetRowHeight(ROWCOL first, ROWCOL last, int height)
{
    for (ROWCOL r = first; r <= last && r <= m_rows; ++r) {
        // Negative heights become 0. The array is written even without a view, so sizes may be set
        // before creation; numbers past the last row are ignored.
        m_heights[r] = std::max(0, height);
        if (m_w->view)
            m_w->view->setRowHeight(static_cast<int>(r), m_heights[r]);
    }
}

// Also the way a mouse drag resizes a column, once per move. It sends no notification: OnLButtonUp
// calls OnColWidthChanged when the drag ends.
void CGXGridWnd::SetColWidth(ROWCOL first, ROWCOL last, int width)
{
    for (ROWCOL c = first; c <= last && c <= m_cols; ++c) {
        m_widths[c] = std::max(0, width);
        if (m_w->view)
            m_w->view->setColumnWidth(static_cast<int>(c), m_widths[c]);
    }
}

int CGXGridWnd::GetRowHeight(ROWCOL row) const { return row <= m_rows ? m_heights[row] : 0; }

// A hidden column still answers its stored width here; CalcRectFromRowCol and OnGridPrint count it
// as 0.
int CGXGridWnd::GetColWidth(ROWCOL col) const { return col <= m_cols ? m_widths[col] : 0; }

void CGXGridWnd::HideCols(ROWCOL first, ROWCOL last, bool hide)
{
    for (ROWCOL c = first; c <= last && c <= m_cols; ++c) {
        m_hidden[c] = hide;
        if (m_w->view)
            m_w->view->setColumnHidden(static_cast<int>(c), hide);
    }
}

bool CGXGridWnd::IsColHidden(ROWCOL col) const { return col <= m_cols && m_hidden[col]; }

// Unchecked access: the caller must have compared row and column with the counts. FindCellStyle is
// the checked counterpart and answers null outside the grid.
CGXStyle& CGXGridWnd::CellStyle(ROWCOL row, ROWCOL col) { return m_cells[row][col]; }

const CGXStyle* CGXGridWnd::FindCellStyle(ROWCOL row, ROWCOL col) const
{
    return row <= m_rows && col <= m_cols ? &m_cells[row][col] : nullptr;
}

// Builds the style in layers: table, column, then the cell itself, each overriding only what it
// sets. A cell set writable in a read-only column is therefore writable. Outside the grid there is
// no cell layer, and the result is just the base style.
void CGXGridWnd::ComposeStyleRowCol(ROWCOL row, ROWCOL col, CGXStyle* style) const
{
    CGXStyle s;
    if (row == 0 || col == 0) {
        // Headers take nothing from the table or column styles, so a colour or control given to a
        // column does not reach its heading. The cell's own style can still override these
        // defaults.
        s.SetInterior(GetSysColor(COLOR_BTNFACE))
            .SetHorizontalAlignment(DT_CENTER)
            .SetVerticalAlignment(DT_VCENTER)
            .SetReadOnly(true);
    } else {
        s.ChangeStyle(m_tableStyle);
        if (auto it = m_colStyles.find(col); it != m_colStyles.end())
            s.ChangeStyle(it->second);
    }
    if (const CGXStyle* cell = FindCellStyle(row, col))
        s.ChangeStyle(*cell);
    *style = s;
}

std::string CGXGridWnd::GetValueRowCol(ROWCOL row, ROWCOL col) const
{
    CGXStyle s;
    ComposeStyleRowCol(row, col, &s);
    return s.GetValue();
}

// Table and column ranges change only the base styles: they skip the read-only test, and a cell
// that sets the same attribute itself keeps its own. Cell and row ranges write to each cell that
// accepts the change.
bool CGXGridWnd::SetStyleRange(const CGXRange& range, const CGXStyle& style)
{
    if (range.kind == CGXRange::Table) {
        m_tableStyle.ChangeStyle(style);
        Redraw();
        return true;
    }
    if (range.kind == CGXRange::Cols) {
        for (ROWCOL c = range.left; c <= range.right && c <= m_cols; ++c)
            m_colStyles[c].ChangeStyle(style);
        Redraw();
        return true;
    }
    // Whole rows include the header column here, unlike GetBounded, which would start at column 1.
    const CGXRange b = range.kind == CGXRange::Rows ? CGXRange(range.top, 0, std::min(range.bottom, m_rows), m_cols)
                                                    : range.GetBounded(m_rows, m_cols);
    bool all = true;
    for (ROWCOL r = b.top; r <= b.bottom; ++r)
        for (ROWCOL c = b.left; c <= b.right; ++c) {
            CGXStyle now;
            ComposeStyleRowCol(r, c, &now);
            // A read-only cell refuses changes while the protection holds,
            // except the change that makes it writable again.
            if (m_lockReadOnly && now.GetReadOnly() && r > 0 && c > 0) {
                // The change is tried on a copy. If the copy is still read-only the cell is
                // skipped, even for a mere colour; if the style carries SetReadOnly(false), all of
                // it is applied at once.
                CGXStyle probe = now;
                probe.ChangeStyle(style);
                if (probe.GetReadOnly()) {
                    // One refusal makes the result false, yet the other cells of the range are
                    // still changed.
                    all = false;
                    continue;
                }
            }
            CellStyle(r, c).ChangeStyle(style);
        }
    RedrawRowCol(b.top, b.left, b.bottom, b.right);
    return all;
}

bool CGXGridWnd::SetValueRange(const CGXRange& range, const std::string& value)
{
    return SetStyleRange(range, CGXStyle().SetValue(value));
}

// Blocks that overlap the new one are removed first, so a cell belongs to at most one block and
// GetCoveredCellsRowCol may stop at its first match. A block of a single cell only uncovers: it
// removes what lies there and adds nothing.
void CGXGridWnd::SetCoveredCellsRowCol(ROWCOL top, ROWCOL left, ROWCOL bottom, ROWCOL right)
{
    if (bottom > m_rows || right > m_cols || bottom < top || right < left)
        return;
    const CGXRange r(top, left, bottom, right);
    std::erase_if(m_covered, [&](const CGXRange& c) {
        return !(c.bottom < r.top || c.top > r.bottom || c.right < r.left || c.left > r.right);
    });
    if (bottom > top || right > left)
        m_covered.push_back(r);
    ApplyGeometry();
}

// Leaves range untouched when the cell is not covered. Callers use this by presetting range to the
// single cell and ignoring the result.
bool CGXGridWnd::GetCoveredCellsRowCol(ROWCOL row, ROWCOL col, CGXRange& range) const
{
    for (const CGXRange& c : m_covered)
        if (c.IsCellInRange(row, col)) {
            range = c;
            return true;
        }
    return false;
}

void CGXGridWnd::RegisterControl(int id, CGXControl* control)
{
    // Replacing an id deletes the control registered before, so pointers obtained for it earlier
    // are no longer valid. A null control changes nothing.
    if (control)
        m_controls[id].reset(control);
}

CGXControl* CGXGridWnd::GetRegisteredControl(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second.get();
}

CGXControl* CGXGridWnd::GetControl(ROWCOL row, ROWCOL col) const
{
    CGXStyle s;
    ComposeStyleRowCol(row, col, &s);
    CGXControl* c = GetRegisteredControl(s.GetControl());
    // An id nobody registered falls back to the static control, so the cell still shows its text.
    return c ? c : GetRegisteredControl(GX_IDS_CTRL_STATIC);
}

// ---- selection and current cell ----------------------------------------------

void CGXGridWnd::SetSelection(const std::vector<CGXRange>& ranges)
{
    m_selection = ranges;
    Redraw();
}

// Deselecting removes only ranges equal to the given one; it does not cut a piece out of a larger
// range. Like SetSelection and ClearSelection it repaints but does not call OnChangedSelection.
void CGXGridWnd::SelectRange(const CGXRange& range, bool select)
{
    if (select)
        m_selection.push_back(range);
    else
        std::erase(m_selection, range);
    Redraw();
}

void CGXGridWnd::ClearSelection()
{
    m_selection.clear();
    Redraw();
}

bool CGXGridWnd::IsCellSelected(ROWCOL row, ROWCOL col) const
{
    for (const CGXRange& r : m_selection)
        if (r.GetBounded(m_rows, m_cols).IsCellInRange(row, col))
            return true;
    return false;
}

std::vector<ROWCOL> CGXGridWnd::GetSelectedRows() const
{
    std::vector<ROWCOL> rows;
    for (const CGXRange& r : m_selection) {
        // Blocks of cells do not count, even when they span all columns. A selected table yields
        // all rows.
        if (!r.IsRows() && !r.IsTable())
            continue;
        const CGXRange b = r.GetBounded(m_rows, m_cols);
        for (ROWCOL row = b.top; row <= b.bottom; ++row)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    // Ranges made with Ctrl may overlap: rows 2..4 and 3 give 2, 3, 4.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

bool CGXGridWnd::SetCurrentCell(ROWCOL row, ROWCOL col)
{
    if (row > m_rows || col > m_cols)
        return false;
    if (m_haveCurrent && (row != m_curRow || col != m_curCol))
        SetActiveCurrentCell(false);
    m_curRow = row, m_curCol = col;
    m_haveCurrent = true;
    Redraw();
    return true;
}

bool CGXGridWnd::GetCurrentCell(ROWCOL* row, ROWCOL* col) const
{
    if (!m_haveCurrent)
        return false;
    if (row)
        *row = m_curRow;
    if (col)
        *col = m_curCol;
    return true;
}

// The control is shared among cells, so being active is not enough: it must also be bound to the
// current cell.
bool CGXGridWnd::IsActiveCurrentCell() const
{
    if (!m_haveCurrent)
        return false;
    CGXControl* c = GetControl(m_curRow, m_curCol);
    return c && c->IsActive() && c->m_nRow == m_curRow && c->m_nCol == m_curCol;
}

// The single test for whether an editor may open: a data cell, a control with an editor, not
// read-only, and CanEditCell agreeing at this moment.
bool CGXGridWnd::CanActivateCurrentCell() const
{
    if (!m_haveCurrent || m_curRow == 0 || m_curCol == 0)
        return false;
    CGXStyle s;
    ComposeStyleRowCol(m_curRow, m_curCol, &s);
    CGXControl* c = GetControl(m_curRow, m_curCol);
    return c && c->HasEditor() && !s.GetReadOnly() && CanEditCell(m_curRow, m_curCol);
}

bool CGXGridWnd::SetActiveCurrentCell(bool active)
{
    if (!m_haveCurrent)
        return false;
    CGXControl* c = GetControl(m_curRow, m_curCol);
    if (!active) {
        // Whatever control edits, the edit ends here.
        for (auto& [id, ctl] : m_controls)
            if (ctl->IsActive()) {
                // Stored before closing, because the editors refuse to store once they are
                // inactive. A refused value does not keep the editor open.
                ctl->Store();
                ctl->SetActive(false);
            }
        return true;
    }
    if (!CanActivateCurrentCell())
        return false;
    // Already editing this cell: running Init again would reload the cell's value over what was
    // typed.
    if (c->IsActive() && c->m_nRow == m_curRow && c->m_nCol == m_curCol)
        return true;
    // Init sets the cell that SetActive then places the editor over, so the order matters.
    c->Init(m_curRow, m_curCol);
    return c->SetActive(true);
}

// ---- geometry ------------------------------------------------------------------

CRect CGXGridWnd::CalcRectFromRowCol(ROWCOL row, ROWCOL col) const
{
    QTableView* v = m_w->view;
    if (!v || row > m_rows || col > m_cols || m_hidden[col])
        return {};
    // For a covered cell the rectangle is that of its whole block, whichever of its cells was
    // named.
    CGXRange span(row, col, row, col);
    GetCoveredCellsRowCol(row, col, span);
    // Positions are relative to the viewport and follow the scrolling, so they can be negative for
    // a cell scrolled out of view.
    const int x = v->columnViewportPosition(static_cast<int>(span.left));
    const int y = v->rowViewportPosition(static_cast<int>(span.top));
    int w = 0, h = 0;
    for (ROWCOL c = span.left; c <= span.right; ++c)
        w += m_hidden[c] ? 0 : m_widths[c];
    for (ROWCOL r = span.top; r <= span.bottom; ++r)
        h += m_heights[r];
    return CRect(x, y, x + w, y + h);
}

// Borders are tested before cells. With default widths column 1 covers x 64 to 127: x 125 to 127
// grabs its own right border, x 64 to 66 that of column 0, and what lies between hits the heading.
int CGXGridWnd::HitTest(CPoint pt, ROWCOL* prow, ROWCOL* pcol) const
{
    QTableView* v = m_w->view;
    if (!v)
        return GX_NOHIT;
    const int r = v->rowAt(pt.y);
    const int c = v->columnAt(pt.x);
    if (r < 0 || c < 0)
        return GX_NOHIT;
    ROWCOL row = static_cast<ROWCOL>(r), col = static_cast<ROWCOL>(c);
    int kind = (row == 0 || col == 0) ? GX_HEADERHIT : GX_CELLHIT;
    if (row == 0) {
        const int right = v->columnViewportPosition(c) + v->columnWidth(c);
        const int left = v->columnViewportPosition(c);
        if (right - pt.x <= kBorderZone)
            kind = GX_VERTLINE;
        else if (pt.x - left < kBorderZone && c > 0) {
            // Hidden columns are skipped, so the border moved is that of the column seen at the
            // left.
            int prev = c - 1;
            while (prev > 0 && v->isColumnHidden(prev))
                --prev;
            if (!v->isColumnHidden(prev))
                kind = GX_VERTLINE, col = static_cast<ROWCOL>(prev);
        }
    } else if (col == 0) {
        const int bottom = v->rowViewportPosition(r) + v->rowHeight(r);
        const int top = v->rowViewportPosition(r);
        if (bottom - pt.y <= kBorderZone)
            kind = GX_HORZLINE;
        else if (pt.y - top < kBorderZone && r > 0)
            kind = GX_HORZLINE, row = static_cast<ROWCOL>(r - 1);
    }
    // A cell inside a covered block answers as the block's top left cell. Border hits keep their
    // own row or column, since that is what gets resized.
    if (kind == GX_CELLHIT || kind == GX_HEADERHIT) {
        CGXRange span;
        if (GetCoveredCellsRowCol(row, col, span))
            row = span.top, col = span.left;
    }
    if (prow)
        *prow = row;
    if (pcol)
        *pcol = col;
    return kind;
}

// ---- sorting and moving ----------------------------------------------------------

void CGXGridWnd::SortRows(ROWCOL first, ROWCOL last, ROWCOL col, bool ascending)
{
    first = std::max<ROWCOL>(first, 1);
    last = std::min(last, m_rows);
    if (col > m_cols || first > last)
        return;
    std::vector<ROWCOL> order(last - first + 1);
    std::iota(order.begin(), order.end(), first);
    std::vector<std::string> keys(m_rows + 1);
    // The keys are read once up front and indexed by row number; the values are composed, so a
    // value from a column's base style sorts too.
    for (ROWCOL r = first; r <= last; ++r)
        keys[r] = GetValueRowCol(r, col);
    auto less = [&](ROWCOL a, ROWCOL b) {
        double x = 0, y = 0;
        const bool nx = SortNumber(keys[a], x), ny = SortNumber(keys[b], y);
        if (nx != ny)
            return nx; // numbers before texts
        if (nx)
            return x < y;
        return CompareNoCase(keys[a], keys[b]) < 0;
    };
    // Descending swaps the arguments instead of negating the result: rows with equal keys keep
    // their order, and the comparison stays a valid strict ordering.
    std::stable_sort(order.begin(), order.end(), [&](ROWCOL a, ROWCOL b) { return ascending ? less(a, b) : less(b, a); });
    std::vector<std::vector<CGXStyle>> moved;
    std::vector<int> heights;
    // Rows are copied aside first, because writing in place would overwrite rows still to be read.
    for (ROWCOL r : order)
        moved.push_back(m_cells[r]), heights.push_back(m_heights[r]);
    for (ROWCOL i = 0; i < order.size(); ++i)
        m_cells[first + i] = std::move(moved[i]), m_heights[first + i] = heights[i];
    // Sets the mark on the sorted heading and clears it on the others, so one column at most shows
    // it.
    for (ROWCOL c = 1; c <= m_cols; ++c)
        m_cells[0][c].SetSortMark(c == col ? (ascending ? 1 : 2) : 0);
    m_lastSortCol = col;
    m_lastSortAscending = ascending;
    ApplyGeometry();
}

void CGXGridWnd::MoveCols(ROWCOL from, ROWCOL to, ROWCOL dest)
{
    // A destination inside the block or right behind it would change nothing and is refused;
    // m_cols + 1 means behind the last column.
    if (from < 1 || to < from || to > m_cols || dest < 1 || dest > m_cols + 1 || (dest >= from && dest <= to + 1))
        return;
    // order[i] names the old column that ends up at place i. Moving 2..3 before 5 in a grid of 5
    // columns gives 0, 1, 4, 2, 3, 5.
    std::vector<ROWCOL> order;
    for (ROWCOL c = 0; c <= m_cols; ++c)
        if (c < from || c > to)
            order.push_back(c);
    // For m_cols + 1 the search finds nothing and answers end(), which is just where the block
    // then belongs.
    auto at = std::find(order.begin(), order.end(), dest);
    std::vector<ROWCOL> block(to - from + 1);
    std::iota(block.begin(), block.end(), from);
    order.insert(at, block.begin(), block.end());
    auto permute = [&](auto& v) {
        auto copy = v;
        for (size_t i = 0; i < order.size(); ++i)
            v[i] = copy[order[i]];
    };
    for (auto& row : m_cells)
        permute(row);
    permute(m_widths);
    std::vector<bool> hidden(m_hidden.begin(), m_hidden.end());
    permute(hidden);
    m_hidden = hidden;
    std::map<ROWCOL, CGXStyle> styles;
    // Column styles are kept by number in a sparse map, so they are rebuilt under the new numbers.
    for (size_t i = 0; i < order.size(); ++i)
        if (auto it = m_colStyles.find(order[i]); it != m_colStyles.end())
            styles[static_cast<ROWCOL>(i)] = it->second;
    m_colStyles = std::move(styles);
    ApplyGeometry();
    OnMovedCols(from, to, dest);
}

// ---- drawing ------------------------------------------------------------------------

bool CGXGridWnd::LockUpdate(bool lock)
{
    const bool was = m_lockUpdate;
    m_lockUpdate = lock;
    if (was && !lock)
        Redraw();
    return was;
}

void CGXGridWnd::Redraw()
{
    if (!m_lockUpdate && m_w->view)
        m_w->view->viewport()->update();
}

void CGXGridWnd::RedrawRowCol(ROWCOL top, ROWCOL left, ROWCOL bottom, ROWCOL right)
{
    if (m_lockUpdate || !m_w->view)
        return;
    const CRect a = CalcRectFromRowCol(top, left);
    const CRect b = CalcRectFromRowCol(std::min(bottom, m_rows), std::min(right, m_cols));
    // A corner in a hidden column has no rectangle, so the whole viewport is repainted instead.
    if (a.IsRectEmpty() || b.IsRectEmpty()) {
        Redraw();
        return;
    }
    // QRect built from two points includes both, while right and bottom lie one pixel outside,
    // hence the - 1.
    m_w->view->viewport()->update(QRect(QPoint(a.left, a.top), QPoint(b.right - 1, b.bottom - 1)));
}

// Shared by screen and print. The last pixel column and row of outer belong to the grid lines: for
// 0..64 the content gets 0..63 and the line is drawn at 63.
void CGXGridWnd::PaintCellAt(CDC* dc, ROWCOL row, ROWCOL col, const CRect& outer, bool screen)
{
    CGXStyle style;
    ComposeStyleRowCol(row, col, &style);
    const CRect inner(outer.left, outer.top, outer.right - 1, outer.bottom - 1);
    OnDrawItem(dc, row, col, inner, style);
    CPen pen(PS_SOLID, 1, row == 0 || col == 0 ? RGB(128, 128, 128) : kGridLine);
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(outer.right - 1, outer.top);
    dc->LineTo(outer.right - 1, outer.bottom);
    dc->MoveTo(outer.left, outer.bottom - 1);
    dc->LineTo(outer.right, outer.bottom - 1);
    dc->SelectObject(old);
    // Highlight and current cell frame are screen matters; a printed grid ends here.
    if (!screen)
        return;
    if (row > 0 && col > 0 && IsCellSelected(row, col)) {
        QPainter* p = dc->GetPainter();
        // Mostly transparent, because it is laid over the finished cell and the text must stay
        // readable.
        QColor hl(0, 0, 128, 70);
        p->fillRect(QRect(inner.left, inner.top, inner.Width(), inner.Height()), hl);
    }
    if (m_haveCurrent && row == m_curRow && col == m_curCol && row > 0 && col > 0) {
        CBrush frame(RGB(0, 0, 0));
        dc->FrameRect(inner, &frame);
    }
}

void CGXGridWnd::OnDrawItem(CDC* dc, ROWCOL row, ROWCOL col, const CRect& rect, const CGXStyle& style)
{
    dc->FillSolidRect(rect, style.GetInterior());
    // Only headings in row 0 show a mark; a sort mark set in another cell is ignored.
    const int mark = row == 0 ? style.GetSortMark() : 0;
    if (CGXControl* c = GetControl(row, col)) {
        CRect room = rect;
        if (mark && !style.GetValue().empty()) {
            // A heading that would run into its mark moves left of it, when it
            // fits there; one too wide for that stays as it was.
            CFont font;
            CreateCellFont(font, style);
            CFont* old = dc->SelectObject(&font);
            const int text = dc->GetTextExtent(style.GetValue()).cx;
            dc->SelectObject(old);
            const UINT align = style.GetHorizontalAlignment();
            const int inner = rect.Width() - 4;
            // Where the text would end if drawn in the full cell. In a cell from 0 to 60 a centred
            // text of 40 ends at 2 + (56 + 40) / 2 = 50, past 60 - 14 = 46, and 40 fits into 56 -
            // 14 = 42, so it moves. A text of 30 ends at 45 and stays; one of 50 is too wide and
            // stays.
            const int end = (align & DT_CENTER) ? rect.left + 2 + (inner + text) / 2
                            : (align & DT_RIGHT) ? rect.right - 2
                                                 : rect.left + 2 + text;
            if (end > rect.right - kSortMarkRoom && text <= inner - kSortMarkRoom)
                room.right -= kSortMarkRoom;
        }
        c->Draw(dc, room, row, col, style);
    }
    if (mark) {
        const int x = rect.right - 10, y = (rect.top + rect.bottom) / 2;
        // Four lines of 1, 3, 5 and 7 pixels form the triangle, growing downwards for ascending
        // and upwards for descending. The widest reaches from 13 to 7 pixels before the right
        // edge, inside kSortMarkRoom.
        for (int i = 0; i < 4; ++i) {
            const int yy = mark == 1 ? y - 2 + i : y + 1 - i;
            dc->MoveTo(x - i, yy);
            dc->LineTo(x + i + 1, yy);
        }
    }
}

// ---- printing --------------------------------------------------------------------------

void CGXGridWnd::SetPrintMargins(int top, int left, int bottom, int right)
{
    m_margins[0] = top, m_margins[1] = left, m_margins[2] = bottom, m_margins[3] = right;
}

void CGXGridWnd::GetPrintMargins(int& top, int& left, int& bottom, int& right) const
{
    top = m_margins[0], left = m_margins[1], bottom = m_margins[2], right = m_margins[3];
}

// Checks both pointers for the three steps, which use them without looking.
void CGXGridWnd::PrintGrid(CDC* dc, CPrintInfo* info)
{
    if (!dc || !info)
        return;
    OnGridBeginPrinting(dc, info);
    OnGridPrint(dc, info);
    OnGridEndPrinting(dc, info);
}

void CGXGridWnd::OnGridBeginPrinting(CDC*, CPrintInfo* info) { info->SetMaxPage(1); }

void CGXGridWnd::OnGridPrint(CDC* dc, CPrintInfo*)
{
    // Margins are in points, 72 to the inch: at 300 dots per inch a margin of 72 takes 300 device
    // pixels.
    const int dpiX = std::max(1, dc->GetDeviceCaps(LOGPIXELSX));
    const int dpiY = std::max(1, dc->GetDeviceCaps(LOGPIXELSY));
    const int left = m_margins[1] * dpiX / 72, top = m_margins[0] * dpiY / 72;
    const int availW = dc->GetDeviceCaps(HORZRES) - left - m_margins[3] * dpiX / 72;
    const int availH = dc->GetDeviceCaps(VERTRES) - top - m_margins[2] * dpiY / 72;
    // Running sums: column c lies from xs[c] to xs[c + 1], so a covered block is xs[left] to
    // xs[right + 1]. A hidden column has equal ends.
    std::vector<int> xs(m_cols + 2, 0), ys(m_rows + 2, 0);
    for (ROWCOL c = 0; c <= m_cols; ++c)
        xs[c + 1] = xs[c] + (m_hidden[c] ? 0 : m_widths[c]);
    for (ROWCOL r = 0; r <= m_rows; ++r)
        ys[r + 1] = ys[r] + m_heights[r];
    if (xs[m_cols + 1] <= 0 || ys[m_rows + 1] <= 0 || availW <= 0 || availH <= 0)
        return;
    // Screen pixels at 96 per inch, smaller when the grid would not fit.
    double scale = std::min(dpiX / 96.0, static_cast<double>(availW) / xs[m_cols + 1]);
    scale = std::min(scale, static_cast<double>(availH) / ys[m_rows + 1]);
    QPainter* p = dc->GetPainter();
    p->save();
    p->translate(left, top);
    p->scale(scale, scale);
    for (ROWCOL r = 0; r <= m_rows; ++r)
        for (ROWCOL c = 0; c <= m_cols; ++c) {
            if (m_hidden[c])
                continue;
            CGXRange span(r, c, r, c);
            // A covered block is painted once, from its top left cell.
            if (GetCoveredCellsRowCol(r, c, span) && (span.top != r || span.left != c))
                continue;
            PaintCellAt(dc, r, c, CRect(xs[span.left], ys[span.top], xs[span.right + 1], ys[span.bottom + 1]), false);
        }
    p->restore();
}

void CGXGridWnd::OnGridEndPrinting(CDC*, CPrintInfo*) {}

// ---- notifications (the kit does nothing with them itself) ---------------------------

BOOL CGXGridWnd::OnLButtonClickedRowCol(ROWCOL, ROWCOL, UINT, CPoint) { return FALSE; }
BOOL CGXGridWnd::OnLButtonDblClkRowCol(ROWCOL, ROWCOL, UINT, CPoint) { return FALSE; }
// Reached through ToggleCheckBox, by mouse or Space, after the new value is in the cell.
void CGXGridWnd::OnClickedButtonRowCol(ROWCOL, ROWCOL) {}
void CGXGridWnd::OnTextStored(ROWCOL, ROWCOL, const std::string&) {}
// Comes from mouse and keys only. The pointer refers to the last entry of m_selection, so it is
// valid only until an override changes the selection.
void CGXGridWnd::OnChangedSelection(const CGXRange*, bool, bool) {}
void CGXGridWnd::OnHeaderClick(ROWCOL, ROWCOL) {}
void CGXGridWnd::OnMovedCols(ROWCOL, ROWCOL, ROWCOL) {}
void CGXGridWnd::OnColWidthChanged(ROWCOL) {}
void CGXGridWnd::OnGridSize(int, int) {}

bool CGXGridWnd::StoreCellText(ROWCOL row, ROWCOL col, const std::string& text)
{
    CGXStyle s;
    ComposeStyleRowCol(row, col, &s);
    // A read-only cell refuses here whether or not SetLockReadOnly is on; headers and cells
    // outside the grid refuse too.
    if (row == 0 || col == 0 || row > m_rows || col > m_cols || s.GetReadOnly())
        return false;
    // The value is in place before OnTextStored, so an override reads the new text from the grid
    // and may overwrite it.
    CellStyle(row, col).SetValue(text);
    RedrawRowCol(row, col, row, col);
    OnTextStored(row, col, text);
    return true;
}

// ---- the mouse -------------------------------------------------------------------------

void CGXGridWnd::SelectionChanged(const CGXRange* changed, bool dragging, bool key)
{
    Redraw();
    OnChangedSelection(changed, dragging, key);
}

bool CGXGridWnd::ToggleCheckBox(ROWCOL r, ROWCOL c)
{
    if (r == 0 || c == 0 || r > m_rows || c > m_cols)
        return false;
    CGXStyle s;
    ComposeStyleRowCol(r, c, &s);
    if (s.GetControl() != GX_IDS_CTRL_CHECKBOX3D || s.GetReadOnly() || !CanEditCell(r, c))
        return false;
    // A checked box becomes clear; "0", an empty value and the grey state all become checked. The
    // new value goes to the cell itself even when the old one came from a base style.
    CellStyle(r, c).SetValue(s.GetValue() == "1" ? "0" : "1");
    RedrawRowCol(r, c, r, c);
    OnClickedButtonRowCol(r, c);
    return true;
}

// Answers the starting column when there is none, so a start of 0 that returns 0 means no data
// column is visible. Stepping left from column 0 wraps the unsigned number past m_cols, which ends
// the loop as well.
ROWCOL CGXGridWnd::NextVisibleCol(ROWCOL col, int step) const
{
    for (ROWCOL c = col + step; c >= 1 && c <= m_cols; c += step)
        if (!m_hidden[c])
            return c;
    return col;
}

BOOL CGXGridWnd::OnKeyDown(UINT key, UINT flags)
{
    if (m_rows == 0 || m_cols == 0)
        return FALSE;
    // A current cell in a header does not count: the keys work on data cells only.
    const bool have = m_haveCurrent && m_curRow > 0 && m_curCol > 0;
    if (key == VK_SPACE) {
        // A grid nobody has moved in yet answers its first Space on its
        // first cell, as an arrow would have made it current: the key
        // never goes unanswered while the grid shows no current cell.
        if (!have) {
            const ROWCOL first = NextVisibleCol(0, 1);
            if (first == 0)
                return FALSE;
            GoToCell(1, first, 0);
            // Uses the current cell, not (1, first), because GoToCell may have gone to the top
            // left of a covered block.
            ToggleCheckBox(m_curRow, m_curCol);
            return TRUE;
        }
        return ToggleCheckBox(m_curRow, m_curCol);
    }
    if (key == VK_RETURN || key == VK_F2) {
        if (!have || !CanActivateCurrentCell())
            return FALSE;
        SetActiveCurrentCell(true);
        if (CGXControl* c = GetControl(m_curRow, m_curCol))
            if (auto* wnd = dynamic_cast<CWnd*>(c); wnd && wnd->GetWidget())
                wnd->GetWidget()->setFocus(Qt::OtherFocusReason);
        return TRUE;
    }
    const ROWCOL first = NextVisibleCol(0, 1);
    if (first == 0)
        return FALSE;
    ROWCOL r = have ? m_curRow : 1, c = have ? m_curCol : first;
    // Moving on from a covered cell starts at its far side.
    CGXRange span(r, c, r, c);
    GetCoveredCellsRowCol(r, c, span);
    const bool ctrl = flags & MK_CONTROL;
    QTableView* v = m_w->view;
    // A viewport 200 pixels high with rows of 20 moves 10 rows. The inner limit avoids dividing by
    // a row height of 0, the outer one keeps a small view moving.
    const int page = std::max(1, (v ? v->viewport()->height() : 0) / std::max(1, GetRowHeight(std::max<ROWCOL>(r, 1))));
    if (have) {
        switch (key) {
        case VK_LEFT: c = NextVisibleCol(span.left, -1); break;
        case VK_RIGHT: c = NextVisibleCol(span.right, 1); break;
        case VK_UP: r = span.top > 1 ? span.top - 1 : 1; break;
        case VK_DOWN: r = std::min(span.bottom + 1, m_rows); break;
        case VK_HOME: c = first, r = ctrl ? 1 : r; break;
        case VK_END: c = NextVisibleCol(m_cols + 1, -1), r = ctrl ? m_rows : r; break;
        // Compared before subtracting, because row numbers are unsigned: from row 15 a page of 10
        // leads to 5, from row 8 to 1.
        case VK_PRIOR: r = r > static_cast<ROWCOL>(page) ? r - page : 1; break;
        case VK_NEXT: r = std::min<ROWCOL>(r + page, m_rows); break;
        default: return FALSE;
        }
    } else if (key != VK_LEFT && key != VK_RIGHT && key != VK_UP && key != VK_DOWN && key != VK_HOME &&
               key != VK_END && key != VK_PRIOR && key != VK_NEXT) {
        return FALSE;
    }
    // Shift is dropped for the first move, which has no cell to extend from.
    GoToCell(r, c, have ? flags : flags & ~UINT(MK_SHIFT));
    return TRUE;
}

void CGXGridWnd::GoToCell(ROWCOL r, ROWCOL c, UINT flags)
{
    QTableView* v = m_w->view;
    CGXRange target(r, c, r, c);
    GetCoveredCellsRowCol(r, c, target);
    r = target.top, c = target.left;
    CGXRange range;
    if ((flags & MK_SHIFT) && m_anchorRow > 0 && m_anchorCol > 0) {
        // Shift redraws the last range from the fixed anchor, so the old version goes first. From
        // anchor (5,2) to (3,4) it becomes rows 3..5, columns 2..4.
        if (!m_selection.empty())
            m_selection.pop_back();
        range.SetCells(std::min(m_anchorRow, r), std::min(m_anchorCol, c), std::max(m_anchorRow, target.bottom),
                       std::max(m_anchorCol, target.right));
    } else {
        m_selection.clear();
        range = target;
        // A plain move sets the anchor that later Shift moves, drags and clicks extend from.
        m_anchorRow = r, m_anchorCol = c;
    }
    // This may store a running edit and so call OnTextStored, before the new range is in the
    // selection.
    SetCurrentCell(r, c);
    m_selection.push_back(range);
    if (v && v->model())
        v->scrollTo(v->model()->index(static_cast<int>(r), static_cast<int>(c)));
    SelectionChanged(&m_selection.back(), false, true);
}

bool CGXGridWnd::DropDownCurrentCell()
{
    auto* list = m_haveCurrent ? dynamic_cast<CGXComboBoxWnd*>(GetControl(m_curRow, m_curCol)) : nullptr;
    // The editor must be active before its list is shown, because choosing an entry stores only
    // while the control is active.
    if (!list || !CanActivateCurrentCell() || !SetActiveCurrentCell(true))
        return false;
    auto* box = qobject_cast<QComboBox*>(list->GetWidget());
    if (!box)
        return false;
    box->setFocus(Qt::OtherFocusReason);
    box->showPopup();
    return true;
}

// Stops following the mouse. The selection or size reached so far stays, and the capture is
// released only if this grid holds it.
void CGXGridWnd::CancelMode()
{
    m_track = Track::None;
    m_downHit = false;
    if (CWnd::GetCapture() == this)
        CWnd::ReleaseCapture();
}

void CGXGridWnd::OnLButtonDown(UINT flags, CPoint pt) { DefaultLButtonDown(flags, pt); }

void CGXGridWnd::DefaultLButtonDown(UINT flags, CPoint pt)
{
    ROWCOL r = 0, c = 0;
    const int hit = HitTest(pt, &r, &c);
    m_downHit = false;
    if (hit == GX_NOHIT)
        return;
    if (hit == GX_VERTLINE || hit == GX_HORZLINE) {
        m_track = hit == GX_VERTLINE ? Track::ColWidth : Track::RowHeight;
        m_trackIndex = hit == GX_VERTLINE ? c : r;
        // Start position and size are kept so that OnMouseMove can work out the new size from the
        // whole distance moved.
        m_trackStart = hit == GX_VERTLINE ? pt.x : pt.y;
        m_trackSize = hit == GX_VERTLINE ? GetColWidth(c) : GetRowHeight(r);
        SetCapture();
        return;
    }
    const bool ctrl = flags & MK_CONTROL, shift = flags & MK_SHIFT;
    // Remembered for OnLButtonUp, which counts a click only when the button is released over the
    // same cell.
    m_downHit = true;
    m_downRow = r, m_downCol = c;
    CGXRange range;
    if (r == 0 && c == 0) {
        m_selection.clear();
        range.SetTable();
        m_track = Track::None;
    } else if (r == 0) {
        // Shift extends only when the last range is also made of columns; otherwise the press
        // starts a new one. Ctrl keeps the earlier ranges beside it.
        if (shift && !m_selection.empty() && m_selection.back().IsCols())
            m_selection.pop_back(), range.SetCols(m_anchorCol, c);
        else {
            if (!ctrl)
                m_selection.clear();
            range.SetCols(c, c), m_anchorCol = c;
        }
        m_track = Track::Cols;
    } else if (c == 0) {
        if (shift && !m_selection.empty() && m_selection.back().IsRows())
            m_selection.pop_back(), range.SetRows(m_anchorRow, r);
        else {
            if (!ctrl)
                m_selection.clear();
            range.SetRows(r, r), m_anchorRow = r;
        }
        m_track = Track::Rows;
    } else {
        const bool haveAnchor = m_haveCurrent && m_curRow > 0 && m_curCol > 0;
        // Shift with the mouse stretches the range but leaves the current cell where it was, so no
        // editor opens below.
        if (shift && haveAnchor) {
            if (!m_selection.empty())
                m_selection.pop_back();
            range.SetCells(m_anchorRow, m_anchorCol, r, c);
        } else {
            if (!ctrl)
                m_selection.clear();
            CGXRange span(r, c, r, c);
            GetCoveredCellsRowCol(r, c, span);
            range = span;
            m_anchorRow = r, m_anchorCol = c;
            SetCurrentCell(r, c);
        }
        m_track = Track::Cells;
    }
    m_selection.push_back(range);
    SelectionChanged(&m_selection.back(), false);
    // Without Shift the pressed cell has just become current, so this test and the activation
    // speak of that cell. The control gets the click only after its editor is in place.
    if (r > 0 && c > 0 && !shift && CanActivateCurrentCell()) {
        SetActiveCurrentCell(true);
        if (CGXControl* ctl = GetControl(r, c))
            ctl->LButtonDown(flags, pt);
    }
    if (m_track != Track::None)
        SetCapture();
}

void CGXGridWnd::DragTo(CPoint pt)
{
    CRect client;
    GetClientRect(&client);
    // A pointer outside the window counts as being at its edge: in a client width of 200, x = 250
    // becomes 199. The inner max keeps the limits in order for an empty window, as clamp requires.
    pt.x = std::clamp(pt.x, client.left, std::max(client.left, client.right - 1));
    pt.y = std::clamp(pt.y, client.top, std::max(client.top, client.bottom - 1));
    QTableView* v = m_w->view;
    if (!v)
        return;
    const int r = v->rowAt(pt.y), c = v->columnAt(pt.x);
    if (r < 0 || c < 0 || m_selection.empty())
        return;
    CGXRange range;
    if (m_track == Track::Rows) {
        // Dragging over the headers leaves the range as it was.
        if (r < 1)
            return;
        range.SetRows(m_anchorRow, static_cast<ROWCOL>(r));
    } else if (m_track == Track::Cols) {
        if (c < 1)
            return;
        range.SetCols(m_anchorCol, static_cast<ROWCOL>(c));
    } else {
        if (r < 1 || c < 1)
            return;
        range.SetCells(m_anchorRow, m_anchorCol, static_cast<ROWCOL>(r), static_cast<ROWCOL>(c));
    }
    // Many moves stay within one cell; only a changed range repaints and notifies.
    if (m_selection.back() == range)
        return;
    m_selection.back() = range;
    SelectionChanged(&m_selection.back(), true);
}

void CGXGridWnd::OnMouseMove(UINT, CPoint pt)
{
    switch (m_track) {
    case Track::None: return;
    // Counted from the press, not from the last move: 64 wide, pressed at 125, now at 145 gives
    // 84. A drag past 0 and back therefore returns to the right width.
    case Track::ColWidth: SetColWidth(m_trackIndex, m_trackIndex, m_trackSize + pt.x - m_trackStart); return;
    case Track::RowHeight: SetRowHeight(m_trackIndex, m_trackIndex, m_trackSize + pt.y - m_trackStart); return;
    default: DragTo(pt); return;
    }
}

void CGXGridWnd::OnLButtonUp(UINT flags, CPoint pt)
{
    // Copied first, since CancelMode resets both; m_trackIndex survives it.
    const Track track = m_track;
    const bool downHit = m_downHit;
    CancelMode();
    if (track == Track::ColWidth) {
        OnColWidthChanged(m_trackIndex);
        return;
    }
    if (track == Track::RowHeight || !downHit)
        return;
    ROWCOL r = 0, c = 0;
    const int hit = HitTest(pt, &r, &c);
    // Released elsewhere, the press was a drag and not a click.
    if ((hit != GX_CELLHIT && hit != GX_HEADERHIT) || r != m_downRow || c != m_downCol)
        return;
    // Does nothing unless the cell is a check box that may be edited, so it can be called for any
    // cell, headers included.
    ToggleCheckBox(r, c);
    OnLButtonClickedRowCol(r, c, flags, pt);
    if (r == 0 || c == 0)
        OnHeaderClick(r, c);
}

// Qt sends this in place of the second press, so m_downHit is still false at the release that
// follows, and a double click ticks a box once.
void CGXGridWnd::OnLButtonDblClk(UINT flags, CPoint pt)
{
    ROWCOL r = 0, c = 0;
    const int hit = HitTest(pt, &r, &c);
    if (hit == GX_CELLHIT || hit == GX_HEADERHIT)
        OnLButtonDblClkRowCol(r, c, flags, pt);
}
