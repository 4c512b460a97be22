// States of the library screen, the album page and the player bar, over a stand-in application.

#include "Gallery.h"

#include "playback/PlayerModel.h"
#include "support/FakeLibraryHost.h"
#include "support/SolidImage.h"
#include "views/kit/covers/CoverView.h"
#include "views/library/AlbumGrid.h"
#include "views/library/LibraryAlbumView.h"
#include "views/library/LibraryCoverView.h"
#include "views/library/LibraryView.h"
#include "views/library/PlayerBar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QVBoxLayout>

namespace ripwell::gallery {

// Builds the states of the library, the album page and the player bar from a FakeLibraryHost
// filled with invented albums, whose covers are written as real files under the host's folder.
// Most states fill the host first, then build the view over it, and last give the host to the
// frame, so that it outlives the views that refer to it. Covers arrive after the screen is built,
// so states that show them are registered with a check that the gallery calls on the shown screen
// until it returns true. Such checks may also act on the screen: this one has failed covers tried
// again, another hands over the albums, and another moves the popover to its button.
bool coversSettled(QWidget *screen)
{
    // Only ever turned false, and both loops run to their end rather than stop at the first
    // waiting cover, so that every failed cover gets its new try in the same pass.
    bool settled = true;
    for (auto *grid : screen->findChildren<AlbumGridView *>()) {
        // A hidden grid isn't in the picture, so its covers don't hold it up; the covers below are
        // treated alike.
        if (!grid->isVisible())
            continue;
        QAbstractItemModel *model = grid->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(AlbumGridModel::CoverWaitingRole).toBool())
                settled = false;
        }
        if (!settled)
            grid->gridModel()->retryFailedCovers();
    }
    for (auto *cover : screen->findChildren<LibraryCoverView *>()) {
        if (!cover->isVisible() || !cover->coverView()->isWaiting())
            continue;
        settled = false;
        // A decode fails only when the file is gone or is no picture: a slow one is still
        // waiting. It is told once, with the file's state, and tried again at the view's next
        // showing, as in the program.
        if (cover->look() == LibraryCoverView::Look::Failed) {
            // The mark is kept on the cover itself, so the message comes once for each cover,
            // while the hiding and showing below is repeated on every pass that finds it failed.
            if (!cover->property("toldFailed").toBool()) {
                cover->setProperty("toldFailed", true);
                const QString path = cover->file().value_or(QUrl()).toLocalFile();
                const QFileInfo info(path);
                qWarning("a cover failed to decode: %s (%s); showing it again", qPrintable(path),
                         info.exists() ? qPrintable(QStringLiteral("%1 bytes").arg(info.size())) : "no such file");
            }
            cover->hide();
            cover->show();
        }
    }
    return settled;
}

namespace {

using testsupport::FakeLibraryHost;

struct AlbumSpec {
    const char *title;
    const char *artist;
    QColor color; // invalid: no cover
    int tracks;
};

// Positions matter: the decorated album page opens entry 0 and reaches its sixth track, and
// "album/empty" opens entry 3, the one without a cover. The empty braces there make an invalid
// QColor, which makeAlbum() takes to mean no cover file.
const AlbumSpec kAlbums[] = {
    {"Songs for a Long Winter (Deluxe Edition)", "The Quiet Orchestra", QColor(0x1c, 0x71, 0xd8), 12},
    {"Harbour Lights", "Mara Lind", QColor(0xe6, 0x61, 0x00), 9},
    {"Field Recordings", "Various Artists", QColor(0x26, 0xa2, 0x69), 14},
    {"<b>Not Markup</b>", "Plain & Simple", {}, 4},
    {"Northern Skies", "Aurora Collective", QColor(0x91, 0x41, 0xac), 10},
    {"Midnight Trains", "The Late Shift", QColor(0xa5, 0x1d, 0x2d), 11},
    {"Glass Garden", "Ilse Varga", QColor(0x98, 0x6a, 0x44), 8},
    {"Low Tide", "Harbour Band", QColor(0x5e, 0x5c, 0x64), 7},
};

// As many titles as the longest album has tracks. The player bar's items use those at 4 to 6, so
// the list can't be shorter than seven.
const char *kTrackTitles[] = {
    "Morning Frost",  "The Long Road North", "Lanterns",   "Harbour Lights", "Snowfall Over the Bay",
    "Kindling",       "A Quiet Room",        "North Wind", "Evening Bells",  "Candlelight",
    "The Last Ferry", "Home Again",          "Afterglow",  "Epilogue"};

LibraryAlbum makeAlbum(const QString &root, const AlbumSpec &spec, int index)
{
    const QString folder = QDir(root).filePath(QStringLiteral("Library/%1").arg(index));
    // The album's folder is made, but no track files: the tracks only carry URLs into it. The
    // cover below is a real file, because the views decode it.
    QDir().mkpath(folder);
    LibraryAlbum album;
    album.folder = QUrl::fromLocalFile(folder);
    album.title = QString::fromUtf8(spec.title);
    album.artist = QString::fromUtf8(spec.artist);
    if (spec.color.isValid()) {
        const QString cover = QDir(root).filePath(QStringLiteral("Covers/%1.jpg").arg(index));
        QDir().mkpath(QFileInfo(cover).absolutePath());
        QFile file(cover);
        if (file.open(QIODevice::WriteOnly))
            file.write(testsupport::solidImage(400, 400, "JPEG", spec.color));
        album.coverFile = QUrl::fromLocalFile(cover);
    }
    for (int i = 1; i <= spec.tracks; ++i) {
        LibraryTrack track;
        // Every fifth track is a FLAC file, so an album of five tracks or more shows both formats.
        const QString extension = i % 5 == 0 ? QStringLiteral("flac") : QStringLiteral("mp3");
        // The number is padded to two digits: track 5 becomes "05.flac" and track 12 "12.mp3".
        track.setUrl(QUrl::fromLocalFile(
            QDir(folder).filePath(QStringLiteral("%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(extension))));
        track.number = i;
        // Starts over when the titles run out: a fifteenth track would get the first title again.
        track.title = QString::fromUtf8(kTrackTitles[(i - 1) % std::size(kTrackTitles)]);
        track.artist = album.artist;
        // Gives each track its own length, from 218 for the first to 625 for the twelfth.
        track.duration = 181 + 37 * i;
        track.format = extension.toUpper();
        album.tracks.append(track);
    }
    return album;
}

QList<LibraryAlbum> makeAlbums(FakeLibraryHost &host, int count = int(std::size(kAlbums)))
{
    QList<LibraryAlbum> albums;
    // The count must not exceed the entries of kAlbums, which are read here without a check. Each
    // album also writes its files under the host's folder, in places numbered by its index.
    for (int i = 0; i < count; ++i)
        albums.append(makeAlbum(host.dir.path(), kAlbums[i], i));
    return albums;
}

// Albums whose titles, artists and track titles are as long as some are, every other one.
QList<LibraryAlbum> makeLongAlbums(FakeLibraryHost &host, int count = int(std::size(kAlbums)))
{
    QList<LibraryAlbum> albums = makeAlbums(host, count);
    // Albums 0, 2, 4 and so on get the long texts, and in them every third track: of 12 tracks
    // those numbered 1, 4, 7 and 10. Long and short texts thus stand side by side, and a layout
    // that suits only one of them shows.
    for (int i = 0; i < albums.size(); i += 2) {
        LibraryAlbum &album = albums[i];
        album.title = longTitle();
        album.artist = longArtist();
        for (int t = 0; t < album.tracks.size(); t += 3) {
            album.tracks[t].title = longTrackTitle();
            album.tracks[t].artist = longArtist();
        }
    }
    return albums;
}

// The screen in a window-sized frame; the host lives as long as the screen.
std::unique_ptr<QWidget> libraryScreen(FakeLibraryHost *host, QSize size = QSize(1000, 640))
{
    // Takes over the host, which callers make with new and leave without a parent; from here on it
    // is deleted with the frame.
    auto frame = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LibraryView(*host, frame.get()));
    // Made last, so it goes after the views that use it.
    host->setParent(frame.get());
    frame->resize(size);
    return frame;
}

const Registration loading(QStringLiteral("library/loading"), [] {
    // No albums are given, so the screen has only the loading flag to go by.
    auto *host = new FakeLibraryHost;
    host->setLoading(true);
    return libraryScreen(host);
});

const Registration empty(QStringLiteral("library/empty"), [] {
    auto *host = new FakeLibraryHost;
    return libraryScreen(host);
});

const Registration unavailable(QStringLiteral("library/unavailable"), [] {
    // Offline with no albums at all, unlike "library/grid-offline", where the albums are still
    // there to be shown.
    auto *host = new FakeLibraryHost;
    host->setDisplayPath(QStringLiteral("/media/backup/Music Archive"));
    host->setOffline(true);
    return libraryScreen(host);
});

const Registration grid(
    QStringLiteral("library/grid"),
    [] {
        auto *host = new FakeLibraryHost;
        host->setAlbums(makeAlbums(*host));
        return libraryScreen(host);
    },
    coversSettled);

const Registration gridLong(
    QStringLiteral("library/grid-long-texts"),
    [] {
        auto *host = new FakeLibraryHost;
        host->setAlbums(makeLongAlbums(*host));
        host->setDisplayPath(longFolder());
        return libraryScreen(host);
    },
    coversSettled);

// Puts the long folder name and the offline state together in a narrower window, where they have
// the least room.
const Registration gridOfflineLong(
    QStringLiteral("library/grid-offline-long-folder"),
    [] {
        auto *host = new FakeLibraryHost;
        host->setAlbums(makeLongAlbums(*host, 5));
        host->setDisplayPath(longFolder());
        host->setOffline(true);
        return libraryScreen(host, QSize(760, 560));
    },
    coversSettled);

// States whose albums come while the window shows: the first time the gallery asks whether the
// state is ready, the screen is on screen, and the host is given its albums then.
std::unique_ptr<QWidget> arrivingLibrary(QSize size = QSize(1000, 640))
{
    auto *host = new FakeLibraryHost;
    // Loading is set from the start, so the screen doesn't pass for an empty library before the
    // albums come.
    host->setLoading(true);
    auto screen = libraryScreen(host, size);
    // The readiness function receives only the widget, so the host travels with it as a property.
    // It is stored as a QObject pointer and must be read back as exactly that type before the
    // cast.
    screen->setProperty("galleryHost", QVariant::fromValue<QObject *>(host));
    return screen;
}

IsReady albumsArriveWhileShown(bool openFirst)
{
    // Given once for each window made of the state: a walk makes a state anew after a press.
    return [openFirst](QWidget *screen) {
        auto *host = static_cast<FakeLibraryHost *>(screen->property("galleryHost").value<QObject *>());
        static const char *const givenProperty = "ripwellAlbumsGiven";
        // The mark sits on the screen and not in the lambda: one lambda serves every window of the
        // state, and a flag kept in it would leave a second window without albums.
        if (!screen->property(givenProperty).toBool()) {
            screen->setProperty(givenProperty, true);
            const QList<LibraryAlbum> albums = makeLongAlbums(*host);
            // The albums go in before loading ends; the other way round the host would for a
            // moment be neither loading nor filled, which is the empty library.
            host->setAlbums(albums);
            host->setLoading(false);
            // Opening comes last, as the ID has to belong to an album the host already has.
            if (openFirst)
                host->setOpenAlbumID(albums.first().id());
            // Not ready yet in any case: the views need a turn to take up the albums, and a check
            // made right now could find no cover waiting simply because none has been asked for.
            return false;
        }
        return coversSettled(screen);
    };
}

const Registration gridArrives(
    QStringLiteral("library/grid-long-texts-arrive"), [] { return arrivingLibrary(); }, albumsArriveWhileShown(false));
const Registration albumArrives(
    QStringLiteral("album/page-long-texts-arrive"), [] { return arrivingLibrary(QSize(1000, 720)); },
    albumsArriveWhileShown(true));

const Registration gridOffline(
    QStringLiteral("library/grid-offline"),
    [] {
        auto *host = new FakeLibraryHost;
        host->setAlbums(makeAlbums(*host, 5));
        host->setDisplayPath(QStringLiteral("/media/backup/Music Archive"));
        host->setOffline(true);
        return libraryScreen(host);
    },
    coversSettled);

const Registration gridScanning(
    QStringLiteral("library/grid-scanning"),
    [] {
        // Albums and loading together, unlike "library/loading", so the scan's progress is
        // pictured over a filled grid.
        auto *host = new FakeLibraryHost;
        host->setAlbums(makeAlbums(*host, 6));
        host->setLoading(true);
        host->setProgress(true, 1240, 37, 118);
        return libraryScreen(host, QSize(760, 560));
    },
    coversSettled);

std::unique_ptr<QWidget> albumPage(int albumIndex, bool decorate, bool longTexts = false, QSize size = QSize(1000, 720))
{
    auto *host = new FakeLibraryHost;
    // Only four albums are made, so the index runs from 0 to 3. A decorated page also needs six
    // tracks or more, which rules out entry 3 with its four.
    QList<LibraryAlbum> albums = longTexts ? makeLongAlbums(*host, 4) : makeAlbums(*host, 4);
    // Without decoration the album loses its tracks, so this is the empty page and not just a
    // plain one. It has to happen before the host is given the list.
    if (!decorate)
        albums[albumIndex].tracks.clear();
    host->setAlbums(albums);
    host->setOpenAlbumID(albums[albumIndex].id());
    auto screen = libraryScreen(host, size);
    // Comes after the screen is built, because the hover is set on the page itself. The marks are
    // spread over the rows: favourites on the second and fifth, one play on the first, three on
    // the third, and the pointer's row on the sixth.
    if (decorate) {
        const LibraryAlbum &album = albums[albumIndex];
        host->stats().setFavorite(true, album.tracks[1].url());
        host->stats().setFavorite(true, album.tracks[4].url());
        host->stats().recordPlay(album.tracks[0].url());
        for (int i = 0; i < 3; ++i)
            host->stats().recordPlay(album.tracks[2].url());
        host->player().play(playableItems(album), 2);
        // The page is there only once the library view has opened the album, hence the check.
        if (auto *page = screen->findChild<LibraryAlbumView *>())
            page->hover().setId(album.tracks[5].url());
    }
    return screen;
}

const Registration albumPageState(
    QStringLiteral("album/page"), [] { return albumPage(0, true); }, coversSettled);
const Registration albumPageLong(
    QStringLiteral("album/page-long-texts"), [] { return albumPage(0, true, true); }, coversSettled);
const Registration albumPageLongNarrow(
    QStringLiteral("album/page-long-texts-narrow"), [] { return albumPage(0, true, true, QSize(640, 560)); },
    coversSettled);
// Entry 3 has no cover and, cleared here, no tracks; its title holds tags and its artist an
// ampersand, which should appear as typed.
const Registration albumEmpty(
    QStringLiteral("album/empty"), [] { return albumPage(3, false); }, coversSettled);

// The bar over a wide strip of window, at the width that picks `layout`.
std::unique_ptr<QWidget> playerBar(PlayerBarLayout layout, bool fromCD, bool openPopover, bool longTexts = false)
{
    auto *host = new FakeLibraryHost;
    PlayerModel &player = host->player();
    QList<PlayableItem> items;
    for (int i = 0; i < 3; ++i) {
        PlayableItem item;
        // The silent backend plays anything; a disc's items differ only in their flag here.
        item.url = QUrl::fromLocalFile(host->dir.filePath(QStringLiteral("%1.%2").arg(i).arg(fromCD ? "aiff" : "mp3")));
        item.title = QString::fromUtf8(kTrackTitles[i + 4]);
        item.artist = QStringLiteral("The Quiet Orchestra");
        if (longTexts) {
            item.title = longTrackTitle();
            item.artist = longArtist();
        }
        item.duration = 225;
        item.isFromCD = fromCD;
        item.artwork = testsupport::solidImage(200, 200, "JPEG", QColor(0x1c, 0x71, 0xd8));
        items.append(item);
    }
    player.play(items, 0);
    // The position is set once playback has begun, and the tick is called by hand so the player
    // takes it up without any time passing: 24 of 225, about a tenth of the way.
    host->playerRig.backend->setPosition(24.0);
    player.positionTick();
    player.setVolume(0.5f);

    auto frame = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(frame.get());
    // With a popover the top margin grows from 16 to 80, to leave it room above the bar.
    column->setContentsMargins(16, openPopover ? 80 : 16, 16, 16);
    auto *bar = new PlayerBar(player, frame.get());
    column->addWidget(bar);
    host->setParent(frame.get());
    // The layout's number is the index into the bar's widths, so the enum and that list must keep
    // the same order. The last layout has no entry after it and gets 20 pixels more than its own
    // width.
    const int index = int(layout);
    const QList<int> widths = bar->idealWidths();
    const int width = index + 1 < widths.size() ? widths[index] : widths[index] + 20;
    // The extra pixels are the margins: 16 on each side make 32, and top and bottom make 80 + 16 =
    // 96 with a popover or 16 + 16 = 32 without. The bar itself is thus left exactly the chosen
    // width.
    frame->resize(width + 32, bar->sizeHint().height() + (openPopover ? 96 : 32));
    if (openPopover) {
        // A popup would be a window of its own; the picture draws the same frame in place.
        auto *popover = new VolumePopover(player, true, frame.get());
        // The popover is in no layout, so it must be given its size here, before the move below
        // reckons with it.
        popover->adjustSize();
        // A first place only, its lower edge on the bar's top at 80; popoverOnItsButton() corrects
        // it once the button has its position.
        popover->move(frame->width() - 16 - 14 - popover->width(), 80 - popover->height());
    }
    return frame;
}

// The pictured popover stands as the bar puts it: the arrow's tip on the top edge of the volume
// button, once the bar is laid out.
bool popoverOnItsButton(QWidget *frame)
{
    auto *popover = frame->findChild<VolumePopover *>();
    QWidget *button = nullptr;
    // More than one button can bear this name, so the last visible one is taken. While none is
    // visible the result stays null and the state isn't ready.
    for (auto *candidate : frame->findChildren<QWidget *>(QStringLiteral("volumeButton")))
        button = candidate->isVisible() ? candidate : button;
    if (!popover || !button)
        return false;
    const QPoint tip = button->mapTo(frame, QPoint(button->width() / 2, 0));
    // Centres the popover on the tip but keeps its right edge inside the frame. In a frame 600
    // wide, a popover of 100 with the tip at 570 would start at 520, so it starts at 500 instead.
    const int left = std::min(tip.x() - popover->width() / 2, frame->width() - popover->width());
    popover->move(left, tip.y() - popover->height());
    // The arrow is placed in the popover's own coordinates, so it makes up for the shift: in that
    // example it stands at 70 rather than in the middle at 50.
    popover->setArrowX(tip.x() - left);
    popover->raise();
    return true;
}

const Registration playerFull(QStringLiteral("player/full"),
                              [] { return playerBar(PlayerBarLayout::full, false, false); });
const Registration playerPopover(
    QStringLiteral("player/volume-popover"), [] { return playerBar(PlayerBarLayout::volumePopover, false, true); },
    popoverOnItsButton);
const Registration playerFolded(QStringLiteral("player/folded"),
                                [] { return playerBar(PlayerBarLayout::folded, false, false); });
const Registration playerCompact(QStringLiteral("player/compact"),
                                 [] { return playerBar(PlayerBarLayout::compact, false, false); });
const Registration playerFullLong(QStringLiteral("player/full-long-texts"),
                                  [] { return playerBar(PlayerBarLayout::full, false, false, true); });
const Registration playerCompactLong(QStringLiteral("player/compact-long-texts"),
                                     [] { return playerBar(PlayerBarLayout::compact, false, false, true); });
// Differs from "player/full" only in its items, which are flagged as coming from a CD and named
// ".aiff".
const Registration playerFromCD(QStringLiteral("player/from-cd"),
                                [] { return playerBar(PlayerBarLayout::full, true, false); });

} // namespace

} // namespace ripwell::gallery
