/*
 * Checks the album metadata type and the free functions that turn metadata and times into display
 * text, folder paths and file names. Most checks are table-driven: a slot ending in _data declares
 * typed columns and fills named rows, then the slot with the matching name runs once per row and
 * fetches its inputs by column name. A column's name and type must therefore agree in both slots.
 * Small helpers build the albums and discs, so the tests share no mutable state. The unique-name
 * test works on real files in a temporary folder of its own.
 */
#include "engine/AlbumInfo.h"
#include "engine/AudioDisc.h"
#include "platform/LocalPaths.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;

// Registering the types lets test tables hold them as columns and QFETCH read them back. The macro
// specializes a template in the global namespace, so these lines must stay outside any namespace
// and before the first use as a column.
Q_DECLARE_METATYPE(ripwell::FolderLayout)
Q_DECLARE_METATYPE(ripwell::AlbumInfo)
Q_DECLARE_METATYPE(ripwell::TrackInfo)

namespace {

// Takes the artist before the title; both are QString, so swapped arguments compile without a
// warning. Disc numbers, compilation flag, release ID and tracks keep their defaults, and tests
// that need them set them afterwards.
AlbumInfo album(const QString &artist, const QString &title, const QString &year = QString())
{
    AlbumInfo a;
    a.artist = artist;
    a.title = title;
    a.year = year;
    return a;
}

// A disc of `count` tracks with no titles of their own.
AudioDisc discWithTracks(int count, const QString &volumeName = QStringLiteral("Audio CD"))
{
    AudioDisc disc;
    disc.volumeName = volumeName;
    // Track numbers start at 1 while the list starts at 0, so tracks[0] carries number 1.
    for (int i = 1; i <= count; ++i)
        disc.tracks.append(
            AudioDisc::Track{i, 200.0, QUrl::fromLocalFile(QStringLiteral("/dev/sr0#%1").arg(i)), {}, {}});
    return disc;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// _data slot is not a test by itself; it is tied to its partner by name alone, so both must be
// renamed together.
class TestAlbumInfo : public QObject {
    Q_OBJECT

private slots:
    void displayValues_data();
    void displayValues();
    void normalized();
    void placeholder();
    void initialAlbum_data();
    void initialAlbum();
    void initialAlbumTakesThePerformers();
    void trackLookup();
    void equalityAndHashing();
    void sanitizedPathComponent_data();
    void sanitizedPathComponent();
    void sanitizedPathComponentKeepsWholeCharacters_data();
    void sanitizedPathComponentKeepsWholeCharacters();
    void relativeFolder_data();
    void relativeFolder();
    void trackFileName_data();
    void trackFileName();
    void uniqueFileURL();
    void formatTrackTime_data();
    void formatTrackTime();
    void formatDuration_data();
    void formatDuration();
};

void TestAlbumInfo::displayValues_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("displayTitle");
    QTest::addColumn<QString>("displayArtist");
    QTest::newRow("empty") << ""
                           << ""
                           << "Unknown Album"
                           << "Unknown Artist";
    QTest::newRow("set") << "Blue"
                         << "Joni"
                         << "Blue"
                         << "Joni";
    // The fallback is for an empty string only: a lone space or tab counts as a value and comes
    // back untouched. Track titles in normalized() follow a different rule, where blanks are
    // replaced.
    QTest::newRow("a space is not empty") << " "
                                          << "\t"
                                          << " "
                                          << "\t";
}

void TestAlbumInfo::displayValues()
{
    QFETCH(QString, title);
    QFETCH(QString, artist);
    const AlbumInfo a = album(artist, title);
    // QTEST compares with the named column of the current row, so the expected values need no
    // QFETCH.
    QTEST(a.displayTitle(), "displayTitle");
    QTEST(a.displayArtist(), "displayArtist");
}

void TestAlbumInfo::normalized()
{
    AlbumInfo a;
    a.year = QStringLiteral("1971");
    a.genre = QStringLiteral("Folk");
    a.discNumber = 2;
    a.discCount = 3;
    a.isCompilation = true;
    a.releaseID = QStringLiteral("abc");
    // The numbers skip 2 so that position and number disagree: the title at index 1 must become
    // "Track 3", which shows that the fallback uses the track's number and not its place in the
    // list.
    a.tracks = {
        {1, QStringLiteral(" Song "), QStringLiteral("X")},
        {3, QStringLiteral("   "), QString()},
        {4, QString(), QString()},
        {5, QStringLiteral("\t\u00A0\u2003"), QString()}, // tab, no-break and em space: blank
        {6, QStringLiteral("\n"), QString()},             // a line break is not blank here
    };
    const AlbumInfo n = a.normalized();
    QCOMPARE(n.title, QStringLiteral("Unknown Album"));
    QCOMPARE(n.artist, QStringLiteral("Unknown Artist"));
    const QStringList titles{n.tracks[0].title, n.tracks[1].title, n.tracks[2].title, n.tracks[3].title,
                             n.tracks[4].title};
    // Blank titles are replaced, but others are not trimmed: " Song " keeps its outer spaces here.
    QCOMPARE(titles, (QStringList{" Song ", "Track 3", "Track 4", "Track 5", "\n"}));
    QCOMPARE(n.tracks[0].artist, QStringLiteral("X"));
    // The fields that may change are copied from the result and the rest from the input, so one
    // comparison shows that year, genre, disc values, compilation flag and release ID pass through
    // unchanged.
    AlbumInfo expectedRest = a;
    expectedRest.title = n.title;
    expectedRest.artist = n.artist;
    expectedRest.tracks = n.tracks;
    QCOMPARE(n, expectedRest);
    // The spaces kept by normalized() go at this later stage, where the title is sanitized for the
    // file name. The track artist "X" is left out because the default album is not a compilation.
    QCOMPARE(ripwell::trackFileName(n.tracks[0], AlbumInfo{}, QStringLiteral("mp3")), QStringLiteral("01 Song.mp3"));
}

void TestAlbumInfo::placeholder()
{
    const AlbumInfo a = AlbumInfo::placeholder({1, 2, 3});
    AlbumInfo expected;
    expected.discNumber = 1;
    expected.discCount = 1;
    expected.tracks = {
        {1, QStringLiteral("Track 1"), {}}, {2, QStringLiteral("Track 2"), {}}, {3, QStringLiteral("Track 3"), {}}};
    QCOMPARE(a, expected);
    // No release ID is a state of its own, distinct from an ID that is an empty string;
    // equalityAndHashing() relies on the same difference.
    QVERIFY(!a.releaseID);
    QVERIFY(a.title.isEmpty() && a.artist.isEmpty() && a.year.isEmpty() && a.genre.isEmpty());
    // The given order is kept, not sorted: for {7, 2} the first track is number 7, titled after
    // that number.
    QCOMPARE(AlbumInfo::placeholder({7, 2}).tracks.first().title, QStringLiteral("Track 7"));
}

void TestAlbumInfo::initialAlbum_data()
{
    QTest::addColumn<QString>("volumeName");
    QTest::addColumn<QString>("title");
    // The generic volume name is matched without regard to case and leaves the title empty, so
    // that a drive's default label does not pass for an album title.
    QTest::newRow("generic name") << "Audio CD"
                                  << "";
    QTest::newRow("generic name in capitals") << "AUDIO CD"
                                              << "";
    QTest::newRow("generic name, small letters") << "audio cd"
                                                 << "";
    QTest::newRow("named disc") << "Abbey Road"
                                << "Abbey Road";
}

void TestAlbumInfo::initialAlbum()
{
    QFETCH(QString, volumeName);
    QFETCH(QString, title);
    AudioDisc disc = discWithTracks(3, volumeName);
    // Only the middle track gets a title from its file, so a single disc shows both the taken
    // title and the numbered fallback on either side.
    disc.tracks[1].fileTitle = QStringLiteral("Something");
    const AlbumInfo album = makeInitialAlbum(disc);
    QCOMPARE(album.title, title);
    // The artist stays empty instead of becoming "Unknown Artist"; that text is supplied by
    // displayArtist() and normalized().
    QCOMPARE(album.artist, QString());
    QCOMPARE(album.tracks.size(), 3);
    QCOMPARE(album.tracks[0].title, QStringLiteral("Track 1"));
    QCOMPARE(album.tracks[1].title, QStringLiteral("Something"));
    QCOMPARE(album.tracks[2].title, QStringLiteral("Track 3"));
    QVERIFY(!album.releaseID);
}

// The CD-Text performers: the disc's is the album artist, a track's only where it differs.
void TestAlbumInfo::initialAlbumTakesThePerformers()
{
    AudioDisc disc = discWithTracks(3);
    disc.performer = QStringLiteral("Die Ärzte");
    // The three tracks cover the three cases: a performer equal to the disc's is dropped, a
    // different one is kept, and a missing one stays empty.
    disc.tracks[0].performer = QStringLiteral("Die Ärzte");
    disc.tracks[1].performer = QStringLiteral("Guest");
    const AlbumInfo album = makeInitialAlbum(disc);
    QCOMPARE(album.artist, QStringLiteral("Die Ärzte"));
    QCOMPARE(album.tracks[0].artist, QString());
    QCOMPARE(album.tracks[1].artist, QStringLiteral("Guest"));
    QCOMPARE(album.tracks[2].artist, QString());
}

void TestAlbumInfo::trackLookup()
{
    AlbumInfo a;
    // Two tracks share number 2, so the lookup must return the earlier one. A number that is not
    // in the list gives a result that tests false, which callers must check before dereferencing.
    a.tracks = {{2, QStringLiteral("first two"), {}}, {2, QStringLiteral("second two"), {}}};
    QCOMPARE(a.track(2)->title, QStringLiteral("first two"));
    QVERIFY(!a.track(1));
}

void TestAlbumInfo::equalityAndHashing()
{
    const AlbumInfo base = AlbumInfo::placeholder({1, 2});
    AlbumInfo withId = base;
    // Assigning an empty string still gives the optional a value, so this album has an ID that
    // happens to be empty, while base has none.
    withId.releaseID = QString();
    AlbumInfo reordered = base;
    std::swap(reordered.tracks[0], reordered.tracks[1]);
    AlbumInfo artistOnTrack = base;
    artistOnTrack.tracks[1].artist = QStringLiteral("Guest");

    // An empty release ID differs from none; the track order matters.
    QVERIFY(base != withId);
    QVERIFY(base != reordered);
    QVERIFY(base != artistOnTrack);
    QCOMPARE(AlbumInfo::placeholder({1, 2}), base);
    // Equal albums must hash alike, or a QSet could store the same album twice.
    QCOMPARE(qHash(AlbumInfo::placeholder({1, 2})), qHash(base));
    // Five albums go in, but the last is a fresh copy equal to base, so four remain. This
    // exercises hash and equality together.
    const QSet<AlbumInfo> set{base, withId, reordered, artistOnTrack, AlbumInfo::placeholder({1, 2})};
    QCOMPARE(set.size(), 4);
    QCOMPARE(qHash(TrackInfo{1, QStringLiteral("a"), {}}), qHash(TrackInfo{1, QStringLiteral("a"), {}}));
}

void TestAlbumInfo::sanitizedPathComponent_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Each reserved character becomes its own hyphen and neighbours are not merged.
    QTest::newRow("reserved characters") << "AC/DC: Live?"
                                         << "AC-DC- Live-";
    QTest::newRow("all nine") << "a/b\\c:d*e?f\"g<h>i|j"
                              << "a-b-c-d-e-f-g-h-i-j";
    // Replacing comes before trimming. The other way round, the line break would be trimmed as
    // white space and the result would be "Title".
    QTest::newRow("trailing line break replaced before the trim") << "Title\n"
                                                                  << "Title-";
    QTest::newRow("tab inside") << "A\tB"
                                << "A-B";
    QTest::newRow("format character (zero-width joiner)") << "A\u200DB"
                                                          << "A-B";
    // This code point takes two UTF-16 units in a QString, yet must give one hyphen, so the text
    // has to be examined by code point and not by QChar.
    QTest::newRow("format character outside the BMP") << QString::fromUcs4(U"A\U000E0001B") << "A-B";
    QTest::newRow("leading dots") << ".hidden"
                                  << "hidden";
    QTest::newRow("trailing dot") << "Name."
                                  << "Name";
    QTest::newRow("three dots") << "..."
                                << "Untitled";
    QTest::newRow("two spaces") << "  "
                                << "Untitled";
    QTest::newRow("empty") << ""
                           << "Untitled";
    // Outer white space is trimmed before the dots are stripped, and not again afterwards. The
    // space here is still inside at the trim, so it survives once the dot is gone.
    QTest::newRow("dot space word keeps the space") << ". Word"
                                                    << " Word";
    QTest::newRow("word space dot keeps the space") << "Word ."
                                                    << "Word ";
    // Stripping the dots leaves a single space. A remainder of nothing but white space counts as
    // empty and becomes "Untitled".
    QTest::newRow("dot space dot") << ". ."
                                   << "Untitled";
    QTest::newRow("dots around several spaces") << "..   .."
                                                << "Untitled";
    QTest::newRow("dots and spaces alternating") << ". . . ."
                                                 << "Untitled";
    QTest::newRow("dots around an ideographic space") << ".\u3000."
                                                      << "Untitled";
    // Unlike a space, a tab is a control character and is replaced first, so ".\t." turns into
    // ".-." and then "-", which is a usable name.
    QTest::newRow("dots around a tab") << ".\t."
                                       << "-";
    // U+2028 is a line separator, but here it is trimmed as white space and not turned into a
    // hyphen as "\n" is.
    QTest::newRow("outer white space trimmed") << "\u3000 Song \u2028"
                                               << "Song";
    QTest::newRow("no-break spaces trimmed") << "\u00A0Song\u00A0"
                                             << "Song";
    QTest::newRow("inner spaces kept") << "A  B"
                                       << "A  B";
    QTest::newRow("letters outside the BMP kept")
        << QString::fromUcs4(U"\U0001D11E Clef") << QString::fromUcs4(U"\U0001D11E Clef");
    // The limit is 180 bytes of UTF-8, not 180 characters: 200 ASCII letters are cut to 180, while
    // the next row's 100 two-byte letters (200 bytes) are cut to 90.
    QTest::newRow("200 ASCII characters") << QString(200, QLatin1Char('a')) << QString(180, QLatin1Char('a'));
    QTest::newRow("100 two-byte characters") << QString(100, QChar(0x00E9)) << QString(90, QChar(0x00E9));
}

void TestAlbumInfo::sanitizedPathComponent()
{
    QFETCH(QString, input);
    QTEST(ripwell::sanitizedPathComponent(input), "expected");
}

// Cuts must fall between user-perceived characters, not merely between code points. With 178
// letters and a marked "e", the bare "e" would fit at 179 bytes but lose its marks, so all of it
// goes. With 175 letters and a flag, one half would fit at 179 bytes, yet both halves go. With 176
// letters, the four-byte character lands exactly on 180 and only the "b" is dropped.
void TestAlbumInfo::sanitizedPathComponentKeepsWholeCharacters_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // 179 ASCII bytes and a 3-byte character: 182 bytes, the whole character goes.
    QTest::newRow("three-byte character at the cut")
        << QString(179, QLatin1Char('a')) + QStringLiteral("\u20AC") << QString(179, QLatin1Char('a'));
    // A base letter with two combining marks (5 bytes) is one character.
    QTest::newRow("combining marks stay with their letter")
        << QString(178, QLatin1Char('a')) + QStringLiteral("e\u0301\u0323") << QString(178, QLatin1Char('a'));
    // A four-byte character just fits.
    QTest::newRow("four-byte character that fits") << QString(176, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F3B5")
            + QStringLiteral("b") << QString(176, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F3B5");
    // A flag is one character made of two scalars (8 bytes).
    QTest::newRow("regional indicator pair")
        << QString(175, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F1EB\U0001F1F7")
        << QString(175, QLatin1Char('a'));
}

void TestAlbumInfo::sanitizedPathComponentKeepsWholeCharacters()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const QString result = ripwell::sanitizedPathComponent(input);
    QCOMPARE(result, expected);
    // The size is taken after conversion to UTF-8, since QString::size() counts UTF-16 units and
    // would miss an overlong name.
    QVERIFY(result.toUtf8().size() <= 180);
}

void TestAlbumInfo::relativeFolder_data()
{
    QTest::addColumn<FolderLayout>("layout");
    QTest::addColumn<AlbumInfo>("album");
    QTest::addColumn<QString>("expected");
    QTest::newRow("artist/album") << FolderLayout::artistAlbum << album("Artist", "Album") << "Artist/Album";
    // Empty names take the display fallbacks here, not the sanitizer's "Untitled".
    QTest::newRow("artist/album, empty") << FolderLayout::artistAlbum << album("", "")
                                         << "Unknown Artist/Unknown Album";
    // Each part is sanitized before the parts are joined, so a slash in an artist's name cannot
    // add a folder level.
    QTest::newRow("names sanitized") << FolderLayout::artistAlbum << album("AC/DC", "Live: 1991") << "AC-DC/Live- 1991";
    // Only the first four characters of the year are used, which reduces "1999-03-01" to "1999"; a
    // shorter value such as "99" is used whole.
    QTest::newRow("year from a date") << FolderLayout::artistYearAlbum << album("Artist", "Album", "1999-03-01")
                                      << "Artist/1999 - Album";
    QTest::newRow("short year") << FolderLayout::artistYearAlbum << album("Artist", "Album", "99")
                                << "Artist/99 - Album";
    // Without a year the " - " separator is left out as well.
    QTest::newRow("empty year") << FolderLayout::artistYearAlbum << album("Artist", "Album") << "Artist/Album";
    // The joined text " 200 - Album." loses its leading space and its final dot, which gives "200
    // - Album".
    QTest::newRow("year and title sanitized together")
        << FolderLayout::artistYearAlbum << album("Artist", "Album.", " 200") << "Artist/200 - Album";
    QTest::newRow("album only") << FolderLayout::album << album("Artist", "Album") << "Album";
    // One space is not empty, so the "Unknown Album" fallback does not apply; the sanitizer then
    // finds only white space and answers "Untitled".
    QTest::newRow("title of one space") << FolderLayout::album << album("Artist", " ") << "Untitled";
    QTest::newRow("artist and title of dots and a space")
        << FolderLayout::artistAlbum << album(". .", ". .") << "Untitled/Untitled";
    // The flat layout yields an empty path, meaning no subfolder, whatever the album holds.
    QTest::newRow("flat") << FolderLayout::flat << album("Artist", "Album", "2000") << "";
    AlbumInfo compilation = album("Various Artists", "Hits");
    compilation.isCompilation = true;
    QTest::newRow("compilation under its album artist")
        << FolderLayout::artistAlbum << compilation << "Various Artists/Hits";
}

void TestAlbumInfo::relativeFolder()
{
    QFETCH(FolderLayout, layout);
    QFETCH(AlbumInfo, album);
    QTEST(ripwell::relativeFolder(layout, album), "expected");
}

void TestAlbumInfo::trackFileName_data()
{
    QTest::addColumn<TrackInfo>("track");
    QTest::addColumn<AlbumInfo>("album");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");
    AlbumInfo single;
    // The variants are copied from one another, so each differs from its source only in the fields
    // set here.
    AlbumInfo set = single;
    set.discNumber = 2;
    set.discCount = 2;
    AlbumInfo compilationSet = set;
    compilationSet.isCompilation = true;
    AlbumInfo third = single;
    third.discNumber = 3;
    third.discCount = 3;
    AlbumInfo compilation = single;
    compilation.isCompilation = true;
    QTest::newRow("single disc") << TrackInfo{5, "Song", ""} << single << "mp3"
                                 << "05 Song.mp3";
    QTest::newRow("disc 1 of 1") << TrackInfo{1, "A", ""} << single << "flac"
                                 << "01 A.flac";
    // Two digits are a minimum width: 5 is padded to "05", while 100 is not shortened.
    QTest::newRow("three digits") << TrackInfo{100, "A", ""} << single << "m4a"
                                  << "100 A.m4a";
    // All the parts together: disc 2 of 2 gives "2-", track 7 gives "07", and the compilation flag
    // puts the track artist and " - " before the title.
    QTest::newRow("compilation set") << TrackInfo{7, "B", "A"} << compilationSet << "flac"
                                     << "2-07 A - B.flac";
    QTest::newRow("disc 3 of 3") << TrackInfo{12, "X", ""} << third << "mp3"
                                 << "3-12 X.mp3";
    // An empty track artist drops the separator too, so the name does not begin its title with " -
    // ".
    QTest::newRow("compilation, no track artist") << TrackInfo{2, "Solo", ""} << compilation << "mp3"
                                                  << "02 Solo.mp3";
    QTest::newRow("artist ignored off compilations") << TrackInfo{2, "Solo", "Guest"} << set << "mp3"
                                                     << "2-02 Solo.mp3";
    // Both "?" and "/" become hyphens in the title, but the extension is appended as given, so a
    // caller must pass one that is fit for a file name.
    QTest::newRow("title sanitized, extension not") << TrackInfo{3, "What?/Why", ""} << single << "m:4a"
                                                    << "03 What--Why.m:4a";
    // The number stays and the sanitizer supplies "Untitled"; the "Track 4" style of title comes
    // from normalized(), which is not applied here.
    QTest::newRow("empty title") << TrackInfo{4, "", ""} << single << "mp3"
                                 << "04 Untitled.mp3";
}

void TestAlbumInfo::trackFileName()
{
    QFETCH(TrackInfo, track);
    QFETCH(AlbumInfo, album);
    QFETCH(QString, ext);
    QTEST(ripwell::trackFileName(track, album, ext), "expected");
}

void TestAlbumInfo::uniqueFileURL()
{
    // The folder and its contents are removed when this object leaves scope, so it has to outlive
    // every check below.
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("01 A.mp3")));
    // A free name comes back unchanged; a number is added only on a clash.
    QCOMPARE(ripwell::uniqueFileURL(url), url);

    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement.
    QFile(dir.filePath(QStringLiteral("01 A.mp3"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("01 A 2.mp3"))).open(QIODevice::WriteOnly);
    // The plain name and number 2 are taken, so the search, which starts at 2, stops at 3. The
    // number goes before the extension.
    QCOMPARE(ripwell::uniqueFileURL(url), QUrl::fromLocalFile(dir.filePath(QStringLiteral("01 A 3.mp3"))));

    // A folder takes a name too, and the counting goes on past 9.
    for (int n = 3; n <= 9; ++n)
        dir.mkdir(QStringLiteral("01 A %1.mp3").arg(n));
    QCOMPARE(ripwell::uniqueFileURL(url), QUrl::fromLocalFile(dir.filePath(QStringLiteral("01 A 10.mp3"))));

    // A dangling link is taken as well: renaming onto it would replace the link.
    const QUrl cover = QUrl::fromLocalFile(dir.filePath(QStringLiteral("cover.jpg")));
    // The link's target is never created. A check that follows links would report the name as
    // free, so the lookup has to examine the link itself.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing")), cover.toLocalFile()));
    QCOMPARE(ripwell::uniqueFileURL(cover), QUrl::fromLocalFile(dir.filePath(QStringLiteral("cover 2.jpg"))));

    // Without an extension the number ends the name.
    QCOMPARE(ripwell::uniqueFileURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("README")))),
             QUrl::fromLocalFile(dir.filePath(QStringLiteral("README"))));
    // The same name was free a moment ago; creating it now forces the number.
    QFile(dir.filePath(QStringLiteral("README"))).open(QIODevice::WriteOnly);
    QCOMPARE(ripwell::uniqueFileURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("README")))),
             QUrl::fromLocalFile(dir.filePath(QStringLiteral("README 2"))));

    // In a folder whose name is not UTF-8 a file there is found by its bytes.
    const QByteArray old = ripwell::encodedPath(tmp.path()) + "/Bj\xf6rk";
    // The folder and file are made with POSIX calls on raw bytes, so the setup does not depend on
    // the path conversion being tested.
    QCOMPARE(::mkdir(old.constData(), 0755), 0);
    // If open() fails it returns -1 and close(-1) fails as well, so this one comparison covers
    // both calls.
    QCOMPARE(::close(::open(old + "/01 A.mp3", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
    const QString carried = ripwell::decodedPath(old);
    // The answer "01 A 2.mp3" shows that the existing file was found. Had the odd byte been lost
    // on the way, the lookup would have searched a different folder and returned the plain name.
    QCOMPARE(ripwell::uniqueFileURL(ripwell::fileUrl(carried + QStringLiteral("/01 A.mp3"))),
             ripwell::fileUrl(carried + QStringLiteral("/01 A 2.mp3")));
}

void TestAlbumInfo::formatTrackTime_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    // Fractions are cut off, not rounded: 59.9 stays "0:59" and 3599.99 stays "59:59", so a time
    // never shows a second that has not been reached.
    QTest::newRow("59.9") << 59.9 << "0:59";
    QTest::newRow("725") << 725.0 << "12:05";
    QTest::newRow("3599.99") << 3599.99 << "59:59";
    QTest::newRow("3600") << 3600.0 << "1:00:00";
    // 37230 is 10 × 3600 + 20 × 60 + 30. Hours appear from 3600 seconds on, and minutes are then
    // padded to two digits.
    QTest::newRow("hours") << 37230.0 << "10:20:30";
    QTest::newRow("negative") << -5.0 << "0:00";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "--:--";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "--:--";
    // Minus infinity gives dashes and not "0:00", so the test for finite values must come before
    // negative numbers are raised to zero.
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "--:--";
}

void TestAlbumInfo::formatTrackTime()
{
    QFETCH(double, seconds);
    QTEST(ripwell::formatTrackTime(seconds), "expected");
}

void TestAlbumInfo::formatDuration_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0.0 << "0 s";
    // Durations round where track times truncate, so a fraction of a second does not show as "0
    // s".
    QTest::newRow("0.2 rounds up") << 0.2 << "1 s";
    QTest::newRow("42") << 42.0 << "42 s";
    // Rounding comes before the split into units: 59.5 becomes 60 and then "1 min 00 s", never "60
    // s". Likewise 3599.5 becomes 3600 and carries into the hours.
    QTest::newRow("59.5") << 59.5 << "1 min 00 s";
    QTest::newRow("65") << 65.0 << "1 min 05 s";
    QTest::newRow("3599.5") << 3599.5 << "1 h 00 min 00 s";
    // 7389 is 2 × 3600 + 3 × 60 + 9. Units after the leading one are padded to two digits.
    QTest::newRow("7389") << 7389.0 << "2 h 03 min 09 s";
    QTest::newRow("negative") << -3.0 << "0 s";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "--";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "--";
}

void TestAlbumInfo::formatDuration()
{
    QFETCH(double, seconds);
    QTEST(ripwell::formatDuration(seconds), "expected");
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAlbumInfo)
#include "tst_albuminfo.moc"
