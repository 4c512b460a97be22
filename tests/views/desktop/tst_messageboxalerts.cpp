/*
 * Shows alerts through MessageBoxAlerts and checks the QMessageBox that appears: how it treats its
 * text, what it blocks, and which button index reaches the callback. The boxes are looked up among
 * the application's widgets, so each test has to close its box, or the next lookup could find the
 * leftover. The answer starts at -2, which is no button's index, so an answer that has not come
 * yet can be told from a real one.
 */
#include "views/desktop/MessageBoxAlerts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace ripwell;

namespace {

QMessageBox *openBox()
{
    // Returns whichever visible box comes first, and the order of allWidgets is not defined. Use
    // it only while at most one box can be open; openBoxes serves where two might be.
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

QList<QMessageBox *> openBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes.append(box);
    return boxes;
}

} // namespace

class TestMessageBoxAlerts : public QObject {
    Q_OBJECT

private slots:
    void withoutAWindowTheAlertIsApplicationModal()
    {
        // The callback writes here by reference, so the alert has to be answered before this
        // variable goes out of scope.
        int answer = -2;
        MessageBoxAlerts alerts;
        alerts.show({QStringLiteral("<b>Title</b>"),
                     QStringLiteral("<i>Album</i> & more"),
                     {QStringLiteral("Get Tagloom"), QStringLiteral("Cancel")}},
                    [&](int button) { answer = button; });

        QMessageBox *box = openBox();
        QVERIFY(box);
        QVERIFY(!box->parentWidget());
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        // The tags must come back as typed and the format must be plain text; otherwise Qt could
        // take an album name holding markup for rich text.
        QCOMPARE(box->text(), QStringLiteral("<b>Title</b>"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // QMessageBox gives no access to the label of its informative text, so it is found by the
        // object name Qt gives it internally.
        auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(informative);
        QCOMPARE(informative->textFormat(), Qt::PlainText);
        QCOMPARE(box->accessibleName(), QStringLiteral("<b>Title</b>"));
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Get Tagloom"));

        // Escape counts as the Cancel button: with "Get Tagloom" at 0 and "Cancel" at 1, the
        // callback gets 1.
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_COMPARE(answer, 1);
    }

    void onAnActiveWindowTheAlertIsWindowModal()
    {
        QWidget window;
        window.show();
        window.activateWindow();
        // Activation comes from the window system some time later, and the alert picks its parent
        // by the active window, so wait before showing it.
        QTRY_VERIFY(window.isActiveWindow());

        int answer = -2;
        MessageBoxAlerts alerts;
        alerts.show({QStringLiteral("Title"), QStringLiteral("Message"), {okButtonTitle()}},
                    [&](int button) { answer = button; });
        QMessageBox *box = openBox();
        QVERIFY(box);
        QCOMPARE(box->parentWidget(), &window);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->buttons().size(), 1);
        box->buttons().first()->click();
        QTRY_COMPARE(answer, 0);
    }

    // An alert that comes while a question holds the whole application (the person is about to
    // answer "Stop Ripping and Quit?") waits for the answer: shown at once, it would take the
    // keyboard, and the Return meant for the question would answer the alert.
    void anAlertWaitsForTheQuestionsAnswer()
    {
        QWidget window;
        window.show();
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        QMessageBox question(QMessageBox::Question, QStringLiteral("Stop Ripping and Quit?"), QString(),
                             QMessageBox::Cancel | QMessageBox::Ok);
        question.setDefaultButton(QMessageBox::Cancel);
        question.setWindowModality(Qt::ApplicationModal);
        question.show();
        QTRY_VERIFY(question.isActiveWindow());

        int answer = -2;
        MessageBoxAlerts alerts;
        alerts.show({QStringLiteral("Couldn’t Play “Low Water”"), QStringLiteral("Message"), {okButtonTitle()}},
                    [&](int button) { answer = button; });
        QCoreApplication::processEvents();
        // Even after the pending events have run, the question is the only visible box, so the
        // alert is held back and not merely slow.
        QCOMPARE(openBoxes(), QList<QMessageBox *>{&question});
        QVERIFY(question.isActiveWindow());

        // The key goes to whatever widget has the keyboard, as a real key press would, so an alert
        // that stole the focus would be caught here.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!question.isVisible());
        QCOMPARE(question.result(), int(QMessageBox::Cancel));
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = openBox()) != nullptr);
        QCOMPARE(box->text(), QStringLiteral("Couldn’t Play “Low Water”"));
        // The first Return answered the question alone; the alert needs a Return of its own.
        QCOMPARE(answer, -2);
        QTRY_VERIFY(box->isActiveWindow());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(answer, 0);
    }
};

QTEST_MAIN(TestMessageBoxAlerts)
#include "tst_messageboxalerts.moc"
