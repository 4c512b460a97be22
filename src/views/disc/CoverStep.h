#pragma once

#include "metadata/CoverArtClient.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QStackedWidget;

namespace ripwell {

class BusyPanel;
class CoverTile;
class EmptyStateWidget;
class LookupModel;
class ThumbnailLoader;

// The lookup sheet's second page: the user picks the cover for the rip from the archive's
// listing, the album's current picture, an image file of their own, or none. The page shows the
// model's choices as a grid of tiles; the choice lives in the model.
class CoverStep : public QWidget {
    Q_OBJECT

public:
    // The grid's columns: as many as fit, each 150 to 190 wide, 14 apart (rows 14 apart too),
    // inset 16 on every side.
    struct Columns {
        int minimumWidth = 150;
        int maximumWidth = 190;
        int spacing = 14;
    };

    // One tile of the grid.
    struct Tile {
        bool isCurrentCover = false;       // the "Current Cover" tile of the bytes held
        std::optional<CoverOption> option; // a listed cover
        QString caption;
        bool isSelected = false;

        bool operator==(const Tile &) const = default;
    };

    // What lies over the grid.
    enum class Overlay { none, loading, noCovers };
    Q_ENUM(Overlay)

    // `thumbnails` is the sheet's loader (one is made for the page when none is given).
    CoverStep(LookupModel &model, Columns columns, ThumbnailLoader *thumbnails = nullptr, QWidget *parent = nullptr);
    explicit CoverStep(LookupModel &model, ThumbnailLoader *thumbnails = nullptr, QWidget *parent = nullptr);

    // The tiles for the model's state, in grid order.
    static QList<Tile> tiles(const std::optional<QByteArray> &customCover,
                             const std::optional<CoverOption> &currentCoverInList, const QList<CoverOption> &covers,
                             const std::optional<CoverOption> &selectedCover);
    static Overlay overlay(bool isLoadingCovers, bool hasCovers, bool hasCustomCover);

    QList<Tile> tiles() const;
    Overlay overlay() const;

signals:
    // Controls were made anew after the step was shown; the sheet puts its footer after them again.
    void controlsRebuilt();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Grid;

    void rebuildTiles();
    void refreshSelection();
    void refreshOverlay();
    void placeOverlay();

    QPointer<LookupModel> m_model;
    ThumbnailLoader *m_thumbnails;
    QScrollArea *m_scroll;
    Grid *m_grid;
    QStackedWidget *m_overlay;
    BusyPanel *m_loading;
    EmptyStateWidget *m_noCovers;
};

} // namespace ripwell
