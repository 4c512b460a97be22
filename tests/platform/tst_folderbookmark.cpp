#include "platform/FolderBookmark.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace ripwell;

Q_DECLARE_METATYPE(QList<ripwell::MountTable::Mount>)

namespace {

// One drive (UUID "0A1B-2C3D", device 8:33) mounted at `mountPoint`, beside the root file system.
MountTable driveAt(const QString &mountPoint, const QString &root = QStringLiteral("/"))
{
    MountTable table;
    table.mounts = {{QStringLiteral("259:2"), QStringLiteral("/"), QStringLiteral("/")},
                    {QStringLiteral("8:33"), root, mountPoint}};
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
        m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    }

    void parsesMountInfo_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<MountTable::Mount>>("expected");
        QTest::newRow("optional fields and escapes")
            << QByteArray("22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                          "97 22 8:33 / /media/ann/MY\\040DRIVE rw,nosuid shared:50 master:3 - exfat /dev/sdc1 rw\n")
            << QList<MountTable::Mount>{{"259:2", "/", "/"}, {"8:33", "/", "/media/ann/MY DRIVE"}};
        QTest::newRow("bind mount of a subfolder")
            << QByteArray("40 22 8:33 /Music /srv/music rw - ext4 /dev/sdc1 rw\n")
            << QList<MountTable::Mount>{{"8:33", "/Music", "/srv/music"}};
        QTest::newRow("broken lines are skipped")
            << QByteArray("garbage\n\n41 22 nodevice / /x rw - tmpfs tmpfs rw\n42 22 0:5 relative /y rw - x y z\n")
            << QList<MountTable::Mount>{};
    }

    void parsesMountInfo()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<MountTable::Mount>, expected);
        QCOMPARE(MountTable::parseMountInfo(text), expected);
    }

    void recordsFileSystemAndInnerPath()
    {
        const QString mount = m_root + QStringLiteral("/bind");
        QVERIFY(QDir().mkpath(mount + QStringLiteral("/CD Rips")));
        // The drive's "/Music" folder is what is mounted at `mount`.
        const auto bookmark = FolderBookmark::make(mount + QStringLiteral("/CD Rips"), driveAt(mount, QStringLiteral("/Music")));
        QVERIFY(bookmark);
        QCOMPARE(bookmark->uuid, std::optional<QString>(QStringLiteral("0A1B-2C3D")));
        QCOMPARE(bookmark->innerPath, QStringLiteral("/Music/CD Rips"));
        QCOMPARE(FolderBookmark::fromData(bookmark->toData()), bookmark);

        QVERIFY(!FolderBookmark::make(QStringLiteral("relative"), driveAt(mount)));
        QVERIFY(!FolderBookmark::fromData(QByteArray("{\"path\":\"relative\"}")));
    }

    void resolves_data()
    {
        QTest::addColumn<QString>("mountedAt"); // where the drive is mounted now; empty: not at all
        QTest::addColumn<bool>("withUUID");
        QTest::addColumn<QString>("expected"); // empty: no resolution
        QTest::addColumn<bool>("stale");
        QTest::newRow("where it was") << "DRIVE" << true << "DRIVE/Rips" << false;
        QTest::newRow("under another mount point") << "DRIVE1" << true << "DRIVE1/Rips" << true;
        QTest::newRow("drive not connected, old folder left empty") << "" << true << "" << false;
        QTest::newRow("no UUID, path exists") << "DRIVE" << false << "DRIVE/Rips" << false;
        QTest::newRow("no UUID, path gone") << "DRIVE1" << false << "" << false;
    }

    void resolves()
    {
        QFETCH(QString, mountedAt);
        QFETCH(bool, withUUID);
        QFETCH(QString, expected);
        QFETCH(bool, stale);

        const QString base = m_root + u'/' + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(base + QStringLiteral("/DRIVE/Rips")));
        FolderBookmark bookmark{base + QStringLiteral("/DRIVE/Rips"), std::nullopt, {}};
        if (withUUID) {
            bookmark.uuid = QStringLiteral("0A1B-2C3D");
            bookmark.innerPath = QStringLiteral("/Rips");
        }
        MountTable mounts = driveAt(base + u'/' + mountedAt);
        if (mountedAt.isEmpty())
            mounts.mounts.removeLast();
        else if (mountedAt != QLatin1String("DRIVE")) {
            // The drive's files now appear at the other mount point only.
            QVERIFY(QDir().mkpath(base + u'/' + mountedAt));
            QVERIFY(QDir().rename(base + QStringLiteral("/DRIVE/Rips"), base + u'/' + mountedAt + QStringLiteral("/Rips")));
        }

        const auto resolution = bookmark.resolve(mounts);
        if (expected.isEmpty()) {
            QCOMPARE(resolution, std::nullopt);
        } else {
            QVERIFY(resolution);
            QCOMPARE(resolution->path, base + u'/' + expected);
            QCOMPARE(resolution->isStale, stale);
        }
    }
};

QTEST_MAIN(TestFolderBookmark)
#include "tst_folderbookmark.moc"
