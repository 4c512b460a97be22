#pragma once

// What a crash, another program or a hostile world can leave where a lock file belongs, for the
// tests of the locks that guard the program and its settings.

#include <QByteArray>
#include <QList>
#include <QString>

class QProcess;

#include <sys/types.h>

namespace ripwell::testsupport {

enum class LockObstacle { fifo, danglingLink, linkToFile, emptyFile, folder };

// Adds the column "obstacle" (a LockObstacle as int) and one named row per kind of obstacle to
// the current test's data table.
void addLockObstacleRows();

// Puts `obstacle` at `path`; a link points at `target` (made a file with `targetBytes` for
// linkToFile). False when it can't be made.
bool placeLockObstacle(LockObstacle obstacle, const QString &path, const QString &target,
                       const QByteArray &targetBytes = QByteArrayLiteral("the user's own file\n"));

// The type bits of what is at `path`, a last link not followed; 0 when nothing is there.
mode_t fileTypeAt(const QString &path);

// The type an obstacle leaves when it is set aside (what lstat sees).
mode_t fileTypeOf(LockObstacle obstacle);

// What another program, another computer or a hostile world can put at a lock's path.
enum class HostileLock {
    heldByAnotherProgram,  // a lock as QLockFile writes it, naming a live process of another program
    anotherHostsFreshLock, // a lock as QLockFile writes it, made a moment ago on another computer
    text,                  // someone's notes
    lockLikeText,          // notes that read like the three lines of an old Qt's lock
    randomBytes,           // 1 MiB of anything
    fifo,
    link, // a link to someone's file
    folder,
    socket,
    unreadable,             // a file with data and no read permission (root reads it all the same)
    killedHolderFifoHelper, // a killed process's lock, and a FIFO at "<lock>.rmlock"
};

// Adds the column "hostile" (a HostileLock as int) and one named row per kind to the current
// test's data table.
void addHostileLockRows();

// Puts `kind` at `path`; a link points at `target`, which is made a file with the user's bytes.
// For heldByAnotherProgram, `holder` is started: a process that lives until it is killed. False
// when it can't be made.
bool placeHostileLock(HostileLock kind, const QString &path, const QString &target, QProcess &holder);

// Whether `kind` is a lock that a live process or another computer holds.
bool isHeldLock(HostileLock kind);

// The bytes placeHostileLock() writes at the path itself for `kind` (empty when it writes none).
QByteArray hostileLockBytes(HostileLock kind);

// The type bits placeHostileLock() leaves at the path for `kind` (what lstat sees).
mode_t fileTypeOf(HostileLock kind);

// A lock in QLockFile's form: `pid`, `program` and `host`, then this machine's and this boot's
// IDs, one to a line.
QByteArray qtLockBytes(qint64 pid, const QByteArray &program, const QByteArray &host);

// Has another program (util-linux's "flock") hold a lock on the file at `path`, as QLockFile
// holds its file, making it empty when nothing is there. The program holds it until `holder`'s
// input is closed or it is killed; false when it didn't take the lock.
bool holdFileWithAnotherProgram(const QString &path, QProcess &holder);

// Binds a Unix socket at `path` and closes it, leaving the socket file. False when it can't.
bool placeSocketFile(const QString &path);

} // namespace ripwell::testsupport
