/*
 * Drives the player over the session bus the way a desktop applet would, and checks both
 * directions: method calls and property writes have to reach the PlayerModel, and its changes have
 * to come back as bus signals. The tests that use the bus publish the model first and then create
 * a Client, which records each signal from that moment on. Player and Client share one thread, so
 * nothing crosses the bus unless the event loop runs. This is why Client::call spins the loop
 * while it waits, and why results that arrive by signal are checked with the QTRY macros.
 */
#include "platform/MprisService.h"
#include "playback/PlayerModel.h"
#include "support/PlayerRig.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// Built from the service's own constants, so the Client calls exactly the names under which the
// player is published.
const QString service = QString::fromLatin1(MprisService::serviceName);
const QString path = QString::fromLatin1(MprisService::objectPath);
const QString root = QString::fromLatin1(MprisService::rootInterface);
const QString player = QString::fromLatin1(MprisService::playerInterface);
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

// Item i is numbered i + 1, so index 0 is "Song 1" at /music/Album/1.mp3. The length and clamping
// checks below count on the duration of 100 seconds.
QList<PlayableItem> makeItems(int count)
{
    QList<PlayableItem> items;
    for (int i = 0; i < count; ++i) {
        items.append(PlayableItem{.url = QUrl::fromLocalFile(QStringLiteral("/music/Album/%1.mp3").arg(i + 1)),
                                  .title = QStringLiteral("Song %1").arg(i + 1),
                                  .artist = QStringLiteral("Artist"),
                                  .album = QStringLiteral("Album"),
                                  .duration = 100.0});
    }
    return items;
}

// A map inside a D-Bus variant, such as Metadata, arrives still marshalled as a QDBusArgument and
// would read as an empty map. It is unpacked here as string keys with variant values, the one
// compound type these tests read this way; simple values and string lists pass through unchanged.
QVariant plain(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value;
}

} // namespace

// A media applet of the desktop: its own bus connection, calls that never block, and what the
// player announced.
class Client : public QObject {
    Q_OBJECT

public:
    // A connection of its own, apart from the shared sessionBus(), so that calls and signals
    // travel through the bus as they do between two programs. Qt looks connections up by name, so
    // two Clients alive at once would share this one.
    QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("media-applet"));
    // One map for each PropertiesChanged signal of the player interface, oldest first. A map holds
    // just the properties that signal carried.
    QList<QVariantMap> changes;
    // Announced positions in microseconds, in the order they came.
    QList<qlonglong> seeks;

    // Whatever the player announces before these subscriptions exist is missed, so a test has to
    // create its Client before the change it wants to see.
    Client()
    {
        // The string form of SLOT is matched by its signature at run time: the argument types have
        // to agree with both the slot and the signal, or the connection fails.
        connection.connect(service, path, properties, QStringLiteral("PropertiesChanged"), this,
                           SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        connection.connect(service, path, player, QStringLiteral("Seeked"), this, SLOT(seeked(qlonglong)));
    }
    // Gives the name back, so that the next test's Client opens a fresh connection instead of
    // finding the old one.
    ~Client() override { QDBusConnection::disconnectFromBus(QStringLiteral("media-applet")); }

    // Sends the call and runs the event loop until the reply is there. A blocking call would stop
    // the very thread that has to answer it. After 10 seconds without a reply the result is an
    // empty message, whose type is neither reply nor error.
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = connection.asyncCall(message);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
            return {};
        return pending.reply();
    }
    // The Properties interface wraps each value in a QDBusVariant, which is taken off before
    // plain() unpacks maps. An error or a timeout gives an invalid QVariant.
    QVariant get(const QString &interface, const QString &name)
    {
        const QDBusMessage reply = call(properties, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return plain(reply.arguments().value(0).value<QDBusVariant>().variant());
    }
    // Writes to the player interface only. Set takes its value as a D-Bus variant, hence the
    // QDBusVariant wrapper; a bare value would change the signature of the call. True means the
    // write was answered without an error, so callers still check the model for the effect.
    bool set(const QString &name, const QVariant &value)
    {
        const QDBusMessage reply =
            call(properties, QStringLiteral("Set"), {player, name, QVariant::fromValue(QDBusVariant(value))});
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    // The last announced value of a player property.
    QVariant announced(const QString &name) const
    {
        // Searched from the newest signal back, since the latest one may not mention this property
        // at all. A property that was never announced gives an invalid QVariant.
        for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
            if (it->contains(name))
                return plain(it->value(name));
        }
        return {};
    }

public slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        // The signal is shared by all interfaces of the object, so changes of the root interface
        // are left out here.
        if (interface == player)
            changes << changed;
    }
    void seeked(qlonglong position) { seeks << position; }
};

class TestMpris : public QObject {
    Q_OBJECT

private:
    using Rig = PlayerRig;

private slots:
    // A skip in initTestCase skips the whole class, including the tests that need no bus.
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("No session bus: run the tests under dbus-run-session.");
    }

    // A QDBusConnection made from an unknown name is a disconnected one, so registering on it has
    // to report false and leave the model able to play.
    void withoutABusThePlayerStillPlays()
    {
        Rig rig;
        MprisService unpublished(rig.model.mediaControls(), QStringLiteral("Ripwell"), QStringLiteral("ripwell"));
        QVERIFY(!unpublished.registerOn(QDBusConnection(QStringLiteral("no such connection"))));
        rig.model.play(makeItems(1), 0);
        QVERIFY(rig.model.isPlaying());
    }

    void describesThePlayer()
    {
        Rig rig;
        QVERIFY(rig.model.publishRemoteControls());
        Client client;
        QCOMPARE(client.get(root, QStringLiteral("Identity")).toString(), QStringLiteral("Ripwell"));
        // Addresses are not taken: the player plays what the window chose.
        QCOMPARE(client.get(root, QStringLiteral("SupportedUriSchemes")).toStringList(), QStringList());
        QCOMPARE(client.get(root, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("com.vantrel.Ripwell"));
        QCOMPARE(client.get(root, QStringLiteral("CanRaise")).toBool(), true);
        QCOMPARE(client.get(root, QStringLiteral("CanQuit")).toBool(), false);
        QCOMPARE(client.get(root, QStringLiteral("HasTrackList")).toBool(), false);
        QCOMPARE(client.get(player, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        QCOMPARE(client.get(player, QStringLiteral("CanGoNext")).toBool(), false);
        QCOMPARE(client.get(player, QStringLiteral("CanControl")).toBool(), true);

        rig.model.play(makeItems(2), 0);
        // The signal comes through the event loop, so the status is waited for. CanGoNext is then
        // compared at once, which requires it to be announced together with the status or before
        // it.
        QTRY_COMPARE(client.announced(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        QCOMPARE(client.announced(QStringLiteral("CanGoNext")).toBool(), true);
        QCOMPARE(client.get(player, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        QCOMPARE(client.get(player, QStringLiteral("CanGoNext")).toBool(), true);
        const QVariantMap metadata = client.get(player, QStringLiteral("Metadata")).toMap();
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Song 1"));
        QCOMPARE(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Artist")});
        QCOMPARE(metadata.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Album"));
        // Lengths on the bus are in microseconds: 100.0 s * 1,000,000 = 100,000,000.
        QCOMPARE(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 100'000'000LL);
        QVERIFY(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path().startsWith(path));

        // Each load is a new track for the desktop, even of the same file.
        rig.model.play(makeItems(2), 0);
        QTRY_VERIFY(client.announced(QStringLiteral("Metadata")).toMap().value(QStringLiteral("mpris:trackid"))
                    != metadata.value(QStringLiteral("mpris:trackid")));
    }

    void commandsReachThePlayer()
    {
        Rig rig;
        QVERIFY(rig.model.publishRemoteControls());
        Client client;
        rig.model.play(makeItems(3), 0);

        client.call(player, QStringLiteral("PlayPause"));
        QTRY_VERIFY(!rig.model.isPlaying());
        QTRY_COMPARE(client.announced(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        client.call(player, QStringLiteral("Play"));
        QTRY_VERIFY(rig.model.isPlaying());
        client.call(player, QStringLiteral("Stop"));
        QTRY_VERIFY(!rig.model.isPlaying());
        // Stop halts playback but keeps the current item, so Next below still has index 0 to move
        // on from.
        QVERIFY(rig.model.currentItem());

        client.call(player, QStringLiteral("Next"));
        QTRY_COMPARE(rig.model.index(), 1);
        client.call(player, QStringLiteral("Previous"));
        QTRY_COMPARE(rig.model.index(), 0);

        QVERIFY(client.set(QStringLiteral("LoopStatus"), QStringLiteral("Playlist")));
        QTRY_COMPARE(rig.model.repeatMode(), RepeatMode::all);
        QTRY_COMPARE(client.announced(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));
        QVERIFY(client.set(QStringLiteral("Shuffle"), true));
        QTRY_VERIFY(rig.model.isShuffled());

        int raised = 0;
        // Set before the call, because the request is passed to whatever handler is there when it
        // arrives.
        rig.model.onRaise = [&] { ++raised; };
        client.call(root, QStringLiteral("Raise"));
        QTRY_COMPARE(raised, 1);

        const QDBusMessage open =
            client.call(player, QStringLiteral("OpenUri"), {QStringLiteral("file:///music/other.mp3")});
        // The refusal has to be a D-Bus error and not silence, in line with the empty
        // SupportedUriSchemes.
        QCOMPARE(open.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(open.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
    }

    // Seeks are relative and stay inside the item; a position is taken only for the item that
    // plays and only inside it. Each jump is announced.
    void seekingFromTheDesktop()
    {
        Rig rig;
        QVERIFY(rig.model.publishRemoteControls());
        Client client;
        rig.model.play(makeItems(2), 0);
        // Read once and used to the end: the identifier stays valid because this test loads
        // nothing else.
        const QDBusObjectPath track = client.get(player, QStringLiteral("Metadata"))
                                          .toMap()
                                          .value(QStringLiteral("mpris:trackid"))
                                          .value<QDBusObjectPath>();

        client.call(player, QStringLiteral("Seek"), {qlonglong(5'000'000)});
        QTRY_COMPARE(rig.model.currentTime(), 5.0);
        QTRY_COMPARE(client.seeks, QList<qlonglong>{5'000'000});
        QCOMPARE(client.get(player, QStringLiteral("Position")).toLongLong(), 5'000'000LL);

        // Counted from 5 s, -60 s would lead to -55 s and is held at 0; from there +500 s is held
        // at the duration of 100 s.
        client.call(player, QStringLiteral("Seek"), {qlonglong(-60'000'000)});
        QTRY_COMPARE(rig.model.currentTime(), 0.0);
        client.call(player, QStringLiteral("Seek"), {qlonglong(500'000'000)});
        QTRY_COMPARE(rig.model.currentTime(), 100.0);

        client.call(player, QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(20'000'000)});
        QTRY_COMPARE(rig.model.currentTime(), 20.0);

        // A well-formed path that is not the identifier of the current track. The next three calls
        // each break one condition: the wrong track, 101 s in an item of 100 s, and a position
        // below zero.
        const QDBusObjectPath stale(path + QStringLiteral("/ripwell/track/999999"));
        client.call(player, QStringLiteral("SetPosition"), {QVariant::fromValue(stale), qlonglong(30'000'000)});
        client.call(player, QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(101'000'000)});
        client.call(player, QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(-1)});
        // A last call the player does take shows the ones before it were handled and ignored.
        client.call(player, QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(40'000'000)});
        QTRY_COMPARE(rig.model.currentTime(), 40.0);
        // Five jumps took effect: to 5, 0, 100, 20 and 40 s. The first was compared above, so
        // mid(1) leaves it out. The clamped seeks are announced with the position reached, not the
        // one asked for, and the ignored calls add nothing.
        QTRY_COMPARE(client.seeks.size(), 5);
        QCOMPARE(client.seeks.mid(1), (QList<qlonglong>{0, 100'000'000, 20'000'000, 40'000'000}));
    }
};

QTEST_GUILESS_MAIN(TestMpris)
#include "tst_mpris.moc"
