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

// The contrast body text needs against its background (WCAG AA).
inline constexpr qreal kTextContrast = 4.5;

// Relative luminance of `color` (0 black … 1 white), as contrast ratios are defined with.
qreal luminance(const QColor &color);
// The contrast ratio (1 … 21) of `foreground` drawn on `background`; a translucent foreground is
// blended onto the background first.
qreal contrastRatio(const QColor &foreground, const QColor &background);
// `color` blended onto `background`, then darkened (on a light background) or lightened (on a
// dark one) just enough to reach `ratio` against it. Opaque.
QColor readable(const QColor &color, const QColor &background, qreal ratio = kTextContrast);

// The colours the views use for states (done, warning, failure, favourite, kept files), in a
// shade that reads as text on the window colour of `palette` (the application palette when none
// is given): darker on light themes, lighter on dark ones.
QColor green();
QColor orange();
QColor red();
QColor yellow();
QColor green(const QPalette &palette);
QColor orange(const QPalette &palette);
QColor red(const QPalette &palette);
QColor yellow(const QPalette &palette);

// The secondary colour in a shade that still reads as text on `role` of `palette`: for hints
// that stand in for a missing value, which must not look disabled.
QColor readableSecondary(const QPalette &palette, QPalette::ColorRole role = QPalette::Window);
// The tertiary colour likewise, for the faintest text that must still be read (a detail line, a
// track still waiting).
QColor readableTertiary(const QPalette &palette, QPalette::ColorRole role = QPalette::Window);

} // namespace ripwell::Colors
