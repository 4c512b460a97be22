/*
 * Runs a library model against real folders and checks what it shows and signals. The model tests
 * build albums on disk, start a load, let the event loop run until the scan ends, then compare
 * album lists, counters and signal counts. A load returns before its scan is done, so a check
 * placed between the load and the wait sees the state during the scan, and moving it changes what
 * is tested. Tests that need a remembered index run a first model to the end and then open a
 * second one on the same store folder. The cover cache is static and shared by these models, so it
 * is emptied wherever a count depends on it.
 */
#include "engine/AppName.h"
#include "library/FileQueue.h"
#include "library/LibraryModel.h"
#include "library/WorkPriority.h"
#include "platform/LocalPaths.h"
#include "support/FileBytes.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;
using ripwell::LibraryScanner::Scope;
using ripwell::testsupport::LibraryFixture;
using ripwell::testsupport::readFileBytes;

namespace {

// One spy per observed property.
struct Spies {
    // Counting starts at construction, so the spies must exist before the load whose signals are
    // to be counted.
    explicit Spies(LibraryModel &m)
        : albums(&m, &LibraryModel::albumsChanged), isLoading(&m, &LibraryModel::isLoadingChanged),
          isOffline(&m, &LibraryModel::isOfflineChanged), showsProgress(&m, &LibraryModel::showsProgressChanged),
          filesFound(&m, &LibraryModel::filesFoundChanged), albumsRead(&m, &LibraryModel::albumsReadChanged),
          albumsToRead(&m, &LibraryModel::albumsToReadChanged)
    {
    }
    // Sets the counts back to zero between two phases of a test; the connections stay, so later
    // signals are still recorded.
    void clear()
    {
        for (QSignalSpy *s : {&albums, &isLoading, &isOffline, &showsProgress, &filesFound, &albumsRead, &albumsToRead})
            s->clear();
    }
    // A spy added here also belongs in the list in clear(), or its count runs on from one phase
    // into the next.
    QSignalSpy albums, isLoading, isOffline, showsProgress, filesFound, albumsRead, albumsToRead;
};

// Runs the event loop until the model stops loading, for at most 20 seconds. It returns at once if
// no scan is under way, so it relies on load() raising the flag before it returns. On a timeout
// the macro records the failure and leaves this helper, not the calling test, which goes on to its
// next line.
void waitForScan(LibraryModel &model)
{
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 20000);
}

// The random part keeps the path from matching a mounted drive, so the folder is missing on the
// machine that runs the test.
QString missingRemovableRoot()
{
    return "/media/ripwell-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "/Music";
}

} // namespace

// Qt Test calls the private slots as tests, except init() and the slots ending in _data, which
// supply the rows for the test of the same name.
class TestLibraryModel : public QObject {
    Q_OBJECT

private:
    // One directory serves the whole run and is deleted with the test object; random subfolders
    // keep the tests apart.
    QTemporaryDir m_dir;
    QString m_root;
    // Lies beside the music folder, not inside it, so a scan of the library does not meet the
    // store's own files.
    QString m_storeDir;

    QUrl rootUrl() const { return QUrl::fromLocalFile(m_root); }

private slots:
    // Runs before each test function and each data row. New random paths mean that no index is
    // carried over from an earlier test, and clearing the static cover cache keeps earlier covers
    // out of later counts.
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString base = m_dir.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_root = base + QStringLiteral("/Music");
        m_storeDir = base + QStringLiteral("/Store");
        QVERIFY(QDir().mkpath(m_root));
        LibraryModel::coverCache().clear();
    }

    // Follows two loads of the same unchanged folder, counting signals as well as comparing
    // values, so a redundant emission fails the test even when the end state is right.
    void signalsFireOncePerChange()
    {
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/One"), 2, QStringLiteral("One"));
        LibraryFixture::makeAlbum(m_root, QStringLiteral("B/Two"), 3, QStringLiteral("Two"));
        LibraryModel model(QUrl::fromLocalFile(m_storeDir));
        Spies spies(model);

        model.load(rootUrl(), Scope::everything);
        // The flag changes inside load(): no event loop has run yet. The end of the scan adds the
        // second change.
        QCOMPARE(spies.isLoading.count(), 1);
        waitForScan(model);

        QCOMPARE(model.albums().size(), 2);
        // Both albums arrive in one update of the list, not in one update per album.
        QCOMPARE(spies.albums.count(), 1);
        QCOMPARE(spies.isLoading.count(), 2);
        QCOMPARE(spies.isOffline.count(), 0);
        QVERIFY(model.filesFound() > 0);
        QCOMPARE(model.albumsRead(), 2);
        QCOMPARE(model.albumsToRead(), 2);
        // The total goes from 0 to 2 in a single step, before the albums are counted off.
        QCOMPARE(spies.albumsToRead.count(), 1);

        // A rescan that finds nothing new changes no album list.
        spies.clear();
        model.load(rootUrl(), Scope::everything);
        QCOMPARE(model.albums().size(), 2); // kept while scanning
        // Checked before the event loop runs: the count of the previous scan is already reset,
        // while the album list stands.
        QCOMPARE(model.filesFound(), 0);
        waitForScan(model);
        QCOMPARE(spies.albums.count(), 0);
        QCOMPARE(spies.isLoading.count(), 2);
        QCOMPARE(spies.isOffline.count(), 0);
        // No album was read, so the counters went to 0 and stayed there.
        QCOMPARE(spies.albumsRead.count(), 1);
        QCOMPARE(model.albumsToRead(), 0);
    }

    // Takes one model through four loads: everything, a narrower scope, everything again, and a
    // different folder. The checks made straight after load() show whether the old list is kept or
    // dropped; those after the wait show the scan's result.
    void scopeChanges()
    {
        // The two albums differ in their last argument: this one carries the application's own
        // name, so it is the one that survives the narrower scope.
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/Mine"), 1, QStringLiteral("Mine"), appDisplayName());
        LibraryFixture::makeAlbum(m_root, QStringLiteral("B/Theirs"), 1, QStringLiteral("Theirs"), "Other Encoder");
        LibraryModel model(QUrl::fromLocalFile(m_storeDir));
        model.load(rootUrl(), Scope::everything);
        waitForScan(model);
        QCOMPARE(model.albums().size(), 2);

        // Narrowing the scope hides the other music at once.
        QSignalSpy albums(&model, &LibraryModel::albumsChanged);
        model.load(rootUrl(), Scope::rippedHere);
        // The whole list is emptied, Mine included; it comes back with the scan two lines below.
        QVERIFY(model.albums().isEmpty());
        QCOMPARE(albums.count(), 1);
        waitForScan(model);
        QCOMPARE(model.albums().size(), 1);
        QCOMPARE(model.albums().first().title, QStringLiteral("Mine"));

        // Widening keeps what is shown until the scan replaces it.
        model.load(rootUrl(), Scope::everything);
        QCOMPARE(model.albums().size(), 1);
        waitForScan(model);
        QCOMPARE(model.albums().size(), 2);

        // Another folder: emptied at once.
        const QString other = m_dir.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(QDir().mkpath(other));
        model.load(QUrl::fromLocalFile(other), Scope::everything);
        QVERIFY(model.albums().isEmpty());
        waitForScan(model);
        QVERIFY(model.albums().isEmpty());
    }

    // At start-up the albums the index remembers are shown while the check of the folder waits;
    // the check still runs (released, or on its own after the longest wait), and an album whose
    // folder is gone since the index was written disappears when it is done. With nothing
    // remembered, nothing waits.
    void heldCheckShowsTheIndexThenTheDisk_data()
    {
        // warmIndex says whether an earlier model has left an index in the store; released says
        // whether the test ends the hold itself or lets its time run out.
        QTest::addColumn<bool>("warmIndex");
        QTest::addColumn<bool>("released");
        QTest::newRow("released") << true << true;
        QTest::newRow("longest wait over") << true << false;
        QTest::newRow("no index") << false << false;
    }
    void heldCheckShowsTheIndexThenTheDisk()
    {
        QFETCH(bool, warmIndex);
        QFETCH(bool, released);
        // Kept is given a cover because the end of the test dereferences its coverFile.
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/Kept"), 1, QStringLiteral("Kept"), QString(),
                                  QColor(Qt::blue));
        const QString gone = LibraryFixture::makeAlbum(m_root, QStringLiteral("B/Gone"), 1, QStringLiteral("Gone"));
        if (warmIndex) {
            LibraryModel first(QUrl::fromLocalFile(m_storeDir));
            first.load(rootUrl(), Scope::everything);
            waitForScan(first);
            QCOMPARE(first.albums().size(), 2);
            // The queue must be empty before the cache is cleared. A cover still being decoded
            // would otherwise be inserted afterwards and spoil the count of 0 checked further
            // down.
            backgroundQueue()->waitForDone();
            LibraryModel::coverCache().clear();
        }
        // Removed after the index was written, so in the warm rows the index knows two albums and
        // the disk has one.
        QVERIFY(QDir(gone).removeRecursively());
        // Compared again while the check is held, to show that showing the remembered albums does
        // not rewrite the index.
        const QByteArray indexBefore = readFileBytes(LibraryStore{QUrl::fromLocalFile(m_storeDir)}.indexFilePath());

        LibraryModel model(QUrl::fromLocalFile(m_storeDir));
        // 60 seconds is longer than the 20 that waitForScan() allows, so the released row passes
        // in time only if the release works. 1.5 seconds ends by itself well within that limit.
        model.holdNextFolderCheck(released ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(1500));
        model.load(rootUrl(), Scope::everything);
        if (warmIndex) {
            // The hold is not expected as soon as load() returns, hence the repeated check. The
            // values below must be read before the hold ends; in the second row that leaves 1.5
            // seconds.
            QTRY_VERIFY(model.isFolderCheckHeld());
            QCOMPARE(model.albums().size(), 2); // the index, as it was written
            QVERIFY(model.isLoading());
            QCOMPARE(model.filesFound(), 0); // nothing listed yet
            QCOMPARE(readFileBytes(LibraryStore{QUrl::fromLocalFile(m_storeDir)}.indexFilePath()), indexBefore);
            // The covers decoded ahead wait with the check.
            backgroundQueue()->waitForDone();
            QCOMPARE(LibraryModel::coverCache().count(), 0);
            if (released)
                model.releaseFolderCheck();
        }
        waitForScan(model);
        QVERIFY(!model.isFolderCheckHeld());
        QCOMPARE(model.albums().size(), 1);
        QCOMPARE(model.albums().first().title, QStringLiteral("Kept"));
        // Read through a new store object, so the comparison is with what was saved to disk and
        // not with the model's memory. Folders in the index are relative to the root, as in
        // A/Kept.
        const std::optional<LibraryIndex> index = LibraryStore{QUrl::fromLocalFile(m_storeDir)}.loadIndex(rootUrl());
        QVERIFY(index);
        QCOMPARE(index->albums.size(), 1);
        QCOMPARE(index->albums.first().folder, QStringLiteral("A/Kept"));
        // Covers are decoded in the background and may arrive after the scan has ended, so this
        // waits for the cover.
        QTRY_VERIFY(LibraryModel::coverCache().contains(*model.albums().first().coverFile));

        // The hold was for one load: the next checks at once.
        model.load(rootUrl(), Scope::everything);
        QVERIFY(!model.isFolderCheckHeld());
        waitForScan(model);
    }

    // A hold no load took up before the first idle moment (the library folder was not loaded
    // yet) is dropped by the release, so a later load does not wait for it.
    void releaseBeforeAnyLoadDropsTheHold()
    {
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/One"), 1, QStringLiteral("One"));
        {
            // Leaves an index behind, because without one the second model would have nothing to
            // hold for and the test would prove nothing.
            LibraryModel first(QUrl::fromLocalFile(m_storeDir));
            first.load(rootUrl(), Scope::everything);
            waitForScan(first);
        }
        LibraryModel model(QUrl::fromLocalFile(m_storeDir));
        // If the hold outlived the release, its 60 seconds would outlast the 20 of waitForScan()
        // and the test would fail.
        model.holdNextFolderCheck(std::chrono::milliseconds(60000));
        model.releaseFolderCheck();
        model.load(rootUrl(), Scope::everything);
        waitForScan(model);
        QCOMPARE(model.albums().size(), 1);
    }

    // Loads a missing folder twice and then one that exists. The handler runs once for the two
    // offline scans, while the property signal fires twice in total: once going offline and once
    // coming back.
    void offlineIsReportedOncePerChange()
    {
        LibraryModel model(QUrl::fromLocalFile(m_storeDir));
        int offlineCalls = 0;
        model.setOnOffline([&] { ++offlineCalls; });
        QSignalSpy offline(&model, &LibraryModel::isOfflineChanged);
        const QUrl unplugged = QUrl::fromLocalFile(missingRemovableRoot());
        // Lies below the missing root, so the model can record it as the relative path
        // Artist/Album although neither folder exists.
        const QUrl rip = QUrl::fromLocalFile(unplugged.toLocalFile() + QStringLiteral("/Artist/Album"));

        model.load(unplugged, Scope::rippedHere, rip);
        waitForScan(model);
        QVERIFY(model.isOffline());
        QCOMPARE(offlineCalls, 1);
        // The rip's folder waits for a scan that finds the library.
        QCOMPARE(model.newAlbumFolders(), QSet<QString>{QStringLiteral("Artist/Album")});

        model.load(unplugged, Scope::rippedHere);
        QVERIFY(model.isOffline()); // stays marked while the next scan runs
        waitForScan(model);
        QCOMPARE(offlineCalls, 1);
        QCOMPARE(offline.count(), 1);
        QCOMPARE(model.newAlbumFolders(), QSet<QString>{QStringLiteral("Artist/Album")});

        model.load(rootUrl(), Scope::rippedHere);
        waitForScan(model);
        QVERIFY(!model.isOffline());
        QCOMPARE(offline.count(), 2);
        QVERIFY(model.newAlbumFolders().isEmpty()); // another folder forgets them
    }

    // Each row pairs a path below the library root with the set of relative folders that the model
    // should record for it.
    void newAlbumFolders_data()
    {
        QTest::addColumn<QString>("newAlbum");
        QTest::addColumn<QStringList>("recorded");
        QTest::newRow("inside") << "Artist/Album" << QStringList{"Artist/Album"};
        QTest::newRow("the library folder itself") << "" << QStringList{""};
        // The path climbs out of the root, so nothing is recorded.
        QTest::newRow("outside") << "../Elsewhere" << QStringList{};
    }
    void newAlbumFolders()
    {
        QFETCH(QString, newAlbum);
        QFETCH(QStringList, recorded);
        LibraryModel model(QUrl::fromLocalFile(m_storeDir));
        const QUrl album = QUrl::fromLocalFile(newAlbum.isEmpty() ? m_root : m_root + QLatin1Char('/') + newAlbum);
        model.load(rootUrl(), Scope::rippedHere, album);
        // Checked before the event loop runs: the folder is recorded inside load(), ahead of the
        // scan's result, which clears it.
        QCOMPARE(model.newAlbumFolders(), QSet<QString>(recorded.begin(), recorded.end()));
        waitForScan(model);
        QVERIFY(model.newAlbumFolders().isEmpty()); // handed to a scan that found the library
    }

    void progressIsOfferedOnlyForLongScans()
    {
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/One"), 1, QStringLiteral("One"));
        LibraryModel model(QUrl::fromLocalFile(m_storeDir));
        QSignalSpy showsProgress(&model, &LibraryModel::showsProgressChanged);
        model.load(rootUrl(), Scope::everything);
        waitForScan(model);
        // Waits until the delay has passed with 250 ms to spare, so a timer left running by the
        // short scan would fire here and be counted.
        QTest::qWait(int(LibraryModel::progressDelay.count()) + 250);
        QCOMPARE(showsProgress.count(), 0);

        // A read that holds the scan until the test lets it go.
        auto release = std::make_shared<std::atomic<bool>>(false);
        LibraryScanner::Limits limits;
        // The flag is captured as a shared pointer, so it stays valid for as long as the scan
        // holds a copy of this function. The loop also watches the stop token, so a cancelled scan
        // can end even if the test never sets the flag.
        limits.readAlbum = [release](const QString &folder, const QUrl &root,
                                     const QList<LibraryScanner::FileInfo> &files, const LibraryStore &store,
                                     std::stop_token stop) {
            while (!release->load() && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return LibraryScanner::readAlbum(folder, root, files, store, stop);
        };
        model.setScanLimits(limits, LibraryModel::stallTimeout);
        // A new album is needed to reach the blocking reader: A/One is unchanged and comes from
        // the index without being read.
        LibraryFixture::makeAlbum(m_root, QStringLiteral("B/Two"), 1, QStringLiteral("Two"));
        model.load(rootUrl(), Scope::everything);
        QTRY_VERIFY(model.showsProgress());
        QVERIFY(model.isLoading());
        *release = true;
        waitForScan(model);
        QVERIFY(!model.showsProgress());
        // One change when the progress appears and one when it goes.
        QCOMPARE(showsProgress.count(), 2);
        QCOMPARE(model.albums().size(), 2);
    }

    // Moves the library folder on disk and then tells the model its old and new place. The albums
    // should keep showing, and the saved index should be carried over so that no album is read
    // again.
    void reloadKeepsAlbumsAndReusesTheIndex()
    {
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/One"), 2, QStringLiteral("One"));
        LibraryModel model(QUrl::fromLocalFile(m_storeDir));
        model.load(rootUrl(), Scope::everything);
        waitForScan(model);
        const QList<LibraryAlbum> before = model.albums();

        const QString moved = m_dir.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(QDir().rename(m_root, moved));
        QSignalSpy albums(&model, &LibraryModel::albumsChanged);
        // Atomic because the reader may be called from a scanning thread while the count is read
        // here.
        std::atomic<int> reads{0};
        LibraryScanner::Limits limits;
        limits.readAlbum = [&reads](const QString &folder, const QUrl &root,
                                    const QList<LibraryScanner::FileInfo> &files, const LibraryStore &store,
                                    std::stop_token stop) {
            // Counts the call and passes the work on to the real reader, so the scan's result is
            // not altered.
            ++reads;
            return LibraryScanner::readAlbum(folder, root, files, store, stop);
        };
        model.setScanLimits(limits, LibraryModel::stallTimeout);
        QSignalSpy loading(&model, &LibraryModel::isLoadingChanged);
        model.reload(rootUrl(), QUrl::fromLocalFile(moved));
        QCOMPARE(model.albums(), before);
        // Waits for both changes of the flag. waitForScan() would return at once if the scan had
        // not yet begun after reload().
        QTRY_COMPARE(loading.count(), 2); // the re-rooted folder's scan started and ended
        QCOMPARE(reads.load(), 0);        // the re-rooted index matched the moved files
        QCOMPARE(model.albums().size(), 1);
        QCOMPARE(model.albums().first().folder, QUrl::fromLocalFile(moved + QStringLiteral("/A/One")));
        // The list changes once, because the album is the same but its folder now lies under the
        // new root.
        QCOMPARE(albums.count(), 1);
    }

    // Starts a reload towards one folder and, before the event loop can run, a load of another.
    // The later request must win, and the reload must not start a scan of its own afterwards.
    void loadDuringAReRootWins()
    {
        LibraryFixture::makeAlbum(m_root, QStringLiteral("A/One"), 1, QStringLiteral("One"));
        const QString other = m_dir.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        LibraryFixture::makeAlbum(other, QStringLiteral("B/Two"), 1, QStringLiteral("Two"));
        LibraryModel model(QUrl::fromLocalFile(m_storeDir));
        QSignalSpy loading(&model, &LibraryModel::isLoadingChanged);

        model.reload(QUrl::fromLocalFile(m_dir.path() + QStringLiteral("/Before")), rootUrl());
        model.load(QUrl::fromLocalFile(other), Scope::everything); // before the re-root is back
        waitForScan(model);
        QTest::qWait(200); // room for a late scan of the reload, which must not come

        // Exactly one scan, on and off. A late scan for the reload would raise this to 3 or 4.
        QCOMPARE(loading.count(), 2);
        QCOMPARE(model.root(), std::optional<QUrl>(QUrl::fromLocalFile(other)));
        QCOMPARE(model.albums().size(), 1);
        QCOMPARE(model.albums().first().title, QStringLiteral("Two"));
    }

    // Decodes one good and one broken file: the good one is returned and cached, the broken one
    // yields no image and leaves no entry.
    void coverImages()
    {
        const QString jpeg = m_dir.path() + QStringLiteral("/cover.jpg");
        const QString notAnImage = m_dir.path() + QStringLiteral("/cover-broken.jpg");
        QFile out(jpeg);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(LibraryFixture::coverJpeg(Qt::red, 40));
        out.close();
        QFile broken(notAnImage);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not an image");
        broken.close();

        const std::optional<QImage> image = LibraryModel::coverImage(QUrl::fromLocalFile(jpeg));
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(40, 40));
        QVERIFY(LibraryModel::coverCache().contains(QUrl::fromLocalFile(jpeg)));
        // The cost is the size of the decoded pixels, not of the file: bytes per row times 40
        // rows, so at 4 bytes a pixel 160 x 40 = 6400.
        QCOMPARE(LibraryModel::coverCache().totalCost(), qint64(image->bytesPerLine()) * 40);

        QVERIFY(!LibraryModel::coverImage(QUrl::fromLocalFile(notAnImage)));
        QVERIFY(!LibraryModel::coverCache().contains(QUrl::fromLocalFile(notAnImage)));
        QCOMPARE(LibraryModel::coverCache().count(), 1);
    }

    void coverImageInAFolderWhoseNameIsNotUtf8()
    {
        // "Bj\xf6rk": the Latin-1 name of an old drive, listed and carried by its bytes.
        const QByteArray folder = encodedPath(m_dir.path()) + "/Bj\xf6rk";
        // System calls are used here because a QString cannot carry the lone byte f6 through the
        // usual UTF-8 conversion of file names.
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        const QByteArray cover = folder + "/cover.jpg";
        const QByteArray jpeg = LibraryFixture::coverJpeg(Qt::blue, 24);
        const int fd = ::open(cover.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, jpeg.constData(), size_t(jpeg.size())), ssize_t(jpeg.size()));
        ::close(fd);

        // The path must survive the way to a URL and back byte for byte, or coverImage() would
        // look for a file that does not exist.
        const QUrl url = fileUrl(decodedPath(cover));
        const std::optional<QImage> image = LibraryModel::coverImage(url);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(24, 24));
        QVERIFY(LibraryModel::coverCache().contains(url));
    }

    // Five entries of 400 make 2000 against a limit of 1000, so two fit (800) and a third would
    // reach 1200. Older ones give way and the newest, c4, stays. An entry of 2000 exceeds the
    // whole limit and is not kept.
    void coverCacheKeepsToItsCostLimit()
    {
        CoverCache cache(1000);
        QImage image(10, 10, QImage::Format_RGB32);
        for (int i = 0; i < 5; ++i)
            cache.insert(QUrl::fromLocalFile(QStringLiteral("/c%1.jpg").arg(i)), image, 400);
        QVERIFY(cache.totalCost() <= 1000);
        QVERIFY(cache.contains(QUrl::fromLocalFile("/c4.jpg")));
        cache.insert(QUrl::fromLocalFile("/huge.jpg"), image, 2000);
        QVERIFY(!cache.contains(QUrl::fromLocalFile("/huge.jpg")));
    }

    void firstCoversAreDecodedAhead()
    {
        // 60 albums, the tenth of them without a cover.
        for (int i = 1; i <= 60; ++i) {
            // Two digits make the order by name equal the order by number, so Album 10 sits at
            // index 9 and the index checks below hold.
            const QString name = QStringLiteral("Album %1").arg(i, 2, 10, QLatin1Char('0'));
            // Left empty for the tenth album, which is then made without a cover.
            std::optional<QColor> cover;
            if (i != 10)
                cover = QColor::fromHsv((i * 6) % 360, 200, 100 + i);
            LibraryFixture::makeAlbum(m_root, name, 1, name, QString(), cover);
        }
        {
            // The first scan makes the index; a later start shows all of it in one list.
            LibraryModel first(QUrl::fromLocalFile(m_storeDir));
            first.load(rootUrl(), Scope::everything);
            waitForScan(first);
        }
        // Gives covers queued by the first model time to finish before the cache is cleared, so
        // they do not count towards the second.
        QTest::qWait(100);
        LibraryModel::coverCache().clear();
        LibraryModel model(QUrl::fromLocalFile(m_storeDir));
        model.load(rootUrl(), Scope::everything);
        waitForScan(model);
        QCOMPARE(model.albums().size(), 60);
        QVERIFY(!model.albums().at(9).coverFile);
        // The first 48 albums are considered and one of them has no cover, which leaves 47. The
        // gap is not filled from further down: the album at index 48 stays undecoded, as checked
        // below.
        QTRY_COMPARE(LibraryModel::coverCache().count(), 47);
        for (int i = 0; i < 48; ++i)
            if (i != 9)
                QVERIFY(LibraryModel::coverCache().contains(*model.albums().at(i).coverFile));
        QVERIFY(!LibraryModel::coverCache().contains(*model.albums().at(48).coverFile));
    }

    // Decoding covers ahead yields to everything else: it runs at the most yielding niceness, and
    // the threads the program started from keep theirs.
    void coversAheadAreDecodedAtTheLowestPriority()
    {
        for (int i = 1; i <= 3; ++i) {
            const QString name = QStringLiteral("Album %1").arg(i);
            LibraryFixture::makeAlbum(m_root, name, 1, name, QString(), QColor::fromHsv(i * 90, 200, 150));
        }
        {
            LibraryModel first(QUrl::fromLocalFile(m_storeDir));
            first.load(rootUrl(), Scope::everything);
            waitForScan(first);
        }
        // Waits for the first model's decoding to end, so the three covers counted later come from
        // the second model.
        QTRY_COMPARE(backgroundQueue()->activeThreadCount(), 0);
        LibraryModel::coverCache().clear();
        LibraryModel model(QUrl::fromLocalFile(m_storeDir));
        model.load(rootUrl(), Scope::everything);
        waitForScan(model);
        QTRY_COMPARE(LibraryModel::coverCache().count(), 3);

        // The pool's thread outlives its work: its scheduling is read from the kernel's table.
        QList<ThreadScheduling> decoders;
        // The kernel lists one directory per thread of this process here, named by thread id, and
        // its comm file holds the thread's name followed by a newline.
        QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (tasks.hasNext()) {
            const QString task = tasks.next();
            QFile comm(task + QStringLiteral("/comm"));
            // Linux keeps at most 15 bytes of a thread name, so this match needs the queue's
            // object name to be no longer than that.
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == backgroundQueue()->objectName().toUtf8())
                decoders.append(threadScheduling(QFileInfo(task).fileName().toInt()));
        }
        // Expects a single thread of that name, so the checks below cover the whole pool.
        QCOMPARE(decoders.size(), 1);
        // The most yielding niceness, in the ordinary class: a thread of the idle class may be left
        // without the processor for seconds while it holds a lock the window waits on.
        QCOMPARE(decoders.first().policy, SCHED_OTHER);
        QCOMPARE(decoders.first().niceness, 19);
        // The test's own thread must be untouched by the lowered priority. This assumes the
        // program was started at niceness 0; started under nice, the check fails.
        QCOMPARE(currentThreadScheduling().policy, SCHED_OTHER);
        QCOMPARE(currentThreadScheduling().niceness, 0);
    }
};

// Provides a core application without a window system: the waits and queued signals need its event
// loop, while QImage and QColor work without a display. The moc file included after it is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLibraryModel)
#include "tst_librarymodel.moc"
