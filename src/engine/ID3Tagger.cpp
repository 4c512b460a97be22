/*
 * Turns album and track data into the bytes of ID3v2 and ID3v1 tags, and stores the user's tag
 * choices as JSON. For an ID3v2 tag, texts are encoded for the chosen version, wrapped into frames
 * and collected first, because the tag header in front of them announces their total size. The
 * ID3v1 tag is a row of fixed-width Latin-1 fields that ends in a genre number, found by comparing
 * simplified genre names with the table. Apart from the two lists that are built once and then
 * only read, nothing is shared between calls.
 */
#include "engine/ID3Tagger.h"

#include "engine/AppName.h"
#include "engine/ID3Fields.h"

#include <QJsonValue>
#include <QStringEncoder>
#include <QTextBoundaryFinder>

namespace ripwell {

QString toString(ID3v2Version value)
{
    return value == ID3v2Version::v2_4 ? QStringLiteral("v2_4") : QStringLiteral("v2_3");
}

std::optional<ID3v2Version> id3v2VersionFromString(const QString &raw)
{
    // The match is exact and these strings are what toString writes into stored options, so
    // changing either side alone would make saved options unreadable.
    if (raw == QLatin1String("v2_3"))
        return ID3v2Version::v2_3;
    if (raw == QLatin1String("v2_4"))
        return ID3v2Version::v2_4;
    return std::nullopt;
}

template <>
const QList<ID3v2Version> &allCases<ID3v2Version>()
{
    static const QList<ID3v2Version> cases{ID3v2Version::v2_3, ID3v2Version::v2_4};
    return cases;
}

QJsonObject ID3Options::toJson() const
{
    return QJsonObject{{QStringLiteral("version"), toString(version)}, {QStringLiteral("writesID3v1"), writesID3v1}};
}

std::optional<ID3Options> ID3Options::fromJson(const QJsonObject &object)
{
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue writesID3v1 = object.value(QLatin1String("writesID3v1"));
    // A missing key gives an undefined value, which is neither a string nor a bool, so it is
    // rejected here together with values of the wrong type.
    if (!version.isString() || !writesID3v1.isBool())
        return std::nullopt;
    const auto parsed = id3v2VersionFromString(version.toString());
    if (!parsed)
        return std::nullopt;
    return ID3Options{*parsed, writesID3v1.toBool()};
}

namespace ID3Tagger {

namespace {

constexpr char kPictureTypeFrontCover = 0x03;
constexpr int kV1TagSize = 128;

// The first `count` user-perceived characters of a text.
QString leadingCharacters(const QString &text, int count)
{
    // Grapheme boundaries keep a base letter with its combining marks and a surrogate pair whole,
    // where cutting by QChar could split them.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        // The finder starts at position 0, so the first call gives the end of the first character.
        // It answers -1 once the text is used up, and a text shorter than count then comes back
        // whole.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++seen;
    }
    return text.left(end);
}

QByteArray utf16LittleEndianWithBOM(const QString &text)
{
    // The length is given explicitly and the two bytes are the little-endian mark. The loop below
    // writes the low byte first to agree with it: "A" becomes FF FE 41 00.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        bytes.append(char(unit & 0xFF));
        bytes.append(char(unit >> 8));
    }
    return bytes;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    bytes[0] = char(value >> 24);
    bytes[1] = char(value >> 16);
    bytes[2] = char(value >> 8);
    bytes[3] = char(value);
    return bytes;
}

// UTF-8 in ID3v2.4; ID3v2.3 knows no UTF-8, so UTF-16 there.
ID3Fields::TextEncoding textEncoding(ID3v2Version version)
{
    return version == ID3v2Version::v2_4 ? ID3Fields::TextEncoding::utf8 : ID3Fields::TextEncoding::utf16;
}

// The text of a text payload without its encoding byte.
QByteArray encodedText(const QString &text, ID3v2Version version)
{
    return version == ID3v2Version::v2_4 ? text.toUtf8() : utf16LittleEndianWithBOM(text);
}

QString genreKey(const QString &genre)
{
    // " and " has to be replaced while the spaces are still there, since the loop below drops
    // them. "Drum and Bass" and "Drum & Bass" both end as "drum&bass", and "Hip Hop" and "Hip-Hop"
    // both as "hiphop".
    const QString lowered = genre.toLower().replace(QLatin1String(" and "), QLatin1String("&"));
    QString key;
    // Going by code points rather than QChars lets a letter stored as a surrogate pair be tested
    // as one character.
    for (const char32_t c : lowered.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U'&' || c == U'+')
            key.append(QString::fromUcs4(&c, 1));
    }
    return key;
}

} // namespace

QByteArray textPayload(const QString &text, ID3v2Version version)
{
    // The encoding byte and the bytes after it must come from the same version, or a reader would
    // decode the text wrongly. No terminator is added, as the frame size ends the text.
    QByteArray payload(1, char(textEncoding(version)));
    payload += encodedText(text, version);
    return payload;
}

QByteArray frame(const QByteArray &id, const QByteArray &payload, ID3v2Version version)
{
    // The id must be four bytes long, because nothing here pads or checks it and the size has to
    // follow at byte 4.
    QByteArray bytes = id;
    // The versions differ in how the size is written: a payload of 200 bytes gives 00 00 01 48 in
    // ID3v2.4 and 00 00 00 C8 in ID3v2.3. The size leaves out the ten header bytes.
    bytes += version == ID3v2Version::v2_4 ? ID3Fields::syncsafe(quint32(payload.size()))
                                           : bigEndian32(quint32(payload.size()));
    // Two flag bytes, none set.
    bytes += QByteArray(2, '\0');
    bytes += payload;
    return bytes;
}

QByteArray makeV2Tag(const AlbumInfo &album, const TrackInfo &track, const std::optional<QByteArray> &artwork,
                     ID3v2Version version)
{
    QByteArray frames;
    const auto addText = [&](const char *id, const QString &text) {
        // An empty text yields no frame at all rather than a frame with an empty value.
        if (!text.isEmpty())
            frames += frame(QByteArray(id), textPayload(text, version), version);
    };

    addText("TIT2", track.title);
    // A track without an artist of its own takes the album's; if that is empty too, the frame is
    // left out.
    addText("TPE1", track.artist.isEmpty() ? album.artist : track.artist);
    addText("TPE2", album.artist);
    addText("TALB", album.title);
    // Number and total share one text, such as "3/12" for the third of twelve tracks.
    addText("TRCK", QStringLiteral("%1/%2").arg(track.number).arg(album.tracks.size()));
    if (album.discCount > 1)
        addText("TPOS", QStringLiteral("%1/%2").arg(album.discNumber).arg(album.discCount));
    // ID3v2.4 replaced the year frame TYER with the timestamp frame TDRC. Both get the first four
    // characters here, so "1997-05-20" is written as "1997".
    addText(version == ID3v2Version::v2_4 ? "TDRC" : "TYER", leadingCharacters(album.year, 4));
    addText("TCON", album.genre);
    if (album.isCompilation)
        addText("TCMP", QStringLiteral("1"));
    addText("TSSE", appDisplayName());
    addText("TENC", appDisplayName());

    if (album.releaseID) {
        // A TXXX payload holds the encoding byte, a description, a terminator and the value. The
        // description is the key by which readers find the value.
        QByteArray payload(1, char(textEncoding(version)));
        payload += encodedText(QStringLiteral("MusicBrainz Album Id"), version);
        // The terminator is one code unit wide: one zero byte in UTF-8, two in UTF-16. In UTF-16
        // the description and the value each carry their own byte-order mark.
        payload += QByteArray(version == ID3v2Version::v2_4 ? 1 : 2, '\0');
        payload += encodedText(*album.releaseID, version);
        frames += frame("TXXX", payload, version);
    }

    if (artwork) {
        QByteArray payload;
        // The picture's encoding byte is 0, Latin-1, in both versions; it applies to the
        // description, which is empty. The layout is encoding, MIME type, zero, picture type, the
        // zero that ends the description, then the image up to the end of the frame.
        payload += '\0';
        payload += "image/jpeg";
        payload += '\0';
        payload += kPictureTypeFrontCover;
        payload += '\0';
        payload += *artwork;
        frames += frame("APIC", payload, version);
    }

    QByteArray tag("ID3");
    tag += char(version == ID3v2Version::v2_4 ? 4 : 3);
    tag += '\0'; // revision
    tag += '\0'; // flags
    // The size counts the frames without this ten-byte header and is syncsafe in both versions,
    // unlike the frame sizes.
    tag += ID3Fields::syncsafe(quint32(frames.size()));
    tag += frames;
    return tag;
}

QByteArray latin1Field(const QString &text, int width)
{
    // Typographic quotes, dashes and the ellipsis have no place in Latin-1, so they are swapped
    // for plain signs before the conversion would turn them into "?". This also has to come before
    // the cut to width, since "…" grows to three characters.
    QString plain = text;
    plain.replace(QChar(0x2019), QLatin1Char('\''))
        .replace(QChar(0x2018), QLatin1Char('\''))
        .replace(QChar(0x201C), QLatin1Char('"'))
        .replace(QChar(0x201D), QLatin1Char('"'))
        .replace(QChar(0x2013), QLatin1Char('-'))
        .replace(QChar(0x2014), QLatin1Char('-'))
        .replace(QChar(0x2026), QLatin1String("..."));
    // Characters ISO 8859-1 can't hold become "?".
    QByteArray bytes = plain.toLatin1();
    bytes.truncate(width);
    // Short texts are filled with zeros to exactly width bytes, on which the fixed positions in
    // the ID3v1 tag depend. A text that fills the field has no terminator.
    bytes.append(QByteArray(width - bytes.size(), '\0'));
    return bytes;
}

QByteArray makeV1Tag(const AlbumInfo &album, const TrackInfo &track)
{
    QByteArray tag("TAG");
    // The parts add up to 128 bytes: 3 for the mark, three fields of 30, 4 for the year, 28 for
    // the comment, then the zero, the track and the genre.
    tag += latin1Field(track.title, 30);
    tag += latin1Field(track.artist.isEmpty() ? album.artist : track.artist, 30);
    tag += latin1Field(album.title, 30);
    tag += latin1Field(leadingCharacters(album.year, 4), 4);
    tag += QByteArray(28, '\0'); // empty comment
    tag += '\0';                 // a zero here marks ID3v1.1: the next byte is the track
    // The track has one byte, so 300 is stored as 255 instead of wrapping round to 44.
    tag += char(quint8(std::clamp<qint64>(track.number, 0, 255)));
    tag += char(quint8(genreIndex(album.genre)));
    Q_ASSERT(tag.size() == kV1TagSize);
    return tag;
}

const QList<QString> &genreTable()
{
    // The position in this list is the number stored in the file, so entries must not be
    // reordered, removed or inserted in the middle.
    static const QList<QString> table{
        // 0
        "Blues",
        "Classic Rock",
        "Country",
        "Dance",
        "Disco",
        "Funk",
        "Grunge",
        "Hip-Hop",
        "Jazz",
        "Metal",
        // 10
        "New Age",
        "Oldies",
        "Other",
        "Pop",
        "R&B",
        "Rap",
        "Reggae",
        "Rock",
        "Techno",
        "Industrial",
        // 20
        "Alternative",
        "Ska",
        "Death Metal",
        "Pranks",
        "Soundtrack",
        "Euro-Techno",
        "Ambient",
        "Trip-Hop",
        "Vocal",
        "Jazz+Funk",
        // 30
        "Fusion",
        "Trance",
        "Classical",
        "Instrumental",
        "Acid",
        "House",
        "Game",
        "Sound Clip",
        "Gospel",
        "Noise",
        // 40
        "Alternative Rock",
        "Bass",
        "Soul",
        "Punk",
        "Space",
        "Meditative",
        "Instrumental Pop",
        "Instrumental Rock",
        "Ethnic",
        "Gothic",
        // 50
        "Darkwave",
        "Techno-Industrial",
        "Electronic",
        "Pop-Folk",
        "Eurodance",
        "Dream",
        "Southern Rock",
        "Comedy",
        "Cult",
        "Gangsta",
        // 60
        "Top 40",
        "Christian Rap",
        "Pop/Funk",
        "Jungle",
        "Native American",
        "Cabaret",
        "New Wave",
        "Psychedelic",
        "Rave",
        "Showtunes",
        // 70
        "Trailer",
        "Lo-Fi",
        "Tribal",
        "Acid Punk",
        "Acid Jazz",
        "Polka",
        "Retro",
        "Musical",
        "Rock & Roll",
        "Hard Rock",
        // 80
        "Folk",
        "Folk-Rock",
        "National Folk",
        "Swing",
        "Fast Fusion",
        "Bebop",
        "Latin",
        "Revival",
        "Celtic",
        "Bluegrass",
        // 90
        "Avantgarde",
        "Gothic Rock",
        "Progressive Rock",
        "Psychedelic Rock",
        "Symphonic Rock",
        "Slow Rock",
        "Big Band",
        "Chorus",
        "Easy Listening",
        "Acoustic",
        // 100
        "Humour",
        "Speech",
        "Chanson",
        "Opera",
        "Chamber Music",
        "Sonata",
        "Symphony",
        "Booty Bass",
        "Primus",
        "Porn Groove",
        // 110
        "Satire",
        "Slow Jam",
        "Club",
        "Tango",
        "Samba",
        "Folklore",
        "Ballad",
        "Power Ballad",
        "Rhythmic Soul",
        "Freestyle",
        // 120
        "Duet",
        "Punk Rock",
        "Drum Solo",
        "A Cappella",
        "Euro-House",
        "Dance Hall",
        "Goa",
        "Drum & Bass",
        "Club-House",
        "Hardcore",
        // 130
        "Terror",
        "Indie",
        "BritPop",
        "Afro-Punk",
        "Polsk Punk",
        "Beat",
        "Christian Gangsta Rap",
        "Heavy Metal",
        "Black Metal",
        "Crossover",
        // 140
        "Contemporary Christian",
        "Christian Rock",
        "Merengue",
        "Salsa",
        "Thrash Metal",
        "Anime",
        "JPop",
        "Synthpop",
        "Abstract",
        "Art Rock",
        // 150
        "Baroque",
        "Bhangra",
        "Big Beat",
        "Breakbeat",
        "Chillout",
        "Downtempo",
        "Dub",
        "EBM",
        "Eclectic",
        "Electro",
        // 160
        "Electroclash",
        "Emo",
        "Experimental",
        "Garage",
        "Global",
        "IDM",
        "Illbient",
        "Industro-Goth",
        "Jam Band",
        "Krautrock",
        // 170
        "Leftfield",
        "Lounge",
        "Math Rock",
        "New Romantic",
        "Nu-Breakz",
        "Post-Punk",
        "Post-Rock",
        "Psytrance",
        "Shoegaze",
        "Space Rock",
        // 180
        "Trop Rock",
        "World Music",
        "Neoclassical",
        "Audiobook",
        "Audio Theatre",
        "Neue Deutsche Welle",
        "Podcast",
        "Indie Rock",
        "G-Funk",
        "Dubstep",
        // 190
        "Garage Rock",
        "Psybient",
    };
    return table;
}

// Compares simplified keys rather than the names themselves, so case, spaces and most punctuation
// don't matter: "hip hop" gives 7 and "Drum and Bass" gives 127. A name that matches no entry
// gives 255, as does one without a usable character, such as "-".
int genreIndex(const QString &genre)
{
    const QString key = genreKey(genre);
    if (key.isEmpty())
        return 255;
    // The keys are built on the first call and kept in table order, so a position in this list is
    // also the genre number.
    static const QList<QString> keys = [] {
        QList<QString> list;
        for (const QString &name : genreTable())
            list.append(genreKey(name));
        return list;
    }();
    const qsizetype index = keys.indexOf(key);
    return index < 0 ? 255 : int(index);
}

} // namespace ID3Tagger

} // namespace ripwell
