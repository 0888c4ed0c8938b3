// Menu resources: menus a module registers by id, loaded as new menu trees
// in the current resource module first (as dialog templates are found).
#pragma once

#include "Menu.h"

#include <string>
#include <vector>

// One item of a registered menu; a pop-up lists its items in children.
struct MenuTemplateItem {
    UINT flags = MF_STRING;
    UINT id = 0;
    std::string text;
    std::vector<MenuTemplateItem> children;
};

namespace orvex::fw {

// The module's menu of that id (a later registration replaces it).
void RegisterMenuResource(const std::string& module, int id, std::vector<MenuTemplateItem> items);
// A new pop-up menu built from the registered menu of that id: the current
// resource module's first, then any module's. Null when none is registered.
// The caller owns the handle (CMenu::Attach, or hand it on).
HMENU LoadMenuResource(int id);

} // namespace orvex::fw
