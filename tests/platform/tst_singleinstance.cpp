#include "platform/SetAside.h"
#include "platform/SingleInstance.h"

#include "support/FileBytes.h"
#include "support/LockObstacles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// Hands `token` to the instance listening in `folder` from another thread, as a second start of
// the program would, so that the instance under test can answer on this one.
bool activateFromAnotherThread(const QString &folder, const QByteArray &token)
{
    std::atomic<int> result{-1};
    std::thread later([&] {
        SingleInstance second(QStringLiteral("ripwell"), folder);
        result = second.activateRunning(token) ? 1 : 0;
    });
    while (result == -1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    later.join();
    return result == 1;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void secondClaimHandsItsTokenToTheFirst_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("takenAhead"); // the lock taken on a thread while the start goes on
        QTest::newRow("wayland token") << QByteArray("kwin-3f2a_12") << QByteArray("kwin-3f2a_12") << false;
        QTest::newRow("no token") << QByteArray() << QByteArray() << false;
        // A token that could carry a second line, or anything but a printable word, is dropped.
        QTest::newRow("not one word") << QByteArray("a b\nactivate c") << QByteArray() << false;
        QTest::newRow("lock taken ahead") << QByteArray("kwin-3f2a_12") << QByteArray("kwin-3f2a_12") << true;
    }

    void secondClaimHandsItsTokenToTheFirst()
    {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, received);
        QFETCH(bool, takenAhead);
        QTemporaryDir dir;
        const auto claim = [&](SingleInstance &instance) {
            return takenAhead ? instance.claim(SingleInstance::startLockAttempt(QStringLiteral("ripwell"), dir.path()))
                              : instance.claim();
        };
        SingleInstance first(QStringLiteral("ripwell"), dir.path());
        QVERIFY(claim(first));
        SingleInstance second(QStringLiteral("ripwell"), dir.path());
        QVERIFY(!claim(second));
        QVERIFY(second.isHeldByInstance());

        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QVERIFY(activateFromAnotherThread(dir.path(), token));
        QTRY_COMPARE(activations.size(), 1);
        QCOMPARE(activations.first().first().toByteArray(), received);
    }

    // Starts at the same moment: exactly one runs, every other one finds the lock held by this
    // very program and hands its token over to the one that runs.
    void simultaneousStartsLeaveOneInstance()
    {
        constexpr int kRounds = 12;
        constexpr int kStarts = 6;
        for (int round = 0; round < kRounds; ++round) {
            QTemporaryDir dir;
            std::vector<std::future<SingleInstance::LockAttempt>> attempts;
            for (int start = 0; start < kStarts; ++start)
                attempts.push_back(SingleInstance::startLockAttempt(QStringLiteral("ripwell"), dir.path()));
            std::vector<std::unique_ptr<SingleInstance>> starts;
            SingleInstance *running = nullptr;
            int handedOver = 0;
            for (auto &attempt : attempts) {
                starts.push_back(std::make_unique<SingleInstance>(QStringLiteral("ripwell"), dir.path()));
                if (starts.back()->claim(std::move(attempt))) {
                    QVERIFY2(!running, qPrintable(QStringLiteral("two ran in round %1").arg(round)));
                    running = starts.back().get();
                } else {
                    QVERIFY2(starts.back()->isHeldByInstance(), qPrintable(starts.back()->cantStartAlert().message));
                    ++handedOver;
                }
            }
            QVERIFY(running);
            QCOMPARE(handedOver, kStarts - 1);
            QSignalSpy activations(running, &SingleInstance::activationRequested);
            for (int start = 0; start < handedOver; ++start)
                QVERIFY(activateFromAnotherThread(dir.path(), "again"));
            QTRY_COMPARE(activations.size(), handedOver);
        }
    }

    // A start that has made its lock file and locks it a moment late (its thread was not
    // scheduled, the disk was slow) keeps it: a start that looks meanwhile waits, then finds
    // the lock held by this program instead of taking the empty file for what a crash left.
    void lockThatIsLockedLateStaysItsStarts()
    {
        QTemporaryDir dir;
        SingleInstance second(QStringLiteral("ripwell"), dir.path());
        const QByteArray path = QFile::encodeName(second.lockPath());
        const QByteArray ourProgram = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
        std::promise<void> made;
        std::promise<void> lockNow;
        int firstFd = -1;
        // The first start, step by step as QLockFile takes a lock: the file made, then locked
        // and written.
        std::thread first([&] {
            const LockPathGuard guard(second.lockPath());
            firstFd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            made.set_value();
            lockNow.get_future().wait();
            if (firstFd >= 0 && ::flock(firstFd, LOCK_EX | LOCK_NB) == 0) {
                const QByteArray bytes = qtLockBytes(::getpid(), ourProgram, QSysInfo::machineHostName().toUtf8());
                if (::write(firstFd, bytes.constData(), size_t(bytes.size())) != bytes.size())
                    qWarning("the first start's lock was not written");
            }
        });
        const auto closeFirst = qScopeGuard([&] {
            if (first.joinable())
                first.join();
            if (firstFd >= 0)
                ::close(firstFd);
        });
        made.get_future().wait();
        std::future<SingleInstance::LockAttempt> attempt =
            SingleInstance::startLockAttempt(QStringLiteral("ripwell"), dir.path());
        // The second start has this long to look at the empty file; 300 ms let it remove the
        // file every time when nothing kept it away.
        attempt.wait_for(std::chrono::milliseconds(300));
        lockNow.set_value();
        first.join();
        QVERIFY(firstFd >= 0);

        QVERIFY(!second.claim(std::move(attempt)));
        QVERIFY2(second.isHeldByInstance(), qPrintable(second.cantStartAlert().message));
        // The first start's file is the one at the lock's path, and nothing else was made.
        struct stat locked { };
        struct stat atPath { };
        QCOMPARE(::fstat(firstFd, &locked), 0);
        QCOMPARE(::lstat(path.constData(), &atPath), 0);
        QCOMPARE(atPath.st_ino, locked.st_ino);
        QVERIFY(!QFile::exists(second.lockPath() + QStringLiteral(".corrupt")));
    }

    // A lock of a process that no longer runs, and its socket file, are taken over.
    void leftoversOfAKilledInstanceAreTakenOver()
    {
        QTemporaryDir dir;
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForFinished());
        const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
        SingleInstance instance(QStringLiteral("ripwell"), dir.path());
        {
            QFile lock(instance.lockPath());
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(deadPid) + "\nripwell\n" + QSysInfo::machineHostName().toUtf8() + "\n");
            QFile socket(instance.socketPath());
            QVERIFY(socket.open(QIODevice::WriteOnly));
        }

        QVERIFY(instance.claim());
        QSignalSpy activations(&instance, &SingleInstance::activationRequested);
        QVERIFY(activateFromAnotherThread(dir.path(), "again"));
        QTRY_COMPARE(activations.size(), 1);
    }

    void whatBlocksTheLockIsClearedAway_data() { addLockObstacleRows(); }

    // What a crash or another program left where the lock belongs never keeps the program from
    // starting, nor makes it wait: a lock that names no process and nobody holds is stale, and
    // anything but a file is set aside (a link itself, never its target).
    void whatBlocksTheLockIsClearedAway()
    {
        QFETCH(int, obstacle);
        const auto kind = LockObstacle(obstacle);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("notes.txt"));
        SingleInstance first(QStringLiteral("ripwell"), dir.path());
        QVERIFY(placeLockObstacle(kind, first.lockPath(), target));

        QVERIFY(first.claim());
        // It holds the lock for real: a second start hands over to it.
        SingleInstance second(QStringLiteral("ripwell"), dir.path());
        QVERIFY(!second.claim());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QVERIFY(activateFromAnotherThread(dir.path(), "again"));
        QTRY_COMPARE(activations.size(), 1);

        QCOMPARE(fileTypeAt(first.lockPath()), mode_t(S_IFREG));
        const QString aside = first.lockPath() + QStringLiteral(".corrupt");
        QCOMPARE(fileTypeAt(aside), kind == LockObstacle::emptyFile ? mode_t(0) : fileTypeOf(kind));
        if (kind == LockObstacle::linkToFile)
            QCOMPARE(readFileBytes(target), QByteArray("the user's own file\n"));
        if (kind == LockObstacle::folder)
            QVERIFY(QFileInfo(aside + QStringLiteral("/inside")).isDir());
    }

    // An empty lock that a live process holds (it has just made it and is about to write its ID)
    // is that process's lock.
    void emptyLockThatIsHeldIsLeft()
    {
        QTemporaryDir dir;
        SingleInstance instance(QStringLiteral("ripwell"), dir.path());
        writeFileBytes(instance.lockPath(), QByteArray());
        const int fd = ::open(QFile::encodeName(instance.lockPath()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const bool claimed = instance.claim();
        const bool heldByInstance = instance.isHeldByInstance();
        ::close(fd);
        QVERIFY(!claimed);
        // This very program holds it: an instance in the making, handed over to.
        QVERIFY(heldByInstance);
        QCOMPARE(fileTypeAt(instance.lockPath()), mode_t(S_IFREG));
        QVERIFY(!QFile::exists(instance.lockPath() + QStringLiteral(".corrupt")));
    }

    void lockHeldByAnotherProgramNamesIt_data()
    {
        QTest::addColumn<bool>("deadHolder");
        QTest::newRow("empty lock held by another program") << false;
        // The lock of an instance that was killed, which can't be cleared while another program
        // holds the helper lock that guards its removal.
        QTest::newRow("dead holder, helper lock held by another program") << true;
    }

    // Where no instance runs, the person is told which program keeps the lock, and not that
    // Ripwell didn't respond.
    void lockHeldByAnotherProgramNamesIt()
    {
        QFETCH(bool, deadHolder);
        QTemporaryDir dir;
        SingleInstance instance(QStringLiteral("ripwell"), dir.path());
        const QString lock = instance.lockPath();
        QString held = lock;
        if (deadHolder) {
            QProcess gone;
            gone.start(QStringLiteral("true"), {});
            QVERIFY(gone.waitForStarted());
            const qint64 deadPid = gone.processId();
            QVERIFY(gone.waitForFinished());
            // As an instance of this very program writes it.
            const QByteArray ourProgram = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
            writeFileBytes(lock, qtLockBytes(deadPid, ourProgram, QSysInfo::machineHostName().toUtf8()));
            held = lock + QStringLiteral(".rmlock");
        }
        QProcess holder;
        const auto stopHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished();
        });
        QVERIFY(holdFileWithAnotherProgram(held, holder));
        const QByteArray lockBytes = readFileBytes(lock);

        QVERIFY(!instance.claim());
        QVERIFY(!instance.isHeldByInstance());
        const Alert alert = instance.cantStartAlert();
        QCOMPARE(alert.title, QStringLiteral("Ripwell Can’t Open"));
        QVERIFY2(alert.message.contains(QStringLiteral("“flock”")), qPrintable(alert.message));
        QVERIFY2(alert.message.contains(QStringLiteral("process %1").arg(holder.processId())),
                 qPrintable(alert.message));
        QVERIFY2(alert.message.contains(QStringLiteral("“%1”").arg(held)), qPrintable(alert.message));
        QCOMPARE(readFileBytes(lock), lockBytes);
        QCOMPARE(fileTypeAt(held), mode_t(S_IFREG));
    }

    void hostileLocksGiveTheWindowOrAReason_data() { addHostileLockRows(); }

    // Whatever is at the lock's path, a start answers at once: it runs, its lock taken and
    // whatever was there kept aside with its bytes, or it knows why it can't and says who holds
    // the lock. Only a lock of a process that is gone is removed.
    void hostileLocksGiveTheWindowOrAReason()
    {
        QFETCH(int, hostile);
        const auto kind = HostileLock(hostile);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("notes.txt"));
        SingleInstance instance(QStringLiteral("ripwell"), dir.path());
        const QString lock = instance.lockPath();
        QProcess holder;
        const auto stopHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished();
        });
        QVERIFY(placeHostileLock(kind, lock, target, holder));
        const QByteArray lockBytes =
            kind == HostileLock::heldByAnotherProgram ? readFileBytes(lock) : hostileLockBytes(kind);

        QElapsedTimer answered;
        answered.start();
        const bool claimed = instance.claim();
        QVERIFY2(answered.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(answered.elapsed())));

        if (isHeldLock(kind)) {
            QVERIFY(!claimed);
            // Nobody to hand over to: the person is told who holds the lock.
            QVERIFY(!instance.isHeldByInstance());
            const Alert alert = instance.cantStartAlert();
            QVERIFY(!alert.title.isEmpty());
            QVERIFY(alert.message.contains(lock));
            if (kind == HostileLock::heldByAnotherProgram) {
                QVERIFY(alert.message.contains(QStringLiteral("“sleep”")));
                QVERIFY(alert.message.contains(QString::number(holder.processId())));
            } else {
                QVERIFY(alert.message.contains(QStringLiteral("“elsewhere.example.org”")));
            }
            QCOMPARE(readFileBytes(lock), lockBytes);
            return;
        }

        QVERIFY(claimed);
        SingleInstance second(QStringLiteral("ripwell"), dir.path());
        QVERIFY(!second.claim());
        QSignalSpy activations(&instance, &SingleInstance::activationRequested);
        QVERIFY(activateFromAnotherThread(dir.path(), "again"));
        QTRY_COMPARE(activations.size(), 1);
        if (kind == HostileLock::killedHolderFifoHelper) {
            QCOMPARE(fileTypeAt(lock + QStringLiteral(".rmlock.corrupt")), mode_t(S_IFIFO));
            return;
        }
        const QString aside = lock + QStringLiteral(".corrupt");
        QCOMPARE(fileTypeAt(aside), fileTypeOf(kind));
        if (!lockBytes.isEmpty()) {
            QVERIFY(::chmod(QFile::encodeName(aside).constData(), 0600) == 0);
            QCOMPARE(readFileBytes(aside), lockBytes);
        }
        if (kind == HostileLock::link)
            QCOMPARE(readFileBytes(target), QByteArray("the user's own file\n"));
    }

    void whatStandsAtTheGuardKeepsItsBytes_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("user's file, hard-linked") << "hard link";
        QTest::newRow("link to a user's file") << "link";
        QTest::newRow("dangling link") << "dangling link";
        QTest::newRow("FIFO") << "FIFO";
        QTest::newRow("folder") << "folder";
    }

    // The file that keeps two starts from judging the lock at once is only ever opened for its
    // lock: whatever stands at its name (a second name of a user's file, a link, a FIFO, a folder)
    // keeps its bytes and its kind, nothing is made where a link leads, and the program starts.
    void whatStandsAtTheGuardKeepsItsBytes()
    {
        QFETCH(QString, obstacle);
        QTemporaryDir dir;
        SingleInstance instance(QStringLiteral("ripwell"), dir.path());
        const QString guard = instance.lockPath() + QStringLiteral(".guard");
        const QString users = dir.filePath(QStringLiteral("notes.txt"));
        const QByteArray bytes("the user's own file\n");
        if (obstacle == QLatin1String("hard link") || obstacle == QLatin1String("link"))
            writeFileBytes(users, bytes);
        if (obstacle == QLatin1String("hard link"))
            QCOMPARE(::link(QFile::encodeName(users).constData(), QFile::encodeName(guard).constData()), 0);
        else if (obstacle == QLatin1String("link") || obstacle == QLatin1String("dangling link"))
            QVERIFY(QFile::link(users, guard));
        else if (obstacle == QLatin1String("FIFO"))
            QCOMPARE(::mkfifo(QFile::encodeName(guard).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(guard + QStringLiteral("/inside")));
        const mode_t type = fileTypeAt(guard);

        QVERIFY(instance.claim());
        SingleInstance second(QStringLiteral("ripwell"), dir.path());
        QVERIFY(!second.claim());

        QCOMPARE(fileTypeAt(guard), type);
        if (obstacle == QLatin1String("dangling link"))
            QCOMPARE(fileTypeAt(users), mode_t(0));
        else if (obstacle != QLatin1String("FIFO") && obstacle != QLatin1String("folder"))
            QCOMPARE(readFileBytes(users), bytes);
        if (obstacle == QLatin1String("hard link"))
            QCOMPARE(readFileBytes(guard), bytes);
        if (obstacle == QLatin1String("folder"))
            QVERIFY(QFileInfo(guard + QStringLiteral("/inside")).isDir());
    }

    void whatIsAtTheSocketPathGivesWay_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder") << "folder";
        QTest::newRow("FIFO") << "FIFO";
        QTest::newRow("file with data") << "file with data";
        QTest::newRow("killed instance's socket") << "socket";
    }

    // The instance listens whatever a killed instance or another program left at the socket's
    // path, so that later starts reach it; a socket is removed, anything else kept aside.
    void whatIsAtTheSocketPathGivesWay()
    {
        QFETCH(QString, obstacle);
        QTemporaryDir dir;
        SingleInstance instance(QStringLiteral("ripwell"), dir.path());
        const QString socket = instance.socketPath();
        const QByteArray bytes("someone's notes\n");
        if (obstacle == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(socket + QStringLiteral("/inside")));
        else if (obstacle == QLatin1String("FIFO"))
            QCOMPARE(::mkfifo(QFile::encodeName(socket).constData(), 0600), 0);
        else if (obstacle == QLatin1String("socket"))
            QVERIFY(placeSocketFile(socket));
        else
            writeFileBytes(socket, bytes);
        const mode_t type = fileTypeAt(socket);

        QVERIFY(instance.claim());
        SingleInstance second(QStringLiteral("ripwell"), dir.path());
        QVERIFY(!second.claim());
        QSignalSpy activations(&instance, &SingleInstance::activationRequested);
        QVERIFY(activateFromAnotherThread(dir.path(), "again"));
        QTRY_COMPARE(activations.size(), 1);

        const QString aside = socket + QStringLiteral(".corrupt");
        QCOMPARE(fileTypeAt(aside), obstacle == QLatin1String("socket") ? mode_t(0) : type);
        if (obstacle == QLatin1String("file with data"))
            QCOMPARE(readFileBytes(aside), bytes);
        if (obstacle == QLatin1String("folder"))
            QVERIFY(QFileInfo(aside + QStringLiteral("/inside")).isDir());
    }

    void tokenComesFromTheLauncher()
    {
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qputenv("DESKTOP_STARTUP_ID", "x11-startup_TIME123");
        QCOMPARE(SingleInstance::activationTokenFromEnvironment(), QByteArray("x11-startup_TIME123"));
        qputenv("XDG_ACTIVATION_TOKEN", "wayland-token");
        QCOMPARE(SingleInstance::activationTokenFromEnvironment(), QByteArray("wayland-token"));
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
