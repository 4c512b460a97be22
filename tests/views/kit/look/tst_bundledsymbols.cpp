#include "views/kit/look/Icons.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTest>

using namespace ripwell;

// A desktop whose icon theme isn't installed (or has none of the names): every symbol the views
// use must still draw, from the program's own drawings.
class TestBundledSymbols : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Set before the first icon is made: the icons are cached for the whole run.
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(QStringLiteral("no-such-theme"));
        QIcon::setFallbackThemeName(QStringLiteral("no-such-theme-either"));
        QVERIFY(!QIcon::hasThemeIcon(QStringLiteral("media-eject-symbolic")));
    }

    void everySymbolDrawsWithoutATheme_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const QString &symbol : Icons::symbols())
            QTest::newRow(qPrintable(symbol)) << symbol;
    }

    void everySymbolDrawsWithoutATheme()
    {
        QFETCH(QString, symbol);
        const QIcon icon = Icons::get(symbol);
        QVERIFY(!icon.isNull());
        for (int side : {9, 16, 32}) {
            const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
            int drawn = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    drawn += qAlpha(image.pixel(x, y)) >= 128 ? 1 : 0;
            }
            // Some ink, and not a filled square: a symbol, not a blank or a placeholder block.
            QVERIFY2(drawn >= side / 2, qPrintable(QStringLiteral("%1 px: %2 pixels drawn").arg(side).arg(drawn)));
            QVERIFY2(drawn < side * side * 9 / 10, qPrintable(QStringLiteral("%1 px: filled").arg(side)));
        }
    }
};

QTEST_MAIN(TestBundledSymbols)
#include "tst_bundledsymbols.moc"
