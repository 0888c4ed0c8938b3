// Command routing: a command id travels the active view, its document, the
// child frame, the main frame and the application until one handles it.
// Update handlers decide, before a menu opens and when the program is idle,
// whether each bound action is enabled, checked and what it reads.
#pragma once

#include "Wnd.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QTimer;

namespace orvex::fw {

// The chain in order; null entries are skipped.
struct CommandRoute {
    std::vector<CCmdTarget*> targets;
};

// Runs the first handler on the route; false when none takes the id.
bool RouteCommand(const CommandRoute& route, UINT id);
// Runs the first update handler on the route. Without one, the command is
// enabled exactly when some target handles it.
void RouteUpdate(const CommandRoute& route, CCmdUI& ui);

// Whether the program is back in its outermost event loop (the one the
// program runs, or none in a test) with no pop-up open and no command of a
// menu item, tool button or shortcut still running: nothing further up the
// stack uses a menu, a window or a document then.
bool InOutermostLoop();
// The program's own event loop runs (the application's Run): the outermost
// loop is then that one, without it (a test) there is none.
void SetProgramLoopRunning(bool running);

// QActions bound by command id.
class CommandActions {
public:
    explicit CommandActions(std::function<CommandRoute()> route);
    ~CommandActions();
    CommandActions(const CommandActions&) = delete;
    CommandActions& operator=(const CommandActions&) = delete;

    void Bind(QAction* action, UINT id);
    // The menu's actions are brought up to date just before it opens; then
    // the pop-up handler, when set, hears of it.
    void WatchMenu(QMenu* menu);
    void SetPopupHandler(std::function<void(QMenu*)> handler) { m_popupShown = std::move(handler); }
    // Brings every bound action up to date.
    void UpdateAll();
    // Calls UpdateAll whenever the event loop has been idle for a while, as
    // long as the owner (the frame's window) lives: the updates ask the
    // window's views and documents, which go with it.
    void StartIdleUpdates(int intervalMs = 200, QObject* owner = nullptr);
    // Whether a command fired by a bound action (a menu item, a tool button,
    // a shortcut) is running now, its modal loops included: the widget that
    // fired it is still inside its own event until it returns.
    static bool Running();

private:
    void Update(QAction* action);

    std::function<CommandRoute()> m_route;
    std::function<void(QMenu*)> m_popupShown;
    std::unique_ptr<QObject> m_context;
    QPointer<QTimer> m_idle;
    std::vector<QPointer<QAction>> m_bound;
    int m_walking = 0; // UpdateAll passes running, nested ones included
};

} // namespace orvex::fw
