#pragma once

namespace ripwell {

// Return and the keypad's Enter press the focused button, as Space does, in every window of the
// program: a tool button of the toolbar or the player bar, a push button of a window that has no
// default button, a button of a sheet or an alert, a cover tile, a link. Qt leaves those keys to
// the window's default button, which a main window doesn't have, so without this rule only Space
// pressed most of them. A button whose click opens its menu opens it. A check box or a radio
// button keeps Qt's behaviour: Space switches it, Return goes on to the window's default button
// (in a sheet: what it is for), as it does in a field.
//
// Installed once on the application when it starts, before any window shows; a second call does
// nothing.
void installButtonKeys();

} // namespace ripwell
