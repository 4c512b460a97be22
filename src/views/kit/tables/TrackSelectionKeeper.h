#pragma once

#include <QItemSelection>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QVariant>

class QAbstractItemView;

namespace ripwell {

// Looks after the selection of a track table:
// - a selection, once made, can be changed but never emptied: when a click (say into the empty
//   space below the rows) would leave nothing selected, the old rows are selected again and the
//   table gives up keyboard focus;
// - the selection follows playback while it holds nothing but the playing track (or nothing at
//   all), and never while a text is being edited, so a choice of several tracks is left alone.
// Rows are told apart by an identifier each row returns for `idRole` (track numbers, file URLs);
// `setPlaying` takes the identifier of the row that plays now, an invalid QVariant for none; a
// hidden table follows when it is shown. Attach it once the view has its model.
class TrackSelectionKeeper : public QObject {
    Q_OBJECT

public:
    explicit TrackSelectionKeeper(QAbstractItemView *view, int idRole = Qt::UserRole);

    QVariant playing() const { return m_playing; }
    void setPlaying(const QVariant &id);

    // The identifiers of the selected rows, top to bottom.
    QVariantList selectedIds() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void restoreSelection();
    void follow(const QVariant &oldValue, const QVariant &newValue);
    QModelIndex indexOf(const QVariant &id) const;

    QPointer<QAbstractItemView> m_view;
    int m_idRole;
    QVariant m_playing;
    QList<QPersistentModelIndex> m_lostRows;
    bool m_restorePending = false;
};

} // namespace ripwell
