/*
 * Runs the stages of a library move against small real folder trees. In most tests fresh() empties
 * folders, put() fills them, makePlan() compares library and destination, perform() copies and
 * checks and returns a Receipt, and removeOriginals() takes the same Plan and Receipt to delete
 * the originals. Between two stages a row changes a file, swaps in a link, cancels the Control or
 * replaces a system call, and the test then compares whole trees with snapshots taken earlier. The
 * table of system calls is shared by the whole process, so cleanup() resets it after every test.
 * Tests that lower a process limit or lock a folder undo that before they assert on the outcome.
 */
#include "librarymove/LibraryMove.h"
#include "librarymove/MoveFiles.h"
#include "MoveFixture.h"
#include "support/WriteLock.h"
#include "library/AlbumStatsFile.h"
#include "library/LibraryManifest.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <csignal>
#include <optional>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace ripwell;
using namespace ripwell::LibraryMove;
using namespace movefixture;

namespace {

// The hexadecimal digits are in upper case on purpose: the same name in lower case is expected not
// to count as a temporary of the move, as a row of housekeepingNames checks.
const QString uuidTemp = QStringLiteral(".ripwell-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

// The start of an AppleDouble companion, as the system writes beside a copied file: the magic
// 00 05 16 07, then the version and the rest of a header.
QByteArray appleDouble()
{
    // The hexadecimal text gives 24 bytes and the zeros 60 more, 84 in all. The first four are
    // what matters to the move: a row of dotUnderscoreFiles expects those four alone to make a
    // companion.
    return QByteArray::fromHex("00051607000200004d6163204f5320582020202000020000") + QByteArray(60, '\0');
}

// Keeps the order of the plan, which planScopes relies on when it compares entries position by
// position.
QStringList paths(const Plan &plan)
{
    QStringList list;
    for (const Entry &entry : plan.entries)
        list.append(entry.relativePath);
    return list;
}

// Runs a step that may throw and hands the Failure back as a value, so a test can put files right
// again before it asserts. An exception of another type is not caught here and still ends the
// test.
std::optional<Failure> failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const Failure &failure) {
        return failure;
    }
    return std::nullopt;
}

// Sets both access and modification time, in whole seconds, and leaves size and content alone. A
// test that calls it therefore shows that the date by itself is enough for a file to count as
// changed.
void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    struct utimbuf times {
        secondsSinceEpoch, secondsSinceEpoch
    };
    ::utime(QFile::encodeName(path).constData(), &times);
}

// Writes a file whose path is given as the file system's bytes, making its folders.
bool putBytes(const QByteArray &path, const QByteArray &content)
{
    // Makes each parent in turn, starting after the leading slash: for "/t/a/1.mp3" the calls are
    // for "/t" and "/t/a". Errors of mkdir are ignored because most parents exist already; if a
    // folder is really lacking, the open below fails.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure just as an error does, since the number written must equal
    // the whole size.
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return written;
}

// Removes a tree whatever bytes its names hold (QDir would not find names that are not UTF-8).
void removeTree(const QByteArray &path)
{
    ::nftw(
        path.constData(),
        [](const char *item, const struct stat *, int type, struct FTW *) {
            // FTW_DEPTH reports a folder after its contents, as FTW_DP, so it is empty when rmdir
            // gets it. FTW_PHYS reports links as themselves, so a link is unlinked and what it
            // leads to stays. A result other than zero ends the walk.
            return type == FTW_DP ? ::rmdir(item) : ::unlink(item);
        },
        16, FTW_DEPTH | FTW_PHYS);
}

std::optional<QByteArray> readBytes(const QByteArray &path)
{
    // With O_NOFOLLOW a link at the last component fails to open and reads as no file. The caller
    // can thus tell a missing file or a link (nothing) from an empty file (an empty array).
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QByteArray content;
    char buffer[4096];
    // One read gives at most 4096 bytes, while the callers read files longer than a block of the
    // move, so the loop goes on until read returns zero or less.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, n);
    ::close(fd);
    return content;
}

// The replaced sync calls receive a bare descriptor, so a file is recognised by its size. This
// works as long as the size belongs to one file of the test; folders are ruled out by the S_ISREG
// test, whatever size they report.
bool isFileOfSize(int fd, qint64 size)
{
    struct stat st { };
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size;
}

// A descriptor carries no path to compare, so device and inode decide whether it is the folder at
// `path`. The inode alone would not do, because two file systems can use the same number. A path
// that does not exist gives false.
bool isFolderAt(int fd, const QString &path)
{
    struct stat st {
    }, there{};
    return ::fstat(fd, &st) == 0 && ::stat(QFile::encodeName(path).constData(), &there) == 0 && S_ISDIR(st.st_mode)
        && st.st_dev == there.st_dev && st.st_ino == there.st_ino;
}

// The path a descriptor was opened with, as the system tells it.
QString pathOf(int fd)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

// Merges runs of one event: "rename", "rename" becomes "rename ×2".
QStringList merged(const QStringList &events)
{
    QStringList result;
    int run = 0;
    for (qsizetype i = 0; i < events.size(); ++i) {
        ++run;
        // An event is written out at the last place of its run. For "rename", "rename", "read
        // back", the first pass counts 1 and moves on, the second counts 2 and appends "rename
        // ×2", and the count starts again at 0 for "read back".
        if (i + 1 < events.size() && events.at(i + 1) == events.at(i))
            continue;
        result.append(run == 1 ? events.at(i) : QStringLiteral("%1 ×%2").arg(events.at(i)).arg(run));
        run = 0;
    }
    return result;
}

// Behaves like a failing system call: -1 as the result, with the cause in errno. The replaced
// calls return through it, and writeBackErrors expects the text of that errno as the reason of the
// Failure.
int failWith(int error)
{
    errno = error;
    return -1;
}

// Whether each file of `originals` (relative path to bytes) exists as a regular file of its own
// in the old or the new folder.
QString firstLost(const QMap<QString, QByteArray> &originals, const QString &oldFolder, const QString &newFolder)
{
    // ownFile() gives nothing for a missing file or one reached through a link, and nothing
    // differs from any content, even an empty one. A file is lost when neither folder holds its
    // exact bytes; the first such path is returned, or an empty string when every original is
    // accounted for.
    for (auto it = originals.cbegin(); it != originals.cend(); ++it)
        if (ownFile(oldFolder, it.key()) != it.value() && ownFile(newFolder, it.key()) != it.value())
            return it.key();
    return {};
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in "_data"
// supplies the rows for the slot of the same name without the ending, and that slot then runs once
// for each row. Helpers such as fresh() stay outside the slots section, or they would be looked at
// as tests.
class TestLibraryMove : public QObject {
    Q_OBJECT

private:
    // Holds what the tests write to disk and is deleted with this object. Folders in it must be
    // writable again by then, which is why locks are taken back first.
    QTemporaryDir m_dir;
    // Serves as the home folder of the process once initTestCase() has set HOME, so the protected
    // folders Music and Documents are these and not the real user's.
    QString m_home;
    // Whether the folder "ReadOnly" could be locked against writing. When it stays false, the
    // read-only row of checkDestination is skipped, because the folder would simply accept the
    // write.
    bool m_canLock = false;

    // Gives an empty folder of this name, with parents made as needed. The rows of one test use
    // the same names again, so what the previous row left has to go first. Other folders under the
    // same parent are not touched.
    QString fresh(const QString &name)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_home = m_dir.path() + QStringLiteral("/home");
        // Set before the first test asks for a folder of the user. With both variables pointing
        // into the temporary folder, Qt finds no user-dirs configuration of the real user there
        // and takes the default names, so "Music" and "Documents" below m_home are the standard
        // folders the rows speak of.
        qputenv("HOME", m_home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home + QStringLiteral("/.config")).toUtf8());
        put(m_home, QStringLiteral("Music/Library/A/01.mp3"), bytes(100));
        QDir().mkpath(m_home + QStringLiteral("/Music/Library/New"));
        // The path of this folder begins with the full path of the library, yet it is not inside
        // it. A check that compared beginnings without the separator would refuse it as a folder
        // inside the library.
        QDir().mkpath(m_home + QStringLiteral("/Music/Library 2"));
        QDir().mkpath(m_home + QStringLiteral("/Music/library"));
        QDir().mkpath(m_home + QStringLiteral("/Elsewhere"));
        QDir().mkpath(m_home + QStringLiteral("/ReadOnly"));
        // The result is kept rather than asserted, so a system that cannot lock a folder loses one
        // row and not the whole test run.
        m_canLock = testsupport::lockAgainstWrites(m_home + QStringLiteral("/ReadOnly"));
        put(m_home, QStringLiteral("a file"), "x");
        QFile::link(m_home + QStringLiteral("/Music/Library"), m_home + QStringLiteral("/Library link"));
        QFile::link(m_home + QStringLiteral("/Music/Library/New"), m_home + QStringLiteral("/New link"));
        // The path looks like an ordinary folder in Music while the target is a system folder.
        // Just the check reads it: its row expects the library to be refused, and no test plans a
        // move from it.
        QFile::link(QStringLiteral("/etc"), m_home + QStringLiteral("/Music/CD Rips"));
        QDir().mkpath(m_home + QStringLiteral("/Documents"));
    }

    // The move's system calls are its own again after every test.
    void cleanup() { LibraryMove::detail::systemCalls() = LibraryMove::detail::SystemCalls{}; }

    // Taken back before m_dir is destroyed, so that the temporary folder can be deleted with
    // everything in it.
    void cleanupTestCase() { testsupport::unlockForWrites(m_home + QStringLiteral("/ReadOnly")); }

    void checkDestination_data()
    {
        // Both paths are relative to m_home, except that a library beginning with a slash is taken
        // as it stands.
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("expected"); // -1: accepted

        const QString lib = QStringLiteral("Music/Library");
        QTest::newRow("sibling folder") << lib << "Elsewhere" << -1;
        QTest::newRow("sibling with the same beginning") << lib << "Music/Library 2" << -1;
        // Needs a disk that tells "Library" from "library", as initTestCase() makes both. On such
        // a disk they are two folders, so a comparison that ignores case would wrongly call them
        // the same.
        QTest::newRow("other letter case on a case-sensitive disk") << lib << "Music/library" << -1;
        QTest::newRow("the library itself") << lib << "Music/Library" << int(FailureCode::sameFolder);
        QTest::newRow("the library through a link") << lib << "Library link" << int(FailureCode::sameFolder);
        QTest::newRow("inside the library") << lib << "Music/Library/New" << int(FailureCode::insideLibrary);
        QTest::newRow("inside through a link") << lib << "New link" << int(FailureCode::insideLibrary);
        QTest::newRow("contains the library") << lib << "Music" << int(FailureCode::containsLibrary);
        // "Gone" is not created anywhere, so this row covers a path with nothing behind it, while
        // the next covers a path with a file behind it. Both give the same code.
        QTest::newRow("missing destination") << lib << "Gone" << int(FailureCode::notAFolder);
        QTest::newRow("a file") << lib << "a file" << int(FailureCode::notAFolder);
        QTest::newRow("read-only") << lib << "ReadOnly" << int(FailureCode::notWritable);
        QTest::newRow("missing library") << "Music/Gone"
                                         << "Elsewhere" << int(FailureCode::sourceMissing);
        QTest::newRow("library is the Music folder") << "Music"
                                                     << "Elsewhere" << int(FailureCode::protectedLibraryFolder);
        // The empty path becomes m_home with a slash after it. The destination lies inside that
        // library, so the row also settles which answer comes first: the protected library is
        // reported, not the destination inside it.
        QTest::newRow("library is the home folder") << ""
                                                    << "Music/Library 2" << int(FailureCode::protectedLibraryFolder);
        // Every folder lies inside the root, so here too the protected folder has to be reported
        // ahead of insideLibrary.
        QTest::newRow("library is the root") << "/"
                                             << "Elsewhere" << int(FailureCode::protectedLibraryFolder);
        QTest::newRow("library is a link to a system folder")
            << "Music/CD Rips"
            << "Elsewhere" << int(FailureCode::protectedLibraryFolder);
        // The library would become the Documents folder, which the next move refuses to move.
        QTest::newRow("destination is the Documents folder")
            << lib << "Documents" << int(FailureCode::protectedDestination);
    }

    // Destinations that only mounts make: each runs where mounts are private to the test.
    void mountedDestinations_data()
    {
        // Names the mount to make; the paths themselves are the same in each row.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("expected");
        QTest::newRow("a drive's top folder") << "drive" << int(FailureCode::protectedDestination);
        // A bind mount shows the library's folder "A" a second time under "mounted/Drive". The two
        // paths have no text in common beyond their parent and no link joins them, so comparing
        // resolved paths would find nothing wrong.
        QTest::newRow("a library folder mounted elsewhere") << "bind" << int(FailureCode::insideLibrary);
        // The destination is one level below the mount point: "Drive/Deeper" is the library's
        // "A/Deeper". Looking at the mount point alone would not be enough to find it.
        QTest::newRow("inside a library folder mounted elsewhere") << "bind inside" << int(FailureCode::insideLibrary);
    }

    void mountedDestinations()
    {
        QFETCH(QString, scenario);
        QFETCH(int, expected);
        const QString lib = fresh(QStringLiteral("mounted/Library"));
        const QString dest = fresh(QStringLiteral("mounted/Drive"));
        put(lib, QStringLiteral("A/Deeper/1.mp3"), "1");
        // The work runs in a forked child, where a failed QVERIFY would not reach this process.
        // Everything it has to say is put into the exit code, and the assertions follow after it
        // has ended.
        const int outcome = inPrivateMounts([&] {
            const QByteArray mountPoint = QFile::encodeName(dest);
            // The drive is an empty tmpfs, so its top folder is the mount point itself. The other
            // two scenarios bind the library's folder "A" to the same place.
            const bool mounted = scenario == QLatin1String("drive")
                ? ::mount("ripwell-test", mountPoint.constData(), "tmpfs", 0, nullptr) == 0
                : ::mount(QFile::encodeName(lib + QStringLiteral("/A")).constData(), mountPoint.constData(), nullptr,
                          MS_BIND, nullptr)
                    == 0;
            // inPrivateMounts() turns 125 into -1, which leads to the skip below and not to a
            // failed row.
            if (!mounted)
                return 125;
            const QString target = scenario == QLatin1String("bind inside") ? dest + QStringLiteral("/Deeper") : dest;
            const auto failure = LibraryMove::checkDestination(url(target), url(lib));
            // Moved up by one so that 0 is free to mean "accepted", even if a code has the value
            // 0. A code of 3 leaves the child as 4 and is turned back into 3 by the comparison
            // below; an accepted destination would come back as -1.
            return failure ? int(failure->code()) + 1 : 0;
        });
        if (outcome < 0)
            QSKIP("folders cannot be mounted here (no mount namespaces)");
        QCOMPARE(outcome - 1, expected);
    }

    // A library folder that is a link into the system's folders gets none of the program's files.
    void systemFolderGetsNoOwnFiles()
    {
        // The link sits in the test's own folder, so its path gives no hint of the system folder
        // it leads to.
        const QString link = m_dir.path() + QStringLiteral("/system link");
        QFile::remove(link);
        QVERIFY(QFile::link(QStringLiteral("/mnt"), link));
        const int outcome = inPrivateMounts([&] {
            // An empty /mnt of this test's own, so that nothing of the system's is touched.
            if (::mount("ripwell-test", "/mnt", "tmpfs", 0, nullptr) != 0)
                return 125;
            // Each broken expectation sets a bit of its own, so the number tells which ones
            // failed: 5 would mean that the manifest's write reported success (1) and that
            // something lies in /mnt (4). The largest sum is 15, which cannot be mistaken for the
            // reserved 125.
            int result = 0;
            if (LibraryManifest{1, {QStringLiteral("A")}}.write(url(link)))
                result |= 1;
            if (AlbumStatsFile::write(AlbumStats{}, url(link)))
                result |= 2;
            // Looks at the folder itself and does not rely on the results of the writes, since a
            // write could report failure and still leave a file. Hidden entries are included
            // because the names of the program's files begin with a dot.
            if (!QDir(QStringLiteral("/mnt")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                result |= 4;
            // The destination is an ordinary folder, so a refusal must come from the library being
            // a link into a system folder.
            const auto failure = LibraryMove::checkDestination(url(m_home + QStringLiteral("/Elsewhere")), url(link));
            if (!failure || failure->code() != FailureCode::protectedLibraryFolder)
                result |= 8;
            return result;
        });
        if (outcome < 0)
            QSKIP("folders cannot be mounted here (no mount namespaces)");
        QCOMPARE(outcome, 0);
    }

    void checkDestination()
    {
        QFETCH(QString, library);
        QFETCH(QString, destination);
        QFETCH(int, expected);
        // Without a lock the folder would be writable and the expected code could not appear, so
        // just this row is skipped.
        if (expected == int(FailureCode::notWritable) && !m_canLock)
            QSKIP("no way to make a folder read-only here");
        const QString libraryPath =
            library.startsWith(QLatin1Char('/')) ? library : m_home + QLatin1Char('/') + library;
        const QString target = m_home + QLatin1Char('/') + destination;
        // Hidden entries are listed as well, so a probe file with a dot at the start of its name
        // would be noticed. For a destination that is missing or a file, both listings are empty
        // and the comparison at the end still holds.
        const QStringList before = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const auto failure = LibraryMove::checkDestination(url(target), url(libraryPath));

        if (expected < 0)
            QVERIFY2(!failure, failure ? qPrintable(failure->message()) : "");
        else {
            // Must come before the next line, which reads the code out of the optional; QVERIFY
            // leaves the test when there is no failure.
            QVERIFY(failure);
            QCOMPARE(int(failure->code()), expected);
        }
        // The write probe leaves nothing behind.
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    void messages_data()
    {
        // A row gives the three parts of a Failure and the full sentence they make. Which parts
        // appear depends on the code: a failed copy shows name and reason, a conflict the name
        // alone, and notWritable neither.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");
        QTest::newRow("copy failed") << int(FailureCode::copyFailed) << "A/01.mp3"
                                     << "No space left on device"
                                     << "“A/01.mp3” couldn’t be copied: No space left on device";
        QTest::newRow("verify failed") << int(FailureCode::verifyFailed) << "A/01.mp3"
                                       << "Input/output error"
                                       << "The copy of “A/01.mp3” couldn’t be checked: Input/output error";
        QTest::newRow("conflict") << int(FailureCode::conflict) << "A/01.mp3"
                                  << ""
                                  << "A different file named “A/01.mp3” is already in that folder. Nothing is ever "
                                     "overwritten, so choose another folder or remove that file.";
        QTest::newRow("library's own file through a link")
            << int(FailureCode::libraryFileThroughLink) << "A/01.mp3"
            << ""
            << "The file at “A/01.mp3” in that folder is your library’s own file, reached through a link. Choose "
               "another folder.";
        QTest::newRow("not writable") << int(FailureCode::notWritable) << ""
                                      << ""
                                      << "This computer can’t write to that folder. Check that the drive is "
                                         "connected and that you have permission to change it.";
    }

    void messages()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        // The column holds the code as a plain int, so it is turned back into a FailureCode here.
        const Failure failure(FailureCode(code), name, reason);
        QCOMPARE(failure.message(), message);
        // what() gives the same sentence as bytes. It has to be UTF-8, or the curly quotation
        // marks and apostrophes would not survive the way back.
        QCOMPARE(QString::fromUtf8(failure.what()), message);
    }

    void failureEquality()
    {
        // Equal code and name, with the reason left out on both sides, make equal failures. The
        // next two lines change one part at a time, the code and then the reason, to show that
        // each of them counts.
        QCOMPARE(Failure(FailureCode::conflict, "a"), Failure(FailureCode::conflict, "a"));
        QVERIFY(!(Failure(FailureCode::conflict, "a") == Failure(FailureCode::changedDuringMove, "a")));
        QVERIFY(!(Failure(FailureCode::copyFailed, "a", "x") == Failure(FailureCode::copyFailed, "a", "y")));
    }

    void housekeepingNames_data()
    {
        // These rows judge the name alone, and no file is made for them. "._01.mp3" passes here by
        // its name, whereas housekeepingItems also looks at what such a file holds.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("housekeeping");
        QTest::newRow("finder file") << ".DS_Store" << true;
        QTest::newRow("localized") << ".localized" << true;
        QTest::newRow("resource fork") << "._01.mp3" << true;
        QTest::newRow("temporary") << uuidTemp << true;
        // The manifest and the statistics begin with ".ripwell" like a temporary, but they are
        // part of the library and have to move with it. If they counted as housekeeping, a move
        // would leave them out.
        QTest::newRow("manifest") << ".ripwell-library.json" << false;
        // The beginning ".ripwell-" is not enough to make a temporary; what follows has to be a
        // UUID. Otherwise a user's file could be cleared away as a leftover.
        QTest::newRow("user's note") << ".ripwell-notes" << false;
        QTest::newRow("lower-case uuid") << uuidTemp.toLower() << false;
        QTest::newRow("statistics") << ".ripwell.json" << false;
    }

    void housekeepingNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, housekeeping);
        QCOMPARE(isHousekeepingName(name), housekeeping);
        // Ties the two functions together: a name the move makes must be one it recognises later.
        // If they drifted apart, leftovers of an interrupted move would be taken for files of the
        // user.
        QVERIFY(isTemporaryName(makeTemporaryName()));
    }

    // One library tree planned in both scopes: which files move, in which order.
    void planScopes_data()
    {
        QTest::addColumn<bool>("albumList");
        // A star frees the entry from its exact position: starred entries are compared as one
        // sorted set, the others one by one.
        QTest::addColumn<QStringList>("expected"); // in plan order; folders in sorted sets marked by '*'
        // With an album list, the empty entry stands for the library's root, of which the
        // statistics, the track and "cover.jpg" are taken. "notes.txt", "Cover.jpg", "folder.jpg"
        // and the folders that are not listed stay out. The albums come in the order A, B although
        // the list names B first, and the manifest comes last.
        QTest::newRow("album list") << true
                                    << QStringList{".ripwell.json",
                                                   "01 Song.MP3",
                                                   "cover.jpg",
                                                   "*A/Album/.hidden",
                                                   "*A/Album/.ripwell-notes",
                                                   "*A/Album/.ripwell.json",
                                                   "*A/Album/._Demos/d.mp3",
                                                   "*A/Album/01.mp3",
                                                   "*A/Single.mp3",
                                                   "B/Album/02.mp3",
                                                   ".ripwell-library.json"};
        // Without an album list every regular file of the tree is taken, in whatever order the
        // folders are read, so all entries have a star. Still absent are ".DS_Store", the
        // companion, the leftover temporary and both links.
        QTest::newRow("whole folder") << false
                                      << QStringList{"*.ripwell-library.json",
                                                     "*.ripwell.json",
                                                     "*01 Song.MP3",
                                                     "*A/Album/.hidden",
                                                     "*A/Album/.ripwell-notes",
                                                     "*A/Album/.ripwell.json",
                                                     "*A/Album/._Demos/d.mp3",
                                                     "*A/Album/01.mp3",
                                                     "*A/Single.mp3",
                                                     "*B/Album/02.mp3",
                                                     "*Cover.jpg",
                                                     "*Outside/o.mp3",
                                                     "*Sub/x.mp3",
                                                     "*cover.jpg",
                                                     "*folder.jpg",
                                                     "*notes.txt"};
    }

    void planScopes()
    {
        QFETCH(bool, albumList);
        QFETCH(QStringList, expected);
        const QString lib = fresh(QStringLiteral("plan/Library"));
        const QString dest = fresh(QStringLiteral("plan/Dest"));
        // Lies beside the library and not in it. The album list below tries to reach it in three
        // ways: by "../Secret", by its absolute path and through the link "Linked".
        const QString outside = fresh(QStringLiteral("plan/Secret"));
        put(outside, QStringLiteral("s.mp3"), "secret");
        // Each file holds its own name as content, so sizes follow the names and a missing or
        // extra entry would show in the byte totals. "cover.jpg" and "Cover.jpg" need a disk that
        // tells letter case apart.
        for (const char *name : {"01 Song.MP3", "cover.jpg", ".ripwell.json", "notes.txt", "Cover.jpg", "folder.jpg",
                                 "Sub/x.mp3", ".ripwell-library.json", "A/Album/01.mp3", "A/Album/.ripwell.json",
                                 "A/Album/.hidden", "A/Album/.DS_Store", "A/Album/._01.mp3", "A/Album/.ripwell-notes",
                                 "A/Album/._Demos/d.mp3", "A/Single.mp3", "B/Album/02.mp3", "Outside/o.mp3"})
            put(lib, QString::fromUtf8(name), QByteArray(name));
        // Overwrites what the loop wrote. With its own name as content the file would not begin
        // like a companion, would count as the user's and would appear in the plan.
        put(lib, QStringLiteral("A/Album/._01.mp3"), appleDouble());
        put(lib, QStringLiteral("A/Album/") + uuidTemp, "leftover");
        // A plan lists files, so an empty folder must not add an entry.
        QDir().mkpath(lib + QStringLiteral("/A/Album/Empty"));
        // This link leads to a file that is planned under its own name, the next one to a folder
        // outside the library. Neither may add an entry.
        QFile::link(lib + QStringLiteral("/A/Album/01.mp3"), lib + QStringLiteral("/A/Album/link.mp3"));
        QFile::link(outside, lib + QStringLiteral("/Linked"));
        // Album entries that leave the library or pass a link name nothing to move.
        const QStringList albums{"B/Album", "",          "A/Album", "A/Album", "A",
                                 "Gone",    "../Secret", outside,   "Linked",  "A/./Album"};
        Control control;
        // No album list means the whole folder; a list limits the plan to those albums and the
        // files that belong to the library itself.
        const Plan plan = makePlan(url(lib), url(dest), albumList ? std::optional(albums) : std::nullopt, control);

        const QStringList planned = paths(plan);
        // Checked first because the loop below reads planned[i] for every expected index; with a
        // shorter plan it would run past the end.
        QCOMPARE(planned.size(), expected.size());
        QStringList sortedSet, plannedSet;
        // In the album list, positions 0 to 2 are fixed, 3 to 8 carry a star, and 9 and 10 are
        // fixed again. The files of "A" may therefore change places among themselves, but must all
        // come before "B/Album/02.mp3", and the manifest must close the list.
        for (int i = 0; i < expected.size(); ++i) {
            if (expected[i].startsWith(QLatin1Char('*'))) {
                sortedSet.append(expected[i].mid(1));
                plannedSet.append(planned[i]);
            } else {
                QCOMPARE(planned[i], expected[i]);
            }
        }
        sortedSet.sort();
        plannedSet.sort();
        QCOMPARE(plannedSet, sortedSet);
        // Added up from the files on disk, independently of the sizes the plan recorded. As the
        // destination is empty, the bytes to copy must come to the same sum.
        qint64 total = 0;
        for (const Entry &entry : plan.entries)
            total += QFileInfo(lib + QLatin1Char('/') + entry.relativePath).size();
        QCOMPARE(plan.totalBytes, total);
        QCOMPARE(plan.bytesToCopy, total);
        QVERIFY(plan.conflicts.isEmpty());
        QVERIFY(!plan.destinationHasItems);
        QVERIFY(plan.availableBytes && *plan.availableBytes > 0);
    }

    void planMeetsDestination()
    {
        const QString lib = fresh(QStringLiteral("meet/Library"));
        const QString dest = fresh(QStringLiteral("meet/Dest"));
        // The destination gets a file of the same 50 bytes in size but with other content. The
        // plan does not report it, as it goes by size; perform() finds the difference later, which
        // is the "conflict" row of performFailures.
        put(lib, QStringLiteral("A/same size.mp3"), bytes(50, 'a'));
        put(lib, QStringLiteral("A/other size.mp3"), bytes(50));
        put(lib, QStringLiteral("A/new.mp3"), bytes(30));
        // Has the same size as the file the destination's link leads to, so size is no reason for
        // a conflict here. The link itself is the reason.
        put(lib, QStringLiteral("A/linked.mp3"), bytes(4));
        put(dest, QStringLiteral("A/same size.mp3"), bytes(50, 'b'));
        put(dest, QStringLiteral("A/other size.mp3"), bytes(49));
        put(dest, QStringLiteral("target.mp3"), bytes(4));
        QFile::link(dest + QStringLiteral("/target.mp3"), dest + QStringLiteral("/A/linked.mp3"));
        Control control;
        const Plan plan = makePlan(url(lib), url(dest), std::nullopt, control);
        QStringList conflicts = plan.conflicts;
        conflicts.sort();
        QCOMPARE(conflicts, (QStringList{"A/linked.mp3", "A/other size.mp3"}));
        QCOMPARE(plan.libraryFileConflicts, QStringList()); // the link leads to a file of the destination
        // Just "A/new.mp3" is left to copy: the file of equal size is taken to be there already,
        // and the two conflicts are not counted.
        QCOMPARE(plan.bytesToCopy, 30);
        // All four files count, whatever the destination holds: 50 + 50 + 30 + 4.
        QCOMPARE(plan.totalBytes, 134);
        QVERIFY(plan.destinationHasItems);
    }

    // What the system or an interrupted move leaves behind: a regular file with such a name, seen
    // the same way whether its folder is named or already open; never a folder or a link.
    void housekeepingItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // "file", "folder" or "link"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("housekeeping");
        QTest::newRow("finder file") << ".DS_Store"
                                     << "file" << QByteArray("x") << true;
        QTest::newRow("temporary of the move") << uuidTemp << "file" << QByteArray("x") << true;
        QTest::newRow("companion") << "._01.mp3"
                                   << "file" << appleDouble() << true;
        // The content begins with the letter "a", not with the magic of a companion, so the name
        // alone must not turn the file into housekeeping.
        QTest::newRow("user's file with a companion's name") << "._notes.flac"
                                                             << "file" << bytes(3000) << false;
        QTest::newRow("user's file") << "01.mp3"
                                     << "file" << QByteArray("x") << false;
        QTest::newRow("folder with a housekeeping name") << ".DS_Store"
                                                         << "folder" << QByteArray() << false;
        QTest::newRow("link with a housekeeping name") << ".DS_Store"
                                                       << "link" << QByteArray() << false;
    }

    void housekeepingItems()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, housekeeping);
        const QString folder = fresh(QStringLiteral("housekeeping"));
        // The target of the link row is a regular file. If the check followed the link it would
        // find a regular file under a housekeeping name, so the row shows that the link itself is
        // what gets judged.
        put(folder, QStringLiteral("target"), "the user's");
        const QString path = folder + QLatin1Char('/') + name;
        if (kind == QLatin1String("file"))
            put(folder, name, content);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(QFile::link(folder + QStringLiteral("/target"), path));
        // Asked once by path and, below, once through an open descriptor of the folder. Both ways
        // must agree, or one part of the move could keep an item that another part deletes.
        QCOMPARE(LibraryMove::detail::isHousekeepingItem(folder, name), housekeeping);
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(LibraryMove::detail::isHousekeepingItemAt(fd, name), housekeeping);
        ::close(fd);
    }

    void destinationHasItems_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<bool>("hasItems");
        QTest::addColumn<QByteArray>("dotUnderscoreContent"); // of the files named "._…"
        QTest::newRow("empty") << QStringList{} << QStringList{} << false << appleDouble();
        // Things the system or an interrupted move left behind do not make a folder occupied, so
        // the destination still counts as empty.
        QTest::newRow("housekeeping only")
            << QStringList{".DS_Store", "._x", uuidTemp} << QStringList{} << false << appleDouble();
        // A manifest marks a library and is no leftover, so a destination holding nothing else
        // already has items.
        QTest::newRow("manifest") << QStringList{".ripwell-library.json"} << QStringList{} << true << appleDouble();
        QTest::newRow("folder with a housekeeping name")
            << QStringList{} << QStringList{"._Demos"} << true << appleDouble();
        QTest::newRow("user's file with a companion's name")
            << QStringList{".DS_Store", "._notes.flac"} << QStringList{} << true << bytes(3000);
    }

    void destinationHasItems()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, dirs);
        QFETCH(bool, hasItems);
        QFETCH(QByteArray, dotUnderscoreContent);
        const QString lib = fresh(QStringLiteral("has/Library"));
        const QString dest = fresh(QStringLiteral("has/Dest"));
        put(lib, QStringLiteral("A/1.mp3"), "1");
        // The row's content goes into files named "._…" and a single "x" into the rest. That lets
        // the same kind of name stand for a companion in one row and for a user's file in another.
        for (const QString &file : files)
            put(dest, file, file.startsWith(QLatin1String("._")) ? dotUnderscoreContent : QByteArray("x"));
        for (const QString &dir : dirs)
            QDir().mkpath(dest + QLatin1Char('/') + dir);
        Control control;
        QCOMPARE(makePlan(url(lib), url(dest), std::nullopt, control).destinationHasItems, hasItems);
    }

    void planWithoutAnyAlbum()
    {
        const QString lib = fresh(QStringLiteral("none/Library"));
        put(lib, QStringLiteral(".ripwell-library.json"), "{}");
        Control control;
        // The one album listed does not exist. The plan must then be empty altogether: the
        // manifest, which otherwise closes an album list, does not move on its own.
        const Plan plan = makePlan(url(lib), url(fresh(QStringLiteral("none/Dest"))), QStringList{"Gone"}, control);
        QVERIFY(plan.entries.isEmpty());
        QCOMPARE(plan.totalBytes, 0);
    }

    void planFailures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("name");
        QTest::newRow("missing library") << "missing" << int(FailureCode::sourceMissing) << "";
        QTest::newRow("stopped") << "stopped" << int(FailureCode::cancelled) << "";
        // The name is the folder that could not be read, relative to the library. The other two
        // failures concern no single item and leave the name empty.
        QTest::newRow("unreadable folder") << "unreadable" << int(FailureCode::unreadable) << "Locked";
    }

    void planFailures()
    {
        QFETCH(QString, scenario);
        QFETCH(int, expected);
        QFETCH(QString, name);
        const QString lib = fresh(QStringLiteral("fail/Library"));
        put(lib, QStringLiteral("A/1.mp3"), "1");
        Control control;
        QUrl source = url(lib);
        if (scenario == QLatin1String("missing"))
            source = url(lib + QStringLiteral("/Gone"));
        // Cancelled before the plan starts, so makePlan() itself has to notice it; perform() is
        // not reached in this test.
        if (scenario == QLatin1String("stopped"))
            control.cancel();
        if (scenario == QLatin1String("unreadable")) {
            // The file goes in before the permissions are taken away, since it could not be
            // written afterwards.
            put(lib, QStringLiteral("Locked/x.mp3"), "x");
            ::chmod(QFile::encodeName(lib + QStringLiteral("/Locked")).constData(), 0);
        }
        const QString dest = fresh(QStringLiteral("fail/Dest"));
        // Declared outside the block because the assertions come after it, when the capabilities
        // are back and the folder can be opened again.
        std::optional<Failure> failure;
        {
            // Root reads any folder: the plan is made as a user would make it.
            const PermissionBitsApply asUser;
            if (scenario == QLatin1String("unreadable")) {
                // Opened, not asked: access() would answer for root with all its capabilities.
                const int folder = ::open(QFile::encodeName(lib + QStringLiteral("/Locked")).constData(),
                                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (folder >= 0)
                    ::close(folder);
                QVERIFY2(folder < 0, "permission bits do not stop this user");
            }
            failure = failureOf([&] { makePlan(source, url(dest), std::nullopt, control); });
        }
        ::chmod(QFile::encodeName(lib + QStringLiteral("/Locked")).constData(), 0755);
        QVERIFY(failure);
        QCOMPARE(int(failure->code()), expected);
        QCOMPARE(failure->name(), name);
    }

    // A copy that fails leaves the destination exactly as it was found.
    void performFailures_data()
    {
        // Names the moment and kind of disturbance; the body of the test looks the scenario up at
        // each stage. The name column is the item the Failure must point to, and it is empty when
        // the user stopped the move.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("name");
        QTest::newRow("same size, other content") << "conflict" << int(FailureCode::conflict) << "B/2.mp3";
        QTest::newRow("changed after planning") << "changed" << int(FailureCode::changedDuringMove) << "B/2.mp3";
        // The change comes after the copy is complete but before it is checked, so the original
        // has to be looked at again then and not just before copying.
        QTest::newRow("changed between copy and check")
            << "changed later" << int(FailureCode::changedDuringMove) << "A/1.mp3";
        QTest::newRow("link where a folder goes") << "link folder" << int(FailureCode::copyFailed) << "B/2.mp3";
        // The program's own file is not the user's concern: the message names its album.
        QTest::newRow("statistics changed after planning")
            << "statistics" << int(FailureCode::changedDuringMove) << "B";
        // The copy is overwritten with other bytes of the same size, so comparing sizes would not
        // find it; the content must be read back.
        QTest::newRow("copy damaged before the check") << "damaged" << int(FailureCode::checksumMismatch) << "A/1.mp3";
        QTest::newRow("stopped at the start") << "stop start" << int(FailureCode::cancelled) << "";
        QTest::newRow("stopped between the phases") << "stop between" << int(FailureCode::cancelled) << "";
        QTest::newRow("stopped inside a large file") << "stop large" << int(FailureCode::cancelled) << "";
    }

    void performFailures()
    {
        QFETCH(QString, scenario);
        QFETCH(int, expected);
        QFETCH(QString, name);
        const QString lib = fresh(QStringLiteral("perform/Library"));
        const QString dest = fresh(QStringLiteral("perform/Dest"));
        // Three full blocks and a remainder of 17 bytes, so copying and checking pass through
        // several blocks and end on an incomplete one.
        put(lib, QStringLiteral("A/1.mp3"), bytes(3 * blockSize + 17));
        put(lib, QStringLiteral("B/2.mp3"), bytes(64, 'c'));
        put(lib, QStringLiteral("C/3.mp3"), bytes(0));
        // Already there and identical: found equal, never touched by the roll-back.
        put(dest, QStringLiteral("C/3.mp3"), bytes(0));
        put(dest, QStringLiteral("Other/keep.mp3"), "keep");
        const QString outside = fresh(QStringLiteral("perform/Outside"));
        if (scenario == QLatin1String("conflict"))
            put(dest, QStringLiteral("B/2.mp3"), bytes(64, 'd'));
        if (scenario == QLatin1String("statistics"))
            put(lib, QStringLiteral("B/.ripwell.json"), "{}");
        if (scenario == QLatin1String("stop large")) // the large file's blocks are the first ones checked
            QFile::remove(lib + QStringLiteral("/B/2.mp3"));
        const auto library = tree(lib);
        Control control;
        const Plan plan = makePlan(url(lib), url(dest), std::nullopt, control);
        // Taken after planning and before the disturbance. What perform() leaves is compared with
        // this state, so files that were there from the start must survive the roll-back too.
        const auto before = tree(dest);
        const auto foldersBefore = folders(dest);
        // Size and content stay as planned and just the date differs. The move must still stop,
        // because it can no longer be sure that this is the file it planned.
        if (scenario == QLatin1String("changed"))
            setModified(lib + QStringLiteral("/B/2.mp3"), 1000);
        if (scenario == QLatin1String("statistics"))
            put(lib, QStringLiteral("B/.ripwell.json"), "{ \"tracks\" : {} }");
        // The link appears where the move wants to make the folder "B". Following it would write
        // "B/2.mp3" into a folder outside the destination.
        if (scenario == QLatin1String("link folder"))
            QFile::link(outside, dest + QStringLiteral("/B"));
        if (scenario == QLatin1String("stop start"))
            control.cancel();
        // The hook runs when copying is done and checking has not begun. By then the copies exist,
        // so stopping here means that all of them have to be taken back.
        if (scenario == QLatin1String("stop between"))
            control.afterCopying = [&] { control.cancel(); };
        if (scenario == QLatin1String("changed later"))
            control.afterCopying = [&] { setModified(lib + QStringLiteral("/A/1.mp3"), 1000); };
        if (scenario == QLatin1String("damaged"))
            control.afterCopying = [&] { put(dest, QStringLiteral("A/1.mp3"), bytes(3 * blockSize + 17, 'z')); };
        // Cancels from inside the report, while the move is at work. Waiting for the verifying
        // phase and for bytes above zero places the stop inside the checking of the large file.
        const ProgressAction progress = [&](const Progress &report) {
            // The first block of the large file in verification reports at once.
            if (scenario == QLatin1String("stop large") && report.phase == Phase::verifying && report.bytesDone > 0)
                control.cancel();
        };

        const auto failure = failureOf([&] { perform(plan, control, progress); });

        QVERIFY(failure);
        QCOMPARE(int(failure->code()), expected);
        QCOMPARE(failure->name(), name);
        // The link must still be there, as the move did not make it. It is removed only after that
        // check, because the snapshot compared below was taken before the link existed.
        if (scenario == QLatin1String("link folder")) {
            QVERIFY(QFileInfo(dest + QStringLiteral("/B")).isSymLink());
            QVERIFY(tree(outside).isEmpty()); // nothing went through the link
            QFile::remove(dest + QStringLiteral("/B"));
        }
        if (scenario != QLatin1String("damaged"))
            QCOMPARE(tree(dest), before);
        // The snapshot holds "C" and "Other", so "A" and "B", which perform() makes for its
        // copies, must be gone again. Comparing files alone would not show an empty folder left
        // behind.
        QCOMPARE(folders(dest), foldersBefore);
        QVERIFY(temporaries(dest).isEmpty());
        if (scenario != QLatin1String("changed") && scenario != QLatin1String("changed later")
            && scenario != QLatin1String("statistics"))
            QCOMPARE(tree(lib), library);
    }

    // A destination that fills up part-way: the write of a copy fails (here by the limit of a
    // file's size, which the kernel enforces as a full disk is: a short write, then an error),
    // the move takes back what it made and every original stays.
    void fullDestination()
    {
        const QString lib = fresh(QStringLiteral("full/Library"));
        const QString dest = fresh(QStringLiteral("full/Dest"));
        // At 100 bytes this file fits under the limit and is copied in full, while the second file
        // goes beyond it. The failure thus arrives with one finished copy in hand, which has to be
        // taken back as well.
        put(lib, QStringLiteral("A/1.mp3"), bytes(100, 'a'));
        put(lib, QStringLiteral("B/2.mp3"), bytes(3 * blockSize + 17, 'b'));
        const auto library = tree(lib);
        Control control;
        // Planned before the limit is set, so that the failure can come from perform() alone.
        const Plan plan = makePlan(url(lib), url(dest), std::nullopt, control);

        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // A write beyond the limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write returns an error that the move can report.
        const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // Lowers just the soft limit. The hard limit stays, so the process may raise the soft one
        // again afterwards without special rights.
        small.rlim_cur = blockSize;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto failure = failureOf([&] { perform(plan, control, {}); });
        // Restored before the first assertion: the limit holds for the whole process, and a test
        // that left early would hand it on to the tests after it.
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &before), 0);
        ::signal(SIGXFSZ, previousSignal);

        QVERIFY(failure);
        QCOMPARE(int(failure->code()), int(FailureCode::copyFailed));
        QCOMPARE(failure->name(), QStringLiteral("B/2.mp3"));
        QVERIFY(tree(dest).isEmpty());
        QVERIFY(temporaries(dest).isEmpty());
        QCOMPARE(tree(lib), library);
    }

    // The same full destination, met by a copy on a thread that ends after it, as a thread of the
    // file queue does. The copy's thread and the hasher it starts share one processor, and the
    // hasher runs at the lowest priority (the copy's thread gives itself back the ordinary one),
    // so the hasher has yet to read the block it was handed when the next write fails: the
    // block's buffer must outlive that read, whether the copy's thread goes on or ends.
    void fullDestinationOnAThreadThatEnds()
    {
        const QString lib = fresh(QStringLiteral("full-thread/Library"));
        const QString dest = fresh(QStringLiteral("full-thread/Dest"));
        // A single file, larger than the limit of one block: the first block can be written and
        // handed to the hasher, and a later write then fails while that block is in use.
        put(lib, QStringLiteral("A/1.mp3"), bytes(3 * blockSize + 17, 'a'));
        const auto library = tree(lib);
        Control planning;
        const Plan plan = makePlan(url(lib), url(dest), std::nullopt, planning);

        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = blockSize;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Blocks as large as the move's go back to the system the moment they are freed, so that
        // a read of a freed buffer faults instead of going unnoticed.
        QCOMPARE(::mallopt(M_MMAP_THRESHOLD, 128 * 1024), 1);
        cpu_set_t oneProcessor;
        CPU_ZERO(&oneProcessor);
        // Processor 0 is the only one in the set. The copying thread applies the set to itself
        // before the hasher starts, and a new thread inherits it.
        CPU_SET(0, &oneProcessor);
        int failed = 0;
        // Which thread runs first is up to the scheduler, so one round proves little. Repeating it
        // makes a read of a freed buffer far more likely to show.
        constexpr int rounds = 20;
        for (int round = 0; round < rounds; ++round) {
            std::optional<Failure> failure;
            std::thread copying([&] {
                ::sched_setaffinity(0, sizeof oneProcessor, &oneProcessor);
                // On Linux a nice value belongs to a thread, and a new thread starts with that of
                // its maker. The hasher begins while this thread is at 19 and stays there when
                // this thread goes back to the value saved here.
                const int ordinary = ::getpriority(PRIO_PROCESS, ::gettid());
                ::setpriority(PRIO_PROCESS, ::gettid(), 19);
                (void)LibraryMove::detail::hasher(); // its thread starts now, at this priority
                ::setpriority(PRIO_PROCESS, ::gettid(), ordinary);
                Control control;
                failure = failureOf([&] { perform(plan, control, {}); });
            });
            // Must come before `failure` is read, as the thread writes it through a reference. It
            // also makes sure that the copying thread has ended before the next round begins.
            copying.join();
            // Counted and not asserted here: leaving the test from inside the loop would keep the
            // lowered limit and the ignored signal for the tests that follow.
            if (failure && failure->code() == FailureCode::copyFailed && failure->name() == QStringLiteral("A/1.mp3"))
                ++failed;
        }
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &before), 0);
        ::signal(SIGXFSZ, previousSignal);

        QCOMPARE(failed, rounds);
        QVERIFY(tree(dest).isEmpty());
        QVERIFY(folders(dest).isEmpty());
        QVERIFY(temporaries(dest).isEmpty());
        QCOMPARE(tree(lib), library);
    }

    // Linux reports a write-back error once, to the first call that asks: whichever call that is,
    // the copy fails, the move takes back what it made and the library is left as it was.
    void writeBackErrors_data()
    {
        // Each fault names the call that reports the error. In every row but "wait" and "start"
        // the sync of the whole file system fails first, which makes the move sync files and
        // folders one by one.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("expected"); // -1: the move succeeds
        QTest::addColumn<QString>("name");
        const int copyFailed = int(FailureCode::copyFailed);
        QTest::newRow("a copy's write-out fails") << "wait" << copyFailed << "B/2.mp3";
        QTest::newRow("starting a copy's write-out fails") << "start" << copyFailed << "B/2.mp3";
        QTest::newRow("file system sync fails, then the copy's own") << "fsync" << copyFailed << "B/2.mp3";
        // A sync of the whole file system can fail because of a file the move has nothing to do
        // with. Each copy is then synced on its own, and as those calls succeed, the move must
        // succeed as well.
        QTest::newRow("file system sync fails for another program's file") << "syncfs" << -1 << "";
        // Syncing a regular file is refused with EINVAL, which is not a write error. The move then
        // asks for a data sync, whose answer decides: it succeeds in this row and fails with EIO
        // in the next.
        QTest::newRow("fsync refused, data sync done") << "einval" << -1 << "";
        QTest::newRow("fsync refused, data sync fails") << "einval eio" << copyFailed << "B/2.mp3";
        QTest::newRow("a folder's sync fails") << "folder" << int(FailureCode::folderNotSaved) << "B";
    }

    void writeBackErrors()
    {
        QFETCH(QString, fault);
        QFETCH(int, expected);
        QFETCH(QString, name);
        const QString lib = fresh(QStringLiteral("write-back/Library"));
        const QString dest = fresh(QStringLiteral("write-back/Dest"));
        const qint64 failing = 5000; // the size of B/2.mp3, the file whose write-back fails
        put(lib, QStringLiteral("A/1.mp3"), bytes(2 * blockSize + 3));
        put(lib, QStringLiteral("B/2.mp3"), bytes(failing, 'c'));
        put(lib, QStringLiteral("C/3.mp3"), bytes(70, 'e'));
        put(dest, QStringLiteral("Other/keep.mp3"), "keep");
        const auto library = tree(lib);
        const auto before = tree(dest);
        const auto foldersBefore = folders(dest);

        LibraryMove::detail::SystemCalls &calls = LibraryMove::detail::systemCalls();
        if (fault == QLatin1String("wait") || fault == QLatin1String("start")) {
            // For "wait" the failing call is the one that carries the wait flag, for "start" the
            // one without it. With "start" this value is 0, and a call that merely begins the
            // write-out gives 0 in the test below and fails, while a call with the wait flag goes
            // through to the system.
            const unsigned failingFlags = fault == QLatin1String("wait") ? SYNC_FILE_RANGE_WAIT_AFTER : 0;
            // Captures copies, because the table keeps this function until cleanup() resets it,
            // which is after the locals of this test are gone.
            calls.syncRange = [=](int fd, off64_t offset, off64_t length, unsigned flags) {
                if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) == failingFlags && isFileOfSize(fd, failing))
                    return failWith(EIO);
                return ::sync_file_range(fd, offset, length, flags);
            };
        } else {
            // With this call failing, the move cannot rely on one sync for everything, and the
            // replaced calls for single files and folders below come into play.
            calls.syncFileSystem = [](int) { return failWith(EIO); };
        }
        if (fault == QLatin1String("fsync"))
            calls.syncFile = [=](int fd) { return isFileOfSize(fd, failing) ? failWith(EIO) : ::fsync(fd); };
        if (fault.startsWith(QLatin1String("einval"))) {
            // Refuses regular files alone. Folders are still synced for real, so the outcome of
            // these rows rests on the files and their data sync.
            calls.syncFile = [](int fd) {
                struct stat st { };
                return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? failWith(EINVAL) : ::fsync(fd);
            };
        }
        if (fault == QLatin1String("einval eio"))
            calls.syncData = [=](int fd) { return isFileOfSize(fd, failing) ? failWith(EIO) : ::fdatasync(fd); };
        if (fault == QLatin1String("folder"))
            calls.syncFile = [=](int fd) {
                return isFolderAt(fd, dest + QStringLiteral("/B")) ? failWith(EIO) : ::fsync(fd);
            };

        Control control;
        const Plan plan = makePlan(url(lib), url(dest), std::nullopt, control);
        const auto failure = failureOf([&] { perform(plan, control, {}); });

        QCOMPARE(failure ? int(failure->code()) : -1, expected);
        // Holds for the rows that succeed too: perform() copies and checks, and deleting originals
        // is left to removeOriginals(), which this test does not call.
        QCOMPARE(tree(lib), library);
        QVERIFY(temporaries(dest).isEmpty());
        if (failure) {
            QCOMPARE(failure->name(), name);
            // The reason must be the system's own text for EIO, so the errno of the failing call
            // has to survive the clean-up that follows it.
            QCOMPARE(failure->reason(), QString::fromLocal8Bit(std::strerror(EIO)));
            // A folder is named as a folder, never as a file that couldn't be copied.
            const bool folderFault = failure->code() == FailureCode::folderNotSaved;
            QCOMPARE(failure->message().startsWith(QStringLiteral("The folder “%1”").arg(name)), folderFault);
            QCOMPARE(tree(dest), before);
            QCOMPARE(folders(dest), foldersBefore);
        } else {
            // After success the destination holds the whole library and, untouched, the file that
            // was there before.
            auto moved = library;
            moved.insert(QStringLiteral("Other/keep.mp3"), "keep");
            QCOMPARE(tree(dest), moved);
        }
    }

    // A copy takes its name only once its bytes are on the device, and the names are on the
    // device before the copies are read back: a power cut never leaves a name of the library on
    // a file that is empty or short.
    void copiesAreDurableBeforeTheyAreNamed_data()
    {
        QTest::addColumn<QString>("scenario");
        // The trace the replaced calls write, with runs of one event merged. "Whole" counts
        // temporaries that already hold the full bytes of a library file, and "named" counts new
        // files under their final names.
        QTest::addColumn<QStringList>("events");
        // Empty where the sync of the file system succeeds. Where it fails, four folders are due:
        // "." gained "A" and "B", "A" gained "Album", "A/Album" two copies and "B" one.
        QTest::addColumn<QStringList>("syncedFolders"); // each on its own, relative; "." the destination
        QTest::newRow("into new folders") << "new"
                                          << QStringList{"sync file system: 3 whole temporaries, 0 named", "rename ×3",
                                                         "sync file system: 0 whole temporaries, 3 named", "read back"}
                                          << QStringList{};
        // "A/Album/1.mp3" is in place with equal content, so two files are copied and renamed, and
        // two new names are counted after the renaming. The finished file is still checked, which
        // makes three verified files in this row as well.
        QTest::newRow("into folders already there, one file in place")
            << "existing"
            << QStringList{"sync file system: 2 whole temporaries, 0 named", "rename ×2",
                           "sync file system: 0 whole temporaries, 2 named", "read back"}
            << QStringList{};
        // Each copy, then each folder that received a name or a new folder, is synced on its own.
        QTest::newRow("file system sync fails")
            << "sync fails"
            << QStringList{"sync file system: 3 whole temporaries, 0 named", "sync file ×3",   "rename ×3",
                           "sync file system: 0 whole temporaries, 3 named", "sync folder ×4", "read back"}
            << QStringList{".", "A", "A/Album", "B"};
    }

    void copiesAreDurableBeforeTheyAreNamed()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, events);
        QFETCH(QStringList, syncedFolders);
        const QString lib = fresh(QStringLiteral("durable/Library"));
        const QString dest = fresh(QStringLiteral("durable/Dest"));
        put(lib, QStringLiteral("A/Album/1.mp3"), bytes(2 * blockSize + 1, '1'));
        put(lib, QStringLiteral("A/Album/2.mp3"), bytes(700, '2'));
        put(lib, QStringLiteral("B/3.mp3"), bytes(300, '3'));
        if (scenario == QLatin1String("existing")) {
            put(dest, QStringLiteral("A/Album/1.mp3"), bytes(2 * blockSize + 1, '1'));
            QDir().mkpath(dest + QStringLiteral("/B"));
        }
        const auto library = tree(lib);
        const auto before = tree(dest);
        // The path the system gives for a descriptor has its links resolved. The destination is
        // resolved in the same way, or the relative paths would not match if the temporary folder
        // itself lies behind a link.
        const QString destPath = QFileInfo(dest).canonicalFilePath();

        QStringList trace;
        QStringList folders;
        LibraryMove::detail::SystemCalls &calls = LibraryMove::detail::systemCalls();
        calls.syncFileSystem = [&](int fd) {
            // What the destination holds when its file system is synced: whole copies under
            // temporary names, and no new file under a name of the library yet.
            int whole = 0, named = 0;
            const auto now = tree(dest);
            for (auto it = now.cbegin(); it != now.cend(); ++it) {
                // A temporary counts when its bytes equal those of a library file. A copy still
                // being written would lower the number and make the trace differ from the expected
                // one.
                if (isTemporaryName(QFileInfo(it.key()).fileName()) && library.values().contains(it.value()))
                    ++whole;
                // Names that were there before the move are left out, so the file already in place
                // does not pass for one that was named too early.
                if (library.contains(it.key()) && !before.contains(it.key()))
                    ++named;
            }
            trace.append(QStringLiteral("sync file system: %1 whole temporaries, %2 named").arg(whole).arg(named));
            // The failing row still records the event first, so the trace shows that this sync was
            // tried before the single ones.
            return scenario == QLatin1String("sync fails") ? failWith(EIO) : ::syncfs(fd);
        };
        calls.renameNoReplace = [&](int folder, const char *from, const char *to) {
            trace.append(QStringLiteral("rename"));
            // RENAME_NOREPLACE makes the kernel refuse when the target name exists, in one step. A
            // check followed by a plain rename would leave a gap in which another program's file
            // could be overwritten.
            return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
        };
        calls.syncFile = [&](int fd) {
            struct stat st { };
            ::fstat(fd, &st);
            if (S_ISDIR(st.st_mode)) {
                trace.append(QStringLiteral("sync folder"));
                // The destination itself comes out as ".", which is how the expected list writes
                // it.
                folders.append(QDir(destPath).relativeFilePath(pathOf(fd)));
            } else {
                trace.append(QStringLiteral("sync file"));
            }
            return ::fsync(fd);
        };
        Control control;
        // The hook marks the moment between the last copy and the first check, so every sync has
        // to stand before this entry in the trace.
        control.afterCopying = [&] { trace.append(QStringLiteral("read back")); };
        const Plan plan = makePlan(url(lib), url(dest), std::nullopt, control);

        const Receipt receipt = perform(plan, control, {});

        QCOMPARE(merged(trace), events);
        folders.sort();
        QCOMPARE(folders, syncedFolders);
        QCOMPARE(receipt.verifiedFiles, 3);
        QCOMPARE(tree(dest), library);
    }

    void performCopiesAndVerifies()
    {
        const QString lib = fresh(QStringLiteral("copy/Library"));
        const QString dest = fresh(QStringLiteral("copy/Dest"));
        // One block and five bytes, so the copy needs a second, short block. The empty file on the
        // next line needs none, and must still be made and verified.
        put(lib, QStringLiteral("A/Album/1.mp3"), bytes(blockSize + 5));
        put(lib, QStringLiteral("A/Album/empty.mp3"), QByteArray());
        put(lib, QStringLiteral("B/2.mp3"), bytes(10, 'q'));
        put(dest, QStringLiteral("B/2.mp3"), bytes(10, 'q'));
        // What an interrupted move left behind is cleared away, a user's look-alike is not.
        put(dest, QStringLiteral("B/") + uuidTemp, "partial");
        put(dest, QStringLiteral("B/.ripwell-notes"), "mine");
        // A date far from the present: if the copy kept its date of writing, the comparison of
        // dates below would fail.
        setModified(lib + QStringLiteral("/A/Album/1.mp3"), 1234567890);
        Control control;
        const Plan plan = makePlan(url(lib), url(dest), std::nullopt, control);
        QList<Progress> reports;
        const Receipt receipt = perform(plan, control, [&](const Progress &p) { reports.append(p); });

        auto expected = tree(lib);
        // Equality with this tree says three things at once: the copies are complete, the
        // look-alike note is still there, and the leftover temporary is gone.
        expected.insert(QStringLiteral("B/.ripwell-notes"), "mine");
        QCOMPARE(tree(dest), expected);
        QCOMPARE(receipt.alreadyPresent, 1);
        // The two new copies and the file that was already there: a file found in place is checked
        // too, as its original is to be deleted on the strength of it.
        QCOMPARE(receipt.verifiedFiles, 3);
        QCOMPARE(receipt.createdFiles.size(), 2);
        // Parents come before their children, and "B" is missing because it existed. The roll-back
        // may remove just what is listed here, so a folder of the user must not get in.
        QCOMPARE(receipt.createdFolders,
                 (QList<QUrl>{url(dest + QStringLiteral("/A")), url(dest + QStringLiteral("/A/Album"))}));
        QCOMPARE(QFileInfo(dest + QStringLiteral("/A/Album/1.mp3")).lastModified(),
                 QFileInfo(lib + QStringLiteral("/A/Album/1.mp3")).lastModified());

        QVERIFY(reports.size() >= 3);
        // The first report comes before any work, with zeros for what is done and the full totals,
        // so a display can show its scale at once.
        QCOMPARE(reports.first(), (Progress{Phase::copying, 0, plan.totalBytes, 0, 3}));
        // Searched from the end, as the reports of the checking phase follow those of copying.
        const auto lastCopy =
            std::find_if(reports.rbegin(), reports.rend(), [](const Progress &p) { return p.phase == Phase::copying; });
        // The file already in place counts as done while copying, in files and in bytes; otherwise
        // the count would end at 2 of 3.
        QCOMPARE(lastCopy->filesDone, 3);
        QCOMPARE(lastCopy->bytesDone, plan.totalBytes);
        QCOMPARE(reports.last(), (Progress{Phase::verifying, plan.totalBytes, plan.totalBytes, 3, 3}));

        // Everything already there: nothing is created, everything is checked.
        const Plan again = makePlan(url(lib), url(dest), std::nullopt, control);
        // An empty function for the progress is accepted, and the Control can be used again as
        // long as it was not cancelled.
        const Receipt second = perform(again, control, {});
        QVERIFY(second.createdFiles.isEmpty() && second.createdFolders.isEmpty());
        QCOMPARE(second.alreadyPresent, 3);
        QCOMPARE(second.verifiedFiles, 3);
    }

    // Two files of the library with the same bytes whose names reach one item of the destination
    // (a link there, or letter case on FAT): one file must not stand for both, or the second
    // original would be deleted with no file of its name left.
    void twoNamesReachingOneItem()
    {
        const QString lib = fresh(QStringLiteral("one item/Library"));
        const QString dest = fresh(QStringLiteral("one item/Dest"));
        put(lib, QStringLiteral("B/2.mp3"), bytes(64, 'c'));
        put(lib, QStringLiteral("D/2.mp3"), bytes(64, 'c'));
        put(dest, QStringLiteral("B/2.mp3"), bytes(64, 'c'));
        // "D" leads to "B", so "D/2.mp3" and "B/2.mp3" are one file of 64 bytes there. Each name
        // taken alone would pass as already present with the right content.
        QVERIFY(QFile::link(dest + QStringLiteral("/B"), dest + QStringLiteral("/D")));
        const auto library = tree(lib);
        const auto before = tree(dest);
        Control control;
        const Plan plan = makePlan(url(lib), url(dest), std::nullopt, control);

        const auto failure = failureOf([&] { perform(plan, control, {}); });

        QVERIFY(failure);
        QCOMPARE(int(failure->code()), int(FailureCode::conflict));
        // Which of the two names comes second depends on the order of the plan, which is not fixed
        // for a whole folder, so either may be reported.
        QVERIFY2(QStringList({"B/2.mp3", "D/2.mp3"}).contains(failure->name()), qPrintable(failure->name()));
        QCOMPARE(tree(dest), before);
        QCOMPARE(tree(lib), library);
    }

    // A destination that leads back into the library through a link holds no copies, however
    // alike its files look: the move stops, and no original goes without a copy of its own. The
    // file in the way is the library's own, and the user is told so rather than to remove it.
    void linksBackToTheLibrary_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("albumsOnly");
        QTest::addColumn<int>("expected"); // -1: the move ends without a failure
        // Six scenarios in two scopes make twelve rows, since the two kinds of plan collect their
        // entries differently and both must notice the link.
        for (const bool albumsOnly : {false, true}) {
            const char *scope = albumsOnly ? "albums only" : "whole folder";
            const int conflict = int(FailureCode::libraryFileThroughLink);
            QTest::addRow("artist folder links to the old one, %s", scope) << "artist" << albumsOnly << conflict;
            QTest::addRow("album folder links to the old one, %s", scope) << "album" << albumsOnly << conflict;
            QTest::addRow("a file is the original under a second name, %s", scope)
                << "hard link" << albumsOnly << conflict;
            QTest::addRow("link put in place after planning, %s", scope) << "after plan" << albumsOnly << conflict;
            QTest::addRow("copies swapped for a link before the check, %s", scope)
                << "before check" << albumsOnly << conflict;
            // perform() has finished by then, so there is no failure to expect. It falls to
            // removeOriginals() to look at the copies again and keep the originals.
            QTest::addRow("copies swapped for a link before the removal, %s", scope)
                << "before removal" << albumsOnly << -1;
        }
    }

    void linksBackToTheLibrary()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, albumsOnly);
        QFETCH(int, expected);
        const QString lib = fresh(QStringLiteral("links/Old"));
        const QString dest = fresh(QStringLiteral("links/New"));
        put(lib, QStringLiteral("Artist/Album/01.mp3"), bytes(3000));
        put(lib, QStringLiteral("Artist/Album/02.mp3"), bytes(blockSize + 9, 'e'));
        put(lib, QStringLiteral("Artist/Album/.ripwell.json"), "{}");
        put(lib, QStringLiteral(".ripwell-library.json"), "{}");
        const auto originals = tree(lib);
        const QString oldArtist = lib + QStringLiteral("/Artist");
        const QString newArtist = dest + QStringLiteral("/Artist");
        // Puts the real copies aside and a link to the old artist folder in their place. Paths
        // below "Artist" in the destination then show the library's own files, with the right
        // size, date and bytes. It serves as a hook in one scenario and is called directly in
        // another.
        const auto swapInLink = [&] {
            QDir().rename(newArtist, dest + QStringLiteral("/Artist aside"));
            QFile::link(oldArtist, newArtist);
        };
        if (scenario == QLatin1String("artist"))
            QVERIFY(QFile::link(oldArtist, newArtist));
        if (scenario == QLatin1String("album")) {
            QDir().mkpath(newArtist);
            QVERIFY(QFile::link(oldArtist + QStringLiteral("/Album"), newArtist + QStringLiteral("/Album")));
        }
        // A second name for the same file, with no symbolic link anywhere on the path. The name,
        // the size and the content all fit, so the file's identity has to tell that this is the
        // original and not a copy.
        if (scenario == QLatin1String("hard link")) {
            QDir().mkpath(newArtist + QStringLiteral("/Album"));
            QCOMPARE(::link(QFile::encodeName(oldArtist + QStringLiteral("/Album/01.mp3")).constData(),
                            QFile::encodeName(newArtist + QStringLiteral("/Album/01.mp3")).constData()),
                     0);
        }
        Control control;
        const Plan plan = makePlan(url(lib), url(dest),
                                   albumsOnly ? std::optional(QStringList{"Artist/Album"}) : std::nullopt, control);
        if (scenario == QLatin1String("artist") || scenario == QLatin1String("album")
            || scenario == QLatin1String("hard link")) {
            // In these three scenarios the link exists before planning, so the plan already
            // reports it. Both lists must be equal, so that the user hears of the library's own
            // file and is not told to remove it.
            QVERIFY(plan.conflicts.contains(QStringLiteral("Artist/Album/01.mp3")));
            QCOMPARE(plan.libraryFileConflicts, plan.conflicts);
        }
        if (scenario == QLatin1String("after plan"))
            QVERIFY(QFile::link(oldArtist, newArtist));
        if (scenario == QLatin1String("before check"))
            control.afterCopying = swapInLink;

        // Filled inside the lambda when perform() returns. If it throws, the receipt stays empty,
        // and removeOriginals() is not called with it.
        Receipt receipt;
        std::optional<Failure> failure = failureOf([&] { receipt = perform(plan, control, {}); });
        std::optional<Removal> removal;
        if (!failure) {
            if (scenario == QLatin1String("before removal"))
                swapInLink();
            removal = removeOriginals(plan, receipt, {});
        }

        QCOMPARE(failure ? int(failure->code()) : -1, expected);
        // Checked whether the move failed or not. The test's own rule is that each original keeps
        // a regular file with its bytes, reached without a link, in one folder or the other.
        const QString lost = firstLost(originals, lib, dest);
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("no file of its own left for ") + lost));
        if (removal)
            QVERIFY(removal->kept.contains(QStringLiteral("Artist/Album/01.mp3")));
        // Looks in the library and not in the destination: a copy written through the link would
        // have put its temporary file there.
        QVERIFY(temporaries(lib).isEmpty());
    }

    // Names that are not UTF-8 move as the very bytes they are.
    void namesThatAreNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("relative");
        QTest::addColumn<bool>("albumsOnly");
        // \xf6 alone is not valid UTF-8. In a C++ string a hexadecimal escape runs on as long as
        // hexadecimal digits follow, so the character after it has to be another one, such as the
        // "r" here.
        QTest::newRow("file name, whole folder") << QByteArray("Artist/Album/Bj\xf6rk.flac") << false;
        QTest::newRow("folder name, whole folder") << QByteArray("Bj\xf6rk/Debut/01 \xe9t\xe9.flac") << false;
        QTest::newRow("file name, albums only") << QByteArray("Artist/Album/Bj\xf6rk.flac") << true;
        // Other names a program may take for something else.
        QTest::newRow("line break") << QByteArray("Artist/Album/01\nTwo.flac") << false;
        QTest::newRow("leading dash") << QByteArray("-Artist/-Album/-01.flac") << false;
        // 250 letters and the five of ".flac" make 255 bytes, the longest name common Linux file
        // systems take. A temporary name built by adding to this one would not fit.
        QTest::newRow("longest name") << "Artist/Album/" + QByteArray(250, 'x') + ".flac" << false;
        QTest::newRow("longest name, albums only") << "Artist/Album/" + QByteArray(250, 'y') + ".flac" << true;
    }

    // Names the library move carries by their bytes, whatever they hold (not UTF-8, a line
    // break, a leading dash, the longest name a folder takes): every file arrives and only then
    // goes.
    void namesThatAreNotUtf8()
    {
        QFETCH(QByteArray, relative);
        QFETCH(bool, albumsOnly);
        // fresh() could not empty the folder if an earlier row had stopped half-way, as it uses
        // QDir. The same call at the end keeps such names from hindering the removal of m_dir.
        removeTree(QFile::encodeName(m_dir.path() + QStringLiteral("/bytes")));
        const QString lib = fresh(QStringLiteral("bytes/Library"));
        const QString dest = fresh(QStringLiteral("bytes/Dest"));
        const QByteArray content = bytes(blockSize + 77, 'n');
        // The path is put together from bytes. Passing the name through a QString here could
        // already change it, and the test would then move some other name.
        QVERIFY(putBytes(QFile::encodeName(lib) + '/' + relative, content));
        put(lib, QStringLiteral("Artist/Album/01.flac"), "plain");
        Control control;
        const Plan plan = makePlan(url(lib), url(dest),
                                   albumsOnly ? std::optional(QStringList{"Artist/Album"}) : std::nullopt, control);
        // The odd name and the plain file beside it or in its own album. A name lost while the
        // folder was read would show here, before anything is deleted.
        QCOMPARE(plan.entries.size(), 2);
        const Receipt receipt = perform(plan, control, {});
        const Removal removal = removeOriginals(plan, receipt, {});

        // Read back by the exact bytes as well, so a copy under a repaired or replaced name would
        // be found missing.
        QCOMPARE(readBytes(QFile::encodeName(dest) + '/' + relative), std::optional(content));
        QCOMPARE(readBytes(QFile::encodeName(lib) + '/' + relative), std::nullopt);
        QCOMPARE(removal.removed, 2);
        QVERIFY(removal.kept.isEmpty());
        removeTree(QFile::encodeName(m_dir.path() + QStringLiteral("/bytes")));
    }

    // A "._" file is the system's companion of another file only when it holds one; any other
    // file of that name is the user's and moves like every other file, never deleted uncopied.
    void dotUnderscoreFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("companion");
        QTest::newRow("companion of a track") << appleDouble() << true;
        // Four bytes are the shortest content that counts as a companion. Three bytes of the
        // magic, or the magic one byte further in, leave the file to the user, as the last rows
        // show.
        QTest::newRow("companion header alone") << QByteArray::fromHex("00051607") << true;
        QTest::newRow("user's file") << bytes(3000) << false;
        QTest::newRow("user's empty file") << QByteArray() << false;
        QTest::newRow("shorter than the magic") << QByteArray::fromHex("000516") << false;
        QTest::newRow("magic further in") << QByteArray::fromHex("0000051607") << false;
    }

    void dotUnderscoreFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, companion);
        const QString lib = fresh(QStringLiteral("dot underscore/Library"));
        const QString dest = fresh(QStringLiteral("dot underscore/Dest"));
        put(lib, QStringLiteral("A/Album/01.flac"), bytes(5000, 'f'));
        put(lib, QStringLiteral("A/Album/._notes.flac"), content);
        Control control;
        const Plan plan = makePlan(url(lib), url(dest), std::nullopt, control);
        // The decision is made while planning: a companion gets no entry, and any other content
        // makes the file an entry like the track beside it.
        QCOMPARE(paths(plan).contains(QStringLiteral("A/Album/._notes.flac")), !companion);
        const Receipt receipt = perform(plan, control, {});
        const Removal removal = removeOriginals(plan, receipt, {});

        QVERIFY(removal.kept.isEmpty());
        // A companion is deleted with its folder but not counted, so the number is 1 for the track
        // alone and 2 when the user's file moved too.
        QCOMPARE(removal.removed, companion ? 1 : 2);
        QVERIFY(!removal.folderRemains);
        // A companion goes with its folder; a user's file is in the new folder, as it was.
        QCOMPARE(ownFile(dest, QStringLiteral("A/Album/._notes.flac")),
                 companion ? std::nullopt : std::optional(content));
        QCOMPARE(tree(dest).value(QStringLiteral("A/Album/01.flac")), bytes(5000, 'f'));
    }

    // Two names of one file in the library: deleting the first changes what the second looks
    // like to the system (its change time), not what it holds, so both names move.
    void hardLinksMoveUnderEveryName()
    {
        const QString lib = fresh(QStringLiteral("hard links/Library"));
        const QString dest = fresh(QStringLiteral("hard links/Dest"));
        put(lib, QStringLiteral("A/1.mp3"), bytes(5000, 'h'));
        // ::link makes no folders, so "B" has to exist first.
        QDir().mkpath(lib + QStringLiteral("/B"));
        QCOMPARE(::link(QFile::encodeName(lib + QStringLiteral("/A/1.mp3")).constData(),
                        QFile::encodeName(lib + QStringLiteral("/B/1 again.mp3")).constData()),
                 0);
        const auto originals = tree(lib);
        Control control;
        const Plan plan = makePlan(url(lib), url(dest), std::nullopt, control);
        const Receipt receipt = perform(plan, control, {});
        const Removal removal = removeOriginals(plan, receipt, {});

        QCOMPARE(removal.kept, QStringList());
        // One file on disk, but two entries and two names to delete. A check that treated a new
        // change time as an edit would keep the second name.
        QCOMPARE(removal.removed, 2);
        QVERIFY(!removal.folderRemains);
        QCOMPARE(tree(dest), originals);
    }

    void rollBackKeepsWhatArrived()
    {
        const QString dest = fresh(QStringLiteral("rollback"));
        // The one file the roll-back is told to delete. What else lies in these folders arrived by
        // other hands, and decides which folders may go.
        put(dest, QStringLiteral("A/Album/1.mp3"), "1");
        put(dest, QStringLiteral("A/Album/.DS_Store"), "finder");
        put(dest, QStringLiteral("B/user.mp3"), "user");
        put(dest, QStringLiteral("A/Album/._1.mp3"), appleDouble());
        QDir().mkpath(dest + QStringLiteral("/C/._Demos"));
        put(dest, QStringLiteral("D/._notes.flac"), "the user's, whatever its name");
        // The folders are given with parents first, yet "A" can be removed only after "A/Album".
        // The order of removal must therefore come from the roll-back itself and not from the
        // list.
        rollBack({url(dest + QStringLiteral("/A/Album/1.mp3"))},
                 {url(dest + QStringLiteral("/A")), url(dest + QStringLiteral("/A/Album")),
                  url(dest + QStringLiteral("/B")), url(dest + QStringLiteral("/C")),
                  url(dest + QStringLiteral("/D"))});
        // "A" goes, since after its track just a ".DS_Store" and a companion were left. "B" holds
        // a user's file, "C" a folder that merely has a housekeeping name, and "D" a "._" file
        // without the magic, so those three stay.
        QCOMPARE(folders(dest), (QStringList{"B", "C", "C/._Demos", "D"}));
        QCOMPARE(tree(dest).keys(), (QStringList{"B/user.mp3", "D/._notes.flac"}));
    }

    void removal_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("folderRemains");
        // Three tracks and the manifest make four. The ".DS_Store" goes with its folder and is not
        // counted.
        QTest::newRow("all unchanged") << "" << 4 << QStringList{} << false;
        // "notes.txt" is outside the album list, so it is neither removed nor reported as kept; it
        // shows by the folder remaining.
        QTest::newRow("user's file at the root") << "root file" << 4 << QStringList{} << true;
        QTest::newRow("edited after planning") << "edited" << 3 << QStringList{"A/Album/2.mp3"} << true;
        // The file is listed as kept because the move did not delete it, though it no longer
        // exists. Nothing else is left in the library, so the folder still goes.
        QTest::newRow("deleted after planning") << "deleted" << 3 << QStringList{"A/Album/2.mp3"} << false;
        // Size and date match the plan, so the identity of the file has to tell that other bytes
        // now stand under this name.
        QTest::newRow("replaced with the same size and date")
            << "replaced" << 3 << QStringList{"A/Album/2.mp3"} << true;
        QTest::newRow("copy gone from the destination") << "copy gone" << 3 << QStringList{"A/Album/2.mp3"} << true;
        // Another program puts a different file of the same size and date in place of a proved
        // copy, or rewrites the copy itself: the original is the only file with its bytes.
        QTest::newRow("copy replaced with the same size and date")
            << "copy replaced" << 3 << QStringList{"A/Album/2.mp3"} << true;
        QTest::newRow("copy rewritten with the same size and date")
            << "copy rewritten" << 3 << QStringList{"A/Album/2.mp3"} << true;
        QTest::newRow("read-only library")
            << "read-only" << 0 << QStringList{".ripwell-library.json", "A/Album/1.mp3", "A/Album/2.mp3", "B/3.mp3"}
            << true;
    }

    void removal()
    {
        QFETCH(QString, scenario);
        QFETCH(int, removed);
        QFETCH(QStringList, kept);
        QFETCH(bool, folderRemains);
        const QString lib = fresh(QStringLiteral("remove/Library"));
        const QString dest = fresh(QStringLiteral("remove/Dest"));
        put(lib, QStringLiteral("A/Album/1.mp3"), "1");
        // The scenarios work on this file. Its two bytes are replaced by two others each time, so
        // its size does not give the change away.
        put(lib, QStringLiteral("A/Album/2.mp3"), "22");
        put(lib, QStringLiteral("A/Album/.DS_Store"), "finder");
        put(lib, QStringLiteral("B/3.mp3"), "333");
        put(lib, QStringLiteral(".ripwell-library.json"), "{}");
        if (scenario == QLatin1String("root file"))
            put(lib, QStringLiteral("notes.txt"), "mine");
        Control control;
        // The empty entry stands for the library's root. There is no track at the root, and with
        // "notes.txt" present it is still not among the planned files.
        const QStringList albums{"", "A/Album", "B"};
        const Plan plan = makePlan(url(lib), url(dest), albums, control);
        const Receipt receipt = perform(plan, control, {});

        const QString two = lib + QStringLiteral("/A/Album/2.mp3");
        if (scenario == QLatin1String("edited"))
            put(lib, QStringLiteral("A/Album/2.mp3"), "2x");
        if (scenario == QLatin1String("deleted"))
            QFile::remove(two);
        if (scenario == QLatin1String("replaced")) {
            const QDateTime date = QFileInfo(two).lastModified();
            QFile::remove(two);
            put(lib, QStringLiteral("A/Album/2.mp3"), "xx");
            // The first time, that of access, is left as it is; the second is filled in below.
            // Using a timespec carries the date to the nanosecond, where whole seconds would
            // already look like a change.
            struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
            struct stat st { };
            ::stat(QFile::encodeName(dest + QStringLiteral("/A/Album/2.mp3")).constData(), &st);
            times[1] = st.st_mtim; // the copy kept the original's date
            ::utimensat(AT_FDCWD, QFile::encodeName(two).constData(), times, 0);
            // Makes sure the scenario is what its name says: if the date differed here, the row
            // would pass for the wrong reason.
            QCOMPARE(QFileInfo(two).lastModified(), date);
        }
        if (scenario == QLatin1String("copy gone"))
            QFile::remove(dest + QStringLiteral("/A/Album/2.mp3"));
        if (scenario == QLatin1String("copy replaced") || scenario == QLatin1String("copy rewritten")) {
            const QByteArray copyPath = QFile::encodeName(dest + QStringLiteral("/A/Album/2.mp3"));
            // Read before the copy is touched, as its date is put back afterwards. The date is the
            // same again in both scenarios, so the move cannot rely on it.
            struct stat proved { };
            QCOMPARE(::stat(copyPath.constData(), &proved), 0);
            // Removing the name first makes a new file take its place. In the "rewritten" scenario
            // the existing name is written again without that step.
            if (scenario == QLatin1String("copy replaced"))
                QCOMPARE(::unlink(copyPath.constData()), 0);
            put(dest, QStringLiteral("A/Album/2.mp3"), "xx");
            const struct timespec times[2] = {{0, UTIME_OMIT}, proved.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, copyPath.constData(), times, 0), 0);
        }
        // Deleting a file needs write access to the folder that holds it, so these are the three
        // folders with planned files in them. "A" itself holds none.
        const QStringList libraryFolders{lib, lib + QStringLiteral("/A/Album"), lib + QStringLiteral("/B")};
        if (scenario == QLatin1String("read-only")) {
            for (const QString &folder : libraryFolders)
                if (!testsupport::lockAgainstWrites(folder)) {
                    testsupport::unlockForWrites(folder);
                    QSKIP("no way to make a folder read-only here");
                }
        }
        QList<Progress> reports;
        const Removal result = removeOriginals(plan, receipt, [&](const Progress &p) { reports.append(p); });
        if (scenario == QLatin1String("read-only"))
            for (const QString &folder : libraryFolders)
                testsupport::unlockForWrites(folder);

        QCOMPARE(result.removed, removed);
        // The order in which kept files are reported is not part of the check, so the list is
        // sorted to match the rows.
        QStringList keptSorted = result.kept;
        keptSorted.sort();
        QCOMPARE(keptSorted, kept);
        QCOMPARE(result.folderRemains, folderRemains);
        // Compares the answer with the disk: the folder must be there exactly when the result says
        // it remains.
        QCOMPARE(QFileInfo::exists(lib), folderRemains);
        if (removed > 0) {
            QCOMPARE(reports.first().phase, Phase::removing);
            // The total counts every planned file, also in the rows where one of them is kept in
            // the end.
            QCOMPARE(reports.first().filesTotal, 4);
            QVERIFY(reports.first().filesDone >= 1);
        }
        // The "deleted" row is left out because its kept file was removed by the test itself. In
        // the other rows a kept original must really be there.
        if (!kept.isEmpty() && scenario != QLatin1String("deleted"))
            for (const QString &path : kept)
                QVERIFY(QFileInfo::exists(lib + QLatin1Char('/') + path));
        if (scenario == QLatin1String("root file"))
            QCOMPARE(tree(lib).keys(), QStringList{"notes.txt"});
    }

    // Entries of the album list are outside input: nothing outside the library is copied or
    // deleted because of them.
    void hostileAlbumListMovesNothingOutside()
    {
        const QString lib = fresh(QStringLiteral("hostile/Music/Library"));
        const QString dest = fresh(QStringLiteral("hostile/Dest"));
        // Lies next to the library, so "../x" and "Album/../../x" both lead to it: the second goes
        // through "Album" back to the library and from there one level up. If either entry were
        // followed, "keep.mp3" would be copied and then deleted.
        const QString outside = fresh(QStringLiteral("hostile/Music/x"));
        const QString linked = fresh(QStringLiteral("hostile/Linked"));
        put(outside, QStringLiteral("keep.mp3"), "outside");
        put(linked, QStringLiteral("keep.mp3"), "linked");
        // Inside the library by its name, outside it by its target. The entry "Linked Album" must
        // not carry the move through it.
        QFile::link(linked, lib + QStringLiteral("/Linked Album"));
        put(lib, QStringLiteral("Album/1.mp3"), "1");
        put(lib, QStringLiteral(".ripwell-library.json"), "{}");
        Control control;
        const Plan plan = makePlan(url(lib), url(dest),
                                   QStringList{"../x", "/etc", "Linked Album", "Album/../../x", "Album"}, control);
        const Receipt receipt = perform(plan, control, {});
        removeOriginals(plan, receipt, {});
        // Of the five entries one is left, "Album", and with it the manifest.
        QCOMPARE(tree(dest).keys(), (QStringList{".ripwell-library.json", "Album/1.mp3"}));
        QCOMPARE(tree(outside).keys(), QStringList{"keep.mp3"});
        QCOMPARE(tree(linked).keys(), QStringList{"keep.mp3"});
        // The link is an item the move did not plan, so clearing the library must leave it in
        // place, as it would a file of the user.
        QVERIFY(QFileInfo(lib + QStringLiteral("/Linked Album")).isSymLink());
    }

    void deepestFirst()
    {
        // Depth counts the parts of a path, so "/a/b/c" comes first and "/a" last although it was
        // given first. With this order a folder's turn comes after those inside it, when it can be
        // empty.
        QCOMPARE(sortDeepestFirst({"/a", "/a/b/c", "/a/b", "/x/y"}), (QStringList{"/a/b/c", "/a/b", "/x/y", "/a"}));
    }
};

// Makes a main function with a core application, so the tests run without a display. The class is
// defined in this source file, so the output of moc has to be included below it.
QTEST_GUILESS_MAIN(TestLibraryMove)
#include "tst_librarymove.moc"
