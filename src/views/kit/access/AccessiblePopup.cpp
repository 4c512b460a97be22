/*
 * Links popup windows and their host in the accessibility tree through two dynamic properties: one
 * on the popup that points to its host, one on the host that marks it as counting popups. The
 * factory reads these properties to choose the interface. No list of popups is stored: the host's
 * interface searches its descendants at each question, so a popup joins or leaves the tree as it
 * shows or hides.
 */
#include "views/kit/access/AccessiblePopup.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace ripwell {

namespace {

const char kHostProperty[] = "ripwellPopupHost";
const char kHostsPopups[] = "ripwellHostsPopups";

QWidget *hostOf(const QWidget *popup)
{
    return popup ? qobject_cast<QWidget *>(popup->property(kHostProperty).value<QObject *>()) : nullptr;
}

// The popups of `host` that show now, in the order they were made.
QList<QWidget *> shownPopups(const QWidget *host)
{
    QList<QWidget *> popups;
    for (QWidget *candidate : host->findChildren<QWidget *>()) {
        // The search covers descendants only, so a popup must have the host among its QObject
        // ancestors to be counted.
        if (candidate->isWindow() && candidate->isVisible() && hostOf(candidate) == host)
            popups << candidate;
    }
    return popups;
}

class PopupAccessible : public QAccessibleWidget {
public:
    explicit PopupAccessible(QWidget *popup) : QAccessibleWidget(popup, QAccessible::Dialog) { }

    QAccessibleInterface *parent() const override
    {
        // The host is named as parent only while the popup shows, matching shownPopups, so that
        // parent and child lists agree.
        if (QWidget *host = hostOf(widget()); host && widget()->isVisible())
            return QAccessible::queryAccessibleInterface(host);
        return QAccessibleWidget::parent();
    }
};

class HostAccessible : public QAccessibleWidget {
public:
    explicit HostAccessible(QWidget *host) : QAccessibleWidget(host) { }

    int childCount() const override { return QAccessibleWidget::childCount() + int(shownPopups(widget()).size()); }

    QAccessibleInterface *child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        const QList<QWidget *> popups = shownPopups(widget());
        // Popups are numbered after the host's own children: with 3 own children and 2 open
        // popups, index 4 gives popups[1], and index 5 gives null.
        return index - own < popups.size() ? QAccessible::queryAccessibleInterface(popups[index - own]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QList<QWidget *> popups = shownPopups(widget());
        for (int i = 0; i < popups.size(); ++i) {
            if (child && child->object() == popups[i])
                return QAccessibleWidget::childCount() + i;
        }
        return QAccessibleWidget::indexOfChild(child);
    }

    // The focus inside an open popup is the host's focus too: a popup is a window of its own,
    // which Qt's interface for the host doesn't look into.
    QAccessibleInterface *focusChild() const override
    {
        QWidget *focus = QApplication::focusWidget();
        for (QWidget *popup : shownPopups(widget())) {
            if (focus && (focus == popup || popup->isAncestorOf(focus)))
                return QAccessible::queryAccessibleInterface(focus);
        }
        return QAccessibleWidget::focusChild();
    }
};

QAccessibleInterface *popupFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    // Tested before the host mark, so a widget that is both reads as a popup.
    if (hostOf(widget))
        return new PopupAccessible(widget);
    if (widget->property(kHostsPopups).toBool())
        return new HostAccessible(widget);
    return nullptr;
}

// An interface Qt made before the widget was marked is dropped, so the next one asked for is ours.
template <typename Ours>
void forgetOthers(QWidget *widget)
{
    // The query makes an interface when there is none. As the mark is already set by then, a new
    // one comes from popupFactory and is kept.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(widget);
    if (existing && !dynamic_cast<Ours *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void installPopupFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(popupFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void placePopupInAccessibleTree(QWidget *popup, QWidget *host, const QString &name)
{
    installPopupFactory();
    // Must come before forgetOthers, since the factory recognises the popup by this property.
    popup->setProperty(kHostProperty, QVariant::fromValue<QObject *>(host));
    popup->setAccessibleName(name);
    forgetOthers<PopupAccessible>(popup);
    // A host already marked is left alone, so its interface is not looked up again for each popup.
    if (!host->property(kHostsPopups).toBool())
        hostAccessiblePopups(host);
}

void hostAccessiblePopups(QWidget *host)
{
    installPopupFactory();
    host->setProperty(kHostsPopups, true);
    forgetOthers<HostAccessible>(host);
}

} // namespace ripwell
