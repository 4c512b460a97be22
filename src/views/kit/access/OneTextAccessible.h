#pragma once

class QPlainTextEdit;

namespace ripwell {

// Shows a read-only text view (a path, a licence) to assistive tools as one text: its name, its
// text, its caret and selection, with nothing inside it. A scroll view otherwise brings along its
// view port and scroll-bar holders as unnamed fillers, the first of which reads as focused
// whenever the text is: two focused objects, one of them nameless. An interface made for the view
// before (as Qt makes one at each change while an assistive tool listens) is replaced.
void readAsOneText(QPlainTextEdit *text);

} // namespace ripwell
