#pragma once

class QWidget;

namespace ripwell {

// Where the keyboard starts in a step of a sheet that was just shown: the step's default button
// when it can be pressed, otherwise its first control that Tab reaches. Returns the widget given
// the focus, or none when the step has no control at all.
QWidget *focusNextAction(QWidget *step);

// Where the keyboard goes when `screen` comes to the front in place of the one that had it: the
// screen itself when it takes the focus (a grid, at its current item), else the control of it
// that had the focus last when that one still shows, else its first control that Tab reaches,
// else, when it has none, the window's first control. Returns the widget given the focus, or none.
QWidget *focusShownScreen(QWidget *screen);

// Gives the keyboard back to `window` once what covered it (a sheet; a chooser or an alert through
// FocusReturn) closed: to `previous` when
// it still shows and can take it, else to the first control that Tab reaches in the nearest part
// of the window round `previous` (its screen, where the work it started goes on), else to the
// window's first control; and asks
// for the window to be active again unless another of the program's windows is. Returns the
// widget given the focus, or none.
QWidget *returnFocus(QWidget *window, QWidget *previous);

} // namespace ripwell
