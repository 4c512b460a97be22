#include "views/kit/focus/StepFocus.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

namespace ripwell {

namespace {

bool canTakeFocus(const QWidget *widget, const QWidget *step)
{
    return widget->isEnabled() && widget->isVisibleTo(step) && (widget->focusPolicy() & Qt::TabFocus);
}

// The first control inside `root` that Tab reaches, in the window's Tab order.
QWidget *firstStop(QWidget *root)
{
    for (QWidget *widget = root->nextInFocusChain(); widget && widget != root; widget = widget->nextInFocusChain()) {
        if (root->isAncestorOf(widget) && canTakeFocus(widget, root) && !widget->focusProxy())
            return widget;
    }
    return nullptr;
}

} // namespace

QWidget *focusNextAction(QWidget *step)
{
    if (!step)
        return nullptr;
    QWidget *target = nullptr;
    for (QPushButton *button : step->findChildren<QPushButton *>()) {
        if (button->isDefault() && canTakeFocus(button, step)) {
            target = button;
            break;
        }
    }
    if (!target) {
        for (QWidget *widget = step->nextInFocusChain(); widget && widget != step;
             widget = widget->nextInFocusChain()) {
            if (step->isAncestorOf(widget) && canTakeFocus(widget, step)) {
                target = widget;
                break;
            }
        }
    }
    if (target)
        target->setFocus(Qt::TabFocusReason);
    return target;
}

QWidget *focusShownScreen(QWidget *screen)
{
    if (!screen || !screen->isVisible())
        return nullptr;
    QWidget *target = nullptr;
    if (canTakeFocus(screen, screen))
        target = screen;
    else if (QWidget *last = screen->focusWidget();
             last && last != screen && screen->isAncestorOf(last) && canTakeFocus(last, screen))
        target = last;
    else
        target = firstStop(screen);
    // A screen with no control at all (an empty library): the window's first one.
    if (!target)
        target = firstStop(screen->window());
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    return target;
}

QWidget *returnFocus(QWidget *window, QWidget *previous)
{
    if (!window || !window->isVisible())
        return nullptr;
    QWidget *target = nullptr;
    if (previous && previous->window() == window) {
        if (previous->isVisible() && previous->isEnabled()) {
            target = previous;
        } else {
            // The sheet started work that disabled its opener ("Rip CD" during the rip it began):
            // the keyboard stays with that work, at the first control of the nearest part of the
            // window round the opener that has one, not at the window's first control.
            for (QWidget *around = previous->parentWidget(); around && around != window && !target;
                 around = around->parentWidget()) {
                if (around->isVisible())
                    target = firstStop(around);
            }
        }
    }
    if (!target)
        target = firstStop(window);
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    // Only when nothing else took over: a sheet the model closed while another window of the
    // program was in use (Settings) must not pull the user away from it.
    QWidget *active = QApplication::activeWindow();
    if (!active || active == window)
        window->activateWindow();
    return target;
}

} // namespace ripwell
