#include "views/kit/CoverCache.h"

#include "views/kit/ImageDecoding.h"

namespace ripwell {

CoverCache::CoverCache()
    : m_images(kCostLimit)
{
}

CoverCache &CoverCache::shared()
{
    // Made once on first use, whichever view draws a cover first.
    static CoverCache cache;
    return cache;
}

QImage CoverCache::image(const QByteArray &bytes)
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

bool CoverCache::contains(const QByteArray &bytes) const
{
    return m_images.contains(bytes);
}

} // namespace ripwell
