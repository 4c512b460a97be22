/*
 * Drives the whole disc screen as a person or a screen reader would, and checks both what it shows
 * and what reaches the model. A Screen joins a DiscView to the AppModel of a scripted fixture; a
 * test changes the fixture or the model, lets the events run where the screen follows later, then
 * looks widgets up by accessible name. The fixture counts the requests to open a disc, which is
 * how a click on those buttons is seen to work. Several tests measure pixels and positions, so
 * they depend on the layout having settled first.
 */
#include "views/disc/AlbumHeader.h"
#include "support/DesktopFont.h"
#include "views/disc/DiscView.h"
#include "views/disc/RipProgressCard.h"

#include "playback/PlayerModel.h"
#include "support/DiscScreenModel.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace ripwell;
using ripwell::testsupport::DiscScreenModel;

namespace {

// Finds the first child of the given type with this accessible name that is not hidden within the
// root, so a namesake on a hidden page is passed over. It returns null when there is none;
// renaming a control for screen readers therefore breaks the lookups here.
template <typename T = QWidget>
T *named(QWidget &root, const QString &accessibleName)
{
    for (T *child : root.findChildren<T *>()) {
        if (child->accessibleName() == accessibleName && child->isVisibleTo(&root))
            return child;
    }
    return nullptr;
}

// A disc screen in a window over a model with a scripted drive.
struct Screen {
    // The order of the members matters. The model comes from the fixture and the view needs both
    // model and window, so they are built in that order. On the way out the window goes first and
    // takes its child view along, while the model is still alive.
    DiscScreenModel fixture;
    AppModel &app = fixture.make();
    QWidget window;
    DiscView *view = new DiscView(app, &window);

    Screen()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(900, 700);
        window.show();
    }
    QLineEdit *field(const QString &name) { return named<QLineEdit>(window, name); }
    QPushButton *button(const QString &name) { return named<QPushButton>(window, name); }
    // Joins the texts of all labels on the current page with a bar, so a test can look for a
    // sentence without knowing which label holds it. Hidden labels are included: finding a text
    // here does not prove that it can be seen.
    QString headline()
    {
        // The page's name, as the view reports it, is also the object name of its widget.
        QWidget *page = view->findChild<QWidget *>(view->currentPage());
        QStringList texts;
        for (QLabel *label : page->findChildren<QLabel *>())
            texts << label->text();
        return texts.join(QLatin1Char('|'));
    }
};

} // namespace

// Each test that looks at the screen builds its own Screen, so no disc, rip or count of requests
// carries over to the next.
class TestDiscView : public QObject {
    Q_OBJECT

private slots:
    void noDiscOffersToOpenOne()
    {
        Screen s;
        QCOMPARE(s.view->currentPage(), QStringLiteral("none"));
        QVERIFY(s.headline().contains(QStringLiteral("Insert an Audio CD")));
        QTest::mouseClick(s.button(QStringLiteral("Open Audio CD…")), Qt::LeftButton);
        QCOMPARE(s.fixture.accessRequests, 1);
    }

    // Without a CD drive, the empty screen says that a disc image can be opened instead.
    void noDriveMentionsDiscImages()
    {
        Screen s;
        QVERIFY(s.headline().contains(QStringLiteral("Your disc will appear here, ready to play or rip.")));
        s.fixture.setHasDrive(false);
        // The changed drive reaches the screen through a refresh, which runs as a task; wait for
        // its end before looking.
        awaitTask(s.app.refreshDisc());
        QVERIFY(!s.app.hasCDDrive());
        QCOMPARE(s.view->currentPage(), QStringLiteral("none"));
        QVERIFY(s.headline().contains(QStringLiteral("This computer has no CD drive. To rip a disc image, open its CUE "
                                                     "sheet (.cue) with “Open Audio CD…”.")));
        // Going back to a computer with a drive must bring the first text back, so the hint about
        // disc images does not stick.
        s.fixture.setHasDrive(true);
        awaitTask(s.app.refreshDisc());
        QVERIFY(s.headline().contains(QStringLiteral("Your disc will appear here, ready to play or rip.")));
    }

    void refusedDiscNamesItsFolder()
    {
        Screen s;
        QVERIFY(QDir(s.fixture.dir.path()).mkdir(QStringLiteral("Audio CD")));
        s.fixture.refuse(QUrl::fromLocalFile(s.fixture.dir.filePath(QStringLiteral("Audio CD"))));
        QCOMPARE(s.view->currentPage(), QStringLiteral("needsAccess"));
        QVERIFY(s.headline().contains(QStringLiteral("“Audio CD” Is Ready")));
        QPushButton *allow = s.button(QStringLiteral("Allow Access to This Disc…"));
        // As the default button, it can be pressed with Return.
        QVERIFY(allow && allow->isDefault());
        QTest::mouseClick(allow, Qt::LeftButton);
        QCOMPARE(s.fixture.accessRequests, 1);
    }

    // Like the menu's command, the screen's buttons that open a disc wait while a rip runs (the
    // ripped disc went away under its rip), and offer it again once the rip ended.
    void openButtonsWaitForTheRip_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("buttonName");
        QTest::newRow("no disc") << "none"
                                 << "Open Audio CD…";
        QTest::newRow("a disc that needs access") << "needsAccess"
                                                  << "Allow Access to This Disc…";
    }

    void openButtonsWaitForTheRip()
    {
        QFETCH(QString, page);
        QFETCH(QString, buttonName);
        Screen s;
        // The rip has to start while its disc is still there; only then is the disc taken away or
        // refused, which brings up the page under test.
        s.fixture.insert(DiscScreenModel::disc(3));
        s.fixture.startRip();
        QVERIFY(s.app.rip().isRunning());
        if (page == QLatin1String("none")) {
            s.fixture.setVolume(std::nullopt);
            awaitTask(s.app.refreshDisc());
        } else {
            QVERIFY(QDir(s.fixture.dir.path()).mkdir(QStringLiteral("Audio CD")));
            s.fixture.refuse(QUrl::fromLocalFile(s.fixture.dir.filePath(QStringLiteral("Audio CD"))));
        }
        QCOMPARE(s.view->currentPage(), page);
        QPushButton *button = s.button(buttonName);
        QVERIFY(button);
        QVERIFY(!button->isEnabled());
        // A click on a disabled button must do nothing, so the count stays at 0 here and the click
        // after the rip brings it to exactly 1.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(s.fixture.accessRequests, 0);

        s.app.rip().task()->cancel();
        // Cancelling only asks the rip to stop; it ends in the event loop, so give it up to ten
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return !s.app.rip().isRunning(); }, 10000));
        // This is the same button as before, so the page has to enable it in place when the rip
        // ends, without any new disc event.
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(s.fixture.accessRequests, 1);
    }

    void failureMessageIsShownAsItIs()
    {
        Screen s;
        // The percent sign, the %1 and the backslash would each suffer if the message were used as
        // a format or unescaped on its way to the label.
        const QString message = QStringLiteral("Read error at 100% of %1 \\ sector");
        s.fixture.fail(message);
        QCOMPARE(s.view->currentPage(), QStringLiteral("failed"));
        QVERIFY(s.headline().contains(QStringLiteral("This Disc Can’t Be Read")));
        QVERIFY(s.headline().contains(message));
        QVERIFY(s.button(QStringLiteral("Try Again")));
    }

    void loadingAndReady()
    {
        Screen s;
        s.fixture.insert(DiscScreenModel::disc(12, 242.5));
        QCOMPARE(s.view->currentPage(), QStringLiteral("ready"));
        // 12 × 242.5 s is 2910 s, shown as 48:30. Rounding each track before adding would give
        // another total.
        QCOMPARE(s.view->findChild<QLabel *>(QStringLiteral("discLine"))->text(), QStringLiteral("12 tracks · 48:30"));
        QVERIFY(!s.view->card()->isVisibleTo(&s.window));
    }

    // Genre, year and the disc line sit at even distances from the dots between them, whatever
    // the fields' own margins: the distances of the disc line's own words from its dot.
    void detailLineIsEvenlySpaced()
    {
        Screen s;
        s.fixture.insert(DiscScreenModel::disc(4, 240));
        AlbumInfo album = s.app.album();
        album.genre = QStringLiteral("Jazz");
        album.year = QStringLiteral("2024");
        s.app.setAlbum(album);
        // Lets the fields take their new widths before the picture is made; the gaps are measured
        // from what is painted.
        QCoreApplication::processEvents();
        QLineEdit *genre = s.field(QStringLiteral("Genre"));
        QVERIFY(genre);
        const QImage picture = s.window.grab().toImage();
        const QRect band(genre->mapTo(&s.window, QPoint(0, 0)), genre->size());
        // One pixel to the left of the genre field, near its top, where no text is expected; every
        // other pixel is compared with this one.
        const QRgb background = picture.pixel(band.left() - 1, band.top() + 1);
        // The runs of columns that hold ink in the row's band, from the genre on; the letters of
        // a word lie closer together than the words and dots do.
        QList<QPair<int, int>> runs;
        for (int x = band.left(); x < picture.width() && runs.size() < 9; ++x) {
            bool ink = false;
            // A column counts as ink once one of its pixels differs by more than 60 gray levels,
            // so faint smoothed edges of letters are ignored and dark and light themes both work.
            for (int y = band.top(); y <= band.bottom() && !ink; ++y)
                ink = qAbs(qGray(picture.pixel(x, y)) - qGray(background)) > 60;
            // With the last ink in column 40, ink in column 43 still belongs to the same run,
            // while ink in column 44 starts a new one.
            if (ink && !runs.isEmpty() && x - runs.last().second <= 3)
                runs.last().second = x;
            else if (ink)
                runs.append({x, x});
        }
        QVERIFY2(runs.size() >= 5, qPrintable(QString::number(runs.size())));
        // Jazz · 2024 · 4 tracks: four gaps around the two dots.
        QList<int> gaps;
        // Runs 0 to 4 are "Jazz", a dot, "2024", a dot and the "4" of the disc line. A run ending
        // at 40 and the next starting at 48 give a gap of 8.
        for (int i = 1; i < 5; ++i)
            gaps << runs[i].first - runs[i - 1].second;
        const auto [least, most] = std::minmax_element(gaps.cbegin(), gaps.cend());
        // Two pixels of difference are allowed, since letters and digits don't fill their own
        // widths evenly.
        QVERIFY2(*most - *least <= 2,
                 qPrintable(QStringLiteral("gaps %1 %2 %3 %4").arg(gaps[0]).arg(gaps[1]).arg(gaps[2]).arg(gaps[3])));
        // …4 · tracks · 4:00: the runs after the disc line's number are "tracks", its dot and the
        // time; the row's gaps are those of the line's own text around its dot.
        QVERIFY2(runs.size() >= 8, qPrintable(QString::number(runs.size())));
        // The wider side of the disc line's own dot is the measure. If it is 8, the row's gaps may
        // run from 6 to 9.
        const int inLine = std::max(runs[6].first - runs[5].second, runs[7].first - runs[6].second);
        QVERIFY2(
            *most <= inLine + 1 && *least >= inLine - 2,
            qPrintable(QStringLiteral("row gaps %1 to %2, the disc line's %3").arg(*least).arg(*most).arg(inLine)));
    }

    void statusLine_data()
    {
        QTest::addColumn<MetadataStatus>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("searching") << MetadataStatus::searching << QStringLiteral("Looking up this disc…");
        QTest::newRow("suggested") << MetadataStatus::suggested
                                   << QStringLiteral("Suggested by MusicBrainz. You’ll confirm before ripping.");
        QTest::newRow("not found") << MetadataStatus::notFound
                                   << QStringLiteral(
                                          "Not found in MusicBrainz. You can search by name, or type the details.");
        QTest::newRow("unavailable") << MetadataStatus::unavailable
                                     << QStringLiteral(
                                            "The album database can’t be reached. You can type the details.");
        QTest::newRow("confirmed: no line") << MetadataStatus::confirmed << QString();
    }
    void statusLine()
    {
        QFETCH(MetadataStatus, status);
        QFETCH(QString, line);
        // The rule itself is checked first, without a screen. A status that has no line gives no
        // value, which counts as the empty text of the "confirmed" row.
        QCOMPARE(AlbumHeader::statusLine(status).value_or(QString()), line);

        Screen s;
        s.fixture.insert(DiscScreenModel::disc(3));
        // Set directly on the model, so no lookup has to run to reach each status.
        s.app.setMetadataStatus(status);
        auto *label = s.view->findChild<QLabel *>(QStringLiteral("statusLine"));
        // Left out, not left empty, once confirmed.
        QCOMPARE(label->isVisibleTo(&s.window), !line.isEmpty());
        QCOMPARE(label->text(), line);
    }

    void headerKeepsItsSpacingsWithoutTheStatusLine_data()
    {
        QTest::addColumn<MetadataStatus>("status");
        QTest::newRow("suggested") << MetadataStatus::suggested;
        QTest::newRow("confirmed") << MetadataStatus::confirmed;
    }
    void headerKeepsItsSpacingsWithoutTheStatusLine()
    {
        QFETCH(MetadataStatus, status);
        Screen s;
        s.fixture.insert(DiscScreenModel::disc(3));
        s.app.setMetadataStatus(status);
        QApplication::processEvents();
        // The widgets may have different parents, so their places are compared in the window's
        // coordinates.
        const auto inHeader = [&s](QWidget *widget) {
            return QRect(widget->mapTo(&s.window, QPoint(0, 0)), widget->size());
        };
        const QRect title = inHeader(s.field(QStringLiteral("Album Title")));
        const QRect artist = inHeader(s.field(QStringLiteral("Artist")));
        const QRect rip = inHeader(s.button(QStringLiteral("Rip CD")));
        const QRect cover = inHeader(s.view->findChild<QWidget *>(QStringLiteral("albumCover")));
        // 2 between the title and the artist, whether or not the status line shows.
        QCOMPARE(artist.top() - title.bottom() - 1, 2);
        // The text column sits on the cover's bottom edge.
        QCOMPARE(rip.bottom(), cover.bottom());
    }

    void keystrokeWritesTheAlbum()
    {
        Screen s;
        s.fixture.insert(DiscScreenModel::disc(3));
        QLineEdit *title = s.field(QStringLiteral("Album Title"));
        QVERIFY(title);
        title->setFocus();
        // Selects the title the disc came with, so the typing replaces it instead of adding to it.
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("Blue"));
        // The album is read straight after the keys, with no Return and no change of focus: each
        // key has to write through at once.
        QCOMPARE(s.app.album().title, QStringLiteral("Blue"));
        QLineEdit *year = s.field(QStringLiteral("Year"));
        year->setFocus();
        QTest::keyClicks(year, QStringLiteral("1971"));
        QCOMPARE(s.app.album().year, QStringLiteral("1971"));
        year->selectAll();
        QTest::keyClick(year, Qt::Key_Backspace);
        // Clearing the field has to empty the album's year too, not leave the last digit typed;
        // the placeholder then names the field again.
        QCOMPARE(s.app.album().year, QString());
        QCOMPARE(year->placeholderText(), QStringLiteral("Year"));
    }

    // A screen reader sets a header field's whole text at once; the album takes it, and the
    // other fields keep what they hold.
    void headerTakesTextSetByAssistiveTools()
    {
        Screen s;
        s.fixture.insert(DiscScreenModel::disc(3));
        QLineEdit *artist = s.field(QStringLiteral("Artist"));
        QVERIFY(artist);
        // Typed beforehand so that the artist differs from what the disc brought; if setting the
        // title refilled the fields from an older album, this text would be lost.
        QTest::keyClicks(artist, QStringLiteral("Band"));
        QLineEdit *title = s.field(QStringLiteral("Album Title"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(title);
        QVERIFY(accessible && accessible->editableTextInterface());
        // From 0 to the character count covers the whole text, so this is a replacement and not an
        // insertion.
        accessible->editableTextInterface()->replaceText(0, accessible->textInterface()->characterCount(),
                                                         QStringLiteral("Blue"));
        QCOMPARE(s.app.album().title, QStringLiteral("Blue"));
        QCOMPARE(s.app.album().artist, QStringLiteral("Band"));
        QCOMPARE(artist->text(), QStringLiteral("Band"));
    }

    void headerButtonsFollowTheRip()
    {
        Screen s;
        s.fixture.insert(DiscScreenModel::disc(3));
        // With no track included there is nothing to rip, yet the disc can still be played and its
        // details edited.
        s.app.setIncludedTracks({});
        QVERIFY(!s.button(QStringLiteral("Rip CD"))->isEnabled());
        QVERIFY(s.button(QStringLiteral("Album Info"))->isEnabled());
        QVERIFY(s.button(QStringLiteral("Play"))->isEnabled());

        // Tracks are included again first, so that "Rip CD" being off below is due to the rip and
        // not to the empty choice.
        s.app.setIncludedTracks({1, 2});
        s.fixture.startRip();
        for (const QString &name : {QStringLiteral("Rip CD"), QStringLiteral("Album Info"), QStringLiteral("Play")})
            QVERIFY2(!s.button(name)->isEnabled(), qPrintable(name));
        QVERIFY(s.view->card()->isVisibleTo(&s.window));
    }

    void fieldsIgnoreClicksDuringARipYetStayEnabled()
    {
        Screen s;
        s.fixture.insert(DiscScreenModel::disc(3));
        s.fixture.startRip();
        for (const QString &name : {QStringLiteral("Album Title"), QStringLiteral("Artist"), QStringLiteral("Genre"),
                                    QStringLiteral("Year")}) {
            QLineEdit *field = s.field(name);
            QVERIFY2(field, qPrintable(name));
            // Both the click and the keys are sent straight to the field, so it has to refuse each
            // by itself; the key would reach it even without the focus.
            QTest::mouseClick(field, Qt::LeftButton);
            QTest::keyClicks(field, QStringLiteral("x"));
            // Still enabled, so the field is refusing the input itself and not through Qt's
            // disabled state.
            QVERIFY2(field->isEnabled(), qPrintable(name));
            QVERIFY2(!field->hasFocus(), qPrintable(name));
        }
        // Equal to the album made afresh from the disc, so none of the typed letters got into any
        // part of it.
        QCOMPARE(s.app.album(), makeInitialAlbum(*s.app.disc()));
    }

    // Text a screen reader sets during a rip is refused like typing, in each of the four fields.
    void fieldsRefuseAssistiveTextDuringARip_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("title") << QStringLiteral("Album Title");
        QTest::newRow("artist") << QStringLiteral("Artist");
        QTest::newRow("genre") << QStringLiteral("Genre");
        QTest::newRow("year") << QStringLiteral("Year");
    }
    void fieldsRefuseAssistiveTextDuringARip()
    {
        QFETCH(QString, field);
        Screen s;
        s.fixture.insert(DiscScreenModel::disc(3));
        // Album and text are both noted before the rip, since a refused change must leave neither
        // the model nor the field altered.
        const AlbumInfo before = s.app.album();
        QLineEdit *edit = s.field(field);
        QVERIFY(edit);
        const QString shown = edit->text();
        s.fixture.startRip();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(accessible && accessible->editableTextInterface());
        // Two separate ways in for assistive tools: replacing a range of the text, and setting the
        // value as a whole. Both have to be closed. The texts would do as years, so the Year row
        // cannot pass just because of their form.
        accessible->editableTextInterface()->replaceText(0, accessible->textInterface()->characterCount(),
                                                         QStringLiteral("1999"));
        accessible->setText(QAccessible::Value, QStringLiteral("2001"));
        QCOMPARE(s.app.album(), before);
        QCOMPARE(edit->text(), shown);
    }

    void playStartsTheFirstTrack()
    {
        Screen s;
        s.fixture.insert(DiscScreenModel::disc(3));
        QTest::mouseClick(s.button(QStringLiteral("Play")), Qt::LeftButton);
        QVERIFY(s.app.player().currentItem());
        // The item playing is recognized by its file, which must be that of the disc's first
        // track.
        QCOMPARE(s.app.player().currentItem()->url, s.app.disc()->tracks.first().fileURL);
    }

    // A header field not being edited shows the start of a long value: as the album fills it at
    // the smallest width, and after Tab has passed through it (for the rest of the rip).
    void idleHeaderFieldsShowTheirStart_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("tabThrough");
        QTest::newRow("artist as it fills") << QStringLiteral("Artist") << false;
        QTest::newRow("title as it fills") << QStringLiteral("Album Title") << false;
        QTest::newRow("title after Tab") << QStringLiteral("Album Title") << true;
        QTest::newRow("artist after Tab") << QStringLiteral("Artist") << true;
    }
    void idleHeaderFieldsShowTheirStart()
    {
        QFETCH(QString, field);
        QFETCH(bool, tabThrough);
        Screen s;
        s.window.resize(s.window.minimumSizeHint().width(), 600);
        // Focus is given only in an active window, and the Tab rows need it, so wait until the
        // window is active.
        s.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        s.fixture.insert(DiscScreenModel::disc(3));
        // 10 + 30 × 7 + 3 = 223 characters, far more than the field can show at this width, so it
        // has to scroll to one end or the other.
        const QString longValue =
            QStringLiteral("Beginning ") + QString(QStringLiteral("middle ")).repeated(30) + QStringLiteral("End");
        AlbumInfo album = s.app.album();
        album.title = longValue;
        album.artist = longValue;
        s.app.setAlbum(album);
        QLineEdit *edit = s.field(field);
        QVERIFY(edit);
        // The field holds the whole value and nothing is shortened; only the part it shows is in
        // question.
        QCOMPARE(edit->text(), longValue);
        if (tabThrough) {
            // Coming in by Tab selects the whole text and leaves the cursor at its end, which is
            // what the field has to undo when the focus leaves.
            edit->setFocus(Qt::TabFocusReason);
            QVERIFY(edit->hasFocus());
            QTest::keyClick(edit, Qt::Key_Tab);
            QVERIFY(!edit->hasFocus());
        }
        // The ready screen takes the focus off its fields.
        QTRY_VERIFY(!edit->hasFocus());
        // A line edit scrolls to keep its cursor in view, so the cursor's place tells which end is
        // showing. In a field 400 wide it has to be left of 100; after the last letter it would
        // sit near the right edge.
        const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QVERIFY2(cursor.left() < edit->width() / 4,
                 qPrintable(QStringLiteral("cursor at %1 of %2").arg(cursor.left()).arg(edit->width())));
    }

    // At the narrowest the main column gets (480), and wider, nothing in the header is cut: the
    // buttons show their whole texts and the status line wraps inside the window. With a larger
    // font the column may need to be wider than that, but still cuts nothing.
    void headerFitsTheNarrowestColumn_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<MetadataStatus>("status");
        QTest::addColumn<int>("pixelSize"); // 0: the usual font
        QTest::newRow("narrowest, not found") << 480 << MetadataStatus::notFound << 0;
        QTest::newRow("narrowest, suggested") << 480 << MetadataStatus::suggested << 0;
        QTest::newRow("narrowest, confirmed") << 480 << MetadataStatus::confirmed << 0;
        QTest::newRow("usual, not found") << 800 << MetadataStatus::notFound << 0;
        QTest::newRow("narrowest, font half as large again") << 480 << MetadataStatus::confirmed << 20;
        QTest::newRow("narrowest, font half as large again, not found") << 480 << MetadataStatus::notFound << 20;
    }
    void headerFitsTheNarrowestColumn()
    {
        QFETCH(int, width);
        QFETCH(MetadataStatus, status);
        QFETCH(int, pixelSize);
        // The desktop's font, as a person sets it, before the screen is made.
        const testsupport::DesktopFont font(pixelSize);
        Screen s;
        s.fixture.insert(DiscScreenModel::disc(3));
        s.app.setMetadataStatus(status);
        s.window.resize(width, 600);
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        // Laying out one level can ask for another layout further up, above all when a wrapped
        // line changes its height, so the requests are sent three times over.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (pixelSize > 0) {
            // A window is never narrower than what its content needs, however large the font.
            s.window.setMinimumSize(0, 0);
            // The larger of the two wins: a content that needs 530 gets 530 where 480 was asked,
            // and one that needs 450 still gets 480.
            s.window.resize(std::max(width, s.window.minimumSizeHint().width()), 600);
            for (int round = 0; round < 3; ++round)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        // Collects every problem before failing, so that one run names all the parts that are cut,
        // with their sizes.
        QStringList cut;
        // A layout that needs more than the asked width would have kept the window wider. That is
        // a failure only with the usual font.
        if (pixelSize == 0 && s.window.width() != width)
            cut << QStringLiteral("the screen needs %1, not %2").arg(s.window.width()).arg(width);
        const auto inWindow = [&s](QWidget *widget) {
            return QRect(widget->mapTo(&s.window, QPoint(0, 0)), widget->size());
        };
        for (const QString &name : {QStringLiteral("Rip CD"), QStringLiteral("Album Info"), QStringLiteral("Play")}) {
            QPushButton *button = s.button(name);
            QVERIFY(button);
            // What the style needs for what the button shows, as a plain button would ask.
            QPushButton plain(button->icon(), button->text());
            // Font, icon size and style sheet all go into the size hint, so each has to be copied
            // for a fair comparison.
            plain.setFont(button->font());
            plain.setIconSize(button->iconSize());
            plain.setStyleSheet(button->styleSheet());
            if (button->width() < plain.sizeHint().width())
                cut << QStringLiteral("%1: %2 of %3").arg(name).arg(button->width()).arg(plain.sizeHint().width());
            // The right edge is the last column inside: in a window 480 wide that is 479 at most,
            // so 480 is already cut.
            if (inWindow(button).right() >= s.window.width())
                cut << QStringLiteral("%1 reaches %2").arg(name).arg(inWindow(button).right());
        }
        auto *line = s.view->findChild<QLabel *>(QStringLiteral("statusLine"));
        // The confirmed status has no line to measure, so those rows check only the buttons.
        if (line->isVisibleTo(&s.window)) {
            // A wrapped line is whole when it is tall enough for its width; one that doesn't wrap
            // is whole when its text fits across.
            const bool whole = line->wordWrap()
                ? line->height() >= line->heightForWidth(line->width())
                : line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width();
            if (!whole || inWindow(line).right() >= s.window.width())
                cut << QStringLiteral("status line %1 wide, reaching %2")
                           .arg(line->width())
                           .arg(inWindow(line).right());
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    void readyScreenTakesTheFocusOffItsFields()
    {
        Screen s;
        s.window.activateWindow();
        s.fixture.insert(DiscScreenModel::disc(3));
        // Given after the disc has appeared and before the delayed clearing, so there is a focus
        // to take off.
        s.field(QStringLiteral("Album Title"))->setFocus();
        QTRY_VERIFY(!s.field(QStringLiteral("Album Title"))->hasFocus());
        // Not to nowhere: the page's first action has the keyboard.
        QCOMPARE(QApplication::focusWidget(), s.button(QStringLiteral("Rip CD")));
    }

    // A key pressed before the focus is taken off (a user already tabbing through the window when the
    // disc appears) leaves the focus where that key put it.
    void aKeyBeforeTheFocusIsTakenOffKeepsIt()
    {
        Screen s;
        s.window.activateWindow();
        s.fixture.insert(DiscScreenModel::disc(3));
        QLineEdit *title = s.field(QStringLiteral("Album Title"));
        title->setFocus(Qt::TabFocusReason);
        QTest::keyClick(title, Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        // Tab has to have moved on, or the check at the end would compare the title with itself.
        QVERIFY(next && next != title);
        // Three times the delay, so the clearing has had its chance to run; checked sooner, the
        // focus would be in place either way.
        QTest::qWait(DiscView::focusClearDelayMs * 3);
        QCOMPARE(QApplication::focusWidget(), next);
    }
};

QTEST_MAIN(TestDiscView)
#include "tst_discview.moc"
