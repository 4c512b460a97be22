#include "views/kit/covers/ThumbnailCache.h"

#include "views/kit/covers/ImageDecoding.h"

namespace ripwell {

ThumbnailCache::ThumbnailCache() : m_images(kCostLimit)
{
}

ThumbnailCache &ThumbnailCache::shared()
{
    // Made once on first use, whichever view draws a cover first.
    static ThumbnailCache cache;
    return cache;
}

QImage ThumbnailCache::image(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    if (const QImage *hit = m_images.object(bytes))
        return *hit;
    QImage decoded = decodeThumbnail(bytes, kCoverThumbnailPixels);
    if (decoded.isNull())
        return {};
    // A cover bigger than the whole cache is still shown, just not kept.
    const qint64 cost = qMax<qint64>(1, decoded.sizeInBytes());
    if (cost <= kCostLimit)
        m_images.insert(bytes, new QImage(decoded), cost);
    return decoded;
}

bool ThumbnailCache::contains(const QByteArray &bytes) const
{
    return m_images.contains(bytes);
}

} // namespace ripwell
