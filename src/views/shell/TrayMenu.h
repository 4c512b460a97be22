#pragma once

#include <functional>

class QMenu;

namespace ripwell {

class PlayerModel;

// The tray icon's menu: what plays and the player's commands, then "Show Ripwell" and "Quit".
// Built afresh each time it opens, so it shows the player as it is at that moment; each action
// belongs to the menu and acts on the player it was built for.
namespace TrayMenu {

struct Commands {
    std::function<void()> showWindow;
    std::function<void()> quit;
};

// Empties `menu` and fills it. Without a player, or with an empty queue, only the two commands
// of the application remain.
void build(QMenu &menu, PlayerModel *player, const Commands &commands);

// Makes `menu` rebuild itself through `build` each time it is about to show.
void rebuildOnShow(QMenu &menu, std::function<PlayerModel *()> player, Commands commands);

} // namespace TrayMenu

} // namespace ripwell
