#pragma once

#include "app/AppModel.h"
#include "views/disc/TrackRowRules.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <optional>

class QTableView;

namespace ripwell {

class TrackSelectionKeeper;

// The rows of the track table: one per track of the disc, in disc order, reading and writing the
// application model (which tracks are included, each track's title and artist) and showing each
// track's rip state. Rows change one at a time as the rip goes on; only a new disc resets them.
class TrackTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IncludeColumn, NumberColumn, TitleColumn, ArtistColumn, TimeColumn, StatusColumn, ColumnCount };
    enum Role {
        TrackNumberRole = Qt::UserRole + 1, // qint64: identifies the row
        IsCurrentRole,                      // bool: the player's current item is this track
        StatusCellRole,                     // StatusCellContent
        PlaceholderRole,                    // QString: what an empty title or artist shows dimmed
    };

    explicit TrackTableModel(AppModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The row of a track number; -1 when the disc has no such track.
    int rowOf(qint64 number) const;
    std::optional<qint64> numberAt(int row) const;
    // `TrackTable.playingTrackNumber`: the row the player is on, if any.
    std::optional<qint64> playingTrackNumber() const;

    AppModel &app() const { return *m_app; }

signals:
    void playingTrackChanged();

private:
    void resetRows();
    void rowsChanged(int firstColumn, int lastColumn);
    void trackStateChanged(qint64 number);
    std::optional<TrackRipState> stateOf(qint64 number) const;

    QPointer<AppModel> m_app;
    QList<AudioDisc::Track> m_tracks;
};

// The disc screen's track table: which tracks to rip, each track's title and artist, playing from
// any track, and each track's progress during a rip.
class TrackTable : public QWidget {
    Q_OBJECT
public:
    explicit TrackTable(AppModel &model, QWidget *parent = nullptr);

    QTableView *view() const { return m_view; }
    TrackTableModel *tableModel() const { return m_model; }

    // A track saved by the last rip plays its file (the saved tracks after it follow); any other
    // plays the disc from it.
    void playTrack(qint64 number);
    // Switches a track in or out of the rip.
    void toggleIncluded(qint64 number, bool included);
    // The context menu for the rows it applies to; none for no rows.
    std::optional<TrackMenu> menuFor(const QList<qint64> &rows) const;

private:
    void showContextMenu(const QPoint &position);
    QList<qint64> selectedNumbers() const;

    QPointer<AppModel> m_app;
    TrackTableModel *m_model;
    QTableView *m_view;
    TrackSelectionKeeper *m_keeper;
};

} // namespace ripwell

Q_DECLARE_METATYPE(ripwell::StatusCellContent)
