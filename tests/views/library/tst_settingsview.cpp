/*
 * Drives the settings window through its own controls and checks that widget, Preferences object
 * and stored value agree afterwards. The tests that open the window build the same chain: a store
 * from freshStore(), a Preferences over it, and a SettingsView over that, declared in this order
 * so that they are destroyed in reverse. The callbacks handed to the view are counters or flags,
 * which show when it asks for a move or a reload. A slot ending in _data fills rows, and QtTest
 * runs the slot of the same name once per row. The later tests cover the notification row, whether
 * texts fit, and the shortened folder path.
 */
#include "app/Preferences.h"
#include "librarymove/MoveLibrarySession.h"
#include "support/DesktopFont.h"
#include "platform/NotificationServer.h"
#include "platform/SettingsStore.h"
#include "support/TaskRunner.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/library/SettingsView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ripwell;

namespace {

// Finds a control by the exact name a screen reader would get, so a change to a visible title also
// breaks the lookup. The search goes through nested children, includes hidden ones and returns the
// first match, or nullptr when none fits.
template <typename T>
T *childNamed(QWidget *root, const QString &name)
{
    for (auto *child : root->findChildren<T *>())
        if (child->accessibleName() == name)
            return child;
    return nullptr;
}

} // namespace

class TestSettingsView : public QObject {
    Q_OBJECT

private:
    // Holds the files of the stores; the folder is deleted together with the test object.
    QTemporaryDir m_dir;
    // Opens a store on a file not used before in this run, so no test sees what another wrote. The
    // counter is static and raised before use: the first call gives settings-1.json, the second
    // settings-2.json. The caller owns the store and has to keep it alive as long as the
    // Preferences built on it.
    std::unique_ptr<QSettings> freshStore()
    {
        static int count = 0;
        return SettingsStore::open(m_dir.filePath(QStringLiteral("settings-%1.json").arg(++count)));
    }

private slots:
    void initTestCase()
    {
        // Moves the standard folders to test locations, so it has to run before the first
        // Preferences asks for a default path.
        QStandardPaths::setTestModeEnabled(true);
        // A failure in initTestCase stops the whole run, so later tests can rely on the folder.
        QVERIFY(m_dir.isValid());
    }

    // Each blocker is tried alone, then none and all three; a rule that ignored one of them would
    // fail that blocker's own row.
    void moveIsOfferedOnlyWhenNothingElseRuns_data()
    {
        QTest::addColumn<bool>("ripRunning");
        QTest::addColumn<bool>("lookupOpen");
        QTest::addColumn<bool>("moveSession");
        QTest::addColumn<bool>("offered");
        QTest::newRow("idle") << false << false << false << true;
        QTest::newRow("ripping") << true << false << false << false;
        QTest::newRow("lookup sheet open") << false << true << false << false;
        QTest::newRow("move under way") << false << false << true << false;
        QTest::newRow("all at once") << true << true << true << false;
    }

    // Checks the rule as a plain function of three flags, with no window. How the button uses such
    // an answer is tested in moveLibraryFollowsItsRule().
    void moveIsOfferedOnlyWhenNothingElseRuns()
    {
        QFETCH(bool, ripRunning);
        QFETCH(bool, lookupOpen);
        QFETCH(bool, moveSession);
        QFETCH(bool, offered);
        QCOMPARE(canStartLibraryMove(ripRunning, lookupOpen, moveSession), offered);
    }

    void switchesShowAndWriteTheirPreference_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        // Kept as bytes because QObject::property() takes a C string.
        QTest::addColumn<QByteArray>("property");
        // The rows start from both on and off, so a box that ignored the store would fail at least
        // one of them.
        QTest::addColumn<bool>("stored");
        QTest::newRow("other music") << "Show other music in this folder" << Preferences::showsOtherMusicKey
                                     << QByteArray("showsOtherMusic") << true;
        QTest::newRow("notify") << "Notify me when a rip finishes" << Preferences::notifyWhenDoneKey
                                << QByteArray("notifyWhenDone") << false;
        QTest::newRow("eject") << "Eject the disc when a rip finishes" << Preferences::ejectWhenDoneKey
                               << QByteArray("ejectWhenDone") << true;
        QTest::newRow("spin") << "Spin the tray icon while ripping" << Preferences::animateDockIconKey
                              << QByteArray("animateDockIcon") << false;
    }

    // Goes both ways: the stored value has to reach the box on opening, and a click has to reach
    // the store and the preferences. For "notify" the store starts at false, the box opens
    // unchecked, and after the click both read true.
    void switchesShowAndWriteTheirPreference()
    {
        QFETCH(QString, title);
        QFETCH(QString, key);
        QFETCH(QByteArray, property);
        QFETCH(bool, stored);
        auto store = freshStore();
        // Written before the Preferences exists, so the view has to show a stored value and not a
        // default.
        store->setValue(key, stored);
        Preferences preferences(*store);
        // No actions are given, so the "other music" row also shows that a click works without a
        // reload callback.
        SettingsView view(preferences, {});
        view.show();

        auto *box = childNamed<QCheckBox>(&view, title);
        QVERIFY(box);
        QCOMPARE(box->isChecked(), stored);
        box->click();
        // Asks the store itself, so a change kept only inside Preferences would not pass.
        QCOMPARE(store->value(key).toBool(), !stored);
        QCOMPARE(preferences.property(property.constData()).toBool(), !stored);
    }

    // An assistive tool toggles a switch without a click: the preference follows all the same.
    void accessibilityToggleWritesThePreference_data() { switchesShowAndWriteTheirPreference_data(); }
    // Runs over the same rows as the click test but leaves the "property" column unread. The third
    // action counts reloads, which shows that the toggle has the side effect of a click as well.
    void accessibilityToggleWritesThePreference()
    {
        QFETCH(QString, title);
        QFETCH(QString, key);
        QFETCH(bool, stored);
        auto store = freshStore();
        store->setValue(key, stored);
        Preferences preferences(*store);
        int reloads = 0;
        SettingsView view(preferences, SettingsView::Actions{{}, [] {}, [&reloads] { ++reloads; }});
        view.show();

        auto *box = childNamed<QCheckBox>(&view, title);
        QVERIFY(box);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
        QVERIFY(accessible && accessible->actionInterface());
        // Checked first because doAction() reports nothing back when the widget does not know the
        // action.
        QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(box->isChecked(), !stored);
        QCOMPARE(store->value(key).toBool(), !stored);
        // Only the "other music" switch changes what the library lists: its row expects one
        // reload, the other three expect none.
        QCOMPARE(reloads, key == Preferences::showsOtherMusicKey ? 1 : 0);
    }

    // Pins down who causes a rescan: the user's click on this box does, while setting the box from
    // the preference does not.
    void otherMusicReloadsOnEachChangeNotOnOpening()
    {
        auto store = freshStore();
        Preferences preferences(*store);
        int reloads = 0;
        // Held by pointer so that a second view can replace it below. The new view is built before
        // the old one is destroyed, so for a moment both follow the same preferences.
        auto view =
            std::make_unique<SettingsView>(preferences, SettingsView::Actions{{}, [] {}, [&reloads] { ++reloads; }});
        view->show();
        // Waits until the window is really on screen, so that a reload set off by showing it would
        // already be counted.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QCOMPARE(reloads, 0);

        auto *box = childNamed<QCheckBox>(view.get(), QStringLiteral("Show other music in this folder"));
        box->click();
        QCOMPARE(reloads, 1);
        QVERIFY(preferences.showsOtherMusic());
        box->click();
        QCOMPARE(reloads, 2);
        QVERIFY(!preferences.showsOtherMusic());

        // A change made elsewhere shows, but is not this view's to rescan for.
        preferences.setShowsOtherMusic(true);
        QVERIFY(box->isChecked());
        QCOMPARE(reloads, 2);

        // Opening the window again with the switch on does not rescan either.
        view = std::make_unique<SettingsView>(preferences, SettingsView::Actions{{}, [] {}, [&reloads] { ++reloads; }});
        view->show();
        QCOMPARE(reloads, 2);
    }

    // The view gets a question to ask, not a fixed answer. Nothing signals a change of the
    // captured flag, so refreshMoveLibrary() has to be called before the button can follow it.
    void moveLibraryFollowsItsRule()
    {
        auto store = freshStore();
        Preferences preferences(*store);
        bool allowed = false;
        int moves = 0;
        SettingsView view(preferences, {[&allowed] { return allowed; }, [&moves] { ++moves; }, {}});
        view.show();
        auto *move = childNamed<QPushButton>(&view, QStringLiteral("Move Library…"));
        QVERIFY(move);
        QVERIFY(!move->isEnabled());
        // Every switch stays usable meanwhile.
        for (auto *box : view.findChildren<QCheckBox *>())
            QVERIFY(box->isEnabled());

        allowed = true;
        view.refreshMoveLibrary();
        QVERIFY(move->isEnabled());
        move->click();
        QCOMPARE(moves, 1);
    }

    // A bare widget that is never shown plays the closed main window. One click has to run the
    // move action, which shows that widget, and also put the settings window away.
    void moveLibraryWithTheMainWindowClosed()
    {
        auto store = freshStore();
        Preferences preferences(*store);
        QWidget mainWindow;
        QStringList calls;
        SettingsView settings(preferences,
                              {[] { return true; },
                               [&] {
                                   calls << QStringLiteral("move");
                                   mainWindow.show();
                               },
                               {}});
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        QVERIFY(!mainWindow.isVisible());

        childNamed<QPushButton>(&settings, QStringLiteral("Move Library…"))->click();
        QCOMPARE(calls, QStringList{QStringLiteral("move")});
        // The callback does not touch the settings window, so the view must have hidden itself.
        QVERIFY(!settings.isVisible());
        QVERIFY(mainWindow.isVisible());
    }

    // Notifications count as refused while no server owns its name on the session bus. The row
    // shows whatever the "Notify me" switch says, offers no button, and is decided again each time
    // the window shows and whenever a post finds the server gone.
    void deniedRowFollowsTheNotificationServer()
    {
        // A bus of the test's own: no other test's server comes and goes on it.
        QProcess daemon;
        // Without forking, the process started here is the bus itself, so kill() below reaches it.
        // The address goes to descriptor 1, standard output, where it is read back.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(daemon.waitForStarted(5000));
        // Output may arrive in pieces, so this waits for a full line. It also ends when nothing
        // comes for five seconds or the process exits; the address is then incomplete or empty and
        // the connection check below fails.
        while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) { }
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
        // A second connection owns the service name, so the client sees a server come and go as if
        // it were another program.
        QDBusConnection standIn = QDBusConnection::connectToBus(address, QStringLiteral("stand-in"));
        QVERIFY(client.isConnected() && standIn.isConnected());
        const QString service = QStringLiteral("org.freedesktop.Notifications");
        auto store = freshStore();
        store->setValue(Preferences::notifyWhenDoneKey, false);
        Preferences preferences(*store);
        NotificationServer server(client);
        SettingsView view(preferences, {}, &server);
        auto *row = view.findChild<QWidget *>(QStringLiteral("notificationsDenied"));
        QVERIFY(row);
        QVERIFY(row->findChildren<QPushButton *>().isEmpty());

        // No server: refused, also with the switch off.
        view.show();
        // The answer comes over the bus after show() has returned, so it is polled for.
        QTRY_VERIFY(view.notificationsDenied());
        QVERIFY(row->isVisible());
        QCOMPARE(row->accessibleName(),
                 QStringLiteral("Notifications are turned off for this app: no notification "
                                "service is running on this computer."));

        // A server comes: the next showing asks again and the row goes.
        QVERIFY(standIn.registerService(service));
        view.hide();
        view.show();
        QTRY_VERIFY(!view.notificationsDenied());
        QVERIFY(!row->isVisible());

        // The server goes while the window is open: a post that gets no answer asks again.
        QVERIFY(standIn.unregisterService(service));
        // The post has to report failure, and that failure is what makes the open window ask
        // again, with no hide and show in between.
        QVERIFY(!awaitTask(server.notify(DesktopNotification{})));
        QTRY_VERIFY(view.notificationsDenied());
        QVERIFY(row->isVisible());
        // Connection names are shared by the whole process; left registered, a later
        // connectToBus() with the same name would get the old connection back.
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        daemon.kill();
        // Waits for the exit so that the QProcess is not destroyed while its program still runs.
        daemon.waitForFinished(5000);
    }

    // With no bus at all nothing can be shown either.
    void noBusCountsAsRefused()
    {
        auto store = freshStore();
        Preferences preferences(*store);
        // Naming a connection that was never opened gives a disconnected object, so no bus daemon
        // is needed here.
        NotificationServer server(QDBusConnection(QStringLiteral("no such bus")));
        SettingsView view(preferences, {}, &server);
        view.show();
        QTRY_VERIFY(view.notificationsDenied());
    }

    // Every text of the window shows whole: at the usual font in the window's usual size, at a
    // larger one in a window grown to fit, also with the notifications row shown.
    void textsShowWhole_data()
    {
        QTest::addColumn<int>("pixelSize"); // 0: the usual font
        QTest::addColumn<bool>("denied");
        QTest::newRow("usual font") << 0 << false;
        QTest::newRow("usual font, notifications off") << 0 << true;
        QTest::newRow("font half as large again") << 20 << false;
        QTest::newRow("font half as large again, notifications off") << 20 << true;
    }
    void textsShowWhole()
    {
        QFETCH(int, pixelSize);
        QFETCH(bool, denied);
        // Has to exist before the view is built and measured, and to outlive the measuring.
        const testsupport::DesktopFont font(pixelSize);
        auto store = freshStore();
        Preferences preferences(*store);
        NotificationServer server(QDBusConnection(QStringLiteral("no such bus")));
        SettingsView view(preferences, {}, denied ? &server : nullptr);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The row appears only after the server check, and measuring earlier would test a layout
        // without it.
        if (denied)
            QTRY_VERIFY(view.notificationsDenied());
        QApplication::processEvents();
        // The usual size is the same with and without the notifications row, so the row has to fit
        // into it. With the larger font the window may grow, and only the fit is checked.
        if (pixelSize == 0)
            QCOMPARE(view.size(), QSize(500, 425));

        QStringList cut;
        const QRect inside = view.rect();
        // Translates a nested widget's place into the view's coordinates, so it can be compared
        // with the window's rectangle.
        const auto place = [&view](QWidget *widget) {
            return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size());
        };
        for (QLabel *label : view.findChildren<QLabel *>()) {
            // ElidedLabel shortens its text on purpose, so it would be reported wrongly here.
            if (!label->isVisible() || label->text().isEmpty() || label->inherits("ripwell::ElidedLabel"))
                continue;
            // Wrapped text is cut in height, single-line text in width. A wrapped label 40 high
            // whose text needs 54 at its width is reported, and so is a one-line label 90 wide
            // whose text needs 100.
            const bool whole = label->wordWrap()
                ? label->height() >= label->heightForWidth(label->width())
                : label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text());
            if (!whole || !inside.contains(place(label)))
                cut << label->text();
        }
        // Includes the check boxes, which are buttons too; the size hint covers the indicator and
        // margins beside the text.
        for (QAbstractButton *button : view.findChildren<QAbstractButton *>()) {
            if (button->isVisible()
                && (button->width() < button->sizeHint().width() || !inside.contains(place(button))))
                cut << button->text();
        }
        // Texts are gathered first, so one failure names all that were cut.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
    }

    void folderShowsTheEndOfALongPath()
    {
        auto store = freshStore();
        Preferences preferences(*store);
        SettingsView view(preferences, {});
        view.show();
        auto *folder = view.findChild<ElidedLabel *>(QStringLiteral("libraryFolder"));
        QVERIFY(folder);
        QCOMPARE(folder->text(), preferences.destinationDisplayPath());

        // The path need not exist. It is 15 + 8 × 26 + 15 = 238 characters long, too wide for the
        // label, which forces it to be shortened.
        const QString deep = QStringLiteral("/media/archive/")
            + QStringLiteral("a-rather-long-folder-name/").repeated(8) + QStringLiteral("The Last Folder");
        preferences.setDestination(QUrl::fromLocalFile(deep));
        // text() keeps the full path while displayedText() gives what is drawn. The cut is at the
        // front because the last folder tells the user most.
        QCOMPARE(folder->text(), deep);
        QVERIFY(folder->isElided());
        QVERIFY(folder->displayedText().startsWith(QStringLiteral("…")));
        QVERIFY(folder->displayedText().endsWith(QStringLiteral("The Last Folder")));
    }
};

// Supplies a main() with a QApplication, which widgets need. The include after it brings in the
// code moc generates for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
