// Quitting through the application's own way out: the real question (an application-modal
// message box), answered by Return, Space or an assistive tool's press, with and without a tray
// to hold the program, and the application's event loop itself, which ends exactly when the
// person chose to quit.

#include "librarymove/MoveLibrarySession.h"
#include "support/DiscScreenModel.h"
#include "views/kit/focus/ButtonKeys.h"
#include "views/kit/SheetPresenter.h"
#include "views/shell/MainWindow.h"
#include "views/shell/RipwellApp.h"
#include "views/shell/ShellActions.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>

using namespace ripwell;
using ripwell::testsupport::DiscScreenModel;

namespace {

// What the event loop returns when the test itself ended it, after checking that the program
// carried on.
constexpr int kCarriedOn = 7;
// What it returns when nothing ended it: the program kept running after the answer.
constexpr int kStillRunning = 9;

// The visible message box that asks `title`, if one shows.
QMessageBox *question(const QString &title)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->text() == title)
            return box;
    }
    return nullptr;
}

QPushButton *buttonOf(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

// Presses `button` as a person would: "Return" or "Space" on the button with the focus, or
// "press" as a screen reader does, through its accessible action.
bool press(QPushButton *button, const QString &way)
{
    if (way == QLatin1String("press")) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QAccessibleActionInterface *actions = accessible ? accessible->actionInterface() : nullptr;
        if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
            return false;
        actions->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
    QWidget *window = button->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    button->setFocus(Qt::TabFocusReason);
    if (QApplication::focusWidget() != button)
        return false;
    QTest::keyClick(button, way == QLatin1String("Space") ? Qt::Key_Space : Qt::Key_Return);
    return true;
}

// Makes `window` the active one and gives back what holds its keyboard.
QWidget *keyboardOf(QWidget *window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QApplication::focusWidget() ? QApplication::focusWidget() : window;
}

// Chooses the last command of the pop-up menu that shows, by keys: Up from the first goes round
// to the last.
bool chooseLastInPopUp()
{
    QWidget *popUp = nullptr;
    if (!QTest::qWaitFor([&] { return (popUp = QApplication::activePopupWidget()) != nullptr; }))
        return false;
    QTest::keyClick(popUp, Qt::Key_Up);
    QTest::keyClick(popUp, Qt::Key_Return);
    return true;
}

// A library move that copies, with its sheet on the main window.
bool startMoving(RipwellApp &app)
{
    AppModel &model = app.model();
    model.beginMoveLibrary();
    if (!model.moveSession())
        return false;
    model.moveSession()->setStep(
        MoveLibrarySession::Step::running(LibraryMove::Progress{LibraryMove::Phase::copying, 10, 100, 1, 10}));
    return model.isMovingLibrary() && QTest::qWaitFor([&] {
               QDialog *sheet = app.mainWindow().sheets()->currentDialog();
               return sheet && sheet->isVisible();
           });
}

} // namespace

class QuittingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        installButtonKeys();
    }

    // work: what runs when the person quits ("rip", "move" or "nothing"); way: how the question
    // is answered; answer: the button chosen.
    void quitQuestion_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("way");

        for (const bool tray : {false, true}) {
            const char *holder = tray ? "tray" : "no tray";
            QTest::addRow("rip, %s: Quit", holder) << "rip" << tray << "Quit"
                                                   << "Return";
            QTest::addRow("rip, %s: Keep Ripping", holder) << "rip" << tray << "Keep Ripping"
                                                           << "Return";
            QTest::addRow("move, %s: Quit", holder) << "move" << tray << "Quit"
                                                    << "Return";
            QTest::addRow("move, %s: Keep Moving", holder) << "move" << tray << "Keep Moving"
                                                           << "Return";
            QTest::addRow("nothing runs, %s", holder) << "nothing" << tray << QString() << QString();
        }
        QTest::newRow("rip, no tray: Quit by Space") << "rip" << false << "Quit"
                                                     << "Space";
        QTest::newRow("rip, no tray: Quit by a screen reader") << "rip" << false << "Quit"
                                                               << "press";
        QTest::newRow("rip, no tray: Keep Ripping by a screen reader") << "rip" << false << "Keep Ripping"
                                                                       << "press";
        QTest::newRow("move, no tray: Quit by a screen reader") << "move" << false << "Quit"
                                                                << "press";
    }

    void quitQuestion()
    {
        QFETCH(QString, work);
        QFETCH(bool, tray);
        QFETCH(QString, answer);
        QFETCH(QString, way);

        DiscScreenModel fixture;
        fixture.make();
        fixture.insert(DiscScreenModel::disc(4));
        RipwellApp::Options options;
        options.makeModel = [&fixture] { return std::move(fixture.model); };
        options.hasTray = [tray] { return tray; };
        RipwellApp app(std::move(options));
        AppModel &model = app.model();
        app.showMainWindow();
        // Another window open beside the main one: quitting ends them all.
        app.showSettings();
        QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));

        QString title;
        if (work == QLatin1String("rip")) {
            DiscScreenModel::startRip(model);
            QVERIFY(model.rip().isRunning());
            title = QStringLiteral("Stop Ripping and Quit?");
        } else if (work == QLatin1String("move")) {
            model.beginMoveLibrary();
            QVERIFY(model.moveSession());
            model.moveSession()->setStep(
                MoveLibrarySession::Step::running(LibraryMove::Progress{LibraryMove::Phase::copying, 10, 100, 1, 10}));
            QVERIFY(model.isMovingLibrary());
            // Told to stop, the move takes back its copies and ends, as the engine does.
            MoveLibrarySession *session = model.moveSession();
            connect(session, &MoveLibrarySession::isCancellingChanged, session, [session] {
                if (session->isCancelling())
                    session->setStep(MoveLibrarySession::Step::cancelled());
            });
            title = QStringLiteral("Stop Moving Your Library and Quit?");
        }

        // Everything from here runs inside the application's own event loop, as in the program.
        QString failure;
        const auto fail = [&failure](const QString &why) {
            if (failure.isEmpty())
                failure = why;
            QCoreApplication::exit(kStillRunning);
        };
        QTimer::singleShot(0, &app, [&] {
            app.actions().quit->trigger();
            if (title.isEmpty())
                return; // nothing to ask: the loop ends now
            QMessageBox *box = nullptr;
            if (!QTest::qWaitFor([&] { return (box = question(title)) != nullptr; }))
                return fail(QStringLiteral("no question \"%1\"").arg(title));
            QPushButton *button = buttonOf(box, answer);
            if (!button)
                return fail(QStringLiteral("no button \"%1\"").arg(answer));
            if (!press(button, way))
                return fail(QStringLiteral("\"%1\" can't be pressed by %2").arg(answer, way));
            // An assistive tool's press lands a moment later, as the button shows itself pressed.
            if (!QTest::qWaitFor([&] { return question(title) == nullptr; }))
                return fail(QStringLiteral("the question stayed"));
            if (answer == QLatin1String("Quit"))
                return; // the loop ends now, or the guard below ends it
            if (work == QLatin1String("rip") && (!model.rip().isRunning() || fixture.engine.events->isCancelled()))
                return fail(QStringLiteral("the rip stopped"));
            if (work == QLatin1String("move") && !model.isMovingLibrary())
                return fail(QStringLiteral("the move stopped"));
            if (!app.mainWindow().isVisible())
                return fail(QStringLiteral("the main window went"));
            // From the next turn of the loop: a program that chose to end meanwhile ends first,
            // and the loop says so.
            QTimer::singleShot(0, &app, [] { QCoreApplication::exit(kCarriedOn); });
        });
        // A program that didn't end after "Quit" is still running at this point.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &app, [&] { fail(QStringLiteral("the program was still running")); });
        guard.start(60'000);

        const int ended = QApplication::exec();

        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (answer.isEmpty() || answer == QLatin1String("Quit"))
            QCOMPARE(ended, 0);
        else
            QCOMPARE(ended, kCarriedOn);
        // A rip the person stopped: its engine was told to stop, so it discards the track it was
        // writing. A move is told too, and the program ended only once it had taken back its
        // copies: what it had not verified stays where it was.
        if (work == QLatin1String("rip"))
            QCOMPARE(fixture.engine.events->isCancelled(), answer == QLatin1String("Quit"));
        if (work == QLatin1String("move"))
            QCOMPARE(model.isMovingLibrary(), answer != QLatin1String("Quit"));
    }

    // way: how the person quits while the move's sheet holds the keyboard of the main window.
    void quitDuringAMoveByKeys_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("tray");
        for (const bool tray : {false, true}) {
            const char *holder = tray ? "tray" : "no tray";
            QTest::addRow("Ctrl+Q on the sheet, %s", holder) << "Ctrl+Q" << tray;
            QTest::addRow("File menu by its key on the sheet, %s", holder) << "File menu" << tray;
            QTest::addRow("Ctrl+Q in Settings, %s", holder) << "Ctrl+Q in Settings" << tray;
        }
        QTest::newRow("tray menu") << "tray menu" << true;
    }

    void quitDuringAMoveByKeys()
    {
        QFETCH(QString, way);
        QFETCH(bool, tray);

        DiscScreenModel fixture;
        fixture.make();
        QSystemTrayIcon trayIcon;
        RipwellApp::Options options;
        options.makeModel = [&fixture] { return std::move(fixture.model); };
        options.hasTray = [tray] { return tray; };
        if (tray)
            options.tray = &trayIcon;
        RipwellApp app(std::move(options));
        app.showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
        if (way == QLatin1String("Ctrl+Q in Settings"))
            app.showSettings();
        QVERIFY(startMoving(app));
        QDialog *sheet = app.mainWindow().sheets()->currentDialog();
        const QString title = QStringLiteral("Stop Moving Your Library and Quit?");

        QString failure;
        const auto fail = [&failure](const QString &why) {
            if (failure.isEmpty())
                failure = why;
            QCoreApplication::exit(kStillRunning);
        };
        QTimer::singleShot(0, &app, [&] {
            if (way == QLatin1String("Ctrl+Q")) {
                QTest::keyClick(keyboardOf(sheet), Qt::Key_Q, Qt::ControlModifier);
            } else if (way == QLatin1String("Ctrl+Q in Settings")) {
                QTest::keyClick(keyboardOf(app.settingsWindow()), Qt::Key_Q, Qt::ControlModifier);
            } else if (way == QLatin1String("File menu")) {
                QTest::keyClick(keyboardOf(sheet), Qt::Key_F, Qt::AltModifier);
                if (!chooseLastInPopUp())
                    return fail(QStringLiteral("Alt+F opened no menu"));
            } else {
                // The desktop shows the tray icon's menu where the person clicked.
                trayIcon.contextMenu()->popup(QPoint(0, 0));
                if (!chooseLastInPopUp())
                    return fail(QStringLiteral("the tray menu didn't show"));
            }
            QMessageBox *box = nullptr;
            if (!QTest::qWaitFor([&] { return (box = question(title)) != nullptr; }))
                return fail(QStringLiteral("no question \"%1\"").arg(title));
            QPushButton *quit = buttonOf(box, QStringLiteral("Quit"));
            if (!quit || !press(quit, QStringLiteral("Return")))
                return fail(QStringLiteral("\"Quit\" can't be pressed by Return"));
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &app, [&] { fail(QStringLiteral("the program was still running")); });
        guard.start(60'000);

        const int ended = QApplication::exec();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(ended, 0);
        QVERIFY(app.model().isMovingLibrary());
    }

    // A rip that ends while "Stop Ripping and Quit?" shows: its report waits for the answer, so
    // that the Return meant for the question answers it; it shows once the person chose to go
    // on, and never when they chose to quit.
    void aReportWaitsForTheQuitQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Keep Ripping") << "Keep Ripping";
        QTest::newRow("Quit") << "Quit";
    }

    void aReportWaitsForTheQuitQuestion()
    {
        QFETCH(QString, answer);
        DiscScreenModel fixture;
        fixture.make();
        fixture.insert(DiscScreenModel::disc(4));
        int ends = 0;
        RipwellApp::Options options;
        options.makeModel = [&fixture] { return std::move(fixture.model); };
        options.hasTray = [] { return false; };
        options.quit = [&ends] { ++ends; };
        RipwellApp app(std::move(options));
        AppModel &model = app.model();
        app.showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
        model.startRip();
        QTRY_VERIFY(model.rip().isRunning());
        SheetPresenter *sheets = app.mainWindow().sheets();

        QTest::keyClick(keyboardOf(&app.mainWindow()), Qt::Key_Q, Qt::ControlModifier);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = question(QStringLiteral("Stop Ripping and Quit?"))) != nullptr);
        QTRY_VERIFY(box->isActiveWindow());
        // The rip ends while the person reads the question, its first track saved.
        fixture.engine.send({RipEvent::TrackStarted{1, RipPhase::encoding},
                             RipEvent::TrackFinished{1, fixture.savedFile(1), true},
                             RipEvent::Finished{fixture.albumFolder()}});
        fixture.engine.events->finish();
        QTRY_VERIFY(!model.rip().isRunning());
        QTRY_VERIFY(model.presentedReport().has_value());
        QCoreApplication::processEvents();
        QCOMPARE(sheets->currentDialog(), nullptr);
        QVERIFY(box->isActiveWindow());

        QPushButton *button = buttonOf(box, answer);
        QVERIFY(button);
        QVERIFY(press(button, QStringLiteral("Return")));
        QTRY_VERIFY(!question(QStringLiteral("Stop Ripping and Quit?")));
        if (answer == QLatin1String("Quit")) {
            QCOMPARE(ends, 1);
            return;
        }
        QTRY_COMPARE(sheets->currentSheet(), int(MainWindow::reportSheet));
        QVERIFY(sheets->currentDialog()->isVisible());
        QCOMPARE(ends, 0);
    }

    // The window system's close (Alt+F4, the title bar's button) of the sheet of a move that
    // copies closes the main window as its own close does during a move: hidden with a tray,
    // minimised without, the move going on and nothing asked.
    void closingTheMoveSheetClosesItsWindow_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("no tray") << false;
        QTest::newRow("tray") << true;
    }

    void closingTheMoveSheetClosesItsWindow()
    {
        QFETCH(bool, tray);
        DiscScreenModel fixture;
        fixture.make();
        RipwellApp::Options options;
        options.makeModel = [&fixture] { return std::move(fixture.model); };
        options.hasTray = [tray] { return tray; };
        RipwellApp app(std::move(options));
        app.showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
        QVERIFY(startMoving(app));
        QDialog *sheet = app.mainWindow().sheets()->currentDialog();
        keyboardOf(sheet);

        // As the window system asks: the close of the sheet's own window.
        QVERIFY(sheet->windowHandle());
        sheet->windowHandle()->close();
        if (tray)
            QTRY_VERIFY(!app.mainWindow().isVisible() && !sheet->isVisible());
        else
            QTRY_VERIFY(app.mainWindow().isMinimized());
        QVERIFY(app.model().isMovingLibrary());
        QVERIFY(!question(QStringLiteral("Stop Moving Your Library and Quit?")));

        // Brought back (the tray's "Show Ripwell", another start), the window shows its sheet.
        app.showMainWindow();
        QTRY_VERIFY(app.mainWindow().isVisible() && !app.mainWindow().isMinimized());
        QCOMPARE(app.mainWindow().sheets()->currentDialog(), sheet);
        QTRY_VERIFY(sheet->isVisible());
    }

    // Closing the last window while nothing runs ends the program; during a rip the program
    // stays, minimised without a tray and hidden with one, and asks nothing.
    void closingTheLastWindow_data()
    {
        QTest::addColumn<bool>("ripping");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("ends");
        QTest::newRow("idle, no tray") << false << false << true;
        QTest::newRow("idle, tray") << false << true << true;
        QTest::newRow("rip, no tray") << true << false << false;
        QTest::newRow("rip, tray") << true << true << false;
    }

    void closingTheLastWindow()
    {
        QFETCH(bool, ripping);
        QFETCH(bool, tray);
        QFETCH(bool, ends);

        DiscScreenModel fixture;
        fixture.make();
        fixture.insert(DiscScreenModel::disc(4));
        RipwellApp::Options options;
        options.makeModel = [&fixture] { return std::move(fixture.model); };
        options.hasTray = [tray] { return tray; };
        RipwellApp app(std::move(options));
        app.showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
        if (ripping)
            DiscScreenModel::startRip(app.model());

        QString failure;
        QTimer::singleShot(0, &app, [&] {
            app.mainWindow().close();
            if (ends)
                return;
            if (!app.model().rip().isRunning() || fixture.engine.events->isCancelled())
                failure = QStringLiteral("the rip stopped");
            else if (tray == app.mainWindow().isVisible())
                failure = QStringLiteral("the main window is neither hidden nor minimised as it should be");
            else if (question(QStringLiteral("Stop Ripping and Quit?")))
                failure = QStringLiteral("closing the window asked to quit");
            QTimer::singleShot(0, &app, [] { QCoreApplication::exit(kCarriedOn); });
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &app, [] { QCoreApplication::exit(kStillRunning); });
        guard.start(60'000);

        const int ended = QApplication::exec();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(ended, ends ? 0 : kCarriedOn);
        if (!tray && !ends)
            QVERIFY(app.mainWindow().isMinimized());
    }
};

QTEST_MAIN(QuittingTest)
#include "tst_quitting.moc"
