#include "views/kit/look/PlayingIndicator.h"

#include "views/kit/look/Colors.h"
#include "views/kit/look/Icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace ripwell {

PlayingIndicator::Prominence PlayingIndicator::prominence(const QStyleOptionViewItem &option)
{
    // Qt's styles fill every selected row with the highlight (the accent), in unfocused tables
    // and background windows too; an accent symbol would vanish there, so all of them count.
    return option.state.testFlag(QStyle::State_Selected) ? Prominence::Increased : Prominence::Standard;
}

QColor PlayingIndicator::color(Prominence prominence, const QPalette &palette)
{
    return prominence == Prominence::Increased ? QColor(Qt::white) : Colors::accent(palette);
}

void PlayingIndicator::paint(QPainter *painter, const QRect &rect, const QFont &font, Prominence prominence,
                             const QPalette &palette)
{
    const int side = qMin(QFontMetrics(font).height(), qMin(rect.width(), rect.height()));
    if (side <= 0)
        return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap symbol = Icons::pixmap(QLatin1String(kSymbol), QSize(side, side), color(prominence, palette), ratio);
    if (symbol.isNull())
        return;
    const QRect target(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    painter->drawPixmap(target, symbol);
}

void PlayingIndicator::paint(QPainter *painter, const QStyleOptionViewItem &option)
{
    paint(painter, option.rect, option.font, prominence(option), option.palette);
}

} // namespace ripwell
