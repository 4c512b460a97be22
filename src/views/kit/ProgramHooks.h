#pragma once

class QStyle;

namespace ripwell {

// What every window of the program follows, installed on the application once it exists and
// before any window shows: the style drawn over `baseStyle` (the desktop's when none is given),
// with focus marks everyone can see and room around button titles that grows with the font;
// Return pressing the focused button; placeholders that read; the lists of file dialogs and
// pop-ups, and focus only where it is, as a screen reader needs them; the focused control kept in
// view. The program and the screen gallery both start with it, so the gallery shows the program's
// windows as they are.
void installProgramHooks(QStyle *baseStyle = nullptr);

} // namespace ripwell
