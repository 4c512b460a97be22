#include "views/kit/focus/ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace ripwell {

namespace {

// Whether `event`, sent to `receiver`, is a Return or Enter that presses a button.
bool pressesButton(const QObject *receiver, const QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto *button = qobject_cast<const QAbstractButton *>(receiver);
    if (!button || qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button))
        return false;
    if (!button->isEnabled() || !button->isVisible())
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // With a modifier the key is a command's (Ctrl+Return, Alt+Enter), not the button's.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier;
}

// Answers the keys at the application, before the widget or its window sees them: one rule for
// every button, including those of Qt's own dialogs.
class ButtonKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!pressesButton(watched, event))
            return QObject::eventFilter(watched, event);
        // Claimed before the shortcuts are looked up, so that no window's shortcut on the same
        // key takes it from the button.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // A held key presses once, not once per repeat: a second press could start a second rip
        // or answer the question that the first one brought up.
        if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
            press(static_cast<QAbstractButton *>(watched));
        event->accept();
        return true;
    }

private:
    // What a click does: a button whose click opens its menu opens it (as Space does), any
    // other one is clicked.
    static void press(QAbstractButton *button)
    {
        if (auto *tool = qobject_cast<QToolButton *>(button);
            tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup) {
            tool->showMenu();
            return;
        }
        if (auto *push = qobject_cast<QPushButton *>(button); push && push->menu()) {
            push->showMenu();
            return;
        }
        button->click();
    }
};

} // namespace

void installButtonKeys()
{
    static QPointer<ButtonKeys> installed;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || (installed && installed->parent() == application))
        return;
    installed = new ButtonKeys(application);
    application->installEventFilter(installed);
}

} // namespace ripwell
