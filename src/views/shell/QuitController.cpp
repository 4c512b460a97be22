#include "views/shell/QuitController.h"

#include "platform/Alerts.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>

#include <memory>
#include <optional>

namespace ripwell {

QuitController::QuitController(std::function<QuitState()> state, Ask ask, std::function<void()> quit, QObject *parent)
    : QObject(parent), m_state(std::move(state)), m_ask(std::move(ask)), m_quit(std::move(quit))
{
}

void QuitController::requestQuit()
{
    if (m_asking)
        return;
    const QuitQuestion question = QuitRules::question(m_state());
    if (question == QuitQuestion::none) {
        m_quit();
        return;
    }
    m_asking = true;
    QPointer<QuitController> self(this);
    m_ask(QuitRules::alertText(question), [self](bool quit) {
        if (!self)
            return;
        self->m_asking = false;
        // The end stops what runs: the rip keeps its finished tracks, the move takes back its copies.
        if (quit)
            self->m_quit();
    });
}

bool QuitController::shouldCancelSessionEnd(const std::function<bool()> &allowsInteraction)
{
    const QuitQuestion question = QuitRules::question(m_state());
    if (question == QuitQuestion::none || m_asking || !allowsInteraction())
        return false;
    m_asking = true;
    auto answer = std::make_shared<std::optional<bool>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    m_ask(QuitRules::alertText(question), [answer, waiting](bool quit) {
        *answer = quit;
        if (waiting)
            waiting->quit();
    });
    if (!answer->has_value())
        loop.exec();
    m_asking = false;
    // The session ends the process itself; keeping the work going means refusing the end.
    return !answer->value_or(true);
}

QuitController::Ask QuitController::askThrough(Alerts &alerts)
{
    return [&alerts](const QuitAlertText &text, std::function<void(bool)> answer) {
        alerts.show(text.alert(), [answer = std::move(answer)](int button) { answer(button == 1); });
    };
}

QMessageBox *ApplicationModalAlerts::makeBox(const Alert &alert)
{
    auto *box = new QMessageBox;
    box->setWindowTitle(QApplication::applicationDisplayName());
    // The window's title names the program; the alert reads by its question, as every alert does.
    box->setAccessibleName(alert.title);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.title);
    box->setInformativeText(alert.message);
    // The question reads as a heading above its explanation, as a plain-text label can't say so.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    const QIcon icon = alertIcon();
    if (!icon.isNull())
        box->setIconPixmap(icon.pixmap(64, 64));
    QPushButton *first = nullptr;
    for (int i = 0; i < alert.buttons.size(); ++i) {
        QPushButton *button =
            box->addButton(alert.buttons[i], i == 0 ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        button->setProperty("alertButton", i);
        if (!first)
            first = button;
    }
    if (first) {
        // The first button keeps things as they are: it answers Return and Escape.
        box->setDefaultButton(first);
        box->setEscapeButton(first);
    }
    // The row of buttons hands its focus on to one of them, and so reads as focused itself
    // whenever that one has the focus: a screen reader would meet two focused objects. Nothing
    // gives the row the focus; the box gives it to the default button.
    if (auto *row = box->findChild<QDialogButtonBox *>())
        row->setFocusProxy(nullptr);
    return box;
}

void ApplicationModalAlerts::show(const Alert &alert, Answer answer)
{
    QMessageBox *box = makeBox(alert);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)] {
        QAbstractButton *clicked = box->clickedButton();
        const QVariant index = clicked ? clicked->property("alertButton") : QVariant();
        if (answer)
            answer(index.isValid() ? index.toInt() : -1);
    });
    // show(), not open(): open() would make it modal to one window only.
    box->show();
}

} // namespace ripwell
