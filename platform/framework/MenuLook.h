// What a frame adds to a menu tree as it shows it: an item's picture and
// the items that a placeholder stands for.
#pragma once

#include "Menu.h"

#include <functional>
#include <string>
#include <vector>

class QIcon;

namespace orvex::fw {

struct MenuLook {
    // An item's picture; a null icon for none.
    std::function<QIcon(UINT id)> icon;
    // The items a placeholder stands for (separators among them); none: the
    // placeholder is shown.
    std::function<std::vector<MenuItem>(const MenuItem& item)> expand;
    // An item's prompt for the status bar; empty for none.
    std::function<std::string(UINT id)> prompt;
};

// BuildQtMenu with the frame's look.
void BuildQtMenu(HMENU menu, QWidget* target, CommandActions& actions, const MenuLook& look);

} // namespace orvex::fw
