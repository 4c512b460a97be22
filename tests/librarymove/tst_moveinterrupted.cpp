// A move killed at any moment loses nothing, and the next move cleans up after it. The test runs
// itself as the moving child process and kills it at chosen points; it also moves onto a FAT
// file system, where names differing only in letter case are one file.

#include "librarymove/LibraryMove.h"

#include "MoveFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace ripwell;
using namespace ripwell::LibraryMove;
using namespace movefixture;

namespace {

const char *childVariable = "RIPWELL_TEST_MOVE_CHILD";

// The child: moves `from` to `to` as the application does and, at the named point, says so and
// waits to be killed.
int runChild(const QString &from, const QString &to, const QString &stopAt)
{
    const auto stopHere = [&](const char *point) {
        if (stopAt != QLatin1String(point))
            return;
        std::printf("stopped\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    };
    try {
        if (auto failure = checkDestination(QUrl::fromLocalFile(to), QUrl::fromLocalFile(from)))
            throw *failure;
        Control control;
        const Plan plan = makePlan(QUrl::fromLocalFile(from), QUrl::fromLocalFile(to), std::nullopt, control);
        control.afterCopying = [&] { stopHere("between phases"); };
        const Receipt receipt = perform(plan, control, [&](const Progress &progress) {
            if (progress.phase == Phase::copying && progress.filesDone == 0)
                stopHere("copy start");
            if (progress.phase == Phase::verifying && progress.bytesDone > 0)
                stopHere("verifying");
        });
        removeOriginals(plan, receipt, [&](const Progress &progress) {
            if (progress.filesDone > 0)
                stopHere("removing");
        });
    } catch (const Failure &failure) {
        std::printf("%s\n", failure.what());
        return 1;
    }
    return 0;
}

// Runs a program with its output discarded; its exit code, or -1 when it did not run.
int runQuietly(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace

class TestMoveInterrupted : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Runs the child to its end, or until it stops at `stopAt` and is killed there.
    bool runMove(const QString &from, const QString &to, const QString &stopAt, QString *output = nullptr)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {from, to, stopAt});
        if (!child.waitForStarted())
            return false;
        QByteArray said;
        if (!stopAt.isEmpty()) {
            while (!said.contains("stopped\n") && child.state() == QProcess::Running)
                if (child.waitForReadyRead(120000))
                    said += child.readAllStandardOutput();
            if (!said.contains("stopped\n"))
                return false;
            child.kill();
        }
        child.waitForFinished(120000);
        said += child.readAllStandardOutput();
        if (output)
            *output = QString::fromUtf8(said);
        return stopAt.isEmpty() ? child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                                : child.exitStatus() == QProcess::CrashExit;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void killedAtAnyMoment_data()
    {
        QTest::addColumn<QString>("stopAt");
        QTest::newRow("before the first copy") << "copy start";
        QTest::newRow("all copied, nothing checked") << "between phases";
        QTest::newRow("inside the first check") << "verifying";
        QTest::newRow("after the first removal") << "removing";
    }

    void killedAtAnyMoment()
    {
        QFETCH(QString, stopAt);
        const QString lib = m_dir.path() + QStringLiteral("/Library");
        const QString dest = m_dir.path() + QStringLiteral("/Dest");
        QDir(lib).removeRecursively();
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        put(lib, QStringLiteral("Artist/Album/01.mp3"), bytes(3 * blockSize + 1, 'a'));
        put(lib, QStringLiteral("Artist/Album/02.mp3"), bytes(blockSize / 2, 'b'));
        put(lib, QStringLiteral("Artist/Album/cover.jpg"), bytes(5000, 'c'));
        put(lib, QStringLiteral("Other/03.flac"), bytes(2 * blockSize, 'd'));
        const auto original = tree(lib);

        QVERIFY(runMove(lib, dest, stopAt));

        // Every file is whole in the library, or (once removal began) whole in the new folder.
        const auto left = tree(lib);
        const auto copied = tree(dest);
        for (auto it = original.begin(); it != original.end(); ++it) {
            if (left.contains(it.key()))
                QCOMPARE(left.value(it.key()), it.value());
            else
                QCOMPARE(copied.value(it.key()), it.value());
        }
        QCOMPARE(left.size() < original.size(), stopAt == QLatin1String("removing"));

        // What a kill in the middle of a copy leaves: a temporary file beside the copies.
        put(dest, QStringLiteral("Artist/Album/") + makeTemporaryName(), bytes(1000, 'x'));

        QString said;
        QVERIFY2(runMove(lib, dest, QString(), &said), qPrintable(said));
        QCOMPARE(tree(dest), original);
        QVERIFY(temporaries(dest).isEmpty());
        QVERIFY(!QFileInfo::exists(lib));
    }

    void caseInsensitiveDestination_data()
    {
        QTest::addColumn<char>("secondSeed");
        QTest::newRow("different content") << 'b';
        // Identical bytes: both names would reach the one copy, and the second original would go
        // with no copy of its own name.
        QTest::newRow("same content") << 'a';
    }

    void caseInsensitiveDestination()
    {
        QFETCH(char, secondSeed);
        const QString image = m_dir.path() + QStringLiteral("/fat.img");
        const QString mountPoint = m_dir.path() + QStringLiteral("/fat");
        QDir().mkpath(mountPoint);
        // A skip counts as a pass, so the row skips only where no FAT file system can be
        // mounted at all: by a user, or in a kernel without the driver (which the attempt to
        // mount would have loaded). Anything else that stops it fails it.
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/usr/sbin", "/sbin"});
        QVERIFY2(!mkfs.isEmpty(), "mkfs.vfat is not installed (dosfstools), so no FAT file system can be made");
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(32 * 1024 * 1024));
        file.close();
        QCOMPARE(runQuietly(mkfs, {QStringLiteral("-n"), QStringLiteral("RIPWELL"), image}), 0);
        if (runQuietly(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint})
            != 0) {
            if (::geteuid() != 0)
                QSKIP("a FAT file system can be mounted only by root");
            QFile known(QStringLiteral("/proc/filesystems"));
            QVERIFY(known.open(QIODevice::ReadOnly));
            QVERIFY2(!known.readAll().contains("\tvfat\n"),
                     "the kernel has a FAT driver, yet the image could not be mounted");
            QSKIP("this kernel has no FAT driver");
        }
        struct Unmount {
            QString point;
            ~Unmount() { runQuietly(QStringLiteral("umount"), {point}); }
        } unmount{mountPoint};

        const QString lib = m_dir.path() + QStringLiteral("/CaseLibrary");
        QDir(lib).removeRecursively();
        const QString dest = mountPoint + QStringLiteral("/Music");
        QDir().mkpath(dest);
        put(lib, QStringLiteral("Album/A.mp3"), bytes(4000, 'a'));
        put(lib, QStringLiteral("Album/a.mp3"), bytes(4000, secondSeed));
        const auto original = tree(lib);
        QString said;
        runMove(lib, dest, QString(), &said);
        QCOMPARE(tree(lib), original);
        QVERIFY2(said.contains(QStringLiteral("is already in that folder")), qPrintable(said));
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(childVariable) && argc == 4) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                        QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestMoveInterrupted test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_moveinterrupted.moc"
