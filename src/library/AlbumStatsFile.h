#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QThreadPool;

namespace ripwell {

// One track's statistics; a track without an entry has the default value.
struct TrackStats {
    bool favorite = false;
    qint64 playCount = 0; // never negative

    bool operator==(const TrackStats &) const = default;
};

// The content of one album's statistics file, keyed by the tracks' file names.
struct AlbumStats {
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    QMap<QString, TrackStats> tracks;

    bool operator==(const AlbumStats &) const = default;

    // Pretty-printed, keys sorted, " : " between key and value, slashes escaped.
    QByteArray encode() const;
    // Lenient where it can be: "tracks" must be an object of objects, everything else falls back
    // to its default (version 1, not a favourite, play count 0; a negative count reads as 0).
    static std::optional<AlbumStats> decode(const QByteArray &json);
};

// The statistics file ".ripwell.json" in an album folder. Every read and write of any such file
// runs on queue(), one at a time, so a read-modify-write is never interleaved with another.
namespace AlbumStatsFile {

QString fileName();

// The serial statistics queue: one worker thread for the whole process.
QThreadPool *queue();

// The decoded file, or nothing when it is missing, unreadable or does not decode.
std::optional<AlbumStats> read(const QUrl &folder);

// Replaces the folder's file atomically; false on any failure. Never creates the folder.
bool write(const AlbumStats &stats, const QUrl &folder);

// The album's statistics; a folder without a readable file gets an empty one written at once
// (only when the folder exists). Never fails.
AlbumStats load(const QUrl &folder);

// Read-modify-write of one track's entry; returns what the file holds afterwards (the statistics
// as read when the folder is missing or the write failed). `failed`, when given, tells whether the
// folder is there and the file could still not be written (a full disk, a read-only drive).
AlbumStats update(const QUrl &folder, const QString &key, const std::function<void(TrackStats &)> &mutate,
                  bool *failed = nullptr);

// While a library folder is being moved its statistics files must stay as they are: from
// holdWrites on, updates of albums below `root` are kept in memory (and answered as if written),
// and releaseWrites applies them, in order, to the same albums below `target` (the new folder,
// or `root` again when the move did not happen). Both run on queue().
void holdWrites(const QUrl &root);
void releaseWrites(const QUrl &root, const QUrl &target);

} // namespace AlbumStatsFile

} // namespace ripwell
