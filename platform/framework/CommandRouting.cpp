#include "CommandRouting.h"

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

// An update handler's calls land on the action itself.
class ActionCmdUI : public CCmdUI {
public:
    ActionCmdUI(QAction* action, UINT id) : CCmdUI(id), m_action(action) {}
    void Enable(BOOL on) override
    {
        CCmdUI::Enable(on);
        m_action->setEnabled(on != 0);
    }
    void SetCheck(int check) override
    {
        CCmdUI::SetCheck(check);
        // Only a checked item shows a mark; unchecked it looks like any
        // other item, never like an empty box.
        if (check != 0) {
            m_action->setCheckable(true);
            m_action->setChecked(true);
        } else {
            m_action->setChecked(false);
            m_action->setCheckable(false);
        }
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
