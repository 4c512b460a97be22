#pragma once

#include "engine/AlbumInfo.h"
#include "engine/Error.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace ripwell {

// The metadata items of an M4A file (AAC or Apple Lossless) and the export that writes them:
// the encoded audio is copied unchanged into a new M4A file that carries exactly these items.
namespace M4ATagger {

enum class TagErrorCode { exportUnavailable };
class TagError : public CodedError<TagErrorCode> {
public:
    explicit TagError(Code code = Code::exportUnavailable);
};

// The four-byte MP4 atom of each item ("©" is the byte 0xA9).
namespace Identifier {
inline const QByteArray songName("\xA9nam");
inline const QByteArray artist("\xA9"
                               "ART");
inline const QByteArray albumArtist("aART");
inline const QByteArray album("\xA9"
                              "alb");
inline const QByteArray releaseDate("\xA9"
                                    "day");
inline const QByteArray userGenre("\xA9gen");
inline const QByteArray encodingTool("\xA9too");
inline const QByteArray encodedBy("\xA9"
                                  "enc");
inline const QByteArray trackNumber("trkn");
inline const QByteArray discNumber("disk");
inline const QByteArray coverArt("covr");
} // namespace Identifier

// How an item's value is typed in the file (the well-known types of the MP4 "data" atom).
enum class DataType { rawData = 0, utf8 = 1, jpeg = 13 };

struct Item {
    QByteArray identifier;
    DataType dataType = DataType::utf8;
    QByteArray value; // UTF-8 text, raw bytes or JPEG bytes

    bool operator==(const Item &) const = default;
};

// The items of one track, in the order they are written.
QList<Item> metadataItems(const AlbumInfo &album, const TrackInfo &track, const std::optional<QByteArray> &artwork);
// A text item, or nothing for an empty text.
std::optional<Item> stringItem(const QByteArray &identifier, const QString &text);
// Two zero bytes, the number and the total as 16-bit big-endian values, then `trailing` zero bytes.
QByteArray numberPairData(qint64 number, qint64 total, int trailing);

// Writes `destination` (created or replaced) as an M4A file with the audio, the tracks and their
// sample tables of `source` unchanged and exactly `items` as its metadata; `source` stays as it
// was. Throws TagError::exportUnavailable when `source` isn't an MP4 file this export can copy
// (no movie or media data, or a fragmented movie), FileError when reading or writing fails.
void exportWithMetadata(const QUrl &source, const QUrl &destination, const QList<Item> &items);

} // namespace M4ATagger

} // namespace ripwell
