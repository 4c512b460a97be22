#pragma once

#include <QColor>
#include <QPalette>

namespace ripwell::Colors {

// The hierarchy of foreground and fill styles: each level is the window text colour at a lower
// opacity, so it works on light and dark palettes alike.
enum class Level { Primary, Secondary, Tertiary, Quaternary };

qreal opacity(Level level);

// The window text colour at the opacity of `level`, in `group` of `palette` (the application
// palette when none is given).
QColor hierarchical(Level level);
QColor hierarchical(Level level, const QPalette &palette, QPalette::ColorGroup group = QPalette::Active);

inline QColor primary(const QPalette &palette) { return hierarchical(Level::Primary, palette); }
inline QColor secondary(const QPalette &palette) { return hierarchical(Level::Secondary, palette); }
inline QColor tertiary(const QPalette &palette) { return hierarchical(Level::Tertiary, palette); }
inline QColor quaternary(const QPalette &palette) { return hierarchical(Level::Quaternary, palette); }

// The window text colour at exactly `fraction` opacity ("the primary colour at 8 %").
QColor primaryAt(const QPalette &palette, qreal fraction);

// The user's accent colour: the palette's highlight.
QColor accent();
QColor accent(const QPalette &palette);

// `color` with its alpha multiplied by `fraction`.
QColor withOpacity(QColor color, qreal fraction);

// Fixed colours the views use for states (done, warning, failure, favourite).
QColor green();
QColor orange();
QColor red();

} // namespace ripwell::Colors
