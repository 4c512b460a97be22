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

} // namespace ripwell
