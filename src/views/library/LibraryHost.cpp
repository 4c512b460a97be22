/*
 * Passes a LibraryModel's state and signals on to screens that know only the LibraryHost
 * interface. Getters read the model at each call and nothing is cached here, so a slot run by a
 * forwarded signal sees the model's current values.
 */
#include "views/library/LibraryHost.h"

#include "library/LibraryModel.h"

namespace ripwell {

LibraryHost::~LibraryHost() = default;

// The three references are kept, so the objects must outlive this host.
LibraryModelHost::LibraryModelHost(LibraryModel &library, LibraryStats &stats, PlayerModel &player, QObject *parent)
    : LibraryHost(parent), m_library(library), m_stats(stats), m_player(player)
{
    connect(&library, &LibraryModel::albumsChanged, this, &LibraryHost::albumsChanged);
    connect(&library, &LibraryModel::isOfflineChanged, this, &LibraryHost::libraryStateChanged);
    connect(&library, &LibraryModel::isLoadingChanged, this, &LibraryHost::libraryStateChanged);
    // The loop needs the four signals to share one member pointer type; one with other parameters
    // needs its own connect.
    for (auto signal : {&LibraryModel::showsProgressChanged, &LibraryModel::filesFoundChanged,
                        &LibraryModel::albumsReadChanged, &LibraryModel::albumsToReadChanged}) {
        connect(&library, signal, this, &LibraryHost::progressChanged);
    }
}

const QList<LibraryAlbum> &LibraryModelHost::albums() const
{
    return m_library.albums();
}

bool LibraryModelHost::isOffline() const
{
    return m_library.isOffline();
}

bool LibraryModelHost::isLoading() const
{
    return m_library.isLoading();
}

bool LibraryModelHost::showsProgress() const
{
    return m_library.showsProgress();
}

qint64 LibraryModelHost::filesFound() const
{
    return m_library.filesFound();
}

qint64 LibraryModelHost::albumsRead() const
{
    return m_library.albumsRead();
}

qint64 LibraryModelHost::albumsToRead() const
{
    return m_library.albumsToRead();
}

} // namespace ripwell
