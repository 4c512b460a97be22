#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace ripwell::fuzz {

// The fuzzer's input as bytes, without a copy; valid for the one run.
inline QByteArray inputBytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A folder of this process's own for the files a target reads or rewrites: in memory (/dev/shm)
// where there is one, removed when the process ends normally.
QString scratchFolder();

// Writes `contents` to `name` in the scratch folder, replacing what was there, and returns its path.
QString writeScratchFile(const QString &name, const QByteArray &contents);

} // namespace ripwell::fuzz
