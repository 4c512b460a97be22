/*
 * Computes a width for each listed table column and locks the column to it. The constructor hooks
 * the view and its header with an event filter and sizes the columns once; a font or style change
 * on either runs the same sizing again. Nothing is carried over between runs, so a column that
 * widened for a large font shrinks back with a smaller one.
 */
#include "views/kit/tables/FixedColumns.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace ripwell {

FixedColumns::FixedColumns(QTableView *view, QList<FixedColumn> columns)
    : QObject(view), m_view(view), m_columns(std::move(columns))
{
    setObjectName(QStringLiteral("FixedColumns"));
    view->installEventFilter(this);
    view->horizontalHeader()->installEventFilter(this);
    apply();
}

int FixedColumns::widthFor(const QTableView *view, const FixedColumn &column)
{
    // A header draws its title this far in from either edge of its section.
    const QHeaderView *header = view->horizontalHeader();
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QString title =
        view->model() ? view->model()->headerData(column.column, Qt::Horizontal).toString() : QString();
    int width = std::max(column.width, header->fontMetrics().horizontalAdvance(title) + 2 * headerMargin);
    if (!column.widestCell.isEmpty()) {
        // An item view's cell keeps this much clear of the text on either side.
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const int text = view->fontMetrics().horizontalAdvance(column.widestCell);
        // With a text 30 wide, a style margin of 2 and an inset of 10, the cell needs 30 + 2 × 3 +
        // 10 = 46; under a short title, a base width of 40 grows to 46 and one of 60 stays.
        width = std::max(width, text + 2 * margin + column.inset);
    }
    return width;
}

bool FixedColumns::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        if (m_view && (watched == m_view || watched == m_view->horizontalHeader()))
            apply();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FixedColumns::apply()
{
    if (!m_view)
        return;
    QHeaderView *header = m_view->horizontalHeader();
    for (const FixedColumn &column : std::as_const(m_columns)) {
        // The section must already exist, so the view needs its model before this object is built.
        header->setSectionResizeMode(column.column, QHeaderView::Fixed);
        header->resizeSection(column.column, widthFor(m_view, column));
    }
}

} // namespace ripwell
