#include "library/LibraryAlbum.h"

#include <QSet>
#include <QTest>

using namespace ripwell;

namespace {

LibraryTrack track(double duration, const QString &title = QStringLiteral("Song"))
{
    LibraryTrack t;
    t.url = QUrl::fromLocalFile(QStringLiteral("/m/A/01 Song.mp3"));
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
};

void TestLibraryAlbum::durationChangeMakesAnotherAlbum()
{
    const LibraryAlbum a = album({track(200.0), track(100.0)});
    const LibraryAlbum b = album({track(200.0), track(100.5)});
    QVERIFY(a != b);
    QVERIFY(a == album({track(200.0), track(100.0)}));
    QCOMPARE(qHash(a), qHash(album({track(200.0), track(100.0)})));
}

void TestLibraryAlbum::negativeZeroDuration()
{
    const LibraryTrack zero = track(0.0);
    const LibraryTrack negativeZero = track(-0.0);
    QVERIFY(zero == negativeZero);
    QCOMPARE(qHash(zero), qHash(negativeZero));
    QCOMPARE(QSet<LibraryTrack>({zero, negativeZero}).size(), 1);
}

void TestLibraryAlbum::canonicallyEquivalentTexts()
{
    const LibraryAlbum composed = album({track(1, QStringLiteral("Caf\u00e9"))}, QStringLiteral("\u00c9t\u00e9"));
    const LibraryAlbum decomposed =
        album({track(1, QStringLiteral("Cafe\u0301"))}, QStringLiteral("E\u0301te\u0301"));
    QVERIFY(composed == decomposed);
    QCOMPARE(qHash(composed), qHash(decomposed));
    QVERIFY(composed != album({track(1, QStringLiteral("Cafe"))}, QStringLiteral("\u00c9t\u00e9")));
}

void TestLibraryAlbum::coverFileTakesPart()
{
    LibraryAlbum withCover = album({track(1)});
    withCover.coverFile = QUrl::fromLocalFile(QStringLiteral("/cache/Covers/gone.jpg"));
    QVERIFY(withCover != album({track(1)}));
    LibraryAlbum copy = withCover;
    QVERIFY(copy == withCover);
}

void TestLibraryAlbum::identityIsTheFolderPath()
{
    LibraryAlbum rootAlbum = album({});
    rootAlbum.folder = QUrl::fromLocalFile(QStringLiteral("/home/u/Music/"));
    QCOMPARE(rootAlbum.id(), QStringLiteral("/home/u/Music"));
    QCOMPARE(track(1).id(), QUrl::fromLocalFile(QStringLiteral("/m/A/01 Song.mp3")));
}

QTEST_GUILESS_MAIN(TestLibraryAlbum)
#include "tst_libraryalbum.moc"
