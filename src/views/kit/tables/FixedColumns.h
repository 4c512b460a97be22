#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTableView;

namespace ripwell {

// One column of a table that keeps its width when the table is resized.
struct FixedColumn {
    int column = 0;
    int width = 0;      // at the usual font
    QString widestCell; // a cell's text the column must show whole; empty for none
    int inset = 0;      // room the column's cells keep beside their text
};

// Gives a table's fixed columns their widths. Each keeps the width it was drawn for at the usual
// font and widens, never narrows, where a larger font needs more for its header's title or its
// widest cell. Widths are worked out again when the table's font or style changes. Owned by the
// table.
class FixedColumns : public QObject {
    Q_OBJECT

public:
    FixedColumns(QTableView *view, QList<FixedColumn> columns);

    // The width `column` gets in `view` now.
    static int widthFor(const QTableView *view, const FixedColumn &column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QPointer<QTableView> m_view;
    QList<FixedColumn> m_columns;
};

} // namespace ripwell
