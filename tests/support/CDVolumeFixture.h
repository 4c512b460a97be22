#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtGlobal>

// Builds, at test time, what an audio CD looks like to this program: a disc description with
// synthesized audio, a folder laid out as the mounted audio-CD volume (".TOC.plist" plus one
// AIFF/AIFC file per audio track) and the pieces of it (raw TOC bytes, property lists, AIFF files)
// for tests that want to bend one of them.
namespace ripwell::testsupport {

constexpr qint64 kBytesPerSector = 2352;
constexpr qint64 kFramesPerSector = 588; // stereo 16-bit frames of 4 bytes
constexpr qint64 kMSFOffset = 150;       // the MSF scale starts two seconds before block 0
constexpr qint64 kSessionGap = 11400;    // between the audio and the data session

enum class DiscLayout {
    plainAudio, // one session of audio tracks
    enhanced,   // audio session, then a second session with one data track after the audio
    dataFirst,  // track 1 is data, the audio follows in the same session
};

struct FixtureTrack {
    qint64 number = 0;
    bool isAudio = true;
    int session = 1;
    qint64 startSector = 0; // on the MSF scale (the first track of a disc starts at 150)
    qint64 sectorCount = 0;
    QByteArray pcm;    // audio only: 16-bit stereo, little-endian, sectorCount × 2352 bytes
    QString title;     // carried in the file name and CD-Text when not empty
    QString performer; // CD-Text only
};

struct FixtureDisc {
    DiscLayout layout = DiscLayout::plainAudio;
    QList<FixtureTrack> tracks;     // sorted by number
    qint64 leadoutSector = 0;       // lead-out of the last session (MSF scale)
    qint64 audioSessionLeadout = 0; // lead-out of session 1 (equals leadoutSector for one session)
    QString albumTitle;             // CD-Text only
    QString albumPerformer;

    QList<FixtureTrack> audioTracks() const;
    const FixtureTrack *track(qint64 number) const;
    int sessionCount() const;
    // The lead-out the MusicBrainz identifiers use: the end of the audio session.
    qint64 discIDLeadout() const;
};

// Deterministic audio for one track: a tone whose pitch depends on the track number on the left,
// a different one on the right, with a little pseudo-random noise so no two sectors are alike.
QByteArray synthesizePCM(qint64 trackNumber, qint64 sectorCount);

// A disc of the given layout with `audioSectorCounts.size()` audio tracks of those lengths and,
// for the layouts that have one, a data track of `dataSectorCount` sectors. Without
// `synthesizeAudio` the tracks carry no PCM (for long tables where only the numbers matter).
FixtureDisc makeDisc(DiscLayout layout, const QList<qint64> &audioSectorCounts = {165, 190, 227},
                     qint64 dataSectorCount = 300, bool synthesizeAudio = true);

// --- Table of contents -------------------------------------------------------------------------

// READ TOC format 2 as a drive returns it: 4-byte header, then per session the A0, A1, A2 points
// and one descriptor per track (ADR 1; CONTROL 4 for data), plus a B0 (ADR 5) pointer on a
// multi-session disc.
QByteArray rawTOC(const FixtureDisc &disc);
// One 11-byte descriptor, for tests that assemble odd tables.
QByteArray rawDescriptor(int session, int adr, int control, int point, qint64 sector);
// A raw table from descriptors, with the header's length and session fields filled in.
QByteArray rawTOCFromDescriptors(const QList<QByteArray> &descriptors, int firstSession, int lastSession);

// The "Sessions" array as the volume writes it: "Start Block" and "Leadout Block" on the 0-based
// block scale (`blockOffset` = 150 subtracted), each track with "Point", "Start Block", "Data".
QVariantList sessionsArray(const FixtureDisc &disc, qint64 blockOffset = kMSFOffset);

enum class TOCForm { raw, sessions, both };
enum class PlistEncoding { xml, binary };

// The ".TOC.plist" contents for a disc.
QByteArray tocPlist(const FixtureDisc &disc, TOCForm form, PlistEncoding encoding);
// Any property list from Qt values: QVariantMap → dict, QVariantList → array, bool, integers,
// QByteArray → data, QString → string, double → real.
QByteArray encodePlist(const QVariant &root, PlistEncoding encoding);

// --- Track files -------------------------------------------------------------------------------

enum class TrackFileFormat {
    aiff,     // "AIFF", big-endian samples
    aifcNone, // "AIFC" with compression "NONE", big-endian samples
    aifcSowt, // "AIFC" with compression "sowt", little-endian samples
};

struct AIFFOptions {
    TrackFileFormat format = TrackFileFormat::aiff;
    quint32 ssndOffset = 0;           // bytes of padding between the SSND header and the audio
    bool oddChunkBeforeSound = false; // an unknown chunk of odd size (with its pad byte) before SSND
    qint64 declaredFrames = -1;       // COMM frame count; -1 = the real count
};

// An AIFF/AIFC file holding the given little-endian PCM.
QByteArray aiffFile(const QByteArray &pcmLittleEndian, const AIFFOptions &options = {});

// --- The volume folder -------------------------------------------------------------------------

struct CDVolumeOptions {
    TOCForm tocForm = TOCForm::raw;
    PlistEncoding encoding = PlistEncoding::xml;
    TrackFileFormat fileFormat = TrackFileFormat::aiff;
    bool writeTOC = true;
    bool writeTrackFiles = true;
};

struct CDVolume {
    QString path; // the volume's root folder
    QUrl url;
    FixtureDisc disc;
    QMap<qint64, QString> trackFiles; // track number → path of its file

    // "1 Audio Track.aiff" for a track without title, "2 Song.aiff" otherwise.
    static QString trackFileName(const FixtureTrack &track);
};

// Writes the volume into `folder` (created when missing) and returns where everything is.
CDVolume writeCDVolume(const QString &folder, const FixtureDisc &disc, const CDVolumeOptions &options = {});

bool writeFile(const QString &path, const QByteArray &contents);

} // namespace ripwell::testsupport

Q_DECLARE_METATYPE(ripwell::testsupport::DiscLayout)
