#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QStringView>
#include <QString>
#include <QUrl>

class QFile;

namespace ripwell {

// Paths and names travel as the file system's own bytes. A byte that is not part of valid UTF-8
// (an old drive's "Bj\xf6rk.flac") is carried in the text as the lone surrogate U+DC00 + byte and
// turned back into that very byte on the way out, so every name reaches the system calls exactly
// as it was listed; valid UTF-8 reads as its text.
QByteArray encodedPath(const QString &path);
QString decodedPath(const QByteArray &path);
QString decodedPath(const char *path);
// Whether `bytes` are exactly encodedPath(path), found without building them.
bool isEncodingOf(QStringView path, QByteArrayView bytes);
// Equal hashes for a path and its bytes: hashOfEncoding(path) == hashOfBytes(encodedPath(path)).
size_t hashOfEncoding(QStringView path);
size_t hashOfBytes(QByteArrayView bytes);
// Whether the text carries such bytes.
bool hasCarriedBytes(const QString &path);
// The name as text to show: carried bytes appear as U+FFFD.
QString shownName(const QString &name);

// The URL of an absolute path; a carried byte stands in it percent-encoded, as in any file URL
// of a name that is not UTF-8. The same URL as QUrl::fromLocalFile otherwise.
QUrl fileUrl(const QString &path);

// The file-system path of a file URL in its standard form: "." and ".." resolved, repeated and
// trailing separators dropped ("/" stays "/"). "" for a URL that names no local file, so that
// another scheme's path is never taken for a file's. Bytes that are not UTF-8 are carried.
QString localPath(const QUrl &url);

// The last component of a file URL's path, carried bytes and all.
QString fileNameOf(const QUrl &url);

// Whether a path lies where removable and network volumes are mounted ("/Volumes/", "/media/",
// "/run/media/", "/mnt/", a desktop's network shares under "/run/user/<uid>/gvfs/"): a folder
// there is on a drive of its own, and missing when that drive is away.
bool isOnRemovableVolume(const QString &path);

// The file system asked and changed by a path's bytes. Qt's file classes (QFile, QFileInfo,
// QDir, QImageReader…) spell a path anew in UTF-8 and so open another, missing name when it
// carries bytes; a name that may come from a listing goes through these instead.

// Whether something of that name exists, a link followed (a dangling link counts as missing).
bool pathExists(const QString &path);
// Whether the name, a link followed, is a folder.
bool isFolder(const QString &path);
// Whether the name itself is taken: by a file, a folder or a link, dangling or not.
bool isNameTaken(const QString &path);
// The absolute path with every link resolved; "" when the name doesn't exist.
QString canonicalPath(const QString &path);
// Whether the path leads (links followed) to a device: a block or a character device node.
bool isDeviceNode(const QString &path);
// Makes the folder and any missing folder above it; true when it exists as a folder afterwards.
bool makeFolders(const QString &path);
// Removes a file or a link (never what it points to); true when it is gone.
bool removeFile(const QString &path);
// Opens the file into `file` (close-on-exec, closed with `file`); false, with errno set, when it
// cannot be opened. ReadOnly, WriteOnly and ReadWrite; a file to write must exist, or with
// NewOnly must not (it is made, never through a link).
bool openFile(QFile &file, const QString &path, QIODevice::OpenMode mode);

} // namespace ripwell
