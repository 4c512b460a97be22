/*
 * Checks how a library album turns into the list the player takes, and how repeat modes turn into
 * text and back. makeAlbum supplies an album of two tracks that differ in whether they name an
 * artist, and each test varies its cover or its tracks before passing it to playableItems. Only
 * the first test writes a real cover file, into a temporary folder.
 */
#include "library/LibraryAlbum.h"
#include "playback/PlayableItem.h"
#include "support/FileBytes.h"
#include "support/SolidImage.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// The track files need not exist, as nothing here opens them; only the cover is read.
LibraryAlbum makeAlbum(std::optional<QUrl> coverFile)
{
    LibraryAlbum album;
    album.folder = QUrl::fromLocalFile(QStringLiteral("/music/Band/Record"));
    album.title = QStringLiteral("Record");
    album.artist = QStringLiteral("Band");
    album.coverFile = std::move(coverFile);
    auto track = [](const QString &path, qint64 number, const QString &title, const QString &artist, double duration) {
        LibraryTrack t;
        t.setUrl(QUrl::fromLocalFile(path));
        t.number = number;
        t.title = title;
        t.artist = artist;
        t.duration = duration;
        return t;
    };
    album.tracks = {
        track(QStringLiteral("/music/Band/Record/01 One.mp3"), 1, QStringLiteral("One"), QString(), 61.5),
        track(QStringLiteral("/music/Band/Record/02 Two.mp3"), 2, QStringLiteral("Two"), QStringLiteral("Guest"), 75),
    };
    return album;
}

} // namespace

class TestPlayableItems : public QObject {
    Q_OBJECT

private slots:
    void albumTracksBecomeItems()
    {
        QTemporaryDir dir;
        const QString coverPath = dir.filePath(QStringLiteral("cover.jpg"));
        const QByteArray cover = solidImage(32, 32, "JPEG");
        // Written before the conversion, because playableItems reads the cover from disk.
        writeFileBytes(coverPath, cover);

        const LibraryAlbum album = makeAlbum(QUrl::fromLocalFile(coverPath));
        const QList<PlayableItem> items = playableItems(album);

        QCOMPARE(items.size(), 2);
        // Compares whole items, so every field counts. "Band" comes from the album here, and the
        // artwork has to be the bytes of the file as they are, not an image encoded again.
        QCOMPARE(items[0],
                 (PlayableItem{.url = album.tracks[0].url(),
                               .title = QStringLiteral("One"),
                               .artist = QStringLiteral("Band"),
                               .album = QStringLiteral("Record"),
                               .duration = 61.5,
                               .artwork = cover,
                               .isFromCD = false}));
        QCOMPARE(items[1].artist, QStringLiteral("Guest"));
        QCOMPARE(items[1].artwork, std::optional(cover));
    }

    void albumsWithoutUsableCovers_data()
    {
        // The values are streamed with exactly the column's type, so even a plain address is
        // wrapped in std::optional.
        QTest::addColumn<std::optional<QUrl>>("coverFile");
        QTest::newRow("no cover") << std::optional<QUrl>();
        QTest::newRow("cover gone") << std::optional(QUrl::fromLocalFile(QStringLiteral("/nonexistent/cover.jpg")));
    }
    void albumsWithoutUsableCovers()
    {
        QFETCH(std::optional<QUrl>, coverFile);
        const QList<PlayableItem> items = playableItems(makeAlbum(coverFile));
        // A cover that cannot be read costs the items their artwork, not the album its tracks.
        QCOMPARE(items.size(), 2);
        QVERIFY(!items[0].artwork);
        QVERIFY(!items[1].artwork);
    }

    void albumWithoutTracks()
    {
        LibraryAlbum album = makeAlbum(std::nullopt);
        album.tracks.clear();
        QVERIFY(playableItems(album).isEmpty());
    }

    void repeatModeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<RepeatMode>>("mode");
        QTest::newRow("off") << "off" << std::optional(RepeatMode::off);
        QTest::newRow("all") << "all" << std::optional(RepeatMode::all);
        QTest::newRow("one") << "one" << std::optional(RepeatMode::one);
        // Texts are matched by exact case, and an unknown or empty one gives no mode instead of a
        // default.
        QTest::newRow("One") << "One" << std::optional<RepeatMode>();
        QTest::newRow("empty") << "" << std::optional<RepeatMode>();
    }
    void repeatModeTexts()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<RepeatMode>, mode);
        QCOMPARE(repeatModeFromText(text), mode);
        // The way back is checked for known modes only: "all" becomes RepeatMode::all and then
        // "all" again. Saved settings depend on this round trip.
        if (mode)
            QCOMPARE(repeatModeText(*mode), text);
    }
};

QTEST_GUILESS_MAIN(TestPlayableItems)
#include "tst_playableitems.moc"
