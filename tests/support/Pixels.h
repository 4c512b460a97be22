#pragma once

#include "views/kit/look/Colors.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace ripwell::testsupport {

// The share (0 … 1) of `widget`'s drawn pixels within `tolerance` of `color` per channel: whether
// a button is filled with the accent, whether a control drew anything.
inline double shareOfColor(QWidget *widget, const QColor &color, int tolerance = 12)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return 0;
    qint64 close = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor seen = QColor::fromRgba(image.pixel(x, y));
            close += qAbs(seen.red() - color.red()) <= tolerance && qAbs(seen.green() - color.green()) <= tolerance
                && qAbs(seen.blue() - color.blue()) <= tolerance;
        }
    }
    return double(close) / (image.width() * image.height());
}

// How many pixels of `widget` change, by at least `ratio` of contrast, when `focused` (the widget
// or a control in it) takes the keyboard focus by Tab: the focus mark, as far as an eye can tell
// it from what was there. -1 when `focused` could not take the focus.
inline int focusMarkPixels(QWidget *widget, QWidget *focused, qreal ratio)
{
    if (QWidget *holder = focused->window()->focusWidget())
        holder->clearFocus();
    const QImage before = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    focused->setFocus(Qt::TabFocusReason);
    if (!focused->hasFocus())
        return -1;
    const QImage after = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (before.size() != after.size())
        return -1;
    int changed = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const QRgb was = before.pixel(x, y);
            const QRgb now = after.pixel(x, y);
            changed += was != now && Colors::contrastRatio(QColor::fromRgb(now), QColor::fromRgb(was)) >= ratio;
        }
    }
    return changed;
}

} // namespace ripwell::testsupport
