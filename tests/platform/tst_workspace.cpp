#include "platform/Workspace.h"

#include "support/FileBytes.h"
#include "support/RecordingAlerts.h"
#include "support/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

const QString kStandInBus = QStringLiteral("workspace-stand-ins");

} // namespace

// A stand-in file manager that records what it was asked to show.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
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
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        QVERIFY(bus.registerObject(QStringLiteral("/org/example/Tag_Editor"), &m_application,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.example.Tag-Editor")));
    }

    void revealSendsEncodedFileUris()
    {
        DesktopWorkspace workspace(QDBusConnection::sessionBus());
        workspace.reveal({QStringLiteral("/music/A b/01 #1?.mp3"), QStringLiteral("relative/skipped.mp3"),
                          QStringLiteral("/music/Ünïcode/")});
        QTRY_COMPARE(m_fileManager.shown.size(), 1);
        QCOMPARE(m_fileManager.shown.first(),
                 (QStringList{QStringLiteral("file:///music/A%20b/01%20%231%3F.mp3"),
                              QStringLiteral("file:///music/%C3%9Cn%C3%AFcode")}));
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
        writeFileBytes(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.txt\"\n");
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        DesktopEntry editor;
        editor.id = QStringLiteral("recorder.desktop");
        editor.name = QStringLiteral("Recorder");
        editor.exec = QLatin1Char('"') + script + QStringLiteral("\" --files %F");
        const QStringList files{QStringLiteral("/music/-rf a.mp3"), QStringLiteral("/music/$(touch x) `y`.mp3"),
                                QStringLiteral("-relative.mp3")};
        DesktopWorkspace workspace(QDBusConnection::sessionBus());
        QCOMPARE(awaitTask(workspace.open(files, editor)), std::nullopt);

        QTRY_VERIFY(QFile::exists(script + QStringLiteral(".txt")));
        QCOMPARE(QString::fromUtf8(readFileBytes(script + QStringLiteral(".txt"))),
                 QStringLiteral("--files\n/music/-rf a.mp3\n/music/$(touch x) `y`.mp3\n"));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x"))));
    }

    void openThroughTheBusWhenActivatable()
    {
        DesktopEntry editor;
        editor.id = QStringLiteral("org.example.Tag-Editor.desktop");
        editor.name = QStringLiteral("Tag Editor");
        editor.dbusActivatable = true;
        DesktopWorkspace workspace(QDBusConnection::sessionBus());
        QCOMPARE(awaitTask(workspace.open({QStringLiteral("/music/a b.mp3")}, editor)), std::nullopt);
        QCOMPARE(m_application.opened, QList<QStringList>{{QStringLiteral("file:///music/a%20b.mp3")}});
    }

    void failuresComeBackAsMessages_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<bool>("activatable");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("message");

        QTest::newRow("program missing") << "/nonexistent/ripwell-test %F" << false
                                         << QStringList{"/a.mp3"} << QStringLiteral("Broken couldn’t be started.");
        QTest::newRow("no application on the bus")
            << QString() << true << QStringList{"/a.mp3"} << QStringLiteral("Broken couldn’t be started.");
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
