#pragma once

class QWidget;

namespace ripwell {

// Where the keyboard starts in a step of a sheet that was just shown: the step's default button
// when it can be pressed, otherwise its first control that Tab reaches. Returns the widget given
// the focus, or none when the step has no control at all.
QWidget *focusNextAction(QWidget *step);

} // namespace ripwell
