#include "views/kit/tables/TrackSelectionKeeper.h"

#include "views/kit/tables/UsableCell.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <utility>

namespace ripwell {

namespace {

bool isNone(const QVariant &id)
{
    return !id.isValid() || id.isNull();
}

// A text being typed (a title edited in the table or anywhere in the window) must not lose its
// row under the typist.
bool textEditorHasFocus()
{
    QWidget *focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus)
        || qobject_cast<QAbstractSpinBox *>(focus);
}

} // namespace

TrackSelectionKeeper::TrackSelectionKeeper(QAbstractItemView *view, int idRole)
    : QObject(view), m_view(view), m_idRole(idRole)
{
    view->installEventFilter(this);
    if (QItemSelectionModel *selection = view->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this, &TrackSelectionKeeper::selectionChanged);
}

void TrackSelectionKeeper::setPlaying(const QVariant &id)
{
    const QVariant old = m_playing;
    m_playing = id;
    // A hidden table only remembers the track; it catches up when it is shown.
    if (m_view && m_view->isVisible() && (old != id || isNone(old) != isNone(id)))
        follow(old, id);
}

QVariantList TrackSelectionKeeper::selectedIds() const
{
    QVariantList ids;
    if (!m_view || !m_view->selectionModel())
        return ids;
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &row : rows)
        ids << row.data(m_idRole);
    return ids;
}

bool TrackSelectionKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Show) {
        // A table that comes on screen while a track plays starts on that track (unless the
        // user's selection is elsewhere).
        follow(m_playing, m_playing);
    }
    return QObject::eventFilter(watched, event);
}

void TrackSelectionKeeper::selectionChanged(const QItemSelection &, const QItemSelection &deselected)
{
    if (!m_view || deselected.isEmpty() || !m_view->selectionModel()->selection().isEmpty())
        return;
    // Rows leave the selection this way also while they are being removed from the model; the
    // check waits for the event loop, when removed rows have become invalid and are not brought
    // back.
    m_lostRows.clear();
    for (const QModelIndex &index : deselected.indexes())
        m_lostRows << QPersistentModelIndex(index);
    if (!m_restorePending) {
        m_restorePending = true;
        QMetaObject::invokeMethod(this, &TrackSelectionKeeper::restoreSelection, Qt::QueuedConnection);
    }
}

void TrackSelectionKeeper::restoreSelection()
{
    m_restorePending = false;
    const QList<QPersistentModelIndex> lost = std::exchange(m_lostRows, {});
    if (!m_view || !m_view->selectionModel() || !m_view->selectionModel()->selection().isEmpty())
        return;
    QItemSelection restored;
    for (const QPersistentModelIndex &index : lost) {
        if (index.isValid() && index.model() == m_view->model())
            restored.select(index, index);
    }
    if (restored.isEmpty())
        return;
    m_view->selectionModel()->select(restored, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (QApplication::activeWindow()) {
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
    }
}

void TrackSelectionKeeper::follow(const QVariant &oldValue, const QVariant &newValue)
{
    if (!m_view || !m_view->selectionModel() || isNone(newValue))
        return;
    // Any editor open in the table itself counts as typing too, whatever its kind.
    QWidget *focus = QApplication::focusWidget();
    if (textEditorHasFocus() || (focus && focus != m_view && m_view->isAncestorOf(focus)))
        return;
    const QVariantList selected = selectedIds();
    const bool onlyOld = selected.size() == 1 && !isNone(oldValue) && selected.first() == oldValue;
    if (!selected.isEmpty() && !onlyOld)
        return;
    const QModelIndex index = indexOf(newValue);
    if (!index.isValid())
        return;
    QItemSelectionModel *selection = m_view->selectionModel();
    selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The current cell moves to the playing row in the column the person was in, so that the
    // arrows go on from there; a column that can't be used there (an include box during a rip)
    // gives way to the row's first cell that can.
    const QModelIndex current = selection->currentIndex();
    const QModelIndex cell = usableCellOfRow(m_view, index.row(), current.isValid() ? current.column() : -1);
    selection->setCurrentIndex(cell.isValid() ? cell : index, QItemSelectionModel::NoUpdate);
}

QModelIndex TrackSelectionKeeper::indexOf(const QVariant &id) const
{
    QAbstractItemModel *model = m_view ? m_view->model() : nullptr;
    if (!model || model->rowCount() == 0)
        return {};
    const QModelIndexList found = model->match(model->index(0, 0), m_idRole, id, 1, Qt::MatchExactly | Qt::MatchWrap);
    return found.isEmpty() ? QModelIndex() : found.first();
}

} // namespace ripwell
