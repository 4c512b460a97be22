/*
 * Exercises the library scanner against real files in a temporary folder that init() replaces
 * before each test function and each data row. The listing tests build a tree, run list() or
 * listFolders() on it and compare folder keys, file names and the count kept by Activity. The
 * isCurrent tests work in memory, setting a stored album against a list of FileInfo. The reading
 * tests write encoded files, describe them with infoFor() as a listing would, and hand them to
 * readAlbum() together with m_store, which takes the covers. POSIX calls and inotify make or
 * observe what Qt does not offer, such as FIFOs and closes after writing.
 */
#include "library/EncoderCheck.h"
#include "library/LibraryFolder.h"
#include "library/LibraryManifest.h"
#include "library/LibraryPaths.h"
#include "library/WholeFile.h"
#include "support/EncodedFileFixture.h"
#include "support/HostileFiles.h"
#include "support/SolidImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QCoroTask>

#include <taglib/mpegfile.h>

#include <atomic>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;
using namespace ripwell::LibraryScanner;
using ripwell::testsupport::EncodedFileFixture;
using ripwell::testsupport::solidImage;

namespace {

// Creates the parent folders first, so a test can name a file several levels down in one call.
// Existing content is replaced. The file is closed on return, so its size and time are settled
// before infoFor() or a listing looks at it. QVERIFY2 in a helper records the failure but returns
// from the helper alone; the calling test goes on.
void touchFile(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

// Sorting takes the directory's own order out of the comparison. QString sorts by code unit, upper
// case before lower, so expected lists have to be written that way: "TRACK.MP3", "a.m4a",
// "song.Flac".
QStringList namesIn(const QList<FileInfo> &files)
{
    QStringList names;
    for (const FileInfo &file : files)
        names << decodedPath(file.name);
    names.sort();
    return names;
}

// Sorted so that tests can compare against a literal list. The library folder itself has the empty
// string as its key, which sorts first.
QStringList sortedKeys(const Listing &listing)
{
    QStringList keys = listing.folders.keys();
    keys.sort();
    return keys;
}

// Builds by hand the record a listing yields, so that readAlbum() can be tested without a scan.
// The time is taken in whole milliseconds since the Unix epoch, turned into seconds and shifted by
// referenceDateOffset, the scale FileInfo::modified uses.
FileInfo infoFor(const QString &path)
{
    const QFileInfo info(path);
    return FileInfo{QFile::encodeName(info.fileName()), info.size(),
                    info.lastModified().toMSecsSinceEpoch() / 1000.0 - referenceDateOffset};
}

// Removes a tree too deep for path-based removal, one level at a time from the bottom.
void removeDeepTree(const QString &path)
{
    // One descriptor per level stays open on the way down, so each folder can later be reached
    // from its parent without a long path. For the tree with 300 nested levels that is 301 at
    // once. The names "d" and "track.mp3" must match those used by
    // deepFolderTreeIsListedToALimit().
    std::vector<int> fds{::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY)};
    while (fds.back() >= 0) {
        ::unlinkat(fds.back(), "track.mp3", 0);
        // At the deepest level there is no "d", so openat() gives -1; that value lands in the
        // vector and ends the loop.
        fds.push_back(::openat(fds.back(), "d", O_RDONLY | O_DIRECTORY));
    }
    // Drops the -1 that ended the descent, or that a failed first open() left as the sole entry.
    fds.pop_back();
    // Going back up, the child "d" is already empty when its parent removes it. At the deepest
    // level that call finds nothing, and its result is ignored. The top folder itself is left,
    // empty, for QTemporaryDir.
    while (!fds.empty()) {
        ::unlinkat(fds.back(), "d", AT_REMOVEDIR);
        ::close(fds.back());
        fds.pop_back();
    }
}

// Writes the lowest byte first: 300 (0x12C) becomes 2C 01 00 00. The lengths inside a Vorbis
// comment block use this order, while FLAC's own block headers have the highest byte first.
void appendLE32(QByteArray &bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char(value >> shift);
}

// A FLAC file of stream information and the given Vorbis comments ("KEY=value"), no audio.
QByteArray flacWithComments(const QList<QByteArray> &fields)
{
    // The stream information block has a fixed length of 34 bytes: 4 for block sizes, 6 for frame
    // sizes, 8 packed and 16 for the checksum. Parsers reject or misread other lengths, so a
    // change here has to keep the sum.
    QByteArray streamInfo;
    streamInfo += QByteArray::fromHex("10001000"); // block sizes 4096 … 4096
    streamInfo += QByteArray(6, '\0');             // frame sizes unknown
    // 44,100 Hz, 2 channels, 16 bits, 44,100 samples.
    const quint64 packed = (quint64(44100) << 44) | (quint64(1) << 41) | (quint64(15) << 36) | 44100;
    // Highest byte first. In the packed value the channel count and sample width are stored less
    // one, hence 1 for two channels and 15 for 16 bits; the sample total takes the low 36 bits.
    for (int shift = 56; shift >= 0; shift -= 8)
        streamInfo += char(packed >> shift);
    streamInfo += QByteArray(16, '\0'); // no MD5

    // The block starts with a vendor string, here the single letter x, followed by the number of
    // fields and then each field behind its own length.
    QByteArray comments;
    appendLE32(comments, 1);
    comments += 'x';
    appendLE32(comments, quint32(fields.size()));
    // A field without a value is still written: "TITLE=" takes a length of 6 and six bytes. That
    // keeps an empty title distinct from an absent one in the file, which
    // emptyFlacTitleStaysEmpty() depends on.
    for (const QByteArray &field : fields) {
        appendLE32(comments, quint32(field.size()));
        comments += field;
    }
    // After the marker, each block has a type byte and a three-byte length. Type 0 is stream
    // information, and its 34 bytes fit the last length byte, so the two above it are zero.
    QByteArray file("fLaC");
    file += char(0);
    file += char(0);
    file += char(0);
    file += char(streamInfo.size());
    file += streamInfo;
    file += char(0x84); // the last block: Vorbis comments
    // A 24-bit length, highest byte first; 300 bytes of comments would give 00 01 2C. It has to
    // count the vendor string and the length fields as well as the text.
    file += char(comments.size() >> 16);
    file += char(comments.size() >> 8);
    file += char(comments.size());
    file += comments;
    return file;
}

// Counts the files in the watched folders that were closed after being opened for writing: what
// sync and backup tools take for a change. The kernel queues the event at the close itself.
class WriteWatch {
public:
    // Non-blocking, because closedAfterWriting() reads until the queue is empty; on a blocking
    // descriptor that last read() would wait for an event that may not come.
    WriteWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { }
    ~WriteWatch() { ::close(m_fd); }
    // A watch covers the direct entries of one folder and not its subfolders, so a test adds one
    // for each folder it cares about. Add it after the fixtures are written, or their own closes
    // would be counted. False means that inotify could not be set up or the folder could not be
    // watched.
    bool watch(const QString &folder)
    {
        return m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE) >= 0;
    }
    // Reading takes the events off the queue, so a second call counts just what has happened since
    // the first.
    int closedAfterWriting()
    {
        // The buffer is read as inotify_event structures, so it needs their alignment and not that
        // of char.
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        ssize_t n;
        // Ends when read() reports an empty queue as -1, or on another error.
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // The kernel can queue events that were not asked for, such as a notice that a
                // watch has ended or that the queue overflowed; the mask keeps them out of the
                // count.
                count += (event->mask & IN_CLOSE_WRITE) ? 1 : 0;
                // An event is a fixed header followed by len bytes of padded name, so the step
                // varies: a 16-byte header with len 16 moves on by 32. Stepping by the header size
                // alone would read name bytes as an event.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int m_fd;
};

// Both times are kept because a writer can set the modification time back afterwards, while doing
// so moves the change time. The access time is left out, since plain reading may alter it.
struct FileTimes {
    timespec modified;
    timespec changed;
    bool operator==(const FileTimes &other) const
    {
        return modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileTimes timesOf(const QString &path)
{
    // lstat() describes a link itself and not its target, so the caller passes the regular file's
    // own path. The path has to exist: on failure both times stay zero.
    struct stat st { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return FileTimes{st.st_mtim, st.st_ctim};
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name without the ending, which then runs once for each row;
// initTestCase() runs once at the start. A test shares nothing with the one before it except what
// init() rebuilds.
class TestLibraryFolder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void missingRoot();
    void namedFolders();
    void namedFolderStates();
    void whichFilesAreAudio();
    void wholeTreeKeys();
    void cancelledListings();
    void linksBelowTheFoldersAreNeverFollowed();
    void deepFolderTreeIsListedToALimit();
    void hostileFolderNamesNeverReachAListing();
    void hostileManifestNeverReachesAListing();
    void fileAttributes();

    void current_data();
    void current();
    void currentMatchesNamesByTheirBytes_data();
    void currentMatchesNamesByTheirBytes();
    void currentLargeAlbum();
    void trackNumbers_data();
    void trackNumbers();

    void readsRealFiles_data();
    void readsRealFiles();
    void albumOfUntaggedAndBrokenFiles();
    void albumNameFromTheFirstFileThatHasOne();
    void embeddedArtworkBeatsCoverFile();
    void coverFileMustBeASmallRegularFile_data();
    void coverFileMustBeASmallRegularFile();
    void emptyFlacTitleStaysEmpty_data();
    void emptyFlacTitleStaysEmpty();
    void deeplyNestedM4AIsSkipped();
    void tracksAreReadWithoutWritingWaitingOrFollowing_data();
    void tracksAreReadWithoutWritingWaitingOrFollowing();
    void cancelledReadGivesNothing();
    void readTagsOnTheFileQueue();

private:
    // Owns the folder on disk. Assigning a new one in init() deletes the tree of the previous test
    // or row.
    std::unique_ptr<QTemporaryDir> m_dir;
    // A subfolder of m_dir rather than m_dir itself, so that the store and other helpers can sit
    // beside the library without turning up in a listing.
    QString m_root;
    // Receives the covers that readAlbum() finds. It lies in the same temporary folder and so goes
    // away with it.
    LibraryStore m_store;
};

// Sends QStandardPaths to its test locations, so that code asking for the standard folders does
// not touch those of the user who runs the tests.
void TestLibraryFolder::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// Runs before each test function and again before each data row, so rows cannot see each other's
// files. Setting up the store must not create its covers folder: cancelledReadGivesNothing() takes
// the absence of that folder as proof that nothing was written.
void TestLibraryFolder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->filePath(QStringLiteral("Music"));
    QDir().mkpath(m_root);
    m_store = LibraryStore{QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("Store")))};
}

// A root counts as missing both when nothing is there and when a regular file has its name.
void TestLibraryFolder::missingRoot()
{
    Activity activity;
    const QUrl absent = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("absent")));
    QVERIFY(list(absent, activity).missing);
    QVERIFY(listFolders(absent, {QString()}, activity).missing);

    const QString plainFile = m_dir->filePath(QStringLiteral("file"));
    touchFile(plainFile);
    QVERIFY(list(QUrl::fromLocalFile(plainFile), activity).missing);
    // Reported as missing even though no folder was asked for, so the root has to be examined
    // before the list of names.
    QVERIFY(listFolders(QUrl::fromLocalFile(plainFile), {}, activity).missing);
}

void TestLibraryFolder::namedFolders()
{
    touchFile(m_root + QStringLiteral("/loose.mp3"));
    touchFile(m_root + QStringLiteral("/A/B/01.mp3"));
    touchFile(m_root + QStringLiteral("/A/B/02.flac"));
    touchFile(m_root + QStringLiteral("/A/B/Deeper/03.mp3"));
    touchFile(m_root + QStringLiteral("/Other/x.mp3"));
    Activity activity;

    // Asking for no folders is a complete answer with nothing in it, which a caller must be able
    // to tell from a missing root.
    const Listing empty = listFolders(QUrl::fromLocalFile(m_root), {}, activity);
    QVERIFY(!empty.missing);
    QVERIFY(empty.isComplete);
    QVERIFY(empty.folders.isEmpty());

    // The empty string asks for the files lying directly in the library folder.
    const Listing listing = listFolders(QUrl::fromLocalFile(m_root), {QString(), QStringLiteral("A/B")}, activity);
    QVERIFY(!listing.missing);
    QVERIFY(listing.isComplete);
    QCOMPARE(sortedKeys(listing), (QStringList{QString(), QStringLiteral("A/B")}));
    QCOMPARE(namesIn(listing.folders.value(QString())), QStringList{QStringLiteral("loose.mp3")});
    // One level only: the folder below the named one is not looked at.
    QCOMPARE(namesIn(listing.folders.value(QStringLiteral("A/B"))),
             (QStringList{QStringLiteral("01.mp3"), QStringLiteral("02.flac")}));
    // loose.mp3, 01.mp3 and 02.flac. The earlier empty request used the same Activity and added
    // nothing, and the files in Deeper and Other were not asked for.
    QCOMPARE(activity.foundCount(), 3);
}

void TestLibraryFolder::namedFolderStates()
{
    touchFile(m_root + QStringLiteral("/Kept/01.mp3"));
    touchFile(m_root + QStringLiteral("/NotAFolder"));
    QDir().mkpath(m_root + QStringLiteral("/Silent"));
    touchFile(m_root + QStringLiteral("/Silent/notes.txt"));
    Activity activity;

    // A removed album folder is no fault; one that is there but cannot be listed is.
    const Listing removed =
        listFolders(QUrl::fromLocalFile(m_root),
                    {QStringLiteral("Gone"), QStringLiteral("Kept"), QStringLiteral("Silent")}, activity);
    QVERIFY(removed.isComplete);
    // Silent exists but holds no audio, so it gets no key, just like the folder that is gone. A
    // key therefore means at least one track.
    QCOMPARE(sortedKeys(removed), QStringList{QStringLiteral("Kept")});

    // Something does exist under this name, but a regular file cannot be listed as a folder, so
    // the result is marked incomplete.
    const Listing unreadable = listFolders(QUrl::fromLocalFile(m_root), {QStringLiteral("NotAFolder")}, activity);
    QVERIFY(!unreadable.isComplete);
    QVERIFY(unreadable.folders.isEmpty());
}

void TestLibraryFolder::whichFilesAreAudio()
{
    // The first three names are accepted whatever the case of their extension. The others fail for
    // an unsupported extension, a leading dot, or for having no extension at all, as with the file
    // called "mp3".
    for (const char *name : {"TRACK.MP3", "song.Flac", "a.m4a", "song.wav", ".hidden.mp3", "mp3", "cover.jpg"})
        touchFile(m_root + QStringLiteral("/Album/") + QLatin1String(name));
    // A folder does not become a track because its name ends in .mp3.
    QDir().mkpath(m_root + QStringLiteral("/Album/folder.mp3"));
    touchFile(m_root + QStringLiteral("/.Hidden/inside.mp3"));
    Activity activity;

    const QStringList expected{QStringLiteral("TRACK.MP3"), QStringLiteral("a.m4a"), QStringLiteral("song.Flac")};
    const Listing named = listFolders(QUrl::fromLocalFile(m_root), {QStringLiteral("Album")}, activity);
    QCOMPARE(namesIn(named.folders.value(QStringLiteral("Album"))), expected);

    // The walk of the whole tree has to apply the same test to files as listFolders() does, and it
    // also skips folders whose name starts with a dot.
    const Listing whole = list(QUrl::fromLocalFile(m_root), activity);
    QVERIFY(whole.isComplete);
    QCOMPARE(sortedKeys(whole), QStringList{QStringLiteral("Album")});
    QCOMPARE(namesIn(whole.folders.value(QStringLiteral("Album"))), expected);
}

// A key is the folder's path below the root, with slashes, and exists just for folders that hold
// tracks directly. A and A/B lead to tracks but contain none, so they have no key, nor has Docs.
void TestLibraryFolder::wholeTreeKeys()
{
    touchFile(m_root + QStringLiteral("/loose.mp3"));
    touchFile(m_root + QStringLiteral("/A/B/C/t.mp3"));
    touchFile(m_root + QStringLiteral("/A/B/C/u.m4a"));
    touchFile(m_root + QStringLiteral("/Docs/readme.txt"));
    touchFile(m_root + QStringLiteral("/Ünïcödé Artist/Album/01.flac"));
    Activity activity;
    const Listing listing = list(QUrl::fromLocalFile(m_root), activity);
    QVERIFY(listing.isComplete);
    QCOMPARE(sortedKeys(listing),
             (QStringList{QString(), QStringLiteral("A/B/C"), QStringLiteral("Ünïcödé Artist/Album")}));
    QCOMPARE(listing.folders.value(QStringLiteral("A/B/C")).size(), 2);
    // Either t.mp3 or u.m4a may come first, so the expected path is built from the name that was
    // listed.
    const FileInfo listed = listing.folders.value(QStringLiteral("A/B/C")).first();
    QCOMPARE(listedFileUrl(QUrl::fromLocalFile(m_root), QStringLiteral("A/B/C"), listed).toLocalFile(),
             m_root + QStringLiteral("/A/B/C/") + QString::fromUtf8(listed.name));
    // loose.mp3, t.mp3, u.m4a and 01.flac; readme.txt is not counted.
    QCOMPARE(activity.foundCount(), 4);

    // A root given with a trailing slash lists the same keys.
    Activity again;
    QCOMPARE(sortedKeys(list(QUrl::fromLocalFile(m_root + QLatin1Char('/')), again)), sortedKeys(listing));
}

// The Activity is cancelled before the first call, so both listings have to notice it without
// finding a file. The result is incomplete but not missing, which lets a caller tell a stopped
// listing from a library that has gone or is empty.
void TestLibraryFolder::cancelledListings()
{
    touchFile(m_root + QStringLiteral("/A/01.mp3"));
    Activity activity;
    activity.cancel();
    const Listing named = listFolders(QUrl::fromLocalFile(m_root), {QStringLiteral("A")}, activity);
    QVERIFY(!named.missing);
    QVERIFY(!named.isComplete);
    QVERIFY(named.folders.isEmpty());
    const Listing whole = list(QUrl::fromLocalFile(m_root), activity);
    QVERIFY(!whole.isComplete);
    QVERIFY(whole.folders.isEmpty());
}

void TestLibraryFolder::linksBelowTheFoldersAreNeverFollowed()
{
    QTemporaryDir outside;
    touchFile(outside.filePath(QStringLiteral("secret.mp3")));
    touchFile(outside.filePath(QStringLiteral("Sub/deep.mp3")));
    touchFile(m_root + QStringLiteral("/Album/01.mp3"));
    // Three kinds of link: to a file, to a folder, and to a folder under a track's name. If one
    // were followed, a name or key from outside would show up below.
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("secret.mp3")), m_root + QStringLiteral("/Album/02.mp3")));
    QVERIFY(QFile::link(outside.path(), m_root + QStringLiteral("/Linked")));
    QVERIFY(QFile::link(outside.path(), m_root + QStringLiteral("/Album/Linked.mp3")));
    Activity activity;

    const Listing whole = list(QUrl::fromLocalFile(m_root), activity);
    // A link that is passed over is no fault, so the listing still counts as complete.
    QVERIFY(whole.isComplete);
    QCOMPARE(sortedKeys(whole), QStringList{QStringLiteral("Album")});
    QCOMPARE(namesIn(whole.folders.value(QStringLiteral("Album"))), QStringList{QStringLiteral("01.mp3")});

    // A named folder is opened by its path, a link on the way followed; inside it a link is
    // still no track.
    const Listing named =
        listFolders(QUrl::fromLocalFile(m_root),
                    {QStringLiteral("Album"), QStringLiteral("Linked"), QStringLiteral("Linked/Sub")}, activity);
    // Linked has a key because, seen through the link, secret.mp3 is a regular file in that
    // folder.
    QCOMPARE(sortedKeys(named),
             (QStringList{QStringLiteral("Album"), QStringLiteral("Linked"), QStringLiteral("Linked/Sub")}));
    QCOMPARE(namesIn(named.folders.value(QStringLiteral("Album"))), QStringList{QStringLiteral("01.mp3")});
    QCOMPARE(namesIn(named.folders.value(QStringLiteral("Linked/Sub"))), QStringList{QStringLiteral("deep.mp3")});

    // A library folder that is itself a link (chosen by the user) is listed.
    const QString linkedRoot = m_dir->filePath(QStringLiteral("LinkedRoot"));
    QVERIFY(QFile::link(m_root, linkedRoot));
    Activity third;
    QCOMPARE(sortedKeys(list(QUrl::fromLocalFile(linkedRoot), third)), QStringList{QStringLiteral("Album")});
    // The linked root holds no loose track, so asking for the empty name adds no key; Album is
    // found through the link.
    QCOMPARE(sortedKeys(listFolders(QUrl::fromLocalFile(linkedRoot), {QString(), QStringLiteral("Album")}, third)),
             QStringList{QStringLiteral("Album")});
}

void TestLibraryFolder::hostileFolderNamesNeverReachAListing()
{
    QTemporaryDir outside;
    touchFile(outside.filePath(QStringLiteral("Album/secret.mp3")));
    touchFile(m_root + QStringLiteral("/Album/01.mp3"));
    // A path that climbs from the library to a folder that really exists and holds a track. The
    // check after it makes sure the case does climb, since with a path inside the library the test
    // would prove nothing.
    const QString up = QDir(m_root).relativeFilePath(outside.filePath(QStringLiteral("Album")));
    QVERIFY(up.startsWith(QLatin1String("../")));
    Activity activity;
    // The last two name a real folder with a track in it and are still refused. One folder thus
    // has one spelling, and the same album cannot appear under two keys.
    const QStringList hostile{up,
                              QStringLiteral("../.."),
                              QStringLiteral(".."),
                              outside.filePath(QStringLiteral("Album")),
                              QStringLiteral("Album/../../x"),
                              QStringLiteral("./Album"),
                              QStringLiteral("Album/")};
    const Listing listing = listFolders(QUrl::fromLocalFile(m_root), hostile, activity);
    QVERIFY(listing.folders.isEmpty());
    // The count shows that the refused folders were not looked into and dropped afterwards:
    // neither secret.mp3 nor the library's own 01.mp3 was counted.
    QCOMPARE(activity.foundCount(), 0);
}

void TestLibraryFolder::hostileManifestNeverReachesAListing()
{
    QTemporaryDir outside;
    touchFile(outside.filePath(QStringLiteral("Album/secret.mp3")));
    touchFile(m_root + QStringLiteral("/Artist/Album/01.mp3"));
    QVERIFY(QFile::link(outside.path(), m_root + QStringLiteral("/Artist/Elsewhere")));
    const QString up = QDir(m_root).relativeFilePath(outside.filePath(QStringLiteral("Album")));
    // The list mixes good entries with a climbing path, an absolute path and one that goes through
    // the link and then up again. The two-argument arg() fills both places in one pass, so text in
    // the first path is not taken for a placeholder.
    const QString json = QStringLiteral(R"({"albums":["Artist/Album","%1","../..","%2","Artist/Elsewhere/../../x",)"
                                        R"("Artist/Elsewhere/Album"],"version":1})")
                             .arg(up, outside.filePath(QStringLiteral("Album")));
    touchFile(m_root + QLatin1Char('/') + LibraryManifest::fileName(), json.toUtf8());

    // The manifest as a whole has to be accepted in spite of its bad entries. The test looks at
    // the combined result of read() and listFolders() and leaves open which of them drops a name.
    const auto manifest = LibraryManifest::read(QUrl::fromLocalFile(m_root));
    QVERIFY(manifest);
    Activity activity;
    const Listing listing = listFolders(QUrl::fromLocalFile(m_root), manifest->albums, activity);
    // Entries that were dropped do not make the listing incomplete.
    QVERIFY(listing.isComplete);
    // The album behind the user's linked artist folder is listed; nothing that climbs out is.
    QCOMPARE(sortedKeys(listing),
             (QStringList{QStringLiteral("Artist/Album"), QStringLiteral("Artist/Elsewhere/Album")}));
    // One track in each of the two folders that remain.
    QCOMPARE(activity.foundCount(), 2);
}

void TestLibraryFolder::deepFolderTreeIsListedToALimit()
{
    // Folders nested far deeper than any library: the walk stops descending at its limit instead
    // of running out of stack or descriptors, and what lies within the limit is listed.
    touchFile(m_root + QStringLiteral("/Artist/Album/01.mp3"));
    QString deep = m_root + QStringLiteral("/Deep");
    QVERIFY(QDir().mkpath(deep));
    int fd = ::open(QFile::encodeName(deep).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    // Made one level at a time relative to the last, since the full path is far beyond PATH_MAX.
    for (int level = 0; level < 300; ++level) {
        QCOMPARE(::mkdirat(fd, "d", 0755), 0);
        // The next level is opened before the current one is closed, so building the tree holds
        // two descriptors at most, however deep it goes.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        QVERIFY(next >= 0);
        fd = next;
    }
    // The track at the bottom is what makes the limit visible: a walk that got this far would add
    // a key beginning with Deep.
    const int file = ::openat(fd, "track.mp3", O_WRONLY | O_CREAT, 0644);
    QVERIFY(file >= 0);
    ::close(file);
    ::close(fd);

    Activity activity;
    const Listing whole = list(QUrl::fromLocalFile(m_root), activity);
    // Stopping at the limit does not count as a failure, and so one absurdly deep folder does not
    // make the whole library look unreadable.
    QVERIFY(whole.isComplete);
    QCOMPARE(sortedKeys(whole), QStringList{QStringLiteral("Artist/Album")});
    removeDeepTree(m_root + QStringLiteral("/Deep"));
}

void TestLibraryFolder::fileAttributes()
{
    const QString path = m_root + QStringLiteral("/A/01.mp3");
    touchFile(path, QByteArray(1234, 'x'));
    Activity activity;
    const Listing listing = list(QUrl::fromLocalFile(m_root), activity);
    // value(0) gives a default FileInfo when the list is empty, so a listing that found nothing
    // fails the comparisons below instead of stopping the program.
    const FileInfo found = listing.folders.value(QStringLiteral("A")).value(0);
    const FileInfo expected = infoFor(path);
    QCOMPARE(found.name, expected.name);
    QCOMPARE(found.size, 1234);
    // infoFor() works in whole milliseconds; the margin leaves room for a listing that keeps finer
    // fractions of a second.
    QVERIFY(qAbs(found.modified - expected.modified) < 0.002);
}

void TestLibraryFolder::current_data()
{
    QTest::addColumn<QList<FileInfo>>("files");
    QTest::addColumn<bool>("isCurrent");
    auto file = [](const char *name, qint64 size, double modified) {
        return FileInfo{QByteArray(name), size, modified};
    };
    QTest::newRow("same files") << QList<FileInfo>{file("1.mp3", 10, 100), file("2.mp3", 20, 200),
                                                   file("3.mp3", 30, 300)}
                                << true;
    QTest::newRow("listing order differs")
        << QList<FileInfo>{file("3.mp3", 30, 300), file("1.mp3", 10, 100), file("2.mp3", 20, 200)} << true;
    // A stored time of 100 still matches 102 but not the 102.5 of the next row, so a difference of
    // exactly two seconds is within the tolerance.
    QTest::newRow("modified 2 s later") << QList<FileInfo>{file("1.mp3", 10, 102), file("2.mp3", 20, 200),
                                                           file("3.mp3", 30, 300)}
                                        << true;
    QTest::newRow("modified 2.5 s later")
        << QList<FileInfo>{file("1.mp3", 10, 102.5), file("2.mp3", 20, 200), file("3.mp3", 30, 300)} << false;
    // 97 against 100: a file that is three seconds older than recorded counts as changed too, as
    // when an older copy is put back.
    QTest::newRow("modified earlier") << QList<FileInfo>{file("1.mp3", 10, 97), file("2.mp3", 20, 200),
                                                         file("3.mp3", 30, 300)}
                                      << false;
    QTest::newRow("size changed") << QList<FileInfo>{file("1.mp3", 11, 100), file("2.mp3", 20, 200),
                                                     file("3.mp3", 30, 300)}
                                  << false;
    // Size, time and number of files are unchanged, so the name alone has to decide.
    QTest::newRow("renamed") << QList<FileInfo>{file("1.mp3", 10, 100), file("2b.mp3", 20, 200), file("3.mp3", 30, 300)}
                             << false;
    // The three stored tracks all match here, so checking just those would miss the new file. The
    // next row is the reverse case, where a stored track has no file.
    QTest::newRow("fourth file") << QList<FileInfo>{file("1.mp3", 10, 100), file("2.mp3", 20, 200),
                                                    file("3.mp3", 30, 300), file("4.mp3", 1, 1)}
                                 << false;
    QTest::newRow("one removed") << QList<FileInfo>{file("1.mp3", 10, 100), file("2.mp3", 20, 200)} << false;
}

void TestLibraryFolder::current()
{
    QFETCH(QList<FileInfo>, files);
    QFETCH(bool, isCurrent);
    StoredAlbum stored;
    stored.folder = QStringLiteral("A");
    // The last two values are the size and the modification time, which isCurrent() sets against
    // the listed file. The empty title and artist play no part.
    stored.tracks = {StoredTrack{QStringLiteral("1.mp3"), 1, {}, {}, 0, 10, 100},
                     StoredTrack{QStringLiteral("2.mp3"), 2, {}, {}, 0, 20, 200},
                     StoredTrack{QStringLiteral("3.mp3"), 3, {}, {}, 0, 30, 300}};
    // The fetched bool hides the function of the same name, hence the qualified call.
    QCOMPARE(LibraryScanner::isCurrent(stored, files), isCurrent);
    // An album without tracks and a folder without files agree.
    QVERIFY(LibraryScanner::isCurrent(StoredAlbum{}, {}));
}

void TestLibraryFolder::currentMatchesNamesByTheirBytes_data()
{
    QTest::addColumn<QString>("storedName"); // as the index holds it, carried bytes and all
    QTest::addColumn<QByteArray>("listedName");
    QTest::addColumn<bool>("isCurrent");
    // A byte that is not UTF-8 is carried as U+DC00 + byte.
    const QString carried = QStringLiteral("Bj") + QChar(0xDCF6) + QStringLiteral("rk.mp3");
    QTest::newRow("ASCII") << QStringLiteral("01 Song.mp3") << QByteArray("01 Song.mp3") << true;
    QTest::newRow("UTF-8") << QString::fromUtf8("01 \xc3\xa9t\xc3\xa9.mp3") << QByteArray("01 \xc3\xa9t\xc3\xa9.mp3")
                           << true;
    // In UTF-16 this character is the pair D83C DFB5. Its second half lies in the range that also
    // carries stray bytes, so the pair has to be taken together and give four UTF-8 bytes.
    QTest::newRow("beyond the BMP") << QString::fromUtf8("01 \xf0\x9f\x8e\xb5.flac")
                                    << QByteArray("01 \xf0\x9f\x8e\xb5.flac") << true;
    // 0xF6 alone is not valid UTF-8 and is held as U+DCF6; comparing has to turn that back into
    // the single byte F6.
    QTest::newRow("not UTF-8, carried") << carried << QByteArray("Bj\xf6rk.mp3") << true;
    // EF BF BD is U+FFFD, which a lossy decoder puts in place of a bad byte. A file really named
    // that way is a different file.
    QTest::newRow("carried byte against its replacement") << carried << QByteArray("Bj\xef\xbf\xbdrk.mp3") << false;
    // Both names look the same on screen, but one holds C3 A9 and the other an e followed by CC
    // 81. To the file system they are two names, so nothing may be normalised.
    QTest::newRow("other normal form") << QString::fromUtf8("Caf\xc3\xa9.mp3") << QByteArray("Cafe\xcc\x81.mp3")
                                       << false;
    QTest::newRow("case differs") << QStringLiteral("Song.mp3") << QByteArray("song.mp3") << false;
    // The stored name is a full prefix of the listed one, which differs by a trailing space. This
    // row and the next catch a comparison that stops at the shorter length.
    QTest::newRow("listed name longer") << QStringLiteral("Song.mp3") << QByteArray("Song.mp3 ") << false;
    QTest::newRow("listed name shorter") << QStringLiteral("Song.mp3") << QByteArray("Song.mp") << false;
}

void TestLibraryFolder::currentMatchesNamesByTheirBytes()
{
    QFETCH(QString, storedName);
    QFETCH(QByteArray, listedName);
    QFETCH(bool, isCurrent);
    StoredAlbum stored;
    stored.folder = QStringLiteral("A");
    stored.tracks = {StoredTrack{QStringLiteral("other.mp3"), 1, {}, {}, 0, 10, 100},
                     StoredTrack{storedName, 2, {}, {}, 0, 20, 200}};
    // The files are in the opposite order to the stored tracks, so they have to be matched by name
    // and not by position.
    const QList<FileInfo> files{FileInfo{listedName, 20, 200}, FileInfo{QByteArray("other.mp3"), 10, 100}};
    QCOMPARE(LibraryScanner::isCurrent(stored, files), isCurrent);
    // The stored name is what the file system's bytes read as, and the way back gives the bytes.
    QCOMPARE(decodedPath(listedName) == storedName, isCurrent);
    // Checks the encoding direction as well, since decoding and encoding must be exact inverses
    // for the names used here.
    QCOMPARE(encodedPath(storedName) == listedName, isCurrent);
}

void TestLibraryFolder::currentLargeAlbum()
{
    // More tracks than the comparison keeps on the stack, listed in reverse.
    StoredAlbum stored;
    stored.folder = QStringLiteral("Box Set");
    QList<FileInfo> files;
    // Track 7, for example, is "007 Track.flac" with size 1007 and time 107. Because of prepend(),
    // files[k] is track 300 - k, so files[150] is track 150 and files[299] is track 1.
    for (int i = 1; i <= 300; ++i) {
        const QString name = QStringLiteral("%1 Track.flac").arg(i, 3, 10, QLatin1Char('0'));
        stored.tracks.append(StoredTrack{name, i, {}, {}, 0, 1000 + i, 100.0 + i});
        files.prepend(FileInfo{encodedPath(name), 1000 + i, 100.0 + i});
    }
    QVERIFY(LibraryScanner::isCurrent(stored, files));
    // A single byte in the middle of the list has to be noticed. The size is then put back and the
    // album checked again, so that the name change below is the one difference left.
    files[150].size += 1;
    QVERIFY(!LibraryScanner::isCurrent(stored, files));
    files[150].size -= 1;
    QVERIFY(LibraryScanner::isCurrent(stored, files));
    // The stored name is a prefix of this one, and size and time still agree.
    files[299].name = "001 Track.flac.part";
    QVERIFY(!LibraryScanner::isCurrent(stored, files));
}

void TestLibraryFolder::trackNumbers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("number");
    QTest::newRow("plain") << "07 Song" << qint64(7);
    // With digits on both sides of the dash the first number is the disc and the second the track.
    QTest::newRow("disc and track") << "1-07 Song" << qint64(7);
    // No digit follows the dash, so the number before it is the track.
    QTest::newRow("dash after number") << "07-Song" << qint64(7);
    QTest::newRow("short") << "2-Song" << qint64(2);
    // The space before the dash means this is not the disc and track form, so the first number
    // stands.
    QTest::newRow("spaced dash") << "12 - 3 Song" << qint64(12);
    QTest::newRow("no number") << "Song" << qint64(0);
    // Just the ASCII digits 0 to 9 count. This row and the next use characters that Unicode gives
    // a numeric value, and both must give 0.
    QTest::newRow("vulgar fraction") << QStringLiteral("\u00bd Song") << qint64(0);
    QTest::newRow("other digits") << QStringLiteral("\u0661\u0662 Song") << qint64(0);
    // Twenty nines do not fit a qint64. The result is 0, the same as for a name without a number,
    // and not a wrapped or clipped value.
    QTest::newRow("too large") << "99999999999999999999 Song" << qint64(0);
    QTest::newRow("dash without track") << "1- Song" << qint64(1);
    QTest::newRow("empty") << "" << qint64(0);
}

void TestLibraryFolder::trackNumbers()
{
    QFETCH(QString, name);
    QFETCH(qint64, number);
    QCOMPARE(trackNumber(name), number);
}

void TestLibraryFolder::readsRealFiles_data()
{
    // The rows have to supply the columns "format" and "id3Version", the names that
    // readsRealFiles() fetches.
    EncodedFileFixture::addFormatRows();
}

void TestLibraryFolder::readsRealFiles()
{
    QFETCH(AudioFormat, format);
    QFETCH(ID3v2Version, id3Version);
    const QDir folder(m_root + QStringLiteral("/Fixture Artist/Fixture Album"));
    QDir().mkpath(folder.path());
    const AlbumInfo album = EncodedFileFixture::sampleAlbum();
    const QByteArray artwork = EncodedFileFixture::sampleArtwork(640, 480);
    const ID3Options options{id3Version, true};
    // The second track is made without artwork and the first with it. Their lengths of 1.5 and 1.0
    // seconds differ, so mixed-up durations would show.
    const QString second = EncodedFileFixture::make(folder, format, album, 2, std::nullopt, options, 1.5);
    const QString first = EncodedFileFixture::make(folder, format, album, 1, artwork, options, 1.0);

    const TrackTags tags = readTrackTags(QUrl::fromLocalFile(first));
    QCOMPARE(tags.title, std::optional<QString>(QStringLiteral("First Song")));
    QCOMPARE(tags.artist, std::optional<QString>(QStringLiteral("Fixture Artist")));
    QCOMPARE(tags.album, std::optional<QString>(QStringLiteral("Fixture Album")));
    QVERIFY(tags.artwork);
    QCOMPARE(QImage::fromData(*tags.artwork).size(), QSize(640, 480));
    // Lossy formats encode in whole frames, so the length is compared to a tenth of a second and
    // not exactly.
    QVERIFY2(qAbs(tags.duration - 1.0) < 0.1, qPrintable(QString::number(tags.duration)));

    // In listing order the second track comes first: it supplies the album artist, while the
    // artwork comes from the first file that has one.
    const QList<FileInfo> files{infoFor(second), infoFor(first)};
    const auto stored =
        readAlbum(QStringLiteral("Fixture Artist/Fixture Album"), QUrl::fromLocalFile(m_root), files, m_store);
    QVERIFY(stored);
    QCOMPARE(stored->folder, QStringLiteral("Fixture Artist/Fixture Album"));
    QCOMPARE(stored->title, QStringLiteral("Fixture Album"));
    QCOMPARE(stored->artist, QStringLiteral("Guest Artist"));
    // The file name is derived from the artwork with the same function the store offers, so the
    // cover on disk can be found again from the picture.
    QCOMPARE(stored->cover, std::optional<QString>(LibraryStore::coverName(artwork)));
    QVERIFY(QFileInfo::exists(m_store.coversFolder().toLocalFile() + QLatin1Char('/') + *stored->cover));
    QCOMPARE(stored->tracks.size(), 2);
    // Tracks come back in the order of their numbers: the list handed in began with the second
    // file, yet tracks[0] is the first song.
    const StoredTrack &t1 = stored->tracks[0];
    const StoredTrack &t2 = stored->tracks[1];
    QCOMPARE(t1.name, QFileInfo(first).fileName());
    QCOMPARE(t1.number, 1);
    QCOMPARE(t1.title, QStringLiteral("First Song"));
    QCOMPARE(t2.number, 2);
    QCOMPARE(t2.artist, QStringLiteral("Guest Artist"));
    QVERIFY2(qAbs(t2.duration - 1.5) < 0.1, qPrintable(QString::number(t2.duration)));
    QCOMPARE(t2.size, QFileInfo(second).size());
    QCOMPARE(t2.modified, infoFor(second).modified);
}

void TestLibraryFolder::albumOfUntaggedAndBrokenFiles()
{
    const QDir folder(m_root + QStringLiteral("/Untagged Folder"));
    QDir().mkpath(folder.path());
    const AlbumInfo album = EncodedFileFixture::sampleAlbum();
    const QString tagged = EncodedFileFixture::make(folder, AudioFormat::mp3, album, 1);
    const QString bare = folder.filePath(QStringLiteral("03 Bare.mp3"));
    // The name now says 3 while the file was made as track 1, so a 3 in the result can come just
    // from the name.
    QVERIFY(QFile::rename(tagged, bare));
    {
        // The inner block closes the TagLib file before infoFor() takes its size and time, which
        // stripping the tags has changed.
        TagLib::MPEG::File file(QFile::encodeName(bare).constData());
        QVERIFY(file.strip(TagLib::MPEG::File::AllTags));
    }
    const QString broken = folder.filePath(QStringLiteral("Broken.mp3"));
    touchFile(broken, "not audio at all");

    const auto stored = readAlbum(QStringLiteral("Untagged Folder"), QUrl::fromLocalFile(m_root),
                                  {infoFor(bare), infoFor(broken)}, m_store);
    QVERIFY(stored);
    QCOMPARE(stored->title, QStringLiteral("Untagged Folder"));
    QCOMPARE(stored->artist, QString());
    QCOMPARE(stored->cover, std::nullopt);
    QCOMPARE(stored->tracks.size(), 2);
    // No number in its name: the broken file comes first.
    QCOMPARE(stored->tracks[0].name, QStringLiteral("Broken.mp3"));
    // A file that cannot be parsed is kept as a track, with its name less the extension as the
    // title and a duration of 0.
    QCOMPARE(stored->tracks[0].title, QStringLiteral("Broken"));
    QCOMPARE(stored->tracks[0].duration, 0.0);
    QCOMPARE(stored->tracks[1].title, QStringLiteral("03 Bare"));
    QCOMPARE(stored->tracks[1].artist, QString());
    // The number is read from the file name, but the title above keeps the whole "03 Bare".
    QCOMPARE(stored->tracks[1].number, 3);
    QVERIFY(stored->tracks[1].duration > 0.5);

    // Loose files in the library folder take the library folder's name.
    const auto loose = readAlbum(QString(), QUrl::fromLocalFile(folder.path()), {infoFor(bare)}, m_store);
    QVERIFY(loose);
    QCOMPARE(loose->title, QStringLiteral("Untagged Folder"));
    QCOMPARE(loose->folder, QString());

    // A folder without files is no failure: the result is an album with no tracks, titled after
    // its folder.
    const auto empty = readAlbum(QStringLiteral("Nothing"), QUrl::fromLocalFile(m_root), {}, m_store);
    QVERIFY(empty);
    QVERIFY(empty->tracks.isEmpty());
    QCOMPARE(empty->title, QStringLiteral("Nothing"));
}

void TestLibraryFolder::albumNameFromTheFirstFileThatHasOne()
{
    const QDir folder(m_root + QStringLiteral("/Mixed"));
    QDir().mkpath(folder.path());
    AlbumInfo album = EncodedFileFixture::sampleAlbum();
    // The lambda changes a copy, so the shared album keeps its title for the second file. This
    // first file has no album name, and the third has a different one from the second.
    const QString noAlbum = EncodedFileFixture::make(
        folder, AudioFormat::flac,
        [&] {
            AlbumInfo a = album;
            a.title.clear();
            return a;
        }(),
        1);
    const QString named = EncodedFileFixture::make(folder, AudioFormat::flac, album, 2);
    const QString other = EncodedFileFixture::make(
        folder, AudioFormat::flac,
        [&] {
            AlbumInfo a = album;
            a.title = QStringLiteral("Another Album");
            return a;
        }(),
        3);
    // The order of this list decides: the first file is passed over for want of a name, the second
    // supplies it, and the third no longer counts.
    const auto stored = readAlbum(QStringLiteral("Mixed"), QUrl::fromLocalFile(m_root),
                                  {infoFor(noAlbum), infoFor(named), infoFor(other)}, m_store);
    QVERIFY(stored);
    QCOMPARE(stored->title, QStringLiteral("Fixture Album"));
}

void TestLibraryFolder::embeddedArtworkBeatsCoverFile()
{
    const AlbumInfo album = EncodedFileFixture::sampleAlbum();
    // The two pictures differ in colour, so that their cover names tell which one was stored.
    const QByteArray embedded = solidImage(64, 64, "JPEG", Qt::red);
    const QByteArray coverFile = solidImage(64, 64, "JPEG", Qt::blue);

    const QDir both(m_root + QStringLiteral("/Both"));
    QDir().mkpath(both.path());
    const QString withArt = EncodedFileFixture::make(both, AudioFormat::aac, album, 1, embedded);
    touchFile(both.filePath(QStringLiteral("cover.jpg")), coverFile);
    // cover.jpg is not in the list of files; readAlbum() looks for it in the folder by itself,
    // here and in the cases below.
    auto stored = readAlbum(QStringLiteral("Both"), QUrl::fromLocalFile(m_root), {infoFor(withArt)}, m_store);
    QCOMPARE(stored->cover, std::optional<QString>(LibraryStore::coverName(embedded)));

    const QDir fileOnly(m_root + QStringLiteral("/FileOnly"));
    QDir().mkpath(fileOnly.path());
    const QString plain = EncodedFileFixture::make(fileOnly, AudioFormat::aac, album, 1);
    touchFile(fileOnly.filePath(QStringLiteral("cover.jpg")), coverFile);
    stored = readAlbum(QStringLiteral("FileOnly"), QUrl::fromLocalFile(m_root), {infoFor(plain)}, m_store);
    QCOMPARE(stored->cover, std::optional<QString>(LibraryStore::coverName(coverFile)));

    // A cover.jpg that is a link to a file elsewhere is not the album's.
    const QDir linked(m_root + QStringLiteral("/Linked"));
    QDir().mkpath(linked.path());
    const QString another = EncodedFileFixture::make(linked, AudioFormat::aac, album, 1);
    QTemporaryDir outside;
    touchFile(outside.filePath(QStringLiteral("x.jpg")), solidImage(64, 64, "JPEG", Qt::green));
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("x.jpg")), linked.filePath(QStringLiteral("cover.jpg"))));
    stored = readAlbum(QStringLiteral("Linked"), QUrl::fromLocalFile(m_root), {infoFor(another)}, m_store);
    // The track has no artwork and the link is refused, so the album has no cover at all.
    QCOMPARE(stored->cover, std::nullopt);
}

void TestLibraryFolder::coverFileMustBeASmallRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("regular file") << "file";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("larger than any cover") << "large";
}

void TestLibraryFolder::coverFileMustBeASmallRegularFile()
{
    QFETCH(QString, kind);
    const QDir folder(m_root + QStringLiteral("/Album"));
    QDir().mkpath(folder.path());
    const QString track = EncodedFileFixture::make(folder, AudioFormat::aac, EncodedFileFixture::sampleAlbum(), 1);
    const QString cover = folder.filePath(QStringLiteral("cover.jpg"));
    const QByteArray jpeg = solidImage(64, 64, "JPEG", Qt::blue);
    if (kind == "file" || kind == "large") {
        // Both kinds begin with the same valid picture; the large one is then extended to one byte
        // over kMaxCoverFileSize, which makes its size the sole reason to refuse it.
        touchFile(cover, jpeg);
        // A decodable picture followed by a hole: the reader would take the picture and ignore
        // the rest, but a file of this size is no album cover.
        if (kind == "large")
            QVERIFY(QFile(cover).resize(kMaxCoverFileSize + 1));
    } else if (kind == "fifo") {
        // Nothing ever writes to this FIFO, so opening it for reading in the ordinary blocking way
        // would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(cover).constData(), 0644), 0);
    } else {
        QVERIFY(QDir().mkpath(cover));
    }

    const auto stored = readAlbum(QStringLiteral("Album"), QUrl::fromLocalFile(m_root), {infoFor(track)}, m_store);
    QVERIFY(stored);
    // A cover that is refused leaves the album readable, just without a picture.
    QCOMPARE(stored->cover, kind == "file" ? std::optional<QString>(LibraryStore::coverName(jpeg)) : std::nullopt);
}

void TestLibraryFolder::emptyFlacTitleStaysEmpty_data()
{
    QTest::addColumn<QList<QByteArray>>("fields");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("albumTitle");
    QTest::newRow("title") << QList<QByteArray>{"TITLE=Song", "ALBUM=Record"} << "Song"
                           << "Record";
    // The tag is present with an empty value, so the title is empty. The file name stands in just
    // when the tag is absent, as in the "no title" row.
    QTest::newRow("empty title") << QList<QByteArray>{"TITLE=", "ALBUM=Record"} << ""
                                 << "Record";
    // Vorbis comment keys ignore case, so this row has to behave like the one above.
    QTest::newRow("empty title, lower-case key") << QList<QByteArray>{"title=", "ALBUM=Record"} << ""
                                                 << "Record";
    QTest::newRow("no title") << QList<QByteArray>{"ALBUM=Record"} << "03 Named"
                              << "Record";
    // The album title follows the same rule: an empty ALBUM stays empty, while a missing one gives
    // way to the folder name, as the last row shows.
    QTest::newRow("empty album") << QList<QByteArray>{"TITLE=Song", "ALBUM="} << "Song"
                                 << "";
    QTest::newRow("nothing") << QList<QByteArray>{} << "03 Named"
                             << "Flac Album";
}

void TestLibraryFolder::emptyFlacTitleStaysEmpty()
{
    QFETCH(QList<QByteArray>, fields);
    QFETCH(QString, title);
    QFETCH(QString, albumTitle);
    const QString path = m_root + QStringLiteral("/Flac Album/03 Named.flac");
    touchFile(path, flacWithComments(fields));

    const auto stored = readAlbum(QStringLiteral("Flac Album"), QUrl::fromLocalFile(m_root), {infoFor(path)}, m_store);
    QVERIFY(stored);
    QCOMPARE(stored->tracks.size(), 1);
    QCOMPARE(stored->tracks.first().title, title);
    QCOMPARE(stored->title, albumTitle);
}

void TestLibraryFolder::deeplyNestedM4AIsSkipped()
{
    const QString path = m_root + QStringLiteral("/Album/01 Deep.m4a");
    touchFile(path, ripwell::testsupport::deeplyNestedMP4());
    // A file that is given up on yields tags with nothing set and a duration of 0, and not an
    // error the caller would have to handle.
    const TrackTags tags = readTrackTags(QUrl::fromLocalFile(path));
    QCOMPARE(tags.title, std::nullopt);
    QCOMPARE(tags.duration, 0.0);

    // The album is still read; the file stands in it under its own name.
    const auto stored = readAlbum(QStringLiteral("Album"), QUrl::fromLocalFile(m_root), {infoFor(path)}, m_store);
    QVERIFY(stored);
    QCOMPARE(stored->tracks.size(), 1);
    QCOMPARE(stored->tracks.first().title, QStringLiteral("01 Deep"));
}

void TestLibraryFolder::tracksAreReadWithoutWritingWaitingOrFollowing_data()
{
    QTest::addColumn<AudioFormat>("format");
    QTest::addColumn<QString>("inItsPlace"); // what takes the track's name after it was listed
    QTest::newRow("MP3") << AudioFormat::mp3 << "";
    QTest::newRow("M4A") << AudioFormat::aac << "";
    QTest::newRow("FLAC") << AudioFormat::flac << "";
    QTest::newRow("FIFO in an MP3's place") << AudioFormat::mp3 << "fifo";
    QTest::newRow("FIFO in a FLAC's place") << AudioFormat::flac << "fifo";
    QTest::newRow("link in an M4A's place") << AudioFormat::aac << "link";
    QTest::newRow("link in a FLAC's place") << AudioFormat::flac << "link";
}

void TestLibraryFolder::tracksAreReadWithoutWritingWaitingOrFollowing()
{
    QFETCH(AudioFormat, format);
    QFETCH(QString, inItsPlace);
    const QDir folder(m_root + QStringLiteral("/Album"));
    const QDir elsewhere(m_dir->filePath(QStringLiteral("Elsewhere")));
    QDir().mkpath(folder.path());
    QDir().mkpath(elsewhere.path());
    const QString track = EncodedFileFixture::make(folder, format, EncodedFileFixture::sampleAlbum(), 1);
    // Taken while the real track is still in place. What follows swaps it, which plays out a
    // change between listing and reading.
    const FileInfo listed = infoFor(track);
    QString real = track; // the regular file whose bytes are at stake
    if (inItsPlace == "fifo") {
        QVERIFY(QFile::remove(track));
        QCOMPARE(::mkfifo(QFile::encodeName(track).constData(), 0644), 0);
    } else if (inItsPlace == "link") {
        // The track itself moves out of the library and a link takes its name. Followed, the link
        // would lead to a perfectly readable file, so a title from its tags would give the mistake
        // away.
        real = elsewhere.filePath(QFileInfo(track).fileName());
        QVERIFY(QFile::rename(track, real));
        QVERIFY(QFile::link(real, track));
    }
    // Taken after the rename, because renaming a file can move its change time.
    const FileTimes before = timesOf(real);
    // Set up after the fixtures are written and before the reader starts, so the events can come
    // just from the reading. The second folder is watched because a followed link would lead
    // there.
    WriteWatch writes;
    QVERIFY(writes.watch(folder.path()));
    QVERIFY(writes.watch(elsewhere.path()));

    // On a thread of its own, so that a reader stuck on the FIFO fails the test instead of
    // stopping it; the thread is left behind then, and ends with the process.
    struct Outcome {
        // Set last by the thread and checked first by the test. Being atomic, it makes the two
        // plain fields written before it visible once it reads true.
        std::atomic<bool> done{false};
        std::optional<StoredAlbum> album;
        // Starts as true so that the rows expecting false pass just when the check has really run
        // and said no.
        bool encodedHere = true;
    };
    // Shared with the thread, so that it stays alive if the test gives up waiting and returns
    // first.
    auto outcome = std::make_shared<Outcome>();
    // The captures are copies for the same reason: a thread that outlives the test must not refer
    // to its locals or to members that init() replaces.
    std::thread([outcome, root = QUrl::fromLocalFile(m_root), listed, store = m_store] {
        outcome->album = readAlbum(QStringLiteral("Album"), root, {listed}, store);
        outcome->encodedHere = isEncodedByThisAppBlocking(listedFileUrl(root, QStringLiteral("Album"), listed));
        outcome->done = true;
    }).detach();
    // Polls for up to five seconds, Qt Test's default, and ends this row if the thread has not
    // finished by then.
    QTRY_VERIFY(outcome->done);

    QVERIFY(outcome->album);
    QCOMPARE(outcome->album->tracks.size(), 1);
    // A track that is not read stands under its file name.
    QCOMPARE(outcome->album->tracks.first().title,
             inItsPlace.isEmpty() ? QStringLiteral("First Song") : QFileInfo(track).completeBaseName());
    // The fixture is tagged as this application tags its rips; only what is not read says no.
    QCOMPARE(outcome->encodedHere, inItsPlace.isEmpty());
    // A track opened for writing and closed again is reported even when its bytes did not change.
    // The comparison of times below covers the file from a second side.
    QCOMPARE(writes.closedAfterWriting(), 0);
    QVERIFY(timesOf(real) == before);
}

void TestLibraryFolder::cancelledReadGivesNothing()
{
    const QDir folder(m_root + QStringLiteral("/A"));
    QDir().mkpath(folder.path());
    // With artwork present an ordinary read would have stored a cover, so the missing covers
    // folder at the end means something.
    const QByteArray artwork = solidImage(64, 64, "JPEG", Qt::yellow);
    const QString file =
        EncodedFileFixture::make(folder, AudioFormat::mp3, EncodedFileFixture::sampleAlbum(), 1, artwork);
    std::stop_source stop;
    // The stop is requested before the read begins, so the outcome does not depend on timing.
    stop.request_stop();
    QCOMPARE(readAlbum(QStringLiteral("A"), QUrl::fromLocalFile(m_root), {infoFor(file)}, m_store, stop.get_token()),
             std::nullopt);
    QVERIFY(!QFileInfo::exists(m_store.coversFolder().toLocalFile()));
}

void TestLibraryFolder::readTagsOnTheFileQueue()
{
    const QDir folder(m_root + QStringLiteral("/Q"));
    QDir().mkpath(folder.path());
    const QString file = EncodedFileFixture::make(folder, AudioFormat::flac, EncodedFileFixture::sampleAlbum(), 3);
    // waitFor() runs an event loop until the task is done, which lets the plain test function wait
    // for a coroutine.
    const auto stored =
        QCoro::waitFor(readTags(QStringLiteral("Q"), QUrl::fromLocalFile(m_root), {infoFor(file)}, m_store));
    QVERIFY(stored);
    QCOMPARE(stored->tracks.value(0).title, QStringLiteral("Third Song"));

    // The calling thread is captured before the work is handed over, then compared with the one
    // that runs it. It fails if the queue runs its work in place.
    const bool onOtherThread =
        QCoro::waitFor(onFileQueue([caller = QThread::currentThread()] { return QThread::currentThread() != caller; }));
    QVERIFY(onOtherThread);
}

QTEST_GUILESS_MAIN(TestLibraryFolder)
#include "tst_libraryfolder.moc"
