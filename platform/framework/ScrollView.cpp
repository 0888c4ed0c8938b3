/*
 * Shows a drawing that may be larger than its window through a Qt scroll area. SetScrollSizes and
 * each resize set the bars' ranges; a moved bar repaints the viewport, whose paint event finds the
 * view by its handle, shifts the origin by the scroll position and calls OnDraw. The scroll bars
 * themselves hold that position, so there is no second copy to keep in step. The table at the end
 * maps class names to functions that create windows.
 */
#include "ScrollView.h"
#include "WndImpl.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <map>

namespace {

class ScrollArea : public QAbstractScrollArea {
public:
    ScrollArea(QWidget* parent, HWND owner) : QAbstractScrollArea(parent), m_owner(owner)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFocusPolicy(Qt::ClickFocus);
        viewport()->setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The view is looked up by handle at each event; when the answer is not a CScrollView,
        // nothing is drawn.
        if (auto* v = dynamic_cast<CScrollView*>(CWnd::FromHandle(m_owner)))
            v->PaintViewport();
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        if (auto* v = dynamic_cast<CScrollView*>(CWnd::FromHandle(m_owner)))
            v->UpdateBars();
    }
    // Moves no pixels: the whole viewport is drawn again at the new position, so the distances are
    // not needed.
    void scrollContentsBy(int, int) override { viewport()->update(); }

public:
    HWND m_owner;
};

ScrollArea* Area(const CWnd* w) { return static_cast<ScrollArea*>(w->GetWidget()); }

} // namespace

CScrollView::CScrollView() = default;
CScrollView::~CScrollView() = default;

QWidget* CScrollView::CreateWidget(QWidget* parent) { return new ScrollArea(parent, nullptr); }

void CScrollView::OnCreated()
{
    // The handle exists only now. Mouse and keys arrive on the viewport, and
    // the client size is the viewport's.
    auto* area = Area(this);
    area->m_owner = GetSafeHwnd();
    area->removeEventFilter(impl().filter.get());
    area->viewport()->installEventFilter(impl().filter.get());
    impl().keyFilter = std::make_unique<WndEventFilter>(GetSafeHwnd(), true);
    // The area takes the focus and so receives the key events itself, which is why it needs a
    // filter besides the viewport's.
    area->installEventFilter(impl().keyFilter.get());
}

void CScrollView::SetScrollSizes(int, CSize total, CSize page, CSize line)
{
    m_total = total;
    // The default applies only when both extents are zero. A total of 2000 x 1000 gives a page of
    // 200 x 100 and a line of 20 x 10; a total of 50 gives a page of 5 and a line of 0, which
    // UpdateBars raises to 1.
    m_page = page.cx || page.cy ? page : CSize(total.cx / 10, total.cy / 10);
    m_line = line.cx || line.cy ? line : CSize(m_page.cx / 10, m_page.cy / 10);
    UpdateBars();
}

void CScrollView::UpdateBars()
{
    auto* area = Area(this);
    if (!area)
        return;
    // Twice: showing one bar narrows the room for the other.
    for (int pass = 0; pass < 2; ++pass) {
        const QSize view = area->viewport()->size();
        // The last position puts the drawing's far edge at the viewport's edge: 1000 wide in a
        // view of 300 scrolls from 0 to 700. A drawing that fits gets the range 0 to 0, and the
        // bar hides.
        area->horizontalScrollBar()->setRange(0, std::max(0, m_total.cx - view.width()));
        area->horizontalScrollBar()->setPageStep(std::max(1, m_page.cx));
        area->horizontalScrollBar()->setSingleStep(std::max(1, m_line.cx));
        area->verticalScrollBar()->setRange(0, std::max(0, m_total.cy - view.height()));
        area->verticalScrollBar()->setPageStep(std::max(1, m_page.cy));
        area->verticalScrollBar()->setSingleStep(std::max(1, m_line.cy));
    }
}

CPoint CScrollView::GetScrollPosition() const
{
    auto* area = Area(this);
    if (!area)
        return {};
    return CPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
}

void CScrollView::ScrollToPosition(CPoint p)
{
    if (auto* area = Area(this)) {
        // Qt clamps the value to the bar's range, so the sizes must be set before a position can
        // take effect.
        area->horizontalScrollBar()->setValue(p.x);
        area->verticalScrollBar()->setValue(p.y);
    }
}

void CScrollView::GetClientRect(CRect* r) const
{
    auto* area = Area(this);
    *r = area ? CRect(0, 0, area->viewport()->width(), area->viewport()->height()) : CRect();
}

void CScrollView::Invalidate(BOOL)
{
    if (auto* area = Area(this))
        area->viewport()->update();
}

void CScrollView::UpdateWindow()
{
    // Paints at once, while Invalidate leaves it to the event loop, which may merge several
    // requests.
    if (auto* area = Area(this); area && area->isVisible())
        area->viewport()->repaint();
}

void CScrollView::OnPrepareDC(CDC* dc, CPrintInfo*)
{
    const CPoint pos = GetScrollPosition();
    // Negative, so that the scrolled-to point lands in the corner: at position (30, 50) the
    // drawing's point (30, 50) shows at (0, 0).
    dc->SetViewportOrg(-pos.x, -pos.y);
}

// Must run inside the viewport's paint event, the one time Qt lets a painter open on a widget. The
// background is filled here because the viewport's own filling is switched off.
void CScrollView::PaintViewport()
{
    auto* area = Area(this);
    QPainter p(area->viewport());
    p.fillRect(area->viewport()->rect(), QColor(GetRValue(GetSysColor(COLOR_WINDOW)),
                                               GetGValue(GetSysColor(COLOR_WINDOW)),
                                               GetBValue(GetSysColor(COLOR_WINDOW))));
    CDC dc(&p);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

QImage CScrollView::Grab()
{
    auto* area = Area(this);
    if (!area)
        return {};
    return area->viewport()->grab().toImage();
}

namespace {
std::map<std::string, CRuntimeClass>& Classes()
{
    // Built on first use, so classes can be registered from static initialisers in other source
    // files.
    static std::map<std::string, CRuntimeClass> classes;
    return classes;
}
} // namespace

const CRuntimeClass* CRuntimeClass::FromName(const std::string& name)
{
    auto it = Classes().find(name);
    return it == Classes().end() ? nullptr : &it->second;
}

const CRuntimeClass* CRuntimeClass::Register(const std::string& name, std::function<CWnd*()> create)
{
    // A name registered again reuses its entry, and map entries do not move: pointers answered
    // earlier stay valid and see the new function.
    CRuntimeClass& c = Classes()[name];
    c.m_lpszClassName = name;
    c.m_pfnCreateObject = std::move(create);
    return &c;
}
