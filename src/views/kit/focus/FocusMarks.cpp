#include "views/kit/focus/FocusMarks.h"

#include "views/kit/look/Colors.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <utility>

namespace ripwell {

QColor focusMarkColor(const QPalette &palette, const QColor &background)
{
    // Aimed above the 3:1 a mark needs: a control's face is a gradient round its colour, a card a
    // tint of the window, and the mark must keep 3:1 on them too.
    return Colors::readable(Colors::accent(palette), background, Colors::kTextContrast);
}

namespace {

const char *const kFaceProperty = "ripwellFocusRingFace";

QColor mixed(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// `start` shaded towards black or towards white, whichever reaches each colour's ratio against it
// in fewer steps; none when neither does.
std::optional<QColor> standingOut(const QColor &start, const QList<std::pair<QColor, qreal>> &backgrounds)
{
    std::optional<QColor> best;
    int bestStep = 0;
    for (const QColor &target : {QColor(Qt::black), QColor(Qt::white)}) {
        for (int step = 0; step <= 50 && (!best || step < bestStep); ++step) {
            const QColor candidate = mixed(start, target, step / 50.0);
            if (std::all_of(backgrounds.begin(), backgrounds.end(), [&](const auto &background) {
                    return Colors::contrastRatio(candidate, background.first) >= background.second;
                })) {
                best = candidate;
                bestStep = step;
                break;
            }
        }
    }
    return best;
}

} // namespace

FocusRingColors focusRingColors(const QPalette &palette, const QColor &face, const QColor &around, qreal contrast)
{
    return focusRingColors(palette, QList<QColor>{face}, around, contrast);
}

FocusRingColors focusRingColors(const QPalette &palette, const QList<QColor> &faces, const QColor &around,
                                qreal contrast)
{
    const QColor accent = Colors::accent(palette);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    // Where the accent already stands out (a dark scheme) its ring would be the accent, the colour
    // the style frames a default button in: focusing that button would hardly show. The ring
    // takes the text's colour then.
    const auto unlikeTheAccent = [&](const QColor &color) { return Colors::contrastRatio(color, accent) >= 1.5; };
    QList<QColor> starts;
    if (unlikeTheAccent(Colors::readable(accent, around, contrast)))
        starts << Colors::over(accent, around);
    starts << Colors::over(text, around);

    // One colour where one stands out from both: at `contrast` from what is around (whose tints on
    // cards and bars it must survive), at least at what a mark needs from the face.
    QList<std::pair<QColor, qreal>> fromFaces;
    for (const QColor &face : faces)
        fromFaces.append({face, kFocusMarkContrast});
    for (const QColor &start : starts) {
        const std::optional<QColor> one =
            standingOut(start, QList<std::pair<QColor, qreal>>{{around, contrast}} + fromFaces);
        if (one && unlikeTheAccent(*one))
            return {*one, *one};
    }
    // Two: the outer line as a ring on the window would be, the inner one from whichever of the
    // window's colours stands out more from the face, shaded further away from it.
    const QColor outer = Colors::readable(starts.constFirst(), around, contrast);
    const auto leastFrom = [&](const QColor &color) {
        qreal least = 21;
        for (const QColor &face : faces)
            least = std::min(least, Colors::contrastRatio(color, face));
        return least;
    };
    const QColor base = leastFrom(around) >= leastFrom(starts.constLast()) ? around : starts.constLast();
    if (faces.size() == 1)
        return {outer, Colors::readable(base, faces.constFirst(), contrast)};
    QList<std::pair<QColor, qreal>> aimed;
    for (const QColor &face : faces)
        aimed.append({face, contrast});
    std::optional<QColor> inner = standingOut(base, aimed);
    if (!inner)
        inner = standingOut(base, fromFaces);
    return {outer, inner.value_or(Colors::readable(base, faces.constFirst(), contrast))};
}

void setFocusRingFace(QWidget *control, const QColor &face)
{
    control->setProperty(kFaceProperty, face);
}

QColor focusRingFace(const QWidget *control)
{
    const QVariant face = control->property(kFaceProperty);
    return face.canConvert<QColor>() ? face.value<QColor>() : QColor();
}

void drawFocusRing(QPainter &painter, const QRectF &rect, const QColor &color, qreal radius, qreal width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, radius > 0);
    painter.setBrush(Qt::NoBrush);
    QPen pen(color, width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    const QRectF inside = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    if (radius > 0)
        painter.drawRoundedRect(inside, radius, radius);
    else
        painter.drawRect(inside);
    painter.restore();
}

void drawFocusRing(QPainter &painter, const QRectF &rect, const FocusRingColors &colors, qreal radius, qreal outerWidth,
                   qreal innerWidth)
{
    if (colors.outer == colors.inner) {
        drawFocusRing(painter, rect, colors.outer, radius, outerWidth + innerWidth);
        return;
    }
    drawFocusRing(painter, rect, colors.outer, radius, outerWidth);
    const QRectF inside = rect.adjusted(outerWidth, outerWidth, -outerWidth, -outerWidth);
    drawFocusRing(painter, inside, colors.inner, std::max<qreal>(0, radius - outerWidth), innerWidth);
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
        const QRect row(0, top, viewport()->width(), rowHeight(current.row()));
        const bool selected = selectionModel() && selectionModel()->isRowSelected(current.row(), current.parent());
        const QColor fill = selected ? colors.color(QPalette::Active, QPalette::Highlight) : base;
        drawFocusRing(painter, row, focusMarkColor(colors, fill), 0, 2);
    }
    drawFocusRing(painter, viewport()->rect(), focusMarkColor(colors, base), 0, 2);
}

void FocusMarkedTableView::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void FocusMarkedTableView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

} // namespace ripwell
