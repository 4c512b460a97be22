#pragma once

#include <QtGlobal>

namespace ripwell::gallery {

// The gallery's look, the same on every machine: Fusion under the program's own style, a fixed
// light or dark palette, the desktop's usual font (scaled by `fontScale`), no animations.
void fixLook(bool dark, qreal fontScale = 1.0);

} // namespace ripwell::gallery
