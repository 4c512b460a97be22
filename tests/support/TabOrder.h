#pragma once

// Walks a window's Tab order as a keyboard user does, for tests that check it follows what the
// window shows.

#include <QAbstractItemView>
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace ripwell::testsupport {

// Whether Tab can stop at `widget` in `window` now.
inline bool takesTab(const QWidget *widget, const QWidget *window)
{
    return widget->window() == window && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus
           && !widget->focusProxy() && widget->isEnabled() && widget->isVisibleTo(window);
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
inline QList<QPointer<QWidget>> tabStops(QWidget *window, int presses = 400)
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
        if (now && !stops.contains(QPointer<QWidget>(now)))
            stops.append(now);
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

// Empty when Tab reaches every control of `window` in reading order; otherwise what is wrong.
inline QString tabOrderFault(QWidget *window)
{
    const QList<QPointer<QWidget>> stops = tabStops(window);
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
        if (i > 0 && !readsAfter(placeIn(stops[i - 1], window), placeIn(stops[i], window)))
            return QStringLiteral("%1 comes after %2").arg(describeStop(stops[i], window),
                                                            describeStop(stops[i - 1], window))
                   + order;
    }
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (takesTab(widget, window) && !stops.contains(QPointer<QWidget>(widget)))
            return QStringLiteral("Tab never reaches %1").arg(describeStop(widget, window)) + order;
    }
    return {};
}

} // namespace ripwell::testsupport
