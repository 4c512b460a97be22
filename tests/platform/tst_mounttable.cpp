/*
 * Checks how the kernel's list of mounts is read and searched, on text and tables written out
 * here, so the machine's real mounts play no part. Fields are first unescaped, then whole lines
 * are parsed into mounts in the order they stand. That order carries meaning: the last test looks
 * up the mount that holds a path, and a later mount covers an earlier one at the same point. The
 * check for a path at or below a folder is tested on its own, with names that merely begin alike.
 */
#include "platform/MountTable.h"

#include <QTest>

using namespace ripwell;

// Lets a list of mounts be a column of a test table.
Q_DECLARE_METATYPE(QList<ripwell::MountTable::Mount>)

namespace {

MountTable::Mount mountAt(const QString &device, const QString &mountPoint, const QString &root = QStringLiteral("/"))
{
    // Makes a mount with a fixed file system and a source built from the device number. The
    // lookups here compare devices, so those two only fill the fields.
    return {device, root, mountPoint, QStringLiteral("ext4"), QStringLiteral("/dev/") + device};
}

} // namespace

class TestMountTable : public QObject {
    Q_OBJECT

private slots:
    // The kernel writes a space, tab, line feed and backslash of a path as three octal digits.
    void unescapesFields_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("/media/ann/Music") << "/media/ann/Music";
        // In the C++ source "\\040" is a backslash and three digits; octal 040 is 32, the space.
        QTest::newRow("space") << QByteArray("/media/ann/MY\\040DRIVE") << "/media/ann/MY DRIVE";
        QTest::newRow("tab") << QByteArray("/mnt/a\\011b") << "/mnt/a\tb";
        QTest::newRow("line feed") << QByteArray("/mnt/a\\012b") << "/mnt/a\nb";
        // Octal 134 is 92, the backslash itself, which the kernel has to escape because it begins
        // each escape.
        QTest::newRow("backslash") << QByteArray("/mnt/a\\134b") << "/mnt/a\\b";
        // "\\134" becomes a backslash and reading goes on behind it, so the "040" that follows
        // stays as digits. Replacing in several passes would turn the result into a space.
        QTest::newRow("a backslash before digits is read once") << QByteArray("/mnt/a\\134040") << "/mnt/a\\040";
        // The last digit is the last byte of the field, which a length check that is off by one
        // would miss.
        QTest::newRow("escape at the very end") << QByteArray("/mnt/a\\040") << "/mnt/a ";
        QTest::newRow("too few digits stay") << QByteArray("/mnt/a\\04") << "/mnt/a\\04";
        // Octal 400 is 256, one more than a byte can hold, so the text is left as it stands.
        QTest::newRow("not a byte's value stays") << QByteArray("/mnt/a\\400") << "/mnt/a\\400";
        // 8 is not an octal digit, so these three characters are no escape.
        QTest::newRow("not octal stays") << QByteArray("/mnt/a\\08x") << "/mnt/a\\08x";
        // Bytes above ASCII are not escaped and have to be decoded as UTF-8, two bytes here for
        // one letter.
        QTest::newRow("UTF-8 name") << QByteArray("/media/ann/Bj\xc3\xb6rk")
                                    << QString::fromUtf8("/media/ann/Bj\xc3\xb6rk");
    }

    void unescapesFields()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, expected);
        QCOMPARE(unescapeMountField(field), expected);
    }

    void parsesMountInfo_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<MountTable::Mount>>("expected");
        // A line may have none, one or several optional fields before the lone "-", as in the
        // second line with two. File system and source must be found from that separator, not by
        // counting from the start.
        QTest::newRow("optional fields and escapes")
            << QByteArray("22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                          "97 22 8:33 / /media/ann/MY\\040DRIVE rw,nosuid shared:50 master:3 - exfat /dev/sdc1 rw\n")
            << QList<MountTable::Mount>{{"259:2", "/", "/", "ext4", "/dev/nvme0n1p2"},
                                        {"8:33", "/", "/media/ann/MY DRIVE", "exfat", "/dev/sdc1"}};
        // The fourth field is the folder of the file system that is mounted, the fifth the place
        // where it appears; swapping them would break bind mounts.
        QTest::newRow("bind mount of a subfolder")
            << QByteArray("40 22 8:33 /Music /srv/music rw - ext4 /dev/sdc1 rw\n")
            << QList<MountTable::Mount>{{"8:33", "/Music", "/srv/music", "ext4", "/dev/sdc1"}};
        // Four kinds of bad line: a single word, an empty line, a device without the form "8:33",
        // and a root that is not absolute. Each is dropped without ending the parse.
        QTest::newRow("broken lines are skipped")
            << QByteArray("garbage\n\n41 22 nodevice / /x rw - tmpfs tmpfs rw\n42 22 0:5 relative /y rw - x y z\n")
            << QList<MountTable::Mount>{};
        // The root is escaped just like the mount point, so both fields need decoding.
        QTest::newRow("tab and backslash in the mount point, escaped root")
            << QByteArray("50 22 8:17 /My\\040Files /mnt/a\\011b\\134c rw - ext4 /dev/sdb1 rw\n")
            << QList<MountTable::Mount>{{"8:17", "/My Files", "/mnt/a\tb\\c", "ext4", "/dev/sdb1"}};
        // The source is escaped too; a share's name often has spaces.
        QTest::newRow("share with a space in its source")
            << QByteArray("60 22 0:61 / /mnt/share rw,relatime - cifs //nas/My\\040Music rw,vers=3.0\n")
            << QList<MountTable::Mount>{{"0:61", "/", "/mnt/share", "cifs", "//nas/My Music"}};
        // The order must survive parsing, since a lookup relies on later mounts covering earlier
        // ones.
        QTest::newRow("nested mounts, in the kernel's order")
            << QByteArray("22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                          "70 22 8:33 / /media/ann/Drive rw - exfat /dev/sdc1 rw\n"
                          "71 70 8:49 / /media/ann/Drive/Inner rw - ext4 /dev/sdd1 rw\n")
            << QList<MountTable::Mount>{{"259:2", "/", "/", "ext4", "/dev/nvme0n1p2"},
                                        {"8:33", "/", "/media/ann/Drive", "exfat", "/dev/sdc1"},
                                        {"8:49", "/", "/media/ann/Drive/Inner", "ext4", "/dev/sdd1"}};
        // Same device and same root, yet both entries stay, because each gives another path to the
        // folder.
        QTest::newRow("one folder bound at two places")
            << QByteArray("80 22 8:33 /Music /srv/music rw - ext4 /dev/sdc1 rw\n"
                          "81 22 8:33 /Music /home/ann/Music rw - ext4 /dev/sdc1 rw\n")
            << QList<MountTable::Mount>{{"8:33", "/Music", "/srv/music", "ext4", "/dev/sdc1"},
                                        {"8:33", "/Music", "/home/ann/Music", "ext4", "/dev/sdc1"}};
        // Cleaned paths can be compared as text: "/srv/./music/" and "/srv/music" would otherwise
        // count as two places.
        QTest::newRow("trailing separator and dots made clean")
            << QByteArray("90 22 8:33 /Music/ /srv/./music/ rw - ext4 /dev/sdc1 rw\n")
            << QList<MountTable::Mount>{{"8:33", "/Music", "/srv/music", "ext4", "/dev/sdc1"}};
    }

    void parsesMountInfo()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<MountTable::Mount>, expected);
        QCOMPARE(MountTable::parseMountInfo(text), expected);
    }

    void isAtOrBelow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("expected");
        QTest::newRow("the folder itself") << "/media/ann/Drive"
                                           << "/media/ann/Drive" << true;
        QTest::newRow("inside") << "/media/ann/Drive/Music"
                                << "/media/ann/Drive" << true;
        // "/media/ann/Drive 2" begins with the folder's text, but the next character is a space
        // and not a separator.
        QTest::newRow("a name that only begins alike") << "/media/ann/Drive 2"
                                                       << "/media/ann/Drive" << false;
        QTest::newRow("above") << "/media/ann"
                               << "/media/ann/Drive" << false;
        // The root already ends in the separator, so adding another and looking for "//" would
        // find nothing.
        QTest::newRow("the root holds everything") << "/media/ann"
                                                   << "/" << true;
        QTest::newRow("the root itself") << "/"
                                         << "/" << true;
    }

    void isAtOrBelow()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, expected);
        // Qualified because the slot of the same name hides the function.
        QCOMPARE(ripwell::isAtOrBelow(path, folder), expected);
    }

    // The deepest mount point that holds a path is its file system; of two at the same point, the
    // later one hides the earlier.
    void mountHolding_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("device"); // "" = none
        // Three mounts hold this path: "/", "Drive" and "Drive/Inner"; the longest mount point
        // wins.
        QTest::newRow("in the inner of nested mounts") << "/media/ann/Drive/Inner/a.mp3"
                                                       << "8:49";
        QTest::newRow("in the outer beside the inner") << "/media/ann/Drive/Other"
                                                       << "8:33";
        // "Drive" does not hold "Drive 2", which leaves the root file system.
        QTest::newRow("a name that only begins alike") << "/media/ann/Drive 2/a.mp3"
                                                       << "259:2";
        // Both mounts at /srv/music are equally deep, so 8:65, listed after 8:33, is the answer.
        QTest::newRow("a mount over another at the same point") << "/srv/music/a.mp3"
                                                                << "8:65";
    }

    void mountHolding()
    {
        QFETCH(QString, path);
        QFETCH(QString, device);
        MountTable table;
        // The order matters for the two entries at /srv/music. The others could be found by depth
        // alone.
        table.mounts = {mountAt(QStringLiteral("259:2"), QStringLiteral("/")),
                        mountAt(QStringLiteral("8:33"), QStringLiteral("/media/ann/Drive")),
                        mountAt(QStringLiteral("8:49"), QStringLiteral("/media/ann/Drive/Inner")),
                        mountAt(QStringLiteral("8:33"), QStringLiteral("/srv/music"), QStringLiteral("/Music")),
                        mountAt(QStringLiteral("8:65"), QStringLiteral("/srv/music"))};
        const std::optional<MountTable::Mount> found = table.mountHolding(path);
        QCOMPARE(found ? found->device : QString(), device);
        // An empty table has not even a root mount, so no path is held by anything.
        QVERIFY(!MountTable{}.mountHolding(path));
    }
};

QTEST_MAIN(TestMountTable)
#include "tst_mounttable.moc"
