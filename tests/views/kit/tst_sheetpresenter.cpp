/*
 * Drives SheetPresenter through a small model whose properties decide which dialog stands over a
 * window. Setting a property emits the model's change signal, the presenter's sync() then reads
 * the properties, and a dialog closed from inside has to empty its property again. Fixture wires
 * these parts together for the names in kSheets, while the last test wires them by hand to control
 * when sync() runs. Each test builds its own window, model and presenter, so no state passes from
 * one to the next. Tests about keyboard focus first wait until their window is active.
 */
#include "views/kit/SheetPresenter.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPointer>
#include <QTest>
#include <QWidget>

using namespace ripwell;

namespace {

// Stands in for the application model: named properties holding an identity or nothing, and
// one signal for every change, as the model's notify signals would give.
class FakeModel : public QObject {
    Q_OBJECT

public:
    // A name that was never set and one that was cleared both read as an invalid QVariant, which
    // is what "empty" means throughout these tests.
    QVariant value(const QString &property) const { return m_values.value(property); }
    void set(const QString &property, const QVariant &value)
    {
        // An equal value emits nothing, so clearing a property that is already empty is silent and
        // cannot start another round of sync().
        if (m_values.value(property) == value)
            return;
        // Stored before the signal goes out, because the connected slots run inside emit and read
        // the new value.
        m_values.insert(property, value);
        emit changed();
    }
    void clear(const QString &property) { set(property, QVariant()); }

signals:
    void changed();

private:
    QHash<QString, QVariant> m_values;
};

// The order matters: waitingSheets() reports positions in this list, since the sheets are added in
// the same order. "report" is 1, for example.
const QStringList kSheets = {QStringLiteral("lookup"), QStringLiteral("report"), QStringLiteral("move")};

// The callbacks and lambdas keep this object's address, so a Fixture has to stay where it was
// built.
struct Fixture {
    QWidget window;
    FakeModel model;
    SheetPresenter *presenter = nullptr;

    Fixture()
    {
        window.resize(400, 300);
        presenter = new SheetPresenter(&window);
        for (const QString &name : kSheets) {
            // The three callbacks read the property, empty it and build the dialog. Each captures
            // name by value, because the loop's reference ends with its iteration while the
            // callbacks are called later.
            presenter->addSheet({
                [this, name] { return model.value(name); },
                [this, name] { model.clear(name); },
                [this, name](QWidget *parent) {
                    auto *dialog = new QDialog(parent);
                    // The object name is how shown() tells which sheet is up.
                    dialog->setObjectName(name);
                    // Which value the dialog was made for.
                    dialog->setProperty("identity", model.value(name));
                    return dialog;
                },
            });
        }
        // Sender and receiver live in one thread, so sync() runs inside set() and the tests can
        // check the result on the next line without an event loop.
        QObject::connect(&model, &FakeModel::changed, presenter, &SheetPresenter::sync);
        window.show();
    }

    QString shown() const
    {
        QDialog *dialog = presenter->currentDialog();
        // No dialog and a hidden dialog both give an empty string, so an empty result means that
        // nothing is on screen.
        return dialog && dialog->isVisible() ? dialog->objectName() : QString();
    }
    QVariant shownIdentity() const
    {
        QDialog *dialog = presenter->currentDialog();
        return dialog ? dialog->property("identity") : QVariant();
    }
};

} // namespace

class TestSheetPresenter : public QObject {
    Q_OBJECT

private slots:
    // The control that opened a sheet gets the keyboard back when the sheet closes, also when the
    // window enables it again only as the same change that closed the sheet reaches it, after the
    // presenter (as a command unavailable while its sheet is open is).
    void focusGoesBackToTheOpenerTheWindowEnablesAfterwards()
    {
        Fixture f;
        auto *layout = new QVBoxLayout(&f.window);
        // Gives the focus another place to go once the opener is disabled, so the final check can
        // fail if the focus stays there.
        auto *first = new QPushButton(QStringLiteral("Back to Library"), &f.window);
        auto *opener = new QPushButton(QStringLiteral("Move Library…"), &f.window);
        layout->addWidget(first);
        layout->addWidget(opener);
        // Slots run in the order they were connected. Fixture connected the presenter first, so
        // when the sheet closes, the opener is still disabled while sync() runs.
        QObject::connect(&f.model, &FakeModel::changed, opener,
                         [&] { opener->setEnabled(!f.model.value(QStringLiteral("move")).isValid()); });
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        opener->setFocus(Qt::TabFocusReason);
        f.model.set(QStringLiteral("move"), 1);
        QCOMPARE(f.shown(), QStringLiteral("move"));
        QVERIFY(!opener->isEnabled());
        f.presenter->currentDialog()->reject();
        QVERIFY(opener->isEnabled());
        // Polled, so the focus may also come back in a later turn of the event loop.
        QTRY_COMPARE(QApplication::focusWidget(), opener);
    }

    void sheetWaitsForTheQuestionsAnswer_data()
    {
        QTest::addColumn<QString>("sheet");
        for (const QString &name : kSheets)
            QTest::newRow(qPrintable(name)) << name;
    }

    // A sheet that comes while a question holds the whole application (a rip ended while "Stop
    // Ripping and Quit?" shows, and its report came) waits until the question is answered:
    // shown at once, it would take the keyboard, and the Return meant for the question would
    // close the sheet. The answer goes to the question; the sheet shows next.
    void sheetWaitsForTheQuestionsAnswer()
    {
        QFETCH(QString, sheet);
        Fixture f;
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QMessageBox question(QMessageBox::Question, QStringLiteral("Stop Ripping and Quit?"), QString(),
                             QMessageBox::Cancel | QMessageBox::Ok);
        question.setDefaultButton(QMessageBox::Cancel);
        // Shown with show() rather than exec(), so the test goes on while the question blocks the
        // other windows. The modality has to be set before the window is shown.
        question.setWindowModality(Qt::ApplicationModal);
        question.show();
        QTRY_VERIFY(question.isActiveWindow());

        f.model.set(sheet, 1);
        // Gives a sheet that was wrongly scheduled to open the chance to appear before the next
        // check.
        QCoreApplication::processEvents();
        QCOMPARE(f.shown(), QString());
        QCOMPARE(f.presenter->waitingSheets(), QList<int>{int(kSheets.indexOf(sheet))});

        // Sent to whichever widget has the focus, so a sheet that had taken the keyboard would get
        // the key and the question would stay open.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!question.isVisible());
        QCOMPARE(question.result(), int(QMessageBox::Cancel));
        QTRY_COMPARE(f.shown(), sheet);
        // The value is still set, so the Return that answered the question did not also close the
        // sheet.
        QCOMPARE(f.model.value(sheet), QVariant(1));
    }

    void opensWindowModalOnTheWindow()
    {
        Fixture f;
        QCOMPARE(f.shown(), QString());
        f.model.set(QStringLiteral("lookup"), 1);
        QCOMPARE(f.shown(), QStringLiteral("lookup"));
        QDialog *dialog = f.presenter->currentDialog();
        QCOMPARE(dialog->parentWidget(), &f.window);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    }

    void closesWhenThePropertyIsEmptied()
    {
        Fixture f;
        f.model.set(QStringLiteral("report"), 7);
        // A QPointer turns null when the dialog is deleted, which lets the checks below tell a
        // deleted dialog from a hidden one.
        QPointer<QDialog> dialog = f.presenter->currentDialog();
        QVERIFY(dialog);
        f.model.clear(QStringLiteral("report"));
        QVERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(f.presenter->currentDialog(), nullptr);
        // Carries out pending deleteLater() calls now. Without it, the last check could meet a
        // dialog that is closed but not yet deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!dialog);
    }

    void closingFromInsideEmptiesTheProperty_data()
    {
        // The number selects the case in the test's switch; each row closes the dialog in a
        // different way and expects the same result.
        QTest::addColumn<int>("how");
        QTest::newRow("reject") << 0;
        QTest::newRow("accept") << 1;
        QTest::newRow("escape") << 2;
        QTest::newRow("window close") << 3;
    }

    void closingFromInsideEmptiesTheProperty()
    {
        QFETCH(int, how);
        Fixture f;
        f.model.set(QStringLiteral("move"), QStringLiteral("session-1"));
        QDialog *dialog = f.presenter->currentDialog();
        QVERIFY(dialog);
        switch (how) {
        case 0:
            dialog->reject();
            break;
        case 1:
            dialog->accept();
            break;
        case 2:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case 3:
            dialog->close();
            break;
        }
        QVERIFY(!f.model.value(QStringLiteral("move")).isValid());
        QCOMPARE(f.shown(), QString());
    }

    void anotherIdentityReopens()
    {
        Fixture f;
        f.model.set(QStringLiteral("lookup"), 1);
        QPointer<QDialog> first = f.presenter->currentDialog();
        f.model.set(QStringLiteral("lookup"), 2);
        QVERIFY(!first || !first->isVisible());
        // If the first dialog is already deleted, first is null, and this check then asks that
        // there is a current dialog at all.
        QVERIFY(f.presenter->currentDialog() != first);
        QCOMPARE(f.shown(), QStringLiteral("lookup"));
        QCOMPARE(f.shownIdentity(), QVariant(2));
        // The replaced value's sheet closed without writing the property.
        QCOMPARE(f.model.value(QStringLiteral("lookup")), QVariant(2));
    }

    void sameIdentityKeepsTheDialog()
    {
        Fixture f;
        f.model.set(QStringLiteral("lookup"), 1);
        QDialog *dialog = f.presenter->currentDialog();
        // Called directly because setting 1 again would emit nothing and never reach the
        // presenter.
        f.presenter->sync();
        QCOMPARE(f.presenter->currentDialog(), dialog);
    }

    void oneSheetAtATimeFirstComeFirstShown_data()
    {
        QTest::addColumn<QStringList>("setOrder");
        QTest::newRow("lookup, then report") << QStringList{QStringLiteral("lookup"), QStringLiteral("report")};
        // Runs against the order of kSheets (1, then 0), so a presenter that went by position
        // instead of arrival would fail here.
        QTest::newRow("report, then lookup") << QStringList{QStringLiteral("report"), QStringLiteral("lookup")};
        QTest::newRow("move, report, lookup")
            << QStringList{QStringLiteral("move"), QStringLiteral("report"), QStringLiteral("lookup")};
    }

    void oneSheetAtATimeFirstComeFirstShown()
    {
        QFETCH(QStringList, setOrder);
        Fixture f;
        for (const QString &name : setOrder)
            f.model.set(name, 1);
        QStringList shownOrder;
        // Rejecting one sheet must bring up the next at once, or the loop ends early and the
        // orders differ. With three sheets set, the waiting count goes 2, 1, 0.
        while (!f.shown().isEmpty()) {
            shownOrder << f.shown();
            QCOMPARE(f.presenter->waitingSheets().size(), setOrder.size() - shownOrder.size());
            f.presenter->currentDialog()->reject();
        }
        QCOMPARE(shownOrder, setOrder);
        for (const QString &name : setOrder)
            QVERIFY(!f.model.value(name).isValid());
    }

    void waitingSheetDroppedWhenEmptied()
    {
        Fixture f;
        f.model.set(QStringLiteral("lookup"), 1);
        f.model.set(QStringLiteral("report"), 1);
        // "lookup" is on screen and therefore not counted as waiting; only "report", at position
        // 1, is.
        QCOMPARE(f.presenter->waitingSheets(), QList<int>{1});
        f.model.clear(QStringLiteral("report"));
        QVERIFY(f.presenter->waitingSheets().isEmpty());
        f.presenter->currentDialog()->reject();
        QCOMPARE(f.shown(), QString());
    }

    void waitingSheetOpensWhenTheModelClosesTheShownOne()
    {
        Fixture f;
        f.model.set(QStringLiteral("lookup"), 1);
        f.model.set(QStringLiteral("move"), 5);
        // Closes the shown sheet from the model's side, not through the dialog, so the next one
        // has to open from within the same sync().
        f.model.clear(QStringLiteral("lookup"));
        QCOMPARE(f.shown(), QStringLiteral("move"));
        QCOMPARE(f.shownIdentity(), QVariant(5));
    }

    void waitingSheetOpensForItsLatestValue()
    {
        Fixture f;
        f.model.set(QStringLiteral("lookup"), 1);
        f.model.set(QStringLiteral("report"), 1);
        // Changes the value while the sheet still waits. The dialog records the value current when
        // it is built, so 2 below shows it was not built for the earlier one.
        f.model.set(QStringLiteral("report"), 2);
        f.presenter->currentDialog()->reject();
        QCOMPARE(f.shown(), QStringLiteral("report"));
        QCOMPARE(f.shownIdentity(), QVariant(2));
    }

    void sheetThatIsAlreadySetShowsOnFirstSync()
    {
        QWidget window;
        FakeModel model;
        model.set(QStringLiteral("report"), 3);
        // Declared last and so destroyed first, while the window and the model its callbacks refer
        // to still exist. Nothing connects the model here, so only the explicit sync() can open
        // the sheet.
        SheetPresenter presenter(&window);
        presenter.addSheet({[&] { return model.value(QStringLiteral("report")); },
                            [&] { model.clear(QStringLiteral("report")); },
                            [](QWidget *parent) { return new QDialog(parent); }});
        QCOMPARE(presenter.currentDialog(), nullptr);
        presenter.sync();
        QVERIFY(presenter.currentDialog());
    }
};

QTEST_MAIN(TestSheetPresenter)
#include "tst_sheetpresenter.moc"
