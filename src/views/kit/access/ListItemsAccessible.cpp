/*
 * Stands in for Qt's accessible interface of chosen list views. A factory claims a view that
 * carries the marker property or, once the matching switch is on, a list inside a file dialog or
 * combo box. The list interface then makes an item interface per row on demand, registers it and
 * keeps its id by row. Items follow their row through a persistent index, and the list checks that
 * row before it hands an item out again.
 */
#include "views/kit/access/ListItemsAccessible.h"

#include "views/kit/access/ViewChildAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFileDialog>
#include <QHash>
#include <QItemSelectionModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>

#include <utility>

namespace ripwell {

namespace {

const char kMarker[] = "ripwellListItemsAccessible";

// One row of the list as a list item. It is made by ListAccessible::child, and its answers come
// from the view and model at the time of asking, so nothing here needs refreshing when the
// selection or the scroll position changes.
class ItemAccessible : public ViewChildAccessible<QListView>, public QAccessibleActionInterface {
public:
    ItemAccessible(QListView *view, int row)
        : ViewChildAccessible(view), m_index(view->model()->index(row, 0, view->rootIndex()))
    {
    }

    // Where the item stands now among the list's children; -1 once its row is gone.
    int row() const { return isValid() ? m_index.row() : -1; }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The pointer travels as void, so it is converted to the action base first: with two
        // bases, that part of the object has an address of its own.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    bool isValid() const override { return m_view && m_view->model() && m_index.isValid(); }

    QString text(QAccessible::Text t) const override { return isValid() ? itemAccessibleText(m_index, t) : QString(); }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_view->visualRect(m_index);
        // A null rectangle is passed on as null, since moving it would give an empty one a
        // position on the screen.
        return local.isNull() ? QRect() : local.translated(m_view->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid())
            return st;
        QWidget *viewport = m_view->viewport();
        // Both rectangles are in screen coordinates here, as rect() gives them. An item scrolled
        // wholly out of the view port counts as invisible; one that shows in part does not.
        const QRect shown = viewport->rect().translated(viewport->mapToGlobal(QPoint(0, 0)));
        if (!m_view->isVisible() || !shown.intersects(rect()))
            st.invisible = true;
        QItemSelectionModel *selection = m_view->selectionModel();
        st.selected = selection && selection->isSelected(m_index);
        // The current item is where the keyboard is only while the list has the focus; the
        // current index stays when the focus goes elsewhere.
        st.focused = selection && m_view->hasFocus() && selection->currentIndex() == m_index;
        const Qt::ItemFlags flags = m_index.flags();
        if (flags.testFlag(Qt::ItemIsSelectable)) {
            st.selectable = true;
            st.focusable = true;
            if (m_view->selectionMode() == QAbstractItemView::MultiSelection
                || m_view->selectionMode() == QAbstractItemView::ExtendedSelection)
                st.multiSelectable = true;
        }
        if (!flags.testFlag(Qt::ItemIsEnabled))
            st.disabled = true;
        return st;
    }

    QStringList actionNames() const override { return {toggleAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        QItemSelectionModel *selection = isValid() ? m_view->selectionModel() : nullptr;
        // Covers a stale item too: once its row is gone, `selection` is null and the action does
        // nothing.
        if (name != toggleAction() || !selection || m_view->selectionMode() == QAbstractItemView::NoSelection)
            return;
        if (selection->isSelected(m_index)) {
            // Deselect without Clear touches this item alone and leaves the others selected.
            selection->select(m_index, QItemSelectionModel::Deselect);
            return;
        }
        // The selection model does not enforce the view's selection mode, so a plain Select would
        // add a second item to a single selection. The old one is cleared first.
        if (m_view->selectionMode() == QAbstractItemView::SingleSelection)
            m_view->clearSelection();
        selection->select(m_index, QItemSelectionModel::Select);
    }

private:
    QPersistentModelIndex m_index;
};

// The accessible list itself. It owns the item interfaces it registers and deletes them with
// itself.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(QListView *view) : QAccessibleWidget(view, QAccessible::List) { }
    ~ListAccessible() override { forgetItems(); }

    QListView *view() const { return static_cast<QListView *>(widget()); }

    int childCount() const override { return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0; }

    // Reuses the item kept for this place only if it still stands there. Say the item for row 3 is
    // kept and a row is inserted at the top: its persistent index now says 4, so asking for 3
    // deletes it and makes a new one. An item whose row was removed answers -1 and goes the same
    // way.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // A place with no item yet gives id 0, which reads as false here.
        if (const QAccessible::Id id = m_items.value(index)) {
            auto *cached = static_cast<ItemAccessible *>(QAccessible::accessibleInterface(id));
            // Rows come and go without telling an inactive accessibility layer; an item that
            // moved is made again for the place asked about.
            if (cached && cached->row() == index)
                return cached;
            QAccessible::deleteAccessibleInterface(id);
            m_items.remove(index);
        }
        auto *item = new ItemAccessible(view(), index);
        m_items.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    // Compares pointers before casting, so an interface that is not one of this list's items gives
    // -1. The answer is the item's present row, not the key it is kept under, which may be out of
    // date after rows moved.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return static_cast<const ItemAccessible *>(child)->row();
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        // The view port check keeps out points beyond the visible area.
        return index.isValid() && view()->viewport()->rect().contains(local) ? child(index.row()) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    void forgetItems()
    {
        // The map is emptied before the deletions, so it never holds the id of an interface
        // already deleted.
        const QHash<int, QAccessible::Id> items = std::exchange(m_items, {});
        for (const QAccessible::Id id : items)
            QAccessible::deleteAccessibleInterface(id);
    }

    // Item ids by the row each was made for. Mutable because child() is const yet fills it.
    mutable QHash<int, QAccessible::Id> m_items;
};

// The simple list of Qt's file dialog goes by this name; the dialog's sidebar is a list too.
bool isFileDialogList(const QListView *view)
{
    if (view->objectName() != QLatin1String("listView"))
        return false;
    for (const QWidget *up = view->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QFileDialog *>(up))
            return true;
    }
    return false;
}

// A pop-up menu's list lives in a window of its own (the menu), a child of the pop-up button.
bool isPopUpList(const QListView *view)
{
    for (const QWidget *up = view->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QComboBox *>(up))
            return true;
    }
    return false;
}

// Switches for the whole program, read by listFactory at each request, so lists created after they
// are set are covered as well.
bool fileDialogListsToo = false;
bool popUpListsToo = false;

QAccessibleInterface *listFactory(const QString &, QObject *object)
{
    auto *view = qobject_cast<QListView *>(object);
    if (!view
        || !(view->property(kMarker).toBool() || (fileDialogListsToo && isFileDialogList(view))
             || (popUpListsToo && isPopUpList(view))))
        return nullptr;
    return new ListAccessible(view);
}

void installFactory()
{
    // A static local is initialised once, so the three public functions can each call this, in any
    // order, and the factory is registered a single time.
    static const bool installed = [] {
        QAccessible::installFactory(listFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void makeListItemsAccessible(QListView *view)
{
    installFactory();
    // The mark has to be set before the query below, which may itself create the interface: the
    // factory then sees the mark and makes ours.
    view->setProperty(kMarker, true);
    // An interface Qt made for the view before it was marked is dropped, so the next one asked
    // for is ours.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(view);
    // An interface that is already ours stays, along with its items, so a second call for the same
    // view changes nothing.
    if (existing && !dynamic_cast<ListAccessible *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void makeFileDialogListsAccessible()
{
    installFactory();
    fileDialogListsToo = true;
}

void makePopUpListsAccessible()
{
    installFactory();
    popUpListsToo = true;
}

} // namespace ripwell
