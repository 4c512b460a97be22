#include "views/kit/look/ButtonRoomStyle.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/look/EmptyStateWidget.h"
#include "views/kit/focus/FieldStart.h"
#include "views/kit/text/TabularLabel.h"
#include "support/DrawnText.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QToolTip>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

#include <cmath>
#include <tuple>

using namespace ripwell;

namespace {
const QString kPath = QStringLiteral("/media/music/CD Rips/The Quiet Orchestra/Songs for a Long Winter");
}

class TestTextWidgets : public QObject {
    Q_OBJECT

private slots:
    void elision_data()
    {
        QTest::addColumn<Qt::TextElideMode>("mode");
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
        label.resize(label.fontMetrics().horizontalAdvance(kPath) / 2, label.sizeHint().height());
        const QString shown = label.displayedText();
        QVERIFY(label.isElided());
        QVERIFY(shown.contains(QStringLiteral("…")));
        QCOMPARE(shown.startsWith(QStringLiteral("/media")), keepsStart);
        QCOMPARE(shown.endsWith(QStringLiteral("Winter")), keepsEnd);

        ElidedLinkButton link(kPath);
        link.setElideMode(mode);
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
        auto *other = new QLineEdit(&window);
        auto *field = new QLineEdit(&window);
        field->setFrame(false);
        field->setGeometry(0, 30, 160, 24);
        elideWhenIdle(field);
        field->setText(text);
        window.resize(200, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        other->setFocus();
        QCoreApplication::processEvents();

        const QString shown = idleText(field);
        QCOMPARE(shown.endsWith(QChar(0x2026)), shortened);
        QVERIFY(QFontMetrics(field->font()).horizontalAdvance(shown) <= field->width());
        QCOMPARE(field->toolTip().isEmpty(), !shortened);
        QVERIFY(!shortened || field->toolTip().contains(text));
        QCOMPARE(field->text(), text);

        field->setFocus();
        QCoreApplication::processEvents();
        QVERIFY(field->toolTip().isEmpty());
        other->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(field->cursorPosition(), 0);
        QCOMPARE(field->toolTip().isEmpty(), !shortened);
    }

    // A field that shows its start while it isn't being edited tells assistive tools that start
    // too: the character at a point of it and where a character lies are what is drawn there,
    // also after the field was left with its cursor at the end of a long title.
    void idleFieldTellsWhatItDraws_data()
    {
        QTest::addColumn<bool>("elides");
        QTest::newRow("shortened at rest") << true;
        QTest::newRow("kept at its start") << false;
    }
    void idleFieldTellsWhatItDraws()
    {
        QFETCH(bool, elides);
        const QString title = QStringLiteral("Songs for a Very Long Winter Under the Northern Lights, the Deluxe "
                                             "Anniversary Edition with Every Outtake and Demo (Remastered)");
        QWidget window;
        auto *other = new QLineEdit(&window);
        auto *field = new QLineEdit(&window);
        field->setGeometry(0, 30, 200, 26);
        if (elides)
            elideWhenIdle(field);
        else
            keepStartInView(field);
        field->setText(title);
        window.resize(240, 70);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Tabbed through: the cursor at the end, the field scrolled to it as it was drawn.
        field->setFocus(Qt::TabFocusReason);
        field->end(false);
        field->repaint();
        other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        field->repaint();

        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
        QVERIFY(accessible && accessible->textInterface());
        QAccessibleTextInterface *text = accessible->textInterface();
        const QFontMetrics metrics(field->font());
        const QPoint origin = field->mapToGlobal(QPoint(0, 0));
        // The first character is drawn at the left, inside the frame and the field's margins.
        const QRect first = text->characterRect(0);
        QVERIFY2(first.left() >= origin.x() && first.left() <= origin.x() + 10,
                 qPrintable(QStringLiteral("first character at %1, field at %2").arg(first.left()).arg(origin.x())));
        // A quarter of the way across lies the character drawn there, near the title's start.
        const int x = field->width() / 4;
        const int offset = text->offsetAtPoint(field->mapToGlobal(QPoint(x, field->height() / 2)));
        QVERIFY2(offset >= 0 && metrics.horizontalAdvance(title.left(offset)) <= x
                     && metrics.horizontalAdvance(title.left(offset + 1)) + 10 >= x,
                 qPrintable(QStringLiteral("at %1 px: character %2").arg(x).arg(offset)));
        const QRect there = text->characterRect(offset);
        QVERIFY(qAbs(there.center().x() - (origin.x() + x)) <= metrics.horizontalAdvance(title.mid(offset, 1)));
    }

    // A one-line label reads as text, not as a frame: its whole text, and each character where
    // it is drawn; the characters the "…" stands for lie where the "…" is.
    void shortenedLabelTellsWhereItsCharactersAre_data()
    {
        QTest::addColumn<Qt::TextElideMode>("mode");
        QTest::addColumn<bool>("firstDrawn");
        QTest::addColumn<bool>("lastDrawn");
        QTest::newRow("end") << Qt::ElideRight << true << false;
        QTest::newRow("middle") << Qt::ElideMiddle << true << true;
        QTest::newRow("head") << Qt::ElideLeft << false << true;
    }
    void shortenedLabelTellsWhereItsCharactersAre()
    {
        QFETCH(Qt::TextElideMode, mode);
        QFETCH(bool, firstDrawn);
        QFETCH(bool, lastDrawn);
        QWidget window;
        auto *label = new ElidedLabel(kPath, &window);
        label->setElideMode(mode);
        label->setGeometry(10, 10, label->fontMetrics().horizontalAdvance(kPath) / 2, label->sizeHint().height());
        window.resize(400, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::StaticText);
        QCOMPARE(accessible->text(QAccessible::Name), kPath);
        QAccessibleTextInterface *text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), int(kPath.size()));
        QCOMPARE(text->text(0, text->characterCount()), kPath);

        const QString shown = label->displayedText();
        const QFontMetrics metrics(label->font());
        const QPoint origin = label->mapToGlobal(QPoint(0, 0));
        const int mark = int(shown.indexOf(QChar(0x2026)));
        QVERIFY(mark >= 0);
        const QRect ellipsis(origin.x() + metrics.horizontalAdvance(shown.left(mark)), 0,
                             metrics.horizontalAdvance(shown.mid(mark, 1)), 0);
        const auto liesAt = [](const QRect &rect, int left, int width) {
            return qAbs(rect.left() - left) <= 1 && qAbs(rect.width() - width) <= 1;
        };
        const QRect first = text->characterRect(0);
        const QRect last = text->characterRect(int(kPath.size()) - 1);
        QVERIFY(firstDrawn ? liesAt(first, origin.x(), metrics.horizontalAdvance(kPath.left(1)))
                           : liesAt(first, ellipsis.left(), ellipsis.width()));
        QVERIFY(lastDrawn ? liesAt(last, origin.x() + metrics.horizontalAdvance(shown.chopped(1)),
                                   metrics.horizontalAdvance(kPath.right(1)))
                          : liesAt(last, ellipsis.left(), ellipsis.width()));
        // Every character's box lies on the label, and the point in its middle is that character,
        // or, under the "…", one of those it stands for.
        const int hidden = int(kPath.size()) - int(shown.size()) + 1;
        for (int offset = 0; offset < kPath.size(); ++offset) {
            const QRect box = text->characterRect(offset);
            QVERIFY(box.left() >= origin.x() && box.right() <= origin.x() + label->width());
            const int found = text->offsetAtPoint(box.center());
            if (liesAt(box, ellipsis.left(), ellipsis.width()))
                QVERIFY(found >= mark && found < mark + hidden);
            else
                QCOMPARE(found, offset);
        }
        QCOMPARE(text->offsetAtPoint(origin + QPoint(label->width() + 5, 2)), -1);
    }

    // A shortened line reads in its text's own direction: the "…" stands where the text was cut,
    // at the left of a title that starts in Arabic or Hebrew, at the right of one that starts in a
    // left-to-right script, whatever the scripts further on.
    void shortenedLineMarksWhereItWasCut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fromTheRight");
        const QList<std::tuple<const char *, QString, bool>> texts = {
            {"Arabic", QStringLiteral("أغاني الشتاء الطويل تحت أضواء الشمال في ليلة باردة من ليالي الميناء"), true},
            {"Hebrew", QStringLiteral("שירי החורף הארוך תחת אורות הצפון בלילה הקר ביותר של הנמל הישן"), true},
            {"Arabic, then Latin",
             QStringLiteral("أغاني Songs for a Very Long Winter Under the Northern Lights of the Harbour"), true},
            {"Latin, then Hebrew", QStringLiteral("Songs for a Winter שירי החורף הארוך תחת אורות הצפון בלילה הקר"),
             false},
        };
        for (const char *kind : {"label", "link", "idle field", "drawn line"}) {
            for (const auto &[script, text, fromTheRight] : texts)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(kind), QLatin1String(script))))
                    << QString::fromLatin1(kind) << text << fromTheRight;
        }
    }
    void shortenedLineMarksWhereItWasCut()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, fromTheRight);
        QWidget window;
        // Where the keyboard is: a field with it is being edited and shows its text whole.
        auto *other = new QLineEdit(&window);
        QWidget *shown = nullptr;
        if (kind == QLatin1String("label")) {
            shown = new ElidedLabel(text, &window);
        } else if (kind == QLatin1String("link")) {
            auto *link = new ElidedLinkButton(text, &window);
            link->setElideMode(Qt::ElideRight);
            shown = link;
        } else if (kind == QLatin1String("idle field")) {
            auto *field = new QLineEdit(&window);
            elideWhenIdle(field);
            field->setText(text);
            shown = field;
        } else {
            // What the lists' and grids' cells draw with.
            class Line : public QWidget {
            public:
                Line(const QString &text, QWidget *parent) : QWidget(parent), m_text(text) { }

            protected:
                void paintEvent(QPaintEvent *) override
                {
                    QPainter painter(this);
                    drawElidedLine(painter, rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
                }

            private:
                QString m_text;
            };
            shown = new Line(text, &window);
        }
        const QFontMetrics metrics(shown->font());
        shown->setGeometry(10, 40, metrics.horizontalAdvance(text) / 2, metrics.height() + 10);
        window.resize(shown->width() + 20, shown->height() + 50);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        other->setFocus(Qt::TabFocusReason);

        testsupport::TextRecorder recorder(shown->size());
        recorder.record(shown);
        const QList<QList<testsupport::DrawnRun>> lines = recorder.lines();
        QCOMPARE(lines.size(), 1);
        const QString drawn = testsupport::TextRecorder::textOf(lines.first());
        QVERIFY2(drawn.count(QChar(0x2026)) == 1, qPrintable(drawn));
        const testsupport::EllipsisPlace place = testsupport::ellipsisPlace(lines.first(), metrics.height());
        QVERIFY2(place.found, qPrintable(drawn));
        QVERIFY2(fromTheRight ? place.leftmost : place.rightmost, qPrintable(drawn));

        // A label tells assistive tools the same: what the "…" stands for lies at the cut end, the
        // first letter at the other.
        if (kind == QLatin1String("label")) {
            QAccessibleTextInterface *characters = QAccessible::queryAccessibleInterface(shown)->textInterface();
            QVERIFY(characters);
            const QRect first = characters->characterRect(0);
            const QRect hidden = characters->characterRect(int(text.size()) - 1);
            QVERIFY(first.isValid() && hidden.isValid());
            QVERIFY2(fromTheRight ? hidden.right() < first.left() : hidden.left() > first.right(),
                     qPrintable(QStringLiteral("first at %1, the \"…\" at %2").arg(first.x()).arg(hidden.x())));
            QCOMPARE(characters->offsetAtPoint(first.center()), 0);
        }
    }

    // A title of a few lines wraps to them; a longer one ends its last line in "…" and reads whole
    // as its tooltip and name.
    void linesLabelShortensItsLastLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("one line") << QStringLiteral("Harbour Lights") << false;
        QTest::newRow("two lines") << QStringLiteral("Songs for a Long Winter Under the Lights") << false;
        QTest::newRow("needs more") << QStringLiteral("Songs for a Very Long Winter Under the Northern Lights, the "
                                                      "Deluxe Anniversary Edition (Remastered)")
                                    << true;
        // A word wider than the line breaks where the line ends, never cut unmarked at its edge.
        QTest::newRow("one long word") << QStringLiteral("Schneeflockenwirbelsturmnächte") << false;
        QTest::newRow("long word, then more")
            << QStringLiteral("Schneeflockenwirbelsturmnächte über dem Hafen in der längsten Nacht des Winters")
            << true;
        QTest::newRow("long word last") << QStringLiteral("Songs for the Schneeflockenwirbelsturmnächtegesänge")
                                        << true;
    }
    void linesLabelShortensItsLastLine()
    {
        QFETCH(QString, text);
        QFETCH(bool, shortened);
        QWidget window;
        auto *label = new LinesLabel(text, 2, &window);
        const QFontMetrics metrics(label->font());
        const int width = metrics.horizontalAdvance(QStringLiteral("Songs for a Long Winter")) + 8;
        label->setGeometry(0, 0, width, label->heightForWidth(width));
        window.resize(width, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(label->isElided(), shortened);
        QCOMPARE(label->text().endsWith(QChar(0x2026)), shortened);
        QVERIFY(label->height() <= metrics.height() + metrics.lineSpacing());
        const QRect drawn = metrics.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, label->text());
        QVERIFY(drawn.height() <= metrics.height() + metrics.lineSpacing());
        // The label wraps between words: no word it shows is wider than it, to be cut unmarked at
        // its edge.
        for (const QString &line : label->text().split(QLatin1Char('\n'))) {
            for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                QVERIFY2(metrics.horizontalAdvance(word) <= width, qPrintable(word));
        }
        QCOMPARE(label->accessibleName(), text);
        QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(label, &hover);
        QCOMPARE(QToolTip::isVisible(), shortened);
        QVERIFY(!shortened || QToolTip::text().contains(text));
        QToolTip::hideText();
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
        ButtonRoomStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
        for (const QString &title : {QStringLiteral("No Cover"), QStringLiteral("Choose Another Folder")}) {
            QPushButton button(title);
            button.setStyle(&style);
            // The desktop's usual sans font, 13 pixels at the usual size.
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(pixels);
            button.setFont(font);
            const QFontMetrics metrics(font);
            const int room = button.sizeHint().width() - metrics.horizontalAdvance(title);
            QVERIFY2(
                room >= 2 * qRound(metrics.height() / 3.0),
                qPrintable(QStringLiteral("%1 at %2 px: %3 px beside the title").arg(title).arg(pixels).arg(room)));
            // Never narrower or shorter than the style alone makes it.
            QPushButton plain(title);
            plain.setStyle(style.baseStyle());
            plain.setFont(font);
            QVERIFY(button.sizeHint().width() >= plain.sizeHint().width());
            QCOMPARE(button.sizeHint().height(), plain.sizeHint().height());
        }
    }

    void wideEnoughShowsEverythingOnOneLine()
    {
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
        QTest::newRow("read by its text") << QString() << QStringLiteral("/home/me/Music/Rips");
    }

    // A label the screen names (a value beside its title) keeps that name as its text changes;
    // one without reads its text.
    void labelKeepsTheNameItWasGiven()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        ElidedLabel label(QStringLiteral("/home/me/Music"));
        if (!name.isEmpty())
            label.setAccessibleName(name);
        label.setText(QStringLiteral("/home/me/Music/Rips"));
        QCOMPARE(label.accessibleName(), expected);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&label);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), expected);
    }

    void tabularFiguresKeepTheirWidth()
    {
        const QFontMetricsF metrics(QApplication::font());
        qreal widest = 0;
        for (char digit = '0'; digit <= '9'; ++digit)
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
        QCOMPARE(TabularLabel::tabularWidth(QStringLiteral("111"), metrics), int(std::ceil(3 * widest)));
        QCOMPARE(TabularLabel::tabularWidth(QStringLiteral("1:11"), metrics),
                 TabularLabel::tabularWidth(QStringLiteral("8:08"), metrics));

        TabularLabel narrow(QStringLiteral("-1:11 / 1:11"));
        TabularLabel wide(QStringLiteral("-8:08 / 8:08"));
        QCOMPARE(narrow.sizeHint().width(), wide.sizeHint().width());
        wide.resize(wide.sizeHint());
        QImage image = wide.grab().toImage();
        bool drawn = false;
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
        const QString message = QStringLiteral("<b>Server</b> said &amp; no");
        EmptyStateWidget panel(QStringLiteral("wifi.exclamationmark"), QStringLiteral("Couldn’t Reach the Database"),
                               message);
        QCOMPARE(panel.description(), message);
        const auto labels = panel.findChildren<QLabel *>();
        const auto described =
            std::find_if(labels.begin(), labels.end(), [&](QLabel *label) { return label->text() == message; });
        QVERIFY(described != labels.end());
        QCOMPARE((*described)->textFormat(), Qt::PlainText);
    }

    void emptyStateButtonsRunTheirAction()
    {
        EmptyStateWidget panel(QStringLiteral("magnifyingglass"), QStringLiteral("No Matches for This Disc"),
                               QString());
        bool ran = false;
        QPushButton *button = panel.addButton(QStringLiteral("Try Again"), [&] { ran = true; });
        QCOMPARE(button->accessibleName(), QStringLiteral("Try Again"));
        button->click();
        QVERIFY(ran);
        panel.clearButtons();
        QVERIFY(panel.findChildren<QPushButton *>().isEmpty());
    }
};

QTEST_MAIN(TestTextWidgets)
#include "tst_textwidgets.moc"
