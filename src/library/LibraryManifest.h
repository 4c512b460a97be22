#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace ripwell {

// The manifest ".ripwell-library.json" in the library folder: the album folders ripped here.
struct LibraryManifest {
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    QStringList albums; // relative to the library folder, "/" between levels; "" = the library folder

    bool operator==(const LibraryManifest &) const = default;

    static QString fileName();

    // Pretty-printed, keys sorted, " : " between key and value, slashes written plainly.
    QByteArray encode() const;
    // "albums" must be an array of strings; a missing or non-integer version reads as 1. The
    // entries are taken as written; read() is what filters them.
    static std::optional<LibraryManifest> decode(const QByteArray &json);

    // The manifest in `root`, or nothing when it is missing, unreadable or does not decode. The file
    // is outside input: entries that do not name a folder inside the library (absolute,
    // "."/".."/empty components, NUL) are dropped.
    static std::optional<LibraryManifest> read(const QUrl &root);

    // Replaces the manifest in `root` atomically; true when written.
    bool write(const QUrl &root) const;
};

} // namespace ripwell
