#pragma once

class QAbstractItemModel;
class QModelIndex;
class QTableView;

namespace ripwell {

// Flips the check state of a check box cell (Qt::ItemIsUserCheckable) through the model's
// setData: the one way a click, Space and an assistive tool's toggle all take.
bool toggleCheckState(QAbstractItemModel &model, const QModelIndex &index);

// Gives `view` an accessible table of our own whose check box cells read as checkable, with their
// check state, and whose toggle action flips that state with toggleCheckState. Qt's own table
// cells take the toggle action as a selection, which leaves such a cell out of a screen reader's
// reach. Other cells keep Qt's behaviour: toggling one selects or unselects its row or itself.
// Call it right after creating the view.
void makeCheckableCellsAccessible(QTableView *view);

} // namespace ripwell
