/*
 * Puts things at a path where a lock file belongs, and tells tests what they should find there
 * afterwards. The LockObstacle and HostileLock functions are two separate sets, each with data
 * rows, a function that places a kind and a fileTypeOf overload. The expected types are stated
 * apart from the code that places the files, so a change to one switch has to be carried into the
 * others. A process that must stay alive runs in the caller's QProcess, which therefore has to
 * outlive the check.
 */
#include "support/LockObstacles.h"

#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTest>

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ripwell::testsupport {

void addLockObstacleRows()
{
    // The column holds an int, so a test fetches an int and casts it back to the enum.
    QTest::addColumn<int>("obstacle");
    QTest::newRow("FIFO") << int(LockObstacle::fifo);
    QTest::newRow("dangling link") << int(LockObstacle::danglingLink);
    QTest::newRow("link to a file") << int(LockObstacle::linkToFile);
    QTest::newRow("empty file") << int(LockObstacle::emptyFile);
    QTest::newRow("folder") << int(LockObstacle::folder);
}

bool placeLockObstacle(LockObstacle obstacle, const QString &path, const QString &target, const QByteArray &targetBytes)
{
    switch (obstacle) {
    case LockObstacle::fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case LockObstacle::danglingLink:
        // `target` is not created here, so the link dangles only if nothing is there already.
        return QFile::link(target, path);
    case LockObstacle::linkToFile:
        writeFileBytes(target, targetBytes);
        return QFile::link(target, path);
    case LockObstacle::emptyFile:
        writeFileBytes(path, QByteArray());
        return QFile::exists(path);
    case LockObstacle::folder:
        // The inner folder keeps the obstacle from being empty, so a plain rmdir at `path` fails.
        return QDir().mkpath(path + QStringLiteral("/inside"));
    }
    // Only a value outside the enum gets here, such as a wrong int cast from a data row.
    return false;
}

mode_t fileTypeAt(const QString &path)
{
    struct stat info { };
    // lstat answers S_IFLNK for a dangling link, where stat would fail and give 0. The mask drops
    // the permission bits, so a FIFO made with mode 0600 compares equal to S_IFIFO.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

mode_t fileTypeOf(LockObstacle obstacle)
{
    switch (obstacle) {
    case LockObstacle::fifo:
        return S_IFIFO;
    case LockObstacle::danglingLink:
    case LockObstacle::linkToFile:
        return S_IFLNK;
    case LockObstacle::emptyFile:
        return S_IFREG;
    case LockObstacle::folder:
        return S_IFDIR;
    }
    return 0;
}

void addHostileLockRows()
{
    QTest::addColumn<int>("hostile");
    QTest::newRow("held by another program") << int(HostileLock::heldByAnotherProgram);
    QTest::newRow("another computer's fresh lock") << int(HostileLock::anotherHostsFreshLock);
    QTest::newRow("text") << int(HostileLock::text);
    QTest::newRow("text like a lock") << int(HostileLock::lockLikeText);
    QTest::newRow("random bytes") << int(HostileLock::randomBytes);
    QTest::newRow("FIFO") << int(HostileLock::fifo);
    QTest::newRow("link to a file") << int(HostileLock::link);
    QTest::newRow("folder") << int(HostileLock::folder);
    QTest::newRow("socket") << int(HostileLock::socket);
    QTest::newRow("unreadable") << int(HostileLock::unreadable);
    QTest::newRow("killed holder, FIFO helper") << int(HostileLock::killedHolderFifoHelper);
}

QByteArray qtLockBytes(qint64 pid, const QByteArray &program, const QByteArray &host)
{
    // Each field ends in a newline, the last one too. An ID the system can't supply leaves an
    // empty line, so the other fields keep their places.
    return QByteArray::number(pid) + '\n' + program + '\n' + host + '\n' + QSysInfo::machineUniqueId() + '\n'
        + QSysInfo::bootUniqueId() + '\n';
}

// Destroying a QProcess kills its program, so `holder` has to live as long as the lock is needed.
bool holdFileWithAnotherProgram(const QString &path, QProcess &holder)
{
    // flock takes the lock before it runs the command, and with --close holds it itself, so the
    // lock goes with it; the shell ends when its input does.
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("--close"), path, QStringLiteral("-c"), QStringLiteral("echo locked; read line")});
    if (!holder.waitForStarted())
        return false;
    // A started process may still be waiting for the lock; only the echoed line proves that it has
    // it. The loop waits for a whole line, since output can arrive in pieces, and gives up when
    // the program ends or stays silent for 60 seconds.
    while (!holder.canReadLine()) {
        if (!holder.waitForReadyRead(60000))
            return false;
    }
    return holder.readLine() == "locked\n";
}

bool placeSocketFile(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    // The length check leaves at least one byte of the zeroed array free, so the name stays
    // null-terminated: with a sun_path of 108 bytes the longest name is 107.
    std::copy(name.begin(), name.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

QByteArray hostileLockBytes(HostileLock kind)
{
    switch (kind) {
    case HostileLock::text:
        return QByteArrayLiteral("Shopping: milk, bread\n12 eggs\n");
    case HostileLock::lockLikeText:
        // The first line parses as a process ID, and the other two stand where a program and a
        // host name would.
        return QByteArrayLiteral("3\nmilk\nbread\n");
    case HostileLock::randomBytes: {
        QByteArray bytes(1024 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same bytes on every call, so a test can compare the file with a
        // second call's result. fillRange counts 32-bit words: 1048576 / 4 = 262144 fills the
        // array with no byte left uninitialised.
        QRandomGenerator generator(20261217);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        return bytes;
    }
    case HostileLock::unreadable:
        return QByteArrayLiteral("4242\nsomeone's draft\n");
    case HostileLock::anotherHostsFreshLock:
        // None of the five lines is taken from this machine, so 4242 says nothing about a process
        // running here.
        return QByteArrayLiteral("4242\nripwell\nelsewhere.example.org\n0123456789abcdef0123456789abcdef\n"
                                 "01234567-89ab-cdef-0123-456789abcdef\n");
    default:
        return {};
    }
}

bool isHeldLock(HostileLock kind)
{
    // The killed holder's lock doesn't count, since its process has ended before the lock is
    // written.
    return kind == HostileLock::heldByAnotherProgram || kind == HostileLock::anotherHostsFreshLock;
}

bool placeHostileLock(HostileLock kind, const QString &path, const QString &target, QProcess &holder)
{
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case HostileLock::heldByAnotherProgram:
        // The process ends by itself after 600 seconds, so a test that needs a live holder has to
        // be done by then.
        holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        if (!holder.waitForStarted())
            return false;
        // The process ID exists only once the program has started, hence the wait before this.
        // `sleep` never opens the file: the bytes alone name it as the holder.
        writeFileBytes(path, qtLockBytes(holder.processId(), "sleep", QSysInfo::machineHostName().toUtf8()));
        return true;
    case HostileLock::anotherHostsFreshLock:
    case HostileLock::text:
    case HostileLock::lockLikeText:
    case HostileLock::randomBytes:
        writeFileBytes(path, hostileLockBytes(kind));
        return true;
    case HostileLock::unreadable:
        // The bytes go in before the mode is cleared; afterwards an ordinary user could no longer
        // open the file to write them.
        writeFileBytes(path, hostileLockBytes(kind));
        return ::chmod(name.constData(), 0) == 0;
    case HostileLock::fifo:
        return ::mkfifo(name.constData(), 0600) == 0;
    case HostileLock::link:
        writeFileBytes(target, QByteArrayLiteral("the user's own file\n"));
        return QFile::link(target, path);
    case HostileLock::folder:
        return QDir().mkpath(path + QStringLiteral("/inside"));
    case HostileLock::socket:
        return placeSocketFile(path);
    case HostileLock::killedHolderFifoHelper: {
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        if (!gone.waitForStarted())
            return false;
        // The ID is read while QProcess still has it, since processId() gives 0 once the program
        // has finished. Waiting for the end then makes sure the ID names a process that is gone.
        const qint64 pid = gone.processId();
        if (!gone.waitForFinished() || pid <= 0)
            return false;
        writeFileBytes(path, qtLockBytes(pid, "true", QSysInfo::machineHostName().toUtf8()));
        // This FIFO stands beside the lock, not in its place, so fileTypeOf still gives a regular
        // file for this kind.
        return ::mkfifo(QFile::encodeName(path + QStringLiteral(".rmlock")).constData(), 0600) == 0;
    }
    }
    return false;
}

mode_t fileTypeOf(HostileLock kind)
{
    switch (kind) {
    case HostileLock::fifo:
        return S_IFIFO;
    case HostileLock::link:
        return S_IFLNK;
    case HostileLock::folder:
        return S_IFDIR;
    case HostileLock::socket:
        return S_IFSOCK;
    // The remaining kinds are written as plain files. A kind added to the enum counts as one too
    // until it gets its own case.
    default:
        return S_IFREG;
    }
}

} // namespace ripwell::testsupport
