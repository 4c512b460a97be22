#include "platform/Workspace.h"

#include "platform/LocalPaths.h"
#include "support/FileBytes.h"
#include "support/RecordingAlerts.h"
#include "support/RecordingWorkspace.h"
#include "support/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// Names a second connection to the session bus. The workspace under test uses the default
// connection, so its calls travel through the bus to another peer, as they would to a real
// program.
const QString kStandInBus = QStringLiteral("workspace-stand-ins");

// The bytes a file URI names.
QByteArray bytesOfUri(const QString &uri)
{
    return uri.startsWith(QLatin1String("file://")) ? QByteArray::fromPercentEncoding(uri.mid(7).toLatin1())
                                                    : QByteArray();
}

// Names as an old drive or another system wrote them: Latin-1 bytes that are not UTF-8, next to
// UTF-8 and characters a URI escapes.
void addNamesInBytes()
{
    QTest::addColumn<QByteArray>("name");
    // The slash puts the odd byte in a parent folder, so the whole path has to be carried over and
    // not just the last name.
    QTest::newRow("Latin-1 folder") << QByteArray("Bj\xf6rk/Homogenic");
    // Left unescaped, # would start a URI's fragment and ? its query, and the path would end
    // early.
    QTest::newRow("Latin-1 file") << QByteArray("Caf\xe9 #1?.mp3");
    // The literal is split because a hex escape takes every hex digit after it, so the B would
    // otherwise become part of \x80. The bare percent sign must arrive as %25, or decoding would
    // misread it.
    QTest::newRow("a lone continuation byte") << QByteArray("A\x80"
                                                            "B 100%");
    // C3 B8 is valid UTF-8 and the lone F8 is not, so choosing one encoding for the whole name
    // would spoil one of the two.
    QTest::newRow("UTF-8 and Latin-1 side by side") << QByteArray("S\xc3\xb8ren \xf8.mp3");
}

} // namespace

// A stand-in file manager that records what it was asked to show.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
    // The second string goes unused but has to stay in the signature, since QtDBus matches an
    // incoming call to a slot by its argument types.
    void ShowItems(const QStringList &uris, const QString &) { shown.append(uris); }
};

// A stand-in D-Bus activatable application.
class StandInApplication : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    QList<QStringList> opened;
public slots:
    void Open(const QStringList &uris, const QVariantMap &) { opened.append(uris); }
};

class TestWorkspace : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    StandInFileManager m_fileManager;
    StandInApplication m_application;

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 "needs a session bus (run the tests under dbus-run-session)");
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kStandInBus);
        // The slots aren't marked scriptable, so they can be called over the bus only because all
        // slots are exported. Each object is registered before its service name, so whoever sees
        // the name also finds the object.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                                   QDBusConnection::ExportAllSlots));
        // This fails if another program already owns the name, so the tests need a bus without a
        // running file manager.
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        // A D-Bus application's object path follows from its id: dots become slashes, and the
        // hyphen, which object paths don't allow, becomes an underscore.
        QVERIFY(bus.registerObject(QStringLiteral("/org/example/Tag_Editor"), &m_application,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.example.Tag-Editor")));
    }

    void revealSendsEncodedFileUris()
    {
        DesktopWorkspace workspace(QDBusConnection::sessionBus());
        // One call has to carry both absolute paths in their order. The relative path is left out,
        // and the folder loses its trailing slash.
        workspace.reveal({QStringLiteral("/music/A b/01 #1?.mp3"), QStringLiteral("relative/skipped.mp3"),
                          QStringLiteral("/music/Ünïcode/")});
        QTRY_COMPARE(m_fileManager.shown.size(), 1);
        QCOMPARE(m_fileManager.shown.first(),
                 (QStringList{QStringLiteral("file:///music/A%20b/01%20%231%3F.mp3"),
                              QStringLiteral("file:///music/%C3%9Cn%C3%AFcode")}));
    }

    void revealSendsTheNamesBytes_data() { addNamesInBytes(); }

    void revealSendsTheNamesBytes()
    {
        QFETCH(QByteArray, name);
        const QByteArray path = "/music/" + name;
        // Without this the call recorded for the row before would satisfy the wait below at once.
        m_fileManager.shown.clear();
        DesktopWorkspace workspace(QDBusConnection::sessionBus());
        workspace.reveal({decodedPath(path)});
        QTRY_COMPARE(m_fileManager.shown.size(), 1);
        QCOMPARE(m_fileManager.shown.first().size(), 1);
        QCOMPARE(bytesOfUri(m_fileManager.shown.first().first()), path);
    }

    // The folder opened in place of the file manager is the item's very folder, or the item when
    // it is a folder itself.
    void revealWithoutAFileManagerOpensTheNamesFolder_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<bool>("revealFolder");
        QTest::newRow("a file in a Latin-1 folder") << QByteArray("Bj\xf6rk") << false;
        QTest::newRow("the Latin-1 folder itself") << QByteArray("Bj\xf6rk") << true;
        QTest::newRow("the UTF-8 folder itself") << QByteArray("Bj\xc3\xb6rk") << true;
    }

    void revealWithoutAFileManagerOpensTheNamesFolder()
    {
        QFETCH(QByteArray, folder);
        QFETCH(bool, revealFolder);
        const QByteArray path = QFile::encodeName(m_dir.path()) + '/' + folder;
        // The plain system call takes the name's bytes as they are. Two rows use the same Latin-1
        // folder, so finding it already there is fine.
        QVERIFY(::mkdir(path.constData(), 0700) == 0 || errno == EEXIST);
        RecordingAlerts alerts;
        QList<QUrl> asked;
        // A connection by a name that was never connected stands for a desktop without a bus. The
        // opener records the folder and refuses it, so one run checks both the URL asked for and
        // the alert that follows.
        DesktopWorkspace workspace(QDBusConnection(QStringLiteral("no such bus")), [&](const QUrl &url) {
            asked.append(url);
            return false;
        });
        // Only the folder exists on disk; the file inside it is never created. Both forms must
        // lead to the same folder.
        workspace.reveal({decodedPath(revealFolder ? path : path + "/01 Caf\xe9.mp3")});
        QCOMPARE(asked.size(), 1);
        QCOMPARE(encodedPath(localPath(asked.first())), path);
        QCOMPARE(alerts.shown.size(), 1);
        // 0xDCF6 is a lone surrogate whose low byte is the F6 of the folder's name. It can carry
        // the byte inside a string but is no readable character.
        QVERIFY2(!alerts.shown.first().message.contains(QChar(0xDCF6)), "the name is shown, not its carried bytes");
    }

    // Without a file manager on the bus the folder is opened instead; when nothing opens it either,
    // the user is told which folder could not be shown.
    void revealWithoutAFileManagerSaysSo_data()
    {
        QTest::addColumn<bool>("folderOpens");
        QTest::newRow("the folder opens") << true;
        QTest::newRow("nothing opens folders") << false;
    }

    void revealWithoutAFileManagerSaysSo()
    {
        QFETCH(bool, folderOpens);
        RecordingAlerts alerts;
        QList<QUrl> asked;
        DesktopWorkspace workspace(QDBusConnection(QStringLiteral("no such bus")), [&](const QUrl &folder) {
            asked.append(folder);
            return folderOpens;
        });
        workspace.reveal({QStringLiteral("/music/Artist/Album/01 Song.mp3")});
        // The opener is asked exactly once in both rows; its answer alone decides whether an alert
        // follows.
        QCOMPARE(asked, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/music/Artist/Album"))});
        if (folderOpens) {
            QVERIFY(alerts.shown.isEmpty());
        } else {
            QCOMPARE(alerts.shown.size(), 1);
            QCOMPARE(alerts.shown.first().title, QStringLiteral("No File Manager Could Open the Folder"));
            QVERIFY(alerts.shown.first().message.contains(QStringLiteral("“/music/Artist/Album”")));
        }
    }

    void openStartsTheCommandWithAbsolutePathsOnly()
    {
        const QString script = m_dir.filePath(QStringLiteral("record-arguments"));
        // The arguments go to a temporary file that is then renamed, so once the .txt file exists
        // it is complete and the waiting test can't read half of it.
        writeFileBytes(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.txt\"\n");
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        DesktopEntry editor;
        editor.id = QStringLiteral("recorder.desktop");
        editor.name = QStringLiteral("Recorder");
        // The quotes keep the script's path one word even if the temporary folder has a space in
        // it. %F stands for the whole list of files, each as an argument of its own.
        editor.exec = QLatin1Char('"') + script + QStringLiteral("\" --files %F");
        // These names would do harm or fall apart if a shell parsed the command line. The last one
        // would read as an option, and is dropped for not being absolute.
        const QStringList files{QStringLiteral("/music/-rf a.mp3"), QStringLiteral("/music/$(touch x) `y`.mp3"),
                                QStringLiteral("-relative.mp3")};
        DesktopWorkspace workspace(QDBusConnection::sessionBus());
        QCOMPARE(awaitTask(workspace.open(files, editor)), std::nullopt);

        // An empty result from open means only that the command was started, so the test still has
        // to wait for the script to finish.
        QTRY_VERIFY(QFile::exists(script + QStringLiteral(".txt")));
        QCOMPARE(QString::fromUtf8(readFileBytes(script + QStringLiteral(".txt"))),
                 QStringLiteral("--files\n/music/-rf a.mp3\n/music/$(touch x) `y`.mp3\n"));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x"))));
    }

    void openHandsTheCommandTheNamesBytes_data() { addNamesInBytes(); }

    void openHandsTheCommandTheNamesBytes()
    {
        QFETCH(QByteArray, name);
        const QString script = m_dir.filePath(QStringLiteral("record-bytes"));
        const QString record = script + QStringLiteral(".txt");
        // The rows share one script and record, and a file left by the row before would end the
        // wait too early.
        QFile::remove(record);
        writeFileBytes(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.txt\"\n");
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        DesktopEntry editor;
        editor.id = QStringLiteral("recorder.desktop");
        editor.name = QStringLiteral("Recorder");
        editor.exec = QLatin1Char('"') + script + QStringLiteral("\" %F");
        const QByteArray path = "/music/" + name;
        DesktopWorkspace workspace(QDBusConnection::sessionBus());
        QCOMPARE(awaitTask(workspace.open({decodedPath(path)}, editor)), std::nullopt);
        QTRY_VERIFY(QFile::exists(record));
        QCOMPARE(readFileBytes(record), path + '\n');
    }

    // The hand-off of files to another program (the music player, the tag editor) and "Show in
    // Folder" of a saved item take the file URLs to the very paths they name.
    void handOffsTakeFileUrlsToTheirBytes_data() { addNamesInBytes(); }

    void handOffsTakeFileUrlsToTheirBytes()
    {
        QFETCH(QByteArray, name);
        const QByteArray path = "/music/" + name;
        RecordingAlerts alerts;
        RecordingWorkspace workspace;
        QVERIFY(awaitTask(openWithApplication(alerts, workspace, {fileUrl(decodedPath(path))}, DesktopEntry(),
                                              QStringLiteral("Failed"))));
        QCOMPARE(workspace.opened.size(), 1);
        QCOMPARE(workspace.opened.first().paths.size(), 1);
        QCOMPARE(encodedPath(workspace.opened.first().paths.first()), path);

        // No workspace is passed here, yet the call is expected to reach the recording one, which
        // therefore has to be alive at this point.
        showInFolder(fileUrl(decodedPath(path)));
        QCOMPARE(workspace.revealed.size(), 1);
        QCOMPARE(workspace.revealed.first().size(), 1);
        QCOMPARE(encodedPath(workspace.revealed.first().first()), path);
    }

    void openThroughTheBusWhenActivatable()
    {
        DesktopEntry editor;
        editor.id = QStringLiteral("org.example.Tag-Editor.desktop");
        editor.name = QStringLiteral("Tag Editor");
        // With no command set, the bus is the only way to start this application. Its service name
        // is the id without the .desktop ending.
        editor.dbusActivatable = true;
        DesktopWorkspace workspace(QDBusConnection::sessionBus());
        QCOMPARE(awaitTask(workspace.open({QStringLiteral("/music/a b.mp3")}, editor)), std::nullopt);
        // Compared without waiting, so the test counts on open finishing only after the
        // application has handled the call. The whole list is compared, so nothing may have been
        // recorded earlier.
        QCOMPARE(m_application.opened, QList<QStringList>{{QStringLiteral("file:///music/a%20b.mp3")}});
    }

    void openThroughTheBusHandsTheNamesBytes_data() { addNamesInBytes(); }

    void openThroughTheBusHandsTheNamesBytes()
    {
        QFETCH(QByteArray, name);
        m_application.opened.clear();
        DesktopEntry editor;
        editor.id = QStringLiteral("org.example.Tag-Editor.desktop");
        editor.name = QStringLiteral("Tag Editor");
        editor.dbusActivatable = true;
        const QByteArray path = "/music/" + name;
        DesktopWorkspace workspace(QDBusConnection::sessionBus());
        QCOMPARE(awaitTask(workspace.open({decodedPath(path)}, editor)), std::nullopt);
        QCOMPARE(m_application.opened.size(), 1);
        QCOMPARE(m_application.opened.first().size(), 1);
        QCOMPARE(bytesOfUri(m_application.opened.first().first()), path);
    }

    void failuresComeBackAsMessages_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<bool>("activatable");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("message");

        QTest::newRow("program missing") << "/nonexistent/ripwell-test %F" << false << QStringList{"/a.mp3"}
                                         << QStringLiteral("Broken couldn’t be started.");
        // Nothing registers org.example.Absent on the bus, and the empty command leaves no other
        // way to start it.
        QTest::newRow("no application on the bus")
            << QString() << true << QStringList{"/a.mp3"} << QStringLiteral("Broken couldn’t be started.");
        // The program true does exist, so this message can come only from the list being empty
        // once the relative path is dropped.
        QTest::newRow("only relative paths")
            << "true %F" << false << QStringList{"a.mp3"} << QStringLiteral("There are no files to open.");
    }

    void failuresComeBackAsMessages()
    {
        QFETCH(QString, exec);
        QFETCH(bool, activatable);
        QFETCH(QStringList, files);
        QFETCH(QString, message);

        DesktopEntry broken;
        broken.id = QStringLiteral("org.example.Absent.desktop");
        broken.name = QStringLiteral("Broken");
        broken.exec = exec;
        broken.dbusActivatable = activatable;
        DesktopWorkspace workspace(QDBusConnection::sessionBus());
        QCOMPARE(awaitTask(workspace.open(files, broken)), std::optional<QString>(message));
    }
};

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
