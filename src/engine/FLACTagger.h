#pragma once

#include "engine/AlbumInfo.h"
#include "engine/Error.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace ripwell {

// Rewrites the metadata of a FLAC file: the blocks it has are kept except padding, comments and
// pictures, and a new comment block (and picture block, with artwork) follows them.
namespace FLACTagger {

enum class TagErrorCode { notFLAC };
class TagError : public CodedError<TagErrorCode> {
public:
    explicit TagError(Code code = Code::notFLAC);
};

// Rewrites the file through a temporary file in the same folder that then takes its place; the
// old file is untouched on any failure. Throws TagError (not a FLAC file, or a metadata block
// runs past its end) or FileError.
void tag(const AlbumInfo &album, const TrackInfo &track, const std::optional<QByteArray> &artwork, const QUrl &fileURL);

// The blocks tag() puts after the ones it keeps, headers included, the last one flagged as the
// last: the comments and, with artwork, the picture. Throws Error when the comments are too large
// for a block (`fileName` names the file in the message).
QByteArray metadataBlocks(const AlbumInfo &album, const TrackInfo &track, const std::optional<QByteArray> &artwork,
                          const QString &fileName);

// Writes `blocks` (from metadataBlocks) over the file's comment, picture and padding blocks when
// those come after every other block and take exactly as many bytes, which gives the same bytes
// as tag() without copying the audio. False, with the file untouched, when the file is not laid
// out so; a failed write leaves it damaged. Throws FileError.
bool tagInPlace(const QByteArray &blocks, const QUrl &fileURL);

// The body of the VORBIS_COMMENT block.
QByteArray vorbisCommentBlock(const AlbumInfo &album, const TrackInfo &track);
// The body of the PICTURE block for a JPEG front cover.
QByteArray pictureBlock(const QByteArray &jpeg);

// The largest body a metadata block can announce (24-bit length).
inline constexpr qint64 kMaxBlockBodySize = 0xFFFFFF;

} // namespace FLACTagger

} // namespace ripwell
