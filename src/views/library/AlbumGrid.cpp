#include "views/library/AlbumGrid.h"

#include "library/LibraryModel.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/focus/FocusMarks.h"
#include "views/kit/access/ListItemsAccessible.h"
#include "views/kit/covers/CoverView.h"
#include "views/kit/text/Typography.h"

#include <QContextMenuEvent>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QtConcurrent>

#include <utility>
#include <algorithm>

namespace ripwell {

namespace {

constexpr int kCellSpacing = 6;
constexpr int kCoverRadius = 8;
// The cover's shadow: black at 15 %, blurred over 8, moved 3 down.
constexpr qreal kShadowOpacity = 0.15;
constexpr int kShadowRadius = 8;
constexpr int kShadowOffset = 3;

QFont titleFont(const QFont &base)
{
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}

QFont artistFont(const QFont &base)
{
    return Typography::font(Typography::Style::Subheadline, base);
}

// A soft shadow under a rounded rectangle, drawn as rings of falling opacity.
void paintShadow(QPainter *painter, const QRectF &rect, qreal radius)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    const QRectF shadow = rect.translated(0, kShadowOffset);
    constexpr int steps = kShadowRadius;
    for (int i = steps; i >= 1; --i) {
        const qreal spread = i;
        const qreal alpha = kShadowOpacity * 2.0 / steps * (1.0 - qreal(i - 1) / steps);
        painter->setBrush(QColor(0, 0, 0, int(255 * alpha / 2)));
        painter->drawRoundedRect(shadow.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2), radius + spread / 2,
                                 radius + spread / 2);
    }
    painter->restore();
}

} // namespace

// ---------------------------------------------------------------------------------------------

AlbumGridModel::AlbumGridModel(QObject *parent) : QAbstractListModel(parent)
{
}

void AlbumGridModel::setAlbums(const QList<LibraryAlbum> &albums)
{
    bool sameFolders = albums.size() == m_albums.size();
    for (qsizetype i = 0; sameFolders && i < albums.size(); ++i)
        sameFolders = albums[i].folder == m_albums[i].folder;

    if (!sameFolders) {
        beginResetModel();
        m_albums = albums;
        endResetModel();
        return;
    }
    // The same albums in the same places: only the cells that look different are drawn again.
    const QList<LibraryAlbum> old = std::exchange(m_albums, albums);
    for (qsizetype i = 0; i < albums.size(); ++i) {
        if (!(AlbumCell::of(albums[i]) == AlbumCell::of(old[i]))) {
            const QModelIndex changed = index(int(i));
            emit dataChanged(changed, changed);
        }
    }
}

int AlbumGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_albums.size());
}

QVariant AlbumGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_albums.size())
        return {};
    const LibraryAlbum &album = m_albums[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return album.title;
    case Qt::AccessibleTextRole:
        return album.artist.isEmpty() ? album.title : album.title + QStringLiteral(", ") + album.artist;
    case AlbumIdRole:
        return album.id();
    case ArtistRole:
        return album.artist;
    case CoverImageRole:
        if (album.coverFile) {
            if (std::optional<QImage> image = LibraryModel::coverCache().object(*album.coverFile))
                return *image;
        }
        return {};
    case CoverWaitingRole:
        // A named file without a picture ready keeps the plain fill, also when it failed to
        // decode: the disc symbol stands for an album that has no cover at all.
        return album.coverFile && !LibraryModel::coverCache().contains(*album.coverFile);
    default:
        return {};
    }
}

void AlbumGridModel::requestCover(int row) const
{
    if (row < 0 || row >= m_albums.size())
        return;
    const std::optional<QUrl> &file = m_albums[row].coverFile;
    if (!file || m_decoding.contains(*file) || m_failed.contains(*file) || LibraryModel::coverCache().contains(*file))
        return;
    m_decoding.insert(*file);
    auto *self = const_cast<AlbumGridModel *>(this);
    auto *watcher = new QFutureWatcher<bool>(self);
    const QUrl url = *file;
    connect(watcher, &QFutureWatcherBase::finished, self, [self, watcher, url] {
        watcher->deleteLater();
        self->coverDecoded(url, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([url] {
        const std::optional<QImage> image = LibraryModel::coverImage(url);
        return image.has_value() && !image->isNull();
    }));
}

void AlbumGridModel::retryFailedCovers()
{
    const QSet<QUrl> failed = std::exchange(m_failed, {});
    for (qsizetype i = 0; i < m_albums.size(); ++i) {
        if (m_albums[i].coverFile && failed.contains(*m_albums[i].coverFile)) {
            const QModelIndex changed = index(int(i));
            emit dataChanged(changed, changed, {CoverImageRole, CoverWaitingRole});
        }
    }
}

void AlbumGridModel::coverDecoded(const QUrl &file, bool ok)
{
    m_decoding.remove(file);
    if (!ok)
        m_failed.insert(file);
    // The albums may have changed meanwhile: whichever cells show this file now are redrawn.
    for (qsizetype i = 0; i < m_albums.size(); ++i) {
        if (m_albums[i].coverFile == file) {
            const QModelIndex changed = index(int(i));
            emit dataChanged(changed, changed, {CoverImageRole, CoverWaitingRole});
        }
    }
}

// ---------------------------------------------------------------------------------------------

AlbumCellDelegate::AlbumCellDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_stamp(std::make_unique<CoverView>())
{
    m_stamp->setAttribute(Qt::WA_DontShowOnScreen);
    m_stamp->setCornerRadius(kCoverRadius);
}

AlbumCellDelegate::~AlbumCellDelegate() = default;

int AlbumCellDelegate::cellHeight(const QFont &font) const
{
    return m_cellWidth + kCellSpacing + QFontMetrics(titleFont(font)).height() + kCellSpacing
        + QFontMetrics(artistFont(font)).height();
}

QSize AlbumCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {m_cellWidth, kTopGap + cellHeight(option.font)};
}

void AlbumCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto *model = qobject_cast<const AlbumGridModel *>(index.model());
    if (model)
        model->requestCover(index.row());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const int side = std::min(m_cellWidth, option.rect.width());
    const QRect cover(option.rect.x() + (option.rect.width() - side) / 2, option.rect.y() + kTopGap, side, side);
    paintShadow(painter, cover, kCoverRadius);

    m_stamp->setImage(index.data(AlbumGridModel::CoverImageRole).value<QImage>());
    m_stamp->setWaiting(index.data(AlbumGridModel::CoverWaitingRole).toBool());
    m_stamp->setPalette(option.palette);
    m_stamp->resize(cover.size());
    painter->translate(cover.topLeft());
    m_stamp->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->translate(-cover.topLeft());

    // Keyboard focus on a cell shows as a ring round its cover, also on the album the first Tab
    // into the grid makes current without choosing it.
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        painter->setPen(QPen(focusMarkColor(option.palette, option.palette.color(QPalette::Window)), 3));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(cover).adjusted(-2.5, -2.5, 2.5, 2.5), kCoverRadius + 2, kCoverRadius + 2);
    }

    const QFont title = titleFont(option.font);
    const QFont artist = artistFont(option.font);
    const QFontMetrics titleMetrics(title);
    const QFontMetrics artistMetrics(artist);
    const int textWidth = cover.width();
    int y = cover.bottom() + 1 + kCellSpacing;
    painter->setFont(title);
    painter->setPen(Colors::primary(option.palette));
    const QString wholeTitle = index.data(Qt::DisplayRole).toString().simplified();
    const QString titleText = titleMetrics.elidedText(wholeTitle, Qt::ElideRight, textWidth);
    // A line's box is one font height; accents above the capitals (Ñ, É) may rise past it, into
    // the gap above, and are drawn whole rather than cut off. Each line reads in its own
    // direction, its "…" where it was cut.
    painter->drawText(QRect(cover.x(), y, textWidth, titleMetrics.height()),
                      ownDirectionFlags(wholeTitle, Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextDontClip, titleText);
    y += titleMetrics.height() + kCellSpacing;
    painter->setFont(artist);
    painter->setPen(Colors::secondary(option.palette));
    const QString wholeArtist = index.data(AlbumGridModel::ArtistRole).toString().simplified();
    const QString artistText = artistMetrics.elidedText(wholeArtist, Qt::ElideRight, textWidth);
    painter->drawText(QRect(cover.x(), y, textWidth, artistMetrics.height()),
                      ownDirectionFlags(wholeArtist, Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextDontClip, artistText);
    painter->restore();
}

// ---------------------------------------------------------------------------------------------

AlbumGridView::AlbumGridView(QWidget *parent)
    : QListView(parent), m_model(new AlbumGridModel(this)), m_delegate(new AlbumCellDelegate(this))
{
    setObjectName(QStringLiteral("albumGrid"));
    setAccessibleName(tr("Albums"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setFlow(QListView::LeftToRight);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Shown only when the albums overflow; the columns are laid out for the width left beside it
    // either way, so its coming and going moves nothing.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setItemDelegate(m_delegate);
    setModel(m_model);
    makeListItemsAccessible(this);
    // The scroll bar shows and hides inside a frame of its own.
    if (QWidget *frame = verticalScrollBar()->parentWidget())
        frame->installEventFilter(this);
    // Return or Enter on a cell opens it, as a click does.
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit albumClicked(index.row());
    });
    layOut();
}

AlbumGridView::Columns AlbumGridView::columnsFor(int viewportWidth)
{
    const int available = std::max(0, viewportWidth - 2 * kPadding);
    Columns columns;
    columns.count = std::max(1, (available + kColumnGap) / (kMinimumColumn + kColumnGap));
    const int width = (available - kColumnGap * (columns.count - 1)) / columns.count;
    columns.width = std::clamp(width, kMinimumColumn, kMaximumColumn);
    const int used = columns.count * columns.width + kColumnGap * (columns.count - 1);
    columns.leading = kPadding + std::max(0, available - used) / 2;
    return columns;
}

QModelIndex AlbumGridView::cellAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return {};
    QRect cell = visualRect(index);
    cell.setTop(cell.top() + AlbumCellDelegate::kTopGap);
    return cell.contains(point) ? index : QModelIndex();
}

void AlbumGridView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    m_model->retryFailedCovers();
}

void AlbumGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    layOut();
}

bool AlbumGridView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == verticalScrollBar()->parentWidget()
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // After the scroll area has finished its own layout.
        QMetaObject::invokeMethod(this, &AlbumGridView::layOut, Qt::QueuedConnection);
    }
    return QListView::eventFilter(watched, event);
}

void AlbumGridView::layOut()
{
    // The columns are chosen for the width beside the scroll bar, shown or not, so that its
    // coming and going never changes them.
    const int scrollBar = verticalScrollBar()->sizeHint().width();
    const int total = width() - 2 * frameWidth() - scrollBar;
    const bool barShown = verticalScrollBar()->isVisibleTo(this);
    if (total == m_laidOutWidth && barShown == m_laidOutWithBar)
        return;
    m_laidOutWidth = total;
    m_laidOutWithBar = barShown;
    const Columns columns = columnsFor(total);
    m_delegate->setCellWidth(columns.width);
    const int gridWidth = columns.width + kColumnGap;
    // Every grid cell holds half a gap either side of its cover. The list lays its rows out for
    // the width beside the bar even while it is hidden; then half the bar's room goes left.
    const int shift = barShown ? 0 : scrollBar / 2;
    const int left = std::max(0, columns.leading - kColumnGap / 2);
    // A pixel of slack: the list wraps a row that fills its viewport exactly.
    const int right = std::max(0, total - left - columns.count * gridWidth - 2);
    setViewportMargins(left + shift, 0, std::max(0, right - shift), m_bottomInset);
    setGridSize(QSize(gridWidth, AlbumCellDelegate::kTopGap + m_delegate->cellHeight(font())));
    doItemsLayout();
}

void AlbumGridView::setBottomInset(int inset)
{
    inset = std::max(0, inset);
    if (inset == m_bottomInset)
        return;
    m_bottomInset = inset;
    m_laidOutWidth = -1;
    layOut();
}

void AlbumGridView::updateGeometries()
{
    QListView::updateGeometries();
    // Room below the last row, as much as above the first.
    QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() > 0 || contentsSize().height() + kPadding > viewport()->height())
        bar->setRange(0, std::max(0, contentsSize().height() + kPadding - viewport()->height()));
}

void AlbumGridView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressedCell = QPersistentModelIndex(cellAt(event->position().toPoint()));
    QListView::mousePressEvent(event);
}

void AlbumGridView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex released = cellAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A click is a press and a release on the same album; letting go over another one (or
    // dragging off the cell) opens nothing.
    const QPersistentModelIndex pressed = std::exchange(m_pressedCell, QPersistentModelIndex());
    if (pressed.isValid() && released.isValid() && QModelIndex(pressed) == released)
        emit albumClicked(released.row());
}

void AlbumGridView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = cellAt(event->pos());
    if (!index.isValid())
        return;
    emit albumMenuRequested(index.row(), event->globalPos());
}

} // namespace ripwell
