/*
 * Runs real library scans on throwaway music folders and checks the events they send, the index,
 * manifest and thumbnails they leave, and how their worker threads behave. A typical test builds
 * albums with LibraryFixture, calls runScan(), which drains the event stream into a list, and
 * compares that list with the files on disk; several scan twice to see what is reused. Hooks in
 * Limits stand in for the album read, encoder check, volume query or mount tables, so a test can
 * count, hold or stall work. init() gives each run a new library and store in m_root and m_store.
 */
#include "engine/AppName.h"
#include "library/LibraryOrdering.h"
#include "library/LibraryScanner.h"
#include "library/AlbumStatsFile.h"
#include "library/EncoderCheck.h"
#include "library/LibraryManifest.h"
#include "platform/LocalPaths.h"
#include "library/LibraryStats.h"
#include "library/WorkPriority.h"
#include "support/LibraryFixture.h"
#include "support/FileBytes.h"
#include "support/StreamValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <sched.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;
using namespace ripwell::LibraryScanner;
using ripwell::testsupport::LibraryFixture;
using ripwell::testsupport::readFileBytes;
using ripwell::testsupport::writeFileBytes;

// Lets Scope be a column type of the data-driven tests, since QTest::addColumn() and QFETCH pass
// values through the meta-type system.
Q_DECLARE_METATYPE(ripwell::LibraryScanner::Scope)

namespace ripwell::LibraryScanner {
// Readable failure messages.
char *toString(const Event &e)
{
    // QCOMPARE finds this overload through the namespace of its argument and prints the text when
    // two events differ. QTest::toString() allocates the string and the test framework frees it,
    // so a literal must not be returned here.
    switch (e.kind) {
    case Event::Kind::albums:
        return QTest::toString(QStringLiteral("albums(%1)").arg(e.albums.size()));
    case Event::Kind::progress:
        return QTest::toString(QStringLiteral("progress(%1, %2, %3)").arg(e.found).arg(e.read).arg(e.toRead));
    case Event::Kind::finished:
        return QTest::toString(QStringLiteral("finished(%1)").arg(e.isOffline));
    }
    return nullptr;
}
} // namespace ripwell::LibraryScanner

namespace {

// Turns the asynchronous stream into a plain list. waitFor() runs the event loop until the stream
// ends, so the lambda's reference to the local list stays valid for the whole collection, and a
// stream that doesn't end would block the test here.
QList<Event> collect(AsyncStream<Event> stream)
{
    QList<Event> events;
    QCoro::Task<> collecting = forEachValue(stream, [&](Event event) { events.append(std::move(event)); });
    QCoro::waitFor(std::move(collecting));
    return events;
}

// Scans from start to finish with the same defaults throughout, so a test names just what it
// changes. Tests that have to act while a scan is still going on call scan() themselves instead.
QList<Event> runScan(const QUrl &root, const LibraryStore &store, Scope scope, const QSet<QString> &newFolders = {},
                     double timeout = defaultTimeout, const Limits &limits = {})
{
    return collect(scan(root, store, scope, newFolders, timeout, limits));
}

QList<Event> ofKind(const QList<Event> &events, Event::Kind kind)
{
    QList<Event> out;
    for (const Event &e : events)
        if (e.kind == kind)
            out.append(e);
    return out;
}

// The progress events of a pass (the watchdog's carry no pass counts).
QList<Event> passProgress(const QList<Event> &events)
{
    // The filter is on toRead, so the zero counts of an encoder check with nothing to check,
    // progress(0, 0, 0), drop out as well as the watchdog's.
    QList<Event> out;
    for (const Event &e : ofKind(events, Event::Kind::progress))
        if (e.toRead > 0)
            out.append(e);
    return out;
}

QStringList titles(const QList<LibraryAlbum> &albums)
{
    QStringList out;
    for (const LibraryAlbum &a : albums)
        out << a.title;
    return out;
}

// Shifts the modification time from its present value rather than from the clock, so the distance
// to what the index remembers is exact: 3 gives 3000 ms later. setFileTime() needs an open file,
// and ReadWrite opens it without truncating, which leaves the size as it was.
void setModified(const QString &path, double secondsLater)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QDateTime t = QFileInfo(path).lastModified();
    QVERIFY(f.setFileTime(t.addMSecs(qint64(secondsLater * 1000)), QFileDevice::FileModificationTime));
}

// Counts album reads and how many ran at once; reads really, unless told to wait.
struct ReadProbe {
    // These are atomic because the hook runs on several reader threads at once while the test's
    // own thread reads the totals.
    std::atomic<int> reads{0};
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    int waitForPeak = 0; // hold each read until this many run at once (bounded)

    // Builds Limits with everything at its default but the album read. The hook captures this
    // probe by address, so the probe must outlive each scan that is given these limits; the counts
    // add up if it serves more than one.
    Limits limits()
    {
        Limits l;
        l.readAlbum = [this](const QString &folder, const QUrl &root, const QList<FileInfo> &files,
                             const LibraryStore &store, std::stop_token stop) {
            ++reads;
            const int now = ++running;
            int seen = peak.load();
            // Raises peak to now unless another thread has already gone higher. A failed exchange
            // loads the current peak into seen, and the loop tests again: with now 3 and a peak
            // that has meanwhile become 4, it stops and leaves 4 in place.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) { }
            // After five seconds the read goes on regardless, so a scan that runs too few reads at
            // once fails on its peak count instead of hanging.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // The wait looks at the highest count reached, not at the present one. With nine
            // albums and waitForPeak 4, the first four reads hold each other until the fourth
            // arrives, and the other five then pass straight through even when fewer run beside
            // them.
            while (peak.load() < waitForPeak && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The scanner's own read does the work, so a probed scan yields the same albums,
            // thumbnails and index as one without the probe.
            std::optional<StoredAlbum> album = readAlbum(folder, root, files, store, stop);
            --running;
            return album;
        };
        return l;
    }
};

// Whether the bytes are UTF-8 text, as every JSON file must be.
bool isUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the data count as an error. Without it the
    // decoder would keep the loose bytes for a next call, and hasError() would miss them.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

// Opens the file by its raw bytes, as a name that isn't UTF-8 can't go through the usual QString
// path. AutoCloseHandle hands the descriptor to the QFile, which closes it on return. A file that
// can't be opened gives empty bytes, the same as an empty file.
QByteArray readBytesAt(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    return file.readAll();
}

// Looks a file up by the bytes of its path, so that two paths can be compared by inode. stat()
// follows links, and a failure of any kind gives nullopt.
std::optional<struct stat> statBytes(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return st;
}

} // namespace

class TestLibraryScanner : public QObject {
    Q_OBJECT

private:
    // One temporary folder serves the whole test object and is removed with it. The libraries of
    // the single runs lie below it in folders of their own.
    QTemporaryDir m_dir;
    QString m_root;
    LibraryStore m_store;

    QUrl rootUrl() const { return QUrl::fromLocalFile(m_root); }
    QString manifestPath() const { return m_root + QStringLiteral("/.ripwell-library.json"); }

private slots:
    // QtTest calls this before each test function and again before each data row, so no row sees
    // the index, manifest or thumbnails of another. A new UUID names the folder, and Store lies
    // beside Music rather than in it, which keeps the store's files out of the listing.
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString base = m_dir.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_root = base + QStringLiteral("/Music");
        QVERIFY(QDir().mkpath(m_root));
        m_store = LibraryStore{QUrl::fromLocalFile(base + QStringLiteral("/Store"))};
    }

    void firstScanOfEmptyFolder_data()
    {
        QTest::addColumn<Scope>("scope");
        QTest::newRow("everything") << Scope::everything;
        QTest::newRow("rippedHere") << Scope::rippedHere;
    }
    void firstScanOfEmptyFolder()
    {
        QFETCH(Scope, scope);
        // A stray thumbnail from some earlier library: an empty library keeps none.
        QVERIFY(QDir().mkpath(m_store.coversFolder().toLocalFile()));
        // The name comes from coverName(), so the file looks like a real thumbnail to the scan. It
        // has to be gone at the end, since no album of the empty library refers to it.
        writeFileBytes(m_store.coversFolder().toLocalFile() + QLatin1Char('/')
                           + LibraryStore::coverName("an earlier library's cover"),
                       "x");

        const QList<Event> events = runScan(rootUrl(), m_store, scope);

        QVERIFY(ofKind(events, Event::Kind::albums).isEmpty());
        QVERIFY(passProgress(events).isEmpty());
        QCOMPARE(events.last(), Event::makeFinished(false));
        QCOMPARE(ofKind(events, Event::Kind::finished).size(), 1);
        // An empty result is saved too, along with the scope that produced it. A later scan needs
        // that flag to know whether the remembered list fits what it is asked for.
        const std::optional<LibraryIndex> index = m_store.loadIndex(rootUrl());
        QVERIFY(index);
        QVERIFY(index->albums.isEmpty());
        QCOMPARE(index->rippedHereOnly, std::optional<bool>(scope == Scope::rippedHere));
        QVERIFY(QDir(m_store.coversFolder().toLocalFile()).isEmpty());
        if (scope == Scope::rippedHere) {
            // The own-encoder check had nothing to check, and says so with empty counts.
            QVERIFY(events.contains(Event::makeProgress(0, 0, 0)));
            const std::optional<LibraryManifest> manifest = readManifest(rootUrl());
            QVERIFY(manifest);
            QCOMPARE(*manifest, (LibraryManifest{1, {}}));
        } else {
            // The manifest lists albums ripped here, so a scan of all music finds no reason to
            // create one.
            QVERIFY(!QFile::exists(manifestPath()));
        }
    }

    void newAlbumFolderIsReadAndListed()
    {
        LibraryFixture::makeAlbum(m_root, QStringLiteral("Artist/Album"), 3, QStringLiteral("Album"), QString(),
                                  QColor(Qt::red));
        LibraryFixture::makeAlbum(m_root, QStringLiteral("Other/Stranger"), 2, QStringLiteral("Stranger"));

        // The first folder is wanted because it is named as a new rip. The second is a real album
        // as well, but nothing names it, so it has to stay out of both the list and the manifest.
        const QList<Event> events = runScan(rootUrl(), m_store, Scope::rippedHere, {QStringLiteral("Artist/Album")});

        const QList<Event> lists = ofKind(events, Event::Kind::albums);
        QVERIFY(!lists.isEmpty());
        const QList<LibraryAlbum> albums = lists.last().albums;
        QCOMPARE(albums.size(), 1);
        QCOMPARE(albums.first().title, QStringLiteral("Album"));
        QCOMPARE(albums.first().tracks.size(), 3);
        QVERIFY(albums.first().coverFile);
        QVERIFY(QFile::exists(albums.first().coverFile->toLocalFile()));
        QCOMPARE(events.last(), Event::makeFinished(false));
        QCOMPARE(readManifest(rootUrl())->albums, QStringList{QStringLiteral("Artist/Album")});
        // The numbers are found, read and to read: three tracks in the one wanted album, and one
        // album of one read. The two tracks of the other folder are not counted.
        QCOMPARE(passProgress(events).last(), Event::makeProgress(3, 1, 1));
    }

    void manifestRewrittenOnlyWhenNeeded_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<QStringList>("expected");
        // Written compactly on purpose: the application's own writer pretty-prints, so an
        // untouched file keeps these exact bytes.
        QTest::newRow("same list, version 1")
            << QByteArray(R"({"albums":["A/One","B/Two"],"version":1})") << false << QStringList{"A/One", "B/Two"};
        QTest::newRow("other order") << QByteArray(R"({"albums":["B/Two","A/One"],"version":1})") << true
                                     << QStringList{"A/One", "B/Two"};
        // The list is already right here, and the version number alone brings about the rewrite;
        // the file must come back as version 1.
        QTest::newRow("version 2") << QByteArray(R"({"albums":["A/One","B/Two"],"version":2})") << true
                                   << QStringList{"A/One", "B/Two"};
        QTest::newRow("folder deleted") << QByteArray(R"({"albums":["A/One","B/Two","C/Gone"],"version":1})") << true
                                        << QStringList{"A/One", "B/Two"};
        // This is well-formed JSON, but "albums" holds a string where a list is needed. Like the
        // plain text in the next row it has to be set aside, and no folder name is to be picked
        // out of it, hence the empty list.
        QTest::newRow("not decodable") << QByteArray(R"({"albums":"A/One"})") << true << QStringList{};
        QTest::newRow("somebody's notes") << QByteArray("notes, not albums") << true << QStringList{};
    }
    void manifestRewrittenOnlyWhenNeeded()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(bool, rewritten);
        QFETCH(QStringList, expected);
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/One"), 1, QStringLiteral("One"));
        LibraryFixture::makeAlbum(m_root, QStringLiteral("B/Two"), 1, QStringLiteral("Two"));
        writeFileBytes(manifestPath(), manifest);

        const QList<Event> events = runScan(rootUrl(), m_store, Scope::rippedHere);

        QCOMPARE(events.last(), Event::makeFinished(false));
        // The bytes are compared, not the decoded lists. That catches a needless rewrite of a
        // correct manifest, since writing the same list again would change the layout.
        QCOMPARE(readFileBytes(manifestPath()) != manifest, rewritten);
        // A file that could not be read as a manifest is kept whole beside it, never written over.
        const bool decodable = LibraryManifest::decode(manifest).has_value();
        // Empty bytes stand for a copy that doesn't exist. A manifest that decodes must not leave
        // a .corrupt file behind, even when it is rewritten.
        QCOMPARE(readFileBytes(manifestPath() + QStringLiteral(".corrupt")), decodable ? QByteArray() : manifest);
        QCOMPARE(readManifest(rootUrl())->albums, expected);
        QCOMPARE(readManifest(rootUrl())->version, 1);
        const QList<Event> lists = ofKind(events, Event::Kind::albums);
        // With no albums to show the scan may send no list at all or an empty one, and both count
        // as an empty list of titles here.
        QCOMPARE(lists.isEmpty() ? QStringList() : titles(lists.last().albums),
                 expected.isEmpty() ? QStringList() : QStringList({"One", "Two"}));
    }

    void missingLibraryFolder_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("offline");
        // A fresh UUID makes sure that none of these paths exists on the machine that runs the
        // test. Nothing is created below /media or /mnt; the path alone has to tell an absent
        // volume from a deleted folder.
        const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QTest::newRow("media") << "/media/ripwell-test-" + unique + "/Music" << true;
        QTest::newRow("run media") << "/run/media/ripwell-test-" + unique + "/Music" << true;
        QTest::newRow("mnt") << "/mnt/ripwell-test-" + unique + "/Music" << true;
        QTest::newRow("volumes") << "/Volumes/ripwell-test-" + unique + "/Music" << true;
        QTest::newRow("network share") << "/run/user/" + QString::number(::getuid())
                + "/gvfs/smb-share:server=ripwell-test-" + unique
                + "/Music" << true;
        // The data function runs before init() has set m_root for the row, so the path can't be
        // built here. The empty string asks the test to use the Gone folder below its own library.
        QTest::newRow("deleted folder elsewhere") << QString() << false;
    }
    void missingLibraryFolder()
    {
        QFETCH(QString, root);
        QFETCH(bool, offline);
        const QUrl rootUrl = QUrl::fromLocalFile(root.isEmpty() ? m_root + QStringLiteral("/Gone") : root);
        QVERIFY(!QFileInfo::exists(rootUrl.toLocalFile()));
        // What an earlier scan of that folder remembered: one album with its thumbnail.
        const std::optional<QString> cover = m_store.cachedCover(LibraryFixture::coverJpeg(Qt::blue));
        QVERIFY(cover);
        StoredAlbum album{QStringLiteral("Artist/Album"),
                          QStringLiteral("Album"),
                          QStringLiteral("Artist"),
                          cover,
                          {StoredTrack{QStringLiteral("01 Track 1.mp3"), 1, QStringLiteral("Track 1"),
                                       QStringLiteral("Artist"), 10, 100, 5}}};
        // The last argument marks the index as that of a rippedHere scan, the scope used below. A
        // remembered list of the other scope would not be shown as it is.
        m_store.save({album}, rootUrl, true);
        const QByteArray indexBefore = readFileBytes(m_store.indexFilePath());

        const QList<Event> events = runScan(rootUrl, m_store, Scope::rippedHere);

        const QList<Event> lists = ofKind(events, Event::Kind::albums);
        QVERIFY(!lists.isEmpty());
        QCOMPARE(titles(lists.first().albums), QStringList{QStringLiteral("Album")});
        // The same missing folder ends in one of two ways. On a removable or network path the scan
        // reports the library as offline; anywhere else the folder counts as deleted and the scan
        // finishes normally with nothing in it.
        QCOMPARE(events.last(), Event::makeFinished(offline));
        const QString thumbnail = m_store.coversFolder().toLocalFile() + QLatin1Char('/') + *cover;
        // An offline library keeps what was remembered: one list is sent, and the index stays the
        // same byte for byte. A deleted folder gets a second, empty list, and the thumbnail goes
        // because the new index no longer refers to it.
        if (offline) {
            QCOMPARE(lists.size(), 1);
            QCOMPARE(readFileBytes(m_store.indexFilePath()), indexBefore);
            QVERIFY(QFile::exists(thumbnail));
        } else {
            QCOMPARE(lists.size(), 2);
            QVERIFY(lists.last().albums.isEmpty());
            QVERIFY(m_store.loadIndex(rootUrl)->albums.isEmpty());
            QVERIFY(!QFile::exists(thumbnail));
        }
    }

    void emptyMountPointIsOffline_data()
    {
        QTest::addColumn<QString>("fstabEntry");    // relative to the test folder; "" = none
        QTest::addColumn<QString>("mountedEntry");  // the same
        QTest::addColumn<QString>("libraryFolder"); // the same
        QTest::addColumn<bool>("volumeAway");       // what the library's bookmark tells of its volume
        QTest::addColumn<bool>("offline");
        QTest::newRow("mount point not mounted") << "Music"
                                                 << ""
                                                 << "Music" << false << true;
        // The library need not be the mount point itself. With Music in the table and the library
        // in Music/Sub, an unmounted parent has to be recognised from the path above the library.
        QTest::newRow("below a mount point not mounted") << "Music"
                                                         << ""
                                                         << "Music/Sub" << false << true;
        QTest::newRow("name with a space, not mounted") << "My Music"
                                                        << ""
                                                        << "My Music" << false << true;
        QTest::newRow("mount point mounted") << "Music"
                                             << "Music"
                                             << "Music" << false << false;
        QTest::newRow("not in the list") << ""
                                         << ""
                                         << "Music" << false << false;
        // An unmounted entry elsewhere in the table says nothing about this library, so its empty
        // folder counts as really empty.
        QTest::newRow("another mount point") << "Other"
                                             << ""
                                             << "Music" << false << false;
        // Here neither table mentions the folder, and isVolumeAway() by itself has to be enough to
        // make the library offline.
        QTest::newRow("not in the list, the bookmark's volume away") << ""
                                                                     << ""
                                                                     << "Music" << true << true;
    }
    void emptyMountPointIsOffline()
    {
        QFETCH(QString, fstabEntry);
        QFETCH(QString, mountedEntry);
        QFETCH(QString, libraryFolder);
        QFETCH(bool, volumeAway);
        QFETCH(bool, offline);
        const QString base = QFileInfo(m_root).path();
        // Both tables separate their fields with blanks, so a space within a path is written as
        // octal \040. "My Music" becomes "My\040Music" and has to be decoded before it can match
        // the library's path.
        auto escaped = [&](const QString &relative) {
            return (base + QLatin1Char('/') + relative).toUtf8().replace(" ", "\\040");
        };
        QByteArray fstab = "# static file system information\nproc /proc proc defaults 0 0\n";
        // A line in fstab says that a volume belongs at this place, not that it is there now. Only
        // together with the mountinfo line added below does the folder count as mounted.
        if (!fstabEntry.isEmpty())
            fstab += "nas:/music " + escaped(fstabEntry) + " nfs noauto,user 0 0\n";
        QByteArray mountInfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        if (!mountedEntry.isEmpty())
            mountInfo += "40 22 0:44 / " + escaped(mountedEntry) + " rw shared:9 - nfs nas:/music rw\n";
        // The tables lie beside the library's base folder, not in it. A file in the library folder
        // itself would spoil the condition that the folder is empty.
        const QString tables = m_dir.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        writeFileBytes(tables + QStringLiteral("-fstab"), fstab);
        writeFileBytes(tables + QStringLiteral("-mountinfo"), mountInfo);
        Limits limits;
        limits.fstabPath = tables + QStringLiteral("-fstab");
        limits.mountInfoPath = tables + QStringLiteral("-mountinfo");
        const QString expectedRoot = base + QLatin1Char('/') + libraryFolder;
        // Answers true just for the library's own path, so the row with the absent volume also
        // fails if the scan asks about some other folder.
        limits.isVolumeAway = [volumeAway, expectedRoot](const QString &rootPath) {
            return volumeAway && rootPath == expectedRoot;
        };

        // The folder is empty, as a mount point is when nothing is mounted on it.
        const QUrl root = QUrl::fromLocalFile(base + QLatin1Char('/') + libraryFolder);
        QVERIFY(QDir().mkpath(root.toLocalFile()));
        const std::optional<QString> cover = m_store.cachedCover(LibraryFixture::coverJpeg(Qt::blue));
        const StoredAlbum album{QStringLiteral("Artist/Album"),
                                QStringLiteral("Album"),
                                QStringLiteral("Artist"),
                                cover,
                                {StoredTrack{QStringLiteral("01 Track 1.mp3"), 1, QStringLiteral("Track 1"),
                                             QStringLiteral("Artist"), 10, 100, 5}}};
        // Saved with false, as the index of an everything scan, so the scan below may show the
        // remembered album at once.
        m_store.save({album}, root, false);
        const QByteArray indexBefore = readFileBytes(m_store.indexFilePath());

        const QList<Event> events = runScan(root, m_store, Scope::everything, {}, defaultTimeout, limits);

        // Four signs have to agree: the finished event, the last list, the index bytes and the
        // thumbnail. Offline leaves the remembered album untouched in each of them; an empty
        // library that is really there clears the list, rewrites the index and drops the
        // thumbnail.
        QCOMPARE(events.last(), Event::makeFinished(offline));
        QCOMPARE(ofKind(events, Event::Kind::albums).last().albums.isEmpty(), !offline);
        QCOMPARE(readFileBytes(m_store.indexFilePath()) == indexBefore, offline);
        QCOMPARE(QFile::exists(m_store.coversFolder().toLocalFile() + QLatin1Char('/') + *cover), offline);
    }

    void unchangedAlbumsAreReused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("readAgain");
        QTest::newRow("nothing") << "nothing" << false;
        // A shift of two seconds still counts as the same file, while three seconds in the next
        // row doesn't. The two rows hold the edge of the tolerance from both sides.
        QTest::newRow("touched by 2 s") << "touch2" << false;
        QTest::newRow("touched by 3 s") << "touch3" << true;
        QTest::newRow("size changed") << "size" << true;
        QTest::newRow("file added") << "add" << true;
        QTest::newRow("file removed") << "remove" << true;
        // The tracks are unchanged in this row and the next, but the album has to be read again
        // because its thumbnail can't be made from the index.
        QTest::newRow("thumbnail deleted") << "thumbnail" << true;
        QTest::newRow("thumbnail left empty") << "empty thumbnail" << true;
    }
    void unchangedAlbumsAreReused()
    {
        QFETCH(QString, change);
        QFETCH(bool, readAgain);
        const QString changing = LibraryFixture::makeAlbum(m_root, QStringLiteral("A/Changing"), 3,
                                                           QStringLiteral("Changing"), QString(), QColor(Qt::green));
        LibraryFixture::makeAlbum(m_root, QStringLiteral("B/Steady"), 2, QStringLiteral("Steady"));
        const QList<Event> first = runScan(rootUrl(), m_store, Scope::everything);
        const QList<LibraryAlbum> firstList = ofKind(first, Event::Kind::albums).last().albums;
        QCOMPARE(firstList.size(), 2);
        const QString track = changing + QStringLiteral("/02 Track 2.mp3");
        // The first album in the list is the one to be changed, as "Changing" sorts before
        // "Steady". The path is taken now, while the thumbnail still exists.
        const QString thumbnail = firstList.first().coverFile->toLocalFile();

        if (change == "touch2")
            setModified(track, 2);
        else if (change == "touch3")
            setModified(track, 3);
        else if (change == "size")
            QVERIFY(QFile(track).resize(QFileInfo(track).size() + 1));
        else if (change == "add")
            LibraryFixture::writeMp3(changing + QStringLiteral("/04 Extra.mp3"), "Extra", "Artist", "Changing");
        else if (change == "remove")
            QVERIFY(QFile::remove(track));
        else if (change == "thumbnail")
            QVERIFY(QFile::remove(thumbnail));
        else if (change == "empty thumbnail")
            QVERIFY(QFile(thumbnail).resize(0));

        ReadProbe probe;
        const QList<Event> second = runScan(rootUrl(), m_store, Scope::everything, {}, defaultTimeout, probe.limits());

        // One read and not two: the change must not cost the steady album its place in the index.
        // The probe is made after the first scan, so the reads of that one aren't in the count.
        QCOMPARE(probe.reads.load(), readAgain ? 1 : 0);
        QCOMPARE(second.last(), Event::makeFinished(false));
        const QList<Event> lists = ofKind(second, Event::Kind::albums);
        // The remembered list comes first, at once.
        QCOMPARE(lists.first().albums, firstList);
        // Rebuilding a lost thumbnail does read the album, but the result equals the list already
        // shown, so no second list may be sent. The same holds when nothing was read.
        if (change == "nothing" || change == "touch2" || change.contains("thumbnail"))
            QCOMPARE(lists.size(), 1); // nothing to show that was not shown
        if (change.contains("thumbnail"))
            QVERIFY(QFileInfo(thumbnail).size() > 0);
        if (change == "add")
            QCOMPARE(lists.last().albums.first().tracks.size(), 4);
    }

    // A scan that was replaced while it went on (a folder that was gone, then another one chosen)
    // leaves the store to the newer scan: neither its index nor its prune of Covers reaches what
    // the newer one made and shows.
    void anEarlierScanLeavesTheStoreToALaterOne()
    {
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/Album"), 2, QStringLiteral("Album"), QString(),
                                  QColor(Qt::darkCyan));
        const QUrl gone = QUrl::fromLocalFile(m_root + QStringLiteral("/../Gone"));

        // The earlier scan is held where it has looked at its stop for the last time.
        std::mutex mutex;
        // The two flags and this condition variable hold the earlier scan in place. held tells the
        // test that the scan has arrived in the hook, and released lets it go on; both are touched
        // under the mutex.
        std::condition_variable changed;
        bool held = false;
        bool released = false;
        Limits holding;
        // The scan asks this because its root doesn't exist. Waiting gives up the lock, so the
        // test can still take it to set released. The answer false makes the folder a deleted one,
        // which would clear the index and prune the thumbnails if the store were still this scan's
        // to write.
        holding.isVolumeAway = [&](const QString &) {
            std::unique_lock lock(mutex);
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            return false;
        };
        AsyncStream<Event> earlier = scan(gone, m_store, Scope::everything, {}, defaultTimeout, holding);
        {
            std::unique_lock lock(mutex);
            // The later scan may begin only once the earlier one is known to be held, otherwise
            // the order that the test is about would be left to chance. The time limit makes a
            // scan that never asks fail here instead of hanging.
            QVERIFY(changed.wait_for(lock, std::chrono::seconds(60), [&] { return held; }));
        }

        // Runs from start to end on the same store while the earlier scan is held, so the index
        // and the thumbnail are in place before that one goes on.
        const QList<Event> later = runScan(rootUrl(), m_store, Scope::everything);
        const QList<LibraryAlbum> shown = ofKind(later, Event::Kind::albums).last().albums;
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().coverFile);
        const QString thumbnail = shown.first().coverFile->toLocalFile();
        QVERIFY(LibraryStore::isThumbnailFile(thumbnail));

        {
            // The flag changes under the mutex, so the waiting thread can't miss the wake-up
            // between testing the flag and going to sleep.
            const std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        const QList<Event> finished = collect(std::move(earlier));
        // The earlier scan still ends in the ordinary way for its own listener. What it must not
        // do is write: the thumbnail and the one album in the index have to survive its end.
        QCOMPARE(finished.last(), Event::makeFinished(false));

        QVERIFY(LibraryStore::isThumbnailFile(thumbnail));
        const std::optional<LibraryIndex> index = m_store.loadIndex(rootUrl());
        QVERIFY(index);
        QCOMPARE(index->albums.size(), 1);
    }

    // Names as an old drive holds them: Latin-1 bytes that are not UTF-8 ("Cr\xe8me").
    void namesThatAreNotUtf8AreCarriedThrough_data()
    {
        QTest::addColumn<QByteArray>("folder"); // relative to the library, as bytes
        QTest::addColumn<QByteArrayList>("files");
        QTest::newRow("album folder") << QByteArray("Artist/Cr\xe8me") << QByteArrayList{"01 Song.mp3"};
        QTest::newRow("file") << QByteArray("Artist/Album") << QByteArrayList{"01 Cr\xe8me.mp3"};
        QTest::newRow("file in the library folder itself") << QByteArray() << QByteArrayList{"Cr\xe8me.mp3"};
        // Both file names differ in one byte that isn't valid UTF-8, and both decode to the same
        // text. They stay two tracks only if the bytes are carried along beside that text.
        QTest::newRow("two names shown alike")
            << QByteArray("Bj\xf6rk") << QByteArrayList{"Cr\xe8me.mp3", "Cr\xe9me.mp3"};
        // Mixes valid UTF-8, invalid bytes and a literal percent sign in one path. The percent
        // sign must not be taken for the start of an encoded byte on the way through a URL.
        QTest::newRow("bytes next to UTF-8 and a percent sign")
            << QByteArray("Caf\xc3\xa9 100%/\xe8t\xe9") << QByteArrayList{"01 \xc3\xa9t\xe9.mp3"};
    }
    void namesThatAreNotUtf8AreCarriedThrough()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArrayList, files);
        const QByteArray rootBytes = QFile::encodeName(m_root);
        const QByteArray folderBytes = folder.isEmpty() ? rootBytes : rootBytes + '/' + folder;
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/Artist")));
        // Makes the folders level by level from raw bytes, since mkdir() creates just one. For
        // "Artist/Cr\xe8me" end is first 6, giving "Artist", and then the full length. A level
        // that exists already makes mkdir() fail, which does no harm; the check after the loop
        // decides.
        for (qsizetype end = 0; !folder.isEmpty() && end < folder.size();) {
            end = folder.indexOf('/', end + 1);
            if (end < 0)
                end = folder.size();
            ::mkdir((rootBytes + '/' + folder.left(end)).constData(), 0755);
        }
        QVERIFY(statBytes(folderBytes));
        for (qsizetype i = 0; i < files.size(); ++i) {
            // The fixture takes its path as a QString, so the track is written under a plain name
            // and then renamed by bytes to the name under test.
            const QString made = m_root + QStringLiteral("/made.mp3");
            LibraryFixture::writeMp3(made, QStringLiteral("Song %1").arg(i + 1), QStringLiteral("Artist"),
                                     QStringLiteral("Album"), appDisplayName());
            QCOMPARE(::rename(QFile::encodeName(made).constData(), (folderBytes + '/' + files[i]).constData()), 0);
        }

        // The listing names each folder and file by its own bytes.
        Activity activity;
        const Listing listing = list(rootUrl(), activity);
        // The empty Artist folder made above doesn't appear, as the listing holds folders with
        // files in them. For the row with files in the library folder itself the key stands for an
        // empty path.
        QCOMPARE(listing.folders.size(), 1);
        const QString key = listing.folders.keys().first();
        QCOMPARE(encodedPath(key), folder);
        QCOMPARE(listing.folders.value(key).size(), files.size());
        for (const FileInfo &file : listing.folders.value(key)) {
            QVERIFY(files.contains(file.name));
            // Goes from listing to URL and back: the local path and the file name taken from the
            // URL must encode to the same bytes that the folder was listed with.
            const QUrl url = listedFileUrl(rootUrl(), key, file);
            QCOMPARE(encodedPath(localPath(url)), folderBytes + '/' + file.name);
            QCOMPARE(encodedPath(fileNameOf(url)), file.name);
        }

        // Every file is read: its tags, its length.
        const QList<Event> first = runScan(rootUrl(), m_store, Scope::everything);
        QCOMPARE(first.last(), Event::makeFinished(false));
        const QList<LibraryAlbum> albums = ofKind(first, Event::Kind::albums).last().albums;
        QCOMPARE(albums.size(), 1);
        const LibraryAlbum album = albums.first();
        QCOMPARE(album.title, QStringLiteral("Album"));
        QCOMPARE(album.tracks.size(), files.size());
        QStringList trackTitles;
        // A byte lost in decoding turns into U+FFFD, which a URL shows as %EF%BF%BD. Looking for
        // that catches a damaged name even before the file is opened.
        for (const LibraryTrack &track : album.tracks) {
            trackTitles << track.title;
            QVERIFY(track.duration > 0);
            // What the player is handed: the file's own bytes, percent-encoded in a file URL, and
            // back to the path of that very file.
            QVERIFY2(!track.url().toEncoded().contains("%EF%BF%BD"), track.url().toEncoded().constData());
            const auto played = statBytes(encodedPath(localPath(track.url())));
            QVERIFY(played);
            const auto listed = statBytes(folderBytes + '/' + encodedPath(fileNameOf(track.url())));
            QVERIFY(listed);
            // Equal inodes prove that both paths lead to the very same file. With two names that
            // look alike, a mere check for existence could be met by the wrong one.
            QCOMPARE(played->st_ino, listed->st_ino);
            // The own-encoder check finds the file too.
            QVERIFY(isEncodedByThisAppBlocking(track.url()));
        }
        // Sorted because the order of two names that differ in a single odd byte is not what is
        // tested here. mid() then takes as many of the expected titles as the row has files.
        trackTitles.sort();
        const QStringList songs{QStringLiteral("Song 1"), QStringLiteral("Song 2")};
        QCOMPARE(trackTitles, songs.mid(0, files.size()));

        // The index is UTF-8 JSON of the usual form, which a reader that knows nothing of the
        // names' bytes takes as it always did: the names as such a reader lists them.
        const QByteArray indexText = readFileBytes(m_store.indexFilePath());
        QVERIFY(isUtf8(indexText));
        const QJsonObject index = QJsonDocument::fromJson(indexText).object();
        QCOMPARE(index.value("root").toString(), m_root);
        const QJsonObject stored = index.value("albums").toArray().first().toObject();
        // decodeName() gives the text with the odd bytes replaced, which is what any other program
        // that reads the index would see as the folder's name.
        QCOMPARE(stored.value("folder").toString(), QFile::decodeName(folder));
        QCOMPARE(stored.value("title").toString(), QStringLiteral("Album"));
        QStringList storedNames;
        for (const QJsonValue &track : stored.value("tracks").toArray())
            storedNames << track.toObject().value("name").toString();
        QStringList shownNames;
        for (const QByteArray &file : std::as_const(files))
            shownNames << QFile::decodeName(file);
        storedNames.sort();
        shownNames.sort();
        // Two names that are shown alike must appear twice, so sorted lists are compared rather
        // than sets, which would merge them.
        QCOMPARE(storedNames, shownNames);
        // Read back, every name is the file's own again: nothing is read a second time.
        const auto loaded = m_store.loadIndex(rootUrl());
        QVERIFY(loaded);
        QCOMPARE(loaded->albums.size(), 1);
        QCOMPARE(encodedPath(loaded->albums.first().folder), folder);
        // Zero reads show that the names loaded from the index match the listing byte for byte. A
        // name that came back changed would look like a removed file and a new one.
        ReadProbe probe;
        const QList<Event> second = runScan(rootUrl(), m_store, Scope::everything, {}, defaultTimeout, probe.limits());
        QCOMPARE(probe.reads.load(), 0);
        QCOMPARE(ofKind(second, Event::Kind::albums).last().albums, albums);

        // Favourites and play counts go to the album's own file, each under its track's own name.
        {
            // The first and the last track are the same one in rows with a single file. In the row
            // with two, the favourite and the play go to different tracks whose names look alike.
            LibraryStats stats;
            stats.setFavorite(true, album.tracks.first().url());
            stats.recordPlay(album.tracks.last().url());
            QVERIFY(stats.waitForWrites(10000));
            QTRY_COMPARE(stats.pendingWrites(album.id()), 0);
        }
        const QByteArray statsText = readBytesAt(folderBytes + "/.ripwell.json");
        QVERIFY(isUtf8(statsText));
        const std::optional<AlbumStats> written = AlbumStatsFile::read(album.folder);
        QVERIFY(written);
        // One entry per track: were the entries kept under the shown names, the two alike would
        // fall together into one.
        QCOMPARE(written->tracks.size(), album.tracks.size());
        // A second object reads the values back from the album's file, so nothing kept in memory
        // by the first can answer for it.
        LibraryStats reloaded;
        QCoro::waitFor(reloaded.load(album));
        QCOMPARE(reloaded.stats(album.tracks.first().url()).favorite, true);
        QCOMPARE(reloaded.stats(album.tracks.last().url()).playCount, 1);
        if (album.tracks.size() > 1)
            QCOMPARE(reloaded.stats(album.tracks.first().url()).playCount, 0);

        // The manifest names the folder the same way, and a scan of the library's own albums
        // finds it by that name.
        const LibraryManifest manifest{1, {key}};
        QVERIFY(manifest.write(rootUrl()));
        const QByteArray manifestText = readFileBytes(manifestPath());
        QVERIFY(isUtf8(manifestText));
        QCOMPARE(QJsonDocument::fromJson(manifestText).object().value("albums").toArray().first().toString(),
                 QFile::decodeName(folder));
        QCOMPARE(LibraryManifest::read(rootUrl()), std::optional<LibraryManifest>(manifest));
        // The manifest is the sole source for this scan, as no new folders are passed. Its list is
        // already right, so the file must also keep its bytes.
        const QList<Event> own = runScan(rootUrl(), m_store, Scope::rippedHere);
        QCOMPARE(ofKind(own, Event::Kind::albums).last().albums, albums);
        QCOMPARE(readFileBytes(manifestPath()), manifestText);
    }

    void indexOfAnEverythingScanIsCheckedForOwnFiles()
    {
        LibraryFixture::makeAlbum(m_root, QStringLiteral("Mine/Ripped"), 2, QStringLiteral("Ripped"), appDisplayName());
        LibraryFixture::makeAlbum(m_root, QStringLiteral("Theirs/Bought"), 2, QStringLiteral("Bought"),
                                  "Other Encoder");
        // Leaves an index that covers all music and no manifest. The narrower scan that follows
        // therefore can't tell from either which albums were ripped here and has to look into the
        // files.
        runScan(rootUrl(), m_store, Scope::everything);

        ReadProbe probe;
        const QList<Event> events = runScan(rootUrl(), m_store, Scope::rippedHere, {}, defaultTimeout, probe.limits());

        QCOMPARE(events.last(), Event::makeFinished(false));
        // Nothing is shown before the check: the index did not come from a scan of this scope.
        QCOMPARE(events.first().kind == Event::Kind::albums, false);
        QCOMPARE(titles(ofKind(events, Event::Kind::albums).last().albums), QStringList{"Ripped"});
        QCOMPARE(readManifest(rootUrl())->albums, QStringList{"Mine/Ripped"});
        QCOMPARE(probe.reads.load(), 0); // the checked album matched its files and was reused
        // Both albums were checked, so the pass ends at 2 of 2 although one of them is turned
        // away. No tracks were found by a listing, which leaves the first number at 0.
        QCOMPARE(passProgress(events).last(), Event::makeProgress(0, 2, 2));
    }

    void manifestAlbumsAreReusedAcrossScopes()
    {
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/Ripped"), 2, QStringLiteral("Ripped"));
        LibraryFixture::makeAlbum(m_root, QStringLiteral("B/Other"), 2, QStringLiteral("Other"));
        // The albums carry no encoder of this program, so the manifest alone makes the first of
        // them one of the library's own. It also spares the scan the encoder check.
        QVERIFY((LibraryManifest{1, {QStringLiteral("A/Ripped")}}.write(rootUrl())));
        runScan(rootUrl(), m_store, Scope::everything);

        ReadProbe probe;
        const QList<Event> narrow = runScan(rootUrl(), m_store, Scope::rippedHere, {}, defaultTimeout, probe.limits());

        // The index of the wider scan already holds the album with matching files, so changing the
        // scope costs no read.
        QCOMPARE(probe.reads.load(), 0);
        const QList<Event> lists = ofKind(narrow, Event::Kind::albums);
        QCOMPARE(lists.size(), 1); // no cached list of the wider scope first
        QCOMPARE(titles(lists.first().albums), QStringList{"Ripped"});

        // And back: the ripped albums come at once from the index, the rest after the listing.
        const QList<Event> wide = runScan(rootUrl(), m_store, Scope::everything, {}, defaultTimeout, probe.limits());
        const QList<Event> wideLists = ofKind(wide, Event::Kind::albums);
        QCOMPARE(titles(wideLists.first().albums), QStringList{"Ripped"});
        QCOMPARE(titles(wideLists.last().albums), QStringList({"Other", "Ripped"}));
        // The probe has served both scans, so this is their total: none for the narrow one and
        // one, for "Other", here.
        QCOMPARE(probe.reads.load(), 1);
    }

    // The reads yield to the window in a way the kernel honours: their threads run a few steps
    // nicer than the program (in the ordinary class), and the scanning thread is left as it was.
    void readsRunNicerThanTheProgram_data()
    {
        QTest::addColumn<bool>("encoderCheck");
        QTest::newRow("album reads") << false;
        QTest::newRow("own-encoder checks") << true;
    }
    void readsRunNicerThanTheProgram()
    {
        QFETCH(bool, encoderCheck);
        // Taken before any scan, this is the level that the readers are measured against, and the
        // one the calling thread must still have at the end.
        const ThreadScheduling program = currentThreadScheduling();
        // Linux caps niceness at 19. Past that the reader would be held at the cap, and the sum
        // expected below could not be reached.
        if (program.niceness + utilityNiceness > 19)
            QSKIP("the test runs too nice for a nicer thread to show");
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/One"), 1, QStringLiteral("One"));
        LibraryFixture::makeAlbum(m_root, QStringLiteral("B/Two"), 1, QStringLiteral("Two"));
        std::mutex mutex;
        QList<ThreadScheduling> seen;
        // Called on the reader threads, perhaps two at once, so the list is guarded. It records
        // the scheduling of whichever thread runs the hook.
        const auto note = [&] {
            std::lock_guard lock(mutex);
            seen.append(currentThreadScheduling());
        };
        Limits limits;
        if (encoderCheck) {
            // An index of all music without a manifest: the narrower scan checks each album.
            runScan(rootUrl(), m_store, Scope::everything);
            // Replaces the file check and claims each track, so the hook runs once for each of the
            // two albums with their single track.
            limits.isEncodedByThisApp = [&](const QUrl &) {
                note();
                return true;
            };
            runScan(rootUrl(), m_store, Scope::rippedHere, {}, defaultTimeout, limits);
        } else {
            limits.readAlbum = [&](const QString &folder, const QUrl &root, const QList<FileInfo> &files,
                                   const LibraryStore &store, std::stop_token stop) {
                note();
                return readAlbum(folder, root, files, store, stop);
            };
            runScan(rootUrl(), m_store, Scope::everything, {}, defaultTimeout, limits);
        }

        // Two entries, one for each album. The count comes first because the loop below would pass
        // on an empty list.
        QCOMPARE(seen.size(), 2);
        for (const ThreadScheduling &thread : std::as_const(seen)) {
            QCOMPARE(thread.policy, SCHED_OTHER);
            QCOMPARE(thread.niceness, program.niceness + utilityNiceness);
        }
        // On Linux niceness belongs to a thread. The scan must lower its workers from within and
        // leave the caller alone, since a program without privileges usually can't raise the level
        // again.
        QCOMPARE(currentThreadScheduling().niceness, program.niceness);
    }

    // A worker started by a utility worker (the scan's readers start the thumbnail threads) runs
    // at the same level, not a further few steps nicer: the level is the program's, not the
    // parent thread's.
    void workerOfAWorkerKeepsTheLevel()
    {
        const ThreadScheduling program = currentThreadScheduling();
        if (program.niceness + utilityNiceness > 19)
            QSKIP("the test runs too nice for a nicer thread to show");
        ThreadScheduling outer;
        ThreadScheduling inner;
        // Nested on purpose: a new thread inherits the niceness of the one that starts it. Adding
        // the step to the inherited value would count it twice for the inner thread. Each join()
        // comes before the results are read, so they need no lock.
        std::thread([&] {
            lowerCurrentThreadPriority(WorkPriority::utility);
            outer = currentThreadScheduling();
            std::thread([&] {
                lowerCurrentThreadPriority(WorkPriority::utility);
                inner = currentThreadScheduling();
            }).join();
        }).join();
        QCOMPARE(outer.policy, SCHED_OTHER);
        QCOMPARE(outer.niceness, program.niceness + utilityNiceness);
        QCOMPARE(inner.policy, SCHED_OTHER);
        QCOMPARE(inner.niceness, program.niceness + utilityNiceness);
        QCOMPARE(currentThreadScheduling().niceness, program.niceness);
    }

    // A held check shows the remembered albums and then touches nothing, not even the listing,
    // until the gate opens; then it goes on as any scan, and a folder gone since the index was
    // written leaves the list and the index.
    void heldCheckWaitsForItsGate_data()
    {
        QTest::addColumn<Scope>("scope");
        QTest::newRow("everything") << Scope::everything;
        QTest::newRow("rippedHere") << Scope::rippedHere;
    }
    void heldCheckWaitsForItsGate()
    {
        QFETCH(Scope, scope);
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/Kept"), 1, QStringLiteral("Kept"));
        const QString gone = LibraryFixture::makeAlbum(m_root, QStringLiteral("B/Gone"), 1, QStringLiteral("Gone"));
        // Both folders are named as new so that the rippedHere row takes them in and writes them
        // to its manifest. The next scan passes none and depends on what was saved here.
        runScan(rootUrl(), m_store, scope, {QStringLiteral("A/Kept"), QStringLiteral("B/Gone")});
        QVERIFY(QDir(gone).removeRecursively());
        const QByteArray indexBefore = readFileBytes(m_store.indexFilePath());
        const QByteArray manifestBefore = readFileBytes(manifestPath());

        Limits limits;
        // The gate is shared: the scan works with a copy of the limits, and opening it through the
        // test's own copy has to reach that one too.
        limits.checkGate = std::make_shared<CheckGate>();
        QList<Event> events;
        AsyncStream<Event> stream = scan(rootUrl(), m_store, scope, {}, defaultTimeout, limits);
        // Collects in the background rather than with collect(), which would block while the gate
        // is shut. The stream and the event list are both declared before it and so outlive the
        // task.
        QCoro::Task<> collecting = forEachValue(stream, [&](Event event) { events.append(std::move(event)); });
        QTRY_VERIFY(!events.isEmpty());
        // The folder of "Gone" is already deleted. That it is still listed shows that the list
        // comes from the index and that the disk hasn't been looked at.
        QCOMPARE(titles(events.first().albums), QStringList({"Gone", "Kept"}));
        // Long enough for the watchdog to look a few times.
        QTest::qWait(600);
        // Besides the remembered list the watchdog may report progress, but with zero counts. Any
        // other number would mean that the listing or the reads had begun.
        for (const Event &e : std::as_const(events))
            QVERIFY(e.kind == Event::Kind::albums || e == Event::makeProgress(0, 0, 0));
        // With the gate shut there must be no second list, and both the index and the manifest
        // must keep their bytes.
        QCOMPARE(ofKind(events, Event::Kind::albums).size(), 1);
        QCOMPARE(readFileBytes(m_store.indexFilePath()), indexBefore);
        QCOMPARE(readFileBytes(manifestPath()), manifestBefore);

        // The events go on into the same list, so its first entry is still the remembered list and
        // its last now belongs to the finished scan.
        limits.checkGate->open();
        QCoro::waitFor(std::move(collecting));
        QCOMPARE(events.last(), Event::makeFinished(false));
        QCOMPARE(titles(ofKind(events, Event::Kind::albums).last().albums), QStringList{"Kept"});
        QCOMPARE(m_store.loadIndex(rootUrl())->albums.size(), 1);
    }

    void atMostFourReadsAtOnce_data()
    {
        // The counts lie below, at and above the limit of four, and at zero, where no read and no
        // progress may come about.
        QTest::addColumn<int>("folders");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("four") << 4;
        QTest::newRow("nine") << 9;
    }
    void atMostFourReadsAtOnce()
    {
        QFETCH(int, folders);
        for (int i = 0; i < folders; ++i)
            LibraryFixture::makeAlbum(m_root, QStringLiteral("Album %1").arg(i), 1, QStringLiteral("Album %1").arg(i));
        ReadProbe probe;
        // Never waits for more reads than there are albums: with one folder the peak can't get
        // past 1, and waiting for four would cost the full five seconds.
        probe.waitForPeak = std::min(folders, 4);

        const QList<Event> events = runScan(rootUrl(), m_store, Scope::everything, {}, defaultTimeout, probe.limits());

        QCOMPARE(probe.reads.load(), folders);
        // Checked from both sides: more than four would break the limit, and fewer would mean that
        // the reads run one after another when they could overlap.
        QCOMPARE(probe.peak.load(), std::min(folders, 4));
        const QList<Event> progress = passProgress(events);
        // One progress event for each album read, so the last one must reach the total.
        QCOMPARE(progress.size(), folders);
        if (folders > 0) {
            QCOMPARE(progress.last().read, qint64(folders));
            QCOMPARE(progress.last().toRead, qint64(folders));
        }
        QCOMPARE(events.last(), Event::makeFinished(false));
    }

    void stalledReadEndsTheScanOffline()
    {
        LibraryFixture::makeAlbum(m_root, QStringLiteral("Slow/Album"), 1, QStringLiteral("Album"));
        std::atomic<bool> stopSeen{false};
        Limits limits;
        // The watchdog looks every 0.02 s, far more often than the timeout of 0.3 s passed below,
        // so the stall is noticed soon after the timeout has run out.
        limits.watchdogInterval = 0.02;
        // A read that hangs like a dead network volume, until the scan gives it up.
        limits.readAlbum = [&](const QString &, const QUrl &, const QList<FileInfo> &, const LibraryStore &,
                               std::stop_token stop) -> std::optional<StoredAlbum> {
            // The read ends by itself after 20 seconds, so a scan that fails to ask it to stop
            // can't leave a thread running for good.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Stores whether a stop was really asked for. A read that merely ran out of time
            // leaves false and so fails the check below.
            stopSeen = stop.stop_requested();
            return std::nullopt;
        };

        const QList<Event> events = runScan(rootUrl(), m_store, Scope::everything, {}, 0.3, limits);

        QCOMPARE(events.last(), Event::makeFinished(true));
        // The stalled read still returns after the scan was given up, and that must not lead to a
        // second finished event.
        QCOMPARE(ofKind(events, Event::Kind::finished).size(), 1);
        // The reader may notice the stop only after the stream has ended, hence the repeated look.
        // Waiting also keeps stopSeen alive until the hook, which holds a reference to it, has
        // written to it.
        QTRY_VERIFY(stopSeen.load());
        QVERIFY(!m_store.loadIndex(rootUrl())); // nothing saved by a stalled scan
    }

    void droppingTheStreamStopsTheScan()
    {
        // Six albums are two more than may be read at once, so some reads are still waiting for
        // their turn when the stream is dropped.
        for (int i = 0; i < 6; ++i)
            LibraryFixture::makeAlbum(m_root, QStringLiteral("Album %1").arg(i), 1, QStringLiteral("Album %1").arg(i));
        std::atomic<int> started{0};
        std::atomic<int> stopped{0};
        Limits limits;
        limits.readAlbum = [&](const QString &, const QUrl &, const QList<FileInfo> &, const LibraryStore &,
                               std::stop_token stop) -> std::optional<StoredAlbum> {
            ++started;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Counted only on a real stop, so reads that end through the time limit don't make up
            // the expected four.
            if (stop.stop_requested())
                ++stopped;
            return std::nullopt;
        };
        {
            // Nothing takes events from this stream; it is there to be destroyed at the end of the
            // block. Four reads must have begun by then, so that the stop meets running reads and
            // not a scan that hasn't started.
            AsyncStream<Event> stream = scan(rootUrl(), m_store, Scope::everything, {}, defaultTimeout, limits);
            QTRY_COMPARE(started.load(), 4);
        } // the consumer goes away during the read pass
        QTRY_COMPARE(stopped.load(), 4);
        // The four reads that ended have freed their places. The short wait gives one of the two
        // remaining albums the time to start if the stop were not respected.
        QTest::qWait(50);
        QCOMPARE(started.load(), 4); // no read is started after the stop
        QVERIFY(!m_store.loadIndex(rootUrl()));
    }

    void indexWithTheSameFolderTwice()
    {
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A"), 1, QStringLiteral("Real"));
        runScan(rootUrl(), m_store, Scope::everything);
        StoredAlbum stored = m_store.loadIndex(rootUrl())->albums.first();
        // Differs from the real entry in its title alone, so the title that is shown tells which
        // of the two was taken.
        StoredAlbum older = stored;
        older.title = QStringLiteral("Older");
        m_store.save({older, stored}, rootUrl(), false);

        const QList<Event> events = runScan(rootUrl(), m_store, Scope::everything);

        // The later entry of a folder wins, and the album is shown once even in the remembered
        // list, before the disk has been looked at.
        QCOMPARE(titles(ofKind(events, Event::Kind::albums).first().albums), QStringList{"Real"});
        // The scan also writes the index back with the double entry removed, keeping the entry
        // that was shown.
        QCOMPARE(m_store.loadIndex(rootUrl())->albums, QList<StoredAlbum>{stored});
    }

    void linksInPlaceOfOwnFilesKeepTheirTargets()
    {
        // Every file the program writes is a link to something of the user's outside the library.
        QTemporaryDir outside;
        const QString album = LibraryFixture::makeAlbum(m_root, QStringLiteral("Artist/Album"), 2,
                                                        QStringLiteral("Album"), QString(), QColor(Qt::red));
        // A thumbnail is named after the bytes of the cover it is made from. Reading the source
        // now gives the name that the scan will use, so a link can be put there beforehand.
        const QByteArray thumbnailSource = readFileBytes(album + QStringLiteral("/cover.jpg"));
        QVERIFY(QDir().mkpath(m_store.coversFolder().toLocalFile()));
        const QStringList ownFiles{
            manifestPath(), album + QLatin1Char('/') + AlbumStatsFile::fileName(), m_store.indexFilePath(),
            m_store.coversFolder().toLocalFile() + QLatin1Char('/') + LibraryStore::coverName(thumbnailSource)};
        QStringList targets;
        for (const QString &own : ownFiles) {
            // The number is the count of targets so far, giving "notes 0.txt" to "notes 3.txt", so
            // each link has a target of its own and a write through any of them shows.
            targets << outside.filePath(QStringLiteral("notes %1.txt").arg(targets.size()));
            writeFileBytes(targets.last(), "notes of my own\n");
            QVERIFY(QFile::link(targets.last(), own));
        }

        const QList<Event> events = runScan(rootUrl(), m_store, Scope::rippedHere, {QStringLiteral("Artist/Album")});
        QCOMPARE(events.last(), Event::makeFinished(false));
        {
            // The scan doesn't write the file with the favourites, so it takes a change of its own
            // here. Waiting for the write makes sure that the file is on disk before the links are
            // checked.
            LibraryStats stats;
            stats.setFavorite(true, QUrl::fromLocalFile(album + QStringLiteral("/01 Track 1.mp3")));
            QVERIFY(stats.waitForWrites());
        }

        // Writing through a link would put JSON or image data into the user's notes. Unchanged
        // text shows that the link itself was replaced.
        for (const QString &target : std::as_const(targets))
            QCOMPARE(readFileBytes(target), QByteArray("notes of my own\n"));
        // isFile() follows a link and would be true for one that leads to a file, so isSymLink()
        // has to be asked as well.
        for (const QString &own : ownFiles)
            QVERIFY2(QFileInfo(own).isFile() && !QFileInfo(own).isSymLink(), qPrintable(own));
        QCOMPARE(readManifest(rootUrl())->albums, QStringList{QStringLiteral("Artist/Album")});
        QVERIFY(
            AlbumStatsFile::read(QUrl::fromLocalFile(album))->tracks.value(QStringLiteral("01 Track 1.mp3")).favorite);
    }

    void namedFoldersBehindLinksAndBackslashesAreKept_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("linkedArtist");
        // The listing may not go through a linked folder, but an album that the manifest or the
        // newly ripped set names has to be found behind it.
        QTest::newRow("artist folder is a link") << "Artist/Album A" << true;
        // On Linux a backslash is an ordinary character of a name. Taken for a separator it would
        // turn "AC\DC" into two folders, and the album would be lost from the manifest.
        QTest::newRow("backslash in a name") << "AC\\DC/Album" << false;
    }
    void namedFoldersBehindLinksAndBackslashesAreKept()
    {
        QFETCH(QString, folder);
        QFETCH(bool, linkedArtist);
        QTemporaryDir elsewhere;
        const QString artist = folder.section(QLatin1Char('/'), 0, 0);
        // The albums are made outside the library, and a link named like the artist leads to them.
        // For "Artist/Album A" the part after the slash is the folder made in the other place.
        if (linkedArtist) {
            LibraryFixture::makeAlbum(elsewhere.path(), folder.section(QLatin1Char('/'), 1), 2, QStringLiteral("Kept"));
            LibraryFixture::makeAlbum(elsewhere.path(), QStringLiteral("Album B"), 1, QStringLiteral("New Rip"));
            QVERIFY(QFile::link(elsewhere.path(), m_root + QLatin1Char('/') + artist));
        } else {
            LibraryFixture::makeAlbum(m_root, folder, 2, QStringLiteral("Kept"));
            LibraryFixture::makeAlbum(m_root, artist + QStringLiteral("/Album B"), 1, QStringLiteral("New Rip"));
        }
        // One album is known from the manifest and the other is passed as a new rip, so the two
        // ways by which a folder is named are both tried on the difficult path.
        QVERIFY((LibraryManifest{1, {folder}}.write(rootUrl())));
        const QString newRip = artist + QStringLiteral("/Album B");

        const QList<Event> first = runScan(rootUrl(), m_store, Scope::rippedHere, {newRip});
        QCOMPARE(first.last(), Event::makeFinished(false));
        QCOMPARE(titles(ofKind(first, Event::Kind::albums).last().albums), (QStringList{"Kept", "New Rip"}));
        // The manifest is kept in plain order, so the expected list goes through the same sort.
        // For "AC\DC/Album" and "AC\DC/Album B" the shorter one comes first.
        QStringList both{folder, newRip};
        sortPlain(both);
        QCOMPARE(readManifest(rootUrl())->albums, both);

        // The next scan reuses both from the index instead of reading them again.
        ReadProbe probe;
        // Passes no new folders, so the second album now has to come from the manifest that the
        // first scan wrote.
        const QList<Event> second = runScan(rootUrl(), m_store, Scope::rippedHere, {}, defaultTimeout, probe.limits());
        QCOMPARE(probe.reads.load(), 0);
        QCOMPARE(titles(ofKind(second, Event::Kind::albums).last().albums), (QStringList{"Kept", "New Rip"}));
        QCOMPARE(readManifest(rootUrl())->albums, both);
    }
};

QTEST_GUILESS_MAIN(TestLibraryScanner)
#include "tst_libraryscanner.moc"
