#pragma once

#include <QByteArray>

#include <optional>

namespace ripwell {

// The bytes of an open file, read and written whole through its descriptor.

// Reads the rest of `fd`, but never more than `maxSize` + 1 bytes: a result larger than `maxSize`
// tells a file too large (or one that grew while it was read) from one that fits, without reading
// what lies past the limit. `expectedSize` (the file's size when it was opened) sizes the buffer
// at once. Nothing when a read fails, errno then telling why.
std::optional<QByteArray> readUpTo(int fd, qint64 expectedSize, qint64 maxSize);

// Writes all `length` bytes of `data`, going on after an interrupted or partial write. False when
// a write fails, errno then telling why.
bool writeAll(int fd, const char *data, qint64 length);

} // namespace ripwell
