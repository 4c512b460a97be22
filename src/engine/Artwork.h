#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <optional>

namespace ripwell {

// JPEG quality of every cover this program writes (embedded artwork, cover.jpg, notification picture).
inline constexpr int kArtworkJPEGQuality = 90;

// The largest picture that is decoded at all, in pixels as its header states them. A file of a
// few hundred bytes may claim 30000 × 30000 pixels, which takes seconds and gigabytes to decode.
inline constexpr qint64 kMaxArtworkSourcePixels = 64'000'000;
// What a decoder may allocate for one picture, in megabytes (the limit of every image reader of
// the process): the cover size limit above in 32-bit pixels, for pictures whose header gives no size.
inline constexpr int kArtworkAllocationLimitMB = 256;

// Decodes the first image of `imageData` (any format Qt reads), upright, with its longer side at
// most `maxPixelSize` (smaller images keep their size). A large image is scaled while it is
// decoded, so a camera-sized picture never needs its full size in memory. Nothing when the image
// can't be decoded, or when its header claims more than kMaxArtworkSourcePixels (refused before
// any pixel is decoded).
std::optional<QImage> decodeImageScaled(const QByteArray &imageData, int maxPixelSize);

// Scales a decoded picture so that its longer side is at most `maxPixelSize` (smaller pictures
// keep their size) and encodes it as JPEG, see-through parts laid on white. Nothing when that fails.
std::optional<QByteArray> artworkJPEG(QImage image, int maxPixelSize);

// Decodes the first image of `imageData` (any format Qt reads), applies its orientation, scales it
// so that its longer side is at most `maxPixelSize` (smaller images keep their size) and encodes
// it as JPEG. Nothing when the image can't be decoded or encoded.
std::optional<QByteArray> makeArtworkJPEG(const QByteArray &imageData, int maxPixelSize);

// The stored pixel size of the first image of `imageData`, or nothing when the bytes aren't a
// readable image or its size is unknown.
std::optional<QSize> imagePixelSize(const QByteArray &imageData);

} // namespace ripwell
