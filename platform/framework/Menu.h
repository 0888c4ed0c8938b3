// Menus by handle, as the plug-ins and the main frame know them: a tree of
// items (text, command id, flags, pop-up) that lives apart from any widget,
// so that a plug-in can build or change a pop-up and hand its handle over.
// A frame shows a menu by building Qt menus from the tree (DrawMenuBar).
// Also the messages registered by name.
#pragma once

#include "WinTypes.h"

#include <functional>
#include <string>
#include <vector>

struct HMENU__;
using HMENU = HMENU__*;

class QAction;
class QMenu;
class QWidget;

namespace orvex::fw {
class CommandActions;
}

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

// One menu item as the tree keeps it.
struct MenuItem {
    UINT flags = MF_STRING;
    UINT id = 0;
    std::string text;
    HMENU popup = nullptr; // owned by the menu that holds the item
};

class CMenu {
public:
    CMenu() = default;
    // Destroys the menu it holds (and its pop-ups), as the system's class
    // does; Detach first to keep it.
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL Attach(HMENU menu);
    HMENU Detach();
    BOOL DestroyMenu();
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }

    // A wrapper of a live handle that does not own it; null for a handle that
    // is not (or no longer) a menu. It stays valid as long as the menu.
    static CMenu* FromHandle(HMENU menu);
    static bool IsMenu(HMENU menu);

    // With MF_POPUP, idOrPopup is the pop-up's handle: the menu takes it over.
    BOOL AppendMenu(UINT flags, uintptr_t idOrPopup = 0, const std::string& text = {});
    BOOL InsertMenu(UINT position, UINT flags, uintptr_t idOrPopup = 0, const std::string& text = {});
    BOOL ModifyMenu(UINT position, UINT flags, uintptr_t idOrPopup = 0, const std::string& text = {});
    // Takes the item out; its pop-up is left alive (and no longer owned).
    BOOL RemoveMenu(UINT position, UINT flags);
    // Takes the item out and destroys its pop-up.
    BOOL DeleteMenu(UINT position, UINT flags);

    int GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const; // 0xFFFFFFFF for a pop-up, 0 for a separator
    std::string GetMenuString(UINT position, UINT flags) const;
    CMenu* GetSubMenu(int position) const;
    UINT EnableMenuItem(UINT item, UINT enable);
    UINT CheckMenuItem(UINT item, UINT check);
    UINT GetMenuState(UINT item, UINT flags) const;
    // The items in order (a copy).
    std::vector<MenuItem> Items() const;

private:
    HMENU m_hMenu = nullptr;
    bool m_wrapper = false; // made by FromHandle: owns nothing
};

namespace orvex::fw {

// Fills a menu bar or a pop-up from the tree: every item becomes an action
// bound by command id to actions (update handlers decide their state as
// they open); pop-ups become sub-menus. The text after a tab is the item's
// shortcut.
void BuildQtMenu(HMENU menu, QWidget* target, CommandActions& actions);
// What a widget of a menu built by BuildQtMenu stands for in the tree: the
// menu holding an item and its position (false for a widget of no tree),
// and the pop-up a Qt menu shows with its position in its parent.
bool MenuItemOf(const QAction* action, HMENU& menu, UINT& index);
HMENU PopupOf(const QMenu* menu, UINT& index);
// The built menu shows its tree's state again: enabled, greyed and checked
// items, those of its pop-ups too (after someone changed the tree, as an
// application does when a pop-up is about to show).
void ShowMenuState(QWidget* menu);

// Shows a pop-up with its top-left corner at a point of the screen over
// owner and answers the chosen command (0 for none), as a pop-up run that
// returns its command. Tests install a runner that answers instead (null
// puts the Qt menu back); the previous runner is answered.
using PopupMenuRunner = std::function<UINT(HMENU popup, int x, int y, QWidget* owner)>;
PopupMenuRunner SetPopupMenuRunner(PopupMenuRunner runner);
UINT RunPopupMenu(HMENU popup, int x, int y, QWidget* owner);

// A message number for a name, the same for the same name in one process
// (0xC000 to 0xFFFF); 0 for an empty name.
UINT RegisterWindowMessage(const std::string& name);

} // namespace orvex::fw

using orvex::fw::RegisterWindowMessage;
