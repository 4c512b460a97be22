/*
 * Draws one line of text in which each digit takes a cell of one shared width while other
 * characters keep their natural advance. The static width function feeds both size hints and tells
 * paintEvent whether the text fits; when it doesn't, or is empty, the base label paints instead.
 * Measuring and painting split the text the same way, into digits and runs of other characters,
 * and must stay in step, or the text would outgrow its hint or miss its alignment.
 */
#include "views/kit/text/TabularLabel.h"

#include <QPainter>
#include <QStyle>

#include <cmath>

namespace ripwell {

namespace {

// Only the ASCII digits are measured, though the callers put whatever QChar::isDigit accepts into
// a cell of this width.
qreal digitWidth(const QFontMetricsF &metrics)
{
    qreal widest = 0;
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1))
        widest = std::max(widest, metrics.horizontalAdvance(digit));
    return widest;
}

} // namespace

TabularLabel::TabularLabel(QWidget *parent) : TabularLabel(QString(), parent)
{
}

TabularLabel::TabularLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

int TabularLabel::tabularWidth(const QString &text, const QFontMetricsF &metrics)
{
    const qreal cell = digitWidth(metrics);
    qreal width = 0;
    QString run;
    // With a cell of 8 and a colon 3 wide, "12:05" comes to 8 + 8 + 3 + 8 + 8 = 35, and so does
    // "11:11".
    for (const QChar ch : text) {
        if (ch.isDigit()) {
            width += metrics.horizontalAdvance(run) + cell;
            run.clear();
        } else {
            run += ch;
        }
    }
    width += metrics.horizontalAdvance(run);
    // Rounded up so that the whole-pixel size hint doesn't fall short of the text.
    return int(std::ceil(width));
}

QSize TabularLabel::sizeHint() const
{
    QSize size = QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    const int wanted = tabularWidth(text(), QFontMetricsF(font())) + 2 * margin() + margins.left() + margins.right();
    size.setWidth(std::max(size.width(), wanted));
    return size;
}

QSize TabularLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    size.setWidth(std::max(size.width(), sizeHint().width()));
    return size;
}

void TabularLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = text();
    const QFontMetricsF metrics(font());
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const qreal total = tabularWidth(shown, metrics);
    if (shown.isEmpty() || total > area.width()) {
        QLabel::paintEvent(event);
        return;
    }
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = area.left();
    if (align & Qt::AlignRight)
        x = area.right() + 1 - total;
    else if (align & Qt::AlignHCenter)
        x = area.left() + (area.width() - total) / 2;
    qreal top = area.top();
    if (align & Qt::AlignBottom)
        top = area.bottom() + 1 - metrics.height();
    else if (!(align & Qt::AlignTop))
        top = area.top() + (area.height() - metrics.height()) / 2;
    const qreal baseline = top + metrics.ascent();

    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const qreal cell = digitWidth(metrics);
    QString run;
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        painter.drawText(QPointF(x, baseline), run);
        x += metrics.horizontalAdvance(run);
        run.clear();
    };
    for (const QChar ch : shown) {
        if (!ch.isDigit()) {
            run += ch;
            continue;
        }
        flush();
        // Each digit centred in a cell as wide as the widest digit.
        painter.drawText(QPointF(x + (cell - metrics.horizontalAdvance(ch)) / 2, baseline), QString(ch));
        x += cell;
    }
    flush();
}

} // namespace ripwell
