#pragma once

#include <functional>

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
// A cell holding a widget (setIndexWidget) with no text of its own reads as that widget does, and
// the view keeps a current cell a person can use (keepCurrentCellUsable).
// Call it right after creating the view.
void makeCheckableCellsAccessible(QTableView *view);

// Makes the cells of `column` buttons to the keyboard and to assistive tools, as they are to the
// mouse: Space on the current cell of that column, Return on any cell of the table (the row's
// main action) and a screen reader's press action on such a cell call `press` with the row.
// `press` answers whether it did anything; a key it refused goes on to the table as before.
// Return in an open editor stays the editor's, and Space on another column keeps its own use
// (a check box, the selection). The cells read with the press action once the view's accessible
// table is ours: call makeCheckableCellsAccessible too.
void makeCellsPressable(QTableView *view, int column, std::function<bool(int row)> press);

} // namespace ripwell
