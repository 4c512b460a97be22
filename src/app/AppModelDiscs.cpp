// The disc: finding the audio CD, forgetting one that went away, reading a new one, and letting
// the user point the program at a disc.

#include "app/AppModel.h"

#include "app/LookupModel.h"
#include "app/RipNotifications.h"
#include "engine/Deadline.h"
#include "engine/Error.h"
#include "playback/PlayerModel.h"

#include <QCoreApplication>
#include <QDir>

namespace ripwell {

namespace {

QString localized(const char *text)
{
    return QCoreApplication::translate("Ripwell", text);
}

QUrl standardized(const QUrl &url)
{
    if (!url.isLocalFile())
        return url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    return QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
}

} // namespace

QCoro::Task<> AppModel::refreshDisc()
{
    QPointer<AppModel> self(this);
    const quint64 check = ++m_discCheckGeneration;
    // Awaited tasks are kept in named locals: GCC 12 can destroy a temporary of a co_await's
    // full expression twice.
    std::function<std::optional<QUrl>()> listing = m_audioCDVolumes;
    QCoro::Task<std::optional<std::optional<QUrl>>> listed =
        withDeadline<std::optional<QUrl>>(m_timing.discCheckDeadlineSeconds, std::move(listing));
    const std::optional<std::optional<QUrl>> found = co_await std::move(listed);
    if (!self)
        co_return;
    // A check started later has the fresher listing: a late answer from before a disc went in
    // (or came out) would otherwise forget the disc, and the user's edits with it.
    if (check != m_discCheckGeneration)
        co_return;
    // A listing that took too long changes nothing: the disc and any load under way stay.
    if (!found)
        co_return;
    const std::optional<QUrl> &volume = *found;
    if (!volume) {
        clearDisc();
        co_return;
    }
    if (m_disc && standardized(m_disc->volumeURL) == standardized(*volume))
        co_return;
    QCoro::Task<> loading = loadDisc(*volume);
    co_await std::move(loading);
}

void AppModel::clearDisc()
{
    if (!m_disc && m_discState == DiscState::none())
        return;
    if (m_disc)
        m_player->stopIfPlaying(m_disc->volumeURL);
    if (m_prefetchTask)
        m_prefetchTask->request_stop();
    setPrefetchedCandidates(std::nullopt);
    setLookup(nullptr);
    setDisc(std::nullopt);
    setDiscState(DiscState::none());
    setAlbum(emptyAlbum());
    setCoverData(std::nullopt);
    setCoverOrigin(std::nullopt);
    m_rip->reset();
}

QCoro::Task<> AppModel::loadDisc(QUrl volume)
{
    QPointer<AppModel> self(this);
    if (m_loadingVolume && *m_loadingVolume == volume)
        co_return;
    m_loadingVolume = volume;
    setDiscState(DiscState::loading());
    QCoro::Task<DiscReadResult> reading = readDisc(volume);
    const DiscReadResult result = co_await std::move(reading);
    if (!self)
        co_return;
    if (result.disc) {
        applyLoadedDisc(*result.disc);
    } else if (result.accessDenied) {
        setDiscState(DiscState::needsAccess(volume));
    } else {
        setDiscState(DiscState::failed(result.errorMessage));
        // Posted whatever the notification setting: the user may be waiting for this disc.
        postNotification(RipNotifications::discUnreadable(result.errorMessage));
    }
    m_loadingVolume.reset();
}

QCoro::Task<AppModel::DiscReadResult> AppModel::readDisc(QUrl volume)
{
    std::function<DiscReadResult()> work = [load = m_loadAudioDisc, volume]() -> DiscReadResult {
            DiscReadResult result;
            try {
                result.disc = load(volume);
            } catch (const AudioDisc::LoadError &error) {
                result.accessDenied = error.code() == AudioDisc::LoadErrorCode::accessDenied;
                result.errorMessage = error.message();
            } catch (const FileError &error) {
                result.accessDenied = error.isPermissionDenied();
                result.errorMessage = error.message();
            } catch (const Error &error) {
                result.errorMessage = error.message();
            } catch (const std::exception &error) {
                result.errorMessage = QString::fromUtf8(error.what());
            }
            return result;
        };
    QCoro::Task<std::optional<DiscReadResult>> reading =
        withDeadline<DiscReadResult>(m_timing.discReadDeadlineSeconds, std::move(work));
    std::optional<DiscReadResult> outcome = co_await std::move(reading);
    if (!outcome) {
        DiscReadResult timedOut;
        timedOut.errorMessage = AudioDisc::LoadError::messageFor(AudioDisc::LoadErrorCode::timedOut);
        co_return timedOut;
    }
    co_return std::move(*outcome);
}

void AppModel::applyLoadedDisc(const AudioDisc &disc)
{
    setDisc(disc);
    setDiscState(DiscState::ready());
    const AlbumInfo album = makeInitialAlbum(disc);
    setAlbum(album);
    m_initialAlbum = album;
    setCoverData(std::nullopt);
    setCoverOrigin(std::nullopt);
    QSet<qint64> numbers;
    for (const AudioDisc::Track &track : disc.tracks)
        numbers.insert(track.number);
    setIncludedTracks(numbers);
    m_rip->reset();
    setSection(AppSection::disc);
    prefetchMetadata(disc);
}

AlbumInfo AppModel::makeInitialAlbum(const AudioDisc &disc)
{
    QList<qint64> numbers;
    for (const AudioDisc::Track &track : disc.tracks)
        numbers.append(track.number);
    AlbumInfo album = AlbumInfo::placeholder(numbers);
    if (disc.volumeName.compare(QLatin1String("Audio CD"), Qt::CaseInsensitive) != 0)
        album.title = disc.volumeName;
    for (int i = 0; i < disc.tracks.size() && i < album.tracks.size(); ++i) {
        if (disc.tracks[i].fileTitle)
            album.tracks[i].title = *disc.tracks[i].fileTitle;
    }
    return album;
}

void AppModel::requestDiscAccess()
{
    std::optional<QUrl> suggested;
    if (m_discState.kind == DiscState::Kind::needsAccess)
        suggested = m_discState.volumeURL;
    const std::optional<QUrl> folder = m_requestAccess(suggested);
    if (!folder)
        return;
    readChosenDisc(*folder);
}

QCoro::Task<> AppModel::readChosenDisc(QUrl folder)
{
    QPointer<AppModel> self(this);
    QCoro::Task<DiscReadResult> reading = readDisc(folder);
    const DiscReadResult result = co_await std::move(reading);
    if (!self)
        co_return;
    if (result.disc) {
        applyLoadedDisc(*result.disc);
        co_return;
    }
    presentAlert(localized("That Folder Isn’t an Audio CD"),
                 localized("Select the audio CD in the sidebar of the window, then click Allow Access."));
}

} // namespace ripwell
