#pragma once

#include <QFont>

namespace ripwell::Typography {

// The text styles the views are written in, from the largest to the smallest.
enum class Style {
    Title,
    Title2,
    Title3,
    Headline,
    Body,
    Callout,
    Subheadline,
    Caption,
    Caption2,
};

// How much larger or smaller than the body text a style is (title ×1.6 … caption 2 ×0.77).
qreal scale(Style style);

// The font of `style`, derived from `base` (the application font when none is given), so that
// the user's font choice and size carry over to every style.
QFont font(Style style);
QFont font(Style style, const QFont &base);
// The style's size, in whatever unit the application font is given in, in a fixed-pitch family.
QFont monospaced(Style style);

// A font `points` large on the 13-point body scale the layouts were drawn for, in `weight`;
// used where a view asks for an explicit size ("34 pt, light") rather than a style.
QFont sized(qreal points, QFont::Weight weight = QFont::Normal);
QFont sized(qreal points, QFont::Weight weight, const QFont &base);

// The body text size the explicit point sizes of the layouts are relative to.
inline constexpr qreal kBodyPoints = 13.0;

} // namespace ripwell::Typography
