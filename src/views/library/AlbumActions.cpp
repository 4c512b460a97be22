/*
 * Turns one album into commands on the library host: playing goes through the host's player, while
 * adding to music and revealing the folder are handed to the host itself, and the menu entries
 * call these same methods.
 */
#include "views/library/AlbumActions.h"

#include "app/MusicAppExport.h"
#include "platform/LocalPaths.h"
#include "playback/PlayerModel.h"
#include "views/library/LibraryHost.h"

#include <QCoreApplication>
#include <QMenu>

namespace ripwell {

AlbumActions::AlbumActions(LibraryHost &host, LibraryAlbum album) : m_host(host), m_album(std::move(album))
{
}

void AlbumActions::play(QRandomGenerator *random) const
{
    const QList<PlayableItem> items = playableItems(m_album);
    // Nothing to play: the queue that plays now stays as it is.
    if (items.isEmpty())
        return;
    PlayerModel &player = m_host.player();
    // The upper bound is exclusive, so 12 items give a start from 0 to 11; the early return above
    // keeps the bound from being zero.
    const qsizetype start = player.isShuffled() ? qsizetype(random->bounded(quint32(items.size()))) : 0;
    player.play(items, start);
}

void AlbumActions::addToMusic() const
{
    m_host.addAlbumToMusic(m_album);
}

void AlbumActions::showInFolder() const
{
    m_host.reveal({localPath(m_album.folder)});
}

void AlbumActions::addItems(QMenu *menu) const
{
    // The lambdas hold copies, so the menu may outlive this object; the copies still refer to the
    // same host, which must outlive the menu.
    const AlbumActions actions = *this;
    QObject::connect(menu->addAction(playTitle()), &QAction::triggered, menu, [actions] { actions.play(); });
    menu->addSeparator();
    QObject::connect(menu->addAction(addToMusicTitle()), &QAction::triggered, menu,
                     [actions] { actions.addToMusic(); });
    QObject::connect(menu->addAction(showInFolderTitle()), &QAction::triggered, menu,
                     [actions] { actions.showInFolder(); });
}

QString AlbumActions::playTitle()
{
    return QCoreApplication::translate("AlbumActions", "Play");
}

QString AlbumActions::addToMusicTitle()
{
    // Shares the export's own wording, so the two can't drift apart.
    return MusicAppExport::commandTitle();
}

QString AlbumActions::showInFolderTitle()
{
    return QCoreApplication::translate("AlbumActions", "Show in Folder");
}

} // namespace ripwell
