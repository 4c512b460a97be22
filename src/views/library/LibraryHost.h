#pragma once

#include "library/LibraryAlbum.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace ripwell {

class LibraryModel;
class LibraryStats;
class PlayerModel;

// What the library screen, the album page and the player bar need of the application around
// them: the library's state, the statistics and the player, the open album, the library
// folder's name, the reconnect, and the hand-offs to the desktop. The application binds it to
// its model; tests and the gallery give stand-ins. Main thread only.
class LibraryHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~LibraryHost() override;

    // --- The library (as LibraryModel tells it) ---
    virtual const QList<LibraryAlbum> &albums() const = 0;
    virtual bool isOffline() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool showsProgress() const = 0;
    virtual qint64 filesFound() const = 0;
    virtual qint64 albumsRead() const = 0;
    virtual qint64 albumsToRead() const = 0;

    virtual LibraryStats &stats() const = 0;
    virtual PlayerModel &player() const = 0;

    // The folder path of the album whose page is open. Setting the value it holds notifies
    // nobody.
    virtual std::optional<QString> openAlbumID() const = 0;
    virtual void setOpenAlbumID(const std::optional<QString> &id) = 0;

    // The library folder as the user reads it ("Music/CD Rips", "~/Music/Other").
    virtual QString destinationDisplayPath() const = 0;

    // "Try Again": starts restoring the library folder and reads the library again when the folder
    // came back. While a restore runs, another retry does nothing; the application decides that.
    virtual void retryLibrary() = 0;

    // The hand-offs. Each returns at once and reports its own failures.
    virtual void addAlbumToMusic(const LibraryAlbum &album) = 0;
    // Opens the MP3 files among `tracks` in the tag editor; the library is read again once the
    // editor has them.
    virtual void openInTagEditor(const QList<QUrl> &tracks) = 0;
    // Shows the items (absolute paths) selected in the file manager.
    virtual void reveal(const QStringList &paths) = 0;

signals:
    void albumsChanged();
    // isOffline or isLoading changed.
    void libraryStateChanged();
    // showsProgress or one of the counters changed.
    void progressChanged();
    void openAlbumIDChanged();
    void destinationDisplayPathChanged();
};

// The library part of a host, read from a LibraryModel.
class LibraryModelHost : public LibraryHost {
    Q_OBJECT

public:
    LibraryModelHost(LibraryModel &library, LibraryStats &stats, PlayerModel &player, QObject *parent = nullptr);

    const QList<LibraryAlbum> &albums() const override;
    bool isOffline() const override;
    bool isLoading() const override;
    bool showsProgress() const override;
    qint64 filesFound() const override;
    qint64 albumsRead() const override;
    qint64 albumsToRead() const override;
    LibraryStats &stats() const override { return m_stats; }
    PlayerModel &player() const override { return m_player; }

    LibraryModel &library() const { return m_library; }

private:
    LibraryModel &m_library;
    LibraryStats &m_stats;
    PlayerModel &m_player;
};

} // namespace ripwell
