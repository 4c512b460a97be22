#pragma once

#include <QColor>
#include <QList>
#include <QPalette>

namespace ripwell::Colors {

// The hierarchy of foreground and fill styles: each level is the window text colour at a lower
// opacity, so it works on light and dark palettes alike. The secondary level is text: its
// opacity rises, in a palette that needs it, until it reads on every surface of the palette,
// and it stays below the primary's.
enum class Level { Primary, Secondary, Tertiary, Quaternary };

qreal opacity(Level level);

// The window text colour at the opacity of `level`, in `group` of `palette` (the application
// palette when none is given).
QColor hierarchical(Level level);
QColor hierarchical(Level level, const QPalette &palette, QPalette::ColorGroup group = QPalette::Active);

inline QColor primary(const QPalette &palette)
{
    return hierarchical(Level::Primary, palette);
}
inline QColor secondary(const QPalette &palette)
{
    return hierarchical(Level::Secondary, palette);
}
inline QColor tertiary(const QPalette &palette)
{
    return hierarchical(Level::Tertiary, palette);
}
inline QColor quaternary(const QPalette &palette)
{
    return hierarchical(Level::Quaternary, palette);
}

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

// The panels, cards and sections text sits on are the window under a tint of the text colour at
// up to this opacity.
inline constexpr qreal kDeepestTint = 0.08;

// The surfaces text is drawn on in `palette`: the window, fields and lists, and the window under a tint of up to kDeepestTint (panels, cards).
QList<QColor> textSurfaces(const QPalette &palette);
// `color` shaded just enough to reach `ratio` on every surface of `palette`; opaque.
QColor readableOnSurfaces(const QColor &color, const QPalette &palette, qreal ratio = kTextContrast);
// `color` as it shows drawn on the opaque `background`.
QColor over(const QColor &color, const QColor &background);
// `color` at `fraction` opacity on `background`, or as much more opaque as it takes to read as
// text there (at most fully opaque): for lines faded on a selection, whose colours are the scheme's.
QColor faded(const QColor &color, qreal fraction, const QColor &background);
// The colour of a field's placeholder in `group` of `palette`: the text colour half faded, as
// placeholders usually are, shaded to read as text on every surface of the palette.
QColor placeholder(const QPalette &palette, QPalette::ColorGroup group = QPalette::Active);
// The scheme's link colour, shaded to read as text on every surface.
QColor link(const QPalette &palette);

// The colours the views use for states (done, warning, failure, favourite, kept files), in a
// shade that reads as text on every surface of `palette` (the application palette when none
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
