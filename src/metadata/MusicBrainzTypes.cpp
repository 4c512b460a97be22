/*
 * Turns the JSON bodies of the metadata service into the typed records of the header. Each public
 * fromJSON parses its body, wraps the document in an object reader and lets that reader walk it.
 * The nested records are built by small read functions passed as callbacks, so a release leads to
 * its media, a medium to its tracks and a track to its artist credits. At the end stands the
 * format test for identifiers, which reading does not apply; code that uses an ID has to call it.
 */
#include "metadata/MusicBrainzTypes.h"

#include "metadata/JsonReader.h"

namespace ripwell {

namespace {

// Serves as the element reader for the credits of a release and of a single track, so both levels
// follow the same rules.
MBArtistCredit readArtistCredit(const JsonObjectReader &json)
{
    MBArtistCredit credit;
    credit.name = json.requiredString("name");
    credit.joinphrase = json.optionalString("joinphrase");
    // An artist object without an ID still yields an engaged Artist holding an empty optional, so
    // users must test both levels.
    credit.artist = json.optionalObject(
        "artist", [](const JsonObjectReader &artist) { return MBArtistCredit::Artist{artist.optionalString("id")}; });
    return credit;
}

MBMedium readMedium(const JsonObjectReader &json)
{
    MBMedium medium;
    medium.position = json.optionalInteger("position");
    medium.format = json.optionalString("format");
    medium.discs = json.optionalArray(
        "discs", [](const JsonObjectReader &disc) { return MBMedium::Disc{disc.requiredString("id")}; });
    medium.tracks = json.optionalArray("tracks", [](const JsonObjectReader &track) {
        return MBMedium::Track{track.requiredString("title"), track.optionalArray("artist-credit", readArtistCredit)};
    });
    // Read independently of the track list and not compared with it; mediumTrackCount() gives this
    // number precedence over the list's size.
    medium.trackCount = json.optionalInteger("track-count");
    return medium;
}

MBRelease readRelease(const JsonObjectReader &json)
{
    MBRelease release;
    // Must be present, but any string passes here; ReleaseCandidate::make() checks its form before
    // using it as a release ID.
    release.id = json.requiredString("id");
    release.title = json.requiredString("title");
    release.date = json.optionalString("date");
    release.country = json.optionalString("country");
    release.media = json.optionalArray("media", readMedium);
    release.artistCredit = json.optionalArray("artist-credit", readArtistCredit);
    release.releaseGroup = json.optionalObject("release-group", [](const JsonObjectReader &group) {
        return MBRelease::Group{group.requiredString("id"), group.optionalString("first-release-date")};
    });
    // An entry without a label, or with a nameless one, stays in the list, so whoever looks for a
    // label name has to skip it.
    release.labelInfo = json.optionalArray("label-info", [](const JsonObjectReader &info) {
        return MBRelease::LabelInfo{info.optionalObject("label", [](const JsonObjectReader &label) {
            return MBRelease::LabelInfo::Label{label.optionalString("name")};
        })};
    });
    // A missing "front" stays distinct from false, which lets ReleaseCandidate::make() choose its
    // own default for the unknown case.
    release.coverArtArchive = json.optionalObject("cover-art-archive", [](const JsonObjectReader &art) {
        return MBRelease::CoverArt{art.optionalBool("front")};
    });
    return release;
}

} // namespace

MBRelease MBRelease::fromJSON(const QByteArray &body)
{
    const nlohmann::json document = parseJSONBody(body);
    return readRelease(JsonObjectReader(document, QString()));
}

// One record covers three shapes of answer, so every field is optional and no combination is
// enforced; the caller tells the shapes apart by which fields are set.
MBDiscResponse MBDiscResponse::fromJSON(const QByteArray &body)
{
    const nlohmann::json document = parseJSONBody(body);
    const JsonObjectReader json(document, QString());
    MBDiscResponse response;
    response.id = json.optionalString("id");
    response.releases = json.optionalArray("releases", readRelease);
    response.title = json.optionalString("title");
    response.artist = json.optionalString("artist");
    response.tracks = json.optionalArray("tracks", [](const JsonObjectReader &track) {
        return MBStubTrack{track.requiredString("title"), track.optionalString("artist")};
    });
    return response;
}

MBSearchResponse MBSearchResponse::fromJSON(const QByteArray &body)
{
    const nlohmann::json document = parseJSONBody(body);
    const JsonObjectReader json(document, QString());
    return MBSearchResponse{json.optionalArray("releases", readRelease)};
}

MBGenreResponse MBGenreResponse::fromJSON(const QByteArray &body)
{
    const nlohmann::json document = parseJSONBody(body);
    const JsonObjectReader json(document, QString());
    return MBGenreResponse{json.optionalArray("genres", [](const JsonObjectReader &genre) {
        return MBGenreResponse::Genre{genre.requiredString("name"), genre.optionalInteger("count")};
    })};
}

bool isMusicBrainzID(const QString &text)
{
    // 32 digits and 4 hyphens make 36, so empty text fails at once and the fixed hyphen positions
    // below lie in range.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // The groups of 8, 4, 4, 4 and 12 digits put hyphens at 8, 8+1+4 = 13, 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            // Upper-case digits are refused too: "A" in place of "a" fails the whole text.
            return false;
        }
    }
    return true;
}

} // namespace ripwell
