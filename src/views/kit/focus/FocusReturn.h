#pragma once

#include <QPointer>
#include <QWidget>

namespace ripwell {

// Where the keyboard was when a modal chooser or alert opened, given back once it closed. A window
// the desktop doesn't activate again by itself (a chooser without a parent, a window manager that
// activates nothing) would otherwise be left with no focus at all: Tab and Space do nothing, and
// a screen reader says nothing. The focus goes back as it does when a sheet closes (returnFocus):
// to the control that had it, else near it; a control the window gave the focus to meanwhile
// keeps it, and the window is made active again.
class FocusReturn {
public:
    // Notes the focused control and the active window now.
    FocusReturn();
    // Gives the focus back, as restore() does.
    ~FocusReturn();
    FocusReturn(const FocusReturn &) = delete;
    FocusReturn &operator=(const FocusReturn &) = delete;

    // Gives the focus back now; later calls do nothing.
    void restore();

private:
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_window;
    bool m_restored = false;
};

} // namespace ripwell
