// The library screens' host over a real application model on stand-in services: the open album
// both ways, the library's state as the model reads it, one reconnect at a time, and the
// hand-offs to the file manager, the music player and the tag editor.

#include "app/AppTestSupport.h"
#include "library/LibraryAlbum.h"
#include "support/LibraryFixture.h"
#include "support/RecordingWorkspace.h"
#include "views/library/AppLibraryHost.h"
#include "views/library/LibraryAlbumView.h"
#include "views/library/LibraryView.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace ripwell;
using namespace apptest;
using ripwell::testsupport::RecordingWorkspace;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An album of the given files (names in the album folder), without reading them.
LibraryAlbum albumOf(const QString &folder, const QStringList &names)
{
    // Sets the URL, title and number and leaves the format empty, so the sorting of MP3s from
    // other files seen below has the file's name to go by. The paths needn't exist.
    LibraryAlbum album;
    album.folder = QUrl::fromLocalFile(folder);
    album.title = QStringLiteral("Album");
    album.artist = QStringLiteral("Artist");
    int number = 0;
    for (const QString &name : names) {
        LibraryTrack track;
        track.setUrl(QUrl::fromLocalFile(folder + u'/' + name));
        track.title = name;
        track.number = ++number;
        album.tracks.append(track);
    }
    return album;
}

} // namespace

// Each test makes a Harness and a model of its own; what they share is the environment set up in
// initTestCase().
class TestAppLibraryHost : public QObject {
    Q_OBJECT

private:
    // The XDG variables point into this folder for the whole run, so it has to live as long as the
    // test object.
    QTemporaryDir m_xdg;

private slots:
    void initTestCase()
    {
        // A music player for MP3 files and the tag editor, in stand-in application folders.
        const QString root = m_xdg.path();
        // All the search folders are redirected before any model is made, so the applications and
        // defaults installed on the machine can't influence which program is chosen.
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/user")).toUtf8());
        qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/system")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/etc")).toUtf8());
        // With a desktop named here, a mimeapps.list that carries the desktop's name would be
        // looked at before the plain one written below.
        qunsetenv("XDG_CURRENT_DESKTOP");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/system")));
        // Redirecting XDG_DATA_DIRS also hides the system's MIME database, which is what ties a
        // name like 1.mp3 to audio/mpeg, so it is linked back in. The folder has to exist before
        // the link can be made.
        QVERIFY(QFile::link(QStringLiteral("/usr/share/mime"), root + QStringLiteral("/system/mime")));
        QVERIFY(
            writeFile(root + QStringLiteral("/system/applications/org.example.Player.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Player One\nExec=player %U\nMimeType=audio/mpeg;\n"));
        // Both applications claim audio/mpeg, so this default is what makes the player the one to
        // open music with.
        QVERIFY(writeFile(root + QStringLiteral("/config/mimeapps.list"),
                          "[Default Applications]\naudio/mpeg=org.example.Player.desktop;\n"));
        QVERIFY(writeFile(root + QStringLiteral("/system/applications/com.vantrel.tagloom.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Tagloom\nExec=tagloom %F\nMimeType=audio/mpeg;\n"));
    }

    // of() gives the same host each time it is asked for the same model. The model is the host's
    // parent and deletes it, so nobody else has to.
    void oneHostPerModel()
    {
        Harness harness;
        AppModel &model = harness.make();
        AppLibraryHost &host = AppLibraryHost::of(model);
        QCOMPARE(&AppLibraryHost::of(model), &host);
        QCOMPARE(host.parent(), &model);
        // Compares addresses: the host passes on the model's own player and stats and keeps no
        // copies that could drift apart.
        QCOMPARE(&host.player(), &model.player());
        QCOMPARE(&host.stats(), &model.stats());
    }

    // Setting the album through the host must reach the model, and a change in the model must show
    // in the host. The count going 1, 2, 3 proves one signal per change, with the host's own
    // changes not announced again when the model reports them.
    void openAlbumGoesBothWays()
    {
        Harness harness;
        AppModel &model = harness.make();
        AppLibraryHost &host = AppLibraryHost::of(model);
        QSignalSpy changed(&host, &LibraryHost::openAlbumIDChanged);

        host.setOpenAlbumID(QStringLiteral("/music/A"));
        QCOMPARE(model.openAlbumID(), std::optional<QString>(QStringLiteral("/music/A")));
        QCOMPARE(changed.size(), 1);

        model.openAlbum(QUrl::fromLocalFile(QStringLiteral("/music/B")));
        QCOMPARE(host.openAlbumID(), std::optional<QString>(QStringLiteral("/music/B")));
        QCOMPARE(changed.size(), 2);

        // No value means that no album is open, and going back to that state is signalled like any
        // other change.
        host.setOpenAlbumID(std::nullopt);
        QCOMPARE(model.openAlbumID(), std::nullopt);
        QCOMPARE(changed.size(), 3);
    }

    void displayPathFollowsThePreferences()
    {
        Harness harness;
        AppModel &model = harness.make();
        AppLibraryHost &host = AppLibraryHost::of(model);
        QSignalSpy changed(&host, &LibraryHost::destinationDisplayPathChanged);

        // The home folder is shortened to "~", so its Music/Other reads "~/Music/Other"; a path
        // outside the home folder is shown in full.
        model.preferences().setDestination(QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Music/Other")));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(host.destinationDisplayPath(), QStringLiteral("~/Music/Other"));
        model.preferences().setDestination(QUrl::fromLocalFile(QStringLiteral("/media/u/Backup")));
        QCOMPARE(host.destinationDisplayPath(), QStringLiteral("/media/u/Backup"));
    }

    // The albums, the offline flag and the loading flag are the library model's, with its signals.
    void libraryStateFollowsTheModel()
    {
        Harness harness;
        harness.settings->setValue(Preferences::showsOtherMusicKey, true);
        testsupport::LibraryFixture::makeAlbum(harness.libraryPath(), QStringLiteral("Artist/Album"), 2,
                                               QStringLiteral("Album"));
        // The album and the destination are in place before the model is made.
        harness.setDestination(harness.libraryPath());
        AppModel &model = harness.make();
        AppLibraryHost &host = AppLibraryHost::of(model);
        QSignalSpy albums(&host, &LibraryHost::albumsChanged);
        QSignalSpy state(&host, &LibraryHost::libraryStateChanged);

        // Only starts the load: the loading flag is already set when the call returns, and the
        // albums are there once it clears.
        model.reloadLibrary();
        QVERIFY(host.isLoading());
        QVERIFY(waitFor([&] { return !host.isLoading(); }));
        QCOMPARE(host.albums().size(), 1);
        // The host must give the model's very list, not just one of the same length.
        QCOMPARE(host.albums(), model.library().albums());
        QVERIFY(!host.isOffline());
        QVERIFY(!state.isEmpty());

        // The folder is gone from the home folder: the library is empty, not offline.
        QVERIFY(QDir().rename(harness.libraryPath(), harness.dir.filePath(QStringLiteral("Away"))));
        // Drops the signals of the first load, so that the check below is met only by the second.
        albums.clear();
        model.reloadLibrary();
        QVERIFY(waitFor([&] { return !host.isLoading(); }));
        QVERIFY(!albums.isEmpty());
        QVERIFY(host.albums().isEmpty());
        QVERIFY(!host.isOffline());

        // A folder on a drive that isn't there: offline.
        state.clear();
        // The change of destination is followed by an explicit reload, so the state checked below
        // belongs to the new folder.
        model.preferences().setDestination(QUrl::fromLocalFile(QStringLiteral("/media/u/Backup/CD Rips")));
        model.reloadLibrary();
        QVERIFY(waitFor([&] { return !host.isLoading(); }));
        QVERIFY(host.isOffline());
        QVERIFY(model.library().isOffline());
        QVERIFY(!state.isEmpty());
    }

    // Two quick "Try Again" on the library screen restore the folder once.
    void twoQuickRetriesReconnectOnce()
    {
        Harness harness;
        harness.setDestination(QStringLiteral("/media/u/Backup/CD Rips"));
        AppModel &model = harness.make();
        // A reconnect or load begun while the model was made must be over first; otherwise it
        // could swallow the first retry or be counted with it.
        QVERIFY(waitFor([&] { return !model.isReconnecting() && !model.library().isLoading(); }));
        int restores = 0;
        // Each restore asks for the mount table once, so counting the calls counts the restores.
        // The table is empty, so the drive is never found and a later retry has work to do again.
        model.preferences().setMountTableSource([&restores] {
            ++restores;
            return MountTable{};
        });
        LibraryView view(AppLibraryHost::of(model));

        view.retryLibrary();
        // Arrives while the first reconnect is still running and must be dropped, not queued.
        view.retryLibrary();
        QVERIFY(model.isReconnecting());
        QVERIFY(waitFor([&] { return !model.isReconnecting(); }));
        QCOMPARE(restores, 1);

        // Once the first has ended a retry works again. The count of 2 also shows that the dropped
        // call wasn't made up for later.
        view.retryLibrary();
        QVERIFY(waitFor([&] { return !model.isReconnecting(); }));
        QCOMPARE(restores, 2);
    }

    void revealReachesTheFileManager()
    {
        Harness harness;
        AppModel &model = harness.make();
        // Declared before the call: it isn't passed to anything, yet records what is handed over
        // while it lives.
        RecordingWorkspace workspace;
        const QStringList paths{QStringLiteral("/music/A/1.mp3"), QStringLiteral("/music/A/2.mp3")};
        AppLibraryHost::of(model).reveal(paths);
        QCOMPARE(workspace.revealed, QList<QStringList>{paths});
    }

    void tagEditorGetsOnlyTheMP3s()
    {
        Harness harness;
        AppModel &model = harness.make();
        RecordingWorkspace workspace;
        // "3.MP3" shows that the case of the extension doesn't matter, and the FLAC file between
        // the two that the order of the rest is kept.
        const LibraryAlbum album = albumOf(QStringLiteral("/music/A"), {"1.mp3", "2.flac", "3.MP3"});
        QList<QUrl> tracks;
        for (const LibraryTrack &track : album.tracks)
            tracks.append(track.url());

        AppLibraryHost::of(model).openInTagEditor(tracks);
        // The hand-off finishes after the call returns, so the record is read once the model
        // reports tracks out for editing.
        QVERIFY(waitFor([&] { return model.hasTracksOutForEditing(); }));
        // One start with both files, not one start per track.
        QCOMPARE(workspace.opened.size(), 1);
        QCOMPARE(workspace.opened.first().application.name, QStringLiteral("Tagloom"));
        QCOMPARE(workspace.opened.first().paths,
                 (QStringList{QStringLiteral("/music/A/1.mp3"), QStringLiteral("/music/A/3.MP3")}));
        QVERIFY(harness.alerts.shown.isEmpty());
    }

    // With no MP3 among the tracks no application is started and the model must not believe that
    // files are out for editing; the person is told by an alert instead.
    void tagEditorWithoutMP3sWarnsThroughTheModel()
    {
        Harness harness;
        AppModel &model = harness.make();
        RecordingWorkspace workspace;
        AppLibraryHost::of(model).openInTagEditor({QUrl::fromLocalFile(QStringLiteral("/music/A/1.flac"))});
        QVERIFY(waitFor([&] { return !harness.alerts.shown.isEmpty(); }));
        QVERIFY(workspace.opened.isEmpty());
        QVERIFY(!model.hasTracksOutForEditing());
    }

    void albumGoesToTheMusicPlayer()
    {
        Harness harness;
        AppModel &model = harness.make();
        RecordingWorkspace workspace;
        // As with the tag editor, the FLAC file is left out and the MP3 alone is handed over.
        AppLibraryHost::of(model).addAlbumToMusic(albumOf(QStringLiteral("/music/A"), {"1.mp3", "2.flac"}));
        QVERIFY(waitFor([&] { return !workspace.opened.isEmpty(); }));
        QCOMPARE(workspace.opened.first().application.name, QStringLiteral("Player One"));
        QCOMPARE(workspace.opened.first().paths, QStringList{QStringLiteral("/music/A/1.mp3")});

        // A failure to start is shown by the model's alerts.
        workspace.openFailure = QStringLiteral("Player One couldn’t be started.");
        // The failure text was set after the first hand-off, so that one succeeds and only this
        // one fails.
        AppLibraryHost::of(model).addAlbumToMusic(albumOf(QStringLiteral("/music/A"), {"1.mp3"}));
        QVERIFY(waitFor([&] { return !harness.alerts.shown.isEmpty(); }));
        // The reason reaches the person word for word as the workspace gave it.
        QCOMPARE(harness.alerts.shown.first().message, QStringLiteral("Player One couldn’t be started."));
    }
};

QTEST_MAIN(TestAppLibraryHost)
#include "tst_applibraryhost.moc"
