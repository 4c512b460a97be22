/*
 * Converts repeat modes to and from their stored text, and turns a library album into player queue
 * entries that share one cover.
 */
#include "playback/PlayableItem.h"

#include "library/LibraryAlbum.h"
#include "library/WholeFile.h"
#include "platform/LocalPaths.h"

namespace ripwell {

QString repeatModeText(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::all:
        return QStringLiteral("all");
    case RepeatMode::one:
        return QStringLiteral("one");
    // Leaves the switch for the shared return, which also covers a value outside the enumerators.
    case RepeatMode::off:
        break;
    }
    return QStringLiteral("off");
}

std::optional<RepeatMode> repeatModeFromText(const QString &text)
{
    // Searches through repeatModeText, so both directions use one set of spellings.
    for (RepeatMode mode : allRepeatModes) {
        if (repeatModeText(mode) == text)
            return mode;
    }
    return std::nullopt;
}

QList<PlayableItem> playableItems(const LibraryAlbum &album)
{
    QList<PlayableItem> items;
    if (album.tracks.isEmpty())
        return items;
    // Stays empty without a local cover file. QByteArray is implicitly shared, so the copies in
    // the items refer to one buffer.
    std::optional<QByteArray> artwork;
    if (album.coverFile && album.coverFile->isLocalFile())
        artwork = readWholeFile(localPath(*album.coverFile));
    items.reserve(album.tracks.size());
    for (const LibraryTrack &track : album.tracks) {
        items.append(PlayableItem{
            .url = track.url(),
            .title = track.title,
            .artist = track.artist.isEmpty() ? album.artist : track.artist,
            .album = album.title,
            .duration = track.duration,
            .artwork = artwork,
            .isFromCD = false,
        });
    }
    return items;
}

} // namespace ripwell
