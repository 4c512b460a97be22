/*
 * Fills an image and encodes it into memory without touching the disk; a format Qt can't write
 * gives an empty array.
 */
#include "support/SolidImage.h"

#include <QBuffer>
#include <QImage>

namespace ripwell::testsupport {

QByteArray solidImage(int width, int height, const char *format, const QColor &color, int quality)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

} // namespace ripwell::testsupport
