#pragma once

#include "library/LibraryAlbum.h"
#include "platform/Alerts.h"
#include "platform/DesktopEntry.h"
#include "platform/Workspace.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ripwell {

// Hands a library album to the user's music player: its default application for audio files,
// given the album's files of the types the player's desktop entry declares.
class MusicAppExport {
public:
    // The audio types whose default application is taken as the music player, in this order.
    static const QStringList &audioMimeTypes();

    explicit MusicAppExport(Alerts &alerts = Alerts::shared(), Workspace &workspace = Workspace::shared());

    // Opens the album's files in the music player. Ends once the player started; failures are
    // shown as alerts.
    QCoro::Task<> addAlbumToMusic(LibraryAlbum album);

    // The album's tracks that the player takes, in track order (extensions in any case).
    static QList<QUrl> musicFiles(const LibraryAlbum &album, const DesktopEntry &player);
    // What the alert says when the player takes none of the album's files: it names the album's
    // own formats.
    static QString unsupportedMessage(const QString &playerName, const LibraryAlbum &album);
    // The user's music player; nothing when no application opens audio files.
    static std::optional<DesktopEntry> musicPlayer();
    // The player's name as alerts show it: its entry's name, "Music Player" without one.
    static QString playerName(const std::optional<DesktopEntry> &player);
    // The title of the command that hands an album over.
    static QString commandTitle();

private:
    Alerts &m_alerts;
    Workspace &m_workspace;
};

} // namespace ripwell
