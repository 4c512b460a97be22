// Quitting through the application's own way out: the real question (an application-modal
// message box), answered by Return, Space or an assistive tool's press, with and without a tray
// to hold the program, and the application's event loop itself, which ends exactly when the
// person chose to quit.

#include "librarymove/MoveLibrarySession.h"
#include "support/DiscScreenModel.h"
#include "views/kit/ButtonKeys.h"
#include "views/shell/MainWindow.h"
#include "views/shell/RipwellApp.h"
#include "views/shell/ShellActions.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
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
        // writing. A move is not told: what it had not verified stays where it was.
        if (work == QLatin1String("rip"))
            QCOMPARE(fixture.engine.events->isCancelled(), answer == QLatin1String("Quit"));
        if (work == QLatin1String("move"))
            QVERIFY(model.isMovingLibrary());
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
