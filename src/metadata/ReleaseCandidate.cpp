/*
 * Flattens a release and one of its media into a single candidate with mostly plain fields, ready
 * for display, cover lookup and hashing. make() does the main work: it settles each optional value
 * of the answer into a field or a default, using joinedArtistCredit() and mediumTrackCount(). The
 * subtitle and the thumbnail address are computed from the finished fields on each call. The hash
 * takes in every field of the candidate, in step with its memberwise equality.
 */
#include "metadata/ReleaseCandidate.h"

#include "metadata/ServiceSettings.h"

#include <QHash>
#include <QStringList>

namespace ripwell {

QString ReleaseCandidate::subtitle() const
{
    QStringList parts;
    // "1997-05-21" gives "1997", and a shorter date is kept whole. With no country, the label
    // "Blue" and the format "CD", the line reads "1997 · Blue · CD".
    for (const QString &part : {date.left(4), country, label, format}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<QUrl> ReleaseCandidate::thumbnailURL(const QUrl &coverArtBase) const
{
    // The ID is tested again because releaseID is a public field that can be set without make().
    // Passing the test leaves only hexadecimal digits and hyphens, so it adds exactly one path
    // segment.
    if (!hasFrontCover || !releaseID || !isMusicBrainzID(*releaseID))
        return std::nullopt;
    // The base is joined as plain text and must end in a slash, which
    // ServiceSettings::fromSettings() sees to; a base ending in "org" would give "orgrelease/".
    const QUrl url(coverArtBase.toString() + QStringLiteral("release/") + *releaseID + QStringLiteral("/front-250"),
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> ReleaseCandidate::thumbnailURL() const
{
    return thumbnailURL(ServiceSettings::application().coverArtBase);
}

// A missing medium is allowed: the track list stays empty, the disc number is 1, the format is
// empty and the track count is 0.
ReleaseCandidate ReleaseCandidate::make(const MBRelease &release, const std::optional<MBMedium> &medium,
                                        qint64 mediaCount, Match match, qint64 firstTrackNumber)
{
    ReleaseCandidate candidate;

    if (medium && medium->tracks) {
        // Numbers run on from the caller's start: with 5, three tracks become 5, 6 and 7.
        qint64 number = firstTrackNumber;
        for (const MBMedium::Track &track : *medium->tracks)
            candidate.tracks.append(TrackInfo{number++, track.title, joinedArtistCredit(track.artistCredit)});
    }

    if (release.labelInfo) {
        for (const MBRelease::LabelInfo &info : *release.labelInfo) {
            // The first entry with a label name decides. If that name is "[no label]", the search
            // still stops and the label stays empty, even when a later entry names a real one.
            if (info.label && info.label->name) {
                if (*info.label->name != QLatin1String("[no label]"))
                    candidate.label = *info.label->name;
                break;
            }
        }
    }

    candidate.discNumber = medium && medium->position ? *medium->position : 1;
    // Built from the raw release ID, so the candidate has an id even when the check below leaves
    // releaseID absent. The second disc of a release ends in "#2".
    candidate.id = release.id + u'#' + QString::number(candidate.discNumber);
    // IDs from an answer are used in request paths and tags later; anything that is not a
    // MusicBrainz ID counts as absent.
    if (isMusicBrainzID(release.id))
        candidate.releaseID = release.id;
    if (release.releaseGroup && isMusicBrainzID(release.releaseGroup->id))
        candidate.releaseGroupID = release.releaseGroup->id;
    candidate.title = release.title;
    candidate.artist = joinedArtistCredit(release.artistCredit);

    // Only the first credited artist counts; the various-artists entry in a later position does
    // not make a compilation.
    if (release.artistCredit && !release.artistCredit->isEmpty()) {
        const MBArtistCredit &first = release.artistCredit->first();
        candidate.isCompilation =
            first.artist && first.artist->id && *first.artist->id == QLatin1String(kVariousArtistsID);
    }

    if (release.date)
        candidate.date = *release.date;
    else if (release.releaseGroup && release.releaseGroup->firstReleaseDate)
        candidate.date = *release.releaseGroup->firstReleaseDate;
    candidate.country = release.country.value_or(QString());
    candidate.format = medium && medium->format ? *medium->format : QString();
    // Counts below 2, including 0, become 1.
    candidate.discCount = mediaCount >= 2 ? mediaCount : 1;
    // A stated value wins. When the answer says nothing, a front cover is assumed for text search
    // results only.
    if (release.coverArtArchive && release.coverArtArchive->front)
        candidate.hasFrontCover = *release.coverArtArchive->front;
    else
        candidate.hasFrontCover = match == Match::search;
    candidate.match = match;
    // May differ from the size of the track list: a medium that states 12 tracks but lists none
    // gives 12.
    candidate.trackCount = medium ? mediumTrackCount(*medium) : candidate.tracks.size();
    return candidate;
}

QString toString(ReleaseCandidate::Match match)
{
    switch (match) {
    case ReleaseCandidate::Match::exact:
        return QStringLiteral("exact");
    case ReleaseCandidate::Match::similar:
        return QStringLiteral("similar");
    case ReleaseCandidate::Match::search:
        return QStringLiteral("search");
    case ReleaseCandidate::Match::stub:
        return QStringLiteral("stub");
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new enumerator is not handled.
    return QString();
}

namespace {

size_t hashOptional(const std::optional<QString> &value, size_t seed)
{
    // Mixing in the presence flag separates an absent value from a present but empty string, which
    // also compare unequal.
    seed = qHashMulti(seed, value.has_value());
    return value ? qHashMulti(seed, *value) : seed;
}

} // namespace

size_t qHash(const ReleaseCandidate &c, size_t seed) noexcept
{
    seed = qHashMulti(seed, c.id);
    seed = hashOptional(c.releaseID, seed);
    seed = hashOptional(c.releaseGroupID, seed);
    seed = qHashMulti(seed, c.title, c.artist, c.isCompilation, c.date, c.country, c.label, c.format, c.discNumber,
                      c.discCount, c.hasFrontCover, int(c.match), c.trackCount);
    seed = qHashMulti(seed, c.tracks.size());
    for (const TrackInfo &track : c.tracks)
        seed = qHashMulti(seed, track.number, track.title, track.artist);
    return seed;
}

QString joinedArtistCredit(const std::optional<QList<MBArtistCredit>> &credit)
{
    QString text;
    if (credit) {
        // No separator is added, so spaces must come from the join phrase: "A" with " & " followed
        // by "B" gives "A & B".
        for (const MBArtistCredit &entry : *credit)
            text += entry.name + entry.joinphrase.value_or(QString());
    }
    return text;
}

qint64 mediumTrackCount(const MBMedium &medium)
{
    if (medium.trackCount)
        return *medium.trackCount;
    if (medium.tracks)
        return medium.tracks->size();
    return 0;
}

} // namespace ripwell
