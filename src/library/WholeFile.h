#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct stat;

namespace ripwell {

// The library's own small files (manifest, statistics, index, thumbnails) are read and replaced
// whole, and never through a symbolic link: a link placed where one of them belongs could
// otherwise turn a file elsewhere into JSON.

// The largest own file and the largest cover.jpg that are read; anything bigger is not ours.
inline constexpr qint64 kMaxOwnFileSize = 64 * 1024 * 1024;
inline constexpr qint64 kMaxCoverFileSize = 64 * 1024 * 1024;

// Opens a regular file for reading, never for writing, without following a symbolic link in its
// last component and without blocking: a FIFO of that name is refused before it could stop the
// reader. The descriptor (close-on-exec), or -1 when the file is missing, a link, not a regular
// file or cannot be opened. `st`, when given, receives the file's attributes.
int openRegularFileForReading(const QString &path, struct stat *st = nullptr);

// The bytes of a regular file of at most `maxSize` bytes; nothing when it is missing, a symbolic
// link (the last component is not followed), not a regular file, larger, or cannot be read.
std::optional<QByteArray> readWholeFile(const QString &path, qint64 maxSize = kMaxOwnFileSize);

// Replaces the file with `content`: written to a new file in the same folder, flushed, then
// renamed over the name, so a reader sees the old file or the new one and never a part, and a
// symbolic link of that name is replaced itself, its target left alone. False on any failure,
// the old file left as it was. Without `synced` the content is not waited for: the caller makes
// it durable later with syncFileSystemOf, before anything that names the file is written.
bool writeFileAtomically(const QString &path, const QByteArray &content, bool synced = true);
// The same for the file `name` of the open folder `folder` (a descriptor), which is never looked
// up again by its path.
bool writeFileAtomically(int folder, const QString &name, const QByteArray &content, bool synced = true);
// Keeps whole the regular file at `path`, a name of the library's own whose content could not be
// read as what it should be (damaged, too large, or somebody's file of that name): it is set
// aside as "<path>.corrupt" (see setAside) before a new file takes the name, since what it held
// may be the user's and nothing proves a copy of it exists elsewhere. True when no file is there
// (a link is replaced itself by the write, never its target); false when one is there and can't
// be moved, or lies in a system folder, and then nothing may be written over it.
bool keepAsideUnreadFile(const QString &path);
// Whether `name` is a temporary name writeFileAtomically gives a file whose own name `isFinalName`
// accepts: what a crash can leave of it.
bool isTemporaryNameOf(const QString &name, bool (*isFinalName)(const QString &));

// Waits until everything written to the file system that holds `folder` is on the device; one
// wait for many files written with writeFileAtomically(…, false). Nothing when `folder` is missing.
void syncFileSystemOf(const QString &folder);

} // namespace ripwell
