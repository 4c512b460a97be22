// Quitting: at once when idle, after a question while a rip or a move runs, and the answer of
// the question decides.

#include "support/RecordingAlerts.h"
#include "views/shell/QuitController.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

using namespace ripwell;

// Lets a QuitState travel through a QVariant, which the QuitState columns and QFETCH(QuitState, …)
// below rely on. The macro specialises a Qt template, so it stands outside every namespace and
// names the type in full.
Q_DECLARE_METATYPE(ripwell::QuitState)

namespace {

// Records the questions and lets the test answer them later, like a dialog would.
struct Harness {
    // Read each time the controller asks for it, not copied when the controller is made.
    QuitState state;
    QList<QuitAlertText> asked;
    // The answer callback of the latest question. It is empty until a question has been asked, and
    // calling an empty std::function throws, so a test calls it only once a question is expected.
    std::function<void(bool)> pending;
    int quits = 0;

    // The three callbacks capture this, so the harness must stay in place and outlive the
    // controller. The tests declare the harness first, which destroys it last.
    std::unique_ptr<QuitController> make()
    {
        return std::make_unique<QuitController>([this] { return state; },
                                                [this](const QuitAlertText &text, std::function<void(bool)> answer) {
                                                    asked << text;
                                                    // Returns without answering, so the controller stays
                                                    // in its asking state until the test calls pending.
                                                    pending = std::move(answer);
                                                },
                                                [this] { ++quits; });
    }
};

} // namespace

// Qt Test runs each private slot as a test; a slot with a matching _data function runs once for
// every row that function adds.
class QuitControllerTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void secondRequestWhileAskingIsIgnored();
    void throughAlerts_data();
    void throughAlerts();
    void sessionEnd_data();
    void sessionEnd();
    void messageBoxHoldsTheApplication_data();
    void messageBoxHoldsTheApplication();
    void focusedButtonIsTheOneFocusedObject_data();
    void focusedButtonIsTheOneFocusedObject();
};

void QuitControllerTest::answers_data()
{
    QTest::addColumn<QuitState>("state");
    QTest::addColumn<QString>("title"); // empty: no question
    QTest::addColumn<bool>("answerQuit");
    QTest::addColumn<int>("quits");

    // Both kinds of work are flagged here, yet no question is expected: the false first flag alone
    // lets the program quit at once.
    QTest::newRow("before the window showed") << QuitState{false, true, true} << QString() << false << 1;
    QTest::newRow("idle") << QuitState{true, false, false} << QString() << false << 1;
    QTest::newRow("rip, keep ripping") << QuitState{true, true, false} << QStringLiteral("Stop Ripping and Quit?")
                                       << false << 0;
    QTest::newRow("rip, quit") << QuitState{true, true, false} << QStringLiteral("Stop Ripping and Quit?") << true << 1;
    QTest::newRow("move, keep moving") << QuitState{true, false, true}
                                       << QStringLiteral("Stop Moving Your Library and Quit?") << false << 0;
    QTest::newRow("move, quit") << QuitState{true, false, true} << QStringLiteral("Stop Moving Your Library and Quit?")
                                << true << 1;
}

void QuitControllerTest::answers()
{
    QFETCH(QuitState, state);
    QFETCH(QString, title);
    QFETCH(bool, answerQuit);
    QFETCH(int, quits);

    Harness h;
    h.state = state;
    auto controller = h.make();
    controller->requestQuit();
    if (title.isEmpty()) {
        QVERIFY(h.asked.isEmpty());
    } else {
        QCOMPARE(h.asked.size(), 1);
        QCOMPARE(h.asked[0].title, title);
        QCOMPARE(h.quits, 0); // nothing happens before the answer
        QVERIFY(controller->isAsking());
        h.pending(answerQuit);
        QVERIFY(!controller->isAsking());
    }
    QCOMPARE(h.quits, quits);

    // After "Keep …" the next request asks again.
    if (!title.isEmpty() && !answerQuit) {
        // One question was answered with "keep", so this second one brings the count to 2. It
        // would stay at 1 if the controller still believed it was asking.
        controller->requestQuit();
        QCOMPARE(h.asked.size(), 2);
    }
}

void QuitControllerTest::secondRequestWhileAskingIsIgnored()
{
    Harness h;
    h.state = QuitState{true, true, false};
    auto controller = h.make();
    controller->requestQuit();
    // Were this request let through, asked would hold two entries and pending would be replaced by
    // the second question's callback.
    controller->requestQuit(); // Ctrl+Q again while the question shows
    QCOMPARE(h.asked.size(), 1);
    h.pending(true);
    QCOMPARE(h.quits, 1);
}

void QuitControllerTest::throughAlerts_data()
{
    QTest::addColumn<QuitState>("state");
    // Index into the alert's buttons: 0 keeps the work going, 1 quits.
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("alert"); // title, message, buttons…
    QTest::addColumn<int>("quits");

    const QStringList rip = {QStringLiteral("Stop Ripping and Quit?"),
                             QStringLiteral("Finished tracks are kept. The track in progress will be discarded."),
                             QStringLiteral("Keep Ripping"), QStringLiteral("Quit")};
    const QStringList move = {QStringLiteral("Stop Moving Your Library and Quit?"),
                              QStringLiteral("Your library is safe either way. Anything not yet verified stays in its "
                                             "original folder, and you can start the move again later."),
                              QStringLiteral("Keep Moving"), QStringLiteral("Quit")};

    QTest::newRow("rip, keep") << QuitState{true, true, false} << 0 << rip << 0;
    QTest::newRow("rip, quit") << QuitState{true, true, false} << 1 << rip << 1;
    QTest::newRow("move, keep") << QuitState{true, false, true} << 0 << move << 0;
    QTest::newRow("move, quit") << QuitState{true, false, true} << 1 << move << 1;
}

void QuitControllerTest::throughAlerts()
{
    QFETCH(QuitState, state);
    QFETCH(int, button);
    QFETCH(QStringList, alert);
    QFETCH(int, quits);

    testsupport::RecordingAlerts alerts;
    int quitCount = 0;
    QuitController controller([&] { return state; }, QuitController::askThrough(alerts), [&] { ++quitCount; });
    // Set before the request, because the answer is expected to have arrived by the time
    // requestQuit() returns: the checks below run without a turn of the event loop.
    alerts.nextAnswer = button;
    controller.requestQuit();

    QCOMPARE(alerts.shown.size(), 1);
    const Alert &shown = alerts.shown.first();
    // Joining everything into one list checks the number and order of the buttons along with the
    // wording. The extra parentheses keep the comma inside the braces from splitting the macro's
    // arguments.
    QCOMPARE((QStringList{shown.title, shown.message} + shown.buttons), alert);
    QCOMPARE(quitCount, quits);
    QVERIFY(!controller.isAsking());
}

void QuitControllerTest::sessionEnd_data()
{
    QTest::addColumn<QuitState>("state");
    QTest::addColumn<bool>("allowsInteraction");
    QTest::addColumn<bool>("answerQuit");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("cancels");

    QTest::newRow("idle") << QuitState{true, false, false} << true << false << false << false;
    // Work is running, but without permission to interact no question can be put, and the session
    // end goes ahead.
    QTest::newRow("rip, no interaction allowed") << QuitState{true, true, false} << false << false << false << false;
    QTest::newRow("rip, keep ripping") << QuitState{true, true, false} << true << false << true << true;
    QTest::newRow("rip, quit") << QuitState{true, true, false} << true << true << true << false;
    QTest::newRow("move, keep moving") << QuitState{true, false, true} << true << false << true << true;
}

void QuitControllerTest::sessionEnd()
{
    QFETCH(QuitState, state);
    QFETCH(bool, allowsInteraction);
    QFETCH(bool, answerQuit);
    QFETCH(bool, asks);
    QFETCH(bool, cancels);

    Harness h;
    h.state = state;
    auto controller = h.make();
    // The answer comes from the event loop, as a dialog's would.
    QTimer::singleShot(0, [&] {
        if (h.pending)
            h.pending(answerQuit);
    });
    int interactionAsked = 0;
    // The call returns its verdict directly although the answer arrives by a timer, so it has to
    // keep events running until then. The two allowed rip rows differ only in that answer: "keep"
    // must give true, "quit" false.
    QCOMPARE(controller->shouldCancelSessionEnd([&] {
        ++interactionAsked;
        return allowsInteraction;
    }),
             cancels);
    // The session manager is only asked for interaction when there is something to ask.
    QCOMPARE(interactionAsked, QuitRules::question(state) == QuitQuestion::none ? 0 : 1);
    QCOMPARE(h.asked.size(), asks ? 1 : 0);
    // The session ends the process itself; the controller doesn't quit on its own.
    QCOMPARE(h.quits, 0);
}

void QuitControllerTest::messageBoxHoldsTheApplication_data()
{
    QTest::addColumn<int>("click"); // -1: Escape
    QTest::addColumn<int>("answer");

    QTest::newRow("keep") << 0 << 0;
    QTest::newRow("quit") << 1 << 1;
    QTest::newRow("escape keeps") << -1 << 0;
}

void QuitControllerTest::messageBoxHoldsTheApplication()
{
    QFETCH(int, click);
    QFETCH(int, answer);

    ApplicationModalAlerts alerts;
    // Optional, so that "not answered yet" stays distinct from an answer of 0.
    std::optional<int> answered;
    const QuitAlertText text = QuitRules::alertText(QuitQuestion::rip);
    // Has to return while the box is still open, since the clicks come from the code below.
    alerts.show(text.alert(), [&](int button) { answered = button; });

    QMessageBox *box = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<QMessageBox *>(widget); candidate && candidate->isVisible())
            box = candidate;
    }
    QVERIFY(box);
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    QCOMPARE(box->text(), text.title);
    // Plain text keeps the box from guessing whether its text is markup, as Qt's automatic format
    // does.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // The default button is the one Return presses, so a stray Return must leave the rip running.
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Keep Ripping"));

    if (click < 0) {
        QTest::keyClick(box, Qt::Key_Escape);
    } else {
        const QString title = click == 0 ? text.keepButton : text.quitButton;
        QPushButton *button = nullptr;
        for (QAbstractButton *candidate : box->buttons()) {
            // Matched by label, so the order in which the box lists its buttons doesn't matter.
            if (candidate->text() == title)
                button = qobject_cast<QPushButton *>(candidate);
        }
        QVERIFY(button);
        button->click();
    }
    // Checked right after the key or click, so the answer must come without another turn of the
    // event loop. It also guards the dereference on the next line.
    QVERIFY(answered.has_value());
    QCOMPARE(*answered, answer);
}

// Whichever button has the keyboard focus, a screen reader finds it the one focused object of the
// question, not the row of buttons too.
void QuitControllerTest::focusedButtonIsTheOneFocusedObject_data()
{
    QTest::addColumn<int>("focused");
    QTest::newRow("keep") << 0;
    QTest::newRow("quit") << 1;
}

namespace {

// Walks the accessible tree depth first and appends every focused node, parents before their
// children. The depth limit ends the walk even if the tree is unexpectedly deep or loops.
void collectFocused(QAccessibleInterface *node, QList<QAccessibleInterface *> &found, int depth = 0)
{
    if (!node || !node->isValid() || depth > 20)
        return;
    if (node->state().focused)
        found << node;
    // The walk goes on below a focused node: if the row of buttons and a button in it both claimed
    // focus, found would hold 2 entries. A null child is dropped by the check at the top.
    for (int i = 0; i < node->childCount(); ++i)
        collectFocused(node->child(i), found, depth + 1);
}

} // namespace

void QuitControllerTest::focusedButtonIsTheOneFocusedObject()
{
    QFETCH(int, focused);
    // The test owns this box, so it is destroyed even when a check below returns early.
    std::unique_ptr<QMessageBox> box(ApplicationModalAlerts::makeBox(QuitRules::alertText(QuitQuestion::rip).alert()));
    box->show();
    QApplication::setActiveWindow(box.get());
    // A widget reports keyboard focus only inside the active window, so hasFocus() below depends
    // on this wait.
    QVERIFY(QTest::qWaitForWindowActive(box.get()));
    QAbstractButton *button = nullptr;
    for (QAbstractButton *candidate : box->buttons()) {
        if (candidate->property("alertButton").toInt() == focused)
            button = candidate;
    }
    QVERIFY(button);
    button->setFocus(Qt::TabFocusReason);
    QVERIFY(button->hasFocus());

    QList<QAccessibleInterface *> found;
    collectFocused(QAccessible::queryAccessibleInterface(box.get()), found);
    QStringList names;
    for (QAccessibleInterface *node : found)
        names << QStringLiteral("%1 \"%2\"").arg(node->role()).arg(node->text(QAccessible::Name));
    // Comes before constFirst(), which needs a non-empty list. On failure the message lists the
    // role number and name of each focused node.
    QVERIFY2(found.size() == 1, qPrintable(names.join(QStringLiteral(", "))));
    QCOMPARE(found.constFirst()->object(), button);
}

QTEST_MAIN(QuitControllerTest)
#include "tst_quitcontroller.moc"
