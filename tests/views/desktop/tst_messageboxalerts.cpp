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
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

class TestMessageBoxAlerts : public QObject {
    Q_OBJECT

private slots:
    void withoutAWindowTheAlertIsApplicationModal()
    {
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
        QCOMPARE(box->text(), QStringLiteral("<b>Title</b>"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(informative);
        QCOMPARE(informative->textFormat(), Qt::PlainText);
        QCOMPARE(box->accessibleName(), QStringLiteral("<b>Title</b>"));
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Get Tagloom"));

        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_COMPARE(answer, 1);
    }

    void onAnActiveWindowTheAlertIsWindowModal()
    {
        QWidget window;
        window.show();
        window.activateWindow();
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
};

QTEST_MAIN(TestMessageBoxAlerts)
#include "tst_messageboxalerts.moc"
