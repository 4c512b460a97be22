/*
 * Paints a cover as a rounded square and reports which kind of content it shows. The setters store
 * a value and ask for a repaint; the choice is made afresh from the stored image, bytes and
 * waiting flag when paintEvent() runs or content() is asked. Bytes are decoded at that moment
 * through the shared cache, so a cover still held there costs only a lookup.
 */
#include "views/kit/covers/CoverView.h"

#include "views/kit/look/Colors.h"
#include "views/kit/covers/ThumbnailCache.h"
#include "views/kit/look/Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace ripwell {

namespace {

// The disc symbol keeps this much room around it, then shrinks to 60 % about its centre.
constexpr qreal kSymbolPadding = 12;
constexpr qreal kSymbolScale = 0.6;
constexpr qreal kBorderOpacity = 0.08;

// The part of `image` that fills `target` while keeping its proportions (aspect fill).
QRectF aspectFillSource(const QSizeF &image, const QSizeF &target)
{
    // The largest area with the target's proportions that fits in the image. A 600 by 400 image on
    // a 160 by 160 target gives 400 by 400 at (100, 0): 100 pixels are cut from either side.
    const QSizeF covered = target.scaled(image, Qt::KeepAspectRatio);
    return QRectF(QPointF((image.width() - covered.width()) / 2, (image.height() - covered.height()) / 2), covered);
}

} // namespace

CoverView::CoverView(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(tr("Album Cover"));
}

void CoverView::setData(const QByteArray &data)
{
    if (data == m_data)
        return;
    m_data = data;
    update();
}

void CoverView::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_cornerRadius))
        return;
    m_cornerRadius = radius;
    update();
}

void CoverView::setImage(const QImage &image)
{
    // No equality test here: comparing two images can mean going through all their pixels.
    m_image = image;
    update();
}

void CoverView::setWaiting(bool waiting)
{
    if (waiting == m_isWaiting)
        return;
    m_isWaiting = waiting;
    update();
}

CoverView::Content CoverView::content() const
{
    // Keep this order in step with paintEvent(), which makes the same choice on its own. Bytes
    // that don't decode fall through to the last line.
    if (!m_image.isNull())
        return Content::Image;
    if (!m_data.isEmpty() && !decodeImage(m_data).isNull())
        return Content::Decoded;
    return m_isWaiting ? Content::Waiting : Content::Placeholder;
}

QImage CoverView::decodeImage(const QByteArray &data)
{
    return ThumbnailCache::shared().image(data);
}

QSize CoverView::sizeHint() const
{
    return {160, 160};
}

void CoverView::paintEvent(QPaintEvent *)
{
    const qreal side = qMin(width(), height());
    if (side <= 0)
        return;
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    const qreal radius = qBound<qreal>(0, m_cornerRadius, side / 2);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    QPainterPath clip;
    clip.addRoundedRect(square, radius, radius);
    painter.save();
    painter.setClipPath(clip);

    QImage shown = m_image;
    if (shown.isNull() && !m_data.isEmpty())
        shown = decodeImage(m_data);

    if (!shown.isNull()) {
        painter.drawImage(square, shown, aspectFillSource(shown.size(), square.size()));
    } else {
        painter.fillRect(square, Colors::quaternary(palette()));
        if (!m_isWaiting) {
            const QRectF padded = square.adjusted(kSymbolPadding, kSymbolPadding, -kSymbolPadding, -kSymbolPadding);
            const qreal symbolSide = qMin(padded.width(), padded.height()) * kSymbolScale;
            // A side of 25 pixels leaves 1 after the padding, and 0.6 of that is too small to
            // draw.
            if (symbolSide >= 1) {
                const QRectF symbol(padded.center() - QPointF(symbolSide / 2, symbolSide / 2),
                                    QSizeF(symbolSide, symbolSide));
                const QSize pixels(qRound(symbolSide), qRound(symbolSide));
                const QPixmap disc = Icons::pixmap(QStringLiteral("opticaldisc"), pixels, Colors::secondary(palette()),
                                                   devicePixelRatioF());
                if (!disc.isNull())
                    painter.drawPixmap(symbol.topLeft(), disc);
            }
        }
    }
    // Ends the clip before the border is drawn; the render hints were set before save() and stay
    // in force.
    painter.restore();

    // A one-pixel border inside the rounded square.
    QPen pen(Colors::primaryAt(palette(), kBorderOpacity));
    pen.setWidthF(1.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so half a pixel inwards keeps it inside the square. The
    // radius shrinks by the same half, 8 to 7.5, to follow the clip's curve.
    const QRectF border = square.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal inner = qMax<qreal>(0, radius - 0.5);
    painter.drawRoundedRect(border, inner, inner);
}

} // namespace ripwell
