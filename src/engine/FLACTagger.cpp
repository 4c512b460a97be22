/*
 * Builds the tag and cover blocks of a track and puts them into a FLAC file in one of two ways.
 * tagInPlace() overwrites the old blocks when the new ones fill exactly the same span, and
 * otherwise returns false without having written. tag() handles other layouts by writing a new
 * file from the kept blocks, the new blocks and the copied audio, then renaming it over the
 * original. In both cases the new blocks end the metadata, because metadataBlocks() flags its
 * final block as the last one.
 */
#include "engine/FLACTagger.h"

#include "engine/AppName.h"
#include "engine/Artwork.h"
#include "engine/FileHandle.h"
#include "platform/LocalPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ripwell::FLACTagger {

namespace {

constexpr qint64 kCopyChunkSize = 1 << 20;
constexpr quint8 kBlockPadding = 1;
constexpr quint8 kBlockVorbisComment = 4;
constexpr quint8 kBlockPicture = 6;
constexpr quint32 kPictureTypeFrontCover = 3;
constexpr quint32 kPictureColourDepth = 24;

// Vorbis comments store their lengths in little-endian order, while the FLAC picture block uses
// big-endian. Mixing up the two helpers produces lengths no reader can follow.
void appendLE32(QByteArray &bytes, quint32 value)
{
    bytes += char(value);
    bytes += char(value >> 8);
    bytes += char(value >> 16);
    bytes += char(value >> 24);
}

void appendBE32(QByteArray &bytes, quint32 value)
{
    bytes += char(value >> 24);
    bytes += char(value >> 16);
    bytes += char(value >> 8);
    bytes += char(value);
}

// The top bit of the first byte marks the last block, and the other seven hold the type. The
// length takes three big-endian bytes: 70000 becomes 01 11 70. Higher bits are dropped silently,
// so callers must keep the length within 24 bits.
QByteArray blockHeader(bool last, quint8 type, qint64 length)
{
    QByteArray header(4, '\0');
    header[0] = char((last ? 0x80 : 0) | (type & 0x7F));
    header[1] = char(length >> 16);
    header[2] = char(length >> 8);
    header[3] = char(length);
    return header;
}

// A block carried over from the old file. Its last-block flag isn't kept, since new blocks always
// follow it.
struct Block {
    quint8 type;
    QByteArray body;
};

} // namespace

TagError::TagError(Code code)
    : CodedError(code, QStringLiteral("The operation couldn’t be completed. (Ripwell.FLACTagger.TagError error 0.)"))
{
}

QByteArray vorbisCommentBlock(const AlbumInfo &album, const TrackInfo &track)
{
    // Collected first because the number of comments is written ahead of them.
    QList<QByteArray> comments;
    // Empty values are skipped, so a missing year or genre leaves no field behind instead of an
    // empty one.
    const auto add = [&](const char *name, const QString &value) {
        if (!value.isEmpty())
            comments.append(QByteArray(name) + '=' + value.toUtf8());
    };
    add("TITLE", track.title);
    add("ARTIST", track.artist.isEmpty() ? album.artist : track.artist);
    add("ALBUMARTIST", album.artist);
    add("ALBUM", album.title);
    add("TRACKNUMBER", QString::number(track.number));
    add("TRACKTOTAL", QString::number(album.tracks.size()));
    add("DATE", album.year);
    add("GENRE", album.genre);
    // Disc fields are written only for sets of two or more discs.
    if (album.discCount >= 2) {
        add("DISCNUMBER", QString::number(album.discNumber));
        add("DISCTOTAL", QString::number(album.discCount));
    }
    if (album.isCompilation)
        add("COMPILATION", QStringLiteral("1"));
    add("ENCODER", appDisplayName());
    if (album.releaseID)
        add("MUSICBRAINZ_ALBUMID", *album.releaseID);

    const QByteArray vendor = appDisplayName().toUtf8();
    QByteArray body;
    appendLE32(body, quint32(vendor.size()));
    body += vendor;
    appendLE32(body, quint32(comments.size()));
    for (const QByteArray &comment : comments) {
        appendLE32(body, quint32(comment.size()));
        body += comment;
    }
    return body;
}

QByteArray pictureBlock(const QByteArray &jpeg)
{
    const QByteArray mime("image/jpeg");
    // If the size can't be determined, the picture is still embedded, with 0 for width and height.
    const QSize size = imagePixelSize(jpeg).value_or(QSize(0, 0));
    QByteArray body;
    appendBE32(body, kPictureTypeFrontCover);
    appendBE32(body, quint32(mime.size()));
    body += mime;
    appendBE32(body, 0); // no description
    appendBE32(body, quint32(size.width()));
    appendBE32(body, quint32(size.height()));
    appendBE32(body, kPictureColourDepth);
    appendBE32(body, 0); // not an indexed-colour picture
    appendBE32(body, quint32(jpeg.size()));
    body += jpeg;
    return body;
}

QByteArray metadataBlocks(const AlbumInfo &album, const TrackInfo &track, const std::optional<QByteArray> &artwork,
                          const QString &fileName)
{
    const QByteArray comments = vorbisCommentBlock(album, track);
    // The header can't express a longer body. Unlike the cover, the tags are not optional, so this
    // ends in an error.
    if (comments.size() > kMaxBlockBodySize)
        throw Error(QStringLiteral("The tags of “%1” are too large for a FLAC file.").arg(fileName));
    // A cover too large for a block's 24-bit length is left out rather than written with a
    // length that would corrupt the file; the rip engine's covers stay far below that.
    QByteArray picture;
    if (artwork) {
        picture = pictureBlock(*artwork);
        if (picture.size() > kMaxBlockBodySize)
            picture.clear();
    }
    // Exactly one block carries the last flag: the picture if there is one, otherwise the
    // comments. The result must therefore come after every other metadata block.
    QByteArray blocks = blockHeader(picture.isEmpty(), kBlockVorbisComment, comments.size()) + comments;
    if (!picture.isEmpty())
        blocks += blockHeader(true, kBlockPicture, picture.size()) + picture;
    return blocks;
}

bool tagInPlace(const QByteArray &blocks, const QUrl &fileURL)
{
    const QString path = localPath(fileURL);
    // O_NOFOLLOW makes the open fail if the final path component is a symbolic link.
    const int fd = ::open(encodedPath(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        throw FileError(e, path, fileErrorMessage(path, e, "opened"));
    }
    FileHandle file(fd, path);
    // pread() doesn't move the file position, which is why the write below needs an explicit seek.
    // A failed or short read makes the function return false.
    const auto readAt = [fd](char *destination, qint64 count, qint64 offset) {
        return ::pread(fd, destination, size_t(count), off_t(offset)) == ssize_t(count);
    };
    char magic[4];
    if (!readAt(magic, 4, 0) || std::memcmp(magic, "fLaC", 4) != 0)
        return false;
    // The blocks the rewrite keeps must all come first, and the ones it replaces must span
    // exactly what the new ones take: then writing them over that span gives the very bytes the
    // rewrite would.
    qint64 offset = 4;
    // Stays -1 until the first replaceable block. Stream info, seek table, comments, padding is a
    // usable order; with the seek table after the comments the function gives up, as the rewrite
    // would move that table forward.
    qint64 replacedFrom = -1;
    for (;;) {
        uchar header[4];
        if (!readAt(reinterpret_cast<char *>(header), 4, offset))
            return false;
        const quint8 type = header[0] & 0x7F;
        const bool replaced = type == kBlockPadding || type == kBlockVorbisComment || type == kBlockPicture;
        if (replaced && replacedFrom < 0)
            replacedFrom = offset;
        else if (!replaced && replacedFrom >= 0)
            return false;
        offset += 4 + ((qint64(header[1]) << 16) | (qint64(header[2]) << 8) | header[3]);
        if (header[0] & 0x80)
            break;
    }
    // Both sides include the 4-byte headers. Old comments of 4 + 500 bytes and padding of 4 + 1000
    // bytes make a span of 1508, so the new blocks must total 1508 too; one byte more would run
    // into the audio.
    if (replacedFrom < 0 || offset - replacedFrom != blocks.size())
        return false;
    file.seek(quint64(replacedFrom));
    file.write(blocks);
    file.close();
    return true;
}

void tag(const AlbumInfo &album, const TrackInfo &track, const std::optional<QByteArray> &artwork, const QUrl &fileURL)
{
    const QString path = localPath(fileURL);
    QFile file;
    if (!openFile(file, path, QIODevice::ReadOnly)) {
        const int e = errno ? errno : EIO;
        throw FileError(e, path, fileErrorMessage(path, e, "opened"));
    }
    const qint64 size = file.size();
    // The marker and one block header already take 8 bytes, so a file no longer than that holds no
    // metadata body or audio.
    if (size <= 8)
        throw TagError();
    // Reads exactly `count` bytes at the current position; a short read is a read failure.
    const auto readExactly = [&](char *destination, qint64 count) {
        // Cleared so that an old errno isn't reported for this read. Reaching the end of the file
        // sets none, and EIO stands in.
        errno = 0;
        if (file.read(destination, count) != count) {
            const int e = errno ? errno : EIO;
            throw FileError(e, path, fileErrorMessage(path, e, "read"));
        }
    };
    char magic[4];
    readExactly(magic, 4);
    if (std::memcmp(magic, "fLaC", 4) != 0)
        throw TagError();

    // Walk the metadata blocks; the audio frames begin after the one flagged last. Only the
    // blocks that are kept are read; the rest are skipped.
    QList<Block> kept;
    qint64 offset = 4;
    for (;;) {
        // Checked before reading, so metadata that is cut short is reported as a TagError and not
        // as a read failure.
        if (size - offset < 4)
            throw TagError();
        uchar header[4];
        readExactly(reinterpret_cast<char *>(header), 4);
        const bool last = (header[0] & 0x80) != 0;
        const quint8 type = header[0] & 0x7F;
        const qint64 length = (qint64(header[1]) << 16) | (qint64(header[2]) << 8) | header[3];
        offset += 4;
        // Tested before the body is allocated, so a damaged length can't request more memory than
        // the file has bytes left.
        if (length > size - offset)
            throw TagError();
        if (type != kBlockPadding && type != kBlockVorbisComment && type != kBlockPicture) {
            QByteArray body(length, Qt::Uninitialized);
            readExactly(body.data(), length);
            kept.append({type, std::move(body)});
        } else if (!file.seek(offset + length)) {
            const int e = errno ? errno : EIO;
            throw FileError(e, path, fileErrorMessage(path, e, "read"));
        }
        // Reading and seeking both leave the file position at this offset. The copy loop relies on
        // that to start at the first audio byte.
        offset += length;
        if (last)
            break;
    }
    const qint64 audioStart = offset;

    QByteArray head("fLaC");
    for (const Block &block : std::as_const(kept)) {
        // The flag is cleared even on a block that used to be last; otherwise readers would stop
        // before the new tags.
        head += blockHeader(false, block.type, block.body.size());
        head += block.body;
    }
    // This can throw for oversized tags, so it runs before the temporary file exists.
    head += metadataBlocks(album, track, artwork, QFileInfo(path).fileName());

    // Written beside the file under a name the rip engine clears away if it's ever left behind,
    // then renamed over it in one step.
    const QString folder = QFileInfo(path).absolutePath();
    // The same folder keeps both names on one file system, which rename() needs, and the UUID
    // keeps parallel runs apart.
    const QString temporary = folder + QStringLiteral("/.tagged-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".flac");
    const QByteArray temporaryName = encodedPath(temporary);
    // O_EXCL refuses an existing name, so no other file is overwritten.
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        throw FileError(e, temporary, fileErrorMessage(path, e, "saved"));
    }
    // The original keeps its contents until the rename. A failure before that removes the
    // temporary file and passes the error on.
    try {
        FileHandle out(fd, temporary);
        out.write(head);
        // The audio frames go across in chunks of a fixed size, so a long track costs no more
        // memory than a short one.
        QByteArray chunk(qsizetype(std::min(kCopyChunkSize, std::max<qint64>(size - audioStart, 1))),
                         Qt::Uninitialized);
        // With 2.5 MiB of audio this copies 1, 1 and 0.5 MiB. With none, the loop doesn't run.
        for (qint64 left = size - audioStart; left > 0;) {
            const qint64 n = std::min(left, qint64(chunk.size()));
            readExactly(chunk.data(), n);
            out.write(chunk.constData(), n);
            left -= n;
        }
        // Closed before the rename, so anything thrown here still leaves the original in place.
        out.close();
        if (::rename(temporaryName.constData(), encodedPath(path).constData()) != 0) {
            const int e = errno;
            throw FileError(e, path, fileErrorMessage(path, e, "saved"));
        }
    } catch (...) {
        ::unlink(temporaryName.constData());
        throw;
    }
}

} // namespace ripwell::FLACTagger
