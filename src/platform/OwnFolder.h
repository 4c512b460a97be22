#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace ripwell {

// A folder of the program's own (its caches, their thumbnails, the pictures it hands to the
// desktop), held open while it is used. The folders above it belong to the user or the system and
// are followed as the system follows them (the user's cache folder may well be a link to another
// drive). Each level that is the program's own is opened by itself, from the one above, without
// following a symbolic link: a link the user put there, to the pictures or to anything else, never
// leads a removal, a write or a change of mode into the folder it points to, at any level.
//
// Which levels are the program's own: every level below the user's cache folder when the path lies
// in it (~/.cache/ripwell/Library/Covers: "ripwell", "Library" and "Covers"); elsewhere, a folder
// the caller chose, the last `levelsOutside`.
class OwnFolder {
public:
    enum class Mode {
        // Opened only when every level is there and is a folder of the user's; otherwise the
        // folder is not open and nothing is changed.
        existing,
        // Missing levels are made; a level where a link, a file or a folder of another user stands
        // is set aside ("<name>.corrupt", as settings and locks are) and made anew, never emptied.
        create,
    };

    // Whether a name is one the program gives its own files in that folder.
    using NameRule = bool (*)(const QString &name);

    OwnFolder(const QString &path, Mode mode, int levelsOutside = 1);
    ~OwnFolder();
    OwnFolder(const OwnFolder &) = delete;
    OwnFolder &operator=(const OwnFolder &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The open folder's descriptor, for the *at() calls; -1 when not open. Owned by this object.
    int descriptor() const { return m_fd; }
    const QString &path() const { return m_path; }

    struct File {
        QString name; // carried bytes and all
        qint64 size = 0;
    };
    // The regular files here (not links, folders or anything else) whose names `isOwnName` accepts.
    QList<File> files(NameRule isOwnName) const;
    // The regular file `name` (not a link), when it is there.
    bool hasFile(const QString &name, qint64 *size = nullptr) const;
    // Removes `name` when `isOwnName` accepts it and it is a regular file; a link, a folder or
    // anything else of that name stays. True when it is gone.
    bool removeFile(const QString &name, NameRule isOwnName) const;
    // Changes the mode of this folder itself, never of what a link leads to.
    bool setPermissions(mode_t mode) const;

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace ripwell
