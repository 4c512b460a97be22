#pragma once

#include "library/AlbumStatsFile.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <functional>

namespace ripwell {

struct LibraryAlbum;

// The favourites and play counts the library views show per track. Every change is shown at
// once and written to the album's statistics file in the background, one write at a time on the
// statistics queue; when an album's last outstanding write has finished, memory takes what the
// file holds, so a write that failed falls back in the view. That happens on a later turn of the
// event loop, never inside the call that made the change. Main thread only.
class LibraryStats : public QObject {
    Q_OBJECT
    Q_PROPERTY(Albums albums READ albums NOTIFY albumsChanged)

public:
    // Track key (the file name) to its statistics, as in the statistics file.
    using TrackMap = decltype(AlbumStats::tracks);
    // Album key (the album folder's path) to its tracks.
    using Albums = QHash<QString, TrackMap>;

    explicit LibraryStats(QObject *parent = nullptr);
    // Waits a while for the writes still queued, so a change made just before quitting is not lost.
    ~LibraryStats() override;

    const Albums &albums() const { return m_albums; }
    // Only for the (unlikely) case that someone replaces the whole map; equal maps notify nobody.
    void setAlbums(const Albums &albums);

    // Reads the album's statistics file into memory, unless writes of that album are
    // outstanding (memory already holds a newer state then).
    QCoro::Task<> load(const LibraryAlbum &album);
    QCoro::Task<> load(QUrl albumFolder);

    // The track's statistics from memory; the default when nothing is known about it.
    TrackStats stats(const QUrl &track) const;

    void setFavorite(bool favorite, const QUrl &track);
    // The same for a selection, skipping the tracks that already read as the given value.
    void setFavorite(bool favorite, const QList<QUrl> &tracks);
    void recordPlay(const QUrl &track);

    // Blocks until every statistics job queued so far has reached its file, or for at most
    // `milliseconds` (-1: no limit); true when the queue is empty. Tests use it to look at the files.
    bool waitForWrites(int milliseconds = -1);

    // How long quitting (the application's quit, this object's end) waits for the queued writes:
    // a write stuck on a share that went away must not hold the program open.
    static constexpr int quitWaitMilliseconds = 3000;

    // The number of writes started for the album and not yet reconciled.
    qint64 pendingWrites(const QString &albumKey) const { return m_pending.value(albumKey); }

    static QString albumKey(const QUrl &track);
    static QString trackKey(const QUrl &track);

signals:
    void albumsChanged();
    // A change could not be written to the statistics file of the album folder `folder` (its
    // drive is full or read-only); the shown statistics went back to what the file holds.
    void writeFailed(const QString &folder);

protected:
    // Starts a job on the statistics queue. Every read and write of the files goes through here.
    virtual QFuture<AlbumStats> onQueue(std::function<AlbumStats()> job);

private:
    void change(const QUrl &track, const std::function<TrackStats(TrackStats)> &inMemory,
                const std::function<void(TrackStats &)> &inFile);
    QCoro::Task<> saveAlbum(QUrl folder, QString key, std::function<void(TrackStats &)> mutate);

    Albums m_albums;
    QHash<QString, qint64> m_pending;
};

// The next play count after one more play; stays at the largest value instead of wrapping.
qint64 incrementedPlayCount(qint64 count);

} // namespace ripwell
