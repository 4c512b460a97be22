/*
 * Checks when two library albums or tracks count as the same, and how the URLs of their files are
 * formed. Two builders supply values that differ just in what a test passes or changes, so an
 * inequality can be traced to that one difference. Equality is tested together with hashing,
 * because a set needs both to agree. The last tests turn index records, which hold a folder and a
 * file name, into albums and compare them with exact path bytes or with the builders' values.
 */
#include "library/LibraryAlbum.h"
#include "library/LibraryStore.h"
#include "platform/LocalPaths.h"

#include <QSet>
#include <QTest>

using namespace ripwell;

namespace {

// The path must stay in step with album() and with trackFromTheIndexEqualsOneGivenItsPath(), which
// joins the same path from /m, A and 01 Song.mp3.
LibraryTrack track(double duration, const QString &title = QStringLiteral("Song"))
{
    LibraryTrack t;
    t.setUrl(QUrl::fromLocalFile(QStringLiteral("/m/A/01 Song.mp3")));
    t.number = 1;
    t.title = title;
    t.artist = QStringLiteral("Artist");
    t.duration = duration;
    t.format = QStringLiteral("MP3");
    return t;
}

LibraryAlbum album(const QList<LibraryTrack> &tracks, const QString &title = QStringLiteral("Album"))
{
    LibraryAlbum a;
    a.folder = QUrl::fromLocalFile(QStringLiteral("/m/A"));
    a.title = title;
    a.artist = QStringLiteral("Artist");
    a.tracks = tracks;
    return a;
}

} // namespace

class TestLibraryAlbum : public QObject {
    Q_OBJECT

private slots:
    void durationChangeMakesAnotherAlbum();
    void negativeZeroDuration();
    void canonicallyEquivalentTexts();
    void coverFileTakesPart();
    void identityIsTheFolderPath();
    void trackFile_data();
    void trackFile();
    void trackFromTheIndexEqualsOneGivenItsPath();
};

void TestLibraryAlbum::durationChangeMakesAnotherAlbum()
{
    const LibraryAlbum a = album({track(200.0), track(100.0)});
    // Folder and titles are the same as in a; half a second on the second track is the whole
    // difference.
    const LibraryAlbum b = album({track(200.0), track(100.5)});
    QVERIFY(a != b);
    QVERIFY(a == album({track(200.0), track(100.0)}));
    QCOMPARE(qHash(a), qHash(album({track(200.0), track(100.0)})));
}

void TestLibraryAlbum::negativeZeroDuration()
{
    const LibraryTrack zero = track(0.0);
    // 0.0 and -0.0 compare equal but differ in the sign bit. A hash over the raw bits would tell
    // them apart, and the set below could then hold both.
    const LibraryTrack negativeZero = track(-0.0);
    QVERIFY(zero == negativeZero);
    QCOMPARE(qHash(zero), qHash(negativeZero));
    QCOMPARE(QSet<LibraryTrack>({zero, negativeZero}).size(), 1);
}

void TestLibraryAlbum::canonicallyEquivalentTexts()
{
    // U+00E9 is one code point, while e followed by U+0301 is two for the same letter. A plain
    // QString comparison sees different texts, so equality and hash both have to look past the
    // spelling.
    const LibraryAlbum composed = album({track(1, QStringLiteral("Caf\u00e9"))}, QStringLiteral("\u00c9t\u00e9"));
    const LibraryAlbum decomposed = album({track(1, QStringLiteral("Cafe\u0301"))}, QStringLiteral("E\u0301te\u0301"));
    QVERIFY(composed == decomposed);
    QCOMPARE(qHash(composed), qHash(decomposed));
    // The album title is the composed one again, so the missing accent in the track title alone
    // makes the difference.
    QVERIFY(composed != album({track(1, QStringLiteral("Cafe"))}, QStringLiteral("\u00c9t\u00e9")));
}

void TestLibraryAlbum::coverFileTakesPart()
{
    LibraryAlbum withCover = album({track(1)});
    // The test does not create this file; the URL alone makes the albums differ.
    withCover.coverFile = QUrl::fromLocalFile(QStringLiteral("/cache/Covers/gone.jpg"));
    QVERIFY(withCover != album({track(1)}));
    LibraryAlbum copy = withCover;
    QVERIFY(copy == withCover);
}

void TestLibraryAlbum::identityIsTheFolderPath()
{
    LibraryAlbum rootAlbum = album({});
    // The id of an album is a path without the closing slash, while the id of a track is its whole
    // URL.
    rootAlbum.folder = QUrl::fromLocalFile(QStringLiteral("/home/u/Music/"));
    QCOMPARE(rootAlbum.id(), QStringLiteral("/home/u/Music"));
    QCOMPARE(track(1).id(), QUrl::fromLocalFile(QStringLiteral("/m/A/01 Song.mp3")));
}

void TestLibraryAlbum::trackFile_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("folder"); // relative to the root
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("pathBytes"); // of the track's URL, as the file system takes it
    QTest::newRow("album folder") << "/m"
                                  << "Artist/Album"
                                  << "01 Song.mp3" << QByteArray("/m/Artist/Album/01 Song.mp3");
    // An empty folder must not leave an empty segment behind: /m/01 Song.mp3, not /m//01 Song.mp3.
    QTest::newRow("in the library folder") << "/m"
                                           << ""
                                           << "01 Song.mp3" << QByteArray("/m/01 Song.mp3");
    // This root already ends in a slash, so adding another would give //Album.
    QTest::newRow("library at the top") << "/"
                                        << "Album"
                                        << "01 Song.mp3" << QByteArray("/Album/01 Song.mp3");
    // In an unescaped URL string # would start the fragment, ? the query and % an escape, so the
    // path would come out shorter or changed.
    QTest::newRow("characters a URL escapes") << "/m"
                                              << "A #1"
                                              << "50% ?.flac" << QByteArray("/m/A #1/50% ?.flac");
    QTest::newRow("UTF-8") << "/m" << QString::fromUtf8("\xc3\x89t\xc3\xa9") << QString::fromUtf8("01 Caf\xc3\xa9.m4a")
                           << QByteArray("/m/\xc3\x89t\xc3\xa9/01 Caf\xc3\xa9.m4a");
    // Names that are not UTF-8 are carried as U+DC00 + byte and reach the file system as their bytes.
    QTest::newRow("not UTF-8") << "/m" << QStringLiteral("Bj") + QChar(0xDCF6) + QStringLiteral("rk")
                               << QStringLiteral("01 ") + QChar(0xDCE9) + QStringLiteral(".mp3")
                               << QByteArray("/m/Bj\xf6rk/01 \xe9.mp3");
}

void TestLibraryAlbum::trackFile()
{
    QFETCH(QString, root);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QByteArray, pathBytes);
    StoredAlbum stored;
    stored.folder = folder;
    stored.title = QStringLiteral("Album");
    stored.tracks = {StoredTrack{name, 1, QStringLiteral("Song"), {}, 10, 100, 1000}};
    const LibraryAlbum shown = LibraryAlbum::fromStored(stored, QUrl::fromLocalFile(root),
                                                        QUrl::fromLocalFile(QStringLiteral("/cache/Covers")));
    QCOMPARE(shown.tracks.size(), 1);
    const QUrl url = shown.tracks.first().url();
    QVERIFY(url.isLocalFile());
    // In the last row byte 0xF6 is carried as U+DCF6 and must come out as 0xF6 again. An ordinary
    // UTF-8 conversion cannot do that with a lone surrogate.
    QCOMPARE(encodedPath(localPath(url)), pathBytes);
    QCOMPARE(fileNameOf(url), name);
    QCOMPARE(shown.tracks.first().id(), url);
    // The way back, from bytes to a path to a URL, must give an equal URL, or a track known by its
    // path would not match the same one from the index.
    QCOMPARE(url, fileUrl(decodedPath(pathBytes)));
}

void TestLibraryAlbum::trackFromTheIndexEqualsOneGivenItsPath()
{
    StoredAlbum stored;
    stored.folder = QStringLiteral("A");
    stored.title = QStringLiteral("Album");
    stored.artist = QStringLiteral("Artist");
    stored.tracks = {StoredTrack{QStringLiteral("01 Song.mp3"), 1, QStringLiteral("Song"), QStringLiteral("Artist"),
                                 200, 100, 1000}};
    const LibraryAlbum fromIndex = LibraryAlbum::fromStored(stored, QUrl::fromLocalFile(QStringLiteral("/m")),
                                                            QUrl::fromLocalFile(QStringLiteral("/c")));
    const LibraryAlbum given = album({track(200.0)});
    // The two sides are built in different ways, so equality is checked in both directions.
    QVERIFY(fromIndex == given);
    QVERIFY(given == fromIndex);
    QCOMPARE(qHash(fromIndex), qHash(given));
    QCOMPARE(QSet<LibraryAlbum>({fromIndex, given}).size(), 1);

    // Another file of the same folder is another track.
    stored.tracks.first().name = QStringLiteral("02 Song.mp3");
    // fromIndex was built before the name changed and still stands for the first file.
    const LibraryAlbum renamed = LibraryAlbum::fromStored(stored, QUrl::fromLocalFile(QStringLiteral("/m")),
                                                          QUrl::fromLocalFile(QStringLiteral("/c")));
    QVERIFY(renamed != given);
    QVERIFY(renamed != fromIndex);
}

QTEST_GUILESS_MAIN(TestLibraryAlbum)
#include "tst_libraryalbum.moc"
