#pragma once

#include "engine/TrackReader.h"

#include <QByteArray>

namespace ripwell::testsupport {

// Every byte a track reader gives, read from the start in blocks of `blockSize` until a read
// returns nothing. The default is one rip block.
QByteArray readWholeTrack(TrackReader &reader, qint64 blockSize = 75264);

} // namespace ripwell::testsupport
