// The background lookup of a loaded disc, its automatic cover, and applying a release to the
// album.

#include "app/AppModel.h"

#include "engine/Cancellation.h"
#include "metadata/HttpSession.h"
#include "metadata/MusicBrainzClient.h"
#include "playback/PlayerModel.h"

namespace ripwell {

namespace {

bool isGenericVolumeName(const QString &name)
{
    return name.compare(AudioDisc::untitledName, Qt::CaseInsensitive) == 0;
}

} // namespace

void AppModel::prefetchMetadata(const AudioDisc &disc)
{
    if (m_prefetchTask)
        m_prefetchTask->request_stop();
    setPrefetchedCandidates(std::nullopt);
    setMetadataStatus(MetadataStatus::searching);
    m_prefetchTask.emplace();
    runPrefetch(disc, m_prefetchTask->get_token());
}

QCoro::Task<> AppModel::runPrefetch(AudioDisc disc, std::stop_token stop)
{
    QPointer<AppModel> self(this);
    MusicBrainzClient *client = m_musicBrainz;
    const auto waits = m_timing.lookupRetryWaits;

    std::optional<QList<ReleaseCandidate>> answer;
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            QCoro::Task<QList<ReleaseCandidate>> looking = client->lookup(disc.toc, stop);
            answer = co_await std::move(looking);
            break;
        } catch (const std::exception &) {
            // Tried again after a wait, unless this was the third try.
        }
        if (!self || stop.stop_requested())
            co_return;
        if (attempt == 2) {
            if (m_metadataStatus != MetadataStatus::confirmed)
                setMetadataStatus(MetadataStatus::unavailable);
            co_return;
        }
        try {
            QCoro::Task<> waiting = sleepFor(waits[attempt], stop);
            co_await std::move(waiting);
        } catch (const std::exception &) {
            co_return;
        }
        if (!self || stop.stop_requested())
            co_return;
    }
    if (!self || stop.stop_requested() || !answer)
        co_return;

    const QList<ReleaseCandidate> candidates = *answer;
    setPrefetchedCandidates(candidates);
    // An album the user confirmed in the lookup sheet is theirs: a late answer is kept for the
    // sheet, and neither suggests nor changes anything.
    if (m_metadataStatus == MetadataStatus::confirmed)
        co_return;
    setMetadataStatus(candidates.isEmpty() ? MetadataStatus::notFound : MetadataStatus::suggested);

    if (!candidates.isEmpty()) {
        const ReleaseCandidate preferred = preferredCandidate(candidates);
        // A suggestion only while the user hasn't touched the album.
        if (m_album == m_initialAlbum) {
            applyRelease(preferred);
            QCoro::Task<> covering = fetchAutomaticCover(preferred, stop);
            co_await std::move(covering);
        }
        co_return;
    }

    // Nothing for the disc's ID: a search by the volume's name waits for the lookup sheet.
    if (isGenericVolumeName(disc.volumeName) || disc.volumeName.trimmed().isEmpty())
        co_return;
    std::optional<QList<ReleaseCandidate>> found;
    try {
        QCoro::Task<QList<ReleaseCandidate>> searching = client->search(disc.volumeName, disc.tracks.size(), stop);
        found = co_await std::move(searching);
    } catch (const std::exception &) {
        co_return;
    }
    if (!self || stop.stop_requested() || !found)
        co_return;
    setPrefetchedCandidates(*found);
}

QCoro::Task<> AppModel::fetchAutomaticCover(ReleaseCandidate candidate, std::stop_token stop)
{
    QPointer<AppModel> self(this);
    const CoverArtClient client = m_coverArt;
    QCoro::Task<std::optional<QByteArray>> fetching = client.frontCover(candidate, stop);
    const std::optional<QByteArray> image = co_await std::move(fetching);
    if (!self || !image || stop.stop_requested())
        co_return;
    // A cover chosen meanwhile is never replaced, and a cover of a release no longer applied is
    // not wanted.
    if (m_coverData || m_album.releaseID != candidate.releaseID)
        co_return;
    setCoverData(image);
    setCoverOrigin(CoverOrigin::automatic(candidate.releaseID));
    refreshDiscItems();
}

ReleaseCandidate AppModel::preferredCandidate(const QList<ReleaseCandidate> &candidates)
{
    for (const ReleaseCandidate &candidate : candidates) {
        if (candidate.match == ReleaseCandidate::Match::exact)
            return candidate;
    }
    return candidates.first();
}

void AppModel::applyRelease(const ReleaseCandidate &candidate)
{
    if (!m_disc)
        return;
    QList<qint64> numbers;
    for (const AudioDisc::Track &track : m_disc->tracks)
        numbers.append(track.number);
    AlbumInfo album = AlbumInfo::placeholder(numbers);
    album.title = candidate.title;
    album.artist = candidate.artist;
    album.year = candidate.date.left(4);
    // The genre arrives later; it survives only while the same release is applied again.
    album.genre = m_album.releaseID == candidate.releaseID ? m_album.genre : QString();
    album.discNumber = candidate.discNumber;
    album.discCount = candidate.discCount;
    album.isCompilation = candidate.isCompilation;
    album.releaseID = candidate.releaseID;
    const qsizetype count = std::min(album.tracks.size(), candidate.tracks.size());
    for (qsizetype i = 0; i < count; ++i) {
        const TrackInfo &source = candidate.tracks[i];
        album.tracks[i].title = source.title;
        album.tracks[i].artist = source.artist == candidate.artist ? QString() : source.artist;
    }
    setAlbum(album);
    refreshDiscItems();
    if (candidate.releaseGroupID)
        fetchGenre(candidate);
}

QCoro::Task<> AppModel::fetchGenre(ReleaseCandidate candidate)
{
    QPointer<AppModel> self(this);
    MusicBrainzClient *client = m_musicBrainz;
    std::optional<QString> genre;
    try {
        QCoro::Task<std::optional<QString>> asking = client->genre(*candidate.releaseGroupID);
        genre = co_await std::move(asking);
    } catch (const std::exception &) {
        // No genre then.
        co_return;
    }
    if (!self || !genre)
        co_return;
    // The genre belongs to its release; another one may have been applied meanwhile.
    if (m_album.releaseID != candidate.releaseID)
        co_return;
    AlbumInfo album = m_album;
    album.genre = *genre;
    setAlbum(album);
}

void AppModel::refreshDiscItems()
{
    if (m_disc)
        m_player->refreshItems(discPlayableItems(*m_disc));
}

} // namespace ripwell
