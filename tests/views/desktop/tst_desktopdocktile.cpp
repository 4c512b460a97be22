#include "views/desktop/DesktopDockTile.h"

#include "support/DockConditions.h"

#include "platform/Alerts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QtTest>

#include <cmath>

using namespace ripwell;

namespace {

using Conditions = testsupport::DockConditions;
using testsupport::environmentOf;

QIcon plainIcon()
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // A black left half, so a turned middle shows in the pixels.
    QPainter painter(&image);
    painter.fillRect(0, 0, 64, 128, Qt::black);
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

QImage drawn(const DockTileView &view)
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintDockTileView(painter, QRectF(0, 0, 128, 128), plainIcon(), view);
    painter.end();
    return image;
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
        && std::abs(a.blue() - b.blue()) < 12;
}

} // namespace

// Listens for launcher updates on the bus, as a dock would.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QList<std::pair<QString, QVariantMap>> updates;
public slots:
    void Update(const QString &appUri, const QVariantMap &properties) { updates.append({appUri, properties}); }
};

class TestDesktopDockTile : public QObject {
    Q_OBJECT

private slots:
    void drawingShowsBarTurnAndBadge()
    {
        const QColor accent = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
        // The bar's middle row, 0.16 of the height above the bottom, 0.09 high.
        const int barY = int(128 - 0.16 * 128 - 0.045 * 128);

        DockTileView half;
        half.fraction = 0.5;
        const QImage bar = drawn(half);
        QVERIFY(near(bar.pixelColor(int(0.15 * 128 + 0.7 * 128 * 0.25), barY), accent));
        QVERIFY(!near(bar.pixelColor(int(0.15 * 128 + 0.7 * 128 * 0.75), barY), accent));

        DockTileView empty;
        empty.fraction = 0.0;
        // Even at 0 % a dot one bar high is filled.
        QVERIFY(near(drawn(empty).pixelColor(int(0.15 * 128 + 0.045 * 128), barY), accent));

        // Half a turn swaps the black and white halves inside the round middle only.
        DockTileView turned;
        turned.angle = -3.14159265358979323846;
        const QImage turnedImage = drawn(turned);
        QCOMPARE(turnedImage.pixelColor(44, 64), QColor(Qt::white));
        QCOMPARE(turnedImage.pixelColor(84, 64), QColor(Qt::black));
        QCOMPARE(turnedImage.pixelColor(4, 64), QColor(Qt::black));

        // The play badge: an accent disc with a white rim in the lower right corner, and never
        // together with the bar.
        DockTileView playing;
        playing.showsPlayBadge = true;
        const QImage badge = drawn(playing);
        const double d = 0.4 * 128, m = 0.07 * 128;
        const QPointF centre(128 - m - d / 2, 128 - m - d / 2);
        QVERIFY(near(badge.pixelColor(int(centre.x()), int(centre.y() - 0.3 * d)), accent));
        QCOMPARE(badge.pixelColor(int(centre.x()), int(centre.y() - 0.48 * d)), QColor(Qt::white));
        playing.fraction = 0.0;
        QVERIFY(!near(drawn(playing).pixelColor(int(centre.x()), int(centre.y() - 0.3 * d)), accent));
    }

    void launcherEntryFollowsTheRip()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "needs a session bus (run the tests under dbus-run-session)");
        QDBusConnection dock = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dock"));
        LauncherListener listener;
        // Only this process's own updates: other tests on the bus may be ripping at the same time.
        QVERIFY(dock.connect(bus.baseService(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                             QStringLiteral("Update"), &listener, SLOT(Update(QString, QVariantMap))));

        Conditions conditions;
        DesktopDockTile tile;
        DockStatus status(tile, environmentOf(conditions));
        status.setProgress(0.25);
        status.spinTick(); // a turn changes the picture, not the launcher
        status.setProgress(0.5);
        status.finish(false, 2);
        status.reset();

        QTRY_COMPARE(listener.updates.size(), 5);
        QCOMPARE(listener.updates[0].first, QStringLiteral("application://com.vantrel.Ripwell.desktop"));
        QCOMPARE(listener.updates[0].second.value(QStringLiteral("progress")).toDouble(), 0.25);
        QCOMPARE(listener.updates[0].second.value(QStringLiteral("progress-visible")).toBool(), true);
        QCOMPARE(listener.updates[1].second.value(QStringLiteral("progress")).toDouble(), 0.5);
        // The finish first clears the bar, then marks the failures.
        QCOMPARE(listener.updates[2].second.value(QStringLiteral("progress-visible")).toBool(), false);
        QCOMPARE(listener.updates[2].second.value(QStringLiteral("urgent")).toBool(), false);
        QCOMPARE(listener.updates[3].second.value(QStringLiteral("urgent")).toBool(), true);
        QCOMPARE(listener.updates[4].second.value(QStringLiteral("urgent")).toBool(), false);
        QDBusConnection::disconnectFromBus(QStringLiteral("dock"));
    }

    void desktopTilePaintsTheBadgeAndRestoresTheIcon()
    {
        const QIcon original = plainIcon();
        QGuiApplication::setWindowIcon(original);
        const qint64 originalKey = QGuiApplication::windowIcon().cacheKey();
        Conditions conditions;
        DesktopDockTile tile;
        DockStatus status(tile, environmentOf(conditions));

        status.setProgress(0.5);
        QVERIFY(QGuiApplication::windowIcon().cacheKey() != originalKey);
        // Alerts keep the program's own icon, not a percentage that would stand still in them.
        QCOMPARE(alertIcon().cacheKey(), originalKey);
        status.finish(false, 0);
        const QImage withBadge = QGuiApplication::windowIcon().pixmap(128, 128).toImage();
        // The badge's red mark in the upper right corner.
        const QColor mark = withBadge.pixelColor(120, 20);
        QVERIFY(mark.red() > 200 && mark.green() < 100);
        status.reset();
        QCOMPARE(QGuiApplication::windowIcon().cacheKey(), originalKey);
        QCOMPARE(alertIcon().cacheKey(), originalKey);
    }
};

QTEST_MAIN(TestDesktopDockTile)
#include "tst_desktopdocktile.moc"
