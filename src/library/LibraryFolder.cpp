#include "library/LibraryFolder.h"

#include "engine/MP4Atoms.h"
#include "library/LibraryOrdering.h"
#include "library/LibraryPaths.h"
#include "library/TrackStream.h"
#include "library/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell::LibraryScanner {

// ---- Activity ----

void Activity::touch()
{
    std::lock_guard lock(m_lock);
    m_lastChange = Clock::now();
}

void Activity::touch(qint64 foundCount)
{
    std::lock_guard lock(m_lock);
    m_lastChange = Clock::now();
    m_foundCount = foundCount;
}

Activity::Clock::duration Activity::idleTime() const
{
    std::lock_guard lock(m_lock);
    return Clock::now() - m_lastChange;
}

qint64 Activity::foundCount() const
{
    std::lock_guard lock(m_lock);
    return m_foundCount;
}

bool Activity::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

void Activity::cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
}

// ---- listings ----

const QSet<QString> &audioExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("flac")};
    return extensions;
}

bool isAudioFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    return audioExtensions().contains(fileName.mid(dot + 1).toLower());
}

bool isAudioFileName(QByteArrayView fileName)
{
    // The extensions are ASCII, and no other character lower-cases into their letters.
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot <= 0)
        return false;
    const QByteArrayView extension = fileName.sliced(dot + 1);
    static const QList<QByteArray> known = [] {
        QList<QByteArray> bytes;
        for (const QString &each : audioExtensions())
            bytes.append(each.toLatin1());
        return bytes;
    }();
    for (const QByteArray &each : known)
        if (extension.compare(QByteArrayView(each), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {

bool isDirectory(const QString &path)
{
    struct stat st;
    return ::stat(encodedPath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool existsNoFollow(const QString &path)
{
    struct stat st;
    return ::lstat(encodedPath(path).constData(), &st) == 0;
}

double secondsSinceReferenceDate(const struct stat &st)
{
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9 - referenceDateOffset;
}

// An open folder read straight with getdents64 into a buffer of its own: no stream around the
// descriptor, which would cost two more system calls a folder (a stat and a flag query).
class Folder {
public:
    static constexpr size_t bufferSize = 32 * 1024;

    Folder() = default;
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Opens `name` for listing; without `followLink` a link in its last component is refused.
    bool open(int parentFd, const char *name, bool followLink)
    {
        m_fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
        return m_fd >= 0;
    }

    int fd() const { return m_fd; }

    // The next entry; nothing at the end of the folder or when it cannot be read further (then
    // failed() is true).
    const dirent64 *next()
    {
        if (m_position >= m_length) {
            if (!m_buffer)
                m_buffer = std::make_unique_for_overwrite<char[]>(bufferSize); // not cleared: getdents64 fills it
            ssize_t n;
            do {
                n = ::getdents64(m_fd, m_buffer.get(), bufferSize);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                m_failed = n < 0;
                return nullptr;
            }
            m_length = n;
            m_position = 0;
        }
        const auto *entry = reinterpret_cast<const dirent64 *>(m_buffer.get() + m_position);
        m_position += entry->d_reclen;
        return entry;
    }

    bool failed() const { return m_failed; }

private:
    int m_fd = -1;
    std::unique_ptr<char[]> m_buffer;
    ssize_t m_length = 0;
    ssize_t m_position = 0;
    bool m_failed = false;
};

// The audio file `name` inside the open folder, as a FileInfo; nothing for links, folders and
// anything else that is not a regular file, or when its attributes cannot be read. The name stays
// the file system's bytes: one that is not UTF-8 is carried, not replaced.
std::optional<FileInfo> audioFile(int folderFd, const char *name)
{
    struct stat st;
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileInfo{QByteArray(name), qint64(st.st_size), secondsSinceReferenceDate(st)};
}

bool isHidden(const char *name)
{
    return name[0] == '.';
}

} // namespace

Listing listFolders(const QUrl &root, const QStringList &folders, Activity &activity)
{
    const QString rootPath = localPath(root);
    if (!isDirectory(rootPath))
        return Listing::makeMissing();

    QHash<QString, QList<FileInfo>> result;
    qint64 count = 0;
    bool complete = true;
    for (const QString &key : folders) {
        activity.touch(count);
        if (activity.isCancelled())
            return Listing::found({}, false);
        // A folder that is not plainly inside the library is never looked at; it counts as gone.
        if (!isSafeRelativePath(key))
            continue;
        const QString folderPath = localPath(childUrl(root, key));
        // Opened by its path: an artist folder that is a link to another drive is the user's own
        // arrangement, and the album behind it is listed like any other.
        Folder dir;
        if (!dir.open(AT_FDCWD, encodedPath(folderPath).constData(), true)) {
            if (existsNoFollow(folderPath) || !isDirectory(rootPath))
                complete = false;
            continue;
        }
        QList<FileInfo> *files = nullptr; // the folder's entry, made at its first audio file
        while (const dirent64 *entry = dir.next()) {
            if (isHidden(entry->d_name))
                continue;
            if (!isAudioFileName(QByteArrayView(entry->d_name)))
                continue;
            if (auto info = audioFile(dir.fd(), entry->d_name)) {
                if (!files)
                    files = &result[key];
                files->append(std::move(*info));
                ++count;
            }
        }
    }
    activity.touch(count);
    return Listing::found(std::move(result), complete && isDirectory(rootPath));
}

namespace {

struct Walk {
    Activity &activity;
    std::atomic<qint64> &found; // files found by every walk of the listing
    QHash<QString, QList<FileInfo>> result;
    bool anyError = false;
    bool cancelled = false;
    // Set: the folders right below the walk's folder are only collected here, not walked.
    std::vector<QByteArray> *deferredFolders = nullptr;

    // Returns false when the walk was cancelled.
    bool step()
    {
        activity.touch(found.load(std::memory_order_relaxed));
        if (activity.isCancelled()) {
            cancelled = true;
            return false;
        }
        return true;
    }

    void walk(Folder &dir, const QString &key, int depth)
    {
        QList<FileInfo> *files = nullptr; // this folder's entry, made at its first audio file
        while (true) {
            const dirent64 *entry = dir.next();
            if (!entry) {
                if (dir.failed())
                    anyError = true;
                return;
            }
            if (isHidden(entry->d_name))
                continue;
            if (!step())
                return;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(dir.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    anyError = true;
                    continue;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR && deferredFolders) {
                deferredFolders->emplace_back(entry->d_name);
                continue;
            }
            if (type == DT_DIR) {
                // Each level holds a descriptor and a frame of this walk: a tree nested deeper
                // than any music library is not descended into further.
                if (depth >= maxFolderDepth)
                    continue;
                Folder child;
                if (!child.open(dir.fd(), entry->d_name, false)) {
                    anyError = true;
                    continue;
                }
                const QString name = decodedPath(entry->d_name);
                walk(child, key.isEmpty() ? name : key + QLatin1Char('/') + name, depth + 1);
                if (cancelled)
                    return;
                files = nullptr; // the folder below may have grown the table
                continue;
            }
            if (type != DT_REG || !isAudioFileName(QByteArrayView(entry->d_name)))
                continue; // links, devices, sockets and other files
            if (auto info = audioFile(dir.fd(), entry->d_name)) {
                if (!files)
                    files = &result[key];
                files->append(std::move(*info));
                found.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
};

// Walks below the root on this many threads, the folders right below it dealt out one at a
// time: on more than one processor the rescan's listing, most of its time, takes part of it.
constexpr int listingThreads = 2;

} // namespace

Listing list(const QUrl &root, Activity &activity)
{
    const QString rootPath = localPath(root);
    if (!isDirectory(rootPath))
        return Listing::makeMissing();
    // The root itself may be a link the user chose; below it nothing is followed.
    Folder dir;
    if (!dir.open(AT_FDCWD, encodedPath(rootPath).constData(), true))
        return Listing::makeMissing();
    std::atomic<qint64> found{0};
    std::vector<QByteArray> topFolders;
    Walk top{activity, found, {}, false, false, &topFolders};
    top.walk(dir, QString(), 0);
    if (top.cancelled)
        return Listing::found({}, false);
    top.deferredFolders = nullptr;

    std::atomic<size_t> next{0};
    const auto walkTopFolders = [&](Walk &walk) {
        for (size_t i = next++; i < topFolders.size(); i = next++) {
            Folder child;
            if (!child.open(dir.fd(), topFolders[i].constData(), false)) {
                walk.anyError = true;
                continue;
            }
            walk.walk(child, decodedPath(topFolders[i]), 1);
            if (walk.cancelled)
                return;
        }
    };
    std::vector<Walk> helpers;
    for (int i = 1; i < listingThreads && size_t(i) < topFolders.size(); ++i)
        helpers.push_back(Walk{activity, found, {}, false, false, nullptr});
    std::vector<std::thread> threads;
    for (Walk &helper : helpers)
        threads.emplace_back([&walkTopFolders, &helper] { walkTopFolders(helper); });
    walkTopFolders(top);
    for (std::thread &thread : threads)
        thread.join();

    bool anyError = top.anyError;
    for (Walk &helper : helpers) {
        if (helper.cancelled)
            top.cancelled = true;
        anyError = anyError || helper.anyError;
        // The walks listed different folders: their keys never meet.
        for (auto it = helper.result.begin(); it != helper.result.end(); ++it)
            top.result.insert(it.key(), std::move(it.value()));
    }
    if (top.cancelled)
        return Listing::found({}, false);
    activity.touch(found.load()); // the count includes the last file found
    return Listing::found(std::move(top.result), !anyError);
}

bool isCurrent(const StoredAlbum &stored, const QList<FileInfo> &files)
{
    if (stored.tracks.size() != files.size())
        return false;
    // The stored names by the hash of their bytes, looked up with the hash of each listed name.
    struct Named {
        size_t hash;
        const StoredTrack *track;
        bool operator<(const Named &other) const { return hash < other.hash; }
    };
    QVarLengthArray<Named, 64> byHash;
    byHash.reserve(stored.tracks.size());
    for (const StoredTrack &track : stored.tracks)
        byHash.append(Named{hashOfEncoding(track.name), &track});
    std::sort(byHash.begin(), byHash.end());
    for (const FileInfo &file : files) {
        const size_t hash = hashOfBytes(file.name);
        const StoredTrack *track = nullptr;
        for (auto it = std::lower_bound(byHash.begin(), byHash.end(), Named{hash, nullptr});
             it != byHash.end() && it->hash == hash; ++it) {
            if (isEncodingOf(it->track->name, file.name)) {
                track = it->track;
                break;
            }
        }
        if (!track || track->size != file.size || std::fabs(track->modified - file.modified) > modificationTolerance)
            return false;
    }
    return true;
}

// ---- reading ----

namespace {

QString toQString(const TagLib::String &s)
{
    return QString::fromStdString(s.to8Bit(true));
}

QByteArray toQByteArray(const TagLib::ByteVector &v)
{
    return QByteArray(v.data(), v.size());
}

double finiteOrZero(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

std::optional<QString> id3Text(const TagLib::ID3v2::Tag *tag, const char *frameId)
{
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::FrameList &frames = tag->frameList(frameId);
    if (frames.isEmpty())
        return std::nullopt;
    return toQString(frames.front()->toString());
}

std::optional<QString> nonEmpty(const TagLib::String &s)
{
    if (s.isEmpty())
        return std::nullopt;
    return toQString(s);
}

void readMpeg(TrackStream &track, bool wantAlbum, bool wantArtwork, TrackTags &tags)
{
    TagLib::MPEG::File file(track.stream.get(), TagLib::ID3v2::FrameFactory::instance(), true,
                            TagLib::AudioProperties::Average);
    if (!file.isValid())
        return;
    const TagLib::ID3v2::Tag *id3 = file.ID3v2Tag(false);
    const TagLib::ID3v1::Tag *v1 = file.ID3v1Tag(false);
    tags.title = id3Text(id3, "TIT2");
    tags.artist = id3Text(id3, "TPE1");
    if (wantAlbum)
        tags.album = id3Text(id3, "TALB");
    if (v1) {
        if (!tags.title)
            tags.title = nonEmpty(v1->title());
        if (!tags.artist)
            tags.artist = nonEmpty(v1->artist());
        if (wantAlbum && !tags.album)
            tags.album = nonEmpty(v1->album());
    }
    if (wantArtwork && id3) {
        const TagLib::ID3v2::FrameList &pictures = id3->frameList("APIC");
        for (const TagLib::ID3v2::Frame *frame : pictures) {
            if (const auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame)) {
                if (!picture->picture().isEmpty()) {
                    tags.artwork = toQByteArray(picture->picture());
                    break;
                }
            }
        }
    }
    if (const auto *properties = file.audioProperties())
        tags.duration = finiteOrZero(properties->lengthInMilliseconds() / 1000.0);
}

std::optional<QString> mp4Text(const TagLib::MP4::Tag *tag, const char *key)
{
    if (!tag || !tag->contains(key))
        return std::nullopt;
    const TagLib::StringList values = tag->item(key).toStringList();
    return values.isEmpty() ? QString() : toQString(values.front());
}

void readMp4(TrackStream &track, bool wantAlbum, bool wantArtwork, TrackTags &tags)
{
    TagLib::MP4::File file(track.stream.get(), true, TagLib::AudioProperties::Average);
    if (!file.isValid())
        return;
    const TagLib::MP4::Tag *tag = file.tag();
    tags.title = mp4Text(tag, "\251nam");
    tags.artist = mp4Text(tag, "\251ART");
    if (wantAlbum)
        tags.album = mp4Text(tag, "\251alb");
    if (wantArtwork && tag && tag->contains("covr")) {
        const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
        for (const TagLib::MP4::CoverArt &cover : covers) {
            if (!cover.data().isEmpty()) {
                tags.artwork = toQByteArray(cover.data());
                break;
            }
        }
    }
    if (const auto *properties = file.audioProperties())
        tags.duration = finiteOrZero(properties->lengthInMilliseconds() / 1000.0);
}

std::optional<QString> xiphText(const TagLib::Ogg::XiphComment *comment, const char *key)
{
    if (!comment)
        return std::nullopt;
    const TagLib::Ogg::FieldListMap &fields = comment->fieldListMap();
    const auto it = fields.find(key);
    if (it == fields.end() || it->second.isEmpty())
        return std::nullopt;
    return toQString(it->second.front());
}

quint32 littleEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

// The keys (upper case) of a FLAC file's Vorbis comments that are present with an empty value.
// TagLib drops such fields while it reads, yet an empty title is what the file says, not a
// missing one. Reads only the metadata block headers and the comment block, at their offsets in
// the open file (whose own offset is the tag library's).
QSet<QByteArray> emptyVorbisFields(int fd)
{
    QSet<QByteArray> keys;
    auto readAt = [fd](qint64 at, qint64 length) {
        QByteArray bytes(qsizetype(std::max<qint64>(length, 0)), Qt::Uninitialized);
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd, bytes.data() + done, size_t(length - done), off_t(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(qsizetype(done));
        return bytes;
    };
    qint64 offset = 0;
    const QByteArray head = readAt(0, 10);
    if (head.startsWith("ID3") && head.size() == 10) {
        // A leading ID3v2 tag: its syncsafe size, and a footer when the flag says so.
        offset = 10
            + ((qint64(head[6] & 0x7f) << 21) | (qint64(head[7] & 0x7f) << 14) | (qint64(head[8] & 0x7f) << 7)
               | qint64(head[9] & 0x7f));
        if (head[5] & 0x10)
            offset += 10;
    }
    if (readAt(offset, 4) != "fLaC")
        return keys;
    offset += 4;
    for (int blocks = 0; blocks < 1024; ++blocks) {
        const QByteArray header = readAt(offset, 4);
        if (header.size() != 4)
            return keys;
        const int type = header[0] & 0x7f;
        const qint64 length = (qint64(uchar(header[1])) << 16) | (qint64(uchar(header[2])) << 8) | uchar(header[3]);
        if (type == 4) {
            const QByteArray block = readAt(offset + 4, length);
            if (block.size() != length || length < 8)
                return keys;
            qint64 at = 4 + qint64(littleEndian32(block.constData()));
            if (at + 4 > length)
                return keys;
            const quint32 count = littleEndian32(block.constData() + at);
            at += 4;
            for (quint32 i = 0; i < count && at + 4 <= length; ++i) {
                const qint64 size = littleEndian32(block.constData() + at);
                at += 4;
                if (size > length - at)
                    return keys;
                const QByteArray field = block.mid(at, size);
                at += size;
                if (field.endsWith('=') && field.indexOf('=') == field.size() - 1)
                    keys.insert(field.chopped(1).toUpper());
            }
            return keys;
        }
        if (header[0] & 0x80)
            return keys; // the last block, and no comments
        offset += 4 + length;
    }
    return keys;
}

void readFlac(TrackStream &track, bool wantAlbum, bool wantArtwork, TrackTags &tags)
{
    TagLib::FLAC::File file(track.stream.get(), TagLib::ID3v2::FrameFactory::instance(), true,
                            TagLib::AudioProperties::Average);
    if (!file.isValid())
        return;
    const TagLib::Ogg::XiphComment *comment = file.xiphComment(false);
    tags.title = xiphText(comment, "TITLE");
    tags.artist = xiphText(comment, "ARTIST");
    if (wantAlbum)
        tags.album = xiphText(comment, "ALBUM");
    if (!tags.title || !tags.artist || (wantAlbum && !tags.album)) {
        const QSet<QByteArray> empty = emptyVorbisFields(track.descriptor);
        if (!tags.title && empty.contains("TITLE"))
            tags.title = QString();
        if (!tags.artist && empty.contains("ARTIST"))
            tags.artist = QString();
        if (wantAlbum && !tags.album && empty.contains("ALBUM"))
            tags.album = QString();
    }
    if (wantArtwork) {
        const TagLib::List<TagLib::FLAC::Picture *> pictures = file.pictureList();
        for (const TagLib::FLAC::Picture *picture : pictures) {
            if (!picture->data().isEmpty()) {
                tags.artwork = toQByteArray(picture->data());
                break;
            }
        }
    }
    if (const auto *properties = file.audioProperties()) {
        // Sample-exact when the stream info tells the length in samples.
        if (properties->sampleFrames() > 0 && properties->sampleRate() > 0)
            tags.duration = finiteOrZero(double(properties->sampleFrames()) / properties->sampleRate());
        else
            tags.duration = finiteOrZero(properties->lengthInMilliseconds() / 1000.0);
    }
}

QString withoutExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

} // namespace

TrackTags readTrackTags(const QUrl &url, bool wantAlbum, bool wantArtwork)
{
    TrackTags tags;
    const QString path = localPath(url);
    const QString name = url.fileName();
    const QString extension = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    if (!audioExtensions().contains(extension))
        return tags;
    TrackStream track(path);
    if (!track.isOpen())
        return tags;
    // TagLib reports damaged files as invalid rather than throwing, but a tag library meeting
    // hostile bytes is the one place where a failure must stay inside this file.
    try {
        if (extension == QLatin1String("mp3"))
            readMpeg(track, wantAlbum, wantArtwork, tags);
        else if (extension == QLatin1String("m4a")) {
            // The tag library descends into nested atoms by recursion: a file nested deep enough
            // would take the whole program down, so it is looked at first and skipped.
            if (!hasSoundMP4Atoms(track.descriptor))
                return TrackTags{};
            readMp4(track, wantAlbum, wantArtwork, tags);
        } else
            readFlac(track, wantAlbum, wantArtwork, tags);
    } catch (...) {
        return TrackTags{};
    }
    return tags;
}

qint64 trackNumber(const QString &fileNameWithoutExtension)
{
    const QList<uint> scalars = fileNameWithoutExtension.toUcs4();
    qsizetype i = 0;
    while (i < scalars.size() && QChar::isNumber(char32_t(scalars[i])))
        ++i;
    const QList<uint> prefix = scalars.mid(0, i);

    // Only ASCII digits parse as a decimal number; anything else numeric, or a value too large,
    // gives nothing.
    auto parse = [](const QList<uint> &digits) -> std::optional<qint64> {
        if (digits.isEmpty())
            return std::nullopt;
        qint64 value = 0;
        for (uint c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            if (value > (std::numeric_limits<qint64>::max() - qint64(c - '0')) / 10)
                return std::nullopt;
            value = value * 10 + qint64(c - '0');
        }
        return value;
    };

    if (i < scalars.size() && scalars[i] == '-') {
        qsizetype j = i + 1;
        while (j < scalars.size() && QChar::isNumber(char32_t(scalars[j])))
            ++j;
        if (const auto disc = parse(scalars.mid(i + 1, j - i - 1)))
            return *disc;
    }
    return parse(prefix).value_or(0);
}

std::optional<QByteArray> albumPicture(const std::optional<QByteArray> &artwork, const QUrl &folder)
{
    if (artwork)
        return artwork;
    // Only the album's own regular file: a link named cover.jpg, a FIFO or a device in its place is
    // not read, nor is a file far larger than any picture.
    return readWholeFile(localPath(childUrl(folder, QStringLiteral("cover.jpg"))), kMaxCoverFileSize);
}

QUrl listedFileUrl(const QUrl &root, const QString &folder, const FileInfo &file)
{
    return childUrl(childUrl(root, folder), decodedPath(file.name));
}

std::optional<AlbumTags> readAlbumTags(const QString &folder, const QUrl &root, const QList<FileInfo> &files,
                                       std::stop_token stop)
{
    const QUrl folderUrl = childUrl(root, folder);
    std::optional<QString> albumTitle;
    std::optional<QString> albumArtist;
    std::optional<QByteArray> artwork;
    QList<StoredTrack> tracks;
    tracks.reserve(files.size());

    for (const FileInfo &file : files) {
        if (stop.stop_requested())
            return std::nullopt;
        const QString name = decodedPath(file.name);
        TrackTags tags = readTrackTags(childUrl(folderUrl, name), !albumTitle.has_value(), !artwork.has_value());
        if (!albumTitle)
            albumTitle = tags.album;
        if (!albumArtist)
            albumArtist = tags.artist;
        if (!artwork)
            artwork = std::move(tags.artwork);
        const QString baseName = withoutExtension(name);
        tracks.append(StoredTrack{name, trackNumber(baseName), tags.title.value_or(shownName(baseName)),
                                  tags.artist.value_or(QString()), tags.duration, file.size, file.modified});
    }
    sortTracks(tracks);

    if (stop.stop_requested())
        return std::nullopt;
    AlbumTags read;
    read.album.folder = folder;
    read.album.title = albumTitle.value_or(shownName(QFileInfo(localPath(folderUrl)).fileName()));
    read.album.artist = albumArtist.value_or(QString());
    read.album.tracks = std::move(tracks);
    read.picture = albumPicture(artwork, folderUrl);
    return read;
}

std::optional<StoredAlbum> withCover(AlbumTags tags, const LibraryStore &store, std::stop_token stop)
{
    if (stop.stop_requested())
        return std::nullopt;
    if (tags.picture)
        tags.album.cover = store.cachedCover(*tags.picture);
    return std::move(tags.album);
}

std::optional<StoredAlbum> readAlbum(const QString &folder, const QUrl &root, const QList<FileInfo> &files,
                                     const LibraryStore &store, std::stop_token stop)
{
    std::optional<AlbumTags> tags = readAlbumTags(folder, root, files, stop);
    if (!tags)
        return std::nullopt;
    return withCover(std::move(*tags), store, stop);
}

QCoro::Task<std::optional<StoredAlbum>> readTags(QString folder, QUrl root, QList<FileInfo> files, LibraryStore store,
                                                 std::stop_token stop)
{
    // Not a coroutine itself: the job takes the arguments, and the file queue's task awaits it.
    return onFileQueue([folder = std::move(folder), root = std::move(root), files = std::move(files),
                        store = std::move(store),
                        stop = std::move(stop)] { return readAlbum(folder, root, files, store, stop); });
}

} // namespace ripwell::LibraryScanner
