// Return and Space on a focused button press that button; Return in a field or a list presses the
// window's default button. Walked over every button of the sheets and alerts that decide
// something: a Cancel that Return took for the default would rip, or move and remove a library.

#include "librarymove/MoveLibrarySession.h"
#include "support/DiscScreenModel.h"
#include "views/desktop/MessageBoxAlerts.h"
#include "views/disc/LookupSheet.h"
#include "views/kit/focus/ButtonKeys.h"
#include "views/library/MoveLibrarySheet.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace ripwell;
using ripwell::testsupport::DiscScreenModel;
using Kind = MoveLibrarySession::Step::Kind;
using Step = MoveLibrarySession::Step;

namespace {

// "field" stands for a text field of the sheet, any other name for the button of that name.
const QString kField = QStringLiteral("field");

// Finds the first control that a user could reach now, or null. Buttons are matched by accessible
// name, not by their text, and hidden or disabled ones are passed over, so a button on a page that
// is not showing does not count.
QWidget *target(QWidget *root, const QString &name)
{
    if (name == kField) {
        for (auto *field : root->findChildren<QLineEdit *>())
            if (field->isVisibleTo(root) && field->isEnabled())
                return field;
        return nullptr;
    }
    for (auto *button : root->findChildren<QPushButton *>())
        if (button->accessibleName() == name && button->isVisibleTo(root) && button->isEnabled())
            return button;
    return nullptr;
}

// Shows the window and makes it the active one. Focus checks depend on this, because
// QApplication::focusWidget() is null while no window of the program is active.
bool activate(QWidget *window)
{
    window->show();
    window->activateWindow();
    // The offscreen platform leaves a window-modal alert's parent active.
    if (QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
    // Waiting runs the event loop, which may change the active window again, so it is compared
    // once more afterwards.
    return QTest::qWaitForWindowActive(window) && QApplication::activeWindow() == window;
}

// Gives `name` the focus the way Tab would and presses `key` where the focus is.
bool press(QWidget *root, const QString &name, Qt::Key key)
{
    // False means that no such control can be reached or that it did not take the focus; in
    // neither case is a key sent. The window must have been made active before.
    QWidget *widget = target(root, name);
    if (!widget)
        return false;
    widget->setFocus(Qt::TabFocusReason);
    // A widget that refuses the focus, or whose window is not active, is caught here. Otherwise
    // the key would test a state that a user cannot reach.
    if (QApplication::focusWidget() != widget)
        return false;
    QTest::keyClick(widget, key);
    return true;
}

// Gives the names that the test rows use. The switch has no default, so a compiler can warn when a
// step is added; the empty string matches no row.
QString stepName(LookupModel::Step step)
{
    switch (step) {
    case LookupModel::Step::album:
        return QStringLiteral("album");
    case LookupModel::Step::cover:
        return QStringLiteral("cover");
    case LookupModel::Step::confirm:
        return QStringLiteral("confirm");
    }
    return {};
}

// Works like stepName(), for the move sheet. No row opens the sheet in checking or failed, but if
// a test lands there, these names show up in its failure message.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::choose:
        return QStringLiteral("choose");
    case Kind::checking:
        return QStringLiteral("checking");
    case Kind::confirm:
        return QStringLiteral("confirm");
    case Kind::running:
        return QStringLiteral("running");
    case Kind::finished:
        return QStringLiteral("finished");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

} // namespace

// The table tests share one pattern: bring the sheet to the step of the row, confirm that it is
// there, press one key on one control, then wait until a small function describing the present
// state gives the expected text.
class TestSheetButtonKeys : public QObject {
    Q_OBJECT

private slots:
    // The keys as the program answers them.
    void initTestCase() { installButtonKeys(); }

    // The lookup sheet, to rip: in which step it opens, which control has the focus, what the
    // key does. An outcome is the step the sheet shows, "cancelled" when it closed without the
    // choices, "ripping" when it closed and started the rip.
    void lookupSheet_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("outcome");
        // QtTest wants the type of each value to match its column, and the key column holds int,
        // so the Qt::Key values are converted first.
        const int ret = Qt::Key_Return;
        const int space = Qt::Key_Space;
        QTest::newRow("album: Cancel") << "album"
                                       << "Cancel" << ret << "cancelled";
        // The test selects a release before the key is pressed, so "no release" shows that this
        // button drops the selection, while Continue in the next row keeps it.
        QTest::newRow("album: Enter Manually") << "album"
                                               << "Enter Manually" << ret << "cover, no release";
        QTest::newRow("album: Continue") << "album"
                                         << "Continue" << ret << "cover, release";
        QTest::newRow("cover: Cancel") << "cover"
                                       << "Cancel" << ret << "cancelled";
        QTest::newRow("cover: Back") << "cover"
                                     << "Back" << ret << "album, release";
        QTest::newRow("cover: Back by Space") << "cover"
                                              << "Back" << space << "album, release";
        QTest::newRow("cover: Continue") << "cover"
                                         << "Continue" << ret << "confirm, release";
        QTest::newRow("confirm: Cancel") << "confirm"
                                         << "Cancel" << ret << "cancelled";
        QTest::newRow("confirm: Cancel by Space") << "confirm"
                                                  << "Cancel" << space << "cancelled";
        QTest::newRow("confirm: Back") << "confirm"
                                       << "Back" << ret << "cover, release";
        QTest::newRow("confirm: Start Ripping") << "confirm"
                                                << "Start Ripping" << ret << "ripping";
        // The focus is in a text field here, so Return goes to the default button and starts the
        // rip. The Cancel rows above show that a focused Cancel comes before that default.
        QTest::newRow("confirm: in a field") << "confirm" << kField << ret << "ripping";
    }

    void lookupSheet()
    {
        QFETCH(QString, step);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(QString, outcome);

        DiscScreenModel fixture;
        AppModel &app = fixture.make();
        fixture.insert(DiscScreenModel::disc(4));
        app.openLookup(true);
        LookupModel *lookup = app.lookup();
        QVERIFY(lookup);
        // Any ID will do: the outcomes only tell whether a release is selected, not which one.
        lookup->setSelectedID(QStringLiteral("some release"));
        LookupSheet sheet(*lookup, app);
        QVERIFY(activate(&sheet));
        // The sheet opens at the album step, so that row needs no preparation; the others go on
        // from there, and confirm passes through cover.
        if (step != QLatin1String("album")) {
            lookup->showCovers();
            if (step == QLatin1String("confirm")) {
                lookup->commit();
                // commit() reaches the confirm step some time after the call, so this waits, while
                // the cover step is there as soon as showCovers() returns.
                QTRY_COMPARE(lookup->step(), LookupModel::Step::confirm);
            }
        }
        // Makes sure that the key is tried in the step the row names; otherwise an outcome could
        // come from the wrong step.
        QCOMPARE(stepName(lookup->step()), step);

        QVERIFY2(press(&sheet, focus, Qt::Key(key)), qPrintable(focus));

        // Asks the app for the lookup each time instead of using the pointer from above, because
        // the app has none once the sheet has closed. Without a lookup, a running rip or confirmed
        // metadata means "ripping", anything else "cancelled".
        const auto now = [&]() -> QString {
            if (!app.lookup())
                return app.rip().isRunning() || app.metadataStatus() == MetadataStatus::confirmed
                    ? QStringLiteral("ripping")
                    : QStringLiteral("cancelled");
            // While the lookup is open the text joins step and selection: Back pressed on the
            // cover step gives "album, release".
            return stepName(app.lookup()->step())
                + (app.lookup()->selectedID() ? QStringLiteral(", release") : QStringLiteral(", no release"));
        };
        // now() is called again until it matches or the time runs out, as a key may take effect
        // only after further events.
        QTRY_COMPARE(now(), outcome);
    }

    // Each step of the lookup opens with the focus on what the user does next, never on Cancel.
    void lookupStepsOpenOnTheNextAction()
    {
        DiscScreenModel fixture;
        AppModel &app = fixture.make();
        fixture.insert(DiscScreenModel::disc(4));
        app.openLookup(true);
        LookupModel *lookup = app.lookup();
        lookup->setSelectedID(QStringLiteral("some release"));
        LookupSheet sheet(*lookup, app);
        QVERIFY(activate(&sheet));
        lookup->showCovers();
        // The sheet may move the focus a little after the step changes, so both sides are looked
        // up again on each try.
        QTRY_COMPARE(QApplication::focusWidget(), target(&sheet, QStringLiteral("Continue")));
        // Here the key itself moves the lookup on to confirm, with no direct call to commit(), so
        // the focus is followed the way a keyboard user meets it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(lookup->step(), LookupModel::Step::confirm);
        QTRY_COMPARE(QApplication::focusWidget(), target(&sheet, QStringLiteral("Start Ripping")));
    }

    // The details come in while another window is active: back at the sheet, the keyboard is at
    // "Start Ripping", not at the first field.
    void confirmStepOpensOnItsActionWhileAnotherWindowIsActive()
    {
        DiscScreenModel fixture;
        AppModel &app = fixture.make();
        fixture.insert(DiscScreenModel::disc(4));
        app.openLookup(true);
        LookupModel *lookup = app.lookup();
        lookup->setSelectedID(QStringLiteral("some release"));
        LookupSheet sheet(*lookup, app);
        QVERIFY(activate(&sheet));
        lookup->showCovers();
        QTRY_COMPARE(QApplication::focusWidget(), target(&sheet, QStringLiteral("Continue")));
        // A plain window that takes the activation away from the sheet, so that the confirm step
        // appears while the sheet cannot hold the keyboard focus.
        QWidget other;
        QVERIFY(activate(&other));
        QCoro::Task<> committing = lookup->commit();
        QTRY_COMPARE(lookup->step(), LookupModel::Step::confirm);
        // The commit has to be over before the sheet becomes active again; otherwise part of the
        // change could happen with the sheet in front, which the test above already covers.
        QTRY_VERIFY(!lookup->isCommitting());
        QVERIFY(activate(&sheet));
        QTRY_COMPARE(QApplication::focusWidget(), target(&sheet, QStringLiteral("Start Ripping")));
    }

    // The move sheet in each step with buttons. An outcome is the session's step, "closed" when
    // the sheet closed, "stopping" when the running move was asked to stop.
    void moveSheet_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("outcome");
        const int ret = Qt::Key_Return;
        QTest::newRow("confirm: Choose Another Folder") << "confirm"
                                                        << "Choose Another Folder" << ret << "choose";
        // Closing leaves the session where it was, so the outcome names both: the sheet is closed
        // and the step is still confirm.
        QTest::newRow("confirm: Cancel") << "confirm"
                                         << "Cancel" << ret << "closed, confirm";
        QTest::newRow("confirm: Cancel by Space") << "confirm"
                                                  << "Cancel" << int(Qt::Key_Space) << "closed, confirm";
        QTest::newRow("confirm: Move Library") << "confirm"
                                               << "Move Library" << ret << "running";
        QTest::newRow("choose: Cancel") << "choose"
                                        << "Cancel" << ret << "closed, choose";
        // Cancel Move does not end the move at once. The session is first marked as cancelling,
        // which the test reports as "stopping".
        QTest::newRow("running: Cancel Move") << "running"
                                              << "Cancel Move" << ret << "stopping";
        QTest::newRow("finished: Done") << "finished"
                                        << "Done" << ret << "closed, finished";
        QTest::newRow("cancelled: Choose a Folder") << "cancelled"
                                                    << "Choose a Folder" << ret << "choose";
        QTest::newRow("cancelled: Close") << "cancelled"
                                          << "Close" << ret << "closed, cancelled";
    }

    void moveSheet()
    {
        QFETCH(QString, step);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(QString, outcome);

        QTemporaryDir dir;
        // Only the two folders are made on disk; the song in the plan below exists as an entry
        // alone.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Library")) && QDir(dir.path()).mkpath(QStringLiteral("New")));
        LibraryMove::Plan plan;
        plan.source = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Library")));
        plan.destination = QUrl::fromLocalFile(dir.filePath(QStringLiteral("New")));
        LibraryMove::Entry entry;
        entry.relativePath = QStringLiteral("Artist/Album/01 Song.mp3");
        entry.size = 1000;
        plan.entries << entry;
        // The single entry makes up the whole plan: 1000 bytes in total, all to be copied, with
        // 1,000,000 available, so space is no obstacle to the move.
        plan.totalBytes = plan.bytesToCopy = 1000;
        plan.availableBytes = 1'000'000;
        MoveLibrarySession session(plan.source, true, [](const QUrl &) { return true; });
        // The step is set directly, without a move having run, and before the sheet is built, so
        // that the sheet opens in it. A choose row matches no branch and relies on the step a new
        // session starts in, which is checked below.
        if (step == QLatin1String("confirm"))
            session.setStep(Step::confirm(plan));
        else if (step == QLatin1String("running"))
            session.setStep(Step::running(LibraryMove::Progress{LibraryMove::Phase::copying, 10, 100, 1, 10}));
        else if (step == QLatin1String("finished"))
            session.setStep(Step::finished(plan, {}));
        else if (step == QLatin1String("cancelled"))
            session.setStep(Step::cancelled());
        MoveLibrarySheet sheet(session);
        QVERIFY(activate(&sheet));
        QCOMPARE(kindName(session.step().kind), step);

        QVERIFY2(press(&sheet, focus, Qt::Key(key)), qPrintable(focus));

        const auto now = [&]() -> QString {
            // Comes first because a move that was asked to stop can still be in its running step
            // and would otherwise be reported as "running".
            if (session.isCancelling())
                return QStringLiteral("stopping");
            const QString kind = kindName(session.step().kind);
            // The session outlives the sheet's closing, so its step can still be read: Done on a
            // finished move gives "closed, finished".
            return sheet.isVisible() ? kind : QStringLiteral("closed, ") + kind;
        };
        QTRY_COMPARE(now(), outcome);
    }

    // An alert answers with the button that has the focus.
    void alert_data()
    {
        // Both columns are positions in the list of titles: 0 is Remove, 1 is Keep Both and 2 is
        // Cancel.
        QTest::addColumn<int>("focused");
        QTest::addColumn<int>("answer");
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("second") << 1 << 1;
        QTest::newRow("Cancel") << 2 << 2;
    }

    void alert()
    {
        QFETCH(int, focused);
        QFETCH(int, answer);
        QWidget window;
        QVERIFY(activate(&window));
        // No row expects -2, so an alert that was not answered cannot pass for one that was.
        int answered = -2;
        MessageBoxAlerts alerts;
        const QStringList titles{QStringLiteral("Remove"), QStringLiteral("Keep Both"), cancelButtonTitle()};
        // show() hands the answer to the callback, which writes to the local variable above; the
        // test therefore waits for the value at its end.
        alerts.show({QStringLiteral("Remove the originals?"), QStringLiteral("Message"), titles},
                    [&answered](int index) { answered = index; });
        QMessageBox *box = nullptr;
        // The box may appear only after show() has returned. The assignment is repeated on each
        // try and gives null while no message box is the active modal window.
        QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
        // The parent window may still be the active one, and press() would then fail because the
        // button could not take the focus.
        QVERIFY(activate(box));
        // For the second row this focuses Keep Both and sends Return, and the answer must be 1
        // whichever button the box has as its default.
        QVERIFY(press(box, titles[focused], Qt::Key_Return));
        QTRY_COMPARE(answered, answer);
    }
};

// Sheets and alerts are widgets, so this test needs a full QApplication.
QTEST_MAIN(TestSheetButtonKeys)
#include "tst_sheetbuttonkeys.moc"
