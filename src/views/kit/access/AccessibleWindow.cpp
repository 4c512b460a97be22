#include "views/kit/access/AccessibleWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace ripwell {

namespace {

const char kMarker[] = "ripwellAnnouncedAsDialog";

QAccessibleInterface *dialogFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->property(kMarker).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Dialog);
}

} // namespace

void announceAsDialog(QWidget *window)
{
    static const bool installed = [] {
        QAccessible::installFactory(dialogFactory);
        return true;
    }();
    Q_UNUSED(installed);
    window->setProperty(kMarker, true);
    window->setAccessibleName(window->windowTitle());
    // An interface made before the widget was marked reads as the pane it was; the next one asked
    // for is the dialog.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(window);
    if (existing && existing->role() != QAccessible::Dialog)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

} // namespace ripwell
