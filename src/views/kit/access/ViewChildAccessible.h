#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QModelIndex>
#include <QPointer>
#include <QString>

namespace ripwell {

// A child of an item view's accessible interface that is no widget of its own (an item, a cell,
// a header): it has no children, its parent is the view's interface and its window the view's.
template <typename View>
class ViewChildAccessible : public QAccessibleInterface {
public:
    explicit ViewChildAccessible(View *view) : m_view(view) { }

    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        QAccessibleInterface *view = parent();
        return view ? view->window() : nullptr;
    }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override { }

protected:
    QPointer<View> m_view;
};

// An item's name (its accessible text, else the text it shows) and description.
inline QString itemAccessibleText(const QModelIndex &index, QAccessible::Text t)
{
    if (t == QAccessible::Name) {
        const QString accessible = index.data(Qt::AccessibleTextRole).toString();
        return accessible.isEmpty() ? index.data(Qt::DisplayRole).toString() : accessible;
    }
    if (t == QAccessible::Description)
        return index.data(Qt::AccessibleDescriptionRole).toString();
    return {};
}

} // namespace ripwell
