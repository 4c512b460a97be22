/*
 * Exercises the on-disk memory of a music library: a JSON index of albums and a folder of JPEG
 * thumbnails beside it. Index text goes through encode and decode directly, or through save and
 * loadIndex, which hands back entries only for the root they were saved under; stored albums then
 * become displayable ones with full paths. Artwork bytes go through cachedCover, which names a
 * thumbnail after their hash, and pruneCovers later removes what is no longer kept. The tests
 * share one store in a temporary folder that is replaced before each run, so none depends on what
 * another wrote. Several put files into that store by hand first, to imitate damage, leftovers or
 * foreign content.
 */
#include "library/LibraryAlbum.h"
#include "library/LibraryStore.h"
#include "support/FileBytes.h"
#include "platform/LocalPaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace ripwell;
using ripwell::testsupport::readFileBytes;
using ripwell::testsupport::writeFileBytes;

namespace {

// Encodes a made-up picture and returns its file bytes. Equal arguments give equal bytes and
// different sizes give different ones, which the cover tests use to get artwork with the same or
// with different thumbnail names.
QByteArray imageBytes(int width, int height, const char *format = "png",
                      QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // A marker in the top-left corner shows where the image's origin ends up after rotation.
    for (int y = 0; y < height / 4; ++y)
        for (int x = 0; x < width / 4; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // For JPEG the transformation is recorded as an orientation beside the pixels, which stay as
    // drawn. A reader has to apply it to show the picture turned.
    writer.setTransformation(transformation);
    writer.write(image);
    return buffer.data();
}

// One album that passes the checks made on loading, used as a base from which tests spoil a single
// member. The duration 215.5 and the time 787654321.25 are exact in binary, so they can be
// compared for equality and have one plain spelling in the expected text.
StoredAlbum sampleAlbum()
{
    StoredAlbum album;
    album.folder = QStringLiteral("Artist/Album");
    album.title = QStringLiteral("Album");
    album.artist = QStringLiteral("Artist");
    // Has the shape isCoverName accepts, 32 lower-case hex digits and ".jpg", since an album with
    // any other cover name does not survive loading. No thumbnail of this name needs to exist.
    album.cover = QStringLiteral("0123456789abcdef0123456789abcdef.jpg");
    album.tracks = {
        StoredTrack{QStringLiteral("01 Song.mp3"), 1, QStringLiteral("Song"), QStringLiteral("Artist"), 215.5, 4096,
                    787654321.25},
    };
    return album;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot named before the suffix. A new test therefore has to be declared here among the
// slots to be run.
class TestLibraryStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void indexText();
    void readIndex_data();
    void readIndex();
    void artistsOfTracksInARow();
    void roundTrip();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();

    void loadsOnlyItsOwnLibrary();
    void indexWithoutScopeFlag();
    void rerootMovesTheIndex();
    void rerootOfAThirdFolderChangesNothing();
    void hostileIndexEntriesAreDropped();

    void albumFromStored();
    void trackFormats_data();
    void trackFormats();

    void coverNames();
    void sameArtworkSharesOneThumbnail();
    void cachedThumbnailIsNotMadeAgain();
    void emptyThumbnailIsMadeAgain();
    void notAnImage();
    void noNameWithoutItsThumbnail();
    void thumbnailSizes_data();
    void thumbnailSizes();
    void cameraSizedCoverGetsAThumbnail();
    void orientationIsApplied();
    void pruneKeepsOnlyWhatIsKept();
    void pruneOfAnEarlierListing();

    void defaultDirectoryIsInTheCaches();

private:
    // Held by pointer because a QTemporaryDir cannot be assigned anew. Replacing it deletes the
    // previous folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Points at a "Store" folder inside m_dir that init names but does not create. A test that
    // writes there before the store has done so must make the folder itself.
    LibraryStore m_store;
};

// Runs once before the tests. Test mode moves the standard locations away from the user's real
// ones, so the default cache folder asked for in the last test is not that of an installed
// application.
void TestLibraryStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// Runs before each test and before each row of a data-driven one, so a row never sees the index or
// thumbnails of the row before.
void TestLibraryStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_store = LibraryStore{QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("Store")))};
}

// Pins the index format byte for byte, so a change of key order, spacing or escaping fails here
// even if decode could still read the result.
void TestLibraryStore::indexText()
{
    LibraryIndex index;
    index.root = QStringLiteral("/home/u/Music");
    index.rippedHereOnly = true;
    index.albums = {sampleAlbum()};
    // Keys stand in alphabetical order at each level, for example "modified" before "name", with
    // no white space and with each slash written as "\/". The adjacent raw strings are joined into
    // one text by the compiler.
    const QByteArray expected =
        R"({"albums":[{"artist":"Artist","cover":"0123456789abcdef0123456789abcdef.jpg","folder":"Artist\/Album",)"
        R"("title":"Album","tracks":[{"artist":"Artist","duration":215.5,"modified":787654321.25,)"
        R"("name":"01 Song.mp3","number":1,"size":4096,"title":"Song"}]}],"rippedHereOnly":true,)"
        R"("root":"\/home\/u\/Music","version":1})";
    QCOMPARE(index.encode(), expected);

    // With no albums the array is still written, as "[]". It must be, because decode refuses an
    // index that lacks the "albums" key.
    LibraryIndex empty;
    empty.root = QStringLiteral("/m");
    empty.rippedHereOnly = false;
    QCOMPARE(empty.encode(), QByteArray(R"({"albums":[],"rippedHereOnly":false,"root":"\/m","version":1})"));
}

// Each row is an index text and whether decode accepts it. Most rows differ from an acceptable
// text in one place, so a failure points to one rule. A refusal concerns the whole index: one bad
// track is enough to make it unreadable.
void TestLibraryStore::readIndex_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("readable");

    // The rows change this text by replacing fragments such as "1.5" or "a.mp3". Each such
    // fragment must occur just once here, or a row would alter more than it names.
    const QByteArray track =
        R"({"name":"a.mp3","number":1,"title":"T","artist":"A","duration":1.5,"size":10,"modified":2})";
    auto index = [](const QByteArray &album) {
        return QByteArray(R"({"version":1,"root":"/m","rippedHereOnly":true,"albums":[)") + album + "]}";
    };
    auto album = [](const QByteArray &members, const QByteArray &tracks) {
        return "{" + members + R"(,"tracks":[)" + tracks + "]}";
    };
    const QByteArray plain = R"("folder":"F","title":"T","artist":"A")";

    QTest::newRow("complete") << index(album(plain + R"(,"cover":"x.jpg")", track)) << true;
    QTest::newRow("without cover") << index(album(plain, track)) << true;
    // Unknown keys are put both at the very start, before "version", and inside an album, so
    // skipping them has to work before a known member as well as after one.
    QTest::newRow("unknown keys")
        << index(album(plain + R"(,"year":1999)", track)).replace("{\"version", "{\"x\":[],\"version") << true;
    QTest::newRow("integer duration") << index(album(plain, QByteArray(track).replace("1.5", "2"))) << true;
    QTest::newRow("no albums key") << QByteArray(R"({"version":1,"root":"/m"})") << false;
    QTest::newRow("no version") << QByteArray(R"({"root":"/m","albums":[]})") << false;
    QTest::newRow("root not a string") << QByteArray(R"({"version":1,"root":1,"albums":[]})") << false;
    QTest::newRow("album without title") << index(album(R"("folder":"F","artist":"A")", track)) << false;
    QTest::newRow("cover a number") << index(album(plain + R"(,"cover":5)", track)) << false;
    QTest::newRow("track artist a number") << index(album(plain, QByteArray(track).replace(R"("A")", "5"))) << false;
    QTest::newRow("album artist null") << index(album(R"("folder":"F","title":"T","artist":null)", track)) << false;
    QTest::newRow("track without modified")
        << index(album(plain, QByteArray(track).replace(R"(,"modified":2)", ""))) << false;
    // A track number of 1.5 is refused, while 1.0 in a later row is accepted: what counts is
    // whether the value is whole, not whether it is written with a point.
    QTest::newRow("fractional number") << index(
        album(plain, QByteArray(track).replace(R"("number":1)", R"("number":1.5)")))
                                       << false;
    QTest::newRow("duration as text") << index(album(plain, QByteArray(track).replace("1.5", "\"1.5\""))) << false;
    QTest::newRow("scope flag as text") << QByteArray(R"({"version":1,"root":"/m","rippedHereOnly":"yes","albums":[]})")
                                        << false;
    // The text ends in "]}]}". Cutting three characters leaves the track array closed but the
    // album, the album array and the index open, as a write that stopped early would.
    QTest::newRow("damaged") << index(album(plain, track)).chopped(3) << false;
    QTest::newRow("not an object") << QByteArray("[1,2]") << false;
    QTest::newRow("whole number with a fraction")
        << index(album(plain, QByteArray(track).replace(R"("number":1)", R"("number":1.0)"))) << true;
    // This is 2 to the power 63, one more than the largest signed 64-bit value,
    // 9223372036854775807. It has to be refused, not wrapped to a negative size or rounded.
    QTest::newRow("number past 64 bits") << index(
        album(plain, QByteArray(track).replace(R"("size":10)", R"("size":9223372036854775808)")))
                                         << false;
    // Null counts as a flag that is not given, which is allowed, whereas text in its place is
    // refused. The album's artist has no such leniency: null there makes the index unreadable.
    QTest::newRow("null scope flag") << QByteArray(R"({"version":1,"root":"/m","rippedHereOnly":null,"albums":[]})")
                                     << true;
    QTest::newRow("unknown key nesting deep") << index(album(plain + R"(,"x":[[[{"a":[1]}]]])", track)) << true;
    QTest::newRow("track not an object") << index(album(plain, "[1]")) << false;
    QTest::newRow("trailing text") << index(album(plain, track)) + "x" << false;
    // Sixteen million open brackets must end in a plain refusal. A reader that called itself once
    // per level would run out of stack and take the test program down with it.
    QTest::newRow("nested without end") << QByteArray(16 * 1024 * 1024, '[') << false;
    // The escape is the first half of a surrogate pair with no second half after it, so it stands
    // for no character. The round-trip test has the complete pair, which is read.
    QTest::newRow("lone surrogate") << index(album(R"("folder":"F","title":"\ud83c","artist":"A")", track)) << false;
    // Puts a raw byte of value 1 into the name. JSON allows control characters in strings only as
    // escapes.
    QTest::newRow("control character in a string")
        << index(album(plain, QByteArray(track).replace("a.mp3", "a\x01.mp3"))) << false;
    // Raw bytes in strings: UTF-8 is read, anything else (lone, cut short, overlong, a surrogate
    // written out) ends the read.
    auto titled = [&](const QByteArray &title) {
        return index(album(R"("folder":"F","title":")" + title + R"(","artist":"A")", track));
    };
    // A two-byte and a four-byte sequence, so reading is checked for characters inside and outside
    // the 16-bit range.
    QTest::newRow("UTF-8 title") << titled("\xc3\xa9\xf0\x9f\x8e\xb5") << true;
    QTest::newRow("byte that is not UTF-8") << titled("T\xff") << false;
    // The lead byte announces one more byte, but what follows is the closing quote of the string.
    // The quote must not be taken as part of the character.
    QTest::newRow("cut-short UTF-8") << titled("T\xc3") << false;
    // These two bytes would spell a slash in a longer form than UTF-8 permits. Accepting them
    // would let one character have two spellings.
    QTest::newRow("overlong UTF-8") << titled("\xc0\xaf") << false;
    // The three bytes spell U+D83C, half of a surrogate pair, which UTF-8 excludes. An escaped
    // line break follows them, so the string holds both a bad sequence and an escape.
    QTest::newRow("surrogate written as UTF-8") << titled("\xed\xa0\xbc\\n") << false;
    QTest::newRow("leading zero") << index(album(plain, QByteArray(track).replace(R"("size":10)", R"("size":010)")))
                                  << false;
    // Here the nesting sits below an unknown key, after the required members have been read. The
    // reader cannot refuse it at the first byte, as it can a text that starts with a bracket, and
    // has to get through it while skipping the value.
    QTest::newRow("unknown key nested without end")
        << QByteArray(R"({"version":1,"root":"/m","albums":[],"x":)") + QByteArray(100000, '[') << false;
}

// Only acceptance is compared. What the members decode to is checked by the tests that follow.
void TestLibraryStore::readIndex()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, readable);
    QCOMPARE(LibraryIndex::decode(json).has_value(), readable);
}

// Two neighbouring tracks share "é" in two spellings, an escape and raw UTF-8, and an empty artist
// comes right after them. Any reuse of the previous track's artist has to go by the decoded value,
// and must not let "é" carry over into the empty one.
void TestLibraryStore::artistsOfTracksInARow()
{
    // Each track keeps its own artist, however the ones before it were written.
    const QList<QByteArray> written{"A", "A", "B", "\\u00e9", "\xc3\xa9", "", "A", "\\u0041"};
    const QStringList expected{QStringLiteral("A"),      QStringLiteral("A"),      QStringLiteral("B"),
                               QStringLiteral("\u00e9"), QStringLiteral("\u00e9"), QString(),
                               QStringLiteral("A"),      QStringLiteral("A")};
    QByteArray tracks;
    for (qsizetype i = 0; i < written.size(); ++i)
        tracks += QByteArray(i ? "," : "") + R"({"name":")" + QByteArray::number(i)
            + R"(.mp3","number":1,"title":"T","artist":")" + written[i] + R"(","duration":1,"size":1,"modified":1})";
    // The second album has no tracks, so the "B" expected of it can come only from its own member
    // and not from a track read earlier.
    const QByteArray json = R"({"version":1,"root":"/m","albums":[{"folder":"F","title":"T","artist":"A","tracks":[)"
        + tracks + R"(]},{"folder":"G","title":"T","artist":"B","tracks":[]}]})";
    const auto index = LibraryIndex::decode(json);
    QVERIFY(index);
    QCOMPARE(index->albums.size(), 2);
    QStringList artists;
    for (const StoredTrack &track : index->albums.first().tracks)
        artists << track.artist;
    QCOMPARE(artists, expected);
    QCOMPARE(index->albums.first().artist, QStringLiteral("A"));
    QCOMPARE(index->albums.last().artist, QStringLiteral("B"));
}

// First reads text with escapes that encode itself need not produce, then saves two albums and
// expects equal ones back from loadIndex.
void TestLibraryStore::roundTrip()
{
    // Escapes as any JSON writer may use them, surrogate pairs included.
    const QByteArray escaped =
        R"({"version":1,"root":"\/m","albums":[{"folder":"A\/B","title":"\u00e9\ud83c\udfb5\n\"\\",)"
        R"("artist":"","tracks":[]}]})";
    const auto decoded = LibraryIndex::decode(escaped);
    QVERIFY(decoded);
    QCOMPARE(decoded->root, QStringLiteral("/m"));
    QCOMPARE(decoded->albums.first().folder, QStringLiteral("A/B"));
    // The escapes d83c and dfb5 must merge into one character: 0x10000 + 0x3c × 0x400 + 0x3b5 =
    // 0x1f3b5.
    QCOMPARE(decoded->albums.first().title, QStringLiteral("\u00e9\U0001F3B5\n\"\\"));

    // Collects edge values in one album: an empty folder, meaning the library root itself, no
    // cover, a track number and size of zero, and a negative time. The duration 0.1 has no exact
    // binary form, so it comes back equal only if enough digits are written.
    StoredAlbum second;
    second.folder = QString();
    second.title = QStringLiteral("Loose \"Tracks\" / Ünïcödé \\");
    second.artist = QString();
    second.tracks = {StoredTrack{QStringLiteral("x.flac"), 0, QString(), QString(), 0.1, 0, -1.5}};
    const QList<StoredAlbum> albums{sampleAlbum(), second};

    const QUrl root = QUrl::fromLocalFile(m_dir->path());
    // The folder "Artist/Album" was never created below this root. Its album is still expected
    // back, so loading does not require that an album's folder exists.
    m_store.save(albums, root, true);
    const auto index = m_store.loadIndex(root);
    QVERIFY(index);
    QCOMPARE(index->version, 1);
    QCOMPARE(index->root, m_dir->path());
    QCOMPARE(index->rippedHereOnly, std::optional<bool>(true));
    QCOMPARE(index->albums, albums);
}

void TestLibraryStore::namesThatAreNotUtf8_data()
{
    // An album folder and a track name as an old drive holds them, "Cr\xe8me": written in their
    // shown form (what a reader that knows nothing of their bytes lists), their bytes beside.
    QTest::addColumn<QByteArray>("albumMembers");
    QTest::addColumn<QByteArray>("trackMembers");
    QTest::addColumn<QByteArray>("folder"); // as read, in bytes
    QTest::addColumn<QByteArray>("name");
    const QByteArray shownFolder = R"("folder":"Cr\ufffdme")";
    const QByteArray shownName = R"("name":"Cr\ufffdme.mp3")";
    // The bytes are percent-encoded, so "%E8" is the single byte E8. They are used because their
    // shown form, with U+FFFD for that byte, equals the name written beside them.
    QTest::newRow("bytes of both") << shownFolder + R"(,"folderBytes":"Cr%E8me")"
                                   << shownName + R"(,"nameBytes":"Cr%E8me.mp3")" << QByteArray("Cr\xe8me")
                                   << QByteArray("Cr\xe8me.mp3");
    // With no bytes given, the replacement character is taken as a real part of the name, and its
    // UTF-8 form EF BF BD is what comes out.
    QTest::newRow("no bytes") << shownFolder << shownName << QByteArray("Cr\xef\xbf\xbdme")
                              << QByteArray("Cr\xef\xbf\xbdme.mp3");
    QTest::newRow("bytes of another name")
        << QByteArray(R"("folder":"Other","folderBytes":"Cr%E8me")")
        << QByteArray(R"("name":"b.mp3","nameBytes":"Cr%E8me.mp3")") << QByteArray("Other") << QByteArray("b.mp3");
    // The bytes are valid UTF-8 and say the same as the shown name. Nothing is gained by keeping
    // them, and the index written again must leave them out.
    QTest::newRow("bytes that are UTF-8")
        << shownFolder + R"(,"folderBytes":"Cr%EF%BF%BDme")" << shownName + R"(,"nameBytes":"Cr%EF%BF%BDme.mp3")"
        << QByteArray("Cr\xef\xbf\xbdme") << QByteArray("Cr\xef\xbf\xbdme.mp3");
    // A wrong type in these two members is passed over, unlike a wrong type in "cover", which
    // makes the whole index unreadable.
    QTest::newRow("bytes not a string") << shownFolder + R"(,"folderBytes":5)" << shownName + R"(,"nameBytes":[1])"
                                        << QByteArray("Cr\xef\xbf\xbdme") << QByteArray("Cr\xef\xbf\xbdme.mp3");
}

void TestLibraryStore::namesThatAreNotUtf8()
{
    QFETCH(QByteArray, albumMembers);
    QFETCH(QByteArray, trackMembers);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    const QByteArray json = R"({"version":1,"root":"/m","albums":[{)" + albumMembers
        + R"(,"title":"T","artist":"A","tracks":[{)" + trackMembers
        + R"(,"number":1,"title":"T","artist":"A","duration":1,"size":1,"modified":1}]}]})";
    const auto index = LibraryIndex::decode(json);
    QVERIFY(index);
    // Compared as file name bytes, since that is the form in which the original E8 and a real
    // U+FFFD differ plainly.
    QCOMPARE(encodedPath(index->albums.first().folder), folder);
    QCOMPARE(encodedPath(index->albums.first().tracks.first().name), name);

    // Written again, the same text comes back: the shown form, and the bytes only where needed.
    const auto again = LibraryIndex::decode(index->encode());
    QVERIFY(again);
    QCOMPARE(again->albums, index->albums);
    // Looks for either of the two byte members by their common ending. Asking only the folder is
    // enough because in each row the folder and the track agree on whether bytes are carried.
    QCOMPARE(index->encode().contains("Bytes"), hasCarriedBytes(index->albums.first().folder));
}

void TestLibraryStore::loadsOnlyItsOwnLibrary()
{
    const QUrl root = QUrl::fromLocalFile(m_dir->path());
    m_store.save({sampleAlbum()}, root, false);
    QVERIFY(m_store.loadIndex(root));
    // A trailing slash does not make it a different library.
    QVERIFY(m_store.loadIndex(QUrl::fromLocalFile(m_dir->path() + QLatin1Char('/'))));
    QCOMPARE(m_store.loadIndex(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("Other")))), std::nullopt);

    QByteArray text = readFileBytes(m_store.indexFilePath());
    // Relies on encode writing no space after the colon. The version is the only thing altered, so
    // the empty result below is due to it and not to damage.
    text.replace("\"version\":1", "\"version\":2");
    writeFileBytes(m_store.indexFilePath(), text);
    QCOMPARE(m_store.loadIndex(root), std::nullopt);

    // A truncated index gives the same answer as none at all, so a caller has one case to handle:
    // no index for this root.
    writeFileBytes(m_store.indexFilePath(), "{\"version\":1,");
    QCOMPARE(m_store.loadIndex(root), std::nullopt);
}

void TestLibraryStore::indexWithoutScopeFlag()
{
    // Nothing has been saved yet, so the store's folder has to be there before an index is put in
    // it by hand.
    QDir().mkpath(m_store.directory.toLocalFile());
    const QString oldRoot = m_dir->filePath(QStringLiteral("Old"));
    writeFileBytes(m_store.indexFilePath(),
                   QStringLiteral(R"({"version":1,"root":"%1","albums":[]})").arg(oldRoot).toUtf8());
    const auto index = m_store.loadIndex(QUrl::fromLocalFile(oldRoot));
    QVERIFY(index);
    // A missing flag stays distinguishable from false after loading. Moving the index settles it:
    // the copy for the new root says false outright.
    QCOMPARE(index->rippedHereOnly, std::nullopt);

    const QUrl newRoot = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("New")));
    m_store.rerootIndex(QUrl::fromLocalFile(oldRoot), newRoot);
    const auto moved = m_store.loadIndex(newRoot);
    QVERIFY(moved);
    QCOMPARE(moved->rippedHereOnly, std::optional<bool>(false));
}

// Album folders are stored relative to the root, so moving the library changes only the root and
// leaves the albums equal. Neither folder exists on disk here, so the move works on the index
// alone.
void TestLibraryStore::rerootMovesTheIndex()
{
    const QUrl oldRoot = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("Old")));
    const QUrl newRoot = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("New")));
    m_store.save({sampleAlbum()}, oldRoot, true);
    m_store.rerootIndex(oldRoot, newRoot);
    QCOMPARE(m_store.loadIndex(oldRoot), std::nullopt);
    const auto index = m_store.loadIndex(newRoot);
    QVERIFY(index);
    QCOMPARE(index->albums, QList<StoredAlbum>{sampleAlbum()});
    QCOMPARE(index->rippedHereOnly, std::optional<bool>(true));
}

// The stored root matches neither the old nor the new one given. Comparing the raw bytes shows
// that not even the formatting of the index changed.
void TestLibraryStore::rerootOfAThirdFolderChangesNothing()
{
    const QUrl root = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("Third")));
    m_store.save({sampleAlbum()}, root, true);
    const QByteArray before = readFileBytes(m_store.indexFilePath());
    m_store.rerootIndex(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("Old"))),
                        QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("New"))));
    QCOMPARE(readFileBytes(m_store.indexFilePath()), before);
}

void TestLibraryStore::hostileIndexEntriesAreDropped()
{
    // A separate temporary folder, so its path does not begin with that of the library and the
    // prefix checks below can tell the two apart.
    QTemporaryDir outside;
    const QString rootPath = m_dir->filePath(QStringLiteral("Music"));
    QDir().mkpath(rootPath + QStringLiteral("/Artist/Album"));
    QVERIFY(QFile::link(outside.path(), rootPath + QStringLiteral("/Linked")));
    const QUrl root = QUrl::fromLocalFile(rootPath);

    QList<StoredAlbum> albums;
    auto withFolder = [](const QString &folder) {
        StoredAlbum album = sampleAlbum();
        album.folder = folder;
        return album;
    };
    // "Artist/../../x" starts inside the library but climbs out: the first ".." returns to the
    // root and the second leaves it. The absolute path and "../.." are dropped too, while the
    // empty folder stands for the root and is kept.
    albums << withFolder(QStringLiteral("Artist/Album")) << withFolder(QString()) << withFolder(QStringLiteral("../.."))
           << withFolder(outside.path()) << withFolder(QStringLiteral("Linked"))
           << withFolder(QStringLiteral("Linked/Album")) << withFolder(QStringLiteral("Artist/../../x"))
           << withFolder(QStringLiteral("Artist\\Album"));
    // The folders A to D are acceptable in themselves, so their absence from the result is due to
    // the cover or the track name. An unacceptable cover name costs the whole album, not just its
    // picture.
    StoredAlbum badCover = withFolder(QStringLiteral("A"));
    badCover.cover = QStringLiteral("../../../etc/passwd");
    StoredAlbum upperCover = withFolder(QStringLiteral("B"));
    upperCover.cover = QStringLiteral("0123456789ABCDEF0123456789ABCDEF.jpg");
    StoredAlbum badTrack = withFolder(QStringLiteral("C"));
    badTrack.tracks[0].name = QStringLiteral("../../x.mp3");
    StoredAlbum nestedTrack = withFolder(QStringLiteral("D"));
    // This name stays inside the library and still is not accepted: a track must lie directly in
    // its album's folder.
    nestedTrack.tracks[0].name = QStringLiteral("sub/x.mp3");
    albums << badCover << upperCover << badTrack << nestedTrack;

    m_store.save(albums, root, true);
    const auto index = m_store.loadIndex(root);
    QVERIFY(index);
    QStringList folders;
    for (const StoredAlbum &album : index->albums) {
        folders << album.folder;
        // Whatever survives names nothing outside the library.
        const LibraryAlbum shown = LibraryAlbum::fromStored(album, root, m_store.coversFolder());
        QVERIFY(shown.id().startsWith(rootPath));
        for (const LibraryTrack &track : shown.tracks)
            QVERIFY(track.url().toLocalFile().startsWith(shown.id() + QLatin1Char('/')));
    }
    // A linked folder is the user's own arrangement and a backslash an ordinary character.
    QCOMPARE(folders,
             (QStringList{QStringLiteral("Artist/Album"), QString(), QStringLiteral("Linked"),
                          QStringLiteral("Linked/Album"), QStringLiteral("Artist\\Album")}));
}

// None of these paths exists, so the result comes from joining names and not from looking at the
// disk.
void TestLibraryStore::albumFromStored()
{
    const QUrl root = QUrl::fromLocalFile(QStringLiteral("/music/lib"));
    const QUrl covers = QUrl::fromLocalFile(QStringLiteral("/cache/Library/Covers"));
    const LibraryAlbum album = LibraryAlbum::fromStored(sampleAlbum(), root, covers);
    QCOMPARE(album.folder, QUrl::fromLocalFile(QStringLiteral("/music/lib/Artist/Album")));
    QCOMPARE(album.id(), QStringLiteral("/music/lib/Artist/Album"));
    QCOMPARE(album.title, QStringLiteral("Album"));
    QCOMPARE(album.artist, QStringLiteral("Artist"));
    // The cover file is named whether or not it still exists.
    QCOMPARE(album.coverFile,
             std::optional<QUrl>(
                 QUrl::fromLocalFile(QStringLiteral("/cache/Library/Covers/0123456789abcdef0123456789abcdef.jpg"))));
    QCOMPARE(album.tracks.size(), 1);
    const LibraryTrack &track = album.tracks.first();
    QCOMPARE(track.url(), QUrl::fromLocalFile(QStringLiteral("/music/lib/Artist/Album/01 Song.mp3")));
    QCOMPARE(track.number, 1);
    QCOMPARE(track.title, QStringLiteral("Song"));
    QCOMPARE(track.duration, 215.5);
    QCOMPARE(track.format, QStringLiteral("MP3"));

    // An album of loose tracks in the root. Joining its empty folder must add no extra slash,
    // neither at the end of the album's id nor in the middle of the track's path.
    StoredAlbum loose = sampleAlbum();
    loose.folder = QString();
    loose.cover.reset();
    const LibraryAlbum rootAlbum = LibraryAlbum::fromStored(loose, root, covers);
    QCOMPARE(rootAlbum.id(), QStringLiteral("/music/lib"));
    QCOMPARE(rootAlbum.coverFile, std::nullopt);
    QCOMPARE(rootAlbum.tracks.first().url(), QUrl::fromLocalFile(QStringLiteral("/music/lib/01 Song.mp3")));
}

// The format is the part after the last dot in capitals, so "a.b.m4a" gives "M4A". A name without
// a dot gives an empty text.
void TestLibraryStore::trackFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    QTest::newRow("flac") << "01 Song.flac"
                          << "FLAC";
    QTest::newRow("mixed case") << "song.Mp3"
                                << "MP3";
    QTest::newRow("m4a") << "a.b.m4a"
                         << "M4A";
    QTest::newRow("no extension") << "Track"
                                  << "";
}

void TestLibraryStore::trackFormats()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    StoredAlbum stored = sampleAlbum();
    stored.tracks[0].name = name;
    const LibraryAlbum album = LibraryAlbum::fromStored(stored, QUrl::fromLocalFile(QStringLiteral("/m")),
                                                        QUrl::fromLocalFile(QStringLiteral("/c")));
    QCOMPARE(album.tracks.first().format, format);
}

// The name is the first 32 hex digits of the SHA-256 of the artwork, here the well-known digest of
// "abc". It therefore depends on the content alone and not on the album.
void TestLibraryStore::coverNames()
{
    QCOMPARE(LibraryStore::coverName("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223.jpg"));
    QVERIFY(LibraryStore::isCoverName(QStringLiteral("ba7816bf8f01cfea414140de5dae2223.jpg")));
    QVERIFY(!LibraryStore::isCoverName(QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223.jpg")));
    // One digit short, 31 instead of 32.
    QVERIFY(!LibraryStore::isCoverName(QStringLiteral("ba7816bf8f01cfea414140de5dae222.jpg")));
    QVERIFY(!LibraryStore::isCoverName(QStringLiteral("ba7816bf8f01cfea414140de5dae2223.png")));
    // Here "../" replaces three digits, so the length is right. Only a check of each character
    // keeps this one out.
    QVERIFY(!LibraryStore::isCoverName(QStringLiteral("../816bf8f01cfea414140de5dae2223.jpg")));
}

void TestLibraryStore::sameArtworkSharesOneThumbnail()
{
    const QByteArray artwork = imageBytes(100, 80, "jpeg");
    const auto first = m_store.cachedCover(artwork);
    const auto second = m_store.cachedCover(artwork);
    QVERIFY(first);
    QCOMPARE(second, first);
    QCOMPARE(*first, LibraryStore::coverName(artwork));
    const QDir covers(m_store.coversFolder().toLocalFile());
    // Hidden entries are listed as well, so a temporary file left by either call would show up
    // here.
    QCOMPARE(covers.entryList(QDir::Files | QDir::Hidden), QStringList{*first});
    QImageReader reader(covers.filePath(*first));
    QCOMPARE(reader.format(), QByteArray("jpeg"));
}

void TestLibraryStore::cachedThumbnailIsNotMadeAgain()
{
    const QByteArray artwork = imageBytes(100, 100);
    const QString name = LibraryStore::coverName(artwork);
    QDir().mkpath(m_store.coversFolder().toLocalFile());
    const QString path = QDir(m_store.coversFolder().toLocalFile()).filePath(name);
    // Text that is no image, so any renewed making of the thumbnail would be noticed. It also
    // shows that a file with content is taken as finished without being decoded.
    writeFileBytes(path, "already here");
    QCOMPARE(m_store.cachedCover(artwork), std::optional<QString>(name));
    QCOMPARE(readFileBytes(path), QByteArray("already here"));
}

void TestLibraryStore::emptyThumbnailIsMadeAgain()
{
    // What a crash leaves of a thumbnail whose bytes had not reached the disk yet.
    const QByteArray artwork = imageBytes(100, 100);
    const QString name = LibraryStore::coverName(artwork);
    QDir().mkpath(m_store.coversFolder().toLocalFile());
    const QString path = QDir(m_store.coversFolder().toLocalFile()).filePath(name);
    writeFileBytes(path, QByteArray());
    QCOMPARE(m_store.cachedCover(artwork), std::optional<QString>(name));
    // The artwork is a PNG, so a JPEG under this name can only be a newly made thumbnail.
    QCOMPARE(QImageReader(path).format(), QByteArray("jpeg"));
}

void TestLibraryStore::notAnImage()
{
    // The failure is told by an empty result. The covers folder is made all the same, so its
    // existence does not mean that a thumbnail was ever stored.
    QCOMPARE(m_store.cachedCover("this is no image"), std::nullopt);
    QVERIFY(QFileInfo(m_store.coversFolder().toLocalFile()).isDir());
    QVERIFY(QDir(m_store.coversFolder().toLocalFile()).isEmpty());
}

void TestLibraryStore::noNameWithoutItsThumbnail()
{
    // Something else already holds the thumbnail's name, so the finished thumbnail cannot take
    // it: no name is given out, and the temporary file is gone.
    const QByteArray artwork = imageBytes(50, 50);
    const QDir covers(m_store.coversFolder().toLocalFile());
    // Creates a folder with the thumbnail's name, and the covers folder on the way. A file cannot
    // be renamed over a folder, which makes the last step of storing fail.
    covers.mkpath(LibraryStore::coverName(artwork));
    QCOMPARE(m_store.cachedCover(artwork), std::nullopt);
    QCOMPARE(covers.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{LibraryStore::coverName(artwork)});
}

// The longer side is brought down to 480 and the other follows: 3000 × 2000 shrinks by 0.16 to 480
// × 320, and 500 × 1000 by 0.48 to 240 × 480. Pictures that already fit are not enlarged.
void TestLibraryStore::thumbnailSizes_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("large landscape") << QSize(3000, 2000) << QSize(480, 320);
    QTest::newRow("tall") << QSize(500, 1000) << QSize(240, 480);
    QTest::newRow("small stays") << QSize(300, 300) << QSize(300, 300);
    QTest::newRow("exactly the limit") << QSize(480, 100) << QSize(480, 100);
}

void TestLibraryStore::thumbnailSizes()
{
    QFETCH(QSize, source);
    QFETCH(QSize, thumbnail);
    const auto name = m_store.cachedCover(imageBytes(source.width(), source.height()));
    QVERIFY(name);
    const QImage image(QDir(m_store.coversFolder().toLocalFile()).filePath(*name));
    QCOMPARE(image.size(), thumbnail);
}

void TestLibraryStore::cameraSizedCoverGetsAThumbnail()
{
    // Decoded whole, this picture needs more memory than the image reader allows at once.
    QImage large(6000, 6000, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(large.save(&buffer, "JPEG", 50));
    // Frees the pixels, 6000 × 6000 × 4 = 144,000,000 bytes, before the store decodes the JPEG.
    large = QImage();

    const auto name = m_store.cachedCover(jpeg);
    QVERIFY(name);
    const QImage thumbnail(QDir(m_store.coversFolder().toLocalFile()).filePath(*name));
    QCOMPARE(thumbnail.size(), QSize(480, 480));
}

void TestLibraryStore::orientationIsApplied()
{
    // Stored 600 × 300 with an orientation that turns it a quarter: shown 300 × 600.
    const QByteArray artwork = imageBytes(600, 300, "jpeg", QImageIOHandler::TransformationRotate90);
    const auto name = m_store.cachedCover(artwork);
    QVERIFY(name);
    QImageReader reader(QDir(m_store.coversFolder().toLocalFile()).filePath(*name));
    // Without this the size below could be right merely because the reader turned the picture. As
    // it is, the pixels of the thumbnail themselves must be upright.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    // The limit applies to the picture as shown: 300 × 600 shrinks by 0.8 to 240 × 480.
    QCOMPARE(image.size(), QSize(240, 480));
    // The red corner of the stored image is now at the top right.
    QVERIFY(qRed(image.pixel(image.width() - 5, 5)) > 200);
    // The red block of 150 × 75 becomes 75 × 150 when turned and 60 × 120 when scaled, covering x
    // from 180 to 239. The left point is therefore background, whose red part is 0, and a turn the
    // wrong way would fail here.
    QVERIFY(qRed(image.pixel(5, 5)) < 100);
}

void TestLibraryStore::pruneKeepsOnlyWhatIsKept()
{
    m_store.pruneCovers({}); // no folder yet: nothing to do
    const auto a = m_store.cachedCover(imageBytes(10, 10));
    const auto b = m_store.cachedCover(imageBytes(20, 20));
    QVERIFY(a && b);
    const QDir covers(m_store.coversFolder().toLocalFile());
    // What the cache itself leaves when a write is cut short, now and in earlier versions.
    writeFileBytes(covers.filePath(QLatin1Char('.') + *b + QStringLiteral(".3k9x1q")), "unfinished");
    writeFileBytes(covers.filePath(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")), "unfinished");
    // What the cache never makes: somebody else's, left where it is.
    writeFileBytes(covers.filePath(QStringLiteral(".hidden")), "x");
    writeFileBytes(covers.filePath(QStringLiteral("notes.txt")), "x");
    covers.mkpath(QStringLiteral("stray/inner"));
    // A folder with a proper cover name. The name alone is not enough for removal; it must also be
    // a file.
    covers.mkpath(QStringLiteral("0123456789abcdef0123456789abcdef.jpg"));
    // Written in sorted order, because the last comparison sets it against the sorted entries
    // without sorting it again.
    const QStringList others{QStringLiteral(".hidden"), QStringLiteral("0123456789abcdef0123456789abcdef.jpg"),
                             QStringLiteral("notes.txt"), QStringLiteral("stray")};

    const auto entries = [&covers] {
        QStringList names = covers.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };

    m_store.pruneCovers({*a});
    QStringList expected = others + QStringList{*a};
    expected.sort();
    QCOMPARE(entries(), expected);
    // An empty set means that no thumbnail is in use, so the remaining one goes too. It is not
    // read as a request to do nothing.
    m_store.pruneCovers({});
    QCOMPARE(entries(), others);
    QVERIFY(QFileInfo::exists(covers.filePath(QStringLiteral("stray/inner"))));
}

// Covers the two-step form, where the folder is listed first and pruned later against that
// listing. Between the two steps the folder may gain thumbnails or have entries replaced.
void TestLibraryStore::pruneOfAnEarlierListing()
{
    QVERIFY(m_store.listCovers().files.isEmpty()); // no folder yet
    const auto kept = m_store.cachedCover(imageBytes(10, 10));
    const auto dropped = m_store.cachedCover(imageBytes(20, 20));
    QVERIFY(kept && dropped);
    const QDir covers(m_store.coversFolder().toLocalFile());
    const QString crashed = QStringLiteral("0123456789abcdef0123456789abcdef.jpg");
    writeFileBytes(covers.filePath(crashed), ""); // a crash's leftover
    covers.mkpath(QStringLiteral("stray/inner"));
    // A name that is not UTF-8, carried as U+DC00 + byte: not one the cache gives.
    const QByteArray oddBytes = QFile::encodeName(covers.path()) + "/Bj\xf6rk.jpg";
    {
        QFile odd;
        // Opened by its raw bytes through the system call, so the byte F6 reaches the disk
        // unchanged. The flag makes the QFile close the descriptor when the block ends.
        QVERIFY(odd.open(::open(oddBytes.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), QIODevice::WriteOnly,
                         QFileDevice::AutoCloseHandle));
        odd.write("x");
    }

    // The empty leftover appears under files but not under thumbnails: it can be pruned, yet must
    // not count as a cover that is already there.
    const LibraryStore::CoversListing listing = m_store.listCovers();
    QStringList listed = listing.files;
    listed.sort();
    QStringList ownFiles{*kept, *dropped, crashed};
    ownFiles.sort();
    QCOMPARE(listed, ownFiles);
    // Thumbnails by the cache's rule: regular files with content.
    QCOMPARE(listing.thumbnails, (QSet<QString>{*kept, *dropped}));

    // Made after the listing: not looked at by this prune.
    const auto later = m_store.cachedCover(imageBytes(30, 30));
    QVERIFY(later);
    m_store.pruneCovers({*kept}, listing);
    QStringList left = covers.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // How this name looks as a QString is not the point here, so it is taken out by its plain
    // beginning and checked by its bytes further down.
    left.removeIf([](const QString &name) { return name.startsWith(QLatin1String("Bj")); });
    left.sort();
    // The dropped thumbnail and the empty leftover are gone, as both were listed and not kept. The
    // later one is not in the kept set either and survives only because the listing does not know
    // it.
    QStringList expected{*kept, *later, QStringLiteral("stray")};
    expected.sort();
    QCOMPARE(left, expected);
    // The name the cache never gives stays, read as its bytes.
    struct stat st;
    QCOMPARE(::lstat(oddBytes.constData(), &st), 0);

    // A thumbnail listed, then put back as a link to somebody's file before the prune: the link is
    // no file of the cache's, and what it leads to stays.
    const QString outside = m_dir->filePath(QStringLiteral("Outside"));
    QVERIFY(QDir().mkpath(outside));
    writeFileBytes(outside + QStringLiteral("/keep.jpg"), "the user's own file");
    const LibraryStore::CoversListing beforeSwap = m_store.listCovers();
    QVERIFY(QFile::remove(covers.filePath(*later)));
    QVERIFY(QFile::link(outside + QStringLiteral("/keep.jpg"), covers.filePath(*later)));
    // The listing still describes the name as a regular file. Prune has to look at the entry again
    // when it removes it, or it would delete the link on outdated knowledge.
    m_store.pruneCovers({*kept}, beforeSwap);
    QVERIFY(QFileInfo(covers.filePath(*later)).isSymLink());
    QCOMPARE(readFileBytes(outside + QStringLiteral("/keep.jpg")), QByteArray("the user's own file"));
}

// Both sides ask QStandardPaths after test mode was switched on, so they agree on the base folder.
// What is checked is the part added to it.
void TestLibraryStore::defaultDirectoryIsInTheCaches()
{
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QCOMPARE(LibraryStore::defaultDirectory(), QUrl::fromLocalFile(caches + QStringLiteral("/Library")));
    QCOMPARE(LibraryStore{LibraryStore::defaultDirectory()}.coversFolder(),
             QUrl::fromLocalFile(caches + QStringLiteral("/Library/Covers")));
}

// Images can be read and written without a window system, so a plain core application is enough
// and the tests need no display.
QTEST_GUILESS_MAIN(TestLibraryStore)
#include "tst_librarystore.moc"
