#pragma once

#include "engine/AlbumInfo.h"

namespace ripwell::fuzz {

// The album the tag rewriters write into a fuzzed file: every field set, a track of its own artist.
inline AlbumInfo sampleAlbum()
{
    AlbumInfo album;
    album.title = QStringLiteral("Fuzzed Album");
    album.artist = QStringLiteral("Fuzzed Artist");
    album.year = QStringLiteral("1999");
    album.genre = QStringLiteral("Rock");
    album.discNumber = 1;
    album.discCount = 2;
    album.releaseID = QStringLiteral("4f2b0c5e-3a5d-4c1e-9a77-1b2c3d4e5f60");
    album.tracks = {TrackInfo{1, QStringLiteral("First"), QString()},
                    TrackInfo{2, QStringLiteral("Second"), QStringLiteral("Guest")}};
    return album;
}

} // namespace ripwell::fuzz
