#pragma once

#include "platform/MountTable.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ripwell {

// A library folder remembered so that it can be found again when its drive comes back under
// another mount point: the folder's path, and the UUID of its file system with the folder's path
// inside that file system; and the mount point it lies under, so that a folder whose drive or
// share is gone is known as out of reach, not as empty. Stored as bytes (a small JSON object).
struct FolderBookmark {
    // The file system the folder lies on, where that isn't the root file system.
    struct Volume {
        QString mountPoint;
        QString type;
        QString source;
        bool operator==(const Volume &) const = default;
    };

    QString path;
    std::optional<QString> uuid;  // none for a folder on a network share or without a UUID
    QString innerPath;            // the folder's path inside its file system; empty without a UUID
    std::optional<Volume> volume; // none on the root file system, and in bookmarks made before it was recorded

    bool operator==(const FolderBookmark &) const = default;

    // Records `folder` (an absolute path) as it is mounted now. Fails (none) for a relative or
    // empty path.
    static std::optional<FolderBookmark> make(const QString &folder, const MountTable &mounts);

    QByteArray toData() const;
    // None when the bytes hold no readable path.
    static std::optional<FolderBookmark> fromData(const QByteArray &data);

    struct Resolution {
        QString path;         // the folder as it is reachable now; it exists
        bool isStale = false; // the folder is no longer at the recorded path
        bool operator==(const Resolution &) const = default;
    };
    // Where the folder is now: where its file system is mounted, joined with the inner path; by
    // the recorded path alone without a UUID, and then only while its volume is there. None when
    // that folder doesn't exist. Blocking.
    std::optional<Resolution> resolve(const MountTable &mounts) const;

    // Whether the recorded volume is not mounted at its mount point now, or another file system
    // is (an automounter's own mount where the share was, another drive): the recorded path then
    // leads to the bare mount-point folder. False without a recorded volume.
    bool isVolumeAway(const MountTable &mounts) const;
};

// Whether a folder lies on a removable or separate file system, so that its drive may come and
// go: under one of the usual mount folders, or on another device than `homePath` (the folder's
// nearest existing ancestor is compared when the folder itself is gone). Blocking.
bool isOnSeparateVolume(const QString &folder, const QString &homePath);

} // namespace ripwell
