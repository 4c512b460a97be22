#pragma once

#include "engine/AlbumInfo.h"

namespace ripwell::testsupport {

// The album the taggers' byte-exact tests describe: "Album" by "Band", 1999-05-01, "Rock", disc 2
// of 2, a compilation, release ID "abc", tracks "One", "Song", "Three" without their own artist.
AlbumInfo smallAlbum();

} // namespace ripwell::testsupport
