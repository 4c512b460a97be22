#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The parts of the MusicBrainz web service's JSON answers that this program reads. Each record
// is read strictly (see JsonObjectReader): a wrong type anywhere fails the whole answer, a missing
// or null optional key is absent. The top-level readers throw DecodingError.

namespace ripwell {

// One credited name; a credit is a sequence of these ("artist-credit").
struct MBArtistCredit {
    struct Artist {
        std::optional<QString> id;
        bool operator==(const Artist &) const = default;
    };

    QString name;
    std::optional<QString> joinphrase;
    std::optional<Artist> artist;

    bool operator==(const MBArtistCredit &) const = default;
};

// One medium (disc) of a release.
struct MBMedium {
    struct Disc {
        QString id; // a MusicBrainz disc ID
        bool operator==(const Disc &) const = default;
    };
    struct Track {
        QString title;
        std::optional<QList<MBArtistCredit>> artistCredit; // "artist-credit"
        bool operator==(const Track &) const = default;
    };

    std::optional<qint64> position;
    std::optional<QString> format;
    std::optional<QList<Disc>> discs;
    std::optional<QList<Track>> tracks;
    std::optional<qint64> trackCount; // "track-count"; may be present when `tracks` is not

    bool operator==(const MBMedium &) const = default;
};

// One release; nested in the disc and search answers, and the whole answer of a release request.
struct MBRelease {
    struct Group {
        QString id;
        std::optional<QString> firstReleaseDate; // "first-release-date"
        bool operator==(const Group &) const = default;
    };
    struct LabelInfo {
        struct Label {
            std::optional<QString> name;
            bool operator==(const Label &) const = default;
        };
        std::optional<Label> label;
        bool operator==(const LabelInfo &) const = default;
    };
    struct CoverArt {
        std::optional<bool> front;
        bool operator==(const CoverArt &) const = default;
    };

    QString id;
    QString title;
    std::optional<QString> date;
    std::optional<QString> country;
    std::optional<QList<MBMedium>> media;
    std::optional<QList<MBArtistCredit>> artistCredit; // "artist-credit"
    std::optional<Group> releaseGroup;                 // "release-group"
    std::optional<QList<LabelInfo>> labelInfo;         // "label-info"
    std::optional<CoverArt> coverArtArchive;           // "cover-art-archive"

    bool operator==(const MBRelease &) const = default;

    static MBRelease fromJSON(const QByteArray &body);
};

// One track of a CD stub.
struct MBStubTrack {
    QString title;
    std::optional<QString> artist;
    bool operator==(const MBStubTrack &) const = default;
};

// Answer to the disc-ID lookup: the disc found by its ID (`id` with `releases`), releases found
// through a similar table of contents (`releases` without `id`), or a CD stub (`title`,
// `artist`, `tracks`).
struct MBDiscResponse {
    std::optional<QString> id;
    std::optional<QList<MBRelease>> releases;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QList<MBStubTrack>> tracks;

    bool operator==(const MBDiscResponse &) const = default;

    static MBDiscResponse fromJSON(const QByteArray &body);
};

// Answer to the release search.
struct MBSearchResponse {
    std::optional<QList<MBRelease>> releases;

    bool operator==(const MBSearchResponse &) const = default;

    static MBSearchResponse fromJSON(const QByteArray &body);
};

// Answer to the release-group request, of which only the genres are read.
struct MBGenreResponse {
    struct Genre {
        QString name;
        std::optional<qint64> count;
        bool operator==(const Genre &) const = default;
    };

    std::optional<QList<Genre>> genres;

    bool operator==(const MBGenreResponse &) const = default;

    static MBGenreResponse fromJSON(const QByteArray &body);
};

// True for a MusicBrainz identifier in its canonical form: a UUID in lower-case hexadecimal
// (8-4-4-4-12). Only such IDs taken from an answer are put into request paths.
bool isMusicBrainzID(const QString &text);

} // namespace ripwell
