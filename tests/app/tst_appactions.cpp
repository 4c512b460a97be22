/*
 * Drives an AppModel through what a user does with a disc and a library: ripping, stopping,
 * playing, ejecting, moving the library and opening an album. Each test builds its own Harness,
 * which owns the model, stands in for the drive, lookup server and notifications, and records
 * ejects, alerts and activities for the test to compare. Most tests get their model from
 * ripReadyModel, which returns once the disc, its lookup and the library have settled. An action
 * is then called, its immediate effects are checked directly, and later ones are awaited with
 * waitFor. Signal handlers that watch a rip or move are connected before it starts, since they
 * would otherwise miss its first steps.
 */
#include "AppTestSupport.h"
#include "platform/LocalPaths.h"

#include "library/LibraryAlbum.h"
#include "playback/PlayableItem.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>

using namespace apptest;
using namespace ripwell::testsupport;

namespace {

// A disc of four short tracks, titled so that the tracks and the album can be found again.
FixtureDisc fourTrackDisc()
{
    // The numbers are track lengths in CD sectors, 75 to the second: 120 sectors are 1.6 seconds
    // and 150 are 2 seconds, which keeps a full rip short.
    FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {120, 130, 140, 150});
    return disc;
}

// Returns -1 when no album has the title, so an album that isn't listed yet can be told from one
// listed without tracks. If several share the title, the first one counts.
qsizetype libraryTrackCount(const AppModel &model, const QString &title)
{
    for (const LibraryAlbum &album : model.library().albums()) {
        if (album.title == title)
            return album.tracks.size();
    }
    return -1;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. No test relies on what another left behind.
class TestAppActions : public QObject {
    Q_OBJECT

private slots:
    void noIncludedTrackDoesNothing();
    void offlineLibraryShowsTheFolder();
    void cleanRip_data();
    void cleanRip();
    void failedTrackIsNotEjected();
    void stoppedRipKeepsItsSavedTracks();
    void playSavedTracks();
    void failedEjectTellsTheUser();
    void ejectClosesAnImageOrFolder_data();
    void ejectClosesAnImageOrFolder();
    void moveSessionOnlyOnceAndNoRipBesideIt();
    void runningMoveReloadsNothing();
    void moveWhoseLocationCantBeSavedRollsBack();
    void openAlbumShowsTheLibrary();
    void tracksOutForEditing();

private:
    // A model with a library folder and the disc read from `source` ("folder", "cue" or "drive").
    static AppModel &ripReadyModel(Harness &harness, const QString &source = QStringLiteral("folder"));
};

// The harness owns the model, so the returned reference is valid only while the harness lives and
// keeps that model. Destination, server answer and disc source are set before make(), because the
// model starts looking for them as soon as it exists.
AppModel &TestAppActions::ripReadyModel(Harness &harness, const QString &source)
{
    QDir().mkpath(harness.libraryPath());
    harness.setDestination(harness.libraryPath());
    // With a 404 the lookup ends as notFound, which is the status awaited below. Any other outcome
    // would let that wait run out.
    harness.server.setAnswer(kDiscPath, HttpTestServer::Answer::withStatus(404));
    const FixtureDisc disc = fourTrackDisc();
    if (source == QLatin1String("cue")) {
        harness.cdVolume =
            QUrl::fromLocalFile(writeCueBin(harness.dir.filePath(QStringLiteral("image")), disc).cuePath);
    } else if (source == QLatin1String("drive")) {
        // A device node stands for the drive; the disc itself is read from a volume folder.
        const QUrl folder = writeCDVolume(harness.dir.filePath(QStringLiteral("Live Tapes")), disc).url;
        harness.cdVolume = QUrl::fromLocalFile(QStringLiteral("/dev/null"));
        // The loader ignores the device path and reads the folder, then puts the device path back
        // as volumeURL, so the model takes the disc for one held by a drive. The folder is
        // captured by value because the loader is called after this block has ended.
        harness.loadOverride = [folder](const QUrl &url) {
            AudioDisc read = AudioDisc::load(folder);
            read.volumeURL = url;
            return read;
        };
    } else
        harness.cdVolume = writeCDVolume(harness.dir.filePath(QStringLiteral("Live Tapes")), disc).url;
    AppModel &model = harness.make();
    // QVERIFY leaves its function with a plain return, which a function returning a reference
    // can't do. Inside the lambda it compiles; a wait that fails marks the test as failed, but the
    // lines below still run.
    [&] {
        QVERIFY(waitFor([&] { return model.discState() == DiscState::ready(); }));
        QVERIFY(waitFor([&] { return model.metadataStatus() == MetadataStatus::notFound; }));
        QVERIFY(waitFor([&] { return !model.library().isLoading(); }));
    }();
    EncodingSettings flac;
    flac.format = AudioFormat::flac;
    model.preferences().setEncoding(flac);
    // The album is edited only after the waits, because reading a disc fills in its album and
    // would replace titles set earlier.
    AlbumInfo album = model.album();
    album.title = QStringLiteral("Live Tapes");
    album.artist = QStringLiteral("The Band");
    model.setAlbum(album);
    return model;
}

// The checks go through the traces a started rip would leave: the running session, the activity
// that keeps the computer awake, the dock's progress, an alert and the remembered album.
void TestAppActions::noIncludedTrackDoesNothing()
{
    Harness harness;
    AppModel &model = ripReadyModel(harness);
    model.setIncludedTracks({});
    model.startRip();
    QVERIFY(!model.rip().isRunning());
    QCOMPARE(harness.activities, 0);
    QCOMPARE(harness.dock->lastPercent(), -1);
    QVERIFY(harness.alerts.shown.isEmpty());
    QVERIFY(!model.lastRipAlbum());
}

void TestAppActions::offlineLibraryShowsTheFolder()
{
    Harness harness;
    // ripReadyModel isn't used here because it creates the library folder, and this test needs one
    // that isn't there.
    harness.setDestination(QStringLiteral("/media/nobody/Music"));
    harness.cdVolume = writeCDVolume(harness.dir.filePath(QStringLiteral("Disc")), fourTrackDisc()).url;
    AppModel &model = harness.make();
    // Both conditions are awaited together: without a ready disc, startRip could do nothing for a
    // different reason than the offline library.
    QVERIFY(waitFor([&] { return model.discState() == DiscState::ready() && model.library().isOffline(); }));

    model.startRip();
    QVERIFY(!model.rip().isRunning());
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{QStringLiteral("Your Music Folder Isn’t Available")});
    QCOMPARE(harness.alerts.shown.first().message,
             QStringLiteral(
                 "Connect the drive with /media/nobody/Music, or choose another folder in Settings, then rip again."));
    QCOMPARE(harness.activities, 0);
}

void TestAppActions::cleanRip_data()
{
    // The values are passed to ripReadyModel as its source. Anything other than "cue" or "drive"
    // is read there as a folder volume.
    QTest::addColumn<QString>("source");
    QTest::newRow("folder volume") << "folder";
    QTest::newRow("CUE/BIN image") << "cue";
}

void TestAppActions::cleanRip()
{
    QFETCH(QString, source);
    Harness harness;
    AppModel &model = ripReadyModel(harness, source);
    model.preferences().setEjectWhenDone(true);
    // Copied before the rip, because the eject at its end can leave the model without a disc to
    // ask.
    const QUrl volume = model.disc()->volumeURL;
    // What had happened when the report came.
    int ejectsBeforeReport = -1;
    // Notes how many ejects were recorded at the moment a report appears. A count of 1 means the
    // eject came first, 0 would mean the report did, and -1 that no report was ever signalled.
    QObject::connect(&model, &AppModel::presentedReportChanged, &model, [&] {
        if (model.presentedReport())
            ejectsBeforeReport = int(harness.ejected.size());
    });

    model.startRip();
    // Checked without waiting: a disc found by the drive listing starts ripping within startRip().
    // A disc the user opened by hand is read again first and starts later.
    QVERIFY(model.rip().isRunning());
    QCOMPARE(harness.activities, 1);
    QCOMPARE(model.lastRipAlbum()->title, QStringLiteral("Live Tapes"));
    QVERIFY(waitFor([&] { return model.presentedReport().has_value(); }, 60s));

    QCOMPARE(ejectsBeforeReport, 1);
    // The computer may sleep again.
    QVERIFY(harness.lastActivity.expired());
    // Comparing the whole list checks the volume and also that it was ejected only once.
    QCOMPARE(harness.ejected, QList<QUrl>{volume});
    const RipReport report = *model.presentedReport();
    QCOMPARE(report.failedCount(), 0);
    QCOMPARE(report.rippedEntries().size(), 4);
    QVERIFY(!report.wasCancelled);
    // The notification and the library's new album can arrive after the report, so both are
    // awaited.
    QVERIFY(waitFor([&] { return harness.notificationServer.titles().contains(QStringLiteral("Rip Complete")); }));
    QVERIFY(waitFor([&] { return libraryTrackCount(model, QStringLiteral("Live Tapes")) == 4; }));
}

void TestAppActions::failedTrackIsNotEjected()
{
    Harness harness;
    AppModel &model = ripReadyModel(harness);
    model.preferences().setEjectWhenDone(true);
    // The third track's file vanishes after the disc was read.
    QVERIFY(QFile::remove(model.disc()->tracks[2].fileURL.toLocalFile()));

    model.startRip();
    QVERIFY(waitFor([&] { return model.presentedReport().has_value(); }, 60s));
    QCOMPARE(model.presentedReport()->failedCount(), 1);
    // The eject of a clean rip comes before its report, so with the report here an eject would
    // already be in the list.
    QVERIFY(harness.ejected.isEmpty());
    QVERIFY(waitFor(
        [&] { return harness.notificationServer.titles().contains(QStringLiteral("Rip Finished with Problems")); }));
    // Besides the summary, the failed track gets a notification of its own. Index 2 is track 3,
    // the one whose file was removed.
    const QString title = model.album().tracks[2].title;
    QVERIFY(waitFor(
        [&] { return harness.notificationServer.titles().contains(QStringLiteral("Couldn’t Rip “%1”").arg(title)); }));
}

void TestAppActions::stoppedRipKeepsItsSavedTracks()
{
    Harness harness;
    AppModel &model = ripReadyModel(harness);
    model.preferences().setEjectWhenDone(true);
    // Stopped as soon as the second track is saved.
    QObject::connect(&model.rip(), &RipSession::trackStateChanged, &model, [&] {
        // The finished tracks are counted afresh at each signal. The signal can come again while
        // the count is still 2, so cancel() may be called more than once.
        int done = 0;
        for (const TrackRipState &state : model.rip().trackStates())
            done += state.isDone() ? 1 : 0;
        if (done == 2 && model.rip().isRunning() && model.rip().task())
            model.rip().task()->cancel();
    });

    model.startRip();
    QVERIFY(waitFor([&] { return !model.rip().isRunning(); }, 60s));
    QVERIFY(model.rip().summary()->wasCancelled);
    // The report is expected as soon as the session stops running, so there is no second wait.
    QVERIFY(model.presentedReport());
    QCOMPARE(model.presentedReport()->rippedEntries().size(), 2);
    QVERIFY(harness.ejected.isEmpty());
    // The saved tracks are in the library (the engine may have finished one more before it
    // noticed the stop; that file is kept too).
    QList<QUrl> saved;
    for (const TrackRipState &state : model.rip().trackStates()) {
        if (state.isDone())
            saved.append(state.url);
    }
    QCOMPARE(saved.size(), 2);
    QVERIFY(waitFor([&] {
        for (const LibraryAlbum &album : model.library().albums()) {
            if (album.title != QLatin1String("Live Tapes"))
                continue;
            QSet<QUrl> files;
            for (const LibraryTrack &track : album.tracks)
                files.insert(track.url());
            // Only containment is asked for: with two saved files and a third finished late, the
            // album lists three and still passes.
            return std::all_of(saved.cbegin(), saved.cend(), [&](const QUrl &url) { return files.contains(url); });
        }
        return false;
    }));
    // Checked after the library wait, because straight after the rip the notification might be
    // missing only because it hadn't arrived yet.
    QVERIFY(!harness.notificationServer.titles().contains(QStringLiteral("Rip Complete")));
}

void TestAppActions::playSavedTracks()
{
    Harness harness;
    AppModel &model = ripReadyModel(harness);
    // Track 2 has no entry in the album.
    AlbumInfo album = model.album();
    // Index 1 is track 2's entry. The disc still has four tracks, and setIncludedTracks below
    // takes track numbers, not indexes.
    album.tracks.removeAt(1);
    model.setAlbum(album);
    model.setIncludedTracks({2, 3});
    model.startRip();
    QVERIFY(waitFor([&] { return model.presentedReport().has_value(); }, 60s));

    model.playDiscTrack(3);
    // The queue holds the saved tracks 2 and 3 in order, so track 3 is at index 1.
    QCOMPARE(model.player().queue().size(), 2);
    QCOMPARE(model.player().index(), 1);
    const PlayableItem saved = model.player().queue()[1];
    QVERIFY(!saved.isFromCD);
    QCOMPARE(saved.url, model.rip().trackStates().value(3).url);
    QCOMPARE(saved.title, model.album().track(3)->title);
    // Track 2 was ripped without an album entry, so its item has an empty title but still takes
    // its place in the queue.
    QCOMPARE(model.player().queue()[0].title, QString());

    // A track that wasn't saved starts the saved ones from the first.
    model.playDiscTrack(1);
    QCOMPARE(model.player().queue().size(), 2);
    QCOMPARE(model.player().index(), 0);

    // Playing the disc takes every track from the volume.
    model.playDisc(4);
    // playDisc counts tracks from 1, so track 4 is index 3. The later call with 9, beyond the last
    // track, also leaves the index at 3.
    QCOMPARE(model.player().queue().size(), 4);
    QCOMPARE(model.player().index(), 3);
    QVERIFY(model.player().queue()[3].isFromCD);
    model.playDisc(9);
    QCOMPARE(model.player().index(), 3);
}

// The source has to be "drive": for an image or folder the same refused eject closes the disc
// without an alert, as ejectClosesAnImageOrFolder checks.
void TestAppActions::failedEjectTellsTheUser()
{
    Harness harness;
    AppModel &model = ripReadyModel(harness, QStringLiteral("drive"));
    harness.ejectAnswer = false;
    awaitTask(model.ejectDisc());
    QCOMPARE(harness.ejected.size(), 1);
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{QStringLiteral("The Disc Couldn’t Be Ejected")});
    QCOMPARE(harness.alerts.shown.first().message, QStringLiteral("Eject it from the file manager instead."));
    QCOMPARE(model.discState(), DiscState::ready());
}

void TestAppActions::ejectClosesAnImageOrFolder_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("CUE sheet") << QStringLiteral("cue");
    QTest::newRow("volume folder") << QStringLiteral("folder");
}

void TestAppActions::ejectClosesAnImageOrFolder()
{
    QFETCH(QString, source);
    Harness harness;
    AppModel &model = ripReadyModel(harness, source);
    // No drive holds it, so nothing can be ejected: the disc screen empties as after an eject.
    harness.ejectAnswer = false;
    awaitTask(model.ejectDisc());
    QVERIFY(harness.alerts.shown.isEmpty());
    QCOMPARE(model.discState(), DiscState::none());
    QVERIFY(!model.disc());
}

void TestAppActions::moveSessionOnlyOnceAndNoRipBesideIt()
{
    Harness harness;
    AppModel &model = ripReadyModel(harness);
    // Counts session changes, so a second beginMoveLibrary() that replaced the session or
    // signalled again would show as 2.
    QSignalSpy sessions(&model, &AppModel::moveSessionChanged);
    model.beginMoveLibrary();
    MoveLibrarySession *session = model.moveSession();
    QVERIFY(session);
    model.beginMoveLibrary();
    QCOMPARE(model.moveSession(), session);
    QCOMPARE(sessions.size(), 1);
    // An open sheet is not yet a running move, but it already keeps a rip from starting.
    QVERIFY(!model.isMovingLibrary());

    // The move sheet is open: no rip starts beside it.
    model.startRip();
    QVERIFY(!model.rip().isRunning());
    QCOMPARE(harness.activities, 0);

    model.setMoveSession(nullptr);
    model.startRip();
    QVERIFY(model.rip().isRunning());
    // And no move while the rip runs.
    model.beginMoveLibrary();
    QVERIFY(!model.moveSession());
    // The harness and its folders go away when the test returns, so the rip is waited out first.
    QVERIFY(waitFor([&] { return !model.rip().isRunning(); }, 60s));
}

void TestAppActions::runningMoveReloadsNothing()
{
    Harness harness;
    AppModel &model = ripReadyModel(harness);
    QVERIFY(writeFile(harness.libraryPath() + QStringLiteral("/.ripwell-library.json"),
                      QByteArray(R"({"albums": [], "version": 1})")));
    const QString destination = harness.dir.filePath(QStringLiteral("New Place"));
    QVERIFY(QDir().mkpath(destination));
    model.beginMoveLibrary();
    MoveLibrarySession *session = model.moveSession();
    QVERIFY(session);
    bool sawRunning = false;
    bool reloadedWhileMoving = false;
    // The reload is tried from inside the signal, while the move is certain to be at its running
    // step; from outside, a short move could already be over. The sawRunning test limits this to
    // the first such step.
    QObject::connect(session, &MoveLibrarySession::stepChanged, &model, [&] {
        if (session->step().kind != MoveLibrarySession::Step::Kind::running || sawRunning)
            return;
        sawRunning = model.isMovingLibrary();
        // The library's own volume comes back while the move runs: nothing is reloaded.
        model.reloadLibraryIfAffected(QUrl::fromLocalFile(harness.libraryPath()));
        // Read straight after the call, because a reload that is allowed sets isLoading at once.
        reloadedWhileMoving = model.library().isLoading();
    });

    session->check(QUrl::fromLocalFile(destination));
    QVERIFY(waitFor([&] { return session->step().kind == MoveLibrarySession::Step::Kind::confirm; }));
    QVERIFY(!model.isMovingLibrary());
    session->start();
    // Checked without waiting, so start() has to reach the running step before it returns.
    QVERIFY(sawRunning);
    QVERIFY(!reloadedWhileMoving);
    QVERIFY(waitFor([&] { return session->step().kind == MoveLibrarySession::Step::Kind::finished; }));
    QCOMPARE(localPath(model.preferences().destination()), destination);
}

void TestAppActions::moveWhoseLocationCantBeSavedRollsBack()
{
    Harness harness;
    const QString album = harness.libraryPath() + QStringLiteral("/The Band/Live Tapes");
    const QByteArray track(4096, 'a');
    QVERIFY(QDir().mkpath(album));
    QVERIFY(writeFile(album + QStringLiteral("/01 Intro.flac"), track));
    QVERIFY(writeFile(harness.libraryPath() + QStringLiteral("/.ripwell-library.json"),
                      QByteArray(R"({"albums": ["The Band/Live Tapes"], "version": 1})")));
    harness.setDestination(harness.libraryPath());
    // The stored bytes are kept so that the setting can be compared exactly after the failed move.
    const QByteArray bookmark = harness.settings->value(Preferences::destinationBookmarkKey).toByteArray();
    AppModel &model = harness.make();
    QVERIFY(waitFor([&] { return !model.library().isLoading(); }));
    const QString destination = harness.dir.filePath(QStringLiteral("New Place"));
    QVERIFY(QDir().mkpath(destination));
    model.beginMoveLibrary();
    MoveLibrarySession *session = model.moveSession();
    QVERIFY(session);
    session->check(QUrl::fromLocalFile(destination));
    QVERIFY(waitFor([&] { return session->step().kind == MoveLibrarySession::Step::Kind::confirm; }));

    // The settings file can't be written any more: a folder took its place.
    const QString settingsFile = harness.settings->fileName();
    // Done only after the check has reached confirm, so what fails is saving the new location, not
    // the check before it. A file can't be written over a folder, whatever the user's rights.
    QVERIFY(QFile::remove(settingsFile));
    QVERIFY(QDir().mkpath(settingsFile));
    session->start();
    QVERIFY(waitFor([&] { return session->step().kind == MoveLibrarySession::Step::Kind::failed; }));

    QCOMPARE(session->step().text, QStringLiteral("The new folder couldn’t be saved as your library’s location."));
    QCOMPARE(readFileBytes(album + QStringLiteral("/01 Intro.flac")), track);
    // Hidden entries are listed too, because the library's index file starts with a dot and would
    // otherwise be left behind unnoticed.
    QCOMPARE(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(localPath(model.preferences().destination()), harness.libraryPath());
    QCOMPARE(harness.settings->value(Preferences::destinationBookmarkKey).toByteArray(), bookmark);
    QVERIFY(
        waitFor([&] { return alertTitles(harness.alerts.shown).contains(QStringLiteral("Settings Can’t Be Saved")); }));
}

void TestAppActions::openAlbumShowsTheLibrary()
{
    Harness harness;
    AppModel &model = ripReadyModel(harness);
    RipReport report;
    report.albumTitle = QStringLiteral("Live Tapes");
    model.setPresentedReport(report);
    const QString folder = harness.libraryPath() + QStringLiteral("/The Band/Live Tapes");
    model.openAlbum(QUrl::fromLocalFile(folder));
    QVERIFY(!model.presentedReport());
    // The album's ID is its plain folder path, not the file URL passed in. The folder was never
    // created on disk, so opening it doesn't depend on its being there.
    QCOMPARE(model.openAlbumID(), std::optional<QString>(folder));
    QCOMPARE(model.section(), AppSection::library);
}

void TestAppActions::tracksOutForEditing()
{
    Harness harness;
    AppModel &model = ripReadyModel(harness);
    // Asking for the callback changes nothing; the flag is set only when the callback is called.
    const std::function<void()> mark = model.markTracksOutForEditing();
    QVERIFY(!model.hasTracksOutForEditing());
    mark();
    QVERIFY(model.hasTracksOutForEditing());
    // Destroys the model, so the model reference must not be used from here on; only the callback
    // is.
    harness.model.reset();
    // The callback outlives the model harmlessly.
    mark();
}

QTEST_MAIN(TestAppActions)
#include "tst_appactions.moc"
