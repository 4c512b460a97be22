#pragma once

#include "library/LibraryAlbum.h"
#include "library/AlbumStatsFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace ripwell {

// What the library screen shows, the first that applies.
enum class LibraryContent { album, grid, unavailable, loading, empty };

struct LibraryContentChoice {
    LibraryContent content = LibraryContent::empty;
    qsizetype albumIndex = -1; // album: the open album's place in the list

    bool operator==(const LibraryContentChoice &) const = default;
};

// The open album's page when an album with exactly that folder path is listed; else the grid
// while albums are listed; else unavailable, loading or empty, in that order. An id that no
// album has is left as it is: its page comes back when the album is listed again.
LibraryContentChoice chooseLibraryContent(const std::optional<QString> &openAlbumID, const QList<LibraryAlbum> &albums,
                                          bool isOffline, bool isLoading);

// The progress capsule's text for a scan's counters.
QString scanStatusText(qint64 filesFound, qint64 albumsRead, qint64 albumsToRead);
// The texts naming the library folder.
QString offlineBannerText(const QString &displayPath);
QString unavailableDescription(const QString &displayPath);
QString emptyLibraryDescription(const QString &displayPath);

// One album of the grid as far as drawing goes: cells are redrawn only when this changes.
struct AlbumCell {
    QUrl folder;
    QString title;
    QString artist;
    std::optional<QUrl> coverFile;
    qsizetype trackCount = 0;

    static AlbumCell of(const LibraryAlbum &album);
    bool operator==(const AlbumCell &) const = default;
};

// --- The album page ---

// The URLs of the album's tracks that are in `urls`, in album order.
QList<QUrl> selectedTracks(const LibraryAlbum &album, const QSet<QUrl> &urls);
// The album's track that is `current` (compared by URL, first match), or none.
std::optional<QUrl> playingTrackURL(const LibraryAlbum &album, const std::optional<QUrl> &current);
// The queue index a start from `url` plays first: its track's place, 0 when it is no track.
qsizetype startIndex(const LibraryAlbum &album, const QUrl &url);
// "12 tracks · 1:10:00".
QString trackCountText(const LibraryAlbum &album);

// True when every track of `tracks` reads as a favourite (an empty list counts as all).
bool allFavorites(const QList<QUrl> &tracks, const std::function<TrackStats(const QUrl &)> &stats);
QString favoriteMenuTitle(bool allAreFavorites);
QString favoriteHelp(bool isFavorite);
QString favoriteAccessibleName(const QString &title, bool isFavorite);

QString playCountText(qint64 count);
QString playCountAccessibleName(qint64 count);

// The rows a context menu or a double-click acts on: the clicked row; the whole selection when
// the clicked row is part of it; nothing when the click hit no row (`clicked` < 0).
QList<int> rowsForClick(int clicked, const QList<int> &selectedRows);

} // namespace ripwell
