#pragma once

#include "support/CDVolumeFixture.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// CUE sheets as people and their tools write them, for one small disc: words parted by spaces or
// TABs, CRLF or CR line ends, quoted and bare values, keywords in any case, a byte-order mark,
// UTF-16, text and file names in UTF-8, ISO-8859-1 or Windows-1252, lines far too long, sheets
// named like their image and not. Each comes with what reading it must give. The tests of the disc loader read them,
// and they seed the CUE reader's fuzz target.
namespace ripwell::testsupport {

struct CueSheetVariant {
    QString name;
    QByteArray sheet;     // the sheet's bytes, saved as `sheetName`
    QByteArray imageName; // the name of its image file in the sheet's folder, as bytes on disk
    // What reading the sheet gives.
    QString album;
    QString performer;
    QStringList titles; // one per track
    QString sheetName = QStringLiteral("disc.cue");
};

// The disc every variant describes: three audio tracks.
FixtureDisc cueVariantDisc();

QList<CueSheetVariant> cueSheetVariants();

// The longest text a sheet's TITLE or PERFORMER gives, in UTF-8 bytes; longer text is cut.
constexpr qsizetype kCueTextLimitBytes = 512;

} // namespace ripwell::testsupport
