/*
 * Supplies a fixed table of contents and its disc ID.
 */
#include "support/TwelveTrackDisc.h"

namespace ripwell::testsupport {

TOC twelveTrackTOC(bool dataTrackFirst)
{
    TOC toc;
    qint64 number = 1;
    if (dataTrackFirst)
        toc.tracks.append(TOC::Track{number++, 150, false});
    // Starts run from 150 to 165150; behind a data track, numbers begin at 2 and starts at 15150.
    for (int i = 0; i < 12; ++i)
        toc.tracks.append(TOC::Track{number++, 150 + (dataTrackFirst ? 15000 : 0) + i * 15000, true});
    toc.leadoutSector = 190000 + (dataTrackFirst ? 15000 : 0);
    return toc;
}

QString twelveTrackDiscID()
{
    return QStringLiteral("lj0O76N40MKlDCxd_mfl818Ae2o-");
}

} // namespace ripwell::testsupport
