/*
 * Carries the paint and resize events of a Qt widget to the document's application. The widget
 * keeps only the window's handle and looks the window up at each event, so an event that finds no
 * CSHAppWnd is dropped. Create hands over the handle once the base has made the widget.
 */
#include "SHAppWnd.h"

#include "CSHDoc.h"
#include "DC.h"
#include "RequestIds.h"

#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QWidget>

namespace {

class AppWndWidget : public QWidget {
public:
    explicit AppWndWidget(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("appWnd")); }
    HWND m_wnd = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        auto* w = dynamic_cast<CSHAppWnd*>(CWnd::FromHandle(m_wnd));
        if (!w)
            return;
        QPainter p(this);
        w->OnPaint(&p);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        if (auto* w = dynamic_cast<CSHAppWnd*>(CWnd::FromHandle(m_wnd)))
            w->OnSize(e->size().width(), e->size().height());
    }
};

} // namespace

QWidget* CSHAppWnd::CreateWidget(QWidget* parent) { return new AppWndWidget(parent); }

BOOL CSHAppWnd::Create(CSHDoc* document, CWnd* parent)
{
    m_pDocument = document;
    if (!CWnd::Create(parent, CRect(0, 0, 1, 1), kControlId, true))
        return FALSE;
    static_cast<AppWndWidget*>(GetWidget())->m_wnd = GetSafeHwnd();
    return TRUE;
}

void CSHAppWnd::OnPaint(QPainter* painter)
{
    if (!m_pDocument)
        return;
    CDC dc(painter);
    // The application gets the address of a local CDC, good only during this call.
    m_pDocument->SendEventToApplication(AP_EVENT_ONPAINT, 0, reinterpret_cast<intptr_t>(&dc));
}

void CSHAppWnd::OnSize(int width, int height)
{
    // 1 x 1 is the starting size given in Create and is not reported.
    if (!m_pDocument || (width == 1 && height == 1))
        return;
    // Width goes in the high 16 bits, height in the low: 800 x 600 gives 0x03200258.
    const intptr_t data = static_cast<intptr_t>((static_cast<uint32_t>(width & 0xFFFF) << 16) |
                                                static_cast<uint32_t>(height & 0xFFFF));
    m_pDocument->SendEventToApplication(AP_EVENT_ONSIZE, 0, data);
}
