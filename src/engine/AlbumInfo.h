#pragma once

#include "engine/EncodingSettings.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>

namespace ripwell {

// One track of an album as the user sees and edits it.
struct TrackInfo {
    qint64 number = 0; // track number on the disc
    QString title;     // may be empty while being edited
    QString artist;    // empty when it is the album artist

    bool operator==(const TrackInfo &) const = default;
    qint64 id() const { return number; }
};

// The album being ripped or edited. Nothing is validated on assignment; the display values below
// supply the defaults.
struct AlbumInfo {
    QString title;
    QString artist;
    QString year;
    QString genre;
    qint64 discNumber = 1;
    qint64 discCount = 1;
    bool isCompilation = false;
    std::optional<QString> releaseID;
    QList<TrackInfo> tracks;

    bool operator==(const AlbumInfo &) const = default;

    // The title, or "Unknown Album" when it is empty (a title of spaces is kept as it is).
    QString displayTitle() const;
    // The artist, or "Unknown Artist" when it is empty.
    QString displayArtist() const;
    // The first track with that number.
    std::optional<TrackInfo> track(qint64 number) const;
    // The copy that is ripped and tagged: display title and artist, blank track titles replaced
    // by "Track n".
    AlbumInfo normalized() const;
    // The empty album for a list of track numbers: disc 1 of 1, tracks titled "Track n".
    static AlbumInfo placeholder(const QList<qint64> &trackNumbers);
};

struct AudioDisc;

// The album a freshly read disc starts with: the placeholder album of its tracks, titled with the
// volume's name unless that is the generic "Audio CD", with the titles of the tracks' files and
// the CD-Text performers.
AlbumInfo makeInitialAlbum(const AudioDisc &disc);

size_t qHash(const TrackInfo &track, size_t seed = 0) noexcept;
size_t qHash(const AlbumInfo &album, size_t seed = 0) noexcept;

// The localized "Track n" title.
QString placeholderTrackTitle(qint64 number);

// Makes one folder or file name safe for the file system; never empty ("Untitled" at worst).
QString sanitizedPathComponent(const QString &name);

// The album folder relative to the library folder, levels joined by "/"; empty for the flat layout.
QString relativeFolder(FolderLayout layout, const AlbumInfo &album);

// The final file name of one track; the extension comes without its dot and is not sanitized.
QString trackFileName(const TrackInfo &track, const AlbumInfo &album, const QString &fileExtension);

// The given file URL when nothing exists at its path, else the first free "name n.ext" sibling
// (n = 2, 3, …). Only looks; reserves nothing.
QUrl uniqueFileURL(const QUrl &url);

// A position or track length as a clock: "0:59", "1:00:00"; "--:--" when not finite.
QString formatTrackTime(double seconds);
// The widest clock formatTrackTime gives under an hour, "59:59", which a column of track lengths
// is made to fit; a track of an hour or more is rare enough to be shortened.
QString widestTrackTime();
// A track's time where a column sized by widestTrackTime() cuts it (an hour or longer), for the
// cell's tooltip; empty where the time fits.
QString cutTrackTime(double seconds);
// An elapsed time: "42 s", "1 min 05 s", "2 h 03 min 09 s"; "--" when not finite.
QString formatDuration(double seconds);

} // namespace ripwell
