/*
 * Derives the fonts of the views from a base font, by default the application's, by multiplying
 * its size. Named styles take their factor from a table, explicit sizes from their ratio to the
 * 13-point body, and both go through one helper that works on a copy of the base.
 */
#include "views/kit/text/Typography.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace ripwell::Typography {

namespace {

QFont scaled(const QFont &base, qreal factor)
{
    QFont font = base;
    // A font set in pixels reports no point size; scale whichever unit it was given in.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * factor);
    else if (base.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(base.pixelSize() * factor)));
    return font;
}

} // namespace

qreal scale(Style style)
{
    switch (style) {
    case Style::Title:
        return 1.6;
    case Style::Title2:
        return 1.3;
    case Style::Title3:
        return 1.15;
    case Style::Headline:
        return 1.0;
    case Style::Body:
        return 1.0;
    case Style::Callout:
        return 0.92;
    case Style::Subheadline:
        return 0.85;
    case Style::Caption:
        return 0.85;
    case Style::Caption2:
        return 0.77;
    }
    return 1.0;
}

QFont font(Style style)
{
    return font(style, QGuiApplication::font());
}

QFont font(Style style, const QFont &base)
{
    QFont result = scaled(base, scale(style));
    if (style == Style::Headline)
        result.setWeight(QFont::DemiBold);
    return result;
}

QFont sized(qreal points, QFont::Weight weight)
{
    return sized(points, weight, QGuiApplication::font());
}

QFont sized(qreal points, QFont::Weight weight, const QFont &base)
{
    // 34 points give a factor of 34 / 13 ≈ 2.62, so a 10-point base becomes about 26.2 points.
    QFont result = scaled(base, points / kBodyPoints);
    result.setWeight(weight);
    return result;
}

QFont monospaced(Style style)
{
    QFont mono = font(style);
    // Only the family is taken from the system's fixed font; size and weight stay those of the
    // style.
    mono.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    return mono;
}

} // namespace ripwell::Typography
