#pragma once

class QLineEdit;

namespace ripwell {

// A field that isn't being edited shows the start of its value. A line edit scrolls to its
// cursor, which setting the text and a Tab through the field both leave at the end, so a long
// title would read from its last letters. Once kept, the field goes back to its start whenever
// the focus leaves it for another control (not while a menu or another window has it: the edit
// goes on there).
void keepStartInView(QLineEdit *field);

// Shows the start of `field` unless it is being edited: for text set from elsewhere.
void showStart(QLineEdit *field);

} // namespace ripwell
