#pragma once

#include "engine/AsyncStream.h"
#include "library/LibraryAlbum.h"
#include "library/LibraryFolder.h"
#include "library/LibraryManifest.h"
#include "library/LibraryStore.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace ripwell::LibraryScanner {

// Holds back the check of the library folder (its listing and what follows) in a scan that has
// shown the albums its index remembers, until someone opens it. Any thread.
class CheckGate {
public:
    void open();
    bool isOpen() const;
    // Waits until the gate is open, `stop` is requested or `slice` has passed; whether it is open.
    bool waitFor(std::stop_token stop, std::chrono::milliseconds slice);

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_opened;
    bool m_open = false;
};

// Which albums a scan reports.
enum class Scope {
    rippedHere, // the album folders this application ripped (the manifest, new rips, own-encoder files)
    everything, // every folder below the library folder that holds audio files
};
QString toString(Scope scope);

// What a scan reports to its consumer, in order.
struct Event {
    enum class Kind { albums, progress, finished };

    Kind kind = Kind::finished;
    QList<LibraryAlbum> albums; // albums: the complete list to show now, in album order
    qint64 found = 0;           // progress: audio files found so far by the listing
    qint64 read = 0;            // progress: albums handled so far by the running pass
    qint64 toRead = 0;          // progress: albums the running pass handles in all (0 outside a pass)
    bool isOffline = false;     // finished: the library folder lies on a volume that cannot be reached

    static Event makeAlbums(QList<LibraryAlbum> albums);
    static Event makeProgress(qint64 found, qint64 read, qint64 toRead);
    static Event makeFinished(bool isOffline);

    bool operator==(const Event &) const = default;
};

// The time limits of a scan. The defaults are the application's; tests shorten them.
struct Limits {
    double watchdogInterval = 0.25; // seconds between two looks of the stall watchdog
    double snapshotInterval = 1.5;  // at most this often an album list during a pass
    double saveInterval = 20;       // a long read pass saves the index this often
    int maxConcurrentReads = 4;     // album reads (or own-encoder checks) at once

    // Stand-ins for reading one album folder and for the own-encoder check; empty = the real ones.
    std::function<std::optional<StoredAlbum>(const QString &folder, const QUrl &root, const QList<FileInfo> &files,
                                             const LibraryStore &store, std::stop_token stop)>
        readAlbum;
    std::function<bool(const QUrl &file)> isEncodedByThisApp;

    // When set, a scan that has shown remembered albums waits here before it checks the folder,
    // and then checks it at the background priority: the window that shows those albums comes
    // first. A scan with nothing to show checks at once. Nothing is removed, read or saved before
    // the check, so the disk still decides every change.
    std::shared_ptr<CheckGate> checkGate;

    // Whether the library folder lies on a volume known to be away now (its drive or share is
    // not mounted where it was): the folder is then offline, never empty. Runs on the scan's
    // thread; empty: no volume is known.
    std::function<bool(const QString &rootPath)> isVolumeAway;

    // The file systems the system mounts and those mounted now; tests give their own.
    QString fstabPath = QStringLiteral("/etc/fstab");
    QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
};

// The stall time-out the library model gives a scan.
inline constexpr double defaultTimeout = 45;

// Starts a scan of `root` and returns its event stream at once; create and read it on the
// consumer's thread. The scan ends with a finished event (or when the stream is dropped).
// `newAlbumFolders` (relative to the root) only matter for rippedHere.
AsyncStream<Event> scan(const QUrl &root, const LibraryStore &store, Scope scope, const QSet<QString> &newAlbumFolders,
                        double timeout, const Limits &limits = {});

// The library's manifest; nothing when it is missing, unreadable or does not decode.
std::optional<LibraryManifest> readManifest(const QUrl &folder);
// Whether the path exists and is a directory.
bool folderExists(const QUrl &url);
// The names of the thumbnails in the folder, by the rule the cache itself makes them by
// (LibraryStore::isThumbnailFile): an empty one counts as gone, so its album is read and its
// thumbnail made again. Empty when the folder cannot be listed.
QSet<QString> coverFileNames(const QUrl &folder);

// Whether a listed album folder must be read again: no stored album for it (or none at all), its
// files changed, or its thumbnail is gone from the cache.
bool needsReading(const QString &folder, const QList<FileInfo> &files, const QHash<QString, StoredAlbum> &stored,
                  const QSet<QString> &coverFileNames);

// Saves the index, unless it is exactly `unchanged` (the index read when the scan began: an
// unchanged library writes nothing); with `pruneCovers` the thumbnails that no saved album uses
// are removed: those of `covers` when given (a listing made earlier in the scan), else those Covers
// holds now.
void saveIndex(const LibraryStore &store, const QList<StoredAlbum> &albums, const QUrl &root, bool rippedHereOnly,
               bool pruneCovers, const std::optional<LibraryIndex> &unchanged = std::nullopt,
               const LibraryStore::CoversListing *covers = nullptr);

// The album's folder and whether its first track names this application as its encoder.
std::pair<QString, bool> isRippedHere(const StoredAlbum &album, const QUrl &root,
                                      const std::function<bool(const QUrl &)> &isEncodedByThisApp = {});

// Whether the path lies on (or is) a mount point listed in the fstab file that the mount table
// does not hold now: an empty folder there is a volume not mounted, not an empty library. False
// when either file cannot be read.
bool isOnUnmountedVolume(const QString &path, const QString &fstabPath, const QString &mountInfoPath);

} // namespace ripwell::LibraryScanner
