/*
 * Turns encoded picture bytes into an upright thumbnail, working out the memory needed from the
 * size the reader reports before any pixels are read.
 */
#include "views/kit/covers/ImageDecoding.h"

#include <QBuffer>
#include <QImageReader>

namespace ripwell {

QImage decodeThumbnail(const QByteArray &bytes, int maxPixelSize)
{
    if (bytes.isEmpty() || maxPixelSize < 1)
        return {};

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};

    // Formats that scale while decoding (JPEG) only ever hold the small picture; the others
    // decode in full first, so their full size counts against the limit.
    const QSize stored = reader.size();
    if (stored.isValid()) {
        QSize decoded = stored;
        if (stored.width() > maxPixelSize || stored.height() > maxPixelSize) {
            // The reader scales before it turns, so the target is worked out upright and swapped
            // back: 4000 by 3000 stored sideways gives 600 by 800 upright, requested as 800 by
            // 600. A 270-degree turn contains this flag too.
            const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
            const QSize upright = turned ? stored.transposed() : stored;
            const QSize target = upright.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio);
            const QSize scaled = turned ? target.transposed() : target;
            reader.setScaledSize(scaled);
            if (reader.supportsOption(QImageIOHandler::ScaledSize))
                decoded = scaled;
        }
        // Four bytes a pixel, multiplied in 64 bits so that huge sides can't overflow; 8192 by
        // 8192 just passes.
        if (qint64(decoded.width()) * decoded.height() * 4 > kDecodeAllocationLimit)
            return {};
    }

    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Still needed for a picture whose size wasn't known before reading.
    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace ripwell
