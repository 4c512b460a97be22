/*
 * Decides whether a music file carries the application's display name as its encoder. The
 * extension picks the route: an MP3 has its ID3v2 frame headers walked by hand up to the TSSE
 * frame, while other files go through TagLib on a stream opened here, where one text value equal
 * to the name is enough. Problems on the way end in false or an empty optional. The asynchronous
 * entry runs the blocking one as a job on the file queue.
 */
#include "library/EncoderCheck.h"

#include "engine/AppName.h"
#include "engine/Error.h"
#include "engine/FileHandle.h"
#include "engine/ID3Fields.h"
#include "engine/MP4Atoms.h"
#include "library/FileQueue.h"
#include "library/TrackStream.h"
#include "library/WholeFile.h"
#include "platform/LocalPaths.h"

#include <QFile>

#include <taglib/flacfile.h>
#include <taglib/fileref.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ripwell {

namespace {

constexpr qint64 kID3HeaderSize = 10;
constexpr qint64 kFrameHeaderSize = 10;
// Bounds the walk through a tag of many tiny frames: a TSSE frame behind 512 others is not found.
constexpr int kMaxFramesBeforeEncoder = 512;
constexpr qint64 kMaxEncoderFrameSize = 1024;

// The caller must have at + 3 inside the array. Each byte goes through quint8 first, as a signed
// char of 0x80 or more would spread its sign over the upper bits; 00 00 01 02 gives 258.
quint32 bigEndian32(const QByteArray &b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8)
        | quint32(quint8(b[at + 3]));
}

bool isTrimmed(QChar c)
{
    return c.isSpace() || c == QChar(u'\0');
}

// Strips NULs as well as white space from both ends, since ID3 text may carry a terminator that
// would spoil the exact comparison with the name. Text of nothing else gives an empty string.
QString trimmedText(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text.at(start)))
        ++start;
    while (end > start && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool anyEquals(const TagLib::StringList &values, const TagLib::String &name)
{
    for (const TagLib::String &value : values)
        if (value == name)
            return true;
    return false;
}

} // namespace

std::optional<QString> readID3EncoderSetting(const QUrl &url)
{
    // Opened as the tag reader opens tracks: read-only, not through a link, never waiting on a FIFO.
    const QString path = localPath(url);
    const int fd = openRegularFileForReading(path);
    if (fd < 0)
        return std::nullopt;
    FileHandle handle(fd, path);
    // A lambda, so that each early return still comes to the close below.
    auto result = [&]() -> std::optional<QString> {
        const auto header = readExactBytes(kID3HeaderSize, 0, handle);
        if (!header || !header->startsWith("ID3"))
            return std::nullopt;
        const int major = quint8(header->at(3));
        if (major != 3 && major != 4)
            return std::nullopt;
        const quint8 flags = quint8(header->at(5));
        // The tag size leaves out the ten header bytes, so they are added: a size of 500 puts the
        // end at 510.
        const qint64 tagEnd = kID3HeaderSize + ID3Fields::syncsafeValue(*header, 6);

        qint64 offset = kID3HeaderSize;
        if (flags & 0x40) {
            // The 2.4 size is syncsafe and counts its own four bytes; the 2.3 size is plain and
            // leaves them out. A 2.3 size of 6 therefore starts the frames at 10 + 4 + 6 = 20.
            if (const auto ext = readExactBytes(4, kID3HeaderSize, handle))
                offset = major == 4 ? kID3HeaderSize + ID3Fields::syncsafeValue(*ext, 0)
                                    : kID3HeaderSize + 4 + qint64(bigEndian32(*ext, 0));
        }

        for (int passed = 0;; ++passed) {
            if (tagEnd < offset + kFrameHeaderSize || passed >= kMaxFramesBeforeEncoder)
                return std::nullopt;
            const auto frame = readExactBytes(kFrameHeaderSize, offset, handle);
            // A zero where the frame's name should start is padding, after which no frame follows.
            if (!frame || frame->at(0) == 0)
                return std::nullopt;
            const qint64 size = major == 4 ? ID3Fields::syncsafeValue(*frame, 4) : bigEndian32(*frame, 4);
            if (size == 0 || tagEnd < offset + kFrameHeaderSize + size)
                return std::nullopt;
            if (frame->startsWith("TSSE")) {
                if (size > kMaxEncoderFrameSize)
                    return std::nullopt;
                const auto data = readExactBytes(size, offset + kFrameHeaderSize, handle);
                if (!data || data->isEmpty())
                    return std::nullopt;
                const auto text = ID3Fields::decodeText(quint8(data->at(0)), data->mid(1));
                if (!text)
                    return std::nullopt;
                return trimmedText(*text);
            }
            offset += kFrameHeaderSize + size;
        }
    }();
    try {
        handle.close();
    } catch (const Error &) {
        // Nothing was written; a failed close changes nothing about what was read.
    }
    return result;
}

bool isEncodedByThisAppBlocking(const QUrl &url)
{
    const QString path = localPath(url);
    const QString extension = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    if (extension == QLatin1String("mp3")) {
        const auto encoder = readID3EncoderSetting(url);
        return encoder && *encoder == appDisplayName();
    }

    // Every text item of the file counts, whatever its key: the encoder-tool item of an M4A
    // and the ENCODER comment of a FLAC file are where the application writes its name.
    const TagLib::String name(appDisplayName().toStdString(), TagLib::String::UTF8);
    // Declared before the TagLib objects, which borrow its stream without owning it, so that it is
    // destroyed after them.
    TrackStream track(path);
    if (!track.isOpen())
        return false;
    if (extension == QLatin1String("m4a")) {
        // Looked at before the tag library, whose recursion a deeply nested file would overflow.
        if (!hasSoundMP4Atoms(track.descriptor))
            return false;
        TagLib::MP4::File file(track.stream.get(), false);
        if (!file.isValid() || !file.tag())
            return false;
        const TagLib::MP4::ItemMap &items = file.tag()->itemMap();
        for (auto it = items.begin(); it != items.end(); ++it)
            if (anyEquals(it->second.toStringList(), name))
                return true;
        return false;
    }
    if (extension == QLatin1String("flac")) {
        TagLib::FLAC::File file(track.stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid())
            return false;
        // The false asks TagLib not to create a comment when the file has none.
        if (TagLib::Ogg::XiphComment *comment = file.xiphComment(false)) {
            const TagLib::Ogg::FieldListMap &fields = comment->fieldListMap();
            for (auto it = fields.begin(); it != fields.end(); ++it)
                if (anyEquals(it->second, name))
                    return true;
        }
        return false;
    }
    TagLib::FileRef file(track.stream.get(), false);
    if (file.isNull() || !file.file())
        return false;
    const TagLib::PropertyMap properties = file.file()->properties();
    for (auto it = properties.begin(); it != properties.end(); ++it)
        if (anyEquals(it->second, name))
            return true;
    return false;
}

QCoro::Task<bool> isEncodedByThisApp(QUrl url)
{
    // The job may run after this call has returned, so it holds the url itself.
    return onFileQueue([url = std::move(url)] { return isEncodedByThisAppBlocking(url); });
}

} // namespace ripwell
