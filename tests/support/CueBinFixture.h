#pragma once

#include "support/CDVolumeFixture.h"

#include <QByteArray>
#include <QString>

// The same disc as a CUE sheet and a BIN image (raw 2352-byte sectors), which libcdio opens like
// a drive (cdio_open with DRIVER_BINCUE or DRIVER_UNKNOWN).
//
// What a CUE sheet can express: tracks of one program area in one file, their modes (AUDIO,
// MODE1/2352), start positions (INDEX 01) and pre-gaps (INDEX 00), CD-Text TITLE/PERFORMER lines
// (Latin-1 or UTF-8, no double quotes inside a value). What it cannot: a second session with its own
// lead-in and lead-out. An enhanced CD is therefore written as one session whose data track
// follows the audio after a gap of 11,400 sectors (its INDEX 00 at the end of the audio, its
// INDEX 01 where the data session starts), so every track start, the audio lengths and the final
// lead-out equal the volume's table of contents; only the session numbers are lost.
//
// Positions in the sheet count from the start of the BIN file; libcdio adds the 150-sector lead-in,
// so its track LBAs are the start sectors of the table of contents (MSF scale).
namespace ripwell::testsupport {

struct CueBinOptions {
    bool cdText = true; // TITLE/PERFORMER lines for the disc and its tracks
    bool utf8 = false;  // the sheet's text as UTF-8 rather than Latin-1
    QString baseName = QStringLiteral("disc");
};

struct CueBinImage {
    QString cuePath;
    QString binPath;
    QString cueText;
    FixtureDisc disc;
};

// A raw MODE1 sector (sync, header with the BCD address of `msfSector`, 2048 bytes of a pattern,
// zeroed EDC/ECC).
QByteArray mode1Sector(qint64 msfSector);

// The CUE sheet for a disc whose image file is `binFileName`.
QString cueSheet(const FixtureDisc &disc, const QString &binFileName, bool cdText = true);

// Writes `<baseName>.cue` and `<baseName>.bin` into `folder` (created when missing). The gap
// before an enhanced CD's data track is left as a hole in the file.
CueBinImage writeCueBin(const QString &folder, const FixtureDisc &disc, const CueBinOptions &options = {});

// How a WAVE file holding a disc's audio is laid out.
struct WaveShape {
    int formatTag = 1; // 1 for PCM; 0xFFFE for WAVE_FORMAT_EXTENSIBLE, whose subformat is then PCM
    int channels = 2;
    int sampleRate = 44100;
    int bits = 16;
    bool chunksAround = false; // an odd-sized chunk before "fmt ", a LIST chunk before and after "data"
    qint64 claimedExtra = 0;   // bytes the data chunk's size claims past the audio it holds
    int blockAlign = 0;        // the bytes of one sample frame as the format chunk gives them; 0 for the true size
    int emptyChunks = 0;       // empty chunks before "fmt "
    int validBits = 0;         // of WAVE_FORMAT_EXTENSIBLE: the bits of each sample that are audio; 0 for all
};

// A RIFF/WAVE file around `pcm` (its bytes as given).
QByteArray waveFile(const QByteArray &pcm, const WaveShape &shape = {});

// `pcm` with the two bytes of every 16-bit sample swapped.
QByteArray swappedSamples(QByteArray pcm);

// The forms in which a sheet's audio is held, besides the raw image of `writeCueBin`.
enum class ImageForm {
    raw,
    bigEndian,                // raw, its samples big-endian (a MOTOROLA file)
    wave,                     // one WAVE file
    waveExtensibleWithChunks, // WAVE_FORMAT_EXTENSIBLE, chunks before and after the audio
    waveGivenAsBinary,        // a WAVE file whose FILE line says BINARY
    waveClaimingMore,         // a WAVE file whose data chunk claims 44 bytes it doesn't hold
    waveOfUnknownLength,      // a WAVE file whose data chunk's size is 0xFFFFFFFF, as a writer to a pipe leaves it
    wavePerTrack,             // one WAVE file per track
    binPerTrackGapsBefore,    // one raw file per track, each gap at the end of the file before
};

// Writes the audio tracks of a one-session audio disc (`disc.tracks` contiguous from 150) in
// `form` into `folder`, with the sheet "disc.cue"; returns the sheet's path.
QString writeImageOfForm(const QString &folder, const FixtureDisc &disc, ImageForm form);

// How an image holds the data track of a disc with one (`DiscLayout::enhanced` or `dataFirst`),
// as other programs write such images: the data track's mode and the bytes of its sectors in the
// file, and, for an enhanced CD, how the gap between the audio and the data track is given.
enum class DataGap {
    none,       // the data track follows the audio in the file, its INDEX 01 where it lies
    pregapLine, // the same, with "PREGAP 02:32:00" before the data track's INDEX 01
    pregapHeld, // the data track's own two-second pregap held in the file, as INDEX 00
};
struct DataTrackForm {
    QByteArray mode = "MODE1/2352";
    qint64 sectorBytes = 2352;
    DataGap gap = DataGap::none;
    bool filePerTrack = false; // one FILE per track, else one image file for the disc
};

// Writes `disc` as the sheet "disc.cue" and its image files into `folder`, the data track in
// `form`; returns the sheet's path. The audio is `disc`'s, so the image reads as `disc`.
QString writeImageWithDataTrack(const QString &folder, const FixtureDisc &disc, const DataTrackForm &form);

} // namespace ripwell::testsupport

Q_DECLARE_METATYPE(ripwell::testsupport::ImageForm)
Q_DECLARE_METATYPE(ripwell::testsupport::DataTrackForm)
