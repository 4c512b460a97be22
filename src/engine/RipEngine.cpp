#include "engine/RipEngine.h"

#include "engine/AlbumInfo.h"
#include "engine/Artwork.h"
#include "engine/Cancellation.h"
#include "engine/FileHandle.h"
#include "engine/FLACTagger.h"
#include "engine/ID3Tagger.h"
#include "engine/M4ATagger.h"
#include "engine/MP3Encoder.h"
#include "engine/Sha256.h"
#include "engine/TrackEncoder.h"
#include "engine/SystemEncoder.h"
#include "engine/TrackReader.h"
#include "platform/LocalPaths.h"
#include "platform/WorkerThreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

using Clock = std::chrono::steady_clock;

// Removes a file when the scope ends, whichever way it ends; a failure (most often: nothing is
// there any more) is ignored.
class RemoveOnExit {
public:
    explicit RemoveOnExit(QString path) : m_path(encodedPath(path)) { }
    ~RemoveOnExit() { ::unlink(m_path.constData()); }
    RemoveOnExit(const RemoveOnExit &) = delete;
    RemoveOnExit &operator=(const RemoveOnExit &) = delete;

private:
    QByteArray m_path;
};

// Sleeps for `duration`, ending early when a stop is requested.
void sleepUnlessStopped(std::chrono::microseconds duration, const std::stop_token &stop)
{
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, duration, [] { return false; });
}

// Moves `from` to `to` unless something exists at `to`: 0, or the error number (EEXIST when the
// name is taken). A plain rename would silently replace a file of that name.
int moveWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EOPNOTSUPP)
        return error;
    // A file system without the no-replace flag: a hard link never replaces either.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    error = errno;
    if (error == EEXIST)
        return error;
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK) {
        // No hard links either (FAT, some network shares): the last resort looks before it moves.
        struct stat info;
        if (::lstat(to.constData(), &info) == 0)
            return EEXIST;
        if (::rename(from.constData(), to.constData()) == 0)
            return 0;
        return errno;
    }
    return error;
}

// What a rip made on the file system for its tracks, known by its device and inode as well as by
// its path, so that whatever else takes that name later is left alone.
struct MadeEntry {
    QByteArray path;
    dev_t device = 0;
    ino_t inode = 0;

    // Whether the path still names what was made, itself and not through a link.
    bool isStill(mode_t type) const
    {
        struct stat info;
        return ::lstat(path.constData(), &info) == 0 && (info.st_mode & S_IFMT) == type && info.st_dev == device
            && info.st_ino == inode;
    }
};

std::optional<MadeEntry> madeEntry(const QByteArray &path, mode_t type)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0 || (info.st_mode & S_IFMT) != type)
        return std::nullopt;
    return MadeEntry{path, info.st_dev, info.st_ino};
}

// The folders a rip created (outermost first) and the cover file it wrote into a folder of its
// own. A rip that saves no track takes them back when it ends, whichever way it ends: the cover
// file, then each folder that is still empty (rmdir refuses any other), innermost first. Nothing
// is ever removed recursively, and nothing that was there before the rip.
class MadeForTracks {
public:
    MadeForTracks() = default;
    ~MadeForTracks() { takeBackUnlessKept(); }
    MadeForTracks(const MadeForTracks &) = delete;
    MadeForTracks &operator=(const MadeForTracks &) = delete;

    // Once: later calls, and the end of the rip, find nothing more to take back.
    void takeBackUnlessKept()
    {
        if (std::exchange(m_kept, true))
            return;
        if (m_cover && m_cover->isStill(S_IFREG))
            ::unlink(m_cover->path.constData());
        for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it) {
            if (!it->isStill(S_IFDIR) || ::rmdir(it->path.constData()) != 0)
                return; // a folder that stays keeps its parents
        }
    }

    void addFolder(const QByteArray &path)
    {
        if (const std::optional<MadeEntry> made = madeEntry(path, S_IFDIR))
            m_folders.push_back(*made);
    }
    // The cover file is taken back only with the album folder it was written into.
    void addCover(const QString &folder, const QString &cover)
    {
        if (!m_folders.empty() && m_folders.back().path == encodedPath(QDir::cleanPath(folder)))
            m_cover = madeEntry(encodedPath(cover), S_IFREG);
    }
    // A track was saved: everything made stays.
    void keep() { m_saved = m_kept = true; }
    bool hasSaved() const { return m_saved; }

private:
    std::vector<MadeEntry> m_folders;
    std::optional<MadeEntry> m_cover;
    bool m_kept = false;  // nothing more to take back
    bool m_saved = false; // a track was saved
};

// Creates `path` with every missing parent, noting in `made` each folder it created. An existing
// folder (or a link to one) is fine. The error names the folder that was asked for, whichever
// level failed.
void createFolders(const QString &path, MadeForTracks &made)
{
    const QString clean = QDir::cleanPath(path);
    const auto fail = [&clean](int error) { throw FileError(error, clean, fileErrorMessage(clean, error, "created")); };
    // Only an absolute folder is a place to rip to; anything else would land relative to
    // wherever the process happens to be.
    if (!QDir::isAbsolutePath(clean))
        fail(ENOENT);
    int position = 0;
    for (;;) {
        const int slash = clean.indexOf(QLatin1Char('/'), position + 1);
        const QString prefix = slash < 0 ? clean : clean.left(slash);
        if (!prefix.isEmpty() && prefix != QLatin1String("/")) {
            const QByteArray encoded = encodedPath(prefix);
            struct stat info;
            if (::stat(encoded.constData(), &info) == 0) {
                if (!S_ISDIR(info.st_mode))
                    fail(ENOTDIR);
            } else if (::mkdir(encoded.constData(), 0777) == 0) {
                made.addFolder(encoded);
            } else if (errno != EEXIST) {
                fail(errno);
            }
        }
        if (slash < 0)
            return;
        position = slash;
    }
}

QString messageOf(const std::exception &error)
{
    if (const auto *ours = dynamic_cast<const Error *>(&error))
        return ours->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

QString RipEngine::fileExtension(AudioFormat format)
{
    switch (format) {
    case AudioFormat::mp3:
        return QStringLiteral("mp3");
    case AudioFormat::flac:
        return QStringLiteral("flac");
    case AudioFormat::aac:
    case AudioFormat::alac:
        return QStringLiteral("m4a");
    }
    return QStringLiteral("m4a");
}

QString RipEngine::temporaryFileName(const QString &prefix, const QString &extension)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
}

bool RipEngine::isTemporaryFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\A\\.(part|tagged)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(mp3|flac|m4a|jpg)\\z"));
    return pattern.match(name).hasMatch();
}

void RipEngine::removeStaleTemporaryFiles(const QString &folder)
{
    DIR *directory = ::opendir(encodedPath(folder).constData());
    if (!directory)
        return;
    std::vector<QByteArray> stale;
    while (const dirent *entry = ::readdir(directory)) {
        if (isTemporaryFileName(decodedPath(entry->d_name)))
            stale.emplace_back(entry->d_name);
    }
    const int descriptor = ::dirfd(directory);
    for (const QByteArray &name : stale) {
        // Only regular files: a folder or a link that merely looks like ours belongs to someone else.
        struct stat info;
        if (::fstatat(descriptor, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(descriptor, name.constData(), 0);
    }
    ::closedir(directory);
}

bool RipEngine::writeCoverFile(const QString &folder, const QByteArray &jpeg)
{
    const QByteArray target = encodedPath(folder + QStringLiteral("/cover.jpg"));
    struct stat info;
    if (::lstat(target.constData(), &info) == 0)
        return false;

    // Written under a temporary name first, so that a crash never leaves half an image under the
    // real name; the temporary name is one that the next rip's clean-up removes.
    const QByteArray temporary =
        encodedPath(folder + QLatin1Char('/') + temporaryFileName(QStringLiteral(".part-"), QStringLiteral("jpg")));
    const int descriptor = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    bool ok = true;
    qint64 written = 0;
    while (ok && written < jpeg.size()) {
        const ssize_t n = ::write(descriptor, jpeg.constData() + written, size_t(jpeg.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += ok ? n : 0;
    }
    ok = ok && ::fsync(descriptor) == 0;
    ok = ::close(descriptor) == 0 && ok;
    ok = ok && moveWithoutReplacing(temporary, target) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

QString RipEngine::placeFile(const QString &source, const QString &folder, const QString &fileName)
{
    const QByteArray from = encodedPath(source);
    const QString wanted = folder + QLatin1Char('/') + fileName;
    const QString base = QFileInfo(fileName).completeBaseName();
    const QString extension = QFileInfo(fileName).suffix();
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // The free name is only looked up, so it can be taken (by another writer, or by an entry such
    // as a dangling link that a look-up doesn't count) before the move: then the next number is
    // tried. The move itself never replaces anything.
    QString target = localPath(uniqueFileURL(fileUrl(wanted)));
    for (qint64 n = 2;; ++n) {
        const int error = moveWithoutReplacing(from, encodedPath(target));
        if (error == 0)
            return target;
        if (error != EEXIST || n > 100000)
            throw FileError(error, target, fileErrorMessage(target, error, "saved"));
        do {
            target = folder + QLatin1Char('/') + base + QLatin1Char(' ') + QString::number(n) + suffix;
            struct stat info;
            if (::lstat(encodedPath(target).constData(), &info) != 0)
                break;
        } while (++n <= 100000);
    }
}

std::unique_ptr<TrackEncoder> RipEngine::makeDefaultEncoder(const EncodingSettings &settings, const QString &path,
                                                            const QByteArray &leadingTag,
                                                            const std::optional<QByteArray> &id3v1Tag)
{
    const QUrl url = fileUrl(path);
    if (settings.format == AudioFormat::mp3)
        return std::make_unique<MP3Encoder>(settings, url, leadingTag, id3v1Tag);
    if (settings.format == AudioFormat::flac)
        return std::make_unique<SystemEncoder>(settings, url, leadingTag.size());
    return std::make_unique<SystemEncoder>(settings, url);
}

namespace {

// What goes into a track's file besides its audio, made once per track: the leading tag (MP3's
// ID3v2 tag or FLAC's final metadata blocks, see EncoderFactory) and MP3's ID3v1 tag.
struct TrackTags {
    QByteArray leading;
    std::optional<QByteArray> id3v1;
};

// One rip in progress: what every track of it shares, so that the steps of a track take only
// what is the track's own. Lives for one call of rip() or ripTrack(), on the rip's thread.
class TrackRipper {
public:
    TrackRipper(const RipJob &job, RipEngine::Counter &counter, const RipEngine::Emit &emitEvent,
                const std::stop_token &stop, const RipEngine::EncoderFactory &makeEncoder)
        : m_job(job), m_counter(counter), m_emit(emitEvent), m_stop(stop), m_makeEncoder(makeEncoder)
    {
    }

    RipEngine::TrackResult ripTrack(const AudioDisc::Track &track, TrackReader &reader, const QString &folder);

private:
    // How far into its track a pass's progress is: a verified track's hashing pass is its first
    // half, every encoding pass after it the second.
    enum class PassKind { hash, verifiedEncoding, encoding };

    // How the encoding passes of a verified track ended.
    struct Agreement {
        std::optional<bool> verified;
        qint64 rereads = 0;
    };

    RipEngine::TrackResult ripTrackFile(qint64 number, const TrackInfo &info, const QString &finalName,
                                        TrackReader &reader, const QString &folder);
    TrackTags tagsFor(const TrackInfo &info, const QString &finalName) const;
    Agreement encodeUntilAgreed(qint64 number, TrackReader &reader, const QString &temporary, const TrackTags &tags);
    QByteArray readHashEncode(qint64 number, TrackReader &reader, TrackEncoder *encoder, PassKind kind);
    void tagForFormat(const TrackInfo &info, const TrackTags &tags, const QString &temporary,
                      const QString &folder) const;

    const RipJob &m_job;
    RipEngine::Counter &m_counter;
    const RipEngine::Emit &m_emit;
    const std::stop_token &m_stop;
    const RipEngine::EncoderFactory &m_makeEncoder;
    // Two buffers for every pass, used in turn: each block is hashed and encoded straight from
    // one while the next block is read into the other.
    std::vector<char> m_buffers[2] = {std::vector<char>(size_t(RipEngine::readBlockBytes), 0),
                                      std::vector<char>(size_t(RipEngine::readBlockBytes), 0)};
};

RipEngine::TrackResult TrackRipper::ripTrack(const AudioDisc::Track &track, TrackReader &reader, const QString &folder)
{
    const qint64 number = track.number;
    const TrackInfo info = m_job.album.track(number).value_or(TrackInfo{number, placeholderTrackTitle(number), {}});
    const QString finalName = trackFileName(info, m_job.album, RipEngine::fileExtension(m_job.settings.format));
    // The encoders and taggers name the temporary file they write in their errors (a full disk,
    // a refused write); the user knows the track by its own name.
    static const QRegularExpression temporaryName(QStringLiteral(
        "\\.(part|tagged)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(mp3|flac|m4a)"));
    try {
        return ripTrackFile(number, info, finalName, reader, folder);
    } catch (const CancellationError &) {
        throw;
    } catch (const FileError &error) {
        if (!error.message().contains(temporaryName)
            && !RipEngine::isTemporaryFileName(QFileInfo(error.path()).fileName()))
            throw;
        QString message = error.message();
        message.replace(temporaryName, finalName);
        throw FileError(error.errnoValue(), folder + QLatin1Char('/') + finalName, message);
    } catch (const Error &error) {
        if (!error.message().contains(temporaryName))
            throw;
        QString message = error.message();
        message.replace(temporaryName, finalName);
        throw Error(message);
    }
}

RipEngine::TrackResult TrackRipper::ripTrackFile(qint64 number, const TrackInfo &info, const QString &finalName,
                                                 TrackReader &reader, const QString &folder)
{
    const QString temporary = folder + QLatin1Char('/')
        + RipEngine::temporaryFileName(QStringLiteral(".part-"), RipEngine::fileExtension(m_job.settings.format));
    // Every way out of the track, success or failure, ends with the temporary file gone; after a
    // successful move nothing is there any more.
    const RemoveOnExit removeTemporary(temporary);

    const TrackTags tags = tagsFor(info, finalName);
    const Agreement agreement = encodeUntilAgreed(number, reader, temporary, tags);
    tagForFormat(info, tags, temporary, folder);
    const QString placed = RipEngine::placeFile(temporary, folder, finalName);
    return {fileUrl(placed), agreement.verified, agreement.rereads};
}

TrackTags TrackRipper::tagsFor(const TrackInfo &info, const QString &finalName) const
{
    TrackTags tags;
    if (m_job.settings.format == AudioFormat::mp3) {
        tags.leading = ID3Tagger::makeV2Tag(m_job.album, info, m_job.embeddedArtwork, m_job.id3Options.version);
        if (m_job.id3Options.writesID3v1)
            tags.id3v1 = ID3Tagger::makeV1Tag(m_job.album, info);
    } else if (m_job.settings.format == AudioFormat::flac) {
        tags.leading = FLACTagger::metadataBlocks(m_job.album, info, m_job.embeddedArtwork, finalName);
    }
    return tags;
}

// Without verification one encoding pass is the track. With it, a hashing pass comes first and
// every encoding pass is compared with the pass before it until two agree or the re-reads run
// out; the file of the last encoding pass is the one kept either way.
TrackRipper::Agreement TrackRipper::encodeUntilAgreed(qint64 number, TrackReader &reader, const QString &temporary,
                                                      const TrackTags &tags)
{
    Agreement agreement;
    std::optional<QByteArray> reference;
    qint64 attempt = m_job.verify ? 1 : 0;
    if (m_job.verify) {
        m_emit(RipEvent::TrackStarted{number, RipPhase::reading});
        reference = readHashEncode(number, reader, nullptr, PassKind::hash);
    }
    for (;;) {
        m_emit(RipEvent::TrackStarted{number, attempt < 2 ? RipPhase::encoding : RipPhase::retrying});
        std::unique_ptr<TrackEncoder> encoder = m_makeEncoder
            ? m_makeEncoder(m_job.settings, temporary, tags.leading, tags.id3v1)
            : RipEngine::makeDefaultEncoder(m_job.settings, temporary, tags.leading, tags.id3v1);
        const QByteArray digest = readHashEncode(number, reader, encoder.get(),
                                                 m_job.verify ? PassKind::verifiedEncoding : PassKind::encoding);
        encoder->finish();
        encoder.reset();

        if (!m_job.verify)
            return agreement;
        if (digest == reference) {
            agreement.verified = true;
            return agreement;
        }
        // The next pass is compared with this one, not with the first.
        reference = digest;
        if (agreement.rereads >= RipEngine::rereadLimit) {
            agreement.verified = false; // the file of this last pass is kept
            return agreement;
        }
        m_counter.total += reader.dataLength();
        ++attempt;
        ++agreement.rereads;
        removeFile(temporary);
    }
}

// One pass over the whole track: every block read is hashed (when the rip verifies) and handed
// to the encoder (when there is one). Returns the digest, empty without verification.
QByteArray TrackRipper::readHashEncode(qint64 number, TrackReader &reader, TrackEncoder *encoder, PassKind kind)
{
    // Without verification no digest is ever compared, so none is computed. Every pass hashes
    // on the hasher's thread, beside the reading of the next block and the encoder.
    std::optional<BlockHasher> digest;
    if (m_job.verify)
        digest.emplace();
    const qint64 dataLength = reader.dataLength();
    const Clock::time_point start = Clock::now();
    throwIfCancelled(m_stop);
    reader.startPass();
    qint64 offset = 0;
    int current = 0;
    for (;;) {
        // The hasher may still be at the block before in the other buffer; update() below waits
        // for it before it takes this one, so a buffer is never read into while it is hashed.
        std::vector<char> &buffer = m_buffers[current];
        const qint64 count = reader.read(std::span<char>(buffer), offset, m_stop);
        if (count <= 0) {
            if (offset >= dataLength)
                break;
            throw TrackReader::ReadError::truncated(double(offset) / double(TrackReader::bytesPerSecond));
        }
        if (digest)
            digest->update(buffer.data(), count);
        if (encoder)
            encoder->write(reinterpret_cast<const qint16 *>(buffer.data()), count / 2);
        current = 1 - current;
        offset += count;
        m_counter.completed += count;

        if (m_job.debugBytesPerSecondLimit >= 1) {
            const auto due = start
                + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    double(offset) / double(m_job.debugBytesPerSecondLimit)));
            const Clock::time_point now = Clock::now();
            if (due > now)
                sleepUnlessStopped(std::chrono::duration_cast<std::chrono::microseconds>(due - now), m_stop);
        }

        const Clock::time_point now = Clock::now();
        if (!m_counter.lastEmit || now - *m_counter.lastEmit >= RipEngine::progressInterval) {
            m_counter.lastEmit = now;
            const double f = double(offset) / double(std::max<qint64>(dataLength, 1));
            const double fraction = kind == PassKind::hash ? f * 0.5
                : kind == PassKind::verifiedEncoding       ? (1 + f) / 2
                                                           : f;
            m_emit(RipEvent::Progress{number, fraction, m_counter.completed, m_counter.total});
        }
        throwIfCancelled(m_stop);
    }
    return digest ? digest->finish() : QByteArray();
}

// MP3 needs nothing here: its encoder wrote both tags.
void TrackRipper::tagForFormat(const TrackInfo &info, const TrackTags &tags, const QString &temporary,
                               const QString &folder) const
{
    switch (m_job.settings.format) {
    case AudioFormat::mp3:
        break;
    case AudioFormat::flac:
        // In place when the encoder left the room; otherwise the file is rewritten.
        if (!FLACTagger::tagInPlace(tags.leading, fileUrl(temporary)))
            FLACTagger::tag(m_job.album, info, m_job.embeddedArtwork, fileUrl(temporary));
        break;
    case AudioFormat::aac:
    case AudioFormat::alac: {
        // The tagged copy takes the encoded file's place; on failure it is removed.
        const QString tagged =
            folder + QLatin1Char('/') + RipEngine::temporaryFileName(QStringLiteral(".tagged-"), QStringLiteral("m4a"));
        const RemoveOnExit removeTagged(tagged);
        M4ATagger::exportWithMetadata(fileUrl(temporary), fileUrl(tagged),
                                      M4ATagger::metadataItems(m_job.album, info, m_job.embeddedArtwork));
        if (::rename(encodedPath(tagged).constData(), encodedPath(temporary).constData()) != 0) {
            const int error = errno;
            throw FileError(error, temporary, fileErrorMessage(temporary, error, "saved"));
        }
        break;
    }
    }
}

} // namespace

RipEngine::TrackResult RipEngine::ripTrack(const AudioDisc::Track &track, TrackReader &reader, const RipJob &job,
                                           const QString &folder, Counter &counter, const Emit &emitEvent,
                                           const std::stop_token &stop, const EncoderFactory &makeEncoder)
{
    return TrackRipper(job, counter, emitEvent, stop, makeEncoder).ripTrack(track, reader, folder);
}

void RipEngine::rip(RipJob job, const Emit &emitEvent, const std::stop_token &stop, const EncoderFactory &makeEncoder)
{
    // Artwork, derived from the chosen cover when there is one. The cover is decoded once, at the
    // larger size needed, and both copies are scaled from that.
    if (job.artworkSource) {
        const std::optional<QImage> cover =
            decodeImageScaled(*job.artworkSource, job.savesCoverFile ? coverFilePixels : embeddedArtworkPixels);
        job.embeddedArtwork = cover ? artworkJPEG(*cover, embeddedArtworkPixels) : std::nullopt;
        if (job.savesCoverFile)
            job.coverFile = cover ? artworkJPEG(*cover, coverFilePixels) : std::nullopt;
    }

    // Only an absolute local folder is a destination: an empty URL's local path is "", which would
    // put the album folder at the root of the file system. Without one, the relative folder alone
    // is what the folder creation below refuses.
    const QString relative = relativeFolder(job.layout, job.album);
    const bool isLocalFolder = job.destination.isLocalFile() && QDir::isAbsolutePath(localPath(job.destination));
    const QString destination = isLocalFolder ? localPath(job.destination) : QString();
    const QString folder = relative.isEmpty() ? destination
        : destination.isEmpty()               ? relative
                                              : destination + QLatin1Char('/') + relative;

    // Every reader is opened before anything is written, so the rip's size is known.
    Counter counter;
    const RipJob::ReaderFactory makeReader = job.makeReader ? job.makeReader : RipJob::defaultReaderFactory();
    struct Opened {
        std::unique_ptr<TrackReader> reader;
        std::exception_ptr error;
    };
    std::vector<Opened> opened;
    opened.reserve(size_t(job.tracks.size()));
    const qint64 passes = job.verify ? 2 : 1;
    for (const AudioDisc::Track &track : job.tracks) {
        Opened entry;
        try {
            entry.reader = makeReader(track, stop);
            if (!entry.reader)
                throw Error(QCoreApplication::translate("RipEngine", "The track couldn’t be opened."));
            counter.total += entry.reader->dataLength() * passes;
        } catch (...) {
            entry.reader.reset();
            entry.error = std::current_exception();
        }
        opened.push_back(std::move(entry));
    }

    // Without the album folder no track can be saved. A rip that saves none leaves no folder it made.
    MadeForTracks made;
    try {
        createFolders(folder, made);
    } catch (const std::exception &error) {
        const QString message = messageOf(error);
        for (const AudioDisc::Track &track : job.tracks)
            emitEvent(RipEvent::TrackFailed{track.number, message});
        return;
    }

    // Leftovers of an interrupted rip go before anything new is written; a flat library has no
    // cover file.
    removeStaleTemporaryFiles(folder);
    if (job.coverFile && job.layout != FolderLayout::flat && writeCoverFile(folder, *job.coverFile))
        made.addCover(folder, folder + QStringLiteral("/cover.jpg"));

    TrackRipper ripper(job, counter, emitEvent, stop, makeEncoder);
    for (qsizetype i = 0; i < job.tracks.size(); ++i) {
        if (stop.stop_requested())
            return;
        const AudioDisc::Track &track = job.tracks.at(i);
        const Clock::time_point start = Clock::now();
        Opened &entry = opened[size_t(i)];
        try {
            if (entry.error)
                std::rethrow_exception(entry.error);
            const TrackResult result = ripper.ripTrack(track, *entry.reader, folder);

            std::optional<qint64> bytes;
            struct stat info;
            if (::stat(encodedPath(localPath(result.url)).constData(), &info) == 0)
                bytes = qint64(info.st_size);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            made.keep();
            emitEvent(RipEvent::TrackStats{track.number, bytes, seconds, entry.reader->failedReads(), result.rereads});
            emitEvent(RipEvent::TrackFinished{track.number, result.url, result.verified});
        } catch (const CancellationError &) {
            return; // a stopped rip ends silently
        } catch (const std::exception &error) {
            emitEvent(RipEvent::TrackFailed{track.number, messageOf(error)});
        }
    }

    // Failed tracks don't stop the rip: it ends with the folder that holds whatever was saved, or
    // with none when nothing was (the folders made for the tracks go first).
    if (!made.hasSaved()) {
        made.takeBackUnlessKept();
        emitEvent(RipEvent::Finished{std::nullopt});
        return;
    }
    emitEvent(RipEvent::Finished{fileUrl(folder)});
}

AsyncStream<RipEvent> RipEngine::run(RipJob job, EncoderFactory makeEncoder)
{
    auto created = AsyncStream<RipEvent>::create();
    AsyncStream<RipEvent> stream = std::move(created.first);
    const AsyncStream<RipEvent>::Continuation continuation = created.second;
    // The worker owns its copy of the job; the stream is finished whichever way the rip ends.
    // Counted, so that the program's end waits for the rip to take back the track it was writing.
    WorkerThreads::startDetached([job = std::move(job), continuation, makeEncoder = std::move(makeEncoder)]() mutable {
        const Emit emitEvent = [&continuation](RipEvent event) { continuation.yield(std::move(event)); };
        try {
            rip(std::move(job), emitEvent, continuation.stopToken(), makeEncoder);
        } catch (...) {
            // rip() reports every failure as an event; nothing may escape the thread.
        }
        continuation.finish();
    });
    return stream;
}

} // namespace ripwell
