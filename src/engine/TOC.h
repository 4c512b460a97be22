#pragma once

#include "engine/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QtGlobal>

#include <optional>

namespace ripwell {

// The data handed in is not a property list at all (neither XML nor binary encoding).
class PropertyListError : public Error {
public:
    PropertyListError();
    // A ".TOC.plist" that isn't even a file to read as one, with what it is instead.
    explicit PropertyListError(const QString &message);
};

// A disc's table of contents. Sectors are 1/75 s; start sectors are on the MSF scale, where the
// first track normally starts at 150 — the scale of the MusicBrainz identifiers.
struct TOC {
    struct Track {
        qint64 number = 0; // 1–99
        qint64 startSector = 0;
        bool isAudio = true; // false for a data track
        bool operator==(const Track &) const = default;
    };

    enum class ParseErrorCode { unreadable };
    class ParseError : public CodedError<ParseErrorCode> {
    public:
        explicit ParseError(Code code = Code::unreadable);
        // With a message of its own, one that names the disc image at fault.
        ParseError(Code code, QString message) : CodedError(code, std::move(message)) { }
        static QString messageFor(Code code);
    };

    // Audio and data tracks of every session, sorted by number.
    QList<Track> tracks;
    // Start of the lead-out of the last session.
    qint64 leadoutSector = 0;

    bool operator==(const TOC &) const = default;

    // Parses the contents of ".TOC.plist" (XML or binary): the raw form "Format 0x02 TOC Data"
    // first, then the "Sessions" form. Throws PropertyListError for data that is no property
    // list (or one nested deeper than any table needs), ParseError when neither form gives a
    // well-formed table.
    static TOC fromPlistData(const QByteArray &plistData);
    // READ TOC format 2: a 4-byte header and 11-byte descriptors; none when no well-formed table
    // comes of it.
    static std::optional<TOC> parseRawTOC(const QByteArray &raw);
    // The "Sessions" array, each session a QVariantMap ("Leadout Block", "Track Array" of maps
    // with "Point", "Start Block", "Data"); integers are qint64, booleans bool.
    static std::optional<TOC> parseSessions(const QVariantList &sessions);

    // True when the table can describe a disc: tracks numbered 1–99 in rising order whose starts
    // rise strictly and lie below the lead-out (the audio ones below the audio session's end),
    // every sector within what a CD can address.
    bool isWellFormed() const;

    // The audio tracks, in track order.
    QList<Track> audioTracks() const;
    // The lead-out the disc identifiers use: on a disc with a data session after the audio, the
    // end of the audio session rather than the disc's lead-out.
    qint64 discIDLeadout() const;
    // Length of one audio track in sectors; 0 for a number that is no audio track.
    qint64 sectorCount(qint64 trackNumber) const;
    // MusicBrainz disc ID (28 characters), empty without audio tracks.
    QString musicBrainzDiscID() const;
    // The "toc" parameter of a MusicBrainz disc-ID lookup, empty without audio tracks.
    QString musicBrainzTOC() const;
};

// The gap between the audio session of a multi-session disc and the data session after it.
inline constexpr qint64 kSessionGapSectors = 11400;
// Where the MSF scale starts on the 0-based block scale.
inline constexpr qint64 kLeadInSectors = 150;
inline constexpr qint64 kSectorsPerSecond = 75;

} // namespace ripwell
