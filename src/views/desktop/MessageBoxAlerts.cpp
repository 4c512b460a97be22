#include "views/desktop/MessageBoxAlerts.h"

#include "views/desktop/FocusReturn.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <memory>

namespace ripwell {

void MessageBoxAlerts::show(const Alert &alert, Answer answer)
{
    QWidget *window = QApplication::activeWindow();
    auto *box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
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
    QList<QAbstractButton *> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const bool cancels = titles[i] == cancelButtonTitle();
        QPushButton *button = box->addButton(titles[i],
                                             cancels      ? QMessageBox::RejectRole
                                                 : i == 0 ? QMessageBox::AcceptRole
                                                          : QMessageBox::ActionRole);
        button->setAccessibleName(titles[i]);
        if (i == 0)
            box->setDefaultButton(button);
        if (cancels)
            box->setEscapeButton(button);
        buttons.append(button);
    }

    auto focus = std::make_shared<FocusReturn>();
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer, focus] {
        // Back where it was before the answer acts: what the answer shows may take it on.
        focus->restore();
        if (answer)
            answer(int(buttons.indexOf(box->clickedButton())));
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
