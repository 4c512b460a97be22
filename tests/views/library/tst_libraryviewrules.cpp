// The library screen's and the album page's decisions and texts, as plain functions.

#include "views/library/LibraryViewRules.h"

#include <QTest>

using namespace ripwell;

// Lets both types travel through QVariant, and so serve as columns in the test tables. The macro
// has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(ripwell::LibraryContent)
Q_DECLARE_METATYPE(ripwell::LibraryAlbum)

namespace {

// Builds a track from values alone; nothing is read from or written to disk.
LibraryTrack track(const QString &folder, int number, const QString &extension = QStringLiteral("mp3"),
                   double duration = 60)
{
    LibraryTrack t;
    // The number is padded to two digits: folder "/m/a" and number 4 give "/m/a/04 Track.mp3".
    t.setUrl(QUrl::fromLocalFile(
        QStringLiteral("%1/%2 Track.%3").arg(folder).arg(number, 2, 10, QLatin1Char('0')).arg(extension)));
    t.number = number;
    t.title = QStringLiteral("Track %1").arg(number);
    t.duration = duration;
    t.format = extension.toUpper();
    return t;
}

// The same arguments give an equal album each time. cellEquality relies on this when it compares a
// new album with one from its table.
LibraryAlbum album(const QString &folder, int tracks = 3)
{
    LibraryAlbum a;
    a.folder = QUrl::fromLocalFile(folder);
    a.title = QStringLiteral("Album");
    a.artist = QStringLiteral("Artist");
    for (int i = 1; i <= tracks; ++i)
        a.tracks.append(track(folder, i));
    return a;
}

} // namespace

// The functions under test take values and return values, so there is no set-up and no host here;
// most slots run over a table of cases.
class LibraryViewRulesTest : public QObject {
    Q_OBJECT

private slots:
    // The rows fix an order of precedence: an open album that is listed, then the grid if there
    // are albums, then unavailable, loading and empty. An empty openID stands for no open album,
    // and the index is -1 unless an album's page is chosen.
    void contentChoice_data()
    {
        QTest::addColumn<QString>("openID");
        QTest::addColumn<int>("albumCount");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<LibraryContent>("content");
        QTest::addColumn<int>("albumIndex");

        QTest::newRow("open album listed") << "/m/b" << 2 << false << false << LibraryContent::album << 1;
        // Neither offline nor loading may close an album that is open and listed.
        QTest::newRow("open album listed while offline") << "/m/a" << 2 << true << true << LibraryContent::album << 0;
        QTest::newRow("unknown id shows the grid") << "/m/zz" << 2 << false << false << LibraryContent::grid << -1;
        // IDs are compared as plain text: a trailing slash is enough to make it another album.
        QTest::newRow("id must match exactly") << "/m/a/" << 2 << false << false << LibraryContent::grid << -1;
        QTest::newRow("albums and offline: grid") << "" << 2 << true << false << LibraryContent::grid << -1;
        QTest::newRow("no albums, offline") << "" << 0 << true << false << LibraryContent::unavailable << -1;
        QTest::newRow("offline wins over loading") << "" << 0 << true << true << LibraryContent::unavailable << -1;
        // An open ID that matches nothing changes nothing: the choice goes on as if no album were
        // open.
        QTest::newRow("unknown id, no albums, offline")
            << "/m/a" << 0 << true << false << LibraryContent::unavailable << -1;
        QTest::newRow("loading") << "" << 0 << false << true << LibraryContent::loading << -1;
        QTest::newRow("empty") << "" << 0 << false << false << LibraryContent::empty << -1;
    }

    void contentChoice()
    {
        QFETCH(QString, openID);
        QFETCH(int, albumCount);
        QFETCH(bool, offline);
        QFETCH(bool, loading);
        QFETCH(LibraryContent, content);
        QFETCH(int, albumIndex);
        QList<LibraryAlbum> albums;
        // Only two folders are listed, so albumCount in the table can't go above 2.
        const QStringList folders = {QStringLiteral("/m/a"), QStringLiteral("/m/b")};
        for (int i = 0; i < albumCount; ++i)
            albums.append(album(folders[i]));
        // The table can't easily hold an optional, so the empty text is turned into nullopt here.
        const std::optional<QString> id = openID.isEmpty() ? std::nullopt : std::optional<QString>(openID);
        const LibraryContentChoice choice = chooseLibraryContent(id, albums, offline, loading);
        QCOMPARE(choice.content, content);
        // QCOMPARE wants the same type on both sides, hence the conversion from the column's int.
        QCOMPARE(choice.albumIndex, qsizetype(albumIndex));
    }

    // The number of albums to read decides the wording. At 0 the text counts the files found, or
    // gives no number if there are none yet; above 0 it tells how many albums are read.
    void scanStatus_data()
    {
        QTest::addColumn<qint64>("files");
        QTest::addColumn<qint64>("read");
        QTest::addColumn<qint64>("toRead");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing yet") << qint64(0) << qint64(0) << qint64(0) << QStringLiteral("Checking your library…");
        QTest::newRow("files found") << qint64(1) << qint64(0) << qint64(0)
                                     << QStringLiteral("Checking your library: 1 tracks");
        // The 250 files no longer appear as soon as there are albums to read, even while none has
        // been read.
        QTest::newRow("albums to read, none read yet")
            << qint64(250) << qint64(0) << qint64(12) << QStringLiteral("Reading albums: 0 of 12");
        // 1500 is written without a thousands separator.
        QTest::newRow("large counts stay plain")
            << qint64(12000) << qint64(1500) << qint64(2000) << QStringLiteral("Reading albums: 1500 of 2000");
    }

    void scanStatus()
    {
        QFETCH(qint64, files);
        QFETCH(qint64, read);
        QFETCH(qint64, toRead);
        QFETCH(QString, text);
        QCOMPARE(scanStatusText(files, read, toRead), text);
    }

    void pageTextsNameTheFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("default") << QStringLiteral("Music/CD Rips");
        // A path may hold "%1", "&" or tags. It must come out unchanged, so it can't be run
        // through a further arg() or escaped on the way.
        QTest::newRow("placeholder-like characters") << QStringLiteral("~/Music %1 & <b>%2</b>");
    }

    void pageTextsNameTheFolder()
    {
        QFETCH(QString, path);
        // The expected texts are joined with + and not with arg(), so that a "%1" in the path
        // can't be replaced on this side either.
        QCOMPARE(offlineBannerText(path),
                 path + QStringLiteral(" isn’t available. Connect its drive to play these albums."));
        QCOMPARE(unavailableDescription(path),
                 QStringLiteral("Connect the drive with ") + path + QStringLiteral(", then try again."));
        QCOMPARE(emptyLibraryDescription(path),
                 QStringLiteral("Albums you rip to ") + path + QStringLiteral(" appear here."));
    }

    // Each copy changes one thing about the same album. What the cell draws, and the folder it
    // stands for, must make it unequal; anything else must not, or a rescan would redraw cells for
    // nothing.
    void cellEquality_data()
    {
        QTest::addColumn<LibraryAlbum>("changed");
        QTest::addColumn<bool>("equal");
        const LibraryAlbum base = album(QStringLiteral("/m/a"));
        LibraryAlbum retitled = base;
        retitled.title = QStringLiteral("Other");
        LibraryAlbum newCover = base;
        newCover.coverFile = QUrl::fromLocalFile(QStringLiteral("/covers/a.jpg"));
        LibraryAlbum moreTracks = base;
        moreTracks.tracks.append(track(QStringLiteral("/m/a"), 4));
        LibraryAlbum renamedTrack = base;
        renamedTrack.tracks[0].title = QStringLiteral("Renamed");
        LibraryAlbum moved = base;
        // The tracks still have their old URLs; the folder alone is enough to make the cell
        // another one.
        moved.folder = QUrl::fromLocalFile(QStringLiteral("/m/b"));

        QTest::newRow("same album") << base << true;
        QTest::newRow("a track's title is not drawn") << renamedTrack << true;
        QTest::newRow("title") << retitled << false;
        QTest::newRow("cover file") << newCover << false;
        QTest::newRow("track count") << moreTracks << false;
        QTest::newRow("folder") << moved << false;
    }

    void cellEquality()
    {
        QFETCH(LibraryAlbum, changed);
        QFETCH(bool, equal);
        QCOMPARE(AlbumCell::of(album(QStringLiteral("/m/a"))) == AlbumCell::of(changed), equal);
    }

    void trackCountAndTotal_data()
    {
        QTest::addColumn<int>("tracks");
        QTest::addColumn<double>("each");
        QTest::addColumn<QString>("text");
        // 12 × 350 s = 4200 s, which is 70 minutes; from one hour on, the hours get a place of
        // their own.
        QTest::newRow("70 minutes") << 12 << 350.0 << QStringLiteral("12 tracks · 1:10:00");
        QTest::newRow("no tracks") << 0 << 0.0 << QStringLiteral("0 tracks · 0:00");
        // 2 × 29.6 s = 59.2 s, shown as 0:59. Rounding each track down first would give 58 s, and
        // rounding each to the nearest second would give 1:00.
        QTest::newRow("fractions add up before rounding down") << 2 << 29.6 << QStringLiteral("2 tracks · 0:59");
    }

    void trackCountAndTotal()
    {
        QFETCH(int, tracks);
        QFETCH(double, each);
        QFETCH(QString, text);
        LibraryAlbum a = album(QStringLiteral("/m/a"), tracks);
        // Replaces the 60 seconds that the helper gives each track.
        for (LibraryTrack &t : a.tracks)
            t.duration = each;
        QCOMPARE(trackCountText(a), text);
    }

    // The menu offers to remove only when every track is a favorite; with a mixed selection it
    // adds, so the ones still missing can be filled in.
    void favouritesRule_data()
    {
        QTest::addColumn<QList<bool>>("favorites");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("title");
        QTest::newRow("one of two") << QList<bool>{true, false} << false << QStringLiteral("Add to Favorites");
        QTest::newRow("both") << QList<bool>{true, true} << true << QStringLiteral("Remove from Favorites");
        QTest::newRow("none") << QList<bool>{false, false} << false << QStringLiteral("Add to Favorites");
    }

    void favouritesRule()
    {
        QFETCH(QList<bool>, favorites);
        QFETCH(bool, all);
        QFETCH(QString, title);
        const LibraryAlbum a = album(QStringLiteral("/m/a"), int(favorites.size()));
        QList<QUrl> urls;
        QHash<QUrl, bool> stored;
        for (qsizetype i = 0; i < favorites.size(); ++i) {
            urls.append(a.tracks[i].url());
            stored.insert(a.tracks[i].url(), favorites[i]);
        }
        // The lookup is passed in as a function, so a plain hash can take the place of the stored
        // statistics. The title is then made from the answer, which checks both steps together.
        const bool answer = allFavorites(urls, [&](const QUrl &url) { return TrackStats{stored.value(url), 0}; });
        QCOMPARE(answer, all);
        QCOMPARE(favoriteMenuTitle(answer), title);
    }

    void favouriteCellTexts()
    {
        QCOMPARE(favoriteHelp(true), QStringLiteral("Remove from Favorites"));
        QCOMPARE(favoriteHelp(false), QStringLiteral("Add to Favorites"));
        QCOMPARE(favoriteAccessibleName(QStringLiteral("Intro"), true), QStringLiteral("Remove Intro from Favorites"));
        // A track's title may contain "%1" itself, and it has to stay in the text as it is.
        QCOMPARE(favoriteAccessibleName(QStringLiteral("50%1 Off"), false),
                 QStringLiteral("Add 50%1 Off to Favorites"));
    }

    void playCounts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("accessible");
        // A track that wasn't played leaves its cell blank, but a screen reader still gets a full
        // sentence.
        QTest::newRow("never") << qint64(0) << QString() << QStringLiteral("Played 0 times");
        QTest::newRow("once") << qint64(1) << QStringLiteral("1") << QStringLiteral("Played once");
        QTest::newRow("three") << qint64(3) << QStringLiteral("3") << QStringLiteral("Played 3 times");
    }

    void playCounts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QFETCH(QString, accessible);
        QCOMPARE(playCountText(count), text);
        QCOMPARE(playCountAccessibleName(count), accessible);
    }

    // A click inside the selection acts on all of it, and a click outside acts on the clicked row
    // alone. -1 means that no row was hit, and then there is nothing to act on even if rows are
    // selected.
    void rowsForClicks_data()
    {
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("row outside the selection") << 4 << QList<int>{1, 2} << QList<int>{4};
        // The selection is passed on in its own order, 6 before 2, and isn't sorted here.
        QTest::newRow("row inside the selection") << 2 << QList<int>{6, 2} << QList<int>{6, 2};
        QTest::newRow("no selection") << 0 << QList<int>{} << QList<int>{0};
        QTest::newRow("empty space") << -1 << QList<int>{1, 2} << QList<int>{};
    }

    void rowsForClicks()
    {
        QFETCH(int, clicked);
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, rows);
        QCOMPARE(rowsForClick(clicked, selected), rows);
    }

    void selectedTracksKeepAlbumOrder()
    {
        const LibraryAlbum a = album(QStringLiteral("/m/a"), 8);
        const QUrl stranger = QUrl::fromLocalFile(QStringLiteral("/elsewhere/x.mp3"));
        // The selected URLs are given out of order and with one that isn't in the album. The
        // result follows the album's order, index 2 before 6, and leaves the stranger out.
        const QList<QUrl> tracks = selectedTracks(a, {a.tracks[6].url(), stranger, a.tracks[2].url()});
        QCOMPARE(tracks, (QList<QUrl>{a.tracks[2].url(), a.tracks[6].url()}));
        QCOMPARE(startIndex(a, tracks.constFirst()), qsizetype(2));
        // A track that isn't in the album starts play at the beginning, so the index can be used
        // without checking for -1.
        QCOMPARE(startIndex(a, stranger), qsizetype(0));
        // The playing track counts only if it belongs to this album; a track from elsewhere and no
        // track at all both give nullopt.
        QCOMPARE(playingTrackURL(a, a.tracks[5].url()), std::optional<QUrl>(a.tracks[5].url()));
        QCOMPARE(playingTrackURL(a, stranger), std::nullopt);
        QCOMPARE(playingTrackURL(a, std::nullopt), std::nullopt);
    }
};

// No widget is used, so this main creates only a QCoreApplication and the tests run without a
// display.
QTEST_GUILESS_MAIN(LibraryViewRulesTest)
#include "tst_libraryviewrules.moc"
