/*
 * Checks the path helpers: turning URLs into clean local paths, telling removable volumes by their
 * path, and working with files whose names are not valid UTF-8. The first two are plain tables of
 * input and answer. The byte test builds a folder through system calls, then asks, opens, makes
 * and removes through the helpers in an order where later steps rely on what earlier ones left.
 * The last test tells device nodes from other files.
 */
#include "platform/LocalPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;

class TestLocalPaths : public QObject {
    Q_OBJECT

private slots:
    void pathOfUrl_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("folder") << QUrl(QStringLiteral("file:///home/alice/Music")) << "/home/alice/Music";
        QTest::newRow("trailing separator") << QUrl(QStringLiteral("file:///home/alice/Music/")) << "/home/alice/Music";
        // Trailing separators are cut, but the root is nothing except its separator and must keep
        // it.
        QTest::newRow("root") << QUrl(QStringLiteral("file:///")) << "/";
        QTest::newRow("escaped") << QUrl(QStringLiteral("file:///home/alice/My%20Music")) << "/home/alice/My Music";
        // The ".." takes "Music" away and "." vanishes, leaving /home/alice/Rips.
        QTest::newRow("dot segments") << QUrl::fromLocalFile(QStringLiteral("/home/alice/./Music/../Rips"))
                                      << "/home/alice/Rips";
        QTest::newRow("repeated separators")
            << QUrl::fromLocalFile(QStringLiteral("/home//alice///Music")) << "/home/alice/Music";
        // Anything but a file URL gives an empty path, even if its path part looks like a local
        // one.
        QTest::newRow("another scheme") << QUrl(QStringLiteral("https://example.org/home/alice/Music")) << "";
        QTest::newRow("no scheme") << QUrl(QStringLiteral("/home/alice/Music")) << "";
        QTest::newRow("empty") << QUrl() << "";
    }
    void pathOfUrl()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, path);
        QCOMPARE(localPath(url), path);
    }

    void removableVolumePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("removable");
        QTest::newRow("volumes") << "/Volumes/Drive/Music" << true;
        QTest::newRow("media") << "/media/alice/USB/Music" << true;
        QTest::newRow("run media") << "/run/media/alice/USB/Music" << true;
        QTest::newRow("mnt") << "/mnt/nas/Music" << true;
        QTest::newRow("home") << "/home/alice/Music" << false;
        // A path has to lie below the mount folder; the folder itself belongs to the system.
        QTest::newRow("mount point itself") << "/media" << false;
        // The comparison must include the separator, or "/media" would match "/mediaplayer".
        QTest::newRow("prefix without slash") << "/mediaplayer/Music" << false;
        QTest::newRow("case differs") << "/MEDIA/USB/Music" << false;
        QTest::newRow("not at the start") << "/home/alice/media/Music" << false;
        // The desktop shows network shares inside the user's runtime folder, so "gvfs" and
        // something below it are both needed; the next two rows lack one or the other.
        QTest::newRow("network share of the desktop")
            << "/run/user/1000/gvfs/smb-share:server=nas,share=music/Music" << true;
        QTest::newRow("runtime folder") << "/run/user/1000/Music" << false;
        QTest::newRow("share folder itself") << "/run/user/1000/gvfs" << false;
    }
    void removableVolumePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, removable);
        QCOMPARE(isOnRemovableVolume(path), removable);
    }

    // Every question and change by bytes, in a folder whose name is not UTF-8 (which Qt's own
    // classes, spelling the name anew, never find).
    void fileSystemByBytes()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        // The byte F6 followed by "rk" is no valid UTF-8, so an ordinary conversion to QString
        // would lose it.
        const QByteArray folderBytes = encodedPath(tmp.path()) + "/Bj\xf6rk";
        QCOMPARE(::mkdir(folderBytes.constData(), 0755), 0);
        const QString folder = decodedPath(folderBytes);
        // The QString has to carry the odd byte along, so that encodedPath() can give back the
        // very name made by mkdir().
        QVERIFY(hasCarriedBytes(folder));
        QVERIFY(!QFileInfo::exists(folder)); // what the helpers are for

        const QString file = folder + QStringLiteral("/01 A.flac");
        const int fd = ::open(encodedPath(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "abc", 3), ssize_t(3));
        ::close(fd);
        // The target does not exist, which separates questions about the link from questions about
        // what it leads to.
        const QString dangling = folder + QStringLiteral("/gone");
        QCOMPARE(::symlink("missing", encodedPath(dangling).constData()), 0);
        // A link to "." leads to the folder that holds it, so one file can be reached by two
        // paths.
        const QString link = folder + QStringLiteral("/here");
        QCOMPARE(::symlink(".", encodedPath(link).constData()), 0);

        QVERIFY(pathExists(folder));
        QVERIFY(isFolder(folder));
        QVERIFY(pathExists(file));
        QVERIFY(!isFolder(file));
        // pathExists() follows the link and finds nothing, while isNameTaken() sees the link
        // itself: a new file could not take that name.
        QVERIFY(!pathExists(dangling));
        QVERIFY(isNameTaken(dangling));
        QVERIFY(!isNameTaken(folder + QStringLiteral("/free")));
        // Going through the link and going directly must end at one spelling, with the carried
        // byte still in it.
        QCOMPARE(canonicalPath(link + QStringLiteral("/01 A.flac")), canonicalPath(file));
        QVERIFY(canonicalPath(file).endsWith(QStringLiteral("/01 A.flac")));
        QVERIFY(hasCarriedBytes(canonicalPath(file)));
        // What cannot be resolved gives an empty string.
        QCOMPARE(canonicalPath(dangling), QString());

        QFile in;
        QVERIFY(openFile(in, file, QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), QByteArray("abc"));
        QFile made;
        // NewOnly creates the file and refuses one that is there, so the second attempt below
        // fails with EEXIST in errno.
        QVERIFY(openFile(made, folder + QStringLiteral("/new"), QIODevice::WriteOnly | QIODevice::NewOnly));
        QCOMPARE(made.write("xyz"), qint64(3));
        made.close();
        QVERIFY(pathExists(folder + QStringLiteral("/new")));
        QFile again;
        QVERIFY(!openFile(again, folder + QStringLiteral("/new"), QIODevice::WriteOnly | QIODevice::NewOnly));
        QCOMPARE(errno, EEXIST);
        QFile missing;
        // Without NewOnly a missing file is not created, unlike with QFile's own open().
        QVERIFY(!openFile(missing, folder + QStringLiteral("/absent"), QIODevice::WriteOnly));

        QVERIFY(makeFolders(folder + QStringLiteral("/a/b")));
        QVERIFY(isFolder(folder + QStringLiteral("/a/b")));
        // Folders that already exist count as success, so callers need not ask first.
        QVERIFY(makeFolders(folder + QStringLiteral("/a/b"))); // already there
        QVERIFY(!makeFolders(file + QStringLiteral("/c")));    // under a file

        // Removal works on the name itself, so even a link that leads nowhere can be removed.
        QVERIFY(removeFile(dangling));
        QVERIFY(!isNameTaken(dangling));
        QVERIFY(removeFile(link)); // the link, never the folder it leads to
        QVERIFY(isFolder(folder));
        QVERIFY(pathExists(file));
        QVERIFY(removeFile(file));
        QVERIFY(!isNameTaken(file));
    }

    void deviceNode()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("file"));
        const QString link = dir.filePath(QStringLiteral("link"));
        // The temporary QFile creates an empty file and closes it at the end of the statement.
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        QVERIFY(::symlink("/dev/null", encodedPath(link).constData()) == 0);
        QVERIFY(isDeviceNode(QStringLiteral("/dev/null")));
        // Links are followed: the node behind the link decides.
        QVERIFY(isDeviceNode(link));
        QVERIFY(!isDeviceNode(file));
        QVERIFY(!isDeviceNode(dir.path()));
        // A missing file and an empty path are answered with false.
        QVERIFY(!isDeviceNode(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!isDeviceNode(QString()));
    }
};

QTEST_MAIN(TestLocalPaths)
#include "tst_localpaths.moc"
