#pragma once

#include "library/LibraryAlbum.h"

#include <QRandomGenerator>

class QMenu;

namespace ripwell {

class LibraryHost;

// The three things one can do with a whole album, from its cell's menu in the grid or from the
// buttons of its page.
class AlbumActions {
public:
    AlbumActions(LibraryHost &host, LibraryAlbum album);

    // Plays the album from its first track, or from a random one while shuffle is on. An album
    // without tracks leaves the player as it is.
    void play(QRandomGenerator *random = QRandomGenerator::global()) const;
    void addToMusic() const;
    void showInFolder() const;

    // "Play", a separator, "Add to Music Player", "Show in Folder".
    void addItems(QMenu *menu) const;

    static QString playTitle();
    static QString addToMusicTitle();
    static QString showInFolderTitle();

private:
    LibraryHost &m_host;
    LibraryAlbum m_album;
};

} // namespace ripwell
