/*
 * Looks icons up by symbol name, draws them to pixmaps and reads the pixels back to see which
 * colour they came out in. The tests share `drawnOnlyIn` as their measure of colour, and the two
 * data functions give a row to each symbol so that a failure names it. One test replaces the
 * application's palette, which the whole process shares, and has to put it back.
 */
#include "views/kit/look/Icons.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTest>

using namespace ripwell;

namespace {

// Every drawn pixel of `pixmap` has the colour `color` (transparency aside), and some are drawn.
bool drawnOnlyIn(const QPixmap &pixmap, const QColor &color)
{
    // ARGB32 isn't premultiplied, so a half-transparent edge pixel keeps its full colour and
    // compares like an opaque one.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Faint edge pixels are left out, as rounding at low alpha distorts their colour. From
            // 128 on, each channel may be 2 off: 248 passes for 250, 247 doesn't.
            if (qAlpha(pixel) < 128)
                continue;
            ++drawn;
            const QColor seen = QColor::fromRgb(pixel);
            if (qAbs(seen.red() - color.red()) > 2 || qAbs(seen.green() - color.green()) > 2
                || qAbs(seen.blue() - color.blue()) > 2)
                return false;
        }
    }
    // An empty or fully transparent pixmap fails here instead of passing for want of a wrong
    // pixel.
    return drawn > 0;
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private slots:
    void everySymbolHasAnIcon_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const QString &symbol : Icons::symbols())
            QTest::newRow(qPrintable(symbol)) << symbol;
    }

    void everySymbolHasAnIcon()
    {
        QFETCH(QString, symbol);
        const QIcon icon = Icons::get(symbol);
        QVERIFY(!icon.isNull());
        for (int side : {16, 24, 48}) {
            const QPixmap pixmap = icon.pixmap(QSize(side, side));
            QVERIFY2(!pixmap.isNull(), qPrintable(QStringLiteral("%1 px").arg(side)));
            QVERIFY(!pixmap.toImage().isNull());
        }
        QVERIFY(drawnOnlyIn(Icons::pixmap(symbol, QSize(32, 32), Qt::red), Qt::red));
    }

    void symbolsTheViewsNameAreKnown_data()
    {
        QTest::addColumn<QString>("symbol");
        // Written out by hand, so that a symbol dropped from `Icons::symbols()` fails here; the
        // test above would merely lose a row.
        for (const char *symbol :
             {"opticaldisc", "eject", "slider.horizontal.3", "externaldrive.badge.plus", "speaker.wave.2.fill", "heart",
              "heart.fill", "tag", "magnifyingglass", "photo", "wifi.exclamationmark", "music.note.list", "folder"})
            QTest::newRow(symbol) << QString::fromLatin1(symbol);
    }

    void symbolsTheViewsNameAreKnown()
    {
        QFETCH(QString, symbol);
        QVERIFY(Icons::symbols().contains(symbol));
    }

    void unknownSymbolIsNull()
    {
        QVERIFY(Icons::get(QStringLiteral("no.such.symbol")).isNull());
        QVERIFY(Icons::pixmap(QStringLiteral("no.such.symbol"), QSize(16, 16), Qt::black).isNull());
    }

    void iconFollowsThePaletteWhenDrawn()
    {
        // Symbols are monochrome drawings; they take the palette's text colour so that they read
        // on light and dark themes alike.
        const QPalette saved = QApplication::palette();
        QPalette dark = saved;
        dark.setColor(QPalette::WindowText, QColor(250, 250, 250));
        // Has to follow the line above, which sets the colour in all groups, Disabled included.
        dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
        QApplication::setPalette(dark);
        const QIcon icon = Icons::get(QStringLiteral("eject"));
        const bool normal = drawnOnlyIn(icon.pixmap(QSize(24, 24), QIcon::Normal), QColor(250, 250, 250));
        const bool disabled = drawnOnlyIn(icon.pixmap(QSize(24, 24), QIcon::Disabled), QColor(120, 120, 120));
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // the dark palette to later tests.
        QApplication::setPalette(saved);
        QVERIFY(normal);
        QVERIFY(disabled);
    }

    void tintedPixmapKeepsSizeAndRatio()
    {
        const QPixmap pixmap = tintedPixmap(Icons::get(QStringLiteral("heart.fill")), QSize(20, 20), Qt::blue, 2.0);
        // `size()` counts device pixels: 20 × 2.0 = 40 a side.
        QCOMPARE(pixmap.size(), QSize(40, 40));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        QVERIFY(drawnOnlyIn(pixmap, Qt::blue));
        QVERIFY(tintedPixmap(QIcon(), QSize(20, 20), Qt::blue).isNull());
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
