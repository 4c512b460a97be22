#include "app/AppModel.h"

#include "app/LookupModel.h"
#include "app/Preferences.h"
#include "app/DockStatus.h"
#include "app/RipNotifications.h"
#include "engine/DiscAccess.h"
#include "library/FileQueue.h"
#include "library/LibraryModel.h"
#include "library/LibraryStats.h"
#include "library/LibraryStore.h"
#include "librarymove/MoveLibrarySession.h"
#include "metadata/MusicBrainzClient.h"
#include "platform/Alerts.h"
#include "platform/ActivityInhibitor.h"
#include "platform/FileDialogs.h"
#include "platform/LocalPaths.h"
#include "platform/FolderBookmark.h"
#include "platform/SettingsStore.h"
#include "platform/VolumeMonitor.h"
#include "platform/WorkerThreads.h"
#include "playback/PlayableItem.h"
#include "playback/PlayerModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QThreadPool>

namespace ripwell {

AlbumInfo emptyAlbum()
{
    return AlbumInfo{};
}

AppModel::AppModel(QObject *parent) : AppModel(Services(), parent)
{
}

AppModel::AppModel(Services services, QObject *parent)
    : QObject(parent), m_timing(services.timing),
      m_homePath(services.homePath.isEmpty() ? QDir::homePath() : services.homePath),
      m_audioCDVolumes(services.audioCDVolumes), m_hasCDDriveCheck(services.hasCDDrive),
      m_loadAudioDisc(services.loadAudioDisc), m_requestAccess(services.requestAccess), m_eject(services.eject),
      m_beginActivity(services.beginActivity),
      m_musicBrainz(services.musicBrainz ? services.musicBrainz : &MusicBrainzClient::shared()),
      m_coverArt(services.coverArt ? *services.coverArt : CoverArtClient::shared()),
      m_alerts(services.alerts ? services.alerts : &Alerts::shared()),
      m_dockStatus(services.dockStatus ? services.dockStatus : &DockStatus::shared()),
      m_fileDialogs(services.fileDialogs ? services.fileDialogs : &FileDialogs::shared()),
      m_notifications(services.notifications ? services.notifications : &RipNotifications::shared())
{
    if (!m_audioCDVolumes)
        m_audioCDVolumes = [] { return DiscAccess::audioCDVolumes(); };
    if (!m_hasCDDriveCheck)
        m_hasCDDriveCheck = [] { return !CdDrive::driveDevices().isEmpty(); };
    if (!m_loadAudioDisc)
        m_loadAudioDisc = [](const QUrl &url) { return AudioDisc::load(url); };
    if (!m_requestAccess)
        m_requestAccess = [](const std::optional<QUrl> &suggested) { return DiscAccess::requestAccess(suggested); };
    if (!m_eject)
        m_eject = [](QUrl volume) { return DiscAccess::eject(std::move(volume)); };
    if (!m_beginActivity) {
        m_beginActivity = [](const QString &reason) -> std::shared_ptr<void> {
            return std::shared_ptr<ActivityInhibitor>(ActivityInhibitor::begin(reason));
        };
    }

    // The sub-models come first: everything wired below reaches into them.
    QSettings *defaults = services.defaults;
    if (!defaults)
        defaults = &SettingsStore::application();
    m_preferences = std::make_unique<Preferences>(*defaults);
    m_preferences->setFileDialogs(m_fileDialogs);
    m_player = std::make_unique<PlayerModel>(*defaults, std::move(services.audioBackend));
    m_rip = std::make_unique<RipSession>();
    DockStatus *dock = m_dockStatus;
    m_rip->onDockProgress = [dock](double fraction) { dock->setProgress(fraction); };
    m_library = std::make_unique<LibraryModel>(
        services.libraryStoreDirectory.isEmpty() ? LibraryStore::defaultDirectory() : services.libraryStoreDirectory);
    m_stats = std::make_unique<LibraryStats>();

    // A mount or an unmount may bring or take away the disc, or the drive the library is on.
    VolumeMonitor *monitor = services.volumeMonitor;
    if (!monitor)
        monitor = new UDisksVolumeMonitor(this);
    QPointer<AppModel> self(this);
    const auto changed = [self](const QUrl &volume) {
        if (self)
            self->handleVolumeChange(volume.isEmpty() ? std::nullopt : std::optional<QUrl>(volume));
    };
    m_observers.append(connect(monitor, &VolumeMonitor::volumeDidMount, this, changed));
    m_observers.append(connect(monitor, &VolumeMonitor::volumeDidUnmount, this, changed));

    // A newly chosen library folder is read at once; a folder that is gone starts a reconnect,
    // since its drive may come back under another mount point.
    m_preferences->onDestinationChanged = [self] {
        if (self)
            self->reloadLibrary();
    };
    m_library->setOnOffline([self] {
        if (self)
            self->startReconnect();
    });

    // A library folder whose drive or share is gone is offline, not empty.
    m_library->setVolumeAwayTest(m_preferences->volumeAwayTest());

    // What went wrong with the settings file is told once the window is there.
    m_observers.append(connect(&SettingsStore::TroubleBoard::shared(), &SettingsStore::TroubleBoard::recorded, this,
                               &AppModel::showSettingsTroubles));
    QMetaObject::invokeMethod(this, &AppModel::showSettingsTroubles, Qt::QueuedConnection);

    // The library loads from the start, so its screen is ready by the time the user opens it.
    if (services.holdFirstFolderCheck)
        m_library->holdNextFolderCheck(*services.holdFirstFolderCheck);
    reloadLibrary();

    // A library drive may have been plugged in again, under another mount point, while Ripwell
    // wasn't running: the bookmark finds it before the library reads as unavailable.
    if (isOnSeparateVolume(localPath(m_preferences->destination()), m_homePath))
        startReconnect();

    // Alerts, notifications and play counts belong to the application, not the player: it only
    // reports.
    m_player->onItemFailed = [self](const PlayableItem &item) {
        if (self)
            self->playerItemFailed(item);
    };
    m_player->onItemFinished = [self](const PlayableItem &item) {
        if (self)
            self->playerItemFinished(item);
    };
    m_player->onPlayingChanged = [dock](bool playing) { dock->setPlaying(playing); };
    m_player->onOutputUnavailable = [self] {
        if (self)
            self->playerHasNoOutput();
    };
    connect(m_stats.get(), &LibraryStats::writeFailed, this, &AppModel::statisticsWriteFailed);

    // A disc already in the drive at start-up makes no mount report, so it is looked for now.
    refreshDisc();
}

AppModel::~AppModel()
{
    if (m_prefetchTask)
        m_prefetchTask->request_stop();
    for (const QMetaObject::Connection &connection : std::as_const(m_observers))
        disconnect(connection);
    delete m_lookup.data();
    delete m_moveSession.data();
}

void AppModel::stopWork()
{
    if (m_rip->isRunning()) {
        if (MainTaskHandle task = m_rip->task())
            task->cancel();
    }
    if (m_moveSession)
        m_moveSession->cancel();
    m_library->stopWork();
    if (m_prefetchTask)
        m_prefetchTask->request_stop();
}

void AppModel::joinWorkers()
{
    using namespace std::chrono_literals;
    // A rip, a scan and its watchdog end within moments of their stop; only a call held in a hung
    // drive is left to itself after a while (it shares nothing with what goes next).
    WorkerThreads::waitForAll(10s);
    joinQueues();
    QThreadPool::globalInstance()->waitForDone();
    WorkerThreads::waitForAll(2s);
    SettingsStore::writeApplicationNow();
}

// --- Setters -----------------------------------------------------------------------------------------

namespace {

template <typename T, typename Signal>
bool assign(AppModel *model, T &field, const T &value, Signal signal)
{
    if (field == value)
        return false;
    field = value;
    emit(model->*signal)();
    return true;
}

} // namespace

void AppModel::setSection(AppSection section)
{
    assign(this, m_section, section, &AppModel::sectionChanged);
}
void AppModel::setShowsOptions(bool shows)
{
    assign(this, m_showsOptions, shows, &AppModel::showsOptionsChanged);
}
void AppModel::setDiscState(const DiscState &state)
{
    assign(this, m_discState, state, &AppModel::discStateChanged);
}
void AppModel::setDisc(const std::optional<AudioDisc> &disc)
{
    assign(this, m_disc, disc, &AppModel::discChanged);
}
void AppModel::setAlbum(const AlbumInfo &album)
{
    assign(this, m_album, album, &AppModel::albumChanged);
}
void AppModel::setMetadataStatus(MetadataStatus status)
{
    assign(this, m_metadataStatus, status, &AppModel::metadataStatusChanged);
}
void AppModel::setCoverData(const std::optional<QByteArray> &data)
{
    assign(this, m_coverData, data, &AppModel::coverDataChanged);
}
void AppModel::setCoverOrigin(const std::optional<CoverOrigin> &origin)
{
    assign(this, m_coverOrigin, origin, &AppModel::coverOriginChanged);
}
void AppModel::setIncludedTracks(const QSet<qint64> &tracks)
{
    assign(this, m_includedTracks, tracks, &AppModel::includedTracksChanged);
}
void AppModel::setPresentedReport(const std::optional<RipReport> &report)
{
    assign(this, m_presentedReport, report, &AppModel::presentedReportChanged);
}
void AppModel::setOpenAlbumID(const std::optional<QString> &id)
{
    assign(this, m_openAlbumID, id, &AppModel::openAlbumIDChanged);
}
void AppModel::setPrefetchedCandidates(const std::optional<QList<ReleaseCandidate>> &candidates)
{
    assign(this, m_prefetchedCandidates, candidates, &AppModel::prefetchedCandidatesChanged);
}

void AppModel::setLookup(LookupModel *lookup)
{
    LookupModel *previous = m_lookup.data();
    m_lookup = lookup;
    if (lookup && !lookup->parent())
        lookup->setParent(this);
    if (previous && previous != lookup) {
        // A sheet that closes stops its commit: nothing more reaches the album.
        previous->cancelCommit();
        previous->deleteLater();
    }
    emit lookupChanged();
}

void AppModel::setMoveSession(MoveLibrarySession *session)
{
    MoveLibrarySession *previous = m_moveSession.data();
    m_moveSession = session;
    if (session && !session->parent())
        session->setParent(this);
    if (previous && previous != session)
        previous->deleteLater();
    emit moveSessionChanged();
}

// --- Volumes, library folder, player -------------------------------------------------------------------

void AppModel::handleVolumeChange(const std::optional<QUrl> &volume)
{
    // Every mount and unmount checks the disc, whatever the volume.
    refreshDisc();
    reloadLibraryIfAffected(volume);
}

void AppModel::reloadLibraryIfAffected(const std::optional<QUrl> &volume)
{
    if (!volume || isMovingLibrary())
        return;
    const QString destination = localPath(m_preferences->destination());
    const QString path = localPath(*volume);
    if (path.isEmpty() || destination.isEmpty())
        return;
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    if (destination == path || destination.startsWith(prefix))
        reloadLibrary();
}

void AppModel::startReconnect()
{
    if (m_isReconnecting)
        return;
    setIsReconnecting(true);
    // Like any task started here, the reconnect begins once the caller has returned.
    QPointer<AppModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->reconnectLibrary();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> AppModel::reconnectLibrary()
{
    QPointer<AppModel> self(this);
    // A library folder the user never chose has no bookmark to restore: it is simply read again,
    // else "Try Again" on its unavailable page would do nothing at all.
    const bool chosen = m_preferences->defaults().contains(Preferences::destinationBookmarkKey);
    // GCC 12: see src/README.md, co_await
    QCoro::Task<bool> restoring = m_preferences->restoreDestination();
    const bool found = co_await std::move(restoring);
    if (!self)
        co_return;
    setIsReconnecting(false);
    if (found || !chosen)
        reloadLibrary();
}

void AppModel::playerItemFailed(const PlayableItem &item)
{
    // Which track could not be played shows in the window; the notification tells it to a user
    // who is elsewhere.
    const NotificationRequest request = RipNotifications::playFailed(item.title);
    presentAlert(request.title, request.body);
    if (!m_preferences->notifyWhenDone())
        return;
    postNotification(request);
}

void AppModel::playerHasNoOutput()
{
    presentAlert(tr("No Sound Output"),
                 tr("No sound output is available. Connect speakers or headphones, or check the sound "
                    "settings, then try again."));
}

void AppModel::statisticsWriteFailed(const QString &folder)
{
    // The user is not told: the heart or count has already gone back to what the file holds, which
    // is all there is to see. The log keeps the folder for whoever looks into it.
    qWarning("Favorites and play counts could not be written in %s", qUtf8Printable(folder));
}

void AppModel::playerItemFinished(const PlayableItem &item)
{
    if (isInLibrary(item))
        m_stats->recordPlay(item.url);
}

bool AppModel::isInLibrary(const PlayableItem &item) const
{
    if (item.isFromCD)
        return false;
    QString destination = localPath(m_preferences->destination());
    if (!destination.endsWith(QLatin1Char('/')))
        destination += QLatin1Char('/');
    return localPath(item.url).startsWith(destination);
}

bool AppModel::commitMovedLibrary(const QUrl &folder)
{
    const QUrl old = m_preferences->destination();
    if (!m_preferences->storeBookmark(folder))
        return false;
    m_preferences->setDestination(folder);
    m_player->stopIfPlaying(old);
    m_library->reload(old, folder);
    return true;
}

void AppModel::showSettingsTroubles()
{
    for (const SettingsStore::Trouble &trouble : SettingsStore::takeTroubles(m_preferences->defaults().fileName())) {
        if (trouble.kind == SettingsStore::Trouble::Kind::reset && trouble.keptAs.isEmpty()) {
            // Found as the settings were read: the file is still where it was, and goes aside
            // whole when a setting first changes.
            presentAlert(tr("Settings Were Reset"),
                         tr("Your settings file “%1” couldn’t be read, so your settings start over. When you "
                            "change a setting, the old file is kept beside it, its name ending in “.corrupt”.")
                             .arg(trouble.filePath));
        } else if (trouble.kind == SettingsStore::Trouble::Kind::reset) {
            presentAlert(tr("Settings Were Reset"),
                         tr("Your settings file couldn’t be read, so your settings start over. The old file was "
                            "kept as “%1”.")
                             .arg(trouble.keptAs));
        } else {
            presentAlert(tr("Settings Can’t Be Saved"),
                         tr("Changes to your settings won’t be kept after you quit, because “%1” can’t be written.")
                             .arg(trouble.filePath));
        }
    }
}

// --- Desktop hand-offs -----------------------------------------------------------------------------------

void AppModel::presentAlert(const QString &title, const QString &message)
{
    ripwell::presentAlert(*m_alerts, title, message);
}

void AppModel::postNotification(const NotificationRequest &request)
{
    // Posting is not awaited: a notification that can't be shown changes nothing here.
    m_notifications->post(request);
}

} // namespace ripwell
