/*
 * Checks that ActivityInhibitor::begin takes logind's lock when that service answers, falls back
 * to the screen saver service, and otherwise still returns a token, one that holds nothing. Two
 * fakes are registered under the real service names on the session bus, and a second named
 * connection to that bus plays the system bus. The fakes record the arguments they get, and the
 * tests then drop the token and watch for the release. The bus must be free of the real services,
 * or registering the names fails.
 */
#include "platform/ActivityInhibitor.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QGuiApplication>
#include <QDBusUnixFileDescriptor>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace ripwell;

// Stands outside every namespace, as the macro requires, hence the fully qualified name.
Q_DECLARE_METATYPE(ripwell::ActivityInhibitor::Kind)

namespace {

// Stands in for logind's manager: hands out the write end of a pipe as the lock, so the test
// sees the lock released when the read end reaches its end.
class FakeLogin1 : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    bool refuse = false;
    QStringList lastCall;
    // Stays -1 until a lock has been handed out. The test owns the descriptor and closes it.
    int readEnd = -1;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        lastCall = {what, who, why, mode};
        if (refuse) {
            // The error takes the place of the normal reply, so the empty descriptor returned next
            // is not sent.
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("no"));
            return {};
        }
        int fds[2];
        // Close-on-exec keeps child processes from inheriting the write end, which would hold the
        // lock open after its release.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        readEnd = fds[0];
        // With the original closed right after, the lock's copies are the sole write ends left.
        // One forgotten here would keep the reader from ever seeing the end.
        QDBusUnixFileDescriptor lock(fds[1]); // keeps its own copy
        ::close(fds[1]);
        return lock;
    }
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // A list and not a single value, so a cookie given back twice would show.
    QList<uint> released;
    QStringList lastCall;

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        lastCall = {application, reason};
        // An arbitrary cookie; the same number has to come back through UnInhibit.
        return 77;
    }
    void UnInhibit(uint cookie) { released.append(cookie); }
};

} // namespace

class TestActivityInhibitor : public QObject {
    Q_OBJECT

private slots:
    void noServiceIsNoError()
    {
        const QDBusConnection none(QStringLiteral("no such connection"));
        QVERIFY(!none.isConnected());
        // Even without a bus the caller gets a token, so it needs no special case.
        auto token = ActivityInhibitor::begin(QStringLiteral("Ripping"), none, none);
        QVERIFY(token);
        QCOMPARE(token->kind(), ActivityInhibitor::Kind::none);
        // Nobody on the session bus answers for the screen saver either.
        auto unanswered = ActivityInhibitor::begin(QStringLiteral("Ripping"), none, QDBusConnection::sessionBus());
        QCOMPARE(unanswered->kind(), ActivityInhibitor::Kind::none);
    }

    void holdsLogin1LockUntilDropped()
    {
        // A private bus stands in for the system bus.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-system"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.login1")));
        FakeLogin1 login1;
        QVERIFY(
            bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1, QDBusConnection::ExportAllSlots));

        auto token = ActivityInhibitor::begin(QStringLiteral("Ripping a CD"), bus, QDBusConnection(QString()));
        QCOMPARE(token->kind(), ActivityInhibitor::Kind::login1);
        // The arguments arrive in the order what, who, why, mode.
        QCOMPARE(login1.lastCall,
                 (QStringList{QStringLiteral("sleep:idle"), QGuiApplication::applicationDisplayName(),
                              QStringLiteral("Ripping a CD"), QStringLiteral("block")}));
        QVERIFY(login1.readEnd >= 0);
        // Two empty names would be equal too, so the comparison above proves nothing unless the
        // name is set.
        QVERIFY(!QGuiApplication::applicationDisplayName().isEmpty());
        // Still held: nothing to read and the other end open.
        ::fcntl(login1.readEnd, F_SETFL, O_NONBLOCK);
        char byte;
        // On a non-blocking pipe, -1 means a writer still exists and 0 means the last one is gone.
        // A blocking read would hang here.
        QCOMPARE(::read(login1.readEnd, &byte, 1), ssize_t(-1));
        // The very next read expects the end of the pipe, so dropping the token must close the
        // lock at once and not later from the event loop.
        token.reset();
        // Released: the pipe's end is reached.
        QCOMPARE(::read(login1.readEnd, &byte, 1), ssize_t(0));
        ::close(login1.readEnd);

        // Refused: the job runs all the same, without a lock.
        login1.refuse = true;
        auto refused = ActivityInhibitor::begin(QStringLiteral("Ripping a CD"), bus, QDBusConnection(QString()));
        QCOMPARE(refused->kind(), ActivityInhibitor::Kind::none);
        // The fake is a local object and the next test needs a bus without logind, so both path
        // and name are given up here.
        bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-system"));
    }

    void fallsBackToScreenSaver()
    {
        QDBusConnection session = QDBusConnection::sessionBus();
        QVERIFY(session.isConnected());
        QVERIFY(session.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        FakeScreenSaver saver;
        QVERIFY(session.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                       QDBusConnection::ExportAllSlots));

        // The system bus is there, but logind is not.
        QDBusConnection system =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("empty-system"));
        auto token = ActivityInhibitor::begin(QStringLiteral("Moving the library"), system, session);
        QCOMPARE(token->kind(), ActivityInhibitor::Kind::screenSaver);
        QCOMPARE(saver.lastCall,
                 (QStringList{QGuiApplication::applicationDisplayName(), QStringLiteral("Moving the library")}));
        token.reset();
        // The release is a call over the bus and may arrive later, so this keeps processing events
        // until it does. Exactly one 77 is expected.
        QTRY_COMPARE(saver.released, QList<uint>{77});
        session.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        session.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("empty-system"));
    }
};

// Needs the main with a QGuiApplication, whose display name is passed to both services.
QTEST_MAIN(TestActivityInhibitor)
#include "tst_activityinhibitor.moc"
