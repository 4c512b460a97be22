#pragma once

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

} // namespace ripwell::testsupport
