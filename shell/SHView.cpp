#include "SHView.h"

#include "ChildFrm.h"
#include "CSHDoc.h"
#include "RequestIds.h"
#include "Util.h"

#include <QPalette>
#include <QResizeEvent>
#include <QWidget>

namespace {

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
    // The plate grid comes with the grid kit; until then the view shows none.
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
    // The main panel and the plate grid share the application window once
    // they exist; without them there is nothing to place.
}
