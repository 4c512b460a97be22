#pragma once

class QLineEdit;
class QString;

namespace ripwell {

// A field that isn't being edited shows the start of its value. A line edit scrolls to its
// cursor, which setting the text and a Tab through the field both leave at the end, so a long
// title would read from its last letters. Once kept, the field goes back to its start whenever
// the focus leaves it for another control (not while a menu or another window has it: the edit
// goes on there).
void keepStartInView(QLineEdit *field);

// Shows the start of `field` unless it is being edited: for text set from elsewhere.
void showStart(QLineEdit *field);

// A field that reads as a heading until it is edited: while it isn't being edited, a text too
// long for it ends in "…", never cut mid-word, and shows whole as the tooltip. Editing it shows
// the field as it is. Keeps the start in view too.
void elideWhenIdle(QLineEdit *field);
// The text of `field` as it is drawn while it isn't being edited.
QString idleText(const QLineEdit *field);

} // namespace ripwell
