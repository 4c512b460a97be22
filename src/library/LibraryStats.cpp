#include "library/LibraryStats.h"

#include "engine/AfterWorker.h"
#include "library/LibraryAlbum.h"
#include "platform/LocalPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <limits>
#include <memory>

namespace ripwell {

qint64 incrementedPlayCount(qint64 count)
{
    if (count < 0)
        return 1;
    return count == std::numeric_limits<qint64>::max() ? count : count + 1;
}

LibraryStats::LibraryStats(QObject *parent) : QObject(parent)
{
    // The application may quit before the queue has written the last change; quitting waits.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { waitForWrites(quitWaitMilliseconds); });
}

LibraryStats::~LibraryStats()
{
    waitForWrites(quitWaitMilliseconds);
}

void LibraryStats::setAlbums(const Albums &albums)
{
    if (m_albums == albums)
        return;
    m_albums = albums;
    emit albumsChanged();
}

QString LibraryStats::albumKey(const QUrl &track)
{
    return QDir::cleanPath(QFileInfo(localPath(track)).path());
}

QString LibraryStats::trackKey(const QUrl &track)
{
    return fileNameOf(track);
}

TrackStats LibraryStats::stats(const QUrl &track) const
{
    auto album = m_albums.constFind(albumKey(track));
    if (album == m_albums.constEnd())
        return {};
    return album->value(trackKey(track));
}

QFuture<AlbumStats> LibraryStats::onQueue(std::function<AlbumStats()> job)
{
    return QtConcurrent::run(AlbumStatsFile::queue(), std::move(job));
}

bool LibraryStats::waitForWrites(int milliseconds)
{
    // The pool's own wait, not QFuture::waitForFinished: that may run a queued job on this thread
    // beside the queue's worker, and two writes of one album file would then overlap.
    return AlbumStatsFile::queue()->waitForDone(milliseconds);
}

QCoro::Task<> LibraryStats::load(const LibraryAlbum &album)
{
    return load(album.folder);
}

QCoro::Task<> LibraryStats::load(QUrl albumFolder)
{
    QPointer<LibraryStats> self(this);
    const QUrl folder = std::move(albumFolder);
    const QString key = localPath(folder);
    // GCC 12: see src/README.md, co_await
    QFuture<AlbumStats> future = onQueue([folder] { return AlbumStatsFile::load(folder); });
    QCoro::Task<AlbumStats> loading = afterWorker(std::move(future));
    const AlbumStats loaded = co_await std::move(loading);
    if (!self)
        co_return;
    if (self->m_pending.contains(key))
        co_return; // a newer state is in memory and being written
    auto held = self->m_albums.constFind(key);
    if (held != self->m_albums.constEnd() && *held == loaded.tracks)
        co_return;
    self->m_albums.insert(key, loaded.tracks);
    emit self->albumsChanged();
}

void LibraryStats::change(const QUrl &track, const std::function<TrackStats(TrackStats)> &inMemory,
                          const std::function<void(TrackStats &)> &inFile)
{
    const QString album = albumKey(track);
    const QString name = trackKey(track);
    TrackMap &tracks = m_albums[album];
    tracks.insert(name, inMemory(tracks.value(name)));
    emit albumsChanged();
    m_pending[album] += 1;
    saveAlbum(fileUrl(album), name, inFile);
}

void LibraryStats::setFavorite(bool favorite, const QUrl &track)
{
    change(
        track,
        [favorite](TrackStats current) {
            current.favorite = favorite;
            return current;
        },
        [favorite](TrackStats &stored) { stored.favorite = favorite; });
}

void LibraryStats::setFavorite(bool favorite, const QList<QUrl> &tracks)
{
    for (const QUrl &track : tracks) {
        auto album = m_albums.constFind(albumKey(track));
        if (album != m_albums.constEnd() && album->contains(trackKey(track))) {
            if (album->value(trackKey(track)).favorite != favorite)
                setFavorite(favorite, track);
        } else if (favorite) {
            setFavorite(favorite, track);
        }
    }
}

void LibraryStats::recordPlay(const QUrl &track)
{
    change(
        track,
        [](TrackStats current) {
            current.playCount = incrementedPlayCount(current.playCount);
            return current;
        },
        // The file's own count goes up, so plays counted by another process are kept.
        [](TrackStats &stored) { stored.playCount = incrementedPlayCount(stored.playCount); });
}

QCoro::Task<> LibraryStats::saveAlbum(QUrl folder, QString key, std::function<void(TrackStats &)> mutate)
{
    QPointer<LibraryStats> self(this);
    const QString album = localPath(folder);
    auto failed = std::make_shared<bool>(false);
    QFuture<AlbumStats> future =
        onQueue([folder, key, mutate, failed] { return AlbumStatsFile::update(folder, key, mutate, failed.get()); });
    // What the write brings back (a failure taken back, a count from another process) follows
    // from the event loop, never inside the change that started it, however soon the queue ran it.
    // GCC 12: see src/README.md, co_await
    QCoro::Task<AlbumStats> writing = afterWorker(std::move(future));
    const AlbumStats written = co_await std::move(writing);
    if (!self)
        co_return;
    if (*failed)
        emit self->writeFailed(album);
    qint64 &count = self->m_pending[album];
    count = count > 0 ? count - 1 : 0;
    if (count > 0)
        co_return; // a later write of this album reconciles
    self->m_pending.remove(album);
    auto held = self->m_albums.constFind(album);
    if (held != self->m_albums.constEnd() && *held == written.tracks)
        co_return;
    self->m_albums.insert(album, written.tracks);
    emit self->albumsChanged();
}

} // namespace ripwell
