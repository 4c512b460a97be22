// A modal window gives the keyboard back to the window it covered once it closes: to the control
// that opened it, unless the window moved the focus on to another control meanwhile, which keeps it;
// when the opener went away, to the window's first control rather than nowhere.

#include "views/kit/focus/FocusReturn.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace ripwell;

class FocusReturnTest : public QObject {
    Q_OBJECT

private slots:
    void focusComesBack_data();
    void focusComesBack();
};

void FocusReturnTest::focusComesBack_data()
{
    // What the window does while the modal window shows: nothing; gives the focus to another of
    // its controls (as a change of the model may); or drops the opener (a step that went away).
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("back to the opener") << QStringLiteral("nothing");
    QTest::newRow("the window moved the focus on") << QStringLiteral("moves on");
    QTest::newRow("the opener went away") << QStringLiteral("drops the opener");
}

void FocusReturnTest::focusComesBack()
{
    QFETCH(QString, meanwhile);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Window"));
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QPushButton(QStringLiteral("First"), &window);
    QPointer<QPushButton> opener = new QPushButton(QStringLiteral("Open…"), &window);
    auto *other = new QPushButton(QStringLiteral("Other"), &window);
    layout->addWidget(first);
    layout->addWidget(opener);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QPointer<QDialog> dialog;
    connect(opener, &QPushButton::clicked, this, [&] {
        auto focus = std::make_shared<FocusReturn>();
        dialog = new QDialog(&window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QStringLiteral("Modal"));
        auto *button = new QPushButton(QStringLiteral("Close"), dialog);
        connect(button, &QPushButton::clicked, dialog, &QDialog::reject);
        connect(dialog, &QDialog::finished, dialog, [focus] { focus->restore(); });
        dialog->open();
    });
    opener->setFocus(Qt::TabFocusReason);
    QTest::keyClick(opener, Qt::Key_Space);
    QTRY_VERIFY(dialog && dialog->isVisible() && QApplication::activeWindow() == dialog);
    QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
    if (meanwhile == QLatin1String("moves on"))
        other->setFocus(Qt::OtherFocusReason);
    else if (meanwhile == QLatin1String("drops the opener"))
        delete opener;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!dialog);

    QWidget *const expected = meanwhile == QLatin1String("moves on") ? other
        : meanwhile == QLatin1String("drops the opener")             ? first
                                                                     : opener.data();
    QTRY_COMPARE(QApplication::focusWidget(), expected);
    QTRY_COMPARE(QApplication::activeWindow(), &window);
}

QTEST_MAIN(FocusReturnTest)
#include "tst_focusreturn.moc"
