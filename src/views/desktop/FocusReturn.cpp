#include "views/desktop/FocusReturn.h"

#include <QApplication>

namespace ripwell {

namespace {

bool takesFocus(const QWidget *widget, const QWidget *window)
{
    return widget->window() == window && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled()
        && widget->isVisible();
}

QWidget *firstStop(QWidget *window)
{
    for (QWidget *widget = window->nextInFocusChain(); widget && widget != window;
         widget = widget->nextInFocusChain()) {
        if (takesFocus(widget, window))
            return widget;
    }
    return nullptr;
}

} // namespace

FocusReturn::FocusReturn() : m_widget(QApplication::focusWidget()), m_window(QApplication::activeWindow())
{
    if (m_widget && !m_window)
        m_window = m_widget->window();
}

FocusReturn::~FocusReturn()
{
    restore();
}

void FocusReturn::restore()
{
    if (m_restored)
        return;
    m_restored = true;
    QWidget *window = m_window;
    if (!window || !window->isVisible())
        return;
    // A control the window took the focus to itself in the meantime stays focused.
    if (QWidget *focused = window->focusWidget(); focused && focused != m_widget && takesFocus(focused, window)) {
        window->activateWindow();
        return;
    }
    QWidget *target = m_widget && m_widget->window() == window && m_widget->isVisible() && m_widget->isEnabled()
        ? m_widget.data()
        : firstStop(window);
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    // Qt hands the window's focus widget the focus once the window is active again.
    window->activateWindow();
}

} // namespace ripwell
