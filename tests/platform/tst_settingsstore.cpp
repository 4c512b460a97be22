#include "platform/SettingsStore.h"

#include "support/FileBytes.h"
#include "support/LockObstacles.h"
#include "support/WriteLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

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
        // A link's target is never written.
        QCOMPARE(typeAt(elsewhere), kind == QLatin1String("link to fifo") ? mode_t(S_IFIFO) : mode_t(0));
        QCOMPARE(SettingsStore::takeTroubles(file), onlyTrouble(SettingsStore::Trouble::Kind::reset, file, kept));
    }

    void linkIsReplacedNotItsTarget()
    {
        const QString target = path(QStringLiteral("dotfiles-ripwell.json"));
        const QString file = path(QStringLiteral("linked.json"));
        const QByteArray text = R"({"layout": "album"})";
        writeFileBytes(target, text);
        QVERIFY(QFile::link(target, file));

        {
            auto store = SettingsStore::open(file);
            QCOMPARE(store->value(QStringLiteral("layout")), QVariant(QStringLiteral("album")));
            store->setValue(QStringLiteral("verifyReads"), true);
        }

        QCOMPARE(readFileBytes(target), text);
        QCOMPARE(typeAt(file), mode_t(S_IFREG));
        auto store = SettingsStore::open(file);
        QCOMPARE(store->value(QStringLiteral("layout")), QVariant(QStringLiteral("album")));
        QCOMPARE(store->value(QStringLiteral("verifyReads")), QVariant(true));
        QVERIFY(SettingsStore::takeTroubles(file).isEmpty());
    }

    void changesThatCantBeSavedAreToldOnce_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder in the file's place") << "folder";
        QTest::newRow("read-only folder") << "read-only folder";
        QTest::newRow("read-only file") << "read-only file";
    }

    void changesThatCantBeSavedAreToldOnce()
    {
        QFETCH(QString, obstacle);
        const QString folder = path(QStringLiteral("obstacle-%1").arg(QTest::currentDataTag()));
        const QString file = folder + QStringLiteral("/ripwell.json");
        const QByteArray text = R"({"layout": "album"})";
        QVERIFY(QDir().mkpath(folder));
        if (obstacle == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file));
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

        auto store = SettingsStore::open(file);
        store->setValue(QStringLiteral("verifyReads"), true);
        letItWrite(*store);
        QCOMPARE(SettingsStore::takeTroubles(file), onlyTrouble(SettingsStore::Trouble::Kind::notSaved, file));
        store->setValue(QStringLiteral("layout"), QStringLiteral("flat"));
        letItWrite(*store);
        QVERIFY(SettingsStore::takeTroubles(file).isEmpty());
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
