/*
 * Checks the kit's text widgets: what they display when room is short, what name assistive tools
 * read, how much width they ask for and what a click does. Expected widths come from font metrics
 * at run time, so most checks follow the font in use instead of fixed pixel counts. Only the test
 * of the idle field shows a window, because that behaviour depends on keyboard focus; the others
 * work on widgets that are never shown. The tests share nothing but the constant path.
 */
#include "views/kit/ButtonRoomStyle.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/EmptyStateWidget.h"
#include "views/kit/FieldStart.h"

#include "views/kit/TabularLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>

#include <cmath>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

using namespace ripwell;

namespace {
// The elision tests look for "/media" at the start and "Winter" at the end, so a changed path must
// keep both or those checks must change with it.
const QString kPath = QStringLiteral("/media/music/CD Rips/The Quiet Orchestra/Songs for a Long Winter");
}

class TestTextWidgets : public QObject {
    Q_OBJECT

private slots:
    void elision_data()
    {
        QTest::addColumn<Qt::TextElideMode>("mode");
        // The two flags say which end of the path survives. Eliding on the right drops the end, on
        // the left the start, and in the middle neither.
        QTest::addColumn<bool>("keepsStart");
        QTest::addColumn<bool>("keepsEnd");
        QTest::newRow("end") << Qt::ElideRight << true << false;
        QTest::newRow("middle") << Qt::ElideMiddle << true << true;
        QTest::newRow("head") << Qt::ElideLeft << false << true;
    }

    void elision()
    {
        QFETCH(Qt::TextElideMode, mode);
        QFETCH(bool, keepsStart);
        QFETCH(bool, keepsEnd);

        ElidedLabel label(kPath);
        label.setElideMode(mode);
        // Half of the text's own width forces elision in whatever font is used, yet leaves room
        // for the short pieces checked at either end.
        label.resize(label.fontMetrics().horizontalAdvance(kPath) / 2, label.sizeHint().height());
        const QString shown = label.displayedText();
        QVERIFY(label.isElided());
        QVERIFY(shown.contains(QStringLiteral("…")));
        QCOMPARE(shown.startsWith(QStringLiteral("/media")), keepsStart);
        QCOMPARE(shown.endsWith(QStringLiteral("Winter")), keepsEnd);

        ElidedLinkButton link(kPath);
        link.setElideMode(mode);
        // Same width as the label, so the button has to shorten the same path under the same
        // conditions.
        link.resize(label.size());
        QCOMPARE(link.displayedText().startsWith(QStringLiteral("/media")), keepsStart);
        QCOMPARE(link.displayedText().endsWith(QStringLiteral("Winter")), keepsEnd);
        QVERIFY(link.isElided());
    }

    // A frameless field reads as a heading until it is edited: a title too long for it ends in
    // "…" with the whole title as its tooltip; one that fits shows as it is; editing shows the
    // field's own text again.
    void fieldElidesUntilEdited_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("fits") << QStringLiteral("Winter") << false;
        QTest::newRow("too long") << QStringLiteral("Songs for a Long Winter Under the Northern Lights") << true;
    }
    void fieldElidesUntilEdited()
    {
        QFETCH(QString, text);
        QFETCH(bool, shortened);
        QWidget window;
        // Takes the focus away from the field under test, which counts as idle only without it.
        auto *other = new QLineEdit(&window);
        auto *field = new QLineEdit(&window);
        field->setFrame(false);
        // The fixed width of 160 separates the two rows: "Winter" fits into it and the long title
        // does not.
        field->setGeometry(0, 30, 160, 24);
        elideWhenIdle(field);
        field->setText(text);
        window.resize(200, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        other->setFocus();
        // Lets pending focus events arrive before the idle state is read.
        QCoreApplication::processEvents();

        const QString shown = idleText(field);
        QCOMPARE(shown.endsWith(QChar(0x2026)), shortened);
        QVERIFY(QFontMetrics(field->font()).horizontalAdvance(shown) <= field->width());
        QCOMPARE(field->toolTip().isEmpty(), !shortened);
        // Asks only that the tooltip contains the title, so other text or markup around it is
        // allowed.
        QVERIFY(!shortened || field->toolTip().contains(text));
        // The shortening is for display only; code that reads text() still gets the whole title.
        QCOMPARE(field->text(), text);

        field->setFocus();
        QCoreApplication::processEvents();
        QVERIFY(field->toolTip().isEmpty());
        other->setFocus();
        QCoreApplication::processEvents();
        // setText() leaves the cursor at the end. Once the field loses the focus the cursor has to
        // be back at 0, so that the title is seen from its beginning.
        QCOMPARE(field->cursorPosition(), 0);
        QCOMPARE(field->toolTip().isEmpty(), !shortened);
    }

    // A button's title keeps a third of a line clear of its frame on either side, also at larger
    // fonts, where the style's own margins alone would let it reach the frame.
    void buttonTitlesKeepClearOfTheirFrame_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::newRow("usual") << 13;
        QTest::newRow("1.25") << 16;
        QTest::newRow("1.5") << 20;
        QTest::newRow("2") << 26;
    }
    void buttonTitlesKeepClearOfTheirFrame()
    {
        QFETCH(int, pixels);
        // setStyle() on a widget does not take ownership, so the style is declared outside the
        // loop and outlives the buttons that use it.
        ButtonRoomStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
        for (const QString &title : {QStringLiteral("No Cover"), QStringLiteral("Choose Another Folder")}) {
            QPushButton button(title);
            button.setStyle(&style);
            // The desktop's usual sans font, 13 pixels at the usual size.
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(pixels);
            button.setFont(font);
            const QFontMetrics metrics(font);
            // This is the space on both sides together, which is why the check asks for twice a
            // third of a line. With a line height of 16, a third rounds to 5 and at least 10
            // pixels are needed.
            const int room = button.sizeHint().width() - metrics.horizontalAdvance(title);
            QVERIFY2(
                room >= 2 * qRound(metrics.height() / 3.0),
                qPrintable(QStringLiteral("%1 at %2 px: %3 px beside the title").arg(title).arg(pixels).arg(room)));
            // Never narrower or shorter than the style alone makes it.
            QPushButton plain(title);
            // The same button under the wrapped style alone gives the measure: the extra room may
            // add width but must leave the height as it was.
            plain.setStyle(style.baseStyle());
            plain.setFont(font);
            QVERIFY(button.sizeHint().width() >= plain.sizeHint().width());
            QCOMPARE(button.sizeHint().height(), plain.sizeHint().height());
        }
    }

    void wideEnoughShowsEverythingOnOneLine()
    {
        // The line break is shown as a space, while the accessible name keeps the text exactly as
        // it was given.
        ElidedLabel label(QStringLiteral("Side A\nSide B"));
        label.resize(label.sizeHint());
        QCOMPARE(label.displayedText(), QStringLiteral("Side A Side B"));
        QVERIFY(!label.isElided());
        QCOMPARE(label.accessibleName(), QStringLiteral("Side A\nSide B"));
    }

    // Figures that tick in place take the same width whatever their digits, and draw them.
    void labelKeepsTheNameItWasGiven_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named by the screen") << QStringLiteral("Library folder") << QStringLiteral("Library folder");
        // The expected name is the text set later in the test, not the one the label was built
        // with, so a name taken once and kept would fail.
        QTest::newRow("read by its text") << QString() << QStringLiteral("/home/me/Music/Rips");
    }

    // A label the screen names (a value beside its title) keeps that name as its text changes;
    // one without reads its text.
    void labelKeepsTheNameItWasGiven()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        ElidedLabel label(QStringLiteral("/home/me/Music"));
        // Named before the text changes, because the point is that setText() must not overwrite a
        // name given from outside.
        if (!name.isEmpty())
            label.setAccessibleName(name);
        label.setText(QStringLiteral("/home/me/Music/Rips"));
        QCOMPARE(label.accessibleName(), expected);
        // Asked through the accessibility interface as well, since that is the way a screen reader
        // gets the name, not through the widget's property.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&label);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), expected);
    }

    void tabularFiguresKeepTheirWidth()
    {
        // The widest digit is measured in the application font and becomes the width of every
        // digit.
        const QFontMetricsF metrics(QApplication::font());
        qreal widest = 0;
        for (char digit = '0'; digit <= '9'; ++digit)
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
        // The sum is rounded up once, at the end. If the widest digit took 7.2 pixels, three would
        // take 21.6 and the result would be 22.
        QCOMPARE(TabularLabel::tabularWidth(QStringLiteral("111"), metrics), int(std::ceil(3 * widest)));
        // Both texts have three digits and one colon, so their widths must agree although the
        // digits differ.
        QCOMPARE(TabularLabel::tabularWidth(QStringLiteral("1:11"), metrics),
                 TabularLabel::tabularWidth(QStringLiteral("8:08"), metrics));

        TabularLabel narrow(QStringLiteral("-1:11 / 1:11"));
        TabularLabel wide(QStringLiteral("-8:08 / 8:08"));
        QCOMPARE(narrow.sizeHint().width(), wide.sizeHint().width());
        wide.resize(wide.sizeHint());
        // grab() renders the widget into a pixmap without a window on screen.
        QImage image = wide.grab().toImage();
        bool drawn = false;
        // The corner pixel stands for the background; one pixel of another colour is enough to
        // show that something was painted, and both loops stop there.
        const QRgb background = image.pixel(0, 0);
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = image.pixel(x, y) != background;
        }
        QVERIFY(drawn);
    }

    void linkClicks()
    {
        ElidedLinkButton link(kPath);
        link.resize(200, link.sizeHint().height());
        QSignalSpy clicked(&link, &QAbstractButton::clicked);
        QTest::mouseClick(&link, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        // Assistive tools get the whole text, also after it changed.
        link.setText(QStringLiteral("/home/me/Music"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&link);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("/home/me/Music"));
    }

    void emptyStateShowsDataAsText()
    {
        // Read as rich text, this would lose its tags and show "&amp;" as "&", so it reveals a
        // label that interprets what it is given.
        const QString message = QStringLiteral("<b>Server</b> said &amp; no");
        EmptyStateWidget panel(QStringLiteral("wifi.exclamationmark"), QStringLiteral("Couldn’t Reach the Database"),
                               message);
        QCOMPARE(panel.description(), message);
        const auto labels = panel.findChildren<QLabel *>();
        // The panel does not hand out its label, so it is found among the children by its exact
        // text.
        const auto described =
            std::find_if(labels.begin(), labels.end(), [&](QLabel *label) { return label->text() == message; });
        QVERIFY(described != labels.end());
        // A QLabel's default format guesses from the content and would take this message for rich
        // text; plain text has to be set explicitly.
        QCOMPARE((*described)->textFormat(), Qt::PlainText);
    }

    void emptyStateButtonsRunTheirAction()
    {
        EmptyStateWidget panel(QStringLiteral("magnifyingglass"), QStringLiteral("No Matches for This Disc"),
                               QString());
        bool ran = false;
        QPushButton *button = panel.addButton(QStringLiteral("Try Again"), [&] { ran = true; });
        QCOMPARE(button->accessibleName(), QStringLiteral("Try Again"));
        // click() runs the connected action before it returns, so the flag can be checked straight
        // away.
        button->click();
        QVERIFY(ran);
        panel.clearButtons();
        // No events are processed in between, so the buttons must have left the panel by the time
        // clearButtons() returns; a deleteLater() alone would still leave them among its children.
        QVERIFY(panel.findChildren<QPushButton *>().isEmpty());
    }
};

// Supplies main() with a QApplication, which the widgets and font metrics above need. The moc
// include after it is required because the test class is defined in this .cpp file.
QTEST_MAIN(TestTextWidgets)
#include "tst_textwidgets.moc"
