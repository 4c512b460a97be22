/*
 * Chooses focus ring colours by contrast, draws rings that stay within their rectangle, and uses
 * both to mark a focused table and its current row. The table paints as usual first, and the rings
 * go over it.
 */
#include "views/kit/FocusMarks.h"

#include "views/kit/Colors.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ripwell {

QColor focusMarkColor(const QPalette &palette, const QColor &background)
{
    return Colors::readable(Colors::accent(palette), background, kFocusMarkContrast);
}

QColor accentFocusRingColor(const QPalette &palette)
{
    // The accent itself would vanish into the fill; of the accent's readable shade and the text
    // colour, the one that stands out better from both the window and the fill.
    const QColor window = palette.color(QPalette::Window);
    const QColor fill = Colors::accent(palette);
    // A ring is judged by the weaker of its two contrasts. A shade with 3.2 on the window but 1.5
    // on the fill scores 1.5 and loses to a text colour with 12 and 4; a tie keeps the shade.
    const auto worst = [&](const QColor &ring) {
        return std::min(Colors::contrastRatio(ring, window), Colors::contrastRatio(ring, fill));
    };
    const QColor shade = focusMarkColor(palette, window);
    const QColor text = palette.color(QPalette::WindowText);
    return worst(shade) >= worst(text) ? shade : text;
}

void drawFocusRing(QPainter &painter, const QRectF &rect, const QColor &color, qreal radius, qreal width)
{
    painter.save();
    // Only rounded corners need smoothing.
    painter.setRenderHint(QPainter::Antialiasing, radius > 0);
    painter.setBrush(Qt::NoBrush);
    QPen pen(color, width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // The pen is centred on its path, so half its width is taken off each side: with a width of 2,
    // the line runs at 1 and covers 0 to 2.
    const QRectF inside = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    if (radius > 0)
        painter.drawRoundedRect(inside, radius, radius);
    else
        painter.drawRect(inside);
    painter.restore();
}

void FocusMarkedTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(viewport());
    const QPalette &colors = palette();
    const QColor base = colors.color(QPalette::Base);
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const int top = rowViewportPosition(current.row());
        // The outline spans the viewport, however far the columns reach or are scrolled.
        const QRect row(0, top, viewport()->width(), rowHeight(current.row()));
        const bool selected = selectionModel() && selectionModel()->isRowSelected(current.row(), current.parent());
        // The ring must stand out from the row's own fill, which is the highlight when selected.
        const QColor fill = selected ? colors.color(QPalette::Active, QPalette::Highlight) : base;
        drawFocusRing(painter, row, focusMarkColor(colors, fill), 0, 2);
    }
    drawFocusRing(painter, viewport()->rect(), focusMarkColor(colors, base), 0, 2);
}

void FocusMarkedTableView::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // The marks reach beyond the current cell, so the whole viewport is repainted.
    viewport()->update();
}

void FocusMarkedTableView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

} // namespace ripwell
