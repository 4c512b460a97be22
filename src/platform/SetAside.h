#pragma once

#include <QString>

#include <optional>

namespace ripwell {

// Renames whatever is at `path` (a file, a folder, a FIFO, a link: the link itself, never its
// target) to "<path>.corrupt", or the first free "<path>.corrupt.N", never replacing an earlier
// one. The new name; none when it can't be moved.
std::optional<QString> setAside(const QString &path);

// Makes the path of a lock file safe to hand to QLockFile, which follows links, opens what it
// finds for reading (a FIFO blocks it for good) and waits for ever on a lock that names no process.
// What is there is looked at without following a link and without blocking:
// - nothing, or a regular file that names its holder: left to QLockFile, which tells a live holder
//   from a dead one;
// - a regular file that names nobody (empty or unreadable: a crash between making the lock and
//   writing it) and that no process holds: removed;
// - anything else (a FIFO, a socket, a device, a folder, a link to anything or nothing): set aside.
// False when something that is no lock stays at the path; the lock is then not to be taken.
bool makeLockPathSafe(const QString &lockPath);

} // namespace ripwell
