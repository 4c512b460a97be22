/*
 * Paints progress, a play badge or a label over the program's icon and shows the result in the
 * tray, or as the window icon without one. The setters only store their values; display() sends
 * the state to the launcher entry, renders the picture and passes it to showIcon(). Once neither a
 * view nor a label is left, display() puts back the plain icon it saved before the first painted
 * one.
 */
#include "views/desktop/DesktopDockTile.h"

#include "engine/AppName.h"

#include "platform/Alerts.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace ripwell {

namespace {

constexpr double kTwoPi = 2 * 3.14159265358979323846;
// The tile is laid out for a 128-point icon; fixed sizes in points scale with the tile.
constexpr double kReferenceTileSize = 128;
constexpr int kDesktopTilePixels = 128;

QColor accentColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

// The launcher's desktop entry, as the launcher protocol names it.
QString launcherAppUri()
{
    QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty())
        name = appDesktopId();
    if (!name.endsWith(QLatin1String(".desktop")))
        name += QLatin1String(".desktop");
    return QStringLiteral("application://") + name;
}

// Expects a fraction no greater than 1, as only the lower end is bounded. In a 128-pixel square
// the track is 89.6 wide and 11.52 high, with its left edge at 19.2 and its top at 96.
void drawProgressBar(QPainter &painter, const QRectF &bounds, double fraction)
{
    const double width = bounds.width();
    const double height = bounds.height();
    const double barHeight = 0.09 * height;
    const double radius = barHeight / 2;
    const double trackWidth = width - 2 * 0.15 * width;
    // 0.16 of the height above the bottom edge.
    const QRectF track(bounds.left() + 0.15 * width, bounds.bottom() - 0.16 * height - barHeight, trackWidth,
                       barHeight);
    const double grow = 2 * width / kReferenceTileSize;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.65 * 255)));
    painter.drawRoundedRect(track.adjusted(-grow, -grow, grow, grow), grow + radius, grow + radius);
    painter.setBrush(QColor(255, 255, 255, int(0.25 * 255)));
    painter.drawRoundedRect(track, radius, radius);
    // Even 0 % shows a round dot one bar high.
    painter.setBrush(accentColor());
    // At that size the fill outgrows the dot only above about 13 % (11.52 / 89.6).
    painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(std::max(barHeight, trackWidth * fraction), barHeight)),
                            radius, radius);
    painter.restore();
}

void drawPlayBadge(QPainter &painter, const QRectF &bounds)
{
    const double width = bounds.width();
    const double diameter = 0.4 * width;
    const double margin = 0.07 * width;
    const QRectF disc(bounds.right() - diameter - margin, bounds.bottom() - margin - diameter, diameter, diameter);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A soft shadow under the white disc: rings fading out to the blur radius, a little lower.
    const double blur = 0.03 * width;
    const QRectF shadow = disc.translated(0, 0.012 * width);
    constexpr int steps = 6;
    // The rings overlap, so the shadow darkens inward: each has alpha 17 of 255, and where all six
    // lie on one another they cover about a third.
    for (int i = steps; i >= 1; --i) {
        const double spread = blur * i / steps;
        painter.setBrush(QColor(0, 0, 0, int(0.4 * 255 / steps)));
        painter.drawEllipse(shadow.adjusted(-spread, -spread, spread, spread));
    }
    painter.setBrush(Qt::white);
    painter.drawEllipse(disc);

    painter.setBrush(accentColor());
    const double inset = 0.07 * diameter;
    painter.drawEllipse(disc.adjusted(inset, inset, -inset, -inset));

    const double size = 0.36 * diameter;
    // A triangle's weight lies toward its flat side, so it is moved slightly right to look centred
    // in the disc.
    const QPointF centre(disc.center().x() + 0.09 * size, disc.center().y());
    QPainterPath triangle;
    triangle.moveTo(centre.x() - 0.5 * size, centre.y() - 0.58 * size);
    triangle.lineTo(centre.x() - 0.5 * size, centre.y() + 0.58 * size);
    triangle.lineTo(centre.x() + 0.5 * size, centre.y());
    triangle.closeSubpath();
    QPen pen(Qt::white, 0.16 * size);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::white);
    painter.drawPath(triangle);
    painter.restore();
}

} // namespace

// --- DockTileView -------------------------------------------------------------------------------

void paintDockTileView(QPainter &painter, const QRectF &bounds, const QIcon &icon, const DockTileView &view)
{
    const QSize pixels = bounds.size().toSize();
    // An icon may give a smaller pixmap than asked for; drawing its whole rectangle into `bounds`
    // scales it up. Without an icon the bar or badge is still painted.
    const QPixmap image = icon.isNull() ? QPixmap() : icon.pixmap(pixels);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image.isNull())
        painter.drawPixmap(bounds, image, QRectF(image.rect()));

    if (view.angle != 0 && !image.isNull()) {
        // Only the round middle of the icon turns; the rest stays still.
        const QPointF centre = bounds.center();
        const double radius = bounds.width() * 85.0 / 256.0;
        painter.save();
        QPainterPath circle;
        circle.addEllipse(centre, radius, radius);
        painter.setClipPath(circle);
        // Rotation turns about the origin, so the centre is moved there and back. An angle of -π/2
        // becomes +90 degrees, a quarter turn clockwise on screen.
        painter.translate(centre);
        // The angle counts clockwise as negative, with y growing upward; the painter's y grows down.
        painter.rotate(-view.angle * 180.0 / (kTwoPi / 2));
        painter.translate(-centre);
        painter.drawPixmap(bounds, image, QRectF(image.rect()));
        painter.restore();
    }

    // The fraction is optional, so a present 0 still draws the bar, and a bar takes the place of
    // the play badge.
    if (view.fraction)
        drawProgressBar(painter, bounds, *view.fraction);
    else if (view.showsPlayBadge)
        drawPlayBadge(painter, bounds);
}

// --- DesktopDockTile ----------------------------------------------------------------------------

DesktopDockTile::DesktopDockTile() : m_launcher(launcherAppUri())
{
    // Asked only once: without a tray at this moment m_tray stays null and showIcon() uses the
    // window icon from then on.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<QSystemTrayIcon>(QGuiApplication::windowIcon());
        m_tray->setToolTip(QGuiApplication::applicationDisplayName());
        m_tray->show();
    }
}

// Defined here because the header only forward-declares QSystemTrayIcon, and unique_ptr needs the
// full type to delete it.
DesktopDockTile::~DesktopDockTile() = default;

QSize DesktopDockTile::size() const
{
    return {kDesktopTilePixels, kDesktopTilePixels};
}

void DesktopDockTile::setContentView(const DockTileView *view)
{
    // Only the pointer is kept, so the view must stay alive until it is replaced or cleared.
    // Nothing is repainted before display().
    m_view = view;
}

QSystemTrayIcon *DesktopDockTile::trayIcon() const
{
    return m_tray.get();
}

QImage DesktopDockTile::render(const DockTileView *view, const QString &badgeLabel, const QIcon &icon, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRectF bounds(0, 0, pixels, pixels);
    if (view) {
        paintDockTileView(painter, bounds, icon, *view);
    } else if (!icon.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap plain = icon.pixmap(QSize(pixels, pixels));
        painter.drawPixmap(bounds, plain, QRectF(plain.rect()));
    }
    if (!badgeLabel.isEmpty()) {
        // The badge label as a red mark in the upper right corner, as docks draw it.
        QFont font = QGuiApplication::font();
        font.setBold(true);
        font.setPixelSize(std::max(1, int(0.26 * pixels)));
        const QFontMetricsF metrics(font);
        const double height = 0.4 * pixels;
        // At 128 pixels the mark is 51.2 high. A label 12 wide needs 37.6 with padding and is
        // widened to 51.2, a circle; a long label stops at the full 128.
        const double width =
            std::min(double(pixels), std::max(height, metrics.horizontalAdvance(badgeLabel) + 0.2 * pixels));
        const QRectF mark(pixels - width, 0, width, height);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xE0, 0x3E, 0x3E));
        painter.drawRoundedRect(mark, height / 2, height / 2);
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(mark, Qt::AlignCenter, badgeLabel);
    }
    painter.end();
    return image;
}

void DesktopDockTile::display()
{
    // Comes before the early return below, so the launcher also learns that progress or the "!"
    // has gone.
    m_launcher.update(
        LauncherEntry::State{m_view ? m_view->fraction : std::nullopt, m_badgeLabel == QLatin1String("!")});

    if (!m_view && m_badgeLabel.isEmpty()) {
        // Restores once; while no picture has been painted, the icon is left alone.
        if (m_showsCustomIcon) {
            showIcon(m_plainIcon);
            setAlertIcon(QIcon());
            m_showsCustomIcon = false;
        }
        return;
    }
    if (!m_showsCustomIcon) {
        // Saved only on the change from plain to painted. Without a tray the window icon is itself
        // replaced by the picture, so reading it on every call would paint one bar over another.
        m_plainIcon = QGuiApplication::windowIcon();
        // Alerts go on showing the program's icon, not a progress that stands still in them.
        setAlertIcon(m_plainIcon);
        m_showsCustomIcon = true;
    }
    showIcon(QIcon(QPixmap::fromImage(render(m_view, m_badgeLabel, m_plainIcon, kDesktopTilePixels))));
}

void DesktopDockTile::showIcon(const QIcon &icon)
{
    if (m_tray)
        m_tray->setIcon(icon);
    else
        QApplication::setWindowIcon(icon);
}

} // namespace ripwell
