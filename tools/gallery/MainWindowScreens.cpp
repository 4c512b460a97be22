// The main window as a whole: its sections, the options panel and the player bar, on a real
// application model over stand-ins with the application's own screens.

#include "DiscHost.h"
#include "Gallery.h"

#include "app/Preferences.h"
#include "library/LibraryModel.h"
#include "playback/PlayerModel.h"
#include "support/DiscScreenModel.h"
#include "support/LibraryFixture.h"
#include "views/shell/HostedScreens.h"
#include "views/shell/MainWindow.h"
#include "views/shell/ShellActions.h"

#include <QDir>

namespace ripwell::gallery {

namespace {

using testsupport::DiscScreenModel;

// The model goes after the window: it is a base that comes first.
struct WindowModel {
    // Members are made in the order they stand here: make() below runs on this fixture, so the
    // fixture has to stay above the model it hands out.
    DiscScreenModel fixture;
    AppModel &model = fixture.make();
    ShellActions actions;
};

// WindowModel is a private base, so states reach the model and the fixture through appModel() and
// stage() alone.
class MainPicture : private WindowModel, public MainWindow {
public:
    MainPicture() : MainWindow(WindowModel::model, WindowModel::actions, HostedScreens::standard())
    {
        // The size for states that ask for no other; atSize() resizes again afterwards.
        resize(defaultWidth, defaultHeight);
    }

    AppModel &appModel() { return WindowModel::model; }
    DiscScreenModel &stage() { return fixture; }
};

// A library of a few albums with covers, read by the model.
void fillLibrary(MainPicture &window)
{
    AppModel &model = window.appModel();
    // mainAlbum and albumWindow build the same path by hand, so "Music" and the folder of the
    // first album below must change together with them.
    const QString root = window.stage().dir.filePath(QStringLiteral("Music"));
    // libraryRead() waits for exactly five albums: a row added or removed here needs its count
    // changed too, or the library states never become ready.
    const struct {
        const char *folder;
        const char *title;
        int tracks;
        QColor cover;
    } albums[] = {
        {"The Marram Quartet/Harbour Lights", "Harbour Lights", 12, QColor(0x2f, 0x6f, 0x8f)},
        {"Ina Falk/Paper Boats", "Paper Boats", 9, QColor(0xc0, 0x6a, 0x3a)},
        {"North Shore/Low Water", "Low Water", 10, QColor(0x4f, 0x8a, 0x4a)},
        {"Glass Houses/Small Hours", "Small Hours", 8, QColor(0x7a, 0x4f, 0x9a)},
        {"The Quiet Tides/Undertow", "Undertow", 11, QColor(0x9a, 0x8a, 0x3a)},
    };
    for (const auto &album : albums)
        testsupport::LibraryFixture::makeAlbum(root, QString::fromUtf8(album.folder), album.tracks,
                                               QString::fromUtf8(album.title), {}, album.cover);
    // Folders made here carry no rip manifest: they are read as other music in the folder.
    model.preferences().setShowsOtherMusic(true);
    // Both preferences and the folders on disk are in place before the reload, so a single reading
    // finds all the albums. It may still be going on when this function returns, which is why
    // every state that fills a library also passes libraryRead().
    model.preferences().setDestination(QUrl::fromLocalFile(root));
    model.reloadLibrary();
}

bool libraryRead(QWidget *widget)
{
    // Holds just for states that return a MainPicture. As the window is the second base, the cast
    // may have to shift the pointer, which static_cast does and reinterpret_cast would not.
    auto *window = static_cast<MainPicture *>(widget);
    // The count keeps a library that hasn't begun to load, with no albums yet, from passing as
    // ready; the covers are asked about last, once the albums are there.
    return window->appModel().library().albums().size() == 5 && !window->appModel().library().isLoading()
        && coversSettled(widget);
}

// A track made of its fields alone: its path is not among the files fillLibrary() writes.
PlayableItem libraryTrack(const QString &title)
{
    PlayableItem item;
    item.url = QUrl::fromLocalFile(QStringLiteral("/music/%1.flac").arg(title));
    item.title = title;
    item.artist = QStringLiteral("The Marram Quartet");
    item.album = QStringLiteral("Harbour Lights");
    item.duration = 242;
    return item;
}

const Registration mainDisc(QStringLiteral("main/disc"), [] {
    auto window = std::make_unique<MainPicture>();
    insertAlbum(window->stage(), MetadataStatus::confirmed);
    return window;
});

const Registration mainOptionsHidden(QStringLiteral("main/options-hidden"), [] {
    auto window = std::make_unique<MainPicture>();
    insertAlbum(window->stage(), MetadataStatus::confirmed);
    window->appModel().setShowsOptions(false);
    return window;
});

const Registration mainRipping(QStringLiteral("main/ripping"), [] {
    auto window = std::make_unique<MainPicture>();
    insertAlbum(window->stage(), MetadataStatus::confirmed);
    DiscScreenModel &stage = window->stage();
    // The rip starts before the events go out, so that they report on a rip under way.
    stage.startRip();
    // Twelve tracks of 42,000,000 each make 504,000,000. The progress sent below is three whole
    // tracks plus 16,800,000, which is 0.4 of the fourth: 142,800,000 in all, or about 28 percent.
    const qint64 total = 12 * 42'000'000;
    QList<RipEvent> events;
    // Tracks 1 to 3 each start and finish in turn; track 4 is then left in its reading phase.
    for (qint64 n = 1; n <= 3; ++n)
        events << RipEvent(RipEvent::TrackStarted{n, RipPhase::encoding})
               << RipEvent(RipEvent::TrackFinished{n, stage.savedFile(n), true});
    events << RipEvent(RipEvent::TrackStarted{4, RipPhase::reading})
           << RipEvent(RipEvent::Progress{4, 0.4, 3 * 42'000'000 + 16'800'000, total});
    stage.engine.send(events);
    return window;
});

const Registration mainLibrary(
    QStringLiteral("main/library"),
    [] {
        auto window = std::make_unique<MainPicture>();
        fillLibrary(*window);
        window->appModel().setSection(AppSection::library);
        return window;
    },
    libraryRead);

const Registration mainPlayerBar(
    QStringLiteral("main/player-bar"),
    [] {
        auto window = std::make_unique<MainPicture>();
        fillLibrary(*window);
        window->appModel().setSection(AppSection::library);
        // Readiness for this state is about the library and its covers; libraryRead() doesn't look
        // at the player.
        window->appModel().player().play(
            {libraryTrack(QStringLiteral("Morning Tide")), libraryTrack(QStringLiteral("Salt & Cedar"))}, 0);
        return window;
    },
    libraryRead);

// An album's page, with its two toolbar items.
const Registration mainAlbum(
    QStringLiteral("main/album"),
    [] {
        auto window = std::make_unique<MainPicture>();
        fillLibrary(*window);
        // The page can be asked for before the library is read; libraryRead() then holds the
        // picture back until the albums and covers are in.
        window->appModel().openAlbum(QUrl::fromLocalFile(
            window->stage().dir.filePath(QStringLiteral("Music/The Marram Quartet/Harbour Lights"))));
        return window;
    },
    libraryRead);

// The same states at the smallest the window can be, and on a large screen.
std::unique_ptr<MainPicture> atSize(std::unique_ptr<MainPicture> window, bool smallest)
{
    // The window arrives here already filled, so the hint is taken with its content in place.
    window->resize(smallest ? window->minimumSizeHint() : QSize(1600, 1000));
    return window;
}

std::unique_ptr<MainPicture> discWindow()
{
    auto window = std::make_unique<MainPicture>();
    insertAlbum(window->stage(), MetadataStatus::confirmed);
    return window;
}

// Unlike main/album, this also plays a track, so the two sizes are pictured with the album page
// and the player together.
std::unique_ptr<MainPicture> albumWindow()
{
    auto window = std::make_unique<MainPicture>();
    fillLibrary(*window);
    window->appModel().openAlbum(
        QUrl::fromLocalFile(window->stage().dir.filePath(QStringLiteral("Music/The Marram Quartet/Harbour Lights"))));
    window->appModel().player().play({libraryTrack(QStringLiteral("Morning Tide"))}, 0);
    return window;
}

const Registration mainDiscSmallest(QStringLiteral("main/disc-smallest"), [] { return atSize(discWindow(), true); });
const Registration mainDiscLarge(QStringLiteral("main/disc-large"), [] { return atSize(discWindow(), false); });
const Registration mainAlbumSmallest(
    QStringLiteral("main/album-smallest"), [] { return atSize(albumWindow(), true); }, libraryRead);
const Registration mainAlbumLarge(
    QStringLiteral("main/album-large"), [] { return atSize(albumWindow(), false); }, libraryRead);

} // namespace

} // namespace ripwell::gallery
