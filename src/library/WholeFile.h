#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ripwell {

// The library's own small files (manifest, statistics, index) are read and replaced whole.

// The bytes of a regular file; nothing when it is missing, not a file or cannot be read.
std::optional<QByteArray> readWholeFile(const QString &path);

// Replaces the file with `content` through a temporary file renamed into place, so a reader sees
// the old file or the new one and never a part. False on any failure, the old file left as it was.
bool writeFileAtomically(const QString &path, const QByteArray &content);

} // namespace ripwell
