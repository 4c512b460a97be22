#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace ripwell {

// JPEG quality of every cover this program writes (embedded artwork, cover.jpg, notification picture).
inline constexpr int kArtworkJPEGQuality = 90;

// Decodes the first image of `imageData` (any format Qt reads), upright, with its longer side at
// most `maxPixelSize` (smaller images keep their size). A large image is scaled while it is
// decoded, so a camera-sized picture never needs its full size in memory. Nothing when the image
// can't be decoded.
std::optional<QImage> decodeImageScaled(const QByteArray &imageData, int maxPixelSize);

// Decodes the first image of `imageData` (any format Qt reads), applies its orientation, scales it
// so that its longer side is at most `maxPixelSize` (smaller images keep their size) and encodes
// it as JPEG. Nothing when the image can't be decoded or encoded.
std::optional<QByteArray> makeArtworkJPEG(const QByteArray &imageData, int maxPixelSize);

// The stored pixel size of the first image of `imageData`, or nothing when the bytes aren't a
// readable image or its size is unknown.
std::optional<QSize> imagePixelSize(const QByteArray &imageData);

} // namespace ripwell
