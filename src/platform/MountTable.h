#pragma once

// The mounted file systems as the kernel lists them, and the words of its tables.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace ripwell {

// A field of the kernel's mount tables or of fstab, where a space, tab, line feed or backslash of
// a path is written as a backslash and three octal digits ("My\040Drive"), as a path. A backslash
// without three such digits stays as it is.
QString unescapeMountField(const QByteArray &field);

// Whether `path` is `folder` or lies inside it; both clean and absolute ("/" holds every path).
bool isAtOrBelow(const QString &path, const QString &folder);

// The mounted file systems as the kernel lists them in /proc/self/mountinfo, with the UUIDs that
// /dev/disk/by-uuid gives their devices.
struct MountTable {
    struct Mount {
        QString device; // "major:minor"
        QString root;   // the folder of the file system that is mounted here ("/" for the whole)
        QString mountPoint;
        QString type;   // the file system's type ("ext4", "nfs4", "autofs")
        QString source; // what is mounted ("/dev/sdb1", "server:/export")
        bool operator==(const Mount &) const = default;
    };

    QList<Mount> mounts;                 // in the kernel's order: a later mount hides an earlier one
    QMap<QString, QString> deviceOfUUID; // file-system UUID -> "major:minor"

    // The mount whose mount point holds `path` most closely (the longest one), if any.
    std::optional<Mount> mountHolding(const QString &path) const;
    // The UUID whose device is `device`, if any.
    std::optional<QString> uuidOfDevice(const QString &device) const;

    // Parses the text of a mountinfo file (root and mount point made clean); unreadable lines are
    // skipped.
    static QList<Mount> parseMountInfo(const QByteArray &text);
    // The table of this process: reads the two places named above. Blocking (a hung mount can
    // stall it); empty where they can't be read.
    static MountTable current();
};

} // namespace ripwell
