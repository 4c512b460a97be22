#pragma once

#include "engine/TOC.h"

#include <QString>

namespace ripwell::testsupport {

// The disc of the recorded MusicBrainz disc answers: 12 audio tracks of 15,000 sectors from
// sector 150, lead-out 190000. With `dataTrackFirst` a data track at 150 comes first and
// everything after it moves on by 15,000 sectors.
TOC twelveTrackTOC(bool dataTrackFirst = false);

// The MusicBrainz disc ID of the plain twelve-track disc, as the recorded answers use it.
QString twelveTrackDiscID();

} // namespace ripwell::testsupport
