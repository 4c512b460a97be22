/*
 * Picks the widget in two passes, default buttons first and then the focus chain, with one test
 * for both.
 */
#include "views/kit/StepFocus.h"

#include <QPushButton>
#include <QWidget>

namespace ripwell {

namespace {

bool canTakeFocus(const QWidget *widget, const QWidget *step)
{
    // Visibility is asked relative to the step, so a step whose own window is not on screen yet
    // still qualifies.
    return widget->isEnabled() && widget->isVisibleTo(step) && (widget->focusPolicy() & Qt::TabFocus);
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
        // The chain is a ring through the whole window: widgets outside the step are skipped, and
        // meeting the step again ends the walk.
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

} // namespace ripwell
