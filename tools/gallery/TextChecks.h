#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace ripwell::gallery {

// One run of text as a widget under the screen painted it.
struct DrawnText {
    QWidget *widget = nullptr; // the widget (or view port) that painted it
    QString text;
    QRectF rect;    // where its glyphs go, in the screen's coordinates
    QRectF visible; // the part of the screen its painter's clip left it then
    QColor color;   // the pen, with the painter's opacity
    QFont font;
};

// Every text the visible widgets under `screen` paint, in painting order: the screen is painted
// once more into a device that records text instead of drawing it.
std::vector<DrawnText> drawnTexts(QWidget *screen);

// The colour most of `area` of `picture` shows, leaving out the pixels of the opaque `ink` (the
// glyphs themselves, which may outnumber any one shade of a gradient behind them): the surface
// under a run of text.
QColor surfaceColor(const QImage &picture, const QRect &area, const QColor &ink = QColor());

// Text of 18 points, or 14 points bold, and larger, which reads at a lower contrast.
bool isLargeText(const QFont &font);

// The texts under `screen` whose colour, against the colour the shown `picture` has behind them,
// stays below 4.5:1 (3:1 for large text). Texts of disabled controls are left out, as nothing
// can be done with them. One line per fault.
QStringList lowContrastTexts(QWidget *screen, const QImage &picture);

// The labels, buttons, fields, pop-ups, cells and painted texts under `screen` that show part of
// their text with no sign of it: cut at an edge, a wrapped label with more lines than room for
// them, a button's title reaching its frame, a field
// not being edited scrolled past its start, or a text shortened with "…" whose whole text is
// neither its tooltip nor its accessible name. One line per fault.
QStringList cutTexts(QWidget *screen);

} // namespace ripwell::gallery
