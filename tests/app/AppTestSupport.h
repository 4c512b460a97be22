#pragma once

#include "engine/DiscAccess.h"

// Stand-ins and answers shared by the application model tests: a file dialog and a notification
// server that record, MusicBrainz answers in the service's shapes, and the harness that builds an
// application model over the support kit's stand-ins (AppModelRig) and a fake volume monitor.

#include "app/AppModel.h"
#include "app/DockStatus.h"
#include "app/LookupModel.h"
#include "app/Preferences.h"
#include "app/RipNotifications.h"
#include "app/RipSession.h"
#include "engine/AudioDisc.h"
#include "library/FileQueue.h"
#include "library/LibraryModel.h"
#include "metadata/HttpSession.h"
#include "metadata/MusicBrainzClient.h"
#include "platform/Alerts.h"
#include "platform/FileDialogs.h"
#include "platform/FolderBookmark.h"
#include "platform/NotificationServer.h"
#include "platform/SettingsStore.h"
#include "platform/VolumeMonitor.h"
#include "playback/PlayerModel.h"
#include "support/FakeAudioBackend.h"
#include "support/HttpTestServer.h"
#include "support/AppModelRig.h"
#include "support/RecordingTile.h"
#include "support/TaskRunner.h"
#include "support/TwelveTrackDisc.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

namespace apptest {

using namespace ripwell;
using namespace std::chrono_literals;

// --- Stand-ins -------------------------------------------------------------------------------------------

// The titles of the alerts shown, in order.
inline QStringList alertTitles(const QList<Alert> &alerts)
{
    QStringList list;
    for (const Alert &alert : alerts)
        list.append(alert.title);
    return list;
}

class FakeFileDialogs : public FileDialogs {
public:
    std::optional<QString> folderAnswer;
    std::optional<QString> imageAnswer;
    QList<ImageRequest> imageRequests;
    // When set, the panels these stand for: a window test shows the real ones.
    FileDialogs *shown = nullptr;
    std::optional<QString> chooseFolder(const FolderRequest &request) override
    {
        return shown ? shown->chooseFolder(request) : folderAnswer;
    }
    std::optional<QString> chooseImage(const ImageRequest &request) override
    {
        imageRequests.append(request);
        return shown ? shown->chooseImage(request) : imageAnswer;
    }
};

// A stand-in for the desktop's notification server, on a connection of its own to the private
// session bus; it records what it is asked to show.
class FakeNotificationServer : public QDBusVirtualObject {
public:
    struct Shown {
        QString title;
        QString body;
    };
    QList<Shown> shown;

    FakeNotificationServer() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, nextName()))
    {
        if (!m_bus.isConnected())
            return;
        m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
    }
    ~FakeNotificationServer() override
    {
        if (!m_bus.isConnected())
            return;
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QStringList{QStringLiteral("body"), QStringLiteral("actions")}));
            return true;
        }
        if (message.member() == QLatin1String("Notify")) {
            const QList<QVariant> arguments = message.arguments();
            if (arguments.size() >= 5)
                shown.append(Shown{arguments[3].toString(), arguments[4].toString()});
            connection.send(message.createReply(QVariant::fromValue(uint(shown.size()))));
            return true;
        }
        return false;
    }

    // The server closing the notification it showed under `id` (reason 2: dismissed by the user).
    void close(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("NotificationClosed"));
        signal.setArguments({id, uint(2)});
        m_bus.send(signal);
    }

    QStringList titles() const
    {
        QStringList list;
        for (const Shown &item : shown)
            list.append(item.title);
        return list;
    }

private:
    static QString nextName()
    {
        static int count = 0;
        return QStringLiteral("notification-server-%1").arg(++count);
    }
    QDBusConnection m_bus;
};

// --- MusicBrainz answers ------------------------------------------------------------------------------

inline const QString kDiscID = ripwell::testsupport::twelveTrackDiscID();

inline QString mbid(int n)
{
    return QStringLiteral("%1-1111-4111-8111-111111111111").arg(n, 8, 10, QLatin1Char('0'));
}
inline QString groupID(int n)
{
    return QStringLiteral("%1-2222-4222-8222-222222222222").arg(n, 8, 10, QLatin1Char('0'));
}

struct FakeRelease {
    int number = 1; // gives the release and group IDs
    QString title = QStringLiteral("Album");
    QString artist = QStringLiteral("Artist");
    QString date = QStringLiteral("1997-05-21");
    qint64 trackCount = 12;
    bool withTracks = true;    // the medium lists its tracks
    QMap<int, QString> guests; // track index → artist other than the album's
    bool withGroup = true;
};

inline QJsonArray credit(const QString &name)
{
    return QJsonArray{QJsonObject{{"name", name}, {"joinphrase", ""}}};
}

inline QJsonObject releaseObject(const FakeRelease &r, bool carriesDiscID)
{
    QJsonArray tracks;
    for (int i = 0; i < r.trackCount; ++i) {
        tracks.append(QJsonObject{{"number", QString::number(i + 1)},
                                  {"title", QStringLiteral("%1 %2").arg(r.title).arg(i + 1)},
                                  {"artist-credit", credit(r.guests.value(i, r.artist))}});
    }
    QJsonObject medium{{"position", 1}, {"format", "CD"}, {"track-count", r.trackCount}};
    if (carriesDiscID)
        medium["discs"] = QJsonArray{QJsonObject{{"id", kDiscID}}};
    if (r.withTracks)
        medium["tracks"] = tracks;
    QJsonObject release{{"id", mbid(r.number)},
                        {"title", r.title},
                        {"date", r.date},
                        {"artist-credit", credit(r.artist)},
                        {"media", QJsonArray{medium}}};
    if (r.withGroup)
        release["release-group"] = QJsonObject{{"id", groupID(r.number)}};
    return release;
}

// The disc-ID answer: found by the disc's ID (exact) or through a similar table of contents.
inline QByteArray discAnswer(const QList<FakeRelease> &releases, bool exact = true)
{
    QJsonArray list;
    for (const FakeRelease &release : releases)
        list.append(releaseObject(release, exact));
    QJsonObject answer{{"releases", list}};
    if (exact)
        answer["id"] = kDiscID;
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

inline QByteArray searchAnswer(const QList<FakeRelease> &releases)
{
    QJsonArray list;
    for (const FakeRelease &release : releases)
        list.append(releaseObject(release, false));
    return QJsonDocument(QJsonObject{{"releases", list}}).toJson(QJsonDocument::Compact);
}

inline QByteArray releaseAnswer(const FakeRelease &release)
{
    return QJsonDocument(releaseObject(release, true)).toJson(QJsonDocument::Compact);
}

inline QByteArray genreAnswer(const QString &genre)
{
    return QJsonDocument(QJsonObject{{"genres", QJsonArray{QJsonObject{{"name", genre}, {"count", 3}}}}})
        .toJson(QJsonDocument::Compact);
}

inline const QString kDiscPath = QStringLiteral("/ws/2/discid/") + kDiscID;
inline QString releasePath(int n)
{
    return QStringLiteral("/ws/2/release/") + mbid(n);
}
inline QString groupPath(int n)
{
    return QStringLiteral("/ws/2/release-group/") + groupID(n);
}
// The automatic cover of release `n` in the cover archive.
inline QString frontCoverPath(int n)
{
    return QStringLiteral("/caa/release/") + mbid(n) + QStringLiteral("/front-1200");
}
inline const QString kSearchPath = QStringLiteral("/ws/2/release");

// A disc of the twelve-track table of contents with `count` tracks of made-up files.
inline AudioDisc discWithTracks(int count, const QString &volumeName = QStringLiteral("Audio CD"),
                                const QUrl &volume = QUrl::fromLocalFile(QStringLiteral("/dev/sr0")))
{
    QList<AudioDisc::Track> tracks;
    for (int i = 1; i <= count; ++i)
        tracks.append(
            AudioDisc::Track{i, 200.0, QUrl::fromLocalFile(QStringLiteral("/dev/sr0#%1").arg(i)), std::nullopt});
    return AudioDisc(volume, volumeName, ripwell::testsupport::twelveTrackTOC(), tracks);
}

// A small valid PNG.
inline QByteArray pngImage(QColor color = Qt::red)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// --- The harness --------------------------------------------------------------------------------------

// The application model's rig: the stand-ins of AppModelRig, and a volume monitor, a tray tile,
// notifications, a drive, an eject and activities that record what they are asked.
class Harness : public ripwell::testsupport::AppModelRig {
public:
    VolumeMonitor monitor;
    FakeFileDialogs dialogs;
    ripwell::testsupport::RecordingTile tile;
    std::unique_ptr<DockStatus> dock;
    FakeNotificationServer notificationServer;
    std::unique_ptr<NotificationServer> notificationClient;
    std::unique_ptr<RipNotifications> notifications;

    // What the fake drive listing finds, and how often it was asked.
    std::optional<QUrl> cdVolume;
    std::atomic<int> listings = 0;
    // Runs on the listing's thread after it has read `cdVolume`, with the listing's number from 1
    // (a test holds a listing back with it).
    std::function<void(int)> afterListing;
    // Counted disc reads; `readGate` holds reads back while set.
    std::atomic<int> reads = 0;
    // The eject's answer and the volumes it was asked for.
    bool ejectAnswer = true;
    QList<QUrl> ejected;
    int activities = 0;
    std::weak_ptr<void> lastActivity; // expired once the activity ended
    std::optional<QUrl> accessAnswer;
    int accessRequests = 0; // how often the user was asked to choose a disc
    // In place of accessAnswer: the program's own request, with a chooser that answers this path.
    std::optional<QString> chosenPath;
    // In place of both: the program's own request through the chooser put in place, as the
    // application asks it (a window test shows the real one).
    bool asksChooser = false;
    // Replaces the disc read when set (a refused device can't be made for a test run as root).
    std::function<AudioDisc(const QUrl &)> loadOverride;

    AppModel::Timing timing;

    Harness()
    {
        QVERIFY(dir.isValid());
        QVERIFY(isListening());
        dock = std::make_unique<DockStatus>(tile,
                                            DockStatus::Environment{[] { return false; }, [] { return true; },
                                                                    [] { return false; }, [] { return true; }});
        notificationClient = std::make_unique<NotificationServer>(QDBusConnection::sessionBus());
        notifications =
            std::make_unique<RipNotifications>(*notificationClient, dir.filePath(QStringLiteral("notifications")));
        timing.lookupRetryWaits = {50ms, 100ms};
        // Nothing answers unless a test says so: the background lookup then fails fast.
        server.setAnswer(kDiscPath, HttpTestServer::Answer::withStatus(500));
    }

    ~Harness() { closeModel(); }

    QString libraryPath() const { return dir.filePath(QStringLiteral("Library")); }

    // Makes `folder` the library folder of the next model, as a bookmark in the settings.
    void setDestination(const QString &folder)
    {
        const std::optional<FolderBookmark> bookmark = FolderBookmark::make(folder, MountTable{});
        QVERIFY(bookmark);
        settings->setValue(Preferences::destinationBookmarkKey, bookmark->toData());
        settings->sync();
    }

    // The model, once its first disc check has ended (unless `settle` is false), so that a disc
    // a test applies isn't forgotten by that check.
    AppModel &make(bool settle = true)
    {
        AppModel::Services services = standInServices(dialogs);
        services.volumeMonitor = &monitor;
        services.dockStatus = dock.get();
        services.notifications = notifications.get();
        services.audioCDVolumes = [this] {
            const std::optional<QUrl> volume = cdVolume;
            const int number = ++listings;
            if (afterListing)
                afterListing(number);
            return volume;
        };
        services.loadAudioDisc = [this](const QUrl &url) {
            ++reads;
            return loadOverride ? loadOverride(url) : AudioDisc::load(url);
        };
        services.requestAccess = [this](const std::optional<QUrl> &volume) {
            ++accessRequests;
            if (asksChooser)
                return DiscAccess::requestAccess(volume);
            if (!chosenPath)
                return accessAnswer;
            return DiscAccess::requestAccess(volume, [this](const DiscSourceChoice &) { return chosenPath; });
        };
        services.eject = [this](QUrl volume) -> QCoro::Task<bool> {
            ejected.append(volume);
            co_return ejectAnswer;
        };
        services.beginActivity = [this](const QString &) -> std::shared_ptr<void> {
            ++activities;
            auto token = std::make_shared<int>(0);
            lastActivity = token;
            return token;
        };
        services.timing = timing;
        model = std::make_unique<AppModel>(std::move(services));
        if (settle) {
            // A second check ends after the first: their answers come back in order.
            [[maybe_unused]] const bool listed = QTest::qWaitFor([this] { return listings >= 1; }, 20000);
            awaitTask(model->refreshDisc());
        }
        return *model;
    }
};

// Waits until `condition` holds, running the event loop; false after `timeout`.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = 20s)
{
    return QTest::qWaitFor(condition, int(timeout.count()));
}

} // namespace apptest
