#include "CommandRouting.h"

#include "Menu.h"

#include <QAction>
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

// An update handler's calls land on the action itself and, for a menu
// item, on the menu's item too: what an application does to the menu when
// a pop-up is about to show starts from what the handlers decided.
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
        m_action->setEnabled(on != 0);
        if (m_pMenu)
            m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
    }
    void SetCheck(int check) override
    {
        CCmdUI::SetCheck(check);
        m_action->setCheckable(true);
        m_action->setChecked(check != 0);
        if (m_pMenu)
            m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
    }
    void SetText(const std::string& text) override
    {
        CCmdUI::SetText(text);
        m_action->setText(QString::fromStdString(text));
    }

private:
    QAction* m_action;
};

} // namespace

CommandActions::CommandActions(std::function<CommandRoute()> route)
    : m_route(std::move(route)), m_context(std::make_unique<QObject>())
{
}

CommandActions::~CommandActions() = default;

void CommandActions::Bind(QAction* action, UINT id)
{
    action->setProperty(kIdProperty, id);
    QObject::connect(action, &QAction::triggered, m_context.get(), [this, id] { RouteCommand(m_route(), id); });
    m_bound.emplace_back(action);
}

void CommandActions::WatchMenu(QMenu* menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, m_context.get(), [this, menu] {
        for (QAction* a : menu->actions())
            Update(a);
        if (m_popupShown)
            m_popupShown(menu);
    });
}

void CommandActions::Update(QAction* action)
{
    const QVariant id = action->property(kIdProperty);
    if (!id.isValid())
        return;
    ActionCmdUI ui(action, id.toUInt());
    RouteUpdate(m_route(), ui);
}

void CommandActions::UpdateAll()
{
    std::erase_if(m_bound, [](const QPointer<QAction>& a) { return a.isNull(); });
    for (const auto& a : m_bound)
        Update(a.data());
}

void CommandActions::StartIdleUpdates(int intervalMs)
{
    if (!m_idle) {
        m_idle = new QTimer(m_context.get());
        QObject::connect(m_idle, &QTimer::timeout, m_context.get(), [this] { UpdateAll(); });
    }
    m_idle->start(intervalMs);
}

} // namespace orvex::fw
