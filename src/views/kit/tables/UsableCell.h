#pragma once

#include <QModelIndex>

class QAbstractItemView;

namespace ripwell {

// The cell of `row` a person can use, kept in `column` where that cell can be used: that column's
// cell when it is shown and enabled, else the first such cell of the row left to right as shown;
// invalid when the row has none.
QModelIndex usableCellOfRow(const QAbstractItemView *view, int row, int column);

// Keeps the current cell of `view` one a person can use whenever the view has the focus. Given
// the focus with no current cell, Qt offers the first cell of the first row and refuses it when
// it is disabled (an include box during a rip), so the table reads as focused with no cell, and
// the arrows, Home and End do nothing; a current cell that became disabled stops the arrows the
// same way. Such a table gets the first usable cell of the current row (of the first row that has
// one, when there is no current cell) as the focus comes in and before each key.
void keepCurrentCellUsable(QAbstractItemView *view);

} // namespace ripwell
