/*
 * Derives the colours of the views from a palette and shades them until they can be read. Contrast
 * is measured by blending a translucent colour onto its background and comparing luminances. The
 * shading functions try small steps and return the first candidate that passes, so a colour
 * changes no more than it must. Those for several surfaces demand the ratio on the window, the
 * base and the tinted window together.
 */
#include "views/kit/look/Colors.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace ripwell::Colors {

qreal opacity(Level level)
{
    switch (level) {
    case Level::Primary:
        return 0.85;
    case Level::Secondary:
        return 0.5;
    case Level::Tertiary:
        return 0.26;
    case Level::Quaternary:
        return 0.1;
    }
    // Reached only by a value outside the enumeration, since each level returns above.
    return 1.0;
}

QColor hierarchical(Level level)
{
    return hierarchical(level, QGuiApplication::palette());
}

QColor hierarchical(Level level, const QPalette &palette, QPalette::ColorGroup group)
{
    const QColor text = palette.color(group, QPalette::WindowText);
    // The other levels keep their fixed opacity, whatever contrast that gives.
    if (level != Level::Secondary)
        return withOpacity(text, opacity(level));
    // Secondary text: as faint as the level asks, unless a surface of the palette needs more.
    const QList<QColor> surfaces = textSurfaces(palette);
    // Black text on a white window and base has a ratio of about 4.0 at 0.5; white alone would
    // pass at 0.54, but the tinted surface raises the result to 0.55. The surfaces are those of
    // the active group, even when the text colour comes from another.
    for (qreal fraction = opacity(level); fraction < opacity(Level::Primary); fraction += 0.01) {
        const QColor candidate = withOpacity(text, fraction);
        if (std::all_of(surfaces.begin(), surfaces.end(),
                        [&](const QColor &surface) { return contrastRatio(candidate, surface) >= kTextContrast; }))
            return candidate;
    }
    // No step passed, so take 0.84, the strongest opacity that still ranks below the primary's
    // 0.85.
    return withOpacity(text, opacity(Level::Primary) - 0.01);
}

QColor primaryAt(const QPalette &palette, qreal fraction)
{
    QColor color = palette.color(QPalette::WindowText);
    // Replaces the alpha outright, whereas withOpacity multiplies the one the colour already has.
    color.setAlphaF(float(qBound(0.0, fraction, 1.0)));
    return color;
}

QColor accent()
{
    return accent(QGuiApplication::palette());
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor withOpacity(QColor color, qreal fraction)
{
    color.setAlphaF(float(qBound(0.0, color.alphaF() * fraction, 1.0)));
    return color;
}

qreal luminance(const QColor &color)
{
    // Undoes the sRGB encoding, which is linear near black and a power curve above, because the
    // weights below apply to linear light.
    const auto channel = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

namespace {

// The background's own alpha is ignored and the result is opaque, so callers pass an opaque
// background.
QColor blended(const QColor &color, const QColor &background)
{
    const qreal a = color.alphaF();
    const QColor fg = color.toRgb();
    const QColor bg = background.toRgb();
    return QColor::fromRgbF(float(fg.redF() * a + bg.redF() * (1 - a)), float(fg.greenF() * a + bg.greenF() * (1 - a)),
                            float(fg.blueF() * a + bg.blueF() * (1 - a)));
}

QColor mixed(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

QColor windowColor(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Window);
}

} // namespace

qreal contrastRatio(const QColor &foreground, const QColor &background)
{
    // The 0.05 keeps the divisor above zero for black and limits the ratio to 1.05 / 0.05 = 21.
    const qreal a = luminance(blended(foreground, background)) + 0.05;
    const qreal b = luminance(background) + 0.05;
    // The lighter one goes on top, so the ratio is at least 1 whichever of the two is the text.
    return a > b ? a / b : b / a;
}

QColor readable(const QColor &color, const QColor &background, qreal ratio)
{
    const QColor start = blended(color, background);
    // Away from the background: towards black on a light one, towards white on a dark one.
    const QColor target = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    // Step 0 is the blended colour itself, so one that already reads isn't shaded. At a luminance
    // of 0.18 black gives 4.6 and white about 4.57, so the chosen end can meet the default ratio
    // on either side of the threshold.
    for (int step = 0; step <= 50; ++step) {
        const QColor candidate = mixed(start, target, step / 50.0);
        if (contrastRatio(candidate, background) >= ratio)
            return candidate;
    }
    // Only a ratio beyond what black or white can give on this background leads here.
    return target;
}

QList<QColor> textSurfaces(const QPalette &palette)
{
    const QColor window = windowColor(palette);
    // The tint is blended to an opaque colour first, because contrastRatio doesn't blend a
    // translucent background.
    return {window, palette.color(QPalette::Active, QPalette::Base), blended(primaryAt(palette, kDeepestTint), window)};
}

QColor readableOnSurfaces(const QColor &color, const QPalette &palette, qreal ratio)
{
    const QList<QColor> surfaces = textSurfaces(palette);
    const QColor window = windowColor(palette);
    const QColor start = blended(color, window);
    // The window alone decides the direction, and each candidate must then pass on all surfaces at
    // once.
    const QColor target = luminance(window) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    for (int step = 0; step <= 100; ++step) {
        const QColor candidate = mixed(start, target, step / 100.0);
        if (std::all_of(surfaces.begin(), surfaces.end(),
                        [&](const QColor &surface) { return contrastRatio(candidate, surface) >= ratio; }))
            return candidate;
    }
    // The end colour is the answer even when it misses the ratio on one of the surfaces.
    return target;
}

QColor over(const QColor &color, const QColor &background)
{
    return blended(color, background);
}

QColor faded(const QColor &color, qreal fraction, const QColor &background)
{
    // Each try starts from the original colour, so the steps don't multiply up. A fraction of 1 or
    // more skips the loop and returns the colour as given.
    for (qreal opacity = fraction; opacity < 1.0; opacity += 0.01) {
        const QColor candidate = withOpacity(color, opacity);
        if (contrastRatio(candidate, background) >= kTextContrast)
            return candidate;
    }
    return color;
}

QColor placeholder(const QPalette &palette, QPalette::ColorGroup group)
{
    // Half opacity is only the starting point: it is blended onto the window and then shaded, so
    // the result is opaque.
    return readableOnSurfaces(withOpacity(palette.color(group, QPalette::Text), 0.5), palette);
}

QColor link(const QPalette &palette)
{
    return readableOnSurfaces(palette.color(QPalette::Active, QPalette::Link), palette);
}

// The hues of the state colours; each is shaded for the surfaces it is drawn on.
QColor green(const QPalette &palette)
{
    return readableOnSurfaces(QColor(0x28, 0xa7, 0x45), palette);
}
QColor orange(const QPalette &palette)
{
    return readableOnSurfaces(QColor(0xf0, 0x8a, 0x00), palette);
}
QColor red(const QPalette &palette)
{
    return readableOnSurfaces(QColor(0xe0, 0x2f, 0x2f), palette);
}
QColor yellow(const QPalette &palette)
{
    return readableOnSurfaces(QColor(0xf5, 0xc2, 0x11), palette);
}
QColor green()
{
    return green(QGuiApplication::palette());
}
QColor orange()
{
    return orange(QGuiApplication::palette());
}
QColor red()
{
    return red(QGuiApplication::palette());
}
QColor yellow()
{
    return yellow(QGuiApplication::palette());
}

QColor readableSecondary(const QPalette &palette, QPalette::ColorRole role)
{
    // The secondary colour was checked against the usual surfaces only; this also covers a role
    // outside them, and makes the colour opaque.
    return readable(secondary(palette), palette.color(QPalette::Active, role));
}

QColor readableTertiary(const QPalette &palette, QPalette::ColorRole role)
{
    // The tertiary level isn't raised by hierarchical: black at 0.26 on white has a ratio of about
    // 1.9, so it is darkened here until it passes.
    return readable(tertiary(palette), palette.color(QPalette::Active, role));
}

} // namespace ripwell::Colors
