/*
 * Bus traffic runs two ways through MprisService. Inward, two adaptors owned by the service answer
 * property reads from the current state of the MediaControls, while commands and property writes
 * become queued calls that end in one of its request signals. Outward, the controls' changed
 * signal schedules one queued comparison of the player's properties with m_announced, the copy
 * last compared, and what differs is sent as a single PropertiesChanged. Jumps in position take a
 * path of their own, the Seeked signal. Nothing reaches the bus before registerOn has succeeded,
 * and the destructor withdraws what it registered.
 */
#include "platform/MprisService.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QMetaObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace ripwell {

namespace {

// The controls count in seconds as doubles, the bus in whole microseconds; each conversion here
// goes through this factor.
constexpr double microsecondsPerSecond = 1'000'000.0;

// Rounds to the nearest microsecond, so 1.5 s becomes 1500000. An infinite or NaN time gives 0,
// because std::llround has no defined result for it.
qlonglong toMicroseconds(double seconds)
{
    return std::isfinite(seconds) ? std::llround(seconds * microsecondsPerSecond) : 0;
}

} // namespace

// org.mpris.MediaPlayer2: who the player is.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    // The service is the adaptor's parent: that is how registerObject finds it to export, and it
    // also deletes the adaptor.
    explicit MprisRootAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service) { }

    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return m_service->identity(); }
    QString desktopEntry() const { return m_service->desktopEntry(); }
    // The player plays what the window chose; it opens nothing it is handed from outside.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    // Slot names are the method names on the bus, hence the capital letter; renaming one changes
    // the interface that clients call.
    void Raise() { m_service->request(&MediaControls::raiseRequested); }
    // The program is not quit from outside.
    void Quit() { }

private:
    // A plain pointer is enough, as the service is the parent and so outlives its adaptor.
    MprisService *m_service;
};

// org.mpris.MediaPlayer2.Player: what plays and the commands.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service) { }

    QString playbackStatus() const { return m_service->playbackStatus(); }
    QString loopStatus() const { return m_service->loopStatus(); }
    void setLoopStatus(const QString &status) { m_service->requestLoopStatus(status); }
    double rate() const { return 1.0; }
    // Only the normal rate is offered.
    void setRate(double) { }
    // The bus knows only on and off, so each shuffle type other than off reads as true.
    bool shuffle() const { return m_service->controls().currentShuffleType() != MediaControls::ShuffleType::off; }
    void setShuffle(bool shuffle) { m_service->requestShuffle(shuffle); }
    QVariantMap metadata() const { return m_service->metadata(); }
    double volume() const { return m_service->controls().volume(); }
    void setVolume(double volume) { m_service->requestVolume(volume); }
    // Not part of playerProperties, so a moving position causes no announcements; a client that
    // shows it has to ask, and hears of jumps through Seeked.
    qlonglong position() const { return m_service->positionMicroseconds(); }
    // The Can… properties mirror which commands the controls have enabled at the moment of the
    // read. playerProperties repeats the same tests for the announcements, so the two have to
    // change together.
    bool canGoNext() const { return enabled(MediaControls::Command::nextTrack); }
    bool canGoPrevious() const { return enabled(MediaControls::Command::previousTrack); }
    bool canPlay() const { return enabled(MediaControls::Command::play); }
    bool canPause() const { return enabled(MediaControls::Command::pause); }
    bool canSeek() const { return enabled(MediaControls::Command::changePlaybackPosition); }
    bool canControl() const { return true; }

public slots:
    void Next() { m_service->request(&MediaControls::nextTrackRequested); }
    void Previous() { m_service->request(&MediaControls::previousTrackRequested); }
    void Pause() { m_service->request(&MediaControls::pauseRequested); }
    void PlayPause() { m_service->request(&MediaControls::togglePlayPauseRequested); }
    // The player has no stopped state of its own: stopping pauses.
    void Stop() { m_service->request(&MediaControls::pauseRequested); }
    void Play() { m_service->request(&MediaControls::playRequested); }
    // Qt copies the parameter names into the introspection data it generates, which is why they
    // are capitalised like the interface's own.
    void Seek(qlonglong Offset) { m_service->requestSeek(Offset); }
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
    {
        m_service->requestPosition(TrackId, Position);
    }
    // The trailing QDBusMessage is no argument of the bus method: Qt fills it in with the call
    // itself, which is needed to answer with an error.
    void OpenUri(const QString &, const QDBusMessage &message)
    {
        m_service->replyNotSupported(message, QStringLiteral("Ripwell opens no addresses."));
    }

signals:
    // Qt relays a signal emitted on an exported adaptor to the bus by itself, so no message is
    // built by hand as it is for PropertiesChanged.
    void Seeked(qlonglong Position);

private:
    bool enabled(MediaControls::Command command) const { return m_service->controls().isEnabled(command); }

    MprisService *m_service;
};

MprisService::MprisService(MediaControls &controls, QString identity, QString desktopEntry, QObject *parent)
    : QObject(parent), m_controls(&controls), m_identity(std::move(identity)), m_desktopEntry(std::move(desktopEntry)),
      m_connection(QString())
{
    // Both adaptors have to exist before registerOn, since ExportAdaptors publishes the adaptors
    // found among the object's children.
    new MprisRootAdaptor(this);
    auto *player = new MprisPlayerAdaptor(this);
    connect(m_controls, &MediaControls::changed, this, &MprisService::scheduleAnnouncement);
    // Sent directly, not through the queued comparison, because the position is not among the
    // compared properties. With the adaptor as context object the connection ends when the adaptor
    // does.
    connect(m_controls, &MediaControls::seeked, player,
            [player](double seconds) { emit player->Seeked(toMicroseconds(seconds)); });
    // A first state to compare with; registerOn takes a fresh one.
    m_announced = playerProperties();
}

// The name goes first, then the object, the reverse of registerOn, so that no client finds the
// name with nothing behind it. The connection may be shared by the whole process and stay open, so
// the name would otherwise remain taken.
MprisService::~MprisService()
{
    if (m_registered) {
        m_connection.unregisterService(QLatin1String(serviceName));
        m_connection.unregisterObject(QLatin1String(objectPath));
    }
}

bool MprisService::registerOn(QDBusConnection connection)
{
    // A repeated call changes nothing and returns true, even for another connection; a connection
    // that isn't open gives false.
    if (m_registered || !connection.isConnected())
        return m_registered;
    // The object comes before the name: clients start calling as soon as the name appears, and
    // must then find the object there.
    if (!connection.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    if (!connection.registerService(QLatin1String(serviceName))) {
        // Undone so that a failed attempt leaves nothing published and a later one can start
        // afresh.
        connection.unregisterObject(QLatin1String(objectPath));
        return false;
    }
    m_connection = connection;
    m_registered = true;
    // Clients that see the name appear read the properties themselves, so only changes from here
    // on need announcing.
    m_announced = playerProperties();
    return true;
}

// Item 42 becomes "/org/mpris/MediaPlayer2/ripwell/track/42". metadata hands this path out and
// requestPosition compares against it, so both must build it here.
QDBusObjectPath MprisService::trackPath(quint64 itemNumber)
{
    return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/ripwell/track/%1").arg(itemNumber));
}

QString MprisService::playbackStatus() const
{
    switch (m_controls->playbackState()) {
    case MediaControls::PlaybackState::playing:
        return QStringLiteral("Playing");
    case MediaControls::PlaybackState::paused:
        return QStringLiteral("Paused");
    // Each state other than playing and paused is reported as stopped.
    default:
        return QStringLiteral("Stopped");
    }
}

QString MprisService::loopStatus() const
{
    switch (m_controls->currentRepeatType()) {
    case MediaControls::RepeatType::one:
        return QStringLiteral("Track");
    case MediaControls::RepeatType::all:
        return QStringLiteral("Playlist");
    default:
        return QStringLiteral("None");
    }
}

QVariantMap MprisService::metadata() const
{
    QVariantMap map;
    const std::optional<MediaControls::NowPlayingInfo> &info = m_controls->nowPlayingInfo();
    // With nothing loaded the map holds the track id alone, in the form MPRIS reserves for "no
    // track", and none of the other keys.
    if (!info) {
        map.insert(QStringLiteral("mpris:trackid"),
                   QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return map;
    }
    // Wrapped as a QDBusObjectPath, so that it travels as an object path and not as a string.
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackPath(info->itemNumber)));
    map.insert(QStringLiteral("mpris:length"), toMicroseconds(info->playbackDuration));
    map.insert(QStringLiteral("xesam:title"), info->title);
    map.insert(QStringLiteral("xesam:album"), info->albumTitle);
    // The bus expects a list of artists. An unknown artist gives an empty list, not a list with
    // one empty name.
    map.insert(QStringLiteral("xesam:artist"), info->artist.isEmpty() ? QStringList() : QStringList{info->artist});
    // Without artwork the key is left out altogether.
    if (info->artwork)
        map.insert(QStringLiteral("mpris:artUrl"), info->artwork->fileURL.toString());
    return map;
}

qlonglong MprisService::positionMicroseconds() const
{
    return toMicroseconds(m_controls->currentPosition());
}

// The state that announceChanges compares and sends. The keys go out unchanged, so they must match
// the Q_PROPERTY names of the player adaptor, and each value must equal what its getter returns.
// Rate and CanControl are missing because they are constant; a new property that can change has to
// be added here to be announced.
QVariantMap MprisService::playerProperties() const
{
    using Command = MediaControls::Command;
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("LoopStatus"), loopStatus()},
        {QStringLiteral("Shuffle"), m_controls->currentShuffleType() != MediaControls::ShuffleType::off},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Volume"), m_controls->volume()},
        {QStringLiteral("CanGoNext"), m_controls->isEnabled(Command::nextTrack)},
        {QStringLiteral("CanGoPrevious"), m_controls->isEnabled(Command::previousTrack)},
        {QStringLiteral("CanPlay"), m_controls->isEnabled(Command::play)},
        {QStringLiteral("CanPause"), m_controls->isEnabled(Command::pause)},
        {QStringLiteral("CanSeek"), m_controls->isEnabled(Command::changePlaybackPosition)},
    };
}

// Takes a pointer to one of the controls' parameterless signals; signals are public member
// functions, so it can be called like any other.
void MprisService::request(void (MediaControls::*signal)())
{
    // The bus call is answered first; the request follows from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, signal] {
            // Checked when the queued call runs, since the controls may have been destroyed after
            // it was posted. If the service itself goes first, Qt drops the call.
            if (m_controls)
                (m_controls.data()->*signal)();
        },
        Qt::QueuedConnection);
}

// Moves relative to the position at the time the queued call runs, not when the bus call came in.
// At 170 s of a 180 s item, an offset of 30000000 gives 200 s, which is held to 180 s; at 10 s, an
// offset of -30000000 gives 0.
void MprisService::requestSeek(qlonglong offsetMicroseconds)
{
    QMetaObject::invokeMethod(
        this,
        [this, offsetMicroseconds] {
            if (!m_controls || !m_controls->isEnabled(MediaControls::Command::changePlaybackPosition))
                return;
            // With no item the length is 0, which leaves 0 as the one possible target. The
            // std::max below keeps a negative length from putting clamp's upper bound under its
            // lower one, which is undefined.
            const double length = m_controls->nowPlayingInfo() ? m_controls->nowPlayingInfo()->playbackDuration : 0;
            const double target = m_controls->currentPosition() + double(offsetMicroseconds) / microsecondsPerSecond;
            // A seek never leaves the item.
            emit m_controls->changePlaybackPositionRequested(std::clamp(target, 0.0, std::max(length, 0.0)));
        },
        Qt::QueuedConnection);
}

// Unlike requestSeek this position is absolute and tied to a track, and one out of range is
// dropped instead of clamped.
void MprisService::requestPosition(const QDBusObjectPath &track, qlonglong positionMicroseconds)
{
    QMetaObject::invokeMethod(
        this,
        [this, track, positionMicroseconds] {
            if (!m_controls || !m_controls->isEnabled(MediaControls::Command::changePlaybackPosition))
                return;
            const std::optional<MediaControls::NowPlayingInfo> &info = m_controls->nowPlayingInfo();
            // A position meant for an item that no longer plays, or outside this one, is ignored.
            if (!info || track != trackPath(info->itemNumber))
                return;
            // Compared in microseconds, with the same rounding that metadata uses for the length,
            // so a client may send exactly the published length: for an item of 180 s, 0 to
            // 180000000 is accepted.
            if (positionMicroseconds < 0 || positionMicroseconds > toMicroseconds(info->playbackDuration))
                return;
            emit m_controls->changePlaybackPositionRequested(double(positionMicroseconds) / microsecondsPerSecond);
        },
        Qt::QueuedConnection);
}

// The reverse of loopStatus, matched with exact case. An unknown word is dropped before anything
// is queued, so the lambda can dereference `type` without a check.
void MprisService::requestLoopStatus(const QString &status)
{
    std::optional<MediaControls::RepeatType> type;
    if (status == QLatin1String("None"))
        type = MediaControls::RepeatType::off;
    else if (status == QLatin1String("Track"))
        type = MediaControls::RepeatType::one;
    else if (status == QLatin1String("Playlist"))
        type = MediaControls::RepeatType::all;
    if (!type)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, type] {
            if (m_controls && m_controls->isEnabled(MediaControls::Command::changeRepeatMode))
                emit m_controls->changeRepeatModeRequested(*type);
        },
        Qt::QueuedConnection);
}

// Turning shuffle on asks for the type `items`. This is only a request: the Shuffle property keeps
// reading the controls' own state.
void MprisService::requestShuffle(bool shuffle)
{
    QMetaObject::invokeMethod(
        this,
        [this, shuffle] {
            if (m_controls && m_controls->isEnabled(MediaControls::Command::changeShuffleMode))
                emit m_controls->changeShuffleModeRequested(shuffle ? MediaControls::ShuffleType::items
                                                                    : MediaControls::ShuffleType::off);
        },
        Qt::QueuedConnection);
}

void MprisService::requestVolume(double volume)
{
    // Has to come before the clamp, which would let NaN through because every comparison with it
    // is false. Infinite values are dropped here too, while 1.5 becomes 1.0 and -0.2 becomes 0.0.
    if (!std::isfinite(volume))
        return;
    const double clamped = std::clamp(volume, 0.0, 1.0);
    QMetaObject::invokeMethod(
        this,
        [this, clamped] {
            if (m_controls)
                emit m_controls->volumeChangeRequested(clamped);
        },
        Qt::QueuedConnection);
}

void MprisService::replyNotSupported(const QDBusMessage &message, const QString &text)
{
    // Keeps Qt from sending its automatic empty reply when the slot returns, which would tell the
    // caller that the call had succeeded.
    message.setDelayedReply(true);
    m_connection.send(message.createErrorReply(QDBusError::NotSupported, text));
}

void MprisService::scheduleAnnouncement()
{
    // One update of the player changes several things at once; they are announced together.
    if (m_announcementPending)
        return;
    // Stays set until announceChanges runs, so further changes in between join the comparison
    // already queued.
    m_announcementPending = true;
    QMetaObject::invokeMethod(this, &MprisService::announceChanges, Qt::QueuedConnection);
}

void MprisService::announceChanges()
{
    // Cleared before the state is read, so that a change arriving from here on queues a comparison
    // of its own.
    m_announcementPending = false;
    if (!m_controls)
        return;
    const QVariantMap current = playerProperties();
    QVariantMap changed;
    // Only differing values are collected: if just the volume went from 0.5 to 0.7, the map holds
    // Volume alone.
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (m_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // Kept even when nothing is sent, so that the next comparison starts from the present state.
    m_announced = current;
    if (changed.isEmpty() || !m_registered)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values, and the names of properties changed
    // without a value; the last is empty because each value is sent along.
    signal << QLatin1String(playerInterface) << changed << QStringList();
    m_connection.send(signal);
}

} // namespace ripwell

#include "MprisService.moc"
