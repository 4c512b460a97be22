#include "engine/Artwork.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace ripwell {

namespace {

// Whether a picture of the size its header states is too large to decode. A size not known
// before decoding is left to the allocation limit.
bool exceedsArtworkPixelLimit(const QSize &stated)
{
    return stated.isValid() && qint64(stated.width()) * qint64(stated.height()) > kMaxArtworkSourcePixels;
}

} // namespace

std::optional<QImage> decodeImageScaled(const QByteArray &imageData, int maxPixelSize)
{
    if (imageData.isEmpty() || maxPixelSize < 1)
        return std::nullopt;

    QBuffer in;
    in.setData(imageData);
    in.open(QIODevice::ReadOnly);
    // The limit is one for the whole process; it is set once, before the first decode here.
    static const bool limited = [] {
        QImageReader::setAllocationLimit(kArtworkAllocationLimitMB);
        return true;
    }();
    Q_UNUSED(limited);
    QImageReader reader(&in);
    // The whole image is decoded (never an embedded preview) and turned upright first, so the
    // size limit applies to the picture as it is seen.
    reader.setAutoTransform(true);
    // The header's size, asked before anything is decoded: a picture claiming more than the
    // limit is refused outright, however few bytes it takes.
    const QSize stored = reader.size();
    if (exceedsArtworkPixelLimit(stored))
        return std::nullopt;
    // A large image is scaled while it is decoded (JPEG decodes straight to a fraction of its
    // size), which keeps a huge cover within memory and under the reader's allocation limit; the
    // size is the stored one, before turning.
    if (stored.isValid() && (stored.width() > maxPixelSize || stored.height() > maxPixelSize)) {
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize upright = turned ? stored.transposed() : stored;
        const QSize target = upright.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio);
        reader.setScaledSize(turned ? target.transposed() : target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;

    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QByteArray> artworkJPEG(QImage image, int maxPixelSize)
{
    if (image.isNull() || maxPixelSize < 1)
        return std::nullopt;
    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    // JPEG has no transparency: see-through parts of a cover are laid on white, not left to
    // whatever colour the transparent pixels happen to hold.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = std::move(flat);
    }

    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(kArtworkJPEGQuality);
    if (!writer.write(image) || jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

std::optional<QByteArray> makeArtworkJPEG(const QByteArray &imageData, int maxPixelSize)
{
    std::optional<QImage> decoded = decodeImageScaled(imageData, maxPixelSize);
    if (!decoded)
        return std::nullopt;
    return artworkJPEG(std::move(*decoded), maxPixelSize);
}

std::optional<QSize> imagePixelSize(const QByteArray &imageData)
{
    if (imageData.isEmpty())
        return std::nullopt;
    QBuffer in;
    in.setData(imageData);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    if (!reader.canRead())
        return std::nullopt;
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        // Some formats only tell their size once decoded.
        const QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        size = image.size();
    }
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

} // namespace ripwell
