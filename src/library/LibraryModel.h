#pragma once

#include "library/LibraryAlbum.h"
#include "library/LibraryScanner.h"
#include "library/LibraryStore.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ripwell {

// Decoded album covers for display, shared by the whole process and safe to use from any thread.
// The cost of an entry is its decoded pixel memory; entries may vanish at any time.
class CoverCache {
public:
    static constexpr qint64 defaultCostLimit = 192LL * 1024 * 1024;

    explicit CoverCache(qint64 costLimit = defaultCostLimit);

    std::optional<QImage> object(const QUrl &file) const;
    bool contains(const QUrl &file) const;
    // An image costlier than the whole limit is not kept.
    void insert(const QUrl &file, const QImage &image, qint64 cost);
    void remove(const QUrl &file);
    void clear();

    qint64 totalCost() const;
    qint64 costLimit() const;
    qsizetype count() const;

private:
    mutable QMutex m_mutex;
    mutable QCache<QUrl, QImage> m_cache;
};

// The music library as the application sees it: the albums to show, whether a scan runs, whether
// the library folder is unavailable, and the counters of a long scan. Main thread only; every
// property notifies only when its value really changes.
class LibraryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<ripwell::LibraryAlbum> albums READ albums NOTIFY albumsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY showsProgressChanged)
    Q_PROPERTY(qint64 filesFound READ filesFound NOTIFY filesFoundChanged)
    Q_PROPERTY(qint64 albumsRead READ albumsRead NOTIFY albumsReadChanged)
    Q_PROPERTY(qint64 albumsToRead READ albumsToRead NOTIFY albumsToReadChanged)

public:
    // Counters are offered to the views only once a scan has run this long.
    static constexpr std::chrono::milliseconds progressDelay{750};
    // A scan that makes no progress for this long ends, and the library counts as offline.
    static constexpr double stallTimeout = LibraryScanner::defaultTimeout;
    // Covers decoded ahead when a library is first shown.
    static constexpr int preparedCoverCount = 48;

    explicit LibraryModel(const QUrl &storeDirectory, QObject *parent = nullptr);
    ~LibraryModel() override;

    const QList<LibraryAlbum> &albums() const { return m_albums; }
    bool isLoading() const { return m_isLoading; }
    bool isOffline() const { return m_isOffline; }
    bool showsProgress() const { return m_showsProgress; }
    qint64 filesFound() const { return m_filesFound; }
    qint64 albumsRead() const { return m_albumsRead; }
    qint64 albumsToRead() const { return m_albumsToRead; }

    // Called when a finished scan turns the library offline.
    void setOnOffline(std::function<void()> callback) { m_onOffline = std::move(callback); }

    const LibraryStore &store() const { return m_store; }
    const std::optional<QUrl> &root() const { return m_root; }
    LibraryScanner::Scope scope() const { return m_scope; }
    // Album folders recorded after rips and not yet handed to a scan that finished online.
    const QSet<QString> &newAlbumFolders() const { return m_newAlbumFolders; }

    // Starts reading the library folder; `newAlbum` is the folder a rip has just written into.
    void load(const QUrl &root, LibraryScanner::Scope scope, const std::optional<QUrl> &newAlbum = {});
    // The next load shows the albums the index remembers and holds the check of the library
    // folder back until releaseFolderCheck(), or until `longest` has passed: at start-up the
    // window is drawn before that work begins. The check runs all the same; only it removes,
    // reads or saves anything, and isLoading stays true until it has. The covers decoded ahead
    // wait with it.
    void holdNextFolderCheck(std::chrono::milliseconds longest);
    void releaseFolderCheck();
    // Whether the shown albums come from the index and their check is held back: the scan does
    // nothing until it is released.
    bool isFolderCheckHeld() const;

    // The program is ending: the running scan and the covers decoded ahead stop where they are.
    // Their threads end soon after; nothing waits for them here.
    void stopWork();

    // Moves the model to the library's new folder after a move, keeping the shown albums until
    // the new scan replaces them.
    void reload(const QUrl &from, const QUrl &to);

    // Decodes a cover file fully and keeps it in the cover cache; nothing when it is not an image.
    // Blocking, any thread; it does not look the cache up first.
    static std::optional<QImage> coverImage(const QUrl &file);
    static CoverCache &coverCache();

    // The limits handed to every scan; tests shorten them.
    void setScanLimits(const LibraryScanner::Limits &limits, double stallTimeout);
    // Tells scans which library folders lie on a volume that is away (LibraryScanner::Limits).
    void setVolumeAwayTest(std::function<bool(const QString &rootPath)> test)
    {
        m_scanLimits.isVolumeAway = std::move(test);
    }

signals:
    void albumsChanged();
    void isLoadingChanged();
    void isOfflineChanged();
    void showsProgressChanged();
    void filesFoundChanged();
    void albumsReadChanged();
    void albumsToReadChanged();

private:
    struct TaskHandle;

    void setAlbums(const QList<LibraryAlbum> &albums);
    void setIsLoading(bool value);
    void setIsOffline(bool value);
    void setShowsProgress(bool value);
    void setFilesFound(qint64 value);
    void setAlbumsRead(qint64 value);
    void setAlbumsToRead(qint64 value);

    void apply(const LibraryScanner::Event &event, const QSet<QString> &snapshot, TaskHandle &progress);
    void prepareCovers();
    QCoro::Task<> runScan(QUrl root, LibraryScanner::Scope scope, QSet<QString> snapshot, LibraryScanner::Limits limits,
                          std::shared_ptr<TaskHandle> task, std::shared_ptr<TaskHandle> progress);
    QCoro::Task<> runReroot(QUrl from, QUrl to, std::shared_ptr<TaskHandle> task);

    QList<LibraryAlbum> m_albums;
    bool m_isLoading = false;
    bool m_isOffline = false;
    bool m_showsProgress = false;
    qint64 m_filesFound = 0;
    qint64 m_albumsRead = 0;
    qint64 m_albumsToRead = 0;
    std::function<void()> m_onOffline;
    const LibraryStore m_store;
    std::shared_ptr<TaskHandle> m_task;
    std::optional<QUrl> m_root;
    bool m_hasPreparedCovers = false;
    LibraryScanner::Scope m_scope = LibraryScanner::Scope::rippedHere;
    QSet<QString> m_newAlbumFolders;
    LibraryScanner::Limits m_scanLimits;
    std::optional<std::chrono::milliseconds> m_holdNextCheck;
    std::shared_ptr<LibraryScanner::CheckGate> m_heldCheck; // of the running scan
    bool m_heldScanHasShown = false;                        // the running scan with a held check has sent its albums
    double m_stallTimeout = stallTimeout;
    // Set when the program ends: the covers decoded ahead stop at the next file.
    std::shared_ptr<std::atomic<bool>> m_coversStop = std::make_shared<std::atomic<bool>>(false);
};

} // namespace ripwell
