// What assistive tools read as focused: the control with the keyboard focus, and nothing else
// beside it: not the row of buttons an alert hands its focus on from, not the view port of a
// text view, also when Qt made the text view's interface before the program set it up.

#include "views/kit/access/FocusProxyAccessible.h"
#include "views/kit/access/OneTextAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace ripwell;

namespace {

// Every object under `root` that shows and reads as focused, as "role 'name'".
QStringList focusedObjects(QWidget *root)
{
    QStringList focused;
    const std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || !node->isValid() || depth > 40)
            return;
        const QAccessible::State state = node->state();
        if (state.focused && !state.invisible)
            focused << QStringLiteral("%1 '%2'").arg(int(node->role())).arg(node->text(QAccessible::Name));
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return focused;
}

bool showAndActivate(QWidget *window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

} // namespace

class TestFocusedObjects : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { readFocusOnlyWhereItIs(); }

    void alertButtonIsTheOneFocusedObject_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("focused");
        QTest::newRow("notice, OK") << QStringList{QStringLiteral("OK")} << 0;
        QTest::newRow("question, first answer") << QStringList{QStringLiteral("Keep"), QStringLiteral("Quit")} << 0;
        QTest::newRow("question, second answer") << QStringList{QStringLiteral("Keep"), QStringLiteral("Quit")} << 1;
    }

    // The row of buttons hands its focus on to its first button: it doesn't read as focused too.
    void alertButtonIsTheOneFocusedObject()
    {
        QFETCH(QStringList, buttons);
        QFETCH(int, focused);
        QMessageBox box;
        box.setText(QStringLiteral("The Cover Couldn’t Be Downloaded"));
        QList<QPushButton *> added;
        for (const QString &title : buttons) {
            added << box.addButton(title, QMessageBox::AcceptRole);
            added.constLast()->setAccessibleName(title);
        }
        QVERIFY(showAndActivate(&box));
        added[focused]->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), added[focused]);
        const QStringList seen = focusedObjects(&box);
        QVERIFY2(seen.size() == 1 && seen.constFirst().endsWith(QStringLiteral("'%1'").arg(buttons[focused])),
                 qPrintable(seen.join(QStringLiteral(", "))));
    }

    void textViewIsTheOneFocusedObject_data()
    {
        QTest::addColumn<bool>("oneText");
        QTest::addColumn<bool>("madeBefore");
        QTest::newRow("a text view") << false << false;
        QTest::newRow("one text") << true << false;
        // While an assistive tool listens, Qt makes a widget's interface at its first change.
        QTest::newRow("one text, interface made before") << true << true;
    }

    // A read-only text view with the focus is the one focused object: its view port, to which
    // the view hands clicks and whose focus it holds, isn't focused beside it.
    void textViewIsTheOneFocusedObject()
    {
        QFETCH(bool, oneText);
        QFETCH(bool, madeBefore);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *text = new QPlainTextEdit(&window);
        text->setReadOnly(true);
        if (madeBefore)
            QVERIFY(QAccessible::queryAccessibleInterface(text));
        if (oneText)
            readAsOneText(text);
        text->setAccessibleName(QStringLiteral("Path of the first file"));
        text->setPlainText(QStringLiteral("Music/CD Rips/Artist/Album/01 Track.flac"));
        layout->addWidget(text);
        layout->addWidget(new QPushButton(QStringLiteral("Done"), &window));
        QVERIFY(showAndActivate(&window));
        text->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), text);
        const QStringList seen = focusedObjects(&window);
        QVERIFY2(seen.size() == 1 && seen.constFirst().endsWith(QStringLiteral("'Path of the first file'")),
                 qPrintable(seen.join(QStringLiteral(", "))));
        if (oneText) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(text);
            QCOMPARE(accessible->childCount(), 0);
            QVERIFY(accessible->textInterface());
            QCOMPARE(accessible->textInterface()->text(0, accessible->textInterface()->characterCount()),
                     text->toPlainText());
        }
    }
};

QTEST_MAIN(TestFocusedObjects)
#include "tst_focusedobjects.moc"
