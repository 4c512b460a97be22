#pragma once

#include <QString>

namespace ripwell {

// The deepest nesting of container atoms an MP4 file may have to pass the check. A real file
// nests at most eight deep (moov/trak/mdia/minf/stbl/stsd/…); a hostile one nested thousands
// deep would overflow the stack of any parser that descends by recursion.
inline constexpr int kMaxMP4AtomDepth = 24;

// Whether the atoms of the MP4 (M4A) file at `path` are sound enough to hand to a parser: a
// regular file whose atoms, walked the way the tag libraries walk them (into moov, trak, mdia,
// minf, stbl, stsd, udta, meta, ilst, moof and traf), each fit inside their parent, nest at
// most kMaxMP4AtomDepth deep and are not absurdly many. Reads only atom headers; never throws.
bool hasSoundMP4Atoms(const QString &path);
// The same for a file already open for reading; its offset is left where it was.
bool hasSoundMP4Atoms(int fd);

} // namespace ripwell
