/*
 * Covers the way from a desktop entry on disk to the command lines that open files with it. Some
 * tests build an entry in memory and expand its Exec line; others write entries and association
 * lists below a temporary root and look them up. initTestCase() points the XDG variables at that
 * root before any lookup, so applications installed on the machine don't change the results. Files
 * written there stay for later tests unless they are removed.
 */
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace ripwell;

namespace {

// Creates the parent folders and replaces an existing file, which lets tests rewrite the same
// entry or list. A short write counts as failure.
bool writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Fills in the fields that the field codes draw on: %i takes the icon, %c the name and %k the
// path. Nothing is read from disk, so the path needn't exist.
DesktopEntry entryWithExec(const QString &exec)
{
    DesktopEntry entry;
    entry.id = QStringLiteral("org.example.App.desktop");
    entry.path = QStringLiteral("/usr/share/applications/org.example.App.desktop");
    entry.name = QStringLiteral("App");
    entry.icon = QStringLiteral("app-icon");
    entry.exec = exec;
    return entry;
}

} // namespace

class TestDesktopEntry : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString path(const QString &relative) const { return m_root.filePath(relative); }

private slots:
    void initTestCase()
    {
        qputenv("XDG_DATA_HOME", path(QStringLiteral("user")).toUtf8());
        qputenv("XDG_DATA_DIRS", path(QStringLiteral("system")).toUtf8());
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", path(QStringLiteral("etc")).toUtf8());
        // The GNOME part is what makes gnome-mimeapps.list count as the desktop's own list in the
        // test of default applications.
        qputenv("XDG_CURRENT_DESKTOP", "Test:GNOME");
        QVERIFY(QDir().mkpath(path(QStringLiteral("system"))));
        // With XDG_DATA_DIRS pointing at the temporary root, the system's MIME database would be
        // out of reach. The link brings it back for the checks on type aliases.
        QVERIFY(QFile::link(QStringLiteral("/usr/share/mime"), path(QStringLiteral("system/mime"))));
    }

    void commandLines_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QList<QStringList>>("lines");

        // The names hold a space, a leading dash, quotes and a shell substitution. They must
        // arrive as single arguments with nothing split, expanded or escaped; in the URIs, a space
        // becomes %20 and a quote %22.
        const QString a = QStringLiteral("/music/-rf a.mp3");
        const QString b = QStringLiteral("/music/b \"$(x)\".mp3");
        const QString uriA = QStringLiteral("file:///music/-rf%20a.mp3");
        const QString uriB = QStringLiteral("file:///music/b%20%22$(x)%22.mp3");
        // The inner lists are the arguments of one launch and the outer list holds the launches:
        // %F and %U put both files into one, %f and %u make one for each file.
        QTest::newRow("file list") << "player --enqueue %F" << QList<QStringList>{{"player", "--enqueue", a, b}};
        QTest::newRow("one file per launch") << "player %f" << QList<QStringList>{{"player", a}, {"player", b}};
        QTest::newRow("uri list") << "player %U" << QList<QStringList>{{"player", uriA, uriB}};
        QTest::newRow("one uri per launch") << "player %u" << QList<QStringList>{{"player", uriA}, {"player", uriB}};
        QTest::newRow("file after the entry's own equals sign")
            << "player --open=%f" << QList<QStringList>{{"player", "--open=" + a}, {"player", "--open=" + b}};
        QTest::newRow("no field code: files appended") << "player" << QList<QStringList>{{"player", a, b}};
        QTest::newRow("quoted program and escapes")
            << "\"/opt/My Player/run\" \"say \\\"hi\\\" \\\\ \\$HOME\" %F"
            << QList<QStringList>{{"/opt/My Player/run", "say \"hi\" \\ $HOME", a, b}};
        // A file never goes into a quoted argument, where a shell might read it.
        QTest::newRow("code inside quotes stays literal")
            << "sh -c \"player %f\"" << QList<QStringList>{{"sh", "-c", "player %f", a, b}};
        // %i turns into two arguments, while %c is replaced inside its own. The deprecated %d
        // disappears without leaving an empty argument behind.
        QTest::newRow("icon, name, entry, percent, deprecated")
            << "player %i --title=%c --from %k 100%% %d %F"
            << QList<QStringList>{{"player", "--icon", "app-icon", "--title=App", "--from",
                                   "/usr/share/applications/org.example.App.desktop", "100%", a, b}};
        // "%%f" is a percent sign and a letter, so the files are still appended.
        QTest::newRow("escaped percent before a letter")
            << "player --level=100%%f" << QList<QStringList>{{"player", "--level=100%f", a, b}};
    }

    void commandLines()
    {
        QFETCH(QString, exec);
        QFETCH(QList<QStringList>, lines);
        // Must stay the same two names as a and b in commandLines_data(), which the expected lines
        // are built from.
        const QStringList files{QStringLiteral("/music/-rf a.mp3"), QStringLiteral("/music/b \"$(x)\".mp3")};
        QCOMPARE(entryWithExec(exec).commandLines(files), std::optional<QList<QStringList>>(lines));
    }

    void malformedCommandsGiveNothing_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::newRow("open quote") << "player \"unterminated %F";
        QTest::newRow("empty") << "";
        // Expands to nothing once the icon is cleared, which leaves no program to run.
        QTest::newRow("only a code") << "%i";
        // Accepting this would run the music file itself as a program.
        QTest::newRow("a file as the program") << "%f --play";
    }

    void malformedCommandsGiveNothing()
    {
        QFETCH(QString, exec);
        DesktopEntry entry = entryWithExec(exec);
        // With an icon, %i would expand to "--icon" and its name, and the "only a code" row would
        // no longer be empty.
        entry.icon.clear();
        QVERIFY(!entry.commandLines({QStringLiteral("/a.mp3")}));
    }

    void readsTheEntry()
    {
        const QString file = path(QStringLiteral("entry.desktop"));
        // Holds several traps at once: \s stands for a space in Exec, \; for a semicolon inside
        // one list item, the translated name must not replace the plain one, and the Name and Exec
        // of the later action group must not overwrite those of the entry.
        QVERIFY(writeFile(file,
                          "# comment\n[Desktop Entry]\nType=Application\nName=Player\nName[xx]=Joueur\n"
                          "Exec=player\\s--x %U\nMimeType=audio/mpeg;audio/x-m4a;text/a\\;b;\n"
                          "DBusActivatable=true\nIcon=player\n[Desktop Action New]\nName=Other\nExec=other\n"));
        const std::optional<DesktopEntry> entry =
            DesktopEntry::read(file, QStringLiteral("org.example.Player.desktop"));
        QVERIFY(entry);
        QCOMPARE(entry->name, QStringLiteral("Player"));
        QCOMPARE(entry->exec, QStringLiteral("player --x %U"));
        QCOMPARE(entry->mimeTypes, (QStringList{"audio/mpeg", "audio/x-m4a", "text/a;b"}));
        QVERIFY(entry->dbusActivatable);
        // Both names derive from the id handed to read(), not from the file, which is called
        // entry.desktop: the suffix is dropped for the bus name, then dots become slashes for the
        // object path.
        QCOMPARE(entry->busName(), QStringLiteral("org.example.Player"));
        QCOMPARE(entry->objectPath(), QStringLiteral("/org/example/Player"));
    }

    void entriesThatAreNoApplicationsAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nName=A\nExec=a\nHidden=true\n");
        QTest::newRow("link") << QByteArray("[Desktop Entry]\nType=Link\nName=A\nURL=https://example.org\n");
        QTest::newRow("nothing to run") << QByteArray("[Desktop Entry]\nType=Application\nName=A\n");
        QTest::newRow("program missing") << QByteArray(
            "[Desktop Entry]\nType=Application\nName=A\nExec=a\nTryExec=/nonexistent/ripwell-test\n");
        QTest::newRow("other group only") << QByteArray("[Desktop Action A]\nType=Application\nName=A\nExec=a\n");
    }

    void entriesThatAreNoApplicationsAreSkipped()
    {
        QFETCH(QByteArray, text);
        const QString file = path(QStringLiteral("skipped.desktop"));
        QVERIFY(writeFile(file, text));
        QVERIFY(!DesktopEntry::read(file, QStringLiteral("skipped.desktop")));
    }

    void declaresTypesByAliasAndParent()
    {
        DesktopEntry entry = entryWithExec(QStringLiteral("player"));
        // The entry is asked for other names than it lists: audio/mpeg is found through
        // audio/x-mp3, and audio/mp4 through audio/x-m4a. A plain comparison of strings would miss
        // both.
        entry.mimeTypes = {QStringLiteral("audio/x-mp3"), QStringLiteral("audio/x-m4a")};
        QVERIFY(entry.declares(QStringLiteral("audio/mpeg")));
        QVERIFY(entry.declares(QStringLiteral("audio/mp4")));
        QVERIFY(!entry.declares(QStringLiteral("audio/flac")));
        // The wildcard covers its own major type, so video/mp4 stays out.
        entry.mimeTypes = {QStringLiteral("audio/*")};
        QVERIFY(entry.declares(QStringLiteral("audio/flac")));
        QVERIFY(!entry.declares(QStringLiteral("video/mp4")));
    }

    void findsEntriesInSubfolders()
    {
        // The id of an entry in a subfolder joins the folder names with dashes:
        // kde/org.example.Viewer.desktop is found as kde-org.example.Viewer.desktop. An id that
        // climbs out of the folder finds nothing.
        QVERIFY(writeFile(path(QStringLiteral("system/applications/kde/org.example.Viewer.desktop")),
                          "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\n"));
        const auto found = DesktopEntries::find(QStringLiteral("kde-org.example.Viewer.desktop"),
                                                DesktopEntries::systemApplicationFolders());
        QVERIFY(found);
        QCOMPARE(found->name, QStringLiteral("Viewer"));
        QVERIFY(!DesktopEntries::find(QStringLiteral("../x.desktop"), DesktopEntries::systemApplicationFolders()));
    }

    void defaultApplicationFollowsTheAssociations()
    {
        auto entry = [](const char *name, const char *types) {
            return QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + name
                + "\nMimeType=" + types + "\n";
        };
        // First and Second both declare audio/mpeg, and the order of their file names decides
        // which is expected first. Third declares audio/flac alone, so it can become the answer
        // for audio/mpeg only through an association list.
        QVERIFY(writeFile(path(QStringLiteral("system/applications/a-first.desktop")), entry("First", "audio/mpeg;")));
        QVERIFY(
            writeFile(path(QStringLiteral("system/applications/b-second.desktop")), entry("Second", "audio/mpeg;")));
        QVERIFY(writeFile(path(QStringLiteral("system/applications/c-third.desktop")), entry("Third", "audio/flac;")));
        auto nameFor = [](const char *type) {
            const auto found = DesktopEntries::defaultApplication(QString::fromLatin1(type));
            return found ? found->name : QString();
        };

        // Without associations: the first installed entry that declares the type.
        QCOMPARE(nameFor("audio/mpeg"), QStringLiteral("First"));
        QCOMPARE(nameFor("audio/ogg"), QString());

        // A removed association hides an entry from the scan; an added one comes before the scan.
        QVERIFY(writeFile(path(QStringLiteral("config/mimeapps.list")),
                          "[Removed Associations]\naudio/mpeg=a-first.desktop;\n"
                          "[Added Associations]\naudio/x-mp3=c-third.desktop;\n"));
        // Third wins although its entry doesn't declare the type, and although the list names it
        // under the alias audio/x-mp3.
        QCOMPARE(nameFor("audio/mpeg"), QStringLiteral("Third"));
        QVERIFY(writeFile(path(QStringLiteral("config/mimeapps.list")),
                          "[Removed Associations]\naudio/mpeg=a-first.desktop;\n"));
        // With the added association gone, the scan decides again: First is still removed, so
        // Second is next. The changed answer also shows that the list is read again after a
        // rewrite.
        QCOMPARE(nameFor("audio/mpeg"), QStringLiteral("Second"));

        // The desktop's own list comes before the common one; a default that isn't installed is passed over.
        QVERIFY(writeFile(path(QStringLiteral("config/gnome-mimeapps.list")),
                          "[Default Applications]\naudio/mpeg=missing.desktop;c-third.desktop;\n"));
        QCOMPARE(nameFor("audio/mpeg"), QStringLiteral("Third"));
        // Takes both lists away so that they can't steer lookups made later in the same root.
        QFile::remove(path(QStringLiteral("config/gnome-mimeapps.list")));
        QFile::remove(path(QStringLiteral("config/mimeapps.list")));
    }
};

QTEST_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
