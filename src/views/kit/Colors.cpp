/*
 * Builds shades by changing only the alpha of a palette colour, so the hue follows the theme,
 * while the state colours at the end are fixed.
 */
#include "views/kit/Colors.h"

#include <QGuiApplication>

namespace ripwell::Colors {

qreal opacity(Level level)
{
    switch (level) {
    case Level::Primary: return 0.85;
    case Level::Secondary: return 0.5;
    case Level::Tertiary: return 0.26;
    case Level::Quaternary: return 0.1;
    }
    // Reached only by a value outside the enumerators, which then leaves the colour's alpha
    // unscaled.
    return 1.0;
}

QColor hierarchical(Level level)
{
    return hierarchical(level, QGuiApplication::palette());
}

QColor hierarchical(Level level, const QPalette &palette, QPalette::ColorGroup group)
{
    return withOpacity(palette.color(group, QPalette::WindowText), opacity(level));
}

QColor primaryAt(const QPalette &palette, qreal fraction)
{
    QColor color = palette.color(QPalette::WindowText);
    // Replaces the palette colour's own alpha, where withOpacity scales it.
    color.setAlphaF(float(qBound(0.0, fraction, 1.0)));
    return color;
}

QColor accent()
{
    return accent(QGuiApplication::palette());
}

QColor accent(const QPalette &palette)
{
    // Reads the Active group so the accent stays the same in an unfocused window.
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor withOpacity(QColor color, qreal fraction)
{
    // Alpha 0.8 at fraction 0.5 gives 0.4; the clamp keeps fractions above 1 within setAlphaF's
    // range.
    color.setAlphaF(float(qBound(0.0, color.alphaF() * fraction, 1.0)));
    return color;
}

QColor green() { return QColor(0x28, 0xa7, 0x45); }
QColor orange() { return QColor(0xf0, 0x8a, 0x00); }
QColor red() { return QColor(0xe0, 0x2f, 0x2f); }

} // namespace ripwell::Colors
