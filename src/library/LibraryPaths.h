#pragma once

#include "platform/LocalPaths.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace ripwell {

// The URL of `relative` below `root`: the root itself for "", else root + "/" + relative.
QUrl childUrl(const QUrl &root, const QString &relative);

// The file-system path of the file `name` in `folder`.
QString filePathIn(const QUrl &folder, const QString &name);

// Whether the URL names an existing folder (a link to one counts).
bool isExistingFolder(const QUrl &folder);

// The path of `url` relative to `base` ("/" between levels) after resolving "." and "..";
// "" when both are the same folder; nothing when `url` does not lie inside `base`.
std::optional<QString> relativePath(const QUrl &url, const QUrl &base);

// True for a relative folder path written the way the library writes them: "" (the library
// folder itself), or components joined by "/" that are neither empty, "." nor "..", with no NUL,
// and not absolute. A symbolic link on the way is the user's own arrangement and is followed; the
// whole-tree listing is what never descends into one.
bool isSafeRelativePath(const QString &relative);

// A single path component: not empty, ".", "..", no "/" and no NUL. A backslash is an ordinary
// character in a file name here ("AC\DC").
bool isPlainFileName(const QString &name);

// Whether a folder, links resolved, is "/" or belongs to the operating system (/etc, /usr and
// the like, or a folder below one of them): never a music library, and never a place for the
// program's own files, even when a library folder that is a link leads there.
bool isSystemFolder(const QString &path);

// Seconds between 1970-01-01 and 2001-01-01, the epoch of the library's time stamps.
inline constexpr double referenceDateOffset = 978307200.0;

} // namespace ripwell
