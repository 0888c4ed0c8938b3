/*
 * Keeps menu templates in one process-wide table, by module and then by id, and builds a new menu
 * tree from one at each load. Items are copied level by level, so changing a loaded menu leaves
 * its template as it was.
 */
#include "MenuResources.h"

#include "ModuleScope.h"

#include <map>

namespace orvex::fw {

namespace {

std::map<std::string, std::map<int, std::vector<MenuTemplateItem>>>& Menus()
{
    static std::map<std::string, std::map<int, std::vector<MenuTemplateItem>>> menus;
    return menus;
}

const std::vector<MenuTemplateItem>* Find(int id)
{
    auto& all = Menus();
    if (auto m = all.find(CurrentResourceModule()); m != all.end())
        if (auto t = m->second.find(id); t != m->second.end())
            return &t->second;
    // The map is sorted, so when several other modules have the id, the first by module name wins.
    for (auto& [module, byId] : all)
        if (auto t = byId.find(id); t != byId.end())
            return &t->second;
    return nullptr;
}

void Fill(CMenu& menu, const std::vector<MenuTemplateItem>& items)
{
    for (const MenuTemplateItem& item : items) {
        if (item.flags & MF_POPUP) {
            CMenu popup;
            popup.CreatePopupMenu();
            Fill(popup, item.children);
            // Detach hands the pop-up over to the new item; without it popup's destructor would
            // destroy the sub-menu at the end of this block.
            menu.AppendMenu(item.flags, reinterpret_cast<uintptr_t>(popup.Detach()), item.text);
        } else {
            menu.AppendMenu(item.flags, item.id, item.text);
        }
    }
}

} // namespace

void RegisterMenuResource(const std::string& module, int id, std::vector<MenuTemplateItem> items)
{
    Menus()[module][id] = std::move(items);
}

HMENU LoadMenuResource(int id)
{
    const std::vector<MenuTemplateItem>* items = Find(id);
    if (!items)
        return nullptr;
    CMenu menu;
    menu.CreatePopupMenu();
    Fill(menu, *items);
    return menu.Detach();
}

} // namespace orvex::fw
