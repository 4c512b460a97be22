// The keyboard comes back where it was once a chooser or an alert closes: to the control that
// opened it, else to a control of the window that shows; never nowhere.

#include "platform/Alerts.h"
#include "platform/DiscSourceChooser.h"
#include "views/desktop/DiscSourceDialog.h"
#include "views/desktop/MessageBoxAlerts.h"
#include "views/desktop/QtFileDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace ripwell;

namespace {

// Closes the modal dialog once it is up, as Esc would.
void rejectWhenShown(QObject *context)
{
    // A chooser that blocks runs its own event loop, so the caller has to start this timer before
    // opening it; the ticks then arrive inside that loop.
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Early ticks find no dialog, or one not yet visible, and simply wait for the next tick 10
        // ms later.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the reject, so that no later tick can close another dialog. The timer is
        // deleted later because this code runs inside its own signal.
        timer->stop();
        timer->deleteLater();
        dialog->reject();
    });
    timer->start();
}

} // namespace

// Runs the same steps for each way of opening a modal window, so a new chooser needs a name in the
// data and a branch in the click handler.
class ModalFocusTest : public QObject {
    Q_OBJECT

private slots:
    void focusComesBackToTheOpener_data();
    void focusComesBackToTheOpener();
};

void ModalFocusTest::focusComesBackToTheOpener_data()
{
    QTest::addColumn<QString>("chooser");
    // "hides": the opener is gone by the time the chooser closes (a step that moved on).
    QTest::addColumn<bool>("hides");
    // Two states of the opener times four choosers give eight rows, from "folder" to "alert,
    // opener hidden".
    for (const bool hides : {false, true}) {
        const char *suffix = hides ? ", opener hidden" : "";
        for (const char *chooser : {"folder", "image", "disc source", "alert"})
            QTest::addRow("%s%s", chooser, suffix) << QString::fromLatin1(chooser) << hides;
    }
}

void ModalFocusTest::focusComesBackToTheOpener()
{
    QFETCH(QString, chooser);
    QFETCH(bool, hides);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Window"));
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QPushButton(QStringLiteral("First"), &window);
    first->setAccessibleName(QStringLiteral("First"));
    auto *opener = new QPushButton(QStringLiteral("Open…"), &window);
    opener->setAccessibleName(QStringLiteral("Open…"));
    layout->addWidget(first);
    layout->addWidget(opener);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QtFileDialogs dialogs;
    MessageBoxAlerts alerts;
    bool answered = false;
    // A QVERIFY that fails in here leaves only this lambda. The answered flag then stays false,
    // and the wait after the key press runs out.
    connect(opener, &QPushButton::clicked, this, [&] {
        if (hides)
            opener->hide();
        // The alert is left out because its show returns while the box is still open; the test
        // body closes that one.
        if (chooser != QLatin1String("alert"))
            rejectWhenShown(this);
        if (chooser == QLatin1String("folder")) {
            QVERIFY(!dialogs.chooseFolder(FileDialogs::FolderRequest{QStringLiteral("Choose"), {}, {}, true}));
        } else if (chooser == QLatin1String("image")) {
            QVERIFY(!dialogs.chooseImage(FileDialogs::ImageRequest{QStringLiteral("Choose"), {}, {}}));
        } else if (chooser == QLatin1String("disc source")) {
            QVERIFY(!chooseDiscSourceInDialog(DiscSourceChoice{{}, {}, QStringLiteral("Choose"), {}, {}}));
        } else {
            Alert alert;
            alert.title = QStringLiteral("Something happened");
            alerts.show(alert, [&](int) { answered = true; });
        }
        // For the blocking choosers, getting here means the dialog has closed. For the alert, only
        // its callback may set the flag.
        answered = answered || chooser != QLatin1String("alert");
    });
    // The opener must really hold the focus before it is pressed, or there would be no place for
    // the focus to come back to.
    opener->setFocus(Qt::TabFocusReason);
    QTest::keyClick(opener, Qt::Key_Space);
    if (chooser == QLatin1String("alert")) {
        QTRY_VERIFY(qobject_cast<QDialog *>(QApplication::activeModalWidget()));
        qobject_cast<QDialog *>(QApplication::activeModalWidget())->reject();
    }
    QTRY_VERIFY(answered);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    // With the opener hidden, "First" is the only button left in the window that can take the
    // keyboard.
    QWidget *const expected = hides ? first : opener;
    QTRY_COMPARE(QApplication::focusWidget(), expected);
    QVERIFY(expected->isVisible());
}

QTEST_MAIN(ModalFocusTest)
#include "tst_modalfocus.moc"
