#pragma once

// Walks a window's Tab order as a keyboard user does, for tests that check it follows what the
// window shows.

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>

namespace ripwell::testsupport {

// Whether Tab can stop at `widget` in `window` now.
inline bool takesTab(const QWidget *widget, const QWidget *window)
{
    return widget->window() == window && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy()
        && widget->isEnabled() && widget->isVisibleTo(window);
}

// Where `widget` shows, relative to `window`. Mapped through the screen, since focus may have
// moved to a control of another window, which `mapTo` can't reach.
inline QRect placeIn(const QWidget *widget, const QWidget *window)
{
    if (widget->window() != window)
        return QRect(widget->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), widget->size());
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Whether `next` comes after `previous` in reading order: below it, or on the same line to its
// right (the two overlap vertically).
inline bool readsAfter(const QRect &previous, const QRect &next)
{
    const int overlap = std::min(previous.bottom(), next.bottom()) - std::max(previous.top(), next.top());
    if (overlap > 0)
        return next.left() > previous.left();
    return next.top() > previous.top();
}

// The controls Tab stops at, from the first one `window`'s focus chain offers, until Tab comes
// back to it (or, at most, `presses` presses). An item view counts once.
// `reached`, when given, is told of each stop while it has the focus.
inline QList<QPointer<QWidget>> tabStops(QWidget *window, int presses = 400,
                                         const std::function<void(QWidget *)> &reached = {})
{
    QWidget *first = nullptr;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (takesTab(w, window)) {
            first = w;
            break;
        }
    }
    if (!first)
        return {};
    first->setFocus(Qt::TabFocusReason);
    QList<QPointer<QWidget>> stops{first};
    if (reached)
        reached(first);
    // The window's own focus widget, not the application's: which window is active is up to the
    // window system and may change while the test runs.
    for (int i = 0; i < presses; ++i) {
        QWidget *focused = window->focusWidget();
        if (!focused)
            break;
        QTest::keyClick(focused, Qt::Key_Tab);
        QWidget *now = window->focusWidget();
        if (now == first)
            break;
        if (now && !stops.contains(QPointer<QWidget>(now))) {
            stops.append(now);
            if (reached)
                reached(now);
        }
    }
    return stops;
}

// A readable name for a control in a failure message.
inline QString describeStop(const QWidget *widget, const QWidget *window)
{
    const QRect place = placeIn(widget, window);
    QString name = widget->accessibleName();
    if (name.isEmpty())
        name = widget->objectName();
    return QStringLiteral("%1 \"%2\" at (%3, %4)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), name)
        .arg(place.x())
        .arg(place.y());
}

// The part of `widget` that its parents leave in sight, in its own coordinates. (Qt's visible
// region also takes away the widget's own children, which leaves nothing of a scroll view.)
inline QRect shownPart(const QWidget *widget)
{
    QRect shown = widget->rect();
    QPoint offset(0, 0);
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        offset += w->pos();
        shown &= w->parentWidget()->rect().translated(-offset);
    }
    return shown;
}

// Whether `next` begins the column to the right of the one `previous` stands in: of the two
// panes side by side that hold them (a form and a list, a screen and its side panel), `next`'s
// lies to the right of `previous`'s.
inline bool startsNextColumn(const QWidget *previous, const QWidget *next, const QWidget *window)
{
    const QWidget *common = next->parentWidget();
    while (common && !common->isAncestorOf(previous))
        common = common->parentWidget();
    if (!common || common == previous)
        return false;
    const QWidget *left = previous;
    while (left->parentWidget() != common)
        left = left->parentWidget();
    const QWidget *right = next;
    while (right->parentWidget() != common)
        right = right->parentWidget();
    const QRect a = placeIn(left, window);
    const QRect b = placeIn(right, window);
    const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return overlap > 0 && b.left() > a.right();
}

// What a keyboard or screen reader user meets wrong at a stop: a control read with no name, a
// filler or pane that only holds other controls, or one that shows nothing where it stands.
// Empty when the stop is sound.
inline QString stopFault(QWidget *stop, QWidget *window)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(stop);
    if (!accessible)
        return QStringLiteral("%1 is not in the accessibility tree").arg(describeStop(stop, window));
    const QAccessible::Role role = accessible->role();
    if (accessible->text(QAccessible::Name).trimmed().isEmpty())
        return QStringLiteral("%1 has no accessible name").arg(describeStop(stop, window));
    if (role == QAccessible::Client || role == QAccessible::Pane)
        return QStringLiteral("%1 reads as a filler or pane").arg(describeStop(stop, window));
    const bool showing = stop->isVisible() && !shownPart(stop).isEmpty() && !accessible->state().invisible
        && !accessible->state().offscreen;
    if (!showing)
        return QStringLiteral("%1 does not show").arg(describeStop(stop, window));
    return {};
}

// Empty when Tab reaches every control of `window` in reading order; otherwise what is wrong.
inline QString tabOrderFault(QWidget *window)
{
    // A stop is judged while it has the focus: a scroll view brings a focused control into sight,
    // and may scroll it away again once Tab moves on.
    QString firstFault;
    const QList<QPointer<QWidget>> stops = tabStops(window, 400, [&](QWidget *stop) {
        if (firstFault.isEmpty() && stop->window() == window)
            firstFault = stopFault(stop, window);
    });
    if (stops.isEmpty())
        return QStringLiteral("no control takes Tab");
    QStringList walked;
    for (const QPointer<QWidget> &stop : stops)
        walked.append(stop ? describeStop(stop, window) : QStringLiteral("(deleted)"));
    const QString order = QStringLiteral("; Tab walked: ") + walked.join(QStringLiteral(", "));
    for (qsizetype i = 0; i < stops.size(); ++i) {
        if (!stops[i])
            return QStringLiteral("a control was deleted while Tab passed") + order;
        // Tab through every cell of a long table keeps the user from the controls after it.
        if (auto *view = qobject_cast<QAbstractItemView *>(stops[i].data()); view && view->tabKeyNavigation())
            return QStringLiteral("Tab walks the cells of %1").arg(describeStop(view, window)) + order;
        if (stops[i]->window() != window)
            return QStringLiteral("Tab left the window for %1").arg(describeStop(stops[i], window)) + order;
        if (i > 0 && !readsAfter(placeIn(stops[i - 1], window), placeIn(stops[i], window))
            && !startsNextColumn(stops[i - 1], stops[i], window))
            return QStringLiteral("%1 comes after %2")
                       .arg(describeStop(stops[i], window), describeStop(stops[i - 1], window))
                + order;
    }
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (takesTab(widget, window) && !stops.contains(QPointer<QWidget>(widget)))
            return QStringLiteral("Tab never reaches %1").arg(describeStop(widget, window)) + order;
    }
    if (!firstFault.isEmpty())
        return firstFault + order;
    return {};
}

} // namespace ripwell::testsupport
