#pragma once

#include <QPointer>
#include <QWidget>

namespace ripwell {

// Where the keyboard was when a modal chooser or alert opened, given back once it closed. A window
// the desktop doesn't activate again by itself (a chooser without a parent, a window manager that
// activates nothing) would otherwise be left with no focus at all: Tab and Space do nothing, and
// a screen reader says nothing. The control that had the focus gets it back; when it went away,
// or hides or is disabled now, the first control of its window that Tab reaches does.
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
