#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace ripwell {

namespace Icons {

// The icon for one of the symbol names the views are written with ("opticaldisc", "eject",
// "speaker.wave.2.fill" …): the desktop's icon theme first, then the Adwaita theme, then the
// drawing that ships with the program for every symbol. The icon is monochrome and takes its colour from the
// application palette when drawn (window text; highlighted text when selected; the disabled
// text colour when disabled), so it reads on light and dark themes. A null icon for a name that
// isn't known.
QIcon get(const QString &symbol);

// Every symbol name `get` knows, in a stable order.
QStringList symbols();

// The icon of `symbol` as a pixmap of `size` (device-independent pixels) in `color`.
QPixmap pixmap(const QString &symbol, const QSize &size, const QColor &color, qreal devicePixelRatio = 1.0);

} // namespace Icons

// `icon` drawn at `size` (device-independent pixels) with every pixel recoloured to `color`,
// keeping the drawing's own transparency. Cached, so a delegate may call it for every row.
QPixmap tintedPixmap(const QIcon &icon, const QSize &size, const QColor &color, qreal devicePixelRatio = 1.0);

} // namespace ripwell
