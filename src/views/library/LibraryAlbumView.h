#pragma once

#include "library/LibraryAlbum.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QVariantAnimation;

namespace ripwell {

class ElidedLabel;
class LibraryCoverView;
class LinesLabel;
class LibraryHost;
class LibraryStats;
class PlayerModel;
class TrackSelectionKeeper;

// The track row under the pointer. Writing the row it holds notifies nobody, so moving within
// a row costs nothing.
class RowHover : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<QUrl> &id() const { return m_id; }
    void setId(const std::optional<QUrl> &id);

signals:
    void idChanged(const std::optional<QUrl> &previous, const std::optional<QUrl> &current);

private:
    std::optional<QUrl> m_id;
};

// The tracks of one album as table rows: number, title, favourite, artist, format, plays, time.
class AlbumTracksModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        NumberColumn,
        TitleColumn,
        FavoriteColumn,
        ArtistColumn,
        FormatColumn,
        PlaysColumn,
        TimeColumn,
        ColumnCount
    };
    enum Role {
        UrlRole = Qt::UserRole + 1, // the track's file URL, which identifies the row
        FavoriteRole,
        PlayingRole,
    };

    AlbumTracksModel(LibraryStats &stats, PlayerModel &player, QObject *parent = nullptr);

    void setAlbum(const LibraryAlbum &album);
    const LibraryAlbum &album() const { return m_album; }
    QUrl url(int row) const;
    int rowOf(const QUrl &url) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The heart is a check box to the keyboard and to assistive tools: setting its check state
    // sets the track's favourite.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void statsChanged();
    void playerChanged();

    LibraryStats &m_stats;
    PlayerModel &m_player;
    LibraryAlbum m_album;
    std::optional<QUrl> m_playing;
};

// The page of one album: a header with its cover, titles and album actions, and the table of its
// tracks with play buttons, favourites and play counts.
class LibraryAlbumView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCoverSide = 148;
    static constexpr int kRowHeight = 36;

    LibraryAlbumView(LibraryHost &host, const LibraryAlbum &album, std::function<void()> onBack,
                     QWidget *parent = nullptr);
    ~LibraryAlbumView() override;

    const LibraryAlbum &album() const { return m_album; }
    // The same album read again (the page of an album stays while its folder stays).
    void setAlbum(const LibraryAlbum &album);

    // Plays the whole album from the track of `url` (from the first when it is none of its tracks).
    void play(const QUrl &startingAt);
    // The selected tracks' URLs, in album order.
    QSet<QUrl> selection() const;
    RowHover &hover() const { return *m_hover; }

    // The context menu for a right-click at `point` (table viewport coordinates): none when the
    // click applies to no track.
    std::unique_ptr<QMenu> makeContextMenu(const QPoint &point);
    // The tracks a click at `point` applies to, in album order.
    QList<QUrl> tracksForClick(const QPoint &point) const;

    // "Back to Library" and "Edit Tags", for the window's toolbar while the page shows: "Back"
    // at its leading end, "Edit Tags" a primary item, with the window's own actions.
    QList<QAction *> toolbarActions() const;
    QList<QAction *> primaryToolbarActions() const { return {m_editTags}; }
    QAction *backAction() const { return m_back; }
    QAction *editTagsAction() const { return m_editTags; }

    QTableView *table() const { return m_table; }
    // How visible the heart of `row` is now (0 hidden … 1 shown).
    qreal heartOpacity(int row) const;
    // How large the heart of `row` is drawn now: 1, or more while it bounces after its
    // favourite flag changed.
    qreal heartScale(int row) const;
    bool isHeartBouncing(int row) const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader();
    void buildTable();
    void updateHeader();
    void updateEditTags();
    void updatePlaying();
    void hoverChanged(const std::optional<QUrl> &previous, const std::optional<QUrl> &current);
    void fadeHeart(const QUrl &url, qreal to);
    // Bounces the heart of each track whose favourite flag differs from the one last seen.
    void favoritesChanged();
    void rememberFavorites();
    void bounceHeart(const QUrl &url);
    void loadStats();
    void openInTagEditor(const QList<QUrl> &tracks);
    void cellClicked(const QModelIndex &index);
    void doubleClicked(const QModelIndex &index);

    LibraryHost &m_host;
    LibraryAlbum m_album;
    std::function<void()> m_onBack;
    RowHover *m_hover;
    LibraryCoverView *m_cover = nullptr;
    LinesLabel *m_title = nullptr;
    ElidedLabel *m_artist = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_playButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_showButton = nullptr;
    QTableView *m_table = nullptr;
    AlbumTracksModel *m_model = nullptr;
    TrackSelectionKeeper *m_keeper = nullptr;
    QAction *m_back;
    QAction *m_editTags;
    // Hearts fading in or out, by track.
    QHash<QUrl, qreal> m_heartOpacity;
    QHash<QUrl, QVariantAnimation *> m_heartFades;
    // The favourite flags last seen, and the hearts bouncing for a change of theirs, by track.
    QHash<QUrl, bool> m_favorites;
    QHash<QUrl, qreal> m_heartScale;
    QHash<QUrl, QVariantAnimation *> m_heartBounces;
    std::optional<QString> m_statsLoadedFor;
};

} // namespace ripwell
