#include "AppTestSupport.h"
#include "platform/LocalPaths.h"

#include "library/LibraryStats.h"
#include "playback/PlayableItem.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"
#include "support/FileBytes.h"
#include "support/HostileFiles.h"
#include "support/LibraryFixture.h"
#include "support/ScriptedRipEngine.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTimer>

#include <sys/stat.h>

using namespace apptest;
using namespace ripwell::testsupport;

class TestAppModel : public QObject {
    Q_OBJECT

private slots:
    void startsWithNothingLoaded();
    void chosenImageAmongBigSheetsKeepsTheWindowAnswering();
    void startUpReconnect_data();
    void startUpReconnect();
    void volumeChangeReloadsAffectedLibrary_data();
    void volumeChangeReloadsAffectedLibrary();
    void offlineReportsStartOneReconnect();
    void reconnectReloads_data();
    void reconnectReloads();
    void isInLibrary_data();
    void isInLibrary();
    void libraryTrackPlayedToItsEndCountsOnce();
    void playbackFailureNotifies_data();
    void playbackFailureNotifies();
    void noSoundOutputStopsAndSaysSo();
    void soundOutputGoneWhilePlayingSaysSo();
    void statisticsWriteFailureFallsBackSilently();
    void movedLibraryIsAdopted();
    void movedLibraryWithoutBookmark();
    void libraryWhoseVolumeIsAwayIsOffline();
    void settingsTroublesAreToldOnce_data();
    void settingsTroublesAreToldOnce();
    void settingsThatDontReadAreToldAtStart_data();
    void settingsThatDontReadAreToldAtStart();

    void discSources_data();
    void discSources();
    void unreadableDiscNotifies();
    void twoQuickReportsReadTheDiscOnce();
    void lateListingLeavesTheNewerDisc();
    void insertedDiscShowsDiscSection();
    void sameDiscKeepsEdits();
    void removedDiscIsForgotten();
    void openedDiscOutlivesOtherVolumes_data();
    void openedDiscOutlivesOtherVolumes();
    void closingAnOpenedDiscShowsTheDrivesDisc();
    void openedDiscIsKnownByWhatWasOpenedDuringItsRip_data();
    void openedDiscIsKnownByWhatWasOpenedDuringItsRip();
    void noDiscIsOpenedDuringARip();
    void aDiscShownDuringAnothersRipHasNoRipStates();
    void anOpenedDiscIsLookedAtBeforeItIsRead_data();
    void anOpenedDiscIsLookedAtBeforeItIsRead();
    void anOpenedDiscIsComparedWithTheDiscShown_data();
    void anOpenedDiscIsComparedWithTheDiscShown();
    void chosenFolderThatIsNoDisc_data();
    void chosenFolderThatIsNoDisc();
    void chosenImageThatCantBeReadSaysWhy();
    void chosenFolderWithADamagedTableSaysWhy_data();
    void chosenFolderWithADamagedTableSaysWhy();
    void imageThatStopsAnsweringIsNamed_data();
    void imageThatStopsAnsweringIsNamed();
};

void TestAppModel::startsWithNothingLoaded()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make(false);
    QCOMPARE(model.section(), AppSection::disc);
    QVERIFY(model.showsOptions());
    QCOMPARE(model.metadataStatus(), MetadataStatus::searching);
    QCOMPARE(model.album(), AlbumInfo());
    // The first disc check runs right away.
    QVERIFY(waitFor([&] { return harness.listings == 1; }));
    QCOMPARE(model.discState(), DiscState::none());
    QVERIFY(!model.disc());
}

void TestAppModel::startUpReconnect_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("on a removable drive") << "/media/u/Backup/CD Rips" << true;
    QTest::newRow("in the home folder") << "HOME/Music/CD Rips" << false;
}

void TestAppModel::startUpReconnect()
{
    QFETCH(QString, folder);
    QFETCH(bool, reconnects);
    Harness harness;
    folder.replace(QLatin1String("HOME"), harness.dir.path());
    harness.setDestination(folder);
    AppModel &model = harness.make(false);
    QCOMPARE(model.isReconnecting(), reconnects);
    // The drive isn't there: the reconnect answers and leaves the library as it is.
    QVERIFY(waitFor([&] { return !model.isReconnecting(); }));
}

void TestAppModel::volumeChangeReloadsAffectedLibrary_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("library inside the volume") << "/media/u/Backup/CD Rips"
                                               << "/media/u/Backup" << true;
    QTest::newRow("library is the volume") << "/media/u/Backup"
                                           << "/media/u/Backup" << true;
    QTest::newRow("volume with a trailing separator") << "/media/u/Backup/CD Rips"
                                                      << "/media/u/Backup/" << true;
    QTest::newRow("another volume sharing the name's start") << "/media/u/Backup 2"
                                                             << "/media/u/Backup" << false;
    QTest::newRow("volume inside the library") << "/media/u/Backup"
                                               << "/media/u/Backup/Inner" << false;
    QTest::newRow("a disc drive") << "/media/u/Backup"
                                  << "/dev/sr0" << false;
}

void TestAppModel::volumeChangeReloadsAffectedLibrary()
{
    QFETCH(QString, library);
    QFETCH(QString, volume);
    QFETCH(bool, reloads);
    Harness harness;
    harness.setDestination(library);
    AppModel &model = harness.make();
    QVERIFY(waitFor([&] { return !model.library().isLoading() && !model.isReconnecting(); }));
    const int listings = harness.listings;
    QSignalSpy loading(&model.library(), &LibraryModel::isLoadingChanged);

    emit harness.monitor.volumeDidMount(QUrl::fromLocalFile(volume));
    // The library reload starts at once; every mount checks the disc too.
    QCOMPARE(!loading.isEmpty(), reloads);
    QVERIFY(waitFor([&] { return harness.listings == listings + 1; }));
}

void TestAppModel::offlineReportsStartOneReconnect()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    QVERIFY(!model.isReconnecting());
    int restores = 0;
    model.preferences().setMountTableSource([&restores] {
        ++restores;
        return MountTable{};
    });

    model.startReconnect();
    model.startReconnect();
    QVERIFY(model.isReconnecting());
    QVERIFY(waitFor([&] { return !model.isReconnecting(); }));
    QCOMPARE(restores, 1);

    // A report after the answer starts a new attempt.
    model.startReconnect();
    QVERIFY(model.isReconnecting());
    QVERIFY(waitFor([&] { return !model.isReconnecting(); }));
    QCOMPARE(restores, 2);
}

void TestAppModel::reconnectReloads_data()
{
    QTest::addColumn<QString>("folder"); // empty: never chosen
    QTest::addColumn<bool>("reloads");
    QTest::newRow("never chosen") << QString() << true;
    QTest::newRow("bookmarked, drive away") << "/media/u/Backup/CD Rips" << false;
    QTest::newRow("bookmarked, present") << "LIBRARY" << true;
}

// "Try Again" runs the reconnect: a folder that came back is read again, and so is the default
// folder, which has no bookmark to restore.
void TestAppModel::reconnectReloads()
{
    QFETCH(QString, folder);
    QFETCH(bool, reloads);
    Harness harness;
    if (folder == QLatin1String("LIBRARY")) {
        QVERIFY(QDir().mkpath(harness.libraryPath()));
        folder = harness.libraryPath();
    }
    if (!folder.isEmpty())
        harness.setDestination(folder);
    AppModel &model = harness.make();
    QVERIFY(waitFor([&] { return !model.library().isLoading() && !model.isReconnecting(); }));
    QSignalSpy loading(&model.library(), &LibraryModel::isLoadingChanged);

    model.startReconnect();
    QVERIFY(model.isReconnecting());
    QVERIFY(waitFor([&] { return !model.isReconnecting(); }));
    QCOMPARE(!loading.isEmpty(), reloads);
}

void TestAppModel::isInLibrary_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("fromCD");
    QTest::addColumn<bool>("inLibrary");
    QTest::newRow("library track") << "/music/CD Rips"
                                   << "/music/CD Rips/A/B/01 x.mp3" << false << true;
    QTest::newRow("library folder ending in a separator") << "/music/CD Rips/"
                                                          << "/music/CD Rips/A/01 x.mp3" << false << true;
    QTest::newRow("neighbouring folder") << "/music/CD Rips"
                                         << "/music/CD Rips 2/A/01 x.mp3" << false << false;
    QTest::newRow("from the disc") << "/music/CD Rips"
                                   << "/music/CD Rips/A/01 x.aiff" << true << false;
    QTest::newRow("elsewhere") << "/music/CD Rips"
                               << "/tmp/01 x.mp3" << false << false;
}

void TestAppModel::isInLibrary()
{
    QFETCH(QString, library);
    QFETCH(QString, file);
    QFETCH(bool, fromCD);
    QFETCH(bool, inLibrary);
    Harness harness;
    harness.setDestination(library);
    AppModel &model = harness.make();
    PlayableItem item;
    item.url = QUrl::fromLocalFile(file);
    item.isFromCD = fromCD;
    QCOMPARE(model.isInLibrary(item), inLibrary);
}

void TestAppModel::libraryTrackPlayedToItsEndCountsOnce()
{
    Harness harness;
    const QString album = harness.libraryPath() + QStringLiteral("/Artist/Album");
    QVERIFY(QDir().mkpath(album));
    const QString track = album + QStringLiteral("/01 Song.mp3");
    QVERIFY(writeFile(track, QByteArray("not really audio")));
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();

    PlayableItem libraryItem;
    libraryItem.url = QUrl::fromLocalFile(track);
    libraryItem.title = QStringLiteral("Song");
    libraryItem.duration = 10;
    model.player().play({libraryItem}, 0);
    harness.backend->finishItem();
    QCOMPARE(model.stats().stats(libraryItem.url).playCount, 1);

    // The same file played as a disc track counts nothing.
    PlayableItem discItem = libraryItem;
    discItem.isFromCD = true;
    model.player().play({discItem}, 0);
    harness.backend->finishItem();
    QCOMPARE(model.stats().stats(libraryItem.url).playCount, 1);
}

void TestAppModel::playbackFailureNotifies_data()
{
    QTest::addColumn<bool>("notify");
    QTest::newRow("notifications on") << true;
    QTest::newRow("notifications off") << false;
}

void TestAppModel::playbackFailureNotifies()
{
    QFETCH(bool, notify);
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    model.preferences().setNotifyWhenDone(notify);
    PlayableItem item;
    item.url = QUrl::fromLocalFile(harness.dir.filePath(QStringLiteral("gone.mp3")));
    item.title = QStringLiteral("Gone");
    model.player().play({item}, 0);
    harness.backend->failItem();
    // The window says which track could not be played, whether or not a notification goes out.
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{QStringLiteral("Couldn’t Play “Gone”")});
    if (notify) {
        QVERIFY(waitFor([&] { return harness.notificationServer.shown.size() == 1; }));
        QCOMPARE(harness.notificationServer.shown.first().title, QStringLiteral("Couldn’t Play “Gone”"));
    } else {
        // Nothing is posted: the disc check's own report is the only thing that could arrive.
        QTest::qWait(200);
        QVERIFY(harness.notificationServer.shown.isEmpty());
    }
}

void TestAppModel::noSoundOutputStopsAndSaysSo()
{
    Harness harness;
    const QString album = harness.libraryPath() + QStringLiteral("/Artist/Album");
    QVERIFY(QDir().mkpath(album));
    const QString track = album + QStringLiteral("/01 Song.mp3");
    QVERIFY(writeFile(track, QByteArray("not really audio")));
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    harness.backend->outputAvailable = false;

    PlayableItem item;
    item.url = QUrl::fromLocalFile(track);
    item.title = QStringLiteral("Song");
    item.duration = 10;
    model.player().play({item}, 0);
    QVERIFY(!model.player().isPlaying());
    QVERIFY(!harness.backend->calls.contains(QStringLiteral("play")));
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{QStringLiteral("No Sound Output")});
    QCOMPARE(harness.alerts.shown.first().message,
             QStringLiteral("No sound output is available. Connect speakers or headphones, or check the sound "
                            "settings, then try again."));

    // Asking again tells again and still plays nothing; nothing was heard, so nothing is counted.
    model.player().togglePlayPause();
    QVERIFY(!model.player().isPlaying());
    QCOMPARE(harness.alerts.shown.size(), 2);
    QCOMPARE(model.stats().stats(item.url).playCount, 0);

    // Once there is an output, playing works as before.
    harness.backend->outputAvailable = true;
    model.player().togglePlayPause();
    QVERIFY(model.player().isPlaying());
}

// The sound output goes away while the program runs (the sound server ended): the item that was
// playing fails, and the person is told the output is gone, not that the track may be damaged;
// the next items are not tried one after another in silence.
void TestAppModel::soundOutputGoneWhilePlayingSaysSo()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    model.preferences().setNotifyWhenDone(true);
    QList<PlayableItem> items;
    for (const QString &title : {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}) {
        PlayableItem item;
        item.url = QUrl::fromLocalFile(harness.dir.filePath(title + QStringLiteral(".mp3")));
        item.title = title;
        item.duration = 10;
        items.append(item);
    }
    model.player().play(items, 0);
    QVERIFY(model.player().isPlaying());

    harness.backend->outputAvailable = false;
    harness.backend->failItem(QStringLiteral("Failed to connect: Connection refused"));

    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{QStringLiteral("No Sound Output")});
    QVERIFY(!model.player().isPlaying());
    QCOMPARE(model.player().currentItem()->title, QStringLiteral("First"));
    QCOMPARE(harness.backend->url(), items.first().url);
    QCOMPARE(model.stats().stats(items.first().url).playCount, 0);

    // With the output back, Play plays the same item.
    harness.backend->outputAvailable = true;
    model.player().togglePlayPause();
    QVERIFY(model.player().isPlaying());
    QCOMPARE(model.player().currentItem()->title, QStringLiteral("First"));
}

// A favourite that can't be written goes back to what the file holds, and nothing more is said:
// no alert, whether it is the first such failure or a later one.
void TestAppModel::statisticsWriteFailureFallsBackSilently()
{
    Harness harness;
    const QString album = harness.libraryPath() + QStringLiteral("/Artist/Album");
    QVERIFY(QDir().mkpath(album));
    // A folder where the statistics file belongs: it can't be replaced, not even by root.
    QVERIFY(QDir(album).mkdir(QStringLiteral(".ripwell.json")));
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    const QUrl first = QUrl::fromLocalFile(album + QStringLiteral("/01 Song.mp3"));
    const QUrl second = QUrl::fromLocalFile(album + QStringLiteral("/02 Song.mp3"));
    QSignalSpy failed(&model.stats(), &LibraryStats::writeFailed);

    for (const QUrl &track : {first, second}) {
        model.stats().setFavorite(true, track);
        QVERIFY(model.stats().stats(track).favorite);
        QVERIFY(waitFor([&] { return !model.stats().stats(track).favorite; }));
    }
    // The writes did fail, and the model heard of each.
    QCOMPARE(failed.count(), 2);
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList());
}

void TestAppModel::movedLibraryIsAdopted()
{
    Harness harness;
    const QString old = harness.libraryPath();
    const QString moved = harness.dir.filePath(QStringLiteral("Moved"));
    QVERIFY(QDir().mkpath(old + QStringLiteral("/A")));
    QVERIFY(QDir().mkpath(moved));
    harness.setDestination(old);
    AppModel &model = harness.make();
    QVERIFY(waitFor([&] { return !model.library().isLoading(); }));
    int destinationCallbacks = 0;
    model.preferences().onDestinationChanged = [&] { ++destinationCallbacks; };
    PlayableItem playing;
    playing.url = QUrl::fromLocalFile(old + QStringLiteral("/A/01 x.mp3"));
    model.player().play({playing}, 0);
    QVERIFY(!model.player().queue().isEmpty());

    QVERIFY(model.commitMovedLibrary(QUrl::fromLocalFile(moved)));
    QCOMPARE(localPath(model.preferences().destination()), moved);
    const std::optional<FolderBookmark> stored =
        FolderBookmark::fromData(harness.settings->value(Preferences::destinationBookmarkKey).toByteArray());
    QVERIFY(stored);
    QCOMPARE(QDir::cleanPath(stored->path), moved);
    QCOMPARE(destinationCallbacks, 0);
    QVERIFY(model.player().queue().isEmpty());
    QCOMPARE(model.library().root(), std::optional<QUrl>(QUrl::fromLocalFile(moved)));
}

void TestAppModel::movedLibraryWithoutBookmark()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    const QUrl before = model.preferences().destination();
    QVERIFY(!model.commitMovedLibrary(QUrl()));
    QCOMPARE(model.preferences().destination(), before);
}

void TestAppModel::libraryWhoseVolumeIsAwayIsOffline()
{
    Harness harness;
    // A share mounted by hand at "Share" held the library; nothing is mounted there now, and the
    // bare mount-point folder is left.
    const QString mountPoint = harness.dir.filePath(QStringLiteral("Share"));
    const QString library = mountPoint + QStringLiteral("/CD Rips");
    QVERIFY(QDir().mkpath(library));
    FolderBookmark bookmark{library,
                            std::nullopt,
                            {},
                            FolderBookmark::Volume{mountPoint, QStringLiteral("nfs4"), QStringLiteral("nas:/music")}};
    harness.settings->setValue(Preferences::destinationBookmarkKey, bookmark.toData());
    harness.settings->sync();

    AppModel &model = harness.make();
    QVERIFY(waitFor([&] { return !model.library().isLoading(); }));

    QVERIFY(model.library().isOffline());
    QCOMPARE(QDir(library).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!model.library().store().loadIndex(QUrl::fromLocalFile(library)));
    // The reconnect doesn't take the bare folder for the library either.
    QVERIFY(waitFor([&] { return !model.isReconnecting(); }));
    QVERIFY(model.library().isOffline());
}

void TestAppModel::settingsTroublesAreToldOnce_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: a folder in the file's place
    QTest::addColumn<QString>("title");
    QTest::newRow("unreadable file") << QByteArray("{\"verifyReads\": true}\x01") << "Settings Were Reset";
    QTest::newRow("folder in the file's place") << QByteArray() << "Settings Can’t Be Saved";
    // Sound settings, but far more of them than the program ever writes.
    QTest::newRow("20 MB file") << QByteArray(R"({"verifyReads": true, "notes": ")") + QByteArray(20'000'000, 'x')
            + "\"}"
                                << "Settings Were Reset";
}

void TestAppModel::settingsTroublesAreToldOnce()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    Harness harness;
    const QString file = harness.settings->fileName();
    harness.settings.reset();
    QFile::remove(file);
    if (content.isEmpty())
        QVERIFY(QDir().mkpath(file));
    else
        writeFileBytes(file, content);
    harness.settings = SettingsStore::open(file);
    AppModel &model = harness.make();

    for (bool value : {true, false}) {
        model.preferences().setEjectWhenDone(value);
        QCoreApplication::sendPostedEvents(harness.settings.get(), QEvent::UpdateRequest);
    }
    QVERIFY(waitFor([&] { return !harness.alerts.shown.isEmpty(); }));
    QCoreApplication::processEvents();
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{title});
    if (!content.isEmpty())
        QCOMPARE(readFileBytes(file + QStringLiteral(".corrupt")), content);
}

void TestAppModel::settingsThatDontReadAreToldAtStart_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("unreadable file") << QByteArray("{\"verifyReads\": true}\x01");
    QTest::newRow("20 MB file") << QByteArray(R"({"verifyReads": true, "notes": ")") + QByteArray(20'000'000, 'x')
            + "\"}";
}

// Settings that start over are told as the program starts, not at the first change: the person
// learns why their choices are gone before making new ones. The file stays where it is, whole,
// until that change keeps it aside, and nothing more is said then.
void TestAppModel::settingsThatDontReadAreToldAtStart()
{
    QFETCH(QByteArray, content);
    Harness harness;
    const QString file = harness.settings->fileName();
    harness.settings.reset();
    QFile::remove(file);
    writeFileBytes(file, content);
    harness.settings = SettingsStore::open(file);
    AppModel &model = harness.make();

    QVERIFY(waitFor([&] { return !harness.alerts.shown.isEmpty(); }));
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{QStringLiteral("Settings Were Reset")});
    QVERIFY2(harness.alerts.shown.first().message.contains(file), qPrintable(harness.alerts.shown.first().message));
    QCOMPARE(readFileBytes(file), content);
    QVERIFY(!QFile::exists(file + QStringLiteral(".corrupt")));

    model.preferences().setEjectWhenDone(true);
    QCoreApplication::sendPostedEvents(harness.settings.get(), QEvent::UpdateRequest);
    QCOMPARE(readFileBytes(file + QStringLiteral(".corrupt")), content);
    QCoreApplication::processEvents();
    QCOMPARE(harness.alerts.shown.size(), 1);
}

void TestAppModel::discSources_data()
{
    QTest::addColumn<QString>("source"); // folder, cue, refused
    QTest::addColumn<int>("state");
    QTest::newRow("folder volume") << "folder" << int(DiscState::Kind::ready);
    QTest::newRow("CUE/BIN image") << "cue" << int(DiscState::Kind::ready);
    QTest::newRow("device refusing access") << "refused" << int(DiscState::Kind::needsAccess);
}

void TestAppModel::discSources()
{
    QFETCH(QString, source);
    QFETCH(int, state);
    Harness harness;
    harness.setDestination(harness.libraryPath());
    const FixtureDisc fixture = makeDisc(DiscLayout::plainAudio);
    QUrl volume;
    if (source == QLatin1String("folder")) {
        volume = writeCDVolume(harness.dir.filePath(QStringLiteral("Some Album")), fixture).url;
    } else if (source == QLatin1String("cue")) {
        volume = QUrl::fromLocalFile(writeCueBin(harness.dir.filePath(QStringLiteral("image")), fixture).cuePath);
    } else {
        volume = QUrl::fromLocalFile(QStringLiteral("/dev/sr7"));
        harness.loadOverride = [](const QUrl &) -> AudioDisc {
            throw AudioDisc::LoadError(AudioDisc::LoadErrorCode::accessDenied);
        };
    }
    harness.cdVolume = volume;
    AppModel &model = harness.make();
    QVERIFY(waitFor([&] {
        return model.discState().kind != DiscState::Kind::none && model.discState().kind != DiscState::Kind::loading;
    }));
    QCOMPARE(int(model.discState().kind), state);
    if (model.discState().kind == DiscState::Kind::ready) {
        QVERIFY(model.disc());
        QCOMPARE(model.disc()->tracks.size(), 3);
        QCOMPARE(model.includedTracks(), (QSet<qint64>{1, 2, 3}));
        QCOMPARE(model.album(), model.initialAlbum());
        QCOMPARE(model.album().tracks.size(), 3);
    } else {
        QCOMPARE(model.discState().volumeURL, volume);
        QVERIFY(!model.disc());
        QVERIFY(harness.notificationServer.shown.isEmpty());
    }
    QVERIFY(!model.loadingVolume());
}

void TestAppModel::unreadableDiscNotifies()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    harness.cdVolume = QUrl::fromLocalFile(harness.dir.filePath(QStringLiteral("Empty")));
    harness.loadOverride = [](const QUrl &) -> AudioDisc {
        throw AudioDisc::LoadError(AudioDisc::LoadErrorCode::noAudioTracks);
    };
    AppModel &model = harness.make();
    model.preferences().setNotifyWhenDone(false);
    QVERIFY(waitFor([&] { return model.discState().kind == DiscState::Kind::failed; }));
    const QString message = QStringLiteral("This disc doesn’t contain any audio tracks.");
    QCOMPARE(model.discState(), DiscState::failed(message));
    // Posted although notifications are off: the user is waiting for this disc. The harness's
    // second disc check may read the failed disc again and post once more.
    QVERIFY(waitFor([&] { return !harness.notificationServer.shown.isEmpty(); }));
    QCOMPARE(harness.notificationServer.shown.first().title, QStringLiteral("This Disc Can’t Be Read"));
    QCOMPARE(harness.notificationServer.shown.first().body, message);
}

void TestAppModel::twoQuickReportsReadTheDiscOnce()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    const int listings = harness.listings;
    harness.cdVolume =
        writeCDVolume(harness.dir.filePath(QStringLiteral("Disc")), makeDisc(DiscLayout::plainAudio)).url;

    emit harness.monitor.volumeDidMount(*harness.cdVolume);
    emit harness.monitor.volumeDidMount(*harness.cdVolume);
    QVERIFY(waitFor([&] { return harness.listings == listings + 2 && model.discState() == DiscState::ready(); }));
    QCOMPARE(harness.reads.load(), 1);
}

// A check that began before the disc went in, and answers only after a later check has loaded
// it, doesn't take the disc away again.
void TestAppModel::lateListingLeavesTheNewerDisc()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    const int before = harness.listings;
    QSemaphore held;
    std::atomic<bool> answered = false;
    harness.afterListing = [&](int number) {
        if (number == before + 1) {
            held.acquire();
            answered = true;
        }
    };
    model.refreshDisc(); // finds no disc, and is held back before it answers
    QVERIFY(waitFor([&] { return harness.listings == before + 1; }));

    harness.cdVolume =
        writeCDVolume(harness.dir.filePath(QStringLiteral("Disc")), makeDisc(DiscLayout::plainAudio)).url;
    emit harness.monitor.volumeDidMount(*harness.cdVolume);
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    AlbumInfo edited = model.album();
    edited.title = QStringLiteral("Edited");
    model.setAlbum(edited);

    held.release();
    QVERIFY(waitFor([&] { return answered.load(); }));
    // A check started now answers after the late one.
    awaitTask(model.refreshDisc());
    QCOMPARE(model.discState(), DiscState::ready());
    QVERIFY(model.disc());
    QCOMPARE(model.album().title, QStringLiteral("Edited"));
}

void TestAppModel::insertedDiscShowsDiscSection()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    model.setSection(AppSection::library);
    harness.cdVolume =
        writeCDVolume(harness.dir.filePath(QStringLiteral("Disc")), makeDisc(DiscLayout::plainAudio)).url;
    emit harness.monitor.volumeDidMount(*harness.cdVolume);
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    QCOMPARE(model.section(), AppSection::disc);
}

void TestAppModel::sameDiscKeepsEdits()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    harness.cdVolume =
        writeCDVolume(harness.dir.filePath(QStringLiteral("Disc")), makeDisc(DiscLayout::plainAudio)).url;
    AppModel &model = harness.make();
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    AlbumInfo edited = model.album();
    edited.artist = QStringLiteral("Edited");
    model.setAlbum(edited);

    awaitTask(model.refreshDisc());
    QCOMPARE(model.album().artist, QStringLiteral("Edited"));
    QCOMPARE(harness.reads.load(), 1);
}

void TestAppModel::removedDiscIsForgotten()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    harness.cdVolume =
        writeCDVolume(harness.dir.filePath(QStringLiteral("Disc")), makeDisc(DiscLayout::plainAudio)).url;
    AppModel &model = harness.make();
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    QVERIFY(waitFor([&] { return model.metadataStatus() != MetadataStatus::searching; }));
    model.setCoverData(pngImage());
    model.openLookup(false);
    QVERIFY(model.lookup());
    QPointer<LookupModel> sheet = model.lookup();
    const MetadataStatus status = model.metadataStatus();

    harness.cdVolume.reset();
    emit harness.monitor.volumeDidUnmount(QUrl::fromLocalFile(QStringLiteral("/dev/sr0")));
    QVERIFY(waitFor([&] { return model.discState() == DiscState::none(); }));
    QVERIFY(!model.disc());
    QVERIFY(!model.lookup());
    QVERIFY(waitFor([&] { return sheet.isNull(); }));
    QCOMPARE(model.album(), AlbumInfo());
    QVERIFY(!model.coverData());
    QCOMPARE(model.metadataStatus(), status);
}

void TestAppModel::openedDiscOutlivesOtherVolumes_data()
{
    QTest::addColumn<QString>("source");   // cue, folder
    QTest::addColumn<QString>("activity"); // idle, lookup, rip, drive disc, file gone
    QTest::addColumn<bool>("kept");
    QTest::newRow("image idle") << "cue"
                                << "idle" << true;
    QTest::newRow("image with the lookup sheet open") << "cue"
                                                      << "lookup" << true;
    QTest::newRow("image during a rip") << "cue"
                                        << "rip" << true;
    QTest::newRow("folder idle") << "folder"
                                 << "idle" << true;
    QTest::newRow("image while a drive gets a disc") << "cue"
                                                     << "drive disc" << true;
    QTest::newRow("image whose sheet went away") << "cue"
                                                 << "file gone" << false;
    QTest::newRow("folder whose volume went away") << "folder"
                                                   << "file gone" << false;
}

// A disc image or folder the user opened is no volume of the drive listing: a USB stick that
// comes or goes, or a disc in a drive, leaves it, its edits, its sheet and its rip alone.
void TestAppModel::openedDiscOutlivesOtherVolumes()
{
    QFETCH(QString, source);
    QFETCH(QString, activity);
    QFETCH(bool, kept);
    Harness harness;
    QVERIFY(QDir().mkpath(harness.libraryPath()));
    harness.setDestination(harness.libraryPath());
    harness.server.setAnswer(kDiscPath, HttpTestServer::Answer::withStatus(404));
    AppModel &model = harness.make();
    QVERIFY(waitFor([&] { return !model.library().isLoading(); }));
    const FixtureDisc fixture = makeDisc(DiscLayout::plainAudio, {120, 130, 140, 150});
    QUrl opened;
    QString gone; // what a pulled stick takes away
    if (source == QLatin1String("cue")) {
        const CueBinImage image = writeCueBin(harness.dir.filePath(QStringLiteral("Stick/image")), fixture);
        opened = QUrl::fromLocalFile(image.cuePath);
        gone = image.cuePath;
    } else {
        opened = writeCDVolume(harness.dir.filePath(QStringLiteral("Stick/Disc")), fixture).url;
        gone = opened.toLocalFile() + QStringLiteral("/.TOC.plist");
    }
    harness.accessAnswer = opened;
    model.requestDiscAccess();
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    QVERIFY(waitFor([&] { return model.metadataStatus() == MetadataStatus::notFound; }));
    model.setCoverData(pngImage());
    AlbumInfo album = model.album();
    album.title = QStringLiteral("Typed by Hand");
    album.artist = QStringLiteral("The Band");
    model.setAlbum(album);
    QPointer<LookupModel> sheet;
    if (activity == QLatin1String("lookup")) {
        model.openLookup(false);
        sheet = model.lookup();
        QVERIFY(sheet);
    } else if (activity == QLatin1String("rip")) {
        EncodingSettings flac;
        flac.format = AudioFormat::flac;
        model.preferences().setEncoding(flac);
        model.startRip();
        // An opened disc is looked at again before its rip begins.
        QVERIFY(waitFor([&] { return model.rip().isRunning(); }));
    } else if (activity == QLatin1String("drive disc")) {
        harness.cdVolume =
            writeCDVolume(harness.dir.filePath(QStringLiteral("Drive")), makeDisc(DiscLayout::plainAudio)).url;
    } else if (activity == QLatin1String("file gone")) {
        QVERIFY(QFile::remove(gone));
    }

    const int before = harness.listings;
    const QUrl stick = QUrl::fromLocalFile(harness.dir.filePath(QStringLiteral("Stick")));
    if (activity == QLatin1String("file gone"))
        emit harness.monitor.volumeDidUnmount(stick);
    else
        emit harness.monitor.volumeDidMount(QUrl::fromLocalFile(QStringLiteral("/media/someone/USB STICK")));
    QVERIFY(waitFor([&] { return harness.listings > before; }));
    // A check started now answers after the one of the mount.
    awaitTask(model.refreshDisc());

    if (!kept) {
        QCOMPARE(model.discState(), DiscState::none());
        QVERIFY(!model.disc());
        QCOMPARE(model.album(), AlbumInfo());
        return;
    }
    QCOMPARE(model.discState(), DiscState::ready());
    QVERIFY(model.disc());
    QCOMPARE(model.disc()->volumeURL, opened);
    QCOMPARE(model.album().title, QStringLiteral("Typed by Hand"));
    QCOMPARE(model.coverData(), std::optional<QByteArray>(pngImage()));
    // Read when it was opened, and looked at again before its rip.
    QCOMPARE(harness.reads.load(), activity == QLatin1String("rip") ? 2 : 1);
    if (activity == QLatin1String("lookup")) {
        QVERIFY(sheet);
        QCOMPARE(model.lookup(), sheet.data());
    }
    if (activity == QLatin1String("rip")) {
        // The rip's progress stays with the disc, and its report comes over it.
        QVERIFY(model.rip().isRunning() || model.rip().summary());
        QVERIFY(!model.rip().trackStates().isEmpty());
        QVERIFY(waitFor([&] { return model.presentedReport().has_value(); }, 60s));
        QCOMPARE(model.presentedReport()->rippedEntries().size(), 4);
        QCOMPARE(model.rip().trackStates().size(), 4);
        QCOMPARE(model.album().title, QStringLiteral("Typed by Hand"));
        QVERIFY(model.disc());
    }
}

// Closing an opened image shows the disc a drive held all along.
void TestAppModel::closingAnOpenedDiscShowsTheDrivesDisc()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    const CueBinImage image =
        writeCueBin(harness.dir.filePath(QStringLiteral("image")), makeDisc(DiscLayout::plainAudio));
    const QUrl opened = QUrl::fromLocalFile(image.cuePath);
    harness.accessAnswer = opened;
    model.requestDiscAccess();
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    const QUrl drive =
        writeCDVolume(harness.dir.filePath(QStringLiteral("Drive")), makeDisc(DiscLayout::plainAudio)).url;
    harness.cdVolume = drive;
    awaitTask(model.refreshDisc());
    QCOMPARE(model.disc()->volumeURL, opened);

    harness.ejectAnswer = false;
    awaitTask(model.ejectDisc());
    QVERIFY(waitFor([&] { return model.disc() && model.disc()->volumeURL == drive; }));
    QCOMPARE(model.discState(), DiscState::ready());
}

void TestAppModel::openedDiscIsKnownByWhatWasOpenedDuringItsRip_data()
{
    QTest::addColumn<QString>("change"); // renamed, moved, deleted
    QTest::addColumn<bool>("kept");
    QTest::newRow("sheet renamed") << "renamed" << true;
    QTest::newRow("sheet moved to another folder") << "moved" << true;
    QTest::newRow("sheet deleted") << "deleted" << false;
}

// While its rip runs, an opened image is the disc for as long as what was opened can be read:
// a new name for its sheet and a USB stick plugged in after do not empty the disc screen under
// the rip's card.
void TestAppModel::openedDiscIsKnownByWhatWasOpenedDuringItsRip()
{
    QFETCH(QString, change);
    QFETCH(bool, kept);
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    ScriptedRipEngine engine;
    model.rip().setEngineStart(engine.starter());
    const CueBinImage image =
        writeCueBin(harness.dir.filePath(QStringLiteral("Stick/image")), makeDisc(DiscLayout::plainAudio));
    const QUrl opened = QUrl::fromLocalFile(image.cuePath);
    harness.accessAnswer = opened;
    model.requestDiscAccess();
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    model.startRip();
    QVERIFY(waitFor([&] { return model.rip().isRunning(); }));

    QVERIFY(QDir().mkpath(harness.dir.filePath(QStringLiteral("Elsewhere"))));
    if (change == QLatin1String("renamed"))
        QVERIFY(QFile::rename(image.cuePath, image.cuePath + QStringLiteral(".ripping")));
    else if (change == QLatin1String("moved"))
        QVERIFY(QFile::rename(image.cuePath, harness.dir.filePath(QStringLiteral("Elsewhere/disc.cue"))));
    else
        QVERIFY(QFile::remove(image.cuePath));
    const int before = harness.listings;
    emit harness.monitor.volumeDidMount(QUrl::fromLocalFile(QStringLiteral("/media/someone/USB STICK")));
    QVERIFY(waitFor([&] { return harness.listings > before; }));
    awaitTask(model.refreshDisc());

    QVERIFY(model.rip().isRunning());
    if (kept) {
        QCOMPARE(model.discState(), DiscState::ready());
        QVERIFY(model.disc());
        QCOMPARE(model.disc()->volumeURL, opened);
    } else {
        QCOMPARE(model.discState(), DiscState::none());
        QVERIFY(!model.disc());
    }
    engine.finish(model.rip());
}

// The disc being ripped stays under its card: opening another waits for the rip to end.
void TestAppModel::noDiscIsOpenedDuringARip()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    ScriptedRipEngine engine;
    model.rip().setEngineStart(engine.starter());
    const CueBinImage first =
        writeCueBin(harness.dir.filePath(QStringLiteral("first")), makeDisc(DiscLayout::plainAudio, {600, 600}));
    harness.accessAnswer = QUrl::fromLocalFile(first.cuePath);
    model.requestDiscAccess();
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    model.startRip();
    QVERIFY(waitFor([&] { return model.rip().isRunning(); }));

    const CueBinImage second =
        writeCueBin(harness.dir.filePath(QStringLiteral("second")), makeDisc(DiscLayout::plainAudio));
    harness.accessAnswer = QUrl::fromLocalFile(second.cuePath);
    model.requestDiscAccess();
    QCOMPARE(harness.accessRequests, 1);
    QCOMPARE(model.disc()->volumeURL, QUrl::fromLocalFile(first.cuePath));
    engine.finish(model.rip());
    QVERIFY(!model.rip().isRunning());

    // Once the rip ended, the other disc opens.
    model.requestDiscAccess();
    QCOMPARE(harness.accessRequests, 2);
    QVERIFY(waitFor([&] { return model.disc() && model.disc()->volumeURL == QUrl::fromLocalFile(second.cuePath); }));
}

void TestAppModel::anOpenedDiscIsLookedAtBeforeItIsRead_data()
{
    QTest::addColumn<QString>("source"); // "cue" or "folder"
    QTest::addColumn<QString>("change"); // what became of it on its drive while it was only shown
    QTest::addColumn<QString>("action"); // "rip" or "play"
    // "read" (ripped or played), "closed" (the empty disc screen), or the title of the alert
    QTest::addColumn<QString>("outcome");
    const QString imageAlert = QStringLiteral("This Disc Image Can’t Be Read");
    QTest::newRow("image renamed") << "cue"
                                   << "sheet renamed"
                                   << "rip"
                                   << "closed";
    QTest::newRow("sheet moved") << "cue"
                                 << "sheet moved"
                                 << "rip"
                                 << "closed";
    QTest::newRow("BIN removed") << "cue"
                                 << "image removed"
                                 << "rip" << imageAlert;
    QTest::newRow("volume folder renamed") << "folder"
                                           << "folder renamed"
                                           << "rip"
                                           << "closed";
    QTest::newRow("image renamed, then played") << "cue"
                                                << "sheet renamed"
                                                << "play"
                                                << "closed";
    QTest::newRow("BIN removed, then played") << "cue"
                                              << "image removed"
                                              << "play" << imageAlert;
    QTest::newRow("volume folder renamed, then played") << "folder"
                                                        << "folder renamed"
                                                        << "play"
                                                        << "closed";
    QTest::newRow("image as it was") << "cue" << QString() << "rip"
                                     << "read";
    QTest::newRow("folder as it was, played") << "folder" << QString() << "play"
                                              << "read";
}

// Nothing tells when a disc image or folder the user opened is renamed, moved or loses its
// image on a drive that stays mounted. Ripping or playing it looks at it again first: one that
// is gone closes as when the disc check finds it gone, one that no longer reads says why, and
// neither starts a rip that would fail every track and leave an album folder behind.
void TestAppModel::anOpenedDiscIsLookedAtBeforeItIsRead()
{
    QFETCH(QString, source);
    QFETCH(QString, change);
    QFETCH(QString, action);
    QFETCH(QString, outcome);
    Harness harness;
    QVERIFY(QDir().mkpath(harness.libraryPath()));
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    QVERIFY(waitFor([&] { return !model.library().isLoading(); }));
    ScriptedRipEngine engine;
    model.rip().setEngineStart(engine.starter());
    const FixtureDisc fixture = makeDisc(DiscLayout::plainAudio);
    QUrl opened;
    CueBinImage image;
    QString volumeFolder;
    if (source == QLatin1String("cue")) {
        image = writeCueBin(harness.dir.filePath(QStringLiteral("Stick/image")), fixture);
        opened = QUrl::fromLocalFile(image.cuePath);
    } else {
        const CDVolume volume = writeCDVolume(harness.dir.filePath(QStringLiteral("Stick/Disc")), fixture);
        volumeFolder = volume.path;
        opened = volume.url;
    }
    harness.accessAnswer = opened;
    model.requestDiscAccess();
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    AlbumInfo album = model.album();
    album.title = QStringLiteral("Typed by Hand");
    model.setAlbum(album);

    if (change == QLatin1String("sheet renamed")) {
        QVERIFY(QFile::rename(image.cuePath, image.cuePath + QStringLiteral(".old")));
    } else if (change == QLatin1String("sheet moved")) {
        QVERIFY(QDir().mkpath(harness.dir.filePath(QStringLiteral("Elsewhere"))));
        QVERIFY(QFile::rename(image.cuePath, harness.dir.filePath(QStringLiteral("Elsewhere/image.cue"))));
    } else if (change == QLatin1String("image removed")) {
        QVERIFY(QFile::remove(image.binPath));
    } else if (change == QLatin1String("folder renamed")) {
        QVERIFY(QDir().rename(volumeFolder, volumeFolder + QStringLiteral(" (old)")));
    }

    if (action == QLatin1String("rip"))
        model.startRip();
    else
        model.playDisc(1);
    QVERIFY(waitFor([&] {
        return model.rip().isRunning() || !model.player().queue().isEmpty() || !model.disc()
            || !harness.alerts.shown.isEmpty();
    }));

    if (outcome == QLatin1String("read")) {
        QVERIFY(harness.alerts.shown.isEmpty());
        if (action == QLatin1String("rip")) {
            QVERIFY(model.rip().isRunning());
            QCOMPARE(engine.jobs.size(), 1);
            engine.finish(model.rip());
        } else {
            QCOMPARE(model.player().queue().size(), fixture.tracks.size());
        }
        return;
    }
    // No rip began (none that would fail every track), and nothing plays.
    QVERIFY(engine.jobs.isEmpty());
    QVERIFY(!model.rip().isRunning());
    QVERIFY(model.player().queue().isEmpty());
    if (outcome == QLatin1String("closed")) {
        QVERIFY(harness.alerts.shown.isEmpty());
        QCOMPARE(model.discState(), DiscState::none());
        QVERIFY(!model.disc());
        QCOMPARE(model.album(), AlbumInfo());
        return;
    }
    // The sheet is still there: the disc stays with its edits until its image is put back, and
    // the alert names what is missing.
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{outcome});
    QVERIFY2(harness.alerts.shown.constFirst().message.contains(QFileInfo(image.binPath).fileName()),
             qPrintable(harness.alerts.shown.constFirst().message));
    QCOMPARE(model.discState(), DiscState::ready());
    QCOMPARE(model.album().title, QStringLiteral("Typed by Hand"));
}

void TestAppModel::anOpenedDiscIsComparedWithTheDiscShown_data()
{
    QTest::addColumn<QString>("change"); // what became of the opened source while it was only shown
    QTest::addColumn<QString>("action"); // "Rip CD", "Start Ripping" or "Play"
    // "new disc" (the source's disc shown in place of the old), or the title of the alert
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("named"); // alert: what its message names
    const QString imageAlert = QStringLiteral("This Disc Image Can’t Be Read");
    const QString folderAlert = QStringLiteral("This Disc Can’t Be Read");
    for (const char *action : {"Rip CD", "Start Ripping", "Play"}) {
        QTest::addRow("another disc's image over the same names, %s", action)
            << "another image" << action << "new disc" << QString();
        QTest::addRow("BIN cut inside its last track, %s", action)
            << "BIN cut" << action << imageAlert << "“disc.bin” ends 0:03 into track 3, which is 0:04 long";
        QTest::addRow("folder with one AIFF removed, %s", action)
            << "AIFF removed" << action << folderAlert << "“3 Third.aiff” of track 3 is missing";
        QTest::addRow("folder with one AIFF cut short, %s", action)
            << "AIFF cut" << action << folderAlert << "“2 Second.aiff” holds 0:01 of audio";
    }
}

// The look before a disc image or folder is read compares what it reads with the disc shown.
// Another disc's table is another disc, shown as new, without the edits made for the old one; a
// source that holds less than the table shown can't be read, and the user is told so before a
// rip or playback starts, and before the lookup sheet is walked to a rip that can't be made.
void TestAppModel::anOpenedDiscIsComparedWithTheDiscShown()
{
    QFETCH(QString, change);
    QFETCH(QString, action);
    QFETCH(QString, outcome);
    QFETCH(QString, named);
    Harness harness;
    QVERIFY(QDir().mkpath(harness.libraryPath()));
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    QVERIFY(waitFor([&] { return !model.library().isLoading(); }));
    ScriptedRipEngine engine;
    model.rip().setEngineStart(engine.starter());
    FixtureDisc fixture = makeDisc(DiscLayout::plainAudio, {300, 300, 300});
    fixture.tracks[1].title = QStringLiteral("Second");
    fixture.tracks[2].title = QStringLiteral("Third");
    const bool isFolder = change.startsWith(QLatin1String("AIFF"));
    CueBinImage image;
    CDVolume volume;
    if (isFolder) {
        volume = writeCDVolume(harness.dir.filePath(QStringLiteral("Stick/Disc")), fixture);
        harness.accessAnswer = volume.url;
    } else {
        image = writeCueBin(harness.dir.filePath(QStringLiteral("Stick/image")), fixture);
        harness.accessAnswer = QUrl::fromLocalFile(image.cuePath);
    }
    model.requestDiscAccess();
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    const AudioDisc shown = *model.disc();
    AlbumInfo album = model.album();
    album.title = QStringLiteral("Typed by Hand");
    model.setAlbum(album);
    // Start Ripping is pressed on a sheet opened while the source was still the disc shown.
    if (action == QLatin1String("Start Ripping")) {
        model.openLookup(true);
        QVERIFY(waitFor([&] { return model.lookup() != nullptr; }));
    }

    if (change == QLatin1String("another image")) {
        const CueBinImage other =
            writeCueBin(harness.dir.filePath(QStringLiteral("Other")), makeDisc(DiscLayout::plainAudio, {450, 200}));
        writeFileBytes(image.cuePath, readFileBytes(other.cuePath));
        writeFileBytes(image.binPath, readFileBytes(other.binPath));
    } else if (change == QLatin1String("BIN cut")) {
        // 40 sectors of the last track's 300 are lost: 260 are left, 3.47 s.
        QVERIFY(QFile::resize(image.binPath, QFileInfo(image.binPath).size() - 40 * 2352));
    } else if (change == QLatin1String("AIFF removed")) {
        QVERIFY(QFile::remove(volume.trackFiles.value(3)));
    } else if (change == QLatin1String("AIFF cut")) {
        // The sound chunk is declared whole, but the file ends after a second of it.
        const QString file = volume.trackFiles.value(2);
        QVERIFY(QFile::resize(file, QFileInfo(file).size() - 200 * 2352));
    }

    if (action == QLatin1String("Rip CD"))
        model.openLookup(true);
    else if (action == QLatin1String("Start Ripping"))
        model.lookup()->finish();
    else
        model.playDisc(1);
    QVERIFY(waitFor([&] {
        return model.rip().isRunning() || !model.player().queue().isEmpty() || model.disc() != shown
            || !harness.alerts.shown.isEmpty() || (action == QLatin1String("Rip CD") && model.lookup());
    }));

    // Nothing of the disc shown is ripped or played, and no sheet leads to a rip of it.
    QVERIFY(engine.jobs.isEmpty());
    QVERIFY(!model.rip().isRunning());
    QVERIFY(model.player().queue().isEmpty());
    QVERIFY(!model.lookup());
    if (outcome == QLatin1String("new disc")) {
        QVERIFY(harness.alerts.shown.isEmpty());
        QCOMPARE(model.discState(), DiscState::ready());
        QVERIFY(model.disc());
        QCOMPARE(model.disc()->tracks.size(), 2);
        QCOMPARE(model.disc()->volumeURL, shown.volumeURL);
        QVERIFY(model.disc()->id() != shown.id());
        QVERIFY(model.album().title != QStringLiteral("Typed by Hand"));
        QCOMPARE(model.album().tracks.size(), 2);
        QCOMPARE(model.includedTracks(), (QSet<qint64>{1, 2}));
        // The new disc is the opened one: ripped once more, it is read as it now is.
        model.openLookup(true);
        QVERIFY(waitFor([&] { return model.lookup() != nullptr; }));
        model.lookup()->finish();
        QVERIFY(waitFor([&] { return model.rip().isRunning(); }));
        QCOMPARE(engine.jobs.size(), 1);
        QCOMPARE(engine.jobs.constFirst().tracks.size(), 2);
        engine.finish(model.rip());
        return;
    }
    // The disc stays with its edits until its files are put back, and the alert names the file.
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{outcome});
    QVERIFY2(harness.alerts.shown.constFirst().message.contains(named),
             qPrintable(harness.alerts.shown.constFirst().message));
    QCOMPARE(model.discState(), DiscState::ready());
    QCOMPARE(*model.disc(), shown);
    QCOMPARE(model.album().title, QStringLiteral("Typed by Hand"));
}

// A disc that comes while another's rip runs (the ripped image was deleted, a CD went in) shows
// its own tracks: the running rip's progress and "Done" belong to the other disc's rows.
void TestAppModel::aDiscShownDuringAnothersRipHasNoRipStates()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    ScriptedRipEngine engine;
    model.rip().setEngineStart(engine.starter());
    const CueBinImage image =
        writeCueBin(harness.dir.filePath(QStringLiteral("Stick/image")), makeDisc(DiscLayout::plainAudio));
    harness.accessAnswer = QUrl::fromLocalFile(image.cuePath);
    model.requestDiscAccess();
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    model.startRip();
    QVERIFY(waitFor([&] { return model.rip().isRunning(); }));
    engine.send({RipEvent(RipEvent::TrackStarted{1, RipPhase::reading}),
                 RipEvent(RipEvent::TrackFinished{
                     1, QUrl::fromLocalFile(harness.dir.filePath(QStringLiteral("1.flac"))), true})});
    QVERIFY(model.rip().trackStates().value(1).isDone());
    QCOMPARE(model.discTrackStates(), model.rip().trackStates());

    QVERIFY(QFile::remove(image.cuePath));
    awaitTask(model.refreshDisc());
    QVERIFY(!model.disc());
    harness.cdVolume =
        writeCDVolume(harness.dir.filePath(QStringLiteral("Drive")), makeDisc(DiscLayout::plainAudio)).url;
    awaitTask(model.refreshDisc());
    QVERIFY(waitFor([&] { return model.disc() && model.disc()->volumeURL == *harness.cdVolume; }));
    QVERIFY(model.rip().isRunning());
    QVERIFY(model.discTrackStates().isEmpty());
    engine.finish(model.rip());
    QVERIFY(model.rip().trackStates().value(1).isDone());
    QVERIFY(model.discTrackStates().isEmpty());
}

// The advice says what the chooser takes (it has no sidebar of discs) and names the button the
// user saw: "Open" when no disc was known, "Allow Access" for a drive that refused to be read.
void TestAppModel::chosenFolderThatIsNoDisc_data()
{
    QTest::addColumn<bool>("driveRefused");
    QTest::addColumn<QByteArray>("folderName"); // a folder of that name is chosen; empty: the test's own
    QTest::addColumn<QString>("advice");
    const QString open =
        QStringLiteral("Choose the CD drive, a folder laid out as an audio CD, or the CUE sheet (.cue) of a "
                       "disc image, then click Open.");
    QTest::newRow("no disc") << false << QByteArray() << open;
    QTest::newRow("drive refused access")
        << true << QByteArray()
        << QStringLiteral("Choose the CD drive, a folder laid out as an audio CD, or the CUE sheet (.cue) of a "
                          "disc image, then click Allow Access.");
    // Latin-1 bytes: the folder is still known as a folder, not taken for a disc image.
    QTest::newRow("folder name not in UTF-8") << false << QByteArray("Caf\xe9 Mix") << open;
}

void TestAppModel::chosenFolderThatIsNoDisc()
{
    QFETCH(bool, driveRefused);
    QFETCH(QByteArray, folderName);
    QFETCH(QString, advice);
    Harness harness;
    harness.setDestination(harness.libraryPath());
    if (driveRefused) {
        harness.cdVolume = QUrl::fromLocalFile(QStringLiteral("/dev/sr7"));
        harness.loadOverride = [](const QUrl &url) -> AudioDisc {
            if (url.toLocalFile() == QLatin1String("/dev/sr7"))
                throw AudioDisc::LoadError(AudioDisc::LoadErrorCode::accessDenied);
            return AudioDisc::load(url);
        };
    }
    AppModel &model = harness.make();
    const DiscState::Kind before = driveRefused ? DiscState::Kind::needsAccess : DiscState::Kind::none;
    QVERIFY(waitFor([&] { return model.discState().kind == before; }));
    QString chosen = harness.dir.path();
    if (!folderName.isEmpty()) {
        const QByteArray bytes = encodedPath(harness.dir.path()) + '/' + folderName;
        QCOMPARE(::mkdir(bytes.constData(), 0755), 0);
        chosen = decodedPath(bytes);
    }
    harness.accessAnswer = fileUrl(chosen);
    model.requestDiscAccess();
    QVERIFY(waitFor([&] { return !harness.alerts.shown.isEmpty(); }));
    QCOMPARE(harness.alerts.shown.first().title, QStringLiteral("That Folder Isn’t an Audio CD"));
    QCOMPARE(harness.alerts.shown.first().message, advice);
    QCOMPARE(model.discState().kind, before);

    // A folder that is an audio CD is read at once.
    harness.accessAnswer =
        writeCDVolume(harness.dir.filePath(QStringLiteral("Disc")), makeDisc(DiscLayout::plainAudio)).url;
    model.requestDiscAccess();
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    QCOMPARE(model.album().title, QStringLiteral("Disc"));
}

// A disc image chosen by the user that can't be read says why, naming the file at fault.
void TestAppModel::chosenImageThatCantBeReadSaysWhy()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    const CueBinImage image =
        writeCueBin(harness.dir.filePath(QStringLiteral("image")), makeDisc(DiscLayout::plainAudio));
    QVERIFY(QFile::remove(image.binPath));
    harness.accessAnswer = QUrl::fromLocalFile(image.cuePath);
    model.requestDiscAccess();
    QVERIFY(waitFor([&] { return !harness.alerts.shown.isEmpty(); }));
    QCOMPARE(harness.alerts.shown.first().title, QStringLiteral("This Disc Image Can’t Be Read"));
    QCOMPARE(harness.alerts.shown.first().message,
             QStringLiteral("The image file “disc.bin” that “disc.cue” names is missing."));
    QCOMPARE(model.discState(), DiscState::none());
}

void TestAppModel::chosenFolderWithADamagedTableSaysWhy_data()
{
    QTest::addColumn<QByteArray>("table"); // the folder's ".TOC.plist"
    QTest::addColumn<QString>("message");
    const QString notAPlist = QStringLiteral("“.TOC.plist” can’t be read: it isn’t a property list, or it is damaged.");
    // The property-list parser aborted the whole program over the first two.
    QTest::newRow("XML string holding a NUL byte")
        << readFileBytes(hostileFixturePath(QStringLiteral("string-nul.plist"))) << notAPlist;
    QTest::newRow("binary key holding U+0000")
        << readFileBytes(hostileFixturePath(QStringLiteral("key-utf16-nul.bplist"))) << notAPlist;
    QTest::newRow("text") << QByteArray("Audio CD\n") << notAPlist;
    QTest::newRow("a property list without a table")
        << QByteArray("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict/></plist>\n")
        << QStringLiteral("“.TOC.plist” holds no table of contents a CD can have.");
}

// A folder laid out as a CD whose table of contents can't be read is still a disc: the user is
// told what is wrong with its table, not advised to choose a disc.
void TestAppModel::chosenFolderWithADamagedTableSaysWhy()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, message);
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    const CDVolume volume =
        writeCDVolume(harness.dir.filePath(QStringLiteral("Disc")), makeDisc(DiscLayout::plainAudio));
    QVERIFY(writeFile(QDir(volume.path).filePath(QStringLiteral(".TOC.plist")), table));
    harness.accessAnswer = volume.url;
    model.requestDiscAccess();
    QVERIFY(waitFor([&] { return !harness.alerts.shown.isEmpty(); }));
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{QStringLiteral("This Disc Can’t Be Read")});
    QCOMPARE(harness.alerts.shown.first().message, message);
    QCOMPARE(model.discState(), DiscState::none());
    QVERIFY(!model.disc());
}

void TestAppModel::imageThatStopsAnsweringIsNamed_data()
{
    QTest::addColumn<bool>("opened"); // the image was read once before it stopped answering
    QTest::newRow("when it is opened") << false;
    QTest::newRow("when it is looked at before its rip") << true;
}

// A disc image whose reading doesn't end within the deadline is named as the file that stopped
// answering, never as a drive or a dirty disc.
void TestAppModel::imageThatStopsAnsweringIsNamed()
{
    QFETCH(bool, opened);
    Harness harness;
    harness.setDestination(harness.libraryPath());
    harness.timing.discReadDeadlineSeconds = 3;
    // Reads after the allowed ones wait until the test ends.
    auto held = std::make_shared<QSemaphore>();
    auto allowed = std::make_shared<std::atomic<int>>(opened ? 1 : 0);
    harness.loadOverride = [held, allowed](const QUrl &url) -> AudioDisc {
        if (allowed->fetch_sub(1) > 0)
            return AudioDisc::load(url);
        held->acquire();
        throw AudioDisc::LoadError(AudioDisc::LoadErrorCode::noAudioTracks);
    };
    AppModel &model = harness.make();
    ScriptedRipEngine engine;
    model.rip().setEngineStart(engine.starter());
    const CueBinImage image =
        writeCueBin(harness.dir.filePath(QStringLiteral("image")), makeDisc(DiscLayout::plainAudio));
    harness.accessAnswer = QUrl::fromLocalFile(image.cuePath);
    model.requestDiscAccess();
    if (opened) {
        QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
        model.startRip();
    }
    QVERIFY(waitFor([&] { return !harness.alerts.shown.isEmpty(); }));
    held->release(2);
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{QStringLiteral("This Disc Image Can’t Be Read")});
    QCOMPARE(harness.alerts.shown.first().message,
             QStringLiteral("Reading the disc image “disc.cue” took too long: it or the files it names stopped "
                            "answering."));
    QVERIFY(engine.jobs.isEmpty());
}

// Choosing a disc image's .bin among big CUE sheets: its sheet is found and read while the window
// goes on answering.
void TestAppModel::chosenImageAmongBigSheetsKeepsTheWindowAnswering()
{
    Harness harness;
    harness.setDestination(harness.libraryPath());
    AppModel &model = harness.make();
    const QDir folder(harness.dir.filePath(QStringLiteral("image")));
    const CueBinImage image =
        writeCueBin(folder.path(), makeDisc(DiscLayout::plainAudio), {true, false, QStringLiteral("Zed")});
    // Ten sheets of 12 MB of short lines, each naming another image at its end.
    QByteArray lines;
    for (int i = 0; i < 2 * 1000 * 1000; ++i)
        lines += "REM x\n";
    lines += "FILE \"other.bin\" BINARY\n";
    for (int i = 0; i < 10; ++i)
        QVERIFY(writeFile(folder.filePath(QStringLiteral("Big %1.cue").arg(i)), lines));
    harness.chosenPath = image.binPath;

    // The longest the window went without answering, from the choice until the disc is read.
    QElapsedTimer sinceTurn;
    qint64 longestWait = 0;
    QTimer turns;
    turns.setInterval(10);
    QObject::connect(&turns, &QTimer::timeout, [&] { longestWait = std::max(longestWait, sinceTurn.restart()); });
    turns.start();
    sinceTurn.start();
    model.requestDiscAccess();
    longestWait = std::max(longestWait, sinceTurn.restart());
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
    turns.stop();
    QCOMPARE(model.disc()->volumeURL, QUrl::fromLocalFile(image.cuePath));
    QVERIFY2(longestWait < 1000, qPrintable(QStringLiteral("the window didn’t answer for %1 ms").arg(longestWait)));
}

QTEST_MAIN(TestAppModel)
#include "tst_appmodel.moc"
