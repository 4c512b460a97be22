#pragma once

class QWidget;

namespace ripwell {

// Scrolls every scroll view that holds the control taking the keyboard focus so that the control
// shows, whichever way the focus came (Tab from outside the view, a shortcut, a screen reader,
// the program itself). Qt's scroll views follow Tab only from a control inside them: Tab from a
// table into a scrolled panel left the panel's first control above its edge, focused and unseen.
// A click needs no scrolling, and a window or pop-up giving the focus back leaves the views where
// the user left them. Call it once at start.
void keepFocusInView();

// Whether `widget` shows inside the view port of every scroll view that holds it (wholly, or
// filling the view port where it is larger), and in its window.
bool isInView(const QWidget *widget);

} // namespace ripwell
