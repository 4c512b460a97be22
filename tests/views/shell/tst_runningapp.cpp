// The real program, started as a user starts it (its own main), each time on a session bus of its
// own with fresh home, settings, data, cache and runtime folders: what the desktop sees of it over
// the bus, and that it runs once per user.

#include "platform/FolderBookmark.h"
#include "platform/SettingsStore.h"
#include "support/LibraryFixture.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifndef RIPWELL_EXECUTABLE
#error "RIPWELL_EXECUTABLE names the program under test"
#endif

namespace {

// Owning this name on the bus is how the tests know that the program is up; they wait for it after
// each start and wait for it to go after a stop.
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.ripwell");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
// An upper limit, not a delay: the waits that use it end as soon as their condition holds.
constexpr int kStartMilliseconds = 30000;

// A dbus-daemon of the test's own, so that the program's bus names meet no other test's.
class PrivateBus {
public:
    // A step that fails leaves the object without a working connection instead of reporting an
    // error, so a test has to check isConnected() before anything else.
    PrivateBus()
    {
        // With --nofork the daemon stays the direct child of this QProcess, so killing the process
        // ends the bus. --print-address=1 writes the address to standard output, where it is read
        // below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return;
        // The address counts only as a whole line. The loop also ends when nothing arrives for
        // five seconds or the daemon exits; the address is then empty or cut short and the
        // connection fails.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) { }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Qt keeps connections by name for the whole process, so each bus needs a new name:
        // private-bus-1, private-bus-2 and so on. A repeated name would give back the earlier
        // connection.
        static int count = 0;
        m_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, QStringLiteral("private-bus-%1").arg(++count)));
    }
    // The connection is closed by name before the daemon goes. The pointer is null when the daemon
    // did not start.
    ~PrivateBus()
    {
        if (m_connection)
            QDBusConnection::disconnectFromBus(m_connection->name());
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    bool isConnected() const { return m_connection && m_connection->isConnected(); }
    const QString &address() const { return m_address; }
    // Dereferences the pointer without a check, so it may be called only once isConnected() has
    // returned true. The same holds for the methods below, which all go through it.
    QDBusConnection &connection() { return *m_connection; }

    // Asks the daemon itself, in a blocking call, whether any process owns the name at this
    // moment.
    bool hasName(const QString &name) { return connection().interface()->isServiceRegistered(name).value(); }

    // Reads through the standard Properties interface. An error reply, a timeout after five
    // seconds or an empty reply gives an invalid QVariant, which converts to an empty string,
    // false or an empty list.
    QVariant property(const QString &interface, const QString &name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << interface << name;
        const QDBusMessage reply = connection().call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Get wraps its answer in a D-Bus variant, so the value is unpacked twice: first the
        // argument to a QDBusVariant, then that to the QVariant inside.
        const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
        // Maps come as bus arguments still to be read.
        if (value.canConvert<QDBusArgument>())
            return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
        return value;
    }

    // The reply is handed back as it came, errors included, because a test may expect a refusal
    // and check its error name.
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        message.setArguments(arguments);
        return connection().call(message, QDBus::Block, 5000);
    }

private:
    QProcess m_daemon;
    QString m_address;
    // Stays null when the daemon could not be started.
    std::unique_ptr<QDBusConnection> m_connection;
};

// A user's fresh folders, and the program started in them on the private bus.
class Sandbox {
public:
    // Takes only the address from the bus, so the bus must be connected by now. Processes started
    // from a sandbox are declared after it in the tests and are therefore destroyed before their
    // folders are removed.
    explicit Sandbox(const PrivateBus &bus)
    {
        for (const char *folder : {"home", "config", "data", "cache", "runtime"})
            QDir(m_root.path()).mkpath(QString::fromLatin1(folder));
        // The XDG rules want the runtime folder open to its owner alone, mode 0700.
        QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Starts from the test's own environment, so things such as PATH stay, then takes out what
        // ties the program to the session the test runs in: its displays and any startup token.
        m_environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID", "DISPLAY", "WAYLAND_DISPLAY"})
            m_environment.remove(QString::fromLatin1(name));
        m_environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        // With the displays removed above, the program needs a platform that works without one.
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    }

    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // Settings that point the program at a library folder of its own, listing every album in it.
    bool useLibrary(const QString &folder) const
    {
        // No bookmark can be made for some folders; the settings are then left unwritten and the
        // caller gets false.
        const std::optional<ripwell::FolderBookmark> bookmark =
            ripwell::FolderBookmark::make(folder, ripwell::MountTable{});
        if (!bookmark)
            return false;
        // This path lies under the XDG_CONFIG_HOME given to the program. The test creates
        // config/ripwell first and calls this before it starts the program.
        std::unique_ptr<QSettings> settings =
            ripwell::SettingsStore::open(path(QStringLiteral("config/ripwell/ripwell.json")));
        settings->setValue(QStringLiteral("destinationBookmark"), bookmark->toData());
        settings->setValue(QStringLiteral("libraryShowsOtherMusic"), true);
        // Writes the values to disk now, so that the status on the next line covers the writing
        // too.
        settings->sync();
        return settings->status() == QSettings::NoError;
    }

    // Returns without waiting, so the caller has to wait for the start. By default the program's
    // errors go straight to the test's own error output; a test that wants to read them asks for
    // SeparateChannels.
    std::unique_ptr<QProcess> start(const QMap<QString, QString> &extra = {},
                                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) const
    {
        auto process = std::make_unique<QProcess>();
        // A copy, so that extra variables reach this one process and not later starts from the
        // same sandbox. An extra variable replaces one of the same name.
        QProcessEnvironment environment = m_environment;
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            environment.insert(it.key(), it.value());
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(channels);
        process->start(QStringLiteral(RIPWELL_EXECUTABLE), {});
        return process;
    }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
};

// Asks the process to end and kills it if it is still there after ten seconds, so a stop takes at
// most about 15 seconds. A process that has already ended is left alone.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

// Each test makes its bus, then its sandbox, then its processes, and they are destroyed in the
// reverse order. When a check fails the test returns before stop(), and the QProcess destructor
// kills the program.
class TestRunningApp : public QObject {
    Q_OBJECT

private slots:
    // The program publishes its media controls as it starts and says who it is. (What it plays
    // reaches the desktop in the journey that plays an album from the window.)
    void mediaControlsArePublishedAtStartup()
    {
        PrivateBus bus;
        QVERIFY2(bus.isConnected(), "dbus-daemon could not be started");
        Sandbox sandbox(bus);
        const QString album = sandbox.path(QStringLiteral("Library/Test Artist/Test Album"));
        QVERIFY(QDir().mkpath(album));
        QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("config/ripwell"))));
        QVERIFY(sandbox.useLibrary(sandbox.path(QStringLiteral("Library"))));
        const QString track = album + QStringLiteral("/01 Kettle Song.mp3");
        ripwell::testsupport::LibraryFixture::writeMp3(track, QStringLiteral("Kettle Song"),
                                                       QStringLiteral("Test Artist"), QStringLiteral("Test Album"),
                                                       QStringLiteral("Ripwell"));

        std::unique_ptr<QProcess> app = sandbox.start();
        QVERIFY(app->waitForStarted());
        // waitForStarted() only says that the process exists; the bus name appears later, once the
        // program has set itself up.
        QTRY_VERIFY_WITH_TIMEOUT(bus.hasName(kService), kStartMilliseconds);

        QCOMPARE(bus.property(kRoot, QStringLiteral("Identity")).toString(), QStringLiteral("Ripwell"));
        QCOMPARE(bus.property(kRoot, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("com.vantrel.Ripwell"));
        QCOMPARE(bus.property(kRoot, QStringLiteral("CanRaise")).toBool(), true);
        QCOMPARE(bus.property(kRoot, QStringLiteral("CanQuit")).toBool(), false);
        // Nothing has been played yet, so the metadata must hold no title, although the library
        // has a tagged track.
        QVERIFY(
            bus.property(kPlayer, QStringLiteral("Metadata")).toMap().value(QStringLiteral("xesam:title")).isNull());

        // Nothing is played from an address handed in from outside: the player plays what the
        // window chose, and says it takes no addresses.
        QCOMPARE(bus.property(kRoot, QStringLiteral("SupportedUriSchemes")).toStringList(), QStringList());
        QCOMPARE(bus.property(kRoot, QStringLiteral("SupportedMimeTypes")).toStringList(), QStringList());
        // The address is that of a real track inside the program's own library, so a missing file
        // cannot be the reason for the refusal.
        const QString uri = QUrl::fromLocalFile(track).toString(QUrl::FullyEncoded);
        const QDBusMessage open = bus.call(kPlayer, QStringLiteral("OpenUri"), {uri});
        QCOMPARE(open.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(open.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
        QCOMPARE(bus.property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));

        // Raise is taken, Quit is not: the program is still there afterwards.
        QCOMPARE(bus.call(kRoot, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
        // The reply is not looked at; what counts is that the process and its name are still there
        // afterwards.
        bus.call(kRoot, QStringLiteral("Quit"));
        // Gives the program time to act on Quit. The wait also runs the event loop, through which
        // QProcess learns that a process has ended.
        QTest::qWait(500);
        QCOMPARE(app->state(), QProcess::Running);
        QVERIFY(bus.hasName(kService));
        stop(*app);
    }

    // A second start hands over to the running program and ends; the first goes on.
    void secondStartActivatesTheFirst()
    {
        PrivateBus bus;
        QVERIFY2(bus.isConnected(), "dbus-daemon could not be started");
        Sandbox sandbox(bus);
        std::unique_ptr<QProcess> first = sandbox.start();
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus.hasName(kService), kStartMilliseconds);

        // Started from the same sandbox, so both share one runtime folder. The token goes into the
        // environment of the second start only, as a launcher would pass it.
        std::unique_ptr<QProcess> second =
            sandbox.start({{QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-42")}});
        // The second process has to end by itself; nothing here stops it.
        QVERIFY(second->waitForFinished(kStartMilliseconds));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(bus.hasName(kService));
        stop(*first);
    }

    // Two starts at the same moment, as a double click in a launcher makes them: one runs, the
    // other hands over to it and ends, and neither has anything to warn about.
    void startsAtTheSameMomentRunOnce()
    {
        PrivateBus bus;
        QVERIFY2(bus.isConnected(), "dbus-daemon could not be started");
        // Which start comes first is a matter of timing, so the race is run six times, each time
        // in fresh folders but on the same bus.
        constexpr int kPairs = 6;
        for (int pair = 0; pair < kPairs; ++pair) {
            Sandbox sandbox(bus);
            // The channels are kept apart so that what each program wrote to its error output can
            // be read and searched below.
            std::unique_ptr<QProcess> one = sandbox.start({}, QProcess::SeparateChannels);
            std::unique_ptr<QProcess> other = sandbox.start({}, QProcess::SeparateChannels);
            QVERIFY(one->waitForStarted());
            QVERIFY(other->waitForStarted());
            // Either of the two may be the one that gives way.
            QTRY_VERIFY_WITH_TIMEOUT(one->state() == QProcess::NotRunning || other->state() == QProcess::NotRunning,
                                     kStartMilliseconds);
            // If both have ended, the first is taken as the ended one and the other as the running
            // one, and the check for Running below then fails.
            QProcess &ended = one->state() == QProcess::NotRunning ? *one : *other;
            QProcess &running = &ended == one.get() ? *other : *one;
            const QByteArray endedSaid = ended.readAllStandardError();
            QVERIFY2(ended.exitStatus() == QProcess::NormalExit && ended.exitCode() == 0, endedSaid.constData());
            // The process that gives way can be gone before the other has published its name,
            // hence another wait.
            QTRY_VERIFY_WITH_TIMEOUT(bus.hasName(kService), kStartMilliseconds);
            QCOMPARE(running.state(), QProcess::Running);
            stop(running);
            // The next pair uses the same bus, and a name left from this pair would end its wait
            // too early.
            QTRY_VERIFY_WITH_TIMEOUT(!bus.hasName(kService), 10000);
            // Read only after the stop, so that it includes anything written while shutting down.
            const QByteArray runningSaid = running.readAllStandardError();
            for (const QByteArray &said : {endedSaid, runningSaid}) {
                QVERIFY2(!said.contains("QApplication was not created"), said.constData());
                QVERIFY2(!said.contains("Can’t Open"), said.constData());
            }
        }
    }

    // An instance that was killed leaves its lock and socket behind; the next start runs anyway.
    void killedInstanceDoesNotBlockTheNextStart()
    {
        PrivateBus bus;
        QVERIFY2(bus.isConnected(), "dbus-daemon could not be started");
        Sandbox sandbox(bus);
        std::unique_ptr<QProcess> killed = sandbox.start();
        QVERIFY(killed->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus.hasName(kService), kStartMilliseconds);
        // A kill gives the program no chance to tidy up, unlike the terminate() that stop() tries
        // first.
        killed->kill();
        QVERIFY(killed->waitForFinished(10000));
        // Without this wait the name of the killed instance could pass for that of the next one.
        QTRY_VERIFY_WITH_TIMEOUT(!bus.hasName(kService), 10000);
        // Makes sure that the leftovers are really there; without them the next start would have
        // nothing to overcome.
        QVERIFY(QFile::exists(sandbox.path(QStringLiteral("runtime/ripwell.lock"))));
        QVERIFY(QFile::exists(sandbox.path(QStringLiteral("runtime/ripwell.socket"))));

        std::unique_ptr<QProcess> next = sandbox.start();
        QVERIFY(next->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus.hasName(kService), kStartMilliseconds);
        QCOMPARE(next->state(), QProcess::Running);
        stop(*next);
    }
};

// The test itself opens no window, so a QCoreApplication is enough for its processes and bus
// calls; the program brings its own offscreen platform.
QTEST_GUILESS_MAIN(TestRunningApp)
#include "tst_runningapp.moc"
