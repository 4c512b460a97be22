#include "library/AlbumStatsFile.h"

#include "library/JsonText.h"
#include "library/LibraryPaths.h"
#include "library/WholeFile.h"
#include "platform/LocalPaths.h"

#include <QJsonObject>
#include <QList>
#include <QThreadPool>

#include <algorithm>

namespace ripwell {

namespace {

// One "tracks"-style object: each key with its statistics.
void writeTracks(JsonWriter &w, const QMap<QString, TrackStats> &tracks)
{
    w.beginObject();
    for (const QString &key : sortedKeys(tracks.keys())) {
        const TrackStats stats = tracks.value(key);
        w.key(key);
        w.beginObject();
        w.key(QStringLiteral("favorite"));
        w.value(stats.favorite);
        w.key(QStringLiteral("playCount"));
        w.value(stats.playCount);
        w.endObject();
    }
    w.endObject();
}

} // namespace

QByteArray AlbumStats::encode() const
{
    // A track whose name is not UTF-8 cannot be a key of "tracks" as it is: its entry goes under
    // its name's bytes (bytesText) into "trackBytes", which versions that do not carry such names
    // pass over, as they pass over the track itself.
    QMap<QString, TrackStats> plain;
    QMap<QString, TrackStats> carried;
    for (auto it = tracks.cbegin(); it != tracks.cend(); ++it) {
        if (hasCarriedBytes(it.key()))
            carried.insert(bytesText(it.key()), it.value());
        else
            plain.insert(it.key(), it.value());
    }
    JsonWriter w(true, true);
    w.beginObject();
    if (!carried.isEmpty()) {
        w.key(QStringLiteral("trackBytes"));
        writeTracks(w, carried);
    }
    w.key(QStringLiteral("tracks"));
    writeTracks(w, plain);
    w.key(QStringLiteral("version"));
    w.value(version);
    w.endObject();
    return w.text();
}

std::optional<AlbumStats> AlbumStats::decode(const QByteArray &json)
{
    const auto object = parseJsonObject(json);
    if (!object)
        return std::nullopt;
    const QJsonValue tracks = object->value(QLatin1StringView("tracks"));
    if (!tracks.isObject())
        return std::nullopt;
    AlbumStats stats;
    stats.version = jsonInteger(object->value(QLatin1StringView("version"))).value_or(currentVersion);
    auto trackStats = [](const QJsonObject &entry) {
        TrackStats track;
        const QJsonValue favorite = entry.value(QLatin1StringView("favorite"));
        track.favorite = favorite.isBool() && favorite.toBool();
        track.playCount = std::max<qint64>(0, jsonInteger(entry.value(QLatin1StringView("playCount"))).value_or(0));
        return track;
    };
    const QJsonObject entries = tracks.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        stats.tracks.insert(it.key(), trackStats(it.value().toObject()));
    }
    // Entries of names that are not UTF-8; one that is not of that form is passed over.
    const QJsonObject carried = object->value(QLatin1StringView("trackBytes")).toObject();
    for (auto it = carried.begin(); it != carried.end(); ++it) {
        const QString name = decodedPath(QByteArray::fromPercentEncoding(it.key().toLatin1()));
        if (it.value().isObject() && hasCarriedBytes(name))
            stats.tracks.insert(name, trackStats(it.value().toObject()));
    }
    return stats;
}

namespace AlbumStatsFile {

QString fileName()
{
    return QStringLiteral(".ripwell.json");
}

QThreadPool *queue()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("album-stats"));
        p->setMaxThreadCount(1); // serial: one statistics file operation at a time
        p->setExpiryTimeout(-1);
        return p;
    }();
    return pool;
}

std::optional<AlbumStats> read(const QUrl &folder)
{
    const auto content = readWholeFile(filePathIn(folder, fileName()));
    if (!content)
        return std::nullopt;
    return AlbumStats::decode(*content);
}

bool write(const AlbumStats &stats, const QUrl &folder)
{
    // An album folder reached into the system's own folders is not a place for this file.
    if (!isExistingFolder(folder) || isSystemFolder(localPath(folder)))
        return false;
    return writeFileAtomically(filePathIn(folder, fileName()), stats.encode());
}

namespace {

// The held updates; only touched on the statistics queue.
struct HeldUpdate {
    QUrl folder;
    QString key;
    std::function<void(TrackStats &)> mutate;
};
struct Hold {
    QUrl root;
    QList<HeldUpdate> updates;
    QMap<QString, AlbumStats> albums; // what each album reads as meanwhile
};
QList<Hold> &holds()
{
    static QList<Hold> list;
    return list;
}

Hold *holdFor(const QUrl &folder)
{
    for (Hold &hold : holds())
        if (relativePath(folder, hold.root))
            return &hold;
    return nullptr;
}

// What an album below a hold reads as: its held updates, or else its file, read only then.
AlbumStats heldStats(const Hold &hold, const QString &album, const QUrl &folder)
{
    const auto held = hold.albums.constFind(album);
    if (held != hold.albums.constEnd())
        return *held;
    return read(folder).value_or(AlbumStats{});
}

AlbumStats applied(const AlbumStats &before, const QString &key, const std::function<void(TrackStats &)> &mutate)
{
    AlbumStats after;
    after.version = AlbumStats::currentVersion;
    after.tracks = before.tracks;
    TrackStats entry = after.tracks.value(key);
    if (mutate)
        mutate(entry);
    entry.playCount = std::max<qint64>(0, entry.playCount);
    after.tracks.insert(key, entry);
    return after;
}

} // namespace

void holdWrites(const QUrl &root)
{
    holds().append(Hold{root, {}, {}});
}

void releaseWrites(const QUrl &root, const QUrl &target)
{
    auto &list = holds();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (localPath(list.at(i).root) != localPath(root))
            continue;
        const Hold hold = list.takeAt(i);
        for (const HeldUpdate &held : hold.updates)
            if (const auto relative = relativePath(held.folder, hold.root))
                update(childUrl(target, *relative), held.key, held.mutate);
        return;
    }
}

AlbumStats load(const QUrl &folder)
{
    if (Hold *hold = holdFor(folder))
        return heldStats(*hold, localPath(folder), folder);
    if (auto stats = read(folder))
        return *stats;
    const AlbumStats empty;
    // One that is there but could not be read may hold the user's favourites and plays.
    if (isExistingFolder(folder) && keepAsideUnreadFile(filePathIn(folder, fileName())))
        write(empty, folder);
    return empty;
}

AlbumStats update(const QUrl &folder, const QString &key, const std::function<void(TrackStats &)> &mutate, bool *failed)
{
    if (failed)
        *failed = false;
    if (Hold *hold = holdFor(folder)) {
        const QString album = localPath(folder);
        const AlbumStats after = applied(heldStats(*hold, album, folder), key, mutate);
        hold->albums.insert(album, after);
        hold->updates.append(HeldUpdate{folder, key, mutate});
        return after;
    }
    const std::optional<AlbumStats> stored = read(folder);
    const AlbumStats before = stored.value_or(AlbumStats{});
    const AlbumStats after = applied(before, key, mutate);
    if ((stored || keepAsideUnreadFile(filePathIn(folder, fileName()))) && write(after, folder))
        return after;
    if (failed)
        *failed = isExistingFolder(folder);
    return before;
}

} // namespace AlbumStatsFile

} // namespace ripwell
