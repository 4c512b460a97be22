/*
 * Checks how ripped files are handed to other applications: MusicAppExport passes an album to the
 * user's music player, and TagloomLink passes selected tracks to a tag editor. Which application
 * is found depends on desktop entries and MIME associations that initTestCase writes into a
 * temporary folder, with the XDG variables pointing there. No application starts, because
 * RecordingWorkspace notes what would be opened and RecordingAlerts what would be shown. The
 * folder and the variables are shared by the whole run, so a test that changes the folder has to
 * put it back.
 */
#include "app/MusicAppExport.h"
#include "app/TagloomLink.h"

#include "support/RecordingAlerts.h"
#include "support/RecordingWorkspace.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ripwell;
using ripwell::testsupport::RecordingAlerts;
using ripwell::testsupport::RecordingWorkspace;

namespace {

// The id is the desktop entry's file name. The association list in initTestCase spells it out
// again, so the two must change together.
const QString kPlayerId = QStringLiteral("org.example.Player.desktop");

// Creates the parent folders first, since QFile doesn't. A folder that can't be made shows up as a
// failed open, and a short write also returns false.
bool writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The tracks are names only: nothing is created under /music, so whether a track is accepted has
// to follow from its file name.
LibraryAlbum albumOf(const QStringList &fileNames)
{
    LibraryAlbum album;
    album.folder = QUrl::fromLocalFile(QStringLiteral("/music/Ann/Blue"));
    for (const QString &name : fileNames) {
        LibraryTrack track;
        track.setUrl(QUrl::fromLocalFile(QStringLiteral("/music/Ann/Blue/") + name));
        album.tracks.append(track);
    }
    return album;
}

// Goes through albumOf so that the URLs match an album's tracks exactly, in the same order.
QList<QUrl> urlsOf(const QStringList &fileNames)
{
    QList<QUrl> urls;
    for (const LibraryTrack &track : albumOf(fileNames).tracks)
        urls.append(track.url());
    return urls;
}

// The same tracks as local paths, the form in which RecordingWorkspace lists opened files.
QStringList pathsOf(const QStringList &fileNames)
{
    QStringList paths;
    for (const QUrl &url : urlsOf(fileNames))
        paths.append(url.toLocalFile());
    return paths;
}

} // namespace

// The slots share the folder tree below; alerts and workspaces are created afresh in each test
// that uses them.
class TestHandoffs : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so the tree is there for every slot and is deleted at the
    // end of the run.
    QTemporaryDir m_root;

    QString path(const QString &relative) const { return m_root.filePath(relative); }

private slots:
    // Qt Test calls this once before the other slots. A failed check here stops the run, because
    // the tests would otherwise look for entries that don't exist.
    void initTestCase()
    {
        // Stand-in XDG folders: a user folder, two system folders (the MIME database borrowed
        // from the system) and the user's MIME associations.
        qputenv("XDG_DATA_HOME", path(QStringLiteral("user")).toUtf8());
        // A colon separates the folders, and the order counts: system1 is searched before system2.
        qputenv("XDG_DATA_DIRS", (path(QStringLiteral("system1")) + u':' + path(QStringLiteral("system2"))).toUtf8());
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", path(QStringLiteral("etc")).toUtf8());
        // With a desktop named here, an association list specific to that desktop could come
        // before the mimeapps.list written below.
        qunsetenv("XDG_CURRENT_DESKTOP");
        QVERIFY(QDir().mkpath(path(QStringLiteral("system1"))));
        QVERIFY(QFile::link(QStringLiteral("/usr/share/mime"), path(QStringLiteral("system1/mime"))));

        // A player that declares only MP3 and M4A (the latter by an alias of its type).
        QVERIFY(writeFile(path(QStringLiteral("system1/applications/") + kPlayerId),
                          "[Desktop Entry]\nType=Application\nName=Player One\nExec=player %U\n"
                          "MimeType=audio/mpeg;audio/x-m4a;\n"));
        // Only MP3 gets a default application. That the player takes M4A as well is known from its
        // own MimeType line.
        QVERIFY(writeFile(path(QStringLiteral("config/mimeapps.list")),
                          "[Default Applications]\naudio/mpeg=org.example.Player.desktop;\n"));
        // The tag editor, once in the user's folder and once in a system folder.
        QVERIFY(writeFile(path(QStringLiteral("user/applications/com.vantrel.tagloom.desktop")),
                          "[Desktop Entry]\nType=Application\nName=Tagloom (user copy)\nExec=tagloom-user %F\n"));
        // The two copies differ in name, so a test can tell which was chosen. Only this one
        // declares a MIME type, which makes it a possible player for MP3 files too.
        QVERIFY(writeFile(path(QStringLiteral("system2/applications/com.vantrel.tagloom.desktop")),
                          "[Desktop Entry]\nType=Application\nName=Tagloom\nExec=tagloom %F\nMimeType=audio/mpeg;\n"));
    }

    void musicPlayerTakesTheFilesItDeclares_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("opened");

        // The player lists M4A under an alias, so 3.m4a gets through only if aliases are resolved;
        // comparing the type's main name as text would drop it.
        QTest::newRow("mixed") << QStringList{"1.mp3", "2.flac", "3.m4a"} << QStringList{"1.mp3", "3.m4a"};
        QTest::newRow("upper-case extensions")
            << QStringList{"1.MP3", "2.M4A", "3.FLAC"} << QStringList{"1.MP3", "2.M4A"};
        QTest::newRow("no extension or unknown ones")
            << QStringList{"README", "1.mp3", "cover.jpg"} << QStringList{"1.mp3"};
    }

    // The accepted files go out in one call and in album order, and the tracks left out cause no
    // alert.
    void musicPlayerTakesTheFilesItDeclares()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, opened);

        RecordingAlerts alerts;
        RecordingWorkspace workspace;
        // The temporary MusicAppExport lives until the end of this full statement, so it is still
        // there while awaitTask waits for its task.
        awaitTask(MusicAppExport(alerts, workspace).addAlbumToMusic(albumOf(files)));

        QVERIFY(alerts.shown.isEmpty());
        // A failed QCOMPARE returns from the test, so this check also protects the calls to
        // first() below from an empty list.
        QCOMPARE(workspace.opened.size(), 1);
        QCOMPARE(workspace.opened.first().paths, pathsOf(opened));
        QCOMPARE(workspace.opened.first().application.id, kPlayerId);
    }

    // With no acceptable track left, the workspace must not be called at all, not even with an
    // empty list.
    void albumThePlayerCannotTakeOpensNothing()
    {
        RecordingAlerts alerts;
        RecordingWorkspace workspace;
        awaitTask(MusicAppExport(alerts, workspace).addAlbumToMusic(albumOf({"1.flac", "2.FLAC"})));

        QVERIFY(workspace.opened.isEmpty());
        QCOMPARE(alerts.shown.size(), 1);
        QCOMPARE(alerts.shown.first().title, QStringLiteral("Player One Can’t Open These Files"));
        QCOMPARE(alerts.shown.first().message,
                 QStringLiteral("Player One doesn’t support FLAC. Rip the album as Apple Lossless to add it without "
                                "losing quality."));
        QCOMPARE(alerts.shown.first().buttons, QStringList{QStringLiteral("OK")});
    }

    // The alert names the album's own format.
    void unsupportedMessageNamesTheFormat_data()
    {
        // Apple Lossless is suggested for FLAC alone, where it keeps the quality. An .m4a file can
        // hold AAC or Apple Lossless and its name doesn't tell which, so the message mentions
        // both.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("message");
        QTest::newRow("FLAC") << QStringList{"1.flac", "2.FLAC"}
                              << QStringLiteral("Player One doesn’t support FLAC. Rip the album as Apple Lossless to "
                                                "add it without losing quality.");
        QTest::newRow("MP3") << QStringList{"1.mp3", "2.mp3"}
                             << QStringLiteral("Player One doesn’t support MP3. Rip the album in a format it plays to "
                                               "add it.");
        QTest::newRow("M4A") << QStringList{"1.m4a"}
                             << QStringLiteral("Player One doesn’t support AAC or Apple Lossless. Rip the album in a "
                                               "format it plays to add it.");
    }
    void unsupportedMessageNamesTheFormat()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, message);
        // The text depends only on the given name and the album, with no desktop entry consulted.
        // That is why it can say that Player One lacks MP3, which the installed entry does
        // declare.
        QCOMPARE(MusicAppExport::unsupportedMessage(QStringLiteral("Player One"), albumOf(files)), message);
    }

    void playerThatFailsToStartIsReported()
    {
        RecordingAlerts alerts;
        RecordingWorkspace workspace;
        // Makes the workspace report a failed start; the alert must carry this text unchanged
        // below a title with the player's name.
        workspace.openFailure = QStringLiteral("Player One couldn’t be started.");
        awaitTask(MusicAppExport(alerts, workspace).addAlbumToMusic(albumOf({"1.mp3"})));

        QCOMPARE(alerts.shown.size(), 1);
        QCOMPARE(alerts.shown.first().title, QStringLiteral("The Album Couldn’t Be Added to Player One"));
        QCOMPARE(alerts.shown.first().message, QStringLiteral("Player One couldn’t be started."));
    }

    void withoutAPlayerNothingOpens()
    {
        const QString associations = path(QStringLiteral("config/mimeapps.list"));
        const QString entry = path(QStringLiteral("system1/applications/") + kPlayerId);
        // Association and entry both have to go, since the player could still be found through the
        // one that remains.
        QVERIFY(QFile::rename(associations, associations + QStringLiteral(".off")));
        QVERIFY(QFile::rename(entry, entry + QStringLiteral(".off")));
        // A failed check returns early, so the files are put back by a guard and not by code at
        // the end; later tests need them.
        auto restore = qScopeGuard([&] {
            QFile::rename(associations + QStringLiteral(".off"), associations);
            QFile::rename(entry + QStringLiteral(".off"), entry);
        });

        // The tag editor's system copy declares MP3 too: the scan of the folders would take it.
        QVERIFY(QFile::rename(path(QStringLiteral("system2/applications/com.vantrel.tagloom.desktop")),
                              path(QStringLiteral("system2/applications/com.vantrel.tagloom.hidden"))));
        // The new ending keeps the system copy out of a scan for .desktop files. The user's copy
        // can stay, because it declares no MIME types and so can't be picked as a player.
        auto restoreEditor = qScopeGuard([&] {
            QFile::rename(path(QStringLiteral("system2/applications/com.vantrel.tagloom.hidden")),
                          path(QStringLiteral("system2/applications/com.vantrel.tagloom.desktop")));
        });

        RecordingAlerts alerts;
        RecordingWorkspace workspace;
        awaitTask(MusicAppExport(alerts, workspace).addAlbumToMusic(albumOf({"1.mp3"})));
        QVERIFY(workspace.opened.isEmpty());
        QCOMPARE(alerts.shown.size(), 1);
        QCOMPARE(alerts.shown.first().title, QStringLiteral("The Music Player Wasn’t Found"));
        // Without an entry there is no name to show, so a general one takes its place.
        QCOMPARE(MusicAppExport::playerName(std::nullopt), QStringLiteral("Music Player"));
    }

    // The usual XDG order lets the user's folder override the system ones. The editor is looked up
    // the other way round, so the system copy wins although the user has one as well.
    void editorInTheSystemFolderComesFirst()
    {
        const TagloomLink link;
        const std::optional<DesktopEntry> editor = link.installedEditor();
        QVERIFY(editor);
        QCOMPARE(editor->name, QStringLiteral("Tagloom"));
        QCOMPARE(link.installedEditorURL(),
                 QUrl::fromLocalFile(path(QStringLiteral("system2/applications/com.vantrel.tagloom.desktop"))));
    }

    // An empty failure lets the start succeed, and an empty alert means that none may appear. The
    // completion callback runs only after a successful start.
    void tagEditorTakesTheMP3Tracks_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<int>("completions");

        QTest::newRow("mixed, upper case")
            << QStringList{"1.MP3", "2.flac", "3.mp3"} << QStringList{"1.MP3", "3.mp3"} << QString() << QString() << 1;
        QTest::newRow("only M4A") << QStringList{"1.m4a"} << QStringList() << QString()
                                  << QStringLiteral("Tagloom Edits MP3 Files") << 0;
        // The workspace records the attempt even when the start fails, so a file is listed as
        // opened while the callback count stays at zero.
        QTest::newRow("editor fails to start")
            << QStringList{"1.mp3"} << QStringList{"1.mp3"} << QStringLiteral("Tagloom couldn’t be started.")
            << QStringLiteral("Tagloom Couldn’t Open These Tracks") << 0;
    }

    void tagEditorTakesTheMP3Tracks()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, opened);
        QFETCH(QString, failure);
        QFETCH(QString, alert);
        QFETCH(int, completions);

        RecordingAlerts alerts;
        RecordingWorkspace workspace;
        if (!failure.isEmpty())
            workspace.openFailure = failure;
        int completed = 0;
        awaitTask(TagloomLink(alerts, workspace).openInTagEditor(urlsOf(selected), [&] { ++completed; }));

        QCOMPARE(completed, completions);
        QCOMPARE(workspace.opened.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty()) {
            QCOMPARE(workspace.opened.first().paths, pathsOf(opened));
            // The exact name proves that the system copy was used; the user's would read "Tagloom
            // (user copy)".
            QCOMPARE(workspace.opened.first().application.name, QStringLiteral("Tagloom"));
        }
        QCOMPARE(alerts.shown.size(), alert.isEmpty() ? 0 : 1);
        if (!alert.isEmpty()) {
            QCOMPARE(alerts.shown.first().title, alert);
            if (!failure.isEmpty())
                QCOMPARE(alerts.shown.first().message, failure);
        }
    }

    void missingEditorOffersItsPage_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::newRow("Get Tagloom") << 0 << QList<QUrl>{QUrl(QStringLiteral("appstream://com.vantrel.absent"))};
        // Answers are button positions: 0 is Get Tagloom, 1 is Cancel, and -1 stands for an alert
        // closed without a choice. The last two must both open nothing.
        QTest::newRow("Cancel") << 1 << QList<QUrl>();
        QTest::newRow("closed") << -1 << QList<QUrl>();
    }

    void missingEditorOffersItsPage()
    {
        QFETCH(int, answer);
        QFETCH(QList<QUrl>, opened);

        RecordingAlerts alerts;
        // Set before the call, because the alert is answered while the task is still running.
        alerts.nextAnswer = answer;
        RecordingWorkspace workspace;
        int completed = 0;
        // No folder holds an entry with this id, so the editor counts as missing while the Tagloom
        // entries stay in place for the other tests.
        awaitTask(TagloomLink(alerts, workspace, QStringLiteral("com.vantrel.absent.desktop"))
                      .openInTagEditor(urlsOf({"1.mp3"}), [&] { ++completed; }));

        QCOMPARE(completed, 0);
        QVERIFY(workspace.opened.isEmpty());
        QCOMPARE(alerts.shown.size(), 1);
        QCOMPARE(alerts.shown.first().title, QStringLiteral("Tagloom Isn’t Installed"));
        QCOMPARE(alerts.shown.first().message,
                 QStringLiteral("Tagloom is Vantrel’s editor for the tags, artwork and chapters inside MP3 files. "
                                "Once it’s installed, your selected tracks open in it from here."));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(alerts.shown.first().buttons, (QStringList{QStringLiteral("Get Tagloom"), QStringLiteral("Cancel")}));
        QCOMPARE(workspace.openedUrls, opened);
    }

    // The address comes from the id alone: it is available here although the editor is installed.
    void defaultEditorPageKeepsItsId()
    {
        QCOMPARE(TagloomLink().storeSearchURL(), QUrl(QStringLiteral("appstream://com.vantrel.tagloom")));
    }
};

// Supplies main(), which creates the application object and then runs the slots of one
// TestHandoffs.
QTEST_MAIN(TestHandoffs)
#include "tst_handoffs.moc"
