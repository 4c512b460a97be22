#include "views/desktop/MessageBoxAlerts.h"

#include "platform/ApplicationModal.h"
#include "views/kit/focus/FocusReturn.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace ripwell {

namespace {

// Which of the alert's buttons a button of the box is.
const char *const kButtonIndex = "ripwellAlertButton";

} // namespace

QMessageBox *MessageBoxAlerts::makeBox(const Alert &alert, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.title);
    box->setInformativeText(alert.message);
    // Titles and messages may carry names from outside (album titles, file names): never markup.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setAccessibleName(alert.title);
    box->setAccessibleDescription(alert.message);
    const QIcon icon = alertIcon();
    if (!icon.isNull())
        box->setIconPixmap(icon.pixmap(64, 64));

    const QStringList titles = alert.buttons.isEmpty() ? QStringList{okButtonTitle()} : alert.buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const bool cancels = titles[i] == cancelButtonTitle();
        QPushButton *button = box->addButton(titles[i],
                                             cancels      ? QMessageBox::RejectRole
                                                 : i == 0 ? QMessageBox::AcceptRole
                                                          : QMessageBox::ActionRole);
        button->setAccessibleName(titles[i]);
        button->setProperty(kButtonIndex, int(i));
        if (i == 0)
            box->setDefaultButton(button);
        if (cancels)
            box->setEscapeButton(button);
    }
    return box;
}

void MessageBoxAlerts::show(const Alert &alert, Answer answer)
{
    // A question to the whole application is answered first: an alert that came meanwhile
    // would take the keyboard from it, and the key meant for the question would answer the alert.
    if (applicationModalWindowShows()) {
        afterApplicationModalWindows(qApp, [alert, answer = std::move(answer)] { showBox(alert, answer); });
        return;
    }
    showBox(alert, std::move(answer));
}

void MessageBoxAlerts::showBox(const Alert &alert, Answer answer)
{
    QWidget *window = QApplication::activeWindow();
    QMessageBox *box = makeBox(alert, window);
    box->setAttribute(Qt::WA_DeleteOnClose);

    auto focus = std::make_shared<FocusReturn>();
    QObject::connect(box, &QMessageBox::finished, box, [box, answer, focus] {
        // Back where it was before the answer acts: what the answer shows may take it on.
        focus->restore();
        const QAbstractButton *clicked = box->clickedButton();
        const QVariant index = clicked ? clicked->property(kButtonIndex) : QVariant();
        if (answer)
            answer(index.isValid() ? index.toInt() : -1);
    });
    if (window) {
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

} // namespace ripwell
