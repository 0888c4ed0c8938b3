/*
 * Turns size changes, window requests and print steps into calls on the application window, the
 * main panel and the plate grid. A resize of the Qt widget reaches OnSize, which first places the
 * application window and then has RecalcLayout divide its client area between panel and grid.
 * Where the document's IsRQS holds, layout and printing go to the application as events instead.
 * The widget finds its view by a handle that OnInitialUpdate stores, so OnInitialUpdate must run
 * before resizing or scrolling has an effect.
 */
#include "SHView.h"

#include "ChildFrm.h"
#include "CSHDoc.h"
#include "DC.h"
#include "Panel.h"
#include "RequestIds.h"
#include "Util.h"

#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWidget>

#include <algorithm>

namespace {

constexpr UINT kGridId = 100;

// The least room the panels of the applications and the instrument are laid
// out for: the instrument tab's run panel (its Disconnect button and the
// step's time) and the amplification plot's settings down to its Analyze
// button. A smaller view scrolls its application window.
constexpr int kLeastContentWidth = 900;
constexpr int kLeastContentHeight = 620;

class ViewWidget : public QWidget {
public:
    explicit ViewWidget(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("shView"));
        // The button face behind everything the application draws.
        setAutoFillBackground(true);
        QPalette pal = palette();
        // The automatic background is painted with the Window role, so the Button colour has to be
        // copied into that role.
        pal.setColor(QPalette::Window, pal.color(QPalette::Button));
        setPalette(pal);
        // Both bars exist here already, because their member initialisers run before the
        // constructor's body.
        for (QScrollBar* bar : {horizontal, vertical}) {
            bar->hide();
            // Scrolling moves the application window without a new layout: its size depends on the
            // view's size alone, so the panels inside keep their places.
            QObject::connect(bar, &QScrollBar::valueChanged, this, [this] {
                if (auto* v = dynamic_cast<CSHView*>(CWnd::FromHandle(m_view)))
                    v->PlaceAppWindow(width(), height());
            });
        }
        horizontal->setObjectName(QStringLiteral("shViewHorizontalScroll"));
        vertical->setObjectName(QStringLiteral("shViewVerticalScroll"));
    }
    // Null until OnInitialUpdate sets it. The view is looked up from the handle at each use, and a
    // failed cast simply skips the call.
    HWND m_view = nullptr;
    QScrollBar* horizontal = new QScrollBar(Qt::Horizontal, this);
    QScrollBar* vertical = new QScrollBar(Qt::Vertical, this);

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        if (auto* v = dynamic_cast<CSHView*>(CWnd::FromHandle(m_view)))
            v->OnSize(e->size().width(), e->size().height());
    }
};

} // namespace

CSHView::CSHView() = default;
CSHView::~CSHView() = default;

// OnInitialUpdate and PlaceAppWindow cast GetWidget() to ViewWidget without a check, so the widget
// made here must be of that type.
QWidget* CSHView::CreateWidget(QWidget* parent) { return new ViewWidget(parent); }

// Null without a document or with one of another class; callers test for it.
CSHDoc* CSHView::GetSHDocument() const { return dynamic_cast<CSHDoc*>(GetDocument()); }

void CSHView::Trace(const char* text)
{
    CString path;
    AppendPath(path, GetSystemLogsFolder(), "CallStackDump.dat");
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    WriteLog(false, path, "%s", text);
}

void CSHView::OnInitialUpdate()
{
    if (auto* w = static_cast<ViewWidget*>(GetWidget()))
        w->m_view = GetSafeHwnd();
    Trace("CSHView::OnInitialUpdate() : enter \n");
    CView::OnInitialUpdate();
    CSHDoc* doc = GetSHDocument();
    // The application window comes first because it is the grid's parent. The grid starts as a 1
    // by 1 placeholder and gets its real rectangle from RecalcLayout.
    m_appWnd.Create(doc, this);
    int wells = 0;
    if (doc)
        doc->DoCommand(doc, SH_CMD_GETWELLCOUNT, 0, reinterpret_cast<intptr_t>(&wells));
    m_grid.SetDocument(doc);
    m_grid.SetWellCount(wells);
    if (m_appWnd.GetSafeHwnd())
        m_grid.Create(0, CRect(0, 0, 1, 1), &m_appWnd, kGridId);
    m_nGridMode = 0;
    m_bFixedHeight = false;
    Trace("CSHView::OnInitialUpdate() : before this->GetDocument()->SendEventToApplication(AP_EVENT_ONINITIALUPDATE,0,"
          "(LPARAM)&m_appWnd); \n");
    // Sent after the window and the grid are set up, since the application receives the window's
    // address and may start filling it.
    if (doc)
        doc->SendEventToApplication(AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&m_appWnd));
    if (CMDIChildWnd* frame = GetParentFrame())
        frame->MDIMaximize();
    // Lays out once explicitly, as resize events that came before the handle was stored did not
    // reach the view.
    if (QWidget* w = GetWidget())
        OnSize(w->width(), w->height());
    Trace("CSHView::OnInitialUpdate() : exit\n");
}

void CSHView::OnActivateView(bool activate, CView* activated, CView* deactivated)
{
    if (activate && activated == this)
        if (CSHDoc* doc = GetSHDocument())
            doc->SendEventToApplication(AP_EVENT_ONACTIVATEVIEW, 0, reinterpret_cast<intptr_t>(this));
    CView::OnActivateView(activate, activated, deactivated);
}

void CSHView::OnSize(int width, int height)
{
    // The order matters: RecalcLayout reads the client rectangle that this call has just set.
    PlaceAppWindow(width, height);
    RecalcLayout();
}

void CSHView::PlaceAppWindow(int width, int height)
{
    // Where the view is smaller than the panels' least room, the
    // application window keeps that room and scroll bars move it.
    int viewW = width, viewH = height;
    int x = 0, y = 0;
    if (auto* w = static_cast<ViewWidget*>(GetWidget())) {
        const int barW = w->vertical->sizeHint().width(), barH = w->horizontal->sizeHint().height();
        bool needH = viewW < kLeastContentWidth;
        if (needH)
            viewH -= barH;
        // Each bar takes room from the other direction, so one can make the other necessary. With
        // bars 16 thick, a view of 910 by 500 is wide enough at first, but the vertical bar leaves
        // 894, below 900. The horizontal bar then appears too and the visible part is 894 by 484.
        const bool needV = viewH < kLeastContentHeight;
        if (needV) {
            viewW -= barW;
            if (!needH && viewW < kLeastContentWidth) {
                needH = true;
                viewH -= barH;
            }
        }
        viewW = std::max(0, viewW);
        viewH = std::max(0, viewH);
        const auto place = [](QScrollBar* bar, bool needed, int view, int least, const QRect& at) {
            // Changing the range can change the value, and the signal for that would call
            // PlaceAppWindow again from within itself.
            const QSignalBlocker quiet(bar);
            bar->setVisible(needed);
            // At the end of the range the window's far edge meets the view's edge: with 484 of 620
            // visible the range is 0 to 136.
            bar->setRange(0, needed ? least - view : 0);
            bar->setPageStep(std::max(1, view));
            bar->setSingleStep(20);
            bar->setGeometry(at);
            bar->raise();
            return needed ? bar->value() : 0;
        };
        x = place(w->horizontal, needH, viewW, kLeastContentWidth, QRect(0, viewH, viewW, barH));
        y = place(w->vertical, needV, viewH, kLeastContentHeight, QRect(viewW, 0, barW, viewH));
        // Widened only after the bars are placed, because their geometry and ranges need the
        // visible size.
        if (needH)
            viewW = kLeastContentWidth;
        if (needV)
            viewH = kLeastContentHeight;
    }
    // The offset is negative because scrolling down by 50 moves the window up by 50.
    if (m_appWnd.GetSafeHwnd())
        m_appWnd.MoveWindow(-x, -y, viewW, viewH);
}

void CSHView::RecalcLayout()
{
    CSHDoc* doc = GetSHDocument();
    // The application arranges its own window here, so the panel and the grid are left untouched.
    if (doc && doc->IsRQS()) {
        doc->SendEventToApplication(AP_EVENT_RECALCLAYOUT, 0, 0);
        return;
    }
    if (!m_appWnd.GetSafeHwnd())
        return;
    CRect client;
    m_appWnd.GetClientRect(&client);
    CRect panelArea = client;
    if (m_nGridMode != 0 && m_grid.GetSafeHwnd()) {
        // With a client height of 620 and a fixed height of 200 the grid starts at 420 and the
        // panel gets the 420 above. A fixed height of 700 gives -80, which the clamp raises to 0,
        // leaving the panel no height. Without a fixed height the panel names its own height; with
        // no panel the grid takes everything.
        int top = m_bFixedHeight ? client.bottom - m_nFixedHeight
                                 : (m_pMainPanel ? m_pMainPanel->GetHeight(client.Height()) : 0);
        top = std::clamp(top, static_cast<int>(client.top), static_cast<int>(client.bottom));
        m_grid.MoveAndShow(CRect(client.left, top, client.right, client.bottom));
        panelArea.bottom = top;
    } else if (m_grid.GetSafeHwnd()) {
        m_grid.Hide();
    }
    if (m_pMainPanel && m_pMainPanel->GetSafeHwnd()) {
        m_pMainPanel->MoveWindow(panelArea);
        // Called after the move, so that the panel arranges its contents in the new rectangle.
        m_pMainPanel->ManageGeometry();
    }
}

// Keeps the bare pointer and does not delete the panel, here or in the destructor; null detaches
// it. No layout is done here, so a new panel gets its place at the next RecalcLayout.
void CSHView::SetMainPanel(IPanel* panel)
{
    m_pMainPanel = panel;
    m_grid.SetMainPanel(panel);
    if (panel)
        panel->Activate();
}

void CSHView::EnableAnalysis(bool enable)
{
    if (m_pMainPanel)
        m_pMainPanel->EnableAnalysis(enable);
}

void CSHView::RedrawNow()
{
    // repaint() draws the view at once, while update() below queues the application window's
    // drawing for the event loop.
    if (QWidget* w = GetWidget())
        w->repaint();
    if (QWidget* w = m_appWnd.GetWidget())
        w->update();
}

void CSHView::ShowPlateGrid(int mode, bool fixedHeight, int height)
{
    m_nGridMode = static_cast<short>(mode);
    // Mode 0 also clears the height rule, and a negative height counts as 0.
    m_bFixedHeight = mode != 0 && fixedHeight;
    m_nFixedHeight = m_bFixedHeight ? std::max(0, height) : 0;
    RecalcLayout();
}

void CSHView::PrintPlateGrid(CDC* dc, CPrintInfo* info)
{
    if (!dc || !info || !m_grid.GetSafeHwnd())
        return;
    m_grid.PrintGrid(dc, info);
    // Zeroed, so that without a document the footer is an empty string; the size passed on
    // includes the terminator.
    char title[129] = {};
    if (CSHDoc* doc = GetSHDocument())
        doc->DoCommand(doc, SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(title), sizeof title);
    // Half an inch at the bottom of the page's drawing area.
    const int dpi = dc->GetDeviceCaps(LOGPIXELSY);
    CRect band = info->m_rectDraw;
    // At 600 dots per inch the band is 300 units high and the font 75.
    band.top = band.bottom - dpi / 2;
    CFont font;
    font.CreateFont(dpi / 8, 400, "Arial");
    CFont* old = dc->SelectObject(&font);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->DrawText(title, &band, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    dc->SetBkMode(oldMode);
    // The old font must be selected again before the local one is destroyed at the end of the
    // method.
    dc->SelectObject(old);
}

// False tells the caller to use the main panel; true means the event was sent, whatever the
// application did with it.
bool CSHView::StudyPrints(int32_t event, CDC* dc, CPrintInfo* info)
{
    CSHDoc* doc = GetSHDocument();
    if (!doc || !doc->IsRQS())
        return false;
    doc->SendEventToApplication(event, reinterpret_cast<intptr_t>(dc), reinterpret_cast<intptr_t>(info));
    return true;
}

BOOL CSHView::OnPreparePrinting(CPrintInfo* info)
{
    // There is no device context yet at this step, so null is sent. TRUE is returned even when
    // neither a study nor a panel took part.
    if (!StudyPrints(AP_EVENT_ONPREPAREPRINTING, nullptr, info) && m_pMainPanel)
        m_pMainPanel->OnPreparePrinting(info);
    return TRUE;
}

void CSHView::OnBeginPrinting(CDC* dc, CPrintInfo* info)
{
    if (!StudyPrints(AP_EVENT_ONBEGINPRINTING, dc, info) && m_pMainPanel)
        m_pMainPanel->OnBeginPrinting(dc, info);
}

void CSHView::OnPrepareDC(CDC* dc, CPrintInfo* info)
{
    if (!dc || !dc->IsPrinting())
        return;
    if (!StudyPrints(AP_EVENT_ONPREPAREDC, dc, info) && m_pMainPanel)
        m_pMainPanel->OnPreparePrintDC(dc, info);
}

void CSHView::OnPrint(CDC* dc, CPrintInfo* info)
{
    if (!StudyPrints(AP_EVENT_ONPRINT, dc, info) && m_pMainPanel)
        m_pMainPanel->OnPrint(dc, info);
}

void CSHView::OnEndPrinting(CDC* dc, CPrintInfo* info)
{
    if (!StudyPrints(AP_EVENT_ONENDPRINTING, dc, info) && m_pMainPanel)
        m_pMainPanel->OnEndPrinting(dc, info);
}

void CSHView::SetWellColor(int colour, int row, int column)
{
    if (m_grid.GetSafeHwnd())
        m_grid.SetCellColor(row, column, static_cast<COLORREF>(colour));
}

void CSHView::SelectWellRange(int top, int left, int bottom, int right)
{
    // Negative or reversed bounds are dropped before the casts to ROWCOL.
    if (!m_grid.GetSafeHwnd() || top < 0 || left < 0 || bottom < top || right < left)
        return;
    m_grid.SelectRange(CGXRange(static_cast<ROWCOL>(top), static_cast<ROWCOL>(left), static_cast<ROWCOL>(bottom),
                                static_cast<ROWCOL>(right)));
}

void CSHView::RedrawWellRange(int top, int left, int bottom, int right)
{
    if (!m_grid.GetSafeHwnd() || top < 0 || left < 0 || bottom < top || right < left)
        return;
    const CGXRange cells(static_cast<ROWCOL>(top + 1), static_cast<ROWCOL>(left + 1), static_cast<ROWCOL>(bottom + 1),
                         static_cast<ROWCOL>(right + 1));
    m_grid.SelectRange(cells);
    m_grid.RedrawRowCol(cells.top, cells.left, cells.bottom, cells.right);
}
