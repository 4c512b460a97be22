#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ripwell::gallery {

// The gallery's look, the same on every machine: Fusion under the program's own style, a fixed
// light or dark palette, the desktop's usual font (scaled by `fontScale`), no animations.
void fixLook(bool dark, qreal fontScale = 1.0);

// The colour schemes the look comes in: "light", "dark" (a desktop's dark scheme with a light
// accent) and "darker" (the theme tool's own darker scheme, read from its file: a dark accent and
// buttons lighter than the window).
QStringList schemeNames();
// The look in the scheme named `scheme`, or in the scheme of the theme tool's file at the path
// `scheme` (ending in ".conf"); false, changing nothing, for a name not in schemeNames() or a
// scheme file that can't be read.
bool fixLook(const QString &scheme, qreal fontScale = 1.0);

} // namespace ripwell::gallery
