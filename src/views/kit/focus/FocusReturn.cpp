#include "views/kit/focus/FocusReturn.h"

#include "views/kit/focus/StepFocus.h"

#include <QApplication>

namespace ripwell {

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
    // A control the window took the focus to itself in the meantime stays focused; otherwise the
    // keyboard goes back by the rule a closed sheet follows.
    const QWidget *focused = window->focusWidget();
    const bool movedOn = focused && focused != m_widget && focused->window() == window && focused->isVisible()
        && focused->isEnabled() && (focused->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    if (!movedOn)
        returnFocus(window, m_widget);
    // The modal window opened from this one and closed just now, so the user is here: unlike a
    // sheet the model may close while another window is in use, the window is always made active
    // again. Qt hands the window's focus widget the focus once it is.
    window->activateWindow();
}

} // namespace ripwell
