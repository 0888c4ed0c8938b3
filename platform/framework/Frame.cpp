#include "Frame.h"

#include "DC.h"

#include "App.h"
#include "Document.h"
#include "Dialog.h"
#include "MenuLook.h"
#include "WindowPlace.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeySequence>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <filesystem>

namespace orvex::fw {

namespace {
CCmdTarget* g_routeApp = nullptr;
} // namespace

void SetRouteApplication(CCmdTarget* app) { g_routeApp = app; }
CCmdTarget* RouteApplication() { return g_routeApp; }

} // namespace orvex::fw

namespace {

// The main window: its close box and dropped files go to the frame.
class FrameWidget : public QMainWindow {
public:
    explicit FrameWidget(CFrameWnd* frame) : m_frame(frame->GetSafeHwnd()) {}
    void SetTarget(HWND h) { m_frame = h; }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // The frame destroys the window itself when it agrees: once no
        // dialog of it runs any more, as one would be deleted with the
        // window from under its own loop.
        e->ignore();
        const HWND h = m_frame;
        const auto close = [h] {
            if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(h)); f && !f->IsClosing())
                f->HandleCloseEvent();
        };
        if (orvex::fw::IsUnwound())
            close();
        else
            orvex::fw::RunWhenUnwound(close);
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override
    {
        std::vector<std::string> paths;
        for (const QUrl& u : e->mimeData()->urls())
            if (u.isLocalFile())
                paths.push_back(QFileInfo(u.toLocalFile()).absoluteFilePath().toStdString());
        e->acceptProposedAction();
        if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(m_frame)); f && !paths.empty())
            f->OnDropFiles(paths);
    }

private:
    HWND m_frame;
};

// The keys that close the active document window.
QList<QKeySequence> DocumentCloseKeys()
{
    return {QKeySequence(Qt::CTRL | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_W)};
}

class ChildWidget : public QMdiSubWindow {
public:
    ChildWidget() = default;
    HWND m_frame = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        // Closing destroys this very widget: after the event is done.
        const HWND h = m_frame;
        orvex::fw::PostToMain([h] {
            if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(h)))
                f->HandleCloseEvent();
        });
    }
};

} // namespace

// ---- frames ---------------------------------------------------------------------

CFrameWnd::CFrameWnd()
    : m_actions(std::make_unique<orvex::fw::CommandActions>([this] { return GetCommandRoute(); }))
{
    m_actions->SetPopupHandler([this](QMenu* menu) { PopupShown(menu); });
}

void CFrameWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) {}

void CFrameWnd::PopupShown(QMenu* menu)
{
    UINT index = 0;
    CMenu* popup = CMenu::FromHandle(orvex::fw::PopupOf(menu, index));
    if (!popup)
        return;
    const QPointer<QMenu> shown(menu);
    ++m_popupInit;
    OnInitMenuPopup(popup, index, FALSE);
    --m_popupInit;
    if (shown)
        orvex::fw::ShowMenuState(shown);
    // A menu bar built again now would take the opening menu from under
    // Qt's feet: later, from the main loop.
    if (m_popupInit == 0 && m_menuBarStale) {
        m_menuBarStale = false;
        const HWND self = GetSafeHwnd();
        orvex::fw::PostToMain([self] {
            if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(self)))
                f->DrawMenuBar();
        });
    }
}

CFrameWnd::~CFrameWnd() = default;

QWidget* CFrameWnd::CreateWidget(QWidget*) { return new FrameWidget(this); }

BOOL CFrameWnd::CreateFrame(const std::string& title, bool visible)
{
    if (!Create(nullptr, CRect(0, 0, 800, 600), 0, visible))
        return FALSE;
    if (auto* fw = dynamic_cast<FrameWidget*>(GetWidget()))
        fw->SetTarget(GetSafeHwnd());
    SetTitle(title);
    return TRUE;
}

QMainWindow* CFrameWnd::GetMainWindow() const { return qobject_cast<QMainWindow*>(GetWidget()); }

void CFrameWnd::SetMenu(HMENU menu)
{
    m_menu = menu;
    DrawMenuBar();
}

namespace {

// A menu item shows the picture of the tool button with its command, and
// none where no button has one.
QIcon ToolButtonIcon(const QMainWindow* window, UINT id)
{
    for (const QToolBar* bar : window->findChildren<QToolBar*>())
        for (const QAction* a : bar->actions())
            if (a->property("orvexButtonId").toUInt() == id && !a->icon().isNull())
                return a->icon();
    return QIcon();
}

// The recent files' placeholder stands for the files, newest first, each by
// its name (its folder too where two share a name); with no files it stays
// itself, greyed by its update handler.
std::vector<MenuItem> RecentFileItems(UINT id)
{
    const CWinApp* app = AfxGetApp();
    const CRecentFileList* list = app ? app->GetRecentFileList() : nullptr;
    if (id != ID_FILE_MRU_FILE1 || !list)
        return {};
    const std::vector<std::string>& files = list->Files();
    std::vector<MenuItem> items;
    for (size_t i = 0; i < files.size() && ID_FILE_MRU_FILE1 + i <= ID_FILE_MRU_LAST; ++i) {
        const std::string name = std::filesystem::path(files[i]).filename().string();
        const bool shared = std::count_if(files.begin(), files.end(), [&](const std::string& f) {
                                return std::filesystem::path(f).filename().string() == name;
                            }) > 1;
        std::string shown = shared || name.empty() ? files[i] : name;
        // An ampersand of the name is the name's own, not a mnemonic.
        for (size_t at = shown.find('&'); at != std::string::npos; at = shown.find('&', at + 2))
            shown.insert(at, 1, '&');
        MenuItem item;
        item.id = static_cast<UINT>(ID_FILE_MRU_FILE1 + i);
        item.text = "&" + std::to_string(i + 1) + " " + shown;
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

void CFrameWnd::DrawMenuBar()
{
    if (m_popupInit > 0) {
        m_menuBarStale = true;
        return;
    }
    QMainWindow* mw = GetMainWindow();
    if (!mw)
        return;
    QMenuBar* bar = mw->menuBar();
    if (!m_menu || !CMenu::IsMenu(m_menu)) {
        orvex::fw::BuildQtMenu(nullptr, bar, *m_actions);
        return;
    }
    orvex::fw::MenuLook look;
    look.icon = [mw](UINT id) { return ToolButtonIcon(mw, id); };
    look.expand = [this](const MenuItem& item) { return ExpandMenuItem(item); };
    look.prompt = [this](UINT id) { return GetMessageString(id); };
    orvex::fw::BuildQtMenu(m_menu, bar, *m_actions, look);
}

std::vector<MenuItem> CFrameWnd::ExpandMenuItem(const MenuItem& item) { return RecentFileItems(item.id); }

namespace {
// Where a frame keeps the title it was given, apart from what its window
// shows (a maximised document window adds its own to it).
constexpr const char* kOwnTitle = "orvexOwnTitle";
constexpr const char* kTitlePending = "orvexTitlePending";
} // namespace

void CFrameWnd::SetTitle(const std::string& title)
{
    if (QWidget* w = GetWidget()) {
        w->setProperty(kOwnTitle, QString::fromStdString(title));
        w->setWindowTitle(QString::fromStdString(title));
    }
}

std::string CFrameWnd::OwnTitle() const
{
    QWidget* w = GetWidget();
    return w ? w->property(kOwnTitle).toString().toStdString() : std::string();
}

std::string CFrameWnd::GetTitle() const
{
    QWidget* w = GetWidget();
    return w ? w->windowTitle().toStdString() : std::string();
}

namespace {

using orvex::fw::FrameMargins;

// Once the window manager has put its frame around a placed window (the
// frame's size is known only then), the whole frame is brought onto the
// screen's free area: moved in and, where it is larger than that area,
// made smaller down to the window's least size. Then it goes; a window
// maximised meanwhile is left to the window manager.
// The window is not always told of its frame (the window manager may put
// the frame around it without moving it): a shown window is also asked
// until it has one.
class FrameOnScreenKeeper : public QObject {
public:
    FrameOnScreenKeeper(QWidget* window, HWND frame) : QObject(window), m_window(window), m_frame(frame)
    {
        setObjectName(kName);
        window->installEventFilter(this);
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] {
            if (++m_polls > kMostPolls)
                Finish();
            else
                Keep();
        });
    }
    static constexpr const char* kName = "orvex_frame_on_screen";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || m_done)
            return false;
        const QEvent::Type t = event->type();
        if (t == QEvent::Show) {
            m_polls = 0;
            m_poll.start();
        }
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show)
            Keep();
        return false;
    }

private:
    // A window manager frames a mapped window at once; a window that has no
    // frame after so many looks has none to get.
    static constexpr int kMostPolls = 500;

    void Keep()
    {
        if (m_done || !m_window->isVisible())
            return;
        if (m_window->isMaximized() || m_window->isFullScreen() || m_window->isMinimized()) {
            Finish();
            return;
        }
        const QMargins m = FrameMargins(m_window);
        if (m.isNull())
            return; // not framed yet
        Finish();
        if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(m_frame)))
            f->UpdateMinTrackSize();
        const QScreen* screen = m_window->screen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        const QSize least = m_window->minimumSize();
        const int w = std::max(least.width(), std::min(m_window->width(), area.width() - m.left() - m.right()));
        const int h = std::max(least.height(), std::min(m_window->height(), area.height() - m.top() - m.bottom()));
        const int outerW = w + m.left() + m.right(), outerH = h + m.top() + m.bottom();
        // The frame's corner from the margins just learnt: the widget may not
        // know of its frame yet.
        const QPoint at = m_window->geometry().topLeft() - QPoint(m.left(), m.top());
        // Where the frame is larger than the area, its top left (the title
        // bar) stays on it.
        const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - outerW));
        const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - outerH));
        const QRect inner(x + m.left(), y + m.top(), w, h);
        if (inner != m_window->geometry())
            m_window->setGeometry(inner);
    }

    void Finish()
    {
        m_done = true;
        m_poll.stop();
        m_window->removeEventFilter(this);
        deleteLater();
    }

    QWidget* m_window;
    HWND m_frame;
    QTimer m_poll;
    int m_polls = 0;
    bool m_done = false;
};

} // namespace

// The normal position: the top left of the window's frame, and the size of
// the window inside its frame (what the program lays out). A window shown
// once is framed: where its frame is is where the user sees it.
BOOL CFrameWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const
{
    QWidget* w = GetWidget();
    if (!w || !placement)
        return FALSE;
    placement->flags = 0;
    placement->showCmd = w->isMinimized() ? SW_SHOWMINIMIZED : w->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    QRect r = w->geometry();
    if (w->isMinimized() || w->isMaximized()) {
        r = w->normalGeometry();
        const QMargins m = FrameMargins(w);
        r.translate(-m.left(), -m.top());
    } else {
        r.moveTopLeft(w->frameGeometry().topLeft());
    }
    placement->rcNormalPosition = CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
    return TRUE;
}

BOOL CFrameWnd::SetWindowPlacement(const WINDOWPLACEMENT& placement)
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    const CRect& r = placement.rcNormalPosition;
    w->resize(std::max(0, r.Width()), std::max(0, r.Height()));
    // A top-level window's move places its frame: the window manager puts
    // the title bar at the point, not above it.
    w->move(r.left, r.top);
    if (w->isWindow() && !w->isVisible() && FrameMargins(w).isNull() &&
        !w->findChild<QObject*>(FrameOnScreenKeeper::kName, Qt::FindDirectChildrenOnly))
        new FrameOnScreenKeeper(w, GetSafeHwnd());
    if (placement.showCmd == SW_SHOWMAXIMIZED)
        w->setWindowState(Qt::WindowMaximized);
    else if (placement.showCmd == SW_SHOWMINIMIZED)
        w->setWindowState(Qt::WindowMinimized);
    return TRUE;
}

orvex::fw::CommandRoute CFrameWnd::GetCommandRoute()
{
    return orvex::fw::CommandRoute{{this, orvex::fw::RouteApplication()}};
}

bool CFrameWnd::RouteFrameCommand(UINT id) { return orvex::fw::RouteCommand(GetCommandRoute(), id); }

void CFrameWnd::UpdateCommandUI() { m_actions->UpdateAll(); }

bool CFrameWnd::OnClose() { return true; }

bool CFrameWnd::HandleCloseEvent()
{
    // A question box shown by OnClose must not start a second close.
    if (m_closing)
        return false;
    m_closing = true;
    const HWND self = GetSafeHwnd();
    const bool agreed = OnClose();
    if (!CWnd::IsWindow(self))
        return agreed; // the close destroyed the frame itself
    m_closing = false;
    if (agreed)
        DestroyWindow();
    return agreed;
}

void CFrameWnd::OnDropFiles(const std::vector<std::string>&) {}

void CFrameWnd::DragAcceptFiles(bool accept)
{
    if (QWidget* w = GetWidget())
        w->setAcceptDrops(accept);
}

void CFrameWnd::UpdateMinTrackSize()
{
    if (QWidget* w = GetWidget()) {
        // The least size is the frame's, title bar and borders included.
        const CSize s = GetMinTrackSize();
        const QMargins m = w->isWindow() && s.cx > 0 ? FrameMargins(w) : QMargins();
        w->setMinimumSize(std::max(0, static_cast<int>(s.cx) - m.left() - m.right()),
                          std::max(0, static_cast<int>(s.cy) - m.top() - m.bottom()));
    }
}

// ---- the multi-document frame ---------------------------------------------------

CMDIFrameWnd::CMDIFrameWnd()
{
    OnCommandRange(AFX_IDM_FIRST_MDICHILD, AFX_IDM_LAST_MDICHILD, [this](UINT id) {
        const size_t n = id - AFX_IDM_FIRST_MDICHILD;
        if (n < m_children.size())
            MDIActivate(m_children[n]);
    });
}

std::vector<MenuItem> CMDIFrameWnd::ExpandMenuItem(const MenuItem& item)
{
    if (item.id != ID_WINDOW_ARRANGE || m_children.empty())
        return CFrameWnd::ExpandMenuItem(item);
    std::vector<MenuItem> items{item};
    MenuItem separator;
    separator.flags = MF_SEPARATOR;
    items.push_back(separator);
    for (size_t i = 0; i < m_children.size() && AFX_IDM_FIRST_MDICHILD + i <= AFX_IDM_LAST_MDICHILD; ++i) {
        // Windows of the same title are told apart by their numbers; an
        // ampersand of a title is the title's own.
        std::string title = m_children[i]->GetTitle();
        for (size_t at = title.find('&'); at != std::string::npos; at = title.find('&', at + 2))
            title.insert(at, 1, '&');
        MenuItem entry;
        entry.id = static_cast<UINT>(AFX_IDM_FIRST_MDICHILD + i);
        entry.text = (i < 9 ? "&" : "") + std::to_string(i + 1) + " " + title;
        entry.flags = m_children[i] == MDIGetActive() ? MF_CHECKED : 0;
        items.push_back(std::move(entry));
    }
    return items;
}

void CMDIFrameWnd::MDICascade()
{
    QMdiArea* area = GetMdiArea();
    if (!area)
        return;
    std::vector<QMdiSubWindow*> windows;
    CMDIChildWnd* active = MDIGetActive();
    for (CMDIChildWnd* child : m_children)
        if (QMdiSubWindow* sub = child->GetSubWindow(); sub && child != active && !sub->isHidden())
            windows.push_back(sub);
    if (QMdiSubWindow* sub = active ? active->GetSubWindow() : nullptr; sub && !sub->isHidden())
        windows.push_back(sub);
    if (windows.empty())
        return;
    const QSize space = area->viewport()->size();
    const int step = std::max(8, windows.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.front()));
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = windows[static_cast<size_t>(i)];
        const QSize min = sub->minimumSize();
        const int w = std::max(min.width(), space.width() - (n - 1) * step);
        const int h = std::max(min.height(), space.height() - (n - 1) * step);
        sub->showNormal();
        sub->setGeometry(i * step, i * step, w, h);
        sub->raise();
    }
    if (active)
        MDIActivate(active);
}

void CMDIFrameWnd::ChildRetitled(CMDIChildWnd*)
{
    if (!m_destroying) {
        DrawMenuBar();
        UpdateFrameTitle();
    }
}

std::string CMDIFrameWnd::GetFrameTitle() const
{
    CMDIChildWnd* active = MDIGetActive();
    return active ? OwnTitle() + " - [" + active->GetTitle() + "]" : OwnTitle();
}

void CMDIFrameWnd::UpdateFrameTitle()
{
    // A maximised document window puts the same title up itself, and takes
    // the title it finds for the frame's own when it is restored: the
    // title is set after the window events of the change, so that it is
    // the last word either way.
    QWidget* w = GetWidget();
    if (!w || m_destroying || w->property(kTitlePending).toBool())
        return;
    w->setProperty(kTitlePending, true);
    const HWND self = GetSafeHwnd();
    QTimer::singleShot(0, w, [self] {
        auto* f = dynamic_cast<CMDIFrameWnd*>(CWnd::FromHandle(self));
        if (!f)
            return;
        if (QWidget* window = f->GetWidget(); window && !f->m_destroying) {
            window->setProperty(kTitlePending, false);
            const QString title = QString::fromStdString(f->GetFrameTitle());
            if (window->windowTitle() != title)
                window->setWindowTitle(title);
        }
    });
}

CMDIFrameWnd::~CMDIFrameWnd()
{
    // Child frames go before the area that shows them, without activating
    // one another on the way.
    m_destroying = true;
    m_lastActive = nullptr;
    while (!m_children.empty())
        delete m_children.back();
}

namespace {

// The keyboard focus given back to the active document window when the main
// window is active again (a modal dialog or box has gone): meanwhile the
// widget that held it may have been disabled (a run's Start) or have gone,
// and the focus moved on to the next widget in tab order, often in another
// document, which the focus would then make the active one.
class RefocusOnActivation : public QObject {
public:
    RefocusOnActivation(QObject* parent, HWND frame) : QObject(parent), m_frame(frame) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            if (auto* f = dynamic_cast<CMDIFrameWnd*>(CWnd::FromHandle(m_frame)))
                Refocus(f, qobject_cast<QWidget*>(watched));
        return false;
    }

private:
    static void Refocus(CMDIFrameWnd* frame, QWidget* window)
    {
        CMDIChildWnd* active = frame->MDIGetActive();
        QMdiSubWindow* sub = active ? active->GetSubWindow() : nullptr;
        QMdiArea* area = frame->GetMdiArea();
        if (!window || !sub || !area || sub->isHidden())
            return;
        // Focus outside the documents (a tool bar) stays where it is.
        QWidget* focus = window->focusWidget();
        if (focus && (focus == sub || sub->isAncestorOf(focus) || !area->isAncestorOf(focus)))
            return;
        QWidget* inside = sub->widget() ? sub->widget()->focusWidget() : nullptr;
        if (inside && sub->isAncestorOf(inside) && inside->isVisible() && inside->isEnabled())
            inside->setFocus(Qt::ActiveWindowFocusReason);
        else
            sub->setFocus(Qt::ActiveWindowFocusReason);
    }

    HWND m_frame;
};

} // namespace

void CMDIFrameWnd::OnCreated()
{
    QMainWindow* mw = GetMainWindow();
    auto* area = new QMdiArea(mw);
    area->setObjectName(QStringLiteral("mdiArea"));
    mw->setCentralWidget(area);
    const HWND self = GetSafeHwnd();
    // The document window's close keys work wherever the focus is in the
    // main window, and close the active document window as its close box
    // does (the same questions).
    auto* closeKeys = new QAction(mw);
    closeKeys->setObjectName(QStringLiteral("closeDocumentWindow"));
    closeKeys->setShortcuts(DocumentCloseKeys());
    closeKeys->setShortcutContext(Qt::WindowShortcut);
    mw->addAction(closeKeys);
    QObject::connect(closeKeys, &QAction::triggered, mw, [self] {
        auto* f = dynamic_cast<CMDIFrameWnd*>(CWnd::FromHandle(self));
        CMDIChildWnd* child = f ? f->MDIGetActive() : nullptr;
        if (QMdiSubWindow* sub = child ? child->GetSubWindow() : nullptr)
            sub->close();
    });
    QObject::connect(area, &QMdiArea::subWindowActivated, area, [self](QMdiSubWindow* sub) {
        auto* f = dynamic_cast<CMDIFrameWnd*>(CWnd::FromHandle(self));
        if (!f)
            return;
        if (!sub) // the main window lost the focus: the same child stays current
            return;
        auto* cw = dynamic_cast<ChildWidget*>(sub);
        auto* child = cw ? dynamic_cast<CMDIChildWnd*>(CWnd::FromHandle(cw->m_frame)) : nullptr;
        if (child)
            f->OnChildActivated(child);
    });
    mw->installEventFilter(new RefocusOnActivation(mw, self));
}

QMdiArea* CMDIFrameWnd::GetMdiArea() const
{
    QMainWindow* mw = GetMainWindow();
    return mw ? qobject_cast<QMdiArea*>(mw->centralWidget()) : nullptr;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const
{
    return std::find(m_children.begin(), m_children.end(), m_lastActive) != m_children.end() ? m_lastActive : nullptr;
}

void CMDIFrameWnd::MDIActivate(CMDIChildWnd* child)
{
    if (!child || std::find(m_children.begin(), m_children.end(), child) == m_children.end())
        return;
    QMdiSubWindow* sub = child->GetSubWindow();
    if (QMdiArea* area = GetMdiArea())
        area->setActiveSubWindow(sub);
    // Without a window system (offscreen) the area may not tell.
    if (m_lastActive != child)
        OnChildActivated(child);
    // The keyboard focus goes with it. A main window not active yet gives
    // its focus, once active, to the widget that holds it, or else to its
    // first child in tab order: the first document, activated over this one.
    if (sub && sub->window()) {
        QWidget* focus = sub->window()->focusWidget();
        if (focus != sub && !sub->isAncestorOf(focus))
            sub->setFocus(Qt::OtherFocusReason);
    }
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::GetChildFrames() const { return m_children; }

CView* CMDIFrameWnd::GetActiveView() const
{
    CMDIChildWnd* c = MDIGetActive();
    return c ? c->GetActiveView() : nullptr;
}

CDocument* CMDIFrameWnd::GetActiveDocument() const
{
    CMDIChildWnd* c = MDIGetActive();
    return c ? c->GetActiveDocument() : nullptr;
}

void CMDIFrameWnd::SetDefaultMenu(HMENU menu)
{
    m_defaultMenu = menu;
    if (!MDIGetActive())
        SetMenu(menu);
}

orvex::fw::CommandRoute CMDIFrameWnd::GetCommandRoute()
{
    orvex::fw::CommandRoute route;
    if (CMDIChildWnd* c = MDIGetActive())
        route = c->GetCommandRoute(); // view, document, child frame
    route.targets.push_back(this);
    route.targets.push_back(orvex::fw::RouteApplication());
    return route;
}

void CMDIFrameWnd::OnChildActivated(CMDIChildWnd* child)
{
    CMDIChildWnd* previous = MDIGetActive();
    m_lastActive = child;
    if (previous != child && previous)
        previous->OnMDIActivate(false, child, previous);
    // The child's menu is in the bar before its view hears of the
    // activation: what the view puts into the menu then must stay there.
    const HMENU menu = child && child->GetSharedMenu() ? child->GetSharedMenu() : m_defaultMenu;
    if (menu != GetMenu())
        SetMenu(menu);
    else if (previous != child)
        DrawMenuBar(); // the window menu's check mark
    if (previous != child && child)
        child->OnMDIActivate(true, child, previous);
    UpdateFrameTitle();
}

void CMDIFrameWnd::ChildCreated(CMDIChildWnd* child)
{
    m_children.push_back(child);
    UpdateMinTrackSize();
    DrawMenuBar();
    if (QMdiSubWindow* sub = child ? child->GetSubWindow() : nullptr) {
        const HWND self = GetSafeHwnd();
        QObject::connect(sub, &QMdiSubWindow::windowStateChanged, sub, [self] {
            if (auto* f = dynamic_cast<CMDIFrameWnd*>(CWnd::FromHandle(self)))
                f->UpdateFrameTitle();
        });
    }
}

void CMDIFrameWnd::ChildGone(CMDIChildWnd* child)
{
    std::erase(m_children, child);
    if (m_destroying)
        return;
    // Out of the area before its window goes: a window that leaves the area
    // by being deleted is taken for the active one when it was the last
    // added, shown or not (a document window whose New or Open failed),
    // and the area then activates the first document by itself.
    if (QMdiSubWindow* sub = child ? child->GetSubWindow() : nullptr)
        if (QMdiArea* area = GetMdiArea(); area && area->subWindowList().contains(sub))
            area->removeSubWindow(sub);
    if (m_lastActive == child) {
        m_lastActive = nullptr;
        CMDIChildWnd* next = m_children.empty() ? nullptr : m_children.back();
        if (next)
            MDIActivate(next);
        else
            OnChildActivated(nullptr);
    }
    UpdateMinTrackSize();
    DrawMenuBar();
}

// ---- child frames -----------------------------------------------------------------

CMDIChildWnd::CMDIChildWnd() = default;

CMDIChildWnd::~CMDIChildWnd()
{
    // The view is the frame's: it goes first, then the window.
    delete m_view;
    m_view = nullptr;
    if (m_mdiFrame)
        m_mdiFrame->ChildGone(this);
}

QWidget* CMDIChildWnd::CreateWidget(QWidget*) { return new ChildWidget; }

BOOL CMDIChildWnd::CreateChild(CMDIFrameWnd* frame, CView* view, CDocument* document, const std::string& title)
{
    if (GetSafeHwnd() || !frame || !frame->GetMdiArea() || !view)
        return FALSE;
    QWidget* w = CreateWidget(nullptr);
    auto* sub = static_cast<ChildWidget*>(w);
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    // Its system menu's Close keeps the keys in its text only: the main
    // window's own close keys take them wherever the focus is, and the same
    // key bound twice would do nothing at all.
    const QList<QKeySequence> closeKeys = DocumentCloseKeys();
    if (QMenu* menu = sub->systemMenu())
        for (QAction* action : menu->actions()) {
            const QList<QKeySequence> keys = action->shortcuts();
            if (std::any_of(keys.begin(), keys.end(), [&](const QKeySequence& k) { return closeKeys.contains(k); })) {
                action->setShortcuts({});
                action->setText(action->text() + QStringLiteral("\tCtrl+F4"));
            }
        }
    AdoptWidget(sub, frame, 0, true);
    sub->m_frame = GetSafeHwnd();
    m_mdiFrame = frame;
    m_view = view;
    view->SetDocument(document);
    view->SetParentFrame(this);
    if (!view->Create(this, CRect(0, 0, 1, 1), AFX_IDW_PANE_FIRST, true)) {
        m_view = nullptr;
        m_mdiFrame = nullptr;
        DestroyWindow();
        return FALSE;
    }
    sub->setWidget(view->GetWidget());
    const CSize min = GetMinTrackSize();
    sub->setMinimumSize(std::max(0, static_cast<int>(min.cx)), std::max(0, static_cast<int>(min.cy)));
    frame->GetMdiArea()->addSubWindow(sub);
    SetTitle(title);
    frame->ChildCreated(this);
    OnCreated();
    WindowProc(WM_CREATE, 0, 0);
    return TRUE;
}

QMdiSubWindow* CMDIChildWnd::GetSubWindow() const { return qobject_cast<QMdiSubWindow*>(GetWidget()); }

CDocument* CMDIChildWnd::GetActiveDocument() const { return m_view ? m_view->GetDocument() : nullptr; }

void CMDIChildWnd::MDIActivate()
{
    if (m_mdiFrame)
        m_mdiFrame->MDIActivate(this);
}

void CMDIChildWnd::MDIMaximize()
{
    if (QMdiSubWindow* s = GetSubWindow())
        s->showMaximized();
}

bool CMDIChildWnd::IsMaximized() const
{
    QMdiSubWindow* s = GetSubWindow();
    return s && s->isMaximized();
}

void CMDIChildWnd::SetTitle(const std::string& title)
{
    if (QWidget* w = GetWidget())
        w->setWindowTitle(QString::fromStdString(title));
    if (m_mdiFrame)
        m_mdiFrame->ChildRetitled(this);
}

orvex::fw::CommandRoute CMDIChildWnd::GetCommandRoute()
{
    orvex::fw::CommandRoute route;
    if (m_view) {
        route.targets.push_back(m_view);
        route.targets.push_back(m_view->GetDocument());
    }
    route.targets.push_back(this);
    return route;
}

void CMDIChildWnd::OnMDIActivate(bool activate, CMDIChildWnd* activated, CMDIChildWnd* deactivated)
{
    // Both views of the switch are told, the one going and the one coming.
    if (m_view)
        m_view->OnActivateView(activate, activated ? activated->GetActiveView() : nullptr,
                               deactivated ? deactivated->GetActiveView() : nullptr);
}

void CMDIChildWnd::InitialUpdateFrame(CDocument*, bool makeVisible)
{
    if (m_view)
        m_view->OnInitialUpdate();
    if (makeVisible) {
        if (QWidget* w = GetWidget())
            if (!w->isVisible())
                w->show();
        MDIActivate();
    }
}

bool CMDIChildWnd::OnClose()
{
    if (closeHandler)
        return closeHandler(this); // may destroy the frame
    delete this;
    return true;
}

// ---- views ----------------------------------------------------------------------------

CView::CView() = default;

CView::~CView()
{
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

void CView::OnActivateView(bool, CView*, CView*) {}

BOOL CView::OnPreparePrinting(CPrintInfo*) { return TRUE; }
void CView::OnBeginPrinting(CDC*, CPrintInfo*) {}
void CView::OnPrepareDC(CDC*, CPrintInfo*) {}
void CView::OnPrint(CDC*, CPrintInfo*) {}
void CView::OnEndPrinting(CDC*, CPrintInfo*) {}

bool CView::DoFilePrint(bool preview)
{
    CPrintInfo prepared;
    prepared.m_bPreview = preview;
    if (!OnPreparePrinting(&prepared))
        return false;
    // A preview may paint the document more than once: every pass begins
    // anew (and may turn the pages before the first one).
    const orvex::fw::PrintFn begin = [&](CDC& dc, CPrintInfo& info) {
        info.m_bPreview = preview;
        info.SetMaxPage(prepared.GetMaxPage());
        info.m_DevMode = prepared.m_DevMode;
        OnBeginPrinting(&dc, &info);
    };
    // A page's orientation must be set before the page opens: every page
    // after the first is prepared at the end of the one before it (the
    // first one's orientation is the job's, set while it begins).
    const orvex::fw::PrintFn page = [&](CDC& dc, CPrintInfo& info) {
        if (info.m_nCurPage == 1)
            OnPrepareDC(&dc, &info);
        OnPrint(&dc, &info);
        if (!info.m_bContinuePrinting || info.m_nCurPage >= info.GetMaxPage()) {
            OnEndPrinting(&dc, &info);
            return;
        }
        ++info.m_nCurPage;
        OnPrepareDC(&dc, &info);
        --info.m_nCurPage;
    };
    return orvex::fw::RunPrintJob(preview, page, begin);
}
