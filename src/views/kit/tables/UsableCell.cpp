/*
 * Finds a cell in a row that is enabled and, in a table, not hidden, and moves a view's current
 * cell onto one when it isn't there already. keepCurrentCellUsable hangs a single event filter on
 * the view; when focus comes in or a key is pressed, that filter tests the current cell and, if it
 * fails, asks usableCellOfRow for a replacement. When no cell qualifies, the current cell stays as
 * it was.
 */
#include "views/kit/tables/UsableCell.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

namespace ripwell {

namespace {

// CurrentCellKeeper declares no meta-object of its own to search by, so an attached keeper is
// found by this object name.
const char kKeeperName[] = "ripwellUsableCurrentCell";

bool usable(const QAbstractItemView *view, const QModelIndex &index)
{
    if (!index.isValid() || !index.flags().testFlag(Qt::ItemIsEnabled))
        return false;
    if (auto *table = qobject_cast<const QTableView *>(view))
        return !table->isRowHidden(index.row()) && !table->isColumnHidden(index.column());
    return true;
}

// The view's columns left to right as they are shown.
QList<int> shownColumns(const QAbstractItemView *view)
{
    QList<int> columns;
    const QAbstractItemModel *model = view->model();
    const int count = model ? model->columnCount(view->rootIndex()) : 0;
    auto *table = qobject_cast<const QTableView *>(view);
    // With the last of three columns dragged to the front, visual positions 0, 1, 2 give logical
    // columns 2, 0, 1.
    for (int visual = 0; visual < count; ++visual)
        columns << (table ? table->horizontalHeader()->logicalIndex(visual) : visual);
    return columns;
}

class CurrentCellKeeper : public QObject {
public:
    explicit CurrentCellKeeper(QAbstractItemView *view) : QObject(view), m_view(view)
    {
        setObjectName(QLatin1String(kKeeperName));
        view->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view && (event->type() == QEvent::FocusIn || event->type() == QEvent::KeyPress))
            makeCurrentUsable();
        // The event is never swallowed: the view handles the key next, starting from the cell just
        // set.
        return false;
    }

private:
    void makeCurrentUsable()
    {
        QItemSelectionModel *selection = m_view->selectionModel();
        QAbstractItemModel *model = m_view->model();
        if (!selection || !model)
            return;
        const QModelIndex current = selection->currentIndex();
        if (usable(m_view, current))
            return;
        QModelIndex cell;
        if (current.isValid()) {
            cell = usableCellOfRow(m_view, current.row(), current.column());
        } else {
            // A row with no usable cell yields an invalid index, so the search goes on to the next
            // row.
            for (int row = 0; row < model->rowCount(m_view->rootIndex()) && !cell.isValid(); ++row)
                cell = usableCellOfRow(m_view, row, -1);
        }
        // The current cell only: what is selected stays as the person left it.
        if (cell.isValid())
            selection->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    }

    QAbstractItemView *m_view;
};

} // namespace

QModelIndex usableCellOfRow(const QAbstractItemView *view, int row, int column)
{
    const QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model)
        return {};
    // A negative column means no preference: the invalid index fails the test below and the row is
    // searched from its left end.
    const QModelIndex kept = column >= 0 ? model->index(row, column, view->rootIndex()) : QModelIndex();
    if (usable(view, kept))
        return kept;
    for (int shown : shownColumns(view)) {
        const QModelIndex cell = model->index(row, shown, view->rootIndex());
        if (usable(view, cell))
            return cell;
    }
    return {};
}

void keepCurrentCellUsable(QAbstractItemView *view)
{
    if (view->findChild<QObject *>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly))
        return;
    new CurrentCellKeeper(view);
}

} // namespace ripwell
