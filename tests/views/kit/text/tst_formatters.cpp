/*
 * Checks the text and font helpers by their results alone, without a window: durations as short
 * text, tooltips that keep markup characters literal, and type styles scaled from a base font. The
 * font tests come in pairs, as a QFont holds its size either in pixels or in points.
 */
#include "views/kit/text/Formatters.h"
#include "views/kit/text/Typography.h"

#include <QTest>
#include <QTextDocument>

#include <limits>

using namespace ripwell;

class TestFormatters : public QObject {
    Q_OBJECT

private slots:
    void shortDuration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("hours and minutes") << 3929.0 << QStringLiteral("1 hr, 5 min");
        QTest::newRow("minutes and seconds") << 123.0 << QStringLiteral("2 min, 3 sec");
        QTest::newRow("seconds only") << 45.0 << QStringLiteral("45 sec");
        QTest::newRow("whole minutes") << 120.0 << QStringLiteral("2 min");
        QTest::newRow("whole hour") << 3600.0 << QStringLiteral("1 hr");
        // 7259 s is 120.98 minutes, which rounds to 121: 2 hr, 1 min.
        QTest::newRow("seconds dropped from an hour on") << 7259.0 << QStringLiteral("2 hr, 1 min");
        // The first second that rounds up: 3930 s is 65.5 minutes and gives 66, while 3929 s above
        // still gives 65.
        QTest::newRow("minutes round to nearest") << 3930.0 << QStringLiteral("1 hr, 6 min");
        QTest::newRow("seconds round to nearest") << 59.6 << QStringLiteral("1 min");
        // Rounded to 3600 s before the units are chosen; otherwise it would read as 60 minutes or
        // as 59 min, 60 sec.
        QTest::newRow("just under an hour becomes one") << 3599.7 << QStringLiteral("1 hr");
        QTest::newRow("many hours") << 100.0 * 3600 << QStringLiteral("100 hr");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0 sec");
        // What isn't a duration gives an empty text, unlike zero, which reads "0 sec".
        QTest::newRow("negative") << -5.0 << QString();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << QString();
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QString();
    }

    void shortDuration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatShortDuration(seconds), text);
    }

    void toolTipShowsTextAsIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << QStringLiteral("<b>Bold</b> & <i>Loud</i>");
        // Unescaped, this would show as "Rock & Roll", so the ampersand of an existing entity
        // needs escaping too.
        QTest::newRow("entity") << QStringLiteral("Rock &amp; Roll");
        QTest::newRow("plain") << QStringLiteral("Songs for a Long Winter");
        // Taken as markup, `<Various>` would be an unknown tag and vanish from the path.
        QTest::newRow("path") << QStringLiteral("/media/music/<Various>/cover.jpg");
    }

    void toolTipShowsTextAsIs()
    {
        QFETCH(QString, text);
        // Tooltips are drawn as rich text whenever they look like markup; what the user reads
        // must be the original characters.
        QTextDocument document;
        // `setHtml` reads its input as rich text whatever it looks like, so plain text goes
        // through the same test.
        document.setHtml(plainToolTip(text));
        QCOMPARE(document.toPlainText(), text);
    }

    // Qt shows no tooltip for an empty text; markup wrapped around nothing would bring up an empty
    // box.
    void emptyToolTipStaysEmpty() { QVERIFY(plainToolTip(QString()).isEmpty()); }

    void stylesScaleFontsGivenInPixels()
    {
        // The user (or the gallery) may set the application font in pixels, which leaves no point
        // size to scale.
        QFont base(QStringLiteral("DejaVu Sans"));
        base.setPixelSize(20);
        // Title is 1.6 times the base, here 20 to 32 pixels and below 10 to 16 points.
        QCOMPARE(Typography::font(Typography::Style::Title, base).pixelSize(), 32);
        QCOMPARE(Typography::font(Typography::Style::Caption2, base).pixelSize(), 15);
        // The 26 isn't taken as pixels: it scales with the base, here to twice its 20.
        QCOMPARE(Typography::sized(26, QFont::Light, base).pixelSize(), 40);
        QCOMPARE(Typography::sized(26, QFont::Light, base).weight(), QFont::Light);
    }

    void stylesScaleFontsGivenInPoints()
    {
        QFont base(QStringLiteral("DejaVu Sans"));
        base.setPointSizeF(10);
        QCOMPARE(Typography::font(Typography::Style::Title, base).pointSizeF(), 16.0);
        QCOMPARE(Typography::font(Typography::Style::Body, base).pointSizeF(), 10.0);
        QVERIFY(Typography::font(Typography::Style::Headline, base).weight() > QFont::Normal);
    }
};

QTEST_MAIN(TestFormatters)
#include "tst_formatters.moc"
