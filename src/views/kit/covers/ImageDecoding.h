#pragma once

#include <QByteArray>
#include <QImage>

namespace ripwell {

// The longest side, in pixels, of a cover decoded for display.
inline constexpr int kCoverThumbnailPixels = 800;

// The most memory one decoding may take, in bytes. Cover bytes come from the network and from
// files on disk: a small file that claims a huge picture is refused before anything is allocated.
inline constexpr qint64 kDecodeAllocationLimit = qint64(256) * 1024 * 1024;

// Decodes the first image of `bytes` (any format Qt reads) from the full picture, turned upright
// by its stored orientation, scaled so its longer side is at most `maxPixelSize`. A null image
// when the bytes aren't a readable image or would need more than the allocation limit.
QImage decodeThumbnail(const QByteArray &bytes, int maxPixelSize = kCoverThumbnailPixels);

} // namespace ripwell
