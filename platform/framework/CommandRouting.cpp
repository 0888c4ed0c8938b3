#include "CommandRouting.h"

#include "Menu.h"

#include <QAction>
#include <QApplication>
#include <QThread>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace orvex::fw {

bool RouteCommand(const CommandRoute& route, UINT id)
{
    for (CCmdTarget* t : route.targets)
        if (t && t->OnCmdMsg(id))
            return true;
    return false;
}

void RouteUpdate(const CommandRoute& route, CCmdUI& ui)
{
    for (CCmdTarget* t : route.targets)
        if (t && t->OnUpdateCmdMsg(&ui))
            return;
    bool handled = false;
    for (CCmdTarget* t : route.targets)
        handled = handled || (t && t->HasCommand(ui.m_nID));
    ui.Enable(handled);
}

namespace {

constexpr const char* kIdProperty = "orvexCommandId";

// An update handler's calls land on the action itself, while it lives (a
// handler may close the window whose menu holds it), and, for a menu item,
// on the menu's item too: what an application does to the menu when a
// pop-up is about to show starts from what the handlers decided.
class ActionCmdUI : public CCmdUI {
public:
    ActionCmdUI(QAction* action, UINT id) : CCmdUI(id), m_action(action)
    {
        HMENU menu = nullptr;
        UINT index = 0;
        if (MenuItemOf(action, menu, index))
            if (CMenu* m = CMenu::FromHandle(menu); m && m->GetMenuItemID(static_cast<int>(index)) == id)
                m_pMenu = m, m_nIndex = index;
    }
    void Enable(BOOL on) override
    {
        CCmdUI::Enable(on);
        if (m_action)
            m_action->setEnabled(on != 0);
        // The menu goes with its actions: a gone action means a gone menu.
        if (m_action && m_pMenu)
            m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
    }
    void SetCheck(int check) override
    {
        CCmdUI::SetCheck(check);
        // Only a checked item shows a mark; unchecked it looks like any
        // other item, never like an empty box.
        if (m_action && check != 0) {
            m_action->setCheckable(true);
            m_action->setChecked(true);
        } else if (m_action) {
            m_action->setChecked(false);
            m_action->setCheckable(false);
        }
        if (m_action && m_pMenu)
            m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
    }
    void SetText(const std::string& text) override
    {
        CCmdUI::SetText(text);
        if (m_action)
            m_action->setText(QString::fromStdString(text));
    }

private:
    QPointer<QAction> m_action;
};

// The actions as they stand when a walk starts: binding, a menu rebuilt by
// a handler, or a pass run again from an event loop inside one, change the
// list itself, never what the walk goes over.
std::vector<QPointer<QAction>> Snapshot(const QList<QAction*>& actions)
{
    return {actions.begin(), actions.end()};
}

int g_runningCommands = 0;
bool g_programLoop = false;

} // namespace

bool CommandActions::Running() { return g_runningCommands > 0; }

void SetProgramLoopRunning(bool running) { g_programLoop = running; }

bool InOutermostLoop()
{
    return QThread::currentThread()->loopLevel() <= (g_programLoop ? 1 : 0) && !QApplication::activePopupWidget() &&
           !CommandActions::Running();
}

CommandActions::CommandActions(std::function<CommandRoute()> route)
    : m_route(std::move(route)), m_context(std::make_unique<QObject>())
{
}

CommandActions::~CommandActions() = default;

void CommandActions::Bind(QAction* action, UINT id)
{
    action->setProperty(kIdProperty, id);
    QObject::connect(action, &QAction::triggered, m_context.get(), [this, id] {
        struct Counted {
            Counted() { ++g_runningCommands; }
            ~Counted() { --g_runningCommands; }
        } counted;
        RouteCommand(m_route(), id);
    });
    m_bound.emplace_back(action);
}

void CommandActions::WatchMenu(QMenu* menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, m_context.get(), [this, menu] {
        for (const QPointer<QAction>& a : Snapshot(menu->actions()))
            if (a)
                Update(a.data());
        if (m_popupShown)
            m_popupShown(menu);
    });
}

void CommandActions::Update(QAction* action)
{
    if (!action)
        return;
    const QVariant id = action->property(kIdProperty);
    if (!id.isValid())
        return;
    ActionCmdUI ui(action, id.toUInt());
    RouteUpdate(m_route(), ui);
}

void CommandActions::UpdateAll()
{
    const std::vector<QPointer<QAction>> walk = m_bound;
    ++m_walking;
    for (const QPointer<QAction>& a : walk)
        if (a) // gone during the walk
            Update(a.data());
    // Only the outermost walk tidies the list: a nested one would move the
    // entries under the walk that runs it.
    if (--m_walking == 0)
        std::erase_if(m_bound, [](const QPointer<QAction>& a) { return a.isNull(); });
}

void CommandActions::StartIdleUpdates(int intervalMs, QObject* owner)
{
    if (!m_idle) {
        m_idle = new QTimer(owner ? owner : m_context.get());
        QObject::connect(m_idle, &QTimer::timeout, m_context.get(), [this] { UpdateAll(); });
    }
    m_idle->start(intervalMs);
}

} // namespace orvex::fw
