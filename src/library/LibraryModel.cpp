#include "library/LibraryModel.h"

#include "library/FileQueue.h"
#include "library/LibraryPaths.h"
#include "library/WholeFile.h"
#include "library/WorkPriority.h"
#include "platform/LocalPaths.h"

#include <QBuffer>
#include <QImageReader>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

namespace ripwell {

// --- CoverCache ---------------------------------------------------------------------------------

CoverCache::CoverCache(qint64 costLimit)
{
    m_cache.setMaxCost(costLimit);
}

std::optional<QImage> CoverCache::object(const QUrl &file) const
{
    QMutexLocker lock(&m_mutex);
    // A copy (QImage shares its pixels): the entry may be evicted as soon as the lock is gone.
    if (const QImage *image = m_cache.object(file))
        return *image;
    return std::nullopt;
}

bool CoverCache::contains(const QUrl &file) const
{
    QMutexLocker lock(&m_mutex);
    return m_cache.contains(file);
}

void CoverCache::insert(const QUrl &file, const QImage &image, qint64 cost)
{
    QMutexLocker lock(&m_mutex);
    m_cache.insert(file, new QImage(image), cost);
}

void CoverCache::remove(const QUrl &file)
{
    QMutexLocker lock(&m_mutex);
    m_cache.remove(file);
}

void CoverCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_cache.clear();
}

qint64 CoverCache::totalCost() const
{
    QMutexLocker lock(&m_mutex);
    return m_cache.totalCost();
}

qint64 CoverCache::costLimit() const
{
    QMutexLocker lock(&m_mutex);
    return m_cache.maxCost();
}

qsizetype CoverCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_cache.count();
}

// --- LibraryModel -------------------------------------------------------------------------------

// The handle of a load's or reload's task: cancelling it marks it and wakes the task.
struct LibraryModel::TaskHandle {
    bool cancelled = false;
    std::function<void()> onCancel;

    void cancel()
    {
        if (cancelled)
            return;
        cancelled = true;
        if (onCancel)
            onCancel();
    }
};

LibraryModel::LibraryModel(const QUrl &storeDirectory, QObject *parent) : QObject(parent), m_store{storeDirectory}
{
}

LibraryModel::~LibraryModel()
{
    // Nobody is left to read the scan; stop it rather than let it run on unread.
    if (m_task)
        m_task->cancel();
}

void LibraryModel::stopWork()
{
    m_coversStop->store(true);
    if (m_task)
        m_task->cancel();
}

CoverCache &LibraryModel::coverCache()
{
    static CoverCache cache;
    return cache;
}

std::optional<QImage> LibraryModel::coverImage(const QUrl &file)
{
    // Read by the path's bytes: Qt would open the name spelled anew, which is another name
    // when the folder's is not UTF-8.
    const std::optional<QByteArray> bytes = readWholeFile(localPath(file), kMaxCoverFileSize);
    if (!bytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    coverCache().insert(file, image, qint64(image.bytesPerLine()) * image.height());
    return image;
}

void LibraryModel::setScanLimits(const LibraryScanner::Limits &limits, double stallTimeout)
{
    m_scanLimits = limits;
    m_stallTimeout = stallTimeout;
}

void LibraryModel::load(const QUrl &root, LibraryScanner::Scope scope, const std::optional<QUrl> &newAlbum)
{
    using LibraryScanner::Scope;
    if (m_task)
        m_task->cancel();
    if (!m_root || *m_root != root) {
        setAlbums({});
        m_hasPreparedCovers = false;
        m_newAlbumFolders.clear();
    } else if (m_scope == Scope::everything && scope == Scope::rippedHere) {
        // The music that the narrower scope leaves out disappears at once.
        setAlbums({});
    }
    m_scope = scope;
    if (newAlbum) {
        if (std::optional<QString> relative = relativePath(*newAlbum, root))
            m_newAlbumFolders.insert(*relative);
    }
    const QSet<QString> snapshot = m_newAlbumFolders;
    m_root = root;

    setIsLoading(true);
    setShowsProgress(false);
    setFilesFound(0);
    setAlbumsRead(0);
    setAlbumsToRead(0);

    auto progress = std::make_shared<TaskHandle>();
    QTimer::singleShot(progressDelay, this, [this, progress] {
        if (!progress->cancelled)
            setShowsProgress(true);
    });
    auto task = std::make_shared<TaskHandle>();
    m_task = task;
    if (m_heldCheck)
        m_heldCheck->open(); // the scan just cancelled may wait there
    m_heldCheck.reset();
    m_heldScanHasShown = false;
    LibraryScanner::Limits limits = m_scanLimits;
    if (m_holdNextCheck) {
        m_heldCheck = std::make_shared<LibraryScanner::CheckGate>();
        limits.checkGate = m_heldCheck;
        QTimer::singleShot(*m_holdNextCheck, this, [this, gate = m_heldCheck] {
            if (gate == m_heldCheck)
                releaseFolderCheck();
            else
                gate->open();
        });
        m_holdNextCheck.reset();
    }
    runScan(root, scope, snapshot, limits, task, progress);
}

void LibraryModel::holdNextFolderCheck(std::chrono::milliseconds longest)
{
    m_holdNextCheck = longest;
}

void LibraryModel::releaseFolderCheck()
{
    m_holdNextCheck.reset(); // a hold no load has taken up yet is not kept for a later one
    if (m_heldCheck)
        m_heldCheck->open();
    prepareCovers(); // held back with the check
}

bool LibraryModel::isFolderCheckHeld() const
{
    // The scan waits exactly when it had remembered albums to show, and it sends them before it
    // waits: once they are here and the gate is closed, it is waiting or about to.
    return m_isLoading && m_heldCheck && m_heldScanHasShown && !m_heldCheck->isOpen();
}

QCoro::Task<> LibraryModel::runScan(QUrl root, LibraryScanner::Scope scope, QSet<QString> snapshot,
                                    LibraryScanner::Limits limits, std::shared_ptr<TaskHandle> task,
                                    std::shared_ptr<TaskHandle> progress)
{
    QPointer<LibraryModel> self(this);
    AsyncStream<LibraryScanner::Event> stream =
        LibraryScanner::scan(root, m_store, scope, snapshot, m_stallTimeout, limits);
    task->onCancel = [&stream] { stream.cancel(); };
    for (;;) {
        // GCC 12: see src/README.md, co_await
        QCoro::Task<std::optional<LibraryScanner::Event>> next = stream.next();
        std::optional<LibraryScanner::Event> event = co_await std::move(next);
        if (!event || task->cancelled)
            break;
        if (self)
            self->apply(*event, snapshot, *progress);
    }
    task->onCancel = nullptr;
    progress->cancel();
}

void LibraryModel::apply(const LibraryScanner::Event &event, const QSet<QString> &snapshot, TaskHandle &progress)
{
    using Kind = LibraryScanner::Event::Kind;
    switch (event.kind) {
    case Kind::albums:
        if (m_heldCheck && !event.albums.isEmpty())
            m_heldScanHasShown = true;
        setAlbums(event.albums);
        prepareCovers();
        break;
    case Kind::progress:
        setFilesFound(event.found);
        if (event.toRead > 0) {
            setAlbumsRead(event.read);
            setAlbumsToRead(event.toRead);
        }
        break;
    case Kind::finished: {
        const bool wentOffline = event.isOffline && !m_isOffline;
        setIsOffline(event.isOffline);
        // Folders handed to a scan that ended offline go to the next scan again.
        if (!event.isOffline)
            m_newAlbumFolders.subtract(snapshot);
        // The progress timer may not bring the counters back after the scan is over.
        progress.cancel();
        setIsLoading(false);
        setShowsProgress(false);
        if (wentOffline && m_onOffline)
            m_onOffline();
        break;
    }
    }
}

void LibraryModel::reload(const QUrl &from, const QUrl &to)
{
    if (m_task)
        m_task->cancel();
    m_root = to;
    auto task = std::make_shared<TaskHandle>();
    m_task = task;
    runReroot(from, to, task);
}

QCoro::Task<> LibraryModel::runReroot(QUrl from, QUrl to, std::shared_ptr<TaskHandle> task)
{
    QPointer<LibraryModel> self(this);
    const LibraryStore store = m_store;
    // GCC 12: see src/README.md, co_await
    QCoro::Task<> rerooting = onFileQueue([store, from, to] { store.rerootIndex(from, to); });
    co_await std::move(rerooting);
    // A load or reload that came in the meantime wins.
    if (task->cancelled || !self)
        co_return;
    self->load(to, self->m_scope);
}

void LibraryModel::prepareCovers()
{
    if (m_hasPreparedCovers || m_albums.isEmpty())
        return;
    // Covers for a screen that may not be shown yet wait with the held check: the first screen
    // comes first (the grid decodes what it shows itself, at once).
    if (m_heldCheck && !m_heldCheck->isOpen())
        return;
    m_hasPreparedCovers = true;
    QList<QUrl> files;
    for (qsizetype i = 0; i < m_albums.size() && i < preparedCoverCount; ++i)
        if (m_albums.at(i).coverFile)
            files.append(*m_albums.at(i).coverFile);
    // At the background priority: the grid decodes what it shows itself, at once, and these are
    // only ready for when it does.
    (void)QtConcurrent::run(backgroundQueue(), [files, stop = m_coversStop] {
        lowerCurrentThreadPriority(WorkPriority::background);
        for (const QUrl &file : files)
            if (!stop->load() && !coverCache().contains(file))
                coverImage(file);
    });
}

void LibraryModel::setAlbums(const QList<LibraryAlbum> &albums)
{
    if (m_albums == albums)
        return;
    m_albums = albums;
    emit albumsChanged();
}

void LibraryModel::setIsLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    emit isLoadingChanged();
}

void LibraryModel::setIsOffline(bool value)
{
    if (m_isOffline == value)
        return;
    m_isOffline = value;
    emit isOfflineChanged();
}

void LibraryModel::setShowsProgress(bool value)
{
    if (m_showsProgress == value)
        return;
    m_showsProgress = value;
    emit showsProgressChanged();
}

void LibraryModel::setFilesFound(qint64 value)
{
    if (m_filesFound == value)
        return;
    m_filesFound = value;
    emit filesFoundChanged();
}

void LibraryModel::setAlbumsRead(qint64 value)
{
    if (m_albumsRead == value)
        return;
    m_albumsRead = value;
    emit albumsReadChanged();
}

void LibraryModel::setAlbumsToRead(qint64 value)
{
    if (m_albumsToRead == value)
        return;
    m_albumsToRead = value;
    emit albumsToReadChanged();
}

} // namespace ripwell
