/*
 * Returns a new copy of one fixed album on each call, so a test can change its own.
 */
#include "support/SmallAlbum.h"

namespace ripwell::testsupport {

AlbumInfo smallAlbum()
{
    AlbumInfo album;
    album.title = QStringLiteral("Album");
    album.artist = QStringLiteral("Band");
    // The year is text and holds a full date, so code that needs 1999 alone has to cut it out.
    album.year = QStringLiteral("1999-05-01");
    album.genre = QStringLiteral("Rock");
    album.discNumber = 2;
    album.discCount = 2;
    album.isCompilation = true;
    album.releaseID = QStringLiteral("abc");
    album.tracks = {TrackInfo{1, QStringLiteral("One"), {}}, TrackInfo{2, QStringLiteral("Song"), {}},
                    TrackInfo{3, QStringLiteral("Three"), {}}};
    return album;
}

} // namespace ripwell::testsupport
