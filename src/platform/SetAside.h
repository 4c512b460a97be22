#pragma once

#include <QString>

#include <optional>

namespace ripwell {

// Renames whatever is at `path` (a file, a folder, a FIFO, a link: the link itself, never its
// target) to "<path>.corrupt", or the first free "<path>.corrupt.N", never replacing an earlier
// one. The new name; none when it can't be moved.
std::optional<QString> setAside(const QString &path);
// The same for the entry `name` of the open folder `folder`, renamed within it; the new name.
std::optional<QString> setAsideIn(int folder, const QString &name);

// Makes the path of a lock file safe to hand to QLockFile, which follows links, opens what it
// finds for reading (a FIFO blocks it for good) and waits for ever on a lock that names no process.
// What is there is looked at without following a link and without blocking:
// - nothing, or a lock exactly as QLockFile writes it (the holder's process ID, program, host and
//   the machine's IDs, one to a line): left to QLockFile, which tells a live holder from a dead one;
// - an empty file that no process holds (a crash between making the lock and writing it): removed;
//   an empty file that a process holds is that process's lock in the making, and left;
// - anything else (a file with any other bytes, one that can't be read, a FIFO, a socket, a
//   device, a folder, a link to anything or nothing): set aside, never deleted.
// The same goes for "<lock>.rmlock", the lock QLockFile takes before it removes a stale one, and
// for that one's own.
// False when something that is no lock stays at one of these paths; the lock is then not to be
// taken.
bool makeLockPathSafe(const QString &lockPath);

// Keeps the starts of this program from judging and taking the lock at `lockPath` at the same
// moment. QLockFile makes its file first and locks it a moment later; a start that looked in
// between would find an empty file nobody holds, take it for what a crash left and remove it,
// and both starts would run. So each start holds "<lock>.guard" (a lock of the system's own,
// whose file is made once and never removed, written or truncated) from before it looks at the
// lock until its own lock is made or found held. It waits for the guard at most
// `waitMilliseconds`; when it can't be had (something that is no file is there, or another
// program keeps it), the start goes on without it, as it did before there was a guard.
class LockPathGuard {
public:
    explicit LockPathGuard(const QString &lockPath, int waitMilliseconds = 3000);
    ~LockPathGuard();
    LockPathGuard(const LockPathGuard &) = delete;
    LockPathGuard &operator=(const LockPathGuard &) = delete;

private:
    int m_fd = -1;
};

} // namespace ripwell
