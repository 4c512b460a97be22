#pragma once

#include "library/LibraryAlbum.h"
#include "views/library/LibraryViewRules.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUrl>

#include <memory>

class QMenu;

namespace ripwell {

class CoverView;

// The albums of the grid. Replacing the albums with a list of the same folders in the same order
// redraws only the cells that changed; covers missing from the cache are decoded on a worker
// when a cell is first drawn.
class AlbumGridModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        AlbumIdRole = Qt::UserRole + 1, // the folder path
        ArtistRole,
        CoverImageRole,   // QImage when the cover is ready
        CoverWaitingRole, // true while a cover file is named and no picture of it is ready
    };

    explicit AlbumGridModel(QObject *parent = nullptr);

    void setAlbums(const QList<LibraryAlbum> &albums);
    const QList<LibraryAlbum> &albums() const { return m_albums; }
    const LibraryAlbum &album(int row) const { return m_albums.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Starts decoding the cover of `row` unless it is cached, decoding or failed before.
    void requestCover(int row) const;
    // Covers that failed to decode are tried again when next drawn: the file may have been
    // written meanwhile, or the read may have timed out.
    void retryFailedCovers();

private:
    void coverDecoded(const QUrl &file, bool ok);

    QList<LibraryAlbum> m_albums;
    mutable QSet<QUrl> m_decoding;
    QSet<QUrl> m_failed;
};

// Draws one album cell: the cover with its shadow, the title and the artist.
class AlbumCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit AlbumCellDelegate(QObject *parent = nullptr);
    ~AlbumCellDelegate() override;

    void setCellWidth(int width) { m_cellWidth = width; }
    int cellHeight(const QFont &font) const;
    // The space above every cell: the gap between rows, and the padding above the first.
    static constexpr int kTopGap = 24;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_cellWidth = 160;
    std::unique_ptr<CoverView> m_stamp;
};

// The lazily drawn grid of album cells: columns 160 to 210 wide with 20 between them, 24 between
// rows, 24 of padding all round, the columns centred.
class AlbumGridView : public QListView {
    Q_OBJECT

public:
    static constexpr int kMinimumColumn = 160;
    static constexpr int kMaximumColumn = 210;
    static constexpr int kColumnGap = 20;
    static constexpr int kPadding = 24;

    explicit AlbumGridView(QWidget *parent = nullptr);

    AlbumGridModel *gridModel() const { return m_model; }

    // The album cell under `point` (viewport coordinates): the drawn cell, not the gap above it.
    QModelIndex cellAt(const QPoint &point) const;

    // Column count and width for a viewport this wide.
    struct Columns {
        int count = 1;
        int width = kMinimumColumn;
        int leading = 0; // space before the first column
    };
    static Columns columnsFor(int viewportWidth);

    // Room kept free along the bottom edge for something floating over it (the scan's capsule):
    // no cell is drawn there, and the last row scrolls clear of it.
    void setBottomInset(int inset);

signals:
    void albumClicked(int row);
    void albumMenuRequested(int row, const QPoint &globalPos);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void updateGeometries() override;

private:
    void layOut();

    AlbumGridModel *m_model;
    AlbumCellDelegate *m_delegate;
    int m_laidOutWidth = -1;
    bool m_laidOutWithBar = false;
    int m_bottomInset = 0;
    // The album under the last left press, which only a release on the same album opens.
    QPersistentModelIndex m_pressedCell;
};

} // namespace ripwell
