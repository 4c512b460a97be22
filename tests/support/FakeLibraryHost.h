#pragma once

// A stand-in for the application around the library screens: a real player over the silent
// backend, real statistics, and a library state the caller sets directly. It records the
// hand-offs and retries it is asked for instead of doing them. Header only: it is used by the
// view tests and the screen gallery, which link the views.

#include "library/LibraryStats.h"
#include "support/PlayerRig.h"
#include "views/library/LibraryHost.h"

#include <QTemporaryDir>

namespace ripwell::testsupport {

class FakeLibraryHost : public LibraryHost {
public:
    explicit FakeLibraryHost(QObject *parent = nullptr) : LibraryHost(parent) { }

    // --- The state the views read; each setter notifies like the real models ---
    void setAlbums(const QList<LibraryAlbum> &value)
    {
        m_albums = value;
        emit albumsChanged();
    }
    void setOffline(bool value)
    {
        m_isOffline = value;
        emit libraryStateChanged();
    }
    void setLoading(bool value)
    {
        m_isLoading = value;
        emit libraryStateChanged();
    }
    void setProgress(bool shows, qint64 files, qint64 read, qint64 toRead)
    {
        m_showsProgress = shows;
        m_filesFound = files;
        m_albumsRead = read;
        m_albumsToRead = toRead;
        emit progressChanged();
    }
    void setDisplayPath(const QString &path)
    {
        m_displayPath = path;
        emit destinationDisplayPathChanged();
    }

    const QList<LibraryAlbum> &albums() const override { return m_albums; }
    bool isOffline() const override { return m_isOffline; }
    bool isLoading() const override { return m_isLoading; }
    bool showsProgress() const override { return m_showsProgress; }
    qint64 filesFound() const override { return m_filesFound; }
    qint64 albumsRead() const override { return m_albumsRead; }
    qint64 albumsToRead() const override { return m_albumsToRead; }
    LibraryStats &stats() const override { return statsModel; }
    PlayerModel &player() const override { return playerRig.model; }

    std::optional<QString> openAlbumID() const override { return m_openAlbumID; }
    void setOpenAlbumID(const std::optional<QString> &id) override
    {
        if (id == m_openAlbumID)
            return;
        m_openAlbumID = id;
        emit openAlbumIDChanged();
    }
    QString destinationDisplayPath() const override { return m_displayPath; }
    // Counts every retry asked for; refusing one while a reconnect runs is the application's rule.
    void retryLibrary() override { ++retries; }

    void addAlbumToMusic(const LibraryAlbum &album) override { addedToMusic.append(album); }
    void openInTagEditor(const QList<QUrl> &tracks) override { sentToTagEditor.append(tracks); }
    void reveal(const QStringList &paths) override { revealed.append(paths); }

    // --- What was asked ---
    int retries = 0;
    QList<LibraryAlbum> addedToMusic;
    QList<QList<QUrl>> sentToTagEditor;
    QList<QStringList> revealed;

    QTemporaryDir dir; // for the albums a caller makes
    mutable PlayerRig playerRig;
    mutable LibraryStats statsModel;

private:
    QList<LibraryAlbum> m_albums;
    bool m_isOffline = false;
    bool m_isLoading = false;
    bool m_showsProgress = false;
    qint64 m_filesFound = 0;
    qint64 m_albumsRead = 0;
    qint64 m_albumsToRead = 0;
    std::optional<QString> m_openAlbumID;
    QString m_displayPath = QStringLiteral("Music/CD Rips");
};

} // namespace ripwell::testsupport
