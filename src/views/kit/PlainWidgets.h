#pragma once

class QColor;
class QFrame;
class QLabel;
class QString;
class QWidget;

namespace ripwell {

// A label that shows its text as it stands: titles, names and messages from outside are data,
// never markup.
QLabel *plainLabel(const QString &text, QWidget *parent);

// A thin horizontal line between parts of a sheet.
QFrame *divider(QWidget *parent);

// Colours a label's or field's text without touching the rest of its palette.
void setTextColor(QWidget *widget, const QColor &color);

} // namespace ripwell
