/*
 * Claims dialog button boxes and plain view ports through an accessibility factory and reports
 * them focused only while each is itself the application's focus widget. For any other object the
 * factory returns null, which leaves the choice to the other factories and to Qt.
 */
#include "views/kit/access/FocusProxyAccessible.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDialogButtonBox>
#include <QWidget>

namespace ripwell {

namespace {

class HandsFocusOn : public QAccessibleWidget {
public:
    HandsFocusOn(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) { }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // QWidget::hasFocus follows focus proxies, so it cannot tell the two widgets apart;
        // focusWidget names the one that really holds the focus.
        if (QApplication::focusWidget() != widget())
            state.focused = false;
        return state;
    }
};

bool isViewPort(const QWidget *widget)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget;
}

QAccessibleInterface *handsFocusOnFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // The roles Qt gives them: a row of buttons is a group, a view port a plain client area.
    if (qobject_cast<QDialogButtonBox *>(widget))
        return new HandsFocusOn(widget, QAccessible::Grouping);
    // The exact class is compared, so a view port of a derived class is left alone.
    if (isViewPort(widget) && widget->metaObject() == &QWidget::staticMetaObject)
        return new HandsFocusOn(widget, QAccessible::Client);
    return nullptr;
}

} // namespace

void readFocusOnlyWhereItIs()
{
    static const bool installed = [] {
        QAccessible::installFactory(handsFocusOnFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace ripwell
