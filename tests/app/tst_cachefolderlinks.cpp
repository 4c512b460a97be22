#include "AppTestSupport.h"

#include "library/LibraryScanner.h"
#include "library/LibraryStore.h"
#include "support/LibraryFixture.h"
#include "support/SolidImage.h"
#include "support/StreamValues.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace apptest;

namespace {

// Names of the forms the program gives its own files in its cache folders: a thumbnail, a picture
// handed to a notification, a cover handed to the desktop's player controls.
const QString kThumbnailName = QStringLiteral("0123456789abcdef0123456789abcdef.jpg");
const QString kNotificationName = QStringLiteral("0C1B7D1E-0000-4000-8000-000000000000.jpg");
const QString kNowPlayingName = QStringLiteral("0123456789abcdef0123456789abcdef01234567.jpg");

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every entry below `folder`, the folder itself included, as "path type mode size digest" lines
// (a link by its target): what the user would miss, or find changed, afterwards.
void listTree(int folder, const QString &relative, QStringList &lines)
{
    struct stat own { };
    QVERIFY(::fstat(folder, &own) == 0);
    lines.append(QStringLiteral("%1/ dir %2").arg(relative).arg(own.st_mode & 07777, 0, 8));
    DIR *dir = ::fdopendir(::dup(folder));
    QVERIFY(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString path = relative + u'/' + QString::fromUtf8(name);
        struct stat info { };
        QVERIFY(::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0);
        if (S_ISDIR(info.st_mode)) {
            const int inner = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            QVERIFY(inner >= 0);
            listTree(inner, path, lines);
            ::close(inner);
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlinkat(folder, name.constData(), target, sizeof target);
            QVERIFY(n >= 0);
            lines.append(QStringLiteral("%1 link %2").arg(path, QString::fromUtf8(target, int(n))));
        } else {
            const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            QVERIFY(fd >= 0);
            QFile file;
            QVERIFY(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
            const QByteArray digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
            lines.append(QStringLiteral("%1 file %2 %3 %4")
                             .arg(path)
                             .arg(info.st_mode & 07777, 0, 8)
                             .arg(info.st_size)
                             .arg(QString::fromLatin1(digest)));
        }
    }
    ::closedir(dir);
}

QStringList treeOf(const QString &folder)
{
    QStringList lines;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {QStringLiteral("missing")};
    listTree(fd, QStringLiteral("."), lines);
    ::close(fd);
    lines.sort();
    return lines;
}

QList<LibraryScanner::Event> runScan(const QUrl &root, const LibraryStore &store)
{
    AsyncStream<LibraryScanner::Event> stream =
        LibraryScanner::scan(root, store, LibraryScanner::Scope::everything, {}, LibraryScanner::defaultTimeout);
    QList<LibraryScanner::Event> events;
    QCoro::Task<> collecting =
        forEachValue(stream, [&](LibraryScanner::Event event) { events.append(std::move(event)); });
    QCoro::waitFor(std::move(collecting));
    return events;
}

} // namespace

// Every place that removes files in the program's cache folders, with a symbolic link to a folder
// of the user's standing at one of the levels the program owns: the start, a scan, a notification
// with a picture and its closing, a cover for the player controls, and the quit leave every byte,
// name and mode of the user's folder as they were.
class TestCacheFolderLinks : public QObject {
    Q_OBJECT

private:
    // The steps that remove or write files in a cache folder, each counted when it was reached.
    enum Step { start, scanOfMissingFolder, scanWithCover, notificationPicture, notificationClosed, playerCover };
    static constexpr int stepCount = playerCover + 1;

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 "needs a session bus (run the tests under dbus-run-session)");
        QCoreApplication::setOrganizationName(QString());
        QCoreApplication::setApplicationName(QStringLiteral("ripwell"));
    }

    void userFilesOutliveEverySite_data()
    {
        QTest::addColumn<QString>("linked"); // the cache level that is a link to the user's folder
        QTest::newRow("no link") << QString();
        QTest::newRow("thumbnails") << QStringLiteral("ripwell/Library/Covers");
        QTest::newRow("notification pictures") << QStringLiteral("ripwell/notifications");
        QTest::newRow("player covers") << QStringLiteral("ripwell/Now Playing");
        QTest::newRow("library store") << QStringLiteral("ripwell/Library");
        QTest::newRow("the program's cache folder") << QStringLiteral("ripwell");
    }

    void userFilesOutliveEverySite()
    {
        QFETCH(QString, linked);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString cache = home.filePath(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(cache));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        const QString ours = cache + QStringLiteral("/ripwell");
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), ours);

        // The user's pictures: a photo, a sub-folder, and files named as the program names its own,
        // at the top and where each cache folder would lead if the link stood one level higher.
        const QString pictures = home.filePath(QStringLiteral("Pictures"));
        writeBytes(pictures + QStringLiteral("/holiday.jpg"), "a photo of the sea");
        writeBytes(pictures + QStringLiteral("/Trip/beach.jpg"), "a photo of the beach");
        for (const QString &folder : {QString(), QStringLiteral("/Covers"), QStringLiteral("/Library/Covers"),
                                      QStringLiteral("/notifications"), QStringLiteral("/Now Playing")}) {
            writeBytes(pictures + folder + u'/' + kThumbnailName, "named like a thumbnail");
            writeBytes(pictures + folder + u'/' + kNotificationName, "named like a notification picture");
            writeBytes(pictures + folder + u'/' + kNowPlayingName, "named like a player cover");
        }
        QVERIFY(::chmod(QFile::encodeName(pictures).constData(), 0755) == 0);

        // Without a link, the cache folders hold what an earlier run left: each step must remove it.
        const QStringList leftovers{ours + QStringLiteral("/Library/Covers/") + kThumbnailName,
                                    ours + QStringLiteral("/notifications/") + kNotificationName,
                                    ours + QStringLiteral("/Now Playing/") + kNowPlayingName};
        if (linked.isEmpty()) {
            for (const QString &leftover : leftovers)
                writeBytes(leftover, "left by an earlier run");
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(cache + u'/' + linked).path()));
            QVERIFY(QFile::link(pictures, cache + u'/' + linked));
        }
        const QStringList before = treeOf(pictures);

        int reached[stepCount] = {};
        const QString library = home.filePath(QStringLiteral("Music"));
        testsupport::LibraryFixture::makeAlbum(library, QStringLiteral("Artist/Album"), 1, QStringLiteral("Album"), {},
                                               QColor(Qt::red));
        {
            FakeNotificationServer server;
            NotificationServer client(QDBusConnection::sessionBus());
            RipNotifications notifications(client, RipNotifications::defaultAttachmentFolder());
            QSettings settings(home.filePath(QStringLiteral("player.ini")), QSettings::IniFormat);
            PlayerModel player(settings, std::make_unique<testsupport::FakeAudioBackend>());
            ++reached[start];

            const LibraryStore store{LibraryStore::defaultDirectory()};
            QCOMPARE(store.coversFolder().toLocalFile(), ours + QStringLiteral("/Library/Covers"));
            const QList<LibraryScanner::Event> gone =
                runScan(QUrl::fromLocalFile(home.filePath(QStringLiteral("Gone"))), store);
            QCOMPARE(gone.last(), LibraryScanner::Event::makeFinished(false));
            ++reached[scanOfMissingFolder];

            const QList<LibraryScanner::Event> scanned = runScan(QUrl::fromLocalFile(library), store);
            QCOMPARE(scanned.last(), LibraryScanner::Event::makeFinished(false));
            const std::optional<LibraryIndex> index = store.loadIndex(QUrl::fromLocalFile(library));
            QVERIFY(index && index->albums.size() == 1 && index->albums.first().cover);
            // The thumbnail is in a folder of the program's own, not in the user's.
            QVERIFY(LibraryStore::isThumbnailFile(ours + QStringLiteral("/Library/Covers/")
                                                  + *index->albums.first().cover));
            ++reached[scanWithCover];

            notifications.notifyRipFinished(1, 0, 1, AlbumInfo(), testsupport::solidImage(500, 500));
            QTRY_COMPARE(notifications.attachmentsInUse().size(), 1);
            const QString picture = notifications.attachmentsInUse().first();
            QCOMPARE(QFileInfo(picture).path(), ours + QStringLiteral("/notifications"));
            QVERIFY(QFileInfo(picture).isFile() && !QFileInfo(QFileInfo(picture).path()).isSymLink());
            ++reached[notificationPicture];
            server.close(1);
            QTRY_VERIFY(notifications.attachmentsInUse().isEmpty());
            QVERIFY(!QFileInfo::exists(picture));
            ++reached[notificationClosed];

            // The player's own folder, as it writes its covers there on the file queue.
            const std::optional<MediaControls::Artwork> first =
                PlayerModel::makeArtwork(player.artworkFolder(), testsupport::solidImage(300, 300, "PNG", Qt::blue));
            const std::optional<MediaControls::Artwork> second =
                PlayerModel::makeArtwork(player.artworkFolder(), testsupport::solidImage(300, 300, "PNG", Qt::green));
            QVERIFY(first && second);
            QCOMPARE(QFileInfo(second->fileURL.toLocalFile()).path(), ours + QStringLiteral("/Now Playing"));
            QVERIFY(!QFileInfo::exists(first->fileURL.toLocalFile()));
            ++reached[playerCover];
        }
        // Quitting: every object above is gone.

        QCOMPARE(treeOf(pictures), before);
        for (int step = 0; step < stepCount; ++step)
            QVERIFY2(reached[step] == 1, qPrintable(QStringLiteral("step %1 was not reached").arg(step)));
        if (linked.isEmpty()) {
            for (const QString &leftover : leftovers)
                QVERIFY2(!QFileInfo::exists(leftover), qPrintable(leftover));
        } else {
            // The user's link is kept, where it was or set aside beside it.
            const QString link = cache + u'/' + linked;
            const QString kept = QFileInfo(link).isSymLink() ? link : link + QStringLiteral(".corrupt");
            QCOMPARE(QFileInfo(kept).symLinkTarget(), pictures);
        }
    }
};

QTEST_MAIN(TestCacheFolderLinks)
#include "tst_cachefolderlinks.moc"
