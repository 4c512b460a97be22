/*
 * Shows one album as a page: a header with cover, texts and buttons above a table of its tracks.
 * The table model combines the page's album with the statistics and the player, and the delegate
 * paints number, heart and figures, asking the page for each heart's opacity and size. Selection,
 * hover and heart animations are keyed by track URL, not by row, because rows can change under
 * them. Signals from the statistics and the player refresh the cells, and setAlbum() swaps the
 * album in place. The constructor builds header and table before its update calls, which use their
 * widgets.
 */
#include "views/library/LibraryAlbumView.h"

#include "app/TagloomLink.h"
#include "engine/AlbumInfo.h"
#include "library/LibraryStats.h"
#include "platform/LocalPaths.h"
#include "playback/PlayerModel.h"
#include "views/kit/look/Animations.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/tables/FixedColumns.h"
#include "views/kit/focus/FocusMarks.h"
#include "views/kit/access/CheckableTableAccessible.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/Formatters.h"
#include "views/kit/tables/HorizontalScrollBarRemover.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/PlainWidgets.h"
#include "views/kit/look/PlayingIndicator.h"
#include "views/kit/tables/TrackSelectionKeeper.h"
#include "views/kit/text/Typography.h"
#include "views/library/AlbumActions.h"
#include "views/library/LibraryCoverView.h"
#include "views/library/LibraryHost.h"
#include "views/library/LibraryViewRules.h"

#include <QAction>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ripwell {

namespace {

constexpr int kHeaderPadding = 24;
constexpr int kHeartFadeMs = 120;
// The heart swells by this much and settles back, once, when its favourite flag changes.
constexpr int kHeartBounceMs = 300;
// Added to a scale of 1, so at the peak a heart 14 wide is drawn 14 * 1.35 = 18.9 wide.
constexpr qreal kHeartBounceGrowth = 0.35;
constexpr int kHeartSide = 14;

// Space between the last column's text and the window's edge.
constexpr int kTrailingInset = 14;

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

// One column of the track table. A new column is a row here, an entry of AlbumTracksModel::Column
// and its cells in AlbumTracksModel::data().
struct TrackColumn {
    // Must equal the row's own position in kTrackColumns, since trackColumn() finds a row by
    // indexing with the column number.
    AlbumTracksModel::Column column;
    QString (*title)();            // the header's text; nullptr for none (the heart shows a symbol)
    Qt::Alignment alignment;       // of the cells' text
    Qt::Alignment headerAlignment; // over the cells' text; the last column's title stays clear of the edge
    int width;                     // fixed; 0 shares the width left with the other such columns
};

// In the order of AlbumTracksModel::Column.
constexpr TrackColumn kTrackColumns[] = {
    {AlbumTracksModel::NumberColumn, [] { return QStringLiteral("#"); }, kRight, kRight, 36},
    {AlbumTracksModel::TitleColumn, [] { return AlbumTracksModel::tr("Title"); }, kLeft, kLeft, 0},
    {AlbumTracksModel::FavoriteColumn, nullptr, kLeft, kLeft, 36},
    {AlbumTracksModel::ArtistColumn, [] { return AlbumTracksModel::tr("Artist"); }, kLeft, kLeft, 0},
    {AlbumTracksModel::FormatColumn, [] { return AlbumTracksModel::tr("Format"); }, kLeft, kLeft, 56},
    {AlbumTracksModel::PlaysColumn, [] { return AlbumTracksModel::tr("Plays"); }, kRight, kRight, 44},
    {AlbumTracksModel::TimeColumn, [] { return AlbumTracksModel::tr("Time"); }, kRight, kLeft, 52 + kTrailingInset},
};
// Catches a missing or surplus row when compiling. It compares the count alone; the order is
// checked by the assertion in trackColumn().
static_assert(std::size(kTrackColumns) == AlbumTracksModel::ColumnCount);

// Returns nullptr for a number outside the table, which data() and headerData() turn into an empty
// QVariant.
const TrackColumn *trackColumn(int column)
{
    if (column < 0 || column >= AlbumTracksModel::ColumnCount)
        return nullptr;
    // Checked in builds with assertions enabled: a row out of order would give a column another
    // one's title, width and alignment.
    Q_ASSERT(kTrackColumns[column].column == column);
    return &kTrackColumns[column];
}

// The album's track that the player is on, if it is on one of them.
std::optional<QUrl> playingTrack(const LibraryAlbum &album, const PlayerModel &player)
{
    const std::optional<PlayableItem> current = player.currentItem();
    return playingTrackURL(album, current ? std::optional<QUrl>(current->url) : std::nullopt);
}

// Draws the cells that are more than text: the number (or the playing symbol), the heart, and
// the secondary-coloured plays and time.
// The header's buttons, 10 apart: the first, the album's main action, filled with the accent;
// the others give up their titles (kept as tooltips and accessible names) when the row is too
// narrow for them, so at the window's smallest the buttons shrink instead of running into
// each other.
class HeaderButtons : public QWidget {
public:
    explicit HeaderButtons(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("albumButtons"));
        m_layout = new QHBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(kSpacing);
        // The stretch stays the last item, and add() inserts in front of it, so the buttons keep
        // to the left and spare width gathers on the right.
        m_layout->addStretch(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Call it with the title, icon and minimum width already set: the title and full width are
    // recorded here once, and apply() later works from those records.
    void add(QPushButton *button)
    {
        button->setParent(this);
        button->setMinimumHeight(30);
        m_titles.append(button->text());
        // Room either side of the symbol and the title: the style's own margins are tight.
        m_fullWidths.append(std::max(button->minimumWidth(), button->sizeHint().width() + 16));
        m_buttons.append(button);
        // The last index is the stretch from the constructor, so count() - 1 places the button
        // after the earlier buttons and before the stretch.
        m_layout->insertWidget(m_layout->count() - 1, button);
        if (m_buttons.size() == 1)
            makeProminent(button);
        apply(false);
    }

    // The preferred width fits every title, while the minimum counts the later buttons at their
    // compact width. The gap between the two is what lets a layout squeeze the row until
    // resizeEvent() drops the titles.
    QSize sizeHint() const override { return QSize(width(false), buttonHeight()); }
    QSize minimumSizeHint() const override { return QSize(width(true), buttonHeight()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The threshold is the full width and does not depend on the current state, so the row
        // cannot flicker between the two forms. With full widths of 100, 150 and 140 it is 390 + 2
        // * 10 = 410: at 409 the titles go, at 410 they return.
        apply(event->size().width() < width(false));
    }

private:
    static constexpr int kSpacing = 10;
    static constexpr int kCompactWidth = 44;

    // Width of the row in either form, gaps included. Full widths of 100, 150 and 140 give 410, or
    // 100 + 44 + 44 + 20 = 208 when compact. The max() keeps an empty row at 0 instead of -10.
    // This overload hides QWidget::width() inside the class.
    int width(bool compact) const
    {
        int total = 0;
        for (int i = 0; i < m_buttons.size(); ++i)
            total += (compact && i > 0) ? kCompactWidth : m_fullWidths[i];
        return total + kSpacing * std::max(0, int(m_buttons.size()) - 1);
    }

    // The tallest button decides, counting both its minimum height and its hint, so a larger font
    // makes the row grow beyond the 30 set in add().
    int buttonHeight() const
    {
        int height = 0;
        for (QPushButton *button : m_buttons)
            height = std::max(height, std::max(button->minimumHeight(), button->sizeHint().height()));
        return height;
    }

    void apply(bool compact)
    {
        // A resize that stays on the same side of the threshold ends here, so dragging the window
        // does not rewrite titles and widths at each step.
        if (compact == m_compact && m_applied)
            return;
        m_compact = compact;
        m_applied = true;
        for (int i = 0; i < m_buttons.size(); ++i) {
            QPushButton *button = m_buttons[i];
            // The first button keeps its title in both forms, matching the i > 0 test in width().
            const bool bare = compact && i > 0;
            button->setText(bare ? QString() : m_titles[i]);
            // The description too, as plain text: without it the tooltip's markup would be read.
            setPlainToolTip(button, bare ? m_titles[i] : QString());
            button->setFixedWidth(bare ? kCompactWidth : m_fullWidths[i]);
        }
    }

    QHBoxLayout *m_layout;
    QList<QPushButton *> m_buttons;
    QStringList m_titles;
    QList<int> m_fullWidths;
    bool m_compact = false;
    bool m_applied = false;
};

// Paints the cells whose look the style cannot give by itself, and turns a click or Space on a
// heart into a change of its check state. The page is both its parent and the source of the
// animation values, so the delegate goes away with the page it refers to.
class TrackCellDelegate : public QStyledItemDelegate {
public:
    TrackCellDelegate(LibraryAlbumView &page) : QStyledItemDelegate(&page), m_page(page) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const int column = index.column();
        if (column == AlbumTracksModel::NumberColumn || column == AlbumTracksModel::FavoriteColumn) {
            // The row's background, then our own drawing over it.
            opt.text.clear();
            opt.icon = QIcon();
            // The heart column answers Qt::CheckStateRole, which makes the style draw a check box;
            // clearing the feature leaves room for the heart.
            opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
            opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
            if (column == AlbumTracksModel::NumberColumn)
                paintNumber(painter, opt, index);
            else
                paintHeart(painter, opt, index);
            return;
        }
        if (column == AlbumTracksModel::PlaysColumn || column == AlbumTracksModel::TimeColumn) {
            // A selected row keeps the style's highlighted text colour, as the secondary colour is
            // meant for the plain background.
            if (!opt.state.testFlag(QStyle::State_Selected))
                opt.palette.setColor(QPalette::Text, Colors::secondary(opt.palette));
        }
        if (column == AlbumTracksModel::TimeColumn) {
            // The last column's figures keep off the window's edge: the row's background runs
            // to the edge, the text stops short of it.
            QStyleOptionViewItem background = opt;
            // The first of two passes: it draws the full cell with its selection and focus but
            // without text. The second draws the text alone in a rectangle 14 narrower, so a cell
            // 66 wide lays its figures out in 52.
            background.text.clear();
            opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, opt.widget);
            opt.rect.adjust(0, 0, -kTrailingInset, 0);
            opt.backgroundBrush = Qt::NoBrush;
            // Left selected, the second pass would paint the highlight again over the narrower
            // rectangle. Without the flag the style takes the ordinary Text colour, so the
            // highlighted colour is put there by hand; the test reads background.state because
            // opt.state has just lost the flag.
            opt.state &= ~QStyle::State_Selected;
            opt.palette.setColor(QPalette::Text,
                                 background.state.testFlag(QStyle::State_Selected)
                                     ? opt.palette.color(QPalette::HighlightedText)
                                     : opt.palette.color(QPalette::Text));
            // The first pass has already drawn any focus mark around the whole cell; a second one
            // would appear around the shortened rectangle.
            opt.state &= ~QStyle::State_HasFocus;
            opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
            return;
        }
        // A title or an artist reads in its own direction, its "…" where it was cut: the style
        // lays an item's text out in the direction its option gives.
        opt.direction = textDirection(opt.text);
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    }

    // The whole heart cell takes the click, and Space on the current cell flips it as well.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // Other columns keep the standard handling. The view passes events here before it looks at
        // its edit triggers, so the heart works although the table has NoEditTriggers.
        if (index.column() != AlbumTracksModel::FavoriteColumn)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // The flip happens on release, so a left press whose pointer has moved off the cell by
            // then changes nothing.
            if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
                return false;
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key != Qt::Key_Space && key != Qt::Key_Select)
                return false;
            break;
        }
        default:
            // Returning false leaves the event to the view, so a press on a heart still selects
            // its row. Returning true marks it as used, which for Space keeps the view from
            // changing the selection as well.
            return false;
        }
        return toggleCheckState(*model, index);
    }

private:
    // The playing track shows the indicator in place of its number. The painter's state is saved
    // and restored because the view goes on to paint other cells with the same painter.
    void paintNumber(QPainter *painter, const QStyleOptionViewItem &opt, const QModelIndex &index) const
    {
        if (index.data(AlbumTracksModel::PlayingRole).toBool()) {
            PlayingIndicator::paint(painter, opt);
            return;
        }
        painter->save();
        const bool selected = opt.state.testFlag(QStyle::State_Selected);
        painter->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : Colors::secondary(opt.palette));
        painter->setFont(opt.font);
        painter->drawText(opt.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    void paintHeart(QPainter *painter, const QStyleOptionViewItem &opt, const QModelIndex &index) const
    {
        const bool favorite = index.data(AlbumTracksModel::FavoriteRole).toBool();
        // A favourite's heart is always fully visible. The outline of the others depends on the
        // hover, through heartOpacity(), and at 0 nothing is drawn at all.
        const qreal opacity = favorite ? 1.0 : m_page.heartOpacity(index.row());
        if (opacity <= 0)
            return;
        QColor color = favorite ? Colors::red() : Colors::secondary(opt.palette);
        if (PlayingIndicator::prominence(opt) == PlayingIndicator::Prominence::Increased)
            color = Qt::white;
        // The icon is requested for the painting device's pixel ratio, so that it stays sharp on a
        // scaled screen.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap heart = Icons::pixmap(favorite ? QStringLiteral("heart.fill") : QStringLiteral("heart"),
                                            QSize(kHeartSide, kHeartSide), color, ratio);
        painter->save();
        painter->setOpacity(opacity);
        const qreal side = kHeartSide * m_page.heartScale(index.row());
        // The heart is centred at its current size and so swells evenly to all sides: in a cell 36
        // wide it starts 11 from the left at size 14, and 8.55 from the left at 18.9.
        const QRectF target(opt.rect.x() + (opt.rect.width() - side) / 2, opt.rect.y() + (opt.rect.height() - side) / 2,
                            side, side);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(target, heart, QRectF(heart.rect()));
        painter->restore();
    }

    LibraryAlbumView &m_page;
};

} // namespace

// ---------------------------------------------------------------------------------------------

void RowHover::setId(const std::optional<QUrl> &id)
{
    // Mouse moves within one row arrive with the same id and end here; otherwise each of them
    // would restart the row's fade.
    if (id == m_id)
        return;
    // The new id is stored before the signal goes out, so a slot that asks for id() already gets
    // the new row. Both ids are sent because one heart has to fade out while the other fades in.
    const std::optional<QUrl> previous = std::exchange(m_id, id);
    emit idChanged(previous, m_id);
}

// ---------------------------------------------------------------------------------------------

AlbumTracksModel::AlbumTracksModel(LibraryStats &stats, PlayerModel &player, QObject *parent)
    : QAbstractTableModel(parent), m_stats(stats), m_player(player)
{
    // Statistics and player are only referred to, so both must outlive the model. Either
    // queueChanged or indexChanged can move the player to another track, hence the same slot for
    // both.
    connect(&m_stats, &LibraryStats::albumsChanged, this, &AlbumTracksModel::statsChanged);
    connect(&m_player, &PlayerModel::queueChanged, this, &AlbumTracksModel::playerChanged);
    connect(&m_player, &PlayerModel::indexChanged, this, &AlbumTracksModel::playerChanged);
}

// Replaces all rows through a model reset, which also clears the selection of a view on the model;
// LibraryAlbumView::setAlbum() saves it beforehand. An equal album returns early and leaves the
// view undisturbed.
void AlbumTracksModel::setAlbum(const LibraryAlbum &album)
{
    if (album == m_album)
        return;
    beginResetModel();
    m_album = album;
    // Worked out inside the reset, so the first repaint with the new rows already marks the right
    // one as playing.
    m_playing = playingTrack(m_album, m_player);
    endResetModel();
}

// An empty URL stands for a row outside the album, so callers may pass a row that has gone since
// they obtained it.
QUrl AlbumTracksModel::url(int row) const
{
    return row >= 0 && row < m_album.tracks.size() ? m_album.tracks[row].url() : QUrl();
}

// Searches in album order and returns the first match, or -1 when the album does not hold the
// track.
int AlbumTracksModel::rowOf(const QUrl &url) const
{
    for (qsizetype i = 0; i < m_album.tracks.size(); ++i) {
        if (m_album.tracks[i].url() == url)
            return int(i);
    }
    return -1;
}

int AlbumTracksModel::rowCount(const QModelIndex &parent) const
{
    // The rows form a flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_album.tracks.size());
}

int AlbumTracksModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlbumTracksModel::data(const QModelIndex &index, int role) const
{
    // The upper bound is tested as well, because an index made before the album became shorter can
    // still look valid.
    if (!index.isValid() || index.row() >= m_album.tracks.size())
        return {};
    const LibraryTrack &track = m_album.tracks[index.row()];
    switch (role) {
    case UrlRole:
        return track.url();
    case FavoriteRole:
        return m_stats.stats(track.url()).favorite;
    case Qt::CheckStateRole:
        // Only the heart column is checkable. An answer for other columns would make the style
        // draw check boxes in them.
        if (index.column() == FavoriteColumn)
            return m_stats.stats(track.url()).favorite ? Qt::Checked : Qt::Unchecked;
        return {};
    case PlayingRole:
        // With no playing track the optional is empty and equals no URL, so the role is false in
        // every row.
        return m_playing == track.url();
    case Qt::TextAlignmentRole:
        if (const TrackColumn *column = trackColumn(index.column()))
            return int(column->alignment);
        return {};
    case Qt::DisplayRole:
        switch (index.column()) {
        case NumberColumn:
            return QString::number(track.number);
        case TitleColumn:
            return track.title;
        case ArtistColumn:
            return track.artist;
        case FormatColumn:
            return track.format;
        case PlaysColumn:
            return playCountText(m_stats.stats(track.url()).playCount);
        case TimeColumn:
            return formatTrackTime(track.duration);
        default:
            return {};
        }
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case NumberColumn:
            return tr("Play %1").arg(track.title);
        case FavoriteColumn:
            return favoriteAccessibleName(track.title, m_stats.stats(track.url()).favorite);
        case PlaysColumn:
            return playCountAccessibleName(m_stats.stats(track.url()).playCount);
        default:
            // Columns without a spoken form of their own are read out as they are displayed.
            return data(index, Qt::DisplayRole);
        }
    case Qt::ToolTipRole:
        switch (index.column()) {
        case NumberColumn:
            return plainToolTip(tr("Play %1").arg(track.title));
        case FavoriteColumn:
            return plainToolTip(favoriteHelp(m_stats.stats(track.url()).favorite));
        case TitleColumn:
            return plainToolTip(track.title);
        case ArtistColumn:
            return plainToolTip(track.artist);
        case TimeColumn:
            // The time has a tooltip only when cutTrackTime() returns a text for the duration.
            if (const QString cut = cutTrackTime(track.duration); !cut.isEmpty())
                return plainToolTip(cut);
            return {};
        default:
            return {};
        }
    default:
        return {};
    }
}

// Accepts the check state of the heart column and refuses everything else. It emits no dataChanged
// itself: the cells follow when the statistics emit albumsChanged, through statsChanged(), so a
// change made elsewhere takes the same path.
bool AlbumTracksModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_album.tracks.size() || index.column() != FavoriteColumn
        || role != Qt::CheckStateRole)
        return false;
    m_stats.setFavorite(value.toInt() == Qt::Checked, m_album.tracks[index.row()].url());
    return true;
}

Qt::ItemFlags AlbumTracksModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == FavoriteColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant AlbumTracksModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const TrackColumn *column = trackColumn(section);
    if (!column)
        return {};
    // The title may be aligned differently from its cells: the time's title is on the left while
    // its figures are on the right.
    if (role == Qt::TextAlignmentRole)
        return int(column->headerAlignment);
    if (role == Qt::DisplayRole)
        return column->title ? QVariant(column->title()) : QVariant();
    // The heart column has no title, so it shows a symbol and gives its name to tooltips and
    // screen readers instead.
    if (section == FavoriteColumn) {
        if (role == Qt::DecorationRole)
            return Icons::get(QStringLiteral("heart"));
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
            return tr("Favorite");
    }
    return {};
}

void AlbumTracksModel::statsChanged()
{
    // An empty album has no last row: rowCount() - 1 would be -1 and the range would end in an
    // invalid index.
    if (m_album.tracks.isEmpty())
        return;
    // Only the heart and the plays come from the statistics. One range from the first to the
    // second also covers the artist and format columns between them, which is harmless; a new
    // column fed by the statistics must lie within it.
    emit dataChanged(index(0, FavoriteColumn), index(rowCount() - 1, PlaysColumn));
}

void AlbumTracksModel::playerChanged()
{
    const std::optional<QUrl> playing = playingTrack(m_album, m_player);
    // The player's signals also fire for changes that leave this album's playing track the same,
    // such as a move between tracks of other albums; those repaint nothing.
    if (playing == m_playing)
        return;
    const std::optional<QUrl> previous = std::exchange(m_playing, playing);
    // At most two cells change, the number of the track left and that of the track reached. Either
    // may be missing, when playback enters or leaves the album.
    for (const std::optional<QUrl> &url : {previous, playing}) {
        if (!url)
            continue;
        const int row = rowOf(*url);
        if (row >= 0)
            emit dataChanged(index(row, NumberColumn), index(row, NumberColumn));
    }
}

// ---------------------------------------------------------------------------------------------

LibraryAlbumView::LibraryAlbumView(LibraryHost &host, const LibraryAlbum &album, std::function<void()> onBack,
                                   QWidget *parent)
    : QWidget(parent), m_host(host), m_album(album), m_onBack(std::move(onBack)), m_hover(new RowHover(this)),
      m_back(new QAction(tr("Back to Library"), this)), m_editTags(new QAction(tr("Edit Tags"), this))
{
    setObjectName(QStringLiteral("albumPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both builders append to the page's layout, so it has to exist first, and their order puts
    // the header on top. Later steps depend on them: updateEditTags() reads the table's selection,
    // and updatePlaying() uses the keeper made with the table.
    buildHeader();
    buildTable();

    m_back->setObjectName(QStringLiteral("backToLibrary"));
    m_back->setIcon(Icons::get(QStringLiteral("chevron.left")));
    m_back->setToolTip(tr("Back to Library"));
    // The keys a Linux desktop goes back with. A text field being edited keeps Backspace: it
    // claims the key before any shortcut sees it.
    m_back->setShortcuts(
        {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Back), QKeySequence(Qt::Key_Backspace)});
    m_back->setShortcutContext(Qt::WindowShortcut);
    // The action has to belong to a widget for its shortcuts to work. With the window context they
    // then work wherever the focus is in the window.
    addAction(m_back);
    connect(m_back, &QAction::triggered, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    m_editTags->setObjectName(QStringLiteral("editTags"));
    m_editTags->setIcon(Icons::get(QStringLiteral("tag")));
    m_editTags->setToolTip(tr("Edit the selected MP3 tracks in Tagloom"));
    connect(m_editTags, &QAction::triggered, this, [this] { openInTagEditor(selectedTracks(m_album, selection())); });

    connect(m_hover, &RowHover::idChanged, this, &LibraryAlbumView::hoverChanged);
    // Records the flags as they stand, so that favoritesChanged() later bounces only hearts that
    // differ from this starting point.
    rememberFavorites();
    connect(&m_host.stats(), &LibraryStats::albumsChanged, this, &LibraryAlbumView::favoritesChanged);
    connect(&m_host.player(), &PlayerModel::queueChanged, this, &LibraryAlbumView::updatePlaying);
    connect(&m_host.player(), &PlayerModel::indexChanged, this, &LibraryAlbumView::updatePlaying);
    updateHeader();
    updateEditTags();
    updatePlaying();
}

LibraryAlbumView::~LibraryAlbumView() = default;

void LibraryAlbumView::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("albumHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, kHeaderPadding);
    row->setSpacing(20);

    m_cover = new LibraryCoverView(header);
    m_cover->setObjectName(QStringLiteral("albumCover"));
    m_cover->setCornerRadius(10);
    m_cover->setFixedSize(kCoverSide, kCoverSide);
    auto *shadow = new QGraphicsDropShadowEffect(m_cover);
    shadow->setColor(QColor(0, 0, 0, int(255 * 0.22)));
    shadow->setBlurRadius(14 * 2);
    shadow->setOffset(0, 6);
    m_cover->setGraphicsEffect(shadow);
    row->addWidget(m_cover, 0, Qt::AlignBottom);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The leading stretch pushes the texts and buttons down, level with the bottom edge of the
    // cover.
    texts->addStretch();
    // At most two lines of the title, the second ending in "…" when it needs more; the artist on
    // one line, shortened the same way. Both show whole as their tooltips and names.
    m_title = new LinesLabel(2, header);
    m_title->setObjectName(QStringLiteral("albumTitle"));
    m_title->setFont(Typography::sized(26, QFont::Bold));
    // An Ignored width keeps a long title from widening the page: the label takes what the layout
    // has left. Its height follows from that width, one line or two, hence the height-for-width
    // flag. The artist's line ignores its own width in the same way.
    QSizePolicy titlePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titlePolicy.setHeightForWidth(true);
    m_title->setSizePolicy(titlePolicy);
    m_artist = new ElidedLabel(header);
    m_artist->setObjectName(QStringLiteral("albumArtist"));
    m_artist->setFont(Typography::font(Typography::Style::Title3));
    m_artist->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextColor(m_artist, Colors::secondary(palette()));
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("albumTrackCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(Typography::font(Typography::Style::Subheadline));
    setTextColor(m_count, Colors::secondary(palette()));
    texts->addWidget(m_title);
    texts->addWidget(m_artist);
    texts->addWidget(m_count);
    texts->addSpacing(8);

    auto *buttons = new HeaderButtons(header);
    m_playButton = new QPushButton(Icons::get(QStringLiteral("play.fill")), AlbumActions::playTitle(), header);
    m_playButton->setObjectName(QStringLiteral("playAlbum"));
    m_playButton->setAccessibleName(AlbumActions::playTitle());
    m_playButton->setDefault(true);
    // To be set before buttons->add(), which takes the larger of this minimum of 92 and the hint
    // plus 16 as the button's full width.
    m_playButton->setMinimumWidth(60 + 32);
    m_addButton =
        new QPushButton(Icons::get(QStringLiteral("music.note.house")), AlbumActions::addToMusicTitle(), header);
    m_addButton->setObjectName(QStringLiteral("addAlbumToMusic"));
    m_addButton->setAccessibleName(AlbumActions::addToMusicTitle());
    m_showButton = new QPushButton(Icons::get(QStringLiteral("folder")), AlbumActions::showInFolderTitle(), header);
    m_showButton->setObjectName(QStringLiteral("showAlbumInFolder"));
    m_showButton->setAccessibleName(AlbumActions::showInFolderTitle());
    for (QPushButton *button : {m_playButton, m_addButton, m_showButton})
        buttons->add(button);
    texts->addWidget(buttons);
    row->addLayout(texts, 1);

    // The actions are made at each click from the current m_album, so after setAlbum() the same
    // buttons act on the new album.
    connect(m_playButton, &QPushButton::clicked, this, [this] { AlbumActions(m_host, m_album).play(); });
    connect(m_addButton, &QPushButton::clicked, this, [this] { AlbumActions(m_host, m_album).addToMusic(); });
    connect(m_showButton, &QPushButton::clicked, this, [this] { AlbumActions(m_host, m_album).showInFolder(); });
    static_cast<QVBoxLayout *>(layout())->addWidget(header);
}

void LibraryAlbumView::buildTable()
{
    m_model = new AlbumTracksModel(m_host.stats(), m_host.player(), this);
    m_model->setAlbum(m_album);
    m_table = new FocusMarkedTableView(this);
    // The heart cells take a screen reader's toggle action as the click and Space they take.
    makeCheckableCellsAccessible(m_table);
    // The number is a play button to the keyboard and a screen reader too; Return plays the
    // current row.
    makeCellsPressable(m_table, AlbumTracksModel::NumberColumn, [this](int row) {
        // Returning false reports that nothing was pressed, for a row that is no longer in the
        // album.
        if (row < 0 || row >= m_model->rowCount())
            return false;
        play(m_model->url(row));
        return true;
    });
    m_table->setObjectName(QStringLiteral("trackTable"));
    m_table->setAccessibleName(tr("Tracks"));
    m_table->setModel(m_model);
    // A view does not take ownership of its delegate; this one is a child of the page.
    m_table->setItemDelegate(new TrackCellDelegate(*this));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of walking its cells; the arrow keys
    // move between rows.
    m_table->setTabKeyNavigation(false);
    m_table->setAlternatingRowColors(false);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and eventFilter() would
    // never see the pointer pass over a row.
    m_table->setMouseTracking(true);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setSectionsClickable(false);
    // The number and heart columns are the narrowest at 36. A header refuses widths below its
    // minimum section size, so a larger minimum would widen them.
    columns->setMinimumSectionSize(kTrackColumns[AlbumTracksModel::NumberColumn].width);
    QList<FixedColumn> fixed;
    // Fixed widths are collected for FixedColumns, while the two columns of width 0, title and
    // artist, stretch over what is left. The time column also passes its widest text and the inset
    // of 14 that the delegate keeps free on the right.
    for (const TrackColumn &column : kTrackColumns) {
        if (column.width > 0) {
            const QString widest = column.column == AlbumTracksModel::TimeColumn ? widestTrackTime() : QString();
            const int inset = column.column == AlbumTracksModel::TimeColumn ? kTrailingInset : 0;
            fixed.append({column.column, column.width, widest, inset});
        } else {
            columns->setSectionResizeMode(column.column, QHeaderView::Stretch);
        }
    }
    new FixedColumns(m_table, fixed);
    HorizontalScrollBarRemover::attach(m_table);
    // Mouse events over the rows go to the viewport and not to the table itself, so the filter has
    // to sit there.
    m_table->viewport()->installEventFilter(this);
    m_keeper = new TrackSelectionKeeper(m_table, AlbumTracksModel::UrlRole);

    connect(m_table, &QTableView::clicked, this, &LibraryAlbumView::cellClicked);
    connect(m_table, &QTableView::doubleClicked, this, &LibraryAlbumView::doubleClicked);
    // The point is in the viewport's coordinates, as for any scroll area, and is mapped from
    // there. The menu is held until exec() returns; there is none when the click concerns no
    // track.
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        if (std::unique_ptr<QMenu> menu = makeContextMenu(point))
            menu->exec(m_table->viewport()->mapToGlobal(point));
    });
    // Has to come after setModel(), which gives the table a new selection model; a connection made
    // earlier would be to the old one.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LibraryAlbumView::updateEditTags);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_table, 1);
}

// Order matters here: the folder comparison and the selection need the old album, so both are
// taken before m_album and the model change. The selection is put back by URL afterwards; tracks
// that have gone are dropped, and rows that have moved are found again.
void LibraryAlbumView::setAlbum(const LibraryAlbum &album)
{
    if (album == m_album)
        return;
    const bool otherFolder = album.id() != m_album.id();
    const QSet<QUrl> kept = selection();
    m_album = album;
    m_model->setAlbum(album);
    // Takes the new album's flags as the starting point, so that changing albums does not make
    // hearts bounce.
    rememberFavorites();
    // Rows keep their selection across a rescan that lists the same files.
    for (const QUrl &url : kept) {
        const int row = m_model->rowOf(url);
        // The Rows flag extends the selection to the whole row. With column 0 alone selected,
        // selectedRows() would not list the row and selection() would miss it.
        if (row >= 0)
            m_table->selectionModel()->select(m_model->index(row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    updateHeader();
    updateEditTags();
    updatePlaying();
    // A page that is hidden waits: showEvent() sees that the statistics were loaded for another id
    // and loads them then. A rescan of the same folder loads nothing again.
    if (otherFolder && isVisible())
        loadStats();
}

void LibraryAlbumView::updateHeader()
{
    m_cover->setFile(m_album.coverFile);
    m_title->setWholeText(m_album.title);
    setPlainToolTip(m_title, m_album.title);
    m_artist->setText(m_album.artist);
    m_count->setText(trackCountText(m_album));
}

// Hands the player the whole album and the position to start at, so playback goes on past the
// chosen track. An album without playable items leaves the player as it is.
void LibraryAlbumView::play(const QUrl &startingAt)
{
    const QList<PlayableItem> items = playableItems(m_album);
    if (items.isEmpty())
        return;
    m_host.player().play(items, startIndex(m_album, startingAt));
}

// Given as URLs, because row numbers lose their meaning once setAlbum() has replaced the rows.
QSet<QUrl> LibraryAlbumView::selection() const
{
    QSet<QUrl> urls;
    for (const QModelIndex &row : m_table->selectionModel()->selectedRows())
        urls.insert(m_model->url(row.row()));
    return urls;
}

// The tracks that a click at this point concerns. The point is in viewport coordinates, and -1
// stands for a place beside the rows; rowsForClick() decides between the clicked row and the
// selected ones.
QList<QUrl> LibraryAlbumView::tracksForClick(const QPoint &point) const
{
    const QModelIndex clicked = m_table->indexAt(point);
    QList<int> selectedRows;
    for (const QModelIndex &row : m_table->selectionModel()->selectedRows())
        selectedRows.append(row.row());
    QSet<QUrl> urls;
    for (int row : rowsForClick(clicked.isValid() ? clicked.row() : -1, selectedRows))
        urls.insert(m_model->url(row));
    return selectedTracks(m_album, urls);
}

std::unique_ptr<QMenu> LibraryAlbumView::makeContextMenu(const QPoint &point)
{
    const QList<QUrl> tracks = tracksForClick(point);
    if (tracks.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // The actions capture the tracks by value, so the menu acts on what was clicked even if the
    // selection or the album changes while it is open.
    connect(menu->addAction(AlbumActions::playTitle()), &QAction::triggered, this,
            [this, first = tracks.constFirst()] { play(first); });
    menu->addSeparator();
    LibraryStats &stats = m_host.stats();
    // Fixed when the menu is made, so the title shown and the action taken agree: all tracks are
    // set to the opposite of this one value instead of each being flipped.
    const bool all = allFavorites(tracks, [&stats](const QUrl &url) { return stats.stats(url); });
    connect(menu->addAction(favoriteMenuTitle(all)), &QAction::triggered, this,
            [this, tracks, all] { m_host.stats().setFavorite(!all, tracks); });
    QAction *editTags = menu->addAction(tr("Edit Tags in Tagloom"));
    editTags->setEnabled(!TagloomLink::mp3Tracks(tracks).isEmpty());
    connect(editTags, &QAction::triggered, this, [this, tracks] { openInTagEditor(tracks); });
    menu->addSeparator();
    connect(menu->addAction(AlbumActions::showInFolderTitle()), &QAction::triggered, this, [this, tracks] {
        QStringList paths;
        for (const QUrl &url : tracks)
            paths.append(localPath(url));
        m_host.reveal(paths);
    });
    return menu;
}

// The actions remain children of the page, so whoever shows them must let go of them when the page
// is deleted.
QList<QAction *> LibraryAlbumView::toolbarActions() const
{
    return {m_back, m_editTags};
}

// A running fade has the first say. Without one the hover decides, 1 or 0, which are also the
// values the fades end at, so dropping a finished fade's entry causes no jump.
qreal LibraryAlbumView::heartOpacity(int row) const
{
    const QUrl url = m_model->url(row);
    if (auto found = m_heartOpacity.constFind(url); found != m_heartOpacity.constEnd())
        return *found;
    return m_hover->id() == url ? 1.0 : 0.0;
}

void LibraryAlbumView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loads at the first showing and after the album was changed while hidden, but not each time
    // the page comes back with the same album.
    if (m_statsLoadedFor != m_album.id())
        loadStats();
}

bool LibraryAlbumView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            // Entering any cell of a row makes it the hovered row; the gaps change nothing.
            const QModelIndex index = m_table->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (index.isValid())
                m_hover->setId(m_model->url(index.row()));
            break;
        }
        // Leaving the viewport produces no further moves, so the last row's heart would stay
        // visible without this.
        case QEvent::Leave:
            m_hover->setId(std::nullopt);
            break;
        default:
            break;
        }
    }
    // The events are only observed; passing them on keeps the table's own clicks and selection
    // working.
    return QWidget::eventFilter(watched, event);
}

// Moving from one row to the next starts both fades at once, each on its own URL; entering or
// leaving the table starts just one.
void LibraryAlbumView::hoverChanged(const std::optional<QUrl> &previous, const std::optional<QUrl> &current)
{
    if (previous)
        fadeHeart(*previous, 0.0);
    if (current)
        fadeHeart(*current, 1.0);
}

// Fades one heart towards 0 or 1. m_heartOpacity holds the value to paint and m_heartFades the
// animation behind it; both entries exist only while the fade runs.
void LibraryAlbumView::fadeHeart(const QUrl &url, qreal to)
{
    const int row = m_model->rowOf(url);
    auto repaint = [this, row] {
        if (row >= 0)
            m_table->update(m_model->index(row, AlbumTracksModel::FavoriteColumn));
    };
    // Taken out of the map before it is stopped, because a stopped animation deletes itself and
    // the map must not keep its pointer. The opacity it reached stays behind as the starting value
    // below.
    if (QVariantAnimation *running = m_heartFades.take(url))
        running->stop();
    const int duration = Animations::duration(kHeartFadeMs);
    if (duration <= 0 || row < 0) {
        // With animations off, or for a track not in the album, the entry is dropped, and
        // heartOpacity() answers from the hover at once.
        m_heartOpacity.remove(url);
        repaint();
        return;
    }
    // A fresh fade starts from the opposite end, 0 when fading in and 1 when fading out. One that
    // interrupts another goes on from where that stood: leaving a row at 0.4 fades from 0.4 to 0,
    // without a jump to 1.
    const qreal from = m_heartOpacity.value(url, 1.0 - to);
    auto *fade = new QVariantAnimation(this);
    fade->setStartValue(from);
    fade->setEndValue(to);
    fade->setDuration(duration);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // Stored before the animation starts, since the hover has already changed: without an entry, a
    // repaint now would show the heart at its final opacity.
    m_heartOpacity.insert(url, from);
    m_heartFades.insert(url, fade);
    connect(fade, &QVariantAnimation::valueChanged, this, [this, url, repaint](const QVariant &value) {
        m_heartOpacity.insert(url, value.toReal());
        repaint();
    });
    connect(fade, &QVariantAnimation::finished, this, [this, url, fade, repaint] {
        // Cleans up only while this fade is still the registered one, so that it cannot remove the
        // entries of a successor for the same track.
        if (m_heartFades.value(url) == fade) {
            m_heartFades.remove(url);
            m_heartOpacity.remove(url);
        }
        repaint();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// A heart that is not bouncing has no entry and keeps its normal size.
qreal LibraryAlbumView::heartScale(int row) const
{
    return m_heartScale.value(m_model->url(row), 1.0);
}

bool LibraryAlbumView::isHeartBouncing(int row) const
{
    return m_heartBounces.contains(m_model->url(row));
}

void LibraryAlbumView::rememberFavorites()
{
    m_favorites.clear();
    for (const LibraryTrack &track : std::as_const(m_album.tracks))
        m_favorites.insert(track.url(), m_host.stats().stats(track.url()).favorite);
}

// The signal does not say which track changed, so each flag is compared with the one last seen.
// This way a heart bounces for a change made anywhere, be it a click, the menu or another view.
void LibraryAlbumView::favoritesChanged()
{
    for (const LibraryTrack &track : std::as_const(m_album.tracks)) {
        const bool favorite = m_host.stats().stats(track.url()).favorite;
        bool &seen = m_favorites[track.url()];
        if (favorite == seen)
            continue;
        // Updated before the bounce, so that another signal with the same flag does not start it
        // again.
        seen = favorite;
        bounceHeart(track.url());
    }
}

void LibraryAlbumView::bounceHeart(const QUrl &url)
{
    const int row = m_model->rowOf(url);
    const int duration = Animations::duration(kHeartBounceMs);
    // With animations off nothing has to be done here: the changed heart itself is repainted
    // through the model's statsChanged().
    if (duration <= 0 || row < 0)
        return;
    // A second change during a bounce starts a new one from the beginning. As with the fades, the
    // old animation leaves the map before it is stopped and deleted.
    if (QVariantAnimation *running = m_heartBounces.take(url))
        running->stop();
    auto repaint = [this, url] {
        // The row is looked up for every frame, because the album may be replaced during the
        // bounce and the track may then be elsewhere or gone.
        const int at = m_model->rowOf(url);
        if (at >= 0)
            m_table->update(m_model->index(at, AlbumTracksModel::FavoriteColumn));
    };
    auto *bounce = new QVariantAnimation(this);
    bounce->setObjectName(QStringLiteral("heartBounce"));
    bounce->setStartValue(0.0);
    bounce->setEndValue(1.0);
    bounce->setDuration(duration);
    m_heartBounces.insert(url, bounce);
    // Up and back down along half a sine: one bounce.
    connect(bounce, &QVariantAnimation::valueChanged, this, [this, url, repaint](const QVariant &value) {
        // The scale goes from 1 at the start to 1.35 halfway and back to 1 at the end: at a
        // quarter of the way sin(pi / 4) is about 0.71, which gives about 1.25.
        m_heartScale.insert(url, 1.0 + kHeartBounceGrowth * std::sin(std::numbers::pi * value.toReal()));
        repaint();
    });
    connect(bounce, &QVariantAnimation::finished, this, [this, url, bounce, repaint] {
        if (m_heartBounces.value(url) == bounce) {
            m_heartBounces.remove(url);
            m_heartScale.remove(url);
        }
        repaint();
    });
    bounce->start(QAbstractAnimation::DeleteWhenStopped);
}

// The action is available as soon as one MP3 is among the selected tracks; other formats beside it
// do not disable it.
void LibraryAlbumView::updateEditTags()
{
    const QSet<QUrl> selected = selection();
    m_editTags->setEnabled(!TagloomLink::mp3Tracks(QList<QUrl>(selected.begin(), selected.end())).isEmpty());
}

void LibraryAlbumView::updatePlaying()
{
    const std::optional<QUrl> playing = playingTrack(m_album, m_host.player());
    // An invalid QVariant tells the keeper that no track of this album is playing.
    m_keeper->setPlaying(playing ? QVariant(*playing) : QVariant());
}

void LibraryAlbumView::loadStats()
{
    // Noted before the load is started, so that a showing in the meantime does not start a second
    // one for the same album.
    m_statsLoadedFor = m_album.id();
    // Not awaited: the cells read as not favourite and never played until the file is read.
    m_host.stats().load(m_album);
}

void LibraryAlbumView::openInTagEditor(const QList<QUrl> &tracks)
{
    // The toolbar action and the menu both come through here. Without an MP3 the host is not asked
    // at all; with at least one it receives the whole list, other formats included.
    if (TagloomLink::mp3Tracks(tracks).isEmpty())
        return;
    m_host.openInTagEditor(tracks);
}

void LibraryAlbumView::cellClicked(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != m_model)
        return;
    // The heart cell's delegate flips the favourite itself, for the keyboard as for the mouse.
    if (index.column() == AlbumTracksModel::NumberColumn)
        play(m_model->url(index.row()));
}

void LibraryAlbumView::doubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Goes through the same rule as the context menu, using the centre of the cell as the click's
    // position, and starts at the first of the tracks it gives.
    const QList<QUrl> tracks = tracksForClick(m_table->visualRect(index).center());
    if (!tracks.isEmpty())
        play(tracks.constFirst());
}

} // namespace ripwell
