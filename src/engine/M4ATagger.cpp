/*
 * Copies an MPEG-4 audio file to a new one whose iTunes-style metadata is replaced, without
 * re-encoding the audio. metadataItems turns album and track data into items; exportWithMetadata
 * then finds the movie and media data boxes in the source, rebuilds the movie around those items
 * and writes file type, movie and media data in that order. Since the media data lands at another
 * position, the chunk offsets in the movie are moved by the same distance. Everything is parsed
 * and checked before the destination is created.
 */
#include "engine/M4ATagger.h"

#include "engine/AppName.h"
#include "engine/FileHandle.h"
#include "engine/MP4Atoms.h"
#include "platform/LocalPaths.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <unistd.h>

namespace ripwell::M4ATagger {

namespace {

// Media data is copied through a buffer of 1 MiB, so memory use for it does not grow with the
// file.
constexpr qint64 kCopyChunkSize = 1 << 20;

void appendBE16(QByteArray &bytes, quint16 value)
{
    bytes += char(value >> 8);
    bytes += char(value);
}

void appendBE32(QByteArray &bytes, quint32 value)
{
    bytes += char(value >> 24);
    bytes += char(value >> 16);
    bytes += char(value >> 8);
    bytes += char(value);
}

quint32 readBE32(const char *p)
{
    // Reading through uchar matters where char is signed: a byte such as 0x80 would otherwise be
    // sign-extended and set all the higher bits of the result.
    const auto *u = reinterpret_cast<const uchar *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint64 readBE64(const char *p)
{
    return (quint64(readBE32(p)) << 32) | readBE32(p + 4);
}

void writeBE32(char *p, quint32 value)
{
    p[0] = char(value >> 24);
    p[1] = char(value >> 16);
    p[2] = char(value >> 8);
    p[3] = char(value);
}

QByteArray box(const QByteArray &type, const QByteArray &payload)
{
    QByteArray bytes;
    // The size of a box counts its own 8-byte header, so an empty payload gives 8. The type must
    // be exactly four bytes.
    appendBE32(bytes, quint32(8 + payload.size()));
    bytes += type;
    bytes += payload;
    return bytes;
}

// A box inside a byte range: where its header and its payload start, and where it ends.
struct BoxRef {
    QByteArray type;
    qint64 start = 0;
    qint64 payload = 0;
    qint64 end = 0;
};

// The child boxes of moov's bytes; nothing when they don't add up.
std::optional<QList<BoxRef>> children(const QByteArray &bytes, qint64 from, qint64 to)
{
    QList<BoxRef> list;
    qint64 offset = from;
    while (offset < to) {
        if (to - offset < 8)
            return std::nullopt;
        const char *p = bytes.constData() + offset;
        // The 32-bit size has two special values: 1 means that a 64-bit size follows the type,
        // making the header 16 bytes long, and 0 means that the box runs to the end of the range.
        quint64 size = readBE32(p);
        qint64 header = 8;
        if (size == 1) {
            if (to - offset < 16)
                return std::nullopt;
            size = readBE64(p + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(to - offset);
        }
        // A size smaller than the header is refused, which also guarantees that the loop moves on
        // by at least 8 bytes. The comparison is unsigned, so a huge 64-bit size fails it before
        // being cast to qint64.
        if (size < quint64(header) || size > quint64(to - offset))
            return std::nullopt;
        list.append({QByteArray(p + 4, 4), offset, offset + header, offset + qint64(size)});
        offset += qint64(size);
    }
    return list;
}

// Moves every chunk offset of every track by `shift`, in place. False when the tables don't
// parse or an offset would leave the range its table can hold.
bool shiftChunkOffsets(QByteArray &moov, qint64 from, qint64 to, qint64 shift)
{
    // Positions in the list are offsets into moov, and entries are overwritten without changing
    // any size, so they stay valid throughout the walk. On false, some entries may already have
    // been moved, so the caller must discard the buffer.
    const auto list = children(moov, from, to);
    if (!list)
        return false;
    for (const BoxRef &child : *list) {
        // These containers lie on the path from the movie down to the chunk tables; other boxes
        // are passed over unchanged.
        if (child.type == "trak" || child.type == "mdia" || child.type == "minf" || child.type == "stbl") {
            if (!shiftChunkOffsets(moov, child.payload, child.end, shift))
                return false;
        } else if (child.type == "stco" || child.type == "co64") {
            const bool wide = child.type == "co64";
            if (child.end - child.payload < 8)
                return false;
            // The payload starts with four bytes of version and flags, then the entry count, then
            // the entries: 4 bytes wide in stco, 8 in co64.
            char *p = moov.data() + child.payload + 4;
            const quint32 count = readBE32(p);
            p += 4;
            const qint64 entrySize = wide ? 8 : 4;
            // The count comes from the file, so it is checked against the box before the loop
            // touches an entry. The product is taken in 64 bits and cannot overflow.
            if (qint64(count) * entrySize > child.end - child.payload - 8)
                return false;
            for (quint32 i = 0; i < count; ++i, p += entrySize) {
                const quint64 stored = wide ? readBE64(p) : readBE32(p);
                // An offset beyond any file this can copy is refused before it is moved.
                if (stored > quint64(std::numeric_limits<qint64>::max() / 2))
                    return false;
                const qint64 moved = qint64(stored) + shift;
                // A 32-bit table cannot be widened in place, so an offset that no longer fits
                // makes the whole shift fail rather than wrap round.
                if (moved < 0 || (!wide && moved > qint64(0xFFFFFFFF)))
                    return false;
                if (wide) {
                    writeBE32(p, quint32(quint64(moved) >> 32));
                    writeBE32(p + 4, quint32(moved));
                } else {
                    writeBE32(p, quint32(moved));
                }
            }
        }
    }
    return true;
}

// The item list of iTunes-style metadata: moov/udta/meta(hdlr "mdir", ilst).
QByteArray metadataBox(const QList<Item> &items)
{
    QByteArray handler(8, '\0'); // version, flags, pre-defined
    handler += "mdirappl";
    handler += QByteArray(8, '\0');
    handler += '\0'; // empty name

    QByteArray list;
    for (const Item &item : items) {
        // A value of n bytes becomes a data box of 16 + n bytes, through its header, type and
        // locale, and an item box of 24 + n.
        QByteArray data;
        appendBE32(data, quint32(item.dataType));
        appendBE32(data, 0); // locale
        data += item.value;
        list += box(item.identifier, box("data", data));
    }

    // The version and flags come before the child boxes here, so the children of meta start four
    // bytes into its payload.
    QByteArray meta(4, '\0'); // version, flags
    meta += box("hdlr", handler);
    meta += box("ilst", list);
    return box("udta", box("meta", meta));
}

QByteArray appleM4AFileType()
{
    // Major brand, minor version, then the compatible brands, the last one left as zeros. The
    // finished box is 32 bytes long.
    QByteArray payload("M4A ");
    appendBE32(payload, 0);
    payload += "M4A mp42isom";
    payload += QByteArray(4, '\0');
    return box("ftyp", payload);
}

[[noreturn]] void readFailure(const QFile &file, const QString &path)
{
    Q_UNUSED(file);
    // A read can come up short without setting errno, and EIO then stands in so that the message
    // still gives an error.
    const int e = errno ? errno : EIO;
    throw FileError(e, path, fileErrorMessage(path, e, "read"));
}

} // namespace

TagError::TagError(Code code)
    : CodedError(code, QStringLiteral("The operation couldn’t be completed. (Ripwell.M4ATagger.TagError error 0.)"))
{
}

std::optional<Item> stringItem(const QByteArray &identifier, const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return Item{identifier, DataType::utf8, text.toUtf8()};
}

QByteArray numberPairData(qint64 number, qint64 total, int trailing)
{
    // Two zero bytes, then number and total as 16-bit values, then the trailing zeros: track 3 of
    // 12 with two trailing gives 00 00 00 03 00 0C 00 00. Values outside 0 to 65535 are clamped
    // instead of wrapping.
    QByteArray bytes(2, '\0');
    appendBE16(bytes, quint16(std::clamp<qint64>(number, 0, 0xFFFF)));
    appendBE16(bytes, quint16(std::clamp<qint64>(total, 0, 0xFFFF)));
    bytes += QByteArray(std::max(trailing, 0), '\0');
    return bytes;
}

QList<Item> metadataItems(const AlbumInfo &album, const TrackInfo &track, const std::optional<QByteArray> &artwork)
{
    QList<Item> items;
    const auto addText = [&](const QByteArray &identifier, const QString &text) {
        // An empty text gives no item, so the file gets no box for it.
        if (auto item = stringItem(identifier, text))
            items.append(std::move(*item));
    };
    addText(Identifier::songName, track.title);
    addText(Identifier::artist, track.artist.isEmpty() ? album.artist : track.artist);
    addText(Identifier::albumArtist, album.artist);
    addText(Identifier::album, album.title);
    addText(Identifier::releaseDate, album.year);
    addText(Identifier::userGenre, album.genre);
    addText(Identifier::encodingTool, appDisplayName());
    addText(Identifier::encodedBy, appDisplayName());
    // The track pair ends in two padding bytes and the disc pair below in none, which makes them 8
    // and 6 bytes long.
    items.append({Identifier::trackNumber, DataType::rawData, numberPairData(track.number, album.tracks.size(), 2)});
    if (album.discCount > 1)
        items.append({Identifier::discNumber, DataType::rawData, numberPairData(album.discNumber, album.discCount, 0)});
    if (artwork)
        items.append({Identifier::coverArt, DataType::jpeg, *artwork});
    return items;
}

void exportWithMetadata(const QUrl &source, const QUrl &destination, const QList<Item> &items)
{
    const QString sourcePath = localPath(source);
    const QString destinationPath = localPath(destination);
    QFile in;
    // Cleared so that an open that fails without setting errno is reported as EIO, not as some
    // earlier error.
    errno = 0;
    if (!openFile(in, sourcePath, QIODevice::ReadOnly)) {
        const int e = errno ? errno : EIO;
        throw FileError(e, sourcePath, fileErrorMessage(sourcePath, e, "opened"));
    }
    // The movie's tables are walked by recursion below; a file nested deeper than any real one
    // is refused before that.
    if (!hasSoundMP4Atoms(sourcePath))
        throw TagError();

    // The top-level boxes: one movie, the media data (copied as one range) and nothing
    // fragmented.
    const qint64 fileSize = in.size();
    std::optional<BoxRef> moovRef;
    qint64 dataStart = -1;
    qint64 dataEnd = -1;
    qint64 offset = 0;
    while (offset < fileSize) {
        if (fileSize - offset < 8 || !in.seek(offset))
            throw TagError();
        // Sixteen bytes are enough for either header form. A small box at the end of the file may
        // give fewer, which is fine as long as the 8 bytes of the short form are there.
        const QByteArray header = in.read(16);
        if (header.size() < 8)
            readFailure(in, sourcePath);
        quint64 size = readBE32(header.constData());
        qint64 headerSize = 8;
        if (size == 1) {
            if (header.size() < 16)
                throw TagError();
            size = readBE64(header.constData() + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = quint64(fileSize - offset);
        }
        if (size < quint64(headerSize) || size > quint64(fileSize - offset))
            throw TagError();
        const BoxRef ref{header.mid(4, 4), offset, offset + headerSize, offset + qint64(size)};
        if (ref.type == "moov") {
            if (moovRef)
                throw TagError();
            moovRef = ref;
        } else if (ref.type == "mdat") {
            // The range runs from the first mdat to the end of the last, with whatever lies
            // between. Copying it as one piece lets a single shift correct every chunk offset.
            if (dataStart < 0)
                dataStart = ref.start;
            dataEnd = ref.end;
        } else if (ref.type == "moof" || ref.type == "mfra") {
            // A fragmented file keeps sample positions outside the moov tables, where the shift
            // would not reach them.
            throw TagError();
        }
        offset = ref.end;
    }
    // A movie between two media data boxes would be copied along with the range as a second,
    // outdated moov.
    if (!moovRef || dataStart < 0 || (moovRef->start > dataStart && moovRef->start < dataEnd))
        throw TagError();

    if (!in.seek(moovRef->start))
        readFailure(in, sourcePath);
    QByteArray moov = in.read(moovRef->end - moovRef->start);
    if (moov.size() != moovRef->end - moovRef->start)
        readFailure(in, sourcePath);
    // Positions in the buffer count from the start of moov, so this is its header length, 8 or 16.
    const qint64 moovPayload = moovRef->payload - moovRef->start;

    // The new file: file type, the movie with its metadata replaced, then the media data.
    const QByteArray fileType = appleM4AFileType();
    const auto moovChildren = children(moov, moovPayload, moov.size());
    if (!moovChildren)
        throw TagError();
    QByteArray moovBody;
    for (const BoxRef &child : *moovChildren) {
        // The movie's own metadata goes; everything else (header, tracks) stays as it is.
        if (child.type == "udta" || child.type == "meta")
            continue;
        moovBody += moov.mid(child.start, child.end - child.start);
    }
    moovBody += metadataBox(items);
    QByteArray newMoov = box("moov", moovBody);
    // The metadata has to be in place before this is computed, since its size decides where the
    // media data starts. With 32 bytes of file type, a movie of 4000 and data formerly at 1000,
    // the shift is 3032, and a chunk at 1016 moves to 4048.
    const qint64 newDataStart = fileType.size() + newMoov.size();
    // The children start at 8 whatever header the source had, because box writes the short form.
    if (!shiftChunkOffsets(newMoov, 8, newMoov.size(), newDataStart - dataStart))
        throw TagError();

    const QByteArray destinationName = encodedPath(destinationPath);
    // O_TRUNC empties an existing destination, so this comes after the checks: a source refused
    // above leaves that file as it was.
    const int fd = ::open(destinationName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        throw FileError(e, destinationPath, fileErrorMessage(destinationPath, e, "created"));
    }
    try {
        // The handle lives inside the try block, so an exception closes the descriptor before the
        // handler removes the partial file.
        FileHandle out(fd, destinationPath);
        out.write(fileType);
        out.write(newMoov);
        if (!in.seek(dataStart))
            readFailure(in, sourcePath);
        QByteArray chunk(kCopyChunkSize, Qt::Uninitialized);
        for (qint64 left = dataEnd - dataStart; left > 0;) {
            const qint64 n = in.read(chunk.data(), std::min(left, kCopyChunkSize));
            // Zero counts as a failure too: the source ended before the range found earlier was
            // fully copied.
            if (n <= 0)
                readFailure(in, sourcePath);
            out.write(chunk.constData(), n);
            left -= n;
        }
        // Closing explicitly inside the try block means that an error reported only at close also
        // removes the file and reaches the caller.
        out.close();
    } catch (...) {
        ::unlink(destinationName.constData());
        throw;
    }
}

} // namespace ripwell::M4ATagger
