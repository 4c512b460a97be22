#pragma once

#include "engine/AlbumInfo.h"
#include "metadata/MusicBrainzTypes.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>

namespace ripwell {

// One album the inserted disc may be: one medium of a release, or a CD stub.
struct ReleaseCandidate {
    // How the candidate was found.
    enum class Match {
        exact,   // the service knows this disc ID and lists the release for it
        similar, // found through a similar table of contents
        search,  // came from a text search
        stub,    // a CD stub: album data without a release
    };

    QString id;                            // release ID "#" disc number, or "stub-" disc ID
    std::optional<QString> releaseID;      // absent for a CD stub
    std::optional<QString> releaseGroupID; // absent without a named group, and for a CD stub
    QString title;
    QString artist;
    bool isCompilation = false;
    QString date;    // year first, as the service writes it; may be empty
    QString country; // may be empty
    QString label;   // may be empty
    QString format;  // the medium's format ("CD"); may be empty
    qint64 discNumber = 1;
    qint64 discCount = 1;
    bool hasFrontCover = false;
    Match match = Match::search;
    qint64 trackCount = 0;
    QList<TrackInfo> tracks; // may be empty when the answer listed no tracks

    bool operator==(const ReleaseCandidate &) const = default;

    // The line under the title: year, country, label and format, the empty ones left out,
    // joined by " · ".
    QString subtitle() const;
    // The archive's 250-pixel front thumbnail under `coverArtBase`, when a front cover is
    // expected and the release is known.
    std::optional<QUrl> thumbnailURL(const QUrl &coverArtBase) const;
    // The same under the Cover Art Archive address of the application's settings.
    std::optional<QUrl> thumbnailURL() const;

    // Builds the candidate for one medium (or none) of a release.
    static ReleaseCandidate make(const MBRelease &release, const std::optional<MBMedium> &medium, qint64 mediaCount,
                                 Match match, qint64 firstTrackNumber);
};

QString toString(ReleaseCandidate::Match match);

size_t qHash(const ReleaseCandidate &candidate, size_t seed = 0) noexcept;

// The credited names, each followed by its join phrase, as one text; empty for no credit.
QString joinedArtistCredit(const std::optional<QList<MBArtistCredit>> &credit);

// A medium's track count: its "track-count", else the number of its tracks, else 0.
qint64 mediumTrackCount(const MBMedium &medium);

// The service's various-artists entry.
inline constexpr char kVariousArtistsID[] = "89ad4ac3-39f7-470e-963a-56509c546377";

} // namespace ripwell
