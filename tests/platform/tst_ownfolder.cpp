/*
 * Checks that a folder the program keeps for itself is never reached through a link put in its
 * place, so that a user's own files stay untouched. Before each row, init() builds a fresh cache
 * folder and a "Pictures" folder whose contents and permissions are known. Tests put links or
 * files where the program's folders belong, open them in existing or create mode, and compare the
 * user's folder afterwards. The last test covers which files are listed and removed.
 */
#include "platform/OwnFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace ripwell;

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed check marks the test as failed but returns from this helper alone; the calling test
    // goes on.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

bool isJpeg(const QString &name)
{
    // Stands for the caller's rule about which names are its own; it looks at the name and knows
    // nothing of the file's type.
    return name.endsWith(QLatin1String(".jpg"));
}

QStringList namesIn(const QString &folder)
{
    // Hidden and System are needed for a full list: without System, a dangling link would not
    // appear.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorted by character code, so capitals come first: "Trip" stands before "holiday.jpg".
    names.sort();
    return names;
}

} // namespace

class TestOwnFolder : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_cache;
    QString m_user; // a folder of the user's that a link may lead to

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_cache = m_dir.filePath(QStringLiteral("cache"));
        // Runs before every row, and m_dir is shared by them, so links and folders left by the row
        // before must go.
        QDir(m_cache).removeRecursively();
        QVERIFY(QDir().mkpath(m_cache));
        // Moves the cache location into the temporary folder. It has to be set before a folder is
        // opened, because the levels below the cache folder are treated as the program's own.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache));
        m_user = m_dir.filePath(QStringLiteral("Pictures"));
        QDir(m_user).removeRecursively();
        QVERIFY(QDir().mkpath(m_user + QStringLiteral("/Trip")));
        writeBytes(m_user + QStringLiteral("/holiday.jpg"), "a photo");
        // A fixed starting mode, independent of the umask, so that a change to 0700 made through a
        // link would be seen.
        QVERIFY(::chmod(QFile::encodeName(m_user).constData(), 0755) == 0);
    }

    void somethingElseAtAnOwnLevel_data()
    {
        QTest::addColumn<QString>("level"); // below the cache folder
        QTest::addColumn<QString>("obstacle");
        // Two levels and three obstacles give six rows: both the program's folder and the one
        // inside it must be guarded.
        for (const QString &level : {QStringLiteral("ripwell"), QStringLiteral("ripwell/Covers")}) {
            for (const QString &obstacle :
                 {QStringLiteral("link to a folder"), QStringLiteral("dangling link"), QStringLiteral("file")})
                QTest::addRow("%s is a %s", qPrintable(level), qPrintable(obstacle)) << level << obstacle;
        }
    }

    void somethingElseAtAnOwnLevel()
    {
        QFETCH(QString, level);
        QFETCH(QString, obstacle);
        const QString at = m_cache + u'/' + level;
        // Makes the levels above the obstacle only, so its own name is still free.
        QVERIFY(QDir().mkpath(QFileInfo(at).path()));
        if (obstacle == QLatin1String("link to a folder"))
            QVERIFY(QFile::link(m_user, at));
        else if (obstacle == QLatin1String("dangling link"))
            QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("nowhere")), at));
        else
            writeBytes(at, "somebody's file");
        const QStringList userFiles = namesIn(m_user);
        const QString path = m_cache + QStringLiteral("/ripwell/Covers");

        {
            // Only looking: nothing is opened and nothing changes.
            const OwnFolder existing(path, OwnFolder::Mode::existing);
            // Nothing is open, so setting permissions has to fail too and must not reach the
            // folder behind the link.
            QVERIFY(!existing.isOpen());
            QVERIFY(!existing.setPermissions(0700));
            // Looking must leave the obstacle as it was, link or file.
            QCOMPARE(QFileInfo(at).isSymLink(), obstacle != QLatin1String("file"));
        }
        {
            // Making: what stood there is set aside whole, and a folder of the program's own is made.
            const OwnFolder made(path, OwnFolder::Mode::create);
            // From here on, the path leads to a new folder, and the write and removal below happen
            // there and not in the user's folder.
            QVERIFY(made.isOpen());
            QVERIFY(made.setPermissions(0700));
            writeBytes(path + QStringLiteral("/0.jpg"), "the program's own");
            QVERIFY(made.removeFile(QStringLiteral("0.jpg"), &isJpeg));
        }
        QVERIFY(QFileInfo(path).isDir() && !QFileInfo(path).isSymLink());
        // The obstacle is renamed with ".corrupt" added. A link is moved as a link; what it leads
        // to stays where it is.
        QCOMPARE(QFileInfo(at + QStringLiteral(".corrupt")).isSymLink(), obstacle != QLatin1String("file"));
        // exists() follows links and is false for a dangling one, whose survival the line above
        // has already checked.
        QVERIFY(QFileInfo::exists(at + QStringLiteral(".corrupt")) || obstacle == QLatin1String("dangling link"));
        QCOMPARE(namesIn(m_user), userFiles);
        struct stat info { };
        QVERIFY(::stat(QFile::encodeName(m_user).constData(), &info) == 0);
        // Still 0755: the 0700 set above went to the new folder and not through the link.
        QCOMPARE(info.st_mode & 07777, mode_t(0755));
    }

    void foldersAboveTheProgramsOwnAreFollowed()
    {
        // The user keeps the cache folder on another drive; outside it, only the last level is the
        // caller's own.
        const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, m_dir.filePath(QStringLiteral("linked cache"))));
        // The path lies outside the cache folder, so the link above "Covers" is followed and the
        // folder appears in "elsewhere".
        const OwnFolder followed(m_dir.filePath(QStringLiteral("linked cache/Covers")), OwnFolder::Mode::create);
        QVERIFY(followed.isOpen());
        QVERIFY(QFileInfo(elsewhere + QStringLiteral("/Covers")).isDir());

        QVERIFY(QFile::link(m_user, elsewhere + QStringLiteral("/Pictures")));
        // Here the link is the last level itself, and that one is not followed.
        const OwnFolder last(elsewhere + QStringLiteral("/Pictures"), OwnFolder::Mode::existing);
        QVERIFY(!last.isOpen());
        // With 2 as the number of own levels, "linked cache" counts as well, and the path that
        // opened before is refused.
        const OwnFolder twoLevels(m_dir.filePath(QStringLiteral("linked cache/Covers")), OwnFolder::Mode::existing, 2);
        QVERIFY(!twoLevels.isOpen());
    }

    void onlyRegularFilesOfOwnNamesAreListedAndRemoved()
    {
        const QString path = m_cache + QStringLiteral("/ripwell/Now Playing");
        const OwnFolder folder(path, OwnFolder::Mode::create);
        QVERIFY(folder.isOpen());
        writeBytes(path + QStringLiteral("/a.jpg"), "the program's own");
        writeBytes(path + QStringLiteral("/notes.txt"), "somebody's");
        QVERIFY(QDir(path).mkdir(QStringLiteral("folder.jpg")));
        // It has a fitting name, but it is a link to the user's photo.
        QVERIFY(QFile::link(m_user + QStringLiteral("/holiday.jpg"), path + QStringLiteral("/link.jpg")));

        const QList<OwnFolder::File> files = folder.files(&isJpeg);
        // The text file fails the name rule; "folder.jpg" and "link.jpg" pass it but are no
        // regular files.
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().name, QStringLiteral("a.jpg"));
        // The length of "the program's own" in bytes.
        QCOMPARE(files.first().size, qint64(17));

        QVERIFY(!folder.removeFile(QStringLiteral("notes.txt"), &isJpeg));
        QVERIFY(!folder.removeFile(QStringLiteral("folder.jpg"), &isJpeg));
        QVERIFY(!folder.removeFile(QStringLiteral("link.jpg"), &isJpeg));
        // The path leads to the real a.jpg and ends in ".jpg", so the name rule accepts it; it is
        // refused because it is a path and not a plain name.
        QVERIFY(!folder.removeFile(QStringLiteral("../ripwell/Now Playing/a.jpg"), &isJpeg));
        QVERIFY(folder.removeFile(QStringLiteral("a.jpg"), &isJpeg));
        // A file that is already gone counts as removed, as the wanted state is reached.
        QVERIFY(folder.removeFile(QStringLiteral("gone.jpg"), &isJpeg));
        QCOMPARE(namesIn(path),
                 (QStringList{QStringLiteral("folder.jpg"), QStringLiteral("link.jpg"), QStringLiteral("notes.txt")}));
        // Neither the link nor the attempts to remove it have touched the user's folder.
        QCOMPARE(namesIn(m_user), (QStringList{QStringLiteral("Trip"), QStringLiteral("holiday.jpg")}));
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestOwnFolder)
#include "tst_ownfolder.moc"
