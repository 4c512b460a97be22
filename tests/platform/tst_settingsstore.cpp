#include "platform/SettingsStore.h"

#include "support/FileBytes.h"
#include "support/LockObstacles.h"
#include "support/WriteLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// The type bits of what is at `path`, the last link not followed; 0 when nothing is there.
mode_t typeAt(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

QList<SettingsStore::Trouble> onlyTrouble(SettingsStore::Trouble::Kind kind, const QString &file,
                                          const QString &keptAs = {})
{
    return {SettingsStore::Trouble{kind, file, keptAs}};
}

// Lets a store write what it was given, as it does a moment after a change.
void letItWrite(QSettings &store)
{
    QCoreApplication::sendPostedEvents(&store, QEvent::UpdateRequest);
}

// The bytes this process has read so far, every read call of every thread counted by the kernel;
// -1 when the kernel doesn't say.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// What a write may read besides the settings file: the lock beside it, a few lines.
constexpr qint64 kReadAllowance = 64 * 1024;

// A sound settings file of `size` bytes: two settings and text that fills it up.
QByteArray settingsOfSize(qint64 size)
{
    const QByteArray head = R"({"layout": "album", "notes": ")";
    const QByteArray tail = R"("})";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = -1;
    bool operator==(const FileId &) const = default;
};

// Which file is at `path` (a last link not followed), to tell a file moved from a copy of it.
FileId fileIdAt(const QString &path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_dev, info.st_ino, qint64(info.st_size)};
}

QByteArray linkText(const QString &path)
{
    char buffer[4096];
    const ssize_t count = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return count < 0 ? QByteArray() : QByteArray(buffer, count);
}

bool makeLink(const QByteArray &text, const QString &path)
{
    return ::symlink(text.constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void applicationFileLivesUnderTheProgramsName()
    {
        const QString file = SettingsStore::applicationFilePath();
        QCOMPARE(file,
                 QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                     + QStringLiteral("/ripwell/ripwell.json"));
        QCOMPARE(SettingsStore::openApplication()->fileName(), file);
        QCOMPARE(SettingsStore::application().format(), SettingsStore::format());
    }

    void valuesKeepTheirType_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("integer") << QVariant(qlonglong(-42));
        QTest::newRow("large integer") << QVariant(qlonglong(1) << 52);
        QTest::newRow("double") << QVariant(0.25);
        QTest::newRow("text") << QVariant(QStringLiteral("true"));
        QTest::newRow("text that looks like data") << QVariant(QStringLiteral("{\"data\":\"AAE=\"}"));
        QTest::newRow("data") << QVariant(QByteArray("\x00\x01\xff{}", 5));
        QTest::newRow("empty data") << QVariant(QByteArray(""));
        QTest::newRow("list") << QVariant(QVariantList{true, QStringLiteral("a"), qlonglong(3)});
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("x"), QByteArray("y")}});
    }

    void valuesKeepTheirType()
    {
        QFETCH(QVariant, value);
        const QString file = path(QStringLiteral("types-%1.json").arg(QTest::currentDataTag()));
        {
            auto store = SettingsStore::open(file);
            store->setValue(QStringLiteral("group/key"), value);
        }
        auto store = SettingsStore::open(file);
        const QVariant read = store->value(QStringLiteral("group/key"));
        QCOMPARE(read.typeId(), value.typeId() == QMetaType::Int ? QMetaType::LongLong : value.typeId());
        QCOMPARE(read, value);
        QCOMPARE(store->status(), QSettings::NoError);
    }

    void corruptFileReadsEmptyAndIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("cut short") << QByteArray("{\"verifyReads\": tr");
        QTest::newRow("not an object") << QByteArray("[true]");
        QTest::newRow("binary") << QByteArray("\x00\x9f\x92\x96", 4);
    }

    void corruptFileReadsEmptyAndIsLeftAlone()
    {
        QFETCH(QByteArray, text);
        const QString file = path(QStringLiteral("corrupt-%1.json").arg(QTest::currentDataTag()));
        writeFileBytes(file, text);
        {
            auto store = SettingsStore::open(file);
            QVERIFY(store->allKeys().isEmpty());
            QVERIFY(!store->value(QStringLiteral("verifyReads")).isValid());
            store->sync();
        }
        // Read but not written: the file is as it was.
        QCOMPARE(readFileBytes(file), text);

        // The next assignment writes a sound file.
        {
            auto store = SettingsStore::open(file);
            store->setValue(QStringLiteral("verifyReads"), true);
        }
        auto store = SettingsStore::open(file);
        QCOMPARE(store->status(), QSettings::NoError);
        QCOMPARE(store->value(QStringLiteral("verifyReads")), QVariant(true));
    }

    void unreadableFileIsKeptAsideBeforeTheFirstWrite_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("earlierCopies");
        QTest::newRow("one stray byte") << QByteArray("{\"layout\": \"flat\", \"verifyReads\": true}x") << 0;
        QTest::newRow("not an object") << QByteArray("[true]") << 0;
        QTest::newRow("binary") << QByteArray("\x00\x9f\x92\x96", 4) << 0;
        QTest::newRow("earlier copies are kept") << QByteArray("{\"layout\":") << 2;
    }

    void unreadableFileIsKeptAsideBeforeTheFirstWrite()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, earlierCopies);
        const QString file = path(QStringLiteral("unreadable-%1.json").arg(QTest::currentDataTag()));
        writeFileBytes(file, text);
        QStringList copies{file + QStringLiteral(".corrupt")};
        for (int n = 1; n <= earlierCopies + 1; ++n)
            copies.append(file + QStringLiteral(".corrupt.%1").arg(n));
        for (int n = 0; n < earlierCopies; ++n)
            writeFileBytes(copies[n], "earlier " + QByteArray::number(n));

        {
            auto store = SettingsStore::open(file);
            store->setValue(QStringLiteral("ejectWhenDone"), true);
        }

        const QString kept = copies[earlierCopies];
        QCOMPARE(readFileBytes(kept), text);
        for (int n = 0; n < earlierCopies; ++n)
            QCOMPARE(readFileBytes(copies[n]), "earlier " + QByteArray::number(n));
        QCOMPARE(SettingsStore::takeTroubles(file), onlyTrouble(SettingsStore::Trouble::Kind::reset, file, kept));

        // The file now reads; the next write keeps nothing aside and tells nothing.
        {
            auto store = SettingsStore::open(file);
            QCOMPARE(store->value(QStringLiteral("ejectWhenDone")), QVariant(true));
            store->setValue(QStringLiteral("layout"), QStringLiteral("album"));
        }
        QVERIFY(!QFile::exists(copies[earlierCopies + 1]));
        QCOMPARE(readFileBytes(kept), text);
        QVERIFY(SettingsStore::takeTroubles(file).isEmpty());
    }

    void whatIsNoRegularFileIsSetAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("socket") << "socket";
        QTest::newRow("link to a FIFO") << "link to fifo";
        QTest::newRow("link to nothing") << "dangling link";
        QTest::newRow("link loop") << "link loop";
    }

    void whatIsNoRegularFileIsSetAside()
    {
        QFETCH(QString, kind);
        const QString folder = path(QStringLiteral("special-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/ripwell.json");
        const QString elsewhere = folder + QStringLiteral("/elsewhere");
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else if (kind == QLatin1String("socket"))
            QVERIFY(placeSocketFile(file));
        else if (kind == QLatin1String("link to fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(elsewhere).constData(), 0600), 0);
        else if (kind == QLatin1String("link loop"))
            QVERIFY(QFile::link(file, elsewhere));
        if (kind.contains(QLatin1String("link")))
            QVERIFY(QFile::link(elsewhere, file));
        const mode_t type = typeAt(file);

        // Opening must not wait for a writer of the FIFO.
        auto store = SettingsStore::open(file);
        QVERIFY(store->allKeys().isEmpty());
        store->setValue(QStringLiteral("verifyReads"), true);
        store->sync();

        QCOMPARE(store->status(), QSettings::NoError);
        QCOMPARE(typeAt(file), mode_t(S_IFREG));
        QCOMPARE(SettingsStore::open(file)->value(QStringLiteral("verifyReads")), QVariant(true));
        const QString kept = file + QStringLiteral(".corrupt");
        QCOMPARE(typeAt(kept), type);
        // A link's target is never written, nor removed.
        const mode_t elsewhereType = kind == QLatin1String("link to fifo") ? mode_t(S_IFIFO)
            : kind == QLatin1String("link loop")                           ? mode_t(S_IFLNK)
                                                                           : mode_t(0);
        QCOMPARE(typeAt(elsewhere), elsewhereType);
        QCOMPARE(SettingsStore::takeTroubles(file), onlyTrouble(SettingsStore::Trouble::Kind::reset, file, kept));
    }

    void linkedFileIsWrittenAtItsTarget_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("link to a file") << "absolute";
        QTest::newRow("relative link to a link") << "chain";
        // "../shared" from the linked folder is beside the folder's target, not beside the link.
        QTest::newRow("relative link in a linked folder") << "linked folder";
    }

    // A dotfile manager links the settings file to a file of its own: the program reads and
    // writes that file, and the links stay as they were.
    void linkedFileIsWrittenAtItsTarget()
    {
        QFETCH(QString, layout);
        const QString root = path(QStringLiteral("linked-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/config")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/dotfiles")));
        QString file = root + QStringLiteral("/config/ripwell.json");
        QString target = root + QStringLiteral("/dotfiles/ripwell.json");
        QStringList links{file};
        QString decoy;
        if (layout == QLatin1String("absolute")) {
            QVERIFY(makeLink(QFile::encodeName(target), file));
        } else if (layout == QLatin1String("chain")) {
            QVERIFY(makeLink("ripwell.json", root + QStringLiteral("/dotfiles/current.json")));
            QVERIFY(makeLink("../dotfiles/current.json", file));
            links.append(root + QStringLiteral("/dotfiles/current.json"));
        } else {
            QVERIFY(QDir().mkpath(root + QStringLiteral("/dotfiles/ripwell")));
            QVERIFY(QDir().mkpath(root + QStringLiteral("/dotfiles/shared")));
            QVERIFY(QDir().mkpath(root + QStringLiteral("/config/shared")));
            QVERIFY(makeLink("../dotfiles/ripwell", root + QStringLiteral("/config/ripwell")));
            file = root + QStringLiteral("/config/ripwell/ripwell.json");
            target = root + QStringLiteral("/dotfiles/shared/ripwell.json");
            QVERIFY(makeLink("../shared/ripwell.json", file));
            links = {root + QStringLiteral("/config/ripwell"), file};
            decoy = root + QStringLiteral("/config/shared/ripwell.json");
            writeFileBytes(decoy, R"({"layout": "flat"})");
        }
        writeFileBytes(target, R"({"layout": "album"})");
        QList<QByteArray> linkTexts;
        for (const QString &link : links)
            linkTexts.append(linkText(link));

        for (const bool verify : {true, false}) {
            auto store = SettingsStore::open(file);
            QCOMPARE(store->value(QStringLiteral("layout")), QVariant(QStringLiteral("album")));
            store->setValue(QStringLiteral("verifyReads"), verify);
            letItWrite(*store);
            QCOMPARE(store->status(), QSettings::NoError);

            for (qsizetype n = 0; n < links.size(); ++n) {
                QCOMPARE(typeAt(links[n]), mode_t(S_IFLNK));
                QCOMPARE(linkText(links[n]), linkTexts[n]);
            }
            QCOMPARE(typeAt(target), mode_t(S_IFREG));
            const QByteArray written = readFileBytes(target);
            QVERIFY2(written.contains("\"album\"") && written.contains(verify ? "true" : "false"), written.constData());
            QCOMPARE(SettingsStore::open(file)->value(QStringLiteral("verifyReads")), QVariant(verify));
        }
        if (!decoy.isEmpty())
            QCOMPARE(readFileBytes(decoy), QByteArray(R"({"layout": "flat"})"));
        QVERIFY(SettingsStore::takeTroubles(file).isEmpty());
    }

    void aWriteDoesNotReadTheFileAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("file as it was read") << "read";
        QTest::newRow("file the store wrote") << "written";
        QTest::newRow("linked file") << "link";
    }

    // The store knows the file it read or wrote last: a change writes the file anew without
    // reading it again, however large a sound settings file is.
    void aWriteDoesNotReadTheFileAgain()
    {
        QFETCH(QString, how);
        const QString folder = path(QStringLiteral("noread-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/ripwell.json");
        const QString target = how == QLatin1String("link") ? folder + QStringLiteral("/dotfile.json") : file;
        const QByteArray text = settingsOfSize(900 * 1024);
        writeFileBytes(target, text);
        if (target != file)
            QVERIFY(QFile::link(target, file));

        auto store = SettingsStore::open(file);
        QCOMPARE(store->value(QStringLiteral("layout")), QVariant(QStringLiteral("album")));
        if (how == QLatin1String("written")) {
            store->setValue(QStringLiteral("verifyReads"), true);
            letItWrite(*store);
            QVERIFY(readFileBytes(file).contains("verifyReads"));
        }
        const qint64 before = bytesReadSoFar();
        QVERIFY2(before >= 0, "the kernel doesn't count the bytes read here");
        store->setValue(QStringLiteral("ejectWhenDone"), true);
        letItWrite(*store);
        const qint64 read = bytesReadSoFar() - before;

        QVERIFY2(read < kReadAllowance, qPrintable(QStringLiteral("%1 bytes read").arg(read)));
        QCOMPARE(store->status(), QSettings::NoError);
        auto again = SettingsStore::open(file);
        QCOMPARE(again->value(QStringLiteral("ejectWhenDone")), QVariant(true));
        QCOMPARE(again->value(QStringLiteral("notes")),
                 QJsonDocument::fromJson(text).object().value("notes").toVariant());
        QVERIFY(SettingsStore::takeTroubles(file).isEmpty());
    }

    void fileLargerThanAnySettingsIsSetAsideUnread_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("size");
        QTest::newRow("20 MB of settings") << "at start" << qint64(20'000'000);
        QTest::newRow("70 MiB of zeros") << "at start" << qint64(70) * 1024 * 1024;
        QTest::newRow("grew to 20 MB after it was read") << "grown" << qint64(20'000'000);
        QTest::newRow("20 MB through a link") << "link" << qint64(20'000'000);
    }

    // A settings file is a few kilobytes; one far larger is not one the program wrote. It is kept
    // aside as it is, never read, and the settings start over, as for a file that doesn't read.
    void fileLargerThanAnySettingsIsSetAsideUnread()
    {
        QFETCH(QString, how);
        QFETCH(qint64, size);
        const QString folder = path(QStringLiteral("large-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/ripwell.json");
        const QString target = how == QLatin1String("link") ? folder + QStringLiteral("/dotfile.json") : file;
        const QByteArray small = R"({"layout": "album"})";
        writeFileBytes(target, how == QLatin1String("grown") ? small : QByteArray());
        if (target != file)
            QVERIFY(QFile::link(target, file));
        std::unique_ptr<QSettings> store;
        if (how == QLatin1String("grown")) {
            store = SettingsStore::open(file);
            QCOMPARE(store->value(QStringLiteral("layout")), QVariant(QStringLiteral("album")));
        }
        {
            // Sound settings up to the size asked for, or nothing but zeros.
            QFile grown(target);
            QVERIFY(grown.open(QIODevice::ReadWrite));
            if (size > 64 * 1024 * 1024) {
                QVERIFY(grown.resize(size));
            } else {
                const QByteArray text = settingsOfSize(size);
                QVERIFY(grown.write(text) == text.size());
            }
        }
        const FileId original = fileIdAt(target);
        QCOMPARE(original.size, size);

        const qint64 before = bytesReadSoFar();
        QVERIFY2(before >= 0, "the kernel doesn't count the bytes read here");
        if (!store) {
            store = SettingsStore::open(file);
            QVERIFY(store->allKeys().isEmpty());
        }
        store->setValue(QStringLiteral("verifyReads"), true);
        letItWrite(*store);
        const qint64 read = bytesReadSoFar() - before;

        QVERIFY2(read < kReadAllowance, qPrintable(QStringLiteral("%1 bytes read").arg(read)));
        const QString kept = target + QStringLiteral(".corrupt");
        QCOMPARE(fileIdAt(kept), original);
        QCOMPARE(SettingsStore::takeTroubles(file), onlyTrouble(SettingsStore::Trouble::Kind::reset, file, kept));
        QCOMPARE(typeAt(file), how == QLatin1String("link") ? mode_t(S_IFLNK) : mode_t(S_IFREG));
        auto again = SettingsStore::open(file);
        QCOMPARE(again->allKeys(), QStringList{QStringLiteral("verifyReads")});
        QCOMPARE(again->value(QStringLiteral("verifyReads")), QVariant(true));
    }

    void changesThatCantBeSavedAreToldOnce_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QByteArray>("text");
        const QByteArray sound = R"({"layout": "album"})";
        QTest::newRow("folder in the file's place") << "folder" << sound;
        QTest::newRow("read-only folder") << "read-only folder" << sound;
        QTest::newRow("read-only file") << "read-only file" << sound;
        // The file can be neither kept aside nor replaced.
        QTest::newRow("unreadable file in a read-only folder") << "read-only folder" << QByteArray(R"({"layout": tr)");
        QTest::newRow("file too large in a read-only folder") << "read-only folder" << settingsOfSize(2 * 1024 * 1024);
        // The disk fills up part-way through the new file.
        QTest::newRow("full disk") << "full disk" << settingsOfSize(16 * 1024);
    }

    void changesThatCantBeSavedAreToldOnce()
    {
        QFETCH(QString, obstacle);
        QFETCH(QByteArray, text);
        const QString folder = path(QStringLiteral("obstacle-%1").arg(QTest::currentDataTag()));
        const QString file = folder + QStringLiteral("/ripwell.json");
        QVERIFY(QDir().mkpath(folder));
        if (obstacle == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file));
        } else if (obstacle == QLatin1String("full disk")) {
            writeFileBytes(file, text);
        } else {
            writeFileBytes(file, text);
            const QString locked = obstacle == QLatin1String("read-only folder") ? folder : file;
            if (!lockAgainstWrites(locked))
                QSKIP("nothing can be made read-only here");
        }
        const auto unlock = qScopeGuard([&] {
            unlockForWrites(folder);
            unlockForWrites(file);
        });

        // Told in the program's output too, once.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QRegularExpression::escape(file) + QStringLiteral(" can't be written")));
        auto store = SettingsStore::open(file);
        // A full disk is met here by the limit of a file's size, which the kernel enforces as it
        // does a full disk: a short write, then an error. The file of settings is larger than the
        // limit, the lock beside it is not.
        rlimit unlimited{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
        const auto lift = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &unlimited);
            ::signal(SIGXFSZ, previousSignal);
        });
        if (obstacle == QLatin1String("full disk")) {
            rlimit small = unlimited;
            small.rlim_cur = 4096;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        store->setValue(QStringLiteral("verifyReads"), true);
        letItWrite(*store);
        QCOMPARE(SettingsStore::takeTroubles(file), onlyTrouble(SettingsStore::Trouble::Kind::notSaved, file));
        store->setValue(QStringLiteral("layout"), QStringLiteral("flat"));
        letItWrite(*store);
        QVERIFY(SettingsStore::takeTroubles(file).isEmpty());
        // Nothing of the new file is left beside the old one.
        if (obstacle == QLatin1String("full disk"))
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("ripwell.json")});
        // Held for the run all the same, and nothing on disk changed.
        QCOMPARE(store->value(QStringLiteral("verifyReads")), QVariant(true));
        if (obstacle == QLatin1String("folder"))
            QCOMPARE(typeAt(file), mode_t(S_IFDIR));
        else
            QCOMPARE(readFileBytes(file), text);
    }

    void whatBlocksTheLockIsClearedAway_data() { addLockObstacleRows(); }

    // The store takes "<file>.lock" at every write: what a crash or another program left there
    // never makes a write wait. A lock that names no process and nobody holds is stale, and
    // anything but a file is set aside (a link itself, never its target); also when it comes back
    // while the program runs.
    void whatBlocksTheLockIsClearedAway()
    {
        QFETCH(int, obstacle);
        const auto kind = LockObstacle(obstacle);
        const QString folder = path(QStringLiteral("lock-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/ripwell.json");
        const QString lock = file + QStringLiteral(".lock");
        const QString target = folder + QStringLiteral("/notes.txt");
        writeFileBytes(file, R"({"layout": "album"})");
        QVERIFY(placeLockObstacle(kind, lock, target));

        auto store = SettingsStore::open(file);
        QCOMPARE(store->value(QStringLiteral("layout")), QVariant(QStringLiteral("album")));
        store->setValue(QStringLiteral("verifyReads"), true);
        letItWrite(*store);
        QCOMPARE(store->status(), QSettings::NoError);
        QCOMPARE(SettingsStore::open(file)->value(QStringLiteral("verifyReads")), QVariant(true));

        QVERIFY(placeLockObstacle(kind, lock, target));
        store->setValue(QStringLiteral("layout"), QStringLiteral("flat"));
        QVERIFY(SettingsStore::saveNow(*store, QStringLiteral("layout")));

        QCOMPARE(SettingsStore::open(file)->value(QStringLiteral("layout")), QVariant(QStringLiteral("flat")));
        QCOMPARE(fileTypeAt(lock), mode_t(0));
        const mode_t aside = kind == LockObstacle::emptyFile ? mode_t(0) : fileTypeOf(kind);
        QCOMPARE(fileTypeAt(lock + QStringLiteral(".corrupt")), aside);
        QCOMPARE(fileTypeAt(lock + QStringLiteral(".corrupt.1")), aside);
        if (kind == LockObstacle::linkToFile)
            QCOMPARE(readFileBytes(target), QByteArray("the user's own file\n"));
        QVERIFY(SettingsStore::takeTroubles(file).isEmpty());
    }

    void hostileLocksNeitherHoldTheWindowNorLoseData_data() { addHostileLockRows(); }

    // Whatever is at "<file>.lock", a write answers at once. A lock that another program or
    // another computer holds is waited for only between tries: the change is kept, told as not
    // saved when the lock stays held, and written once it is free. Anything else is moved out of
    // the way, its bytes kept; only a lock of a process that is gone is removed.
    void hostileLocksNeitherHoldTheWindowNorLoseData()
    {
        QFETCH(int, hostile);
        const auto kind = HostileLock(hostile);
        const QString folder = path(QStringLiteral("hostile-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/ripwell.json");
        const QString lock = file + QStringLiteral(".lock");
        const QString target = folder + QStringLiteral("/notes.txt");
        writeFileBytes(file, R"({"layout": "album"})");
        QProcess holder;
        const auto stopHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished();
        });
        QVERIFY(placeHostileLock(kind, lock, target, holder));
        const QByteArray lockBytes =
            kind == HostileLock::heldByAnotherProgram ? readFileBytes(lock) : hostileLockBytes(kind);

        auto store = SettingsStore::open(file);
        store->setValue(QStringLiteral("verifyReads"), true);
        QElapsedTimer answered;
        answered.start();
        letItWrite(*store);
        // A generous bound: the window would answer.
        QVERIFY2(answered.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(answered.elapsed())));
        QCOMPARE(store->value(QStringLiteral("verifyReads")), QVariant(true));

        if (isHeldLock(kind)) {
            QCOMPARE(readFileBytes(lock), lockBytes);
            QVERIFY(!readFileBytes(file).contains("verifyReads"));
            // Tried again between events; while it stays held, the changes count as not saved.
            QList<SettingsStore::Trouble> told;
            QTRY_VERIFY_WITH_TIMEOUT((told += SettingsStore::takeTroubles(file), !told.isEmpty()), 10000);
            QCOMPARE(told, onlyTrouble(SettingsStore::Trouble::Kind::notSaved, file));
            QCOMPARE(readFileBytes(lock), lockBytes);
            answered.restart();
            QVERIFY(!SettingsStore::saveNow(*store, QStringLiteral("verifyReads")));
            QVERIFY2(answered.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(answered.elapsed())));
            // The holder goes (the other computer's lock is removed by whoever knows it is gone):
            // the kept change is written without another one.
            if (kind == HostileLock::heldByAnotherProgram) {
                holder.kill();
                QVERIFY(holder.waitForFinished());
            } else {
                QVERIFY(QFile::remove(lock));
            }
            QTRY_VERIFY_WITH_TIMEOUT(readFileBytes(file).contains("verifyReads"), 10000);
            QCOMPARE(SettingsStore::open(file)->value(QStringLiteral("verifyReads")), QVariant(true));
            return;
        }

        QCOMPARE(store->status(), QSettings::NoError);
        QCOMPARE(SettingsStore::open(file)->value(QStringLiteral("verifyReads")), QVariant(true));
        QVERIFY(SettingsStore::takeTroubles(file).isEmpty());
        if (kind == HostileLock::killedHolderFifoHelper) {
            // The dead lock is gone; the FIFO at its helper's path is kept aside.
            QCOMPARE(fileTypeAt(lock), mode_t(0));
            QCOMPARE(fileTypeAt(lock + QStringLiteral(".rmlock.corrupt")), mode_t(S_IFIFO));
            return;
        }
        QCOMPARE(fileTypeAt(lock + QStringLiteral(".corrupt")), fileTypeOf(kind));
        if (!lockBytes.isEmpty()) {
            QVERIFY(::chmod(QFile::encodeName(lock + QStringLiteral(".corrupt")).constData(), 0600) == 0);
            QCOMPARE(readFileBytes(lock + QStringLiteral(".corrupt")), lockBytes);
        }
        if (kind == HostileLock::link)
            QCOMPARE(readFileBytes(target), QByteArray("the user's own file\n"));
        if (kind == HostileLock::folder)
            QVERIFY(QFileInfo(lock + QStringLiteral(".corrupt/inside")).isDir());
    }

    void writesReplaceTheFile()
    {
        // The file is replaced in one step (a new file renamed over the old), never rewritten in
        // place: a reader holding the old file keeps seeing the old contents.
        const QString file = path(QStringLiteral("replaced.json"));
        {
            auto store = SettingsStore::open(file);
            store->setValue(QStringLiteral("layout"), QStringLiteral("flat"));
        }
        QFile old(file);
        QVERIFY(old.open(QIODevice::ReadOnly));
        const QByteArray before = readFileBytes(file);
        {
            auto store = SettingsStore::open(file);
            store->setValue(QStringLiteral("layout"), QStringLiteral("album"));
        }
        QCOMPARE(old.readAll(), before);
        QVERIFY(readFileBytes(file).contains("\"album\""));
    }
};

QTEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
