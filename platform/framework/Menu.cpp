/*
 * Keeps menu trees in one table under number handles and shows them as Qt widgets. CMenu objects
 * hold a handle and change the table's entry under a lock; a pop-up item holds the handle of
 * another entry, which is destroyed with it. BuildQtMenu turns a tree into actions and submenus
 * marked with the menu and index they came from, so that ShowMenuState can later bring their state
 * up to date without a new build. Widgets that a build replaces are retired and deleted by a later
 * sweep.
 */
#include "Menu.h"
#include "MenuLook.h"

#include "CommandRouting.h"
#include "Guarded.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

struct MenuData {
    bool popup = false;
    std::vector<MenuItem> items;
    std::unique_ptr<CMenu> wrapper;
};

// Menus are made and changed on the main thread; the lock only keeps a
// stray call from another thread from tearing the table.
std::recursive_mutex g_menuMutex;
std::unordered_map<uintptr_t, MenuData> g_menus;
// Handles count up and are not given out again, so a handle kept after its menu was destroyed
// finds nothing, and null is not a valid one.
uintptr_t g_nextMenu = 0x2000;

// The caller holds g_menuMutex. The pointer outlasts insertions into the table, whose elements
// stay put, but not the destruction of that menu.
MenuData* Find(HMENU h)
{
    auto it = g_menus.find(reinterpret_cast<uintptr_t>(h));
    return it == g_menus.end() ? nullptr : &it->second;
}

HMENU NewMenu(bool popup)
{
    std::lock_guard lock(g_menuMutex);
    const uintptr_t h = g_nextMenu++;
    g_menus[h].popup = popup;
    return reinterpret_cast<HMENU>(h);
}

// Erases the entry before going into its pop-ups, so a handle met a second time is not found and
// ends the recursion. The wrapper dies when this returns; being marked as one, it does not destroy
// the menu again.
void Destroy(HMENU h)
{
    std::vector<HMENU> popups;
    std::unique_ptr<CMenu> wrapper;
    {
        std::lock_guard lock(g_menuMutex);
        MenuData* d = Find(h);
        if (!d)
            return;
        for (const MenuItem& item : d->items)
            if (item.popup)
                popups.push_back(item.popup);
        wrapper = std::move(d->wrapper);
        g_menus.erase(reinterpret_cast<uintptr_t>(h));
    }
    for (HMENU p : popups)
        Destroy(p);
}

// The menu and index an item reference means: by position in this menu, or
// by command id anywhere in it and its pop-ups (the first found).
bool Locate(HMENU h, UINT item, UINT flags, MenuData*& menu, size_t& index)
{
    MenuData* d = Find(h);
    if (!d)
        return false;
    if (flags & MF_BYPOSITION) {
        if (item >= d->items.size())
            return false;
        menu = d, index = item;
        return true;
    }
    // Depth first in item order: with id 5 both inside the first pop-up and directly behind it,
    // the inner one is found. A pop-up item itself does not match an id. menu and index are
    // written only on success.
    for (size_t i = 0; i < d->items.size(); ++i) {
        const MenuItem& it = d->items[i];
        if (it.popup) {
            if (Locate(it.popup, item, flags, menu, index))
                return true;
        } else if (!(it.flags & MF_SEPARATOR) && it.id == item) {
            menu = d, index = i;
            return true;
        }
    }
    return false;
}

MenuItem MakeItem(UINT flags, uintptr_t idOrPopup, const std::string& text)
{
    MenuItem item;
    // MF_BYPOSITION says how to find an item, not what it is; InsertMenu and ModifyMenu pass it in
    // the same flags, so it is taken out before the item is stored.
    item.flags = flags & ~MF_BYPOSITION;
    item.text = (flags & MF_SEPARATOR) ? std::string() : text;
    if (flags & MF_POPUP)
        item.popup = reinterpret_cast<HMENU>(idOrPopup);
    else
        item.id = static_cast<UINT>(idOrPopup);
    return item;
}

// A pop-up handed to a menu must be a live menu that nobody holds yet.
bool Adoptable(const MenuItem& item, HMENU into)
{
    if (!(item.flags & MF_POPUP))
        return true;
    return item.popup && item.popup != into && Find(item.popup);
}

} // namespace

// An ordinary CMenu owns its menu and destroys the tree unless Detach came first. A wrapper
// belongs to the table entry, which is already going when the wrapper is deleted.
CMenu::~CMenu()
{
    if (!m_wrapper)
        DestroyMenu();
}

BOOL CMenu::CreateMenu()
{
    if (m_hMenu)
        return FALSE;
    m_hMenu = NewMenu(false);
    return TRUE;
}

BOOL CMenu::CreatePopupMenu()
{
    if (m_hMenu)
        return FALSE;
    m_hMenu = NewMenu(true);
    return TRUE;
}

BOOL CMenu::Attach(HMENU menu)
{
    if (m_hMenu || !IsMenu(menu))
        return FALSE;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
        return FALSE;
    // Detached first because Destroy deletes this very object when it is the table's wrapper;
    // after that call no member may be touched.
    HMENU h = Detach();
    Destroy(h);
    return TRUE;
}

// The same object comes back for the same handle until the menu is destroyed, which deletes it
// too, so callers must neither delete it nor keep it past that. An unknown or null handle gives
// null.
CMenu* CMenu::FromHandle(HMENU menu)
{
    std::lock_guard lock(g_menuMutex);
    MenuData* d = Find(menu);
    if (!d)
        return nullptr;
    if (!d->wrapper) {
        d->wrapper = std::make_unique<CMenu>();
        d->wrapper->m_hMenu = menu;
        d->wrapper->m_wrapper = true;
    }
    return d->wrapper.get();
}

bool CMenu::IsMenu(HMENU menu)
{
    std::lock_guard lock(g_menuMutex);
    return Find(menu) != nullptr;
}

// A pop-up appended here is destroyed with this menu. A CMenu still holding it would destroy it
// from its own destructor, so it has to be detached.
BOOL CMenu::AppendMenu(UINT flags, uintptr_t idOrPopup, const std::string& text)
{
    std::lock_guard lock(g_menuMutex);
    MenuData* d = Find(m_hMenu);
    MenuItem item = MakeItem(flags, idOrPopup, text);
    if (!d || !Adoptable(item, m_hMenu))
        return FALSE;
    d->items.push_back(std::move(item));
    return TRUE;
}

// flags serves twice: MF_BYPOSITION tells how position is read, the rest describes the new item.
// Found by command id, the place may be in a nested pop-up rather than in this menu.
BOOL CMenu::InsertMenu(UINT position, UINT flags, uintptr_t idOrPopup, const std::string& text)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem item = MakeItem(flags, idOrPopup, text);
    if (!Adoptable(item, m_hMenu))
        return FALSE;
    MenuData* menu = nullptr;
    size_t index = 0;
    if (!Locate(m_hMenu, position, flags, menu, index)) {
        // By position, a position past the end appends.
        MenuData* d = Find(m_hMenu);
        if (!d || !(flags & MF_BYPOSITION))
            return FALSE;
        d->items.push_back(std::move(item));
        return TRUE;
    }
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    return TRUE;
}

BOOL CMenu::ModifyMenu(UINT position, UINT flags, uintptr_t idOrPopup, const std::string& text)
{
    HMENU old = nullptr;
    {
        std::lock_guard lock(g_menuMutex);
        MenuItem item = MakeItem(flags, idOrPopup, text);
        MenuData* menu = nullptr;
        size_t index = 0;
        if (!Adoptable(item, m_hMenu) || !Locate(m_hMenu, position, flags, menu, index))
            return FALSE;
        // The old pop-up is destroyed only when the new item holds a different one; renaming an
        // item while passing the same pop-up keeps that subtree alive.
        if (menu->items[index].popup != item.popup)
            old = menu->items[index].popup;
        menu->items[index] = std::move(item);
    }
    // The pop-up an item held goes with it.
    if (old)
        Destroy(old);
    return TRUE;
}

// Only takes the item out. A pop-up it held stays in the table, and whoever has its handle must
// destroy it or put it in another menu; DeleteMenu destroys it.
BOOL CMenu::RemoveMenu(UINT position, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuData* menu = nullptr;
    size_t index = 0;
    if (!Locate(m_hMenu, position, flags, menu, index))
        return FALSE;
    menu->items.erase(menu->items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}

BOOL CMenu::DeleteMenu(UINT position, UINT flags)
{
    HMENU popup = nullptr;
    {
        std::lock_guard lock(g_menuMutex);
        MenuData* menu = nullptr;
        size_t index = 0;
        if (!Locate(m_hMenu, position, flags, menu, index))
            return FALSE;
        popup = menu->items[index].popup;
        menu->items.erase(menu->items.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (popup)
        Destroy(popup);
    return TRUE;
}

int CMenu::GetMenuItemCount() const
{
    std::lock_guard lock(g_menuMutex);
    MenuData* d = Find(m_hMenu);
    return d ? static_cast<int>(d->items.size()) : -1;
}

UINT CMenu::GetMenuItemID(int position) const
{
    std::lock_guard lock(g_menuMutex);
    MenuData* d = Find(m_hMenu);
    if (!d || position < 0 || static_cast<size_t>(position) >= d->items.size())
        return 0xFFFFFFFFu;
    const MenuItem& item = d->items[static_cast<size_t>(position)];
    if (item.popup)
        return 0xFFFFFFFFu;
    return (item.flags & MF_SEPARATOR) ? 0 : item.id;
}

std::string CMenu::GetMenuString(UINT position, UINT flags) const
{
    std::lock_guard lock(g_menuMutex);
    MenuData* menu = nullptr;
    size_t index = 0;
    if (!Locate(m_hMenu, position, flags, menu, index))
        return {};
    return menu->items[index].text;
}

CMenu* CMenu::GetSubMenu(int position) const
{
    HMENU popup = nullptr;
    {
        std::lock_guard lock(g_menuMutex);
        MenuData* d = Find(m_hMenu);
        if (!d || position < 0 || static_cast<size_t>(position) >= d->items.size())
            return nullptr;
        popup = d->items[static_cast<size_t>(position)].popup;
    }
    return popup ? FromHandle(popup) : nullptr;
}

namespace {
// Replaces just the bits in mask and returns how they were, or 0xFFFFFFFF when the item is not
// found. Flags of 0 for a greyed and checked item under EnableMenuItem return and clear the greyed
// bit and leave the check. Built widgets do not change here.
UINT SetState(HMENU h, UINT item, UINT flags, UINT mask)
{
    std::lock_guard lock(g_menuMutex);
    MenuData* menu = nullptr;
    size_t index = 0;
    if (!Locate(h, item, flags, menu, index))
        return 0xFFFFFFFFu;
    UINT& f = menu->items[index].flags;
    const UINT previous = f & mask;
    f = (f & ~mask) | (flags & mask);
    return previous;
}
} // namespace

UINT CMenu::EnableMenuItem(UINT item, UINT enable) { return SetState(m_hMenu, item, enable, MF_GRAYED | MF_DISABLED); }
UINT CMenu::CheckMenuItem(UINT item, UINT check) { return SetState(m_hMenu, item, check, MF_CHECKED); }

UINT CMenu::GetMenuState(UINT item, UINT flags) const
{
    std::lock_guard lock(g_menuMutex);
    MenuData* menu = nullptr;
    size_t index = 0;
    if (!Locate(m_hMenu, item, flags, menu, index))
        return 0xFFFFFFFFu;
    return menu->items[index].flags;
}

std::vector<MenuItem> CMenu::Items() const
{
    std::lock_guard lock(g_menuMutex);
    MenuData* d = Find(m_hMenu);
    return d ? d->items : std::vector<MenuItem>();
}

namespace orvex::fw {

namespace {

// Properties that tie a widget to its place in the tree. They hold the handle's number and an
// index, not pointers, so a menu that is gone is simply not found.
constexpr const char* kItemMenu = "orvexItemMenu";
constexpr const char* kItemIndex = "orvexItemIndex";
constexpr const char* kPopupMenu = "orvexPopupMenu";

void AddAction(QWidget* target, QAction* action)
{
    target->addAction(action);
}

void MarkItem(QObject* o, HMENU menu, UINT index)
{
    o->setProperty(kItemMenu, QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(menu)));
    o->setProperty(kItemIndex, index);
}

// An item of the tree at index of menu; an item the look expands into several
// stands at the index of the item it stands for.
void AddItem(const MenuItem& item, HMENU menu, UINT index, QWidget* target, CommandActions& actions,
             const MenuLook& look)
{
    const QString full = QString::fromStdString(item.text);
    // A tab parts caption and shortcut: from Open, tab, Ctrl+O the caption is Open and the key
    // Ctrl+O.
    const qsizetype tab = full.indexOf('\t');
    const QString text = tab < 0 ? full : full.left(tab);
    auto* action = new QAction(text, target);
    MarkItem(action, menu, index);
    if (tab >= 0)
        action->setShortcut(QKeySequence(full.mid(tab + 1)));
    action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    if (item.flags & MF_CHECKED) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    if (look.icon)
        action->setIcon(look.icon(item.id));
    if (look.prompt)
        action->setStatusTip(QString::fromStdString(look.prompt(item.id)));
    actions.Bind(action, item.id);
    AddAction(target, action);
}

// Builds one level and recurses for pop-ups. The actions and submenus made here are children of
// target, which BuildQtMenu relies on to find what to retire. An unknown menu adds nothing.
void Fill(HMENU menu, QWidget* target, CommandActions& actions, const MenuLook& look)
{
    CMenu* m = CMenu::FromHandle(menu);
    if (!m)
        return;
    UINT position = 0;
    for (const MenuItem& item : m->Items()) {
        const UINT index = position++;
        if (item.flags & MF_SEPARATOR) {
            auto* sep = new QAction(target);
            sep->setSeparator(true);
            AddAction(target, sep);
            continue;
        }
        if (item.popup) {
            const QString full = QString::fromStdString(item.text);
            const qsizetype tab = full.indexOf('\t');
            auto* sub = new QMenu(tab < 0 ? full : full.left(tab), target);
            sub->setProperty(kPopupMenu, QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(item.popup)));
            // Marked twice: PopupOf reads the index from the QMenu, while ItemFlags reads the mark
            // from the action shown in the parent.
            MarkItem(sub, menu, index);
            MarkItem(sub->menuAction(), menu, index);
            Fill(item.popup, sub, actions, look);
            actions.WatchMenu(sub);
            AddAction(target, sub->menuAction());
            continue;
        }
        const std::vector<MenuItem> standsFor = look.expand ? look.expand(item) : std::vector<MenuItem>();
        if (standsFor.empty())
            AddItem(item, menu, index, target, actions, look);
        for (const MenuItem& each : standsFor) {
            if (each.flags & MF_SEPARATOR) {
                auto* sep = new QAction(target);
                sep->setSeparator(true);
                AddAction(target, sep);
                continue;
            }
            AddItem(each, menu, index, target, actions, look);
        }
    }
}

bool ItemOf(const QObject* o, HMENU& menu, UINT& index)
{
    const QVariant m = o ? o->property(kItemMenu) : QVariant();
    if (!m.isValid())
        return false;
    menu = reinterpret_cast<HMENU>(static_cast<uintptr_t>(m.toULongLong()));
    index = o->property(kItemIndex).toUInt();
    return true;
}

// The flags of the tree item a built item stands for; false when the tree
// no longer holds it there (the tree changed and was not built again).
bool ItemFlags(const QAction* action, UINT& flags)
{
    HMENU menu = nullptr;
    UINT index = 0;
    CMenu* m = ItemOf(action, menu, index) ? CMenu::FromHandle(menu) : nullptr;
    if (!m || index >= static_cast<UINT>(m->GetMenuItemCount()))
        return false;
    const MenuItem item = m->Items()[index];
    const bool popup = action->menu() != nullptr;
    if (popup != (item.popup != nullptr))
        return false;
    // An item that the look put in place of this one fails here when its id differs, so
    // ShowMenuState leaves it as it was built.
    if (!popup && item.id != action->property("orvexCommandId").toUInt())
        return false;
    flags = item.flags;
    return true;
}

} // namespace

bool MenuItemOf(const QAction* action, HMENU& menu, UINT& index) { return ItemOf(action, menu, index); }

HMENU PopupOf(const QMenu* menu, UINT& index)
{
    const QVariant p = menu ? menu->property(kPopupMenu) : QVariant();
    if (!p.isValid())
        return nullptr;
    index = menu->property(kItemIndex).toUInt();
    return reinterpret_cast<HMENU>(static_cast<uintptr_t>(p.toULongLong()));
}

void ShowMenuState(QWidget* menu)
{
    if (!menu)
        return;
    for (QAction* a : menu->actions()) {
        UINT flags = 0;
        if (a->isSeparator() || !ItemFlags(a, flags))
            continue;
        a->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
        if (QMenu* sub = a->menu()) {
            ShowMenuState(sub);
            continue;
        }
        if (flags & MF_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        } else if (a->isChecked()) {
            a->setChecked(false);
        }
    }
}

namespace {

constexpr const char* kShape = "orvexMenuShape";
constexpr const char* kRetired = "orvexMenuRetired";

// What a build of the tree would make, all but the items' enabled and
// checked state: two trees of one shape are shown by the same widgets.
void AddShape(QString& shape, const MenuItem& item, const MenuLook& look)
{
    constexpr UINT kState = MF_GRAYED | MF_DISABLED | MF_CHECKED;
    // With no icon or prompt, a command 57 named Save without flags adds 0:57:0:Save and a line
    // end. The pop-up's handle counts because the widgets are marked with it: an equal pop-up
    // under a new handle forces a rebuild.
    shape += QString::number(item.flags & ~kState, 16) + ':' + QString::number(item.id) + ':' +
             QString::number(reinterpret_cast<uintptr_t>(item.popup), 16) + ':' +
             QString::fromStdString(item.text);
    if (!(item.flags & MF_SEPARATOR) && !item.popup) {
        // cacheKey names the icon's shared data: the same icon returned again keeps the shape,
        // while one loaded afresh changes it.
        if (look.icon)
            shape += ':' + QString::number(look.icon(item.id).cacheKey(), 16);
        if (look.prompt)
            shape += ':' + QString::fromStdString(look.prompt(item.id));
    }
    shape += '\n';
}

void Shape(QString& shape, HMENU menu, const MenuLook& look)
{
    const CMenu* m = menu ? CMenu::FromHandle(menu) : nullptr;
    if (!m)
        return;
    for (const MenuItem& item : m->Items()) {
        AddShape(shape, item, look);
        if (item.popup) {
            shape += '{';
            Shape(shape, item.popup, look);
            shape += '}';
            continue;
        }
        // expand runs here and again in Fill; it must give the same list both times, or the stored
        // shape would not describe the widgets.
        if (!(item.flags & MF_SEPARATOR) && look.expand)
            for (const MenuItem& each : look.expand(item))
                shape += '+', AddShape(shape, each, look);
    }
}

// Menus and actions of a tree shown before stay alive until nothing can
// still be using them: Qt goes on writing into a menu after one of its
// items ran a command, and that command may have run a modal dialog, a
// message box or a pop-up of its own, whose loop would otherwise free the
// menu under it. They go once the program is back in its outermost event
// loop with no pop-up open and no command from a menu running.
std::vector<QPointer<QObject>>& Retired()
{
    static std::vector<QPointer<QObject>> retired;
    return retired;
}
bool g_sweepPending = false;

void Sweep();

// At most one timer is pending, however many objects are retired at once. Without an application
// object nothing is scheduled, and the objects stay with their parents.
void ScheduleSweep(int delayMs)
{
    if (g_sweepPending || !QCoreApplication::instance())
        return;
    g_sweepPending = true;
    QTimer::singleShot(delayMs, QCoreApplication::instance(), Sweep);
}

void Sweep()
{
    g_sweepPending = false;
    if (!InOutermostLoop()) {
        // Asked again later rather than at once: a modal loop may run for
        // as long as the user keeps its dialog open.
        ScheduleSweep(100);
        return;
    }
    // Taken out first, so that whatever is retired during the deletions lands in a fresh list
    // instead of changing the one being walked. Objects their parent has deleted meanwhile read as
    // null, and deleting null does nothing.
    std::vector<QPointer<QObject>> retired = std::move(Retired());
    Retired().clear();
    for (const QPointer<QObject>& o : retired)
        delete o.data();
}

void Retire(QObject* o)
{
    if (!o || o->property(kRetired).toBool())
        return;
    // The mark keeps an object from entering the list twice: until swept it can still be a child
    // of the target, where the next build finds it again.
    o->setProperty(kRetired, true);
    Retired().emplace_back(o);
    ScheduleSweep(0);
}

} // namespace

void BuildQtMenu(HMENU menu, QWidget* target, CommandActions& actions) { BuildQtMenu(menu, target, actions, {}); }

// The shape kept on target decides between a state update and a full build. A null or unknown menu
// has an empty shape, and building it just clears target.
void BuildQtMenu(HMENU menu, QWidget* target, CommandActions& actions, const MenuLook& look)
{
    if (!target)
        return;
    QString shape;
    Shape(shape, menu, look);
    // The same tree again (a command greyed or checked, the bar redrawn
    // after a well was chosen) is shown on the widgets that show it now:
    // one of them may be open, or inside its own click.
    const QVariant built = target->property(kShape);
    if (built.isValid() && built.toString() == shape) {
        ShowMenuState(target);
        return;
    }
    target->setProperty(kShape, shape);
    for (QAction* a : target->actions()) {
        target->removeAction(a);
        // A submenu's own action belongs to the submenu and not to target, so it is passed over
        // here and goes with the submenu in the next loop. Actions that others own are only
        // removed.
        if (a->parent() == target)
            Retire(a);
    }
    for (QMenu* sub : target->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        Retire(sub);
    Fill(menu, target, actions, look);
}

UINT RegisterWindowMessage(const std::string& name)
{
    static std::mutex mutex;
    static std::map<std::string, UINT> registered;
    if (name.empty())
        return 0;
    std::lock_guard lock(mutex);
    auto [it, added] = registered.try_emplace(name, 0);
    // The size already counts the new name, so the first name gets 0xC000 and the second 0xC001; a
    // known name gets its earlier number back.
    if (added)
        it->second = 0xC000u + static_cast<UINT>(registered.size() - 1);
    return it->second;
}

} // namespace orvex::fw

namespace orvex::fw {

namespace {

PopupMenuRunner& Runner()
{
    static PopupMenuRunner runner;
    return runner;
}

// The plain counterpart of Fill, with no binding, look or marks. The command id is stored as the
// action's data, which RunPopupMenu reads back.
void FillQtMenu(QMenu& target, HMENU menu)
{
    const CMenu* source = CMenu::FromHandle(menu);
    if (!source)
        return;
    for (const MenuItem& item : source->Items()) {
        if (item.flags & MF_SEPARATOR) {
            target.addSeparator();
            continue;
        }
        if (item.popup) {
            QMenu* sub = target.addMenu(QString::fromStdString(item.text));
            FillQtMenu(*sub, item.popup);
            sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            continue;
        }
        QAction* a = target.addAction(QString::fromStdString(item.text));
        a->setData(item.id);
        a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        if (item.flags & MF_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
}

} // namespace

PopupMenuRunner SetPopupMenuRunner(PopupMenuRunner runner) { return std::exchange(Runner(), std::move(runner)); }

// Returns the chosen command id without sending it anywhere; 0 stands for an invalid menu, a
// dismissal or an owner that went meanwhile. An installed runner answers in place of the QMenu.
UINT RunPopupMenu(HMENU popup, int x, int y, QWidget* owner)
{
    if (!CMenu::IsMenu(popup))
        return 0;
    if (Runner())
        return Runner()(popup, x, y, owner);
    Guarded<QMenu> menu(owner);
    FillQtMenu(*menu, popup);
    QAction* chosen = menu->exec(QPoint(x, y));
    // menu is tested first: if the owner's destruction took it along during exec, chosen would
    // point to a deleted action.
    return menu && chosen ? chosen->data().toUInt() : 0;
}

} // namespace orvex::fw
