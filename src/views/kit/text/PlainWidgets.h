#pragma once

class QColor;
class QFrame;
class QLabel;
class QPalette;
class QPushButton;
class QString;
class QWidget;

namespace ripwell {

// A label that shows its text as it stands: titles, names and messages from outside are data,
// never markup.
QLabel *plainLabel(const QString &text, QWidget *parent);

// Gives a widget help text from outside or with line breaks: the tooltip shows it as it stands
// (never as markup), and assistive tools read the same words as its description, not the
// tooltip's markup.
void setPlainToolTip(QWidget *widget, const QString &text);

// Names a value shown beside the title of its row by both, as the eye reads them: "Size: ≈ 57 MB",
// "Folder: /home/ana/Music". Named by its title alone, the value itself is never heard; kept as
// a description, not every screen reader speaks it. Call again whenever the value changes.
void nameByRowAndValue(QWidget *value, const QString &title, const QString &text);

// A thin horizontal line between parts of a sheet.
QFrame *divider(QWidget *parent);

// Colours a label's or field's text without touching the rest of its palette; disabled, the
// text takes the style's disabled colour at the same opacity.
void setTextColor(QWidget *widget, const QColor &color);
// Lets what is behind a field or text box show through it, so that its text reads as text on the
// surface it sits on. Done in its palette rather than a style sheet: a style sheet fixes every
// colour of the widget as it was, and a switch from light to dark would leave dark text behind.
void makeSeeThrough(QWidget *field);

// Keeps the placeholder of every field in the program readable: the application palette's
// placeholder colour is shaded to read as text on every surface of the palette, now and again
// whenever the palette changes (a switch between light and dark, a new desktop palette). Call
// once, after the style is set.
void keepPlaceholdersReadable();

// Fills a screen's main action with the accent colour of `palette`, text in its highlighted-text
// colour. Drawn from a style sheet: styles such as Fusion lighten and wash out a dark button
// colour, which leaves white text on a pale fill. Call again when the palette changes.
void fillWithAccent(QPushButton *button, const QPalette &palette);

// The prominent style of a screen's or sheet's main action: filled with the accent colour now
// and again whenever the palette changes (a theme switch).
void makeProminent(QPushButton *button);

// The style's standard space between two push buttons side by side (never 0: a style that
// leaves it to the layout gets the usual 6 pixels).
int standardButtonSpacing(const QWidget *widget);

// Commits the value of the field being edited, so that what follows (a rip) takes what the user
// typed: a line edit that loses the focus reports its text as finished, and an item view's
// editor hands its value to the model.
void commitFocusedEditor();

// Gives `widget` a grey in place of the accent while it is disabled (a slider's filled groove,
// a checked segment), also after theme changes: palettes that use one highlight for every state
// would otherwise leave a disabled control in full colour.
void dimAccentWhenDisabled(QWidget *widget);
// Esc and the desktop's Close shortcut (Ctrl+W) close `window` as its close button does.
void addCloseShortcuts(QWidget *window);

} // namespace ripwell
