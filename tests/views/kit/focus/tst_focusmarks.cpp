// The focus ring stands out from the control's face and from the window round it, in light and dark
// schemes with light, mid-tone and dark accents: worked out from the colours, then seen in what the
// program's style paints over a button that takes the focus.

#include "support/Pixels.h"
#include "support/SchemeFiles.h"
#include "views/kit/look/Colors.h"
#include "views/kit/focus/FocusMarks.h"
#include "views/kit/focus/FocusStyle.h"
#include "views/kit/text/PlainWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPalette>
#include <QPixmapCache>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <QTest>

using namespace ripwell;

namespace {

struct Scheme {
    const char *name;
    QColor window;
    QColor button;
    QColor base;
    QColor text;
    QColor accent;
};

// Schemes as desktops ship them, and the corners that are hard for a ring: an accent about as
// light as the window's text, one about as dark as the window, one as light as the window.
const Scheme kSchemes[] = {
    {"light, blue accent", QColor(0xef, 0xef, 0xef), QColor(0xef, 0xef, 0xef), Qt::white, Qt::black,
     QColor(0x35, 0x84, 0xe4)},
    {"light, light accent", QColor(0xef, 0xef, 0xef), QColor(0xf6, 0xf6, 0xf6), Qt::white, Qt::black,
     QColor(0x3d, 0xae, 0xe9)},
    {"dark, light accent", QColor(0x2a, 0x2e, 0x32), QColor(0x31, 0x36, 0x3b), QColor(0x1b, 0x1e, 0x20),
     QColor(0xfc, 0xfc, 0xfc), QColor(0x3d, 0xae, 0xe9)},
    {"dark, blue accent", QColor(0x24, 0x24, 0x24), QColor(0x30, 0x30, 0x30), QColor(0x1e, 0x1e, 0x1e), Qt::white,
     QColor(0x35, 0x84, 0xe4)},
    {"darker, dark accent", QColor(0x35, 0x35, 0x35), QColor(0x42, 0x42, 0x45), QColor(0x2a, 0x2a, 0x2a),
     QColor(0xdc, 0xdc, 0xdc), QColor(0x12, 0x60, 0x8a)},
    {"dark, pale accent", QColor(0x20, 0x23, 0x26), QColor(0x29, 0x2c, 0x30), QColor(0x14, 0x16, 0x18),
     QColor(0xfc, 0xfc, 0xfc), QColor(0xa8, 0xd8, 0xf0)},
    {"high contrast", Qt::black, Qt::black, Qt::black, Qt::white, QColor(0xff, 0xff, 0x00)},
    {"light, dark window", QColor(0xd6, 0xd2, 0xd0), QColor(0xc0, 0xbc, 0xb8), Qt::white, QColor(0x20, 0x20, 0x20),
     QColor(0x8e, 0x44, 0xad)},
};

// A window with a "Back" button and, after it, a control of `kind` ("button", "default button",
// "pop-up" or "checked toggle"), shown and active. False when the window could not be shown.
bool showBesideAnother(QWidget &window, const QString &kind, QPushButton **other, QWidget **control)
{
    auto *layout = new QHBoxLayout(&window);
    *other = new QPushButton(QStringLiteral("Back"), &window);
    layout->addWidget(*other);
    if (kind == QLatin1String("button") || kind == QLatin1String("default button")) {
        auto *button = new QPushButton(QStringLiteral("Continue"), &window);
        button->setDefault(kind == QLatin1String("default button"));
        *control = button;
    } else if (kind == QLatin1String("pop-up")) {
        auto *combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("MP3"), QStringLiteral("FLAC")});
        *control = combo;
    } else {
        auto *bar = new QToolBar(&window);
        QAction *toggle = bar->addAction(QStringLiteral("Rip Options"));
        toggle->setCheckable(true);
        toggle->setChecked(true);
        bar->widgetForAction(toggle)->setFocusPolicy(Qt::TabFocus);
        layout->addWidget(bar);
        *control = bar->widgetForAction(toggle);
    }
    if ((*control)->parentWidget() == &window)
        layout->addWidget(*control);
    (*control)->setMinimumSize(90, 30);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

QPalette paletteOf(const Scheme &scheme)
{
    QPalette palette = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    palette.setColor(QPalette::Window, scheme.window);
    palette.setColor(QPalette::Button, scheme.button);
    palette.setColor(QPalette::Base, scheme.base);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, scheme.text);
    palette.setColor(QPalette::Highlight, scheme.accent);
    palette.setColor(QPalette::HighlightedText, Colors::luminance(scheme.accent) > 0.4 ? Qt::black : Qt::white);
    return palette;
}

} // namespace

class TestFocusMarks : public QObject {
    Q_OBJECT

private slots:
    void ringStandsOutFromFaceAndWindow_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QColor>("face");
        for (const Scheme &scheme : kSchemes) {
            const QPalette palette = paletteOf(scheme);
            for (const auto &[name, face] : {std::pair{"window", scheme.window}, std::pair{"button", scheme.button},
                                             std::pair{"field", scheme.base}, std::pair{"accent", scheme.accent}})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 face").arg(QLatin1String(scheme.name), name)))
                    << palette << face;
        }
    }

    // Each line of the ring stands out from what it lies on: the outer one as far as asked from
    // the window round the control, the inner one at least 3:1 from the control's face.
    void ringStandsOutFromFaceAndWindow()
    {
        QFETCH(QPalette, palette);
        QFETCH(QColor, face);
        const QColor window = palette.color(QPalette::Window);
        for (const qreal aim : {kFocusMarkContrast, 4.5}) {
            const FocusRingColors ring = focusRingColors(palette, face, window, aim);
            const qreal onWindow = Colors::contrastRatio(ring.outer, window);
            const qreal onFace = Colors::contrastRatio(ring.inner, face);
            QVERIFY2(onWindow >= aim && onFace >= kFocusMarkContrast,
                     qPrintable(QStringLiteral("outer %1 on the window %2: %3:1; inner %4 on the face %5: %6:1")
                                    .arg(ring.outer.name(), window.name())
                                    .arg(onWindow, 0, 'f', 2)
                                    .arg(ring.inner.name(), face.name())
                                    .arg(onFace, 0, 'f', 2)));
        }
    }

    void focusedButtonChangesByAMark_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("accentFill");
        for (const Scheme &scheme : kSchemes) {
            for (const bool accentFill : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                    QLatin1String(scheme.name), accentFill ? "accent-filled button" : "default button")))
                    << paletteOf(scheme) << accentFill;
        }
    }

    // What the style paints: a button taking the focus changes, all along its edge, by 3:1 from
    // what was there, the default button of a step (framed in the accent by the style) and the
    // accent-filled one alike.
    void focusedButtonChangesByAMark()
    {
        QFETCH(QPalette, palette);
        QFETCH(bool, accentFill);
        const QPalette kept = QApplication::palette();
        QApplication::setPalette(palette);
        const auto restore = qScopeGuard([&] { QApplication::setPalette(kept); });
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *other = new QPushButton(QStringLiteral("Back"), &window);
        auto *button = new QPushButton(QStringLiteral("Start Ripping"), &window);
        layout->addWidget(other);
        layout->addWidget(button);
        button->setDefault(true);
        if (accentFill)
            fillWithAccent(button, palette);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus(Qt::TabFocusReason);
        const int changed = testsupport::focusMarkPixels(&window, button, kFocusMarkContrast);
        // At least a line all round the button, inside its frame (2 pixels in, the corners rounded).
        const int perimeter = 2 * (button->width() + button->height()) - 24;
        QVERIFY2(changed >= perimeter,
                 qPrintable(QStringLiteral("%1 pixels change by 3:1, %2 wanted").arg(changed).arg(perimeter)));
    }

    void ringStandsOutFromTheFaceDrawn_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        const QDir folder(testsupport::schemeFilesFolder());
        const QStringList files = folder.entryList({QStringLiteral("*.conf")}, QDir::Files, QDir::Name);
        // Without the theme tool's files there is nothing to walk: a row that says so fails.
        if (files.isEmpty())
            QTest::newRow("no scheme files")
                << folder.filePath(QStringLiteral("darker.conf")) << QStringLiteral("button");
        for (const QString &file : files) {
            for (const char *kind : {"button", "default button", "pop-up", "checked toggle"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(file, QLatin1String(kind))))
                    << folder.filePath(file) << QString::fromLatin1(kind);
        }
    }

    // In each colour scheme the desktop's theme tool ships, read from its own file: the ring's
    // inner line stands 3:1 from the face the style paints under it (a gradient lighter than the
    // palette's button colour, a default button tinted with the highlight, a checked toggle's
    // sunken face), all along it.
    void ringStandsOutFromTheFaceDrawn()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        const std::optional<QPalette> palette = testsupport::paletteFromSchemeFile(file);
        QVERIFY2(palette, qPrintable(file + QStringLiteral(" can't be read (the theme tool's schemes)")));
        const QPalette kept = QApplication::palette();
        QApplication::setPalette(*palette);
        const auto restore = qScopeGuard([&] { QApplication::setPalette(kept); });

        QWidget window;
        QPushButton *other = nullptr;
        QWidget *control = nullptr;
        QVERIFY(showBesideAnother(window, kind, &other, &control));

        other->setFocus(Qt::TabFocusReason);
        const QImage plain = control->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        control->setFocus(Qt::TabFocusReason);
        QVERIFY(control->hasFocus());
        const QImage focused = control->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Along the ring's inner line, two pixels in from the edge, clear of the rounded corners.
        int along = 0;
        int marked = 0;
        qreal weakest = 21;
        const auto look = [&](int x, int y) {
            const qreal ratio =
                Colors::contrastRatio(QColor::fromRgba(plain.pixel(x, y)), QColor::fromRgba(focused.pixel(x, y)));
            ++along;
            marked += ratio >= kFocusMarkContrast;
            weakest = std::min(weakest, ratio);
        };
        for (int y = 6; y < plain.height() - 6; ++y) {
            look(2, y);
            look(plain.width() - 3, y);
        }
        for (int x = 6; x < plain.width() - 6; ++x) {
            look(x, 2);
            look(x, plain.height() - 3);
        }
        QVERIFY2(along > 0 && marked == along,
                 qPrintable(QStringLiteral("%1 of %2 pixels of the inner line change by 3:1, the least by %3:1")
                                .arg(marked)
                                .arg(along)
                                .arg(weakest, 0, 'f', 2)));
    }

    void controlLooksAsBeforeOnceTheFocusLeaves_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"button", "default button", "pop-up", "checked toggle"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    // Measuring the face under the ring draws the control aside; what a style keeps of that
    // drawing must not stand in for the control itself: a pop-up that had the focus once drew
    // without its arrow, as a blank field, from then on.
    void controlLooksAsBeforeOnceTheFocusLeaves()
    {
        QFETCH(QString, kind);
        QPixmapCache::clear();
        QWidget window;
        QPushButton *other = nullptr;
        QWidget *control = nullptr;
        QVERIFY(showBesideAnother(window, kind, &other, &control));

        other->setFocus(Qt::TabFocusReason);
        const QImage before = control->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QTest::keyClick(other, Qt::Key_Tab);
        QVERIFY(control->hasFocus());
        const QImage focused = control->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(focused != before, "the ring was not drawn");
        QTest::keyClick(control, Qt::Key_Backtab);
        QVERIFY(other->hasFocus());
        const QImage after = control->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(after, before);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(new FocusStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    TestFocusMarks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_focusmarks.moc"
