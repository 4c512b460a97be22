/*
 * Checks how a folder is remembered by its volume as well as its path, and found again when mounts
 * have changed. Mount tables are made by hand, so no real drive is needed, while the folders
 * themselves are created under one temporary folder. A bookmark is made or read from stored JSON,
 * then asked against such a table whether its volume is away and where its folder is now. The last
 * test judges by path and home folder whether a folder lies on a volume of its own.
 */
#include "platform/FolderBookmark.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace ripwell;

// Lets a list of mounts be a column of a test table.
Q_DECLARE_METATYPE(QList<ripwell::MountTable::Mount>)

namespace {

// One drive (UUID "0A1B-2C3D", device 8:33) mounted at `mountPoint`, beside the root file system.
MountTable driveAt(const QString &mountPoint, const QString &root = QStringLiteral("/"))
{
    MountTable table;
    // The drive's mount comes last on purpose: tests take it away with removeLast() and keep the
    // root file system.
    table.mounts = {{QStringLiteral("259:2"), QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("ext4"),
                     QStringLiteral("/dev/nvme0n1p2")},
                    {QStringLiteral("8:33"), root, mountPoint, QStringLiteral("exfat"), QStringLiteral("/dev/sdc1")}};
    // The UUID stays mapped to 8:33 even when a test removes the mount, so a connected drive and a
    // mounted one are separate facts here.
    table.deviceOfUUID = {{QStringLiteral("0A1B-2C3D"), QStringLiteral("8:33")},
                          {QStringLiteral("ROOT"), QStringLiteral("259:2")}};
    return table;
}

} // namespace

class TestFolderBookmark : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_root; // the temporary folder's real path

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The temporary folder's path may lead through a link; the canonical form keeps the paths
        // built from it comparable with mount points and resolved paths.
        m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    }

    void recordsFileSystemAndInnerPath()
    {
        const QString mount = m_root + QStringLiteral("/bind");
        QVERIFY(QDir().mkpath(mount + QStringLiteral("/CD Rips")));
        // The drive's "/Music" folder is what is mounted at `mount`.
        const auto bookmark =
            FolderBookmark::make(mount + QStringLiteral("/CD Rips"), driveAt(mount, QStringLiteral("/Music")));
        // The inner path counts from the drive's own root: the mount shows "/Music", and "/CD
        // Rips" lies below the mount point, which together give "/Music/CD Rips".
        QVERIFY(bookmark);
        QCOMPARE(bookmark->uuid, std::optional<QString>(QStringLiteral("0A1B-2C3D")));
        QCOMPARE(bookmark->innerPath, QStringLiteral("/Music/CD Rips"));
        QCOMPARE(bookmark->volume,
                 std::optional(FolderBookmark::Volume{mount, QStringLiteral("exfat"), QStringLiteral("/dev/sdc1")}));
        // Storing and reading back must lose nothing, the volume included.
        QCOMPARE(FolderBookmark::fromData(bookmark->toData()), bookmark);
        // On the root file system there is no volume to lose.
        QCOMPARE(FolderBookmark::make(m_root, driveAt(QStringLiteral("/elsewhere")))->volume, std::nullopt);

        // A relative path has no fixed place, so it is refused both when a bookmark is made and
        // when one is read.
        QVERIFY(!FolderBookmark::make(QStringLiteral("relative"), driveAt(mount)));
        QVERIFY(!FolderBookmark::fromData(QByteArray("{\"path\":\"relative\"}")));
    }

    void knowsWhenItsVolumeIsAway_data()
    {
        using Mount = MountTable::Mount;
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QList<Mount>>("mountedThere"); // at the recorded mount point, in order
        QTest::addColumn<bool>("away");
        // These pieces of JSON are left open; the test adds the path, which differs for each row,
        // and the closing brace.
        const QByteArray share = "{\"mountPoint\":\"/srv/music\",\"fileSystem\":\"nfs4\",\"source\":\"nas:/music\"";
        const QByteArray drive = "{\"mountPoint\":\"/srv/music\",\"fileSystem\":\"ext4\",\"source\":\"/dev/sdb1\"";
        const QByteArray withUUID = ",\"uuid\":\"0A1B-2C3D\",\"innerPath\":\"/Rips\"";
        const Mount nfs{"0:44", "/", "/srv/music", "nfs4", "nas:/music"};
        // An automounter holds the mount point with a mount of its own before the share is there,
        // so a mount at the right place is not enough.
        const Mount autofs{"0:40", "/", "/srv/music", "autofs", "systemd-1"};
        const Mount sdc{"8:33", "/", "/srv/music", "ext4", "/dev/sdc1"};
        QTest::newRow("share mounted") << share << QList<Mount>{nfs} << false;
        QTest::newRow("nothing mounted there") << share << QList<Mount>{} << true;
        QTest::newRow("only the automounter's mount") << share << QList<Mount>{autofs} << true;
        // The later mount covers the earlier one at the same point, so the share is what a user
        // sees there.
        QTest::newRow("the share over the automounter's mount") << share << QList<Mount>{autofs, nfs} << false;
        QTest::newRow("another share") << share << QList<Mount>{{"0:45", "/", "/srv/music", "nfs4", "nas:/films"}}
                                       << true;
        // Device names change between connections: recorded as /dev/sdb1, the drive is now
        // /dev/sdc1 and must still count as present.
        QTest::newRow("drive without UUID under another device name") << drive << QList<Mount>{sdc} << false;
        // With a UUID the device decides: "0A1B-2C3D" maps to 8:33, which is what is mounted here.
        QTest::newRow("drive with UUID mounted there") << drive + withUUID << QList<Mount>{sdc} << false;
        // Mount point and file system both match, but 8:49 is not the device of the recorded UUID.
        QTest::newRow("another drive there")
            << drive + withUUID << QList<Mount>{{"8:49", "/", "/srv/music", "ext4", "/dev/sdd1"}} << true;
        // Without a recorded volume there is nothing to miss, so the answer is "not away" even
        // with nothing mounted.
        QTest::newRow("bookmark from before volumes were recorded")
            << QByteArray("{\"uuid\":\"0A1B-2C3D\",\"innerPath\":\"/Rips\"") << QList<Mount>{} << false;
    }

    void knowsWhenItsVolumeIsAway()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QList<MountTable::Mount>, mountedThere);
        QFETCH(bool, away);
        // The recorded path exists, as the bare mount-point folder does when nothing is mounted.
        const QString folder = m_root + QStringLiteral("/away-") + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(folder));
        const QByteArray data = stored + ",\"path\":\"" + folder.toUtf8() + "\"}";
        const auto bookmark = FolderBookmark::fromData(data);
        QVERIFY(bookmark);
        MountTable mounts = driveAt(QStringLiteral("/media/elsewhere"));
        // Swaps the drive's mount for the row's own mounts, after the root file system, so that a
        // later entry can cover an earlier one.
        mounts.mounts.removeLast();
        mounts.mounts.append(mountedThere);

        // For bookmarks without a UUID, resolving must agree with this answer: the folder exists,
        // yet it may not be returned while its volume is away.
        QCOMPARE(bookmark->isVolumeAway(mounts), away);
        // Found by its path only while its volume is there.
        if (!bookmark->uuid)
            QCOMPARE(bookmark->resolve(mounts).has_value(), !away);
    }

    void resolves_data()
    {
        QTest::addColumn<QString>("mountedAt"); // where the drive is mounted now; empty: not at all
        QTest::addColumn<bool>("withUUID");
        QTest::addColumn<QString>("expected"); // empty: no resolution
        QTest::addColumn<bool>("stale");
        QTest::newRow("where it was") << "DRIVE" << true << "DRIVE/Rips" << false;
        // The drive is found by its UUID and the inner path is put below its new mount point. The
        // result differs from the recorded path, which makes the bookmark stale.
        QTest::newRow("under another mount point") << "DRIVE1" << true << "DRIVE1/Rips" << true;
        // DRIVE/Rips still exists on disk here, but it is not the drive's folder, so returning it
        // would be wrong.
        QTest::newRow("drive not connected, old folder left empty") << "" << true << "" << false;
        QTest::newRow("no UUID, path exists") << "DRIVE" << false << "DRIVE/Rips" << false;
        // The folder has moved with the drive, and without a UUID nothing tells where to look for
        // it.
        QTest::newRow("no UUID, path gone") << "DRIVE1" << false << "" << false;
    }

    void resolves()
    {
        QFETCH(QString, mountedAt);
        QFETCH(bool, withUUID);
        QFETCH(QString, expected);
        QFETCH(bool, stale);

        // A base folder per row keeps the moves of one row out of the next.
        const QString base = m_root + u'/' + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(base + QStringLiteral("/DRIVE/Rips")));
        FolderBookmark bookmark{base + QStringLiteral("/DRIVE/Rips"), std::nullopt, {}};
        if (withUUID) {
            bookmark.uuid = QStringLiteral("0A1B-2C3D");
            bookmark.innerPath = QStringLiteral("/Rips");
        }
        // With an empty mountedAt this entry has no meaning and is removed just below.
        MountTable mounts = driveAt(base + u'/' + mountedAt);
        if (mountedAt.isEmpty())
            mounts.mounts.removeLast();
        else if (mountedAt != QLatin1String("DRIVE")) {
            // The drive's files now appear at the other mount point only.
            QVERIFY(QDir().mkpath(base + u'/' + mountedAt));
            // Moving instead of copying makes the recorded path disappear, as it would when the
            // drive is mounted elsewhere.
            QVERIFY(
                QDir().rename(base + QStringLiteral("/DRIVE/Rips"), base + u'/' + mountedAt + QStringLiteral("/Rips")));
        }

        const auto resolution = bookmark.resolve(mounts);
        if (expected.isEmpty()) {
            QCOMPARE(resolution, std::nullopt);
        } else {
            QVERIFY(resolution);
            // The expected paths are written relative to the row's base folder.
            QCOMPARE(resolution->path, base + u'/' + expected);
            QCOMPARE(resolution->isStale, stale);
        }
    }

    void separateVolume_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("separate");
        QTest::newRow("removable media") << "/media/u/Backup/CD Rips" << true;
        QTest::newRow("removable media, desktop's own folder") << "/run/media/u/Backup" << true;
        QTest::newRow("fixed mount") << "/mnt/music" << true;
        QTest::newRow("volumes folder") << "/Volumes/Music/CD Rips" << true;
        // The share is away, so its folder cannot be examined and the form of the path has to be
        // enough.
        QTest::newRow("desktop's network share, away")
            << "/run/user/4242/gvfs/smb-share:server=nas,share=music/CD Rips" << true;
        QTest::newRow("home folder") << "HOME/Music/CD Rips" << false;
        // A folder called "media" counts as a mount folder at the top of the file system, not
        // inside the home folder.
        QTest::newRow("lookalike of a mount folder") << "HOME/media/CD Rips" << false;
    }

    void separateVolume()
    {
        QFETCH(QString, folder);
        QFETCH(bool, separate);
        QTemporaryDir home;
        // HOME stands for a temporary folder that exists only while the row runs, so the table
        // cannot name it.
        folder.replace(QLatin1String("HOME"), home.path());
        QCOMPARE(isOnSeparateVolume(folder, home.path()), separate);
    }
};

QTEST_MAIN(TestFolderBookmark)
#include "tst_folderbookmark.moc"
