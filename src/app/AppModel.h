#pragma once

#include "app/LookupModel.h"
#include "app/RipSession.h"
#include "engine/AlbumInfo.h"
#include "engine/AudioDisc.h"
#include "engine/RipReport.h"
#include "librarymove/MoveLibrarySession.h"
#include "metadata/CoverArtClient.h"
#include "metadata/ReleaseCandidate.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QSettings;

namespace ripwell {

class Alerts;
class AudioBackend;
class DockStatus;
class ActivityInhibitor;
class FileDialogs;
class LibraryModel;
class LibraryStats;
class MusicBrainzClient;
class RipNotifications;
struct NotificationRequest;
class PlayerModel;
class Preferences;
class VolumeMonitor;
struct PlayableItem;

// The section the main window shows.
enum class AppSection { disc, library };

// What the disc screen shows.
struct DiscState {
    enum class Kind { none, loading, ready, needsAccess, failed };

    Kind kind = Kind::none;
    QUrl volumeURL;  // needsAccess: the volume the system refused to let us read
    QString message; // failed: the error's description

    static DiscState none() { return {}; }
    static DiscState loading() { return {Kind::loading, {}, {}}; }
    static DiscState ready() { return {Kind::ready, {}, {}}; }
    static DiscState needsAccess(QUrl volume) { return {Kind::needsAccess, std::move(volume), {}}; }
    static DiscState failed(QString message) { return {Kind::failed, {}, std::move(message)}; }

    bool operator==(const DiscState &) const = default;
};

// How far the album data of the loaded disc has been identified.
enum class MetadataStatus { searching, suggested, notFound, unavailable, confirmed };

// Where the chosen cover came from.
struct CoverOrigin {
    enum class Kind { automatic, picked };

    Kind kind = Kind::automatic;
    std::optional<QString> releaseID; // automatic: the release it was fetched for
    QUrl url;                         // picked: the full image's address

    static CoverOrigin automatic(std::optional<QString> releaseID)
    {
        return {Kind::automatic, std::move(releaseID), {}};
    }
    static CoverOrigin picked(QUrl url) { return {Kind::picked, std::nullopt, std::move(url)}; }

    bool operator==(const CoverOrigin &) const = default;
};

// The album of no disc: empty texts, disc 1 of 1, no release, no tracks.
AlbumInfo emptyAlbum();

// The application's central model: it follows the inserted disc, identifies its album in the
// background, keeps the chosen cover, opens the lookup sheet, starts and follows rips, and holds
// the settings, the player, the rip session and the library. One instance, on the main thread.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(ripwell::AppSection section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(bool showsOptions READ showsOptions WRITE setShowsOptions NOTIFY showsOptionsChanged)
    Q_PROPERTY(ripwell::DiscState discState READ discState NOTIFY discStateChanged)
    Q_PROPERTY(bool hasCDDrive READ hasCDDrive NOTIFY hasCDDriveChanged)
    Q_PROPERTY(std::optional<ripwell::AudioDisc> disc READ disc NOTIFY discChanged)
    Q_PROPERTY(ripwell::AlbumInfo album READ album WRITE setAlbum NOTIFY albumChanged)
    Q_PROPERTY(
        ripwell::MetadataStatus metadataStatus READ metadataStatus WRITE setMetadataStatus NOTIFY metadataStatusChanged)
    Q_PROPERTY(std::optional<QByteArray> coverData READ coverData WRITE setCoverData NOTIFY coverDataChanged)
    Q_PROPERTY(
        std::optional<ripwell::CoverOrigin> coverOrigin READ coverOrigin WRITE setCoverOrigin NOTIFY coverOriginChanged)
    Q_PROPERTY(QSet<qint64> includedTracks READ includedTracks WRITE setIncludedTracks NOTIFY includedTracksChanged)
    Q_PROPERTY(ripwell::LookupModel *lookup READ lookup NOTIFY lookupChanged)
    Q_PROPERTY(std::optional<ripwell::RipReport> presentedReport READ presentedReport WRITE setPresentedReport NOTIFY
                   presentedReportChanged)
    Q_PROPERTY(std::optional<QString> openAlbumID READ openAlbumID WRITE setOpenAlbumID NOTIFY openAlbumIDChanged)
    Q_PROPERTY(ripwell::MoveLibrarySession *moveSession READ moveSession NOTIFY moveSessionChanged)
    Q_PROPERTY(std::optional<QList<ripwell::ReleaseCandidate>> prefetchedCandidates READ prefetchedCandidates NOTIFY
                   prefetchedCandidatesChanged)

public:
    // Time limits and waits; tests shorten them.
    struct Timing {
        double discCheckDeadlineSeconds = 20; // listing the drives
        double discReadDeadlineSeconds = 60;  // reading a disc's table of contents and tracks
        // The waits after the first and the second failed background lookup.
        std::array<std::chrono::milliseconds, 2> lookupRetryWaits{std::chrono::seconds(5), std::chrono::seconds(15)};
    };

    // Everything the model reaches outside itself. Empty fields take the application's own
    // service; tests give stand-ins.
    struct Services {
        QSettings *defaults = nullptr;              // the settings store; null: the application's
        QUrl libraryStoreDirectory;                 // empty: the library's default folder
        std::unique_ptr<AudioBackend> audioBackend; // the player's sound output; null: the real one
        MusicBrainzClient *musicBrainz = nullptr;   // null: the shared client
        std::optional<CoverArtClient> coverArt;     // none: the shared client
        VolumeMonitor *volumeMonitor = nullptr;     // null: UDisks2 on the system bus
        Alerts *alerts = nullptr;                   // null: the shared alerts (message boxes)
        DockStatus *dockStatus = nullptr;           // null: the shared launcher and tray status
        FileDialogs *fileDialogs = nullptr;         // null: the Qt file dialogs
        RipNotifications *notifications = nullptr;  // null: the desktop's notification service
        // The first audio CD found (blocking); empty: every CD drive is asked.
        std::function<std::optional<QUrl>()> audioCDVolumes;
        // Whether the computer has a CD drive at all (blocking); empty: the system's drive list.
        std::function<bool()> hasCDDrive;
        // Reads a disc (blocking); empty: AudioDisc::load.
        std::function<AudioDisc(const QUrl &)> loadAudioDisc;
        // Lets the user point at a disc; empty: the disc source chooser.
        std::function<std::optional<QUrl>(const std::optional<QUrl> &suggested)> requestAccess;
        // Ejects the disc of a volume; empty: DiscAccess::eject.
        std::function<QCoro::Task<bool>(QUrl volume)> eject;
        // Keeps the computer awake during a rip; empty: the activity inhibitor.
        std::function<std::shared_ptr<void>(const QString &reason)> beginActivity;
        // The home folder the library folder is compared with; empty: the user's home.
        QString homePath;
        // The first library load shows what the index remembers and checks the folder only once
        // the library model is told to (LibraryModel::releaseFolderCheck), or after this long;
        // none: it checks at once.
        std::optional<std::chrono::milliseconds> holdFirstFolderCheck;
        Timing timing;
    };

    // The application's model, over the application's own services.
    explicit AppModel(QObject *parent = nullptr);
    explicit AppModel(Services services, QObject *parent = nullptr);
    ~AppModel() override;

    // --- Sub-models ---------------------------------------------------------------------------
    Preferences &preferences() const { return *m_preferences; }
    PlayerModel &player() const { return *m_player; }
    RipSession &rip() const { return *m_rip; }
    // The rip session's track states when the disc shown is the one it ripped; none for a disc
    // shown since (its rows are not the rip's).
    const QMap<qint64, TrackRipState> &discTrackStates() const;
    LibraryModel &library() const { return *m_library; }
    LibraryStats &stats() const { return *m_stats; }

    MusicBrainzClient &musicBrainz() const { return *m_musicBrainz; }
    const CoverArtClient &coverArt() const { return m_coverArt; }
    Alerts &alerts() const { return *m_alerts; }
    DockStatus &dockStatus() const { return *m_dockStatus; }
    FileDialogs &fileDialogs() const { return *m_fileDialogs; }

    // --- Observable state ---------------------------------------------------------------------
    AppSection section() const { return m_section; }
    void setSection(AppSection section);
    bool showsOptions() const { return m_showsOptions; }
    void setShowsOptions(bool shows);
    const DiscState &discState() const { return m_discState; }
    // Whether the last disc check found a CD drive; true until a check has said otherwise.
    bool hasCDDrive() const { return m_hasCDDrive; }
    const std::optional<AudioDisc> &disc() const { return m_disc; }
    const AlbumInfo &album() const { return m_album; }
    void setAlbum(const AlbumInfo &album);
    MetadataStatus metadataStatus() const { return m_metadataStatus; }
    void setMetadataStatus(MetadataStatus status);
    const std::optional<QByteArray> &coverData() const { return m_coverData; }
    void setCoverData(const std::optional<QByteArray> &data);
    const std::optional<CoverOrigin> &coverOrigin() const { return m_coverOrigin; }
    void setCoverOrigin(const std::optional<CoverOrigin> &origin);
    const QSet<qint64> &includedTracks() const { return m_includedTracks; }
    void setIncludedTracks(const QSet<qint64> &tracks);
    // The model of the open lookup sheet; the sheet shows while it is set. Every assignment
    // notifies; a model that is replaced or cleared stops its commit and is deleted later.
    LookupModel *lookup() const { return m_lookup; }
    void setLookup(LookupModel *lookup);
    const std::optional<RipReport> &presentedReport() const { return m_presentedReport; }
    void setPresentedReport(const std::optional<RipReport> &report);
    const std::optional<QString> &openAlbumID() const { return m_openAlbumID; }
    void setOpenAlbumID(const std::optional<QString> &id);
    // The session of the open move sheet. Every assignment notifies; a cleared session is deleted
    // later.
    MoveLibrarySession *moveSession() const { return m_moveSession; }
    void setMoveSession(MoveLibrarySession *session);
    const std::optional<QList<ReleaseCandidate>> &prefetchedCandidates() const { return m_prefetchedCandidates; }

    // --- Plain state --------------------------------------------------------------------------
    // A reconnect of the library folder runs (startReconnect); a plain flag, not observed.
    bool isReconnecting() const { return m_isReconnecting; }
    bool hasTracksOutForEditing() const { return m_hasTracksOutForEditing; }
    void setHasTracksOutForEditing(bool value) { m_hasTracksOutForEditing = value; }
    const std::optional<QUrl> &loadingVolume() const { return m_loadingVolume; }
    const std::optional<AlbumInfo> &lastRipAlbum() const { return m_lastRipAlbum; }
    const AlbumInfo &initialAlbum() const { return m_initialAlbum; }
    const Timing &timing() const { return m_timing; }

    // --- Volumes, library folder, player -------------------------------------------------------
    // Reloads the library when `volume` (a mount point that came or went) holds its folder; never
    // while the library is being moved.
    void reloadLibraryIfAffected(const std::optional<QUrl> &volume);
    // Starts a reconnect unless one runs: the library calls it when its folder is gone, the
    // library screen's "Try Again" when the user asks. It restores the library folder from its
    // bookmark, then reloads the library when the folder came back or was never chosen (the
    // default folder has no bookmark).
    void startReconnect();
    // Whether a played item is a file of the library (its plays are counted).
    bool isInLibrary(const PlayableItem &item) const;
    // Makes `folder` the library folder after a move; false when it can't be recorded.
    bool commitMovedLibrary(const QUrl &folder);

    // --- Discs ----------------------------------------------------------------------------------
    // Looks for an audio CD and reads it, or forgets the disc that went away.
    QCoro::Task<> refreshDisc();
    // Whether a look for a disc started by refreshDisc is still under way (its listing or its read
    // runs on a worker, and its outcome arrives later as a new disc state).
    bool isCheckingDisc() const { return m_discChecksRunning > 0; }
    void clearDisc();
    // Shows a read disc with its initial album and starts its background lookup.
    void applyLoadedDisc(const AudioDisc &disc);
    // Lets the user point at a disc the system would not let us read, or at a disc image.
    void requestDiscAccess();

    // --- Background lookup and release data ------------------------------------------------------
    void applyRelease(const ReleaseCandidate &candidate);
    // The candidate offered as the suggestion: the first exact match, else the first (the list
    // must not be empty).
    static ReleaseCandidate preferredCandidate(const QList<ReleaseCandidate> &candidates);

    // --- Actions ----------------------------------------------------------------------------------
    void startRip();
    // Ejects the disc, unless a rip is running; a disc image or a folder is closed instead.
    QCoro::Task<> ejectDisc();
    void openLookup(bool startsRip);
    void playDisc(qint64 number);
    void playDiscTrack(qint64 number);
    // Gives the player the disc's items again, so that what plays shows the album's current texts.
    void refreshDiscItems();
    void reloadLibrary();
    void beginMoveLibrary();
    bool isMovingLibrary() const;
    // The program is ending: asks all the work that runs to stop (the rip, the library move, the
    // scan of the library, the prefetch of a disc's releases). A move stopped so takes back what
    // it had copied and ends when isMovingLibrary() turns false; nothing waits here.
    void stopWork();
    // Then, once the event loop has ended: waits for every worker thread of the program (the
    // counted threads, bounded for one held in a hung drive; the file, background and statistics
    // queues; Qt's global pool) and writes the settings the store still holds.
    static void joinWorkers();
    void openAlbum(const QUrl &albumFolder);
    // The callback the tag-editor hand-off calls once the editor has the tracks.
    std::function<void()> markTracksOutForEditing();

    // Shows an alert (recorded instead in tests).
    void presentAlert(const QString &title, const QString &message);

signals:
    void sectionChanged();
    void showsOptionsChanged();
    void discStateChanged();
    // isCheckingDisc() changed.
    void discCheckingChanged();
    void hasCDDriveChanged();
    void discChanged();
    void albumChanged();
    void metadataStatusChanged();
    void coverDataChanged();
    void coverOriginChanged();
    void includedTracksChanged();
    void lookupChanged();
    void presentedReportChanged();
    void openAlbumIDChanged();
    void moveSessionChanged();
    void prefetchedCandidatesChanged();

private:
    // What reading a disc gave: the disc, or why not.
    struct DiscReadResult {
        std::optional<AudioDisc> disc;
        bool accessDenied = false; // the system refused to let us open it
        QString errorMessage;      // any failure: its description
    };

    void setDiscState(const DiscState &state);
    void setDisc(const std::optional<AudioDisc> &disc);
    void setPrefetchedCandidates(const std::optional<QList<ReleaseCandidate>> &candidates);
    void setIsReconnecting(bool value) { m_isReconnecting = value; }

    // A volume was mounted or unmounted (the volume's URL, when the report names one).
    void handleVolumeChange(const std::optional<QUrl> &volume);
    void playerItemFailed(const PlayableItem &item);
    // Nothing can be heard: there is no sound output at all.
    void playerHasNoOutput();
    // A favourite or play count could not be written into the album folder `folder`.
    void statisticsWriteFailed(const QString &folder);
    void playerItemFinished(const PlayableItem &item);
    // Tells the user, once each, what went wrong with the settings file: it was unreadable and
    // was reset, or changes can't be saved.
    void showSettingsTroubles();

    // The reconnect that startReconnect begins; clears isReconnecting when it ends.
    QCoro::Task<> reconnectLibrary();
    QCoro::Task<> loadDisc(QUrl volume);
    QCoro::Task<DiscReadResult> readDisc(QUrl volume);
    QCoro::Task<> readChosenDisc(QUrl folder, QString acceptLabel);
    // Looks at the opened source again, as the disc check does and then as reading it does, and
    // compares what it reads with the disc shown, off the main thread and under the read's
    // deadline. Gone: the disc is closed; unreadable, or shorter than the disc shown in any of
    // `tracks` (numbers of the disc shown): the user is told why; another disc: that disc is
    // shown as a new one. In each of these the answer is none; otherwise the source, held for
    // the read.
    QCoro::Task<std::optional<std::shared_ptr<const OpenedDiscSource>>> recheckOpenedSource(QSet<qint64> tracks);
    // The checks a rip passes before it starts (an alert says why when one fails).
    bool ripMayStart();
    QCoro::Task<> startRipOfOpenedDisc();
    void beginRip(std::shared_ptr<const OpenedDiscSource> hold);
    QCoro::Task<> playOpenedDisc(qint64 number);
    QCoro::Task<> openLookupOfOpenedDisc();
    void playDiscNow(qint64 number);

    void prefetchMetadata(const AudioDisc &disc);
    QCoro::Task<> runPrefetch(AudioDisc disc, std::stop_token stop);
    QCoro::Task<> fetchAutomaticCover(ReleaseCandidate candidate, std::stop_token stop);
    QCoro::Task<> fetchGenre(ReleaseCandidate candidate);

    void ripTrackFailed(qint64 number, const QString &message, const AlbumInfo &album);
    // Ends the rip's hold on the system's sleep, reloads the library with the new album, and
    // presents the report (after the eject the user asked for).
    void ripFinished(const RipSession::Summary &summary, std::shared_ptr<void> activity);
    QCoro::Task<> finishRip(RipSession::Summary summary, std::optional<RipReport> report);
    QList<PlayableItem> discPlayableItems(const AudioDisc &disc) const;
    PlayableItem discPlayableItem(const AudioDisc::Track &track) const;

    // Posts a desktop notification; one that can't be shown changes nothing.
    void postNotification(const NotificationRequest &request);

    Timing m_timing;
    QString m_homePath;
    std::function<std::optional<QUrl>()> m_audioCDVolumes;
    std::function<bool()> m_hasCDDriveCheck;
    std::function<AudioDisc(const QUrl &)> m_loadAudioDisc;
    std::function<std::optional<QUrl>(const std::optional<QUrl> &)> m_requestAccess;
    std::function<QCoro::Task<bool>(QUrl)> m_eject;
    std::function<std::shared_ptr<void>(const QString &)> m_beginActivity;
    MusicBrainzClient *m_musicBrainz;
    CoverArtClient m_coverArt;
    Alerts *m_alerts;
    DockStatus *m_dockStatus;
    FileDialogs *m_fileDialogs;
    RipNotifications *m_notifications;
    std::unique_ptr<QSettings> m_ownDefaults;

    // Constant sub-models, in the order they are made.
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<PlayerModel> m_player;
    std::unique_ptr<RipSession> m_rip;
    std::unique_ptr<LibraryModel> m_library;
    std::unique_ptr<LibraryStats> m_stats;

    AppSection m_section = AppSection::disc;
    bool m_showsOptions = true;
    DiscState m_discState;
    bool m_hasCDDrive = true;
    std::optional<AudioDisc> m_disc;
    AlbumInfo m_album;
    MetadataStatus m_metadataStatus = MetadataStatus::searching;
    std::optional<QByteArray> m_coverData;
    std::optional<CoverOrigin> m_coverOrigin;
    QSet<qint64> m_includedTracks;
    QPointer<LookupModel> m_lookup;
    std::optional<RipReport> m_presentedReport;
    std::optional<QString> m_openAlbumID;
    QPointer<MoveLibrarySession> m_moveSession;
    std::optional<QList<ReleaseCandidate>> m_prefetchedCandidates;

    QList<QMetaObject::Connection> m_observers;
    bool m_isReconnecting = false;
    bool m_hasTracksOutForEditing = false;
    // The user has been told that statistics can't be written; once per run is enough.
    std::optional<std::stop_source> m_prefetchTask;
    std::optional<QUrl> m_loadingVolume;
    // The disc image or folder the user opened, while its disc is shown: the drive listing leaves
    // it alone; it goes when it is closed or its file goes away.
    std::optional<QUrl> m_openedSource;
    // During a rip of an opened disc, the disc held by what was opened: renamed while it is
    // ripped, it is still the disc.
    std::shared_ptr<const OpenedDiscSource> m_openedHold;
    // Counts disc checks: only the newest one's listing is acted on.
    quint64 m_discCheckGeneration = 0;
    // The looks for a disc under way, each from its start to its outcome shown.
    int m_discChecksRunning = 0;
    std::optional<AlbumInfo> m_lastRipAlbum;
    AlbumInfo m_initialAlbum;
};

} // namespace ripwell

Q_DECLARE_METATYPE(ripwell::DiscState)
Q_DECLARE_METATYPE(ripwell::CoverOrigin)
