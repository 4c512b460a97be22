#pragma once

#include <QFont>
#include <QPalette>
#include <QRect>

class QPainter;
class QStyleOptionViewItem;

namespace ripwell {

// The speaker symbol a track table draws in the number column of the row that plays. Drawn by the
// table's delegate: white on a selected row (the row is filled with the accent colour), in the
// accent colour everywhere else.
class PlayingIndicator {
public:
    // The background the row is drawn on.
    enum class Prominence {
        Standard,
        Increased, // a selected row, filled with the accent colour
    };

    static constexpr const char *kSymbol = "speaker.wave.2.fill";

    // The prominence of the row an item delegate is about to draw.
    static Prominence prominence(const QStyleOptionViewItem &option);

    static QColor color(Prominence prominence, const QPalette &palette);

    // Draws the symbol at the height of `font`, centred in `rect`.
    static void paint(QPainter *painter, const QRect &rect, const QFont &font, Prominence prominence,
                      const QPalette &palette);
    static void paint(QPainter *painter, const QStyleOptionViewItem &option);
};

} // namespace ripwell
