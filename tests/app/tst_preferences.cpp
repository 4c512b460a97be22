/*
 * Checks how Preferences reads, writes and announces settings, and how it saves the music folder
 * as a bookmark and finds it again. Values are put into a settings file in a temporary directory,
 * a Preferences object reads them when it is built, and a Snapshot compares its whole state at
 * once. Opening a second store on the same file stands for a restart, which works only after
 * sync() has written the first. The destination tests replace the folder panel and the mount table
 * with scripted ones, set before chooseDestination, storeBookmark or restoreDestination is called.
 */
#include "app/Preferences.h"
#include "platform/SettingsStore.h"
#include "support/TaskRunner.h"
#include "support/WriteLock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace ripwell;
using ripwell::testsupport::lockAgainstWrites;
using ripwell::testsupport::unlockForWrites;

namespace {

// Everything a Preferences object holds, to compare in one go.
struct Snapshot {
    // The initial values are the expected defaults: a Snapshot built from nothing has to equal a
    // Preferences object over an empty store, as the row "nothing stored" checks.
    EncodingSettings encoding;
    FolderLayout layout = FolderLayout::artistAlbum;
    bool verifyReads = false;
    bool ejectWhenDone = false;
    bool saveCoverFile = true;
    bool notifyWhenDone = true;
    ID3Options id3Options;
    bool animateDockIcon = true;
    bool showsOtherMusic = false;
    QUrl destination = Preferences::defaultDestination();

    // The defaulted comparison covers every field, so a new one is compared without a change here,
    // but of() has to fill it as well.
    bool operator==(const Snapshot &) const = default;

    static Snapshot of(const Preferences &p)
    {
        // The values go to the fields by position. Most of them are bool, so two swapped calls
        // would still compile and compare the wrong settings.
        return {p.encoding(),       p.layout(),     p.verifyReads(),     p.ejectWhenDone(),   p.saveCoverFile(),
                p.notifyWhenDone(), p.id3Options(), p.animateDockIcon(), p.showsOtherMusic(), p.destination()};
    }
};

// Returns bytes, not text, because that is the stored form Preferences accepts; the same JSON in a
// QString is refused.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Starts from a complete default encoding, so the missing key is the only thing wrong with the
// result.
QByteArray encodingWithout(const QString &key)
{
    QJsonObject object = EncodingSettings{}.toJson();
    object.remove(key);
    return json(object);
}

QByteArray encodingWith(const QString &key, const QJsonValue &value)
{
    // insert() replaces the value of a key that is there already, so the other keys stay valid and
    // the given value is what the row tests.
    QJsonObject object = EncodingSettings{}.toJson();
    object.insert(key, value);
    return json(object);
}

// Answers the folder panel from a script and remembers what it was asked.
class ScriptedDialogs : public FileDialogs {
public:
    // Empty until a test sets it, so the first request is answered as if the user had cancelled.
    std::optional<QString> answer;
    QList<FolderRequest> asked;

    std::optional<QString> chooseFolder(const FolderRequest &request) override
    {
        asked.append(request);
        return answer;
    }
    // The tests here ask for folders only, so an image request counts as cancelled.
    std::optional<QString> chooseImage(const ImageRequest &) override { return std::nullopt; }
};

// A mount table in which one file system (UUID "F00D-CAFE", device 8:17) is mounted at `mountPoint`.
MountTable driveMountedAt(const QString &mountPoint)
{
    MountTable table;
    // A path below the mount point lies under both entries, and the drive is the nearer one. The
    // root entry covers everything else.
    table.mounts = {{QStringLiteral("259:2"), QStringLiteral("/"), QStringLiteral("/")},
                    {QStringLiteral("8:17"), QStringLiteral("/"), mountPoint}};
    // The two tables join on the device number: F00D-CAFE leads to 8:17, and 8:17 leads to
    // mountPoint. A UUID that isn't listed here belongs to a drive that isn't connected.
    table.deviceOfUUID = {{QStringLiteral("F00D-CAFE"), QStringLiteral("8:17")},
                          {QStringLiteral("ROOT-UUID"), QStringLiteral("259:2")}};
    return table;
}

} // namespace

// Test columns keep their values as metatypes, so Snapshot has to be declared as one. The macro
// works at global scope only and therefore stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Snapshot)

class TestPreferences : public QObject {
    Q_OBJECT

private:
    // One directory serves all tests and is removed with the test object. Files stay in it from
    // one test to the next, so their names must not clash.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> freshStore()
    {
        // The counter lasts across tests and data rows: the first call opens settings-1.json, the
        // next settings-2.json. No row sees what another has stored.
        static int count = 0;
        return SettingsStore::open(m_dir.filePath(QStringLiteral("settings-%1.json").arg(++count)));
    }

private slots:
    void initTestCase()
    {
        // Sends Qt's settings and data locations to test folders, so the run doesn't touch the
        // user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void readsStoredForms_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<Snapshot>("expected");

        const Snapshot defaults;
        // Copies the defaults and changes the copy, so a row names only what differs and also
        // checks that all other settings stay as they were.
        auto with = [&](auto change) {
            Snapshot s = defaults;
            change(s);
            return s;
        };

        QTest::newRow("nothing stored") << QVariantMap{} << defaults;
        QTest::newRow("Booleans stored") << QVariantMap{{"verifyReads", true},      {"ejectWhenDone", true},
                                                        {"saveCoverFile", false},   {"notifyWhenDone", false},
                                                        {"animateDockIcon", false}, {"libraryShowsOtherMusic", true}}
                                         << with([](Snapshot &s) {
                                                s.verifyReads = s.ejectWhenDone = s.showsOtherMusic = true;
                                                s.saveCoverFile = s.notifyWhenDone = s.animateDockIcon = false;
                                            });
        // These three settings are true by default and accept nothing but a real Boolean. Ordinary
        // conversion would turn the text "false" and the number 0 into false; here they count as
        // nothing stored.
        QTest::newRow("strict Booleans stored as text or number fall back to true")
            << QVariantMap{{"saveCoverFile", QStringLiteral("false")},
                           {"notifyWhenDone", 0},
                           {"animateDockIcon", QByteArray("0")}}
            << defaults;
        // verifyReads is read with ordinary conversion instead, so the text "true" does turn it
        // on.
        QTest::newRow("plain Booleans convert text")
            << QVariantMap{{"verifyReads", QStringLiteral("true")}} << with([](Snapshot &s) { s.verifyReads = true; });
        QTest::newRow("layout") << QVariantMap{{"layout", QStringLiteral("artistYearAlbum")}}
                                << with([](Snapshot &s) { s.layout = FolderLayout::artistYearAlbum; });
        QTest::newRow("unknown layout") << QVariantMap{{"layout", QStringLiteral("byGenre")}} << defaults;
        // Layout names are compared with regard to case: "Flat" is as unknown as "byGenre".
        QTest::newRow("layout of another case") << QVariantMap{{"layout", QStringLiteral("Flat")}} << defaults;

        EncodingSettings flac;
        flac.format = AudioFormat::flac;
        QTest::newRow("encoding") << QVariantMap{{"encoding", json(flac.toJson())}}
                                  << with([&](Snapshot &s) { s.encoding = flac; });
        QTest::newRow("encoding missing a key")
            << QVariantMap{{"encoding", encodingWithout(QStringLiteral("sampleRate"))}} << defaults;
        QTest::newRow("encoding of an unknown format")
            << QVariantMap{{"encoding", encodingWith(QStringLiteral("format"), QStringLiteral("ogg"))}} << defaults;
        QTest::newRow("encoding with a number as text")
            << QVariantMap{{"encoding", encodingWith(QStringLiteral("mp3Bitrate"), QStringLiteral("192"))}} << defaults;
        // The JSON is the same as in the accepted row "encoding"; only its type in the store
        // differs, a QString instead of a QByteArray.
        QTest::newRow("encoding stored as text, not data")
            << QVariantMap{{"encoding", QString::fromUtf8(json(flac.toJson()))}} << defaults;
        QTest::newRow("encoding that is no JSON") << QVariantMap{{"encoding", QByteArray("{\"format\":")}} << defaults;
        // Out-of-range numbers don't make an encoding invalid as a missing key does; they are
        // normalised on reading. The expected value comes from normalized() itself, so this row
        // doesn't pin down the limits.
        EncodingSettings wild;
        wild.mp3VBRLevel = 42;
        wild.mp3Bitrate = 1000;
        wild.sampleRate = 12345;
        QTest::newRow("encoding out of range is normalised")
            << QVariantMap{{"encoding", json(wild.toJson())}}
            << with([&](Snapshot &s) { s.encoding = wild.normalized(); });

        ID3Options v24{ID3v2Version::v2_4, false};
        QTest::newRow("ID3 options") << QVariantMap{{"id3Options", json(v24.toJson())}}
                                     << with([&](Snapshot &s) { s.id3Options = v24; });
        // A version is stored, but the second key is missing, and the row expects the plain
        // defaults.
        QTest::newRow("ID3 options missing a key")
            << QVariantMap{{"id3Options", QByteArray(R"({"version":"v2_4"})")}} << defaults;

        // Nothing is mounted at this path in the test. Creating a Preferences object takes the
        // path as stored and leaves finding the drive to restoreDestination.
        FolderBookmark bookmark{QStringLiteral("/media/someone/DRIVE/Music"), QStringLiteral("F00D-CAFE"),
                                QStringLiteral("/Music")};
        QTest::newRow("bookmark path taken without resolving")
            << QVariantMap{{"destinationBookmark", bookmark.toData()}} << with([](Snapshot &s) {
                   s.destination = QUrl::fromLocalFile(QStringLiteral("/media/someone/DRIVE/Music"));
               });
        // Valid JSON, but with no path in it the UUID alone gives no folder, so the destination
        // stays the default.
        QTest::newRow("bookmark without a readable path")
            << QVariantMap{{"destinationBookmark", QByteArray(R"({"uuid":"F00D-CAFE"})")}} << defaults;
        QTest::newRow("bookmark that is no JSON")
            << QVariantMap{{"destinationBookmark", QByteArray("\x01\x02")}} << defaults;
    }

    void readsStoredForms()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(Snapshot, expected);
        auto store = freshStore();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            store->setValue(it.key(), it.value());
        // Writes the file now; the second store below reads the file and not this object's memory.
        store->sync();

        // A second object over the same file sees what the first wrote, as after a restart.
        auto reopened = SettingsStore::open(store->fileName());
        Preferences preferences(*reopened);
        QCOMPARE(Snapshot::of(preferences), expected);

        // Creation writes nothing back, not even a normalised encoding.
        QCOMPARE(reopened->allKeys().size(), stored.size());
        // The number of keys alone would let a rewritten value pass, so each value is compared as
        // well. Together the two checks show that the store is just as the row filled it.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QCOMPARE(reopened->value(it.key()), it.value());
    }

    void assignmentWritesAndNotifiesOnChange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("verifyReads") << QStringLiteral("verifyReads");
        QTest::newRow("ejectWhenDone") << QStringLiteral("ejectWhenDone");
        QTest::newRow("saveCoverFile") << QStringLiteral("saveCoverFile");
        QTest::newRow("notifyWhenDone") << QStringLiteral("notifyWhenDone");
        QTest::newRow("animateDockIcon") << QStringLiteral("animateDockIcon");
        // The stored key differs from the property's name here. The column holds stored keys,
        // since the test looks them up in the store.
        QTest::newRow("showsOtherMusic") << QStringLiteral("libraryShowsOtherMusic");
        QTest::newRow("layout") << QStringLiteral("layout");
        QTest::newRow("id3Options") << QStringLiteral("id3Options");
        QTest::newRow("encoding") << QStringLiteral("encoding");
    }

    void assignmentWritesAndNotifiesOnChange()
    {
        QFETCH(QString, key);
        auto store = freshStore();
        Preferences p(*store);
        // QSignalSpy can be neither copied nor moved, so the vector holds pointers to the spies.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (auto signal :
             {&Preferences::encodingChanged, &Preferences::layoutChanged, &Preferences::verifyReadsChanged,
              &Preferences::ejectWhenDoneChanged, &Preferences::saveCoverFileChanged,
              &Preferences::notifyWhenDoneChanged, &Preferences::id3OptionsChanged,
              &Preferences::animateDockIconChanged, &Preferences::showsOtherMusicChanged})
            spies.push_back(std::make_unique<QSignalSpy>(&p, signal));
        // Adds up all the signals, so a setter that also fires another property's signal gives 2
        // instead of 1.
        auto notifications = [&] {
            int n = 0;
            for (const auto &spy : spies)
                n += spy->count();
            return n;
        };

        // The value already held (the default): written, nobody told.
        auto assign = [&](bool change) {
            if (key == QLatin1String("layout"))
                p.setLayout(change ? FolderLayout::flat : p.layout());
            else if (key == QLatin1String("id3Options"))
                p.setID3Options(change ? ID3Options{ID3v2Version::v2_4, false} : p.id3Options());
            else if (key == QLatin1String("encoding")) {
                // Changes the format alone. Default settings with alac must already be in
                // normalised form, because an encoding that gets normalised notifies twice and the
                // test expects one signal.
                EncodingSettings s = p.encoding();
                if (change)
                    s.format = AudioFormat::alac;
                p.setEncoding(s);
            } else {
                // Pairs each stored key with its getter and setter. value() returns null pointers
                // for a key it doesn't hold, so a new Boolean row in the data needs an entry here
                // too.
                const QHash<QString, std::pair<bool (Preferences::*)() const, void (Preferences::*)(bool)>> booleans{
                    {"verifyReads", {&Preferences::verifyReads, &Preferences::setVerifyReads}},
                    {"ejectWhenDone", {&Preferences::ejectWhenDone, &Preferences::setEjectWhenDone}},
                    {"saveCoverFile", {&Preferences::saveCoverFile, &Preferences::setSaveCoverFile}},
                    {"notifyWhenDone", {&Preferences::notifyWhenDone, &Preferences::setNotifyWhenDone}},
                    {"animateDockIcon", {&Preferences::animateDockIcon, &Preferences::setAnimateDockIcon}},
                    {"libraryShowsOtherMusic", {&Preferences::showsOtherMusic, &Preferences::setShowsOtherMusic}},
                };
                const auto [get, set] = booleans.value(key);
                (p.*set)(change ? !(p.*get)() : (p.*get)());
            }
        };

        // The unchanged value goes first: it shows that a default is written although nothing
        // changes, and it leaves the stored form that the second assignment is compared with.
        assign(false);
        QCOMPARE(notifications(), 0);
        QVERIFY(store->contains(key));
        const QVariant written = store->value(key);

        assign(true);
        QCOMPARE(notifications(), 1);
        QVERIFY(store->value(key) != written);

        // What was written reads back after a restart.
        store->sync();
        auto reopened = SettingsStore::open(store->fileName());
        Preferences restarted(*reopened);
        // Compares all settings, so a setter that wrote under another setting's key would show
        // here too.
        QCOMPARE(Snapshot::of(restarted), Snapshot::of(p));
    }

    void encodingIsNormalisedOnAssignment()
    {
        auto store = freshStore();
        Preferences p(*store);
        QSignalSpy changed(&p, &Preferences::encodingChanged);
        EncodingSettings wild;
        wild.format = AudioFormat::aac;
        wild.aacBitrate = 999;
        const EncodingSettings normalized = wild.normalized();
        // Makes sure that the bitrate of 999 really gets normalised; without that, the two signals
        // expected below would not be due.
        QVERIFY(normalized != wild);

        p.setEncoding(wild);
        // Once for the value given, once for its normalised form.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(p.encoding(), normalized);
        // Decodes the stored bytes, so the check covers what a restart would read and not just the
        // value in memory.
        const auto stored = EncodingSettings::fromJson(
            QJsonDocument::fromJson(store->value(QStringLiteral("encoding")).toByteArray()).object());
        QCOMPARE(stored, std::optional(normalized));
    }

    void destinationDisplayPath()
    {
        auto store = freshStore();
        Preferences p(*store);
        QCOMPARE(p.destination(), Preferences::defaultDestination());
        QVERIFY(Preferences::defaultDestination().toLocalFile().endsWith(QStringLiteral("/CD Rips")));
        // The default folder is shown from "Music" on, without the "~/" that the next check
        // expects for another folder in the home directory. A folder outside it is shown in full.
        QCOMPARE(p.destinationDisplayPath(), QStringLiteral("Music/CD Rips"));

        QSignalSpy changed(&p, &Preferences::destinationChanged);
        p.setDestination(QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Rips/Jazz")));
        QCOMPARE(p.destinationDisplayPath(), QStringLiteral("~/Rips/Jazz"));
        p.setDestination(QUrl::fromLocalFile(QStringLiteral("/srv/music")));
        QCOMPARE(p.destinationDisplayPath(), QStringLiteral("/srv/music"));
        // The same folder a second time: three assignments, but only two signals.
        p.setDestination(QUrl::fromLocalFile(QStringLiteral("/srv/music")));
        QCOMPARE(changed.count(), 2);
        // The destination setter never writes the bookmark.
        QVERIFY(!store->contains(QStringLiteral("destinationBookmark")));
    }

    void availableCapacityMeasuresNearestExistingFolder()
    {
        // None of these three folders exists, so the measurement has to climb to the temporary
        // directory, the nearest one that does.
        const QString deep = m_dir.filePath(QStringLiteral("a/b/c"));
        const auto measured = Preferences::availableCapacity(QUrl::fromLocalFile(deep));
        QVERIFY(measured.has_value());
        const qint64 volume = QStorageInfo(m_dir.path()).bytesAvailable();
        // Other programs write meanwhile; the same volume gives about the same figure.
        QVERIFY2(std::abs(*measured - volume) < (qint64(256) << 20),
                 qPrintable(QStringLiteral("%1 vs %2").arg(*measured).arg(volume)));
        // Nothing of this path exists but "/", so the root file system is what gets measured.
        QVERIFY(Preferences::availableCapacity(QUrl::fromLocalFile(QStringLiteral("/no-such-drive/Music/CD Rips")))
                    .has_value());
        // A relative URL names no local folder and has no parent to climb to, so the result is
        // empty rather than 0.
        QVERIFY(!Preferences::availableCapacity(QUrl(QStringLiteral("relative/path"))).has_value());
    }

    void chooseDestination()
    {
        auto store = freshStore();
        Preferences p(*store);
        ScriptedDialogs dialogs;
        p.setFileDialogs(&dialogs);
        // An empty table keeps the machine's real mounts out of the test.
        p.setMountTableSource([] { return MountTable{}; });
        int calls = 0;
        p.onDestinationChanged = [&] { ++calls; };

        // Cancelled: nothing written, nothing called.
        p.chooseDestination();
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked.at(0).acceptLabel, QStringLiteral("Choose"));
        QCOMPARE(dialogs.asked.at(0).title, QStringLiteral("Choose the folder for your ripped music."));
        QVERIFY(dialogs.asked.at(0).canCreateFolders);
        // The panel opens at the current destination, which is still the default at this point.
        QCOMPARE(dialogs.asked.at(0).startFolder, Preferences::defaultDestination().toLocalFile());
        QVERIFY(!store->contains(QStringLiteral("destinationBookmark")));
        QCOMPARE(calls, 0);

        // A folder that can't be bookmarked changes nothing.
        dialogs.answer = QStringLiteral("relative/folder");
        p.chooseDestination();
        QVERIFY(!store->contains(QStringLiteral("destinationBookmark")));
        QCOMPARE(p.destination(), Preferences::defaultDestination());

        // Chosen: bookmarked, made the library folder, reported; again for the same folder.
        const QString folder = m_dir.filePath(QStringLiteral("chosen"));
        QVERIFY(QDir().mkpath(folder));
        dialogs.answer = folder;
        p.chooseDestination();
        p.chooseDestination();
        QCOMPARE(p.destination(), QUrl::fromLocalFile(folder));
        // Two choices of one folder give two calls: unlike the signal of setDestination, the
        // callback reports every accepted choice. The cancelled panel and the relative folder have
        // added none.
        QCOMPARE(calls, 2);
        const auto bookmark =
            FolderBookmark::fromData(store->value(QStringLiteral("destinationBookmark")).toByteArray());
        QVERIFY(bookmark);
        QCOMPARE(bookmark->path, folder);
    }

    void bookmarkThatCantBeSavedChangesNothing_data()
    {
        QTest::addColumn<QString>("obstacle");
        // Each row makes saving fail in its own way: a directory can't be written as a file, and
        // in a read-only folder no file can be created or replaced.
        QTest::newRow("folder in the file's place") << "folder";
        QTest::newRow("read-only folder") << "read-only folder";
    }

    void bookmarkThatCantBeSavedChangesNothing()
    {
        QFETCH(QString, obstacle);
        // The row's name is part of the folder's name, so one row's obstacle can't get in the way
        // of the other.
        const QString folder = m_dir.filePath(QStringLiteral("unsaved-%1").arg(QTest::currentDataTag()));
        const QString file = folder + QStringLiteral("/ripwell.json");
        const QString oldLibrary = m_dir.filePath(QStringLiteral("Old Library"));
        const QString newLibrary = m_dir.filePath(QStringLiteral("New Library"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(oldLibrary));
        QVERIFY(QDir().mkpath(newLibrary));
        auto store = SettingsStore::open(file);
        const QByteArray before = FolderBookmark::make(oldLibrary, MountTable{})->toData();
        store->setValue(Preferences::destinationBookmarkKey, before);
        // Saves the old bookmark while the folder can still be written, so only the later write
        // meets the obstacle.
        store->sync();
        Preferences p(*store);
        p.setMountTableSource([] { return MountTable{}; });
        if (obstacle == QLatin1String("folder")) {
            // The file has to go first, because a directory can't be made under a name that is
            // taken.
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkpath(file));
        } else if (!lockAgainstWrites(folder)) {
            QSKIP("nothing can be made read-only here");
        }
        // QVERIFY and QCOMPARE return early on failure. The guard gives the folder its write
        // permission back even then, so that the temporary directory can be removed.
        const auto unlock = qScopeGuard([&] { unlockForWrites(folder); });

        QVERIFY(!p.storeBookmark(QUrl::fromLocalFile(newLibrary)));

        // The store still names the old folder, so that no later write makes the new one the library.
        QCOMPARE(store->value(Preferences::destinationBookmarkKey).toByteArray(), before);
        // The object has to keep the old folder as well. If it moved on alone, this session and
        // the next would use different libraries.
        QCOMPARE(p.destination(), QUrl::fromLocalFile(oldLibrary));
        // The failed write leaves exactly one report for this file.
        QCOMPARE(SettingsStore::takeTroubles(file).size(), 1);
    }

    void restoreFindsDriveUnderNewMountPoint()
    {
        // The drive was mounted at DRIVE when the folder was chosen and comes back at DRIVE1.
        const QString root = QFileInfo(m_dir.path()).canonicalFilePath();
        const QString oldPoint = root + QStringLiteral("/media/DRIVE");
        const QString newPoint = root + QStringLiteral("/media/DRIVE1");
        QVERIFY(QDir().mkpath(oldPoint + QStringLiteral("/Music/CD Rips")));
        // The bookmark is made while the folder exists at the old place. The table places it on
        // F00D-CAFE, at /Music/CD Rips below the mount point, and that pair still holds after the
        // move.
        const auto bookmark =
            FolderBookmark::make(oldPoint + QStringLiteral("/Music/CD Rips"), driveMountedAt(oldPoint));
        QVERIFY(bookmark && bookmark->uuid);
        // Renaming stands for the drive coming back elsewhere: the folders move along, and the old
        // path is gone.
        QVERIFY(QDir().rename(oldPoint, newPoint));

        auto store = freshStore();
        store->setValue(QStringLiteral("destinationBookmark"), bookmark->toData());
        Preferences p(*store);
        // The constructor takes the stored path as it is, so the destination still names the old
        // place until the restore.
        QCOMPARE(p.destination(), QUrl::fromLocalFile(oldPoint + QStringLiteral("/Music/CD Rips")));
        p.setMountTableSource([newPoint] { return driveMountedAt(newPoint); });
        int calls = 0;
        p.onDestinationChanged = [&] { ++calls; };

        // The UUID leads to the device and the device to DRIVE1, where /Music/CD Rips is added
        // again. The restore then moves the destination, calls back once and stores a bookmark
        // with the new path and the same UUID.
        QVERIFY(awaitTask(p.restoreDestination()));
        const QString moved = newPoint + QStringLiteral("/Music/CD Rips");
        QCOMPARE(p.destination(), QUrl::fromLocalFile(moved));
        QCOMPARE(calls, 1);
        const auto fresh = FolderBookmark::fromData(store->value(QStringLiteral("destinationBookmark")).toByteArray());
        QVERIFY(fresh);
        QCOMPARE(fresh->path, moved);
        QCOMPARE(fresh->uuid, bookmark->uuid);

        // Found again where it is: still true, nothing changes, nobody called.
        QVERIFY(awaitTask(p.restoreDestination()));
        QCOMPARE(calls, 1);
        QCOMPARE(store->value(QStringLiteral("destinationBookmark")).toByteArray(), fresh->toData());
    }

    void restoreRecordsTheVolumeOfAnOlderBookmark()
    {
        auto store = freshStore();
        const QString share = m_dir.filePath(QStringLiteral("Share"));
        const QString folder = share + QStringLiteral("/CD Rips");
        QVERIFY(QDir().mkpath(folder));
        // Holds a path and nothing else: no UUID, no path within a drive and no volume.
        const FolderBookmark older{folder, std::nullopt, {}};
        store->setValue(Preferences::destinationBookmarkKey, older.toData());
        Preferences p(*store);
        MountTable mounts;
        // The share has no entry in deviceOfUUID, so it can't be known by a UUID. Mount point,
        // file system type and source identify it instead.
        mounts.mounts = {
            {QStringLiteral("259:2"), QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("ext4"),
             QStringLiteral("/dev/vda1")},
            {QStringLiteral("0:44"), QStringLiteral("/"), share, QStringLiteral("nfs4"), QStringLiteral("nas:/music")}};
        p.setMountTableSource([mounts] { return mounts; });
        int calls = 0;
        p.onDestinationChanged = [&] { ++calls; };

        // The folder is where the bookmark says, so the path stays and the callback is silent;
        // only the missing volume is added to the stored bookmark.
        QVERIFY(awaitTask(p.restoreDestination()));

        const auto stored = FolderBookmark::fromData(store->value(Preferences::destinationBookmarkKey).toByteArray());
        QVERIFY(stored);
        QCOMPARE(stored->path, folder);
        QCOMPARE(stored->volume,
                 std::optional(FolderBookmark::Volume{share, QStringLiteral("nfs4"), QStringLiteral("nas:/music")}));
        QCOMPARE(calls, 0);
        // Now the share going away leaves the library offline rather than empty.
        mounts.mounts.removeLast();
        // The lambda holds its own copy of the table, so the shortened one takes effect only
        // through a new source.
        p.setMountTableSource([mounts] { return mounts; });
        // The folder itself still exists in the temporary directory. Only the recorded volume,
        // looked for in the mount table, can tell that the share is away.
        QVERIFY(p.volumeAwayTest()(folder));
    }

    void restoreFails_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("hangs");
        QTest::newRow("no bookmark") << false << false;
        QTest::newRow("drive not connected") << true << false;
        QTest::newRow("drive that doesn't answer") << true << true;
    }

    void restoreFails()
    {
        QFETCH(bool, stored);
        QFETCH(bool, hangs);
        auto store = freshStore();
        // The table used below doesn't list this UUID, so the drive can't be found even when the
        // source answers at once.
        const FolderBookmark bookmark{QStringLiteral("/media/someone/GONE/Music"), QStringLiteral("GONE-0001"),
                                      QStringLiteral("/Music")};
        if (stored)
            store->setValue(QStringLiteral("destinationBookmark"), bookmark.toData());
        Preferences p(*store);
        const QUrl before = p.destination();
        // The source of the hanging row sleeps for 2 seconds, ten times this deadline of 0.2
        // seconds, so the restore has to give up while the source is still busy.
        p.setRestoreDeadline(0.2);
        // Captures by value because the source may still be asleep after the deadline has passed
        // and this function has returned; a reference would then point to a variable that is gone.
        p.setMountTableSource([hangs] {
            if (hangs)
                std::this_thread::sleep_for(std::chrono::seconds(2));
            return driveMountedAt(QStringLiteral("/media/someone/OTHER"));
        });
        int calls = 0;
        p.onDestinationChanged = [&] { ++calls; };

        // The three failures look alike from outside: false is returned, the destination stays,
        // nobody is called and the stored bookmark is kept for a later try.
        QVERIFY(!awaitTask(p.restoreDestination()));
        QCOMPARE(p.destination(), before);
        QCOMPARE(calls, 0);
        // A key that was never stored reads as an empty byte array, so the row without a bookmark
        // also shows that the restore wrote none.
        QCOMPARE(store->value(QStringLiteral("destinationBookmark")).toByteArray(),
                 stored ? bookmark.toData() : QByteArray());
    }
};

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
