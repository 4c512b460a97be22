/*
 * Turns the model's cover state into a header with two buttons, a scrolling grid of tiles and an
 * overlay for the loading and empty cases. The static tiles() and overlay() work out from plain
 * values what should be seen, and the private refresh methods bring the widgets in line with the
 * result. A click goes from the tile to the model, whose change signals lead back to the grid and
 * the overlay. The marks on the tiles only mirror the model's choice, so they are recomputed from
 * it and not read back.
 */
#include "views/disc/CoverStep.h"

#include "app/AppModel.h"
#include "app/LookupModel.h"
#include "views/kit/look/BusyIndicator.h"
#include "views/disc/CoverTile.h"
#include "views/disc/LookupSteps.h"
#include "views/disc/ThumbnailLoader.h"
#include "views/kit/look/EmptyStateWidget.h"
#include "views/kit/text/PlainWidgets.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ripwell {

namespace {

constexpr int kInset = 16;

} // namespace

// The tiles in as many columns of the allowed width as fit, each tile centred in its column.
class CoverStep::Grid : public QWidget {
public:
    Grid(Columns columns, QWidget *parent) : QWidget(parent), m_columns(columns) { }

    // Becomes the parent of the new tiles, which rebuildTiles() makes without one, and lays them
    // out at once.
    void setTiles(const QList<CoverTile *> &tiles)
    {
        // Tiles may be replaced from within a tile's own click: they go once it has returned.
        for (CoverTile *old : m_tiles) {
            // Deletion waits for the event loop, so without hiding them the old tiles would stay
            // on screen among the new ones until then.
            old->hide();
            old->deleteLater();
        }
        m_tiles = tiles;
        for (CoverTile *tile : m_tiles) {
            // Setting a parent leaves a widget hidden, hence the explicit show after it.
            tile->setParent(this);
            tile->show();
        }
        relayout();
    }
    const QList<CoverTile *> &tiles() const { return m_tiles; }

    void relayout()
    {
        const int available = qMax(0, width() - 2 * kInset);
        // Each column but the last brings a spacing with it, so one spacing is added before
        // dividing. With the default sizes a grid 600 wide has 568 available: 582 / 164 gives 3
        // columns of 180, at x 16, 210 and 404. The lower bound of 1 also keeps the row loop
        // advancing.
        const int count = qMax(1, (available + m_columns.spacing) / (m_columns.minimumWidth + m_columns.spacing));
        const int columnWidth = qMax(1, (available - (count - 1) * m_columns.spacing) / count);
        // A column can be wider than a tile may be: at a width of 500 the two columns are 227
        // wide, the tiles stay at 190 and each is moved in by 18.
        const int tileWidth = qMin(columnWidth, m_columns.maximumWidth);
        int y = kInset;
        for (int start = 0; start < m_tiles.size(); start += count) {
            int rowHeight = 0;
            for (int i = start; i < qMin(start + count, int(m_tiles.size())); ++i) {
                const int column = i - start;
                const int x = kInset + column * (columnWidth + m_columns.spacing) + (columnWidth - tileWidth) / 2;
                const int height = m_tiles[i]->heightForWidth(tileWidth);
                m_tiles[i]->setGeometry(x, y, tileWidth, height);
                rowHeight = qMax(rowHeight, height);
            }
            y += rowHeight + m_columns.spacing;
        }
        // The loop leaves a spacing after the last row, which the bottom inset replaces. One row
        // 200 high ends with y at 230, so the total is 232.
        const int total = m_tiles.isEmpty() ? 0 : y - m_columns.spacing + kInset;
        // The scroll area may answer a new minimum height by resizing the grid, which runs
        // relayout() again. The total depends on the width and the tiles but not on the height, so
        // this settles.
        if (minimumHeight() != total)
            setMinimumHeight(total);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }

private:
    Columns m_columns;
    QList<CoverTile *> m_tiles;
};

QList<CoverStep::Tile> CoverStep::tiles(const std::optional<QByteArray> &customCover,
                                        const std::optional<CoverOption> &currentCoverInList,
                                        const QList<CoverOption> &covers,
                                        const std::optional<CoverOption> &selectedCover)
{
    QList<Tile> result;
    // The bytes held get a tile of their own only when no listed cover stands for them, otherwise
    // the same picture would appear twice. That tile is marked as long as no listed cover is
    // selected.
    if (customCover && !customCover->isEmpty() && !currentCoverInList)
        result.append(Tile{true, std::nullopt, tr("Current Cover"), !selectedCover});
    for (const CoverOption &option : covers) {
        // An explicit selection wins over the listed cover that matches the current picture. With
        // A current and nothing selected, A is marked; once B is selected, only B is.
        const bool selected =
            selectedCover ? *selectedCover == option : currentCoverInList && *currentCoverInList == option;
        result.append(Tile{false, option, option.source, selected});
    }
    return result;
}

CoverStep::Overlay CoverStep::overlay(bool isLoadingCovers, bool hasCovers, bool hasCustomCover)
{
    // Loading comes first, even when some covers are already there to be seen beneath the panel.
    if (isLoadingCovers)
        return Overlay::loading;
    if (!hasCovers && !hasCustomCover)
        return Overlay::noCovers;
    return Overlay::none;
}

QList<CoverStep::Tile> CoverStep::tiles() const
{
    return tiles(m_model->customCover(), m_model->currentCoverInList(), m_model->covers(), m_model->selectedCover());
}

CoverStep::Overlay CoverStep::overlay() const
{
    const std::optional<QByteArray> &custom = m_model->customCover();
    return overlay(m_model->isLoadingCovers(), !m_model->covers().isEmpty(), custom && !custom->isEmpty());
}

CoverStep::CoverStep(LookupModel &model, ThumbnailLoader *thumbnails, QWidget *parent)
    : CoverStep(model, Columns(), thumbnails, parent)
{
}

// A loader made here is a child of the page and goes with it; one passed in keeps its own owner.
CoverStep::CoverStep(LookupModel &model, Columns columns, ThumbnailLoader *thumbnails, QWidget *parent)
    : QWidget(parent), m_model(&model), m_thumbnails(thumbnails ? thumbnails : new ThumbnailLoader(this))
{
    setAccessibleName(tr("Choose the Cover"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    QLabel *title = makeStepTitle(tr("Choose the Cover"), header);
    row->addWidget(title);
    row->addStretch(1);
    auto *chooseFile = new QPushButton(tr("Choose File…"), header);
    row->addWidget(chooseFile);
    auto *noCover = new QPushButton(tr("No Cover"), header);
    row->addWidget(noCover);
    column->addWidget(header);
    column->addWidget(divider(this));

    connect(chooseFile, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->chooseCustomCover();
    });
    connect(noCover, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        // All three values feed the marks in tiles(), so a value left behind would keep a tile
        // marked as chosen.
        m_model->setCustomCover(std::nullopt);
        m_model->setSelectedCover(std::nullopt);
        m_model->setCurrentCoverInList(std::nullopt);
    });

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The grid then takes the viewport's width, from which relayout() works out its columns, while
    // its minimum height makes the view scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid only grows taller as it narrows, so a scroll bar that appears never makes itself
    // unneeded again: it shows only while the covers overflow.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab goes from tile to tile, each brought into sight; the view itself is no stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_grid = new Grid(columns, nullptr);
    m_grid->setAccessibleName(tr("Covers"));
    // The scroll area takes ownership of the grid, which is why it was made without a parent.
    m_scroll->setWidget(m_grid);
    column->addWidget(m_scroll, 1);

    // The overlay lies over the scroll view, centred; it lets clicks through where it is empty.
    m_overlay = new QStackedWidget(this);
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_loading = new BusyPanel(tr("Finding covers…"), m_overlay);
    m_overlay->addWidget(m_loading);
    m_noCovers = new EmptyStateWidget(QStringLiteral("photo"), tr("No Covers Found"),
                                      tr("Choose an image file, or rip without a cover."), m_overlay);
    m_overlay->addWidget(m_noCovers);

    // The listed covers and the held bytes decide both which tiles exist and whether the grid
    // counts as empty. The signals further down touch just one of the two.
    connect(m_model, &LookupModel::coversChanged, this, [this] {
        rebuildTiles();
        refreshOverlay();
    });
    connect(m_model, &LookupModel::customCoverChanged, this, [this] {
        rebuildTiles();
        refreshOverlay();
    });
    connect(m_model, &LookupModel::currentCoverInListChanged, this, &CoverStep::rebuildTiles);
    connect(m_model, &LookupModel::selectedCoverChanged, this, &CoverStep::refreshSelection);
    connect(m_model, &LookupModel::isLoadingCoversChanged, this, &CoverStep::refreshOverlay);

    // The signals report later changes only, so the state the model already has is shown here.
    rebuildTiles();
    refreshOverlay();
}

void CoverStep::rebuildTiles()
{
    QList<CoverTile *> made;
    for (const Tile &tile : tiles()) {
        CoverTile *widget = nullptr;
        if (tile.isCurrentCover) {
            widget = new CoverTile(tile.caption, m_model->customCover().value_or(QByteArray()));
            widget->setObjectName(QStringLiteral("currentCover"));
            // Choosing the picture already held: the rip keeps those bytes.
            connect(widget, &CoverTile::chosen, this, [this] {
                if (m_model)
                    m_model->setSelectedCover(std::nullopt);
                // Clicking a tile that is already selected unchecks it, as with any checkable
                // button. The mark is put back here, whether or not the model reports a change.
                refreshSelection();
            });
        } else {
            widget = new CoverTile(tile.caption, tile.option->thumbnailURL, m_thumbnails);
            // The option is captured by value because the list it comes from ends with this loop,
            // long before a click.
            connect(widget, &CoverTile::chosen, this, [this, option = *tile.option] {
                if (m_model)
                    m_model->useListCover(option);
                refreshSelection();
            });
        }
        // The tile is already connected, but setSelected() keeps this from being taken for a
        // choice.
        widget->setSelected(tile.isSelected);
        made.append(widget);
    }
    m_grid->setTiles(made);
    emit controlsRebuilt();
}

void CoverStep::refreshSelection()
{
    const QList<Tile> wanted = tiles();
    const QList<CoverTile *> &shown = m_grid->tiles();
    // An equal count is taken to mean the same tiles in the same order, so only the marks are
    // updated and the widgets, with their focus, stay. Changes to the tiles themselves come
    // through rebuildTiles().
    if (wanted.size() != shown.size()) {
        rebuildTiles();
        return;
    }
    for (int i = 0; i < wanted.size(); ++i)
        shown[i]->setSelected(wanted[i].isSelected);
}

void CoverStep::refreshOverlay()
{
    switch (overlay()) {
    case Overlay::none:
        m_overlay->hide();
        return;
    case Overlay::loading:
        m_overlay->setCurrentWidget(m_loading);
        break;
    case Overlay::noCovers:
        m_overlay->setCurrentWidget(m_noCovers);
        break;
    }
    m_overlay->show();
    m_overlay->raise();
    // The two panels can have different size hints, so the place is worked out anew for the one
    // now current.
    placeOverlay();
}

void CoverStep::placeOverlay()
{
    const QRect area = m_scroll->geometry();
    // The panel takes its size hint, but at least 360 by 200 and never more than the scroll area.
    // A hint of 240 by 120 becomes 360 by 200 in a large area, and 300 by 150 in an area of that
    // size.
    const QSize size = m_overlay->currentWidget()
                           ->sizeHint()
                           .boundedTo(area.size())
                           .expandedTo(QSize(qMin(area.width(), 360), qMin(area.height(), 200)));
    m_overlay->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
}

void CoverStep::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is in no layout and has to be moved by hand. Qt lets the layout handle a resize
    // before this event arrives, so the scroll area's geometry is already the new one.
    placeOverlay();
}

} // namespace ripwell
