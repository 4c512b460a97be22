/*
 * Checks the JSON files that the library keeps in music folders, statistics for an album and a
 * manifest for the library root, along with the path rules around them. Some tests pin the exact
 * bytes written; others decode small samples and separate a file that is unreadable as a whole
 * from one with a few bad members. The rest work in temporary folders and look at what is created,
 * replaced, kept or refused, including links, pipes and oversized files. Each of these makes its
 * own folders, so no state passes from one test to the next.
 */
#include "library/JsonText.h"
#include "library/AlbumStatsFile.h"
#include "library/LibraryManifest.h"
#include "library/LibraryPaths.h"
#include "library/LibraryStore.h"
#include "library/WholeFile.h"
#include "support/FileBytes.h"
#include "support/SolidImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace ripwell;
using ripwell::testsupport::readFileBytes;
using ripwell::testsupport::solidImage;
using ripwell::testsupport::writeFileBytes;

class TestLibraryFiles : public QObject {
    Q_OBJECT

private slots:
    void statisticsFileText();
    void emptyStatisticsFileText();
    void manifestText();
    void emptyManifestText();
    void numberText_data();
    void numberText();
    void escapingText();

    void readStatistics_data();
    void readStatistics();
    void readManifest_data();
    void readManifest();
    void roundTrips();

    void loadCreatesEmptyFileOnlyInExistingFolder();
    void loadReplacesUndecodableFile();
    void updateRewritesWithVersionOne();
    void updateOfMissingFolderReturnsWhatWasRead();
    void updateStartsFromEmptyWhenUnreadable();

    void manifestWriteAndRead();
    void hostileManifestEntriesAreDropped();

    void ownFilesReadOnlyFromSmallRegularFiles_data();
    void ownFilesReadOnlyFromSmallRegularFiles();
    void ownFilesReplaceLinksNotTheirTargets_data();
    void ownFilesReplaceLinksNotTheirTargets();

    void relativePaths_data();
    void relativePaths();
};

// The expected text fixes the layout to the byte: two spaces for each level, a space on both sides
// of the colon, member names in alphabetical order and no line feed at the end. The tracks are
// inserted in reverse, which shows that the output is ordered by file name.
void TestLibraryFiles::statisticsFileText()
{
    AlbumStats stats;
    stats.tracks.insert(QStringLiteral("02 Second.mp3"), TrackStats{false, 0});
    stats.tracks.insert(QStringLiteral("01 First.mp3"), TrackStats{true, 12});
    const QByteArray expected = "{\n"
                                "  \"tracks\" : {\n"
                                "    \"01 First.mp3\" : {\n"
                                "      \"favorite\" : true,\n"
                                "      \"playCount\" : 12\n"
                                "    },\n"
                                "    \"02 Second.mp3\" : {\n"
                                "      \"favorite\" : false,\n"
                                "      \"playCount\" : 0\n"
                                "    }\n"
                                "  },\n"
                                "  \"version\" : 1\n"
                                "}";
    QCOMPARE(stats.encode(), expected);
}

void TestLibraryFiles::emptyStatisticsFileText()
{
    // An empty object keeps its line breaks, so a blank line stands between the braces. The text
    // also shows that a default AlbumStats has version 1.
    QCOMPARE(AlbumStats{}.encode(), QByteArray("{\n  \"tracks\" : {\n\n  },\n  \"version\" : 1\n}"));
}

void TestLibraryFiles::manifestText()
{
    LibraryManifest manifest;
    // Unlike the tracks of the statistics, albums keep the order of the list: the empty entry
    // stays second although it would sort first. Slashes are written as they are, and the Ö goes
    // out as its two UTF-8 bytes, not as an escape.
    manifest.albums = {QStringLiteral("Artist/Album"), QString(), QStringLiteral("Zed/Öl")};
    const QByteArray expected = "{\n"
                                "  \"albums\" : [\n"
                                "    \"Artist/Album\",\n"
                                "    \"\",\n"
                                "    \"Zed/\xc3\x96l\"\n"
                                "  ],\n"
                                "  \"version\" : 1\n"
                                "}";
    QCOMPARE(manifest.encode(), expected);
}

void TestLibraryFiles::emptyManifestText()
{
    // The brackets of an empty array are spread over the same three lines as the braces of an
    // empty object.
    QCOMPARE(LibraryManifest{}.encode(), QByteArray("{\n  \"albums\" : [\n\n  ],\n  \"version\" : 1\n}"));
}

// The texts are the shortest digits that read back as the same number, so 0.1 and 0.3 do not show
// the binary fraction behind them. A whole number gets no decimal point.
void TestLibraryFiles::numberText_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("fraction") << 215.5 << QByteArray("215.5");
    QTest::newRow("whole") << 200.0 << QByteArray("200");
    QTest::newRow("zero") << 0.0 << QByteArray("0");
    // The sign is kept. The comparison of the texts is what notices it, since 0.0 and -0.0 are
    // equal as numbers.
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0");
    QTest::newRow("tenth") << 0.1 << QByteArray("0.1");
    QTest::newRow("small decimal") << 0.0001 << QByteArray("0.0001");
    // Between 0.0001 and 0.00001 the text changes to the exponent form, and the exponent has at
    // least two digits.
    QTest::newRow("smaller") << 0.00001 << QByteArray("1e-05");
    QTest::newRow("tiny") << 1.5e-7 << QByteArray("1.5e-07");
    QTest::newRow("time stamp") << 787654321.125 << QByteArray("787654321.125");
    QTest::newRow("negative") << -12.25 << QByteArray("-12.25");
    // 2^53 has 16 digits and is written out in full; 1e16 in the next row would take 17 and gets
    // an exponent.
    QTest::newRow("2^53") << 9007199254740992.0 << QByteArray("9007199254740992");
    QTest::newRow("above 2^53") << 1e16 << QByteArray("1e+16");
    QTest::newRow("huge") << 1.25e300 << QByteArray("1.25e+300");
    QTest::newRow("shortest digits") << 0.3 << QByteArray("0.3");
}

void TestLibraryFiles::numberText()
{
    QFETCH(double, number);
    QFETCH(QByteArray, text);
    QCOMPARE(JsonWriter::formatDouble(number), text);
    // Reading the text must lead back to the number. QCOMPARE allows doubles a tiny relative
    // difference, so the exact check is the one on the text.
    QCOMPARE(text.toDouble(), number);
}

void TestLibraryFiles::escapingText()
{
    // The letters g and h end the hex escapes before them because they are not hex digits; a
    // letter from a to f would be taken into the number. U+0001 and U+001F have no short form in
    // JSON and come out as four-digit escapes.
    const QString text = QStringLiteral("a/b\"c\\d\te\nf\x01g\x1fh\u00e9");
    // The flag decides about the slash alone, and JSON reads both spellings as the same character.
    // Quotes, backslashes and control characters are escaped either way.
    QCOMPARE(JsonWriter::quoted(text, true), QByteArray("\"a\\/b\\\"c\\\\d\\te\\nf\\u0001g\\u001fh\xc3\xa9\""));
    QCOMPARE(JsonWriter::quoted(text, false), QByteArray("\"a/b\\\"c\\\\d\\te\\nf\\u0001g\\u001fh\xc3\xa9\""));
}

// The rows tell two kinds of damage apart. A wrong type for the version or inside a track falls
// back to a default (1, false or 0), and the file stays readable. If tracks is missing or not an
// object, or one track is not an object, the whole file is refused; the columns after readable are
// then mere fillers.
void TestLibraryFiles::readStatistics_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<qint64>("version");
    QTest::addColumn<bool>("favorite");
    QTest::addColumn<qint64>("playCount");

    QTest::newRow("plain") << QByteArray(R"({"tracks":{"a.mp3":{"favorite":true,"playCount":3}},"version":1})") << true
                           << qint64(1) << true << qint64(3);
    // An unknown version is no reason to refuse the file; the number is handed on as it stands.
    QTest::newRow("foreign version") << QByteArray(
        R"({"tracks":{"a.mp3":{"favorite":true,"playCount":3}},"version":7})")
                                     << true << qint64(7) << true << qint64(3);
    QTest::newRow("no version") << QByteArray(R"({"tracks":{"a.mp3":{"favorite":false,"playCount":1}}})") << true
                                << qint64(1) << false << qint64(1);
    // The text is not converted to 2; the version becomes 1, just as when it is missing.
    QTest::newRow("version as text") << QByteArray(R"({"tracks":{"a.mp3":{"playCount":1}},"version":"2"})") << true
                                     << qint64(1) << false << qint64(1);
    // -4 is a whole number but no possible count, so it becomes 0 like the 2.5 and the quoted 5 in
    // the next rows.
    QTest::newRow("wrong-typed members") << QByteArray(
        R"({"tracks":{"a.mp3":{"favorite":"yes","playCount":-4}},"version":1})")
                                         << true << qint64(1) << false << qint64(0);
    QTest::newRow("fractional count") << QByteArray(R"({"tracks":{"a.mp3":{"favorite":1,"playCount":2.5}}})") << true
                                      << qint64(1) << false << qint64(0);
    QTest::newRow("count as text") << QByteArray(R"({"tracks":{"a.mp3":{"playCount":"5"}}})") << true << qint64(1)
                                   << false << qint64(0);
    // This is 2^53 + 1, which a double cannot hold; passing through one would end in 992. The
    // count therefore has to be read as a 64-bit integer.
    QTest::newRow("large count") << QByteArray(R"({"tracks":{"a.mp3":{"playCount":9007199254740993}}})") << true
                                 << qint64(1) << false << qint64(9007199254740993);
    QTest::newRow("other members ignored")
        << QByteArray(R"({"x":1,"tracks":{"a.mp3":{"favorite":true,"playCount":1,"rating":5}}})") << true << qint64(1)
        << true << qint64(1);
    QTest::newRow("no tracks") << QByteArray(R"({"version":1})") << false << qint64(0) << false << qint64(0);
    QTest::newRow("tracks not an object")
        << QByteArray(R"({"tracks":[],"version":1})") << false << qint64(0) << false << qint64(0);
    // The entry for a.mp3 is acceptable even though it is empty, but the number under b.mp3
    // refuses the file as a whole.
    QTest::newRow("a track that is a number")
        << QByteArray(R"({"tracks":{"a.mp3":{},"b.mp3":3}})") << false << qint64(0) << false << qint64(0);
    QTest::newRow("top level array") << QByteArray("[]") << false << qint64(0) << false << qint64(0);
    QTest::newRow("damaged") << QByteArray(R"({"tracks":{"a.mp3":{"favorite":tr)") << false << qint64(0) << false
                             << qint64(0);
    QTest::newRow("empty file") << QByteArray() << false << qint64(0) << false << qint64(0);
}

void TestLibraryFiles::readStatistics()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, readable);
    const auto stats = AlbumStats::decode(json);
    QCOMPARE(stats.has_value(), readable);
    if (!readable)
        return;
    // Fetched after the early return, because these columns mean nothing for an unreadable file.
    QFETCH(qint64, version);
    QFETCH(bool, favorite);
    QFETCH(qint64, playCount);
    QCOMPARE(stats->version, version);
    // The parentheses around the braces keep the preprocessor from taking the comma for a
    // separator of macro arguments.
    QCOMPARE(stats->tracks.value(QStringLiteral("a.mp3")), (TrackStats{favorite, playCount}));
}

// One entry that is not a string refuses the whole manifest. Strings that are unsuitable paths
// pass through decode(); read() drops those one by one, as hostileManifestEntriesAreDropped()
// shows.
void TestLibraryFiles::readManifest_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QStringList>("albums");

    QTest::newRow("plain") << QByteArray(R"({"albums":["A/B",""],"version":1})") << true << qint64(1)
                           << QStringList{QStringLiteral("A/B"), QString()};
    // The raw literal keeps the backslash, so the decoder gets the escaped form and must return
    // the same path as without it.
    QTest::newRow("escaped slash") << QByteArray(R"({"albums":["A\/B"],"version":1})") << true << qint64(1)
                                   << QStringList{QStringLiteral("A/B")};
    QTest::newRow("no version") << QByteArray(R"({"albums":["X"]})") << true << qint64(1)
                                << QStringList{QStringLiteral("X")};
    QTest::newRow("foreign version") << QByteArray(R"({"albums":[],"version":2})") << true << qint64(2)
                                     << QStringList{};
    // 1.5 is a number but not a whole one, so the default of 1 applies.
    QTest::newRow("version wrong type") << QByteArray(R"({"albums":[],"version":1.5})") << true << qint64(1)
                                        << QStringList{};
    QTest::newRow("no albums") << QByteArray(R"({"version":1})") << false << qint64(0) << QStringList{};
    QTest::newRow("album not a string") << QByteArray(R"({"albums":["A",3]})") << false << qint64(0) << QStringList{};
    QTest::newRow("albums an object") << QByteArray(R"({"albums":{"A":1}})") << false << qint64(0) << QStringList{};
    QTest::newRow("damaged") << QByteArray(R"({"albums":["A")") << false << qint64(0) << QStringList{};
}

void TestLibraryFiles::readManifest()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, readable);
    const auto manifest = LibraryManifest::decode(json);
    QCOMPARE(manifest.has_value(), readable);
    if (!readable)
        return;
    QFETCH(qint64, version);
    QFETCH(QStringList, albums);
    QCOMPARE(manifest->version, version);
    QCOMPARE(manifest->albums, albums);
}

// The names hold characters that are easily lost on the way: quotes and backslashes that need
// escaping, letters outside ASCII and U+1F3B5, which takes two UTF-16 units.
void TestLibraryFiles::roundTrips()
{
    AlbumStats stats;
    stats.tracks.insert(QStringLiteral("01 \"Quoted\" \\ name.flac"), TrackStats{true, 7});
    stats.tracks.insert(QStringLiteral("02 Café.m4a"), TrackStats{false, 0});
    stats.tracks.insert(QStringLiteral("03 \U0001F3B5.mp3"), TrackStats{true, 1});
    QCOMPARE(AlbumStats::decode(stats.encode()), std::optional<AlbumStats>(stats));

    LibraryManifest manifest;
    manifest.albums = {QString(), QStringLiteral("Artist/Album (Disc 1)"), QStringLiteral("Ünïcödé/\"x\"")};
    QCOMPARE(LibraryManifest::decode(manifest.encode()), std::optional<LibraryManifest>(manifest));
}

void TestLibraryFiles::loadCreatesEmptyFileOnlyInExistingFolder()
{
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    // Loading from a folder without the file returns empty statistics and stores them too, which
    // the next line checks on disk.
    QCOMPARE(AlbumStatsFile::load(folder), AlbumStats{});
    QCOMPARE(readFileBytes(dir.filePath(AlbumStatsFile::fileName())), AlbumStats{}.encode());

    const QUrl missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone")));
    // The caller gets the same empty answer for a missing folder, but the folder must not come
    // into being through it.
    QCOMPARE(AlbumStatsFile::load(missing), AlbumStats{});
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

void TestLibraryFiles::loadReplacesUndecodableFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(AlbumStatsFile::fileName());
    // This parses as JSON; it is the number in place of a track entry that makes decode() refuse
    // it.
    const QByteArray damaged = R"({"tracks":{"a.mp3":3},"version":1})";
    writeFileBytes(path, damaged);
    QCOMPARE(AlbumStatsFile::load(QUrl::fromLocalFile(dir.path())), AlbumStats{});
    QCOMPARE(readFileBytes(path), AlbumStats{}.encode());
    // What it held (favourites and plays, or somebody's file of that name) is kept whole beside it.
    QCOMPARE(readFileBytes(path + QStringLiteral(".corrupt")), damaged);

    // A readable file of another version is returned as it is and not rewritten.
    const QByteArray foreign = R"({"tracks":{"a.mp3":{"favorite":true,"playCount":2}},"version":7})";
    writeFileBytes(path, foreign);
    const AlbumStats loaded = AlbumStatsFile::load(QUrl::fromLocalFile(dir.path()));
    QCOMPARE(loaded.version, 7);
    QCOMPARE(readFileBytes(path), foreign);
}

void TestLibraryFiles::updateRewritesWithVersionOne()
{
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    const QString path = dir.filePath(AlbumStatsFile::fileName());
    writeFileBytes(path, R"({"tracks":{"a.mp3":{"favorite":true,"playCount":2}},"version":7})");

    // update() reads the file, lets the callback change the entry and writes the result: 2 plays
    // become 3 and the favourite mark stays. Where load() leaves version 7 alone, this write turns
    // it into 1.
    const AlbumStats after =
        AlbumStatsFile::update(folder, QStringLiteral("a.mp3"), [](TrackStats &s) { s.playCount += 1; });
    AlbumStats expected;
    expected.tracks.insert(QStringLiteral("a.mp3"), TrackStats{true, 3});
    QCOMPARE(after, expected);
    QCOMPARE(readFileBytes(path), expected.encode());

    // A change that leaves the entry as it was still writes it, and a new track gets an entry.
    const AlbumStats again =
        AlbumStatsFile::update(folder, QStringLiteral("b.mp3"), [](TrackStats &s) { s.favorite = false; });
    expected.tracks.insert(QStringLiteral("b.mp3"), TrackStats{});
    QCOMPARE(again, expected);
    // Read from disk again, to show that the second update was stored next to the first and not
    // merely returned.
    QCOMPARE(AlbumStatsFile::read(folder), std::optional<AlbumStats>(expected));
}

void TestLibraryFiles::updateOfMissingFolderReturnsWhatWasRead()
{
    QTemporaryDir dir;
    const QUrl missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone")));
    // The change cannot be stored, so update() returns the empty statistics it started from and
    // not the changed ones. A caller that shows the result therefore does not show a mark that was
    // lost.
    const AlbumStats after =
        AlbumStatsFile::update(missing, QStringLiteral("a.mp3"), [](TrackStats &s) { s.favorite = true; });
    QCOMPARE(after, AlbumStats{});
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
    // write() does not create the folder either and reports the failure as false.
    QVERIFY(!AlbumStatsFile::write(AlbumStats{}, missing));
}

void TestLibraryFiles::updateStartsFromEmptyWhenUnreadable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(AlbumStatsFile::fileName());
    writeFileBytes(path, "not json at all");
    // With nothing to decode, the entry for x.flac is the whole new content. The old text is moved
    // aside as load() does it, so an update loses no data either.
    const AlbumStats after = AlbumStatsFile::update(QUrl::fromLocalFile(dir.path()), QStringLiteral("x.flac"),
                                                    [](TrackStats &s) { s.favorite = true; });
    AlbumStats expected;
    expected.tracks.insert(QStringLiteral("x.flac"), TrackStats{true, 0});
    QCOMPARE(after, expected);
    QCOMPARE(readFileBytes(path), expected.encode());
    QCOMPARE(readFileBytes(path + QStringLiteral(".corrupt")), QByteArray("not json at all"));
}

void TestLibraryFiles::manifestWriteAndRead()
{
    QTemporaryDir dir;
    const QUrl root = QUrl::fromLocalFile(dir.path());
    // A missing manifest is an empty optional and not an empty manifest, so a caller can tell no
    // list from a list without albums.
    QCOMPARE(LibraryManifest::read(root), std::nullopt);

    QDir(dir.path()).mkpath(QStringLiteral("Artist/Album"));
    LibraryManifest manifest;
    // Removed/Album is not on disk and must still come back, because reading does not ask whether
    // an album folder exists.
    manifest.albums = {QStringLiteral("Artist/Album"), QString(), QStringLiteral("Removed/Album")};
    QVERIFY(manifest.write(root));
    const QByteArray text = readFileBytes(dir.filePath(LibraryManifest::fileName()));
    // Looks for the path with a bare slash: the manifest on disk does not use the escaped form.
    QVERIFY(text.contains("\"Artist/Album\""));
    QCOMPARE(LibraryManifest::read(root), std::optional<LibraryManifest>(manifest));

    QVERIFY(!manifest.write(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone")))));

    // A folder with the manifest's name is no manifest.
    QTemporaryDir other;
    QDir(other.path()).mkdir(LibraryManifest::fileName());
    QCOMPARE(LibraryManifest::read(QUrl::fromLocalFile(other.path())), std::nullopt);
}

void TestLibraryFiles::hostileManifestEntriesAreDropped()
{
    QTemporaryDir outside;
    QTemporaryDir dir;
    const QUrl root = QUrl::fromLocalFile(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("Artist/Album"));
    QDir(dir.path()).mkpath(QStringLiteral("Real"));
    // Two links lead out of the library, one at its top and one a level below, so that entries can
    // pass through them.
    QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("Linked"))));
    QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("Real/Inner"))));

    // In raw literals the escapes reach the decoder unchanged. The decoded entries hold a real NUL
    // between A and B and a single backslash in Artist\Album. A NUL matters because the file
    // system takes it as the end of a path.
    const QByteArray json = R"({"albums":["Artist/Album","","../..","..","/etc",".","Artist/./Album",)"
                            R"("Artist//Album","Artist/","/","Artist\\Album","Linked","Linked/Sub",)"
                            R"("Real/Inner","A\u0000B","Not/There/Yet","Real/../.."],"version":1})";
    writeFileBytes(dir.filePath(LibraryManifest::fileName()), json);

    // Of the 17 entries 7 remain, in their order. Roundabout spellings go as well, even where they
    // would lead to a place inside the library: a single dot, Artist/./Album, Artist//Album and
    // Artist/ with its closing slash.
    const auto manifest = LibraryManifest::read(root);
    QVERIFY(manifest);
    // A link on the way is the user's own arrangement and a backslash an ordinary character;
    // what climbs out, is absolute or holds NUL is dropped.
    QCOMPARE(manifest->albums,
             (QStringList{QStringLiteral("Artist/Album"), QString(), QStringLiteral("Artist\\Album"),
                          QStringLiteral("Linked"), QStringLiteral("Linked/Sub"), QStringLiteral("Real/Inner"),
                          QStringLiteral("Not/There/Yet")}));
    // The raw decoder keeps everything; only reading from a library filters.
    QCOMPARE(LibraryManifest::decode(json)->albums.size(), 17);
}

void TestLibraryFiles::ownFilesReadOnlyFromSmallRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readable");
    QTest::newRow("regular file") << "file" << true;
    QTest::newRow("link to a readable file") << "link" << false;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("folder") << "folder" << false;
    // The padding brings each file to exactly kMaxOwnFileSize + 1 bytes, whatever the length of
    // its content, so it is one byte past the limit.
    QTest::newRow("larger than any own file") << "large" << false;
    QTest::newRow("nested without end") << "nested" << false;
}

void TestLibraryFiles::ownFilesReadOnlyFromSmallRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, readable);
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QUrl root = QUrl::fromLocalFile(dir.path());
    const QByteArray manifest = LibraryManifest{1, {QStringLiteral("A")}}.encode();
    const QByteArray stats = AlbumStats{1, {{QStringLiteral("a.mp3"), TrackStats{true, 2}}}}.encode();
    // Both files are put into the same folder in the same form, so each row holds the manifest and
    // the statistics to one rule.
    for (const auto &[name, content] :
         {std::pair{LibraryManifest::fileName(), manifest}, std::pair{AlbumStatsFile::fileName(), stats}}) {
        const QString path = dir.filePath(name);
        if (kind == "file") {
            writeFileBytes(path, content);
        } else if (kind == "link") {
            // The target holds valid content, so if reading is refused, the link is the reason and
            // not the text.
            writeFileBytes(outside.filePath(name), content);
            QVERIFY(QFile::link(outside.filePath(name), path));
        } else if (kind == "fifo") {
            // Opening a FIFO for reading normally waits for a writer, and none comes here. A
            // reader that went about it that way would hang the test and not just fail it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "large") {
            // Valid JSON padded with white space past the limit.
            writeFileBytes(path, content + QByteArray(kMaxOwnFileSize + 1 - content.size(), ' '));
        } else {
            // 16 MiB of opening brackets. A parser that calls itself for each level could run out
            // of stack, so this has to be refused before it goes that deep.
            writeFileBytes(path, QByteArray(16 * 1024 * 1024, '['));
        }
    }
    QCOMPARE(LibraryManifest::read(root).has_value(), readable);
    QCOMPARE(AlbumStatsFile::read(root).has_value(), readable);
}

void TestLibraryFiles::ownFilesReplaceLinksNotTheirTargets_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("dangling");
    // Five ways of writing, each with a link to a file and a dangling one, give 10 rows. The
    // dangling link is a case of its own because opening it for writing in the ordinary way would
    // create the target.
    for (const char *file : {"manifest", "statistics update", "statistics load", "index", "thumbnail"}) {
        QTest::addRow("%s, link to a file", file) << QString::fromLatin1(file) << false;
        QTest::addRow("%s, dangling link", file) << QString::fromLatin1(file) << true;
    }
}

void TestLibraryFiles::ownFilesReplaceLinksNotTheirTargets()
{
    QFETCH(QString, file);
    QFETCH(bool, dangling);
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QUrl root = QUrl::fromLocalFile(dir.path());
    const LibraryStore store{QUrl::fromLocalFile(dir.filePath(QStringLiteral("Store")))};
    // The folder must exist before a link can be placed in it.
    QVERIFY(QDir().mkpath(store.coversFolder().toLocalFile()));
    const QByteArray image = solidImage(32, 32, "PNG", Qt::red);

    // The place where the program is about to write its own file. The name of a cover comes from
    // the image through coverName(), so the link can be laid there before cachedCover() runs.
    QString path;
    if (file == "manifest")
        path = dir.filePath(LibraryManifest::fileName());
    else if (file.startsWith(QLatin1String("statistics")))
        path = dir.filePath(AlbumStatsFile::fileName());
    else if (file == "index")
        path = store.indexFilePath();
    else
        path = store.coversFolder().toLocalFile() + QLatin1Char('/') + LibraryStore::coverName(image);
    const QString target = outside.filePath(QStringLiteral("notes.txt"));
    const QByteArray notes = "my own notes, not JSON\n";
    if (!dangling)
        writeFileBytes(target, notes);
    // A symbolic link does not need an existing target, so the same call serves the dangling rows.
    QVERIFY(QFile::link(target, path));

    // A link reads as no file at all.
    if (file == "manifest")
        QCOMPARE(LibraryManifest::read(root), std::nullopt);
    else if (file.startsWith(QLatin1String("statistics")))
        QCOMPARE(AlbumStatsFile::read(root), std::nullopt);

    bool written = false;
    if (file == "manifest") {
        written = LibraryManifest{1, {QStringLiteral("A")}}.write(root);
    } else if (file == "statistics update") {
        // When nothing can be stored, update() returns what it read, as the test with the missing
        // folder shows. The mark in the result therefore tells that the write worked.
        written = AlbumStatsFile::update(root, QStringLiteral("a.mp3"), [](TrackStats &t) { t.favorite = true; })
                      .tracks.value(QStringLiteral("a.mp3"))
                      .favorite;
    } else if (file == "statistics load") {
        // load() returns empty statistics whether it wrote a file or not, so a separate read() has
        // to tell.
        AlbumStatsFile::load(root);
        written = AlbumStatsFile::read(root).has_value();
    } else if (file == "index") {
        store.save({}, root, true);
        // Loading the index again is the proof that save() put a readable file in the place of the
        // link.
        written = store.loadIndex(root).has_value();
    } else {
        written = store.cachedCover(image).has_value();
    }
    QVERIFY(written);

    // The link itself was replaced by the program's own file; its target is as it was.
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(QFileInfo(path).isFile());
    if (dangling)
        QVERIFY(!QFileInfo::exists(target));
    else
        QCOMPARE(readFileBytes(target), notes);
    // Nothing else may turn up beside the target, such as a temporary file or a copy under another
    // name: one entry for notes.txt, none when the link is dangling.
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             dangling ? 0 : 1);
}

// Two kinds of empty must be kept apart: no value means that the path is outside the base, an
// empty string means that it is the base itself.
void TestLibraryFiles::relativePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<QString>("relative");
    QTest::newRow("same folder") << "/music/lib"
                                 << "/music/lib" << true << "";
    QTest::newRow("trailing slash") << "/music/lib/"
                                    << "/music/lib" << true << "";
    QTest::newRow("two levels") << "/music/lib/Artist/Album"
                                << "/music/lib" << true << "Artist/Album";
    // Dots are resolved before the paths are compared, so this is /music/lib/Other.
    QTest::newRow("dot dot resolved") << "/music/lib/Artist/../Other"
                                      << "/music/lib" << true << "Other";
    QTest::newRow("outside") << "/music/other"
                             << "/music/lib" << false << "";
    // The text /music/library2/A begins with /music/lib, so the comparison has to go by whole
    // folder names and not by characters.
    QTest::newRow("sibling with same prefix") << "/music/library2/A"
                                              << "/music/lib" << false << "";
    QTest::newRow("parent") << "/music"
                            << "/music/lib" << false << "";
    // Begins with the base as text but resolves to /music/x, which lies outside.
    QTest::newRow("escaping by dot dot") << "/music/lib/../x"
                                         << "/music/lib" << false << "";
    // The base is nothing but a slash; adding a separator to it before comparing would look for //
    // and find no match.
    QTest::newRow("root base") << "/a/b"
                               << "/" << true << "a/b";
}

void TestLibraryFiles::relativePaths()
{
    QFETCH(QString, path);
    QFETCH(QString, base);
    QFETCH(bool, inside);
    QFETCH(QString, relative);
    const auto result = relativePath(QUrl::fromLocalFile(path), QUrl::fromLocalFile(base));
    QCOMPARE(result.has_value(), inside);
    if (inside)
        QCOMPARE(*result, relative);
}

QTEST_GUILESS_MAIN(TestLibraryFiles)
#include "tst_libraryfiles.moc"
