#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>

namespace ripwell {

// The one process-wide cache of decoded covers, keyed by the cover's bytes: two covers share an
// entry exactly when their bytes are equal, and a cached cover is never decoded again. The cache
// holds at most 64 MiB of pixels and drops the least recently used covers beyond that. Only
// successful decodings are kept, so a cover that failed is tried again the next time.
class ThumbnailCache {
public:
    static constexpr qint64 kCostLimit = qint64(64) * 1024 * 1024;

    static ThumbnailCache &shared();

    // The decoded cover for `bytes` (at most 800 pixels on its longer side), or a null image.
    QImage image(const QByteArray &bytes);
    bool contains(const QByteArray &bytes) const;

private:
    ThumbnailCache();
    QCache<QByteArray, QImage> m_images;
};

} // namespace ripwell
