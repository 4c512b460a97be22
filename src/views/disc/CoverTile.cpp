/*
 * Draws a square picture above a one-line caption and acts as a checkable button whose checked
 * state is the selection mark. The picture comes either from bytes given at construction or from a
 * URL whose image the loader supplies. In the second case the first paint requests the image, a
 * wheel shows while it loads, and the loader's finished signal triggers the repaint. User actions
 * are reported through chosen, while setSelected() changes the mark silently.
 */
#include "views/disc/CoverTile.h"

#include "views/kit/look/BusyIndicator.h"
#include "views/disc/ThumbnailLoader.h"
#include "views/kit/look/Colors.h"
#include "views/kit/covers/CoverView.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/look/Icons.h"
#include "views/kit/text/Typography.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>

namespace ripwell {

CoverTile::CoverTile(const QString &caption, const QByteArray &cover, QWidget *parent)
    : QAbstractButton(parent), m_cover(cover)
{
    setUp(caption);
}

CoverTile::CoverTile(const QString &caption, const QUrl &thumbnailURL, ThumbnailLoader *loader, QWidget *parent)
    : QAbstractButton(parent), m_thumbnailURL(thumbnailURL), m_loader(loader)
{
    setUp(caption);
    // Only tiles with a URL get a wheel, so the methods shared by both kinds check for it first.
    m_wheel = new BusyIndicator(BusyIndicator::Size::Small, this);
    m_wheel->hide();
    if (m_loader) {
        connect(m_loader, &ThumbnailLoader::finished, this, [this](const QUrl &url) {
            // The loader reports every picture it finishes, so each tile picks out its own.
            if (url == *m_thumbnailURL) {
                updateWheel();
                update();
            }
        });
    }
}

void CoverTile::setUp(const QString &caption)
{
    setText(singleLine(caption));
    setAccessibleName(caption);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    // A click, the Space or Return key (Return by the program's rule for every button) and an
    // assistive tool's press or toggle action all choose the tile; only the step's own showing of
    // the selection is no choice.
    connect(this, &QAbstractButton::clicked, this, &CoverTile::chosen);
    // A click on a checkable button emits toggled and then clicked, so chosen arrives twice for
    // one click. Whatever is connected to chosen has to bear being run again with the same tile.
    connect(this, &QAbstractButton::toggled, this, [this] {
        if (!m_showingSelection)
            emit chosen();
    });
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CoverTile::setSelected(bool selected)
{
    if (selected == isChecked())
        return;
    // setChecked() emits toggled before it returns, so the flag covers exactly that signal.
    // Without it, showing the model's selection would count as a new choice and be written back to
    // the model.
    m_showingSelection = true;
    setChecked(selected);
    m_showingSelection = false;
    update();
}

QSize CoverTile::sizeHint() const
{
    return QSize(170, heightForWidth(170));
}

// The picture is as high as it is wide, with the spacing and one caption line below it.
// pictureRect() undoes this sum, so both must use the same font and spacing.
int CoverTile::heightForWidth(int width) const
{
    return width + kSpacing + QFontMetrics(Typography::font(Typography::Style::Caption, font())).height();
}

QRect CoverTile::pictureRect() const
{
    // At the height from heightForWidth() the side equals the width. A lower tile gets a smaller
    // square, centred across: 200 wide with room for 180 gives a side of 180 at x 10.
    const int side = qMin(
        width(), height() - kSpacing - QFontMetrics(Typography::font(Typography::Style::Caption, font())).height());
    return QRect((width() - side) / 2, 0, side, qMax(0, side));
}

void CoverTile::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    if (m_wheel) {
        const QRect picture = pictureRect();
        const QSize wheel = m_wheel->sizeHint();
        m_wheel->setGeometry(QRect(picture.center() - QPoint(wheel.width() / 2, wheel.height() / 2), wheel));
    }
}

void CoverTile::updateWheel()
{
    // Called after a request and after a finished signal, the two moments at which the tile learns
    // of a new loading state.
    if (m_wheel && m_loader && m_thumbnailURL)
        m_wheel->setVisible(m_loader->state(*m_thumbnailURL) == ThumbnailLoader::State::loading);
}

void CoverTile::paintEvent(QPaintEvent *)
{
    // Listed thumbnails are asked for when the tile is first drawn.
    if (m_loader && m_thumbnailURL && m_loader->state(*m_thumbnailURL) == ThumbnailLoader::State::none) {
        m_loader->request(*m_thumbnailURL);
        // The tile listens for the end of loading only, so its start has to be picked up here.
        updateWheel();
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect picture = pictureRect();
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(picture), kCornerRadius, kCornerRadius);

    QImage image;
    bool failed = false;
    if (m_thumbnailURL) {
        if (m_loader)
            image = m_loader->image(*m_thumbnailURL);
        // Without a loader no picture can come, so the tile shows the placeholder and doesn't seem
        // to be loading.
        failed = !m_loader || m_loader->state(*m_thumbnailURL) == ThumbnailLoader::State::failed;
    } else {
        image = CoverView::decodeImage(m_cover);
    }

    painter.save();
    painter.setClipPath(rounded);
    painter.fillRect(picture, Colors::quaternary(palette()));
    if (!image.isNull()) {
        // The image covers the whole square and the clip cuts off the rest: 300 by 200 in a square
        // of 180 is drawn 270 by 180, losing 45 on each side.
        const QSize scaled = image.size().scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRect(picture.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled), image);
    } else if (failed || !m_thumbnailURL) {
        // While a picture is still loading neither branch applies, leaving the plain fill under
        // the wheel. The placeholder is a fifth of the picture, 36 for 180, but at least 16.
        const int side = qMax(16, picture.width() / 5);
        painter.drawPixmap(picture.center() - QPoint(side / 2, side / 2),
                           Icons::pixmap(QString::fromLatin1(m_thumbnailURL ? "photo" : "opticaldisc"),
                                         QSize(side, side), Colors::secondary(palette()), devicePixelRatioF()));
    }
    // Lifts the clip, which would otherwise cut off the focus line and the caption, both drawn
    // outside the picture.
    painter.restore();

    if (isChecked()) {
        QPen outline(Colors::accent(palette()), kOutlineWidth);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        // A pen paints to both sides of its path, so the path moves inward by half the pen's width
        // to keep the outline on the picture. The radius shrinks with it to follow the same
        // corner.
        const qreal inset = kOutlineWidth / 2;
        painter.drawRoundedRect(QRectF(picture).adjusted(inset, inset, -inset, -inset), kCornerRadius - inset,
                                kCornerRadius - inset);
    } else {
        // The faint edge every cover has.
        painter.setPen(QPen(Colors::quaternary(palette()), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
    }
    // Both branches above leave the brush empty, so this rectangle doesn't fill over the picture.
    if (hasFocus()) {
        painter.setPen(QPen(Colors::withOpacity(Colors::accent(palette()), 0.5), 1, Qt::DashLine));
        painter.drawRoundedRect(QRectF(picture).adjusted(-2, -2, 2, 2), kCornerRadius, kCornerRadius);
    }

    const QFont captionFont = Typography::font(Typography::Style::Caption, font());
    painter.setFont(captionFont);
    painter.setPen(Colors::secondary(palette()));
    const QFontMetrics metrics(captionFont);
    // QRect's bottom() is the last row inside the rectangle, hence the 1: a picture 180 high ends
    // at 179. The caption has the tile's full width even where the picture is narrower.
    const QRect captionRect(0, picture.bottom() + 1 + kSpacing, width(), metrics.height());
    drawElidedLine(painter, captionRect, Qt::AlignHCenter | Qt::AlignVCenter, text());
}

} // namespace ripwell
