#pragma once

#include "library/FileQueue.h"
#include "library/LibraryStore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>

namespace ripwell {

// LibraryScanner is a namespace, not a class: the folder listings and the album reading live
// here, the scan itself (scan, worker, watchdog, events) is added to the same namespace by the
// scanner's own header.
namespace LibraryScanner {

// One audio file found by a listing: its name as the file system holds it (its folder is the
// listing's key), not yet made into text or a URL.
struct FileInfo {
    QByteArray name;
    qint64 size = 0;     // bytes; 0 when unknown
    double modified = 0; // content modification time, seconds since 2001-01-01 UTC; 0 when unknown

    bool operator==(const FileInfo &) const = default;
};

// The result of a listing: either the root is missing (absent, not a folder, not listable), or
// the audio files found per album folder. Keys are paths relative to the root with "/" between
// components, "" for the root itself; a folder without audio files has no entry; files stand in
// the order the file system listed them.
struct Listing {
    bool missing = true;
    QHash<QString, QList<FileInfo>> folders;
    bool isComplete = false; // every folder that should have been read was read

    static Listing makeMissing() { return Listing{}; }
    static Listing found(QHash<QString, QList<FileInfo>> folders, bool isComplete)
    {
        return Listing{false, std::move(folders), isComplete};
    }
    bool operator==(const Listing &) const = default;
};

// A scan's shared progress record: the listings and passes report progress into it, the watchdog
// reads it, the end of the scan sets its cancel flag. Every access takes the lock; nothing else is
// locked while it is held.
class Activity {
public:
    using Clock = std::chrono::steady_clock;

    // lastChange = now.
    void touch();
    // lastChange = now and foundCount = count, in one step.
    void touch(qint64 foundCount);
    Clock::duration idleTime() const; // now - lastChange
    qint64 foundCount() const;
    bool isCancelled() const;
    void cancel();

private:
    mutable std::mutex m_lock;
    Clock::time_point m_lastChange = Clock::now();
    qint64 m_foundCount = 0;
    bool m_cancelled = false;
};

// The extensions of the library's audio files, "mp3", "m4a", "flac": the one list every reader of
// the library and the library move go by.
const QSet<QString> &audioExtensions();
// Whether the name's extension, lower-cased, is an audio extension.
bool isAudioFileName(const QString &fileName);
// The same for a name as the file system holds it.
bool isAudioFileName(QByteArrayView fileName);

// Lists the audio files of the named album folders, one level each (folders given in ascending
// plain order). Each folder is opened by its path, links on the way followed; inside it hidden
// entries and symbolic links are skipped. A name that is not a plain relative path is not looked
// at. Blocking; run it on the file queue.
Listing listFolders(const QUrl &root, const QStringList &folders, Activity &activity);

// Lists every audio file below the root, skipping hidden files and folders and never following a
// symbolic link; folders more than maxFolderDepth levels below the root are not looked into.
// Blocking; run it on the file queue.
Listing list(const QUrl &root, Activity &activity);
inline constexpr int maxFolderDepth = 64;

// Whether a stored album still matches its listed files: same count, every name stored with the
// same size and a modification time at most 2 s apart. Names compare by their bytes, without
// making text of the listed ones. No file access.
bool isCurrent(const StoredAlbum &stored, const QList<FileInfo> &files);
inline constexpr double modificationTolerance = 2.0; // seconds

// The tags of one audio file that the library shows. Absent values are those the file does not
// hold at all (an empty tag stays an empty string).
struct TrackTags {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QByteArray> artwork; // the first embedded picture
    double duration = 0;               // seconds; 0 when unknown or not finite
};

// Reads one MP3, M4A or FLAC file. `wantAlbum` / `wantArtwork` false skip those (they stay absent).
// A file that cannot be read gives no tags and duration 0. Blocking.
TrackTags readTrackTags(const QUrl &url, bool wantAlbum = true, bool wantArtwork = true);

// The track number in a file name without extension: "07 Song" 7, "1-07 Song" 7, "Song" 0.
qint64 trackNumber(const QString &fileNameWithoutExtension);

// The picture an album's thumbnail is made from: its first embedded artwork, else the bytes of
// "cover.jpg" in the album folder; nothing when there is neither.
std::optional<QByteArray> albumPicture(const std::optional<QByteArray> &artwork, const QUrl &folder);

// An album folder read up to its thumbnail: the album without its cover, and the picture the
// cover is to be made from.
struct AlbumTags {
    StoredAlbum album;
    std::optional<QByteArray> picture;
};

// The URL of a listed file of the album folder `folder` (the listing's key) below the root.
QUrl listedFileUrl(const QUrl &root, const QString &folder, const FileInfo &file);

// The first half of readAlbum, all of its file reading: the tags of every file and the album's
// picture. Nothing when `stop` is requested before a file or before the picture. Blocking.
std::optional<AlbumTags> readAlbumTags(const QString &folder, const QUrl &root, const QList<FileInfo> &files,
                                       std::stop_token stop = {});
// The second half: the thumbnail of the picture put into the store and named in the album.
// Nothing when `stop` is requested first. Blocking; needs the processor more than the disk.
std::optional<StoredAlbum> withCover(AlbumTags tags, const LibraryStore &store, std::stop_token stop = {});

// Reads one album folder (its listing key, the library root, the listed files in listing order)
// into a StoredAlbum, its cover thumbnail included. Nothing when `stop` is requested before a file
// or before the cover: no partial album, no cover. Blocking.
std::optional<StoredAlbum> readAlbum(const QString &folder, const QUrl &root, const QList<FileInfo> &files,
                                     const LibraryStore &store, std::stop_token stop = {});

// readAlbum on the file queue, awaited.
QCoro::Task<std::optional<StoredAlbum>> readTags(QString folder, QUrl root, QList<FileInfo> files, LibraryStore store,
                                                 std::stop_token stop = {});

} // namespace LibraryScanner
} // namespace ripwell
