#include "views/kit/look/Colors.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/text/PlainWidgets.h"
#include "views/kit/look/SegmentButton.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QTest>

using namespace ripwell;

namespace {

QPalette paletteOn(const QColor &window, const QColor &text, const QColor &base)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

QPalette light()
{
    return paletteOn(QColor(0xef, 0xef, 0xef), Qt::black, Qt::white);
}
QPalette dark()
{
    return paletteOn(QColor(0x2a, 0x2e, 0x32), QColor(0xfc, 0xfc, 0xfc), QColor(0x1b, 0x1e, 0x20));
}

// The colour of `image` that stands out most from `background`: the ink of the text drawn on it.
QColor strongestInk(const QImage &image, const QColor &background)
{
    QColor ink = background;
    qreal best = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor seen = QColor::fromRgb(image.pixel(x, y));
            const qreal ratio = Colors::contrastRatio(seen, background);
            if (ratio > best) {
                best = ratio;
                ink = seen;
            }
        }
    }
    return ink;
}

} // namespace

class TestColors : public QObject {
    Q_OBJECT

private slots:
    void contrastRatio()
    {
        QCOMPARE(qRound(Colors::contrastRatio(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(Colors::contrastRatio(Qt::white, Qt::white), 1.0);
        // The sRGB reference: mid grey #777 on white is just under 4.5:1.
        QVERIFY(Colors::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white) < 4.5);
        QVERIFY(Colors::contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white) >= 4.5);
        // A translucent colour counts as it shows on the background.
        QCOMPARE(Colors::contrastRatio(QColor(0, 0, 0, 0), Qt::white), 1.0);
    }

    // The state colours and the stand-in hint read as body text on the window colour of light
    // and dark palettes, and keep their hue.
    void stateColoursReachBodyTextContrast_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QString>("name");
        for (const auto &[paletteName, palette] : {std::pair{"light", light()}, std::pair{"dark", dark()}}) {
            for (const char *name : {"green", "orange", "red", "yellow", "hint"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(paletteName), QLatin1String(name))))
                    << palette << QString::fromLatin1(name);
        }
    }
    void stateColoursReachBodyTextContrast()
    {
        QFETCH(QPalette, palette);
        QFETCH(QString, name);
        QColor color;
        QColor background = palette.color(QPalette::Window);
        int hue = -1;
        if (name == QLatin1String("green")) {
            color = Colors::green(palette);
            hue = 134;
        } else if (name == QLatin1String("orange")) {
            color = Colors::orange(palette);
            hue = 34;
        } else if (name == QLatin1String("red")) {
            color = Colors::red(palette);
            hue = 0;
        } else if (name == QLatin1String("yellow")) {
            color = Colors::yellow(palette);
            hue = 47;
        } else {
            color = Colors::readableSecondary(palette, QPalette::Base);
            background = palette.color(QPalette::Base);
        }
        const qreal ratio = Colors::contrastRatio(color, background);
        QVERIFY2(
            ratio >= Colors::kTextContrast,
            qPrintable(QStringLiteral("%1 on %2: %3:1").arg(color.name(), background.name()).arg(ratio, 0, 'f', 2)));
        if (hue >= 0) {
            const int seen = color.hsvHue();
            QVERIFY2(qMin(qAbs(seen - hue), 360 - qAbs(seen - hue)) <= 8, qPrintable(color.name()));
        }
    }

    // Secondary text, the state colours and links read on each surface text sits on (window,
    // fields, panels and cards tinted from the window), also where a dark scheme's fields are
    // lighter than its window; secondary text still reads fainter than primary text.
    void textReadsOnEverySurface_data()
    {
        QTest::addColumn<QPalette>("palette");
        QPalette lighterBase = dark();
        lighterBase.setColor(QPalette::Base, QColor(0x3b, 0x40, 0x45));
        QPalette greyWindow = light();
        greyWindow.setColor(QPalette::Window, QColor(0xde, 0xde, 0xde));
        QTest::newRow("light") << light();
        QTest::newRow("dark") << dark();
        QTest::newRow("dark, lighter fields") << lighterBase;
        QTest::newRow("light, grey window") << greyWindow;
    }
    void textReadsOnEverySurface()
    {
        QFETCH(QPalette, palette);
        const QColor window = palette.color(QPalette::Window);
        const QColor panel = QColor::fromRgbF(
            float(window.redF() + (palette.color(QPalette::WindowText).redF() - window.redF()) * Colors::kDeepestTint),
            float(window.greenF()
                  + (palette.color(QPalette::WindowText).greenF() - window.greenF()) * Colors::kDeepestTint),
            float(window.blueF()
                  + (palette.color(QPalette::WindowText).blueF() - window.blueF()) * Colors::kDeepestTint));
        const QList<std::pair<const char *, QColor>> texts = {
            {"secondary", Colors::secondary(palette)}, {"green", Colors::green(palette)},
            {"orange", Colors::orange(palette)},       {"red", Colors::red(palette)},
            {"link", Colors::link(palette)},
        };
        for (const QColor &surface : {window, palette.color(QPalette::Base), panel}) {
            for (const auto &[name, color] : texts) {
                const qreal ratio = Colors::contrastRatio(color, surface);
                QVERIFY2(ratio >= Colors::kTextContrast,
                         qPrintable(QStringLiteral("%1 %2 on %3: %4:1")
                                        .arg(QLatin1String(name), color.name(QColor::HexArgb), surface.name())
                                        .arg(ratio, 0, 'f', 2)));
            }
            QVERIFY(Colors::contrastRatio(Colors::secondary(palette), surface)
                    < Colors::contrastRatio(Colors::primary(palette), surface));
        }
    }

    // A link is drawn in the scheme's link colour and reads on the window, even where the
    // highlight is too dark to (a dark accent on a dark scheme) or too pale (on a light one).
    void linksReadInTheLinkColour_data()
    {
        QTest::addColumn<QPalette>("palette");
        QPalette darkAccent = dark();
        darkAccent.setColor(QPalette::Highlight, QColor(0x1a, 0x3e, 0x6e));
        darkAccent.setColor(QPalette::Link, QColor(0x62, 0xa0, 0xea));
        QPalette paleAccent = light();
        paleAccent.setColor(QPalette::Highlight, QColor(0x99, 0xc1, 0xf1));
        paleAccent.setColor(QPalette::Link, QColor(0x1a, 0x5f, 0xb4));
        QTest::newRow("dark accent on dark") << darkAccent;
        QTest::newRow("pale accent on light") << paleAccent;
    }
    void linksReadInTheLinkColour()
    {
        QFETCH(QPalette, palette);
        ElidedLinkButton link(QStringLiteral("Music Folder"));
        link.setPalette(palette);
        link.setAutoFillBackground(true);
        link.resize(link.sizeHint());
        const QColor window = palette.color(QPalette::Window);
        const QColor ink = strongestInk(link.grab().toImage().convertToFormat(QImage::Format_RGB32), window);
        const qreal ratio = Colors::contrastRatio(ink, window);
        QVERIFY2(ratio >= Colors::kTextContrast,
                 qPrintable(QStringLiteral("%1 on %2: %3:1").arg(ink.name(), window.name()).arg(ratio, 0, 'f', 2)));
        const int hue = palette.color(QPalette::Link).hsvHue();
        QVERIFY2(qMin(qAbs(ink.hsvHue() - hue), 360 - qAbs(ink.hsvHue() - hue)) <= 10, qPrintable(ink.name()));
    }

    // A screen's main action filled with the accent loses it while disabled, in light and dark
    // schemes: the grey fill of a disabled segment, far less saturated than the accent.
    void disabledAccentButtonLooksDisabled_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << light();
        QTest::newRow("dark") << dark();
    }
    void disabledAccentButtonLooksDisabled()
    {
        QFETCH(QPalette, palette);
        QWidget screen;
        screen.setPalette(palette);
        auto &button = *new QPushButton(QStringLiteral("Rip CD"), &screen);
        makeProminent(&button);
        button.resize(120, 30);
        // Beside the text, inside the rounded frame.
        const auto fill = [&] {
            return QColor::fromRgb(button.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(8, 15));
        };
        const QColor accent = palette.color(QPalette::Highlight);
        const QColor enabled = fill();
        QVERIFY2(qAbs(enabled.hsvHue() - accent.hsvHue()) <= 8 && enabled.hsvSaturation() > 100,
                 qPrintable(enabled.name()));
        button.setEnabled(false);
        const QColor disabled = fill();
        QVERIFY2(disabled.hsvSaturation() < accent.hsvSaturation() / 2, qPrintable(disabled.name()));
        QCOMPARE(disabled.name(), SegmentButton::checkedFill(palette, false).name());
    }

    // The checked segment of a segmented control is filled with the highlight, in dark palettes too.
    void checkedSegmentShowsTheHighlight_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << light();
        QTest::newRow("dark") << dark();
    }
    void checkedSegmentShowsTheHighlight()
    {
        QFETCH(QPalette, palette);
        SegmentButton checked(QStringLiteral("VBR"));
        SegmentButton unchecked(QStringLiteral("CBR"));
        checked.setChecked(true);
        const QColor accent = palette.color(QPalette::Highlight);
        int filled[2] = {0, 0};
        int i = 0;
        for (SegmentButton *button : {&checked, &unchecked}) {
            button->setPalette(palette);
            button->resize(60, 24);
            const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor seen = QColor::fromRgb(image.pixel(x, y));
                    filled[i] += qAbs(seen.red() - accent.red()) + qAbs(seen.green() - accent.green())
                            + qAbs(seen.blue() - accent.blue())
                        < 24;
                }
            }
            ++i;
        }
        QVERIFY2(filled[0] > 60 * 24 / 2, qPrintable(QString::number(filled[0])));
        QCOMPARE(filled[1], 0);
        // Disabled, the choice still shows, without the accent.
        QVERIFY(SegmentButton::checkedFill(palette, false) != accent);
        QVERIFY(
            Colors::contrastRatio(SegmentButton::checkedText(palette, true), SegmentButton::checkedFill(palette, true))
            >= 2);
    }
};

QTEST_MAIN(TestColors)
#include "tst_colors.moc"
