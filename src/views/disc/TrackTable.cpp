/*
 * Shows the disc's tracks as a table in which the user picks tracks to rip, edits titles and
 * artists, starts playback and follows a rip. The model keeps its own list of tracks and reads the
 * rest from AppModel when asked; edits are written to AppModel, and its change signals come back
 * as dataChanged to refresh the cells. The column delegates paint from the model's roles and turn
 * clicks, keys and typing into model writes or playback. Tracks are passed around by number rather
 * than by row. TrackTable wires these parts together and takes its playback and menu decisions
 * from the rules in TrackRowRules.
 */
#include "views/disc/TrackTable.h"

#include "app/AppModel.h"
#include "app/RipSession.h"
#include "platform/Workspace.h"
#include "playback/PlayerModel.h"
#include "views/kit/access/CheckableTableAccessible.h"
#include "views/kit/tables/FixedColumns.h"
#include "views/kit/focus/FocusMarks.h"
#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/text/Formatters.h"
#include "views/kit/tables/HorizontalScrollBarRemover.h"
#include "views/kit/look/Icons.h"
#include "views/kit/look/PlayingIndicator.h"
#include "views/kit/tables/TrackSelectionKeeper.h"
#include "views/kit/text/Typography.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace ripwell {

namespace {

constexpr int kRowHeight = 36;
constexpr int kIncludeWidth = 36;
constexpr int kNumberWidth = 36;
constexpr int kTimeWidth = 52;
constexpr int kStatusMinimum = 80;
constexpr int kStatusIdeal = 130;
constexpr int kStatusMaximum = 220;
constexpr int kTextMinimum = 70;
constexpr int kPercentWidth = 32;
constexpr int kStatusSpacing = 8;
constexpr int kCellMargin = 6;

// Text on the row's background: the highlighted text on a selected row, else `color`.
QColor onRow(const QStyleOptionViewItem &option, const QColor &color)
{
    return option.state.testFlag(QStyle::State_Selected) ? option.palette.color(QPalette::HighlightedText) : color;
}

// Lets the style draw the item with its text, icon and check box taken out, so that a selected row
// looks native and each delegate can put its own content on top without it being drawn twice.
// Works on a copy, leaving the caller's option as it was.
void paintBackground(QPainter *painter, const QStyleOptionViewItem &option)
{
    QStyleOptionViewItem background = option;
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
}

// `text` in at most `maxLines` lines of `width`, the last one shortened with "…" when it runs on.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    // Expects maxLines to be at least 1; with 0 the test for the last line never matches and the
    // text is wrapped without a limit.
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    layout.beginLayout();
    const QFontMetrics metrics(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the next createLine(), because it decides where this line
        // ends and the next one starts.
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just its wrapped share, so
        // that eliding can tell that something is left over. With maxLines 2 the first line is
        // wrapped normally and the second gets the rest; with 1 the whole text is elided at once.
        // simplified() turns line breaks in the rest into spaces.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The include check box, centred in its cell; a click anywhere in the cell switches it.
class IncludeCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        paintBackground(painter, opt);
        // The box is drawn as a bare indicator primitive at the style's own size, since the item
        // drawing above had its check box removed and wouldn't centre it.
        QStyleOptionButton box;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QSize indicator(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget),
                              style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget));
        box.rect = QRect(QPoint(), indicator);
        box.rect.moveCenter(option.rect.center());
        box.palette = option.palette;
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        box.state = checked ? QStyle::State_On : QStyle::State_Off;
        // Follows the model's flags, which drop ItemIsEnabled during a rip, so the box is dimmed
        // then.
        if (index.flags().testFlag(Qt::ItemIsEnabled))
            box.state |= QStyle::State_Enabled;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // The same flags that dim the box also block it, for the mouse and for the keyboard.
        if (!index.flags().testFlag(Qt::ItemIsEnabled) || !index.flags().testFlag(Qt::ItemIsUserCheckable))
            return false;
        bool toggle = false;
        // Switches on release rather than press, and only if the pointer is still inside the cell,
        // so dragging away cancels the click.
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            toggle = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // Consumed here without switching; the two releases that belong to a double-click each
            // do one switch.
            return true; // a double-click on the box is two switches, not a play
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        }
        if (!toggle)
            return false;
        return toggleCheckState(*model, index);
    }
};

// The play button of the "#" column: the playing symbol on the current track, else its number.
class NumberCell : public QStyledItemDelegate {
public:
    NumberCell(TrackTable *table) : QStyledItemDelegate(table), m_table(table) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        paintBackground(painter, opt);
        // The indicator replaces the number instead of joining it, hence the early return before
        // the text is drawn.
        if (index.data(TrackTableModel::IsCurrentRole).toBool()) {
            PlayingIndicator::paint(painter, opt);
            return;
        }
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(onRow(opt, Colors::secondary(opt.palette)));
        painter->drawText(opt.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // Acts on release like the include box, with the left button and inside the cell;
        // everything else is left to the view.
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
        // Passes the track's number rather than its row, as playTrack() looks up the rip state by
        // number.
        const QVariant number = index.data(TrackTableModel::TrackNumberRole);
        if (number.isValid())
            m_table->playTrack(number.toLongLong());
        return true;
    }

private:
    // Not owned. The table is also this delegate's QObject parent, so it outlives the delegate.
    TrackTable *m_table;
};

// The title and artist cells: plain text, dimmed placeholders when empty, and a frameless field
// that writes every keystroke.
class TextCell : public QStyledItemDelegate {
public:
    TextCell(bool dimmed, QObject *parent) : QStyledItemDelegate(parent), m_dimmed(dimmed) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Has to be read before the text is cleared below, as it decides between the value and the
        // placeholder.
        const bool empty = opt.text.isEmpty();
        const QString shown = empty ? index.data(TrackTableModel::PlaceholderRole).toString() : opt.text;
        opt.text.clear();
        paintBackground(painter, opt);
        // The album artist standing in for a missing track artist is a hint, not a disabled
        // value: fainter than the text, still readable.
        const QColor base = empty ? Colors::readableSecondary(opt.palette, QPalette::Base)
                                  : (m_dimmed ? Colors::secondary(opt.palette) : Colors::primary(opt.palette));
        painter->save();
        painter->setFont(opt.font);
        // On a selected row onRow() overrides the chosen shade, so placeholder and real text share
        // the highlighted text colour there.
        painter->setPen(onRow(opt, base));
        const QRect textRect = opt.rect.adjusted(kCellMargin, 0, -kCellMargin, 0);
        drawElidedLine(*painter, textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
        painter->restore();
    }

    // The view fills the returned editor through setEditorData() and sends each commitData() to
    // the model. The signal can't be emitted through a const pointer, and this override is const,
    // which is why the connection below casts the const away.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setFrame(false);
        editor->setPlaceholderText(index.data(TrackTableModel::PlaceholderRole).toString());
        editor->setAccessibleName(
            index.model()->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString());
        // Typing and a screen reader setting the text both count; setEditorData's writes don't.
        connect(editor, &QLineEdit::textChanged, this,
                [this, editor] { emit const_cast<TextCell *>(this)->commitData(editor); });
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The view fills a new editor after createEditor() has connected textChanged. Without the
        // blocker, merely opening a cell would commit its text to the model as if it had been
        // typed.
        const QSignalBlocker quiet(editor);
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The left inset is 2 pixels smaller than the painted text's, because a line edit adds a
        // small margin of its own; this keeps the text from jumping when editing starts. The 4
        // pixels above and below leave a field 28 high in a row of 36.
        editor->setGeometry(option.rect.adjusted(kCellMargin - 2, 4, -kCellMargin, -4));
    }

private:
    bool m_dimmed;
};

// The "Status" column: nothing, "Waiting", a bar with a percentage, or the outcome.
class StatusCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        paintBackground(painter, opt);
        // If the model has nothing for this role, value() yields a default StatusCellContent,
        // whose kind is empty, and only the background is drawn.
        const auto cell = index.data(TrackTableModel::StatusCellRole).value<StatusCellContent>();
        const QRect area = opt.rect.adjusted(kCellMargin, 0, -kCellMargin, 0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        switch (cell.kind) {
        case StatusCellContent::Kind::empty:
            break;
        case StatusCellContent::Kind::text:
            painter->setFont(opt.font);
            painter->setPen(onRow(opt, toneColor(cell.tone, opt.palette)));
            drawElidedLine(*painter, area, Qt::AlignLeft | Qt::AlignVCenter, cell.text);
            break;
        case StatusCellContent::Kind::progress: {
            const QFont caption = Typography::font(Typography::Style::Caption, opt.font);
            // Room for the widest figure, "100%", in whatever size the caption is.
            const int percentWidth =
                std::max(kPercentWidth, QFontMetrics(caption).horizontalAdvance(QStringLiteral("100%")));
            // QRect::right() is the last pixel inside the rectangle, hence the + 1. In a column
            // 130 wide starting at 0, the area covers 6 to 123, and a 32-pixel percentage then
            // covers 92 to 123.
            const QRect percent(area.right() - percentWidth + 1, area.top(), percentWidth, area.height());
            // Continuing that example, the bar gets 118 - 32 - 8 = 78 pixels. In a very narrow
            // column with a large caption font the difference could go negative, so it stops at 0.
            const int barWidth = std::max(0, area.width() - percentWidth - kStatusSpacing);
            const QRectF track(area.left(), area.center().y() - 2.5, barWidth, 5);
            const QColor accent = onRow(opt, Colors::accent(opt.palette));
            painter->setPen(Qt::NoPen);
            // The groove is a faint tint of the text colour, taken through onRow() so that it
            // stays visible on a selected row too.
            painter->setBrush(Colors::withOpacity(onRow(opt, Colors::primary(opt.palette)), 0.12));
            painter->drawRoundedRect(track, 2.5, 2.5);
            QRectF fill = track;
            // barValue was clamped to 0..1 when the cell was built, so the fill can't run past the
            // groove even when the percentage beside it reads more than 100.
            fill.setWidth(track.width() * cell.barValue);
            painter->setBrush(accent);
            if (fill.width() > 0)
                painter->drawRoundedRect(fill, 2.5, 2.5);
            painter->setFont(caption);
            painter->setPen(onRow(opt, Colors::secondary(opt.palette)));
            painter->drawText(percent, Qt::AlignRight | Qt::AlignVCenter, cell.text);
            break;
        }
        case StatusCellContent::Kind::label: {
            const QColor color = onRow(opt, toneColor(cell.tone, opt.palette));
            // The symbol is a square sized from the font, so it grows and shrinks with the text
            // next to it.
            const int side = opt.fontMetrics.height() - 2;
            const QRect icon(area.left(), area.center().y() - side / 2, side, side);
            // The pixmap is asked for at the paint device's pixel ratio, so that it stays sharp on
            // a high-density screen.
            painter->drawPixmap(icon,
                                Icons::pixmap(cell.symbol, icon.size(), color, painter->device()->devicePixelRatioF()));
            // right() is the icon's last pixel, so + 5 leaves a gap of 4 pixels before the text.
            const int textLeft = icon.right() + 5;
            const int textWidth = std::max(0, area.right() - textLeft);
            const QStringList lines = wrappedLines(cell.text, opt.font, textWidth, cell.maxLines);
            const int lineHeight = opt.fontMetrics.lineSpacing();
            // Centres the whole block of lines on the row. With a line height of 17, one line
            // starts 8 pixels above the centre and two lines start 17 above it.
            int y = area.center().y() - lineHeight * int(lines.size()) / 2;
            painter->setFont(opt.font);
            painter->setPen(color);
            for (const QString &line : lines) {
                // The alignment flags are worked out from the whole text rather than from this
                // line, so both lines of a wrapped message are aligned the same way even if they
                // start in different scripts.
                painter->drawText(QRect(textLeft, y, textWidth, lineHeight),
                                  ownDirectionFlags(cell.text, Qt::AlignLeft | Qt::AlignVCenter), line);
                y += lineHeight;
            }
            break;
        }
        }
        painter->restore();
    }
};

} // namespace

// --- The rows ------------------------------------------------------------------------------------

TrackTableModel::TrackTableModel(AppModel &model, QObject *parent) : QAbstractTableModel(parent), m_app(&model)
{
    // The disc may already be there when the model is made, and discChanged reports only later
    // changes. No reset signals are needed here, since no view is attached yet.
    if (model.disc())
        m_tracks = model.disc()->tracks;
    connect(&model, &AppModel::discChanged, this, &TrackTableModel::resetRows);
    connect(&model, &AppModel::albumChanged, this, [this] { rowsChanged(TitleColumn, ArtistColumn); });
    connect(&model, &AppModel::includedTracksChanged, this, [this] { rowsChanged(IncludeColumn, IncludeColumn); });
    RipSession &rip = model.rip();
    // Connected by track number, so progress on one track refreshes one row instead of the whole
    // table.
    connect(&rip, &RipSession::trackStateChanged, this, &TrackTableModel::trackStateChanged);
    // Editing and the include boxes follow whether a rip runs.
    connect(&rip, &RipSession::isRunningChanged, this, [this] { rowsChanged(IncludeColumn, ArtistColumn); });
    PlayerModel &player = model.player();
    // Either signal can mean another current item: the queue can be replaced, or the position in
    // it can move. Both therefore refresh the number column and announce the playing track again.
    for (auto signal : {&PlayerModel::queueChanged, &PlayerModel::indexChanged}) {
        connect(&player, signal, this, [this] {
            rowsChanged(NumberColumn, NumberColumn);
            emit playingTrackChanged();
        });
    }
}

void TrackTableModel::resetRows()
{
    // The list must be replaced between the begin and end calls, so that views drop their old
    // indexes before the row count changes.
    beginResetModel();
    m_tracks = m_app && m_app->disc() ? m_app->disc()->tracks : QList<AudioDisc::Track>();
    endResetModel();
    // Sent after the reset is complete, so a listener that calls playingTrackNumber() works on the
    // new rows.
    emit playingTrackChanged();
}

// Refreshes the given columns over all rows. An empty list is skipped because the last row would
// be -1 and its index invalid.
void TrackTableModel::rowsChanged(int firstColumn, int lastColumn)
{
    if (!m_tracks.isEmpty())
        emit dataChanged(index(0, firstColumn), index(int(m_tracks.size()) - 1, lastColumn));
}

void TrackTableModel::trackStateChanged(qint64 number)
{
    // Gives -1 for a number that isn't in the current list; there is then no row to refresh.
    const int row = rowOf(number);
    // The range starts at the number column as well as covering the status, because a track that
    // has just become done can turn into the current one through its saved file.
    if (row >= 0)
        emit dataChanged(index(row, NumberColumn), index(row, StatusColumn));
    // A saved file may be what plays.
    emit playingTrackChanged();
}

// Uses m_app without a check, so callers must have made sure that it is there; data() does so on
// entry.
std::optional<TrackRipState> TrackTableModel::stateOf(qint64 number) const
{
    const QMap<qint64, TrackRipState> &states = m_app->discTrackStates();
    const auto found = states.constFind(number);
    return found == states.cend() ? std::nullopt : std::optional(*found);
}

int TrackTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent would be a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : int(m_tracks.size());
}

int TrackTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Searches by number because the row position needn't match it, for example when a list starts at
// track 2.
int TrackTableModel::rowOf(qint64 number) const
{
    for (int row = 0; row < m_tracks.size(); ++row) {
        if (m_tracks[row].number == number)
            return row;
    }
    return -1;
}

std::optional<qint64> TrackTableModel::numberAt(int row) const
{
    if (row < 0 || row >= m_tracks.size())
        return std::nullopt;
    return m_tracks[row].number;
}

std::optional<qint64> TrackTableModel::playingTrackNumber() const
{
    if (!m_app)
        return std::nullopt;
    const std::optional<PlayableItem> item = m_app->player().currentItem();
    // The namespace is spelled out because this method has the same name as the free function and
    // would hide it.
    return ripwell::playingTrackNumber(m_tracks, m_app->discTrackStates(),
                                       item ? std::optional(item->url) : std::nullopt);
}

QVariant TrackTableModel::data(const QModelIndex &index, int role) const
{
    // m_app may be gone while the view still asks for data, and an index may point past the end of
    // a shorter list; both get an empty answer.
    if (!m_app || !index.isValid() || index.row() >= m_tracks.size())
        return {};
    const AudioDisc::Track &track = m_tracks[index.row()];
    // Answered before looking at the column, so the number can be read from any cell of the row.
    // The selection code relies on this, as it reads it from whichever index stands for the row.
    if (role == TrackNumberRole)
        return track.number;
    const AlbumInfo &album = m_app->album();
    switch (index.column()) {
    case IncludeColumn:
        if (role == Qt::CheckStateRole)
            return m_app->includedTracks().contains(track.number) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return tr("Include track %1").arg(track.number);
        break;
    case NumberColumn:
        if (role == Qt::DisplayRole)
            return QString::number(track.number);
        // Painting and the accessible text share one test, so the spoken "Now playing" and the
        // indicator can't disagree.
        if (role == IsCurrentRole || role == Qt::AccessibleTextRole) {
            const PlayerModel &player = m_app->player();
            const bool current = isCurrentTrack(track, stateOf(track.number),
                                                [&player](const QUrl &url) { return player.isCurrent(url); });
            if (role == IsCurrentRole)
                return current;
            return current ? tr("Now playing") : tr("Play track %1").arg(track.number);
        }
        break;
    case TitleColumn:
    case ArtistColumn: {
        const bool title = index.column() == TitleColumn;
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            // An album may have no entry for a track; the cell is then empty and its placeholder
            // shows.
            const std::optional<TrackInfo> info = album.track(track.number);
            return info ? (title ? info->title : info->artist) : QString();
        }
        if (role == PlaceholderRole)
            // The album's artist is data: shown as it is, never translated.
            return title ? tr("Title") : album.displayArtist();
        if (role == Qt::AccessibleTextRole) {
            // A cell reads as what it shows: its text, or the hint an empty cell shows.
            const QString text = data(index, Qt::DisplayRole).toString();
            return text.isEmpty() ? data(index, PlaceholderRole) : text;
        }
        if (role == Qt::AccessibleDescriptionRole)
            return title ? tr("Title") : tr("Artist");
        // A text too long for its column ends in "…"; hovering shows it whole.
        if (role == Qt::ToolTipRole) {
            const QString text = data(index, Qt::DisplayRole).toString();
            return text.isEmpty() ? QVariant() : QVariant(plainToolTip(text));
        }
        break;
    }
    case TimeColumn:
        if (role == Qt::DisplayRole)
            return formatTrackTime(track.duration);
        // This column has no delegate of its own, so its colour and alignment have to reach the
        // default one through these roles.
        if (role == Qt::ForegroundRole)
            return Colors::secondary(QApplication::palette());
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        // A track of an hour or more ends in "…" in the column; hovering shows it whole.
        if (role == Qt::ToolTipRole) {
            // An empty result means that there is nothing more to show, and then no tooltip is
            // given.
            const QString cut = cutTrackTime(track.duration);
            return cut.isEmpty() ? QVariant() : QVariant(plainToolTip(cut));
        }
        break;
    case StatusColumn: {
        // Built afresh from the rip state on each query, so there is no stored copy to keep up to
        // date when the state changes.
        const StatusCellContent cell = statusCellContent(stateOf(track.number));
        if (role == StatusCellRole)
            return QVariant::fromValue(cell);
        if (role == Qt::ToolTipRole)
            return cell.toolTip.isEmpty() ? QVariant() : QVariant(plainToolTip(cell.toolTip));
        if (role == Qt::AccessibleTextRole)
            return cell.text;
        break;
    }
    default:
        break;
    }
    return {};
}

bool TrackTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Checked here as well as in flags(), because toggleIncluded() calls setData() directly
    // without asking for the flags. An edit made while a rip runs is refused.
    if (!m_app || !index.isValid() || index.row() >= m_tracks.size() || m_app->rip().isRunning())
        return false;
    const qint64 number = m_tracks[index.row()].number;
    if (index.column() == IncludeColumn && role == Qt::CheckStateRole) {
        // Works on a copy of the set and hands it back whole. No dataChanged is sent here, as the
        // refresh comes through includedTracksChanged, which also covers changes made elsewhere.
        QSet<qint64> included = m_app->includedTracks();
        if (value.toInt() == Qt::Checked)
            included.insert(number);
        else
            included.remove(number);
        m_app->setIncludedTracks(included);
        return true;
    }
    if ((index.column() == TitleColumn || index.column() == ArtistColumn) && role == Qt::EditRole) {
        // Also a copy, changed in the one entry with the matching number and written back as a
        // whole album; albumChanged then refreshes the text columns.
        AlbumInfo album = m_app->album();
        for (TrackInfo &info : album.tracks) {
            if (info.number != number)
                continue;
            (index.column() == TitleColumn ? info.title : info.artist) = value.toString();
            m_app->setAlbum(album);
            return true;
        }
        // A track the album has no entry for: the edit is dropped and the cell shows empty again.
        emit dataChanged(index, index);
        // The change just sent names exactly one cell, which makes the view refill an editor that
        // is open on it, so the dropped text disappears from the field too.
        return false;
    }
    return false;
}

Qt::ItemFlags TrackTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The answer changes with the rip, so views have to ask again when it starts or stops; the
    // constructor's connection to isRunningChanged sees to that.
    const bool running = m_app && m_app->rip().isRunning();
    switch (index.column()) {
    case IncludeColumn:
        flags |= Qt::ItemIsUserCheckable;
        // Dimmed and fixed while a rip runs.
        if (running)
            flags &= ~Qt::ItemIsEnabled;
        break;
    case TitleColumn:
    case ArtistColumn:
        // While a rip runs the fields ignore clicks but are not dimmed.
        if (!running)
            flags |= Qt::ItemIsEditable;
        break;
    default:
        break;
    }
    return flags;
}

QVariant TrackTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case NumberColumn:
            return tr("#");
        case TitleColumn:
            return tr("Title");
        case ArtistColumn:
            return tr("Artist");
        case TimeColumn:
            return tr("Time");
        case StatusColumn:
            return tr("Status");
        // The include column is left without a visible title; its name is given to screen readers
        // through the role below.
        default:
            return QString();
        }
    }
    if (role == Qt::AccessibleTextRole && section == IncludeColumn)
        return tr("Include");
    return {};
}

// --- The table -----------------------------------------------------------------------------------

TrackTable::TrackTable(AppModel &model, QWidget *parent)
    : QWidget(parent), m_app(&model), m_model(new TrackTableModel(model, this)), m_view(new FocusMarkedTableView(this))
{
    m_view->setObjectName(QStringLiteral("trackTable"));
    m_view->setAccessibleName(tr("Tracks"));
    m_view->setModel(m_model);
    // The include boxes answer a screen reader's toggle action as they answer a click.
    makeCheckableCellsAccessible(m_view);
    // The number is a play button to the keyboard and a screen reader too, and Return plays the
    // current row; neither does anything where a click would play nothing (the disc during a rip).
    makeCellsPressable(m_view, TrackTableModel::NumberColumn, [this](int row) {
        // The row can be out of date by the time it is pressed, so numberAt() checks its range.
        // Returning false reports that nothing was played.
        const std::optional<qint64> number = m_model->numberAt(row);
        if (!m_app || !number || !canPlayTrack(*number, m_app->discTrackStates(), m_app->rip().isRunning()))
            return false;
        playTrack(*number);
        return true;
    });
    // Whole rows have to be selected for selectedNumbers() to work, as selectedRows() leaves out
    // rows that are only partly selected.
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Tab leaves the table for the next control instead of walking (and wrapping round) its
    // cells; the arrow keys move between cells, and Tab in an open editor still goes on to the next.
    m_view->setTabKeyNavigation(false);
    m_view->setSortingEnabled(false);
    m_view->setAlternatingRowColors(false);
    m_view->setShowGrid(false);
    m_view->setWordWrap(false);
    // Double-clicking is left out of the triggers because it plays the track. A field opens with a
    // click on a row that is already selected, or with the platform's edit key.
    m_view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // Needed for the view to emit customContextMenuRequested, which showContextMenu() is connected
    // to.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView *header = m_view->horizontalHeader();
    // The header has a single minimum for all its sections, so it takes the smaller value, 36;
    // with 70 the include and number columns couldn't be as narrow as intended.
    header->setMinimumSectionSize(std::min(kIncludeWidth, kTextMinimum));
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    new FixedColumns(m_view,
                     {{TrackTableModel::IncludeColumn, kIncludeWidth, QString(), 0},
                      {TrackTableModel::NumberColumn, kNumberWidth, QString(), 0},
                      {TrackTableModel::TimeColumn, kTimeWidth, widestTrackTime(), 0}});
    // Title and artist share whatever width the other columns leave over.
    header->setSectionResizeMode(TrackTableModel::TitleColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(TrackTableModel::ArtistColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(TrackTableModel::StatusColumn, QHeaderView::Interactive);
    header->resizeSection(TrackTableModel::StatusColumn, kStatusIdeal);
    // Otherwise the header would stretch the last column to fill the view, and the width the user
    // gave it would be lost.
    header->setStretchLastSection(false);
    // The header has no limits per section, so the status column's range is enforced after the
    // fact. A drag to 300 is set back to 220; that emits this signal again, but the size is now in
    // range and the second call does nothing.
    connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
        if (section == TrackTableModel::StatusColumn && (size < kStatusMinimum || size > kStatusMaximum))
            header->resizeSection(section, std::clamp(size, kStatusMinimum, kStatusMaximum));
    });

    // A view doesn't take ownership of its delegates; having the table as parent is what frees
    // them.
    m_view->setItemDelegateForColumn(TrackTableModel::IncludeColumn, new IncludeCell(this));
    m_view->setItemDelegateForColumn(TrackTableModel::NumberColumn, new NumberCell(this));
    m_view->setItemDelegateForColumn(TrackTableModel::TitleColumn, new TextCell(false, this));
    m_view->setItemDelegateForColumn(TrackTableModel::ArtistColumn, new TextCell(true, this));
    m_view->setItemDelegateForColumn(TrackTableModel::StatusColumn, new StatusCell(this));

    HorizontalScrollBarRemover::attach(m_view);
    // Must exist before followPlayer first runs below, as the lambda uses it at once.
    m_keeper = new TrackSelectionKeeper(m_view, TrackTableModel::TrackNumberRole);
    const auto followPlayer = [this] {
        const std::optional<qint64> playing = m_model->playingTrackNumber();
        // An invalid QVariant tells the keeper that no track of this disc is playing.
        m_keeper->setPlaying(playing ? QVariant(*playing) : QVariant());
    };
    connect(m_model, &TrackTableModel::playingTrackChanged, this, followPlayer);
    // The signal reports only later changes, so the track that is already playing is picked up by
    // hand.
    followPlayer();

    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // The view reports the double-click before the box sees it: on the box it is two switches.
        if (!index.isValid() || index.column() == TrackTableModel::IncludeColumn)
            return;
        // Works on the selection, not on the clicked row alone: if tracks 3 and 5 are both still
        // selected, track 3 plays. The clicked row is the fallback when nothing is selected.
        QList<qint64> rows = selectedNumbers();
        if (rows.isEmpty())
            rows = {m_model->numberAt(index.row()).value_or(0)};
        if (const std::optional<qint64> track = actionTrack(rows))
            playTrack(*track);
    });
    connect(m_view, &QWidget::customContextMenuRequested, this, &TrackTable::showContextMenu);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

// The one place where the table chooses between a track's saved file and the disc; the number
// button, the keyboard and a double-click all end up here.
void TrackTable::playTrack(qint64 number)
{
    if (!m_app)
        return;
    if (playTrackAction(number, m_app->discTrackStates()) == PlayTrackAction::playDiscTrack)
        m_app->playDiscTrack(number);
    else
        m_app->playDisc(number);
}

// Goes through the model's setData(), so the same rule holds as for a click: nothing changes while
// a rip runs. A number that isn't in the list is ignored.
void TrackTable::toggleIncluded(qint64 number, bool included)
{
    const int row = m_model->rowOf(number);
    if (row >= 0)
        m_model->setData(m_model->index(row, TrackTableModel::IncludeColumn), included ? Qt::Checked : Qt::Unchecked,
                         Qt::CheckStateRole);
}

// Works out the menu's content without showing anything; showContextMenu() turns the result into
// actions.
std::optional<TrackMenu> TrackTable::menuFor(const QList<qint64> &rows) const
{
    if (!m_app)
        return std::nullopt;
    return trackMenu(rows, m_app->discTrackStates(), m_app->rip().isRunning());
}

QList<qint64> TrackTable::selectedNumbers() const
{
    QList<qint64> numbers;
    // The rows come in the selection's order, which isn't sorted; actionTrack() picks the
    // smallest, so the order doesn't matter to it.
    for (const QModelIndex &row : m_view->selectionModel()->selectedRows())
        numbers << row.data(TrackTableModel::TrackNumberRole).toLongLong();
    return numbers;
}

void TrackTable::showContextMenu(const QPoint &position)
{
    // The position is in the viewport's coordinates, which is what indexAt() expects and why it is
    // mapped from the viewport, not from the table, when the menu opens.
    const QModelIndex index = m_view->indexAt(position);
    if (!index.isValid())
        return; // outside the rows: no menu
    // A click on a selected row is for the whole selection, one elsewhere for that row alone.
    QList<qint64> rows = m_view->selectionModel()->isRowSelected(index.row(), {})
        ? selectedNumbers()
        : QList<qint64>{m_model->numberAt(index.row()).value_or(0)};
    const std::optional<TrackMenu> menu = menuFor(rows);
    if (!menu)
        return;
    // Lives on the stack, as exec() returns only once the menu is closed. Events are still handled
    // meanwhile, so m_app can go away and the actions check it again before using it.
    QMenu popup(this);
    const qint64 track = menu->track;
    QAction *fromCD = popup.addAction(tr("Play from CD"), this, [this, track] {
        if (m_app)
            m_app->playDisc(track);
    });
    // Settled when the menu opens; a rip that starts or ends while it is showing doesn't change
    // the entry.
    fromCD->setEnabled(menu->playFromCDEnabled);
    if (menu->savedFile) {
        // Captured by value, so the action keeps the address it was built with even if the rip
        // states change.
        const QUrl file = *menu->savedFile;
        popup.addAction(tr("Play Ripped File"), this, [this, track] {
            if (m_app)
                m_app->playDiscTrack(track);
        });
        popup.addAction(tr("Show in Folder"), this, [file] { showInFolder(file); });
    }
    popup.exec(m_view->viewport()->mapToGlobal(position));
}

} // namespace ripwell
