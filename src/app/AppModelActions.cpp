// What the views, the menus and the other models ask of the application model: rips, eject,
// playback of the disc, the lookup sheet, the library and its move, and opening an album.

#include "app/AppModel.h"

#include "app/DockStatus.h"
#include "app/LookupModel.h"
#include "app/Preferences.h"
#include "app/RipNotifications.h"
#include "engine/DiscAccess.h"
#include "library/LibraryModel.h"
#include "librarymove/MoveLibrarySession.h"
#include "platform/FileDialogs.h"
#include "platform/LocalPaths.h"
#include "platform/RipwellText.h"
#include "playback/PlayableItem.h"
#include "playback/PlayerModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace ripwell {

namespace {

LibraryScanner::Scope libraryScope(const Preferences &preferences)
{
    return preferences.showsOtherMusic() ? LibraryScanner::Scope::everything : LibraryScanner::Scope::rippedHere;
}

} // namespace

// --- Rips ------------------------------------------------------------------------------------------------

bool AppModel::ripMayStart()
{
    if (!m_disc || m_rip->isRunning())
        return false;
    // A rip and a library move never overlap, not even while the move sheet only shows a plan.
    if (m_moveSession)
        return false;
    if (m_library->isOffline()) {
        presentAlert(RipwellText::tr("Your Music Folder Isn’t Available"),
                     RipwellText::tr("Connect the drive with %1, or choose another folder in Settings, then rip again.")
                         .arg(m_preferences->destinationDisplayPath()));
        return false;
    }
    return std::any_of(m_disc->tracks.cbegin(), m_disc->tracks.cend(),
                       [this](const AudioDisc::Track &track) { return m_includedTracks.contains(track.number); });
}

void AppModel::startRip()
{
    if (!ripMayStart())
        return;
    // A disc image or folder is looked at again first: it may have been renamed, moved or
    // deleted since it was opened.
    if (m_openedSource) {
        startRipOfOpenedDisc();
        return;
    }
    beginRip(nullptr);
}

QCoro::Task<> AppModel::startRipOfOpenedDisc()
{
    QPointer<AppModel> self(this);
    QCoro::Task<std::optional<std::shared_ptr<const OpenedDiscSource>>> checking =
        recheckOpenedSource(m_includedTracks);
    std::optional<std::shared_ptr<const OpenedDiscSource>> hold = co_await std::move(checking);
    if (!self || !hold || !ripMayStart())
        co_return;
    beginRip(std::move(*hold));
}

void AppModel::beginRip(std::shared_ptr<const OpenedDiscSource> hold)
{
    QList<AudioDisc::Track> tracks;
    for (const AudioDisc::Track &track : m_disc->tracks) {
        if (m_includedTracks.contains(track.number))
            tracks.append(track);
    }
    if (tracks.isEmpty())
        return;

    m_player->stopIfPlaying(m_disc->volumeURL);
    // What was opened is held for the rip: it is the disc even if its name changes meanwhile.
    m_openedHold = std::move(hold);

    const AlbumInfo album = m_album.normalized();
    RipJob job;
    job.tracks = tracks;
    job.album = album;
    job.settings = m_preferences->encoding();
    job.id3Options = m_preferences->id3Options();
    job.destination = m_preferences->destination();
    job.layout = m_preferences->layout();
    job.verify = m_preferences->verifyReads();
    job.artworkSource = m_coverData;
    job.savesCoverFile = m_preferences->saveCoverFile();
    job.debugBytesPerSecondLimit = 0;
    job.makeReader = RipJob::defaultReaderFactory();

    if (m_preferences->notifyWhenDone())
        m_notifications->requestAuthorization();
    m_dockStatus->setProgress(0);
    std::shared_ptr<void> activity = m_beginActivity(RipwellText::tr("Ripping an audio CD"));
    m_lastRipAlbum = album;

    QPointer<AppModel> self(this);
    m_rip->onTrackFailed = [self, album](qint64 number, const QString &message) {
        if (self)
            self->ripTrackFailed(number, message, album);
    };
    // The session keeps its completion after the rip; the token inside is handed over once, so
    // the activity ends with the rip and not with the next one.
    auto token = std::make_shared<std::shared_ptr<void>>(std::move(activity));
    m_rip->start(job, [self, token](const RipSession::Summary &summary) {
        std::shared_ptr<void> held = std::exchange(*token, nullptr);
        if (self)
            self->ripFinished(summary, std::move(held));
    });
}

void AppModel::ripTrackFailed(qint64 number, const QString &message, const AlbumInfo &album)
{
    if (!m_preferences->notifyWhenDone())
        return;
    const std::optional<TrackInfo> track = album.track(number);
    const QString title = track ? track->title : placeholderTrackTitle(number);
    m_notifications->notifyTrackFailed(title, album, message);
}

void AppModel::ripFinished(const RipSession::Summary &summary, std::shared_ptr<void> activity)
{
    // The system may sleep again.
    activity.reset();
    m_openedHold.reset();
    // The saved tracks reach the library also after a stopped rip: the session knows their folder.
    std::optional<QUrl> newAlbum;
    if (summary.succeeded >= 1)
        newAlbum = m_rip->savedAlbumFolder() ? m_rip->savedAlbumFolder() : summary.folder;
    m_library->load(m_preferences->destination(), libraryScope(*m_preferences), newAlbum);
    m_dockStatus->finish(summary);

    if (summary.wasCancelled) {
        if (summary.succeeded >= 1)
            setPresentedReport(m_rip->report());
        return;
    }
    if (m_preferences->notifyWhenDone())
        m_notifications->notifyRipFinished(summary, m_lastRipAlbum ? *m_lastRipAlbum : m_album, m_coverData);
    finishRip(summary, m_rip->report());
}

QCoro::Task<> AppModel::finishRip(RipSession::Summary summary, std::optional<RipReport> report)
{
    QPointer<AppModel> self(this);
    if (m_preferences->ejectWhenDone() && summary.failed == 0) {
        QCoro::Task<> ejecting = ejectDisc();
        co_await std::move(ejecting);
        if (!self)
            co_return;
    }
    setPresentedReport(report);
}

// --- Eject -----------------------------------------------------------------------------------------------

QCoro::Task<> AppModel::ejectDisc()
{
    QPointer<AppModel> self(this);
    if (!m_disc || m_rip->isRunning())
        co_return;
    const QUrl volume = m_disc->volumeURL;
    m_player->stopIfPlaying(volume);
    QCoro::Task<bool> ejecting = m_eject(volume);
    const bool ejected = co_await std::move(ejecting);
    if (!self)
        co_return;
    // After an eject the drive reports the removed disc, and the disc check forgets it.
    if (ejected)
        co_return;
    // A disc image or a folder has no tray to open (unless the folder lies on a drive's disc,
    // which the eject above took care of): ejecting it closes it, as if the disc had come out.
    if (!DiscAccess::namesDevice(volume)) {
        if (m_disc && m_disc->volumeURL == volume) {
            const bool wasOpened = m_openedSource.has_value();
            clearDisc();
            // A disc in a drive, passed over while the opened one was shown, shows now.
            if (wasOpened)
                refreshDisc();
        }
        co_return;
    }
    presentAlert(RipwellText::tr("The Disc Couldn’t Be Ejected"),
                 RipwellText::tr("Eject it from the file manager instead."));
}

// --- Lookup sheet and playback ---------------------------------------------------------------------------

void AppModel::openLookup(bool startsRip)
{
    if (!m_disc)
        return;
    // Before the user walks the sheet to a rip, a disc image or folder is looked at as the rip
    // would look at it: gone, cut short or replaced, the user learns it now, not after the sheet.
    if (startsRip && m_openedSource) {
        openLookupOfOpenedDisc();
        return;
    }
    setLookup(new LookupModel(*m_disc, this, startsRip, m_prefetchedCandidates, this));
}

QCoro::Task<> AppModel::openLookupOfOpenedDisc()
{
    QPointer<AppModel> self(this);
    QCoro::Task<std::optional<std::shared_ptr<const OpenedDiscSource>>> checking =
        recheckOpenedSource(m_includedTracks);
    const std::optional<std::shared_ptr<const OpenedDiscSource>> hold = co_await std::move(checking);
    // A sheet opened meanwhile (the command given twice) stays as it is.
    if (!self || !hold || !m_disc || m_lookup)
        co_return;
    setLookup(new LookupModel(*m_disc, this, true, m_prefetchedCandidates, this));
}

PlayableItem AppModel::discPlayableItem(const AudioDisc::Track &track) const
{
    const std::optional<TrackInfo> info = m_album.track(track.number);
    PlayableItem item;
    item.url = track.fileURL;
    item.title = info ? info->title : placeholderTrackTitle(track.number);
    item.artist = info && !info->artist.isEmpty() ? info->artist : m_album.displayArtist();
    item.album = m_album.displayTitle();
    item.duration = track.duration;
    item.artwork = m_coverData;
    item.isFromCD = true;
    return item;
}

QList<PlayableItem> AppModel::discPlayableItems(const AudioDisc &disc) const
{
    QList<PlayableItem> items;
    items.reserve(disc.tracks.size());
    for (const AudioDisc::Track &track : disc.tracks)
        items.append(discPlayableItem(track));
    return items;
}

void AppModel::playDisc(qint64 number)
{
    if (!m_disc || m_rip->isRunning())
        return;
    if (m_openedSource) {
        playOpenedDisc(number);
        return;
    }
    playDiscNow(number);
}

QCoro::Task<> AppModel::playOpenedDisc(qint64 number)
{
    QPointer<AppModel> self(this);
    QSet<qint64> every;
    for (const AudioDisc::Track &track : m_disc->tracks)
        every.insert(track.number);
    QCoro::Task<std::optional<std::shared_ptr<const OpenedDiscSource>>> checking = recheckOpenedSource(every);
    const std::optional<std::shared_ptr<const OpenedDiscSource>> hold = co_await std::move(checking);
    if (self && hold)
        playDiscNow(number);
}

void AppModel::playDiscNow(qint64 number)
{
    if (!m_disc || m_rip->isRunning())
        return;
    for (int i = 0; i < m_disc->tracks.size(); ++i) {
        if (m_disc->tracks[i].number == number) {
            m_player->play(discPlayableItems(*m_disc), i);
            return;
        }
    }
}

void AppModel::playDiscTrack(qint64 number)
{
    if (!m_disc)
        return;
    QList<PlayableItem> items;
    int start = 0;
    for (const AudioDisc::Track &track : m_disc->tracks) {
        const auto state = discTrackStates().constFind(track.number);
        if (state == discTrackStates().cend() || !state->isDone())
            continue;
        PlayableItem item = discPlayableItem(track);
        item.url = state->url;
        item.isFromCD = false;
        if (!m_album.track(track.number))
            item.title.clear();
        if (track.number == number)
            start = int(items.size());
        items.append(item);
    }
    if (items.isEmpty())
        return;
    m_player->play(items, start);
}

// --- Library ---------------------------------------------------------------------------------------------

void AppModel::reloadLibrary()
{
    m_library->load(m_preferences->destination(), libraryScope(*m_preferences));
}

void AppModel::beginMoveLibrary()
{
    if (!canStartLibraryMove(m_rip->isRunning(), m_lookup != nullptr, m_moveSession != nullptr))
        return;
    QPointer<AppModel> self(this);
    auto *session = new MoveLibrarySession(
        m_preferences->destination(), !m_preferences->showsOtherMusic(),
        [self](const QUrl &folder) { return self ? self->commitMovedLibrary(folder) : false; }, this);
    session->setRipRunning([self] { return self && self->m_rip->isRunning(); });
    const auto beginActivity = m_beginActivity;
    session->setBeginActivity([beginActivity](const QString &reason) -> std::function<void()> {
        auto token = std::make_shared<std::shared_ptr<void>>(beginActivity(reason));
        return [token] { token->reset(); };
    });
    FileDialogs *dialogs = m_fileDialogs;
    const QString start = localPath(m_preferences->destination());
    session->setFolderChooser([dialogs, start](const QString &prompt, const QString &message) -> std::optional<QUrl> {
        FileDialogs::FolderRequest request;
        request.title = message;
        request.acceptLabel = prompt;
        request.startFolder = start;
        request.canCreateFolders = true;
        const std::optional<QString> folder = dialogs->chooseFolder(request);
        if (!folder)
            return std::nullopt;
        return fileUrl(*folder);
    });
    setMoveSession(session);
}

bool AppModel::isMovingLibrary() const
{
    return m_moveSession && m_moveSession->step().kind == MoveLibrarySession::Step::Kind::running;
}

void AppModel::openAlbum(const QUrl &albumFolder)
{
    setPresentedReport(std::nullopt);
    // The album's own id, whose path carries a name that is not UTF-8 as it is.
    setOpenAlbumID(albumFolder.isLocalFile() ? localPath(albumFolder) : albumFolder.path());
    setSection(AppSection::library);
}

std::function<void()> AppModel::markTracksOutForEditing()
{
    QPointer<AppModel> self(this);
    return [self] {
        if (self)
            self->m_hasTracksOutForEditing = true;
    };
}

} // namespace ripwell
