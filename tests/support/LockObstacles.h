#pragma once

// What a crash, another program or a hostile world can leave where a lock file belongs, for the
// tests of the locks that guard the program and its settings.

#include <QList>
#include <QString>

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

} // namespace ripwell::testsupport
