/*
 * Scrolls a newly focused control into view and tells whether a control can be seen. The first
 * part is an event filter on the whole application, acting on focus-in events; the second only
 * compares rectangles and changes nothing.
 */
#include "views/kit/focus/FocusInView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QScrollArea>
#include <QWidget>

namespace ripwell {

namespace {

class FocusInViewFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An application filter sees the events of objects that are no widgets too, so the cast
        // below depends on this test.
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
            return false;
        default:
            break;
        }
        auto *widget = static_cast<QWidget *>(watched);
        // From the innermost view out: each scrolls its content until the control shows in it.
        for (QWidget *above = widget->parentWidget(); above; above = above->parentWidget()) {
            auto *area = qobject_cast<QScrollArea *>(above);
            // Controls outside the scrolled content, such as the area's own scroll bars, are left
            // alone.
            if (area && area->widget() && area->widget()->isAncestorOf(widget))
                area->ensureWidgetVisible(widget, kMargin, kMargin);
        }
        // The event always goes on to the control, which still has to take the focus.
        return false;
    }

private:
    static constexpr int kMargin = 12;
};

} // namespace

void keepFocusInView()
{
    // The static's initialiser runs on the first call only, so later calls add no second filter.
    // The application object must exist by then, as it owns the filter.
    static const bool installed = [] {
        qApp->installEventFilter(new FocusInViewFilter(qApp));
        return true;
    }();
    Q_UNUSED(installed);
}

bool isInView(const QWidget *widget)
{
    if (!widget->isVisible())
        return false;
    // All rectangles are compared in the window's coordinates.
    const QRect own(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    const auto shows = [](const QRect &place, const QRect &port) {
        // Each direction is judged alone: a control 300 wide in a port 200 wide passes with 200
        // seen, but fails with 150.
        const QRect seen = place.intersected(port);
        // Wholly inside, or, where the control is larger than the view port, filling it that way.
        return !seen.isEmpty() && (seen.width() == place.width() || seen.width() == port.width())
            && (seen.height() == place.height() || seen.height() == port.height());
    };
    for (const QWidget *above = widget->parentWidget(); above; above = above->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(above->parentWidget());
        if (!area || area->viewport() != above)
            continue;
        const QRect port(above->mapTo(widget->window(), QPoint(0, 0)), above->size());
        if (!shows(own, port))
            return false;
    }
    return shows(own, widget->window()->rect());
}

} // namespace ripwell
