#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;

namespace ripwell {

// Keeps a table's horizontal scroll bar off for as long as the table exists: columns that don't
// fit are cut rather than scrolled. Owned by the table; setting the policy back is undone the
// next time the table is shown or restyled.
class HorizontalScrollBarRemover : public QObject {
    Q_OBJECT

public:
    explicit HorizontalScrollBarRemover(QAbstractScrollArea *view);

    // Attaches a remover to `view` (once; a second call changes nothing).
    static HorizontalScrollBarRemover *attach(QAbstractScrollArea *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QPointer<QAbstractScrollArea> m_view;
};

} // namespace ripwell
