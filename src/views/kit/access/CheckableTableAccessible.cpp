/*
 * Builds an accessible tree for a marked QTableView, with headers, cells, selection and actions.
 * The table's interface makes its children when asked, registers them with Qt and remembers their
 * ids by child number; the children hold only a position and read text, state and place from the
 * model and view at each question. Changes to the model's shape drop the remembered children,
 * while data changes are announced on them. Button cells rest on a separate object, a child of the
 * view, whose press function serves both the keyboard and the accessible action.
 */
#include "views/kit/access/CheckableTableAccessible.h"

#include "views/kit/tables/UsableCell.h"
#include "views/kit/access/ViewChildAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

#include <utility>

namespace ripwell {

namespace {

// The dynamic property by which checkableTableFactory tells the tables it serves from other table
// views.
const char kMarker[] = "ripwellCheckableCellsAccessible";

const char kPresserName[] = "ripwellCellPresser";

// The button cells of a table: their column, what pressing one does, and the keys that press.
class CellPresser : public QObject {
public:
    // The view is the parent, so the presser goes when the view does. As an event filter it sees
    // each key before the table handles it.
    CellPresser(QTableView *view, int column, std::function<bool(int)> press)
        : QObject(view), m_view(view), m_column(column), m_press(std::move(press))
    {
        setObjectName(QLatin1String(kPresserName));
        view->installEventFilter(this);
    }

    static CellPresser *of(const QTableView *view)
    {
        if (!view)
            return nullptr;
        for (QObject *child : view->children()) {
            // Found by object name first, as the class has no meta-object of its own for findChild
            // to match; the cast then confirms the type.
            if (child->objectName() == QLatin1String(kPresserName))
                return dynamic_cast<CellPresser *>(child);
        }
        return nullptr;
    }

    int column() const { return m_column; }
    bool press(int row) const { return m_press(row); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // A key an open editor passed on (Return in a title field commits it) is the editor's.
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus != m_view && m_view->isAncestorOf(focus))
            return false;
        const QModelIndex current = m_view->currentIndex();
        // Enter on the number pad carries KeypadModifier, so that one is masked out. With Shift,
        // Ctrl or Alt held the key is left to the table.
        if (!current.isValid() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        const bool rowKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Return presses the row's button from whichever column is current, but Space only from
        // the button column, so that in other columns Space keeps its usual meaning, such as
        // toggling a check box.
        const bool cellKey =
            (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) && current.column() == m_column;
        // The press function answers whether it acted on the row. On false the key goes on to the
        // table as if there were no button.
        if ((!rowKey && !cellKey) || !m_press(current.row()))
            return false;
        key->accept();
        return true;
    }

private:
    QTableView *m_view;
    int m_column;
    std::function<bool(int)> m_press;
};

// The children are laid out as QTableView numbers them in its focus and selection events: a row
// of column headers above the cells and a column of row headers left of them (even while hidden),
// with the corner button first.
class TableAccessible;

// One class serves four kinds of child. The corner and headers offer text, place and state only;
// the cell and action interfaces are given out for real cells alone.
class CellAccessible : public ViewChildAccessible<QTableView>,
                       public QAccessibleTableCellInterface,
                       public QAccessibleActionInterface {
public:
    enum class Kind { Corner, ColumnHeader, RowHeader, Cell };

    // For a row header m_section is the row, otherwise the column; the corner arrives with -1 for
    // both. A cell is followed by its persistent index instead, so it stays with its item when
    // rows are inserted or moved.
    CellAccessible(QTableView *view, Kind kind, int row, int column)
        : ViewChildAccessible(view), m_kind(kind), m_section(kind == Kind::RowHeader ? row : column)
    {
        if (kind == Kind::Cell)
            m_index = view->model()->index(row, column, view->rootIndex());
    }

    Kind kind() const { return m_kind; }
    // Where the cell stands now, in the numbering of the table's children.
    int childIndex() const
    {
        if (!isValid())
            return -1;
        // One more than the columns, for the row header at the left. With 4 columns the width is
        // 5: the corner is 0, the column headers are 1 to 4, the first row's header is 5, and the
        // cell at row 0, column 2 is 1 * 5 + 2 + 1 = 8. TableAccessible::child undoes this sum, so
        // the two must change together.
        const int width = m_view->model()->columnCount(m_view->rootIndex()) + 1;
        switch (m_kind) {
        case Kind::Corner:
            return 0;
        case Kind::ColumnHeader:
            return m_section + 1;
        case Kind::RowHeader:
            return (m_section + 1) * width;
        case Kind::Cell:
            return (m_index.row() + 1) * width + m_index.column() + 1;
        }
        return -1;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Headers answer null here, so the methods below that read m_index are not reached through
        // these interfaces for them.
        if (type == QAccessible::TableCellInterface && m_kind == Kind::Cell)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface && m_kind == Kind::Cell)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // Headers are checked against the model's present counts. A cell's persistent index turns
    // invalid once its row or column is removed, so an interface still held by a screen reader
    // answers empty instead of reading a lost item.
    bool isValid() const override
    {
        if (!m_view || !m_view->model())
            return false;
        const QModelIndex root = m_view->rootIndex();
        switch (m_kind) {
        case Kind::Corner:
            return true;
        case Kind::ColumnHeader:
            return m_section < m_view->model()->columnCount(root);
        case Kind::RowHeader:
            return m_section < m_view->model()->rowCount(root);
        case Kind::Cell:
            return m_index.isValid();
        }
        return false;
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const auto header = [&](Qt::Orientation orientation) {
            QAbstractItemModel *model = m_view->model();
            // The accessible text comes first, for headers that show a symbol or a short form; the
            // displayed text stands in when there is none.
            const QString accessible = model->headerData(m_section, orientation, Qt::AccessibleTextRole).toString();
            return accessible.isEmpty() ? model->headerData(m_section, orientation, Qt::DisplayRole).toString()
                                        : accessible;
        };
        switch (m_kind) {
        case Kind::Corner:
            return {};
        case Kind::ColumnHeader:
            return t == QAccessible::Name ? header(Qt::Horizontal) : QString();
        case Kind::RowHeader:
            return t == QAccessible::Name ? header(Qt::Vertical) : QString();
        case Kind::Cell:
            break;
        }
        const QString own = itemAccessibleText(m_index, t);
        if (!own.isEmpty())
            return own;
        // A widget set into the cell (a result with its symbol) is what the cell shows: the cell
        // reads as that widget does, as the widget itself is no child a screen reader meets.
        QWidget *shown = m_view->indexWidget(m_index);
        QAccessibleInterface *widget = shown ? QAccessible::queryAccessibleInterface(shown) : nullptr;
        return widget ? widget->text(t) : QString();
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        QRect local;
        QWidget *area = m_view->viewport();
        switch (m_kind) {
        case Kind::Corner:
            return {};
        case Kind::ColumnHeader: {
            QHeaderView *header = m_view->horizontalHeader();
            // A hidden header keeps its place among the children, so that the numbering holds, but
            // has no rectangle, which makes it read as invisible.
            if (header->isHidden())
                return {};
            // Section positions count in the header's own coordinates, so the move to screen
            // coordinates at the end must start from the header and not from the viewport.
            area = header;
            local =
                QRect(header->sectionViewportPosition(m_section), 0, header->sectionSize(m_section), header->height());
            break;
        }
        case Kind::RowHeader: {
            QHeaderView *header = m_view->verticalHeader();
            if (header->isHidden())
                return {};
            area = header;
            local =
                QRect(0, header->sectionViewportPosition(m_section), header->width(), header->sectionSize(m_section));
            break;
        }
        case Kind::Cell:
            local = m_view->visualRect(m_index);
            break;
        }
        if (local.isNull())
            return {};
        return local.translated(area->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override
    {
        switch (m_kind) {
        case Kind::Corner:
            return QAccessible::Pane;
        case Kind::ColumnHeader:
            return QAccessible::ColumnHeader;
        case Kind::RowHeader:
            return QAccessible::RowHeader;
        case Kind::Cell:
            break;
        }
        return QAccessible::Cell;
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid())
            return st;
        // A cell shows only while its table does: a table on a screen not shown (the other
        // section, a page behind) keeps its place, and mapping it still answers a rectangle.
        const QRect global = m_view->rect().translated(m_view->mapToGlobal(QPoint(0, 0)));
        // The whole view is compared, not its viewport, because the headers lie outside the
        // viewport. An empty rectangle intersects nothing, so the corner, hidden headers and
        // hidden rows come out invisible too.
        if (!m_view->isVisible() || !global.intersects(rect()))
            st.invisible = true;
        if (m_kind != Kind::Cell)
            return st;
        QItemSelectionModel *selection = m_view->selectionModel();
        st.selected = selection && selection->isSelected(m_index);
        // The current cell is where the keyboard is only while the table has the focus; the
        // current index stays when focus goes elsewhere.
        st.focused = selection && m_view->hasFocus() && selection->currentIndex() == m_index;
        const Qt::ItemFlags flags = m_index.flags();
        const QVariant checkState = m_index.data(Qt::CheckStateRole);
        // The flag alone is not enough: an item view draws a check box only where the model also
        // gives a check state.
        st.checkable = flags.testFlag(Qt::ItemIsUserCheckable) && checkState.isValid();
        st.checked = checkState.toInt() == Qt::Checked;
        if (flags.testFlag(Qt::ItemIsSelectable)) {
            st.selectable = true;
            st.focusable = true;
            st.multiSelectable = m_view->selectionMode() == QAbstractItemView::MultiSelection;
            st.extSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        st.editable = flags.testFlag(Qt::ItemIsEditable);
        // A cell that refuses the mouse and the keys (an include box during a rip) says so.
        st.disabled = !flags.testFlag(Qt::ItemIsEnabled) || !m_view->isEnabled();
        return st;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return isValid() && m_view->selectionModel()->isSelected(m_index); }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override;
    int columnIndex() const override { return m_index.column(); }
    int rowIndex() const override { return m_index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    // QAccessibleActionInterface
    QStringList actionNames() const override { return {isPressable() ? pressAction() : toggleAction()}; }
    // Only Space is named, though Return presses as well, as CellPresser takes both.
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction() && isPressable())
            return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
        return {};
    }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        // A button cell accepts the press action and nothing else. Other cells have one toggle
        // action, which flips the check box where there is one and otherwise the selection.
        if (isPressable()) {
            if (name == pressAction())
                CellPresser::of(m_view)->press(m_index.row());
            return;
        }
        if (name != toggleAction())
            return;
        if (m_index.flags().testFlag(Qt::ItemIsUserCheckable)) {
            toggleCheckState(*m_view->model(), m_index);
            return;
        }
        QAccessibleTableInterface *tableInterface = table() ? table()->tableInterface() : nullptr;
        if (!tableInterface)
            return;
        // In a table that selects by rows the table's own row methods are used, so the whole row
        // changes, not this cell alone.
        const bool rows = m_view->selectionBehavior() == QAbstractItemView::SelectRows;
        if (isSelected()) {
            if (rows)
                tableInterface->unselectRow(m_index.row());
            else
                m_view->selectionModel()->select(m_index, QItemSelectionModel::Deselect);
        } else if (rows) {
            tableInterface->selectRow(m_index.row());
        } else if (m_view->selectionMode() != QAbstractItemView::NoSelection) {
            // Select adds to what is selected, so with single selection the earlier cell has to be
            // cleared first.
            if (m_view->selectionMode() == QAbstractItemView::SingleSelection)
                m_view->clearSelection();
            m_view->selectionModel()->select(m_index, QItemSelectionModel::Select);
        }
    }

private:
    // A button cell (makeCellsPressable): pressed, not toggled.
    bool isPressable() const
    {
        // Looked up at each call rather than stored, as makeCellsPressable may replace the presser
        // while cells are alive.
        const CellPresser *presser = m_kind == Kind::Cell ? CellPresser::of(m_view) : nullptr;
        return presser && m_index.column() == presser->column();
    }

    Kind m_kind;
    int m_section;
    QPersistentModelIndex m_index;
};

class TableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TableAccessible(QTableView *view) : QAccessibleWidget(view, QAccessible::Table) { }
    // The children belong to Qt's registry and not to this object, so they must be dropped here or
    // they would outlive their table.
    ~TableAccessible() override { forgetCells(); }

    QTableView *view() const { return static_cast<QTableView *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override
    {
        if (!view()->model())
            return 0;
        // Headers are included: 3 rows of 4 columns give 4 * 5 = 20 children. A table without rows
        // still has its corner and column headers.
        return (rowCount() + 1) * (columnCount() + 1);
    }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const int width = columnCount() + 1;
        // Back from number to place, where -1 means a header. With 4 columns, 8 gives row 8 / 5 -
        // 1 = 0 and column 8 % 5 - 1 = 2, a cell; 3 gives row -1, column 2, a column header; 5
        // gives row 0, column -1, a row header.
        const int row = index / width - 1;
        const int column = index % width - 1;
        if (const QAccessible::Id id = m_cells.value(index)) {
            // The plain cast holds because only this method fills the hash. If a row is inserted
            // above the cell remembered as 8, its index moves to row 1 and its number becomes 13,
            // so it no longer matches; a removed cell answers -1 and doesn't match either.
            auto *cached = static_cast<CellAccessible *>(QAccessible::accessibleInterface(id));
            // Rows come and go without telling an inactive accessibility layer; a cell that moved
            // is made again for the place asked about.
            if (cached && cached->childIndex() == index)
                return cached;
            QAccessible::deleteAccessibleInterface(id);
            m_cells.remove(index);
        }
        using Kind = CellAccessible::Kind;
        const Kind kind =
            row < 0 ? (column < 0 ? Kind::Corner : Kind::ColumnHeader) : (column < 0 ? Kind::RowHeader : Kind::Cell);
        auto *cell = new CellAccessible(view(), kind, row, column);
        // Registering hands ownership to Qt; from here on the cell is reached through its id and
        // must be deleted through QAccessible.
        m_cells.insert(index, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_cells.constBegin(); it != m_cells.constEnd(); ++it) {
            // The pointer is compared with the remembered children before the cast, so an
            // interface of another kind is never treated as a cell. The answer is the child's
            // present place, which may differ from the key it was stored under.
            if (QAccessible::accessibleInterface(it.value()) == child)
                return static_cast<const CellAccessible *>(child)->childIndex();
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        // Cells are tried first, in viewport coordinates. The bounds are checked as well, so a
        // point over a header is not taken for a cell scrolled beneath it.
        if (index.isValid() && view()->viewport()->rect().contains(local))
            return cellAt(index.row(), index.column());
        QHeaderView *header = view()->horizontalHeader();
        const QPoint onHeader = header->mapFromGlobal(QPoint(x, y));
        if (header->isVisible() && header->rect().contains(onHeader)) {
            const int section = header->logicalIndexAt(onHeader);
            // A point on the header but past the last column gives section -1, which would
            // otherwise turn into child 0, the corner.
            return section < 0 ? nullptr : child(section + 1);
        }
        return nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        // As the cells' state: the current cell has the focus only while the table has it.
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        // The range has to be checked before the sum, since a column too far would run into the
        // next row: with 4 columns, row 0 and column 4 give 5 + 4 + 1 = 10, the header of row 1.
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        return child((row + 1) * (columnCount() + 1) + column + 1);
    }
    int columnCount() const override { return view()->model() ? view()->model()->columnCount(view()->rootIndex()) : 0; }
    int rowCount() const override { return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0; }
    QString columnDescription(int column) const override
    {
        return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int row) const override
    {
        return view()->model() ? view()->model()->headerData(row, Qt::Vertical).toString() : QString();
    }

    int selectedCellCount() const override { return int(selectedIndexes().size()); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        for (const QModelIndex &index : selectedIndexes())
            cells.append(cellAt(index.row(), index.column()));
        return cells;
    }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    QList<int> selectedColumns() const override
    {
        QList<int> columns;
        if (QItemSelectionModel *selection = view()->selectionModel()) {
            // Only columns selected in full are listed; the 0 merely names the row whose indexes
            // stand for them. selectedRows does the same for rows, so a few loose cells count in
            // selectedCells alone.
            for (const QModelIndex &index : selection->selectedColumns(0))
                columns.append(index.column());
        }
        return columns;
    }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        if (QItemSelectionModel *selection = view()->selectionModel()) {
            for (const QModelIndex &index : selection->selectedRows(0))
                rows.append(index.row());
        }
        return rows;
    }
    bool isColumnSelected(int column) const override
    {
        return view()->selectionModel() && view()->selectionModel()->isColumnSelected(column, view()->rootIndex());
    }
    bool isRowSelected(int row) const override
    {
        return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, view()->rootIndex());
    }
    bool selectRow(int row) override { return select(row, Qt::Horizontal, QItemSelectionModel::Select); }
    bool selectColumn(int column) override { return select(column, Qt::Vertical, QItemSelectionModel::Select); }
    bool unselectRow(int row) override { return select(row, Qt::Horizontal, QItemSelectionModel::Deselect); }
    bool unselectColumn(int column) override { return select(column, Qt::Vertical, QItemSelectionModel::Deselect); }

    void modelChange(QAccessibleTableModelChangeEvent *event) override
    {
        // Inserted, removed or reset rows and columns shift the numbering that the hash is keyed
        // by, so the children are dropped and made again on demand.
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) {
            forgetCells();
            return;
        }
        // A check box cell whose state changed says so, as a check box does.
        const int width = columnCount() + 1;
        // Only children already made are visited: a cell nobody has asked for has no interface to
        // announce a change on.
        for (auto it = m_cells.constBegin(); it != m_cells.constEnd(); ++it) {
            const int row = it.key() / width - 1;
            const int column = it.key() % width - 1;
            // Headers decode to row or column -1 and so fall outside a changed range that starts
            // at 0 or later.
            if (row < event->firstRow() || row > event->lastRow() || column < event->firstColumn()
                || column > event->lastColumn())
                continue;
            QAccessibleInterface *cell = QAccessible::accessibleInterface(it.value());
            if (cell && cell->state().checkable) {
                QAccessible::State changed;
                // In this event the bits name what changed, not the new value, so checked is set
                // for unticking too; the listener reads the new state from the cell.
                changed.checked = true;
                QAccessibleStateChangeEvent stateChange(cell, changed);
                QAccessible::updateAccessibility(&stateChange);
            }
        }
    }

private:
    QModelIndexList selectedIndexes() const
    {
        return view()->selectionModel() ? view()->selectionModel()->selectedIndexes() : QModelIndexList();
    }

    // Selects or unselects a whole row (Qt::Horizontal) or column, as the view's selection mode
    // and behaviour allow.
    bool select(int section, Qt::Orientation orientation, QItemSelectionModel::SelectionFlags command)
    {
        QItemSelectionModel *selection = view()->selectionModel();
        if (!view()->model() || !selection || view()->selectionMode() == QAbstractItemView::NoSelection)
            return false;
        const bool rows = orientation == Qt::Horizontal;
        const QModelIndex index = rows ? view()->model()->index(section, 0, view()->rootIndex())
                                       : view()->model()->index(0, section, view()->rootIndex());
        // A section out of range gives an invalid index, and so does a table with no cells to
        // stand for the row or column. A table that selects by columns refuses rows, and the other
        // way round.
        if (!index.isValid()
            || view()->selectionBehavior() == (rows ? QAbstractItemView::SelectColumns : QAbstractItemView::SelectRows))
            return false;
        if (command.testFlag(QItemSelectionModel::Select)
            && view()->selectionMode() == QAbstractItemView::SingleSelection)
            view()->clearSelection();
        // One index is enough: the Rows or Columns flag widens it to the whole section.
        selection->select(index, command | (rows ? QItemSelectionModel::Rows : QItemSelectionModel::Columns));
        return true;
    }

    void forgetCells()
    {
        // The hash is emptied before the first deletion, so a call that comes in meanwhile finds
        // no id of a child being deleted, and the loop runs over a copy that nothing else changes.
        const QHash<int, QAccessible::Id> cells = std::exchange(m_cells, {});
        for (const QAccessible::Id id : cells)
            QAccessible::deleteAccessibleInterface(id);
    }

    // Child number to registered id. Mutable because child() is const by its interface but fills
    // this on demand.
    mutable QHash<int, QAccessible::Id> m_cells;
};

QList<QAccessibleInterface *> CellAccessible::columnHeaderCells() const
{
    // Column headers follow the corner directly, so column 2 has child 3 as its header.
    QAccessibleInterface *header = isValid() ? parent()->child(m_index.column() + 1) : nullptr;
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
}

QList<QAccessibleInterface *> CellAccessible::rowHeaderCells() const
{
    // Hidden row headers are not offered as the cell's header, though they still hold their
    // numbers among the children.
    if (!isValid() || m_view->verticalHeader()->isHidden())
        return {};
    QAccessibleInterface *header = parent()->child((m_index.row() + 1) * (m_view->model()->columnCount() + 1));
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
}

QAccessibleInterface *checkableTableFactory(const QString &className, QObject *object)
{
    // Qt asks with the class name of the object and then of each base class, so a subclass of
    // QTableView is served when its turn comes to this name, after factories that know the
    // subclass itself.
    if (className != QLatin1String("QTableView"))
        return nullptr;
    auto *view = qobject_cast<QTableView *>(object);
    if (!view || !view->property(kMarker).toBool())
        return nullptr;
    return new TableAccessible(view);
}

} // namespace

bool toggleCheckState(QAbstractItemModel &model, const QModelIndex &index)
{
    // A partly checked box counts as not checked, so toggling it checks it. The result is the
    // model's own answer, false when it refuses the change.
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model.setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void makeCheckableCellsAccessible(QTableView *view)
{
    static const bool installed = [] {
        QAccessible::installFactory(checkableTableFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Set before the query below, because the factory serves only views that carry the mark.
    view->setProperty(kMarker, true);
    // Its cells are reached by keys too: the focus always finds a cell a person can use.
    keepCurrentCellUsable(view);
    // An interface Qt made for the view before it was marked is dropped, so the next one asked
    // for is ours.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(view);
    // A view marked twice keeps its interface, and with it the children already handed out.
    if (existing && !dynamic_cast<TableAccessible *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void makeCellsPressable(QTableView *view, int column, std::function<bool(int row)> press)
{
    // A table has one button column at a time. Deleting the old presser also removes its event
    // filter, so one key can't press twice, and leaves the new one as the only child that of() can
    // find.
    delete CellPresser::of(view);
    new CellPresser(view, column, std::move(press));
}

} // namespace ripwell
