/*
 * Turns the library's state into the choice of what the screen shows, into translated texts, and
 * into the tracks or rows an action applies to. The functions keep no state of their own, so they
 * can be called in any order. Lookups scan the album in its own order and fall back to a defined
 * result (0, none or an empty list) when nothing matches.
 */
#include "views/library/LibraryViewRules.h"

#include "engine/AlbumInfo.h"

#include <QCoreApplication>

namespace ripwell {

namespace {

// Gives the free functions below a tr() in the "ripwell::LibraryView" context, so their strings
// are looked up in the same translation context as the view's.
struct LibraryViewText {
    Q_DECLARE_TR_FUNCTIONS(ripwell::LibraryView)
};

} // namespace

// Albums come before the flags: with three albums listed, no open id and isOffline true, the
// result is the grid with index -1. With none listed and both flags true it is unavailable, since
// offline is tested before loading.
LibraryContentChoice chooseLibraryContent(const std::optional<QString> &openAlbumID, const QList<LibraryAlbum> &albums,
                                          bool isOffline, bool isLoading)
{
    if (openAlbumID) {
        for (qsizetype i = 0; i < albums.size(); ++i) {
            if (albums[i].id() == *openAlbumID)
                return {LibraryContent::album, i};
        }
    }
    if (!albums.isEmpty())
        return {LibraryContent::grid, -1};
    if (isOffline)
        return {LibraryContent::unavailable, -1};
    if (isLoading)
        return {LibraryContent::loading, -1};
    return {LibraryContent::empty, -1};
}

QString scanStatusText(qint64 filesFound, qint64 albumsRead, qint64 albumsToRead)
{
    // With 500 files found and 3 of 40 albums read this gives "Reading albums: 3 of 40"; the file
    // count shows while albumsToRead is still 0.
    if (albumsToRead >= 1)
        return LibraryViewText::tr("Reading albums: %1 of %2").arg(albumsRead).arg(albumsToRead);
    if (filesFound >= 1)
        return LibraryViewText::tr("Checking your library: %1 tracks").arg(filesFound);
    return LibraryViewText::tr("Checking your library…");
}

QString offlineBannerText(const QString &displayPath)
{
    return LibraryViewText::tr("%1 isn’t available. Connect its drive to play these albums.").arg(displayPath);
}

QString unavailableDescription(const QString &displayPath)
{
    return LibraryViewText::tr("Connect the drive with %1, then try again.").arg(displayPath);
}

QString emptyLibraryDescription(const QString &displayPath)
{
    return LibraryViewText::tr("Albums you rip to %1 appear here.").arg(displayPath);
}

AlbumCell AlbumCell::of(const LibraryAlbum &album)
{
    // Title and artist are both QString, so swapping them here would still compile. A change
    // inside a track that leaves the number of tracks alone keeps the cell equal.
    return {album.folder, album.title, album.artist, album.coverFile, album.tracks.size()};
}

QList<QUrl> selectedTracks(const LibraryAlbum &album, const QSet<QUrl> &urls)
{
    QList<QUrl> result;
    // Walks the album rather than the set, because a QSet has no order to keep.
    for (const LibraryTrack &track : album.tracks) {
        if (urls.contains(track.url()))
            result.append(track.url());
    }
    return result;
}

std::optional<QUrl> playingTrackURL(const LibraryAlbum &album, const std::optional<QUrl> &current)
{
    if (!current)
        return std::nullopt;
    for (const LibraryTrack &track : album.tracks) {
        if (track.url() == *current)
            return track.url();
    }
    return std::nullopt;
}

qsizetype startIndex(const LibraryAlbum &album, const QUrl &url)
{
    for (qsizetype i = 0; i < album.tracks.size(); ++i) {
        if (album.tracks[i].url() == url)
            return i;
    }
    // A caller can't tell this 0 from a match on the first track; an empty album gives 0 too.
    return 0;
}

QString trackCountText(const LibraryAlbum &album)
{
    // Durations are summed before formatting, so fractions of a second add up instead of being
    // rounded per track.
    double total = 0;
    for (const LibraryTrack &track : album.tracks)
        total += track.duration;
    return LibraryViewText::tr("%1 tracks · %2").arg(album.tracks.size()).arg(formatTrackTime(total));
}

bool allFavorites(const QList<QUrl> &tracks, const std::function<TrackStats(const QUrl &)> &stats)
{
    for (const QUrl &track : tracks) {
        if (!stats(track).favorite)
            return false;
    }
    return true;
}

QString favoriteMenuTitle(bool allAreFavorites)
{
    return allAreFavorites ? LibraryViewText::tr("Remove from Favorites") : LibraryViewText::tr("Add to Favorites");
}

QString favoriteHelp(bool isFavorite)
{
    return favoriteMenuTitle(isFavorite);
}

QString favoriteAccessibleName(const QString &title, bool isFavorite)
{
    return isFavorite ? LibraryViewText::tr("Remove %1 from Favorites").arg(title)
                      : LibraryViewText::tr("Add %1 to Favorites").arg(title);
}

QString playCountText(qint64 count)
{
    return count <= 0 ? QString() : QString::number(count);
}

QString playCountAccessibleName(qint64 count)
{
    // A count of 0 reads "Played 0 times" here, while playCountText leaves it blank.
    return count == 1 ? LibraryViewText::tr("Played once") : LibraryViewText::tr("Played %1 times").arg(count);
}

QList<int> rowsForClick(int clicked, const QList<int> &selectedRows)
{
    if (clicked < 0)
        return {};
    // With rows 2, 3 and 5 selected, a click on 3 gives all three; a click on 7 gives just 7.
    if (selectedRows.contains(clicked))
        return selectedRows;
    return {clicked};
}

} // namespace ripwell
