#include "SHView.h"

#include "ChildFrm.h"
#include "CSHDoc.h"
#include "DC.h"
#include "Panel.h"
#include "RequestIds.h"
#include "Util.h"

#include <QPalette>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>

namespace {

constexpr UINT kGridId = 100;

class ViewWidget : public QWidget {
public:
    explicit ViewWidget(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("shView"));
        // The button face behind everything the application draws.
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Button));
        setPalette(pal);
    }
    HWND m_view = nullptr;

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

QWidget* CSHView::CreateWidget(QWidget* parent) { return new ViewWidget(parent); }

CSHDoc* CSHView::GetSHDocument() const { return dynamic_cast<CSHDoc*>(GetDocument()); }

void CSHView::Trace(const char* text)
{
    CString path;
    AppendPath(path, GetSystemLogsFolder(), "CallStackDump.dat");
    WriteLog(false, path, "%s", text);
}

void CSHView::OnInitialUpdate()
{
    if (auto* w = static_cast<ViewWidget*>(GetWidget()))
        w->m_view = GetSafeHwnd();
    Trace("CSHView::OnInitialUpdate() : enter \n");
    CView::OnInitialUpdate();
    CSHDoc* doc = GetSHDocument();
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
    if (doc)
        doc->SendEventToApplication(AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&m_appWnd));
    if (CMDIChildWnd* frame = GetParentFrame())
        frame->MDIMaximize();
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
    if (m_appWnd.GetSafeHwnd())
        m_appWnd.MoveWindow(0, 0, width, height);
    RecalcLayout();
}

void CSHView::RecalcLayout()
{
    CSHDoc* doc = GetSHDocument();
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
        m_pMainPanel->ManageGeometry();
    }
}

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
    if (QWidget* w = GetWidget())
        w->repaint();
    if (QWidget* w = m_appWnd.GetWidget())
        w->update();
}

void CSHView::ShowPlateGrid(int mode, bool fixedHeight, int height)
{
    m_nGridMode = static_cast<short>(mode);
    m_bFixedHeight = mode != 0 && fixedHeight;
    m_nFixedHeight = m_bFixedHeight ? std::max(0, height) : 0;
    RecalcLayout();
}

void CSHView::PrintPlateGrid(CDC* dc, CPrintInfo* info)
{
    if (!dc || !info || !m_grid.GetSafeHwnd())
        return;
    m_grid.PrintGrid(dc, info);
    char title[129] = {};
    if (CSHDoc* doc = GetSHDocument())
        doc->DoCommand(doc, SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(title), sizeof title);
    // Half an inch at the bottom of the page's drawing area.
    const int dpi = dc->GetDeviceCaps(LOGPIXELSY);
    CRect band = info->m_rectDraw;
    band.top = band.bottom - dpi / 2;
    CFont font;
    font.CreateFont(dpi / 8, 400, "Arial");
    CFont* old = dc->SelectObject(&font);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->DrawText(title, &band, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    dc->SetBkMode(oldMode);
    dc->SelectObject(old);
}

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
