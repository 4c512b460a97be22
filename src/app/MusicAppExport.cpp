/*
 * Passes the files of a library album to the desktop's default audio application.
 * addAlbumToMusic() drives the steps: it looks up the player, narrows the album to the files that
 * player declares, and opens them in it. A missing player or an empty file list ends the run early
 * with an alert. The lookups and the message texts are static, so they need no export object.
 */
#include "app/MusicAppExport.h"

#include "platform/LocalPaths.h"
#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>

namespace ripwell {

const QStringList &MusicAppExport::audioMimeTypes()
{
    static const QStringList types{QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"),
                                   QStringLiteral("audio/flac")};
    return types;
}

MusicAppExport::MusicAppExport(Alerts &alerts, Workspace &workspace) : m_alerts(alerts), m_workspace(workspace)
{
}

QCoro::Task<> MusicAppExport::addAlbumToMusic(LibraryAlbum album)
{
    const std::optional<DesktopEntry> player = musicPlayer();
    if (!player) {
        presentAlert(m_alerts, RipwellText::tr("The Music Player Wasn’t Found"),
                     RipwellText::tr("Install or restore a music player, then try again."));
        co_return;
    }
    // The player is known to exist from here on, but its entry may still lack a name, which
    // playerName() covers with a generic one.
    const QString name = playerName(player);
    const QList<QUrl> files = musicFiles(album, *player);
    if (files.isEmpty()) {
        presentAlert(m_alerts, RipwellText::tr("%1 Can’t Open These Files").arg(name), unsupportedMessage(name, album));
        co_return;
    }
    // GCC 12: see src/README.md, co_await
    QCoro::Task<bool> handing = openWithApplication(m_alerts, m_workspace, files, *player,
                                                    RipwellText::tr("The Album Couldn’t Be Added to %1").arg(name));
    // Waiting here keeps the coroutine's frame alive, and with it the file list and the player,
    // until the opening has ended.
    co_await std::move(handing);
}

QString MusicAppExport::unsupportedMessage(const QString &playerName, const LibraryAlbum &album)
{
    // The album's formats by its files' extensions, in track order.
    QStringList formats;
    for (const LibraryTrack &track : album.tracks) {
        const QString suffix = QFileInfo(track.url().path()).suffix().toUpper();
        // An .m4a file can hold either codec and its extension doesn't tell which, so both are
        // named. Tracks a.m4a, b.flac and c.M4A give "AAC or Apple Lossless, FLAC".
        const QString format = suffix == QLatin1String("M4A") ? RipwellText::tr("AAC or Apple Lossless") : suffix;
        if (!format.isEmpty() && !formats.contains(format))
            formats.append(format);
    }
    if (formats.isEmpty() || formats == QStringList{QStringLiteral("FLAC")}) {
        return RipwellText::tr(
                   "%1 doesn’t support FLAC. Rip the album as Apple Lossless to add it without losing quality.")
            .arg(playerName);
    }
    return RipwellText::tr("%1 doesn’t support %2. Rip the album in a format it plays to add it.")
        .arg(playerName, formats.join(QStringLiteral(", ")));
}

QList<QUrl> MusicAppExport::musicFiles(const LibraryAlbum &album, const DesktopEntry &player)
{
    const QMimeDatabase db;
    QList<QUrl> files;
    for (const LibraryTrack &track : album.tracks) {
        if (!track.url().isLocalFile())
            continue;
        // By the name alone: the type a player declares is the type of its file-name extension.
        const QMimeType type = db.mimeTypeForFile(localPath(track.url()), QMimeDatabase::MatchExtension);
        // An unknown extension yields the database's default type, which says nothing about audio,
        // so such a file is left out.
        if (!type.isDefault() && player.declares(type.name()))
            files.append(track.url());
    }
    return files;
}

std::optional<DesktopEntry> MusicAppExport::musicPlayer()
{
    // The first type that has a default application decides: one set for FLAC alone is found last.
    for (const QString &type : audioMimeTypes())
        if (std::optional<DesktopEntry> player = DesktopEntries::defaultApplication(type))
            return player;
    return std::nullopt;
}

QString MusicAppExport::playerName(const std::optional<DesktopEntry> &player)
{
    return player && !player->name.isEmpty() ? player->name : RipwellText::tr("Music Player");
}

QString MusicAppExport::commandTitle()
{
    return RipwellText::tr("Add to Music Player");
}

} // namespace ripwell
